// The tool's console bits, kept in one file because they are the only ones that touch
// the C library's terminal and signal services directly (the tool is a program, not a
// unit: its units reach the system through platform).
//
// The interrupt handler does nothing but raise a flag, which is all a handler may safely
// do; the progress receiver reads it and answers the engine with an abort, so that the
// engine itself stops and removes its partial output.
#include "console.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace dezip {

namespace {

constexpr int InterruptedExitCode = 130;
constexpr int BarWidth = 30;
constexpr std::size_t NameWidth = 40;
// Names are UTF-8: a byte of this form continues a character and never starts one.
constexpr unsigned ContinuationMask = 0xC0;
constexpr unsigned ContinuationBits = 0x80;

volatile std::sig_atomic_t interruptFlag = 0;

extern "C" void OnInterrupt(int) {
    if (interruptFlag != 0) std::_Exit(InterruptedExitCode);
    interruptFlag = 1;
    std::signal(SIGINT, OnInterrupt);  // some systems reset the handler on delivery
}

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

}  // namespace

bool StderrIsTerminal() {
    return IsTerminal(stderr);
}

bool StdoutIsTerminal() {
    return IsTerminal(stdout);
}

void BinaryStandardOutput() {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

void CatchInterrupt() { std::signal(SIGINT, OnInterrupt); }

bool Interrupted() { return interruptFlag != 0; }

void ProgressBar::Start(const std::string& name) {
    if (name.size() <= NameWidth) {
        name_ = name;
    } else {  // the name's end, cut between characters
        std::size_t from = name.size() - (NameWidth - 3);
        const auto continues = [&name](std::size_t i) {
            return (static_cast<unsigned char>(name[i]) & ContinuationMask) == ContinuationBits;
        };
        while (from < name.size() && continues(from)) ++from;
        name_ = "..." + name.substr(from);
    }
    Show(0);
}

void ProgressBar::Show(unsigned percent) {
    if (!visible_) return;
    if (percent > 100) percent = 100;
    const int filled = static_cast<int>(percent) * BarWidth / 100;
    std::fprintf(stderr, "\r[%.*s%*s] %3u%%  %-*s", filled, "##############################", BarWidth - filled, "",
                 percent, static_cast<int>(NameWidth), name_.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::Clear() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r%*s\r", BarWidth + 8 + static_cast<int>(NameWidth), "");
    std::fflush(stderr);
    drawn_ = false;
}

}  // namespace dezip

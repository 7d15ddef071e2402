// The tool's console bits, kept in one file because they are the only ones that touch
// the C library's terminal and signal services directly (the tool is a program, not a
// unit: its units reach the system through platform).
//
// The interrupt handler does nothing but raise a flag, which is all a handler may safely
// do; the progress receivers read it and answer their engines with an abort, so that each
// engine itself stops and removes its partial output. The flag is read by the worker
// threads too, so it is a lock-free atomic (the one kind of shared object, besides a
// volatile sig_atomic_t, that a handler may touch, and unlike that one also safe between
// threads); the handler keeps errno as it found it, for the code it interrupted.
#include "console.h"

#include <atomic>
#include <cerrno>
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

std::atomic<bool> interruptFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may only use lock-free atomics");

extern "C" void OnInterrupt(int) {
    const int savedErrno = errno;
    if (interruptFlag.exchange(true)) std::_Exit(InterruptedExitCode);
    std::signal(SIGINT, OnInterrupt);  // some systems reset the handler on delivery
    errno = savedErrno;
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

bool Interrupted() { return interruptFlag.load(); }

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

// What the tool needs from its console beyond plain output: whether standard error and
// output are terminals, binary standard output, a Ctrl-C that only raises a flag, and a
// one-line progress bar.
#pragma once

#include <string>

namespace dezip {

bool StderrIsTerminal();
bool StdoutIsTerminal();
// Standard output takes bytes as they are (no line-end translation on Windows).
void BinaryStandardOutput();

// From now on Ctrl-C only raises the flag that Interrupted() reads; a second Ctrl-C
// ends the program at once with status 130.
void CatchInterrupt();
bool Interrupted();

// A progress bar on standard error, drawn only when it is a terminal.
class ProgressBar {
public:
    explicit ProgressBar(bool visible) : visible_(visible) {}
    ~ProgressBar() { Clear(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    bool Visible() const { return visible_; }
    void Start(const std::string& name);
    void Show(unsigned percent);
    void Clear();

private:
    bool visible_;
    bool drawn_ = false;
    std::string name_;
};

}  // namespace dezip

// The tool's three commands. Each takes the paths as typed on the command line and
// gives the program's exit status.
#pragma once

#include <string>

namespace dezip {

constexpr int ExitOk = 0;            // every entry ok (or listed)
constexpr int ExitEntryFailed = 1;   // some entry was not ok
constexpr int ExitNotArchive = 2;    // not an archive, unreadable, or a bad command line
constexpr int ExitInterrupted = 130; // Ctrl-C

int ListCommand(const std::string& archive);
int TestCommand(const std::string& archive);
int ExtractCommand(const std::string& archive, const std::string& destination);

}  // namespace dezip

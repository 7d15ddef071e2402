// The tool's commands. Each takes the command line as read and gives the program's exit
// status.
#pragma once

#include "options.h"

namespace dezip {

constexpr int ExitOk = 0;             // every entry ok (or listed)
constexpr int ExitEntryFailed = 1;    // an entry not ok, a NAME that matched nothing, a damaged directory
constexpr int ExitNotArchive = 2;     // not an archive, unreadable, or a bad command line
constexpr int ExitInterrupted = 130;  // Ctrl-C

int ListCommand(const Options& options);
int TestCommand(const Options& options);
int ExtractCommand(const Options& options);
int PrintCommand(const Options& options);

}  // namespace dezip

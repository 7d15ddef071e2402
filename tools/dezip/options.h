// The tool's command line, read Info-ZIP style:
//
//   dezip l|t|x|p ARCHIVE [NAME...] [-x NAME...] [-d DIR] [-n|-o] [-v] [-j N] [-P PASSWORD]
//
// Options may stand anywhere after the command. The names after -x are exclusions up to
// the next option; the others select entries (see select.h).
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace dezip {

enum class Command { List, Test, Extract, Print };

struct Options {
    Command command = Command::List;
    std::string archive;
    std::vector<std::string> include;  // NAME patterns: entries to take (none: all)
    std::vector<std::string> exclude;  // -x patterns: entries to leave
    std::string destination = ".";     // -d (x only)
    bool keepExisting = false;         // -n (x only): never replace an existing file; -o replaces
    bool verbose = false;              // -v (l only)
    unsigned jobs = 0;                 // -j (t and x): workers; 0 for one per processor
    platform::Secret password;         // -P (t, x and p): the password of encrypted entries
    bool havePassword = false;         // -P was given
};

// Reads the arguments after the program's name. On a bad command line gives false with
// `why` set; `--help` and `--version` are the caller's (they are not commands).
bool ParseCommandLine(const std::vector<std::string>& args, Options& options, std::string& why);

}  // namespace dezip

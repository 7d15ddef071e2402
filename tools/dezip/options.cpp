/*
 * Turns the argument words into an Options in one pass from left to right. The first word must be
 * a command, as it decides which options are known after it; the first later word that is neither
 * an option nor an option's value is the archive, and the rest become patterns. Fields are written
 * as they are read, so after a failure the Options may be partly filled.
 */
#include "options.h"

#include <cstdlib>

#include "paths.h"

namespace dezip {

namespace {

constexpr unsigned MaxJobs = 256;

bool ReadCommand(const std::string& word, Command& command) {
    if (word == "l")
        command = Command::List;
    else if (word == "t")
        command = Command::Test;
    else if (word == "x")
        command = Command::Extract;
    else if (word == "p")
        command = Command::Print;
    else
        return false;
    return true;
}

// strtoul alone would take a sign, leading blanks or trailing text ("4x" would give 4), hence the
// test for digits. A number too large for unsigned long comes back as the largest one and fails
// the range; 0 is refused, as in Options it means one worker per processor.
bool ReadJobs(const std::string& text, unsigned& jobs) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
    if (value < 1 || value > MaxJobs) return false;
    jobs = static_cast<unsigned>(value);
    return true;
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& args, Options& options, std::string& why) {
    if (args.empty()) {
        why = "no command given";
        return false;
    }
    if (!ReadCommand(args[0], options.command)) {
        why = "unknown command";
        return false;
    }
    const Command command = options.command;
    bool haveArchive = false;
    bool excluding = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool option = arg.size() > 1 && arg[0] == '-';
        // Each option ends the exclusions, and -x opens them again: in "l a.zip -x b -v c", b is
        // excluded and c is included.
        if (option) excluding = false;
        if (arg == "-x") {
            excluding = true;
        } else if (arg == "-d" && command == Command::Extract) {
            // The next word is the value even when it starts with a dash.
            if (++i == args.size()) {
                why = "-d needs a folder";
                return false;
            }
            options.destination = args[i];
        } else if ((arg == "-n" || arg == "-o") && command == Command::Extract) {
            options.keepExisting = arg == "-n";
        } else if (arg == "-v" && command == Command::List) {
            options.verbose = true;
        } else if (arg == "-P" && command != Command::List) {
            if (++i == args.size()) {
                why = "-P needs a password";
                return false;
            }
            options.password = platform::Secret(args[i].data(), args[i].size());
            options.havePassword = true;
        } else if (arg == "-j" && (command == Command::Test || command == Command::Extract)) {
            if (++i == args.size() || !ReadJobs(args[i], options.jobs)) {
                why = "-j needs a number of workers from 1 to " + std::to_string(MaxJobs);
                return false;
            }
        } else if (option) {
            why = "unknown option " + DisplayText(arg);
            return false;
        } else if (!haveArchive) {
            options.archive = arg;
            haveArchive = true;
        } else if (excluding) {
            options.exclude.push_back(arg);
        } else {
            options.include.push_back(arg);
        }
    }
    if (!haveArchive || options.archive.empty()) {
        why = "no archive given";
        return false;
    }
    return true;
}

}  // namespace dezip

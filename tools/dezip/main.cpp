// dezip: lists, tests or extracts a ZIP archive with the installer's own reader and
// engine. Reads the command line, runs one command, exits with its status.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "platform/platform.h"

namespace {

const char* const Usage =
    "Usage: dezip l ARCHIVE            list the entries\n"
    "       dezip t ARCHIVE            test every entry (decompress, check CRC-32, write nothing)\n"
    "       dezip x ARCHIVE [-d DIR]   extract every entry under DIR (default: the current folder)\n"
    "       dezip --help | --version\n"
    "\n"
    "t and x print one line per entry: its status (ok, crc error, write error, read error,\n"
    "archive error, aborted, unsupported, encrypted, busy, skipped), two spaces, its name.\n"
    "Control characters in names are shown as \\xNN (a newline as \\x0a, an escape as \\x1b).\n"
    "x skips (\"skipped\") entries whose names are absolute, name a drive, hold a colon or a\n"
    "\"..\" part, name a Windows device (nul.txt, COM1, ...) or are empty with data, so\n"
    "nothing is written outside DIR; it replaces a link in DIR rather than write through it.\n"
    "A damaged directory is said on standard error and makes the exit status 1.\n"
    "Exit status: 0 every entry ok, 1 some entry not ok, 2 not an archive or unreadable\n"
    "(or a bad command line), 130 interrupted by Ctrl-C.\n";

int BadCommandLine(const char* why) {
    std::fprintf(stderr, "dezip: %s\n%s", why, Usage);
    return dezip::ExitNotArchive;
}

}  // namespace

int main(int argc, char** argv) {
    // UTF-8 throughout: the arguments, the paths handed down, the names, what is printed.
    platform::SetPathEncoding(platform::PathEncoding::Utf8);
    std::vector<std::string> arguments = platform::ProgramArguments(argc, argv);
    std::vector<char*> utf8Argv;
    for (std::string& argument : arguments) utf8Argv.push_back(argument.data());
    utf8Argv.push_back(nullptr);
    argv = utf8Argv.data();

    if (argc < 2) return BadCommandLine("no command given");
    const std::string command = argv[1];
    if (command == "--help" || command == "-h") {
        std::fputs(Usage, stdout);
        return dezip::ExitOk;
    }
    if (command == "--version") {
        std::printf("dezip %s\n", DEZIP_VERSION);
        return dezip::ExitOk;
    }
    if (command != "l" && command != "t" && command != "x") return BadCommandLine("unknown command");

    std::string archive;
    std::string destination = ".";
    bool haveArchive = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (command == "x" && arg == "-d") {
            if (++i == argc) return BadCommandLine("-d needs a folder");
            destination = argv[i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            return BadCommandLine(("unknown option " + arg).c_str());
        } else if (!haveArchive) {
            archive = arg;
            haveArchive = true;
        } else {
            return BadCommandLine("more than one archive given");
        }
    }
    if (!haveArchive || archive.empty()) return BadCommandLine("no archive given");

    if (command == "l") return dezip::ListCommand(archive);
    if (command == "t") return dezip::TestCommand(archive);
    return dezip::ExtractCommand(archive, destination);
}

// dezip: lists, tests, extracts or prints the entries of a ZIP archive with the installer's
// own reader and engine. Reads the command line, runs one command, exits with its status.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "options.h"
#include "platform/platform.h"
#include "unzip/extra.h"

namespace {

// One text serves two callers: the help request writes it to standard output with fputs, and
// BadCommandLine passes it as an argument to a "%s". It is never a format string itself, so a
// percent sign added here would print as it stands. It restates option defaults and exit statuses
// that are decided elsewhere, so a change to either has to be repeated here by hand.
const char* const Usage =
    "Usage: dezip l ARCHIVE [NAME...] [-x NAME...] [-v]        list entries\n"
    "       dezip t ARCHIVE [NAME...] [-x NAME...] [-j N] [-P PASSWORD]\n"
    "                                                          test entries (decompress, check CRC-32)\n"
    "       dezip x ARCHIVE [NAME...] [-x NAME...] [-d DIR] [-n|-o] [-j N] [-P PASSWORD]\n"
    "                                                          extract entries under DIR (default: .)\n"
    "       dezip p ARCHIVE [NAME...] [-x NAME...] [-P PASSWORD]\n"
    "                                                          write entries' data to standard output\n"
    "       dezip --help | --version\n"
    "\n"
    "NAME selects entries by their names with \"/\" separators; * (any run of characters,\n"
    "\"/\" included), ? (any one) and [...] (one of a set, [!...] one outside it) are\n"
    "wildcards. -x NAME... leaves the entries it matches. A NAME that matches nothing is said\n"
    "on standard error (\"no entry matches NAME\") and makes the exit status 1.\n"
    "  -d DIR  x: extract under DIR\n"
    "  -n      x: never replace an existing file (status \"exists\", counted as ok)\n"
    "  -o      x: replace existing files (the default)\n"
    "  -v      l: add who made each entry, its attributes and its comment\n"
    "  -j N    t, x: N workers, each with an engine of its own (default: one per processor);\n"
    "          lines stay in directory order\n"
    "  -P PASSWORD  t, x, p: the password of encrypted entries (ZipCrypto, AES); without it,\n"
    "          the environment variable DEZIP_PASSWORD, else it is asked on the terminal\n"
    "\n"
    "l shows the method by name: stored, shrunk, reduced:1 to reduced:4, imploded, deflated,\n"
    "deflate64, bzip2, lzma, xz, zstd and the others of the format; -v names the encryption.\n"
    "t and x print one line per entry: its status (ok, crc error, write error, read error,\n"
    "archive error, aborted, unsupported, encrypted, wrong password, busy, skipped, exists,\n"
    "overlaps another entry, overlaps the directory), two spaces, its name; p prints them on\n"
    "standard error. An entry whose data lies where an earlier entry's does, or in the\n"
    "directory, is refused (an overlap bomb). Control characters, and bytes that are not\n"
    "UTF-8, in names and in what is shown of the command line are shown as \\xNN (a newline\n"
    "as \\x0a, an escape as \\x1b).\n"
    "x skips (\"skipped\") entries whose names are absolute, name a drive, hold a colon or a\n"
    "\"..\" part, name a Windows device (nul.txt, COM1, ...) or are empty with data, so\n"
    "nothing is written outside DIR; it replaces a link in DIR rather than write through it.\n"
    "Entries made on Unix get their permissions back (never set-uid, set-gid or sticky); a\n"
    "symbolic link is made when its target is relative and stays inside DIR, else skipped\n"
    "(always skipped on Windows). Folders get their time stamps once their contents are in.\n"
    "A damaged directory is said on standard error and makes the exit status 1.\n"
    "Exit status: 0 every entry ok, 1 some entry not ok, 2 not an archive or unreadable\n"
    "(or a bad command line), 130 interrupted by Ctrl-C.\n";

// Prints the reason on its own line, then the whole usage text, both on standard error so that
// standard output carries no stray text. It does not exit: main returns the value it gives, the
// same status as for a file that is no archive, as the usage text says.
int BadCommandLine(const std::string& why) {
    std::fprintf(stderr, "dezip: %s\n%s", why.c_str(), Usage);
    return dezip::ExitNotArchive;
}

}  // namespace

// The path encoding is set before the arguments are fetched and before a command touches a path,
// so the steps below must stay after it.
int main(int argc, char** argv) {
    // UTF-8 throughout: the arguments, the paths handed down, the names, what is printed.
    platform::SetPathEncoding(platform::PathEncoding::Utf8);
    // Done ahead of the command switch, so that every command runs with the registration already
    // made.
    unzip::RegisterExtraMethods();
    const std::vector<std::string> arguments = platform::ProgramArguments(argc, argv);
    // Drops the program name: {"dezip", "l", "a.zip"} becomes {"l", "a.zip"}, so args[0] is the
    // command. An argument list can be empty, and stepping one past its beginning would then be
    // undefined, hence the 0.
    const std::vector<std::string> args(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end());
    // Only the first argument is looked at, before any parsing, so help needs no archive; "dezip l
    // --help" goes on to ParseCommandLine instead.
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(Usage, stdout);
        return dezip::ExitOk;
    }
    if (!args.empty() && args[0] == "--version") {
        std::printf("dezip %s\n", DEZIP_VERSION);
        return dezip::ExitOk;
    }
    dezip::Options options;
    std::string why;
    // `why` is read only when parsing fails, and `options` only when it succeeds.
    if (!dezip::ParseCommandLine(args, options, why)) return BadCommandLine(why);
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when a command is added.
    switch (options.command) {
        case dezip::Command::List:
            return dezip::ListCommand(options);
        case dezip::Command::Test:
            return dezip::TestCommand(options);
        case dezip::Command::Extract:
            return dezip::ExtractCommand(options);
        case dezip::Command::Print:
            return dezip::PrintCommand(options);
    }
    // Reached only if `command` holds none of the four values above; without this line main would
    // end with an implicit 0 and report success.
    return dezip::ExitNotArchive;
}

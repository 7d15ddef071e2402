// The commands of dezip over the same units the installer uses.
//
// The directory is read once, through ZipRead's search, into a plain list; the entries
// are then listed, tested or extracted one by one in directory order. Testing and
// extracting run the engine with a progress receiver: it draws the bar when standard
// error is a terminal and, whatever the output, answers the engine's next report with
// an abort once Ctrl-C was pressed, so the engine stops and removes its partial file.
// Extracting applies the extract-all layer's rule on entry names, so an archive cannot
// write outside the chosen folder.
#include "commands.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ZipRead/ZipRead.h"
#include "console.h"
#include "names.h"
#include "packdefs/packdefs.h"
#include "paths.h"
#include "platform/platform.h"
#include "unzip/unzip.h"
#include "zipextract/zipextract.h"

namespace dezip {

namespace {

constexpr std::int16_t ProgressId = 1;
constexpr std::uint16_t AbortAnswer = 0xFFFF;

struct Entry {
    std::string name;  // UTF-8, "\" separators (names.h)
    std::int64_t headerOffset;
    std::int64_t size;
    std::int64_t packedSize;
    std::uint32_t dateTime;
    std::uint32_t crc;
    std::uint16_t method;
};

// The directory as the walk found it, beside the entries.
struct Directory {
    std::vector<Entry> entries;
    std::uint64_t declared = 0;  // entries the end record counts
    bool ended = false;          // the walk reached the directory's end
};

void Fail(const std::string& shownName, const std::string& reason) {
    std::fprintf(stderr, "dezip: %s: %s\n", shownName.c_str(), reason.c_str());
}

// Why a file could not be opened, in the words of the tool.
std::string OpenFailure(platform::IoResult code) {
    switch (code) {
        case platform::IoFileNotFound:
            return "no such file";
        case platform::IoPathNotFound:
            return "no such folder";
        case platform::IoAccessDenied:
            return "permission denied";
        case platform::IoTooManyOpenFiles:
            return "too many open files";
        default:
            return "cannot open the file (system error " + std::to_string(code) + ")";
    }
}

// Reads the whole directory; on failure says why on standard error and gives false. A
// directory that ends early is not a failure here: the entries before the damage are
// still there to work on (see DirectoryStatus).
bool ReadDirectory(const std::string& archive, const std::string& shownName, Directory& directory) {
    const std::uint32_t attributes = platform::GetAttributes(archive.c_str());
    if (attributes != platform::InvalidAttributes && (attributes & platform::AttrFolder) != 0) {
        Fail(shownName, "is a folder");
        return false;
    }
    platform::FileHandle probe = platform::NoFile;
    if (const platform::IoResult opened = platform::OpenRead(archive.c_str(), probe);
        opened != platform::IoOk) {
        Fail(shownName, OpenFailure(opened));
        return false;
    }
    platform::Close(probe);
    // The installer's archive test wants a local header first (or after an MS-DOS program);
    // a tool also takes what other archivers take: any file whose directory can be read,
    // behind a stub of any kind or a name without a ".".
    const bool looksLikeArchive = ZipRead::IsArchiveFile(archive.c_str());
    packdefs::TArchiveSearchRec search;
    std::memset(&search, 0, sizeof search);
    std::int32_t result = ZipRead::ArchiveFindFirst(archive.c_str(), search);
    if (!looksLikeArchive && result != ZipRead::FindOk) {
        ZipRead::ArchiveFindClose(search);
        Fail(shownName, "not a ZIP archive");
        return false;
    }
    if (search.ExtraBytes > 0)
        std::fprintf(stderr, "dezip: %s: %lld extra bytes before or inside the archive\n", shownName.c_str(),
                     static_cast<long long>(search.ExtraBytes));
    else if (search.ExtraBytes < 0)
        std::fprintf(stderr, "dezip: %s: the directory starts %lld bytes before its recorded offset\n",
                     shownName.c_str(), -static_cast<long long>(search.ExtraBytes));
    while (result == ZipRead::FindOk) {
        directory.entries.push_back({EntryName(search), search.HeaderOffset, search.Size, search.PackedSize,
                                     static_cast<std::uint32_t>(search.DateTime),
                                     static_cast<std::uint32_t>(search.Crc), search.Method});
        result = ZipRead::ArchiveFindNext(search);
    }
    ZipRead::ArchiveFindClose(search);
    directory.declared = search.EntriesDeclared;
    directory.ended = search.DirectoryEnded;
    if (result == ZipRead::FindUnreadable) {
        Fail(shownName, "cannot read the central directory");
        return false;
    }
    if (result == ZipRead::FindNoDirectory && directory.entries.empty()) {
        Fail(shownName, "has no central directory");
        return false;
    }
    return true;
}

// A directory that ended before its end record, or with fewer entries than the end record
// counts, is said so on standard error: ExitEntryFailed, or ExitNotArchive when not one
// entry could be read. ExitOk for a whole directory.
int DirectoryStatus(const Directory& directory, const std::string& shownName) {
    const std::uint64_t read = directory.entries.size();
    if (directory.ended && read >= directory.declared) return ExitOk;
    std::fprintf(stderr, "dezip: %s: directory damaged: %llu %s declared, %llu read\n", shownName.c_str(),
                 static_cast<unsigned long long>(directory.declared),
                 directory.declared == 1 ? "entry" : "entries", static_cast<unsigned long long>(read));
    return read == 0 ? ExitNotArchive : ExitEntryFailed;
}

// The worse of two exit statuses.
int Worse(int a, int b) {
    return a > b ? a : b;
}

std::string MethodName(std::uint16_t method) {
    static const char* const names[] = {"stored",   "shrunk",   "reduced1", "reduced2", "reduced3",
                                         "reduced4", "imploded", "m7",       "deflated"};
    if (method < sizeof names / sizeof names[0]) return names[method];
    std::string name = "m";
    name += std::to_string(method);
    return name;
}

const char* StatusWord(unzip::ExtractStatus status) {
    switch (status) {
        case unzip::StatusOk: return "ok";
        case unzip::StatusCrcError: return "crc error";
        case unzip::StatusWriteError: return "write error";
        case unzip::StatusReadError: return "read error";
        case unzip::StatusArchiveError: return "archive error";
        case unzip::StatusAborted: return "aborted";
        case unzip::StatusUnsupported: return "unsupported";
        case unzip::StatusEncrypted: return "encrypted";
        case unzip::StatusBusy: return "busy";
    }
    return "error";
}

// One entry's work: a word for its line, and whether the entry counts as ok.
struct Outcome {
    const char* word;
    bool ok;
};

using EntryAction = std::function<Outcome(const Entry&, platform::WindowHandle receiver)>;

Outcome FromStatus(unzip::ExtractStatus status) { return {StatusWord(status), status == unzip::StatusOk}; }

// Runs `action` on every entry with a progress receiver, prints one line per entry, and
// stops after the entry that Ctrl-C aborted.
int RunEntries(const std::vector<Entry>& entries, const EntryAction& action) {
    CatchInterrupt();
    ProgressBar bar(StderrIsTerminal());
    const platform::WindowHandle receiver =
        platform::CreateReceiver([&bar](std::int16_t, std::uint16_t* cell) {
            if (Interrupted())
                *cell = AbortAnswer;
            else
                bar.Show(*cell);
        });
    bool allOk = true;
    for (const Entry& entry : entries) {
        if (Interrupted()) break;
        const std::string shown = DisplayName(entry.name);
        bar.Start(shown);
        const Outcome outcome = action(entry, receiver);
        bar.Clear();
        std::printf("%s  %s\n", outcome.word, shown.c_str());
        std::fflush(stdout);
        allOk = allOk && outcome.ok;
    }
    platform::DestroyReceiver(receiver);
    if (Interrupted()) return ExitInterrupted;
    return allOk ? ExitOk : ExitEntryFailed;
}

}  // namespace

int ListCommand(const std::string& archiveArg) {
    const std::string archive = ToLayerPath(archiveArg);
    Directory directory;
    if (!ReadDirectory(archive, archiveArg, directory)) return ExitNotArchive;
    std::uint64_t totalSize = 0;
    std::uint64_t totalPacked = 0;
    for (const Entry& e : directory.entries) {
        const unsigned date = e.dateTime >> 16;
        const unsigned time = e.dateTime & 0xFFFF;
        std::printf("%10lld %10lld  %-8s  %04u-%02u-%02u %02u:%02u:%02u  %08" PRIx32 "  %s\n",
                    static_cast<long long>(e.size), static_cast<long long>(e.packedSize),
                    MethodName(e.method).c_str(), 1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F,
                    time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2, e.crc, DisplayName(e.name).c_str());
        totalSize += static_cast<std::uint64_t>(e.size);
        totalPacked += static_cast<std::uint64_t>(e.packedSize);
    }
    const std::size_t count = directory.entries.size();
    std::printf("%10" PRIu64 " %10" PRIu64 "  %zu %s\n", totalSize, totalPacked, count,
                count == 1 ? "entry" : "entries");
    std::fflush(stdout);
    return DirectoryStatus(directory, archiveArg);
}

namespace {

// The request for one entry, with the sizes the directory knows.
unzip::EntryRequest RequestFor(const std::string& archive, const Entry& entry,
                               platform::WindowHandle receiver) {
    unzip::EntryRequest request;
    request.ArchiveName = archive.c_str();
    request.HeaderOffset = entry.headerOffset;
    request.NotifyWindow = receiver;
    request.NotifyId = ProgressId;
    request.CentralPackedSize = entry.packedSize;
    request.CentralSize = entry.size;
    return request;
}

}  // namespace

int TestCommand(const std::string& archiveArg) {
    const std::string archive = ToLayerPath(archiveArg);
    Directory directory;
    if (!ReadDirectory(archive, archiveArg, directory)) return ExitNotArchive;
    const int status =
        RunEntries(directory.entries, [&archive](const Entry& entry, platform::WindowHandle receiver) {
            try {
                return FromStatus(unzip::Extract(RequestFor(archive, entry, receiver)));
            } catch (const platform::IoError&) {
                return Outcome{"read error", false};
            }
        });
    return status == ExitInterrupted ? status : Worse(status, DirectoryStatus(directory, archiveArg));
}

int ExtractCommand(const std::string& archiveArg, const std::string& destinationArg) {
    const std::string archive = ToLayerPath(archiveArg);
    const std::string destination = ToLayerFolder(destinationArg);
    Directory directory;
    if (!ReadDirectory(archive, archiveArg, directory)) return ExitNotArchive;
    zipextract::ForceFolders(destination);
    const int status = RunEntries(
        directory.entries, [&archive, &destination](const Entry& entry, platform::WindowHandle receiver) {
            if (zipextract::IsSkippedEntry(entry.name, entry.packedSize, entry.size))
                return Outcome{"skipped", false};
            const std::string outName = destination + entry.name;
            if (outName.back() == '\\') {
                zipextract::ForceFolders(outName);
                const bool made = zipextract::FolderExists(outName.substr(0, outName.size() - 1));
                return made ? Outcome{"ok", true} : Outcome{"write error", false};
            }
            unzip::EntryRequest request = RequestFor(archive, entry, receiver);
            request.OutName = outName.c_str();
            try {
                return FromStatus(unzip::Extract(request));
            } catch (const platform::IoError&) {
                // The failed entry's output could not even be removed.
                return Outcome{"write error", false};
            }
        });
    return status == ExitInterrupted ? status : Worse(status, DirectoryStatus(directory, archiveArg));
}

}  // namespace dezip

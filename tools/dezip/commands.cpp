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
    std::string name;  // "\" separators, as the reader gives it
    std::int32_t headerOffset;
    std::uint32_t size;
    std::uint32_t packedSize;
    std::uint32_t dateTime;
    std::uint32_t crc;
    std::uint16_t method;
};

void Fail(const std::string& shownName, const char* reason) {
    std::fprintf(stderr, "dezip: %s: %s\n", shownName.c_str(), reason);
}

std::string NameOf(const packdefs::TArchiveSearchRec& search) {
    const void* end = std::memchr(search.Name, '\0', packdefs::NameFieldSize);
    return std::string(search.Name, end != nullptr ? static_cast<const char*>(end) - search.Name
                                                   : packdefs::NameFieldSize);
}

// Reads the whole directory; on failure says why on standard error and gives false.
bool ReadDirectory(const std::string& archive, const std::string& shownName, std::vector<Entry>& entries) {
    const std::uint32_t attributes = platform::GetAttributes(archive.c_str());
    if (attributes == platform::InvalidAttributes) {
        Fail(shownName, "cannot open the file");
        return false;
    }
    if ((attributes & platform::AttrFolder) != 0) {
        Fail(shownName, "is a folder");
        return false;
    }
    if (!ZipRead::IsArchiveFile(archive.c_str())) {
        Fail(shownName, archive.find('.') == std::string::npos
                            ? "not taken for a ZIP archive (its name has no \".\")"
                            : "not a ZIP archive");
        return false;
    }
    packdefs::TArchiveSearchRec search;
    std::memset(&search, 0, sizeof search);
    std::int32_t result = ZipRead::ArchiveFindFirst(archive.c_str(), search);
    while (result == ZipRead::FindOk) {
        entries.push_back({NameOf(search), search.HeaderOffset, static_cast<std::uint32_t>(search.Size),
                           static_cast<std::uint32_t>(search.PackedSize),
                           static_cast<std::uint32_t>(search.DateTime), static_cast<std::uint32_t>(search.Crc),
                           search.Method});
        result = ZipRead::ArchiveFindNext(search);
    }
    ZipRead::ArchiveFindClose(search);
    if (result == ZipRead::FindUnreadable) {
        Fail(shownName, "cannot read the central directory");
        return false;
    }
    if (result == ZipRead::FindNoDirectory && entries.empty()) {
        Fail(shownName, "has no central directory");
        return false;
    }
    return true;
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
    std::vector<Entry> entries;
    if (!ReadDirectory(archive, archiveArg, entries)) return ExitNotArchive;
    std::uint64_t totalSize = 0;
    std::uint64_t totalPacked = 0;
    for (const Entry& e : entries) {
        const unsigned date = e.dateTime >> 16;
        const unsigned time = e.dateTime & 0xFFFF;
        std::printf("%10" PRIu32 " %10" PRIu32 "  %-8s  %04u-%02u-%02u %02u:%02u:%02u  %08" PRIx32 "  %s\n", e.size,
                    e.packedSize, MethodName(e.method).c_str(), 1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F,
                    time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2, e.crc, DisplayName(e.name).c_str());
        totalSize += e.size;
        totalPacked += e.packedSize;
    }
    std::printf("%10" PRIu64 " %10" PRIu64 "  %zu %s\n", totalSize, totalPacked, entries.size(),
                entries.size() == 1 ? "entry" : "entries");
    return ExitOk;
}

int TestCommand(const std::string& archiveArg) {
    const std::string archive = ToLayerPath(archiveArg);
    std::vector<Entry> entries;
    if (!ReadDirectory(archive, archiveArg, entries)) return ExitNotArchive;
    return RunEntries(entries, [&archive](const Entry& entry, platform::WindowHandle receiver) {
        try {
            return FromStatus(unzip::TestEntry(archive.c_str(), entry.headerOffset, receiver, ProgressId));
        } catch (const platform::IoError&) {
            return Outcome{"read error", false};
        }
    });
}

int ExtractCommand(const std::string& archiveArg, const std::string& destinationArg) {
    const std::string archive = ToLayerPath(archiveArg);
    const std::string destination = ToLayerFolder(destinationArg);
    std::vector<Entry> entries;
    if (!ReadDirectory(archive, archiveArg, entries)) return ExitNotArchive;
    zipextract::ForceFolders(destination);
    return RunEntries(entries, [&archive, &destination](const Entry& entry, platform::WindowHandle receiver) {
        if (!zipextract::IsSafeEntryName(entry.name)) return Outcome{"skipped", false};
        const std::string outName = destination + entry.name;
        if (outName.back() == '\\') {
            zipextract::ForceFolders(outName);
            const bool made = zipextract::FolderExists(outName.substr(0, outName.size() - 1));
            return made ? Outcome{"ok", true} : Outcome{"write error", false};
        }
        try {
            return FromStatus(
                unzip::ExtractEntry(archive.c_str(), outName.c_str(), 0, entry.headerOffset, receiver, ProgressId));
        } catch (const platform::IoError&) {
            // The failed entry's output could not even be removed.
            return Outcome{"write error", false};
        }
    });
}

}  // namespace dezip

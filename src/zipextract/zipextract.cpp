// The extract-all layer.
//
// Why it is this thin: the engine already makes the folders on an output's path and
// reports each entry's outcome, so this layer turns a directory listing into one engine
// call per entry and lists the entries that did not come out, with the engine's reason.
// The one check it adds is on the entry names: a name is joined to the destination as it
// is, so a name that climbs out of it ("..\..\x"), starts from a root ("\x") or names a
// drive ("C:\x") would write anywhere; such entries are skipped and the others
// extracted as usual.
//
// A file that cannot be written is often already right: an install run before left it,
// and the quiz program holds it open, or it is read-only. Such a file is read back and
// compared with the entry's data before it counts as a failure: what the user asked
// for, that file in that place, is done. A file that another program holds for a moment
// (two installers started together write the same files at the same time) is tried again
// briefly before it counts as a failure.
#include "zipextract/zipextract.h"

#include <cstring>

#include "ZipRead/ZipRead.h"
#include "packdefs/packdefs.h"
#include "platform/platform.h"
#include "unzip/unzip.h"

namespace zipextract {

namespace {

// ForceFolders never makes a path shorter than this (a drive such as "C:").
constexpr std::size_t ShortestFolder = 3;

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Names that Windows opens as devices in any folder.
bool IsDeviceName(const std::string& part) {
    std::size_t end = part.find('.');
    if (end == std::string::npos) end = part.size();
    while (end > 0 && (part[end - 1] == ' ' || part[end - 1] == '.')) --end;
    std::string base;
    for (std::size_t i = 0; i < end; ++i) base += Upper(part[i]);
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
    if (base.size() < 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0)) return false;
    // A digit 1 to 9, or the superscripts 1 to 3 that Windows takes as such, in the ANSI
    // code page (the installer's names) or in UTF-8 (dezip's).
    const std::string number = base.substr(3);
    if (number.size() == 1 && number[0] >= '1' && number[0] <= '9') return true;
    for (const char* superscript : {"\xB9", "\xB2", "\xB3", "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"})
        if (number == superscript) return true;
    return false;
}

// The record's name up to its terminator, never reading past the field.
std::string NameOf(const packdefs::TArchiveSearchRec& search) {
    const void* end = std::memchr(search.Name, '\0', packdefs::NameFieldSize);
    const std::size_t length =
        end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - search.Name)
                       : packdefs::NameFieldSize;
    return std::string(search.Name, length);
}

// A file that another program holds for a moment (another installer writing the same
// file, a scanner reading it) is tried again, for up to this long, before it counts as
// not extracted; one that stays held is reported then, with its reason.
constexpr std::uint32_t HeldFileRetryMilliseconds = 3000;
constexpr std::uint32_t HeldFileRetryStepMilliseconds = 50;
constexpr platform::IoResult LockViolation = 33;  // a byte range of the file is locked

// True when a write that failed with `io` may succeed once another program lets go of
// the file: it holds the file open, or (which Windows also tells as "access denied") is
// replacing or deleting it. A read-only file, or a folder that cannot be written, stays so.
bool MayBeReleasedSoon(platform::IoResult io, const std::string& path) {
    if (io == platform::IoSharingViolation || io == LockViolation) return true;
    if (io != platform::IoAccessDenied) return false;
    const std::uint32_t attributes = platform::GetAttributes(path.c_str());
    return attributes != platform::InvalidAttributes &&
           (attributes & (platform::AttrReadOnly | platform::AttrFolder)) == 0;
}

// Extracts one file entry to `outName`. A file that cannot be written counts as
// extracted when it already holds exactly the entry's data; one held by another program
// is tried again for a moment. `io` receives the system's code of the last write error.
unzip::ExtractStatus ExtractFile(const std::string& archive, const ListedEntry& entry, const std::string& outName,
                                 platform::IoResult& io) {
    unzip::EntryRequest request;
    request.ArchiveName = archive.c_str();
    request.OutName = outName.c_str();
    request.HeaderOffset = entry.HeaderOffset;
    request.CentralPackedSize = entry.PackedSize;
    request.CentralSize = entry.Size;
    request.OutputError = &io;
    const std::uint32_t start = platform::TickCount();
    for (;;) {
        io = platform::IoOk;
        const unzip::ExtractStatus status = unzip::Extract(request);
        if (status != unzip::StatusWriteError) return status;
        if (HoldsEntry(archive, entry, outName)) {
            io = platform::IoOk;
            return unzip::StatusOk;
        }
        if (!MayBeReleasedSoon(io, outName) || platform::TickCount() - start >= HeldFileRetryMilliseconds)
            return status;
        platform::Pause(HeldFileRetryStepMilliseconds);
    }
}

}  // namespace

bool FolderExists(const std::string& Path) { return platform::FolderExists(Path.c_str()); }

void ForceFolders(const std::string& Path) {
    if (Path.empty()) return;
    const std::string folder = Path.substr(0, Path.size() - 1);
    if (folder.size() < ShortestFolder || FolderExists(folder)) return;
    const std::size_t cut = folder.find_last_of("\\:");
    const std::string parent = cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
    if (parent == folder) return;
    ForceFolders(parent);
    platform::MakeFolder(folder.c_str());
}

bool IsSkippedEntry(const std::string& Name, std::int64_t PackedSize, std::int64_t Size) {
    return !IsSafeEntryName(Name) || (Name.empty() && (PackedSize > 0 || Size > 0));
}

bool ListArchive(const std::string& ArchiveName, EntryList& List, std::uint64_t* Missing) {
    if (Missing != nullptr) *Missing = 0;
    if (!ZipRead::IsArchiveFile(ArchiveName.c_str())) return false;
    packdefs::TArchiveSearchRec search;
    std::memset(&search, 0, sizeof search);
    std::int32_t result = ZipRead::ArchiveFindFirst(ArchiveName.c_str(), search);
    const bool read = result == ZipRead::FindOk || result == ZipRead::FindNoEntry;
    std::uint64_t listed = 0;
    while (result == ZipRead::FindOk) {
        List.push_back({NameOf(search), search.HeaderOffset, search.PackedSize, search.Size});
        ++listed;
        result = ZipRead::ArchiveFindNext(search);
    }
    ZipRead::ArchiveFindClose(search);
    // A directory that stopped at damage has lost at least the entries its end record
    // counts beyond those listed, and at least one.
    if (Missing != nullptr && read && !search.DirectoryEnded)
        *Missing = search.EntriesDeclared > listed ? search.EntriesDeclared - listed : 1;
    return read;
}

bool IsSafeEntryName(const std::string& Name) {
    if (!Name.empty() && platform::IsPathSeparator(Name.front())) return false;
    if (Name.find(':') != std::string::npos) return false;
    std::size_t start = 0;
    while (start <= Name.size()) {
        std::size_t end = start;
        while (end < Name.size() && !platform::IsPathSeparator(Name[end])) ++end;
        const std::string part = Name.substr(start, end - start);
        if (part == ".." || IsDeviceName(part)) return false;
        start = end + 1;
    }
    return true;
}

ExtractResult ExtractArchive(const std::string& ArchiveName, const std::string& Destination) {
    std::string archive = platform::FullPath(ArchiveName.c_str());
    std::string destination = platform::FullPath(Destination.c_str());
    if (archive.empty()) archive = ArchiveName;  // no current folder to take it from: as given
    if (destination.empty()) destination = Destination;
    // A folder name keeps its final separator, which is what joins it to the entry names.
    if (!Destination.empty() && Destination.back() == '\\' &&
        (destination.empty() || destination.back() != '\\'))
        destination += '\\';
    EntryList entries;
    ExtractResult result;
    std::uint64_t missing = 0;
    const auto fail = [&result](const ListedEntry& entry, EntryFailure::Cause why, unzip::ExtractStatus status,
                                platform::IoResult io) {
        result.Failures.push_back({entry.Name, why, status, io});
    };
    ForceFolders(destination);
    result.ArchiveRead = ListArchive(archive, entries, &missing);
    const unzip::ArchiveHold hold(unzip::ProcessEngine(), archive.c_str());  // one open archive for all
    result.Entries = entries.size();
    result.NotExtracted = static_cast<std::size_t>(missing);
    for (const ListedEntry& entry : entries) {
        if (IsSkippedEntry(entry.Name, entry.PackedSize, entry.Size)) {
            fail(entry, EntryFailure::Cause::Skipped, unzip::StatusOk, platform::IoOk);
            continue;
        }
        const std::string outName = destination + entry.Name;
        if (!outName.empty() && outName.back() == '\\') {
            ForceFolders(outName);
            if (!FolderExists(outName.substr(0, outName.size() - 1)))
                fail(entry, EntryFailure::Cause::FolderMissing, unzip::StatusOk, platform::IoOk);
            continue;
        }
        platform::IoResult io = platform::IoOk;
        const unzip::ExtractStatus status = ExtractFile(archive, entry, outName, io);
        if (status != unzip::StatusOk) fail(entry, EntryFailure::Cause::Engine, status, io);
    }
    result.NotExtracted += result.Failures.size();
    return result;
}

bool HoldsEntry(const std::string& ArchiveName, const ListedEntry& Entry, const std::string& Path) {
    platform::FileHandle file = platform::NoFile;
    if (platform::OpenRead(Path.c_str(), file) != platform::IoOk) return false;
    std::vector<std::uint8_t> held;
    // Each piece of the entry's output against the file's next bytes; the first
    // difference stops the entry.
    const unzip::OutputSink compare = [&](const std::uint8_t* data, std::uint32_t count) {
        held.resize(count);
        std::uint32_t done = 0;
        return platform::Read(file, held.data(), count, done) == platform::IoOk && done == count &&
               std::memcmp(held.data(), data, count) == 0;
    };
    unzip::EntryRequest request;
    request.ArchiveName = ArchiveName.c_str();
    request.HeaderOffset = Entry.HeaderOffset;
    request.CentralPackedSize = Entry.PackedSize;
    request.CentralSize = Entry.Size;
    request.Sink = &compare;
    const bool same = unzip::Extract(request) == unzip::StatusOk;
    std::uint8_t after = 0;
    std::uint32_t more = 0;
    const bool ended = platform::Read(file, &after, 1, more) == platform::IoOk && more == 0;
    platform::Close(file);
    return same && ended;
}

}  // namespace zipextract

// The extract-all layer.
//
// Why it is this thin: the engine already makes the folders on an output's path and
// reports each entry's outcome, and the installer only needs to know that something
// failed, so this layer turns a directory listing into one engine call per entry and
// counts the entries that did not come out. The one check it adds
// is on the entry names: a name is joined to the destination as it is, so a name that
// climbs out of it ("..\..\x"), starts from a root ("\x") or names a drive ("C:\x")
// would write anywhere; such entries are skipped and the others extracted as usual.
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
    ForceFolders(destination);
    result.ArchiveRead = ListArchive(archive, entries, &missing);
    const unzip::ArchiveHold hold(unzip::ProcessEngine(), archive.c_str());  // one open archive for all
    result.Entries = entries.size();
    result.NotExtracted = static_cast<std::size_t>(missing);
    for (const ListedEntry& entry : entries) {
        if (IsSkippedEntry(entry.Name, entry.PackedSize, entry.Size)) {
            ++result.NotExtracted;
            continue;
        }
        const std::string outName = destination + entry.Name;
        bool extracted;
        if (!outName.empty() && outName.back() == '\\') {
            ForceFolders(outName);
            extracted = FolderExists(outName.substr(0, outName.size() - 1));
        } else {
            unzip::EntryRequest request;
            request.ArchiveName = archive.c_str();
            request.OutName = outName.c_str();
            request.HeaderOffset = entry.HeaderOffset;
            request.CentralPackedSize = entry.PackedSize;
            request.CentralSize = entry.Size;
            extracted = unzip::Extract(request) == unzip::StatusOk;
        }
        if (!extracted) ++result.NotExtracted;
    }
    return result;
}

}  // namespace zipextract

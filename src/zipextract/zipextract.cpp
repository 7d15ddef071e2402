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

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The record's name up to its terminator, never reading past the field.
std::string NameOf(const packdefs::TArchiveSearchRec& search) {
    const void* end = std::memchr(search.Name, '\0', packdefs::NameFieldSize);
    const std::size_t length =
        end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - search.Name)
                       : packdefs::NameFieldSize;
    return std::string(search.Name, length);
}

}  // namespace

bool FolderExists(const std::string& Path) {
    const std::uint32_t attributes = platform::GetAttributes(Path.c_str());
    return attributes != platform::InvalidAttributes && (attributes & platform::AttrFolder) != 0;
}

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

bool ListArchive(const std::string& ArchiveName, EntryList& List) {
    if (!ZipRead::IsArchiveFile(ArchiveName.c_str())) return false;
    packdefs::TArchiveSearchRec search;
    std::memset(&search, 0, sizeof search);
    std::int32_t result = ZipRead::ArchiveFindFirst(ArchiveName.c_str(), search);
    const bool read = result == ZipRead::FindOk || result == ZipRead::FindNoEntry;
    while (result == ZipRead::FindOk) {
        List.emplace_back(NameOf(search), search.HeaderOffset);
        result = ZipRead::ArchiveFindNext(search);
    }
    ZipRead::ArchiveFindClose(search);
    return read;
}

bool IsSafeEntryName(const std::string& Name) {
    if (!Name.empty() && IsSeparator(Name.front())) return false;
    if (Name.find(':') != std::string::npos) return false;
    std::size_t start = 0;
    while (start <= Name.size()) {
        std::size_t end = start;
        while (end < Name.size() && !IsSeparator(Name[end])) ++end;
        if (Name.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

ExtractResult ExtractArchive(const std::string& ArchiveName, const std::string& Destination) {
    EntryList entries;
    ExtractResult result;
    ForceFolders(Destination);
    result.ArchiveRead = ListArchive(ArchiveName, entries);
    result.Entries = entries.size();
    for (const auto& [name, headerOffset] : entries) {
        if (!IsSafeEntryName(name)) {
            ++result.NotExtracted;
            continue;
        }
        const std::string outName = Destination + name;
        bool extracted;
        if (!outName.empty() && outName.back() == '\\') {
            ForceFolders(outName);
            extracted = FolderExists(outName.substr(0, outName.size() - 1));
        } else {
            extracted = unzip::ExtractEntry(ArchiveName.c_str(), outName.c_str(), 0, headerOffset, platform::NoWindow,
                                            0) == unzip::StatusOk;
        }
        if (!extracted) ++result.NotExtracted;
    }
    return result;
}

}  // namespace zipextract

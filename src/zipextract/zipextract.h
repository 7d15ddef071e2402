// Extracts a whole ZIP archive under a destination folder.
//
// The layer lists the archive's entries (name and local-header offset, in directory
// order) with ZipRead, makes the folders that folder entries name, and hands every other
// entry to the engine, one call per entry. It reports back which entries were not
// extracted and why (the engine's status, and the system's code when the output could
// not be written), so that its caller can tell the user what is missing and what to do
// about it. Paths are Windows-style texts with "\" as separator; a path that names a
// folder ends in "\".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "unzip/unzip.h"

namespace zipextract {

// One entry of a listing: its name with "\" separators, its local header's offset, and
// the sizes the central directory gives it.
struct ListedEntry {
    std::string Name;
    std::int64_t HeaderOffset = 0;
    std::int64_t PackedSize = 0;
    std::int64_t Size = 0;

    bool operator==(const ListedEntry& other) const {
        return Name == other.Name && HeaderOffset == other.HeaderOffset && PackedSize == other.PackedSize &&
               Size == other.Size;
    }
};

// The entries of an archive in central-directory order, duplicates kept.
using EntryList = std::vector<ListedEntry>;

// True when `Path` exists and is a folder.
bool FolderExists(const std::string& Path);

// Creates the folder `Path` names and every missing folder above it. `Path` must end in
// "\" (its last character is dropped unread). Stops at a path shorter than 3 characters,
// so neither a drive root nor a short first component of a relative path is made.
// Failures are silent.
void ForceFolders(const std::string& Path);

// Appends one pair per entry of the archive to `List`; nothing when the file is not an
// archive or its directory cannot be read. Pairs already in `List` stay. True when the
// directory could be read, even when it yields no entry. `Missing`, when given, receives
// how many entries a damaged directory did not yield (at least one when the walk stopped
// at damage; 0 for a whole directory).
bool ListArchive(const std::string& ArchiveName, EntryList& List, std::uint64_t* Missing = nullptr);

// False for an entry name that could land outside the folder it is extracted under: an
// absolute name ("\x", "/x"), one with a drive letter or any colon ("C:x", "a:b"), one
// with a ".." segment ("a\..\..\x"), or one with a segment that Windows takes for a
// device rather than a file (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, in any case, with
// or without an extension, trailing dots and spaces ignored: "nul.txt", "a\Com1 .x").
// "\" and "/" both count as separators.
bool IsSafeEntryName(const std::string& Name);

// True for an entry that is not extracted at all: one whose name is not safe, or that
// holds data under an empty name (there is nothing to write it to).
bool IsSkippedEntry(const std::string& Name, std::int64_t PackedSize, std::int64_t Size);

// One listed entry that did not come out, and why.
struct EntryFailure {
    enum class Cause {
        Engine,        // the engine's Status (a file), with Io after a write error
        Skipped,       // refused by IsSkippedEntry: never handed to the engine
        FolderMissing  // a folder entry whose folder does not exist afterwards
    };
    std::string Name;  // as listed, "\" separators
    Cause Why = Cause::Engine;
    unzip::ExtractStatus Status = unzip::StatusOk;
    platform::IoResult Io = platform::IoOk;  // the system's code, when one is known
};

// What ExtractArchive did with an archive.
struct ExtractResult {
    bool ArchiveRead = false;      // the file is an archive whose directory could be read
    std::size_t Entries = 0;       // entries listed, folders included (0 when not read)
    std::size_t NotExtracted = 0;  // Failures, and the entries a damaged directory did not list
    std::vector<EntryFailure> Failures;  // in directory order
};

// Extracts every entry of the archive under `Destination` (which should end in "\"; it
// is joined to each entry name as it is). Entries refused by IsSkippedEntry are skipped.
// Both names are made absolute first, since the engine's folder walk moves the current
// folder. Every entry is tried whatever became of the ones before. A file that could not
// be written counts as extracted when the file in its place already holds exactly the
// entry's data (another program may hold it open, or it may be read-only); one that
// another program holds, or is replacing, is tried again for up to three seconds first.
// An I/O error raised by the engine passes through.
ExtractResult ExtractArchive(const std::string& ArchiveName, const std::string& Destination);

// True when the file `Path` holds exactly what `Entry` of the archive decompresses to, its
// CRC-32 checked. Nothing is written.
bool HoldsEntry(const std::string& ArchiveName, const ListedEntry& Entry, const std::string& Path);

}  // namespace zipextract

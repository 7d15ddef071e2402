// Tells whether a file is a ZIP archive, and walks an archive's central directory entry
// by entry, the way a find-first / find-next / find-close file search walks a folder.
//
// The reader only reads. It locates the end-of-central-directory record by scanning
// the tail of the file backwards (and the ZIP64 end record through its locator, when the
// archive has one), loads the directory (or a fixed window onto it when it is long) into
// the search record, and hands out one entry per call. Failures are result values, never
// exceptions (except a failed allocation). Split archives are not read.
#pragma once

#include <cstdint>

#include "packdefs/packdefs.h"
#include "platform/platform.h"

namespace ZipRead {

// Results of ArchiveFindFirst, ArchiveFindNext and ReadDirectoryEntry.
constexpr std::int32_t FindOk = 0;          // an entry was taken into the record
constexpr std::int32_t FindNoEntry = 1;     // the directory yields no (further) entry; search closed
constexpr std::int32_t FindUnreadable = -1; // cannot open or read, empty, or no end record found
constexpr std::int32_t FindNoDirectory = -2; // first: the end record begins less than 46 bytes in
constexpr std::int32_t FindNotOpen = -2;    // next: no search is open in the record

// The record's HeaderOffset for an entry whose local header could not be placed: in an
// archive with extra bytes, no local header that agrees with the entry (its name and, where
// no data descriptor is used, its method, CRC-32 and sizes) starts at its recorded offset
// or at the offset moved by the extra bytes. The engine refuses such an offset.
constexpr std::int64_t NoLocalHeader = -1;

// True for a ZIP archive (a file of at least 10 bytes that starts with a local header)
// or a self-extracting one (an MS-DOS program followed by a local header). A name with
// no "." is never an archive. A name that is an existing folder gives false and, as a
// side effect, becomes the process's current folder. One trailing "\" is ignored.
bool IsArchiveFile(const char* FileName);

// Given the first bytes of a file that begins with "MZ" (`HeaderBytes` of them, at least
// 6 are looked at) and the open file: true when a local header starts right at the end
// of the MS-DOS program image or one byte after it.
bool IsSelfExtractor(const std::uint8_t* Header, std::uint32_t HeaderBytes, platform::FileHandle File);

// Opens the archive, loads its central directory into `Search` and takes the first entry.
// FindOk leaves the search open; every other result leaves it closed.
std::int32_t ArchiveFindFirst(const char* ArchiveName, packdefs::TArchiveSearchRec& Search);

// Takes the next entry. FindNoEntry closes the search; FindNotOpen when none is open.
std::int32_t ArchiveFindNext(packdefs::TArchiveSearchRec& Search);

// Releases what the search holds; harmless on a closed search, so it may follow any result.
void ArchiveFindClose(packdefs::TArchiveSearchRec& Search);

// The step shared by first and next: takes the entry at `Search.Position` (refilling the
// window first when needed). FindOk or FindNoEntry; it closes nothing itself.
std::int32_t ReadDirectoryEntry(packdefs::TArchiveSearchRec& Search);

}  // namespace ZipRead

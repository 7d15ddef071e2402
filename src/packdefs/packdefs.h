// The record types of the archive reader, kept apart from its code so that a caller can
// declare a search record without pulling in the reader itself.
//
// TArchiveSearchRec is one open walk over an archive's central directory, in the manner
// of a find-first / find-next file search. It is a plain record that the caller owns
// (usually a local, zero-filled before the search starts); ZipRead fills it. In windowed
// mode (a directory too long for one read) the archive file stays open with the buffer:
// the handle is kept in the allocation behind `Buffer`, so it is released with it and
// the record itself carries nothing but what a caller reads.
#pragma once

#include <cstdint>

namespace packdefs {

// Longest entry name kept, and the size of the name field with its terminator.
constexpr int MaxNameLength = 259;
constexpr int NameFieldSize = MaxNameLength + 1;

// The directory buffer never holds more than this; a BufferSize of exactly this value
// means the search reads the directory through a window of this size.
constexpr std::uint16_t DirectoryWindowSize = 64000;

struct TArchiveSearchRec {
    std::uint8_t* Buffer;        // directory bytes; nullptr when no search is open
    std::uint16_t BufferSize;    // directory bytes held; DirectoryWindowSize in windowed mode
    std::uint16_t Position;      // offset in Buffer of the next directory entry to take
    std::int32_t DateTime;       // packed MS-DOS time (low 16 bits) and date (high 16 bits)
    std::int64_t Size;           // uncompressed size (a ZIP64 extra field's when it has one)
    std::int64_t PackedSize;     // compressed size (likewise)
    std::int64_t HeaderOffset;   // offset of the entry's local header in the archive file
    std::int32_t Crc;            // CRC-32 of the entry's data
    char Name[NameFieldSize];    // "\" as separator, at most MaxNameLength characters
    std::uint16_t Method;        // compression method number
    std::uint16_t Attr;          // MS-DOS attribute byte, 0 when not made on MS-DOS
    std::uint16_t Flags;         // general-purpose bit flags

    // -- the rest of the entry, for tools that show or honour it --
    std::uint16_t VersionMadeBy;  // the host system in the high byte (0 MS-DOS, 3 Unix, ...)
    std::uint32_t ExternalAttr;   // external attributes; the Unix mode in the high 16 bits on Unix
    // The stored name, extra field and comment, whole and as stored; they point into the
    // search's buffers and stay valid until the next call on the search.
    const std::uint8_t* RawName;
    std::uint16_t RawNameLength;
    const std::uint8_t* Extra;
    std::uint16_t ExtraLength;
    const std::uint8_t* Comment;
    std::uint16_t CommentLength;

    // -- the directory as a whole, set by ArchiveFindFirst --
    std::uint64_t EntriesDeclared;  // the end record's entry count (the ZIP64 end record's when present)
    std::uint64_t DirectorySizeDeclared;  // the end record's directory size (likewise)
    std::uint64_t DirectoryStart;   // where the directory was found in the file (or looked for)
    std::uint64_t DirectorySize;    // from there to the records after it (the declared size when
                                    // no directory starts there)
    std::int64_t ExtraBytes;        // bytes before or inside the archive that its offsets leave out
    bool Zip64;                     // the archive has a ZIP64 end record
    // With the result that ends a walk: true when it ended where the directory ends (at an
    // end record), false when it stopped at an entry it could not take (a damaged directory).
    bool DirectoryEnded;
};

}  // namespace packdefs

// The record types of the archive reader, kept apart from its code so that a caller can
// declare a search record without pulling in the reader itself.
//
// TArchiveSearchRec is one open walk over an archive's central directory, in the manner
// of a find-first / find-next file search. It is a plain record that the caller owns
// (usually a local, zero-filled before the search starts); ZipRead fills it. The fields
// keep the order in which the reader has always laid them out. In windowed mode (a
// directory too long for one read) the archive file stays open with the buffer: the
// handle is kept in the allocation behind `Buffer`, so it is released with it and the
// record itself carries nothing but what a caller reads.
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
    std::int32_t Size;           // uncompressed size
    std::int32_t PackedSize;     // compressed size
    std::int32_t HeaderOffset;   // offset of the entry's local header in the archive file
    std::int32_t Crc;            // CRC-32 of the entry's data
    char Name[NameFieldSize];    // "\" as separator, at most MaxNameLength characters
    std::uint16_t Method;        // compression method number
    std::uint16_t Attr;          // MS-DOS attribute byte, 0 when not made on MS-DOS
    std::uint16_t Flags;         // general-purpose bit flags
};

}  // namespace packdefs

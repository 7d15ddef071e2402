// Entry names as dezip works with them: UTF-8 whatever the archiver wrote.
#pragma once

#include <cstddef>
#include <string>

#include "packdefs/packdefs.h"

namespace dezip {

// The entry's whole name (not the record's Name, which is cut at MaxNameLength) in UTF-8,
// with "\" as separator as the record's Name has it, and ending at a NUL byte if one is
// stored. The stored bytes are UTF-8 when general-purpose bit 11 says so, or replaced by
// the Info-ZIP Unicode Path extra field (0x7075) when that field's CRC-32 matches them;
// otherwise they are code page 437, converted, except on Linux where a name that already
// is valid UTF-8 is kept as it is. A name flagged UTF-8 that is not valid UTF-8 keeps its
// bytes on Linux (a Linux name is any bytes) and has each ill-formed sequence replaced by
// U+FFFD on Windows (whose names are UTF-16 and must be valid).
std::string EntryName(const packdefs::TArchiveSearchRec& entry);

// The length of the well-formed UTF-8 sequence that starts at `text` (`left` bytes on), or
// 0 when none starts there (RFC 3629: no overlong forms, surrogates or code points past
// U+10FFFF).
std::size_t WellFormedUtf8Length(const char* text, std::size_t left);

}  // namespace dezip

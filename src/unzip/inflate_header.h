// What inflate and deflate64 read alike: the code lengths that a dynamic block's header
// sends (RFC 1951, section 3.2.7), the same in both formats.
#pragma once

#include <cstdint>

#include "unzip/engine.h"

namespace unzip {

// Reads the literal/length and distance code lengths of a dynamic block's header, the
// code-length code's lengths first, into `lengths` (room for `total` of them, literal/length
// lengths first; the caller zeroes it); Fault::None, or what is wrong with the header.
Fault ReadCodeLengths(EngineState& engine, std::uint16_t* lengths, int total);

}  // namespace unzip

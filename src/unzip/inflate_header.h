// What inflate and deflate64 read alike: fields of a few bits, and the code lengths that a
// dynamic block's header sends (RFC 1951, section 3.2.7), the same in both formats.
#pragma once

#include <cstdint>

#include "unzip/engine.h"

namespace unzip {

// An n-bit field (n <= 16) through the bit reader, first bit lowest.
inline std::uint16_t ReadBits(EngineState& engine, std::uint8_t n) {
    engine.FillBits(n);
    const std::uint16_t value = static_cast<std::uint16_t>(engine.BitBuffer & LowMasks[n]);
    engine.DropBits(n);
    return value;
}

// Reads the literal/length and distance code lengths of a dynamic block's header, the
// code-length code's lengths first, into `lengths` (room for `total` of them, literal/length
// lengths first; the caller zeroes it); Fault::None, or what is wrong with the header.
Fault ReadCodeLengths(EngineState& engine, std::uint16_t* lengths, int total);

}  // namespace unzip

// What inflate and deflate64 read alike: the code lengths that a dynamic block's header
// sends (RFC 1951, section 3.2.7), the same in both formats. Inline, so that each decoder
// keeps it in its own code (the installer links inflate alone).
#pragma once

#include <cstdint>

#include "unzip/engine.h"
#include "unzip/inflate_tables.h"

namespace unzip {

namespace header {

// The order in which a dynamic block sends the code-length code's lengths.
constexpr std::uint8_t CodeLengthOrder[CodeLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                             11, 4,  12, 3, 13, 2, 14, 1, 15};

constexpr int CodeLengthLookupBits = 7;

// Code-length symbols with a meaning beyond "this length".
constexpr std::uint16_t RepeatPrevious = 16;   // 3-6 times the last length, 2 extra bits
constexpr std::uint16_t RepeatZeroShort = 17;  // 3-10 zeros, 3 extra bits
constexpr std::uint16_t RepeatZeroLong = 18;   // 11-138 zeros, 7 extra bits

}  // namespace header

// Reads the literal/length and distance code lengths of a dynamic block's header, the
// code-length code's lengths first, into `lengths` (room for `total` of them, literal/length
// lengths first; the caller zeroes it); Fault::None, or what is wrong with the header.
//
// The code-length code's table is a fast table (inflate_tables.h), made on the stack: it
// accepts and refuses the code as BuildDecodeTable does, and with codes of at most 7 bits
// it has one level, of the longest code's bits, as the careful table with lookup bits 7
// has. Each slot then holds the symbol and the bits to drop that the careful slot holds,
// except for the one invalid slot an accepted code can leave, the free pattern of a single
// one-bit code: in the careful table that filler slot carries the code's symbol, so it does
// here too.
inline Fault ReadCodeLengths(EngineState& engine, std::uint16_t* lengths, int total) {
    using namespace header;
    const int codeLengthCount = engine.TakeBits(4) + 4;
    for (int i = 0; i < codeLengthCount; ++i) lengths[CodeLengthOrder[i]] = engine.TakeBits(3);

    FastEntry slots[1 << CodeLengthLookupBits];
    FastTable table;
    if (BuildFastTable(lengths, CodeLengthSymbols, CodeLengthSymbols, nullptr, nullptr, CodeLengthLookupBits,
                       slots, 1 << CodeLengthLookupBits, table) != BuildResult::Complete)
        return Fault::CodeLengthCode;
    if (table.MaxCodeBits == 0) return Fault::CodeLengthCode;  // a code with no codes at all
    if (table.RootBits == 1 && (slots[0] & FastExceptional)) slots[0] = slots[1];
    if (table.RootBits == 1 && (slots[1] & FastExceptional)) slots[1] = slots[0];
    const auto bits = static_cast<std::uint8_t>(table.RootBits);
    const std::uint32_t mask = (1u << bits) - 1;

    std::uint16_t last = 0;
    for (int i = 0; i < total;) {
        engine.FillBits(bits);
        const FastEntry e = slots[engine.BitBuffer & mask];
        engine.DropBits(static_cast<std::uint8_t>(EntryDrop(e)));
        const auto symbol = static_cast<std::uint16_t>(EntryValue(e));
        if (symbol < RepeatPrevious) {
            lengths[i++] = symbol;
            last = symbol;
            continue;
        }
        int repeat;
        std::uint16_t value = 0;
        if (symbol == RepeatPrevious) {
            repeat = engine.TakeBits(2) + 3;
            value = last;
        } else if (symbol == RepeatZeroShort) {
            repeat = engine.TakeBits(3) + 3;
            last = 0;
        } else {
            static_assert(RepeatZeroLong == CodeLengthSymbols - 1, "the one symbol left");
            repeat = engine.TakeBits(7) + 11;
            last = 0;
        }
        if (i + repeat > total) return Fault::LengthRepeat;
        while (repeat-- > 0) lengths[i++] = value;
    }
    return Fault::None;
}

}  // namespace unzip

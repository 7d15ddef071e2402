// What inflate and deflate64 read alike: the code lengths that a dynamic block's header
// sends (RFC 1951, section 3.2.7), the same in both formats. Inline, so that each decoder
// keeps it in its own code (the installer links inflate alone).
#pragma once

#include <cstdint>

#include "packdefs/records.h"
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

// Puts one code-length symbol into `lengths` from lengths[i] on (a length, or a repeat whose
// count `take(n)` gives from the stream's next n bits), moving i on and keeping `last`, the
// length a RepeatPrevious repeats; false when a repeat runs past `total`. Both readers
// below take their symbols through it, each with its own way to take bits.
template <typename TakeBits>
inline bool PutCodeLength(std::uint16_t symbol, TakeBits&& take, std::uint16_t* lengths, int& i, int total,
                          std::uint16_t& last) {
    using namespace header;
    if (symbol < RepeatPrevious) {
        lengths[i++] = symbol;
        last = symbol;
        return true;
    }
    int repeat;
    std::uint16_t value = 0;
    if (symbol == RepeatPrevious) {
        repeat = static_cast<int>(take(2)) + 3;
        value = last;
    } else if (symbol == RepeatZeroShort) {
        repeat = static_cast<int>(take(3)) + 3;
        last = 0;
    } else {
        static_assert(RepeatZeroLong == CodeLengthSymbols - 1, "the one symbol left");
        repeat = static_cast<int>(take(7)) + 11;
        last = 0;
    }
    if (i + repeat > total) return false;
    while (repeat-- > 0) lengths[i++] = value;
    return true;
}

// The fast reader below is built only where VANDOLIER_FAST_HEADER is defined (the Linux
// builds: src/unzip/CMakeLists.txt); elsewhere every header goes through the careful reader.
#ifdef VANDOLIER_FAST_HEADER
// Takes code-length symbols with a 64-bit bit register of its own while InputBuffer holds
// at least HeaderFastMargin unread bytes, from lengths[i] on (up to `total`), moving i on;
// false when a repeat runs past the last length (Fault::LengthRepeat). It leaves everything
// observable as the careful reader of ReadCodeLengths would, for the reasons DecodeSymbolsFast
// gives (inflate_fast.cpp), which hold here as they do there:
// - each round loads eight bytes of the buffer (all valid, by the margin) above the bits
//   held, which then holds 56 to 63 taken bits; a round takes at most four symbols of at most
//   14 bits each (a code of at most 7 bits, CodeLengthLookupBits, and 7 extra bits), 56 in
//   all, so it never runs out of taken bits;
// - the careful reader's requests for the same symbols (FillBits of the table's bits, then
//   TakeBits of the extra bits) reach at most 56 bits past the round's first bit, inside
//   the margin's 64 bits of the buffer: it would not refill during the round either, and
//   RefillInput (the message pump, Aborted, InputExhausted) is the only thing that could
//   tell the two apart;
// - the table's slots are looked up with the same bits (the lowest RootBits of the register,
//   all of them taken) and dropped by the same counts;
// - at the end the whole bytes held beyond those taken before it go back into InputBuffer,
//   so the careful reader goes on at the same bit position, taking the same bytes, and a
//   refill comes at the same point of the stream, the whole buffer taken by both.
constexpr int HeaderFastMargin = 8;

inline bool ReadCodeLengthsFast(EngineState& engine, const FastEntry* slots, std::uint32_t mask,
                                std::uint16_t* lengths, int& i, int total, std::uint16_t& last) {
    using namespace header;
    const std::uint8_t* const input = engine.InputBuffer;
    const int inputEnd = engine.InputLast + 1;
    const int entryPos = engine.InputPos;
    if (inputEnd - entryPos < HeaderFastMargin) return true;
    int pos = entryPos;
    std::uint64_t bits = engine.BitBuffer;
    unsigned avail = engine.BitsHeld;
    const auto take = [&](unsigned n) {
        const auto value = static_cast<unsigned>(bits & ((std::uint64_t{1} << n) - 1));
        bits >>= n;
        avail -= n;
        return value;
    };
    bool ok = true;
    while (ok && i < total && inputEnd - pos >= HeaderFastMargin) {
        bits |= packdefs::ReadLe64(input + pos) << avail;
        pos += static_cast<int>((63 - avail) >> 3);
        avail |= 56;
        for (int k = 0; ok && k < 4 && i < total; ++k) {
            const FastEntry e = slots[bits & mask];
            take(EntryDrop(e));
            ok = PutCodeLength(static_cast<std::uint16_t>(EntryValue(e)), take, lengths, i, total, last);
        }
    }
    engine.HandBackBits(bits, avail, pos, entryPos);
    return ok;
}

#endif  // VANDOLIER_FAST_HEADER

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
//
// With `fast` (and the fast reader built), ReadCodeLengthsFast takes the symbols wherever
// the input block allows, the careful reader the others; without, the careful reader takes
// them all (the reference the tests hold the other against).
inline Fault ReadCodeLengths(EngineState& engine, std::uint16_t* lengths, int total, [[maybe_unused]] bool fast) {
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
#ifdef VANDOLIER_FAST_HEADER
        if (fast) {
            if (!ReadCodeLengthsFast(engine, slots, mask, lengths, i, total, last)) return Fault::LengthRepeat;
            if (i == total) break;
        }
#endif
        engine.FillBits(bits);
        const FastEntry e = slots[engine.BitBuffer & mask];
        engine.DropBits(static_cast<std::uint8_t>(EntryDrop(e)));
        const auto takeBits = [&engine](unsigned n) { return engine.TakeBits(static_cast<std::uint8_t>(n)); };
        if (!PutCodeLength(static_cast<std::uint16_t>(EntryValue(e)), takeBits, lengths, i, total, last))
            return Fault::LengthRepeat;
    }
    return Fault::None;
}

}  // namespace unzip

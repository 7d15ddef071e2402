// Inflate's fast loop: decodes a block's symbols while far from the ends of the input block
// and of the Window, leaving everything observable exactly as the careful loop of
// inflate.cpp would, in a fraction of its time. It keeps its bits in a 64-bit register of its
// own, takes four literals per round where the first level of the table holds them, and
// copies matches in words. The one source is compiled twice on x86-64 Linux builds, the
// second time for processors with BMI2 (chosen when the program starts): the same steps, in
// other instructions; the tests and the fuzz targets hold each against the careful loop.
//
// Entry conditions, checked before every round (a round decodes up to four literals found
// in the first level of the table, or one other symbol with its distance): at least
// FastInputMargin unread bytes in InputBuffer, and WindowPos at most FastWindowLimit.
//
// Why it is equivalent to the careful loop:
// - Bits are kept in a local 64-bit register. Each round begins by loading the next eight
//   bytes, all of them within the buffer's valid bytes (the margin), above the bits held:
//   from the round's first bit P on, the register then holds 64 bits of the stream, and
//   the bytes it has taken (InputPos moved over them) give it 56 to 63 of them.
// - A round consumes at most 48 bits (four literals of at most 10 bits each, or a code of
//   at most 15 bits with 5 extra bits and a distance code of 15 with 13 extra bits), so it
//   never runs out of taken bits. The careful loop's own requests for the same symbols
//   (FillBits of a table's lookup bits, at most 15, from a symbol's start, then links and
//   extra bits) reach at most P + 48 bits, inside those 64 bits of valid buffer: the
//   careful loop would not refill during the round either. RefillInput is the only place
//   where the message pump runs and where Aborted and InputExhausted change, so both flags
//   stay false throughout, as the careful loop's checks before each symbol would find them.
// - The first-level entry of the next symbol is looked up before the round ends (at least
//   16 of the 64 bits are left by then, more than a first level's 10), and stays right
//   across the next load, which only adds bits above those held.
// - When it hands back, the whole bytes the register holds beyond the partial byte go back
//   into InputBuffer (InputPos moves back over them), so the careful reader takes the same
//   bytes in the same order, at the same stream position. It may then hold fewer bytes
//   ahead in BitBuffer than the careful loop would have at that point; that changes no
//   byte taken, no moment of RefillInput (see above) and not the bit position, which is
//   all a later block or a data descriptor sees. At every refill both loops have taken the
//   whole buffer, so BitBuffer and BitsHeld are the same there too.
// - Every bit pattern decodes to what the careful tables give it (inflate_tables.h): the
//   same symbols, the same invalid codes (the same fault, found before any refill as the
//   careful loop finds it), the same end of block.
// - Matches are copied in words only where that gives the bytes a byte-by-byte copy gives
//   (distance at least the word's size), and leave the bytes after the match's end as they
//   were: those are the previous lap, still the dictionary (CopyForward).
// - No round can fill the Window (FastWindowLimit), so no WriteWindow happens in the fast
//   loop; the careful loop writes the full Window.
#include "unzip/inflate_fast.h"

#include <cstdint>
#include <cstring>
#include <optional>

#include "packdefs/records.h"
#include "unzip/engine.h"
#include "unzip/inflate_tables.h"
#include "unzip/inflate_testing.h"

namespace unzip {

namespace {

constexpr unsigned FastRefillBits = 56; // the register holds 56 to 63 taken bits after a load

// The loop itself, inlined into each routine of DecodeSymbolsFast below: the same source,
// compiled once for every x86 processor and once for those with BMI2, whose shifts by a
// register and masks of n low bits take one instruction each, with no move to CL.
[[gnu::always_inline]] inline std::optional<ExtractStatus> DecodeSymbols(EngineState& engine,
                                                                         const FastTable& literals,
                                                                         const FastTable& distances) {
    const std::uint8_t* const input = engine.InputBuffer;
    const int inputEnd = engine.InputLast + 1;
    const int entryPos = engine.InputPos;
    unsigned out = engine.WindowPos;
    if (!FastLoopCanStart(engine)) return std::nullopt;

    std::uint8_t* const window = engine.Window;
    const FastEntry* const lit = literals.Slots;
    const FastEntry* const dist = distances.Slots;
    // Where the first levels have their full bits (WideFirstLevels), constant masks leave two
    // more of the loop's values in registers.
    const std::uint64_t literalMask =
        (std::uint64_t{1} << (WideFirstLevels ? FastLiteralRootBits : literals.RootBits)) - 1;
    const std::uint64_t distanceMask =
        (std::uint64_t{1} << (WideFirstLevels ? FastDistanceRootBits : distances.RootBits)) - 1;
    int pos = entryPos;
    std::uint64_t bits = engine.BitBuffer;
    unsigned avail = engine.BitsHeld; // taken bits in `bits`

    // Loads the next eight bytes above the bits held; bits above `avail` are the stream's
    // next bits or zeros, so OR-ing the word in is exact.
    const auto refill = [&] {
        bits |= packdefs::ReadLe64(input + pos) << avail;
        pos += static_cast<int>((63 - avail) >> 3);
        avail |= FastRefillBits;
    };
    const auto drop = [&](unsigned n) {
        bits >>= n;
        avail -= n;
    };
    const auto handBack = [&] {
        engine.HandBackBits(bits, avail, pos, entryPos);
        engine.WindowPos = static_cast<std::uint16_t>(out);
    };

    refill();
    FastEntry e = lit[bits & literalMask]; // the next symbol's first-level entry
    for (;;) {
        if (inputEnd - pos < FastInputMargin || out > FastWindowLimit) {
            handBack();
            return std::nullopt;
        }
        refill();
        if (e & FastLiteral) {
            // Up to four first-level literals, each next entry looked up as the last is
            // stored; unrolled by hand (as a helper, the compiler kept fewer of the loop's
            // values in registers).
            drop(EntryDrop(e));
            window[out++] = static_cast<std::uint8_t>(EntryValue(e));
            e = lit[bits & literalMask];
            if (e & FastLiteral) {
                drop(EntryDrop(e));
                window[out++] = static_cast<std::uint8_t>(EntryValue(e));
                e = lit[bits & literalMask];
                if (e & FastLiteral) {
                    drop(EntryDrop(e));
                    window[out++] = static_cast<std::uint8_t>(EntryValue(e));
                    e = lit[bits & literalMask];
                    if (e & FastLiteral) {
                        drop(EntryDrop(e));
                        window[out++] = static_cast<std::uint8_t>(EntryValue(e));
                        e = lit[bits & literalMask];
                    }
                }
            }
            continue;
        }
        if (e & FastExceptional) {
            if (e & FastLink) {
                drop(EntryDrop(e));
                e = FollowLink(lit, e, bits);
                if (e & FastLiteral) {
                    drop(EntryDrop(e));
                    window[out++] = static_cast<std::uint8_t>(EntryValue(e));
                    e = lit[bits & literalMask];
                    continue;
                }
            }
            if (e & FastExceptional) { // a subtable holds no links
                if (!(e & FastEndOfBlock)) return engine.Fail(Fault::LiteralLengthSymbol);
                drop(EntryDrop(e));
                handBack();
                return StatusOk;
            }
        }

        // A length, then its distance.
        const unsigned length = EntryValue(e) + EntryExtra(e, bits);
        drop(EntryDrop(e));
        FastEntry d = dist[bits & distanceMask];
        if (d & FastExceptional) {
            if (d & FastLink) {
                drop(EntryDrop(d));
                d = FollowLink(dist, d, bits);
            }
            if (d & FastExceptional) return engine.Fail(Fault::DistanceSymbol);
        }
        const unsigned distance = EntryValue(d) + EntryExtra(d, bits);
        drop(EntryDrop(d));
        e = lit[bits & literalMask];

        if (distance <= out) {
            CopyForward(window + out, distance, length);
        } else {
            // The source starts behind the ring's start: its first part runs up to the
            // ring's end (ahead of the write position, so a plain move), the rest from 0.
            const unsigned source = out + WindowSize - distance;
            const unsigned first = WindowSize - source < length ? WindowSize - source : length;
            std::memmove(window + out, window + source, first);
            if (first < length) CopyForward(window + out + first, distance, length - first);
        }
        out += length;
    }
}

std::optional<ExtractStatus> DecodeSymbolsGeneric(EngineState& engine, const FastTable& literals,
                                                  const FastTable& distances) {
    return DecodeSymbols(engine, literals, distances);
}

#if VANDOLIER_FAST_BMI2
[[gnu::target("bmi2")]] std::optional<ExtractStatus> DecodeSymbolsBmi2(EngineState& engine, const FastTable& literals,
                                                                      const FastTable& distances) {
    return DecodeSymbols(engine, literals, distances);
}

// Asked while the program's globals are set up, before the C library has looked at the
// processor for itself: hence the explicit look.
bool ProcessorHasBmi2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("bmi2");
}

bool UseBmi2 = ProcessorHasBmi2();
#endif

} // namespace

std::optional<ExtractStatus> DecodeSymbolsFast(EngineState& engine, const FastTable& literals,
                                               const FastTable& distances) {
#if VANDOLIER_FAST_BMI2
    if (UseBmi2) return DecodeSymbolsBmi2(engine, literals, distances);
#endif
    return DecodeSymbolsGeneric(engine, literals, distances);
}

namespace testing {
bool SetInflateBmi2(bool allowed) {
#if VANDOLIER_FAST_BMI2
    UseBmi2 = allowed && ProcessorHasBmi2();
    return UseBmi2 == allowed;
#else
    return !allowed;
#endif
}
} // namespace testing

} // namespace unzip

// Deflate64: decompresses method 9, PKWARE's "enhanced deflating".
//
// The format is RFC 1951's with three differences, and this decoder shares everything else
// with inflate: the block types, the stored block, the fixed codes' lengths, the dynamic
// header (inflate_header.h) and the fast decoding tables (inflate_tables.h), built here from
// deflate64's own base and extra-bit tables:
// - the dictionary is 64 KiB, so distances reach 65,536;
// - length symbol 285 is not the fixed length 258 but base 3 with 16 extra bits, so one
//   match may copy up to 65,538 bytes, more than the whole dictionary (a long run);
// - distance symbols 30 and 31 are valid: bases 32,769 and 49,153, 14 extra bits each.
//
// Output goes into a 64 KiB ring of the decoder's own (the engine's Window is 32 KiB), zeroed
// for each entry and written out through WriteOutput each time it fills: a match reaching
// before the entry's first byte copies zeros, as in inflate. Aborted and InputExhausted are
// looked at before each symbol (and each stored byte): a match is always finished.
//
// Two loops decode a block's symbols, both on the same tables. The careful loop takes one
// symbol at a time through FillBits and DropBits. The fast loop runs while at least
// FastInputMargin64 bytes remain in InputBuffer and the ring has room for an ordinary match,
// with a 64-bit bit register of its own: no refill can happen inside it, so the flags
// cannot change there, and when it stops it puts the whole bytes it holds back into
// InputBuffer, leaving the bit position where the careful loop goes on. A round of it needs
// at most 60 bits (a 15-bit length code with 16 extra bits, a 15-bit distance code with 14),
// more than one load of the register guarantees (56), so it loads again between the length
// and the distance when fewer than 29 bits are left.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "packdefs/records.h"
#include "unzip/engine.h"
#include "unzip/extra_methods.h"
#include "unzip/inflate_fast.h"
#include "unzip/inflate_header.h"
#include "unzip/inflate_tables.h"
#include "unzip/ring.h"

namespace unzip {

namespace {

constexpr std::uint32_t RingSize = 65536;
using Ring = OutputRing<RingSize>;

// Length symbols 257 to 287: deflate's, but 285 is base 3 with 16 extra bits; 286 and 287
// stay invalid.
constexpr std::uint16_t LongRunSymbolExtra = 16;
constexpr std::uint16_t Deflate64LengthBase[31] = {3,  4,   5,   6,   7,   8,   9,  10, 11, 13, 15,
                                                   17, 19,  23,  27,  31,  35,  43, 51, 59, 67, 83,
                                                   99, 115, 131, 163, 195, 227, 3,  0,  0};
// clang-format off
constexpr std::uint16_t Deflate64LengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                                    3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5,
                                                    LongRunSymbolExtra, InvalidExtra, InvalidExtra};
// clang-format on
// Distance symbols 0 to 31: deflate's 0 to 29, then 30 and 31 with 14 extra bits each.
constexpr std::uint16_t Deflate64DistanceBase[DistanceSymbols] = {
    1,   2,   3,   4,   5,    7,    9,    13,   17,   25,   33,   49,    65,    97,    129,   193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::uint16_t Deflate64DistanceExtra[DistanceSymbols] = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
static_assert(Deflate64DistanceBase[31] + (1u << Deflate64DistanceExtra[31]) - 1 == RingSize,
              "the farthest distance is the whole ring");

// Block header fields, as in inflate.
constexpr int BlockStored = 0;
constexpr int BlockFixed = 1;
constexpr int BlockDynamic = 2;
constexpr std::uint32_t StoredLengthComplement = 0xFFFF;

// The fast loop's entry conditions: two loads of its register (8 bytes each, the second
// at most 7 bytes after the first), and room in the ring for an ordinary match (258
// bytes) and the 16 bytes a short word copy may touch after it. A longer match goes
// through the ring's careful copy, which writes the ring out as it fills.
constexpr int FastInputMargin64 = 16;
constexpr std::uint32_t FastRingLimit = RingSize - MaxMatchLength - 16;
constexpr unsigned FastRefillBits = 56;     // taken bits in the register after a load, at least
constexpr unsigned DistanceRoundBits = 29;  // a distance code and its extra bits, at most

// The codes one block decodes with.
struct BlockTables {
    FastTable Literals{};
    FastTable Distances{};
};

// The fixed codes' tables, built on first use and kept for the process.
struct FixedTables {
    FastEntry LiteralSlots[FastLiteralSlots];
    FastEntry DistanceSlots[FastDistanceSlots];
    BlockTables Tables;
};

const BlockTables& FixedCodes() {
    static const FixedTables* const fixed = [] {
        auto* made = new FixedTables{};
        std::uint16_t lengths[LiteralLengthSymbols];
        for (int s = 0; s < LiteralLengthSymbols; ++s) lengths[s] = FixedLiteralLength(s);
        BuildFastTable(lengths, LiteralLengthSymbols, SimpleLiteralSymbols, Deflate64LengthBase,
                       Deflate64LengthExtra, FastLiteralRootBits, made->LiteralSlots, FastLiteralSlots,
                       made->Tables.Literals);
        // All 32 distance codes of 5 bits: a complete code here, since 30 and 31 are valid.
        for (int s = 0; s < DistanceSymbols; ++s) lengths[s] = FixedDistanceLength;
        BuildFastTable(lengths, DistanceSymbols, 0, Deflate64DistanceBase, Deflate64DistanceExtra,
                       FastDistanceRootBits, made->DistanceSlots, FastDistanceSlots, made->Tables.Distances);
        return made;
    }();
    return fixed->Tables;
}

// ---- The careful loop -------------------------------------------------------------------

// One symbol's entry from a table, its code's bits consumed; nullopt for a bit pattern that
// is no code (or a symbol the format forbids).
std::optional<FastEntry> LookUp(EngineState& engine, const FastTable& table) {
    if (table.MaxCodeBits == 0) return std::nullopt;  // a code with no codes at all
    engine.FillBits(static_cast<std::uint8_t>(table.MaxCodeBits));
    FastEntry e = table.Slots[engine.BitBuffer & ((1u << table.RootBits) - 1)];
    if ((e & FastExceptional) && (e & FastLink)) {
        engine.DropBits(static_cast<std::uint8_t>(EntryDrop(e)));
        e = FollowLink(table.Slots, e, engine.BitBuffer);
    }
    if (!EntryIsCode(e)) return std::nullopt;
    engine.DropBits(static_cast<std::uint8_t>(EntryCodeLength(e)));
    return e;
}

// The value of a based entry whose code was consumed: its base plus its extra bits.
std::uint32_t BasedValue(EngineState& engine, FastEntry e) {
    const auto extra = static_cast<std::uint8_t>(EntryDrop(e) - EntryCodeLength(e));
    return EntryValue(e) + engine.TakeBits(extra);
}

// One symbol through the careful loop. Gives the block's status when it ended or failed;
// nothing when the next symbol follows.
std::optional<ExtractStatus> CarefulSymbol(EngineState& engine, Ring& ring, const BlockTables& tables) {
    const auto symbol = LookUp(engine, tables.Literals);
    if (!symbol) return engine.Fail(Fault::LiteralLengthSymbol);
    const FastEntry e = *symbol;
    if (e & FastLiteral) {
        if (!ring.Put(static_cast<std::uint8_t>(EntryValue(e)))) return StatusWriteError;
        return std::nullopt;
    }
    if (e & FastEndOfBlock) return StatusOk;
    const std::uint32_t length = BasedValue(engine, e);
    const auto distanceSymbol = LookUp(engine, tables.Distances);
    if (!distanceSymbol) return engine.Fail(Fault::DistanceSymbol);
    const std::uint32_t distance = BasedValue(engine, *distanceSymbol);
    if (!ring.CopyMatch(ring.Pos - distance, length)) return StatusWriteError;
    return std::nullopt;
}

// ---- The fast loop ----------------------------------------------------------------------

// Decodes symbols while the entry conditions hold. Gives the block's status when it ended
// or failed; nothing when the careful loop must take the next symbol.
std::optional<ExtractStatus> FastSymbols(EngineState& engine, Ring& ring, const BlockTables& tables) {
    const std::uint8_t* const input = engine.InputBuffer;
    const int inputEnd = engine.InputLast + 1;
    const int entryPos = engine.InputPos;
    if (inputEnd - entryPos < FastInputMargin64 || ring.Pos > FastRingLimit) return std::nullopt;

    std::uint8_t* const window = ring.Window;
    const FastEntry* const lit = tables.Literals.Slots;
    const FastEntry* const dist = tables.Distances.Slots;
    const std::uint64_t literalMask = (std::uint64_t{1} << tables.Literals.RootBits) - 1;
    const std::uint64_t distanceMask = (std::uint64_t{1} << tables.Distances.RootBits) - 1;
    int pos = entryPos;
    std::uint64_t bits = engine.BitBuffer;
    unsigned avail = engine.BitsHeld;

    const auto refill = [&] {
        bits |= packdefs::ReadLe64(input + pos) << avail;
        pos += static_cast<int>((63 - avail) >> 3);
        avail |= FastRefillBits;
    };
    const auto drop = [&](unsigned n) {
        bits >>= n;
        avail -= n;
    };
    const auto handBack = [&] { engine.HandBackBits(bits, avail, pos, entryPos); };

    while (inputEnd - pos >= FastInputMargin64 && ring.Pos <= FastRingLimit) {
        refill();
        FastEntry e = lit[bits & literalMask];
        if ((e & FastExceptional) && (e & FastLink)) {
            drop(EntryDrop(e));
            e = FollowLink(lit, e, bits);
        }
        if (e & FastLiteral) {
            drop(EntryDrop(e));
            window[ring.Pos++] = static_cast<std::uint8_t>(EntryValue(e));
            // Two more literals while the first level holds them: at most 20 bits more.
            e = lit[bits & literalMask];
            if (e & FastLiteral) {
                drop(EntryDrop(e));
                window[ring.Pos++] = static_cast<std::uint8_t>(EntryValue(e));
                e = lit[bits & literalMask];
                if (e & FastLiteral) {
                    drop(EntryDrop(e));
                    window[ring.Pos++] = static_cast<std::uint8_t>(EntryValue(e));
                }
            }
            continue;
        }
        if (e & FastExceptional) {
            if (!(e & FastEndOfBlock)) return engine.Fail(Fault::LiteralLengthSymbol);
            drop(EntryDrop(e));
            handBack();
            return StatusOk;
        }
        const unsigned length = EntryValue(e) + EntryExtra(e, bits);
        drop(EntryDrop(e));
        if (avail < DistanceRoundBits) refill();
        FastEntry d = dist[bits & distanceMask];
        if ((d & FastExceptional) && (d & FastLink)) {
            drop(EntryDrop(d));
            d = FollowLink(dist, d, bits);
        }
        if (d & FastExceptional) return engine.Fail(Fault::DistanceSymbol);
        const unsigned distance = EntryValue(d) + EntryExtra(d, bits);
        drop(EntryDrop(d));

        const std::uint32_t out = ring.Pos;
        if (length > MaxMatchLength || (distance > out && ring.FirstLap)) {
            // A long run, or a source before the entry's first byte: the ring's own copy.
            if (!ring.CopyMatch(out - distance, length)) {
                handBack();
                return StatusWriteError;
            }
        } else if (distance <= out) {
            CopyForward(window + out, distance, length);
            ring.Pos += length;
        } else {
            // The source starts behind the ring's start: its first part runs up to the ring's
            // end (ahead of the write position, so a plain move), the rest from 0.
            const unsigned source = out + RingSize - distance;
            const unsigned first = RingSize - source < length ? RingSize - source : length;
            std::memmove(window + out, window + source, first);
            if (first < length) CopyForward(window + out + first, distance, length - first);
            ring.Pos += length;
        }
    }
    handBack();
    return std::nullopt;
}

// ---- Blocks -----------------------------------------------------------------------------

ExtractStatus DecodeBlockData(EngineState& engine, Ring& ring, const BlockTables& tables) {
    while (!engine.Aborted && !engine.InputExhausted) {
        if (const auto ended = FastSymbols(engine, ring, tables)) return *ended;
        if (engine.Aborted || engine.InputExhausted) break;
        if (const auto ended = CarefulSymbol(engine, ring, tables)) return *ended;
    }
    return engine.Aborted ? StatusAborted : engine.Fail(Fault::InputEnded);
}

ExtractStatus ReadStoredBlock(EngineState& engine, Ring& ring) {
    engine.DropBits(static_cast<std::uint8_t>(engine.BitsHeld & 7));
    std::uint32_t length = engine.TakeBits(16);
    const std::uint16_t complement = engine.TakeBits(16);
    if (length + complement != StoredLengthComplement) return engine.Fail(Fault::StoredLength);
    while (length > 0 && !engine.Aborted && !engine.InputExhausted) {
        // Whole bytes in the bit buffer come first; then runs straight from InputBuffer, in
        // which no refill can happen.
        const int inBuffer = engine.InputLast + 1 - engine.InputPos;
        if (engine.BitsHeld == 0 && inBuffer > 0) {
            std::uint32_t run = static_cast<std::uint32_t>(inBuffer);
            if (run > length) run = length;
            if (run > RingSize - ring.Pos) run = RingSize - ring.Pos;
            std::memcpy(ring.Window + ring.Pos, engine.InputBuffer + engine.InputPos, run);
            engine.InputPos = static_cast<std::int16_t>(engine.InputPos + static_cast<int>(run));
            length -= run;
            ring.Pos += run;
            if (ring.Pos == RingSize && !ring.WriteOut()) return StatusWriteError;
            continue;
        }
        --length;
        if (!ring.Put(static_cast<std::uint8_t>(engine.TakeBits(8)))) return StatusWriteError;
    }
    if (engine.Aborted) return StatusAborted;
    if (engine.InputExhausted) return engine.Fail(Fault::InputEnded);
    return StatusOk;
}

ExtractStatus DecodeDynamicBlock(EngineState& engine, Ring& ring) {
    const int literalCount = engine.TakeBits(5) + 257;
    const int distanceCount = engine.TakeBits(5) + 1;
    std::uint16_t lengths[LiteralLengthSymbols + DistanceSymbols] = {};
    if (const Fault fault = ReadCodeLengths(engine, lengths, literalCount + distanceCount, true);
        fault != Fault::None)
        return engine.Fail(fault);
    // As in inflate: the literal/length code must be complete, the distance code may not be.
    FastEntry literalSlots[FastLiteralSlots];
    FastEntry distanceSlots[FastDistanceSlots];
    BlockTables tables;
    if (BuildFastTable(lengths, literalCount, SimpleLiteralSymbols, Deflate64LengthBase, Deflate64LengthExtra,
                       FastLiteralRootBits, literalSlots, FastLiteralSlots,
                       tables.Literals) != BuildResult::Complete)
        return engine.Fail(Fault::LiteralLengthCode);
    if (!MadeTables(BuildFastTable(lengths + literalCount, distanceCount, 0, Deflate64DistanceBase,
                                   Deflate64DistanceExtra, FastDistanceRootBits, distanceSlots,
                                   FastDistanceSlots, tables.Distances)))
        return engine.Fail(Fault::DistanceCode);
    return DecodeBlockData(engine, ring, tables);
}

ExtractStatus DecodeBlock(EngineState& engine, Ring& ring, bool& last) {
    last = engine.TakeBits(1) != 0;
    switch (engine.TakeBits(2)) {
        case BlockStored:
            return ReadStoredBlock(engine, ring);
        case BlockFixed:
            return DecodeBlockData(engine, ring, FixedCodes());
        case BlockDynamic:
            return DecodeDynamicBlock(engine, ring);
        default:
            return engine.Fail(Fault::BlockType);
    }
}

}  // namespace

ExtractStatus ExpandDeflate64(EngineState& engine) {
    // The ring, zeroed, with room after its end for the 16 bytes a short word copy reads.
    const std::unique_ptr<std::uint8_t[]> store(new (std::nothrow) std::uint8_t[RingSize + 16]());
    if (!store) return engine.Fail(Fault::NoMemory);
    Ring ring{engine, store.get()};
    engine.ResetInput();
    bool last = false;
    do {
        const ExtractStatus status = DecodeBlock(engine, ring, last);
        if (status != StatusOk) return status;
    } while (!last);
    return engine.WriteOutput(ring.Window, ring.Pos) ? StatusOk : StatusWriteError;
}

}  // namespace unzip

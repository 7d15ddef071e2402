// Method 6, imploding: literal bytes and back-references into a 4 or 8 KiB dictionary, coded
// with two or three Shannon-Fano trees that the entry sends first as run-length-coded bit
// lengths.
//
// The trees are decoded with the same canonical tables as inflate. An implode tree gives its
// longest codes the smallest bit patterns, the reverse of the canonical order; reading every
// code bit inverted turns one into the other, so each lookup indexes its table with
// (NOT BitBuffer). Only complete trees are accepted: for an incomplete one the inversion
// would not line the two orders up.
//
// The Window is a 32 KiB ring whatever the dictionary size, written out each time it fills.
// Until the first write-out, every position the entry has not reached yet still holds the
// zero the extractor put there, which is exactly what a match reaching before the entry's
// first byte must yield; after it the ring holds real history, so a match is then always a
// plain copy.
//
// DecodeImplodedData is a template over the two flags so that each of the four variants is
// one loop with no per-symbol test of the entry's flags. The loop keeps the bit register and
// the block reader's position in locals and puts them back before it returns: stores into the
// Window (a byte pointer) would otherwise force the compiler to reload the engine state after
// every byte. Bytes are taken one at a time exactly as FillBits takes them, never ahead, so the
// reader ends where the engine's own would and a read-ahead cannot run into the input's end.

#include "packdefs/records.h"
#include "unzip/engine.h"
#include "unzip/huffman.h"
#include "unzip/methods.h"
#include "unzip/ring.h"

namespace unzip {
namespace {

constexpr int LiteralTreeSize = 256;
constexpr int LengthTreeSize = 64;
constexpr int DistanceTreeSize = 64;

constexpr std::int32_t LiteralLookupBits = 9;
constexpr std::int32_t LengthLookupBits = 7;
constexpr std::int32_t DistanceLookupBitsSmall = 7;
constexpr std::int32_t DistanceLookupBitsLarge = 8;
constexpr std::int32_t WideDistanceLookupAbove = 200000;  // compressed sizes above this use 8 bits

constexpr std::uint32_t RingSize = WindowSize;  // the Window is a 32 KiB ring for both dictionaries

constexpr int LongestLengthCode = 63;  // the one length code followed by an extra byte
constexpr std::uint16_t LengthExtraByteBits = 8;

// The values the ZIP application note gives for imploding: the shortest match is 3 bytes with
// a literal tree and 2 without; a distance is its low bits (6 or 7 of them, sent first) plus
// the distance code shifted left by that count, plus 1. The distance tree shares the length
// tree's extra-bit table; the decoder ignores the Op of a distance slot.
struct ImplodeTables {
    std::uint16_t LengthBaseLiteral[LengthTreeSize];
    std::uint16_t LengthBasePlain[LengthTreeSize];
    std::uint16_t LengthExtraBits[LengthTreeSize];
    std::uint16_t DistanceBase8K[DistanceTreeSize];
    std::uint16_t DistanceBase4K[DistanceTreeSize];
};

constexpr ImplodeTables MakeImplodeTables() {
    ImplodeTables t{};
    for (int code = 0; code < LengthTreeSize; ++code) {
        t.LengthBaseLiteral[code] = static_cast<std::uint16_t>(code + 3);
        t.LengthBasePlain[code] = static_cast<std::uint16_t>(code + 2);
        t.LengthExtraBits[code] = code == LongestLengthCode ? LengthExtraByteBits : 0;
        t.DistanceBase8K[code] = static_cast<std::uint16_t>(128 * code + 1);
        t.DistanceBase4K[code] = static_cast<std::uint16_t>(64 * code + 1);
    }
    return t;
}

constexpr ImplodeTables Tables = MakeImplodeTables();

// The three decode tables of one entry, freed on every way out.
struct TreeTables {
    DecodeEntry* Literal = nullptr;
    DecodeEntry* Length = nullptr;
    DecodeEntry* Distance = nullptr;
    std::int32_t LiteralBits = LiteralLookupBits;
    std::int32_t LengthBits = LengthLookupBits;
    std::int32_t DistanceBits = DistanceLookupBitsSmall;

    TreeTables() = default;
    TreeTables(const TreeTables&) = delete;
    TreeTables& operator=(const TreeTables&) = delete;
    ~TreeTables() {
        FreeDecodeTable(Distance);
        FreeDecodeTable(Length);
        FreeDecodeTable(Literal);
    }
};

// Reads one tree's run-length-coded bit lengths (whole bytes, before any bit is taken):
// a count byte, then count + 1 bytes of (repeat - 1) << 4 | (length - 1).
ExtractStatus ReadCodeLengths(EngineState& engine, std::uint16_t* Lengths, std::uint16_t Size) {
    const int byteCount = engine.NextInputByte() + 1;
    int filled = 0;
    for (int i = 0; i < byteCount; ++i) {
        const std::uint8_t v = engine.NextInputByte();
        const std::uint16_t bitLength = static_cast<std::uint16_t>((v & 15) + 1);
        const int repeat = (v >> 4) + 1;
        if (filled + repeat > Size) return engine.Fail(Fault::TreeLengths);
        for (int r = 0; r < repeat; ++r) Lengths[filled++] = bitLength;
    }
    return filled == Size ? StatusOk : engine.Fail(Fault::TreeLengths);
}

// Reads a tree and builds its table; only a complete code is accepted.
ExtractStatus ReadTree(EngineState& engine, std::uint16_t Size, std::uint16_t SimpleCount,
                       const std::uint16_t* Base, const std::uint16_t* Extra, DecodeEntry*& Table,
                       std::int32_t& LookupBits) {
    std::uint16_t lengths[LiteralTreeSize];
    if (const ExtractStatus status = ReadCodeLengths(engine, lengths, Size); status != StatusOk) return status;
    const BuildResult built = BuildDecodeTable(lengths, Size, SimpleCount, Base, Extra, Table, LookupBits);
    if (!MadeTables(built)) Table = nullptr;  // nothing left to free
    if (built == BuildResult::OutOfMemory) return engine.Fail(Fault::NoMemory);
    return built == BuildResult::Complete ? StatusOk : engine.Fail(Fault::TreeCode);
}

// The bit register and block position of the decode loop, kept in locals; a byte is taken
// exactly as NextInputByte takes it.
struct LocalBits {
    EngineState& engine;
    std::uint32_t Buffer = 0;
    std::uint32_t Held = 0;
    std::int32_t Pos = engine.InputPos;  // the block reader's position, put back by Save
    std::int32_t Last = engine.InputLast;

    std::uint8_t NextByte() {
        if (Pos > Last) {
            engine.InputPos = static_cast<std::int16_t>(Pos);
            engine.RefillInput();
            Pos = engine.InputPos;
            Last = engine.InputLast;
        }
        return engine.InputBuffer[Pos++];
    }
    void Fill(std::uint32_t n) {
        while (Held < n) {
            Buffer |= static_cast<std::uint32_t>(NextByte()) << Held;
            Held += 8;
        }
    }
    void Drop(std::uint32_t n) {
        Buffer >>= n;
        Held -= n;
    }
    std::uint32_t Take(std::uint32_t n) {  // n <= 16, not inverted
        Fill(n);
        const std::uint32_t v = Buffer & LowMasks[n];
        Drop(n);
        return v;
    }
};

// One symbol through a table chain, every code bit read inverted. Returns nullptr for a bit
// pattern that is no code.
inline const DecodeEntry* Lookup(LocalBits& bits, const DecodeEntry* table, std::uint32_t lookupBits) {
    bits.Fill(lookupBits);
    const DecodeEntry* slot = &table[~bits.Buffer & LowMasks[lookupBits]];
    while (slot->Op > OpLiteral) {
        if (slot->Op == OpInvalid) return nullptr;
        bits.Drop(slot->Bits);
        const std::uint32_t k = LinkTableBits(slot->Op);
        bits.Fill(k);
        slot = &slot->Link[~bits.Buffer & LowMasks[k]];
    }
    bits.Drop(slot->Bits);
    return slot;
}

using Ring = OutputRing<RingSize>;

template <bool HasLiteralTree, bool EightK>
ExtractStatus DecodeImplodedData(EngineState& engine, const TreeTables& trees) {
    constexpr std::uint32_t lowDistanceBits = EightK ? 7 : 6;
    const DecodeEntry* const literalTable = trees.Literal;
    const DecodeEntry* const lengthTable = trees.Length;
    const DecodeEntry* const distanceTable = trees.Distance;
    const std::uint32_t literalBits = static_cast<std::uint32_t>(trees.LiteralBits);
    const std::uint32_t lengthBits = static_cast<std::uint32_t>(trees.LengthBits);
    const std::uint32_t distanceBits = static_cast<std::uint32_t>(trees.DistanceBits);

    LocalBits bits{engine};
    Ring ring{engine, engine.Window};
    std::int64_t bytesLeft = engine.UncompressedSize;
    ExtractStatus status = StatusOk;

    while (bytesLeft > 0 && !engine.Aborted && !engine.InputExhausted) {
        bits.Fill(1);
        const bool literal = bits.Buffer & 1;
        bits.Drop(1);
        if (literal) {
            --bytesLeft;
            std::uint8_t byte;
            if constexpr (HasLiteralTree) {
                const DecodeEntry* slot = Lookup(bits, literalTable, literalBits);
                if (!slot) {
                    status = engine.Fail(Fault::LiteralSymbol);
                    break;
                }
                byte = static_cast<std::uint8_t>(slot->Value);
            } else {
                byte = static_cast<std::uint8_t>(bits.Take(8));
            }
            ring.Window[ring.Pos++] = byte;
            if (ring.Pos == RingSize && !ring.WriteOut()) {
                status = StatusWriteError;
                break;
            }
        } else {
            const std::uint32_t low = bits.Take(lowDistanceBits);
            const DecodeEntry* distance = Lookup(bits, distanceTable, distanceBits);
            if (!distance) {
                status = engine.Fail(Fault::DistanceSymbol);
                break;
            }
            const std::uint32_t source = ring.Pos - low - distance->Value;
            const DecodeEntry* lengthSlot = Lookup(bits, lengthTable, lengthBits);
            if (!lengthSlot) {
                status = engine.Fail(Fault::LengthSymbol);
                break;
            }
            std::uint32_t length = lengthSlot->Value;
            if (lengthSlot->Op != 0) length += bits.Take(LengthExtraByteBits);
            bytesLeft -= length;
            if (!ring.CopyMatch(source & 0xFFFF, length)) {
                status = StatusWriteError;
                break;
            }
        }
    }

    engine.BitBuffer = bits.Buffer;
    engine.BitsHeld = static_cast<std::uint8_t>(bits.Held);
    engine.InputPos = static_cast<std::int16_t>(bits.Pos);
    if (status != StatusOk) return status;
    if (engine.Aborted) return StatusAborted;
    if (!engine.WriteWindow(static_cast<std::uint16_t>(ring.Pos))) return StatusWriteError;
    return engine.InputExhausted ? engine.Fail(Fault::InputEnded) : StatusOk;
}

}  // namespace

ExtractStatus ExpandImploded(EngineState& engine) {
    engine.ResetInput();
    const bool literalTree = (engine.GeneralFlags & packdefs::FlagImplodeLiteralTree) != 0;
    const bool eightK = (engine.GeneralFlags & packdefs::FlagImplodeEightK) != 0;

    TreeTables trees;
    trees.DistanceBits =
        engine.CompressedSize > WideDistanceLookupAbove ? DistanceLookupBitsLarge : DistanceLookupBitsSmall;
    ExtractStatus read = StatusOk;
    if (literalTree)
        read = ReadTree(engine, LiteralTreeSize, LiteralTreeSize, nullptr, nullptr, trees.Literal, trees.LiteralBits);
    if (read != StatusOk) return read;
    const std::uint16_t* lengthBase = literalTree ? Tables.LengthBaseLiteral : Tables.LengthBasePlain;
    read = ReadTree(engine, LengthTreeSize, 0, lengthBase, Tables.LengthExtraBits, trees.Length, trees.LengthBits);
    if (read != StatusOk) return read;
    const std::uint16_t* distanceBase = eightK ? Tables.DistanceBase8K : Tables.DistanceBase4K;
    read = ReadTree(engine, DistanceTreeSize, 0, distanceBase, Tables.LengthExtraBits, trees.Distance,
                    trees.DistanceBits);
    if (read != StatusOk) return read;

    // The bit stream starts at the byte after the last tree byte.
    engine.BitBuffer = 0;
    engine.BitsHeld = 0;
    if (literalTree) {
        return eightK ? DecodeImplodedData<true, true>(engine, trees)
                      : DecodeImplodedData<true, false>(engine, trees);
    }
    return eightK ? DecodeImplodedData<false, true>(engine, trees)
                  : DecodeImplodedData<false, false>(engine, trees);
}

}  // namespace unzip

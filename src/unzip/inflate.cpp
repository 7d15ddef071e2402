// Inflate: decompresses method 8, a DEFLATE stream (RFC 1951), into the engine's Window.
//
// The Window is both the output buffer and the 32 KiB dictionary: it is a ring, written
// out whenever it fills, so a distance of 32,768 names the byte at the write position
// itself (written one lap earlier) and a match may run across the ring's end, where it is
// split. Before the first lap the ring holds the zeros the entry extractor put there,
// which is what a match reaching before the first byte copies. Aborted and InputExhausted
// are looked at only before a symbol (or a stored byte): a match is always finished, and a
// symbol whose bits were fetched after the input ran out is still carried out.
//
// Two loops decode a block's symbols. The careful loop (DecodeBlockData) reads bits
// through FillBits/DropBits exactly as every method does, one symbol at a time, through
// BuildDecodeTable's tables. The fast loop (DecodeSymbolsFast) runs beside it while its
// entry conditions hold, with tables of its own built from the same code lengths
// (inflate_tables.h), and must leave everything observable exactly as the careful loop
// would: the bytes written, every status, the moments RefillInput runs (the message pump
// and progress reports happen there) and the bit position left for a data descriptor.
// inflate_fast.cpp holds it, with its entry conditions and the reasons it agrees. Where the
// fast loop hands over (near the end of an input block or of the Window), the careful loop's
// steps answer their look-ups from the fast tables as far as that is the same
// (LookUpFirstLevel); switched off for the tests, the careful loop runs alone on
// BuildDecodeTable's tables, the reference both are held against. The same switch covers a
// dynamic block's header: its code lengths are taken with a bit register of their own
// wherever the input block allows (ReadCodeLengthsFast, inflate_header.h), or, switched
// off, by the careful reader alone.
//
// Tables. A block's fast tables are built with its header, and the header's codes are
// accepted or refused by that build exactly as BuildDecodeTable would. The careful tables
// are built when a look-up first needs them in the block and freed with the block; a lack
// of memory for them ends the block with Fault::NoMemory at that point. The fixed codes'
// tables are built once for the whole process: the fast ones when the program is compiled,
// the careful ones on first use, shared by every engine and never freed.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>

#include "unzip/engine.h"
#include "unzip/huffman.h"
#include "unzip/inflate_fast.h"
#include "unzip/inflate_header.h"
#include "unzip/inflate_tables.h"
#include "unzip/inflate_testing.h"
#include "unzip/methods.h"

namespace unzip {

namespace {

// ---- The format's constants (RFC 1951, sections 3.2.5 to 3.2.7; more in inflate_tables.h)

constexpr int HeaderLengths = LiteralLengthSymbols + DistanceSymbols; // 320
constexpr std::uint16_t EndOfBlockSymbol = 256;

constexpr std::int8_t LiteralLookupBits = 9;  // dynamic literal/length table
constexpr std::int8_t DistanceLookupBits = 6; // dynamic distance table
constexpr std::int32_t FixedLiteralLookupBits = 7;
constexpr std::int32_t FixedDistanceLookupBits = 5;

// Block header fields.
constexpr int BlockStored = 0;
constexpr int BlockFixed = 1;
constexpr int BlockDynamic = 2;
constexpr std::uint32_t StoredLengthComplement = 0xFFFF; // LEN + NLEN

bool FastLoopEnabled = true;

// ---- Small helpers ---------------------------------------------------------------------

// Frees a block's table on every way out of the block.
struct TableOwner {
    DecodeEntry* Table = nullptr;
    TableOwner() = default;
    TableOwner(const TableOwner&) = delete;
    TableOwner& operator=(const TableOwner&) = delete;
    ~TableOwner() { FreeDecodeTable(Table); }
};

// Builds a table into `owner`; false when the code is refused. An incomplete code is
// refused unless `acceptIncomplete`; its tables are freed by the owner either way.
bool Build(const std::uint16_t* lengths, int count, std::uint16_t simpleCount, const std::uint16_t* base,
           const std::uint16_t* extra, bool acceptIncomplete, TableOwner& owner, std::int32_t& lookupBits) {
    DecodeEntry* table = nullptr;
    const BuildResult result = BuildDecodeTable(lengths, static_cast<std::uint16_t>(count), simpleCount, base, extra,
                                        table, lookupBits);
    if (MadeTables(result)) owner.Table = table;
    return result == BuildResult::Complete || (result == BuildResult::Incomplete && acceptIncomplete);
}

// Takes one symbol's slot through the chain; nullptr for an invalid pattern.
const DecodeEntry* LookUp(EngineState& engine, const DecodeEntry* table, std::int32_t lookupBits) {
    engine.FillBits(static_cast<std::uint8_t>(lookupBits));
    const DecodeEntry* e = &table[engine.BitBuffer & LowMasks[lookupBits]];
    while (e->Op > OpLiteral) {
        if (e->Op == OpInvalid) return nullptr;
        engine.DropBits(e->Bits);
        const std::uint8_t next = LinkTableBits(e->Op);
        engine.FillBits(next);
        e = &e->Link[engine.BitBuffer & LowMasks[next]];
    }
    engine.DropBits(e->Bits);
    return e;
}

// Advances WindowPos by one; writes the Window out when it is full.
bool AdvanceWindow(EngineState& engine) {
    if (++engine.WindowPos < WindowSize) return true;
    engine.WindowPos = 0;
    return engine.WriteWindow(WindowSize);
}

// Copies a match of `length` bytes from `source` (an index into the ring, modulo 65,536)
// to WindowPos, piece by piece so that neither end runs past the ring's end.
bool CopyMatch(EngineState& engine, std::uint16_t source, std::uint16_t length) {
    std::uint8_t* window = engine.Window;
    while (length > 0) {
        source &= WindowSize - 1;
        const std::uint16_t pos = engine.WindowPos;
        std::uint16_t piece = static_cast<std::uint16_t>(WindowSize - (source > pos ? source : pos));
        if (piece > length) piece = length;
        length = static_cast<std::uint16_t>(length - piece);
        if (static_cast<int>(pos) - static_cast<int>(source) >= piece) {
            std::memcpy(window + pos, window + source, piece); // wholly before the destination
        } else {
            // Overlapping (a byte just written is read again) or behind the ring's start.
            for (std::uint16_t i = 0; i < piece; ++i) window[pos + i] = window[source + i];
        }
        source = static_cast<std::uint16_t>(source + piece);
        engine.WindowPos = static_cast<std::uint16_t>(pos + piece);
        if (engine.WindowPos == WindowSize) {
            engine.WindowPos = 0;
            if (!engine.WriteWindow(WindowSize)) return false;
        }
    }
    return true;
}

// ---- The tables of a block ------------------------------------------------------------

// The careful tables of one code pair.
struct CarefulTables {
    const DecodeEntry* Literals = nullptr;  // nullptr for a code with no codes at all
    const DecodeEntry* Distances = nullptr; // likewise
    std::int32_t LiteralBits = 0;
    std::int32_t DistanceBits = 0;
};

// The fixed codes' careful tables, built on first use and kept for the process. Engines on
// several threads may race to build them: one build is published, the others are freed.
std::atomic<const CarefulTables*> SharedFixedTables{nullptr};

const CarefulTables* FixedCarefulTables() {
    if (const CarefulTables* shared = SharedFixedTables.load(std::memory_order_acquire)) return shared;
    std::uint16_t lengths[LiteralLengthSymbols];
    for (int s = 0; s < LiteralLengthSymbols; ++s) lengths[s] = FixedLiteralLength(s);
    TableOwner literals;
    std::int32_t literalBits = FixedLiteralLookupBits;
    if (!Build(lengths, LiteralLengthSymbols, SimpleLiteralSymbols, DeflateLengthBase, DeflateLengthExtra, false,
               literals, literalBits))
        return nullptr; // only a lack of memory gets here
    for (int s = 0; s < FixedDistanceSymbols; ++s) lengths[s] = FixedDistanceLength;
    TableOwner distances;
    std::int32_t distanceBits = FixedDistanceLookupBits;
    if (!Build(lengths, FixedDistanceSymbols, 0, DeflateDistanceBase, DeflateDistanceExtra, true, distances,
               distanceBits))
        return nullptr;
    auto* made = TableAllocationRefused()
                     ? nullptr
                     : new (std::nothrow) CarefulTables{literals.Table, distances.Table, literalBits, distanceBits};
    if (made == nullptr) return nullptr;
    const CarefulTables* shared = nullptr;
    if (!SharedFixedTables.compare_exchange_strong(shared, made, std::memory_order_acq_rel)) {
        delete made; // another engine's build won; ours is freed by the owners
        return shared;
    }
    literals.Table = nullptr; // now the process's
    distances.Table = nullptr;
    return made;
}

// Everything one block decodes with.
struct BlockCodes {
    FastTable FastLiterals{};
    FastTable FastDistances{};
    // The first-level bits asked of BuildDecodeTable for this block's careful tables.
    std::int32_t LiteralLookupBits = 0;
    std::int32_t DistanceLookupBits = 0;
    // A dynamic block's code lengths, for its careful tables; nullptr for the fixed codes.
    const std::uint16_t* Lengths = nullptr;
    int LiteralCount = 0;  // literal/length lengths at Lengths[0 ..]
    int DistanceCount = 0; // distance lengths right after them
    // The careful tables, once made; the owners free a dynamic block's.
    const CarefulTables* Careful = nullptr;
    CarefulTables Dynamic;
    TableOwner LiteralOwner;
    TableOwner DistanceOwner;
};

// Makes the block's careful tables; false on a lack of memory. The lengths were accepted
// by the fast tables' build, which refuses exactly what BuildDecodeTable refuses.
bool MakeCarefulTables(BlockCodes& codes) {
    if (codes.Lengths == nullptr) {
        codes.Careful = FixedCarefulTables();
        return codes.Careful != nullptr;
    }
    CarefulTables& t = codes.Dynamic;
    t.LiteralBits = codes.LiteralLookupBits;
    if (!Build(codes.Lengths, codes.LiteralCount, SimpleLiteralSymbols, DeflateLengthBase, DeflateLengthExtra, false,
               codes.LiteralOwner, t.LiteralBits))
        return false;
    t.DistanceBits = codes.DistanceLookupBits;
    if (!Build(codes.Lengths + codes.LiteralCount, codes.DistanceCount, 0, DeflateDistanceBase, DeflateDistanceExtra,
               true, codes.DistanceOwner, t.DistanceBits))
        return false;
    t.Literals = codes.LiteralOwner.Table;
    t.Distances = codes.DistanceOwner.Table;
    codes.Careful = &t;
    return true;
}

// ---- The careful loop -------------------------------------------------------------------
//
// One symbol at a time through FillBits and DropBits, as every method reads. Its look-ups go
// to BuildDecodeTable's tables, or, beside the fast loop, to the fast tables where they give
// the same (LookUpFirstLevel).

// A symbol's slot as the careful loop reads it: BuildDecodeTable's Op and Value.
struct Slot {
    std::uint8_t Op;
    std::uint16_t Value;
};

enum class Code { LiteralLength, Distance };

// The fault of a bit pattern that is no code of `code`.
Fault NoSymbol(Code code) {
    return code == Code::LiteralLength ? Fault::LiteralLengthSymbol : Fault::DistanceSymbol;
}

// Takes one symbol through LookUp over the block's careful tables (made now if they are not
// yet). Fault::None when `slot` holds it; else the pattern is no code (or the code has no
// codes at all), or there was no memory for the tables.
Fault LookUpCareful(EngineState& engine, BlockCodes& codes, Code code, Slot& slot) {
    if (codes.Careful == nullptr && !MakeCarefulTables(codes)) return Fault::NoMemory;
    const CarefulTables& t = *codes.Careful;
    const bool literal = code == Code::LiteralLength;
    const DecodeEntry* table = literal ? t.Literals : t.Distances;
    if (table == nullptr) return NoSymbol(code);
    const DecodeEntry* e = LookUp(engine, table, literal ? t.LiteralBits : t.DistanceBits);
    if (e == nullptr) return NoSymbol(code);
    slot = {e->Op, e->Value};
    return Fault::None;
}

// The same look-up, answered from the fast table where that gives the same. LookUp first
// fills the careful table's first-level bits, as this does:
// - a code no longer than them sits in that first level, and taking its slot drops its
//   length and gives its symbol: what the fast table's entry for the same bits says;
// - a longer code goes on through links, whose requests never reach past the longest code:
//   when the input block still holds that many bits, none of them refills, and the fast
//   table gives the same symbol and length (it may take fewer bytes ahead than LookUp
//   would, which changes neither the bit position nor the moment of any refill);
// - otherwise (a longer code near the end of the input block, where the moment of the
//   refill depends on the careful tables' links) LookUp runs over the careful tables.
// The careful tables are thus made only for that last case.
Fault LookUpFirstLevel(EngineState& engine, BlockCodes& codes, Code code, Slot& slot) {
    const bool literal = code == Code::LiteralLength;
    const FastTable& fast = literal ? codes.FastLiterals : codes.FastDistances;
    const int lookupBits = CarefulLookupBits(fast, literal ? codes.LiteralLookupBits : codes.DistanceLookupBits);
    engine.FillBits(static_cast<std::uint8_t>(lookupBits));
    // Index bits above those held are zeros; a code no longer than the bits held does not
    // depend on them.
    FastEntry e = fast.Slots[engine.BitBuffer & ((1u << fast.RootBits) - 1)];
    unsigned consumed = 0; // bits of a link taken before `e`
    if (!EntryIsCode(e) || EntryCodeLength(e) > static_cast<unsigned>(lookupBits)) {
        const int inBuffer = engine.BitsHeld + 8 * (engine.InputLast + 1 - engine.InputPos);
        if (inBuffer < fast.MaxCodeBits) return LookUpCareful(engine, codes, code, slot);
        engine.FillBits(static_cast<std::uint8_t>(fast.MaxCodeBits));
        e = fast.Slots[engine.BitBuffer & ((1u << fast.RootBits) - 1)];
        if ((e & FastExceptional) && (e & FastLink)) {
            consumed = EntryDrop(e);
            e = FollowLink(fast.Slots, e, engine.BitBuffer >> consumed);
        }
        if (!EntryIsCode(e)) return NoSymbol(code); // invalid in both
    }
    engine.DropBits(static_cast<std::uint8_t>(consumed + EntryCodeLength(e)));
    if (e & FastLiteral) {
        slot = {OpLiteral, static_cast<std::uint16_t>(EntryValue(e))};
    } else if (e & FastExceptional) {
        slot = {OpEndOfBlock, EndOfBlockSymbol};
    } else {
        const auto extraBits = static_cast<std::uint8_t>(EntryDrop(e) - EntryCodeLength(e));
        slot = {extraBits, static_cast<std::uint16_t>(EntryValue(e))};
    }
    return Fault::None;
}

// One symbol as the careful loop decodes it, its slots found by `lookUp`. Gives the block's
// status when the block ended or failed; nothing when the next symbol follows.
template <typename LookUpFn>
std::optional<ExtractStatus> CarefulSymbol(EngineState& engine, LookUpFn lookUp) {
    Slot slot;
    if (const Fault fault = lookUp(Code::LiteralLength, slot); fault != Fault::None) return engine.Fail(fault);
    if (slot.Op == OpLiteral) {
        engine.Window[engine.WindowPos] = static_cast<std::uint8_t>(slot.Value);
        if (!AdvanceWindow(engine)) return StatusWriteError;
        return std::nullopt;
    }
    if (slot.Op == OpEndOfBlock) return StatusOk;
    const std::uint16_t length = static_cast<std::uint16_t>(slot.Value + engine.TakeBits(slot.Op));
    if (const Fault fault = lookUp(Code::Distance, slot); fault != Fault::None) return engine.Fail(fault);
    const std::uint16_t distance = static_cast<std::uint16_t>(slot.Value + engine.TakeBits(slot.Op));
    const auto source = static_cast<std::uint16_t>(engine.WindowPos - distance);
    if (!CopyMatch(engine, source, length)) return StatusWriteError;
    return std::nullopt;
}

// The block's symbols: the careful loop, with the fast loop taking every stretch its entry
// conditions allow. With the fast loop switched off, the careful loop looks up through
// BuildDecodeTable's tables alone.
ExtractStatus DecodeBlockData(EngineState& engine, BlockCodes& codes) {
    const auto careful = [&](Code code, Slot& slot) { return LookUpCareful(engine, codes, code, slot); };
    const auto firstLevel = [&](Code code, Slot& slot) { return LookUpFirstLevel(engine, codes, code, slot); };
    while (!engine.Aborted && !engine.InputExhausted) {
        if (!FastLoopEnabled) {
            if (const auto ended = CarefulSymbol(engine, careful)) return *ended;
            continue;
        }
        if (FastLoopCanStart(engine)) {
            if (const auto ended = DecodeSymbolsFast(engine, codes.FastLiterals, codes.FastDistances)) return *ended;
        }
        if (const auto ended = CarefulSymbol(engine, firstLevel)) return *ended;
    }
    return engine.Aborted ? StatusAborted : engine.Fail(Fault::InputEnded);
}

// ---- Blocks -----------------------------------------------------------------------------
//
// Each block starts with its final-block bit and its type: stored bytes, or symbols under the
// fixed codes or under the codes its own header sends.

ExtractStatus ReadStoredBlock(EngineState& engine) {
    engine.DropBits(static_cast<std::uint8_t>(engine.BitsHeld & 7));
    std::uint16_t length = engine.TakeBits(16);
    const std::uint16_t complement = engine.TakeBits(16);
    if (static_cast<std::uint32_t>(length) + complement != StoredLengthComplement)
        return engine.Fail(Fault::StoredLength);

    while (length > 0 && !engine.Aborted && !engine.InputExhausted) {
        // Whole bytes still in the bit buffer come first, one at a time. Once it is empty,
        // the bytes left in InputBuffer are taken in one move: no refill can happen among
        // them, so the flags cannot change between them.
        const int inBuffer = engine.InputLast + 1 - engine.InputPos;
        if (engine.BitsHeld == 0 && inBuffer > 0) {
            int run = inBuffer;
            if (run > length) run = length;
            if (run > WindowSize - engine.WindowPos) run = WindowSize - engine.WindowPos;
            std::memcpy(engine.Window + engine.WindowPos, engine.InputBuffer + engine.InputPos,
                        static_cast<std::size_t>(run));
            engine.InputPos = static_cast<std::int16_t>(engine.InputPos + run);
            length = static_cast<std::uint16_t>(length - run);
            engine.WindowPos = static_cast<std::uint16_t>(engine.WindowPos + run - 1);
            if (!AdvanceWindow(engine)) return StatusWriteError;
            continue;
        }
        --length;
        engine.Window[engine.WindowPos] = static_cast<std::uint8_t>(engine.TakeBits(8));
        if (!AdvanceWindow(engine)) return StatusWriteError;
    }
    if (engine.Aborted) return StatusAborted;
    if (engine.InputExhausted) return engine.Fail(Fault::InputEnded);
    return StatusOk;
}

ExtractStatus DecodeFixedBlock(EngineState& engine) {
    BlockCodes codes;
    codes.FastLiterals = FixedFastLiterals();
    codes.FastDistances = FixedFastDistances();
    codes.LiteralLookupBits = FixedLiteralLookupBits;
    codes.DistanceLookupBits = FixedDistanceLookupBits;
    return DecodeBlockData(engine, codes);
}

ExtractStatus DecodeDynamicBlock(EngineState& engine) {
    const int literalCount = engine.TakeBits(5) + 257;
    const int distanceCount = engine.TakeBits(5) + 1;
    std::uint16_t lengths[HeaderLengths] = {};
    if (const Fault fault = ReadCodeLengths(engine, lengths, literalCount + distanceCount, FastLoopEnabled);
        fault != Fault::None)
        return engine.Fail(fault);

    // The literal/length code must be complete (a single code of length 1 counts as
    // complete); the distance code may be incomplete.
    FastEntry literalSlots[FastLiteralSlots];
    FastEntry distanceSlots[FastDistanceSlots];
    BlockCodes codes;
    if (BuildFastTable(lengths, literalCount, SimpleLiteralSymbols, DeflateLengthBase, DeflateLengthExtra,
                       FastLiteralRootBits, literalSlots, FastLiteralSlots, codes.FastLiterals) != BuildResult::Complete)
        return engine.Fail(Fault::LiteralLengthCode);
    const BuildResult distanceResult =
        BuildFastTable(lengths + literalCount, distanceCount, 0, DeflateDistanceBase, DeflateDistanceExtra,
                       FastDistanceRootBits, distanceSlots, FastDistanceSlots, codes.FastDistances);
    if (!MadeTables(distanceResult)) return engine.Fail(Fault::DistanceCode);
    if constexpr (WideFirstLevels) {
        WidenFirstLevel(literalSlots, codes.FastLiterals, FastLiteralRootBits);
        WidenFirstLevel(distanceSlots, codes.FastDistances, FastDistanceRootBits);
    }
    codes.LiteralLookupBits = LiteralLookupBits;
    codes.DistanceLookupBits = DistanceLookupBits;
    codes.Lengths = lengths;
    codes.LiteralCount = literalCount;
    codes.DistanceCount = distanceCount;
    return DecodeBlockData(engine, codes);
}

ExtractStatus DecodeDeflateBlock(EngineState& engine, std::int32_t& Last) {
    Last = engine.TakeBits(1);
    switch (engine.TakeBits(2)) {
        case BlockStored:
            return ReadStoredBlock(engine);
        case BlockFixed:
            return DecodeFixedBlock(engine);
        case BlockDynamic:
            return DecodeDynamicBlock(engine);
        default:
            return engine.Fail(Fault::BlockType);
    }
}

} // namespace

ExtractStatus ExpandDeflated(EngineState& engine) {
    engine.ResetInput();
    engine.WindowPos = 0;
    std::int32_t last = 0;
    do {
        const ExtractStatus status = DecodeDeflateBlock(engine, last);
        if (status != StatusOk) return status;
    } while (last != 1);
    return engine.WriteWindow(engine.WindowPos) ? StatusOk : StatusWriteError;
}

namespace testing {
void SetInflateFastLoop(bool enabled) { FastLoopEnabled = enabled; }
} // namespace testing

} // namespace unzip

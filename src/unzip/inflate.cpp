// Inflate: decompresses method 8, a DEFLATE stream (RFC 1951), into the engine's Window.
//
// Each block builds its decoding tables at its start and frees them on every way out
// (TableOwner). The Window is both the output buffer and the 32 KiB dictionary: it is a
// ring, written out whenever it fills, so a distance of 32,768 names the byte at the
// write position itself (written one lap earlier) and a match may run across the ring's
// end, where it is split. Before the first lap the ring holds the zeros the entry
// extractor put there, which is what a match reaching before the first byte copies.
// Aborted and InputExhausted are looked at only before a symbol (or a stored byte): a
// match is always finished, and a symbol whose bits were fetched after the input ran out
// is still carried out.
//
// Two loops decode a block's symbols. The careful loop (DecodeBlockData) reads bits
// through FillBits/DropBits exactly as every method does, one symbol at a time. The fast
// loop (DecodeSymbolsFast) runs beside it while its entry conditions hold, and must leave
// everything observable exactly as the careful loop would: the bytes written, every
// status, the moments RefillInput runs (the message pump and progress reports happen
// there) and the bit position left for a data descriptor. See the note above it for how.
#include <bit>
#include <cstdint>
#include <cstring>

#include "unzip/engine.h"
#include "unzip/huffman.h"
#include "unzip/inflate_testing.h"
#include "unzip/methods.h"

namespace unzip {

namespace {

// ---- The format's constants (RFC 1951, sections 3.2.5 to 3.2.7) ------------------------

constexpr int LiteralLengthSymbols = 288; // 0-255 literals, 256 end of block, 257-287 lengths
constexpr int DistanceSymbols = 32;       // 0-29 distances, 30 and 31 never valid
constexpr int CodeLengthSymbols = 19;
constexpr std::uint16_t SimpleLiteralSymbols = 257; // literals and the end of block
constexpr int MaxMatchLength = 258;
constexpr int HeaderLengths = LiteralLengthSymbols + DistanceSymbols; // 320

// Base lengths and extra bits of the length symbols 257 to 287; 286 and 287 carry 99
// so that they decode as invalid codes.
constexpr std::uint16_t DeflateLengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,
                                                 17, 19, 23, 27, 31, 35, 43, 51,  59,  67,  83,
                                                 99, 115, 131, 163, 195, 227, 258, 0, 0};
constexpr std::uint16_t DeflateLengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                                  3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
// Distance bases and extra bits of the distance symbols 0 to 29. A dynamic block may give
// lengths to symbols 30 and 31 too; the two entries after 29 make them invalid codes
// (the builder reads an entry for every symbol that has a code).
constexpr std::uint16_t DeflateDistanceBase[DistanceSymbols] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,   193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 0,     0};
constexpr std::uint16_t DeflateDistanceExtra[DistanceSymbols] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,
                                                                 4, 5, 5, 6, 6, 7, 7,  8,  8,  9,  9,
                                                                 10, 10, 11, 11, 12, 12, 13, 13, 99, 99};
// The order in which a dynamic block sends the code-length code's lengths.
constexpr std::uint8_t CodeLengthOrder[CodeLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                             11, 4,  12, 3, 13, 2, 14, 1, 15};

constexpr std::int8_t LiteralLookupBits = 9;  // dynamic literal/length table
constexpr std::int8_t DistanceLookupBits = 6; // dynamic distance table
constexpr std::int32_t FixedLiteralLookupBits = 7;
constexpr std::int32_t FixedDistanceLookupBits = 5;
constexpr std::int32_t CodeLengthLookupBits = 7;

// Fixed code lengths of RFC 1951 section 3.2.6.
constexpr int FixedDistanceSymbols = 30;
constexpr std::uint16_t FixedDistanceLength = 5;
constexpr std::uint16_t FixedLiteralLength(int symbol) {
    return symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
}

// Block header fields.
constexpr int BlockStored = 0;
constexpr int BlockFixed = 1;
constexpr int BlockDynamic = 2;
constexpr std::uint32_t StoredLengthComplement = 0xFFFF; // LEN + NLEN

// Code-length symbols with a meaning beyond "this length".
constexpr std::uint16_t RepeatPrevious = 16; // 3-6 times the last length, 2 extra bits
constexpr std::uint16_t RepeatZeroShort = 17; // 3-10 zeros, 3 extra bits
constexpr std::uint16_t RepeatZeroLong = 18;  // 11-138 zeros, 7 extra bits

bool FastLoopEnabled = true;

// ---- Small helpers ---------------------------------------------------------------------

std::uint16_t ReadBits(EngineState& Engine, std::uint8_t n) {
    Engine.FillBits(n);
    const std::uint16_t value = static_cast<std::uint16_t>(Engine.BitBuffer & LowMasks[n]);
    Engine.DropBits(n);
    return value;
}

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
    const int result = BuildDecodeTable(lengths, static_cast<std::uint16_t>(count), simpleCount, base, extra,
                                        table, lookupBits);
    if (result == BuildComplete || result == BuildIncomplete) owner.Table = table;
    return result == BuildComplete || (result == BuildIncomplete && acceptIncomplete);
}

// Takes one symbol's slot through the chain; nullptr for an invalid pattern.
const DecodeEntry* LookUp(EngineState& Engine, const DecodeEntry* table, std::int32_t lookupBits) {
    Engine.FillBits(static_cast<std::uint8_t>(lookupBits));
    const DecodeEntry* e = &table[Engine.BitBuffer & LowMasks[lookupBits]];
    while (e->Op > OpLiteral) {
        if (e->Op == OpInvalid) return nullptr;
        Engine.DropBits(e->Bits);
        const std::uint8_t next = static_cast<std::uint8_t>(e->Op - OpLiteral);
        Engine.FillBits(next);
        e = &e->Link[Engine.BitBuffer & LowMasks[next]];
    }
    Engine.DropBits(e->Bits);
    return e;
}

// Advances WindowPos by one; writes the Window out when it is full.
bool AdvanceWindow(EngineState& Engine) {
    if (++Engine.WindowPos < WindowSize) return true;
    Engine.WindowPos = 0;
    return Engine.WriteWindow(WindowSize);
}

// Copies a match of `length` bytes from `source` (an index into the ring, modulo 65,536)
// to WindowPos, piece by piece so that neither end runs past the ring's end.
bool CopyMatch(EngineState& Engine, std::uint16_t source, std::uint16_t length) {
    std::uint8_t* window = Engine.Window;
    while (length > 0) {
        source &= WindowSize - 1;
        const std::uint16_t pos = Engine.WindowPos;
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
        Engine.WindowPos = static_cast<std::uint16_t>(pos + piece);
        if (Engine.WindowPos == WindowSize) {
            Engine.WindowPos = 0;
            if (!Engine.WriteWindow(WindowSize)) return false;
        }
    }
    return true;
}

// ---- The fast loop ----------------------------------------------------------------------
//
// Entry conditions, checked before every round of one or two symbols: at least
// FastInputMargin unread bytes in InputBuffer, and WindowPos at most FastWindowLimit, so
// that no round can reach the end of the Window (a literal and a match of 258 bytes) or
// need a byte beyond the buffer.
//
// Why it is equivalent to the careful loop:
// - Bits are kept in a local 64-bit register refilled from InputBuffer by 8-byte loads, so
//   that it holds at least 56 bits when a symbol's code is read; one symbol needs at most
//   48 (15 + 5 + 15 + 13). The careful reader calls RefillInput exactly when a FillBits(n)
//   at stream position P asks for bits past the buffer's last byte (P + n beyond it),
//   whatever whole bytes it already holds; here every P + n of the symbol lies within
//   the bytes already in the register, all of them in the current buffer, so the careful
//   loop would not have refilled during the symbol either. RefillInput is the only place
//   where the message pump runs and where Aborted and InputExhausted change, so both flags
//   stay false throughout, as the careful loop's checks before each symbol would find them.
// - When it hands back, the whole bytes the register holds beyond the partial byte go back
//   into InputBuffer (InputPos moves back over them), so the careful reader takes the same
//   bytes in the same order, at the same stream position. It may then hold fewer bytes
//   ahead in BitBuffer than the careful loop would have at that point; that changes no
//   byte taken, no moment of RefillInput (see above) and not the bit position, which is
//   all a later block or a data descriptor sees. At every refill both loops have taken the
//   whole buffer, so BitBuffer and BitsHeld are the same there too.
// - Matches are copied in 8-byte words only where that gives the bytes a byte-by-byte
//   copy gives (distance 8 or more), and never past the match's end: the bytes after the
//   write position are the previous lap, still the dictionary.
// - No WriteWindow happens in the fast loop; the careful loop writes the full Window.

constexpr int FastInputMargin = 24; // three refills of at most 7 bytes, the last reading 8
// A literal and a match (259 bytes) per round never fill the Window.
constexpr unsigned FastWindowLimit = WindowSize - MaxMatchLength - 2;
constexpr unsigned FastRefillBits = 56; // the register holds 56 to 63 bits after a refill

std::uint64_t LoadLe64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) {
        std::uint64_t r = 0;
        for (int i = 0; i < 8; ++i) r |= static_cast<std::uint64_t>(p[i]) << (8 * i);
        v = r;
    }
    return v;
}

template <int N>
void CopyWord(std::uint8_t* dst, const std::uint8_t* src) {
    std::uint8_t word[N];
    std::memcpy(word, src, N);
    std::memcpy(dst, word, N);
}

// Copies `length` bytes from dst - distance to dst, as a byte-by-byte forward copy would
// (overlap repeats the bytes just written). Writes nothing past dst + length.
inline void CopyForward(std::uint8_t* dst, unsigned distance, unsigned length) {
    const std::uint8_t* src = dst - distance;
    if (distance >= 8) {
        if (length >= 8) {
            unsigned i = 0;
            for (; i + 8 <= length; i += 8) CopyWord<8>(dst + i, src + i);
            if (i < length) CopyWord<8>(dst + length - 8, src + length - 8);
        } else if (length >= 4) {
            CopyWord<4>(dst, src);
            CopyWord<4>(dst + length - 4, src + length - 4);
        } else {
            for (unsigned i = 0; i < length; ++i) dst[i] = src[i];
        }
    } else if (distance == 1) {
        std::memset(dst, src[0], length);
    } else {
        for (unsigned i = 0; i < length; ++i) dst[i] = src[i];
    }
}

// Decodes symbols while the entry conditions hold. Gives true when the block ended or
// failed (`status` set), false when the careful loop must take the next symbol.
bool DecodeSymbolsFast(EngineState& Engine, const DecodeEntry* literals, const DecodeEntry* distances,
                       std::int32_t literalBits, std::int32_t distanceBits, ExtractStatus& status) {
    const std::uint8_t* const input = Engine.InputBuffer;
    const int inputEnd = Engine.InputLast + 1;
    const int entryPos = Engine.InputPos;
    unsigned out = Engine.WindowPos;
    if (inputEnd - entryPos < FastInputMargin || out > FastWindowLimit) return false;

    std::uint8_t* const window = Engine.Window;
    int pos = entryPos;
    std::uint64_t bits = Engine.BitBuffer;
    unsigned avail = Engine.BitsHeld; // valid bits in `bits`
    const std::uint64_t literalMask = (std::uint64_t{1} << literalBits) - 1;
    const std::uint64_t distanceMask = (std::uint64_t{1} << distanceBits) - 1;

    // Tops the register up to 56-63 bits with the bytes that follow; bits above `avail`
    // are the same stream bits again or zeros, so OR-ing the word in is exact.
    const auto refill = [&] {
        bits |= LoadLe64(input + pos) << avail;
        pos += static_cast<int>((63 - avail) >> 3);
        avail |= FastRefillBits;
    };
    const auto drop = [&](unsigned n) {
        bits >>= n;
        avail -= n;
    };
    // Puts the whole bytes held back into InputBuffer (never more than were taken here).
    const auto handBack = [&] {
        int back = static_cast<int>(avail / 8);
        if (back > pos - entryPos) back = pos - entryPos;
        const unsigned held = avail - 8 * static_cast<unsigned>(back);
        Engine.BitBuffer = static_cast<std::uint32_t>(bits & ((std::uint64_t{1} << held) - 1));
        Engine.BitsHeld = static_cast<std::uint8_t>(held);
        Engine.InputPos = static_cast<std::int16_t>(pos - back);
        Engine.WindowPos = static_cast<std::uint16_t>(out);
    };

    // At the top of the loop the register holds at least 26 bits, enough for a first-level
    // lookup; the refill that follows it brings it to 56 before anything is dropped. Two
    // literals found in the first-level table, the common case, share one round of checks.
    refill();
    for (;;) {
        if (inputEnd - pos < FastInputMargin || out > FastWindowLimit) {
            handBack();
            return false;
        }
        const DecodeEntry* e = &literals[bits & literalMask];
        refill();
        if (e->Op == OpLiteral) {
            drop(e->Bits);
            window[out++] = static_cast<std::uint8_t>(e->Value);
            e = &literals[bits & literalMask]; // at least 41 bits left
            if (e->Op == OpLiteral) {
                drop(e->Bits);
                window[out++] = static_cast<std::uint8_t>(e->Value);
                continue;
            }
            refill(); // 56 bits again for whatever this symbol is
        }
        while (e->Op > OpLiteral) {
            if (e->Op == OpInvalid) {
                status = StatusArchiveError;
                return true;
            }
            drop(e->Bits);
            e = &e->Link[bits & ((std::uint64_t{1} << (e->Op - OpLiteral)) - 1)];
        }
        drop(e->Bits);
        if (e->Op == OpLiteral) { // a literal whose code went through a link
            window[out++] = static_cast<std::uint8_t>(e->Value);
        } else if (e->Op == OpEndOfBlock) {
            handBack();
            status = StatusOk;
            return true;
        } else {
            const unsigned length = e->Value + static_cast<unsigned>(bits & ((std::uint64_t{1} << e->Op) - 1));
            drop(e->Op);
            if (distances == nullptr) {
                status = StatusArchiveError;
                return true;
            }
            e = &distances[bits & distanceMask];
            while (e->Op > OpLiteral) {
                if (e->Op == OpInvalid) {
                    status = StatusArchiveError;
                    return true;
                }
                drop(e->Bits);
                e = &e->Link[bits & ((std::uint64_t{1} << (e->Op - OpLiteral)) - 1)];
            }
            drop(e->Bits);
            const unsigned distance = e->Value + static_cast<unsigned>(bits & ((std::uint64_t{1} << e->Op) - 1));
            drop(e->Op);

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
            refill(); // a match may leave as few as 8 bits
        }
    }
}

// ---- Blocks -----------------------------------------------------------------------------

ExtractStatus DecodeBlockData(EngineState& Engine, const DecodeEntry* LiteralTable,
                              const DecodeEntry* DistanceTable, std::int32_t LiteralBits,
                              std::int32_t DistanceBits) {
    while (!Engine.Aborted && !Engine.InputExhausted) {
        if (FastLoopEnabled && LiteralTable != nullptr) {
            ExtractStatus status;
            if (DecodeSymbolsFast(Engine, LiteralTable, DistanceTable, LiteralBits, DistanceBits, status))
                return status;
        }
        if (LiteralTable == nullptr) return StatusArchiveError; // a code with no codes at all
        const DecodeEntry* e = LookUp(Engine, LiteralTable, LiteralBits);
        if (e == nullptr) return StatusArchiveError;
        if (e->Op == OpLiteral) {
            Engine.Window[Engine.WindowPos] = static_cast<std::uint8_t>(e->Value);
            if (!AdvanceWindow(Engine)) return StatusWriteError;
            continue;
        }
        if (e->Op == OpEndOfBlock) return StatusOk;

        const std::uint16_t length = static_cast<std::uint16_t>(e->Value + ReadBits(Engine, e->Op));
        if (DistanceTable == nullptr) return StatusArchiveError;
        e = LookUp(Engine, DistanceTable, DistanceBits);
        if (e == nullptr) return StatusArchiveError;
        const std::uint16_t distance = static_cast<std::uint16_t>(e->Value + ReadBits(Engine, e->Op));
        if (!CopyMatch(Engine, static_cast<std::uint16_t>(Engine.WindowPos - distance), length))
            return StatusWriteError;
    }
    return Engine.Aborted ? StatusAborted : StatusReadError;
}

ExtractStatus ReadStoredBlock(EngineState& Engine) {
    Engine.DropBits(static_cast<std::uint8_t>(Engine.BitsHeld & 7));
    std::uint16_t length = ReadBits(Engine, 16);
    const std::uint16_t complement = ReadBits(Engine, 16);
    if (static_cast<std::uint32_t>(length) + complement != StoredLengthComplement) return StatusArchiveError;

    while (length > 0 && !Engine.Aborted && !Engine.InputExhausted) {
        // Whole bytes still in the bit buffer come first, one at a time. Once it is empty,
        // the bytes left in InputBuffer are taken in one move: no refill can happen among
        // them, so the flags cannot change between them.
        const int inBuffer = Engine.InputLast + 1 - Engine.InputPos;
        if (Engine.BitsHeld == 0 && inBuffer > 0) {
            int run = inBuffer;
            if (run > length) run = length;
            if (run > WindowSize - Engine.WindowPos) run = WindowSize - Engine.WindowPos;
            std::memcpy(Engine.Window + Engine.WindowPos, Engine.InputBuffer + Engine.InputPos,
                        static_cast<std::size_t>(run));
            Engine.InputPos = static_cast<std::int16_t>(Engine.InputPos + run);
            length = static_cast<std::uint16_t>(length - run);
            Engine.WindowPos = static_cast<std::uint16_t>(Engine.WindowPos + run - 1);
            if (!AdvanceWindow(Engine)) return StatusWriteError;
            continue;
        }
        --length;
        Engine.Window[Engine.WindowPos] = static_cast<std::uint8_t>(ReadBits(Engine, 8));
        if (!AdvanceWindow(Engine)) return StatusWriteError;
    }
    if (Engine.Aborted) return StatusAborted;
    if (Engine.InputExhausted) return StatusReadError;
    return StatusOk;
}

ExtractStatus DecodeFixedBlock(EngineState& Engine) {
    std::uint16_t lengths[LiteralLengthSymbols];
    for (int s = 0; s < LiteralLengthSymbols; ++s) lengths[s] = FixedLiteralLength(s);
    TableOwner literals;
    std::int32_t literalBits = FixedLiteralLookupBits;
    if (!Build(lengths, LiteralLengthSymbols, SimpleLiteralSymbols, DeflateLengthBase, DeflateLengthExtra, false,
               literals, literalBits))
        return StatusArchiveError; // only a lack of memory gets here

    for (int s = 0; s < FixedDistanceSymbols; ++s) lengths[s] = FixedDistanceLength;
    TableOwner distances;
    std::int32_t distanceBits = FixedDistanceLookupBits;
    if (!Build(lengths, FixedDistanceSymbols, 0, DeflateDistanceBase, DeflateDistanceExtra, true, distances,
               distanceBits))
        return StatusArchiveError;

    return DecodeBlockData(Engine, literals.Table, distances.Table, literalBits, distanceBits);
}

// Reads the literal/length and distance code lengths of a dynamic block's header into
// `lengths` (literal/length lengths first); false when the header is bad.
bool ReadCodeLengths(EngineState& Engine, std::uint16_t* lengths, int total) {
    const int codeLengthCount = ReadBits(Engine, 4) + 4;
    for (int i = 0; i < codeLengthCount; ++i) lengths[CodeLengthOrder[i]] = ReadBits(Engine, 3);

    TableOwner codeLengths;
    std::int32_t bits = CodeLengthLookupBits;
    if (!Build(lengths, CodeLengthSymbols, CodeLengthSymbols, nullptr, nullptr, false, codeLengths, bits))
        return false;
    if (codeLengths.Table == nullptr) return false; // a code with no codes at all

    // One level only (the lookup bits reach the longest code), so a slot is taken as is:
    // the free pattern of a single one-bit code carries that code's symbol.
    std::uint16_t last = 0;
    for (int i = 0; i < total;) {
        Engine.FillBits(static_cast<std::uint8_t>(bits));
        const DecodeEntry& e = codeLengths.Table[Engine.BitBuffer & LowMasks[bits]];
        Engine.DropBits(e.Bits);
        const std::uint16_t symbol = e.Value;
        if (symbol < RepeatPrevious) {
            lengths[i++] = symbol;
            last = symbol;
            continue;
        }
        int repeat;
        std::uint16_t value = 0;
        if (symbol == RepeatPrevious) {
            repeat = ReadBits(Engine, 2) + 3;
            value = last;
        } else if (symbol == RepeatZeroShort) {
            repeat = ReadBits(Engine, 3) + 3;
            last = 0;
        } else {
            static_assert(RepeatZeroLong == CodeLengthSymbols - 1, "the one symbol left");
            repeat = ReadBits(Engine, 7) + 11;
            last = 0;
        }
        if (i + repeat > total) return false;
        while (repeat-- > 0) lengths[i++] = value;
    }
    return true;
}

ExtractStatus DecodeDynamicBlock(EngineState& Engine) {
    const int literalCount = ReadBits(Engine, 5) + 257;
    const int distanceCount = ReadBits(Engine, 5) + 1;
    std::uint16_t lengths[HeaderLengths] = {};
    if (!ReadCodeLengths(Engine, lengths, literalCount + distanceCount)) return StatusArchiveError;

    TableOwner literals;
    std::int32_t literalBits = LiteralLookupBits;
    if (!Build(lengths, literalCount, SimpleLiteralSymbols, DeflateLengthBase, DeflateLengthExtra, false, literals,
               literalBits))
        return StatusArchiveError;
    TableOwner distances;
    std::int32_t distanceBits = DistanceLookupBits;
    if (!Build(lengths + literalCount, distanceCount, 0, DeflateDistanceBase, DeflateDistanceExtra, true, distances,
               distanceBits))
        return StatusArchiveError;

    return DecodeBlockData(Engine, literals.Table, distances.Table, literalBits, distanceBits);
}

ExtractStatus DecodeDeflateBlock(EngineState& Engine, std::int32_t& Last) {
    Last = ReadBits(Engine, 1);
    switch (ReadBits(Engine, 2)) {
        case BlockStored:
            return ReadStoredBlock(Engine);
        case BlockFixed:
            return DecodeFixedBlock(Engine);
        case BlockDynamic:
            return DecodeDynamicBlock(Engine);
        default:
            return StatusArchiveError;
    }
}

} // namespace

ExtractStatus ExpandDeflated(EngineState& Engine) {
    Engine.ResetInput();
    Engine.WindowPos = 0;
    std::int32_t last = 0;
    do {
        const ExtractStatus status = DecodeDeflateBlock(Engine, last);
        if (status != StatusOk) return status;
    } while (last != 1);
    return Engine.WriteWindow(Engine.WindowPos) ? StatusOk : StatusWriteError;
}

namespace testing {
void SetInflateFastLoop(bool enabled) { FastLoopEnabled = enabled; }
} // namespace testing

} // namespace unzip

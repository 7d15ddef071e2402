// Inflate's constants, and the decoding tables of its fast loop.
//
// The careful loop decodes through BuildDecodeTable's chains of 16-byte slots. The fast
// loop has tables of its own, built from the same code lengths: one array of 32-bit
// entries per code, a first level indexed by up to FastLiteralRootBits (literal/length)
// or FastDistanceRootBits (distance) bits of the stream, followed in the same array by
// the subtables of the longer codes. One look-up gives a literal, or a length or distance
// base together with where its extra bits lie, so the value is the base plus one masked
// shift of the bit register:
//
//   bits 0-5    Drop: the bits to consume for this entry, its code's bits at this level
//               plus the extra bits that follow the code
//   bits 8-11   CodeBits: the code's bits at this level (the extra bits start there); for
//               a link, the index bits of the subtable
//   bit 12      FastLiteral: Value is a literal byte
//   bit 13      FastExceptional: neither a literal nor a based symbol; with FastLink a
//               link to a subtable, with FastEndOfBlock the end of the block, alone a
//               bit pattern that is no code (or a symbol the format forbids)
//   bit 14      FastLink: Value is the subtable's first index; consume Drop (the first
//               level's bits), then index the subtable with CodeBits more bits
//   bit 15      FastEndOfBlock
//   bits 16-31  Value: the literal, the base value, or the subtable's first index
//
// BuildFastTable accepts and refuses codes exactly as BuildDecodeTable does for the same
// lengths (its result values are the same), and every bit pattern decodes to the symbol,
// the invalid slot or the end of block that the careful tables give it.
#pragma once

#include <cstdint>

#include "unzip/huffman.h"

namespace unzip {

// ---- The format's constants (RFC 1951, sections 3.2.5 to 3.2.7) ------------------------

constexpr int LiteralLengthSymbols = 288; // 0-255 literals, 256 end of block, 257-287 lengths
constexpr int DistanceSymbols = 32;       // 0-29 distances, 30 and 31 never valid
constexpr int CodeLengthSymbols = 19;
constexpr std::uint16_t SimpleLiteralSymbols = 257; // literals and the end of block
constexpr int MaxMatchLength = 258;
constexpr int MaxDeflateCodeBits = 15; // the longest code the code-length alphabet can give
// The extra-bit entry of a symbol that is never valid. BuildDecodeTable makes a based
// symbol's extra bits its slot's Op, so this one must read as an invalid slot there.
constexpr std::uint16_t InvalidExtra = 99;
static_assert(InvalidExtra == OpInvalid, "an invalid symbol's slot is an invalid slot");

// Base lengths and extra bits of the length symbols 257 to 287; 286 and 287 carry
// InvalidExtra so that they decode as invalid codes.
constexpr std::uint16_t DeflateLengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,
                                                 17, 19, 23, 27, 31, 35, 43, 51,  59,  67,  83,
                                                 99, 115, 131, 163, 195, 227, 258, 0, 0};
constexpr std::uint16_t DeflateLengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                                  3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5,
                                                  0, InvalidExtra, InvalidExtra};
// Distance bases and extra bits of the distance symbols 0 to 29. A dynamic block may give
// lengths to symbols 30 and 31 too; the two entries after 29 make them invalid codes
// (the builders read an entry for every symbol that has a code).
constexpr std::uint16_t DeflateDistanceBase[DistanceSymbols] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,   193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 0,     0};
constexpr std::uint16_t DeflateDistanceExtra[DistanceSymbols] = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13,
    InvalidExtra, InvalidExtra};

// Fixed code lengths of RFC 1951 section 3.2.6.
constexpr int FixedDistanceSymbols = 30;
constexpr std::uint16_t FixedDistanceLength = 5;
constexpr std::uint16_t FixedLiteralLength(int symbol) {
    return symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
}

// ---- The fast loop's tables -------------------------------------------------------------

using FastEntry = std::uint32_t;

constexpr FastEntry FastDropMask = 0x3F;
constexpr int FastCodeBitsShift = 8;
constexpr FastEntry FastCodeBitsMask = 0xF;
constexpr FastEntry FastLiteral = 1u << 12;
constexpr FastEntry FastExceptional = 1u << 13;
constexpr FastEntry FastLink = 1u << 14;
constexpr FastEntry FastEndOfBlock = 1u << 15;
constexpr int FastValueShift = 16;

// What an entry says (the layout is at the top of this file).
constexpr unsigned EntryValue(FastEntry e) { return e >> FastValueShift; }
constexpr unsigned EntryDrop(FastEntry e) { return e & FastDropMask; }
// The extra bits that follow the entry's code, as a number.
constexpr unsigned EntryExtra(FastEntry e, std::uint64_t bits) {
    const unsigned codeBits = (e >> FastCodeBitsShift) & FastCodeBitsMask;
    return static_cast<unsigned>((bits & ((std::uint64_t{1} << EntryDrop(e)) - 1)) >> codeBits);
}
// Whether the entry is a code's: a literal, a based symbol or the end of block.
constexpr bool EntryIsCode(FastEntry e) { return !(e & FastExceptional) || (e & FastEndOfBlock); }
// The bits of the code of a literal, end-of-block or based entry, at its level.
constexpr unsigned EntryCodeLength(FastEntry e) {
    return (e & (FastLiteral | FastExceptional)) ? EntryDrop(e) : (e >> FastCodeBitsShift) & FastCodeBitsMask;
}
// The subtable entry a link leads to; the link's bits are already consumed.
constexpr FastEntry FollowLink(const FastEntry* slots, FastEntry link, std::uint64_t bits) {
    const unsigned subBits = (link >> FastCodeBitsShift) & FastCodeBitsMask;
    return slots[EntryValue(link) + (bits & ((std::uint64_t{1} << subBits) - 1))];
}

constexpr int FastLiteralRootBits = 10;  // first-level index bits, at most (literal/length)
constexpr int FastDistanceRootBits = 8;  // first-level index bits, at most (distance)

// Slots a table may need. The first level has 2^root. Canonical codes fill the code space
// from its start, shortest first, so the codes longer than the first level take one run of
// prefixes (first-level indexes), each wholly covered by its codes except perhaps the last
// (only in an incomplete code). A wholly covered prefix whose deepest code reaches k bits
// past it has at least k + 1 codes for its 2^k slots; as 2^k / (k + 1) grows with k, no
// code brings more than 2^K / (K + 1) slots, K = 15 - root the deepest a subtable can be.
// The last prefix adds at most 2^K. BuildFastTable checks the bound all the same.
constexpr int FastTableSlots(int rootBits, int symbols) {
    const int deepest = MaxDeflateCodeBits - rootBits;
    return (1 << rootBits) + (symbols * (1 << deepest) + deepest) / (deepest + 1) + (1 << deepest);
}
constexpr int FastLiteralSlots = FastTableSlots(FastLiteralRootBits, LiteralLengthSymbols);
constexpr int FastDistanceSlots = FastTableSlots(FastDistanceRootBits, DistanceSymbols);

// A built table: its slots, the index bits of its first level, and the lengths of its
// shortest and longest codes (0 for a code with no codes).
struct FastTable {
    const FastEntry* Slots;
    int RootBits;
    int MinCodeBits;
    int MaxCodeBits;
};

// The first-level index bits BuildDecodeTable gives the same code when asked for `Asked`:
// raised to the shortest code, then lowered to the longest; 0 for a code with no codes.
constexpr int CarefulLookupBits(const FastTable& Table, int Asked) {
    if (Table.MaxCodeBits == 0) return 0;
    const int raised = Asked < Table.MinCodeBits ? Table.MinCodeBits : Asked;
    return raised > Table.MaxCodeBits ? Table.MaxCodeBits : raised;
}

// Builds the fast table of a code given by one length per symbol (`Count` of them, 0 for
// no code), into `Slots` (room for `Capacity` slots, FastTableSlots(MaxRootBits, Count)
// being always enough; a table that would outgrow it gives BadInput). Symbols below
// `SimpleCount` are literals (below 256) or the end of block; the others take their base
// and extra bits from `BaseValues` and `ExtraBits`, indexed from SimpleCount, where an
// extra-bit entry of InvalidExtra makes the symbol invalid. The first level has the
// longest code's bits, at most MaxRootBits. A code with no codes at all gives one invalid
// slot and 0 root bits. Gives Complete, Incomplete or BadInput (a length above 15, which
// inflate never makes, or an over-subscribed code) as BuildDecodeTable would; on the first
// two, `Table` describes the table built in `Slots`.
BuildResult BuildFastTable(const std::uint16_t* Lengths, int Count, std::uint16_t SimpleCount,
                           const std::uint16_t* BaseValues, const std::uint16_t* ExtraBits, int MaxRootBits,
                           FastEntry* Slots, int Capacity, FastTable& Table);

// Whether inflate widens its fast tables' first levels to FastLiteralRootBits and
// FastDistanceRootBits (WidenFirstLevel below): the Linux builds, whose fast loop then masks
// with constants. The installer keeps the fixed codes' tables at their own bits, 3 KB
// smaller, and its fast loop masks with each table's RootBits.
#ifdef VANDOLIER_WIDE_TABLES
constexpr bool WideFirstLevels = true;
#else
constexpr bool WideFirstLevels = false;
#endif

// Widens the first level of a table that BuildFastTable built in `Slots` with MaxRootBits
// `Bits`, when it has fewer: such a table has no subtables (its longest code fits its first
// level), and each slot is repeated at every index whose low bits are its own, as for any
// code shorter than the first level. Every bit pattern decodes as before; the look-up only
// reads index bits the code does not use. `Slots` needs room for 2^Bits slots (the capacity
// the build was given has it).
constexpr void WidenFirstLevel(FastEntry* Slots, FastTable& Table, int Bits) {
    for (; Table.RootBits < Bits; ++Table.RootBits) {
        const std::uint32_t size = std::uint32_t{1} << Table.RootBits;
        for (std::uint32_t i = 0; i < size; ++i) Slots[size + i] = Slots[i];
    }
}

// The fixed codes of RFC 1951 section 3.2.6, built once when the program is compiled, their
// first levels widened to FastLiteralRootBits and FastDistanceRootBits where WideFirstLevels.
FastTable FixedFastLiterals();
FastTable FixedFastDistances();

} // namespace unzip

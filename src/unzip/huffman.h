// Decoding tables for canonical prefix codes (inflate and explode).
//
// BuildDecodeTable turns one code length per symbol into a chain of linked lookup
// tables. The first-level table is indexed directly by LookupBits bits of the bit
// buffer (first bit read = least significant index bit); longer codes continue through
// links into smaller tables. Every table is one allocation: a header slot (Value = slot
// count, Link = next table of the chain) followed by its slots, and is handed around as
// the address of its slot 0. FreeDecodeTable on the first-level table releases the chain.
#pragma once

#include <cstdint>

namespace unzip {

struct DecodeEntry {
    std::uint8_t Op;     // 0-14 extra bits of a based symbol, OpEndOfBlock, OpLiteral, a link (LinkOp), OpInvalid
    std::uint8_t Bits;   // bits to drop when the slot is taken
    std::uint16_t Value; // symbol or base value (filler slots keep the previous code's Value)
    DecodeEntry* Link;   // for a link: the next-level table; else nullptr
};

constexpr std::uint8_t OpEndOfBlock = 15; // simple symbol of 256 or more
constexpr std::uint8_t OpLiteral = 16;    // simple symbol below 256
constexpr std::uint8_t OpInvalid = 99;    // no code has this bit pattern

constexpr int MaxCodeLength = 16;
constexpr int MaxSymbols = 288;

// A link's Op is OpLinkBase plus the index bits of the table it leads to (1 to 16): every Op
// above OpLiteral is a link, or OpInvalid.
constexpr std::uint8_t OpLinkBase = OpLiteral;
constexpr std::uint8_t LinkOp(int tableBits) { return static_cast<std::uint8_t>(OpLinkBase + tableBits); }
constexpr std::uint8_t LinkTableBits(std::uint8_t op) { return static_cast<std::uint8_t>(op - OpLinkBase); }
static_assert(LinkOp(MaxCodeLength) < OpInvalid, "a link's Op never reads as invalid");

// The result of a table build: BuildDecodeTable's, and that of inflate's BuildFastTable,
// which gives the same for the same lengths.
enum class BuildResult : std::uint8_t {
    Complete = 0,     // tables built; every pattern is a code (or the code has no codes at all)
    Incomplete = 1,   // tables built; free patterns left (longest code > 1), which decode as invalid
    BadInput = 2,     // nothing built: a length above the limit, over-subscribed, or base/extra tables missing
    OutOfMemory = 3,  // nothing built
};

// Whether the build made tables, which the caller then frees.
constexpr bool MadeTables(BuildResult result) {
    return result == BuildResult::Complete || result == BuildResult::Incomplete;
}

// ---- The opening every builder of these tables shares -------------------------------------
//
// A code is given by one length per symbol (0 for a symbol without a code). Each builder
// counts the codes of each length (CountLengths), finds the shortest and the longest
// (UsedLengthsOf), checks the code against the patterns each length leaves (FreePatterns),
// sorts the symbols by length and then by symbol, the order in which canonical codes are
// given out (SortByLength), and walks the codes in that order, each held bit-reversed in
// reading order (NextReversed).
//
// Counting and sorting go through the symbols as four quarters side by side: a run of equal
// lengths would otherwise make each step wait for the one before it, through the count it
// increments. Quarter 3 also takes the last Symbols % 4 symbols.

// The counts of a code's lengths, each at most MaxLength.
template <int MaxLength>
struct LengthCounts {
    static_assert(MaxLength <= MaxCodeLength);
    int Count[MaxLength + 1];            // codes of each length; Count[0]: symbols without a code
    int PartCount[4][MaxLength + 1];     // the same for each quarter of the symbols
    int Symbols;                         // symbols counted
};

// Counts `Count` lengths; false when one is above MaxLength.
template <int MaxLength>
constexpr bool CountLengths(const std::uint16_t* Lengths, int Count, LengthCounts<MaxLength>& Counts) {
    Counts.Symbols = Count;
    for (auto& part : Counts.PartCount)
        for (int& n : part) n = 0;
    const int quarter = Count / 4;
    for (int j = 0; j < quarter; ++j) {
        const int l0 = Lengths[j], l1 = Lengths[quarter + j], l2 = Lengths[2 * quarter + j],
                  l3 = Lengths[3 * quarter + j];
        // One test for four lengths: with MaxLength all ones (15), their OR is above it exactly
        // when one of them is; otherwise a difference goes negative.
        if constexpr (((MaxLength + 1) & MaxLength) == 0) {
            if ((l0 | l1 | l2 | l3) > MaxLength) return false;
        } else {
            if (((MaxLength - l0) | (MaxLength - l1) | (MaxLength - l2) | (MaxLength - l3)) < 0) return false;
        }
        ++Counts.PartCount[0][l0];
        ++Counts.PartCount[1][l1];
        ++Counts.PartCount[2][l2];
        ++Counts.PartCount[3][l3];
    }
    for (int s = 4 * quarter; s < Count; ++s) {
        if (Lengths[s] > MaxLength) return false;
        ++Counts.PartCount[3][Lengths[s]];
    }
    for (int len = 0; len <= MaxLength; ++len)
        Counts.Count[len] = Counts.PartCount[0][len] + Counts.PartCount[1][len] + Counts.PartCount[2][len] +
                            Counts.PartCount[3][len];
    return true;
}

// The shortest and the longest length that has codes, from the number of codes of each
// length (LengthCount[len] for len from 1 to LongestLength; length 0 is no code). Both 0
// when no symbol has a code.
struct UsedLengths {
    int Min = 0;
    int Max = 0;
};
constexpr UsedLengths UsedLengthsOf(const int* LengthCount, int LongestLength) {
    UsedLengths used;
    for (int len = 1; len <= LongestLength; ++len) {
        if (LengthCount[len] == 0) continue;
        if (used.Min == 0) used.Min = len;
        used.Max = len;
    }
    return used;
}

// The patterns a code leaves free at its longest length, from the number of codes of each
// length (LengthCount[len], for len from MinLen to MaxLen, its shortest and longest):
// counted from the shortest length, the patterns left over must never go negative. -1 for
// an over-subscribed code. The check every builder of these codes makes.
constexpr std::int32_t FreePatterns(const int* LengthCount, int MinLen, int MaxLen) {
    std::int32_t spare = std::int32_t{1} << MinLen;
    for (int len = MinLen; len < MaxLen; ++len) {
        spare -= LengthCount[len];
        if (spare < 0) return -1;
        spare *= 2;
    }
    spare -= LengthCount[MaxLen];
    return spare < 0 ? -1 : spare;
}

// Sorts the counted symbols into `Sorted` (room for Counts.Symbols) by length and then by
// symbol; those with a code start at Sorted[Counts.Count[0]]. (Sorting the symbols without a
// code too spares a branch per symbol.) Within a length, quarter q takes its places after
// those of the quarters before it.
template <int MaxLength>
constexpr void SortByLength(const std::uint16_t* Lengths, const LengthCounts<MaxLength>& Counts,
                            std::uint16_t* Sorted) {
    int place[4][MaxLength + 1] = {};
    for (int len = 0, next = 0; len <= MaxLength; ++len)
        for (int q = 0; q < 4; ++q) {
            place[q][len] = next;
            next += Counts.PartCount[q][len];
        }
    const int quarter = Counts.Symbols / 4;
    for (int j = 0; j < quarter; ++j) {
        const int s0 = j, s1 = quarter + j, s2 = 2 * quarter + j, s3 = 3 * quarter + j;
        Sorted[place[0][Lengths[s0]]++] = static_cast<std::uint16_t>(s0);
        Sorted[place[1][Lengths[s1]]++] = static_cast<std::uint16_t>(s1);
        Sorted[place[2][Lengths[s2]]++] = static_cast<std::uint16_t>(s2);
        Sorted[place[3][Lengths[s3]]++] = static_cast<std::uint16_t>(s3);
    }
    for (int symbol = 4 * quarter; symbol < Counts.Symbols; ++symbol)
        Sorted[place[3][Lengths[symbol]]++] = static_cast<std::uint16_t>(symbol);
}

// The code after `Reversed`, both `Length` bits long and held in reading order (bit 0 is the
// code's first bit): add 1 at the code's last bit, carrying towards its first.
constexpr std::uint32_t NextReversed(std::uint32_t Reversed, int Length) {
    std::uint32_t bit = std::uint32_t{1} << (Length - 1);
    while ((Reversed & bit) != 0) {
        Reversed ^= bit;
        bit >>= 1;
    }
    return Reversed ^ bit;
}

// ---- The builder -----------------------------------------------------------------------

BuildResult BuildDecodeTable(const std::uint16_t* Lengths, std::uint16_t Count, std::uint16_t SimpleCount,
                             const std::uint16_t* BaseValues, const std::uint16_t* ExtraBits, DecodeEntry*& Table,
                             std::int32_t& LookupBits);
void FreeDecodeTable(DecodeEntry* Table);

// Asked before each allocation of a decoding table (or of a record that keeps tables): true
// when a test has it refused (tables_testing.h), in which case the caller takes it as a
// lack of memory.
bool TableAllocationRefused();

} // namespace unzip

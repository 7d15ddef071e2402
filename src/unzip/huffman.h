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

BuildResult BuildDecodeTable(const std::uint16_t* Lengths, std::uint16_t Count, std::uint16_t SimpleCount,
                     const std::uint16_t* BaseValues, const std::uint16_t* ExtraBits, DecodeEntry*& Table,
                     std::int32_t& LookupBits);
void FreeDecodeTable(DecodeEntry* Table);

} // namespace unzip

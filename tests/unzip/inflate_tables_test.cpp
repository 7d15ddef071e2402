// The fast loop's tables against BuildDecodeTable's: for the same code lengths both builders
// give the same verdict (complete, incomplete, refused) and first-level bits, and every bit
// pattern decodes to the same symbol, code length and extra bits, or is invalid in both, also
// once inflate has widened the first level (WidenFirstLevel). The codes: hand-picked
// corners, the fixed codes, and a few hundred random codes of every shape (complete,
// incomplete, over-subscribed; short and 15-bit codes; every alphabet size inflate uses).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "canonical_codes.h"
#include "unzip/huffman.h"
#include "unzip/inflate_tables.h"

namespace {

using namespace unzip;
using Lengths = std::vector<std::uint16_t>;

// What one bit pattern decodes to.
struct Decoded {
    // When this is set the other fields carry no meaning, and operator== ignores them.
    bool Invalid = false;
    int Op = 0;        // the careful table's Op: extra bits, OpEndOfBlock or OpLiteral
    int Value = 0;     // literal or base (not compared for the end of block)
    int CodeBits = 0;  // the code's length
    bool operator==(const Decoded& o) const {
        // Two invalid results are equal whatever else they hold, and an invalid one never equals a
        // valid one.
        if (Invalid || o.Invalid) return Invalid == o.Invalid;
        return Op == o.Op && CodeBits == o.CodeBits && (Op == OpEndOfBlock || Value == o.Value);
    }
};

std::string Describe(const Decoded& d) {
    if (d.Invalid) return "invalid";
    return "op " + std::to_string(d.Op) + " value " + std::to_string(d.Value) + " bits " + std::to_string(d.CodeBits);
}

// Walks the linked tables one level at a time. The pattern holds the stream's next bits with the
// first one lowest, so each level masks off the low bits it needs.
Decoded CarefulDecode(const DecodeEntry* table, std::int32_t lookupBits, std::uint32_t pattern) {
    if (table == nullptr) return {true};
    int consumed = 0;
    const DecodeEntry* e = &table[pattern & ((1u << lookupBits) - 1)];
    // Ops above OpLiteral are links or OpInvalid. OpInvalid has to be ruled out before the
    // subtraction below, which would otherwise turn it into an index width and follow Link.
    while (e->Op > OpLiteral) {
        if (e->Op == OpInvalid) return {true};
        consumed += e->Bits;
        const int next = e->Op - OpLiteral;
        // Only the bits not yet consumed index the next table. With consumed at 9 and an Op of
        // OpLiteral + 6, next is 6 and bits 9 to 14 of the pattern choose the entry.
        e = &e->Link[(pattern >> consumed) & ((1u << next) - 1)];
    }
    // The last entry's Bits counts only what its own level uses, so the links' bits are added to
    // give the whole code length.
    return {false, e->Op, e->Value, consumed + e->Bits};
}

// Unpacks a FastEntry into the terms of the careful table, so that the two can be compared field
// by field. At most one link is followed.
Decoded FastDecode(const FastTable& t, std::uint32_t pattern) {
    FastEntry e = t.Slots[pattern & ((1u << t.RootBits) - 1)];
    int consumed = 0;
    // In a link the drop field is the number of bits to skip, the code-bits field is the
    // subtable's index width, and the value is the subtable's offset from the start of Slots.
    if ((e & FastExceptional) && (e & FastLink)) {
        consumed = static_cast<int>(e & FastDropMask);
        const unsigned subBits = (e >> FastCodeBitsShift) & FastCodeBitsMask;
        e = t.Slots[(e >> FastValueShift) + ((pattern >> consumed) & ((1u << subBits) - 1))];
        if ((e & FastExceptional) && (e & FastLink)) return {true, -1}; // a link in a subtable: never made
    }
    const int drop = static_cast<int>(e & FastDropMask);
    if (e & FastExceptional) {
        // The value is given as 0 because the comparison leaves it out for the end of block.
        if (e & FastEndOfBlock) return {false, OpEndOfBlock, 0, consumed + drop};
        return {true};
    }
    if (e & FastLiteral) return {false, OpLiteral, static_cast<int>(e >> FastValueShift), consumed + drop};
    // For a length or distance, drop counts the code and its extra bits together, so the
    // difference is the number of extra bits. A 7-bit code with 1 extra bit has drop 8 and
    // codeBits 7, which gives Op 1. Behind a link both fields count from the subtable on, hence
    // the added consumed.
    const int codeBits = static_cast<int>((e >> FastCodeBitsShift) & FastCodeBitsMask);
    return {false, drop - codeBits, static_cast<int>(e >> FastValueShift), consumed + codeBits};
}

// One alphabet of inflate, as both builders are called for it.
struct Alphabet {
    const char* Name;
    // Symbols from this number on need Base and Extra. It is 0 for distances, where every symbol
    // needs them, and CodeLengthSymbols for the code-length alphabet, where none does and both
    // arrays are null.
    std::uint16_t SimpleCount;
    const std::uint16_t* Base;
    const std::uint16_t* Extra;
    // The width asked for. BuildDecodeTable may settle on another, so callers pass a copy and use
    // what comes back.
    std::int32_t CarefulLookupBits;
    int FastRootBits;
    bool Widened; // inflate widens the first level to FastRootBits (WidenFirstLevel)
};

const Alphabet LiteralLength{"literal/length", SimpleLiteralSymbols, DeflateLengthBase, DeflateLengthExtra, 9,
                             FastLiteralRootBits, true};
const Alphabet Distance{"distance", 0, DeflateDistanceBase, DeflateDistanceExtra, 6, FastDistanceRootBits, true};
const Alphabet CodeLength{"code-length", CodeLengthSymbols, nullptr, nullptr, 7, 7, false};

// Every pattern of `bits` bits decodes the same through both tables; at most a few reported.
void ExpectSamePatterns(const DecodeEntry* careful, std::int32_t carefulBits, const FastTable& fast, int bits) {
    // One wrong entry for a short code shows up in many patterns: for a 1-bit code, in 16,384 of
    // the 32,768 patterns of 15 bits. Stopping at 5 keeps the report readable.
    int mismatches = 0;
    for (std::uint32_t p = 0; p < (1u << bits) && mismatches < 5; ++p) {
        const Decoded c = CarefulDecode(careful, carefulBits, p);
        const Decoded f = FastDecode(fast, p);
        if (!(c == f)) {
            ADD_FAILURE() << "pattern " << p << ": careful " << Describe(c) << ", fast " << Describe(f);
            ++mismatches;
        }
    }
}

// Builds both tables from `lengths` and compares the verdicts and every pattern.
void ExpectSameDecoding(const Alphabet& a, const Lengths& lengths, const std::string& name) {
    SCOPED_TRACE(std::string(a.Name) + " code: " + name);
    const int count = static_cast<int>(lengths.size());
    DecodeEntry* careful = nullptr;
    std::int32_t carefulBits = a.CarefulLookupBits;
    const BuildResult carefulResult = BuildDecodeTable(lengths.data(), static_cast<std::uint16_t>(count), a.SimpleCount, a.Base,
                                               a.Extra, careful, carefulBits);
    const int capacity = FastTableSlots(a.FastRootBits, count);
    // The one slot beyond the capacity passed to the builder holds a marker, which must still be
    // there after building and again after widening.
    std::vector<FastEntry> slots(static_cast<std::size_t>(capacity) + 1, 0xDEADBEEFu);
    FastTable fast{};
    const BuildResult fastResult =
        BuildFastTable(lengths.data(), count, a.SimpleCount, a.Base, a.Extra, a.FastRootBits, slots.data(), capacity, fast);
    EXPECT_EQ(fastResult, carefulResult);
    EXPECT_EQ(slots[static_cast<std::size_t>(capacity)], 0xDEADBEEFu) << "written past the capacity";
    if (MadeTables(carefulResult)) {
        // The fast table points into `slots` and owns nothing, so only the careful table is freed
        // below, and `slots` must outlive `fast`.
        EXPECT_EQ(fast.Slots, slots.data());
        EXPECT_LE(fast.RootBits, a.FastRootBits);
        // The fast table alone must be enough to tell which first-level width the careful builder
        // settled on.
        EXPECT_EQ(CarefulLookupBits(fast, a.CarefulLookupBits), carefulBits);
        int maxLen = 0;
        for (auto l : lengths) maxLen = l > maxLen ? l : maxLen;
        // Patterns as long as the longest code reach every code, including those behind links.
        // This pass has to come before the widening, which changes `slots` and `fast` in place.
        ExpectSamePatterns(careful, carefulBits, fast, maxLen);
        if (a.Widened) {
            SCOPED_TRACE("first level widened");
            WidenFirstLevel(slots.data(), fast, a.FastRootBits);
            EXPECT_EQ(fast.RootBits, a.FastRootBits);
            EXPECT_EQ(slots[static_cast<std::size_t>(capacity)], 0xDEADBEEFu) << "widened past the capacity";
            // A widened first level can be wider than the longest code. For a single 1-bit code,
            // maxLen would give just 2 patterns, so the larger width is used to read every slot.
            ExpectSamePatterns(careful, carefulBits, fast, maxLen > a.FastRootBits ? maxLen : a.FastRootBits);
        }
        FreeDecodeTable(careful);
    }
}

TEST(InflateTablesTest, CornerCodesDecodeAsTheCarefulTablesDo) {
    struct Case {
        const char* Name;
        const Alphabet* A;
        Lengths L;
    };
    Lengths fixedLiterals(288);
    for (int s = 0; s < 288; ++s) fixedLiterals[static_cast<std::size_t>(s)] = FixedLiteralLength(s);
    const Lengths allLiterals15(288, 15); // 288 of 32,768 patterns: incomplete
    Lengths singleEnd(257, 0);
    // Half of the patterns stay free, and both builders must treat them as invalid.
    singleEnd[256] = 1;
    Lengths incompleteLiterals(257, 0);
    incompleteLiterals['a'] = 1;
    // 1/2 + 1/4 uses three quarters of the patterns.
    incompleteLiterals[256] = 2;
    Lengths oversubscribed(257, 0);
    oversubscribed['a'] = 1;
    oversubscribed['b'] = 1;
    // Three codes of 1 bit add up to 3/2, more than the patterns there are.
    oversubscribed[256] = 1;
    Lengths forbidden(288, 0); // symbols 286 and 287 and every length symbol, 9 bits each
    // 224 codes of 8 bits take 7/8 of the patterns and 64 codes of 9 bits the last 1/8, so the
    // code is complete.
    for (int s = 0; s < 288; ++s) forbidden[static_cast<std::size_t>(s)] = s < 224 ? 8 : 9;
    Lengths deepDistance(32, 0); // 1, 2, ..., 15, 15 bits: one code per depth
    for (int s = 0; s < 15; ++s) deepDistance[static_cast<std::size_t>(s)] = static_cast<std::uint16_t>(s + 1);
    // The lengths 1 to 15 add up to 1 - 1/32768, and this second 15-bit code fills the gap
    // exactly.
    deepDistance[31] = 15;
    Lengths lonelyDeepDistance(32, 0);
    // A single pattern of 32,768 is valid, and with symbol 29's 13 extra bits it stands for 28
    // bits of input.
    lonelyDeepDistance[29] = 15;
    // 30 of the 32 patterns are used, so this code is incomplete.
    Lengths fixedDistances(30, 5);
    const std::vector<Case> cases = {
        {"the fixed literal/length code", &LiteralLength, fixedLiterals},
        {"288 codes of 15 bits (incomplete)", &LiteralLength, allLiterals15},
        {"a single code of length 1, the end of block", &LiteralLength, singleEnd},
        {"incomplete", &LiteralLength, incompleteLiterals},
        {"over-subscribed", &LiteralLength, oversubscribed},
        {"no codes at all", &LiteralLength, Lengths(257, 0)},
        {"every symbol, 286 and 287 included", &LiteralLength, forbidden},
        {"the fixed distance code", &Distance, fixedDistances},
        {"one code per length down to 15 bits, symbol 31 among them", &Distance, deepDistance},
        {"one code of 15 bits", &Distance, lonelyDeepDistance},
        {"one code of 1 bit", &Distance, Lengths{0, 1}},
        {"no codes at all", &Distance, Lengths(1, 0)},
        {"a single code of length 1", &CodeLength, Lengths{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"every symbol, 4 and 5 bits", &CodeLength, Lengths{4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5}},
    };
    for (const Case& c : cases) ExpectSameDecoding(*c.A, c.L, c.Name);
}

TEST(InflateTablesTest, RandomCodesDecodeAsTheCarefulTablesDo) {
    // The fixed seed makes every run draw the same codes, so a round named in a failure can be
    // repeated. Adding or moving a draw changes all the codes after it.
    std::mt19937 rng(1951);
    for (int round = 0; round < 150; ++round) {
        // 257 to 288 symbols, of which at least 2 are coded; the distance alphabet below has 1 to
        // 32 symbols with at least 1 coded. Literal codes are limited to between 9 and 15 bits.
        const int literalSymbols = 257 + static_cast<int>(rng() % 32);
        const int distanceSymbols = 1 + static_cast<int>(rng() % 32);
        const int maxLength = 9 + static_cast<int>(rng() % 7);
        Lengths literal = RandomCompleteLengths(rng, literalSymbols, 2 + static_cast<int>(rng() % (literalSymbols - 1)), maxLength);
        Lengths distance = RandomCompleteLengths(rng, distanceSymbols, 1 + static_cast<int>(rng() % distanceSymbols), 15);
        // Now and then: make the code incomplete (drop one code) or over-subscribed (add one).
        const unsigned twist = rng() % 6;
        // Drawn in every round, though only twists 0 and 1, a third of the draws on average,
        // change the chosen code.
        Lengths& twisted = rng() % 2 ? literal : distance;
        if (twist == 0) {
            for (auto& l : twisted)
                if (l != 0) {
                    // Removing a code of n bits frees 1/2^n of the patterns. If it was the only
                    // one, the alphabet is left with no codes at all.
                    l = 0;
                    break;
                }
        } else if (twist == 1) {
            for (auto& l : twisted)
                if (l == 0) {
                    // A complete code has no room left, so a further code of any length
                    // over-subscribes it. When every symbol is already coded, the loop finds no
                    // zero and the code stays as it was.
                    l = static_cast<std::uint16_t>(1 + rng() % 15);
                    break;
                }
        }
        const std::string name = "random " + std::to_string(round);
        ExpectSameDecoding(LiteralLength, literal, name);
        ExpectSameDecoding(Distance, distance, name);
        // 2 to 19 coded symbols of at most 7 bits. The twist is not applied to this alphabet.
        ExpectSameDecoding(CodeLength, RandomCompleteLengths(rng, CodeLengthSymbols, 2 + static_cast<int>(rng() % 18), 7),
                           name);
    }
}

// Here the fast tables come ready-made from FixedFastLiterals and FixedFastDistances, and only the
// careful ones are built, from the same lengths.
TEST(InflateTablesTest, TheFixedTablesAreTheFixedCodes) {
    Lengths literals(288);
    for (int s = 0; s < 288; ++s) literals[static_cast<std::size_t>(s)] = FixedLiteralLength(s);
    const Lengths distances(FixedDistanceSymbols, FixedDistanceLength);
    const struct {
        FastTable Fixed;
        const Alphabet* A;
        const Lengths* L;
    } tables[] = {{FixedFastLiterals(), &LiteralLength, &literals}, {FixedFastDistances(), &Distance, &distances}};
    for (const auto& t : tables) {
        DecodeEntry* careful = nullptr;
        std::int32_t bits = t.A->CarefulLookupBits;
        // This relies on the order of BuildResult: verdicts up to Incomplete pass, and a later one
        // ends the test before `careful` is used.
        ASSERT_LE(BuildDecodeTable(t.L->data(), static_cast<std::uint16_t>(t.L->size()), t.A->SimpleCount, t.A->Base,
                                   t.A->Extra, careful, bits),
                  BuildResult::Incomplete);
        if (WideFirstLevels) {
            ASSERT_EQ(t.Fixed.RootBits, t.A->FastRootBits) << t.A->Name << ": widened when compiled";
        }
        // Counting to the first level's width reads each of its slots once. The longest fixed
        // codes are 9 bits for literals and lengths, and 5 bits for distances.
        for (std::uint32_t p = 0; p < (1u << t.Fixed.RootBits); ++p)
            ASSERT_EQ(FastDecode(t.Fixed, p), CarefulDecode(careful, bits, p)) << t.A->Name << ", pattern " << p;
        FreeDecodeTable(careful);
    }
}

}  // namespace

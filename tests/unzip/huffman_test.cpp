// The decoding-table builder, checked two ways: slot by slot on small codes whose tables
// can be written out by hand (and on inflate's fixed codes), and by decoding every code
// of many generated codes through the chain exactly as a decoder walks it, which shows
// any misplaced slot, link or filler whatever the table sizes chosen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "unzip/huffman.h"
#include "canonical_codes.h"

namespace {

using unzip::BuildDecodeTable;
using unzip::BuildResult;
using unzip::DecodeEntry;
using unzip::FreeDecodeTable;

// RFC 1951 base lengths and extra bits for symbols 257..287 (286/287 invalid), and the
// distance codes 0..29: what inflate hands the builder.
const std::uint16_t LengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
                                      35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
const std::uint16_t LengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                       3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
const std::uint16_t DistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const std::uint16_t DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Owns a build's chain for the length of a test.
struct Built {
    DecodeEntry* Table = nullptr;
    std::int32_t LookupBits = 0;
    BuildResult Result = BuildResult::BadInput;

    Built(const std::vector<std::uint16_t>& lengths, std::uint16_t simpleCount, std::int32_t lookupBits,
          const std::uint16_t* base = nullptr, const std::uint16_t* extra = nullptr)
        : LookupBits(lookupBits) {
        Result = BuildDecodeTable(lengths.data(), static_cast<std::uint16_t>(lengths.size()), simpleCount, base,
                                  extra, Table, LookupBits);
    }
    ~Built() {
        if (unzip::MadeTables(Result)) FreeDecodeTable(Table);
    }
    Built(const Built&) = delete;
    Built& operator=(const Built&) = delete;

    // Index bits of every table of the chain, in chain order, read from the headers.
    std::vector<int> TableBits() const {
        std::vector<int> bits;
        for (const DecodeEntry* t = Table; t != nullptr; t = (t - 1)->Link) {
            const std::uint32_t slots = (t - 1)->Value == 0 ? 65536u : (t - 1)->Value;
            int b = 0;
            while ((1u << b) < slots) ++b;
            bits.push_back(b);
        }
        return bits;
    }
};

struct Slot {
    int Op;
    int Bits;
    int Value;
};

void ExpectSlots(const DecodeEntry* table, const std::vector<Slot>& expected) {
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("slot " + std::to_string(i));
        EXPECT_EQ(table[i].Op, expected[i].Op);
        EXPECT_EQ(table[i].Bits, expected[i].Bits);
        EXPECT_EQ(table[i].Value, expected[i].Value);
        if (table[i].Op <= 16 || table[i].Op == unzip::OpInvalid) {
            EXPECT_EQ(table[i].Link, nullptr);
        }
    }
}

constexpr int Lit = unzip::OpLiteral;
constexpr int Bad = unzip::OpInvalid;

TEST(HuffmanTest, SmallCodeFitsOneTableAndBigLookupIsLowered) {
    for (std::int32_t asked : {3, 9}) {
        SCOPED_TRACE(asked);
        Built b({2, 1, 3, 3}, 4, asked);
        ASSERT_EQ(b.Result, unzip::BuildResult::Complete);
        EXPECT_EQ(b.LookupBits, 3);
        EXPECT_EQ(b.TableBits(), std::vector<int>{3});
        ExpectSlots(b.Table, {{Lit, 1, 1}, {Lit, 2, 0}, {Lit, 1, 1}, {Lit, 3, 2},
                              {Lit, 1, 1}, {Lit, 2, 0}, {Lit, 1, 1}, {Lit, 3, 3}});
    }
}

TEST(HuffmanTest, LongerCodesGoThroughALink) {
    Built b({2, 1, 3, 3}, 4, 2);
    ASSERT_EQ(b.Result, unzip::BuildResult::Complete);
    EXPECT_EQ(b.LookupBits, 2);
    EXPECT_EQ(b.TableBits(), (std::vector<int>{2, 1}));
    ExpectSlots(b.Table, {{Lit, 1, 1}, {Lit, 2, 0}, {Lit, 1, 1}, {17, 2, 0}});
    const DecodeEntry* second = b.Table[3].Link;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second, (b.Table - 1)->Link); // links point into the same chain
    ExpectSlots(second, {{Lit, 1, 2}, {Lit, 1, 3}});
}

TEST(HuffmanTest, NoCodesGivesNoTable) {
    Built b({0, 0, 0, 0, 0}, 5, 7);
    EXPECT_EQ(b.Result, unzip::BuildResult::Complete);
    EXPECT_EQ(b.Table, nullptr);
    EXPECT_EQ(b.LookupBits, 0);
    FreeDecodeTable(nullptr); // does nothing
}

TEST(HuffmanTest, SingleOneBitCodeIsCompleteAndItsFreePatternCarriesTheSymbol) {
    // A code-length code that only uses symbol 1.
    std::vector<std::uint16_t> lengths(19, 0);
    lengths[1] = 1;
    Built b(lengths, 19, 7);
    ASSERT_EQ(b.Result, unzip::BuildResult::Complete);
    EXPECT_EQ(b.LookupBits, 1);
    ExpectSlots(b.Table, {{Lit, 1, 1}, {Bad, 1, 1}});
}

TEST(HuffmanTest, SingleLongerCodeIsIncomplete) {
    std::vector<std::uint16_t> lengths(10, 0);
    lengths[4] = 3;
    Built b(lengths, 10, 9);
    ASSERT_EQ(b.Result, unzip::BuildResult::Incomplete);
    EXPECT_EQ(b.LookupBits, 3);
    EXPECT_EQ(b.TableBits(), std::vector<int>{3});
    ExpectSlots(b.Table, {{Lit, 3, 4}, {Bad, 3, 4}, {Bad, 3, 4}, {Bad, 3, 4},
                          {Bad, 3, 4}, {Bad, 3, 4}, {Bad, 3, 4}, {Bad, 3, 4}});
}

// Reverses the low `bits` bits: tables are indexed in reading order.
std::uint32_t Reverse(std::uint32_t code, int bits) {
    std::uint32_t r = 0;
    for (int i = 0; i < bits; ++i) r |= ((code >> i) & 1u) << (bits - 1 - i);
    return r;
}

TEST(HuffmanTest, FixedDistanceCodeIsIncompleteWithSymbols30And31Invalid) {
    Built b(std::vector<std::uint16_t>(30, 5), 0, 5, DistanceBase, DistanceExtra);
    ASSERT_EQ(b.Result, unzip::BuildResult::Incomplete);
    EXPECT_EQ(b.LookupBits, 5);
    EXPECT_EQ(b.TableBits(), std::vector<int>{5});
    for (std::uint32_t s = 0; s < 32; ++s) {
        SCOPED_TRACE(s);
        const DecodeEntry& e = b.Table[Reverse(s, 5)];
        EXPECT_EQ(e.Bits, 5);
        if (s < 30) {
            EXPECT_EQ(e.Op, DistanceExtra[s]);
            EXPECT_EQ(e.Value, DistanceBase[s]);
        } else {
            EXPECT_EQ(e.Op, Bad);
            EXPECT_EQ(e.Value, DistanceBase[29]); // fillers keep the previous code's value
        }
    }
}

std::vector<std::uint16_t> FixedLiteralLengths() {
    std::vector<std::uint16_t> lengths(288);
    for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    return lengths;
}

// Walks the chain for `bits` (next bit = bit 0) as a decoder does; gives the final slot
// and the bits it consumed, or Op 99 for an invalid pattern.
struct Decoded {
    const DecodeEntry* Slot;
    int Consumed;
};

Decoded Walk(const DecodeEntry* table, std::int32_t lookupBits, std::uint32_t bits) {
    int consumed = 0;
    int index = lookupBits;
    const DecodeEntry* e = &table[bits & ((1u << index) - 1)];
    while (e->Op > 16 && e->Op != unzip::OpInvalid) {
        consumed += e->Bits;
        bits >>= e->Bits;
        index = e->Op - 16;
        e = &e->Link[bits & ((1u << index) - 1)];
    }
    return {e, consumed + e->Bits};
}

// Every symbol with a code decodes from its canonical code, whatever bits follow it.
void ExpectDecodesEveryCode(const Built& b, const std::vector<std::uint16_t>& lengths, std::uint16_t simpleCount,
                            const std::uint16_t* base, const std::uint16_t* extra) {
    const auto codes = CanonicalCodes(lengths);
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s] == 0) continue;
        SCOPED_TRACE("symbol " + std::to_string(s));
        for (std::uint32_t tail : {0u, 0xFFFFu, 0x5A5Au}) {
            const std::uint32_t stream = Reverse(codes[s], lengths[s]) | (tail << lengths[s]);
            const Decoded d = Walk(b.Table, b.LookupBits, stream);
            ASSERT_EQ(d.Consumed, lengths[s]);
            if (s < simpleCount) {
                EXPECT_EQ(d.Slot->Op, s < 256 ? Lit : unzip::OpEndOfBlock);
                EXPECT_EQ(d.Slot->Value, s);
            } else {
                EXPECT_EQ(d.Slot->Op, extra[s - simpleCount] & 0xFF);
                EXPECT_EQ(d.Slot->Value, base[s - simpleCount]);
            }
        }
    }
}

TEST(HuffmanTest, FixedLiteralLengthCodeMakes105Tables) {
    const auto lengths = FixedLiteralLengths();
    Built b(lengths, 257, 7, LengthBase, LengthExtra);
    ASSERT_EQ(b.Result, unzip::BuildResult::Complete);
    EXPECT_EQ(b.LookupBits, 7);
    const auto bits = b.TableBits();
    ASSERT_EQ(bits.size(), 105u);
    EXPECT_EQ(bits[0], 7);
    int oneBit = 0, twoBit = 0;
    for (std::size_t i = 1; i < bits.size(); ++i) {
        oneBit += bits[i] == 1;
        twoBit += bits[i] == 2;
    }
    EXPECT_EQ(oneBit, 76);
    EXPECT_EQ(twoBit, 28);
    ExpectDecodesEveryCode(b, lengths, 257, LengthBase, LengthExtra); // 286 and 287 give Op 99
}

TEST(HuffmanTest, DeeperTablesAreSizedByTheCodesUnderThem) {
    // Symbols 0..6 of lengths 1..7, the end of block of length 8, then 10, 10, 11, 11, 11, 12, 12.
    std::vector<std::uint16_t> lengths(257, 0);
    for (int s = 0; s <= 6; ++s) lengths[s] = static_cast<std::uint16_t>(s + 1);
    lengths[256] = 8;
    lengths[7] = lengths[8] = 10;
    lengths[9] = lengths[10] = lengths[11] = 11;
    lengths[12] = lengths[13] = 12;
    Built b(lengths, 257, 9);
    ASSERT_EQ(b.Result, unzip::BuildResult::Complete);
    EXPECT_EQ(b.LookupBits, 9);
    EXPECT_EQ(b.TableBits(), (std::vector<int>{9, 1, 2, 1}));
    ExpectDecodesEveryCode(b, lengths, 257, nullptr, nullptr);
}

TEST(HuffmanTest, EndOfBlockLengthCutsDeeperTables) {
    // Symbols 0..6 of lengths 1..7, symbols 7 and 256 of length 10, symbols 8..31 of length 12.
    std::vector<std::uint16_t> lengths(257, 0);
    for (int s = 0; s <= 6; ++s) lengths[s] = static_cast<std::uint16_t>(s + 1);
    lengths[7] = lengths[256] = 10;
    for (int s = 8; s <= 31; ++s) lengths[s] = 12;
    Built b(lengths, 257, 9);
    ASSERT_EQ(b.Result, unzip::BuildResult::Complete);
    EXPECT_EQ(b.TableBits(), (std::vector<int>{9, 1, 1, 2, 2, 1, 2, 2, 1, 2, 2}));
    ExpectDecodesEveryCode(b, lengths, 257, nullptr, nullptr);
}

TEST(HuffmanTest, ShortEndOfBlockCodeLeavesTheFirstTableAtTheLookupBits) {
    // End of block of length 2, the rest spread from 2 to 10 bits.
    std::vector<std::uint16_t> lengths(257, 0);
    lengths[256] = 2;
    lengths[0] = 1;
    lengths[1] = 4;
    lengths[2] = 4;
    lengths[3] = 4;
    lengths[4] = 5;
    lengths[5] = 6;
    lengths[6] = 7;
    lengths[7] = 8;
    lengths[8] = 9;
    lengths[9] = 10;
    lengths[10] = 10;
    Built b(lengths, 257, 9);
    ASSERT_EQ(b.Result, unzip::BuildResult::Complete);
    EXPECT_EQ(b.LookupBits, 9);
    ASSERT_FALSE(b.TableBits().empty());
    EXPECT_EQ(b.TableBits()[0], 9);
    ExpectDecodesEveryCode(b, lengths, 257, nullptr, nullptr);
}

TEST(HuffmanTest, LookupBitsAreFittedBetweenShortestAndLongestCode) {
    struct Case {
        const char* Name;
        std::vector<std::uint16_t> Lengths;
        std::int32_t Asked;
        std::int32_t Expected;
    };
    // 288 codes cannot all be 10 bits long and complete; use 256 of length 10 (incomplete).
    std::vector<std::uint16_t> longOnly(288, 0);
    for (int s = 0; s < 256; ++s) longOnly[s] = 10;
    const std::vector<Case> cases = {
        {"longest 6", {1, 2, 3, 4, 5, 6, 6}, 9, 6},
        {"shortest 10", longOnly, 9, 10},
        {"within", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10}, 4, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Built b(c.Lengths, static_cast<std::uint16_t>(c.Lengths.size()), c.Asked);
        ASSERT_TRUE(b.Result == unzip::BuildResult::Complete || b.Result == unzip::BuildResult::Incomplete);
        EXPECT_EQ(b.LookupBits, c.Expected);
        EXPECT_EQ(b.TableBits()[0], c.Expected);
    }
}

TEST(HuffmanTest, BadInputLeavesNothing) {
    struct Case {
        const char* Name;
        std::vector<std::uint16_t> Lengths;
        std::uint16_t SimpleCount;
        std::int32_t LookupAfter;
    };
    const std::vector<Case> cases = {
        {"length 17", {1, 17, 2, 2}, 4, 0},
        {"three codes of length 1", {1, 1, 1, 0}, 4, 1},
        {"over-subscribed at the longest length", {1, 2, 3, 3, 3}, 5, 3},
        {"symbol needs base and extra tables", {1, 2, 2}, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        DecodeEntry* table = reinterpret_cast<DecodeEntry*>(&table); // must be overwritten
        std::int32_t lookup = 7;
        const BuildResult result = BuildDecodeTable(c.Lengths.data(), static_cast<std::uint16_t>(c.Lengths.size()),
                                            c.SimpleCount, nullptr, nullptr, table, lookup);
        EXPECT_EQ(result, unzip::BuildResult::BadInput);
        EXPECT_EQ(table, nullptr);
        EXPECT_EQ(lookup, c.LookupAfter);
    }
}

// A small deterministic generator of complete and incomplete codes of every shape.
struct Lcg {
    std::uint32_t State;
    std::uint32_t Next() {
        State = State * 1664525u + 1013904223u;
        return State >> 8;
    }
};

// Lengths of a random code over `count` symbols with codes up to `maxLen` bits; complete
// unless `leaveGap`.
std::vector<std::uint16_t> RandomCode(Lcg& rng, int count, int maxLen, bool leaveGap) {
    std::vector<std::uint16_t> lengths(count, 0);
    // Split a full tree at random leaves until no symbols are left to give a code.
    std::vector<int> leaves = {0}; // depths of the leaves, starting from the root
    const int wanted = 2 + static_cast<int>(rng.Next() % (count - 1));
    while (static_cast<int>(leaves.size()) < wanted) {
        const std::size_t i = rng.Next() % leaves.size();
        if (leaves[i] >= maxLen) {
            bool any = false;
            for (auto d : leaves) any = any || d < maxLen;
            if (!any) break;
            continue;
        }
        const int d = leaves[i] + 1;
        leaves[i] = d;
        leaves.push_back(d);
    }
    if (leaveGap && leaves.size() > 2) leaves.pop_back();
    std::vector<int> symbols(count);
    for (int s = 0; s < count; ++s) symbols[s] = s;
    for (int s = count - 1; s > 0; --s) std::swap(symbols[s], symbols[rng.Next() % (s + 1)]);
    for (std::size_t i = 0; i < leaves.size() && i < symbols.size(); ++i)
        lengths[symbols[i]] = static_cast<std::uint16_t>(leaves[i]);
    return lengths;
}

TEST(HuffmanTest, EveryCodeOfGeneratedCodesDecodes) {
    Lcg rng{12345};
    for (int round = 0; round < 400; ++round) {
        const int count = round % 3 == 0 ? 288 : round % 3 == 1 ? 30 : 19;
        const int maxLen = round % 3 == 2 ? 7 : 15;
        const bool gap = round % 5 == 4;
        const auto lengths = RandomCode(rng, count, maxLen, gap);
        const std::uint16_t simple = count == 288 ? 257 : count == 19 ? 19 : 0;
        const std::uint16_t* base = count == 288 ? LengthBase : count == 30 ? DistanceBase : nullptr;
        const std::uint16_t* extra = count == 288 ? LengthExtra : count == 30 ? DistanceExtra : nullptr;
        const std::int32_t asked = 1 + static_cast<std::int32_t>(rng.Next() % 12);
        SCOPED_TRACE("round " + std::to_string(round));
        Built b(lengths, simple, asked, base, extra);
        ASSERT_TRUE(b.Result == unzip::BuildResult::Complete || b.Result == unzip::BuildResult::Incomplete);
        ExpectDecodesEveryCode(b, lengths, simple, base, extra);

        // Every pattern decodes to some slot; an incomplete code shows invalid ones.
        int longest = 0;
        for (auto l : lengths) longest = l > longest ? l : longest;
        bool sawInvalid = false;
        for (std::uint32_t bits = 0; bits < (1u << longest); ++bits) {
            const Decoded d = Walk(b.Table, b.LookupBits, bits);
            ASSERT_LE(d.Consumed, longest);
            if (d.Slot->Op == Bad) sawInvalid = true;
        }
        if (b.Result == unzip::BuildResult::Incomplete) {
            EXPECT_TRUE(sawInvalid);
        }
    }
}

// The longest codes explode sends (16 bits) beside the shortest, the symbols in every order:
// the builders count four symbols at a time, and a 16-bit length beside a 1-bit one must not
// read as a length above 16.
TEST(HuffmanTest, CodesOfEveryLengthUpTo16DecodeWhereverTheirSymbolsStand) {
    std::vector<std::uint16_t> skewed;  // 1, 2, ..., 15, 16, 16: complete
    for (std::uint16_t len = 1; len <= 16; ++len) skewed.push_back(len);
    skewed.push_back(16);
    Lcg rng{77};
    for (int round = 0; round < 200; ++round) {
        const int count = 17 + static_cast<int>(rng.Next() % 48);
        std::vector<std::uint16_t> lengths(count, 0);
        std::copy(skewed.begin(), skewed.end(), lengths.begin());
        for (int s = count - 1; s > 0; --s) std::swap(lengths[s], lengths[rng.Next() % (s + 1)]);
        SCOPED_TRACE("round " + std::to_string(round));
        Built b(lengths, static_cast<std::uint16_t>(count), 1 + static_cast<std::int32_t>(rng.Next() % 12));
        ASSERT_EQ(b.Result, unzip::BuildResult::Complete);
        ExpectDecodesEveryCode(b, lengths, static_cast<std::uint16_t>(count), nullptr, nullptr);
    }
}

} // namespace

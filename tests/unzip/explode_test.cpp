// Method 6 (implode): hand-made streams for the four variants (literal tree or not, 4 or 8 KiB
// dictionary), the tree encoding (run bytes 0x00 and 0xFF, runs that overfill or underfill a
// tree, incomplete and over-subscribed trees), the matches (length code 63, before the start,
// across the Window's end), and the lookup width chosen by the compressed size.
//
// The stream writer sends every tree code with its bits inverted and its top bit first, which
// is how the format's Shannon-Fano codes read against canonical codes of the same lengths; the
// reference archives check that reading against real imploders.
#include <gtest/gtest.h>

#include <algorithm>

#include "legacy_support.h"
#include "canonical_codes.h"
#include "packdefs/records.h"
#include "testsupport.h"
#include "unzip/engine.h"
#include "unzip/tables_testing.h"

namespace {

using legacy::Bytes;
using legacy::ToBytes;
using Lengths = std::vector<int>;

using packdefs::MethodImploded;
constexpr std::uint16_t FlagEightK = packdefs::FlagImplodeEightK;
constexpr std::uint16_t FlagLiteralTree = packdefs::FlagImplodeLiteralTree;

// A tree sent as a count byte and run bytes (repeat - 1) << 4 | (length - 1).
Bytes RunBytes(const Lengths& lengths) {
    Bytes runs;
    for (std::size_t i = 0; i < lengths.size();) {
        std::size_t repeat = 1;
        while (i + repeat < lengths.size() && repeat < 16 && lengths[i + repeat] == lengths[i]) ++repeat;
        runs.push_back(static_cast<std::uint8_t>((repeat - 1) << 4 | (lengths[i] - 1)));
        i += repeat;
    }
    runs.insert(runs.begin(), static_cast<std::uint8_t>(runs.size() - 1));
    return runs;
}

Lengths Uniform(std::size_t count, int length) {
    return Lengths(count, length);
}

// A complete code of `count` lengths: the skewed code 1, 2, ..., maxLen - 1, maxLen, maxLen,
// whose shortest codes are split in two until there are `count` of them; handed to the symbols
// in a scrambled order so that symbol order and length order differ.
Lengths Skewed(std::size_t count, int maxLen) {
    Lengths pool;
    for (int len = 1; len < maxLen; ++len) pool.push_back(len);
    pool.push_back(maxLen);
    pool.push_back(maxLen);
    while (pool.size() < count) {
        auto shortest = std::min_element(pool.begin(), pool.end());
        const int len = *shortest + 1;
        *shortest = len;
        pool.push_back(len);
    }
    Lengths out(count);
    for (std::size_t s = 0; s < count; ++s) out[s] = pool[(s * 37) % count];
    return out;
}

struct Trees {
    Lengths Literal;  // empty: two trees
    Lengths Length;
    Lengths Distance;
};

Trees UniformTrees(bool literalTree) {
    return {literalTree ? Uniform(256, 8) : Lengths{}, Uniform(64, 6), Uniform(64, 6)};
}

Trees DeepTrees(bool literalTree) {
    return {literalTree ? Skewed(256, 14) : Lengths{}, Skewed(64, 13), Skewed(64, 12)};
}

// Writes the trees, then literals and matches; keeps the expected output beside.
class ImplodeStream {
  public:
    ImplodeStream(std::uint16_t flags, const Trees& trees) : flags_(flags), trees_(trees) {
        Bytes head;
        if (HasLiteralTree()) Append(head, RunBytes(trees.Literal));
        Append(head, RunBytes(trees.Length));
        Append(head, RunBytes(trees.Distance));
        bits_.PutBytes(head);
        literalCodes_ = CanonicalCodes(trees.Literal);
        lengthCodes_ = CanonicalCodes(trees.Length);
        distanceCodes_ = CanonicalCodes(trees.Distance);
    }

    bool HasLiteralTree() const { return (flags_ & FlagLiteralTree) != 0; }
    int LowDistanceBits() const { return (flags_ & FlagEightK) ? 7 : 6; }
    int ShortestMatch() const { return HasLiteralTree() ? 3 : 2; }
    int LongestMatch() const { return ShortestMatch() + 63 + 255; }
    int FarthestDistance() const { return 64 << LowDistanceBits(); }

    ImplodeStream& Literal(std::uint8_t byte) {
        bits_.Put(1, 1);
        if (HasLiteralTree()) {
            PutCode(literalCodes_[byte], trees_.Literal[byte]);
        } else {
            bits_.Put(byte, 8);
        }
        expected_.push_back(byte);
        return *this;
    }
    ImplodeStream& Literals(const Bytes& bytes) {
        for (std::uint8_t b : bytes) Literal(b);
        return *this;
    }
    ImplodeStream& Match(int distance, int length) {
        bits_.Put(0, 1);
        const int d = distance - 1;
        bits_.Put(static_cast<std::uint32_t>(d & ((1 << LowDistanceBits()) - 1)), LowDistanceBits());
        const int distanceCode = d >> LowDistanceBits();
        PutCode(distanceCodes_[distanceCode], trees_.Distance[distanceCode]);
        const int rest = length - ShortestMatch();
        const int lengthCode = std::min(rest, 63);
        PutCode(lengthCodes_[lengthCode], trees_.Length[lengthCode]);
        if (lengthCode == 63) bits_.Put(static_cast<std::uint32_t>(rest - 63), 8);
        for (int i = 0; i < length; ++i) {
            const std::size_t size = expected_.size();
            expected_.push_back(size >= static_cast<std::size_t>(distance) ? expected_[size - distance] : 0);
        }
        return *this;
    }

    Bytes Finish() const { return bits_.Finish(); }
    const Bytes& Expected() const { return expected_; }

  private:
    static void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
    void PutCode(std::uint32_t code, int length) {
        bits_.PutBitsMsbFirst(~code & ((1u << length) - 1), length);
    }

    std::uint16_t flags_;
    Trees trees_;
    legacy::BitWriter bits_;
    std::vector<std::uint32_t> literalCodes_, lengthCodes_, distanceCodes_;
    Bytes expected_;
};

Bytes Pattern(std::size_t size, int seed) {
    Bytes out;
    for (std::size_t i = 0; i < size; ++i)
        out.push_back(static_cast<std::uint8_t>((i * seed + i / 89) & 0xFF));
    return out;
}

// One stream with what matters in a match: length code 63 at its longest, distance 1, the
// farthest distance, a source before the start, and a copy across the Window's end.
void WriteMatchTour(ImplodeStream& s) {
    s.Literals(ToBytes("ab"));
    s.Match(5, 7);                       // partly before the start: zeros, then real bytes
    s.Match(1, 100);                     // repeats the last byte
    s.Match(3, s.LongestMatch());        // length code 63 with extra byte 255
    s.Match(2, s.ShortestMatch() + 63);  // length code 63 with extra byte 0
    s.Literals(Pattern(9000, 5));
    s.Match(s.FarthestDistance(), s.ShortestMatch());  // farthest distance, shortest length
    s.Literals(Pattern(32768 - 9000 - 2 - 7 - 100 - 321 - 66 - 20, 3));
    s.Match(700, 300);  // crosses position 32,768
    s.Literals(ToBytes("end"));
    s.Match(s.FarthestDistance() - 1, 40);  // source before the wrap, now real history
}

struct Variant {
    const char* Name;
    std::uint16_t Flags;
};

const Variant Variants[] = {
    {"three trees, 8 KiB", FlagLiteralTree | FlagEightK},
    {"three trees, 4 KiB", FlagLiteralTree},
    {"two trees, 8 KiB", FlagEightK},
    {"two trees, 4 KiB", 0},
};

legacy::RunResult Explode(std::uint16_t flags, const Bytes& packed, const Bytes& expected) {
    return legacy::ExtractPacked(MethodImploded, flags, packed, expected);
}

TEST(ExplodeTest, EachVariantDecodesLiteralsAndMatches) {
    for (const auto& v : Variants) {
        for (const bool deep : {false, true}) {
            SCOPED_TRACE(std::string(v.Name) + (deep ? ", deep trees" : ", flat trees"));
            const bool literalTree = (v.Flags & FlagLiteralTree) != 0;
            ImplodeStream s(v.Flags, deep ? DeepTrees(literalTree) : UniformTrees(literalTree));
            WriteMatchTour(s);
            const auto r = Explode(v.Flags, s.Finish(), s.Expected());
            EXPECT_EQ(r.Status, unzip::StatusOk);
            EXPECT_EQ(r.Output.size(), s.Expected().size());
            EXPECT_TRUE(r.Output == s.Expected());
        }
    }
}

TEST(ExplodeTest, TheLongestMatchOfEachKind) {
    // 66 + 255 with a literal tree, 65 + 255 without.
    for (const auto& v : Variants) {
        SCOPED_TRACE(v.Name);
        ImplodeStream s(v.Flags, UniformTrees((v.Flags & FlagLiteralTree) != 0));
        s.Literal('x').Match(1, s.LongestMatch());
        EXPECT_EQ(s.Expected().size(),
                  static_cast<std::size_t>(1 + ((v.Flags & FlagLiteralTree) ? 321 : 320)));
        const auto r = Explode(v.Flags, s.Finish(), s.Expected());
        EXPECT_EQ(r.Status, unzip::StatusOk);
        EXPECT_EQ(r.Output, s.Expected());
    }
}

TEST(ExplodeTest, RunBytesOf0x00And0xFF) {
    // 0x00 is one code of length 1, 0xFF sixteen codes of length 16: a complete 64-code tree
    // made of the lengths 1, 2..12 and sixteen 16s, whose middle codes are split until there
    // are 64, sorted so that both bytes appear.
    Lengths lengths{1};
    for (int len = 2; len <= 12; ++len) lengths.push_back(len);
    while (lengths.size() < 64 - 16) {
        auto it = std::min_element(lengths.begin() + 1, lengths.end());
        *it += 1;
        lengths.push_back(*it);
    }
    for (int i = 0; i < 16; ++i) lengths.push_back(16);
    std::sort(lengths.begin(), lengths.end());
    const Bytes runs = RunBytes(lengths);
    ASSERT_EQ(runs[1], 0x00);
    ASSERT_EQ(runs.back(), 0xFF);

    for (const std::uint16_t flags : {std::uint16_t{0}, FlagEightK}) {
        SCOPED_TRACE(flags);
        ImplodeStream s(flags, Trees{{}, lengths, lengths});
        s.Literals(ToBytes("0123456789"));
        for (int code = 0; code < 64; code += 9)
            s.Match(1 + (code << s.LowDistanceBits()) + code % 5, code + 2);
        s.Match(1, 2);            // length code 0, the 1-bit code
        s.Match(1, 2 + 63 + 17);  // length code 63, a 16-bit code
        const auto r = Explode(flags, s.Finish(), s.Expected());
        EXPECT_EQ(r.Status, unzip::StatusOk);
        EXPECT_EQ(r.Output, s.Expected());
    }
}

TEST(ExplodeTest, DistanceLookupWidthAtTheCompressedSizeBoundary) {
    // The declared compressed size picks 7 or 8 first-level bits for the distance table; with
    // distance codes up to 12 bits long both widths go through linked tables, and must give the
    // same bytes. The stream is padded to the declared size.
    for (const std::uint32_t declared : {200000u, 200001u}) {
        for (const auto& v : Variants) {
            SCOPED_TRACE(std::to_string(declared) + ", " + v.Name);
            ImplodeStream s(v.Flags, DeepTrees((v.Flags & FlagLiteralTree) != 0));
            s.Literals(Pattern(9000, 9));
            for (int code = 0; code < 64; ++code)
                s.Match(1 + (code << s.LowDistanceBits()) + code % 7, 3 + code % 5);
            Bytes packed = s.Finish();
            ASSERT_LT(packed.size(), declared);
            packed.resize(declared, 0);
            const auto r = Explode(v.Flags, packed, s.Expected());
            EXPECT_EQ(r.Status, unzip::StatusOk);
            EXPECT_EQ(r.Output, s.Expected());
        }
    }
}

TEST(ExplodeTest, NothingToDecode) {
    // Size 0: the trees are read and built, no symbol is taken.
    ImplodeStream s(FlagLiteralTree, UniformTrees(true));
    const auto r = Explode(FlagLiteralTree, s.Finish(), {});
    EXPECT_EQ(r.Status, unzip::StatusOk);
    EXPECT_TRUE(r.OutputExists);
    EXPECT_TRUE(r.Output.empty());
}

// The declared size holds: a match that runs past it is damage, and nothing is kept.
TEST(ExplodeTest, AMatchPastTheSizeIsAnArchiveError) {
    ImplodeStream s(0, UniformTrees(false));
    s.Literals(ToBytes("ab")).Match(2, 30);
    ziptest::ZipEntry entry = ziptest::PackedEntry("over.bin", MethodImploded, s.Finish(), s.Expected());
    entry.UncompressedSize = 5;
    const auto r = legacy::ExtractEntryAlone(entry);
    EXPECT_EQ(r.Status, unzip::StatusArchiveError);
    EXPECT_FALSE(r.OutputExists);
}

struct BadTrees {
    const char* Name;
    std::uint16_t Flags;
    Bytes Head;  // the tree bytes as sent
    unzip::Fault Expected;
};

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(ExplodeCorruptTest, BadTreesEndWithAnArchiveError) {
    using unzip::Fault;
    const Bytes flat64 = RunBytes(Uniform(64, 6));
    const BadTrees cases[] = {
        {"runs that overfill the length tree (80 codes)", 0, Cat({{4, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5}, flat64}),
         Fault::TreeLengths},
        {"runs that underfill the length tree (48 codes)", 0, Cat({{2, 0xF5, 0xF5, 0xF5}, flat64}),
         Fault::TreeLengths},
        {"runs that overfill the distance tree", 0, Cat({flat64, {4, 0xF5, 0xF5, 0xF5, 0xF5, 0x05}}),
         Fault::TreeLengths},
        {"runs that underfill the literal tree", FlagLiteralTree,
         Cat({{14, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7},
              flat64,
              flat64}),
         Fault::TreeLengths},
        {"an incomplete length tree (64 codes of 7 bits)", 0, Cat({RunBytes(Uniform(64, 7)), flat64}),
         Fault::TreeCode},
        {"an over-subscribed distance tree (64 codes of 5 bits)", 0, Cat({flat64, RunBytes(Uniform(64, 5))}),
         Fault::TreeCode},
        {"an incomplete literal tree (256 codes of 9 bits)", FlagLiteralTree,
         Cat({RunBytes(Uniform(256, 9)), flat64, flat64}), Fault::TreeCode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Bytes packed = c.Head;
        packed.resize(packed.size() + 64, 0x55);  // something to decode, were the trees accepted
        const auto r = Explode(c.Flags, packed, ToBytes("never written"));
        EXPECT_EQ(r.Status, unzip::StatusArchiveError);
        EXPECT_EQ(unzip::ProcessEngine().LastFault, c.Expected);
        EXPECT_FALSE(r.OutputExists);
    }
}

TEST(ExplodeCorruptTest, NoMemoryForATreesTableEndsWithAnArchiveError) {
    ImplodeStream s(FlagLiteralTree, UniformTrees(true));
    s.Literals(ToBytes("kept"));
    const Bytes packed = s.Finish();
    for (int allowed : {0, 1, 2}) {  // the first table refused, then the second, then the third
        SCOPED_TRACE(allowed);
        unzip::testing::RefuseTableAllocationsAfter(allowed);
        const auto r = Explode(FlagLiteralTree, packed, s.Expected());
        unzip::testing::RefuseTableAllocationsAfter(-1);
        EXPECT_EQ(r.Status, unzip::StatusArchiveError);
        EXPECT_EQ(unzip::ProcessEngine().LastFault, unzip::Fault::NoMemory);
        EXPECT_FALSE(r.OutputExists);
    }
    EXPECT_EQ(Explode(FlagLiteralTree, packed, s.Expected()).Status, unzip::StatusOk);
}

TEST(ExplodeCorruptTest, InputThatRunsOutEndsWithAReadError) {
    ImplodeStream s(FlagLiteralTree | FlagEightK, DeepTrees(true));
    s.Literals(Pattern(30000, 3));
    const Bytes packed = s.Finish();
    ziptest::ZipEntry entry = ziptest::PackedEntry("cut.bin", MethodImploded, packed, s.Expected());
    entry.Flags = FlagLiteralTree | FlagEightK;
    ziptest::ZipBuilder zip;
    zip.Add(entry);
    Bytes archive = zip.Build();
    archive.resize(zip.DataOffset(0) + packed.size() / 3);
    testsupport::TempDir dir;
    testsupport::WriteBytes(dir.HostJoin("cut.zip"), archive);
    const auto r = legacy::ExtractFrom(dir.HostJoin("cut.zip"), zip.HeaderOffset(0));
    EXPECT_EQ(r.Status, unzip::StatusReadError);
    EXPECT_EQ(unzip::ProcessEngine().LastFault, unzip::Fault::InputEnded);
    EXPECT_FALSE(r.OutputExists);
}

}  // namespace

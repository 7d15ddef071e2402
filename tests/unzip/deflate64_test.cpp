// Deflate64 (method 9) on hand-made streams: each of its differences from deflate (the
// 64 KiB window, length symbol 285 as base 3 with 16 extra bits, distance symbols 30 and
// 31), what stays the same (stored blocks, the forbidden symbols 286 and 287, the block
// type 3), and thousands of seeded random streams whose expected output is built beside
// them, so that every place where an input block or the ring ends meets a symbol.
//
// The streams use the fixed codes, which a test can write by hand; dynamic blocks come
// from 7-Zip's archives in the end-to-end tests (tests/dezip/methods_test.py).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "legacy_support.h"
#include "packdefs/records.h"
#include "unzip/engine.h"
#include "unzip/extra.h"
#include "unzip/unzip.h"

namespace {

using legacy::BitWriter;
using legacy::Bytes;
using unzip::Fault;

constexpr std::uint16_t Deflate64 = packdefs::MethodDeflate64;
constexpr std::uint16_t Deflate = packdefs::MethodDeflated;

// Length symbols 257 to 284 as RFC 1951 gives them (the same in deflate64), and deflate64's
// distance symbols 0 to 31.
constexpr std::uint16_t LengthBase[28] = {3,  4,  5,  6,  7,  8,  9,  10, 11, 13,  15,  17,  19,  23,
                                          27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227};
constexpr std::uint8_t LengthExtra[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                          2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr std::uint32_t DistanceBase[32] = {
    1,   2,   3,   4,   5,    7,    9,    13,   17,   25,   33,   49,    65,    97,    129,   193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::uint8_t DistanceExtra[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                            7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

// Writes fixed-code blocks (RFC 1951, section 3.2.6) and keeps the output they stand for.
class FixedStream {
  public:
    FixedStream& Block(bool last) {
        bits_.Put(last ? 1 : 0, 1);
        bits_.Put(1, 2);
        return *this;
    }
    FixedStream& Symbol(int s) {
        if (s < 144)
            bits_.PutBitsMsbFirst(0x30 + s, 8);
        else if (s < 256)
            bits_.PutBitsMsbFirst(0x190 + s - 144, 9);
        else if (s < 280)
            bits_.PutBitsMsbFirst(s - 256, 7);
        else
            bits_.PutBitsMsbFirst(0xC0 + s - 280, 8);
        return *this;
    }
    FixedStream& Literal(std::uint8_t byte) {
        out_.push_back(byte);
        return Symbol(byte);
    }
    FixedStream& End() { return Symbol(256); }
    // A match written with symbol 285 and its 16 extra bits: any length from 3 to 65,538.
    FixedStream& LongRun(std::uint32_t length, std::uint32_t distance) {
        Symbol(285);
        bits_.Put(length - 3, 16);
        return Distance(length, distance);
    }
    // A match of 3 to 258 bytes, written with symbols 257 to 284.
    FixedStream& Match(std::uint32_t length, std::uint32_t distance) {
        int s = 27;
        while (LengthBase[s] > length) --s;
        Symbol(257 + s);
        bits_.Put(length - LengthBase[s], LengthExtra[s]);
        return Distance(length, distance);
    }
    // A stored block of `data`.
    FixedStream& Stored(const Bytes& data, bool last) {
        bits_.Put(last ? 1 : 0, 1);
        bits_.Put(0, 2);
        while (bits_.BitCount() % 8 != 0) bits_.Put(0, 1);
        bits_.Put(static_cast<std::uint32_t>(data.size()), 16);
        bits_.Put(static_cast<std::uint32_t>(~data.size()) & 0xFFFF, 16);
        bits_.PutBytes(data);
        out_.insert(out_.end(), data.begin(), data.end());
        return *this;
    }
    BitWriter& Bits() { return bits_; }
    Bytes Packed() const { return bits_.Finish(); }
    const Bytes& Expected() const { return out_; }
    std::size_t OutputSize() const { return out_.size(); }

  private:
    FixedStream& Distance(std::uint32_t length, std::uint32_t distance) {
        int d = 31;
        while (DistanceBase[d] > distance) --d;
        bits_.PutBitsMsbFirst(static_cast<std::uint32_t>(d), 5);
        bits_.Put(distance - DistanceBase[d], DistanceExtra[d]);
        // Before the first byte, the window holds zeros.
        for (std::uint32_t i = 0; i < length; ++i)
            out_.push_back(out_.size() >= distance ? out_[out_.size() - distance] : 0);
        return *this;
    }

    BitWriter bits_;
    Bytes out_;
};

class Deflate64Test : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { unzip::RegisterExtraMethods(); }

    static legacy::RunResult Run(const FixedStream& stream, std::uint16_t method = Deflate64) {
        return legacy::ExtractPacked(method, 0, stream.Packed(), stream.Expected());
    }
};

// Random bytes that a match far back can then repeat.
void Literals(FixedStream& s, std::mt19937& rng, int count) {
    for (int i = 0; i < count; ++i) s.Literal(static_cast<std::uint8_t>(rng()));
}

TEST_F(Deflate64Test, EachDifferenceFromDeflate) {
    std::mt19937 rng(64);
    struct Case {
        const char* Name;
        FixedStream Stream;
    };
    std::vector<Case> cases;
    {
        FixedStream s;  // symbol 285 with extra bits 0: length 3, not deflate's 258
        s.Block(true).Literal('a').Literal('b').LongRun(3, 2).End();
        cases.push_back({"symbol 285 is base 3", s});
    }
    {
        FixedStream s;  // the longest run, longer than the whole ring
        s.Block(true).Literal('x').Literal('y').LongRun(65538, 2).Literal('z').End();
        cases.push_back({"a run of 65,538 bytes", s});
    }
    {
        FixedStream s;  // distance symbol 30 and 31, and the farthest distance of all
        s.Block(true);
        Literals(s, rng, 65536);
        s.Match(200, 32769).Match(100, 40000).Match(258, 49153).Match(77, 65536).LongRun(1000, 65000).End();
        cases.push_back({"distances past 32 KiB, up to 65,536", s});
    }
    {
        FixedStream s;  // a far match across the ring's end, after the ring was written out once
        s.Block(true);
        Literals(s, rng, 65536 + 65000);
        s.Match(258, 60000).LongRun(3000, 50000).End();
        cases.push_back({"matches across the ring's end", s});
    }
    {
        FixedStream s;  // before the first byte: zeros, as inflate gives
        s.Block(true).Literal('q').Match(10, 40000).End();
        cases.push_back({"a distance before the first byte", s});
    }
    {
        FixedStream s;  // stored blocks between coded ones, and a 64 KiB-multiple output
        Bytes stored(65535);
        for (auto& b : stored) b = static_cast<std::uint8_t>(rng());
        s.Block(false).Literal('s').End().Stored(stored, false).Block(true).Match(258, 65535).End();
        cases.push_back({"stored blocks", s});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const legacy::RunResult r = Run(c.Stream);
        ASSERT_EQ(r.Status, unzip::StatusOk);
        EXPECT_EQ(r.Output, c.Stream.Expected());
    }
}

TEST_F(Deflate64Test, DistanceSymbol30IsRefusedByDeflateAlone) {
    FixedStream s;
    s.Block(true).Literal('a').Match(5, 32769).End();  // before the first byte: zeros
    EXPECT_EQ(Run(s, Deflate).Status, unzip::StatusArchiveError);
    EXPECT_EQ(unzip::ProcessEngine().LastFault, Fault::DistanceSymbol);
    const legacy::RunResult r = Run(s);
    ASSERT_EQ(r.Status, unzip::StatusOk);
    EXPECT_EQ(r.Output, (Bytes{'a', 0, 0, 0, 0, 0}));
}

TEST_F(Deflate64Test, CorruptStreamsFailWithTheirFault) {
    struct Case {
        const char* Name;
        Bytes Packed;
        Fault Expected;
    };
    std::vector<Case> cases;
    {
        FixedStream s;
        s.Block(true).Literal('a').Symbol(286);
        cases.push_back({"length symbol 286", s.Packed(), Fault::LiteralLengthSymbol});
    }
    {
        FixedStream s;
        s.Block(true).Literal('a').Symbol(287);
        cases.push_back({"length symbol 287", s.Packed(), Fault::LiteralLengthSymbol});
    }
    {
        BitWriter w;
        w.Put(1, 1);
        w.Put(3, 2);
        cases.push_back({"block type 3", w.Finish(), Fault::BlockType});
    }
    {
        BitWriter w;
        w.Put(1, 1);
        w.Put(0, 2);
        w.Put(0, 5);
        w.Put(10, 16);
        w.Put(10, 16);
        cases.push_back({"stored length without its complement", w.Finish(), Fault::StoredLength});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const legacy::RunResult r = legacy::ExtractPacked(Deflate64, 0, c.Packed, Bytes{'a'});
        EXPECT_EQ(r.Status, unzip::StatusOf(c.Expected));
        EXPECT_EQ(unzip::ProcessEngine().LastFault, c.Expected);
        EXPECT_FALSE(r.OutputExists);
    }
}

// A stream cut short reads on into what follows it (the next entry, the directory) until the
// refills stop: whatever that decodes to, the entry fails and leaves nothing.
TEST_F(Deflate64Test, AStreamCutShortLeavesNothing) {
    FixedStream s;
    s.Block(true);
    for (int i = 0; i < 6000; ++i) s.Literal(static_cast<std::uint8_t>(i * 7));
    s.End();
    for (const std::size_t keep : {std::size_t{1}, std::size_t{100}, std::size_t{2047}, std::size_t{4000}}) {
        SCOPED_TRACE(keep);
        Bytes cut = s.Packed();
        cut.resize(keep);
        const legacy::RunResult r = legacy::ExtractPacked(Deflate64, 0, cut, s.Expected());
        EXPECT_NE(r.Status, unzip::StatusOk);
        EXPECT_TRUE(unzip::FaultAgrees(r.Status, unzip::ProcessEngine().LastFault));
        EXPECT_FALSE(r.OutputExists);
    }
}

// Thousands of small random streams: literals, matches of every kind and length, runs of
// symbol 285, stored blocks. Their sizes put the ends of the engine's 2048-byte input blocks,
// and of the ring, at every kind of symbol, where the fast loop hands over to the careful one.
TEST_F(Deflate64Test, SeededRandomStreamsGiveWhatTheyWereBuiltFrom) {
    std::mt19937 rng(9);
    for (int round = 0; round < 2000; ++round) {
        const bool large = round % 100 == 99;  // a few that fill the ring several times
        FixedStream s;
        const int blocks = 1 + static_cast<int>(rng() % 3);
        for (int b = 0; b < blocks; ++b) {
            const bool last = b + 1 == blocks;
            if (rng() % 5 == 0) {
                Bytes stored(rng() % 3000);
                for (auto& byte : stored) byte = static_cast<std::uint8_t>(rng() % 4);
                s.Stored(stored, last);
                continue;
            }
            s.Block(last);
            const int symbols = static_cast<int>(rng() % (large ? 4000 : 300));
            for (int i = 0; i < symbols; ++i) {
                const std::uint32_t choice = rng() % 100;
                const auto made = static_cast<std::uint32_t>(s.OutputSize());
                if (choice < 55 || made == 0) {
                    s.Literal(static_cast<std::uint8_t>(rng() % 8));
                } else if (choice < 97) {
                    const std::uint32_t reach = made < 65536 ? made : 65536;
                    s.Match(3 + rng() % 256, 1 + rng() % reach);
                } else {
                    const std::uint32_t length = 3 + rng() % (large && rng() % 4 == 0 ? 65536 : 600);
                    s.LongRun(length, 1 + rng() % (made < 65536 ? made : 65536));
                }
            }
            s.End();
        }
        const legacy::RunResult r = Run(s);
        ASSERT_EQ(r.Status, unzip::StatusOk) << "round " << round;
        ASSERT_EQ(r.Output, s.Expected()) << "round " << round;
    }
}

}  // namespace

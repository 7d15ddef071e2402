// Methods 2-5 (reduce): hand-made streams for the follower sets (the prediction context, short
// and odd-sized sets) and for the expansion of each factor (the marker, long lengths, the
// farthest distances, matches before the start and across the ring), plus the abort request.
#include <gtest/gtest.h>

#include <array>

#include "legacy_support.h"
#include "packdefs/records.h"
#include "testsupport.h"

namespace {

using legacy::Bytes;
using legacy::ToBytes;

constexpr std::uint16_t MethodReducedFactor1 = packdefs::MethodReducedFirst;
constexpr std::uint16_t MethodReducedFactor2 = packdefs::MethodReducedFirst + 1;
constexpr std::uint16_t MethodReducedFactor3 = packdefs::MethodReducedFirst + 2;
constexpr std::uint16_t MethodReducedFactor4 = packdefs::MethodReducedLast;
constexpr std::uint8_t Marker = 144;

using FollowerSets = std::array<Bytes, 256>;

// Bits of an index into a set of n followers: enough for 0..n-1, at least one.
int IndexBits(std::size_t n) {
    int bits = 1;
    while ((std::size_t{1} << bits) < n) ++bits;
    return bits;
}

// Writes the follower sets (byte values 255 down to 0), then the rebuilt byte stream, each byte
// either as a follower index or as 8 plain bits, tracking the previous byte as the decoder does.
class ReduceStream {
  public:
    explicit ReduceStream(FollowerSets sets = {}) : sets_(std::move(sets)) {
        for (int b = 255; b >= 0; --b) {
            bits_.Put(static_cast<std::uint32_t>(sets_[b].size()), 6);
            for (std::uint8_t f : sets_[b]) bits_.Put(f, 8);
        }
    }
    ReduceStream& Plain(std::uint8_t ch) {
        if (!sets_[last_].empty()) bits_.Put(1, 1);
        bits_.Put(ch, 8);
        last_ = ch;
        return *this;
    }
    ReduceStream& Follower(std::size_t index) {
        const Bytes& set = sets_[last_];
        bits_.Put(0, 1);
        bits_.Put(static_cast<std::uint32_t>(index), IndexBits(set.size()));
        last_ = index < set.size() ? set[index] : 0;
        return *this;
    }
    // Rebuilt bytes as they stand (a 144 among them is a marker).
    ReduceStream& PlainBytes(const Bytes& bytes) {
        for (std::uint8_t b : bytes) Plain(b);
        return *this;
    }
    // Output bytes: a 144 among them is sent as 144, 0.
    ReduceStream& Literals(const Bytes& bytes) {
        for (std::uint8_t b : bytes) {
            Plain(b);
            if (b == Marker) Plain(0);
        }
        return *this;
    }
    Bytes Finish() const { return bits_.Finish(); }

  private:
    FollowerSets sets_;
    legacy::BitWriter bits_;
    std::uint8_t last_ = 0;
};

Bytes Repeat(const Bytes& pattern, std::size_t size) {
    Bytes out;
    for (std::size_t i = 0; i < size; ++i) out.push_back(pattern[i % pattern.size()]);
    return out;
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct ReduceCase {
    const char* Name;
    std::uint16_t Method;
    Bytes Packed;
    Bytes Expected;
};

void ExpectDecodes(const ReduceCase& c) {
    SCOPED_TRACE(c.Name);
    const auto r = legacy::ExtractPacked(c.Method, 0, c.Packed, c.Expected);
    EXPECT_EQ(r.Status, unzip::StatusOk);
    EXPECT_EQ(r.Output.size(), c.Expected.size());
    EXPECT_TRUE(r.Output == c.Expected);
}

TEST(UnreduceTest, FollowerSetsPredictFromTheRebuiltStream) {
    FollowerSets oneFollower;
    oneFollower['A'] = {'B'};
    FollowerSets zeroFollows;
    zeroFollows[0] = {'Z'};
    FollowerSets markerFollows;
    markerFollows[Marker] = {0};
    FollowerSets twoFollowers;
    twoFollowers['p'] = {'q', 'r'};
    FollowerSets threeFollowers;
    threeFollowers['c'] = {'d', 'e', 'f'};
    FollowerSets fourFollowers;
    fourFollowers['f'] = {'1', '2', '3', '4'};
    FollowerSets sixtyThree;
    for (int i = 0; i < 63; ++i) sixtyThree['m'].push_back(static_cast<std::uint8_t>(200 - i));

    const ReduceCase cases[] = {
        {"with every set empty a byte is 8 plain bits, no flag", MethodReducedFactor1,
         ReduceStream().PlainBytes(ToBytes("Hi!")).Finish(), ToBytes("Hi!")},
        {"a one-follower set: index 0 gives the follower, index 1 the byte 0",
         MethodReducedFactor1,
         ReduceStream(oneFollower).Plain('A').Follower(0).Plain('A').Follower(1).Plain('A').Finish(),
         {'A', 'B', 'A', 0, 'A'}},
        {"a flag bit 1 sends a plain byte even when the set is not empty", MethodReducedFactor1,
         ReduceStream(oneFollower).Plain('A').Plain('C').Finish(), ToBytes("AC")},
        {"144, 0 writes 144 and the next byte is predicted from 0",
         MethodReducedFactor2,
         ReduceStream(zeroFollows).Plain(Marker).Plain(0).Follower(0).Finish(),
         {Marker, 'Z'}},
        {"the byte after the marker is predicted from 144",
         MethodReducedFactor3,
         ReduceStream(markerFollows).Plain('x').Plain(Marker).Follower(0).Plain('y').Finish(),
         {'x', Marker, 'y'}},
        {"two followers take 1-bit indexes", MethodReducedFactor2,
         ReduceStream(twoFollowers).Plain('p').Follower(1).Plain('p').Follower(0).Plain('p').Finish(),
         ToBytes("prpqp")},
        {"four followers take 2-bit indexes", MethodReducedFactor3,
         ReduceStream(fourFollowers)
             .Plain('f')
             .Follower(3)
             .Plain('f')
             .Follower(0)
             .Plain('f')
             .Follower(2)
             .Finish(),
         ToBytes("f4f1f3")},
        {"an index beyond a set of three gives the byte 0",
         MethodReducedFactor4,
         ReduceStream(threeFollowers).Plain('c').Follower(2).Plain('c').Follower(3).Finish(),
         {'c', 'f', 'c', 0}},
        {"sixty-three followers take 6-bit indexes",
         MethodReducedFactor1,
         ReduceStream(sixtyThree).Plain('m').Follower(62).Plain('m').Follower(0).Finish(),
         {'m', 200 - 62, 'm', 200}},
    };
    for (const auto& c : cases) ExpectDecodes(c);
}

TEST(UnreduceTest, MatchesOfEachFactor) {
    const Bytes abc = ToBytes("abc");
    Bytes first4096;
    for (int i = 0; i < 4096; ++i) first4096.push_back(static_cast<std::uint8_t>(i * 13 + i / 256));

    const ReduceCase cases[] = {
        {"factor 1: 144, 127, 255, 2 copies 385 bytes from distance 3", MethodReducedFactor1,
         ReduceStream().PlainBytes(abc).PlainBytes({Marker, 127, 255, 2}).Finish(), Repeat(abc, 3 + 385)},
        {"factor 1: the top bit of the byte after the marker adds 256 to the distance", MethodReducedFactor1,
         ReduceStream().PlainBytes(Repeat(abc, 300)).PlainBytes({Marker, 0x80 | 2, 43}).Finish(),
         Repeat(abc, 305)},
        {"factor 2: a length of the full mask takes one more byte", MethodReducedFactor2,
         ReduceStream().PlainBytes(ToBytes("xy")).PlainBytes({Marker, 63, 10, 1}).Finish(),
         Repeat(ToBytes("xy"), 2 + 63 + 10 + 3)},
        {"factor 3: length 3 + 3 from distance 1", MethodReducedFactor3,
         ReduceStream().PlainBytes(ToBytes("z")).PlainBytes({Marker, 3, 0}).Finish(), ToBytes("zzzzzzz")},
        {"factor 4: 144, 0xF1, 0xFF reaches 4096 back, before the start: zeros",
         MethodReducedFactor4,
         ReduceStream().Plain('q').PlainBytes({Marker, 0xF1, 0xFF}).Finish(),
         {'q', 0, 0, 0, 0}},
        {"factor 4: 144, 0xF1, 0xFF copies 4 bytes from 4096 back", MethodReducedFactor4,
         ReduceStream().Literals(first4096).PlainBytes({Marker, 0xF1, 0xFF}).Finish(),
         Concat(first4096, Bytes(first4096.begin(), first4096.begin() + 4))},
        {"a match partly before the start gives zeros, then the real bytes",
         MethodReducedFactor1,
         ReduceStream().PlainBytes(ToBytes("ab")).PlainBytes({Marker, 5, 3}).Finish(),
         {'a', 'b', 0, 0, 'a', 'b', 0, 0, 'a', 'b'}},
    };
    for (const auto& c : cases) ExpectDecodes(c);
}

// A plain model of the expansion's output: literals, and matches that read zeros before the
// first byte.
struct Model {
    Bytes Out;
    void Literals(const Bytes& bytes) { Out.insert(Out.end(), bytes.begin(), bytes.end()); }
    void Match(std::size_t distance, std::size_t length) {
        for (std::size_t i = 0; i < length; ++i)
            Out.push_back(Out.size() >= distance ? Out[Out.size() - distance] : 0);
    }
};

Bytes Pattern(std::size_t size, int seed) {
    Bytes out;
    for (std::size_t i = 0; i < size; ++i)
        out.push_back(static_cast<std::uint8_t>((i * seed + i / 97) & 0xFF));
    return out;
}

TEST(UnreduceTest, MatchesAcrossTheRingEnd) {
    // Factor 1: the byte after the marker holds length - 3 in its low 7 bits and the distance's
    // bit 8 in its top bit; the next byte holds the distance's low 8 bits, less one.
    ReduceStream s;
    Model m;
    const Bytes head = Pattern(16382, 7);
    s.Literals(head);
    m.Literals(head);
    s.PlainBytes({Marker, 7, 0});  // 10 bytes from distance 1, across position 16,384
    m.Match(1, 10);
    const Bytes tail = ToBytes("tail");
    s.Literals(tail);
    m.Literals(tail);
    s.PlainBytes({Marker, 0x80 | 17, 43});  // 20 bytes from distance 300, its source before the wrap
    m.Match(300, 20);
    s.PlainBytes({Marker, 127, 255, 255});  // 385 bytes from distance 256
    m.Match(256, 385);
    const Bytes more = Pattern(20000, 11);
    s.Literals(more);
    m.Literals(more);
    s.PlainBytes({Marker, 0x80 | 100, 255});  // 103 bytes from distance 512, the farthest
    m.Match(512, 103);
    ExpectDecodes({"ring", MethodReducedFactor1, s.Finish(), m.Out});
}

// The declared size holds: a match that runs past it is damage, and nothing is kept.
TEST(UnreduceTest, AMatchPastTheSizeIsAnArchiveError) {
    const Bytes packed = ReduceStream().PlainBytes({'a', 'b', Marker, 5, 0}).Finish();
    const Bytes plain = ToBytes("abbbbbbbbb");
    ziptest::ZipEntry entry = ziptest::PackedEntry("over.bin", MethodReducedFactor1, packed, plain);
    entry.UncompressedSize = 3;
    const auto r = legacy::ExtractEntryAlone(entry);
    EXPECT_EQ(r.Status, unzip::StatusArchiveError);
    EXPECT_FALSE(r.OutputExists);
}

TEST(UnreduceTest, TruncatedInputEndsAtTheCrcCheck) {
    // The data stops early: the loop ends when the input runs out, and the CRC tells.
    const Bytes plain = Pattern(50000, 5);
    Bytes packed = ReduceStream().Literals(plain).Finish();
    ziptest::ZipEntry entry = ziptest::PackedEntry("short.bin", MethodReducedFactor2, packed, plain);
    testsupport::TempDir dir;
    ziptest::ZipBuilder zip;
    zip.Add(entry);
    Bytes archive = zip.Build();
    archive.resize(zip.DataOffset(0) + packed.size() / 2);
    testsupport::WriteBytes(dir.HostJoin("cut.zip"), archive);
    const auto r = legacy::ExtractFrom(dir.HostJoin("cut.zip"), zip.HeaderOffset(0));
    EXPECT_EQ(r.Status, unzip::StatusCrcError);
    EXPECT_FALSE(r.OutputExists);
}

TEST(UnreduceTest, AnAbortRequestStopsTheEntry) {
    // A receiver that asks for an abort at every report below 100%: the report at the first block
    // read (about 57%) sets the request, the entry must stop before the next block clears it
    // again, and the final report of 100 cannot be what stops it.
    const platform::WindowHandle receiver = platform::CreateReceiver([](std::int16_t, std::uint16_t* cell) {
        if (*cell < 100) *cell = 0xFFFF;
    });
    const Bytes plain = Pattern(3000, 3);
    ziptest::ZipEntry entry = ziptest::PackedEntry("abort.bin", MethodReducedFactor3,
                                                   ReduceStream().Literals(plain).Finish(), plain);
    testsupport::TempDir dir;
    ziptest::ZipBuilder zip;
    zip.Add(entry);
    zip.WriteTo(dir.HostJoin("abort.zip"));
    ASSERT_GT(entry.CompressedSize, 2048u);
    ASSERT_LT(entry.CompressedSize, 4096u);
    const auto r = legacy::ExtractFrom(dir.HostJoin("abort.zip"), zip.HeaderOffset(0), receiver, 7);
    platform::DestroyReceiver(receiver);
    EXPECT_EQ(r.Status, unzip::StatusAborted);
    EXPECT_FALSE(r.OutputExists);
}

}  // namespace

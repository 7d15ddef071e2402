// Hostile input for the decompression engine: sizes that lie, header offsets that point
// nowhere, a shrink stream whose code chain loops, prefix codes that are over-subscribed
// or incomplete in every table that deflate and implode send, and the reference archives
// cut short or with bytes changed. Every case must end with a status (no crash, no hang,
// no exception), leave the engine free, and leave no output file unless it succeeded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "hostile_support.h"
#include "packdefs/records.h"
#include "platform/platform.h"
#include "testsupport.h"
#include "unzip/engine.h"
#include "unzip/unzip.h"
#include "zipbuilder.h"

namespace {

using hostile::BitWriter;
using hostile::Bytes;
using namespace unzip;

using packdefs::MethodDeflated;
using packdefs::MethodImploded;
using packdefs::MethodShrunk;
using packdefs::MethodStored;
namespace LocalHeader = packdefs::LocalHeader;
constexpr std::uint16_t FlagEightK = packdefs::FlagImplodeEightK;
constexpr std::uint16_t FlagLiteralTree = packdefs::FlagImplodeLiteralTree;
constexpr std::uint16_t FlagDescriptor = packdefs::FlagDataDescriptor;
constexpr std::uint32_t AnyCrc = 0x1234ABCD;
constexpr std::uint32_t ReadAhead = 4;  // bytes a 32-bit bit reader may take past the last code

Bytes Noise(std::size_t size, std::uint32_t seed) {
    Bytes out(size);
    std::uint32_t x = seed * 747796405u + 2891336453u;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x >> 7);
    }
    return out;
}

// One local header and its data, nothing else: what the engine reads of an entry.
Bytes LocalEntry(std::uint16_t method, std::uint16_t flags, std::uint32_t packedSize, std::uint32_t size,
                 const Bytes& data, std::uint32_t crc = AnyCrc, std::uint16_t nameLength = 5,
                 std::uint16_t extraLength = 0) {
    Bytes out;
    auto put16 = [&out](std::uint32_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto put32 = [&](std::uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    put32(ziptest::LocalHeaderSignature);
    put16(20);
    put16(flags);
    put16(method);
    put32(ziptest::DosDateTime(2001, 2, 3, 4, 5, 6));
    put32(crc);
    put32(packedSize);
    put32(size);
    put16(nameLength);
    put16(extraLength);
    const std::string name = "h.bin";
    out.insert(out.end(), name.begin(), name.begin() + std::min<std::size_t>(nameLength, name.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

class EngineHostile : public ::testing::Test {
  protected:
    void TearDown() override { EXPECT_FALSE(ProcessEngine().EngineBusy); }

    std::string Write(const Bytes& bytes, const std::string& name = "hostile.zip") {
        testsupport::WriteBytes(dir_.HostJoin(name), bytes);
        return dir_.Join(name);
    }
    std::string Output() const { return dir_.Join("out.bin"); }

    // Both entry points on one entry; gives ExtractEntry's status.
    ExtractStatus Run(const std::string& archive, std::int32_t offset, const std::string& label) {
        const hostile::Outcome tested = hostile::TestChecked(archive, offset);
        EXPECT_EQ(tested.Problem, "") << label << " (TestEntry)";
        const hostile::Outcome extracted = hostile::ExtractChecked(archive, offset, Output());
        EXPECT_EQ(extracted.Problem, "") << label << " (ExtractEntry)";
        EXPECT_EQ(tested.Status, extracted.Status) << label << ": testing and extracting disagree";
        return extracted.Status;
    }

    // After a hostile entry the engine must still extract a good one.
    void ExpectEngineStillWorks() {
        const Bytes plain = Noise(3000, 99);
        const std::string good = Write(LocalEntry(MethodStored, 0, 3000, 3000, plain,
                                                  testsupport::ReferenceCrc32(plain.data(), plain.size())),
                                       "good.zip");
        const std::uint32_t crc = testsupport::ReferenceCrc32(plain.data(), plain.size());
        const hostile::Outcome outcome = hostile::ExtractChecked(good, 0, Output(), &crc);
        EXPECT_EQ(outcome.Status, StatusOk);
        EXPECT_EQ(outcome.Problem, "");
    }

    testsupport::TempDir dir_;
};

// A hundred-byte file whose header declares gigabytes: every method must give up when
// its input runs out, long before it could produce what the header promises.
TEST_F(EngineHostile, HundredByteArchiveDeclaringGigabytes) {
    struct Sizes {
        std::uint32_t packed, size;
    };
    const Sizes sizes[] = {
        {0x7FFFFFFF, 0x7FFFFFFF}, {0x80000000, 0x80000000}, {0xFFFFFFFF, 0xFFFFFFFF},
        {0x7FFFFF00, 0x7FFFFF00}, {0x10000000, 0x7FFFFFFF}, {65, 0x7FFFFFFF},
        {0x7FFFFFFF, 65},
    };
    const struct {
        std::uint16_t method, flags;
    } methods[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {6, FlagLiteralTree | FlagEightK},
                   {8, 0}};
    const Bytes data = Noise(65, 7);
    for (const auto& m : methods)
        for (const auto& s : sizes) {
            const Bytes archive = LocalEntry(m.method, m.flags, s.packed, s.size, data);
            ASSERT_EQ(archive.size(), 100u);
            const std::string label = "method " + std::to_string(m.method) + " flags " +
                                      std::to_string(m.flags) + " packed " + std::to_string(s.packed) +
                                      " size " + std::to_string(s.size);
            const ExtractStatus status = Run(Write(archive), 0, label);
            EXPECT_NE(status, StatusOk) << label;
        }
    ExpectEngineStillWorks();
}

TEST_F(EngineHostile, HeaderOffsetsThatPointNowhere) {
    ziptest::ZipBuilder zip;
    zip.Add(ziptest::StoredEntry("a.txt", Noise(500, 1)));
    const Bytes bytes = zip.Build();
    const std::string archive = Write(bytes);
    const auto size = static_cast<std::int64_t>(bytes.size());
    const std::int64_t offsets[] = {
        size,       size + 1, size + 100000, size - 10, 1,
        0x7FFFFFFF, -1,       -30,           INT32_MIN, static_cast<std::int64_t>(zip.CentralOffset(0))};
    for (const std::int64_t offset : offsets) {
        const std::string label = "offset " + std::to_string(offset);
        EXPECT_EQ(Run(archive, static_cast<std::int32_t>(offset), label), StatusArchiveError) << label;
    }
}

// Name and extra lengths that carry the data offset past the end of the file.
TEST_F(EngineHostile, LocalHeaderLengthsPastTheEnd) {
    for (const std::uint16_t method : {0, 1, 2, 5, 6, 8}) {
        const Bytes archive = LocalEntry(method, 0, 40, 200, Noise(40, method), AnyCrc, 0xFFFF, 0xFFFF);
        const std::string label = "method " + std::to_string(method);
        EXPECT_NE(Run(Write(archive), 0, label), StatusOk) << label;
    }
}

// 9-bit codes 65, 258, 258, 258: the first 258 names a free code that is not the next one
// defined; the second then defines 258 with itself as its prefix, and the third walks a
// chain that never reaches a byte.
TEST_F(EngineHostile, ShrinkCodeChainThatLoops) {
    const std::vector<std::vector<std::uint32_t>> streams = {
        {65, 258, 258, 258},
        {65, 258, 258, 258, 258, 258, 258, 258},
        {65, 66, 260, 260, 259, 260, 260},  // free codes named out of order
    };
    for (const auto& codes : streams) {
        BitWriter bits;
        for (const std::uint32_t code : codes) bits.Bits(code, 9);
        const Bytes packed = bits.Finish();
        const Bytes archive =
            LocalEntry(MethodShrunk, 0, static_cast<std::uint32_t>(packed.size()), 5000, packed);
        const std::string label = "shrink stream of " + std::to_string(codes.size()) + " codes";
        EXPECT_NE(Run(Write(archive), 0, label), StatusOk) << label;
    }
    ExpectEngineStillWorks();
}

// ---- deflate: every table kind, over-subscribed and incomplete --------------------------

// The code-length code used by the well-formed headers below: symbol 1 has a 1-bit code,
// symbols 0 and 2 have 2-bit codes (canonical codes: 1 = "0", 0 = "10", 2 = "11").
// Sent with HCLEN 18, in the order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1 15.
constexpr int LengthOrderOfZero = 3, LengthOrderOfTwo = 15, LengthOrderOfOne = 17;

void DynamicHeader(BitWriter& bits, int literalCount, int distanceCount,
                   const std::vector<int>& codeLengthLengths) {
    bits.Bits(1, 1);  // final block
    bits.Bits(2, 2);  // dynamic
    bits.Bits(static_cast<std::uint32_t>(literalCount - 257), 5);
    bits.Bits(static_cast<std::uint32_t>(distanceCount - 1), 5);
    bits.Bits(static_cast<std::uint32_t>(codeLengthLengths.size() - 4), 4);
    for (const int length : codeLengthLengths) bits.Bits(static_cast<std::uint32_t>(length), 3);
}

std::vector<int> SmallCodeLengthCode() {
    std::vector<int> lengths(18, 0);
    lengths[LengthOrderOfZero] = 2;
    lengths[LengthOrderOfTwo] = 2;
    lengths[LengthOrderOfOne] = 1;
    return lengths;
}

// Sends lengths of 0, 1 or 2 with SmallCodeLengthCode.
void SendLengths(BitWriter& bits, const std::vector<int>& lengths) {
    for (const int length : lengths) {
        if (length == 1)
            bits.Code(0, 1);
        else if (length == 0)
            bits.Code(2, 2);
        else
            bits.Code(3, 2);
    }
}

std::vector<int> LengthsWith(int count, std::initializer_list<std::pair<int, int>> set) {
    std::vector<int> lengths(static_cast<std::size_t>(count), 0);
    for (const auto& [symbol, length] : set) lengths[static_cast<std::size_t>(symbol)] = length;
    return lengths;
}

struct DeflateCase {
    const char* name;
    Bytes stream;
};

std::vector<DeflateCase> BrokenDeflateStreams() {
    std::vector<DeflateCase> cases;
    auto add = [&cases](const char* name, BitWriter& bits) {
        for (int i = 0; i < 8; ++i) bits.Byte(0);  // something to read after the fault
        cases.push_back({name, bits.Finish()});
    };
    {
        BitWriter b;
        DynamicHeader(b, 257, 1, std::vector<int>(19, 1));
        add("code-length code over-subscribed", b);
    }
    {
        BitWriter b;
        DynamicHeader(b, 257, 1, {0, 0, 0, 2});
        add("code-length code incomplete (one code of length 2)", b);
    }
    {
        BitWriter b;
        DynamicHeader(b, 257, 1, SmallCodeLengthCode());
        SendLengths(b, std::vector<int>(257, 1));
        SendLengths(b, {1});
        add("literal/length code over-subscribed", b);
    }
    {
        BitWriter b;
        DynamicHeader(b, 257, 1, SmallCodeLengthCode());
        SendLengths(b, LengthsWith(257, {{65, 2}, {256, 2}}));
        SendLengths(b, {1});
        add("literal/length code incomplete", b);
    }
    {
        BitWriter b;
        DynamicHeader(b, 257, 1, SmallCodeLengthCode());
        SendLengths(b, LengthsWith(257, {{256, 1}}));
        SendLengths(b, {1});
        b.Code(1, 1);  // the free pattern of a single 1-bit code
        add("literal/length single code, free pattern used", b);
    }
    {
        BitWriter b;
        DynamicHeader(b, 257, 3, SmallCodeLengthCode());
        SendLengths(b, LengthsWith(257, {{65, 1}, {256, 1}}));
        SendLengths(b, {1, 1, 1});
        add("distance code over-subscribed", b);
    }
    {
        // literal/length: 65, 256, 257, 258 with 2-bit codes 00 01 10 11; distance: 0 and 1
        // with 2-bit codes 00 and 01, so 1x is free.
        BitWriter b;
        DynamicHeader(b, 259, 2, SmallCodeLengthCode());
        SendLengths(b, LengthsWith(259, {{65, 2}, {256, 2}, {257, 2}, {258, 2}}));
        SendLengths(b, {2, 2});
        b.Code(0, 2);  // literal 'A'
        b.Code(2, 2);  // length 3
        b.Code(3, 2);  // a distance pattern that is no code
        add("distance code incomplete, free pattern used", b);
    }
    {
        // Code-length code: 1 = "0", 0 = "10", 18 = "11" (repeat zero 11-138 times).
        BitWriter b;
        std::vector<int> clc(18, 0);
        clc[2] = 2;  // 18
        clc[LengthOrderOfZero] = 2;
        clc[LengthOrderOfOne] = 1;
        DynamicHeader(b, 257, 1, clc);
        b.Code(0, 1);
        b.Code(0, 1);
        for (int i = 0; i < 2; ++i) {
            b.Code(3, 2);
            b.Bits(127, 7);  // 138 zeros, twice: past the 258 lengths of the header
        }
        add("repeat code past the last length", b);
    }
    {
        BitWriter b;
        b.Bits(1, 1);
        b.Bits(1, 2);     // fixed codes
        b.Code(0xC6, 8);  // literal/length symbol 286
        add("fixed block, literal/length symbol 286", b);
    }
    {
        BitWriter b;
        b.Bits(1, 1);
        b.Bits(1, 2);
        b.Code(0x30 + 'A', 8);  // literal 'A'
        b.Code(1, 7);           // length 3 (symbol 257)
        b.Code(30, 5);          // distance symbol 30
        add("fixed block, distance symbol 30", b);
    }
    {
        BitWriter b;
        b.Bits(1, 1);
        b.Bits(3, 2);
        add("block type 3", b);
    }
    {
        BitWriter b;
        b.Bits(1, 1);
        b.Bits(0, 2);
        Bytes stored = b.Finish();
        stored.insert(stored.end(), {5, 0, 0x12, 0x34, 'a', 'b', 'c', 'd', 'e'});
        cases.push_back({"stored block whose NLEN is not the complement of LEN", stored});
    }
    return cases;
}

TEST_F(EngineHostile, DeflateTablesOverSubscribedOrIncomplete) {
    for (const auto& c : BrokenDeflateStreams()) {
        const Bytes archive =
            LocalEntry(MethodDeflated, 0, static_cast<std::uint32_t>(c.stream.size()), 1000, c.stream);
        EXPECT_EQ(Run(Write(archive), 0, c.name), StatusArchiveError) << c.name;
        // The same stream with its sizes left to a data descriptor.
        const Bytes deferred = LocalEntry(MethodDeflated, FlagDescriptor, 0, 0, c.stream, 0);
        EXPECT_EQ(Run(Write(deferred), 0, c.name), StatusArchiveError) << c.name << " (sizes deferred)";
    }
    ExpectEngineStillWorks();
}

// ---- implode: the three trees ------------------------------------------------------------

// A tree as sent: a count byte, then (length - 1) | (repeat - 1) << 4 per run of 16.
Bytes Tree(int codes, int length, int runs = -1) {
    const int fullRuns = runs >= 0 ? runs : codes / 16;
    Bytes out{static_cast<std::uint8_t>(fullRuns - 1)};
    for (int i = 0; i < fullRuns; ++i) out.push_back(static_cast<std::uint8_t>(0xF0 | (length - 1)));
    return out;
}

TEST_F(EngineHostile, ImplodeTreesOverSubscribedOrIncomplete) {
    const Bytes goodLiteral = Tree(256, 8), goodLength = Tree(64, 6), goodDistance = Tree(64, 6);
    struct Case {
        const char* name;
        std::uint16_t flags;
        Bytes trees;
    };
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const std::vector<Case> cases = {
        {"literal tree over-subscribed", FlagLiteralTree, join({Tree(256, 1), goodLength, goodDistance})},
        {"literal tree incomplete", FlagLiteralTree, join({Tree(256, 16), goodLength, goodDistance})},
        {"literal tree runs past 256 codes", FlagLiteralTree,
         join({Tree(256, 8, 17), goodLength, goodDistance})},
        {"literal tree runs short of 256 codes", FlagLiteralTree,
         join({Tree(256, 8, 15), goodLength, goodDistance})},
        {"length tree over-subscribed", FlagLiteralTree, join({goodLiteral, Tree(64, 1), goodDistance})},
        {"length tree incomplete", FlagLiteralTree | FlagEightK,
         join({goodLiteral, Tree(64, 16), goodDistance})},
        {"length tree over-subscribed, two trees", 0, join({Tree(64, 5), goodDistance})},
        {"length tree incomplete, two trees", FlagEightK, join({Tree(64, 7), goodDistance})},
        {"distance tree over-subscribed", FlagLiteralTree, join({goodLiteral, goodLength, Tree(64, 2)})},
        {"distance tree incomplete", FlagLiteralTree, join({goodLiteral, goodLength, Tree(64, 12)})},
        {"distance tree over-subscribed, two trees", FlagEightK, join({goodLength, Tree(64, 1)})},
        {"distance tree incomplete, two trees", 0, join({goodLength, Tree(64, 16)})},
        {"distance tree runs past 64 codes", 0, join({goodLength, Tree(64, 6, 5)})},
    };
    for (const auto& c : cases) {
        Bytes data = c.trees;
        data.insert(data.end(), 32, 0x55);
        const Bytes archive =
            LocalEntry(MethodImploded, c.flags, static_cast<std::uint32_t>(data.size()), 500, data);
        EXPECT_EQ(Run(Write(archive), 0, c.name), StatusArchiveError) << c.name;
    }
    ExpectEngineStillWorks();
}

// ---- the reference archives, damaged, by their original header offsets -------------------

struct FixtureEntry {
    std::uint32_t headerOffset, dataEnd, crc;
    bool folder;
};

std::vector<FixtureEntry> EntriesOf(const Bytes& archive, std::vector<std::size_t>& marks) {
    std::vector<FixtureEntry> entries;
    for (const auto& record : ziptest::ReadCentralDirectory(archive)) {
        const std::uint32_t at = record.HeaderOffset;
        const std::uint32_t dataStart = at + LocalHeader::Size +
                                        hostile::Get16(archive, at + LocalHeader::NameLengthAt) +
                                        hostile::Get16(archive, at + LocalHeader::ExtraLengthAt);
        std::uint32_t end = dataStart + record.CompressedSize;
        if (record.Flags & FlagDescriptor) end += 16;
        entries.push_back(
            {record.HeaderOffset, end, record.Crc, !record.Name.empty() && record.Name.back() == '/'});
        marks.insert(marks.end(), {record.HeaderOffset, dataStart, end, record.RecordOffset});
    }
    return entries;
}

const char* const Fixtures[] = {"deflate-mixed.zip", "implode-4k-2trees.zip", "implode-8k-3trees.zip",
                                "implode-mixed.zip", "reduce-factor1.zip",    "reduce-factor4.zip",
                                "shrink-mixed.zip",  "shrink-small.zip",      "stored-mixed.zip"};

// Cut at a dense sample of lengths: an entry whose bytes all survive must still extract;
// one cut short must fail cleanly (or, if what was lost was not needed, match its CRC).
TEST_F(EngineHostile, ReferenceArchivesCutShort) {
    SKIP_WITHOUT_FIXTURES();
    for (const char* name : Fixtures) {
        const Bytes original = testsupport::ReadBytes(testsupport::ToHostPath(testsupport::Fixture(name)));
        std::vector<std::size_t> marks{original.size()};
        const std::vector<FixtureEntry> entries = EntriesOf(original, marks);
        const auto lengths = hostile::CutLengths(original.size(), marks, 40, 3, 60);
        for (std::size_t i = 0; i < lengths.size(); ++i) {
            const std::string archive = Write(hostile::Truncated(original, lengths[i]));
            for (const auto& entry : entries) {
                if (entry.folder) continue;
                const std::string label = std::string(name) + " cut at " + std::to_string(lengths[i]) +
                                          ", entry at " + std::to_string(entry.headerOffset);
                const bool whole = entry.dataEnd <= lengths[i];
                // Extracting writes files: every third length is enough to see none is left.
                if (i % 3 == 0 || whole) {
                    const hostile::Outcome out = hostile::ExtractChecked(
                        archive, static_cast<std::int32_t>(entry.headerOffset), Output(), &entry.crc);
                    EXPECT_EQ(out.Problem, "") << label;
                    // A decoder reads a few bytes ahead of its last code; right at the cut
                    // that read-ahead meets the end of the file, which inflate and explode
                    // report as running out of input.
                    if (whole && entry.dataEnd + ReadAhead <= lengths[i]) {
                        EXPECT_EQ(out.Status, StatusOk) << label;
                    } else if (whole) {
                        EXPECT_TRUE(out.Status == StatusOk || out.Status == StatusReadError) << label;
                    }
                } else {
                    const hostile::Outcome out =
                        hostile::TestChecked(archive, static_cast<std::int32_t>(entry.headerOffset));
                    EXPECT_EQ(out.Problem, "") << label;
                }
            }
            if (HasFailure()) return;
        }
    }
}

// About 1 % of the bytes changed, many seeds: whatever the damage hits (headers, sizes,
// trees, codes), each entry ends with a status and a failed one leaves no file.
TEST_F(EngineHostile, ReferenceArchivesWithBytesChanged) {
    SKIP_WITHOUT_FIXTURES();
    constexpr std::uint32_t Seeds = 40;
    constexpr unsigned PerMille = 10;
    for (const char* name : Fixtures) {
        const Bytes original = testsupport::ReadBytes(testsupport::ToHostPath(testsupport::Fixture(name)));
        std::vector<std::size_t> marks;
        const std::vector<FixtureEntry> entries = EntriesOf(original, marks);
        for (std::uint32_t seed = 1; seed <= Seeds; ++seed) {
            const Bytes damaged = hostile::Flipped(original, seed, PerMille);
            const std::string archive = Write(damaged);
            for (const auto& entry : entries) {
                const std::uint32_t flags =
                    hostile::Get16(damaged, entry.headerOffset + LocalHeader::FlagsAt);
                const std::uint32_t localCrc =
                    hostile::Get32(damaged, entry.headerOffset + LocalHeader::CrcAt);
                const std::string label = std::string(name) + " seed " + std::to_string(seed) +
                                          ", entry at " + std::to_string(entry.headerOffset);
                const hostile::Outcome out =
                    hostile::ExtractChecked(archive, static_cast<std::int32_t>(entry.headerOffset), Output(),
                                            (flags & FlagDescriptor) ? nullptr : &localCrc);
                EXPECT_EQ(out.Problem, "") << label;
            }
            if (HasFailure()) return;
        }
    }
}

}  // namespace

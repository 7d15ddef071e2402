// Method 1 (shrink): hand-made code streams for the LZW rules that matter (the code being
// defined, widening, partial clears, the full table), the faults a damaged table can cause,
// and the reference archives.
#include <gtest/gtest.h>

#include "legacy_support.h"
#include "packdefs/records.h"
#include "testsupport.h"
#include "unzip/engine.h"

namespace {

using legacy::Bytes;
using legacy::ToBytes;
using unzip::ExtractStatus;

using packdefs::MethodShrunk;

// Writes codes at the current width; Widen and Clear send the control code and its sub-code.
class ShrinkStream {
  public:
    ShrinkStream& Code(int code) {
        bits_.Put(static_cast<std::uint32_t>(code), width_);
        return *this;
    }
    ShrinkStream& Codes(std::initializer_list<int> codes) {
        for (int c : codes) Code(c);
        return *this;
    }
    ShrinkStream& Widen() {
        Code(256).Code(1);
        ++width_;
        return *this;
    }
    ShrinkStream& Clear() { return Code(256).Code(2); }
    ShrinkStream& SubCode(int sub) { return Code(256).Code(sub); }
    Bytes Finish() const { return bits_.Finish(); }

  private:
    legacy::BitWriter bits_;
    int width_ = 9;
};

legacy::RunResult Unshrink(const Bytes& packed, const Bytes& expected) {
    return legacy::ExtractPacked(MethodShrunk, 0, packed, expected);
}

struct GoodStream {
    const char* Name;
    ShrinkStream Stream;
    std::string Expected;
};

TEST(UnshrinkTest, HandMadeStreamsDecode) {
    const GoodStream cases[] = {
        {"the code being defined repeats the previous string plus its first byte",
         ShrinkStream().Codes({65, 257}), "AAA"},
        {"a table code stands for its prefix string and suffix", ShrinkStream().Codes({65, 66, 257, 258}),
         "ABABBA"},
        {"a first code above 255 is written as its low 8 bits", ShrinkStream().Codes({256 + 'x', 'y'}), "xy"},
        {"codes after a widening are read 10 bits wide", ShrinkStream().Code('a').Widen().Codes({'b', 257}),
         "abab"},
        {"four widenings reach 13 bits",
         ShrinkStream().Code('a').Widen().Widen().Widen().Widen().Codes({'b', 257}), "abab"},
        // 257 "AB", 258 "BA", 259 "ABC" (prefix 257); the clear frees 258 and 259 and keeps 257;
        // then 258 becomes "CD" and 259 "DA", the freed codes being handed out again in order.
        {"a partial clear frees the leaves and keeps the prefixes",
         ShrinkStream().Codes({'A', 'B', 257, 'C'}).Clear().Codes({'D', 257, 258, 259}), "ABABCDABCDDA"},
        // 260 "de" is read, then 'f' makes 262 "def" (prefix 260), then 260 is read again: the
        // first clear frees every code but 260. 'g' reuses 257 as "deg" with the prefix 260,
        // 257 itself makes 258 "gd", 'h' makes 259 "degh" (prefix 257); the free list's head is
        // then 261, so the second clear scans 257..260 and must keep 260, the highest code, as
        // the prefix of 257. 257 then still gives "deg".
        {"a second partial clear keeps the highest code scanned when a reused code has it as prefix",
         ShrinkStream()
             .Codes({'a', 'b', 'c', 'd', 'e', 260, 'f', 260})
             .Clear()
             .Codes({'g', 257, 'h'})
             .Clear()
             .Code(257),
         "abcdedefdegdeghdeg"},
        {"a partial clear with nothing to free changes nothing",
         ShrinkStream().Code('A').Clear().Codes({'B', 257}), "ABAB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto r = Unshrink(c.Stream.Finish(), ToBytes(c.Expected));
        EXPECT_EQ(r.Status, unzip::StatusOk);
        EXPECT_EQ(r.Output, ToBytes(c.Expected));
    }
}

TEST(UnshrinkTest, OutputAroundTheBufferSize) {
    // The output goes out in pieces of 767 bytes; every length around that size comes out whole.
    for (const int size : {1, 766, 767, 768, 1534, 1535, 5000}) {
        SCOPED_TRACE(size);
        ShrinkStream s;
        Bytes expected;
        for (int i = 0; i < size; ++i) {
            const int byte = (i * 7) % 256;
            s.Code(byte);
            expected.push_back(static_cast<std::uint8_t>(byte));
        }
        const auto r = Unshrink(s.Finish(), expected);
        EXPECT_EQ(r.Status, unzip::StatusOk);
        EXPECT_EQ(r.Output, expected);
    }
}

TEST(UnshrinkTest, BitsShortOfACodeAtTheEndAreNotRead) {
    // Two 9-bit codes in three bytes: the 6 bits left are fewer than a code and stay unread,
    // although the archive goes on after the entry.
    const Bytes packed = ShrinkStream().Codes({'o', 'k'}).Finish();
    ASSERT_EQ(packed.size(), 3u);
    const auto r = Unshrink(packed, ToBytes("ok"));
    EXPECT_EQ(r.Status, unzip::StatusOk);
    EXPECT_EQ(r.Output, ToBytes("ok"));
}

TEST(UnshrinkTest, FullTableAndTheClearThatScansCode8192) {
    // 7,937 literals define every table code 257..8192 (each string is two literals). With the
    // table full no code is added; the clear then frees everything, 8192 included, and 257 is
    // handed out again first.
    ShrinkStream s;
    Bytes expected;
    auto literal = [](int i) { return (i * 37 + 11) % 256; };
    constexpr int Literals = 7937;
    for (int i = 0; i < Literals; ++i) {
        s.Code(literal(i));
        expected.push_back(static_cast<std::uint8_t>(literal(i)));
    }
    s.Widen().Widen().Widen().Widen();
    // 8191 was defined by literal 7935 after 7934.
    s.Code(8191);
    expected.push_back(static_cast<std::uint8_t>(literal(7934)));
    expected.push_back(static_cast<std::uint8_t>(literal(7935)));
    s.Code('Q');  // table full: nothing added
    expected.push_back('Q');
    s.Clear().Code('R').Code(257);  // 257 = "Q" + "R"
    for (char ch : std::string("RQR")) expected.push_back(static_cast<std::uint8_t>(ch));
    const auto r = Unshrink(s.Finish(), expected);
    EXPECT_EQ(r.Status, unzip::StatusOk);
    EXPECT_EQ(r.Output, expected);
}

TEST(UnshrinkTest, AFreeCodeAsPrefixSurvivesAPartialClear) {
    // 300 is read while free and becomes the prefix of 258. The clear must leave 300's free-list
    // link alone: the literals that follow hand out 257..301 in order, and 300 then holds the
    // string of literal 43 and 44 after the clear.
    ShrinkStream s;
    s.Codes({'A', 300, 'B'}).Clear();
    std::string expected = "AAAB";
    auto literal = [](int k) { return static_cast<char>('a' + k % 26); };
    for (int k = 1; k <= 45; ++k) {
        s.Code(literal(k));
        expected += literal(k);
    }
    s.Code(300);
    expected += literal(43);
    expected += literal(44);
    const auto r = Unshrink(s.Finish(), ToBytes(expected));
    EXPECT_EQ(r.Status, unzip::StatusOk);
    EXPECT_EQ(r.Output, ToBytes(expected));
}

struct BadStream {
    const char* Name;
    ShrinkStream Stream;
    unzip::Fault Expected;
};

TEST(UnshrinkCorruptTest, BrokenStreamsEndWithAnArchiveError) {
    using unzip::Fault;
    const BadStream cases[] = {
        {"a fifth widening", ShrinkStream().Code('a').Widen().Widen().Widen().Widen().Widen().Code('b'),
         Fault::CodeWidth},
        {"sub-code 0", ShrinkStream().Code('a').SubCode(0).Code('b'), Fault::ControlCode},
        {"sub-code 3", ShrinkStream().Code('a').SubCode(3).Code('b'), Fault::ControlCode},
        // 258 is read while free and not the code being defined; 257 takes its place, and the
        // next entry, 258, gets the previous code 258 as its own prefix: a chain that loops.
        {"a prefix chain that comes back on itself", ShrinkStream().Codes({'A', 258, 'B', 258, 'C'}),
         Fault::CodeChain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto r = Unshrink(c.Stream.Finish(), ToBytes("whatever"));
        EXPECT_EQ(r.Status, unzip::StatusArchiveError);
        EXPECT_EQ(unzip::ProcessEngine().LastFault, c.Expected);
        EXPECT_FALSE(r.OutputExists);
    }
}

TEST(UnshrinkCorruptTest, AFileEndingBeforeItsDeclaredSizeIsAReadError) {
    // Literal codes only, with nothing after them in the file, under a header that promises
    // far more packed bytes. Past the end the block reader serves its last block again; the
    // decoder must stop at the first code that needs such filler instead of decoding it for as
    // long as the size says (minutes for 2 GiB).
    ShrinkStream s;
    for (int i = 0; i < 3000; ++i) s.Code('a' + i % 26);
    const Bytes packed = s.Finish();
    for (const std::uint32_t declared : {0x10000000u, 0x7FFFFFF0u}) {
        SCOPED_TRACE(declared);
        ziptest::ZipEntry entry = ziptest::PackedEntry("cut.bin", MethodShrunk, packed, ToBytes("x"));
        entry.LocalCompressedSize = declared;
        entry.LocalUncompressedSize = 0x7FFFFFFF;
        ziptest::ZipBuilder zip;
        zip.Add(entry);
        Bytes bytes = zip.Build();
        bytes.resize(zip.DataOffset(0) + packed.size());  // the file ends with the entry's data

        testsupport::TempDir dir;
        const std::string archive = dir.HostJoin("cut.zip");
        testsupport::WriteBytes(archive, bytes);
        const auto r = legacy::ExtractFrom(archive, zip.HeaderOffset(0));
        EXPECT_EQ(r.Status, unzip::StatusReadError);
        EXPECT_EQ(unzip::ProcessEngine().LastFault, unzip::Fault::InputEnded);
        EXPECT_FALSE(r.OutputExists);
    }
}

TEST(UnshrinkCorruptTest, SizesLeftToADescriptorAreRefused) {
    const Bytes plain = ToBytes("AB");
    ziptest::ZipEntry entry = ziptest::WithDescriptor(
        ziptest::PackedEntry("deferred.bin", MethodShrunk, ShrinkStream().Codes({'A', 'B'}).Finish(), plain));
    const auto r = legacy::ExtractEntryAlone(entry);
    EXPECT_EQ(r.Status, unzip::StatusUnsupported);
    EXPECT_FALSE(r.OutputExists);
}

}  // namespace

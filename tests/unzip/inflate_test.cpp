// Inflate, driven through the entry extractor on small archives.
//
// Hand-made streams (a small DEFLATE writer below, with a model of the expected output)
// cover the format's corners one row at a time: good streams in InflateTest, corrupt ones
// in InflateCorruptTest. Round trips take every deflated entry of the reference archives
// and of the archives made at build time by Python's zlib and Debian's zip at every
// level. Every case runs twice, with the fast decoding loop and with the careful loop
// alone, and the progress-report tests check that both loops refill their input at the
// same moments and leave the same state behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "canonical_codes.h"
#include "packdefs/records.h"
#include "platform/platform.h"
#include "testsupport.h"
#include "unzip/inflate_testing.h"
#include "unzip/engine.h"
#include "unzip/unzip.h"
#include "zipbuilder.h"

namespace {

using namespace unzip;
using ziptest::Bytes;
using ziptest::ZipBuilder;
using ziptest::ZipEntry;

using packdefs::MethodDeflated;
using packdefs::MethodShrunk;
constexpr unsigned WindowBytes = 32768;

Bytes Pattern(std::size_t size, std::uint32_t seed) { return testsupport::NoiseBytes(size, seed); }

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// ---- A small DEFLATE writer -------------------------------------------------------------

const unsigned LengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const unsigned LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const unsigned DistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                   193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const unsigned DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const int CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

using Lengths = std::vector<std::uint16_t>;

// Lengths of `count` symbols giving a complete code to exactly the symbols in `used`
// (one code of length 1 when there is one symbol).
Lengths CompleteFor(std::size_t count, const std::vector<unsigned>& used) {
    Lengths lengths(count, 0);
    const unsigned m = static_cast<unsigned>(used.size());
    unsigned bits = 1;
    while ((1u << bits) < m) ++bits;
    const unsigned shorter = (1u << bits) - m; // codes one bit shorter
    for (unsigned i = 0; i < m; ++i) lengths[used[i]] = static_cast<std::uint16_t>(i < shorter ? bits - 1 : bits);
    if (m == 1) lengths[used[0]] = 1;
    return lengths;
}

std::vector<unsigned> Range(unsigned first, unsigned last) {
    std::vector<unsigned> r;
    for (unsigned s = first; s <= last; ++s) r.push_back(s);
    return r;
}

Lengths FixedLiteralLengths() {
    Lengths l(288);
    for (int s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    return l;
}

// A code-length symbol with its extra bits, as sent in a dynamic block's header.
struct Token {
    unsigned Symbol;
    unsigned Extra = 0;
};

class DeflateWriter {
public:
    DeflateWriter& Bits(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            if (bitCount_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1u) bytes_.back() |= static_cast<std::uint8_t>(1u << (bitCount_ % 8));
            ++bitCount_;
        }
        return *this;
    }
    DeflateWriter& PadWithOnes() {
        while (bitCount_ % 8 != 0) Bits(1, 1);
        return *this;
    }
    DeflateWriter& Align() {
        while (bitCount_ % 8 != 0) Bits(0, 1);
        return *this;
    }

    DeflateWriter& Stored(bool final, const Bytes& data, std::optional<std::uint16_t> complement = {}) {
        Bits(final, 1).Bits(0, 2).Align();
        const auto len = static_cast<std::uint16_t>(data.size());
        Bits(len, 16).Bits(complement.value_or(static_cast<std::uint16_t>(~len)), 16);
        for (auto b : data) Bits(b, 8);
        expected_.insert(expected_.end(), data.begin(), data.end());
        return *this;
    }
    DeflateWriter& Fixed(bool final) {
        Bits(final, 1).Bits(1, 2);
        UseCodes(FixedLiteralLengths(), Lengths(32, 5));
        return *this;
    }
    // A dynamic block header. Without `tokens`, each length is sent as its own symbol;
    // without `codeLengths`, every code-length symbol gets a 4- or 5-bit code.
    DeflateWriter& Dynamic(bool final, const Lengths& literal, const Lengths& distance,
                           std::optional<std::vector<Token>> tokens = {}, std::optional<Lengths> codeLengths = {},
                           int codeLengthCount = 19) {
        Bits(final, 1).Bits(2, 2);
        Bits(static_cast<std::uint32_t>(literal.size() - 257), 5);
        Bits(static_cast<std::uint32_t>(distance.size() - 1), 5);
        Bits(static_cast<std::uint32_t>(codeLengthCount - 4), 4);
        Lengths cl = codeLengths.value_or(DefaultCodeLengths());
        for (int i = 0; i < codeLengthCount; ++i) Bits(cl[CodeLengthOrder[i]], 3);
        if (!tokens) {
            tokens.emplace();
            for (auto l : literal) tokens->push_back({l});
            for (auto l : distance) tokens->push_back({l});
        }
        const auto codes = CanonicalCodes(cl);
        for (const Token& t : *tokens) {
            Huffman(codes[t.Symbol], cl[t.Symbol]);
            if (t.Symbol == 16) Bits(t.Extra, 2);
            if (t.Symbol == 17) Bits(t.Extra, 3);
            if (t.Symbol == 18) Bits(t.Extra, 7);
        }
        UseCodes(literal, distance);
        return *this;
    }
    DeflateWriter& BlockType3(bool final) { return Bits(final, 1).Bits(3, 2); }

    DeflateWriter& Literal(std::uint8_t b) {
        Symbol(b);
        expected_.push_back(b);
        return *this;
    }
    DeflateWriter& Literals(const Bytes& data) {
        for (auto b : data) Literal(b);
        return *this;
    }
    DeflateWriter& End() { return Symbol(256); }
    // A length symbol with the value of its extra bits, then a distance symbol likewise.
    DeflateWriter& LengthSymbol(unsigned symbol, unsigned extra) {
        Symbol(symbol);
        const unsigned i = symbol - 257;
        if (i < 29) {
            Bits(extra, static_cast<int>(LengthExtra[i]));
            pendingLength_ = LengthBase[i] + extra;
        }
        return *this;
    }
    DeflateWriter& DistanceSymbol(unsigned symbol, unsigned extra) {
        Huffman(distanceCodes_[symbol], distanceLengths_[symbol]);
        if (symbol < 30) {
            Bits(extra, static_cast<int>(DistanceExtra[symbol]));
            Copy(pendingLength_, DistanceBase[symbol] + extra);
        }
        return *this;
    }
    DeflateWriter& Match(unsigned length, unsigned distance) {
        unsigned ls = 28;
        while (length != 258 && LengthBase[ls] > length) --ls;
        if (length == 258) ls = 28;
        unsigned ds = 29;
        while (DistanceBase[ds] > distance) --ds;
        LengthSymbol(257 + ls, length - LengthBase[ls]);
        return DistanceSymbol(ds, distance - DistanceBase[ds]);
    }

    Bytes Stream() const { return bytes_; }
    const Bytes& Expected() const { return expected_; }

private:
    static Lengths DefaultCodeLengths() {
        Lengths cl(19);
        for (int s = 0; s < 19; ++s) cl[s] = s < 13 ? 4 : 5; // 13/16 + 6/32 = 1
        return cl;
    }
    void UseCodes(const Lengths& literal, const Lengths& distance) {
        literalLengths_ = literal;
        literalCodes_ = CanonicalCodes(literal);
        distanceLengths_ = distance;
        distanceCodes_ = CanonicalCodes(distance);
    }
    void Huffman(std::uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i) Bits((code >> i) & 1u, 1);
    }
    DeflateWriter& Symbol(unsigned s) {
        Huffman(literalCodes_[s], literalLengths_[s]);
        return *this;
    }
    // The expected output: a ring that starts zero-filled, so reaching before the first
    // byte gives zeros.
    void Copy(unsigned length, unsigned distance) {
        for (unsigned i = 0; i < length; ++i) {
            const std::size_t pos = expected_.size();
            expected_.push_back(pos >= distance ? expected_[pos - distance] : 0);
        }
    }

    Bytes bytes_;
    std::size_t bitCount_ = 0;
    Bytes expected_;
    Lengths literalLengths_, distanceLengths_;
    std::vector<std::uint32_t> literalCodes_, distanceCodes_;
    unsigned pendingLength_ = 0;
};

// ---- Running entries ---------------------------------------------------------------------

// Restores the fast loop whatever a test does.
struct FastLoop {
    explicit FastLoop(bool on) { unzip::testing::SetInflateFastLoop(on); }
    ~FastLoop() { unzip::testing::SetInflateFastLoop(true); }
};

// Runs the fast loop's routine compiled for every processor, not the BMI2 one, while it lives.
struct GenericFastLoop {
    GenericFastLoop() { unzip::testing::SetInflateBmi2(false); }
    ~GenericFastLoop() { unzip::testing::SetInflateBmi2(true); }
};

const bool BothLoops[] = {true, false};

std::string LoopName(bool fast) { return fast ? "fast loop" : "careful loop only"; }

class InflateTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (receiver_ != platform::NoWindow) platform::DestroyReceiver(receiver_);
        EXPECT_FALSE(ProcessEngine().EngineBusy);
    }

    struct Result {
        ExtractStatus Status;
        Bytes Output; // empty when no file was left
    };

    // Extracts a one-entry archive of `stream` whose CRC and size describe `plain`.
    // With `localSize`, the local header claims fewer compressed bytes than follow it.
    Result Extract(const Bytes& stream, const Bytes& plain, bool descriptor,
                   std::optional<std::uint32_t> localSize = {}) {
        ZipEntry entry = ziptest::PackedEntry("entry.bin", MethodDeflated, stream, plain);
        if (descriptor) entry = ziptest::WithDescriptor(entry);
        entry.LocalCompressedSize = localSize;
        ZipBuilder zip;
        zip.Add(entry);
        zip.WriteTo(dir_.HostJoin("test.zip"));
        const std::string out = dir_.Join("out.bin");
        const ExtractStatus status = ExtractEntry(dir_.Join("test.zip").c_str(), out.c_str(), 0,
                                                  static_cast<std::int32_t>(zip.HeaderOffset(0)), receiver_,
                                                  receiver_ != platform::NoWindow ? 1 : 0);
        Result r{status, {}};
        if (testsupport::FileExists(dir_.HostJoin("out.bin"))) r.Output = testsupport::ReadBytes(dir_.HostJoin("out.bin"));
        return r;
    }

    testsupport::TempDir dir_;
    platform::WindowHandle receiver_ = platform::NoWindow;
};

// ---- Good streams ------------------------------------------------------------------------

struct GoodCase {
    const char* Name;
    std::function<void(DeflateWriter&)> Write;
};

// The last write position at which the fast loop starts a round: a literal and a match of
// 258 bytes from there leave the Window's last byte unwritten, as they must (only the
// careful loop fills the Window and writes it out).
constexpr unsigned FastLoopLastStart = WindowBytes - 1 - 258 - 1;

std::vector<GoodCase> GoodCases() {
    const Bytes lap = Pattern(WindowBytes, 7);
    // A stored block brings the write position to `start`; a dynamic block of 2-bit codes
    // (so that each symbol is found in the first-level table) then sends a literal and a
    // match of 258 bytes, and literals after it that fill the Window and go on past it.
    const auto literalAndLongestMatchAt = [](unsigned start) {
        return [start](DeflateWriter& w) {
            w.Stored(false, Pattern(start, 12));
            w.Dynamic(true, CompleteFor(286, {'x', 'y', 256, 285}), CompleteFor(1, {0}))
                .Literal('x')
                .Match(258, 1)
                .Literals(Text("yxyx"))
                .End();
        };
    };
    return {
        {"a single stored block of length 0", [](DeflateWriter& w) { w.Stored(true, {}); }},
        {"stored blocks, one empty in the middle",
         [](DeflateWriter& w) { w.Stored(false, Pattern(100, 1)).Stored(false, {}).Stored(true, Text("end")); }},
        {"a stored block after Huffman blocks starts at the next byte",
         [](DeflateWriter& w) {
             w.Fixed(false).Literal('a').End();
             w.Dynamic(false, CompleteFor(259, {'b', 'c', 256, 258}), CompleteFor(2, {1}))
                 .Literals(Text("bcb"))
                 .Match(4, 2)
                 .End();
             w.Stored(true, Text("stored bytes"));
         }},
        {"stored bytes straddling the window's end",
         [](DeflateWriter& w) { w.Stored(false, Pattern(30000, 2)).Stored(true, Pattern(5000, 3)); }},
        {"288 literal/length and 32 distance codes, used below 286 and 30",
         [](DeflateWriter& w) {
             w.Dynamic(true, CompleteFor(288, Range(0, 287)), CompleteFor(32, Range(0, 31)))
                 .Literals(Text("abcdefgh"))
                 .Match(258, 8)
                 .Match(3, 1)
                 .LengthSymbol(285, 0)
                 .DistanceSymbol(29, 0) // reaches before the first byte
                 .End();
         }},
        {"code-length 16 first repeats 0, and after 17 too",
         [](DeflateWriter& w) {
             // Literals 0-5 get no code through two 16s first, 8-10 through a 17 and 11-13
             // through a 16 right after it.
             std::vector<unsigned> used = {6, 7};
             for (unsigned s : Range(14, 256)) used.push_back(s);
             const Lengths lit = CompleteFor(257, used);
             std::vector<Token> t = {{16, 0}, {16, 0}, {lit[6]}, {lit[7]}, {17, 0}, {16, 0}};
             for (unsigned s = 14; s < 257; ++s) t.push_back({lit[s]});
             t.push_back({1}); // the one distance length
             w.Dynamic(true, lit, CompleteFor(1, {0}), t).Literals(Text("\x06\x07\x0e\xff")).End();
         }},
        {"a repeat that runs from literal into distance lengths and ends exactly on the last",
         [](DeflateWriter& w) {
             Lengths lit(258, 9); // literals: 256 codes of 9 bits, half the patterns
             lit[256] = 2;
             lit[257] = 2;
             std::vector<Token> t = {{9}};
             for (int i = 0; i < 42; ++i) t.push_back({16, 3}); // 252 more nines
             t.push_back({16, 0});                              // 3 more: 256
             t.push_back({2});                                  // the end of block
             t.push_back({16, 2});                              // 5 more: symbol 257 and 4 distances
             w.Dynamic(true, lit, Lengths(4, 2), t).Literals(Text("xyz")).Match(3, 2).Match(3, 4).Match(3, 1).End();
         }},
        {"a distance code of one code of length 1",
         [](DeflateWriter& w) {
             w.Dynamic(true, CompleteFor(260, {'a', 'b', 256, 258, 259}), CompleteFor(5, {4}))
                 .Literals(Text("ab"))
                 .Match(5, 5)
                 .Match(4, 6)
                 .End();
         }},
        {"a literal-only block with no distance codes at all",
         [](DeflateWriter& w) {
             w.Dynamic(true, CompleteFor(257, {'l', 'i', 't', 'e', 256}), Lengths(1, 0)).Literals(Text("little")).End();
         }},
        {"a literal/length code of a single code of length 1 (the end of block)",
         [](DeflateWriter& w) {
             w.Dynamic(false, CompleteFor(257, {256}), CompleteFor(1, {0})).End();
             w.Stored(true, Text("after"));
         }},
        {"symbol 284 with extra bits 31 gives length 258",
         [](DeflateWriter& w) { w.Fixed(true).Literal('z').LengthSymbol(284, 31).DistanceSymbol(0, 0).End(); }},
        {"distance 1 and length 258 repeat the last byte",
         [](DeflateWriter& w) { w.Fixed(true).Literals(Text("pq")).Match(258, 1).Match(258, 1).End(); }},
        {"distance 32768 copies the previous lap from the write position on",
         [lap](DeflateWriter& w) {
             w.Stored(false, lap).Fixed(true).Match(258, 32768).Match(100, 32768).Literal('!').Match(40, 32768).End();
         }},
        {"short matches leave the previous lap right after them as it was",
         [lap](DeflateWriter& w) {
             // Each distance of 32,768 - j reads the previous lap j bytes after the write
             // position: bytes a short match just before must not have disturbed.
             w.Stored(false, lap).Fixed(true);
             for (unsigned k = 0; k < 40; ++k) w.Match(3 + k % 14, 16 + k).Match(20, 32768 - k % 16);
             w.End();
         }},
        {"a match across the window's end is split and its source wraps",
         [lap](DeflateWriter& w) {
             w.Stored(false, Bytes(lap.begin(), lap.begin() + 32700));
             w.Fixed(true).Match(200, 150); // destination crosses 32768
             w.Match(100, 160);             // source crosses 32768 (now at 132)
             w.Match(258, 20000).Match(258, 5).End();
         }},
        {"a match reaching before the first byte copies zeros",
         [](DeflateWriter& w) {
             w.Fixed(true).Literal('A').Match(5, 10).Literal('B').Match(258, 32768).Match(10, 3).End();
         }},
        {"a literal and a 258-byte match at the fast loop's last start position",
         literalAndLongestMatchAt(FastLoopLastStart)},
        {"a literal and a 258-byte match one byte past the fast loop's last start position",
         literalAndLongestMatchAt(FastLoopLastStart + 1)},
        {"output of exactly two windows",
         [](DeflateWriter& w) {
             w.Stored(false, Pattern(40000, 4)).Fixed(true);
             for (int i = 0; i < 98; ++i) w.Match(258, 1 + 7 * i);
             w.Match(252, 300).End();
         }},
        {"fixed-block distances with 13 extra bits",
         [](DeflateWriter& w) {
             w.Stored(false, Pattern(32768, 5)).Fixed(true).Match(30, 24577).Match(31, 32767).Match(12, 30000).End();
         }},
        {"codes longer than the lookup bits go through linked tables",
         [](DeflateWriter& w) {
             // Literals 'a'..'o' of lengths 1..15 (two of 15) keep the code complete, the
             // end of block and two length symbols in the deep part; distances likewise.
             Lengths lit(266, 0);
             for (unsigned i = 0; i < 14; ++i) lit['a' + i] = static_cast<std::uint16_t>(i + 1);
             lit[256] = 15;
             lit['o'] = 15;
             // 'a'..'n' use 1/2 + ... + 1/16384; two codes of 15 fill the rest: end of
             // block and 'o'. Move the length symbols deep by splitting 'n' (14 bits).
             lit['n'] = 0;
             lit[265] = 15;
             lit[264] = 15;
             // Now lengths 14 is empty: 1..13 plus four of 15 is 1 - 1/8192 + 4/32768 = 1.
             Lengths dist(30, 0);
             for (unsigned i = 0; i < 12; ++i) dist[i] = static_cast<std::uint16_t>(i + 1);
             dist[12] = 13;
             dist[29] = 13;
             w.Dynamic(true, lit, dist).Literals(Text("abcmoo")).Match(11, 1).Match(10, 3).Match(11, 4);
             w.LengthSymbol(265, 1).DistanceSymbol(29, 8191).LengthSymbol(264, 0).DistanceSymbol(12, 40);
             w.Literals(Text("lmo")).End();
         }},
    };
}

TEST_F(InflateTest, HandMadeStreamsDecode) {
    for (const GoodCase& c : GoodCases()) {
        DeflateWriter w;
        c.Write(w);
        for (bool descriptor : {false, true}) {
            for (bool fast : BothLoops) {
                SCOPED_TRACE(std::string(c.Name) + (descriptor ? ", with a data descriptor, " : ", ") +
                             LoopName(fast));
                FastLoop loop(fast);
                const Result r = Extract(w.Stream(), w.Expected(), descriptor);
                ASSERT_EQ(r.Status, StatusOk);
                ASSERT_EQ(r.Output.size(), w.Expected().size());
                EXPECT_TRUE(r.Output == w.Expected());
            }
        }
    }
}

// An engine keeps its Window from one entry to the next and zeroes only what an entry may
// have written, and reads an archive it holds through one read-ahead: every entry must
// still start on zeros (a match reaching before the first byte copies them) and read its
// own bytes, after entries of every size, after failed ones and after a shrunk one (whose
// tables fill the whole Window, whatever little it writes), on the process's engine and
// on one of a program's own.
TEST_F(InflateTest, EveryEntryStartsOnAZeroedWindowWhateverCameBefore) {
    DeflateWriter reaching;  // its last match reaches back into unshrink's tables
    reaching.Fixed(true).Literal('A').Match(5, 10).Literal('B').Match(258, 32768).Match(10, 3);
    reaching.Match(258, 32000).End();
    DeflateWriter broken;  // fills part of the Window, then meets a distance code that has no meaning
    broken.Fixed(true)
        .Literals(Pattern(3000, 9))
        .Match(200, 7)
        .LengthSymbol(257, 0)
        .DistanceSymbol(30, 0)
        .End();
    const Bytes full = Bytes(40000, 0xFF);
    ZipBuilder zip;
    zip.Add(ziptest::StoredEntry("full.bin", full));  // writes the whole Window
    zip.Add(ziptest::PackedEntry("a.bin", MethodDeflated, reaching.Stream(), reaching.Expected()));
    zip.Add(ziptest::StoredEntry("small.bin", Bytes(100, 0xEE)));
    zip.Add(ziptest::PackedEntry("b.bin", MethodDeflated, reaching.Stream(), reaching.Expected()));
    ZipEntry failing = ziptest::PackedEntry("bad.bin", MethodDeflated, broken.Stream(), Pattern(10, 1));
    zip.Add(failing);
    zip.Add(ziptest::PackedEntry("c.bin", MethodDeflated, reaching.Stream(), reaching.Expected()));
    // The 9-bit codes of 'o' and 'k', least significant bit first: two bytes of output.
    zip.Add(ziptest::PackedEntry("shrunk.bin", MethodShrunk, Bytes{0x6F, 0xD6, 0x00}, Text("ok")));
    zip.Add(ziptest::PackedEntry("d.bin", MethodDeflated, reaching.Stream(), reaching.Expected()));
    zip.WriteTo(dir_.HostJoin("seq.zip"));
    const std::string archive = dir_.Join("seq.zip");
    const std::vector<ExtractStatus> expected = {StatusOk, StatusOk, StatusOk, StatusOk,
                                                 StatusArchiveError, StatusOk, StatusOk, StatusOk};
    unzip::EnginePtr own = unzip::NewEngine();
    for (unzip::EngineState* engine : {&unzip::ProcessEngine(), own.get()}) {
        for (const bool held : {false, true}) {
            SCOPED_TRACE(std::string(engine == own.get() ? "own engine" : "process engine") +
                         (held ? ", archive held" : ""));
            std::optional<unzip::ArchiveHold> hold;
            if (held) hold.emplace(*engine, archive.c_str());
            for (std::size_t i = 0; i < expected.size(); ++i) {
                EntryRequest request;
                request.ArchiveName = archive.c_str();
                request.HeaderOffset = zip.HeaderOffset(i);
                EXPECT_EQ(unzip::Extract(*engine, request), expected[i]) << i;
            }
        }
    }
}

// ---- Corrupt streams -----------------------------------------------------------------------

// Each row names the fault it shows: the check that must refuse the stream, not merely
// some check that does.
struct CorruptCase {
    const char* Name;
    std::function<void(DeflateWriter&)> Write;
    Fault Expected;
};

class InflateCorruptTest : public InflateTest {};

std::vector<CorruptCase> CorruptCases() {
    const Lengths lit288 = CompleteFor(288, Range(0, 287));
    const Lengths dist32 = CompleteFor(32, Range(0, 31));
    // A dynamic block whose header ends with a repeat that runs past its last length.
    const auto repeatPast = [](unsigned symbol, unsigned extra) {
        return [symbol, extra](DeflateWriter& w) {
            Lengths lit(257, 0);
            for (unsigned s = 0; s < 256; ++s) lit[s] = 9;
            lit[256] = 1;
            std::vector<Token> t = {{9}};
            for (int i = 0; i < 42; ++i) t.push_back({16, 3});
            t.push_back({16, 0});
            t.push_back({1}); // 257 literal/length lengths; 2 distance lengths follow
            t.push_back({symbol, extra});
            w.Dynamic(true, lit, Lengths(2, 1), t).Literal('x').End();
        };
    };
    return {
        {"stored block whose NLEN is not the complement of LEN",
         [](DeflateWriter& w) { w.Stored(true, Text("abc"), 0x1234); }, Fault::StoredLength},
        {"stored block whose NLEN equals LEN", [](DeflateWriter& w) { w.Stored(true, Text("ab"), 2); },
         Fault::StoredLength},
        {"block type 3", [](DeflateWriter& w) { w.BlockType3(true); }, Fault::BlockType},
        {"block type 3 after a good block",
         [](DeflateWriter& w) { w.Fixed(false).Literal('a').End().BlockType3(true); }, Fault::BlockType},
        {"literal/length symbol 286", [=](DeflateWriter& w) { w.Dynamic(true, lit288, dist32).Literal('a').LengthSymbol(286, 0).End(); },
         Fault::LiteralLengthSymbol},
        {"literal/length symbol 287", [=](DeflateWriter& w) { w.Dynamic(true, lit288, dist32).LengthSymbol(287, 0).End(); },
         Fault::LiteralLengthSymbol},
        {"distance symbol 30 of a dynamic block",
         [=](DeflateWriter& w) { w.Dynamic(true, lit288, dist32).Literal('a').LengthSymbol(257, 0).DistanceSymbol(30, 0).End(); },
         Fault::DistanceSymbol},
        {"distance symbol 31 of a dynamic block",
         [=](DeflateWriter& w) { w.Dynamic(true, lit288, dist32).Literal('a').LengthSymbol(257, 0).DistanceSymbol(31, 0).End(); },
         Fault::DistanceSymbol},
        {"distance symbol 30 of a fixed block",
         [](DeflateWriter& w) { w.Fixed(true).Literal('a').LengthSymbol(257, 0).DistanceSymbol(30, 0).End(); },
         Fault::DistanceSymbol},
        {"distance symbol 31 of a fixed block",
         [](DeflateWriter& w) { w.Fixed(true).Literal('a').LengthSymbol(260, 0).DistanceSymbol(31, 0).End(); },
         Fault::DistanceSymbol},
        {"repeat 16 one past the last length", repeatPast(16, 0), Fault::LengthRepeat},
        {"repeat 17 one past the last length", repeatPast(17, 0), Fault::LengthRepeat},
        {"repeat 18 past the last length", repeatPast(18, 0), Fault::LengthRepeat},
        {"code-length code over-subscribed",
         [](DeflateWriter& w) {
             Lengths cl(19, 0);
             for (int s = 0; s < 19; ++s) cl[s] = 4; // 19 codes of 4 bits
             w.Dynamic(true, CompleteFor(257, {'a', 256}), CompleteFor(1, {0}), std::nullopt, cl);
         },
         Fault::CodeLengthCode},
        {"code-length code incomplete",
         [](DeflateWriter& w) {
             Lengths cl(19, 0);
             cl[0] = 2;
             cl[1] = 2;
             cl[18] = 2; // three codes of 2 bits
             w.Dynamic(true, CompleteFor(257, {'a', 256}), CompleteFor(1, {0}), std::vector<Token>{{18, 127}}, cl);
         },
         Fault::CodeLengthCode},
        {"code-length code of a single code of length 1: every length the same, code refused",
         [](DeflateWriter& w) {
             Lengths cl(19, 0);
             cl[9] = 1;
             std::vector<Token> t(258, Token{9});
             w.Dynamic(true, Lengths(257, 9), Lengths(1, 9), t, cl);
         },
         Fault::LiteralLengthCode},
        {"code-length code with no codes", [](DeflateWriter& w) {
             w.Dynamic(true, CompleteFor(257, {'a', 256}), CompleteFor(1, {0}), std::vector<Token>{}, Lengths(19, 0), 4);
         },
         Fault::CodeLengthCode},
        {"literal/length code incomplete, refused before any symbol",
         [](DeflateWriter& w) {
             Lengths lit(257, 0);
             lit['a'] = 1;
             lit[256] = 2; // a third of the patterns left free
             w.Dynamic(true, lit, CompleteFor(1, {0})).Literal('a').End();
         },
         Fault::LiteralLengthCode},
        {"literal/length code over-subscribed",
         [](DeflateWriter& w) {
             Lengths lit(257, 0);
             lit['a'] = 1;
             lit['b'] = 1;
             lit[256] = 1;
             w.Dynamic(true, lit, CompleteFor(1, {0}));
         },
         Fault::LiteralLengthCode},
        {"literal/length code with no codes", [](DeflateWriter& w) { w.Dynamic(true, Lengths(257, 0), CompleteFor(1, {0})); },
         Fault::LiteralLengthSymbol},
        {"free pattern of a single one-bit literal/length code",
         [](DeflateWriter& w) { w.Dynamic(true, CompleteFor(257, {256}), CompleteFor(1, {0})).Bits(1, 1); },
         Fault::LiteralLengthSymbol},
        {"distance code over-subscribed",
         [](DeflateWriter& w) { w.Dynamic(true, CompleteFor(258, {'a', 256, 257}), Lengths(3, 1)).Literal('a').End(); },
         Fault::DistanceCode},
        {"free pattern of a single one-bit distance code",
         [](DeflateWriter& w) {
             w.Dynamic(true, CompleteFor(258, {'a', 256, 257}), CompleteFor(3, {2})).Literal('a').LengthSymbol(257, 0).Bits(1, 1);
         },
         Fault::DistanceSymbol},
        {"a length with no distance codes at all",
         [](DeflateWriter& w) {
             w.Dynamic(true, CompleteFor(258, {'a', 256, 257}), Lengths(1, 0)).Literal('a').LengthSymbol(257, 0).Bits(0, 8);
         },
         Fault::DistanceSymbol},
        {"a stored block longer than the entry's data", [](DeflateWriter& w) {
             w.Stored(true, Pattern(60000, 9));
         },
         Fault::InputEnded},
        {"a Huffman block cut short", [](DeflateWriter& w) { w.Fixed(true).Literals(Text("never ends")); },
         Fault::InputEnded},
    };
}

TEST_F(InflateCorruptTest, CorruptStreamsFailWithTheirFault) {
    for (const CorruptCase& c : CorruptCases()) {
        DeflateWriter w;
        c.Write(w);
        Bytes stream = w.Stream();
        std::optional<std::uint32_t> localSize;
        if (c.Expected == Fault::InputEnded) {
            // The entry's data ends after 100 bytes; what the first refill reads past them
            // (all ones) decodes as fixed-code literals or stored bytes, never a bad code.
            w.PadWithOnes();
            stream = w.Stream();
            stream.resize(std::max<std::size_t>(stream.size(), 5000), 0xFF);
            localSize = 100;
        }
        for (bool fast : BothLoops) {
            SCOPED_TRACE(std::string(c.Name) + ", " + LoopName(fast));
            FastLoop loop(fast);
            const Result r = Extract(stream, w.Expected(), false, localSize);
            EXPECT_EQ(r.Status, StatusOf(c.Expected));
            EXPECT_EQ(ProcessEngine().LastFault, c.Expected);
            EXPECT_TRUE(r.Output.empty());
        }
    }
}

// ---- Abort --------------------------------------------------------------------------------

TEST_F(InflateTest, AbortDuringALongMatchTakesEffectAfterTheMatch) {
    // The match's symbol is the first to need a byte of the entry's second input block;
    // the refill that fetches it reports progress and the receiver asks for the abort.
    DeflateWriter w;
    w.Stored(false, Pattern(2042, 11)); // header 5 bytes + 2042: the fixed block starts at byte 2047
    w.Fixed(true).Match(258, 1).Literals(Text("after")).End();
    Bytes stream = w.Stream();
    stream.resize(stream.size() + 3000, 0); // more input than one block
    std::vector<std::uint16_t> reports;
    receiver_ = platform::CreateReceiver([&reports](std::int16_t, std::uint16_t* cell) {
        reports.push_back(*cell);
        if (*cell > 0 && *cell < 100) *cell = 0xFFFF;
    });
    for (bool fast : BothLoops) {
        SCOPED_TRACE(LoopName(fast));
        FastLoop loop(fast);
        reports.clear();
        const Result r = Extract(stream, w.Expected(), false);
        EXPECT_EQ(r.Status, StatusAborted);
        EXPECT_EQ(ProcessEngine().WindowPos, 2042 + 258) << "the match is copied whole, nothing after it";
        ASSERT_GE(reports.size(), 2u);
    }
}

// ---- Round trips ---------------------------------------------------------------------------

struct ArchiveEntry {
    std::string Archive; // Windows-style path
    ziptest::CentralRecord Record;
};

std::vector<ArchiveEntry> DeflatedEntries(const std::string& platformDir, const std::string& suffix) {
    std::vector<ArchiveEntry> entries;
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (const auto& f : std::filesystem::directory_iterator(testsupport::ToHostPath(platformDir), ec))
        if (f.path().extension() == suffix) files.push_back(f.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        const Bytes bytes = testsupport::ReadBytes(f.string());
        for (const auto& record : ziptest::ReadCentralDirectory(bytes))
            if (record.Method == MethodDeflated)
                entries.push_back({platformDir + "\\" + f.filename().string(), record});
    }
    return entries;
}

std::string GeneratedDir() {
    const std::string dir = testsupport::ToPlatformPath(INFLATE_DATA_DIR);
    std::error_code ec;
    return std::filesystem::is_directory(testsupport::ToHostPath(dir), ec) ? dir : std::string();
}

TEST_F(InflateTest, ReferenceArchivesDeflatedEntries) {
    SKIP_WITHOUT_FIXTURES();
    const auto entries = DeflatedEntries(testsupport::FixturesDir(), ".zip");
    ASSERT_GE(entries.size(), 3u);
    for (const auto& e : entries) {
        for (bool fast : BothLoops) {
            SCOPED_TRACE(e.Archive + " " + e.Record.Name + ", " + LoopName(fast));
            FastLoop loop(fast);
            const std::string out = dir_.Join("out.bin");
            ASSERT_EQ(ExtractEntry(e.Archive.c_str(), out.c_str(), 0, static_cast<std::int32_t>(e.Record.HeaderOffset),
                                   platform::NoWindow, 0),
                      StatusOk);
            const Bytes output = testsupport::ReadBytes(dir_.HostJoin("out.bin"));
            EXPECT_EQ(output.size(), e.Record.UncompressedSize);
            EXPECT_EQ(testsupport::ReferenceCrc32(output.data(), output.size()), e.Record.Crc);
        }
    }
}

TEST_F(InflateTest, RoundTripsOfZlibAndZipAtEveryLevel) {
    const std::string dir = GeneratedDir();
    if (dir.empty()) GTEST_SKIP() << "no round-trip archives (made at build time with Python)";
    const auto entries = DeflatedEntries(dir, ".zip");
    ASSERT_GE(entries.size(), 100u);
    int descriptors = 0;
    for (const auto& e : entries) {
        descriptors += (e.Record.Flags & ziptest::FlagDataDescriptor) != 0;
        for (bool fast : BothLoops) {
            SCOPED_TRACE(e.Archive + " " + e.Record.Name + ", " + LoopName(fast));
            FastLoop loop(fast);
            EXPECT_EQ(TestEntry(e.Archive.c_str(), static_cast<std::int32_t>(e.Record.HeaderOffset), platform::NoWindow, 0),
                      StatusOk);
        }
    }
    EXPECT_GT(descriptors, 8);
}

// ---- The fast loop against the careful loop ----------------------------------------------

using Snapshot = unzip::testing::LoopSnapshot;

// One entry run through one loop: what the receiver saw, and how it ended.
struct LoopRun {
    std::vector<Snapshot> Reports; // after the opening report, which comes before inflate
    ExtractStatus Status;
    std::uint16_t EndWindowPos;
    std::uint32_t EndCrc;
    Bytes Output;
};

class InflateLoopsTest : public InflateTest {
protected:
    void SetUp() override {
        receiver_ = platform::CreateReceiver([this](std::int16_t, std::uint16_t* cell) {
            seen_.push_back(Snapshot::Of(ProcessEngine(), *cell));
            if (abortAt_ != 0 && seen_.size() == abortAt_) *cell = 0xFFFF;
        });
    }

    // Runs `entry` (through `run`) with each loop, the receiver asking for an abort at its
    // report number `abortAt` (0: never), and expects the same of all: the careful loop, the
    // fast loop as the processor runs it, and the fast loop's routine for every processor
    // (where the first is the BMI2 one).
    void ExpectSameRuns(const std::function<LoopRun()>& run, std::size_t abortAt) {
        const auto runWith = [&](bool fast) {
            FastLoop loop(fast);
            seen_.clear();
            abortAt_ = abortAt;
            LoopRun r = run();
            if (!seen_.empty()) r.Reports.assign(seen_.begin() + 1, seen_.end());
            return r;
        };
        const LoopRun careful = runWith(false);
        {
            SCOPED_TRACE("the fast loop for every processor");
            GenericFastLoop generic;
            ExpectSameAsCareful(runWith(true), careful);
        }
        ExpectSameAsCareful(runWith(true), careful);
    }

    void ExpectSameAsCareful(const LoopRun& fast, const LoopRun& careful) {
        EXPECT_EQ(fast.Status, careful.Status);
        EXPECT_EQ(fast.EndWindowPos, careful.EndWindowPos);
        EXPECT_EQ(fast.EndCrc, careful.EndCrc);
        EXPECT_TRUE(fast.Output == careful.Output);
        // Every report but the one after a verified CRC comes from a refill, where both loops
        // have taken the whole input block. After the entry's last code the fast loop may
        // hold fewer whole bytes ahead (put back into the input block): the same place in the
        // stream, which is all that reading a data descriptor depends on.
        EXPECT_EQ(fast.Reports.size(), careful.Reports.size());
        const std::size_t reports = std::min(fast.Reports.size(), careful.Reports.size());
        for (std::size_t k = 0; k < reports; ++k) {
            const bool afterCrc = k + 1 == reports && fast.Status == StatusOk;
            if (afterCrc ? fast.Reports[k].SamePlace(careful.Reports[k]) : fast.Reports[k] == careful.Reports[k])
                continue;
            const Snapshot& a = fast.Reports[k];
            const Snapshot& b = careful.Reports[k];
            ADD_FAILURE() << "report " << k << ": percent " << a.Percent << "/" << b.Percent << ", window "
                          << a.WindowPos << "/" << b.WindowPos << ", bits " << int(a.BitsHeld) << "/"
                          << int(b.BitsHeld) << ", buffer " << a.BitBuffer << "/" << b.BitBuffer << ", input "
                          << a.InputPos << "/" << b.InputPos;
            break;
        }
        lastFast_ = fast;
    }

    std::vector<Snapshot> seen_;
    std::size_t abortAt_ = 0;
    LoopRun lastFast_{};
};

TEST_F(InflateLoopsTest, BothLoopsRefillAtTheSameMomentsAndEndInTheSameState) {
    const std::string dir = GeneratedDir();
    if (dir.empty()) GTEST_SKIP() << "no round-trip archives (made at build time with Python)";
    const auto entries = DeflatedEntries(dir, ".zip");
    int compared = 0;
    for (const auto& e : entries) {
        // Entries with a data descriptor give no running reports (their size is unknown).
        if (e.Record.CompressedSize < 20000 || (e.Record.Flags & ziptest::FlagDataDescriptor) != 0) continue;
        for (std::size_t abort : {std::size_t{0}, std::size_t{7}}) {
            SCOPED_TRACE(e.Archive + " " + e.Record.Name + (abort ? ", aborted" : ""));
            ExpectSameRuns(
                [&] {
                    const ExtractStatus status =
                        TestEntry(e.Archive.c_str(), static_cast<std::int32_t>(e.Record.HeaderOffset), receiver_, 1);
                    return LoopRun{{}, status, ProcessEngine().WindowPos, ProcessEngine().RunningCrc, {}};
                },
                abort);
            EXPECT_EQ(lastFast_.Status, abort ? StatusAborted : StatusOk);
            EXPECT_GT(lastFast_.Reports.size(), 5u);
            ++compared;
        }
    }
    EXPECT_GT(compared, 20);
}

// A dynamic block of a random complete literal/length code (the end of block always among
// its codes, codes up to 15 bits, so that the fast loop's subtables and the careful loop's
// links are both used) and a random distance code, then `symbols` random symbols of those
// codes: literals, and matches of every coded length symbol and extra value with every
// coded distance, reaching across the Window's end and before the first byte too.
void RandomDynamicBlock(DeflateWriter& w, std::mt19937& rng, bool final, int symbols) {
    const int maxLength = 9 + static_cast<int>(rng() % 7);
    Lengths literal = RandomCompleteLengths(rng, 286, 20 + static_cast<int>(rng() % 260), maxLength);
    if (literal[256] == 0) {
        const auto coded = std::find_if(literal.begin(), literal.end(), [](std::uint16_t l) { return l != 0; });
        std::swap(literal[256], *coded);
    }
    const Lengths distance = RandomCompleteLengths(rng, 30, 1 + static_cast<int>(rng() % 30), 15);
    std::vector<unsigned> literals, lengthSymbols, distanceSymbols;
    for (unsigned s = 0; s < 286; ++s) {
        if (literal[s] == 0 || s == 256) continue;
        (s < 256 ? literals : lengthSymbols).push_back(s);
    }
    for (unsigned s = 0; s < 30; ++s)
        if (distance[s] != 0) distanceSymbols.push_back(s);
    const auto pick = [&rng](const std::vector<unsigned>& from) { return from[rng() % from.size()]; };

    w.Dynamic(final, literal, distance);
    const bool matches = !lengthSymbols.empty() && !distanceSymbols.empty();
    for (int i = 0; i < symbols; ++i) {
        if (matches && (literals.empty() || rng() % 3 == 0)) {
            const unsigned ls = pick(lengthSymbols);
            const unsigned ds = pick(distanceSymbols);
            w.LengthSymbol(ls, rng() % (1u << LengthExtra[ls - 257]));
            w.DistanceSymbol(ds, rng() % (1u << DistanceExtra[ds]));
        } else if (!literals.empty()) {
            w.Literal(static_cast<std::uint8_t>(pick(literals)));
        }
    }
    w.End();
}

// A dynamic block whose matches take the most bits a symbol can: a 15-bit length code with
// 5 extra bits and a 15-bit distance code with 13 extra bits, 48 bits in all, so that
// nearly every round of the fast loop uses all it may, up to the end of each input block.
// Literals of 1 to 14 bits, now and then, move the matches by a few bits.
void LongestSymbolsBlock(DeflateWriter& w, std::mt19937& rng, bool final, int symbols) {
    Lengths literal(286, 0); // one code of each length 1 to 14 for 'a'..'n', two of 15
    Lengths distance(30, 0);
    for (unsigned i = 0; i < 14; ++i) {
        literal['a' + i] = static_cast<std::uint16_t>(i + 1);
        distance[i] = static_cast<std::uint16_t>(i + 1);
    }
    literal[256] = 15;
    literal[284] = 15;
    distance[14] = 15;
    distance[29] = 15;
    w.Dynamic(final, literal, distance);
    for (int i = 0; i < symbols; ++i) {
        if (rng() % 8 == 0) {
            w.Literal(static_cast<std::uint8_t>('a' + rng() % 14));
        } else {
            w.LengthSymbol(284, rng() % 32);
            w.DistanceSymbol(29, rng() % 8192);
        }
    }
    w.End();
}

TEST_F(InflateLoopsTest, RandomCodesGiveTheSameRunWhereverTheInputBlocksEnd) {
    std::mt19937 rng(15);
    for (int round = 0; round < 16; ++round) {
        // A stored block of `round` bytes and a fixed block of a few literals move the
        // Huffman data against the 2048-byte input blocks, by bytes and by bits.
        DeflateWriter w;
        w.Stored(false, Pattern(static_cast<std::size_t>(round), 3));
        w.Fixed(false).Literals(Pattern(static_cast<std::size_t>(round % 5), 4)).End();
        RandomDynamicBlock(w, rng, false, 2500);
        LongestSymbolsBlock(w, rng, false, 1200);
        RandomDynamicBlock(w, rng, true, 2500);
        const bool descriptor = round % 4 == 3; // the bit position where the data ends matters then
        for (std::size_t abort : {std::size_t{0}, std::size_t{4}}) {
            SCOPED_TRACE("round " + std::to_string(round) + (descriptor ? ", with a data descriptor" : "") +
                         (abort ? ", aborted" : ""));
            ExpectSameRuns(
                [&] {
                    const Result r = Extract(w.Stream(), w.Expected(), descriptor);
                    return LoopRun{{}, r.Status, ProcessEngine().WindowPos, ProcessEngine().RunningCrc, r.Output};
                },
                abort);
            if (abort == 0 || descriptor) {
                EXPECT_EQ(lastFast_.Status, StatusOk);
                EXPECT_TRUE(lastFast_.Output == w.Expected());
            } else {
                EXPECT_EQ(lastFast_.Status, StatusAborted);
            }
        }
    }
}

// The code-length symbols that send `all` (a dynamic header's literal/length and distance
// lengths, in one run): runs of zeros as 17 or 18, runs of the length just sent as 16, now
// and then a run sent length by length instead, and runs cut at random lengths.
std::vector<Token> RandomHeaderTokens(const Lengths& all, std::mt19937& rng) {
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < all.size();) {
        const unsigned v = all[i];
        std::size_t run = 1;
        while (i + run < all.size() && all[i + run] == v) ++run;
        const bool repeat = rng() % 4 != 0;
        if (repeat && v == 0 && run >= 11) {
            const std::size_t n = 11 + rng() % (std::min<std::size_t>(run, 138) - 10);
            tokens.push_back({18, static_cast<unsigned>(n - 11)});
            i += n;
        } else if (repeat && v == 0 && run >= 3) {
            const std::size_t n = 3 + rng() % (std::min<std::size_t>(run, 10) - 2);
            tokens.push_back({17, static_cast<unsigned>(n - 3)});
            i += n;
        } else if (repeat && i > 0 && all[i - 1] == v && run >= 3) {
            const std::size_t n = 3 + rng() % (std::min<std::size_t>(run, 6) - 2);
            tokens.push_back({16, static_cast<unsigned>(n - 3)});
            i += n;
        } else {
            tokens.push_back({v});
            ++i;
        }
    }
    return tokens;
}

// A dynamic block made mostly of its header: random literal/length and distance codes sent
// with every code-length symbol, under a random complete code-length code of up to 7 bits,
// then a few literals.
void HeaderHeavyBlock(DeflateWriter& w, std::mt19937& rng, bool final) {
    Lengths literal = RandomCompleteLengths(rng, 257 + static_cast<int>(rng() % 30), 2 + static_cast<int>(rng() % 200),
                                            9 + static_cast<int>(rng() % 7));
    if (literal[256] == 0) {
        const auto coded = std::find_if(literal.begin(), literal.end(), [](std::uint16_t l) { return l != 0; });
        std::swap(literal[256], *coded);
    }
    const Lengths distance = RandomCompleteLengths(rng, 1 + static_cast<int>(rng() % 30), 1 + static_cast<int>(rng() % 30), 15);
    Lengths all = literal;
    all.insert(all.end(), distance.begin(), distance.end());
    const std::vector<Token> tokens = RandomHeaderTokens(all, rng);
    std::vector<unsigned> used;
    for (unsigned s = 0; s < 19; ++s)
        if (std::any_of(tokens.begin(), tokens.end(), [s](const Token& t) { return t.Symbol == s; })) used.push_back(s);
    const Lengths usedLengths =
        RandomCompleteLengths(rng, static_cast<int>(used.size()), static_cast<int>(used.size()), 7);
    Lengths codeLengths(19, 0);
    for (std::size_t k = 0; k < used.size(); ++k) codeLengths[used[k]] = usedLengths[k];
    w.Dynamic(final, literal, distance, tokens, codeLengths);
    std::vector<unsigned> literals;
    for (unsigned s = 0; s < 256; ++s)
        if (literal[s] != 0) literals.push_back(s);
    for (unsigned n = literals.empty() ? 0 : rng() % 4; n > 0; --n)
        w.Literal(static_cast<std::uint8_t>(literals[rng() % literals.size()]));
    w.End();
}

TEST_F(InflateLoopsTest, DynamicHeadersGiveTheSameRunWhereverTheInputBlocksEnd) {
    // Streams of many header-heavy blocks: their headers cross the ends of the 2048-byte
    // input blocks hundreds of times, at bits drawn at random, where the careful header
    // reader takes over from the fast one.
    std::mt19937 rng(26);
    for (int round = 0; round < 40; ++round) {
        DeflateWriter w;
        w.Stored(false, Pattern(static_cast<std::size_t>(round), 5));
        for (int block = 0; block < 120; ++block) HeaderHeavyBlock(w, rng, false);
        HeaderHeavyBlock(w, rng, true);
        for (std::size_t abort : {std::size_t{0}, std::size_t{3}}) {
            SCOPED_TRACE("round " + std::to_string(round) + (abort ? ", aborted" : ""));
            ExpectSameRuns(
                [&] {
                    const Result r = Extract(w.Stream(), w.Expected(), false);
                    return LoopRun{{}, r.Status, ProcessEngine().WindowPos, ProcessEngine().RunningCrc, r.Output};
                },
                abort);
            EXPECT_EQ(lastFast_.Status, abort ? StatusAborted : StatusOk);
            if (abort == 0) {
                EXPECT_TRUE(lastFast_.Output == w.Expected());
            }
        }
    }
}

} // namespace

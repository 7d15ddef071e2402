// The directory reader against archives built byte by byte (every field and oddity set
// on purpose) and against the reference archives. Each search record is zero-filled and
// closed at the end, so the sanitizers see any leak of a buffer or a kept file.
#include "ZipRead/ZipRead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/platform.h"
#include "reader_archive.h"
#include "testsupport.h"

namespace {

using packdefs::TArchiveSearchRec;
using readerzip::Bytes;
using testsupport::CurrentFolderGuard;
using testsupport::TempDir;

TArchiveSearchRec ClosedSearch() {
    TArchiveSearchRec search;
    std::memset(&search, 0, sizeof search);
    return search;
}

struct Walk {
    std::int32_t firstResult = 0;
    std::int32_t lastResult = 0;
    std::vector<std::string> names;
    std::vector<std::int64_t> offsets;
    bool sawWindow = false;
    bool directoryEnded = false;  // as the search record tells it after the last result
    std::uint64_t declared = 0;   // the end record's entry count
    std::int64_t extraBytes = 0;
};

// Walks the whole directory the way the extract-all layer does.
Walk WalkArchive(const std::string& path) {
    Walk walk;
    TArchiveSearchRec search = ClosedSearch();
    std::int32_t result = ZipRead::ArchiveFindFirst(path.c_str(), search);
    walk.firstResult = result;
    while (result == ZipRead::FindOk) {
        walk.sawWindow = walk.sawWindow || search.BufferSize == packdefs::DirectoryWindowSize;
        walk.names.emplace_back(search.Name);
        walk.offsets.push_back(search.HeaderOffset);
        result = ZipRead::ArchiveFindNext(search);
    }
    walk.lastResult = result;
    walk.directoryEnded = search.DirectoryEnded;
    walk.declared = search.EntriesDeclared;
    walk.extraBytes = search.ExtraBytes;
    EXPECT_EQ(search.Buffer, nullptr) << "a search that ended must have released its buffer";
    ZipRead::ArchiveFindClose(search);
    return walk;
}

std::string WriteArchive(const TempDir& dir, const std::string& name, const Bytes& bytes) {
    testsupport::WriteBytes(dir.HostJoin(name), bytes);
    return dir.Join(name);
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

readerzip::Archive ThreeEntries() {
    readerzip::Archive a;
    a.entries = {{"one.txt", "first"}, {"two.txt", "second"}, {"three.txt", "third"}};
    return a;
}

// ---- Locating the end record ------------------------------------------------------------

struct UnreadableCase {
    const char* what;
    Bytes bytes;
    std::int32_t expected;
};

void PrintTo(const UnreadableCase& c, std::ostream* out) { *out << c.what; }

class FindFirstFailureTest : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(FindFirstFailureTest, GivesItsResultAndLeavesTheSearchClosed) {
    const UnreadableCase& c = GetParam();
    TempDir dir;
    const std::string path = WriteArchive(dir, "case.zip", c.bytes);
    TArchiveSearchRec search = ClosedSearch();
    EXPECT_EQ(ZipRead::ArchiveFindFirst(path.c_str(), search), c.expected) << c.what;
    EXPECT_EQ(search.Buffer, nullptr) << c.what;
    ZipRead::ArchiveFindClose(search);
    ZipRead::ArchiveFindClose(search);
}

Bytes EndRecordAt(std::size_t position, std::size_t fileSize, std::uint32_t directoryOffset) {
    Bytes bytes(fileSize, 'x');
    Bytes record;
    ziptest::Put32(record, ziptest::EndOfCentralSignature);
    record.resize(16, 0);
    ziptest::Put32(record, directoryOffset);
    ziptest::Put16(record, 0);
    std::copy(record.begin(), record.end(), bytes.begin() + static_cast<std::ptrdiff_t>(position));
    return bytes;
}

Bytes OnlyEndRecord() { return readerzip::Archive{}.Build(); }

Bytes SignatureInLast21Bytes() {
    Bytes bytes(100, 'x');
    const Bytes sig = {0x50, 0x4B, 0x05, 0x06};
    std::copy(sig.begin(), sig.end(), bytes.end() - 21);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindFirstFailureTest,
    ::testing::Values(
        UnreadableCase{"empty file", {}, ZipRead::FindUnreadable},
        UnreadableCase{"21 bytes, too short for any block scan", Bytes(21, 0), ZipRead::FindUnreadable},
        UnreadableCase{"signature in the last 21 bytes is not an end record", SignatureInLast21Bytes(),
                       ZipRead::FindUnreadable},
        UnreadableCase{"10000 bytes, no signature anywhere", Bytes(10000, 'x'), ZipRead::FindUnreadable},
        UnreadableCase{"end record only, at position 0", OnlyEndRecord(), ZipRead::FindNoDirectory},
        UnreadableCase{"end record at the very start of a 10000-byte file: the first block is scanned too",
                       EndRecordAt(0, 10000, 0), ZipRead::FindNoDirectory},
        UnreadableCase{"end record 45 bytes in", EndRecordAt(45, 200, 0), ZipRead::FindNoDirectory},
        UnreadableCase{"end record 46 bytes in, directory not an entry", EndRecordAt(46, 200, 0),
                       ZipRead::FindNoEntry},
        UnreadableCase{"directory offset far behind the end of the file",
                       EndRecordAt(9000, 9100, 0xFFFFFF00u), ZipRead::FindUnreadable}),
    [](const auto& test) { return "Case" + std::to_string(test.index); });

TEST(FindFirstTest, AMissingFileGivesMinusOne) {
    TempDir dir;
    TArchiveSearchRec search = ClosedSearch();
    EXPECT_EQ(ZipRead::ArchiveFindFirst(dir.Join("absent.zip").c_str(), search), ZipRead::FindUnreadable);
    EXPECT_EQ(search.Buffer, nullptr);
}

TEST(FindFirstTest, AnEmptyArchiveYieldsNoEntry) {
    readerzip::Archive a;
    a.prefix = Bytes(100, 'p');  // so that the end record lies 46 bytes or more in
    a.directoryOffset = 100;
    TempDir dir;
    const Walk walk = WalkArchive(WriteArchive(dir, "empty.zip", a.Build()));
    EXPECT_EQ(walk.firstResult, ZipRead::FindNoEntry);
    EXPECT_TRUE(walk.names.empty());
}

// The end record is found whatever the comment's length puts it relative to the
// 4096-byte blocks and their 22-byte overlap. Parameters: the bytes in front of the first
// entry, and the comment's length.
class CommentLengthTest : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(CommentLengthTest, FindsTheEndRecordBehindTheComment) {
    readerzip::Archive a = ThreeEntries();
    a.prefix = Bytes(std::get<0>(GetParam()), 'p');
    a.comment = std::string(std::get<1>(GetParam()), 'c');
    TempDir dir;
    const Walk walk = WalkArchive(WriteArchive(dir, "a.zip", a.Build()));
    EXPECT_EQ(walk.firstResult, ZipRead::FindOk);
    EXPECT_EQ(walk.lastResult, ZipRead::FindNoEntry);
    EXPECT_EQ(walk.names, (std::vector<std::string>{"one.txt", "two.txt", "three.txt"}));
}

INSTANTIATE_TEST_SUITE_P(AroundBlockEdges, CommentLengthTest,
                         ::testing::Combine(::testing::Values(0),
                                            ::testing::Values(0, 1, 4052, 4053, 4054, 4073, 4074, 4075, 4096,
                                                              8126, 8127, 8128, 8148, 8149, 65535)));

// In a small archive the second block is clamped to the start of the file, which hides a
// missing overlap; behind 20,000 bytes it is not. With a comment of 4,075 bytes the end
// record begins one byte before the first block, in the second block's overlap.
INSTANTIATE_TEST_SUITE_P(BehindALongPrefix, CommentLengthTest,
                         ::testing::Combine(::testing::Values(20000),
                                            ::testing::Values(4073, 4074, 4075, 4076, 8148, 8149, 8150)));

TEST(FindFirstTest, TakesAnEndRecordInsideTheCommentWhenWholeBytesFollowIt) {
    readerzip::Archive a = ThreeEntries();
    a.Build();
    // A second end record in the comment whose directory starts at the second entry.
    Bytes fake;
    ziptest::Put32(fake, ziptest::EndOfCentralSignature);
    fake.resize(16, 0);
    ziptest::Put32(fake, a.centralOffsets[1]);
    ziptest::Put16(fake, 0);
    for (const std::size_t after : {std::size_t{0}, std::size_t{5}}) {
        a.comment = std::string(fake.begin(), fake.end()) + std::string(after, 'z');
        TempDir dir;
        const Walk walk = WalkArchive(WriteArchive(dir, "a.zip", a.Build()));
        EXPECT_EQ(walk.names, (std::vector<std::string>{"two.txt", "three.txt"})) << after;
    }
    // With fewer than 22 bytes from the signature to the end, only the real record counts.
    a.comment = "zz" + std::string(fake.begin(), fake.begin() + 20);
    TempDir dir;
    const Walk walk = WalkArchive(WriteArchive(dir, "a.zip", a.Build()));
    EXPECT_EQ(walk.names.size(), 3u);
}

// ---- Taking entries -------------------------------------------------------------------------

TEST(ReadDirectoryEntryTest, FillsEveryFieldOfTheRecord) {
    readerzip::Archive a;
    a.prefix = Bytes(7, 'p');
    a.entries = {{"dir/sub/file.bin", "payload"}, {"unix.txt", "u"}};
    a.entries[0].method = 8;
    a.entries[0].flags = 0x0808;
    a.entries[0].dosDateTime = 0xFEDC1234u;
    a.entries[0].externalAttr = 0xABCD0021u;
    a.entries[1].hostSystem = 3;
    a.entries[1].externalAttr = 0x81A40021u;
    TempDir dir;
    const Bytes bytes = a.Build();
    const std::string path = WriteArchive(dir, "a.zip", bytes);

    TArchiveSearchRec search = ClosedSearch();
    ASSERT_EQ(ZipRead::ArchiveFindFirst(path.c_str(), search), ZipRead::FindOk);
    EXPECT_STREQ(search.Name, "dir\\sub\\file.bin");
    EXPECT_EQ(search.Size, 7);
    EXPECT_EQ(search.PackedSize, 7);
    EXPECT_EQ(search.Method, 8);
    EXPECT_EQ(search.Flags, 0x0808);
    EXPECT_EQ(static_cast<std::uint32_t>(search.DateTime), 0xFEDC1234u);
    EXPECT_EQ(static_cast<std::uint32_t>(search.Crc), readerzip::CrcOf("payload"));
    EXPECT_EQ(search.HeaderOffset, 7);
    EXPECT_EQ(search.Attr, 0x21) << "MS-DOS host: low byte of the external attributes";
    EXPECT_EQ(search.BufferSize, a.endRecordAt - a.centralStart + 4);

    ASSERT_EQ(ZipRead::ArchiveFindNext(search), ZipRead::FindOk);
    EXPECT_STREQ(search.Name, "unix.txt");
    EXPECT_EQ(search.Attr, 0) << "another host's attributes mean nothing here";
    EXPECT_EQ(search.HeaderOffset, a.localOffsets[1]);

    EXPECT_EQ(ZipRead::ArchiveFindNext(search), ZipRead::FindNoEntry);
    EXPECT_EQ(search.Buffer, nullptr);
    EXPECT_EQ(ZipRead::ArchiveFindNext(search), ZipRead::FindNotOpen);
    ZipRead::ArchiveFindClose(search);
    ZipRead::ArchiveFindClose(search);
}

TEST(ReadDirectoryEntryTest, StepsOverExtraFieldsAndCommentsAndCutsLongNames) {
    const std::string longName(300, 'n');
    readerzip::Archive a;
    a.entries = {{"a.txt", "a"}, {longName, "b"}, {std::string("nul\0after", 9), "c"}, {"last", "d"}};
    a.entries[0].extra = std::string(9, 'e');
    a.entries[0].comment = "an entry comment";
    a.entries[1].comment = std::string(1000, 'k');
    TempDir dir;
    const Walk walk = WalkArchive(WriteArchive(dir, "a.zip", a.Build()));
    ASSERT_EQ(walk.names.size(), 4u);
    EXPECT_EQ(walk.names[0], "a.txt");
    EXPECT_EQ(walk.names[1], std::string(259, 'n'));
    EXPECT_EQ(walk.names[2], "nul");
    EXPECT_EQ(walk.names[3], "last");
    EXPECT_EQ(walk.offsets[3], a.localOffsets[3]);
}

TEST(ReadDirectoryEntryTest, ADamagedEntryEndsTheWalkAfterTheEntriesBeforeIt) {
    readerzip::Archive a = ThreeEntries();
    Bytes bytes = a.Build();
    bytes[a.centralOffsets[1] + 2] = 0x07;  // second entry's signature broken
    TempDir dir;
    const Walk walk = WalkArchive(WriteArchive(dir, "a.zip", bytes));
    EXPECT_EQ(walk.names, std::vector<std::string>{"one.txt"});
    EXPECT_EQ(walk.lastResult, ZipRead::FindNoEntry);
    EXPECT_FALSE(walk.directoryEnded) << "the walk stopped at damage, not at the directory's end";
    EXPECT_EQ(walk.declared, 3u);

    // An entry whose lengths run past the loaded directory ends it the same way.
    bytes = a.Build();
    bytes[a.centralOffsets[2] + 32] = 0xFF;  // comment length
    const Walk overlong = WalkArchive(WriteArchive(dir, "b.zip", bytes));
    EXPECT_EQ(overlong.names, (std::vector<std::string>{"one.txt", "two.txt"}));
    EXPECT_FALSE(overlong.directoryEnded);

    const Walk whole = WalkArchive(WriteArchive(dir, "c.zip", a.Build()));
    EXPECT_EQ(whole.names.size(), 3u);
    EXPECT_TRUE(whole.directoryEnded);
    EXPECT_EQ(whole.declared, 3u);
}

// ---- Directories that are not where their offsets say --------------------------------------

struct DisplacedCase {
    const char* what;
    std::size_t stub;                       // bytes put in front of the built archive
    std::optional<std::uint32_t> recorded;  // directory offset written in the end record
    bool offsetsMoved;                      // the local headers lie `stub` bytes further on
};

void PrintTo(const DisplacedCase& c, std::ostream* out) {
    *out << c.what;
}

class DisplacedDirectoryTest : public ::testing::TestWithParam<DisplacedCase> {};

// The directory is looked for right before the end record when it is not at its recorded
// offset; each local header is taken at its recorded offset when one starts there, else
// as far further on as the directory was found from its recorded place.
TEST_P(DisplacedDirectoryTest, IsFoundAndTheLocalHeadersWithIt) {
    const DisplacedCase& c = GetParam();
    readerzip::Archive a = ThreeEntries();
    a.entries[1].comment = "a comment";
    a.Build();
    const std::uint32_t trueStart = a.centralStart;
    a.directoryOffset = c.recorded.value_or(trueStart);
    Bytes bytes(c.stub, 'S');
    const Bytes archive = a.Build();
    bytes.insert(bytes.end(), archive.begin(), archive.end());
    TempDir dir;
    const Walk walk = WalkArchive(WriteArchive(dir, "moved.zip", bytes));
    EXPECT_EQ(walk.firstResult, ZipRead::FindOk);
    EXPECT_EQ(walk.names, (std::vector<std::string>{"one.txt", "two.txt", "three.txt"}));
    EXPECT_TRUE(walk.directoryEnded);
    EXPECT_EQ(walk.extraBytes, static_cast<std::int64_t>(trueStart + c.stub) - a.directoryOffset.value());
    for (std::size_t i = 0; i < 3 && i < walk.offsets.size(); ++i)
        EXPECT_EQ(walk.offsets[i], a.localOffsets[i] + (c.offsetsMoved ? c.stub : 0)) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplacedDirectoryTest,
    ::testing::Values(DisplacedCase{"a stub put in front, offsets left as they were", 3000, std::nullopt,
                                    true},
                      DisplacedCase{"a one-byte stub", 1, std::nullopt, true},
                      DisplacedCase{"directory offset 0", 0, 0u, false},
                      DisplacedCase{"directory offset at the end record", 0, 200u, false},
                      DisplacedCase{"directory offset behind the end record", 0, 100000u, false}),
    [](const auto& test) { return "Case" + std::to_string(test.index); });

// The archive behind a stub of `length` bytes of 'S'.
Bytes BehindStub(std::size_t length, const Bytes& archive) {
    Bytes bytes(length + archive.size(), 'S');
    std::copy(archive.begin(), archive.end(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    return bytes;
}

// A stub as long as the distance between two local headers puts one entry's header at the
// other's recorded offset; a stub may hold a local header of its own. Neither may be taken
// for an entry: across many archives and every stub length that collides, and stubs that
// carry copies of the archive's own headers, each entry gets exactly its own header.
TEST(DisplacedDirectoryTest, EachEntryGetsItsOwnLocalHeaderWhateverTheStub) {
    std::mt19937 random(4103);
    TempDir dir;
    const std::string path = dir.Join("stubbed.zip");
    int collisions = 0;
    for (int round = 0; round < 150; ++round) {
        readerzip::Archive a;
        const int count = std::uniform_int_distribution<int>(2, 5)(random);
        for (int i = 0; i < count; ++i) {
            std::string name = "e" + std::to_string(i);
            name.append(random() % 8, static_cast<char>('a' + random() % 26));
            std::string data(random() % 200, '\0');
            for (char& c : data) c = static_cast<char>(random());
            a.entries.emplace_back(name, data);
            a.entries.back().flags = random() % 4 == 0 ? ziptest::FlagDataDescriptor : 0;
        }
        const Bytes archive = a.Build();
        // Every distance between two headers, and a few lengths beside.
        std::vector<std::size_t> stubs = {1, 30, 46};
        for (std::size_t i = 0; i < a.localOffsets.size(); ++i)
            for (std::size_t j = i + 1; j < a.localOffsets.size(); ++j)
                stubs.push_back(a.localOffsets[j] - a.localOffsets[i]);
        for (const std::size_t stub : stubs) {
            Bytes bytes(stub);
            for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
            // A copy of one of the archive's headers (name included) inside the stub.
            const std::size_t copied = random() % a.localOffsets.size();
            const std::size_t headerLength = 30 + a.entries[copied].name.size();
            if (random() % 2 == 0 && stub >= headerLength) {
                const std::size_t at = random() % (stub - headerLength + 1);
                if (at != a.localOffsets[copied])
                    std::copy_n(archive.begin() + a.localOffsets[copied], headerLength, bytes.begin() + at);
            }
            bytes.insert(bytes.end(), archive.begin(), archive.end());
            testsupport::WriteBytes(dir.HostJoin("stubbed.zip"), bytes);
            const Walk walk = WalkArchive(path);
            ASSERT_EQ(walk.offsets.size(), a.entries.size()) << "round " << round << ", stub " << stub;
            for (std::size_t i = 0; i < walk.offsets.size(); ++i) {
                collisions += i > 0 && a.localOffsets[i] >= stub &&
                              a.localOffsets[i] - stub == a.localOffsets[i - 1];
                ASSERT_EQ(walk.offsets[i], static_cast<std::int64_t>(a.localOffsets[i] + stub))
                    << "round " << round << ", stub " << stub << ", entry " << i;
            }
        }
    }
    EXPECT_GT(collisions, 100) << "stubs must put headers at other entries' offsets";
}

TEST(DisplacedDirectoryTest, AnEntryWithNoAgreeingLocalHeaderHasNone) {
    readerzip::Archive a = ThreeEntries();
    Bytes archive = a.Build();
    // The second entry's local header names another entry: neither place agrees.
    archive[a.localOffsets[1] + 30] = 'X';
    const Bytes bytes = BehindStub(500, archive);
    TempDir dir;
    const Walk walk = WalkArchive(WriteArchive(dir, "renamed.zip", bytes));
    ASSERT_EQ(walk.offsets.size(), 3u);
    EXPECT_EQ(walk.offsets[0], a.localOffsets[0] + 500);
    EXPECT_EQ(walk.offsets[1], ZipRead::NoLocalHeader);
    EXPECT_EQ(walk.offsets[2], a.localOffsets[2] + 500);
}

// Method, CRC and sizes must agree too, unless a data descriptor stands for them.
TEST(DisplacedDirectoryTest, ALocalHeaderOfTheSameNameMustAgreeOnItsFields) {
    struct FieldCase {
        const char* what;
        std::size_t at;  // in the local header
        bool descriptor;
        bool agrees;
    };
    const FieldCase cases[] = {{"method", 8, false, false},     {"CRC", 14, false, false},
                               {"packed size", 18, false, false}, {"size", 22, false, false},
                               {"time", 10, false, true},        {"CRC, with a descriptor", 14, true, true}};
    TempDir dir;
    for (const FieldCase& c : cases) {
        readerzip::Archive a;
        a.entries = {{"same.txt", "the data"}};
        if (c.descriptor) a.entries[0].flags = ziptest::FlagDataDescriptor;
        Bytes archive = a.Build();
        archive[a.localOffsets[0] + c.at] ^= 0x01;
        const Bytes bytes = BehindStub(40, archive);
        const Walk walk = WalkArchive(WriteArchive(dir, "field.zip", bytes));
        ASSERT_EQ(walk.offsets.size(), 1u) << c.what;
        EXPECT_EQ(walk.offsets[0], c.agrees ? 40 : ZipRead::NoLocalHeader) << c.what;
    }
}

// A directory at its recorded offset whose size the end record miscounts is read whole; the
// record tells both sizes, so that a caller can say so.
TEST(DisplacedDirectoryTest, AWrongDirectorySizeIsToldAndTheDirectoryReadWhole) {
    TempDir dir;
    for (const std::int64_t change : {0, -1, 1, -50, 4000}) {
        readerzip::Archive a = ThreeEntries();
        Bytes bytes = a.Build();
        const std::uint32_t size = a.endRecordAt - a.centralStart;
        const auto recorded = static_cast<std::uint32_t>(size + change);
        for (int i = 0; i < 4; ++i) bytes[a.endRecordAt + 12 + i] = static_cast<std::uint8_t>(recorded >> (8 * i));
        TArchiveSearchRec search = ClosedSearch();
        const std::string path = WriteArchive(dir, "size.zip", bytes);
        ASSERT_EQ(ZipRead::ArchiveFindFirst(path.c_str(), search), ZipRead::FindOk) << change;
        EXPECT_EQ(search.DirectorySizeDeclared, recorded);
        EXPECT_EQ(search.DirectorySize, size);
        EXPECT_EQ(search.DirectoryStart, a.centralStart);
        EXPECT_EQ(search.ExtraBytes, 0);
        ZipRead::ArchiveFindClose(search);
        EXPECT_EQ(WalkArchive(path).names.size(), 3u) << change;
    }
}

// ---- Windowed mode ------------------------------------------------------------------------

// An archive of `count` empty entries whose directory (with the end record's signature)
// is exactly `directoryBytes` long; the last entry's comment makes up the difference.
readerzip::Archive DirectoryOfLength(std::size_t count, std::size_t nameLength, std::size_t directoryBytes) {
    readerzip::Archive a;
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = std::to_string(i) + "_";
        name.resize(nameLength, 'x');
        a.entries.emplace_back(name, "");
    }
    const std::size_t plain = count * (46 + nameLength) + 4;
    a.entries.back().comment = std::string(directoryBytes - plain, 'k');
    return a;
}

struct WindowCase {
    std::size_t count;
    std::size_t nameLength;
    std::size_t directoryBytes;
    bool windowed;
};

void PrintTo(const WindowCase& c, std::ostream* out) {
    *out << c.count << " entries, " << c.directoryBytes << " directory bytes";
}

class WindowedDirectoryTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowedDirectoryTest, IsWalkedToItsEnd) {
    const WindowCase& c = GetParam();
    readerzip::Archive a = DirectoryOfLength(c.count, c.nameLength, c.directoryBytes);
    a.comment = "archive comment";
    TempDir dir;
    const std::string path = WriteArchive(dir, "big.zip", a.Build());
    ASSERT_EQ(a.endRecordAt - a.centralStart + 4, c.directoryBytes);

    TArchiveSearchRec search = ClosedSearch();
    ASSERT_EQ(ZipRead::ArchiveFindFirst(path.c_str(), search), ZipRead::FindOk);
    EXPECT_EQ(search.BufferSize == packdefs::DirectoryWindowSize, c.windowed);
    std::size_t taken = 0;
    std::int32_t result = ZipRead::FindOk;
    while (result == ZipRead::FindOk) {
        ASSERT_LT(taken, a.entries.size());
        std::string expected = a.entries[taken].name;
        EXPECT_EQ(search.Name, expected);
        EXPECT_EQ(search.HeaderOffset, a.localOffsets[taken]);
        ++taken;
        result = ZipRead::ArchiveFindNext(search);
    }
    EXPECT_EQ(result, ZipRead::FindNoEntry);
    EXPECT_EQ(taken, c.count);
    EXPECT_EQ(search.Buffer, nullptr);
    ZipRead::ArchiveFindClose(search);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, WindowedDirectoryTest,
    ::testing::Values(WindowCase{250, 200, 63999, false},   // the longest single read
                      WindowCase{250, 200, 64000, true},    // exactly the window
                      WindowCase{260, 200, 64001, true},    // one byte over
                      WindowCase{700, 150, 140000, true},   // beyond the 16-bit range
                      WindowCase{3000, 37, 300000, true},   // many small entries, many refills
                      WindowCase{5, 10, 200000, true}));    // one entry whose comment spans windows

TEST(WindowedDirectoryTest, AnEntryLargerThanTheWindowIsReadWhole) {
    // Entry 200 of 400 is made `size` bytes long by its extra field and comment. The refill
    // before it brings it to the window's start, so an entry of exactly 64,000 bytes ends on
    // the window's last byte and is taken in place; a longer one is read whole on its own,
    // and the walk goes on behind it either way.
    constexpr std::size_t plainEntry = 46 + 200;  // fixed part and name
    for (const std::size_t size : {plainEntry + 65535 + 65535, std::size_t{64001}, std::size_t{64000}}) {
        readerzip::Archive a = DirectoryOfLength(400, 200, 400 * plainEntry + 4);
        const std::size_t variable = size - plainEntry;
        const std::size_t extra = variable / 2;
        a.entries[200].extra = std::string(extra, 'e');
        a.entries[200].comment = std::string(variable - extra, 'k');
        TempDir dir;
        const std::string path = WriteArchive(dir, "big.zip", a.Build());
        const Walk walk = WalkArchive(path);
        EXPECT_TRUE(walk.sawWindow) << size;
        ASSERT_EQ(walk.names.size(), 400u) << size;
        for (std::size_t i = 0; i < 400; ++i) {
            EXPECT_EQ(walk.names[i], a.entries[i].name) << size << " " << i;
            EXPECT_EQ(walk.offsets[i], a.localOffsets[i]) << size << " " << i;
        }
        EXPECT_EQ(walk.lastResult, ZipRead::FindNoEntry) << size;
        EXPECT_TRUE(walk.directoryEnded) << size;

        // The large entry's extra field and comment are handed out whole.
        TArchiveSearchRec search = ClosedSearch();
        std::int32_t result = ZipRead::ArchiveFindFirst(path.c_str(), search);
        for (int i = 0; i < 200 && result == ZipRead::FindOk; ++i) result = ZipRead::ArchiveFindNext(search);
        ASSERT_EQ(result, ZipRead::FindOk) << size;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(search.Extra), search.ExtraLength),
                  a.entries[200].extra);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(search.Comment), search.CommentLength),
                  a.entries[200].comment);
        ZipRead::ArchiveFindClose(search);
    }
}

TEST(WindowedDirectoryTest, ClosingMidWalkReleasesTheKeptArchive) {
    readerzip::Archive a = DirectoryOfLength(700, 150, 140000);
    TempDir dir;
    const std::string path = WriteArchive(dir, "big.zip", a.Build());
    TArchiveSearchRec search = ClosedSearch();
    ASSERT_EQ(ZipRead::ArchiveFindFirst(path.c_str(), search), ZipRead::FindOk);
    ASSERT_EQ(search.BufferSize, packdefs::DirectoryWindowSize);
    for (int i = 0; i < 500; ++i) ASSERT_EQ(ZipRead::ArchiveFindNext(search), ZipRead::FindOk);
    ZipRead::ArchiveFindClose(search);
    EXPECT_EQ(search.Buffer, nullptr);
    ZipRead::ArchiveFindClose(search);
    // The file is no longer held: it can be replaced and removed.
    testsupport::WriteBytes(dir.HostJoin("big.zip"), Bytes{1});
    EXPECT_EQ(platform::DeleteFile(path.c_str()), platform::IoOk);
}

TEST(WindowedDirectoryTest, SeveralSearchesMayBeOpenAtOnce) {
    readerzip::Archive big = DirectoryOfLength(700, 150, 140000);
    readerzip::Archive small = ThreeEntries();
    TempDir dir;
    const std::string bigPath = WriteArchive(dir, "big.zip", big.Build());
    const std::string smallPath = WriteArchive(dir, "small.zip", small.Build());
    TArchiveSearchRec first = ClosedSearch();
    TArchiveSearchRec second = ClosedSearch();
    TArchiveSearchRec third = ClosedSearch();
    ASSERT_EQ(ZipRead::ArchiveFindFirst(bigPath.c_str(), first), ZipRead::FindOk);
    ASSERT_EQ(ZipRead::ArchiveFindFirst(smallPath.c_str(), second), ZipRead::FindOk);
    ASSERT_EQ(ZipRead::ArchiveFindFirst(bigPath.c_str(), third), ZipRead::FindOk);
    std::size_t firstCount = 1;
    std::size_t thirdCount = 1;
    while (ZipRead::ArchiveFindNext(first) == ZipRead::FindOk) {
        ++firstCount;
        if (firstCount % 2 == 0 && ZipRead::ArchiveFindNext(third) == ZipRead::FindOk) ++thirdCount;
    }
    EXPECT_EQ(firstCount, 700u);
    EXPECT_EQ(thirdCount, 351u);
    EXPECT_EQ(third.Name, big.entries[350].name);
    EXPECT_STREQ(second.Name, "one.txt");
    ASSERT_EQ(ZipRead::ArchiveFindNext(second), ZipRead::FindOk);
    EXPECT_STREQ(second.Name, "two.txt");
    ZipRead::ArchiveFindClose(first);
    ZipRead::ArchiveFindClose(second);
    ZipRead::ArchiveFindClose(third);
}

// ---- Recognising an archive ----------------------------------------------------------------

TEST(IsArchiveFileTest, LooksAtTheNameAndTheFirstBytes) {
    CurrentFolderGuard guard;
    TempDir dir;
    const Bytes archive = ThreeEntries().Build();
    WriteArchive(dir, "a.zip", archive);
    WriteArchive(dir, "a.txt", Text("plain text, long enough"));
    WriteArchive(dir, "short.zip", Bytes(archive.begin(), archive.begin() + 9));
    WriteArchive(dir, "ten.zip", Bytes(archive.begin(), archive.begin() + 10));
    WriteArchive(dir, "empty.zip", {});
    testsupport::WriteBytes(dir.HostJoin("noextension"), archive);

    EXPECT_TRUE(ZipRead::IsArchiveFile(dir.Join("a.zip").c_str()));
    EXPECT_TRUE(ZipRead::IsArchiveFile((dir.Join("a.zip") + "\\").c_str())) << "one trailing separator is dropped";
    EXPECT_TRUE(ZipRead::IsArchiveFile(dir.Join("ten.zip").c_str()));
    EXPECT_FALSE(ZipRead::IsArchiveFile(dir.Join("short.zip").c_str())) << "fewer than 10 bytes";
    EXPECT_FALSE(ZipRead::IsArchiveFile(dir.Join("empty.zip").c_str()));
    EXPECT_FALSE(ZipRead::IsArchiveFile(dir.Join("a.txt").c_str()));
    EXPECT_FALSE(ZipRead::IsArchiveFile(dir.Join("absent.zip").c_str()));
    if (dir.Path().find('.') == std::string::npos) {
        EXPECT_FALSE(ZipRead::IsArchiveFile(dir.Join("noextension").c_str())) << "a name with no dot";
    }
}

TEST(IsArchiveFileTest, AFolderWithADotIsNoArchiveAndBecomesCurrent) {
    CurrentFolderGuard guard;
    TempDir dir;
    const std::string folder = dir.Join("folder.zip");
    ASSERT_EQ(platform::MakeFolder(folder.c_str()), platform::IoOk);
    EXPECT_FALSE(ZipRead::IsArchiveFile(folder.c_str()));
    EXPECT_FALSE(ZipRead::IsArchiveFile((folder + "\\").c_str()));
    // The documented side effect: the folder is now the current one.
    testsupport::WriteBytes(dir.HostJoin("folder.zip/inside.zip"), ThreeEntries().Build());
    EXPECT_TRUE(ZipRead::IsArchiveFile("inside.zip"));
}

// An MS-DOS program image of `pages` pages with `lastPageBytes` in the last one,
// followed after `gap` bytes by an archive.
Bytes SelfExtractor(std::uint16_t lastPageBytes, std::uint16_t pages, std::size_t imageEnd, std::size_t gap) {
    readerzip::Archive a = ThreeEntries();
    a.prefix = Bytes(imageEnd + gap, 0);
    a.prefix[0] = 'M';
    a.prefix[1] = 'Z';
    a.prefix[2] = static_cast<std::uint8_t>(lastPageBytes);
    a.prefix[3] = static_cast<std::uint8_t>(lastPageBytes >> 8);
    a.prefix[4] = static_cast<std::uint8_t>(pages);
    a.prefix[5] = static_cast<std::uint8_t>(pages >> 8);
    return a.Build();
}

struct SfxCase {
    const char* what;
    Bytes bytes;
    bool expected;
};

void PrintTo(const SfxCase& c, std::ostream* out) { *out << c.what; }

class SelfExtractorTest : public ::testing::TestWithParam<SfxCase> {};

TEST_P(SelfExtractorTest, IsRecognisedFromTheProgramImageEnd) {
    const SfxCase& c = GetParam();
    TempDir dir;
    const std::string path = WriteArchive(dir, "setup.exe", c.bytes);
    EXPECT_EQ(ZipRead::IsArchiveFile(path.c_str()), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelfExtractorTest,
    ::testing::Values(SfxCase{"local header right at the image end", SelfExtractor(144, 3, 1168, 0), true},
                      SfxCase{"one byte after the image end", SelfExtractor(144, 3, 1168, 1), true},
                      SfxCase{"two bytes after the image end", SelfExtractor(144, 3, 1168, 2), false},
                      SfxCase{"full last page (0 bytes in it)", SelfExtractor(0, 2, 1024, 0), true},
                      SfxCase{"image said to end before its header", SelfExtractor(0, 0, 64, 0), false},
                      SfxCase{"image end beyond the file", SelfExtractor(0, 100, 64, 0), false},
                      SfxCase{"MZ and nothing else", Text("MZ\x01"), false}),
    [](const auto& test) { return "Case" + std::to_string(test.index); });

// ---- Reference archives -----------------------------------------------------------------------

TEST(ReferenceArchiveTest, ListsTheDirectoryOfARealArchive) {
    SKIP_WITHOUT_FIXTURES();
    const std::string path = testsupport::Fixture("deflate-mixed.zip");
    ASSERT_TRUE(ZipRead::IsArchiveFile(path.c_str()));
    struct Expected {
        const char* name;
        std::uint16_t method;
        std::int32_t packed;
        std::int32_t size;
        std::uint32_t crc;
    };
    const Expected expected[] = {{"Empty\\", 0, 0, 0, 0},
                                 {"exe\\", 0, 0, 0, 0},
                                 {"exe\\test.exe", 8, 18628, 45056, 0xcfb109c8},
                                 {"jpg\\", 0, 0, 0, 0},
                                 {"jpg\\test.jpg", 8, 38908, 40372, 0x088814e3},
                                 {nullptr, 8, 2695, 15498, 0x9bd160fa}};
    TArchiveSearchRec search = ClosedSearch();
    std::int32_t result = ZipRead::ArchiveFindFirst(path.c_str(), search);
    for (const Expected& e : expected) {
        ASSERT_EQ(result, ZipRead::FindOk);
        if (e.name != nullptr) {
            EXPECT_STREQ(search.Name, e.name);
        }
        EXPECT_EQ(search.Method, e.method);
        EXPECT_EQ(search.PackedSize, e.packed);
        EXPECT_EQ(search.Size, e.size);
        EXPECT_EQ(static_cast<std::uint32_t>(search.Crc), e.crc);
        result = ZipRead::ArchiveFindNext(search);
    }
    EXPECT_EQ(result, ZipRead::FindNoEntry);
    ZipRead::ArchiveFindClose(search);
}

}  // namespace

// Hostile input for the archive reader and the extract-all layer: end records and
// directory entries whose offsets and lengths point past the file, a long (windowed)
// directory that runs into the end of the file, entry names that try to climb out of the
// destination folder, and the reference archives cut short or with bytes changed, listed
// and then tested and extracted entry by entry as "dezip t" and "dezip x" do.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "ZipRead/ZipRead.h"
#include "hostile_support.h"
#include "packdefs/packdefs.h"
#include "packdefs/records.h"
#include "platform/platform.h"
#include "testsupport.h"
#include "unzip/engine.h"
#include "unzip/unzip.h"
#include "zipbuilder.h"
#include "zipextract/zipextract.h"

namespace {

namespace fs = std::filesystem;
using hostile::Bytes;

namespace CentralHeader = packdefs::CentralHeader;
namespace EndRecord = packdefs::EndRecord;
constexpr std::size_t MaxEntriesListed = 64;  // entries tested and extracted per damaged archive

void Put16(Bytes& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    Put16(bytes, at, value & 0xFFFF);
    Put16(bytes, at + 2, value >> 16);
}

struct Listed {
    std::string Name;
    std::int64_t HeaderOffset;
    std::int32_t Crc;
};

struct Walk {
    std::int32_t First = 0;  // ArchiveFindFirst's result
    std::vector<Listed> Entries;
    std::string Problem;  // empty when the reader kept its contract
};

// Lists an archive as ListArchive does, checking the reader's contract on the way; stops
// (with a problem) when the walk yields more entries than `maxEntries`.
Walk WalkArchive(const std::string& path, std::size_t maxEntries) {
    Walk walk;
    packdefs::TArchiveSearchRec search{};
    std::int32_t result = walk.First = ZipRead::ArchiveFindFirst(path.c_str(), search);
    while (result == ZipRead::FindOk) {
        if (std::memchr(search.Name, 0, packdefs::NameFieldSize) == nullptr) {
            walk.Problem = "a name without terminator";
            break;
        }
        walk.Entries.push_back({search.Name, search.HeaderOffset, search.Crc});
        if (walk.Entries.size() > maxEntries) {
            walk.Problem = "the walk does not end (" + std::to_string(walk.Entries.size()) + " entries)";
            break;
        }
        result = ZipRead::ArchiveFindNext(search);
    }
    if (walk.Problem.empty() && result != ZipRead::FindOk && search.Buffer != nullptr)
        walk.Problem = "a search that ended kept its buffer (result " + std::to_string(result) + ")";
    ZipRead::ArchiveFindClose(search);
    ZipRead::ArchiveFindClose(search);
    if (walk.Problem.empty() && ZipRead::ArchiveFindNext(search) != ZipRead::FindNotOpen)
        walk.Problem = "next on a closed search did not answer FindNotOpen";
    return walk;
}

// Most entries a walk over `fileSize` bytes can honestly yield: every entry takes at least
// 46 bytes; one window of stale bytes more is tolerated at the end of a windowed read.
std::size_t EntryBound(std::size_t fileSize) {
    return (fileSize + packdefs::DirectoryWindowSize) / CentralHeader::Size + 2;
}

class ArchiveHostile : public ::testing::Test {
  protected:
    void SetUp() override { savedFolder_ = platform::CurrentFolder(); }
    void TearDown() override {
        platform::ChangeFolder(savedFolder_.c_str());
        EXPECT_FALSE(unzip::ProcessEngine().EngineBusy);
    }

    std::string Write(const Bytes& bytes, const std::string& name = "hostile.zip") {
        testsupport::WriteBytes(dir_.HostJoin(name), bytes);
        return dir_.Join(name);
    }

    static Bytes Data(std::size_t size, std::uint8_t seed) {
        Bytes out(size);
        for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 5));
        return out;
    }

    testsupport::TempDir dir_;
    std::string savedFolder_;
};

// A directory offset that points anywhere but at the directory: the directory is found
// right before the end record, where its size says it is, and every local header at its
// recorded offset.
TEST_F(ArchiveHostile, EndRecordDirectoryOffsetPastTheFile) {
    ziptest::ZipBuilder zip;
    zip.Add(ziptest::StoredEntry("a.txt", Data(100, 1)));
    zip.Add(ziptest::StoredEntry("b.txt", Data(100, 2)));
    const Bytes good = zip.Build();
    const std::size_t end = zip.EndOffset();
    const auto size = static_cast<std::uint32_t>(good.size());
    const std::uint32_t offsets[] = {size,
                                     size + 1000,
                                     0xFFFFFFFF,
                                     0x7FFFFFFF,
                                     0x80000000,
                                     static_cast<std::uint32_t>(end) + 1,
                                     static_cast<std::uint32_t>(end) + 3,
                                     static_cast<std::uint32_t>(end) - 64000u,
                                     1};
    for (const std::uint32_t offset : offsets) {
        Bytes bytes = good;
        Put32(bytes, end + EndRecord::DirectoryOffsetAt, offset);
        const std::string path = Write(bytes);
        const Walk walk = WalkArchive(path, EntryBound(bytes.size()));
        EXPECT_EQ(walk.Problem, "") << "directory offset " << offset;
        EXPECT_EQ(walk.First, ZipRead::FindOk) << "directory offset " << offset;
        ASSERT_EQ(walk.Entries.size(), 2u) << "directory offset " << offset;
        EXPECT_EQ(walk.Entries[0].HeaderOffset, zip.HeaderOffset(0)) << "directory offset " << offset;
        EXPECT_EQ(walk.Entries[1].HeaderOffset, zip.HeaderOffset(1)) << "directory offset " << offset;
        EXPECT_TRUE(ZipRead::IsArchiveFile(path.c_str()));
    }
}

// A directory entry whose name, extra field or comment runs past the directory ends the
// walk; the entries before it still count. Offsets and sizes past the file are listed as
// they stand and refused by the engine.
TEST_F(ArchiveHostile, DirectoryEntriesThatOverrunOrPointPastTheFile) {
    ziptest::ZipBuilder zip;
    zip.Add(ziptest::StoredEntry("a.txt", Data(100, 1)));
    zip.Add(ziptest::StoredEntry("b.txt", Data(100, 2)));
    const Bytes good = zip.Build();
    for (const std::size_t field :
         {CentralHeader::NameLengthAt, CentralHeader::ExtraLengthAt, CentralHeader::CommentLengthAt}) {
        Bytes bytes = good;
        Put16(bytes, zip.CentralOffset(1) + field, 0xFFFF);
        const Walk walk = WalkArchive(Write(bytes), EntryBound(bytes.size()));
        EXPECT_EQ(walk.Problem, "");
        ASSERT_EQ(walk.Entries.size(), 1u) << "field at " << field;
        EXPECT_EQ(walk.Entries[0].Name, "a.txt");

        Put16(bytes, zip.CentralOffset(0) + field, 0xFFF0);
        const Walk none = WalkArchive(Write(bytes), EntryBound(bytes.size()));
        EXPECT_EQ(none.First, ZipRead::FindNoEntry) << "field at " << field;
    }

    Bytes bytes = good;
    Put32(bytes, zip.CentralOffset(0) + CentralHeader::HeaderOffsetAt, 0x7FFFFFF0);
    Put32(bytes, zip.CentralOffset(1) + CentralHeader::HeaderOffsetAt,
          static_cast<std::uint32_t>(good.size()) + 10);
    Put32(bytes, zip.CentralOffset(1) + 20, 0xFFFFFFFF);  // compressed size
    Put32(bytes, zip.CentralOffset(1) + 24, 0x7FFFFFFF);  // uncompressed size
    const std::string path = Write(bytes);
    const Walk walk = WalkArchive(path, EntryBound(bytes.size()));
    ASSERT_EQ(walk.Entries.size(), 2u);
    for (const auto& entry : walk.Entries) {
        const hostile::Outcome tested = hostile::TestChecked(path, entry.HeaderOffset);
        EXPECT_EQ(tested.Problem, "");
        EXPECT_EQ(tested.Status, unzip::StatusArchiveError) << entry.Name;
        const hostile::Outcome extracted =
            hostile::ExtractChecked(path, entry.HeaderOffset, dir_.Join("out.bin"));
        EXPECT_EQ(extracted.Problem, "");
        EXPECT_EQ(extracted.Status, unzip::StatusArchiveError) << entry.Name;
    }
}

// A directory long enough to be read through the window, whose last entry swallows the
// end record as its comment: the walk reaches the end of the file without meeting the end
// record's signature, and must stop there rather than walk stale window bytes for ever.
TEST_F(ArchiveHostile, WindowedDirectoryThatRunsIntoTheEndOfTheFile) {
    constexpr std::size_t Entries = 1400;  // 1400 records of 55 bytes: a window is needed
    ziptest::ZipBuilder zip;
    for (std::size_t i = 0; i < Entries; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "n%04zu.txt", i);
        zip.Add(ziptest::StoredEntry(name, Data(1, static_cast<std::uint8_t>(i))));
    }
    const Bytes good = zip.Build();
    ASSERT_GE(zip.EndOffset() - zip.CentralOffset(0), packdefs::DirectoryWindowSize);

    const Walk intact = WalkArchive(Write(good), EntryBound(good.size()));
    EXPECT_EQ(intact.Problem, "");
    EXPECT_EQ(intact.Entries.size(), Entries);

    Bytes swallowed = good;
    Put16(swallowed, zip.CentralOffset(Entries - 1) + CentralHeader::CommentLengthAt, EndRecord::Size);
    const Walk walk = WalkArchive(Write(swallowed), EntryBound(swallowed.size()));
    EXPECT_EQ(walk.Problem, "");
    EXPECT_GE(walk.Entries.size(), Entries);

    // The same with the file cut inside the last record: a refill finds nothing more.
    const Bytes cut = hostile::Truncated(good, zip.CentralOffset(Entries - 1) + 20);
    Bytes withEnd = cut;
    withEnd.insert(withEnd.end(), good.end() - EndRecord::Size, good.end());
    const Walk cutWalk = WalkArchive(Write(withEnd), EntryBound(withEnd.size()));
    EXPECT_EQ(cutWalk.Problem, "");
}

// Names that climb out of the destination, with either separator or both, a drive or a
// colon, or a leading separator: whatever the layer does with them, nothing may be written
// outside the destination folder, and the honest entries are extracted.
TEST_F(ArchiveHostile, EntryNamesThatClimbOutOfTheDestination) {
    const std::vector<std::string> hostileNames = {
        "..\\climb-1.txt",      "../climb-2.txt",
        "a/../../climb-3.txt",  "a\\..\\..\\..\\climb-4.txt",
        "a/..\\../climb-5.txt", "..././climb-6.txt",
        ".../climb-7.txt",      "../../../../climb-8.txt",
        "C:climb-9.txt",        "c:\\climb-10.txt",
        "a/b:climb-11.txt",     "\\climb-12.txt",
        "/climb-13.txt",        "//climb-14.txt",
        ".. /climb-15.txt",     "a/.../../../climb-16.txt",
        "./../climb-17.txt",    "..",
    };
    const std::vector<std::string> honestNames = {"honest/one.txt", "honest\\two.txt", "three.txt"};
    ziptest::ZipBuilder zip;
    for (std::size_t i = 0; i < hostileNames.size(); ++i)
        zip.Add(ziptest::StoredEntry(hostileNames[i], Data(10, static_cast<std::uint8_t>(i))));
    for (const auto& name : honestNames) zip.Add(ziptest::StoredEntry(name, Data(20, 9)));
    const std::string archive = Write(zip.Build(), "climb.zip");

    // Deep enough that four ".." steps from the destination still land inside the test's folder.
    const std::string destinationHost = dir_.HostJoin("w/x/y/z/dest");
    const std::string destination = dir_.Join("w\\x\\y\\z\\dest") + "\\";
    zipextract::ExtractArchive(archive, destination);

    for (const auto& name : {"honest/one.txt", "honest/two.txt", "three.txt"})
        EXPECT_TRUE(testsupport::FileExists(destinationHost + "/" + name)) << name;

    const fs::path inside = fs::weakly_canonical(fs::path(destinationHost));
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(fs::path(dir_.Host()), error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) break;
        const fs::path found = fs::weakly_canonical(it->path());
        if (it->is_directory() || found.filename() == "climb.zip") continue;
        const fs::path relative = found.lexically_relative(inside);
        EXPECT_TRUE(!relative.empty() && *relative.begin() != "..")
            << "written outside the destination: " << found.string();
    }
    // Nothing beside the test's own folder either.
    const fs::path above = fs::path(dir_.Host()).parent_path();
    for (std::size_t i = 1; i <= hostileNames.size(); ++i)
        EXPECT_FALSE(fs::exists(above / ("climb-" + std::to_string(i) + ".txt"), error)) << i;
}

// ---- the reference archives, damaged, through the reader ---------------------------------

const char* const Fixtures[] = {"deflate-mixed.zip", "implode-4k-2trees.zip", "implode-8k-3trees.zip",
                                "implode-mixed.zip", "reduce-factor1.zip",    "reduce-factor4.zip",
                                "shrink-mixed.zip",  "shrink-small.zip",      "stored-mixed.zip"};

class DamagedThroughReader : public ArchiveHostile {
  protected:
    // What "dezip t" and "dezip x" do with an archive: recognise it, list it, then test and
    // extract every entry (under a name of our own, so that damaged names stay harmless).
    void TestAndExtractAll(const Bytes& bytes, const std::string& label) {
        const std::string path = Write(bytes);
        ZipRead::IsArchiveFile(path.c_str());
        const Walk walk = WalkArchive(path, EntryBound(bytes.size()));
        EXPECT_EQ(walk.Problem, "") << label;
        for (std::size_t i = 0; i < walk.Entries.size() && i < MaxEntriesListed; ++i) {
            const auto& entry = walk.Entries[i];
            if (!entry.Name.empty() && entry.Name.back() == '\\') continue;
            const hostile::Outcome tested = hostile::TestChecked(path, entry.HeaderOffset);
            EXPECT_EQ(tested.Problem, "") << label << ", entry " << i;
            const hostile::Outcome extracted =
                hostile::ExtractChecked(path, entry.HeaderOffset, dir_.Join("entry.bin"));
            EXPECT_EQ(extracted.Problem, "") << label << ", entry " << i;
            EXPECT_EQ(tested.Status, extracted.Status) << label << ", entry " << i;
        }
    }
};

TEST_F(DamagedThroughReader, ReferenceArchivesCutShort) {
    SKIP_WITHOUT_FIXTURES();
    for (const char* name : Fixtures) {
        const Bytes original = testsupport::ReadBytes(testsupport::ToHostPath(testsupport::Fixture(name)));
        std::vector<std::size_t> marks{original.size() - EndRecord::Size};
        for (const auto& record : ziptest::ReadCentralDirectory(original))
            marks.insert(marks.end(), {record.HeaderOffset, record.RecordOffset});
        for (const std::size_t length : hostile::CutLengths(original.size(), marks, 24, 2, 24)) {
            TestAndExtractAll(hostile::Truncated(original, length),
                              std::string(name) + " cut at " + std::to_string(length));
            if (HasFailure()) return;
        }
    }
}

TEST_F(DamagedThroughReader, ReferenceArchivesWithBytesChanged) {
    SKIP_WITHOUT_FIXTURES();
    constexpr std::uint32_t Seeds = 30;
    constexpr unsigned PerMille = 10;
    for (const char* name : Fixtures) {
        const Bytes original = testsupport::ReadBytes(testsupport::ToHostPath(testsupport::Fixture(name)));
        for (std::uint32_t seed = 1; seed <= Seeds; ++seed) {
            TestAndExtractAll(hostile::Flipped(original, seed, PerMille),
                              std::string(name) + " seed " + std::to_string(seed));
            if (HasFailure()) return;
        }
    }
}

// The directory alone damaged (1 % of its bytes): names, offsets and sizes go wrong while
// the entries' data stays intact.
TEST_F(DamagedThroughReader, ReferenceDirectoriesWithBytesChanged) {
    SKIP_WITHOUT_FIXTURES();
    constexpr std::uint32_t Seeds = 30;
    constexpr unsigned PerMille = 10;
    for (const char* name : Fixtures) {
        const Bytes original = testsupport::ReadBytes(testsupport::ToHostPath(testsupport::Fixture(name)));
        const std::size_t directory = ziptest::ReadCentralDirectory(original).front().RecordOffset;
        const Bytes head(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(directory));
        const Bytes tail(original.begin() + static_cast<std::ptrdiff_t>(directory), original.end());
        for (std::uint32_t seed = 1; seed <= Seeds; ++seed) {
            Bytes damaged = head;
            const Bytes changed = hostile::Flipped(tail, seed, PerMille);
            damaged.insert(damaged.end(), changed.begin(), changed.end());
            TestAndExtractAll(damaged, std::string(name) + " directory seed " + std::to_string(seed));
            if (HasFailure()) return;
        }
    }
}

}  // namespace

// The entry extractor: its statuses, the busy rule, the output's folders, time stamp and
// attributes, the removal of failed outputs, the progress and abort protocol, data
// descriptors, and testing without output. Archives are built byte by byte (zipbuilder)
// or taken from the reference archives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#endif

#include "platform/platform.h"
#include "testsupport.h"
#include "unzip/extract_internal.h"
#include "unzip/engine.h"
#include "unzip/unzip.h"
#include "zipbuilder.h"

namespace {

using namespace unzip;
using platform::IoOk;
using platform::NoFile;
using platform::NoWindow;
using ziptest::Bytes;
using ziptest::ZipBuilder;
using ziptest::ZipEntry;

constexpr std::int16_t TestId = 7;
constexpr std::uint16_t Abort = 0xFFFF;

Bytes Pattern(std::size_t size, std::uint32_t seed) { return testsupport::NoiseBytes(size, seed); }

std::uint32_t fakeTicks = 1000;
std::uint32_t FakeTicks() { return fakeTicks; }

// The part of a Windows-style path after its drive, in lower case, for comparing folders
// that the two backends may name from different drives.
std::string WithoutDrive(std::string path) {
    if (path.size() >= 2 && path[1] == ':') path = path.substr(2);
    while (path.size() > 1 && path.back() == '\\') path.pop_back();
    std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return std::tolower(c); });
    return path;
}

class ExtractTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedFolder_ = platform::CurrentFolder();
        fakeTicks = 1000;
        platform::testing::SetTickSource(FakeTicks);
    }

    void TearDown() override {
        platform::ChangeFolder(savedFolder_.c_str()); // a folder in use cannot be removed on Windows
        platform::testing::SetTickSource(nullptr);
        platform::testing::SetKeySource(nullptr);
        if (receiver_ != NoWindow) platform::DestroyReceiver(receiver_);
        receiver_ = NoWindow;
        EXPECT_FALSE(ProcessEngine().EngineBusy) << "the engine is left free";
    }

    // Writes the archive into the test's folder and gives its Windows-style path.
    std::string Write(ZipBuilder& zip, const std::string& name = "test.zip") {
        archiveBytes_ = zip.WriteTo(dir_.HostJoin(name));
        return dir_.Join(name);
    }

    // A progress receiver that records each cell and may answer by report number.
    void Listen(std::function<void(std::size_t, std::uint16_t*)> answer = {}) {
        receiver_ = platform::CreateReceiver([this, answer](std::int16_t id, std::uint16_t* cell) {
            ids_.push_back(id);
            reports_.push_back(*cell);
            if (answer) answer(reports_.size() - 1, cell);
        });
    }

    ExtractStatus Extract(const std::string& archive, const std::string& out, std::int32_t offset,
                          std::uint16_t attr = 0) {
        return ExtractEntry(archive.c_str(), out.c_str(), attr, offset, receiver_, receiver_ ? TestId : 0);
    }

    bool Exists(const std::string& relative) const { return testsupport::FileExists(dir_.HostJoin(relative)); }

    testsupport::TempDir dir_;
    std::string savedFolder_;
    Bytes archiveBytes_;
    platform::WindowHandle receiver_ = NoWindow;
    std::vector<std::uint16_t> reports_;
    std::vector<std::int16_t> ids_;
};

// ---- refusals ------------------------------------------------------------------------

TEST_F(ExtractTest, RefusedEntriesGiveTheirStatusAndLeaveNothingBehind) {
    struct Case {
        const char* what;
        std::function<ZipEntry()> entry;
        std::function<std::int32_t(const ZipBuilder&, const Bytes&)> offset;
        ExtractStatus expected;
    };
    const auto stored = [] { return ziptest::StoredEntry("a.bin", Pattern(5000, 1)); };
    const auto withMethod = [](std::uint16_t method, std::uint16_t flags) {
        return [method, flags] {
            ZipEntry e = ziptest::PackedEntry("a.bin", method, Pattern(300, 2), Pattern(600, 3));
            e.Flags = flags;
            return e;
        };
    };
    const auto header = [](const ZipBuilder& zip, const Bytes&) { return static_cast<std::int32_t>(zip.HeaderOffset(0)); };
    const Case cases[] = {
        {"method 7 (tokenized)", withMethod(7, 0), header, StatusUnsupported},
        {"method 9 (deflate64)", withMethod(9, 0), header, StatusUnsupported},
        {"method 32, past the mask", withMethod(32, 0), header, StatusUnsupported},
        {"method 0x8000", withMethod(0x8000, 0), header, StatusUnsupported},
        {"encrypted", withMethod(0, 1), header, StatusEncrypted},
        {"encrypted with an unsupported method: the method is looked at first", withMethod(9, 1), header,
         StatusUnsupported},
        // An AES entry's method is inside its encryption: without the password it is encrypted.
        {"AES, no AES field", withMethod(99, 1), header, StatusEncrypted},
        {"AES naming method 98", [] {
             ZipEntry e = ziptest::PackedEntry("a.bin", 99, Pattern(300, 2), Pattern(600, 3));
             e.Flags = 1;
             e.Extra = {0x01, 0x99, 7, 0, 2, 0, 'A', 'E', 3, 98, 0};
             return e;
         }, header, StatusEncrypted},
        {"offset past the end of the archive", stored,
         [](const ZipBuilder&, const Bytes& bytes) { return static_cast<std::int32_t>(bytes.size() + 100); },
         StatusArchiveError},
        {"offset of the central-directory record", stored,
         [](const ZipBuilder& zip, const Bytes&) { return static_cast<std::int32_t>(zip.CentralOffset(0)); },
         StatusArchiveError},
        {"offset of the data: no signature", stored,
         [](const ZipBuilder& zip, const Bytes&) { return static_cast<std::int32_t>(zip.DataOffset(0)); },
         StatusArchiveError},
        {"fewer than 30 bytes left (the end record)", stored,
         [](const ZipBuilder& zip, const Bytes&) { return static_cast<std::int32_t>(zip.EndOffset()); },
         StatusArchiveError},
        {"negative offset", stored, [](const ZipBuilder&, const Bytes&) { return -30; }, StatusArchiveError},
    };
    for (const Case& c : cases) {
        ZipBuilder zip;
        zip.Add(c.entry());
        const std::string archive = Write(zip);
        const std::int32_t offset = c.offset(zip, archiveBytes_);
        EXPECT_EQ(Extract(archive, dir_.Join("out\\sub\\a.bin"), offset), c.expected) << c.what;
        // Every archive error of this table is a local header that cannot be taken.
        EXPECT_EQ(ProcessEngine().LastFault, c.expected == StatusArchiveError ? Fault::LocalHeader : Fault::None)
            << c.what;
        EXPECT_FALSE(Exists("out")) << c.what << ": no output and no folder";
        EXPECT_FALSE(ProcessEngine().EngineBusy) << c.what;
        EXPECT_EQ(ProcessEngine().Window, nullptr) << c.what;
        EXPECT_EQ(TestEntry(archive.c_str(), offset, NoWindow, 0), c.expected) << c.what;
        EXPECT_EQ(platform::DeleteFile(archive.c_str()), IoOk) << c.what << ": the archive was closed";
    }
}

TEST_F(ExtractTest, AMissingArchiveIsAReadError) {
    const std::string archive = dir_.Join("missing.zip");
    EXPECT_EQ(Extract(archive, dir_.Join("out\\a.bin"), 0), StatusReadError);
    EXPECT_EQ(TestEntry(archive.c_str(), 0, NoWindow, 0), StatusReadError);
    EXPECT_EQ(ProcessEngine().LastFault, Fault::ArchiveNotOpened);
    EXPECT_FALSE(Exists("out"));
}

TEST_F(ExtractTest, OutputNamesLongerThan259CharactersAreRefusedNotCut) {
    ZipBuilder zip;
    zip.Add(ziptest::StoredEntry("a.bin", Pattern(100, 4)));
    const std::string archive = Write(zip);
    const std::string prefix = dir_.Join("");
    const auto nameOfLength = [&](std::size_t length) { return prefix + std::string(length - prefix.size(), 'n'); };
    struct Case {
        std::size_t length;
        std::uint16_t attr;
        ExtractStatus expected;
    };
    for (const Case c : {Case{259, 0, StatusOk}, Case{260, 0, StatusWriteError},
                         Case{259, platform::AttrFolder, StatusWriteError}, Case{258, platform::AttrFolder, StatusOk}}) {
        const std::string name = nameOfLength(c.length);
        EXPECT_EQ(Extract(archive, name, static_cast<std::int32_t>(zip.HeaderOffset(0)), c.attr), c.expected)
            << c.length << " characters, attr " << c.attr;
        const std::string host = testsupport::ToHostPath(name);
        EXPECT_EQ(testsupport::FileExists(host), c.expected == StatusOk) << c.length;
        EXPECT_FALSE(testsupport::FileExists(testsupport::ToHostPath(name.substr(0, 259))) && c.expected != StatusOk)
            << c.length << ": nothing under a cut name";
        platform::ChangeFolder(savedFolder_.c_str());
        std::error_code ignored;
        if (c.attr & platform::AttrFolder) std::filesystem::remove(host, ignored);
        else platform::DeleteFile(name.c_str());
    }
}

TEST_F(ExtractTest, AnOutputThatCannotBeCreatedIsAWriteError) {
    ZipBuilder zip;
    zip.Add(ziptest::StoredEntry("a.bin", Pattern(100, 5)));
    const std::string archive = Write(zip);
    testsupport::WriteBytes(dir_.HostJoin("plain"), Bytes{1});
    // A folder of the path is a file: the walk cannot make it, the creation fails again.
    EXPECT_EQ(Extract(archive, dir_.Join("plain\\sub\\a.bin"), 0), StatusWriteError);
    // The output name is an existing folder.
    std::filesystem::create_directory(dir_.HostJoin("folder"));
    EXPECT_EQ(Extract(archive, dir_.Join("folder"), 0), StatusWriteError);
    EXPECT_EQ(platform::DeleteFile(archive.c_str()), IoOk) << "the archive was closed";
}

// A caller that tells the user why a file was not written gets the system's reason with
// the write error: the creation's (a read-only file, a missing folder) or the write's (a
// full disk); nothing after any other result.
TEST_F(ExtractTest, AWriteErrorComesWithTheSystemsReason) {
    ZipBuilder zip;
    zip.Add(ziptest::StoredEntry("a.bin", Pattern(70000, 5)));
    const std::string archive = Write(zip);
    testsupport::WriteBytes(dir_.HostJoin("locked.bin"), Bytes{1});
    ASSERT_TRUE(platform::SetAttributes(dir_.Join("locked.bin").c_str(), platform::AttrReadOnly));
    struct Case {
        const char* what;
        std::string out;
        bool makeFolders;
        ExtractStatus status;
        platform::IoResult reason;
    };
    const Case cases[] = {
        {"read-only file", dir_.Join("locked.bin"), true, StatusWriteError, platform::IoAccessDenied},
        {"missing folder, not made", dir_.Join("missing\\a.bin"), false, StatusWriteError, platform::IoPathNotFound},
        {"written", dir_.Join("a.bin"), true, StatusOk, IoOk},
    };
    for (const Case& c : cases) {
        EntryRequest request;
        request.ArchiveName = archive.c_str();
        request.OutName = c.out.c_str();
        request.MakeFolders = c.makeFolders;
        platform::IoResult reason = -1;
        request.OutputError = &reason;
        EXPECT_EQ(unzip::Extract(request), c.status) << c.what;
        EXPECT_EQ(reason, c.reason) << c.what;
    }
    platform::SetAttributes(dir_.Join("locked.bin").c_str(), 0);

    // The engine's own refusal has no system reason.
    EntryRequest request;
    request.ArchiveName = archive.c_str();
    request.OutName = archive.c_str();
    platform::IoResult reason = -1;
    request.OutputError = &reason;
    EXPECT_EQ(unzip::Extract(request), StatusWriteError);
    EXPECT_EQ(reason, IoOk);
}

#ifndef _WIN32
// A full disk, as a file size limit makes it: the first write past it fails (EFBIG, with
// the signal it would send ignored), which the posix backend reports as a full disk.
TEST_F(ExtractTest, AWriteThatFindsTheDiskFullSaysSo) {
    ZipBuilder zip;
    zip.Add(ziptest::StoredEntry("big.bin", Pattern(70000, 5)));
    const std::string archive = Write(zip);
    const std::string out = dir_.Join("big.bin");
    EntryRequest request;
    request.ArchiveName = archive.c_str();
    request.OutName = out.c_str();
    platform::IoResult reason = -1;
    request.OutputError = &reason;

    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldSignal = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 40000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const ExtractStatus status = unzip::Extract(request);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldSignal);

    EXPECT_EQ(status, StatusWriteError);
    EXPECT_EQ(reason, platform::IoDiskFull);
    EXPECT_FALSE(Exists("big.bin")) << "the failed output is removed";
}
#endif

// ---- stored data, progress and abort ---------------------------------------------------

TEST_F(ExtractTest, AStoredEntryIsCopiedInChunksWithAReportAfterEach) {
    const Bytes data = Pattern(100000, 6);
    ZipBuilder zip;
    zip.Add(ziptest::StoredEntry("big.bin", Bytes(7)));  // something before the entry
    zip.Add(ziptest::StoredEntry("big.bin", data));
    zip.Add(ziptest::StoredEntry("after.bin", Pattern(3000, 7)));
    const std::string archive = Write(zip);
    Listen();
    EXPECT_EQ(Extract(archive, dir_.Join("big.bin"), static_cast<std::int32_t>(zip.HeaderOffset(1))), StatusOk);
    EXPECT_EQ(testsupport::ReadBytes(dir_.HostJoin("big.bin")), data);
    // Opening 0, then 32768 x 3 + 1696 bytes, then the final report.
    EXPECT_EQ(reports_, (std::vector<std::uint16_t>{0, 32, 65, 98, 100, 100}));
    EXPECT_TRUE(std::all_of(ids_.begin(), ids_.end(), [](std::int16_t id) { return id == TestId; }));

    reports_.clear();
    EXPECT_EQ(TestEntry(archive.c_str(), static_cast<std::int32_t>(zip.HeaderOffset(1)), receiver_, TestId),
              StatusOk);
    EXPECT_EQ(reports_, (std::vector<std::uint16_t>{0, 32, 65, 98, 100, 100}));
}

TEST_F(ExtractTest, EmptyStoredEntryGivesAnEmptyFile) {
    ZipBuilder zip;
    zip.Add(ziptest::StoredEntry("empty", {}));
    const std::string archive = Write(zip);
    Listen();
    EXPECT_EQ(Extract(archive, dir_.Join("empty"), 0), StatusOk);
    EXPECT_TRUE(Exists("empty"));
    EXPECT_TRUE(testsupport::ReadBytes(dir_.HostJoin("empty")).empty());
    EXPECT_EQ(reports_, (std::vector<std::uint16_t>{0, 100}));
}

// Every name in the test's folder but the archives.
std::vector<std::string> OutputsIn(const std::string& hostFolder) {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(hostFolder)) {
        const std::string name = item.path().filename().string();
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".zip") != 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(ExtractTest, ACorruptedStoredByteIsACrcErrorAndKeepsTheOldFile) {
    ZipEntry entry = ziptest::StoredEntry("a.bin", Pattern(70000, 8));
    entry.Data[40000] ^= 0x20;
    ZipBuilder zip;
    zip.Add(entry);
    const std::string archive = Write(zip);
    testsupport::WriteBytes(dir_.HostJoin("a.bin"), Bytes{1, 2, 3});  // an older file of that name
    Listen();
    EXPECT_EQ(Extract(archive, dir_.Join("a.bin"), 0, platform::AttrReadOnly), StatusCrcError);
    EXPECT_EQ(testsupport::ReadBytes(dir_.HostJoin("a.bin")), (Bytes{1, 2, 3})) << "the old file, untouched";
    EXPECT_EQ(platform::GetAttributes(dir_.Join("a.bin").c_str()) & platform::AttrReadOnly, 0u)
        << "the attributes were never applied";
    EXPECT_EQ(OutputsIn(dir_.Host()), (std::vector<std::string>{"a.bin"})) << "the unfinished file is gone";
    EXPECT_EQ(reports_, (std::vector<std::uint16_t>{0, 46, 93, 100})) << "no final report";
    EXPECT_EQ(TestEntry(archive.c_str(), 0, NoWindow, 0), StatusCrcError);
}

TEST_F(ExtractTest, AFailedStoredEntryLeavesNoOutput) {
    struct Case {
        const char* what;
        std::function<void(ZipEntry&)> damage;
        ExtractStatus expected;
    };
    const Case cases[] = {
        // 0 is the CRC-32 of no data (see the empty entry above); of any other data it is wrong.
        {"a CRC of 0 on data that is not empty", [](ZipEntry& e) { e.Crc = 0; }, StatusCrcError},
        {"data shorter than its size",
         [](ZipEntry& e) { e.CompressedSize = e.UncompressedSize = 90000; },  // more than the archive holds
         StatusReadError},
    };
    for (const Case& c : cases) {
        ZipEntry entry = ziptest::StoredEntry("a.bin", Pattern(5000, 9));
        ASSERT_NE(entry.Crc, 0u);
        c.damage(entry);
        ZipBuilder zip;
        zip.Add(entry);
        const std::string archive = Write(zip);
        EXPECT_EQ(Extract(archive, dir_.Join("a.bin"), 0), c.expected) << c.what;
        EXPECT_FALSE(Exists("a.bin")) << c.what;
        EXPECT_EQ(TestEntry(archive.c_str(), 0, NoWindow, 0), c.expected) << c.what;
        EXPECT_EQ(ProcessEngine().LastFault, c.expected == StatusReadError ? Fault::InputEnded : Fault::None)
            << c.what;
    }
}

TEST_F(ExtractTest, AnAbortAnswerCountsDuringTheCopyAndAtTheEndButNotAtTheOpening) {
    struct Case {
        const char* what;
        std::size_t answeredReport;
        ExtractStatus expected;
        std::vector<std::uint16_t> reports;
    };
    const Case cases[] = {
        {"the opening report's answer is not looked at", 0, StatusOk, {0, 32, 65, 98, 100, 100}},
        {"during the copy: stops after that chunk", 2, StatusAborted, {0, 32, 65}},
        {"the final report", 5, StatusAborted, {0, 32, 65, 98, 100, 100}},
    };
    const Bytes data = Pattern(100000, 10);
    ZipBuilder zip;
    zip.Add(ziptest::StoredEntry("a.bin", data));
    const std::string archive = Write(zip);
    for (const Case& c : cases) {
        reports_.clear();
        Listen([&c](std::size_t report, std::uint16_t* cell) {
            if (report == c.answeredReport) *cell = Abort;
        });
        EXPECT_EQ(Extract(archive, dir_.Join("a.bin"), 0), c.expected) << c.what;
        EXPECT_EQ(reports_, c.reports) << c.what;
        EXPECT_EQ(Exists("a.bin"), c.expected == StatusOk) << c.what;
        platform::DeleteFile(dir_.Join("a.bin").c_str());

        reports_.clear();
        EXPECT_EQ(TestEntry(archive.c_str(), 0, receiver_, TestId), c.expected) << c.what << " (testing)";
        platform::DestroyReceiver(receiver_);
        receiver_ = NoWindow;
    }
}

TEST_F(ExtractTest, TheAbortKeyIsPolledAfterEachChunkWithoutAWindow) {
    ZipBuilder zip;
    zip.Add(ziptest::StoredEntry("a.bin", Pattern(100000, 11)));
    const std::string archive = Write(zip);
    static int polls;
    polls = 0;
    platform::testing::SetKeySource([](int key) {
        ++polls;
        return key == 0x1B;
    });
    EXPECT_EQ(ExtractEntry(archive.c_str(), dir_.Join("a.bin").c_str(), 0, 0, NoWindow, 0x1B), StatusAborted);
    EXPECT_EQ(polls, 1);
    EXPECT_FALSE(Exists("a.bin"));
    EXPECT_EQ(ExtractEntry(archive.c_str(), dir_.Join("a.bin").c_str(), 0, 0, NoWindow, 0x20), StatusOk);
    EXPECT_EQ(ExtractEntry(archive.c_str(), dir_.Join("b.bin").c_str(), 0, 0, NoWindow, 0), StatusOk);
    EXPECT_EQ(polls, 5) << "four chunks polled with key 0x20, none without a key";
}

// ---- data descriptors ----------------------------------------------------------------

TEST_F(ExtractTest, AStoredEntryWithADescriptorIsCheckedAgainstTheDescriptorsCrc) {
    const Bytes data = Pattern(5000, 12);
    struct Case {
        const char* what;
        std::uint32_t descriptorCrcFlip;
        ExtractStatus expected;
    };
    for (const Case c : {Case{"the descriptor's CRC matches", 0, StatusOk},
                         Case{"the descriptor's CRC differs", 0x100, StatusCrcError}}) {
        ZipEntry entry = ziptest::StoredEntry("a.bin", data);
        entry.Flags = ziptest::FlagDataDescriptor;
        entry.Descriptor = true;
        entry.LocalCrc = 0;  // sizes stay in the local header: method 0 needs them
        entry.Crc ^= c.descriptorCrcFlip;
        ZipBuilder zip;
        zip.Add(entry);
        zip.Add(ziptest::StoredEntry("next.bin", Pattern(4000, 13)));
        const std::string archive = Write(zip);
        EXPECT_EQ(Extract(archive, dir_.Join("a.bin"), 0), c.expected) << c.what;
        EXPECT_EQ(Exists("a.bin"), c.expected == StatusOk) << c.what;
        EXPECT_EQ(TestEntry(archive.c_str(), 0, NoWindow, 0), c.expected) << c.what;
        platform::DeleteFile(dir_.Join("a.bin").c_str());
    }
}

TEST_F(ExtractTest, ZeroSizesWithADescriptorAreDeferredForCompressedMethods) {
    // A deflate stream of one stored block (RFC 1951): final bit, type 00, LEN, NLEN, bytes.
    // The descriptor is read through the bit reader from the byte after the stream.
    const Bytes plain = Pattern(300, 14);
    Bytes packed = plain;
    const std::uint8_t blockHeader[] = {0x01, 0x2C, 0x01, 0xD3, 0xFE};
    packed.insert(packed.begin(), std::begin(blockHeader), std::end(blockHeader));
    for (const std::uint32_t flip : {0u, 0x80000000u}) {
        ZipEntry entry = ziptest::WithDescriptor(ziptest::PackedEntry("a.bin", 8, packed, plain));
        entry.Crc ^= flip;  // the descriptor's CRC
        ZipBuilder zip;
        zip.Add(entry);
        zip.Add(ziptest::StoredEntry("next.bin", Pattern(3000, 15)));
        const std::string archive = Write(zip);
        const ExtractStatus expected = flip ? StatusCrcError : StatusOk;
        EXPECT_EQ(TestEntry(archive.c_str(), 0, NoWindow, 0), expected) << "checked against the descriptor's CRC";
        EXPECT_EQ(ProcessEngine().CompressedSize, DeferredSizeMarker);
        EXPECT_EQ(ProcessEngine().UncompressedSize, DeferredSizeMarker);
        EXPECT_EQ(Extract(archive, dir_.Join(flip ? "b.bin" : "a.bin"), 0), expected);
        EXPECT_EQ(Exists("b.bin"), false);
        EXPECT_EQ(testsupport::ReadBytes(dir_.HostJoin("a.bin")), plain);
    }

    // Method 0 is never deferred: zero sizes mean an empty entry.
    ZipBuilder stored;
    stored.Add(ziptest::WithDescriptor(ziptest::StoredEntry("empty", {})));
    const std::string storedArchive = Write(stored, "stored.zip");
    EXPECT_EQ(TestEntry(storedArchive.c_str(), 0, NoWindow, 0), StatusOk);
    EXPECT_EQ(ProcessEngine().CompressedSize, 0);
}

// A descriptor's signature is optional; its reading is not held to the entry's data, whose
// read-ahead may leave fewer than its bytes in the last block.
TEST_F(ExtractTest, ADescriptorIsReadWithOrWithoutSignatureAndPastTheReadAhead) {
    for (const std::size_t packedSize :
         {std::size_t{300}, std::size_t{2 * 2048 - 7}, std::size_t{2 * 2048 - 5}, std::size_t{2 * 2048 - 3},
          std::size_t{3 * 2048 - 6}}) {
        // A deflate stream of one stored block: final bit, type 00, LEN, NLEN, the bytes.
        const Bytes plain = Pattern(packedSize - 5, static_cast<std::uint32_t>(packedSize));
        Bytes packed(5 + plain.size());
        const std::uint16_t length = static_cast<std::uint16_t>(plain.size());
        packed[0] = 0x01;
        packed[1] = static_cast<std::uint8_t>(length);
        packed[2] = static_cast<std::uint8_t>(length >> 8);
        packed[3] = static_cast<std::uint8_t>(~length);
        packed[4] = static_cast<std::uint8_t>(~length >> 8);
        std::copy(plain.begin(), plain.end(), packed.begin() + 5);
        for (const bool signed_ : {true, false}) {
            for (const bool localSizes : {false, true}) {
                ZipEntry entry = ziptest::WithDescriptor(ziptest::PackedEntry("a.bin", 8, packed, plain));
                entry.DescriptorSigned = signed_;
                entry.LocalSizesZero = !localSizes;  // sizes in the local header as well, as some writers do
                entry.LocalCrc = 0;
                ZipBuilder zip;
                zip.Add(entry);
                const std::string archive = Write(zip);  // the descriptor ends the file's data
                const std::string what = std::to_string(packedSize) + (signed_ ? " signed" : " unsigned") +
                                         (localSizes ? ", local sizes" : ", deferred sizes");
                EXPECT_EQ(TestEntry(archive.c_str(), 0, NoWindow, 0), StatusOk) << what;
                EXPECT_EQ(Extract(archive, dir_.Join("a.bin"), 0), StatusOk) << what;
                EXPECT_EQ(testsupport::ReadBytes(dir_.HostJoin("a.bin")), plain) << what;
            }
        }
    }
}

// A stored entry written to a pipe has zero sizes in its local header: the central
// directory's tell where its data ends.
TEST_F(ExtractTest, AStoredEntryWithZeroLocalSizesTakesTheDirectorysSizes) {
    const Bytes data = Pattern(70000, 21);
    ZipBuilder zip;
    zip.Add(ziptest::WithDescriptor(ziptest::StoredEntry("piped.bin", data)));
    zip.Add(ziptest::StoredEntry("next.bin", Pattern(100, 22)));
    const std::string archive = Write(zip);
    EntryRequest request;
    request.ArchiveName = archive.c_str();
    request.HeaderOffset = zip.HeaderOffset(0);
    request.CentralPackedSize = static_cast<std::int64_t>(data.size());
    request.CentralSize = static_cast<std::int64_t>(data.size());
    EXPECT_EQ(unzip::Extract(request), StatusOk);
    const std::string out = dir_.Join("piped.bin");
    request.OutName = out.c_str();
    EXPECT_EQ(unzip::Extract(request), StatusOk);
    EXPECT_EQ(testsupport::ReadBytes(dir_.HostJoin("piped.bin")), data);

    // Without them the entry is empty, and its descriptor's CRC says it is not.
    EXPECT_EQ(TestEntry(archive.c_str(), 0, NoWindow, 0), StatusCrcError);
}

// Creating the output would empty the very archive being read, and a failed entry's
// output is deleted: the archive would be lost. Such an output is refused untouched.
TEST_F(ExtractTest, TheArchiveItselfIsNeverTheOutput) {
    ZipBuilder zip;
    zip.Add(ziptest::StoredEntry("self.zip", Pattern(1000, 23)));
    const std::string archive = Write(zip, "self.zip");
    const Bytes before = testsupport::ReadBytes(dir_.HostJoin("self.zip"));
    EXPECT_EQ(Extract(archive, archive, 0), StatusWriteError);
    EXPECT_EQ(testsupport::ReadBytes(dir_.HostJoin("self.zip")), before);
#ifndef _WIN32
    // Through another name of the same file too.
    ASSERT_EQ(::link(dir_.HostJoin("self.zip").c_str(), dir_.HostJoin("other.zip").c_str()), 0);
    EXPECT_EQ(Extract(archive, dir_.Join("other.zip"), 0), StatusWriteError);
    EXPECT_EQ(testsupport::ReadBytes(dir_.HostJoin("self.zip")), before);
#endif
}

// ---- the output's folders, time stamp and attributes ---------------------------------

// Only a path's first part can be a drive: "z:tmp" further on is a folder name (posix
// allows it), and the walk makes it where it stands.
TEST_F(ExtractTest, AFolderLikeADriveInsideThePathIsAFolder) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows names hold no colon";
#else
    ZipBuilder zip;
    zip.Add(ziptest::StoredEntry("a.txt", Pattern(10, 24)));
    const std::string archive = Write(zip);
    EXPECT_EQ(Extract(archive, dir_.Join("z:tmp\\q:x\\a.txt"), 0), StatusOk);
    EXPECT_TRUE(Exists("z:tmp/q:x/a.txt"));
#endif
}

TEST_F(ExtractTest, MissingFoldersAreMadeOneByOneFromTheDrivesRoot) {
    const Bytes data = Pattern(1000, 15);
    ZipBuilder zip;
    zip.Add(ziptest::StoredEntry("f.bin", data));
    const std::string archive = Write(zip);
    EXPECT_EQ(Extract(archive, dir_.Join("a\\b\\c\\f.bin"), 0), StatusOk);
    EXPECT_EQ(testsupport::ReadBytes(dir_.HostJoin("a/b/c/f.bin")), data);
    EXPECT_EQ(WithoutDrive(platform::CurrentFolder()), WithoutDrive(dir_.Join("a\\b\\c")))
        << "the walk leaves the current folder at the deepest folder";
    // Some folders exist already.
    EXPECT_EQ(Extract(archive, dir_.Join("a\\b\\d\\e\\f.bin"), 0), StatusOk);
    EXPECT_EQ(testsupport::ReadBytes(dir_.HostJoin("a/b/d/e/f.bin")), data);
}

TEST_F(ExtractTest, AFolderNameOnlyMakesItsFolders) {
    ZipEntry corrupt = ziptest::StoredEntry("x", Pattern(500, 16));
    corrupt.Crc ^= 1;  // the data is never read: no CRC error
    ZipBuilder zip;
    zip.Add(corrupt);
    const std::string archive = Write(zip);
    Listen();
    struct Case {
        const char* name;
        std::uint16_t attr;
        const char* made;
    };
    for (const Case c : {Case{"f1\\g\\", 0, "f1/g"}, Case{"f2\\g", platform::AttrFolder, "f2/g"},
                         Case{"f3\\g\\", platform::AttrFolder, "f3/g"}}) {
        EXPECT_EQ(Extract(archive, dir_.Join(c.name), 0, c.attr), StatusOk) << c.name;
        EXPECT_TRUE(std::filesystem::is_directory(dir_.HostJoin(c.made))) << c.name;
    }
    EXPECT_TRUE(reports_.empty()) << "no method ran";
}

TEST_F(ExtractTest, TheOutputGetsTheEntrysTimeStampAndItsAttributesAfterAGoodCrc) {
    ZipEntry entry = ziptest::StoredEntry("a.bin", Pattern(3000, 17));
    entry.DateTime = ziptest::DosDateTime(2003, 4, 5, 6, 7, 8);
    ZipBuilder zip;
    zip.Add(entry);
    const std::string archive = Write(zip);
    EXPECT_EQ(Extract(archive, dir_.Join("a.bin"), 0, platform::AttrReadOnly), StatusOk);
    platform::CalendarTime t;
    ASSERT_TRUE(platform::GetLastWriteTime(dir_.Join("a.bin").c_str(), t));
    EXPECT_EQ((std::vector<int>{t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second}),
              (std::vector<int>{2003, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(platform::GetAttributes(dir_.Join("a.bin").c_str()) & platform::AttrReadOnly);
    platform::SetAttributes(dir_.Join("a.bin").c_str(), 0);

    EXPECT_EQ(Extract(archive, dir_.Join("b.bin"), 0, 0), StatusOk);
    EXPECT_FALSE(platform::GetAttributes(dir_.Join("b.bin").c_str()) & platform::AttrReadOnly);
}

TEST(ExtractHelpersTest, UnpackDosDateTimeTakesTheDateFromTheHighHalf) {
    struct Case {
        std::uint32_t packed;
        platform::CalendarTime expected;
    };
    for (const Case c : {Case{0x00210000u, {1980, 1, 1, 0, 0, 0}}, Case{0xFF9FBF7Du, {2107, 12, 31, 23, 59, 58}},
                         Case{0x2E8530E4u, {2003, 4, 5, 6, 7, 8}}}) {
        const platform::CalendarTime t = UnpackDosDateTime(c.packed);
        EXPECT_EQ((std::vector<int>{t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second}),
                  (std::vector<int>{c.expected.Year, c.expected.Month, c.expected.Day, c.expected.Hour,
                                    c.expected.Minute, c.expected.Second}))
            << std::hex << c.packed;
    }
    EXPECT_EQ(ziptest::DosDateTime(2003, 4, 5, 6, 7, 8), 0x2E8530E4u);
}

TEST(ExtractHelpersTest, NextPathSegmentCutsAtEachSeparator) {
    char text[] = "C:\\a\\\\b\\";
    std::vector<std::string> segments;
    for (char* s = NextPathSegment(text, '\\'); s; s = NextPathSegment(nullptr, '\\')) segments.push_back(s);
    EXPECT_EQ(segments, (std::vector<std::string>{"C:", "a", "", "b", ""}));
    EXPECT_EQ(NextPathSegment(nullptr, '\\'), nullptr) << "the scan has ended";
    char single[] = "name";
    EXPECT_STREQ(NextPathSegment(single, '\\'), "name");
    EXPECT_EQ(NextPathSegment(nullptr, '\\'), nullptr);
}

// ---- the busy rule ---------------------------------------------------------------------

// A caller that made the folders itself may keep the engine from walking them: the
// process's current folder then stays where it is, whatever the output's path.
TEST_F(ExtractTest, WithoutFolderMakingAMissingFolderIsAWriteError) {
    ZipBuilder zip;
    zip.Add(ziptest::StoredEntry("a.txt", Pattern(10, 25)));
    const std::string archive = Write(zip);
    const std::string current = platform::CurrentFolder();
    const std::string out = dir_.Join("missing\\a.txt");
    EntryRequest request;
    request.ArchiveName = archive.c_str();
    request.OutName = out.c_str();
    request.MakeFolders = false;
    EXPECT_EQ(unzip::Extract(request), StatusWriteError);
    EXPECT_FALSE(Exists("missing"));
    EXPECT_EQ(platform::CurrentFolder(), current);
    request.MakeFolders = true;
    EXPECT_EQ(unzip::Extract(request), StatusOk);
    EXPECT_TRUE(Exists("missing/a.txt"));
}

// A hold is taken only on an idle engine: a handler that asks for one during an extraction
// gets none, and the running entry keeps reading its own archive.
TEST_F(ExtractTest, AHoldIsNotTakenOnABusyEngine) {
    const Bytes data = Pattern(100000, 26);
    ZipBuilder zip;
    zip.Add(ziptest::StoredEntry("a.bin", data));
    const std::string archive = Write(zip);
    ZipBuilder other;
    other.Add(ziptest::StoredEntry("b.bin", Pattern(10, 27)));
    const std::string otherArchive = Write(other, "other.zip");
    std::string heldDuring = "not asked";
    Listen([&](std::size_t report, std::uint16_t*) {
        if (report != 1) return;
        const unzip::ArchiveHold hold(ProcessEngine(), otherArchive.c_str());
        heldDuring = ProcessEngine().HeldName;
    });
    EXPECT_EQ(Extract(archive, dir_.Join("a.bin"), 0), StatusOk);
    EXPECT_EQ(heldDuring, "");
    EXPECT_EQ(testsupport::ReadBytes(dir_.HostJoin("a.bin")), data);
    {
        const unzip::ArchiveHold hold(ProcessEngine(), archive.c_str());
        EXPECT_EQ(ProcessEngine().HeldName, archive);
        EXPECT_EQ(Extract(archive, dir_.Join("again.bin"), 0), StatusOk);
        EXPECT_EQ(Extract(otherArchive, dir_.Join("b.bin"), 0), StatusOk)
            << "another archive is opened as usual";
    }
    EXPECT_EQ(ProcessEngine().HeldArchive, NoFile);
    EXPECT_EQ(testsupport::ReadBytes(dir_.HostJoin("again.bin")), data);
}

// An entry read without a hold leaves its archive's bytes in the engine's read-ahead; a hold
// taken next on another archive of the same layout must serve that archive's own bytes.
TEST_F(ExtractTest, AHoldServesItsOwnArchiveNotWhatAnEarlierOneLeftBehind) {
    const Bytes firstData = Pattern(1000, 28);
    const Bytes heldData = Pattern(1000, 29);
    ZipBuilder first;
    first.Add(ziptest::StoredEntry("a.bin", firstData));
    const std::string firstArchive = Write(first, "first.zip");
    ZipBuilder held;
    held.Add(ziptest::StoredEntry("a.bin", heldData));
    const std::string heldArchive = Write(held, "held.zip");
    EXPECT_EQ(Extract(firstArchive, dir_.Join("first.bin"), 0), StatusOk);
    {
        const unzip::ArchiveHold hold(unzip::ProcessEngine(), heldArchive.c_str());
        EXPECT_EQ(Extract(heldArchive, dir_.Join("held.bin"), 0), StatusOk);
    }
    EXPECT_EQ(testsupport::ReadBytes(dir_.HostJoin("first.bin")), firstData);
    EXPECT_EQ(testsupport::ReadBytes(dir_.HostJoin("held.bin")), heldData);
}

TEST_F(ExtractTest, ACallFromAHandlerDuringAnExtractionIsBusy) {
    const Bytes data = Pattern(100000, 18);
    ZipBuilder zip;
    zip.Add(ziptest::StoredEntry("a.bin", data));
    const std::string archive = Write(zip);
    std::vector<ExtractStatus> nested;
    bool abortedAfterNested = true;
    Listen([&](std::size_t report, std::uint16_t*) {
        if (report != 1) return;
        ProcessEngine().Aborted = true;
        nested.push_back(ExtractEntry(archive.c_str(), dir_.Join("a.bin").c_str(), 0, 0, NoWindow, 0));
        abortedAfterNested = ProcessEngine().Aborted;
        ProcessEngine().Aborted = false;
    });
    platform::PostCallback([&] { nested.push_back(TestEntry(archive.c_str(), 0, NoWindow, 0)); });
    EXPECT_EQ(Extract(archive, dir_.Join("a.bin"), 0), StatusOk);
    EXPECT_EQ(nested, (std::vector<ExtractStatus>{StatusBusy, StatusBusy}));
    EXPECT_FALSE(abortedAfterNested) << "a refused call still clears Aborted";
    EXPECT_EQ(testsupport::ReadBytes(dir_.HostJoin("a.bin")), data) << "the running extraction is left alone";
}

TEST_F(ExtractTest, AHolderStillRunningIsNeverTakenOverHoweverLongAHandlerWaits) {
    const Bytes data = Pattern(100000, 19);
    ZipBuilder zip;
    zip.Add(ziptest::StoredEntry("a.bin", data));
    const std::string archive = Write(zip);
    std::vector<ExtractStatus> nested;
    Listen([&](std::size_t report, std::uint16_t*) {
        if (report != 1) return;
        fakeTicks += 60000; // the handler kept the extraction waiting for a minute
        nested.push_back(ExtractEntry(archive.c_str(), dir_.Join("b.bin").c_str(), 0, 0, NoWindow, 0));
    });
    EXPECT_EQ(Extract(archive, dir_.Join("a.bin"), 0), StatusOk);
    EXPECT_EQ(nested, (std::vector<ExtractStatus>{StatusBusy}));
    EXPECT_EQ(testsupport::ReadBytes(dir_.HostJoin("a.bin")), data);
    EXPECT_FALSE(testsupport::FileExists(dir_.HostJoin("b.bin")));
}

TEST_F(ExtractTest, AClaimedEngineIsTakenOverOnlyAfter30000MsWithoutAPump) {
    ZipBuilder zip;
    zip.Add(ziptest::StoredEntry("a.bin", Pattern(100, 19)));
    const std::string archive = Write(zip);
    struct Case {
        std::uint32_t lastPump, now;
        bool takenOver;
    };
    const Case cases[] = {
        {0, 0x80000000u, false},            // no pump yet in this process: never stale
        {1000, 31000, false},               // exactly 30,000 ms
        {1000, 31001, true},
        {0xFFFFF000u, 0x00006000u, false},  // 28,672 ms across the wrap of the tick count
        {0xFFFFF000u, 0x00006531u, true},   // 30,001 ms across the wrap
        // Only one side wraps: the last pump plus 30,000, or the tick count itself.
        {0xFFFFFFFEu, 0xFFFFFFFFu, false},  // 1 ms, just below 2^32
        {0xFFFF0000u, 0x00000100u, true},   // 65,792 ms (256 in the low 16 bits)
    };
    for (const Case& c : cases) {
        ProcessEngine().EngineBusy = true;
        ProcessEngine().Window = nullptr;
        ProcessEngine().ArchiveFile = NoFile;
        ProcessEngine().OutputFile = NoFile;
        ProcessEngine().LastPumpTick = c.lastPump;
        fakeTicks = c.now;
        const ExtractStatus status = Extract(archive, dir_.Join("a.bin"), 0);
        EXPECT_EQ(status, c.takenOver ? StatusOk : StatusBusy) << std::hex << c.lastPump << " " << c.now;
        EXPECT_EQ(ProcessEngine().EngineBusy, !c.takenOver);
        ProcessEngine().EngineBusy = false;
    }
}

#ifndef _WIN32
// The unfinished file's name, while the entry is written (the only file with that start).
std::string UnfinishedIn(const std::string& hostFolder) {
    for (const auto& item : std::filesystem::directory_iterator(hostFolder)) {
        const std::string name = item.path().filename().string();
        if (name.rfind("~part-", 0) == 0 && item.is_regular_file()) return name;
    }
    return {};
}
#endif

// A failed entry whose unfinished file cannot be removed (here a folder that is not empty
// took its name) says so, and leaves the engine free: the next entry runs at once.
TEST_F(ExtractTest, AFailedRemovalIsReportedAndLeavesTheEngineFree) {
#ifdef _WIN32
    GTEST_SKIP() << "the unfinished file is held open: nobody else can take its name";
#else
    const Bytes data = Pattern(100000, 20);
    ZipBuilder zip;
    zip.Add(ziptest::StoredEntry("a.bin", data));
    const std::string archive = Write(zip);
    const std::string out = dir_.Join("a.bin");
    testsupport::WriteBytes(dir_.HostJoin("a.bin"), Bytes{4, 5});
    fakeTicks = 5000;
    std::string unfinished;
    Listen([&](std::size_t report, std::uint16_t* cell) {
        if (report != 1) return;
        unfinished = UnfinishedIn(dir_.Host());
        const std::string host = dir_.HostJoin(unfinished);
        std::filesystem::remove(host);
        std::filesystem::create_directory(host);
        testsupport::WriteBytes(host + "/inside", Bytes{1});
        *cell = Abort;
    });
    EntryRequest request;
    request.ArchiveName = archive.c_str();
    request.OutName = out.c_str();
    request.NotifyWindow = receiver_;
    request.NotifyId = TestId;
    EntryRequest::Leftover leftover;
    request.LeftBehind = &leftover;
    EXPECT_EQ(unzip::Extract(request), StatusAborted);
    ASSERT_FALSE(unfinished.empty());
    EXPECT_EQ(leftover.Error, platform::IoAccessDenied);
    EXPECT_EQ(leftover.Name, dir_.Join(unfinished));
    EXPECT_FALSE(ProcessEngine().EngineBusy) << "not claimed: no wait for a takeover";
    EXPECT_EQ(testsupport::ReadBytes(dir_.HostJoin("a.bin")), (Bytes{4, 5}));

    // The same through ExtractEntry, which raises, once the engine is free.
    reports_.clear();
    try {
        Extract(archive, out, 0);
        ADD_FAILURE() << "no error raised";
    } catch (const platform::IoError& error) {
        EXPECT_EQ(error.Code(), platform::IoAccessDenied);
    }
    EXPECT_FALSE(ProcessEngine().EngineBusy);
    EXPECT_EQ(ProcessEngine().Window, nullptr);

    platform::DestroyReceiver(receiver_);
    receiver_ = NoWindow;
    EXPECT_EQ(Extract(archive, out, 0), StatusOk) << "at once, with no 30 s wait";
    EXPECT_EQ(testsupport::ReadBytes(dir_.HostJoin("a.bin")), data);
    leftover = {};
    request.NotifyWindow = NoWindow;
    request.NotifyId = 0;
    EXPECT_EQ(unzip::Extract(request), StatusOk);
    EXPECT_EQ(leftover.Error, IoOk);
    EXPECT_TRUE(leftover.Name.empty());
#endif
}

// ---- the file being replaced -------------------------------------------------------------

// Whatever makes an entry fail, the file it was to replace stays as it was, and stays
// whole at its name while the entry is written; nothing else is left in its folder.
TEST_F(ExtractTest, AFailedEntryNeverCostsTheFileItWasToReplace) {
    struct Case {
        const char* what;
        std::function<void(ZipEntry&)> damage;
        std::size_t abortAtReport;  // 0: no abort
        ExtractStatus expected;
    };
    const Case cases[] = {
        {"a CRC error", [](ZipEntry& e) { e.Data[50000] ^= 1; }, 0, StatusCrcError},
        {"data cut short", [](ZipEntry& e) { e.CompressedSize = e.UncompressedSize = 200000; }, 0, StatusReadError},
        {"more data than declared", [](ZipEntry& e) { e.UncompressedSize = 1000; }, 0, StatusArchiveError},
        {"an abort during the copy", [](ZipEntry&) {}, 2, StatusAborted},
        {"an abort at the final report", [](ZipEntry&) {}, 4, StatusAborted},
        {"nothing wrong", [](ZipEntry&) {}, 0, StatusOk},
    };
    const Bytes old = {'o', 'l', 'd'};
    for (const Case& c : cases) {
        const Bytes data = Pattern(90000, 30);
        ZipEntry entry = ziptest::StoredEntry("a.bin", data);
        c.damage(entry);
        ZipBuilder zip;
        zip.Add(entry);
        const std::string archive = Write(zip);
        testsupport::WriteBytes(dir_.HostJoin("a.bin"), old);
        reports_.clear();
        std::vector<Bytes> seen;  // a.bin as others see it while the entry runs
        Listen([&](std::size_t report, std::uint16_t* cell) {
            seen.push_back(testsupport::ReadBytes(dir_.HostJoin("a.bin")));
            if (report == c.abortAtReport && c.abortAtReport != 0) *cell = Abort;
        });
        EXPECT_EQ(Extract(archive, dir_.Join("a.bin"), 0), c.expected) << c.what;
        for (const Bytes& during : seen) EXPECT_EQ(during, old) << c.what << ": the old file, whole, meanwhile";
        EXPECT_EQ(testsupport::ReadBytes(dir_.HostJoin("a.bin")), c.expected == StatusOk ? data : old) << c.what;
        EXPECT_EQ(OutputsIn(dir_.Host()), (std::vector<std::string>{"a.bin"})) << c.what;
        platform::DestroyReceiver(receiver_);
        receiver_ = NoWindow;
    }
}

// With KeepExisting nothing at the name is ever replaced, not even what appears there
// while the entry runs; the entry's file is removed.
TEST_F(ExtractTest, KeepingExistingFilesHoldsToTheEnd) {
    const Bytes data = Pattern(90000, 31);
    ZipBuilder zip;
    zip.Add(ziptest::StoredEntry("a.bin", data));
    const std::string archive = Write(zip);
    const std::string out = dir_.Join("a.bin");
    struct Case {
        const char* what;
        bool before, during;
    };
    const Case cases[] = {{"there before", true, false}, {"made meanwhile", false, true}, {"never there", false, false}};
    for (const Case& c : cases) {
        std::filesystem::remove(dir_.HostJoin("a.bin"));
        if (c.before) testsupport::WriteBytes(dir_.HostJoin("a.bin"), Bytes{1});
        reports_.clear();  // the name is looked at when the entry is done: every case reports
        Listen([&](std::size_t report, std::uint16_t*) {
            if (report == 1 && c.during) testsupport::WriteBytes(dir_.HostJoin("a.bin"), Bytes{2});
        });
        EntryRequest request;
        request.ArchiveName = archive.c_str();
        request.OutName = out.c_str();
        request.KeepExisting = true;
        request.NotifyWindow = receiver_;
        request.NotifyId = TestId;
        platform::IoResult error = IoOk;
        request.OutputError = &error;
        const bool kept = c.before || c.during;
        EXPECT_EQ(unzip::Extract(request), kept ? StatusWriteError : StatusOk) << c.what;
        EXPECT_EQ(error, kept ? platform::IoFileExists : IoOk) << c.what;
        EXPECT_EQ(testsupport::ReadBytes(dir_.HostJoin("a.bin")),
                  c.before ? Bytes{1} : c.during ? Bytes{2} : data)
            << c.what;
        EXPECT_EQ(OutputsIn(dir_.Host()), (std::vector<std::string>{"a.bin"})) << c.what;
        platform::DestroyReceiver(receiver_);
        receiver_ = NoWindow;
    }
}

// Two engines writing one name at once (two installers, two workers): each ends with
// "ok" and the name holds one entry's bytes whole, never a mix of the two.
TEST_F(ExtractTest, TwoEnginesWritingOneNameLeaveOneWholeFile) {
    const Bytes first = Pattern(120000, 32);
    const Bytes second = Pattern(120000, 33);
    ZipBuilder zip;
    zip.Add(ziptest::StoredEntry("a.bin", first));
    zip.Add(ziptest::StoredEntry("a.bin", second));
    const std::string archive = Write(zip);
    const std::string out = dir_.Join("a.bin");
    for (int round = 0; round < 12; ++round) {
        ExtractStatus statuses[2] = {StatusBusy, StatusBusy};
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i)
            threads.emplace_back([&, i] {
                const EnginePtr engine = NewEngine();
                EntryRequest request;
                request.ArchiveName = archive.c_str();
                request.OutName = out.c_str();
                request.HeaderOffset = zip.HeaderOffset(static_cast<std::size_t>(i));
                request.MakeFolders = false;
                statuses[i] = unzip::Extract(*engine, request);
            });
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(statuses[0], StatusOk) << round;
        EXPECT_EQ(statuses[1], StatusOk) << round;
        const Bytes result = testsupport::ReadBytes(dir_.HostJoin("a.bin"));
        EXPECT_TRUE(result == first || result == second) << round << ": " << result.size() << " bytes";
        ASSERT_EQ(OutputsIn(dir_.Host()), (std::vector<std::string>{"a.bin"})) << round;
    }
}

// ---- the declared size ----------------------------------------------------------------------

// A deflate stream of stored blocks (RFC 1951) holding `plain`.
Bytes StoredBlocks(const Bytes& plain) {
    constexpr std::size_t MaxBlock = 65535;
    Bytes packed;
    std::size_t at = 0;
    do {
        const std::size_t n = std::min(MaxBlock, plain.size() - at);
        const auto length = static_cast<std::uint16_t>(n);
        packed.push_back(at + n == plain.size() ? 1 : 0);
        ziptest::Put16(packed, length);
        ziptest::Put16(packed, static_cast<std::uint16_t>(~length));
        packed.insert(packed.end(), plain.begin() + static_cast<std::ptrdiff_t>(at),
                      plain.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < plain.size());
    return packed;
}

// Output longer or shorter than the entry declares is damage: the entry stops once the
// declared size is passed (a bomb goes no further), and nothing of it is kept. Where a
// descriptor holds the size, the central directory's copy of it, or the descriptor's.
TEST_F(ExtractTest, TheDeclaredSizeHolds) {
    struct Case {
        const char* what;
        std::function<ZipEntry()> entry;
        std::int64_t centralSize;  // -1: none handed in
        ExtractStatus expected;
        std::size_t mostOutput;  // bytes the sink may see at most
    };
    const Bytes big = Pattern(262150, 40);
    const Bytes small = Pattern(100, 41);
    const auto deflated = [](const Bytes& plain, std::uint32_t declared) {
        return [plain, declared] {
            ZipEntry e = ziptest::PackedEntry("a.bin", 8, StoredBlocks(plain), plain);
            e.UncompressedSize = declared;
            return e;
        };
    };
    const auto stored = [](const Bytes& plain, std::uint32_t declared) {
        return [plain, declared] {
            ZipEntry e = ziptest::StoredEntry("a.bin", plain);
            e.UncompressedSize = declared;
            return e;
        };
    };
    const auto deferred = [](const Bytes& plain, std::uint32_t described) {
        return [plain, described] {
            ZipEntry e = ziptest::WithDescriptor(ziptest::PackedEntry("a.bin", 8, StoredBlocks(plain), plain));
            e.UncompressedSize = described;  // in the descriptor and the central directory
            return e;
        };
    };
    const Case cases[] = {
        {"deflated, declared 10, makes 262,150", deflated(big, 10), -1, StatusArchiveError, 10},
        {"stored, declared 10, holds 20", stored(Pattern(20, 42), 10), -1, StatusArchiveError, 10},
        {"deflated, declared 1,000, makes 100", deflated(small, 1000), -1, StatusArchiveError, 100},
        {"deflated, declared as made", deflated(small, 100), -1, StatusOk, 100},
        {"the central directory says otherwise", deflated(small, 100), 99, StatusArchiveError, 0},
        {"descriptor, the central size too small", deferred(big, 262150), 1000, StatusArchiveError, 1000},
        {"descriptor, the central size right", deferred(big, 262150), 262150, StatusOk, 262150},
        {"descriptor alone, its size wrong", deferred(small, 99), -1, StatusArchiveError, 100},
        {"descriptor alone, its size right", deferred(small, 100), -1, StatusOk, 100},
    };
    for (const Case& c : cases) {
        const ZipEntry entry = c.entry();
        ZipBuilder zip;
        zip.Add(entry);
        const std::string archive = Write(zip);
        std::size_t output = 0;
        const OutputSink sink = [&output](const std::uint8_t*, std::uint32_t count) {
            output += count;
            return true;
        };
        EntryRequest request;
        request.ArchiveName = archive.c_str();
        request.CentralSize = c.centralSize;
        request.CentralPackedSize = c.centralSize < 0 ? -1 : static_cast<std::int64_t>(entry.CompressedSize);
        request.Sink = &sink;
        EXPECT_EQ(unzip::Extract(request), c.expected) << c.what;
        EXPECT_LE(output, c.mostOutput) << c.what;
        EXPECT_EQ(ProcessEngine().LastFault, c.expected == StatusOk ? Fault::None : Fault::DeclaredSize) << c.what;
        request.Sink = nullptr;
        const std::string out = dir_.Join("a.bin");
        request.OutName = out.c_str();
        EXPECT_EQ(unzip::Extract(request), c.expected) << c.what;
        EXPECT_EQ(Exists("a.bin"), c.expected == StatusOk) << c.what;
        std::filesystem::remove(dir_.HostJoin("a.bin"));
    }
}

// ---- data descriptors -----------------------------------------------------------------------

// `data` with four bytes appended that make its CRC-32 `target`. The CRC is affine in the
// appended bits, so their 32 columns are solved for by elimination over GF(2).
Bytes WithCrc(Bytes data, std::uint32_t target) {
    data.insert(data.end(), 4, 0);
    const auto crcWith = [&data](std::uint32_t tail) {
        for (int i = 0; i < 4; ++i) data[data.size() - 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(tail >> (8 * i));
        return testsupport::ReferenceCrc32(data.data(), data.size());
    };
    const std::uint32_t base = crcWith(0);
    std::uint64_t rows[32];  // bit b: the tail's bit b in this CRC bit; bit 32: the bit wanted
    for (int r = 0; r < 32; ++r) rows[r] = static_cast<std::uint64_t>(((target ^ base) >> r) & 1) << 32;
    for (int b = 0; b < 32; ++b) {
        const std::uint32_t column = crcWith(1u << b) ^ base;
        for (int r = 0; r < 32; ++r) rows[r] |= static_cast<std::uint64_t>((column >> r) & 1) << b;
    }
    std::uint32_t tail = 0;
    int rank = 0;
    int pivots[32];
    for (int b = 0; b < 32; ++b) {
        int found = rank;
        while (found < 32 && !((rows[found] >> b) & 1)) ++found;
        if (found == 32) continue;
        std::swap(rows[rank], rows[found]);
        for (int r = 0; r < 32; ++r)
            if (r != rank && ((rows[r] >> b) & 1)) rows[r] ^= rows[rank];
        pivots[rank++] = b;
    }
    for (int i = 0; i < rank; ++i)
        if ((rows[i] >> 32) & 1) tail |= 1u << pivots[i];
    crcWith(tail);
    return data;
}

// A descriptor without signature whose CRC-32 happens to be the signature's value is read
// as the reading that fits the data, as with a signature.
TEST_F(ExtractTest, ADescriptorCrcEqualToTheSignatureIsTakenAsTheCrc) {
    const Bytes data = WithCrc(Pattern(500, 43), 0x08074b50u);
    ASSERT_EQ(testsupport::ReferenceCrc32(data.data(), data.size()), 0x08074b50u);
    for (const bool signed_ : {false, true}) {
        for (const std::uint16_t method : {std::uint16_t{0}, std::uint16_t{8}}) {
            ZipEntry entry = ziptest::WithDescriptor(method == 0 ? ziptest::StoredEntry("a.bin", data)
                                                                 : ziptest::PackedEntry("a.bin", 8, StoredBlocks(data), data));
            entry.DescriptorSigned = signed_;
            ZipBuilder zip;
            zip.Add(entry);
            const std::string archive = Write(zip);
            const std::string what = std::string(signed_ ? "signed" : "unsigned") + ", method " + std::to_string(method);
            EntryRequest request;
            request.ArchiveName = archive.c_str();
            request.CentralPackedSize = entry.CompressedSize;
            request.CentralSize = entry.UncompressedSize;
            EXPECT_EQ(unzip::Extract(request), StatusOk) << what;
            if (method == 8) {
                EXPECT_EQ(TestEntry(archive.c_str(), 0, NoWindow, 0), StatusOk) << what;
            }
            // A CRC of the signature's value that the data does not have is still an error.
            const Bytes other = Pattern(500, 44);
            ZipEntry wrong = ziptest::WithDescriptor(ziptest::PackedEntry("a.bin", 8, StoredBlocks(other), other));
            wrong.Crc = 0x08074b50u;
            wrong.DescriptorSigned = signed_;
            ZipBuilder bad;
            bad.Add(wrong);
            const std::string badArchive = Write(bad, "bad.zip");
            EXPECT_EQ(TestEntry(badArchive.c_str(), 0, NoWindow, 0), StatusCrcError) << what;
        }
    }
}

// ---- testing without output ------------------------------------------------------------

TEST_F(ExtractTest, TestingMakesNoFileAndNoFolder) {
    ZipBuilder zip;
    zip.Add(ziptest::StoredEntry("a.bin", Pattern(40000, 21)));
    const std::string archive = Write(zip);
    const std::string before = platform::CurrentFolder();
    EXPECT_EQ(TestEntry(archive.c_str(), 0, NoWindow, 0), StatusOk);
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(dir_.Host()))
        names.push_back(item.path().filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"test.zip"}));
    EXPECT_EQ(platform::CurrentFolder(), before);
    EXPECT_FALSE(ProcessEngine().EngineBusy);
}

// ---- reference archive -------------------------------------------------------------------

TEST_F(ExtractTest, TheStoredEntriesOfAReferenceArchiveComeOutByteExact) {
    SKIP_WITHOUT_FIXTURES();
    const std::string archive = testsupport::Fixture("stored-mixed.zip");
    const Bytes bytes = testsupport::ReadBytes(testsupport::ToHostPath(archive));
    const std::vector<ziptest::CentralRecord> records = ziptest::ReadCentralDirectory(bytes);
    ASSERT_EQ(records.size(), 6u);
    // Size and CRC-32 of each file, as the archive's README lists them.
    const std::map<std::uint32_t, std::uint32_t> crcBySize = {
        {45056, 0xcfb109c8u}, {40372, 0x088814e3u}, {15498, 0x9bd160fau}};
    int files = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const ziptest::CentralRecord& r = records[i];
        const auto offset = static_cast<std::int32_t>(r.HeaderOffset);
        if (!r.Name.empty() && r.Name.back() == '/') {
            const std::string folder = "folder" + std::to_string(i);
            EXPECT_EQ(Extract(archive, dir_.Join(folder + "\\"), offset), StatusOk) << r.Name;
            EXPECT_TRUE(std::filesystem::is_directory(dir_.HostJoin(folder))) << r.Name;
            continue;
        }
        ++files;
        ASSERT_EQ(crcBySize.count(r.UncompressedSize), 1u) << r.Name;
        const std::uint32_t crc = crcBySize.at(r.UncompressedSize);
        EXPECT_EQ(r.Crc, crc);
        const std::string name = "file" + std::to_string(i);
        EXPECT_EQ(Extract(archive, dir_.Join(name), offset), StatusOk) << r.Name;
        const Bytes out = testsupport::ReadBytes(dir_.HostJoin(name));
        EXPECT_EQ(out.size(), r.UncompressedSize) << r.Name;
        EXPECT_EQ(testsupport::ReferenceCrc32(out.data(), out.size()), crc) << r.Name;
        EXPECT_EQ(TestEntry(archive.c_str(), offset, NoWindow, 0), StatusOk) << r.Name;
        EXPECT_EQ(TestEntry(archive.c_str(), static_cast<std::int32_t>(r.RecordOffset), NoWindow, 0),
                  StatusArchiveError)
            << r.Name << ": a central record is no local header";
    }
    EXPECT_EQ(files, 3);
}

}  // namespace

// The reference archives made by real shrink, reduce and implode tools: every entry decodes to
// the CRC-32 the fixtures' list gives, and damaged copies (bytes flipped, data cut short) end
// with a status and no output file, never a crash or a hang.
#include <gtest/gtest.h>

#include "legacy_support.h"
#include "testsupport.h"

namespace {

using legacy::Bytes;

struct FixtureEntry {
    const char* Archive;
    std::size_t Index;  // in central-directory order
    const char* Name;   // nullptr where the name is not plain ASCII
    std::uint16_t Method;
    std::uint32_t Crc;
    std::uint32_t Size;
};

const FixtureEntry Entries[] = {
    {"implode-4k-2trees.zip", 0, "HEADER.TXT", 6, 0x3222d8c7, 818},
    {"implode-8k-3trees.zip", 0, "LICENSE.TXT", 6, 0x495fc599, 11560},
    {"implode-mixed.zip", 0, "EXE/TEST.EXE", 6, 0xcfb109c8, 45056},
    {"implode-mixed.zip", 1, "JPG/TEST.JPG", 0, 0x088814e3, 40372},
    {"implode-mixed.zip", 2, nullptr, 6, 0x9bd160fa, 15498},
    {"reduce-factor1.zip", 0, "TECT.TXT", 1, 0x9bd160fa, 15498},
    {"reduce-factor1.zip", 1, "TEST.EXE", 2, 0xcfb109c8, 45056},
    {"reduce-factor1.zip", 2, "TEST.JPG", 2, 0x088814e3, 40372},
    {"reduce-factor4.zip", 0, "TECT.TXT", 1, 0x9bd160fa, 15498},
    {"reduce-factor4.zip", 1, "TEST.EXE", 5, 0xcfb109c8, 45056},
    {"reduce-factor4.zip", 2, "TEST.JPG", 5, 0x088814e3, 40372},
    {"shrink-mixed.zip", 0, "TECT.TXT", 1, 0x9bd160fa, 15498},
    {"shrink-mixed.zip", 1, "TEST.EXE", 1, 0xcfb109c8, 45056},
    {"shrink-mixed.zip", 2, "TEST.JPG", 0, 0x088814e3, 40372},
    {"shrink-small.zip", 0, "TEST1.XML", 1, 0x393a497a, 76},
    {"shrink-small.zip", 1, "TEST2.XML", 1, 0xd19abf92, 81},
};

std::string Trace(const FixtureEntry& e) {
    return std::string(e.Archive) + " #" + std::to_string(e.Index) + " " +
           (e.Name ? e.Name : "(non-ASCII name)");
}

ziptest::CentralRecord Record(const FixtureEntry& e, const Bytes& archive) {
    const auto records = ziptest::ReadCentralDirectory(archive);
    if (e.Index >= records.size()) throw std::runtime_error("entry missing from the archive");
    return records[e.Index];
}

// Offset of an entry's compressed data, from its local header.
std::uint32_t DataOffset(const Bytes& archive, std::uint32_t header) {
    const std::uint32_t nameLength = archive[header + 26] | archive[header + 27] << 8;
    const std::uint32_t extraLength = archive[header + 28] | archive[header + 29] << 8;
    return header + static_cast<std::uint32_t>(ziptest::LocalHeaderSize) + nameLength + extraLength;
}

TEST(LegacyFixturesTest, EveryEntryGivesItsListedCrc) {
    SKIP_WITHOUT_FIXTURES();
    for (const auto& e : Entries) {
        SCOPED_TRACE(Trace(e));
        const std::string host = testsupport::ToHostPath(testsupport::Fixture(e.Archive));
        const auto record = Record(e, testsupport::ReadBytes(host));
        if (e.Name) {
            EXPECT_EQ(record.Name, e.Name);
        }
        EXPECT_EQ(record.Method, e.Method);

        const auto r = legacy::ExtractFrom(host, record.HeaderOffset);
        EXPECT_EQ(r.Status, unzip::StatusOk);
        EXPECT_EQ(r.Output.size(), e.Size);
        EXPECT_EQ(testsupport::ReferenceCrc32(r.Output.data(), r.Output.size()), e.Crc);

        EXPECT_EQ(unzip::TestEntry(testsupport::Fixture(e.Archive).c_str(),
                                   static_cast<std::int32_t>(record.HeaderOffset), platform::NoWindow, 0),
                  unzip::StatusOk);
    }
}

TEST(LegacyFixturesTest, AnAbortRequestStopsEveryMethod) {
    SKIP_WITHOUT_FIXTURES();
    // The receiver asks for an abort at every report below 100%, so the final report cannot be
    // what stops the entry: the method must notice the request made at its first block read
    // before the next read clears it. Entries of more than two blocks report below 100 there.
    const platform::WindowHandle receiver = platform::CreateReceiver([](std::int16_t, std::uint16_t* cell) {
        if (*cell < 100) *cell = 0xFFFF;
    });
    for (const auto& e : Entries) {
        if (e.Method == 0) continue;
        SCOPED_TRACE(Trace(e));
        const std::string host = testsupport::ToHostPath(testsupport::Fixture(e.Archive));
        const auto record = Record(e, testsupport::ReadBytes(host));
        if (record.CompressedSize <= 2 * 2048) continue;
        const auto r = legacy::ExtractFrom(host, record.HeaderOffset, receiver, 3);
        EXPECT_EQ(r.Status, unzip::StatusAborted);
        EXPECT_FALSE(r.OutputExists);
    }
    platform::DestroyReceiver(receiver);
}

struct Damage {
    const char* Name;
    double Where;   // fraction of the compressed data
    bool Truncate;  // cut the archive there instead of flipping a byte
};

TEST(LegacyFixturesCorruptTest, DamagedEntriesFailCleanly) {
    SKIP_WITHOUT_FIXTURES();
    const Damage damages[] = {
        {"first byte flipped", 0.0, false},         {"byte flipped at a quarter", 0.25, false},
        {"byte flipped in the middle", 0.5, false}, {"byte flipped at three quarters", 0.75, false},
        {"cut after its first byte", 0.0, true},    {"cut in the middle", 0.5, true},
    };
    testsupport::TempDir dir;
    for (const auto& e : Entries) {
        if (e.Method == 0) continue;
        const std::string host = testsupport::ToHostPath(testsupport::Fixture(e.Archive));
        const Bytes original = testsupport::ReadBytes(host);
        const auto record = Record(e, original);
        const std::uint32_t data = DataOffset(original, record.HeaderOffset);
        for (const auto& d : damages) {
            SCOPED_TRACE(Trace(e) + ", " + d.Name);
            Bytes damaged = original;
            const std::uint32_t at = data + static_cast<std::uint32_t>(d.Where * record.CompressedSize);
            if (d.Truncate) {
                damaged.resize(at + 1);
            } else {
                damaged[at] ^= 0x5A;
            }
            const std::string path = dir.HostJoin("damaged.zip");
            testsupport::WriteBytes(path, damaged);
            const auto r = legacy::ExtractFrom(path, record.HeaderOffset);
            EXPECT_NE(r.Status, unzip::StatusOk);
            EXPECT_FALSE(r.OutputExists);
        }
    }
}

}  // namespace

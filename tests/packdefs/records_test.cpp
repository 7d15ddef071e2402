// The record toolkit: its layout read back from archives that the tests' independent
// builder writes, and the extra-field finder and ZIP64 values on blocks made by hand,
// damaged ones included.
#include "packdefs/records.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "zipbuilder.h"

namespace {

using ziptest::Bytes;
namespace CentralHeader = packdefs::CentralHeader;
namespace EndRecord = packdefs::EndRecord;
namespace LocalHeader = packdefs::LocalHeader;

// Examines the second entry, index 1, so that its header offsets are not zero and a reader that
// ignored them would fail.
TEST(RecordsTest, FieldsOfABuiltArchiveReadBackAtTheirOffsets) {
    ziptest::ZipEntry entry = ziptest::StoredEntry("dir/name.txt", Bytes{'a', 'b', 'c'});
    entry.Flags = packdefs::FlagUtf8Name;
    // One whole extra block: id 0x1234, length 1, data 0xAB, with id and length low byte first.
    entry.Extra = {0x34, 0x12, 0x01, 0x00, 0xAB};
    entry.Comment = "note";
    entry.ExternalAttributes = 0x81A40020;
    // The high byte, 3, is the host system and the low byte the version; the central header checks
    // below read the field both whole and by its host byte.
    entry.VersionMadeBy = 0x031E;
    ziptest::ZipBuilder zip;
    zip.Add(ziptest::StoredEntry("first", Bytes(7, 1)));
    zip.Add(ziptest::WithDescriptor(entry));
    const Bytes archive = zip.Build();

    const std::uint8_t* local = archive.data() + zip.HeaderOffset(1);
    EXPECT_TRUE(packdefs::HasSignature(local, LocalHeader::Signature));
    // The entry was given only FlagUtf8Name, so the descriptor flag must come from WithDescriptor.
    EXPECT_EQ(packdefs::ReadLe16(local + LocalHeader::FlagsAt),
              packdefs::FlagUtf8Name | packdefs::FlagDataDescriptor);
    EXPECT_EQ(packdefs::ReadLe16(local + LocalHeader::MethodAt), packdefs::MethodStored);
    EXPECT_EQ(packdefs::ReadLe32(local + LocalHeader::DateTimeAt), entry.DateTime);
    EXPECT_EQ(packdefs::ReadLe32(local + LocalHeader::CrcAt), 0u) << "left to the descriptor";
    EXPECT_EQ(packdefs::ReadLe16(local + LocalHeader::NameLengthAt), entry.Name.size());
    EXPECT_EQ(packdefs::ReadLe16(local + LocalHeader::ExtraLengthAt), entry.Extra.size());
    // The data follows the fixed header, the 12-byte name and the 5-byte extra field; the
    // descriptor then starts 3 data bytes later.
    const std::size_t dataAt =
        zip.HeaderOffset(1) + LocalHeader::Size + entry.Name.size() + entry.Extra.size();
    EXPECT_EQ(dataAt, zip.DataOffset(1));
    EXPECT_TRUE(packdefs::HasSignature(archive.data() + dataAt + entry.Data.size(),
                                       packdefs::DataDescriptor::Signature));

    const std::uint8_t* central = archive.data() + zip.CentralOffset(1);
    EXPECT_TRUE(packdefs::HasSignature(central, CentralHeader::Signature));
    EXPECT_EQ(packdefs::ReadLe16(central + CentralHeader::VersionMadeByAt), 0x031E);
    EXPECT_EQ(central[CentralHeader::HostSystemAt], packdefs::HostUnix);
    // The central header carries the real CRC, although the local one holds 0 for the same entry.
    EXPECT_EQ(packdefs::ReadLe32(central + CentralHeader::CrcAt), entry.Crc);
    // Both sizes are 3 because a stored entry is not compressed.
    EXPECT_EQ(packdefs::ReadLe32(central + CentralHeader::PackedSizeAt), 3u);
    EXPECT_EQ(packdefs::ReadLe32(central + CentralHeader::SizeAt), 3u);
    EXPECT_EQ(packdefs::ReadLe16(central + CentralHeader::CommentLengthAt), 4u);
    EXPECT_EQ(packdefs::ReadLe32(central + CentralHeader::ExternalAttrAt), 0x81A40020u);
    EXPECT_EQ(packdefs::ReadLe32(central + CentralHeader::HeaderOffsetAt), zip.HeaderOffset(1));
    // The extra field comes straight after the name, and the comment only after it.
    const std::uint8_t* extra = central + CentralHeader::Size + entry.Name.size();
    const auto block = packdefs::FindExtraField(extra, entry.Extra.size(), 0x1234);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(std::vector<std::uint8_t>(block->begin(), block->end()), std::vector<std::uint8_t>{0xAB});

    const std::uint8_t* end = archive.data() + zip.EndOffset();
    // No archive comment was set, so the end record closes the file.
    EXPECT_EQ(archive.size(), zip.EndOffset() + EndRecord::Size);
    EXPECT_TRUE(packdefs::HasSignature(end, EndRecord::Signature));
    EXPECT_EQ(packdefs::ReadLe16(end + EndRecord::EntryCountAt), 2u);
    EXPECT_EQ(packdefs::ReadLe32(end + EndRecord::DirectoryOffsetAt), zip.DirectoryStart());
    // The directory runs right up to the end record, so its size is the distance between the two
    // offsets.
    EXPECT_EQ(packdefs::ReadLe32(end + EndRecord::DirectorySizeAt), zip.EndOffset() - zip.DirectoryStart());
}

TEST(RecordsTest, LittleEndianReadersTakeTheLowByteFirst) {
    const std::uint8_t bytes[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xF8};
    // Being a static_assert, this also requires ReadLe16 to be usable in constant expressions.
    static_assert(packdefs::ReadLe16(std::array<std::uint8_t, 2>{0xFF, 0x80}.data()) == 0x80FF);
    EXPECT_EQ(packdefs::ReadLe16(bytes), 0x0201);
    // The last byte, 0xF8, becomes the top one and sets the high bit, so a reader that
    // sign-extended a byte or a partial sum would show here and in the 64-bit read.
    EXPECT_EQ(packdefs::ReadLe32(bytes + 4), 0xF8070605u);
    EXPECT_EQ(packdefs::ReadLe64(bytes), 0xF807060504030201ull);
}

// An Expected of nullopt means no block is found, while empty Bytes means a block is found that
// holds no data; the two must stay distinct.
struct FindCase {
    const char* What;
    Bytes Extra;
    std::uint16_t Id;
    std::optional<Bytes> Expected;
};

TEST(RecordsTest, FindExtraFieldTakesTheFirstWholeBlockOfItsId) {
    // Each block is a 2-byte id, a 2-byte length and that many data bytes. In "after another
    // block" the first block takes 4 + 1 bytes, so the search resumes at offset 5. In "behind a
    // block running past the end" the first block claims 9 bytes where 4 remain, so the search
    // must stop and not take the plausible header at offset 4.
    const FindCase cases[] = {
        {"the only block", {0x01, 0x00, 0x02, 0x00, 0xAA, 0xBB}, 1, Bytes{0xAA, 0xBB}},
        {"after another block", {0x75, 0x70, 0x01, 0x00, 0x09, 0x01, 0x00, 0x01, 0x00, 0xCC}, 1, Bytes{0xCC}},
        {"the first of two with the id",
         {0x01, 0x00, 0x01, 0x00, 0x11, 0x01, 0x00, 0x01, 0x00, 0x22},
         1,
         Bytes{0x11}},
        {"an empty block", {0x01, 0x00, 0x00, 0x00}, 1, Bytes{}},
        {"absent", {0x02, 0x00, 0x01, 0x00, 0x11}, 1, std::nullopt},
        {"an empty field", {}, 1, std::nullopt},
        {"a header cut short", {0x01, 0x00, 0x00}, 1, std::nullopt},
        {"a block running past the end", {0x01, 0x00, 0x03, 0x00, 0xAA, 0xBB}, 1, std::nullopt},
        {"behind a block running past the end",
         {0x02, 0x00, 0x09, 0x00, 0x01, 0x00, 0x00, 0x00},
         1,
         std::nullopt},
        {"trailing bytes after the last block", {0x02, 0x00, 0x00, 0x00, 0x01, 0x00}, 1, std::nullopt},
    };
    for (const FindCase& c : cases) {
        // For the empty field data() may be null, so the finder has to cope with a null pointer
        // and size 0.
        const auto found = packdefs::FindExtraField(c.Extra.data(), c.Extra.size(), c.Id);
        // Must be an ASSERT: it guarantees that Expected holds a value before it is dereferenced
        // below. A failure ends the whole test, not just this case.
        ASSERT_EQ(found.has_value(), c.Expected.has_value()) << c.What;
        if (found) {
            EXPECT_EQ(Bytes(found->begin(), found->end()), *c.Expected) << c.What;
        }
    }
}

TEST(RecordsTest, Zip64ValuesGoOneByOneToTheFieldsThatHoldTheMarker) {
    const Bytes block = {1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0};  // two values and 3 bytes
    // The object keeps its place in the block, so the Take calls below depend on their order.
    packdefs::Zip64Values values(block);
    EXPECT_EQ(values.Take(1234), 1234u) << "no marker: the field keeps its value and takes none";
    EXPECT_EQ(values.Take(packdefs::Zip64Marker32), 1u);
    // One below the marker is still an ordinary value, so the comparison must be exact; the next
    // marker then gets 2, which shows that nothing was used up here.
    EXPECT_EQ(values.Take(packdefs::Zip64Marker32 - 1), packdefs::Zip64Marker32 - 1);
    EXPECT_EQ(values.Take(packdefs::Zip64Marker32), 2u);
    // Only 3 of the 8 bytes needed remain, so the marker itself comes back and not a value pieced
    // together from them.
    EXPECT_EQ(values.Take(packdefs::Zip64Marker32), packdefs::Zip64Marker32) << "no whole value left";
}

// Exact times: each field alone, the NTFS field first when there are several, and the
// forms that give no time.
TEST(RecordsTest, ExtraModificationTimeReadsEachFieldInItsOrder) {
    // Appends the low `n` bytes of `v`, lowest first. From the ninth byte on it writes zeros,
    // because shifting a 64-bit value by 64 or more is undefined; the 16-byte padding below needs
    // that.
    const auto le = [](Bytes& out, std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out.push_back(i < 8 ? static_cast<std::uint8_t>(v >> (8 * i)) : 0);
    };
    const auto ntfs = [&](std::uint64_t ticks) {
        Bytes b;
        // The length 32 covers 4 reserved bytes, a 2-byte tag, a 2-byte size and 24 bytes of
        // times. The modification time is the first of the three; the other two are left 0.
        le(b, 0x000A, 2), le(b, 32, 2), le(b, 0, 4), le(b, 1, 2), le(b, 24, 2), le(b, ticks, 8), le(b, 0, 16);
        return b;
    };
    const auto extended = [&](std::uint8_t flags, std::uint32_t seconds) {
        Bytes b;
        // The length 5 is the flag byte plus one 4-byte time. Bit 0 of the flags announces the
        // modification time, so flags 2 must give none even though four bytes follow.
        le(b, 0x5455, 2), le(b, 5, 2), b.push_back(flags), le(b, seconds, 4);
        return b;
    };
    const auto oldUnix = [&](std::uint32_t seconds) {
        Bytes b;
        // The access time comes first and is set to 7, so a reader that took the wrong one of the
        // two times would return 7.
        le(b, 0x5855, 2), le(b, 8, 2), le(b, 7, 4), le(b, seconds, 4);
        return b;
    };
    const auto join = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Seconds from 1601 to 1970, times the 10,000,000 ticks of 100 ns in a second.
    constexpr std::uint64_t Epoch1601 = 11644473600ull * 10000000ull;
    struct Case {
        const char* What;
        Bytes Extra;
        std::optional<packdefs::ExactTime> Expected;
    };
    // In the first case 12345678901234567 ticks are 1234567890 s with 1234567 ticks over, which
    // are 123456700 ns. The joined cases put the preferred field last, so a reader that took the
    // first field it met would return 5 or 9 where 6 or 8 is expected.
    const Case cases[] = {
        {"NTFS, to 100 ns", ntfs(Epoch1601 + 12345678901234567ull), packdefs::ExactTime{1234567890, 123456700}},
        {"NTFS before 1970", ntfs(Epoch1601 - 10000000ull), packdefs::ExactTime{-1, 0}},
        {"NTFS with no time (0)", ntfs(0), std::nullopt},
        {"extended timestamp", extended(1, 1700000000), packdefs::ExactTime{1700000000, 0}},
        {"extended timestamp past 2038, read unsigned", extended(7, 0xF0000000u), packdefs::ExactTime{0xF0000000ll, 0}},
        {"extended timestamp without its modification flag", extended(2, 1700000000), std::nullopt},
        {"old Unix field", oldUnix(1400000000), packdefs::ExactTime{1400000000, 0}},
        {"NTFS before the extended timestamp", join(extended(1, 5), ntfs(Epoch1601 + 60000000ull)),
         packdefs::ExactTime{6, 0}},
        {"the extended timestamp before the old Unix field", join(oldUnix(9), extended(1, 8)),
         packdefs::ExactTime{8, 0}},
        {"none", Bytes{0x01, 0x00, 0x00, 0x00}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto found = packdefs::ExtraModificationTime(c.Extra.data(), c.Extra.size());
        ASSERT_EQ(found.has_value(), c.Expected.has_value()) << c.What;
        if (found) {
            EXPECT_EQ(found->Seconds, c.Expected->Seconds) << c.What;
            EXPECT_EQ(found->Nanoseconds, c.Expected->Nanoseconds) << c.What;
        }
    }
}

}  // namespace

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

TEST(RecordsTest, FieldsOfABuiltArchiveReadBackAtTheirOffsets) {
    ziptest::ZipEntry entry = ziptest::StoredEntry("dir/name.txt", Bytes{'a', 'b', 'c'});
    entry.Flags = packdefs::FlagUtf8Name;
    entry.Extra = {0x34, 0x12, 0x01, 0x00, 0xAB};
    entry.Comment = "note";
    entry.ExternalAttributes = 0x81A40020;
    entry.VersionMadeBy = 0x031E;
    ziptest::ZipBuilder zip;
    zip.Add(ziptest::StoredEntry("first", Bytes(7, 1)));
    zip.Add(ziptest::WithDescriptor(entry));
    const Bytes archive = zip.Build();

    const std::uint8_t* local = archive.data() + zip.HeaderOffset(1);
    EXPECT_TRUE(packdefs::HasSignature(local, LocalHeader::Signature));
    EXPECT_EQ(packdefs::ReadLe16(local + LocalHeader::FlagsAt),
              packdefs::FlagUtf8Name | packdefs::FlagDataDescriptor);
    EXPECT_EQ(packdefs::ReadLe16(local + LocalHeader::MethodAt), packdefs::MethodStored);
    EXPECT_EQ(packdefs::ReadLe32(local + LocalHeader::DateTimeAt), entry.DateTime);
    EXPECT_EQ(packdefs::ReadLe32(local + LocalHeader::CrcAt), 0u) << "left to the descriptor";
    EXPECT_EQ(packdefs::ReadLe16(local + LocalHeader::NameLengthAt), entry.Name.size());
    EXPECT_EQ(packdefs::ReadLe16(local + LocalHeader::ExtraLengthAt), entry.Extra.size());
    const std::size_t dataAt =
        zip.HeaderOffset(1) + LocalHeader::Size + entry.Name.size() + entry.Extra.size();
    EXPECT_EQ(dataAt, zip.DataOffset(1));
    EXPECT_TRUE(packdefs::HasSignature(archive.data() + dataAt + entry.Data.size(),
                                       packdefs::DataDescriptor::Signature));

    const std::uint8_t* central = archive.data() + zip.CentralOffset(1);
    EXPECT_TRUE(packdefs::HasSignature(central, CentralHeader::Signature));
    EXPECT_EQ(packdefs::ReadLe16(central + CentralHeader::VersionMadeByAt), 0x031E);
    EXPECT_EQ(central[CentralHeader::HostSystemAt], packdefs::HostUnix);
    EXPECT_EQ(packdefs::ReadLe32(central + CentralHeader::CrcAt), entry.Crc);
    EXPECT_EQ(packdefs::ReadLe32(central + CentralHeader::PackedSizeAt), 3u);
    EXPECT_EQ(packdefs::ReadLe32(central + CentralHeader::SizeAt), 3u);
    EXPECT_EQ(packdefs::ReadLe16(central + CentralHeader::CommentLengthAt), 4u);
    EXPECT_EQ(packdefs::ReadLe32(central + CentralHeader::ExternalAttrAt), 0x81A40020u);
    EXPECT_EQ(packdefs::ReadLe32(central + CentralHeader::HeaderOffsetAt), zip.HeaderOffset(1));
    const std::uint8_t* extra = central + CentralHeader::Size + entry.Name.size();
    const auto block = packdefs::FindExtraField(extra, entry.Extra.size(), 0x1234);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(std::vector<std::uint8_t>(block->begin(), block->end()), std::vector<std::uint8_t>{0xAB});

    const std::uint8_t* end = archive.data() + zip.EndOffset();
    EXPECT_EQ(archive.size(), zip.EndOffset() + EndRecord::Size);
    EXPECT_TRUE(packdefs::HasSignature(end, EndRecord::Signature));
    EXPECT_EQ(packdefs::ReadLe16(end + EndRecord::EntryCountAt), 2u);
    EXPECT_EQ(packdefs::ReadLe32(end + EndRecord::DirectoryOffsetAt), zip.DirectoryStart());
    EXPECT_EQ(packdefs::ReadLe32(end + EndRecord::DirectorySizeAt), zip.EndOffset() - zip.DirectoryStart());
}

TEST(RecordsTest, LittleEndianReadersTakeTheLowByteFirst) {
    const std::uint8_t bytes[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xF8};
    static_assert(packdefs::ReadLe16(std::array<std::uint8_t, 2>{0xFF, 0x80}.data()) == 0x80FF);
    EXPECT_EQ(packdefs::ReadLe16(bytes), 0x0201);
    EXPECT_EQ(packdefs::ReadLe32(bytes + 4), 0xF8070605u);
    EXPECT_EQ(packdefs::ReadLe64(bytes), 0xF807060504030201ull);
}

struct FindCase {
    const char* What;
    Bytes Extra;
    std::uint16_t Id;
    std::optional<Bytes> Expected;
};

TEST(RecordsTest, FindExtraFieldTakesTheFirstWholeBlockOfItsId) {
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
        const auto found = packdefs::FindExtraField(c.Extra.data(), c.Extra.size(), c.Id);
        ASSERT_EQ(found.has_value(), c.Expected.has_value()) << c.What;
        if (found) {
            EXPECT_EQ(Bytes(found->begin(), found->end()), *c.Expected) << c.What;
        }
    }
}

TEST(RecordsTest, Zip64ValuesGoOneByOneToTheFieldsThatHoldTheMarker) {
    const Bytes block = {1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0};  // two values and 3 bytes
    packdefs::Zip64Values values(block);
    EXPECT_EQ(values.Take(1234), 1234u) << "no marker: the field keeps its value and takes none";
    EXPECT_EQ(values.Take(packdefs::Zip64Marker32), 1u);
    EXPECT_EQ(values.Take(packdefs::Zip64Marker32 - 1), packdefs::Zip64Marker32 - 1);
    EXPECT_EQ(values.Take(packdefs::Zip64Marker32), 2u);
    EXPECT_EQ(values.Take(packdefs::Zip64Marker32), packdefs::Zip64Marker32) << "no whole value left";
}

}  // namespace

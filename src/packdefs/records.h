// Reading ZIP records: the one place where the format's fixed layout is written down.
//
// PKWARE's application note (APPNOTE.TXT) lays every record out as a 4-byte signature and
// fields at fixed offsets, every number little-endian, followed by parts of variable length
// (name, extra field, comment) whose lengths the fixed part gives. Each record below is a
// small namespace of named constants: its signature, the size of its fixed part and the
// offset of each field that some reader takes ("...At"). Fields are read with ReadLe16/32/64
// from a pointer to the record's first byte; the caller checks first that the fixed part
// lies inside what it holds.
//
// An extra field is a run of blocks, each a 2-byte id and a 2-byte data size before its data.
// FindExtraField gives the data of the first block with an id; the ZIP64 block holds the
// 8-byte values of exactly those 32-bit fields of its record that hold Zip64Marker32, in the
// record's order, which Zip64Values hands out one by one.
//
// Header-only and free of the rest of the project, so that the directory reader, the engine,
// dezip, the fuzz targets and the tests read the same layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace packdefs {

// ---- Little-endian fields --------------------------------------------------------------------

constexpr std::uint16_t ReadLe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

constexpr std::uint32_t ReadLe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

constexpr std::uint64_t ReadLe64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(ReadLe32(p)) | static_cast<std::uint64_t>(ReadLe32(p + 4)) << 32;
}

// True when the record at `p` (4 bytes at least) starts with `signature`.
constexpr bool HasSignature(const std::uint8_t* p, std::uint32_t signature) {
    return ReadLe32(p) == signature;
}

constexpr std::size_t SignatureSize = 4;

// ---- Records ------------------------------------------------------------------------------------

// Local file header, in front of each entry's data.
namespace LocalHeader {
constexpr std::uint32_t Signature = 0x04034B50;  // "PK\3\4"
constexpr std::uint32_t Size = 30;
constexpr std::uint32_t VersionNeededAt = 4;
constexpr std::uint32_t FlagsAt = 6;
constexpr std::uint32_t MethodAt = 8;
constexpr std::uint32_t DateTimeAt = 10;  // time at 10, date at 12: one 32-bit value
constexpr std::uint32_t CrcAt = 14;
constexpr std::uint32_t PackedSizeAt = 18;
constexpr std::uint32_t SizeAt = 22;
constexpr std::uint32_t NameLengthAt = 26;
constexpr std::uint32_t ExtraLengthAt = 28;
}  // namespace LocalHeader

// Data descriptor, after an entry's data when general-purpose bit 3 is set: an optional
// signature, then the CRC-32 and the two sizes (4 bytes each, 8 in a ZIP64 entry).
namespace DataDescriptor {
constexpr std::uint32_t Signature = 0x08074B50;  // "PK\7\8"
}  // namespace DataDescriptor

// Central-directory file header, one per entry.
namespace CentralHeader {
constexpr std::uint32_t Signature = 0x02014B50;  // "PK\1\2"
constexpr std::uint32_t Size = 46;
constexpr std::uint32_t VersionMadeByAt = 4;  // the version in the low byte, the host system in the high
constexpr std::uint32_t HostSystemAt = 5;
constexpr std::uint32_t VersionNeededAt = 6;
constexpr std::uint32_t FlagsAt = 8;
constexpr std::uint32_t MethodAt = 10;
constexpr std::uint32_t DateTimeAt = 12;
constexpr std::uint32_t CrcAt = 16;
constexpr std::uint32_t PackedSizeAt = 20;
constexpr std::uint32_t SizeAt = 24;
constexpr std::uint32_t NameLengthAt = 28;
constexpr std::uint32_t ExtraLengthAt = 30;
constexpr std::uint32_t CommentLengthAt = 32;
constexpr std::uint32_t InternalAttrAt = 36;
constexpr std::uint32_t ExternalAttrAt = 38;
constexpr std::uint32_t HeaderOffsetAt = 42;  // of the entry's local header
}  // namespace CentralHeader

// End of central directory record, the last record of an archive (before its comment).
namespace EndRecord {
constexpr std::uint32_t Signature = 0x06054B50;  // "PK\5\6"
constexpr std::uint32_t Size = 22;
constexpr std::uint32_t EntryCountAt = 10;  // entries in the whole directory
constexpr std::uint32_t DirectorySizeAt = 12;
constexpr std::uint32_t DirectoryOffsetAt = 16;
constexpr std::uint32_t CommentLengthAt = 20;
}  // namespace EndRecord

// ZIP64 end of central directory locator, right before the end record.
namespace Zip64Locator {
constexpr std::uint32_t Signature = 0x07064B50;  // "PK\6\7"
constexpr std::uint32_t Size = 20;
constexpr std::uint32_t RecordOffsetAt = 8;  // of the ZIP64 end record
}  // namespace Zip64Locator

// ZIP64 end of central directory record: its fixed part (an extensible data sector may
// follow it).
namespace Zip64EndRecord {
constexpr std::uint32_t Signature = 0x06064B50;  // "PK\6\6"
constexpr std::uint32_t Size = 56;
constexpr std::uint32_t EntryCountAt = 32;
constexpr std::uint32_t DirectorySizeAt = 40;
constexpr std::uint32_t DirectoryOffsetAt = 48;
}  // namespace Zip64EndRecord

// ---- Field values ---------------------------------------------------------------------------------

// General-purpose bit flags.
constexpr std::uint16_t FlagEncrypted = 0x0001;       // bit 0
constexpr std::uint16_t FlagStrongEncryption = 0x0040;  // bit 6: PKWARE's own strong encryption
constexpr std::uint16_t FlagDataDescriptor = 0x0008;  // bit 3: CRC and sizes follow the data
constexpr std::uint16_t FlagUtf8Name = 0x0800;        // bit 11: name and comment are UTF-8
// Bits 1 and 2 of an imploded entry: an 8 KiB dictionary (else 4 KiB), and a literal tree
// (else literals are sent as plain bytes).
constexpr std::uint16_t FlagImplodeEightK = 0x0002;
constexpr std::uint16_t FlagImplodeLiteralTree = 0x0004;

// Compression methods.
constexpr std::uint16_t MethodStored = 0;
constexpr std::uint16_t MethodShrunk = 1;
constexpr std::uint16_t MethodReducedFirst = 2;  // compression factor 1; factor f is method f + 1
constexpr std::uint16_t MethodReducedLast = 5;   // compression factor 4
constexpr std::uint16_t MethodImploded = 6;
constexpr std::uint16_t MethodDeflated = 8;
constexpr std::uint16_t MethodDeflate64 = 9;
constexpr std::uint16_t MethodBzip2 = 12;
constexpr std::uint16_t MethodLzma = 14;
constexpr std::uint16_t MethodZstd = 93;
constexpr std::uint16_t MethodXz = 95;
constexpr std::uint16_t MethodAes = 99;  // AES-encrypted: the real method is in the AES extra field

// LZMA data (method 14) opens with a small header of its own: the LZMA SDK's version (two
// bytes), the properties' size (two bytes), then the properties (five bytes: the lc/lp/pb
// byte and the dictionary size). General-purpose bit 1 says the data ends with an
// end-of-stream marker; without it, the uncompressed size ends it.
namespace LzmaHeader {
constexpr std::uint32_t PropertiesSizeAt = 2;
constexpr std::uint32_t Size = 4;  // before the properties
constexpr std::uint32_t PropertiesSize = 5;
}  // namespace LzmaHeader
constexpr std::uint16_t FlagLzmaEndMarker = 0x0002;

// Host systems, the high byte of "version made by".
constexpr std::uint8_t HostMsDos = 0;
constexpr std::uint8_t HostUnix = 3;

// A 32-bit size or offset (or a 16-bit count) with every bit set stands for a value that
// the ZIP64 records carry.
constexpr std::uint32_t Zip64Marker32 = 0xFFFFFFFF;
constexpr std::uint16_t Zip64Marker16 = 0xFFFF;

// ---- Extra fields --------------------------------------------------------------------------------

constexpr std::uint32_t ExtraHeaderSize = 4;  // id, then the data's size
constexpr std::uint32_t ExtraSizeAt = 2;

constexpr std::uint16_t Zip64ExtraId = 0x0001;
constexpr std::uint32_t Zip64ValueSize = 8;

// Info-ZIP Unicode Path: a version byte, the CRC-32 of the stored name, then the UTF-8 name.
namespace UnicodePathExtra {
constexpr std::uint16_t Id = 0x7075;
constexpr std::uint8_t Version = 1;
constexpr std::uint32_t CrcAt = 1;
constexpr std::uint32_t NameAt = 5;
}  // namespace UnicodePathExtra

// WinZip's AES encryption: the local and central headers give method 99 and this block the
// real one. Vendor version 1 (AE-1) keeps the CRC-32; version 2 (AE-2) leaves it 0 and
// relies on the authentication code alone. Strength 1, 2, 3: 128, 192, 256-bit keys.
namespace AesExtra {
constexpr std::uint16_t Id = 0x9901;
constexpr std::uint32_t Size = 7;
constexpr std::uint32_t VersionAt = 0;
constexpr std::uint32_t VendorAt = 2;  // the two letters "AE"
constexpr std::uint32_t StrengthAt = 4;
constexpr std::uint32_t MethodAt = 5;
constexpr std::uint16_t VersionAe1 = 1;
constexpr std::uint16_t VersionAe2 = 2;
constexpr std::uint16_t Vendor = 0x4541;  // "AE", little-endian
}  // namespace AesExtra

// Exact times. Info-ZIP's extended timestamp (0x5455): a flags byte (bit 0: the
// modification time is there) and then the times it flags, as 32-bit seconds since 1970
// UTC; the central copy carries the modification time alone. The NTFS block (0x000A): 4
// reserved bytes, then tagged attributes; tag 1 holds the modification, access and
// creation times as 64-bit counts of 100 ns since 1601 UTC. Info-ZIP's old Unix block
// (0x5855): the access time, then the modification time, 32-bit seconds since 1970 UTC.
namespace ExtendedTimeExtra {
constexpr std::uint16_t Id = 0x5455;
constexpr std::uint8_t HasModification = 0x01;
constexpr std::uint32_t ModificationAt = 1;
}  // namespace ExtendedTimeExtra
namespace NtfsExtra {
constexpr std::uint16_t Id = 0x000A;
constexpr std::uint32_t AttributesAt = 4;
constexpr std::uint16_t TimesTag = 0x0001;
constexpr std::uint32_t TimesSize = 24;  // modification, access, creation
constexpr std::int64_t TicksPerSecond = 10000000;
constexpr std::int64_t UnixEpochSeconds = 11644473600;  // from 1601-01-01 to 1970-01-01
}  // namespace NtfsExtra
namespace OldUnixExtra {
constexpr std::uint16_t Id = 0x5855;
constexpr std::uint32_t ModificationAt = 4;
}  // namespace OldUnixExtra

// The data of the first block with `id` in an extra field of `length` bytes. Nothing when
// there is none, or when a block before it (or it) runs past the field's end: what follows
// such a block cannot be told apart from its data.
constexpr std::optional<std::span<const std::uint8_t>> FindExtraField(const std::uint8_t* extra,
                                                                       std::size_t length, std::uint16_t id) {
    std::size_t at = 0;
    while (length - at >= ExtraHeaderSize) {
        const std::uint16_t blockId = ReadLe16(extra + at);
        const std::size_t size = ReadLe16(extra + at + ExtraSizeAt);
        const std::size_t data = at + ExtraHeaderSize;
        if (size > length - data) return std::nullopt;
        if (blockId == id) return std::span<const std::uint8_t>(extra + data, size);
        at = data + size;
    }
    return std::nullopt;
}

// Hands out the values of a ZIP64 extra block in order. Take(classic), called for each of
// the record's ZIP64-capable fields in the record's order, gives the block's next value
// when `classic` holds the marker, and `classic` itself when it does not, or when the block
// holds no further value.
class Zip64Values {
  public:
    constexpr explicit Zip64Values(std::span<const std::uint8_t> block) : block_(block) {}

    constexpr std::uint64_t Take(std::uint32_t classic) {
        if (classic != Zip64Marker32 || block_.size() - next_ < Zip64ValueSize) return classic;
        const std::uint64_t value = ReadLe64(block_.data() + next_);
        next_ += Zip64ValueSize;
        return value;
    }

  private:
    std::span<const std::uint8_t> block_;
    std::size_t next_ = 0;
};

// ---- Exact times ------------------------------------------------------------------------------

// A moment in universal time: seconds since 1970-01-01 UTC and the nanoseconds after them.
struct ExactTime {
    std::int64_t Seconds = 0;
    std::uint32_t Nanoseconds = 0;
};

// The modification time an extra field gives, from the NTFS block (100 ns), else the
// extended timestamp, else the old Unix block; nothing when none of them holds one. The
// 32-bit seconds are read unsigned, as most writers of today mean them (1970 to 2106).
constexpr std::optional<ExactTime> ExtraModificationTime(const std::uint8_t* extra, std::size_t length) {
    const auto ntfs = FindExtraField(extra, length, NtfsExtra::Id);
    if (ntfs && ntfs->size() >= NtfsExtra::AttributesAt) {
        // The attributes are laid out as the blocks of an extra field are: tag, size, data.
        const auto times = FindExtraField(ntfs->data() + NtfsExtra::AttributesAt,
                                          ntfs->size() - NtfsExtra::AttributesAt, NtfsExtra::TimesTag);
        const std::uint64_t ticks = times && times->size() >= NtfsExtra::TimesSize ? ReadLe64(times->data()) : 0;
        if (ticks != 0) {  // 0: no time given
            const auto whole = static_cast<std::int64_t>(ticks / NtfsExtra::TicksPerSecond);
            return ExactTime{whole - NtfsExtra::UnixEpochSeconds,
                             static_cast<std::uint32_t>(ticks % NtfsExtra::TicksPerSecond) * 100};
        }
    }
    if (const auto extended = FindExtraField(extra, length, ExtendedTimeExtra::Id)) {
        if (extended->size() >= ExtendedTimeExtra::ModificationAt + 4 &&
            ((*extended)[0] & ExtendedTimeExtra::HasModification))
            return ExactTime{ReadLe32(extended->data() + ExtendedTimeExtra::ModificationAt), 0};
    }
    if (const auto oldUnix = FindExtraField(extra, length, OldUnixExtra::Id)) {
        if (oldUnix->size() >= OldUnixExtra::ModificationAt + 4)
            return ExactTime{ReadLe32(oldUnix->data() + OldUnixExtra::ModificationAt), 0};
    }
    return std::nullopt;
}

}  // namespace packdefs

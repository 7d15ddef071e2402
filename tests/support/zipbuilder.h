// Builds small ZIP archives byte by byte for the tests of the engine, the reader and
// extract-all, and reads the central directory of an existing one.
//
// Every field is the caller's to set, so a test can write exactly the archive it needs,
// inconsistent ones included: an entry's Data is written as is after its local header,
// and the CRC and sizes are written as given (StoredEntry and PackedEntry fill them in).
// Layout as in PKWARE's application note: local headers with their data (and optional
// data descriptors), then the central directory, then the end-of-central-directory record.
//
// Written apart from packdefs/records.h on purpose, layout, signatures and little-endian
// fields included: this writer and its reader (ReadCentralDirectory) are the tests' own
// reading of the application note, so that a wrong offset or signature in the record
// toolkit that the reader, the engine and dezip share shows up as a disagreement instead
// of being written and read back the same wrong way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ziptest {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t LocalHeaderSignature = 0x04034B50;
constexpr std::uint32_t CentralHeaderSignature = 0x02014B50;
constexpr std::uint32_t EndOfCentralSignature = 0x06054B50;
constexpr std::uint32_t DescriptorSignature = 0x08074B50;
constexpr std::size_t LocalHeaderSize = 30;
constexpr std::size_t CentralHeaderSize = 46;
constexpr std::size_t EndOfCentralSize = 22;

constexpr std::uint16_t FlagEncrypted = 0x0001;
constexpr std::uint16_t FlagDataDescriptor = 0x0008;

// Packs a local date and time the MS-DOS way: date in the high 16 bits, time in the low.
std::uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second);

struct ZipEntry {
    std::string Name;                       // bytes as stored, "/" separators as in real archives
    std::uint16_t Method = 0;
    std::uint16_t Flags = 0;
    std::uint16_t VersionNeeded = 20;
    std::uint16_t VersionMadeBy = 20;
    std::uint32_t DateTime = DosDateTime(2001, 2, 3, 4, 5, 6);
    std::uint32_t Crc = 0;                  // CRC-32 of the uncompressed data
    std::uint32_t CompressedSize = 0;
    std::uint32_t UncompressedSize = 0;
    Bytes Extra;                            // written in the local header and the central directory
    std::optional<Bytes> LocalExtra;        // a local-header extra field other than Extra
    std::string Comment;                    // the entry's comment, in the central directory
    Bytes Data;                             // the bytes after the local header (the compressed form)
    bool LocalSizesZero = false;            // local header carries 0 for CRC and sizes (with a descriptor)
    std::optional<std::uint32_t> LocalCrc;  // a local-header CRC other than Crc
    std::optional<std::uint32_t> LocalCompressedSize;   // a local-header size other than CompressedSize
    std::optional<std::uint32_t> LocalUncompressedSize; // a local-header size other than UncompressedSize
    bool Descriptor = false;                // a data descriptor (signature, CRC, sizes) follows Data
    bool DescriptorSigned = true;           // the descriptor starts with its (optional) signature
    std::uint32_t ExternalAttributes = 0;
};

// Little-endian fields, as every number in an archive is written.
void Put16(Bytes& out, std::uint32_t v);
void Put32(Bytes& out, std::uint32_t v);

// A stored entry whose CRC and sizes describe `data`.
ZipEntry StoredEntry(const std::string& name, const Bytes& data);
// An entry of `method` whose Data is `packed` and whose CRC and uncompressed size describe `plain`.
ZipEntry PackedEntry(const std::string& name, std::uint16_t method, const Bytes& packed, const Bytes& plain);
// The same entry with bit 3 set, zeros in its local header and a data descriptor after its data.
ZipEntry WithDescriptor(ZipEntry entry);

class ZipBuilder {
public:
    ZipBuilder& Prefix(const Bytes& bytes);        // written before the first local header
    ZipBuilder& Comment(const std::string& text);  // the archive comment
    ZipBuilder& DirectoryOffset(std::uint32_t offset);  // written in the end record instead of the true one
    std::size_t Add(const ZipEntry& entry);        // gives the entry's index

    // The whole archive. Offsets below describe the last archive built.
    Bytes Build();
    std::uint32_t HeaderOffset(std::size_t index) const;  // local header of an entry
    std::uint32_t DataOffset(std::size_t index) const;    // first byte of an entry's Data
    std::uint32_t CentralOffset(std::size_t index) const; // central-directory record of an entry
    std::uint32_t DirectoryStart() const;                 // first byte of the central directory
    std::uint32_t EndOffset() const;                      // end-of-central-directory record

    // Builds and writes the archive to a host path; gives the bytes written.
    Bytes WriteTo(const std::string& hostPath);

private:
    Bytes prefix_;
    std::string comment_;
    std::optional<std::uint32_t> directoryOffset_;
    std::vector<ZipEntry> entries_;
    std::vector<std::uint32_t> headerOffsets_, centralOffsets_;
    std::uint32_t directoryStart_ = 0;
    std::uint32_t endOffset_ = 0;
};

// One record of an archive's central directory.
struct CentralRecord {
    std::string Name;
    std::uint16_t Method = 0;
    std::uint16_t Flags = 0;
    std::uint32_t DateTime = 0;
    std::uint32_t Crc = 0;
    std::uint32_t CompressedSize = 0;
    std::uint32_t UncompressedSize = 0;
    std::uint32_t ExternalAttributes = 0;
    std::uint32_t HeaderOffset = 0;
    std::uint32_t RecordOffset = 0; // where this central record itself lies
};

// Finds the end record (searching back over any comment) and lists the central
// directory. Throws std::runtime_error on an archive it cannot walk.
std::vector<CentralRecord> ReadCentralDirectory(const Bytes& archive);

}  // namespace ziptest

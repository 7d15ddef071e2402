// Writes archives field by field in the order of PKWARE's application note; see the header.
#include "zipbuilder.h"

#include <stdexcept>

#include "testsupport.h"

namespace ziptest {

// Only the low 16 bits are kept: 65536 is written as 0.
void Put16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Low half first, so 0x04034B50 comes out as the bytes 50 4B 03 04.
void Put32(Bytes& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

namespace {

void PutBytes(Bytes& out, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}

// The bounds check for the fixed-size fields sits here; Get32 gets it through its two calls, so a
// truncated archive ends in an exception and not in a read past the buffer.
std::uint32_t Get16(const Bytes& in, std::size_t at) {
    if (at + 2 > in.size()) throw std::runtime_error("archive cut short");
    return static_cast<std::uint32_t>(in[at] | in[at + 1] << 8);
}

std::uint32_t Get32(const Bytes& in, std::size_t at) { return Get16(in, at) | Get16(in, at + 2) << 16; }

}  // namespace

// The year counts from 1980 and seconds are stored in steps of two, so an odd second is rounded
// down. For 2001-02-03 04:05:06 the date is 21 << 9 | 2 << 5 | 3 = 0x2A43 and the time 4 << 11 | 5
// << 5 | 3 = 0x20A3, together 0x2A4320A3. Ranges are not checked: a value too large for its field
// spills into its neighbour.
std::uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second) {
    const std::uint32_t date = static_cast<std::uint32_t>((year - 1980) << 9 | month << 5 | day);
    const std::uint32_t time = static_cast<std::uint32_t>(hour << 11 | minute << 5 | second / 2);
    return date << 16 | time;
}

// Method 0 means no compression, so the same bytes serve as packed and plain form and both sizes
// agree.
ZipEntry StoredEntry(const std::string& name, const Bytes& data) { return PackedEntry(name, 0, data, data); }

ZipEntry PackedEntry(const std::string& name, std::uint16_t method, const Bytes& packed, const Bytes& plain) {
    ZipEntry e;
    e.Name = name;
    e.Method = method;
    e.Data = packed;
    // The CRC covers the plain bytes, not the packed ones. Nothing here checks that `packed`
    // really unpacks to `plain`.
    e.Crc = testsupport::ReferenceCrc32(plain.data(), plain.size());
    e.CompressedSize = static_cast<std::uint32_t>(packed.size());
    e.UncompressedSize = static_cast<std::uint32_t>(plain.size());
    return e;
}

// Works on its own copy, so the caller's entry stays as it was. Crc and the sizes are kept,
// because the descriptor and the central record still write them.
ZipEntry WithDescriptor(ZipEntry entry) {
    entry.Flags |= FlagDataDescriptor;
    entry.LocalSizesZero = true;
    entry.Descriptor = true;
    return entry;
}

ZipBuilder& ZipBuilder::Prefix(const Bytes& bytes) {
    prefix_ = bytes;
    return *this;
}

ZipBuilder& ZipBuilder::Comment(const std::string& text) {
    comment_ = text;
    return *this;
}

ZipBuilder& ZipBuilder::DirectoryOffset(std::uint32_t offset) {
    directoryOffset_ = offset;
    return *this;
}

std::size_t ZipBuilder::Add(const ZipEntry& entry) {
    entries_.push_back(entry);
    return entries_.size() - 1;
}

// Changes only the recorded offsets, not the entries or settings, so it can be called again after
// another Add. Local headers must be written first, since the central records need their offsets
// and the end record needs the directory's.
Bytes ZipBuilder::Build() {
    Bytes out = prefix_;
    headerOffsets_.clear();
    centralOffsets_.clear();
    for (const ZipEntry& e : entries_) {
        // Offsets count from the first byte of the output, so a prefix of 10 bytes puts the first
        // header at 10.
        headerOffsets_.push_back(static_cast<std::uint32_t>(out.size()));
        Put32(out, LocalHeaderSignature);
        Put16(out, e.VersionNeeded);
        Put16(out, e.Flags);
        Put16(out, e.Method);
        Put32(out, e.DateTime);
        // LocalSizesZero wins over the Local overrides, and without either the local header
        // repeats the central values.
        Put32(out, e.LocalSizesZero ? 0 : e.LocalCrc.value_or(e.Crc));
        Put32(out, e.LocalSizesZero ? 0 : e.LocalCompressedSize.value_or(e.CompressedSize));
        Put32(out, e.LocalSizesZero ? 0 : e.LocalUncompressedSize.value_or(e.UncompressedSize));
        // An engaged but empty LocalExtra also replaces Extra, which gives a local header without
        // an extra field.
        const Bytes& localExtra = e.LocalExtra ? *e.LocalExtra : e.Extra;
        Put16(out, static_cast<std::uint32_t>(e.Name.size()));
        Put16(out, static_cast<std::uint32_t>(localExtra.size()));
        PutBytes(out, e.Name.data(), e.Name.size());
        PutBytes(out, localExtra.data(), localExtra.size());
        // The real length of Data is written whatever CompressedSize says, so a false size does
        // not shift the offsets recorded for later entries.
        PutBytes(out, e.Data.data(), e.Data.size());
        if (e.Descriptor) {
            if (e.DescriptorSigned) Put32(out, DescriptorSignature);
            Put32(out, e.Crc);
            Put32(out, e.CompressedSize);
            Put32(out, e.UncompressedSize);
        }
    }
    directoryStart_ = static_cast<std::uint32_t>(out.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const ZipEntry& e = entries_[i];
        centralOffsets_.push_back(static_cast<std::uint32_t>(out.size()));
        Put32(out, CentralHeaderSignature);
        Put16(out, e.VersionMadeBy);
        Put16(out, e.VersionNeeded);
        Put16(out, e.Flags);
        Put16(out, e.Method);
        Put32(out, e.DateTime);
        // The central record takes the entry's main values; the Local overrides and LocalSizesZero
        // have no effect on it.
        Put32(out, e.Crc);
        Put32(out, e.CompressedSize);
        Put32(out, e.UncompressedSize);
        Put16(out, static_cast<std::uint32_t>(e.Name.size()));
        Put16(out, static_cast<std::uint32_t>(e.Extra.size()));
        Put16(out, static_cast<std::uint32_t>(e.Comment.size()));
        Put16(out, 0);  // disk number start
        Put16(out, 0);  // internal attributes
        Put32(out, e.ExternalAttributes);
        Put32(out, headerOffsets_[i]);
        PutBytes(out, e.Name.data(), e.Name.size());
        PutBytes(out, e.Extra.data(), e.Extra.size());
        PutBytes(out, e.Comment.data(), e.Comment.size());
    }
    endOffset_ = static_cast<std::uint32_t>(out.size());
    Put32(out, EndOfCentralSignature);
    Put16(out, 0);  // this disk
    Put16(out, 0);  // disk of the central directory
    // The count is written twice, for this disk and for the whole archive; they agree because
    // everything is on one disk.
    Put16(out, static_cast<std::uint32_t>(entries_.size()));
    Put16(out, static_cast<std::uint32_t>(entries_.size()));
    // The size is the true one even when DirectoryOffset has replaced the offset in the next
    // field.
    Put32(out, endOffset_ - directoryStart_);
    Put32(out, directoryOffset_.value_or(directoryStart_));
    Put16(out, static_cast<std::uint32_t>(comment_.size()));
    PutBytes(out, comment_.data(), comment_.size());
    return out;
}

// Throws std::out_of_range before the first Build, or for an entry added since the last one.
std::uint32_t ZipBuilder::HeaderOffset(std::size_t index) const { return headerOffsets_.at(index); }

// Uses the length of the extra field the local header really carries, which may differ from the
// central one. With a header at 0, the name "a.txt" and no extra field, the data starts at 30 + 5
// = 35.
std::uint32_t ZipBuilder::DataOffset(std::size_t index) const {
    const ZipEntry& e = entries_.at(index);
    const std::size_t extra = e.LocalExtra ? e.LocalExtra->size() : e.Extra.size();
    return headerOffsets_.at(index) + static_cast<std::uint32_t>(LocalHeaderSize + e.Name.size() + extra);
}

std::uint32_t ZipBuilder::CentralOffset(std::size_t index) const { return centralOffsets_.at(index); }

std::uint32_t ZipBuilder::DirectoryStart() const { return directoryStart_; }

std::uint32_t ZipBuilder::EndOffset() const { return endOffset_; }

// Builds afresh, so the offset getters then describe the archive just written.
Bytes ZipBuilder::WriteTo(const std::string& hostPath) {
    Bytes bytes = Build();
    testsupport::WriteBytes(hostPath, bytes);
    return bytes;
}

std::vector<CentralRecord> ReadCentralDirectory(const Bytes& archive) {
    // Without this check the subtraction below would wrap around for a short input.
    if (archive.size() < EndOfCentralSize) throw std::runtime_error("too short for an archive");
    // The end record lies here when there is no archive comment; each byte of comment moves it one
    // step towards the front.
    std::size_t end = archive.size() - EndOfCentralSize;
    while (Get32(archive, end) != EndOfCentralSignature) {
        if (end == 0) throw std::runtime_error("no end-of-central-directory record");
        --end;
    }
    // Offset 10 holds the total number of entries and offset 16 the start of the directory, which
    // is taken as counted from the first byte of the archive, prefix included.
    const std::uint32_t count = Get16(archive, end + 10);
    std::size_t at = Get32(archive, end + 16);
    std::vector<CentralRecord> records;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Catches a wrong directory offset, or a wrong length in the record before, as soon as the
        // walk lands off a record.
        if (Get32(archive, at) != CentralHeaderSignature) throw std::runtime_error("bad central record");
        CentralRecord r;
        r.RecordOffset = static_cast<std::uint32_t>(at);
        r.Flags = static_cast<std::uint16_t>(Get16(archive, at + 8));
        r.Method = static_cast<std::uint16_t>(Get16(archive, at + 10));
        r.DateTime = Get32(archive, at + 12);
        r.Crc = Get32(archive, at + 16);
        r.CompressedSize = Get32(archive, at + 20);
        r.UncompressedSize = Get32(archive, at + 24);
        const std::uint32_t nameLength = Get16(archive, at + 28);
        const std::uint32_t extraLength = Get16(archive, at + 30);
        const std::uint32_t commentLength = Get16(archive, at + 32);
        r.ExternalAttributes = Get32(archive, at + 38);
        r.HeaderOffset = Get32(archive, at + 42);
        // The name is copied through iterators, outside the check in Get16, so its end has to be
        // tested first.
        if (at + CentralHeaderSize + nameLength > archive.size()) throw std::runtime_error("name cut short");
        r.Name.assign(archive.begin() + static_cast<std::ptrdiff_t>(at + CentralHeaderSize),
                      archive.begin() + static_cast<std::ptrdiff_t>(at + CentralHeaderSize + nameLength));
        records.push_back(r);
        // The three variable parts follow the fixed 46 bytes, so a record with a 5-byte name, no
        // extra field and a 4-byte comment moves on by 55. An extra field or comment that runs
        // past the end is noticed only when another record is to be read.
        at += CentralHeaderSize + nameLength + extraLength + commentLength;
    }
    return records;
}

}  // namespace ziptest

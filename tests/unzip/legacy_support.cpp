// See legacy_support.h.
#include "legacy_support.h"

#include <stdexcept>

#include "testsupport.h"

namespace legacy {

// Packs bits into test streams and runs archive entries through the engine. A packed stream is
// wrapped in an entry, written with a second entry to an archive in a temporary folder, and
// extracted from its header offset by ExtractFrom. The output is read into the result while its
// temporary folder still exists.
void BitWriter::Put(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
        if (bits_ % 8 == 0) bytes_.push_back(0);
        if ((value >> i) & 1) bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | 1 << (bits_ % 8));
        ++bits_;
    }
}

void BitWriter::PutBitsMsbFirst(std::uint32_t code, int count) {
    // Each bit goes out through Put, so the first one lands lowest: code 6 in 3 bits (110) on an
    // empty writer gives the byte 0x03.
    for (int i = count - 1; i >= 0; --i) Put((code >> i) & 1, 1);
}

void BitWriter::PutBytes(const Bytes& bytes) {
    // With 3 bits held, an appended byte would make bits_ 11, and the next Put would write into
    // bit 3 of that byte.
    if (bits_ % 8 != 0) throw std::logic_error("PutBytes off a byte boundary");
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    bits_ += 8 * bytes.size();
}

Bytes BitWriter::Finish() const {
    return bytes_;
}

RunResult ExtractFrom(const std::string& hostArchive, std::uint32_t headerOffset,
                      platform::WindowHandle notify, std::int16_t notifyId) {
    testsupport::TempDir out;
    const std::string outName = out.Join("entry.out");
    RunResult r;
    r.Status = unzip::ExtractEntry(testsupport::ToPlatformPath(hostArchive).c_str(), outName.c_str(), 0,
                                   static_cast<std::int32_t>(headerOffset), notify, notifyId);
    r.OutputExists = testsupport::FileExists(out.HostJoin("entry.out"));
    if (r.OutputExists) r.Output = testsupport::ReadBytes(out.HostJoin("entry.out"));
    return r;
}

RunResult ExtractEntryAlone(const ziptest::ZipEntry& entry) {
    testsupport::TempDir dir;
    ziptest::ZipBuilder zip;
    zip.Add(entry);
    zip.Add(ziptest::StoredEntry("after.txt", ToBytes("bytes that follow the entry's data")));
    const std::string archive = dir.HostJoin("legacy.zip");
    zip.WriteTo(archive);
    return ExtractFrom(archive, zip.HeaderOffset(0));
}

RunResult ExtractPacked(std::uint16_t method, std::uint16_t flags, const Bytes& packed,
                        const Bytes& expected) {
    ziptest::ZipEntry entry = ziptest::PackedEntry("packed.bin", method, packed, expected);
    entry.Flags = flags;
    return ExtractEntryAlone(entry);
}

Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

}  // namespace legacy

// The benchmark's reference: tests every entry of a ZIP archive the fastest way we know,
// to measure dezip against. The archive is read whole into memory; each deflated entry is
// inflated in one call of Debian's libdeflate into a buffer of its size, and every entry's
// CRC-32 is checked (libdeflate's CRC). Stored entries are only checked.
//
// Usage: inflate_reference ARCHIVE...   Exit status 0 when every entry is good.
// It reads the central directory only as far as the benchmark's archives need: no ZIP64,
// no encryption, sizes from the central directory.
#include <libdeflate.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "packdefs/records.h"

namespace {

using packdefs::ReadLe16;
using packdefs::ReadLe32;
namespace CentralHeader = packdefs::CentralHeader;
namespace EndRecord = packdefs::EndRecord;
namespace LocalHeader = packdefs::LocalHeader;

constexpr std::size_t MaxComment = 65535;

bool ReadFile(const char* path, std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    bytes.resize(static_cast<std::size_t>(size));
    const bool ok = size >= 0 && std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    std::fclose(f);
    return ok;
}

// Tests one archive; gives the number of bad entries, or -1 when it cannot be walked.
long TestArchive(const char* path, libdeflate_decompressor* inflater, std::vector<std::uint8_t>& out) {
    std::vector<std::uint8_t> zip;
    if (!ReadFile(path, zip) || zip.size() < EndRecord::Size) return -1;
    std::size_t end = zip.size() - EndRecord::Size;
    const std::size_t stop =
        zip.size() > EndRecord::Size + MaxComment ? zip.size() - EndRecord::Size - MaxComment : 0;
    while (!packdefs::HasSignature(&zip[end], EndRecord::Signature)) {
        if (end == stop) return -1;
        --end;
    }
    const std::uint32_t count = ReadLe16(&zip[end + EndRecord::EntryCountAt]);
    std::size_t at = ReadLe32(&zip[end + EndRecord::DirectoryOffsetAt]);
    long bad = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (at + CentralHeader::Size > zip.size() || !packdefs::HasSignature(&zip[at], CentralHeader::Signature))
            return -1;
        const std::uint8_t* c = &zip[at];
        const std::uint32_t method = ReadLe16(c + CentralHeader::MethodAt);
        const std::uint32_t crc = ReadLe32(c + CentralHeader::CrcAt);
        const std::uint32_t packed = ReadLe32(c + CentralHeader::PackedSizeAt);
        const std::uint32_t size = ReadLe32(c + CentralHeader::SizeAt);
        const std::size_t local = ReadLe32(c + CentralHeader::HeaderOffsetAt);
        at += CentralHeader::Size + ReadLe16(c + CentralHeader::NameLengthAt) +
              ReadLe16(c + CentralHeader::ExtraLengthAt) + ReadLe16(c + CentralHeader::CommentLengthAt);
        if (local + LocalHeader::Size > zip.size() || !packdefs::HasSignature(&zip[local], LocalHeader::Signature))
            return -1;
        const std::size_t data = local + LocalHeader::Size + ReadLe16(&zip[local + LocalHeader::NameLengthAt]) +
                                 ReadLe16(&zip[local + LocalHeader::ExtraLengthAt]);
        if (data + packed > zip.size()) return -1;
        const std::uint8_t* plain = &zip[data];
        if (method == packdefs::MethodDeflated) {
            out.resize(size > 0 ? size : 1);
            if (libdeflate_deflate_decompress(inflater, &zip[data], packed, out.data(), size, nullptr) !=
                LIBDEFLATE_SUCCESS) {
                ++bad;
                continue;
            }
            plain = out.data();
        } else if (method != packdefs::MethodStored) {
            ++bad;
            continue;
        }
        if (libdeflate_crc32(0, plain, size) != crc) ++bad;
    }
    return bad;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: inflate_reference ARCHIVE...\n", stderr);
        return 2;
    }
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    std::vector<std::uint8_t> out;
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const long bad = TestArchive(argv[i], inflater, out);
        if (bad != 0) {
            std::fprintf(stderr, "%s: %s\n", argv[i], bad < 0 ? "cannot be walked" : "bad entries");
            status = 1;
        }
    }
    libdeflate_free_decompressor(inflater);
    return status;
}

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

namespace {

constexpr std::uint32_t EndSignature = 0x06054B50;
constexpr std::uint32_t CentralSignature = 0x02014B50;
constexpr std::uint32_t LocalSignature = 0x04034B50;
constexpr std::size_t EndSize = 22;
constexpr std::size_t CentralSize = 46;
constexpr std::size_t LocalSize = 30;
constexpr std::size_t MaxComment = 65535;
constexpr std::uint16_t MethodStored = 0;
constexpr std::uint16_t MethodDeflated = 8;

std::uint32_t Le16(const std::uint8_t* p) { return p[0] | p[1] << 8; }
std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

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
    if (!ReadFile(path, zip) || zip.size() < EndSize) return -1;
    std::size_t end = zip.size() - EndSize;
    const std::size_t stop = zip.size() > EndSize + MaxComment ? zip.size() - EndSize - MaxComment : 0;
    while (Le32(&zip[end]) != EndSignature) {
        if (end == stop) return -1;
        --end;
    }
    const std::uint32_t count = Le16(&zip[end + 10]);
    std::size_t at = Le32(&zip[end + 16]);
    long bad = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (at + CentralSize > zip.size() || Le32(&zip[at]) != CentralSignature) return -1;
        const std::uint8_t* c = &zip[at];
        const std::uint32_t method = Le16(c + 10), crc = Le32(c + 16), packed = Le32(c + 20), size = Le32(c + 24);
        const std::size_t local = Le32(c + 42);
        at += CentralSize + Le16(c + 28) + Le16(c + 30) + Le16(c + 32);
        if (local + LocalSize > zip.size() || Le32(&zip[local]) != LocalSignature) return -1;
        const std::size_t data = local + LocalSize + Le16(&zip[local + 26]) + Le16(&zip[local + 28]);
        if (data + packed > zip.size()) return -1;
        const std::uint8_t* plain = &zip[data];
        if (method == MethodDeflated) {
            out.resize(size > 0 ? size : 1);
            if (libdeflate_deflate_decompress(inflater, &zip[data], packed, out.data(), size, nullptr) !=
                LIBDEFLATE_SUCCESS) {
                ++bad;
                continue;
            }
            plain = out.data();
        } else if (method != MethodStored) {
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

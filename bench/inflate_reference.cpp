// The benchmark's reference: tests every entry of a ZIP archive the fastest way we know,
// to measure dezip against. The archive is mapped into memory (mmap: no copy of it is
// read, the pages come from the page cache as they are touched); each deflated entry is
// inflated whole, in one call of Debian's libdeflate, into one output buffer made once per
// archive (the size of its largest entry) and reused by every entry, and every entry's
// CRC-32 is checked with libdeflate's CRC. Stored entries are only checked.
//
// Usage: inflate_reference ARCHIVE...   Exit status 0 when every entry is good.
// It reads the central directory only as far as the benchmark's archives need: no ZIP64,
// no encryption, sizes from the central directory.
#include <fcntl.h>
#include <libdeflate.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "packdefs/records.h"

namespace {

using packdefs::ReadLe16;
using packdefs::ReadLe32;
namespace CentralHeader = packdefs::CentralHeader;
namespace EndRecord = packdefs::EndRecord;
namespace LocalHeader = packdefs::LocalHeader;

constexpr std::size_t MaxComment = 65535;

// The archive's bytes, mapped read-only for as long as it lives.
class MappedFile {
  public:
    explicit MappedFile(const char* path) {
        const int fd = open(path, O_RDONLY);
        if (fd < 0) return;
        struct stat st {};
        if (fstat(fd, &st) == 0 && st.st_size > 0) {
            // Populated at once: one call maps the pages the page cache holds, instead of a
            // fault for every few pages as they are first read.
            void* at = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (at != MAP_FAILED) {
                data_ = static_cast<const std::uint8_t*>(at);
                size_ = static_cast<std::size_t>(st.st_size);
            }
        }
        close(fd);
    }
    ~MappedFile() {
        if (data_ != nullptr) munmap(const_cast<std::uint8_t*>(data_), size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const std::uint8_t& operator[](std::size_t i) const { return data_[i]; }
    std::size_t size() const { return size_; }

  private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// One entry as the central directory gives it.
struct EntryPlace {
    std::uint32_t Method;
    std::uint32_t Crc;
    std::uint32_t Packed;
    std::uint32_t Size;
    std::size_t Local; // its local header's offset
};

// The archive's entries from its central directory; false when it cannot be walked.
bool ReadDirectory(const MappedFile& zip, std::vector<EntryPlace>& entries) {
    if (zip.size() < EndRecord::Size) return false;
    std::size_t end = zip.size() - EndRecord::Size;
    const std::size_t stop =
        zip.size() > EndRecord::Size + MaxComment ? zip.size() - EndRecord::Size - MaxComment : 0;
    while (!packdefs::HasSignature(&zip[end], EndRecord::Signature)) {
        if (end == stop) return false;
        --end;
    }
    const std::uint32_t count = ReadLe16(&zip[end + EndRecord::EntryCountAt]);
    std::size_t at = ReadLe32(&zip[end + EndRecord::DirectoryOffsetAt]);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (at + CentralHeader::Size > zip.size() || !packdefs::HasSignature(&zip[at], CentralHeader::Signature))
            return false;
        const std::uint8_t* c = &zip[at];
        entries.push_back({ReadLe16(c + CentralHeader::MethodAt), ReadLe32(c + CentralHeader::CrcAt),
                           ReadLe32(c + CentralHeader::PackedSizeAt), ReadLe32(c + CentralHeader::SizeAt),
                           ReadLe32(c + CentralHeader::HeaderOffsetAt)});
        at += CentralHeader::Size + ReadLe16(c + CentralHeader::NameLengthAt) +
              ReadLe16(c + CentralHeader::ExtraLengthAt) + ReadLe16(c + CentralHeader::CommentLengthAt);
    }
    return true;
}

// Tests one archive; gives the number of bad entries, or -1 when it cannot be walked. The
// output buffer is made once, as large as the largest entry, and serves every entry.
long TestArchive(const char* path, libdeflate_decompressor* inflater) {
    const MappedFile zip(path);
    std::vector<EntryPlace> entries;
    if (!ReadDirectory(zip, entries)) return -1;
    std::size_t largest = 1;
    for (const EntryPlace& e : entries) largest = e.Size > largest ? e.Size : largest;
    const std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[largest]);
    long bad = 0;
    for (const EntryPlace& e : entries) {
        if (e.Local + LocalHeader::Size > zip.size() || !packdefs::HasSignature(&zip[e.Local], LocalHeader::Signature))
            return -1;
        const std::size_t data = e.Local + LocalHeader::Size + ReadLe16(&zip[e.Local + LocalHeader::NameLengthAt]) +
                                 ReadLe16(&zip[e.Local + LocalHeader::ExtraLengthAt]);
        if (data + e.Packed > zip.size()) return -1;
        const std::uint8_t* plain = &zip[data];
        if (e.Method == packdefs::MethodDeflated) {
            if (libdeflate_deflate_decompress(inflater, &zip[data], e.Packed, out.get(), e.Size, nullptr) !=
                LIBDEFLATE_SUCCESS) {
                ++bad;
                continue;
            }
            plain = out.get();
        } else if (e.Method != packdefs::MethodStored) {
            ++bad;
            continue;
        }
        if (libdeflate_crc32(0, plain, e.Size) != e.Crc) ++bad;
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
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const long bad = TestArchive(argv[i], inflater);
        if (bad != 0) {
            std::fprintf(stderr, "%s: %s\n", argv[i], bad < 0 ? "cannot be walked" : "bad entries");
            status = 1;
        }
    }
    libdeflate_free_decompressor(inflater);
    return status;
}

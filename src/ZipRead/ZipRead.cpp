// The archive directory reader.
//
// Why it reads the way it does: an archive's central directory is found from its end
// record, which sits at the end of the file behind an optional comment of any length, so
// the tail is scanned backwards in blocks of 4096 bytes that overlap by the end record's
// fixed size (22 bytes): a record that straddles two blocks is then whole in the earlier
// one. The directory is loaded in one read, except when it is 64000 bytes or more: then
// a fixed 64000-byte window slides over it, each refill reading exactly as many bytes as
// were consumed, so that a search never holds more than the window. In that mode the
// archive stays open, and its handle lives in the same allocation as the window, behind
// the directory bytes, so that releasing the buffer is releasing the search.
//
// A damaged directory only ends the walk (the entries before the damage still count);
// only failures to find or load the directory are errors.
#include "ZipRead/ZipRead.h"

#include <array>
#include <cstring>
#include <string>

namespace ZipRead {

namespace {

using packdefs::TArchiveSearchRec;
using Signature = std::array<std::uint8_t, 4>;

constexpr Signature LocalHeaderSignature{0x50, 0x4B, 0x03, 0x04};
constexpr Signature CentralHeaderSignature{0x50, 0x4B, 0x01, 0x02};
constexpr Signature EndRecordSignature{0x50, 0x4B, 0x05, 0x06};

// End-of-central-directory record.
constexpr std::uint32_t EndRecordSize = 22;
constexpr std::uint32_t EndDirectoryOffsetAt = 16;

// Central-directory file header.
constexpr std::uint32_t CentralHeaderSize = 46;
constexpr std::uint32_t CentralHostSystemAt = 5;
constexpr std::uint32_t CentralFlagsAt = 8;
constexpr std::uint32_t CentralMethodAt = 10;
constexpr std::uint32_t CentralDateTimeAt = 12;
constexpr std::uint32_t CentralCrcAt = 16;
constexpr std::uint32_t CentralPackedSizeAt = 20;
constexpr std::uint32_t CentralSizeAt = 24;
constexpr std::uint32_t CentralNameLengthAt = 28;
constexpr std::uint32_t CentralExtraLengthAt = 30;
constexpr std::uint32_t CentralCommentLengthAt = 32;
constexpr std::uint32_t CentralExternalAttrAt = 38;
constexpr std::uint32_t CentralHeaderOffsetAt = 42;
constexpr std::uint8_t HostMsDos = 0;

// The backward search for the end record.
constexpr std::uint32_t TailBlockSize = 4096;

// The archive test reads this many bytes from the start of the file.
constexpr std::uint32_t ProbeSize = 10;
constexpr std::uint32_t MinimumMzProbe = 3;

// MS-DOS program header: bytes used in the last page, number of pages.
constexpr std::uint32_t DosLastPageBytesAt = 2;
constexpr std::uint32_t DosPageCountAt = 4;
constexpr std::int32_t DosPageSize = 512;

std::uint16_t ReadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t ReadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool HasSignature(const std::uint8_t* p, const Signature& signature) {
    return std::memcmp(p, signature.data(), signature.size()) == 0;
}

void CloseQuietly(platform::FileHandle& file) { platform::Close(file); }

// ---- The search's buffer ---------------------------------------------------------------

bool IsWindowed(const TArchiveSearchRec& search) {
    return search.BufferSize == packdefs::DirectoryWindowSize;
}

// The windowed buffer carries the kept archive handle behind its directory bytes.
void AllocateBuffer(TArchiveSearchRec& search, std::uint16_t size) {
    const std::size_t handleRoom = size == packdefs::DirectoryWindowSize ? sizeof(platform::FileHandle) : 0;
    search.Buffer = new std::uint8_t[size + handleRoom];
    search.BufferSize = size;
    search.Position = 0;
}

void KeepFile(TArchiveSearchRec& search, platform::FileHandle file) {
    std::memcpy(search.Buffer + search.BufferSize, &file, sizeof file);
}

platform::FileHandle KeptFile(const TArchiveSearchRec& search) {
    platform::FileHandle file;
    std::memcpy(&file, search.Buffer + search.BufferSize, sizeof file);
    return file;
}

void ReleaseBuffer(TArchiveSearchRec& search) {
    delete[] search.Buffer;
    search.Buffer = nullptr;
}

// ---- Locating the end record -------------------------------------------------------------

// Scans the tail of the open file backwards for the end record. On success gives its
// position and the directory offset that it records.
bool FindEndRecord(platform::FileHandle file, std::uint32_t fileSize, std::uint32_t& endPos,
                   std::uint32_t& directoryOffset) {
    std::array<std::uint8_t, TailBlockSize> block;
    const std::uint32_t blockSize = fileSize > TailBlockSize ? TailBlockSize : fileSize;
    std::uint32_t start = fileSize > TailBlockSize ? fileSize - TailBlockSize : 0;
    for (;;) {
        std::uint32_t done = 0;
        if (platform::Seek(file, start) != platform::IoOk) return false;
        if (platform::Read(file, block.data(), blockSize, done) != platform::IoOk || done < blockSize)
            return false;
        if (blockSize >= EndRecordSize) {
            for (std::uint32_t at = blockSize - EndRecordSize + 1; at-- > 0;) {
                if (HasSignature(block.data() + at, EndRecordSignature)) {
                    endPos = start + at;
                    directoryOffset = ReadU32(block.data() + at + EndDirectoryOffsetAt);
                    return true;
                }
            }
        }
        if (start == 0) return false;
        const std::uint32_t step = blockSize - EndRecordSize;
        start = start > step ? start - step : 0;
    }
}

// ---- Taking one entry ---------------------------------------------------------------------

// True when the whole directory entry at `at` (fixed part, name, extra field, comment)
// lies inside the buffer.
bool EntryFits(const TArchiveSearchRec& search, std::uint32_t at) {
    const std::uint32_t left = search.BufferSize - at;
    if (left < CentralHeaderSize) return false;
    const std::uint8_t* entry = search.Buffer + at;
    const std::uint32_t variable = std::uint32_t{ReadU16(entry + CentralNameLengthAt)} +
                                   ReadU16(entry + CentralExtraLengthAt) +
                                   ReadU16(entry + CentralCommentLengthAt);
    return left >= CentralHeaderSize + variable;
}

// Slides the window: keeps the unread bytes, reads as many as were consumed behind them.
// When the archive ends first, the rest of the window is zeroed rather than left holding
// bytes of the previous filling, so the walk stops there instead of reading them twice.
bool RefillWindow(TArchiveSearchRec& search) {
    const std::uint32_t consumed = search.Position;
    const std::uint32_t unread = search.BufferSize - consumed;
    std::memmove(search.Buffer, search.Buffer + consumed, unread);
    std::uint32_t done = 0;
    if (platform::Read(KeptFile(search), search.Buffer + unread, consumed, done) != platform::IoOk) return false;
    std::memset(search.Buffer + unread + done, 0, consumed - done);
    search.Position = 0;
    return true;
}

void TakeName(TArchiveSearchRec& search, const std::uint8_t* name, std::uint32_t length) {
    const std::uint32_t kept = length < packdefs::MaxNameLength ? length : packdefs::MaxNameLength;
    std::uint32_t i = 0;
    for (; i < kept && name[i] != 0; ++i) search.Name[i] = name[i] == '/' ? '\\' : static_cast<char>(name[i]);
    search.Name[i] = '\0';
}

void TakeFields(TArchiveSearchRec& search, const std::uint8_t* entry) {
    search.Size = static_cast<std::int32_t>(ReadU32(entry + CentralSizeAt));
    search.PackedSize = static_cast<std::int32_t>(ReadU32(entry + CentralPackedSizeAt));
    search.Attr = entry[CentralHostSystemAt] == HostMsDos ? entry[CentralExternalAttrAt] : 0;
    search.DateTime = static_cast<std::int32_t>(ReadU32(entry + CentralDateTimeAt));
    search.Crc = static_cast<std::int32_t>(ReadU32(entry + CentralCrcAt));
    search.Flags = ReadU16(entry + CentralFlagsAt);
    search.HeaderOffset = static_cast<std::int32_t>(ReadU32(entry + CentralHeaderOffsetAt));
    search.Method = ReadU16(entry + CentralMethodAt);
    TakeName(search, entry + CentralHeaderSize, ReadU16(entry + CentralNameLengthAt));
}

}  // namespace

std::int32_t ReadDirectoryEntry(TArchiveSearchRec& search) {
    if (IsWindowed(search) && !EntryFits(search, search.Position) && !RefillWindow(search)) return FindNoEntry;

    const std::uint32_t left = search.BufferSize - search.Position;
    const std::uint8_t* entry = search.Buffer + search.Position;
    if (left >= EndRecordSignature.size() && HasSignature(entry, EndRecordSignature)) return FindNoEntry;
    if (!EntryFits(search, search.Position) || !HasSignature(entry, CentralHeaderSignature)) return FindNoEntry;

    TakeFields(search, entry);
    search.Position = static_cast<std::uint16_t>(
        search.Position + CentralHeaderSize + ReadU16(entry + CentralNameLengthAt) +
        ReadU16(entry + CentralExtraLengthAt) + ReadU16(entry + CentralCommentLengthAt));
    return FindOk;
}

std::int32_t ArchiveFindFirst(const char* ArchiveName, TArchiveSearchRec& Search) {
    Search.Buffer = nullptr;
    Search.BufferSize = 0;
    Search.Position = 0;

    platform::FileHandle file = platform::NoFile;
    if (platform::OpenRead(ArchiveName, file) != platform::IoOk) return FindUnreadable;
    std::uint32_t fileSize = 0;
    std::uint32_t endPos = 0;
    std::uint32_t directoryOffset = 0;
    if (platform::FileSize(file, fileSize) != platform::IoOk || fileSize == 0 ||
        !FindEndRecord(file, fileSize, endPos, directoryOffset)) {
        CloseQuietly(file);
        return FindUnreadable;
    }
    if (endPos < CentralHeaderSize) {
        CloseQuietly(file);
        return FindNoDirectory;
    }
    // A directory said to start behind its own end record cannot be read.
    if (directoryOffset > endPos) {
        CloseQuietly(file);
        return FindUnreadable;
    }

    const std::uint32_t length = endPos - directoryOffset + EndRecordSignature.size();
    const bool windowed = length >= packdefs::DirectoryWindowSize;
    AllocateBuffer(Search, windowed ? packdefs::DirectoryWindowSize : static_cast<std::uint16_t>(length));
    std::uint32_t done = 0;
    if (platform::Seek(file, directoryOffset) != platform::IoOk ||
        platform::Read(file, Search.Buffer, Search.BufferSize, done) != platform::IoOk ||
        done < Search.BufferSize) {
        ReleaseBuffer(Search);
        CloseQuietly(file);
        return FindUnreadable;
    }
    if (windowed)
        KeepFile(Search, file);
    else
        CloseQuietly(file);

    const std::int32_t result = ReadDirectoryEntry(Search);
    if (result != FindOk) ArchiveFindClose(Search);
    return result;
}

std::int32_t ArchiveFindNext(TArchiveSearchRec& Search) {
    if (Search.Buffer == nullptr) return FindNotOpen;
    const std::int32_t result = ReadDirectoryEntry(Search);
    if (result == FindNoEntry) ArchiveFindClose(Search);
    return result;
}

void ArchiveFindClose(TArchiveSearchRec& Search) {
    if (Search.Buffer == nullptr) return;
    if (IsWindowed(Search)) {
        platform::FileHandle file = KeptFile(Search);
        CloseQuietly(file);
    }
    ReleaseBuffer(Search);
}

bool IsSelfExtractor(const std::uint8_t* Header, std::uint32_t HeaderBytes, platform::FileHandle File) {
    // Fields that were not read count as zero.
    std::array<std::uint8_t, ProbeSize> header{};
    std::memcpy(header.data(), Header, HeaderBytes < ProbeSize ? HeaderBytes : ProbeSize);
    const std::int32_t lastPageBytes = ReadU16(header.data() + DosLastPageBytesAt);
    const std::int32_t pages = ReadU16(header.data() + DosPageCountAt);
    const std::int32_t imageEnd =
        lastPageBytes != 0 ? pages * DosPageSize + lastPageBytes - DosPageSize : pages * DosPageSize;
    if (imageEnd <= 0) return false;

    std::array<std::uint8_t, ProbeSize> probe{};
    std::uint32_t done = 0;
    if (platform::Seek(File, static_cast<std::uint32_t>(imageEnd)) != platform::IoOk) return false;
    if (platform::Read(File, probe.data(), ProbeSize, done) != platform::IoOk) return false;
    if (done < LocalHeaderSignature.size()) return false;
    if (HasSignature(probe.data(), LocalHeaderSignature)) return true;
    return done > LocalHeaderSignature.size() && HasSignature(probe.data() + 1, LocalHeaderSignature);
}

bool IsArchiveFile(const char* FileName) {
    if (FileName == nullptr || std::strchr(FileName, '.') == nullptr) return false;
    std::string name = FileName;
    if (!name.empty() && name.back() == '\\') name.pop_back();
    if (platform::ChangeFolder(name.c_str()) == platform::IoOk) return false;

    platform::FileHandle file = platform::NoFile;
    if (platform::OpenRead(name.c_str(), file) != platform::IoOk) return false;
    std::array<std::uint8_t, ProbeSize> probe{};
    std::uint32_t done = 0;
    bool archive = false;
    if (platform::Read(file, probe.data(), ProbeSize, done) == platform::IoOk) {
        if (done == ProbeSize && HasSignature(probe.data(), LocalHeaderSignature))
            archive = true;
        else if (done >= MinimumMzProbe && probe[0] == 'M' && probe[1] == 'Z')
            archive = IsSelfExtractor(probe.data(), done, file);
    }
    CloseQuietly(file);
    return archive;
}

}  // namespace ZipRead

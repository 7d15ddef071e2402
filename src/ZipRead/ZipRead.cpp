// The archive directory reader.
//
// Why it reads the way it does: an archive's central directory is found from its end
// record, which sits at the end of the file behind an optional comment of any length, so
// the tail is scanned backwards in blocks of 4096 bytes that overlap by the end record's
// fixed size (22 bytes): a record that straddles two blocks is then whole in the earlier
// one. An archive too large for the end record's 32-bit fields has a ZIP64 end record
// before it, found through the 20-byte locator that sits right before the end record; its
// 64-bit count, size and offset then stand for the end record's.
//
// The directory is loaded in one read, except when it is 64000 bytes or more: then a
// fixed 64000-byte window slides over it, each refill reading exactly as many bytes as
// were consumed, so that a search never holds more than the window. An entry that is
// larger than the window on its own (a comment or an extra field of some 64 KB) is read
// whole into an allocation of its size, used until the next entry is taken.
//
// Archives are not always where their offsets say. A program stub put before an archive
// (a self-extractor made by "cat stub archive") moves everything by the stub's length,
// and some writers only miscount the directory's own offset. When no directory starts at
// the recorded offset, the reader looks where the end record's directory size says it
// must be (right before the end record); when one starts there, the difference is the
// archive's extra bytes, and each entry's local header is then taken at its recorded
// offset when one starts there, else that far further on.
//
// The search's own state (the kept archive file, the window's file position, the extra
// bytes) lives in the same allocation as the directory bytes, behind them, so that
// releasing the buffer is releasing the search and the record carries nothing but what a
// caller reads.
//
// A damaged directory only ends the walk (the entries before the damage still count); the
// record's DirectoryEnded then tells the caller that it ended early. Only failures to find
// or load the directory are errors.
#include "ZipRead/ZipRead.h"

#include <array>
#include <cstring>
#include <new>
#include <string>

namespace ZipRead {

namespace {

using packdefs::TArchiveSearchRec;
using Signature = std::array<std::uint8_t, 4>;

constexpr Signature LocalHeaderSignature{0x50, 0x4B, 0x03, 0x04};
constexpr Signature CentralHeaderSignature{0x50, 0x4B, 0x01, 0x02};
constexpr Signature EndRecordSignature{0x50, 0x4B, 0x05, 0x06};
constexpr Signature Zip64EndRecordSignature{0x50, 0x4B, 0x06, 0x06};
constexpr Signature Zip64LocatorSignature{0x50, 0x4B, 0x06, 0x07};

// End-of-central-directory record.
constexpr std::uint32_t EndRecordSize = 22;
constexpr std::uint32_t EndEntryCountAt = 10;  // entries in the whole directory
constexpr std::uint32_t EndDirectorySizeAt = 12;
constexpr std::uint32_t EndDirectoryOffsetAt = 16;

// ZIP64 end-of-central-directory locator, right before the end record, and the ZIP64 end
// record it points at (its fixed part; an extensible data sector may follow it).
constexpr std::uint32_t Zip64LocatorSize = 20;
constexpr std::uint32_t Zip64LocatorRecordOffsetAt = 8;
constexpr std::uint32_t Zip64EndRecordSize = 56;
constexpr std::uint32_t Zip64EndEntryCountAt = 32;
constexpr std::uint32_t Zip64EndDirectorySizeAt = 40;
constexpr std::uint32_t Zip64EndDirectoryOffsetAt = 48;

// Central-directory file header.
constexpr std::uint32_t CentralHeaderSize = 46;
constexpr std::uint32_t CentralVersionMadeByAt = 4;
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

// Extra fields: a 2-byte id and a 2-byte length before each one's data. The ZIP64 one holds
// 8-byte values for exactly those of the size, packed size and offset fields that are
// all ones, in that order.
constexpr std::uint32_t ExtraHeaderSize = 4;
constexpr std::uint16_t Zip64ExtraId = 0x0001;
constexpr std::uint32_t Zip64ValueSize = 8;
constexpr std::uint32_t Zip64Marker32 = 0xFFFFFFFF;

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

std::uint64_t ReadU64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(ReadU32(p)) | (static_cast<std::uint64_t>(ReadU32(p + 4)) << 32);
}

bool HasSignature(const std::uint8_t* p, const Signature& signature) {
    return std::memcmp(p, signature.data(), signature.size()) == 0;
}

void CloseQuietly(platform::FileHandle& file) {
    if (file != platform::NoFile) platform::Close(file);
    file = platform::NoFile;
}

// Reads exactly `count` bytes at `position`; false on any failure or a short read.
bool ReadAt(platform::FileHandle file, std::uint64_t position, void* into, std::uint32_t count) {
    std::uint32_t done = 0;
    return platform::Seek(file, position) == platform::IoOk &&
           platform::Read(file, into, count, done) == platform::IoOk && done == count;
}

bool SignatureAt(platform::FileHandle file, std::uint64_t position, const Signature& signature) {
    Signature found{};
    return ReadAt(file, position, found.data(), static_cast<std::uint32_t>(found.size())) &&
           found == signature;
}

// ---- The search's buffer and state ------------------------------------------------------

// What a search keeps behind its directory bytes.
struct SearchState {
    platform::FileHandle File = platform::NoFile;  // kept open while the search reads on
    std::uint64_t NextRead = 0;                    // file position of the window's next refill
    std::int64_t ExtraBytes = 0;                   // see the note at the top
    std::uint8_t* Oversized = nullptr;             // the entry last taken, when it did not fit the window
};

constexpr std::size_t StateOffset(std::uint16_t bufferSize) {
    return (bufferSize + alignof(SearchState) - 1) / alignof(SearchState) * alignof(SearchState);
}

SearchState& StateOf(const TArchiveSearchRec& search) {
    return *std::launder(reinterpret_cast<SearchState*>(search.Buffer + StateOffset(search.BufferSize)));
}

bool IsWindowed(const TArchiveSearchRec& search) {
    return search.BufferSize == packdefs::DirectoryWindowSize;
}

void AllocateBuffer(TArchiveSearchRec& search, std::uint16_t size) {
    search.Buffer = new std::uint8_t[StateOffset(size) + sizeof(SearchState)];
    search.BufferSize = size;
    search.Position = 0;
    new (search.Buffer + StateOffset(size)) SearchState();
}

void ReleaseOversized(SearchState& state) {
    delete[] state.Oversized;
    state.Oversized = nullptr;
}

void ReleaseSearch(TArchiveSearchRec& search) {
    SearchState& state = StateOf(search);
    CloseQuietly(state.File);
    ReleaseOversized(state);
    state.~SearchState();
    delete[] search.Buffer;
    search.Buffer = nullptr;
}

// ---- Locating the directory -------------------------------------------------------------

// Scans the tail of the open file backwards for the end record; gives its position.
bool FindEndRecord(platform::FileHandle file, std::uint64_t fileSize, std::uint64_t& endPos,
                   std::array<std::uint8_t, EndRecordSize>& record) {
    std::array<std::uint8_t, TailBlockSize> block;
    const std::uint32_t blockSize =
        fileSize > TailBlockSize ? TailBlockSize : static_cast<std::uint32_t>(fileSize);
    std::uint64_t start = fileSize > TailBlockSize ? fileSize - TailBlockSize : 0;
    for (;;) {
        if (!ReadAt(file, start, block.data(), blockSize)) return false;
        if (blockSize >= EndRecordSize) {
            for (std::uint32_t at = blockSize - EndRecordSize + 1; at-- > 0;) {
                if (HasSignature(block.data() + at, EndRecordSignature)) {
                    endPos = start + at;
                    std::memcpy(record.data(), block.data() + at, EndRecordSize);
                    return true;
                }
            }
        }
        if (start == 0) return false;
        const std::uint32_t step = blockSize - EndRecordSize;
        start = start > step ? start - step : 0;
    }
}

// Where the directory is said to be, and what it holds.
struct DirectoryPlace {
    std::uint64_t Offset = 0;   // as recorded
    std::uint64_t Size = 0;     // as recorded
    std::uint64_t Entries = 0;  // as recorded
    std::uint64_t End = 0;      // where the records that follow the directory begin
    bool Zip64 = false;
};

// Takes the ZIP64 end record when the locator before the end record points at one (or,
// in an archive whose offsets are off, when one lies right before the locator).
void ReadZip64EndRecord(platform::FileHandle file, std::uint64_t endPos, DirectoryPlace& place) {
    if (endPos < Zip64LocatorSize + Zip64EndRecordSize) return;
    std::array<std::uint8_t, Zip64LocatorSize> locator;
    const std::uint64_t locatorPos = endPos - Zip64LocatorSize;
    if (!ReadAt(file, locatorPos, locator.data(), Zip64LocatorSize) ||
        !HasSignature(locator.data(), Zip64LocatorSignature))
        return;
    std::array<std::uint8_t, Zip64EndRecordSize> record;
    std::uint64_t recordPos = ReadU64(locator.data() + Zip64LocatorRecordOffsetAt);
    if (recordPos > locatorPos - Zip64EndRecordSize ||
        !ReadAt(file, recordPos, record.data(), Zip64EndRecordSize) ||
        !HasSignature(record.data(), Zip64EndRecordSignature)) {
        recordPos = locatorPos - Zip64EndRecordSize;
        if (!ReadAt(file, recordPos, record.data(), Zip64EndRecordSize) ||
            !HasSignature(record.data(), Zip64EndRecordSignature))
            return;
    }
    place.Zip64 = true;
    place.End = recordPos;
    place.Entries = ReadU64(record.data() + Zip64EndEntryCountAt);
    place.Size = ReadU64(record.data() + Zip64EndDirectorySizeAt);
    place.Offset = ReadU64(record.data() + Zip64EndDirectoryOffsetAt);
}

// Where the directory really starts: at its recorded offset when an entry (or, for an
// empty one, the record after it) starts there; else right before the records that follow
// it, when an entry starts there. Gives false when neither holds and the recorded offset
// cannot even be read from.
bool LocateDirectory(platform::FileHandle file, const DirectoryPlace& place, std::uint64_t& start,
                     std::int64_t& extraBytes) {
    start = place.Offset;
    extraBytes = 0;
    if (place.Entries == 0 || SignatureAt(file, place.Offset, CentralHeaderSignature))
        return place.Offset <= place.End;
    if (place.Size <= place.End) {
        const std::uint64_t moved = place.End - place.Size;
        if (moved != place.Offset && SignatureAt(file, moved, CentralHeaderSignature)) {
            start = moved;
            extraBytes = static_cast<std::int64_t>(moved - place.Offset);
            return true;
        }
    }
    // Nothing better: the walk starts where the offset says and ends at what it finds.
    return place.Offset <= place.End;
}

// ---- Taking one entry ---------------------------------------------------------------------

std::uint32_t EntryLength(const std::uint8_t* entry) {
    return CentralHeaderSize + std::uint32_t{ReadU16(entry + CentralNameLengthAt)} +
           ReadU16(entry + CentralExtraLengthAt) + ReadU16(entry + CentralCommentLengthAt);
}

// True when the whole directory entry at `at` (fixed part, name, extra field, comment)
// lies inside the buffer.
bool EntryFits(const TArchiveSearchRec& search, std::uint32_t at) {
    const std::uint32_t left = search.BufferSize - at;
    return left >= CentralHeaderSize && left >= EntryLength(search.Buffer + at);
}

// Slides the window: keeps the unread bytes, reads as many as were consumed behind them.
// When the archive ends first, the rest of the window is zeroed rather than left holding
// bytes of the previous filling, so the walk stops there instead of reading them twice.
bool RefillWindow(TArchiveSearchRec& search) {
    SearchState& state = StateOf(search);
    const std::uint32_t consumed = search.Position;
    const std::uint32_t unread = search.BufferSize - consumed;
    std::memmove(search.Buffer, search.Buffer + consumed, unread);
    std::uint32_t done = 0;
    if (platform::Seek(state.File, state.NextRead) != platform::IoOk ||
        platform::Read(state.File, search.Buffer + unread, consumed, done) != platform::IoOk)
        return false;
    state.NextRead += done;
    std::memset(search.Buffer + unread + done, 0, consumed - done);
    search.Position = 0;
    return true;
}

// An entry larger than the window, which starts at the window's start: read it whole into
// an allocation of its own, and leave the window wholly consumed behind it.
const std::uint8_t* ReadOversizedEntry(TArchiveSearchRec& search) {
    SearchState& state = StateOf(search);
    const std::uint32_t length = EntryLength(search.Buffer);
    auto* entry = new std::uint8_t[length];
    std::memcpy(entry, search.Buffer, search.BufferSize);
    const std::uint32_t rest = length - search.BufferSize;
    if (!ReadAt(state.File, state.NextRead, entry + search.BufferSize, rest)) {
        delete[] entry;
        return nullptr;
    }
    state.NextRead += rest;
    state.Oversized = entry;
    search.Position = search.BufferSize;
    return entry;
}

void TakeName(TArchiveSearchRec& search, const std::uint8_t* name, std::uint32_t length) {
    const std::uint32_t kept = length < packdefs::MaxNameLength ? length : packdefs::MaxNameLength;
    std::uint32_t i = 0;
    for (; i < kept && name[i] != 0; ++i) search.Name[i] = name[i] == '/' ? '\\' : static_cast<char>(name[i]);
    search.Name[i] = '\0';
}

// The 64-bit values of a ZIP64 extra field, for the 32-bit fields that hold the marker.
void TakeZip64Values(TArchiveSearchRec& search, std::uint32_t size, std::uint32_t packedSize,
                     std::uint32_t offset) {
    const std::uint8_t* extra = search.Extra;
    std::uint32_t left = search.ExtraLength;
    while (left >= ExtraHeaderSize) {
        const std::uint16_t id = ReadU16(extra);
        const std::uint32_t length = ReadU16(extra + 2);
        if (length > left - ExtraHeaderSize) return;
        if (id == Zip64ExtraId) {
            const std::uint8_t* value = extra + ExtraHeaderSize;
            std::uint32_t valuesLeft = length;
            const auto take = [&](std::int64_t& field, std::uint32_t classic) {
                if (classic != Zip64Marker32 || valuesLeft < Zip64ValueSize) return;
                field = static_cast<std::int64_t>(ReadU64(value));
                value += Zip64ValueSize;
                valuesLeft -= Zip64ValueSize;
            };
            take(search.Size, size);
            take(search.PackedSize, packedSize);
            take(search.HeaderOffset, offset);
            return;
        }
        extra += ExtraHeaderSize + length;
        left -= ExtraHeaderSize + length;
    }
}

void TakeFields(TArchiveSearchRec& search, const std::uint8_t* entry) {
    const std::uint32_t size = ReadU32(entry + CentralSizeAt);
    const std::uint32_t packedSize = ReadU32(entry + CentralPackedSizeAt);
    const std::uint32_t offset = ReadU32(entry + CentralHeaderOffsetAt);
    search.Size = size;
    search.PackedSize = packedSize;
    search.Attr = entry[CentralHostSystemAt] == HostMsDos ? entry[CentralExternalAttrAt] : 0;
    search.DateTime = static_cast<std::int32_t>(ReadU32(entry + CentralDateTimeAt));
    search.Crc = static_cast<std::int32_t>(ReadU32(entry + CentralCrcAt));
    search.Flags = ReadU16(entry + CentralFlagsAt);
    search.HeaderOffset = offset;
    search.Method = ReadU16(entry + CentralMethodAt);
    search.VersionMadeBy = ReadU16(entry + CentralVersionMadeByAt);
    search.ExternalAttr = ReadU32(entry + CentralExternalAttrAt);

    search.RawNameLength = ReadU16(entry + CentralNameLengthAt);
    search.ExtraLength = ReadU16(entry + CentralExtraLengthAt);
    search.CommentLength = ReadU16(entry + CentralCommentLengthAt);
    search.RawName = entry + CentralHeaderSize;
    search.Extra = search.RawName + search.RawNameLength;
    search.Comment = search.Extra + search.ExtraLength;
    TakeName(search, search.RawName, search.RawNameLength);
    if (size == Zip64Marker32 || packedSize == Zip64Marker32 || offset == Zip64Marker32)
        TakeZip64Values(search, size, packedSize, offset);
}

// In an archive with extra bytes, an entry's local header is at its recorded offset when
// one starts there, else that many bytes further on.
void PlaceLocalHeader(TArchiveSearchRec& search) {
    const SearchState& state = StateOf(search);
    if (state.ExtraBytes == 0 || search.HeaderOffset < 0) return;
    if (!SignatureAt(state.File, static_cast<std::uint64_t>(search.HeaderOffset), LocalHeaderSignature))
        search.HeaderOffset += state.ExtraBytes;
}

bool IsEndOfDirectory(const std::uint8_t* p) {
    return HasSignature(p, EndRecordSignature) || HasSignature(p, Zip64EndRecordSignature);
}

}  // namespace

std::int32_t ReadDirectoryEntry(TArchiveSearchRec& search) {
    SearchState& state = StateOf(search);
    ReleaseOversized(state);
    search.DirectoryEnded = false;
    if (IsWindowed(search) && !EntryFits(search, search.Position) && !RefillWindow(search)) return FindNoEntry;

    const std::uint32_t left = search.BufferSize - search.Position;
    const std::uint8_t* entry = search.Buffer + search.Position;
    if (left >= EndRecordSignature.size() && IsEndOfDirectory(entry)) {
        search.DirectoryEnded = true;
        return FindNoEntry;
    }
    if (left < CentralHeaderSize || !HasSignature(entry, CentralHeaderSignature)) return FindNoEntry;
    if (!EntryFits(search, search.Position)) {
        // Only an entry larger than the whole window, at its start after the refill, gets here
        // and is read whole; in a directory held whole, an entry that runs past it is damage.
        if (!IsWindowed(search) || search.Position != 0) return FindNoEntry;
        entry = ReadOversizedEntry(search);
        if (entry == nullptr) return FindNoEntry;
    } else {
        search.Position = static_cast<std::uint16_t>(search.Position + EntryLength(entry));
    }

    TakeFields(search, entry);
    PlaceLocalHeader(search);
    return FindOk;
}

std::int32_t ArchiveFindFirst(const char* ArchiveName, TArchiveSearchRec& Search) {
    Search.Buffer = nullptr;
    Search.BufferSize = 0;
    Search.Position = 0;
    Search.EntriesDeclared = 0;
    Search.ExtraBytes = 0;
    Search.Zip64 = false;
    Search.DirectoryEnded = false;

    platform::FileHandle file = platform::NoFile;
    if (platform::OpenRead(ArchiveName, file) != platform::IoOk) return FindUnreadable;
    std::uint64_t fileSize = 0;
    std::uint64_t endPos = 0;
    std::array<std::uint8_t, EndRecordSize> endRecord{};
    if (platform::FileSize(file, fileSize) != platform::IoOk || fileSize == 0 ||
        !FindEndRecord(file, fileSize, endPos, endRecord)) {
        CloseQuietly(file);
        return FindUnreadable;
    }
    if (endPos < CentralHeaderSize) {
        CloseQuietly(file);
        return FindNoDirectory;
    }

    DirectoryPlace place;
    place.Offset = ReadU32(endRecord.data() + EndDirectoryOffsetAt);
    place.Size = ReadU32(endRecord.data() + EndDirectorySizeAt);
    place.Entries = ReadU16(endRecord.data() + EndEntryCountAt);
    place.End = endPos;
    ReadZip64EndRecord(file, endPos, place);

    std::uint64_t start = 0;
    std::int64_t extraBytes = 0;
    if (!LocateDirectory(file, place, start, extraBytes)) {
        // A directory said to start behind its own end record cannot be read.
        CloseQuietly(file);
        return FindUnreadable;
    }
    Search.EntriesDeclared = place.Entries;
    Search.ExtraBytes = extraBytes;
    Search.Zip64 = place.Zip64;

    // The directory and the 4 signature bytes of the record that follows it.
    const std::uint64_t length = place.End - start + EndRecordSignature.size();
    const bool windowed = length >= packdefs::DirectoryWindowSize;
    AllocateBuffer(Search, windowed ? packdefs::DirectoryWindowSize : static_cast<std::uint16_t>(length));
    SearchState& state = StateOf(Search);
    if (!ReadAt(file, start, Search.Buffer, Search.BufferSize)) {
        CloseQuietly(file);
        ReleaseSearch(Search);
        return FindUnreadable;
    }
    state.NextRead = start + Search.BufferSize;
    state.ExtraBytes = extraBytes;
    if (windowed || extraBytes != 0)
        state.File = file;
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
    ReleaseSearch(Search);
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

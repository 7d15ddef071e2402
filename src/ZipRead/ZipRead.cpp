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
// offset or that far further on: where a local header starts that agrees with the entry
// (its name, and its method, CRC and sizes where no data descriptor stands for them), so
// that a stub as long as the distance between two entries never hands one entry's data
// out under the other's name. A directory found at its recorded offset but of another
// size than the end record says is read whole all the same; the record says both sizes.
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
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "packdefs/records.h"

namespace ZipRead {

namespace {

using packdefs::HasSignature;
using packdefs::ReadLe16;
using packdefs::ReadLe32;
using packdefs::ReadLe64;
using packdefs::TArchiveSearchRec;
namespace CentralHeader = packdefs::CentralHeader;
namespace EndRecord = packdefs::EndRecord;
namespace LocalHeader = packdefs::LocalHeader;
namespace Zip64EndRecord = packdefs::Zip64EndRecord;
namespace Zip64Locator = packdefs::Zip64Locator;

// The backward search for the end record.
constexpr std::uint32_t TailBlockSize = 4096;

// A local header's name is compared with the directory's this many bytes at a time.
constexpr std::uint32_t NameCompareBlock = 256;

// The archive test reads this many bytes from the start of the file.
constexpr std::uint32_t ProbeSize = 10;
constexpr std::uint32_t MinimumMzProbe = 3;

// MS-DOS program header: bytes used in the last page, number of pages.
constexpr std::uint32_t DosLastPageBytesAt = 2;
constexpr std::uint32_t DosPageCountAt = 4;
constexpr std::int32_t DosPageSize = 512;

void CloseQuietly(platform::FileHandle& file) {
    if (file != platform::NoFile) platform::Close(file);
    file = platform::NoFile;
}

// Reads exactly `count` bytes at `position`; false on any failure or a short read. Kept out
// of line: called from many places, it would otherwise cost the installer its size in each.
[[gnu::noinline]] bool ReadAt(platform::FileHandle file, std::uint64_t position, void* into, std::uint32_t count) {
    std::uint32_t done = 0;
    return platform::Seek(file, position) == platform::IoOk &&
           platform::Read(file, into, count, done) == platform::IoOk && done == count;
}

bool SignatureAt(platform::FileHandle file, std::uint64_t position, std::uint32_t signature) {
    std::uint8_t found[packdefs::SignatureSize];
    return ReadAt(file, position, found, sizeof found) && HasSignature(found, signature);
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
                   std::array<std::uint8_t, EndRecord::Size>& record) {
    std::array<std::uint8_t, TailBlockSize> block;
    const std::uint32_t blockSize =
        fileSize > TailBlockSize ? TailBlockSize : static_cast<std::uint32_t>(fileSize);
    std::uint64_t start = fileSize > TailBlockSize ? fileSize - TailBlockSize : 0;
    for (;;) {
        if (!ReadAt(file, start, block.data(), blockSize)) return false;
        if (blockSize >= EndRecord::Size) {
            for (std::uint32_t at = blockSize - EndRecord::Size + 1; at-- > 0;) {
                if (HasSignature(block.data() + at, EndRecord::Signature)) {
                    endPos = start + at;
                    std::memcpy(record.data(), block.data() + at, EndRecord::Size);
                    return true;
                }
            }
        }
        if (start == 0) return false;
        const std::uint32_t step = blockSize - EndRecord::Size;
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
    if (endPos < Zip64Locator::Size + Zip64EndRecord::Size) return;
    std::array<std::uint8_t, Zip64Locator::Size> locator;
    const std::uint64_t locatorPos = endPos - Zip64Locator::Size;
    if (!ReadAt(file, locatorPos, locator.data(), Zip64Locator::Size) ||
        !HasSignature(locator.data(), Zip64Locator::Signature))
        return;
    std::array<std::uint8_t, Zip64EndRecord::Size> record;
    std::uint64_t recordPos = ReadLe64(locator.data() + Zip64Locator::RecordOffsetAt);
    if (recordPos > locatorPos - Zip64EndRecord::Size ||
        !ReadAt(file, recordPos, record.data(), Zip64EndRecord::Size) ||
        !HasSignature(record.data(), Zip64EndRecord::Signature)) {
        recordPos = locatorPos - Zip64EndRecord::Size;
        if (!ReadAt(file, recordPos, record.data(), Zip64EndRecord::Size) ||
            !HasSignature(record.data(), Zip64EndRecord::Signature))
            return;
    }
    place.Zip64 = true;
    place.End = recordPos;
    place.Entries = ReadLe64(record.data() + Zip64EndRecord::EntryCountAt);
    place.Size = ReadLe64(record.data() + Zip64EndRecord::DirectorySizeAt);
    place.Offset = ReadLe64(record.data() + Zip64EndRecord::DirectoryOffsetAt);
}

// Where the directory really starts: at its recorded offset when an entry (or, for an
// empty one, the record after it) starts there; else right before the records that follow
// it, when an entry starts there. Gives false when neither holds and the recorded offset
// cannot even be read from. `size` is the size found: up to the records that follow, for a
// directory found at its recorded offset; the recorded one otherwise.
bool LocateDirectory(platform::FileHandle file, const DirectoryPlace& place, std::uint64_t& start,
                     std::int64_t& extraBytes, std::uint64_t& size) {
    start = place.Offset;
    extraBytes = 0;
    size = place.Size;
    if (place.Entries == 0 || SignatureAt(file, place.Offset, CentralHeader::Signature)) {
        size = place.End - place.Offset;
        return place.Offset <= place.End;
    }
    if (place.Size <= place.End) {
        const std::uint64_t moved = place.End - place.Size;
        if (moved != place.Offset && SignatureAt(file, moved, CentralHeader::Signature)) {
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
    return CentralHeader::Size + std::uint32_t{ReadLe16(entry + CentralHeader::NameLengthAt)} +
           ReadLe16(entry + CentralHeader::ExtraLengthAt) + ReadLe16(entry + CentralHeader::CommentLengthAt);
}

// True when the whole directory entry at `at` (fixed part, name, extra field, comment)
// lies inside the buffer.
bool EntryFits(const TArchiveSearchRec& search, std::uint32_t at) {
    const std::uint32_t left = search.BufferSize - at;
    return left >= CentralHeader::Size && left >= EntryLength(search.Buffer + at);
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
    const auto block = packdefs::FindExtraField(search.Extra, search.ExtraLength, packdefs::Zip64ExtraId);
    if (!block) return;
    packdefs::Zip64Values values(*block);
    search.Size = static_cast<std::int64_t>(values.Take(size));
    search.PackedSize = static_cast<std::int64_t>(values.Take(packedSize));
    search.HeaderOffset = static_cast<std::int64_t>(values.Take(offset));
}

void TakeFields(TArchiveSearchRec& search, const std::uint8_t* entry) {
    const std::uint32_t size = ReadLe32(entry + CentralHeader::SizeAt);
    const std::uint32_t packedSize = ReadLe32(entry + CentralHeader::PackedSizeAt);
    const std::uint32_t offset = ReadLe32(entry + CentralHeader::HeaderOffsetAt);
    search.Size = size;
    search.PackedSize = packedSize;
    const bool msDos = entry[CentralHeader::HostSystemAt] == packdefs::HostMsDos;
    search.Attr = msDos ? entry[CentralHeader::ExternalAttrAt] : 0;
    search.DateTime = static_cast<std::int32_t>(ReadLe32(entry + CentralHeader::DateTimeAt));
    search.Crc = static_cast<std::int32_t>(ReadLe32(entry + CentralHeader::CrcAt));
    search.Flags = ReadLe16(entry + CentralHeader::FlagsAt);
    search.HeaderOffset = offset;
    search.Method = ReadLe16(entry + CentralHeader::MethodAt);
    search.VersionMadeBy = ReadLe16(entry + CentralHeader::VersionMadeByAt);
    search.ExternalAttr = ReadLe32(entry + CentralHeader::ExternalAttrAt);

    search.RawNameLength = ReadLe16(entry + CentralHeader::NameLengthAt);
    search.ExtraLength = ReadLe16(entry + CentralHeader::ExtraLengthAt);
    search.CommentLength = ReadLe16(entry + CentralHeader::CommentLengthAt);
    search.RawName = entry + CentralHeader::Size;
    search.Extra = search.RawName + search.RawNameLength;
    search.Comment = search.Extra + search.ExtraLength;
    TakeName(search, search.RawName, search.RawNameLength);
    if (size == packdefs::Zip64Marker32 || packedSize == packdefs::Zip64Marker32 ||
        offset == packdefs::Zip64Marker32)
        TakeZip64Values(search, size, packedSize, offset);
}

// True when a local header starts at `position` and agrees with the entry just taken: the
// same stored name and, unless a data descriptor carries them, the same method, CRC-32 and
// sizes (a ZIP64 marker in the local header stands for any size).
bool LocalHeaderAgrees(platform::FileHandle file, std::uint64_t position, const TArchiveSearchRec& search) {
    std::uint8_t header[LocalHeader::Size];
    if (!ReadAt(file, position, header, LocalHeader::Size) || !HasSignature(header, LocalHeader::Signature) ||
        ReadLe16(header + LocalHeader::NameLengthAt) != search.RawNameLength)
        return false;
    std::uint8_t name[NameCompareBlock];
    for (std::uint32_t at = 0; at < search.RawNameLength; at += NameCompareBlock) {
        const std::uint32_t left = search.RawNameLength - at;
        const std::uint32_t count = left < NameCompareBlock ? left : NameCompareBlock;
        if (!ReadAt(file, position + LocalHeader::Size + at, name, count) ||
            std::memcmp(name, search.RawName + at, count) != 0)
            return false;
    }
    if ((ReadLe16(header + LocalHeader::FlagsAt) | search.Flags) & packdefs::FlagDataDescriptor) return true;
    const auto sizeAgrees = [](std::uint32_t local, std::int64_t central) {
        return local == packdefs::Zip64Marker32 || local == static_cast<std::uint32_t>(central);
    };
    return ReadLe16(header + LocalHeader::MethodAt) == search.Method &&
           ReadLe32(header + LocalHeader::CrcAt) == static_cast<std::uint32_t>(search.Crc) &&
           sizeAgrees(ReadLe32(header + LocalHeader::PackedSizeAt), search.PackedSize) &&
           sizeAgrees(ReadLe32(header + LocalHeader::SizeAt), search.Size);
}

// In an archive with extra bytes, an entry's local header is at its recorded offset or that
// many bytes further on: taken where one starts that agrees with the entry (the recorded
// offset first), for a stub as long as the distance between two entries puts one entry's
// header at the other's recorded offset. Where none agrees, the entry has none (NoLocalHeader).
void PlaceLocalHeader(TArchiveSearchRec& search) {
    const SearchState& state = StateOf(search);
    if (state.ExtraBytes == 0 || search.HeaderOffset < 0) return;
    // The moved place in unsigned arithmetic: one before the file or past what an offset can
    // say wraps to a place no read reaches, so that it never agrees.
    const auto recorded = static_cast<std::uint64_t>(search.HeaderOffset);
    const std::uint64_t moved = recorded + static_cast<std::uint64_t>(state.ExtraBytes);
    search.HeaderOffset = NoLocalHeader;
    for (const std::uint64_t candidate : {recorded, moved}) {
        if (LocalHeaderAgrees(state.File, candidate, search)) {
            search.HeaderOffset = static_cast<std::int64_t>(candidate);
            return;
        }
    }
}

bool IsEndOfDirectory(const std::uint8_t* p) {
    return HasSignature(p, EndRecord::Signature) || HasSignature(p, Zip64EndRecord::Signature);
}

}  // namespace

std::int32_t ReadDirectoryEntry(TArchiveSearchRec& search) {
    SearchState& state = StateOf(search);
    ReleaseOversized(state);
    search.DirectoryEnded = false;
    if (IsWindowed(search) && !EntryFits(search, search.Position) && !RefillWindow(search)) return FindNoEntry;

    const std::uint32_t left = search.BufferSize - search.Position;
    const std::uint8_t* entry = search.Buffer + search.Position;
    if (left >= packdefs::SignatureSize && IsEndOfDirectory(entry)) {
        search.DirectoryEnded = true;
        return FindNoEntry;
    }
    if (left < CentralHeader::Size || !HasSignature(entry, CentralHeader::Signature)) return FindNoEntry;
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
    Search.DirectorySizeDeclared = 0;
    Search.DirectoryStart = 0;
    Search.DirectorySize = 0;
    Search.ExtraBytes = 0;
    Search.Zip64 = false;
    Search.DirectoryEnded = false;

    platform::FileHandle file = platform::NoFile;
    if (platform::OpenRead(ArchiveName, file) != platform::IoOk) return FindUnreadable;
    std::uint64_t fileSize = 0;
    std::uint64_t endPos = 0;
    std::array<std::uint8_t, EndRecord::Size> endRecord{};
    if (platform::FileSize(file, fileSize) != platform::IoOk || fileSize == 0 ||
        !FindEndRecord(file, fileSize, endPos, endRecord)) {
        CloseQuietly(file);
        return FindUnreadable;
    }
    if (endPos < CentralHeader::Size) {
        CloseQuietly(file);
        return FindNoDirectory;
    }

    DirectoryPlace place;
    place.Offset = ReadLe32(endRecord.data() + EndRecord::DirectoryOffsetAt);
    place.Size = ReadLe32(endRecord.data() + EndRecord::DirectorySizeAt);
    place.Entries = ReadLe16(endRecord.data() + EndRecord::EntryCountAt);
    place.End = endPos;
    ReadZip64EndRecord(file, endPos, place);

    std::uint64_t start = 0;
    std::int64_t extraBytes = 0;
    if (!LocateDirectory(file, place, start, extraBytes, Search.DirectorySize)) {
        // A directory said to start behind its own end record cannot be read.
        CloseQuietly(file);
        return FindUnreadable;
    }
    Search.EntriesDeclared = place.Entries;
    Search.DirectorySizeDeclared = place.Size;
    Search.DirectoryStart = start;
    Search.ExtraBytes = extraBytes;
    Search.Zip64 = place.Zip64;

    // The directory and the 4 signature bytes of the record that follows it.
    const std::uint64_t length = place.End - start + packdefs::SignatureSize;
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
    const std::int32_t lastPageBytes = ReadLe16(header.data() + DosLastPageBytesAt);
    const std::int32_t pages = ReadLe16(header.data() + DosPageCountAt);
    const std::int32_t imageEnd =
        lastPageBytes != 0 ? pages * DosPageSize + lastPageBytes - DosPageSize : pages * DosPageSize;
    if (imageEnd <= 0) return false;

    std::array<std::uint8_t, ProbeSize> probe{};
    std::uint32_t done = 0;
    if (platform::Seek(File, static_cast<std::uint32_t>(imageEnd)) != platform::IoOk) return false;
    if (platform::Read(File, probe.data(), ProbeSize, done) != platform::IoOk) return false;
    if (done < packdefs::SignatureSize) return false;
    if (HasSignature(probe.data(), LocalHeader::Signature)) return true;
    return done > packdefs::SignatureSize && HasSignature(probe.data() + 1, LocalHeader::Signature);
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
        if (done == ProbeSize && HasSignature(probe.data(), LocalHeader::Signature))
            archive = true;
        else if (done >= MinimumMzProbe && probe[0] == 'M' && probe[1] == 'Z')
            archive = IsSelfExtractor(probe.data(), done, file);
    }
    CloseQuietly(file);
    return archive;
}

}  // namespace ZipRead

// The entry extractor: one ZIP entry, from its local header to a checked output file.
//
// An engine state serves one call at a time and the extraction pumps window messages, so a
// handler may call in again while an entry is being extracted: EngineBusy refuses such a
// nested call. A call that ended by raising (a failed deletion of a failed output, or no
// memory) leaves the engine claimed; it is taken over once nothing has pumped messages
// for 30 s, measured on the wrapping 32-bit tick count. A holder that is still running
// lower on the stack (a handler that kept a nested call waiting for 30 s) is never taken
// over: its Window and files are in use, and freeing them would pull the memory from
// under the running method.
//
// Extracting and testing share one pipeline. Testing makes no file and no folder: the
// output only feeds the CRC (Engine.TestOnly), and there is nothing to delete afterwards.
//
// Resources are released by hand on every way out that returns a status, and
// deliberately not when something raises: the engine then stays claimed with what it
// held, and a later takeover releases it.
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "unzip/engine.h"
#include "unzip/extract_internal.h"
#include "unzip/methods.h"
#include "unzip/process_engine.h"

namespace unzip {

namespace {

// Local file header, as PKWARE's application note lays it out (little-endian).
constexpr std::uint8_t LocalHeaderSignature[4] = {0x50, 0x4B, 0x03, 0x04};
constexpr std::uint32_t LocalHeaderSize = 30;
constexpr int OffsetFlags = 6;
constexpr int OffsetMethod = 8;
constexpr int OffsetDateTime = 10; // time at 10, date at 12: one 32-bit value
constexpr int OffsetCrc = 14;
constexpr int OffsetCompressedSize = 18;
constexpr int OffsetUncompressedSize = 22;
constexpr int OffsetNameLength = 26;
constexpr int OffsetExtraLength = 28;

constexpr std::uint16_t FlagEncrypted = 0x0001;
constexpr std::uint16_t FlagDataDescriptor = 0x0008;

// A data descriptor: an optional signature, then the CRC-32 (and the sizes, not read).
constexpr std::uint32_t DataDescriptorSignature = 0x08074B50;

// Local extra field: a 2-byte id and a 2-byte length before each one's data. The ZIP64 one
// holds the 8-byte size and packed size, in that order, when the header's fields are all
// ones.
constexpr std::uint32_t ExtraHeaderSize = 4;
constexpr std::uint16_t Zip64ExtraId = 0x0001;
constexpr std::uint32_t Zip64ValueSize = 8;
constexpr std::uint32_t Zip64Marker32 = 0xFFFFFFFF;
constexpr std::uint32_t MaxExtraLength = 0xFFFF;

constexpr std::uint16_t MethodStored = 0;
constexpr std::uint16_t MethodShrunk = 1;
constexpr std::uint16_t MethodReducedFirst = 2;
constexpr std::uint16_t MethodReducedLast = 5;
constexpr std::uint16_t MethodImploded = 6;
constexpr std::uint16_t MethodDeflated = 8;
constexpr std::uint32_t SupportedMethodMask = 0x17F; // methods 0 to 6 and 8
constexpr unsigned MethodMaskBits = 32;

constexpr std::uint32_t StaleHolderMs = 30000; // no message pump for this long: holder abandoned
constexpr std::uint16_t AbortAnswer = 0xFFFF;
constexpr std::int16_t FinalPercent = 100;
constexpr std::uint32_t CrcPreset = 0xFFFFFFFFu;

// Packed MS-DOS date and time: years count from 1980, seconds in units of two.
constexpr int DosYearBase = 1980;
constexpr int DosSecondUnit = 2;

constexpr char PathSeparator = '\\';
constexpr char DriveMark = ':';

// The scan position of NextPathSegment between its calls, one per thread.
thread_local char* SegmentPos = nullptr;

// Counts a holder from its claim until it leaves, by return or by raise.
class RunningHolder {
  public:
    explicit RunningHolder(EngineState& engine) : engine_(engine) { ++engine_.RunningHolders; }
    ~RunningHolder() { --engine_.RunningHolders; }
    RunningHolder(const RunningHolder&) = delete;
    RunningHolder& operator=(const RunningHolder&) = delete;

  private:
    EngineState& engine_;
};

// What the extractor keeps of the local header beyond the engine's own fields.
struct EntryFacts {
    std::uint32_t DateTime = 0;
    std::uint16_t Method = 0;
    std::uint32_t ExpectedCrc = 0;
};

enum class OutputReady { File, FolderOnly, Failed };

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(Le16(p)) | static_cast<std::uint32_t>(Le16(p + 2)) << 16;
}

std::uint64_t Le64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(Le32(p)) | static_cast<std::uint64_t>(Le32(p + 4)) << 32;
}

bool HolderAbandoned(EngineState& Engine) {
    return Engine.RunningHolders == 0 && Engine.LastPumpTick != 0 &&
           static_cast<std::uint32_t>(platform::TickCount() - Engine.LastPumpTick) > StaleHolderMs;
}

void CloseIfOpen(platform::FileHandle& file) {
    if (file != platform::NoFile) platform::Close(file);
    file = platform::NoFile;
}

// The archive is closed at the end of an entry unless an ArchiveHold keeps it.
void LeaveArchive(EngineState& Engine) {
    if (Engine.ArchiveFile == Engine.HeldArchive)
        Engine.ArchiveFile = platform::NoFile;
    else
        CloseIfOpen(Engine.ArchiveFile);
}

// Takes the engine, first releasing whatever an abandoned holder left behind. The Window
// is kept from one entry to the next and only the part an entry may have written is
// zeroed again: every entry starts on a Window of zeros, as on a new one.
void ClaimEngine(EngineState& Engine, const EntryRequest& request) {
    if (Engine.EngineBusy) {
        LeaveArchive(Engine);
        CloseIfOpen(Engine.OutputFile);
        Engine.WindowDirty = WindowSize;  // what the abandoned entry wrote is unknown
    }
    Engine.EngineBusy = true;
    Engine.ArchiveFile = platform::NoFile;
    Engine.OutputFile = platform::NoFile;
    Engine.TestOnly = request.OutName == nullptr;
    Engine.Sink = request.Sink;
    Engine.OutputError = platform::IoOk;
    Engine.ReadPastData = false;
    Engine.OutputTotal = 0;
    if (!Engine.WindowStore) {
        Engine.WindowStore = std::make_unique<std::uint8_t[]>(WindowSize);  // zeroed
    } else {
        std::memset(Engine.WindowStore.get(), 0, Engine.WindowDirty);
    }
    Engine.WindowDirty = 0;
    Engine.Window = Engine.WindowStore.get();
}

// A method writes its output from the Window's start on, so an entry whose whole output
// was smaller than the Window wrote nothing beyond it; unshrink keeps its tables in the
// whole Window, and a method that failed may have stopped anywhere.
std::uint32_t DirtyAfter(const EngineState& Engine, std::uint16_t method, ExtractStatus status) {
    if (status != StatusOk || method == MethodShrunk || Engine.OutputTotal >= WindowSize) return WindowSize;
    return static_cast<std::uint32_t>(Engine.OutputTotal);
}

ExtractStatus ReleaseEngine(EngineState& Engine, ExtractStatus status) {
    LeaveArchive(Engine);
    CloseIfOpen(Engine.OutputFile);
    Engine.Window = nullptr;
    Engine.EngineBusy = false;
    return status;
}

// The held archive when the entry is one of its, else the archive opened for this entry.
platform::IoResult OpenArchive(EngineState& Engine, const char* name) {
    if (Engine.HeldArchive != platform::NoFile && Engine.HeldName == name) {
        Engine.ArchiveFile = Engine.HeldArchive;
        return platform::IoOk;
    }
    Engine.DropReadAhead();
    return platform::OpenRead(name, Engine.ArchiveFile);
}

// The sizes of a local header's ZIP64 extra field, for the size fields that hold the
// marker. The archive stands right after the header's fixed part. Sizes stay as they are
// when the field is missing or cannot be read.
void TakeLocalZip64Sizes(EngineState& Engine, std::uint64_t headerOffset, std::uint32_t nameLength,
                         std::uint32_t extraLength, std::uint32_t size32, std::uint32_t packed32) {
    std::vector<std::uint8_t> extra(extraLength);
    std::uint32_t done = 0;
    if (extraLength < ExtraHeaderSize ||
        Engine.SeekArchive(headerOffset + LocalHeaderSize + nameLength) != platform::IoOk ||
        Engine.ReadArchive(extra.data(), extraLength, done) != platform::IoOk || done < extraLength)
        return;
    for (std::uint32_t at = 0; at + ExtraHeaderSize <= extraLength;) {
        const std::uint16_t id = Le16(&extra[at]);
        const std::uint32_t length = Le16(&extra[at + 2]);
        const std::uint32_t data = at + ExtraHeaderSize;
        if (length > extraLength - data) return;
        if (id == Zip64ExtraId) {
            std::uint32_t next = data;
            const auto take = [&](std::int64_t& field, std::uint32_t classic) {
                if (classic != Zip64Marker32 || next + Zip64ValueSize > data + length) return;
                field = static_cast<std::int64_t>(Le64(&extra[next]));
                next += Zip64ValueSize;
            };
            take(Engine.UncompressedSize, size32);
            take(Engine.CompressedSize, packed32);
            return;
        }
        at = data + length;
    }
}

// Opens the archive, reads and checks the local header, and positions the archive at the
// entry's data. Refuses unsupported and encrypted entries before any output exists.
ExtractStatus ReadLocalHeader(EngineState& Engine, const EntryRequest& request, EntryFacts& facts) {
    if (OpenArchive(Engine, request.ArchiveName) != platform::IoOk) {
        Engine.ArchiveFile = platform::NoFile;
        return StatusReadError;
    }
    if (request.HeaderOffset < 0) return StatusArchiveError;
    const auto headerOffset = static_cast<std::uint64_t>(request.HeaderOffset);
    if (Engine.SeekArchive(headerOffset) != platform::IoOk) return StatusArchiveError;
    std::uint32_t done = 0;
    if (Engine.ReadArchive(Engine.InputBuffer, LocalHeaderSize, done) != platform::IoOk ||
        done < LocalHeaderSize)
        return StatusArchiveError;
    const std::uint8_t* header = Engine.InputBuffer;
    if (std::memcmp(header, LocalHeaderSignature, sizeof LocalHeaderSignature) != 0) return StatusArchiveError;

    const std::uint32_t nameLength = Le16(header + OffsetNameLength);
    const std::uint32_t extraLength = Le16(header + OffsetExtraLength);
    const std::uint64_t dataOffset = headerOffset + LocalHeaderSize + nameLength + extraLength;
    facts.DateTime = Le32(header + OffsetDateTime);
    facts.Method = Le16(header + OffsetMethod);
    facts.ExpectedCrc = Le32(header + OffsetCrc);
    const std::uint32_t packed32 = Le32(header + OffsetCompressedSize);
    const std::uint32_t size32 = Le32(header + OffsetUncompressedSize);
    Engine.CompressedSize = packed32;
    Engine.UncompressedSize = size32;
    Engine.GeneralFlags = Le16(header + OffsetFlags);
    if (packed32 == Zip64Marker32 || size32 == Zip64Marker32)
        TakeLocalZip64Sizes(Engine, headerOffset, nameLength, extraLength, size32, packed32);

    // Sizes left to a data descriptor. The central directory knows them too: a stored entry
    // needs them to know where its data ends, and an entry written as a stream may be
    // larger than the marker that stands for unknown sizes.
    if ((Engine.GeneralFlags & FlagDataDescriptor) && Engine.CompressedSize == 0) {
        const bool centralKnown = request.CentralPackedSize > 0 && request.CentralSize >= 0;
        if (facts.Method == MethodStored) {
            if (centralKnown) {
                Engine.CompressedSize = request.CentralPackedSize;
                Engine.UncompressedSize = request.CentralSize;
            }
        } else if (centralKnown && request.CentralPackedSize > DeferredSizeMarker) {
            Engine.CompressedSize = request.CentralPackedSize;
            Engine.UncompressedSize = request.CentralSize;
            facts.ExpectedCrc = 0;
        } else {
            Engine.CompressedSize = DeferredSizeMarker;
            Engine.UncompressedSize = DeferredSizeMarker;
            facts.ExpectedCrc = 0;
        }
    }
    if (facts.Method >= MethodMaskBits || !(SupportedMethods() & (1u << facts.Method))) return StatusUnsupported;
    if (Engine.GeneralFlags & FlagEncrypted) return StatusEncrypted;
    // Sizes no archive can have (a ZIP64 field read as negative) are damage.
    if (Engine.CompressedSize < 0 || Engine.CompressedSize > MaxEntrySize || Engine.UncompressedSize < 0 ||
        Engine.UncompressedSize > MaxEntrySize)
        return StatusArchiveError;

    Engine.CompressedRead = 0;
    // Not reaching the data is not reaching the entry.
    if (Engine.SeekArchive(dataOffset) != platform::IoOk) return StatusArchiveError;
    return StatusOk;
}

// Only the first segment of a path can name a drive; a later one is handed on as a
// relative name that nothing can read as a drive ("z:tmp" is a folder name on posix).
platform::IoResult InFolder(platform::IoResult (*call)(const char*), const char* segment) {
    if (segment[0] == '\0') return call(segment);
    std::string relative = ".\\";
    relative += segment;
    return call(relative.c_str());
}

// Makes every missing folder of `path` (a copy the walk may cut up) from the drive's
// root down, stopping at the name part. Leaves the current folder at the deepest
// folder reached; a failed walk is not reported by itself.
void WalkFolders(char* path) {
    const char* lastSeparator = std::strrchr(path, PathSeparator);
    const char* namePart = lastSeparator ? lastSeparator + 1 : path;
    char* segment = NextPathSegment(path, PathSeparator);
    if (segment && segment[0] != '\0' && segment[1] == DriveMark) {
        char root[] = "c:\\";
        root[0] = segment[0];
        ChangeFolder(root);
        segment = NextPathSegment(nullptr, PathSeparator);
    }
    while (segment && segment != namePart) {
        platform::IoResult result = InFolder(ChangeFolder, segment);
        if (result != platform::IoOk && InFolder(MakeFolder, segment) == platform::IoOk)
            result = InFolder(ChangeFolder, segment);
        if (result != platform::IoOk) break;
        segment = NextPathSegment(nullptr, PathSeparator);
    }
}

// Creates the output file, making the folders of its path when they are missing. A name
// that ends in "\" (or has the folder attribute) names a folder, which is only made.
OutputReady PrepareOutput(EngineState& Engine, const EntryRequest& request) {
    std::string name = request.OutName != nullptr ? request.OutName : "";
    if ((request.Attr & platform::AttrFolder) && !name.empty() && name.back() != PathSeparator)
        name += PathSeparator;
    // A cut name would write the data under another name.
    if (name.size() > request.MaxOutName) return OutputReady::Failed;
    const bool isFolder = !name.empty() && name.back() == PathSeparator;

    // Creating the output empties it: the archive being read must never be that file.
    if (!isFolder && platform::IsSameFile(Engine.ArchiveFile, name.c_str())) return OutputReady::Failed;
    platform::IoResult created = platform::IoPathNotFound;
    if (!isFolder) created = platform::CreateWrite(name.c_str(), Engine.OutputFile);
    if (created == platform::IoOk) return OutputReady::File;
    Engine.OutputFile = platform::NoFile;
    if (request.MakeFolders && (created == platform::IoPathNotFound || isFolder)) {
        std::string walkCopy = name;  // the walk cuts it up
        WalkFolders(walkCopy.data());
        if (isFolder) return OutputReady::FolderOnly;
        created = platform::CreateWrite(name.c_str(), Engine.OutputFile);
        if (created == platform::IoOk) return OutputReady::File;
        Engine.OutputFile = platform::NoFile;
    }
    Engine.OutputError = created;
    return OutputReady::Failed;
}

void SendReportOfLastPercent(EngineState& Engine) {
    if (Engine.NotifyWindow == platform::NoWindow) return;
    platform::SendNotify(Engine.NotifyWindow, Engine.NotifyId, reinterpret_cast<std::uint16_t*>(&Engine.LastPercent));
}

ExtractStatus RunMethod(EngineState& Engine, std::uint16_t method) {
    switch (method) {
        case MethodStored:
            return CopyStored(Engine);
        case MethodShrunk:
            return ExpandShrunk(Engine);
        case MethodImploded:
            return ExpandImploded(Engine);
        case MethodDeflated:
            return ExpandDeflated(Engine);
        default:
            if (method >= MethodReducedFirst && method <= MethodReducedLast)
                return ExpandReduced(Engine, method);
            return StatusUnsupported;
    }
}

// One 32-bit little-endian word through the bit reader, as two 16-bit reads.
std::uint32_t ReadWord(EngineState& Engine) {
    Engine.FillBits(16);
    const std::uint32_t low = Engine.BitBuffer & LowMasks[16];
    Engine.DropBits(16);
    Engine.FillBits(16);
    const std::uint32_t high = Engine.BitBuffer & LowMasks[16];
    Engine.DropBits(16);
    return low | high << 16;
}

// The descriptor follows the compressed data: an optional signature, then the CRC-32. It is
// read through the bit reader, which after a method already holds the bytes after its data;
// the reader may go past the entry's data for it, whatever the method's reads left over.
std::uint32_t ReadDataDescriptorCrc(EngineState& Engine, std::uint16_t method) {
    if (method == MethodStored)
        Engine.ResetInput();
    else
        Engine.DropBits(static_cast<std::uint8_t>(Engine.BitsHeld & 7));
    Engine.ReadPastData = true;
    const std::uint32_t first = ReadWord(Engine);
    return first == DataDescriptorSignature ? ReadWord(Engine) : first;
}

ExtractStatus RunEntry(EngineState& Engine, const EntryRequest& request) {
    const bool testOnly = request.OutName == nullptr;
    Engine.Aborted = false;
    if (Engine.EngineBusy && !HolderAbandoned(Engine)) return StatusBusy;
    ClaimEngine(Engine, request);
    const RunningHolder holder(Engine);

    EntryFacts facts;
    if (const ExtractStatus refused = ReadLocalHeader(Engine, request, facts); refused != StatusOk)
        return ReleaseEngine(Engine, refused);
    if (!testOnly) {
        switch (PrepareOutput(Engine, request)) {
            case OutputReady::File: break;
            case OutputReady::FolderOnly:
                return ReleaseEngine(Engine, StatusOk);
            case OutputReady::Failed:
                return ReleaseEngine(Engine, StatusWriteError);
        }
    }

    Engine.InputExhausted = false;
    Engine.NotifyWindow = request.NotifyWindow;
    Engine.NotifyId = request.NotifyId;
    Engine.PumpMessages();
    Engine.LastPercent = 0;
    SendReportOfLastPercent(Engine);  // the opening report; its answer is not looked at
    Engine.RunningCrc = CrcPreset;

    ExtractStatus status = RunMethod(Engine, facts.Method);
    Engine.WindowDirty = DirtyAfter(Engine, facts.Method, status);
    if (status == StatusOk && (Engine.GeneralFlags & FlagDataDescriptor))
        facts.ExpectedCrc = ReadDataDescriptorCrc(Engine, facts.Method);
    Engine.RunningCrc = ~Engine.RunningCrc;

    LeaveArchive(Engine);
    if (!testOnly) {
        SetOutputTime(Engine.OutputFile, facts.DateTime);
        CloseIfOpen(Engine.OutputFile);
    }

    if (status != StatusOk) {
        if (!testOnly) {
            const platform::IoResult deleted = platform::DeleteFile(request.OutName);
            // The engine stays claimed, with its Window, until a later call takes it over.
            if (deleted != platform::IoOk) throw platform::IoError(deleted);
        }
    } else if (facts.ExpectedCrc != Engine.RunningCrc) {
        status = StatusCrcError;
        if (!testOnly) platform::DeleteFile(request.OutName);
    } else {
        Engine.LastPercent = FinalPercent;
        SendReportOfLastPercent(Engine);
        if (static_cast<std::uint16_t>(Engine.LastPercent) == AbortAnswer) {
            status = StatusAborted;
            if (!testOnly) platform::DeleteFile(request.OutName);
        } else if (!testOnly) {
            SetOutputAttributes(request.OutName, request.Attr);
        }
    }
    return ReleaseEngine(Engine, status);
}

// Offsets handed over in 32 bits are read unsigned: an archive of up to 4 GiB has them.
std::int64_t Offset32(std::int32_t offset) {
    return static_cast<std::uint32_t>(offset);
}

} // namespace

void EngineDeleter::operator()(EngineState* engine) const {
    delete engine;
}

ArchiveHold::ArchiveHold(EngineState& Engine, const char* ArchiveName) {
    if (Engine.EngineBusy || Engine.HeldArchive != platform::NoFile) return;
    platform::FileHandle file = platform::NoFile;
    if (platform::OpenRead(ArchiveName, file) != platform::IoOk) return;
    Engine.HeldArchive = file;
    Engine.HeldName = ArchiveName;
    Engine.DropReadAhead();
    engine_ = &Engine;
}

ArchiveHold::~ArchiveHold() {
    if (engine_ == nullptr) return;
    // An entry that ended by raising may have left the engine claimed on the held file.
    if (engine_->ArchiveFile == engine_->HeldArchive) engine_->ArchiveFile = platform::NoFile;
    platform::Close(engine_->HeldArchive);
    engine_->HeldArchive = platform::NoFile;
    engine_->HeldName.clear();
    engine_->DropReadAhead();
}

EngineState& ProcessEngine() {
    return Engine;
}

EnginePtr NewEngine() {
    return EnginePtr(new EngineState{});
}

ExtractStatus Extract(EngineState& Engine, const EntryRequest& Request) {
    const ExtractStatus status = RunEntry(Engine, Request);
    if (Request.OutputError != nullptr)
        *Request.OutputError = status == StatusWriteError ? Engine.OutputError : platform::IoOk;
    return status;
}

ExtractStatus Extract(const EntryRequest& Request) {
    return Extract(Engine, Request);
}

ExtractStatus ExtractEntry(const char* ArchiveName, const char* OutName, std::uint16_t Attr,
                           std::int32_t HeaderOffset, platform::WindowHandle NotifyWindow,
                           std::int16_t NotifyId) {
    EntryRequest request;
    request.ArchiveName = ArchiveName;
    request.OutName = OutName != nullptr ? OutName : "";
    request.Attr = Attr;
    request.HeaderOffset = Offset32(HeaderOffset);
    request.NotifyWindow = NotifyWindow;
    request.NotifyId = NotifyId;
    return RunEntry(Engine, request);
}

ExtractStatus TestEntry(const char* ArchiveName, std::int32_t HeaderOffset, platform::WindowHandle NotifyWindow,
                        std::int16_t NotifyId) {
    EntryRequest request;
    request.ArchiveName = ArchiveName;
    request.HeaderOffset = Offset32(HeaderOffset);
    request.NotifyWindow = NotifyWindow;
    request.NotifyId = NotifyId;
    return RunEntry(Engine, request);
}

std::uint32_t SupportedMethods() { return SupportedMethodMask; }

ExtractStatus CopyStored(EngineState& Engine) {
    while (Engine.CompressedRead < Engine.CompressedSize && !Engine.Aborted) {
        const std::int64_t left = Engine.CompressedSize - Engine.CompressedRead;
        const std::uint32_t n = left < WindowSize ? static_cast<std::uint32_t>(left) : WindowSize;
        std::uint32_t done = 0;
        if (Engine.ReadArchive(Engine.Window, n, done) != platform::IoOk || done < n) return StatusReadError;
        if (!Engine.WriteWindow(static_cast<std::uint16_t>(n))) return StatusWriteError;
        Engine.CompressedRead += n;
        Engine.PumpMessages();
        Engine.ReportProgress();
    }
    return Engine.Aborted ? StatusAborted : StatusOk;
}

char* NextPathSegment(char* Text, char Separator) {
    if (Text) SegmentPos = Text;
    if (!SegmentPos) return nullptr;
    char* segment = SegmentPos;
    char* separator = std::strchr(segment, Separator);
    if (separator) {
        *separator = '\0';
        SegmentPos = separator + 1;
    } else {
        SegmentPos = nullptr;
    }
    return segment;
}

platform::IoResult ChangeFolder(const char* Path) { return platform::ChangeFolder(Path); }
platform::IoResult MakeFolder(const char* Path) { return platform::MakeFolder(Path); }

platform::CalendarTime UnpackDosDateTime(std::uint32_t DateTime) {
    const std::uint32_t time = DateTime & 0xFFFF;
    const std::uint32_t date = DateTime >> 16;
    platform::CalendarTime t;
    t.Year = DosYearBase + static_cast<int>(date >> 9);
    t.Month = static_cast<int>((date >> 5) & 0x0F);
    t.Day = static_cast<int>(date & 0x1F);
    t.Hour = static_cast<int>(time >> 11);
    t.Minute = static_cast<int>((time >> 5) & 0x3F);
    t.Second = DosSecondUnit * static_cast<int>(time & 0x1F);
    return t;
}

void SetOutputTime(platform::FileHandle OutputFile, std::uint32_t DateTime) {
    platform::SetLastWriteTime(OutputFile, UnpackDosDateTime(DateTime));
}

void SetOutputAttributes(const char* OutName, std::uint16_t Attr) { platform::SetAttributes(OutName, Attr); }

} // namespace unzip

// The entry extractor: one ZIP entry, from its local header to a checked output file.
//
// An entry is written into a new file of a random name beside its output, and that file
// takes the output's name only once the entry is checked whole (its CRC-32 and its
// declared size), in one rename that replaces the old file: a failed, aborted or
// interrupted entry never costs the user the file it was to replace, and two programs
// writing the same name at once each leave a whole file there, never a mix.
//
// An engine state serves one call at a time and the extraction pumps window messages, so a
// handler may call in again while an entry is being extracted: EngineBusy refuses such a
// nested call. A call that ended by raising (no memory) leaves the engine claimed; it is
// taken over once nothing has pumped messages for 30 s, measured on the wrapping 32-bit
// tick count. A holder that is still running lower on the stack (a handler that kept a
// nested call waiting for 30 s) is never taken over: its Window and files are in use, and
// freeing them would pull the memory from under the running method.
//
// Extracting and testing share one pipeline. Testing makes no file and no folder: the
// output only feeds the CRC (engine.TestOnly), and there is nothing to delete afterwards.
//
// Resources are released by hand on every way out that returns a status, and
// deliberately not when something raises: the engine then stays claimed with what it
// held, and a later takeover releases it (the unfinished file included). A failed entry
// whose file cannot be removed still releases the engine: the entries after it run.
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "packdefs/records.h"
#include "platform/platform.h"
#include "unzip/engine.h"
#include "unzip/extension.h"
#include "unzip/extract_internal.h"
#include "unzip/registered.h"
#include "unzip/methods.h"

namespace unzip {

namespace {

using packdefs::FlagDataDescriptor;
using packdefs::MethodAes;
using packdefs::FlagEncrypted;
using packdefs::MethodDeflated;
using packdefs::MethodImploded;
using packdefs::MethodReducedFirst;
using packdefs::MethodReducedLast;
using packdefs::MethodShrunk;
using packdefs::MethodStored;
using packdefs::ReadLe16;
using packdefs::ReadLe32;
namespace LocalHeader = packdefs::LocalHeader;

constexpr std::uint32_t SupportedMethodMask = 0x17F; // methods 0 to 6 and 8
constexpr unsigned MethodMaskBits = 32;

constexpr std::uint32_t StaleHolderMs = 30000; // no message pump for this long: holder abandoned
constexpr std::int16_t FinalPercent = 100;
constexpr std::uint32_t CrcPreset = 0xFFFFFFFFu;

// Packed MS-DOS date and time: years count from 1980, seconds in units of two.
constexpr int DosYearBase = 1980;
constexpr int DosSecondUnit = 2;

constexpr char PathSeparator = '\\';
constexpr char DriveMark = ':';
// The unfinished output's name: this, then random letters, in the output's folder.
constexpr char TempPrefix[] = "~part-";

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
    std::uint32_t DateTime = 0;  // the local header's, or the central directory's when it is 0
    std::uint16_t Method = 0;    // the method that decompresses the data (an AES entry's real one)
    std::uint32_t ExpectedCrc = 0;
    std::vector<std::uint8_t> Extra;  // the local header's extra field, when one of its blocks is needed
};

enum class OutputReady { File, FolderOnly, Failed };

bool HolderAbandoned(EngineState& engine) {
    return engine.RunningHolders == 0 && engine.LastPumpTick != 0 &&
           static_cast<std::uint32_t>(platform::TickCount() - engine.LastPumpTick) > StaleHolderMs;
}

void CloseIfOpen(platform::FileHandle& file) {
    if (file != platform::NoFile) platform::Close(file);
    file = platform::NoFile;
}

// Removes the unfinished output, through its handle while it is open (which also removes
// a file the umask made read-only). A file someone else removed already is gone as well.
platform::IoResult RemoveUnfinished(EngineState& engine) {
    if (engine.TempName.empty()) return platform::IoOk;
    platform::IoResult removed = engine.OutputFile != platform::NoFile
                                     ? platform::DeleteHeld(engine.OutputFile, engine.TempName.c_str())
                                     : platform::DeleteFile(engine.TempName.c_str());
    if (removed == platform::IoFileNotFound) removed = platform::IoOk;
    if (removed == platform::IoOk) engine.TempName.clear();
    return removed;
}

// The archive is closed at the end of an entry unless an ArchiveHold keeps it.
void LeaveArchive(EngineState& engine) {
    if (engine.ArchiveFile == engine.HeldArchive)
        engine.ArchiveFile = platform::NoFile;
    else
        CloseIfOpen(engine.ArchiveFile);
}

// Takes the engine, first releasing whatever an abandoned holder left behind. The Window
// is kept from one entry to the next and only the part an entry may have written is
// zeroed again: every entry starts on a Window of zeros, as on a new one.
void ClaimEngine(EngineState& engine, const EntryRequest& request) {
    if (engine.EngineBusy) {
        LeaveArchive(engine);
        RemoveUnfinished(engine);
        CloseIfOpen(engine.OutputFile);
        engine.WindowDirty = WindowSize;  // what the abandoned entry wrote is unknown
    }
    engine.EngineBusy = true;
    engine.Decryption.reset();
    engine.ArchiveFile = platform::NoFile;
    engine.OutputFile = platform::NoFile;
    engine.TestOnly = request.OutName == nullptr;
    engine.Sink = request.Sink;
    engine.OutputError = platform::IoOk;
    engine.RemovalError = platform::IoOk;
    engine.TempName.clear();
    engine.DeclaredSize = -1;
    engine.ReadPastData = false;
    engine.LastFault = Fault::None;
    engine.OutputTotal = 0;
    if (!engine.WindowStore) {
        engine.WindowStore = std::make_unique<std::uint8_t[]>(WindowSize);  // zeroed
    } else {
        std::memset(engine.WindowStore.get(), 0, engine.WindowDirty);
    }
    engine.WindowDirty = 0;
    engine.Window = engine.WindowStore.get();
}

// A method writes its output from the Window's start on, so an entry whose whole output
// was smaller than the Window wrote nothing beyond it; unshrink keeps its tables in the
// whole Window, and a method that failed may have stopped anywhere.
std::uint32_t DirtyAfter(const EngineState& engine, std::uint16_t method, ExtractStatus status) {
    if (status != StatusOk || method == MethodShrunk || engine.OutputTotal >= WindowSize) return WindowSize;
    return static_cast<std::uint32_t>(engine.OutputTotal);
}

ExtractStatus ReleaseEngine(EngineState& engine, ExtractStatus status) {
    engine.Decryption.reset();  // its keys are wiped as it goes
    LeaveArchive(engine);
    CloseIfOpen(engine.OutputFile);
    engine.Window = nullptr;
    engine.EngineBusy = false;
    return status;
}

// The held archive when the entry is one of its, else the archive opened for this entry.
platform::IoResult OpenArchive(EngineState& engine, const char* name) {
    if (engine.HeldArchive != platform::NoFile && engine.HeldName == name) {
        engine.ArchiveFile = engine.HeldArchive;
        return platform::IoOk;
    }
    engine.DropReadAhead();
    return platform::OpenRead(name, engine.ArchiveFile);
}

// The local header's extra field; empty when there is none or it cannot be read whole.
std::vector<std::uint8_t> ReadLocalExtra(EngineState& engine, std::uint64_t headerOffset, std::uint32_t nameLength,
                                         std::uint32_t extraLength) {
    std::vector<std::uint8_t> extra(extraLength);
    std::uint32_t done = 0;
    if (extraLength < packdefs::ExtraHeaderSize ||
        engine.SeekArchive(headerOffset + LocalHeader::Size + nameLength) != platform::IoOk ||
        engine.ReadArchive(extra.data(), extraLength, done) != platform::IoOk || done < extraLength)
        extra.clear();
    return extra;
}

// The sizes of a local header's ZIP64 extra field, for the size fields that hold the
// marker. Sizes stay as they are when the field is missing (false).
bool TakeLocalZip64Sizes(EngineState& engine, const std::vector<std::uint8_t>& extra, std::uint32_t size32,
                         std::uint32_t packed32) {
    const auto block = packdefs::FindExtraField(extra.data(), extra.size(), packdefs::Zip64ExtraId);
    if (!block) return false;
    packdefs::Zip64Values values(*block);
    engine.UncompressedSize = static_cast<std::int64_t>(values.Take(size32));
    engine.CompressedSize = static_cast<std::int64_t>(values.Take(packed32));
    return true;
}

// The method an AES-encrypted entry's data was compressed with, from its AES extra field;
// any other entry's, as its header gives it. An AES entry without a readable field keeps
// method 99, which no routine decompresses.
std::uint16_t RealMethod(std::uint16_t headerMethod, const std::vector<std::uint8_t>& extra) {
    if (headerMethod != MethodAes) return headerMethod;
    const auto block = packdefs::FindExtraField(extra.data(), extra.size(), packdefs::AesExtra::Id);
    if (!block || block->size() < packdefs::AesExtra::Size) return headerMethod;
    return ReadLe16(block->data() + packdefs::AesExtra::MethodAt);
}

// Opens the archive, reads and checks the local header, and positions the archive at the
// entry's data. Refuses unsupported and encrypted entries before any output exists.
ExtractStatus ReadLocalHeader(EngineState& engine, const EntryRequest& request, EntryFacts& facts) {
    if (OpenArchive(engine, request.ArchiveName) != platform::IoOk) {
        engine.ArchiveFile = platform::NoFile;
        return engine.Fail(Fault::ArchiveNotOpened);
    }
    if (request.HeaderOffset < 0) return engine.Fail(Fault::LocalHeader);
    const auto headerOffset = static_cast<std::uint64_t>(request.HeaderOffset);
    if (engine.SeekArchive(headerOffset) != platform::IoOk) return engine.Fail(Fault::LocalHeader);
    std::uint32_t done = 0;
    if (engine.ReadArchive(engine.InputBuffer, LocalHeader::Size, done) != platform::IoOk ||
        done < LocalHeader::Size)
        return engine.Fail(Fault::LocalHeader);
    const std::uint8_t* header = engine.InputBuffer;
    if (!packdefs::HasSignature(header, LocalHeader::Signature)) return engine.Fail(Fault::LocalHeader);

    const std::uint32_t nameLength = ReadLe16(header + LocalHeader::NameLengthAt);
    const std::uint32_t extraLength = ReadLe16(header + LocalHeader::ExtraLengthAt);
    const std::uint64_t dataOffset = headerOffset + LocalHeader::Size + nameLength + extraLength;
    const std::uint32_t localDateTime = ReadLe32(header + LocalHeader::DateTimeAt);
    const std::uint16_t headerMethod = ReadLe16(header + LocalHeader::MethodAt);
    const std::uint32_t localCrc = ReadLe32(header + LocalHeader::CrcAt);
    const std::uint32_t packed32 = ReadLe32(header + LocalHeader::PackedSizeAt);
    const std::uint32_t size32 = ReadLe32(header + LocalHeader::SizeAt);
    engine.CompressedSize = packed32;
    engine.UncompressedSize = size32;
    engine.GeneralFlags = ReadLe16(header + LocalHeader::FlagsAt);
    facts.ExpectedCrc = localCrc;
    facts.DateTime = localDateTime != 0 ? localDateTime : request.CentralDateTime;
    const bool encrypted = engine.GeneralFlags & FlagEncrypted;
    const bool zip64 = packed32 == packdefs::Zip64Marker32 || size32 == packdefs::Zip64Marker32;
    // The extra field holds the ZIP64 sizes and an encrypted entry's AES block.
    if (zip64 || encrypted || headerMethod == MethodAes)
        facts.Extra = ReadLocalExtra(engine, headerOffset, nameLength, extraLength);
    facts.Method = RealMethod(headerMethod, facts.Extra);
    bool sizeKnown = !zip64 || TakeLocalZip64Sizes(engine, facts.Extra, size32, packed32);

    // Sizes left to a data descriptor. The central directory knows them too: a stored entry
    // needs them to know where its data ends, an encrypted one where its encrypted data
    // ends, and an entry written as a stream may be larger than the marker that stands for
    // unknown sizes.
    if ((engine.GeneralFlags & FlagDataDescriptor) && engine.CompressedSize == 0) {
        sizeKnown = false;
        const bool centralKnown = request.CentralPackedSize > 0 && request.CentralSize >= 0;
        if (facts.Method == MethodStored || (encrypted && centralKnown)) {
            if (centralKnown) {
                engine.CompressedSize = request.CentralPackedSize;
                engine.UncompressedSize = request.CentralSize;
            }
        } else if (centralKnown && request.CentralPackedSize > DeferredSizeMarker) {
            engine.CompressedSize = request.CentralPackedSize;
            engine.UncompressedSize = request.CentralSize;
            facts.ExpectedCrc = 0;
        } else {
            engine.CompressedSize = DeferredSizeMarker;
            engine.UncompressedSize = DeferredSizeMarker;
            facts.ExpectedCrc = 0;
        }
    }
    // An AES entry names its method only inside its encryption's field: without its password
    // it is encrypted, whatever that field holds.
    const bool cannotDecrypt = encrypted && (RegisteredDecryption == nullptr || request.Password == nullptr);
    if (cannotDecrypt && headerMethod == MethodAes) return StatusEncrypted;
    if (!MethodSupported(facts.Method) && !(encrypted && facts.Method == MethodAes)) return StatusUnsupported;
    if (cannotDecrypt) return StatusEncrypted;
    // Sizes no archive can have (a ZIP64 field read as negative) are damage.
    if (engine.CompressedSize < 0 || engine.CompressedSize > MaxEntrySize || engine.UncompressedSize < 0 ||
        engine.UncompressedSize > MaxEntrySize)
        return engine.Fail(Fault::EntrySizes);
    // The size the output must have: the local header's (or its ZIP64 field's); where a data
    // descriptor holds it instead, the central directory's copy of it. A central size that
    // contradicts the local header's is damage: one of the two lies about the data.
    if (sizeKnown && request.CentralSize >= 0 && request.CentralSize != engine.UncompressedSize)
        return engine.Fail(Fault::DeclaredSize);
    engine.DeclaredSize = sizeKnown ? engine.UncompressedSize : request.CentralSize;

    engine.CompressedRead = 0;
    // Not reaching the data is not reaching the entry.
    if (engine.SeekArchive(dataOffset) != platform::IoOk) return engine.Fail(Fault::LocalHeader);
    if (!encrypted) return StatusOk;
    const EncryptedEntry entry{*request.Password, headerMethod,   engine.GeneralFlags, localDateTime,
                               localCrc,          dataOffset,     std::span<const std::uint8_t>(facts.Extra)};
    return RegisteredDecryption(engine, entry);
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

// The new file the entry is written into, in the output's folder.
platform::IoResult CreateUnfinished(EngineState& engine, const EntryRequest& request, const std::string& name) {
    const std::string folder = name.substr(0, name.find_last_of("\\/") + 1);
    // Made with its permissions already, as far as the umask lets them be (the request's
    // FinishOutput may give back the rest, on the open file).
    return platform::CreateUniqueFile(folder, TempPrefix, engine.TempName, engine.OutputFile, request.Permissions);
}

// Creates the file the entry is written into, making the folders of its path when they
// are missing. A name that ends in "\" (or has the folder attribute) names a folder,
// which is only made.
OutputReady PrepareOutput(EngineState& engine, const EntryRequest& request) {
    std::string name = request.OutName != nullptr ? request.OutName : "";
    if ((request.Attr & platform::AttrFolder) && !name.empty() && name.back() != PathSeparator)
        name += PathSeparator;
    // A cut name would write the data under another name.
    if (name.size() > request.MaxOutName) return OutputReady::Failed;
    const bool isFolder = !name.empty() && name.back() == PathSeparator;

    // What has the output's name is looked at only when the output takes it (TakeOutputName).
    platform::IoResult created = platform::IoPathNotFound;
    if (!isFolder) created = CreateUnfinished(engine, request, name);
    if (created == platform::IoOk) return OutputReady::File;
    if (request.MakeFolders && (created == platform::IoPathNotFound || isFolder)) {
        std::string walkCopy = name;  // the walk cuts it up
        WalkFolders(walkCopy.data());
        if (isFolder) return OutputReady::FolderOnly;
        created = CreateUnfinished(engine, request, name);
        if (created == platform::IoOk) return OutputReady::File;
    }
    engine.OutputError = created;
    return OutputReady::Failed;
}

// The output's time on the open file: what the request's FinishOutput gives, else the DOS one.
void StampOutput(EngineState& engine, const EntryRequest& request, std::uint32_t dateTime) {
    if (request.FinishOutput == nullptr || !request.FinishOutput(engine.OutputFile, request.FinishContext))
        SetOutputTime(engine.OutputFile, dateTime);
}

// The checked file takes the output's name; IoOk once it has it. A free name is taken
// without replacing anything, which needs no look at the name first. Only a name that is
// taken is looked at: it is replaced where the request allows, never when it is the
// archive being read (`refused`, with IoOk), and never a folder or a read-only file
// (RenameFile refuses those).
platform::IoResult TakeOutputName(EngineState& engine, const EntryRequest& request, bool& refused) {
    refused = false;
    const platform::IoResult free =
        platform::RenameFile(engine.OutputFile, engine.TempName.c_str(), request.OutName, false);
    if (free != platform::IoFileExists || request.KeepExisting) return free;
    if (platform::IsSameFile(engine.ArchiveFile, request.OutName)) {
        refused = true;
        return platform::IoOk;
    }
    return platform::RenameFile(engine.OutputFile, engine.TempName.c_str(), request.OutName, true);
}

// Once the entry has its verdict: a good entry's file takes the output's name (replacing
// the old file, or never, as the request says); any other is removed, and the old file
// stays as it was. A rename that fails is a write error.
ExtractStatus SettleOutput(EngineState& engine, const EntryRequest& request, ExtractStatus status) {
    if (status == StatusOk) {
        bool refused = false;
        const platform::IoResult renamed = TakeOutputName(engine, request, refused);
        if (renamed == platform::IoOk && !refused) {
            engine.TempName.clear();
            return StatusOk;
        }
        engine.OutputError = renamed;
        status = StatusWriteError;
    }
    engine.RemovalError = RemoveUnfinished(engine);
    CloseIfOpen(engine.OutputFile);
    return status;
}

void SendReportOfLastPercent(EngineState& engine) {
    if (engine.NotifyWindow == platform::NoWindow) return;
    platform::SendNotify(engine.NotifyWindow, engine.NotifyId, reinterpret_cast<std::uint16_t*>(&engine.LastPercent));
}

ExtractStatus RunMethod(EngineState& engine, std::uint16_t method) {
    if (method <= MaxRegisteredMethod && RegisteredMethods[method] != nullptr) return RegisteredMethods[method](engine);
    switch (method) {
        case MethodStored:
            return CopyStored(engine);
        case MethodShrunk:
            return ExpandShrunk(engine);
        case MethodImploded:
            return ExpandImploded(engine);
        case MethodDeflated:
            return ExpandDeflated(engine);
        default:
            if (method >= MethodReducedFirst && method <= MethodReducedLast)
                return ExpandReduced(engine, method);
            return StatusUnsupported;
    }
}

// One 32-bit little-endian word through the bit reader, as two 16-bit reads.
std::uint32_t ReadWord(EngineState& engine) {
    const std::uint32_t low = engine.TakeBits(16);
    const std::uint32_t high = engine.TakeBits(16);
    return low | high << 16;
}

// What the data descriptor says of the output.
struct DescriptorReading {
    std::uint32_t Crc = 0;
    bool SizeMatches = false;  // its uncompressed size is the output's
};

// The words a descriptor may take: the signature, the CRC-32 and two ZIP64 sizes.
constexpr int DescriptorWords = 6;

// The descriptor follows the compressed data: an optional signature, the CRC-32, then the
// compressed and uncompressed sizes (four bytes each, or eight in a ZIP64 entry). It is
// read through the bit reader, which after a method already holds the bytes after its data;
// the reader may go past the entry's data for it, whatever the method's reads left over.
// After a stored copy, or a decryption that read on past the data, the archive itself
// stands at the descriptor. A CRC-32 may equal the signature's value: the reading whose
// CRC matches the output's (RunningCrc, final) is the one; so is the size's width.
DescriptorReading ReadDataDescriptor(EngineState& engine, bool fromArchive) {
    if (fromArchive)
        engine.ResetInput();
    else
        engine.DropBits(static_cast<std::uint8_t>(engine.BitsHeld & 7));
    engine.ReadPastData = true;
    std::uint32_t words[DescriptorWords];
    for (std::uint32_t& word : words) word = ReadWord(engine);
    const std::uint32_t crc = engine.RunningCrc;
    const bool signature = words[0] == packdefs::DataDescriptor::Signature && (words[1] == crc || words[0] != crc);
    const int at = signature ? 1 : 0;  // the CRC's word
    const auto total = static_cast<std::uint64_t>(engine.OutputTotal);
    const std::uint64_t size64 = words[at + 3] | static_cast<std::uint64_t>(words[at + 4]) << 32;
    DescriptorReading reading;
    reading.Crc = words[at];
    reading.SizeMatches = words[at + 2] == total || size64 == total;
    return reading;
}

ExtractStatus RunEntry(EngineState& engine, const EntryRequest& request) {
    const bool testOnly = request.OutName == nullptr;
    engine.Aborted = false;
    if (engine.EngineBusy && !HolderAbandoned(engine)) return StatusBusy;
    ClaimEngine(engine, request);
    const RunningHolder holder(engine);

    EntryFacts facts;
    if (const ExtractStatus refused = ReadLocalHeader(engine, request, facts); refused != StatusOk)
        return ReleaseEngine(engine, refused);
    if (!testOnly) {
        switch (PrepareOutput(engine, request)) {
            case OutputReady::File: break;
            case OutputReady::FolderOnly:
                return ReleaseEngine(engine, StatusOk);
            case OutputReady::Failed:
                return ReleaseEngine(engine, StatusWriteError);
        }
    }

    engine.InputExhausted = false;
    engine.NotifyWindow = request.NotifyWindow;
    engine.NotifyId = request.NotifyId;
    engine.PumpMessages();
    engine.LastPercent = 0;
    SendReportOfLastPercent(engine);  // the opening report; its answer is not looked at
    engine.RunningCrc = CrcPreset;

    ExtractStatus status = RunMethod(engine, facts.Method);
    // Output past the declared size stopped the method as a failed write would.
    if (engine.LastFault == Fault::DeclaredSize) status = StatusArchiveError;
    engine.WindowDirty = DirtyAfter(engine, facts.Method, status);
    const bool archiveMoved = engine.Decryption && engine.Decryption->AfterData(engine, status);
    engine.RunningCrc = ~engine.RunningCrc;
    bool sizeMatches = engine.DeclaredSize < 0 || engine.OutputTotal == engine.DeclaredSize;
    if (status == StatusOk && (engine.GeneralFlags & FlagDataDescriptor)) {
        const DescriptorReading descriptor =
            ReadDataDescriptor(engine, facts.Method == MethodStored || archiveMoved);
        facts.ExpectedCrc = descriptor.Crc;
        if (engine.DeclaredSize < 0) sizeMatches = descriptor.SizeMatches;
    }
    bool crcMatches = facts.ExpectedCrc == engine.RunningCrc;
    if (engine.Decryption) status = engine.Decryption->Verdict(engine, status, crcMatches);

    // The archive stays open until the engine is released: TakeOutputName compares it.
    if (!testOnly) StampOutput(engine, request, facts.DateTime);

    if (status == StatusOk && !crcMatches) {
        status = StatusCrcError;
    } else if (status == StatusOk && !sizeMatches) {
        status = engine.Fail(Fault::DeclaredSize);
    } else if (status == StatusOk) {
        engine.LastPercent = FinalPercent;
        SendReportOfLastPercent(engine);
        if (static_cast<std::uint16_t>(engine.LastPercent) == AbortAnswer) status = StatusAborted;
    }
    if (!testOnly) {
        status = SettleOutput(engine, request, status);
        if (status == StatusOk && request.GiveAttributes) SetOutputAttributes(request.OutName, request.Attr);
    }
    return ReleaseEngine(engine, status);
}

// Offsets handed over in 32 bits are read unsigned: an archive of up to 4 GiB has them.
std::int64_t Offset32(std::int32_t offset) {
    return static_cast<std::uint32_t>(offset);
}

} // namespace

void EngineDeleter::operator()(EngineState* engine) const {
    delete engine;
}

ArchiveHold::ArchiveHold(EngineState& engine, const char* ArchiveName) {
    if (engine.EngineBusy || engine.HeldArchive != platform::NoFile) return;
    platform::FileHandle file = platform::NoFile;
    if (platform::OpenRead(ArchiveName, file) != platform::IoOk) return;
    engine.HeldArchive = file;
    engine.HeldName = ArchiveName;
    engine.DropReadAhead();
    engine_ = &engine;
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

// Made on first use and kept for the process.
EngineState& ProcessEngine() {
    static EngineState processEngine{};
    return processEngine;
}

EnginePtr NewEngine() {
    return EnginePtr(new EngineState{});
}

ExtractStatus Extract(EngineState& engine, const EntryRequest& Request) {
    const ExtractStatus status = RunEntry(engine, Request);
    if (Request.OutputError != nullptr)
        *Request.OutputError = status == StatusWriteError ? engine.OutputError : platform::IoOk;
    // A busy engine's fields belong to the call that holds it.
    const bool leftover = status != StatusBusy && engine.RemovalError != platform::IoOk;
    if (Request.LeftBehind != nullptr) {
        Request.LeftBehind->Error = leftover ? engine.RemovalError : platform::IoOk;
        Request.LeftBehind->Name = leftover ? engine.TempName : std::string();
    } else if (leftover) {
        throw platform::IoError(engine.RemovalError);
    }
    return status;
}

ExtractStatus Extract(const EntryRequest& Request) {
    return Extract(ProcessEngine(), Request);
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
    return Extract(ProcessEngine(), request);
}

ExtractStatus TestEntry(const char* ArchiveName, std::int32_t HeaderOffset, platform::WindowHandle NotifyWindow,
                        std::int16_t NotifyId) {
    EntryRequest request;
    request.ArchiveName = ArchiveName;
    request.HeaderOffset = Offset32(HeaderOffset);
    request.NotifyWindow = NotifyWindow;
    request.NotifyId = NotifyId;
    return RunEntry(ProcessEngine(), request);
}

// What a library of further methods and the decryption layer registered (extension.cpp):
// written once at the program's start, before any entry runs, and only read after that.
MethodRoutine RegisteredMethods[MaxRegisteredMethod + 1] = {};
DecryptionStarter RegisteredDecryption = nullptr;

std::uint32_t SupportedMethods() { return SupportedMethodMask; }

bool MethodSupported(std::uint16_t Method) {
    if (Method < MethodMaskBits && (SupportedMethodMask & (1u << Method))) return true;
    return Method <= MaxRegisteredMethod && RegisteredMethods[Method] != nullptr;
}


ExtractStatus CopyStored(EngineState& engine) {
    while (engine.CompressedRead < engine.CompressedSize && !engine.Aborted) {
        const std::int64_t left = engine.CompressedSize - engine.CompressedRead;
        const std::uint32_t n = left < WindowSize ? static_cast<std::uint32_t>(left) : WindowSize;
        std::uint32_t done = 0;
        if (engine.ReadEntryData(engine.Window, n, done) != platform::IoOk || done < n)
            return engine.Fail(Fault::InputEnded);
        if (!engine.WriteWindow(static_cast<std::uint16_t>(n))) return StatusWriteError;
        engine.CompressedRead += n;
        engine.PumpMessages();
        engine.ReportProgress();
    }
    return engine.Aborted ? StatusAborted : StatusOk;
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

// The decompression engine: extracts one entry of a ZIP archive at a time.
//
// ExtractEntry claims the process's engine state, reads and checks the entry's local
// header, writes the entry into a new file beside its output (making any missing folder on
// its path), decompresses the data with the entry's method, checks the CRC-32 and the
// declared size, and only then gives that file the output's name, in one step that
// replaces the old file; a failed entry's file is removed and the old file stays as it was. It knows no window and no console: progress goes to
// a receiver handle and messages are pumped through platform. A program that extracts on
// several threads, or knows more of an entry than its local header says, uses Extract with
// an EntryRequest and engines of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace unzip {

// The result of ExtractEntry and of every method routine.
enum ExtractStatus : std::int32_t {
    StatusOk = 0,           // extracted, CRC matched (or a folder name, once its folders were walked)
    StatusCrcError = 1,     // the method succeeded but the output's CRC-32 differs
    StatusWriteError = 2,   // the output cannot be created or written
    StatusReadError = 3,    // the archive cannot be opened or read; a method ran out of input
    StatusArchiveError = 4, // the local header is unreadable or the compressed data breaks its format
    StatusAborted = 5,      // the progress receiver or the abort key asked for an abort
    StatusUnsupported = 6,  // a compression method the engine does not decompress (MethodSupported)
    StatusEncrypted = 7,    // encrypted (general-purpose flag bit 0), and no password or no decryption at hand
    StatusWrongPassword = 8,  // the password does not fit the entry; nothing of it is kept
    StatusBusy = -1,        // another call holds the engine
};

// What a progress receiver writes into the percentage cell it is sent to ask for an abort.
constexpr std::uint16_t AbortAnswer = 0xFFFF;

// Extracts the entry whose local header lies at `HeaderOffset` of `ArchiveName` into
// `OutName` (a full path; one ending in "\", or any name with Attr bit 0x10, names a
// folder, which is only made). `NotifyWindow` receives progress notifications
// (platform::SendNotify) with `NotifyId`; with no window, `NotifyId` is the virtual-key
// code of an abort key, polled at each progress step; 0 and 0 for neither.
//
// Raises platform::IoError only when the unfinished output of a failed entry cannot be
// deleted, once the engine is released (EntryRequest::LeftBehind reports it instead).
ExtractStatus ExtractEntry(const char* ArchiveName, const char* OutName, std::uint16_t Attr,
                           std::int32_t HeaderOffset, platform::WindowHandle NotifyWindow,
                           std::int16_t NotifyId);

// Decompresses the entry and checks its CRC-32 exactly as ExtractEntry does, without
// creating any file or folder: the output only feeds the CRC.
ExtractStatus TestEntry(const char* ArchiveName, std::int32_t HeaderOffset, platform::WindowHandle NotifyWindow,
                        std::int16_t NotifyId);

// ---- Engines of a program's own, and entries described in full ----

// The most characters an output name may have, any "\" appended for a folder included:
// Windows' classic limit, and ExtractEntry's.
constexpr std::size_t MaxOutNameLength = 259;

// The state of one engine (engine.h). ExtractEntry and TestEntry use the process's own; a
// program that extracts on several threads gives each thread an engine of its own.
struct EngineState;
struct EngineDeleter {
    void operator()(EngineState* engine) const;
};
using EnginePtr = std::unique_ptr<EngineState, EngineDeleter>;
EnginePtr NewEngine();
// The process's own engine, the one ExtractEntry and TestEntry claim.
EngineState& ProcessEngine();

// Takes each piece of an entry's output, in order; false stops the entry with
// StatusWriteError.
using OutputSink = std::function<bool(const std::uint8_t* data, std::uint32_t count)>;

// One entry to extract or test, with what the caller knows beyond its local header.
struct EntryRequest {
    const char* ArchiveName = nullptr;
    const char* OutName = nullptr;  // nullptr: no file and no folder is made
    std::uint16_t Attr = 0;
    std::int64_t HeaderOffset = 0;
    platform::WindowHandle NotifyWindow = platform::NoWindow;
    std::int16_t NotifyId = 0;
    // The central directory's sizes, -1 when unknown. They stand in for what the local
    // header leaves out: the sizes of a stored entry whose data descriptor carries them (an
    // archive written to a pipe), a ZIP64 entry's sizes.
    std::int64_t CentralPackedSize = -1;
    std::int64_t CentralSize = -1;
    // With no OutName: takes the output (nullptr: the output only feeds the CRC check).
    const OutputSink* Sink = nullptr;
    // False when the caller has made the output's folders: a missing one is then a write
    // error, and the process's current folder is left alone (the walk that makes folders
    // moves it, which other threads would feel).
    bool MakeFolders = true;
    // The longest output name taken, in bytes (any "\" appended for a folder included); a
    // longer one is a write error, never cut.
    std::size_t MaxOutName = MaxOutNameLength;
    // The central directory's packed DOS date and time, 0 when unknown: the output's time
    // when the local header's is 0.
    std::uint32_t CentralDateTime = 0;
    // When given: called with the output, open, once its data is written and before it
    // takes its name, in place of the engine's stamp of the DOS time, which is made when it
    // returns false. A tool gives its outputs there, on the handle, what the installer keeps
    // without (an extra field's exact time, the permission bits the umask took), so that the
    // installer links none of it.
    bool (*FinishOutput)(platform::FileHandle output, const void* context) = nullptr;
    const void* FinishContext = nullptr;  // FinishOutput's second argument
    // Unix permission bits (the low 9) the output is made with, where the system keeps them,
    // narrowed by the umask as for any new file (FinishOutput can give back what it took);
    // 0 for those of any new file.
    std::uint32_t Permissions = 0;
    // False: Attr is not applied, and the output keeps the attributes of any new file (a
    // tool that gives Unix permissions instead, and so looks at no name after the rename).
    bool GiveAttributes = true;
    // The password of an encrypted entry; nullptr for none (the entry is then StatusEncrypted).
    // Used only where decryption is registered (unzip/extra.h).
    const platform::Secret* Password = nullptr;
    // When given: after a StatusWriteError, the system's code of the failure to create or
    // write the output (IoOk when the engine refused the name itself); IoOk after any
    // other result. Left alone when the call raises.
    platform::IoResult* OutputError = nullptr;
    // True: never replaces what is at OutName (a file, a link, a folder), even one made
    // while the entry runs; the entry is then a StatusWriteError with IoFileExists. Else
    // what is there is replaced, but never a folder, a read-only file or the archive being
    // read (a StatusWriteError). These are found when the checked output takes its name:
    // a free name, the usual case, is taken without being looked at first.
    bool KeepExisting = false;
    // When given: after a failed entry whose unfinished output could not be removed, the
    // system's code of that failure and the file's name; IoOk and "" otherwise. Without
    // it, that failure raises platform::IoError, once the engine is released.
    struct Leftover {
        platform::IoResult Error = platform::IoOk;
        std::string Name;
    };
    Leftover* LeftBehind = nullptr;
};

// While it lives, the entries of `ArchiveName` that `engine` extracts are read through one
// open file and one read-ahead, instead of an open, a seek and a close each. Nothing is
// held (and every entry opens the archive as usual) when the engine is busy or holds an
// archive already, or when the archive cannot be opened.
class ArchiveHold {
  public:
    ArchiveHold(EngineState& engine, const char* ArchiveName);
    ~ArchiveHold();
    ArchiveHold(const ArchiveHold&) = delete;
    ArchiveHold& operator=(const ArchiveHold&) = delete;

  private:
    EngineState* engine_ = nullptr;  // the engine whose hold this is; nullptr when none was taken
};

// Extracts (or, with no OutName, tests) one entry with `engine`, exactly as ExtractEntry
// does with the process's engine; the second form uses the process's engine.
ExtractStatus Extract(EngineState& engine, const EntryRequest& Request);
ExtractStatus Extract(const EntryRequest& Request);

// The packed MS-DOS date (high 16 bits) and time (low 16 bits) of the ZIP headers as a
// calendar time (local time, as the headers hold it).
platform::CalendarTime UnpackDosDateTime(std::uint32_t DateTime);

// The methods the engine itself decompresses, as a mask with bit m set for method m:
// 0 stored, 1 shrunk, 2-5 reduced, 6 imploded, 8 deflated.
std::uint32_t SupportedMethods();
// Whether the engine decompresses `Method`: one of its own, or one a library of further
// methods registered with it (unzip/extra.h).
bool MethodSupported(std::uint16_t Method);
// Whether decryption is registered with the engine (unzip/extra.h).
bool DecryptionSupported();

} // namespace unzip

// The engine state and the stream operations shared by the entry extractor and every
// method routine.
//
// An engine state holds one extraction at a time (EngineBusy). The process has one of its
// own, which ExtractEntry and TestEntry use (ProcessEngine, unzip.h); a program that
// extracts on several threads gives each thread an engine of its own. Every routine of the
// engine is handed the state it works on, always named `engine`, and touches no other.
//
// Every method reads its compressed input through the same small set of operations: a
// 2048-byte block reader (RefillInput, NextInputByte), a bit reader that takes bytes least
// significant bit first into a 32-bit register (FillBits, DropBits), and writes its output
// through the 32 KiB Window (WriteWindow), which also feeds the running CRC-32. RefillInput
// pumps the thread's messages and reports progress before every block it reads, which keeps
// a window alive during long extractions and is where an abort request is noticed.
//
// The widths below are part of the behaviour. Sizes and counters are 64-bit, as ZIP64
// entries need; a classic archive's 32-bit sizes are read unsigned.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "unzip/crc32.h"
#include "unzip/unzip.h"

namespace unzip {

constexpr int InputBufferSize = 2048;          // one block of compressed input
constexpr int WindowSize = 32768;              // output buffer and sliding dictionary
constexpr std::uint32_t ReadAheadSize = 65536;          // the archive is read in pieces of this size
constexpr std::int32_t DeferredSizeMarker = 2147483547; // sizes left to a data descriptor
// Larger sizes are refused as damage: every size and count of the engine then stays far
// from overflowing its 64 bits (unshrink counts bits, progress multiplies by 100).
constexpr std::int64_t MaxEntrySize = std::int64_t{1} << 60;

// LowMasks[n] = 2^n - 1: the low n bits of BitBuffer are BitBuffer & LowMasks[n].
extern const std::uint16_t LowMasks[17];

// Why an entry failed, when its archive or its compressed data is at fault: recorded beside
// the status (EngineState::Fail), so that a test of a damaged input can name the check it
// means to reach, and cannot pass because another one fired first. The status follows from
// the fault (StatusOf); write errors and aborts are no fault of the data and record none.
enum class Fault : std::uint8_t {
    None,
    // StatusReadError
    ArchiveNotOpened,  // the archive cannot be opened
    InputEnded,        // the compressed data ran out before the method's end
    // StatusArchiveError: the entry
    LocalHeader,  // the local header is unreadable or unsigned, or the data behind it unreachable
    EntrySizes,   // sizes no archive can have (negative, or beyond MaxEntrySize)
    DeclaredSize, // the data decompresses to more or fewer bytes than the entry declares
    NoMemory,     // no memory for a decoding table
    // StatusArchiveError: inflate
    BlockType,            // block type 3
    StoredLength,         // a stored block whose NLEN is not the complement of its LEN
    CodeLengthCode,       // a dynamic header's code-length code is over-subscribed, incomplete or empty
    LengthRepeat,         // a repeat in a dynamic header runs past its last length
    LiteralLengthCode,    // the literal/length code is over-subscribed or incomplete
    DistanceCode,         // the distance code is over-subscribed
    LiteralLengthSymbol,  // a bit pattern that is no literal/length code, or symbol 286 or 287
    // StatusArchiveError: inflate and explode
    DistanceSymbol,  // a bit pattern that is no distance code (in inflate, or symbol 30 or 31)
    // StatusArchiveError: explode
    TreeLengths,     // a tree's run-length lengths overrun or fall short of its symbols
    TreeCode,        // a tree's code is not complete
    LiteralSymbol,   // a bit pattern that is no code of the literal tree
    LengthSymbol,    // a bit pattern that is no code of the length tree
    // StatusArchiveError: unshrink
    CodeWidth,       // the code width is raised past 13 bits
    ControlCode,     // the control code is followed by neither 1 (wider codes) nor 2 (clear)
    CodeChain,       // a code's chain of prefixes comes back on itself
    // StatusArchiveError: the methods a library decompresses
    CompressedStream,  // the library finds the stream damaged, or asks for more memory than allowed
    // StatusArchiveError: encrypted entries
    EncryptionHeader,   // the encryption's header or its AES extra field is missing or unknown
    AuthenticationCode, // the data decompressed whole, but AES's authentication code does not match
};

// The status an entry ends with for `fault`.
constexpr ExtractStatus StatusOf(Fault fault) {
    switch (fault) {
        case Fault::None:
            return StatusOk;
        case Fault::ArchiveNotOpened:
        case Fault::InputEnded:
            return StatusReadError;
        default:
            return StatusArchiveError;
    }
}

// Whether an entry's status and the fault recorded for it agree: a read or archive error
// names its fault, any other status none (a refused call, StatusBusy, records nothing and
// is not asked about).
constexpr bool FaultAgrees(ExtractStatus status, Fault fault) {
    if (status == StatusReadError || status == StatusArchiveError)
        return fault != Fault::None && StatusOf(fault) == status;
    return fault == Fault::None;
}

struct EngineState;

// The decryption of one entry, made by the decryption layer when the entry starts
// (unzip/extension.h) and held by the engine until the entry ends. It sits between the
// engine's reads of the entry's data and the method, which never knows.
class EntryDecryption {
  public:
    virtual ~EntryDecryption() = default;
    // Decrypts in place the next `Count` bytes read from the entry's data, in stream order;
    // bytes past the encrypted data (read ahead) are left as they are.
    virtual void Decrypt(std::uint8_t* Data, std::uint32_t Count) = 0;
    // Once the method has run, with its status: reads and checks what the encryption keeps
    // after the data (AES's authentication code), where the status leaves it worth doing.
    // True when it repositioned the archive right after it, so that a data descriptor is
    // read from there.
    virtual bool AfterData(EngineState& engine, ExtractStatus Status) = 0;
    // The entry's status from the method's, the CRC-32 check known: a wrong password shows
    // here as well as at the start. `CrcMatches` is set true when the entry keeps no CRC.
    virtual ExtractStatus Verdict(EngineState& engine, ExtractStatus Status, bool& CrcMatches) = 0;
};

struct EngineState {
    // -- output window --
    std::uint8_t* Window;     // WindowSize bytes, zero-filled per entry; output buffer and dictionary
    std::uint16_t WindowPos;  // inflate's (and unshrink's initial) write position in Window
    std::unique_ptr<std::uint8_t[]> WindowStore;  // what Window points at during an entry, kept between them
    std::uint32_t WindowDirty;                    // bytes of WindowStore that may be other than zero
    std::int64_t OutputTotal;                     // bytes handed to WriteWindow in the entry so far

    // -- compressed input --
    std::uint8_t InputBuffer[InputBufferSize]; // the current block (first the 30-byte local header)
    std::int16_t InputPos;    // index of the next byte to take
    std::int32_t InputLast;   // index of the last valid byte; -1 when empty

    // -- bit reader --
    std::uint32_t BitBuffer;  // bits taken and not yet consumed; bit 0 is the next bit
    std::uint8_t BitsHeld;    // valid bits in BitBuffer, 0 to 32

    // -- files --
    platform::FileHandle ArchiveFile; // the archive, read-only, at the entry's data when a method starts
    platform::FileHandle HeldArchive = platform::NoFile;  // kept open between entries by an ArchiveHold
    std::string HeldName;                                 // the name HeldArchive was opened under
    platform::FileHandle OutputFile;  // the output, written only by WriteWindow (NoFile when testing)
    std::string TempName;             // the unfinished output's name beside the final one; "" when none
    bool TestOnly;                    // no output file: WriteWindow feeds the CRC (and the Sink)
    const OutputSink* Sink;           // when testing: takes the output; nullptr for none
    platform::IoResult OutputError;   // the first failure to create or write the output (IoOk: none)
    platform::IoResult RemovalError;  // why a failed entry's TempName could not be removed (IoOk: it was)

    // -- reading ahead: the archive is read in large pieces, and the engine's own reads
    //    (header, blocks, stored chunks) are served from them --
    std::unique_ptr<std::uint8_t[]> ReadAhead;  // ReadAheadSize bytes, allocated with the first entry
    std::uint64_t ReadAheadStart;               // file position of ReadAhead[0]
    std::uint32_t ReadAheadLength;              // valid bytes in ReadAhead
    std::uint32_t ReadAheadPos;                 // index of the next byte to hand out

    // -- sizes and counters --
    std::int64_t CompressedSize;    // from the local header (or its ZIP64 field), or DeferredSizeMarker
    std::int64_t UncompressedSize;  // likewise
    std::int64_t CompressedRead;    // bytes read from ArchiveFile since the entry's data, read-ahead included
    std::int64_t DeclaredSize = -1;  // the output's size as the headers declare it before the data; -1 unknown
    std::uint16_t GeneralFlags;    // general-purpose bit flags of the local header
    std::uint32_t RunningCrc;      // CRC register of the output, 0xFFFFFFFF before the method

    // -- abort, end of input and faults --
    bool Aborted;         // abort request, re-evaluated by each running progress report
    bool InputExhausted;  // the compressed input ran out; filler bytes are being served
    bool ReadPastData;    // refills are not limited to the entry's data (its data descriptor is read)
    Fault LastFault;      // why the current (or last) entry failed; Fault::None while none did

    // -- decryption --
    std::unique_ptr<EntryDecryption> Decryption;  // the entry's, while an encrypted entry runs

    // -- progress --
    platform::WindowHandle NotifyWindow; // receiver of progress notifications, NoWindow for none
    std::int16_t NotifyId;       // control id sent; with no window, the abort key's code
    std::int16_t LastPercent;    // the percentage most recently reported
    std::uint32_t LastPumpTick;  // tick count of the most recent PumpMessages; 0 until the first

    // -- ownership --
    bool EngineBusy;     // an ExtractEntry call holds the engine
    int RunningHolders;  // calls holding the engine that have neither returned nor raised yet

    // ---- stream operations ----

    // The archive's bytes through the read-ahead, with the results a direct Seek and Read
    // of ArchiveFile would give; the read-ahead is dropped when the archive is opened.
    platform::IoResult SeekArchive(std::uint64_t Position);
    platform::IoResult ReadArchive(void* Into, std::uint32_t Count, std::uint32_t& Done);
    void DropReadAhead();
    // The next bytes of the entry's data, as the method sees them: read as ReadArchive reads,
    // then decrypted when the entry is encrypted. Every read of a method's input goes here.
    platform::IoResult ReadEntryData(void* Into, std::uint32_t Count, std::uint32_t& Done);

    // Adds Count bytes to RunningCrc; a Count of 0 or less does nothing.
    void UpdateCrc(const std::uint8_t* Data, std::int32_t Count);
    // Empties the input buffer and the bit reader; the next byte taken triggers a refill.
    void ResetInput();
    // Replaces InputBuffer with the next block of input, or serves filler once the entry's
    // data plus read-ahead is used up or the file ends (InputExhausted).
    void RefillInput();
    // Writes Window[0 .. Count-1] to OutputFile and adds it to RunningCrc (also when the
    // write fails); true when every byte was written. Output that would pass DeclaredSize
    // is not written: it records Fault::DeclaredSize and gives false, which stops the
    // method as a failed write does (a bomb stops at the size it declares).
    bool WriteWindow(std::uint16_t Count) { return WriteOutput(Window, Count); }
    // The same for output held elsewhere than the Window (a method with a larger dictionary,
    // or a library's output buffer).
    bool WriteOutput(const std::uint8_t* Data, std::uint32_t Count);
    // Records LastPumpTick and handles the thread's waiting messages.
    void PumpMessages();
    // Reports the percentage of compressed input read when it changed; updates Aborted.
    void ReportProgress();
    // Records why the entry fails and gives the status it fails with, in one line:
    // `return engine.Fail(Fault::BlockType);`.
    ExtractStatus Fail(Fault fault) {
        LastFault = fault;
        return StatusOf(fault);
    }

    std::uint8_t NextInputByte() {
        if (InputPos > InputLast) RefillInput();
        return InputBuffer[InputPos++];
    }

    // Makes BitBuffer hold at least n bits (n <= 25); always completes (filler after the end).
    void FillBits(std::uint8_t n) {
        while (BitsHeld < n) {
            BitBuffer |= static_cast<std::uint32_t>(NextInputByte()) << BitsHeld;
            BitsHeld = static_cast<std::uint8_t>(BitsHeld + 8);
        }
    }

    // Consumes n bits (n <= BitsHeld).
    void DropBits(std::uint8_t n) {
        BitBuffer = n >= 32 ? 0 : BitBuffer >> n;
        BitsHeld = static_cast<std::uint8_t>(BitsHeld - n);
    }

    // Takes the next n bits (n <= 16) as a number, the first bit the lowest.
    std::uint32_t TakeBits(std::uint8_t n) {
        FillBits(n);
        const std::uint32_t value = BitBuffer & LowMasks[n];
        DropBits(n);
        return value;
    }

    // Where a fast loop, which read InputBuffer from `entryPos` into a 64-bit register of
    // its own (`bits`, `held` valid bits) and stands at `pos`, hands back to the careful
    // readers: the whole bytes held go back into InputBuffer (never more than the loop
    // took), the rest into BitBuffer, so that the careful readers go on at the same bit.
    void HandBackBits(std::uint64_t bits, unsigned held, int pos, int entryPos) {
        int back = static_cast<int>(held / 8);
        if (back > pos - entryPos) back = pos - entryPos;
        const unsigned kept = held - 8 * static_cast<unsigned>(back);
        BitBuffer = static_cast<std::uint32_t>(bits & ((std::uint64_t{1} << kept) - 1));
        BitsHeld = static_cast<std::uint8_t>(kept);
        InputPos = static_cast<std::int16_t>(pos - back);
    }
};

// CrcTable, the standard reflected CRC-32 table used by ZIP, is declared in crc32.h.

} // namespace unzip

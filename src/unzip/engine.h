// The engine state and the stream operations shared by the entry extractor and every
// method routine.
//
// An engine state holds one extraction at a time (EngineBusy). The process has one of its
// own, which ExtractEntry and TestEntry use (process_engine.h); a program that extracts on
// several threads gives each thread an engine of its own. Every routine of the engine is
// handed the state it works on and touches no other.
//
// Every method reads its compressed input through the same small set of operations: a
// 2048-byte block reader (RefillInput, NextInputByte), a bit reader that takes bytes least
// significant bit first into a 32-bit register (FillBits, DropBits), and writes its output
// through the 32 KiB Window (WriteWindow), which also feeds the running CRC-32. RefillInput
// pumps the thread's messages and reports progress before every block it reads, which keeps
// a window alive during long extractions and is where an abort request is noticed.
//
// The widths below are part of the behaviour (counters wrap and compare as they do here).
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "unzip/crc32.h"
#include "unzip/unzip.h"

namespace unzip {

constexpr int InputBufferSize = 2048;          // one block of compressed input
constexpr int WindowSize = 32768;              // output buffer and sliding dictionary
constexpr std::int32_t DeferredSizeMarker = 2147483547; // sizes left to a data descriptor

struct EngineState {
    // -- output window --
    std::uint8_t* Window;     // WindowSize bytes, zero-filled per entry; output buffer and dictionary
    std::uint16_t WindowPos;  // inflate's (and unshrink's initial) write position in Window

    // -- compressed input --
    std::uint8_t InputBuffer[InputBufferSize]; // the current block (first the 30-byte local header)
    std::int16_t InputPos;    // index of the next byte to take
    std::int32_t InputLast;   // index of the last valid byte; -1 when empty

    // -- bit reader --
    std::uint32_t BitBuffer;  // bits taken and not yet consumed; bit 0 is the next bit
    std::uint8_t BitsHeld;    // valid bits in BitBuffer, 0 to 32

    // -- files --
    platform::FileHandle ArchiveFile; // the archive, read-only, at the entry's data when a method starts
    platform::FileHandle OutputFile;  // the output, written only by WriteWindow (NoFile when testing)
    bool TestOnly;                    // no output file: WriteWindow only feeds the CRC

    // -- sizes and counters --
    std::int32_t CompressedSize;   // from the local header, or DeferredSizeMarker
    std::int32_t UncompressedSize; // from the local header, or DeferredSizeMarker
    std::int32_t CompressedRead;   // bytes read from ArchiveFile since the entry's data, read-ahead included
    std::uint16_t GeneralFlags;    // general-purpose bit flags of the local header
    std::uint32_t RunningCrc;      // CRC register of the output, 0xFFFFFFFF before the method

    // -- abort and end of input --
    bool Aborted;         // abort request, re-evaluated by each running progress report
    bool InputExhausted;  // the compressed input ran out; filler bytes are being served

    // -- progress --
    platform::WindowHandle NotifyWindow; // receiver of progress notifications, NoWindow for none
    std::int16_t NotifyId;       // control id sent; with no window, the abort key's code
    std::int16_t LastPercent;    // the percentage most recently reported
    std::uint32_t LastPumpTick;  // tick count of the most recent PumpMessages; 0 until the first

    // -- ownership --
    bool EngineBusy;     // an ExtractEntry call holds the engine
    int RunningHolders;  // calls holding the engine that have neither returned nor raised yet

    // ---- stream operations ----

    // Adds Count bytes to RunningCrc; a Count of 0 or less does nothing.
    void UpdateCrc(const std::uint8_t* Data, std::int32_t Count);
    // Empties the input buffer and the bit reader; the next byte taken triggers a refill.
    void ResetInput();
    // Replaces InputBuffer with the next block of input, or serves filler once the entry's
    // data plus read-ahead is used up or the file ends (InputExhausted).
    void RefillInput();
    // Writes Window[0 .. Count-1] to OutputFile and adds it to RunningCrc (also when the
    // write fails); true when every byte was written.
    bool WriteWindow(std::uint16_t Count);
    // Records LastPumpTick and handles the thread's waiting messages.
    void PumpMessages();
    // Reports the percentage of compressed input read when it changed; updates Aborted.
    void ReportProgress();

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
};

// LowMasks[n] = 2^n - 1: the low n bits of BitBuffer are BitBuffer & LowMasks[n].
extern const std::uint16_t LowMasks[17];
// CrcTable, the standard reflected CRC-32 table used by ZIP, is declared in crc32.h.

} // namespace unzip

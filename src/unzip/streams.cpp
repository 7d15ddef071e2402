// The engine state and the stream operations every method shares.
//
// Input comes in blocks of 2048 bytes. The block reader deliberately reads whole blocks,
// so the first refill of a short entry takes the bytes that follow it in the archive; a
// refill is refused only once more than CompressedSize + 2 bytes were read. After that,
// or at the end of the file, the buffer's old contents are served again as filler and
// InputExhausted tells the method, which decides what running out means for its format.
// This keeps FillBits free of any end test: it always completes.
//
// Every refill first pumps the thread's messages and reports progress, so a window stays
// alive during a long extraction and an abort request (a receiver answering 0xFFFF, or
// the abort key) is noticed there; ReportProgress re-evaluates Aborted at every change of
// the whole percentage.
//
// The CRC is the standard reflected CRC-32; crc32.cpp computes it.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "unzip/crc32.h"
#include "unzip/engine.h"

namespace unzip {

namespace {

constexpr std::int32_t IntegerPercentLimit = 1000000; // above it, the percentage uses floating point
constexpr std::uint16_t MaxPercent = 100;

// Sizes and counts stay below MaxEntrySize, so neither the sums nor the products below
// come near overflowing.
std::uint16_t PercentRead(const EngineState& engine) {
    const std::int64_t read = engine.CompressedRead;
    const std::int64_t size = engine.CompressedSize;
    std::uint16_t p;
    if (read <= IntegerPercentLimit) {
        p = static_cast<std::uint16_t>(read * 100 / size);
    } else {
        p = static_cast<std::uint16_t>(static_cast<std::int64_t>(std::trunc(read * 100.0 / size)));
    }
    return p > MaxPercent ? MaxPercent : p;
}

} // namespace

// LowMasks[n] = 2^n - 1.
constexpr std::uint16_t LowMasks[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F,
                                        0x007F, 0x00FF, 0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF,
                                        0x3FFF, 0x7FFF, 0xFFFF};

static_assert([] {
    for (unsigned n = 0; n <= 16; ++n)
        if (LowMasks[n] != (1u << n) - 1u) return false;
    return true;
}());

void EngineState::UpdateCrc(const std::uint8_t* Data, std::int32_t Count) {
    if (Count <= 0) return;
    RunningCrc = Crc32Update(RunningCrc, Data, static_cast<std::size_t>(Count));
}

// ---- The archive through the read-ahead --------------------------------------------------
//
// Every byte the engine takes from the archive (a local header, an extra field, a block of
// compressed input, a stored chunk) comes through here. The file is read in pieces of
// ReadAheadSize at least, so that the small entries of an archive, which lie one after the
// other, cost one read between many of them instead of several reads each. What a caller
// sees is exactly what a Seek and a Read of the file give: the same bytes, the same short
// count at the end of the file, an error where the read fails.

void EngineState::DropReadAhead() {
    ReadAheadStart = 0;
    ReadAheadLength = 0;
    ReadAheadPos = 0;
}

platform::IoResult EngineState::SeekArchive(std::uint64_t Position) {
    if (Position >= ReadAheadStart && Position - ReadAheadStart <= ReadAheadLength) {
        ReadAheadPos = static_cast<std::uint32_t>(Position - ReadAheadStart);
        return platform::IoOk;
    }
    const platform::IoResult sought = platform::Seek(ArchiveFile, Position);
    ReadAheadStart = Position;
    ReadAheadLength = 0;
    ReadAheadPos = 0;
    return sought;
}

platform::IoResult EngineState::ReadArchive(void* Into, std::uint32_t Count, std::uint32_t& Done) {
    auto* out = static_cast<std::uint8_t*>(Into);
    Done = 0;
    while (Done < Count) {
        const std::uint32_t held = ReadAheadLength - ReadAheadPos;
        if (held > 0) {
            const std::uint32_t piece = held < Count - Done ? held : Count - Done;
            std::memcpy(out + Done, ReadAhead.get() + ReadAheadPos, piece);
            ReadAheadPos += piece;
            Done += piece;
            continue;
        }
        // The file stands right after the read-ahead: read on from there.
        const std::uint64_t position = ReadAheadStart + ReadAheadLength;
        const std::uint32_t wanted = Count - Done;
        std::uint32_t got = 0;
        if (wanted >= ReadAheadSize) {  // a large read goes straight to its place
            const platform::IoResult result = platform::Read(ArchiveFile, out + Done, wanted, got);
            ReadAheadStart = position + got;
            ReadAheadLength = 0;
            ReadAheadPos = 0;
            if (result != platform::IoOk) return result;
            Done += got;
            return platform::IoOk;
        }
        if (!ReadAhead) ReadAhead = std::make_unique<std::uint8_t[]>(ReadAheadSize);
        const platform::IoResult result = platform::Read(ArchiveFile, ReadAhead.get(), ReadAheadSize, got);
        ReadAheadStart = position;
        ReadAheadLength = result == platform::IoOk ? got : 0;
        ReadAheadPos = 0;
        if (result != platform::IoOk) return result;
        if (got == 0) break;  // the end of the file
    }
    return platform::IoOk;
}

platform::IoResult EngineState::ReadEntryData(void* Into, std::uint32_t Count, std::uint32_t& Done) {
    const platform::IoResult result = ReadArchive(Into, Count, Done);
    if (Decryption && Done > 0) Decryption->Decrypt(static_cast<std::uint8_t*>(Into), Done);
    return result;
}

void EngineState::ResetInput() {
    InputPos = 0;
    InputLast = -1;
    BitBuffer = 0;
    BitsHeld = 0;
}

void EngineState::RefillInput() {
    if (!ReadPastData && CompressedRead > CompressedSize + 2) {
        // Past the entry's data and its read-ahead: serve the old block again as filler.
        InputExhausted = true;
        InputLast = InputBufferSize - 1;
    } else {
        PumpMessages();
        ReportProgress();
        std::uint32_t done = 0;
        const platform::IoResult result = ReadEntryData(InputBuffer, InputBufferSize, done);
        std::int32_t count = static_cast<std::int32_t>(done);
        if (result != platform::IoOk || done == 0) {
            InputExhausted = true;
            count = InputBufferSize;
        }
        CompressedRead += count;
        InputLast = count - 1;
    }
    InputPos = 0;
}

bool EngineState::WriteOutput(const std::uint8_t* Data, std::uint32_t Count) {
    if (Count == 0) return true;
    if (DeclaredSize >= 0 && Count > DeclaredSize - OutputTotal) {
        LastFault = Fault::DeclaredSize;
        return false;
    }
    bool written = true;
    if (Sink != nullptr) {
        written = (*Sink)(Data, Count);
    } else if (!TestOnly) {
        std::uint32_t done = 0;
        const platform::IoResult result = platform::Write(OutputFile, Data, Count, done);
        written = result == platform::IoOk && done == Count;
        if (!written && OutputError == platform::IoOk)
            OutputError = result != platform::IoOk ? result : platform::IoDiskFull;
    }
    // The CRC covers what the method produced, written or not.
    UpdateCrc(Data, static_cast<std::int32_t>(Count));
    OutputTotal += Count;
    return written;
}

void EngineState::PumpMessages() {
    LastPumpTick = platform::TickCount();
    platform::PumpMessages(NotifyWindow);
}

void EngineState::ReportProgress() {
    if (CompressedSize == 0) return;
    const std::uint16_t p = PercentRead(*this);
    if (static_cast<std::int16_t>(p) == LastPercent) return;
    LastPercent = static_cast<std::int16_t>(p);
    if (NotifyWindow != platform::NoWindow) {
        std::uint16_t cell = p;
        platform::SendNotify(NotifyWindow, NotifyId, &cell);
        Aborted = cell == AbortAnswer;
    } else if (NotifyId != 0) {
        Aborted = platform::KeyDown(NotifyId);
    }
}

} // namespace unzip

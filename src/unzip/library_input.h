// What the methods that a library decompresses (bzip2, LZMA, XZ, Zstandard) share: the
// entry's compressed data handed to the library a block at a time, as the engine reads it,
// and the library's output taken through the Window.
//
// The input comes through RefillInput, as every method's does, so messages are pumped and
// progress reported before each block, and an abort is noticed there. Only the entry's own
// data is handed over when its size is known: the library never sees what follows it. When
// the size was left to a data descriptor, the library's own end of stream ends the entry,
// and what it left unread of the last block stays in InputBuffer for the descriptor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "unzip/engine.h"

namespace unzip {

// The most memory a library may take for one entry (its dictionary or window): formats
// declare what they need, and an entry that asks for more is refused as damaged. 2 GiB
// unless a test lowered it (unzip/extra.h).
std::uint64_t LibraryMemoryLimit();

class LibraryInput {
  public:
    explicit LibraryInput(EngineState& engine)
        : engine_(engine), left_(engine.CompressedSize == DeferredSizeMarker ? -1 : engine.CompressedSize) {
        engine.ResetInput();
    }

    // The bytes ready for the library, reading the next block when none are; none once the
    // entry's data is used up or the input ran out.
    const std::uint8_t* Data() const { return engine_.InputBuffer + engine_.InputPos; }
    std::size_t Size() {
        if (left_ == 0) return 0;
        if (engine_.InputPos > engine_.InputLast) {
            engine_.RefillInput();
            if (engine_.InputExhausted) return 0;
        }
        const std::int64_t held = engine_.InputLast + 1 - engine_.InputPos;
        return static_cast<std::size_t>(left_ >= 0 && left_ < held ? left_ : held);
    }
    // The library took `count` bytes of those Size() gave.
    void Take(std::size_t count) {
        engine_.InputPos = static_cast<std::int16_t>(engine_.InputPos + static_cast<int>(count));
        if (left_ > 0) left_ -= static_cast<std::int64_t>(count);
    }
    // Whether the entry's data goes on after `count` more bytes are taken; false when its
    // size is unknown (the stream's own end then ends it).
    bool DataAfter(std::size_t count) const { return left_ > static_cast<std::int64_t>(count); }

  private:
    EngineState& engine_;
    std::int64_t left_;  // bytes of the entry's data not taken yet; -1 when its size is unknown
};

// How one call of a library's decoder went.
enum class StepEnd {
    Going,      // more input or more room is wanted
    StreamEnd,  // the stream ended: the entry is whole
    Damaged,    // the library found the stream damaged, or it asks for more than LibraryMemoryLimit()
    NoMemory,   // the library could not have the memory it needs
};
struct Step {
    std::size_t Taken;  // input bytes the call took
    std::size_t Made;   // output bytes it wrote
    StepEnd End;
};

// Runs a library's decoder over the entry: `decode(in, inSize, out, outSize)` takes what
// it can of the input, writes what it can into the room it is given, and says how it went
// (a Step). Its output goes out through the Window and so into the CRC. The input running
// out before the stream's end is StatusReadError, a call that can make no progress with
// input at hand is a damaged stream.
template <typename Decode>
ExtractStatus RunLibraryDecoder(EngineState& engine, LibraryInput& input, Decode decode) {
    for (;;) {
        if (engine.Aborted) return StatusAborted;
        const std::size_t size = input.Size();
        const Step step = decode(input.Data(), size, engine.Window, static_cast<std::size_t>(WindowSize));
        input.Take(step.Taken);
        if (!engine.WriteWindow(static_cast<std::uint16_t>(step.Made))) return StatusWriteError;
        switch (step.End) {
            case StepEnd::StreamEnd:
                return StatusOk;
            case StepEnd::Damaged:
                return engine.Fail(Fault::CompressedStream);
            case StepEnd::NoMemory:
                return engine.Fail(Fault::NoMemory);
            case StepEnd::Going:
                break;
        }
        if (step.Taken == 0 && step.Made == 0)
            return engine.Fail(size == 0 ? Fault::InputEnded : Fault::CompressedStream);
    }
}

}  // namespace unzip

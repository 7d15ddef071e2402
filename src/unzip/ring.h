// The output ring of explode and unreduce (the first Size bytes of the engine's Window),
// and of deflate64 (a 64 KiB ring of its own): written out each time it fills.
//
// Both formats copy matches whose source may reach before the entry's first byte; while
// the ring has not been written out once (FirstLap), such bytes are zeros. A match copy is
// split where either its source or its destination meets the ring's end, so every piece
// is a plain memory range: a zero fill, a block move when the ranges cannot overlap, or a
// front-to-back byte copy when they do, so that a byte just written is read again
// (distance 1 repeats one byte).
#pragma once

#include <cstdint>
#include <cstring>

#include "unzip/engine.h"

namespace unzip {

template <std::uint32_t Size>
struct OutputRing {
    static_assert(Size <= 2 * WindowSize && (Size & (Size - 1)) == 0, "a power of two, at most 64 KiB");
    static constexpr std::uint32_t Mask = Size - 1;

    EngineState& engine;
    std::uint8_t* Window;
    std::uint32_t Pos = 0;
    bool FirstLap = true;

    // Called when Pos reached Size; false when the write failed.
    bool WriteOut() {
        if (!engine.WriteOutput(Window, Size)) return false;
        Pos = 0;
        FirstLap = false;
        return true;
    }

    bool Put(std::uint8_t byte) {
        Window[Pos++] = byte;
        return Pos < Size || WriteOut();
    }

    // Copies `length` bytes from `source` (any 16-bit value, taken modulo the ring).
    bool CopyMatch(std::uint32_t source, std::uint32_t length) {
        while (length > 0) {
            source &= Mask;
            std::uint32_t chunk = Size - (source > Pos ? source : Pos);
            if (chunk > length) chunk = length;
            length -= chunk;
            std::uint8_t* out = Window + Pos;
            if (FirstLap && source >= Pos) {
                std::memset(out, 0, chunk);
            } else if (source > Pos) {
                std::memmove(out, Window + source, chunk); // reads ahead of the writes: no byte read twice
            } else if (Pos - source >= chunk) {
                std::memcpy(out, Window + source, chunk); // the two ranges cannot overlap
            } else {
                const std::uint8_t* in = Window + source;
                for (std::uint32_t i = 0; i < chunk; ++i) out[i] = in[i];
            }
            source += chunk;
            Pos += chunk;
            if (Pos == Size && !WriteOut()) return false;
        }
        return true;
    }
};

} // namespace unzip

// A seam for the inflate tests: switches the fast decoding loop off, so that the same
// streams run through the careful loop alone and the two can be compared, or picks which of
// the fast loop's compiled routines runs, and says what the loops must agree on.
#pragma once

#include <cstdint>

#include "unzip/engine.h"

namespace unzip::testing {

// True (the default) lets inflate use its fast loop where its entry conditions hold.
void SetInflateFastLoop(bool enabled);

// True (the default) lets the fast loop run as compiled for BMI2 where the processor has
// it; false runs the routine compiled for every processor. Gives whether the routine asked
// for is the one that runs (false when asked for BMI2 where it is absent or not compiled).
bool SetInflateBmi2(bool allowed);

// What a progress receiver sees of an engine at one report. Both loops must refill their
// input at the same moments, having decoded the same bytes and holding the same bits.
struct LoopSnapshot {
    std::uint16_t Percent;
    std::uint16_t WindowPos;
    std::uint32_t RunningCrc;
    std::uint32_t BitBuffer;
    std::uint8_t BitsHeld;
    std::int16_t InputPos;

    static LoopSnapshot Of(const EngineState& engine, std::uint16_t percent) {
        return {percent, engine.WindowPos, engine.RunningCrc, engine.BitBuffer, engine.BitsHeld, engine.InputPos};
    }

    bool operator==(const LoopSnapshot&) const = default;

    // The same point of the stream and of the output, whatever whole bytes are held ahead:
    // after an entry's last code the fast loop may have put bytes back into the input block.
    bool SamePlace(const LoopSnapshot& o) const {
        const unsigned common = BitsHeld < o.BitsHeld ? BitsHeld : o.BitsHeld;
        const std::uint32_t mask = common >= 32 ? 0xFFFFFFFFu : (1u << common) - 1;
        return Percent == o.Percent && WindowPos == o.WindowPos && RunningCrc == o.RunningCrc &&
               InputPos * 8 - BitsHeld == o.InputPos * 8 - o.BitsHeld && (BitBuffer & mask) == (o.BitBuffer & mask);
    }
};

} // namespace unzip::testing

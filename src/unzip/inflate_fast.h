// Inflate's fast loop (inflate_fast.cpp), which the careful loop of inflate.cpp hands each
// block's symbols to while the loop's entry conditions hold.
#pragma once

#include <optional>

#include "unzip/engine.h"
#include "unzip/inflate_tables.h"
#include "unzip/unzip.h"

namespace unzip {

// The entry conditions, checked before every round of the loop (inflate_fast.cpp says why
// they are enough): FastInputMargin unread bytes in InputBuffer, the bytes one load of its
// bit register takes, and WindowPos at most FastWindowLimit. A round writes at most 258
// bytes, and a short match may write 16 bytes past its end before putting them back: from
// FastWindowLimit on, neither reaches the end of the Window.
constexpr int FastInputMargin = 8;
constexpr unsigned FastWindowLimit = WindowSize - MaxMatchLength - 16;

inline bool FastLoopCanStart(const EngineState& engine) {
    return engine.InputLast + 1 - engine.InputPos >= FastInputMargin && engine.WindowPos <= FastWindowLimit;
}

// Decodes the block's symbols with its fast tables while the entry conditions hold (when
// they do not hold at first, it decodes nothing). Gives the block's status when the block ended
// (StatusOk, its end-of-block code taken) or failed; nothing when the careful loop must take
// the next symbol, the engine then standing where the careful loop would.
std::optional<ExtractStatus> DecodeSymbolsFast(EngineState& engine, const FastTable& literals,
                                               const FastTable& distances);

} // namespace unzip

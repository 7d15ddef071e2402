// Inflate's fast loop (inflate_fast.cpp), which the careful loop of inflate.cpp hands each
// block's symbols to while the loop's entry conditions hold.
#pragma once

#include <cstdint>
#include <cstring>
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

// Decodes the block's symbols with its fast tables (their first levels widened to
// FastLiteralRootBits and FastDistanceRootBits where WideFirstLevels) while the entry
// conditions hold (when they do not hold at first, it decodes nothing). Gives the block's
// status when the block ended (StatusOk, its end-of-block code taken) or failed; nothing
// when the careful loop must take the next symbol, the engine then standing where the
// careful loop would.
std::optional<ExtractStatus> DecodeSymbolsFast(EngineState& engine, const FastTable& literals,
                                               const FastTable& distances);

// The fast loops' match copy (inflate's, and deflate64's, which copies the same way).
template <int N>
inline void CopyWord(std::uint8_t* dst, const std::uint8_t* src) {
    std::uint8_t word[N];
    std::memcpy(word, src, N);
    std::memcpy(dst, word, N);
}

// Copies `length` bytes (3 to 258) from dst - distance to dst, as a byte-by-byte forward
// copy would (overlap repeats the bytes just written). With a distance of at least the
// word's size, a word read from the source holds only bytes already final, so the match
// goes word by word, its last word placed to end exactly at dst + length (rewriting a few
// bytes with the values they already have). The bytes after dst + length are the ring's
// previous lap, still the dictionary: a short match may write over 16 of them, which it
// has read first and puts back. Needs 16 bytes of room after dst + length.
inline void CopyForward(std::uint8_t* dst, unsigned distance, unsigned length) {
    const std::uint8_t* src = dst - distance;
    if (distance >= 16 && length <= 16) {
        // One word, then the 16 bytes after the match put back as they were.
        std::uint8_t kept[16];
        std::memcpy(kept, dst + length, 16);
        CopyWord<16>(dst, src);
        std::memcpy(dst + length, kept, 16);
        return;
    }
    if (distance >= 8) {
        if (length <= 8) {
            if (length >= 4) {
                CopyWord<4>(dst, src);
                CopyWord<4>(dst + length - 4, src + length - 4);
            } else { // 3
                CopyWord<2>(dst, src);
                dst[2] = src[2];
            }
        } else if (length <= 16) {
            CopyWord<8>(dst, src);
            CopyWord<8>(dst + length - 8, src + length - 8);
        } else if (distance >= 16) {
            for (unsigned i = 0; i + 16 < length; i += 16) CopyWord<16>(dst + i, src + i);
            CopyWord<16>(dst + length - 16, src + length - 16);
        } else {
            for (unsigned i = 0; i + 8 < length; i += 8) CopyWord<8>(dst + i, src + i);
            CopyWord<8>(dst + length - 8, src + length - 8);
        }
    } else if (distance == 1) {
        std::memset(dst, src[0], length);
    } else {
        for (unsigned i = 0; i < length; ++i) dst[i] = src[i];
    }
}

} // namespace unzip

// Method 1, shrinking: dynamic LZW with codes of 9 to 13 bits, widened and partially cleared
// by the compressor's explicit requests (code 256 followed by a sub-code).
//
// The whole code table lives inside the 32 KiB Window, which it fills exactly, so the method
// allocates nothing: a 767-byte output buffer first (WriteWindow always writes the start of
// the Window), then the prefix of each code 257..8192 as a signed 16-bit entry, the suffix
// byte of each, and a stack on which a string is rebuilt from its end. The prefix area starts
// at the odd offset 767, so its entries are read and written with memcpy, never through a
// 16-bit pointer.
//
// Free codes form a list threaded through the prefix entries as negated links, kept in
// ascending order, so the next free code is always at hand and every code below the head is
// in use. Code 8192 is one past the largest 13-bit code: it is handed out and cleared like any
// other, though no code read can name it.
//
// The stream is bounded by its compressed size: a code is read only while at least CodeWidth
// bits remain, counted in 64 bits so that entries of any 32-bit size are handled. A damaged
// stream can make a prefix chain loop or run longer than the table has codes; the walk counts
// its steps and refuses such a chain instead of overrunning the stack.
#include <cstring>

#include "unzip/engine.h"
#include "unzip/methods.h"

namespace unzip {
namespace {

constexpr int ControlCode = 256;
constexpr int SubCodeWiden = 1;
constexpr int SubCodePartialClear = 2;
constexpr std::uint8_t InitialCodeWidth = 9;
constexpr std::uint8_t MaxCodeWidth = 13;

constexpr int FirstTableCode = 257;
constexpr int LastTableCode = 8192;
constexpr int TableCodeCount = LastTableCode - FirstTableCode + 1;  // 7,936
constexpr int EndOfFreeList = LastTableCode + 1;                    // 8193: the table is full

constexpr int OutputBufferSize = 767;
constexpr int PrefixTableOffset = OutputBufferSize;
constexpr int PrefixTableBytes = TableCodeCount * 2;
constexpr int SuffixTableOffset = PrefixTableOffset + PrefixTableBytes;
constexpr int DecodeStackOffset = SuffixTableOffset + TableCodeCount;
constexpr int DecodeStackSize = LastTableCode + 1;  // indices 0..8192
constexpr int DecodeStackTop = DecodeStackSize - 1;
static_assert(DecodeStackOffset + DecodeStackSize == WindowSize, "the four areas fill the Window");

constexpr std::uint16_t ClearMark = 0x8000;  // bit 15 of a prefix entry during a partial clear

// State of the current shrunk entry.
std::int16_t FreeCodeHead;  // first code of the free list; EndOfFreeList when the table is full
std::int16_t OutputCount;   // bytes held in the output buffer, 0..766

inline std::uint8_t* PrefixEntry(int code) {
    return Engine.Window + PrefixTableOffset + 2 * (code - FirstTableCode);
}

inline std::int16_t LoadPrefix(int code) {
    std::int16_t v;
    std::memcpy(&v, PrefixEntry(code), sizeof v);
    return v;
}

inline void StorePrefix(int code, std::int16_t value) {
    std::memcpy(PrefixEntry(code), &value, sizeof value);
}

inline std::uint8_t& Suffix(int code) {
    return Engine.Window[SuffixTableOffset + (code - FirstTableCode)];
}

inline std::uint8_t* DecodeStack() {
    return Engine.Window + DecodeStackOffset;
}

bool PutOutputByte(std::uint8_t byte) {
    Engine.Window[OutputCount++] = byte;
    if (OutputCount < OutputBufferSize) return true;
    OutputCount = 0;
    return WriteWindow(OutputBufferSize);
}

bool FlushOutputBuffer() {
    return WriteWindow(static_cast<std::uint16_t>(OutputCount));
}

inline std::int16_t Marked(std::int16_t prefix) {
    return static_cast<std::int16_t>(prefix | ClearMark);
}
inline std::int16_t Unmarked(std::int16_t prefix) {
    return static_cast<std::int16_t>(prefix & ~ClearMark);
}

// The partial clear: frees every code below the free list's head that no other code below it
// uses as a prefix. The codes freed go, in ascending order, in front of the old list.
void FreeLeafCodes() {
    const int hi = FreeCodeHead - 1;
    for (int c = FirstTableCode; c <= hi; ++c) StorePrefix(c, Marked(LoadPrefix(c)));
    for (int c = FirstTableCode; c <= hi; ++c) {
        const int p = Unmarked(LoadPrefix(c));
        // A damaged stream can give a code a prefix that is free, above the head; its entry is
        // a free-list link that must stay as it is, and it was never marked.
        if (p >= FirstTableCode && p <= hi) StorePrefix(p, Unmarked(LoadPrefix(p)));
    }
    int previous = 0;
    for (int c = FirstTableCode; c <= hi; ++c) {
        if (LoadPrefix(c) >= 0) continue;  // still marked: kept entries have non-negative prefixes
        if (previous == 0) {
            FreeCodeHead = static_cast<std::int16_t>(c);
        } else {
            StorePrefix(previous, static_cast<std::int16_t>(-c));
        }
        previous = c;
    }
    if (previous != 0) StorePrefix(previous, static_cast<std::int16_t>(-(hi + 1)));
}

// Reads one code of `width` bits.
inline int ReadCode(std::uint8_t width) {
    FillBits(width);
    const int code = static_cast<int>(Engine.BitBuffer & LowMasks[width]);
    DropBits(width);
    return code;
}

}  // namespace

ExtractStatus ExpandShrunk() {
    if (Engine.CompressedSize == DeferredSizeMarker) return StatusUnsupported;
    ResetInput();
    Engine.WindowPos = 0;

    std::memset(Engine.Window, 0, WindowSize);
    for (int c = FirstTableCode; c <= LastTableCode; ++c) StorePrefix(c, static_cast<std::int16_t>(-(c + 1)));
    FreeCodeHead = FirstTableCode;
    OutputCount = 0;
    std::uint8_t codeWidth = InitialCodeWidth;
    std::uint8_t* const stack = DecodeStack();

    int previousCode = ReadCode(InitialCodeWidth);
    std::uint8_t firstByte = static_cast<std::uint8_t>(previousCode);
    if (!PutOutputByte(firstByte)) return StatusWriteError;
    std::int64_t bitsLeft = static_cast<std::int64_t>(Engine.CompressedSize) * 8 - InitialCodeWidth;

    while (!Engine.Aborted && codeWidth <= bitsLeft) {
        const int code = ReadCode(codeWidth);
        bitsLeft -= codeWidth;

        if (code == ControlCode) {
            const int subCode = ReadCode(codeWidth);
            bitsLeft -= codeWidth;
            if (subCode == SubCodeWiden) {
                if (++codeWidth > MaxCodeWidth) return StatusArchiveError;
            } else if (subCode == SubCodePartialClear) {
                FreeLeafCodes();
            } else {
                return StatusArchiveError;
            }
            continue;
        }

        if (code < ControlCode) {
            firstByte = static_cast<std::uint8_t>(code);
            if (!PutOutputByte(firstByte)) return StatusWriteError;
        } else {
            int top = DecodeStackTop;
            int walked = code;
            if (LoadPrefix(code) < 0) {
                // A free code: in a sound stream the one being defined right now, whose string
                // is the previous string followed by that string's first byte.
                stack[top--] = firstByte;
                walked = previousCode;
            }
            int steps = 0;
            while (walked > ControlCode) {
                // More steps than the table has codes means the chain came back on itself.
                if (++steps > TableCodeCount) return StatusArchiveError;
                stack[top--] = Suffix(walked);
                walked = LoadPrefix(walked);
            }
            firstByte = static_cast<std::uint8_t>(walked);
            if (!PutOutputByte(firstByte)) return StatusWriteError;
            for (int i = top + 1; i <= DecodeStackTop; ++i) {
                if (!PutOutputByte(stack[i])) return StatusWriteError;
            }
        }

        if (FreeCodeHead <= LastTableCode) {
            const int c = FreeCodeHead;
            FreeCodeHead = static_cast<std::int16_t>(-LoadPrefix(c));
            StorePrefix(c, static_cast<std::int16_t>(previousCode));
            Suffix(c) = firstByte;
        }
        previousCode = code;
    }

    if (Engine.Aborted) return StatusAborted;
    return FlushOutputBuffer() ? StatusOk : StatusWriteError;
}

}  // namespace unzip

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
// bits remain, counted in 64 bits so that entries of any 32-bit size are handled. A file that
// ends before that size is a read error as soon as a code needs a byte past its end: the block
// reader then serves filler, and a size that lies by gigabytes would otherwise have the filler
// decoded for minutes. A damaged stream can make a prefix chain loop or run longer than the
// table has codes; the walk counts its steps and refuses such a chain instead of overrunning
// the stack.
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

// The code table over the Window. Its base pointers are taken once: the Window is reached
// through a byte pointer, and stores through it would otherwise make every access reload the
// engine's Window field.
struct CodeTable {
    std::uint8_t* Prefixes;     // PrefixTable: code c at Prefixes + 2 * (c - FirstTableCode)
    std::uint8_t* Suffixes;     // SuffixTable: code c at Suffixes[c - FirstTableCode]
    std::int16_t FreeCodeHead;  // first code of the free list; EndOfFreeList when the table is full

    std::int16_t LoadPrefix(int code) const {
        std::int16_t v;
        std::memcpy(&v, Prefixes + 2 * (code - FirstTableCode), sizeof v);
        return v;
    }
    void StorePrefix(int code, std::int16_t value) {
        std::memcpy(Prefixes + 2 * (code - FirstTableCode), &value, sizeof value);
    }
    std::uint8_t& Suffix(int code) { return Suffixes[code - FirstTableCode]; }
};

// The 767-byte buffer at the start of the Window, written out each time it fills.
struct OutputBuffer {
    EngineState& engine;
    std::uint8_t* Data;
    std::int16_t OutputCount;  // bytes held, 0..766

    bool PutOutputByte(std::uint8_t byte) {
        Data[OutputCount++] = byte;
        if (OutputCount < OutputBufferSize) return true;
        OutputCount = 0;
        return engine.WriteWindow(OutputBufferSize);
    }
    // PutOutputByte for each byte in turn, done in pieces that fill the buffer.
    bool PutOutputBytes(const std::uint8_t* bytes, int count) {
        if (count < OutputBufferSize - OutputCount) {  // the usual short string: no write-out
            std::uint8_t* to = Data + OutputCount;
            for (int i = 0; i < count; ++i) to[i] = bytes[i];
            OutputCount = static_cast<std::int16_t>(OutputCount + count);
            return true;
        }
        while (count > 0) {
            const int room = OutputBufferSize - OutputCount;
            const int piece = count < room ? count : room;
            std::memcpy(Data + OutputCount, bytes, static_cast<std::size_t>(piece));
            OutputCount = static_cast<std::int16_t>(OutputCount + piece);
            bytes += piece;
            count -= piece;
            if (OutputCount == OutputBufferSize) {
                OutputCount = 0;
                if (!engine.WriteWindow(OutputBufferSize)) return false;
            }
        }
        return true;
    }
    bool FlushOutputBuffer() { return engine.WriteWindow(static_cast<std::uint16_t>(OutputCount)); }
};

// The partial clear: frees every code below the free list's head that no other code below it
// uses as a prefix; the codes freed go, in ascending order, in front of the old list. The marks
// of the codes kept are one byte per code in the stack area, which holds nothing between two
// codes: two light passes instead of marking, unmarking and testing bit 15 of every entry in
// place, with the same codes freed.
void FreeLeafCodes(CodeTable& table, std::uint8_t* marks) {
    const int hi = table.FreeCodeHead - 1;
    if (hi < FirstTableCode) return;
    std::memset(marks, 0, static_cast<std::size_t>(hi - FirstTableCode + 1));
    for (int c = FirstTableCode; c <= hi; ++c) {
        // Only prefixes among the codes scanned count. A damaged stream can give a code a free
        // prefix above the head, whose entry is a free-list link that must stay as it is.
        const int p = table.LoadPrefix(c);
        if (p >= FirstTableCode && p <= hi) marks[p - FirstTableCode] = 1;
    }
    int previous = 0;
    for (int c = FirstTableCode; c <= hi; ++c) {
        if (marks[c - FirstTableCode]) continue;  // some code's prefix: kept
        if (previous == 0) {
            table.FreeCodeHead = static_cast<std::int16_t>(c);
        } else {
            table.StorePrefix(previous, static_cast<std::int16_t>(-c));
        }
        previous = c;
    }
    if (previous != 0) table.StorePrefix(previous, static_cast<std::int16_t>(-(hi + 1)));
}

// The bit register, kept in locals while the codes are read and put back at the end; bytes
// come from the engine's block reader exactly as FillBits takes them.
struct CodeReader {
    EngineState& engine;
    std::uint32_t Buffer = 0;
    std::uint32_t Held = 0;

    int ReadCode(std::uint32_t width) {
        while (Held < width) {
            Buffer |= static_cast<std::uint32_t>(engine.NextInputByte()) << Held;
            Held += 8;
        }
        const int code = static_cast<int>(Buffer & LowMasks[width]);
        Buffer >>= width;
        Held -= width;
        return code;
    }
};

ExtractStatus DecodeCodes(EngineState& engine, CodeTable& table, OutputBuffer& out, CodeReader& reader) {
    std::uint8_t* const stack = engine.Window + DecodeStackOffset;
    std::uint32_t codeWidth = InitialCodeWidth;

    int previousCode = reader.ReadCode(InitialCodeWidth);
    std::uint8_t firstByte = static_cast<std::uint8_t>(previousCode);
    if (!out.PutOutputByte(firstByte)) return StatusWriteError;
    std::int64_t bitsLeft = static_cast<std::int64_t>(engine.CompressedSize) * 8 - InitialCodeWidth;

    while (!engine.Aborted && codeWidth <= bitsLeft) {
        const int code = reader.ReadCode(codeWidth);
        bitsLeft -= codeWidth;
        if (engine.InputExhausted) break;

        if (code == ControlCode) {
            const int subCode = reader.ReadCode(codeWidth);
            bitsLeft -= codeWidth;
            if (engine.InputExhausted) break;
            if (subCode == SubCodeWiden) {
                if (++codeWidth > MaxCodeWidth) return engine.Fail(Fault::CodeWidth);
            } else if (subCode == SubCodePartialClear) {
                FreeLeafCodes(table, stack);
            } else {
                return engine.Fail(Fault::ControlCode);
            }
            continue;  // PreviousCode and FirstByte stay; no entry is added
        }

        if (code < ControlCode) {
            firstByte = static_cast<std::uint8_t>(code);
            if (!out.PutOutputByte(firstByte)) return StatusWriteError;
        } else {
            int top = DecodeStackTop;
            int walked = code;
            if (table.LoadPrefix(code) < 0) {
                // A free code: in a sound stream the one being defined right now, whose string
                // is the previous string followed by that string's first byte.
                stack[top--] = firstByte;
                walked = previousCode;
            }
            // More steps than the table has codes means that the chain came back on itself.
            const int floor = top - TableCodeCount;
            while (walked > ControlCode) {
                if (top == floor) return engine.Fail(Fault::CodeChain);
                stack[top--] = table.Suffix(walked);
                walked = table.LoadPrefix(walked);
            }
            // The string's first byte goes out first, then the pushed bytes from the last pushed
            // on: putting it just below them makes the whole string one run of the stack.
            firstByte = static_cast<std::uint8_t>(walked);
            stack[top] = firstByte;
            if (!out.PutOutputBytes(stack + top, DecodeStackTop + 1 - top)) return StatusWriteError;
        }

        if (table.FreeCodeHead <= LastTableCode) {
            const int c = table.FreeCodeHead;
            table.FreeCodeHead = static_cast<std::int16_t>(-table.LoadPrefix(c));
            table.StorePrefix(c, static_cast<std::int16_t>(previousCode));
            table.Suffix(c) = firstByte;
        }
        previousCode = code;  // the code as read, not the one walked instead
    }

    if (engine.Aborted) return StatusAborted;
    if (engine.InputExhausted) return engine.Fail(Fault::InputEnded);
    return out.FlushOutputBuffer() ? StatusOk : StatusWriteError;
}

}  // namespace

ExtractStatus ExpandShrunk(EngineState& engine) {
    if (engine.CompressedSize == DeferredSizeMarker) return StatusUnsupported;
    engine.ResetInput();
    engine.WindowPos = 0;

    std::memset(engine.Window, 0, WindowSize);
    CodeTable table{engine.Window + PrefixTableOffset, engine.Window + SuffixTableOffset, FirstTableCode};
    // Every code links to the next; the last code's link ends the list.
    for (int c = FirstTableCode; c < LastTableCode; ++c)
        table.StorePrefix(c, static_cast<std::int16_t>(-(c + 1)));
    table.StorePrefix(LastTableCode, -EndOfFreeList);
    OutputBuffer out{engine, engine.Window, 0};
    CodeReader reader{engine};

    const ExtractStatus status = DecodeCodes(engine, table, out, reader);
    engine.BitBuffer = reader.Buffer;
    engine.BitsHeld = static_cast<std::uint8_t>(reader.Held);
    return status;
}

}  // namespace unzip

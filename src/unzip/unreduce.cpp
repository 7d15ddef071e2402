// Methods 2 to 5, reducing with compression factors 1 to 4: a byte stream rebuilt from a bit
// stream through per-byte follower sets, then expanded by a small run/match state machine.
//
// Each byte is predicted from the byte rebuilt before it (marker, length and distance bytes
// included, not the output): a flag bit 0 and a short index pick one of that byte's followers,
// a flag bit 1 (or an empty set) sends the byte in 8 plain bits. The sets sit in a fixed 256 x 64
// table so that a follower is one index away; an index beyond a set's size reads the zero
// entries after it, which is what the format leaves those patterns to mean.
//
// The rebuilt bytes then run through the expansion: the marker 144 starts a match (or stands
// for itself when followed by 0); the factor decides how the byte after the marker splits into
// length and distance bits. Matches copy from the first 16 KiB of the Window, used as a ring
// and written out each time it fills; before the first write-out every position not reached yet
// still holds the extractor's zeros, which a match reaching before the entry's start must yield.
//
// No input is refused; the loop ends when the expected size is produced or the input runs out,
// and the entry extractor's CRC check judges the result. An abort request stops it before the
// next byte, as it stops every other method.
#include <array>
#include <memory>

#include "unzip/engine.h"
#include "unzip/methods.h"
#include "unzip/ring.h"

namespace unzip {
namespace {

constexpr std::uint16_t FirstReduceMethod = 2;  // factor = method - 1
constexpr int FactorCount = 4;

constexpr int ByteValues = 256;
constexpr int MaxFollowers = 64;  // row width; a set holds 0..63 followers
constexpr std::uint8_t FollowerCountBits = 6;
constexpr std::uint8_t PlainByteBits = 8;

constexpr std::uint8_t MarkerByte = 144;  // DLE
constexpr std::int32_t MinMatchLength = 3;

constexpr std::uint32_t RingSize = 16384;  // the first 16 KiB of the Window

// Per-factor splits of the byte after the marker (index 0 unused).
constexpr std::int32_t ReduceLengthMask[FactorCount + 1] = {0, 127, 63, 31, 15};
constexpr std::int32_t ReduceDistanceShift[FactorCount + 1] = {0, 7, 6, 5, 4};
constexpr std::int32_t ReduceDistanceMask[FactorCount + 1] = {0, 1, 3, 7, 15};

// FollowerIndexBits[n]: bits of an index into a set of n followers, at least 1 (8 for the
// empty set, which is never indexed).
constexpr std::array<std::uint8_t, MaxFollowers> MakeFollowerIndexBits() {
    std::array<std::uint8_t, MaxFollowers> bits{};
    bits[0] = 8;
    for (int n = 1; n < MaxFollowers; ++n) {
        std::uint8_t width = 1;
        while ((1 << width) < n) ++width;
        bits[n] = width;
    }
    return bits;
}
constexpr std::array<std::uint8_t, MaxFollowers> FollowerIndexBits = MakeFollowerIndexBits();

struct FollowerSets {
    std::uint8_t Count[ByteValues];
    std::unique_ptr<std::uint16_t[]> Table;  // ByteValues rows of MaxFollowers entries, zeroed

    std::uint16_t At(int row, int index) const { return Table[row * MaxFollowers + index]; }
};

// The sets are sent for byte values 255 down to 0: a 6-bit count, then that many bytes.
void ReadFollowerSets(EngineState& engine, FollowerSets& sets) {
    for (int b = ByteValues - 1; b >= 0; --b) {
        const int count = static_cast<int>(engine.TakeBits(FollowerCountBits));
        sets.Count[b] = static_cast<std::uint8_t>(count);
        for (int i = 0; i < count; ++i)
            sets.Table[b * MaxFollowers + i] = static_cast<std::uint16_t>(engine.TakeBits(PlainByteBits));
    }
}

using Ring = OutputRing<RingSize>;

enum class Expansion { Plain, AfterMarker, LengthByte, DistanceByte };

}  // namespace

ExtractStatus ExpandReduced(EngineState& engine, std::uint16_t Method) {
    engine.InputExhausted = false;
    engine.ResetInput();
    const int factor = Method - (FirstReduceMethod - 1);
    if (factor < 1 || factor > FactorCount) return StatusUnsupported;  // the dispatch never does this
    const std::int32_t lengthMask = ReduceLengthMask[factor];
    const std::int32_t distanceShift = ReduceDistanceShift[factor];
    const std::int32_t distanceMask = ReduceDistanceMask[factor];

    FollowerSets sets;
    sets.Table = std::make_unique<std::uint16_t[]>(ByteValues * MaxFollowers);  // zero-filled
    ReadFollowerSets(engine, sets);

    Ring ring{engine, engine.Window};
    std::int64_t bytesLeft = engine.UncompressedSize;
    Expansion state = Expansion::Plain;
    std::int32_t v = 0;
    std::int32_t len = 0;
    std::uint8_t lastByte = 0;

    while (bytesLeft > 0 && !engine.InputExhausted) {
        if (engine.Aborted) return StatusAborted;

        std::uint8_t ch;
        const int n = sets.Count[lastByte];
        if (n == 0 || engine.TakeBits(1) != 0) {
            ch = static_cast<std::uint8_t>(engine.TakeBits(PlainByteBits));
        } else {
            ch = static_cast<std::uint8_t>(
                sets.At(lastByte, static_cast<int>(engine.TakeBits(FollowerIndexBits[n]))));
        }

        switch (state) {
            case Expansion::Plain:
                if (ch == MarkerByte) {
                    state = Expansion::AfterMarker;
                } else {
                    --bytesLeft;
                    if (!ring.Put(ch)) return StatusWriteError;
                }
                break;
            case Expansion::AfterMarker:
                if (ch == 0) {
                    --bytesLeft;
                    if (!ring.Put(MarkerByte)) return StatusWriteError;
                    state = Expansion::Plain;
                } else {
                    v = ch;
                    len = v & lengthMask;
                    state = len == lengthMask ? Expansion::LengthByte : Expansion::DistanceByte;
                }
                break;
            case Expansion::LengthByte:
                len += ch;
                state = Expansion::DistanceByte;
                break;
            case Expansion::DistanceByte: {
                const std::int32_t length = len + MinMatchLength;
                const std::int32_t distance = ((v >> distanceShift) & distanceMask) * 256 + ch + 1;
                bytesLeft -= length;
                const std::uint32_t source = (ring.Pos - static_cast<std::uint32_t>(distance)) & 0xFFFF;
                if (!ring.CopyMatch(source, static_cast<std::uint32_t>(length))) return StatusWriteError;
                state = Expansion::Plain;
                break;
            }
        }
        lastByte = ch;
    }

    return engine.WriteWindow(static_cast<std::uint16_t>(ring.Pos)) ? StatusOk : StatusWriteError;
}

}  // namespace unzip

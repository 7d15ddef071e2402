// Builds the fast loop's decoding tables (the format is described in inflate_tables.h).
//
// The codes are canonical (RFC 1951, section 3.2.2): taken by length, then by symbol, each
// code is the previous one plus 1, shifted left when the length grows. The stream sends a
// code's first bit first and the bit register delivers the first bit as its lowest, so a
// code of length L is stored at the index that is the code with its L bits reversed, and
// at every index whose low L bits are that (the higher index bits belong to what follows).
//
// Codes longer than the first level share their first RootBits bits with the codes that
// come next in canonical order; all the codes under one such prefix go into one subtable,
// indexed by the bits after the prefix. Its size is found as the careful builder finds
// its deeper tables' sizes: start with the current code's remaining bits, and widen while
// the codes of the next lengths still to be placed cannot fill what is left of it (the
// codes of one length come in order, so they fill the subtable before the next prefix
// begins). Slots that no code reaches, in an incomplete code, hold an invalid entry.
//
// The opening is the careful builder's own (huffman.h: counting, the check of the lengths,
// the sort and the reversed codes): an over-subscribed code is refused, and patterns left at
// the longest length make the code incomplete unless that length is 1.
#include "unzip/inflate_tables.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "unzip/huffman.h"

namespace unzip {

namespace {

constexpr FastEntry InvalidEntry = FastExceptional;

// The entry of symbol `s` whose code has `codeBits` bits at its level.
constexpr FastEntry SymbolEntry(int s, int codeBits, std::uint16_t simpleCount, const std::uint16_t* base,
                                const std::uint16_t* extra) {
    const auto bits = static_cast<FastEntry>(codeBits);
    if (s < simpleCount) {
        if (s < 256) return FastLiteral | static_cast<FastEntry>(s) << FastValueShift | bits;
        return FastExceptional | FastEndOfBlock | bits;
    }
    const std::uint16_t e = extra[s - simpleCount];
    if (e == InvalidExtra) return InvalidEntry | bits;
    return static_cast<FastEntry>(base[s - simpleCount]) << FastValueShift | bits << FastCodeBitsShift |
           (bits + e);
}

constexpr void Fill(FastEntry* slots, std::uint32_t first, std::uint32_t step, std::uint32_t end, FastEntry entry) {
    for (std::uint32_t i = first; i < end; i += step) slots[i] = entry;
}

// Copies slots [0, size) to [size, 2 size).
constexpr void Double(FastEntry* slots, std::uint32_t size) {
    if (std::is_constant_evaluated()) {
        for (std::uint32_t i = 0; i < size; ++i) slots[size + i] = slots[i];
    } else {
        std::memcpy(slots + size, slots, size * sizeof(FastEntry));
    }
}

constexpr BuildResult MakeFastTable(const std::uint16_t* lengths, int count, std::uint16_t simpleCount,
                            const std::uint16_t* base, const std::uint16_t* extra, int maxRootBits, FastEntry* slots,
                            int capacity, FastTable& table) {
    table.Slots = slots;
    int& rootBits = table.RootBits;
    LengthCounts<MaxDeflateCodeBits> counts;
    if (!CountLengths(lengths, count, counts)) return BuildResult::BadInput;
    const int* const lengthCount = counts.Count;
    const auto [minLen, maxLen] = UsedLengthsOf(lengthCount, MaxDeflateCodeBits);
    table.MinCodeBits = minLen;
    table.MaxCodeBits = maxLen;
    if (maxLen == 0) {
        rootBits = 0;
        slots[0] = InvalidEntry;
        return BuildResult::Complete;
    }
    const std::int32_t spare = FreePatterns(lengthCount, minLen, maxLen);
    if (spare < 0) return BuildResult::BadInput;
    const bool incomplete = spare != 0;

    // The symbols by length and then by symbol; those with a code start at `first`.
    std::uint16_t sorted[LiteralLengthSymbols > CodeLengthSymbols ? LiteralLengthSymbols : CodeLengthSymbols];
    SortByLength(lengths, counts, sorted);
    const int first = lengthCount[0];

    rootBits = maxLen < maxRootBits ? maxLen : maxRootBits;
    const std::uint32_t rootSize = std::uint32_t{1} << rootBits;
    if (rootSize > static_cast<std::uint32_t>(capacity)) return BuildResult::BadInput;

    // The first level, one length at a time: the codes of length L are stored in a table of
    // 2^L slots, which is then doubled, so that each lands at every index its L bits lead.
    // Slots that only lead to longer codes are overwritten at their length (or by a link).
    std::uint32_t reversed = 0; // the current code in reading order; a longer length adds a 0 at its end
    int i = first;
    std::uint32_t size = std::uint32_t{1} << (minLen < rootBits ? minLen : rootBits);
    if (incomplete) Fill(slots, 0, 1, size, InvalidEntry);
    for (int len = minLen; len <= rootBits; ++len) {
        for (const int end = i + lengthCount[len]; i < end; ++i) {
            slots[reversed] = SymbolEntry(sorted[i], len, simpleCount, base, extra);
            reversed = NextReversed(reversed, len);
        }
        if (len < rootBits) {
            Double(slots, size);
            size *= 2;
        }
    }

    // The longer codes, in subtables after the first level.
    int left[MaxDeflateCodeBits + 1] = {}; // codes of each length not placed yet
    for (int len = rootBits + 1; len <= maxLen; ++len) left[len] = lengthCount[len];
    std::uint32_t nextFree = rootSize; // first slot after the subtables made so far
    std::uint32_t prefix = rootSize;   // first-level index of the current subtable; none yet
    std::uint32_t subStart = 0;
    int subBits = 0;
    for (; i < count; ++i) {
        const int s = sorted[i];
        const int len = lengths[s];
        --left[len];
        const std::uint32_t lead = reversed & (rootSize - 1);
        if (lead != prefix) {
            // A new subtable: as wide as the codes still to come under this prefix need.
            prefix = lead;
            subBits = len - rootBits;
            std::int32_t room = (std::int32_t{1} << subBits) - (left[len] + 1);
            while (room > 0 && rootBits + subBits < maxLen) {
                ++subBits;
                room = room * 2 - left[rootBits + subBits];
            }
            subStart = nextFree;
            nextFree += std::uint32_t{1} << subBits;
            if (nextFree > static_cast<std::uint32_t>(capacity)) return BuildResult::BadInput; // never, by the bound
            if (incomplete) Fill(slots, subStart, 1, nextFree, InvalidEntry);
            slots[lead] = FastExceptional | FastLink | subStart << FastValueShift |
                          static_cast<FastEntry>(subBits) << FastCodeBitsShift | static_cast<FastEntry>(rootBits);
        }
        const int rest = len - rootBits;
        Fill(slots, subStart + (reversed >> rootBits), std::uint32_t{1} << rest,
             subStart + (std::uint32_t{1} << subBits), SymbolEntry(s, rest, simpleCount, base, extra));
        reversed = NextReversed(reversed, len);
    }
    return incomplete && maxLen != 1 ? BuildResult::Incomplete : BuildResult::Complete;
}

constexpr int FixedLiteralRootBits = 9;  // the longest fixed literal/length code
constexpr int FixedDistanceRootBits = 5; // every fixed distance code
static_assert(FixedLiteralRootBits <= FastLiteralRootBits && FixedDistanceRootBits <= FastDistanceRootBits);

template <int Slots>
struct BuiltTable {
    FastEntry Slot[Slots];
    FastTable Table; // Slots left null: a constant cannot point into itself while it is made
    BuildResult Result;
};

// Builds a fixed table into a constant: `RootBits` (its longest code) at first, widened to
// `WideBits`.
template <int RootBits, int WideBits>
constexpr BuiltTable<1 << WideBits> MakeFixed(const std::uint16_t* lengths, int count, std::uint16_t simpleCount,
                                              const std::uint16_t* base, const std::uint16_t* extra) {
    FastEntry slots[1 << WideBits] = {};
    FastTable table{};
    BuiltTable<1 << WideBits> t{};
    t.Result = MakeFastTable(lengths, count, simpleCount, base, extra, RootBits, slots, 1 << RootBits, table);
    WidenFirstLevel(slots, table, WideBits);
    for (int i = 0; i < (1 << WideBits); ++i) t.Slot[i] = slots[i];
    t.Table = {nullptr, table.RootBits, table.MinCodeBits, table.MaxCodeBits};
    return t;
}

constexpr int FixedLiteralWideBits = WideFirstLevels ? FastLiteralRootBits : FixedLiteralRootBits;
constexpr int FixedDistanceWideBits = WideFirstLevels ? FastDistanceRootBits : FixedDistanceRootBits;

constexpr BuiltTable<1 << FixedLiteralWideBits> MakeFixedLiterals() {
    std::uint16_t lengths[LiteralLengthSymbols] = {};
    for (int s = 0; s < LiteralLengthSymbols; ++s) lengths[s] = FixedLiteralLength(s);
    return MakeFixed<FixedLiteralRootBits, FixedLiteralWideBits>(lengths, LiteralLengthSymbols, SimpleLiteralSymbols,
                                                                 DeflateLengthBase, DeflateLengthExtra);
}

constexpr BuiltTable<1 << FixedDistanceWideBits> MakeFixedDistances() {
    std::uint16_t lengths[FixedDistanceSymbols] = {};
    for (int s = 0; s < FixedDistanceSymbols; ++s) lengths[s] = FixedDistanceLength;
    return MakeFixed<FixedDistanceRootBits, FixedDistanceWideBits>(lengths, FixedDistanceSymbols, 0,
                                                                   DeflateDistanceBase, DeflateDistanceExtra);
}

constexpr auto FixedLiterals = MakeFixedLiterals();
constexpr auto FixedDistances = MakeFixedDistances();
static_assert(FixedLiterals.Result == BuildResult::Complete && FixedLiterals.Table.RootBits == FixedLiteralWideBits);
static_assert(FixedDistances.Result == BuildResult::Incomplete &&
              FixedDistances.Table.RootBits == FixedDistanceWideBits);

} // namespace

BuildResult BuildFastTable(const std::uint16_t* Lengths, int Count, std::uint16_t SimpleCount,
                   const std::uint16_t* BaseValues, const std::uint16_t* ExtraBits, int MaxRootBits,
                   FastEntry* Slots, int Capacity, FastTable& Table) {
    return MakeFastTable(Lengths, Count, SimpleCount, BaseValues, ExtraBits, MaxRootBits, Slots, Capacity, Table);
}

FastTable FixedFastLiterals() {
    FastTable t = FixedLiterals.Table;
    t.Slots = FixedLiterals.Slot;
    return t;
}
FastTable FixedFastDistances() {
    FastTable t = FixedDistances.Table;
    t.Slots = FixedDistances.Slot;
    return t;
}

} // namespace unzip

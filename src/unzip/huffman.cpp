// Builds the lookup tables that decode a canonical prefix code, for inflate and explode.
//
// The decoders read bits least significant first, so a table is indexed by the code's
// bits in the order they arrive: the code is kept bit-reversed (a "reading-order"
// counter) and stepped with a reversed increment, and a code shorter than its table's
// index bits is stored at every index whose low bits are that code. The first-level
// table is as wide as the caller asks (within the shortest and the longest code), so
// common codes take one lookup; longer codes continue through links into deeper tables.
// A deeper table grows one bit at a time only while the next lengths cannot fill what is
// left of it, which keeps sparse long codes in small tables, and it is cut where the
// end-of-block code ends, so that code is found with as few lookups as possible.
//
// An incomplete code is walked as if it had extra codes of the longest length; those
// filler codes become invalid slots, so a decoder meets a clean "no such code" instead
// of stale memory. Each table is one allocation: a header slot (slot count, next table
// of the chain) and its slots; the chain lets one call free everything a build made.
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "unzip/huffman.h"
#include "unzip/tables_testing.h"

namespace unzip {

namespace {

constexpr int MaxLevels = MaxCodeLength + 1;   // one more than the deepest possible table
constexpr std::uint16_t EndOfBlockSymbol = 256; // whose length cuts deeper tables
constexpr std::uint16_t FirstNonLiteral = 256;  // simple symbols from here on are OpEndOfBlock

// Allocations still let through before every one is refused; negative: all let through.
std::atomic<int> allocationsAllowed{-1};

// Allocates one table of 2^bits zeroed slots behind a header slot; returns slot 0.
DecodeEntry* AllocateTable(int bits) {
    if (TableAllocationRefused()) return nullptr;
    const std::size_t slots = std::size_t{1} << bits;
    auto* block = static_cast<DecodeEntry*>(std::calloc(slots + 1, sizeof(DecodeEntry)));
    if (block == nullptr) return nullptr;
    block[0].Value = static_cast<std::uint16_t>(slots); // 2^16 (a single 16-bit code) wraps to 0
    return block + 1;
}

DecodeEntry* Header(DecodeEntry* table) { return table - 1; }

// The tables one build has made, in the order it made them.
struct Chain {
    DecodeEntry* First = nullptr; // head of the chain
    DecodeEntry* Last = nullptr;  // tail of the chain, where the next table is hung

    // Appends a new table to the chain; nullptr when memory is short.
    DecodeEntry* NewTable(int bits) {
        DecodeEntry* table = AllocateTable(bits);
        if (table == nullptr) return nullptr;
        if (Last == nullptr) First = table;
        else Header(Last)->Link = table;
        Last = table;
        return table;
    }

    void ReleaseAll() {
        FreeDecodeTable(First);
        First = Last = nullptr;
    }
};

// Index bits of a deeper table whose first code has length k, opened below `consumed`
// index bits: start with the bits that code needs, and widen while the codes of the next
// lengths leave part of the table unfilled (f counts the patterns still to fill).
int DeeperTableBits(const int* lengthCount, int k, int consumed, int remaining, int limit) {
    int j = k - consumed;
    std::int32_t f = std::int32_t{1} << j;
    if (f > remaining + 1) {
        f -= remaining + 1;
        ++j;
        int len = k;
        while (j < limit) {
            f *= 2;
            ++len;
            if (lengthCount[len] >= f) break;
            f -= lengthCount[len];
            ++j;
        }
    }
    return j;
}

} // namespace

BuildResult BuildDecodeTable(const std::uint16_t* Lengths, std::uint16_t Count, std::uint16_t SimpleCount,
                             const std::uint16_t* BaseValues, const std::uint16_t* ExtraBits, DecodeEntry*& Table,
                             std::int32_t& LookupBits) {
    Table = nullptr;
    if (Count > MaxSymbols) { // beyond the working arrays; no caller asks for it
        LookupBits = 0;
        return BuildResult::BadInput;
    }
    Chain chain;
    const int eobLength = Count > EndOfBlockSymbol ? Lengths[EndOfBlockSymbol] : MaxCodeLength;

    LengthCounts<MaxCodeLength> counts;
    if (!CountLengths(Lengths, Count, counts)) {
        LookupBits = 0;
        return BuildResult::BadInput;
    }
    int* const lengthCount = counts.Count; // codes of each length, fillers added to the longest below
    const auto [minLen, maxLen] = UsedLengthsOf(lengthCount, MaxCodeLength);
    if (maxLen == 0) { // no symbol has a code
        LookupBits = 0;
        return BuildResult::Complete;
    }
    if (LookupBits < minLen) LookupBits = minLen;
    if (LookupBits > maxLen) LookupBits = maxLen;

    // Check the code against the patterns each length leaves; what is left over at the
    // longest length is filled with invalid codes.
    const std::int32_t spare = FreePatterns(lengthCount, minLen, maxLen);
    if (spare < 0) return BuildResult::BadInput;
    lengthCount[maxLen] += spare;

    // The symbols by length, then by symbol; those with a code from withCode on.
    std::uint16_t sorted[MaxSymbols];
    SortByLength(Lengths, counts, sorted);
    const std::uint16_t* const withCode = sorted + lengthCount[0];
    const int symbolsWithCode = Count - lengthCount[0];

    // The walk. Level -1 means "no table yet"; arrays are indexed by level + 1.
    int tableBits[MaxLevels + 1] = {};  // index bits of the table at each level
    std::uint32_t prefix[MaxLevels + 1] = {}; // the code bits that lead to each level's table
    DecodeEntry* tables[MaxLevels + 1] = {};
    int level = -1;
    int consumed = 0; // index bits of all the tables above the current one
    std::uint32_t code = 0;
    int placed = 0;
    DecodeEntry slot{};

    for (int k = minLen; k <= maxLen; ++k) {
        for (int remaining = lengthCount[k]; remaining > 0; --remaining) {
            while (k > consumed + tableBits[level + 1]) {
                consumed += tableBits[level + 1];
                ++level;
                const int limit = maxLen - consumed < LookupBits ? maxLen - consumed : LookupBits;
                int j = DeeperTableBits(lengthCount, k, consumed, remaining, limit);
                if (j + consumed > eobLength && eobLength > consumed) j = eobLength - consumed;
                if (consumed == 0) j = LookupBits;

                DecodeEntry* table = chain.NewTable(j);
                if (table == nullptr) {
                    chain.ReleaseAll();
                    return BuildResult::OutOfMemory;
                }
                tables[level + 1] = table;
                if (level > 0) {
                    const std::uint32_t lead = code & ((std::uint32_t{1} << consumed) - 1);
                    prefix[level + 1] = lead;
                    const int upperBits = tableBits[level];
                    DecodeEntry& link = tables[level][lead >> (consumed - upperBits)];
                    link.Op = LinkOp(j);
                    link.Bits = static_cast<std::uint8_t>(upperBits);
                    link.Value = 0;
                    link.Link = table;
                }
                tableBits[level + 1] = j;
            }

            slot.Bits = static_cast<std::uint8_t>(k - consumed);
            slot.Link = nullptr;
            if (placed >= symbolsWithCode) {
                slot.Op = OpInvalid; // a filler code: Value stays the previous code's
            } else {
                const std::uint16_t s = withCode[placed++];
                if (s < SimpleCount) {
                    slot.Op = s < FirstNonLiteral ? OpLiteral : OpEndOfBlock;
                    slot.Value = s;
                } else if (BaseValues == nullptr || ExtraBits == nullptr) {
                    chain.ReleaseAll();
                    return BuildResult::BadInput;
                } else {
                    slot.Op = static_cast<std::uint8_t>(ExtraBits[s - SimpleCount] & 0xFF);
                    slot.Value = BaseValues[s - SimpleCount];
                }
            }

            DecodeEntry* table = tables[level + 1];
            const std::uint32_t size = std::uint32_t{1} << tableBits[level + 1];
            const std::uint32_t step = std::uint32_t{1} << (k - consumed);
            for (std::uint32_t i = code >> consumed; i < size; i += step) table[i] = slot;

            code = NextReversed(code, k); // the next code of length k

            // Back up to the table whose prefix the new code still shares.
            while ((code & ((std::uint32_t{1} << consumed) - 1)) != prefix[level + 1]) {
                --level;
                consumed -= tableBits[level + 1];
            }
        }
    }

    Table = chain.First;
    return spare != 0 && maxLen != 1 ? BuildResult::Incomplete : BuildResult::Complete;
}

bool TableAllocationRefused() {
    int allowed = allocationsAllowed.load(std::memory_order_relaxed);
    while (allowed >= 0) {
        if (allowed == 0) return true;
        if (allocationsAllowed.compare_exchange_weak(allowed, allowed - 1, std::memory_order_relaxed)) return false;
    }
    return false;
}

namespace testing {
void RefuseTableAllocationsAfter(int allowed) { allocationsAllowed.store(allowed < 0 ? -1 : allowed); }
} // namespace testing

void FreeDecodeTable(DecodeEntry* Table) {
    while (Table != nullptr) {
        DecodeEntry* header = Header(Table);
        DecodeEntry* next = header->Link;
        std::free(header);
        Table = next;
    }
}

} // namespace unzip

// Canonical prefix codes (RFC 1951, section 3.2.2) for the tests that write hand-made
// streams: shorter codes first, within a length by symbol; most significant bit first.
// And random complete codes, for the tests that compare decoders on many code shapes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

template <typename Length>
std::vector<std::uint32_t> CanonicalCodes(const std::vector<Length>& lengths) {
    unsigned count[17] = {};
    for (auto l : lengths) ++count[l];
    count[0] = 0;
    std::uint32_t next[17] = {};
    std::uint32_t code = 0;
    for (int bits = 1; bits <= 16; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<std::uint32_t> codes(lengths.size());
    for (std::size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
    return codes;
}

// The lengths of a random complete code of `codes` codes (at least 2), at most `maxLength`
// bits long, given to random symbols among `symbols`: start from two codes of one bit and
// split random codes in two, often the longest that can still grow, so that the deepest
// lengths are reached too.
inline std::vector<std::uint16_t> RandomCompleteLengths(std::mt19937& rng, int symbols, int codes, int maxLength) {
    std::vector<int> leaves = {1, 1};
    while (static_cast<int>(leaves.size()) < codes) {
        std::size_t i = rng() % leaves.size();
        if (rng() % 3 == 0)
            for (std::size_t j = 0; j < leaves.size(); ++j)
                if (leaves[j] > leaves[i] && leaves[j] < maxLength) i = j;
        if (leaves[i] >= maxLength) continue;
        ++leaves[i];
        leaves.push_back(leaves[i]);
    }
    std::vector<std::uint16_t> lengths(static_cast<std::size_t>(symbols), 0);
    std::vector<int> order(static_cast<std::size_t>(symbols));
    for (int s = 0; s < symbols; ++s) order[static_cast<std::size_t>(s)] = s;
    std::shuffle(order.begin(), order.end(), rng);
    for (std::size_t k = 0; k < leaves.size() && k < order.size(); ++k)
        lengths[static_cast<std::size_t>(order[k])] = static_cast<std::uint16_t>(leaves[k]);
    return lengths;
}

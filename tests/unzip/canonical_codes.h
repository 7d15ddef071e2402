// Canonical prefix codes (RFC 1951, section 3.2.2) for the tests that write hand-made
// streams: shorter codes first, within a length by symbol; most significant bit first.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Tools of the hostile-input suites: a bit writer for hand-made compressed streams,
// damaging archives (truncating, flipping bytes), and the contract every extraction must
// keep whatever its input — a status from the documented set, the engine released, no
// exception, and an output file only for StatusOk, whose content then matches the CRC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "unzip/unzip.h"

namespace hostile {

using Bytes = std::vector<std::uint8_t>;

// Writes bits least significant first, as deflate, implode and shrink streams read them.
class BitWriter {
  public:
    // `count` low bits of `value`, lowest first (extra bits, block headers, LZW codes).
    void Bits(std::uint32_t value, int count);
    // A prefix code of `length` bits, most significant bit of the code first (deflate's
    // Huffman codes are sent that way).
    void Code(std::uint32_t code, int length);
    void Byte(std::uint8_t value) { Bits(value, 8); }
    // Pads to a byte boundary with zero bits and gives the bytes.
    Bytes Finish();

  private:
    Bytes bytes_;
    std::uint32_t pending_ = 0;
    int pendingBits_ = 0;
};

// The first `length` bytes.
Bytes Truncated(const Bytes& archive, std::size_t length);
// The archive with about `perMille` / 1000 of its bytes replaced by different values,
// chosen by a fixed generator from `seed` (the same seed gives the same damage).
Bytes Flipped(const Bytes& archive, std::uint32_t seed, unsigned perMille);
// Lengths at which to cut an archive: every one up to `dense`, every one within `radius`
// of each of `marks` (record boundaries), and `spread` more evenly spaced; sorted, unique,
// all below `size`.
std::vector<std::size_t> CutLengths(std::size_t size, const std::vector<std::size_t>& marks,
                                    std::size_t dense, std::size_t radius, std::size_t spread);

// What one extraction did, for messages.
struct Outcome {
    unzip::ExtractStatus Status = unzip::StatusBusy;
    bool OutputLeft = false;
    std::string Problem;  // empty when the contract held
};

// Runs ExtractEntry(archive, output, ..., offset) and checks the contract; `expectedCrc`,
// when given, is what a StatusOk output must hash to.
Outcome ExtractChecked(const std::string& archive, std::int32_t offset, const std::string& output,
                       const std::uint32_t* expectedCrc = nullptr);
// Runs TestEntry and checks the contract (no file is involved).
Outcome TestChecked(const std::string& archive, std::int32_t offset);

bool KnownStatus(unzip::ExtractStatus status);

// Little-endian fields of a byte string (0 past its end).
std::uint32_t Get16(const Bytes& bytes, std::size_t at);
std::uint32_t Get32(const Bytes& bytes, std::size_t at);

}  // namespace hostile

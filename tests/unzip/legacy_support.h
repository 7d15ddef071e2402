// What the tests of the three older methods (shrink, reduce, implode) share: an LSB-first bit
// writer that makes hand-made streams readable, and a runner that puts one packed entry in a
// fresh archive, extracts it with the engine and hands back the status and the output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "unzip/unzip.h"
#include "zipbuilder.h"

namespace legacy {

using ziptest::Bytes;

// Writes values least significant bit first, as the engine's bit reader takes them.
class BitWriter {
  public:
    void Put(std::uint32_t value, int count);             // the low `count` bits of value, lowest first
    void PutBitsMsbFirst(std::uint32_t code, int count);  // a code sent from its top bit down
    void PutBytes(const Bytes& bytes);  // whole bytes; the writer must be on a byte boundary
    std::size_t BitCount() const { return bits_; }
    Bytes Finish() const;  // the bytes written, the last one padded with zero bits

  private:
    Bytes bytes_;
    std::size_t bits_ = 0;
};

struct RunResult {
    unzip::ExtractStatus Status = unzip::StatusOk;
    bool OutputExists = false;
    Bytes Output;
};

// Extracts the entry at `headerOffset` of the archive at `hostArchive` into a fresh folder.
RunResult ExtractFrom(const std::string& hostArchive, std::uint32_t headerOffset,
                      platform::WindowHandle notify = platform::NoWindow, std::int16_t notifyId = 0);

// Writes `entry`, followed by a small stored entry (so that read-ahead finds real bytes after
// the data, as in any archive), and extracts it.
RunResult ExtractEntryAlone(const ziptest::ZipEntry& entry);

// As ExtractEntryAlone, with the CRC and uncompressed size of `expected` and the given data.
RunResult ExtractPacked(std::uint16_t method, std::uint16_t flags, const Bytes& packed,
                        const Bytes& expected);

Bytes ToBytes(const std::string& text);

}  // namespace legacy

// Fuzz target: inflate differential. The input is compressed by zlib (used here only as a
// black-box compressor), wrapped in a deflated ZIP entry and extracted by our engine; the
// output must come back byte for byte, with StatusOk, whatever zlib's settings, from the
// fast decoding loop (each of its compiled routines) and from the careful loop alone.
//
// The first bytes choose zlib's settings, so that the fuzzer reaches every kind of block
// (stored, fixed, dynamic), empty flush blocks, block boundaries mid-stream and both
// header forms (sizes in the local header, or deferred to a data descriptor):
//
//   0      level = value % 10, strategy = (value / 10) % 5 (default, filtered, Huffman only, RLE, fixed)
//   1      window bits = 9 + value % 7, memory level = 1 + (value / 7) % 9
//   2      0: one call; otherwise the data is fed in chunks of value * 64 bytes (at least 1/16 of
//          it), each ended by a flush
//   3      bits 0-1: flush kind (sync, full, partial, block); bit 2: alternate the level between chunks;
//          bit 3: sizes and CRC deferred to a data descriptor; bit 4: also run the entry tester
//   4..    the data
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "common/fuzz_support.h"
#include "packdefs/records.h"
#include "platform/platform.h"
#include "unzip/inflate_testing.h"
#include "unzip/engine.h"
#include "unzip/unzip.h"

namespace {

using fuzzsupport::Bytes;

constexpr std::size_t ControlBytes = 4;
constexpr std::size_t ChunkUnit = 64;
constexpr std::size_t MaxFlushes = 16;
constexpr int Strategies[5] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
constexpr int Flushes[4] = {Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_PARTIAL_FLUSH, Z_BLOCK};
constexpr std::uint8_t OptionAlternateLevel = 0x04;
constexpr std::uint8_t OptionDescriptor = 0x08;
constexpr std::uint8_t OptionAlsoTest = 0x10;

// One compressor per (window bits, memory level), reset for each input: setting one up
// costs large allocations, which under the address sanitizer dominate a run.
struct EndDeflate {
    void operator()(z_stream* stream) const {
        deflateEnd(stream);
        delete stream;
    }
};

z_stream& Compressor(int windowBits, int memLevel) {
    static std::map<std::pair<int, int>, std::unique_ptr<z_stream, EndDeflate>> compressors;
    auto& slot = compressors[{windowBits, memLevel}];
    if (!slot) {
        slot.reset(new z_stream{});
        if (deflateInit2(slot.get(), Z_DEFAULT_COMPRESSION, Z_DEFLATED, -windowBits, memLevel,
                         Z_DEFAULT_STRATEGY) != Z_OK)
            fuzzsupport::Fail("zlib would not start");
    } else if (deflateReset(slot.get()) != Z_OK) {
        fuzzsupport::Fail("zlib would not reset");
    }
    return *slot;
}

// Runs deflate over `input` with `flush` until it has taken all input and, for Z_FINISH,
// ended the stream.
void Pump(z_stream& stream, Bytes& out, int flush) {
    unsigned char buffer[16384];
    int result = Z_OK;
    do {
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        result = deflate(&stream, flush);
        if (result == Z_STREAM_ERROR) fuzzsupport::Fail("zlib refused its own stream");
        out.insert(out.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
    } while (stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
}

Bytes Compress(const std::uint8_t* control, const std::uint8_t* data, std::size_t size) {
    const int level = control[0] % 10;
    const int strategy = Strategies[(control[0] / 10) % 5];
    const int windowBits = 9 + control[1] % 7;
    const int memLevel = 1 + (control[1] / 7) % 9;
    // At most MaxFlushes flushes: each full flush makes zlib clear its hash table, which
    // would otherwise cost more than everything else together on long inputs.
    const std::size_t chunk =
        control[2] == 0 ? 0 : std::max<std::size_t>(control[2] * ChunkUnit, size / MaxFlushes + 1);
    const int flush = Flushes[control[3] & 3];

    z_stream& stream = Compressor(windowBits, memLevel);
    if (deflateParams(&stream, level, strategy) != Z_OK) fuzzsupport::Fail("zlib refused its settings");
    Bytes out;
    std::size_t done = 0;
    bool high = false;
    while (chunk != 0 && size - done > chunk) {
        stream.next_in = const_cast<Bytef*>(data + done);
        stream.avail_in = static_cast<uInt>(chunk);
        Pump(stream, out, flush);
        done += chunk;
        if (control[3] & OptionAlternateLevel) {
            high = !high;
            // deflateParams flushes what it holds; give it room until it has.
            unsigned char buffer[16384];
            int result = Z_BUF_ERROR;
            do {
                stream.next_out = buffer;
                stream.avail_out = sizeof buffer;
                result = deflateParams(&stream, high ? 9 : 1, strategy);
                out.insert(out.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
            } while (result == Z_BUF_ERROR && stream.avail_out == 0);
        }
    }
    stream.next_in = const_cast<Bytef*>(data + done);
    stream.avail_in = static_cast<uInt>(size - done);
    Pump(stream, out, Z_FINISH);
    return out;
}

Bytes BuildArchive(const Bytes& packed, const std::uint8_t* data, std::size_t size, bool descriptor) {
    const std::uint32_t crc = fuzzsupport::Crc32(data, size);
    const auto packedSize = static_cast<std::uint32_t>(packed.size());
    const auto plainSize = static_cast<std::uint32_t>(size);
    Bytes out;
    const std::string name = "d";
    fuzzsupport::PutLocalHeader(out, {.Flags = descriptor ? packdefs::FlagDataDescriptor : std::uint16_t{0},
                                      .Method = packdefs::MethodDeflated,
                                      .Crc = descriptor ? 0 : crc,
                                      .PackedSize = descriptor ? 0 : packedSize,
                                      .Size = descriptor ? 0 : plainSize,
                                      .NameLength = static_cast<std::uint32_t>(name.size())});
    fuzzsupport::PutText(out, name);
    out.insert(out.end(), packed.begin(), packed.end());
    if (descriptor) fuzzsupport::PutDataDescriptor(out, crc, packedSize, plainSize);
    return out;
}

unzip::ExtractStatus Run(bool toFile, const std::string& archive, const std::string& output) {
    try {
        return toFile ? unzip::ExtractEntry(archive.c_str(), output.c_str(), 0, 0, platform::NoWindow, 0)
                      : unzip::TestEntry(archive.c_str(), 0, platform::NoWindow, 0);
    } catch (const std::exception& error) {
        fuzzsupport::Fail(error.what());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < ControlBytes) return 0;
    static const std::string archivePath = fuzzsupport::ScratchPath("inflate", ".zip");
    static const std::string outputPath = fuzzsupport::ScratchPath("inflate-out", ".bin");
    const std::uint8_t* plain = data + ControlBytes;
    const std::size_t plainSize = size - ControlBytes;

    const Bytes packed = Compress(data, plain, plainSize);
    fuzzsupport::WriteFile(archivePath,
                           BuildArchive(packed, plain, plainSize, (data[3] & OptionDescriptor) != 0));

    // The fast loop (its BMI2 routine where the processor has it), its routine for every
    // processor, and the careful loop alone.
    for (const int loop : {0, 1, 2}) {
        const bool fast = loop < 2;
        unzip::testing::SetInflateFastLoop(fast);
        unzip::testing::SetInflateBmi2(loop == 0);
        const unzip::ExtractStatus status = Run(true, archivePath, outputPath);
        unzip::testing::SetInflateFastLoop(true);
        unzip::testing::SetInflateBmi2(true);
        const auto fail = [loop](const char* what, long long detail) {
            static const char* const names[] = {"fast", "fast (every processor's)", "careful"};
            std::fprintf(stderr, "inflate, with the %s loop:\n", names[loop]);
            fuzzsupport::Fail(what, detail);
        };
        if (status != unzip::StatusOk) fail("zlib's stream was not extracted", status);
        Bytes output;
        if (!fuzzsupport::ReadFile(outputPath, output)) fail("no output for a good entry", 0);
        if (output.size() != plainSize) fail("output size differs", static_cast<long long>(output.size()));
        for (std::size_t i = 0; i < plainSize; ++i)
            if (output[i] != plain[i]) fail("output differs at byte", static_cast<long long>(i));
        fuzzsupport::RemoveFile(outputPath);
    }

    if (data[3] & OptionAlsoTest) {
        const unzip::ExtractStatus tested = Run(false, archivePath, outputPath);
        if (tested != unzip::StatusOk) fuzzsupport::Fail("the entry tester refused zlib's stream", tested);
    }
    if (unzip::ProcessEngine().EngineBusy) fuzzsupport::Fail("the engine stayed claimed");
    return 0;
}

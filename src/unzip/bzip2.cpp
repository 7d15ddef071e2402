// bzip2 (method 12) through libbz2: the data is one bzip2 stream, as the bzip2 program
// writes it (BZh, its blocks, the stream's own CRC). libbz2 checks the stream's CRCs; the
// engine checks the entry's CRC-32 as for every method. Memory is bounded by the format
// (at most 900 kB blocks: under 4 MB).
#include <bzlib.h>

#include <climits>

#include "unzip/engine.h"
#include "unzip/extra_methods.h"
#include "unzip/library_input.h"

namespace unzip {

namespace {

constexpr int NoVerbosity = 0;
constexpr int FastAlgorithm = 0;  // libbz2's small-memory mode off

struct Bzip2Stream {
    bz_stream Stream{};
    bool Started = false;
    ~Bzip2Stream() {
        if (Started) BZ2_bzDecompressEnd(&Stream);
    }
};

}  // namespace

ExtractStatus ExpandBzip2(EngineState& engine) {
    LibraryInput input(engine);
    Bzip2Stream bzip2;
    if (BZ2_bzDecompressInit(&bzip2.Stream, NoVerbosity, FastAlgorithm) != BZ_OK)
        return engine.Fail(Fault::NoMemory);
    bzip2.Started = true;
    bz_stream& s = bzip2.Stream;
    return RunLibraryDecoder(
        engine, input,
        [&s](const std::uint8_t* in, std::size_t inSize, std::uint8_t* out, std::size_t outSize) {
            s.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));  // libbz2 does not write it
            s.avail_in = static_cast<unsigned>(inSize);
            s.next_out = reinterpret_cast<char*>(out);
            s.avail_out = static_cast<unsigned>(outSize);
            const int result = BZ2_bzDecompress(&s);
            const Step step{inSize - s.avail_in, outSize - s.avail_out, StepEnd::Going};
            switch (result) {
                case BZ_OK:
                    return step;
                case BZ_STREAM_END:
                    return Step{step.Taken, step.Made, StepEnd::StreamEnd};
                case BZ_MEM_ERROR:
                    return Step{step.Taken, step.Made, StepEnd::NoMemory};
                default:
                    return Step{step.Taken, step.Made, StepEnd::Damaged};
            }
        });
}

}  // namespace unzip

// XZ (method 95) through liblzma: the data is one .xz stream, as the xz program writes it,
// with its own integrity check, which liblzma verifies; the engine checks the entry's
// CRC-32 as for every method. The memory a stream may ask for is limited to
// LibraryMemoryLimit().
#include <lzma.h>

#include "unzip/engine.h"
#include "unzip/extra_methods.h"
#include "unzip/library_input.h"
#include "unzip/lzma_step.h"

namespace unzip {

ExtractStatus ExpandXz(EngineState& engine) {
    LibraryInput input(engine);
    LzmaStream xz;
    const lzma_ret started = lzma_stream_decoder(&xz.Stream, LibraryMemoryLimit(), 0);
    if (started != LZMA_OK)
        return engine.Fail(started == LZMA_MEM_ERROR ? Fault::NoMemory : Fault::CompressedStream);
    return RunLibraryDecoder(engine, input,
                             [&xz](const std::uint8_t* in, std::size_t inSize, std::uint8_t* out,
                                   std::size_t outSize) { return xz.Decode(in, inSize, out, outSize); });
}

}  // namespace unzip

// Zstandard (method 93) through libzstd: the data is one or more Zstandard frames, as the
// zstd program writes them. When the entry's size is known, a frame's end with data left
// goes on with the next frame; when it is not, the first frame's end ends the entry. The
// window a frame may ask for is limited to LibraryMemoryLimit().
#include <zstd.h>
#include <zstd_errors.h>

#include <memory>

#include "unzip/engine.h"
#include "unzip/extra_methods.h"
#include "unzip/library_input.h"

namespace unzip {

namespace {

struct ContextFree {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

// log2 of the largest window allowed, within what this build's libzstd accepts.
int WindowLogLimit() {
    int log = 0;
    while ((std::uint64_t{2} << log) <= LibraryMemoryLimit()) ++log;
    const ZSTD_bounds bounds = ZSTD_dParam_getBounds(ZSTD_d_windowLogMax);
    return log < bounds.upperBound ? log : bounds.upperBound;
}

}  // namespace

ExtractStatus ExpandZstd(EngineState& engine) {
    LibraryInput input(engine);
    const std::unique_ptr<ZSTD_DCtx, ContextFree> context(ZSTD_createDCtx());
    if (!context) return engine.Fail(Fault::NoMemory);
    ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, WindowLogLimit());
    return RunLibraryDecoder(
        engine, input,
        [&](const std::uint8_t* in, std::size_t inSize, std::uint8_t* out, std::size_t outSize) {
            ZSTD_inBuffer from{in, inSize, 0};
            ZSTD_outBuffer to{out, outSize, 0};
            const std::size_t result = ZSTD_decompressStream(context.get(), &to, &from);
            if (ZSTD_isError(result))
                return Step{from.pos, to.pos,
                            ZSTD_getErrorCode(result) == ZSTD_error_memory_allocation ? StepEnd::NoMemory
                                                                                      : StepEnd::Damaged};
            // 0: a frame ended, its output all flushed; another may follow within the entry.
            const bool entryEnded = result == 0 && !input.DataAfter(from.pos);
            return Step{from.pos, to.pos, entryEnded ? StepEnd::StreamEnd : StepEnd::Going};
        });
}

}  // namespace unzip

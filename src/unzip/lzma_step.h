// One liblzma stream as a library decoder step (library_input.h), shared by the LZMA and
// XZ methods, the two files that reach liblzma.
#pragma once

#include <lzma.h>

#include <cstddef>
#include <cstdint>

#include "unzip/library_input.h"

namespace unzip {

struct LzmaStream {
    lzma_stream Stream = LZMA_STREAM_INIT;
    ~LzmaStream() { lzma_end(&Stream); }

    Step Decode(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out, std::size_t outSize) {
        Stream.next_in = in;
        Stream.avail_in = inSize;
        Stream.next_out = out;
        Stream.avail_out = outSize;
        const lzma_ret result = lzma_code(&Stream, LZMA_RUN);
        const std::size_t taken = inSize - Stream.avail_in;
        const std::size_t made = outSize - Stream.avail_out;
        switch (result) {
            case LZMA_OK:
                return {taken, made, StepEnd::Going};
            case LZMA_STREAM_END:
                return {taken, made, StepEnd::StreamEnd};
            case LZMA_MEM_ERROR:
                return {taken, made, StepEnd::NoMemory};
            default:  // damaged data, an unknown format or check, a memory limit reached
                return {taken, made, StepEnd::Damaged};
        }
    }
};

}  // namespace unzip

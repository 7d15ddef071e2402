// LZMA (method 14) through liblzma. The data opens with a small header (the LZMA SDK's
// version, the size of the properties, the five bytes of properties: packdefs/records.h),
// then a raw LZMA stream. General-purpose bit 1 says that the stream ends with an
// end-of-stream marker; without it, the entry's uncompressed size ends it. liblzma's
// LZMA1EXT filter takes that size and, told so, also accepts a marker right after it. A
// dictionary larger than LibraryMemoryLimit() is refused as damage; where the uncompressed
// size is known, the dictionary is no larger than it, as no match can reach further back.
#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "packdefs/records.h"
#include "unzip/engine.h"
#include "unzip/extra_methods.h"
#include "unzip/library_input.h"
#include "unzip/lzma_step.h"

namespace unzip {

namespace {

namespace LzmaHeader = packdefs::LzmaHeader;
constexpr std::uint64_t UnknownSize = UINT64_MAX;  // liblzma's value for "ended by its marker"

// Takes `count` bytes of the entry's data into `into`, across blocks; false when the data
// ends first.
bool TakeBytes(LibraryInput& input, std::uint8_t* into, std::size_t count) {
    while (count > 0) {
        std::size_t size = input.Size();
        if (size == 0) return false;
        if (size > count) size = count;
        std::memcpy(into, input.Data(), size);
        input.Take(size);
        into += size;
        count -= size;
    }
    return true;
}

struct OptionsFree {
    void* Options = nullptr;
    ~OptionsFree() { std::free(Options); }  // liblzma allocates them with malloc
};

}  // namespace

ExtractStatus ExpandLzma(EngineState& engine) {
    LibraryInput input(engine);
    std::uint8_t header[LzmaHeader::Size + LzmaHeader::PropertiesSize];
    if (!TakeBytes(input, header, LzmaHeader::Size)) return engine.Fail(Fault::InputEnded);
    if (packdefs::ReadLe16(header + LzmaHeader::PropertiesSizeAt) != LzmaHeader::PropertiesSize)
        return engine.Fail(Fault::CompressedStream);
    std::uint8_t* properties = header + LzmaHeader::Size;
    if (!TakeBytes(input, properties, LzmaHeader::PropertiesSize)) return engine.Fail(Fault::InputEnded);

    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    OptionsFree owned;
    const lzma_ret decoded =
        lzma_properties_decode(&filters[0], nullptr, properties, LzmaHeader::PropertiesSize);
    owned.Options = filters[0].options;
    if (decoded != LZMA_OK)
        return engine.Fail(decoded == LZMA_MEM_ERROR ? Fault::NoMemory : Fault::CompressedStream);
    auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
    const bool sizeKnown =
        !(engine.GeneralFlags & packdefs::FlagLzmaEndMarker) && engine.UncompressedSize != DeferredSizeMarker;
    if (sizeKnown && static_cast<std::uint64_t>(engine.UncompressedSize) < options->dict_size)
        options->dict_size = std::max(static_cast<std::uint32_t>(engine.UncompressedSize), LZMA_DICT_SIZE_MIN);
    if (options->dict_size > LibraryMemoryLimit()) return engine.Fail(Fault::CompressedStream);
    const std::uint64_t size = sizeKnown ? static_cast<std::uint64_t>(engine.UncompressedSize) : UnknownSize;
    options->ext_size_low = static_cast<std::uint32_t>(size);
    options->ext_size_high = static_cast<std::uint32_t>(size >> 32);
    options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;

    LzmaStream lzma;
    const lzma_ret started = lzma_raw_decoder(&lzma.Stream, filters);
    if (started != LZMA_OK)
        return engine.Fail(started == LZMA_MEM_ERROR ? Fault::NoMemory : Fault::CompressedStream);
    return RunLibraryDecoder(engine, input,
                             [&lzma](const std::uint8_t* in, std::size_t inSize, std::uint8_t* out,
                                     std::size_t outSize) { return lzma.Decode(in, inSize, out, outSize); });
}

}  // namespace unzip

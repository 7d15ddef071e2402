// Registration of the library of further methods with the engine. Which library methods a
// build has is decided when it is configured (src/unzip/CMakeLists.txt): natively all of
// them; the Windows builds have deflate64 and decryption alone.
#include "unzip/extra.h"

#include <atomic>

#include "packdefs/records.h"
#include "unzip/extension.h"
#include "unzip/extra_methods.h"
#include "unzip/library_input.h"

namespace unzip {

namespace {

struct ExtraMethod {
    std::uint16_t Method;
    MethodRoutine Routine;
};

std::atomic<std::uint64_t> MemoryLimit{std::uint64_t{1} << 31};

constexpr ExtraMethod Methods[] = {
    {packdefs::MethodDeflate64, ExpandDeflate64},
#ifdef VANDOLIER_HAVE_BZIP2
    {packdefs::MethodBzip2, ExpandBzip2},
#endif
#ifdef VANDOLIER_HAVE_LZMA
    {packdefs::MethodLzma, ExpandLzma},           {packdefs::MethodXz, ExpandXz},
#endif
#ifdef VANDOLIER_HAVE_ZSTD
    {packdefs::MethodZstd, ExpandZstd},
#endif
};

}  // namespace

void RegisterExtraMethods() {
    for (const ExtraMethod& m : Methods) RegisterMethod(m.Method, m.Routine);
    RegisterDecryption(StartDecryption);  // the cryptographic library starts with the first AES entry
}

std::uint64_t LibraryMemoryLimit() {
    return MemoryLimit.load(std::memory_order_relaxed);
}

namespace testing {
void SetLibraryMemoryLimit(std::uint64_t Bytes) {
    MemoryLimit.store(Bytes, std::memory_order_relaxed);
}
}  // namespace testing

std::vector<std::uint16_t> ExtraMethods() {
    std::vector<std::uint16_t> methods;
    for (const ExtraMethod& m : Methods) methods.push_back(m.Method);
    return methods;
}

}  // namespace unzip

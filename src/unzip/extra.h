// The library of further methods: deflate64 (our own, beside inflate), the methods of
// bzip2, LZMA, XZ and Zstandard through their libraries, where this build has them, and
// decryption (the traditional PKWARE cipher, and WinZip's AES through libgcrypt).
//
// A program that wants them links the `unzip_extra` library and calls
// RegisterExtraMethods once at its start, before any entry runs; the engine then
// decompresses and decrypts them like its own methods. The installer does not: it links the
// engine alone.
#pragma once

#include <cstdint>
#include <vector>

namespace unzip {

// Registers every method and the decryption this build has with the engine.
void RegisterExtraMethods();

// The methods this build of the library registers, by number.
std::vector<std::uint16_t> ExtraMethods();

namespace testing {
// Lowers the memory a library may take for one entry (2 GiB by default), for a fuzzer that
// runs within a smaller limit of its own. Not while an entry runs.
void SetLibraryMemoryLimit(std::uint64_t Bytes);
}  // namespace testing

}  // namespace unzip

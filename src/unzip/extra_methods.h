// The routines of the library of further methods (unzip/extra.h), each in a file of its
// own, which RegisterExtraMethods hands to the engine (unzip/extension.h).
#pragma once

#include "unzip/engine.h"
#include "unzip/extension.h"
#include "unzip/unzip.h"

namespace unzip {

ExtractStatus ExpandDeflate64(EngineState& engine);  // method 9, deflate64.cpp
ExtractStatus ExpandBzip2(EngineState& engine);      // method 12, bzip2.cpp (libbz2)
ExtractStatus ExpandLzma(EngineState& engine);       // method 14, lzma.cpp (liblzma)
ExtractStatus ExpandZstd(EngineState& engine);       // method 93, zstd.cpp (libzstd)
ExtractStatus ExpandXz(EngineState& engine);         // method 95, xz.cpp (liblzma)

// Decryption: the traditional PKWARE cipher (decrypt.cpp) and WinZip's AES (aes.cpp, the
// one file that reaches the cryptographic library).
ExtractStatus StartDecryption(EngineState& engine, const EncryptedEntry& entry);
ExtractStatus StartAesDecryption(EngineState& engine, const EncryptedEntry& entry);
// Prepares the cryptographic library for use on any thread, once, on the first call;
// false when it cannot be (an AES entry is then unsupported).
bool StartCryptoLibrary();

}  // namespace unzip

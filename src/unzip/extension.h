// Where a library of further methods and the decryption layer join the engine.
//
// The engine decompresses its own methods (stored, shrunk, reduced, imploded, deflated)
// and links nothing else in: a program that wants more (deflate64, the methods of bzip2,
// LZMA, XZ and Zstandard libraries, decryption) links the library that has them and
// registers it once at start, before any entry runs (unzip/extra.h). The installer does
// not, and so carries none of it.
//
// A registered method routine has the contract of the engine's own: it finds the archive
// at the entry's data and the input state as the local header left it (so it performs
// ResetInput before its first read), reads its input only through RefillInput (or
// NextInputByte and FillBits), writes its whole output, in order, through WriteWindow or
// WriteOutput, tests Aborted and InputExhausted in its loops, and on StatusOk leaves the
// input just after the last byte of its data (InputPos, with BitsHeld 0), so that a data
// descriptor can be read next.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/platform.h"
#include "unzip/engine.h"
#include "unzip/unzip.h"

namespace unzip {

using MethodRoutine = ExtractStatus (*)(EngineState& engine);

// Makes `Routine` the one that decompresses `Method` (below MaxRegisteredMethod). Not for
// the engine's own methods, and not while an entry runs.
constexpr std::uint16_t MaxRegisteredMethod = 127;
void RegisterMethod(std::uint16_t Method, MethodRoutine Routine);

// What the entry extractor knows of an encrypted entry when its decryption starts.
struct EncryptedEntry {
    const platform::Secret& Password;
    std::uint16_t HeaderMethod;           // the local header's method (99 for AES)
    std::uint16_t Flags;                  // the local header's general-purpose flags
    std::uint32_t DateTime;               // the local header's packed DOS date and time
    std::uint32_t Crc;                    // the CRC-32 the local header gives
    std::uint64_t DataOffset;             // where the entry's data starts in the archive
    std::span<const std::uint8_t> Extra;  // the local header's extra field
};

// Starts the decryption of an entry: the archive stands at the entry's data and
// CompressedSize counts the whole of it (DeferredSizeMarker when unknown). Reads what the
// encryption puts before the data and checks the password against it; on StatusOk puts
// the entry's EntryDecryption into engine.Decryption and leaves the archive at the
// encrypted data, CompressedSize counting that data alone. Else StatusWrongPassword, or
// a read or archive error recorded with engine.Fail.
using DecryptionStarter = ExtractStatus (*)(EngineState& engine, const EncryptedEntry& entry);
void RegisterDecryption(DecryptionStarter Starter);

}  // namespace unzip

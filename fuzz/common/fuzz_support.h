// What the fuzz targets share: scratch files in the temporary folder, written and read
// through the platform layer (the engine and the reader take file names, not buffers),
// a little-endian writer for building archives around the fuzzer's bytes (with the record
// layout of packdefs/records.h), a CRC-32 written apart from the engine's so that it can
// judge the engine's, and a hard stop that every target uses for a broken invariant.
//
// The same target sources build two ways: linked with libFuzzer (clang, sanitizers) and
// linked with replay_main.cpp (any compiler, mingw included) so that a saved input can be
// run again without libFuzzer, natively or under Wine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzsupport {

using Bytes = std::vector<std::uint8_t>;

// A scratch file name in the temporary folder, unique to this process and `tag`
// (Windows-style, as the platform layer takes it). The file is not created.
std::string ScratchPath(const std::string& tag, const std::string& extension);

// Writes `bytes` to `path`, replacing it; stops the process when that fails (a target
// that cannot write its input tests nothing).
void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size);
inline void WriteFile(const std::string& path, const Bytes& bytes) {
    WriteFile(path, bytes.data(), bytes.size());
}
// The whole file, or false when it cannot be read.
bool ReadFile(const std::string& path, Bytes& bytes);
bool FileExists(const std::string& path);
void RemoveFile(const std::string& path);

// The standard CRC-32 (reflected, polynomial 0xEDB88320), written apart from the engine's.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size);

// Little-endian appenders.
void Put16(Bytes& out, std::uint32_t value);
void Put32(Bytes& out, std::uint32_t value);
void PutBytes(Bytes& out, const std::uint8_t* data, std::size_t size);
void PutText(Bytes& out, const std::string& text);

// The fixed part of a local file header (packdefs::LocalHeader), each field as given and
// "version needed" 2.0; the name and extra field are the caller's to append.
struct LocalHeaderFields {
    std::uint16_t Flags = 0;
    std::uint16_t Method = 0;
    std::uint32_t DateTime = 0x2B4A6C21;  // 2001-10-10 13:33:02, a valid stamp
    std::uint32_t Crc = 0;
    std::uint32_t PackedSize = 0;
    std::uint32_t Size = 0;
    std::uint32_t NameLength = 0;
    std::uint32_t ExtraLength = 0;
};
void PutLocalHeader(Bytes& out, const LocalHeaderFields& header);
// A data descriptor with its signature and 4-byte sizes.
void PutDataDescriptor(Bytes& out, std::uint32_t crc, std::uint32_t packedSize, std::uint32_t size);

// True when the environment variable FUZZ_VERBOSE is set: targets then print what each
// input did (for replays; never inside a fuzzing run).
bool Verbose();

// Reports a broken invariant and aborts, so that libFuzzer (or the replay) records the
// input as a crash.
[[noreturn]] void Fail(const char* what, long long detail = 0);

}  // namespace fuzzsupport

// The libFuzzer entry point every target defines.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// Scratch files go through the platform layer rather than the C library so that their
// names are the Windows-style paths the engine is handed, on every backend. A scratch name
// carries a random process tag: several fuzzers or replays may run side by side.
#include "fuzz_support.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "packdefs/records.h"
#include "platform/platform.h"

namespace fuzzsupport {

namespace {

constexpr std::uint32_t TempPathCapacity = 300;
constexpr std::uint32_t CrcPolynomial = 0xEDB88320u;
constexpr std::uint16_t VersionNeeded = 20;  // 2.0, enough for every method the engine reads

// The tag is made on the first call and then kept, so within one process the same arguments to
// ScratchPath give the same name every time. The mask keeps 32 bits, which print as exactly eight
// hex digits.
const std::string& ProcessTag() {
    static const std::string tag = [] {
        std::random_device device;
        const auto ticks =
            static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
        char text[32];
        std::snprintf(text, sizeof text, "%08llx", (ticks ^ device()) & 0xFFFFFFFFull);
        return std::string(text);
    }();
    return tag;
}

// Built on first use. Entry n is what the CRC register becomes after the eight bits of n are
// shifted out, low bit first: 128 shifts down to 1 in seven steps, and the eighth leaves the
// polynomial itself.
const std::array<std::uint32_t, 256>& CrcTable() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? CrcPolynomial ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

}  // namespace

std::string ScratchPath(const std::string& tag, const std::string& extension) {
    char folder[TempPathCapacity];
    const std::uint32_t length = platform::TempPath(folder, TempPathCapacity);
    // A length that reaches the capacity counts as a failure too, so the string below never takes
    // bytes from beyond the buffer.
    if (length == 0 || length >= TempPathCapacity) Fail("no temporary folder");
    // Nothing is put between the folder and the name, so the folder must already end in a
    // separator.
    return std::string(folder, length) + "vdfuzz-" + ProcessTag() + "-" + tag + extension;
}

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    platform::FileHandle file = platform::NoFile;
    if (platform::CreateWrite(path.c_str(), file) != platform::IoOk) Fail("cannot create a scratch file");
    std::uint32_t done = 0;
    const platform::IoResult written =
        size == 0 ? platform::IoOk : platform::Write(file, data, static_cast<std::uint32_t>(size), done);
    platform::Close(file);
    // The count written is compared with the full size, not the 32-bit one passed to Write, so a
    // size that does not fit 32 bits also stops here.
    if (written != platform::IoOk || (size != 0 && done != size)) Fail("cannot write a scratch file");
}

// Use the bytes only after true: a failed open leaves the old content, a failed size query empties
// it, and a failed or short read leaves a full-length buffer.
bool ReadFile(const std::string& path, Bytes& bytes) {
    platform::FileHandle file = platform::NoFile;
    if (platform::OpenRead(path.c_str(), file) != platform::IoOk) return false;
    std::uint64_t size = 0;
    bool good = platform::FileSize(file, size) == platform::IoOk && size <= UINT32_MAX;
    bytes.assign(good ? size : 0, 0);
    std::uint32_t done = 0;
    if (good && size != 0)
        good = platform::Read(file, bytes.data(), static_cast<std::uint32_t>(size), done) == platform::IoOk &&
               done == size;
    platform::Close(file);
    return good;
}

bool FileExists(const std::string& path) {
    return platform::GetAttributes(path.c_str()) != platform::InvalidAttributes;
}

void RemoveFile(const std::string& path) {
    platform::DeleteFile(path.c_str());
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    // The register starts as all ones and is inverted at the end, so empty input gives 0.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) crc = CrcTable()[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Bits above the low 16 are dropped: 0x12345 is written as 45 23.
void Put16(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(Bytes& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

void PutBytes(Bytes& out, const std::uint8_t* data, std::size_t size) {
    // An empty vector may hand over a null pointer, so nothing is done with it when the size is 0.
    if (size != 0) out.insert(out.end(), data, data + size);
}

void PutText(Bytes& out, const std::string& text) {
    PutBytes(out, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The order of the calls is the record's layout, 30 bytes in all. The lengths are not checked
// against what follows, which lets a target write false ones.
void PutLocalHeader(Bytes& out, const LocalHeaderFields& header) {
    Put32(out, packdefs::LocalHeader::Signature);
    Put16(out, VersionNeeded);
    Put16(out, header.Flags);
    Put16(out, header.Method);
    Put32(out, header.DateTime);
    Put32(out, header.Crc);
    Put32(out, header.PackedSize);
    Put32(out, header.Size);
    Put16(out, header.NameLength);
    Put16(out, header.ExtraLength);
}

void PutDataDescriptor(Bytes& out, std::uint32_t crc, std::uint32_t packedSize, std::uint32_t size) {
    Put32(out, packdefs::DataDescriptor::Signature);
    Put32(out, crc);
    Put32(out, packedSize);
    Put32(out, size);
}

bool Verbose() {
    // The environment is read once; a variable set to an empty value counts as set.
    static const bool verbose = std::getenv("FUZZ_VERBOSE") != nullptr;
    return verbose;
}

void Fail(const char* what, long long detail) {
    std::fprintf(stderr, "fuzz invariant broken: %s (%lld)\n", what, detail);
    std::fflush(stderr);
    std::abort();
}

}  // namespace fuzzsupport

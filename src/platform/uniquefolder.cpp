// New folders and files with names nobody could have taken before us.
//
// A folder (or file) made in a place that others can write to (a temporary folder) is safe to use
// only if it is new: one that exists already may be a link, or hold files that someone
// prepared. So the name is made of random letters, the folder is created with a call
// that fails when the name exists, and a name that exists is never reused, only replaced
// by another random one. The randomness is the system's (std::random_device), not the
// clock or the process id, which another program can guess.
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#include "platform/internal.h"
#include "platform/platform.h"

namespace platform {

namespace {

constexpr std::size_t RandomLetters = 16;  // 64 bits of the system's randomness
constexpr int Attempts = 16;               // names tried before giving up on IoAlreadyExists
constexpr const char* HexDigits = "0123456789abcdef";
constexpr unsigned BitsPerLetter = 4;
constexpr std::uint32_t LetterMask = (1u << BitsPerLetter) - 1;
constexpr unsigned BitsPerDraw = 32;  // what one call of std::random_device gives

std::string RandomName() {
    // One source per thread, kept: making one probes the processor (cpuid, which a virtual
    // machine traps at a high cost), and an extraction asks for a name per file. Each draw
    // is still the system's randomness.
    thread_local std::random_device source;
    std::string name;
    while (name.size() < RandomLetters) {
        std::uint32_t bits = source();
        for (unsigned used = 0; used < BitsPerDraw && name.size() < RandomLetters; used += BitsPerLetter) {
            name += HexDigits[bits & LetterMask];
            bits >>= BitsPerLetter;
        }
    }
    return name;
}

}  // namespace

IoResult MakeUniqueFolder(const std::string& parent, const char* prefix, std::string& folder) {
    folder.clear();
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        const std::string candidate = parent + prefix + RandomName();
        const IoResult made = internal::MakePrivateFolder(candidate.c_str());
        if (made == IoOk) {
            folder = candidate + "\\";
            return IoOk;
        }
        if (made != IoAlreadyExists) return made;
    }
    return IoAlreadyExists;
}

IoResult CreateUniqueFile(const std::string& folder, const char* prefix, std::string& path, FileHandle& file,
                          std::uint32_t permissions) {
    path.clear();
    file = NoFile;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        const std::string candidate = folder + prefix + RandomName();
        const IoResult made = internal::CreateNewFile(candidate.c_str(), file, permissions);
        if (made == IoOk) {
            path = candidate;
            return IoOk;
        }
        if (made != IoFileExists) return made;
    }
    return IoFileExists;
}

}  // namespace platform

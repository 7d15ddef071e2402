/*
 * Gives the test suites conversions between host and Windows-style paths, scratch folders,
 * byte-level file access, and reproducible data with checksums. Path helpers meet at the two
 * converters: the fixture lookup converts to Windows style and back to test the folder, while
 * TempDir stores the host form and derives the other on request. TempDir and CurrentFolderGuard do
 * their work in constructor and destructor, so their scope decides when cleanup happens.
 */
#include "testsupport.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace testsupport {

std::string ToPlatformPath(const std::string& hostPath) {
    std::string out = hostPath;
    if (!out.empty() && out[0] == '/') out = "Z:" + out;
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

std::string ToHostPath(const std::string& platformPath) {
#ifdef _WIN32
    return platformPath;
#else
    // Drops whichever drive letter is there, so "Z:\tmp\x" and "C:\tmp\x" both give "/tmp/x".
    std::string out = platformPath;
    if (out.size() >= 2 && out[1] == ':') out = out.substr(2);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
#endif
}

std::string FixturesDir() {
    const std::string dir = ToPlatformPath(VANDOLIER_FIXTURES_DIR);
    // With the error code, a folder that cannot be examined counts as absent instead of throwing.
    std::error_code ec;
    if (!fs::is_directory(fs::path(ToHostPath(dir)), ec)) return {};
    return dir;
}

bool HaveFixtures() { return !FixturesDir().empty(); }

std::string Fixture(const std::string& name) { return FixturesDir() + "\\" + name; }

TempDir::TempDir() {
    // The counter separates folders made within one process, and the clock stamp makes a clash
    // between processes unlikely.
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() /
                             ("vandolier-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        std::error_code ec;
        // Gives false when the folder already exists, so a leftover is not adopted and the next
        // number is tried.
        if (fs::create_directory(candidate, ec)) {
            host_ = candidate.string();
            while (host_.size() > 1 && (host_.back() == '/' || host_.back() == '\\')) host_.pop_back();
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken rights away from the folder, which could block its removal. The error
    // codes keep the destructor from throwing.
    fs::permissions(host_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(host_, ec);
}

std::string TempDir::Join(const std::string& relative) const {
    std::string rel = relative;
    for (char& c : rel)
        if (c == '/') c = '\\';
    return Path() + "\\" + rel;
}

std::string TempDir::HostJoin(const std::string& relative) const {
    std::string rel = relative;
    for (char& c : rel)
        if (c == '\\') c = '/';
    return (fs::path(host_) / rel).string();
}

std::vector<std::uint8_t> ReadBytes(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + hostPath);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& hostPath, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + hostPath);
}

bool FileExists(const std::string& hostPath) {
    std::error_code ec;
    return fs::exists(hostPath, ec);
}

std::vector<std::uint8_t> NoiseBytes(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> out(size);
    // Xorshift stays at zero once its state is zero; the added 1 makes seed 0 start from 1, whose
    // first byte is 0x21.
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return out;
}

std::uint32_t ReferenceCrc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // The subtraction gives an all-ones mask when the low bit is set and zero otherwise, so
        // the polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

CurrentFolderGuard::CurrentFolderGuard() : saved_(platform::CurrentFolder()) {}

CurrentFolderGuard::~CurrentFolderGuard() {
    platform::ChangeFolder(saved_.c_str());
}

}  // namespace testsupport

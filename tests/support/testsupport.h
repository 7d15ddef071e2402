// Helpers shared by the test suites: the reference archives, temporary folders, and
// paths in the Windows style that the platform layer takes, on both backends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The folder of the reference archives in Windows style, or "" when it is absent.
std::string FixturesDir();
bool HaveFixtures();
// Full Windows-style path of one reference archive.
std::string Fixture(const std::string& name);

// A host path (as std::filesystem gives it) in the Windows style the platform layer
// takes: on Linux "/tmp/x" becomes "Z:\tmp\x" (every drive maps to "/" by default).
std::string ToPlatformPath(const std::string& hostPath);
// And back: a Windows-style path as a path std::filesystem can open on this host.
std::string ToHostPath(const std::string& platformPath);

// A fresh, empty folder removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Host() const { return host_; }       // host path, no trailing separator
    std::string Path() const { return ToPlatformPath(host_); } // Windows style, no trailing "\"
    // Windows-style path of `relative` (with "\" or "/" separators) inside the folder.
    std::string Join(const std::string& relative) const;
    std::string HostJoin(const std::string& relative) const;

private:
    std::string host_;
};

// Keeps the process's current folder (and, on posix, the current drive) and puts it back
// at the end of the scope, for tests of what moves it.
class CurrentFolderGuard {
  public:
    CurrentFolderGuard();
    ~CurrentFolderGuard();
    CurrentFolderGuard(const CurrentFolderGuard&) = delete;
    CurrentFolderGuard& operator=(const CurrentFolderGuard&) = delete;

  private:
    std::string saved_;
};

std::vector<std::uint8_t> ReadBytes(const std::string& hostPath);
void WriteBytes(const std::string& hostPath, const std::vector<std::uint8_t>& bytes);
bool FileExists(const std::string& hostPath);

// Deterministic bytes that do not compress: xorshift noise from `seed`.
std::vector<std::uint8_t> NoiseBytes(std::size_t size, std::uint32_t seed);

// The standard CRC-32 of a byte string, computed independently of the engine.
std::uint32_t ReferenceCrc32(const std::uint8_t* data, std::size_t size);

}  // namespace testsupport

#define SKIP_WITHOUT_FIXTURES()                                                              \
    do {                                                                                     \
        if (!::testsupport::HaveFixtures())                                                  \
            GTEST_SKIP() << "reference archives not found (../shared/fixtures beside the project)"; \
    } while (0)

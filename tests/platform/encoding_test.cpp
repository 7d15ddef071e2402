// The path encoding: in UTF-8 mode a name in any script reaches the system whole on both
// backends; in the default ANSI mode Windows reads names in the ANSI code page (Windows-1252,
// as in the test prefixes and every text of the installer) and posix passes the bytes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "file_helpers.h"
#include "platform/platform.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using platformtest::WriteWhole;
using testsupport::CurrentFolderGuard;
using testsupport::TempDir;

#ifdef _WIN32
constexpr bool OnWindows = true;
#else
constexpr bool OnWindows = false;
#endif

// Sets the encoding for one scope and puts the default back.
class EncodingScope {
  public:
    explicit EncodingScope(PathEncoding encoding) { SetPathEncoding(encoding); }
    ~EncodingScope() { SetPathEncoding(PathEncoding::Ansi); }
};


// A host path from UTF-8 text (a plain string would be read in the ANSI code page on Windows).
fs::path Utf8Path(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// The names in a host folder as the host's own API lists them, in UTF-8 (the bytes on posix).
std::set<std::string> HostNames(const fs::path& hostFolder) {
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(hostFolder)) {
        const std::u8string name = item.path().filename().u8string();
        names.insert(std::string(name.begin(), name.end()));
    }
    return names;
}

std::string ReadWhole(const std::string& path) {
    FileHandle file = NoFile;
    if (OpenRead(path.c_str(), file) != IoOk) return "<cannot open>";
    char buffer[64];
    std::uint32_t done = 0;
    Read(file, buffer, sizeof buffer, done);
    Close(file);
    return std::string(buffer, done);
}

TEST(PlatformPathEncoding, Utf8NamesReachTheSystemWhole) {
    TempDir dir;
    EncodingScope utf8(PathEncoding::Utf8);
    CurrentFolderGuard folderGuard;  // after the encoding: saves and puts back the folder in UTF-8
    const std::string name = "日本語-café.txt";
    const std::string path = dir.Join(name);

    ASSERT_EQ(WriteWhole(path, "written in UTF-8 mode"), IoOk);
    EXPECT_EQ(HostNames(dir.Host()), std::set<std::string>{name});
    EXPECT_EQ(ReadWhole(path), "written in UTF-8 mode");
    FileHandle file = NoFile;
    ASSERT_EQ(OpenRead(path.c_str(), file), IoOk);
    EXPECT_TRUE(IsSameFile(file, path.c_str()));
    EXPECT_EQ(Close(file), IoOk);
    CalendarTime stamp;
    EXPECT_TRUE(GetLastWriteTime(path.c_str(), stamp));

    EXPECT_EQ(GetAttributes(path.c_str()) & (AttrFolder | AttrReadOnly), 0u);
    ASSERT_TRUE(SetAttributes(path.c_str(), AttrReadOnly));
    EXPECT_EQ(DeleteFile(path.c_str()), IoAccessDenied);
    ASSERT_TRUE(SetAttributes(path.c_str(), 0));

    // A folder of that script, made, entered and read back as the current folder.
    const std::string folder = "Ελληνικά-Кириллица";
    ASSERT_EQ(MakeFolder(dir.Join(folder).c_str()), IoOk);
    ASSERT_EQ(ChangeFolder(dir.Join(folder).c_str()), IoOk);
    EXPECT_EQ(CurrentFolder(), dir.Join(folder));
    EXPECT_EQ(FullPath("ü.txt"), dir.Join(folder + "\\ü.txt"));
    EXPECT_EQ(WriteWhole("ü.txt", "relative"), IoOk);
    EXPECT_EQ(HostNames(fs::path(dir.Host()) / Utf8Path(folder)), std::set<std::string>{"ü.txt"});
    EXPECT_EQ(GetAttributes(dir.Join(folder).c_str()) & AttrFolder, AttrFolder);

    EXPECT_EQ(DeleteFile(path.c_str()), IoOk);
    EXPECT_EQ(DeleteFile(path.c_str()), IoFileNotFound);
    EXPECT_EQ(HostNames(dir.Host()), std::set<std::string>{folder});
}

TEST(PlatformPathEncoding, AnsiNamesAreTheAnsiCodePage) {
    TempDir dir;
    CurrentFolderGuard folderGuard;
    const std::string ansi = "caf\xE9.txt";  // "café.txt" in Windows-1252
    ASSERT_EQ(WriteWhole(dir.Join(ansi), "written in ANSI mode"), IoOk);
    // Windows reads the byte through the code page and holds "é"; posix keeps the byte.
    const std::string held = OnWindows ? "café.txt" : ansi;
    EXPECT_EQ(HostNames(dir.Host()), std::set<std::string>{held});
    {
        EncodingScope utf8(PathEncoding::Utf8);
        EXPECT_EQ(ReadWhole(dir.Join(held)), "written in ANSI mode");
    }
    // What the layer hands back is in the code page too.
    const std::string folder = "d\xE9j\xE0";  // "déjà"
    ASSERT_EQ(MakeFolder(dir.Join(folder).c_str()), IoOk);
    ASSERT_EQ(ChangeFolder(dir.Join(folder).c_str()), IoOk);
    EXPECT_EQ(CurrentFolder(), dir.Join(folder));
    EXPECT_EQ(FullPath(ansi.c_str()), dir.Join(folder + "\\" + ansi));
}

TEST(PlatformPathEncoding, TempPathKeepsItsContractInUtf8Mode) {
    char ansi[1024];
    const std::uint32_t length = TempPath(ansi, sizeof ansi);
    ASSERT_GT(length, 0u);
    EncodingScope utf8(PathEncoding::Utf8);
    char buffer[1024];
    EXPECT_EQ(TempPath(buffer, sizeof buffer), length);  // an ASCII folder in the test runs
    EXPECT_EQ(std::string(buffer), std::string(ansi));
    EXPECT_EQ(TempPath(buffer, length), length + 1);
    EXPECT_EQ(TempPath(nullptr, 0), length + 1);
}

}  // namespace

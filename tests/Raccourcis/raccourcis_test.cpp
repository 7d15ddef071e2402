// Tests of the shortcut maker against the real shell-link object and registry.
//
// Each test redirects HKEY_CURRENT_USER of this process to an empty key of its own
// (RegOverridePredefKey), so that it can give "Shell Folders" whatever values and types
// it needs without touching the profile it runs in, and so that a missing Explorer key
// can be shown. The shortcuts are read back through the shell-link object itself.
#include "Raccourcis/Raccourcis.h"

#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/winshell.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using Raccourcis::CreateShortcut;

// Parent of the key below. It is opened by itself in CreateShortcutRootTest, to show that a call
// made it when no value was ever set.
constexpr const char* ExplorerKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer";
constexpr const char* ShellFoldersKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr const char* Target = "C:\\program files\\zeb\\zeb.exe";
// The final separator matters: a working folder taken from Target keeps it, so this constant also
// serves as an expected value in the working folder cases.
constexpr const char* TargetFolder = "C:\\program files\\zeb\\";

// When the link can't be loaded the strings stay empty, and an empty string is also a valid
// expected value. Tests must therefore assert `loaded` before they compare the rest.
struct ReadBack {
    bool loaded = false;
    std::string path, workingDirectory, arguments;
};

// Goes through COM, so the calling thread must have initialised it, as CreateShortcutTest::SetUp
// does.
ReadBack ReadLink(const std::string& linkPath) {
    ReadBack result;
    platform::ShellLink link;
    result.loaded = SUCCEEDED(link.Load(linkPath.c_str()));
    if (result.loaded) {
        result.path = link.Path();
        result.workingDirectory = link.WorkingDirectory();
        result.arguments = link.Arguments();
    }
    return result;
}

// Gives each test its own registry root and its own desktop and Start menu folders. The folders
// exist after SetUp, but no "Shell Folders" value names them until the test asks for it, which
// lets a test start from a missing Explorer key.
class CreateShortcutTest : public ::testing::Test {
protected:
    void SetUp() override {
        // CoUninitialize must balance successful calls alone. S_FALSE (already initialised on this
        // thread) counts as a success, while a refused change of threading model does not, so the
        // outcome is kept for TearDown.
        comInitialized_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        // Shared by all the tests of the process. With the process id it gives each test a key
        // name of its own, even when two test processes run at once.
        static std::atomic<unsigned> counter{0};
        rootName_ = "Software\\VandolierTests\\Raccourcis-" + std::to_string(GetCurrentProcessId()) + "-" +
                    std::to_string(counter++);
        // Created before the redirection, so this path lies in the real HKEY_CURRENT_USER.
        // KEY_ALL_ACCESS is asked for because later calls work through this handle.
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, rootName_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &root_, nullptr),
                  ERROR_SUCCESS);
        // From here on, every use of HKEY_CURRENT_USER in the process lands under root_, including
        // those made by CreateShortcut. It is a process-wide switch, so TearDown has to undo it.
        ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, root_), ERROR_SUCCESS);
        // Join gives the path handed to the code under test and to Win32 calls, while HostJoin
        // gives the one for std::filesystem. Both name the same folder.
        desktop_ = temp_.Join("Bureau");
        startMenu_ = temp_.Join("Menu Demarrer");
        fs::create_directories(temp_.HostJoin("Bureau"));
        fs::create_directories(temp_.HostJoin("Menu Demarrer"));
    }

    // GoogleTest runs this even when an ASSERT in SetUp failed, so root_ may still be null and COM
    // may not have been initialised.
    void TearDown() override {
        // Must come before RegDeleteTreeA: rootName_ is relative to the real HKEY_CURRENT_USER,
        // and under the redirection the path would be looked up inside the test's own key and not
        // be found.
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        if (root_ != nullptr) RegCloseKey(root_);
        RegDeleteTreeA(HKEY_CURRENT_USER, rootName_.c_str());
        if (comInitialized_) CoUninitialize();
    }

    // Creates the missing keys on the way, Explorer included. Setting a name again replaces both
    // its data and its type. A failed ASSERT leaves just this helper, not the test that called it.
    void SetValue(const char* name, DWORD type, const void* data, DWORD size) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, ShellFoldersKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    void SetString(const char* name, const std::string& value, DWORD type = REG_SZ) {
        // The size counts the terminating null, as the registry expects for string types: "C:" is
        // stored as 3 bytes.
        SetValue(name, type, value.c_str(), static_cast<DWORD>(value.size() + 1));
    }
    // Sets no "Programs" value, so the group has nowhere to go but "programmes" unless the test
    // adds that value itself.
    void SetShellFolders() {
        SetString("Desktop", desktop_);
        SetString("Start Menu", startMenu_);
    }
    // Kept apart from SetUp because whether this folder exists decides where the group folder
    // goes.
    void MakeProgrammes() { fs::create_directories(temp_.HostJoin("Menu Demarrer\\programmes")); }

    // Uses the ANSI call, so the bytes of the path are read in the system's ANSI code page.
    // CreateShortcutScopeTest hides this with a version for UTF-8 names.
    bool Exists(const std::string& windowsPath) const {
        return GetFileAttributesA(windowsPath.c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    testsupport::TempDir temp_;
    std::string desktop_, startMenu_;

private:
    bool comInitialized_ = false;
    std::string rootName_;
    HKEY root_ = nullptr;
};

// Names of the files and folders under `hostFolder`, relative and sorted, folders with a
// trailing "/": what a call left behind, at a glance.
std::vector<std::string> Tree(const std::string& hostFolder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(hostFolder)) {
        // The generic form has forward slashes on every platform, which is how the expected lists
        // are written.
        std::string name = fs::relative(entry.path(), hostFolder).generic_string();
        if (entry.is_directory()) name += "/";
        names.push_back(name);
    }
    // Directory iteration has no set order. The sort goes by byte value, capitals first, so
    // expected lists must have "Menu Demarrer/Programs/" before "Menu Demarrer/programmes/", and
    // "dossier/" after both "Bureau/" and "Menu Demarrer/".
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(CreateShortcutTest, GivenLinkFolderTakesTheShortcutAsIsWithoutReadingTheRegistry) {
    // Values of a wrong type would raise if they were read.
    const DWORD number = 7;
    SetValue("Desktop", REG_DWORD, &number, sizeof number);
    SetValue("Start Menu", REG_DWORD, &number, sizeof number);
    fs::create_directories(temp_.HostJoin("dossier"));
    const std::string folder = temp_.Join("dossier") + "\\"; // the separator ends up doubled

    // Both flags are true and a group is named, yet a folder given by the caller overrides them
    // all: the tree below shows no shortcut on the desktop and no group folder.
    CreateShortcut("Essai", "C:\\x\\y.exe", "-a \"b c\"", "D:\\travail", folder, "programmes\\ZEB", true, true);

    EXPECT_EQ(Tree(temp_.Host()), (std::vector<std::string>{"Bureau/", "Menu Demarrer/", "dossier/",
                                                             "dossier/Essai.lnk"}));
    // CreateShortcut joins folder and name with a separator of its own, so the path holds two in a
    // row, which Windows reads as one.
    const ReadBack link = ReadLink(folder + "\\Essai.lnk");
    ASSERT_TRUE(link.loaded);
    EXPECT_EQ(link.path, "C:\\x\\y.exe");
    EXPECT_EQ(link.workingDirectory, "D:\\travail");
    EXPECT_EQ(link.arguments, "-a \"b c\"");

    // A second call replaces the file with an identical one.
    const auto first = testsupport::ReadBytes(temp_.HostJoin("dossier/Essai.lnk"));
    CreateShortcut("Essai", "C:\\x\\y.exe", "-a \"b c\"", "D:\\travail", folder, "programmes\\ZEB", true, true);
    EXPECT_EQ(testsupport::ReadBytes(temp_.HostJoin("dossier/Essai.lnk")), first);
}

// The "Programs" value of "Shell Folders": absent, naming a folder that exists, or
// naming one that does not.
enum class Programs { Absent, Present, Missing };

// One line of the table: the flags passed, what exists beforehand, and what must come back.
// `saved` is the return value expected of CreateShortcut.
struct FlagCase {
    const char* what;
    bool inStartMenu;
    bool onDesktop;
    bool haveProgrammes;
    Programs programs;
    bool saved;
    std::vector<std::string> expected; // what is left under the temporary folder
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing case would be printed
// as the raw bytes of the struct. The other PrintTo functions here serve the same purpose.
void PrintTo(const FlagCase& c, std::ostream* out) { *out << c.what; }

class CreateShortcutFlagsTest : public CreateShortcutTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(CreateShortcutFlagsTest, PutsTheShortcutWhereTheFlagsSay) {
    const FlagCase& c = GetParam();
    SetShellFolders();
    if (c.haveProgrammes) MakeProgrammes();
    // The registry value is written for both Present and Missing, and the folder it names is made
    // for Present alone. Missing is thus a value that points to nothing.
    if (c.programs != Programs::Absent) SetString("Programs", temp_.Join("Menu Demarrer\\Programs"));
    if (c.programs == Programs::Present) fs::create_directories(temp_.HostJoin("Menu Demarrer/Programs"));

    EXPECT_EQ(CreateShortcut("ZEB", Target, "", TargetFolder, "", "programmes\\ZEB", c.inStartMenu, c.onDesktop),
              c.saved)
        << c.what;

    // Compares the whole tree rather than looking for one file, so a second shortcut or a group
    // folder left behind after a failure also fails the case.
    EXPECT_EQ(Tree(temp_.Host()), c.expected) << c.what;
    for (const std::string& name : c.expected) {
        // The entry is a folder, with nothing to read back.
        if (!name.ends_with(".lnk")) continue;
        const ReadBack link = ReadLink(temp_.Join(name));
        ASSERT_TRUE(link.loaded) << name;
        EXPECT_EQ(link.path, Target) << name;
        EXPECT_EQ(link.workingDirectory, TargetFolder) << name;
        EXPECT_EQ(link.arguments, "") << name;
    }
}

// With the group "programmes\ZEB", an existing "programmes" under the Start menu wins and receives
// ZEB\ZEB.lnk. Otherwise the "Programs" folder, if it exists, receives ZEB\ZEB.lnk and the first
// part of the group is dropped. With neither, the result is false and the tree is untouched, even
// if the desktop was asked for too. The generated names Case0, Case1 and so on are used because
// GoogleTest accepts no spaces or punctuation there.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateShortcutFlagsTest,
    ::testing::Values(
        FlagCase{"desktop only", false, true, true, Programs::Absent, true,
                 {"Bureau/", "Bureau/ZEB.lnk", "Menu Demarrer/", "Menu Demarrer/programmes/"}},
        FlagCase{"Start menu only: the group folder is made",
                 true,
                 false,
                 true,
                 Programs::Absent,
                 true,
                 {"Bureau/", "Menu Demarrer/", "Menu Demarrer/programmes/",
                  "Menu Demarrer/programmes/ZEB/", "Menu Demarrer/programmes/ZEB/ZEB.lnk"}},
        FlagCase{"both flags: the Start menu replaces the desktop",
                 true,
                 true,
                 true,
                 Programs::Absent,
                 true,
                 {"Bureau/", "Menu Demarrer/", "Menu Demarrer/programmes/",
                  "Menu Demarrer/programmes/ZEB/", "Menu Demarrer/programmes/ZEB/ZEB.lnk"}},
        FlagCase{"programmes and a programs folder: programmes, as on the old systems",
                 true,
                 false,
                 true,
                 Programs::Present,
                 true,
                 {"Bureau/", "Menu Demarrer/", "Menu Demarrer/Programs/", "Menu Demarrer/programmes/",
                  "Menu Demarrer/programmes/ZEB/", "Menu Demarrer/programmes/ZEB/ZEB.lnk"}},
        FlagCase{"no programmes folder: the group goes under the programs folder",
                 true,
                 false,
                 false,
                 Programs::Present,
                 true,
                 {"Bureau/", "Menu Demarrer/", "Menu Demarrer/Programs/", "Menu Demarrer/Programs/ZEB/",
                  "Menu Demarrer/Programs/ZEB/ZEB.lnk"}},
        FlagCase{"no programmes folder, the programs folder missing: nothing is saved",
                 true,
                 false,
                 false,
                 Programs::Missing,
                 false,
                 {"Bureau/", "Menu Demarrer/"}},
        FlagCase{"neither folder: the group is not made, nothing is saved",
                 true,
                 false,
                 false,
                 Programs::Absent,
                 false,
                 {"Bureau/", "Menu Demarrer/"}},
        FlagCase{"both flags, neither folder: not even the desktop shortcut",
                 true,
                 true,
                 false,
                 Programs::Absent,
                 false,
                 {"Bureau/", "Menu Demarrer/"}}),
    [](const auto& test) { return "Case" + std::to_string(test.index); });

TEST_F(CreateShortcutTest, AShortcutThatCannotBeSavedIsReported) {
    // Points the desktop at a folder that was not made. CreateShortcut creates the group folder
    // when it must, but not the desktop or a folder given by the caller, so both calls below
    // return false.
    SetString("Desktop", temp_.Join("Bureau disparu"));
    EXPECT_FALSE(CreateShortcut("ZEB", Target, "", "", "", "", false, true));
    EXPECT_FALSE(CreateShortcut("ZEB", Target, "", "", temp_.Join("absent"), "", false, false));
    EXPECT_EQ(Tree(temp_.Host()), (std::vector<std::string>{"Bureau/", "Menu Demarrer/"}));
    // The counterpart: the same call with a folder that exists succeeds, so the refusal above
    // comes from the missing folder and not from the other arguments.
    EXPECT_TRUE(CreateShortcut("ZEB", Target, "", "", temp_.Path(), "", false, false));
}

// The working folder defaults to the folder part of the target, separator included.
struct WorkingFolderCase {
    const char* target;
    const char* expected;
};

void PrintTo(const WorkingFolderCase& c, std::ostream* out) { *out << c.target; }

class CreateShortcutWorkingFolderTest : public CreateShortcutTest,
                                        public ::testing::WithParamInterface<WorkingFolderCase> {};

// The fourth argument, the working folder, is empty in each case. The link goes into a given
// folder, so no registry value has to be set.
TEST_P(CreateShortcutWorkingFolderTest, EmptyWorkingFolderTakesTheTargetsFolder) {
    const WorkingFolderCase& c = GetParam();
    CreateShortcut("Essai", c.target, "", "", temp_.Path(), "", false, false);
    const ReadBack link = ReadLink(temp_.Join("Essai.lnk"));
    ASSERT_TRUE(link.loaded);
    EXPECT_EQ(link.workingDirectory, c.expected) << c.target;
}

// The target is cut after its last separator, or after the drive's colon if it has none:
// "C:\x\y.exe" gives "C:\x\", "C:y.exe" gives "C:", and a bare "y.exe" gives an empty folder. The
// targets need not exist.
INSTANTIATE_TEST_SUITE_P(Cases, CreateShortcutWorkingFolderTest,
                         ::testing::Values(WorkingFolderCase{"C:\\x\\y.exe", "C:\\x\\"},
                                           WorkingFolderCase{"C:\\program files\\zeb\\zeb.exe", TargetFolder},
                                           WorkingFolderCase{"C:y.exe", "C:"},
                                           WorkingFolderCase{"y.exe", ""}),
                         [](const auto& test) { return "Case" + std::to_string(test.index); });

// With no folder to go to, the path starts with "\": the root of the current drive.
struct RootCase {
    const char* what;
    bool onDesktop;
    bool setDesktop;
};

void PrintTo(const RootCase& c, std::ostream* out) { *out << c.what; }

class CreateShortcutRootTest : public CreateShortcutTest, public ::testing::WithParamInterface<RootCase> {};

TEST_P(CreateShortcutRootTest, WithoutAFolderGoesToTheRootOfTheCurrentDrive) {
    const RootCase& c = GetParam();
    // Without this call nothing has written to the redirected root, so the Explorer key itself is
    // absent and not just the value.
    if (c.setDesktop) SetShellFolders();
    // The file lands outside the temporary folder, in a place shared with other processes, hence a
    // name that carries the process id.
    const std::string name = "VandolierRacine-" + std::to_string(GetCurrentProcessId());
    const fs::path before = fs::current_path();
    // A path that starts with "\" is resolved on the drive of the current folder. Moving into the
    // temporary folder makes that its drive, so the place to look is known.
    fs::current_path(temp_.Host());
    // The first two characters are the drive: from "C:\Temp\t1" the expected link is "C:\"
    // followed by the name and ".lnk".
    const std::string rootLink = temp_.Path().substr(0, 2) + "\\" + name + ".lnk";

    CreateShortcut(name, Target, "", "", "", "", false, c.onDesktop);

    // Restored before the checks, because the current folder belongs to the whole process and
    // later tests would inherit it.
    fs::current_path(before);
    EXPECT_TRUE(Exists(rootLink)) << c.what;
    // The temporary folder does not cover the drive's root, so the test has to remove this file
    // itself.
    DeleteFileA(rootLink.c_str());
    // Nothing may appear in Bureau, even when the "Desktop" value names it but the flag is false,
    // nor in the current folder.
    EXPECT_EQ(Tree(temp_.Host()), (std::vector<std::string>{"Bureau/", "Menu Demarrer/"})) << c.what;
    // The Explorer key is created when it is missing.
    HKEY key = nullptr;
    // RegOpenKeyExA creates nothing, so finding the key in the case without values shows that
    // CreateShortcut made it. The redirection is still in force here.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, ExplorerKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    if (key != nullptr) RegCloseKey(key);
}

// Two ways to end up without a folder: no flag asks for one although the values are there, or the
// desktop is asked for and its value does not exist.
INSTANTIATE_TEST_SUITE_P(Cases, CreateShortcutRootTest,
                         ::testing::Values(RootCase{"both flags false, values present", false, true},
                                           RootCase{"desktop, Explorer key missing", true, false}),
                         [](const auto& test) { return "Case" + std::to_string(test.index); });

TEST_F(CreateShortcutTest, ValueOfAWrongTypeRaisesAReadErrorNamingIt) {
    const DWORD number = 7;
    // The bytes spell a well-formed path with its terminator, so the type is the one thing wrong
    // with the value.
    const unsigned char bytes[] = {'C', ':', '\\', 0};
    struct Case {
        const char* name;
        DWORD type;
        const void* data;
        DWORD size;
        bool inStartMenu, onDesktop;
    };
    // In the third case both flags are set and the Start menu value is good, yet the error names
    // "Desktop": that value is read even when the Start menu is going to replace it. The size 5
    // covers "C:\" and the two nulls that end a REG_MULTI_SZ.
    const Case cases[] = {
        {"Desktop", REG_DWORD, &number, sizeof number, false, true},
        {"Start Menu", REG_BINARY, bytes, sizeof bytes, true, false},
        {"Desktop", REG_MULTI_SZ, "C:\\\0\0", 5, true, true},
    };
    for (const Case& c : cases) {
        // Also repairs the value spoiled by the round before, since writing it again resets its
        // type to REG_SZ. Each round thus has a single wrong value.
        SetShellFolders();
        MakeProgrammes();
        SetValue(c.name, c.type, c.data, c.size);
        try {
            CreateShortcut("ZEB", Target, "", "", "", "programmes\\ZEB", c.inStartMenu, c.onDesktop);
            // Reached when CreateShortcut returns normally. Without it a call that raised nothing
            // would pass unnoticed.
            ADD_FAILURE() << c.name << " of type " << c.type << " raised nothing";
        } catch (const platform::RegistryError& error) {
            EXPECT_EQ(std::string(error.what()), std::string("Type de données incorrect pour '") + c.name + "'");
        }
        // The group folder ZEB is absent too: the error comes before anything is created on disk.
        EXPECT_EQ(Tree(temp_.Host()), (std::vector<std::string>{"Bureau/", "Menu Demarrer/",
                                                                 "Menu Demarrer/programmes/"}))
            << c.name;
    }
}

TEST_F(CreateShortcutTest, AnsiFolderNameIsSavedUnderTheSameName) {
    // The file is saved through a UTF-16 path: it must be the one the ANSI name means.
    const std::string folder = temp_.Join("Bureau d'\xE9t\xE9");
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    SetString("Desktop", folder);

    // The literal is split after \xE9 because a hex escape takes in every hex digit that follows,
    // and the "c" of "cran" is one.
    CreateShortcut("Le vandolier \xE0 l'\xE9" "cran", Target, "", "", "", "", false, true);

    EXPECT_TRUE(Exists(folder + "\\Le vandolier \xE0 l'\xE9" "cran.lnk"));
}

// REG_EXPAND_SZ is accepted as a string, unlike the types in the test of wrong types, and the
// percent signs stay part of the folder name.
TEST_F(CreateShortcutTest, ExpandableStringIsUsedUnexpanded) {
    const std::string literal = temp_.Join("%VANDOLIER_NEVER_SET%");
    fs::create_directories(temp_.HostJoin("%VANDOLIER_NEVER_SET%"));
    SetString("Desktop", literal, REG_EXPAND_SZ);

    CreateShortcut("ZEB", Target, "", "", "", "", false, true);

    EXPECT_TRUE(Exists(literal + "\\ZEB.lnk"));
}

// ---- Every user's folders, shortcuts kept, names in any script -------------------------------

// The program works in UTF-8 and its paths may hold any letter. Besides the user's own
// "Shell Folders", those of every user: the machine's part of the registry, redirected
// for the test as the user's is.
class CreateShortcutScopeTest : public CreateShortcutTest {
protected:
    void SetUp() override {
        // Has to come first: it redirects HKEY_CURRENT_USER, so the "Machine" key made below lies
        // inside the test's own root and goes away with it.
        CreateShortcutTest::SetUp();
        // The encoding is a setting of the process, not of the fixture, so TearDown puts Ansi back
        // for the tests that pass ANSI bytes.
        platform::SetPathEncoding(platform::PathEncoding::Utf8);
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Machine", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &machine_,
                                  nullptr),
                  ERROR_SUCCESS);
        // HKEY_LOCAL_MACHINE now leads to a key under the user's part of the registry, so writing
        // to it needs no administrator rights and changes nothing for the machine.
        ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine_), ERROR_SUCCESS);
        base_ = temp_.Path() + "\\";
        // Parents are listed before the folders under them: each Start menu must exist before its
        // "Programs" is made.
        for (const char* folder : {UserDesktop, UserStartMenu, UserPrograms, CommonDesktop, CommonStartMenu,
                                   CommonPrograms, ZebFolder})
            ASSERT_EQ(platform::MakeFolder((base_ + folder).c_str()), platform::IoOk) << folder;
        SetFolder(HKEY_CURRENT_USER, L"Desktop", UserDesktop);
        SetFolder(HKEY_CURRENT_USER, L"Start Menu", UserStartMenu);
        SetFolder(HKEY_CURRENT_USER, L"Programs", UserPrograms);
        SetFolder(HKEY_LOCAL_MACHINE, L"Common Desktop", CommonDesktop);
        SetFolder(HKEY_LOCAL_MACHINE, L"Common Start Menu", CommonStartMenu);
        SetFolder(HKEY_LOCAL_MACHINE, L"Common Programs", CommonPrograms);
        // A program to start, so that a shortcut to it works.
        platform::FileHandle file = platform::NoFile;
        ASSERT_EQ(platform::CreateWrite(Zeb().c_str(), file), platform::IoOk);
        platform::Close(file);
    }

    // Undoes SetUp in reverse. The machine's redirection is lifted and its key closed before the
    // base class deletes the tree that holds that key.
    void TearDown() override {
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        if (machine_ != nullptr) RegCloseKey(machine_);
        platform::SetPathEncoding(platform::PathEncoding::Ansi);
        CreateShortcutTest::TearDown();
    }

    // Writes through the wide calls, since these folder names hold letters that an ANSI code page
    // may lack and SetString would pass them on as ANSI bytes.
    void SetFolder(HKEY hive, const wchar_t* name, const char* folder) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(hive, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const std::wstring value = platform::Utf16(base_ + folder);
        // The size is in bytes and includes the terminator: a value of 10 UTF-16 units is stored
        // as 22 bytes.
        EXPECT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    std::string At(const std::string& relative) const { return base_ + relative; }
    std::string Zeb() const { return At(ZebFolder) + "\\ZEB.exe"; }
    // Hides the base class's Exists and takes a path relative to base_, not a full one. It goes
    // through the platform layer, so the name is read as UTF-8.
    bool Exists(const std::string& relative) const {
        return platform::GetAttributes(At(relative).c_str()) != platform::InvalidAttributes;
    }
    // A link that can't be loaded gives a text that is no path, so a missing shortcut can't be
    // mistaken for one with an empty target.
    std::string TargetOf(const std::string& relative) const {
        platform::ShellLink link;
        return link.Load(At(relative).c_str()) >= 0 ? link.Path() : std::string("(unreadable)");
    }

    // Relative to base_, with letters from different scripts so that the result does not hang on
    // one code page. Each "Programs" lies under its own Start menu.
    static constexpr const char* UserDesktop = "Bureau de Łukasz";
    static constexpr const char* UserStartMenu = "Menu de Łukasz";
    static constexpr const char* UserPrograms = "Menu de Łukasz\\Programs";
    static constexpr const char* CommonDesktop = "Bureau de tous 王伟";
    static constexpr const char* CommonStartMenu = "Menu de tous";
    static constexpr const char* CommonPrograms = "Menu de tous\\Programs";
    // The target in ASCII: Wine's shell link keeps only the ANSI form of a target's path
    // (Windows keeps both), so another letter would not read back whole under Wine.
    static constexpr const char* ZebFolder = "ZEB";

    // The temporary folder with its final separator, so that relative names can be appended
    // directly.
    std::string base_;
    HKEY machine_ = nullptr;
};

TEST_F(CreateShortcutScopeTest, EveryUsersFoldersComeFromTheMachinesList) {
    using Raccourcis::Scope;
    const std::string zeb = Zeb();
    // Only "Programs" exists under the common Start menu at this point, so the group
    // "programmes\ZEB" becomes "Programs\ZEB" there.
    EXPECT_TRUE(CreateShortcut("ZEB", zeb, "", "", "", "programmes\\ZEB", true, false, Scope::AllUsers));
    EXPECT_TRUE(CreateShortcut("ZEB", zeb, "", "", "", "", false, true, Scope::AllUsers));
    EXPECT_TRUE(Exists("Menu de tous\\Programs\\ZEB\\ZEB.lnk"));
    EXPECT_TRUE(Exists("Bureau de tous 王伟\\ZEB.lnk"));
    // The user's own folders exist and are named in the registry as well, so a call that read the
    // wrong list would have left its files here.
    EXPECT_FALSE(Exists("Bureau de Łukasz\\ZEB.lnk"));
    EXPECT_FALSE(Exists("Menu de Łukasz\\Programs\\ZEB"));
    EXPECT_EQ(TargetOf("Bureau de tous 王伟\\ZEB.lnk"), zeb);

    // The programmes rule holds for every user's Start menu as for the user's own.
    ASSERT_EQ(platform::MakeFolder(At("Menu de tous\\programmes").c_str()), platform::IoOk);
    EXPECT_TRUE(CreateShortcut("ZEB", zeb, "", "", "", "programmes\\ZEB", true, false, Scope::AllUsers));
    EXPECT_TRUE(Exists("Menu de tous\\programmes\\ZEB\\ZEB.lnk"));

    // The user's own, by default.
    EXPECT_TRUE(CreateShortcut("Le vandolier à l'écran", zeb, "", "", "", "", false, true));
    EXPECT_TRUE(Exists("Bureau de Łukasz\\Le vandolier à l'écran.lnk"));
    EXPECT_EQ(TargetOf("Bureau de Łukasz\\Le vandolier à l'écran.lnk"), zeb);
}

// What is at the shortcut's place already, and whether it stays.
struct KeepCase {
    // `kept` says whether the earlier target must still be there after the call. `keepWorking` is
    // the argument that turns the rule on.
    const char* what;
    const char* existingTarget;  // relative to the test's folder; nullptr: a file that is no shortcut
    bool keepWorking;
    bool kept;
};

void PrintTo(const KeepCase& c, std::ostream* out) { *out << c.what; }

class CreateShortcutKeepTest : public CreateShortcutScopeTest, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(CreateShortcutKeepTest, KeepsOnlyAShortcutThatStartsAnExistingProgramOfTheSameName) {
    const KeepCase& c = GetParam();
    // The last entry is a folder that bears the program's name: a test for existence alone would
    // take it for a program.
    for (const char* folder : {"Ailleurs", "Ailleurs\\Sous", "Ailleurs\\Sous\\ZEB.exe"})
        ASSERT_EQ(platform::MakeFolder(At(folder).c_str()), platform::IoOk);
    // "zeb.exe" is in lower case while the new target is "ZEB.exe", so the comparison of names has
    // to ignore case.
    for (const char* program : {"Ailleurs\\zeb.exe", "Ailleurs\\Autre.exe"}) {
        platform::FileHandle file = platform::NoFile;
        ASSERT_EQ(platform::CreateWrite(At(program).c_str(), file), platform::IoOk);
        platform::Close(file);
    }
    const std::string link = At("Bureau de Łukasz\\ZEB.lnk");
    if (c.existingTarget != nullptr) {
        platform::ShellLink existing;
        existing.SetPath(At(c.existingTarget).c_str());
        ASSERT_GE(existing.Save(link.c_str()), 0);
    } else {
        // An empty file with the shortcut's name, which the shell link can't load.
        platform::FileHandle file = platform::NoFile;
        ASSERT_EQ(platform::CreateWrite(link.c_str(), file), platform::IoOk);
        platform::Close(file);
    }
    // Read back rather than taken from the table, so that both sides of the last comparison have
    // passed through the shell link.
    const std::string before = c.existingTarget != nullptr ? TargetOf("Bureau de Łukasz\\ZEB.lnk") : "";

    // True is expected in the kept cases as well: leaving a working shortcut in place counts as
    // success.
    EXPECT_TRUE(CreateShortcut("ZEB", Zeb(), "", "", "", "", false, true, Raccourcis::Scope::CurrentUser,
                               c.keepWorking));

    EXPECT_EQ(TargetOf("Bureau de Łukasz\\ZEB.lnk"), c.kept ? before : Zeb()) << c.what;
}

// An existing shortcut stays when the rule is on, its target exists, is a file, and has the new
// target's file name, whatever folder it is in. Each of the other cases breaks one of these
// conditions, and the shortcut is then replaced.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateShortcutKeepTest,
    ::testing::Values(KeepCase{"a working one of another installer", "Ailleurs\\zeb.exe", true, true},
                      KeepCase{"ours, working", "ZEB\\ZEB.exe", true, true},
                      KeepCase{"one to a program that is gone", "Ailleurs\\Parti\\ZEB.exe", true, false},
                      KeepCase{"one to another program", "Ailleurs\\Autre.exe", true, false},
                      KeepCase{"one to a folder of that name", "Ailleurs\\Sous\\ZEB.exe", true, false},
                      KeepCase{"a file that is no shortcut", nullptr, true, false},
                      KeepCase{"a working one, without the rule", "Ailleurs\\zeb.exe", false, false}),
    [](const auto& test) { return "Case" + std::to_string(test.index); });

// Plain TEST, without the fixture, whose SetUp would initialise COM. The folder is given, so the
// registry plays no part.
TEST(CreateShortcutComTest, WithoutComTheShellLinkErrorIsRaised) {
    // A thread of its own that never initialises COM.
    bool raised = false;
    long hresult = 0;
    // COM is initialised per thread, so a fresh one is needed whatever the main thread has done.
    // The exception is caught inside, because one that leaves a thread's function ends the
    // process.
    std::thread worker([&] {
        try {
            CreateShortcut("ZEB", Target, "", "", "C:\\", "", false, false);
        } catch (const platform::ComError& error) {
            raised = true;
            hresult = error.HResult();
        }
    });
    // The worker writes to locals of this test through references, so they may be read only once
    // it has ended.
    worker.join();
    EXPECT_TRUE(raised);
    EXPECT_EQ(hresult, static_cast<long>(CO_E_NOTINITIALIZED));
}

} // namespace

// The shortcut maker.
//
// The calls come in this order: the shell-link object and its interfaces first (so that
// a machine without the shell fails before anything is touched), then the link's properties, then the folders from the registry,
// the group folder, and the save. The group folder is made with a single folder
// creation on purpose: nothing makes a stray folder tree in anybody's Start menu. The
// group's place was "Start Menu\programmes" on the French Windows of old; every Windows
// since Vista has "Start Menu\Programs" instead (shown as "Programmes" in French, but so
// named on disk) and shows only what lies under it, so when the folder above the group
// is missing, the group goes to the programs folder that the same registry key names.
// The rule is the same for the user's own folders and for those of every user, which
// the system lists under the same key of the machine's part of the registry.
// Only the save's result is reported: the caller tells the user what is missing.
#include "Raccourcis/Raccourcis.h"

#include "platform/platform.h"
#include "platform/winshell.h"

namespace Raccourcis {

namespace {

// Where Windows keeps the lists of special folders (the capital S of "MicroSoft" changes
// nothing: registry names are case-insensitive): the user's own under HKEY_CURRENT_USER,
// those of every user under HKEY_LOCAL_MACHINE.
constexpr const char* ExplorerKey = "Software\\MicroSoft\\Windows\\CurrentVersion\\Explorer";
constexpr const char* ShellFoldersSection = "Shell Folders";
constexpr const char* LinkExtension = ".lnk";

// The names of the three folders in each list.
struct FolderNames {
    const char* Desktop;
    const char* StartMenu;
    const char* Programs;
};
constexpr FolderNames UserFolders{"Desktop", "Start Menu", "Programs"};
constexpr FolderNames CommonFolders{"Common Desktop", "Common Start Menu", "Common Programs"};

// The folder part of a path: up to and including its last "\" or ":", or "" without either.
std::string FolderPart(const std::string& path) {
    const std::size_t last = path.find_last_of("\\:");
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

// The text after the last "\" (the whole text without one).
std::string LastPart(const std::string& path) {
    const std::size_t last = path.find_last_of('\\');
    return last == std::string::npos ? path : path.substr(last + 1);
}

bool SameNameIgnoringAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// The Start-menu group's folder: `GroupFolder` under the Start-menu folder while the
// folder above it exists there; otherwise its last part under the programs folder,
// when the registry names one. With neither, the first, which cannot be made.
std::string GroupFolderPath(const platform::RegistryKey& explorer, const FolderNames& names,
                            const std::string& GroupFolder) {
    const std::string inStartMenu =
        explorer.ReadString(ShellFoldersSection, names.StartMenu, std::string()) + "\\" + GroupFolder;
    std::string above = FolderPart(inStartMenu);
    above.pop_back(); // its separator; FolderPart found at least the one added above
    if (platform::FolderExists(above.c_str())) return inStartMenu;
    const std::string programs = explorer.ReadString(ShellFoldersSection, names.Programs, std::string());
    if (programs.empty()) return inStartMenu;
    return programs + "\\" + LastPart(GroupFolder);
}

} // namespace

bool StartsExistingProgram(const std::string& LinkPath, const std::string& ProgramName) {
    if (platform::GetAttributes(LinkPath.c_str()) == platform::InvalidAttributes) return false;
    platform::ShellLink existing;
    if (existing.Load(LinkPath.c_str()) < 0) return false;
    const std::string target = existing.ExpandedPath();
    if (!SameNameIgnoringAsciiCase(LastPart(target), ProgramName)) return false;
    const std::uint32_t attributes = platform::GetAttributes(target.c_str());
    return attributes != platform::InvalidAttributes && (attributes & platform::AttrFolder) == 0;
}

bool CreateShortcut(const std::string& LinkName, const std::string& TargetPath, const std::string& Arguments,
                    const std::string& WorkingFolder, const std::string& LinkFolder, const std::string& GroupFolder,
                    bool InStartMenu, bool OnDesktop, Scope Folders, bool KeepWorking, std::string* SavedPath) {
    if (SavedPath != nullptr) SavedPath->clear();
    platform::ShellLink link;
    link.SetArguments(Arguments.c_str());
    link.SetPath(TargetPath.c_str());
    const std::string workingFolder = WorkingFolder.empty() ? FolderPart(TargetPath) : WorkingFolder;
    link.SetWorkingDirectory(workingFolder.c_str());

    const bool allUsers = Folders == Scope::AllUsers;
    const platform::RegistryKey explorer(ExplorerKey, allUsers ? platform::RegistryHive::LocalMachine
                                                               : platform::RegistryHive::CurrentUser);
    const FolderNames& names = allUsers ? CommonFolders : UserFolders;
    std::string folder = LinkFolder;
    if (folder.empty()) {
        if (OnDesktop) folder = explorer.ReadString(ShellFoldersSection, names.Desktop, std::string());
        if (InStartMenu) {
            folder = GroupFolderPath(explorer, names, GroupFolder);
            platform::MakeFolder(folder.c_str());
        }
    }
    const std::string linkPath = folder + "\\" + LinkName + LinkExtension;
    if (KeepWorking && StartsExistingProgram(linkPath, LastPart(TargetPath))) return true;
    if (link.Save(linkPath.c_str()) < 0) return false; // an HRESULT: negative values are failures
    if (SavedPath != nullptr) *SavedPath = linkPath;
    return true;
}

} // namespace Raccourcis

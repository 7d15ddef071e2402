// The shortcut maker.
//
// The order of the calls follows what the installer has always done: the shell-link
// object and its interfaces first (so that a machine without the shell fails before
// anything is touched), then the link's properties, then the folders from the registry,
// the group folder, and the save. The group folder is made with a single folder
// creation on purpose: a user whose Start menu has no "programmes" folder (a
// non-French Windows) gets no stray folder tree in it, only the desktop shortcut.
// Nothing is reported back: a shortcut that cannot be saved is a missing convenience,
// not a failed install.
#include "Raccourcis/Raccourcis.h"

#include "platform/platform.h"
#include "platform/winshell.h"

namespace Raccourcis {

namespace {

// Where Windows keeps the per-user list of special folders, as the installer has
// always spelled it (registry names are case-insensitive).
constexpr const char* ExplorerKey = "Software\\MicroSoft\\Windows\\CurrentVersion\\Explorer";
constexpr const char* ShellFoldersSection = "Shell Folders";
constexpr const char* DesktopValue = "Desktop";
constexpr const char* StartMenuValue = "Start Menu";
constexpr const char* LinkExtension = ".lnk";

// The folder part of a path: up to and including its last "\" or ":", or "" without either.
std::string FolderPart(const std::string& path) {
    const std::size_t last = path.find_last_of("\\:");
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

} // namespace

void CreateShortcut(const std::string& LinkName, const std::string& TargetPath, const std::string& Arguments,
                    const std::string& WorkingFolder, const std::string& LinkFolder, const std::string& GroupFolder,
                    bool InStartMenu, bool OnDesktop) {
    platform::ShellLink link;
    link.SetArguments(Arguments.c_str());
    link.SetPath(TargetPath.c_str());
    const std::string workingFolder = WorkingFolder.empty() ? FolderPart(TargetPath) : WorkingFolder;
    link.SetWorkingDirectory(workingFolder.c_str());

    const platform::RegistryKey explorer(ExplorerKey);
    std::string folder = LinkFolder;
    if (folder.empty()) {
        if (OnDesktop) folder = explorer.ReadString(ShellFoldersSection, DesktopValue, std::string());
        if (InStartMenu) {
            folder = explorer.ReadString(ShellFoldersSection, StartMenuValue, std::string()) + "\\" + GroupFolder;
            platform::MakeFolder(folder.c_str());
        }
    }
    const std::string linkPath = folder + "\\" + LinkName + LinkExtension;
    link.Save(linkPath.c_str());
}

} // namespace Raccourcis

// The shortcut maker: writes a Windows shortcut (".lnk") that starts a program, into a
// given folder, onto the user's desktop or into a group of the user's Start menu.
#pragma once

#include <string>

namespace Raccourcis {

// Saves the shortcut `LinkName`.lnk starting `TargetPath` with `Arguments` in the working
// folder `WorkingFolder` (empty: the folder part of `TargetPath`, with its separator).
// The file goes into `LinkFolder` when it is given; otherwise onto the desktop when
// `OnDesktop`, and then, when `InStartMenu`, into the group `GroupFolder` (such as
// "programmes\ZEB") under the Start-menu folder instead: the group folder itself is
// made, the folders above it are not. When the folder above the group does not exist
// (Start Menu\programmes is gone since Windows Vista, whose programs folder is Start
// Menu\Programs), the group's last part goes under the user's programs folder instead,
// where the Start menu shows it: Programs\ZEB. The folders come from the per-user
// "Shell Folders" list ("Desktop", "Start Menu", "Programs"); a missing value counts as
// an empty folder.
//
// Returns true when the shortcut was saved (IPersistFile::Save succeeded), false when it
// was not (a folder that is missing or cannot be written). Raises platform::ComError
// when the shell-link object cannot be created, platform::InterfaceError when it lacks an
// interface, and platform::RegistryError when a shell-folder value is not a string.
bool CreateShortcut(const std::string& LinkName, const std::string& TargetPath, const std::string& Arguments,
                    const std::string& WorkingFolder, const std::string& LinkFolder, const std::string& GroupFolder,
                    bool InStartMenu, bool OnDesktop);

} // namespace Raccourcis

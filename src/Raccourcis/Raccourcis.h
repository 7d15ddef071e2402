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
// where the Start menu shows it: Programs\ZEB. The folders come from the "Shell
// Folders" list of `Folders`: the user's own ("Desktop", "Start Menu", "Programs"), or
// those of every user of the computer ("Common Desktop", "Common Start Menu", "Common
// Programs"); a missing value counts as an empty folder.
//
// With `KeepWorking`, a shortcut already at that place that starts an existing program
// of the same file name as `TargetPath` (another installer's own, which works) is left
// as it is; any other file there is replaced.
//
// Returns true when the shortcut is in place: saved (IPersistFile::Save succeeded) or
// kept; false when it could not be saved (a folder that is missing or cannot be
// written). `SavedPath`, when given, receives the file's path when it was saved, and is
// emptied otherwise (a shortcut kept is not this call's). Raises platform::ComError when the shell-link object cannot be created,
// platform::InterfaceError when it lacks an interface, and platform::RegistryError when a
// shell-folder value is not a string.
enum class Scope { CurrentUser, AllUsers };
bool CreateShortcut(const std::string& LinkName, const std::string& TargetPath, const std::string& Arguments,
                    const std::string& WorkingFolder, const std::string& LinkFolder, const std::string& GroupFolder,
                    bool InStartMenu, bool OnDesktop, Scope Folders = Scope::CurrentUser, bool KeepWorking = false,
                    std::string* SavedPath = nullptr);

// True when the shortcut file `LinkPath` starts an existing file named `ProgramName`
// (compared without regard to ASCII case), environment variables in its target expanded.
bool StartsExistingProgram(const std::string& LinkPath, const std::string& ProgramName);

} // namespace Raccourcis

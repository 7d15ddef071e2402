// Where the install goes and how the window starts programs, decided from what the system
// says about itself.
//
// The quiz is data for the quiz program ZEB, which looks for it in a folder "Le vandolier"
// beside itself, so the quiz goes where ZEB really is: ZEB.exe is looked for in the folder
// "ZEB" of each of the system's program folders, the 64-bit one first (where ZEB has
// always been installed), then the 32-bit one (where a 32-bit ZEB's own installer puts it
// on 64-bit Windows). When ZEB is in neither, the quiz goes to the 64-bit program folder,
// where ZEB's installer will put ZEB on a current system, and no shortcut is made to a
// program that is not there.
//
// The installer asks for administrator rights. When it has them (elevated), the person
// who typed the password may be another than the one signed in, and the process's own
// per-user folders are then the administrator's: the shortcuts go to the folders of
// every user of the computer instead, and programs are started through the desktop's
// shell, as the signed-in user, rather than from this process with its rights.
//
// The plan is made from facts handed in (SystemFacts), so that every case can be tried
// without the system that has it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Raccourcis/Raccourcis.h"
#include "platform/platform.h"

// What the plan is made from.
struct SystemFacts {
    bool Elevated = false;                     // the process has a full administrator token
    std::vector<std::string> ProgramFolders;   // the 64-bit one first, no trailing separator
    std::function<bool(const std::string& path)> IsFile;  // true for an existing file
};

// The running system's facts.
SystemFacts ReadSystemFacts();

// How the window starts ZEB, the web site and the mail program.
enum class LaunchWay {
    Direct,       // from this process (ShellExecute)
    ThroughShell  // by the desktop's shell, as the signed-in user
};

LaunchWay ChooseLaunch(bool elevated);

struct InstallPlan {
    std::string ZebProgram;    // the ZEB.exe found, full path; empty when ZEB is not installed
    std::string ZebFolder;     // its folder, or where it will be, with a trailing "\"
    std::string QuizFolder;    // ZebFolder + "Le vandolier\"
    Raccourcis::Scope Shortcuts = Raccourcis::Scope::CurrentUser;
    LaunchWay Launch = LaunchWay::Direct;

    bool ZebInstalled() const { return !ZebProgram.empty(); }
};

InstallPlan PlanInstall(const SystemFacts& facts);

// A folder path without its trailing separator, as the shell and people take it.
std::string WithoutTrailingSeparator(const std::string& folder);

// Starts `file` (a program or an address) with `parameters` in `folder`, the way given.
// Through the shell, when the desktop's shell cannot be asked, the program is started
// directly all the same: a launch that does nothing would leave the user with nothing.
void Launch(LaunchWay way, platform::WindowHandle window, const std::string& file, const std::string& parameters,
            const std::string& folder);

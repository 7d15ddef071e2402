// The installer's command line: the switches that administrators give installers, and
// the exit statuses by which the program tells how it ended.
//
// A switch starts with "/" or "-" and is read without regard to case: /S, /SILENT,
// /VERYSILENT and /SUPPRESSMSGBOXES each install without a window or a box, the program
// ending by itself; /? shows the switches in a box; /UNINSTALL removes
// what an install wrote, asking first unless one of the silent switches is given too.
// Any other argument is refused: the box of the switches shows (unless silent) and
// nothing is installed, so that a mistyped switch never starts an install that waits for
// a click in a classroom.
#pragma once

#include <string>

#include "Unit1/report.h"

struct Switches {
    bool Silent = false;     // no window, no box
    bool Help = false;       // show the switches
    bool Uninstall = false;  // remove instead of install
    std::string Unknown;     // the first argument that is no switch of ours; empty when none
};

// Reads the arguments that follow the program's name.
Switches ReadSwitches(int count, const char* const* arguments);

// The exit statuses of the program, install or removal.
enum ExitStatus : int {
    ExitDone = 0,         // installed (or removed), or the switches shown
    ExitBadSwitch = 1,    // an argument that is no switch: nothing was done
    ExitIncomplete = 2,   // something could not be installed (or removed); the rest was
    ExitInterrupted = 3,  // the install could not go on, or the window was closed first
    ExitZebMissing = 4,   // the quiz is installed, but ZEB is not: no shortcut was made
    ExitCancelled = 5,    // the removal was not confirmed: nothing was removed
};

ExitStatus ExitStatusOf(InstallOutcome outcome);

// The text of the box that /? shows, in French; `unknown`, when not empty, is named first
// as a switch that was not understood.
std::string SwitchesHelpText(const std::string& unknown);

// The program body: start the application, create the installer's window, run the
// message loop until a button asks to terminate.
//
// The program works in UTF-8 throughout: paths and texts reach the system as UTF-16, so
// that a user folder, a temporary folder or a desktop in any script is handled whole, and
// the French texts show the same on every code page. Its boxes carry the quiz's name.
//
// The switches (switches.h) choose: the box of the switches, the install without a
// window, or the window. The exit status tells how the install ended, in every case.
//
// Everything else happens in the window's handlers. An exception that escapes a handler is
// shown by the application's standard handler and the program goes on; one that escapes
// the window's creation leaves nothing to run, so it is shown and the program ends.
#include <cstdlib>
#include <exception>

#include "Unit1/Unit1.h"
#include "Unit1/removal.h"
#include "platform/platform.h"
#include "ui/ui.h"

// The C++ run time's default handler for an exception that nothing caught. GCC's own
// prints the exception's type, demangled, to the standard error, which a windowed
// program does not have, and it is what links the whole demangler into the program
// (about 45 KB). This one, linked in its place, only aborts, as GCC's does after its
// message. Every exception of the window reaches the application's handler anyway.
namespace __gnu_cxx {
void __verbose_terminate_handler() {
    std::abort();
}
}  // namespace __gnu_cxx

int main(int argc, char** argv) {
    platform::SetPathEncoding(platform::PathEncoding::Utf8);
    ui::App.SetTitle(TitleText);
    const Switches switches = ReadSwitches(argc - 1, argv + 1);
    if (switches.Help || !switches.Unknown.empty()) {
        if (switches.Help || !switches.Silent) ui::App.ShowInformation(SwitchesHelpText(switches.Unknown));
        return switches.Unknown.empty() ? ExitDone : ExitBadSwitch;
    }
    ui::App.Initialize();
    if (switches.Uninstall) return RunUninstall(switches.Silent);
    if (switches.Silent) return RunSilentInstall();
    try {
        ui::App.CreateForm(Form1);
    } catch (...) {
        ui::App.HandleException();
        return ExitInterrupted;
    }
    ui::App.Run();
    return InstallExitStatus;
}

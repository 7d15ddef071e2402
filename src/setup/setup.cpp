// The program body: start the application, create the installer's window, run the
// message loop until a button asks to terminate.
//
// Everything else happens in the window's handlers. An exception that escapes a handler is
// shown by the application's standard handler and the program goes on; one that escapes
// the window's creation leaves nothing to run, so it is shown and the program ends.
#include "Unit1/Unit1.h"
#include "ui/ui.h"

int main() {
    ui::App.Initialize();
    try {
        ui::App.CreateForm(Form1);
    } catch (...) {
        ui::App.HandleException();
        return 1;
    }
    ui::App.Run();
    return 0;
}

// The installer's window, Form1 of class TForm1: its components, its event handlers and
// the settings of the build that they use.
//
// The components are public fields, owned by the form, so that the install sequence
// (Timer1Timer, in install.cpp) can move the progress bar, change the status line and
// enable the buttons. The handlers follow the order of the window's events: creation,
// the four buttons, paint, and the timer's tick. Every text is UTF-8.
#pragma once

#include <functional>
#include <string>

#include "Unit1/placement.h"
#include "Unit1/report.h"
#include "Unit1/switches.h"
#include "ui/ui.h"

class TForm1 : public ui::Form {
  public:
    TForm1();

    ui::Panel* Panel1;
    ui::Label* Ltitre;
    ui::Label* Lcours;
    ui::ProgressBar* Progress;
    ui::SpeedButton* Lancer;
    ui::SpeedButton* Quitter;
    ui::SpeedButton* Site;
    ui::SpeedButton* Mail;
    ui::Timer* Timer1;
    ui::Image* Image1;

    void FormCreate(ui::Object* Sender);
    void QuitterClick(ui::Object* Sender);
    void SiteClick(ui::Object* Sender);
    void MailClick(ui::Object* Sender);
    void LancerClick(ui::Object* Sender);
    void FormPaint(ui::Object* Sender);
    void Timer1Timer(ui::Object* Sender);  // the install sequence, in install.cpp

  private:
    bool installArmed_ = false;  // the first paint has armed the timer: the install runs once
};

extern TForm1* Form1;

// The system's folder for temporary files, with its trailing separator; empty when it
// cannot be had. Defined with the install sequence.
std::string TempFolder();

// The install's work, without the window: the files, then the shortcuts, as `plan` says;
// `progress` is told 33 once the files are done and 66 between the two shortcuts. Raises
// what the engine or the shortcut maker raises; a temporary archive that cannot be made
// ends it Interrupted, with the box's line that says why.
InstallReport RunInstall(const InstallPlan& plan, const std::function<void(int position)>& progress);

// The install without a window (/S): nothing shown, the end told by the exit status only.
ExitStatus RunSilentInstall();

// How the window's install ended, for the program's exit status: ExitInterrupted until
// it has ended, so that a window closed before that says so.
extern ExitStatus InstallExitStatus;

// ---- Settings of the build ---------------------------------------------------------------

// Texts of the window.
extern const char* const TitleText;   // "Le vandolier"
extern const char* const StatusText;  // "Installation en cours..."

// The key of both stored addresses and the addresses themselves, kept only scrambled
// (see codage::DecodeText).
extern const std::string AddressKey;            // nine lowercase letters
extern const std::string ScrambledSiteAddress;  // 32 bytes
extern const std::string ScrambledMailAddress;  // 30 bytes

// The installer's window, Form1 of class TForm1: its components, its event handlers and
// the settings of the build that they use.
//
// The components are public fields, owned by the form, so that the install sequence
// (Timer1Timer, in install.cpp) can move the progress bar, change the status line and
// enable the buttons. The handlers follow the order of the window's events: creation,
// the four buttons, paint, and the timer's tick.
#pragma once

#include <string>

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
};

extern TForm1* Form1;

// The system's folder for temporary files, with its trailing separator; empty when it
// cannot be had. Defined with the install sequence.
std::string TempFolder();

// ---- Settings of the build ---------------------------------------------------------------

// Texts of the window (Windows-1252).
extern const char* const TitleText;   // "Le vandolier"
extern const char* const StatusText;  // "Installation en cours..."

// The key of both stored addresses and the addresses themselves, kept only scrambled
// (see codage::DecodeText).
extern const std::string AddressKey;            // nine lowercase letters
extern const std::string ScrambledSiteAddress;  // 32 bytes
extern const std::string ScrambledMailAddress;  // 30 bytes

// The installer's window: its layout, texts and colours, and its handlers, except the
// install sequence (install.cpp).
//
// The layout is given in code, at 96 pixels per inch (the form layer lays it out at the
// monitor's DPI), in the order in which the controls lie over each other. Tab visits the
// buttons as they read: LANCER, SITE WEB, QUITTER, then the mail link. Esc is QUITTER,
// which is enabled once the install has ended. The first paint of the form arms the timer, and no later one:
// the install runs once per start of the program, whatever happens to the window
// afterwards (minimised and restored, covered and uncovered). The timer's own rule (an
// armed timer is not restarted) keeps repaints before the tick from delaying it.
//
// The buttons start their programs the way the install's plan says (placement.h): as
// the signed-in user through the desktop's shell when this process has administrator
// rights. Their launches are not checked: SITE WEB and the mail link end the installer
// whatever the shell did. LANCER looks for ZEB again at the click (it may have been
// installed meanwhile); when it is missing, LANCER says so and the window stays. The two
// addresses are unscrambled at the click that needs them and not kept.
#include "Unit1/Unit1.h"

#include "codage/codage.h"
#include "platform/winshell.h"
#include "setup/resource.h"

TForm1* Form1 = nullptr;

// ---- Settings of the build ---------------------------------------------------------------

const char* const TitleText = "Le vandolier";
const char* const StatusText = "Installation en cours...";

// Prepared outside the program: each byte is (plain byte + key byte) mod 256, the key
// repeating along the text, e.g.
//   python3 -c "k='chouettes'; p='http://www.vandolier.example.org';
//               print(bytes((ord(c)+ord(k[i%9]))%256 for i,c in enumerate(p)).hex())"
// Site: "http://www.vandolier.example.org"; mail: "mailto:auteur.quiz@example.com".
const std::string AddressKey = "chouettes";
const std::string ScrambledSiteAddress(
    "\xCB\xDC\xE3\xE5\x9F\xA3\xA3\xDC\xEA\xDA\x96\xE5\xD6\xD3\xD8\xE3"
    "\xD1\xDC\xC8\xDA\x9D\xDA\xDD\xD5\xE1\xD5\xDF\xC8\x96\xDE\xE7\xCC",
    32);
const std::string ScrambledMailAddress(
    "\xD0\xC9\xD8\xE1\xD9\xE3\xAE\xC6\xE8\xD7\xCD\xE4\xE7\x93\xE5"
    "\xE9\xCE\xED\xA3\xCD\xE7\xD6\xD2\xE4\xE0\xCA\xA1\xC6\xD7\xDC",
    30);

namespace {

// ---- Layout (pixels at 96 DPI) -----------------------------------------------------------

constexpr int ClientWidth = 330;
constexpr int ClientHeight = 251;
constexpr ui::Bounds PanelBounds{0, 0, 329, 249};
constexpr int PanelBevelWidth = 2;
constexpr int ImageLeft = 108, ImageTop = 16;
constexpr ui::Bounds TitleBounds{8, 88, 313, 33};
constexpr ui::Bounds StatusBounds{8, 120, 313, 17};
constexpr ui::Bounds ProgressBounds{16, 152, 297, 17};
constexpr ui::Bounds LancerBounds{16, 184, 81, 25};
constexpr ui::Bounds SiteBounds{104, 184, 121, 25};
constexpr ui::Bounds QuitterBounds{232, 184, 81, 25};
constexpr ui::Bounds MailBounds{80, 216, 169, 17};
constexpr int ProgressMin = 0, ProgressMax = 100;

// The caption the title has at design time; FormCreate replaces it before the first paint.
constexpr const char* DesignTitle = "Titre du programme";

const ui::Font TitleFont{"Arial", -24, ui::clNavy, false};
const ui::Font StatusFont{"Arial", -16, ui::clRed, false};
const ui::Font ButtonFont{"MS Sans Serif", -13, ui::clNavy, true};
const ui::Font MailFont{"MS Sans Serif", -13, ui::clNavy, false};

void OpenAddress(const TForm1& form, const std::string& scrambled) {
    const std::string address = codage::DecodeText(AddressKey, scrambled);
    Launch(ChooseLaunch(platform::IsElevated()), form.Handle(), address, "", "");
}

void ShowLogo(ui::Image& image) {
    const platform::ModuleHandle module = platform::GetModuleHandle(nullptr);
    const std::uintptr_t resource = platform::FindResource(module, IDR_LOGO, LogoResourceType);
    const void* bytes = platform::LoadResource(module, resource);
    const std::uint32_t size = platform::SizeofResource(module, resource);
    if (bytes == nullptr || size == 0) return;  // a program built without its pictures
    std::string error;
    if (!image.LoadGif(static_cast<const std::uint8_t*>(bytes), size, error))
        ui::App.ShowException("Logo illisible : " + error);
}

}  // namespace

TForm1::TForm1() : ui::Form("TForm1", ClientWidth, ClientHeight) {
    // No caption bar shows it: the text is for the shell, the taskbar button and Alt+Tab.
    SetCaption(TitleText);
    Panel1 = Add<ui::Panel>(*this, PanelBounds, PanelBevelWidth, ui::clBtnFace);
    Ltitre = Add<ui::Label>(*Panel1, TitleBounds, TitleFont, ui::Alignment::Center, DesignTitle);
    Lcours = Add<ui::Label>(*Panel1, StatusBounds, StatusFont, ui::Alignment::Center, StatusText);
    Progress = Add<ui::ProgressBar>(*Panel1, ProgressBounds, ProgressMin, ProgressMax);
    Lancer = Add<ui::SpeedButton>(*Panel1, LancerBounds, ButtonFont, "LANCER");
    Quitter = Add<ui::SpeedButton>(*Panel1, QuitterBounds, ButtonFont, "QUITTER");
    Site = Add<ui::SpeedButton>(*Panel1, SiteBounds, ButtonFont, "SITE WEB");
    CancelButton = Quitter;
    Mail = Add<ui::SpeedButton>(*Panel1, MailBounds, MailFont, "Ecrire à l'auteur");
    Timer1 = Add<ui::Timer>(*this);
    Image1 = Add<ui::Image>(*Panel1, ImageLeft, ImageTop);
    ShowLogo(*Image1);

    OnCreate = [this](ui::Object* sender) { FormCreate(sender); };
    OnPaint = [this](ui::Object* sender) { FormPaint(sender); };
    Quitter->OnClick = [this](ui::Object* sender) { QuitterClick(sender); };
    Site->OnClick = [this](ui::Object* sender) { SiteClick(sender); };
    Mail->OnClick = [this](ui::Object* sender) { MailClick(sender); };
    Lancer->OnClick = [this](ui::Object* sender) { LancerClick(sender); };
    Timer1->OnTimer = [this](ui::Object* sender) { Timer1Timer(sender); };
}

void TForm1::FormCreate(ui::Object* /*Sender*/) {
    SetBrushStyle(ui::BrushStyle::Clear);
    Ltitre->SetCaption(TitleText);
}

void TForm1::QuitterClick(ui::Object* /*Sender*/) {
    ui::App.Terminate();
}

void TForm1::SiteClick(ui::Object* /*Sender*/) {
    OpenAddress(*this, ScrambledSiteAddress);
    ui::App.Terminate();
}

void TForm1::MailClick(ui::Object* /*Sender*/) {
    OpenAddress(*this, ScrambledMailAddress);
    ui::App.Terminate();
}

void TForm1::LancerClick(ui::Object* /*Sender*/) {
    const InstallPlan plan = PlanInstall(ReadSystemFacts());
    if (!plan.ZebInstalled()) {
        ui::App.ShowWarning(ZebMissingLaunchText);
        return;
    }
    Launch(plan.Launch, Handle(), plan.ZebProgram, "", WithoutTrailingSeparator(plan.ZebFolder));
    ui::App.Terminate();
}

void TForm1::FormPaint(ui::Object* /*Sender*/) {
    if (installArmed_) return;
    installArmed_ = true;
    Timer1->SetEnabled(true);
}

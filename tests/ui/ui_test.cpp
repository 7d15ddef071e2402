// Tests of the window components under Wine, in the test's own process: every message is
// sent synchronously (SendMessage, UpdateWindow) or posted and then taken from the queue
// before the test goes on (clicks, whose message time matters), so nothing here depends
// on timing.
// They show that components are real windows with their captions as window texts, that
// speed buttons click only while enabled, that handler exceptions reach the application's
// handler, that an armed timer is not restarted, and that the animated image never counts
// as a paint of its form.
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "gif_test_data.h"
#include "ui/win32.h"

namespace {

HWND Hwnd(const ui::Control& control) {
    return reinterpret_cast<HWND>(control.Handle());
}

std::string ClassOf(HWND hwnd) {
    char name[64] = {};
    GetClassNameA(hwnd, name, sizeof name);
    return name;
}

RECT BoundsInParent(HWND hwnd) {
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    MapWindowPoints(HWND_DESKTOP, GetParent(hwnd), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Handles every message waiting in the thread's queue.
void Pump() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// The messages of a click, posted as the system queues a real one (the time they carry
// is the moment they were made); `released` at (releaseX, y).
void PostClick(HWND button, int x = 3, int y = 3, int releaseX = 3) {
    PostMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    PostMessageA(button, WM_LBUTTONUP, 0, MAKELPARAM(releaseX, y));
}

void Click(HWND button, int x = 3, int y = 3, int releaseX = 3) {
    PostClick(button, x, y, releaseX);
    Pump();
}

class UiTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&controls);
    }
    void SetUp() override {
        form = std::make_unique<ui::Form>("TTestForm", 200, 120);
        panel = form->Add<ui::Panel>(*form, ui::Bounds{0, 0, 199, 118});
        ui::App.OnException = [this](const std::string& message) { exceptions.push_back(message); };
    }
    void TearDown() override { ui::App.OnException = nullptr; }

    std::unique_ptr<ui::Form> form;
    ui::Panel* panel = nullptr;
    std::vector<std::string> exceptions;
};

TEST_F(UiTest, ComponentsAreWindowsWithTheirCaptionsAsTexts) {
    auto* label = form->Add<ui::Label>(*panel, ui::Bounds{8, 20, 100, 17}, ui::Font{}, ui::Alignment::Center,
                                       "Titre du programme");
    auto* button =
        form->Add<ui::SpeedButton>(*panel, ui::Bounds{16, 60, 81, 25}, ui::Font{}, "Ecrire à l'auteur");
    auto* progress = form->Add<ui::ProgressBar>(*panel, ui::Bounds{16, 90, 150, 17}, 0, 100);

    EXPECT_EQ(ClassOf(Hwnd(*form)), "TTestForm");
    EXPECT_EQ(ClassOf(Hwnd(*panel)), "TPanel");
    EXPECT_EQ(ClassOf(Hwnd(*label)), "TLabel");
    EXPECT_EQ(ClassOf(Hwnd(*button)), "TSpeedButton");
    EXPECT_EQ(ClassOf(Hwnd(*progress)), "msctls_progress32");
    EXPECT_EQ(GetParent(Hwnd(*label)), Hwnd(*panel));
    const RECT r = BoundsInParent(Hwnd(*button));
    EXPECT_EQ((std::vector<long>{r.left, r.top, r.right - r.left, r.bottom - r.top}),
              (std::vector<long>{16, 60, 81, 25}));

    // Captions are UTF-8, held by the window as UTF-16 whatever the code page.
    wchar_t text[64] = {};
    label->SetCaption("Installation terminée, Łukasz 王伟");
    GetWindowTextW(Hwnd(*label), text, 64);
    EXPECT_STREQ(text, L"Installation termin\u00E9e, \u0141ukasz \u738B\u4F1F");
    EXPECT_EQ(label->Caption(), "Installation terminée, Łukasz 王伟");
    EXPECT_EQ(button->Caption(), "Ecrire à l'auteur");
    label->Refresh();  // paints at once; must not disturb anything

    EXPECT_FALSE(button->Enabled());  // speed buttons start disabled
    EXPECT_EQ(progress->Position(), 0);
    progress->SetPosition(66);
    progress->Refresh();
    EXPECT_EQ(SendMessageA(Hwnd(*progress), PBM_GETPOS, 0, 0), 66);
    EXPECT_EQ(SendMessageA(Hwnd(*progress), PBM_GETRANGE, FALSE, 0), 100);
}

TEST(ApplicationTest, TheBoxesTitleIsTheProgramsNameUnlessTheProgramGivesOne) {
    EXPECT_EQ(ui::App.Title(), "ui_test");
    ui::App.SetTitle("Le vandolier");
    EXPECT_EQ(ui::App.Title(), "Le vandolier");
    ui::App.SetTitle("");
}

TEST_F(UiTest, SpeedButtonClicksOnlyWhileEnabled) {
    auto* button = form->Add<ui::SpeedButton>(*panel, ui::Bounds{16, 60, 81, 25}, ui::Font{}, "QUITTER");
    int clicks = 0;
    button->OnClick = [&](ui::Object* sender) {
        EXPECT_EQ(sender, button);
        ++clicks;
    };
    Click(Hwnd(*button));
    EXPECT_EQ(clicks, 0);
    button->SetEnabled(true);
    EXPECT_TRUE(IsWindowEnabled(Hwnd(*button)));
    Click(Hwnd(*button));
    EXPECT_EQ(clicks, 1);
    Click(Hwnd(*button), 3, 3, 200);  // released outside the button: no click
    EXPECT_EQ(clicks, 1);
    button->SetEnabled(false);
    Click(Hwnd(*button));
    EXPECT_EQ(clicks, 1);
}

TEST_F(UiTest, AClickMadeOnTheGreyedButtonDoesNothingWhenHandledAfterTheEnabling) {
    auto* button = form->Add<ui::SpeedButton>(*panel, ui::Bounds{16, 60, 81, 25}, ui::Font{}, "QUITTER");
    int clicks = 0;
    button->OnClick = [&](ui::Object*) { ++clicks; };
    PostClick(Hwnd(*button)); // made while the program is busy and the button greyed
    Sleep(20);                // the enabling comes at a later tick
    button->SetEnabled(true);
    Pump();
    EXPECT_EQ(clicks, 0);
    Click(Hwnd(*button));
    EXPECT_EQ(clicks, 1);
}

TEST_F(UiTest, HandlerExceptionsGoToTheApplicationsHandler) {
    auto* button = form->Add<ui::SpeedButton>(*panel, ui::Bounds{16, 60, 81, 25}, ui::Font{}, "LANCER");
    button->SetEnabled(true);
    button->OnClick = [](ui::Object*) { throw std::runtime_error("Accès au fichier refusé"); };
    Click(Hwnd(*button));
    button->OnClick = [](ui::Object*) { throw 42; };
    Click(Hwnd(*button));
    EXPECT_EQ(exceptions, (std::vector<std::string>{"Accès au fichier refusé", "Exception inconnue"}));
    EXPECT_TRUE(IsWindow(Hwnd(*button)));  // and the program goes on
}

TEST_F(UiTest, ArmingAnArmedTimerChangesNothingAndTicksAreCounted) {
    auto* timer = form->Add<ui::Timer>(*form);
    int ticks = 0;
    timer->OnTimer = [&](ui::Object*) { ++ticks; };
    const auto timerId = reinterpret_cast<WPARAM>(timer);
    const auto counted = [&] {
        return reinterpret_cast<std::uintptr_t>(GetPropA(Hwnd(*form), ui::Timer::TickCountProperty));
    };
    EXPECT_EQ(timer->Interval(), 1000);
    EXPECT_FALSE(timer->Enabled());
    SendMessageA(Hwnd(*form), WM_TIMER, timerId, 0);  // a stale tick of a disarmed timer
    EXPECT_EQ(ticks, 0);

    timer->SetEnabled(true);
    timer->SetEnabled(true);  // a no-op; that the interval runs on is timed by the e2e test

    EXPECT_TRUE(timer->Enabled());
    SendMessageA(Hwnd(*form), WM_TIMER, timerId, 0);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(counted(), 1u);
    timer->SetEnabled(false);
    SendMessageA(Hwnd(*form), WM_TIMER, timerId, 0);
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(timer->Enabled());
}

TEST_F(UiTest, AnimatedImageNeverPaintsTheForm) {
    int formPaints = 0;
    form->OnPaint = [&](ui::Object*) { ++formPaints; };
    auto* image = form->Add<ui::Image>(*panel, 108, 16);
    const auto& logo = GifTestFiles().at("logo.gif");
    std::string error;
    ASSERT_TRUE(image->LoadGif(logo.data(), logo.size(), error)) << error;
    const RECT r = BoundsInParent(Hwnd(*image));
    EXPECT_EQ((std::vector<long>{r.left, r.top, r.right - r.left, r.bottom - r.top}),
              (std::vector<long>{108, 16, 102, 59}));  // sized to its picture

    ShowWindow(Hwnd(*form), SW_SHOWNA);
    UpdateWindow(Hwnd(*form));
    const int paintsAfterShow = formPaints;
    EXPECT_GE(paintsAfterShow, 1);
    for (int frame = 0; frame < 40; ++frame) {  // more than one whole loop of the logo
        SendMessageA(Hwnd(*image), WM_TIMER, 1, 0);
        UpdateWindow(Hwnd(*image));
        UpdateWindow(Hwnd(*form));
    }
    EXPECT_EQ(formPaints, paintsAfterShow);
    InvalidateRect(Hwnd(*form), nullptr, FALSE);
    UpdateWindow(Hwnd(*form));
    EXPECT_EQ(formPaints, paintsAfterShow + 1);  // its own paints do reach it
}

TEST_F(UiTest, DamagedPictureIsRefusedWithAMessage) {
    auto* image = form->Add<ui::Image>(*panel, 108, 16);
    std::vector<std::uint8_t> damaged = GifTestFiles().at("logo.gif");
    damaged.resize(damaged.size() / 2);
    std::string error;
    EXPECT_FALSE(image->LoadGif(damaged.data(), damaged.size(), error));
    EXPECT_EQ(error, "the file is truncated");
    EXPECT_EQ(image->Picture(), nullptr);
    UpdateWindow(Hwnd(*image));  // paints nothing, and does not fail
}

}  // namespace

// Tests of the window components under Wine, in the test's own process: every message is
// sent synchronously (SendMessage, UpdateWindow) or posted and then taken from the queue
// before the test goes on (clicks, whose message time matters), so nothing here depends
// on timing.
// They show that components are real windows with their captions as window texts, that
// speed buttons click only while enabled, that handler exceptions reach the application's
// handler, that an armed timer is not restarted, that the animated image never counts
// as a paint of its form, that the keys move the focus and press buttons, and that a
// change of DPI lays everything out again.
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

// Sends a key to whatever has the focus, or to the form when nothing of it has, as the
// system does; `shift` held or not.
void PressKey(HWND form, WPARAM key, bool shift = false) {
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_SHIFT] = shift ? 0x80 : 0;
    SetKeyboardState(keys);
    HWND focus = GetFocus();
    SendMessageA(focus && (focus == form || IsChild(form, focus)) ? focus : form, WM_KEYDOWN, key, 0);
    keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);
}

TEST_F(UiTest, KeysMoveTheFocusAmongEnabledButtonsAndPressTheFocusedOne) {
    // Made in another order than they read, as the installer's window makes them; the
    // label in between is no tab stop.
    struct Made {
        const char* caption;
        ui::Bounds bounds;
    };
    const Made made[] = {{"LANCER", {16, 60, 81, 25}},
                         {"QUITTER", {120, 60, 70, 25}},
                         {"SITE WEB", {100, 60, 18, 25}},
                         {"Ecrire à l'auteur", {30, 90, 100, 17}}};
    std::vector<ui::SpeedButton*> buttons;  // in reading order
    std::vector<std::string> pressed;
    for (const Made& m : made) {
        auto* button = form->Add<ui::SpeedButton>(*panel, m.bounds, ui::Font{}, m.caption);
        const char* caption = m.caption;
        button->OnClick = [&pressed, caption](ui::Object*) { pressed.push_back(caption); };
        buttons.push_back(button);
        if (buttons.size() == 2)
            form->Add<ui::Label>(*panel, ui::Bounds{16, 10, 50, 17}, ui::Font{}, ui::Alignment::Left, "x");
    }
    std::swap(buttons[1], buttons[2]);
    form->CancelButton = buttons[2];
    HWND hwnd = Hwnd(*form);
    ShowWindow(hwnd, SW_SHOWNA);
    SetFocus(hwnd);
    const auto focused = [&]() -> std::string {
        for (auto* button : buttons)
            if (GetFocus() == Hwnd(*button)) return button->Caption();
        return "-";
    };

    // Greyed, as during the install: no key does anything.
    for (WPARAM key : {VK_TAB, VK_RETURN, VK_SPACE, VK_ESCAPE}) PressKey(hwnd, key);
    PressKey(hwnd, VK_TAB, true);
    EXPECT_EQ(GetFocus(), hwnd);  // still the form's, which the keys reach
    EXPECT_TRUE(pressed.empty());

    for (auto* button : buttons) button->SetEnabled(true);
    std::vector<std::string> visited;
    for (int i = 0; i < 5; ++i) {
        PressKey(hwnd, VK_TAB);
        visited.push_back(focused());
    }
    EXPECT_EQ(visited, (std::vector<std::string>{"LANCER", "SITE WEB", "QUITTER", "Ecrire à l'auteur", "LANCER"}));
    visited.clear();
    const std::pair<WPARAM, bool> moves[] = {{VK_TAB, true},   {VK_TAB, true}, {VK_LEFT, false},
                                             {VK_RIGHT, false}, {VK_DOWN, false}, {VK_UP, false}};
    for (const auto& [key, shift] : moves) {
        PressKey(hwnd, key, shift);
        visited.push_back(focused());
    }
    EXPECT_EQ(visited, (std::vector<std::string>{"Ecrire à l'auteur", "QUITTER", "SITE WEB", "QUITTER",
                                                 "Ecrire à l'auteur", "QUITTER"}));

    buttons[1]->SetEnabled(false);  // a greyed button is skipped
    SetFocus(Hwnd(*buttons[0]));
    PressKey(hwnd, VK_TAB);
    EXPECT_EQ(focused(), "QUITTER");
    buttons[1]->SetEnabled(true);

    SetFocus(Hwnd(*buttons[1]));
    PressKey(hwnd, VK_RETURN);
    PressKey(hwnd, VK_SPACE);
    PressKey(hwnd, VK_ESCAPE);  // the cancel button, wherever the focus is
    EXPECT_EQ(pressed, (std::vector<std::string>{"SITE WEB", "SITE WEB", "QUITTER"}));
    buttons[2]->SetEnabled(false);
    PressKey(hwnd, VK_ESCAPE);  // not while greyed
    EXPECT_EQ(pressed.size(), 3u);
}

TEST(ScaleTest, DesignLengthsAtOtherDpisRoundToTheNearestPixel) {
    struct Case {
        int length, dpi, scaled;
    };
    const Case cases[] = {
        {330, 96, 330},  {-11, 96, -11},  {330, 120, 413}, {251, 120, 314}, {-11, 120, -14}, {-13, 120, -16},
        {-24, 144, -36}, {59, 144, 89},   {102, 192, 204}, {-13, 192, -26}, {2, 120, 3},     {1, 144, 2},
        {0, 144, 0},     {329, 144, 494}, {-16, 120, -20}, {25, 168, 44},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::Scale(c.length, c.dpi), c.scaled) << c.length << " at " << c.dpi;
}

TEST_F(UiTest, AChangeOfDpiLaysEverythingOutAgainAndBackIdentically) {
    auto* button = form->Add<ui::SpeedButton>(*panel, ui::Bounds{104, 84, 121, 25}, ui::Font{}, "SITE WEB");
    auto* image = form->Add<ui::Image>(*panel, 108, 16);
    const auto& logo = GifTestFiles().at("logo.gif");
    std::string error;
    ASSERT_TRUE(image->LoadGif(logo.data(), logo.size(), error)) << error;
    const auto bounds = [](const ui::Control& control) {
        const RECT r = BoundsInParent(Hwnd(control));
        return std::vector<long>{r.left, r.top, r.right, r.bottom};
    };
    const std::vector<long> buttonAt96 = bounds(*button), imageAt96 = bounds(*image);
    EXPECT_EQ(form->Dpi(), 96);

    RECT suggested{40, 30, 40 + 400, 30 + 240};
    SendMessageA(Hwnd(*form), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(button->Dpi(), 144);
    EXPECT_EQ(bounds(*panel), (std::vector<long>{0, 0, 299, 177}));         // 199 x 118, edges at 1.5
    EXPECT_EQ(bounds(*button), (std::vector<long>{156, 126, 338, 164}));    // 104,84 to 225,109
    EXPECT_EQ(bounds(*image), (std::vector<long>{162, 24, 162 + 153, 24 + 89}));  // 102 x 59 from 108,16
    RECT window{};
    GetWindowRect(Hwnd(*form), &window);  // the suggested place, the form's own size
    EXPECT_EQ((std::vector<long>{window.left, window.top, window.right - window.left, window.bottom - window.top}),
              (std::vector<long>{40, 30, 300, 180}));
    UpdateWindow(Hwnd(*form));  // paints at the new scale, and does not fail

    SendMessageA(Hwnd(*form), WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(bounds(*button), buttonAt96);
    EXPECT_EQ(bounds(*image), imageAt96);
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

// Probe of the installer's window, run under Wine by window_test.sh.
//
//   window_probe check SETUP.EXE   starts the installer, checks its window from outside
//                                  (as an accessibility tool sees it) and leaves it running;
//                                  prints "RECT left top width height" and "BTNFACE r g b"
//                                  for the screenshot checks, "FAIL: ..." for each failure.
//   window_probe close             enables QUITTER, clicks it and waits for the installer
//                                  to end.
//   window_probe layout DPI        waits for the running installer's install to end, then
//                                  checks its layout at DPI pixels per inch (every bound the
//                                  96-DPI design times the scale, each text fitting in its
//                                  control in its font at that scale) and prints RECT and
//                                  BTNFACE as `check` does.
//   window_probe focus             prints "FOCUS <text>" of the installer's focused control
//                                  ("FOCUS -" for none, or the window itself).
//   window_probe names             checks that each control's accessible name (Active
//                                  Accessibility, as screen readers ask) is its text.
//   window_probe state             prints "TICKS n" and "ENABLED n" (QUITTER's state), or
//                                  "GONE" when no installer window is left.
//
// What it reads: window classes, texts (WM_GETTEXT), positions, enabled states, the
// progress bar's range and position (PBM_GETRANGE, PBM_GETPOS), and two counters that the
// form layer keeps as window properties: "ui.Form.Paints" (paints of the form itself) and
// "ui.Timer.Ticks" (ticks of its timer). Those tell when the first paint happened, that
// repaints do not delay the first tick, that the animated logo never counts as a paint of
// the form, and that a later paint does not arm it again (the install runs once). The
// timing checks compare moments the probe itself caused or saw, with margins that only a
// real fault can exceed. Texts are read as UTF-16 and compared in UTF-8.
// clang-format off
#include <windows.h>
#include <commctrl.h> // needs windows.h first
// clang-format on

#include <oleacc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* FormClass = "TForm1";
constexpr const char* PaintsProperty = "ui.Form.Paints";
constexpr const char* TicksProperty = "ui.Timer.Ticks";
constexpr int ClientWidth = 330, ClientHeight = 251;
constexpr DWORD TimerInterval = 1000;
constexpr DWORD PollMs = 5;

int failures = 0;
int dpi = 96;  // the layout checked: the design's times dpi / 96

// A design length at `dpi`, rounded to the nearest pixel, halves up.
int Scale(int length) {
    return (length * dpi + 48) / 96;
}

void Fail(const std::string& what) {
    std::printf("FAIL: %s\n", what.c_str());
    std::fflush(stdout);
    ++failures;
}

void Check(bool condition, const std::string& what) {
    if (!condition) Fail(what);
}

std::string Num(long long value) {
    return std::to_string(value);
}

// ---- Finding the window ---------------------------------------------------------------------

struct Search {
    DWORD process;  // 0: any process
    HWND found;
};

BOOL CALLBACK FindForm(HWND hwnd, LPARAM lParam) {
    auto* search = reinterpret_cast<Search*>(lParam);
    char name[64] = {};
    GetClassNameA(hwnd, name, sizeof name);
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    if (std::strcmp(name, FormClass) == 0 && IsWindowVisible(hwnd) &&
        (search->process == 0 || search->process == process)) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

HWND WaitForForm(DWORD process, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs) {
        Search search{process, nullptr};
        EnumWindows(&FindForm, reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        Sleep(PollMs);
    }
    return nullptr;
}

std::uintptr_t Counter(HWND hwnd, const char* property) {
    return reinterpret_cast<std::uintptr_t>(GetPropA(hwnd, property));
}

// Polls a counter until it reaches `target`; returns the tick count then, or 0 on timeout.
DWORD WaitForCounter(HWND hwnd, const char* property, std::uintptr_t target, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs) {
        if (Counter(hwnd, property) >= target) return GetTickCount();
        Sleep(PollMs);
    }
    return 0;
}

// Repaints the form and returns once it has painted (UpdateWindow sends WM_PAINT).
void Repaint(HWND form) {
    InvalidateRect(form, nullptr, FALSE);
    UpdateWindow(form);
}

// ---- Controls ---------------------------------------------------------------------------------

std::string ClassOf(HWND hwnd) {
    char name[64] = {};
    GetClassNameA(hwnd, name, sizeof name);
    return name;
}

// A window's text, read as UTF-16, in UTF-8.
std::string TextOf(HWND hwnd) {
    wchar_t text[256] = {};
    DWORD_PTR result = 0;
    SendMessageTimeoutW(hwnd, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, &result);
    char utf8[1024] = {};
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
    return utf8;
}

RECT BoundsInParent(HWND hwnd) {
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    MapWindowPoints(HWND_DESKTOP, GetParent(hwnd), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

std::vector<HWND> ChildrenOf(HWND parent) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    return children;
}

struct Expected {
    const char* className;
    const char* text;
    int left, top, width, height;
    int enabled;  // 1, 0, or -1 when it does not matter
};

// The window's table: positions in the panel, texts.
const Expected PanelControls[] = {
    {"TImage", "", 108, 16, 102, 59, -1},
    {"TLabel", "Le vandolier", 8, 88, 313, 33, -1},
    {"TLabel", "Installation en cours...", 8, 120, 313, 17, -1},
    {"msctls_progress32", "", 16, 152, 297, 17, -1},
    {"TSpeedButton", "LANCER", 16, 184, 81, 25, 0},
    {"TSpeedButton", "SITE WEB", 104, 184, 121, 25, 0},
    {"TSpeedButton", "QUITTER", 232, 184, 81, 25, 0},
    {"TSpeedButton", "Ecrire à l'auteur", 80, 216, 169, 17, 0},
};

HWND FindChild(HWND panel, const Expected& expected) {
    for (HWND child : ChildrenOf(panel)) {
        if (ClassOf(child) != expected.className) continue;
        const RECT r = BoundsInParent(child);
        // Controls of the same class and text are told apart by position.
        if (TextOf(child) == expected.text && r.left == Scale(expected.left) && r.top == Scale(expected.top))
            return child;
    }
    return nullptr;
}

void CheckFrameAndPlace(HWND form) {
    RECT client{}, window{};
    GetClientRect(form, &client);
    GetWindowRect(form, &window);
    const int width = Scale(ClientWidth), height = Scale(ClientHeight);
    Check(client.right == width && client.bottom == height, "client area " + Num(client.right) + "x" +
                                                                 Num(client.bottom) + ", expected " + Num(width) +
                                                                 "x" + Num(height));
    Check(window.right - window.left == width && window.bottom - window.top == height,
          "the window has a frame: outer size " + Num(window.right - window.left) + "x" +
              Num(window.bottom - window.top));
    const LONG style = GetWindowLongA(form, GWL_STYLE);
    const LONG exStyle = GetWindowLongA(form, GWL_EXSTYLE);
    Check((style & (WS_CAPTION | WS_THICKFRAME | WS_BORDER | WS_DLGFRAME | WS_SYSMENU)) == 0,
          "caption, border or system menu in the window style");
    Check((exStyle & (WS_EX_CLIENTEDGE | WS_EX_WINDOWEDGE | WS_EX_DLGMODALFRAME | WS_EX_STATICEDGE)) == 0,
          "edge in the extended window style");
    const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    Check(window.left == left && window.top == top, "window at " + Num(window.left) + "," + Num(window.top) +
                                                        ", centred would be " + Num(left) + "," + Num(top));
    // The text has no caption bar to show it; the taskbar and Alt+Tab do.
    Check(TextOf(form) == "Le vandolier", "the window's text is: " + TextOf(form));
}

// Checks the panel and the controls on it; collects the four buttons. Once the install has
// `ended`, the status is the final one, the buttons are alive and the progress is 100.
void CheckControls(HWND form, std::vector<HWND>& buttons, bool ended = false) {
    const std::vector<HWND> top = ChildrenOf(form);
    Check(top.size() == 1, "the form should hold exactly one child (the panel), has " + Num(top.size()));
    if (top.empty()) return;
    HWND panel = top.front();
    const RECT p = BoundsInParent(panel);
    Check(ClassOf(panel) == "TPanel" && p.left == 0 && p.top == 0 && p.right == Scale(329) &&
              p.bottom == Scale(249),
          "panel: " + ClassOf(panel) + " at " + Num(p.left) + "," + Num(p.top) + " to " + Num(p.right) + "," +
              Num(p.bottom));
    Check(TextOf(panel).empty(), "the panel has a caption");
    Check(ChildrenOf(panel).size() == std::size(PanelControls),
          "the panel holds " + Num(ChildrenOf(panel).size()) + " controls, expected 8");
    for (Expected expected : PanelControls) {
        if (ended && expected.enabled == 0) expected.enabled = 1;
        if (ended && std::strcmp(expected.text, "Installation en cours...") == 0)
            expected.text = "Installation terminée.";
        HWND child = FindChild(panel, expected);
        const std::string name = std::string(expected.className) + " \"" + expected.text + "\"";
        if (!child) {
            Fail("missing " + name + " at " + Num(expected.left) + "," + Num(expected.top));
            continue;
        }
        // Edges scale, so that controls that meet at design time still meet.
        const RECT r = BoundsInParent(child);
        Check(r.right == Scale(expected.left + expected.width) && r.bottom == Scale(expected.top + expected.height),
              name + " size " + Num(r.right - r.left) + "x" + Num(r.bottom - r.top));
        if (expected.enabled >= 0)
            Check((IsWindowEnabled(child) != FALSE) == (expected.enabled == 1), name + " enabled state");
        if (ClassOf(child) == "TSpeedButton") buttons.push_back(child);
        if (ClassOf(child) == PROGRESS_CLASSA) {
            // The limits come back as results: no pointer can cross into another process.
            const LRESULT low = SendMessageA(child, PBM_GETRANGE, TRUE, 0);
            const LRESULT high = SendMessageA(child, PBM_GETRANGE, FALSE, 0);
            Check(low == 0 && high == 100, "progress range " + Num(low) + ".." + Num(high));
            Check(SendMessageA(child, PBM_GETPOS, 0, 0) == (ended ? 100 : 0), "progress position");
        }
    }
}

void PostClick(HWND button) {
    PostMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessageA(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
}

int RunCheck(const char* setupPath) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::string command = std::string("\"") + setupPath + "\"";
    if (!CreateProcessA(setupPath, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        Fail("cannot start " + std::string(setupPath) + ", error " + Num(GetLastError()));
        return 1;
    }
    CloseHandle(process.hThread);

    HWND form = WaitForForm(process.dwProcessId, 60000);
    if (!form) {
        Fail("no visible TForm1 window within 60 s");
        TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hProcess);
        return 1;
    }
    // The first paint: the title is already the real one.
    const DWORD firstPaint = WaitForCounter(form, PaintsProperty, 1, 10000);
    Check(firstPaint != 0, "the form never painted");
    Check(Counter(form, TicksProperty) == 0, "the timer ticked before one interval had passed");

    CheckFrameAndPlace(form);
    std::vector<HWND> buttons;
    CheckControls(form, buttons);
    Check(buttons.size() == 4, "found " + Num(buttons.size()) + " of the 4 buttons");
    // Clicks on the disabled buttons (QUITTER among them) must do nothing.
    for (HWND button : buttons) PostClick(button);

    // Repaints while the timer is armed must not restart its interval.
    DWORD lastRepaint = GetTickCount();
    const std::uintptr_t paintsBefore = Counter(form, PaintsProperty);
    int repaints = 0;
    while (GetTickCount() - firstPaint < 800 && Counter(form, TicksProperty) == 0) {
        Repaint(form);
        lastRepaint = GetTickCount();
        ++repaints;
        Sleep(50);
    }
    Check(Counter(form, PaintsProperty) >= paintsBefore + repaints,
          "the probe's repaints did not reach the form");
    const DWORD firstTick = WaitForCounter(form, TicksProperty, 1, 10000);
    if (firstTick == 0) {
        Fail("no tick within 10 s of the first paint");
    } else {
        const DWORD sincePaint = firstTick - firstPaint;
        std::printf("first tick %lu ms after the first paint, %lu ms after the last of %d repaints\n",
                    static_cast<unsigned long>(sincePaint),
                    static_cast<unsigned long>(firstTick - lastRepaint), repaints);
        Check(sincePaint >= TimerInterval - 200, "the first tick came too early: " + Num(sincePaint) + " ms");
        Check(firstTick - lastRepaint < TimerInterval - 30,
              "repaints delayed the tick: " + Num(firstTick - lastRepaint) + " ms after the last repaint");
    }

    // Left alone, the window does not paint itself again: the animated logo repaints only
    // its own window, so no second tick comes.
    const std::uintptr_t paintsAfterTick = Counter(form, PaintsProperty);
    Sleep(2500);
    Check(Counter(form, PaintsProperty) == paintsAfterTick,
          "the form painted " + Num(Counter(form, PaintsProperty) - paintsAfterTick) + " times on its own");
    Check(Counter(form, TicksProperty) == 1, "ticks: " + Num(Counter(form, TicksProperty)) + ", expected 1");
    Check(WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT,
          "the installer ended (a disabled button acted?)");

    // A later paint does not arm the timer again: the install runs once.
    Repaint(form);
    Check(WaitForCounter(form, TicksProperty, 2, 3 * TimerInterval) == 0, "a repaint after the install ticked again");

    RECT window{};
    GetWindowRect(form, &window);
    std::printf("RECT %ld %ld %ld %ld\n", window.left, window.top, window.right - window.left,
                window.bottom - window.top);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    std::printf("BTNFACE %d %d %d\n", GetRValue(face), GetGValue(face), GetBValue(face));
    CloseHandle(process.hProcess);
    std::printf("%s\n", failures == 0 ? "window checks passed" : "window checks FAILED");
    return failures == 0 ? 0 : 1;
}

// The installer's window, and its panel's control of the given text.
HWND FindInstaller(DWORD timeoutMs) {
    return WaitForForm(0, timeoutMs);
}

HWND ControlOf(HWND form, const std::string& text) {
    for (HWND panel : ChildrenOf(form))
        for (HWND child : ChildrenOf(panel))
            if (TextOf(child) == text) return child;
    return nullptr;
}

// The font each text is drawn in at design time: name, height, bold.
struct DesignFont {
    const char* text;
    const wchar_t* name;
    int height;
    bool bold;
};
const DesignFont TextFonts[] = {
    {"Le vandolier", L"Arial", -24, false},
    {"Installation terminée.", L"Arial", -16, false},
    {"LANCER", L"MS Sans Serif", -13, true},
    {"SITE WEB", L"MS Sans Serif", -13, true},
    {"QUITTER", L"MS Sans Serif", -13, true},
    {"Ecrire à l'auteur", L"MS Sans Serif", -13, false},
};

// The size of a text in a font of the given height.
SIZE TextExtent(HDC dc, const DesignFont& font, int height) {
    HFONT handle = CreateFontW(height, 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                               DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                               DEFAULT_PITCH | FF_DONTCARE, font.name);
    HGDIOBJ old = SelectObject(dc, handle);
    wchar_t text[64] = {};
    MultiByteToWideChar(CP_UTF8, 0, font.text, -1, text, 64);
    SIZE extent{};
    GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &extent);
    SelectObject(dc, old);
    DeleteObject(handle);
    return extent;
}

// Nothing cut: each text, in its font at the scale, fits in the width of its control and
// grows no taller than its control does (the design's own lines are a little shorter
// than their fonts' cells).
void CheckTextsFit(HWND form) {
    HDC dc = GetDC(nullptr);
    for (const DesignFont& font : TextFonts) {
        HWND control = ControlOf(form, font.text);
        if (!control) {
            Fail(std::string("no control shows \"") + font.text + "\"");
            continue;
        }
        const SIZE design = TextExtent(dc, font, font.height);
        const SIZE extent = TextExtent(dc, font, -Scale(-font.height));
        RECT client{};
        GetClientRect(control, &client);
        std::printf("text \"%s\": %ldx%ld (%ldx%ld at 96 DPI) in %ldx%ld\n", font.text, extent.cx, extent.cy,
                    design.cx, design.cy, client.right, client.bottom);
        Check(extent.cx <= client.right && extent.cy <= Scale(design.cy) + 1,
              std::string("\"") + font.text + "\" is cut: " + Num(extent.cx) + "x" + Num(extent.cy) + " in " +
                  Num(client.right) + "x" + Num(client.bottom));
    }
    ReleaseDC(nullptr, dc);
}

void PrintPlace(HWND form) {
    RECT window{};
    GetWindowRect(form, &window);
    std::printf("RECT %ld %ld %ld %ld\n", window.left, window.top, window.right - window.left,
                window.bottom - window.top);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    std::printf("BTNFACE %d %d %d\n", GetRValue(face), GetGValue(face), GetBValue(face));
}

// Waits for the running installer's QUITTER to come alive: the install has ended.
HWND WaitForEnd() {
    HWND form = FindInstaller(60000);
    if (!form) {
        Fail("no installer window within 60 s");
        return nullptr;
    }
    for (int i = 0; i < 6000; ++i) {
        HWND quitter = ControlOf(form, "QUITTER");
        if (quitter && IsWindowEnabled(quitter)) return form;
        Sleep(10);
    }
    Fail("the install did not end within 60 s");
    return nullptr;
}

int RunLayout() {
    HWND form = WaitForEnd();
    if (!form) return 1;
    Sleep(300);  // the last repaints of the end
    CheckFrameAndPlace(form);
    std::vector<HWND> buttons;
    CheckControls(form, buttons, true);
    CheckTextsFit(form);
    PrintPlace(form);
    std::printf("%s\n", failures == 0 ? "layout checks passed" : "layout checks FAILED");
    return failures == 0 ? 0 : 1;
}

int RunFocus() {
    HWND form = FindInstaller(10000);
    if (!form) {
        std::printf("FOCUS -\n");
        return 1;
    }
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(form, nullptr), &info);
    const bool control = info.hwndFocus != nullptr && info.hwndFocus != form;
    std::printf("FOCUS %s\n", control ? TextOf(info.hwndFocus).c_str() : "-");
    return 0;
}

int RunNames() {
    HWND form = FindInstaller(10000);
    if (!form) {
        Fail("no installer window");
        return 1;
    }
    CoInitialize(nullptr);
    for (const DesignFont& font : TextFonts) {
        HWND control = ControlOf(form, font.text);
        IAccessible* accessible = nullptr;
        const HRESULT result =
            control ? AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                                 reinterpret_cast<void**>(&accessible))
                    : E_FAIL;
        if (FAILED(result) || !accessible) {
            Fail(std::string("no accessible object for \"") + font.text + "\": " + Num(static_cast<long>(result)));
            continue;
        }
        VARIANT self{};
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        BSTR name = nullptr;
        std::string got = "(none)";
        if (accessible->get_accName(self, &name) == S_OK && name) {
            char utf8[256] = {};
            WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8, sizeof utf8, nullptr, nullptr);
            got = utf8;
            SysFreeString(name);
        }
        accessible->Release();
        std::printf("accessible name of \"%s\": \"%s\"\n", font.text, got.c_str());
        Check(got == font.text, std::string("the accessible name of \"") + font.text + "\" is \"" + got + "\"");
    }
    CoUninitialize();
    return failures == 0 ? 0 : 1;
}

int RunState() {
    HWND form = FindInstaller(2000);
    if (!form) {
        std::printf("GONE\n");
        return 0;
    }
    HWND quitter = ControlOf(form, "QUITTER");
    std::printf("TICKS %lu\nENABLED %d\n", static_cast<unsigned long>(Counter(form, TicksProperty)),
                quitter && IsWindowEnabled(quitter) ? 1 : 0);
    return 0;
}

int RunClose() {
    HWND form = WaitForForm(0, 10000);
    if (!form) {
        Fail("no installer window to close");
        return 1;
    }
    DWORD processId = 0;
    GetWindowThreadProcessId(form, &processId);
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, processId);
    HWND quitter = nullptr;
    for (HWND panel : ChildrenOf(form))
        for (HWND child : ChildrenOf(panel))
            if (TextOf(child) == "QUITTER") quitter = child;
    if (!quitter) {
        Fail("no QUITTER button");
        if (process) TerminateProcess(process, 1);
        return 1;
    }
    EnableWindow(quitter, TRUE);  // as the install sequence does at its end
    PostClick(quitter);
    const bool ended = process && WaitForSingleObject(process, 10000) == WAIT_OBJECT_0;
    Check(ended, "the installer did not end after a click on QUITTER");
    if (process) {
        if (!ended) TerminateProcess(process, 1);  // leave no installer behind in the prefix
        CloseHandle(process);
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    SetProcessDPIAware();  // the installer's own pixels, at any scale
    if (argc == 3 && std::strcmp(argv[1], "check") == 0) return RunCheck(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "close") == 0) return RunClose();
    if (argc == 3 && std::strcmp(argv[1], "layout") == 0) {
        dpi = std::atoi(argv[2]);
        return RunLayout();
    }
    if (argc == 2 && std::strcmp(argv[1], "focus") == 0) return RunFocus();
    if (argc == 2 && std::strcmp(argv[1], "names") == 0) return RunNames();
    if (argc == 2 && std::strcmp(argv[1], "state") == 0) return RunState();
    std::fprintf(stderr, "usage: window_probe check SETUP.EXE | close | layout DPI | focus | names | state\n");
    return 2;
}

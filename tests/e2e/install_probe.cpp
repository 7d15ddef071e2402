// The install scenarios' eyes and hands inside the Wine prefix.
//
// It runs beside the installer, in the same prefix, and looks at the installer's window
// from outside, as a person would: the window of class "TForm1", its status line (the
// second label), its progress bar, its four buttons, the number of timer ticks the form
// has counted, and any error box of the installer. It can click a button (the button
// sees the same mouse messages as from a real click), ask the window to repaint, and read
// a shortcut back through the shell-link object. Everything it finds is printed as
// "key=value" lines for the driver script to compare, in UTF-8 (the window's texts are
// in the ANSI code page; the driver is a Linux shell script).
//
// Usage:
//   install_probe wait-finished SECONDS   wait until the install ends or an error box shows
//   install_probe state                   print the window's state now
//   install_probe click CAPTION           click the button with that caption
//   install_probe repaint                 invalidate the whole window
//   install_probe repaint-watch SECONDS   invalidate it, then wait for the timer's next
//                                         tick and print how long it took
//   install_probe link PATH               print a shortcut's target and working folder
//   install_probe gone SECONDS            wait until the installer's window is gone
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/winshell.h"

namespace {

constexpr const char* FormClass = "TForm1";
constexpr const char* LabelClass = "TLabel";
constexpr const char* ButtonClass = "TSpeedButton";
constexpr const char* ProgressClass = PROGRESS_CLASSA;
constexpr const char* DialogClass = "#32770";
constexpr const char* TickCountProperty = "ui.Timer.Ticks";
constexpr const char* FinishedStatus = "Installation termin\xE9" "e.";
constexpr int PollMilliseconds = 100;
constexpr int ClickX = 5, ClickY = 5;

struct Children {
    std::vector<HWND> labels, buttons, progress;
};

BOOL CALLBACK CollectChild(HWND child, LPARAM data) {
    auto& children = *reinterpret_cast<Children*>(data);
    char name[64] = {};
    GetClassNameA(child, name, sizeof name);
    if (lstrcmpiA(name, LabelClass) == 0) children.labels.push_back(child);
    if (lstrcmpiA(name, ButtonClass) == 0) children.buttons.push_back(child);
    if (lstrcmpiA(name, ProgressClass) == 0) children.progress.push_back(child);
    return TRUE;
}

std::wstring Wide(const std::string& ansi) {
    std::wstring wide(ansi.size(), L'\0');
    const int length = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(),
                                           static_cast<int>(wide.size()));
    wide.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return wide;
}

std::string Utf8(const std::wstring& wide) {
    std::string out(wide.size() * 4, '\0');
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(),
                                           static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return out;
}

std::string Utf8(const std::string& ansi) { return Utf8(Wide(ansi)); }

std::string TextOf(HWND window) {
    char text[512] = {};
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000,
                        nullptr);
    return text;
}

// Texts of the error boxes shown by the process that owns `form`: the static texts of
// its top-level dialog windows.
struct DialogSearch {
    DWORD process;
    std::vector<std::string> texts;
};

BOOL CALLBACK CollectDialogText(HWND child, LPARAM data) {
    char name[64] = {};
    GetClassNameA(child, name, sizeof name);
    if (lstrcmpiA(name, "Static") == 0) {
        const std::string text = TextOf(child);
        if (!text.empty()) reinterpret_cast<std::vector<std::string>*>(data)->push_back(text);
    }
    return TRUE;
}

BOOL CALLBACK CollectDialog(HWND window, LPARAM data) {
    auto& search = *reinterpret_cast<DialogSearch*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    if (process == search.process && lstrcmpA(name, DialogClass) == 0 && IsWindowVisible(window)) {
        std::vector<std::string> texts;
        EnumChildWindows(window, CollectDialogText, reinterpret_cast<LPARAM>(&texts));
        std::string joined;
        for (const std::string& text : texts) joined += (joined.empty() ? "" : " | ") + text;
        search.texts.push_back(joined);
    }
    return TRUE;
}

std::vector<std::string> ErrorBoxes(HWND form) {
    DialogSearch search{0, {}};
    GetWindowThreadProcessId(form, &search.process);
    EnumWindows(CollectDialog, reinterpret_cast<LPARAM>(&search));
    return search.texts;
}

Children ChildrenOf(HWND form) {
    Children children;
    EnumChildWindows(form, CollectChild, reinterpret_cast<LPARAM>(&children));
    return children;
}

struct State {
    bool found = false;
    std::string status;
    int progress = -1;
    std::vector<std::pair<std::string, bool>> buttons;
    std::uintptr_t ticks = 0;
    std::vector<std::string> errors;

    bool Finished() const {
        if (!found || progress != 100 || status != FinishedStatus || buttons.size() != 4) return false;
        for (const auto& button : buttons)
            if (!button.second) return false;
        return true;
    }
};

State ReadState() {
    State state;
    HWND form = FindWindowA(FormClass, nullptr);
    if (form == nullptr) return state;
    state.found = true;
    const Children children = ChildrenOf(form);
    // The labels in creation order: the title, then the status line.
    if (children.labels.size() >= 2) state.status = TextOf(children.labels[1]);
    if (!children.progress.empty()) {
        DWORD_PTR position = 0;
        if (SendMessageTimeoutA(children.progress[0], PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 2000, &position))
            state.progress = static_cast<int>(position);
    }
    for (HWND button : children.buttons) state.buttons.emplace_back(TextOf(button), IsWindowEnabled(button) != 0);
    state.ticks = reinterpret_cast<std::uintptr_t>(GetPropA(form, TickCountProperty));
    state.errors = ErrorBoxes(form);
    return state;
}

void PrintState(const State& state) {
    std::printf("window=%s\n", state.found ? "yes" : "no");
    if (!state.found) return;
    std::printf("status=%s\n", Utf8(state.status).c_str());
    std::printf("progress=%d\n", state.progress);
    for (const auto& [caption, enabled] : state.buttons)
        std::printf("button=%s:%s\n", Utf8(caption).c_str(), enabled ? "enabled" : "disabled");
    std::printf("ticks=%llu\n", static_cast<unsigned long long>(state.ticks));
    std::printf("errors=%zu\n", state.errors.size());
    for (const std::string& error : state.errors) std::printf("error=%s\n", Utf8(error).c_str());
}

int WaitFinished(int seconds) {
    const DWORD deadline = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
    State state = ReadState();
    while (!state.Finished() && state.errors.empty() && static_cast<LONG>(GetTickCount() - deadline) < 0) {
        Sleep(PollMilliseconds);
        state = ReadState();
    }
    PrintState(state);
    return state.Finished() || !state.errors.empty() ? 0 : 1;
}

int Click(const std::wstring& caption) {
    HWND form = FindWindowA(FormClass, nullptr);
    if (form == nullptr) return 1;
    for (HWND button : ChildrenOf(form).buttons) {
        if (Wide(TextOf(button)) != caption) continue;
        const LPARAM point = MAKELPARAM(ClickX, ClickY);
        PostMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, point);
        PostMessageA(button, WM_LBUTTONUP, 0, point);
        return 0;
    }
    std::fprintf(stderr, "no button %s\n", Utf8(caption).c_str());
    return 1;
}

int Repaint() {
    HWND form = FindWindowA(FormClass, nullptr);
    if (form == nullptr) return 1;
    return RedrawWindow(form, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN) ? 0 : 1;
}

int RepaintWatch(int seconds) {
    HWND form = FindWindowA(FormClass, nullptr);
    if (form == nullptr) return 1;
    const auto ticks = [form] { return reinterpret_cast<std::uintptr_t>(GetPropA(form, TickCountProperty)); };
    const std::uintptr_t before = ticks();
    const DWORD start = GetTickCount();
    RedrawWindow(form, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
    while (ticks() == before && GetTickCount() - start < static_cast<DWORD>(seconds) * 1000) Sleep(10);
    const DWORD delay = GetTickCount() - start;
    std::printf("ticks=%llu\n", static_cast<unsigned long long>(ticks()));
    if (ticks() != before) std::printf("delay_ms=%lu\n", static_cast<unsigned long>(delay));
    return ticks() != before ? 0 : 1;
}

int WaitGone(int seconds) {
    const DWORD deadline = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
    while (FindWindowA(FormClass, nullptr) != nullptr) {
        if (static_cast<LONG>(GetTickCount() - deadline) >= 0) return 1;
        Sleep(PollMilliseconds);
    }
    return 0;
}

int PrintLink(const char* path) {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    int result = 1;
    {
        platform::ShellLink link;
        if (SUCCEEDED(link.Load(path))) {
            std::printf("target=%s\n", Utf8(link.Path()).c_str());
            std::printf("folder=%s\n", Utf8(link.WorkingDirectory()).c_str());
            std::printf("arguments=%s\n", Utf8(link.Arguments()).c_str());
            result = 0;
        }
    }
    CoUninitialize();
    return result;
}

} // namespace

int main(int argc, char** argv) {
    // The caption to click may hold accents: take it as the system passed it, in UTF-16.
    int wideCount = 0;
    LPWSTR* wideArgs = CommandLineToArgvW(GetCommandLineW(), &wideCount);
    const std::string command = argc > 1 ? argv[1] : "";
    int status = 2;
    if (command == "wait-finished" && argc == 3) status = WaitFinished(std::atoi(argv[2]));
    else if (command == "state" && argc == 2) status = (PrintState(ReadState()), 0);
    else if (command == "click" && argc == 3 && wideCount == 3) status = Click(wideArgs[2]);
    else if (command == "repaint" && argc == 2) status = Repaint();
    else if (command == "repaint-watch" && argc == 3) status = RepaintWatch(std::atoi(argv[2]));
    else if (command == "link" && argc == 3) status = PrintLink(argv[2]);
    else if (command == "gone" && argc == 3) status = WaitGone(std::atoi(argv[2]));
    else std::fprintf(stderr, "usage: install_probe wait-finished|state|click|repaint|repaint-watch|link|gone ...\n");
    std::fflush(stdout);
    LocalFree(wideArgs);
    return status;
}

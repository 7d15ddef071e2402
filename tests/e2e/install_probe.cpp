// The install scenarios' eyes and hands inside the Wine prefix.
//
// It runs beside the installer, in the same prefix, and looks at the installer's window
// from outside, as a person would: the window of class "TForm1", its status line (the
// second label), its progress bar, its four buttons, the number of timer ticks the form
// has counted, and any box of the installer. It can click a button (the button sees the
// same mouse messages as from a real click, or a real click made through the system's
// input), press a box's OK, ask the window to repaint, read a shortcut back through the
// shell-link object, and try to change the installer's temporary archive the way another
// program of the user could. Everything it finds is printed as
// "key=value" lines for the driver script to compare, in UTF-8 (the window's texts are
// in the ANSI code page; the driver is a Linux shell script).
//
// Usage:
//   install_probe wait-finished SECONDS   wait until the install ends or an error box shows
//   install_probe wait-box SECONDS        wait until a box of the installer shows
//   install_probe close-box               press OK on the installer's box, wait until it goes
//   install_probe wait-all COUNT SECONDS  wait until COUNT installer windows have ended
//                                         their install, each with status, progress, buttons
//   install_probe state                   print the window's state now
//   install_probe click CAPTION           click the button with that caption
//   install_probe repaint                 invalidate the whole window
//   install_probe repaint-watch SECONDS   invalidate it, then wait for the timer's next
//                                         tick and print how long it took
//   install_probe link PATH               print a shortcut's target and working folder
//   install_probe gone SECONDS            wait until the installer's window is gone
//   install_probe attack-archive SECONDS  until the install's end, try again and again to
//                                         open the temporary archive for writing, to
//                                         rename it and to delete it; print the counts
//   install_probe greyed-click SECONDS DESKTOP_LINK
//                                         once the temporary archive is gone and before the
//                                         desktop shortcut is saved (the installer makes its
//                                         shortcuts, its buttons still greyed), click
//                                         QUITTER through the system's real input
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
constexpr const char* IncompleteStatus = "Installation incompl\xE8" "te.";
constexpr const char* TempArchiveName = "Zip.dat";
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

// The installer's visible boxes: top-level dialogs of the process that owns the form.
struct BoxSearch {
    DWORD process;
    std::vector<HWND> boxes;
};

BOOL CALLBACK CollectBox(HWND window, LPARAM data) {
    auto& search = *reinterpret_cast<BoxSearch*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    if (process == search.process && lstrcmpA(name, DialogClass) == 0 && IsWindowVisible(window))
        search.boxes.push_back(window);
    return TRUE;
}

std::vector<HWND> Boxes(HWND form) {
    BoxSearch search{0, {}};
    GetWindowThreadProcessId(form, &search.process);
    EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&search));
    return search.boxes;
}

BOOL CALLBACK CollectDialogText(HWND child, LPARAM data) {
    char name[64] = {};
    GetClassNameA(child, name, sizeof name);
    if (lstrcmpiA(name, "Static") == 0) {
        const std::string text = TextOf(child);
        if (!text.empty()) reinterpret_cast<std::vector<std::string>*>(data)->push_back(text);
    }
    return TRUE;
}

// Texts of the installer's boxes: the static texts of each, joined.
std::vector<std::string> ErrorBoxes(HWND form) {
    std::vector<std::string> boxTexts;
    for (HWND box : Boxes(form)) {
        std::vector<std::string> texts;
        EnumChildWindows(box, CollectDialogText, reinterpret_cast<LPARAM>(&texts));
        std::string joined;
        for (const std::string& text : texts) joined += (joined.empty() ? "" : " | ") + text;
        boxTexts.push_back(joined);
    }
    return boxTexts;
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

State ReadState(HWND form) {
    State state;
    if (form == nullptr) return state;
    state.found = true;
    // The boxes first: the installer shows its box after it has set the status, the
    // progress and the buttons, so when a box is seen, what is read after it is final.
    // Read the other way round, a box that opens between the reads comes with the state
    // from before it.
    state.errors = ErrorBoxes(form);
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
    return state;
}

State ReadState() { return ReadState(FindWindowA(FormClass, nullptr)); }

void PrintState(const State& state) {
    std::printf("window=%s\n", state.found ? "yes" : "no");
    if (!state.found) return;
    std::printf("status=%s\n", Utf8(state.status).c_str());
    std::printf("progress=%d\n", state.progress);
    for (const auto& [caption, enabled] : state.buttons)
        std::printf("button=%s:%s\n", Utf8(caption).c_str(), enabled ? "enabled" : "disabled");
    std::printf("ticks=%llu\n", static_cast<unsigned long long>(state.ticks));
    std::printf("errors=%zu\n", state.errors.size());
    for (std::string error : state.errors) {
        // One line per key: the lines of a box's text are joined with " / ".
        for (std::size_t at; (at = error.find_first_of("\r\n")) != std::string::npos;)
            error.replace(at, error.find_first_not_of("\r\n", at) - at, " / ");
        std::printf("error=%s\n", Utf8(error).c_str());
    }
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

int WaitBox(int seconds) {
    const DWORD deadline = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
    State state = ReadState();
    while (state.errors.empty() && static_cast<LONG>(GetTickCount() - deadline) < 0) {
        Sleep(PollMilliseconds);
        state = ReadState();
    }
    PrintState(state);
    return state.errors.empty() ? 1 : 0;
}

int CloseBox() {
    HWND form = FindWindowA(FormClass, nullptr);
    if (form == nullptr) return 1;
    const std::vector<HWND> boxes = Boxes(form);
    if (boxes.empty()) return 1;
    for (HWND box : boxes) PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    for (int i = 0; i < 100 && !Boxes(form).empty(); ++i) Sleep(PollMilliseconds);
    return Boxes(form).empty() ? 0 : 1;
}

BOOL CALLBACK CollectForm(HWND window, LPARAM data) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    if (lstrcmpA(name, FormClass) == 0) reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
    return TRUE;
}

std::vector<HWND> Forms() {
    std::vector<HWND> forms;
    EnumWindows(CollectForm, reinterpret_cast<LPARAM>(&forms));
    return forms;
}

// Ended: progress 100, the buttons alive, and the status of a full or an incomplete
// install (which shows a box).
bool Ended(const State& state) {
    if (!state.found || state.progress != 100 || state.buttons.size() != 4) return false;
    for (const auto& button : state.buttons)
        if (!button.second) return false;
    return state.status == FinishedStatus || (state.status == IncompleteStatus && !state.errors.empty());
}

int WaitAll(std::size_t count, int seconds) {
    const DWORD deadline = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
    std::vector<State> states;
    for (;;) {
        states.clear();
        for (HWND form : Forms()) states.push_back(ReadState(form));
        std::size_t ended = 0;
        for (const State& state : states) ended += Ended(state) ? 1 : 0;
        if ((states.size() == count && ended == count) || static_cast<LONG>(GetTickCount() - deadline) >= 0) break;
        Sleep(PollMilliseconds);
    }
    std::printf("windows=%zu\n", states.size());
    for (const State& state : states) {
        std::printf("---\n");
        PrintState(state);
    }
    std::size_t ended = 0;
    for (const State& state : states) ended += Ended(state) ? 1 : 0;
    return states.size() == count && ended == count ? 0 : 1;
}

HWND ButtonOf(HWND form, const std::wstring& caption) {
    for (HWND button : ChildrenOf(form).buttons)
        if (Wide(TextOf(button)) == caption) return button;
    return nullptr;
}

int Click(const std::wstring& caption) {
    HWND form = FindWindowA(FormClass, nullptr);
    HWND button = form ? ButtonOf(form, caption) : nullptr;
    if (button == nullptr) {
        std::fprintf(stderr, "no button %s\n", Utf8(caption).c_str());
        return 1;
    }
    const LPARAM point = MAKELPARAM(ClickX, ClickY);
    PostMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, point);
    PostMessageA(button, WM_LBUTTONUP, 0, point);
    return 0;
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

// ---- The temporary archive, seen as another program of the user sees it ------------------

std::string TempFolderPath() {
    char folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(sizeof folder, folder);
    return length > 0 && length < sizeof folder ? std::string(folder, length) : std::string();
}

// Every "Zip.dat" in the temporary folder or in a folder right under it.
std::vector<std::string> TempArchives() {
    const std::string temp = TempFolderPath();
    std::vector<std::string> found;
    if (GetFileAttributesA((temp + TempArchiveName).c_str()) != INVALID_FILE_ATTRIBUTES)
        found.push_back(temp + TempArchiveName);
    WIN32_FIND_DATAA item;
    HANDLE search = FindFirstFileA((temp + "*").c_str(), &item);
    if (search == INVALID_HANDLE_VALUE) return found;
    do {
        const std::string name = item.cFileName;
        if (!(item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name == "." || name == "..") continue;
        const std::string archive = temp + name + "\\" + TempArchiveName;
        if (GetFileAttributesA(archive.c_str()) != INVALID_FILE_ATTRIBUTES) found.push_back(archive);
    } while (FindNextFileA(search, &item));
    FindClose(search);
    return found;
}

// Waits for the installer's window and its QUITTER; null after the time given.
HWND WaitQuitter(int seconds) {
    const DWORD deadline = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
    for (;;) {
        HWND form = FindWindowA(FormClass, nullptr);
        HWND quitter = form ? ButtonOf(form, L"QUITTER") : nullptr;
        if (quitter != nullptr) return quitter;
        if (static_cast<LONG>(GetTickCount() - deadline) >= 0) return nullptr;
        Sleep(PollMilliseconds);
    }
}

int AttackArchive(int seconds) {
    HWND quitter = WaitQuitter(seconds);
    if (quitter == nullptr) return 1;
    const DWORD deadline = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
    unsigned long seen = 0, refused = 0, opened = 0, renamed = 0, deleted = 0;
    // QUITTER comes alive at the end of the install, well after the extraction.
    while (!IsWindowEnabled(quitter) && IsWindow(quitter) && static_cast<LONG>(GetTickCount() - deadline) < 0) {
        for (const std::string& archive : TempArchives()) {
            ++seen;
            HANDLE file = CreateFileA(archive.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                ++opened;
                CloseHandle(file);
            } else if (GetLastError() == ERROR_SHARING_VIOLATION) {
                ++refused;
            }
            if (MoveFileA(archive.c_str(), (archive + ".moved").c_str())) ++renamed;
            if (DeleteFileA(archive.c_str())) ++deleted;
        }
    }
    std::printf("seen=%lu\nrefused=%lu\nopened=%lu\nrenamed=%lu\ndeleted=%lu\n", seen, refused, opened, renamed,
                deleted);
    return 0;
}

// A click as a person makes it, through the system's input queue: first the pointer is
// brought over the button (the first input of a process is slow to go out, so this is
// done ahead), then the mouse button is pressed and released.
void PointAt(HWND button) {
    RECT rect{};
    GetWindowRect(button, &rect);
    SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    INPUT still = {};
    still.type = INPUT_MOUSE;
    still.mi.dwFlags = MOUSEEVENTF_MOVE;
    SendInput(1, &still, sizeof(INPUT));
}

void PressAndRelease() {
    INPUT inputs[2] = {};
    inputs[0].type = inputs[1].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, inputs, sizeof(INPUT));
}

// The installer's last steps, in order: the temporary archive goes, the Start-menu
// shortcut and then the desktop shortcut are saved, the buttons come alive; it takes no
// message from its queue in between. So a click made after the archive has gone and
// before the desktop shortcut exists is made on a greyed QUITTER and waits in the queue
// until the buttons are alive. The state is read again after the click: a click that
// the enabling may have overtaken is reported as such, not counted.
int GreyedClick(int seconds, const char* desktopLink) {
    HWND quitter = WaitQuitter(seconds);
    if (quitter == nullptr) return 1;
    const DWORD deadline = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
    const auto timeLeft = [deadline] { return static_cast<LONG>(GetTickCount() - deadline) < 0; };
    const auto linkSaved = [desktopLink] { return GetFileAttributesA(desktopLink) != INVALID_FILE_ATTRIBUTES; };
    PointAt(quitter);
    while (TempArchives().empty() && !IsWindowEnabled(quitter) && timeLeft()) {
    }
    const DWORD seen = GetTickCount();
    while (!TempArchives().empty() && timeLeft()) {
    }
    const DWORD gone = GetTickCount();
    const bool greyedBefore = !IsWindowEnabled(quitter) && !linkSaved();
    if (greyedBefore) PressAndRelease();
    const DWORD clicked = GetTickCount();
    const bool greyedAfter = !IsWindowEnabled(quitter) && !linkSaved();
    while (!IsWindowEnabled(quitter) && IsWindow(quitter) && timeLeft()) {
    }
    const DWORD enabled = GetTickCount();
    std::printf("click=%s\n", !greyedBefore ? "too-late" : greyedAfter ? "greyed" : "unsure");
    std::printf("archive_ms=%lu\nclick_ms=%lu\nenabled_ms=%lu\n", gone - seen, clicked - gone, enabled - gone);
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
    else if (command == "wait-box" && argc == 3) status = WaitBox(std::atoi(argv[2]));
    else if (command == "close-box" && argc == 2) status = CloseBox();
    else if (command == "wait-all" && argc == 4) status = WaitAll(std::strtoul(argv[2], nullptr, 10), std::atoi(argv[3]));
    else if (command == "attack-archive" && argc == 3) status = AttackArchive(std::atoi(argv[2]));
    else if (command == "greyed-click" && argc == 4) status = GreyedClick(std::atoi(argv[2]), argv[3]);
    else if (command == "state" && argc == 2) status = (PrintState(ReadState()), 0);
    else if (command == "click" && argc == 3 && wideCount == 3) status = Click(wideArgs[2]);
    else if (command == "repaint" && argc == 2) status = Repaint();
    else if (command == "repaint-watch" && argc == 3) status = RepaintWatch(std::atoi(argv[2]));
    else if (command == "link" && argc == 3) status = PrintLink(argv[2]);
    else if (command == "gone" && argc == 3) status = WaitGone(std::atoi(argv[2]));
    else
        std::fprintf(stderr, "usage: install_probe wait-finished|wait-box|close-box|wait-all|state|click|repaint|"
                             "repaint-watch|link|gone|attack-archive|greyed-click ...\n");
    std::fflush(stdout);
    LocalFree(wideArgs);
    return status;
}

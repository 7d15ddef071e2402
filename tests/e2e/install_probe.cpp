// The install scenarios' eyes and hands inside the Wine prefix.
//
// It runs beside the installer, in the same prefix, and looks at the installer's window
// from outside, as a person would: the window of class "TForm1", its status line (the
// second label), its progress bar, its four buttons, the number of timer ticks the form
// has counted, and any box of the installer. It can click a button (the button sees the
// same mouse messages as from a real click, or a real click made through the system's
// input), press a box's OK, ask the window to repaint, read a shortcut back through the
// shell-link object, and try to change the installer's temporary archive the way another
// program of the user could. It reads every text as UTF-16, through the system's wide
// functions, so that what it prints is what the window shows whatever the code page;
// everything it finds is printed as "key=value" lines for the driver script to compare,
// in UTF-8 (the driver is a Linux shell script). Its own arguments are read as UTF-16 too.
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
//   install_probe make-link PATH TARGET FOLDER
//                                         save a shortcut to TARGET, working in FOLDER
//   install_probe hold PATH SECONDS       open the file for reading, sharing only reading
//                                         (as a program that shows it does), print "held"
//                                         and keep it so until the time is up
//   install_probe minimise-restore        minimise the window and restore it, as the
//                                         taskbar does (WM_SYSCOMMAND), then wait 3 s
//   install_probe gone SECONDS            wait until the installer's window is gone
//   install_probe shell-ready SECONDS     wait until the desktop's shell answers for its
//                                         desktop window, as it does on a signed-in
//                                         Windows; Wine starts it lazily and, on a loaded
//                                         machine, late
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
#include <exdisp.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/winshell.h"

namespace {

using platform::Utf16;
using platform::Utf8;

constexpr const wchar_t* FormClass = L"TForm1";
constexpr const wchar_t* LabelClass = L"TLabel";
constexpr const wchar_t* ButtonClass = L"TSpeedButton";
constexpr const wchar_t* ProgressClass = PROGRESS_CLASSW;
constexpr const wchar_t* DialogClass = L"#32770";
constexpr const wchar_t* TickCountProperty = L"ui.Timer.Ticks";
// The statuses of an install that has ended with its buttons alive.
constexpr const char* EndStatuses[] = {"Installation terminée.", "ZEB n'est pas installé.",
                                       "Installation incomplète."};
constexpr const char* FinishedStatus = "Installation terminée.";
constexpr const wchar_t* TempArchiveName = L"Zip.dat";
constexpr int PollMilliseconds = 100;
constexpr int ClickX = 5, ClickY = 5;

struct Children {
    std::vector<HWND> labels, buttons, progress;
};

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

BOOL CALLBACK CollectChild(HWND child, LPARAM data) {
    auto& children = *reinterpret_cast<Children*>(data);
    const std::wstring name = ClassOf(child);
    if (lstrcmpiW(name.c_str(), LabelClass) == 0) children.labels.push_back(child);
    if (lstrcmpiW(name.c_str(), ButtonClass) == 0) children.buttons.push_back(child);
    if (lstrcmpiW(name.c_str(), ProgressClass) == 0) children.progress.push_back(child);
    return TRUE;
}

// A window's text as UTF-16, in UTF-8.
std::string TextOf(HWND window) {
    constexpr int Room = 4096;
    std::wstring text(Room, L'\0');
    SendMessageTimeoutW(window, WM_GETTEXT, Room, reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 2000,
                        nullptr);
    text.resize(wcslen(text.c_str()));
    return Utf8(text);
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
    if (process == search.process && ClassOf(window) == DialogClass && IsWindowVisible(window))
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
    if (lstrcmpiW(ClassOf(child).c_str(), L"Static") == 0) {
        const std::string text = TextOf(child);
        if (!text.empty()) reinterpret_cast<std::vector<std::string>*>(data)->push_back(text);
    }
    return TRUE;
}

struct Box {
    std::string title;  // the box's own window text
    std::string text;   // the static texts of the box, joined
};

// The installer's boxes.
std::vector<Box> ErrorBoxes(HWND form) {
    std::vector<Box> found;
    for (HWND box : Boxes(form)) {
        std::vector<std::string> texts;
        EnumChildWindows(box, CollectDialogText, reinterpret_cast<LPARAM>(&texts));
        std::string joined;
        for (const std::string& text : texts) joined += (joined.empty() ? "" : " | ") + text;
        found.push_back({TextOf(box), joined});
    }
    return found;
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
    std::vector<Box> errors;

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
        if (SendMessageTimeoutW(children.progress[0], PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 2000, &position))
            state.progress = static_cast<int>(position);
    }
    for (HWND button : children.buttons) state.buttons.emplace_back(TextOf(button), IsWindowEnabled(button) != 0);
    state.ticks = reinterpret_cast<std::uintptr_t>(GetPropW(form, TickCountProperty));
    return state;
}

HWND FindForm() { return FindWindowW(FormClass, nullptr); }

State ReadState() { return ReadState(FindForm()); }

void PrintState(const State& state) {
    std::printf("window=%s\n", state.found ? "yes" : "no");
    if (!state.found) return;
    std::printf("status=%s\n", state.status.c_str());
    std::printf("progress=%d\n", state.progress);
    for (const auto& [caption, enabled] : state.buttons)
        std::printf("button=%s:%s\n", caption.c_str(), enabled ? "enabled" : "disabled");
    std::printf("ticks=%llu\n", static_cast<unsigned long long>(state.ticks));
    std::printf("errors=%zu\n", state.errors.size());
    for (Box box : state.errors) {
        // One line per key: the lines of a box's text are joined with " / ".
        for (std::size_t at; (at = box.text.find_first_of("\r\n")) != std::string::npos;)
            box.text.replace(at, box.text.find_first_not_of("\r\n", at) - at, " / ");
        std::printf("error=%s\n", box.text.c_str());
        std::printf("error_title=%s\n", box.title.c_str());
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
    HWND form = FindForm();
    if (form == nullptr) return 1;
    const std::vector<HWND> boxes = Boxes(form);
    if (boxes.empty()) return 1;
    for (HWND box : boxes) PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    for (int i = 0; i < 100 && !Boxes(form).empty(); ++i) Sleep(PollMilliseconds);
    return Boxes(form).empty() ? 0 : 1;
}

BOOL CALLBACK CollectForm(HWND window, LPARAM data) {
    if (ClassOf(window) == FormClass) reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
    return TRUE;
}

std::vector<HWND> Forms() {
    std::vector<HWND> forms;
    EnumWindows(CollectForm, reinterpret_cast<LPARAM>(&forms));
    return forms;
}

// Ended: progress 100, the buttons alive, and the status of an install that has ended
// (a box, when it shows one, is open already).
bool Ended(const State& state) {
    if (!state.found || state.progress != 100 || state.buttons.size() != 4) return false;
    for (const auto& button : state.buttons)
        if (!button.second) return false;
    for (const char* status : EndStatuses)
        if (state.status == status) return state.status == FinishedStatus || !state.errors.empty();
    return false;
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

HWND ButtonOf(HWND form, const std::string& caption) {
    for (HWND button : ChildrenOf(form).buttons)
        if (TextOf(button) == caption) return button;
    return nullptr;
}

int Click(const std::string& caption) {
    HWND form = FindForm();
    HWND button = form ? ButtonOf(form, caption) : nullptr;
    if (button == nullptr) {
        std::fprintf(stderr, "no button %s\n", caption.c_str());
        return 1;
    }
    const LPARAM point = MAKELPARAM(ClickX, ClickY);
    PostMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, point);
    PostMessageW(button, WM_LBUTTONUP, 0, point);
    return 0;
}

int Repaint() {
    HWND form = FindForm();
    if (form == nullptr) return 1;
    return RedrawWindow(form, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN) ? 0 : 1;
}

// What a person does from the taskbar: minimise the window, then bring it back, which
// repaints it whole.
int MinimiseRestore() {
    HWND form = FindForm();
    if (form == nullptr) return 1;
    SendMessageW(form, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    Sleep(1000);
    const bool minimised = IsIconic(form) != 0;
    SendMessageW(form, WM_SYSCOMMAND, SC_RESTORE, 0);
    Sleep(3000);  // three intervals of the timer: time for any tick it would bring
    std::printf("minimised=%s\nrestored=%s\n", minimised ? "yes" : "no", IsIconic(form) ? "no" : "yes");
    return minimised ? 0 : 1;
}

int RepaintWatch(int seconds) {
    HWND form = FindForm();
    if (form == nullptr) return 1;
    const auto ticks = [form] { return reinterpret_cast<std::uintptr_t>(GetPropW(form, TickCountProperty)); };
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
    while (FindForm() != nullptr) {
        if (static_cast<LONG>(GetTickCount() - deadline) >= 0) return 1;
        Sleep(PollMilliseconds);
    }
    return 0;
}

// ---- The temporary archive, seen as another program of the user sees it ------------------

std::wstring TempFolderPath() {
    wchar_t folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    return length > 0 && length <= MAX_PATH ? std::wstring(folder, length) : std::wstring();
}

// Every "Zip.dat" in the temporary folder or in a folder right under it.
std::vector<std::wstring> TempArchives() {
    const std::wstring temp = TempFolderPath();
    std::vector<std::wstring> found;
    if (GetFileAttributesW((temp + TempArchiveName).c_str()) != INVALID_FILE_ATTRIBUTES)
        found.push_back(temp + TempArchiveName);
    WIN32_FIND_DATAW item;
    HANDLE search = FindFirstFileW((temp + L"*").c_str(), &item);
    if (search == INVALID_HANDLE_VALUE) return found;
    do {
        const std::wstring name = item.cFileName;
        if (!(item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name == L"." || name == L"..") continue;
        const std::wstring archive = temp + name + L"\\" + TempArchiveName;
        if (GetFileAttributesW(archive.c_str()) != INVALID_FILE_ATTRIBUTES) found.push_back(archive);
    } while (FindNextFileW(search, &item));
    FindClose(search);
    return found;
}

// Waits for the installer's window and its QUITTER; null after the time given.
HWND WaitQuitter(int seconds) {
    const DWORD deadline = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
    for (;;) {
        HWND form = FindForm();
        HWND quitter = form ? ButtonOf(form, "QUITTER") : nullptr;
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
        for (const std::wstring& archive : TempArchives()) {
            ++seen;
            HANDLE file = CreateFileW(archive.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                ++opened;
                CloseHandle(file);
            } else if (GetLastError() == ERROR_SHARING_VIOLATION) {
                ++refused;
            }
            if (MoveFileW(archive.c_str(), (archive + L".moved").c_str())) ++renamed;
            if (DeleteFileW(archive.c_str())) ++deleted;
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
int GreyedClick(int seconds, const std::string& desktopLink) {
    HWND quitter = WaitQuitter(seconds);
    if (quitter == nullptr) return 1;
    const DWORD deadline = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
    const auto timeLeft = [deadline] { return static_cast<LONG>(GetTickCount() - deadline) < 0; };
    const std::wstring link = Utf16(desktopLink);
    const auto linkSaved = [&link] { return GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES; };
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

// The shell-link object, with COM for the call.
template <typename Work>
int WithShellLink(Work work) {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    int result = 1;
    {
        platform::ShellLink link;
        result = work(link);
    }
    CoUninitialize();
    return result;
}

int PrintLink(const std::string& path) {
    return WithShellLink([&path](platform::ShellLink& link) {
        if (FAILED(link.Load(path.c_str()))) return 1;
        std::printf("target=%s\n", link.Path().c_str());
        std::printf("folder=%s\n", link.WorkingDirectory().c_str());
        std::printf("arguments=%s\n", link.Arguments().c_str());
        return 0;
    });
}

int MakeLink(const std::string& path, const std::string& target, const std::string& folder) {
    return WithShellLink([&](platform::ShellLink& link) {
        link.SetPath(target.c_str());
        link.SetWorkingDirectory(folder.c_str());
        return SUCCEEDED(link.Save(path.c_str())) ? 0 : 1;
    });
}

int Hold(const std::string& path, int seconds) {
    HANDLE file = CreateFileW(Utf16(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::printf("error=%lu\n", GetLastError());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(seconds) * 1000);
    CloseHandle(file);
    return 0;
}

// The desktop's entry in the shell windows' list, as the installer asks for it when it has
// the shell start a program (the list's class: CLSID_ShellWindows).
bool DesktopShellAnswers() {
    constexpr GUID ShellWindowsClass = {0x9ba05972, 0xf6a8, 0x11cf, {0xa4, 0x42, 0x00, 0xa0, 0xc9, 0x0a, 0x8f, 0x39}};
    IShellWindows* windows = nullptr;
    if (FAILED(CoCreateInstance(ShellWindowsClass, nullptr, CLSCTX_LOCAL_SERVER, __uuidof(IShellWindows),
                                reinterpret_cast<void**>(&windows))))
        return false;
    VARIANT empty;
    VariantInit(&empty);
    long desktopWindow = 0;
    IDispatch* desktop = nullptr;
    const bool found = windows->FindWindowSW(&empty, &empty, SWC_DESKTOP, &desktopWindow, SWFO_NEEDDISPATCH,
                                             &desktop) == S_OK &&
                       desktop != nullptr;
    if (desktop != nullptr) desktop->Release();
    windows->Release();
    return found;
}

int WaitShellReady(int seconds) {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    const DWORD deadline = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
    bool ready = DesktopShellAnswers();
    while (!ready && static_cast<LONG>(GetTickCount() - deadline) < 0) {
        Sleep(200);
        ready = DesktopShellAnswers();
    }
    CoUninitialize();
    std::printf("shell=%s\n", ready ? "ready" : "absent");
    return ready ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Paths and captions may hold any letter: take the arguments as the system passed
    // them, in UTF-16, and work in UTF-8.
    platform::SetPathEncoding(platform::PathEncoding::Utf8);
    const std::vector<std::string> args = platform::ProgramArguments(argc, argv);
    const std::size_t count = args.size();
    const std::string command = count > 1 ? args[1] : "";
    const auto number = [&args](std::size_t i) { return std::atoi(args[i].c_str()); };
    int status = 2;
    if (command == "wait-finished" && count == 3) status = WaitFinished(number(2));
    else if (command == "wait-box" && count == 3) status = WaitBox(number(2));
    else if (command == "close-box" && count == 2) status = CloseBox();
    else if (command == "wait-all" && count == 4) status = WaitAll(static_cast<std::size_t>(number(2)), number(3));
    else if (command == "attack-archive" && count == 3) status = AttackArchive(number(2));
    else if (command == "greyed-click" && count == 4) status = GreyedClick(number(2), args[3]);
    else if (command == "state" && count == 2) status = (PrintState(ReadState()), 0);
    else if (command == "click" && count == 3) status = Click(args[2]);
    else if (command == "repaint" && count == 2) status = Repaint();
    else if (command == "repaint-watch" && count == 3) status = RepaintWatch(number(2));
    else if (command == "minimise-restore" && count == 2) status = MinimiseRestore();
    else if (command == "link" && count == 3) status = PrintLink(args[2]);
    else if (command == "make-link" && count == 5) status = MakeLink(args[2], args[3], args[4]);
    else if (command == "hold" && count == 4) status = Hold(args[2], number(3));
    else if (command == "gone" && count == 3) status = WaitGone(number(2));
    else if (command == "shell-ready" && count == 3) status = WaitShellReady(number(2));
    else
        std::fprintf(stderr, "usage: install_probe wait-finished|wait-box|close-box|wait-all|state|click|repaint|"
                             "repaint-watch|minimise-restore|link|make-link|hold|gone|attack-archive|"
                             "greyed-click ...\n");
    std::fflush(stdout);
    return status;
}

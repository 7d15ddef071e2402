// The tick count, the key state, the thread's message queue and progress receivers
// through the Windows API.
//
// Receivers and posted callbacks are message-only windows (HWND_MESSAGE) of two private
// classes: they take sent and posted messages like any window, but are never shown, never
// enumerated and never get broadcasts, so they cannot disturb the program's own windows.
// A receiver keeps its handler in the window's user data; a posted callback travels as
// the private message's lParam and is freed once run. Each thread posts through a window
// of its own, because a posted message runs on the thread that owns its window.
//
// PumpMessages removes every waiting message, as the engine's pump must so that the
// window repaints and the logo animates during an extraction. It stops at the quit
// message and posts it again: dispatching it like any other message would lose it, and
// a click on a button that ends the program during an extraction would then be ignored.
#include <windows.h>

#include <memory>

#include "platform/internal.h"
#include "platform/platform.h"

namespace platform {

namespace {

const wchar_t ReceiverClass[] = L"VandolierNotifyReceiver";
const wchar_t CallbackClass[] = L"VandolierPostedCallbacks";
constexpr UINT CallbackMessage = WM_APP + 1;              // private to the callback class
constexpr SHORT KeyDownBit = static_cast<SHORT>(0x8000);  // GetAsyncKeyState: the key is down now

using SharedHandler = std::shared_ptr<NotifyHandler>;
using Callback = std::function<void()>;

HINSTANCE ThisModule() {
    return GetModuleHandleW(nullptr);
}

// The handler lives in a shared pointer so that a receiver destroyed from inside its own
// handler lives on until that call returns.
LRESULT CALLBACK ReceiverProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCCREATE: {  // the window keeps a copy of its creator's handler
            const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            const auto* given = static_cast<const SharedHandler*>(creation->lpCreateParams);
            if (given == nullptr) return FALSE;
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new SharedHandler(*given)));
            break;
        }
        case WM_COMMAND: {
            const auto* held =
                reinterpret_cast<const SharedHandler*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            if (held == nullptr) return 0;
            const SharedHandler handler = *held;
            const auto id = static_cast<std::int16_t>(static_cast<std::uint16_t>(LOWORD(wParam)));
            if (*handler) (*handler)(id, reinterpret_cast<std::uint16_t*>(lParam));
            return 0;
        }
        case WM_NCDESTROY:
            delete reinterpret_cast<SharedHandler*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK CallbackProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == CallbackMessage) {
        const std::unique_ptr<Callback> callback(reinterpret_cast<Callback*>(lParam));
        if (callback && *callback) (*callback)();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterClassOnce(const wchar_t* name, WNDPROC procedure) {
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    info.lpfnWndProc = procedure;
    info.hInstance = ThisModule();
    info.lpszClassName = name;
    return RegisterClassExW(&info) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND MakeMessageWindow(const wchar_t* className, const void* parameter) {
    static const bool receiverClass = RegisterClassOnce(ReceiverClass, ReceiverProcedure);
    static const bool callbackClass = RegisterClassOnce(CallbackClass, CallbackProcedure);
    if (!receiverClass || !callbackClass) return nullptr;
    return CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ThisModule(),
                           const_cast<void*>(parameter));
}

HWND CallbackWindowOfThisThread() {
    thread_local HWND window = nullptr;
    if (window == nullptr || !IsWindow(window)) window = MakeMessageWindow(CallbackClass, nullptr);
    return window;
}

HWND ToWindow(WindowHandle handle) {
    return reinterpret_cast<HWND>(handle);
}

}  // namespace

std::uint32_t internal::SystemTickCount() {
    return GetTickCount();
}

void Pause(std::uint32_t milliseconds) {
    Sleep(milliseconds);
}

bool internal::SystemKeyDown(int virtualKey) {
    return (GetAsyncKeyState(virtualKey) & KeyDownBit) != 0;
}

void PumpMessages(WindowHandle dialog) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        if (dialog != NoWindow && IsDialogMessageW(ToWindow(dialog), &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void SendNotify(WindowHandle receiver, std::int16_t id, std::uint16_t* cell) {
    if (receiver == NoWindow) return;
    // wParam is the id widened with its sign, to 32 bits here and to 64 on x86_64.
    SendMessageW(ToWindow(receiver), WM_COMMAND, static_cast<WPARAM>(static_cast<std::intptr_t>(id)),
                 reinterpret_cast<LPARAM>(cell));
}

WindowHandle CreateReceiver(NotifyHandler handler) {
    const SharedHandler shared = std::make_shared<NotifyHandler>(std::move(handler));
    const HWND window = MakeMessageWindow(ReceiverClass, &shared);
    return window == nullptr ? NoWindow : reinterpret_cast<WindowHandle>(window);
}

void DestroyReceiver(WindowHandle receiver) {
    if (receiver != NoWindow) DestroyWindow(ToWindow(receiver));
}

// A callback whose message cannot be posted (a full queue) is dropped, not leaked.
void PostCallback(std::function<void()> callback) {
    const HWND window = CallbackWindowOfThisThread();
    if (window == nullptr) return;
    auto* posted = new Callback(std::move(callback));
    if (!PostMessageW(window, CallbackMessage, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
}

}  // namespace platform

// The application object: start-up (common controls, COM for the thread), the main form,
// the message loop, termination, and the standard handler for exceptions that escape an
// event handler.
//
// Terminate only posts the thread's quit message: whatever handler asked for it returns
// normally, and the loop of Run ends when the message is taken from the queue. The
// standard handler shows an error box and returns, so the program goes on in whatever
// state the handler left.
#include "platform/winshell.h"
#include "ui/win32.h"

namespace ui {

using namespace detail;

Application App;

void Application::Initialize() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    comInitialized_ = platform::InitializeCom();
}

void Application::Run() {
    if (!forms_.empty()) forms_.front()->Show();
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    for (auto& clear : clearReferences_) clear();
    clearReferences_.clear();
    while (!forms_.empty()) forms_.pop_back();
    if (comInitialized_) {
        platform::UninitializeCom();
        comInitialized_ = false;
    }
}

void Application::Terminate() {
    PostQuitMessage(0);
}

void Application::HandleException() {
    std::string message;
    try {
        throw;
    } catch (const std::exception& error) {
        message = error.what();
    } catch (...) {
        message = "Exception inconnue";
    }
    if (OnException) {
        try {
            OnException(message);
            return;
        } catch (...) {  // a handler of handlers that fails: the plain box still shows
        }
    }
    ShowException(message);
}

void Application::ShowException(const std::string& message) {
    ShowBox(message, MB_OK | MB_ICONERROR);
}

void Application::ShowWarning(const std::string& message) {
    ShowBox(message, MB_OK | MB_ICONWARNING);
}

void Application::ShowInformation(const std::string& message) {
    ShowBox(message, MB_OK | MB_ICONINFORMATION);
}

bool Application::Ask(const std::string& question) {
    return ShowBox(question, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// Owned by the main form, which the box disables while it shows.
int Application::ShowBox(const std::string& message, unsigned style) {
    HWND owner = forms_.empty() ? nullptr : detail::ToHwnd(forms_.front()->Handle());
    return MessageBoxW(owner, Utf16(message).c_str(), Utf16(Title()).c_str(), style);
}

void Application::SetTitle(const std::string& title) {
    title_ = title;
}

std::string Application::Title() const {
    if (!title_.empty()) return title_;
    std::string name = platform::ProgramPath();
    const std::size_t slash = name.find_last_of("\\/:");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

}  // namespace ui

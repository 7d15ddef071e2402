// The Windows services of winshell.h that the program body and the window use: COM for
// the user-interface thread, the program's own resources, the shell's launcher, the
// process's elevation and the system's program folders.
//
// Most are thin pass-throughs: the callers rely on the system's own behaviour (resource
// bytes readable in place for the life of the process, ShellExecuteW's result) and test
// what they need themselves. Handles cross the layer as integers at full width.
//
// ShellOpenAsUser asks the desktop's shell to do the launch: the shell runs as the user
// who signed in, without the administrator rights that this process may have been given
// by somebody else's password, so a program or a web page opened after the install runs
// as that user, with that user's settings. The way to the shell's own ShellExecute is the
// documented one: the shell windows' list gives the desktop's browser, whose active view
// hands out its folder view object, whose application object is the shell's dispatch.
// Each interface is released on every way out (Com below).
//
// The program folders come from the system's own settings in the registry's 64-bit view,
// which a 32-bit program sees only when it asks for it: there "ProgramFilesDir" is the
// 64-bit folder on 64-bit Windows, and "ProgramFilesDir (x86)" the 32-bit one.
#include <objbase.h>
#include <exdisp.h>
#include <servprov.h>
#include <shellapi.h>
#include <shldisp.h>
#include <shlobj.h>
#include <windows.h>

// The names of the layer's own functions, which the system header defines as macros.
#undef FindResource
#undef GetModuleHandle

#include "platform/win32/encoding_win32.h"
#include "platform/winshell.h"

namespace platform {

using internal::NarrowPath;
using internal::WidePath;

namespace {

// COM classes and the browser service, as the Windows SDK publishes them. Interfaces are
// named by __uuidof, which the system headers declare for each of them.
constexpr GUID ShellWindowsClass = {0x9ba05972, 0xf6a8, 0x11cf, {0xa4, 0x42, 0x00, 0xa0, 0xc9, 0x0a, 0x8f, 0x39}};
constexpr GUID TopLevelBrowserService = {0x4c96be40, 0x915c, 0x11cf, {0x99, 0xd3, 0x00, 0xaa, 0x00, 0x4a, 0xe8, 0x37}};

constexpr const char* CurrentVersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
constexpr const char* ProgramFilesValue = "ProgramFilesDir";
constexpr const char* ProgramFilesX86Value = "ProgramFilesDir (x86)";

// Holds one interface pointer and releases it at the end of its scope.
template <typename Interface>
class Com {
  public:
    Com() = default;
    ~Com() {
        if (pointer_ != nullptr) pointer_->Release();
    }
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;

    Interface* operator->() const { return pointer_; }
    Interface* Get() const { return pointer_; }
    Interface** Out() { return &pointer_; }
    void** OutVoid() { return reinterpret_cast<void**>(&pointer_); }

  private:
    Interface* pointer_ = nullptr;
};

// A BSTR for the shell's dispatch, freed at the end of its scope.
class Bstr {
  public:
    explicit Bstr(const char* text) : text_(SysAllocString(WidePath(text).c_str())) {}
    ~Bstr() { SysFreeString(text_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR Get() const { return text_; }

  private:
    BSTR text_;
};

// The shell's dispatch object of the desktop, when the desktop's shell offers one.
bool DesktopShellDispatch(Com<IShellDispatch2>& dispatch) {
    Com<IShellWindows> windows;
    if (FAILED(CoCreateInstance(ShellWindowsClass, nullptr, CLSCTX_LOCAL_SERVER, __uuidof(IShellWindows),
                                windows.OutVoid())))
        return false;
    VARIANT empty;
    VariantInit(&empty);
    long desktopWindow = 0;
    Com<IDispatch> desktop;
    if (windows->FindWindowSW(&empty, &empty, SWC_DESKTOP, &desktopWindow, SWFO_NEEDDISPATCH, desktop.Out()) !=
            S_OK ||
        desktop.Get() == nullptr)
        return false;
    Com<IServiceProvider> services;
    Com<IShellBrowser> browser;
    Com<IShellView> view;
    Com<IDispatch> background;
    Com<IShellFolderViewDual> folderView;
    Com<IDispatch> application;
    return SUCCEEDED(desktop->QueryInterface(__uuidof(IServiceProvider), services.OutVoid())) &&
           SUCCEEDED(services->QueryService(TopLevelBrowserService, __uuidof(IShellBrowser), browser.OutVoid())) &&
           SUCCEEDED(browser->QueryActiveShellView(view.Out())) &&
           SUCCEEDED(view->GetItemObject(SVGIO_BACKGROUND, __uuidof(IDispatch), background.OutVoid())) &&
           SUCCEEDED(background->QueryInterface(__uuidof(IShellFolderViewDual), folderView.OutVoid())) &&
           SUCCEEDED(folderView->get_Application(application.Out())) &&
           SUCCEEDED(application->QueryInterface(__uuidof(IShellDispatch2), dispatch.OutVoid()));
}

// A VARIANT holding a text, cleared at the end of its scope.
class TextVariant {
  public:
    explicit TextVariant(const char* text) {
        VariantInit(&value_);
        value_.vt = VT_BSTR;
        value_.bstrVal = SysAllocString(WidePath(text).c_str());
    }
    ~TextVariant() { VariantClear(&value_); }
    TextVariant(const TextVariant&) = delete;
    TextVariant& operator=(const TextVariant&) = delete;
    const VARIANT& Get() const { return value_; }

  private:
    VARIANT value_;
};

bool SameFolder(const std::string& a, const std::string& b) {
    return lstrcmpiW(WidePath(a.c_str()).c_str(), WidePath(b.c_str()).c_str()) == 0;
}

}  // namespace

bool InitializeCom() {
    return SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

void UninitializeCom() {
    CoUninitialize();
}

std::string ProgramPath() {
    // Long paths: grow the buffer until the whole name fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) return NarrowPath(path.data(), length);
        path.resize(path.size() * 2);
    }
}

ModuleHandle GetModuleHandle(const char* name) {
    return reinterpret_cast<ModuleHandle>(GetModuleHandleW(name != nullptr ? WidePath(name).c_str() : nullptr));
}

std::uintptr_t FindResource(ModuleHandle module, int id, const char* type) {
    return reinterpret_cast<std::uintptr_t>(
        FindResourceW(reinterpret_cast<HMODULE>(module), MAKEINTRESOURCEW(id), Utf16(type).c_str()));
}

const void* LoadResource(ModuleHandle module, std::uintptr_t resource) {
    if (resource == 0) return nullptr;
    HGLOBAL loaded = ::LoadResource(reinterpret_cast<HMODULE>(module), reinterpret_cast<HRSRC>(resource));
    return loaded ? LockResource(loaded) : nullptr;
}

std::uint32_t SizeofResource(ModuleHandle module, std::uintptr_t resource) {
    if (resource == 0) return 0;
    return ::SizeofResource(reinterpret_cast<HMODULE>(module), reinterpret_cast<HRSRC>(resource));
}

std::intptr_t ShellOpen(WindowHandle window, const char* verb, const char* file, const char* parameters,
                        const char* folder) {
    HINSTANCE result = ShellExecuteW(reinterpret_cast<HWND>(window), WidePath(verb).c_str(), WidePath(file).c_str(),
                                     WidePath(parameters).c_str(), WidePath(folder).c_str(), SW_SHOWNORMAL);
    return reinterpret_cast<std::intptr_t>(result);
}

bool ShellOpenAsUser(const char* verb, const char* file, const char* parameters, const char* folder) {
    Com<IShellDispatch2> shell;
    if (!DesktopShellDispatch(shell)) return false;
    const Bstr program(file);
    const TextVariant arguments(parameters), workingFolder(folder), operation(verb);
    VARIANT show;
    VariantInit(&show);
    show.vt = VT_I4;
    show.lVal = SW_SHOWNORMAL;
    return SUCCEEDED(shell->ShellExecute(program.Get(), arguments.Get(), workingFolder.Get(), operation.Get(), show));
}

bool IsElevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool read = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) != 0;
    CloseHandle(token);
    return read && elevation.TokenIsElevated != 0;
}

std::vector<std::string> ProgramFolders() {
    const RegistryKey settings(CurrentVersionKey, RegistryHive::LocalMachine);
    std::string native = settings.ReadString("", ProgramFilesValue, std::string());
    if (native.empty()) {  // the settings unreadable: the shell's own idea of it
        wchar_t folder[MAX_PATH] = {};
        if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, folder)))
            native = NarrowPath(folder, lstrlenW(folder));
    }
    const std::string x86 = settings.ReadString("", ProgramFilesX86Value, std::string());
    std::vector<std::string> folders;
    if (!native.empty()) folders.push_back(native);
    if (!x86.empty() && (native.empty() || !SameFolder(native, x86))) folders.push_back(x86);
    return folders;
}

}  // namespace platform

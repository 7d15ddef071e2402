// The Windows services of winshell.h that the program body and the window use: COM for
// the user-interface thread, the program's own resources, and the shell's launcher.
//
// These are thin pass-throughs: the callers rely on the system's own behaviour (resource
// bytes readable in place for the life of the process, ShellExecuteA's result) and test
// what they need themselves. Handles cross the layer as integers at full width.
#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

// The names of the layer's own functions, which the system header defines as macros.
#undef FindResource
#undef GetModuleHandle

#include "platform/winshell.h"

namespace platform {

bool InitializeCom() {
    return SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

void UninitializeCom() {
    CoUninitialize();
}

std::string ProgramPath() {
    // Long paths: grow the buffer until the whole name fits.
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

ModuleHandle GetModuleHandle(const char* name) {
    return reinterpret_cast<ModuleHandle>(GetModuleHandleA(name));
}

std::uintptr_t FindResource(ModuleHandle module, int id, const char* type) {
    return reinterpret_cast<std::uintptr_t>(
        FindResourceA(reinterpret_cast<HMODULE>(module), MAKEINTRESOURCEA(id), type));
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
    HINSTANCE result =
        ShellExecuteA(reinterpret_cast<HWND>(window), verb, file, parameters, folder, SW_SHOWNORMAL);
    return reinterpret_cast<std::intptr_t>(result);
}

}  // namespace platform

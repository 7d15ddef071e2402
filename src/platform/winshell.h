// Windows-only services of the platform layer: the program's own resources, the shell's
// program launcher, shell links (COM) and registry reads. They exist in the win32
// backend only; code that uses them is Windows-only as well.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace platform {

// ---- COM for the calling thread ------------------------------------------------------------

// Initialises COM for the thread as a single-threaded apartment; true when it succeeded
// (and so must be balanced by UninitializeCom).
bool InitializeCom();
void UninitializeCom();

// ---- Resources ------------------------------------------------------------------------------

using ModuleHandle = std::uintptr_t;

// The program's own full path (the run time's parameter 0).
std::string ProgramPath();
ModuleHandle GetModuleHandle(const char* name);                  // GetModuleHandleA
// FindResourceA with an integer id and a named type; 0 when missing.
std::uintptr_t FindResource(ModuleHandle module, int id, const char* type);
const void* LoadResource(ModuleHandle module, std::uintptr_t resource);    // readable in place
std::uint32_t SizeofResource(ModuleHandle module, std::uintptr_t resource); // 0 when missing

// ---- Shell ----------------------------------------------------------------------------------

// ShellExecuteA(window, verb, file, parameters, folder, SW_SHOWNORMAL); the result is
// the system's, greater than 32 on success. Empty texts are passed as empty texts.
std::intptr_t ShellOpen(WindowHandle window, const char* verb, const char* file, const char* parameters,
                        const char* folder);

// ---- Shell links ------------------------------------------------------------------------------

// A COM failure raised as an exception: the HRESULT and the system's text for it.
class ComError : public std::runtime_error {
public:
    ComError(long hresult, const std::string& message) : std::runtime_error(message), hresult_(hresult) {}
    long HResult() const noexcept { return hresult_; }

private:
    long hresult_;
};

// The run time's interface-cast failure: an object does not offer an interface asked of it.
class InterfaceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One shell-link object (CLSID_ShellLink) with its IShellLinkA and IPersistFile
// interfaces, obtained in that order. Creation failures raise ComError or
// InterfaceError; the setters and Save report the HRESULT and do not raise.
class ShellLink {
public:
    ShellLink();
    ~ShellLink();
    ShellLink(const ShellLink&) = delete;
    ShellLink& operator=(const ShellLink&) = delete;

    long SetArguments(const char* arguments);
    long SetPath(const char* path);
    long SetWorkingDirectory(const char* folder);
    // Saves to `path` (ANSI, converted to UTF-16), fRemember false.
    long Save(const char* path);

    // Reading back a saved link, for tests: Load then the getters.
    long Load(const char* path);
    std::string Path() const;
    std::string WorkingDirectory() const;
    std::string Arguments() const;

private:
    void* unknown_ = nullptr;
    void* link_ = nullptr;
    void* file_ = nullptr;
};

// ---- Registry ----------------------------------------------------------------------------------

// A registry read error that names the value, raised for a value of an unexpected type.
class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A key under HKEY_CURRENT_USER opened for reading (created when missing).
class RegistryKey {
public:
    explicit RegistryKey(const char* path);
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    bool IsOpen() const { return key_ != 0; }
    // The string value `name` of the subkey `section`; `fallback` when the subkey or the
    // value is missing. REG_SZ and REG_EXPAND_SZ (unexpanded) are read; another type
    // raises RegistryError naming the value.
    std::string ReadString(const char* section, const char* name, const std::string& fallback) const;

private:
    std::uintptr_t key_ = 0;
};

} // namespace platform

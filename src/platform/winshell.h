// Windows-only services of the platform layer: texts between UTF-8 and the system's
// UTF-16, the program's own resources, the shell's program launcher, elevation and the
// program folders, shell links (COM) and registry reads. They exist in the win32 backend
// only; code that uses them is Windows-only as well.
//
// Every call reaches the system's wide-character (W) functions. Paths, addresses and
// registry values cross this header in the path encoding (platform.h), as the file
// services' paths do; other texts (messages of the exceptions below) are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

// ---- Texts ---------------------------------------------------------------------------------

// UTF-8 to UTF-16 and back, for the program's own texts (window texts, boxes); bytes that
// are no UTF-8 become U+FFFD.
std::wstring Utf16(const std::string& utf8);
std::string Utf8(const wchar_t* text, std::size_t length);
inline std::string Utf8(const std::wstring& text) { return Utf8(text.data(), text.size()); }

// ---- COM for the calling thread ------------------------------------------------------------

// Initialises COM for the thread as a single-threaded apartment; true when it succeeded
// (and so must be balanced by UninitializeCom).
bool InitializeCom();
void UninitializeCom();

// ---- Resources ------------------------------------------------------------------------------

using ModuleHandle = std::uintptr_t;

// The program's own full path (the run time's parameter 0).
std::string ProgramPath();
ModuleHandle GetModuleHandle(const char* name);                  // GetModuleHandleW
// FindResourceW with an integer id and a named type; 0 when missing.
std::uintptr_t FindResource(ModuleHandle module, int id, const char* type);
const void* LoadResource(ModuleHandle module, std::uintptr_t resource);    // readable in place
std::uint32_t SizeofResource(ModuleHandle module, std::uintptr_t resource); // 0 when missing

// ---- Shell ----------------------------------------------------------------------------------

// ShellExecuteW(window, verb, file, parameters, folder, SW_SHOWNORMAL); the result is
// the system's, greater than 32 on success. Empty texts are passed as empty texts.
std::intptr_t ShellOpen(WindowHandle window, const char* verb, const char* file, const char* parameters,
                        const char* folder);

// The same launch made by the desktop's shell (Explorer) instead of this process, so that
// the program or address opens as the signed-in user and, when this process runs with
// administrator rights the user was given for it, without them: the shell's own
// ShellExecute, reached through the desktop's folder view. False when there is no such
// shell to ask (another shell, or none) or it refused; nothing was started then.
bool ShellOpenAsUser(const char* verb, const char* file, const char* parameters, const char* folder);

// ---- The system ------------------------------------------------------------------------------

// True when this process runs with a full administrator token (elevated): what a
// "requireAdministrator" manifest gives, whoever's password was typed for it.
bool IsElevated();

// The system's folders for programs, without a trailing separator: on 64-bit Windows the
// 64-bit one ("C:\Program Files") first and then the 32-bit one ("C:\Program Files
// (x86)"), whichever kind this program is; on 32-bit Windows its only one. Read from the
// system's own settings, never assumed; empty only when the system names none.
std::vector<std::string> ProgramFolders();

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

// One shell-link object (CLSID_ShellLink) with its IShellLinkW and IPersistFile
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
    // Saves to `path`, fRemember false.
    long Save(const char* path);

    // Reading a saved link back: Load then the getters.
    long Load(const char* path);
    std::string Path() const;          // the target as stored
    std::string ExpandedPath() const;  // the target as the shell starts it, variables expanded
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

// A key opened for reading: under HKEY_CURRENT_USER, created when missing; or under
// HKEY_LOCAL_MACHINE, only opened, in the 64-bit view on 64-bit Windows whichever kind
// this program is (the view where the system keeps its own settings).
enum class RegistryHive { CurrentUser, LocalMachine };

class RegistryKey {
public:
    explicit RegistryKey(const char* path, RegistryHive hive = RegistryHive::CurrentUser);
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    bool IsOpen() const { return key_ != 0; }
    // The string value `name` of the subkey `section` (the key itself when `section` is
    // empty); `fallback` when the subkey or the value is missing. REG_SZ and REG_EXPAND_SZ (unexpanded) are read; another type
    // raises RegistryError naming the value.
    std::string ReadString(const char* section, const char* name, const std::string& fallback) const;

private:
    std::uintptr_t key_ = 0;
};

// ---- What an installed program keeps: its data folder, its uninstall entry ----------------

// The folder where an installed program keeps what it needs to be removed: for every user,
// the program folder ("C:\Program Files"), which only administrators can change (an
// elevated removal runs the copy kept there and trusts the record beside it; every user
// may create folders in "C:\ProgramData" and would own them); otherwise the user's own
// local data folder. Without a trailing separator; empty when the system names none.
std::string DataFolder(bool allUsers);

// Copies the file, replacing an existing `to`.
IoResult CopyWholeFile(const char* from, const char* to);

// Has the system delete the file, or the empty folder, when it next starts: for what
// cannot go now (a running program's own file). False when the system refused.
bool DeleteAtRestart(const char* path);

// One value of a registry key: a string (REG_SZ) or, when Text is null, a REG_DWORD.
struct RegistryValue {
    const char* Name;
    const char* Text;
    std::uint32_t Number;
};

// Creates the key `path` (with the keys above it) in the hive, in the 64-bit view on
// 64-bit Windows as RegistryKey reads it, and sets the `count` values; false when any
// step failed.
bool WriteRegistryValues(RegistryHive hive, const char* path, const RegistryValue* values, std::size_t count);
// Deletes the key `path`, which has no subkeys, with its values; true when it is gone.
bool DeleteRegistryKey(RegistryHive hive, const char* path);

} // namespace platform

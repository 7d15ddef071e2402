// Shell links and registry reads of the win32 backend.
//
// The shortcut maker needs two things of Windows that have no portable form: the
// shell's shell-link object, reached through COM, and the per-user registry. Both are
// wrapped here as small owning classes so that every interface and key is released on
// every way out, exceptions included. The shell-link object is created as a bare
// IUnknown and then asked for IShellLinkA and IPersistFile, in that order, so that a
// failure to create it and a failure to obtain an interface stay distinguishable
// (ComError and InterfaceError). The setters report their HRESULT and never raise:
// callers that do not care simply drop it.
//
// Registry keys are opened for reading only; reading the shell-folder values needs no
// more, and a key that is missing is still created (empty), so that a profile without
// it behaves as one whose values are missing. A value of a type that is not a string
// raises RegistryError with the value's name in its message; an expandable string is
// returned as stored, its variables left in the text.
#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>
#include <vector>

#include "platform/winshell.h"

namespace platform {

namespace {

// The buffers that IShellLinkA's getters fill: a path of the system's maximum length,
// and arguments that may be longer than a path.
constexpr int LinkPathChars = MAX_PATH;
constexpr int LinkArgumentChars = 32768;

// The run time's French text for an object that does not offer an interface.
constexpr const char* InterfaceNotSupportedText = "Interface non support\xE9" "e";
// The registry class's French text for a value of a type it cannot read as a string;
// the value's name goes between the quotes.
constexpr const char* InvalidRegTypeText = "Type de donn\xE9" "es incorrect pour '";

std::string SystemMessage(HRESULT hresult) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(hresult), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message;
    if (length != 0 && text != nullptr) {
        message.assign(text, length);
        while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' '))
            message.pop_back();
    }
    if (text != nullptr) LocalFree(text);
    if (message.empty()) {
        char fallback[32];
        wsprintfA(fallback, "Erreur COM 0x%08lX", static_cast<unsigned long>(hresult));
        message = fallback;
    }
    return message;
}

std::wstring AnsiToWide(const char* text) {
    const int needed = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (needed <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), needed);
    wide.resize(static_cast<std::size_t>(needed - 1)); // drop the terminator
    return wide;
}

IShellLinkA* AsLink(void* link) { return static_cast<IShellLinkA*>(link); }
IPersistFile* AsFile(void* file) { return static_cast<IPersistFile*>(file); }

template <typename Interface>
void ReleaseInterface(void*& pointer) {
    if (pointer != nullptr) static_cast<Interface*>(pointer)->Release();
    pointer = nullptr;
}

HKEY AsKey(std::uintptr_t key) { return reinterpret_cast<HKEY>(key); }

// Bytes of a string value up to its first terminator; a value stored without one
// keeps all its bytes.
std::string StringFromValue(const std::vector<char>& data, DWORD size) {
    std::string text(data.data(), size);
    const std::size_t end = text.find('\0');
    if (end != std::string::npos) text.resize(end);
    return text;
}

} // namespace

// ---- ShellLink ------------------------------------------------------------------------------------

ShellLink::ShellLink() {
    IUnknown* unknown = nullptr;
    const HRESULT created = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                             IID_IUnknown, reinterpret_cast<void**>(&unknown));
    if (FAILED(created)) throw ComError(created, SystemMessage(created));
    unknown_ = unknown;

    // The constructor has not finished, so the destructor will not run: release by hand.
    auto fail = [this]() {
        ReleaseInterface<IPersistFile>(file_);
        ReleaseInterface<IShellLinkA>(link_);
        ReleaseInterface<IUnknown>(unknown_);
        throw InterfaceError(InterfaceNotSupportedText);
    };
    if (FAILED(unknown->QueryInterface(IID_IShellLinkA, &link_)) || link_ == nullptr) fail();
    if (FAILED(unknown->QueryInterface(IID_IPersistFile, &file_)) || file_ == nullptr) fail();
}

ShellLink::~ShellLink() {
    ReleaseInterface<IPersistFile>(file_);
    ReleaseInterface<IShellLinkA>(link_);
    ReleaseInterface<IUnknown>(unknown_);
}

long ShellLink::SetArguments(const char* arguments) { return AsLink(link_)->SetArguments(arguments); }

long ShellLink::SetPath(const char* path) { return AsLink(link_)->SetPath(path); }

long ShellLink::SetWorkingDirectory(const char* folder) { return AsLink(link_)->SetWorkingDirectory(folder); }

long ShellLink::Save(const char* path) {
    const std::wstring wide = AnsiToWide(path);
    return AsFile(file_)->Save(wide.c_str(), FALSE);
}

long ShellLink::Load(const char* path) {
    const std::wstring wide = AnsiToWide(path);
    return AsFile(file_)->Load(wide.c_str(), STGM_READ);
}

std::string ShellLink::Path() const {
    char buffer[LinkPathChars] = {};
    // SLGP_RAWPATH: the path as stored, not resolved against the file system.
    if (FAILED(AsLink(link_)->GetPath(buffer, LinkPathChars, nullptr, SLGP_RAWPATH))) return std::string();
    return buffer;
}

std::string ShellLink::WorkingDirectory() const {
    char buffer[LinkPathChars] = {};
    if (FAILED(AsLink(link_)->GetWorkingDirectory(buffer, LinkPathChars))) return std::string();
    return buffer;
}

std::string ShellLink::Arguments() const {
    std::vector<char> buffer(LinkArgumentChars, '\0');
    if (FAILED(AsLink(link_)->GetArguments(buffer.data(), LinkArgumentChars))) return std::string();
    return buffer.data();
}

// ---- RegistryKey ------------------------------------------------------------------------------------

RegistryKey::RegistryKey(const char* path) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &key,
                        nullptr) == ERROR_SUCCESS)
        key_ = reinterpret_cast<std::uintptr_t>(key);
}

RegistryKey::~RegistryKey() {
    if (key_ != 0) RegCloseKey(AsKey(key_));
}

std::string RegistryKey::ReadString(const char* section, const char* name, const std::string& fallback) const {
    if (key_ == 0) return fallback;
    HKEY sectionKey = nullptr;
    if (RegOpenKeyExA(AsKey(key_), section, 0, KEY_READ, &sectionKey) != ERROR_SUCCESS) return fallback;

    DWORD type = REG_NONE;
    DWORD size = 0;
    LONG status = RegQueryValueExA(sectionKey, name, nullptr, &type, nullptr, &size);
    std::vector<char> data;
    // A value can grow between asking its size and reading it: ask again until it fits.
    while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
        data.assign(static_cast<std::size_t>(size) + 1, '\0');
        DWORD room = size;
        status = RegQueryValueExA(sectionKey, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &room);
        if (status == ERROR_SUCCESS) {
            size = room;
            break;
        }
        if (status == ERROR_MORE_DATA) size = room;
    }
    RegCloseKey(sectionKey);
    if (status != ERROR_SUCCESS) return fallback;

    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw RegistryError(std::string(InvalidRegTypeText) + name + "'");
    return StringFromValue(data, size);
}

} // namespace platform

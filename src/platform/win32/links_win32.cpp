// Shell links and registry reads of the win32 backend.
//
// The shortcut maker needs two things of Windows that have no portable form: the
// shell's shell-link object, reached through COM, and the per-user registry. Both are
// wrapped here as small owning classes so that every interface and key is released on
// every way out, exceptions included. The shell-link object is created as a bare
// IUnknown and then asked for IShellLinkW and IPersistFile, in that order, so that a
// failure to create it and a failure to obtain an interface stay distinguishable
// (ComError and InterfaceError). The setters report their HRESULT and never raise:
// callers that do not care simply drop it.
//
// Registry keys are opened for reading only; reading the shell-folder values needs no
// more. A per-user key that is missing is still created (empty), so that a profile
// without it behaves as one whose values are missing; nothing is ever created in the
// machine's part. A value of a type that is not a string raises RegistryError with the
// value's name in its message; an expandable string is returned as stored, its
// variables left in the text. Paths and values go through the path encoding, the
// names of keys and values (plain ASCII here) as UTF-8.
#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>
#include <vector>

#include "platform/win32/encoding_win32.h"
#include "platform/winshell.h"

namespace platform {

using internal::NarrowPath;
using internal::WidePath;

namespace {

// The shell-link class, as the Windows SDK publishes it; interfaces are named by
// __uuidof, which the system headers declare for each of them.
constexpr GUID ShellLinkClass = {0x00021401, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The buffers that IShellLinkW's getters fill: a path of the system's maximum length,
// and arguments that may be longer than a path.
constexpr int LinkPathChars = MAX_PATH;
constexpr int LinkArgumentChars = 32768;

// The run time's French text for an object that does not offer an interface.
constexpr const char* InterfaceNotSupportedText = "Interface non supportée";
// The registry class's French text for a value of a type it cannot read as a string;
// the value's name goes between the quotes.
constexpr const char* InvalidRegTypeText = "Type de données incorrect pour '";

std::string SystemMessage(HRESULT hresult) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(hresult), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (length != 0 && text != nullptr) {
        message = Utf8(text, length);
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

std::string LinkText(const wchar_t* buffer) {
    return NarrowPath(buffer, static_cast<std::size_t>(lstrlenW(buffer)));
}

IShellLinkW* AsLink(void* link) { return static_cast<IShellLinkW*>(link); }
IPersistFile* AsFile(void* file) { return static_cast<IPersistFile*>(file); }

template <typename Interface>
void ReleaseInterface(void*& pointer) {
    if (pointer != nullptr) static_cast<Interface*>(pointer)->Release();
    pointer = nullptr;
}

HKEY AsKey(std::uintptr_t key) { return reinterpret_cast<HKEY>(key); }

// Characters of a string value up to its first terminator; a value stored without one
// keeps all its characters (`size` counts bytes).
std::string StringFromValue(const std::vector<wchar_t>& data, DWORD size) {
    std::wstring text(data.data(), size / sizeof(wchar_t));
    const std::size_t end = text.find(L'\0');
    if (end != std::wstring::npos) text.resize(end);
    return NarrowPath(text.data(), text.size());
}

} // namespace

// ---- ShellLink ------------------------------------------------------------------------------------

ShellLink::ShellLink() {
    IUnknown* unknown = nullptr;
    const HRESULT created = CoCreateInstance(ShellLinkClass, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                             __uuidof(IUnknown), reinterpret_cast<void**>(&unknown));
    if (FAILED(created)) throw ComError(created, SystemMessage(created));
    unknown_ = unknown;

    // The constructor has not finished, so the destructor will not run: release by hand.
    auto fail = [this]() {
        ReleaseInterface<IPersistFile>(file_);
        ReleaseInterface<IShellLinkW>(link_);
        ReleaseInterface<IUnknown>(unknown_);
        throw InterfaceError(InterfaceNotSupportedText);
    };
    if (FAILED(unknown->QueryInterface(__uuidof(IShellLinkW), &link_)) || link_ == nullptr) fail();
    if (FAILED(unknown->QueryInterface(__uuidof(IPersistFile), &file_)) || file_ == nullptr) fail();
}

ShellLink::~ShellLink() {
    ReleaseInterface<IPersistFile>(file_);
    ReleaseInterface<IShellLinkW>(link_);
    ReleaseInterface<IUnknown>(unknown_);
}

long ShellLink::SetArguments(const char* arguments) { return AsLink(link_)->SetArguments(WidePath(arguments).c_str()); }

long ShellLink::SetPath(const char* path) { return AsLink(link_)->SetPath(WidePath(path).c_str()); }

long ShellLink::SetWorkingDirectory(const char* folder) {
    return AsLink(link_)->SetWorkingDirectory(WidePath(folder).c_str());
}

long ShellLink::Save(const char* path) { return AsFile(file_)->Save(WidePath(path).c_str(), FALSE); }

long ShellLink::Load(const char* path) { return AsFile(file_)->Load(WidePath(path).c_str(), STGM_READ); }

std::string ShellLink::Path() const {
    wchar_t buffer[LinkPathChars] = {};
    // SLGP_RAWPATH: the path as stored, not resolved against the file system.
    if (FAILED(AsLink(link_)->GetPath(buffer, LinkPathChars, nullptr, SLGP_RAWPATH))) return std::string();
    return LinkText(buffer);
}

std::string ShellLink::ExpandedPath() const {
    wchar_t raw[LinkPathChars] = {};
    if (FAILED(AsLink(link_)->GetPath(raw, LinkPathChars, nullptr, SLGP_RAWPATH))) return std::string();
    wchar_t expanded[LinkPathChars] = {};
    const DWORD length = ExpandEnvironmentStringsW(raw, expanded, LinkPathChars);
    return length == 0 || length > LinkPathChars ? std::string() : LinkText(expanded);
}

std::string ShellLink::WorkingDirectory() const {
    wchar_t buffer[LinkPathChars] = {};
    if (FAILED(AsLink(link_)->GetWorkingDirectory(buffer, LinkPathChars))) return std::string();
    return LinkText(buffer);
}

std::string ShellLink::Arguments() const {
    std::vector<wchar_t> buffer(LinkArgumentChars, L'\0');
    if (FAILED(AsLink(link_)->GetArguments(buffer.data(), LinkArgumentChars))) return std::string();
    return LinkText(buffer.data());
}

// ---- RegistryKey ------------------------------------------------------------------------------------

RegistryKey::RegistryKey(const char* path, RegistryHive hive) {
    HKEY key = nullptr;
    const std::wstring name = Utf16(path);
    const LONG opened = hive == RegistryHive::CurrentUser
                            ? RegCreateKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                              KEY_READ, nullptr, &key, nullptr)
                            : RegOpenKeyExW(HKEY_LOCAL_MACHINE, name.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key);
    if (opened == ERROR_SUCCESS) key_ = reinterpret_cast<std::uintptr_t>(key);
}

RegistryKey::~RegistryKey() {
    if (key_ != 0) RegCloseKey(AsKey(key_));
}

std::string RegistryKey::ReadString(const char* section, const char* name, const std::string& fallback) const {
    if (key_ == 0) return fallback;
    HKEY sectionKey = nullptr;
    if (RegOpenKeyExW(AsKey(key_), Utf16(section).c_str(), 0, KEY_READ, &sectionKey) != ERROR_SUCCESS)
        return fallback;

    const std::wstring valueName = Utf16(name);
    DWORD type = REG_NONE;
    DWORD size = 0;
    LONG status = RegQueryValueExW(sectionKey, valueName.c_str(), nullptr, &type, nullptr, &size);
    std::vector<wchar_t> data;
    // A value can grow between asking its size and reading it: ask again until it fits.
    while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
        data.assign(static_cast<std::size_t>(size) / sizeof(wchar_t) + 1, L'\0');
        DWORD room = size;
        status = RegQueryValueExW(sectionKey, valueName.c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE*>(data.data()), &room);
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

// What an installed program keeps on Windows: its data folder, a copy of its files, and
// its entry in the list of installed programs ("Apps & features"), which lives in the
// registry. A file of its own, so that only the installer links it.
// clang-format off
#include <windows.h>
#include <shlobj.h>  // after windows.h, which it needs
// clang-format on

#include <string>
#include <vector>

#include "platform/win32/encoding_win32.h"
#include "platform/winshell.h"

namespace platform {

using internal::WidePath;

namespace {

HKEY RootOf(RegistryHive hive) {
    return hive == RegistryHive::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

}  // namespace

std::string DataFolder(bool allUsers) {
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, allUsers ? CSIDL_PROGRAM_FILES : CSIDL_LOCAL_APPDATA, nullptr,
                                SHGFP_TYPE_CURRENT, folder)))
        return std::string();
    return internal::NarrowPath(folder, lstrlenW(folder));
}

IoResult CopyWholeFile(const char* from, const char* to) {
    return CopyFileW(WidePath(from).c_str(), WidePath(to).c_str(), FALSE)
               ? IoOk
               : static_cast<IoResult>(GetLastError());
}

bool DeleteAtRestart(const char* path) {
    return MoveFileExW(WidePath(path).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

bool WriteRegistryValues(RegistryHive hive, const char* path, const RegistryValue* values, std::size_t count) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(RootOf(hive), Utf16(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    bool written = true;
    for (const RegistryValue* value = values; value != values + count; ++value) {
        const std::wstring name = Utf16(value->Name);
        const std::wstring text = Utf16(value->Text != nullptr ? value->Text : "");
        const DWORD number = value->Number;
        const LONG result =
            value->Text == nullptr
                ? RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                                 sizeof number)
                : RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
        written = written && result == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return written;
}

bool DeleteRegistryKey(RegistryHive hive, const char* path) {
    const LONG result = RegDeleteKeyExW(RootOf(hive), Utf16(path).c_str(), KEY_WOW64_64KEY, 0);
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

}  // namespace platform

// The win32 backend's path conversion and the program's arguments in the path encoding.
//
// The layer takes and gives narrow texts; the system's file functions come in ANSI (A)
// and wide (W) forms, the A ones converting with the ANSI code page before they call the
// W ones. Converting here with the same code page and calling the W functions is
// therefore what the A functions did, while UTF-8 reaches every name the system can hold.
#include <windows.h>

#include <shellapi.h>  // after <windows.h>, which it needs

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/encoding_win32.h"
#include "platform/winshell.h"

namespace platform {

namespace {

UINT PathCodePage() {
    return GetPathEncoding() == PathEncoding::Utf8 ? CP_UTF8 : CP_ACP;
}

std::wstring ToWide(UINT codePage, const char* text, int length) {
    if (length == 0) return {};
    const int needed = MultiByteToWideChar(codePage, 0, text, length, nullptr, 0);
    if (needed <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(codePage, 0, text, length, wide.data(), needed);
    return wide;
}

std::string FromWide(UINT codePage, const wchar_t* text, std::size_t length) {
    if (length == 0) return {};
    const int count = static_cast<int>(length);
    const int needed = WideCharToMultiByte(codePage, 0, text, count, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return {};
    std::string narrow(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(codePage, 0, text, count, narrow.data(), needed, nullptr, nullptr);
    return narrow;
}

}  // namespace

namespace internal {

std::wstring WidePath(const char* path) {
    if (path == nullptr) return {};
    std::wstring wide = ToWide(PathCodePage(), path, -1);  // the terminator counted
    if (!wide.empty()) wide.pop_back();
    return wide;
}

std::string NarrowPath(const wchar_t* text, std::size_t length) {
    return FromWide(PathCodePage(), text, length);
}

}  // namespace internal

std::wstring Utf16(const std::string& utf8) {
    return ToWide(CP_UTF8, utf8.data(), static_cast<int>(utf8.size()));
}

std::string Utf8(const wchar_t* text, std::size_t length) {
    return FromWide(CP_UTF8, text, length);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    if (GetPathEncoding() != PathEncoding::Utf8) return arguments;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return arguments;
    // The run time splits the command line by the same rules; should the two ever differ,
    // the run time's own reading wins, as it does in Ansi mode.
    if (count == argc)
        for (int i = 0; i < count; ++i) arguments[i] = internal::NarrowPath(wide[i], wcslen(wide[i]));
    LocalFree(wide);
    return arguments;
}

}  // namespace platform

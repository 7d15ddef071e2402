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

namespace platform {

namespace {

UINT PathCodePage() {
    return GetPathEncoding() == PathEncoding::Utf8 ? CP_UTF8 : CP_ACP;
}

}  // namespace

namespace internal {

std::wstring WidePath(const char* path) {
    if (path == nullptr) return {};
    const UINT codePage = PathCodePage();
    const int needed = MultiByteToWideChar(codePage, 0, path, -1, nullptr, 0);  // the terminator counted
    if (needed <= 1) return {};
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(codePage, 0, path, -1, wide.data(), needed);
    wide.resize(static_cast<std::size_t>(needed) - 1);
    return wide;
}

std::string NarrowPath(const wchar_t* text, std::size_t length) {
    if (length == 0) return {};
    const UINT codePage = PathCodePage();
    const int count = static_cast<int>(length);
    const int needed = WideCharToMultiByte(codePage, 0, text, count, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return {};
    std::string narrow(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(codePage, 0, text, count, narrow.data(), needed, nullptr, nullptr);
    return narrow;
}

}  // namespace internal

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

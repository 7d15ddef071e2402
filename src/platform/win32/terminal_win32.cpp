// Reading a secret from the console: CONIN$ with echo switched off for the read, so that
// the password shows nowhere, whatever the standard handles are redirected to. The line
// is read in UTF-16 and handed on in UTF-8.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace platform {

namespace {

// Counted in UTF-16 units, and the size of both the read buffer and, three bytes to a unit, the
// UTF-8 buffer in ReadSecretLine.
constexpr DWORD MaxSecretUnits = 1024;  // longer lines are cut there

// The first conversion call only measures. Its count includes the closing null, so 1 is an empty
// text and 0 a failed conversion, and neither writes anything; "\r\n" measures 3 and writes 2.
void WriteConsoleText(HANDLE out, const char* text) {
    const int units = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (units <= 1) return;
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), units);
    DWORD written = 0;
    WriteConsoleW(out, wide.data(), static_cast<DWORD>(units - 1), &written, nullptr);
}

}  // namespace

// On false, whether the variable is not set or a conversion failed, `value` keeps what it held.
bool EnvironmentSecret(const char* name, Secret& value) {
    const int units = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
    if (units <= 0) return false;
    std::wstring wideName(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, name, -1, wideName.data(), units);
    const wchar_t* text = _wgetenv(wideName.c_str());
    if (text == nullptr) return false;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return false;
    std::string narrow(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), bytes, nullptr, nullptr);
    value = Secret(narrow.data(), static_cast<std::size_t>(bytes - 1));
    // Wiped before the string gives its memory back, or the secret's bytes would stay behind in
    // the heap.
    WipeMemory(narrow.data(), narrow.size());
    return true;
}

bool ReadSecretLine(const char* prompt, Secret& line) {
    const HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) return false;
    const HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD saved = 0;
    const bool haveMode = GetConsoleMode(in, &saved) != 0;
    if (!haveMode) {  // not a console
        CloseHandle(in);
        if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
        return false;
    }
    if (out != INVALID_HANDLE_VALUE) WriteConsoleText(out, prompt);
    // Line input makes the read wait for Enter and processed input leaves Ctrl+C to the system;
    // the other saved bits stay as they were.
    SetConsoleMode(
        in, (saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    wchar_t wide[MaxSecretUnits];
    DWORD got = 0;
    const bool read = ReadConsoleW(in, wide, MaxSecretUnits, &got, nullptr) != 0;
    // The mode belongs to the console, not to this handle, so without this the user's shell would
    // be left without echo.
    SetConsoleMode(in, saved);
    if (out != INVALID_HANDLE_VALUE) {
        // The user's Enter was not echoed either, so the cursor still stands behind the prompt.
        WriteConsoleText(out, "\r\n");
        CloseHandle(out);
    }
    CloseHandle(in);
    // A failed read counts as an empty line. Otherwise the text stops before the first line end:
    // "abc\r\n" arrives as 5 units and leaves 3.
    DWORD units = read ? got : 0;
    bool ended = false;
    for (DWORD i = 0; i < units; ++i) {
        if (wide[i] == L'\r' || wide[i] == L'\n') {
            units = i;
            ended = true;
            break;
        }
    }
    // One UTF-16 unit needs at most 3 bytes in UTF-8, and a surrogate pair 4 for its two units, so
    // a full buffer fits.
    char narrow[MaxSecretUnits * 3];
    // WideCharToMultiByte treats a length of 0 as an error, so an empty line skips it.
    const int bytes = units == 0 ? 0
                                 : WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(units), narrow,
                                                       static_cast<int>(sizeof narrow), nullptr, nullptr);
    line = Secret(narrow, bytes > 0 ? static_cast<std::size_t>(bytes) : 0);
    WipeMemory(wide, sizeof wide);
    WipeMemory(narrow, sizeof narrow);
    // Enter alone gives true with an empty secret. A line that filled the buffer before its end
    // gives false, though `line` then holds the part that was read.
    return read && ended;
}

}  // namespace platform

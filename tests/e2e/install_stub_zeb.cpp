// Stands in for the quiz program ZEB.EXE in the install scenarios: records that it was
// started, in which folder, by which program (its parent process's file name: the
// installer itself, or the desktop's shell when the installer had it start ZEB as the
// signed-in user), and where it lies, in C:\zeb-ran.txt, in UTF-8, then ends. A
// windowless program, so that starting it needs no console.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
    char out[4 * MAX_PATH] = {};
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof out, nullptr, nullptr);
    return out;
}

// The file name of the process that started this one; "" when it is gone already.
std::string ParentName() {
    const DWORD self = GetCurrentProcessId();
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return "";
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    DWORD parent = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
    std::string name;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && parent != 0; more = Process32NextW(snapshot, &entry))
        if (entry.th32ProcessID == parent) name = Utf8(entry.szExeFile);
    CloseHandle(snapshot);
    return name;
}

}  // namespace

int main() {
    wchar_t folder[MAX_PATH] = {}, program[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    FILE* record = std::fopen("C:\\zeb-ran.txt", "w");
    if (record == nullptr) return 1;
    std::fprintf(record, "ran\nfolder=%s\nparent=%s\nprogram=%s\n", Utf8(folder).c_str(), ParentName().c_str(),
                 Utf8(program).c_str());
    std::fclose(record);
    return 0;
}

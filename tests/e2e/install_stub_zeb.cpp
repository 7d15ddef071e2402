// Stands in for the quiz program ZEB.EXE in the install scenarios: records that it was
// started, and in which folder, in C:\zeb-ran.txt, then ends. A windowless program, so
// that starting it needs no console.
#include <windows.h>

#include <cstdio>

int main() {
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, folder);
    FILE* record = std::fopen("C:\\zeb-ran.txt", "w");
    if (record == nullptr) return 1;
    std::fprintf(record, "ran\nfolder=%s\n", folder);
    std::fclose(record);
    return 0;
}

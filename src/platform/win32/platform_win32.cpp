// Files, folders, attributes, times and the temporary folder through the Windows API.
//
// Paths come in the process's path encoding (ANSI unless the program chose UTF-8) and
// reach the system's wide-character functions through encoding_win32.h; with the ANSI
// code page that is exactly what the ANSI functions do themselves.
//
// The codes returned are the system's own (GetLastError), which is what the posix
// backend imitates; the layer adds only what the run time itself detects: 103 for an
// operation on a file that is not open and 101 for a write that moved fewer bytes than
// asked (the disk-full codes of the system are folded into it). Calendar times are checked by the same rule
// on both backends before the system converts them.
#include <windows.h>

#include <string>

#include "platform/internal.h"
#include "platform/platform.h"
#include "platform/win32/encoding_win32.h"

namespace platform {

using internal::NarrowPath;
using internal::WidePath;

namespace {

HANDLE ToHandle(FileHandle file) {
    return reinterpret_cast<HANDLE>(file);
}
FileHandle FromHandle(HANDLE handle) {
    return reinterpret_cast<FileHandle>(handle);
}

IoResult LastError() {
    const DWORD error = GetLastError();
    return error == ERROR_SUCCESS ? static_cast<IoResult>(ERROR_GEN_FAILURE) : static_cast<IoResult>(error);
}

IoResult LastWriteError() {
    const DWORD error = GetLastError();
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) return IoDiskFull;
    return LastError();
}

// Windows refuses to replace or delete a read-only file; Wine run by root would let the
// system call through, so the rule is applied here too, and holds for every caller.
bool IsReadOnlyFile(const char* path) {
    const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
           (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

IoResult Open(const char* path, DWORD access, DWORD share, DWORD disposition, FileHandle& file) {
    file = NoFile;
    const HANDLE handle = CreateFileW(WidePath(path).c_str(), access, share, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    file = FromHandle(handle);
    return IoOk;
}

}  // namespace

// ---- Files -----------------------------------------------------------------------------

// Readers let others read, write and delete the file meanwhile: an archive open here
// must not lock out anyone else who looks at it, and a file that CreateHeld holds (with
// the right to delete it) can only be opened by those who share deleting.
IoResult OpenRead(const char* path, FileHandle& file) {
    return Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, file);
}

IoResult CreateWrite(const char* path, FileHandle& file) {
    file = NoFile;
    // A link is replaced, never written through; what it pointed at stays as it was.
    const std::wstring wide = WidePath(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && !DeleteFileW(wide.c_str()))
        return LastError();
    if (IsReadOnlyFile(path)) return IoAccessDenied;
    return Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, file);
}

bool IsSameFile(FileHandle file, const char* path) {
    if (file == NoFile) return false;
    BY_HANDLE_FILE_INFORMATION open, named;
    if (!GetFileInformationByHandle(ToHandle(file), &open)) return false;
    // No access asked: only the file's identity is read, whoever holds it open.
    const std::wstring wide = WidePath(path);
    const HANDLE handle =
        CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool read = GetFileInformationByHandle(handle, &named) != 0;
    CloseHandle(handle);
    return read && open.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
           open.nFileIndexHigh == named.nFileIndexHigh && open.nFileIndexLow == named.nFileIndexLow;
}

IoResult Seek(FileHandle file, std::uint64_t offset) {
    if (file == NoFile) return IoFileNotOpen;
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    if (position.QuadPart < 0) return ERROR_INVALID_PARAMETER;
    return SetFilePointerEx(ToHandle(file), position, nullptr, FILE_BEGIN) ? IoOk : LastError();
}

IoResult FileSize(FileHandle file, std::uint64_t& size) {
    size = 0;
    if (file == NoFile) return IoFileNotOpen;
    LARGE_INTEGER length;
    if (!GetFileSizeEx(ToHandle(file), &length)) return LastError();
    size = static_cast<std::uint64_t>(length.QuadPart);
    return IoOk;
}

IoResult Read(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t& done) {
    done = 0;
    if (file == NoFile) return IoFileNotOpen;
    DWORD got = 0;
    if (!ReadFile(ToHandle(file), buffer, count, &got, nullptr)) {
        if (GetLastError() != ERROR_HANDLE_EOF) return LastError();
    }
    done = got;  // fewer than asked at the end of the file: not an error
    return IoOk;
}

IoResult Write(FileHandle file, const void* buffer, std::uint32_t count, std::uint32_t& done) {
    done = 0;
    if (file == NoFile) return IoFileNotOpen;
    DWORD put = 0;
    const BOOL written = WriteFile(ToHandle(file), buffer, count, &put, nullptr);
    done = put;
    if (!written) return LastWriteError();
    return put < count ? IoDiskFull : IoOk;
}

IoResult Close(FileHandle& file) {
    if (file == NoFile) return IoFileNotOpen;
    const HANDLE handle = ToHandle(file);
    file = NoFile;
    return CloseHandle(handle) ? IoOk : LastError();
}

IoResult DeleteFile(const char* path) {
    if (IsReadOnlyFile(path)) return IoAccessDenied;
    return DeleteFileW(WidePath(path).c_str()) ? IoOk : LastError();
}

// Sharing reads only: every other open that asks to write, and every deletion or rename
// (which need the file shared for deleting), is refused while this handle stays open.
// OpenRead shares writing and deleting, which this handle may do, so it still opens the
// file. The right to delete is what lets DeleteHeld delete through the handle.
IoResult CreateHeld(const char* path, FileHandle& file) {
    return Open(path, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, CREATE_NEW, file);
}

// The file is marked for deletion through the holding handle and goes with its last
// handle; from the mark on, nobody can open it any more.
IoResult DeleteHeld(FileHandle& file, const char* /*path*/) {
    if (file == NoFile) return IoFileNotOpen;
    FILE_DISPOSITION_INFO disposition{TRUE}; // its one field: delete the file
    const IoResult marked = SetFileInformationByHandle(ToHandle(file), FileDispositionInfo, &disposition,
                                                       sizeof disposition)
                                ? IoOk
                                : LastError();
    const IoResult closed = Close(file);
    return marked != IoOk ? marked : closed;
}

// The right to delete lets DeleteHeld remove it through the handle; sharing reads only,
// as CreateHeld does, keeps others from writing into it while it is being written.
IoResult internal::CreateNewFile(const char* path, FileHandle& file, std::uint32_t) {
    const IoResult created = Open(path, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, CREATE_NEW, file);
    return created == ERROR_ALREADY_EXISTS ? IoFileExists : created;  // a folder of that name
}

// Whether another program holds the file open without letting it be deleted or replaced:
// the system then says only "access denied" to a rename over it, which is not the reason.
namespace {
bool HeldByAnother(const std::wstring& path) {
    const HANDLE handle = CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}
}  // namespace

// MoveFileExW replaces in one step; without MOVEFILE_REPLACE_EXISTING it fails on any
// name that exists. The file must be closed first, since this handle shares no deleting;
// after a failure it is opened again for DeleteHeld. The read-only rule is applied here
// too, as for CreateWrite. While another program replaces the same name (or reads it
// without sharing its deletion), the system refuses for a moment: that is waited out, a
// little, before the refusal counts.
IoResult RenameFile(FileHandle& file, const char* from, const char* to, bool replace) {
    constexpr int Attempts = 6;
    constexpr DWORD PauseStepMs = 10;  // the pause grows by this much at each attempt
    if (replace && (IsReadOnlyFile(to) || FolderExists(to))) return IoAccessDenied;
    Close(file);
    const std::wstring source = WidePath(from);
    const std::wstring target = WidePath(to);
    IoResult error = IoOk;
    for (int attempt = 1; attempt <= Attempts; ++attempt) {
        if (MoveFileExW(source.c_str(), target.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) return IoOk;
        error = LastError();
        if (!replace || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) break;
        Sleep(PauseStepMs * static_cast<DWORD>(attempt));
    }
    if (!replace && error == ERROR_ALREADY_EXISTS) error = IoFileExists;
    if (replace && error == ERROR_ACCESS_DENIED && HeldByAnother(target)) error = IoSharingViolation;
    Open(from, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, OPEN_EXISTING, file);
    return error;
}

// ---- Folders and attributes ------------------------------------------------------------------

IoResult MakeFolder(const char* path) {
    return CreateDirectoryW(WidePath(path).c_str(), nullptr) ? IoOk : LastError();
}

IoResult ChangeFolder(const char* path) {
    return SetCurrentDirectoryW(WidePath(path).c_str()) ? IoOk : LastError();
}

IoResult RemoveFolder(const char* path) {
    return RemoveDirectoryW(WidePath(path).c_str()) ? IoOk : LastError();
}

// The new folder inherits the rights of its parent; the user's temporary folder, where
// the program makes its own, is the user's alone.
IoResult internal::MakePrivateFolder(const char* path) {
    return MakeFolder(path);
}

std::string CurrentFolder() {
    std::wstring folder;
    DWORD needed = GetCurrentDirectoryW(0, nullptr);  // counts the terminator
    while (needed != 0) {
        folder.resize(needed);
        const DWORD length = GetCurrentDirectoryW(needed, folder.data());
        if (length < needed) return NarrowPath(folder.data(), length);
        needed = length;  // the folder changed in between and grew
    }
    return {};
}

std::string FullPath(const char* path) {
    const std::wstring wide = WidePath(path);
    std::wstring full(MAX_PATH, L'\0');
    DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length >= full.size()) {  // too small: the length needed, terminator included
        full.resize(length);
        length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length >= full.size()) return {};
    }
    return NarrowPath(full.data(), length);
}

std::uint32_t GetAttributes(const char* path) {
    return GetFileAttributesW(WidePath(path).c_str());
}

bool SetAttributes(const char* path, std::uint32_t attributes) {
    return SetFileAttributesW(WidePath(path).c_str(), attributes) != 0;
}

// ---- Unix permissions and symbolic links ------------------------------------------------------

bool SetPermissions(const char*, std::uint32_t) {
    return false;  // no Unix permission bits here
}

bool SetPermissions(FileHandle, std::uint32_t) {
    return false;  // nor on an open file
}

std::uint32_t PermissionsMadeFrom(std::uint32_t) {
    return 0;
}

bool PathExists(const char* path) {
    return GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsLink(const char* path) {
    const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

IoResult MakeLink(const char*, const char*) {
    return ERROR_NOT_SUPPORTED;
}

bool ReadLink(const char*, std::string&) {
    return false;  // no link is made here, nor read
}

std::string ResolvedPath(const char* path) {
    return PathExists(path) ? FullPath(path) : std::string();
}

// ---- Times -----------------------------------------------------------------------------------

bool SetLastWriteTime(FileHandle file, const CalendarTime& local) {
    if (file == NoFile || !internal::IsValidCalendarTime(local)) return false;
    SYSTEMTIME calendar{};
    calendar.wYear = static_cast<WORD>(local.Year);
    calendar.wMonth = static_cast<WORD>(local.Month);
    calendar.wDay = static_cast<WORD>(local.Day);
    calendar.wHour = static_cast<WORD>(local.Hour);
    calendar.wMinute = static_cast<WORD>(local.Minute);
    calendar.wSecond = static_cast<WORD>(local.Second);
    FILETIME localTime, universalTime;
    if (!SystemTimeToFileTime(&calendar, &localTime)) return false;
    if (!LocalFileTimeToFileTime(&localTime, &universalTime)) return false;
    return SetFileTime(ToHandle(file), nullptr, nullptr, &universalTime) != 0;  // last write only
}

bool SetLastWriteTimeOf(const char* path, const CalendarTime& local) {
    // Folders open only with backup semantics; writing attributes is all that is asked.
    const HANDLE handle =
        CreateFileW(WidePath(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool set = SetLastWriteTime(FromHandle(handle), local);
    CloseHandle(handle);
    return set;
}

bool GetLastWriteTime(const char* path, CalendarTime& local) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data)) return false;
    FILETIME localTime;
    SYSTEMTIME calendar;
    if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &localTime)) return false;
    if (!FileTimeToSystemTime(&localTime, &calendar)) return false;
    local.Year = calendar.wYear;
    local.Month = calendar.wMonth;
    local.Day = calendar.wDay;
    local.Hour = calendar.wHour;
    local.Minute = calendar.wMinute;
    local.Second = calendar.wSecond;
    return true;
}

// ---- Temporary folder ------------------------------------------------------------------------------

// GetTempPathA's contract, in the path encoding: the length written, or the room needed
// (terminator included) when `size` is too small, 0 on failure.
std::uint32_t TempPath(char* buffer, std::uint32_t size) {
    constexpr DWORD WideRoom = MAX_PATH + 1;  // the longest temporary folder, with its terminator
    wchar_t wide[WideRoom];
    const DWORD length = GetTempPathW(WideRoom, wide);
    if (length == 0 || length >= WideRoom) return 0;
    const std::string folder = NarrowPath(wide, length);
    if (folder.empty()) return 0;
    const auto needed = static_cast<std::uint32_t>(folder.size());
    if (buffer == nullptr || size <= needed) return needed + 1;
    folder.copy(buffer, needed);
    buffer[needed] = '\0';
    return needed;
}

// ---- Test seams --------------------------------------------------------------------------------------

namespace testing {

void MapDrive(char, const std::string&) {}  // Windows has drives of its own

}  // namespace testing

}  // namespace platform

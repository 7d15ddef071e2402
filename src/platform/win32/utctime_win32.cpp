// Times in universal time (UtcTime), the form of ZIP's extra fields, as Windows file times.
// In a file of their own: a program that does not use them (the installer) does not link
// them in.
#include <windows.h>

#include <cstdint>
#include <limits>

#include "platform/platform.h"
#include "platform/win32/encoding_win32.h"

namespace platform {

namespace {

// A Windows file time counts 100-nanosecond ticks from 1601-01-01 UTC.
constexpr std::int64_t TicksPerSecond = 10000000;
constexpr std::uint32_t NanosecondsPerTick = 100;
constexpr std::int64_t UnixEpochSeconds = 11644473600;  // from 1601-01-01 to 1970-01-01
// The last second whose ticks fit a signed 64-bit number: 922337203685 whole seconds fit, less the
// epoch's 11644473600, less one more to leave room for the fraction, gives 910692730084.
constexpr std::int64_t LastFileTimeSeconds =
    std::numeric_limits<std::int64_t>::max() / TicksPerSecond - UnixEpochSeconds - 1;

bool ToFileTime(const UtcTime& when, FILETIME& time) {
    // Tested before the arithmetic below, which could overflow otherwise. Times before 1601 are
    // refused, and `time` is then left unset.
    if (when.Seconds < -UnixEpochSeconds || when.Seconds > LastFileTimeSeconds ||
        when.Nanoseconds >= 1000000000u)
        return false;
    // Fractions finer than a tick are dropped: 0 seconds and 150 nanoseconds become
    // 116444736000000001 ticks.
    const auto ticks = static_cast<std::uint64_t>((when.Seconds + UnixEpochSeconds) * TicksPerSecond +
                                                  when.Nanoseconds / NanosecondsPerTick);
    time.dwLowDateTime = static_cast<DWORD>(ticks);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return true;
}

// The reverse of ToFileTime. The epoch is subtracted after the division, so times before 1970 keep
// a fraction that counts forward: one tick before 1970 gives -1 seconds and 999999900 nanoseconds.
UtcTime FromFileTime(const FILETIME& time) {
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    const auto ticks =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime);
    UtcTime when;
    when.Seconds = ticks / TicksPerSecond - UnixEpochSeconds;
    when.Nanoseconds = static_cast<std::uint32_t>(ticks % TicksPerSecond) * NanosecondsPerTick;
    return when;
}

}  // namespace

bool SetLastWriteTimeUtc(FileHandle file, const UtcTime& when) {
    FILETIME time;
    if (file == NoFile || !ToFileTime(when, time)) return false;
    // The null arguments leave the creation and last access times as they are.
    return SetFileTime(reinterpret_cast<HANDLE>(file), nullptr, nullptr, &time) != 0;
}

bool SetLastWriteTimeUtcOf(const char* path, const UtcTime& when) {
    // The backup flag is what lets CreateFileW open a folder, so this works for folders too. The
    // right to write attributes is all that SetFileTime needs, and the file's contents are not
    // opened for writing.
    const HANDLE handle = CreateFileW(internal::WidePath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool set = SetLastWriteTimeUtc(reinterpret_cast<FileHandle>(handle), when);
    CloseHandle(handle);
    return set;
}

// Reads the time by path, without a handle to close; `when` changes only on success.
bool GetLastWriteTimeUtc(const char* path, UtcTime& when) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(internal::WidePath(path).c_str(), GetFileExInfoStandard, &data)) return false;
    when = FromFileTime(data.ftLastWriteTime);
    return true;
}

// The shift to local time uses the offset in force now, not the one at the date given. The
// fraction of a second is dropped.
bool LocalCalendarTime(const UtcTime& when, CalendarTime& local) {
    FILETIME universal, localTime;
    SYSTEMTIME calendar;
    // The order matters, as each step feeds the next; the first failure ends the chain with
    // `local` untouched.
    if (!ToFileTime(when, universal) || !FileTimeToLocalFileTime(&universal, &localTime) ||
        !FileTimeToSystemTime(&localTime, &calendar))
        return false;
    local.Year = calendar.wYear;
    local.Month = calendar.wMonth;
    local.Day = calendar.wDay;
    local.Hour = calendar.wHour;
    local.Minute = calendar.wMinute;
    local.Second = calendar.wSecond;
    return true;
}

}  // namespace platform

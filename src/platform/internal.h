// What both backends share privately: the calendar check that Windows' own conversion
// of a calendar time makes, so that the two backends refuse exactly the same times, and
// the steps that each backend does its own way for a routine written once (the system's
// tick count and key state, and one step of MakeUniqueFolder and of CreateUniqueFile).
#pragma once

#include "platform/platform.h"

namespace platform::internal {

// The years a Windows file time can hold as a calendar time.
constexpr int FirstCalendarYear = 1601;
constexpr int LastCalendarYear = 30827;

constexpr bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

constexpr int DaysInMonth(int year, int month) {
    constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

constexpr bool IsValidCalendarTime(const CalendarTime& t) {
    if (t.Year < FirstCalendarYear || t.Year > LastCalendarYear) return false;
    if (t.Month < 1 || t.Month > 12) return false;
    if (t.Day < 1 || t.Day > DaysInMonth(t.Year, t.Month)) return false;
    return t.Hour >= 0 && t.Hour < 24 && t.Minute >= 0 && t.Minute < 60 && t.Second >= 0 && t.Second < 60;
}

// The system's tick count (milliseconds, wrapping at 2^32) and key state, behind the test
// seams of TickCount and KeyDown (sources.cpp).
std::uint32_t SystemTickCount();
bool SystemKeyDown(int virtualKey);

// Makes one folder level that only its owner may use (posix: mode 0700; Windows: the
// parent's inherited rights). IoAlreadyExists when the name is taken by anything.
IoResult MakePrivateFolder(const char* path);
// Creates the file `path`, which must not exist (IoFileExists for anything there, a link
// or a folder included), open for reading and writing, with a new file's usual
// permissions, or (posix) the low 9 bits of `permissions` when not 0, narrowed by the
// umask; DeleteHeld can remove it. One step of CreateUniqueFile.
IoResult CreateNewFile(const char* path, FileHandle& file, std::uint32_t permissions);

}  // namespace platform::internal

// Path texts between the process's path encoding and the wide characters of the system's
// W functions, for the files of the win32 backend.
#pragma once

#include <cstddef>
#include <string>

namespace platform::internal {

// `path` in wide characters, read in the path encoding: the ANSI code page, exactly as the
// system's A functions read their paths, or UTF-8, where bytes that are no UTF-8 become
// U+FFFD. "" for nullptr, which the W functions then refuse as they refuse an empty name.
std::wstring WidePath(const char* path);

// `length` wide characters back in the path encoding; characters that the ANSI code page
// lacks become its nearest one or "?", as in the A functions' results.
std::string NarrowPath(const wchar_t* text, std::size_t length);

}  // namespace platform::internal

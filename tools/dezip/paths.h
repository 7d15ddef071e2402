// The tool speaks the host's paths on its command line and the layer's Windows-style
// paths to the units below it; these turn one into the other.
#pragma once

#include <string>

namespace dezip {

// A path from the command line as an absolute Windows-style path ("\" separators, with a
// drive). Absolute, because the engine changes the process's current folder while it
// makes folders, which would move a relative archive or destination under our feet.
// On Linux "/tmp/a" becomes "<current drive>:\tmp\a" (every drive is the host's "/").
std::string ToLayerPath(const std::string& commandLinePath);

// The same, ending in "\", for a folder that entry names are joined to.
std::string ToLayerFolder(const std::string& commandLinePath);

// Text from an archive or the command line as it may reach a terminal: every control
// character (C0, DEL, and C1 written in UTF-8) as "\xNN" of its code, and every byte that
// is not part of well-formed UTF-8 as "\xNN" of the byte, so that the text can neither
// start a line of its own nor send a terminal an escape sequence (a lone 0x9B is CSI to a
// terminal that reads 8-bit controls).
std::string DisplayText(const std::string& text);

// An entry name as the user reads it: "/" as separator, then as DisplayText shows it.
std::string DisplayName(const std::string& entryName);
// The same, appended to `line`.
void AppendDisplayName(std::string& line, const std::string& entryName);

}  // namespace dezip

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

// An entry name as the user reads it: "/" as separator, and every control character
// (C0, DEL, and C1 written in UTF-8) as "\xNN", so that a name can neither start a line of
// its own nor send a terminal an escape sequence.
std::string DisplayName(const std::string& entryName);

}  // namespace dezip

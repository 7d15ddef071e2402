// Helpers of the entry extractor that its tests reach directly: the scan of a path's
// segments, the folder calls of the walk, and the time stamp and attributes of an output.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace unzip {

// With a Text, starts a new scan of it; with nullptr, goes on with the saved one. Cuts
// Text at the next Separator (overwritten with a zero byte) and gives the segment's
// start; the segment after the last separator ends the scan, after which it gives
// nullptr. Two separators in a row give an empty segment.
char* NextPathSegment(char* Text, char Separator);

// The I/O result of making Path the current folder, and of creating the folder Path.
platform::IoResult ChangeFolder(const char* Path);
platform::IoResult MakeFolder(const char* Path);

// Gives the open output file its last-write time, read as local time; failures ignored.
void SetOutputTime(platform::FileHandle OutputFile, std::uint32_t DateTime);
// Sets the output's attributes by number; failures ignored.
void SetOutputAttributes(const char* OutName, std::uint16_t Attr);

} // namespace unzip

// The method routines the entry extractor dispatches to. Each works on the engine state
// (engine.h) and returns an ExtractStatus; see the file of each method for its format.
#pragma once

#include <cstdint>

#include "unzip/unzip.h"

namespace unzip {

ExtractStatus CopyStored();                         // method 0, extract.cpp
ExtractStatus ExpandShrunk();                       // method 1, unshrink.cpp
ExtractStatus ExpandReduced(std::uint16_t Method);  // methods 2-5, unreduce.cpp
ExtractStatus ExpandImploded();                     // method 6, explode.cpp
ExtractStatus ExpandDeflated();                     // method 8, inflate.cpp

} // namespace unzip

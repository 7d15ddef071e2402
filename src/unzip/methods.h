// The method routines the entry extractor dispatches to. Each works on the engine state it
// is handed (engine.h) and returns an ExtractStatus; see the file of each method for its
// format.
#pragma once

#include <cstdint>

#include "unzip/engine.h"
#include "unzip/unzip.h"

namespace unzip {

ExtractStatus CopyStored(EngineState& engine);                           // method 0, extract.cpp
ExtractStatus ExpandShrunk(EngineState& engine);                         // method 1, unshrink.cpp
ExtractStatus ExpandReduced(EngineState& engine, std::uint16_t Method);  // methods 2-5, unreduce.cpp
ExtractStatus ExpandImploded(EngineState& engine);                       // method 6, explode.cpp
ExtractStatus ExpandDeflated(EngineState& engine);                       // method 8, inflate.cpp

} // namespace unzip

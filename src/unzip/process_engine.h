// The process's own engine: the one ExtractEntry and TestEntry claim. The installer has
// no other; tests reach its fields here.
#pragma once

#include "unzip/engine.h"

namespace unzip {

extern EngineState Engine;

}  // namespace unzip

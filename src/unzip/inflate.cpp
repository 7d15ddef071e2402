// Placeholder until the method is written.
#include "unzip/engine.h"
#include "unzip/methods.h"

namespace unzip {

ExtractStatus ExpandDeflated() { return StatusUnsupported; }

} // namespace unzip

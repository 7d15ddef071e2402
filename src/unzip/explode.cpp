// Placeholder until the method is written.
#include "unzip/engine.h"
#include "unzip/methods.h"

namespace unzip {

ExtractStatus ExpandImploded() { return StatusUnsupported; }

} // namespace unzip

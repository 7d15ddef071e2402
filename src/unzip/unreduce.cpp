// Placeholder until the method is written.
#include "unzip/engine.h"
#include "unzip/methods.h"

namespace unzip {

ExtractStatus ExpandReduced(std::uint16_t) { return StatusUnsupported; }

} // namespace unzip

// A seam for the inflate tests: switches the fast decoding loop off, so that the same
// streams run through the careful loop alone and the two can be compared.
#pragma once

namespace unzip::testing {

// True (the default) lets inflate use its fast loop where its entry conditions hold.
void SetInflateFastLoop(bool enabled);

} // namespace unzip::testing

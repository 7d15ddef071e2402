// A seam for the tests of the out-of-memory paths: the allocations of the decoding tables
// (BuildDecodeTable's tables and the record that keeps the fixed codes' careful tables) can
// be made to fail, as they would with no memory left, without starving the whole process.
#pragma once

namespace unzip::testing {

// Lets the next `allowed` allocations through and refuses every one after them; a negative
// `allowed` lets every allocation through again (the default).
void RefuseTableAllocationsAfter(int allowed);

} // namespace unzip::testing

// The out-of-memory paths of the decoding tables, reached through the seam that refuses
// their allocations (tables_testing.h): every allocation a build makes is refused in turn,
// and each refusal must end cleanly (nothing leaked, which the sanitizers check; nothing
// published; a failed entry's output removed, the engine released) and the next attempt,
// with memory, succeed.
//
// The fixed codes' careful tables are built once per process and then kept, so their test
// comes first in this program, which touches them nowhere else (natively each test runs in
// a process of its own anyway).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "packdefs/records.h"
#include "platform/platform.h"
#include "testsupport.h"
#include "unzip/engine.h"
#include "unzip/huffman.h"
#include "unzip/inflate_tables.h"
#include "unzip/inflate_testing.h"
#include "unzip/tables_testing.h"
#include "unzip/unzip.h"
#include "zipbuilder.h"

namespace {

using ziptest::Bytes;

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes Hex(const std::string& hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Raw DEFLATE streams that Python's zlib made: one fixed block (strategy Z_FIXED), and one
// dynamic block.
const std::string FixedPlain = "a fixed block: abcabcabc abcabcabc";
const Bytes FixedStream = Hex("4b5448cbac484d5148cac94fceb652484c4a8620040b00");
const std::string DynamicPlain = [] {
    std::string text;
    for (int i = 0; i < 3; ++i)
        text += "The dynamic block of this entry sends codes of its own for these words, ";
    return text;
}();
const Bytes DynamicStream =
    Hex("cd8cd10dc0200805577903741c17b08291b48504488cdbd76ed1affbb8cb95c1a0a5f59186f3b676c13a724880357d215829"
        "d08c383e"
        "23b93115dd7c571c8c694e71a0fcecf302");

// Lets every allocation through again, and the fast loop run, whatever a test does.
class TablesMemoryTest : public ::testing::Test {
  protected:
    void TearDown() override {
        unzip::testing::RefuseTableAllocationsAfter(-1);
        unzip::testing::SetInflateFastLoop(true);
    }

    // Extracts a one-entry archive of `stream` with every table allocation after the first
    // `allowed` refused.
    unzip::ExtractStatus Extract(const Bytes& stream, const std::string& plain, int allowed) {
        ziptest::ZipBuilder zip;
        zip.Add(ziptest::PackedEntry("entry.txt", packdefs::MethodDeflated, stream, Text(plain)));
        zip.WriteTo(dir_.HostJoin("test.zip"));
        unzip::testing::RefuseTableAllocationsAfter(allowed);
        const unzip::ExtractStatus status = unzip::ExtractEntry(
            dir_.Join("test.zip").c_str(), dir_.Join("out.txt").c_str(), 0, 0, platform::NoWindow, 0);
        unzip::testing::RefuseTableAllocationsAfter(-1);
        return status;
    }

    // Refuses the first allocation, then the second, and so on, until the entry comes out;
    // gives how many allocations it needed.
    int AllocationsUntilExtracted(const Bytes& stream, const std::string& plain) {
        for (int allowed = 0; allowed < 1000; ++allowed) {
            SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
            const unzip::ExtractStatus status = Extract(stream, plain, allowed);
            EXPECT_FALSE(unzip::ProcessEngine().EngineBusy);
            if (status == unzip::StatusOk) {
                EXPECT_EQ(testsupport::ReadBytes(dir_.HostJoin("out.txt")), Text(plain));
                return allowed;
            }
            EXPECT_EQ(status, unzip::StatusArchiveError);
            EXPECT_EQ(unzip::ProcessEngine().LastFault, unzip::Fault::NoMemory);
            EXPECT_FALSE(testsupport::FileExists(dir_.HostJoin("out.txt")))
                << "a failed entry's output is removed";
            if (::testing::Test::HasFailure()) return -1;
        }
        ADD_FAILURE() << "never extracted";
        return -1;
    }

    testsupport::TempDir dir_;
};

TEST_F(TablesMemoryTest, TheFixedCodesCarefulTablesAreKeptOnlyOnceWhole) {
    unzip::testing::SetInflateFastLoop(false);  // the careful loop needs its tables from the first symbol
    const int needed = AllocationsUntilExtracted(FixedStream, FixedPlain);
    // The literal/length chain, the distance table, and the record that keeps them: the
    // last refusal was that record's.
    EXPECT_GE(needed, 3);
    // Made once, kept for the process: no allocation is needed any more.
    EXPECT_EQ(Extract(FixedStream, FixedPlain, 0), unzip::StatusOk);
}

TEST_F(TablesMemoryTest, ADynamicBlockWithoutMemoryForItsTablesIsRefused) {
    unzip::testing::SetInflateFastLoop(false);
    EXPECT_GE(AllocationsUntilExtracted(DynamicStream, DynamicPlain), 2);
    // The fast loop needs no allocation: its tables are on the stack.
    unzip::testing::SetInflateFastLoop(true);
    EXPECT_EQ(Extract(DynamicStream, DynamicPlain, 0), unzip::StatusOk);
}

TEST_F(TablesMemoryTest, ABuildWithoutMemoryGivesOutOfMemoryAndKeepsNothing) {
    std::vector<std::uint16_t> lengths(unzip::LiteralLengthSymbols);
    for (int s = 0; s < unzip::LiteralLengthSymbols; ++s) lengths[s] = unzip::FixedLiteralLength(s);
    for (int allowed = 0;; ++allowed) {
        SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
        ASSERT_LT(allowed, 1000);
        unzip::DecodeEntry* table = reinterpret_cast<unzip::DecodeEntry*>(&table);  // must be overwritten
        std::int32_t lookupBits = 7;
        unzip::testing::RefuseTableAllocationsAfter(allowed);
        const unzip::BuildResult result = unzip::BuildDecodeTable(
            lengths.data(), static_cast<std::uint16_t>(lengths.size()), unzip::SimpleLiteralSymbols,
            unzip::DeflateLengthBase, unzip::DeflateLengthExtra, table, lookupBits);
        unzip::testing::RefuseTableAllocationsAfter(-1);
        if (result == unzip::BuildResult::Complete) {
            unzip::FreeDecodeTable(table);
            EXPECT_GT(allowed, 1) << "a chain of several tables";
            break;
        }
        ASSERT_EQ(result, unzip::BuildResult::OutOfMemory);
        EXPECT_EQ(table, nullptr);  // the tables made before the refusal are freed
    }
}

}  // namespace

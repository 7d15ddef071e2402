// The CRC-32 routines: each against the bit-at-a-time definition on every length up to a
// few folding steps, at every alignment, from preset and arbitrary registers; and the
// routine chosen with and without the carry-less multiply instruction.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "testsupport.h"
#include "unzip/crc32.h"

namespace {

using namespace unzip;

// The register after one more byte, one bit at a time, as the format defines it.
std::uint32_t BitwiseStep(std::uint32_t crc, std::uint8_t byte) {
    // The register is reflected: the next byte enters at the low end, and the bits leave from
    // there too.
    crc ^= byte;
    // 0u - (crc & 1u) is all ones when the bit shifted out is 1 and zero otherwise, so the
    // polynomial is applied without a branch. From register 0, byte 0x80 becomes 1 after seven
    // shifts, and the eighth gives 0xEDB88320.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    return crc;
}

using Routine = std::uint32_t (*)(std::uint32_t, const std::uint8_t*, std::size_t);

// Run takes and returns the raw register, with no inversion before or after. Check Available
// before calling it, since the processor may lack the instructions.
struct NamedRoutine {
    const char* Name;
    Routine Run;
    bool Available;
};

std::vector<NamedRoutine> Routines() {
    return {{"slicing", CrcSlicing, true},
            {"carry-less", CrcCarryLess, ProcessorHasCarryLessMultiply()},
            {"wide carry-less", CrcCarryLessWide, ProcessorHasWideCarryLess()},
            {"chosen", Crc32Update, true}};
}

// Several 256-byte steps of the wide routine, then its 64-byte steps, its 16-byte steps
// and every tail.
constexpr std::size_t LongestLength = 1400;
// Sixteen consecutive offsets meet every position relative to a 16-byte boundary, wherever the
// vector's buffer starts.
constexpr std::size_t Alignments = 16;

TEST(Crc32Test, TheByteTableIsTheBitwiseDefinition) {
    for (unsigned b = 0; b < 256; ++b) EXPECT_EQ(CrcTable[b], BitwiseStep(0, static_cast<std::uint8_t>(b))) << b;
}

TEST(Crc32Test, EveryRoutineGivesTheDefinedRegisterForEveryLengthAndAlignment) {
    const std::vector<std::uint8_t> data = testsupport::NoiseBytes(LongestLength + Alignments, 21);
    const std::uint32_t presets[] = {0xFFFFFFFFu, 0u, 0x9E3779B9u};
    const auto routines = Routines();
    for (const NamedRoutine& r : routines)
        if (!r.Available) std::printf("note: not on this processor or in this build: the %s routine is not run\n", r.Name);
    for (std::size_t offset = 0; offset < Alignments; ++offset)
        for (std::uint32_t preset : presets) {
            const std::uint8_t* p = data.data() + offset;
            std::uint32_t expected = preset; // the register after `size` bytes
            // The increment folds in p[size] and then advances size, so the body sees the register
            // after exactly `size` bytes; at size 0 that is the preset itself. The increment after
            // the last pass still reads p[1400], which at offset 15 is index 1415, the last of the
            // 1416 bytes in data.
            for (std::size_t size = 0; size <= LongestLength; expected = BitwiseStep(expected, p[size++]))
                for (const NamedRoutine& r : routines) {
                    if (!r.Available) continue;
                    // A fatal assertion, because one wrong register would otherwise be reported
                    // again for thousands of sizes.
                    ASSERT_EQ(r.Run(preset, p, size), expected)
                        << r.Name << ", offset " << offset << ", size " << size << ", preset " << preset;
                }
        }
}

TEST(Crc32Test, LongRunsAndRunsOfZerosOrOnesMatchTheDefinition) {
    // 98,309 bytes is five more than a multiple of 16, so the long run also ends in a tail.
    std::vector<std::vector<std::uint8_t>> inputs = {testsupport::NoiseBytes(32768 * 3 + 5, 4),
                                                     std::vector<std::uint8_t>(5000, 0x00),
                                                     std::vector<std::uint8_t>(5000, 0xFF)};
    for (const NamedRoutine& r : Routines()) {
        if (!r.Available) continue;
        for (const auto& in : inputs) {
            // The caller presets the register to all ones and inverts the result to get the
            // finished CRC.
            EXPECT_EQ(~r.Run(0xFFFFFFFFu, in.data(), in.size()), testsupport::ReferenceCrc32(in.data(), in.size()))
                << r.Name << ", " << in.size() << " bytes";
            // Split anywhere, the register carries over.
            const std::size_t cut = in.size() / 3 + 1;
            // For 5000 bytes the cut is at 1667, so the second call starts off a 16-byte step.
            EXPECT_EQ(r.Run(r.Run(0xFFFFFFFFu, in.data(), cut), in.data() + cut, in.size() - cut),
                      r.Run(0xFFFFFFFFu, in.data(), in.size()))
                << r.Name;
        }
    }
    const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(~Crc32Update(0xFFFFFFFFu, check, sizeof check), 0xCBF43926u) << "the standard check value";
}

TEST(Crc32Test, TheSlicingRoutineIsChosenWithoutTheInstruction) {
    EXPECT_EQ(ChooseCrcRoutine(false), CrcRoutine::Slicing);
    EXPECT_EQ(ChooseCrcRoutine(false, true), CrcRoutine::Slicing);
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(ChooseCrcRoutine(true), CrcRoutine::CarryLess);
#else
    EXPECT_EQ(ChooseCrcRoutine(true), CrcRoutine::Slicing) << "no carry-less routine on this architecture";
#endif
#if defined(__x86_64__) && !defined(_WIN32)
    // Other architectures compile neither branch, so the two-flag choice is checked on x86 alone.
    EXPECT_EQ(ChooseCrcRoutine(true, true), CrcRoutine::CarryLessWide);
#elif defined(__i386__) || defined(__x86_64__)
    EXPECT_EQ(ChooseCrcRoutine(true, true), CrcRoutine::CarryLess) << "no wide routine in this build";
#endif
    std::printf("note: this processor %s the carry-less multiply instruction, %s its 512-bit form\n",
                ProcessorHasCarryLessMultiply() ? "has" : "lacks", ProcessorHasWideCarryLess() ? "with" : "without");
}

}  // namespace

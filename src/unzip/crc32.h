// The CRC-32 of ZIP (reflected, polynomial 0xEDB88320), as a register update: the caller
// presets the register (0xFFFFFFFF) and complements it at the end, as the engine does with
// RunningCrc. Crc32Update picks, once per process, the fastest routine the processor runs:
// carry-less multiplication where the processor has it (on 512-bit registers where it has
// those too), slicing tables elsewhere. All give the register the byte-at-a-time definition
// gives; crc32.cpp explains why.
#pragma once

#include <cstddef>
#include <cstdint>

namespace unzip {

// The byte-at-a-time table the format defines the CRC by:
// register = CrcTable[(register ^ byte) & 0xFF] ^ (register >> 8) for every byte in order.
extern const std::uint32_t CrcTable[256];

// The register after `Count` more bytes, through the routine chosen for this processor.
std::uint32_t Crc32Update(std::uint32_t Register, const std::uint8_t* Data, std::size_t Count);

// ---- The routines and the choice between them (tests run each on its own) ----

enum class CrcRoutine { Slicing, CarryLess, CarryLessWide };

// The routine chosen for a processor that has (or lacks) the carry-less multiply
// instruction, and its 512-bit form with AVX-512; Crc32Update uses the one chosen for this
// processor. The wide routine only where this build has it (Linux on x86-64).
CrcRoutine ChooseCrcRoutine(bool HasCarryLessMultiply, bool HasWideCarryLess = false);
// Whether this processor has the instruction (always false on other architectures).
bool ProcessorHasCarryLessMultiply();
// Whether it has the 512-bit form (VPCLMULQDQ with AVX-512F, the system saving those
// registers), and this build the wide routine.
bool ProcessorHasWideCarryLess();
// Each routine on its own; CrcCarryLess may only run where the processor has the instruction,
// CrcCarryLessWide where it has the 512-bit form.
std::uint32_t CrcSlicing(std::uint32_t Register, const std::uint8_t* Data, std::size_t Count);
std::uint32_t CrcCarryLess(std::uint32_t Register, const std::uint8_t* Data, std::size_t Count);
std::uint32_t CrcCarryLessWide(std::uint32_t Register, const std::uint8_t* Data, std::size_t Count);

} // namespace unzip

// The CRC-32 of ZIP (reflected, polynomial 0xEDB88320), as a register update: the caller
// presets the register (0xFFFFFFFF) and complements it at the end, as the engine does with
// RunningCrc. Crc32Update picks, once per process, the fastest routine the processor runs:
// carry-less multiplication where the processor has it, slicing tables elsewhere. Both give
// the register the byte-at-a-time definition gives; crc32.cpp explains why.
#pragma once

#include <cstddef>
#include <cstdint>

namespace unzip {

// The byte-at-a-time table the format defines the CRC by:
// register = CrcTable[(register ^ byte) & 0xFF] ^ (register >> 8) for every byte in order.
extern const std::uint32_t CrcTable[256];

// The register after `Count` more bytes, through the routine chosen for this processor.
std::uint32_t Crc32Update(std::uint32_t Register, const std::uint8_t* Data, std::size_t Count);

// ---- The two routines and the choice between them (tests run each on its own) ----

enum class CrcRoutine { Slicing, CarryLess };

// The routine chosen for a processor that has (or lacks) the carry-less multiply
// instruction; Crc32Update uses the one chosen for this processor.
CrcRoutine ChooseCrcRoutine(bool HasCarryLessMultiply);
// Whether this processor has the instruction (always false on other architectures).
bool ProcessorHasCarryLessMultiply();
// Each routine on its own; CrcCarryLess may only run where the processor has the instruction.
std::uint32_t CrcSlicing(std::uint32_t Register, const std::uint8_t* Data, std::size_t Count);
std::uint32_t CrcCarryLess(std::uint32_t Register, const std::uint8_t* Data, std::size_t Count);

} // namespace unzip

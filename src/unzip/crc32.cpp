// The CRC-32 of ZIP, two ways.
//
// The maths. Read the bytes as one polynomial over GF(2), the first bit of the first byte
// (its least significant bit, ZIP's CRC being "reflected") the highest power of x. With a
// register preset to 0 the CRC is M(x) * x^32 mod P(x), P = x^32 + x^26 + ... + 1; written
// reflected, bit i of the 32-bit register is the coefficient of x^(31 - i), and 0xEDB88320
// is P without its x^32 term. A preset register r is the same as r XOR-ed into the first
// four bytes with the register at 0. Since "mod P" is linear, a message can be cut into
// pieces, each piece reduced on its own (times the power of x that the bits after it give
// it) and the results added (XOR-ed).
//
// Slicing (every processor). The byte-at-a-time table CrcTable gives the register after one
// more byte. Slice[k][b] is the register after byte b followed by k zero bytes; XOR-ing
// Slice[15 - j][byte j] over sixteen bytes (the register XOR-ed into the first four) gives
// the register after all sixteen in one step of sixteen independent look-ups.
//
// Carry-less multiplication (x86 processors with PCLMULQDQ). A 128-bit register loaded from
// sixteen bytes holds, in its bit i, the coefficient of x^(127 - i) of those bytes' own
// polynomial A; its low half L and high half H give A = L * x^64 + H (each half read as a
// reflected 64-bit polynomial). PCLMULQDQ multiplies two 64-bit halves; on reflected operands
// its 128-bit result is the reflected product times x (the product has 127 bits, one short
// of the register). To move A forward over D bits, A * x^D = L * x^(64 + D) + H * x^D, so
// multiply L by the constant K = x^(64 + D - 1) mod P and H by x^(D - 1) mod P (the "- 1"
// undoes the extra x), then XOR the two products into the register D bits further on: it
// stays congruent to everything folded into it, modulo P. Each constant has 32 bits and
// sits in the high half of its 64-bit operand, so a product has at most 96 bits and never
// leaves the register. Four registers fold over D = 512 bits (64 bytes per step, four
// independent multiplications in flight), then fold into one over D = 128; what is left is
// sixteen bytes whose polynomial is congruent to the whole message, and the table CRC of
// those sixteen bytes with the register at 0 is, by the definition above, the CRC of the
// whole. The tail of fewer than sixteen bytes goes through the slicing routine. The fold
// constants are computed below from P by repeated multiplication by x, not typed in.
//
// Wide carry-less multiplication (x86-64 processors with VPCLMULQDQ and AVX-512). The same
// folding on 512-bit registers, each four 128-bit lanes multiplied at once: four registers
// fold over D = 2048 bits (256 bytes per step), then into one over D = 512; each lane of
// the one left is a 128-bit register of the routine above, sixteen bytes after the lane
// before it, and they fold into one over D = 128 as above. The rest is the routine above.
//
// The choice between them is made once per process from cpuid. Only the Linux builds have
// the wide routine (VANDOLIER_CRC_WIDE, src/unzip/CMakeLists.txt): the installer reads
// little enough for the 128-bit routine, and would be larger.
#include "unzip/crc32.h"

#include <cstdint>

#include "packdefs/records.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define VANDOLIER_CRC_CARRYLESS 1
#include <cpuid.h>
#include <immintrin.h>
#else
#define VANDOLIER_CRC_CARRYLESS 0
#endif
#if !VANDOLIER_CRC_CARRYLESS || !defined(__x86_64__) || !defined(VANDOLIER_CRC_WIDE)
#undef VANDOLIER_CRC_WIDE
#define VANDOLIER_CRC_WIDE 0
#endif

namespace unzip {

namespace {

using packdefs::ReadLe32;

constexpr std::uint32_t CrcPolynomial = 0xEDB88320u; // reflected form of 0x04C11DB7
constexpr int CrcSlices = 16;                         // bytes folded per step of the slicing routine

struct CrcSliceTables {
    std::uint32_t Slice[CrcSlices][256];
};

// Slice[0] is the classic table; Slice[k][b] is the register after b followed by k zero
// bytes.
constexpr CrcSliceTables MakeCrcSlices() {
    CrcSliceTables t{};
    for (std::uint32_t b = 0; b < 256; ++b) {
        std::uint32_t crc = b;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (CrcPolynomial & (0u - (crc & 1u)));
        t.Slice[0][b] = crc;
    }
    for (int k = 1; k < CrcSlices; ++k)
        for (int b = 0; b < 256; ++b)
            t.Slice[k][b] = (t.Slice[k - 1][b] >> 8) ^ t.Slice[0][t.Slice[k - 1][b] & 0xFF];
    return t;
}

alignas(64) constexpr CrcSliceTables Crc = MakeCrcSlices();

} // namespace

// The byte-at-a-time table, copied out of the generated slices.
#define CRC_AT(i) Crc.Slice[0][i]
#define CRC_4(i) CRC_AT(i), CRC_AT(i + 1), CRC_AT(i + 2), CRC_AT(i + 3)
#define CRC_16(i) CRC_4(i), CRC_4(i + 4), CRC_4(i + 8), CRC_4(i + 12)
#define CRC_64(i) CRC_16(i), CRC_16(i + 16), CRC_16(i + 32), CRC_16(i + 48)
alignas(64) constexpr std::uint32_t CrcTable[256] = {CRC_64(0), CRC_64(64), CRC_64(128), CRC_64(192)};
#undef CRC_64
#undef CRC_16
#undef CRC_4
#undef CRC_AT

static_assert(CrcTable[1] == 0x77073096u && CrcTable[255] == 0x2D02EF8Du);

std::uint32_t CrcSlicing(std::uint32_t Register, const std::uint8_t* Data, std::size_t Count) {
    std::uint32_t crc = Register;
    const auto& s = Crc.Slice;
    while (Count >= CrcSlices) {
        const std::uint32_t w0 = crc ^ ReadLe32(Data);
        const std::uint32_t w1 = ReadLe32(Data + 4);
        const std::uint32_t w2 = ReadLe32(Data + 8);
        const std::uint32_t w3 = ReadLe32(Data + 12);
        crc = s[15][w0 & 0xFF] ^ s[14][(w0 >> 8) & 0xFF] ^ s[13][(w0 >> 16) & 0xFF] ^ s[12][w0 >> 24] ^
              s[11][w1 & 0xFF] ^ s[10][(w1 >> 8) & 0xFF] ^ s[9][(w1 >> 16) & 0xFF] ^ s[8][w1 >> 24] ^
              s[7][w2 & 0xFF] ^ s[6][(w2 >> 8) & 0xFF] ^ s[5][(w2 >> 16) & 0xFF] ^ s[4][w2 >> 24] ^
              s[3][w3 & 0xFF] ^ s[2][(w3 >> 8) & 0xFF] ^ s[1][(w3 >> 16) & 0xFF] ^ s[0][w3 >> 24];
        Data += CrcSlices;
        Count -= CrcSlices;
    }
    while (Count-- > 0) crc = CrcTable[(crc ^ *Data++) & 0xFF] ^ (crc >> 8);
    return crc;
}

#if VANDOLIER_CRC_CARRYLESS

namespace {

constexpr std::size_t FoldBlock = 16;              // bytes in one 128-bit register
constexpr std::size_t FoldLanes = 4;               // registers folded side by side
constexpr std::size_t FoldStride = FoldBlock * FoldLanes; // 64 bytes per step
constexpr std::size_t CarryLessMinimum = 2 * FoldStride;  // below it slicing is as fast

// x^k mod P, reflected (bit i is the coefficient of x^(31 - i)): start from x^0 and
// multiply by x k times; a term reaching x^32 is replaced by P's lower terms.
constexpr std::uint32_t PowerOfXModP(int k) {
    std::uint32_t r = 0x80000000u;
    for (int i = 0; i < k; ++i) r = (r >> 1) ^ (CrcPolynomial & (0u - (r & 1u)));
    return r;
}

// The 64-bit operand of a fold over `bits` bits for the low (high = false) or high half.
constexpr std::uint64_t FoldConstant(int bits, bool high) {
    return static_cast<std::uint64_t>(PowerOfXModP(high ? bits - 1 : 64 + bits - 1)) << 32;
}

constexpr int FourLanesBits = 8 * FoldStride; // 512
constexpr int OneLaneBits = 8 * FoldBlock;    // 128

constexpr std::uint64_t Fold512Low = FoldConstant(FourLanesBits, false);
constexpr std::uint64_t Fold512High = FoldConstant(FourLanesBits, true);
constexpr std::uint64_t Fold128Low = FoldConstant(OneLaneBits, false);
constexpr std::uint64_t Fold128High = FoldConstant(OneLaneBits, true);

#define CRC_TARGET __attribute__((target("sse2,pclmul")))

// Two 64-bit halves into one register without 64-bit moves (which 32-bit x86 lacks).
CRC_TARGET inline __m128i Pair(std::uint64_t low, std::uint64_t high) {
    return _mm_set_epi32(static_cast<int>(high >> 32), static_cast<int>(high & 0xFFFFFFFFu),
                         static_cast<int>(low >> 32), static_cast<int>(low & 0xFFFFFFFFu));
}

// x moved forward over the constants' distance and added to `next`.
CRC_TARGET inline __m128i Fold(__m128i x, __m128i constants, __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(x, constants, 0x00);
    const __m128i high = _mm_clmulepi64_si128(x, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

CRC_TARGET inline __m128i Load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The register after the folded state `x` and the `Count` bytes left at `Data`: the whole
// 16-byte blocks folded in, then the state and the last bytes through the slicing tables.
CRC_TARGET inline std::uint32_t FinishFolded(__m128i x, const std::uint8_t* Data, std::size_t Count) {
    const __m128i by128 = Pair(Fold128Low, Fold128High);
    while (Count >= FoldBlock) {
        x = Fold(x, by128, Load(Data));
        Data += FoldBlock;
        Count -= FoldBlock;
    }
    std::uint8_t rest[FoldBlock];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), x);
    return CrcSlicing(CrcSlicing(0, rest, FoldBlock), Data, Count);
}

} // namespace

CRC_TARGET std::uint32_t CrcCarryLess(std::uint32_t Register, const std::uint8_t* Data, std::size_t Count) {
    if (Count < CarryLessMinimum) return CrcSlicing(Register, Data, Count);
    const __m128i by512 = Pair(Fold512Low, Fold512High);
    const __m128i by128 = Pair(Fold128Low, Fold128High);

    __m128i x0 = _mm_xor_si128(Load(Data), _mm_cvtsi32_si128(static_cast<int>(Register)));
    __m128i x1 = Load(Data + FoldBlock);
    __m128i x2 = Load(Data + 2 * FoldBlock);
    __m128i x3 = Load(Data + 3 * FoldBlock);
    Data += FoldStride;
    Count -= FoldStride;
    while (Count >= FoldStride) {
        x0 = Fold(x0, by512, Load(Data));
        x1 = Fold(x1, by512, Load(Data + FoldBlock));
        x2 = Fold(x2, by512, Load(Data + 2 * FoldBlock));
        x3 = Fold(x3, by512, Load(Data + 3 * FoldBlock));
        Data += FoldStride;
        Count -= FoldStride;
    }
    return FinishFolded(Fold(Fold(Fold(x0, by128, x1), by128, x2), by128, x3), Data, Count);
}

#if VANDOLIER_CRC_WIDE

namespace {

constexpr std::size_t WideBlock = 64;                        // bytes in one 512-bit register
constexpr std::size_t WideLanes = 4;                         // registers folded side by side
constexpr std::size_t WideStride = WideBlock * WideLanes;    // 256 bytes per step
constexpr std::size_t WideMinimum = 2 * WideStride;          // below it the 128-bit routine is as fast

constexpr int WideStrideBits = 8 * WideStride; // 2048

constexpr std::uint64_t Fold2048Low = FoldConstant(WideStrideBits, false);
constexpr std::uint64_t Fold2048High = FoldConstant(WideStrideBits, true);

#define CRC_WIDE_TARGET __attribute__((target("sse2,pclmul,avx512f,vpclmulqdq")))

// The same pair of constants in each of the four lanes.
CRC_WIDE_TARGET inline __m512i WidePair(std::uint64_t low, std::uint64_t high) {
    return _mm512_set_epi64(static_cast<long long>(high), static_cast<long long>(low), static_cast<long long>(high),
                            static_cast<long long>(low), static_cast<long long>(high), static_cast<long long>(low),
                            static_cast<long long>(high), static_cast<long long>(low));
}

// Fold, on each lane.
CRC_WIDE_TARGET inline __m512i WideFold(__m512i x, __m512i constants, __m512i next) {
    const __m512i low = _mm512_clmulepi64_epi128(x, constants, 0x00);
    const __m512i high = _mm512_clmulepi64_epi128(x, constants, 0x11);
    return _mm512_ternarylogic_epi64(low, high, next, 0x96); // low ^ high ^ next
}

CRC_WIDE_TARGET inline __m512i WideLoad(const std::uint8_t* p) { return _mm512_loadu_si512(p); }

} // namespace

CRC_WIDE_TARGET std::uint32_t CrcCarryLessWide(std::uint32_t Register, const std::uint8_t* Data, std::size_t Count) {
    if (Count < WideMinimum) return CrcCarryLess(Register, Data, Count);
    const __m512i by2048 = WidePair(Fold2048Low, Fold2048High);
    const __m512i by512 = WidePair(Fold512Low, Fold512High);
    const __m128i by128 = Pair(Fold128Low, Fold128High);

    // The register goes into the first four bytes, the other lanes' bits being zeros.
    __m512i x0 = _mm512_xor_si512(WideLoad(Data), _mm512_maskz_set1_epi32(1, static_cast<int>(Register)));
    __m512i x1 = WideLoad(Data + WideBlock);
    __m512i x2 = WideLoad(Data + 2 * WideBlock);
    __m512i x3 = WideLoad(Data + 3 * WideBlock);
    Data += WideStride;
    Count -= WideStride;
    while (Count >= WideStride) {
        x0 = WideFold(x0, by2048, WideLoad(Data));
        x1 = WideFold(x1, by2048, WideLoad(Data + WideBlock));
        x2 = WideFold(x2, by2048, WideLoad(Data + 2 * WideBlock));
        x3 = WideFold(x3, by2048, WideLoad(Data + 3 * WideBlock));
        Data += WideStride;
        Count -= WideStride;
    }
    __m512i x = WideFold(WideFold(WideFold(x0, by512, x1), by512, x2), by512, x3);
    while (Count >= WideBlock) {
        x = WideFold(x, by512, WideLoad(Data));
        Data += WideBlock;
        Count -= WideBlock;
    }

    alignas(WideBlock) std::uint8_t lanes[WideBlock];
    _mm512_store_si512(lanes, x);
    __m128i lane = Load(lanes);
    for (std::size_t i = FoldBlock; i < WideBlock; i += FoldBlock) lane = Fold(lane, by128, Load(lanes + i));
    return FinishFolded(lane, Data, Count);
}

#undef CRC_WIDE_TARGET

bool ProcessorHasWideCarryLess() {
    __builtin_cpu_init();
    // avx512f is reported only where the system saves the 512-bit registers.
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq");
}

#else // no wide routine in this build

std::uint32_t CrcCarryLessWide(std::uint32_t Register, const std::uint8_t* Data, std::size_t Count) {
    return CrcCarryLess(Register, Data, Count);
}

bool ProcessorHasWideCarryLess() { return false; }

#endif

#undef CRC_TARGET

bool ProcessorHasCarryLessMultiply() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
    return (c & bit_PCLMUL) != 0 && (d & bit_SSE2) != 0;
}

#else // no carry-less routine on this architecture

std::uint32_t CrcCarryLess(std::uint32_t Register, const std::uint8_t* Data, std::size_t Count) {
    return CrcSlicing(Register, Data, Count);
}

std::uint32_t CrcCarryLessWide(std::uint32_t Register, const std::uint8_t* Data, std::size_t Count) {
    return CrcSlicing(Register, Data, Count);
}

bool ProcessorHasCarryLessMultiply() { return false; }
bool ProcessorHasWideCarryLess() { return false; }

#endif

CrcRoutine ChooseCrcRoutine(bool HasCarryLessMultiply, bool HasWideCarryLess) {
    if (!HasCarryLessMultiply || !VANDOLIER_CRC_CARRYLESS) return CrcRoutine::Slicing;
    return HasWideCarryLess && VANDOLIER_CRC_WIDE ? CrcRoutine::CarryLessWide : CrcRoutine::CarryLess;
}

namespace {

using Routine = std::uint32_t (*)(std::uint32_t, const std::uint8_t*, std::size_t);

Routine ChosenRoutine() {
    switch (ChooseCrcRoutine(ProcessorHasCarryLessMultiply(), ProcessorHasWideCarryLess())) {
        case CrcRoutine::CarryLessWide:
            return CrcCarryLessWide;
        case CrcRoutine::CarryLess:
            return CrcCarryLess;
        default:
            return CrcSlicing;
    }
}

} // namespace

std::uint32_t Crc32Update(std::uint32_t Register, const std::uint8_t* Data, std::size_t Count) {
    static const Routine chosen = ChosenRoutine();
    return chosen(Register, Data, Count);
}

} // namespace unzip

// The contract checks run through the platform layer (as the engine itself does), so that
// they hold the same on Linux and under Wine. The damage generator is a fixed xorshift so
// that a failing seed names one archive exactly, on every platform.
#include "hostile_support.h"

#include <algorithm>
#include <exception>

#include "packdefs/records.h"
#include "platform/platform.h"
#include "testsupport.h"
#include "unzip/engine.h"

namespace hostile {

// Gathers bits in pending_ from bit 0 upwards and appends a byte when the eighth arrives, so
// pendingBits_ stays in 0..7 between calls. Writing value 5 with count 3 into an empty writer
// leaves pending_ = 5 and pendingBits_ = 3. `count` must not exceed 32, as a shift by the full
// width of `value` is undefined.
void BitWriter::Bits(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
        pending_ |= ((value >> i) & 1u) << pendingBits_;
        if (++pendingBits_ == 8) {
            bytes_.push_back(static_cast<std::uint8_t>(pending_));
            pending_ = 0;
            pendingBits_ = 0;
        }
    }
}

// Feeds Bits one bit at a time from the top, which reverses the code in the byte: code 6 (110) of
// length 3 in an empty writer leaves pending_ = 3.
void BitWriter::Code(std::uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Bits((code >> i) & 1u, 1);
}

Bytes BitWriter::Finish() {
    // With 3 bits pending, 5 zero bits complete the byte and make Bits append it. On a byte
    // boundary nothing is added, so no stray zero byte follows the stream.
    if (pendingBits_ != 0) Bits(0, 8 - pendingBits_);
    return bytes_;
}

Bytes Truncated(const Bytes& archive, std::size_t length) {
    return Bytes(archive.begin(),
                 archive.begin() + static_cast<std::ptrdiff_t>(std::min(length, archive.size())));
}

Bytes Flipped(const Bytes& archive, std::uint32_t seed, unsigned perMille) {
    Bytes out = archive;
    // The product wraps modulo 2^32. The XOR gives seed 0 a nonzero state, since xorshift never
    // leaves zero.
    std::uint32_t x = seed * 2654435761u ^ 0x9E3779B9u;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    // At least one byte is hit even where the division gives 0: 2000 bytes at 5 per mille make 10
    // changes, 100 bytes make 1. The emptiness test in the loop keeps the modulo from dividing by
    // zero.
    const std::size_t changes = std::max<std::size_t>(1, out.size() * perMille / 1000);
    for (std::size_t i = 0; i < changes && !out.empty(); ++i) {
        const std::size_t at = next() % out.size();
        // The mask is 1..255, never 0, so each step really changes the byte it hits. Position and
        // mask are drawn in separate statements, which fixes the order of the draws and so the
        // damage a seed stands for.
        out[at] = static_cast<std::uint8_t>(out[at] ^ (1 + next() % 255));
    }
    return out;
}

std::vector<std::size_t> CutLengths(std::size_t size, const std::vector<std::size_t>& marks,
                                    std::size_t dense, std::size_t radius, std::size_t spread) {
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= dense && n < size; ++n) lengths.push_back(n);
    // The lower bound stops at 0 because the unsigned subtraction would wrap: mark 4 with radius
    // 10 starts at 0, mark 100 with radius 2 gives 98 to 102.
    for (const std::size_t mark : marks)
        for (std::size_t n = mark > radius ? mark - radius : 0; n <= mark + radius; ++n)
            if (n < size) lengths.push_back(n);
    // Size 100 with spread 3 gives 25, 50 and 75.
    for (std::size_t i = 1; i <= spread; ++i) lengths.push_back(size * i / (spread + 1));
    // std::unique drops only neighbouring duplicates, so the sort has to come first.
    std::sort(lengths.begin(), lengths.end());
    lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
    return lengths;
}

bool KnownStatus(unzip::ExtractStatus status) {
    // Relies on the documented statuses lying between these two enumerators. A status added after
    // StatusEncrypted counts as unknown until this bound moves.
    return status >= unzip::StatusOk && status <= unzip::StatusEncrypted;
}

namespace {

std::string Describe(const char* what, unzip::ExtractStatus status) {
    return std::string(what) + " (status " + std::to_string(static_cast<int>(status)) + ")";
}

}  // namespace

Outcome ExtractChecked(const std::string& archive, std::int32_t offset, const std::string& output,
                       const std::uint32_t* expectedCrc) {
    Outcome outcome;
    // Clears an earlier output first, so that a file found afterwards comes from this call.
    platform::DeleteFile(output.c_str());
    try {
        outcome.Status =
            unzip::ExtractEntry(archive.c_str(), output.c_str(), 0, offset, platform::NoWindow, 0);
    } catch (const std::exception& error) {
        // Status keeps its initial StatusBusy here, which is not an answer from the engine.
        outcome.Problem = std::string("raised: ") + error.what();
        return outcome;
    }
    const std::string host = testsupport::ToHostPath(output);
    outcome.OutputLeft = testsupport::FileExists(host);
    // The first broken rule is the one reported. The status is checked first because the later
    // rules depend on its meaning.
    if (!KnownStatus(outcome.Status)) {
        outcome.Problem = Describe("unknown status", outcome.Status);
    } else if (unzip::ProcessEngine().EngineBusy) {
        outcome.Problem = Describe("engine left claimed", outcome.Status);
    } else if (!unzip::FaultAgrees(outcome.Status, unzip::ProcessEngine().LastFault)) {
        outcome.Problem = Describe("fault recorded against the status", outcome.Status);
    } else if (outcome.Status != unzip::StatusOk && outcome.OutputLeft) {
        outcome.Problem = Describe("output file left for a failed entry", outcome.Status);
    } else if (outcome.Status == unzip::StatusOk && !outcome.OutputLeft) {
        outcome.Problem = "no output file for a good entry";
    } else if (outcome.Status == unzip::StatusOk && expectedCrc != nullptr) {
        // The CRC is taken from the file as written, not from anything the engine reports. Without
        // `expectedCrc` a good entry passes once its file exists.
        const Bytes data = testsupport::ReadBytes(host);
        if (testsupport::ReferenceCrc32(data.data(), data.size()) != *expectedCrc)
            outcome.Problem = "a good entry whose output does not match its CRC";
    }
    // Comes after the content is read; OutputLeft still tells what the engine left behind.
    platform::DeleteFile(output.c_str());
    return outcome;
}

// Applies the same status, claim and fault rules as ExtractChecked, in the same order; OutputLeft
// stays false.
Outcome TestChecked(const std::string& archive, std::int32_t offset) {
    Outcome outcome;
    try {
        outcome.Status = unzip::TestEntry(archive.c_str(), offset, platform::NoWindow, 0);
    } catch (const std::exception& error) {
        outcome.Problem = std::string("raised: ") + error.what();
        return outcome;
    }
    if (!KnownStatus(outcome.Status))
        outcome.Problem = Describe("unknown status", outcome.Status);
    else if (unzip::ProcessEngine().EngineBusy)
        outcome.Problem = Describe("engine left claimed", outcome.Status);
    else if (!unzip::FaultAgrees(outcome.Status, unzip::ProcessEngine().LastFault))
        outcome.Problem = Describe("fault recorded against the status", outcome.Status);
    return outcome;
}

std::uint32_t Get16(const Bytes& bytes, std::size_t at) {
    // The whole field must fit: in 10 bytes, offset 8 is read and offset 9 gives 0. Callers can't
    // tell a missing field from a stored zero.
    return at + 2 <= bytes.size() ? packdefs::ReadLe16(bytes.data() + at) : 0;
}

std::uint32_t Get32(const Bytes& bytes, std::size_t at) {
    return at + 4 <= bytes.size() ? packdefs::ReadLe32(bytes.data() + at) : 0;
}

}  // namespace hostile

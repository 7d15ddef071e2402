// Fuzz target: the entry extractor, every method, on one local header built around the
// fuzzer's bytes.
//
// The first bytes of the input choose what a hostile archive can lie about (method,
// flags, both sizes, the name and extra lengths, the header offset, a data descriptor);
// the rest is the compressed data, so mutations land in the method decoders rather than
// being spent on breaking the header's signature. Input layout:
//
//   0      method: below 0xF0 one of 0,1,2,3,4,5,6,8 (value % 8); 0xF0..0xFF method value & 0x0F
//          (so also 9 deflate64, 12 bzip2 and 14 LZMA, which the library of further methods reads)
//   1      flags, low byte: bits 1-3 as given; bit 0 (encrypted) only when the high nibble is 0xF,
//          and the entry then runs with the password "fuzz" (ZipCrypto)
//   2      low nibble: compressed-size rule, high nibble: uncompressed-size rule (SizeRule)
//   3..6   a 32-bit number N that some rules and options use
//   7..10  the CRC-32 written in the header (and in a data descriptor)
//   11     options (Option*)
//   12     progress receiver: 0 none; 1..101 one that asks for an abort once the reported
//          percentage reaches value - 1; above 101 one that never asks
//   13..   the compressed data
//
// Whatever the input, the call must return a status from the documented set, release the
// engine, raise nothing, and leave no output file unless the status is StatusOk, in which
// case the output's CRC-32 must be the header's. A deflated entry runs a second time with
// inflate's careful loop alone: both runs must give the same status, the same output and
// the same engine state at every progress report (at the report after a verified CRC, the
// same place in the stream: the fast loop may hold fewer bytes ahead there).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/fuzz_support.h"
#include "packdefs/records.h"
#include "platform/platform.h"
#include "unzip/inflate_testing.h"
#include "unzip/engine.h"
#include "unzip/extra.h"
#include "unzip/unzip.h"

namespace {

using fuzzsupport::Bytes;

constexpr std::size_t ControlBytes = 13;
constexpr std::size_t OptionsByte = 11;
constexpr std::size_t ReceiverByte = 12;
constexpr std::uint8_t NeverAbort = 101;
constexpr std::int16_t ReceiverId = 7;
constexpr std::uint16_t MethodOf[8] = {0, 1, 2, 3, 4, 5, 6, 8};
constexpr std::uint8_t RawMethodPrefix = 0xF0;

constexpr std::uint8_t OptionExtractToFile = 0x01;
constexpr std::uint8_t OptionDescriptor = 0x02;     // a data descriptor follows the data
constexpr std::uint8_t OptionStoredCrc = 0x04;      // CRC = CRC of the data bytes (right for method 0)
constexpr std::uint8_t OptionExtraField = 0x08;     // an extra field of (N & 0xFF) bytes
constexpr std::uint8_t OptionLeadingBytes = 0x10;   // junk before the header, offset adjusted
constexpr std::uint8_t OptionLongLengths = 0x20;    // name/extra lengths that run past the file
constexpr std::uint8_t OptionRawOffset = 0x40;      // header offset taken from N as is
constexpr std::uint8_t OptionZeroHeaderCrc = 0x80;  // the header says CRC 0 (as with a data descriptor)

const char* const EntryName = "f.bin";
constexpr std::size_t LeadingBytes = 7;

// The compressed (low nibble) or uncompressed (high nibble) size written in the header.
std::uint32_t CompressedSizeRule(unsigned rule, std::uint32_t dataSize, std::uint32_t n) {
    switch (rule) {
        case 1:
            return 0;
        case 2:
            return dataSize == 0 ? 0 : dataSize - 1;
        case 3:
            return dataSize + 1;
        case 4:
            return dataSize + 3;
        case 5:
            return n & 0xFFFF;
        case 6:
            return n;
        case 7:
            return 0x7FFFFFFF;
        case 8:
            return 0xFFFFFFFF;
        case 9:
            return 200001;  // past explode's wide-distance threshold
        case 10:
            return 0x0FFFFFFF;  // the largest size whose bit count fits in 31 bits
        case 11:
            return 0x7FFFFF9B;  // the deferred-size marker written literally
        case 12:
            return 0x10000000;  // 256 MiB: its bit count no longer fits in 31 bits
        default:
            return dataSize;
    }
}

std::uint32_t UncompressedSizeRule(unsigned rule, std::uint32_t dataSize, std::uint32_t n) {
    switch (rule) {
        case 0:
            return n & 0xFFFFF;
        case 1:
            return 0;
        case 2:
            return dataSize;
        case 3:
            return n;
        case 4:
            return 0x7FFFFFFF;
        case 5:
            return 0xFFFFFFFF;
        case 6:
            return n & 0xFF;
        default:
            return n & 0xFFFF;
    }
}

std::uint16_t MethodOfInput(const std::uint8_t* data) {
    return data[0] < RawMethodPrefix ? MethodOf[data[0] % 8] : (data[0] & 0x0F);
}

struct Layout {
    Bytes archive;
    std::int32_t headerOffset = 0;
    std::uint32_t headerCrc = 0;
    std::uint16_t flags = 0;
};

Layout BuildArchive(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t* payload = data + ControlBytes;
    const auto payloadSize = static_cast<std::uint32_t>(size - ControlBytes);
    const std::uint16_t method = MethodOfInput(data);
    std::uint16_t flags = data[1];
    if ((flags & 0xF0) != 0xF0) flags &= static_cast<std::uint16_t>(~packdefs::FlagEncrypted);
    const std::uint32_t n = packdefs::ReadLe32(data + 3);
    const std::uint32_t crc = packdefs::ReadLe32(data + 7);
    const std::uint8_t options = data[OptionsByte];

    Layout layout;
    layout.flags = flags;
    const std::uint32_t entryCrc =
        (options & OptionStoredCrc) ? fuzzsupport::Crc32(payload, payloadSize) : crc;
    layout.headerCrc = (options & OptionZeroHeaderCrc) ? 0 : entryCrc;
    const std::uint32_t extraSize = (options & OptionExtraField) ? (n & 0xFF) : 0;
    Bytes& out = layout.archive;
    if (options & OptionLeadingBytes) out.assign(LeadingBytes, 0x5A);
    layout.headerOffset = static_cast<std::int32_t>(out.size());
    if (options & OptionRawOffset) layout.headerOffset = static_cast<std::int32_t>(n);

    const bool longLengths = (options & OptionLongLengths) != 0;
    const auto nameLength = static_cast<std::uint32_t>(std::strlen(EntryName));
    fuzzsupport::PutLocalHeader(out, {.Flags = flags,
                                      .Method = method,
                                      .Crc = layout.headerCrc,
                                      .PackedSize = CompressedSizeRule(data[2] & 0x0F, payloadSize, n),
                                      .Size = UncompressedSizeRule(data[2] >> 4, payloadSize, n),
                                      .NameLength = longLengths ? 0xFFFF : nameLength,
                                      .ExtraLength = longLengths ? 0xFFFF : extraSize});
    fuzzsupport::PutText(out, EntryName);
    out.insert(out.end(), extraSize, 0);
    fuzzsupport::PutBytes(out, payload, payloadSize);
    if (options & OptionDescriptor) fuzzsupport::PutDataDescriptor(out, entryCrc, payloadSize, payloadSize);
    return layout;
}

using Report = unzip::testing::LoopSnapshot;

// The percentage from which the receiver answers "abort"; -1: never.
int AbortFrom = -1;
// The reports of the running call.
std::vector<Report> Reports;

// The receiver, made once, as a window is on Windows.
platform::WindowHandle Receiver() {
    static const platform::WindowHandle receiver =
        platform::CreateReceiver([](std::int16_t, std::uint16_t* cell) {
            Reports.push_back(Report::Of(unzip::ProcessEngine(), *cell));
            if (AbortFrom >= 0 && *cell >= AbortFrom) *cell = unzip::AbortAnswer;
        });
    return receiver;
}

// One call of the extractor or the tester, and what it left.
struct Run {
    unzip::ExtractStatus Status = unzip::StatusBusy;
    std::vector<Report> Reports;
    bool OutputExists = false;
    Bytes Output;
};

Run RunEntry(const std::string& archivePath, const std::string& outputPath, const Layout& layout, bool toFile,
             platform::WindowHandle window, std::int16_t id) {
    if (toFile && fuzzsupport::FileExists(outputPath)) fuzzsupport::RemoveFile(outputPath);
    Reports.clear();
    // The reports before the method starts show what the previous call left in these.
    unzip::EngineState& e = unzip::ProcessEngine();
    e.WindowPos = 0;
    e.RunningCrc = 0;
    e.BitBuffer = 0;
    e.BitsHeld = 0;
    e.InputPos = 0;
    Run run;
    try {
        if (layout.flags & packdefs::FlagEncrypted) {
            // An encrypted entry runs with a password, which the data then decides about.
            static const platform::Secret password("fuzz", 4);
            unzip::EntryRequest request;
            request.ArchiveName = archivePath.c_str();
            request.OutName = toFile ? outputPath.c_str() : nullptr;
            request.HeaderOffset = static_cast<std::uint32_t>(layout.headerOffset);
            request.NotifyWindow = window;
            request.NotifyId = id;
            request.Password = &password;
            run.Status = unzip::Extract(request);
        } else {
            run.Status = toFile ? unzip::ExtractEntry(archivePath.c_str(), outputPath.c_str(), 0,
                                                      layout.headerOffset, window, id)
                                : unzip::TestEntry(archivePath.c_str(), layout.headerOffset, window, id);
        }
    } catch (const std::exception& error) {
        fuzzsupport::Fail(error.what());
    }
    run.Reports = Reports;
    if (toFile) {
        run.OutputExists = fuzzsupport::FileExists(outputPath);
        if (run.OutputExists && !fuzzsupport::ReadFile(outputPath, run.Output))
            fuzzsupport::Fail("an output that cannot be read");
        if (run.OutputExists) fuzzsupport::RemoveFile(outputPath);
    }
    return run;
}

// Stops the process when the careful loop's run differs from the fast loop's.
void CompareLoops(const Run& fast, const Run& careful) {
    if (fast.Status != careful.Status) fuzzsupport::Fail("the careful loop gives another status", careful.Status);
    if (fast.OutputExists != careful.OutputExists || fast.Output != careful.Output)
        fuzzsupport::Fail("the careful loop gives another output");
    if (fast.Reports.size() != careful.Reports.size())
        fuzzsupport::Fail("the careful loop reports progress another number of times",
                          static_cast<long long>(careful.Reports.size()));
    for (std::size_t k = 0; k < fast.Reports.size(); ++k) {
        const bool afterCrc = k + 1 == fast.Reports.size() && fast.Status == unzip::StatusOk;
        if (!(afterCrc ? fast.Reports[k].SamePlace(careful.Reports[k]) : fast.Reports[k] == careful.Reports[k]))
            fuzzsupport::Fail("the engine differs between the loops at report", static_cast<long long>(k));
    }
}

bool KnownStatus(unzip::ExtractStatus status) {
    return status >= unzip::StatusOk && status <= unzip::StatusWrongPassword;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < ControlBytes) return 0;
    // Deflate64 (method byte 0xF9), bzip2 (0xFC), LZMA (0xFE) and decryption, as dezip has them.
    // The libraries' dictionaries stay within the fuzzer's own memory limit.
    static const bool registered =
        (unzip::RegisterExtraMethods(), unzip::testing::SetLibraryMemoryLimit(std::uint64_t{128} << 20), true);
    (void)registered;
    static const std::string archivePath = fuzzsupport::ScratchPath("extract", ".zip");
    static const std::string outputPath = fuzzsupport::ScratchPath("extract-out", ".bin");

    const Layout layout = BuildArchive(data, size);
    fuzzsupport::WriteFile(archivePath, layout.archive);
    const bool toFile = (data[OptionsByte] & OptionExtractToFile) != 0;

    const std::uint8_t receiverChoice = data[ReceiverByte];
    AbortFrom = receiverChoice == 0 || receiverChoice > NeverAbort ? -1 : receiverChoice - 1;
    const platform::WindowHandle window = receiverChoice == 0 ? platform::NoWindow : Receiver();
    const std::int16_t id = receiverChoice == 0 ? 0 : ReceiverId;

    const Run run = RunEntry(archivePath, outputPath, layout, toFile, window, id);
    const unzip::ExtractStatus status = run.Status;
    if (fuzzsupport::Verbose())
        std::fprintf(stderr, "extract: method byte %u, %s, status %d\n", data[0],
                     toFile ? "to a file" : "tested", static_cast<int>(status));
    if (!KnownStatus(status)) fuzzsupport::Fail("unexpected status", status);
    if (unzip::ProcessEngine().EngineBusy) fuzzsupport::Fail("the engine stayed claimed", status);
    if (!unzip::FaultAgrees(status, unzip::ProcessEngine().LastFault))
        fuzzsupport::Fail("fault recorded against the status", status);

    if (toFile) {
        if (status != unzip::StatusOk && run.OutputExists)
            fuzzsupport::Fail("output left behind for a failed entry", status);
        if (status == unzip::StatusOk) {
            if (!run.OutputExists) fuzzsupport::Fail("no output for a good entry");
            const bool crcFromHeader = (layout.flags & packdefs::FlagDataDescriptor) == 0;
            if (crcFromHeader && fuzzsupport::Crc32(run.Output.data(), run.Output.size()) != layout.headerCrc)
                fuzzsupport::Fail("a good entry whose output does not match the header's CRC");
        }
    }

    if (MethodOfInput(data) == packdefs::MethodDeflated) {
        unzip::testing::SetInflateFastLoop(false);
        const Run careful = RunEntry(archivePath, outputPath, layout, toFile, window, id);
        unzip::testing::SetInflateFastLoop(true);
        CompareLoops(run, careful);
    }
    return 0;
}

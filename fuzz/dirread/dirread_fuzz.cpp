// Fuzz target: the archive directory reader (IsArchiveFile, ArchiveFindFirst / Next /
// Close) over the input taken as a file, and the entry tester on the first entries it
// lists, as "dezip t" would do.
//
// A directory of 64000 bytes or more is read through a window, which a fuzzer could only
// reach with inputs of that size. So an input that starts with "RPT!" is expanded: after
// the tag come three 16-bit lengths (A, B, repeat count R) and then the bytes A|B|C; the
// file is A, then B written R times, then C (at most MaxExpandedSize bytes). A seed made
// of one directory entry as B and the end record as C gives a long directory from a few
// hundred bytes. Any other input is the file as it stands.
//
// Invariants: results only from the documented sets; a closed search holds no buffer;
// every name is terminated and uses "\" only; an entry's name, extra field and comment lie
// whole in memory; the walk ends (it cannot yield more entries than the file, plus one
// window of stale bytes, could hold); a search that ended answers FindNotOpen and may be
// closed twice. The entries tested are handed to the engine with the directory's sizes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "ZipRead/ZipRead.h"
#include "common/fuzz_support.h"
#include "packdefs/packdefs.h"
#include "packdefs/records.h"
#include "platform/platform.h"
#include "unzip/engine.h"
#include "unzip/unzip.h"

namespace {

using fuzzsupport::Bytes;

constexpr char RepeatTag[] = "RPT!";
constexpr std::size_t RepeatTagSize = 4;
constexpr std::size_t RepeatHeaderSize = RepeatTagSize + 6;
constexpr std::size_t MaxExpandedSize = 1u << 20;
constexpr int EntriesTested = 2;
constexpr std::size_t RecognisedSize = 10;  // bytes read to recognise an archive

Bytes MakeFile(const std::uint8_t* data, std::size_t size) {
    if (size < RepeatHeaderSize || std::memcmp(data, RepeatTag, RepeatTagSize) != 0)
        return Bytes(data, data + size);
    const std::uint8_t* rest = data + RepeatHeaderSize;
    const std::size_t restSize = size - RepeatHeaderSize;
    const std::size_t a = std::min<std::size_t>(packdefs::ReadLe16(data + 4), restSize);
    const std::size_t b = std::min<std::size_t>(packdefs::ReadLe16(data + 6), restSize - a);
    std::size_t repeats = packdefs::ReadLe16(data + 8);
    if (b != 0 && repeats * b > MaxExpandedSize) repeats = MaxExpandedSize / b;
    Bytes file(rest, rest + a);
    for (std::size_t i = 0; i < repeats; ++i) file.insert(file.end(), rest + a, rest + a + b);
    file.insert(file.end(), rest + a + b, rest + restSize);
    return file;
}

// A file that starts with a local header (and has 10 bytes) is an archive; one that starts
// neither with it nor with "MZ" is not; a trailing "\" changes nothing.
void CheckRecognition(const std::string& path, const Bytes& file) {
    const bool archive = ZipRead::IsArchiveFile(path.c_str());
    if (ZipRead::IsArchiveFile((path + "\\").c_str()) != archive)
        fuzzsupport::Fail("a trailing separator changed the answer");
    const bool local = file.size() >= RecognisedSize &&
                       packdefs::HasSignature(file.data(), packdefs::LocalHeader::Signature);
    const bool program = file.size() >= 2 && file[0] == 'M' && file[1] == 'Z';
    if (local && !archive) fuzzsupport::Fail("a file starting with a local header was not recognised");
    if (!local && !program && archive)
        fuzzsupport::Fail("a file with neither signature was taken for an archive");
}

void CheckEntry(const packdefs::TArchiveSearchRec& search) {
    const void* end = std::memchr(search.Name, 0, packdefs::NameFieldSize);
    if (end == nullptr) fuzzsupport::Fail("entry name without terminator");
    if (std::strchr(search.Name, '/') != nullptr) fuzzsupport::Fail("entry name kept a '/'");
    if (search.Buffer == nullptr) fuzzsupport::Fail("open search without buffer");
    if (search.Position > search.BufferSize) fuzzsupport::Fail("position past the buffer", search.Position);
    // The entry's stored parts are whole: touching their last bytes shows a short one to ASan.
    volatile std::uint8_t last = 0;
    if (search.RawNameLength != 0) last = search.RawName[search.RawNameLength - 1];
    if (search.ExtraLength != 0) last = search.Extra[search.ExtraLength - 1];
    if (search.CommentLength != 0) last = search.Comment[search.CommentLength - 1];
    (void)last;
}

void TestListedEntry(const std::string& path, const packdefs::TArchiveSearchRec& search) {
    unzip::ExtractStatus status = unzip::StatusBusy;
    unzip::EntryRequest request;
    request.ArchiveName = path.c_str();
    request.HeaderOffset = search.HeaderOffset;
    request.CentralPackedSize = search.PackedSize;
    request.CentralSize = search.Size;
    try {
        status = unzip::Extract(request);
    } catch (const std::exception& error) {
        fuzzsupport::Fail(error.what());
    }
    if (status < unzip::StatusOk || status > unzip::StatusWrongPassword)
        fuzzsupport::Fail("unexpected status", status);
    if (unzip::ProcessEngine().EngineBusy) fuzzsupport::Fail("the engine stayed claimed", status);
}

void WalkDirectory(const std::string& path, std::size_t fileSize, bool closeEarly) {
    packdefs::TArchiveSearchRec search{};
    std::int32_t result = ZipRead::ArchiveFindFirst(path.c_str(), search);
    if (result != ZipRead::FindOk && result != ZipRead::FindNoEntry && result != ZipRead::FindUnreadable &&
        result != ZipRead::FindNoDirectory)
        fuzzsupport::Fail("unexpected first result", result);
    const std::size_t maxEntries =
        (fileSize + packdefs::DirectoryWindowSize) / packdefs::CentralHeader::Size + 2;
    std::size_t entries = 0;
    while (result == ZipRead::FindOk) {
        CheckEntry(search);
        if (static_cast<int>(entries) < EntriesTested) TestListedEntry(path, search);
        if (++entries > maxEntries)
            fuzzsupport::Fail("the directory walk does not end", static_cast<long long>(entries));
        if (closeEarly) break;
        result = ZipRead::ArchiveFindNext(search);
        if (result != ZipRead::FindOk && result != ZipRead::FindNoEntry)
            fuzzsupport::Fail("unexpected next result", result);
    }
    if (result != ZipRead::FindOk && search.Buffer != nullptr)
        fuzzsupport::Fail("a search that ended kept its buffer");
    ZipRead::ArchiveFindClose(search);
    if (search.Buffer != nullptr) fuzzsupport::Fail("close kept the buffer");
    ZipRead::ArchiveFindClose(search);
    if (ZipRead::ArchiveFindNext(search) != ZipRead::FindNotOpen)
        fuzzsupport::Fail("next on a closed search");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = fuzzsupport::ScratchPath("dirread", ".zip");
    const Bytes file = MakeFile(data, size);
    fuzzsupport::WriteFile(path, file);

    CheckRecognition(path, file);
    const bool closeEarly = size != 0 && (data[size - 1] & 0x81) == 0x81;
    WalkDirectory(path, file.size(), closeEarly);
    return 0;
}

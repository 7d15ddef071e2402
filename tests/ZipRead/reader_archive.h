// Archives for the reader and extract-all tests, described the short way: entries are
// stored (the data is written as given, whatever method number is recorded) with their
// true CRC-32, and only what those tests vary is named (comments, extra fields in the
// directory, foreign hosts, a bogus directory offset, a program image in front). The
// bytes are written by the shared ziptest::ZipBuilder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testsupport.h"
#include "zipbuilder.h"

namespace readerzip {

using Bytes = ziptest::Bytes;

// 2024-03-15 12:34:56 as packed MS-DOS time (low half) and date (high half).
const std::uint32_t SampleDosDateTime = ziptest::DosDateTime(2024, 3, 15, 12, 34, 56);

constexpr std::uint16_t ZipVersion = 20;  // "version made by" and "needed" of every entry

struct Entry {
    Entry(std::string entryName, std::string entryData) : name(std::move(entryName)), data(std::move(entryData)) {}

    std::string name;
    std::string data;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint32_t dosDateTime = SampleDosDateTime;
    std::uint8_t hostSystem = 0;  // 0 MS-DOS, 3 Unix
    std::uint32_t externalAttr = 0x20;
    std::string extra;  // in the central directory only
    std::string comment;
};

struct Archive {
    Bytes prefix;  // bytes before the first local header (a program image, say)
    std::vector<Entry> entries;
    std::string comment;
    std::optional<std::uint32_t> directoryOffset;  // overrides the end record's field

    // Filled by Build().
    std::vector<std::uint32_t> localOffsets;
    std::vector<std::uint32_t> centralOffsets;
    std::uint32_t centralStart = 0;
    std::uint32_t endRecordAt = 0;

    Bytes Build();
};

inline std::uint32_t CrcOf(const std::string& data) {
    return testsupport::ReferenceCrc32(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
}

inline Bytes Archive::Build() {
    ziptest::ZipBuilder zip;
    zip.Prefix(prefix).Comment(comment);
    if (directoryOffset) zip.DirectoryOffset(*directoryOffset);
    for (const Entry& e : entries) {
        ziptest::ZipEntry z = ziptest::StoredEntry(e.name, Bytes(e.data.begin(), e.data.end()));
        z.Method = e.method;
        z.Flags = e.flags;
        z.DateTime = e.dosDateTime;
        z.VersionMadeBy = static_cast<std::uint16_t>(e.hostSystem << 8 | ZipVersion);
        z.VersionNeeded = ZipVersion;
        z.ExternalAttributes = e.externalAttr;
        z.Extra.assign(e.extra.begin(), e.extra.end());
        z.LocalExtra = Bytes{};
        z.Comment = e.comment;
        zip.Add(z);
    }
    const Bytes out = zip.Build();
    localOffsets.clear();
    centralOffsets.clear();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        localOffsets.push_back(zip.HeaderOffset(i));
        centralOffsets.push_back(zip.CentralOffset(i));
    }
    centralStart = zip.DirectoryStart();
    endRecordAt = zip.EndOffset();
    return out;
}

}  // namespace readerzip

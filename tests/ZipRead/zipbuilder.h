// Builds small ZIP archives byte by byte for the reader and extract-all tests, so that
// every field, offset and oddity (comments, long names, foreign hosts, a bogus directory
// offset, a program image in front) can be set on purpose. Entries are stored (the data
// is written as given, whatever method number is recorded) with their true CRC-32.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testsupport.h"

namespace zipbuilder {

using Bytes = std::vector<std::uint8_t>;

// 2024-03-15 12:34:56 as packed MS-DOS time (low half) and date (high half).
constexpr std::uint32_t SampleDosDateTime = (std::uint32_t{((2024 - 1980) << 9) | (3 << 5) | 15} << 16) |
                                            ((12 << 11) | (34 << 5) | (56 / 2));

struct Entry {
    Entry(std::string entryName, std::string entryData) : name(std::move(entryName)), data(std::move(entryData)) {}

    std::string name;
    std::string data;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint32_t dosDateTime = SampleDosDateTime;
    std::uint8_t hostSystem = 0;  // 0 MS-DOS, 3 Unix
    std::uint32_t externalAttr = 0x20;
    std::string extra;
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

inline void Put16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void Put32(Bytes& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

inline void PutText(Bytes& out, const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }

inline std::uint32_t CrcOf(const std::string& data) {
    return testsupport::ReferenceCrc32(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
}

inline Bytes Archive::Build() {
    Bytes out = prefix;
    localOffsets.clear();
    centralOffsets.clear();
    for (const Entry& e : entries) {
        localOffsets.push_back(static_cast<std::uint32_t>(out.size()));
        Put32(out, 0x04034B50);
        Put16(out, 20);
        Put16(out, e.flags);
        Put16(out, e.method);
        Put32(out, e.dosDateTime);
        Put32(out, CrcOf(e.data));
        Put32(out, static_cast<std::uint32_t>(e.data.size()));
        Put32(out, static_cast<std::uint32_t>(e.data.size()));
        Put16(out, static_cast<std::uint32_t>(e.name.size()));
        Put16(out, 0);
        PutText(out, e.name);
        PutText(out, e.data);
    }
    centralStart = static_cast<std::uint32_t>(out.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        centralOffsets.push_back(static_cast<std::uint32_t>(out.size()));
        Put32(out, 0x02014B50);
        Put16(out, (std::uint32_t{e.hostSystem} << 8) | 20);
        Put16(out, 20);
        Put16(out, e.flags);
        Put16(out, e.method);
        Put32(out, e.dosDateTime);
        Put32(out, CrcOf(e.data));
        Put32(out, static_cast<std::uint32_t>(e.data.size()));
        Put32(out, static_cast<std::uint32_t>(e.data.size()));
        Put16(out, static_cast<std::uint32_t>(e.name.size()));
        Put16(out, static_cast<std::uint32_t>(e.extra.size()));
        Put16(out, static_cast<std::uint32_t>(e.comment.size()));
        Put16(out, 0);  // disk number start
        Put16(out, 0);  // internal attributes
        Put32(out, e.externalAttr);
        Put32(out, localOffsets[i]);
        PutText(out, e.name);
        PutText(out, e.extra);
        PutText(out, e.comment);
    }
    const std::uint32_t centralSize = static_cast<std::uint32_t>(out.size()) - centralStart;
    endRecordAt = static_cast<std::uint32_t>(out.size());
    Put32(out, 0x06054B50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<std::uint32_t>(entries.size()));
    Put16(out, static_cast<std::uint32_t>(entries.size()));
    Put32(out, centralSize);
    Put32(out, directoryOffset.value_or(centralStart));
    Put16(out, static_cast<std::uint32_t>(comment.size() & 0xFFFF));
    PutText(out, comment);
    return out;
}

}  // namespace zipbuilder

// dezip's name rules on directory records made by hand: the UTF-8 flag, the Unicode Path
// extra field, code page 437, and what each platform does with the names that fit no rule.
#include "names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "packdefs/packdefs.h"
#include "packdefs/records.h"
#include "testsupport.h"

namespace {

constexpr std::uint16_t Utf8Flag = packdefs::FlagUtf8Name;

#ifdef _WIN32
constexpr bool OnWindows = true;
#else
constexpr bool OnWindows = false;
#endif

// Little-endian bytes of an extra field: id, data size, data.
std::string ExtraField(std::uint16_t id, const std::string& data) {
    std::string field;
    for (const unsigned value : {unsigned{id}, static_cast<unsigned>(data.size())}) {
        field += static_cast<char>(value & 0xFF);
        field += static_cast<char>(value >> 8);
    }
    return field + data;
}

std::uint32_t CrcOf(const std::string& bytes) {
    return testsupport::ReferenceCrc32(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// An Info-ZIP Unicode Path field: version, CRC-32 of the stored name, UTF-8 name.
std::string UnicodePath(std::uint32_t crc, const std::string& utf8, char version = 1) {
    std::string data(1, version);
    for (int shift = 0; shift < 32; shift += 8) data += static_cast<char>((crc >> shift) & 0xFF);
    return ExtraField(0x7075, data + utf8);
}

std::string UnicodePathFor(const std::string& stored, const std::string& utf8) {
    return UnicodePath(CrcOf(stored), utf8);
}

// The name and its extra field lie one after the other, as in a directory record, so that
// a check that runs past the name's end meets the extra field's bytes.
std::string NameOf(const std::string& stored, std::uint16_t flags, const std::string& extra) {
    const std::string record = stored + extra;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(record.data());
    packdefs::TArchiveSearchRec entry;
    std::memset(&entry, 0, sizeof entry);
    entry.RawName = bytes;
    entry.RawNameLength = static_cast<std::uint16_t>(stored.size());
    entry.Extra = bytes + stored.size();
    entry.ExtraLength = static_cast<std::uint16_t>(extra.size());
    entry.Flags = flags;
    return dezip::EntryName(entry);
}

struct Case {
    const char* label;
    std::string stored;
    std::uint16_t flags;
    std::string extra;
    std::string onLinux;
    std::string onWindows;
};

TEST(EntryNames, FollowTheFlagTheExtraFieldOrCodePage437) {
    const std::string timestamp = ExtraField(0x5455, std::string("\x01\x00\x00\x00\x60", 5));
    const std::string stored437 = "caf\x82 gar\x87on.txt";  // code page 437: é and ç
    const std::string japanese = "日本語/café.txt";
    const Case cases[] = {
        {"ASCII, no flag", "docs/readme.txt", 0, "", "docs\\readme.txt", "docs\\readme.txt"},
        {"both separators", "a\\b/c.txt", 0, "", "a\\b\\c.txt", "a\\b\\c.txt"},
        {"flagged UTF-8", japanese, Utf8Flag, "", "日本語\\café.txt", "日本語\\café.txt"},
        {"code page 437 bytes", stored437, 0, "", "café garçon.txt", "café garçon.txt"},
        {"code page 437, upper half", "\xB3\xE0\xE1\xEA\xFF", 0, "", "│αßΩ\u00A0", "│αßΩ\u00A0"},
        // Read as code page 437 on Windows, as every tool there reads it; kept on Linux,
        // where archivers have long written UTF-8 without the flag.
        {"valid UTF-8 without the flag", "café.txt", 0, "", "café.txt", "caf├⌐.txt"},
        {"flagged, not UTF-8", "bad\xFF\xC3.txt", Utf8Flag, "", "bad\xFF\xC3.txt", "bad\uFFFD\uFFFD.txt"},
        {"flagged, an overlong \"/\"", "a\xC0\xAFz", Utf8Flag, "", "a\xC0\xAFz", "a\uFFFD\uFFFDz"},
        {"flagged, a surrogate", "s\xED\xA0\x80", Utf8Flag, "", "s\xED\xA0\x80", "s\uFFFD\uFFFD\uFFFD"},
        {"flagged, a sequence cut short", "cut\xE6\x97.txt", Utf8Flag, "", "cut\xE6\x97.txt",
         "cut\uFFFD.txt"},
        {"an overlong 3-byte form, no flag", "a\xE0\x9F\xBF.txt", 0, "", "aαƒ┐.txt", "aαƒ┐.txt"},
        // The extra field's first bytes (its id, 0xA597) would complete the name's last character.
        {"a sequence cut by the name's end, no flag", "x\xE6", 0, ExtraField(0xA597, ""), "xµ", "xµ"},
        {"Unicode Path, CRC matches", stored437, 0, UnicodePathFor(stored437, "日本語/x.txt"),
         "日本語\\x.txt", "日本語\\x.txt"},
        {"Unicode Path after another field", "_.txt", 0, timestamp + UnicodePathFor("_.txt", "é.txt"),
         "é.txt", "é.txt"},
        {"Unicode Path, CRC of another name", stored437, 0, UnicodePathFor("other.txt", "日本語.txt"),
         "café garçon.txt", "café garçon.txt"},
        {"Unicode Path, version 2", "_.txt", 0, UnicodePath(CrcOf("_.txt"), "é.txt", 2), "_.txt", "_.txt"},
        {"Unicode Path, not UTF-8", "_.txt", 0, UnicodePathFor("_.txt", "\xFF.txt"), "_.txt", "_.txt"},
        {"Unicode Path, empty name", "_.txt", 0, UnicodePathFor("_.txt", ""), "_.txt", "_.txt"},
        {"Unicode Path, longer than the extra data", "_.txt", 0,
         UnicodePathFor("_.txt", "é.txt").substr(0, 9), "_.txt", "_.txt"},
        {"the flag wins over Unicode Path", "é.txt", Utf8Flag, UnicodePathFor("é.txt", "x.txt"), "é.txt",
         "é.txt"},
        {"a NUL ends the name", std::string("a.txt\0../b", 10), 0, "", "a.txt", "a.txt"},
        {"a NUL ends the Unicode Path name", "_.txt", 0, UnicodePathFor("_.txt", std::string("é\0/x", 5)),
         "é", "é"},
        {"empty", "", 0, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(NameOf(c.stored, c.flags, c.extra), OnWindows ? c.onWindows : c.onLinux);
    }
}

TEST(EntryNames, AreKeptWholePastTheRecordsNameField) {
    const std::string folder(250, 'd');
    const std::string flagged = folder + "/日本語-café.txt";
    EXPECT_EQ(NameOf(flagged, Utf8Flag, ""), folder + "\\日本語-café.txt");
    // 300 bytes of code page 437 "é" are 600 bytes of UTF-8.
    std::string e;
    for (int i = 0; i < 300; ++i) e += "é";
    EXPECT_EQ(NameOf(std::string(300, '\x82'), 0, ""), e);
    const std::string longUnicode = folder + "/" + e;
    EXPECT_EQ(NameOf("short.txt", 0, UnicodePathFor("short.txt", longUnicode)), folder + "\\" + e);
    ASSERT_GT(longUnicode.size(), static_cast<std::size_t>(packdefs::MaxNameLength));
}

TEST(EntryNames, ARecordWithoutNameOrExtraGivesAnEmptyName) {
    packdefs::TArchiveSearchRec entry;
    std::memset(&entry, 0, sizeof entry);
    entry.ExtraLength = 9;  // no buffer behind it: must not be read
    EXPECT_EQ(dezip::EntryName(entry), "");
}

}  // namespace

// Entry names in UTF-8.
//
// A ZIP archive stores each name as bytes and says their encoding in one of two ways:
// general-purpose bit 11 declares the stored name UTF-8; the Info-ZIP Unicode Path extra
// field (0x7075) carries a UTF-8 name beside a stored name in the old encoding, with the
// CRC-32 of that stored name, so that a tool that renamed the entry without knowing the
// field leaves a field that no longer matches and is ignored. A name with neither is in
// the code page of MS-DOS, 437, as the format says. Archivers on Linux have
// long written UTF-8 there without setting the flag, so on Linux a name that is valid
// UTF-8 is taken as such; one that is not (a real code page 437 name) is converted, so
// that it reads right. Windows keeps the format's rule, as its own archivers do.
//
// Names end at a NUL byte, as they did when the reader handed out C strings: the layer
// below takes paths as C strings, so a name must not hold more than the file it makes.
#include "names.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "packdefs/records.h"
#include "unzip/crc32.h"

namespace dezip {

namespace {

#ifdef _WIN32
// Windows names are UTF-16: bytes that are not UTF-8 cannot name a file there.
constexpr bool KeepsAnyBytes = false;
#else
// A Linux name is bytes: whatever the archive holds can be kept as it is.
constexpr bool KeepsAnyBytes = true;
#endif

namespace UnicodePathExtra = packdefs::UnicodePathExtra;

constexpr std::uint32_t CrcPreset = 0xFFFFFFFF;
constexpr char32_t ReplacementCharacter = 0xFFFD;
constexpr std::uint8_t FirstNonAscii = 0x80;

// Code page 437, bytes 0x80 to 0xFF, as the Unicode Consortium's public mapping of the
// IBM PC code page gives them (MAPPINGS/VENDORS/MICSFT/PC/CP437.TXT). Bytes below 0x80
// are ASCII in that mapping: controls stay controls, so that they are still shown
// escaped and refused where they must be.
constexpr char16_t CodePage437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80-87 Ç ü é â ä à å ç
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88-8F ê ë è ï î ì Ä Å
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90-97 É æ Æ ô ö ò û ù
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98-9F ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0-A7 á í ó ú ñ Ñ ª º
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8-AF ¿ ⌐ ¬ ½ ¼ ¡ « »
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0-B7 ░ ▒ ▓ │ ┤ ╡ ╢ ╖
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8-BF ╕ ╣ ║ ╗ ╝ ╜ ╛ ┐
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0-C7 └ ┴ ┬ ├ ─ ┼ ╞ ╟
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8-CF ╚ ╔ ╩ ╦ ╠ ═ ╬ ╧
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0-D7 ╨ ╤ ╥ ╙ ╘ ╒ ╓ ╫
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8-DF ╪ ┘ ┌ █ ▄ ▌ ▐ ▀
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0-E7 α ß Γ π Σ σ µ τ
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8-EF Φ Θ Ω δ ∞ φ ε ∩
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0-F7 ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8-FF ° ∙ · √ ⁿ ² ■ (no-break space)
};

// The well-formed UTF-8 sequences (RFC 3629, section 4), by their first byte: how long
// they are and what their second byte may be, which is what rules out overlong forms,
// surrogates and code points past U+10FFFF. Every later byte is 0x80 to 0xBF.
struct Utf8Lead {
    std::uint8_t first, last;  // the range of first bytes
    std::uint8_t length;       // bytes in the sequence
    std::uint8_t secondLow, secondHigh;
};
constexpr Utf8Lead Utf8Leads[] = {
    {0xC2, 0xDF, 2, 0x80, 0xBF},  // U+0080 to U+07FF (C0 and C1 would only be overlong)
    {0xE0, 0xE0, 3, 0xA0, 0xBF},  // U+0800 to U+0FFF
    {0xE1, 0xEC, 3, 0x80, 0xBF},  // U+1000 to U+CFFF
    {0xED, 0xED, 3, 0x80, 0x9F},  // U+D000 to U+D7FF, short of the surrogates
    {0xEE, 0xEF, 3, 0x80, 0xBF},  // U+E000 to U+FFFF
    {0xF0, 0xF0, 4, 0x90, 0xBF},  // U+10000 to U+3FFFF
    {0xF1, 0xF3, 4, 0x80, 0xBF},  // U+40000 to U+FFFFF
    {0xF4, 0xF4, 4, 0x80, 0x8F},  // U+100000 to U+10FFFF
};
constexpr std::uint8_t ContinuationLow = 0x80;
constexpr std::uint8_t ContinuationHigh = 0xBF;

// A run of stored bytes.
struct Bytes {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

Bytes UpToNul(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr) return {};
    const void* nul = std::memchr(data, 0, size);
    return {data,
            nul != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - data) : size};
}

// The UTF-8 sequence that starts at `text` (`left` bytes on): its length when it is
// well formed; otherwise the length of its longest start that could still have begun one
// (at least 1), which Unicode's practice, and Windows' own conversion, replace by a single
// U+FFFD.
struct Sequence {
    std::size_t length;
    bool wellFormed;
};

Sequence SequenceAt(const std::uint8_t* text, std::size_t left) {
    if (text[0] < FirstNonAscii) return {1, true};
    for (const Utf8Lead& lead : Utf8Leads) {
        if (text[0] < lead.first || text[0] > lead.last) continue;
        std::size_t taken = 1;
        for (; taken < lead.length && taken < left; ++taken) {
            const std::uint8_t low = taken == 1 ? lead.secondLow : ContinuationLow;
            const std::uint8_t high = taken == 1 ? lead.secondHigh : ContinuationHigh;
            if (text[taken] < low || text[taken] > high) break;
        }
        return {taken, taken == lead.length};
    }
    return {1, false};
}

bool IsUtf8(Bytes text) {
    for (std::size_t i = 0; i < text.size;) {
        const Sequence sequence = SequenceAt(text.data + i, text.size - i);
        if (!sequence.wellFormed) return false;
        i += sequence.length;
    }
    return true;
}

// The one-, two- and three-byte forms of UTF-8 (RFC 3629, section 3).
void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {  // every code point written here is below U+10000
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string AsString(Bytes text) {
    return {reinterpret_cast<const char*>(text.data), text.size};
}

// The well-formed sequences as they are, each ill-formed one as U+FFFD.
std::string ReplacingMalformed(Bytes text) {
    std::string out;
    for (std::size_t i = 0; i < text.size;) {
        const Sequence sequence = SequenceAt(text.data + i, text.size - i);
        if (sequence.wellFormed)
            out.append(reinterpret_cast<const char*>(text.data + i), sequence.length);
        else
            AppendUtf8(out, ReplacementCharacter);
        i += sequence.length;
    }
    return out;
}

std::string FromCodePage437(Bytes text) {
    std::string out;
    for (std::size_t i = 0; i < text.size; ++i) {
        const std::uint8_t byte = text.data[i];
        AppendUtf8(out, byte < FirstNonAscii ? byte : CodePage437High[byte - FirstNonAscii]);
    }
    return out;
}

// The UTF-8 name of the entry's Unicode Path field, when it has one that still belongs
// to the stored name and says something usable: version 1, the stored name's CRC-32, a
// name that is not empty and is valid UTF-8. Otherwise nothing (size 0).
Bytes UnicodePath(const packdefs::TArchiveSearchRec& entry) {
    if (entry.Extra == nullptr) return {};
    const auto field = packdefs::FindExtraField(entry.Extra, entry.ExtraLength, UnicodePathExtra::Id);
    if (!field) return {};
    const std::uint8_t* data = field->data();
    const std::size_t size = field->size();
    if (size <= UnicodePathExtra::NameAt || data[0] != UnicodePathExtra::Version) return {};
    const std::size_t storedSize = entry.RawName != nullptr ? entry.RawNameLength : 0;
    const std::uint32_t storedCrc = ~unzip::Crc32Update(CrcPreset, entry.RawName, storedSize);
    if (packdefs::ReadLe32(data + UnicodePathExtra::CrcAt) != storedCrc) return {};
    const Bytes name = UpToNul(data + UnicodePathExtra::NameAt, size - UnicodePathExtra::NameAt);
    return name.size > 0 && IsUtf8(name) ? name : Bytes{};
}

std::string Utf8Of(const packdefs::TArchiveSearchRec& entry) {
    const Bytes stored = UpToNul(entry.RawName, entry.RawNameLength);
    if ((entry.Flags & packdefs::FlagUtf8Name) != 0)
        return KeepsAnyBytes ? AsString(stored) : ReplacingMalformed(stored);
    if (const Bytes unicode = UnicodePath(entry); unicode.size > 0) return AsString(unicode);
    if (KeepsAnyBytes && IsUtf8(stored)) return AsString(stored);
    return FromCodePage437(stored);
}

}  // namespace

std::size_t WellFormedUtf8Length(const char* text, std::size_t left) {
    if (left == 0) return 0;
    const Sequence sequence = SequenceAt(reinterpret_cast<const std::uint8_t*>(text), left);
    return sequence.wellFormed ? sequence.length : 0;
}

std::string EntryName(const packdefs::TArchiveSearchRec& entry) {
    std::string name = Utf8Of(entry);
    for (char& c : name)
        if (c == '/') c = '\\';
    return name;
}

}  // namespace dezip

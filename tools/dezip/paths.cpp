// Path conversion for the tool. On Windows a command-line path already is what the
// layer takes, save for being made absolute. On Linux it is a POSIX path, where a colon is
// an ordinary character ("q:name" is a file of the current folder, not a drive): "/"
// becomes "\" and the path is made absolute under the current drive, which the platform
// layer maps back to the host's root.
#include "paths.h"

#include "names.h"
#include "platform/platform.h"

namespace dezip {

namespace {

// Control characters, which a terminal would act on rather than show.
constexpr unsigned FirstPrintable = 0x20;
constexpr unsigned Delete = 0x7F;
constexpr unsigned Utf8C1Lead = 0xC2;  // the first byte of U+0080 to U+00BF in UTF-8
constexpr unsigned FirstC1 = 0x80;
constexpr unsigned LastC1 = 0x9F;

#ifdef _WIN32
bool HasDrive(const std::string& path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}
#endif

std::string WithSlashes(std::string name) {
    for (char& c : name)
        if (c == '\\') c = '/';
    return name;
}

std::string WithBackslashes(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

}  // namespace

std::string ToLayerPath(const std::string& commandLinePath) {
    const std::string path = WithBackslashes(commandLinePath);
#ifdef _WIN32
    if (HasDrive(path)) return path;
#endif
    const std::string current = platform::CurrentFolder();
    if (!path.empty() && platform::IsPathSeparator(path[0])) return current.substr(0, 2) + path;
    if (path.empty()) return current;
    if (!current.empty() && current.back() == '\\') return current + path;
    return current + "\\" + path;
}

std::string ToLayerFolder(const std::string& commandLinePath) {
    std::string folder = ToLayerPath(commandLinePath);
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    return folder;
}

namespace {

// Whether every byte is printable ASCII, which is shown as it is: most names are.
bool PlainAscii(const std::string& text) {
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (code < FirstPrintable || code >= Delete) return false;
    }
    return true;
}

}  // namespace

std::string DisplayText(const std::string& text) {
    if (PlainAscii(text)) return text;
    std::string shown;
    shown.reserve(text.size());
    const auto escape = [&shown](unsigned code) {
        static const char digits[] = "0123456789abcdef";
        shown += "\\x";
        shown += digits[code >> 4];
        shown += digits[code & 15];
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = WellFormedUtf8Length(text.data() + i, text.size() - i);
        if (length == 0) {
            escape(c);  // not UTF-8: the byte itself
            ++i;
            continue;
        }
        const auto next = length == 2 ? static_cast<unsigned char>(text[i + 1]) : 0u;
        if (c < FirstPrintable || c == Delete)
            escape(c);
        else if (c == Utf8C1Lead && next >= FirstC1 && next <= LastC1)
            escape(next);  // a C1 control, U+0080 to U+009F, written in UTF-8
        else
            shown.append(text, i, length);
        i += length;
    }
    return shown;
}

std::string DisplayName(const std::string& entryName) {
    std::string shown;
    AppendDisplayName(shown, entryName);
    return shown;
}

void AppendDisplayName(std::string& line, const std::string& entryName) {
    if (!PlainAscii(entryName)) {
        line += DisplayText(WithSlashes(entryName));
        return;
    }
    const std::size_t start = line.size();
    line += entryName;
    for (std::size_t i = start; i < line.size(); ++i)
        if (line[i] == '\\') line[i] = '/';
}

}  // namespace dezip

// What of a name or a command-line word reaches the terminal: well-formed UTF-8 as it is,
// every control character and every byte outside well-formed UTF-8 as "\xNN".
#include <gtest/gtest.h>

#include <string>

#include "paths.h"

namespace {

struct Shown {
    const char* what;
    std::string text;
    std::string shown;
};

// Bad sequences are escaped byte by byte, while a C1 control in valid UTF-8 shows as its one code
// point: C2 9B gives "\x9b". The control case passes its length, 10, to keep the final zero byte,
// and the CSI literal is split so that "31" is not read as more hex digits.
TEST(DisplayTextTest, EscapesControlsAndEveryByteThatIsNotUtf8) {
    const Shown cases[] = {
        {"plain text", "a b.txt", "a b.txt"},
        {"UTF-8 letters of two, three and four bytes", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"C0 controls and DEL", std::string("a\nb\x1b[31m\x7f\0", 10), "a\\x0ab\\x1b[31m\\x7f\\x00"},
        {"C1 controls written in UTF-8", "\xC2\x9B\xC2\x85", "\\x9b\\x85"},
        {"a lone CSI byte", "x\x9B" "31m", "x\\x9b31m"},
        {"a sequence cut short", "ab\xE2\x82", "ab\\xe2\\x82"},
        {"a lead byte before ASCII", "\xC3(", "\\xc3("},
        {"an overlong slash", "\xC0\xAF", "\\xc0\\xaf"},
        {"a surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"Latin-1 bytes", "\xE9t\xE9", "\\xe9t\\xe9"},
        {"a backslash stays", "a\\b", "a\\b"},
    };
    for (const Shown& c : cases) EXPECT_EQ(dezip::DisplayText(c.text), c.shown) << c.what;
}

TEST(DisplayTextTest, NamesGetSlashesAndTheSameEscapes) {
    // Only the name's own backslash becomes a slash. The one that starts an escape must stay, so
    // turning slashes after escaping would wrongly give "/x9b".
    EXPECT_EQ(dezip::DisplayName("dir\\a\x9B.txt"), "dir/a\\x9b.txt");
    EXPECT_EQ(dezip::DisplayName("dir\\caf\xC3\xA9"), "dir/caf\xC3\xA9");
}

}  // namespace

/*
 * Checks that DecodeText subtracts the key's bytes, repeated along the text, from the text's bytes
 * modulo 256, and that an empty key changes nothing. Short cases with results worked out by hand
 * run through one parameterized test; a separate round trip covers a longer key.
 */
#include "codage/codage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using codage::DecodeText;
using namespace std::string_literals;

struct DecodeCase {
    const char* what;
    // These are std::string because some cases hold zero bytes; their literals need the s suffix,
    // or they would end at the first zero.
    std::string key;
    std::string text;
    std::string expected;
};

class DecodeTextTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTextTest, GivesTheExpectedBytes) {
    const DecodeCase& c = GetParam();
    EXPECT_EQ(DecodeText(c.key, c.text), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeTextTest,
    ::testing::Values(
        DecodeCase{"empty text, any key", "abc", "", ""},
        DecodeCase{"empty text, empty key", "", "", ""},
        DecodeCase{"empty key keeps the text byte for byte", "", "x\0\xff"s, "x\0\xff"s},
        DecodeCase{"a smaller text byte wraps modulo 256", "\x07", "\x05", "\xfe"},
        DecodeCase{"equal bytes give a kept zero", "ab", "ab", "\0\0"s},
        DecodeCase{"key restarts at its first letter", "\x01\x02\x03", "\x0b\x0c\x0d\x0e\x0f\x10\x11",
                   "\x0a\x0a\x0a\x0d\x0d\x0d\x10"},
        DecodeCase{"one-letter key subtracts itself from every byte", "a", "bcd\x60", "\x01\x02\x03\xff"},
        DecodeCase{"text bytes above 127 are unsigned", "\x80", "\xff\x00"s, "\x7f\x80"}),
    [](const auto& test) { return "Case" + std::to_string(test.index); });

TEST(DecodeTextTest, UndoesTheScramblingUnderALongKey) {
    const std::string key = "vandolier";
    const std::string plain = "https://www.example.org/vandolier/";
    std::string scrambled = plain;
    // The opposite step, adding the key: 'h' (0x68) plus 'v' (0x76) is stored as 0xDE. At i = 9
    // the nine-letter key starts over.
    for (std::size_t i = 0; i < plain.size(); ++i)
        scrambled[i] = static_cast<char>(static_cast<unsigned char>(plain[i]) +
                                         static_cast<unsigned char>(key[i % key.size()]));
    EXPECT_EQ(DecodeText(key, scrambled), plain);
}

}  // namespace

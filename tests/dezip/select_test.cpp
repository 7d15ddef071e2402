// How dezip chooses entries: wildcards over whole names, inclusions and exclusions, and
// the names that matched nothing.
#include "select.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks entry selection at two levels: a table of pattern and name pairs goes one row at a time
// through the bare matcher, then whole selections are asked about a run of names. A selection
// carries state from one question to the next, so its list of unmatched names means something only
// after the names have been put to it.
struct MatchCase {
    const char* pattern;
    const char* name;
    bool matches;
};

class WildcardTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(WildcardTest, MatchesTheWholeName) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(dezip::WildcardMatch(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
}

// A "]" right after "[" or "[!" is a member of the set, and a "-" just before the closing "]"
// stands for itself. "*a*a*a*" needs three letters: "aaa" fits with each star empty, "aa" does
// not. The tests are named by index because a test name may not hold characters such as "*" or
// "/".
INSTANTIATE_TEST_SUITE_P(
    Cases, WildcardTest,
    ::testing::Values(MatchCase{"a.txt", "a.txt", true}, MatchCase{"a.txt", "b/a.txt", false},
                      MatchCase{"a.txt", "a.txt2", false}, MatchCase{"*.txt", "a.txt", true},
                      MatchCase{"*.txt", "docs/deep/a.txt", true},  // "*" crosses "/"
                      MatchCase{"*.txt", "a.txt.bak", false}, MatchCase{"docs/*", "docs/", true},
                      MatchCase{"docs/*", "docs", false}, MatchCase{"*", "", true}, MatchCase{"", "", true},
                      MatchCase{"", "a", false}, MatchCase{"?", "a", true}, MatchCase{"?", "", false},
                      MatchCase{"a?c", "a/c", true}, MatchCase{"a*b*c", "aXbYbZc", true},
                      MatchCase{"a*b*c", "aXbYbZ", false}, MatchCase{"*a*a*a*", "aaa", true},
                      MatchCase{"*a*a*a*", "aa", false}, MatchCase{"[abc].txt", "b.txt", true},
                      MatchCase{"[abc].txt", "d.txt", false}, MatchCase{"[a-c]x", "cx", true},
                      MatchCase{"[a-c]x", "dx", false}, MatchCase{"[!a-c]x", "dx", true},
                      MatchCase{"[^a-c]x", "ax", false}, MatchCase{"[]]", "]", true},
                      MatchCase{"[!]]", "a", true}, MatchCase{"[a-]", "-", true},
                      MatchCase{"[abc", "[abc", true},  // an unclosed "[" is itself
                      MatchCase{"\\*.txt", "*.txt", true}, MatchCase{"\\*.txt", "a.txt", false},
                      MatchCase{"a\\?", "a?", true}, MatchCase{"a\\?", "ab", false},
                      MatchCase{"*\\[1\\]", "x[1]", true},
                      MatchCase{"caf\xc3\xa9*", "caf\xc3\xa9.txt", true}),
    [](const auto& test) { return "Case" + std::to_string(test.index); });

TEST(SelectionTest, TakesIncludedEntriesLessTheExcludedAndTellsUnmatchedNames) {
    dezip::Selection selection({"*.txt", "docs/*", "absent.bin"}, {"docs/secret*", "*.tmp.txt"});
    EXPECT_TRUE(selection.Takes("a.txt"));
    EXPECT_TRUE(selection.Takes("docs/readme"));
    EXPECT_FALSE(selection.Takes("docs/secret.txt")) << "an exclusion wins";
    // Included by "*.txt", then dropped by "*.tmp.txt"; "image.png" below fails earlier, as no
    // inclusion fits it.
    EXPECT_FALSE(selection.Takes("b.tmp.txt"));
    EXPECT_FALSE(selection.Takes("image.png"));
    EXPECT_EQ(selection.Unmatched(), std::vector<std::string>{"absent.bin"})
        << "a name whose only matches were excluded still matched";

    // An empty inclusion list takes every name that no exclusion matches.
    dezip::Selection everything({}, {"*.png"});
    EXPECT_TRUE(everything.Takes("a.txt"));
    EXPECT_FALSE(everything.Takes("b.png"));
    EXPECT_TRUE(everything.Unmatched().empty());
}

}  // namespace

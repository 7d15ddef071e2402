// Which entries a command works on: the names given on the command line, Info-ZIP style.
//
// A pattern is matched against the whole entry name with "/" as separator. "*" stands for
// any run of characters ("/" included, so "*.txt" also takes "docs/a.txt"), "?" for any
// one character, "[...]" for one character of a set ("[a-c]", "[!0-9]" or "[^0-9]" for
// one outside it); "\" before one of these takes it literally. No pattern takes every
// entry. An entry is taken when it matches one of the inclusion patterns (or there are
// none) and none of the exclusion patterns.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace dezip {

// True when `name` matches `pattern` as a whole.
bool WildcardMatch(const std::string& pattern, const std::string& name);

class Selection {
  public:
    Selection(std::vector<std::string> include, std::vector<std::string> exclude);

    // True when the entry named `name` ("/" separators) is taken; notes which inclusion
    // patterns matched.
    bool Takes(const std::string& name);
    // True when there is no pattern at all: every entry is taken, and none need be matched.
    bool TakesEverything() const { return include_.empty() && exclude_.empty(); }

    // The inclusion patterns that no entry matched so far.
    std::vector<std::string> Unmatched() const;

  private:
    std::vector<std::string> include_;
    std::vector<std::string> exclude_;
    std::vector<bool> matched_;
};

}  // namespace dezip

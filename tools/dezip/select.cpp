// Wildcard matching over whole names. The matcher walks pattern and name together and,
// at a "*", remembers where it stood: when a later part fails, the "*" takes one more
// character and the walk resumes from there. Only the last "*" needs remembering, so a
// match costs at most the product of the two lengths and never recurses.
#include "select.h"

#include <utility>

namespace dezip {

namespace {

constexpr char AnyRun = '*';
constexpr char AnyOne = '?';
constexpr char SetOpen = '[';
constexpr char SetClose = ']';
constexpr char Literal = '\\';

// Matches the set that starts at pattern[at] (just after "[") against `c`. Gives false
// with `end` = npos for a set that is not closed (then "[" is taken literally).
bool SetMatches(const std::string& pattern, std::size_t at, char c, std::size_t& end) {
    bool negated = false;
    if (at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^')) {
        negated = true;
        ++at;
    }
    bool found = false;
    bool first = true;
    while (at < pattern.size() && (pattern[at] != SetClose || first)) {
        first = false;
        char low = pattern[at];
        if (low == Literal && at + 1 < pattern.size()) low = pattern[++at];
        char high = low;
        if (at + 2 < pattern.size() && pattern[at + 1] == '-' && pattern[at + 2] != SetClose) {
            high = pattern[at + 2];
            at += 2;
        }
        const auto u = static_cast<unsigned char>(c);
        if (u >= static_cast<unsigned char>(low) && u <= static_cast<unsigned char>(high)) found = true;
        ++at;
    }
    if (at >= pattern.size()) {
        end = std::string::npos;
        return false;
    }
    end = at + 1;
    return found != negated;
}

// Takes the name's character `c` with the pattern's item at `p` (anything but "*"): on a
// match, moves `p` past the item.
bool TakeOne(const std::string& pattern, std::size_t& p, char c) {
    if (p >= pattern.size()) return false;
    const char item = pattern[p];
    if (item == AnyOne) {
        ++p;
        return true;
    }
    if (item == SetOpen) {
        std::size_t end = 0;
        const bool inSet = SetMatches(pattern, p + 1, c, end);
        if (end != std::string::npos) {
            if (inSet) p = end;
            return inSet;
        }
        // An unclosed "[" is an ordinary character.
    }
    std::size_t literal = p;
    if (item == Literal && p + 1 < pattern.size()) ++literal;
    if (pattern[literal] != c) return false;
    p = literal + 1;
    return true;
}

}  // namespace

bool WildcardMatch(const std::string& pattern, const std::string& name) {
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starPattern = std::string::npos;  // just after the last "*"
    std::size_t starName = 0;                     // where that "*" stopped taking characters
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == AnyRun) {
            starPattern = ++p;
            starName = n;
        } else if (TakeOne(pattern, p, name[n])) {
            ++n;
        } else if (starPattern != std::string::npos) {
            p = starPattern;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == AnyRun) ++p;
    return p == pattern.size();
}

Selection::Selection(std::vector<std::string> include, std::vector<std::string> exclude)
    : include_(std::move(include)), exclude_(std::move(exclude)), matched_(include_.size(), false) {}

bool Selection::Takes(const std::string& name) {
    bool taken = include_.empty();
    for (std::size_t i = 0; i < include_.size(); ++i) {
        if (WildcardMatch(include_[i], name)) {
            matched_[i] = true;
            taken = true;
        }
    }
    if (!taken) return false;
    for (const std::string& pattern : exclude_)
        if (WildcardMatch(pattern, name)) return false;
    return true;
}

std::vector<std::string> Selection::Unmatched() const {
    std::vector<std::string> unmatched;
    for (std::size_t i = 0; i < include_.size(); ++i)
        if (!matched_[i]) unmatched.push_back(include_[i]);
    return unmatched;
}

}  // namespace dezip

// A link is judged by walking its text part by part, as the system will when it is followed,
// over the tree as it will stand once every link is made: the walk stands in a real folder
// beneath the destination at every step, so a ".." is its parent, or leaves when it is the
// destination itself. A name that holds a link (one kept from before, or one of the
// archive's that is made) puts that link's text in front of what is left. After a name
// that holds nothing or a file, only further names may follow: a ".." there means nothing
// to the system today, and would mean what a later link made it mean.
#include "links.h"

#include <algorithm>
#include <deque>
#include <map>
#include <vector>

#include "packdefs/records.h"

namespace dezip {

namespace {

constexpr std::uint32_t FileTypeMask = 0170000;
constexpr std::uint32_t TypeLink = 0120000;
constexpr std::uint32_t TypeFolder = 0040000;
constexpr std::uint32_t PermissionMask = 0777;
constexpr int UnixModeShift = 16;
constexpr int HostShift = 8;
constexpr char Separator = '\\';

constexpr int MaxLinksFollowed = 40;  // the most links one path may pass through, as Linux allows
constexpr char Slash = '/';

using Parts = std::vector<std::string>;

// The parts of a link's text ("/" separators) or of a name ("\" separators), without the
// empty ones and ".".
Parts Split(const std::string& text, char separator) {
    Parts parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t cut = text.find(separator, start);
        const std::string part = text.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        if (cut == std::string::npos) return parts;
        start = cut + 1;
    }
}

std::string JoinName(const Parts& parts, std::size_t count) {
    std::string name;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) name += Separator;
        name += parts[i];
    }
    return name;
}

// A text the walk can read as the system does: relative, with "/" separators only (a "\"
// is part of a name to the system, and a separator to the layer).
bool IsRelativeText(const std::string& target) {
    return !target.empty() && target[0] != Slash && target.find('\\') == std::string::npos &&
           target.find('\0') == std::string::npos;
}

// Whether the text, read from the folder `from`, stays beneath the destination at every ".."
// (as text alone, links not followed).
bool TextStaysInside(Parts from, const std::string& target) {
    for (const std::string& part : Split(target, Slash)) {
        if (part != "..") {
            from.push_back(part);
        } else if (from.empty()) {
            return false;
        } else {
            from.pop_back();
        }
    }
    return true;
}

bool HasClimb(const std::deque<std::string>& parts) {
    return std::find(parts.begin(), parts.end(), "..") != parts.end();
}

class LinkJudge {
  public:
    LinkJudge(const std::vector<LinkRequest>& links, const NodeLookup& lookup, bool keepExisting)
        : links_(links), lookup_(lookup), keepExisting_(keepExisting), states_(links.size()) {
        for (std::size_t i = 0; i < links.size(); ++i) {
            const Parts parts = Split(links[i].name, Separator);
            byName_[JoinName(parts, parts.size())].push_back(i);
        }
    }

    LinkVerdict VerdictOf(std::size_t index, int depth) {
        State& state = states_[index];
        if (state.judged) return state.verdict;
        state.judging = true;
        state.verdict = Judge(index, depth);
        state.judging = false;
        state.judged = true;
        return state.verdict;
    }

  private:
    struct State {
        bool judging = false;
        bool judged = false;
        LinkVerdict verdict = LinkVerdict::Outside;
    };

    LinkVerdict Judge(std::size_t index, int depth) {
        const Parts name = Split(links_[index].name, Separator);
        if (name.empty()) return LinkVerdict::InTheWay;
        for (std::size_t count = 1; count < name.size(); ++count)
            if (lookup_(JoinName(name, count)).kind != NodeKind::Folder) return LinkVerdict::InTheWay;
        const std::string whole = JoinName(name, name.size());
        const NodeKind there = lookup_(whole).kind;
        if (there == NodeKind::Folder) return LinkVerdict::InTheWay;
        if (keepExisting_ && there != NodeKind::Missing) return LinkVerdict::Exists;
        if (keepExisting_ && EarlierLinkMade(whole, index, depth)) return LinkVerdict::Exists;
        const std::string& target = links_[index].target;
        const Parts folder(name.begin(), name.end() - 1);
        if (depth > MaxLinksFollowed || !IsRelativeText(target) || !TextStaysInside(folder, target))
            return LinkVerdict::Outside;
        int followed = depth;
        return Resolves(folder, target, followed) ? LinkVerdict::Made : LinkVerdict::Outside;
    }

    // Keeping existing names: whether a link of the same name before `index` is made.
    bool EarlierLinkMade(const std::string& name, std::size_t index, int depth) {
        for (const std::size_t other : byName_[name]) {
            if (other >= index) break;
            if (states_[other].judging || VerdictOf(other, depth + 1) == LinkVerdict::Made) return true;
        }
        return false;
    }

    // What stands at a name once the links are made; nullptr when no link of the archive
    // does. `loop` is set when the answer depends on a link being judged now.
    const LinkRequest* LinkMadeAt(const std::string& name, int depth, bool& loop) {
        const auto found = byName_.find(name);
        if (found == byName_.end()) return nullptr;
        std::vector<std::size_t> order = found->second;
        if (!keepExisting_) std::reverse(order.begin(), order.end());  // the last one made stays
        for (const std::size_t index : order) {
            if (states_[index].judging) {
                loop = true;
                return nullptr;
            }
            if (VerdictOf(index, depth + 1) == LinkVerdict::Made) return &links_[index];
        }
        return nullptr;
    }

    // Walks `target` from the real folder `at`; true when it stays beneath the destination.
    bool Resolves(Parts at, const std::string& target, int& followed) {
        const Parts first = Split(target, Slash);
        std::deque<std::string> left(first.begin(), first.end());
        while (!left.empty()) {
            const std::string part = left.front();
            left.pop_front();
            if (part == "..") {
                if (at.empty()) return false;
                at.pop_back();
                continue;
            }
            at.push_back(part);
            const std::string name = JoinName(at, at.size());
            bool loop = false;
            const LinkRequest* made = LinkMadeAt(name, followed, loop);
            if (loop) return false;
            std::string text;
            if (made != nullptr) {
                text = made->target;
            } else {
                const Node node = lookup_(name);
                if (node.kind == NodeKind::Folder) continue;
                if (node.kind != NodeKind::Link) return !HasClimb(left);
                text = node.linkText;
                if (!IsRelativeText(text)) return false;
            }
            if (++followed > MaxLinksFollowed) return false;
            at.pop_back();  // the link's text is read from the folder it stands in
            const Parts more = Split(text, Slash);
            left.insert(left.begin(), more.begin(), more.end());
        }
        return true;
    }

    const std::vector<LinkRequest>& links_;
    const NodeLookup& lookup_;
    const bool keepExisting_;
    std::vector<State> states_;
    std::map<std::string, std::vector<std::size_t>> byName_;  // archive order
};

}  // namespace

std::uint32_t UnixMode(std::uint16_t versionMadeBy, std::uint32_t externalAttr) {
    return (versionMadeBy >> HostShift) == packdefs::HostUnix ? externalAttr >> UnixModeShift : 0;
}

bool IsUnixLink(std::uint32_t mode) {
    return (mode & FileTypeMask) == TypeLink;
}

bool IsUnixFolder(std::uint32_t mode) {
    return (mode & FileTypeMask) == TypeFolder;
}

std::uint32_t PermissionsOf(std::uint32_t mode) {
    return mode & PermissionMask;
}

std::vector<LinkVerdict> JudgeLinks(const std::vector<LinkRequest>& links, const NodeLookup& lookup,
                                    bool keepExisting) {
    LinkJudge judge(links, lookup, keepExisting);
    std::vector<LinkVerdict> verdicts;
    verdicts.reserve(links.size());
    for (std::size_t i = 0; i < links.size(); ++i) verdicts.push_back(judge.VerdictOf(i, 0));
    return verdicts;
}

}  // namespace dezip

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

// Finds the links that are made: those that stay inside through the tree that the made
// ones form. It starts from every link that may stand where it is, drops those that lead
// outside until the rest hold, then takes back, in archive order, any dropped link that
// now stays inside without leading another one out: so a link is left out exactly when it
// would lead outside (or loop) in the tree that results.
class LinkJudge {
  public:
    LinkJudge(const std::vector<LinkRequest>& links, const NodeLookup& lookup, bool keepExisting)
        : links_(links), lookup_(lookup), keepExisting_(keepExisting), made_(links.size(), false) {
        for (std::size_t i = 0; i < links.size(); ++i) {
            const Parts parts = Split(links[i].name, Separator);
            names_.push_back(JoinName(parts, parts.size()));
            byName_[names_.back()].push_back(i);
        }
    }

    std::vector<LinkVerdict> Judge() {
        std::vector<LinkVerdict> verdicts(links_.size(), LinkVerdict::Outside);
        std::vector<std::size_t> candidates;
        for (std::size_t i = 0; i < links_.size(); ++i) {
            verdicts[i] = Placement(i);
            if (verdicts[i] == LinkVerdict::Made) candidates.push_back(i);
        }
        for (const std::size_t i : candidates) made_[i] = true;
        for (bool dropped = true; dropped;) {
            dropped = false;
            for (const std::size_t i : candidates) {
                if (made_[i] && !Resolves(i)) {
                    made_[i] = false;
                    dropped = true;
                }
            }
        }
        for (bool taken = true; taken;) {
            taken = false;
            for (const std::size_t i : candidates) {
                if (made_[i]) continue;
                made_[i] = true;
                if (AllResolve(candidates)) {
                    taken = true;
                } else {
                    made_[i] = false;
                }
            }
        }
        for (const std::size_t i : candidates) {
            if (!made_[i])
                verdicts[i] = LinkVerdict::Outside;
            else if (keepExisting_ && Occupant(names_[i]) != i)
                verdicts[i] = LinkVerdict::Exists;  // an earlier link of its name stands there
        }
        return verdicts;
    }

  private:
    // Whether the link may stand at its name at all, its text aside from the tree: Made
    // when it may.
    LinkVerdict Placement(std::size_t index) const {
        const Parts name = Split(links_[index].name, Separator);
        if (name.empty()) return LinkVerdict::InTheWay;
        for (std::size_t count = 1; count < name.size(); ++count)
            if (lookup_(JoinName(name, count)).kind != NodeKind::Folder) return LinkVerdict::InTheWay;
        const NodeKind there = lookup_(names_[index]).kind;
        if (there == NodeKind::Folder) return LinkVerdict::InTheWay;
        if (keepExisting_ && there != NodeKind::Missing) return LinkVerdict::Exists;
        const std::string& target = links_[index].target;
        const Parts folder(name.begin(), name.end() - 1);
        if (!IsRelativeText(target) || !TextStaysInside(folder, target)) return LinkVerdict::Outside;
        return LinkVerdict::Made;
    }

    bool AllResolve(const std::vector<std::size_t>& candidates) {
        for (const std::size_t i : candidates)
            if (made_[i] && !Resolves(i)) return false;
        return true;
    }

    // The made link that stands at a name once all are made (the last one made replaces the
    // others; keeping existing names, the first one stays); npos when none.
    std::size_t Occupant(const std::string& name) const {
        const auto found = byName_.find(name);
        if (found == byName_.end()) return Npos;
        std::size_t occupant = Npos;
        for (const std::size_t index : found->second) {
            if (!made_[index]) continue;
            occupant = index;
            if (keepExisting_) break;
        }
        return occupant;
    }

    // Walks the link's text from its folder through the tree the made links form; true
    // when it stays beneath the destination.
    bool Resolves(std::size_t index) const {
        const Parts name = Split(links_[index].name, Separator);
        Parts at(name.begin(), name.end() - 1);
        const Parts first = Split(links_[index].target, Slash);
        std::deque<std::string> left(first.begin(), first.end());
        int followed = 0;
        while (!left.empty()) {
            const std::string part = left.front();
            left.pop_front();
            if (part == "..") {
                if (at.empty()) return false;
                at.pop_back();
                continue;
            }
            at.push_back(part);
            const std::string here = JoinName(at, at.size());
            const std::size_t occupant = Occupant(here);
            std::string text;
            if (occupant != Npos) {
                text = links_[occupant].target;
            } else {
                const Node node = lookup_(here);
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

    static constexpr std::size_t Npos = static_cast<std::size_t>(-1);

    const std::vector<LinkRequest>& links_;
    const NodeLookup& lookup_;
    const bool keepExisting_;
    std::vector<std::string> names_;  // each link's name, without empty parts and "."
    std::vector<bool> made_;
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
    return LinkJudge(links, lookup, keepExisting).Judge();
}

}  // namespace dezip

// Symbolic links and Unix permissions of entries made on Unix, as the tool restores them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "destination.h"

namespace dezip {

// The Unix mode of an entry made on Unix (host system packdefs::HostUnix in the high byte of
// "version made by"), which keeps it in the high 16 bits of the external attributes; 0 for
// any other.
std::uint32_t UnixMode(std::uint16_t versionMadeBy, std::uint32_t externalAttr);
bool IsUnixLink(std::uint32_t mode);
bool IsUnixFolder(std::uint32_t mode);
// The permission bits to restore: read, write and execute only, never set-uid, set-gid
// or sticky.
std::uint32_t PermissionsOf(std::uint32_t mode);

// What the destination holds at a name relative to it ("\" separators, "" for the
// destination itself), a link there not followed: its kind and, for a link, its text.
struct Node {
    NodeKind kind = NodeKind::Missing;
    std::string linkText;
};
using NodeLookup = std::function<Node(const std::string& relativeName)>;

// A link an archive asks for: its name relative to the destination ("\" separators) and
// its text.
struct LinkRequest {
    std::string name;
    std::string target;
};

enum class LinkVerdict {
    Made,      // to be made
    Outside,   // its text, or what it leads through, leaves the destination (or loops)
    InTheWay,  // a folder stands at its name, or a folder on its way is no real folder
    Exists,    // keeping what exists, and something stands at its name
};

// Which of the links an extraction asks for, in archive order, may be made once every other
// entry is written; `lookup` tells what the destination holds then. A link is made only
// when its text stays inside the destination read as text, and also when followed through
// the tree as it will be: the destination's real folders and files, the links that stood
// there before and are kept, and the links of this list that are made (each judged the
// same way; a loop is refused). No link replaces a folder, nor stands in a folder reached
// through a link. Keeping existing names (`keepExisting`), the first link of a name is the
// one that counts; otherwise the last, as it replaces the earlier ones.
std::vector<LinkVerdict> JudgeLinks(const std::vector<LinkRequest>& links, const NodeLookup& lookup,
                                    bool keepExisting);

}  // namespace dezip

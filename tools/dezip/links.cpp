// The walk of a link's target, part by part, starts at the real folder the link is made
// in. A part that exists is replaced by its real path (links resolved), so that the walk
// always stands where the system would; a part that does not exist yet is taken by its
// name, and from then on only further names may follow (no ".."), since what will stand
// there is not known. A ".." may not leave the destination.
#include "links.h"

#include <vector>

#include "packdefs/records.h"
#include "platform/platform.h"

namespace dezip {

namespace {

constexpr std::uint32_t FileTypeMask = 0170000;
constexpr std::uint32_t TypeLink = 0120000;
constexpr std::uint32_t TypeFolder = 0040000;
constexpr std::uint32_t PermissionMask = 0777;
constexpr int UnixModeShift = 16;
constexpr int HostShift = 8;
constexpr char Separator = '\\';

std::vector<std::string> Parts(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (const char c : path) {
        if (platform::IsPathSeparator(c)) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

std::string WithoutTrailingSeparator(std::string path) {
    while (path.size() > 3 && path.back() == Separator) path.pop_back();
    return path;
}

bool IsInside(const std::string& path, const std::string& root) {
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            (root.back() == Separator || path[root.size()] == Separator));
}

std::string Parent(const std::string& path) {
    const std::size_t cut = path.find_last_of(Separator);
    if (cut == std::string::npos) return path;
    return cut <= 2 ? path.substr(0, cut + 1) : path.substr(0, cut);  // "C:\" stays a root
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder.back() == Separator ? folder + name : folder + Separator + name;
}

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

bool LinkStaysInside(const std::string& destination, const std::string& link, const std::string& target) {
    if (target.empty() || platform::IsPathSeparator(target[0]) || target.find('\0') != std::string::npos) return false;
    const std::string root = platform::ResolvedPath(WithoutTrailingSeparator(destination).c_str());
    std::string at = platform::ResolvedPath(Parent(WithoutTrailingSeparator(link)).c_str());
    if (root.empty() || at.empty() || !IsInside(at, root)) return false;

    bool known = true;  // every part so far exists and is a real folder
    for (const std::string& part : Parts(target)) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!known || at == root) return false;
            at = Parent(at);
            continue;
        }
        const std::string next = Join(at, part);
        if (!known) {
            at = next;
            continue;
        }
        const std::string real = platform::ResolvedPath(next.c_str());
        if (platform::IsLink(next.c_str())) {
            if (real.empty() || !IsInside(real, root)) return false;  // leads nowhere, or out
            known = false;
            at = real;
        } else if (real.empty()) {
            known = false;  // not there yet
            at = next;
        } else {
            at = real;
        }
        if (!IsInside(at, root)) return false;
    }
    return IsInside(at, root);
}

}  // namespace dezip

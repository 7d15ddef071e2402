#include "destination.h"

#include "platform/platform.h"

namespace dezip {

namespace {

constexpr char Separator = '\\';

// Calls `visit` with each folder from the first beneath `root` to the one that holds the
// last part of `path` (each without its final separator); stops at the first false.
template <typename Visit>
bool EachFolderOnTheWay(const std::string& root, const std::string& path, Visit visit) {
    if (path.size() <= root.size() || path.compare(0, root.size(), root) != 0) return false;
    for (std::size_t cut = path.find(Separator, root.size()); cut != std::string::npos;
         cut = path.find(Separator, cut + 1)) {
        if (cut == root.size() || path[cut - 1] == Separator) continue;  // an empty part
        if (cut + 1 == path.size()) break;                               // the last part itself
        if (!visit(path.substr(0, cut))) return false;
    }
    return true;
}

}  // namespace

NodeKind KindAt(const std::string& path) {
    if (platform::IsLink(path.c_str())) return NodeKind::Link;
    const std::uint32_t attributes = platform::GetAttributes(path.c_str());
    if (attributes == platform::InvalidAttributes)
        return platform::PathExists(path.c_str()) ? NodeKind::File : NodeKind::Missing;
    return (attributes & platform::AttrFolder) != 0 ? NodeKind::Folder : NodeKind::File;
}

bool RealFoldersOnTheWay(const std::string& root, const std::string& path) {
    return EachFolderOnTheWay(root, path, [](const std::string& folder) { return KindAt(folder) == NodeKind::Folder; });
}

bool MakeRealFolders(const std::string& root, const std::string& folder) {
    if (folder == root) return true;
    const std::string path = folder.back() == Separator ? folder : folder + Separator;
    // The folder itself is the last part of `path` + "x": every part of `folder` is visited.
    return EachFolderOnTheWay(root, path + "x", [](const std::string& part) {
        NodeKind kind = KindAt(part);
        if (kind == NodeKind::Missing) {
            platform::MakeFolder(part.c_str());  // made by someone else meanwhile is as good
            kind = KindAt(part);
        }
        return kind == NodeKind::Folder;
    });
}

}  // namespace dezip

// The folder an extraction writes into, as the tool walks it: never through a symbolic link.
//
// Whatever the destination held before and whatever the archive makes, a name beneath it is
// reached only through real folders, so that nothing is created, replaced, stamped or given
// permissions anywhere else. A link on the way, even one the user made, stops the entry.
#pragma once

#include <string>

namespace dezip {

enum class NodeKind { Missing, Folder, File, Link };

// What stands at `path` itself (a layer path); a link there is a Link, not what it leads to.
NodeKind KindAt(const std::string& path);

// True when each folder from `root` (a layer folder path ending in "\") down to the folder
// that holds `path` is a real folder, no link; `path` lies beneath `root`.
bool RealFoldersOnTheWay(const std::string& root, const std::string& path);

// Makes `folder` (ending in "\", beneath `root`) and every missing folder on its way, each a
// real folder; false when a part is a link or a file, or cannot be made.
bool MakeRealFolders(const std::string& root, const std::string& folder);

}  // namespace dezip

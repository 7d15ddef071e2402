// Symbolic links and Unix permissions of entries made on Unix, as the tool restores them.
#pragma once

#include <cstdint>
#include <string>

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

// Whether a link whose text is `target` may be made at `link` (a path under
// `destination`; both absolute, Windows-style): the target must be relative, and resolved
// from the link's folder it must stay inside the destination. It is resolved through what
// exists now: ".." is allowed only while every part passed so far is a real folder, so that
// no link made later (nor one replaced) can turn a climb that stayed inside into one that
// leaves; a link on the way must itself lead inside.
bool LinkStaysInside(const std::string& destination, const std::string& link, const std::string& target);

}  // namespace dezip

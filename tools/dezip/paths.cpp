// Path conversion for the tool. On Windows a command-line path already is what the
// layer takes, save for being made absolute. On Linux it is a POSIX path: "/" becomes
// "\" and an absolute path gets the current drive, which the platform layer maps back to
// the host's root.
#include "paths.h"

#include "platform/platform.h"

namespace dezip {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasDrive(const std::string& path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

std::string WithBackslashes(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

}  // namespace

std::string ToLayerPath(const std::string& commandLinePath) {
    const std::string path = WithBackslashes(commandLinePath);
    if (HasDrive(path)) return path;
    const std::string current = platform::CurrentFolder();
    if (!path.empty() && IsSeparator(path[0])) return current.substr(0, 2) + path;
    if (path.empty()) return current;
    if (!current.empty() && current.back() == '\\') return current + path;
    return current + "\\" + path;
}

std::string ToLayerFolder(const std::string& commandLinePath) {
    std::string folder = ToLayerPath(commandLinePath);
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    return folder;
}

std::string DisplayName(const std::string& entryName) {
    std::string name = entryName;
    for (char& c : name)
        if (c == '\\') c = '/';
    return name;
}

}  // namespace dezip

// The process's path encoding, shared by both backends: the win32 backend reads it on
// every path it converts, the posix backend only keeps it for those who ask.
#include "platform/platform.h"

namespace platform {

namespace {

PathEncoding pathEncoding = PathEncoding::Ansi;

}  // namespace

void SetPathEncoding(PathEncoding encoding) {
    pathEncoding = encoding;
}

PathEncoding GetPathEncoding() {
    return pathEncoding;
}

}  // namespace platform

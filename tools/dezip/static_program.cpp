// Linked into the static dezip alone (CMakeLists.txt). The error library that libgcrypt
// brings can look up a user's home folder, which dezip never asks of it. In a static
// program glibc answers such look-ups only through the system's name-service libraries,
// loaded at run time, and its linker warns of that on every link. These take their place:
// a static dezip knows no user, as "no such user" says.
#include <pwd.h>
#include <sys/types.h>

extern "C" {

struct passwd* getpwnam(const char*) {
    return nullptr;
}

struct passwd* getpwuid(uid_t) {
    return nullptr;
}

}  // extern "C"

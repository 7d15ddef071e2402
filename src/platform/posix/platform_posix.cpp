// Files, folders, attributes, times and the temporary folder on Linux, behaving as the
// Windows backend does, so that the engine, the archive reader and their tests run here.
//
// Callers hand us Windows-style paths. Each drive letter maps to a host folder (all of
// them to "/" unless a test maps one elsewhere); the current drive is the one of the last
// ChangeFolder that named a drive, C at start, and serves the paths that begin with "\".
// Like the current folder, the drive table and the current drive are process-wide and
// unlocked: every caller runs on the one user-interface thread. Names are passed on as
// bytes, in both path encodings: a Windows-1252 name is a valid, if unusual, Linux name,
// and a UTF-8 one is what Linux names usually are. Case is not folded.
//
// Failures come back as the codes Windows gives in the same situation (errno is mapped,
// and the few Windows refusals that Linux does not make, such as replacing or deleting a
// read-only file or opening a folder as a file, are made here), so that the tests of
// every unit expect one set of codes on both backends.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/internal.h"
#include "platform/platform.h"

namespace platform {

namespace {

// ---- Windows codes that have no name in the public header ----------------------------

constexpr IoResult WinNotEnoughMemory = 8;         // ERROR_NOT_ENOUGH_MEMORY
constexpr IoResult WinGeneralFailure = 31;         // ERROR_GEN_FAILURE
constexpr IoResult WinInvalidParameter = 87;       // ERROR_INVALID_PARAMETER
constexpr IoResult WinDirectoryNotEmpty = 145;     // ERROR_DIR_NOT_EMPTY
constexpr IoResult WinDirectoryNameInvalid = 267;  // ERROR_DIRECTORY

constexpr mode_t AnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t NewFileMode = 0666;    // narrowed by the umask
constexpr mode_t NewFolderMode = 0777;  // narrowed by the umask
constexpr mode_t PermissionBits = 0777;  // never set-uid, set-gid or sticky
constexpr mode_t OwnerOnlyFileMode = 0600;
constexpr mode_t OwnerOnlyFolderMode = 0700;

// ---- Drives and path translation ----------------------------------------------------

constexpr int DriveCount = 26;
constexpr char DefaultDrive = 'C';

struct Drives {
    std::string roots[DriveCount];  // host folder of each drive's root; "" stands for "/"
    char current = DefaultDrive;
};

Drives& DriveTable() {
    static Drives drives;
    return drives;
}

bool IsDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool HasDrive(const char* path) {
    return IsDriveLetter(path[0]) && path[1] == ':';
}

char DriveOf(char letter) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
}

std::string WithSlashes(const char* text) {
    std::string out = text;
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

// The host folder of a drive's root, without its trailing "/" ("" for "/" itself).
const std::string& RootOf(char drive) {
    return DriveTable().roots[drive - 'A'];
}

std::string UnderRoot(char drive, const std::string& tail) {
    std::string host = RootOf(drive) + tail;
    return host.empty() ? "/" : host;
}

std::string ToHost(const char* path) {
    const char current = DriveTable().current;
    if (HasDrive(path)) {
        const char drive = DriveOf(path[0]);
        const char* rest = path + 2;
        if (IsPathSeparator(rest[0])) return UnderRoot(drive, WithSlashes(rest));
        // "C:name" is relative to that drive's current folder, which only the current
        // drive has here; other drives start from their root, as a fresh process's would.
        if (drive == current) return rest[0] == '\0' ? "." : WithSlashes(rest);
        std::string rooted(1, '/');
        rooted += WithSlashes(rest);
        return UnderRoot(drive, rooted);
    }
    if (IsPathSeparator(path[0])) return UnderRoot(current, WithSlashes(path));
    return WithSlashes(path);
}

bool IsWithin(const std::string& host, const std::string& root) {
    if (root.empty()) return true;
    return host.compare(0, root.size(), root) == 0 &&
           (host.size() == root.size() || host[root.size()] == '/');
}

// An absolute host path in Windows style, through the drive whose root holds it: the
// current drive when it can, else the drive with the deepest root, Z first among equals.
std::string FromHost(const std::string& host) {
    char best = DriveTable().current;
    if (!IsWithin(host, RootOf(best))) {
        best = 0;
        for (char drive = 'Z'; drive >= 'A'; --drive)
            if (IsWithin(host, RootOf(drive)) && (best == 0 || RootOf(drive).size() > RootOf(best).size()))
                best = drive;
        if (best == 0) return {};
    }
    std::string out(1, best);
    out += ':';
    std::string rest = host.substr(RootOf(best).size());
    if (rest.empty()) rest.push_back('/');
    for (char& c : rest)
        if (c == '/') c = '\\';
    return out + rest;
}

std::string StripTrailingSlashes(std::string host) {
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    return host;
}

std::string WorkingFolder() {
    std::string buffer(PATH_MAX, '\0');
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
    return buffer.c_str();
}

std::string Absolute(const std::string& host) {
    if (!host.empty() && host[0] == '/') return host;
    return WorkingFolder() + "/" + host;
}

// ---- Error codes -----------------------------------------------------------------------

bool ParentFolderExists(const std::string& host) {
    const std::string path = StripTrailingSlashes(host);
    if (path.empty()) return false;
    const std::size_t slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat info;
    return stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Windows tells a missing file in an existing folder (2) from a missing folder (3).
IoResult FromErrno(int error, const std::string& host) {
    switch (error) {
        case ENOENT:
            return ParentFolderExists(host) ? IoFileNotFound : IoPathNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return IoPathNotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
        case ETXTBSY:
            return IoAccessDenied;
        case EMFILE:
        case ENFILE:
            return IoTooManyOpenFiles;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return IoDiskFull;
        case EBADF:
            return IoInvalidHandle;
        case EEXIST:
            return IoAlreadyExists;
        case EBUSY:
            return IoSharingViolation;
        case EINVAL:
            return WinInvalidParameter;
        case ENOMEM:
            return WinNotEnoughMemory;
        default:
            return WinGeneralFailure;
    }
}

IoResult LastError(const std::string& host = {}) {
    return FromErrno(errno, host);
}

int Descriptor(FileHandle file) {
    return static_cast<int>(file);
}

bool IsReadOnlyFile(const struct stat& info) {
    return S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0;
}

// Writing through a handle opened for reading is Windows' access denied, not a bad handle.
IoResult WriteError(int fd) {
    const int error = errno;
    if (error == ENOSPC) return IoDiskFull;
    if (error == EBADF) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) return IoAccessDenied;
    }
    return FromErrno(error, {});
}

}  // namespace

// ---- Files ---------------------------------------------------------------------------------

IoResult OpenRead(const char* path, FileHandle& file) {
    file = NoFile;
    const std::string host = ToHost(path);
    const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return LastError(host);
    struct stat info;
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {  // Windows opens no folder as a file
        close(fd);
        return IoAccessDenied;
    }
    file = fd;
    return IoOk;
}

IoResult CreateWrite(const char* path, FileHandle& file) {
    file = NoFile;
    const std::string host = ToHost(path);
    // A name that is free takes a new file at once: nothing there to look at first.
    int fd = open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, NewFileMode);
    if (fd >= 0) {
        file = fd;
        return IoOk;
    }
    if (errno != EEXIST) return LastError(host);
    struct stat info;
    // A link is replaced, never written through; what it pointed at stays as it was.
    if (lstat(host.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && unlink(host.c_str()) != 0)
        return LastError(host);
    if (stat(host.c_str(), &info) == 0 && (S_ISDIR(info.st_mode) || IsReadOnlyFile(info)))
        return IoAccessDenied;  // Windows replaces no read-only file, whoever asks
    fd = open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, NewFileMode);
    if (fd < 0) return errno == ELOOP ? IoAccessDenied : LastError(host);  // a link made meanwhile
    file = fd;
    return IoOk;
}

// Linux has no share modes: the file is kept from everyone but its owner by its mode,
// and O_EXCL with O_NOFOLLOW refuses any name that exists, a dangling link included.
IoResult CreateHeld(const char* path, FileHandle& file) {
    file = NoFile;
    const std::string host = ToHost(path);
    const int fd = open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, OwnerOnlyFileMode);
    if (fd < 0) return errno == EEXIST ? IoFileExists : LastError(host);
    file = fd;
    return IoOk;
}

// The name goes first, while the file is still open: a file unlinked while open lives on
// for its open handles only.
IoResult DeleteHeld(FileHandle& file, const char* path) {
    if (file == NoFile) return IoFileNotOpen;
    const std::string host = ToHost(path);
    const IoResult removed = unlink(host.c_str()) == 0 ? IoOk : LastError(host);
    const IoResult closed = Close(file);
    return removed != IoOk ? removed : closed;
}

// ---- The folder files are being made in ------------------------------------------------------

namespace {

// An extraction makes a file and renames it, in one folder after another, thousands of
// times; by full path, each call walks every folder on the path again. So each thread
// keeps the last folder it made a file in open, and names the files right in it relative to
// it. Only absolute paths are served (a relative one moves with the current folder). A
// folder replaced meanwhile (by a link, say) is not followed: the files go on into the
// folder that was there. A call that finds nothing (ENOENT: the folder may have been
// removed) forgets the folder and is made again by path.
struct KeptFolder {
    std::string host;  // the folder's absolute host path, without a final "/"
    int fd = -1;       // open with O_PATH: a place to name files from, nothing more
    KeptFolder() = default;
    KeptFolder(const KeptFolder&) = delete;
    KeptFolder& operator=(const KeptFolder&) = delete;
    ~KeptFolder() { Forget(); }
    void Forget() {
        if (fd >= 0) close(fd);
        fd = -1;
        host.clear();
    }
};

KeptFolder& ThreadFolder() {
    thread_local KeptFolder kept;
    return kept;
}

// Where the last "/" of an absolute host path is; npos for a relative path or a folder.
std::size_t LastSlash(const std::string& host) {
    const std::size_t slash = host.rfind('/');
    if (host.empty() || host[0] != '/' || slash == 0 || slash + 1 == host.size()) return std::string::npos;
    return slash;
}

// The kept folder's descriptor when `host` names a file right in it (another folder is
// opened and kept in its place), with the file's name in it; -1 when it cannot serve.
int KeptFolderOf(const std::string& host, std::string& name) {
    const std::size_t slash = LastSlash(host);
    if (slash == std::string::npos) return -1;
    KeptFolder& kept = ThreadFolder();
    if (kept.fd < 0 || host.compare(0, slash, kept.host) != 0 || kept.host.size() != slash) {
        kept.Forget();
        std::string folder = host.substr(0, slash);
        const int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return -1;
        kept.fd = fd;
        kept.host = std::move(folder);
    }
    name.assign(host, slash + 1, std::string::npos);
    return kept.fd;
}

// True when both absolute host paths name files in the same folder.
bool SameFolder(const std::string& a, const std::string& b) {
    const std::size_t slash = LastSlash(a);
    return slash != std::string::npos && slash == LastSlash(b) && a.compare(0, slash, b, 0, slash) == 0;
}

// open(host, flags, mode), relative to the kept folder where it serves.
int OpenInFolder(const std::string& host, int flags, mode_t mode) {
    std::string name;
    const int folder = KeptFolderOf(host, name);
    if (folder >= 0) {
        const int fd = openat(folder, name.c_str(), flags, mode);
        if (fd >= 0 || errno != ENOENT) return fd;
        ThreadFolder().Forget();
    }
    return open(host.c_str(), flags, mode);
}

// renameat2 without replacing, relative to the kept folder where both names lie in it.
int RenameInFolder(const std::string& source, const std::string& target) {
    std::string name;
    if (SameFolder(source, target)) {
        const int folder = KeptFolderOf(source, name);
        if (folder >= 0) {
            const std::string targetName = target.substr(LastSlash(target) + 1);
            if (renameat2(folder, name.c_str(), folder, targetName.c_str(), RENAME_NOREPLACE) == 0) return 0;
            if (errno != ENOENT) return -1;
            ThreadFolder().Forget();
        }
    }
    return renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
}

}  // namespace

// O_EXCL with O_NOFOLLOW refuses any name that exists, a dangling link included.
IoResult internal::CreateNewFile(const char* path, FileHandle& file, std::uint32_t permissions) {
    file = NoFile;
    const std::string host = ToHost(path);
    const auto asked = static_cast<mode_t>(permissions & PermissionBits);
    const mode_t mode = asked != 0 ? asked : NewFileMode;
    const int fd = OpenInFolder(host, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return errno == EEXIST ? IoFileExists : LastError(host);
    file = fd;
    return IoOk;
}

// rename() replaces in one step, a link itself rather than where it leads; Windows'
// refusals (a read-only file, a folder) are made first. Without replacing, the kernel's
// RENAME_NOREPLACE decides atomically; a file system without it gets a hard link, which
// fails on any name that exists, then the old name goes. An open file may be renamed
// here, so `file` is closed only once the name is its own.
IoResult RenameFile(FileHandle& file, const char* from, const char* to, bool replace) {
    const std::string source = ToHost(from);
    const std::string target = ToHost(to);
    IoResult renamed = IoOk;
    if (replace) {
        struct stat info;
        if (lstat(target.c_str(), &info) == 0 && (S_ISDIR(info.st_mode) || IsReadOnlyFile(info)))
            renamed = IoAccessDenied;
        else if (rename(source.c_str(), target.c_str()) != 0)
            renamed = LastError(target);
    } else if (RenameInFolder(source, target) != 0) {
        if (errno != EINVAL && errno != ENOSYS)
            renamed = errno == EEXIST ? IoFileExists : LastError(target);
        else if (link(source.c_str(), target.c_str()) != 0)
            renamed = errno == EEXIST ? IoFileExists : LastError(target);
        else
            unlink(source.c_str());
    }
    if (renamed == IoOk) Close(file);
    return renamed;
}

IoResult Seek(FileHandle file, std::uint64_t offset) {
    if (file == NoFile) return IoFileNotOpen;
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return WinInvalidParameter;
    if (lseek(Descriptor(file), static_cast<off_t>(offset), SEEK_SET) < 0) return LastError();
    return IoOk;
}

bool IsSameFile(FileHandle file, const char* path) {
    struct stat open, named;
    if (file == NoFile || lstat(ToHost(path).c_str(), &named) != 0) return false;  // the usual case: nothing there
    if (fstat(Descriptor(file), &open) != 0) return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

IoResult FileSize(FileHandle file, std::uint64_t& size) {
    size = 0;
    if (file == NoFile) return IoFileNotOpen;
    struct stat info;
    if (fstat(Descriptor(file), &info) != 0) return LastError();
    size = static_cast<std::uint64_t>(info.st_size);
    return IoOk;
}

IoResult Read(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t& done) {
    done = 0;
    if (file == NoFile) return IoFileNotOpen;
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (done < count) {
        const ssize_t got = read(Descriptor(file), bytes + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return LastError();
        if (got == 0) break;  // the end of the file: a short read, not an error
        done += static_cast<std::uint32_t>(got);
    }
    return IoOk;
}

IoResult Write(FileHandle file, const void* buffer, std::uint32_t count, std::uint32_t& done) {
    done = 0;
    if (file == NoFile) return IoFileNotOpen;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    while (done < count) {
        const ssize_t put = write(Descriptor(file), bytes + done, count - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return WriteError(Descriptor(file));
        if (put == 0) return IoDiskFull;
        done += static_cast<std::uint32_t>(put);
    }
    return IoOk;
}

IoResult Close(FileHandle& file) {
    if (file == NoFile) return IoFileNotOpen;
    const int fd = Descriptor(file);
    file = NoFile;
    if (close(fd) != 0 && errno != EINTR) return LastError();
    return IoOk;
}

IoResult DeleteFile(const char* path) {
    const std::string host = ToHost(path);
    struct stat info;
    if (lstat(host.c_str(), &info) != 0) return LastError(host);
    if (S_ISDIR(info.st_mode) || IsReadOnlyFile(info)) return IoAccessDenied;
    if (unlink(host.c_str()) != 0) return LastError(host);
    return IoOk;
}

// ---- Folders and attributes ------------------------------------------------------------------

IoResult MakeFolder(const char* path) {
    const std::string host = ToHost(path);
    if (mkdir(host.c_str(), NewFolderMode) == 0) return IoOk;
    if (errno == ENOENT) return IoPathNotFound;  // one level only: the parent is missing
    return LastError(host);
}

IoResult RemoveFolder(const char* path) {
    const std::string host = ToHost(path);
    if (rmdir(host.c_str()) == 0) return IoOk;
    if (errno == ENOTEMPTY || errno == EEXIST) return WinDirectoryNotEmpty;
    struct stat info;
    if (errno == ENOTDIR && stat(host.c_str(), &info) == 0) return WinDirectoryNameInvalid;
    return LastError(host);
}

IoResult internal::MakePrivateFolder(const char* path) {
    const std::string host = ToHost(path);
    if (mkdir(host.c_str(), OwnerOnlyFolderMode) == 0) return IoOk;
    if (errno == ENOENT) return IoPathNotFound;
    return LastError(host);
}

IoResult ChangeFolder(const char* path) {
    const std::string host = ToHost(path);
    if (chdir(host.c_str()) != 0) {
        struct stat info;
        if (errno == ENOTDIR && stat(host.c_str(), &info) == 0) return WinDirectoryNameInvalid;
        return LastError(host);
    }
    if (HasDrive(path)) DriveTable().current = DriveOf(path[0]);
    return IoOk;
}

std::string CurrentFolder() {
    const std::string host = WorkingFolder();
    return host.empty() ? std::string() : FromHost(host);
}

std::string FullPath(const char* path) {
    const auto under = [](std::string folder, const char* rest) {
        if (folder.back() != '\\') folder += '\\';
        return folder + rest;
    };
    if (HasDrive(path) && IsPathSeparator(path[2])) return path;
    if (IsPathSeparator(path[0])) return std::string(1, DriveTable().current) + ":" + path;
    // "D:name" is relative to the current folder only on the current drive, as ToHost reads it.
    if (HasDrive(path) && DriveOf(path[0]) != DriveTable().current)
        return under(std::string(path, 2) + "\\", path + 2);
    const std::string current = CurrentFolder();
    if (current.empty()) return {};
    return under(current, HasDrive(path) ? path + 2 : path);
}

std::uint32_t GetAttributes(const char* path) {
    struct stat info;
    if (stat(ToHost(path).c_str(), &info) != 0) return InvalidAttributes;
    if (S_ISDIR(info.st_mode)) return AttrFolder;
    return AttrArchive | (IsReadOnlyFile(info) ? AttrReadOnly : 0);
}

// Only the read-only bit has a meaning here: it becomes the write permission of a file.
// The other bits (hidden, system, archive) and a folder's read-only bit are accepted and
// dropped, as nothing on this host would honour them.
bool SetAttributes(const char* path, std::uint32_t attributes) {
    const std::string host = ToHost(path);
    struct stat info;
    if (stat(host.c_str(), &info) != 0) return false;
    if (!S_ISREG(info.st_mode)) return true;
    const mode_t mode = info.st_mode & 07777;
    const mode_t wanted = (attributes & AttrReadOnly) ? (mode & ~AnyWrite) : (mode | S_IWUSR);
    return wanted == mode || chmod(host.c_str(), wanted) == 0;
}

// ---- Unix permissions and symbolic links --------------------------------------------------------

bool SetPermissions(const char* path, std::uint32_t mode) {
    const std::string host = ToHost(path);
    const auto bits = static_cast<mode_t>(mode & PermissionBits);
    if (fchmodat(AT_FDCWD, host.c_str(), bits, AT_SYMLINK_NOFOLLOW) == 0) return true;
    if (errno != EOPNOTSUPP && errno != ENOTSUP && errno != ENOSYS) return false;
    // The C library may refuse the flag for anything (no /proc to work through): a link
    // is still never followed.
    struct stat info;
    return lstat(host.c_str(), &info) == 0 && !S_ISLNK(info.st_mode) && chmod(host.c_str(), bits) == 0;
}

bool SetPermissions(FileHandle file, std::uint32_t mode) {
    return file != NoFile && fchmod(Descriptor(file), static_cast<mode_t>(mode & PermissionBits)) == 0;
}

namespace {

// The process's umask from /proc, which reads it without changing it: umask() would set it
// for a moment, and a file another thread made meanwhile would get the wrong bits.
bool ReadUmask(mode_t& mask) {
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr) return false;
    char line[256];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr) {
        unsigned value = 0;
        found = std::sscanf(line, "Umask: %o", &value) == 1;
        mask = static_cast<mode_t>(value & PermissionBits);
    }
    std::fclose(status);
    return found;
}

}  // namespace

// Nothing in this program changes the umask, so it is read once.
std::uint32_t PermissionsMadeFrom(std::uint32_t asked) {
    static const int umaskBits = [] {
        mode_t mask = 0;
        return ReadUmask(mask) ? static_cast<int>(mask) : -1;
    }();
    if (umaskBits < 0) return 0;
    return asked & PermissionBits & ~static_cast<std::uint32_t>(umaskBits);
}

bool PathExists(const char* path) {
    struct stat info;
    return lstat(ToHost(path).c_str(), &info) == 0;
}

bool IsLink(const char* path) {
    struct stat info;
    return lstat(ToHost(path).c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

IoResult MakeLink(const char* path, const char* target) {
    const std::string host = ToHost(path);
    return symlink(target, host.c_str()) == 0 ? IoOk : LastError(host);
}

bool ReadLink(const char* path, std::string& target) {
    const std::string host = ToHost(path);
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t length = readlink(host.c_str(), buffer.data(), buffer.size());
    if (length < 0 || static_cast<std::size_t>(length) >= buffer.size()) return false;
    target.assign(buffer.data(), static_cast<std::size_t>(length));
    return true;
}

std::string ResolvedPath(const char* path) {
    char* resolved = realpath(ToHost(path).c_str(), nullptr);
    if (resolved == nullptr) return {};
    std::string result = FromHost(resolved);
    std::free(resolved);
    return result;
}

// ---- Times -----------------------------------------------------------------------------------

namespace {

// The local calendar time of a moment of the system's clock.
bool LocalCalendarOf(std::time_t when, CalendarTime& local) {
    std::tm fields{};
    if (localtime_r(&when, &fields) == nullptr) return false;
    local.Year = fields.tm_year + 1900;
    local.Month = fields.tm_mon + 1;
    local.Day = fields.tm_mday;
    local.Hour = fields.tm_hour;
    local.Minute = fields.tm_min;
    local.Second = fields.tm_sec;
    return true;
}

constexpr std::time_t SecondsPerDay = 86400;

// The C library's broken-down time of a calendar time.
std::tm FieldsOf(const CalendarTime& calendar) {
    std::tm fields{};
    fields.tm_year = calendar.Year - 1900;
    fields.tm_mon = calendar.Month - 1;
    fields.tm_mday = calendar.Day;
    fields.tm_hour = calendar.Hour;
    fields.tm_min = calendar.Minute;
    fields.tm_sec = calendar.Second;
    return fields;
}

// The offset of local time from universal time at a moment, and whether it is daylight-saving time.
struct ZoneOffset {
    long seconds = 0;
    bool daylight = false;
};

bool OffsetAt(std::time_t when, ZoneOffset& offset) {
    std::tm fields{};
    if (localtime_r(&when, &fields) == nullptr) return false;
    offset.seconds = fields.tm_gmtoff;
    offset.daylight = fields.tm_isdst > 0;
    return true;
}

// True when `offset` is the one in force at the moment `asUtc - offset`, which then names
// the local time `asUtc` (the local calendar time read as if it were universal).
bool NamesIt(std::time_t asUtc, long offset) {
    ZoneOffset found;
    return OffsetAt(asUtc - offset, found) && found.seconds == offset;
}

// The C library's mktime, for a day with two changes of offset in it.
bool MomentFromMktime(const CalendarTime& local, std::time_t& when) {
    std::tm fields = FieldsOf(local);
    fields.tm_isdst = -1;  // the daylight-saving rule of that date decides
    errno = 0;
    when = std::mktime(&fields);
    return when != static_cast<std::time_t>(-1) || errno == 0;
}

// The moment a local calendar time names, as mktime finds it, but with the zone read once:
// glibc's mktime looks at the time-zone file again at every call (a stat each, one per
// extracted file), while localtime_r reads it once per process. The offsets in force a day
// before and a day after the time are asked of localtime_r; where one of them names the
// time, that is its moment. Around a change of offset, a time of the hour repeated names
// two moments: the first is taken, as the clock first showed it; a time of the hour
// skipped names none: it is read in standard time (the side not on daylight-saving time,
// else the side before), as mktime reads it. mktime itself takes the first of two moments
// only when its previous call was before the change, as its answer follows its last one;
// here every time gets the same answer whatever came before. A day with two changes in it
// is left to mktime.
bool LocalMoment(const CalendarTime& local, std::time_t& when) {
    std::tm fields = FieldsOf(local);
    const std::time_t asUtc = timegm(&fields);  // reads no zone
    ZoneOffset before, after;
    if (!OffsetAt(asUtc - SecondsPerDay, before) || !OffsetAt(asUtc + SecondsPerDay, after))
        return MomentFromMktime(local, when);
    const bool byBefore = NamesIt(asUtc, before.seconds);
    if (before.seconds == after.seconds) {
        if (!byBefore) return MomentFromMktime(local, when);
        when = asUtc - before.seconds;
        return true;
    }
    if (byBefore || NamesIt(asUtc, after.seconds)) {
        when = asUtc - (byBefore ? before : after).seconds;  // the first moment of a repeated hour
        return true;
    }
    when = asUtc - (before.daylight && !after.daylight ? after : before).seconds;  // a skipped hour
    return true;
}

// The access time left alone and the write time from a local calendar time.
bool ToUnixTime(const CalendarTime& local, struct timespec (&times)[2]) {
    if (!internal::IsValidCalendarTime(local)) return false;
    std::time_t when = 0;
    if (!LocalMoment(local, when)) return false;
    times[0] = {0, UTIME_OMIT};  // access time
    times[1] = {when, 0};        // write time
    return true;
}

}  // namespace

bool SetLastWriteTime(FileHandle file, const CalendarTime& local) {
    struct timespec times[2];
    if (file == NoFile || !ToUnixTime(local, times)) return false;
    return futimens(Descriptor(file), times) == 0;
}

bool SetLastWriteTimeOf(const char* path, const CalendarTime& local) {
    struct timespec times[2];
    if (!ToUnixTime(local, times)) return false;
    return utimensat(AT_FDCWD, ToHost(path).c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool GetLastWriteTime(const char* path, CalendarTime& local) {
    struct stat info;
    if (stat(ToHost(path).c_str(), &info) != 0) return false;
    return LocalCalendarOf(info.st_mtime, local);
}

namespace {

constexpr std::uint32_t NanosecondsPerSecond = 1000000000;

bool ToTimespec(const UtcTime& when, struct timespec (&times)[2]) {
    if (when.Nanoseconds >= NanosecondsPerSecond) return false;
    const auto seconds = static_cast<std::time_t>(when.Seconds);
    if (static_cast<std::int64_t>(seconds) != when.Seconds) return false;  // beyond a 32-bit time_t
    times[0] = {0, UTIME_OMIT};  // access time
    times[1] = {seconds, static_cast<long>(when.Nanoseconds)};
    return true;
}

}  // namespace

bool SetLastWriteTimeUtc(FileHandle file, const UtcTime& when) {
    struct timespec times[2];
    if (file == NoFile || !ToTimespec(when, times)) return false;
    return futimens(Descriptor(file), times) == 0;
}

bool SetLastWriteTimeUtcOf(const char* path, const UtcTime& when) {
    struct timespec times[2];
    if (!ToTimespec(when, times)) return false;
    return utimensat(AT_FDCWD, ToHost(path).c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool GetLastWriteTimeUtc(const char* path, UtcTime& when) {
    struct stat info;
    if (stat(ToHost(path).c_str(), &info) != 0) return false;
    when.Seconds = info.st_mtim.tv_sec;
    when.Nanoseconds = static_cast<std::uint32_t>(info.st_mtim.tv_nsec);
    return true;
}

bool LocalCalendarTime(const UtcTime& when, CalendarTime& local) {
    const auto seconds = static_cast<std::time_t>(when.Seconds);
    return static_cast<std::int64_t>(seconds) == when.Seconds && LocalCalendarOf(seconds, local);
}

// ---- Temporary folder ----------------------------------------------------------------------------

// $TMPDIR, else /tmp, in Windows style through the drive table (by default "C:\tmp\"),
// so that the text comes back to the same host folder when handed to this layer.
std::uint32_t TempPath(char* buffer, std::uint32_t size) {
    const char* fromEnvironment = std::getenv("TMPDIR");
    const std::string host =
        (fromEnvironment != nullptr && *fromEnvironment != '\0') ? fromEnvironment : "/tmp";
    std::string folder = FromHost(StripTrailingSlashes(Absolute(host)));
    if (folder.empty()) return 0;
    if (folder.back() != '\\') folder += '\\';
    const auto length = static_cast<std::uint32_t>(folder.size());
    if (buffer == nullptr || size <= length) return length + 1;  // room for the terminator too
    std::memcpy(buffer, folder.c_str(), length + 1);
    return length;
}

// ---- Program arguments -------------------------------------------------------------------------

// Bytes, as every path here: the same in both encodings.
std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

// ---- Test seams --------------------------------------------------------------------------------------

namespace testing {

void MapDrive(char letter, const std::string& hostFolder) {
    if (!IsDriveLetter(letter)) return;
    std::string root = hostFolder.empty() ? std::string() : StripTrailingSlashes(Absolute(hostFolder));
    if (root == "/") root.clear();
    DriveTable().roots[DriveOf(letter) - 'A'] = root;
}

}  // namespace testing

}  // namespace platform

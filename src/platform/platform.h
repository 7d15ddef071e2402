// The one door to the operating system.
//
// Every other unit reaches files, folders, times, the tick count, keys, the message
// queue and progress receivers through this header. Two backends implement it, chosen
// at build time: win32 (the real Windows API) and posix (the same services on
// Linux, so that the engine, the archive reader and their tests run natively).
//
// Paths handed to this layer are Windows-style texts: "\" as separator, an optional drive
// letter and colon; their characters are in the ANSI code page unless the program chose
// UTF-8 (SetPathEncoding). The posix backend turns "\" into "/"
// and maps each drive root to a host folder (every drive to "/" unless a test maps it
// elsewhere); a path without a drive is taken from the current folder, as on Windows,
// and a path that starts with "\" from the root of the current drive (the drive of the
// last ChangeFolder that named one, C at start). Names are not case-folded on posix.
//
// File operations work in "I/O result" style: they return an IoResult, 0 when done,
// otherwise a code. The codes are the same on both backends: the Windows system error
// codes for what the system refuses (2 file not found, 3 path not found, 4 too many open
// files, 5 access denied, ...) and the run time's own codes for what it detects itself
// (100 read past the end of the file, 101 disk full or short write, 103 file not open).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// <windows.h> makes DeleteFile a macro for DeleteFileA, which would rename ours. A file
// that needs both includes <windows.h> first; the macro is gone from here on.
#ifdef DeleteFile
#undef DeleteFile
#endif

namespace platform {

// ---- Path encoding -------------------------------------------------------------------

// How the characters of the paths handed to this layer, and of those it hands back, are
// encoded. Ansi, the default, is the system's ANSI code page; Utf8 is for a program that
// works in UTF-8 throughout (the installer, dezip), so that a name in any script reaches
// the system whole. The win32 backend converts every path from (and back to) the
// encoding and calls the system's wide-character functions, so Ansi behaves exactly as
// the system's ANSI functions; the posix backend passes the bytes on as they are in both.
// Process-wide and unlocked: set it once at start, before any path is handed over. The
// Windows-only services of winshell.h follow it too.
enum class PathEncoding { Ansi, Utf8 };
void SetPathEncoding(PathEncoding encoding);
PathEncoding GetPathEncoding();

// The program's arguments, its name first, as `argv` gives them but in the path encoding.
// On Windows in Utf8 mode they are read again from the wide command line, since `argv`
// holds them in the ANSI code page, which loses every character outside it; elsewhere,
// and whenever the two readings do not count the same arguments, they are `argv` as it is.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// ---- I/O results -------------------------------------------------------------------

using IoResult = int;

constexpr IoResult IoOk = 0;
constexpr IoResult IoFileNotFound = 2;
constexpr IoResult IoPathNotFound = 3;
constexpr IoResult IoTooManyOpenFiles = 4;
constexpr IoResult IoAccessDenied = 5;
constexpr IoResult IoInvalidHandle = 6;
constexpr IoResult IoSharingViolation = 32; // the file is held by someone who denies this use
constexpr IoResult IoFileExists = 80;       // CreateHeld on a name that exists already
constexpr IoResult IoAlreadyExists = 183; // MakeFolder on a name that exists already
constexpr IoResult IoReadPastEnd = 100;
constexpr IoResult IoDiskFull = 101;
constexpr IoResult IoFileNotOpen = 103;
constexpr IoResult IoInvalidNumericInput = 106;

// The run time's message for an I/O result, in French, as the error box shows it:
// "Fichier introuvable" (2), "Nom de fichier incorrect" (3), "Trop de fichiers ouverts"
// (4), "Accès au fichier refusé" (5), "Lecture au-delà de la fin de fichier" (100),
// "Disque plein" (101), "Saisie numérique incorrecte" (106), else "Erreur E/S %d".
// The texts are UTF-8, as every text of the program.
std::string IoErrorMessage(IoResult code);

// The raising mode of file operations: an exception that carries the code and its text.
class IoError : public std::runtime_error {
public:
    explicit IoError(IoResult code) : std::runtime_error(IoErrorMessage(code)), code_(code) {}
    IoResult Code() const noexcept { return code_; }

private:
    IoResult code_;
};

// ---- Files ---------------------------------------------------------------------------

using FileHandle = std::intptr_t;
constexpr FileHandle NoFile = -1;

IoResult OpenRead(const char* path, FileHandle& file);    // read-only, must exist
// Creates the file, or empties an existing one. A symbolic link at the name's last part is
// replaced by a new file, never written through: an archive cannot make us write where a
// link points. Links to folders higher up the path are followed, as the user made them.
IoResult CreateWrite(const char* path, FileHandle& file);
IoResult Seek(FileHandle file, std::uint64_t offset);  // absolute position from the start
IoResult FileSize(FileHandle file, std::uint64_t& size);
// True when `path` names the very file that `file` is open on: the same device and inode
// on posix, the same volume and file index on Windows (so also through a hard link). A
// symbolic link at the path's last part is not followed, as CreateWrite does not follow it.
bool IsSameFile(FileHandle file, const char* path);
// Read and Write report the byte count actually moved in `done`; a short read at the end
// of the file is not an error (IoOk with done < count). A short write is IoDiskFull.
IoResult Read(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t& done);
IoResult Write(FileHandle file, const void* buffer, std::uint32_t count, std::uint32_t& done);
IoResult Close(FileHandle& file); // sets `file` to NoFile; closing NoFile gives IoFileNotOpen
IoResult DeleteFile(const char* path);
// Creates a new file, open for reading and writing, that nobody else may write to,
// rename or delete while this handle stays open; others may still read it, OpenRead
// included. A name that exists already, even as a link or a folder, is IoFileExists:
// the file is never one that someone else prepared. On posix, which has no share modes,
// the file is made readable and writable by its owner only (0600) and links are not
// followed; inside a folder of MakeUniqueFolder that keeps every other user out.
IoResult CreateHeld(const char* path, FileHandle& file);
// Deletes the file that CreateHeld made as `path` and closes `file` (set to NoFile), so
// that nobody can take the file over between the two, as they could between a Close
// and a DeleteFile. The file is closed even when it cannot be deleted.
IoResult DeleteHeld(FileHandle& file, const char* path);
// Creates a new file in `folder` (which ends in "\", or is empty for the current folder)
// whose name is `prefix` followed by random letters, open for reading and writing, and
// puts its path into `path`. As CreateHeld, it is never a name that exists already (another
// is tried, a few times, before IoFileExists is given up), and DeleteHeld removes it (also
// when it is read-only); unlike CreateHeld, the file gets the permissions of any new file
// (on posix, 0666 narrowed by the umask): it is meant to take a file's place by RenameFile.
// With `permissions` (Unix bits, used on posix only; the low 9 only, never set-uid, set-gid
// or sticky, and none of those 9 counting as none given), it is made with those in place of
// 0666, narrowed by the umask all the same (PermissionsMadeFrom says what it then has).
IoResult CreateUniqueFile(const std::string& folder, const char* prefix, std::string& path, FileHandle& file,
                          std::uint32_t permissions = 0);
// Gives the file `from`, open as `file` (from CreateUniqueFile), the name `to` in the same
// folder and closes it, in one step: whoever opens `to` finds the old file or the new one
// whole, never neither and never a part. With `replace`, a file at `to` is replaced, and
// a link there is replaced itself, never followed; a folder or a read-only file at `to`
// is not (IoAccessDenied). Without it, anything at `to` (a link or a folder included)
// stops the rename with IoFileExists and nothing moves, even when another program makes
// the name at that very moment. On failure `file` is left open on `from` for DeleteHeld
// (NoFile when it could not be kept open; `from` is then deleted by name).
IoResult RenameFile(FileHandle& file, const char* from, const char* to, bool replace);
// Every operation on NoFile gives IoFileNotOpen; a handle the system rejects gives
// IoInvalidHandle. As on Windows, a read-only file is neither replaced by CreateWrite nor
// deleted (IoAccessDenied, on both backends, whoever runs the program), a folder is not
// opened as a file (IoAccessDenied), and writing through a handle of OpenRead is
// IoAccessDenied.

// ---- Folders and attributes -----------------------------------------------------------

constexpr std::uint32_t AttrReadOnly = 0x01;
constexpr std::uint32_t AttrHidden = 0x02;
constexpr std::uint32_t AttrSystem = 0x04;
constexpr std::uint32_t AttrFolder = 0x10;
constexpr std::uint32_t AttrArchive = 0x20;
constexpr std::uint32_t InvalidAttributes = 0xFFFFFFFF; // the failure value, all bits set

IoResult MakeFolder(const char* path);   // one level only: IoPathNotFound without the parent,
                                         // IoAlreadyExists when the name is taken
IoResult ChangeFolder(const char* path); // the process's current folder; 2 or 3 when missing,
                                         // 267 when the path names a file
std::string CurrentFolder();              // Windows-style, without trailing "\" except at a root
// `path` made absolute against the current folder (and drive), Windows-style; "" when it
// cannot be. Names that the folder walk would otherwise read from a moving current folder
// are fixed with it first.
std::string FullPath(const char* path);
IoResult RemoveFolder(const char* path);  // an empty folder only
// Makes a new folder in `parent` (which ends in "\", or is empty for the current folder)
// whose name is `prefix` followed by random letters, and puts its path, with a trailing
// "\", into `folder`. A name that exists already is never taken: another is tried, a
// few times, before IoAlreadyExists is given up. Any other failure to make the folder is
// returned at once. On posix the folder is its owner's only (0700); on Windows it takes
// the rights of `parent`, which for the user's temporary folder are the user's own.
IoResult MakeUniqueFolder(const std::string& parent, const char* prefix, std::string& folder);
std::uint32_t GetAttributes(const char* path);
bool SetAttributes(const char* path, std::uint32_t attributes);

// True when `path` has attributes and they include AttrFolder.
inline bool FolderExists(const char* path) {
    const std::uint32_t attributes = GetAttributes(path);
    return attributes != InvalidAttributes && (attributes & AttrFolder) != 0;
}

// The separators Windows takes in a path: "\" and "/".
constexpr bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// ---- Unix permissions and symbolic links (for tools; Windows has neither here) -------------

// Sets the permission bits of a file or folder to the low 9 bits of `mode` (never set-uid,
// set-gid or sticky). False where the system keeps no such bits (Windows) or refuses. A
// symbolic link at the path's last part is not followed: false, and nothing changes.
bool SetPermissions(const char* path, std::uint32_t mode);
// As SetPermissions, for an open file: no name is looked up, so no link can be met.
bool SetPermissions(FileHandle file, std::uint32_t mode);
// The permission bits a file made new with `asked` ones has (CreateUniqueFile; CreateWrite
// asks 0666): on posix `asked` narrowed by the process's umask, read once per process; 0
// where the system keeps no such bits or the umask cannot be read. A caller that wants
// other bits for a file it has just made sets them; one that has them needs no call.
std::uint32_t PermissionsMadeFrom(std::uint32_t asked);
// True when anything is at `path`, a symbolic link included (even one that leads nowhere).
bool PathExists(const char* path);
// True when `path` itself is a symbolic link (or, on Windows, a reparse point).
bool IsLink(const char* path);
// Makes a symbolic link at `path` whose text is `target`, as given. On Windows this is not
// supported here (ERROR_NOT_SUPPORTED, 50).
IoResult MakeLink(const char* path, const char* target);
// The text of the symbolic link at `path`, as it was made; false when `path` is no link
// (always on Windows, where the tools make none).
bool ReadLink(const char* path, std::string& target);
// The absolute form of an existing `path` with every link on it resolved, Windows-style;
// "" when it does not exist (a link that leads nowhere does not).
std::string ResolvedPath(const char* path);

// ---- Times ----------------------------------------------------------------------------

struct CalendarTime {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

// Sets the last-write time of an open file from a calendar time read as local time,
// leaving the creation and last-access times alone. False when the time is no valid
// calendar time or the system refuses.
bool SetLastWriteTime(FileHandle file, const CalendarTime& local);
// Reads a file's last-write time back as local time (used by tests and tools).
// Windows converts with the time-zone bias in force now, the posix backend with the
// daylight-saving rule of the date itself; so for a date in the other season the two
// stamp files an hour apart, but each reads back what it set.
bool GetLastWriteTime(const char* path, CalendarTime& local);
// Sets the last-write time of a file or folder by name, as SetLastWriteTime does for an
// open file. Folders get theirs once their contents are written, which would change it.
// On posix a symbolic link at the path's last part is stamped itself, never followed.
bool SetLastWriteTimeOf(const char* path, const CalendarTime& local);

// A moment in universal time: seconds since 1970-01-01 00:00:00 UTC (negative before it)
// and the nanoseconds after them (0 to 999,999,999). ZIP's extra fields carry times so.
struct UtcTime {
    std::int64_t Seconds = 0;
    std::uint32_t Nanoseconds = 0;
};

// Sets the last-write time of an open file, or of a file or folder by name, to a moment
// in universal time, to the precision the system keeps; the creation and last-access
// times are left alone. False when the system refuses or cannot hold the moment.
bool SetLastWriteTimeUtc(FileHandle file, const UtcTime& when);
bool SetLastWriteTimeUtcOf(const char* path, const UtcTime& when);
// Reads a file's last-write time back in universal time (used by tests and tools).
bool GetLastWriteTimeUtc(const char* path, UtcTime& when);
// The local calendar time of a moment, to the second; false when it has none.
bool LocalCalendarTime(const UtcTime& when, CalendarTime& local);

// The system's millisecond tick count; it wraps at 2^32, so compare ticks by unsigned
// difference.
std::uint32_t TickCount();

// Lets `milliseconds` pass without doing anything (Sleep).
void Pause(std::uint32_t milliseconds);

// ---- Temporary folder -------------------------------------------------------------------

// As GetTempPathA: writes the folder with its trailing "\" into `buffer` and returns its
// length; returns the length needed (terminator included) when the buffer is too small,
// 0 on failure. The posix backend gives $TMPDIR, else /tmp, through the drive table, so
// the text leads back to the same folder: "C:\tmp\" with the drives as they start.
std::uint32_t TempPath(char* buffer, std::uint32_t size);

// ---- Keys, message queue, progress receivers --------------------------------------------

using WindowHandle = std::uintptr_t; // held at full width everywhere
constexpr WindowHandle NoWindow = 0;

// True when the key with this virtual-key code is down now.
bool KeyDown(int virtualKey);

// Removes and handles every message waiting in the thread's queue, and those that the
// handlers post meanwhile: it returns when the queue is empty. A message that the dialog
// window `dialog` (when not NoWindow) handles as a dialog message goes no further.
// The thread's quit message stops the pump and is posted again, so that the program's
// own message loop still sees it. On posix the queue holds only PostCallback's callbacks.
void PumpMessages(WindowHandle dialog);

// Sends, synchronously, the progress notification WM_COMMAND to `receiver` with wParam
// the id widened with its sign and lParam the address of `cell`; the receiver has
// answered (and may have overwritten the cell) when the call returns.
void SendNotify(WindowHandle receiver, std::int16_t id, std::uint16_t* cell);

// A receiver of progress notifications: on win32 a real hidden window whose WM_COMMAND
// calls `handler`; on posix an in-process registration. Used by tools and tests.
using NotifyHandler = std::function<void(std::int16_t id, std::uint16_t* cell)>;
WindowHandle CreateReceiver(NotifyHandler handler);
void DestroyReceiver(WindowHandle receiver);

// Queues `callback` as a message of the calling thread: it runs on that thread when a
// message pump (ours or the program's loop) dispatches it, never before. Lets tests run
// code "from a message handler".
void PostCallback(std::function<void()> callback);

// ---- Secrets ----------------------------------------------------------------------------

// Overwrites `size` bytes at `data` with zeros in a way the compiler cannot leave out, so
// that a password or a key does not stay in memory once it is no longer needed.
void WipeMemory(void* data, std::size_t size);

// A password's bytes, wiped from memory when the secret goes (or is replaced). It is never
// copied implicitly: one owner, moved from place to place.
class Secret {
public:
    Secret() = default;
    Secret(const void* data, std::size_t size);
    ~Secret() { Wipe(); }
    Secret(Secret&& other) noexcept;
    Secret& operator=(Secret&& other) noexcept;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    const std::uint8_t* Data() const { return bytes_.data(); }
    std::size_t Size() const { return bytes_.size(); }
    bool Empty() const { return bytes_.empty(); }
    bool SameAs(const Secret& other) const { return bytes_ == other.bytes_; }
    Secret Copy() const { return Secret(Data(), Size()); }

private:
    void Wipe();
    std::vector<std::uint8_t> bytes_;
};

// The value of the environment variable `name`, in UTF-8, as a secret; false when it is
// not set.
bool EnvironmentSecret(const char* name, Secret& value);

// Asks for a line on the terminal (not the standard streams, which may be redirected),
// with `prompt` shown and the typed characters not echoed; the line without its end, in
// UTF-8. False when there is no terminal or the read fails (end of input included).
bool ReadSecretLine(const char* prompt, Secret& line);

// ---- Test seams --------------------------------------------------------------------------
// Replace a source of the system by a function of the caller's; nullptr restores it.
namespace testing {
void SetTickSource(std::uint32_t (*source)());
void SetKeySource(bool (*source)(int virtualKey));
// posix only: maps drive `letter` (A-Z, either case) to a host folder; "" restores "/".
void MapDrive(char letter, const std::string& hostFolder);
} // namespace testing

} // namespace platform

// The file side of the platform layer: the same expectations on both backends, so that
// every unit above can count on one set of codes, counts and times wherever it runs.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "file_helpers.h"
#include "platform/platform.h"
#include "testsupport.h"

namespace {

using namespace platform;
using platformtest::WriteWhole;
using testsupport::CurrentFolderGuard;
using testsupport::TempDir;

// Turns raw bytes into a string so a file's content can be compared with a literal in one
// expectation. The iterator pair copies every byte, zero bytes included, where a conversion
// through a C string would stop at the first one.
std::string Bytes(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// Runs open, create and delete in turn on each name and compares the three codes with the row.
// What decides between IoFileNotFound and IoPathNotFound is whether the folder part exists, not
// how much of the name is missing.
TEST(PlatformFiles, MissingFolderAndMissingFileGiveTheirCodes) {
    TempDir dir;
    ASSERT_EQ(WriteWhole(dir.Join("present.txt"), "x"), IoOk);
    struct Case {
        const char* relative;
        IoResult open, create, remove;
    };
    // Only the first row has an existing folder, so only there can a file be created. The last row
    // uses a file as if it were a folder, and that counts as a missing path, just like a folder
    // that is absent.
    const Case cases[] = {
        {"absent.txt", IoFileNotFound, IoOk, IoFileNotFound},
        {"no-folder\\absent.txt", IoPathNotFound, IoPathNotFound, IoPathNotFound},
        {"no-folder\\deeper\\absent.txt", IoPathNotFound, IoPathNotFound, IoPathNotFound},
        {"present.txt\\absent.txt", IoPathNotFound, IoPathNotFound, IoPathNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        const std::string path = dir.Join(c.relative);
        // The handle starts with a junk value, so finding NoFile afterwards proves that a failed
        // OpenRead resets it rather than leaving it alone.
        FileHandle file = 12345;
        EXPECT_EQ(OpenRead(path.c_str(), file), c.open);
        EXPECT_EQ(file, NoFile);
        FileHandle created = NoFile;
        EXPECT_EQ(CreateWrite(path.c_str(), created), c.create);
        // Closed before the deletions below, because an open handle can stand in the way of a
        // deletion on Windows.
        if (created != NoFile) {
            EXPECT_EQ(Close(created), IoOk);
        }
        // Where creation worked, the file is now there and has to go first. Otherwise the last
        // DeleteFile would remove it and return IoOk, and the row's IoFileNotFound for an absent
        // file would never be seen.
        if (c.create == IoOk) {
            ASSERT_EQ(DeleteFile(path.c_str()), IoOk);
        }
        EXPECT_EQ(DeleteFile(path.c_str()), c.remove);
    }
}

// Takes one file through its whole life: written and measured, read back with seeks inside and
// beyond its 10 bytes, refused a write on a read handle, emptied by a second creation and deleted.
// The same variables serve throughout, so a count or size left over from an earlier call would
// show as a wrong value.
TEST(PlatformFiles, WriteReadSeekSizeRoundTrip) {
    TempDir dir;
    const std::string path = dir.Join("data.bin");
    FileHandle file = NoFile;
    ASSERT_EQ(CreateWrite(path.c_str(), file), IoOk);
    ASSERT_NE(file, NoFile);
    const char content[] = "0123456789";
    std::uint32_t done = 0;
    ASSERT_EQ(Write(file, content, 10, done), IoOk);
    EXPECT_EQ(done, 10u);
    std::uint64_t size = 0;
    ASSERT_EQ(FileSize(file, size), IoOk);
    EXPECT_EQ(size, 10u);
    ASSERT_EQ(Close(file), IoOk);
    // Close takes the handle by reference and resets it, so a second Close on the same variable
    // meets NoFile instead of a stale handle.
    EXPECT_EQ(file, NoFile);
    // Reads through the host's own path, not through OpenRead and Read, so a mistake shared by the
    // layer's writing and reading could not hide itself.
    EXPECT_EQ(Bytes(testsupport::ReadBytes(dir.HostJoin("data.bin"))), "0123456789");

    ASSERT_EQ(OpenRead(path.c_str(), file), IoOk);
    ASSERT_EQ(FileSize(file, size), IoOk);
    EXPECT_EQ(size, 10u);
    char buffer[16] = {};
    ASSERT_EQ(Read(file, buffer, 4, done), IoOk);
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // Offsets count from the start of the file. The position is 4 after the first read; seeking to
    // 7 leaves 10 - 7 = 3 bytes, while a seek relative to the position would land at 11 and leave
    // none.
    ASSERT_EQ(Seek(file, 7), IoOk);
    ASSERT_EQ(Read(file, buffer, 16, done), IoOk);  // short read at the end: not an error
    EXPECT_EQ(done, 3u);
    EXPECT_EQ(std::string(buffer, 3), "789");
    // At the end of the file a read succeeds with a count of 0. Callers therefore have to look at
    // the count, not the code, to know that the file is finished.
    ASSERT_EQ(Read(file, buffer, 16, done), IoOk);
    EXPECT_EQ(done, 0u);
    ASSERT_EQ(Seek(file, 100), IoOk);  // past the end, as Windows allows
    ASSERT_EQ(Read(file, buffer, 16, done), IoOk);
    EXPECT_EQ(done, 0u);
    ASSERT_EQ(Seek(file, 0xFFFFFFF0u), IoOk);  // offsets are unsigned: past 2 GiB is no error
    ASSERT_EQ(Read(file, buffer, 16, done), IoOk);
    EXPECT_EQ(done, 0u);
    // After two seeks past the end the handle still works: going back to 0 reads the first bytes
    // again.
    ASSERT_EQ(Seek(file, 0), IoOk);
    ASSERT_EQ(Read(file, buffer, 2, done), IoOk);
    EXPECT_EQ(std::string(buffer, 2), "01");
    EXPECT_EQ(Write(file, "xy", 2, done), IoAccessDenied);  // opened for reading only
    // The count was 2 after the read above, so 0 shows that a failed Write clears it.
    EXPECT_EQ(done, 0u);
    ASSERT_EQ(Close(file), IoOk);

    // Creating an existing file empties it.
    ASSERT_EQ(CreateWrite(path.c_str(), file), IoOk);
    // size still holds 10 from the earlier call, so the 0 below must come from the file as it is
    // now.
    ASSERT_EQ(FileSize(file, size), IoOk);
    EXPECT_EQ(size, 0u);
    ASSERT_EQ(Close(file), IoOk);
    ASSERT_EQ(DeleteFile(path.c_str()), IoOk);
    EXPECT_FALSE(testsupport::FileExists(dir.HostJoin("data.bin")));
}

// Each operation that takes a handle has to recognise NoFile itself and answer with a code, or
// with false for SetLastWriteTime. The count starts at 99 to show that Read clears it even when it
// never reaches a file.
TEST(PlatformFiles, OperationsOnNoFileSayFileNotOpen) {
    FileHandle file = NoFile;
    char buffer[4];
    std::uint32_t done = 99;
    std::uint64_t size = 99;
    EXPECT_EQ(Read(file, buffer, 4, done), IoFileNotOpen);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(Write(file, buffer, 4, done), IoFileNotOpen);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(Seek(file, 0), IoFileNotOpen);
    EXPECT_EQ(FileSize(file, size), IoFileNotOpen);
    EXPECT_EQ(Close(file), IoFileNotOpen);
    // The date is a valid one, so only the handle can be the reason for the refusal.
    EXPECT_FALSE(SetLastWriteTime(file, CalendarTime{2020, 1, 1, 0, 0, 0}));
}

// A folder's name is refused with IoAccessDenied by opening, creating and deleting alike, not with
// a code that says the name is missing. DeleteFile in particular must not remove a folder, even an
// empty one as here; that is left to RemoveFolder.
TEST(PlatformFiles, FoldersAreOpenedAsNothingButFolders) {
    TempDir dir;
    FileHandle file = NoFile;
    EXPECT_EQ(OpenRead(dir.Path().c_str(), file), IoAccessDenied);
    EXPECT_EQ(CreateWrite(dir.Path().c_str(), file), IoAccessDenied);
    EXPECT_EQ(file, NoFile);
    ASSERT_EQ(MakeFolder(dir.Join("sub").c_str()), IoOk);
    EXPECT_EQ(DeleteFile(dir.Join("sub").c_str()), IoAccessDenied);
}

#ifndef _WIN32
// Tries to change a file's permissions and time through a link to it, then looks at the file
// itself. The same permission call on the file's own name succeeds at the end, which shows that
// the link was the reason for the refusal.
TEST(PlatformLinks, PermissionsAndTimesAreNeverGivenThroughALink) {
    TempDir dir;
    ASSERT_EQ(WriteWhole(dir.Join("target.txt"), "t"), IoOk);
    // Sets the mode outright, since the mode of a freshly created file depends on the process's
    // umask and the check below needs a known one.
    ASSERT_EQ(::chmod(dir.HostJoin("target.txt").c_str(), 0644), 0);
    ASSERT_EQ(MakeLink(dir.Join("link").c_str(), "target.txt"), IoOk);
    // The time is noted before the attempts, because the file was only just written and has no
    // fixed time to compare with.
    UtcTime before;
    ASSERT_TRUE(GetLastWriteTimeUtc(dir.Join("target.txt").c_str(), before));
    EXPECT_FALSE(SetPermissions(dir.Join("link").c_str(), 0700));
    // The results of these two calls are not looked at; what counts is that the target's time is
    // the same afterwards.
    SetLastWriteTimeUtcOf(dir.Join("link").c_str(), UtcTime{86400, 0});
    SetLastWriteTimeOf(dir.Join("link").c_str(), CalendarTime{1990, 1, 2, 3, 4, 6});
    struct stat info;
    ASSERT_EQ(::stat(dir.HostJoin("target.txt").c_str(), &info), 0);
    // The mask 07777 keeps the set-uid, set-gid and sticky bits as well as the nine permission
    // bits, and drops the file type that st_mode also carries.
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    UtcTime after;
    ASSERT_TRUE(GetLastWriteTimeUtc(dir.Join("target.txt").c_str(), after));
    EXPECT_EQ(after.Seconds, before.Seconds);
    std::string text;
    ASSERT_TRUE(ReadLink(dir.Join("link").c_str(), text));
    EXPECT_EQ(text, "target.txt");
    // ReadLink answers false for a name that exists but is not a link, so it also tells the two
    // apart.
    EXPECT_FALSE(ReadLink(dir.Join("target.txt").c_str(), text));
    EXPECT_TRUE(SetPermissions(dir.Join("target.txt").c_str(), 0600));
    ASSERT_EQ(::stat(dir.HostJoin("target.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}
#endif

TEST(PlatformFolders, MakeFolderMakesOneLevel) {
    TempDir dir;
    EXPECT_EQ(MakeFolder(dir.Join("a\\b").c_str()), IoPathNotFound);
    // The refused call must not leave the first level behind: a folder "a" made on the way would
    // be found here.
    EXPECT_EQ(GetAttributes(dir.Join("a").c_str()), InvalidAttributes);
    ASSERT_EQ(MakeFolder(dir.Join("a").c_str()), IoOk);
    ASSERT_EQ(MakeFolder(dir.Join("a\\b").c_str()), IoOk);
    EXPECT_EQ(MakeFolder(dir.Join("a\\b").c_str()), IoAlreadyExists);
    ASSERT_EQ(WriteWhole(dir.Join("a\\b\\f.txt"), "f"), IoOk);
    // The name being taken is enough for IoAlreadyExists; it does not matter whether a folder or a
    // file holds it.
    EXPECT_EQ(MakeFolder(dir.Join("a\\b\\f.txt").c_str()), IoAlreadyExists);
    // Looks for the file under a host path with forward slashes, which shows that the backslashes
    // became folder levels and not characters in a file name.
    EXPECT_TRUE(testsupport::FileExists(dir.HostJoin("a/b/f.txt")));
}

TEST(PlatformFolders, AttributesTellFoldersFilesAndFailure) {
    TempDir dir;
    ASSERT_EQ(WriteWhole(dir.Join("f.txt"), "f"), IoOk);
    ASSERT_EQ(MakeFolder(dir.Join("d").c_str()), IoOk);
    const std::uint32_t folder = GetAttributes(dir.Join("d").c_str());
    ASSERT_NE(folder, InvalidAttributes);
    // Only the folder and read-only bits are compared, since other bits, such as AttrArchive, may
    // be set as well. The failure value is ruled out first because its bits say nothing about a
    // file.
    EXPECT_EQ(folder & (AttrFolder | AttrReadOnly), AttrFolder);
    const std::uint32_t file = GetAttributes(dir.Join("f.txt").c_str());
    ASSERT_NE(file, InvalidAttributes);
    EXPECT_EQ(file & (AttrFolder | AttrReadOnly), 0u);
    EXPECT_NE(GetAttributes(dir.Path().c_str()) & AttrFolder, 0u);
    EXPECT_EQ(GetAttributes(dir.Join("absent").c_str()), InvalidAttributes);
    EXPECT_EQ(GetAttributes(dir.Join("absent\\deeper").c_str()), InvalidAttributes);
    EXPECT_FALSE(SetAttributes(dir.Join("absent").c_str(), AttrArchive));
}

TEST(PlatformFolders, ReadOnlyAttributeProtectsAFile) {
    TempDir dir;
    const std::string path = dir.Join("locked.txt");
    ASSERT_EQ(WriteWhole(path, "keep"), IoOk);
    // SetAttributes replaces the attributes rather than adding to them: passing AttrReadOnly here
    // locks the file, and passing AttrArchive alone further down unlocks it again.
    ASSERT_TRUE(SetAttributes(path.c_str(), AttrReadOnly));
    EXPECT_EQ(GetAttributes(path.c_str()) & (AttrReadOnly | AttrFolder), AttrReadOnly);
    FileHandle file = NoFile;
    EXPECT_EQ(CreateWrite(path.c_str(), file), IoAccessDenied);
    // Should the creation wrongly succeed, the handle is closed so that it does not disturb the
    // steps that follow.
    if (file != NoFile) Close(file);
    EXPECT_EQ(DeleteFile(path.c_str()), IoAccessDenied);
    ASSERT_EQ(OpenRead(path.c_str(), file), IoOk);  // still readable
    ASSERT_EQ(Close(file), IoOk);
    ASSERT_TRUE(SetAttributes(path.c_str(), AttrArchive));
    EXPECT_EQ(GetAttributes(path.c_str()) & AttrReadOnly, 0u);
    // CreateWrite empties an existing file, so the content still being there shows that the
    // refusal came before anything was cut off.
    EXPECT_EQ(Bytes(testsupport::ReadBytes(dir.HostJoin("locked.txt"))), "keep");
    EXPECT_EQ(DeleteFile(path.c_str()), IoOk);
}

// Changes folder step by step and creates files by relative names, then finds them through
// absolute host paths. The relative names must therefore have been resolved against the folder
// last changed to.
TEST(PlatformFolders, ChangeFolderServesRelativePaths) {
    TempDir dir;
    // Declared after dir and so destroyed before it, while the temporary folder still exists.
    CurrentFolderGuard guard;
    ASSERT_EQ(MakeFolder(dir.Join("sub").c_str()), IoOk);
    ASSERT_EQ(ChangeFolder(dir.Path().c_str()), IoOk);
    // A missing last part gives IoFileNotFound and a missing earlier part IoPathNotFound, as for
    // files. Both failures leave the current folder where it was, or the relative "sub" below
    // would not be found.
    EXPECT_EQ(ChangeFolder("absent"), IoFileNotFound);
    EXPECT_EQ(ChangeFolder("absent\\deeper"), IoPathNotFound);
    ASSERT_EQ(ChangeFolder("sub"), IoOk);
    ASSERT_EQ(WriteWhole("rel.txt", "relative"), IoOk);
    ASSERT_EQ(MakeFolder("inner"), IoOk);
    ASSERT_EQ(WriteWhole("inner\\deep.txt", "deep"), IoOk);
    EXPECT_EQ(Bytes(testsupport::ReadBytes(dir.HostJoin("sub/rel.txt"))), "relative");
    EXPECT_EQ(Bytes(testsupport::ReadBytes(dir.HostJoin("sub/inner/deep.txt"))), "deep");

    // The current folder, read back, leads to the same place.
    const std::string current = CurrentFolder();
    ASSERT_FALSE(current.empty());
    // No separator at the end, so callers add their own, as the next line does. The root of a
    // drive is the exception: there the backslash belongs to the name.
    EXPECT_NE(current.back(), '\\');
    EXPECT_NE(GetAttributes((current + "\\rel.txt").c_str()), InvalidAttributes);
    EXPECT_EQ(DeleteFile("rel.txt"), IoOk);
}

TEST(PlatformFolders, FullPathMakesANameAbsoluteAgainstTheCurrentFolder) {
    TempDir dir;
    CurrentFolderGuard guard;
    ASSERT_EQ(MakeFolder(dir.Join("sub").c_str()), IoOk);
    ASSERT_EQ(ChangeFolder(dir.Join("sub").c_str()), IoOk);
    const std::string current = CurrentFolder();
    // Neither a.zip nor x\y exists here, so FullPath has to build the name without finding
    // anything on the disk.
    EXPECT_EQ(FullPath("a.zip"), current + "\\a.zip");
    EXPECT_EQ(FullPath("x\\y\\"), current + "\\x\\y\\") << "a folder keeps its final separator";
    EXPECT_EQ(FullPath(dir.Join("q.txt").c_str()), dir.Join("q.txt")) << "an absolute name stays";
    // The first two characters of the current folder are the drive and its colon. With a current
    // folder of C:\t\sub, for example, \top.txt becomes C:\top.txt and the folders drop out.
    EXPECT_EQ(FullPath("\\top.txt"), current.substr(0, 2) + "\\top.txt") << "the current drive's root";
    // The name leads to the same file once the current folder has moved.
    ASSERT_EQ(WriteWhole("here.txt", "here"), IoOk);
    // Taken while "sub" is still the current folder. Once the folder has changed, the bare name
    // here.txt would be looked for one level too high, while the full name still leads to the
    // file.
    const std::string full = FullPath("here.txt");
    ASSERT_EQ(ChangeFolder(dir.Path().c_str()), IoOk);
    EXPECT_NE(GetAttributes(full.c_str()), InvalidAttributes);
}

// Compares the file behind an open handle with the file a name leads to now. It goes by the
// identity of the file, not by its name or content, and a missing name or NoFile gives false
// instead of an error.
TEST(PlatformFiles, IsSameFileTellsTheFileAnOpenHandleIsOn) {
    TempDir dir;
    ASSERT_EQ(WriteWhole(dir.Join("a.bin"), "aaa"), IoOk);
    ASSERT_EQ(WriteWhole(dir.Join("b.bin"), "aaa"), IoOk);
    FileHandle file = NoFile;
    ASSERT_EQ(OpenRead(dir.Join("a.bin").c_str(), file), IoOk);
    EXPECT_TRUE(IsSameFile(file, dir.Join("a.bin").c_str()));
    EXPECT_FALSE(IsSameFile(file, dir.Join("b.bin").c_str())) << "same content, another file";
    EXPECT_FALSE(IsSameFile(file, dir.Join("absent.bin").c_str()));
    EXPECT_FALSE(IsSameFile(NoFile, dir.Join("a.bin").c_str()));
#ifndef _WIN32
    ASSERT_EQ(::link(dir.HostJoin("a.bin").c_str(), dir.HostJoin("hard.bin").c_str()), 0);
    EXPECT_TRUE(IsSameFile(file, dir.Join("hard.bin").c_str())) << "a hard link is the same file";
    ASSERT_EQ(::symlink(dir.HostJoin("a.bin").c_str(), dir.HostJoin("soft.bin").c_str()), 0);
    EXPECT_FALSE(IsSameFile(file, dir.Join("soft.bin").c_str())) << "a link at the last part is not followed";
#endif
    ASSERT_EQ(Close(file), IoOk);
}

#ifndef _WIN32
// A link at the last part of a name is replaced by the new file; what it points at stays.
TEST(PlatformFiles, CreateWriteReplacesALinkInsteadOfWritingThroughIt) {
    TempDir dir;
    ASSERT_EQ(MakeFolder(dir.Join("out").c_str()), IoOk);
    ASSERT_EQ(WriteWhole(dir.Join("target.txt"), "precious"), IoOk);
    ASSERT_EQ(::symlink(dir.HostJoin("target.txt").c_str(), dir.HostJoin("out/file.txt").c_str()), 0);
    // This link leads to a path whose folder does not exist. Following it would fail, or create
    // something at the far end, so both the new file and the absence of "nowhere" are checked.
    ASSERT_EQ(::symlink(dir.HostJoin("nowhere/x").c_str(), dir.HostJoin("out/dangling.txt").c_str()), 0);
    // A link to a folder is replaced too, although the name of a real folder is refused with
    // IoAccessDenied: what matters is the link itself, not what it leads to.
    ASSERT_EQ(::symlink(dir.HostJoin("out").c_str(), dir.HostJoin("out/folder.txt").c_str()), 0);
    for (const char* name : {"file.txt", "dangling.txt", "folder.txt"}) {
        ASSERT_EQ(WriteWhole(dir.Join(std::string("out\\") + name), "new"), IoOk) << name;
        struct stat info;
        // lstat looks at the name itself. stat would follow a link and report a regular file for
        // file.txt even if the link were still there.
        ASSERT_EQ(::lstat(dir.HostJoin(std::string("out/") + name).c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
        EXPECT_EQ(Bytes(testsupport::ReadBytes(dir.HostJoin(std::string("out/") + name))), "new") << name;
    }
    EXPECT_EQ(Bytes(testsupport::ReadBytes(dir.HostJoin("target.txt"))), "precious");
    EXPECT_FALSE(testsupport::FileExists(dir.HostJoin("nowhere")));

    // A linked folder higher up the path is the user's own, and is followed.
    ASSERT_EQ(MakeFolder(dir.Join("real").c_str()), IoOk);
    ASSERT_EQ(::symlink(dir.HostJoin("real").c_str(), dir.HostJoin("out/linked").c_str()), 0);
    ASSERT_EQ(WriteWhole(dir.Join("out\\linked\\in.txt"), "through"), IoOk);
    EXPECT_EQ(Bytes(testsupport::ReadBytes(dir.HostJoin("real/in.txt"))), "through");
}
#endif

TEST(PlatformFolders, ChangeFolderToAFileIsRefused) {
    TempDir dir;
    CurrentFolderGuard guard;
    ASSERT_EQ(WriteWhole(dir.Join("f.txt"), "f"), IoOk);
    const std::string before = CurrentFolder();
    EXPECT_EQ(ChangeFolder(dir.Join("f.txt").c_str()), 267);  // the directory name is invalid
    // A refused change leaves the current folder as it was, so relative names keep their meaning
    // for the caller.
    EXPECT_EQ(CurrentFolder(), before);
}

TEST(PlatformTimes, LocalCalendarTimeRoundTrips) {
    TempDir dir;
    // The times reach from the first to the last that a DOS date can hold, 1980 to 2107, with a
    // leap day between them. The seconds are all even because DOS times count in steps of two.
    const CalendarTime times[] = {
        {2021, 6, 15, 10, 20, 30}, {1999, 12, 31, 23, 59, 58}, {1980, 1, 1, 0, 0, 0},
        {2024, 2, 29, 12, 0, 0},   {2107, 12, 31, 23, 59, 58}, {2000, 3, 26, 1, 30, 0},
    };
    // Every round reuses the same file: CreateWrite empties it and the new stamp replaces the one
    // before, so each value read back has to come from its own round.
    for (const CalendarTime& t : times) {
        SCOPED_TRACE(::testing::Message() << t.Year << "-" << t.Month << "-" << t.Day << " " << t.Hour << ":"
                                          << t.Minute << ":" << t.Second);
        const std::string path = dir.Join("stamped.txt");
        FileHandle file = NoFile;
        ASSERT_EQ(CreateWrite(path.c_str(), file), IoOk);
        std::uint32_t done = 0;
        // Bytes are written before the stamp because a write moves a file's modification time to
        // the present and would undo a stamp set earlier.
        ASSERT_EQ(Write(file, "abc", 3, done), IoOk);
        // Set while still open, after the last write, as the entry extractor does.
        ASSERT_TRUE(SetLastWriteTime(file, t));
        ASSERT_EQ(Close(file), IoOk);
        CalendarTime back;
        ASSERT_TRUE(GetLastWriteTime(path.c_str(), back));
        EXPECT_EQ(back.Year, t.Year);
        EXPECT_EQ(back.Month, t.Month);
        EXPECT_EQ(back.Day, t.Day);
        EXPECT_EQ(back.Hour, t.Hour);
        EXPECT_EQ(back.Minute, t.Minute);
        EXPECT_EQ(back.Second, t.Second);
    }
    CalendarTime none;
    EXPECT_FALSE(GetLastWriteTime(dir.Join("absent").c_str(), none));
}

TEST(PlatformTimes, InvalidCalendarTimesAreRefused) {
    TempDir dir;
    const std::string path = dir.Join("stamped.txt");
    FileHandle file = NoFile;
    ASSERT_EQ(CreateWrite(path.c_str(), file), IoOk);
    const CalendarTime good{2010, 5, 6, 7, 8, 10};
    ASSERT_TRUE(SetLastWriteTime(file, good));
    // Each row breaks one rule and is sound in its other fields, so a refusal can be traced to one
    // check. The last is a real calendar day, but Windows file times start on 1 January 1601, one
    // day later.
    const CalendarTime invalid[] = {
        {1980, 0, 1, 0, 0, 0},    // month 0, as a zeroed DOS date gives
        {1980, 1, 0, 0, 0, 0},    // day 0
        {2001, 13, 1, 0, 0, 0},   // month 13
        {2001, 4, 31, 0, 0, 0},   // April has 30 days
        {2023, 2, 29, 0, 0, 0},   // not a leap year
        {1900, 2, 29, 0, 0, 0},   // centuries are not leap years...
        {2001, 1, 1, 24, 0, 0},   // hour 24
        {2001, 1, 1, 0, 60, 0},   // minute 60
        {2001, 1, 1, 0, 0, 60},   // second 60
        {2001, 1, 1, -1, 0, 0},   // negative hour
        {1600, 12, 31, 0, 0, 0},  // before file times begin
    };
    for (const CalendarTime& t : invalid) {
        SCOPED_TRACE(::testing::Message() << t.Year << "-" << t.Month << "-" << t.Day << " " << t.Hour << ":"
                                          << t.Minute << ":" << t.Second);
        EXPECT_FALSE(SetLastWriteTime(file, t));
    }
    // 2000 is divisible by 400 and so has a 29 February; 1900 is divisible by 100 but not by 400,
    // and its row above is refused.
    EXPECT_TRUE(SetLastWriteTime(file, CalendarTime{2000, 2, 29, 0, 0, 0}));  // ...unless divisible by 400
    ASSERT_TRUE(SetLastWriteTime(file, good));
    ASSERT_EQ(Close(file), IoOk);
    CalendarTime back;
    ASSERT_TRUE(GetLastWriteTime(path.c_str(), back));  // refusals left the good time alone
    EXPECT_EQ(back.Year, 2010);
    EXPECT_EQ(back.Second, 10);
}

TEST(PlatformTemp, TempPathEndsInBackslashAndHoldsFiles) {
    char buffer[300] = {};
    // When the buffer is large enough, the result is the length without the terminator, which is
    // why it equals strlen below.
    const std::uint32_t length = TempPath(buffer, sizeof buffer);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, sizeof buffer);
    EXPECT_EQ(std::strlen(buffer), length);
    EXPECT_EQ(buffer[length - 1], '\\');
    EXPECT_EQ(buffer[1], ':');
    EXPECT_NE(GetAttributes(buffer) & AttrFolder, 0u);

    // Too small a buffer: the length needed, terminator included, and nothing written.
    char small[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(TempPath(small, sizeof small), length + 1);
    // A capacity equal to the length is one short, as the terminator needs a place too. A path of
    // 10 characters given 10 bytes returns 11, the size to ask for next.
    EXPECT_EQ(TempPath(small, length), length + 1);
    EXPECT_EQ(small[0] == '#' || small[0] == '\0', true);
    // The smallest buffer that works: length + 1 bytes. The result falls back to the plain length,
    // so a caller tells success by a result smaller than the capacity it passed.
    std::vector<char> exact(length + 1);
    EXPECT_EQ(TempPath(exact.data(), length + 1), length);
    EXPECT_STREQ(exact.data(), buffer);

    // The name is joined without a separator, relying on the final backslash checked above.
    const std::string path = std::string(buffer) + "vandolier-platform-temp.dat";
    ASSERT_EQ(WriteWhole(path, "temporary"), IoOk);
    FileHandle file = NoFile;
    ASSERT_EQ(OpenRead(path.c_str(), file), IoOk);
    std::uint64_t size = 0;
    ASSERT_EQ(FileSize(file, size), IoOk);
    EXPECT_EQ(size, 9u);
    ASSERT_EQ(Close(file), IoOk);
    EXPECT_EQ(DeleteFile(path.c_str()), IoOk);
}

TEST(PlatformErrors, MessagesAreTheRunTimesFrenchTexts) {
    struct Case {
        IoResult code;
        const char* text;
    };
    // The codes with a text of their own come first; the last four fall back to a general text
    // with the number in it. That fallback also has to take 0 and a negative number, so no code
    // leaves the user without a message.
    const Case cases[] = {
        {2, "Fichier introuvable"},
        {3, "Nom de fichier incorrect"},
        {4, "Trop de fichiers ouverts"},
        {5, "Accès au fichier refusé"},
        {100, "Lecture au-delà de la fin de fichier"},
        {101, "Disque plein"},
        {106, "Saisie numérique incorrecte"},
        {103, "Erreur E/S 103"},
        {0, "Erreur E/S 0"},
        {183, "Erreur E/S 183"},
        {-1, "Erreur E/S -1"},
    };
    for (const Case& c : cases) EXPECT_EQ(IoErrorMessage(c.code), c.text) << c.code;
}

// Caught as std::runtime_error on purpose: general handlers get the readable text from what(), and
// those that need the number reach it by a cast to IoError. A code without its own text, such as
// 42, is still kept unchanged.
TEST(PlatformErrors, IoErrorCarriesCodeAndText) {
    try {
        throw IoError(IoPathNotFound);
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Nom de fichier incorrect");
        const auto* io = dynamic_cast<const IoError*>(&error);
        ASSERT_NE(io, nullptr);
        EXPECT_EQ(io->Code(), IoPathNotFound);
    }
    EXPECT_EQ(IoError(42).Code(), 42);
    EXPECT_STREQ(IoError(42).what(), "Erreur E/S 42");
}

// ---- The temporary archive's services: a new folder, a file nobody else may change ------

#ifndef _WIN32
unsigned ModeOf(const std::string& hostPath) {
    struct stat info {};
    // A file that cannot be examined gives 0, which matches none of the modes the tests expect, so
    // a missing file cannot pass for a private one.
    return stat(hostPath.c_str(), &info) == 0 ? static_cast<unsigned>(info.st_mode & 0777) : 0u;
}
#endif

TEST(PlatformTemp, UniqueFoldersAreNewEveryTime) {
    TempDir dir;
    // MakeUniqueFolder takes the parent with its final backslash and the prefix follows directly,
    // as the comparison below confirms.
    const std::string parent = dir.Path() + "\\";
    std::string first, second;
    ASSERT_EQ(MakeUniqueFolder(parent, "essai-", first), IoOk);
    ASSERT_EQ(MakeUniqueFolder(parent, "essai-", second), IoOk);
    EXPECT_NE(first, second);
    for (const std::string& folder : {first, second}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(folder.compare(0, parent.size() + 6, parent + "essai-"), 0);
        // The prefix "essai-" has 6 characters. Being longer than parent + 6 + 8 means at least 9
        // more: 8 random ones and the final backslash.
        EXPECT_GT(folder.size(), parent.size() + 6 + 8); // random letters after the prefix
        EXPECT_EQ(folder.back(), '\\');
        EXPECT_EQ(GetAttributes(folder.c_str()) & AttrFolder, AttrFolder);
#ifndef _WIN32
        EXPECT_EQ(ModeOf(testsupport::ToHostPath(folder)), 0700u); // its owner's only
#endif
    }

    // A folder that is not empty stays; an empty one goes.
    ASSERT_EQ(WriteWhole(first + "f.txt", "f"), IoOk);
    // Only failure is asked for, not a particular code. The file inside is deleted next, and then
    // the same call succeeds.
    EXPECT_NE(RemoveFolder(first.c_str()), IoOk);
    EXPECT_NE(GetAttributes(first.c_str()), InvalidAttributes);
    ASSERT_EQ(DeleteFile((first + "f.txt").c_str()), IoOk);
    EXPECT_EQ(RemoveFolder(first.c_str()), IoOk);
    EXPECT_EQ(GetAttributes(first.c_str()), InvalidAttributes);

    // Without its parent nothing is made, and the failure is the system's.
    std::string none = "unchanged?";
    EXPECT_EQ(MakeUniqueFolder(dir.Join("absent\\"), "essai-", none), IoPathNotFound);
    // The output name is cleared on failure, so a caller cannot go on with a name left from
    // before.
    EXPECT_EQ(none, "");
}

TEST(PlatformFiles, HeldFileIsAlwaysNew) {
    TempDir dir;
    ASSERT_EQ(WriteWhole(dir.Join("present.txt"), "someone else's"), IoOk);
    ASSERT_EQ(MakeFolder(dir.Join("folder").c_str()), IoOk);
    // A file and a folder holding the name give the same code, IoFileExists. MakeFolder reports a
    // taken name with a different one, IoAlreadyExists.
    for (const char* name : {"present.txt", "folder"}) {
        SCOPED_TRACE(name);
        FileHandle file = 12345;
        EXPECT_EQ(CreateHeld(dir.Join(name).c_str(), file), IoFileExists);
        EXPECT_EQ(file, NoFile);
    }
    // CreateHeld never empties what it finds, unlike CreateWrite, which starts an existing file
    // afresh.
    EXPECT_EQ(Bytes(testsupport::ReadBytes(dir.HostJoin("present.txt"))), "someone else's");
    FileHandle file = NoFile;
    EXPECT_EQ(CreateHeld(dir.Join("absent\\x.dat").c_str(), file), IoPathNotFound);
#ifndef _WIN32
    // A link prepared under the name, even one that leads nowhere, is not followed.
    ASSERT_EQ(symlink(dir.HostJoin("target.txt").c_str(), dir.HostJoin("link.dat").c_str()), 0);
    EXPECT_EQ(CreateHeld(dir.Join("link.dat").c_str(), file), IoFileExists);
    EXPECT_FALSE(testsupport::FileExists(dir.HostJoin("target.txt")));
#endif
}

TEST(PlatformFiles, HeldFileIsReadByOthersButNeitherWrittenNorDeleted) {
    TempDir dir;
    const std::string path = dir.Join("Zip.dat");
    FileHandle held = NoFile;
    ASSERT_EQ(CreateHeld(path.c_str(), held), IoOk);
    std::uint32_t done = 0;
    ASSERT_EQ(Write(held, "payload", 7, done), IoOk);

    // Reading through another handle works while the file is held, as the engine needs.
    FileHandle reader = NoFile;
    // The holder has not closed its handle, so what Write reported as done must already be visible
    // to others and not wait in a buffer until Close.
    ASSERT_EQ(OpenRead(path.c_str(), reader), IoOk);
    char buffer[16] = {};
    ASSERT_EQ(Read(reader, buffer, sizeof buffer, done), IoOk);
    EXPECT_EQ(std::string(buffer, done), "payload");
    EXPECT_EQ(Close(reader), IoOk);

#ifdef _WIN32
    FileHandle writer = NoFile;
    EXPECT_EQ(CreateWrite(path.c_str(), writer), IoSharingViolation);
    EXPECT_EQ(DeleteFile(path.c_str()), IoSharingViolation);
    // With an error_code the rename reports its failure as a value. The overload without one would
    // throw and end the test where failure is the expected result.
    std::error_code renameError;
    std::filesystem::rename(dir.HostJoin("Zip.dat"), dir.HostJoin("moved.dat"), renameError);
    EXPECT_TRUE(renameError) << "renamed while held";
#else
    EXPECT_EQ(ModeOf(testsupport::ToHostPath(path)), 0600u); // no share modes: its owner's only
#endif

    // Deleted through the handle: the name is gone and the handle closed.
    EXPECT_EQ(DeleteHeld(held, path.c_str()), IoOk);
    EXPECT_EQ(held, NoFile);
    EXPECT_EQ(GetAttributes(path.c_str()), InvalidAttributes);
    // The first call reset the handle, so repeating the deletion meets NoFile and does nothing to
    // whatever may have taken the name since.
    EXPECT_EQ(DeleteHeld(held, path.c_str()), IoFileNotOpen);
}

// The file an entry is written into before it takes its name: new, beside the name.
TEST(PlatformFiles, UniqueFilesAreNewAndRemovableThroughTheirHandle) {
    TempDir dir;
    std::string first, second;
    FileHandle a = NoFile, b = NoFile;
    ASSERT_EQ(CreateUniqueFile(dir.Join(""), "~part-", first, a), IoOk);
    ASSERT_EQ(CreateUniqueFile(dir.Join(""), "~part-", second, b), IoOk);
    EXPECT_NE(first, second);
    // rfind with position 0 can match only at the very start, which makes this a test that the
    // name begins with the folder and the prefix.
    EXPECT_EQ(first.rfind(dir.Join("~part-"), 0), 0u) << first;
    std::uint32_t done = 0;
    EXPECT_EQ(Write(a, "data", 4, done), IoOk);
#ifndef _WIN32
    // A read-only file (a umask of 0222 makes one) still goes through its handle.
    ASSERT_EQ(chmod(testsupport::ToHostPath(first).c_str(), 0444), 0);
#endif
    // DeleteFile refuses a read-only file with IoAccessDenied; DeleteHeld has to succeed here, or
    // an unfinished file could not be cleared away.
    EXPECT_EQ(DeleteHeld(a, first.c_str()), IoOk);
    EXPECT_EQ(DeleteHeld(b, second.c_str()), IoOk);
    EXPECT_EQ(GetAttributes(first.c_str()), InvalidAttributes);
    std::string none = "unchanged?";
    FileHandle c = NoFile;
    EXPECT_EQ(CreateUniqueFile(dir.Join("absent\\"), "~part-", none, c), IoPathNotFound);
    EXPECT_EQ(none, "");
    EXPECT_EQ(c, NoFile);
}

#ifndef _WIN32
// An entry's file is made with its permissions as the umask lets them be, and what the
// umask took is given back through the handle: the two together give the bits asked.
TEST(PlatformFiles, UniqueFilesTakeTheirPermissionsAsTheUmaskAllows) {
    // The umask can be read only by setting another, so it is set to 0 and put back at once. It
    // belongs to the whole process: a file created between the two calls would get its permissions
    // unmasked.
    const mode_t mask = umask(0);
    umask(mask);
    TempDir dir;
    for (const std::uint32_t asked : {0600u, 0644u, 0640u, 0755u, 0666u, 0777u, 0444u}) {
        SCOPED_TRACE(::testing::Message() << std::oct << asked);
        // The bits in the umask are taken out of those asked. With a umask of 022, 0666 becomes
        // 0644 and 0777 becomes 0755, while 0600 stays as it is.
        EXPECT_EQ(PermissionsMadeFrom(asked), asked & ~mask);
        std::string path;
        FileHandle file = NoFile;
        ASSERT_EQ(CreateUniqueFile(dir.Join(""), "~part-", path, file, asked), IoOk);
        struct stat info;
        // On posix the handle is the file descriptor itself, so fstat examines the open file
        // without going through its name.
        ASSERT_EQ(fstat(static_cast<int>(file), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, PermissionsMadeFrom(asked));
        std::uint32_t done = 0;
        EXPECT_EQ(Write(file, "data", 4, done), IoOk);  // a read-only file too, through its handle
        // Asks for the set-uid bit on top: 0644 goes in as 04644 and must come back as 0644. The
        // wider mask 07777 below would show the extra bit if it had been kept.
        ASSERT_TRUE(SetPermissions(file, asked | 04000));  // never set-uid
        ASSERT_EQ(fstat(static_cast<int>(file), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, asked);
        EXPECT_EQ(DeleteHeld(file, path.c_str()), IoOk);
    }
    FileHandle none = NoFile;
    EXPECT_FALSE(SetPermissions(none, 0644));
}
#endif

// Files made one after another in a folder, the way an extraction makes them, each renamed
// into place; then the folder is removed and made again under the same name: the next
// files go into the new folder, and a folder that is gone is said to be gone.
TEST(PlatformFiles, FilesGoIntoTheFolderTheirNameNamesNow) {
    TempDir dir;
    ASSERT_EQ(MakeFolder(dir.Join("f").c_str()), IoOk);
    // Does for one file what an extraction does: creates it under a temporary name, writes to it
    // and renames it without replacing. It hands back the code of the first step that failed, so
    // the rounds below can expect a refusal as well as success.
    const auto place = [&dir](const char* name) {
        std::string path;
        FileHandle file = NoFile;
        IoResult made = CreateUniqueFile(dir.Join("f\\"), "~part-", path, file);
        if (made != IoOk) return made;
        std::uint32_t done = 0;
        // Writes a single byte, the first letter of the name, since the names used here are one
        // letter long.
        EXPECT_EQ(Write(file, name, 1, done), IoOk);
        made = RenameFile(file, path.c_str(), dir.Join(std::string("f\\") + name).c_str(), false);
        if (made != IoOk) {
            // After a refused rename the handle is still open and the temporary file still there.
            // Left behind, it would make RemoveFolder fail further down, because the folder would
            // not be empty.
            EXPECT_EQ(DeleteHeld(file, path.c_str()), IoOk);
        }
        return made;
    };
    // The second round repeats everything in a folder made again under the old name. A backend
    // that held on to the first folder from one call to the next would pass round 0 and go wrong
    // after it.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(place("a"), IoOk);
        EXPECT_EQ(place("b"), IoOk);
        EXPECT_EQ(place("b"), IoFileExists);  // never replaced without asking
        EXPECT_EQ(GetAttributes(dir.Join("f\\a").c_str()) & AttrFolder, 0u);
        EXPECT_EQ(GetAttributes(dir.Join("f\\b").c_str()) & AttrFolder, 0u);
        for (const char* name : {"f\\a", "f\\b"}) ASSERT_EQ(DeleteFile(dir.Join(name).c_str()), IoOk);
        ASSERT_EQ(RemoveFolder(dir.Join("f").c_str()), IoOk);
        std::string path;
        FileHandle file = NoFile;
        // Asked while the folder is gone and before it is made again, right after files were
        // created in it without trouble: the answer must come from the disk as it is now.
        EXPECT_EQ(CreateUniqueFile(dir.Join("f\\"), "~part-", path, file), IoPathNotFound);
        ASSERT_EQ(MakeFolder(dir.Join("f").c_str()), IoOk);
    }
}

// The rename that puts a checked file in place: in one step, over a file or a link but
// never over a folder or a read-only file; without replacing, over nothing at all.
TEST(PlatformFiles, RenameFileReplacesOrNeverAsAsked) {
    TempDir dir;
    struct Case {
        const char* what;
        const char* present;  // "file", "readonly", "folder", "link" or "" for nothing
        bool replace;
        IoResult expected;
    };
    const Case cases[] = {
        {"nothing there", "", true, IoOk},
        {"a file, replaced", "file", true, IoOk},
        {"a read-only file", "readonly", true, IoAccessDenied},
        {"a folder", "folder", true, IoAccessDenied},
        {"nothing there, kept", "", false, IoOk},
        {"a file, kept", "file", false, IoFileExists},
        {"a folder, kept", "folder", false, IoFileExists},
#ifndef _WIN32
        {"a link, replaced itself", "link", true, IoOk},
        {"a link, kept", "link", false, IoFileExists},
#endif
    };
    // Each case puts its obstacle at the target, renames a fresh file onto it and clears up, so
    // that the next case starts with a free name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = dir.Join("target.txt");
        const std::string present = c.present;
        if (present == "file" || present == "readonly") {
            ASSERT_EQ(WriteWhole(target, "old"), IoOk);
        }
        if (present == "readonly") {
            ASSERT_TRUE(SetAttributes(target.c_str(), AttrReadOnly));
        }
        if (present == "folder") {
            ASSERT_EQ(MakeFolder(target.c_str()), IoOk);
        }
#ifndef _WIN32
        if (present == "link") {
            ASSERT_EQ(WriteWhole(dir.Join("elsewhere.txt"), "elsewhere"), IoOk);
            // The link's text is relative, so it is resolved in the folder the link lies in, where
            // elsewhere.txt was just written.
            ASSERT_EQ(symlink("elsewhere.txt", dir.HostJoin("target.txt").c_str()), 0);
        }
#endif
        std::string unfinished;
        FileHandle file = NoFile;
        ASSERT_EQ(CreateUniqueFile(dir.Join(""), "~part-", unfinished, file), IoOk);
        std::uint32_t done = 0;
        ASSERT_EQ(Write(file, "new", 3, done), IoOk);
        // On success the rename also ends the use of the handle. On failure it leaves both the
        // handle and the temporary name as they were, so the caller can still delete the file.
        EXPECT_EQ(RenameFile(file, unfinished.c_str(), target.c_str(), c.replace), c.expected);
        if (c.expected == IoOk) {
            EXPECT_EQ(file, NoFile);
            // Checked apart from the content: had the new bytes been written through the link,
            // reading target.txt would show "new" just the same.
            EXPECT_FALSE(IsLink(target.c_str()));
            EXPECT_EQ(Bytes(testsupport::ReadBytes(dir.HostJoin("target.txt"))), "new");
            EXPECT_EQ(GetAttributes(unfinished.c_str()), InvalidAttributes);
        } else {
            EXPECT_NE(file, NoFile) << "still open, for DeleteHeld";
            EXPECT_EQ(DeleteHeld(file, unfinished.c_str()), IoOk);
            if (present == "file" || present == "readonly") {
                EXPECT_EQ(Bytes(testsupport::ReadBytes(dir.HostJoin("target.txt"))), "old");
            }
        }
        if (present == "link") {
            EXPECT_EQ(Bytes(testsupport::ReadBytes(dir.HostJoin("elsewhere.txt"))), "elsewhere");
        }
        // Takes the read-only attribute off, which on Windows would keep the file from being
        // removed. The result is ignored, as in some cases nothing stands at the name.
        SetAttributes(target.c_str(), 0);
        // remove_all copes with a file, a folder, a link or nothing at all, so one call serves all
        // the cases; it removes a link without touching what it leads to.
        std::filesystem::remove_all(dir.HostJoin("target.txt"));
        std::filesystem::remove_all(dir.HostJoin("elsewhere.txt"));
    }
}

#ifndef _WIN32
// A device that is always full stands in for a full disk.
TEST(PlatformFiles, FullDiskIsDiskFull) {
    FileHandle file = NoFile;
    // Drive Z: is not mapped, so this is /dev/full on the host. It opens normally and refuses each
    // write for lack of space, so the error appears at Write and not at CreateWrite.
    ASSERT_EQ(CreateWrite("Z:\\dev\\full", file), IoOk);
    std::uint32_t done = 99;
    EXPECT_EQ(Write(file, "data", 4, done), IoDiskFull);
    EXPECT_EQ(done, 0u);
    // The failed write does not spoil the handle: it still has to be closed, and closing succeeds.
    EXPECT_EQ(Close(file), IoOk);
}

// Drive letters map to host folders on posix; by default every drive is "/".
class PlatformDrives : public ::testing::Test {
  protected:
    // The body runs before the members are destroyed, so the process has left the temporary folder
    // by the time dir_ goes.
    ~PlatformDrives() override {
        platform::testing::MapDrive('C', "");
        platform::testing::MapDrive('Q', "");
        ChangeFolder(saved_.c_str());
    }
    TempDir dir_;
    // Taken as the fixture is built, before a test body maps a drive or changes folder, so it
    // names the place the process was in at the start.
    std::string saved_ = CurrentFolder();
};

TEST_F(PlatformDrives, MappedDriveLandsInsideItsFolder) {
    // The letter is given in lower case and the folder with a final slash, yet the names below use
    // C: and must still lead straight into the folder.
    platform::testing::MapDrive('c', dir_.Host() + "/");
    ASSERT_EQ(MakeFolder("C:\\a"), IoOk);
    ASSERT_EQ(WriteWhole("C:\\a\\b", "mapped"), IoOk);
    EXPECT_EQ(Bytes(testsupport::ReadBytes(dir_.HostJoin("a/b"))), "mapped");
    EXPECT_EQ(GetAttributes("c:/a") & AttrFolder, AttrFolder);  // either case, either separator
    EXPECT_NE(GetAttributes("C:\\"), InvalidAttributes);

    // A path that starts with "\" is on the current drive: the drive of the last
    // ChangeFolder that named one.
    ASSERT_EQ(ChangeFolder("C:\\a"), IoOk);
    EXPECT_EQ(CurrentFolder(), "C:\\a");
    EXPECT_NE(GetAttributes("\\a\\b"), InvalidAttributes);
    EXPECT_NE(GetAttributes("b"), InvalidAttributes);
    // A drive without a backslash is relative to the current folder: with C:\a current, C:b means
    // C:\a\b.
    EXPECT_NE(GetAttributes("C:b"), InvalidAttributes);
    ASSERT_EQ(ChangeFolder("C:\\"), IoOk);
    EXPECT_EQ(CurrentFolder(), "C:\\");

    // Q: starts one level deeper than C:, so Q:\b and C:\a\b are the same host file. Which of the
    // two names works after a bare backslash shows which drive is current.
    platform::testing::MapDrive('Q', dir_.HostJoin("a"));
    EXPECT_NE(GetAttributes("Q:\\b"), InvalidAttributes);
    ASSERT_EQ(ChangeFolder("Q:\\"), IoOk);
    EXPECT_EQ(CurrentFolder(), "Q:\\");
    EXPECT_NE(GetAttributes("\\b"), InvalidAttributes);  // now on Q:
    // On Q: this would be the host's a/a/b, which does not exist; the same name was found above
    // while C: was current.
    EXPECT_EQ(GetAttributes("\\a\\b"), InvalidAttributes);
    EXPECT_NE(GetAttributes("C:\\a\\b"), InvalidAttributes);
}

TEST_F(PlatformDrives, UnmappedDrivesAreTheHostRoot) {
    const std::string host = dir_.Host();
    for (const char* drive : {"Z:", "D:", "c:"}) {
        // substr(2) cuts off the drive that ToPlatformPath puts in front, so each letter can be
        // tried before the same path. A host folder /tmp/x gives Z:\tmp\x\x.txt, for example.
        const std::string path = drive + testsupport::ToPlatformPath(host).substr(2) + "\\x.txt";
        SCOPED_TRACE(path);
        // Each round writes its own drive's name into the one file, so content left by the round
        // before would not match.
        ASSERT_EQ(WriteWhole(path, drive), IoOk);
        EXPECT_EQ(Bytes(testsupport::ReadBytes(dir_.HostJoin("x.txt"))), drive);
    }
}

TEST_F(PlatformDrives, TempPathComesBackThroughTheDriveTable) {
    // With C: leading into dir_, the path from TempPath has to take the mapping into account: a
    // host path simply given the letter C: would be looked up inside dir_.
    platform::testing::MapDrive('C', dir_.Host());
    char buffer[300];
    const std::uint32_t length = TempPath(buffer, sizeof buffer);
    ASSERT_GT(length, 0u);
    const std::string path = std::string(buffer) + "vandolier-drive-temp.dat";
    // The path is handed straight back to the layer. Creating and deleting a file under it shows
    // that the drive it names leads to a real folder.
    ASSERT_EQ(WriteWhole(path, "t"), IoOk);
    EXPECT_EQ(DeleteFile(path.c_str()), IoOk);
}
#endif

}  // namespace

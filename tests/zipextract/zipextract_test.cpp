// The extract-all layer over real files: folder making, listing, whole-archive
// extraction (stored entries built byte by byte, and the reference archives) and the
// rule that keeps entries inside the destination.
#include "zipextract/zipextract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "testsupport.h"
#include "reader_archive.h"
#include "zipbuilder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CurrentFolderGuard;
using testsupport::TempDir;
using zipextract::EntryList;

// hostPath is a path for the host's own file functions, as HostJoin gives it with "/"; the layer
// under test takes the "\" paths that Join gives. Mixing the two makes a check look in the wrong
// place.
std::string ContentOf(const std::string& hostPath) {
    const auto bytes = testsupport::ReadBytes(hostPath);
    return std::string(bytes.begin(), bytes.end());
}

// The error_code overload answers false for a missing path instead of throwing, so the tests can
// use this for EXPECT_FALSE as well.
bool IsHostFolder(const std::string& hostPath) {
    std::error_code ec;
    return fs::is_directory(hostPath, ec);
}

// Every file and folder under a host folder, relative, with "/" separators.
std::set<std::string> Tree(const std::string& hostRoot) {
    // A directory iterator gives its items in no fixed order; the set sorts them, so a test can
    // compare the whole tree with a literal.
    std::set<std::string> out;
    // The iterator throws when hostRoot does not exist. An expected empty tree therefore also
    // proves that the folder itself was made.
    for (const auto& item : fs::recursive_directory_iterator(hostRoot)) {
        std::string rel = fs::relative(item.path(), hostRoot).generic_string();
        // The final "/" tells a folder from a file of the same name, which matters where a file
        // blocks a folder.
        if (item.is_directory()) rel += "/";
        out.insert(rel);
    }
    return out;
}

// Writes through the host path but returns the layer's path, ready for ListArchive or
// ExtractArchive. The archive comes by non-const reference because tests read its offsets once
// Build has run, so call this before using them.
std::string WriteArchive(const TempDir& dir, const std::string& name, readerzip::Archive& archive) {
    testsupport::WriteBytes(dir.HostJoin(name), archive.Build());
    return dir.Join(name);
}

// ---- Folders ----------------------------------------------------------------------------------

TEST(FolderExistsTest, IsTrueOnlyForAnExistingFolder) {
    TempDir dir;
    testsupport::WriteBytes(dir.HostJoin("file.txt"), {1});
    EXPECT_TRUE(zipextract::FolderExists(dir.Path()));
    // A final separator makes no difference to the answer, so destinations can be checked in the
    // form in which they are passed to ExtractArchive.
    EXPECT_TRUE(zipextract::FolderExists(dir.Path() + "\\"));
    EXPECT_FALSE(zipextract::FolderExists(dir.Join("file.txt")));
    EXPECT_FALSE(zipextract::FolderExists(dir.Join("absent")));
    EXPECT_FALSE(zipextract::FolderExists(""));
}

TEST(ForceFoldersTest, MakesEveryMissingFolderFromTheOutermost) {
    TempDir dir;
    // The final "\" is needed for "c" to be made, because the last character is dropped whatever
    // it is; the next test shows the same call without it.
    zipextract::ForceFolders(dir.Join("a\\b\\c\\"));
    EXPECT_TRUE(IsHostFolder(dir.HostJoin("a/b/c")));
    zipextract::ForceFolders(dir.Join("a\\b\\c\\"));  // all there already: nothing to do
    zipextract::ForceFolders(dir.Join("a\\x\\"));      // only the last one missing
    EXPECT_TRUE(IsHostFolder(dir.HostJoin("a/x")));
}

TEST(ForceFoldersTest, DropsTheLastCharacterUnread) {
    TempDir dir;
    // "...\a\b" loses its "b"; the parent of "...\a\" is itself, so nothing is made.
    zipextract::ForceFolders(dir.Join("a\\b"));
    EXPECT_FALSE(testsupport::FileExists(dir.HostJoin("a")));
    EXPECT_EQ(Tree(dir.Host()), std::set<std::string>{});
}

// Paths shorter than three characters once their "\" is dropped are taken for a drive and
// never made: "ab\" would otherwise become a folder of the current one.
TEST(ForceFoldersTest, DoesNothingForAnEmptyPathADriveRootOrAShorterName) {
    TempDir dir;
    // Locals are destroyed in reverse order, so the guard ends before the temporary folder does.
    const CurrentFolderGuard guard;
    ASSERT_EQ(platform::ChangeFolder(dir.Path().c_str()), platform::IoOk);
    // "C:\" leaves "C:" and "ab\" leaves "ab", two characters each, one below the three needed;
    // "\" leaves nothing, and the empty path has no character to drop.
    for (const char* path : {"", "C:\\", "\\", "ab\\", "a\\"}) zipextract::ForceFolders(path);
    EXPECT_EQ(Tree(dir.Host()), std::set<std::string>{});
}

TEST(ForceFoldersTest, ARelativePathIsTakenFromTheCurrentFolderButNeverMakesAShortFirstFolder) {
    CurrentFolderGuard guard;
    TempDir dir;
    ASSERT_EQ(platform::ChangeFolder(dir.Path().c_str()), platform::IoOk);
    // "abc" has just the three characters needed. The short name "de" does no harm further in,
    // because the length counted is that of the whole path so far, "abc\de".
    zipextract::ForceFolders("abc\\de\\");
    EXPECT_TRUE(IsHostFolder(dir.HostJoin("abc/de")));
    // "ab\cd" is long enough itself, but its parent "ab" is two characters and is not made, so
    // "cd" has no folder to go into.
    zipextract::ForceFolders("ab\\cd\\");
    EXPECT_FALSE(testsupport::FileExists(dir.HostJoin("ab")));
}

TEST(ForceFoldersTest, AFileInTheWayIsASilentFailure) {
    TempDir dir;
    testsupport::WriteBytes(dir.HostJoin("blocker"), {1});
    // The call returns normally although nothing could be made. A caller who needs the folder has
    // to look for it afterwards, as the checks below do.
    zipextract::ForceFolders(dir.Join("blocker\\inner\\"));
    EXPECT_FALSE(IsHostFolder(dir.HostJoin("blocker")));
    EXPECT_FALSE(testsupport::FileExists(dir.HostJoin("blocker/inner")));
}

// ---- Listing ----------------------------------------------------------------------------------

TEST(ListArchiveTest, AppendsNamesAndOffsetsInDirectoryOrderKeepingDuplicates) {
    readerzip::Archive a;
    a.entries = {{"z/", ""}, {"z/b.txt", "b"}, {"a.txt", "1"}, {"a.txt", "2"}};
    TempDir dir;
    // Build runs in here, so the local offsets used in the expected list must be read after this
    // line.
    const std::string path = WriteArchive(dir, "a.zip", a);
    // The row already in the list shows that ListArchive appends and does not clear what the
    // caller has gathered.
    EntryList list = {{"kept", 42}};
    EXPECT_TRUE(zipextract::ListArchive(path, list));
    // The sizes are the central directory's: the entries are stored.
    const EntryList expected = {{"kept", 42},
                                {"z\\", a.localOffsets[0], 0, 0},
                                {"z\\b.txt", a.localOffsets[1], 1, 1},
                                {"a.txt", a.localOffsets[2], 1, 1},
                                {"a.txt", a.localOffsets[3], 1, 1}};
    // The two "a.txt" rows have the same name and sizes, so only their offsets tell them apart.
    // Names come out with "\" where the archive has "/".
    EXPECT_EQ(list, expected);
}

TEST(ListArchiveTest, AddsNothingForWhatIsNoReadableArchive) {
    TempDir dir;
    testsupport::WriteBytes(dir.HostJoin("text.zip"), {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
    readerzip::Archive truncated;
    truncated.entries = {{"a.txt", "abc"}};
    auto bytes = truncated.Build();
    // The end record is 22 bytes when no comment follows it, so cutting 30 also takes the last 8
    // bytes of the central directory.
    bytes.resize(bytes.size() - 30);  // end record gone: starts like an archive, no directory
    testsupport::WriteBytes(dir.HostJoin("cut.zip"), bytes);
    for (const char* name : {"text.zip", "cut.zip", "absent.zip"}) {
        // A fresh list for each name, so rows wrongly added for one file cannot hide or cause a
        // failure for the next. The kept row must survive a false result untouched.
        EntryList list = {{"kept", 1}};
        EXPECT_FALSE(zipextract::ListArchive(dir.Join(name), list)) << name;
        EXPECT_EQ(list, (EntryList{{"kept", 1}})) << name;
    }
}

// ---- The path rule ------------------------------------------------------------------------------

struct NameCase {
    const char* name;
    // The answer IsSafeEntryName must give for the name.
    bool safe;
};

// GoogleTest finds this by argument-dependent lookup and prints the name when a case fails;
// without it the struct would show as raw bytes.
void PrintTo(const NameCase& c, std::ostream* out) { *out << '"' << c.name << '"'; }

class SafeEntryNameTest : public ::testing::TestWithParam<NameCase> {};

// A ".." is refused only as a whole part of the path, with either separator: "..a" and "c..d"
// pass, "a/../b" does not, even though it would end up inside the destination. A leading separator
// is refused, and so is a ":" anywhere, which covers drives as well as streams.
TEST_P(SafeEntryNameTest, KeepsEntriesInsideTheDestination) {
    EXPECT_EQ(zipextract::IsSafeEntryName(GetParam().name), GetParam().safe) << GetParam().name;
}

// Device names are matched without regard to case, on what stands before the first dot and without
// trailing spaces, so "nul .txt" and "prn.a.b" are refused. COM and LPT need exactly one digit
// from 1 to 9, where superscript digits count too, as one byte or as UTF-8; "com0", "com10" and a
// bare "lpt" are ordinary names. Cases are named by index because GoogleTest allows no punctuation
// in test names.
INSTANTIATE_TEST_SUITE_P(
    Names, SafeEntryNameTest,
    ::testing::Values(NameCase{"a.txt", true}, NameCase{"dir\\sub\\a.txt", true}, NameCase{"dir\\", true},
                      NameCase{"..a\\b..\\c..d", true}, NameCase{"...\\x", true}, NameCase{".\\x", true},
                      NameCase{"", true}, NameCase{"..", false}, NameCase{"..\\x", false},
                      NameCase{"../x", false}, NameCase{"a\\..\\..\\x", false}, NameCase{"a/../b", false},
                      NameCase{"a\\..", false}, NameCase{"a\\..\\", false}, NameCase{"\\x", false},
                      NameCase{"/x", false}, NameCase{"\\\\server\\share\\x", false},
                      NameCase{"C:\\x", false}, NameCase{"C:x", false}, NameCase{"a\\b:stream", false},
                      NameCase{"c:", false},
                      // Names Windows opens as devices, in any folder, with any extension.
                      NameCase{"NUL.txt", false}, NameCase{"com1.txt", false}, NameCase{"h\\aux", false},
                      NameCase{"Con", false}, NameCase{"prn.a.b", false}, NameCase{"lpt9", false},
                      NameCase{"nul .txt", false}, NameCase{"AUX..", false}, NameCase{"d/CoM5/x", false},
                      NameCase{"COM\xB9.txt", false}, NameCase{"lpt\xC2\xB3", false},
                      NameCase{"com\xC2\xB4", true}, NameCase{"com0", true}, NameCase{"com10", true},
                      NameCase{"lpt", true}, NameCase{"nullable.txt", true}, NameCase{"con_a.txt", true},
                      NameCase{"xnul", true}),
    [](const auto& test) { return "Case" + std::to_string(test.index); });

// ---- Extracting ------------------------------------------------------------------------------------

// A failure as the tests compare it.
struct Failure {
    std::string name;
    // Decides how to read the two fields below: with Skipped or FolderMissing they stay at
    // StatusOk and IoOk, which then does not mean that the entry came out.
    zipextract::EntryFailure::Cause why;
    unzip::ExtractStatus status;
    // The system's reason behind a write error, for example IoPathNotFound; a failure found in the
    // archive's data, such as a wrong CRC, leaves it at IoOk.
    platform::IoResult io;
    bool operator==(const Failure& other) const {
        return name == other.name && why == other.why && status == other.status && io == other.io;
    }
};

void PrintTo(const Failure& f, std::ostream* out) {
    *out << f.name << " (cause " << static_cast<int>(f.why) << ", status " << f.status << ", io " << f.io << ")";
}

// Keeps the order of the result, so comparing the vectors also checks that failures are reported
// in directory order.
std::vector<Failure> Failures(const zipextract::ExtractResult& result) {
    std::vector<Failure> failures;
    for (const auto& f : result.Failures) failures.push_back({f.Name, f.Why, f.Status, f.Io});
    return failures;
}

// The checks are EXPECT, so a wrong first value does not hide the other two. A failure is reported
// at a line in this helper, and only `what` says which call it belongs to.
void ExpectResult(const zipextract::ExtractResult& got, bool read, std::size_t entries, std::size_t notExtracted,
                  const std::string& what) {
    EXPECT_EQ(got.ArchiveRead, read) << what;
    EXPECT_EQ(got.Entries, entries) << what;
    EXPECT_EQ(got.NotExtracted, notExtracted) << what;
}

TEST(ExtractArchiveTest, MakesFolderEntriesAndExtractsFilesInDirectoryOrder) {
    readerzip::Archive a;
    a.entries = {{"img/", ""}, {"img/a.jpg", "jpeg bytes"}, {"deep/er/b.txt", "no folder entry"},
                 {"dup.txt", "first"}, {"dup.txt", "second"}, {"empty/", ""}};
    TempDir dir;
    const std::string path = WriteArchive(dir, "a.zip", a);
    // The count of six includes the two folder entries and both duplicates. The destination does
    // not exist yet; the call has to make it.
    ExpectResult(zipextract::ExtractArchive(path, dir.Join("out\\")), true, 6, 0, "all extracted");
    // Six entries give seven items: the duplicates share one file, while "deep/" and "deep/er/"
    // come from the path of b.txt without entries of their own.
    EXPECT_EQ(Tree(dir.HostJoin("out")), (std::set<std::string>{"img/", "img/a.jpg", "deep/", "deep/er/",
                                                                 "deep/er/b.txt", "dup.txt", "empty/"}));
    EXPECT_EQ(ContentOf(dir.HostJoin("out/img/a.jpg")), "jpeg bytes");
    EXPECT_EQ(ContentOf(dir.HostJoin("out/deep/er/b.txt")), "no folder entry");
    EXPECT_EQ(ContentOf(dir.HostJoin("out/dup.txt")), "second") << "the later duplicate wins";
}

TEST(ExtractArchiveTest, AnEmptyOrUnreadableArchiveOnlyMakesTheDestination) {
    TempDir dir;
    readerzip::Archive empty;
    empty.prefix = std::vector<std::uint8_t>(64, 'p');
    // With no entries there are no directory records, so the directory's offset is simply the end
    // of the 64-byte prefix.
    empty.directoryOffset = 64;
    const std::string emptyPath = WriteArchive(dir, "empty.zip", empty);
    testsupport::WriteBytes(dir.HostJoin("text.zip"), {'n', 'o', 't', ' ', 'a', 'n', ' ', 'a', 'r', 'c'});
    // An archive without entries has no local header in front: the reader does not take it.
    ExpectResult(zipextract::ExtractArchive(emptyPath, dir.Join("one\\two\\")), false, 0, 0, "empty");
    ExpectResult(zipextract::ExtractArchive(dir.Join("text.zip"), dir.Join("three\\")), false, 0, 0, "text");
    ExpectResult(zipextract::ExtractArchive(dir.Join("absent.zip"), dir.Join("four\\")), false, 0, 0, "absent");
    // Both levels of "one\two\" were made although nothing could be read, so a caller cannot take
    // the folder's presence as a sign of success; ArchiveRead tells that.
    EXPECT_EQ(Tree(dir.HostJoin("one")), std::set<std::string>{"two/"});
    EXPECT_EQ(Tree(dir.HostJoin("three")), std::set<std::string>{});
    EXPECT_EQ(Tree(dir.HostJoin("four")), std::set<std::string>{});
}

TEST(ExtractArchiveTest, JoinsADestinationWithoutSeparatorAsItIs) {
    readerzip::Archive a;
    a.entries = {{"x.txt", "x"}};
    TempDir dir;
    const std::string path = WriteArchive(dir, "a.zip", a);
    // The destination goes in front of the name as plain text: "out" and "x.txt" give "outx.txt"
    // beside the folder that was meant. Callers must end it with "\".
    zipextract::ExtractArchive(path, dir.Join("out"));
    EXPECT_EQ(ContentOf(dir.HostJoin("outx.txt")), "x");
    EXPECT_FALSE(testsupport::FileExists(dir.HostJoin("out")));
}

TEST(ExtractArchiveTest, SkipsEntriesThatWouldLeaveTheDestination) {
    readerzip::Archive a;
    a.entries = {{"../up.txt", "escape"},       {"..\\up2.txt", "escape"},  {"sub/../../up3.txt", "escape"},
                 {"/rooted.txt", "escape"},      {"\\rooted2.txt", "escape"}, {"C:/drive.txt", "escape"},
                 {"C:drive2.txt", "escape"},     {"in/../../", ""},           {"kept/inside.txt", "kept"},
                 {"kept/..data/x.txt", "dots"}};
    TempDir dir;
    const std::string path = WriteArchive(dir, "a.zip", a);
    // Eight of the ten are refused, the folder entry "in/../../" among them. "kept/..data/x.txt"
    // is extracted because its ".." is only the start of a longer name.
    ExpectResult(zipextract::ExtractArchive(path, dir.Join("box\\out\\")), true, 10, 8, "escaping names");
    // The tree is taken from the temporary folder, not from "out". With the destination two levels
    // down, "../up.txt" would land in "box/" and show up here.
    EXPECT_EQ(Tree(dir.Host()), (std::set<std::string>{"a.zip", "box/", "box/out/", "box/out/kept/",
                                                        "box/out/kept/inside.txt", "box/out/kept/..data/",
                                                        "box/out/kept/..data/x.txt"}));
    EXPECT_EQ(ContentOf(dir.HostJoin("box/out/kept/inside.txt")), "kept");
}

TEST(ExtractArchiveTest, SkipsDataUnderAnEmptyName) {
    // The numbers are the packed size and the size. Either one above zero is enough to skip a
    // nameless entry, since its output name would be the destination folder itself.
    EXPECT_TRUE(zipextract::IsSkippedEntry("", 5, 0));
    EXPECT_TRUE(zipextract::IsSkippedEntry("", 0, 5));
    EXPECT_FALSE(zipextract::IsSkippedEntry("", 0, 0)) << "nothing to write: the destination itself";
    EXPECT_FALSE(zipextract::IsSkippedEntry("a.txt", 5, 5));
    // The name rule applies here too, whatever the sizes: a device name is skipped even with no
    // data.
    EXPECT_TRUE(zipextract::IsSkippedEntry("nul", 0, 0));

    readerzip::Archive a;
    a.entries = {{"", "data under no name"}, {"after.txt", "after"}};
    TempDir dir;
    const std::string path = WriteArchive(dir, "a.zip", a);
    zipextract::ExtractArchive(path, dir.Join("out\\"));
    // Skipping the nameless entry does not end the run; the entry after it still comes out.
    EXPECT_EQ(Tree(dir.HostJoin("out")), std::set<std::string>{"after.txt"});
}

// The engine's folder walk moves the current folder; relative names are fixed first.
TEST(ExtractArchiveTest, TakesRelativeNamesFromTheFolderCurrentAtTheCall) {
    readerzip::Archive a;
    // Each file goes into a folder of its own, so a relative destination looked up again after the
    // current folder had moved would put the later files elsewhere.
    a.entries = {{"one/a.txt", "a"}, {"two/b.txt", "b"}, {"three/c.txt", "c"}};
    TempDir dir;
    WriteArchive(dir, "a.zip", a);
    {
        // The block ends the guard before the result is checked and before the temporary folder is
        // destroyed.
        const CurrentFolderGuard guard;
        ASSERT_EQ(platform::ChangeFolder(dir.Path().c_str()), platform::IoOk);
        zipextract::ExtractArchive("a.zip", "out\\");
    }
    EXPECT_EQ(Tree(dir.HostJoin("out")),
              (std::set<std::string>{"one/", "one/a.txt", "two/", "two/b.txt", "three/", "three/c.txt"}));
}

TEST(ExtractArchiveTest, CountsEveryEntryThatDidNotComeOutAndGoesOn) {
    using ziptest::StoredEntry;
    ziptest::ZipBuilder zip;
    zip.Add(StoredEntry("good.txt", {'o', 'k'}));
    ziptest::ZipEntry wrongCrc = StoredEntry("crc.txt", {'c'});
    // Only the recorded checksum is changed; the data is intact, so the mismatch shows once the
    // data has been read.
    wrongCrc.Crc ^= 1;
    zip.Add(wrongCrc);
    ziptest::ZipEntry unknownMethod = StoredEntry("method.txt", {'m'});
    unknownMethod.Method = 99;
    zip.Add(unknownMethod);
    ziptest::ZipEntry encrypted = StoredEntry("secret.txt", {'s'});
    // The flag alone makes the entry count as encrypted; its data is still plain, and
    // ExtractArchive is given no password.
    encrypted.Flags = ziptest::FlagEncrypted;
    zip.Add(encrypted);
    zip.Add(StoredEntry("blocked/", {}));          // a file of that name is in the way
    zip.Add(StoredEntry("blocked/inner.txt", {'i'}));
    zip.Add(StoredEntry("../escape.txt", {'e'}));  // refused by the name rule
    zip.Add(StoredEntry("sub/", {}));
    zip.Add(StoredEntry("sub/last.txt", {'l'}));
    TempDir dir;
    zip.WriteTo(dir.HostJoin("mixed.zip"));
    fs::create_directories(dir.HostJoin("out"));
    // This must be in place before the run, so that the entry "blocked/" meets a file where it
    // needs a folder.
    testsupport::WriteBytes(dir.HostJoin("out/blocked"), {'b'});

    const zipextract::ExtractResult result = zipextract::ExtractArchive(dir.Join("mixed.zip"), dir.Join("out\\"));
    // Nine entries less the three that come out, good.txt, sub/ and sub/last.txt, leave six. The
    // last two stand behind the failures and show that the run goes on.
    ExpectResult(result, true, 9, 6, "mixed");
    EXPECT_EQ(Tree(dir.HostJoin("out")),
              (std::set<std::string>{"blocked", "good.txt", "sub/", "sub/last.txt"}));

    // Each failure named, in directory order, with what became of it.
    using Cause = zipextract::EntryFailure::Cause;
    // The blocked folder gives two failures of different kinds: its own entry ends as
    // FolderMissing, while the file inside still goes to the engine and fails there because its
    // path does not exist.
    const std::vector<Failure> expected = {
        {"crc.txt", Cause::Engine, unzip::StatusCrcError, platform::IoOk},
        {"method.txt", Cause::Engine, unzip::StatusUnsupported, platform::IoOk},
        {"secret.txt", Cause::Engine, unzip::StatusEncrypted, platform::IoOk},
        {"blocked\\", Cause::FolderMissing, unzip::StatusOk, platform::IoOk},
        {"blocked\\inner.txt", Cause::Engine, unzip::StatusWriteError, platform::IoPathNotFound},
        {"..\\escape.txt", Cause::Skipped, unzip::StatusOk, platform::IoOk},
    };
    EXPECT_EQ(Failures(result), expected);
}

// A new install whose entry fails (damaged here) keeps the file the last install left, and
// leaves nothing else behind; the entries that are right replace theirs.
TEST(ExtractArchiveTest, AFailedEntryKeepsTheFileAnEarlierInstallLeft) {
    using ziptest::StoredEntry;
    ziptest::ZipBuilder first;
    first.Add(StoredEntry("quiz.dat", {'v', '1'}));
    first.Add(StoredEntry("sub/notes.txt", {'n', '1'}));
    ziptest::ZipBuilder second;
    ziptest::ZipEntry damaged = StoredEntry("quiz.dat", {'v', '2'});
    damaged.Crc ^= 1;
    second.Add(damaged);
    second.Add(StoredEntry("sub/notes.txt", {'n', '2'}));
    TempDir dir;
    first.WriteTo(dir.HostJoin("first.zip"));
    second.WriteTo(dir.HostJoin("second.zip"));
    // Both runs use the same destination, and their order matters: the second must find the files
    // of the first.
    ExpectResult(zipextract::ExtractArchive(dir.Join("first.zip"), dir.Join("out\\")), true, 2, 0, "first");
    ExpectResult(zipextract::ExtractArchive(dir.Join("second.zip"), dir.Join("out\\")), true, 2, 1, "second");
    // The old content can survive only if the new data is checked before it takes the old file's
    // place.
    EXPECT_EQ(ContentOf(dir.HostJoin("out/quiz.dat")), "v1");
    EXPECT_EQ(ContentOf(dir.HostJoin("out/sub/notes.txt")), "n2");
    // The exact tree also rules out an unfinished copy left beside quiz.dat.
    EXPECT_EQ(Tree(dir.HostJoin("out")), (std::set<std::string>{"quiz.dat", "sub/", "sub/notes.txt"}));
}

// A file that cannot be replaced counts as extracted when it already holds the entry's
// data; with other data it is a failure with the system's reason, and stays as it was.
TEST(ExtractArchiveTest, AFileThatCannotBeWrittenButIsAlreadyRightCountsAsExtracted) {
    using ziptest::StoredEntry;
    ziptest::ZipBuilder zip;
    zip.Add(StoredEntry("same.txt", {'s', 'a', 'm', 'e'}));
    zip.Add(StoredEntry("other.txt", {'n', 'e', 'w'}));
    zip.Add(StoredEntry("longer.txt", {'a', 'b'}));
    zip.Add(StoredEntry("free.txt", {'f'}));
    TempDir dir;
    zip.WriteTo(dir.HostJoin("a.zip"));
    fs::create_directories(dir.HostJoin("out"));
    // "longer.txt" holds "abc" where the entry has "ab": the entry's data is the start of the
    // file, so a comparison that stopped at the entry's end would wrongly accept it.
    const std::vector<std::pair<std::string, std::string>> held = {
        {"same.txt", "same"}, {"other.txt", "old"}, {"longer.txt", "abc"}};
    for (const auto& [name, content] : held) {
        testsupport::WriteBytes(dir.HostJoin("out/" + name), {content.begin(), content.end()});
        ASSERT_TRUE(platform::SetAttributes(dir.Join("out\\" + name).c_str(), platform::AttrReadOnly));
    }

    const zipextract::ExtractResult result = zipextract::ExtractArchive(dir.Join("a.zip"), dir.Join("out\\"));

    // Two of four fail: same.txt cannot be replaced either, but it already holds the right data
    // and so is neither counted nor listed as a failure.
    ExpectResult(result, true, 4, 2, "read-only files");
    using Cause = zipextract::EntryFailure::Cause;
    const std::vector<Failure> expected = {
        {"other.txt", Cause::Engine, unzip::StatusWriteError, platform::IoAccessDenied},
        {"longer.txt", Cause::Engine, unzip::StatusWriteError, platform::IoAccessDenied},
    };
    EXPECT_EQ(Failures(result), expected);
    EXPECT_EQ(ContentOf(dir.HostJoin("out/other.txt")), "old");
    EXPECT_EQ(ContentOf(dir.HostJoin("out/free.txt")), "f");
    // Windows does not delete read-only files, so the attribute is cleared before the temporary
    // folder is destroyed.
    for (const auto& entry : held) platform::SetAttributes(dir.Join("out\\" + entry.first).c_str(), 0);
}

// Another program that holds an output file open, denying writes, as a second installer
// does while it writes the same file. Only Windows has such holds.
class HeldFile {
  public:
    // The handle stays open when the constructor returns, and that is the hold. The checks are
    // EXPECT because GoogleTest's ASSERT macros return from the function and cannot be used in a
    // constructor.
    HeldFile(const std::string& path, const std::string& content) : path_(path) {
        EXPECT_EQ(platform::CreateHeld(path.c_str(), file_), platform::IoOk) << path;
        std::uint32_t written = 0;
        EXPECT_EQ(platform::Write(file_, content.data(), static_cast<std::uint32_t>(content.size()), written),
                  platform::IoOk);
    }
    ~HeldFile() { LetGo(); }
    void LetGo() {
        if (file_ != platform::NoFile) platform::Close(file_);
    }

  private:
    std::string path_;
    platform::FileHandle file_ = platform::NoFile;
};

TEST(ExtractArchiveTest, AFileHeldForAMomentByAnotherProgramIsWrittenOnceLetGo) {
#ifndef _WIN32
    // GTEST_SKIP returns from the test, so on other systems the rest is compiled but not run.
    GTEST_SKIP() << "files are held only on Windows";
#endif
    ziptest::ZipBuilder zip;
    zip.Add(ziptest::StoredEntry("first.txt", {'1'}));
    zip.Add(ziptest::StoredEntry("held.txt", {'n', 'e', 'w'}));
    zip.Add(ziptest::StoredEntry("last.txt", {'2'}));
    TempDir dir;
    zip.WriteTo(dir.HostJoin("a.zip"));
    fs::create_directories(dir.HostJoin("out"));
    HeldFile held(dir.Join("out\\held.txt"), "old, being written");
    // The thread uses `held` by reference, so it must be joined while `held` is still alive. The
    // hold is taken before the thread starts, so the extraction cannot reach the file before it is
    // held.
    std::thread other([&held] {
        platform::Pause(400);
        held.LetGo();
    });

    const zipextract::ExtractResult result = zipextract::ExtractArchive(dir.Join("a.zip"), dir.Join("out\\"));
    // Joined before any check: destroying a thread that is still joinable ends the whole program.
    other.join();

    // No failure is reported, so an output that is held at first has to be tried again until it is
    // free.
    ExpectResult(result, true, 3, 0, "held for a moment");
    EXPECT_EQ(ContentOf(dir.HostJoin("out/held.txt")), "new");
    EXPECT_EQ(ContentOf(dir.HostJoin("out/last.txt")), "2");
}

TEST(ExtractArchiveTest, AFileThatStaysHeldIsReportedUnlessItIsAlreadyRight) {
#ifndef _WIN32
    GTEST_SKIP() << "files are held only on Windows";
#endif
    ziptest::ZipBuilder zip;
    zip.Add(ziptest::StoredEntry("right.txt", {'s', 'a', 'm', 'e'}));
    zip.Add(ziptest::StoredEntry("wrong.txt", {'n', 'e', 'w'}));
    TempDir dir;
    zip.WriteTo(dir.HostJoin("a.zip"));
    fs::create_directories(dir.HostJoin("out"));
    // The hold denies writing but not reading, so the file's content can still be compared with
    // the entry; this one matches and is not reported.
    HeldFile right(dir.Join("out\\right.txt"), "same");
    HeldFile wrong(dir.Join("out\\wrong.txt"), "old");

    const zipextract::ExtractResult result = zipextract::ExtractArchive(dir.Join("a.zip"), dir.Join("out\\"));

    ExpectResult(result, true, 2, 1, "held for good");
    const std::vector<Failure> expected = {
        {"wrong.txt", zipextract::EntryFailure::Cause::Engine, unzip::StatusWriteError, platform::IoSharingViolation},
    };
    EXPECT_EQ(Failures(result), expected);
    // Released before the content is read, so the check opens a file that nobody holds.
    wrong.LetGo();
    EXPECT_EQ(ContentOf(dir.HostJoin("out/wrong.txt")), "old");
}

TEST(HoldsEntryTest, IsTrueOnlyForExactlyTheEntrysData) {
    const ziptest::Bytes data = testsupport::NoiseBytes(70000, 3);  // past one window of output
    ziptest::ZipBuilder zip;
    zip.Add(ziptest::StoredEntry("data.bin", data));
    TempDir dir;
    zip.WriteTo(dir.HostJoin("a.zip"));
    EntryList entries;
    ASSERT_TRUE(zipextract::ListArchive(dir.Join("a.zip"), entries));
    ASSERT_EQ(entries.size(), 1u);
    struct Case {
        const char* what;
        ziptest::Bytes content;
        bool holds;
    };
    ziptest::Bytes changed = data;
    // A change far from both ends: comparing only the length, the start or the end would miss it.
    changed[40000] ^= 1;
    // The files of 69999 and 70001 bytes agree with the entry as far as the shorter side goes, so
    // equal bytes are not enough; both must end together.
    const Case cases[] = {
        {"the same bytes", data, true},
        {"one byte changed", changed, false},
        {"one byte short", ziptest::Bytes(data.begin(), data.end() - 1), false},
        {"one byte more", [&] { auto more = data; more.push_back(0); return more; }(), false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        testsupport::WriteBytes(dir.HostJoin("file.bin"), c.content);
        EXPECT_EQ(zipextract::HoldsEntry(dir.Join("a.zip"), entries[0], dir.Join("file.bin")), c.holds) << c.what;
    }
    EXPECT_FALSE(zipextract::HoldsEntry(dir.Join("a.zip"), entries[0], dir.Join("absent.bin"))) << "no file";
    // A path that cannot be read as a file gives a plain false, not an error.
    EXPECT_FALSE(zipextract::HoldsEntry(dir.Join("a.zip"), entries[0], dir.Path())) << "a folder";
}

// A directory that stops at damage has lost what its end record counts beyond the entries
// listed, and at least one entry even when the end record counts no more than were listed.
TEST(ExtractArchiveTest, CountsWhatADamagedDirectoryLost) {
    constexpr std::size_t EndRecordCountsAt = 8;  // entries on this disk, then in all: 2 bytes each
    struct Case {
        const char* what;
        // Counted from zero, as an index into centralOffsets.
        std::size_t brokenSignature;  // the directory record whose signature is broken
        std::uint16_t declared;       // the end record's two entry counts
        std::size_t listed, notExtracted;
    };
    // First case: the walk stops at record 1 with one entry listed, and 3 - 1 = 2 are lost. Second
    // case: two are listed and 2 - 2 = 0, but the broken record itself shows that something is
    // missing, so the count is 1.
    const Case cases[] = {
        {"the second of three broken", 1, 3, 1, 2},
        {"the third broken, the end record counting two", 2, 2, 2, 1},
    };
    for (const Case& c : cases) {
        readerzip::Archive a;
        a.entries = {{"one.txt", "first"}, {"two.txt", "second"}, {"three.txt", "third"}};
        readerzip::Bytes bytes = a.Build();
        // Flipping every bit of one signature byte is sure to make it wrong. The offsets are those
        // of the Build call above.
        bytes[a.centralOffsets[c.brokenSignature] + 2] ^= 0xFF;
        const std::size_t counts = a.endRecordAt + EndRecordCountsAt;
        // Both counts get the same value, low byte first: 3 becomes 03 00.
        for (const std::size_t at : {counts, counts + 2}) {
            bytes[at] = static_cast<std::uint8_t>(c.declared & 0xFF);
            bytes[at + 1] = static_cast<std::uint8_t>(c.declared >> 8);
        }
        TempDir dir;
        testsupport::WriteBytes(dir.HostJoin("damaged.zip"), bytes);
        ExpectResult(zipextract::ExtractArchive(dir.Join("damaged.zip"), dir.Join("out\\")), true, c.listed,
                     c.notExtracted, c.what);
        // None of the names has a folder part, so the number of items in the tree is the number of
        // files that came out.
        EXPECT_EQ(Tree(dir.HostJoin("out")).size(), c.listed) << c.what;
    }
}

// ---- Reference archives ------------------------------------------------------------------------

struct FixtureFile {
    // Relative to the destination, with "/", because it is joined to a host path.
    const char* path;
    std::uint32_t crc;
};

void ExpectExtracted(const std::string& archive, const std::vector<FixtureFile>& files,
                     const std::set<std::string>& tree) {
    TempDir dir;
    zipextract::ExtractArchive(testsupport::Fixture(archive), dir.Join("out\\"));
    std::set<std::string> got = Tree(dir.HostJoin("out"));
    // The entry with a non-ASCII name is checked through its CRC only.
    std::set<std::string> ascii;
    for (const std::string& item : got)
        if (std::none_of(item.begin(), item.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            ascii.insert(item);
    EXPECT_EQ(ascii, tree) << archive;
    // Exactly one item beyond the ASCII tree is expected; its name is not compared, since only its
    // presence is counted here.
    EXPECT_EQ(got.size(), tree.size() + 1) << archive << ": the non-ASCII name";
    for (const FixtureFile& f : files) {
        const auto bytes = testsupport::ReadBytes(dir.HostJoin(std::string("out/") + f.path));
        // The checksum is worked out again from the file on disk, so the check does not rest on
        // the engine's own verdict.
        EXPECT_EQ(testsupport::ReferenceCrc32(bytes.data(), bytes.size()), f.crc) << archive << " " << f.path;
    }
}

TEST(ExtractArchiveReferenceTest, ExtractsTheStoredArchive) {
    SKIP_WITHOUT_FIXTURES();
    ExpectExtracted("stored-mixed.zip", {{"exe/test.exe", 0xcfb109c8}, {"jpg/test.jpg", 0x088814e3}},
                    {"Empty/", "exe/", "exe/test.exe", "jpg/", "jpg/test.jpg"});
}

// The checksums and tree are the same as for the stored archive, so both methods must give
// identical files.
TEST(ExtractArchiveReferenceTest, ExtractsTheDeflatedArchive) {
    SKIP_WITHOUT_FIXTURES();
    ExpectExtracted("deflate-mixed.zip", {{"exe/test.exe", 0xcfb109c8}, {"jpg/test.jpg", 0x088814e3}},
                    {"Empty/", "exe/", "exe/test.exe", "jpg/", "jpg/test.jpg"});
}

}  // namespace

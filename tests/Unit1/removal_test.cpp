// The record an install keeps for its removal: written and read back, damaged lines
// skipped, and an earlier install's record merged with a new one.
#include "Unit1/removal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Picks values at the edges of the format: sizes 0 and 2^64 - 1, checksums 0 and ffffffff, a
// letter outside ASCII and a path with a tab in it.
InstallRecord Sample() {
    InstallRecord record;
    record.QuizFolder = "C:\\Program Files\\ZEB\\Le vandolier\\";
    record.Folders = {"C:\\Program Files\\ZEB\\", "C:\\Program Files\\ZEB\\Le vandolier\\"};
    // In the third path, \t is a real tab, the character that also separates the fields. It
    // survives because the path is the last field of its line and takes all that remains.
    record.Files = {{"C:\\Program Files\\ZEB\\Le vandolier\\question.txt", 1234, 0x0badf00d},
                    {"C:\\Users\\Łukasz\\Desktop\\ZEB.lnk", 0, 0xffffffff},
                    {"C:\\a b\\\tabbed name.jpg", 18446744073709551615ull, 0}};
    return record;
}

void ExpectSame(const InstallRecord& got, const InstallRecord& expected) {
    EXPECT_EQ(got.QuizFolder, expected.QuizFolder);
    EXPECT_EQ(got.Folders, expected.Folders);
    // Stops here on a difference, since the loop uses the same index in both lists.
    ASSERT_EQ(got.Files.size(), expected.Files.size());
    for (std::size_t i = 0; i < got.Files.size(); ++i) {
        EXPECT_EQ(got.Files[i].Path, expected.Files[i].Path) << i;
        EXPECT_EQ(got.Files[i].Size, expected.Files[i].Size) << i;
        EXPECT_EQ(got.Files[i].Crc, expected.Files[i].Crc) << i;
    }
}

TEST(RemovalRecordTest, ReadsBackWhatItWrote) {
    ExpectSame(ParseRecord(RecordText(Sample())), Sample());
}

TEST(RemovalRecordTest, SkipsLinesItCannotReadAndTakesWindowsLineEnds) {
    // Sizes are decimal and checksums hexadecimal: "12" reads as 12 and "0000000a" as 10. Good and
    // bad lines are mixed, so a bad one must be passed over without ending the reading. A final
    // line that has no line end still counts.
    const std::string text =
        "quiz\tC:\\q\\\r\n"
        "file\t12\t0000000a\tC:\\q\\good.txt\r\n"
        "file\t12\tC:\\q\\no crc.txt\n"  // a field missing
        "file\tx\t0000000a\tC:\\q\\bad size.txt\n"
        "file\t12\tzz\tC:\\q\\bad crc.txt\n"
        "file\t12\t0000000a\t\n"  // no path
        "folder\t\n"
        "unknown\tC:\\x\n"
        "\n"
        "folder\tC:\\q\\\n"
        "file\t5\t000000ff\tC:\\q\\cut";  // the last line without its end
    const InstallRecord record = ParseRecord(text);
    // The carriage return of a Windows line end must not stay in the path.
    EXPECT_EQ(record.QuizFolder, "C:\\q\\");
    EXPECT_EQ(record.Folders, std::vector<std::string>{"C:\\q\\"});
    ASSERT_EQ(record.Files.size(), 2u);
    EXPECT_EQ(record.Files[0].Path, "C:\\q\\good.txt");
    EXPECT_EQ(record.Files[0].Size, 12u);
    EXPECT_EQ(record.Files[0].Crc, 10u);
    EXPECT_EQ(record.Files[1].Path, "C:\\q\\cut");
    EXPECT_EQ(ParseRecord("").Files.size(), 0u);
}

TEST(RemovalRecordTest, AMergeKeepsTheEarlierFirstAndAddsOnlyWhatIsNew) {
    InstallRecord earlier = Sample();
    InstallRecord later;
    // The first folder is the second one of Sample in lower case, so it must not be added again.
    later.Folders = {"c:\\program files\\zeb\\le vandolier\\",
                     "C:\\ProgramData\\Start Menu\\Programs\\ZEB\\"};
    later.Files = {{"C:\\PROGRAM FILES\\ZEB\\LE VANDOLIER\\QUESTION.TXT", 99, 1}, {"C:\\new.txt", 1, 2}};
    MergeRecord(earlier, later);
    // Two earlier folders and one new one; the new entry goes last, so the earlier order is kept.
    ASSERT_EQ(earlier.Folders.size(), 3u);
    EXPECT_EQ(earlier.Folders[2], "C:\\ProgramData\\Start Menu\\Programs\\ZEB\\");
    // Three earlier files and one new one. The repeated file keeps its recorded size of 1234, and
    // the later 99 is dropped.
    ASSERT_EQ(earlier.Files.size(), 4u);
    EXPECT_EQ(earlier.Files[0].Size, 1234u);  // the same file, named in another case: not twice
    EXPECT_EQ(earlier.Files[3].Path, "C:\\new.txt");
}

}  // namespace

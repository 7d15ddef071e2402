// Where the install goes and how programs are started, for every system the plan can
// meet: ZEB in the 64-bit or the 32-bit program folder, in both, in neither; elevated or
// not. The facts are handed in, so no case needs the system that has it.
#include "Unit1/placement.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

// Also the fallback: the last case of the table expects this folder when the system names none.
constexpr const char* Programs64 = "C:\\Program Files";
constexpr const char* Programs32 = "C:\\Program Files (x86)";

// `programFolders` is in order of preference and `files` is the whole disk as the plan sees it.
// The expected folder ends with a separator, the program folders do not.
struct PlanCase {
    const char* what;
    bool elevated;
    std::vector<std::string> programFolders;
    std::set<std::string> files;  // the files that exist
    const char* zebProgram;       // "" when ZEB is not installed
    const char* quizFolder;
    Raccourcis::Scope shortcuts;
    LaunchWay launch;
};

void PrintTo(const PlanCase& c, std::ostream* out) { *out << c.what; }

class PlanInstallTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanInstallTest, FollowsZebAndTheElevation) {
    const PlanCase& c = GetParam();
    SystemFacts facts;
    facts.Elevated = c.elevated;
    facts.ProgramFolders = c.programFolders;
    // Stands in for the disk. The match is exact, case included, so a table entry must spell the
    // path just as PlanInstall builds it: program folder, then "\ZEB\ZEB.exe".
    facts.IsFile = [&c](const std::string& path) { return c.files.count(path) != 0; };

    const InstallPlan plan = PlanInstall(facts);

    EXPECT_EQ(plan.ZebProgram, c.zebProgram);
    // ZebInstalled must agree with ZebProgram: true exactly when a program was found.
    EXPECT_EQ(plan.ZebInstalled(), std::string(c.zebProgram) != "");
    EXPECT_EQ(plan.QuizFolder, c.quizFolder);
    // Holds when ZEB is missing too: ZebFolder is then the place where it would go, with its final
    // separator, as in "C:\Program Files\ZEB\" followed by "Le vandolier\".
    EXPECT_EQ(plan.ZebFolder + "Le vandolier\\", plan.QuizFolder) << "the quiz goes beside ZEB";
    EXPECT_EQ(plan.Shortcuts, c.shortcuts);
    EXPECT_EQ(plan.Launch, c.launch);
}

// The order decides: the first folder wins when ZEB is in both, and also when it is in neither.
const std::vector<std::string> BothFolders = {Programs64, Programs32};

// Two independent choices are crossed here. The folder follows the first program folder that holds
// ZEB\ZEB.exe, or else the first one listed; another program in that folder, such as Autre.exe,
// does not count as ZEB. Elevation alone sets the rest: AllUsers and ThroughShell when elevated,
// CurrentUser and Direct when not.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlanInstallTest,
    ::testing::Values(
        PlanCase{"ZEB in the 64-bit program folder, not elevated", false, BothFolders,
                 {"C:\\Program Files\\ZEB\\ZEB.exe"}, "C:\\Program Files\\ZEB\\ZEB.exe",
                 "C:\\Program Files\\ZEB\\Le vandolier\\", Raccourcis::Scope::CurrentUser, LaunchWay::Direct},
        PlanCase{"a 32-bit ZEB on 64-bit Windows, elevated", true, BothFolders,
                 {"C:\\Program Files (x86)\\ZEB\\ZEB.exe"}, "C:\\Program Files (x86)\\ZEB\\ZEB.exe",
                 "C:\\Program Files (x86)\\ZEB\\Le vandolier\\", Raccourcis::Scope::AllUsers,
                 LaunchWay::ThroughShell},
        PlanCase{"ZEB in both: the 64-bit one, where it has always been", true, BothFolders,
                 {"C:\\Program Files\\ZEB\\ZEB.exe", "C:\\Program Files (x86)\\ZEB\\ZEB.exe"},
                 "C:\\Program Files\\ZEB\\ZEB.exe", "C:\\Program Files\\ZEB\\Le vandolier\\",
                 Raccourcis::Scope::AllUsers, LaunchWay::ThroughShell},
        PlanCase{"ZEB nowhere: the quiz waits in the 64-bit program folder", false, BothFolders, {}, "",
                 "C:\\Program Files\\ZEB\\Le vandolier\\", Raccourcis::Scope::CurrentUser, LaunchWay::Direct},
        PlanCase{"ZEB nowhere, elevated", true, BothFolders, {"C:\\Program Files\\ZEB\\Autre.exe"}, "",
                 "C:\\Program Files\\ZEB\\Le vandolier\\", Raccourcis::Scope::AllUsers, LaunchWay::ThroughShell},
        PlanCase{"32-bit Windows: one program folder", false, {"C:\\Programmes"},
                 {"C:\\Programmes\\ZEB\\ZEB.exe"}, "C:\\Programmes\\ZEB\\ZEB.exe",
                 "C:\\Programmes\\ZEB\\Le vandolier\\", Raccourcis::Scope::CurrentUser, LaunchWay::Direct},
        PlanCase{"a program folder in any script", true, {"D:\\Программы"}, {"D:\\Программы\\ZEB\\ZEB.exe"},
                 "D:\\Программы\\ZEB\\ZEB.exe", "D:\\Программы\\ZEB\\Le vandolier\\", Raccourcis::Scope::AllUsers,
                 LaunchWay::ThroughShell},
        PlanCase{"no program folder named by the system", false, {}, {}, "",
                 "C:\\Program Files\\ZEB\\Le vandolier\\", Raccourcis::Scope::CurrentUser, LaunchWay::Direct}),
    [](const auto& test) { return "Case" + std::to_string(test.index); });

// The same rule as in the plan, checked on the function by itself.
TEST(ChooseLaunchTest, ElevatedLaunchesGoThroughTheShell) {
    EXPECT_EQ(ChooseLaunch(true), LaunchWay::ThroughShell);
    EXPECT_EQ(ChooseLaunch(false), LaunchWay::Direct);
}

// Covers a path with the separator, one without, which comes back unchanged, and the empty string,
// which has no last character to look at.
TEST(WithoutTrailingSeparatorTest, DropsOnlyAFinalSeparator) {
    EXPECT_EQ(WithoutTrailingSeparator("C:\\Program Files\\ZEB\\"), "C:\\Program Files\\ZEB");
    EXPECT_EQ(WithoutTrailingSeparator("C:\\Program Files\\ZEB"), "C:\\Program Files\\ZEB");
    EXPECT_EQ(WithoutTrailingSeparator(""), "");
}

// The running system's facts, as Wine gives them: both program folders, 64-bit first.
TEST(ReadSystemFactsTest, NamesTheSystemsProgramFolders) {
    const SystemFacts facts = ReadSystemFacts();
    // An ASSERT, because the checks below index into the list.
    ASSERT_FALSE(facts.ProgramFolders.empty());
    for (const std::string& folder : facts.ProgramFolders) {
        EXPECT_FALSE(folder.empty());
        // PlanInstall's table gives its folders without a final separator, so the real facts must
        // come in the same form.
        EXPECT_NE(folder.back(), '\\') << folder;
    }
#ifdef _WIN64
    // Checked in the 64-bit build alone, as a 32-bit Windows has a single program folder.
    ASSERT_EQ(facts.ProgramFolders.size(), 2u);
    // The 32-bit folder has to come second, since the plan prefers the earlier one when ZEB is in
    // both.
    EXPECT_NE(facts.ProgramFolders[1].find("(x86)"), std::string::npos) << facts.ProgramFolders[1];
    EXPECT_EQ(facts.ProgramFolders[0].find("(x86)"), std::string::npos) << facts.ProgramFolders[0];
#endif
    ASSERT_TRUE(facts.IsFile);
    // The folder does exist, so this shows that IsFile tests for a file and not for mere
    // existence.
    EXPECT_FALSE(facts.IsFile(facts.ProgramFolders[0])) << "a folder is no file";
}

}  // namespace

// The installer's switches as administrators type them, and the exit status of each end.
#include "Unit1/switches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Hands over just the arguments, with no program name in front, so index 0 is already a switch. An
// empty list passes a count of 0, and its data pointer may then be null.
Switches Read(const std::vector<const char*>& arguments) {
    return ReadSwitches(static_cast<int>(arguments.size()), arguments.data());
}

// Each spelling is read alone, and the other fields are checked too, so a silent switch that also
// set Help or Uninstall, or was kept as unknown, would fail.
TEST(SwitchesTest, EverySilentSpellingInAnyCaseAndWithADash) {
    for (const char* spelling :
         {"/S", "/s", "-S", "-s", "/SILENT", "/silent", "-Silent", "/VERYSILENT", "/verysilent",
          "/SUPPRESSMSGBOXES", "/SuppressMsgBoxes", "-suppressmsgboxes"}) {
        const Switches switches = Read({spelling});
        EXPECT_TRUE(switches.Silent) << spelling;
        EXPECT_FALSE(switches.Help) << spelling;
        EXPECT_FALSE(switches.Uninstall) << spelling;
        EXPECT_EQ(switches.Unknown, "") << spelling;
    }
}

TEST(SwitchesTest, HelpAndUninstallAndTheirMixes) {
    for (const char* spelling : {"/?", "-?"})
        EXPECT_TRUE(Read({spelling}).Help) << spelling;
    // Switches add up: /S after /uninstall sets Silent without clearing Uninstall, whereas
    // -UnInstall alone leaves Silent off.
    const Switches quietRemoval = Read({"/uninstall", "/S"});
    EXPECT_TRUE(quietRemoval.Uninstall);
    EXPECT_TRUE(quietRemoval.Silent);
    const Switches removal = Read({"-UnInstall"});
    EXPECT_TRUE(removal.Uninstall);
    EXPECT_FALSE(removal.Silent);
    const Switches none = Read({});
    EXPECT_FALSE(none.Silent || none.Help || none.Uninstall);
    EXPECT_EQ(none.Unknown, "");
}

// Matching is exact apart from letter case and the choice of "/" or "-": a second slash or a
// trailing space makes an argument unknown, and it is kept just as typed. In the case with three
// arguments /S is accepted, /D=C:\x is kept and the later /y does not replace it.
TEST(SwitchesTest, TheFirstArgumentThatIsNoSwitchIsKeptToBeNamed) {
    struct Case {
        std::vector<const char*> arguments;
        const char* unknown;
    };
    const Case cases[] = {
        {{"/SLIENT"}, "/SLIENT"},  // a typo
        {{"S"}, "S"},              // no "/" or "-"
        {{"/"}, "/"},
        {{""}, ""},  // an empty argument reads as nothing
        {{"/S", "/D=C:\\x", "/y"}, "/D=C:\\x"},
        {{"//S"}, "//S"},
        {{"/S "}, "/S "},
    };
    for (const Case& c : cases) {
        const Switches switches = Read(c.arguments);
        // The message reads arguments[0], so each case needs at least one argument.
        EXPECT_EQ(switches.Unknown, c.unknown) << c.arguments[0];
    }
}

TEST(SwitchesTest, EachEndHasAStatusOfItsOwn) {
    EXPECT_EQ(ExitStatusOf(InstallOutcome::Finished), 0);
    const std::vector<int> statuses = {ExitStatusOf(InstallOutcome::Finished),
                                       ExitStatusOf(InstallOutcome::ZebMissing),
                                       ExitStatusOf(InstallOutcome::Incomplete),
                                       ExitStatusOf(InstallOutcome::Interrupted),
                                       ExitBadSwitch,
                                       ExitCancelled};
    // Compares each pair once; starting j at i + 1 keeps a status from being compared with itself.
    // Six statuses make 15 pairs.
    for (std::size_t i = 0; i < statuses.size(); ++i)
        for (std::size_t j = i + 1; j < statuses.size(); ++j)
            EXPECT_NE(statuses[i], statuses[j]) << i << " " << j;
    // The numbers are pinned as well as distinct, since the help text tested below spells out the
    // same 2, 3 and 4.
    EXPECT_EQ(ExitStatusOf(InstallOutcome::Incomplete), 2);
    EXPECT_EQ(ExitStatusOf(InstallOutcome::Interrupted), 3);
    EXPECT_EQ(ExitStatusOf(InstallOutcome::ZebMissing), 4);
}

TEST(SwitchesTest, TheHelpListsEverySwitchAndStatusAndNamesAnUnknownOne) {
    const std::string help = SwitchesHelpText("");
    for (const char* part : {"/S", "/SILENT", "/VERYSILENT", "/SUPPRESSMSGBOXES", "/UNINSTALL", "/?",
                             "0 terminé", "2 incomplet", "3 interrompu", "4 ZEB absent"})
        EXPECT_NE(help.find(part), std::string::npos) << part;
    EXPECT_EQ(help.find("inconnue :"), std::string::npos);
    // Searching backwards from position 0 can match only at the very start, so the unknown option
    // must open the text, followed by a blank line.
    EXPECT_EQ(SwitchesHelpText("/x").rfind("Option inconnue : /x\n\n", 0), 0u);
}

}  // namespace

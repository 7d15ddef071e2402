// Which symbolic links an extraction may make: relative ones that stay inside the
// destination as text and followed through the tree they join, their own links included.
#include "links.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

TEST(UnixModeTest, IsTakenOnlyFromEntriesMadeOnUnix) {
    EXPECT_EQ(dezip::UnixMode(0x0314, 0x81ED0000u), 0100755u);
    EXPECT_EQ(dezip::UnixMode(0x0014, 0x81ED0020u), 0u) << "made on MS-DOS";
    EXPECT_TRUE(dezip::IsUnixLink(0120777));
    EXPECT_TRUE(dezip::IsUnixFolder(040755));
    EXPECT_FALSE(dezip::IsUnixLink(0100644));
    EXPECT_EQ(dezip::PermissionsOf(0107755), 0755u) << "never set-uid, set-gid or sticky";
}

// A destination as the judge sees it: folders, files and links by name ("\" separators).
class LinkJudgeTest : public ::testing::Test {
  protected:
    void Folder(const std::string& name) { tree_[name] = {dezip::NodeKind::Folder, ""}; }
    void File(const std::string& name) { tree_[name] = {dezip::NodeKind::File, ""}; }
    void OldLink(const std::string& name, const std::string& text) { tree_[name] = {dezip::NodeKind::Link, text}; }

    std::vector<dezip::LinkVerdict> Judge(const std::vector<dezip::LinkRequest>& links, bool keepExisting = false) {
        const dezip::NodeLookup lookup = [this](const std::string& name) {
            if (name.empty()) return dezip::Node{dezip::NodeKind::Folder, ""};
            const auto found = tree_.find(name);
            return found == tree_.end() ? dezip::Node{} : found->second;
        };
        return dezip::JudgeLinks(links, lookup, keepExisting);
    }
    bool Made(const std::string& name, const std::string& target) {
        return Judge({{name, target}})[0] == dezip::LinkVerdict::Made;
    }

    std::map<std::string, dezip::Node> tree_;
};

using dezip::LinkVerdict;

TEST_F(LinkJudgeTest, RelativeTargetsThatStayInsideAreMade) {
    Folder("sub");
    Folder("sub\\deep");
    EXPECT_TRUE(Made("a", "file"));
    EXPECT_TRUE(Made("a", "sub/deep/file"));
    EXPECT_TRUE(Made("sub\\a", "../file")) << "to a sibling of its folder";
    EXPECT_TRUE(Made("sub\\deep\\a", "../../file"));
    EXPECT_TRUE(Made("a", "."));
    EXPECT_TRUE(Made("a", "./sub/../sub/x"));
    EXPECT_TRUE(Made("a", "later/file")) << "into what is not there";
}

TEST_F(LinkJudgeTest, AbsoluteOrEscapingTargetsAreRefused) {
    Folder("sub");
    File("file");
    for (const char* target : {"/etc/passwd", "", "..", "../x", "sub/../../x", "later/../x", "later/../../x",
                               "file/../x", "sub\\..\\..\\x"})
        EXPECT_FALSE(Made("a", target)) << target;
    EXPECT_FALSE(Made("sub\\a", "../../x"));
}

TEST_F(LinkJudgeTest, LinksOfTheDestinationAreFollowed) {
    Folder("sub");
    OldLink("here", ".");
    OldLink("out", "../outside");
    OldLink("abs", "/tmp");
    OldLink("up", "sub/..");
    EXPECT_TRUE(Made("a", "here/sub/file"));
    EXPECT_FALSE(Made("a", "here/../x")) << "the link leads to the destination itself";
    EXPECT_FALSE(Made("a", "out/x"));
    EXPECT_FALSE(Made("a", "abs/x"));
    EXPECT_TRUE(Made("a", "up/sub"));
    EXPECT_EQ(Judge({{"out\\a", "x"}})[0], LinkVerdict::InTheWay) << "its folder is a link";
    EXPECT_EQ(Judge({{"sub", "x"}})[0], LinkVerdict::InTheWay) << "a folder stands there";
}

TEST_F(LinkJudgeTest, TheArchivesOwnLinksAreFollowedWhateverTheirOrder) {
    File("x");
    // A link through a file that a later link replaces by a link to the destination.
    EXPECT_EQ(Judge({{"l", "x/.."}, {"x", "."}}), (std::vector<LinkVerdict>{LinkVerdict::Outside, LinkVerdict::Made}));
    EXPECT_EQ(Judge({{"x", "."}, {"l", "x/.."}}), (std::vector<LinkVerdict>{LinkVerdict::Made, LinkVerdict::Outside}));
    // A chain that stays inside is made in any order.
    File("y");
    EXPECT_EQ(Judge({{"x", "./y"}, {"link", "x"}}), (std::vector<LinkVerdict>{LinkVerdict::Made, LinkVerdict::Made}));
    EXPECT_EQ(Judge({{"link", "x"}, {"x", "./y"}}), (std::vector<LinkVerdict>{LinkVerdict::Made, LinkVerdict::Made}));
    // Three levels: each link alone stays inside, followed they climb out.
    Folder("d");
    Folder("d\\e");
    EXPECT_EQ(Judge({{"d\\e\\m", "../.."}, {"d\\e\\n", "m/.."}})[1], LinkVerdict::Outside);
    // Of a loop, the first link is refused and the rest, which then lead nowhere, are made.
    EXPECT_EQ(Judge({{"p", "q"}, {"q", "p"}}), (std::vector<LinkVerdict>{LinkVerdict::Outside, LinkVerdict::Made}));
    EXPECT_EQ(Judge({{"q", "p"}, {"p", "q"}}), (std::vector<LinkVerdict>{LinkVerdict::Outside, LinkVerdict::Made}));
    // One refused for leading through another that is refused is taken back once that
    // one is out of the way.
    EXPECT_EQ(Judge({{"b", "l/.."}, {"l", "b"}}), (std::vector<LinkVerdict>{LinkVerdict::Outside, LinkVerdict::Made}));
    EXPECT_EQ(Judge({{"s", "s/x"}})[0], LinkVerdict::Outside);
}

TEST_F(LinkJudgeTest, OnlyTheLinkThatStaysAtANameCounts) {
    Folder("d");
    // Replacing: the last link of a name is what stands; an earlier one leads nowhere later.
    EXPECT_EQ(Judge({{"m", "d"}, {"m", "."}, {"l", "m/.."}})[2], LinkVerdict::Outside);
    EXPECT_EQ(Judge({{"m", "."}, {"m", "d"}, {"l", "m/.."}})[2], LinkVerdict::Made);
    // Keeping: the first one stays and the later ones find it there.
    EXPECT_EQ(Judge({{"m", "d"}, {"m", "."}, {"l", "m/.."}}, true),
              (std::vector<LinkVerdict>{LinkVerdict::Made, LinkVerdict::Exists, LinkVerdict::Made}));
    File("f");
    EXPECT_EQ(Judge({{"f", "d"}}, true)[0], LinkVerdict::Exists);
}
}  // namespace

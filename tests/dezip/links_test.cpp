// Which symbolic links an extraction may make: relative ones that, resolved from where they
// stand through what the destination holds, stay inside it.
#include "links.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "testsupport.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

TEST(UnixModeTest, IsTakenOnlyFromEntriesMadeOnUnix) {
    EXPECT_EQ(dezip::UnixMode(0x0314, 0x81ED0000u), 0100755u);
    EXPECT_EQ(dezip::UnixMode(0x0014, 0x81ED0020u), 0u) << "made on MS-DOS";
    EXPECT_TRUE(dezip::IsUnixLink(0120777));
    EXPECT_TRUE(dezip::IsUnixFolder(040755));
    EXPECT_FALSE(dezip::IsUnixLink(0100644));
    EXPECT_EQ(dezip::PermissionsOf(0107755), 0755u) << "never set-uid, set-gid or sticky";
}

#ifndef _WIN32
class LinkRuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Make("dest");
        Make("dest/sub");
        Make("dest/sub/deep");
        Make("outside");
    }
    void Make(const std::string& folder) { ASSERT_EQ(::mkdir(dir_.HostJoin(folder).c_str(), 0755), 0); }
    void Link(const std::string& at, const std::string& target) {
        ASSERT_EQ(::symlink(target.c_str(), dir_.HostJoin(at).c_str()), 0);
    }
    bool Allowed(const std::string& link, const std::string& target) {
        return dezip::LinkStaysInside(dir_.Join("dest\\"), dir_.Join("dest\\" + link), target);
    }

    testsupport::TempDir dir_;
};

TEST_F(LinkRuleTest, RelativeTargetsThatStayInsideAreAllowed) {
    EXPECT_TRUE(Allowed("a", "file"));
    EXPECT_TRUE(Allowed("a", "sub/deep/file"));
    EXPECT_TRUE(Allowed("sub\\a", "../file")) << "to a sibling of its folder";
    EXPECT_TRUE(Allowed("sub\\deep\\a", "../../file"));
    EXPECT_TRUE(Allowed("a", "."));
    EXPECT_TRUE(Allowed("a", "./sub/../sub/x"));
    EXPECT_TRUE(Allowed("a", "later/file")) << "into what is not there yet";
}

TEST_F(LinkRuleTest, AbsoluteOrEscapingTargetsAreRefused) {
    EXPECT_FALSE(Allowed("a", "/etc/passwd"));
    EXPECT_FALSE(Allowed("a", ""));
    EXPECT_FALSE(Allowed("a", ".."));
    EXPECT_FALSE(Allowed("a", "../outside/x"));
    EXPECT_FALSE(Allowed("sub\\a", "../../x"));
    EXPECT_FALSE(Allowed("a", "sub/../../x"));
    EXPECT_FALSE(Allowed("a", "later/../../x")) << "climbing out of what is not there yet";
    EXPECT_FALSE(Allowed("a", "later/../x")) << "what will stand there is not known";
}

TEST_F(LinkRuleTest, LinksOnTheWayAreFollowedAndMustLeadInside) {
    Link("dest/here", ".");             // a link to the destination itself
    Link("dest/out", "../outside");     // one the user made to the outside
    Link("dest/nowhere", "missing/x");  // one that leads nowhere
    EXPECT_TRUE(Allowed("a", "here/sub/file"));
    EXPECT_FALSE(Allowed("a", "here/../x")) << "a climb after a link: the link may change";
    EXPECT_FALSE(Allowed("a", "out/x")) << "through a link to the outside";
    EXPECT_FALSE(Allowed("a", "nowhere/x"));
    // The link's own folder is reached through a link to the outside.
    EXPECT_FALSE(Allowed("out\\a", "x"));
    // A sibling whose name starts with the destination's is outside all the same.
    Make("dest2");
    Link("dest/sib", "../dest2");
    EXPECT_FALSE(Allowed("l", "sib/x")) << "dest2 is not inside dest";
}
#endif

}  // namespace

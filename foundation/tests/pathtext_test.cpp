/*
 * Feeds UTF-16 path texts to the static functions of one class and compares what comes back. The
 * first test covers how a path splits into root, separator and name, and how a root is replaced.
 * The second covers conversion to and from native, UNC and URL forms, with the host name as the
 * one value taken from the running system.
 */
#include "foundation/PWin32PathText.h"

#include <gtest/gtest.h>

#include <unistd.h>

using P = PWin32PathText;

namespace {
// Narrows unit by unit, so only ASCII text compares faithfully; the paths here keep to that.
std::string A(const std::u16string& s) { return std::string(s.begin(), s.end()); }
}  // namespace

TEST(PathText, RootsAndNames)
{
    struct Case {
        std::u16string text;
        int32_t root;
        bool rootSep;
        bool absolute;
        // Index of the last name, or -1 when no name follows the root: in "//server/share/x" the
        // root "//server" ends at 8 and "x" starts at 15.
        int32_t nameStart;
    } cases[] = {
        {u"C:", 2, false, true, -1},       {u"C:/", 2, true, true, -1},       {u"C:/dir/file", 2, true, true, 7},
        {u"dir/file", 0, false, false, 4}, {u"//server", 8, false, true, -1}, {u"//server/share/x", 8, true, true, 15},
        {u"Data:", 5, false, true, -1},    {u"/dir", 0, true, false, 1},      {u"", 0, false, false, -1},
        {u"name", 0, false, false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(P::GetRootLength(c.text), c.root) << A(c.text);
        EXPECT_EQ(P::RootHasSeparator(c.text), c.rootSep) << A(c.text);
        EXPECT_EQ(P::IsAbsolute(c.text), c.absolute) << A(c.text);
        EXPECT_EQ(P::GetNameStart(c.text), c.nameStart) << A(c.text);
    }
    EXPECT_TRUE(P::IsSamePath(u"C:/Dir", u"c:/dIR"));
    EXPECT_EQ(P::GetHash(u"C:/Dir"), P::GetHash(u"c:/dir"));
    EXPECT_EQ(A(P::ReplaceRoot(u"C:/dir/f", u"//srv/share")), "//srv/share/dir/f");
    EXPECT_EQ(A(P::ReplaceRoot(u"C:/dir", u"D:")), "D:dir");
    EXPECT_EQ(A(P::ReplaceRoot(u"", u"E:")), "E:");
    // Unlike ReplaceRoot with the same arguments, this keeps the slash after the old root.
    EXPECT_EQ(A(P::ReplaceRootText(u"C:/dir", u"D:")), "D:/dir");
}

TEST(PathText, NativeLongAndUrlForms)
{
    // 3 + 243 = 246 characters keep the plain form; one more brings the long-path prefix.
    std::u16string p246 = u"C:/" + std::u16string(243, u'a');
    std::u16string p247 = p246 + u"b";
    EXPECT_EQ(P::ToNativeLong(p246).substr(0, 3), u"C:\\");
    EXPECT_EQ(P::ToNativeLong(p247).substr(0, 7), u"\\\\?\\C:\\");
    std::u16string unc = u"//server/share/" + std::u16string(285, u'x');
    std::u16string longUnc = P::ToNativeLong(unc);
    EXPECT_EQ(longUnc.substr(0, 16), u"\\\\?\\UNC\\server\\s");
    EXPECT_EQ(P::ToNativeLong(u""), u".");

    EXPECT_EQ(A(P::FromNative(u"\\\\THISPC\\D$\\data", u"thispc")), "D:/data");
    EXPECT_EQ(A(P::FromNative(u"\\\\THISPC\\D$\\data", u"other")), "//THISPC/D$/data");
    EXPECT_EQ(A(P::ToUNC(u"C:/dir", u"PC")), "\\\\PC\\C$\\dir");
    char host[256] = {0};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    std::u16string name;
    ASSERT_TRUE(P::GetComputerName(name));
    EXPECT_EQ(A(name), host);

    for (const std::u16string t : {u"C:/dir", u"//server/x", u"dir/file", u"", u".."}) {
        EXPECT_EQ(P::FromURLPath(P::ToURLPath(t)), t) << A(t);
    }
    EXPECT_EQ(A(P::ToURLPath(u"C:/dir")), "/C/dir");
    // A single letter after the slash is read as a drive, a longer first name as a server.
    EXPECT_EQ(A(P::FromURLPath(u"/C")), "C:");
    EXPECT_EQ(A(P::FromURLPath(u"/server/x")), "//server/x");

    std::u16string root;
    EXPECT_TRUE(P::GetVolumeRoot(u"//srv/share/dir", root));
    EXPECT_EQ(A(root), "//srv/share");
    EXPECT_FALSE(P::GetVolumeRoot(u"//srv", root));
    EXPECT_TRUE(P::GetVolumeRoot(u"C:/x", root));
    EXPECT_EQ(A(root), "C:");
}

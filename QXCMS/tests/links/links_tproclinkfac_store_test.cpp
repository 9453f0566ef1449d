// Stored links kept, copied and removed through the process-link factory: the table file and
// list entry of a stored link, a copy under a new name or product that converts the same and
// survives a reopening of the tree, and the removal of a stored link.
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclink.h"
#include "tproclinkfac.h"
#include "tproclinkpar.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Tree : qxtest::CmsTree {
    TProc *cmyk = nullptr;
    Tree() { get(); }
    void get() { cmyk = fac() ? fac()->GetProc("Offset CMYK") : nullptr; }
    void put()
    {
        if (cmyk && fac())
            fac()->ReleaseProc(cmyk);
        cmyk = nullptr;
    }
    ~Tree() { put(); }
    TProcLinkFac *links() const { return lib()->GetProcLinkFac(); }
};

std::string bytes_of(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The link's output for a fixed spread of 400 CMYK samples (enough for the table path).
std::vector<uint8_t> convert(TProcLink &l)
{
    const int n = 400;
    std::vector<uint8_t> in[4], out[4];
    uint32_t x = 777;
    for (auto &p : in) {
        p.resize(n);
        for (auto &v : p)
            v = uint8_t((x = x * 1103515245u + 12345u) >> 24);
    }
    for (auto &p : out)
        p.assign(n, 0);
    const uint8_t *s[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
    uint8_t *d[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
    if (l.ConvertPlanes(s, 1, d, 1, n) != 0)
        return {};
    std::vector<uint8_t> all;
    for (auto &p : out)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

} // namespace

TEST(LinksStoreCopyRemove, StoredLinkIsCopiedAndRemoved)
{
    Tree t;
    ASSERT_NE(t.cmyk, nullptr);
    TCMS_ProcLinkParams b;
    b.reuse = 0;
    b.cmatch = 2;
    TProcLink *l = t.links()->MakeProcLink("drvxu", t.cmyk, t.cmyk, &b);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->SetName("Press run"), 0);
    ASSERT_EQ(t.links()->StoreLink(l, 1), 0);
    const std::vector<uint8_t> expected = convert(*l);
    ASSERT_FALSE(expected.empty());
    t.links()->Release(l); // the factory keeps the stored link loaded
    // Four inks a side: the table is a link-table file, saved under the lower-case name.
    const std::string table = t / "w/drvxu/press%20run.pl";
    EXPECT_FALSE(fs::exists(t / "w/drvxu/Press%20run.mcdl"));
    ASSERT_TRUE(fs::exists(table));
    EXPECT_NE(bytes_of(t / "w/drvxu/qxcms_proc_link.res").find("[Press%20run]"), std::string::npos);

    // A copy in the same product and one in another: the table file copied byte for byte.
    ASSERT_EQ(t.links()->CopyLink("drvxu", "Press run", "Second run", nullptr), 0);
    ASSERT_EQ(t.links()->CopyLink("DRVXU", "press run", "Elsewhere", "drvxr"), 0);
    EXPECT_EQ(bytes_of(t / "w/drvxu/second%20run.pl"), bytes_of(table));
    EXPECT_EQ(bytes_of(t / "w/drvxr/elsewhere.pl"), bytes_of(table));
    const char *s = nullptr, *d = nullptr;
    ASSERT_EQ(t.links()->GetLinkProcNames("drvxr", "Elsewhere", &s, &d), 0);
    EXPECT_STREQ(s, t.cmyk->GetFileName());
    // Copying onto an existing name replaces that link; copying what is not there fails.
    ASSERT_EQ(t.links()->CopyLink("drvxu", "Press run", "Second run", nullptr), 0);
    EXPECT_EQ(t.links()->CopyLink("drvxu", "No such link", "Third", nullptr), -1);
    EXPECT_FALSE(fs::exists(t / "w/drvxu/third.pl"));
    EXPECT_FALSE(fs::exists(t / "w/drvxu/Third.mcdl"));
    EXPECT_EQ(t.links()->CopyLink("drvxu", "Press run", "", nullptr), -1);

    // Removed: file, entry and loaded link go; removing again fails.
    ASSERT_EQ(t.links()->RemoveLink("drvxu", "Press run"), 0);
    EXPECT_FALSE(fs::exists(table));
    EXPECT_EQ(bytes_of(t / "w/drvxu/qxcms_proc_link.res").find("[Press%20run]"), std::string::npos);
    EXPECT_EQ(t.links()->GetLinkProcNames("drvxu", "Press run", nullptr, nullptr), -1);
    EXPECT_EQ(t.links()->RemoveLink("drvxu", "Press run"), -1);

    // After reopening, the copies load from their lists and convert as the original did.
    t.put();
    t.open();
    t.get();
    EXPECT_EQ(t.links()->GetLinkProcNames("drvxu", "Press run", nullptr, nullptr), -1);
    for (auto [product, name] : {std::pair{"drvxu", "Second run"}, std::pair{"drvxr", "Elsewhere"}}) {
        TProcLink *copy = t.links()->GetProcLink(product, name, 0, 255, 0, 255);
        ASSERT_NE(copy, nullptr) << name;
        EXPECT_EQ(copy->GetIntent(), 2) << name;
        EXPECT_EQ(convert(*copy), expected) << name;
        t.links()->Release(copy);
    }
}

TEST(LinksStoreCopyRemove, BadArgumentsAreRefused)
{
    Tree t;
    EXPECT_EQ(t.links()->StoreLink(nullptr, 1), -1);
    EXPECT_EQ(t.links()->CopyLink(nullptr, "a", "b", nullptr), -1);
    EXPECT_EQ(t.links()->RemoveLink("drvxu", nullptr), -1);
    EXPECT_EQ(t.links()->RemoveLink("drvxu", "never stored"), -1);
    // A product that is no plain folder name gets no link lists and no copy.
    TCMS_ProcLinkParams b;
    b.reuse = 0;
    TProcLink *l = t.links()->MakeProcLink("drvxu", t.cmyk, t.cmyk, &b);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->SetName("kept"), 0);
    ASSERT_EQ(t.links()->StoreLink(l, 1), 0);
    t.links()->Release(l);
    EXPECT_EQ(t.links()->CopyLink("drvxu", "kept", "escape", "../outside"), -1);
    EXPECT_FALSE(fs::exists(t / "w/outside"));
    EXPECT_FALSE(fs::exists(t / "outside"));
}

// The dirty link: a nine-ink source split into groups of four, three, and one ink; each group
// converts through its own link to the destination and the groups' outputs are blended; black
// handling only in the group that holds the source's black; a colorimetric destination
// converts colour by colour; an absolute intent adds the colour-match conversion; the factory
// builds a dirty link only for sources of more inks than a group holds.
#include "idb_ink.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclinkblender.h"
#include "tproclinkdirty.h"
#include "tproclinkfac.h"
#include "tproclinkpl.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Tree : qxtest::CmsTree {
    TProc *lab = nullptr, *cmyk = nullptr, *nine = nullptr;
    Tree()
    {
        lab = fac()->GetProc("Lab D50");
        cmyk = fac()->GetProc("Offset CMYK");
        nine = MakeInkProc({"TCS01", "TCS02", "TCS03", "TCS04", "TCS05", "TCS06", "TCS07", "TCS08", "TCS09"});
    }
    ~Tree()
    {
        for (TProc *p : {lab, cmyk, nine})
            if (p)
                fac()->ReleaseProc(p);
    }
    TProc *MakeInkProc(std::initializer_list<const char *> names)
    {
        auto *idb = dynamic_cast<TIdb *>(lib()->GetIdb());
        if (!idb)
            return nullptr;
        std::vector<std::unique_ptr<TInk>> owned;
        std::vector<TInk *> raw;
        for (const char *n : names) {
            owned.emplace_back(idb->GetInk("TCS", n));
            if (!owned.back())
                return nullptr;
            raw.push_back(owned.back().get());
        }
        char out[256];
        return fac()->GetInkProc(raw.data(), int32_t(raw.size()), -1, "Nine TCS", out, 255, nullptr, nullptr, 1,
                                 nullptr, 0, 1);
    }
    TProcLinkFac *links() const { return lib()->GetProcLinkFac(); }
};

struct LinkRef {
    TProcLinkFac *f;
    TProcLink *l;
    ~LinkRef()
    {
        if (l)
            f->Release(l);
    }
};

TCMS_ProcLinkParams block(int32_t intent = 3)
{
    TCMS_ProcLinkParams b;
    b.cmatch = intent;
    b.reuse = 0;
    b.useb2a = 0; // through the destination's inversion
    return b;
}

// One sample per row, nine source planes; samples hold ink only in the listed inks.
std::vector<std::vector<uint8_t>> samples(const std::vector<std::vector<int>> &inked, uint8_t level)
{
    std::vector<std::vector<uint8_t>> planes(9, std::vector<uint8_t>(inked.size(), 0));
    for (size_t s = 0; s < inked.size(); ++s)
        for (int k : inked[s])
            planes[size_t(k)][s] = level;
    return planes;
}

std::vector<std::vector<uint8_t>> convert(TProcLink *l, const std::vector<std::vector<uint8_t>> &src, int dst_inks)
{
    const size_t n = src[0].size();
    std::vector<std::vector<uint8_t>> dst(size_t(dst_inks), std::vector<uint8_t>(n, 77));
    std::vector<const uint8_t *> sp;
    std::vector<uint8_t *> dp;
    for (const auto &p : src)
        sp.push_back(p.data());
    for (auto &p : dst)
        dp.push_back(p.data());
    EXPECT_EQ(l->ConvertPlanes(sp.data(), 1, dp.data(), 1, int32_t(n)), 0);
    return dst;
}

} // namespace

TEST(LinksDirtyLink, NineInksMakeThreeGroupsBlendedIntoOneOutput)
{
    Tree t;
    ASSERT_NE(t.nine, nullptr);
    ASSERT_NE(t.cmyk, nullptr);
    ASSERT_EQ(t.nine->GetNrOfInks(), 9);
    TCMS_ProcLinkParams b = block();
    auto owned = std::make_unique<TProcLinkDirty>(t.lib(), 4, "links", "dirty", t.nine, t.cmyk, &b);
    TProcLinkDirty *dirty = owned.get();
    EXPECT_EQ(dirty->GetStatus(), 0);
    EXPECT_EQ(dirty->GetGroupSize(), 4);
    ASSERT_EQ(dirty->GetNrOfSubLinks(), 3);
    const std::vector<std::vector<int32_t>> maps = {{0, 1, 2, 3}, {4, 5, 6, 7}, {8}};
    for (int32_t g = 0; g < 3; ++g) {
        EXPECT_EQ(dirty->GetInkMap(g), maps[size_t(g)]) << g;
        ASSERT_NE(dirty->GetGroupProc(g), nullptr);
        EXPECT_EQ(dirty->GetGroupProc(g)->GetNrOfInks(), int32_t(maps[size_t(g)].size()));
        TProcLink *l = dirty->GetGroupLink(g);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->GetDstProc(), t.cmyk) << "every group goes to the same destination";
        EXPECT_EQ(l->GetIntent(), 3);
        // No group holds a black ink: no black mode, no black-point compensation.
        EXPECT_EQ(l->GetBlackMode(), 0);
        EXPECT_EQ(l->GetBPC(), 0);
    }
    EXPECT_EQ(dirty->UsesMultiplyingBlender(0), 0);
    EXPECT_EQ(dirty->UsesMultiplyingBlender(1), 1);
    EXPECT_EQ(dirty->UsesMultiplyingBlender(2), 1);
    std::vector<TProcLink *> subs(3, nullptr);
    ASSERT_EQ(dirty->GetSubLinks(subs.data()), 0);
    EXPECT_EQ(subs[1], dirty->GetGroupLink(1));
    // The same parts under the names the strategies ask for, with one opacity model per part.
    EXPECT_EQ(dirty->GetNrOfParts(), 3);
    std::vector<TProcLink *> parts(3, nullptr);
    ASSERT_EQ(dirty->GetParts(parts.data()), 0);
    EXPECT_EQ(parts, subs);
    std::vector<TFNgb *> models(3, reinterpret_cast<TFNgb *>(&parts));
    ASSERT_EQ(dirty->GetPartOpacityModels(models.data()), 0);
    for (int32_t g = 0; g < 3; ++g)
        EXPECT_EQ(models[size_t(g)], dirty->GetCoverageTable(g)) << g;
    // A plain link is its own single part and fills no opacity model.
    TProcLink *group = dirty->GetGroupLink(0);
    EXPECT_EQ(group->GetNrOfParts(), 1);
    TProcLink *self = nullptr;
    ASSERT_EQ(group->GetParts(&self), 0);
    EXPECT_EQ(self, group);
    TFNgb *none = nullptr;
    EXPECT_EQ(group->GetPartOpacityModels(&none), 0);
    EXPECT_EQ(none, nullptr);

    // Samples: paper; ink only in group 1; only in group 2; in both; only the last ink.
    const auto src = samples({{}, {1}, {5}, {1, 5}, {8}}, 200);
    const auto out = convert(dirty, src, 4);
    const auto g1 = convert(dirty->GetGroupLink(0), samples({{}, {1}}, 200), 4);
    // The destination's back table gives its own paper a little ink (Argyll's tables do not
    // end exactly at no ink): each group's paper is that, and the groups' transmissions
    // multiply, so the other two groups at paper add at most their paper ink to a value.
    for (int k = 0; k < 4; ++k) {
        const int paper = g1[size_t(k)][0];
        EXPECT_LE(paper, 4) << "a group's paper, channel " << k;
        EXPECT_LE(out[size_t(k)][0], 3 * paper + 1) << "paper stays paper, channel " << k;
        EXPECT_GE(out[size_t(k)][1], g1[size_t(k)][1]) << "the first group alone, channel " << k;
        EXPECT_LE(out[size_t(k)][1], g1[size_t(k)][1] + 2 * paper + 1) << "the first group alone, channel " << k;
        // Inks of two groups print more than either alone (transmissions multiply).
        EXPECT_GE(out[size_t(k)][3] + 1, std::max(out[size_t(k)][1], out[size_t(k)][2])) << k;
    }
    int total4 = 0, total1 = 0;
    for (int k = 0; k < 4; ++k)
        total4 += out[size_t(k)][4], total1 += out[size_t(k)][1];
    EXPECT_GT(total4, 20) << "the one-ink group prints";
    EXPECT_GT(total1, 20);
    EXPECT_EQ(dirty->GetColourMatchLink(), nullptr) << "relative intent: no colour-match step";
}

TEST(LinksDirtyLink, TheFactoryGroupsByItsCorrectionInkCount)
{
    Tree t;
    ASSERT_NE(t.nine, nullptr);
    const int32_t size = t.links()->CorrectionInks(); // "nrcorrectinks" of the test tree
    ASSERT_GE(size, 1);
    ASSERT_LT(size, 9);
    EXPECT_TRUE(t.links()->NeedsDirtyLink(t.nine, t.cmyk));
    TCMS_ProcLinkParams b = block();
    LinkRef ref{t.links(), t.links()->MakeProcLink("links", t.nine, t.cmyk, &b)};
    auto *dirty = dynamic_cast<TProcLinkDirty *>(ref.l);
    ASSERT_NE(dirty, nullptr);
    EXPECT_EQ(dirty->GetGroupSize(), size);
    EXPECT_EQ(dirty->GetNrOfSubLinks(), (9 + size - 1) / size);
    EXPECT_EQ(dirty->GetInkMap(0).size(), size_t(size));
    // The groups' links are plain links of at most `size` inks.
    for (int32_t g = 0; g < dirty->GetNrOfSubLinks(); ++g)
        EXPECT_EQ(dynamic_cast<TProcLinkDirty *>(dirty->GetGroupLink(g)), nullptr);
}

TEST(LinksDirtyLink, AbsoluteIntentAddsTheColourMatchConversion)
{
    Tree t;
    ASSERT_NE(t.nine, nullptr);
    TCMS_ProcLinkParams b = block(5);
    LinkRef ref{t.links(), t.links()->MakeProcLink("links", t.nine, t.cmyk, &b)};
    auto *dirty = dynamic_cast<TProcLinkDirty *>(ref.l);
    ASSERT_NE(dirty, nullptr);
    EXPECT_EQ(dirty->GetColourMatchLink(), nullptr);
    convert(dirty, samples({{}, {2, 6}}, 180), 4);
    TProcLink *match = dirty->GetColourMatchLink();
    ASSERT_NE(match, nullptr);
    EXPECT_STREQ(match->GetProduct(), "duzori1554");
    EXPECT_EQ(match->GetSrcProc(), t.cmyk);
    EXPECT_EQ(match->GetDstProc(), t.cmyk);
    EXPECT_EQ(match->GetIntent(), 6);
    convert(dirty, samples({{3}}, 180), 4);
    EXPECT_EQ(dirty->GetColourMatchLink(), match) << "made once, kept";
}

TEST(LinksDirtyLink, ColorimetricDestinationConvertsColourByColour)
{
    Tree t;
    ASSERT_NE(t.nine, nullptr);
    ASSERT_NE(t.lab, nullptr);
    TCMS_ProcLinkParams b = block();
    TProcLinkDirty dirty(t.lib(), 4, "links", "dirty lab", t.nine, t.lab, &b);
    ASSERT_EQ(dirty.GetStatus(), 0);
    EXPECT_EQ(dirty.GetNrOfSubLinks(), 0);
    const auto src = samples({{}, {0, 7}}, 255);
    const auto out = convert(&dirty, src, 3);
    // The same bytes as the base conversion of one colour at a time.
    std::vector<std::vector<uint8_t>> by_colour(3, std::vector<uint8_t>(2, 0));
    std::vector<const uint8_t *> sp;
    std::vector<uint8_t *> dp;
    for (const auto &p : src)
        sp.push_back(p.data());
    for (auto &p : by_colour)
        dp.push_back(p.data());
    ASSERT_EQ(dirty.ConvertPlanesByColour(sp.data(), 1, dp.data(), 1, 2), 0);
    EXPECT_EQ(out, by_colour);
    EXPECT_NE(out[0][0], out[0][1]) << "inks change the lightness";
}

TEST(LinksDirtyLink, UnknownInkOrSmallSourceMakesNoDirtyLink)
{
    Tree t;
    ASSERT_NE(t.nine, nullptr);
    TProc *three = t.fac()->GetProc("TCS Inks");
    ASSERT_NE(three, nullptr);
    EXPECT_FALSE(t.links()->NeedsDirtyLink(three, t.cmyk));
    t.fac()->ReleaseProc(three);
    // An ink the ink database does not know: status 1, and the factory hands out nothing.
    std::vector<const char *> names(t.nine->GetInkNames(), t.nine->GetInkNames() + 9);
    std::vector<std::string> keep(names.begin(), names.end());
    keep[6] = "No such ink";
    std::vector<const char *> ptrs, books(9, "TCS");
    for (const std::string &s : keep)
        ptrs.push_back(s.c_str());
    ASSERT_EQ(t.nine->SetInks(9, ptrs.data(), books.data()), 0);
    TCMS_ProcLinkParams b = block();
    TProcLinkDirty dirty(t.lib(), 4, "links", "dirty", t.nine, t.cmyk, &b);
    EXPECT_EQ(dirty.GetStatus(), 1);
    EXPECT_EQ(t.links()->MakeProcLink("links", t.nine, t.cmyk, &b), nullptr);
}
// An ink process of inks the database does not hold (a job's own inks, made into a process for
// a spot-colour link): each group's process takes its inks' colours from the source process, and
// the link converts as the one over the database's inks of the same colours does.
TEST(LinksDirtyLink, InksTheDatabaseDoesNotHoldKeepTheirColours)
{
    Tree t;
    ASSERT_NE(t.nine, nullptr);
    auto *idb = dynamic_cast<TIdb *>(t.lib()->GetIdb());
    ASSERT_NE(idb, nullptr);
    std::vector<std::unique_ptr<TInk>> owned;
    std::vector<TInk *> raw;
    for (int i = 1; i <= 9; ++i) {
        const std::string name = "TCS0" + std::to_string(i);
        // A copy of its own, renamed: the database's ink stays as it is.
        const std::unique_ptr<TInk> stored(idb->GetInk("TCS", name.c_str()));
        ASSERT_NE(stored, nullptr) << name;
        owned.emplace_back(stored->DeepCopy());
        ASSERT_NE(owned.back(), nullptr) << name;
        ASSERT_EQ(owned.back()->SetName(("Job ink " + std::to_string(i)).c_str()), 0);
        ASSERT_EQ(owned.back()->SetGroupName("Job"), 0);
        ASSERT_EQ(idb->GetInk("Job", owned.back()->GetName()), nullptr);
        raw.push_back(owned.back().get());
    }
    char out[256];
    TProc *job = t.fac()->GetInkProc(raw.data(), 9, -1, "Job inks", out, 255, nullptr, nullptr, 1, nullptr, 0, 1);
    ASSERT_NE(job, nullptr);
    TCMS_ProcLinkParams b = block();
    TProcLinkDirty known(t.lib(), 4, "links", "dirty known", t.nine, t.cmyk, &b);
    TProcLinkDirty dirty(t.lib(), 4, "links", "dirty job", job, t.cmyk, &b);
    EXPECT_EQ(dirty.GetStatus(), 0);
    ASSERT_EQ(known.GetStatus(), 0);
    ASSERT_EQ(dirty.GetNrOfSubLinks(), 3);
    EXPECT_STREQ(dirty.GetGroupProc(2)->GetInkName(0), "Job ink 9");
    EXPECT_STREQ(dirty.GetGroupProc(2)->GetInkBook(0), "Job");
    const auto src = samples({{0}, {4}, {8}, {1, 5}, {2, 6, 8}, {}}, 200);
    const auto a = convert(&dirty, src, 4), k = convert(&known, src, 4);
    EXPECT_EQ(a, k);
    EXPECT_NE(a[0][0], a[0][5]) << "an ink prints";
    // The factory hands such a source its dirty link.
    LinkRef made{t.links(), t.links()->MakeProcLink("links", job, t.cmyk, &b)};
    EXPECT_NE(made.l, nullptr);
    t.fac()->ReleaseProc(job);
}

// Only the group holding the source's black keeps the link's black mode and black-point
// compensation.
TEST(LinksDirtyLink, BlackHandlingStaysWithTheBlackGroup)
{
    Tree t;
    ASSERT_NE(t.nine, nullptr);
    ASSERT_EQ(t.nine->SetBlackIndex(5), 0);
    TCMS_ProcLinkParams b = block();
    b.kmap = 3;
    b.blackPointCompensation = 1;
    TProcLinkDirty dirty(t.lib(), 4, "links", "dirty black", t.nine, t.cmyk, &b);
    ASSERT_EQ(dirty.GetStatus(), 0);
    ASSERT_EQ(dirty.GetNrOfSubLinks(), 3);
    for (int32_t g = 0; g < 3; ++g) {
        const bool black = g == 1;
        EXPECT_EQ(dirty.GetGroupLink(g)->GetBlackMode(), black ? 3 : 0) << g;
        EXPECT_EQ(dirty.GetGroupLink(g)->GetBPC(), black ? 1 : 0) << g;
        EXPECT_EQ(dirty.GetGroupProc(g)->GetBlackIndex(), black ? 1 : -1) << g;
    }
}

// Progress of the group links reaches the caller's callback scaled to the groups: 1000 per group,
// the group being prepared counting its thousands.
TEST(LinksDirtyLink, GroupProgressIsScaledToTheGroups)
{
    Tree t;
    ASSERT_NE(t.nine, nullptr);
    TCMS_ProcLinkParams b = block();
    TProcLinkDirty dirty(t.lib(), 4, "links", "dirty progress", t.nine, t.cmyk, &b);
    ASSERT_EQ(dirty.GetStatus(), 0);
    struct Seen {
        int32_t total = -1, done = -1, extra = -1;
    } seen;
    auto callback = [](void *user, int32_t total, int32_t done, int32_t extra) -> int32_t {
        auto *s = static_cast<Seen *>(user);
        s->total = total, s->done = done, s->extra = extra;
        return 7;
    };
    ASSERT_EQ(dirty.SetProgress(&seen, callback), 0);
    TProcLink *second = dirty.GetGroupLink(1);
    ASSERT_NE(second->GetProgressCallback(), nullptr);
    EXPECT_EQ(second->GetProgressUser(), &dirty);
    // While nothing is prepared the progress index is 0: half of the first group.
    EXPECT_EQ(second->GetProgressCallback()(second->GetProgressUser(), 200, 100, 5), 7) << "the answer goes back";
    EXPECT_EQ(seen.total, 3000);
    EXPECT_EQ(seen.done, 500);
    EXPECT_EQ(seen.extra, 5);
    // No callback: the group links report to nobody.
    ASSERT_EQ(dirty.SetProgress(nullptr, nullptr), 0);
    EXPECT_EQ(second->GetProgressCallback(), nullptr);
    EXPECT_EQ(second->GetProgressUser(), nullptr);
}

// The coverage of inks printed over each other is 255 (1 - product of (1 - opacity)) taken once
// per corner: three inks of opacity 0.3 cover 167.5 of 255 together (rounding after every ink
// would give 167, and one ink 76).
TEST(LinksDirtyLink, CoverageTableTakesTheProductOfTheTransmissions)
{
    Tree t;
    auto *idb = dynamic_cast<TIdb *>(t.lib()->GetIdb());
    ASSERT_NE(idb, nullptr);
    std::vector<std::unique_ptr<TInk>> stored;
    std::vector<TInk *> raw;
    for (const char *n : {"TCS01", "TCS02", "TCS03"}) {
        std::unique_ptr<TInk> ink(idb->GetInk("TCS", n));
        ASSERT_NE(ink, nullptr) << n;
        std::unique_ptr<TInk> opaque(idb->NewInkWithOpacity(ink.get(), 0.3));
        ASSERT_NE(opaque, nullptr);
        char name[256] = {};
        ASSERT_EQ(idb->AddTemporaryInk(opaque.get(), (std::string("opaque ") + n).c_str(), name), 0);
        stored.emplace_back(idb->GetInk("nonsaveable", name));
        ASSERT_NE(stored.back(), nullptr) << name;
        raw.push_back(stored.back().get());
    }
    char out[256];
    TProc *p = t.fac()->GetInkProc(raw.data(), 3, -1, "Three opaque", out, 255, nullptr, nullptr, 1, nullptr, 0, 1);
    ASSERT_NE(p, nullptr);
    std::unique_ptr<TFNgb> model(p->MakeOpacityModel(0, 255, 0, 255));
    t.fac()->ReleaseProc(p);
    ASSERT_NE(model, nullptr);
    // Paper, one ink, two inks, all three.
    const uint8_t pixels[] = {0, 0, 0, 255, 0, 0, 255, 255, 0, 255, 255, 255};
    const uint8_t *in[] = {pixels, pixels + 1, pixels + 2};
    uint8_t cover[4] = {};
    ASSERT_EQ(model->ConvertOpacity(in, 3, cover, 1, 4), 0);
    EXPECT_EQ(cover[0], 0);
    EXPECT_EQ(cover[1], 77);  // 255 x 0.3 = 76.5
    EXPECT_EQ(cover[2], 130); // 255 (1 - 0.49) = 130.05
    EXPECT_EQ(cover[3], 168); // 255 (1 - 0.343) = 167.535
}

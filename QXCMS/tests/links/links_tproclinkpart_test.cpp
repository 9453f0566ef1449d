// The part link: conversion through its master link with the missing source inks at no ink and
// the surplus destination inks dropped; the master stays referenced while the part link lives.
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclinkfac.h"
#include "tproclinkpl.h"
#include "idb_ink.h"
#include "tproclinkgcrpar.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Tree : qxtest::CmsTree {
    TProc *lab = nullptr, *cmyk = nullptr, *inks = nullptr;
    Tree()
    {
        lab = fac()->GetProc("Lab D50");
        cmyk = fac()->GetProc("Offset CMYK");
        inks = fac()->GetProc("TCS Inks");
    }
    ~Tree()
    {
        for (TProc *p : {lab, cmyk, inks})
            if (p)
                fac()->ReleaseProc(p);
    }
    TProcLinkFac *links() const { return lib()->GetProcLinkFac(); }
};

struct Planes {
    std::vector<std::vector<uint8_t>> p;
    Planes(int planes, int n, uint8_t seed)
    {
        p.resize(size_t(planes));
        for (int k = 0; k < planes; ++k)
            for (int i = 0; i < n; ++i)
                p[size_t(k)].push_back(uint8_t(seed + 53 * k + 31 * i));
    }
    std::vector<const uint8_t *> in() const
    {
        std::vector<const uint8_t *> v;
        for (const auto &x : p)
            v.push_back(x.data());
        return v;
    }
    std::vector<uint8_t *> out()
    {
        std::vector<uint8_t *> v;
        for (auto &x : p)
            v.push_back(x.data());
        return v;
    }
};

} // namespace

TEST(LinksPartLink, ConvertsThroughItsMaster)
{
    Tree t;
    ASSERT_TRUE(t.lab && t.cmyk && t.inks);
    TCMS_ProcLinkParams b;
    b.reuse = 0;
    TProcLink *master = t.links()->MakeProcLink("links", t.cmyk, t.cmyk, &b);
    ASSERT_NE(master, nullptr);
    const int n = 20;
    {
        // The same inks: the part link converts exactly like its master.
        TProcLinkPart same(t.lib(), t.cmyk, t.cmyk, master);
        ASSERT_EQ(same.GetStatus(), 0);
        EXPECT_EQ(t.links()->GetReferenceCount(master), 2);
        EXPECT_EQ(same.IsPermanent(), 0);
        EXPECT_EQ(same.GetWorkingLink(), master);
        Planes in(4, n, 7), a(4, n, 0), b2(4, n, 0);
        auto ai = in.in();
        auto ao = a.out(), bo = b2.out();
        ASSERT_EQ(same.ConvertPlanes(ai.data(), 1, ao.data(), 1, n), 0);
        ASSERT_EQ(master->ConvertPlanes(ai.data(), 1, bo.data(), 1, n), 0);
        EXPECT_EQ(a.p, b2.p);
    }
    EXPECT_EQ(t.links()->GetReferenceCount(master), 1) << "the part link gave its reference back";
    {
        // Three source inks feed the master's fourth with no ink; three destination inks drop
        // the fourth.
        TProcLinkPart part(t.lib(), t.lab, t.inks, master);
        ASSERT_EQ(part.GetStatus(), 0);
        Planes in(3, n, 11), out(3, n, 0);
        Planes full(4, n, 11), ref(4, n, 0);
        for (auto &v : full.p[3])
            v = 0; // the no-ink code
        auto pi = in.in();
        auto po = out.out();
        ASSERT_EQ(part.ConvertPlanes(pi.data(), 1, po.data(), 1, n), 0);
        auto fi = full.in();
        auto ro = ref.out();
        ASSERT_EQ(master->ConvertPlanes(fi.data(), 1, ro.data(), 1, n), 0);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(out.p[size_t(k)], ref.p[size_t(k)]) << k;
        // Interleaved samples of its own inks convert as the planes do.
        std::vector<uint8_t> packed(size_t(3 * n)), result(size_t(3 * n), 0);
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < 3; ++k)
                packed[size_t(3 * i + k)] = in.p[size_t(k)][size_t(i)];
        ASSERT_EQ(part.ConvertInterleaved(packed.data(), 3, result.data(), 3, n), 0);
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(result[size_t(3 * i + k)], out.p[size_t(k)][size_t(i)]) << i << " " << k;
        // One constant input sample (step 0) still works.
        Planes one(3, 1, 90), res(3, n, 0);
        auto oi = one.in();
        auto oo = res.out();
        ASSERT_EQ(part.ConvertPlanes(oi.data(), 0, oo.data(), 1, n), 0);
        for (int i = 1; i < n; ++i)
            EXPECT_EQ(res.p[0][size_t(i)], res.p[0][0]);
    }
    TProcLinkPart broken(t.lib(), t.lab, t.inks, nullptr);
    EXPECT_EQ(broken.GetStatus(), 1);
    t.links()->Release(master);
}

// The factory serves a request over the leading inks of a loaded link's processes through a
// part link over that link; inks in another order, or another preset, get a link of their own.
TEST(LinksPartLink, TheFactoryServesLeadingInksThroughALoadedLink)
{
    Tree t;
    ASSERT_TRUE(t.lab && t.cmyk);
    TCMS_ProcLinkParams b;
    b.useb2a = 0;
    TProcLink *master = t.links()->MakeProcLink("links", t.cmyk, t.lab, &b);
    ASSERT_NE(master, nullptr);
    ASSERT_EQ(dynamic_cast<TProcLinkPart *>(master), nullptr);
    auto part_proc = [&](const char *a, const char *c) {
        TInk x(t.lib(), a, "process", kInkColor), y(t.lib(), c, "process", kInkColor);
        TInk *inks[] = {&x, &y};
        char out[256];
        return t.fac()->GetInkProc(inks, 2, -1, "Offset CMYK", out, 255, nullptr, nullptr, 1, nullptr, 0, 0);
    };
    TProc *cm = part_proc("cyan", "magenta");
    ASSERT_NE(cm, nullptr);
    ASSERT_EQ(cm->GetNrOfInks(), 2);
    TProcLink *served = t.links()->MakeProcLink("links", cm, t.lab, &b);
    auto *part = dynamic_cast<TProcLinkPart *>(served);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->GetMasterLink(), master);
    EXPECT_STRNE(part->GetName(), master->GetName());
    const int n = 12;
    Planes in(2, n, 5), out(3, n, 0), full(4, n, 5), ref(3, n, 0);
    full.p[2].assign(size_t(n), 0);
    full.p[3].assign(size_t(n), 0);
    auto pi = in.in();
    auto po = out.out();
    auto fi = full.in();
    auto ro = ref.out();
    ASSERT_EQ(part->ConvertPlanes(pi.data(), 1, po.data(), 1, n), 0);
    ASSERT_EQ(master->ConvertPlanes(fi.data(), 1, ro.data(), 1, n), 0);
    EXPECT_EQ(out.p, ref.p);

    // Cyan and yellow are not the leading inks: no part link of this master.
    TProc *cy = part_proc("cyan", "yellow");
    ASSERT_NE(cy, nullptr);
    TProcLink *own = t.links()->MakeProcLink("links", cy, t.lab, &b);
    ASSERT_NE(own, nullptr);
    auto *own_part = dynamic_cast<TProcLinkPart *>(own);
    EXPECT_TRUE(!own_part || own_part->GetMasterLink() != master);
    // Another preset does not serve either.
    const double keep[4] = {0.6, 0.6, 0.6, 0.6}, brk[4] = {0.3, 0.3, 0.3, 0.3}, end[3] = {0.3, 0.3, 0.3};
    TProcLinkGCRParClassic heavy("gcr", "heavy", 1.0, 0.9, 0.05, 0, keep, brk, end, false, false);
    TCMS_ProcLinkParams hb = b;
    hb.gcrPreset = &heavy;
    TProcLink *other = t.links()->MakeProcLink("links", cm, t.lab, &hb);
    ASSERT_NE(other, nullptr);
    auto *other_part = dynamic_cast<TProcLinkPart *>(other);
    EXPECT_TRUE(!other_part || other_part->GetMasterLink() != master);
    for (TProcLink *l : {other, own, served, master})
        t.links()->Release(l);
    for (TProc *p : {cy, cm})
        t.fac()->ReleaseProc(p);
}

// The unified link: node codes of the inks' axes, sample-by-sample conversion before the build
// and table conversion per ink combination after it.
#include "idb_ink.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclinkfac.h"
#include "tproclinkunified.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

TEST(LinksUnifiedLink, NodeCodesOfTheInks)
{
    const std::vector<uint8_t> none = UnifiedNodeCodes({});
    EXPECT_EQ(none, (std::vector<uint8_t>{255, 229, 204, 178, 153, 127, 102, 76, 51, 25, 0}));
    const std::vector<uint8_t> four = UnifiedNodeCodes({0, 0.5, 0.75, 1});
    ASSERT_EQ(four.size(), 11u);
    EXPECT_EQ(four.front(), 255);
    EXPECT_EQ(four.back(), 0);
    // 255, 128 (127.5 away from zero), 64 (63.75) and 0; the gap 128..255 is cut first, at 191.
    for (uint8_t c : {255, 191, 128, 64, 0})
        EXPECT_NE(std::find(four.begin(), four.end(), c), four.end()) << int(c);
    EXPECT_TRUE(std::is_sorted(four.rbegin(), four.rend()));
    std::vector<double> many;
    for (int i = 0; i <= 12; ++i)
        many.push_back(i / 12.0);
    EXPECT_EQ(UnifiedNodeCodes(many).size(), 13u);
}

TEST(LinksUnifiedLink, TablesPerInkCombination)
{
    qxtest::CmsTree t;
    TProc *cmyk = t.fac()->GetProc("Offset CMYK");
    ASSERT_NE(cmyk, nullptr);
    TCMS_ProcLinkParams b;
    b.unified = 1;
    TProcLinkUnified link(t.lib(), "links", "unified", cmyk, cmyk, &b);
    ASSERT_EQ(link.GetStatus(), 0);
    EXPECT_EQ(link.IsUnified(), 1);
    EXPECT_EQ(link.NodeCodes(0).size(), 11u);
    EXPECT_EQ(link.GetGridSize(), -1) << "no single grid";
    const int n = 6;
    // Paper, cyan alone, cyan and magenta, and mixtures.
    std::vector<uint8_t> p[4] = {
        {0, 200, 120, 0, 30, 0}, {0, 0, 80, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 255}};
    std::vector<uint8_t> before[4], after[4];
    for (auto &v : before)
        v.assign(n, 0);
    for (auto &v : after)
        v.assign(n, 0);
    const uint8_t *s[4] = {p[0].data(), p[1].data(), p[2].data(), p[3].data()};
    uint8_t *d1[4] = {before[0].data(), before[1].data(), before[2].data(), before[3].data()};
    uint8_t *d2[4] = {after[0].data(), after[1].data(), after[2].data(), after[3].data()};
    ASSERT_EQ(link.ConvertPlanes(s, 1, d1, 1, n), 0);
    EXPECT_EQ(link.TableCount(), 0) << "sample by sample before the build";
    ASSERT_EQ(link.Build(0, nullptr, nullptr), 0);
    ASSERT_EQ(link.ConvertPlanes(s, 1, d2, 1, n), 0);
    // Masks {c}, {c, m} with its single-ink masks {m}, and {k}.
    EXPECT_EQ(link.TableCount(), 4);
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < n; ++i)
            EXPECT_LE(std::abs(int(after[k][size_t(i)]) - int(before[k][size_t(i)])), 12) << k << " " << i;
    // The factory makes a unified link for a block with the unified flag.
    b.reuse = 0;
    TProcLink *made = t.lib()->GetProcLinkFac()->MakeProcLink("links", cmyk, cmyk, &b);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<TProcLinkUnified *>(made), nullptr);
    t.lib()->GetProcLinkFac()->Release(made);
    t.fac()->ReleaseProc(cmyk);
}

TEST(LinksUnifiedLink, MeasuredInksGiveTheirRasterValuesAsNodes)
{
    qxtest::CmsTree t;
    auto *idb = dynamic_cast<TIdb *>(t.lib()->GetIdb());
    ASSERT_NE(idb, nullptr);
    auto flat = [](double r) { return TInkColor{"spec", std::vector<double>(36, r)}; };
    // Three steps (fewer than 11 raster values) and ten steps of 10 % each.
    const double few_pct[3] = {25, 50, 100};
    const TInkColor few_steps[3] = {flat(0.7), flat(0.5), flat(0.1)};
    std::vector<double> many_pct;
    std::vector<TInkColor> many_steps;
    for (int i = 1; i <= 10; ++i) {
        many_pct.push_back(10.0 * i);
        many_steps.push_back(flat(0.9 - 0.08 * i));
    }
    std::unique_ptr<TInk> few(idb->NewInkFromColours(nullptr, "Few steps", 3, few_pct, few_steps, flat(0.9), 0));
    std::unique_ptr<TInk> many(
        idb->NewInkFromColours(nullptr, "Many steps", 10, many_pct.data(), many_steps.data(), flat(0.9), 0));
    ASSERT_TRUE(few && many);
    TInk *inks[2] = {few.get(), many.get()};
    char made_name[256] = "";
    TProc *source = t.fac()->GetInkProc(inks, 2, -1, nullptr, made_name, 255, nullptr, nullptr, 1, nullptr, 0, 0);
    ASSERT_NE(source, nullptr);
    TProc *cmyk = t.fac()->GetProc("Offset CMYK");
    ASSERT_NE(cmyk, nullptr);
    TCMS_ProcLinkParams b;
    b.unified = 1;
    {
        TProcLinkUnified link(t.lib(), "links", "unified", source, cmyk, &b);
        ASSERT_EQ(link.GetStatus(), 0);
        // The raster values 0, 0.5, 0.75 and 1 filled up to 11 nodes, in ascending order.
        std::vector<uint8_t> expected = UnifiedNodeCodes({0, 0.5, 0.75, 1});
        std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(link.NodeCodes(0), expected);
        // 11 raster values: one node each, at round(255 - 255 v).
        EXPECT_EQ(link.NodeCodes(1), (std::vector<uint8_t>{0, 26, 51, 77, 102, 128, 153, 179, 204, 230, 255}));

        // The tables' axes lie on the inks' own nodes, which are not evenly spaced for the first
        // ink: a sample at a node code converts through the table as it converts colour by
        // colour (the codes go straight into the table, never through a curve onto an even
        // grid, which would read such a node between two others).
        const std::vector<uint8_t> &nodes = link.NodeCodes(0);
        const int n = int(nodes.size());
        std::vector<uint8_t> p0(nodes.begin(), nodes.end()), p1(size_t(n), 0), p1b(size_t(n), 102);
        std::vector<uint8_t> before[4], after[4];
        for (int k = 0; k < 4; ++k)
            before[k].assign(size_t(n), 0), after[k].assign(size_t(n), 0);
        for (const std::vector<uint8_t> *second : {&p1, &p1b}) {
            const uint8_t *src[2] = {p0.data(), second->data()};
            uint8_t *d1[4] = {before[0].data(), before[1].data(), before[2].data(), before[3].data()};
            uint8_t *d2[4] = {after[0].data(), after[1].data(), after[2].data(), after[3].data()};
            TProcLinkUnified fresh(t.lib(), "links", "nodes", source, cmyk, &b);
            ASSERT_EQ(fresh.ConvertPlanes(src, 1, d1, 1, n), 0);
            ASSERT_EQ(fresh.Build(0, nullptr, nullptr), 0);
            ASSERT_EQ(fresh.ConvertPlanes(src, 1, d2, 1, n), 0);
            for (int k = 0; k < 4; ++k)
                for (int i = 0; i < n; ++i)
                    EXPECT_LE(std::abs(int(after[k][size_t(i)]) - int(before[k][size_t(i)])), 1)
                        << "channel " << k << " node code " << int(nodes[size_t(i)]) << " second ink "
                        << int((*second)[0]);
        }
    }
    t.fac()->ReleaseProc(cmyk);
    t.fac()->ReleaseProc(source);
}

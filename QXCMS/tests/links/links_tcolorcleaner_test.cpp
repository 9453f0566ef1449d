// The colour cleaner: contaminating inks leave the axis of a clean primary and the plane of a
// clean secondary, fully beyond 30 % of the tone scale and in proportion below it, fading out
// over the neighbouring nodes; the text forms of the clean-colour sets.
#include "md_tetra.h"
#include "qxcms_test_util.h"
#include "tcolorcleaner.h"
#include "tprocfac.h"
#include "tproclink.h"
#include "tproclinkrep.h"

#include <reuse/rdb.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct TableDeleter {
    void operator()(md_tetrab_t *t) const { md_tetrab_free(t); }
};
using Table = std::unique_ptr<md_tetrab_t, TableDeleter>;

// A table of n inputs feeding n outputs where every node carries its own inks and, on every
// output, a contamination of 40 coverage bytes.
Table contaminated(int n, int points)
{
    Table t(md_tetra_new_default(n, n, points));
    std::vector<int32_t> index(size_t(n), 0);
    std::vector<uint8_t> in(static_cast<size_t>(n));
    for (int node = 0; node < md_tetrab_node_count(t.get()); ++node) {
        uint8_t *cell = md_tetrab_cell(t.get(), index.data(), in.data());
        for (int k = 0; k < n; ++k)
            cell[k] = uint8_t(std::max<int>(in[size_t(k)], 40));
        md_tetrab_next_node(t.get(), index.data());
    }
    return t;
}

uint8_t at(md_tetrab_t *t, std::vector<int32_t> index, int output)
{
    return md_tetrab_cell(t, index.data(), nullptr)[output];
}

} // namespace

TEST(LinksColourCleaner, PrimaryAxisLosesOtherInks)
{
    const int N = 9;
    Table t = contaminated(3, N);
    TCleanColorSets sets;
    sets.AddPrimary(0);
    TColorCleaner cleaner(t.get(), 3, 3, N, sets);
    ASSERT_EQ(cleaner.Colours().size(), 1u);
    cleaner.Clean();
    for (int s = 0; s < N; ++s) {
        const double x = double(s) / (N - 1);
        const double kept = x > 0.3 ? 0.0 : 40.0 * (1 - x / 0.30000000000000004);
        EXPECT_NEAR(at(t.get(), {s, 0, 0}, 1), kept, 1.0) << s;
        EXPECT_NEAR(at(t.get(), {s, 0, 0}, 2), kept, 1.0) << s;
        EXPECT_EQ(at(t.get(), {s, 0, 0}, 0), std::max(int(std::lround(255.0 * s / (N - 1))), 40)) << "own ink kept";
    }
    // With 9 grid points nothing beside the axis changes.
    EXPECT_EQ(at(t.get(), {N - 1, 1, 0}, 1), 40);
}

TEST(LinksColourCleaner, NeighboursFadeWithDistance)
{
    const int N = 17; // the other inputs run over 0..1
    Table t = contaminated(3, N);
    TCleanColorSets sets;
    sets.AddPrimary(0);
    TColorCleaner(t.get(), 3, 3, N, sets).Clean();
    EXPECT_EQ(at(t.get(), {N - 1, 0, 0}, 2), 0);
    // One step away: weight 0.05^(1/2.4) of the contamination removed.
    const double w = std::pow(0.05, 1 / 2.4);
    EXPECT_NEAR(at(t.get(), {N - 1, 0, 1}, 2), 40 - std::max(0.0, w * 40), 1.0);
    EXPECT_EQ(at(t.get(), {N - 1, 0, 2}, 2), 40) << "beyond the box";
}

TEST(LinksColourCleaner, SecondariesMapsAndLimits)
{
    const int N = 9;
    Table t = contaminated(3, N);
    TCleanColorSets sets;
    sets.AddSecondary(1, 0);
    TColorCleaner(t.get(), 3, 3, N, sets).Clean();
    EXPECT_EQ(at(t.get(), {N - 1, N - 1, 0}, 2), 0) << "the plane of the secondary";
    EXPECT_EQ(at(t.get(), {N - 1, N - 1, 0}, 0), 255);
    // A primary whose ink is not a table input is skipped; so is a secondary with one such ink.
    const int32_t map[3] = {0, -1, 1};
    TCleanColorSets more;
    more.AddPrimary(1);
    more.AddPrimary(2);
    more.AddSecondary(1, 0);
    TColorCleaner mapped(t.get(), 3, 3, N, more, map, 3);
    ASSERT_EQ(mapped.Colours().size(), 1u);
    EXPECT_EQ(mapped.Colours()[0][0], std::make_pair(1, 2));
    // Beyond the limits nothing changes.
    Table big = contaminated(2, 34);
    TCleanColorSets one;
    one.AddPrimary(0);
    TColorCleaner(big.get(), 2, 2, 34, one).Clean();
    EXPECT_EQ(at(big.get(), {33, 0}, 1), 40);
}

TEST(LinksColourCleaner, TextForms)
{
    const TCleanColorSets six = TCleanColorSets::MakeDefault(6);
    EXPECT_EQ(CleanPrimariesText(six), "0 1 2 ");
    EXPECT_EQ(CleanSecondariesText(six), "1-0 2-0 2-1 ");
    TCleanColorSets read;
    ParseCleanPrimaries("4 7 x 9", read);
    ParseCleanSecondaries("2-1 3-0 5", read);
    EXPECT_EQ(CleanPrimariesText(read), "4 7 ");
    EXPECT_EQ(CleanSecondariesText(read), "2-1 3-0 ");
    // The same forms through the sets themselves.
    EXPECT_EQ(six.PrimariesText(), "0 1 2 ");
    EXPECT_EQ(six.SecondariesText(), "1-0 2-0 2-1 ");
    TCleanColorSets parsed;
    parsed.ParsePrimaries("3 1 -");
    parsed.ParseSecondaries("1-0 x 2-0");
    parsed.ParsePrimaries(nullptr);
    EXPECT_EQ(parsed.PrimariesText(), "1 3 ");
    EXPECT_EQ(parsed.SecondariesText(), "1-0 ");
    // Each item is read at its start and reading goes on at the next blank.
    TCleanColorSets trailing;
    trailing.ParsePrimaries(" 1.5 2x\t4");
    trailing.ParseSecondaries("1-0x 2-1;  3-2");
    EXPECT_EQ(trailing.PrimariesText(), "1 2 4 ");
    EXPECT_EQ(trailing.SecondariesText(), "1-0 2-1 3-2 ");
    TCleanColorSets a, b;
    a.AddPrimary(2), a.AddPrimary(0), b.AddPrimary(0), b.AddPrimary(2);
    EXPECT_TRUE(a.Equals(b));
}

namespace {

// A three-ink link table as a link representation (input and output codes grow with the device
// value, 1 = no ink): each output carries its own ink and at least 40 coverage bytes.
TProcLinkRepDef RepDef(int points)
{
    TProcLinkRepDef d;
    d.nr_inputs = d.nr_outputs = 3;
    d.black_input = d.black_output = 255;
    d.grid_points = points;
    d.table_inputs = d.table_outputs = 3;
    for (int i = 0; i < 4; ++i) {
        d.input_map[i] = uint8_t(i < 3 ? i : 255);
        d.output_map[i] = uint8_t(i < 3 ? i : 255);
    }
    const char *inks[3] = {"Cyan", "Magenta", "Yellow"};
    for (int i = 0; i < 3; ++i) {
        std::strcpy(d.input_names[i], inks[i]);
        std::strcpy(d.output_names[i], inks[i]);
        std::strcpy(d.input_second_names[i], "Process");
    }
    std::strcpy(d.input_definition, "press_a");
    std::strcpy(d.output_definition, "press_a");
    return d;
}

int Contaminating(TProcLink *, const double *in, double *out, double *gamut)
{
    for (int i = 0; i < 3; ++i)
        out[i] = std::min(in[i], 1 - 40 / 255.0);
    *gamut = 0.5;
    return 0;
}

// Coverage byte of an output at the node of coverage steps (s0, s1, s2), counted from no ink.
double rep_coverage(TProcLinkRep &rep, int points, std::vector<int32_t> steps, int output, double *gamut = nullptr)
{
    int32_t node[3];
    for (int i = 0; i < 3; ++i)
        node[i] = points - 1 - steps[size_t(i)];
    double v[32];
    EXPECT_EQ(rep.GetNodeOutputs(node, v, 32, gamut), 1);
    return (1 - v[output]) * 255;
}

class CleanLink : public TProcLink {
public:
    using TProcLink::TProcLink;
    int32_t Build(int32_t, void *, void *) override { return 0; }
    int32_t ConvertPlanes(const uint8_t *const *s, int32_t ss, uint8_t *const *d, int32_t ds, int32_t n) override
    {
        return ConvertPlanesByColour(s, ss, d, ds, n);
    }
};

} // namespace

// The cleaner over a link representation counts grid steps from no ink, whichever way the
// representation's codes run, and keeps the node's gamut value.
TEST(LinksColourCleaner, LinkRepresentationAxisLosesOtherInks)
{
    const int N = 9;
    TProcLinkRepDef d = RepDef(N);
    std::unique_ptr<TProcLinkRep> rep(
        TProcLinkRep::BuildFromLink(d, 2, "c", nullptr, 0, Contaminating, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(rep);
    ASSERT_EQ(rep->status(), 0);
    EXPECT_NEAR(rep_coverage(*rep, N, {N - 1, 0, 0}, 1), 40, 1.0) << "contaminated before";
    TCleanColorSets sets;
    sets.AddPrimary(0);
    TColorCleaner(rep.get(), 3, 3, N, sets).Clean();
    for (int s = 0; s < N; ++s) {
        const double x = double(s) / (N - 1);
        const double kept = x > 0.3 ? 0.0 : 40.0 * (1 - x / 0.30000000000000004);
        EXPECT_NEAR(rep_coverage(*rep, N, {s, 0, 0}, 1), kept, 1.0) << s;
        EXPECT_NEAR(rep_coverage(*rep, N, {s, 0, 0}, 2), kept, 1.0) << s;
        EXPECT_NEAR(rep_coverage(*rep, N, {s, 0, 0}, 0), std::max(255.0 * s / (N - 1), 40.0), 1.0) << "own ink";
    }
    double gamut = 0;
    rep_coverage(*rep, N, {N - 1, 0, 0}, 0, &gamut);
    if (rep->gamut_table()) {
        EXPECT_NEAR(gamut, 0.5, 0.01);
    }
    EXPECT_NEAR(rep_coverage(*rep, N, {0, N - 1, 0}, 0), 40, 1.0) << "other axes untouched";
}

// Link representations built with cleaning run the registered cleaner with the link's sets;
// without cleaning, or with empty sets, the table stays as built.
TEST(LinksColourCleaner, RepresentationBuildsCleanWithTheLinksSets)
{
    qxtest::CmsTree tree;
    ASSERT_TRUE(tree.facade);
    TProc *cmyk = tree.fac()->GetProc("Offset CMYK");
    ASSERT_NE(cmyk, nullptr);
    TCMS_ProcLinkParams b;
    CleanLink link(tree.lib(), "links", "clean", cmyk, cmyk, &b);
    TCleanColorSets sets;
    sets.AddPrimary(0);
    struct Case {
        int clean;
        bool with_sets;
        double expected;
    };
    for (const Case &c : {Case{1, true, 0.0}, Case{0, true, 40.0}, Case{1, false, 40.0}}) {
        link.SetCleanColours(c.with_sets ? sets : TCleanColorSets());
        TProcLinkRepDef d = RepDef(9);
        std::unique_ptr<TProcLinkRep> rep(
            TProcLinkRep::BuildFromLink(d, 2, "c", &link, c.clean, Contaminating, nullptr, nullptr, nullptr, nullptr));
        ASSERT_TRUE(rep);
        EXPECT_NEAR(rep_coverage(*rep, 9, {8, 0, 0}, 1), c.expected, 1.0) << c.clean << " " << c.with_sets;
    }
    tree.fac()->ReleaseProc(cmyk);
}

// The sets load from a resource text (adding to what they hold) and save as its two items.
TEST(LinksColourCleaner, SetsLoadAndSaveAsResourceItems)
{
    const std::string text = "[Other]\nprimary clean colors=5 \n[Clean Colors settings]\n"
                             "primary clean colors=0 2 \nSecondary clean colors=2-0 x\n";
    TCleanColorSets sets;
    sets.AddPrimary(1);
    rdb_text_reset();
    EXPECT_EQ(sets.Load(text.c_str(), "Clean Colors settings"), 0);
    EXPECT_EQ(CleanPrimariesText(sets), "0 1 2 ");
    EXPECT_EQ(CleanSecondariesText(sets), "2-0 ");
    TCleanColorSets untouched;
    untouched.AddSecondary(1, 0);
    EXPECT_EQ(untouched.Load(text.c_str(), "missing topic"), 0);
    EXPECT_EQ(CleanSecondariesText(untouched), "1-0 ");
    EXPECT_TRUE(untouched.Primaries().empty());
    rdb_text_reset();

    RDB *h = rdb_new();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(rdb_add_file(h, "[Clean Colors settings]\n", RDB_FILE_TEXT), 1);
    ASSERT_EQ(sets.Save(h, "Clean Colors settings"), 0);
    const char *value = nullptr;
    TCleanColorSets back;
    ASSERT_NE(rdb_get_value(h, "Clean Colors settings", "primary clean colors", &value), 0);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value).rfind("0 1 2", 0), 0u) << value;
    ParseCleanPrimaries(value, back);
    ASSERT_NE(rdb_get_value(h, "Clean Colors settings", "Secondary clean colors", &value), 0);
    ASSERT_NE(value, nullptr);
    ParseCleanSecondaries(value, back);
    EXPECT_TRUE(back.Equals(sets));
    EXPECT_EQ(sets.Save(nullptr, "x"), -1);
    rdb_close(h);
}

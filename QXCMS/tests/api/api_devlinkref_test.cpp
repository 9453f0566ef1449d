// Device-link refinements through the colour-management interface on a scratch copy of the
// colour database: store operations and their file names, the plain functions and their
// edge indices, and refinements applied to a stored process link.
#include "qxcms_test_util.h"

#include "tcms_devlinkref.h"
#include "tcms_proclink.h"
#include "tdevlinkrefinement.h"
#include "tidb_inkset.h"
#include "tlibrary.h"
#include "tprocfac.h"
#include "tproclink.h"
#include "tproclinkfac.h"
#include "tproclinkpl.h"
#include "tproc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using L = TCMSLibrary;

// GoogleTest builds a new fixture object for every test, so each test body starts with its own
// tree. The exact counts of stored refinements depend on this: a file left by another test would
// raise them.
struct RefinementApi : ::testing::Test {
    qxtest::CmsTree tree;
    std::string folder() const { return tree / "w/devlinkref"; }
};

// An ink set of six inks, or -1.
int32_t six_ink_set()
{
    // Starts at 1 because ink set 0 is the four-ink set the tests pass directly. The first id
    // below 512 whose size is 6 wins.
    for (int32_t id = 1; id < 512; ++id)
        if (TIDB_GetInkSetSize(id) == 6)
            return id;
    // Callers stop on this with ASSERT_GE(six, 0). Without that check, -1 would reach
    // DevLinkRefinementGetNamesOfInkSet, where it selects every ink set.
    return -1;
}

} // namespace

TEST_F(RefinementApi, SavedFilesAreNamedByVersion)
{
    // The matrix holds 4 inks times 14 regions, stored ink after ink, so the index is ink * 14 +
    // region. Entry 3 is therefore the first ink in region 3.
    std::vector<int32_t> m(56, 0);
    m[3] = 150;
    TDevLinkRefinement *four = L::DevLinkRefinementNew(tree.facade, 0, m.data());
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(DevLinkRefinementGetNrOfInks(four), 4);
    EXPECT_EQ(DevLinkRefinementGetNrOfRegions(four), 14);
    ASSERT_NE(DevLinkRefinementGetMatrix(four), nullptr);
    EXPECT_EQ(DevLinkRefinementGetMatrix(four)[3], 150);
    ASSERT_EQ(L::DevLinkRefinementSave(tree.facade, four, "ab"), 0);
    // The ink count decides the extension: a four-ink refinement gets .devlinkref, the six-ink one
    // below gets .dlr.
    EXPECT_TRUE(fs::exists(folder() + "/ab.devlinkref"));

    const int32_t six = six_ink_set();
    ASSERT_GE(six, 0);
    {
        TDevLinkRefinement *r6 = L::DevLinkRefinementNew(tree.facade, six, nullptr);
        ASSERT_NE(r6, nullptr);
        // A refinement made without a matrix reports a null matrix, not 56 zeros, so callers must
        // test the pointer before they index it.
        EXPECT_EQ(DevLinkRefinementGetMatrix(r6), nullptr);
        ASSERT_EQ(L::DevLinkRefinementSave(tree.facade, r6, "six"), 0);
        EXPECT_TRUE(fs::exists(folder() + "/six.dlr"));
        int32_t count = -1;
        const char *const *names = L::DevLinkRefinementGetNamesOfInkSet(tree.facade, six, &count);
        ASSERT_EQ(count, 1);
        EXPECT_STREQ(names[0], "six");
        DevLinkRefinementFree(r6);
    }

    // Loaded back by name; listed among the refinements of ink set 0.
    TDevLinkRefinement *back = L::DevLinkRefinementLoad(tree.facade, "ab");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(DevLinkRefinementGetMatrix(back)[3], 150);
    int32_t count = -1;
    // GetNames without an ink set leaves out the stored six-ink refinement, so "ab" is the single
    // entry here.
    const char *const *names = L::DevLinkRefinementGetNames(tree.facade, &count);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(names[0], "ab");
    // An ink set of -1 lifts the filter: "ab" and "six" make 2.
    names = L::DevLinkRefinementGetNamesOfInkSet(tree.facade, -1, &count);
    EXPECT_EQ(count, 2);

    // Deleting: an unknown name removes nothing; a known one its file.
    EXPECT_EQ(L::DevLinkRefinementDelete(tree.facade, "no such refinement"), -1);
    // The failed delete of another name must leave this file in place.
    EXPECT_TRUE(fs::exists(folder() + "/ab.devlinkref"));
    EXPECT_EQ(L::DevLinkRefinementDelete(tree.facade, "ab"), 0);
    EXPECT_FALSE(fs::exists(folder() + "/ab.devlinkref"));
    EXPECT_EQ(L::DevLinkRefinementLoad(tree.facade, "ab"), nullptr);
    // The loaded object outlives its file: "ab" is already deleted from disk, yet the object still
    // has to be freed here.
    DevLinkRefinementFree(back);
    EXPECT_EQ(DevLinkRefinementFree(four), 0);
}

TEST_F(RefinementApi, WithoutLibraryNothingHappens)
{
    // Made with a valid library, so that the failing Save below can be put down to the null
    // library alone.
    TDevLinkRefinement *r = L::DevLinkRefinementNew(tree.facade, 0, nullptr);
    ASSERT_NE(r, nullptr);
    // 77 is a marker. A null library returns a null list and leaves the count as it was, so a
    // caller must look at the returned pointer before using the count.
    int32_t count = 77;
    EXPECT_EQ(L::DevLinkRefinementGetNames(nullptr, &count), nullptr);
    EXPECT_EQ(count, 77);
    EXPECT_EQ(L::DevLinkRefinementGetNamesOfInkSet(nullptr, 0, &count), nullptr);
    EXPECT_EQ(count, 77);
    EXPECT_EQ(L::DevLinkRefinementSave(nullptr, r, "nolib"), -1);
    EXPECT_FALSE(fs::exists(folder() + "/nolib.devlinkref"));
    EXPECT_EQ(L::DevLinkRefinementNew(nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(L::DevLinkRefinementLoad(nullptr, "ab"), nullptr);
    EXPECT_EQ(L::DevLinkRefinementDelete(nullptr, "ab"), -1);
    // Here -1 is not a wildcard as it is when listing names: a new refinement needs an existing
    // ink set, and neither -1 nor 4711 is one.
    EXPECT_EQ(L::DevLinkRefinementNew(tree.facade, -1, nullptr), nullptr);
    EXPECT_EQ(L::DevLinkRefinementNew(tree.facade, 4711, nullptr), nullptr);
    EXPECT_EQ(L::DevLinkRefinementRead(tree.facade, (tree.dir / "absent.txt").c_str()), nullptr);
    // A name whose path does not fit is refused, nothing written.
    EXPECT_EQ(L::DevLinkRefinementSave(tree.facade, r, std::string(1100, 'n').c_str()), -1);
    EXPECT_EQ(DevLinkRefinementFree(nullptr), 0);
    DevLinkRefinementFree(r);
}

TEST_F(RefinementApi, RegionsAtTheirEdges)
{
    TDevLinkRefinement *r = L::DevLinkRefinementNew(tree.facade, 0, nullptr);
    ASSERT_NE(r, nullptr);
    // Valid region indices run from 0 to regions - 1, so -1 and regions are the nearest values
    // outside on either side.
    const int32_t regions = DevLinkRefinementGetNrOfRegions(r);
    // An index outside the range gives an empty string instead of null, so the result can be used
    // as text without a test.
    EXPECT_STREQ(DevLinkRefinementGetRegionName(r, -1), "");
    EXPECT_STREQ(DevLinkRefinementGetRegionName(r, regions), "");
    EXPECT_STREQ(DevLinkRefinementGetRegionName(r, 6), "Orange");
    // The start values sum to 6, which matches neither expected sum, so both results below prove
    // that the array was written.
    int32_t rgb[3] = {1, 2, 3};
    // The return value is null for a valid and an invalid region alike. The difference lies in the
    // array: white (3 * 255 = 765) outside the range, black (0) for the last region, 13.
    EXPECT_EQ(DevLinkRefinementGetRegionColor(r, regions, rgb), nullptr);
    EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 3 * 255);
    EXPECT_EQ(DevLinkRefinementGetRegionColor(r, 13, rgb), nullptr);
    EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0);
    const uint8_t device[4] = {0, 0, 0, 0};
    // One weight per region is written, so the buffer needs 14 entries for a four-ink refinement.
    uint8_t weights[14] = {};
    EXPECT_EQ(DevLinkRefinementGetRegionWeights(r, device, weights), 0);
    int sum = 0;
    for (uint8_t w : weights)
        sum += w;
    EXPECT_GT(sum, 0);
    EXPECT_EQ(DevLinkRefinementGetRegionWeights(r, nullptr, weights), -1);
    DevLinkRefinementFree(r);
}

TEST_F(RefinementApi, AppliedToAStoredLink)
{
    TProcLinkFac *links = tree.lib()->GetProcLinkFac();
    TProcLink *stored = links->OpenStoredLink("links", "Offset to Offset");
    ASSERT_NE(stored, nullptr);
    // Cyan moves by 20 % of full ink wherever the light region weighs in; an empty matrix
    // changes nothing.
    std::vector<int32_t> m(56, 0);
    // Entries 0 to 13 are the cyan row. Filling the whole row moves cyan whichever regions weigh
    // in for the input.
    for (int k = 0; k < 14; ++k)
        m[size_t(k)] = 20;
    TDevLinkRefinement *r = L::DevLinkRefinementNew(tree.facade, 0, m.data());
    TDevLinkRefinement *none = L::DevLinkRefinementNew(tree.facade, 0, nullptr);
    ASSERT_TRUE(r && none);
    TProcLink *refined = DevLinkRefinementApply(stored, r);
    // The empty refinement gives the reference. Comparing against it, and not against the stored
    // link, leaves out whatever the conversion into a table changes by itself.
    TProcLink *plain = DevLinkRefinementApply(stored, none);
    ASSERT_NE(refined, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(refined, plain);
    DevLinkRefinementFree(r); // the link's table is filled already
    const uint8_t in[4] = {0, 0, 0, 0};
    uint8_t a[4] = {}, b[4] = {};
    ASSERT_EQ(TCMS_ProcLinkConvertInterleaved(plain, in, 4, a, 4, 1), 0);
    ASSERT_EQ(TCMS_ProcLinkConvertInterleaved(refined, in, 4, b, 4, 1), 0);
    // 20 % of 255 is 51 steps. The bound of 20 steps shows a clear move without fixing the exact
    // region weight.
    EXPECT_GT(int(b[0]), int(a[0]) + 20) << int(a[0]) << " " << int(b[0]);
    EXPECT_EQ(b[1], a[1]);
    // Applied links are released directly, while the stored link goes back to the factory that
    // opened it.
    TCMS_ProcLinkRelease(refined);
    TCMS_ProcLinkRelease(plain);

    EXPECT_EQ(DevLinkRefinementApply(nullptr, none), nullptr);
    EXPECT_EQ(DevLinkRefinementApply(stored, nullptr), nullptr);
    links->Release(stored);

    // A link that is not in the link lists.
    TProcFac *procs = tree.fac();
    TProc *cmyk = procs->GetProc("Offset CMYK");
    ASSERT_NE(cmyk, nullptr);
    TCMS_ProcLinkParams block;
    TProcLink *loose = L::TCMS_ProcLinkNewSameProc(tree.facade, "sep2sep", cmyk, &block);
    ASSERT_NE(loose, nullptr);
    // The refinement itself is valid, as it was applied above, so the refusal comes from the link.
    EXPECT_EQ(DevLinkRefinementApply(loose, none), nullptr);
    // The link goes before the process it was made from.
    TCMS_ProcLinkRelease(loose);
    procs->ReleaseProc(cmyk);
    DevLinkRefinementFree(none);
}

TEST_F(RefinementApi, ReadFromAColourMixerFileAndVersionsByInkCount)
{
    const std::string path = tree.dir / "four.cmx";
    {
        std::ofstream out(path);
        // The file carries one matrixvalue line per entry, 4 * 14 = 56 in all, in the same
        // ink-by-ink order as the matrix in memory.
        out << "[ColorMixer14]\ninks=4\nprintprocess=1\nregions=14\n";
        // unused
        for (int i = 0; i < 56; ++i)
            out << "matrixvalue=" << (i == 20 ? "0.100000" : "0.000000") << "\n";
        out << "end=ColorMixer14\n";
    }
    TDevLinkRefinement *r = L::DevLinkRefinementRead(tree.facade, path.c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(DevLinkRefinementGetNrOfInks(r), 4);
    ASSERT_NE(DevLinkRefinementGetMatrix(r), nullptr);
    // File values are fractions and matrix values are percent, so 0.100000 is read as 10. Entry 20
    // is 1 * 14 + 6: the second ink in region 6.
    EXPECT_EQ(DevLinkRefinementGetMatrix(r)[20], 10);
    EXPECT_DOUBLE_EQ(r->GetVersion(), 1.0);
    // Saved under a name it is a four-ink refinement file, loaded back with its values.
    ASSERT_EQ(L::DevLinkRefinementSave(tree.facade, r, "mixed"), 0);
    EXPECT_TRUE(fs::exists(folder() + "/mixed.devlinkref"));
    TDevLinkRefinement *back = L::DevLinkRefinementLoad(tree.facade, "mixed");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(DevLinkRefinementGetMatrix(back)[20], 10);
    DevLinkRefinementFree(back);
    DevLinkRefinementFree(r);
    EXPECT_EQ(L::DevLinkRefinementRead(nullptr, path.c_str()), nullptr);

    // Made for five or more inks: version 2.0; for four: 1.0.
    TDevLinkRefinement *four = L::DevLinkRefinementNew(tree.facade, 0, nullptr);
    ASSERT_NE(four, nullptr);
    EXPECT_DOUBLE_EQ(four->GetVersion(), 1.0);
    DevLinkRefinementFree(four);
    const int32_t six = six_ink_set();
    ASSERT_GE(six, 0);
    TDevLinkRefinement *r6 = L::DevLinkRefinementNew(tree.facade, six, nullptr);
    ASSERT_NE(r6, nullptr);
    EXPECT_DOUBLE_EQ(r6->GetVersion(), 2.0);
    EXPECT_EQ(DevLinkRefinementGetNrOfInks(r6), 6);
    DevLinkRefinementFree(r6);
}

TEST_F(RefinementApi, AppliedLinkIsAUserDefinedTableOfTheCorrection)
{
    TProcLinkFac *links = tree.lib()->GetProcLinkFac();
    TProcLink *stored = links->OpenStoredLink("links", "Offset to Offset");
    ASSERT_NE(stored, nullptr);
    // Cyan and black move by 30 % of full ink in the light region.
    std::vector<int32_t> m(56, 0);
    // Index 0 is cyan in region 0 and 3 * 14 = 42 is black in region 0. Magenta and yellow keep
    // zero rows.
    m[0] = 30;
    m[3 * 14] = 30;
    TDevLinkRefinement *r = L::DevLinkRefinementNew(tree.facade, 0, m.data());
    ASSERT_NE(r, nullptr);
    TProcLink *refined = DevLinkRefinementApply(stored, r);
    // The stored link is given back before the refined one is used, so the refined link must work
    // without it.
    links->Release(stored);
    ASSERT_NE(refined, nullptr);
    // A user-defined link: a planar table filled from the refinement, which may go at once.
    EXPECT_NE(dynamic_cast<TProcLinkPl *>(refined), nullptr);
    EXPECT_EQ(refined->GetUcpl(), 1);

    // At the table's nodes the link answers the refinement's own correction.
    const uint8_t nodes[][4] = {{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 0, 255, 0}, {0, 255, 0, 255}, {255, 255, 255, 255}};
    std::vector<std::vector<double>> expected;
    for (const auto &node : nodes) {
        // Refine gets room for 64 channels. Those past the fourth stay at 1.0, which means no ink
        // in this encoding.
        double in[64], out[64];
        std::fill(std::begin(in), std::end(in), 1.0);
        std::fill(std::begin(out), std::end(out), 1.0);
        for (int c = 0; c < 4; ++c)
            in[c] = 1.0 - node[c] / 255.0;
        // Refine works on fractions that run against the bytes: byte 0 becomes 1.0 (no ink) and
        // byte 255 becomes 0.0 (full ink). The results are copied out before the refinement is
        // freed.
        ASSERT_EQ(TDevLinkRefinement::Refine(r, nullptr, in, out), 0);
        expected.emplace_back(out, out + 4);
    }
    DevLinkRefinementFree(r);
    for (size_t i = 0; i < std::size(nodes); ++i) {
        uint8_t got[4] = {};
        ASSERT_EQ(TCMS_ProcLinkConvertInterleaved(refined, nodes[i], 4, got, 4, 1), 0);
        // The expected fraction is turned back into a byte: 0.7 gives 0.3 * 255 = 76.5. The
        // tolerance of 1.01 allows one byte step of rounding.
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got[c], (1.0 - expected[i][size_t(c)]) * 255.0, 1.01) << "node " << i << " channel " << c;
    }
    // The light paper takes the correction of cyan and black, the others stay.
    uint8_t paper[4] = {};
    ASSERT_EQ(TCMS_ProcLinkConvertInterleaved(refined, nodes[0], 4, paper, 4, 1), 0);
    // Full weight would give 30 % of 255, about 76, so 60 leaves room for a weight somewhat below
    // one.
    EXPECT_GT(int(paper[0]), 60);
    EXPECT_EQ(int(paper[1]), 0);
    TCMS_ProcLinkRelease(refined);
}

// A stored link whose source or destination process has left the registrations since the link
// was loaded (another program removed it and the lists were read again).
TEST_F(RefinementApi, AStoredLinkWhoseProcessHasGoneGivesNothingAndHoldsNoProcess)
{
    // Each end of the link is removed once, so the lookup fails once for the source and once for
    // the destination.
    const struct {
        const char *gone, *kept;
    } cases[] = {{"calibrator", "crom_offs"}, {"crom_offs", "calibrator"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.gone);
        // Each case edits the process list on disk, so it needs a tree of its own. The fixture's
        // tree stays untouched.
        qxtest::CmsTree t;
        TProcLinkFac *links = t.lib()->GetProcLinkFac();
        TProcFac *procs = t.fac();
        // The link must be opened while both processes are still listed. Removing the topic first
        // would test the opening of the link instead.
        TProcLink *stored = links->OpenStoredLink("scan", "calib_crom");
        ASSERT_NE(stored, nullptr);
        ASSERT_NE(stored->GetSrcProc(), nullptr);
        EXPECT_STREQ(stored->GetSrcProcFileName(), "calibrator");
        EXPECT_STREQ(stored->GetDstProcFileName(), "crom_offs");

        // The process's topic leaves the read tree's process list.
        const std::string list = t / "r/cmn/qxcms_proc.res";
        std::string text;
        {
            std::ifstream in(list);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const std::string header = std::string("[") + c.gone + "]\n";
        const size_t from = text.find(header);
        ASSERT_NE(from, std::string::npos);
        // The topic ends at the newline before the next "[". In "[a]\nx=1\n[b]" that newline is at
        // 7, so 8 characters go and "[b]" is left at the start of a line. The last topic is erased
        // to the end of the text.
        const size_t to = text.find("\n[", from + header.size());
        text.erase(from, to == std::string::npos ? std::string::npos : to + 1 - from);
        {
            // The inner block closes the stream, so the shortened list is on disk before the
            // reload reads it.
            std::ofstream out(list, std::ios::trunc);
            out << text;
        }
        ASSERT_EQ(L::TCMS_ProcDBReload(t.facade), 0);
        ASSERT_EQ(procs->FindProc(c.gone), nullptr);
        TProc *kept = procs->FindProc(c.kept);
        ASSERT_NE(kept, nullptr);
        // The count is taken after the reload and the lookup, so a difference after Apply can come
        // from Apply alone.
        const int32_t uses = kept->GetRc();

        TDevLinkRefinement *r = L::DevLinkRefinementNew(t.facade, 0, nullptr);
        ASSERT_NE(r, nullptr);
        // Capturing starts here so that messages from the reload and the lookups above cannot
        // satisfy the check.
        qxtest::ErrorCapture cap;
        EXPECT_EQ(DevLinkRefinementApply(stored, r), nullptr);
        EXPECT_TRUE(cap.saw("not found in database")) << "the process factory reports the missing process";
        EXPECT_EQ(kept->GetRc(), uses) << "the process that was found is given back";
        DevLinkRefinementFree(r);
        links->Release(stored);
    }
}

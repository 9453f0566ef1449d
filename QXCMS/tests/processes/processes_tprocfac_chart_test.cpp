// The process factory's chart models and derived processes: a list entry replaced by a
// multi-colour or N-and-K process of chart data, refusals of unknown and incompatible
// processes and of incomplete or damaged charts, four-ink processes of multi-colour ones and
// unified processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qxcms_test_util.h"
#include "tcgats.h"
#include "tcgatsconverter.h"
#include "tcolorimetry.h"
#include "tlibrary.h"
#include "tprocdata.h"
#include "tprocfac.h"
#include "tprocfiledata.h"
#include "tprociccdev.h"
#include "tproclink.h"
#include "tproclinkfac.h"
#include "tproclinkgcrpar.h"
#include "tprocregandbuild.h"

namespace fs = std::filesystem;

namespace {

const char *kNames[4] = {"cyan", "magenta", "yellow", "black"};
const char *kBooks[4] = {"process", "process", "process", "process"};

// Each test gets a fresh copy of the library data in a scratch directory, so entries made by one
// test are not seen by another. Processes from GetProc, ApplyChartModel and the Make calls are
// released by the tests; those from FindProc are only looked at.
class ProcFacChart : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = dir / "qx_data_cms_v010";
        fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
        int32_t st = 0;
        facade = TLibraryFactory::Instance().Open(root, "", &st, false, true);
        ASSERT_NE(facade, nullptr);
        lib = facade->GetLibrary().get();
        f = lib->GetProcFac();
        ASSERT_NE(f, nullptr);
        // ApplyChartModel replaces an existing list entry, so one has to be entered first; the
        // tests below use it by this name.
        ASSERT_EQ(f->NewMeasuredProc("Chart press", "print", 0, 200, 4, 0, nullptr, kNames, kBooks, 3, 0, 0, nullptr),
                  0);
    }
    // Cyan over two black levels, three steps: 6 patches; nan_at puts a NaN into one patch.
    TProcFileData *chart(int32_t patches = 6, int32_t nan_at = -1, double shift = 0)
    {
        // Patches past the given number stay unmeasured. The data come from new and go straight
        // into ApplyChartModel; no test keeps the pointer.
        TProcDataStructure d(4);
        const int32_t key[4] = {1, -1, -1, 0};
        const double lv[2] = {1.0, 0.0}, st[3] = {1.0, 0.5, 0.0};
        const int32_t counts[2] = {3, 3};
        const double *steps[2] = {st, st};
        d.AddKey(key);
        d.AddLevels(2, lv);
        d.AddSteps(counts, steps);
        auto *data = new TProcFileData(lib, 0, -1, d, 4, kNames, kBooks, 3, 1, 0, nullptr, "today");
        std::vector<std::vector<double>> v(6, std::vector<double>(4));
        std::vector<double *> ptrs;
        for (auto &x : v)
            ptrs.push_back(x.data());
        std::vector<int32_t> series(6);
        // EXPECT and not ASSERT, because a fatal check cannot be used in a function that returns a
        // value.
        EXPECT_EQ(data->GetLayout().EnumeratePatches(ptrs.data(), series.data()), 0);
        double W[3];
        TColorimetry(lib->GetIlluminant(), lib->GetObserver(), 36).GetWhitePoint(W);
        for (int p = 0; p < patches; ++p) {
            // Lightness falls by 10 a patch, from 90 at patch 0 to 40 at patch 5. The shift moves
            // the whole series, so -10 gives 80 to 30. The mixing test counts on these numbers.
            double lab[3] = {90.0 - 10 * p + shift, -5.0 * p, p == nan_at ? std::nan("") : 2.0 + p};
            TLABMeasurement m(lab, lib->GetIlluminant(), lib->GetObserver(), W, 4, ptrs[p]);
            data->SetPatch(-1, ptrs[p], &m);
        }
        return data;
    }
    // Members are destroyed in reverse order, so the directory object outlives the library opened
    // inside it.
    qxtest::ScratchDir dir;
    std::string root;
    std::shared_ptr<TCMSLibrary> facade;
    // This pointer and the factory below are borrowed from facade and must not be used once it is
    // gone.
    TLibrary *lib = nullptr;
    TProcFac *f = nullptr;
};

} // namespace

TEST_F(ProcFacChart, ChartDataReplaceTheEntry)
{
    TProc *p = f->ApplyChartModel("Chart press", 1, 1, chart(), 6, nullptr, nullptr, 0, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->IsMultiColour(), 1);
    // The lookup ignores case and finds the new process, not the entry it replaced.
    EXPECT_EQ(f->FindProc("chart press"), p);
    EXPECT_EQ(p->IsPermanent(), 1);
    // Releasing gives back the caller's hold; the list still knows the process, which the next
    // call by the same name needs.
    f->ReleaseProc(p);
    // A multi-colour process may be replaced again, by an N-and-K one this time.
    TProc *nk = f->ApplyChartModel("Chart press", 13, 1, chart(), 6, nullptr, nullptr, 0, 0);
    // Model 13 gives the N-and-K kind where model 1 gave the multi-colour one, from the same chart
    // data.
    ASSERT_NE(nk, nullptr);
    EXPECT_EQ(nk->IsNAndK(), 1);
    f->ReleaseProc(nk);
}

TEST_F(ProcFacChart, UnknownIncompatibleAndDamagedAreRefused)
{
    qxtest::ErrorCapture cap;
    EXPECT_EQ(f->ApplyChartModel("Nobody", 1, 1, chart(), 6, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_TRUE(cap.saw("Process not yet known!"));
    // This name is in the list, so the refusal comes from the kind of process and has a message of
    // its own.
    EXPECT_EQ(f->ApplyChartModel("TCS Inks", 1, 1, chart(), 6, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_TRUE(cap.saw("This process exists but is not compatible with the chosen model(chart), so we will not "
                        "overwrite it"));
    // Three ways for a chart to be unusable: patches 4 and 5 without a measurement, a NaN in the b
    // value of patch 2, and no data at all.
    EXPECT_EQ(f->ApplyChartModel("Chart press", 1, 1, chart(4), 6, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(f->ApplyChartModel("Chart press", 1, 1, chart(6, 2), 6, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(f->ApplyChartModel("Chart press", 1, 1, nullptr, 6, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_TRUE(cap.saw("Chart data of process Chart press are incomplete or damaged"));
    // The refused calls leave the old entry in place, and it has not become multi-colour.
    TProc *still = f->FindProc("Chart press");
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->IsMultiColour(), 0);
}

TEST_F(ProcFacChart, FourInkAndUnifiedProcesses)
{
    TProc *mc = f->ApplyChartModel("Chart press", 1, 1, chart(), 6, nullptr, nullptr, 0, 0);
    ASSERT_NE(mc, nullptr);
    TProc *four = f->MakeCMYKProc(mc);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(four->IsNAndK(), 1);
    EXPECT_EQ(four->GetNrOfInks(), 4);
    EXPECT_EQ(four->GetBlackIndex(), 3);
    // rfind with position 0 tests for a prefix: the derived process keeps the name of its source
    // at the front.
    EXPECT_EQ(std::string(four->GetName()).rfind("Chart press", 0), 0u);
    f->ReleaseProc(four);

    TProc *inks = f->GetProc("TCS Inks");
    ASSERT_NE(inks, nullptr);
    // One process with weight 1.0 is enough for a unified process; with none there is nothing to
    // unify, and null comes back below.
    TProc *parts[] = {inks};
    const double weights[] = {1.0};
    TProc *unified = f->MakeUnifiedProc(parts, 1, inks, weights, "Together");
    ASSERT_NE(unified, nullptr);
    EXPECT_EQ(unified->IsUnified(), 1);
    EXPECT_STREQ(unified->GetName(), "Together");
    f->ReleaseProc(unified);
    EXPECT_EQ(f->MakeUnifiedProc(nullptr, 0, nullptr, nullptr, "None"), nullptr);
    f->ReleaseProc(inks);
    f->ReleaseProc(mc);
}

TEST_F(ProcFacChart, MixingMeasuredProcessesPatchByPatch)
{
    ASSERT_EQ(f->NewMeasuredProc("Chart two", "print", 0, 200, 4, 0, nullptr, kNames, kBooks, 3, 0, 0, nullptr), 0);
    TProc *a = f->ApplyChartModel("Chart press", 1, 1, chart(), 6, nullptr, nullptr, 0, 0);
    TProc *b = f->ApplyChartModel("Chart two", 1, 1, chart(6, -1, -10.0), 6, nullptr, nullptr, 0, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    TProc *both[2] = {a, b};
    // Incomplete processes are not mixed.
    EXPECT_EQ(f->MixProcs(both, nullptr, 2, "Mixed"), -1);
    EXPECT_EQ(f->ProcExists("Mixed"), 0);
    // Completeness is set by name on the listed process. The refusals after this have other
    // causes: no name, no sources, a null among them.
    ASSERT_EQ(f->SetComplete("Chart press", 1), 0);
    ASSERT_EQ(f->SetComplete("Chart two", 1), 0);
    EXPECT_EQ(f->MixProcs(both, nullptr, 2, nullptr), -1);
    EXPECT_EQ(f->MixProcs(both, nullptr, 0, "Mixed"), -1);
    TProc *with_null[2] = {a, nullptr};
    EXPECT_EQ(f->MixProcs(with_null, nullptr, 2, "Mixed"), -1);

    double W[3];
    TColorimetry(lib->GetIlluminant(), lib->GetObserver(), 36).GetWhitePoint(W);
    // Reads the lightness stored at a patch back by process name. A missing process, patch or
    // conversion gives -1, which is far from the expected values, so the failure shows as a number
    // and not as a null access.
    auto lightness = [&](const char *name, int32_t patch) {
        TProc *m = f->FindProc(name);
        TProcFileData *d = m ? m->GetFileData(0) : nullptr;
        const TOneMeasurement *one = d ? d->GetPatch(patch) : nullptr;
        double lab[3] = {-1, 0, 0};
        if (!one || one->GetLab(lib->GetIlluminant(), lib->GetObserver(), W, lab) != 0)
            return -1.0;
        return lab[0];
    };
    // Equal weights, then given ones: CIELAB values mixed at every patch.
    ASSERT_EQ(f->MixProcs(both, nullptr, 2, "Mixed"), 0);
    // (90 + 80) / 2 is 85 at patch 0, and (40 + 30) / 2 is 35 at patch 5.
    EXPECT_NEAR(lightness("Mixed", 0), 85.0, 1e-6);
    EXPECT_NEAR(lightness("Mixed", 5), 35.0, 1e-6);
    const double weights[2] = {0.25, 0.75};
    ASSERT_EQ(f->MixProcs(both, weights, 2, "Mixed 2"), 0);
    // 0.25 x 90 + 0.75 x 80 is 82.5; the weights follow the order of the processes.
    EXPECT_NEAR(lightness("Mixed 2", 0), 82.5, 1e-6);
    EXPECT_EQ(f->FindProc("Mixed 2")->IsMultiColour(), 1);
    // The sources are untouched; a taken name is refused.
    EXPECT_NEAR(lightness("Chart press", 0), 90.0, 1e-6);
    EXPECT_EQ(f->MixProcs(both, nullptr, 2, "Mixed"), -1);
    // Only processes of the first one's kind mix with it.
    TProc *cmyk = f->FindProc("Offset CMYK");
    if (cmyk) {
        // Marked complete first, so that the refusal is due to the kind and not to an incomplete
        // process.
        ASSERT_EQ(f->SetComplete("Offset CMYK", 1), 0);
        TProc *other[2] = {a, cmyk};
        EXPECT_EQ(f->MixProcs(other, nullptr, 2, "Mixed 3"), -1);
    }
    f->ReleaseProc(a);
    f->ReleaseProc(b);
}

TEST_F(ProcFacChart, ImportingTheFogra39ChartMakesAMeasuredProcess)
{
    const char *path = "/usr/share/color/icc/FOGRA39L.ti3";
    if (!fs::exists(path))
        GTEST_SKIP() << "icc-profiles-free is not installed";
    TCgats chart(path);
    ASSERT_EQ(chart.GetError(), 0);
    char folder[2048];
    ASSERT_EQ(lib->GetPath(folder, sizeof folder, "cmn", "", "", "w", false, nullptr), 0);
    TProcRegAndBuildTCMS list(lib, "qxcms_proc.res", folder, 0);
    std::vector<int32_t> rows;
    TProc *p = f->ImportMeasurements({&chart}, folder, &list, 0, 0, nullptr, "FOGRA39 import", 0, &rows);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->HoldsMeasuredData(), 1);
    EXPECT_EQ(p->IsNAndK(), 1); // a CMYK chart
    EXPECT_EQ(p->IsPermanent(), 0);
    EXPECT_EQ(p->GetNrOfInks(), 4);
    EXPECT_EQ(p->GetBlackIndex(), 3);
    EXPECT_EQ(p->benc, 200);
    TCgatsConverterMono conv(nullptr, &chart, nullptr, 0, 0);
    ASSERT_EQ(conv.SetFailed(0), 0);
    const int32_t n = conv.GetNrOfPatches();
    EXPECT_EQ(p->GetNrOfPatches(), n);
    EXPECT_EQ(int32_t(rows.size()), n);
    // Device values in percent become 1 - v/100 at every patch (the converter counts from 1).
    TProcFileData *data = p->GetFileData(0);
    ASSERT_NE(data, nullptr);
    // A sample of every 37th patch. Number i of the converter is index i - 1 in the process data.
    for (int32_t i = 1; i <= n; i += 37) {
        double percent[4];
        ASSERT_EQ(conv.GetDeviceValues(i, percent), 0);
        int32_t count = 0;
        const double *v = data->GetPatchDeviceValues(i - 1, &count);
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(count, 4);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(v[c], 1.0 - percent[c] / 100.0, 1e-12) << i;
    }
    // The measured process predicts the chart's own colours.
    double W[3];
    TColorimetry(lib->GetIlluminant(), lib->GetObserver(), 36).GetWhitePoint(W);
    double worst = 0, sum = 0;
    // Index 0 is read as well, which makes n + 1 differences, and the means below divide by that
    // number.
    for (int32_t i = 0; i <= n; ++i) {
        double percent[4], dev[4], measured[3], lab[3];
        ASSERT_EQ(conv.GetDeviceValues(i, percent), 0);
        ASSERT_EQ(conv.GetMeasurement(i, measured), 0);
        for (int c = 0; c < 4; ++c)
            dev[c] = 1.0 - percent[c] / 100.0;
        double xyz[3];
        ASSERT_EQ(p->DevToXYZRaw(dev, xyz, 3, nullptr, nullptr, nullptr), 0);
        TLabSpace(W).XYZToLab(xyz, lab);
        // The three-argument hypot is the Euclidean distance in CIELAB, which is dE76.
        const double de = std::hypot(lab[0] - measured[0], lab[1] - measured[1], lab[2] - measured[2]);
        worst = std::max(worst, de);
        sum += de;
    }
    std::printf("FOGRA39L imported N-and-K process at its own patches: mean dE76 %.3f, worst %.3f\n", sum / (n + 1),
                worst);
    EXPECT_LT(sum / (n + 1), 0.5);
    // Every row of the chart, the rows the layout leaves out included.
    std::vector<double> errors;
    // The rows are read from the chart itself here, counted from 0, and not through the converter,
    // so rows without a patch in the layout are compared too.
    for (int32_t i = 0; i < chart.GetNrOfSamples(0); ++i) {
        double percent[4], dev[4], measured[3], lab[3], xyz[3];
        ASSERT_EQ(chart.GetDeviceValues(0, i, percent), 0);
        ASSERT_EQ(chart.GetLab(0, i, measured), 0);
        for (int c = 0; c < 4; ++c)
            dev[c] = 1.0 - percent[c] / 100.0;
        ASSERT_EQ(p->DevToXYZRaw(dev, xyz, 3, nullptr, nullptr, nullptr), 0);
        TLabSpace(W).XYZToLab(xyz, lab);
        errors.push_back(std::hypot(lab[0] - measured[0], lab[1] - measured[1], lab[2] - measured[2]));
    }
    // Sorted once, the list gives both the percentile by index and the worst value at its end.
    std::sort(errors.begin(), errors.end());
    double total = 0;
    for (double e : errors)
        total += e;
    // Nearest rank: the smallest error that at least 95 percent of the rows do not exceed. With
    // 150 rows, 142.5 rounds up to 143, and the minus 1 turns that rank into index 142. The list
    // must not be empty.
    const double p95 = errors[size_t(std::ceil(0.95 * double(errors.size()))) - 1];
    std::printf("FOGRA39L imported N-and-K process over all %zu rows: mean dE76 %.3f, 95th percentile %.3f, "
                "worst %.3f\n",
                errors.size(), total / double(errors.size()), p95, errors.back());
    // Solids over the lightest black levels lie past those levels' steps (ink limits): they are
    // interpolated between the levels that measured them.
    EXPECT_LT(total / double(errors.size()), 0.1);
    EXPECT_LT(p95, 0.5);
    EXPECT_LT(errors.back(), 1.5);

    // The name is taken now: kept without overwrite, replaced with it.
    EXPECT_EQ(f->ImportMeasurements({&chart}, folder, &list, 0, 0, nullptr, "FOGRA39 import", 0, nullptr), nullptr);
    // The refused import returned null and left the list pointing at the first process.
    EXPECT_EQ(f->FindProc("FOGRA39 import"), p);
    // The hold on p is given up before the import that replaces it, and p is not used afterwards.
    f->ReleaseProc(p);
    TProc *again = f->ImportMeasurements({&chart}, folder, &list, 1, 0, nullptr, "FOGRA39 import", 1, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetProofProcess(), 1);
    f->ReleaseProc(again);
    // No data sets, or a data set that is no chart: nothing is entered.
    EXPECT_EQ(f->ImportMeasurements({}, folder, &list, 0, 0, nullptr, "Nothing", 0, nullptr), nullptr);
    TCgats empty;
    EXPECT_EQ(f->ImportMeasurements({&empty}, folder, &list, 0, 0, nullptr, "Nothing", 0, nullptr), nullptr);
    EXPECT_EQ(f->ProcExists("Nothing"), 0);
}

TEST_F(ProcFacChart, UmbrellaCombinationsOfAFourInkProcess)
{
    // The rim of a CMYK print runs through the overprints of its chromatic inks; the black lies
    // under them.
    TProc *cmyk = f->FindProc("Offset CMYK");
    ASSERT_NE(cmyk, nullptr);
    std::vector<McPrimaryCombination> combinations;
    ASSERT_GE(TProcMC::PrimaryCombinationsOf(cmyk, combinations), 3);
    // Pairs are stored smaller index first, so that an overprint met in either order is one entry
    // of the set.
    std::set<std::pair<int32_t, int32_t>> rim;
    for (const McPrimaryCombination &c : combinations) {
        EXPECT_NE(c.first, c.second);
        for (int32_t ink : {c.first, c.second}) {
            EXPECT_GE(ink, 0);
            EXPECT_LT(ink, 4);
        }
        // A negative extra means a plain pair, and only those are collected for the rim; otherwise
        // extra is a third ink and has to differ from both.
        if (c.extra < 0)
            rim.insert({std::min(c.first, c.second), std::max(c.first, c.second)});
        else
            EXPECT_TRUE(c.extra != c.first && c.extra != c.second);
    }
    // Cyan, magenta and yellow pair up in three ways; the black, index 3, is in none of them.
    EXPECT_EQ(rim, (std::set<std::pair<int32_t, int32_t>>{{0, 1}, {0, 2}, {1, 2}}));
    // No process: no combinations; a chart of cyan over black cannot give the others' colours.
    EXPECT_EQ(TProcMC::PrimaryCombinationsOf(nullptr, combinations), 0);
    // The vector was still filled from the call above, so the call with null has to empty it.
    EXPECT_TRUE(combinations.empty());
    TProc *cyan_black = f->ApplyChartModel("Chart press", 1, 1, chart(), 6, nullptr, nullptr, 0, 0);
    ASSERT_NE(cyan_black, nullptr);
    auto *mc = dynamic_cast<TProcMC *>(cyan_black);
    ASSERT_NE(mc, nullptr);
    // How many are found is left open; only a negative return counts as failure.
    EXPECT_GE(mc->MakePrimaryCombinations(combinations), 0);
    f->ReleaseProc(cyan_black);
}

TEST_F(ProcFacChart, ICCDeviceProcessesOfOtherProcesses)
{
    // Over the profile of an ICC process: the same colours.
    TProc *cmyk = f->FindProc("Offset CMYK");
    ASSERT_NE(cmyk, nullptr);
    // The order names each ink at its own place, so no channel is moved.
    const int32_t order[4] = {0, 1, 2, 3};
    TProc *same = f->MakeICCDevProc(cmyk, order, nullptr, 0);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->IsICCDevice(), 1);
    // Sampled from an ink process into a profile of its own.
    TProc *inks = f->GetProc("TCS Inks");
    ASSERT_NE(inks, nullptr);
    TProc *sampled = f->MakeICCDevProc(inks, nullptr, nullptr, 0);
    ASSERT_NE(sampled, nullptr);
    EXPECT_EQ(sampled->IsICCDevice(), 1);
    EXPECT_EQ(sampled->GetNrOfInks(), 3);
    // The profile is written under the process name, with the space escaped as %20.
    EXPECT_TRUE(fs::exists(root + "/w/cmn/TCS%20Inks.icc"));
    double worst = 0;
    // From bare paper through the three solids and four mixed tones to all inks at full.
    const double points[][3] = {{1, 1, 1},       {0, 1, 1},       {1, 0, 1},       {1, 1, 0}, {0.5, 0.5, 0.5},
                                {0.2, 0.7, 0.9}, {0.9, 0.3, 0.6}, {0.6, 0.6, 0.1}, {0, 0, 0}};
    for (const auto &v : points) {
        double a[3], b[3];
        ASSERT_EQ(inks->DevToLab(v, a, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
        ASSERT_EQ(sampled->DevToLab(v, b, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
        worst = std::max(worst, std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]));
    }
    std::printf("ICC device process sampled from an ink process: worst dE76 %.3f\n", worst);
    EXPECT_LT(worst, 2.0);
    // Its profile's own CIELAB-to-device table (17 steps a side, 8 bits) separates a colour of
    // the source back to it (a table laid out wrongly misses by tens).
    auto *icc = dynamic_cast<TProcICCDev *>(sampled);
    ASSERT_NE(icc, nullptr);
    // Set before the inversion parameters are made and LabToDev is called, so that the separation
    // goes through the profile's table.
    icc->SetUseProfileTables(1);
    const double mid[3] = {0.5, 0.6, 0.7};
    double lab[3], back[3], sep[3] = {1, 1, 1}, error = 0;
    ASSERT_EQ(inks->DevToLab(mid, lab, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
    std::unique_ptr<TMap> map(sampled->MakeInversionParams(0, 0, nullptr));
    ASSERT_EQ(sampled->LabToDev(nullptr, nullptr, nullptr, map.get(), lab, sep, &error, 0, 0, 1, nullptr, 4.0), 0);
    // The separation is printed through the source process, not the sampled one, so the difference
    // covers the sampling and the table together.
    ASSERT_EQ(inks->DevToLab(sep, back, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
    std::printf("through the sampled profile's table: dE76 %.3f\n",
                std::hypot(lab[0] - back[0], lab[1] - back[1], lab[2] - back[2]));
    // Looser than the 2.0 of the forward direction: 17 steps over L from 0 to 100 lie 6.25 apart.
    EXPECT_LT(std::hypot(lab[0] - back[0], lab[1] - back[1], lab[2] - back[2]), 5.0);
    f->ReleaseProc(sampled);
    f->ReleaseProc(inks);
    f->ReleaseProc(same);
    EXPECT_EQ(f->MakeICCDevProc(nullptr, nullptr, nullptr, 0), nullptr);
}

// A link into a profile of this system's making, through the profile's own tables, separates
// with the black generation the profile was drawn with, whatever preset the link was asked for.
TEST_F(ProcFacChart, LinkIntoAnOwnProfileTakesTheProfilesPreset)
{
    TProc *cmyk = f->FindProc("default_cmyk.icc");
    TProc *lab = f->GetProc("Lab D50");
    ASSERT_NE(cmyk, nullptr);
    ASSERT_NE(lab, nullptr);
    const double keep_none[4] = {0, 0, 0, 0}, end[3] = {0, 0, 0};
    const double keep_max[4] = {0.9, 0, 0, 0}, break_max[4] = {0.5, 0, 0, 0};
    const TProcLinkGCRParClassic none("gcr", "none", 0, 0, 0, 0, keep_none, keep_none, end, false, false);
    const TProcLinkGCRParClassic maximum("gcr", "maximum", 1.0, 1.0, 0.0, 5000, keep_max, break_max, end, false, false);
    // The profile is drawn with maximum while the links below ask for none; were both the same,
    // the test could not tell whose preset was taken.
    TProc *p = f->MakeICCDevProc(cmyk, nullptr, &maximum, 0);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->HasOwnProfile(), 1);
    TProcLinkFac *links = lib->GetProcLinkFac();
    // With 1 the link uses the profile's tables, whose black was settled when the profile was
    // drawn; with 0 it separates without them and can follow the request.
    for (const int32_t b2a : {1, 0}) {
        TCMS_ProcLinkParams b;
        b.reuse = 0;
        b.useb2a = b2a;
        b.kmap = 0;
        b.gcrPreset = &none;
        TProcLink *l = links->MakeProcLink("links", lab, p, &b);
        ASSERT_NE(l, nullptr);
        const double grey[3] = {50, 0, 0};
        double sep[4] = {1, 1, 1, 1}, error = 0;
        ASSERT_EQ(l->ConvertColour(grey, sep, &error, 1, 0), 0);
        ASSERT_NE(l->GetGCRPreset(), nullptr);
        // Without the profile's tables the link keeps the preset it was asked for.
        EXPECT_TRUE(l->GetGCRPreset()->Equals(b2a ? &maximum : &none)) << b2a;
        // Each link is released before the next is made, and the process it leads into only after
        // both.
        links->Release(l);
    }
    f->ReleaseProc(p);
    f->ReleaseProc(lab);
}

TEST_F(ProcFacChart, ICCDeviceProcessesDrawTheirBlackByTheGivenPreset)
{
    // A profile sampled with a classic preset separates greys with the preset's black: none
    // without black generation, much with the maximum one; the process keeps a copy.
    TProc *cmyk = f->FindProc("default_cmyk.icc");
    ASSERT_NE(cmyk, nullptr);
    const double keep_none[4] = {0, 0, 0, 0}, end[3] = {0, 0, 0};
    const double keep_max[4] = {0.9, 0, 0, 0}, break_max[4] = {0.5, 0, 0, 0};
    const TProcLinkGCRParClassic none("gcr", "none", 0, 0, 0, 0, keep_none, keep_none, end, false, false);
    const TProcLinkGCRParClassic maximum("gcr", "maximum", 1.0, 1.0, 0.0, 5000, keep_max, break_max, end, false, false);
    // Index 0 belongs to none and index 1 to maximum, in the order of the loop.
    double grey_black[2] = {}, grey_error[2] = {};
    const double grey[3] = {50, 0, 0};
    int i = 0;
    for (const TProcLinkGCRParClassic *preset : {&none, &maximum}) {
        TProc *p = f->MakeICCDevProc(cmyk, nullptr, preset, 0);
        ASSERT_NE(p, nullptr) << preset->GetName();
        auto *icc = dynamic_cast<TProcICCDev *>(p);
        ASSERT_NE(icc, nullptr);
        // The static cast is valid because a classic preset was passed in when the process was
        // made.
        const auto *kept = static_cast<const TProcLinkGCRParClassic *>(icc->GetGCRPreset());
        ASSERT_NE(kept, nullptr);
        // Another address with the same strength: the process must not depend on a preset that its
        // caller owns.
        EXPECT_NE(kept, preset);
        EXPECT_EQ(kept->GetStrength(), preset->GetStrength());
        EXPECT_TRUE(fs::exists(root + "/w/cmn/" + EscapeProcName(p->GetName()) + ".icc"));
        // The copy goes with a copy of the process.
        std::unique_ptr<TProc> copy(p->Clone());
        // The clone belongs to this unique_ptr and is not released through the factory as p is.
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(static_cast<TProcICCDev *>(copy.get())->GetGCRPreset(), nullptr);
        icc->SetUseProfileTables(1);
        std::unique_ptr<TMap> map(p->MakeInversionParams(0, 0, nullptr));
        double sep[4] = {1, 1, 1, 1}, back[3], error = 0;
        ASSERT_EQ(p->LabToDev(nullptr, nullptr, nullptr, map.get(), grey, sep, &error, 0, 0, 1, nullptr, 4.0), 0);
        ASSERT_EQ(cmyk->DevToLab(sep, back, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
        // Index 3 is black, where 1 is none and 0 is solid, so a smaller number means more black.
        grey_black[i] = sep[3];
        // The separation goes back through the source process, to see that replacing chromatic ink
        // by black kept the grey.
        grey_error[i] = std::hypot(back[0] - grey[0], back[1] - grey[1], back[2] - grey[2]);
        std::printf("grey L 50 through a profile drawn with preset %s: black %.3f, dE76 %.3f\n", preset->GetName(),
                    sep[3], grey_error[i]);
        f->ReleaseProc(p);
        ++i;
    }
    EXPECT_GT(grey_black[0], 0.95);                // no black generation: no black
    // The margin of 0.3 in device values is 30 percentage points of black, far more than table
    // rounding could explain.
    EXPECT_LT(grey_black[1], grey_black[0] - 0.3); // the maximum preset: much black
    // Both separations must give the same grey within 3, whatever their share of black.
    EXPECT_LT(grey_error[0], 3.0);
    EXPECT_LT(grey_error[1], 3.0);

    // Presets of another kind, and processes without a black, are refused.
    qxtest::ErrorCapture cap;
    const TProcLinkGCRParInkSave saving("gcr", "save", 0, 3.0, 0.5, 0.0, 1.0, false);
    EXPECT_EQ(f->MakeICCDevProc(cmyk, nullptr, &saving, 0), nullptr);
    EXPECT_TRUE(cap.saw("Only a classic black generation"));
    TProc *inks = f->GetProc("TCS Inks");
    ASSERT_NE(inks, nullptr);
    // The preset is a classic one, accepted above, so it is the missing black of this three-ink
    // process that causes the refusal.
    EXPECT_EQ(f->MakeICCDevProc(inks, nullptr, &maximum, 0), nullptr);
    EXPECT_TRUE(cap.saw("has no black to generate"));
    f->ReleaseProc(inks);
}

// Measured-data processes over a small chart (cyan over two black levels): prediction through
// the data, patches, extraction of inks, the multi-colour domain and ink combinations, and
// data that do not fit the process.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>

#include "qxcms_test_util.h"
#include "tcolorimetry.h"
#include "tlibrary.h"
#include "tprocdata.h"
#include "tprocfiledata.h"
#include "tproc_records.h"

namespace fs = std::filesystem;

namespace {

using DS = TProcDataStructure;
const char *kNames[4] = {"Cyan", "Magenta", "Yellow", "Black"};
const char *kBooks[4] = {"process", "process", "process", "process"};

class ProcData : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = dir / "cms";
        fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
        library = std::make_unique<TLibrary>(root, "");
        ASSERT_EQ(library->LoadIlluminants(), 0);
    }
    std::unique_ptr<TProcFileData> chart()
    {
        DS d(4);
        const int32_t key[4] = {1, -1, -1, 0};
        const double lv[2] = {1.0, 0.0}, st[3] = {1.0, 0.5, 0.0};
        const int32_t counts[2] = {3, 3};
        const double *steps[2] = {st, st};
        d.AddKey(key);
        d.AddLevels(2, lv);
        d.AddSteps(counts, steps);
        auto data =
            std::make_unique<TProcFileData>(library.get(), 0, -1, d, 4, kNames, kBooks, 3, 1, 0, nullptr, "today");
        std::vector<std::vector<double>> v(6, std::vector<double>(4));
        std::vector<double *> ptrs;
        for (auto &x : v)
            ptrs.push_back(x.data());
        std::vector<int32_t> series(6);
        EXPECT_EQ(data->GetLayout().EnumeratePatches(ptrs.data(), series.data()), 0);
        double W[3];
        TColorimetry(library->GetIlluminant(), library->GetObserver(), 36).GetWhitePoint(W);
        for (int p = 0; p < 6; ++p) {
            double lab[3] = {90.0 - 10 * p, -5.0 * p, 2.0 + p};
            TLABMeasurement m(lab, library->GetIlluminant(), library->GetObserver(), W, 4, ptrs[p]);
            EXPECT_EQ(data->SetPatch(-1, ptrs[p], &m), 0);
        }
        return data;
    }
    TProcEmpty description(int32_t inks = 4)
    {
        return TProcEmpty(library.get(), "Chart", "", "", "print", "mc", nullptr, 0, 0, inks, kNames, kBooks, 3, 0, 1,
                          "", "", "", "", nullptr, 0, "", 0, 200, 0, 0, 0, 0, "", 0, 0, 0, 0, nullptr);
    }
    qxtest::ScratchDir dir;
    std::string root;
    std::unique_ptr<TLibrary> library;
};

} // namespace

TEST_F(ProcData, PredictsThroughItsPatches)
{
    TProcMC p(description(), chart());
    ASSERT_EQ(p.GetStatus(), 0);
    EXPECT_EQ(p.IsDataProcess(), 1);
    EXPECT_EQ(p.HoldsMeasuredData(), 1);
    EXPECT_EQ(p.IsMultiColour(), 1);
    ASSERT_EQ(p.GetNrOfPatches(), 6);
    double device[4], xyz[3], predicted[3];
    for (int32_t i = 0; i < 6; ++i) {
        ASSERT_EQ(p.GetPatch(i, device, xyz), 0);
        ASSERT_EQ(p.DevToXYZ(device, predicted, 0, nullptr, nullptr, nullptr, 0), 0);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(predicted[k], xyz[k], 1e-6) << i;
    }
    EXPECT_EQ(p.GetPatch(6, device, xyz), -1);
    EXPECT_EQ(p.GetPatch(-1, device, xyz), -1);
    double white[3];
    EXPECT_EQ(p.GetWhite(nullptr, nullptr, white), 0);

    std::unique_ptr<TProc> copy(p.Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->IsMultiColour(), 1);
    EXPECT_EQ(copy->GetNrOfPatches(), 6);
}

TEST_F(ProcData, TheTextBlockCarriesTheMeasuredData)
{
    TProcMC p(description(), chart());
    ASSERT_EQ(p.GetStatus(), 0);
    std::ostringstream out;
    ASSERT_EQ(p.WriteFields(out), 0);
    const std::string block = out.str() + "@ENDPROC\n";
    TProcMC read(description());
    std::istringstream in(block);
    ASSERT_EQ(read.Read(nullptr, nullptr, in), 0);
    ASSERT_EQ(read.GetStatus(), 0);
    EXPECT_STREQ(read.GetSubtype(), "mc");
    ASSERT_EQ(read.GetNrOfPatches(), 6);
    const double device[4] = {0.3, 1, 1, 0.6};
    double a[3], b[3];
    ASSERT_EQ(p.DevToXYZ(device, a, 0, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(read.DevToXYZ(device, b, 0, nullptr, nullptr, nullptr, 0), 0);
    for (int k = 0; k < 3; ++k)
        EXPECT_DOUBLE_EQ(a[k], b[k]);
    // A block whose data are cut or damaged gives no process.
    const size_t at = block.find("chartdata ");
    ASSERT_NE(at, std::string::npos);
    std::string damaged = block;
    damaged[at + 12] = '*';
    TProcNAndK bad(description());
    std::istringstream bad_in(damaged);
    EXPECT_EQ(bad.Read(nullptr, nullptr, bad_in), -1);
    EXPECT_EQ(bad.GetStatus(), 1);
    std::string cut = block;
    cut.erase(at, block.find('\n', at) - at + 1);
    TProcMC short_one(description());
    std::istringstream cut_in(cut);
    EXPECT_EQ(short_one.Read(nullptr, nullptr, cut_in), -1);
}

TEST_F(ProcData, DomainAndInkCombinations)
{
    TProcMC p(description(), chart());
    std::vector<std::vector<int32_t>> orders;
    ASSERT_EQ(p.GetInkOrder(orders), 1);
    EXPECT_EQ(orders[0], (std::vector<int32_t>{1, -1, -1, 0}));
    const double inside[4] = {0.3, 1, 1, 0.2}, outside[4] = {0.3, 0.5, 1, 0.2}, nan[4] = {std::nan(""), 1, 1, 1};
    EXPECT_EQ(p.IsInDomain(inside), 1);
    EXPECT_EQ(p.IsInDomain(outside), 0);
    EXPECT_EQ(p.IsInDomain(nan), 0);
    EXPECT_EQ(p.HasCMYKCombination(), 0);
}

TEST_F(ProcData, PatchesAndExtraction)
{
    TProcNAndK p(description(), chart());
    ASSERT_EQ(p.GetStatus(), 0);
    EXPECT_EQ(p.IsNAndK(), 1);
    double device[4], old[3];
    ASSERT_EQ(p.GetPatch(1, device, old), 0);
    const double xyz[3] = {40, 45, 60}, bad[3] = {std::nan(""), 1, 1};
    EXPECT_EQ(p.SetPatch(1, device, xyz), 0);
    EXPECT_EQ(p.GetNrOfPatches(), 6);
    double now[3];
    ASSERT_EQ(p.GetPatch(1, nullptr, now), 0);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(now[k], xyz[k], 1e-6);
    EXPECT_EQ(p.SetPatch(1, device, bad), -1);
    const double out_of_range[4] = {1.5, 1, 1, 1};
    EXPECT_EQ(p.SetPatch(-1, out_of_range, xyz), -1);

    const char *wanted[] = {"cyan", "black"};
    auto *part = static_cast<TProcFileData *>(p.CopyMeasuredData(wanted, 2, 0));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->GetNrOfInks(), 2);
    TProcFileData::ReleaseProcFileData(part);
    const char *unknown[] = {"orange"};
    EXPECT_EQ(p.CopyMeasuredData(unknown, 1, 0), nullptr);
    auto *all = static_cast<TProcFileData *>(p.CopyMeasuredData(nullptr, 0, 0));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->GetNrOfInks(), 4);
    TProcFileData::ReleaseProcFileData(all);
}

TEST_F(ProcData, DataThatDoNotFitAreRefused)
{
    qxtest::ErrorCapture cap;
    EXPECT_NE(TProcMC(description(), nullptr).GetStatus(), 0);
    EXPECT_NE(TProcMC(description(3), chart()).GetStatus(), 0);
    EXPECT_TRUE(cap.saw("No usable measured data for process Chart"));
    TProcMC empty(description(), nullptr);
    double xyz[3];
    const double v[4] = {1, 1, 1, 1};
    EXPECT_EQ(empty.DevToXYZ(v, xyz, 0, nullptr, nullptr, nullptr, 0), -1);
    EXPECT_EQ(empty.GetNrOfPatches(), 0);
    EXPECT_EQ(empty.CopyMeasuredData(nullptr, 0, 0), nullptr);
}

namespace {

// A six-ink chart (cyan, magenta, yellow, black, orange, violet) as an extended-gamut press
// measures it: three series of three grid inks over three black levels, each series one
// four-ink combination (CMYK, orange instead of cyan, violet instead of yellow). Its colours
// come from a multiplicative model of the inks' XYZ factors.
const char *kSixNames[6] = {"Cyan", "Magenta", "Yellow", "Black", "Orange", "Violet"};
const char *kSixBooks[6] = {"process", "process", "process", "process", "ext", "ext"};
constexpr double kSolidFactors[6][3] = {{0.18, 0.28, 0.75}, {0.45, 0.20, 0.45}, {0.85, 0.85, 0.10},
                                        {0.03, 0.03, 0.03}, {0.65, 0.45, 0.08}, {0.25, 0.12, 0.55}};

class ManyInks : public ProcData {
protected:
    std::unique_ptr<TProcFileData> six_ink_chart()
    {
        DS d(6);
        const int32_t keys[3][6] = {{1, 2, 3, 0, -1, -1}, {-1, 2, 3, 0, 1, -1}, {1, 2, -1, 0, -1, 3}};
        const double levels[3] = {1.0, 0.5, 0.0}, steps[5] = {1.0, 0.75, 0.5, 0.25, 0.0};
        const int32_t counts[3] = {5, 5, 5};
        const double *per_level[3] = {steps, steps, steps};
        for (const auto &key : keys) {
            d.AddKey(key);
            d.AddLevels(3, levels);
            d.AddSteps(counts, per_level);
        }
        auto data = std::make_unique<TProcFileData>(library.get(), 0, -1, d, 6, kSixNames, kSixBooks, 3, 1, 0, nullptr,
                                                    "today");
        const int32_t patches = 3 * 3 * 125;
        std::vector<std::vector<double>> v(patches, std::vector<double>(6));
        std::vector<double *> ptrs;
        for (auto &x : v)
            ptrs.push_back(x.data());
        std::vector<int32_t> series(patches);
        EXPECT_EQ(data->GetLayout().EnumeratePatches(ptrs.data(), series.data()), 0);
        TColorimetry(library->GetIlluminant(), library->GetObserver(), 36).GetWhitePoint(white);
        for (double *device : ptrs) {
            double xyz[3];
            truth(device, xyz);
            TXYZMeasurement m(xyz, library->GetIlluminant(), library->GetObserver(), 6, device);
            EXPECT_EQ(data->SetPatch(-1, device, &m), 0);
        }
        return data;
    }
    void truth(const double *device, double *xyz) const
    {
        for (int k = 0; k < 3; ++k) {
            xyz[k] = white[k];
            for (int i = 0; i < 6; ++i)
                xyz[k] *= 1.0 - (1.0 - device[i]) * (1.0 - kSolidFactors[i][k]);
        }
    }
    TProcEmpty six_ink_description()
    {
        return TProcEmpty(library.get(), "Six inks", "", "", "print", "mc", nullptr, 0, 0, 6, kSixNames, kSixBooks, 3,
                          0, 1, "", "", "", "", nullptr, 0, "", 0, 200, 0, 0, 0, 0, "", 0, 0, 0, 0, nullptr);
    }
    static double delta_e(TProc &p, const double *a, const double *b)
    {
        double la[3], lb[3];
        EXPECT_EQ(p.DevToLab(a, la, 0, nullptr, nullptr, nullptr, nullptr, 0), 0);
        EXPECT_EQ(p.DevToLab(b, lb, 0, nullptr, nullptr, nullptr, nullptr, 0), 0);
        return std::sqrt(DeltaESquared(la, lb, 0));
    }
    double white[3] = {};
};

} // namespace

TEST_F(ManyInks, InvertThroughTheUmbrellaCombinations)
{
    TProcMC p(six_ink_description(), six_ink_chart());
    ASSERT_EQ(p.GetStatus(), 0);
    // The umbrella's combinations that the chart measured come first, each with the black;
    // the measured series follow.
    const auto &sets = p.GetInversionInkSets();
    int32_t umbrella = 0;
    for (const TProcMC::InkSet &s : sets) {
        if (!s.umbrella)
            continue;
        ++umbrella;
        EXPECT_LE(s.free.size(), 4u);
        EXPECT_NE(std::find(s.free.begin(), s.free.end(), 3), s.free.end());
        std::vector<double> probe(6, 1.0);
        for (int32_t ink : s.free)
            probe[size_t(ink)] = 0.4;
        EXPECT_EQ(p.IsInDomain(probe.data()), 1);
    }
    EXPECT_GE(umbrella, 3);
    EXPECT_GE(sets.size() - size_t(umbrella), 3u);
    EXPECT_FALSE(sets.front().free.empty());
    EXPECT_TRUE(sets.front().umbrella);

    // Colours printed with the inks of one combination, and mixtures of a whole series, come
    // back within 0.5 (CIE 1976) and inside the measured combinations.
    const double colours[][6] = {
        {1, 0.4, 1, 0.9, 0.3, 1},   // magenta and orange over a little black
        {0.6, 1, 1, 1, 1, 0.5},     // cyan and violet
        {1, 1, 0.2, 0.7, 0.6, 1},   // yellow, orange and black
        {0.3, 1, 0.4, 1, 1, 1},     // a green
        {0.5, 0.5, 0.5, 0.8, 1, 1}, // a grey of all four process inks
        {0.2, 0.1, 1, 0.6, 1, 0.7}, // a dark blue of the violet series
        {1, 1, 1, 1, 1, 1},         // paper
    };
    // The first four are printed by an umbrella combination: their separations use no ink
    // beyond one combination.
    auto in_one_combination = [&](const double *v) {
        for (const TProcMC::InkSet &s : sets) {
            bool inside = s.umbrella;
            for (int i = 0; i < 6 && inside; ++i)
                inside = v[i] > 0.999 || std::find(s.free.begin(), s.free.end(), i) != s.free.end();
            if (inside)
                return true;
        }
        return false;
    };
    double worst = 0;
    int row = 0;
    for (const auto &c : colours) {
        double xyz[3], back[6], gamut = 1;
        ASSERT_EQ(p.DevToXYZ(c, xyz, 0, nullptr, nullptr, nullptr, 0), 0);
        ASSERT_EQ(p.XYZToDev(nullptr, nullptr, nullptr, nullptr, xyz, back, &gamut, 0, 0, nullptr, 0, 0, nullptr, 0),
                  0);
        EXPECT_EQ(gamut, 0.0) << row;
        const double d = delta_e(p, c, back);
        worst = std::max(worst, d);
        EXPECT_LT(d, 0.5) << row;
        EXPECT_EQ(p.IsInDomain(back), 1) << row;
        if (row < 4) {
            EXPECT_TRUE(in_one_combination(back)) << row;
        }
        ++row;
    }
    std::printf("six-ink process: %d umbrella combinations, worst round trip dE76 %.3f\n", umbrella, worst);
    double xyz[3], back[6], gamut = 1;
    ASSERT_EQ(p.GetWhite(nullptr, nullptr, xyz), 0);
    ASSERT_EQ(p.XYZToDev(nullptr, nullptr, nullptr, nullptr, xyz, back, &gamut, 0, 0, nullptr, 0, 0, nullptr, 0), 0);
    for (double v : back)
        EXPECT_NEAR(v, 1.0, 1e-3);

    // A black the map holds stays; the other inks make up the colour as far as they can.
    TMap held(3, 0, 4, 1, 1.0, 6, 5, 0);
    held.SetBlack(0.7);
    const double orange_black[6] = {1, 0.6, 1, 0.7, 0.2, 1};
    ASSERT_EQ(p.DevToXYZ(orange_black, xyz, 0, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(p.XYZToDev(nullptr, nullptr, nullptr, &held, xyz, back, &gamut, 0, 0, nullptr, 0, 0, nullptr, 0), 0);
    EXPECT_DOUBLE_EQ(back[3], 0.7);
    EXPECT_LT(delta_e(p, orange_black, back), 0.5);

    // Bad input is refused.
    const double nan_xyz[3] = {std::nan(""), 1, 1};
    EXPECT_EQ(p.XYZToDev(nullptr, nullptr, nullptr, nullptr, nan_xyz, back, &gamut, 0, 0, nullptr, 0, 0, nullptr, 0),
              -1);
    EXPECT_EQ(p.XYZToDev(nullptr, nullptr, nullptr, nullptr, nullptr, back, &gamut, 0, 0, nullptr, 0, 0, nullptr, 0),
              -1);
}

TEST_F(ManyInks, ColoursOutsideTheGamutGoToItsEdge)
{
    TProcMC p(six_ink_description(), six_ink_chart());
    ASSERT_EQ(p.GetStatus(), 0);
    double white_xyz[3];
    ASSERT_EQ(p.GetWhite(nullptr, nullptr, white_xyz), 0);
    TLabSpace space(white_xyz);
    // The solids and two-ink overprints the chart measured: the corners of the gamut.
    std::vector<std::array<double, 3>> corners;
    for (int i = 0; i < 6; ++i)
        for (int j = i; j < 6; ++j) {
            double d[6] = {1, 1, 1, 1, 1, 1}, lab[3];
            d[i] = d[j] = 0;
            if (!p.IsInDomain(d))
                continue;
            ASSERT_EQ(p.DevToLab(d, lab, 0, nullptr, nullptr, nullptr, nullptr, 0), 0);
            corners.push_back({lab[0], lab[1], lab[2]});
        }
    const double targets[][3] = {{55, 95, 80}, {40, 40, -110}, {85, -20, 120}, {50, -100, -10}};
    for (const auto &target : targets) {
        double xyz[3], back[6], lab[3], gamut = 0;
        ASSERT_EQ(space.LabToXYZ(target, xyz), 0);
        ASSERT_EQ(p.XYZToDev(nullptr, nullptr, nullptr, nullptr, xyz, back, &gamut, 0, 0, nullptr, 0, 0, nullptr, 0),
                  0);
        ASSERT_EQ(p.DevToLab(back, lab, 0, nullptr, nullptr, nullptr, nullptr, 0), 0);
        const double reached = std::sqrt(DeltaESquared(lab, target, 0));
        // Outside: a negative gamut value that tells how far the colour stays away.
        EXPECT_LT(gamut, -0.5);
        EXPECT_NEAR(-gamut, reached, 1e-6);
        EXPECT_EQ(p.IsInDomain(back), 1);
        // On the edge: no closer than the nearest corner can it be farther away, and some ink
        // is printed solid.
        double nearest = 1e9;
        for (const auto &c : corners)
            nearest = std::min(nearest, std::sqrt(DeltaESquared(c.data(), target, 0)));
        EXPECT_LE(reached, nearest + 0.5);
        EXPECT_LT(*std::min_element(back, back + 6), 0.02);
    }
}

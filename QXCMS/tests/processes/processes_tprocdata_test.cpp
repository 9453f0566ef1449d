// Measured-data processes over a small chart (cyan over two black levels): prediction through
// the data, patches, extraction of inks, the multi-colour domain and ink combinations, and
// data that do not fit the process.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "qxcms_test_util.h"
#include "tcolorimetry.h"
#include "tlibrary.h"
#include "tprocdata.h"
#include "tprocfiledata.h"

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

// The process factory's chart models and derived processes: a list entry replaced by a
// multi-colour or N-and-K process of chart data, refusals of unknown and incompatible
// processes and of incomplete or damaged charts, four-ink processes of multi-colour ones and
// unified processes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qxcms_test_util.h"
#include "tcolorimetry.h"
#include "tlibrary.h"
#include "tprocdata.h"
#include "tprocfac.h"
#include "tprocfiledata.h"

namespace fs = std::filesystem;

namespace {

const char *kNames[4] = {"cyan", "magenta", "yellow", "black"};
const char *kBooks[4] = {"process", "process", "process", "process"};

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
        ASSERT_EQ(f->NewMeasuredProc("Chart press", "print", 0, 200, 4, 0, nullptr, kNames, kBooks, 3, 0, 0, nullptr),
                  0);
    }
    // Cyan over two black levels, three steps: 6 patches; nan_at puts a NaN into one patch.
    TProcFileData *chart(int32_t patches = 6, int32_t nan_at = -1)
    {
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
        EXPECT_EQ(data->GetLayout().EnumeratePatches(ptrs.data(), series.data()), 0);
        double W[3];
        TColorimetry(lib->GetIlluminant(), lib->GetObserver(), 36).GetWhitePoint(W);
        for (int p = 0; p < patches; ++p) {
            double lab[3] = {90.0 - 10 * p, -5.0 * p, p == nan_at ? std::nan("") : 2.0 + p};
            TLABMeasurement m(lab, lib->GetIlluminant(), lib->GetObserver(), W, 4, ptrs[p]);
            data->SetPatch(-1, ptrs[p], &m);
        }
        return data;
    }
    qxtest::ScratchDir dir;
    std::string root;
    std::shared_ptr<TCMSLibrary> facade;
    TLibrary *lib = nullptr;
    TProcFac *f = nullptr;
};

} // namespace

TEST_F(ProcFacChart, ChartDataReplaceTheEntry)
{
    TProc *p = f->ApplyChartModel("Chart press", 1, 1, chart(), 6, nullptr, nullptr, 0, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->IsMultiColour(), 1);
    EXPECT_EQ(f->FindProc("chart press"), p);
    EXPECT_EQ(p->IsPermanent(), 1);
    f->ReleaseProc(p);
    // A multi-colour process may be replaced again, by an N-and-K one this time.
    TProc *nk = f->ApplyChartModel("Chart press", 13, 1, chart(), 6, nullptr, nullptr, 0, 0);
    ASSERT_NE(nk, nullptr);
    EXPECT_EQ(nk->IsNAndK(), 1);
    f->ReleaseProc(nk);
}

TEST_F(ProcFacChart, UnknownIncompatibleAndDamagedAreRefused)
{
    qxtest::ErrorCapture cap;
    EXPECT_EQ(f->ApplyChartModel("Nobody", 1, 1, chart(), 6, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_TRUE(cap.saw("Process not yet known!"));
    EXPECT_EQ(f->ApplyChartModel("TCS Inks", 1, 1, chart(), 6, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_TRUE(cap.saw("This process exists but is not compatible with the chosen model(chart), so we will not "
                        "overwrite it"));
    EXPECT_EQ(f->ApplyChartModel("Chart press", 1, 1, chart(4), 6, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(f->ApplyChartModel("Chart press", 1, 1, chart(6, 2), 6, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(f->ApplyChartModel("Chart press", 1, 1, nullptr, 6, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_TRUE(cap.saw("Chart data of process Chart press are incomplete or damaged"));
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
    EXPECT_EQ(std::string(four->GetName()).rfind("Chart press", 0), 0u);
    f->ReleaseProc(four);

    TProc *inks = f->GetProc("TCS Inks");
    ASSERT_NE(inks, nullptr);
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

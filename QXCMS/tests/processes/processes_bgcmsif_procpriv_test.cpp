// Process model handles over registered processes: printer and monitor models, kinds that
// have no model, data blocks, inversion parameters and copies.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "bgcmsif_procpriv.h"
#include "qxcms_test_util.h"
#include "tcms_colour.h"
#include "tlibrary.h"
#include "tproc_records.h"
#include "tprocfac.h"

namespace fs = std::filesystem;

namespace {

// These sections are appended to the process list of the test tree. kink counts the inks from 0,
// so 3 points at inkn4, black, and the two sections without a black ink have -1. Spectro has a
// kind for which no model handle is made.
const char *const kList = R"(
[Press]
type=print
nrinks=4
inkn1=cyan
inkn2=magenta
inkn3=yellow
inkn4=black
kink=3
wenc=0
benc=100

[Screen]
type=mon
nrinks=3
inkn1=R
inkn2=G
inkn3=B
kink=-1

[Spectro]
type=spec
nrinks=3
kink=-1
)";

// Stands in for a press as a converter callback: device 1 is no ink and 0 is full ink, and 0 is
// returned for success. Each ink multiplies the light left by 1 - absorb * (1 - dev). With all
// inks at 1 the result is the paper white; full black alone leaves a tenth of it, so Y falls from
// 93 to 9.3.
int subtractive(void *, const double *dev, double *xyz)
{
    // One row per ink in the order cyan, magenta, yellow, black, and one column each for X, Y and
    // Z.
    static const double absorb[4][3] = {{0.75, 0.35, 0.08}, {0.25, 0.70, 0.35}, {0.05, 0.10, 0.85}, {0.9, 0.9, 0.9}};
    static const double white[3] = {90.0, 93.0, 78.0};
    for (int k = 0; k < 3; ++k) {
        double f = 1.0;
        for (int j = 0; j < 4; ++j)
            f *= 1.0 - absorb[j][k] * (1.0 - dev[j]);
        xyz[k] = white[k] * f;
    }
    return 0;
}

// Each test gets its own copy of the data tree, so files written, removed or appended to in one
// test are not seen by another.
class ModelHandle : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = dir / "qx_data_cms_v010";
        fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
        std::ofstream(root + "/w/cmn/qxcms_proc.res", std::ios::app) << kList;
        // The press's model file, sampled from a simple print (grid of CMY with a black channel).
        {
            // This library and the model live only in the inner scope: both are gone before the
            // tree is opened again below. Destroying the model leaves its file on disk, and
            // PrinterProcess opens that file.
            TLibrary plain(root, "");
            sfm_print *m = sfm_print_create_from_process(&plain, "press", 4, nullptr, nullptr, nullptr, 2, nullptr,
                                                         nullptr, 7, nullptr, subtractive);
            ASSERT_NE(m, nullptr);
            sfm_print_destroy(m);
        }
        int32_t st = 0;
        // Opened only after the list has its new sections and the model file exists, so the
        // factory starts from the complete tree.
        facade = TLibraryFactory::Instance().Open(root, "", &st, false, true);
        ASSERT_NE(facade, nullptr);
        library = facade->GetLibrary().get();
        ASSERT_NE(library->GetProcFac(), nullptr);
    }
    // Members are destroyed in reverse order, so the facade lets go of the library before the
    // scratch directory goes. The plain library pointer is borrowed from the facade and must not
    // be deleted.
    qxtest::ScratchDir dir;
    std::string root;
    std::shared_ptr<TCMSLibrary> facade;
    TLibrary *library = nullptr;
};

TEST_F(ModelHandle, PrinterProcess)
{
    cmsp_proc *h = cmsp_init_proc(library, "Press", nullptr, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->model_kind, 1);
    EXPECT_EQ(h->has_black, 1);
    EXPECT_EQ(h->ink_count, 4);
    EXPECT_STREQ(h->ink_names[3], "black");
    EXPECT_NEAR(h->white[1], 93.0, 1e-3);
    EXPECT_EQ(cmsp_grid_steps(h), 7);
    // 343 is the grid of 7 steps for each of three inks, 7 * 7 * 7; the black samples come on top
    // of it.
    EXPECT_EQ(cmsp_record_count(h), 343 + 16 + 84);
    ASSERT_NE(cmsp_model_info(h), nullptr);
    EXPECT_EQ(cmsp_model_info(h)->has_extra_channel, 1);

    // Black is 1.0, no ink, so a separation that may not use black can still reach this colour.
    const double dev[4] = {0.4, 0.6, 0.8, 1.0};
    double xyz[3], lab[3];
    ASSERT_EQ(cmsp_dev_to_xyz(h, dev, xyz), 1);
    ASSERT_EQ(cmsp_dev_to_lab(h, dev, lab), 1);
    // Without black generation the separation has no black and closes on the colour.
    cmsp_inversion no_black{0, 1.0, 1, -1, 0, 0.0};
    // out[3] and diff start at values the checks below reject, so the call has to write both.
    double out[4] = {0, 0, 0, 0}, diff = 1, back[3];
    ASSERT_EQ(cmsp_xyz_to_dev(h, &no_black, xyz, out, &diff), 1);
    EXPECT_EQ(out[3], 1.0);
    EXPECT_EQ(diff, 0.0);
    ASSERT_EQ(cmsp_dev_to_xyz(h, out, back), 1);
    double l2[3];
    // The way back is judged by colour and not ink by ink: the distance between the two Lab values
    // must stay under 0.5.
    sfm_xyz_to_lab(h->relative_white, back, l2);
    EXPECT_LT(std::hypot(lab[0] - l2[0], lab[1] - l2[1], lab[2] - l2[2]), 0.5);

    // The call returns the setting it replaces: 0 at first, then the 1 just set. The second call
    // thereby restores the original state for the conversions that follow.
    EXPECT_EQ(cmsp_set_skip_gradation(h, 1), 0);
    EXPECT_EQ(cmsp_set_skip_gradation(h, 0), 1);

    // A copy shares the model; freeing it leaves the original usable.
    cmsp_proc *c = cmsp_copy(h);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->share_count, 1);
    cmsp_free(c);
    ASSERT_EQ(cmsp_dev_to_xyz(h, dev, xyz), 1);

    // The data block opens the same model when the file is gone.
    size_t len = 0;
    const unsigned char *block = cmsp_get_data_block(h, &len);
    ASSERT_NE(block, nullptr);
    // The bytes are copied out before the handle is freed, so the later open does not depend on
    // the lifetime of the handle's block.
    std::vector<unsigned char> copy(block, block + len);
    cmsp_free(h);
    ASSERT_EQ(cmsp_remove_file(library, "press", "cmn", "meas", 1), 1);
    // Opening by name must fail once the file is removed; this shows that the next handle gets its
    // model from the block alone.
    EXPECT_EQ(cmsp_init_proc(library, "Press", nullptr, 0), nullptr);
    cmsp_proc *fromBlock = cmsp_init_proc(library, "Press", copy.data(), copy.size());
    ASSERT_NE(fromBlock, nullptr);
    double xyz2[3];
    ASSERT_EQ(cmsp_dev_to_xyz(fromBlock, dev, xyz2), 1);
    cmsp_free(fromBlock);
}

TEST_F(ModelHandle, MonitorAndOtherKinds)
{
    cmsp_proc *h = cmsp_init_proc(library, "screen", nullptr, 0);
    // "screen" is no built-in monitor and has no description file: no handle.
    EXPECT_EQ(h, nullptr);
    // Written while the library is already open: the next call finds the file without the library
    // being reopened.
    std::ofstream(root + "/w/cmn/screen.mon") << "red= 0.64 0.33\ngreen= 0.30 0.60\nblue= 0.15 0.06\n"
                                                 "cvx=0.9642 cvy=1 cvz=0.8249\ngamma=2.2 2.2 2.2\nVref=1\n";
    h = cmsp_init_proc(library, "screen", nullptr, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->model_kind, 0);
    // The white is held on a scale of 100, so cvx=0.9642 becomes 96.42.
    EXPECT_NEAR(h->white[0], 96.42, 1e-6);
    EXPECT_EQ(cmsp_set_skip_gradation(h, 1), 0);
    EXPECT_EQ(cmsp_grid_steps(h), 0);
    // Starts at 7 so that the 0 expected below proves the length is reset when there is no block.
    size_t len = 7;
    EXPECT_EQ(cmsp_get_data_block(h, &len), nullptr);
    EXPECT_EQ(len, 0u);
    cmsp_free(h);

    qxtest::ErrorCapture errors;
    EXPECT_EQ(cmsp_init_proc(library, "Spectro", nullptr, 0), nullptr);
    EXPECT_TRUE(errors.saw("Not a valid type for cmsp, Hope this does not come!"));
    EXPECT_EQ(cmsp_init_proc(library, "nothing at all", nullptr, 0), nullptr);
    EXPECT_EQ(cmsp_init_proc(nullptr, "Press", nullptr, 0), nullptr);
}

} // namespace

// One call both registers a process and samples its model, so the test checks the handle, the
// factory, the model file and the list on disk, and then the refusals.
TEST_F(ModelHandle, PrinterProcessSampledFromAnother)
{
    const char *books[] = {"process", "process", "process"};
    const char *names[] = {"cyan", "magenta", "yellow"};
    TProcAttributes descriptor;
    descriptor.texts[TProcAttributes::IlluminantName] = "CIE Illuminant D50";
    // Three inks over the simple print with no black: colour model 3, grid only.
    auto cmy = [](void *, const double *dev, double *xyz) {
        // The fourth ink is fixed at 1.0, where its factor is 1 - 0.9 * 0 = 1, so black has no
        // effect on the three-ink colours.
        const double four[4] = {dev[0], dev[1], dev[2], 1.0};
        return subtractive(nullptr, four, xyz);
    };
    cmsp_proc *h = cmsp_init_proc_for(library, "Sampled", 3, books, names, 1, 9, &descriptor, nullptr, cmy);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->model_kind, 1);
    EXPECT_EQ(h->ink_count, 3);
    EXPECT_EQ(h->has_black, 0); // three inks have no fourth, black one
    EXPECT_EQ(cmsp_grid_steps(h), 9);
    TProcFac *fac = library->GetProcFac();
    EXPECT_STREQ(fac->GetKindText("Sampled"), "print");
    EXPECT_EQ(fac->GetUcpr("Sampled"), 1);
    EXPECT_EQ(fac->GetComplete("Sampled"), 1);
    EXPECT_STREQ(fac->GetProcIlluminant("Sampled"), "CIE Illuminant D50");
    EXPECT_TRUE(fs::exists(root + "/w/cmn/sampled.meas"));
    // The list is read back from disk, so the entry must have been written and not just added in
    // memory.
    std::ifstream list(root + "/w/cmn/qxcms_proc.res");
    std::stringstream text;
    text << list.rdbuf();
    EXPECT_NE(text.str().find("[Sampled]"), std::string::npos);
    // The sampled model reproduces its source on and between the grid.
    for (double v : {1.0, 0.75, 0.5, 0.3, 0.0}) {
        // For v = 0.3 the inks are 0.3, 0.85 and 0.4, between the nodes of nine even steps; the
        // other values of v give multiples of an eighth.
        const double dev[3] = {v, 1.0 - v / 2, 0.5 * v + 0.25};
        double a[3], b[3];
        ASSERT_EQ(cmsp_dev_to_xyz(h, dev, a), 1);
        cmy(nullptr, dev, b);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(a[k], b[k], 0.6) << v;
    }
    cmsp_free(h);

    // A name whose model file exists already: refused, and no list entry is left behind.
    {
        // Sampling through sfm_print directly leaves a model file but no list entry, which is the
        // half-present state the next call has to meet.
        sfm_print *orphan = sfm_print_create_from_process(library, "Orphan", 4, nullptr, nullptr, nullptr, 2, nullptr,
                                                          nullptr, 5, nullptr, subtractive);
        ASSERT_NE(orphan, nullptr);
        sfm_print_destroy(orphan);
    }
    const char *cmyk_books[] = {"process", "process", "process", "process"};
    const char *cmyk[] = {"cyan", "magenta", "yellow", "black"};
    qxtest::ErrorCapture cap;
    EXPECT_EQ(cmsp_init_proc_for(library, "Orphan", 4, cmyk_books, cmyk, 1, 5, nullptr, nullptr, subtractive), nullptr);
    EXPECT_TRUE(cap.saw("cmsp_init_proc_for: create sfm_print failed"));
    // The refusal comes from creating the model, so the name must not remain registered after that
    // failure.
    EXPECT_EQ(fac->ProcExists("Orphan"), 0);
    // A taken name or no converter: nothing is made.
    EXPECT_EQ(cmsp_init_proc_for(library, "press", 4, cmyk_books, cmyk, 1, 5, nullptr, nullptr, subtractive), nullptr);
    EXPECT_EQ(cmsp_init_proc_for(library, "Other", 4, cmyk_books, cmyk, 1, 5, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(fac->ProcExists("Other"), 0);
}

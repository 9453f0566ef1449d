// Printer model: chart layouts of the four colour models, model files made by sampling a
// process, opening from files and blocks, prediction and inversion, and refusal of bad files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "qxcms_test_util.h"
#include "file_double.h"
#include "sep2sep_clust.h"
#include "sfm_print.h"
#include "tcms_colour.h"
#include "tlibrary.h"

namespace fs = std::filesystem;

namespace {

// The paper of the synthetic print, and also the white its colour differences refer to.
const double kWhite[3] = {90.0, 93.0, 78.0};

// A smooth subtractive print of up to four inks: each ink absorbs a share of X, Y and Z in
// proportion to its amount (1 - device value); the fourth ink is a black.
int synthetic(void *, const double *dev, double *xyz)
{
    static const double absorb[4][3] = {{0.75, 0.35, 0.08}, {0.25, 0.70, 0.35}, {0.05, 0.10, 0.85}, {0.9, 0.9, 0.9}};
    for (int k = 0; k < 3; ++k) {
        double f = 1.0;
        for (int j = 0; j < 4; ++j)
            f *= 1.0 - absorb[j][k] * (1.0 - dev[j]) * (1.0 - 0.3 * dev[j]);
        xyz[k] = kWhite[k] * f;
    }
    return 0;
}

// The distance of two XYZ colours in Lab, taken relative to kWhite, so it suits only colours of
// the synthetic print.
double de(const double *xyz1, const double *xyz2)
{
    double a[3], b[3];
    sfm_xyz_to_lab(kWhite, xyz1, a);
    sfm_xyz_to_lab(kWhite, xyz2, b);
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

std::vector<unsigned char> read_all(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// Gives each test an empty library in its own scratch folder, so model names can be used again
// from one test to the next. The library is destroyed before the folder, as it is declared later.
class PrinterModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(fs::path(dir.path()) / "w" / "cmn");
        fs::create_directories(fs::path(dir.path()) / "r" / "cmn");
        library = std::make_unique<TLibrary>(dir.path(), "");
    }
    // Where the library writes a model file. The name must be given in small letters, since the
    // models put their names into small letters.
    std::string model_path(const char *name) { return dir / ("w/cmn/" + std::string(name) + ".meas"); }
    qxtest::ScratchDir dir;
    std::unique_ptr<TLibrary> library;
};

TEST_F(PrinterModel, ChartLayoutOfEachColourModel)
{
    // The layout numbers follow from 16-byte records that start at 1552. Model 0 has 8 primaries
    // and three wedges of 21 steps, 71 records. Model 2 has a grid of 11 * 11 * 11 = 1331 records
    // over three inks, then 16 primaries and 84 wedge steps, 1431 in all; its data offset is 1552
    // + 16 * 1331 = 22848. The extra wedge begins after the primaries and three wedges: 22848 + 16
    // * (16 + 63) = 24112.
    struct Case {
        int model, inks, steps;
        int data_offset, extra_wedge_offset, records, channels;
        long long end_of_data;
    } cases[] = {
        {0, 3, 0, 1552, 0, 8 + 63, 3, 1552 + 16 * (8 + 63)},
        {1, 4, 0, 1552, (63 + 16 + 97) * 16, 16 + 84, 4, 1552 + 16 * (16 + 84)},
        {2, 4, 11, 22848, 24112, 1431, 4, 1552 + 16 * 1431},
        {3, 3, 11, 1552, 0, 1331, 3, 22848},
    };
    for (const Case &c : cases) {
        sfm_print *m = sfm_print_create(library.get(), "  Layout", c.inks, nullptr, nullptr, "CIE Illuminant D50",
                                        c.model, nullptr, nullptr, c.steps);
        ASSERT_NE(m, nullptr) << c.model;
        const sfm_header *h = sfm_print_header(m);
        // The leading blanks are dropped and the name is put into small letters, which is why
        // models are found whatever the case of the name asked for.
        EXPECT_STREQ(h->name, "layout");
        EXPECT_STREQ(h->illuminant, "");
        EXPECT_EQ(h->data_offset, c.data_offset) << c.model;
        EXPECT_EQ(h->extra_wedge_offset, c.extra_wedge_offset) << c.model;
        EXPECT_EQ(sfm_print_record_count(m), c.records) << c.model;
        EXPECT_EQ(sfm_print_channel_count(m), c.channels) << c.model;
        EXPECT_EQ(sfm_print_end_of_data(m), c.end_of_data) << c.model;
        const sfm_print_info_t *info = sfm_print_info(m);
        EXPECT_EQ(info->no_grid, c.model <= 1 ? 1 : 0);
        // Model 3 consists of the grid alone and has no wedges.
        EXPECT_EQ(info->wedge_steps, c.model == 3 ? 0 : 21);
        sfm_print_destroy(m);
    }
    // Grid record 1 of a CMY grid of 11 steps: C at 90, M and Y at 100.
    sfm_print *m = sfm_print_create(library.get(), "grid", 3, nullptr, nullptr, nullptr, 3, nullptr, nullptr, 11);
    ASSERT_NE(m, nullptr);
    double pct[4];
    // The first ink changes fastest and the percentages fall from 100, so record 1 is one step of
    // 10 below solid in the first ink.
    ASSERT_EQ(sfm_print_grid_values(m, 1, pct), 0);
    EXPECT_DOUBLE_EQ(pct[0], 90.0);
    EXPECT_DOUBLE_EQ(pct[1], 100.0);
    EXPECT_DOUBLE_EQ(pct[2], 100.0);
    // The grid has 1331 records, numbered from 0 to 1330, so 1331 is the first index refused.
    EXPECT_EQ(sfm_print_grid_values(m, 1331, pct), -1);
    EXPECT_EQ(sfm_print_chart_values(1331, m, pct, nullptr), -1);
    sfm_print_destroy(m);
    // Chart values across the records of a CMYK grid model with an extra channel: grid, then
    // primaries, then wedges. Primary 5 puts channels 0 and 2 at 100.
    m = sfm_print_create(library.get(), "cmyk", 4, nullptr, nullptr, nullptr, 2, nullptr, nullptr, 11);
    ASSERT_NE(m, nullptr);
    // A record number and the ink percentages expected there. The bits of a primary's number
    // select its solid inks: 5 is binary 101, channels 0 and 2. Wedges rise in steps of 100 / 20 =
    // 5 percent, so step 1 of the first wedge is 5 and step 20 of the fourth is 100. Within the
    // grid the fourth channel stays at 0.
    struct Rec {
        int record;
        double values[4];
    } recs[] = {{0, {100, 100, 100, 0}},
                {1330, {0, 0, 0, 0}},
                {1331 + 5, {100, 0, 100, 0}},
                {1331 + 15, {100, 100, 100, 100}},
                {1331 + 16 + 21 * 3 + 20, {0, 0, 0, 100}},
                {1331 + 16 + 1, {5, 0, 0, 0}}};
    for (const Rec &r : recs) {
        double v[4];
        // The second output array may be left out: the calls that expect a refusal pass null for
        // it.
        int st[4];
        ASSERT_EQ(sfm_print_chart_values(r.record, m, v, st), 0) << r.record;
        for (int j = 0; j < 4; ++j)
            EXPECT_DOUBLE_EQ(v[j], r.values[j]) << r.record << " channel " << j;
    }
    double v[4];
    EXPECT_EQ(sfm_print_chart_values(1431, m, v, nullptr), -1);
    sfm_print_destroy(m);

    qxtest::ErrorCapture errors;
    // Each of the three calls has one argument out of range: colour model 4, five inks, and 51
    // grid steps.
    EXPECT_EQ(sfm_print_create(library.get(), "bad", 3, nullptr, nullptr, nullptr, 4, nullptr, nullptr, 11), nullptr);
    EXPECT_TRUE(errors.saw("Invalid colour model "));
    EXPECT_EQ(sfm_print_create(library.get(), "bad", 5, nullptr, nullptr, nullptr, 1, nullptr, nullptr, 11), nullptr);
    EXPECT_EQ(sfm_print_create(library.get(), "bad", 3, nullptr, nullptr, nullptr, 3, nullptr, nullptr, 51), nullptr);
}

// Every colour model sampled from the same process, reopened from its file and from a block:
// prediction close to the process, the white shortcut, and separation back to the colour.
TEST_F(PrinterModel, ModelFilesStayWritableForTheirOwnerOnly)
{
    // The file creation mask decides what others may do; a model file made read-only is made
    // writable for its owner again when the model is closed.
    const mode_t old_mask = ::umask(022);
    sfm_print *made = sfm_print_create_from_process(library.get(), "private", 3, nullptr, nullptr, nullptr, 3, nullptr,
                                                    nullptr, 5, nullptr, synthetic);
    ::umask(old_mask);
    ASSERT_NE(made, nullptr);
    sfm_print_destroy(made);
    const std::string path = model_path("private");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // Only the owner's write bit may come back: 0440 becomes 0640, and the rights of the group and
    // of others stay as they were.
    ASSERT_EQ(::chmod(path.c_str(), 0440), 0);
    sfm_print *opened = sfm_print_open(library.get(), "private");
    ASSERT_NE(opened, nullptr);
    sfm_print_destroy(opened);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(PrinterModel, SampledModelsPredictAndInvert)
{
    // A colour model with the largest colour difference allowed between its prediction and the
    // process. The pure grid models lie close to the sampled process and get narrow limits; the
    // models built from primaries and wedges get wider ones. Models 0 and 1 have no grid and take
    // 0 steps.
    struct Case {
        int model, inks, steps;
        double predict_tolerance;
    } cases[] = {{0, 3, 0, 4.0}, {1, 4, 0, 6.0}, {2, 4, 9, 3.0}, {3, 3, 11, 0.6}, {3, 4, 9, 0.8}};
    int k = 0;
    for (const Case &c : cases) {
        // Each case needs a name of its own, because an existing model file is never overwritten.
        std::string name = "sampled" + std::to_string(k++);
        sfm_print *made = sfm_print_create_from_process(library.get(), name.c_str(), c.inks, nullptr, nullptr, nullptr,
                                                        c.model, nullptr, nullptr, c.steps, nullptr, synthetic);
        ASSERT_NE(made, nullptr) << c.model;
        int channels = sfm_print_channel_count(made);
        sfm_print_destroy(made);
        std::vector<unsigned char> bytes = read_all(model_path(name.c_str()));
        // The file is written under a temporary name ending in .part, which must be gone once the
        // model is made.
        EXPECT_FALSE(fs::exists(model_path(name.c_str()) + ".part"));

        sfm_print *opened = sfm_print_open(library.get(), name.c_str());
        sfm_print *block = sfm_print_from_block(library.get(), bytes.data(), bytes.size());
        ASSERT_NE(opened, nullptr);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(sfm_print_colour_model(opened), c.model);
        size_t len = 0;
        EXPECT_NE(sfm_print_data_block(opened, &len), nullptr);
        // The block the model returns must have the length of the whole file, header included.
        EXPECT_EQ(len, bytes.size());

        double white[3], got[3];
        ASSERT_EQ(sfm_print_white(opened, white), 0);
        // Values this close to 1 count as bare paper. The result is compared byte by byte with the
        // stored white, which a computed prediction at 0.999 would not match.
        const double paper[4] = {0.999, 0.999, 0.999, 0.999};
        ASSERT_EQ(sfm_print_dev_to_xyz(opened, paper, got), 0);
        EXPECT_EQ(std::memcmp(got, white, sizeof got), 0);

        double worst = 0;
        // The fourth value is 1.0 throughout, so the same probes serve models of three and of four
        // inks.
        const double probes[][4] = {
            {0.2, 0.5, 0.8, 1.0}, {0.9, 0.1, 0.4, 1.0}, {0.6, 0.6, 0.6, 1.0}, {0.3, 0.7, 0.2, 1.0}};
        for (const auto &p : probes) {
            double want[3], a[3], b[3];
            synthetic(nullptr, p, want);
            ASSERT_EQ(sfm_print_dev_to_xyz(opened, p, a), 0);
            ASSERT_EQ(sfm_print_dev_to_xyz(block, p, b), 0);
            // The model opened from the file and the one from the block must predict the same
            // colour.
            EXPECT_LT(de(a, b), 1e-9);
            worst = std::max(worst, de(a, want));

            // The fourth value of 1.0 asks for a separation without black. The difference starts
            // at 1, so the 0 expected below must come from the call.
            double dev[4] = {1, 1, 1, 1}, diff = 1, back[3];
            // The colour to invert is the model's own prediction and not the process colour. It is
            // therefore inside the gamut, and the closure does not contain the prediction error.
            ASSERT_EQ(sfm_print_xyz_to_dev(opened, a, dev, &diff), 0) << c.model;
            EXPECT_EQ(diff, 0.0) << c.model;
            ASSERT_EQ(sfm_print_dev_to_xyz(opened, dev, back), 0);
            EXPECT_LT(de(a, back), 0.5) << "model " << c.model;
            if (channels == 4) {
                EXPECT_EQ(dev[3], 1.0);
            }
        }
        EXPECT_LT(worst, c.predict_tolerance) << "model " << c.model;

        // Near the white: all 1.0 and no difference.
        double dev[4] = {0.3, 0.3, 0.3, 1.0}, diff = -1, near[3] = {white[0] + 5e-6, white[1], white[2] - 5e-6};
        ASSERT_EQ(sfm_print_xyz_to_dev(opened, near, dev, &diff), 0);
        for (int j = 0; j < channels; ++j)
            EXPECT_EQ(dev[j], 1.0);
        EXPECT_EQ(diff, 0.0);

        // A colour far outside every print reports a negative difference.
        double lab[3] = {50, 120, -100}, xyz[3];
        sfm_lab_to_xyz(white, lab, xyz);
        // A colour outside is not an error: the call still returns 0 and only the sign of the
        // difference reports it.
        double od[4] = {1, 1, 1, 1}, odiff = 0;
        ASSERT_EQ(sfm_print_xyz_to_dev(opened, xyz, od, &odiff), 0);
        EXPECT_LT(odiff, 0.0) << c.model;
        EXPECT_EQ(sfm_print_in_gamut(opened, xyz), 0);
        sfm_print_destroy(opened);
        sfm_print_destroy(block);
    }
}

// The gamut of four inks holds every colour some black reaches, whatever the black amount of
// the next inversion: a deep shadow printed with solid black is inside, a colour no print
// reaches is not.
TEST_F(PrinterModel, GamutOfFourInksHoldsTheColoursOfEveryBlack)
{
    for (int model : {1, 2}) {
        const std::string name = "gamut" + std::to_string(model);
        sfm_print *m = sfm_print_create_from_process(library.get(), name.c_str(), 4, nullptr, nullptr, nullptr, model,
                                                     nullptr, nullptr, model == 2 ? 9 : 0, nullptr, synthetic);
        ASSERT_NE(m, nullptr) << model;
        double white[3];
        ASSERT_EQ(sfm_print_white(m, white), 0);
        // The next inversion would hold the black at none, without looking at other levels.
        sfm_print_set_black_amount(m, 1.0);
        sfm_print_set_no_level_search(m, 1);
        // Device values count down with ink, so the shadow is printed with solid black, 0.0, and
        // nearly solid colours, while the light colour has no black at all.
        const double shadow[4] = {0.05, 0.05, 0.05, 0.0}, light[4] = {0.7, 0.8, 0.9, 1.0};
        double xyz[3];
        ASSERT_EQ(sfm_print_dev_to_xyz(m, shadow, xyz), 0);
        EXPECT_EQ(sfm_print_in_gamut(m, xyz), 1) << "shadow, model " << model;
        ASSERT_EQ(sfm_print_dev_to_xyz(m, light, xyz), 0);
        EXPECT_EQ(sfm_print_in_gamut(m, xyz), 1) << "light colour, model " << model;
        // The same far colour as in the test above, taken relative to the white of this model.
        double lab[3] = {50, 120, -100};
        sfm_lab_to_xyz(white, lab, xyz);
        EXPECT_EQ(sfm_print_in_gamut(m, xyz), 0) << model;
        sfm_print_destroy(m);
    }
}

TEST_F(PrinterModel, WantedBlackIsKeptByTheInversion)
{
    sfm_print *m = sfm_print_create_from_process(library.get(), "cmyk", 4, nullptr, nullptr, nullptr, 2, nullptr,
                                                 nullptr, 9, nullptr, synthetic);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(sfm_print_fixed_channel(m), 3); // the darkest solid
    for (double black : {0.5, 0.8}) {
        double src[4] = {0.6, 0.5, 0.7, black}, xyz[3], back[3];
        ASSERT_EQ(sfm_print_dev_to_xyz(m, src, xyz), 0);
        double dev[4] = {1, 1, 1, 0.0}, diff = 1; // any fourth value but 1.0 asks for the black amount
        // The amount has to be set before the inversion. It must come back unchanged in the fourth
        // channel, so the other three inks alone are fitted to the colour.
        sfm_print_set_black_amount(m, black);
        ASSERT_EQ(sfm_print_xyz_to_dev(m, xyz, dev, &diff), 0);
        EXPECT_EQ(dev[3], black);
        EXPECT_EQ(diff, 0.0);
        ASSERT_EQ(sfm_print_dev_to_xyz(m, dev, back), 0);
        EXPECT_LT(de(xyz, back), 0.5);
    }
    // The channels are numbered 0 to 3, so 4 is refused.
    EXPECT_EQ(sfm_print_set_fixed_channel(m, 4), -1);
    // The setter returns the previous value: first 0, the state before the call, then the 1 just
    // set.
    EXPECT_EQ(sfm_print_set_no_level_search(m, 1), 0);
    EXPECT_EQ(sfm_print_set_no_level_search(m, 0), 1);
    sfm_print_destroy(m);
}

// The separation clusters of a model know its channels by the inks' names.
TEST_F(PrinterModel, SeparationClustersNameTheChannelsByTheirInks)
{
    const char *names[4] = {"Process Cyan", "Process Magenta", "Process Yellow", "Process Black"};
    sfm_print *m = sfm_print_create_from_process(library.get(), "named", 4, names, nullptr, nullptr, 0, nullptr,
                                                 nullptr, 0, nullptr, synthetic);
    ASSERT_NE(m, nullptr);
    // The description is asked for twice and must be the same object both times. Its fixed channel
    // is 3, the black, which absorbs 0.9 of X, Y and Z and is the darkest solid.
    const s2s_sep_desc *channels = sfm_print_cluster_channels(m);
    ASSERT_NE(channels, nullptr);
    ASSERT_EQ(channels->n, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(channels->names[i], names[i]) << i;
    EXPECT_EQ(channels->fixed, 3);
    EXPECT_EQ(sfm_print_cluster_channels(m), channels) << "built once";
    sfm_print_destroy(m);
}

// Inversion methods 3 and 4 invert with constant lightness (closest colour) first; a colour
// clearly outside (difference below -50) is taken from a second inversion with constant hue,
// one between -50 and -20 mixes both results, one above -20 keeps the first.
TEST_F(PrinterModel, MethodsThreeAndFourFallBackToConstantHueOutsideTheGamut)
{
    sfm_print *m = sfm_print_create_from_process(library.get(), "rgb", 3, nullptr, nullptr, nullptr, 3, nullptr,
                                                 nullptr, 11, nullptr, synthetic);
    ASSERT_NE(m, nullptr);
    double white[3];
    ASSERT_EQ(sfm_print_white(m, white), 0);
    struct Result {
        double dev[3], diff;
    };
    // Inverts one colour with a given method, from fresh device values. The method is stored in
    // the model and stays set after the call, so each inversion sets its own first.
    auto invert = [&](const double *xyz, int method) {
        Result r{{1, 1, 1}, 0};
        sfm_print_set_inversion_method(m, method);
        EXPECT_EQ(sfm_print_xyz_to_dev(m, xyz, r.dev, &r.diff), 0);
        return r;
    };
    for (const int method : {3, 4}) {
        SCOPED_TRACE(method);
        // The search that comes first under each method, called on its own as method 2 or 1.
        // Method 0 is the constant-hue search used as fallback. Running both alone gives the
        // values from which the combined result can be computed.
        const int first = method == 3 ? 2 : 1;
        bool mixed = false, replaced = false, kept = false;
        for (double chroma = 10; chroma <= 260; chroma += 2) {
            // 0.80 and 0.60 form a vector of length 1, so the chroma is exactly the loop value
            // while hue and lightness stay the same. The walk starts near the grey axis and ends
            // far outside the print.
            const double lab[3] = {45, chroma * 0.80, chroma * 0.60};
            double xyz[3];
            sfm_lab_to_xyz(white, lab, xyz);
            const Result a = invert(xyz, first), b = invert(xyz, 0), got = invert(xyz, method);
            // The comparisons are strict on both sides of each limit, so a difference of exactly
            // -50 or -20 is not checked.
            if (a.diff < -50) {
                replaced = true;
                for (int j = 0; j < 3; ++j)
                    EXPECT_DOUBLE_EQ(got.dev[j], b.dev[j]) << chroma;
                EXPECT_DOUBLE_EQ(got.diff, b.diff) << chroma;
            } else if (a.diff > -50 && a.diff < -20) {
                mixed = true;
                // The share of the constant-hue result grows from 0 at -20 to 1 at -50; a
                // difference of -35 gives (-35 + 20) / -30 = 0.5, the middle of both.
                const double f = (a.diff + 20) / -30;
                for (int j = 0; j < 3; ++j)
                    EXPECT_NEAR(got.dev[j], a.dev[j] + (b.dev[j] - a.dev[j]) * f, 1e-12) << chroma;
                // The reported difference is blended to meet its neighbours. With -35 from the
                // first search and -60 from the second it is -20 - (-0.5 * -40) = -40. At -50 the
                // formula gives the second difference and at -20 it gives -20, so there is no jump
                // at either limit.
                EXPECT_NEAR(got.diff, -20 - (a.diff + 20) / 30 * (b.diff + 20), 1e-12) << chroma;
            } else if (a.diff > -20) {
                kept = true;
                for (int j = 0; j < 3; ++j)
                    EXPECT_DOUBLE_EQ(got.dev[j], a.dev[j]) << chroma;
                EXPECT_DOUBLE_EQ(got.diff, a.diff) << chroma;
            }
        }
        // All three ranges must have occurred, or the walk would have passed without testing one
        // of the branches.
        EXPECT_TRUE(mixed && replaced && kept) << mixed << replaced << kept;
    }
    // The model's own method is left as it was set.
    const double lab[3] = {45, 160, 120};
    double xyz[3];
    sfm_lab_to_xyz(white, lab, xyz);
    // Two inversions of the same colour must report the same difference, so the fallback of the
    // first may leave nothing behind that changes the second.
    const Result again = invert(xyz, 3), twice = invert(xyz, 3);
    EXPECT_EQ(again.diff, twice.diff);
    sfm_print_destroy(m);
}

// The Neugebauer model inverts through its separation clusters: methods 3 and 4 search them
// with constant lightness and closest colour first and fall back to constant hue, as the grid
// model does.
TEST_F(PrinterModel, ClusterInversionFallsBackToConstantHueUnderMethodsThreeAndFour)
{
    sfm_print *m = sfm_print_create_from_process(library.get(), "neug", 4, nullptr, nullptr, nullptr, 1, nullptr,
                                                 nullptr, 0, nullptr, synthetic);
    ASSERT_NE(m, nullptr);
    double white[3];
    ASSERT_EQ(sfm_print_white(m, white), 0);
    struct Result {
        double dev[4], diff;
    };
    // As in the grid test, but with four device values that start at 1. The fourth thereby asks
    // for a separation without black.
    auto invert = [&](const double *xyz, int method) {
        Result r{{1, 1, 1, 1}, 0};
        sfm_print_set_inversion_method(m, method);
        EXPECT_EQ(sfm_print_xyz_to_dev(m, xyz, r.dev, &r.diff), 0);
        return r;
    };
    for (const int method : {3, 4}) {
        SCOPED_TRACE(method);
        const int first = method == 3 ? 2 : 1;
        bool fell_back = false;
        // Nine colours are enough here, in steps of 30 from 20 to 260. No range has to be met in
        // particular; the check after the loop asks only that the two searches differ somewhere
        // outside.
        for (double chroma = 20; chroma <= 260; chroma += 30) {
            const double lab[3] = {45, chroma * 0.80, chroma * 0.60};
            double xyz[3];
            sfm_lab_to_xyz(white, lab, xyz);
            const Result a = invert(xyz, first), b = invert(xyz, 0), got = invert(xyz, method);
            if (a.diff < -50) {
                for (int j = 0; j < 4; ++j)
                    EXPECT_DOUBLE_EQ(got.dev[j], b.dev[j]) << chroma;
                EXPECT_DOUBLE_EQ(got.diff, b.diff) << chroma;
            } else if (a.diff > -50 && a.diff < -20) {
                const double f = (a.diff + 20) / -30;
                for (int j = 0; j < 4; ++j)
                    EXPECT_NEAR(got.dev[j], a.dev[j] + (b.dev[j] - a.dev[j]) * f, 1e-12) << chroma;
                EXPECT_NEAR(got.diff, -20 - (a.diff + 20) / 30 * (b.diff + 20), 1e-12) << chroma;
            } else if (a.diff > -20) {
                for (int j = 0; j < 4; ++j)
                    EXPECT_DOUBLE_EQ(got.dev[j], a.dev[j]) << chroma;
                EXPECT_DOUBLE_EQ(got.diff, a.diff) << chroma;
            }
            // Outside the gamut the searches differ: constant hue is not the first search.
            if (a.diff < -20 && std::memcmp(a.dev, b.dev, sizeof a.dev) != 0)
                fell_back = true;
        }
        EXPECT_TRUE(fell_back);
    }
    sfm_print_destroy(m);
}

TEST_F(PrinterModel, ExistingFilesAreNeverOverwrittenAndBadFilesRefused)
{
    qxtest::ErrorCapture errors;
    sfm_print *m = sfm_print_create_from_process(library.get(), "kept", 3, nullptr, nullptr, nullptr, 3, nullptr,
                                                 nullptr, 5, nullptr, synthetic);
    ASSERT_NE(m, nullptr);
    sfm_print_destroy(m);
    std::vector<unsigned char> good = read_all(model_path("kept"));
    // The name differs only in its capitals and therefore means the same file. The call must fail
    // and leave each byte as it was.
    EXPECT_EQ(sfm_print_create_from_process(library.get(), "KEPT", 3, nullptr, nullptr, nullptr, 3, nullptr, nullptr, 5,
                                            nullptr, synthetic),
              nullptr);
    EXPECT_EQ(read_all(model_path("kept")), good);

    // A converter that fails half-way leaves neither a model file nor a temporary.
    auto failing = [](void *, const double *dev, double *xyz) {
        // Fails for samples whose first device value is below 0.5 and otherwise answers like the
        // normal process, so some samples work and the making stops part of the way.
        return dev[0] < 0.5 ? -1 : synthetic(nullptr, dev, xyz);
    };
    EXPECT_EQ(sfm_print_create_from_process(library.get(), "half", 3, nullptr, nullptr, nullptr, 3, nullptr, nullptr, 5,
                                            nullptr, failing),
              nullptr);
    EXPECT_FALSE(fs::exists(model_path("half")));
    EXPECT_FALSE(fs::exists(model_path("half") + ".part"));

    // Missing file: null.
    EXPECT_EQ(sfm_print_open(library.get(), "nothere"), nullptr);

    // Damaged copies of a good file, each opened and used: refused at opening or at the first
    // prediction, never read beyond the data.
    auto put_i32 = [](std::vector<unsigned char> &b, size_t at, int32_t v) {
        for (int q = 0; q < 4; ++q)
            b[at + q] = static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * q));
    };
    struct Case {
        const char *what;
        std::vector<unsigned char> bytes;
    };
    std::vector<Case> cases;
    // The grid of 5 steps has 125 records and only the first 60 remain.
    cases.push_back({"cut in the grid", std::vector<unsigned char>(good.begin(), good.begin() + 1552 + 16 * 60)});
    cases.push_back({"cut in the header", std::vector<unsigned char>(good.begin(), good.begin() + 700)});
    cases.push_back({"no reference", std::vector<unsigned char>(good.begin(), good.begin() + 1536)});
    auto steps = good;
    // With 100000 steps the number of grid records, 100000 cubed, is far beyond 32 bits. A size
    // computed in int could come out small enough to pass.
    put_i32(steps, 64, 100000);
    cases.push_back({"huge steps", steps});
    auto inks = good;
    put_i32(inks, 16, 9);
    cases.push_back({"nine inks", inks});
    auto order = good;
    put_i32(order, 84, 17);
    cases.push_back({"ink order out of range", order});
    auto zero_white = good;
    // The reference record starts at 1536 with its 4-byte index, so 1540 to 1551 are the three
    // values of the paper white. They become 0, and nothing can be divided by them.
    std::memset(zero_white.data() + 1540, 0, 12);
    cases.push_back({"black paper", zero_white});
    for (const Case &c : cases) {
        std::ofstream(model_path("damaged"), std::ios::binary)
            .write(reinterpret_cast<const char *>(c.bytes.data()), static_cast<long>(c.bytes.size()));
        // Each damaged copy goes through both ways in, as file and block could be checked in
        // different places. A null model counts as refused; a model that opens must fail at its
        // first prediction.
        for (int from_block = 0; from_block < 2; ++from_block) {
            sfm_print *d = from_block ? sfm_print_from_block(library.get(), c.bytes.data(), c.bytes.size())
                                      : sfm_print_open(library.get(), "damaged");
            if (!d)
                continue;
            double dev[3] = {0.5, 0.5, 0.5}, xyz[3];
            EXPECT_EQ(sfm_print_dev_to_xyz(d, dev, xyz), -1) << c.what << " block " << from_block;
            sfm_print_destroy(d);
        }
    }
}

TEST_F(PrinterModel, DataOffsetMustBeARecordBoundary)
{
    sfm_print *m = sfm_print_create_from_process(library.get(), "neug", 3, nullptr, nullptr, nullptr, 0, nullptr,
                                                 nullptr, 0, nullptr, synthetic);
    ASSERT_NE(m, nullptr);
    sfm_print_destroy(m);
    std::vector<unsigned char> b = read_all(model_path("neug"));
    // A data offset and a part of the message expected for it. The offset is the first integer of
    // the header. 1560 lies 8 bytes behind the boundary at 1552, in the middle of a 16-byte
    // record, and 0 lies before all data.
    struct Case {
        int32_t offset;
        const char *message;
    } cases[] = {{1560, "Programming error, data offset in measurement file inccorect"},
                 {0, "Contact Tarno, programming error, data offset in measurement file incorrect"}};
    for (const Case &c : cases) {
        qxtest::ErrorCapture errors;
        for (int q = 0; q < 4; ++q)
            b[q] = static_cast<unsigned char>(static_cast<uint32_t>(c.offset) >> (8 * q));
        EXPECT_EQ(sfm_print_from_block(library.get(), b.data(), b.size()), nullptr);
        EXPECT_TRUE(errors.saw(c.message)) << c.offset;
    }
}

TEST_F(PrinterModel, GradationTableBendsValuesBothWays)
{
    sfm_print *m = sfm_print_create_from_process(library.get(), "grad", 3, nullptr, nullptr, nullptr, 3, nullptr,
                                                 nullptr, 11, nullptr, synthetic);
    ASSERT_NE(m, nullptr);
    // The table maps 0.5 to 0.4 and leaves both ends in place, so paper and solid ink are not
    // changed.
    const double x[3] = {0.0, 0.5, 1.0}, y[3] = {0.0, 0.4, 1.0};
    ASSERT_EQ(sfm_print_set_grad_points(m, x, y, 3), 0);
    double a[3], b[3];
    const double in[3] = {0.5, 0.5, 0.5}, bent[3] = {0.4, 0.4, 0.4};
    ASSERT_EQ(sfm_print_dev_to_xyz(m, in, a), 0);
    // With the table switched off, 0.4 must give the same colour as 0.5 gave through the table.
    // This shows that prediction applies the table to the device values before the grid.
    sfm_print_set_skip_gradation(m, 1);
    ASSERT_EQ(sfm_print_dev_to_xyz(m, bent, b), 0);
    EXPECT_LT(de(a, b), 1e-9);
    // The table must be on again before the inversion, which goes through it backwards: the 0.4
    // found in the grid comes back as about 0.5.
    sfm_print_set_skip_gradation(m, 0);
    double dev[3] = {1, 1, 1}, diff;
    ASSERT_EQ(sfm_print_xyz_to_dev(m, a, dev, &diff), 0);
    EXPECT_NEAR(dev[0], 0.5, 0.02);
    sfm_print_destroy(m);
}

// The gradation table a process names travels with its model file: appended when the file is
// made, loaded when it is opened, and rebuilt into a patch table from the file.
int named_tables(const char *process, const char *key, char *out, size_t size)
{
    if (std::strcmp(process, "gradded") != 0 && std::strcmp(process, "lost") != 0)
        return -1;
    if (std::strcmp(key, "grad_tab") != 0)
        return -1;
    std::snprintf(out, size, "%s", std::strcmp(process, "lost") == 0 ? "missing" : "bend");
    return 0;
}
// The second hook takes a value and drops it, so the making of a model can report success without
// storing anything.
int ignore_value(const char *, const char *, const char *) { return 0; }

TEST_F(PrinterModel, GradationTablesTravelInTheModelFile)
{
    {
        PATCH_FILE *pf = patch_file_open((dir / "w/cmn/bend.res").c_str(), 2, 1);
        ASSERT_NE(pf, nullptr);
        // Pairs of device value and bent value, the same curve as in the test above. The row names
        // count ink in percent and so run against the device values: p100 belongs to 0.0.
        const double rows[3][2] = {{0.0, 0.0}, {0.5, 0.4}, {1.0, 1.0}};
        const char *names[3] = {"p100", "p50", "p0"};
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(patch_file_add_row(pf, names[i], rows[i]), 0);
        // The rows must be on disk before the model is made, as the table is then looked up by its
        // name.
        ASSERT_EQ(patch_file_flush(pf), 0);
        patch_file_close(pf);
    }
    const sfm_process_hooks hooks{named_tables, ignore_value};
    sfm_print_set_process_hooks(&hooks);
    sfm_print *made = sfm_print_create_from_process(library.get(), "gradded", 3, nullptr, nullptr, nullptr, 3, nullptr,
                                                    nullptr, 11, nullptr, synthetic);
    ASSERT_NE(made, nullptr);
    sfm_print_destroy(made);
    sfm_print *m = sfm_print_open(library.get(), "gradded");
    ASSERT_NE(m, nullptr);
    const sfm_header *h = sfm_print_header(m);
    EXPECT_EQ(h->table1_offset, 0);
    // The table starts at a multiple of 512 bytes behind the header.
    EXPECT_EQ(h->table2_offset % 512, 0);
    EXPECT_GT(h->table2_offset, 1536);
    // Three rows of two 4-byte floats make 24 bytes, and the file ends directly behind them. The
    // row names are not stored, so the rebuilt table has to form them again from the values.
    EXPECT_EQ(h->table2_length, 24);
    EXPECT_EQ(static_cast<long long>(fs::file_size(model_path("gradded"))), h->table2_offset + 24LL);
    // Opened, the model bends its values through the table.
    double a[3], b[3];
    const double in[3] = {0.5, 0.5, 0.5}, bent[3] = {0.4, 0.4, 0.4};
    ASSERT_EQ(sfm_print_dev_to_xyz(m, in, a), 0);
    sfm_print_set_skip_gradation(m, 1);
    ASSERT_EQ(sfm_print_dev_to_xyz(m, bent, b), 0);
    sfm_print_set_skip_gradation(m, 0);
    // The limit is wider than for points set in memory, because 0.4 has passed through a 4-byte
    // float in the file.
    EXPECT_LT(de(a, b), 1e-6);
    // The table rebuilt from the file as a patch table of its own.
    const std::string rebuilt = dir / "w/cmn/rebuilt.res";
    ASSERT_EQ(sfm_print_read_grad_table(m, rebuilt.c_str()), 0);
    PATCH_FILE *pf = patch_file_open(rebuilt.c_str(), 2, 0);
    ASSERT_NE(pf, nullptr);
    EXPECT_EQ(patch_file_count(pf), 3);
    // The state is the position of the walk through the rows and must start at 0. The walk ends
    // when no name is returned.
    int state = 0;
    double row[2];
    bool saw_middle = false;
    while (const char *name = patch_file_next_row(pf, &state, row))
        if (std::strcmp(name, "p50") == 0) {
            saw_middle = true;
            EXPECT_NEAR(row[0], 0.5, 1e-6);
            EXPECT_NEAR(row[1], 0.4, 1e-6);
        }
    EXPECT_TRUE(saw_middle);
    patch_file_close(pf);
    sfm_print_destroy(m);

    // A named table that cannot be found: no model is made; a model without a table has none
    // to rebuild.
    qxtest::ErrorCapture cap;
    EXPECT_EQ(sfm_print_create_from_process(library.get(), "lost", 3, nullptr, nullptr, nullptr, 3, nullptr, nullptr, 5,
                                            nullptr, synthetic),
              nullptr);
    EXPECT_TRUE(cap.saw("missing cannot be read"));
    EXPECT_FALSE(fs::exists(model_path("lost")));
    // The hooks are not tied to one model and stay set until they are replaced. They are removed
    // here so that the next model, and the tests that follow, are made without a table.
    sfm_print_set_process_hooks(nullptr);
    sfm_print *plain = sfm_print_create_from_process(library.get(), "plain", 3, nullptr, nullptr, nullptr, 3, nullptr,
                                                     nullptr, 5, nullptr, synthetic);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(sfm_print_read_grad_table(plain, (dir / "w/cmn/none.res").c_str()), -1);
    sfm_print_destroy(plain);
}

} // namespace

namespace {

// Every header byte and every record byte of a small model file changed in turn, and every
// length it can be cut to: opened from a block and used without fault.
TEST_F(PrinterModel, EveryDamagedCopyOfAModelIsUsedSafely)
{
    for (int model : {0, 3}) {
        std::string name = "sweep" + std::to_string(model);
        sfm_print *m = sfm_print_create_from_process(library.get(), name.c_str(), 3, nullptr, nullptr, nullptr, model,
                                                     nullptr, nullptr, 3, nullptr, synthetic);
        ASSERT_NE(m, nullptr);
        sfm_print_destroy(m);
        const std::vector<unsigned char> good = read_all(model_path(name.c_str()));
        // Goes through the whole use of a model: opening, one prediction and, if that gives a
        // finite colour, one inversion. The results are not compared with anything, since a
        // changed byte may still give a valid model; what counts is that each call returns and the
        // model can be destroyed.
        auto use = [&](const std::vector<unsigned char> &b) {
            sfm_print *d = sfm_print_from_block(library.get(), b.data(), b.size());
            if (!d)
                return;
            const double dev[3] = {0.3, 0.6, 0.2};
            double xyz[3], out[3] = {1, 1, 1}, diff;
            if (sfm_print_dev_to_xyz(d, dev, xyz) == 0 && std::isfinite(xyz[0]))
                sfm_print_xyz_to_dev(d, xyz, out, &diff);
            sfm_print_destroy(d);
        };
        // Collects the messages of the many refusals, and nothing is checked in them.
        qxtest::ErrorCapture quiet;
        // The first 512 header bytes and all data from 1536 on are changed one by one. Between
        // them only each 64th byte is taken, 16 positions from 512 to 1472, which keeps the run
        // short; the last step lands exactly on 1536.
        for (size_t i = 0; i < good.size(); i += (i < 512 || i >= 1536 ? 1 : 64))
            for (unsigned char v : {0x00, 0x7f, 0xff}) {
                std::vector<unsigned char> bad = good;
                bad[i] = v;
                use(bad);
            }
        // The cut lengths go up in steps of 7. As 7 shares no factor with the 16 bytes of a
        // record, the cuts fall at each offset within a record in turn.
        for (size_t i = 0; i < good.size(); i += 7)
            use(std::vector<unsigned char>(good.begin(), good.begin() + i));
    }
}

} // namespace

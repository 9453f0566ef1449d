// Monitor model: built-in monitors, description files, conversions both ways and the
// projection of colours outside the display's gamut.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "qxcms_test_util.h"
#include "sfm_mon.h"
#include "tlibrary.h"

namespace fs = std::filesystem;

namespace {

// Gives each test its own scratch folder with the writable and readable "cmn" folders, and a
// library opened on it. The library is declared after the folder and is therefore destroyed before
// it.
class MonitorModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(fs::path(dir.path()) / "w" / "cmn");
        fs::create_directories(fs::path(dir.path()) / "r" / "cmn");
        library = std::make_unique<TLibrary>(dir.path(), "");
    }
    void write_mon(const char *name, const std::string &text)
    {
        // The temporary stream closes the file within this statement, so the monitor can be
        // selected right after the call. The name must be given without its extension.
        std::ofstream(dir / (std::string("w/cmn/") + name + ".mon")) << text;
    }
    qxtest::ScratchDir dir;
    std::unique_ptr<TLibrary> library;
};

TEST_F(MonitorModel, BuiltInMonitorsIgnoreCase)
{
    // A selection, the name the model must report and the x of its red primary. The last case
    // matches the third argument of the call whatever the case of its letters, and is then
    // reported as "widegamut".
    struct Case {
        const char *selection;
        const char *name;
        double red_x;
    } cases[] = {{"Default", "Default", 0.6161},
                 {"CALIBRATOR", "CALIBRATOR", 0.6161},
                 {"calibrator_2", "calibrator_2", 0.625},
                 {"LPmonitor", "LPmonitor", 0.6159},
                 {"Wide Gamut Monitor", "widegamut", 0.72}};
    for (const Case &c : cases) {
        sfm_mon *m = sfm_mon_select(library.get(), c.selection, "wide gamut monitor");
        ASSERT_NE(m, nullptr) << c.selection;
        EXPECT_STREQ(m->name, c.name);
        EXPECT_DOUBLE_EQ(m->primaries[0], c.red_x);
        EXPECT_EQ(m->device_max, 255);
        sfm_mon_destroy(m);
    }
    qxtest::ErrorCapture errors;
    // With 81 characters the selection is one longer than the longest accepted; DescriptionFiles
    // below covers the 80 that still work.
    EXPECT_EQ(sfm_mon_select(library.get(), std::string(81, 'x').c_str()), nullptr);
    EXPECT_TRUE(errors.saw("Unexisting monitor selection : "));
    EXPECT_EQ(sfm_mon_select(library.get(), "nomonitor"), nullptr);
}

TEST_F(MonitorModel, WhiteAndBlackOfTheDefaultMonitor)
{
    sfm_mon *m = sfm_mon_select(library.get(), "default");
    ASSERT_NE(m, nullptr);
    const double full[3] = {255, 255, 255}, none[3] = {0, 0, 0};
    double xyz[3];
    ASSERT_EQ(sfm_mon_rgb_to_xyz(m, full, xyz), 0);
    EXPECT_NEAR(xyz[0], 95.3, 1e-9);
    EXPECT_NEAR(xyz[1], 100.0, 1e-9);
    EXPECT_NEAR(xyz[2], 93.05, 1e-9);
    ASSERT_EQ(sfm_mon_rgb_to_xyz(m, none, xyz), 0);
    // Black is not zero: the display keeps a luminance of 0.1 with all channels at 0.
    EXPECT_NEAR(xyz[1], 0.1, 1e-9);
    const double white[3] = {95.3, 100.0, 93.05};
    // The status starts at 1 so that the 0 for a colour inside the gamut must have been written by
    // the call.
    double rgb[3], status = 1;
    ASSERT_EQ(sfm_mon_xyz_to_rgb(m, white, rgb, &status), 0);
    EXPECT_EQ(status, 0.0);
    for (double v : rgb)
        EXPECT_NEAR(v, 255.0, 1e-6);
    // Round trip inside the gamut.
    const double mid[3] = {120, 60, 200};
    ASSERT_EQ(sfm_mon_rgb_to_xyz(m, mid, xyz), 0);
    EXPECT_EQ(sfm_mon_in_gamut(m, xyz), 1);
    ASSERT_EQ(sfm_mon_xyz_to_rgb(m, xyz, rgb, &status), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(rgb[i], mid[i], 1e-6);
    sfm_mon_destroy(m);
}

TEST_F(MonitorModel, ColoursOutsideAreProjected)
{
    sfm_mon *m = sfm_mon_select(library.get(), "default");
    ASSERT_NE(m, nullptr);
    // Colours the display cannot show. The third has Y = 150, above the white's 100. Each
    // conversion still succeeds and returns channel values in 0 to 255, and only the status of -1
    // tells that the colour was moved.
    struct Case {
        double xyz[3];
    } cases[] = {{{70, 40, 0.5}},   // a little outside: constant lightness
                 {{5, 40, 5}},      // far outside: constant hue or a mix
                 {{200, 150, 10}}}; // brighter than the display
    for (const Case &c : cases) {
        double rgb[3], status = 0;
        EXPECT_EQ(sfm_mon_in_gamut(m, c.xyz), 0);
        ASSERT_EQ(sfm_mon_xyz_to_rgb(m, c.xyz, rgb, &status), 0);
        EXPECT_EQ(status, -1.0);
        for (double v : rgb) {
            EXPECT_GE(v, -1e-6);
            EXPECT_LE(v, 255 + 1e-6);
        }
    }
    sfm_mon_destroy(m);
}

// The projections search with the monitor's two minimisers, made when first needed and kept
// for the next colours; a colour a little outside keeps its luminance.
TEST_F(MonitorModel, ProjectionsKeepTheirMinimisers)
{
    sfm_mon *m = sfm_mon_select(library.get(), "default");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->lightness_minimiser, nullptr);
    EXPECT_EQ(m->hue_minimiser, nullptr);
    qxtest::ErrorCapture cap;
    double rgb[3], status = 0, back[3];
    // A little more red than the display gives.
    const double red[3] = {255, 0, 0};
    double near_xyz[3];
    sfm_mon_rgb_to_xyz(m, red, near_xyz);
    for (double &v : near_xyz)
        v *= 1.05;
    ASSERT_EQ(sfm_mon_xyz_to_rgb(m, near_xyz, rgb, &status), 0);
    EXPECT_EQ(status, -1.0);
    ASSERT_NE(m->lightness_minimiser, nullptr);
    // The near colour needs the constant-lightness search alone, so the second minimiser must not
    // have been made yet.
    EXPECT_EQ(m->hue_minimiser, nullptr);
    // The address is kept to show that the later, farther colour uses the same minimiser and does
    // not make a new one.
    dhsm *kept = m->lightness_minimiser;
    // The projected channels are converted forward again: Y must match the wanted colour within
    // 0.001, and the result must count as inside the gamut.
    sfm_mon_rgb_to_xyz(m, rgb, back);
    EXPECT_NEAR(back[1], near_xyz[1], 1e-3);
    EXPECT_EQ(sfm_mon_in_gamut(m, back), 1);
    // Far outside: the constant-hue search runs too, and the first minimiser is used again.
    const double far_xyz[3] = {5, 40, 5};
    ASSERT_EQ(sfm_mon_xyz_to_rgb(m, far_xyz, rgb, &status), 0);
    EXPECT_EQ(status, -1.0);
    EXPECT_EQ(m->lightness_minimiser, kept);
    EXPECT_NE(m->hue_minimiser, nullptr);
    EXPECT_FALSE(cap.saw("More iterations were required to determine projection upon monitor gamut"));
    EXPECT_FALSE(cap.saw("Invalid solution for projection upon gamut"));
    sfm_mon_destroy(m);
}

TEST_F(MonitorModel, DescriptionFiles)
{
    write_mon("office",
              "name=Office display\nred= 0.64 0.33\ngreen= 0.30 0.60\nblue= 0.15 0.06\n"
              "cvx=0.9642 cvy=1 cvz=0.8249\nY0R=5 Y0G=5 Y0B=5 YCR=1 YCG=1 YCB=1\ngamma=2.2 2.2 2.2\nVref=1\n");
    // Leading blanks and capitals in the selection are ignored, so this finds office.mon. The
    // reported name comes from the file's name line.
    sfm_mon *m = sfm_mon_select(library.get(), "  Office");
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->name, "Office display");
    // The levels come from the white, not from the file.
    EXPECT_GT(m->yc[0], m->y0[0]);
    const double full[3] = {255, 255, 255};
    double xyz[3];
    sfm_mon_rgb_to_xyz(m, full, xyz);
    // The white in the file is relative to 1 and the model works relative to 100: 0.9642 becomes
    // 96.42.
    EXPECT_NEAR(xyz[0], 96.42, 1e-6);
    EXPECT_NEAR(xyz[2], 82.49, 1e-6);
    sfm_mon_destroy(m);

    // A selection of 80 characters still names a description file.
    const std::string longest(80, 'm');
    write_mon(longest.c_str(), "name=Longest\nred= 0.64 0.33\ngreen= 0.30 0.60\nblue= 0.15 0.06\n"
                               "cvx=0.9642 cvy=1 cvz=0.8249\ngamma=2.2 2.2 2.2\nVref=1\n");
    m = sfm_mon_select(library.get(), longest.c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->name, "Longest");
    sfm_mon_destroy(m);

    // Red and green share one chromaticity, so the three primaries lie on a line and span no
    // gamut. Such a monitor cannot be inverted and must be refused when it is selected.
    write_mon("flat", "red= 0.3 0.3\ngreen= 0.3 0.3\nblue= 0.15 0.06\ncvx=0.95 cvy=1 cvz=1\ngamma=2 2 2\nVref=1\n");
    qxtest::ErrorCapture errors;
    EXPECT_EQ(sfm_mon_select(library.get(), "flat"), nullptr);
    EXPECT_TRUE(errors.saw("Invalid monitor phosphors"));
}

} // namespace

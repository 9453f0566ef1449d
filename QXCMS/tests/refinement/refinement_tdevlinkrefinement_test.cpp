// Device-link refinements: region weights, the per-colour correction, and the refinement and
// colour mixer files.
#include "tdevlinkrefinement.h"

#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A file of the test program's own scratch folder (below the build's test folder), which goes
// with the folder when the program ends.
std::string temp_file(const std::string &name, const std::string &text)
{
    static const qxtest::ScratchDir scratch;
    const fs::path p = fs::path(scratch.path()) / name;
    std::ofstream(p) << text;
    return p.string();
}

std::string matrix_lines(int n, const char *value = "0.500000")
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += std::string("matrixvalue=") + value + "\n";
    return s;
}

} // namespace

TEST(DevLinkRefinement, NewRefinementsAndRegions)
{
    TDevLinkRefinement cmyk(0);
    ASSERT_FALSE(cmyk.Failed());
    EXPECT_EQ(cmyk.GetNrOfInks(), 4);
    EXPECT_EQ(cmyk.GetVersion(), 1.0);
    EXPECT_STREQ(cmyk.GetFileExtension(), "devlinkref");
    EXPECT_EQ(cmyk.GetRequiredVersion(), 79);
    EXPECT_TRUE(TDevLinkRefinement(-1).Failed());
    EXPECT_TRUE(TDevLinkRefinement(4711).Failed());
    EXPECT_STREQ(TDevLinkRefinement::GetRegionName(6), "Orange");
    EXPECT_STREQ(TDevLinkRefinement::GetRegionName(14), "");
    int32_t r, g, b;
    TDevLinkRefinement::GetRegionColor(-1, &r, &g, &b);
    EXPECT_EQ(r + g + b, 3 * 255);
    const int32_t want[13][3] = {{255, 255, 255}, {0, 0, 255},   {185, 0, 255}, {255, 0, 255}, {255, 0, 185},
                                 {255, 0, 0},     {255, 185, 0}, {255, 255, 0}, {185, 255, 0}, {0, 255, 0},
                                 {0, 255, 185},   {0, 255, 255}, {0, 185, 255}};
    for (int32_t k = 1; k <= 12; ++k) {
        TDevLinkRefinement::GetRegionColor(k, &r, &g, &b);
        EXPECT_EQ(r, want[k][0]) << k;
        EXPECT_EQ(g, want[k][1]) << k;
        EXPECT_EQ(b, want[k][2]) << k;
    }
}

TEST(DevLinkRefinement, FourInkRegionWeights)
{
    TDevLinkRefinement ref(0);
    struct Case {
        uint8_t ink[4];
        uint8_t want[14];
    } cases[] = {
        {{60, 20, 0, 10}, {40, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 40, 10}},
        {{30, 30, 30, 0}, {70, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 30}},
        {{10, 50, 0, 0}, {50, 10, 20, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        uint8_t w[14];
        ref.ComputeRegionWeights(c.ink, w);
        for (int k = 0; k < 14; ++k)
            EXPECT_EQ(w[k], c.want[k]) << int(c.ink[0]) << " region " << k;
    }
}

TEST(DevLinkRefinement, RefineMovesInksByRegion)
{
    TDevLinkRefinement ref(0);
    const double in[4] = {0.4, 0.8, 1.0, 0.9}; // C 60 M 20 Y 0 K 10
    double out[4];
    TDevLinkRefinement::Refine(&ref, nullptr, in, out); // no matrix: unchanged
    EXPECT_EQ(out[0], 0.4);
    // Yellow gets +10 % per unit weight of "Cyan" (weight 40 %): +4 % yellow.
    std::vector<int32_t> m(4 * 14, 0);
    m[2 * 14 + 11] = 10;
    ref.SetMatrix(m.data());
    TDevLinkRefinement::Refine(&ref, nullptr, in, out);
    EXPECT_NEAR(out[2], 0.96, 1e-12);
    EXPECT_NEAR(out[0], 0.4, 1e-12);
    // Beyond full ink and below no ink the values stop at 0 and 1.
    m[0 * 14 + 0] = 1000;  // cyan +10 per light unit
    m[1 * 14 + 0] = -1000; // magenta -10 per light unit
    ref.SetMatrix(m.data());
    TDevLinkRefinement::Refine(&ref, nullptr, in, out);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 1.0);
}

TEST(DevLinkRefinement, FilesRoundTripAndRefusals)
{
    std::vector<int32_t> m(4 * 14);
    for (size_t i = 0; i < m.size(); ++i)
        m[i] = int32_t(i) - 20;
    TDevLinkRefinement ref(m.data(), 0);
    const fs::path p = fs::temp_directory_path() / ("dlr_" + std::to_string(::getpid()) + ".devlinkref");
    FILE *f = std::fopen(p.c_str(), "w");
    ASSERT_EQ(ref.Write(f), 0);
    std::fclose(f);
    EXPECT_EQ(ref.Write(nullptr), 1);
    TDevLinkRefinement back(p.c_str(), false);
    ASSERT_FALSE(back.Failed());
    EXPECT_EQ(back.GetNrOfInks(), 4);
    EXPECT_EQ(std::vector<int32_t>(back.GetMatrix(), back.GetMatrix() + 56), m);
    fs::remove(p);

    const std::string head = "[DeviceLinkRefinement14]\n";
    const std::string good = head + "version=1.50000\ninks=4\nprintprocess=1\nregions=14\n" + matrix_lines(56) +
                             "end=DeviceLinkRefinement14\n";
    TDevLinkRefinement v15(temp_file("v15", good).c_str(), false);
    EXPECT_FALSE(v15.Failed());
    EXPECT_EQ(v15.GetMatrix()[0], 50);
    const std::string bad[] = {
        head + "version=2.50000\ninks=4\nprintprocess=1\nregions=14\n" + matrix_lines(56),
        head + "version=1.00000\ninks=4\nprintprocess=1\nregions=13\n" + matrix_lines(56),
        head + "version=1.00000\ninks=4\nprintprocess=1\nregions=14\n" + matrix_lines(30) +
            "end=DeviceLinkRefinement14\n",
        head + "version=1.00000\ninks=4\nprintprocess=1\nregions=14\n" + matrix_lines(10),
        head + "version=1.00000\ninks=4\nprintprocess=1\nregions=14\n" + matrix_lines(10, "nan") + matrix_lines(46),
        head + "version=1.00000\ninks=2000000000\nprintprocess=1\nregions=14\n",
        head + "version=1.00000\ninks=4\nprintprocess=1\nregions=14\n" + std::string(400, 'x') + "\n",
        std::string(),
    };
    int k = 0;
    for (const std::string &text : bad)
        EXPECT_TRUE(TDevLinkRefinement(temp_file("bad" + std::to_string(k++), text).c_str(), false).Failed())
            << text.substr(0, 120);
    EXPECT_TRUE(TDevLinkRefinement(nullptr, false).Failed());

    const std::string mixer = "ColorMixer\ninks=4\nprintprocess=1\nregions=14\n" + matrix_lines(56, "0.020000");
    TDevLinkRefinement cm(temp_file("cm", mixer).c_str(), true);
    ASSERT_FALSE(cm.Failed());
    EXPECT_EQ(cm.GetMatrix()[55], 2);
    const std::string six = "ColorMixer\ninks=6\nprintprocess=1\nregions=14\n" + matrix_lines(84);
    EXPECT_TRUE(TDevLinkRefinement(temp_file("cm6", six).c_str(), true).Failed());
}

TEST(DevLinkRefinement, InkTypesOfMultiInkSetsByTheirFamily)
{
    struct Case {
        int32_t inkSet;
        std::vector<int32_t> index; // cyan, magenta, yellow, black, red, green, blue
    } cases[] = {
        {0, {0, 1, 2, 3, -1, -1, -1}}, {15, {0, 1, 2, 3, 4, 5, 6}}, // CMYK red green blue
        {18, {0, 1, 2, 3, 4, 5, 6}},  // CMYK orange green violet: orange and violet take red's and blue's places
        {3, {0, 1, 2, 3, 4, -1, -1}}, // CMYK orange
        {4, {0, 1, 2, 3, -1, 4, -1}}, // CMYK green
        {6, {0, 1, 2, 3, -1, -1, 4}}, // CMYK violet
    };
    for (const Case &c : cases) {
        TDevLinkRefinement ref(c.inkSet);
        ASSERT_FALSE(ref.Failed()) << c.inkSet;
        EXPECT_EQ(std::vector<int32_t>(ref.GetInkIndex(), ref.GetInkIndex() + 7), c.index) << c.inkSet;
        EXPECT_EQ(ref.GetNrOfRegions(), TDevLinkRefinement::kRegions);
        EXPECT_EQ(ref.MapInkTypes(), 0);
    }
    EXPECT_EQ(TDevLinkRefinement(18).GetVersion(), 2.0);
    EXPECT_STREQ(TDevLinkRefinement::regionNames[0], "Light");
    EXPECT_STREQ(TDevLinkRefinement::regionNames[13], "Dark");
    EXPECT_STREQ(TDevLinkRefinement::GetRegionName(5), TDevLinkRefinement::regionNames[5]);
}

TEST(DevLinkRefinement, DamagedColourMixerFilesAreRefused)
{
    const std::string head = "ColorMixer\ninks=4\nprintprocess=1\nregions=14\n";
    TDevLinkRefinement ref(0);
    ASSERT_EQ(ref.ReadColorMixerFile(temp_file("cmok", head + matrix_lines(56, "0.100000")).c_str()), 0);
    EXPECT_EQ(ref.GetMatrix()[0], 10);
    EXPECT_EQ(ref.GetNrOfInks(), 4);
    const std::string bad[] = {
        head + matrix_lines(55) + "end=ColorMixer14\n",                          // the end before the last value
        head + matrix_lines(20),                                                 // the file ends early
        head + matrix_lines(20) + "\n" + matrix_lines(36),                       // an empty line among the values
        "ColorMixer\ninks=4\nprintprocess=1\nregions=13\n" + matrix_lines(52),   // not 14 regions
        "ColorMixer\ninks=16\nprintprocess=1\nregions=15\n" + matrix_lines(240), // more than 224 values
        std::string(),
    };
    int k = 0;
    for (const std::string &text : bad) {
        TDevLinkRefinement r(0);
        EXPECT_EQ(r.ReadColorMixerFile(temp_file("cmbad" + std::to_string(k++), text).c_str()), -1)
            << text.substr(0, 80);
        EXPECT_TRUE(TDevLinkRefinement(temp_file("cmbadc" + std::to_string(k), text).c_str(), true).Failed())
            << text.substr(0, 80);
    }
    EXPECT_EQ(ref.ReadColorMixerFile(nullptr), -1);
    EXPECT_EQ(ref.ReadColorMixerFile("/nonexistent/dir/mixer.txt"), -1);
}

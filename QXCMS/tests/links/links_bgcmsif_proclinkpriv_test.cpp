// Link conversions: set-up by sampling a link (table layout, black bypass, channel maps, range
// curves), saving into the writable tree and loading back with other byte ranges, and the
// refusals of old byte ranges and retired device folders.
#include "bgcmsif_proclinkpriv.h"
#include "qxcms_test_util.h"
#include "tlibrary.h"

#include <gtest/gtest.h>
#include <reuse/reuse_list.h>

#include <cmath>
#include <cstring>
#include <array>
#include <filesystem>
#include <string>

namespace {

using qxtest::ErrorCapture;

// Each output is 0.9 times its own input raised to 1.3 plus a tenth of the next input, wrapping
// from the last to the first, so inputs from 0 to 1 stay in that range. An input of (1, 0, 0, 0)
// gives (0.9, 0, 0, 0.1); the small cross term makes a mixed-up channel order visible in the
// output.
int SmoothLink(TProcLink *, const double *in, double *out, double *gamut)
{
    for (int i = 0; i < 4; ++i)
        out[i] = 0.9 * std::pow(in[i], 1.3) + 0.1 * in[(i + 1) % 4];
    *gamut = 0;
    return 0;
}

// inks must be at most 4, since the name table below has four entries. The names are copied with
// strcpy and must fit the descriptor's arrays.
cmsif_proc_desc Desc(const char *name, int inks, int black)
{
    // The braces zero the fields that are not set below, so two calls with equal arguments
    // describe equal processes.
    cmsif_proc_desc d{};
    d.kind = 1;
    d.nr_inks = inks;
    std::strcpy(d.name, name);
    const char *n[4] = {"Cyan", "Magenta", "Yellow", "Black"};
    for (int i = 0; i < inks; ++i) {
        std::strcpy(d.inks[i], n[i]);
        std::strcpy(d.books[i], "Process");
    }
    d.has_black = black;
    return d;
}

const uint8_t kIdentity[4] = {0, 1, 2, 3};

// Both sides are the same process, so only ranges, black mode, table format and source map differ
// between tests. In each range pair the first byte stands for no ink and the second for full ink:
// 255, 0 is the standard range. The caller frees the result with cmsif_conv_free.
cmsif_conv *Build(TLibrary *lib, double in1, double in2, double out1, double out2, int black_mode, int format,
                  const uint8_t *src_map = kIdentity)
{
    const cmsif_proc_desc s = Desc("Offset CMYK", 4, 1), d = Desc("Offset CMYK", 4, 1);
    return cmsif_init_conv_for(lib, &s, &d, in1, in2, out1, out2, black_mode, src_map, kIdentity, nullptr, format, 0, 1,
                               0, SmoothLink, nullptr, nullptr, nullptr);
}

// ASSERT_EQ needs a function returning void, and a failure leaves only this helper: the calling
// test goes on to its comparisons.
void Convert(cmsif_conv *c, const uint8_t *in, uint8_t *out)
{
    ASSERT_EQ(cmsif_conv_convert_interleaved(c, in, 1, out, 1, 1), 1);
}

TEST(LinkConversion, BlackModeOneBypassesBlackWithThreeTableInputs)
{
    qxtest::CmsTree tree;
    ASSERT_NE(tree.lib(), nullptr);
    cmsif_conv *c = Build(tree.lib(), 255, 0, 255, 0, 1, 2);
    ASSERT_NE(c, nullptr);
    const TProcLinkRep *rep = cmsif_conv_representation(c);
    EXPECT_EQ(rep->structure()->inputs, 3);
    EXPECT_EQ(rep->structure()->grid_points, 33);
    // 3 is the position of black among the four channels. The value 255 marks that no channel goes
    // round the table, as the second half of the test shows.
    EXPECT_EQ(rep->header().black_input, 3);
    EXPECT_EQ(rep->header().black_output, 3);
    EXPECT_EQ(c->in_range_curve, nullptr); // standard ranges: no range curves
    EXPECT_EQ(c->state, 1);
    int count = 0;
    const char *names[4] = {}, *second[4] = {};
    // The books come before the names in the argument list; both are the strings that Desc put
    // into the descriptor.
    ASSERT_EQ(cmsif_conv_input_definition(c, &count, second, names), 1);
    EXPECT_EQ(count, 4);
    EXPECT_STREQ(names[3], "Black");
    EXPECT_STREQ(second[0], "Process");
    cmsif_conv_free(c);

    // Table format 1 keeps black in the table.
    c = Build(tree.lib(), 255, 0, 255, 0, 1, 1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(cmsif_conv_representation(c)->structure()->inputs, 4);
    EXPECT_EQ(cmsif_conv_representation(c)->header().black_input, 255);
    cmsif_conv_free(c);
}

TEST(LinkConversion, ChannelMapsAndOldRanges)
{
    // 5 points outside the four channels, so the built link must hold 255 (no channel) in that
    // place instead of the number given.
    const uint8_t map[4] = {0, 1, 2, 5};
    cmsif_conv *c = Build(nullptr, 255, 0, 255, 0, 0, 1, map);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(cmsif_conv_representation(c)->header().input_map[3], 255);
    cmsif_conv_free(c);

    // A range above 255 is built as asked, without range curves, and recorded as state 2.
    c = Build(nullptr, 300, 0, 255, 0, 0, 1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->state, 2);
    EXPECT_EQ(c->in_range_curve, nullptr);
    // 300 is exact in a float, so the plain comparison holds.
    EXPECT_EQ(cmsif_conv_representation(c)->structure()->ic1, 300.0f);
    cmsif_conv_free(c);
    ErrorCapture cap;
    // The folder does not exist, yet the expected message is about the link type: the range of 300
    // alone must be enough for the refusal.
    EXPECT_EQ(
        cmsif_open_conv("/nonexistent/", "x.pl", "links", "x", "a", "b", 4, 4, 300, 0, 255, 0, kIdentity, kIdentity),
        nullptr);
    EXPECT_TRUE(cap.saw("Process Link Type no longer supported for Process Link x.pl"));
}

TEST(LinkConversion, RangeCurvesMapTheRequestedBytes)
{
    cmsif_conv *c = Build(nullptr, 240, 16, 255, 0, 0, 1);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->in_range_curve, nullptr);
    double x0, y0, x1, y1;
    // The curve's two points stretch the narrow range to 0..1: 16/255 goes to 0 and 240/255 to 1,
    // so byte 128 lands at (128 - 16) / 224 = 0.5.
    lin_interp_double_getp(c->in_range_curve, 0, &x0, &y0);
    lin_interp_double_getp(c->in_range_curve, 1, &x1, &y1);
    EXPECT_NEAR(x0, 16 / 255.0, 1e-12);
    EXPECT_EQ(y0, 0);
    EXPECT_NEAR(x1, 240 / 255.0, 1e-12);
    EXPECT_EQ(y1, 1);
    cmsif_conv *s = Build(nullptr, 255, 0, 255, 0, 0, 1);
    ASSERT_NE(s, nullptr);
    // 240 is no ink and 16 full ink in the narrow range.
    const uint8_t narrow[][4] = {{240, 240, 240, 240}, {16, 16, 16, 16}, {128, 240, 16, 200}};
    // The same inks as in narrow, rescaled by hand: 200 becomes (200 - 16) / 224 * 255 = 209.46,
    // written as 209, and 128 becomes 127.5, written as 128. This rounding is one reason why the
    // outputs are compared with a tolerance of 3.
    const uint8_t wide[][4] = {{255, 255, 255, 255}, {0, 0, 0, 0}, {128, 255, 0, 209}};
    for (int k = 0; k < 3; ++k) {
        uint8_t a[4], b[4];
        Convert(c, narrow[k], a);
        Convert(s, wide[k], b);
        for (int o = 0; o < 4; ++o)
            EXPECT_NEAR(a[o], b[o], 3) << "sample " << k << " output " << o;
    }
    cmsif_conv_free(c);
    cmsif_conv_free(s);
}

TEST(LinkConversion, SavedTableLoadsBackAndRetiredFoldersAreRefused)
{
    qxtest::CmsTree tree;
    ASSERT_NE(tree.lib(), nullptr);
    cmsif_conv *c = Build(tree.lib(), 255, 0, 255, 0, 1, 2);
    ASSERT_NE(c, nullptr);
    std::filesystem::create_directories(tree / "w/qx5300");
    ASSERT_EQ(cmsif_conv_save(tree.lib(), c, "qx5300", "My Link", "Offset CMYK", "Offset CMYK"), 1);
    EXPECT_STREQ(c->link_name, "My Link");
    char dir[1024];
    ASSERT_EQ(tree.lib()->GetPath(dir, sizeof dir, "qx5300", "", "", "w", false, nullptr), 0);
    // The name is read from the folder, not spelled out here. The loop keeps the last entry in an
    // unspecified order, so it relies on the new folder holding just the saved link.
    std::string file;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        file = e.path().filename().string();
    // This must come before the suffix check: on an empty name size() - 3 would wrap round and
    // substr would throw.
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.substr(file.size() - 3), ".pl");

    cmsif_conv *l = cmsif_open_conv(dir, file.c_str(), "qx5300", "My Link", "Offset CMYK", "Offset CMYK", 4, 4, 255, 0,
                                    255, 0, kIdentity, kIdentity);
    ASSERT_NE(l, nullptr);
    int count = 0;
    const char *names[4] = {};
    cmsif_conv_output_definition(l, &count, nullptr, names);
    EXPECT_STREQ(names[0], "Cyan");
    // No ink, a mixed colour and full ink, so both ends of the table and of the black curve are
    // compared as well as its inside.
    for (const auto &in : {std::array<uint8_t, 4>{255, 255, 255, 255}, std::array<uint8_t, 4>{10, 90, 170, 250},
                           std::array<uint8_t, 4>{0, 0, 0, 0}}) {
        uint8_t a[4], b[4];
        Convert(c, in.data(), a);
        Convert(l, in.data(), b);
        for (int o = 0; o < 4; ++o)
            EXPECT_NEAR(a[o], b[o], 2); // the black curve is stored and read back truncated
    }
    cmsif_conv_free(l);

    ErrorCapture cap;
    // Folder path and file are those that opened above; only the device folder name differs, so
    // the refusal has to come from that name.
    EXPECT_EQ(cmsif_open_conv(dir, file.c_str(), "QX5220", "My Link", "Offset CMYK", "Offset CMYK", 4, 4, 255, 0, 255,
                              0, kIdentity, kIdentity),
              nullptr);
    EXPECT_TRUE(cap.saw("  Process Link Type no longer supported for Process Link "));
    // No such stored link in the factory.
    EXPECT_EQ(cmsif_init_conv(tree.lib(), "qx5300", "My Link", 255, 0, 255, 0, kIdentity, kIdentity), nullptr);
    // A link whose link-table file is missing is reported by the library's search.
    cap.take();
    EXPECT_EQ(cmsif_init_conv(tree.lib(), "qx5300", "No Such Link", 255, 0, 255, 0, kIdentity, kIdentity), nullptr);
    EXPECT_TRUE(cap.saw("TLibrary::SearchFile() : file no%20such%20link.pl not found"));
    cmsif_conv_free(c);
}

} // namespace

// The one conversion of CIELAB into an output process (tcms_lablink.h): the intent and the
// compensation the Lab link is made with, the byte encoding of its input, and the link itself on
// the database's press process against lcms2's relative colorimetric transform with black point
// compensation.
#include "qxcms_test_util.h"
#include "tcms_base.h"
#include "tcms_lablink.h"
#include "tcms_proc.h"
#include "tcms_proclink.h"
#include "tlibrary.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr const char *kPress = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

TEST(LabLink, IntentsAndCompensationByRenderingIntent)
{
    // The icc column is the result with true as second argument, the other column the result with
    // false. Intents 0 and 3 give the same 3 and 0 with compensation. Values outside 0 to 5, here
    // 6 and -7, give that pair too, but without compensation.
    struct Case {
        int32_t intent, icc, other, compensation;
    } cases[] = {{0, 3, 0, 1}, {1, 5, 1, 0}, {2, 2, 0, 0}, {3, 3, 0, 1},
                 {4, 4, 0, 0}, {5, 5, 1, 0}, {6, 3, 0, 0}, {-7, 3, 0, 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(TCMS_LabLinkIntent(c.intent, true), c.icc) << c.intent;
        EXPECT_EQ(TCMS_LabLinkIntent(c.intent, false), c.other) << c.intent;
        EXPECT_EQ(TCMS_LabLinkCompensation(c.intent), c.compensation) << c.intent;
    }
}

TEST(LabLink, EncodesLabAsBytesHeldAtTheirRanges)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double lab[3];
        // L is scaled by 2.32, so 100 gives 232 and 110 already reaches 255; a and b are shifted
        // by 127 and rounded, so 0.6 gives 128 and -0.6 gives 126. Values beyond the range stop at
        // 0 or 255, and a NaN becomes 0.
        uint8_t bytes[3];
    } cases[] = {
        {{100, 0, 0}, {232, 127, 127}},     {{0, -127, 128}, {0, 0, 255}},  {{110, 128, -127}, {255, 255, 0}},
        {{150, 300, -300}, {255, 255, 0}},  {{-5, -200, 200}, {0, 0, 255}}, {{nan, nan, nan}, {0, 0, 0}},
        {{50, 0.6, -0.6}, {116, 128, 126}},
    };
    for (const Case &c : cases) {
        // None of the expected bytes is 9, so a channel left unwritten fails the comparison.
        uint8_t out[3] = {9, 9, 9};
        TCMS_LabLinkEncode(c.lab, out);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(out[k], c.bytes[k]) << c.lab[0] << " " << c.lab[1] << " " << c.lab[2] << " channel " << k;
    }
}

TEST(LabLink, RefusesWhatItCannotConvert)
{
    EXPECT_EQ(TCMS_LabLinkNew(nullptr, nullptr, nullptr, 0), nullptr);
    double device[4];
    const double lab[3] = {50, 0, 0};
    // The other arguments are valid, so the -1 comes from the null link alone, for single colours
    // as for byte rows.
    EXPECT_EQ(TCMS_LabLinkConvertColour(nullptr, false, lab, device, 4), -1);
    uint8_t in[3] = {}, out[4] = {};
    EXPECT_EQ(TCMS_LabLinkConvert(nullptr, false, in, out, 4, 1), -1);
}

// Into the press: lcms2's CMYK of the same Lab, relative colorimetric with black point
// compensation, within 2 points per ink; the paper white takes no ink and black the press's
// darkest colour, black ink and all.
TEST(LabLink, SeparatesIntoThePressAsLcms2WithCompensation)
{
    if (!fs::exists(kPress))
        GTEST_SKIP() << "libgs-common is not installed";
    qxtest::ScratchDir dir;
    const std::string root = dir / "cms";
    // Without the recursive option fs::copy would leave out the contents of subdirectories.
    fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
    uint32_t status = 0;
    TCMSLibraryHandle library = TCMS_LibraryOpen(root.c_str(), "", &status, false, true);
    ASSERT_TRUE(library) << status;
    TProc *press = TCMSLibrary::TCMS_ProcOpen(library, "Press CMYK");
    TProc *lab = TCMSLibrary::TCMS_ProcGetLab(library, 5000.0);
    ASSERT_NE(press, nullptr);
    ASSERT_NE(lab, nullptr);
    // Intent 0 is one of those with compensation 1 in the table above, which is why the lcms2
    // transform below is created with its black point flag.
    TProcLink *link = TCMS_LabLinkNew(library, lab, press, 0);
    ASSERT_NE(link, nullptr);
    // With a null white point lcms2 builds the Lab profile for D50.
    cmsHPROFILE labProfile = cmsCreateLab4Profile(nullptr), pressProfile = cmsOpenProfileFromFile(kPress, "r");
    cmsHTRANSFORM peer = cmsCreateTransform(labProfile, TYPE_Lab_DBL, pressProfile, TYPE_CMYK_DBL,
                                            INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION);
    ASSERT_NE(peer, nullptr);
    const double colours[][3] = {{100, 0, 0},   {0, 0, 0},     {62, 17, 14}, {50, 0, 0},
                                 {70, -20, 40}, {30, 10, -20}, {85, 5, 60},  {40, 40, 20}};
    for (const auto &colour : colours) {
        double device[4] = {}, theirs[4] = {};
        ASSERT_EQ(TCMS_LabLinkConvertColour(link, false, colour, device, 4), 0);
        const cmsCIELab in{colour[0], colour[1], colour[2]};
        cmsDoTransform(peer, &in, theirs, 1);
        // The two sides count in opposite directions: device values run from 1 for no ink to 0 for
        // full ink, while TYPE_CMYK_DBL gives ink percentages. A device value of 0.25 is therefore
        // compared as 75.
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(100 - 100 * device[k], theirs[k], 2.0)
                << "Lab " << colour[0] << " " << colour[1] << " " << colour[2] << ", ink " << k;
        // Above 0.995 means less than half a percent of each ink on the paper white.
        if (colour[0] == 100) {
            for (double v : device)
                EXPECT_GT(v, 0.995);
        }
        // Below 0.5 means more than 50 percent black ink, so the dark end cannot be built from the
        // three colours alone.
        if (colour[0] == 0) {
            EXPECT_LT(device[3], 0.5);
        }
    }
    cmsDeleteTransform(peer);
    cmsCloseProfile(pressProfile);
    cmsCloseProfile(labProfile);
    // The link goes before the two processes it was made from, and the library last. The scratch
    // directory was declared before the library, so it outlives it.
    TCMS_ProcLinkRelease(link);
    TCMS_ProcRelease(lab);
    TCMS_ProcRelease(press);
    library.reset();
}

} // namespace

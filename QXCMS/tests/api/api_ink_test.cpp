// Further ink entries: tints and raster colours of measured inks, colour values and differences
// of inks, nearest inks, inks found across books, and colours of cloud libraries.
#include "tcms_base.h"
#include "tidb_base.h"

#include "idb_ink.h"
#include "qxcms_test_util.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tspectrum.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The tree is made with open = false, so each test starts the library itself with
// TCMS_InitCMSRootDirSpec. That gives it time to alter files first, as the standard densities test
// does with the process list.
struct ScratchDatabase : qxtest::CmsTree {
    // Books are written below w/idb, so the folder is made before a test creates its first book.
    // create_directories accepts a folder that is already there.
    ScratchDatabase() : CmsTree({.folder = "cms", .open = false}) { fs::create_directories(root + "/w/idb"); }
};

// The library is state of the whole process, not of the fixture, so it has to be shut down between
// tests or the next one would start with the last root still open.
struct InkEntries : ::testing::Test {
    void TearDown() override
    {
        // A loop, because a test may start the library more than once: the device process test
        // calls both TCMS_InitCMSRootDirSpec and TCMS_Init. TearDown also runs after a failed
        // ASSERT, and by then the body's locals, inks and database included, are already
        // destroyed.
        while (TCMS_IsInitialized())
            TCMS_Exit();
    }
};

// A flat spectrum of one reflectance.
std::vector<double> flat(double r) { return std::vector<double>(36, r); }

// A measured ink "name" in the book: the bare substrate (0 %), 50 % and 100 % on white.
void add_measured(const char *book, const char *name, double full)
{
    // The middle step is the mean of paper and full tone: with full = 0.1 it is (0.9 + 0.1) / 2 =
    // 0.5, the value the tint test expects.
    const std::vector<double> s0 = flat(0.9), s50 = flat((0.9 + full) / 2), s100 = flat(full);
    const double tints[3] = {0, 50, 100};
    const double *spectra[3] = {s0.data(), s50.data(), s100.data()};
    TCMSLibraryHandle h;
    // The spectra belong to this function and are gone once it returns. The final false forbids
    // replacing, so a name already in the book fails. An ASSERT here leaves only the helper; the
    // calling test goes on and finds the ink missing.
    ASSERT_EQ(TCMSLibrary::TIDB_NewInkFromSpectralTints(TCMS_GetLibrary(h), book, 0, 0, 0, 3, tints, spectra, 1.0, name,
                                                        false),
              0);
}

void add_lab(const char *book, int32_t column, const char *name, double l, double a, double b)
{
    const double lab[3] = {l, a, b};
    // The ink is lent to TIDB_PutInkAtPosition through get() and freed when the helper returns.
    // Tests reach the stored one through the book.
    std::unique_ptr<TInk> ink(TInk_NewFromProcData("lab", lab, 0, name, nullptr));
    // A failed creation ends the helper before the null ink can be put into the book.
    ASSERT_NE(ink, nullptr);
    ASSERT_EQ(TIDB_PutInkAtPosition(book, 0, column, 0, ink.get(), nullptr, false), 0);
}

} // namespace

TEST_F(InkEntries, NullArgumentsAndNoLibraryGiveTheFailureValues)
{
    // The 7s differ from all values expected below, so a function that writes nothing cannot pass
    // by accident.
    double v[4] = {7, 7, 7, 7};
    char out[256] = "unchanged";
    const char *names[2] = {};
    int32_t count = -5;
    CDB_COLOR handles[4] = {};
    EXPECT_EQ(TInk_NewFromRep(nullptr), nullptr);
    EXPECT_EQ(TInk_NewTint(nullptr, 50), nullptr);
    EXPECT_EQ(TInk_NewTintNonsaveable(nullptr, 50), nullptr);
    EXPECT_EQ(TInk_NewFromBooks("Cyan", "process", nullptr, 0, out), nullptr);
    EXPECT_EQ(TInk_GetRepFlag(nullptr), 0);
    EXPECT_EQ(TInk_GetColorHandle(nullptr), nullptr);
    // A null ink counts as bare white and succeeds with L = 100, a = b = 0. The failure in the
    // next call but two comes from the missing output array, not from the missing ink.
    EXPECT_EQ(TInk_GetColorValue(nullptr, 0, 0, v, nullptr), 0);
    EXPECT_EQ(v[0], 100.0);
    EXPECT_EQ(v[1] + v[2], 0.0);
    EXPECT_EQ(TInk_GetColorValue(nullptr, 0, 0, nullptr, nullptr), -1);
    EXPECT_EQ(TInk_GetDeltaE(nullptr, nullptr, nullptr, 0, 0, 0, v), -1);
    EXPECT_EQ(TInk_GetRasterColorsOnWhite(nullptr, -1, handles, 4), -1);
    EXPECT_EQ(TInk_FindNearestInks(nullptr, "any", 0, 2, &count, names, v), -1);
    EXPECT_FALSE(TInk_GetProcessesOfInk(nullptr));
    EXPECT_EQ(TInk_GetStandardDensities(nullptr, v), -1);
    // No library is open here, so the result is 1, the code for a colour that does not resolve,
    // and the output text is left as it was.
    EXPECT_EQ(TIDB_FindLiveInkName("Rubine 0001", "0002", out), 1);
    EXPECT_STREQ(out, "unchanged");
    EXPECT_EQ(TCMS_ColorGetCoord(nullptr, "lab", v), -1);
    TCMS_ColorFree(nullptr);
    // This handle is never filled by TCMS_GetLibrary, so it stands for the case of no library in
    // the calls that take one.
    TCMSLibraryHandle none;
    std::vector<std::string> list;
    EXPECT_EQ(TCMSLibrary::TIDB_ListGuidBookNames(none, &list), -1);
    EXPECT_EQ(TCMSLibrary::TIDB_GetBookByGUIName(none, "x", out), -1);
    EXPECT_EQ(TCMSLibrary::TInk_NewFromModification(none, nullptr), nullptr);
}

TEST_F(InkEntries, TintsAndRasterColoursOfAMeasuredInk)
{
    ScratchDatabase db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    ASSERT_EQ(TIDB_CreateBook("Tints", nullptr, 1, 2, 2), 0);
    add_measured("Tints", "Ramp", 0.1);
    // TInk_New hands out an ink that the caller must delete, hence the unique_ptr around it
    // throughout these tests.
    std::unique_ptr<TInk> ink(TInk_New("Tints", "Ramp"));
    ASSERT_NE(ink, nullptr);
    ASSERT_TRUE(TInk_IsMeasured(ink.get()));

    std::unique_ptr<TInk> tint(TInk_NewTint(ink.get(), 50));
    ASSERT_NE(tint, nullptr);
    // The tint's name is the ink's name with the percentage appended.
    EXPECT_STREQ(tint->GetName(), "Ramp 50%");
    double full[36] = {}, half[36] = {};
    int32_t n = 0;
    ASSERT_EQ(TInk_GetValue(tint.get(), "spec", full, &n, 3, nullptr, 0, 0, 0, 0.0, nullptr, 0), 0);
    EXPECT_NEAR(full[10], 0.5, 1e-6); // the measured 50 % step is the tint's full tone
    // 0, a negative value, a value above 100 and NaN are all refused. NaN needs its own case
    // because it compares false with both limits.
    for (double bad : {0.0, -5.0, 150.0, std::nan("")})
        EXPECT_EQ(TInk_NewTint(ink.get(), bad), nullptr) << bad;
    // The variant that cannot be saved must give the same spectrum as the ordinary tint; the two
    // agree to 1e-9.
    std::unique_ptr<TInk> again(TInk_NewTintNonsaveable(ink.get(), 50));
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(TInk_GetValue(again.get(), "spec", half, &n, 3, nullptr, 0, 0, 0, 0.0, nullptr, 0), 0);
    EXPECT_NEAR(half[10], full[10], 1e-9);

    const double lab[3] = {50, 10, 10};
    std::unique_ptr<TInk> colour(TInk_NewFromProcData("lab", lab, 0, "Plain", nullptr));
    // A colour given as CIELAB has no measured steps from which a tint could be taken, so the
    // result is null.
    EXPECT_EQ(TInk_NewTint(colour.get(), 50), nullptr);
    // The member forms: a CIELAB colour ink, and a measured ink with its raster values.
    ASSERT_NE(colour, nullptr);
    EXPECT_TRUE(colour->IsLabColour());
    EXPECT_FALSE(ink->IsLabColour());
    // 36 entries suffice for either kind of ink: a CIELAB colour fills three, a spectrum all 36.
    double values[36] = {};
    char process[16] = "";
    ASSERT_EQ(colour->GetColor(values, process), 0);
    EXPECT_STREQ(process, "lab");
    EXPECT_DOUBLE_EQ(values[0], 50);
    EXPECT_DOUBLE_EQ(values[2], 10);
    std::vector<double> raster, tints;
    // Both calls return the number of steps, so equal results mean equal lengths. A shared failure
    // value would also be equal, which is why the list is then required not to be empty.
    ASSERT_EQ(ink->GetRasterValues(&raster), ink->GetRasterTints(&tints));
    EXPECT_EQ(raster, tints);
    EXPECT_FALSE(raster.empty());
    // A colour-defined ink has no measured tints.
    EXPECT_EQ(colour->GetRasterValues(&raster), -1);

    // All steps: the full tone first, the bare substrate last; a too small array is refused
    // and leaves no handle behind.
    CDB_COLOR handles[8] = {};
    // The ink has three steps (0, 50 and 100 %) and the array is said to hold two, so the call
    // fails as a whole instead of returning the first two.
    EXPECT_EQ(TInk_GetRasterColorsOnWhite(ink.get(), -1, handles, 2), -1);
    EXPECT_EQ(handles[0], nullptr);
    EXPECT_EQ(TInk_GetRasterColorsOnWhite(colour.get(), -1, handles, 8), -1);
    // A step of -1 asks for every step. The capacity of 8 is more than needed, and the result
    // tells how many handles were filled.
    const int32_t got = TInk_GetRasterColorsOnWhite(ink.get(), -1, handles, 8);
    ASSERT_EQ(got, 3);
    double first[36] = {}, last[36] = {};
    EXPECT_EQ(TCMS_ColorGetCoord(handles[0], "spec", first), 0);
    EXPECT_EQ(TCMS_ColorGetCoord(handles[2], "spec", last), 0);
    EXPECT_NEAR(first[5], 0.1, 1e-9);
    EXPECT_NEAR(last[5], 0.9, 1e-9);
    // Each handle belongs to the caller. Only the first got entries were filled, so the loop stops
    // there.
    for (int32_t i = 0; i < got; ++i)
        TCMS_ColorFree(handles[i]);
    EXPECT_EQ(TInk_GetRasterColorsOnGrey(ink.get(), -1, handles, 8), -1); // measured on white only

    // The handle stands for the full tone, as its reflectance of 0.1 shows, and is freed
    // separately from the ink.
    CDB_COLOR c = TInk_GetColorHandle(ink.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(TCMS_ColorGetCoord(c, "spec", first), 0);
    EXPECT_NEAR(first[20], 0.1, 1e-9);
    TCMS_ColorFree(c);

    // A second ink object is made from the representation of the first. Both are owned here, and
    // each is deleted by its own unique_ptr.
    std::unique_ptr<TInk> shared(TInk_NewFromRep(ink->GetInkRep()));
    ASSERT_NE(shared, nullptr);
    EXPECT_STREQ(shared->GetName(), "Ramp");
}

TEST_F(InkEntries, ColourValuesDifferencesAndNearestInks)
{
    ScratchDatabase db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    ASSERT_EQ(TIDB_CreateBook("Greys", nullptr, 1, 4, 1), 0);
    add_lab("Greys", 0, "Dark", 30, 0, 0);
    add_lab("Greys", 1, "Mid", 50, 0, 0);
    add_lab("Greys", 2, "Light", 80, 0, 0);
    // Chosen for a round distance to Mid (50, 0, 0): the differences are 3 and 4, and sqrt(9 + 16)
    // = 5. Dark lies about 23.3 away and Light about 27.3.
    const double lab[3] = {53, 4, 0};
    std::unique_ptr<TInk> probe(TInk_NewFromProcData("lab", lab, 0, "Probe", nullptr));
    std::unique_ptr<TInk> mid(TInk_New("Greys", "Mid"));
    ASSERT_NE(mid, nullptr);

    double v[3] = {};
    ASSERT_EQ(TInk_GetColorValue(probe.get(), 0, 0, v, nullptr), 0);
    EXPECT_NEAR(v[0], 53, 1e-6);
    EXPECT_NEAR(v[1], 4, 1e-6);
    // -1 cannot be a distance, so an unwritten result would show.
    double d = -1;
    ASSERT_EQ(TInk_GetDeltaE(probe.get(), mid.get(), nullptr, 0, 0, 0, &d), 0);
    EXPECT_NEAR(d, 5.0, 1e-6);
    ASSERT_EQ(TInk_GetDeltaE(probe.get(), mid.get(), nullptr, 1, 0, 0, &d), 0); // XYZ mode, same difference
    EXPECT_NEAR(d, 5.0, 1e-6);
    EXPECT_EQ(TInk_GetDeltaE(probe.get(), mid.get(), nullptr, 0, 0, 0, nullptr), -1);

    const char *names[3] = {};
    double diffs[3] = {};
    int32_t count = 0;
    // The book is found although its name is written in lower case. At most two inks are wanted,
    // so Light, the farthest, drops out and the others come nearest first.
    ASSERT_EQ(TInk_FindNearestInks(probe.get(), "greys", 0, 2, &count, names, diffs), 0);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(names[0], "Mid");
    EXPECT_STREQ(names[1], "Dark");
    EXPECT_NEAR(diffs[0], 5.0, 1e-6);
    // Formula 0 is accepted above, while -1 and 5 lie outside the accepted numbers.
    for (int32_t formula : {-1, 5})
        EXPECT_EQ(TInk_FindNearestInks(probe.get(), "Greys", formula, 2, &count, names, diffs), -1);
    EXPECT_EQ(TInk_FindNearestInks(probe.get(), "NoSuchBook", 0, 2, &count, names, diffs), -1);
    // A book name of 300 characters must fail like an unknown one.
    EXPECT_EQ(TInk_FindNearestInks(probe.get(), std::string(300, 'x').c_str(), 0, 2, &count, names, diffs), -1);

    char found[256] = {};
    const char *books[] = {"Greys"};
    // The book named first is tried before the list. It does not exist, so the search goes on to
    // "Greys", and found reports the book that supplied the ink.
    std::unique_ptr<TInk> light(TInk_NewFromBooks("Light", "NoSuchBook", books, 1, found));
    ASSERT_NE(light, nullptr);
    EXPECT_STREQ(found, "Greys");
    // The first book may be null, in which case the list alone is searched.
    EXPECT_EQ(TInk_NewFromBooks("Nothing", nullptr, books, 1, found), nullptr);
    EXPECT_EQ(TInk_NewFromBooks("Light", nullptr, nullptr, 3, found), nullptr); // a count without a list
    EXPECT_FALSE(TInk_GetProcessesOfInk(light.get()));
    EXPECT_EQ(TInk_GetStandardDensities(light.get(), v), -1); // not an ink of the standard book
}

// Inks of device processes: the values (1 no ink, 0 full ink) go through the process's model,
// and the ink keeps the colour it gives. Peer: lcms2's relative colorimetric reading of the
// press and screen profiles the test data's processes are made of.
TEST_F(InkEntries, InksOfDeviceProcessesKeepTheColourOfTheProcessModel)
{
    ScratchDatabase db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    // A second start on top of the one above. Both have to be undone, which the loop in TearDown
    // does.
    ASSERT_EQ(TCMS_Init(), 0);
    struct Case {
        const char *process, *profile;
        // The length also picks the kind of process: four values are treated as CMYK and three as
        // RGB when the lcms2 transform is built.
        std::vector<double> values; // 1 no ink, 0 full ink
    };
    const Case cases[] = {
        {"crom_offs", "/usr/share/color/icc/ghostscript/default_cmyk.icc", {1, 0, 1, 1}},
        {"crom_offs", "/usr/share/color/icc/ghostscript/default_cmyk.icc", {0.5, 1, 0.2, 1}},
        {"calibrator", "/usr/share/color/icc/colord/sRGB.icc", {0.9, 0.1, 0.15}},
        {"calibrator", "/usr/share/color/icc/colord/sRGB.icc", {1, 1, 1}},
    };
    for (const Case &c : cases) {
        // The comparison needs the ICC profile on the machine. Where it is missing the test is
        // skipped, not failed, and the remaining cases are skipped with it.
        if (!fs::exists(c.profile))
            GTEST_SKIP() << c.profile << " is not installed";
        std::unique_ptr<TInk> ink(TInk_NewFromProcData(c.process, c.values.data(), 0, "Device", nullptr));
        ASSERT_NE(ink, nullptr) << c.process;
        EXPECT_STREQ(ink->GetName(), "Device");
        double ours[3] = {};
        ASSERT_EQ(TInk_GetColorValue(ink.get(), 0, 0, ours, nullptr), 0) << c.process;
        // lcms2: the device colour in its own encoding (CMYK ink amounts, RGB levels) to CIELAB.
        cmsHPROFILE device = cmsOpenProfileFromFile(c.profile, "r");
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        // This one flag drives both the pixel type of the transform and the conversion of the
        // input values, and the two must agree.
        const bool cmyk = c.values.size() == 4;
        cmsHTRANSFORM xf = cmsCreateTransform(device, cmyk ? TYPE_CMYK_DBL : TYPE_RGB_DBL, lab, TYPE_Lab_DBL,
                                              INTENT_RELATIVE_COLORIMETRIC, 0);
        double in[4], peer[3];
        // lcms2 takes CMYK doubles as ink amounts from 0 to 100, so the direction is turned: {1,
        // 0, 1, 1} becomes 0, 100, 0, 0, which is solid magenta. RGB doubles run from 0 to 1 with
        // 1 as light, so those pass unchanged.
        for (size_t i = 0; i < c.values.size(); ++i)
            in[i] = cmyk ? (1 - c.values[i]) * 100 : c.values[i];
        cmsDoTransform(xf, in, peer, 1);
        cmsDeleteTransform(xf);
        cmsCloseProfile(lab);
        cmsCloseProfile(device);
        // The plain Euclidean distance in CIELAB, the CIE 1976 colour difference. The bound of 2
        // allows for the differences between two separate ways of evaluating the profile.
        const double de = std::hypot(ours[0] - peer[0], ours[1] - peer[1], ours[2] - peer[2]);
        EXPECT_LT(de, 2.0) << c.process << " " << c.values[0] << ": " << ours[0] << " " << ours[1] << " " << ours[2]
                           << " against " << peer[0] << " " << peer[1] << " " << peer[2];
    }
    // An unknown process, and values that are not numbers, give no ink.
    const double values[4] = {1, 0, 1, 1};
    EXPECT_EQ(TInk_NewFromProcData("no such process", values, 0, "X", nullptr), nullptr);
    // One NaN among otherwise valid values is enough to refuse the ink.
    const double bad[4] = {1, std::nan(""), 1, 1};
    EXPECT_EQ(TInk_NewFromProcData("crom_offs", bad, 0, "X", nullptr), nullptr);
}

TEST_F(InkEntries, ColoursOfCloudLibrariesByTheirSuffix)
{
    ScratchDatabase db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    const char *one = "0c1d2e3f-aaaa-bbbb-cccc-000000000001", *two = "0c1d2e3f-aaaa-bbbb-cccc-000000000002";
    TCMSLibraryHandle h;
    // The last argument is the kind of the book, which must carry over to the stored library:
    // TIDB_GetBookPositionKind gives 2 for it below.
    ASSERT_EQ(TCMSLibrary::TIDB_CreateBook(TCMS_GetLibrary(h), "Tmp1", nullptr, 1, 2, 2, 2), 0);
    ASSERT_EQ(TCMSLibrary::TIDB_CreateBook(TCMS_GetLibrary(h), "Tmp2", nullptr, 1, 2, 2, 2), 0);
    // The last four digits of the ink name are what the suffix search works with, so each library
    // gets inks of one suffix.
    add_measured("Tmp1", "Rubine 0001", 0.2);
    add_measured("Tmp2", "Rubine 0002", 0.25);
    // Stores the temporary book under its id together with a display name. The id is used to
    // address the book, the display name to find it in TIDB_GetBookByGUIName.
    ASSERT_EQ(TCMSLibrary::TIDB_FlushBookAs(TCMS_GetLibrary(h), "Tmp1", one, "Library One", nullptr, nullptr), 0);
    ASSERT_EQ(TCMSLibrary::TIDB_FlushBookAs(TCMS_GetLibrary(h), "Tmp2", two, "Library Two", nullptr, nullptr), 0);
    ASSERT_EQ(TIDB_GetBookPositionKind(one), 2);
    ASSERT_EQ(TCMSLibrary::TIDB_SetWriteProtected(TCMS_GetLibrary(h), one, true), 0);

    std::vector<std::pair<std::string, std::string>> pairs;
    // The result is the number of entries, two here, so it must not be read as a status where 0
    // means success.
    ASSERT_EQ(TCMSLibrary::TIDB_ListGuidBookSuffixes(TCMS_GetLibrary(h), &pairs), 2);
    std::vector<std::string> names;
    EXPECT_EQ(TCMSLibrary::TIDB_ListGuidBookNames(TCMS_GetLibrary(h), &names), 0); // both hold measured inks
    // A cloud library of colour-defined inks is listed by its display name, and has no suffix.
    const char *three = "0c1d2e3f-aaaa-bbbb-cccc-000000000003";
    ASSERT_EQ(TCMSLibrary::TIDB_CreateBook(TCMS_GetLibrary(h), "Tmp3", nullptr, 1, 2, 2, 2), 0);
    add_lab("Tmp3", 0, "Flat Blue 0003", 40, 10, -50);
    ASSERT_EQ(TCMSLibrary::TIDB_FlushBookAs(TCMS_GetLibrary(h), "Tmp3", three, "Library Three", nullptr, nullptr), 0);
    // The three cloud libraries are split between the two lists: the one without measured inks is
    // here, while the suffix list below still counts 2.
    ASSERT_EQ(TCMSLibrary::TIDB_ListGuidBookNames(TCMS_GetLibrary(h), &names), 1);
    EXPECT_EQ(names[0], "Library Three");
    EXPECT_EQ(TCMSLibrary::TIDB_ListGuidBookSuffixes(TCMS_GetLibrary(h), &pairs), 2);
    char id[256] = {};
    // The display name "Library Two" is matched without regard to letter case, and the id comes
    // back in the buffer.
    ASSERT_EQ(TCMSLibrary::TIDB_GetBookByGUIName(TCMS_GetLibrary(h), "library two", id), 0);
    EXPECT_STREQ(id, two);
    EXPECT_EQ(TCMSLibrary::TIDB_GetBookByGUIName(TCMS_GetLibrary(h), "Library Four", id), -1);

    // Result 0 comes with a name. The codes 1 and 3 leave the empty text, so a caller can tell an
    // unknown colour from a missing library.
    struct Case {
        const char *colour, *suffix;
        int32_t result;
        const char *name;
    } cases[] = {
        {"Rubine 0001", "0002", 0, "Rubine 0002"},
        {"Rubine 0001", "0009", 3, ""},  // no library of that suffix
        {"Unknown Red", "0002", 1, ""},  // does not resolve
        {"Process Cyan", "0002", 1, ""}, // a process colour is neither standard nor cloud
    };
    for (const Case &c : cases) {
        char out[256] = {};
        // In the first case "Rubine 0001" keeps its base name and takes the wanted suffix, giving
        // "Rubine 0002" from the second library.
        EXPECT_EQ(TIDB_FindLiveInkName(c.colour, c.suffix, out), c.result) << c.colour << " " << c.suffix;
        EXPECT_STREQ(out, c.name) << c.colour;
    }
    char out[256] = {};
    EXPECT_EQ(TIDB_FindLiveInkName(nullptr, "0002", out), 1);
    EXPECT_EQ(TIDB_FindLiveInkName("Rubine 0001", nullptr, out), 1);
}

TEST_F(InkEntries, MeasuredInksFromSpectra)
{
    ScratchDatabase db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    ASSERT_EQ(TIDB_CreateBook("Measured", nullptr, 1, 2, 2), 0);
    const std::vector<double> paper = flat(0.9), full = flat(0.3);
    // Tints and spectra are parallel arrays: entry 0 is the bare paper at 0 %, entry 1 the full
    // tone at 100 %.
    const double tints[2] = {0, 100};
    const double *spectra[2] = {paper.data(), full.data()};
    TCMSLibraryHandle h;

    // The name is passed as a writable buffer of 256 characters, not as a literal, and is read
    // back after the call.
    char name[256] = "Slate";
    ASSERT_EQ(TCMSLibrary::TInk_AddMeasuredInk(TCMS_GetLibrary(h), "Measured", 2, tints, spectra, name), 0);
    EXPECT_STREQ(name, "Slate");
    EXPECT_EQ(TCMSLibrary::TInk_AddMeasuredInk(TCMS_GetLibrary(h), "Measured", 2, tints, spectra, name), -1); // taken
    char encoded[256] = "Slate Encoded";
    ::unsetenv("LUMVEX_NO_INK_ENCODING");
    ASSERT_EQ(TCMSLibrary::TInk_AddMeasuredInkEncoded(TCMS_GetLibrary(h), "Measured", 2, tints, spectra, encoded), 0);
    // Opened through the buffer and not through the literal, so the lookup uses whatever name the
    // call left there.
    std::unique_ptr<TInk> back(TInk_New("Measured", encoded));
    ASSERT_NE(back, nullptr);
    int32_t type = 0;
    back->GetPrimaryDefinition(&type);
    // Type 8 marks the encoded form. The test with spectra given as text relies on the same number
    // to show that an ink was stored without encoding.
    EXPECT_EQ(type, 8);

    struct Bad {
        const char *book;
        int32_t count;
        const double *const *spectra;
    } bad[] = {{"Measured", 0, spectra}, {"Measured", 2, nullptr}, {"NoSuchBook", 2, spectra}, {nullptr, 2, spectra}};
    // Each row breaks one argument: no steps, no spectra, an unknown book, a null book. The name
    // is built anew on every pass, so a change made by one call cannot affect the next.
    for (const Bad &b : bad) {
        char n[256] = "Other";
        EXPECT_EQ(TCMSLibrary::TInk_AddMeasuredInk(TCMS_GetLibrary(h), b.book, b.count, tints, b.spectra, n), -1);
    }
    EXPECT_EQ(TCMSLibrary::TInk_AddMeasuredInk(TCMS_GetLibrary(h), "Measured", 2, tints, spectra, nullptr), -1);
    std::string unterminated(300, 'x');
    char longname[300];
    std::memcpy(longname, unterminated.data(), sizeof longname); // no terminator inside the limit
    // With no terminator in the 300 characters, the call has to stop at its own length limit and
    // not search on for the end of the text.
    EXPECT_EQ(TCMSLibrary::TInk_AddMeasuredInk(TCMS_GetLibrary(h), "Measured", 2, tints, spectra, longname), -1);

    // This ink belongs to no book. It is therefore not among the two inks that the nearest search
    // finds in "Measured" further down.
    std::unique_ptr<TInk> temp(TCMSLibrary::TInk_NewMeasuredNonsaveable(TCMS_GetLibrary(h), 2, tints, spectra, "Tmp"));
    ASSERT_NE(temp, nullptr);
    EXPECT_TRUE(TInk_IsMeasured(temp.get()));
    const double nan_tints[2] = {0, std::nan("")};
    EXPECT_EQ(TCMSLibrary::TInk_NewMeasuredNonsaveable(TCMS_GetLibrary(h), 2, nan_tints, spectra, "Tmp"), nullptr);

    // The handle is made straight from 36 reflectances, without an ink. The last sample is read
    // back, which shows that the whole spectrum was taken.
    CDB_COLOR c = TCMSLibrary::TInk_NewColorFromSpectrum(TCMS_GetLibrary(h), full.data());
    ASSERT_NE(c, nullptr);
    double values[36] = {};
    EXPECT_EQ(TCMS_ColorGetCoord(c, "spec", values), 0);
    EXPECT_NEAR(values[35], 0.3, 1e-9);
    TCMS_ColorFree(c);
    EXPECT_EQ(TCMSLibrary::TInk_NewColorFromSpectrum(TCMS_GetLibrary(h), nullptr), nullptr);

    TInk *near[4] = {};
    // There is room for four, but the book holds just "Slate" and the encoded ink. The result is
    // the number of entries filled, and the rest of the array must not be used.
    const int32_t n = TCMSLibrary::TIDB_FindNearestInks(TCMS_GetLibrary(h), "Measured", back.get(), 4, near);
    ASSERT_EQ(n, 2);
    // Both inks share one colour: the two of them, each once.
    EXPECT_NE(std::string(near[0]->GetName()), std::string(near[1]->GetName()));
    // rfind with position 0 tests for a prefix: both names start with "Slate".
    for (int32_t i = 0; i < n; ++i)
        EXPECT_EQ(std::string(near[i]->GetName()).rfind("Slate", 0), 0u);
    // The inks found are new objects that belong to the caller.
    for (int32_t i = 0; i < n; ++i)
        TCMS_ObjDelete(near[i]);
    // Room for no ink is an error, not an empty result.
    EXPECT_EQ(TCMSLibrary::TIDB_FindNearestInks(TCMS_GetLibrary(h), "Measured", back.get(), 0, near), -1);
    EXPECT_EQ(TCMSLibrary::TIDB_FindNearestInks(TCMS_GetLibrary(h), "Measured", nullptr, 4, near), -1);
}

TEST_F(InkEntries, InksOverABackground)
{
    ScratchDatabase db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    ASSERT_EQ(TIDB_CreateBook("Over", nullptr, 1, 2, 2), 0);
    add_measured("Over", "Dark", 0.1);
    std::unique_ptr<TInk> ink(TInk_New("Over", "Dark"));
    ASSERT_NE(ink, nullptr);
    const std::vector<double> grey = flat(0.5);
    // The background has to be spectral here, as the mixture is worked out for each wavelength.
    std::unique_ptr<TInk> background(TInk_NewFromProcData("spec", grey.data(), 0, "Grey", nullptr));
    ASSERT_NE(background, nullptr);

    // Over a grey: what the ink lets through of the grey plus what its opacity covers.
    std::unique_ptr<TInk> over(TInk_NewOnBackground(ink.get(), "lab", nullptr, background.get(), nullptr));
    ASSERT_NE(over, nullptr);
    // The group "nonsaveable" shows that the result is a temporary ink and belongs to no book.
    EXPECT_EQ(std::string(over->GetGroupName()), "nonsaveable");
    EXPECT_EQ(std::string(over->GetName()).rfind("ink", 0), 0u);
    double o = TInk_GetOpacity(ink.get());
    // The opacity is limited to 0 to 1 before it is used as a weight. A value outside would make
    // one of the two weights below negative.
    o = std::min(std::max(o, 0.0), 1.0);
    // 0.1 / 0.9 is the ink's full tone relative to its own paper, its filter. An opacity of 1
    // gives 0.1, the ink itself; an opacity of 0 gives 0.5 * 0.111, about 0.056, the grey seen
    // through the filter.
    const double expected = o * 0.1 + (1 - o) * 0.5 * (0.1 / 0.9);
    double spectrum[36] = {};
    int32_t n = 0;
    ASSERT_EQ(TInk_GetValue(over.get(), "spec", spectrum, &n, 3, nullptr, 0, 0, 0, 0.0, nullptr, 0), 0);
    EXPECT_NEAR(spectrum[17], expected, 1e-6);

    // On the paper of the process: a measured ink needs the start of the spectrum fit.
    EXPECT_EQ(TInk_NewOnBackground(ink.get(), "lab", nullptr, nullptr, nullptr), nullptr);
    const std::vector<double> start = flat(0.5);
    std::unique_ptr<TInk> on_paper(TInk_NewOnBackground(ink.get(), "lab", nullptr, nullptr, start.data()));
    ASSERT_NE(on_paper, nullptr);
    double lab_ink[3], lab_paper[3];
    ASSERT_EQ(TInk_GetColorValue(ink.get(), 0, 0, lab_ink, nullptr), 0);
    ASSERT_EQ(TInk_GetColorValue(on_paper.get(), 0, 0, lab_paper, nullptr), 0);
    // The fitted result is bounded, not compared exactly: darker than white, and not more than 15
    // below the ink's own lightness.
    EXPECT_LT(lab_paper[0], 100.0);
    EXPECT_GT(lab_paper[0], lab_ink[0] - 15.0);

    // A colour ink already defined in the process is copied as it is.
    const double lab[3] = {60, 20, -10};
    std::unique_ptr<TInk> plain(TInk_NewFromProcData("lab", lab, 0, "Plain", nullptr));
    // "LAB" must be recognised as the ink's own process "lab". No background and no start spectrum
    // are needed, because nothing is mixed or fitted.
    std::unique_ptr<TInk> copy(TInk_NewOnBackground(plain.get(), "LAB", nullptr, nullptr, nullptr));
    ASSERT_NE(copy, nullptr);
    double back[3] = {};
    ASSERT_EQ(TInk_GetColorValue(copy.get(), 0, 0, back, nullptr), 0);
    EXPECT_NEAR(back[0], 60, 0.01);

    // Each of the three calls lacks one thing: the ink, a known process, a process name at all.
    EXPECT_EQ(TInk_NewOnBackground(nullptr, "lab", nullptr, nullptr, start.data()), nullptr);
    EXPECT_EQ(TInk_NewOnBackground(ink.get(), "no such process", nullptr, background.get(), nullptr), nullptr);
    EXPECT_EQ(TInk_NewOnBackground(ink.get(), nullptr, nullptr, background.get(), nullptr), nullptr);
}

TEST_F(InkEntries, AnInkOnASubstrateIsATemporaryInkOfTheMixedSpectrum)
{
    ScratchDatabase db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    ASSERT_EQ(TIDB_CreateBook("Sub", nullptr, 1, 2, 2), 0);
    add_measured("Sub", "Dark", 0.1);
    std::unique_ptr<TInk> ink(TInk_New("Sub", "Dark"));
    ASSERT_NE(ink, nullptr);
    const std::vector<double> grey = flat(0.5);
    std::unique_ptr<TInk> substrate(TInk_NewFromProcData("spec", grey.data(), 0, "Grey", nullptr));
    ASSERT_NE(substrate, nullptr);

    // The argument order is that of TInk_NewOnBackground, and so is the mixture of the full tone.
    // The substrate, however, is required: without one the call below returns null.
    std::unique_ptr<TInk> placed(TInk_NewOnSubstrate(ink.get(), "lab", nullptr, substrate.get(), nullptr));
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(std::string(placed->GetGroupName()), "nonsaveable");
    const double o = std::clamp(TInk_GetOpacity(ink.get()), 0.0, 1.0);
    double spectrum[36] = {};
    int32_t n = 0;
    ASSERT_EQ(TInk_GetValue(placed.get(), "spec", spectrum, &n, 3, nullptr, 0, 0, 0, 0.0, nullptr, 0), 0);
    // The full tone: what the opacity covers plus the substrate seen through the ink's filter.
    EXPECT_NEAR(spectrum[20], o * 0.1 + (1 - o) * 0.5 * (0.1 / 0.9), 1e-6);
    // The placed full tone is darker than the bare substrate.
    double lab_placed[3] = {}, lab_grey[3] = {};
    // The substrate is lighter since its reflectance is 0.5, while the mixture stays at or below
    // 0.1 for every opacity from 0 to 1.
    ASSERT_EQ(TInk_GetLab(substrate.get(), lab_grey), 0);
    ASSERT_EQ(TInk_GetLab(placed.get(), lab_placed), 0);
    EXPECT_LT(lab_placed[0], lab_grey[0]);

    // No ink is the bare white.
    double white[3] = {1, 2, 3};
    ASSERT_EQ(TInk_GetLab(nullptr, white), 0);
    EXPECT_EQ(white[0], 100.0);
    EXPECT_EQ(white[1], 0.0);
    EXPECT_EQ(white[2], 0.0);
    EXPECT_EQ(TInk_GetLab(ink.get(), nullptr), -1);

    EXPECT_EQ(TInk_NewOnSubstrate(ink.get(), "lab", nullptr, nullptr, nullptr), nullptr);
    const double lab[3] = {50, 0, 0};
    std::unique_ptr<TInk> not_spectral(TInk_NewFromProcData("lab", lab, 0, "Flat", nullptr));
    // A substrate known only by its CIELAB values has no spectrum to look at through the ink, so
    // it is refused even though the ink is measured.
    EXPECT_EQ(TInk_NewOnSubstrate(ink.get(), "lab", nullptr, not_spectral.get(), nullptr), nullptr);
}

TEST_F(InkEntries, DensitiesOfSpectra)
{
    ScratchDatabase db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    TCMSLibraryHandle h;
    const std::vector<double> dark = flat(0.1), light = flat(0.5);
    // 36 samples from 380 to 730 nm, one every 10 nm. The source only points at the values, so the
    // vectors must live as long as it is used.
    TInkSpectralSource a{36, 380, 730, dark.data()}, b{36, 380, 730, light.data()};
    for (int32_t status = 0; status <= 3; ++status) {
        // Density is the negative decimal logarithm of the reflectance: 0.1 gives 1.0. As the
        // spectrum is flat, the weighting of each status makes no difference.
        EXPECT_NEAR(TInk_GetDensityAt(TCMS_GetLibrary(h), &a, nullptr, status), 1.0, 1e-3) << status;
        // With a reference the density is relative: log10(0.5 / 0.1) is about 0.699, the same as 1
        // - log10(2).
        EXPECT_NEAR(TInk_GetDensityAt(TCMS_GetLibrary(h), &a, &b, status), 1.0 - std::log10(2.0), 1e-3) << status;
        EXPECT_EQ(TInk_GetDensityAt(TCMS_GetLibrary(h), &b, &a, status), 0.0) << status; // never negative
    }
    // The source with 5000 samples points at a vector of 36, so the count must be refused before
    // any value is read.
    TInkSpectralSource none{36, 380, 730, nullptr}, one{1, 380, 730, dark.data()}, huge{5000, 380, 730, dark.data()};
    // Statuses 0 to 3 are accepted above and 4 is the first beyond them. Failure is reported as
    // 0.0, which cannot be told apart from a real density of zero.
    EXPECT_EQ(TInk_GetDensityAt(TCMS_GetLibrary(h), &a, nullptr, 4), 0.0);
    EXPECT_EQ(TInk_GetDensityAt(TCMS_GetLibrary(h), &none, nullptr, 0), 0.0);
    EXPECT_EQ(TInk_GetDensityAt(TCMS_GetLibrary(h), &one, nullptr, 0), 0.0);
    EXPECT_EQ(TInk_GetDensityAt(TCMS_GetLibrary(h), &huge, nullptr, 0), 0.0);
    EXPECT_EQ(TInk_GetDensityAt(TCMS_GetLibrary(h), nullptr, nullptr, 0), 0.0);
    EXPECT_EQ(TInk_GetDensityAt(nullptr, &a, nullptr, 0), 0.0);
}

TEST_F(InkEntries, RasterDataOfInks)
{
    ScratchDatabase db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    ASSERT_EQ(TIDB_CreateBook("Raster", nullptr, 1, 2, 2), 0);
    add_measured("Raster", "Ramp", 0.2);
    std::unique_ptr<TInk> ink(TInk_New("Raster", "Ramp"));
    ASSERT_NE(ink, nullptr);
    TInkRasterData data;
    ASSERT_EQ(TInk_GetRasterData(ink.get(), &data), 0);
    // One entry for each of the three steps, given as fractions where 0 is full ink and 1 is no
    // ink, so the tints 0, 50 and 100 % appear in reverse order.
    ASSERT_EQ(data.values.size(), 3u);
    EXPECT_NEAR(data.values.front(), 0.0, 1e-9); // the full tone first
    EXPECT_NEAR(data.values.back(), 1.0, 1e-9);  // the bare substrate last
    ASSERT_EQ(data.on_white.size(), 3u);
    // The spectra follow the order of the values: the first holds the full tone of 0.2.
    EXPECT_NEAR(data.on_white.front().values[3], 0.2, 1e-9);
    EXPECT_TRUE(data.on_grey.empty());
    EXPECT_TRUE(data.on_black.empty());

    const double lab[3] = {50, 0, 0};
    std::unique_ptr<TInk> plain(TInk_NewFromProcData("lab", lab, 0, "Plain", nullptr));
    // An ink without raster steps is a success with empty lists. The same object is passed again,
    // so this also shows that the entries of the measured ink are cleared.
    EXPECT_EQ(TInk_GetRasterData(plain.get(), &data), 0);
    EXPECT_TRUE(data.values.empty());
    EXPECT_TRUE(data.on_white.empty());
    // A null ink succeeds as well; a null output is the error.
    EXPECT_EQ(TInk_GetRasterData(nullptr, &data), 0);
    EXPECT_EQ(TInk_GetRasterData(ink.get(), nullptr), -1);
}

TEST_F(InkEntries, MeasuredInksFromColoursTextsAndData)
{
    ScratchDatabase db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    ASSERT_EQ(TIDB_CreateBook("Made", nullptr, 1, 3, 3), 0);
    TCMSLibraryHandle h;
    const std::vector<double> paper = flat(0.9), full = flat(0.3);
    const double tints[2] = {0, 100};
    // The colours are handles made by the library. They serve as input for two calls and stay the
    // property of the test, which frees them afterwards.
    CDB_COLOR colours[2] = {TCMSLibrary::TInk_NewColorFromSpectrum(TCMS_GetLibrary(h), paper.data()),
                            TCMSLibrary::TInk_NewColorFromSpectrum(TCMS_GetLibrary(h), full.data())};
    ASSERT_NE(colours[0], nullptr);
    ASSERT_NE(colours[1], nullptr);
    ::unsetenv("LUMVEX_NO_INK_ENCODING");
    char name[256] = "From colours";
    ASSERT_EQ(TCMSLibrary::TInk_NewMeasuredFromSpectra(TCMS_GetLibrary(h), "Made", 2, tints, colours, name), 0);
    std::unique_ptr<TInk> made(TInk_New("Made", name));
    ASSERT_NE(made, nullptr);
    int32_t type = 0;
    made->GetPrimaryDefinition(&type);
    // This path stores the ink in the encoded form, unlike the text path below.
    EXPECT_EQ(type, 8);
    CDB_COLOR with_null[2] = {colours[0], nullptr};
    char other[256] = "Other";
    // A single missing colour refuses the whole ink. The first handle is still valid after that
    // and is freed once.
    EXPECT_EQ(TCMSLibrary::TInk_NewMeasuredFromSpectra(TCMS_GetLibrary(h), "Made", 2, tints, with_null, other), -1);
    TCMS_ColorFree(colours[0]);
    TCMS_ColorFree(colours[1]);

    // Texts: 36 plain values, or a count with wavelengths and values.
    std::string plain36, counted = "3 380 555 730 0.3 0.3 0.3";
    for (int i = 0; i < 36; ++i)
        plain36 += "0.9 ";
    const char *texts[2] = {plain36.c_str(), counted.c_str()};
    char from_text[256] = "From text";
    ASSERT_EQ(TCMSLibrary::TInk_NewMeasuredFromSpectraText(TCMS_GetLibrary(h), "Made", 2, tints, texts, from_text), 0);
    std::unique_ptr<TInk> text_ink(TInk_New("Made", from_text));
    ASSERT_NE(text_ink, nullptr);
    text_ink->GetPrimaryDefinition(&type);
    EXPECT_NE(type, 8);
    double spec[36] = {};
    int32_t n = 0;
    ASSERT_EQ(TInk_GetValue(text_ink.get(), "spec", spec, &n, 3, nullptr, 0, 0, 0, 0.0, nullptr, 0), 0);
    // Sample 12 was not given in the text. It comes from filling the three given points out to 36
    // samples, and between equal values that is again 0.3.
    EXPECT_NEAR(spec[12], 0.3, 1e-6);
    // Three numbers are neither 36 values nor a count with its data. The second text announces 4
    // pairs and brings 2.
    const std::string too_few = "0.5 0.5 0.5", wrong_count = "4 380 730 0.5 0.5", words = "grey";
    // A count far beyond the numbers that follow must be refused.
    const std::string huge_count = "100000 1 2";
    for (const std::string *bad : {&too_few, &wrong_count, &words, &huge_count}) {
        const char *bad_texts[2] = {plain36.c_str(), bad->c_str()};
        char n2[256] = "Bad text";
        EXPECT_EQ(TCMSLibrary::TInk_NewMeasuredFromSpectraText(TCMS_GetLibrary(h), "Made", 2, tints, bad_texts, n2), -1)
            << *bad;
    }

    // Raw measurement data in CIELAB on white.
    const double percentages[2] = {50, 100}, values[6] = {70, 10, 5, 50, 20, 10}, substrate[3] = {95, 0, 0};
    // Two steps of three coordinates each make the six values: (70, 10, 5) at 50 % and (50, 20,
    // 10) at 100 %. The bare substrate is passed separately and not as a 0 % step.
    TInkMeasuredData white{2, percentages, values, substrate};
    EXPECT_EQ(TCMSLibrary::TInk_NewMeasuredFromData(TCMS_GetLibrary(h), "Made", "From data", "lab", 3, white, {}, {}),
              0);
    std::unique_ptr<TInk> data_ink(TInk_New("Made", "From data"));
    ASSERT_NE(data_ink, nullptr);
    EXPECT_TRUE(TInk_IsMeasured(data_ink.get()));
    // 150 % lies outside the scale, and one such step refuses the ink.
    const double bad_percentages[2] = {50, 150};
    TInkMeasuredData bad{2, bad_percentages, values, substrate};
    EXPECT_EQ(TCMSLibrary::TInk_NewMeasuredFromData(TCMS_GetLibrary(h), "Made", "Bad data", "lab", 3, bad, {}, {}), -1);
    EXPECT_EQ(TCMSLibrary::TInk_NewMeasuredFromData(TCMS_GetLibrary(h), "No book", "X", "lab", 3, white, {}, {}), -1);
    EXPECT_EQ(TCMSLibrary::TInk_NewMeasuredFromData(nullptr, "Made", "X", "lab", 3, white, {}, {}), -1);
}

// Inks made from spectral tints ask only whether their name is taken: a new name reports
// nothing, a taken one is refused without replace and replaced with it.
TEST_F(InkEntries, NewSpectralInksCheckTheirNameQuietly)
{
    ScratchDatabase db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    ASSERT_EQ(TIDB_CreateBook("Quiet", nullptr, 1, 2, 2), 0);
    const std::vector<double> paper = flat(0.9), full = flat(0.3), other = flat(0.5);
    const double tints[2] = {0, 100};
    const double *spectra[2] = {paper.data(), full.data()};
    const double *replaced[2] = {paper.data(), other.data()};
    TCMSLibraryHandle h;
    ::unsetenv("LUMVEX_NO_INK_ENCODING");
    // Capturing starts after the book is set up, so the empty list expected below covers the three
    // new inks alone.
    qxtest::ErrorCapture errors;
    // All three ask for position 0, 0, 0 and still succeed, so a position already in use does not
    // refuse an ink.
    for (const char *name : {"Ink A", "Ink B", "Ink C"})
        ASSERT_EQ(TCMSLibrary::TIDB_NewInkFromSpectralTints(TCMS_GetLibrary(h), "Quiet", 0, 0, 0, 2, tints, spectra, 0,
                                                            name, false),
                  0)
            << name;
    EXPECT_EQ(errors.take(), std::vector<std::string>{});
    // The name is taken and replace is false, so the other spectrum must not get in.
    EXPECT_EQ(TCMSLibrary::TIDB_NewInkFromSpectralTints(TCMS_GetLibrary(h), "Quiet", 0, 0, 0, 2, tints, replaced, 0,
                                                        "Ink B", false),
              -1);
    ASSERT_EQ(TCMSLibrary::TIDB_NewEncodedInkFromSpectralTints(TCMS_GetLibrary(h), "Quiet", 0, 0, 0, 2, tints, replaced,
                                                               0, "Ink B", true),
              0);
    // Still 3: the replacement took the place of the old ink and did not add a fourth.
    EXPECT_EQ(TCMSLibrary::TIDB_GetNrOfObjects(TCMS_GetLibrary(h), "Quiet"), 3);
    std::unique_ptr<TInk> b(TInk_New("Quiet", "Ink B"));
    ASSERT_NE(b, nullptr);
    int32_t type = 0;
    b->GetPrimaryDefinition(&type);
    // The inks above came from the plain call and the replacement from the encoded one, so type 8
    // tells that the new ink is the one in the book.
    EXPECT_EQ(type, 8) << "the replacement";
    EXPECT_FALSE(errors.saw("Can not find"));
}

// A replaced ink moves to the first position free while it still holds its own, which then
// becomes free for the next ink; in a full book the replacement keeps its position.
TEST_F(InkEntries, AReplacedSpectralInkMovesToTheFirstFreePosition)
{
    ScratchDatabase db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    // One page of 2 by 2 gives four positions, few enough to fill the book within the test.
    ASSERT_EQ(TIDB_CreateBook("Moves", nullptr, 1, 2, 2), 0);
    const std::vector<double> paper = flat(0.9), full = flat(0.3), other = flat(0.5);
    const double tints[2] = {0, 100};
    const double *spectra[2] = {paper.data(), full.data()};
    const double *replaced[2] = {paper.data(), other.data()};
    TCMSLibraryHandle h;
    // Every call passes position 0, 0, 0, so where an ink ends up is decided by the book.
    auto add = [&](const char *name, const double *const *s, bool replace) {
        return TCMSLibrary::TIDB_NewInkFromSpectralTints(TCMS_GetLibrary(h), "Moves", 0, 0, 0, 2, tints, s, 0, name,
                                                         replace);
    };
    auto position = [&](const char *name) {
        int32_t p = -1, c = -1, r = -1;
        EXPECT_EQ(TIDB_GetInkPosition("Moves", &p, &c, &r, name), 0) << name;
        // Turns page, column and row into one number, with the row counting fastest: page 0,
        // column 1, row 1 gives (0 * 2 + 1) * 2 + 1 = 3.
        return (p * 2 + c) * 2 + r;
    };
    for (const char *name : {"Ink A", "Ink B", "Ink C"})
        ASSERT_EQ(add(name, spectra, false), 0) << name;
    // A, B and C hold 0, 1 and 2. The new A is placed while the old one still occupies 0, so it
    // goes to 3, and 0 is free afterwards.
    ASSERT_EQ(add("Ink A", replaced, true), 0);
    EXPECT_EQ(position("Ink A"), 3);
    ASSERT_EQ(add("Ink D", spectra, false), 0);
    EXPECT_EQ(position("Ink D"), 0) << "the position the replaced ink left";
    ASSERT_EQ(add("Ink B", replaced, true), 0); // the book is full
    EXPECT_EQ(position("Ink B"), 1);
    EXPECT_EQ(TCMSLibrary::TIDB_GetNrOfObjects(TCMS_GetLibrary(h), "Moves"), 4);
    // All four positions are taken and there is no ink of this name to replace, so the book
    // refuses it.
    EXPECT_EQ(add("Ink E", spectra, false), -1);
    std::unique_ptr<TInk> a(TInk_New("Moves", "Ink A")), b(TInk_New("Moves", "Ink B"));
    ASSERT_TRUE(a && b);
    double data[36];
    int32_t n = 0;
    // Both ways of replacing, with a move and in place, must leave the new spectrum of 0.5 and not
    // the old 0.3.
    for (TInk *ink : {a.get(), b.get()}) {
        ASSERT_EQ(TInk_GetColorData(ink, data, &n, "spec"), 0);
        EXPECT_NEAR(data[0], 0.5, 1e-9) << "the replacement";
    }
}

// A book stored onto an existing one replaces it: the stored book keeps one position file, of
// the new book's kind, and its inks are the new book's; a new name is stored as it is.
TEST_F(InkEntries, AStoredBookIsReplacedByTheNewOneOfEitherKind)
{
    ScratchDatabase db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    TCMSLibraryHandle h;
    const std::vector<double> paper = flat(0.9), full = flat(0.3);
    const double tints[2] = {0, 100};
    const double *spectra[2] = {paper.data(), full.data()};
    // The kinds alternate 2, 1, 2, so the stored book changes from one kind to the other and back.
    // Each ink has its own name, which tells whose content is stored.
    struct Source {
        const char *book;
        int32_t kind;
        const char *ink;
    } sources[] = {{"One", 2, "Ink One"}, {"Two", 1, "Ink Two"}, {"Three", 2, "Ink Three"}};
    for (const Source &s : sources) {
        ASSERT_EQ(TCMSLibrary::TIDB_CreateBook(TCMS_GetLibrary(h), s.book, nullptr, 1, 2, 2, s.kind), 0);
        ASSERT_EQ(TCMSLibrary::TIDB_NewInkFromSpectralTints(TCMS_GetLibrary(h), s.book, 0, 0, 0, 2, tints, spectra, 0,
                                                            s.ink, false),
                  0);
    }
    const std::string idb = db.root + "/w/idb/";
    for (const Source &s : sources) {
        SCOPED_TRACE(s.book);
        ASSERT_EQ(TCMSLibrary::TIDB_ReplaceBookWriteProtected(TCMS_GetLibrary(h), s.book, "lib", s.book), 0);
        // Exactly one of the two position files may exist: sc_ for kind 2 and cb_ for kind 1. A
        // leftover file of the other kind would give the book two layouts.
        EXPECT_EQ(fs::exists(idb + "sc_lib_pos.res"), s.kind == 2);
        EXPECT_EQ(fs::exists(idb + "cb_lib_pos.res"), s.kind == 1);
        // Closing drops the open book, so that the checks below look at what was stored.
        TCMSLibrary::TIDB_CloseBook(TCMS_GetLibrary(h), "lib");
        EXPECT_EQ(TCMSLibrary::TIDB_GetNrOfObjects(TCMS_GetLibrary(h), "lib"), 1);
        std::unique_ptr<TInk> ink(TInk_New("lib", s.ink));
        EXPECT_NE(ink, nullptr);
        // The stored book is write-protected after every pass, and the next pass still replaces
        // it: the protection does not stop this call.
        EXPECT_TRUE(TCMSLibrary::TIDB_BookIsWriteProtected(TCMS_GetLibrary(h), "lib"));
    }
}

// The names spectral inks are stored under: trimmed of white space, compared without letter
// case, refused when empty or too long for the group; book ids too long are refused.
TEST_F(InkEntries, NewSpectralInksTakeTheirNamesTrimmedAndWithinTheLimits)
{
    ScratchDatabase db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    // 4 by 5 leaves room for 20 inks and at most three are stored, so no refusal below can come
    // from a full book.
    ASSERT_EQ(TIDB_CreateBook("Names", nullptr, 1, 4, 5), 0);
    const std::vector<double> paper = flat(0.9), full = flat(0.3);
    const double tints[2] = {0, 100};
    const double *spectra[2] = {paper.data(), full.data()};
    TCMSLibraryHandle h;
    // 255 characters is the longest name accepted, and 256 is the first one refused.
    const std::string longest(255, 'n'), too_long(256, 'm'), far_too_long(300, 'o');
    // The rows build on each other: later results and counts depend on the inks stored by earlier
    // rows, so their order matters.
    struct Case {
        const char *name;
        bool replace;
        int32_t result;
        const char *stored; // the name the ink is found under afterwards
        int32_t count;
    } cases[] = {
        {"  Ink 1  ", false, 0, "Ink 1", 1},
        {"\tInk 1\n", false, -1, "Ink 1", 1},
        {"INK 1", true, 0, "ink 1", 1},
        {"Library 0 100 75", false, 0, "LIBRARY 0 100 75", 2},
        {" Library 0 100 75", false, -1, "Library 0 100 75", 2},
        {longest.c_str(), false, 0, longest.c_str(), 3},
        {too_long.c_str(), false, -1, nullptr, 3},
        {far_too_long.c_str(), true, -1, nullptr, 3},
        {" \t ", false, -1, nullptr, 3},
        {"", true, -1, nullptr, 3},
        {nullptr, true, -1, nullptr, 3},
    };
    for (const Case &c : cases) {
        // The trace is cut to 24 characters to keep the long names readable, and null needs its
        // own text because a std::string cannot be made from it.
        SCOPED_TRACE(c.name ? std::string(c.name).substr(0, 24) : "(null)");
        EXPECT_EQ(TCMSLibrary::TIDB_NewInkFromSpectralTints(TCMS_GetLibrary(h), "Names", 0, 0, 0, 2, tints, spectra, 0,
                                                            c.name, c.replace),
                  c.result);
        EXPECT_EQ(TCMSLibrary::TIDB_GetNrOfObjects(TCMS_GetLibrary(h), "Names"), c.count);
        // Rows without a stored name have nothing to look up. For the refused duplicates the
        // earlier ink must still be found.
        if (c.stored) {
            std::unique_ptr<TInk> ink(TInk_New("Names", c.stored));
            EXPECT_NE(ink, nullptr);
        }
    }
    std::unique_ptr<TInk> trimmed(TInk_New("Names", "Ink 1"));
    ASSERT_NE(trimmed, nullptr);
    EXPECT_STREQ(trimmed->GetName(), "INK 1"); // the replacement's spelling
    std::unique_ptr<TInk> refused(TInk_New("Names", too_long.c_str()));
    EXPECT_EQ(refused, nullptr);
    // A book id of 128 characters is refused, and asking for its number of inks gives -1, not 0.
    const std::string long_id(128, 'b');
    EXPECT_EQ(TCMSLibrary::TIDB_NewInkFromSpectralTints(TCMS_GetLibrary(h), long_id.c_str(), 0, 0, 0, 2, tints, spectra,
                                                        0, "Ink 2", false),
              -1);
    EXPECT_EQ(TCMSLibrary::TIDB_GetNrOfObjects(TCMS_GetLibrary(h), long_id.c_str()), -1);
    EXPECT_EQ(TCMSLibrary::TIDB_NewInkFromSpectralTints(TCMS_GetLibrary(h), nullptr, 0, 0, 0, 2, tints, spectra, 0,
                                                        "Ink 2", false),
              -1);
}

// A spectral ink under a name that is nothing once stripped is refused as the book refuses
// such a name, with its report; the book gets no ink.
TEST_F(InkEntries, NewSpectralInksUnderABlankNameAreRefusedWithTheReport)
{
    // Not one call in this test may store anything, so the count of 0 is checked after each.
    ScratchDatabase db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    ASSERT_EQ(TIDB_CreateBook("Blank", nullptr, 1, 2, 2), 0);
    const std::vector<double> paper = flat(0.9), full = flat(0.3);
    const double tints[2] = {0, 100};
    const double *spectra[2] = {paper.data(), full.data()};
    TCMSLibraryHandle h;
    // The cast gives the null the same type as the strings. A bare nullptr would keep the list
    // from having one element type, and the loop would not compile.
    for (const char *blank : {"", " ", " \t\r\n", static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(blank ? '"' + std::string(blank) + '"' : std::string("(null)"));
        // Both entry points must refuse the name alike, the encoded one with replace set and the
        // plain one without.
        for (bool encoded : {false, true}) {
            // A new capture for each call, so a report from the call before cannot stand in for a
            // missing one.
            qxtest::ErrorCapture errors;
            const int32_t r = encoded ? TCMSLibrary::TIDB_NewEncodedInkFromSpectralTints(
                                            TCMS_GetLibrary(h), "Blank", 0, 0, 0, 2, tints, spectra, 0, blank, true)
                                      : TCMSLibrary::TIDB_NewInkFromSpectralTints(TCMS_GetLibrary(h), "Blank", 0, 0, 0,
                                                                                  2, tints, spectra, 0, blank, false);
            EXPECT_EQ(r, -1);
            EXPECT_TRUE(errors.saw("Empty string is not a valid inkname"));
            EXPECT_EQ(TCMSLibrary::TIDB_GetNrOfObjects(TCMS_GetLibrary(h), "Blank"), 0);
        }
    }
}

TEST_F(InkEntries, ColourValuesOfAnInkUnderAnIlluminantAndObserver)
{
    ScratchDatabase db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    ASSERT_EQ(TIDB_CreateBook("Tints", nullptr, 1, 2, 2), 0);
    add_measured("Tints", "Ramp", 0.1);
    std::unique_ptr<TInk> ink(TInk_New("Tints", "Ramp"));
    ASSERT_NE(ink, nullptr);
    // Without illuminant and observer: what the C forms give with the library's.
    double member[3] = {}, c_form[3] = {1};
    // Null for the illuminant and the observer selects the library's own, which is what makes the
    // member form comparable with the C form.
    ASSERT_EQ(ink->GetCIEValue(nullptr, nullptr, 0, member), 0);
    ASSERT_EQ(TInk_GetCIEValue(ink.get(), nullptr, 0, c_form), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(member[i], c_form[i], 1e-9) << i;
    double lab[3] = {}, c_lab[3] = {1};
    ASSERT_EQ(ink->GetColorValue(nullptr, nullptr, 0, lab), 0);
    ASSERT_EQ(TInk_GetLab(ink.get(), c_lab), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(lab[i], c_lab[i], 1e-9) << i;
    // The 10 degree observer sees the measured spectrum otherwise; its white as well.
    const TObserver wide("10 degree");
    ASSERT_EQ(wide.Status(), 0);
    double wide_xyz[3] = {};
    ASSERT_EQ(ink->GetCIEValue(nullptr, &wide, 0, wide_xyz), 0);
    // X and Z are added up as absolute differences, so that opposite changes cannot cancel out.
    EXPECT_GT(std::fabs(wide_xyz[0] - member[0]) + std::fabs(wide_xyz[2] - member[2]), 1e-3);
    double wide_lab[3] = {};
    ASSERT_EQ(ink->GetColorValue(nullptr, &wide, 0, wide_lab), 0);
    // The reference white changes with the observer too, so the lightness stays close although the
    // XYZ values differ.
    EXPECT_LT(std::fabs(wide_lab[0] - lab[0]), 5.0);
    EXPECT_EQ(ink->GetCIEValue(nullptr, nullptr, 0, nullptr), -1);
    EXPECT_EQ(ink->GetColorValue(nullptr, nullptr, 0, nullptr), -1);
}

// The standard densities of an ink of the colour-standards book: its four coordinates in the
// book's process "wqz" scaled by that process's two encodings, as fractions that are 1 where the
// process encodes no ink and 0 where it encodes full ink (the reading of the ink's values in a
// process everywhere else).
TEST_F(InkEntries, StandardDensitiesAreFractionsOfTheBookProcessEncodings)
{
    ScratchDatabase db;
    {
        // The process has to be in the list before the library starts below. The inner block
        // closes the file, so the text is written out by then.
        std::ofstream list(db.root + "/r/cmn/qxcms_proc.res", std::ios::app);
        list << "\n[wqz]\ntype=print\nnrinks=4\ninkn1=cyan\ninkn2=magenta\ninkn3=yellow\ninkn4=black\n"
                "grpn1=process\ngrpn2=process\ngrpn3=process\ngrpn4=process\nkink=3\nwenc=0\nbenc=200\n";
    }
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    TCMSLibraryHandle h;
    // Fills the handle, which is then used to reach the library object itself. It stays in scope
    // as long as the ink made with that library.
    TCMS_GetLibrary(h);
    ASSERT_TRUE(h);
    TLibrary *lib = h->GetLibrary().get();
    const double coords[4] = {50, 100, 150, 200};
    TInk ink(lib, coords, 4, "wqz", 0);
    // The group name decides whether the ink counts as one of the standards book: the same ink
    // with the same coordinates is accepted under "wqz1000c" and refused under "wqz1000u".
    ASSERT_EQ(ink.SetGroupName("wqz1000c"), 0);
    double v[4] = {};
    ASSERT_EQ(TInk_GetStandardDensities(&ink, v), 0);
    // With wenc = 0 and benc = 200 the fraction is (200 - value) / 200: 50 gives 0.75, 100 gives
    // 0.5, 150 gives 0.25 and 200 gives 0.
    const double expected[4] = {0.75, 0.5, 0.25, 0.0};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(v[i], expected[i], 1e-12) << i;
    ASSERT_EQ(ink.SetGroupName("wqz1000u"), 0);
    EXPECT_EQ(TInk_GetStandardDensities(&ink, v), -1);
}

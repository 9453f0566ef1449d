// CIO and CSV colour files: reading, refusing damaged files, and writing a CIO file into an
// ink book.
#include "cdb_cofi.h"
#include "db.h"
#include "tcdb_base.h"
#include "tidb.h"

#include "qxcms_test_util.h"
#include "idb_ink.h"
#include "tproclinkfac.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Path of a colour file in the committed test data; the tests only read these, and files they
// write go into a scratch directory.
std::string fixture(const char *name) { return std::string(QX_TESTDATA_DIR) + "/qxcms/colourfiles/" + name; }

// A copy of the test tree with the process "cmyk" of the colour files: an ICC device process
// over Ghostscript's CMYK profile (the tree's default_cmyk.icc), converted through its own model.
struct CmykTree {
    qxtest::CmsTree tree{qxtest::CmsTree::Options{"qx_data_cms_v010", false}};
    // The process is appended before open(), so the library finds it when it reads the tree. The
    // temporary stream closes at the end of its statement, which puts the text on disk in time.
    CmykTree()
    {
        std::ofstream(tree / "w/cmn/qxcms_proc.res", std::ios::app)
            << "[cmyk]\ntype=print\nsubtype=iccdevproc\nprofile=default_cmyk.icc\nnrinks=4\ninkn1=cyan\n"
               "inkn2=magenta\ninkn3=yellow\ninkn4=black\ngrpn1=process\ngrpn2=process\ngrpn3=process\n"
               "grpn4=process\nkink=3\nwenc=0\nbenc=100\ncdb_supp=1\n";
        tree.open();
    }
    // The pointer is borrowed from the tree. Tests declare the CmykTree before the TColourFile
    // that uses it, so the tree is destroyed last.
    TLibrary *lib() const { return tree.lib(); }
};

} // namespace

TEST(ColourFiles, ReadsACioFile)
{
    CmykTree tree;
    TColourFile f(tree.lib());
    ASSERT_EQ(f.ReadCIO(fixture("pastels.cio").c_str()), 0);
    EXPECT_EQ(f.number_of_colours, 3);
    EXPECT_EQ(f.ordered_in_x, 1);
    EXPECT_EQ(f.ordered_in_y, 0);
    EXPECT_EQ(f.max_colours_x, 4);
    EXPECT_EQ(f.number_of_pages, 1); // 3 colours of 4 x 3 a page
    // Stops the test here on a wrong count, since the lines below index into the vector.
    ASSERT_EQ(f.colours.size(), 3u);
    const TColourRecord &blue = f.colours[0];
    EXPECT_EQ(blue.name, "Pale Blue");
    EXPECT_STREQ(blue.entrance_process, "lab");
    EXPECT_EQ(blue.ink, 1);
    EXPECT_EQ(blue.colour_number, 0);
    EXPECT_EQ(blue.values, (std::vector<double>{85, -5, -20}));
    const TColourRecord &grey = f.colours[1];
    EXPECT_EQ(grey.name, "Cool_Grey.5");
    EXPECT_EQ(grey.x, 0);
    EXPECT_EQ(grey.y, 1) << "running position: down the column";
    // A colour may carry a sampled spectrum instead of three coordinates; start_value then holds
    // the wavelength of its first sample.
    ASSERT_EQ(grey.values.size(), 31u);
    EXPECT_EQ(grey.values[30], 0.40);
    EXPECT_EQ(grey.start_value, 400);
    const TColourRecord &cyan = f.colours[2];
    // The colour number does not follow the position in the file: the third colour has number 7,
    // while its ink is 3.
    EXPECT_EQ(cyan.colour_number, 7);
    EXPECT_EQ(cyan.x, 2);
    EXPECT_EQ(cyan.ink, 3);
}

// Without maxima a page holds 5 x 5 colours, filled column by column. Colour 5 therefore opens the
// second column (x = 1, y = 0), colour 24 is the last on page 0 and colour 25 starts page 1.
TEST(ColourFiles, CioWithoutMaximaAndPositions)
{
    qxtest::ScratchDir dir;
    const std::string path = dir / "many.cio";
    {
        std::ofstream out(path);
        out << "[Tarno Graphics CIO]\nnum of colours=26\n";
        for (int i = 0; i < 26; ++i)
            out << "[c" << i << "]\nentrance process=lab\nnumber of values=3\nv0=50 0 0\n";
    }
    // Reading needs no library, so a null one will do here.
    TColourFile f(nullptr);
    ASSERT_EQ(f.ReadCIO(path.c_str()), 0);
    EXPECT_EQ(f.number_of_pages, 2);
    EXPECT_EQ(f.colours[5].x, 1);
    EXPECT_EQ(f.colours[5].y, 0);
    EXPECT_EQ(f.colours[24].page, 0);
    EXPECT_EQ(f.colours[25].page, 1);
    EXPECT_EQ(f.colours[25].x, 0);
}

TEST(ColourFiles, TheVersionOfACioFileIsNotLookedAt)
{
    qxtest::ScratchDir dir;
    const std::string path = dir / "versioned.cio";
    for (const char *version : {"2", "2.1 beta", ""}) {
        // Opening the stream truncates the file, so each pass reads just its own version line.
        std::ofstream(path) << "[Tarno Graphics CIO]\nversion=" << version
                            << "\nnum of colours=1\n[Red]\nentrance process=lab\nnumber of values=3\nv0=50 60 40\n";
        TColourFile f(nullptr);
        ASSERT_EQ(f.ReadCIO(path.c_str()), 0) << version;
        ASSERT_EQ(f.colours.size(), 1u);
        EXPECT_EQ(f.colours[0].values, (std::vector<double>{50, 60, 40}));
    }
}

TEST(ColourFiles, DamagedCioFilesAreRefused)
{
    qxtest::ErrorCapture errors;
    qxtest::ScratchDir dir;
    const std::string long_line = dir / "long.cio";
    // A value of 10 << 20 digits, about ten million characters on one line, has to end in an
    // ordinary error message.
    std::ofstream(long_line) << "[Tarno Graphics CIO]\nnum of colours=1\n[Red]\nentrance process=lab\n"
                             << "number of values=3\nv0=" << std::string(10 << 20, '1') << "\n";
    struct Case {
        std::string path;
        const char *message;
    };
    const Case cases[] = {
        {fixture("no_count.cio"), "CIO Error: Number of colours not specified"},
        {fixture("too_few_colours.cio"), "fewer colours"},
        {fixture("bad_number.cio"), "CIO Error: bad values of colour Red"},
        {fixture("too_many_values.cio"), "CIO Error: bad values of colour Red"},
        {long_line, "CIO Error: bad values of colour Red"},
        {dir / "missing.cio", "CIO Error: resource file could not be added to the database"},
        {fixture("swatches.csv"), "CIO Error"},
    };
    for (const Case &k : cases) {
        TColourFile f(nullptr);
        EXPECT_EQ(f.ReadCIO(k.path.c_str()), -1) << k.path;
        // A refused file leaves nothing half read: the list is empty and the count is back at 0,
        // even where the header announced colours or a first colour was started.
        EXPECT_TRUE(f.colours.empty());
        EXPECT_EQ(f.number_of_colours, 0);
        EXPECT_TRUE(errors.saw(k.message)) << k.path;
    }
}

// The output grid is fixed: sample i lies at 380 + 10 * i nm, so 36 samples reach from 380 to 730.
// Wavelengths outside the input range repeat its nearest end value.
TEST(ColourFiles, ResamplesSpectraTo36Samples)
{
    std::vector<double> v(31);
    for (int i = 0; i < 31; ++i)
        v[size_t(i)] = 400 + 10 * i; // the value is the wavelength
    double out[36];
    ASSERT_EQ(cdb_resample_spectrum(v.data(), 31, 400, 700, out), 0);
    EXPECT_EQ(out[0], 400.0); // 380 and 390 take the first value
    EXPECT_EQ(out[1], 400.0);
    EXPECT_EQ(out[2], 400.0);
    EXPECT_EQ(out[20], 580.0);
    EXPECT_EQ(out[33], 700.0); // 710 to 730 take the last value
    EXPECT_EQ(out[35], 700.0);
    // Steps of 20 nm are interpolated.
    const double coarse[3] = {0, 2, 4};
    ASSERT_EQ(cdb_resample_spectrum(coarse, 3, 400, 440, out), 0);
    // The three input samples lie at 400, 420 and 440 nm. Output 3 is 410 nm, halfway between the
    // values 0 and 2, hence 1.0.
    EXPECT_DOUBLE_EQ(out[3], 1.0);
    // A single sample, or a range whose start equals its end, gives no step width to interpolate
    // with, so both are refused.
    EXPECT_EQ(cdb_resample_spectrum(coarse, 1, 400, 440, out), -1);
    EXPECT_EQ(cdb_resample_spectrum(coarse, 3, 400, 400, out), -1);
}

TEST(ColourFiles, ReadsACsvList)
{
    std::vector<CDB_CSV_RECORD> r;
    ASSERT_EQ(cdb_read_csv(fixture("swatches.csv").c_str(), &r), 0);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].first, "Warm Red");
    EXPECT_EQ(r[0].second, "WR");
    EXPECT_EQ(r[0].values, (std::vector<double>{0, 90, 85}));
    EXPECT_EQ(r[1].second, "SK") << "trimmed";
    // The half is rounded up, not to the even neighbour, which would be 12.
    EXPECT_EQ(r[1].values[1], 13.0) << "12.5 rounds to 13";
    EXPECT_EQ(r[2].first, "Say \"Hi\"");
    // The value 101 marks a missing separation, and a short line is filled up with it to the
    // number of separations in the header.
    EXPECT_EQ(r[2].values, (std::vector<double>{101, 101, 101})) << "two fields only: all missing";
    EXPECT_EQ(r[3].values[2], 101.0) << "an empty field is a missing value";
}

TEST(ColourFiles, DamagedCsvListsAreRefused)
{
    qxtest::ErrorCapture errors;
    qxtest::ScratchDir dir;
    const std::string long_line = dir / "long.csv";
    std::ofstream(long_line) << "x\nName,Code,C\nRed,RD," << std::string(10 << 20, '1') << "\n";
    const std::string line500 = dir / "line500.csv";
    // 498 letters plus ",b" make 500 characters, one more than the reader accepts. This tests the
    // exact limit, while the file above tests a line far beyond it.
    std::ofstream(line500) << "x\nName,Code,C\n" << std::string(498, 'a') << ",b\n";
    struct Case {
        std::string path;
        const char *message;
    };
    const Case cases[] = {
        {fixture("bad_header.csv"), "CSV Error: incorrect CSV header"},
        {dir / "missing.csv", "CSV Error: incorrect CSV header"},
        {fixture("unterminated.csv"), "CSV Error: unterminated string"},
        {fixture("wrong_separations.csv"), "CSV Error: did not find the expected number of separations"},
        {fixture("bad_number.csv"), "CSV Error: invalid value \"lots\" in line 3"},
        {long_line, "CSV Error: line longer than 499 characters"},
        {line500, "CSV Error: line longer than 499 characters"},
    };
    for (const Case &k : cases) {
        // The vector starts with two records, so finding it empty shows that a failed read clears
        // what the caller passed in.
        std::vector<CDB_CSV_RECORD> r(2);
        EXPECT_EQ(cdb_read_csv(k.path.c_str(), &r), -1) << k.path;
        EXPECT_TRUE(r.empty());
        EXPECT_TRUE(errors.saw(k.message)) << k.path;
    }
    // A null result pointer is answered with -1, even for a readable file.
    EXPECT_EQ(cdb_read_csv(fixture("swatches.csv").c_str(), nullptr), -1);
}

TEST(ColourFiles, WritesACioFileIntoABook)
{
    CmykTree tree;
    TLibrary *lib = tree.lib();
    TColourFile f(lib);
    ASSERT_EQ(f.ReadCIO(fixture("pastels.cio").c_str()), 0);
    ASSERT_EQ(f.WriteToBook("Imported"), 0);
    // The library hands out a base pointer; the cast gives null if the database is of another
    // class, which the next line catches.
    TIdb *idb = dynamic_cast<TIdb *>(lib->GetIdb());
    ASSERT_NE(idb, nullptr);
    EXPECT_TRUE(idb->IsBook("Imported"));
    EXPECT_EQ(idb->GetNrOfInksInBook("Imported"), 3);
    // The book takes its layout from the file, which places 4 x 3 colours on a page.
    EXPECT_EQ(idb->GetNrOfColumnsInBook("Imported"), 4);
    EXPECT_EQ(idb->GetNrOfRowsInBook("Imported"), 3);
    // Special characters of the names become blanks.
    EXPECT_NE(idb->GetInkName("Imported", "Cool Grey 5"), nullptr);
    EXPECT_NE(idb->GetInkName("Imported", "Pale Blue"), nullptr);
    EXPECT_NE(idb->GetInkName("Imported", "Solid Cyan"), nullptr);
}

// Two colours with the same name make the import fail at the second one. What happens to the book
// then depends on whether WriteToBook created it: "Fresh" disappears again, "Existing" stays along
// with the ink it held before.
TEST(ColourFiles, AFailedImportRemovesOnlyTheBookItMade)
{
    qxtest::ErrorCapture errors;
    CmykTree tree;
    TLibrary *lib = tree.lib();
    TIdb *idb = dynamic_cast<TIdb *>(lib->GetIdb());
    ASSERT_NE(idb, nullptr);
    TColourFile twins(lib);
    // These colours are built in memory, so the test sets the page layout and, further down, the
    // colour count that ReadCIO would otherwise fill in.
    twins.max_colours_x = twins.max_colours_y = 5;
    for (int i = 0; i < 2; ++i) {
        TColourRecord r;
        r.name = "Twin";
        std::strcpy(r.entrance_process, "lab");
        r.values = {50, 10, 10};
        r.number_of_values = 3;
        twins.colours.push_back(r);
    }
    twins.number_of_colours = 2;
    EXPECT_EQ(twins.WriteToBook("Fresh"), -1);
    EXPECT_TRUE(errors.saw("Unable to add colour Twin to group"));
    EXPECT_FALSE(idb->IsBook("Fresh"));
    // Zero columns and rows ask for the default layout, checked below as 3 columns, 7 rows and 10
    // pages.
    ASSERT_EQ(tcdb_create_book(idb, "Existing", nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(idb->GetNrOfColumnsInBook("Existing"), 3);
    EXPECT_EQ(idb->GetNrOfRowsInBook("Existing"), 7);
    EXPECT_EQ(idb->GetNrOfPagesInBook("Existing"), 10);
    const double lab[3] = {40, 0, 0};
    // This ink is there before the import, so it can show that the failure does not touch earlier
    // content.
    ASSERT_EQ(tcdb_add_ink_lab(idb, "Existing", nullptr, "Keep", 0, lab), 0);
    EXPECT_EQ(twins.WriteToBook("Existing"), -1);
    EXPECT_TRUE(idb->IsBook("Existing"));
    EXPECT_NE(idb->GetInkName("Existing", "Keep"), nullptr);
}

// Device colours of a CIO file convert through their entrance process itself: an ICC device
// process over Ghostscript's CMYK profile, compared with lcms2 on the same profile.
TEST(ColourFiles, DeviceColoursLandWithTheLabOfTheirProcess)
{
    CmykTree tree;
    TLibrary *lib = tree.lib();
    ASSERT_NE(lib, nullptr);
    // Percent of ink, in the encoding of the process (wenc=0, benc=100): each solid ink, two
    // mixtures and bare paper.
    const double cmyk[][4] = {{100, 0, 0, 0},   {0, 100, 0, 0},  {0, 0, 100, 0}, {0, 0, 0, 100},
                              {20, 40, 60, 10}, {75, 5, 30, 50}, {0, 0, 0, 0}};
    TColourFile f(lib);
    f.max_colours_x = f.max_colours_y = 5;
    for (size_t i = 0; i < std::size(cmyk); ++i) {
        TColourRecord r;
        // The names run from "Device 0" to "Device 6" and are the key by which the inks are
        // fetched from the book again.
        r.name = "Device " + std::to_string(i);
        std::strcpy(r.entrance_process, "cmyk");
        r.values.assign(cmyk[i], cmyk[i] + 4);
        r.number_of_values = 4;
        f.colours.push_back(r);
    }
    f.number_of_colours = int32_t(f.colours.size());
    ASSERT_EQ(f.WriteToBook("Device colours"), 0);
    TIdb *idb = dynamic_cast<TIdb *>(lib->GetIdb());
    ASSERT_EQ(idb->GetNrOfInksInBook("Device colours"), int32_t(std::size(cmyk)));

    // The reference opens the system's installed copy of the profile directly through lcms2, so
    // the expected values do not pass through the library under test.
    cmsHPROFILE profile = cmsOpenProfileFromFile("/usr/share/color/icc/ghostscript/default_cmyk.icc", "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    ASSERT_TRUE(profile && lab);
    // Absolute colorimetry keeps the colour of the paper in the result instead of mapping it to
    // Lab 100, 0, 0. cmsFLAGS_NOOPTIMIZE keeps lcms2 from replacing the pipeline with a
    // precalculated, less exact one.
    cmsHTRANSFORM xf = cmsCreateTransform(profile, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_ABSOLUTE_COLORIMETRIC,
                                          cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(xf, nullptr);
    for (size_t i = 0; i < std::size(cmyk); ++i) {
        // The test owns the ink that GetInk returns; the unique_ptr releases it after each round.
        std::unique_ptr<TInk> ink(idb->GetInk("Device colours", ("Device " + std::to_string(i)).c_str()));
        ASSERT_NE(ink, nullptr) << i;
        double values[CDB_MAX_COORD] = {};
        char process[CDB_NAME_SIZE] = {};
        ASSERT_EQ(ink->GetNormalizedValues(values, process), 0);
        // The book holds the device colour as Lab, so its values can be compared directly with
        // those of lcms2.
        EXPECT_STREQ(process, "lab");
        double peer[3];
        // The double CMYK format of lcms2 takes ink in percent from 0 to 100, so the table rows go
        // in unscaled.
        cmsDoTransform(xf, cmyk[i], peer, 1);
        // The Euclidean distance in Lab has to stay below 0.5, which leaves room for rounding and
        // for differences in interpolation.
        EXPECT_LT(std::hypot(values[0] - peer[0], values[1] - peer[1], values[2] - peer[2]), 0.5)
            << i << ": " << values[0] << " " << values[1] << " " << values[2] << " against " << peer[0] << " "
            << peer[1] << " " << peer[2];
        // The ink's colour handle converts into the device process too.
        double back[CDB_MAX_COORD] = {};
        EXPECT_EQ(ink->GetValue("cmyk", 1, back), 0) << i;
        // The process links convert through the process itself, both ways.
        TProcLinkFac *links = lib->GetProcLinkFac();
        double device[4], converted[CDB_MAX_COORD] = {}, returned[4] = {};
        // The links take normalised device values, 1 for no ink and 0 for solid, so 75 percent of
        // ink becomes 0.25.
        for (int k = 0; k < 4; ++k)
            device[k] = 1 - cmyk[i][k] / 100;
        ASSERT_EQ(links->ConvertColour("cmyk", device, "Lab D50", converted, nullptr, 0, nullptr), 0);
        EXPECT_LT(std::hypot(converted[0] - peer[0], converted[1] - peer[1], converted[2] - peer[2]), 0.5) << i;
        // Back into the process: device values a CMY-only colour of the press gives again
        // through the profile's inverse tables (relative colorimetry, so compared relatively).
        if (cmyk[i][3] == 0) {
            // Runs for the four rows without black. Several ink mixtures can give the same Lab, so
            // the check asks only that the call succeeds and that each value lies between 0 and 1.
            ASSERT_EQ(links->ConvertColour("Lab D50", converted, "cmyk", returned, nullptr, 0, nullptr), 0);
            for (double r : returned)
                EXPECT_TRUE(r >= 0 && r <= 1) << r;
        }
    }
    // The transform is released first, then the two profiles it was built from.
    cmsDeleteTransform(xf);
    cmsCloseProfile(lab);
    cmsCloseProfile(profile);
}

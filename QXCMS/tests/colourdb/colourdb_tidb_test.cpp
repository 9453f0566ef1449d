// The ink database of the test tree: the writable book of inks made from the reflectance
// spectra of the CIE test-colour samples, the measured printing technique under "pit", the
// library that opens them, and the colour of those inks against Argyll's spec2cie.
#include "colourdb_test_util.h"

#include "idb_pit.h"
#include "tcolorimetry.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tspectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <array>
#include <map>

namespace fs = std::filesystem;

namespace {

const char kTcs[] = "/usr/share/colord/ref/CIE-TCS.sp";

struct TestTree {
    qxtest::ScratchDir dir;
    std::string root;
    std::shared_ptr<TCMSLibrary> facade;
    TLibraryRef lib;
    TestTree()
    {
        root = dir / "qx_data_cms_v010";
        fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
        int32_t st = 0;
        facade = TLibraryFactory::Instance().Open(root, "", &st, false, true);
        if (facade)
            lib = facade->GetLibrary();
    }
    TIdb *idb() const { return lib ? static_cast<TIdb *>(lib->GetIdb()) : nullptr; }
};

// The 15 samples of colord's file on the 380..730 nm grid (the file has 5 nm steps from 360).
std::vector<std::pair<std::string, std::vector<double>>> tcs_spectra()
{
    std::vector<std::pair<std::string, std::vector<double>>> out;
    std::ifstream in(kTcs);
    std::string line;
    bool data = false;
    while (std::getline(in, line)) {
        if (line.rfind("BEGIN_DATA", 0) == 0 && line.find("FORMAT") == std::string::npos) {
            data = true;
            continue;
        }
        if (line.rfind("END_DATA", 0) == 0 && line.find("FORMAT") == std::string::npos)
            break;
        if (!data)
            continue;
        std::istringstream s(line);
        std::string id;
        s >> id;
        std::vector<double> all;
        for (double v; s >> v;)
            all.push_back(v);
        if (all.size() < 75)
            continue;
        std::vector<double> grid;
        for (int k = 0; k < 36; ++k)
            grid.push_back(all[size_t(4 + 2 * k)]);
        out.emplace_back(id, grid);
    }
    return out;
}

} // namespace

TEST(ColourDbIdb, TheLibraryOpensTheWritableBookAndTheMeasuredTechnique)
{
    TestTree t;
    ASSERT_NE(t.idb(), nullptr);
    TIdb *db = t.idb();
    char stored[260];
    ASSERT_TRUE(db->IsBook("tcs", stored));
    EXPECT_STREQ(stored, "TCS");
    EXPECT_FALSE(db->BookIsWriteProtected("TCS"));
    EXPECT_EQ(db->GetNrOfInksInBook("TCS"), 15);
    TDbBook *b = nullptr;
    ASSERT_EQ(db->db_get_book("TCS", &b), 0);
    EXPECT_STREQ(b->GetGUIName(), "CIE test-colour samples");
    TInk *ink = idb_get_ink(db, "TCS", 0, 2, 2);
    ASSERT_NE(ink, nullptr);
    EXPECT_STREQ(ink->GetName(), "TCS09");
    EXPECT_TRUE(ink->HasSpectrum());
    char pit[256] = {};
    ink->GetPitName(pit, sizeof pit);
    EXPECT_STREQ(pit, "offset");
    delete ink;
    // The group of the book names its printing technique, which the technique database has.
    TObj *o = nullptr;
    ASSERT_EQ(db->GetPitDb()->pitdb_get_pit("offset", &o), 0);
    TRealPit *tech = static_cast<TRealPit *>(o);
    ASSERT_TRUE(tech->HasDgc());
    EXPECT_EQ(dgcif_lineature(tech->GetDgc()), 150);
    double v = 0;
    ASSERT_EQ(tech->ApplyDgc(0.5, &v), 0);
    EXPECT_NEAR(v, 1 - 0.62, 1e-9); // 50 % prints as 62 %
    // The book is writable: full, it grows by a page, and a new ink goes in and comes back
    // from disk.
    int32_t p, c, r;
    EXPECT_EQ(db->GetFreePositionInBook("TCS", &p, &c, &r), -1);
    ASSERT_EQ(db->SetNrOfPagesInBook("TCS", 2), 0);
    ASSERT_EQ(db->GetFreePositionInBook("TCS", &p, &c, &r), 0);
    EXPECT_EQ(p, 1);
    TInk add = cdbtest::lab_ink(t.lib, 60, 10, 10);
    ASSERT_EQ(db->PutInkAtPosition("TCS", p, c, r, &add, "Added", false), 0);
    ASSERT_EQ(db->FlushBook("TCS", nullptr), 0);
    TIdb again(t.lib.get());
    EXPECT_EQ(again.GetNrOfInksInBook("TCS"), 16);
    // The library lists the groups of the tree, the classic "process" folder first.
    int32_t idx = 0;
    EXPECT_STREQ(db->NextGroupName(0, &idx), "process");
    EXPECT_STREQ(db->NextGroupName(1, &idx), "TCS");
}

TEST(ColourDbIdb, InksFromTheTestColourSamplesGiveSpec2cieLab)
{
    if (!fs::exists(kTcs))
        GTEST_SKIP() << "colord-data is not installed (" << kTcs << ")";
    TestTree t;
    ASSERT_NE(t.idb(), nullptr);
    const auto samples = tcs_spectra();
    ASSERT_EQ(samples.size(), 15u);
    const TIlluminant *d50 = t.lib->GetIlluminant();
    ASSERT_NE(d50, nullptr);
    ASSERT_STREQ(d50->Name(), "CIE Illuminant D50");
    const TObserver two(0);
    double white[3];
    TColorimetry(d50, two, 36).GetWhitePoint(white);
    const TLabSpace lab_space(white);
    std::map<std::string, std::array<double, 3>> ours;
    for (const auto &[id, grid] : samples) {
        TInk *ink = t.idb()->GetInk("TCS", id.c_str());
        ASSERT_NE(ink, nullptr) << id;
        TInkColor c;
        ASSERT_EQ(ink->GetColourOnWhite(&c), 0);
        EXPECT_EQ(c.values, grid) << id << ": the ink holds the sample's spectrum";
        double xyz[3], lab[3];
        ASSERT_EQ(ink->GetXYZ(d50, &two, xyz), 0) << id;
        lab_space.XYZToLab(xyz, lab);
        ours[id] = {lab[0], lab[1], lab[2]};
        delete ink;
    }
    if (std::system("command -v spec2cie >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Argyll's spec2cie is not installed: the Lab values were not compared";
    // The same spectra as a CGATS file for spec2cie (reflectance in percent), D50 and the
    // 1931 2 degree observer being its defaults.
    qxtest::ScratchDir dir;
    const std::string in = dir / "tcs.ti3", out = dir / "tcs_lab.ti3";
    {
        std::ofstream f(in);
        f << "CTI3\n\nDESCRIPTOR \"CIE test-colour samples\"\nORIGINATOR \"qxcms tests\"\n"
             "KEYWORD \"DEVICE_CLASS\"\nDEVICE_CLASS \"OUTPUT\"\nINSTRUMENT_TYPE_SPECTRAL \"YES\"\n"
             "SPECTRAL_BANDS \"36\"\nSPECTRAL_START_NM \"380.0\"\nSPECTRAL_END_NM \"730.0\"\n"
             "SPECTRAL_NORM \"1.0\"\n\nNUMBER_OF_FIELDS 37\nBEGIN_DATA_FORMAT\nSAMPLE_ID";
        for (int k = 0; k < 36; ++k)
            f << " SPEC_" << 380 + 10 * k;
        f << "\nEND_DATA_FORMAT\n\nNUMBER_OF_SETS 15\nBEGIN_DATA\n";
        for (const auto &[id, grid] : samples) {
            f << id;
            for (double v : grid) {
                char field[32];
                std::snprintf(field, sizeof field, " %.6f", v * 100); // Argyll wants a decimal point
                f << field;
            }
            f << '\n';
        }
        f << "END_DATA\n";
    }
    ASSERT_EQ(std::system(("spec2cie -n '" + in + "' '" + out + "' >/dev/null").c_str()), 0);
    std::ifstream res(out);
    std::string line;
    int compared = 0;
    double worst = 0;
    bool data = false;
    while (std::getline(res, line)) {
        if (line == "BEGIN_DATA") {
            data = true;
            continue;
        }
        if (line == "END_DATA")
            break;
        if (!data)
            continue;
        std::istringstream s(line);
        std::string id;
        double x, y, z, l, a, b;
        ASSERT_TRUE(s >> id >> x >> y >> z >> l >> a >> b) << line;
        ASSERT_TRUE(ours.count(id)) << id;
        const auto &o = ours[id];
        const double de = std::sqrt((o[0] - l) * (o[0] - l) + (o[1] - a) * (o[1] - a) + (o[2] - b) * (o[2] - b));
        worst = std::max(worst, de);
        // The colour management integrates the 36 samples with its own 10 nm weights, spec2cie
        // integrates an interpolated spectrum more finely: the two agree to a tenth of a unit.
        EXPECT_LE(de, 0.1) << id << ": ours " << o[0] << " " << o[1] << " " << o[2] << ", spec2cie " << l << " "
                            << a << " " << b;
        ++compared;
    }
    EXPECT_EQ(compared, 15);
    std::printf("largest difference to spec2cie: %.4f dE76\n", worst);
}

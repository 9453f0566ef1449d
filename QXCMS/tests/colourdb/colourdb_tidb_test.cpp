// The ink database of the test tree: the writable book of inks made from the reflectance
// spectra of the CIE test-colour samples, the measured printing technique under "pit", the
// library that opens them, and the colour of those inks against Argyll's spec2cie.
#include "classicdb_test_util.h"
#include "colourdb_test_util.h"

#include "idb_pit.h"
#include "tcolorimetry.h"
#include "tcdb_base.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tspectrum.h"

#include <reuse/filepacker.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <initializer_list>
#include <tuple>
#include <utility>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <array>
#include <map>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char kTcs[] = "/usr/share/colord/ref/CIE-TCS.sp";

// A private copy of the test data tree, opened through the library factory, so a test can write to
// its books without changing the source data. The scratch folder is declared first and is
// therefore destroyed last, after the library objects that work on its files.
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
        // The outcome is judged by the returned pointer and not by st. If opening fails, lib stays
        // empty and idb() gives null, which is why the tests check idb() before they use it.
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
    // If the file cannot be opened, the first getline fails and the result is an empty list, so
    // callers check for 15 samples before they index into it.
    std::ifstream in(kTcs);
    std::string line;
    bool data = false;
    while (std::getline(in, line)) {
        // BEGIN_DATA_FORMAT starts with the same characters, so lines with FORMAT in them are
        // excluded. Matching the start instead of the whole line still accepts trailing characters
        // such as a carriage return.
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
        // The highest index read below is 4 + 2 * 35 = 74, so a row with fewer than 75 values is
        // left out.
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
    // The name is matched without regard to case, and stored receives the spelling the database
    // keeps: "tcs" gives "TCS".
    ASSERT_TRUE(db->IsBook("tcs", stored));
    EXPECT_STREQ(stored, "TCS");
    EXPECT_FALSE(db->BookIsWriteProtected("TCS"));
    EXPECT_EQ(db->GetNrOfInksInBook("TCS"), 15);
    TDbBook *b = nullptr;
    ASSERT_EQ(db->db_get_book("TCS", &b), 0);
    EXPECT_STREQ(b->GetGUIName(), "CIE test-colour samples");
    // The ink handed out belongs to the caller, so it is deleted after its checks.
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
    // The technique database hands out a plain TObj. The cast does no check of its own and relies
    // on "offset" being a measured technique. Unlike the ink above, the object is not deleted
    // here.
    TRealPit *tech = static_cast<TRealPit *>(o);
    ASSERT_TRUE(tech->HasDgc());
    EXPECT_EQ(dgcif_lineature(tech->GetDgc()), 150);
    double v = 0;
    // The values count down from paper: 1 is bare paper and 0 the full tone. The 50 % tone goes in
    // as 0.5, and the 62 % it prints as comes back as 1 - 0.62 = 0.38.
    ASSERT_EQ(tech->ApplyDgc(0.5, &v), 0);
    EXPECT_NEAR(v, 1 - 0.62, 1e-9); // 50 % prints as 62 %
    // The book is writable: full, it grows by a page, and a new ink goes in and comes back
    // from disk.
    int32_t p, c, r;
    // The 15 inks fill the single page, so no place is free and the result is -1. Once the page
    // count is 2, the free place found is on page 1, counted from 0.
    EXPECT_EQ(db->GetFreePositionInBook("TCS", &p, &c, &r), -1);
    ASSERT_EQ(db->SetNrOfPagesInBook("TCS", 2), 0);
    ASSERT_EQ(db->GetFreePositionInBook("TCS", &p, &c, &r), 0);
    EXPECT_EQ(p, 1);
    TInk add = cdbtest::lab_ink(t.lib, 60, 10, 10);
    ASSERT_EQ(db->PutInkAtPosition("TCS", p, c, r, &add, "Added", false), 0);
    ASSERT_EQ(db->FlushBook("TCS", nullptr), 0);
    // db could answer from memory, so a second database on the same library reads what FlushBook
    // wrote. The 15 samples and the added ink make 16.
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
    // The comparison holds for D50 and the 2 degree observer alone, so the library's default
    // illuminant is checked by its name before anything is computed with it.
    const TIlluminant *d50 = t.lib->GetIlluminant();
    ASSERT_NE(d50, nullptr);
    ASSERT_STREQ(d50->Name(), "CIE Illuminant D50");
    const TObserver two(0);
    // spec2cie gives CIELAB relative to the ICC's D50 white, not to the white of its own
    // integration: compare on that white.
    const double white[3] = {96.42, 100, 82.49};
    const TLabSpace lab_space(white);
    // Keyed by sample name, because the rows of the result file are matched by name and not by
    // position.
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
    // The checks that need no outside tool have run by now, so a missing spec2cie skips the
    // comparison and nothing else. The shell returns 0 when it finds the command.
    if (std::system("command -v spec2cie >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Argyll's spec2cie is not installed: the Lab values were not compared";
    // The same spectra as a CGATS file for spec2cie (reflectance in percent), D50 and the
    // 1931 2 degree observer being its defaults.
    qxtest::ScratchDir dir;
    const std::string in = dir / "tcs.ti3", out = dir / "tcs_lab.ti3";
    {
        // The stream lives in a block of its own, so the file is flushed and closed before
        // spec2cie is started on it.
        std::ofstream f(in);
        f << "CTI3\n\nDESCRIPTOR \"CIE test-colour samples\"\nORIGINATOR \"qxcms tests\"\n"
             "KEYWORD \"DEVICE_CLASS\"\nDEVICE_CLASS \"OUTPUT\"\nINSTRUMENT_TYPE_SPECTRAL \"YES\"\n"
             "SPECTRAL_BANDS \"36\"\nSPECTRAL_START_NM \"380.0\"\nSPECTRAL_END_NM \"730.0\"\n"
             "SPECTRAL_NORM \"1.0\"\n\nNUMBER_OF_FIELDS 37\nBEGIN_DATA_FORMAT\nSAMPLE_ID";
        // The 36 bands from 380 to 730 nm are 10 nm apart; with SAMPLE_ID in front they make the
        // 37 fields announced above.
        for (int k = 0; k < 36; ++k)
            f << " SPEC_" << 380 + 10 * k;
        f << "\nEND_DATA_FORMAT\n\nNUMBER_OF_SETS 15\nBEGIN_DATA\n";
        for (const auto &[id, grid] : samples) {
            f << id;
            for (double v : grid) {
                // A field is a blank and the percentage with six decimals: a reflectance of 0.5
                // becomes " 50.000000", which leaves ample room in the 32 bytes.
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
        // The whole line is compared, so BEGIN_DATA_FORMAT does not start the data here.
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
        // A row holds the name, then X, Y, Z, then L, a, b. The XYZ values are read just to get
        // past them.
        ASSERT_TRUE(s >> id >> x >> y >> z >> l >> a >> b) << line;
        ASSERT_TRUE(ours.count(id)) << id;
        const auto &o = ours[id];
        // This is the CIE 1976 difference, the straight distance in Lab: differences of 0.006, 0
        // and 0.008 give 0.01, which is exactly the limit below.
        const double de = std::sqrt((o[0] - l) * (o[0] - l) + (o[1] - a) * (o[1] - a) + (o[2] - b) * (o[2] - b));
        worst = std::max(worst, de);
        // Both integrate at 1 nm with the samples interpolated; what remains is the observer
        // table (ours 5 nm to 780 nm, four decimals) against spec2cie's own.
        EXPECT_LE(de, 0.01) << id << ": ours " << o[0] << " " << o[1] << " " << o[2] << ", spec2cie " << l << " " << a
                            << " " << b;
        ++compared;
    }
    // Without this count a result file with no data rows would pass, since the loop would have
    // compared nothing.
    EXPECT_EQ(compared, 15);
    std::printf("largest difference to spec2cie: %.4f dE76\n", worst);
}

TEST(ColourDbIdb, AnInkBookTravelsThroughAnArchive)
{
    TestTree from;
    ASSERT_NE(from.idb(), nullptr);
    qxtest::ScratchDir dir;
    const std::string path = dir / "book.fp";
    // The buffer starts with a mark in it, so the empty text expected after the export shows that
    // success clears the message.
    char message[256] = "x";
    {
        FilePacker *fp = FilePacker_Open(path.c_str(), FILEPACKER_CREATE, "ink books");
        ASSERT_NE(fp, nullptr);
        ASSERT_EQ(from.idb()->ExportInkBookFP(fp, "tcs", message), 0) << message;
        EXPECT_STREQ(message, "");
        // A book that is not there fails by itself and does not spoil the archive: it still closes
        // with 0, and the book packed before it is imported below.
        EXPECT_EQ(from.idb()->ExportInkBookFP(fp, "Missing", message), -1);
        EXPECT_STREQ(message, "Ink book file not found: Missing");
        ASSERT_EQ(FilePacker_Close(fp), 0);
    }
    // The target is an empty tree, so whatever the import stores there comes from the archive.
    cdbtest::DbTree to;
    TIdb db(to.lib.get());
    FilePacker *fp = FilePacker_Open(path.c_str(), FILEPACKER_READ, nullptr);
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(db.ImportInkBookFP(fp, nullptr, nullptr, message), 0) << message;
    FilePacker_Close(fp);
    EXPECT_TRUE(to.exists("w/idb/cb_TCS_pos.res"));
    EXPECT_EQ(db.GetNrOfInksInBook("TCS"), 15);
    TInk *ink = db.GetInk("TCS", "TCS12");
    ASSERT_NE(ink, nullptr);
    EXPECT_TRUE(ink->HasSpectrum());
    delete ink;
    // The same book again is refused and the tree stays as it is.
    const auto before = to.snapshot();
    // An archive is opened anew for each import. The comparison afterwards covers the path and
    // content of each file in the tree, so a half-written or left-over file would show as well.
    fp = FilePacker_Open(path.c_str(), FILEPACKER_READ, nullptr);
    EXPECT_EQ(db.ImportInkBookFP(fp, nullptr, nullptr, message), -1);
    EXPECT_STREQ(message, "Ink book exists already: TCS");
    FilePacker_Close(fp);
    EXPECT_EQ(to.snapshot(), before);
}

TEST(ColourDbIdb, AnArchiveWithFilesOutsideABookIsRefusedWhole)
{
    qxtest::ScratchDir dir;
    struct Case {
        const char *what, *entry;
    };
    // Each of these names goes into an archive behind a good position file. An import that stored
    // entry by entry would already have written the good one when it met the bad one, so the names
    // must be checked before the first write.
    const Case cases[] = {{"climbing out", "../cmn/cms.cfg"},
                          {"another folder", "cmn/cms.cfg"},
                          {"not a book file", "qxcms_proc.res"},
                          {"nested folder", "x_cdb/a/b.res"}};
    for (const Case &c : cases) {
        const std::string path = dir / "bad.fp";
        FilePacker *fp = FilePacker_Open(path.c_str(), FILEPACKER_CREATE, nullptr);
        // The smallest book that can be imported: one place and no colours. It goes in by itself
        // when the packer turns the second entry down.
        const std::string pos =
            "[General]\ncolourgroup=B\nnr_of_pages=1\nnr_of_columns=1\nnr_of_rows=1\nnr_of_colours=0\n";
        ASSERT_EQ(FilePacker_AddBuffer(fp, pos.data(), pos.size(), "cb_B_pos.res"), 0);
        // The packer may refuse a name itself. Then added is not 0, the archive holds just the
        // good book, and the import must succeed and store it. Otherwise the import must fail,
        // name the entry in its message and store nothing.
        const int added = FilePacker_AddBuffer(fp, "x", 1, c.entry);
        FilePacker_Close(fp);
        cdbtest::DbTree to;
        const auto before = to.snapshot();
        TIdb db(to.lib.get());
        char message[256] = {};
        fp = FilePacker_Open(path.c_str(), FILEPACKER_READ, nullptr);
        EXPECT_EQ(db.ImportInkBookFP(fp, nullptr, nullptr, message), added == 0 ? -1 : 0) << c.what;
        FilePacker_Close(fp);
        if (added == 0) {
            EXPECT_NE(std::string(message).find(c.entry), std::string::npos) << c.what << ": " << message;
        }
        EXPECT_EQ(to.snapshot().count("w/idb/cb_B_pos.res"), added == 0 ? 0u : 1u) << c.what;
    }
}

TEST(ColourDbIdb, InkModificationsAreValidOnlyWithNamesAndRisingPercentages)
{
    const double pct[3] = {25, 50, 100}, falling[3] = {50, 25, 100}, row[3] = {1, 2, 3};
    const double nan_row[3] = {1, std::nan(""), 3};
    const double *rows[3] = {row, row, row}, *bad_rows[3] = {row, nan_row, row};
    struct Case {
        const char *what, *book, *ink;
        const double *pct;
        const double *const *rows;
        int n;
        // The expected code is 0 for a valid modification, 1 for a bad book or ink name, and 2 for
        // bad percentages or values.
        int validity;
    };
    const Case cases[] = {{"valid", "Spot", "Red", pct, rows, 3, 0},
                          {"no book", "", "Red", pct, rows, 3, 1},
                          {"ink with a line break", "Spot", "R\ned", pct, rows, 3, 1},
                          {"falling percentages", "Spot", "Red", falling, rows, 3, 2},
                          {"value not a number", "Spot", "Red", pct, bad_rows, 3, 2},
                          {"no percentages", "Spot", "Red", pct, rows, 0, 2}};
    for (const Case &c : cases) {
        TInkModification m(c.book, c.ink, c.n, c.pct, c.rows, 0.4);
        EXPECT_EQ(m.GetValidity(), c.validity) << c.what;
        TInkModification copy(m);
        EXPECT_EQ(copy.GetValidity(), c.validity) << c.what;
        // An invalid modification gives no ink name, whether its names or its values were at
        // fault, and a copy behaves the same.
        EXPECT_EQ(copy.GetInkName() != nullptr, c.validity == 0) << c.what;
    }
    // The opacity makes the difference between the two versions below: with 0.4 the modification
    // asks for 711, without one for 79. The negative -5 counts as no opacity and is read back as
    // -1.
    TInkModification with(cases[0].book, "Red", 3, pct, rows, 0.4), without("Spot", "Red", 3, pct, rows, -5);
    EXPECT_EQ(with.RequiredKernelVersion(), 711);
    EXPECT_EQ(without.RequiredKernelVersion(), 79);
    EXPECT_EQ(without.GetOpacity(), -1);
    // The first index is the percentage step and the second the row: step 2 of row 1 is 3. Read
    // the other way round, it would be step 1 of row 2, which is 2.
    EXPECT_EQ(with.GetValue(2, 1), 3);
    EXPECT_EQ(with.GetPercentage(1), 50);
}

// A modification carries the key of its ink: the same ink without regard to case, kept by a
// copy; a modification with a bad name has none.
TEST(ColourDbIdb, AnInkModificationCarriesTheKeyOfItsInk)
{
    const double pct[2] = {50, 100}, row[2] = {1, 2};
    const double *rows[3] = {row, row, row};
    const TInkModification m("Spot", "Red", 2, pct, rows, -1);
    // InkId takes the ink first and the book second, the reverse of the modification's
    // constructor. The next line has the two swapped and must not match.
    EXPECT_TRUE(m.GetInkId().Same(InkId("RED", "spot")));
    EXPECT_FALSE(m.GetInkId().Same(InkId("Spot", "Red")));
    // The hash has to ignore case just as Same does; otherwise two keys that are equal could land
    // in different buckets of a hash table.
    EXPECT_EQ(m.GetInkId().hash, InkId::Hash("red", "SPOT"));
    const TInkModification copy(m);
    EXPECT_TRUE(copy.GetInkId().Same(m.GetInkId()));
    // An invalid modification, by its values or its names, has no key.
    const TInkModification flat("Spot", "Red", 0, pct, rows, -1);
    EXPECT_TRUE(flat.GetInkId().ink.empty());
    const TInkModification unnamed("", "Red", 2, pct, rows, -1);
    EXPECT_TRUE(unnamed.GetInkId().ink.empty());
    EXPECT_TRUE(unnamed.GetInkId().book.empty());
}

TEST(ColourDbIdb, NamesAndInkSets)
{
    char out[64];
    struct Case {
        const char *book, *ink, *book_form;
    };
    // The one-letter names are spelled out for the process book alone: "C" stays "C" in the book
    // "Spot". Blanks at the end of a name are dropped.
    for (const Case &c : {Case{"process", "C", "cyan"}, Case{"PROCESS", "k", "black"}, Case{"Spot", "C", "C"},
                          Case{"Spot", "Red 032  ", "Red 032"}}) {
        idb_book_ink_name(c.book, c.ink, out, sizeof out);
        EXPECT_STREQ(out, c.book_form) << c.book << "/" << c.ink;
    }
    EXPECT_EQ(TIdb::GetShortInkName("process", "Y", out, sizeof out), 0);
    EXPECT_STREQ(out, "yellow");
    // The pairs are an ink set's id and its family's id. The sets 4 and 22 are their own family;
    // the others belong to a family with another number.
    const std::pair<int, int> families[] = {{3, 2}, {6, 5}, {19, 7}, {20, 8}, {14, 13}, {21, 15}, {4, 4}, {22, 22}};
    for (auto [id, family] : families)
        EXPECT_EQ(idb_inkset_family(id), family) << id;
    cdbtest::DbTree t;
    TIdb db(t.lib.get());
    // No ink names are passed, so the count alone picks the set. No inks at all give the same set
    // 0 as four inks do, and five have no set, hence -1.
    for (auto [count, id] : std::vector<std::pair<int, int>>{{0, 0}, {4, 0}, {3, 1}, {1, 23}, {2, 24}, {5, -1}})
        EXPECT_EQ(db.GetInkSetId(count, nullptr, nullptr, 1), id) << count;
    ASSERT_EQ(db.CreateBook("wqz1000c", nullptr, 1, 3, 1, 0), 0);
    const char *const standard[] = {"Red 032", "Red 032 2X", "Trans. White"};
    for (int column = 0; column < 3; ++column) {
        TInk ink = cdbtest::lab_ink(t.lib, 50, 50, 20);
        ASSERT_EQ(db.AddObjectToBook("wqz1000c", 0, column, 0, &ink, standard[column], false), 0);
    }
    // A colour counts as plain when a standard book holds it and its name has no addition such as
    // "2X" or "Trans.". Case does not matter, and "Blue" fails because the book does not have it.
    EXPECT_TRUE(db.IsPlainStandardColour("red 032"));
    EXPECT_FALSE(db.IsPlainStandardColour("Red 032 2X"));
    EXPECT_FALSE(db.IsPlainStandardColour("Trans. White"));
    EXPECT_FALSE(db.IsPlainStandardColour("Blue"));
}

TEST(ColourDbIdb, ABookWithAnUnreadableInkMovesAside)
{
    TestTree t;
    ASSERT_NE(t.idb(), nullptr);
    // The undamaged book comes first, since the result reads the other way round from a success
    // code: false means that nothing was wrong, true that the book was moved aside.
    EXPECT_FALSE(t.idb()->CheckBook("TCS", nullptr));
    // Damage one ink of the group file on disk.
    const std::string group = t.root + "/w/idb/idb_TCS_gen.res";
    std::string text;
    {
        std::ifstream in(group);
        std::stringstream s;
        s << in.rdbuf();
        text = s.str();
    }
    // The text keeps its length, as both pieces have 9 characters, and just the count changes: the
    // ink now announces 99 values where 36 follow.
    text.replace(text.find("4:spec 36"), 9, "4:spec 99");
    std::ofstream(group) << text;
    // A new database is used because the tree's own one has looked at this book already and might
    // not read the damaged file again.
    TIdb db(t.lib.get());
    // The second argument asks for a folder that climbs out of the ink database. It is not
    // followed: the files land in corrupt_inkbooks, and the last check shows that no folder was
    // made at the place asked for.
    EXPECT_TRUE(db.CheckBook("tcs", "../elsewhere"));
    EXPECT_TRUE(fs::exists(t.root + "/w/idb/corrupt_inkbooks/idb_TCS_gen.res"));
    EXPECT_TRUE(fs::exists(t.root + "/w/idb/corrupt_inkbooks/cb_TCS_pos.res"));
    EXPECT_FALSE(fs::exists(group));
    EXPECT_FALSE(db.IsBook("TCS"));
    EXPECT_FALSE(fs::exists(t.root + "/w/elsewhere"));
}

TEST(ColourDbIdb, InksFromColoursNearestInksAndTheSearchAcrossBooks)
{
    TestTree t;
    TIdb *db = t.idb();
    ASSERT_NE(db, nullptr);
    // A measured ink from three tint steps of the TCS09 sample (a red) on white paper.
    const auto samples = tcs_spectra();
    ASSERT_EQ(samples.size(), 15u);
    // Index 8 is the ninth sample, TCS09. The paper is flat at 0.9 over the 36 wavelengths.
    std::vector<double> paper(36, 0.9), full = samples[8].second;
    std::vector<TInkColor> steps;
    const double pct[3] = {100, 25, 50};
    for (double p : pct) {
        std::vector<double> v(36);
        // The step lies on the straight line between paper and sample: at 25 percent a quarter of
        // the way, at 100 percent on the sample itself, which is why TCS09 is at no distance
        // further down.
        for (int k = 0; k < 36; ++k)
            v[size_t(k)] = paper[size_t(k)] + (full[size_t(k)] - paper[size_t(k)]) * p / 100;
        steps.push_back(TInkColor{"spec", v});
    }
    // The steps are handed in as 100, 25, 50 and come back sorted as raster values, 1 - percentage
    // / 100: the full tone is 0, then 0.5 and 0.75, and the paper is added as 1. With no book
    // given, the ink goes into the book "nonsaveable".
    TInk *red = db->NewInkFromColours(nullptr, "Red", 3, pct, steps.data(), TInkColor{"spec", paper}, 0.2);
    ASSERT_NE(red, nullptr);
    EXPECT_TRUE(red->IsRealInk());
    EXPECT_EQ(red->GetOpacity(), 0.2);
    std::vector<double> tints;
    ASSERT_EQ(red->GetRasterTints(&tints), 0);
    EXPECT_EQ(tints, (std::vector<double>{0.0, 0.5, 0.75, 1.0}));
    EXPECT_EQ(db->GetNrOfInksInBook("nonsaveable"), 1);
    // The nearest inks of the TCS book to it: TCS09 itself first, at no distance.
    std::vector<std::string> names;
    std::vector<double> de;
    ASSERT_EQ(db->FindNearestInks("TCS", red, 0, 3, &names, &de), 3);
    EXPECT_EQ(names[0], "TCS09");
    EXPECT_NEAR(de[0], 0, 1e-9);
    EXPECT_LE(de[1], de[2]);
    delete red;
    EXPECT_EQ(db->GetNrOfInksInBook("nonsaveable"), 0); // a scratch ink goes with its last holder
    // The search: given book, listed books, then every stored book.
    char found[256];
    const char *const books[] = {"Missing", "nonsaveable"};
    // The first two stages find nothing: "Missing" does not exist, and "nonsaveable" is empty
    // since red was deleted. The ink turns up among the stored books, and found receives that
    // book's name. When the search fails, found is emptied.
    EXPECT_EQ(db->SearchInk("tcs03", "Missing", books, 2, found), 0);
    EXPECT_STREQ(found, "TCS");
    EXPECT_EQ(db->SearchInk("Nowhere", nullptr, books, 2, found), -1);
    EXPECT_STREQ(found, "");
}

TEST(ColourDbIdb, StandardBookInksHaveFullAndShortNames)
{
    struct Case {
        const char *book, *ink, *full;
    };
    // A full name is made of a fixed word, the ink's name and the book's letter, which the book's
    // id decides. A name that has this form already is not wrapped again. The entry with the word
    // in lower case and no letter at the end does not have it, so it is wrapped as a whole.
    const Case full_names[] = {{"wqz1000c", "185", "VELMORA 185 C"},
                               {"WQZ1000C", "185", "VELMORA 185 C"},
                               {"tqbsu", "185", "VELMORA 185 U"},
                               {"wqz1000m", "Warm Red", "VELMORA Warm Red M"},
                               {"JyxGuide", "7", "VELMORA 7 C"},
                               {"wqz1000c", "VELMORA 185 C", "VELMORA 185 C"},
                               {"wqz1000c", "velmora 185", "VELMORA velmora 185 C"},
                               {"Spot", "185", "185"}};
    char out[256];
    for (const Case &c : full_names) {
        EXPECT_EQ(TIdb::GetFullInkName(c.book, c.ink, out, sizeof out), 0);
        EXPECT_STREQ(out, c.full) << c.book << "/" << c.ink;
        EXPECT_EQ(TIdb::GetInkDisplayName(c.book, c.ink, out, sizeof out), 0);
        EXPECT_STREQ(out, c.full);
    }
    struct Short {
        const char *book, *full, *ink;
        int32_t result;
    };
    // The result -2 means that the book is a standard one but the name lacks the composed form;
    // the name is then copied out unchanged. Outside the standard books a name passes through with
    // 0. The endings CVC, CVU and PC are taken off like a single letter, and so are blanks around
    // the name.
    const Short short_names[] = {{"wqz1000c", "VELMORA 185 C", "185", 0},
                                 {"wqz1000c", "  VELMORA Warm Red CVC ", "Warm Red", 0},
                                 {"tqbsu", "VELMORA 185 CVU", "185", 0},
                                 {"wqz1000c", "VELMORA 185 PC", "185", 0},
                                 {"wqz1000c", "185 C", "185 C", -2},
                                 {"wqz1000c", "VELMORA 185", "VELMORA 185", -2},
                                 {"Spot", "VELMORA 185 C", "VELMORA 185 C", 0},
                                 {"process", "K", "black", 0}};
    for (const Short &c : short_names) {
        EXPECT_EQ(TIdb::GetShortInkName(c.book, c.full, out, sizeof out), c.result) << c.full;
        EXPECT_STREQ(out, c.ink) << c.book << "/" << c.full;
    }
    // Back from a display name: a name that is not composed stays as given.
    EXPECT_EQ(TIdb::GetInkNameFromDisplayName("wqz1000u", "VELMORA 123 U", out, sizeof out), 0);
    EXPECT_STREQ(out, "123");
    EXPECT_EQ(TIdb::GetInkNameFromDisplayName("wqz1000u", "Plain", out, sizeof out), 0);
    EXPECT_STREQ(out, "Plain");
    // With no buffer to write to the call fails, which differs from a name that needs no change:
    // that one is copied and gives 0.
    EXPECT_EQ(TIdb::GetFullInkName("wqz1000c", "185", nullptr, 0), -1);
    int32_t count = 0;
    const char *const *ids = TIdb::StandardBookIds(&count);
    ASSERT_EQ(count, 9);
    for (int32_t i = 0; i < count; ++i)
        EXPECT_TRUE(TIdb::IsStandardBookId(ids[i])) << ids[i];
    EXPECT_TRUE(TIdb::IsStandardBookId("JYXGUIDE"));
    EXPECT_FALSE(TIdb::IsStandardBookId("wqz747c"));
    EXPECT_FALSE(TIdb::IsStandardBookId(nullptr));
    // The letter is the one that ends a full name of that book. A book outside the table has none
    // and gives 0.
    EXPECT_EQ(TIdb::StandardBookLetter("tqmxc"), 'C');
    EXPECT_EQ(TIdb::StandardBookLetter("Spot"), 0);
}

TEST(ColourDbIdb, TheStandardBookOfAnInkIsTheFirstInTableOrderThatHoldsIt)
{
    cdbtest::DbTree t;
    TIdb db(t.lib.get());
    const double lab[3] = {50, 60, 40};
    // The books are created in an order that differs from the table's: "tqbsu" comes first here,
    // yet "wqz1000m" is the answer. "Spot" holds the ink too, but it is not a standard book and so
    // does not count.
    for (const char *book : {"tqbsu", "wqz1000m", "Spot"}) {
        ASSERT_EQ(db.CreateBook(book, nullptr, 1, 2, 1, 0), 0);
        ASSERT_EQ(tcdb_add_ink_lab(&db, book, nullptr, "185", 0, lab), 0);
    }
    ASSERT_EQ(tcdb_add_ink_lab(&db, "Spot", nullptr, "Only Spot", 0, lab), 0);
    // The buffer starts with old text, and a later search that fails must empty it, so a caller
    // cannot take an earlier answer for the new one.
    char out[256] = "stale";
    EXPECT_TRUE(db.FindStandardBookOfInk("185", out, sizeof out));
    EXPECT_STREQ(out, "wqz1000m");
    EXPECT_FALSE(db.FindStandardBookOfInk("Only Spot", out, sizeof out));
    EXPECT_STREQ(out, "");
    EXPECT_FALSE(db.FindStandardBookOfInk("", out, sizeof out));
    // Abbreviations: the ink's own, else the name given.
    TInk abbreviated(t.lib.get(), TInkColor{"lab", {50, 60, 40}});
    abbreviated.SetAbbreviation("R");
    ASSERT_EQ(db.CreateBook("Abbr", nullptr, 1, 1, 1, 0), 0);
    ASSERT_EQ(db.PutInkAtPosition("Abbr", 0, 0, 0, &abbreviated, "Rubine", false), 0);
    // Neither an unknown ink nor a missing book is an error here: the call returns 0 and the name
    // given stands in for the abbreviation. "185" in "Spot" was stored without one and gives its
    // own name too.
    for (const auto &[book, ink, abbreviation] :
         {std::tuple{"Abbr", "Rubine", "R"}, std::tuple{"Spot", "185", "185"}, std::tuple{"Abbr", "Unknown", "Unknown"},
          std::tuple{"Missing", "Rubine", "Rubine"}}) {
        EXPECT_EQ(db.GetInkAbbreviation(book, ink, out, sizeof out), 0);
        EXPECT_STREQ(out, abbreviation) << book << "/" << ink;
    }
    EXPECT_EQ(db.GetInkAbbreviation("Abbr", "Rubine", nullptr, 0), -1);
}

TEST(ColourDbIdb, ATintOfAMeasuredInkIsAnInkWhoseFullToneIsTheTint)
{
    cdbtest::DbTree t;
    // The tints are scratch inks that live in "nonsaveable", which is why the number of inks in
    // that book shows below whether they were given back.
    TIdb db(t.lib.get());
    // One value per sample keeps the arithmetic plain: paper 0.9, 25 % 0.7, 50 % 0.5, solid 0.1.
    auto colour = [](double v) { return TInkColor{"spec", std::vector<double>(36, v)}; };
    const double pct[3] = {25, 50, 100};
    const TInkColor steps[3] = {colour(0.7), colour(0.5), colour(0.1)};
    TInk *ink = db.NewInkFromColours(nullptr, "Green", 3, pct, steps, colour(0.9), 0.1);
    ASSERT_NE(ink, nullptr);
    struct Case {
        double tint;
        const char *name;
        std::vector<double> tints; // raster values of the tint ink, full tone first
        double full;               // its full tone
    };
    // At 75 % the steps beneath are scaled up, 50 to 50 / 0.75 = 66.7 % and 25 to 33.3 %, kept as
    // 0.333 and 0.667. The full tone lies halfway between the steps 50 and 100: 0.5 - 0.4 * 25 /
    // 50 = 0.3. At 10 % no step lies beneath, so full tone and paper remain, and the full tone is
    // a mix of paper and the 25 % step: 0.9 - 0.2 * 10 / 25 = 0.82.
    const Case cases[] = {{50, "Green 50%", {0.0, 0.5, 1.0}, 0.5},
                          {75, "Green 75%", {0.0, 1 - 50 / 0.75 / 100, 1 - 25 / 0.75 / 100, 1.0}, 0.3},
                          {10, "Green 10%", {0.0, 1.0}, 0.9 - 0.2 * 10 / 25},
                          {100, "Green 100%", {0.0, 0.5, 0.75, 1.0}, 0.1}};
    for (const Case &c : cases) {
        TInk *tint = db.NewTintInk(ink, c.tint);
        ASSERT_NE(tint, nullptr) << c.tint;
        EXPECT_STREQ(tint->GetName(), c.name);
        std::vector<double> tints;
        ASSERT_EQ(tint->GetRasterTints(&tints), 0);
        ASSERT_EQ(tints.size(), c.tints.size()) << c.tint;
        for (size_t i = 0; i < tints.size(); ++i)
            EXPECT_NEAR(tints[i], c.tints[i], 1e-12) << c.tint << " step " << i;
        TInkColor full;
        ASSERT_EQ(tint->GetColourOnWhite(&full), 0);
        EXPECT_NEAR(full.values[0], c.full, 1e-12) << c.tint;
        delete tint;
    }
    EXPECT_EQ(db.GetNrOfInksInBook("nonsaveable"), 1) << "tints go with their last holder";
    // A tint must be above 0 and at most 100. NaN is among the bad ones because comparisons with
    // it are false, so a test for values that are too small or too large would let it through.
    for (double bad : {0.0, -5.0, 100.5, std::nan("")})
        EXPECT_EQ(db.NewTintInk(ink, bad), nullptr) << bad;
    TInk lab(t.lib.get(), TInkColor{"lab", {50, 0, 0}});
    EXPECT_EQ(db.NewTintInk(&lab, 50), nullptr) << "a colour-defined ink has no measured tints";
    EXPECT_EQ(db.NewTintInk(nullptr, 50), nullptr);
    delete ink;
}

TEST(ColourDbIdb, AnInkFromAProcessColourKeepsTheProcessAndValues)
{
    qxtest::ColourDbTree tree;
    TIdb db(tree.library().get());
    const double cmyk[4] = {100, 0, 0, 0};
    // The buffer holds old text at first, so the checks show that it is written on success and,
    // further down, emptied on failure.
    char stored[kDbNameMax + 1] = "stale";
    TInk *cyan = db.NewInkFromProcessColour("CMYK", cmyk, 4, "Cyan", stored);
    ASSERT_NE(cyan, nullptr);
    EXPECT_STREQ(stored, "Cyan");
    EXPECT_STREQ(cyan->GetName(), "Cyan");
    TInkColor c;
    ASSERT_EQ(cyan->GetColourOnWhite(&c), 0);
    EXPECT_EQ(c, (TInkColor{"cmyk", {100, 0, 0, 0}})) << "the process as the database spells it";
    // The wanted name is taken: the position's name instead.
    TInk *again = db.NewInkFromProcessColour("cmyk", cmyk, 4, "Cyan", stored);
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(stored, "ink1");
    // The two inks are deleted after the name check and not before: a scratch ink leaves the book
    // with its last holder, and "Cyan" would then be free again.
    delete again;
    delete cyan;
    qxtest::ErrorCapture errors;
    // The four refusals cover a value count that does not fit the process, an unknown process, a
    // value that is not a number, and missing values. None of them may leave a scratch ink behind,
    // which the last check counts.
    const double nan4[4] = {std::nan(""), 0, 0, 0};
    EXPECT_EQ(db.NewInkFromProcessColour("cmyk", cmyk, 3, "X", stored), nullptr) << "not the channel count";
    EXPECT_STREQ(stored, "");
    EXPECT_EQ(db.NewInkFromProcessColour("no such process", cmyk, 4, "X", stored), nullptr);
    EXPECT_EQ(db.NewInkFromProcessColour("cmyk", nan4, 4, "X", stored), nullptr);
    EXPECT_EQ(db.NewInkFromProcessColour("cmyk", nullptr, 4, "X", stored), nullptr);
    EXPECT_EQ(db.GetNrOfInksInBook("nonsaveable"), 0);
}

TEST(ColourDbIdb, AModifiedInkPrintsEachPercentageAsTheInkPrintsTheTablesValue)
{
    cdbtest::DbTree t;
    TIdb db(t.lib.get());
    ASSERT_EQ(db.CreateBook("Spot", nullptr, 1, 2, 2, 0), 0);
    auto colour = [](double v) { return TInkColor{"spec", std::vector<double>(36, v)}; };
    // The measured ink is flat over the spectrum, so a single number stands for a whole colour:
    // paper 0.9, then 0.7, 0.5 and 0.1 at 25, 50 and 100 percent.
    TInkSeries white;
    white.substrate = colour(0.9);
    white.concentrations = {25, 50, 100};
    white.colors = {colour(0.7), colour(0.5), colour(0.1)};
    // The caller's ink can be deleted at once, since this one was stored in the book "Spot"; the
    // count of 1 shows that it stays there.
    delete db.NewMeasuredInk("Spot", "Green", white, TInkSeries(), TInkSeries());
    ASSERT_EQ(db.GetNrOfInksInBook("Spot"), 1);
    // The table reads column by column: where the modified ink is asked for 50 %, it prints what
    // the stored ink prints at 60 %, while 0 and 100 stay where they are. The first row is the one
    // for white; the others are 0 throughout.
    const double pct[3] = {0, 50, 100}, on_white[3] = {0, 60, 100}, other[3] = {0, 0, 0};
    const double *const rows[3] = {on_white, other, other};
    char stored[kDbNameMax + 1];
    TInk *modified = db.NewModifiedInk(TInkModification("Spot", "Green", 3, pct, rows, 0.3), stored);
    ASSERT_NE(modified, nullptr);
    EXPECT_STREQ(stored, "Green");
    std::vector<TInkColor> colours;
    ASSERT_EQ(modified->GetRasterColors(&colours, -1), 0);
    ASSERT_EQ(colours.size(), 3u); // 100 %, 50 %, the paper
    EXPECT_NEAR(colours[0].values[0], 0.1, 1e-12);
    // The 60 % tone lies 10 of the 50 points from the step 50 to the step 100, so it is 0.5 - 0.4
    // * 10 / 50 = 0.42.
    EXPECT_NEAR(colours[1].values[0], 0.5 + (0.1 - 0.5) * 10 / 50, 1e-12); // the ink at 60 %
    EXPECT_NEAR(colours[2].values[0], 0.9, 1e-12);
    EXPECT_EQ(modified->GetOpacity(), 0.3);
    delete modified;
    const double falling[2] = {50, 40};
    const double *const two[3] = {on_white, on_white, on_white};
    // An ink that is in the book but defined by a Lab colour: the last of the three cases below is
    // refused for want of measured tints and not because the ink is missing.
    TInk lab(t.lib.get(), TInkColor{"lab", {50, 0, 0}});
    ASSERT_EQ(db.PutInkAtPosition("Spot", 0, 1, 0, &lab, "Flat", false), 0);
    qxtest::ErrorCapture errors;
    // The cases are falling percentages, an ink the book does not hold and an ink without measured
    // steps. The count after the loop shows that no scratch ink is left from them.
    for (const TInkModification &m :
         {TInkModification("Spot", "Green", 2, falling, two, -1), TInkModification("Spot", "Missing", 3, pct, rows, -1),
          TInkModification("Spot", "Flat", 3, pct, rows, -1)})
        EXPECT_EQ(db.NewModifiedInk(m), nullptr);
    EXPECT_EQ(db.GetNrOfInksInBook("nonsaveable"), 0);
}

TEST(ColourDbIdb, AMeasuredInkFromRawArraysKeepsItsStepsOnEachBackground)
{
    cdbtest::DbTree t;
    TIdb db(t.lib.get());
    // Spectra flat at one value each: white paper 0.9, steps given out of order.
    const double pct[3] = {100, 25, 50};
    // The values lie one step after the other, 36 for each, in the order of the percentages: the
    // first 36 belong to 100 %, the next to 25 % and the last to 50 %.
    std::vector<double> white_values, grey_values;
    for (double v : {0.1, 0.7, 0.5})
        white_values.insert(white_values.end(), 36, v);
    for (double v : {0.05, 0.3})
        grey_values.insert(grey_values.end(), 36, v);
    const std::vector<double> paper(36, 0.9), grey_paper(36, 0.4);
    const double grey_pct[2] = {100, 50};
    // The structure carries the step count and pointers into the arrays above, but not the length
    // of a spectrum; that is passed to the call itself as 36.
    const TInkMeasuredData white{3, pct, white_values.data(), paper.data()};
    const TInkMeasuredData grey{2, grey_pct, grey_values.data(), grey_paper.data()};
    TInk *ink = db.NewMeasuredInkFromData(nullptr, "Raw Green", "spec", 36, white, grey);
    ASSERT_NE(ink, nullptr);
    EXPECT_TRUE(ink->IsRealInk());
    EXPECT_STREQ(ink->GetName(), "Raw Green");
    std::vector<double> tints;
    ASSERT_EQ(ink->GetRasterTints(&tints), 0);
    EXPECT_EQ(tints, (std::vector<double>{0.0, 0.5, 0.75, 1.0}));
    TInkColor full;
    ASSERT_EQ(ink->GetColourOnWhite(&full), 0);
    EXPECT_EQ(full.values, std::vector<double>(36, 0.1)) << "the highest percentage is the full tone";
    // The cast confirms that the ink is held as a measured one and opens its series: 0 is white, 1
    // is grey, and 2 is a third background that was not given and so stays empty.
    const auto *real = dynamic_cast<const TRealInk *>(ink->GetInkRep());
    ASSERT_NE(real, nullptr);
    // Sorting has to move the colours along with their percentages: the first step is now 25 %,
    // and its colour is 0.7, the second block of the input.
    EXPECT_EQ(real->Series(0).concentrations, (std::vector<double>{25, 50, 100}));
    EXPECT_EQ(real->Series(0).colors[0].values, std::vector<double>(36, 0.7));
    EXPECT_EQ(real->Series(1).concentrations, (std::vector<double>{50, 100}));
    EXPECT_EQ(real->Series(1).substrate.values, grey_paper);
    EXPECT_TRUE(real->Series(2).empty());
    delete ink;

    // Lab data of three values a colour makes an ink too.
    const double lab_pct[1] = {100}, lab_full[3] = {50, 60, 20}, lab_paper[3] = {95, 0, -2};
    TInk *lab =
        db.NewMeasuredInkFromData(nullptr, "Raw Red", "lab", 3, TInkMeasuredData{1, lab_pct, lab_full, lab_paper});
    ASSERT_NE(lab, nullptr);
    delete lab;

    // Data that cannot make an ink is refused, and nothing is stored.
    const int32_t before = db.GetNrOfInksInBook("nonsaveable");
    const double repeated[3] = {50, 25, 50}, outside[3] = {25, 50, 101}, zero[3] = {0, 50, 100};
    std::vector<double> nan_values = white_values;
    // Index 40 is the fifth value of the second step, since the first step takes 0 to 35. A check
    // that looked at the first spectrum alone would miss it.
    nan_values[40] = std::nan("");
    struct Case {
        const char *what;
        const char *name;
        const char *process;
        int32_t count;
        TInkMeasuredData white;
        TInkMeasuredData grey;
    };
    // The inner braces hold the step count, the percentages, the values and the substrate. Empty
    // braces mean no measurement on grey, which is allowed; on white at least one step is
    // required.
    const Case cases[] = {
        {"no step on white", "A", "spec", 36, {0, pct, white_values.data(), paper.data()}, {}},
        {"too many steps", "A", "spec", 36, {kMeasuredDataMaxSteps + 1, pct, white_values.data(), paper.data()}, {}},
        {"negative steps on grey", "A", "spec", 36, white, {-1, pct, white_values.data(), paper.data()}},
        {"a repeated percentage", "A", "spec", 36, {3, repeated, white_values.data(), paper.data()}, {}},
        {"a percentage above 100", "A", "spec", 36, {3, outside, white_values.data(), paper.data()}, {}},
        {"a percentage of 0", "A", "spec", 36, {3, zero, white_values.data(), paper.data()}, {}},
        {"a value that is not a number", "A", "spec", 36, {3, pct, nan_values.data(), paper.data()}, {}},
        {"no substrate", "A", "spec", 36, {3, pct, white_values.data(), nullptr}, {}},
        {"no values", "A", "spec", 36, {3, pct, nullptr, paper.data()}, {}},
        {"a spectrum of the wrong length", "A", "spec", 31, white, {}},
        {"Lab of four values", "A", "lab", 4, white, {}},
        {"too many device values", "A", "cmyk", kInkColorMaxValues + 1, white, {}},
        {"no process", "A", nullptr, 36, white, {}},
        {"no name", nullptr, "spec", 36, white, {}},
        {"an empty name", "", "spec", 36, white, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(db.NewMeasuredInkFromData(nullptr, c.name, c.process, c.count, c.white, c.grey), nullptr) << c.what;
    EXPECT_EQ(db.GetNrOfInksInBook("nonsaveable"), before);
}

TEST(ColourDbIdb, ABookIdIsFoundByItsTitle)
{
    cdbtest::DbTree t;
    const double pct[1] = {100}, full[3] = {50, 60, 20}, paper[3] = {95, 0, -2};
    {
        TIdb db(t.lib.get());
        // A downloaded library (kept in an "sc_" file) and a plain book that share a title.
        for (const auto &[name, kind, id] : {std::tuple{"dl", 2, "a1b2c3"}, std::tuple{"plain", 1, "plain2"}}) {
            ASSERT_EQ(db.CreateBook(name, nullptr, 1, 2, 2, kind), 0);
            TInk *ink = db.NewMeasuredInkFromData(name, "Red", "lab", 3, TInkMeasuredData{1, pct, full, paper});
            ASSERT_NE(ink, nullptr) << name;
            delete ink;
            // The working book is stored under another id with a title: "dl" becomes "a1b2c3".
            // Both books get the same title, so the lookup below has to choose between them.
            ASSERT_EQ(db.FlushBookAs(name, id, "Spring Reds", nullptr), 0) << name;
        }
    }
    TIdb db(t.lib.get());
    struct Case {
        const char *title;
        int32_t form;
        const char *id;
    };
    // Form 2 looks through the stored books and wants the exact case, so "spring reds" finds
    // nothing. Form 1 knows the standard books' titles and ignores case there, and form 0 finds
    // titles of both kinds. Where two stored books share the title, the downloaded one is given. A
    // title that is not found comes back as it went in, still with the result 0.
    const Case cases[] = {
        {"Spring Reds", 2, "a1b2c3"},        {"Spring Reds", 0, "a1b2c3"},
        {"spring reds", 2, "spring reds"},   {"Unknown Library", 0, "Unknown Library"},
        {"VELMORA Coated", 0, "wqz1000c"},   {"velmora tqmx coated", 1, "tqmxc"},
        {"VELMORA JyxGuide", 0, "JyxGuide"}, {"VELMORA Coated", 2, "VELMORA Coated"},
    };
    for (const Case &c : cases) {
        char out[256];
        ASSERT_EQ(db.GetBookId(c.title, out, sizeof out, c.form), 0) << c.title;
        EXPECT_STREQ(out, c.id) << c.title << " form " << c.form;
    }
    // The id "a1b2c3" needs 7 bytes with its terminating zero and the buffer has 6, so the call
    // fails and empties the buffer.
    char small[6] = "xxxxx";
    EXPECT_EQ(db.GetBookId("Spring Reds", small, sizeof small, 2), -1) << "an id is never cut";
    EXPECT_STREQ(small, "");
    EXPECT_EQ(db.GetBookId(nullptr, small, sizeof small), -1);
    EXPECT_EQ(db.GetBookId("Spring Reds", nullptr, 10), -1);
}

TEST(ColourDbIdb, AnInkFindsItsGroupsPrintingTechnique)
{
    TestTree t;
    ASSERT_NE(t.idb(), nullptr);
    // The ink belongs to the caller and is held by a unique_ptr, while the technique it gives out
    // below is used through a plain pointer and not deleted.
    std::unique_ptr<TInk> ink(t.idb()->GetInk("TCS", "TCS01"));
    ASSERT_TRUE(ink);
    TObj *pit = nullptr;
    ASSERT_EQ(ink->GetPit(&pit), 0);
    ASSERT_NE(pit, nullptr);
    EXPECT_TRUE(static_cast<TRealPit *>(pit)->HasDgc());
    TInk loose(t.lib.get(), TInkColor{"lab", {50, 0, 0}});
    EXPECT_EQ(loose.GetPit(&pit), -1) << "an ink of no group has no technique";
}

TEST(ColourDbIdb, ModifiedAndExtraMeasurementFlagsAreKeptWithTheGroup)
{
    TestTree t;
    TIdb *db = t.idb();
    ASSERT_NE(db, nullptr);
    {
        // The caller's ink is gone at the end of this block, before anything is written. The flags
        // therefore have to reach what the book keeps and may not stay in the object handed out.
        std::unique_ptr<TInk> ink(db->GetInk("TCS", "TCS02"));
        ASSERT_TRUE(ink);
        ASSERT_EQ(ink->SetModified(true), 0);
        ASSERT_EQ(ink->SetExtraMeasurements(true), 0);
    }
    // Any change writes the group, and the flags with it.
    ASSERT_EQ(db->SetNrOfPagesInBook("TCS", 2), 0);
    int32_t p, c, r;
    ASSERT_EQ(db->GetFreePositionInBook("TCS", &p, &c, &r), 0);
    TInk add = cdbtest::lab_ink(t.lib, 60, 10, 10);
    ASSERT_EQ(db->PutInkAtPosition("TCS", p, c, r, &add, "Added", false), 0);
    ASSERT_EQ(db->FlushBook("TCS", nullptr), 0);
    TIdb again(t.lib.get());
    // The untouched TCS03 is read as well, to show that the flags belong to one ink and not to the
    // whole group.
    std::unique_ptr<TInk> flagged(again.GetInk("TCS", "TCS02")), plain(again.GetInk("TCS", "TCS03"));
    ASSERT_TRUE(flagged && plain);
    EXPECT_TRUE(flagged->IsModified());
    EXPECT_TRUE(flagged->HasExtraMeasurements());
    EXPECT_FALSE(plain->IsModified());
    EXPECT_FALSE(plain->HasExtraMeasurements());
}

namespace {
// Stores a book of one measured ink under each of the given ids with its title.
void StoreOneInkBooks(cdbtest::DbTree &t, std::initializer_list<std::pair<const char *, const char *>> books)
{
    const double pct[1] = {100}, full[3] = {50, 60, 20}, paper[3] = {95, 0, -2};
    TIdb db(t.lib.get());
    // The ASSERT macros of GoogleTest leave the function with a plain return, so a helper that
    // uses them has to return void.
    ASSERT_EQ(db.CreateBook("dl", nullptr, 1, 2, 2, 2), 0);
    TInk *ink = db.NewMeasuredInkFromData("dl", "Red", "lab", 3, TInkMeasuredData{1, pct, full, paper});
    ASSERT_NE(ink, nullptr);
    delete ink;
    // One working book is stored once for each id, so the stored books hold the same ink and
    // differ in id and title alone.
    for (const auto &[id, title] : books)
        ASSERT_EQ(db.FlushBookAs("dl", id, title, nullptr), 0);
}
} // namespace

// A stored book's display name comes from its position file: its inks are not read for it.
TEST(ColourDbIdb, ABooksTitleIsReadWithoutItsInks)
{
    cdbtest::DbTree t;
    StoreOneInkBooks(t, {{"a1b2c3", "Spring Reds"}, {"untitled", ""}});
    TIdb db(t.lib.get());
    std::string title = "left over";
    ASSERT_TRUE(db.ReadBookGUIName("A1B2C3", &title));
    EXPECT_EQ(title, "Spring Reds");
    // Both must be null: the title was found although neither the book nor its group of inks was
    // loaded.
    EXPECT_EQ(db.FindLoadedBook("a1b2c3"), nullptr);
    EXPECT_EQ(db.FindLoadedGroup("a1b2c3"), nullptr);
    // A book with an empty title is still found: the result is true and the title read before is
    // overwritten with nothing. A book that does not exist gives false.
    ASSERT_TRUE(db.ReadBookGUIName("untitled", &title));
    EXPECT_EQ(title, "");
    EXPECT_FALSE(db.ReadBookGUIName("no such book", &title));
    // This call gives the same title but reports in another way: 0 and -1 where ReadBookGUIName
    // gives true and false.
    EXPECT_EQ(db.GetBookGUIName("A1B2C3", &title), 0);
    EXPECT_EQ(title, "Spring Reds");
    EXPECT_EQ(db.GetBookGUIName("no such book", &title), -1);
    EXPECT_FALSE(db.ReadBookGUIName(nullptr, &title));
    // A loaded book answers with the name it holds.
    TDbBook *b = nullptr;
    ASSERT_EQ(db.db_get_book("a1b2c3", &b), 0);
    ASSERT_TRUE(db.ReadBookGUIName("a1b2c3", &title));
    EXPECT_EQ(title, "Spring Reds");
}

// The title is read from the position file's header alone: a damaged position after it does
// not hide the title (the book itself still cannot be loaded), a damaged header does.
TEST(ColourDbIdb, ABooksTitleComesFromTheHeaderOfItsPositionFile)
{
    cdbtest::DbTree t;
    StoreOneInkBooks(t, {{"lib0", "Spring Reds"}});
    const std::string pos = "w/idb/sc_lib0_pos.res";
    const std::string good = t.read(pos);
    const size_t at = good.find("position");
    ASSERT_NE(at, std::string::npos);
    std::string damaged = good;
    // The x goes right behind the first "=" after the word "position", so that entry can no longer
    // be read, while the lines before it stay as they were.
    damaged.insert(good.find('=', at) + 1, "x");
    t.write(pos, damaged);
    {
        TIdb db(t.lib.get());
        std::string title;
        ASSERT_TRUE(db.ReadBookGUIName("lib0", &title));
        EXPECT_EQ(title, "Spring Reds");
        TDbBook *b = nullptr;
        EXPECT_NE(db.db_get_book("lib0", &b), 0);
    }
    std::string headless = good;
    // Both spellings have 11 characters, so nothing else in the file moves; the header just lacks
    // its page count.
    headless.replace(headless.find("nr_of_pages"), 11, "nr_of_pagez");
    t.write(pos, headless);
    {
        TIdb db(t.lib.get());
        std::string title = "left over";
        // A failed read leaves the caller's string alone, unlike an empty title, which clears it.
        EXPECT_FALSE(db.ReadBookGUIName("lib0", &title));
        EXPECT_EQ(title, "left over");
    }
}

// A database keeps the titles it read, and answers with the current one whoever rewrites the
// book after it: another database, an edit of the file in place (same size), a removal.
TEST(ColourDbIdb, ABooksKeptTitleFollowsEveryRewrite)
{
    cdbtest::DbTree t;
    const double pct[1] = {100}, full[3] = {50, 60, 20}, paper[3] = {95, 0, -2};
    // The book is written through a database of its own, which is gone when the lambda returns, so
    // db below can learn of the change from the files alone. An earlier "lib0" is removed first,
    // as the new book is stored under the same id.
    auto store = [&](const char *title) {
        TIdb db(t.lib.get());
        if (db.IsBook("lib0")) {
            ASSERT_EQ(db.RemoveBook("lib0"), 0);
        }
        ASSERT_EQ(db.CreateBook("dl", nullptr, 1, 2, 2, 2), 0);
        TInk *ink = db.NewMeasuredInkFromData("dl", "Red", "lab", 3, TInkMeasuredData{1, pct, full, paper});
        ASSERT_NE(ink, nullptr);
        delete ink;
        ASSERT_EQ(db.FlushBookAs("dl", "lib0", title, nullptr), 0);
    };
    const std::string pos = "w/idb/sc_lib0_pos.res";
    // Back-dates the file past the clock tick in which it was written, so that its title is kept.
    auto settle = [&] {
        const auto when = fs::last_write_time(t.path(pos)) - std::chrono::seconds(5);
        fs::last_write_time(t.path(pos), when);
    };
    store("Spring Reds");
    ASSERT_TRUE(t.exists(pos));
    settle();
    TIdb db(t.lib.get());
    std::string title;
    for (int i = 0; i < 2; ++i) { // read, then kept
        ASSERT_TRUE(db.ReadBookGUIName("lib0", &title));
        EXPECT_EQ(title, "Spring Reds");
    }
    store("Autumn Reds"); // another database writes the book anew
    settle();
    ASSERT_TRUE(db.ReadBookGUIName("lib0", &title));
    EXPECT_EQ(title, "Autumn Reds");
    std::string text = t.read(pos); // edited in place, same size
    const auto at = text.find("Autumn");
    ASSERT_NE(at, std::string::npos);
    // "Autumn" and "Winter" both have six letters, so the size of the file cannot give the change
    // away.
    text.replace(at, 6, "Winter");
    {
        // Opening for reading and writing does not truncate: the bytes are replaced in the same
        // file, from the start. The file had been dated back by 5 seconds, so this write gives it
        // a different time, and settle must not follow here, or that difference could be lost.
        std::fstream f(t.path(pos), std::ios::in | std::ios::out | std::ios::binary);
        f.write(text.data(), std::streamsize(text.size()));
    }
    ASSERT_TRUE(db.ReadBookGUIName("lib0", &title));
    EXPECT_EQ(title, "Winter Reds");
    {
        TIdb other(t.lib.get());
        ASSERT_EQ(other.RemoveBook("lib0"), 0);
    }
    EXPECT_FALSE(t.exists(pos));
    EXPECT_FALSE(db.ReadBookGUIName("lib0", &title));
}

// The files of a stored book, byte for byte, against files the writer wrote before it was
// reworked: measured inks with tints on up to three backgrounds (encoded ones among them), colour
// inks of each process and type, a recipe, abbreviations and flags, names and a title whose
// characters are escaped, and reals of every magnitude (ties at the 17th digit, subnormals,
// negative zero, integers up to 1e22, any bit pattern). The book is stored under its own name,
// under another name and under another name protected, as the cloud sync stores it.
TEST(ColourDbIdb, AStoredBookKeepsItsBytes)
{
    cdbtest::DbTree t;
    TIdb db(t.lib.get());
    const char kBook[] = "Source Book";
    ASSERT_EQ(db.CreateBook(kBook, nullptr, 2, 3, 3, 2), 0);
    // The seed is fixed, so the generator gives the same numbers in each run, as the comparison
    // with stored files needs. The number and order of the draws are part of the expected bytes:
    // an ink added or moved changes the random values after it. The seed must not be 0, because
    // this shift generator would then give nothing but zeros.
    uint64_t state = 0x2545F4914F6CDD1Dull;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    // The values sit at borders of the number format: just below, at and above 1e-6, around 2^52,
    // from where doubles have no fraction any more, the smallest subnormal, both sides of the
    // smallest normal number, and the largest finite values.
    std::vector<double> edge = {0.0,
                                -0.0,
                                1.0,
                                100.0,
                                0.88,
                                -37.5,
                                1e-7,
                                9.9999999999999995e-7,
                                1e-6,
                                1.0000000000000002e-6,
                                0.30000000000000004,
                                123456789.125,
                                99.999999999999986,
                                4503599627370495.5,
                                4503599627370496.0,
                                4503599627370497.0,
                                5e-324,
                                2.2250738585072009e-308,
                                2.2250738585072014e-308,
                                1e300,
                                -1e-300,
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::lowest()};
    for (int k = 15; k <= 22; ++k) // integers written whole, then with an exponent
        for (double f : {1.0, 9.0, 1.2345678901234567})
            edge.push_back(f * std::pow(10.0, k));
    for (int k = 1; k <= 40; k += 2) // odd multiples of 2^-25, 2^-26: ties at the 17th digit
        for (int shift : {25, 26, 3})
            edge.push_back(std::ldexp(double(k), -shift) * (shift == 3 ? 1e-7 : 1.0));
    // The position runs on from one spectrum to the next, since a single one takes just 36 of the
    // 107 values. The ink made of this kind has 8 spectra with 288 values together, so the list is
    // gone through more than twice.
    size_t next_edge = 0;
    // 0: reflectances of four decimals, 1: reals in [0, 1), 2: the values above, 3: any finite
    // bit pattern.
    auto spectrum = [&](int kind) {
        std::vector<double> v(36);
        for (double &x : v) {
            if (kind == 0) {
                // The remainder runs from 0 to 10000, which gives 0.0000 to 1.0000 with both ends
                // included.
                x = double(next() % 10001) / 10000.0;
            } else if (kind == 1) {
                // The upper 53 bits, as many as a double's precision holds, are scaled by 2^-53,
                // so the result stays below 1.
                x = std::ldexp(double(next() >> 11), -53);
            } else if (kind == 2) {
                x = edge[next_edge++ % edge.size()];
            } else {
                // A random pattern can also be an infinity or NaN; such a draw is thrown away and
                // repeated. memcpy takes the bits over unchanged, with no conversion of the
                // number.
                do {
                    const uint64_t bits = next();
                    std::memcpy(&x, &bits, sizeof x);
                } while (!std::isfinite(x));
            }
        }
        return TInkColor{"spec", v};
    };
    auto series = [&](int kind, std::vector<double> tints) {
        TInkSeries s;
        s.substrate = spectrum(kind);
        for (double c : tints) {
            s.concentrations.push_back(c);
            s.colors.push_back(spectrum(kind));
        }
        return s;
    };
    // The places are filled down the rows, then across the columns: slot 5 is page 0, column 1,
    // row 2. The nine inks below take slots 0 to 8, so page 0 is full and page 1 stays empty.
    int slot = 0;
    auto put = [&](TInk &ink, const char *name) {
        const int at = slot++;
        return db.PutInkAtPosition(kBook, at / 9, at / 3 % 3, at % 3, &ink, name, false);
    };
    {
        // An encoded ink of the cloud: spectral tints on white.
        TInk ink(t.lib.get(), "Delta Gloss 100", series(0, {25, 50, 75, 100}), TInkSeries(), TInkSeries());
        ink.SetPrimaryDefinition(kInkSmartColour);
        ASSERT_EQ(put(ink, "Delta Gloss 100"), 0);
    }
    {
        // The name given to the constructor is a filler: the ink is stored under the name passed
        // to put, by which it is fetched again for its flags.
        TInk ink(t.lib.get(), "x", series(1, {10, 33.333333333333336, 66.666666666666671, 100}), series(1, {50, 100}),
                 series(0, {100}));
        ink.SetAbbreviation("D%[1]");
        ASSERT_EQ(put(ink, "Ink 50% [A]/B.c_d=e;f#g $x"), 0);
    }
    {
        TInk ink(t.lib.get(), "x", series(2, {5, 100}), series(2, {100}), series(2, {12.5, 100}));
        ASSERT_EQ(put(ink, "Edge \xc3\xbc\xe2\x80\x93 values"), 0); // UTF-8 name
    }
    {
        TInk ink(t.lib.get(), "x", series(3, {1e-3, 99.999999999999986}), TInkSeries(), TInkSeries());
        ASSERT_EQ(put(ink, "Any bits"), 0);
    }
    {
        auto *rep = new TRealInk(t.lib.get(), "x", series(0, {40, 100}), series(0, {100}), series(0, {100}));
        rep->SetPrimaryDefinition(kInkRecipe);
        std::string recipe;
        // The recipe holds each byte value once, the zero and both line break characters among
        // them. A writer that stopped at a zero byte or let a line break through into the file
        // would show here.
        for (int c = 0; c < 256; ++c)
            recipe.push_back(char(c));
        rep->SetRecipeStream(recipe);
        rep->SetPitName("offset coated");
        TInk ink(rep);
        ASSERT_EQ(put(ink, "Mixed.Recipe_1"), 0);
    }
    {
        TInk lab(t.lib.get(), TInkColor{"lab", {53.241, -0.0, -107.86000000000001}});
        ASSERT_EQ(put(lab, "Lab Blue"), 0);
        TInk xyz(t.lib.get(), TInkColor{"xyz", {41.24, 21.26, 1.9300000000000002}});
        ASSERT_EQ(xyz.SetInkType(kInkSmartColour), 0);
        xyz.SetAbbreviation("XYZ");
        ASSERT_EQ(put(xyz, "Encoded XYZ"), 0);
        const double values[4] = {0.1, 0.2, 0.7, 1e-9};
        TInk device(t.lib.get(), values, 4, "cmyk", 0.25);
        ASSERT_EQ(put(device, "Device [cmyk]"), 0);
        TInk spec(t.lib.get(), spectrum(1));
        ASSERT_EQ(put(spec, "Spectral colour"), 0);
    }
    // The flags of inks in the book.
    for (const auto &[ink, modified, extra] :
         {std::tuple{"Ink 50% [A]/B.c_d=e;f#g $x", true, true}, std::tuple{"Mixed.Recipe_1", false, true},
          std::tuple{"Spectral colour", true, false}}) {
        std::unique_ptr<TInk> in(db.GetInk(kBook, ink));
        ASSERT_TRUE(in) << ink;
        // The flags are set on inks fetched from the book, and before the first of the three
        // stores below, so that the three stored copies are written from the same state.
        ASSERT_EQ(in->SetModified(modified), 0);
        ASSERT_EQ(in->SetExtraMeasurements(extra), 0);
    }
    ASSERT_EQ(db.FlushBook(kBook, nullptr), 0);
    ASSERT_EQ(db.FlushBookAs(kBook, "Copy: 2 [B]", "Spring Reds & Blues; 100%", nullptr), 0);
    ASSERT_EQ(db.FlushBookAsWriteProtected(kBook, "lib7", "Library \"7\""), 0);
    const std::string expected = std::string(QX_TESTDATA_DIR) + "/qxcms/stored-book/";
    // A stored name makes two files, one for the inks and one for the positions. Characters that
    // are special in a file name appear as % and their hexadecimal code: %20 is the blank, %3a the
    // colon, %5b and %5d the brackets.
    for (const char *file :
         {"idb_Source%20Book_gen.res", "sc_Source%20Book_pos.res", "idb_Copy%3a%202%20%5bB%5d_gen.res",
          "sc_Copy%3a%202%20%5bB%5d_pos.res", "idb_lib7_gen.res", "sc_lib7_pos.res"}) {
        SCOPED_TRACE(file);
        std::ifstream in(expected + file, std::ios::binary);
        ASSERT_TRUE(in) << "no expected file";
        std::stringstream want;
        want << in.rdbuf();
        const std::string got = t.read(std::string("w/idb/") + file);
        ASSERT_FALSE(got.empty());
        // The texts are compared inside EXPECT_TRUE so that a difference prints the short message
        // and not two whole files.
        EXPECT_TRUE(got == want.str()) << "the stored file differs from the expected one";
    }
}

// A group file keeps each ink's text on one line: an ink one of whose texts (abbreviation,
// technique, colour process) holds a line break is refused, and the stored group stays as it was.
TEST(ColourDbIdb, AnInkWhoseTextsHoldALineBreakIsNotStored)
{
    struct Case {
        const char *what;
        // The function spoils one text of an ink that is good otherwise. A plain function pointer
        // is enough, since the lambdas capture nothing.
        void (*spoil)(TInk &);
    };
    const Case cases[] = {
        {"abbreviation", [](TInk &ink) { ink.SetAbbreviation("A\nB"); }},
        {"technique", [](TInk &ink) { ink.GetInkRep()->SetPitName("offset\r"); }},
        {"colour process",
         [](TInk &ink) {
             ink.SetColourOnWhite(TInkColor{"l\nab", {50, 0, 0}});
         }},
        {"substrate process",
         [](TInk &ink) {
             // A Lab ink has no substrate to spoil, so the whole ink is replaced by a measured
             // one. Its tint has the proper process name, which leaves the substrate's as the one
             // with the line break.
             TInkSeries white;
             white.substrate = {"sp\rec", std::vector<double>(36, 0.9)};
             white.concentrations = {100};
             white.colors = {{"spec", std::vector<double>(36, 0.4)}};
             ink = TInk(ink.GetInkRep()->Owner(), "x", white, TInkSeries(), TInkSeries());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cdbtest::DbTree t;
        qxtest::ErrorCapture errors;
        TIdb db(t.lib.get());
        ASSERT_EQ(db.CreateBook("Lines", nullptr, 1, 2, 2, 2), 0);
        TInk good = cdbtest::lab_ink(t.lib, 60, 10, 10);
        ASSERT_EQ(db.PutInkAtPosition("Lines", 0, 0, 0, &good, "Good", false), 0);
        // A good state is stored first, so there is a file that the refused store could damage and
        // that can be compared afterwards.
        ASSERT_EQ(db.FlushBook("Lines", nullptr), 0);
        const std::string stored = t.read("w/idb/idb_Lines_gen.res");
        ASSERT_FALSE(stored.empty());
        TInk bad = cdbtest::lab_ink(t.lib, 30, 20, 20);
        c.spoil(bad);
        // The book takes the spoiled ink without complaint; it is refused when the group is
        // written.
        ASSERT_EQ(db.PutInkAtPosition("Lines", 0, 1, 0, &bad, "Bad", false), 0);
        EXPECT_EQ(db.FlushBook("Lines", nullptr), -1);
        EXPECT_TRUE(errors.saw("Unable to add ink Bad to group Lines"));
        EXPECT_EQ(t.read("w/idb/idb_Lines_gen.res"), stored);
        // The refused store may not leave a temporary file anywhere in the tree either.
        for (const auto &[file, text] : t.snapshot())
            EXPECT_EQ(file.find(".tmp"), std::string::npos) << file;
    }
}

// Groups of fewer inks than are looked at ahead while composing, and of a few more, are written
// whole: each ink once, in the group's order, its text after its own topic, and read back.
TEST(ColourDbIdb, AGroupOfAnyFewInksIsWrittenWhole)
{
    for (int n = 0; n <= 9; ++n) {
        cdbtest::DbTree t;
        TIdb db(t.lib.get());
        ASSERT_EQ(db.CreateBook("Few", nullptr, 1, 4, 4, 2), 0);
        for (int k = 0; k < n; ++k) {
            const std::string name = "Ink " + std::to_string(k);
            TInk ink(t.lib.get(), TInkColor{"lab", {double(k), 1.0, -1.0}});
            ink.SetName(name.c_str());
            ASSERT_EQ(db.PutInkAtPosition("Few", 0, k / 4, k % 4, &ink, name.c_str(), false), 0) << n;
        }
        // The book is stored under the id "few1", so the file read next belongs to that name and
        // not to "Few".
        ASSERT_EQ(db.ReplaceBookWriteProtected("Few", "few1", "Few"), 0) << n;
        const std::string text = t.read("w/idb/idb_few1_gen.res");
        EXPECT_NE(text.find("\nnr_of_inks=" + std::to_string(n) + "\n"), std::string::npos) << n;
        std::istringstream lines(text);
        std::string line, topic;
        int found = 0;
        while (std::getline(lines, line)) {
            // Each topic is kept for the ink line that follows it. The general one is passed over,
            // because it belongs to the header and not to an ink.
            if (line.size() > 1 && line[0] == '[' && line != "[General]") {
                topic = line;
                continue;
            }
            if (line.rfind("ink=", 0) != 0)
                continue;
            // The count of ink lines so far gives the name expected next: the third one must be
            // "Ink 2". A swapped or repeated ink fails here, and a missing one at the latest in
            // the final count.
            const std::string name = "Ink " + std::to_string(found);
            EXPECT_EQ(topic, "[" + name + "]") << n;
            // A text is written with its length in front, so the line for "Ink 0", which has 5
            // characters, must contain "5:Ink 0".
            EXPECT_NE(line.find(std::to_string(name.size()) + ":" + name), std::string::npos) << n << ": " << line;
            ++found;
        }
        EXPECT_EQ(found, n);
    }
}

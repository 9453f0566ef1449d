// The CGATS functions of the colour-management interface: messages, getters, reshaping.
#include "colourdb/classicdb_test_util.h"
#include "tcms_cgats.h"
#include "tlibrary.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Charts come from the interface as raw pointers and go back through its own delete function, so
// every Chart in these tests also exercises that function.
struct Deleter {
    void operator()(TCgats *c) const { TCMS_CgatsDelete(c); }
};
using Chart = std::unique_ptr<TCgats, Deleter>;

// A CMYK chart in percent from rows of four values, optionally with Lab (L = row number).
Chart Cmyk(const std::vector<std::vector<double>> &rows, bool lab = true)
{
    // These pointers lead into the caller's rows and are used only during the call below, while
    // the rows are still alive.
    std::vector<const double *> v;
    std::vector<std::vector<double>> l;
    std::vector<const double *> pl;
    for (size_t i = 0; i < rows.size(); ++i) {
        v.push_back(rows[i].data());
        // L works as a tag: after a reorder, a shuffle or the removal of duplicates, it tells
        // which original row a patch came from.
        l.push_back({double(i), 0, 0});
    }
    // The pointers are collected in a second loop, once l has stopped growing, so none is taken
    // while the vector may still reallocate.
    for (auto &x : l)
        pl.push_back(x.data());
    char msg[TCMS_CGATS_MESSAGE_SIZE] = "";
    return Chart(TCMS_CgatsNewFromData(100, 0, int32_t(rows.size()), nullptr, 4, v.data(), lab ? pl.data() : nullptr,
                                       nullptr, nullptr, 0, nullptr, msg));
}

// The buffer has room for four channels, so use this only on charts with at most four.
std::vector<double> Row(const TCgats *c, int i)
{
    std::vector<double> v(4);
    c->GetDeviceValues(0, i, v.data());
    return v;
}

const char kUntouched[] = "untouched";

} // namespace

TEST(CgatsApi, ReadWriteCopyMessages)
{
    qxtest::ScratchDir dir;
    char msg[TCMS_CGATS_MESSAGE_SIZE];
    std::strcpy(msg, kUntouched);
    EXPECT_EQ(TCMS_CgatsRead((dir / "none").c_str(), msg), nullptr);
    EXPECT_STREQ(msg, "CGATS error: The requested file could not be found.");
    std::FILE *f = std::fopen((dir / "head.txt").c_str(), "w");
    // A header without a data format or data section: the file opens, but there is no table to
    // return, which differs from a file that is not found.
    std::fputs("CGATS.17\nORIGINATOR \"x\"\n", f);
    std::fclose(f);
    EXPECT_EQ(TCMS_CgatsRead((dir / "head.txt").c_str(), msg), nullptr);
    EXPECT_STREQ(msg, "CGATS file contains no tables");
    // Writing answers 1 on failure and 0 on success, while the functions that make a chart answer
    // null on failure.
    EXPECT_EQ(TCMS_CgatsWrite(nullptr, "x", msg), 1);
    EXPECT_STREQ(msg, "CGATS Write error: invalid cgats.");
    EXPECT_EQ(TCMS_CgatsCopy(nullptr, msg), nullptr);
    EXPECT_STREQ(msg, "CGATS Write error: invalid cgats.");

    Chart c = Cmyk({{0, 100, 50, 0}});
    ASSERT_TRUE(c);
    std::strcpy(msg, kUntouched);
    ASSERT_EQ(TCMS_CgatsWrite(c.get(), (dir / "c.txt").c_str(), msg), 0);
    EXPECT_STREQ(msg, kUntouched);
    Chart back(TCMS_CgatsRead((dir / "c.txt").c_str(), msg));
    ASSERT_TRUE(back);
    // The round trip through a file is compared by its measurements, the copy in memory by full
    // equality.
    EXPECT_TRUE(back->SameMeasurements(*c));
    Chart copy(TCMS_CgatsCopy(c.get(), msg));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(*copy == *c);
    // Neither folder in the path exists, and writing does not create them.
    EXPECT_EQ(TCMS_CgatsWrite(c.get(), (dir / "no/dir/c.txt").c_str(), msg), 1);
    EXPECT_STREQ(msg, "CGATS Write error: Could not create or open the requested file for writing.");
    // Deleting null must be harmless.
    TCMS_CgatsDelete(nullptr);

    // The device values are null as well, so the channel count has to be refused before any row is
    // read.
    EXPECT_EQ(TCMS_CgatsNewFromData(100, 0, 1, nullptr, 2, nullptr, nullptr, nullptr, nullptr, 0, nullptr, msg),
              nullptr);
    EXPECT_STREQ(msg, "CGATS Export error: Number of color coordinates not supported.");
}

TEST(CgatsApi, Getters)
{
    char msg[TCMS_CGATS_MESSAGE_SIZE];
    Chart c = Cmyk({{0, 100, 50, 0}, {10, 20, 30, 40}});
    int32_t n = 0, ch = 0, w = 0;
    double **rows = nullptr;
    ASSERT_EQ(TCMS_CgatsGetDeviceValues(c.get(), &n, &ch, &rows, msg), 0);
    ASSERT_EQ(n, 2);
    ASSERT_EQ(ch, 4);
    // This getter returns ink amounts as 1 - v / 100: 0 becomes 1, 100 becomes 0 and 50 becomes
    // 0.5. The chart's own GetDeviceValues, used by Row, gives the stored percentages instead.
    EXPECT_DOUBLE_EQ(rows[0][0], 1);
    EXPECT_DOUBLE_EQ(rows[0][1], 0);
    EXPECT_DOUBLE_EQ(rows[0][2], 0.5);
    EXPECT_DOUBLE_EQ(rows[0][3], 1);
    // The getter allocates the rows for the caller. They must be freed with their count before the
    // next getter overwrites the pointer; the same function frees rows of numbers and sample
    // names, hence the casts.
    TCMS_CgatsFreeRows(reinterpret_cast<void **>(rows), n);
    EXPECT_EQ(TCMS_CgatsGetNrOfPatches(c.get(), msg), 2);
    ASSERT_EQ(TCMS_CgatsGetLabValues(c.get(), &n, &rows, msg), 0);
    EXPECT_EQ(rows[1][0], 1);
    TCMS_CgatsFreeRows(reinterpret_cast<void **>(rows), n);
    char **names = nullptr;
    ASSERT_EQ(TCMS_CgatsGetSampleNames(c.get(), &n, &names, msg), 0);
    // The chart was made without names, so its samples are numbered from 1 and index 1 is called
    // "2".
    EXPECT_STREQ(names[1], "2");
    TCMS_CgatsFreeRows(reinterpret_cast<void **>(names), n);
    int32_t *wl = nullptr;
    std::strcpy(msg, kUntouched);
    // -1 means that the chart has no such data, which is no error and leaves the message alone; 1
    // means an error with a message. The row pointer, still holding the freed address, must be set
    // to null so that nobody frees it again.
    EXPECT_EQ(TCMS_CgatsGetSpectralValues(c.get(), &n, &w, &wl, &rows, msg), -1);
    EXPECT_EQ(rows, nullptr);
    EXPECT_STREQ(msg, kUntouched);
    // Starts at 7 to show that the getter really writes -1 for a chart without an ink set, while
    // the call itself succeeds.
    int32_t inkSet = 7;
    ASSERT_EQ(TCMS_CgatsGetInkSet(c.get(), &inkSet, msg), 0);
    EXPECT_EQ(inkSet, -1);

    // This chart has a SAMPLE_ID column, yet a request for its sample names still answers -1
    // without a message.
    TCgats noId("BEGIN_DATA_FORMAT\nSAMPLE_ID LAB_L\nEND_DATA_FORMAT\nNUMBER_OF_SETS 1\nBEGIN_DATA\n1 2\nEND_DATA\n",
                TCgatsSource::Text);
    EXPECT_EQ(TCMS_CgatsGetSampleNames(&noId, &n, &names, msg), -1);
    EXPECT_STREQ(msg, kUntouched);
    TCgats bad;
    // An error number stored in a chart comes out as its text once a getter is called on that
    // chart.
    bad.SetError(13);
    EXPECT_EQ(TCMS_CgatsGetNrOfPatches(&bad, msg), 1);
    EXPECT_STREQ(msg, "CGATS error: Number of samples found doesn't match number of samples declared.");
    EXPECT_EQ(TCMS_CgatsGetLabValues(nullptr, &n, &rows, msg), 1);
    EXPECT_STREQ(msg, "Illegal arguments");
}

TEST(CgatsApi, SameDeviceValues)
{
    Chart a = Cmyk({{0, 100, 50, 0}}), b = Cmyk({{0, 100, 50.4, 0}}), c = Cmyk({{0, 100, 50, 0}, {1, 1, 1, 1}});
    // The tolerance is on a scale of 0 to 1, not in percent: 50 against 50.4 differs by 0.004,
    // which passes at 0.005 and fails at 0.003.
    EXPECT_TRUE(TCMS_CgatsSameDeviceValues(a.get(), b.get(), 0.005));
    EXPECT_FALSE(TCMS_CgatsSameDeviceValues(a.get(), b.get(), 0.003));
    // Charts with different patch counts are never the same, however wide the tolerance.
    EXPECT_FALSE(TCMS_CgatsSameDeviceValues(a.get(), c.get(), 1));
    EXPECT_FALSE(TCMS_CgatsSameDeviceValues(a.get(), nullptr, 1));
}

TEST(CgatsApi, SelectRepeatAndConcatenate)
{
    char msg[TCMS_CGATS_MESSAGE_SIZE];
    std::vector<std::vector<double>> rows;
    for (int i = 0; i < 10; ++i)
        rows.push_back({double(i), 0, 0, 0});
    Chart c = Cmyk(rows);
    // Indices count from 0, may repeat and need not be sorted: the result holds rows 9, 9 and 0 in
    // that order.
    int32_t sel[3] = {9, 9, 0};
    Chart s(TCMS_CgatsSelectPatches(c.get(), sel, 3, msg));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->GetNrOfSamples(0), 3);
    EXPECT_EQ(Row(s.get(), 1)[0], 9);
    // A null selection stands for the whole chart, not for an empty one.
    Chart all(TCMS_CgatsSelectPatches(c.get(), nullptr, 0, msg));
    ASSERT_TRUE(all);
    EXPECT_TRUE(*all == *c);
    auto lib = std::make_shared<TCMSLibrary>();
    // Whole copies follow one another, so patch k of the result is row k % 10: 19 gives row 9, and
    // 20 starts the third copy at row 0.
    Chart r(TCMS_CgatsRepeat(lib, c.get(), 3, msg));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetNrOfSamples(0), 30);
    EXPECT_EQ(Row(r.get(), 19)[0], 9);
    EXPECT_EQ(Row(r.get(), 20)[0], 0);
    EXPECT_EQ(TCMS_CgatsRepeat(lib, nullptr, 3, msg), nullptr);
    EXPECT_STREQ(msg, "CGATS Write error: invalid cgats.");

    // Lab only when every member has it; spectra never.
    double wl[2] = {400, 410}, sp0[2] = {0.5, 0.5};
    const double *sp[1] = {sp0};
    double dv[4] = {1, 2, 3, 4};
    const double *pdv[1] = {dv};
    // This member has spectra but no Lab, and the other has Lab but no spectra, so neither kind of
    // measurement is common to both.
    Chart spectral(TCMS_CgatsNewFromData(100, 0, 1, nullptr, 4, pdv, nullptr, nullptr, sp, 2, wl, msg));
    ASSERT_TRUE(spectral);
    const TCgats *members[2] = {c.get(), spectral.get()};
    Chart cat(TCMS_CgatsConcatenate(members, 2, msg));
    ASSERT_TRUE(cat);
    EXPECT_EQ(cat->GetNrOfSamples(0), 11);
    EXPECT_FALSE(cat->HasLab(0));
    EXPECT_FALSE(cat->HasSpectra(0));
    // The members follow in order: the first fills indices 0 to 9, so index 10 is the spectral
    // chart's only patch.
    EXPECT_EQ(Row(cat.get(), 10)[3], 4);
    EXPECT_EQ(TCMS_CgatsConcatenate(members, 0, msg), nullptr);
    EXPECT_STREQ(msg, "Illegal arguments");
    // One null member makes the whole call fail, even though the other one is valid.
    const TCgats *withNull[2] = {c.get(), nullptr};
    EXPECT_EQ(TCMS_CgatsConcatenate(withNull, 2, msg), nullptr);
    TCgats bad;
    // A member that carries an error fails the call too, and the message is that of the member's
    // own error.
    bad.SetError(5);
    const TCgats *withBad[2] = {c.get(), &bad};
    EXPECT_EQ(TCMS_CgatsConcatenate(withBad, 2, msg), nullptr);
    EXPECT_STREQ(msg, "CGATS Read error: Error while reading comment tag.");
}

TEST(CgatsApi, ReorderLike)
{
    char msg[TCMS_CGATS_MESSAGE_SIZE];
    Chart a = Cmyk({{0, 0, 0, 0}, {50, 0, 0, 0}, {100, 0, 0, 0}});
    Chart b = Cmyk({{100, 0, 0, 0}, {50.05, 0, 0, 0}});
    // The result follows the order and count of B but keeps the measurements of A. B's 100 finds
    // A's third patch, 50.05 still matches 50, and A's patch of 0 has no partner and drops out.
    Chart r(TCMS_CgatsReorderLike(a.get(), b.get(), msg));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetNrOfSamples(0), 2);
    double lab[3];
    r->GetLab(0, 0, lab);
    EXPECT_EQ(lab[0], 2); // A's own measurement of its third patch
    Chart far = Cmyk({{50.09, 0, 0, 0}});
    std::strcpy(msg, kUntouched);
    // A difference of 0.09 percent is no longer a match. A patch without a partner gives null with
    // no message, unlike charts that cannot be compared at all.
    EXPECT_EQ(TCMS_CgatsReorderLike(a.get(), far.get(), msg), nullptr);
    EXPECT_STREQ(msg, kUntouched);
    TCgats labOnly("BEGIN_DATA_FORMAT\nSAMPLE_ID LAB_L\nEND_DATA_FORMAT\nNUMBER_OF_SETS 1\nBEGIN_DATA\n1 2\nEND_DATA\n",
                   TCgatsSource::Text);
    EXPECT_EQ(TCMS_CgatsReorderLike(a.get(), &labOnly, msg), nullptr);
    EXPECT_STREQ(msg, "CGATS error: the specified data sets do not contain process colors.");
}

TEST(CgatsApi, DuplicatesShuffleAndMapping)
{
    char msg[TCMS_CGATS_MESSAGE_SIZE];
    std::vector<std::vector<double>> rows;
    // i % 7 gives seven different colours: 0 to 5 occur three times and 6 twice, at rows 6 and 13.
    // Lab differs in every row, so duplicates are judged by device values alone.
    for (int i = 0; i < 20; ++i)
        rows.push_back({double(i % 7), 0, 0, 0});
    Chart c = Cmyk(rows);
    Chart u(TCMS_CgatsRemoveDuplicates(c.get(), msg));
    ASSERT_TRUE(u);
    EXPECT_EQ(u->GetNrOfSamples(0), 7);
    double lab[3];
    u->GetLab(0, 6, lab);
    EXPECT_EQ(lab[0], 6); // the first of each kind stays

    // The shuffle is repeatable: the same chart gives the same order each time, but not the order
    // it started with.
    Chart s1(TCMS_CgatsShuffle(c.get(), msg)), s2(TCMS_CgatsShuffle(c.get(), msg));
    ASSERT_TRUE(s1);
    EXPECT_TRUE(*s1 == *s2);
    EXPECT_FALSE(*s1 == *c);
    EXPECT_TRUE(s1->SameMeasurements(*s1));
    // Counts how often each original row turns up by its L. Twenty counts of exactly 1 prove that
    // no patch was lost or doubled.
    std::vector<int> seen(20, 0);
    for (int i = 0; i < 20; ++i) {
        s1->GetLab(0, i, lab);
        ++seen[size_t(lab[0])];
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 20);

    // Entry i holds the indices of all patches in the second chart that have the device values of
    // patch i in the first. Value 0 is found at 0, 7 and 14.
    std::vector<std::set<int32_t>> map = TCMS_CgatsMapPatches(u.get(), c.get(), msg);
    ASSERT_EQ(map.size(), 7u);
    EXPECT_EQ(map[0], (std::set<int32_t>{0, 7, 14}));
    EXPECT_EQ(map[6], (std::set<int32_t>{6, 13}));
    TCgats labOnly("BEGIN_DATA_FORMAT\nSAMPLE_ID LAB_L\nEND_DATA_FORMAT\nNUMBER_OF_SETS 1\nBEGIN_DATA\n1 2\nEND_DATA\n",
                   TCgatsSource::Text);
    // An empty vector is the sign of failure here, and the message tells the reason.
    EXPECT_TRUE(TCMS_CgatsMapPatches(&labOnly, c.get(), msg).empty());
    EXPECT_STREQ(msg, "CGATS Mapping error: no process colors.");
    // Three channels against four cannot be mapped, whatever the values are.
    double three[3] = {1, 2, 3};
    const double *p3[1] = {three};
    Chart cmy(TCMS_CgatsNewFromData(100, 0, 1, nullptr, 3, p3, nullptr, nullptr, nullptr, 0, nullptr, msg));
    EXPECT_TRUE(TCMS_CgatsMapPatches(c.get(), cmy.get(), msg).empty());
    EXPECT_STREQ(msg, "CGATS Mapping error: incompatible cgats.");
}

TEST(CgatsApi, NewFromInks)
{
    char msg[TCMS_CGATS_MESSAGE_SIZE];
    double v0[2] = {1, 0}, v1[2] = {0, 1};
    const double *v[2] = {v0, v1};
    const char *inks[2] = {"Orange", "Green"}, *books[2] = {"Book A", "Book B"};
    EXPECT_EQ(TCMSLibrary::TCMS_CgatsNewFromInks(nullptr, 1, 0, 2, 2, inks, books, v, nullptr, nullptr, nullptr, 0,
                                                 nullptr, msg),
              nullptr);
    auto lib = std::make_shared<TCMSLibrary>(TLibrary::Create("/nonexistent-cms", "/nonexistent-dgc"));
    // Two ink channels are accepted here, while TCMS_CgatsNewFromData refuses a chart of two
    // channels.
    Chart c(TCMSLibrary::TCMS_CgatsNewFromInks(lib, 1, 0, 2, 2, inks, books, v, nullptr, nullptr, nullptr, 0, nullptr,
                                               msg));
    ASSERT_TRUE(c) << msg;
    const char *names[2];
    ASSERT_EQ(c->GetSpotNames(0, names), 0);
    EXPECT_STREQ(names[0], "Book A/Orange");
    EXPECT_STREQ(names[1], "Book B/Green"); // no ink database: the names as given
}

// Spot names of ink charts from the ink database of a test database.
TEST(CgatsInkCharts, SpotNamesFromTheInkDatabase)
{
    qxtest::ColourDbTree tree;
    ASSERT_TRUE(tree.library());
    auto lib = std::make_shared<TCMSLibrary>(tree.library());
    char msg[TCMS_CGATS_MESSAGE_SIZE] = "";
    // The lower-case spelling differs from the stored name only in case, so it shows that the
    // lookup ignores case and that the spot name comes from the database.
    const char *inks[2] = {"tcs12", "No such ink"};
    const char *books[2] = {"TCS", "TCS"};
    double r0[2] = {0, 0}, r1[2] = {100, 100};
    const double *v[2] = {r0, r1};
    std::unique_ptr<TCgats> c(TCMSLibrary::TCMS_CgatsNewFromInks(lib, 100, 0, 2, 2, inks, books, v, nullptr, nullptr,
                                                                 nullptr, 0, nullptr, msg));
    ASSERT_TRUE(c) << msg;
    const char *names[2];
    ASSERT_EQ(c->GetSpotNames(0, names), 0);
    // The stored spelling of a known ink; an unknown one as given.
    EXPECT_STREQ(names[0], "TCS/TCS12");
    EXPECT_STREQ(names[1], "TCS/No such ink");
}

// A standard book's ink keeps its full stored name in its spot name: the naming form of the
// book is not the short name that the book's pages show.
TEST(CgatsInkCharts, SpotNamesInTheNamingFormOfAStandardBook)
{
    qxtest::ColourDbTree tree;
    ASSERT_TRUE(tree.library());
    auto lib = std::make_shared<TCMSLibrary>(tree.library());
    ASSERT_EQ(TCMSLibrary::TIDB_CreateBook(lib, "wqz1000c", "offset", 1, 2, 2), 0);
    const double lab[3] = {60, 60, 50};
    std::unique_ptr<TInk> ink(TCMSLibrary::TInk_NewFromProcData(lib, "lab", lab, 0, "", nullptr));
    ASSERT_TRUE(ink);
    // The ink has to be in the book before the chart is made, since the spot name is looked up
    // during that call.
    ASSERT_EQ(TCMSLibrary::TIDB_PutInkAtPosition(lib, "wqz1000c", 0, 0, 0, ink.get(), "VELMORA 185 C", false), 0);
    char msg[TCMS_CGATS_MESSAGE_SIZE] = "";
    const char *inks[1] = {"VELMORA 185 C"};
    const char *books[1] = {"wqz1000c"};
    double r0[1] = {0}, r1[1] = {100};
    const double *v[2] = {r0, r1};
    // The counts are two patches and then one ink, matching the two rows of one value each.
    std::unique_ptr<TCgats> c(TCMSLibrary::TCMS_CgatsNewFromInks(lib, 100, 0, 2, 1, inks, books, v, nullptr, nullptr,
                                                                 nullptr, 0, nullptr, msg));
    ASSERT_TRUE(c) << msg;
    const char *names[1];
    ASSERT_EQ(c->GetSpotNames(0, names), 0);
    EXPECT_STREQ(names[0], "wqz1000c/VELMORA 185 C");
}

// Layouts of measured multi-ink charts: building, patch counts and order, membership, copying
// with ink lists, covered series, and the serialised fields with their bounds.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tprocdatastructure.h"

namespace {

using DS = TProcDataStructure;

// One series: key, levels (device values) and the same steps at every level.
void add_series(DS &d, std::vector<int32_t> key, std::vector<double> lv, std::vector<double> st)
{
    // Key first, then levels, then steps: AddSteps gets no level count, so its arrays need one
    // entry for each level already added to the series.
    d.AddKey(key.data());
    d.AddLevels(static_cast<int32_t>(lv.size()), lv.data());
    std::vector<int32_t> counts(lv.size(), static_cast<int32_t>(st.size()));
    std::vector<const double *> ptrs(lv.size(), st.data());
    ASSERT_EQ(d.AddSteps(counts.data(), ptrs.data()), 0);
}

// Device values run from 1.0, no ink, down to 0.0, the solid, so step 0 is bare paper for an ink
// and step 4 its full tone.
const std::vector<double> kFive = {1.0, 0.75, 0.5, 0.25, 0.0};

// CMYK: a CMY grid over black levels, then a cyan-black series.
DS cmyk_layout()
{
    // In a key a positive number ranks an ink in the grid, 0 marks the ink that steps through the
    // levels, and -1 an absent ink held at 1.0. The first series thus holds 3 levels of 5 x 5 x 5
    // patches, 375, and the second 2 levels of 5, which makes 385 in all.
    DS d(4);
    add_series(d, {1, 2, 3, 0}, {1.0, 0.625, 0.0}, kFive);
    add_series(d, {1, -1, -1, 0}, {1.0, 0.0}, kFive);
    return d;
}

std::string bytes_of(const std::string &s)
{
    std::string out;
    char buf[4];
    // The unsigned type keeps a byte such as 0x80 at 128; as a signed char it would be widened to
    // FFFFFF80 and cut short by the buffer.
    for (unsigned char c : s) {
        std::snprintf(buf, sizeof buf, "%02X ", c);
        out += buf;
    }
    return out;
}

TEST(ProcDataStructure, PatchCountsFollowTheVariedInks)
{
    // The count per level is 5 to the power of the number of grid inks: 1, 5, 25 and 125. The
    // level ink does not enter it, and neither does the ink marked -2.
    struct Case {
        std::vector<int32_t> key;
        int32_t per_level;
    } cases[] = {{{-1, -1, -1, 0}, 1}, {{1, -1, -1, 0}, 5}, {{1, 2, -2, 0}, 25}, {{1, 2, 3, 0}, 125}};
    for (const Case &c : cases) {
        DS d(4);
        add_series(d, c.key, {1.0, 0.5}, kFive);
        EXPECT_EQ(d.GetNrOfSeries(), 1);
        EXPECT_EQ(d.CountPatches(0), 2 * c.per_level);
        std::vector<int32_t> o;
        // The first offset is the start passed in and each further one adds a level's patches, so
        // two levels give three entries. With 125 per level they are 10, 135 and 260, and the last
        // is also the return value.
        EXPECT_EQ(d.GetPatchOffsets(0, 10, &o), 10 + 2 * c.per_level);
        EXPECT_EQ(o, (std::vector<int32_t>{10, 10 + c.per_level, 10 + 2 * c.per_level}));
    }
    DS empty(3);
    EXPECT_EQ(empty.CountPatches(0), 0);
    int32_t s;
    double dummy[3];
    double *p[1] = {dummy};
    EXPECT_EQ(empty.EnumeratePatches(p, &s), 0);
    DS d = cmyk_layout();
    // 61 edge patches: the 125 of a level less the 4 x 4 x 4 that remain when one step of five is
    // struck from each grid ink. Striking both end steps would leave 3 x 3 x 3 and give 98.
    EXPECT_EQ(d.CountEdgePatches(0, 0), 125 - 64);
    EXPECT_EQ(d.CountEdgePatches(0, 9), 0);
    EXPECT_EQ(d.GetLevelInk(0), 3);
    EXPECT_EQ(d.GetLevelInk(7), -1);
    EXPECT_EQ(d.GetNrOfVariedInks(1), 2);
    EXPECT_EQ(d.FindLastFullSeries(), 0);
}

TEST(ProcDataStructure, EnumerationOrderAndMembership)
{
    DS d = cmyk_layout();
    int32_t total = d.CountPatches(0);
    ASSERT_EQ(total, 3 * 125 + 2 * 5);
    std::vector<std::vector<double>> v(total, std::vector<double>(4));
    std::vector<double *> ptrs;
    for (auto &x : v)
        ptrs.push_back(x.data());
    std::vector<int32_t> series(total);
    // The caller supplies the memory: an array of four device values per patch, and one slot per
    // patch for the series it came from.
    ASSERT_EQ(d.EnumeratePatches(ptrs.data(), series.data()), 0);
    // The last level first, every grid ink at its last step.
    EXPECT_EQ(v[0], (std::vector<double>{0.0, 0.0, 0.0, 0.0}));
    // The lowest grid ink runs first.
    EXPECT_EQ(v[1], (std::vector<double>{0.25, 0.0, 0.0, 0.0}));
    // Patch 5 follows one full run of cyan's five steps: cyan returns to its last step and magenta
    // moves on by one.
    EXPECT_EQ(v[5], (std::vector<double>{0.0, 0.25, 0.0, 0.0}));
    // Level 0 last, ending with every grid ink at step 0.
    EXPECT_EQ(v[374], (std::vector<double>{1.0, 1.0, 1.0, 1.0}));
    EXPECT_EQ(series[375], 1);
    EXPECT_EQ(v[375], (std::vector<double>{0.0, 1.0, 1.0, 0.0}));
    for (int32_t p = 0; p < total; ++p)
        EXPECT_TRUE(d.ContainsPatch(series[p], ptrs[p], true)) << p;
    // The cyan-black patches are all in the CMY grid: none unique, all share its keys.
    EXPECT_EQ(d.CountPatches(1), 375);
    // The 10 patches of series 1 drop out of the 385: its black levels 1.0 and 0.0 are levels of
    // series 0 too, and its magenta and yellow at 1.0 match step 0 there.
    EXPECT_EQ(d.CountPatches(2), 375);
    EXPECT_EQ(d.CountPatches(3), 0);
    // Device values match within a tolerance that lies between these two distances from step 0.5:
    // 0.0005 off is still the same patch, 0.001 is not.
    const double off[4] = {0.5005, 1.0, 1.0, 0.0}, far[4] = {0.501, 1.0, 1.0, 0.0};
    EXPECT_TRUE(d.ContainsPatch(1, off, true));
    EXPECT_FALSE(d.ContainsPatch(1, far, true));
    const double magenta[4] = {1.0, 0.5, 1.0, 1.0};
    EXPECT_FALSE(d.ContainsPatch(1, magenta, false));
    EXPECT_EQ(d.FindSeriesOfFixedInks(magenta), 0);
}

TEST(ProcDataStructure, EditingCopyingAndCoveredSeries)
{
    DS d = cmyk_layout();
    EXPECT_EQ(d.RemoveStep(1, 0, 5), -1);
    EXPECT_EQ(d.GetNrOfSteps(1)[0], 5);
    // This drops step 0.0 of level 0 alone; level 1 keeps its five, and the patch count of the
    // split part further down relies on that.
    EXPECT_EQ(d.RemoveStep(1, 0, 4), 0);
    EXPECT_EQ(d.GetNrOfSteps(1)[0], 4);

    DS same(4);
    // Each of the two series covers the other, and still one must survive, or their patches would
    // be lost altogether.
    add_series(same, {1, -1, -1, 0}, {1.0, 0.0}, kFive);
    add_series(same, {1, -1, -1, 0}, {1.0, 0.0}, kFive);
    same.RemoveCoveredSeries(true);
    EXPECT_EQ(same.GetNrOfSeries(), 1);

    DS covered = cmyk_layout();
    covered.RemoveCoveredSeries(true);
    EXPECT_EQ(covered.GetNrOfSeries(), 1);
    EXPECT_EQ(covered.GetKey(0)[1], 2);

    // Copies are deep and equal; a level value differing in its last bit is not equal.
    DS c(d);
    EXPECT_TRUE(c.IsEqual(d));
    DS e(4);
    add_series(e, {1, 2, 3, 0}, {1.0, 0.6250000000000001, 0.0}, kFive);
    add_series(e, {1, -1, -1, 0}, {1.0, 0.0}, {1.0, 0.75, 0.5, 0.25});
    EXPECT_FALSE(e.IsEqual(d));
    EXPECT_TRUE(e.HasEqualKeys(d));

    // Extraction: inks 0 and 3 keep only the cyan-black series.
    const int32_t inks[2] = {0, 3};
    std::vector<int32_t> from;
    int32_t n = 0;
    DS x;
    x.Assign(d, inks, 2, false, &from, &n);
    EXPECT_EQ(x.GetErrorCode(), 0);
    EXPECT_EQ(x.GetNrOfSeries(), 1);
    EXPECT_EQ(from, std::vector<int32_t>{1});
    // The new key has one entry per listed ink, in list order: inks 0 and 3 of {1, -1, -1, 0}
    // become {1, 0}.
    EXPECT_EQ(x.GetKey(0)[0], 1);
    EXPECT_EQ(x.GetKey(0)[1], 0);
    // Dropping the black, which every series uses: error, nothing copied.
    const int32_t cmy[3] = {0, 1, 2};
    DS y;
    y.Assign(d, cmy, 3, false, nullptr, nullptr);
    EXPECT_EQ(y.GetErrorCode(), 1);
    EXPECT_EQ(y.GetNrOfSeries(), 0);

    std::vector<std::unique_ptr<DS>> parts;
    ASSERT_EQ(d.SplitSeries(&parts, nullptr), 0);
    ASSERT_EQ(parts.size(), 2u);
    // Level 0 lost a step above, so this part holds 4 + 5 patches rather than 10.
    EXPECT_EQ(parts[1]->CountPatches(0), 4 + 5);
    DS bad(&d, 5, nullptr);
    EXPECT_EQ(bad.GetErrorCode(), 1);

    d.AppendDerivedSeries(std::vector<int32_t>{-1, 1, -1, 0}.data(), 1);
    EXPECT_EQ(d.GetNrOfDerived(), 1);
    EXPECT_EQ(d.GetNrOfSeries(), 3);
}

TEST(ProcDataStructure, FieldsRoundTripAndDerivedSeriesStayOut)
{
    DS d = cmyk_layout();
    // The derived series is here so that the writers have something to leave out: the count
    // written below is 2, not 3.
    d.AppendDerivedSeries(std::vector<int32_t>{-1, 1, -1, 0}.data(), 1);
    std::ostringstream n, k, r;
    ASSERT_EQ(d.WriteNrOfSeries(n), 0);
    ASSERT_EQ(d.WriteKeys(k), 0);
    ASSERT_EQ(d.WriteResolution(r), 0);
    EXPECT_EQ(bytes_of(n.str()), "02 00 00 00 ");
    // The readers consume one separator byte before the payload. Were the blank taken as data, the
    // count would be read from 20 02 00 00, which is 544 instead of 2.
    std::istringstream ni(" " + n.str()), ki(" " + k.str()), ri(" " + r.str());
    DS back(4);
    ASSERT_EQ(back.ReadNrOfSeries(ni), 0);
    ASSERT_EQ(back.ReadKeys(ki), 0);
    ASSERT_EQ(back.ReadResolution(ri), 0);
    DS measured = cmyk_layout();
    EXPECT_TRUE(back.IsEqual(measured));

    std::ostringstream real;
    DS::WriteReal(real, 0.25);
    DS::WriteInt(real, 1);
    // Reals are stored as big-endian single floats, integers as little-endian 32-bit values. The
    // levels and steps of these layouts are exact in single precision, so the layout read back can
    // compare equal to the one written.
    EXPECT_EQ(bytes_of(real.str()), "3E 80 00 00 01 00 00 00 ");

    // An empty structure writes 0, N alone and nothing.
    DS empty(3);
    std::ostringstream en, ek, er;
    empty.WriteNrOfSeries(en);
    empty.WriteKeys(ek);
    empty.WriteResolution(er);
    EXPECT_EQ(bytes_of(en.str()), "00 00 00 00 ");
    EXPECT_EQ(bytes_of(ek.str()), "03 00 00 00 ");
    EXPECT_TRUE(er.str().empty());

    // "resolution" without "nr_of_series" reads one series.
    std::ostringstream one;
    DS single(4);
    add_series(single, {1, 2, 3, 0}, {1.0, 0.0}, {1.0, 0.0});
    single.WriteResolution(one);
    std::istringstream oi(" " + one.str());
    DS fresh(4);
    ASSERT_EQ(fresh.ReadResolution(oi), 0);
    EXPECT_EQ(fresh.GetNrOfLevels(0), 2);
}

TEST(ProcDataStructure, CutOrOversizedFieldsAreRefused)
{
    DS d = cmyk_layout();
    std::ostringstream r;
    d.WriteResolution(r);
    std::string good = r.str();
    auto with_int = [](int32_t v) {
        std::ostringstream o;
        DS::WriteInt(o, v);
        return o.str();
    };
    // A level count is followed by its levels and then by step counts and steps, so the first 20
    // bytes end after the count 3, three levels and one step count. The raw reals are given with
    // length 4 because they contain zero bytes, which would end a plain literal early. A step
    // count of 1 << 30 would stand for 4 GiB of single floats and has to be refused, not
    // allocated.
    struct Case {
        const char *what;
        std::string payload;
    } cases[] = {
        {"cut in the first series", good.substr(0, 20)},
        {"cut before the last step value", good.substr(0, good.size() - 1)},
        {"negative level count", with_int(-1)},
        {"level count over the limit", with_int(DS::kMaxLevels + 1)},
        {"step count over the limit", with_int(1) + std::string("\x3f\x80\0\0", 4) + with_int(1 << 30)},
        {"NaN level", with_int(1) + std::string("\x7f\xc0\0\0", 4) + with_int(0)},
    };
    for (const Case &c : cases) {
        DS t(4);
        std::istringstream n(" " + with_int(2));
        ASSERT_EQ(t.ReadNrOfSeries(n), 0);
        std::istringstream in(" " + c.payload);
        EXPECT_EQ(t.ReadResolution(in), -1) << c.what;
        EXPECT_EQ(t.GetNrOfLevels(0), 0) << c.what; // nothing taken over
    }
    DS t(4);
    std::istringstream many(" " + with_int(DS::kMaxSeries + 1));
    EXPECT_EQ(t.ReadNrOfSeries(many), -1);
    std::istringstream n(" " + with_int(2));
    ASSERT_EQ(t.ReadNrOfSeries(n), 0);
    std::istringstream wide(" " + with_int(DS::kMaxInks + 1));
    EXPECT_EQ(t.ReadKeys(wide), -1);
    std::istringstream shortkeys(" " + with_int(4) + with_int(1) + with_int(2));
    EXPECT_EQ(t.ReadKeys(shortkeys), -1);
    EXPECT_EQ(t.GetKey(0), nullptr);
    std::istringstream badrole(" " + with_int(1) + with_int(-3) + with_int(0));
    EXPECT_EQ(t.ReadKeys(badrole), -1);
}

TEST(ProcDataStructure, FlatArraysBuildTheSameLayout)
{
    // The flat arrays run series by series: 2 x 4 key entries, 3 + 2 levels, one step count per
    // level, and the steps of those levels end to end, 25 values.
    const int32_t keys[8] = {1, 2, 3, 0, 1, -1, -1, 0};
    const int32_t levelCounts[2] = {3, 2};
    const double levels[5] = {1.0, 0.625, 0.0, 1.0, 0.0};
    const int32_t stepCounts[5] = {5, 5, 5, 5, 5};
    std::vector<double> steps;
    for (int i = 0; i < 5; ++i)
        steps.insert(steps.end(), kFive.begin(), kFive.end());
    DS flat(2, 4, keys, levelCounts, levels, stepCounts, steps.data());
    EXPECT_TRUE(flat.IsEqual(cmyk_layout()));
    const int32_t badCounts[2] = {3, -1};
    DS bad(2, 4, keys, badCounts, levels, stepCounts, steps.data());
    EXPECT_EQ(bad.GetErrorCode(), 1);
    // Initialising from flat arrays replaces what a structure held, its error included.
    DS reused = cmyk_layout();
    reused.AppendDerivedSeries(keys, 0);
    reused.InitFromArrays(2, 4, keys, badCounts, levels, stepCounts, steps.data());
    EXPECT_EQ(reused.GetErrorCode(), 1);
    EXPECT_EQ(reused.GetNrOfSeries(), 0);
    reused.InitFromArrays(2, 4, keys, levelCounts, levels, stepCounts, steps.data());
    EXPECT_EQ(reused.GetErrorCode(), 0);
    EXPECT_EQ(reused.GetNrOfDerived(), 0);
    EXPECT_TRUE(reused.IsEqual(cmyk_layout()));
}

} // namespace

namespace {

TEST(ProcDataStructure, RemovingSeriesAndLevelsDefaultsAndInkCount)
{
    DS d = cmyk_layout();
    d.AppendDerivedSeries(std::vector<int32_t>{-1, 1, -1, 0}.data(), 1);
    ASSERT_EQ(d.GetNrOfSeries(), 3);
    d.RemoveSeries(7); // outside: nothing
    EXPECT_EQ(d.GetNrOfSeries(), 3);
    d.RemoveSeries(0);
    EXPECT_EQ(d.GetNrOfSeries(), 2);
    EXPECT_EQ(d.GetKey(0)[1], -1) << "the later series move down";
    // The derived series moved from index 2 to 1 and is still known as derived.
    EXPECT_EQ(d.GetNrOfDerived(), 1);
    d.RemoveSeries(1); // the derived one
    EXPECT_EQ(d.GetNrOfSeries(), 1);
    EXPECT_EQ(d.GetNrOfDerived(), 0);

    DS l = cmyk_layout();
    l.RemoveLevel(0, 1);
    ASSERT_EQ(l.GetNrOfLevels(0), 2);
    EXPECT_EQ(l.GetLevels(0)[1], 0.0);
    EXPECT_EQ(l.GetNrOfSteps(0)[1], 5);
    l.RemoveLevel(0, 2); // outside: nothing
    EXPECT_EQ(l.GetNrOfLevels(0), 2);

    DS k(4);
    const int32_t first[4] = {1, 2, 3, 0}, second[4] = {1, -1, -1, 0};
    k.AddDefaultKey(first);
    k.AddDefaultKey(second);
    ASSERT_NE(k.GetKey(0), nullptr);
    EXPECT_EQ(k.GetKey(0)[1], 2);
    EXPECT_EQ(k.GetKey(1), nullptr) << "only the first default key is taken";

    DS n;
    n.SetNrOfInks(3);
    n.SetNrOfInks(5);
    EXPECT_EQ(n.GetNrOfInks(), 3) << "set only while not yet positive";
}

TEST(ProcDataStructure, CopyingSeriesOfListedInks)
{
    const DS d = cmyk_layout();
    // Cyan and black: the CMY-over-black series uses magenta and yellow too and stays out.
    const int32_t ck[2] = {0, 3};
    DS x(2);
    std::vector<int32_t> from;
    int32_t count = -1;
    x.CopyFrom(d, ck, 2, true, &from, &count);
    EXPECT_EQ(x.GetErrorCode(), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(from, std::vector<int32_t>{1});
    // Requiring every listed ink present refuses a series in which a listed ink is absent.
    const int32_t cmk[3] = {0, 1, 3};
    // Series 1 lacks magenta, which is listed, and series 0 uses yellow, which is not, so neither
    // fits. The count is written even then, as 0.
    DS present;
    present.CopyFrom(d, cmk, 3, true, &from, &count);
    EXPECT_EQ(present.GetErrorCode(), 1);
    EXPECT_EQ(count, 0);
    DS absent;
    absent.CopyFrom(d, cmk, 3, false, &from, &count);
    EXPECT_EQ(absent.GetErrorCode(), 0);
    EXPECT_EQ(from, std::vector<int32_t>{1});
    EXPECT_EQ(absent.GetKey(0)[1], -1);
    // An ink outside the source refuses every series.
    const int32_t outside[4] = {0, 1, 2, 9};
    DS none;
    none.CopyFrom(d, outside, 4, false, nullptr, nullptr);
    EXPECT_EQ(none.GetErrorCode(), 1);

    // Appending one series through a channel list; a bad source or index changes nothing.
    DS one(2);
    // AppendSeries returns 0 on success and 1 on refusal. The channel list maps source inks 0 and
    // 3 to places 0 and 1, so {1, -1, -1, 0} is appended as {1, 0}.
    EXPECT_EQ(one.AppendSeries(&d, 1, ck), 0);
    EXPECT_EQ(one.GetNrOfSeries(), 1);
    EXPECT_EQ(std::vector<int32_t>(one.GetKey(0), one.GetKey(0) + 2), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(one.AppendSeries(&d, 2, ck), 1);
    EXPECT_EQ(one.AppendSeries(nullptr, 0, ck), 1);
    DS failed(d);
    failed.SetError(1);
    EXPECT_EQ(one.AppendSeries(&failed, 0, ck), 1);
    EXPECT_EQ(one.GetNrOfSeries(), 1);
}

TEST(ProcDataStructure, FlattenedLayoutBuildsTheSameStructure)
{
    const int32_t key0[4] = {1, 2, 3, 0}, key1[4] = {1, -1, -1, 0};
    const int32_t *const keys[2] = {key0, key1};
    const int32_t levelCounts[2] = {3, 2};
    const double lv0[3] = {1.0, 0.625, 0.0}, lv1[2] = {1.0, 0.0};
    const double *const levels[2] = {lv0, lv1};
    const int32_t sc0[3] = {5, 5, 5}, sc1[2] = {5, 5};
    const int32_t *const stepCounts[2] = {sc0, sc1};
    const double *const st0[3] = {kFive.data(), kFive.data(), kFive.data()};
    const double *const st1[2] = {kFive.data(), kFive.data()};
    const double *const *const steps[2] = {st0, st1};
    std::vector<int32_t> fk, fsc;
    std::vector<double> fl, fs;
    // The level counts are a flat array already, so they are not among the outputs and go to the
    // constructor unchanged.
    DS::FlattenLayout(2, 4, keys, levelCounts, levels, stepCounts, steps, &fk, &fl, &fsc, &fs);
    EXPECT_EQ(fk.size(), 8u);
    EXPECT_EQ(fl.size(), 5u);
    EXPECT_EQ(fsc.size(), 5u);
    EXPECT_EQ(fs.size(), 25u);
    const DS flat(2, 4, fk.data(), levelCounts, fl.data(), fsc.data(), fs.data());
    EXPECT_TRUE(flat.IsEqual(cmyk_layout()));
}

} // namespace

// Charts built from arrays, the chart-layout keywords and columns added to a built chart.
#include "tcgats.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The buffer that WriteText hands over is released here with free, so its content is copied into
// the string first. A null pointer gives an empty string, and because the return code is checked
// with EXPECT, a failed write is reported while the calling test still runs on.
std::string Text(TCgats &c)
{
    char *t = nullptr;
    EXPECT_EQ(c.WriteText(&t), 0);
    std::string s = t ? t : "";
    std::free(t);
    return s;
}

} // namespace

TEST(CgatsBuild, CmykChartWrittenAndReadBack)
{
    double r0[4] = {0, 0, 0, 0}, r1[4] = {100, 0, 0, 0};
    const double *ch[2] = {r0, r1};
    const char *names[2] = {"A1", "A2"};
    TCgats c;
    c.BuildChart(100, 0, 2, names, 4, ch, nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0);
    ASSERT_EQ(c.GetError(), 0) << c.GetErrorMessage();
    std::string t = Text(c);
    // Searching backwards from position 0 can only match at the very start, so this checks that
    // the text begins with the line rather than merely containing it.
    EXPECT_EQ(t.rfind("CGATS.17\n", 0), 0u);
    // Five fields are the sample name plus four channels. The data rows carry a tab after their
    // last value too, so a change in how rows are ended breaks this comparison.
    EXPECT_NE(t.find("KEYWORD\t\"SampleID\"\nNUMBER_OF_FIELDS\t5\nBEGIN_DATA_FORMAT\n"
                     "SampleID\tCMYK_C\tCMYK_M\tCMYK_Y\tCMYK_K\nEND_DATA_FORMAT\nNUMBER_OF_SETS\t2\nBEGIN_DATA\n"
                     "A1\t0\t0\t0\t0\t\nA2\t100\t0\t0\t0\t\nEND_DATA\n"),
              std::string::npos)
        << t;
    TCgats back(t.c_str(), TCgatsSource::Text);
    ASSERT_EQ(back.GetError(), 0);
    EXPECT_TRUE(back == c);
    EXPECT_TRUE(back.HasSampleID(0));
}

TEST(CgatsBuild, FractionsBecomePercentAndTinyValuesZero)
{
    // The first build argument is the full-scale value of the input: with 1, 0.5 is stored as 50
    // and 1 as 100. The middle value would come to 0.00004 percent and has to read back as exactly
    // 0.
    double r0[3] = {0.5, 0.0000004, 1};
    const double *ch[1] = {r0};
    TCgats c;
    c.BuildNumberedChart(1, 0, 1, 3, ch, nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0);
    ASSERT_EQ(c.GetError(), 0);
    double v[3];
    ASSERT_EQ(c.GetDeviceValues(0, 0, v), 0);
    EXPECT_EQ(v[0], 50);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[2], 100);
    char id[8];
    // No names were passed, so the chart numbers its rows itself, starting at 1 and not at 0.
    ASSERT_EQ(c.GetSampleID(0, 0, id, sizeof id), 0);
    EXPECT_STREQ(id, "1");
}

TEST(CgatsBuild, ChannelFieldNames)
{
    // The two flags choose the name family. Without them the channel count decides: six gives the
    // 6CLR names, three gives the first three CMYK names, and two or none give an empty list.
    struct Case {
        int n;
        bool spot, process;
        std::vector<std::string> names;
    } cases[] = {
        {6, false, false, {"6CLR_1", "6CLR_2", "6CLR_3", "6CLR_4", "6CLR_5", "6CLR_6"}},
        {2, false, true, {"PC2_1", "PC2_2"}},
        {2, true, false, {"SPOT_1", "SPOT_2"}},
        {3, false, false, {"CMYK_C", "CMYK_M", "CMYK_Y"}},
        {2, false, false, {}},
        {0, false, false, {}},
    };
    for (const Case &k : cases) {
        std::vector<TCgatsHeaderField> f = MakeChannelFields(k.n, k.spot, k.process);
        // The sizes have to agree before the loop runs, since it indexes the expected names by the
        // position in the returned list.
        ASSERT_EQ(f.size(), k.names.size()) << k.n;
        for (size_t i = 0; i < f.size(); ++i)
            EXPECT_EQ(f[i].name, k.names[i]);
    }
    double r[2] = {10, 20};
    const double *ch[1] = {r};
    const char *inks[2] = {"Orange", "Green"};
    TCgats pc;
    // The last argument decides how the same two inks are filed: true makes them process colours,
    // false, further down, makes them spots only.
    pc.BuildInkChart(100, 0, 1, 2, inks, ch, nullptr, nullptr, nullptr, 0, nullptr, true);
    ASSERT_EQ(pc.GetError(), 0) << pc.GetErrorMessage();
    EXPECT_TRUE(pc.HasProcessColors(0));
    const char *names[2];
    ASSERT_EQ(pc.GetProcessColorNames(0, names), 0);
    EXPECT_STREQ(names[1], "Green");
    std::string t = Text(pc);
    TCgats back(t.c_str(), TCgatsSource::Text); // PC2_n needs the two ids read before the format
    EXPECT_EQ(back.GetError(), 0) << t;
    TCgats spot;
    spot.BuildInkChart(100, 0, 1, 2, inks, ch, nullptr, nullptr, nullptr, 0, nullptr, false);
    ASSERT_EQ(spot.GetError(), 0);
    EXPECT_TRUE(spot.HasSpotsOnly(0));
    ASSERT_EQ(spot.GetSpotNames(0, names), 0);
    EXPECT_STREQ(names[0], "Orange");
    TCgats two;
    // Two channels are accepted when ink names come with them, but here there are none and no
    // field names exist for a plain pair, so the build ends with error 18.
    two.BuildNumberedChart(100, 0, 1, 2, ch, nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0);
    EXPECT_EQ(two.GetError(), 18);
    EXPECT_STREQ(two.GetErrorMessage(), "Number of color coordinates not supported.");
    TCgats none;
    none.BuildNumberedChart(100, 0, 0, 4, ch, nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0);
    EXPECT_EQ(none.GetError(), 15);
}

TEST(CgatsBuild, SpectraRoundedWavelengthsAndPercentFlag)
{
    // Field names use whole nanometres, so 379.6 becomes nm380 and 400.4 becomes nm400.
    double wl[3] = {379.6, 400.4, 420};
    double s0[3] = {95, 50, 10}, lab0[3] = {50, 1, 2};
    const double *sp[1] = {s0};
    const double *lab[1] = {lab0};
    TCgats c;
    c.BuildNumberedChart(100, 0, 1, 0, nullptr, lab, nullptr, sp, 3, wl, 0, 0, 0);
    ASSERT_EQ(c.GetError(), 0) << c.GetErrorMessage();
    EXPECT_GE(c.GetFieldIndex(0, "nm380"), 0);
    EXPECT_GE(c.GetFieldIndex(0, "nm400"), 0);
    EXPECT_TRUE(c.GetTable(0)->IsPercent());
    double v[3];
    // The table keeps its percent flag, while the spectrum is returned as fractions: the stored 95
    // comes back as 0.95.
    ASSERT_EQ(c.GetSpectrum(0, 0, v), 0);
    EXPECT_DOUBLE_EQ(v[0], 0.95);
    EXPECT_FALSE(c.HasDeviceValues(0));
}

TEST(CgatsBuild, LayoutKeywords)
{
    double r[4] = {0, 0, 0, 0};
    const double *ch[1] = {r};
    TCgats c;
    // The last three arguments are row length, columns and strips.
    c.BuildChart(100, 0, 1, nullptr, 4, ch, nullptr, nullptr, nullptr, 0, nullptr, 12, 1, 3);
    ASSERT_EQ(c.GetError(), 0);
    EXPECT_EQ(c.GetRowLength(), 12);
    EXPECT_STREQ(c.FindTagOfKind(32)->value.c_str(), "12");
    EXPECT_EQ(c.FindTagOfKind(33), nullptr); // a column count of 1 is not written
    EXPECT_EQ(c.GetNrOfColumns(), 1);
    EXPECT_EQ(c.GetNrOfStrips(), 3);
    EXPECT_EQ(c.GetGapSizeX(), -1);
    // For the gaps, 0 is a real value and -1 means not given, so afterwards the Y gap reads 0
    // while the X gap stays -1. The row length of 12 set at build time survives this call, as the
    // copy further down shows.
    ASSERT_EQ(c.SetLayout(0, 0, 0, true, 6, 7, 0, -1, 0, -1, 2, 1, "M1"), 0);
    EXPECT_EQ(c.GetGapSizeY(), 0);
    EXPECT_EQ(c.GetGapSizeX(), -1);
    EXPECT_TRUE(c.IsOwnLayout());
    EXPECT_EQ(c.GetPatchWidth(), 7);
    EXPECT_EQ(c.GetInkSet(), 2);
    EXPECT_EQ(c.GetMirrorX(), 1);
    EXPECT_STREQ(c.GetMeasurementCondition(), "M1");
    // Keywords stand before NUMBER_OF_FIELDS.
    EXPECT_LT(c.FindTagIndex(42), c.FindTagIndex(kCgatsNumberOfFields));
    std::string t = Text(c);
    TCgats back(t.c_str(), TCgatsSource::Text);
    ASSERT_EQ(back.GetError(), 0);
    EXPECT_EQ(back.GetPatchWidth(), 7);
    EXPECT_TRUE(back.IsOwnLayout());

    // With no row length in the text, the strip count stands in for it; with neither, the result
    // is 1.
    TCgats strips("NUMBER_OF_STRIPS 7\n", TCgatsSource::Text);
    EXPECT_EQ(strips.GetRowLength(), 7);
    EXPECT_EQ(TCgats("", TCgatsSource::Text).GetRowLength(), 1);
    TCgats other;
    // Starts with a row length of 5 so that the copy has to replace an existing value, not just
    // fill a gap.
    other.BuildChart(100, 0, 1, nullptr, 4, ch, nullptr, nullptr, nullptr, 0, nullptr, 5, 0, 0);
    ASSERT_EQ(other.CopyLayout(c), 0);
    EXPECT_EQ(other.GetRowLength(), 12);
    EXPECT_EQ(other.GetInkSet(), 2);
    TCgats bad;
    // A chart already in error returns that same code from SetLayout and gains no tags.
    bad.SetError(3);
    EXPECT_EQ(bad.SetLayout(4, 0, 0, false, 0, 0, -1, -1, 0, -1, -1, 0, nullptr), 3);
    EXPECT_EQ(bad.GetNrOfTags(), 0);
}

TEST(CgatsBuild, InkBookAndLabColumns)
{
    double r0[4] = {0, 0, 0, 0}, r1[4] = {0, 100, 0, 0}, r2[4] = {0, 0, 0, 50}, r3[4] = {1, 2, 3, 4};
    const double *ch[4] = {r0, r1, r2, r3};
    TCgats c;
    c.BuildNumberedChart(100, 0, 4, 4, ch, nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0);
    ASSERT_EQ(c.GetError(), 0);
    const char *books[4] = {"B1", "B2", "B 3", "B4"};
    ASSERT_EQ(c.SetInkBooks(0, books), 0);
    // One sample name, four channels and the new ink book column make six fields.
    EXPECT_STREQ(c.FindTagOfKind(kCgatsNumberOfFields)->value.c_str(), "6");
    int kw = -1;
    for (int i = 0; i < c.GetNrOfTags(); ++i)
        if (c.GetTag(i)->number == kCgatsKeyword && c.GetTag(i)->value == "InkBook")
            kw = i;
    // The search starts at -1, which would also pass the order check below, so a missing keyword
    // has to be caught here first.
    EXPECT_GE(kw, 0);
    EXPECT_LT(kw, c.FindTagIndex(kCgatsNumberOfFields));
    const char *again[4] = {"X", "X", "X", "X"};
    // A second call overwrites the column instead of adding another: the count stays at six and
    // row 2 changes from "B 3" to "X".
    ASSERT_EQ(c.SetInkBooks(0, again), 0);
    EXPECT_STREQ(c.FindTagOfKind(kCgatsNumberOfFields)->value.c_str(), "6");
    char text[16];
    ASSERT_EQ(c.GetInkBook(0, 2, text, sizeof text), 0);
    EXPECT_STREQ(text, "X");

    double l[4][3] = {{95, 0, -2}, {48, 74, -3}, {60, 0, 0}, {90, 1, 1}};
    const double *lab[4] = {l[0], l[1], l[2], l[3]};
    ASSERT_EQ(c.SetLab(0, lab), 0);
    // Three Lab columns on top of the six fields make nine.
    EXPECT_STREQ(c.FindTagOfKind(kCgatsNumberOfFields)->value.c_str(), "9");
    EXPECT_TRUE(c.HasLab(0));
    double v[3];
    ASSERT_EQ(c.GetLab(0, 1, v), 0);
    EXPECT_EQ(v[1], 74);
    // The pointer array refers to these rows, so the new value reaches the next SetLab call
    // without rebuilding it.
    l[1][1] = 70;
    ASSERT_EQ(c.SetLab(0, lab), 0); // overwritten in place
    EXPECT_STREQ(c.FindTagOfKind(kCgatsNumberOfFields)->value.c_str(), "9");
    ASSERT_EQ(c.GetLab(0, 1, v), 0);
    EXPECT_EQ(v[1], 70);
    std::string t = Text(c);
    TCgats back(t.c_str(), TCgatsSource::Text);
    ASSERT_EQ(back.GetError(), 0) << t;
    EXPECT_TRUE(back.SameMeasurements(c)) << t;
    ASSERT_EQ(back.GetInkBook(0, 3, text, sizeof text), 0);
    EXPECT_STREQ(text, "X");
    // A table index the chart does not have is refused with 1.
    EXPECT_EQ(c.SetLab(3, lab), 1);
}

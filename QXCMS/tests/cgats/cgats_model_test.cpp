// The CGATS chart model: tag editing, header analysis, percent spectra, solids, copies with a
// subset or an ink map, comparison and the error state.
#include "tcgats.h"
#include "cgats_limits.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds the text of a chart with one table. The declared number of sets comes from the caller and
// is not counted from the rows, so the two must be kept in step. Lines in head and rows have to
// bring their own line ends, while fields gets one here. Chart("SAMPLE_ID LAB_L", "1 2\n", 1) thus
// declares two fields and one set and holds one data row.
std::string Chart(const std::string &fields, const std::string &rows, int sets, const std::string &head = "")
{
    // The identification line takes nine characters with its line end;
    // KeywordTagsGoBeforeNumberOfFields cuts exactly these off. NUMBER_OF_FIELDS is absent unless
    // head carries it.
    return "CGATS.17\n" + head + "BEGIN_DATA_FORMAT\n" + fields + "\nEND_DATA_FORMAT\nNUMBER_OF_SETS " +
           std::to_string(sets) + "\nBEGIN_DATA\n" + rows + "END_DATA\n";
}

} // namespace

TEST(CgatsModel, ErrorStateAndMessages)
{
    TCgats c;
    // The three results of SetError follow the state before the call: false while the code is
    // still 0, true once 17 is held.
    EXPECT_FALSE(c.SetError(0));
    EXPECT_FALSE(c.SetError(17));
    EXPECT_EQ(c.GetError(), 17);
    EXPECT_STREQ(c.GetErrorMessage(), "The custom color numbering in the table header is not consistent.");
    EXPECT_TRUE(c.SetError(0));
    // Codes 0 to 25 need a text, since a std::string cannot be built from a null pointer; 26 is
    // the first code that yields null.
    for (int code = 0; code <= 25; ++code)
        EXPECT_LE(std::string(CgatsErrorMessage(code)).size(), cgats_limits::kMaxMessage);
    EXPECT_EQ(CgatsErrorMessage(26), nullptr);
    // A table numbers its states differently from the chart's error codes: state 11 turns into
    // error 13, and 99 turns into 1.
    EXPECT_EQ(TableStateToError(11), 13);
    EXPECT_EQ(TableStateToError(99), 1);
    c.Reset();
    EXPECT_EQ(c.GetError(), 0);
}

TEST(CgatsModel, CopiesOfAbsentAndFailedCharts)
{
    // The cast selects the copying constructor; a bare nullptr would fit the one taking a file
    // name just as well.
    TCgats none(static_cast<const TCgats *>(nullptr));
    EXPECT_EQ(none.GetError(), 25);
    EXPECT_STREQ(none.GetErrorMessage(), "Trying to copy from empty data set.");
    // BOGUS is no known field name, so reading ends with 11. The copy of such a chart takes over
    // code and message but holds no tags.
    TCgats bad("BEGIN_DATA_FORMAT\nBOGUS\nEND_DATA_FORMAT\n", TCgatsSource::Text);
    ASSERT_EQ(bad.GetError(), 11);
    TCgats copy(&bad);
    EXPECT_EQ(copy.GetError(), 11);
    EXPECT_STREQ(copy.GetErrorMessage(), bad.GetErrorMessage());
    EXPECT_EQ(copy.GetNrOfTags(), 0);
    int subset[1] = {0};
    EXPECT_EQ(TCgats(static_cast<const TCgats *>(nullptr), subset, 1).GetError(), 25);
}

TEST(CgatsModel, KeywordTagsGoBeforeNumberOfFields)
{
    // The chart's own identification line is cut off, so that it stands once and NUMBER_OF_FIELDS
    // follows it directly, as tag 1.
    TCgats c(("CGATS.17\nNUMBER_OF_FIELDS 2\n" + Chart("SAMPLE_ID LAB_L", "1 2\n", 1).substr(9)).c_str(),
             TCgatsSource::Text);
    ASSERT_EQ(c.GetError(), 0) << c.GetErrorMessage();
    int nf = c.FindTagIndex(kCgatsNumberOfFields);
    ASSERT_EQ(nf, 1);
    // A new keyword takes the place of NUMBER_OF_FIELDS and pushes it back by one, here from index
    // 1 to 2.
    ASSERT_EQ(c.SetOriginator("me"), 0);
    EXPECT_EQ(c.FindTagIndex(kCgatsOriginator), 1);
    EXPECT_EQ(c.FindTagIndex(kCgatsNumberOfFields), 2);
    int tags = c.GetNrOfTags();
    // Setting a keyword that is already there replaces its value in place, so neither the number
    // of tags nor its index changes.
    ASSERT_EQ(c.SetOriginator("you"), 0);
    EXPECT_EQ(c.GetNrOfTags(), tags);
    EXPECT_EQ(c.FindTagIndex(kCgatsOriginator), 1);
    EXPECT_STREQ(c.GetOriginator(), "you");
    // Without NUMBER_OF_FIELDS a new keyword is appended.
    TCgats plain("CGATS.17\n", TCgatsSource::Text);
    plain.SetCreated("today");
    EXPECT_EQ(plain.FindTagIndex(kCgatsCreated), 1);
    // Kind 0 is the kind a quoted value gets when it is read, so the writer puts quotes around
    // this one too.
    EXPECT_EQ(plain.FindTagOfKind(kCgatsCreated)->valueKind, 0);
    // Replacing needs an existing tag. This chart has none of that kind, and the call reports 1
    // instead of adding one.
    EXPECT_EQ(plain.ReplaceTagValue(kCgatsGuiName, "x", ""), 1);
    // Looking up a tag by keyword ignores letter case, unlike FindKeywordNumber below, which knows
    // "SPECTRO" but not "spectro".
    EXPECT_NE(plain.FindTagByKeyword("created"), nullptr);
    EXPECT_EQ(plain.DeclareKeyword(""), 1);
    EXPECT_EQ(FindKeywordNumber("SPECTRO"), 45);
    EXPECT_EQ(FindKeywordNumber("spectro"), -1);
}

TEST(CgatsModel, TagLimit)
{
    TCgats c;
    // Fills the chart to its limit with equal keywords, which shows that duplicates are accepted
    // and count as separate tags.
    for (int i = 0; i < cgats_limits::kMaxTags; ++i)
        ASSERT_EQ(c.AppendTag(-1, "K", 1, "1", ""), 0);
    // With the list full, appending and inserting both refuse with 1, also when the insertion is
    // asked for at the front.
    EXPECT_EQ(c.AppendTag(-1, "K", 1, "1", ""), 1);
    EXPECT_EQ(c.InsertTag(-1, "K", 1, "1", "", 0, false), 1);
}

// One data format and what the header analysis has to make of it. The test builds the data row
// and, where needed, the header lines from the field names alone.
struct AnalysisCase {
    const char *fields;
    // In the cases below, 0 stands for CMYK fields, 1 for PC4 fields, 2 for 6CLR fields, 3 for
    // spots without other inks, and -1 for no complete ink set.
    int model; // -2: refused (error 17)
    // Spots are not counted as channels: CMYK with SPOT_1 still has 4, and two spots alone have 0.
    int channels;
};

class CgatsAnalysis : public ::testing::TestWithParam<AnalysisCase> {};

TEST_P(CgatsAnalysis, ColourModel)
{
    const AnalysisCase &k = GetParam();
    std::string f = k.fields;
    // Fields are counted as blanks plus one, so a case must separate its names by single blanks
    // and not end in one. "SAMPLE_ID SPOT_1 SPOT_2" has two blanks, which gives three fields and
    // the row "0 0 0 ".
    int n = 1;
    for (char ch : f)
        n += ch == ' ';
    std::string row;
    for (int i = 0; i < n; ++i)
        row += "0 ";
    std::string head;
    // PC4 fields are refused with error 11 unless their PROCESSCOLOR_ID lines come first, and then
    // the colour model could not be looked at.
    if (f.find("PC4_") != std::string::npos)
        head = "PROCESSCOLOR_ID C\nPROCESSCOLOR_ID M\nPROCESSCOLOR_ID Y\nPROCESSCOLOR_ID K\n";
    TCgats c(Chart(f, row + "\n", 1, head).c_str(), TCgatsSource::Text);
    // A refused chart ends here, since the checks below need a table that has been read and
    // analysed.
    if (k.model == -2) {
        EXPECT_EQ(c.GetError(), 17) << f;
        return;
    }
    ASSERT_EQ(c.GetError(), 0) << f << ": " << c.GetErrorMessage();
    EXPECT_EQ(c.GetTable(0)->Header()->GetColourModel(), k.model) << f;
    EXPECT_EQ(c.GetNrOfChannels(0), k.channels) << f;
    // Spots alone count as device values although their number of channels is 0; just model -1 has
    // none.
    EXPECT_EQ(c.HasDeviceValues(0), k.model != -1);
}

// Cyan, magenta and yellow form a set of their own, but leaving out yellow while black is there
// gives no set. An incomplete ink set, such as five of six 6CLR fields, is no error and gives -1.
// Wrong numbering is refused with 17: spots must start at 1 and run without a gap, and 3CLR is not
// accepted at all.
INSTANTIATE_TEST_SUITE_P(Fields, CgatsAnalysis,
                         ::testing::Values(AnalysisCase{"SAMPLE_ID CMYK_C CMYK_M CMYK_Y", 0, 3},
                                           AnalysisCase{"SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K", 0, 4},
                                           AnalysisCase{"SAMPLE_ID CMYK_C CMYK_M CMYK_K", -1, 0},
                                           AnalysisCase{"SAMPLE_ID 6CLR_1 6CLR_2 6CLR_3 6CLR_4 6CLR_5 6CLR_6", 2, 6},
                                           AnalysisCase{"SAMPLE_ID 6CLR_1 6CLR_2 6CLR_3 6CLR_4 6CLR_5", -1, 0},
                                           AnalysisCase{"SAMPLE_ID 3CLR_1 3CLR_2 3CLR_3", -2, 0},
                                           AnalysisCase{"SAMPLE_ID PC4_1 PC4_2 PC4_3 PC4_4", 1, 4},
                                           AnalysisCase{"SAMPLE_ID SPOT_1 SPOT_2", 3, 0},
                                           AnalysisCase{"SAMPLE_ID SPOT_1 SPOT_3", -2, 0},
                                           AnalysisCase{"SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K SPOT_1", 0, 4},
                                           AnalysisCase{"SAMPLE_ID SPOT_0", -2, 0},
                                           // A channel number used twice leaves another channel without a field.
                                           AnalysisCase{"SAMPLE_ID SPOT_1 SPOT_1", -2, 0},
                                           AnalysisCase{"SAMPLE_ID PC4_1 PC4_2 PC4_2 PC4_4", -2, 0}));

TEST(CgatsModel, SpectralOrderAndPercentRows)
{
    // The columns are out of order on purpose. Wavelengths and spectrum must both come back
    // ascending, so the 3.8 under nm380 is first and the 7 under nm700 last.
    TCgats c(Chart("SAMPLE_ID nm700 nm380 nm500", "1 7 3.8 5\n", 1).c_str(), TCgatsSource::Text);
    ASSERT_EQ(c.GetError(), 0);
    int wl[3];
    ASSERT_EQ(c.GetWavelengths(0, wl), 0);
    EXPECT_EQ(wl[0], 380);
    EXPECT_EQ(wl[1], 500);
    EXPECT_EQ(wl[2], 700);
    double sp[3];
    ASSERT_EQ(c.GetSpectrum(0, 0, sp), 0);
    EXPECT_DOUBLE_EQ(sp[0], 3.8);
    EXPECT_DOUBLE_EQ(sp[2], 7);

    // Makes six rows with 0.5 at 400 nm, except for percentRow, which gets 10.5. Rows count from
    // 1, so 0 leaves them all at 0.5.
    auto rows = [](int percentRow) {
        std::string r;
        for (int i = 1; i <= 6; ++i)
            r += std::to_string(i) + (i == percentRow ? " 10.5 1\n" : " 0.5 1\n");
        return r;
    };
    // One large value makes the whole table a percent table: the 10.5 in row 3 turns the 0.5 of
    // the first sample into 0.005.
    TCgats row3(Chart("SAMPLE_ID nm400 nm410", rows(3), 6).c_str(), TCgatsSource::Text);
    ASSERT_EQ(row3.GetError(), 0);
    EXPECT_TRUE(row3.GetTable(0)->IsPercent());
    double v[2];
    ASSERT_EQ(row3.GetSpectrum(0, 0, v), 0);
    EXPECT_DOUBLE_EQ(v[0], 0.005);
    // The same value in the sixth row does not count, so a late large value leaves the table's
    // spectra as fractions.
    TCgats row6(Chart("SAMPLE_ID nm400 nm410", rows(6), 6).c_str(), TCgatsSource::Text);
    ASSERT_EQ(row6.GetError(), 0);
    EXPECT_FALSE(row6.GetTable(0)->IsPercent());
    TCgats none(Chart("SAMPLE_ID nm400 nm410", rows(0), 6).c_str(), TCgatsSource::Text);
    EXPECT_FALSE(none.GetTable(0)->IsPercent());
}

TEST(CgatsModel, SolidsTakeTheFirstAndReportMissingChannels)
{
    // Samples 1 and 2 are both full cyan with different Lab values, to show which one is taken.
    // Black occurs at 50 percent at most, which is no solid.
    std::string rows = "1 100 0 0 0 50 -30 -50\n"
                       "2 100 0 0 0 51 -31 -51\n"
                       "3 0 100 0 0 48 70 0\n"
                       "4 0 0 100 0 90 -5 90\n"
                       "5 0 0 0 50 60 0 0\n";
    TCgats c(Chart("SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B", rows, 5).c_str(), TCgatsSource::Text);
    ASSERT_EQ(c.GetError(), 0);
    double s[4][3] = {};
    // The call wants one pointer per channel, each to room for three Lab values.
    double *out[4] = {s[0], s[1], s[2], s[3]};
    // A missing channel is reported with 1, yet the solids that were found are still filled in.
    EXPECT_EQ(c.GetChannelSolidLab(0, out), 1); // no black solid
    EXPECT_DOUBLE_EQ(s[0][0], 50);              // the first cyan solid
    EXPECT_DOUBLE_EQ(s[1][1], 70);
    EXPECT_DOUBLE_EQ(s[2][2], 90);
    EXPECT_EQ(c.GetChannelSolidSpectra(0, out), 1); // no spectra
    EXPECT_EQ(c.GetSpotSolids(0, out, false), 1);   // no spots
}

TEST(CgatsModel, AccessorsRefuseWhatIsNotThere)
{
    TCgats c(Chart("SAMPLE_ID LAB_L LAB_A LAB_B", "1 50 0 0\n", 1).c_str(), TCgatsSource::Text);
    ASSERT_EQ(c.GetError(), 0);
    double v[4];
    char text[16];
    // The chart has one sample in one table, so index 1 is the first one beyond the end for either
    // of them.
    EXPECT_EQ(c.GetLab(0, 1, v), -1);
    EXPECT_EQ(c.GetLab(0, -1, v), -1);
    EXPECT_EQ(c.GetLab(1, 0, v), -1);
    EXPECT_EQ(c.GetXYZ(0, 0, v), -1);
    EXPECT_EQ(c.GetDeviceValues(0, 0, v), -1);
    EXPECT_EQ(c.GetSpectrum(0, 0, v), -1);
    EXPECT_EQ(c.GetCellText(0, 0, 9, text, sizeof text), -1);
    // Cell text shows a number with five decimals, unlike the writer, which gives the same 50 as
    // "50".
    ASSERT_EQ(c.GetCellText(0, 0, 1, text, sizeof text), 0);
    EXPECT_STREQ(text, "50.00000");
    // The size counts the closing zero: 4 leaves room for the three characters "50.".
    ASSERT_EQ(c.GetCellText(0, 0, 1, text, 4), 0); // cut to the buffer
    EXPECT_STREQ(text, "50.");
    EXPECT_EQ(c.GetInkBook(0, 0, text, sizeof text), -1);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(c.GetNrOfSamples(3), -1);
    // A table without spectral fields answers with 1 here, not with the -1 of the other accessors,
    // and the null output is not written to.
    EXPECT_EQ(c.GetWavelengths(0, nullptr), 1);
}

TEST(CgatsModel, SubsetCopy)
{
    TCgats c(Chart("SAMPLE_ID LAB_L LAB_A LAB_B", "a 10 0 0\nb 20 0 0\nc 30 0 0\n", 3).c_str(), TCgatsSource::Text);
    ASSERT_EQ(c.GetError(), 0);
    // The list gives the order as well as the choice: entry 2 comes first, so sample 0 of the copy
    // is "c" with L 30.
    int subset[2] = {2, 0};
    TCgats s(&c, subset, 2);
    ASSERT_EQ(s.GetError(), 0) << s.GetErrorMessage();
    EXPECT_EQ(s.GetNrOfSamples(0), 2);
    // The NUMBER_OF_SETS tag must follow the subset. If it kept the 3, the written text would
    // declare more rows than it has and would not read back.
    EXPECT_STREQ(s.FindTagOfKind(kCgatsNumberOfSets)->value.c_str(), "2");
    double lab[3];
    ASSERT_EQ(s.GetLab(0, 0, lab), 0);
    EXPECT_EQ(lab[0], 30);
    char *text = nullptr;
    // WriteText hands over a buffer that the caller has to release with free, once the text has
    // been read back.
    ASSERT_EQ(s.WriteText(&text), 0);
    TCgats back(text, TCgatsSource::Text);
    free(text);
    EXPECT_TRUE(back == s);
    // Sample indices run from 0 to 2, so 3 is the first one refused.
    int outside[1] = {3};
    EXPECT_NE(TCgats(&c, outside, 1).GetError(), 0);
}

TEST(CgatsModel, InkMapCopy)
{
    TCgats c(Chart("SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B", "1 10 20 30 40 50 0 0\n", 1,
                   "NUMBER_OF_FIELDS 8\n")
                 .c_str(),
             TCgatsSource::Text);
    ASSERT_EQ(c.GetError(), 0);
    // Each entry names the source channel for a new ink, and -1 stands for an ink the source
    // lacks, which gets the fill value. The sample 10 20 30 40 becomes 40 30 20 10 7.5.
    int map[5] = {3, 2, 1, 0, -1};
    TCgats m(&c, map, 5, 7.5);
    ASSERT_EQ(m.GetError(), 0) << m.GetErrorMessage();
    EXPECT_TRUE(m.HasNColors(0));
    EXPECT_EQ(m.GetNrOfChannels(0), 5);
    // Four ink columns are replaced by five, so the declared field count goes from 8 to 9.
    EXPECT_STREQ(m.FindTagOfKind(kCgatsNumberOfFields)->value.c_str(), "9");
    double v[5];
    ASSERT_EQ(m.GetDeviceValues(0, 0, v), 0);
    EXPECT_EQ(v[0], 40);
    EXPECT_EQ(v[3], 10);
    EXPECT_EQ(v[4], 7.5);
    double lab[3];
    ASSERT_EQ(m.GetLab(0, 0, lab), 0);
    EXPECT_EQ(lab[0], 50);
    // The source has channels 0 to 3; entry 4 is beyond them and the copy fails with 8.
    int bad[4] = {0, 1, 2, 4};
    TCgats b(&c, bad, 4, 0.0);
    EXPECT_EQ(b.GetError(), 8);
}

TEST(CgatsModel, ComparisonAndSameMeasurements)
{
    std::string t = Chart("SAMPLE_ID LAB_L LAB_A LAB_B", "1 50 0 0\n", 1);
    TCgats a(t.c_str(), TCgatsSource::Text), b(t.c_str(), TCgatsSource::Text);
    EXPECT_TRUE(a == b);
    TCgats close(Chart("SAMPLE_ID LAB_L LAB_A LAB_B", "1 50.005 0 0\n", 1).c_str(), TCgatsSource::Text);
    EXPECT_TRUE(close == a); // within 0.01
    TCgats far(Chart("SAMPLE_ID LAB_L LAB_A LAB_B", "1 50.5 0 0\n", 1).c_str(), TCgatsSource::Text);
    EXPECT_TRUE(far != a);
    EXPECT_FALSE(far.SameMeasurements(a));
    // A header tag counts for the == comparison but not for SameMeasurements, which keeps b equal
    // to a in the second sense.
    b.SetOriginator("x");
    EXPECT_TRUE(b != a);
    EXPECT_TRUE(b.SameMeasurements(a));
    TCgats copy(a);
    EXPECT_TRUE(copy == a);
}

TEST(CgatsModel, HeaderEditing)
{
    // The header starts with two empty slots. SetNextField fills them in order, and AddField can
    // append a column only after none is left empty.
    TCgatsTableHeader h(2);
    EXPECT_FALSE(h.IsComplete());
    EXPECT_EQ(h.AddField(TCgatsHeaderField(kCgatsReal, "LAB_L", 0, 0, 23)), 1); // slots still empty
    EXPECT_EQ(h.SetNextField(kCgatsText, "", 0, 0, 0), 1);                      // invalid field
    // The refused field before this one used up no slot, so this one lands in slot 0 and slot 1 is
    // the next empty one.
    EXPECT_EQ(h.SetNextField(kCgatsText, "SAMPLE_ID", 0, 0, 0), 0);
    EXPECT_EQ(h.GetFirstEmptySlot(), 1);
    EXPECT_EQ(h.SetNextField(kCgatsReal, "LAB_L", 0, 0, 23), 0);
    EXPECT_EQ(h.SetNextField(kCgatsReal, "LAB_A", 0, 0, 24), 1); // no slot left
    EXPECT_EQ(h.AddField(TCgatsHeaderField(kCgatsReal, "LAB_A", 0, 0, 24)), 0);
    EXPECT_EQ(h.SetNrOfSets(0), 1);
    EXPECT_EQ(h.SetNrOfSets(3), 0);
    // L and a without b are no Lab set: the analysis succeeds but records no Lab positions.
    EXPECT_EQ(h.Analyse(), 0);
    EXPECT_TRUE(h.LabPositions().empty());
    EXPECT_EQ(h.AddField(TCgatsHeaderField(kCgatsReal, "LAB_B", 0, 0, 25)), 0);
    // Adding a field makes the earlier analysis invalid, so Analyse has to run again before the
    // positions can be used.
    EXPECT_FALSE(h.IsAnalysed());
    EXPECT_EQ(h.Analyse(), 0);
    EXPECT_EQ(h.LabPositions().size(), 3u);
    EXPECT_EQ(h.GetFieldIndex("LAB_B"), 3);
    EXPECT_EQ(h.GetFieldIndex("lab_b"), -1);
    // A negative number of fields is taken as none.
    TCgatsTableHeader neg(-4);
    EXPECT_EQ(neg.GetNrOfFields(), 0);
}

TEST(CgatsModel, InkMapCopyStepsOnTheirOwn)
{
    // Channels after an ID and before Lab: the new channels take their place.
    TCgats c(Chart("SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B",
                   "1 10 20 30 40 50 0 0\n2 0 0 0 0 95 0 0\n", 2, "NUMBER_OF_FIELDS 8\n")
                 .c_str(),
             TCgatsSource::Text);
    ASSERT_EQ(c.GetError(), 0);
    const TCgatsTable &source = *c.GetTable(0);
    // The replaced list holds pointers into this vector, so it must live unchanged until the
    // header has been made.
    const std::vector<TCgatsHeaderField> channels = MakeChannelFields(3, false, false);
    // Black first, then a new ink, then cyan; magenta and yellow are dropped.
    const int map[3] = {3, -1, 0};
    std::vector<int> fields;
    std::vector<const TCgatsHeaderField *> replaced;
    ASSERT_EQ(TCgatsTable::MapInks(source, map, 3, channels, &fields, &replaced), 0);
    // For each column of the copy, the source column it comes from, or -1 for a new one. Source
    // channel 3 sits in column 4 behind the ID, and channel 0 in column 1, so the ID, the three
    // inks and Lab give 0, 4, -1, 1, 5, 6, 7.
    EXPECT_EQ(fields, (std::vector<int>{0, 4, -1, 1, 5, 6, 7}));
    ASSERT_EQ(replaced.size(), 7u);
    // A null entry keeps the source's header field; the ink columns point to their new fields
    // instead, even where the values are copied.
    EXPECT_EQ(replaced[0], nullptr);
    EXPECT_EQ(replaced[1], &channels[0]);
    EXPECT_EQ(replaced[3], &channels[2]);
    EXPECT_EQ(replaced[4], nullptr);
    // An entry that is not a channel of the source, or fewer new fields than inks: state 13.
    const int beyond[3] = {0, 4, 1};
    EXPECT_EQ(TCgatsTable::MapInks(source, beyond, 3, channels, &fields, &replaced), kCgatsStateInkMap);
    // Of the negative numbers, -1 has a meaning as a new ink, but -2 is refused.
    const int below[1] = {-2};
    EXPECT_EQ(TCgatsTable::MapInks(source, below, 1, channels, &fields, &replaced), kCgatsStateInkMap);
    EXPECT_EQ(TCgatsTable::MapInks(source, map, 4, channels, &fields, &replaced), kCgatsStateInkMap);
    // Header and values in that order, for the second sample only.
    ASSERT_EQ(TCgatsTable::MapInks(source, map, 3, channels, &fields, &replaced), 0);
    TCgatsTable copy;
    // This step makes the header alone: seven fields and one set, with no columns until CopyValues
    // runs.
    ASSERT_EQ(copy.MakeHeader(source, 1, fields, replaced), 0);
    EXPECT_EQ(copy.Header()->GetNrOfSets(), 1);
    EXPECT_EQ(copy.Header()->GetNrOfFields(), 7);
    EXPECT_EQ(copy.GetNrOfColumns(), 0);
    const int subset[1] = {1};
    // The fill is passed as text and ends up as the number 7.5 in the column whose source entry is
    // -1.
    copy.CopyValues(source, subset, 1, fields, "7.5");
    EXPECT_EQ(copy.GetNrOfStored(), 1);
    ASSERT_EQ(copy.GetNrOfColumns(), 7);
    EXPECT_STREQ(copy.Column(0)->GetString(0), "2");
    EXPECT_EQ(copy.Column(1)->GetDouble(0), 0.0);  // black of the second sample
    EXPECT_EQ(copy.Column(2)->GetDouble(0), 7.5);  // the new column's fill
    EXPECT_EQ(copy.Column(4)->GetDouble(0), 95.0); // L
    EXPECT_TRUE(copy.Header()->IsAnalysed());
    EXPECT_EQ(copy.Header()->GetNrOfChannels(), 3);
}

TEST(CgatsModel, SpectralPositionsFollowTheWavelength)
{
    TCgatsTableHeader h(0);
    ASSERT_EQ(h.AddField(TCgatsHeaderField(kCgatsText, "SAMPLE_ID", 0, 0, 0)), 0);
    // The columns come out of order and 400 occurs twice, at positions 2 and 4.
    for (int nm : {420, 400, 410, 400})
        ASSERT_EQ(h.AddField(TCgatsHeaderField(kCgatsReal, ("SPECTRAL_" + std::to_string(nm)).c_str(),
                                               kCgatsFieldSpectral, nm, 0)),
                  0);
    std::vector<int> positions = {1, 2, 3, 4};
    h.SortByWavelength(positions);
    // Positions 2 and 4 share 400 nm and keep their earlier order, followed by 410 at 3 and 420 at
    // 1.
    EXPECT_EQ(positions, (std::vector<int>{2, 4, 3, 1}));
}

TEST(CgatsModel, TextTagsSpotValuesAndSpotNames)
{
    TCgats c(Chart("SAMPLE_ID SPOT_1 SPOT_2 LAB_L LAB_A LAB_B", "1 100 0 50 60 -10\n2 0 40 70 -20 30\n", 2,
                   "SPOT_ID \"Red\"\nSPOT_ID \"Green\"\n")
                 .c_str(),
             TCgatsSource::Text);
    ASSERT_EQ(c.GetError(), 0) << c.GetErrorMessage();
    // Each text tag: absent, set, replaced where it stands, written and read back.
    struct Tag {
        // Getter and setter are held as member pointers, so that one loop can put all six tags
        // through the same steps.
        const char *(TCgats::*get)() const;
        int (TCgats::*set)(const char *);
        const char *value;
    };
    const Tag tags[] = {{&TCgats::GetOriginator, &TCgats::SetOriginator, "me"},
                        {&TCgats::GetFileDescriptor, &TCgats::SetFileDescriptor, "a chart"},
                        {&TCgats::GetCreated, &TCgats::SetCreated, "2024-05-01"},
                        {&TCgats::GetGuiName, &TCgats::SetGuiName, "Press chart"},
                        {&TCgats::GetSpectro, &TCgats::SetSpectro, "Spectro 1"},
                        {&TCgats::GetTargetType, &TCgats::SetTargetType, "IT8.7/4"}};
    for (const Tag &t : tags) {
        EXPECT_EQ((c.*t.get)(), nullptr) << t.value;
        // The first call adds the tag, the second must replace it, which the unchanged count
        // proves.
        ASSERT_EQ((c.*t.set)("first"), 0);
        const int count = c.GetNrOfTags();
        ASSERT_EQ((c.*t.set)(t.value), 0);
        EXPECT_EQ(c.GetNrOfTags(), count);
        EXPECT_STREQ((c.*t.get)(), t.value);
    }
    char *text = nullptr;
    ASSERT_EQ(c.WriteText(&text), 0);
    TCgats back(text, TCgatsSource::Text);
    free(text);
    ASSERT_EQ(back.GetError(), 0);
    for (const Tag &t : tags)
        EXPECT_STREQ((back.*t.get)(), t.value);
    // Spot values and their names.
    EXPECT_TRUE(c.HasSpotIds());
    // Lab columns beside the spots do not matter here; what counts is that there are no other ink
    // columns.
    EXPECT_TRUE(c.HasSpotsOnly(0));
    EXPECT_EQ(c.GetNrOfSpots(0), 2);
    double v[2];
    ASSERT_EQ(c.GetSpotValues(0, 1, v), 0);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], 40);
    EXPECT_EQ(c.GetSpotValues(0, 2, v), -1);
    const char *names[2] = {nullptr, nullptr};
    ASSERT_EQ(c.GetSpotNames(0, names), 0);
    // The names come in the order of the SPOT_ID lines, so the first line names SPOT_1.
    EXPECT_STREQ(names[0], "Red");
    EXPECT_STREQ(names[1], "Green");
    TCgats plain(Chart("SAMPLE_ID LAB_L LAB_A LAB_B", "1 50 0 0\n", 1).c_str(), TCgatsSource::Text);
    EXPECT_FALSE(plain.HasSpotIds());
    EXPECT_EQ(plain.GetSpotValues(0, 0, v), -1);
}

// CGATS.17 text: tag lines, data formats, data blocks, foreign blocks, the writer, bad input,
// the measurement files of icc-profiles-free, lcms2 as a reader of what we write, and the
// files of the open-source profiling tools.
#include "tcgats.h"
#include "cgats_limits.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reads a whole file as bytes, without changing line ends. A file that cannot be opened gives an
// empty string, which the tests further down use to tell whether an installed file is there.
std::string Slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives the chart's text as a string and releases the buffer from WriteText. A failed write is
// recorded but does not stop the test; the null check then makes the result an empty string.
std::string WriteToText(TCgats &c)
{
    char *text = nullptr;
    EXPECT_EQ(c.WriteText(&text), 0);
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

// The chart shared by many tests below. It holds a quoted tag with a comment, a decimal comma with
// and without quotes, a sample name with a blank, and numbers that the writer shortens. Other
// tests replace its first data row by its exact text or cut off the nine characters of its first
// line, so changes here must be carried over there.
const char kLabChart[] = "CGATS.17\n"
                         "ORIGINATOR\t\"Vorn Lab\"\t# made by hand\n"
                         "NUMBER_OF_FIELDS 4\n"
                         "BEGIN_DATA_FORMAT\n"
                         "SAMPLE_ID LAB_L LAB_A LAB_B\n"
                         "END_DATA_FORMAT\n"
                         "NUMBER_OF_SETS 2\n"
                         "BEGIN_DATA\n"
                         "A1 50 1,5 -2\n"
                         "\"Patch 1\" 12.345678 \"1,5\" 0.00001\n"
                         "END_DATA\n";

} // namespace

TEST(CgatsReader, TagLinesKeepQuotesCommentsAndJoinUnquotedWords)
{
    TCgats c("CGATS.17\nORIGINATOR \"Vorn Lab\" # the lab\nDESCRIPTOR A B\n# measured today\n", TCgatsSource::Text);
    ASSERT_EQ(c.GetError(), 0);
    ASSERT_EQ(c.GetNrOfTags(), 4);
    EXPECT_EQ(c.GetTag(0)->keyword, "CGATS.17");
    // The identification line is kept as a tag of its own, with -1 in place of a keyword number.
    EXPECT_EQ(c.GetTag(0)->number, -1);
    EXPECT_EQ(c.GetTag(1)->number, kCgatsOriginator);
    EXPECT_EQ(c.GetTag(1)->value, "Vorn Lab");
    // The kind remembers whether the value was quoted, 0 for quotes and 1 for none, and the writer
    // restores the quotes from it.
    EXPECT_EQ(c.GetTag(1)->valueKind, 0);
    EXPECT_EQ(c.GetTag(1)->comment, "the lab");
    // Words without quotes are joined with nothing between them, so "A B" becomes "AB". A value
    // that needs its blanks has to be quoted.
    EXPECT_EQ(c.GetTag(2)->value, "AB");
    EXPECT_EQ(c.GetTag(2)->valueKind, 1);
    EXPECT_EQ(c.GetTag(3)->keyword, "");
    EXPECT_EQ(c.GetTag(3)->comment, "measured today");
    EXPECT_STREQ(c.GetOriginator(), "Vorn Lab");
    // The writer puts tabs between keyword, value and comment whatever the source used. A line
    // holding just a comment is written without a leading tab.
    EXPECT_EQ(WriteToText(c), "CGATS.17\nORIGINATOR\t\"Vorn Lab\"\t# the lab\nDESCRIPTOR\tAB\n# measured today\n");
}

// The writer separates a comment from its "#" by one blank; the reader takes that one blank off
// and keeps any further ones, so comments keep their indentation and do not grow when a file is
// read and written again.
TEST(CgatsReader, CommentsKeepTheirBlanksAcrossRewrites)
{
    const char text[] = "K 1 #   indented\n#\tafter a tab\n#no blank\n";
    TCgats c(text, TCgatsSource::Text);
    ASSERT_EQ(c.GetError(), 0);
    ASSERT_EQ(c.GetNrOfTags(), 3);
    // Three blanks follow the "#"; one is taken off and two remain.
    EXPECT_EQ(c.GetTag(0)->comment, "  indented");
    // A tab counts as the one blank that is taken off, and it comes back as a blank when written.
    EXPECT_EQ(c.GetTag(1)->comment, "after a tab");
    EXPECT_EQ(c.GetTag(2)->comment, "no blank");
    const std::string once = WriteToText(c);
    // The first rewrite may change the text, since every comment now gets its one blank. The
    // second must not: reading takes off exactly what writing put in.
    EXPECT_EQ(once, "K\t1\t#   indented\n# after a tab\n# no blank\n");
    TCgats again(once.c_str(), TCgatsSource::Text);
    EXPECT_EQ(WriteToText(again), once);
}

TEST(CgatsReader, EmptyTextAndTextWithoutTags)
{
    // A text without a single tag is a valid chart with nothing in it, not an error.
    for (const char *t : {"", "\n\n  \t\r\n"}) {
        TCgats c(t, TCgatsSource::Text);
        EXPECT_EQ(c.GetError(), 0);
        EXPECT_EQ(c.GetNrOfTags(), 0);
        EXPECT_EQ(c.GetNrOfTables(), 0);
    }
}

TEST(CgatsReader, DataValuesCommasQuotesAndWriterNumberForms)
{
    TCgats c(kLabChart, TCgatsSource::Text);
    ASSERT_EQ(c.GetError(), 0) << c.GetErrorMessage();
    ASSERT_EQ(c.GetNrOfTables(), 1);
    EXPECT_EQ(c.GetNrOfSamples(0), 2);
    EXPECT_EQ(c.GetNrOfFields(0), 4);
    double lab[3];
    ASSERT_EQ(c.GetLab(0, 0, lab), 0);
    EXPECT_DOUBLE_EQ(lab[1], 1.5); // unquoted comma is a decimal point
    ASSERT_EQ(c.GetLab(0, 1, lab), 0);
    EXPECT_DOUBLE_EQ(lab[1], 1.5); // so is a quoted one
    char name[32];
    ASSERT_EQ(c.GetCellText(0, 1, 0, name, sizeof name), 0);
    EXPECT_STREQ(name, "Patch 1");
    std::string out = WriteToText(c);
    // Numbers are written in their shortest form and each row ends with a tab. Names without
    // blanks stay unquoted.
    EXPECT_NE(out.find("\nA1\t50\t1.5\t-2\t\n"), std::string::npos) << out;
    // Six significant digits are kept, so 12.345678 becomes 12.3457, and 0.00001 changes to the
    // exponent form 1e-05.
    EXPECT_NE(out.find("\n\"Patch 1\"\t12.3457\t1.5\t1e-05\t\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ORIGINATOR\t\"Vorn Lab\"\t# made by hand\n"), std::string::npos);
    TCgats again(out.c_str(), TCgatsSource::Text);
    EXPECT_EQ(again.GetError(), 0);
    // The shortened 12.3457 differs from the value read by about 0.00002, which the comparison
    // still takes as equal.
    EXPECT_TRUE(again.SameMeasurements(c));
}

TEST(CgatsReader, RowsNeedNotFollowLines)
{
    TCgats a(kLabChart, TCgatsSource::Text);
    std::string spread = kLabChart;
    // The 13 is the length of the replaced row with its line end. Now the first row runs over
    // several lines with an empty one between, and the second row starts on the line where the
    // first ends. Values must therefore be dealt out by the number of fields, not by line.
    spread.replace(spread.find("A1 50 1,5 -2\n"), 13, "A1 50\n1,5\n\n -2 ");
    TCgats b(spread.c_str(), TCgatsSource::Text);
    ASSERT_EQ(b.GetError(), 0) << b.GetErrorMessage();
    EXPECT_TRUE(a.SameMeasurements(b));
}

TEST(CgatsReader, CrLfReadsLikeLfExceptBlockTexts)
{
    std::string lf = std::string(kLabChart) + "BEGIN_NOTES\nfirst\nEND_NOTES\n";
    std::string crlf;
    // Turns each line feed into a pair of carriage return and line feed, and copies other
    // characters as they are.
    for (char ch : lf)
        crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    TCgats a(lf.c_str(), TCgatsSource::Text), b(crlf.c_str(), TCgatsSource::Text);
    ASSERT_EQ(a.GetError(), 0);
    ASSERT_EQ(b.GetError(), 0);
    EXPECT_TRUE(a.SameMeasurements(b));
    EXPECT_EQ(a.GetNrOfTags(), b.GetNrOfTags());
    EXPECT_STREQ(a.GetBlock(0), "first\n");
    // The BEGIN line ends at the carriage return, so the line feed behind it is already the first
    // byte of the block. The text itself keeps its line ends as they were.
    EXPECT_STREQ(b.GetBlock(0), "\nfirst\r\n");
    // Reads as: the written text still contains a carriage return, which comes from the block.
    EXPECT_EQ(WriteToText(b).find('\r') == std::string::npos, false); // block texts stay verbatim
    std::string w = WriteToText(a);
    EXPECT_NE(w.find("BEGIN_NOTES\nfirst\nEND_NOTES\n"), std::string::npos);
}

TEST(CgatsReader, ForeignBlocks)
{
    TCgats empty("CGATS.17\nBEGIN_NOTES\nEND_NOTES\n", TCgatsSource::Text);
    ASSERT_EQ(empty.GetError(), 0);
    EXPECT_EQ(empty.GetNrOfBlocks(), 1);
    EXPECT_STREQ(empty.GetBlock(0), "");
    // The identification line and the BEGIN and END lines count as one tag each; the block's text
    // is held apart from them.
    EXPECT_EQ(empty.GetNrOfTags(), 3);
    TCgats missing("CGATS.17\nBEGIN_NOTES\nabc\n", TCgatsSource::Text);
    // A block whose END line does not come before the end of the text fails with 5.
    EXPECT_EQ(missing.GetError(), 5);
    EXPECT_STREQ(missing.GetErrorMessage(), "Error while reading comment tag.");
    // The end line is found with letter case ignored; the block keeps "#" and quotes as bytes.
    TCgats mixed("BEGIN_X\n# \"not a tag\nend_x\n", TCgatsSource::Text);
    // The open quote in the block would swallow the end line if the block were split into words
    // like a tag line.
    ASSERT_EQ(mixed.GetError(), 0);
    EXPECT_STREQ(mixed.GetBlock(0), "# \"not a tag\n");
}

TEST(CgatsReader, FieldNamesAndSampleIdColumn)
{
    // The KEYWORD line declares a field name of the chart's own, which has to come before the
    // format that uses it. The eleven names mix the accepted spellings, and the data row has one
    // value for each.
    const char *text =
        "KEYWORD \"InkBook\"\n"
        "BEGIN_DATA_FORMAT\n"
        "SAMPLE_ID SampleID SAMPLE_NAME lab_l LAB_A \"LAB_B\" nm380 SPECTRAL_390 SPECTRAL_NM_400 NM_410 inkbook\n"
        "END_DATA_FORMAT\nNUMBER_OF_SETS 1\nBEGIN_DATA\n"
        "1 s1 s2 50 0 0 1 2 3 4 Book\nEND_DATA\n";
    TCgats c(text, TCgatsSource::Text);
    ASSERT_EQ(c.GetError(), 0) << c.GetErrorMessage();
    const TCgatsTableHeader *h = c.GetTable(0)->Header();
    // Known names are stored in their standard spelling, so lookups by name need not care how the
    // file wrote them.
    EXPECT_EQ(h->GetField(3)->name, "LAB_L");
    EXPECT_EQ(h->GetField(10)->name, "InkBook"); // declared spelling
    // Of the three sample columns at 0 to 2, the one written exactly "SampleID" is taken, which is
    // why the ID below is "s1" and not "1".
    EXPECT_EQ(h->GetSampleIdPosition(), 1);
    EXPECT_TRUE(c.HasSampleID(0));
    EXPECT_TRUE(c.HasLab(0));
    // nm380, SPECTRAL_390, SPECTRAL_NM_400 and NM_410 all count as spectral fields, with the
    // wavelength taken from the number at the end.
    EXPECT_EQ(c.GetNrOfWavelengths(0), 4);
    int wl[4];
    ASSERT_EQ(c.GetWavelengths(0, wl), 0);
    EXPECT_EQ(wl[0], 380);
    EXPECT_EQ(wl[3], 410);
    char id[8];
    ASSERT_EQ(c.GetSampleID(0, 0, id, sizeof id), 0);
    EXPECT_STREQ(id, "s1");
    ASSERT_EQ(c.GetInkBook(0, 0, id, sizeof id), 0);
    EXPECT_STREQ(id, "Book");
    // The all-lower-case spelling is accepted as a sample name but is not the SampleID column.
    TCgats lower("BEGIN_DATA_FORMAT\nsampleid LAB_L\nEND_DATA_FORMAT\nNUMBER_OF_SETS 1\nBEGIN_DATA\nx 1\nEND_DATA\n",
                 TCgatsSource::Text);
    ASSERT_EQ(lower.GetError(), 0);
    EXPECT_FALSE(lower.HasSampleID(0));
    EXPECT_EQ(lower.GetSampleID(0, 0, id, sizeof id), -1);
}

TEST(CgatsReader, ProcessColourFieldsNeedTheirIds)
{
    const char *fmt = "BEGIN_DATA_FORMAT\nSAMPLE_ID PC4_1 PC4_2 PC4_3 PC4_4\nEND_DATA_FORMAT\n"
                      "NUMBER_OF_SETS 1\nBEGIN_DATA\n1 0 0 0 0\nEND_DATA\n";
    TCgats without(fmt, TCgatsSource::Text);
    // Without the ink names, the PC4 fields are refused with the same code as an unknown field
    // name.
    EXPECT_EQ(without.GetError(), 11);
    // One line for each of the four inks, placed before the format, because the fields are checked
    // while the format is read.
    std::string ids = "PROCESSCOLOR_ID \"C\"\nPROCESSCOLOR_ID \"M\"\nPROCESSCOLOR_ID \"Y\"\nPROCESSCOLOR_ID \"K\"\n";
    TCgats with((ids + fmt).c_str(), TCgatsSource::Text);
    ASSERT_EQ(with.GetError(), 0);
    EXPECT_TRUE(with.HasProcessColors(0));
    EXPECT_EQ(with.GetNrOfChannels(0), 4);
    const char *names[4];
    ASSERT_EQ(with.GetProcessColorNames(0, names), 0);
    // The names follow the order of the lines, so the fourth belongs to PC4_4.
    EXPECT_STREQ(names[3], "K");
}

TEST(CgatsReader, DeclaredFieldCount)
{
    // Returns the error of a chart with the given declared count and field names. The row keeps
    // five values in both calls, which does no harm as these charts already fail in their format.
    auto chart = [](const char *nf, const char *fields) {
        std::string s = std::string("NUMBER_OF_FIELDS ") + nf + "\nBEGIN_DATA_FORMAT\n" + fields +
                        "\nEND_DATA_FORMAT\nNUMBER_OF_SETS 1\nBEGIN_DATA\n1 2 3 4 5\nEND_DATA\n";
        return TCgats(s.c_str(), TCgatsSource::Text).GetError();
    };
    // A fifth name after four were declared gives 10, a format that ends after three gives 12.
    EXPECT_EQ(chart("4", "SAMPLE_ID LAB_L LAB_A LAB_B XYZ_X"), 10);
    EXPECT_EQ(chart("4", "SAMPLE_ID LAB_L LAB_A"), 12);
    std::string none = "BEGIN_DATA_FORMAT\nSAMPLE_ID LAB_L LAB_A LAB_B XYZ_X\nEND_DATA_FORMAT\n"
                       "NUMBER_OF_SETS 1\nBEGIN_DATA\n1 2 3 4 5\nEND_DATA\n";
    // With no declared count there is nothing to compare with, and five fields are accepted as
    // they come.
    EXPECT_EQ(TCgats(none.c_str(), TCgatsSource::Text).GetError(), 0);
}

// Bad input: each file is refused with its code and message, and nothing is kept beyond what
// was read before the fault.
struct BadCase {
    // Name below the test data folder. The part before the first dot also becomes the name of the
    // test.
    const char *file;
    int code;
};

class CgatsBadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(CgatsBadInput, RefusedWithCodeAndMessage)
{
    const BadCase &bc = GetParam();
    std::string path = std::string(QX_TESTDATA_DIR) + "/qxcms/cgats/" + bc.file;
    // With a single argument the text is taken as a file name, not as chart text.
    TCgats c(path.c_str());
    EXPECT_EQ(c.GetError(), bc.code) << bc.file;
    EXPECT_STREQ(c.GetErrorMessage(), CgatsErrorMessage(bc.code));
    EXPECT_EQ(c.GetNrOfSamples(0), -1);
    // The null output shows that the refusal comes before anything is written to it.
    EXPECT_EQ(c.GetLab(0, 0, nullptr), -1);
    // The same bytes from memory give the same answer.
    std::string bytes = Slurp(path);
    // This constructor takes bytes with their length, so the content reaches the reader without a
    // file in between.
    EXPECT_EQ(TCgats(bytes.data(), bytes.size()).GetError(), bc.code);
    // A chart in error writes nothing and keeps its code.
    char *text = reinterpret_cast<char *>(1);
    // The pointer value 1 is a marker that is neither followed nor freed. It must still be there
    // afterwards, which shows that a failed WriteText leaves the caller's pointer alone.
    EXPECT_EQ(c.WriteText(&text), bc.code);
    EXPECT_EQ(text, reinterpret_cast<char *>(1));
}

// Too many and too few rows share code 13 with the two huge set counts, while the huge field count
// gives 12, as a format shorter than declared does. A new file needs its expected code here.
INSTANTIATE_TEST_SUITE_P(Files, CgatsBadInput,
                         ::testing::Values(BadCase{"more_fields_than_declared.txt", 10},
                                           BadCase{"missing_end_data.txt", 1}, BadCase{"number_field_text.txt", 1},
                                           BadCase{"sets_2pow31.txt", 13}, BadCase{"sets_2pow31_minus1.txt", 13},
                                           BadCase{"more_rows_than_declared.txt", 13},
                                           BadCase{"fewer_rows_than_declared.txt", 13},
                                           BadCase{"fields_2pow31_minus1.txt", 12},
                                           BadCase{"missing_end_data_format.txt", 9}, BadCase{"unknown_field.txt", 11},
                                           BadCase{"no_number_of_sets.txt", 6}, BadCase{"block_without_end.txt", 5},
                                           BadCase{"open_quote_in_data.txt", 1}, BadCase{"ncolour_below_five.txt", 17},
                                           BadCase{"spot_numbering.txt", 17}),
                         [](const ::testing::TestParamInfo<BadCase> &i) {
                             // Test names may hold just letters, digits and underscores, so the
                             // extension is cut off: "spot_numbering.txt" becomes
                             // "spot_numbering". File names must keep to this and differ before
                             // the dot.
                             std::string n = i.param.file;
                             return n.substr(0, n.find('.'));
                         });

TEST(CgatsReader, OverlongPiecesAreRefused)
{
    struct Case {
        std::string text;
        int code;
    };
    std::string big(10u << 20, 'K');
    // For keyword, value and data value, a piece exactly at its limit is accepted and a longer one
    // refused. Overlong parts of tag lines give -1, whereas a field name fails with the format's
    // code 10 and a data value with the data block's code 1.
    const Case cases[] = {
        {big + " 1\n", -1},                                                    // 10 MB keyword
        {std::string(cgats_limits::kMaxKeyword, 'K') + " 1\n", 0},             // at the limit
        {"K \"" + std::string(cgats_limits::kMaxValue + 1, 'v') + "\"\n", -1}, // value
        {"K \"" + std::string(cgats_limits::kMaxValue, 'v') + "\"\n", 0},
        {"# " + std::string(cgats_limits::kMaxComment + 1, 'c') + "\n", -1}, // comment
        {"BEGIN_DATA_FORMAT\n" + std::string(cgats_limits::kMaxFieldName + 1, 'F') + "\nEND_DATA_FORMAT\n", 10},
        {"BEGIN_DATA_FORMAT\nSAMPLE_ID\nEND_DATA_FORMAT\nNUMBER_OF_SETS 1\nBEGIN_DATA\n" +
             std::string(cgats_limits::kMaxDataValue + 1, 'v') + "\nEND_DATA\n",
         1},
        {"BEGIN_DATA_FORMAT\nSAMPLE_ID\nEND_DATA_FORMAT\nNUMBER_OF_SETS 1\nBEGIN_DATA\n" +
             std::string(cgats_limits::kMaxDataValue, 'v') + "\nEND_DATA\n",
         0},
    };
    for (const Case &k : cases) {
        TCgats c(k.text.data(), k.text.size());
        // The first 40 characters are enough to tell the case; the whole text could put 10 MB into
        // the output.
        EXPECT_EQ(c.GetError(), k.code) << k.text.substr(0, 40);
        if (k.code == -1) {
            EXPECT_STREQ(c.GetErrorMessage(), "");
        }
    }
}

TEST(CgatsReader, TooManyTagsAndBlocksAreDropped)
{
    std::string s;
    for (int i = 0; i < 200; ++i)
        s += "K" + std::to_string(i) + " 1\n";
    TCgats c(s.c_str(), TCgatsSource::Text);
    EXPECT_EQ(c.GetError(), 0);
    // Tags beyond the limit are left out without an error, so a chart with too many header lines
    // can still be used.
    EXPECT_EQ(c.GetNrOfTags(), cgats_limits::kMaxTags);
    std::string b;
    // The loop runs once more than the limit allows. Unlike surplus tags, the surplus block makes
    // the whole chart fail with 5.
    for (int i = 0; i <= cgats_limits::kMaxBlocks; ++i)
        b += "BEGIN_X\nEND_X\n";
    EXPECT_EQ(TCgats(b.c_str(), TCgatsSource::Text).GetError(), 5);
}

// A long header (here 200 comment lines) must not push the lines of the data set and of a
// foreign block out of the chart: written again, the chart keeps its data and block.
TEST(CgatsReader, LongHeaderKeepsDataSetsWhenWritten)
{
    std::string s;
    for (int i = 0; i < 200; ++i)
        s += "# line " + std::to_string(i) + "\n";
    s += "BEGIN_NOTES\nkept\nEND_NOTES\n";
    // Skips "CGATS.17" and its line end, so the 200 comments and the notes block come before the
    // chart's own header lines.
    s += std::string(kLabChart).substr(9);
    TCgats c(s.c_str(), TCgatsSource::Text);
    ASSERT_EQ(c.GetError(), 0);
    // The writer places data sets and blocks where their tags stand, so these tags must be kept
    // even after the limit for plain ones has been reached.
    EXPECT_EQ(c.GetNrOfTables(), 1);
    std::string w = WriteToText(c);
    TCgats back(w.c_str(), TCgatsSource::Text);
    ASSERT_EQ(back.GetError(), 0) << w;
    EXPECT_TRUE(back.SameMeasurements(c));
    EXPECT_EQ(back.GetNrOfTables(), 1);
    EXPECT_STREQ(back.GetBlock(0), "kept\n");
    EXPECT_NE(w.find("# line 127\n"), std::string::npos);
    EXPECT_EQ(w.find("# line 128\n"), std::string::npos); // plain tags beyond the limit are dropped
}

TEST(CgatsReader, BytesAfterNulAreNotRead)
{
    // The zero byte is added as a string of length one, since a literal would end at it. The open
    // quote behind it would cause an error if it were read.
    std::string s = std::string(kLabChart) + std::string(1, '\0') + "garbage \"";
    // The length passed covers the bytes after the zero too; the reader stops at the zero all the
    // same.
    TCgats c(s.data(), s.size());
    EXPECT_EQ(c.GetError(), 0);
}

TEST(CgatsReader, FileNamesAndWritingFiles)
{
    EXPECT_EQ(TCgats("").GetError(), 2);
    // The cast selects the constructor with a file name. A null name gives 2, which sets it apart
    // from a file that is not found, code 3.
    EXPECT_EQ(TCgats(static_cast<const char *>(nullptr)).GetError(), 2);
    qxtest::ScratchDir dir;
    TCgats absent((dir / "none.txt").c_str());
    EXPECT_EQ(absent.GetError(), 3);
    EXPECT_STREQ(absent.GetErrorMessage(), "The requested file could not be found.");

    TCgats c(kLabChart, TCgatsSource::Text);
    ASSERT_EQ(c.WriteFile((dir / "out.txt").c_str()), 0);
    TCgats back((dir / "out.txt").c_str());
    EXPECT_EQ(back.GetError(), 0);
    EXPECT_TRUE(back.SameMeasurements(c));
    // The folder does not exist, so the file cannot be created. The failure becomes the state of c
    // itself, and a chart in error writes nothing more, so this has to be its last use.
    EXPECT_EQ(c.WriteFile((dir / "no/such/folder/out.txt").c_str()), 4);
    EXPECT_STREQ(c.GetErrorMessage(), "Could not create or open the requested file for writing.");
}

TEST(CgatsReader, FailedWriteLeavesThePreviousFile)
{
    qxtest::ScratchDir dir;
    std::string path = dir / "chart.txt";
    TCgats good(kLabChart, TCgatsSource::Text);
    ASSERT_EQ(good.WriteFile(path.c_str()), 0);
    std::string before = Slurp(path);
    // A chart with more data tags than data sets cannot be written whole.
    TCgats bad(kLabChart, TCgatsSource::Text);
    // The chart now has two BEGIN_DATA tags but one data set, so the writer finds no data for the
    // second and fails with 23.
    ASSERT_EQ(bad.AppendTag(kCgatsBeginData, "BEGIN_DATA", 0, "", ""), 0);
    EXPECT_EQ(bad.WriteFile(path.c_str()), 23);
    // The earlier file must be byte for byte the same. Opening the target for writing before the
    // text is known to be complete would already have emptied it.
    EXPECT_EQ(Slurp(path), before);
}

// ---------------------------------------------------------------------------------------------
// Real files

namespace {

// An installed measurement file and the number of samples it must give.
struct RealFile {
    const char *name;
    int sets;
};

// The counts are compared with the declared number as well as with the rows stored, so a file that
// ships with a different set of patches fails here.
const RealFile kRealFiles[] = {{"FOGRA28L.ti3", 1485}, {"FOGRA29L.ti3", 1485}, {"FOGRA30L.ti3", 1485},
                               {"FOGRA39L.ti3", 1617}, {"FOGRA40L.ti3", 1617}, {"TR002.ti3", 928},
                               {"TR003.ti3", 1617},    {"TR005.ti3", 1617},    {"TR006.ti3", 1617}};

// The folder ends in a slash, since the callers append the file name directly.
std::string IccFolder() { return "/usr/share/color/icc/"; }

} // namespace

TEST(CgatsRealFiles, MeasurementFilesOfIccProfilesFree)
{
    for (const RealFile &rf : kRealFiles) {
        std::string path = IccFolder() + rf.name;
        std::string bytes = Slurp(path);
        ASSERT_FALSE(bytes.empty()) << path << " missing (package icc-profiles-free)";
        // As shipped (first line "CTI3"), and with the identification line of CGATS.17.
        std::string cgats = "CGATS.17" + bytes.substr(bytes.find('\r'));
        // Both texts have to give the same results. The second one keeps everything from the first
        // carriage return on, so these files are expected to have one; without it, substr would
        // throw.
        for (const std::string *text : {&bytes, &cgats}) {
            TCgats c(text->data(), text->size());
            ASSERT_EQ(c.GetError(), 0) << rf.name << ": " << c.GetErrorMessage();
            ASSERT_EQ(c.GetNrOfTables(), 1);
            // Four inks, three XYZ and three Lab columns, and one more for the sample.
            EXPECT_EQ(c.GetNrOfFields(0), 11) << rf.name;
            EXPECT_EQ(c.GetNrOfSamples(0), rf.sets) << rf.name;
            // The declared count could be right while rows are missing, so the rows held by the
            // table are checked separately.
            EXPECT_EQ(c.GetTable(0)->GetNrOfStored(), rf.sets);
            EXPECT_TRUE(c.HasCMYK(0));
            EXPECT_EQ(c.GetNrOfChannels(0), 4);
            EXPECT_TRUE(c.HasLab(0));
            EXPECT_TRUE(c.HasXYZ(0));
            double solids[4][3];
            // One pointer for each ink, in the order cyan, magenta, yellow, black.
            double *out[4] = {solids[0], solids[1], solids[2], solids[3]};
            // The 0 says that a full patch was found for all four inks.
            EXPECT_EQ(c.GetChannelSolidLab(0, out), 0) << rf.name;
            EXPECT_LT(solids[3][0], 40.0); // black solid is dark
            // Written and read again: the same measurements and header lines.
            std::string w = WriteToText(c);
            TCgats back(w.data(), w.size());
            ASSERT_EQ(back.GetError(), 0) << rf.name;
            // The strict comparison also covers the header lines, so tags lost or changed by the
            // writer would show up here.
            EXPECT_TRUE(back == c) << rf.name;
        }
    }
}

TEST(CgatsRealFiles, Fogra39Values)
{
    TCgats c((IccFolder() + "FOGRA39L.ti3").c_str());
    ASSERT_EQ(c.GetError(), 0);
    double cmyk[4], lab[3], xyz[3];
    // Sample index 1 is the second row of the file, with 10 percent magenta.
    ASSERT_EQ(c.GetDeviceValues(0, 1, cmyk), 0);
    EXPECT_EQ(cmyk[1], 10.0);
    ASSERT_EQ(c.GetLab(0, 1, lab), 0);
    EXPECT_DOUBLE_EQ(lab[0], 90.67);
    EXPECT_DOUBLE_EQ(lab[2], -3.86);
    ASSERT_EQ(c.GetXYZ(0, 0, xyz), 0);
    EXPECT_DOUBLE_EQ(xyz[0], 84.48);
    // Counts the names the file declares with KEYWORD lines, not its header tags.
    EXPECT_EQ(c.GetNrOfKeywords(), 2);
    EXPECT_STREQ(c.GetKeyword(0), "DEVICE_CLASS");
    EXPECT_STREQ(c.GetOriginator(), "Fogra, www.fogra.org");
}

// lcms2 reads what we write: the same fields, sets and values.
TEST(CgatsRealFiles, Lcms2ReadsWhatWeWrite)
{
    qxtest::ScratchDir dir;
    for (const char *name : {"FOGRA39L.ti3", "TR002.ti3"}) {
        TCgats c((IccFolder() + name).c_str());
        ASSERT_EQ(c.GetError(), 0);
        std::string path = dir / (std::string(name) + ".txt");
        ASSERT_EQ(c.WriteFile(path.c_str()), 0);
        // The null context means lcms2's default one. The handle has to be released with
        // cmsIT8Free, and the field names fetched below belong to it.
        cmsHANDLE it8 = cmsIT8LoadFromFile(nullptr, path.c_str());
        ASSERT_NE(it8, nullptr) << name;
        char **fields = nullptr;
        int nf = cmsIT8EnumDataFormat(it8, &fields);
        ASSERT_EQ(nf, c.GetNrOfFields(0));
        EXPECT_EQ(int(cmsIT8GetPropertyDbl(it8, "NUMBER_OF_SETS")), c.GetNrOfSamples(0));
        const TCgatsTable *t = c.GetTable(0);
        // Every seventh sample is compared, which still spreads the check over the whole file.
        for (int s = 0; s < c.GetNrOfSamples(0); s += 7) {
            // Column 0 is left out because it holds the sample's name, which is compared as text
            // further down.
            for (int f = 1; f < nf; ++f) {
                EXPECT_STREQ(fields[f], t->Header()->GetField(f)->name.c_str());
                // The chart holds the values as first read, lcms2 those written with six digits.
                // The narrow tolerance therefore works for data that fit into six digits.
                EXPECT_NEAR(cmsIT8GetDataRowColDbl(it8, s, f), t->Column(f)->GetDouble(s), 1e-9);
            }
            char id[32];
            ASSERT_EQ(c.GetCellText(0, s, 0, id, sizeof id), 0);
            EXPECT_STREQ(cmsIT8GetDataRowCol(it8, s, 0), id);
        }
        cmsIT8Free(it8);
    }
}

// A chart built by us from scratch (identification line CGATS.17, spectral fields, sample names
// with blanks) read by lcms2.
TEST(CgatsRealFiles, Lcms2ReadsSpectralChart)
{
    std::string text = "CGATS.17\nORIGINATOR \"test\"\nNUMBER_OF_FIELDS 5\nBEGIN_DATA_FORMAT\n"
                       "SAMPLE_ID SAMPLE_NAME SPECTRAL_NM_400 SPECTRAL_NM_410 SPECTRAL_NM_420\nEND_DATA_FORMAT\n"
                       "NUMBER_OF_SETS 2\nBEGIN_DATA\n1 \"Red one\" 0.1 0.25 0.5\n2 Blue 0.3 0.125 0.0001\nEND_DATA\n";
    TCgats c(text.c_str(), TCgatsSource::Text);
    ASSERT_EQ(c.GetError(), 0) << c.GetErrorMessage();
    qxtest::ScratchDir dir;
    std::string path = dir / "spectral.txt";
    ASSERT_EQ(c.WriteFile(path.c_str()), 0);
    cmsHANDLE it8 = cmsIT8LoadFromFile(nullptr, path.c_str());
    ASSERT_NE(it8, nullptr);
    // Row 0 and column 1 hold the name with a blank, which stays one value thanks to the quotes
    // the writer puts around it.
    EXPECT_STREQ(cmsIT8GetDataRowCol(it8, 0, 1), "Red one");
    // (lcms2 2.14 misreads an exponent that follows digits without a point, as in "1e-05", so
    // the chart keeps its values above the writer's exponent range.)
    EXPECT_NEAR(cmsIT8GetDataRowColDbl(it8, 1, 4), 1e-4, 1e-12);
    // Looks the value up by sample name and field name instead of by position: sample "2" is the
    // second row.
    EXPECT_NEAR(cmsIT8GetDataDbl(it8, "2", "SPECTRAL_NM_410"), 0.125, 1e-12);
    cmsIT8Free(it8);
}

// The open-source profiling tools' conversion of a CxF3 file: spectral fields "SPEC_%d" and
// quoted sample names.
TEST(CgatsRealFiles, Cxf2ti3Output)
{
    // The test needs an external program, so it is skipped and does not fail where that is absent.
    if (std::system("command -v cxf2ti3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "cxf2ti3 (package argyll) is not installed";
    qxtest::ScratchDir dir;
    std::string spectrum;
    // Builds 36 values from 0.10 to 0.80 in steps of 0.02. The cut to four characters leaves two
    // decimals: for i = 1, "0.120000" becomes "0.12".
    for (int i = 0; i < 36; ++i)
        spectrum += (i ? " " : "") + std::to_string(0.1 + 0.02 * i).substr(0, 4);
    std::string cxf =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<cc:CxF xmlns:cc=\"http://colorexchangeformat.com/CxF3-core\"><cc:Resources><cc:ObjectCollection>\n";
    // Three patches share one spectrum and differ in name and number, which is enough to check the
    // order of the names.
    for (int k = 1; k <= 3; ++k)
        cxf += "<cc:Object ObjectType=\"Target\" Name=\"Patch " + std::to_string(k) + "\" Id=\"" + std::to_string(k) +
               "\"><cc:ColorValues><cc:ReflectanceSpectrum StartWL=\"380\" ColorSpecification=\"CS1\">" + spectrum +
               "</cc:ReflectanceSpectrum></cc:ColorValues></cc:Object>\n";
    cxf += "</cc:ObjectCollection><cc:ColorSpecificationCollection><cc:ColorSpecification Id=\"CS1\">"
           "<cc:TristimulusSpec><cc:Illuminant>D50</cc:Illuminant><cc:Observer>2_Degree</cc:Observer>"
           "<cc:Method>E308</cc:Method></cc:TristimulusSpec><cc:MeasurementSpec>"
           "<cc:MeasurementType>Spectrum_Reflectance</cc:MeasurementType>"
           "<cc:WavelengthRange StartWL=\"380\" Increment=\"10\"/></cc:MeasurementSpec>"
           "</cc:ColorSpecification></cc:ColorSpecificationCollection></cc:Resources></cc:CxF>\n";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the program starts.
    std::ofstream(dir / "small.cxf") << cxf;
    // Running inside the scratch folder makes the output land there, where it is removed with the
    // rest. The quotes keep a folder name with blanks in one piece.
    std::string cmd = "cd '" + dir.path() + "' && cxf2ti3 small.cxf out >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string out = dir / "out.cie";
    // The result may carry either extension; if the first name yields nothing, the second is
    // tried.
    if (Slurp(out).empty())
        out = dir / "out.ti3";
    TCgats c(out.c_str());
    ASSERT_EQ(c.GetError(), 0) << c.GetErrorMessage();
    EXPECT_EQ(c.GetNrOfSamples(0), 3);
    EXPECT_EQ(c.GetNrOfWavelengths(0), 36);
    // The column is searched by name because its position depends on the program that wrote the
    // file.
    int p = c.GetFieldIndex(0, "SAMPLE_LOC");
    ASSERT_GE(p, 0);
    char name[32];
    ASSERT_EQ(c.GetCellText(0, 1, p, name, sizeof name), 0);
    EXPECT_STREQ(name, "Patch 2");
    double sp[36];
    ASSERT_EQ(c.GetSpectrum(0, 0, sp), 0);
    EXPECT_NEAR(sp[0], 0.1, 1e-6); // written as percentages, read as fractions
}

// Measurement files other programs ship name spectral bands "SPEC_%d" and patch locations
// "SAMPLE_LOC" without declaring them: colord's reflectances of the colour-rendering test
// samples (95 bands, tab separated) and Argyll's ColorChecker DC chart description.
TEST(CgatsRealFiles, SpectralBandsAndLocationsOfShippedFiles)
{
    const char tcs[] = "/usr/share/colord/ref/CIE-TCS.sp", dc[] = "/usr/share/color/argyll/ref/ColorCheckerDC.ti2";
    // Both files must be there, as the test checks them together; an absent one reads as an empty
    // string.
    if (Slurp(tcs).empty() || Slurp(dc).empty())
        GTEST_SKIP() << "colord-data or argyll-ref is not installed";
    TCgats samples(tcs);
    ASSERT_EQ(samples.GetError(), 0) << samples.GetErrorMessage();
    EXPECT_EQ(samples.GetNrOfSamples(0), 15);
    // This has to stop the test on a mismatch, because the two arrays below have room for exactly
    // 95 values.
    ASSERT_EQ(samples.GetNrOfWavelengths(0), 95);
    int wl[95];
    ASSERT_EQ(samples.GetWavelengths(0, wl), 0);
    EXPECT_EQ(wl[0], 360);
    // The bands are 5 nm apart: 360 + 94 * 5 = 830. Index 4 in the spectrum is thus 380 nm.
    EXPECT_EQ(wl[94], 830);
    double sp[95];
    ASSERT_EQ(samples.GetSpectrum(0, 0, sp), 0);
    EXPECT_NEAR(sp[0], 0.12, 1e-9); // TCS01 at 360 nm
    EXPECT_NEAR(sp[4], 0.22, 1e-9);

    TCgats chart(dc);
    ASSERT_EQ(chart.GetError(), 0) << chart.GetErrorMessage();
    EXPECT_EQ(chart.GetNrOfSamples(0), 240);
    const int loc = chart.GetFieldIndex(0, "SAMPLE_LOC");
    ASSERT_GE(loc, 0);
    char name[16];
    ASSERT_EQ(chart.GetCellText(0, 1, loc, name, sizeof name), 0);
    // Sample index 1 is the second patch, which is why the first row's location is not what is
    // expected here.
    EXPECT_STREQ(name, "A02");
}

// The writer's number form is the one of "%g", for every magnitude and near rounding ties.
TEST(CgatsWriter, RealValuesAsDefaultStreamOutput)
{
    // Chosen values for the edges of the number form: both zeros, the changes to and from
    // exponents, the smallest and very large magnitudes. 999999.5 lies halfway between 999999 and
    // 1e+06, so it tests rounding and form at once.
    std::vector<double> values = {0,        -0.0,     1,        100,  12.345678, 0.00001, 1e-4,      0.001,
                                  999999.5, 99999.95, 123456.5, 0.1,  0.3,       2.675,   1.0000005, 95.0,
                                  -2.0,     84.48,    1e6,      1e21, 5e-324,    1.5e300};
    // The fixed start makes each run test the same values, so a failure can be repeated.
    unsigned seed = 12345;
    for (int i = 0; i < 200000; ++i) {
        // The unsigned product wraps around at 32 bits, which is well defined and part of how the
        // sequence is made.
        seed = seed * 1103515245u + 12345u;
        // Uses the upper 24 bits, divided by 2 to the power 24, for a value from 0 up to but not
        // including 1.
        double mant = (seed >> 8) / double(1 << 24);
        // The remainder 0 to 12 gives powers of ten from -5 to 7, which reaches past both ends of
        // the plain number form.
        int exp = int(seed % 13) - 5;
        double v = mant * std::pow(10.0, exp) * ((seed & 1) ? -1 : 1);
        values.push_back(v);
        values.push_back(std::round(v * 100) / 100); // two decimals, as charts hold them
    }
    for (double v : values) {
        std::string got;
        // The function appends to the string, so a fresh one is needed for each value.
        AppendCgatsReal(got, v);
        char want[64];
        std::snprintf(want, sizeof want, "%g", v);
        // Stops at the first difference and prints the value in hexadecimal form, which shows its
        // exact bits where decimals would hide them.
        ASSERT_EQ(got, want) << std::hexfloat << v;
    }
}

// Comments are kept as bytes: the Windows-1252 dash of TR002's header comes back unchanged.
TEST(CgatsRealFiles, CommentBytesKeptAsTheyAre)
{
    TCgats c((IccFolder() + "TR002.ti3").c_str());
    ASSERT_EQ(c.GetError(), 0);
    const TCgatsTag *dash = nullptr;
    // The byte is looked for as it is, without any decoding. If several comments had it, the last
    // would be taken.
    for (int i = 0; i < c.GetNrOfTags(); ++i)
        if (c.GetTag(i)->comment.find('\x97') != std::string::npos)
            dash = c.GetTag(i);
    ASSERT_NE(dash, nullptr);
    // The blank after \x97 ends the escape. Without it the "C" of the next word would be read as
    // another hexadecimal digit.
    EXPECT_EQ(dash->comment, "ANSI CGATS/SNAP TR 002-2007 Graphic Technology \x97 Color Characterization Data");
    std::string w = WriteToText(c);
    EXPECT_NE(w.find("# ANSI CGATS/SNAP TR 002-2007 Graphic Technology \x97 Color Characterization Data\n"),
              std::string::npos);
}

// A chart made from device values in percent with only its ink-set keyword, as the
// refinement writes it, read back by lcms2.
TEST(CgatsRealFiles, Lcms2ReadsChartOfDeviceValuesWithInkSet)
{
    const double r0[4] = {0, 25, 50, 100}, r1[4] = {12.5, 0, 75, 0};
    const double l0[3] = {50, 10, -20}, l1[3] = {80, 0, 5};
    // The call takes an array of row pointers, one for each sample, for the inks as well as for
    // Lab.
    const double *device[2] = {r0, r1};
    const double *lab[2] = {l0, l1};
    TCgats c;
    // The 2 is the number of samples and the 4 the number of inks in each row.
    ASSERT_EQ(c.InitFromDeviceValues(100, 0, 2, 4, device, lab), 0) << c.GetErrorMessage();
    ASSERT_EQ(c.SetLayoutKeywords(6), 0);
    EXPECT_EQ(c.GetInkSet(), 6);
    // No other layout keyword is set.
    for (int number : {30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 42, 43})
        EXPECT_EQ(c.FindTagOfKind(number), nullptr) << number;
    qxtest::ScratchDir dir;
    std::string path = dir / "devices.txt";
    ASSERT_EQ(c.WriteFile(path.c_str()), 0);
    cmsHANDLE it8 = cmsIT8LoadFromFile(nullptr, path.c_str());
    ASSERT_NE(it8, nullptr);
    EXPECT_EQ(int(cmsIT8GetPropertyDbl(it8, "NUMBER_OF_SETS")), 2);
    // The ink set must arrive as a number that lcms2 finds under its keyword, not just in our own
    // getter.
    EXPECT_EQ(int(cmsIT8GetPropertyDbl(it8, "INKSET")), 6);
    // The samples were given no names, yet they can be looked up as "1" and "2", so the chart
    // numbers them from 1.
    EXPECT_NEAR(cmsIT8GetDataDbl(it8, "1", "CMYK_M"), 25, 1e-9);
    EXPECT_NEAR(cmsIT8GetDataDbl(it8, "2", "CMYK_C"), 12.5, 1e-9);
    EXPECT_NEAR(cmsIT8GetDataDbl(it8, "2", "LAB_L"), 80, 1e-9);
    cmsIT8Free(it8);
    // A chart that cannot be made gives its error code.
    TCgats none;
    // A chart without samples cannot be made, and the call says so with 15.
    EXPECT_EQ(none.InitFromDeviceValues(100, 0, 0, 4, device, nullptr), 15);
}

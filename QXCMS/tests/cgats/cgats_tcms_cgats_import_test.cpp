// Colour files imported as charts: with test readers standing in for the colour database's,
// and with the colour database's own readers.
#include "colourdb/classicdb_test_util.h"
#include "tcms_cgats.h"
#include "tlibrary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

std::vector<TCgatsColour> g_colours;
std::vector<TCgatsCsvRecord> g_records;

bool ReadCio(TLibrary &, const char *name, std::vector<TCgatsColour> &out)
{
    if (std::strcmp(name, "bad.cio") == 0)
        return false;
    out = g_colours;
    return true;
}

bool ReadCsv(const char *name, std::vector<TCgatsCsvRecord> &out)
{
    if (std::strcmp(name, "bad.csv") == 0)
        return false;
    out = g_records;
    return true;
}

// Answers -1 for a name that is no process. "LAB", "spec" and "Calibrator" all end there, which is
// how the tests get colours without device values. The comparison is case-sensitive.
int32_t Inks(TLibrary &, const char *process)
{
    if (std::strcmp(process, "cmyk") == 0)
        return 4;
    if (std::strcmp(process, "seven") == 0)
        return 7;
    return -1;
}

class CgatsImport : public ::testing::Test {
protected:
    void SetUp() override { old_ = TCMS_CgatsSetColourFileReaders({ReadCio, ReadCsv, Inks}); }
    void TearDown() override { TCMS_CgatsSetColourFileReaders(old_); }
    std::shared_ptr<TCMSLibrary> lib_ =
        std::make_shared<TCMSLibrary>(TLibrary::Create("/nonexistent-cms", "/nonexistent-dgc"));
    // A known text, so that a test can tell a message left alone from one that was written.
    char msg_[TCMS_CGATS_MESSAGE_SIZE] = "untouched";

private:
    TCgatsColourFileReaders old_;
};

} // namespace

TEST_F(CgatsImport, CioColoursWithDeviceValues)
{
    // Only Red and Wide have a process with inks. Lost is dropped although it carries two values,
    // because Inks gives -1 for its process. The widest process sets the channel count: max(4, 7)
    // = 7, so Red's row is padded with zeros in channels 4 to 6.
    g_colours = {{"Red", "cmyk", {0, 100, 100, 0}},
                 {"Measured", "LAB", {}},
                 {"Lost", "no such process", {1, 2}},
                 {"Wide", "seven", {1, 2, 3, 4, 5, 6, 7}}};
    std::unique_ptr<TCgats> c(TCMSLibrary::TCMS_CgatsNewFromCioFile(lib_, "x.cio", msg_));
    ASSERT_TRUE(c) << msg_;
    EXPECT_STREQ(msg_, "untouched");
    EXPECT_EQ(c->GetNrOfSamples(0), 2);
    EXPECT_EQ(c->GetNrOfChannels(0), 7);
    double v[7];
    ASSERT_EQ(c->GetDeviceValues(0, 0, v), 0);
    EXPECT_EQ(v[1], 100);
    EXPECT_EQ(v[4], 0);
    EXPECT_EQ(v[6], 0);
    char name[16];
    // Samples are numbered after the unusable colours are dropped, so Wide, fourth in the input,
    // has index 1.
    ASSERT_EQ(c->GetSampleID(0, 1, name, sizeof name), 0);
    EXPECT_STREQ(name, "Wide");

    // The read succeeds but no colour has device values, which is reported differently from the
    // read failure further down.
    g_colours = {{"A", "spec", {}}, {"B", "Calibrator", {}}};
    EXPECT_EQ(TCMSLibrary::TCMS_CgatsNewFromCioFile(lib_, "x.cio", msg_), nullptr);
    EXPECT_STREQ(msg_, "This file cannot be used for importing exceptions. Please use a file that contains device "
                       "coordinates.");
    EXPECT_EQ(TCMSLibrary::TCMS_CgatsNewFromCioFile(lib_, "bad.cio", msg_), nullptr);
    EXPECT_STREQ(msg_, "Error reading cio file");
    // The text is reset because the missing library is expected to give null without any message.
    std::strcpy(msg_, "untouched");
    EXPECT_EQ(TCMSLibrary::TCMS_CgatsNewFromCioFile(nullptr, "x.cio", msg_), nullptr);
    EXPECT_STREQ(msg_, "untouched");
    // A colour with fewer values than its process has inks gets zeros, not bytes beyond its values.
    g_colours = {{"Short", "cmyk", {50}}};
    std::unique_ptr<TCgats> s(TCMSLibrary::TCMS_CgatsNewFromCioFile(lib_, "x.cio", msg_));
    ASSERT_TRUE(s);
    ASSERT_EQ(s->GetDeviceValues(0, 0, v), 0);
    EXPECT_EQ(v[0], 50);
    EXPECT_EQ(v[3], 0);
}

TEST_F(CgatsImport, CsvRecordsAndBooks)
{
    // A file that reads well but holds no records has its own message, apart from that of a failed
    // read.
    g_records = {};
    EXPECT_EQ(TCMS_CgatsNewFromCsvFile("x.csv", msg_), nullptr);
    EXPECT_STREQ(msg_, "The CSV file contains no colors.");
    EXPECT_EQ(TCMS_CgatsNewFromCsvFile("bad.csv", msg_), nullptr);
    EXPECT_STREQ(msg_, "Error reading CSV file.");

    g_records = {{"One", "", {10, 20, 30, 40}}, {"Two", "", {1, 2, 3, 4}}};
    std::unique_ptr<TCgats> plain(TCMS_CgatsNewFromCsvFile("x.csv", msg_));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->HasInkBooks(0));
    // One record with a book is enough for the whole table to have ink books; the record without
    // one then answers an empty string.
    g_records[1].book = "Book";
    // The chart stays four channels wide, so the values {1, 2} are filled up with zeros.
    g_records[1].values.resize(2); // shorter than the first record
    std::unique_ptr<TCgats> books(TCMS_CgatsNewFromCsvFile("x.csv", msg_));
    ASSERT_TRUE(books) << msg_;
    EXPECT_TRUE(books->HasInkBooks(0));
    char text[16];
    ASSERT_EQ(books->GetInkBook(0, 0, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    ASSERT_EQ(books->GetInkBook(0, 1, text, sizeof text), 0);
    EXPECT_STREQ(text, "Book");
    double v[4];
    ASSERT_EQ(books->GetDeviceValues(0, 1, v), 0);
    EXPECT_EQ(v[1], 2);
    EXPECT_EQ(v[3], 0);
    // Two channels are refused with the same message that TCMS_CgatsNewFromData gives for them.
    g_records = {{"Two channels", "", {1, 2}}};
    EXPECT_EQ(TCMS_CgatsNewFromCsvFile("x.csv", msg_), nullptr);
    EXPECT_STREQ(msg_, "CGATS Export error: Number of color coordinates not supported.");
}

TEST(CgatsImportWithoutReaders, ReadFailureMessages)
{
    char msg[TCMS_CGATS_MESSAGE_SIZE];
    auto lib = std::make_shared<TCMSLibrary>(TLibrary::Create("/nonexistent-cms", "/nonexistent-dgc"));
    EXPECT_EQ(TCMSLibrary::TCMS_CgatsNewFromCioFile(lib, "x.cio", msg), nullptr);
    EXPECT_STREQ(msg, "Error reading cio file");
    EXPECT_EQ(TCMS_CgatsNewFromCsvFile("x.csv", msg), nullptr);
    EXPECT_STREQ(msg, "Error reading CSV file.");
}

// The colour database's own readers and the process factory of a test database.
TEST(CgatsImportFromColourDatabase, CioAndCsvFilesOfTheColourDatabase)
{
    const std::string folder = std::string(QX_TESTDATA_DIR) + "/qxcms/colourfiles/";
    qxtest::ColourDbTree tree;
    ASSERT_TRUE(tree.library());
    auto lib = std::make_shared<TCMSLibrary>(tree.library());
    char msg[TCMS_CGATS_MESSAGE_SIZE] = "untouched";
    // Of the three colours only "Solid Cyan" (process cmyk) has device values.
    std::unique_ptr<TCgats> c(TCMSLibrary::TCMS_CgatsNewFromCioFile(lib, (folder + "pastels.cio").c_str(), msg));
    ASSERT_TRUE(c) << msg;
    EXPECT_STREQ(msg, "untouched");
    ASSERT_EQ(c->GetNrOfSamples(0), 1);
    EXPECT_EQ(c->GetNrOfChannels(0), 4);
    char name[32];
    ASSERT_EQ(c->GetSampleID(0, 0, name, sizeof name), 0);
    EXPECT_STREQ(name, "Solid Cyan");
    double v[4];
    ASSERT_EQ(c->GetDeviceValues(0, 0, v), 0);
    EXPECT_EQ(v[0], 100);
    EXPECT_EQ(v[3], 0);

    EXPECT_EQ(TCMSLibrary::TCMS_CgatsNewFromCioFile(lib, (folder + "bad_number.cio").c_str(), msg), nullptr);
    EXPECT_STREQ(msg, "Error reading cio file");

    // The CSV import takes no library: a record carries a name, a book and bare values, with no
    // process to look up.
    std::unique_ptr<TCgats> s(TCMS_CgatsNewFromCsvFile((folder + "swatches.csv").c_str(), msg));
    ASSERT_TRUE(s) << msg;
    ASSERT_EQ(s->GetNrOfSamples(0), 4);
    ASSERT_EQ(s->GetSampleID(0, 0, name, sizeof name), 0);
    EXPECT_STREQ(name, "Warm Red");
    ASSERT_TRUE(s->HasInkBooks(0));
    ASSERT_EQ(s->GetInkBook(0, 1, name, sizeof name), 0);
    EXPECT_STREQ(name, "SK");
    EXPECT_EQ(TCMS_CgatsNewFromCsvFile((folder + "unterminated.csv").c_str(), msg), nullptr);
    EXPECT_STREQ(msg, "Error reading CSV file.");
}

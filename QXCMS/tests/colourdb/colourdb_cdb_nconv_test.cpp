// Colour-name converter of a colour group and the resource-database error reporter.
#include "cdb_nconv.h"
#include "classicdb_test_util.h"
#include "qxcms_rdb_err.h"

#include <reuse/rdb.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

struct NameConverter : ::testing::Test {
    qxtest::ColourDbTree tree;
    qxtest::ErrorCapture errors;
    // Files must be written before the converter is created, since that is when they are read.
    // Binary mode keeps the line ends as given on each platform.
    void write(const std::string &name, const std::string &text)
    {
        std::filesystem::create_directories(tree / "w/names");
        std::ofstream(tree / ("w/names/" + name + ".dat"), std::ios::binary) << text;
    }
};

} // namespace

TEST_F(NameConverter, CodesAndShortNamesBothWays)
{
    write("books", "# codes of the book\nWarm Red,101\nCool Gray's,7\nBlackish,-1\n\nLater,5\n");
    // Here the short name comes first and the long one second, and a blank after the comma is
    // dropped: "WR, Warm Red" gives "Warm Red".
    write("booksshrt", "# short names\nWR, Warm Red\nCG,Cool Gray\n");
    // The first flag asks for the codes file, the second for the short names, read from the group
    // name with "shrt" added.
    CDB_NCONV *nc = cdb_nconv_create(tree.library().get(), "books", 1, 1, "names");
    ASSERT_NE(nc, nullptr);
    EXPECT_EQ(cdb_nconv_name_to_code(nc, "Warm Red"), 101);
    EXPECT_EQ(cdb_nconv_name_to_code(nc, "WARM RED"), 101) << "names match without case";
    // The lookup takes two steps: "wr" becomes "Warm Red" through the short names, and that gives
    // 101.
    EXPECT_EQ(cdb_nconv_name_to_code(nc, "wr"), 101) << "short names are made long first";
    // The name stops at the apostrophe.
    EXPECT_EQ(cdb_nconv_name_to_code(nc, "Cool Gray"), 7);
    // A code written -1 is the 16-bit code 65535 and is found again by -1.
    EXPECT_EQ(cdb_nconv_name_to_code(nc, "Blackish"), 65535);
    EXPECT_STREQ(cdb_nconv_code_to_name(nc, -1), "Blackish");
    EXPECT_STREQ(cdb_nconv_code_to_name(nc, 101), "Warm Red");
    // Entries after the empty line are not read.
    EXPECT_EQ(cdb_nconv_name_to_code(nc, "Later"), -1);
    EXPECT_TRUE(errors.saw("No gro-code found for colour Later"));
    EXPECT_EQ(cdb_nconv_code_to_name(nc, 5), nullptr);
    EXPECT_TRUE(errors.saw("No name found for gro-code 5"));
    EXPECT_STREQ(cdb_nconv_short_to_long(nc, "cg"), "Cool Gray");
    EXPECT_STREQ(cdb_nconv_long_to_short(nc, "warm red"), "WR");
    // A name without an entry comes back as given, so the result can be used directly in the next
    // lookup.
    EXPECT_STREQ(cdb_nconv_short_to_long(nc, "Unknown"), "Unknown");
    // Destroying returns null, which lets a caller clear its handle in the same statement.
    EXPECT_EQ(cdb_nconv_destroy(nc), nullptr);
    // Without a converter the answer is 0, while an unknown name gives -1. Testing for -1 alone
    // does not notice a null converter.
    EXPECT_EQ(cdb_nconv_name_to_code(nullptr, "x"), 0);
    EXPECT_EQ(cdb_nconv_short_to_long(nullptr, "x"), nullptr);
}

TEST_F(NameConverter, CodesWithoutShortNamesLookNamesUpAsGiven)
{
    write("plain", "Red,3\n");
    CDB_NCONV *nc = cdb_nconv_create(tree.library().get(), "plain", 1, 0, "names");
    ASSERT_NE(nc, nullptr);
    // With no short names loaded the translation gives null and not the name itself. The code
    // lookup has to get by without it, as the next check shows.
    EXPECT_EQ(cdb_nconv_short_to_long(nc, "Red"), nullptr);
    EXPECT_EQ(cdb_nconv_name_to_code(nc, "red"), 3);
    cdb_nconv_destroy(nc);
}

TEST_F(NameConverter, InvalidOrMissingFilesGiveNoConverter)
{
    struct Case {
        const char *what;
        std::string codes;
    };
    // One bad line is enough to refuse the file. 70000 is above 65535, the largest 16-bit code,
    // and the line of 10485760 characters shows that line length is not taken on trust.
    const Case cases[] = {
        {"no comma", "Red 3\n"},
        {"no number", "Red,abc\n"},
        {"no name", ",3\n"},
        {"code beyond 16 bits", "Red,70000\n"},
        {"name too long", std::string(300, 'n') + ",1\n"},
        {"10 MB line", std::string(10 << 20, 'x') + ",1\n"},
    };
    for (const Case &k : cases) {
        // The same file is overwritten for each case, so a converter is built from the current
        // text only.
        write("bad", k.codes);
        EXPECT_EQ(cdb_nconv_create(tree.library().get(), "bad", 1, 0, "names"), nullptr) << k.what;
        EXPECT_TRUE(errors.saw("in file")) << k.what;
    }
    // Short names wanted but no short-names file: nothing, even though the codes were read.
    write("onlycodes", "Red,1\n");
    EXPECT_EQ(cdb_nconv_create(tree.library().get(), "onlycodes", 1, 1, "names"), nullptr);
    EXPECT_TRUE(errors.saw("onlycodesshrt"));
    EXPECT_EQ(cdb_nconv_create(tree.library().get(), "nosuchgroup", 1, 0, "names"), nullptr);
}

TEST(RdbErrorReport, AddsTheResourceDatabaseTextAndClearsIt)
{
    qxtest::ErrorCapture errors;
    // The last error is shared state. One left by earlier code would be added to the plain message
    // and spoil the check for a missing colon.
    rdb_clear_error();
    EXPECT_EQ(qxcms_rdb_error_report("plain message"), 0);
    // A lookup that fails sets error 15 (topic not found).
    RDB *h = rdb_new();
    const char *v = nullptr;
    rdb_get_value(h, "missing", "item", &v);
    EXPECT_EQ(rdb_last_error(), 15);
    qxcms_rdb_error_report("looking up");
    // Reporting uses up the error: its text is added once and the state returns to 0, so a later
    // message does not carry it again.
    EXPECT_EQ(rdb_last_error(), 0);
    rdb_close(h);
    // Taking the lines also empties the capture, which is why the last check below finds a single
    // line.
    const auto lines = errors.take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("plain message"), std::string::npos);
    EXPECT_EQ(lines[0].find("plain message :"), std::string::npos);
    EXPECT_NE(lines[1].find("looking up : Topic not found in database"), std::string::npos);
    EXPECT_STREQ(qxcms_rdb_error_text(12), "Failed to flush data tp disk");
    // A number without a text gives null, so the result must be checked before it is printed.
    EXPECT_EQ(qxcms_rdb_error_text(21), nullptr);
    // Long messages are cut to 255 characters.
    qxcms_rdb_error_report(std::string(600, 'm').c_str());
    const auto cut = errors.take();
    ASSERT_EQ(cut.size(), 1u);
    // The limit of 300 leaves room for what is put around the 255 characters of the message.
    EXPECT_LT(cut[0].size(), 300u);
}

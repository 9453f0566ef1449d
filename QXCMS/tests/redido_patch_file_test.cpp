// Patch files, patch curves and the patch file of a DGC record.
#include "dgcif.h"
#include "file_double.h"
#include "patch_curve.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Patch-file names are limited to 127 bytes, so these tests work in a short folder of /tmp.
class ShortDir {
public:
    ShortDir()
    {
        // mkdtemp replaces the six X in place, so the template has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/qxpfXXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~ShortDir()
    {
        // The overload with an error code does not report a failed removal by exception, which
        // must not leave a destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// Lets a unique_ptr close the file at the end of a scope. The deleter is not called for a null
// pointer, so a failed open needs no special care.
struct PatchFileCloser {
    void operator()(PATCH_FILE *pf) const { patch_file_close(pf); }
};
using PatchFile = std::unique_ptr<PATCH_FILE, PatchFileCloser>;

struct PatchCurveFreer {
    void operator()(PATCH_CURVE *pc) const { patch_curve_free(pc); }
};
using PatchCurve = std::unique_ptr<PATCH_CURVE, PatchCurveFreer>;

// Every patch of a file: name -> row.
std::map<std::string, std::vector<double>> Rows(const std::string &path, int per_row)
{
    std::map<std::string, std::vector<double>> rows;
    PatchFile pf(patch_file_open(path.c_str(), per_row, 0));
    if (!pf)
        return rows;
    // The position of the listing lives in this variable on the caller's side. It has to start at
    // 0 and be passed unchanged from call to call.
    int state = 0;
    std::vector<double> row(per_row);
    // The same buffer is filled on each turn, so the row is copied into the map. A null name ends
    // the loop, both after the last patch and at a patch that cannot be read, so a short map can
    // mean a damaged file.
    while (const char *name = patch_file_next_row(pf.get(), &state, row.data()))
        rows[name] = row;
    return rows;
}

// Values from 1 up to below 1000 get four significant digits: 2.5 gives 2.500, 50 gives 50.00 and
// 999.5 stays 999.5. Smaller ones keep three decimals, and larger ones lose the decimals but no
// digits before the point, so 123456.7 becomes 123457.
TEST(DoublesText, FieldWidthFollowsMagnitude)
{
    struct {
        double v;
        const char *text;
    } cases[] = {
        {1234.25, " 1234 "}, {2.5, " 2.500 "},   {0.5, " 0.500 "}, {-0.25, " -0.250 "},
        {50, " 50.00 "},     {999.5, " 999.5 "}, {1.0, " 1.000 "}, {123456.7, " 123457 "},
    };
    for (const auto &c : cases) {
        char text[64];
        ASSERT_EQ(doubles_to_text(&c.v, 1, text, sizeof text), 0) << c.v;
        EXPECT_STREQ(text, c.text) << c.v;
    }
    const double row[3] = {0.125, 42.75, 7};
    // Room for 32 characters per value and the closing zero.
    char text[3 * 32 + 1];
    ASSERT_EQ(doubles_to_text(row, 3, text, sizeof text), 0);
    // Each number brings a blank on both sides, which makes two blanks between neighbours.
    EXPECT_STREQ(text, " 0.125  42.75  7.000 ");
    double back[3];
    ASSERT_EQ(text_to_doubles(text, 3, back), 0);
    EXPECT_DOUBLE_EQ(back[1], 42.75);
}

// Values are written as they are: a tie at the last decimal rounds as the formatted print rounds
// it, not pushed up. Reading takes each item's number and goes on at the next blank.
TEST(DoublesText, ValuesAsTheyAreAndItemsFromBlankToBlank)
{
    // 0.0625 is exactly 1/16 in binary and so a true tie at the third decimal. Formatted print
    // takes the even digit, 0.062, where rounding up would give 0.063.
    const double ties[3] = {0.0625, 2.0625, -0.0625};
    char text[3 * 32 + 1];
    ASSERT_EQ(doubles_to_text(ties, 3, text, sizeof text), 0);
    EXPECT_STREQ(text, " 0.062  2.062  -0.062 ");
    double v[3] = {};
    // "1.5x" reads as 1.5 and the rest up to the next blank is dropped; the semicolon after 2.5
    // goes the same way.
    ASSERT_EQ(text_to_doubles("1.5x 2.5;  3", 3, v), 0);
    EXPECT_EQ(v[0], 1.5);
    EXPECT_EQ(v[1], 2.5);
    EXPECT_EQ(v[2], 3.0);
    ASSERT_EQ(text_to_doubles("\t 4 5", 2, v), 0);
    EXPECT_EQ(v[0], 4.0);
    EXPECT_EQ(v[1], 5.0);
}

TEST(DoublesText, FailuresAreReported)
{
    qxtest::ErrorCapture errors;
    double v[3] = {0, 0, 0};
    // An item that merely ends in other characters is accepted, but "x" does not begin with a
    // number, so the call fails there.
    EXPECT_EQ(text_to_doubles(" 1.5  2.5 x ", 3, v), -1);
    EXPECT_EQ(v[1], 2.5); // values before the bad one are read
    EXPECT_TRUE(errors.saw("Error bad item string for double conversions"));
    // One item for two wanted values is a failure too.
    EXPECT_EQ(text_to_doubles(" 1 ", 2, v), -1);

    const double inf[1] = {1.0 / 0.0};
    char text[64];
    EXPECT_EQ(doubles_to_text(inf, 1, text, sizeof text), -1);
    EXPECT_TRUE(errors.saw("Error bad formatted item string from doubles, ier"));
    // Written without decimals, 1e40 takes 41 digits, far more than the 8 bytes offered; the call
    // fails instead of cutting the text.
    const double big[1] = {1e40};
    EXPECT_EQ(doubles_to_text(big, 1, text, 8), -1); // does not fit
}

TEST(PatchFile, RowsRoundTripAndInternalItemIsSkipped)
{
    ShortDir dir;
    const std::string path = dir / "rows.res";
    {
        // The last argument 1 allows the file to be created, while 0 needs an existing one. The
        // inner block closes the file before its text is read below.
        PatchFile pf(patch_file_open(path.c_str(), 3, 1));
        ASSERT_TRUE(pf);
        const double a[3] = {0.1, 0.2, 0.3}, b[3] = {10, 20.5, 1000}, c[3] = {0.4, 0.5, 0.6};
        EXPECT_EQ(patch_file_add_row(pf.get(), "A1", a), 0);
        EXPECT_EQ(patch_file_add_row(pf.get(), "B2", b), 0);
        EXPECT_EQ(patch_file_add_row(pf.get(), "A1", c), 0); // replaces
        // The second "A1" took the place of the first, and the internal item in the file is not
        // counted as a patch.
        EXPECT_EQ(patch_file_count(pf.get()), 2);
        EXPECT_EQ(patch_file_flush(pf.get()), 0);
    }
    const std::string text = ReadAll(path);
    EXPECT_NE(text.find("[patches]"), std::string::npos) << text;
    EXPECT_NE(text.find("_internal_"), std::string::npos) << text;
    auto rows = Rows(path, 3);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_DOUBLE_EQ(rows["A1"][0], 0.4);
    EXPECT_DOUBLE_EQ(rows["B2"][1], 20.5);
    EXPECT_DOUBLE_EQ(rows["B2"][2], 1000);
}

TEST(PatchFile, BadNamesAndFilesAreRefused)
{
    ShortDir dir;
    qxtest::ErrorCapture errors;
    // The name alone has 128 characters, so the path is over the limit whatever the folder is
    // called.
    const std::string longname = dir / std::string(128, 'n');
    EXPECT_EQ(patch_file_open(longname.c_str(), 2, 1), nullptr);
    EXPECT_FALSE(std::filesystem::exists(longname));
    EXPECT_EQ(patch_file_open((dir / "missing.res").c_str(), 2, 0), nullptr);
    // A row must hold at least one value.
    EXPECT_EQ(patch_file_open((dir / "x.res").c_str(), 0, 1), nullptr);
    EXPECT_EQ(patch_file_open(nullptr, 2, 1), nullptr);

    // A patch whose value does not read stops the listing.
    const std::string bad = dir / "bad.res";
    WriteAll(bad, "[patches]\np1= 0.100  0.200 \np2= 0.300 oops\n");
    PatchFile pf(patch_file_open(bad.c_str(), 2, 0));
    ASSERT_TRUE(pf);
    int state = 0;
    double row[2];
    EXPECT_STREQ(patch_file_next_row(pf.get(), &state, row), "p1");
    // "p2" has one good value and one that is not a number, so the whole row is refused and the
    // listing ends. The row of "p1" was already delivered.
    EXPECT_EQ(patch_file_next_row(pf.get(), &state, row), nullptr);
    EXPECT_EQ(patch_file_next_row(nullptr, &state, row), nullptr);
    EXPECT_EQ(patch_file_add_row(nullptr, "p", row), -1);
    EXPECT_EQ(patch_file_flush(nullptr), -1);
}

TEST(PatchCurve, PointsAreStoredMappedAndReadBack)
{
    ShortDir dir;
    const std::string path = dir / "curve.res";
    {
        PatchCurve pc(patch_curve_new(path.c_str(), 1, 0, 200));
        ASSERT_TRUE(pc);
        EXPECT_EQ(patch_curve_add(pc.get(), 0, 10), 0);
        // Points are stored as distance from the upper end in parts of the range 0 to 200: (200 -
        // 99.6) / 200 = 0.502. Only the patch name is rounded, not the value, so nearby points can
        // share a name.
        EXPECT_EQ(patch_curve_add(pc.get(), 99.6, 150), 0);
        EXPECT_EQ(patch_curve_add(pc.get(), 200, 200), 0);
        EXPECT_EQ(patch_curve_write(pc.get()), 0);
    }
    auto rows = Rows(path, 2);
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_TRUE(rows.count("p100")); // 99.6 rounds to 100
    EXPECT_NEAR(rows["p100"][0], 0.502, 1e-9);
    // The y value goes through the same mapping: (200 - 10) / 200 = 0.95.
    EXPECT_NEAR(rows["p0"][1], 0.95, 1e-9);
    EXPECT_NEAR(rows["p200"][0], 0.0, 1e-9);

    PatchCurve back(patch_curve_new(path.c_str(), 0, 0, 200));
    ASSERT_TRUE(back);
    EXPECT_EQ(patch_curve_count(back.get()), 3);
    double y = 0;
    ASSERT_EQ(patch_curve_eval(back.get(), 200, &y), 0);
    EXPECT_NEAR(y, 200, 1e-9);
    // Reading back needs the same range to undo the mapping: 200 - 0.95 * 200 = 10.
    ASSERT_EQ(patch_curve_eval(back.get(), 0, &y), 0);
    EXPECT_NEAR(y, 10, 1e-9);
}

TEST(PatchCurve, RefusesWhatCannotBeACurve)
{
    ShortDir dir;
    qxtest::ErrorCapture errors;
    // A range whose ends are equal has no width to scale by.
    EXPECT_EQ(patch_curve_new((dir / "c.res").c_str(), 1, 5, 5), nullptr);
    EXPECT_EQ(patch_curve_new((dir / "missing.res").c_str(), 0, 0, 100), nullptr);
    const std::string bad = dir / "bad.res";
    WriteAll(bad, "[patches]\np1= 0.100  0.200 \np2= 0.300\n");
    // The plain patch file would still deliver "p1"; a curve is all or nothing, so one incomplete
    // patch refuses the file.
    EXPECT_EQ(patch_curve_new(bad.c_str(), 0, 0, 100), nullptr); // second patch lacks a value
    EXPECT_EQ(patch_curve_write(nullptr), -1);
    EXPECT_EQ(patch_curve_free(nullptr), nullptr);
    PatchCurve pc(patch_curve_new((dir / "c.res").c_str(), 1, 0, 100));
    ASSERT_TRUE(pc);
    // 0.0 / 0.0 is not a number and cannot be placed on the curve.
    EXPECT_NE(patch_curve_add(pc.get(), 0.0 / 0.0, 1), 0);
    double y = 0;
    EXPECT_EQ(patch_curve_eval(pc.get(), 1, &y), -1); // no points yet
}

TEST(DgcifPatchFile, FiftyPatchesOfTheTable)
{
    ShortDir dir;
    // The table rises with a bend at 100: entry 50 holds 50 + 12 = 62, entry 99 holds 123, entry
    // 100 holds 200 - 75 = 125 and entry 200 holds 200. It never falls in between, and output and
    // input differ enough for swapped columns to be noticed.
    unsigned char t[DGCIF_STEPS];
    for (int k = 0; k < DGCIF_STEPS; ++k)
        t[k] = static_cast<unsigned char>(k < 100 ? k + k / 4 : 200 - (200 - k) * 3 / 4); // gains in the mid-tones
    dgcif_record *r = dgcif_new(150, 45, t, 0, 200);
    ASSERT_NE(r, nullptr);
    const std::string dgc = dir / "curve.dgc", patches = dir / "curve.res";
    ASSERT_EQ(dgcif_write(r, dgc.c_str()), 0);
    double in[50], out[50];
    // The expected pairs are taken from the record in memory, while the patch file below is made
    // from the DGC file, so the record can be freed before that.
    ASSERT_EQ(dgcif_table(r, in, out, 50), 0);
    dgcif_free(r);

    ASSERT_EQ(dgcif_to_patch_file(dgc.c_str(), patches.c_str()), 0);
    auto rows = Rows(patches, 2);
    ASSERT_EQ(rows.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        char name[16];
        // The name is built as the patch file builds it, from the input tone rounded to a whole
        // number.
        std::snprintf(name, sizeof name, "p%1.0lf", in[i]);
        ASSERT_TRUE(rows.count(name)) << name;
        // Tones are stored as the remaining part of 100: tone 27 gives 0.73. The text has three
        // decimals, so a value may be off by half of the last one, 0.0005; the tiny extra covers
        // floating-point error.
        EXPECT_NEAR(rows[name][0], (100 - in[i]) / 100, 0.0005 + 1e-12) << name;
        EXPECT_NEAR(rows[name][1], (100 - out[i]) / 100, 0.0005 + 1e-12) << name;
    }
    EXPECT_TRUE(rows.count("p0") && rows.count("p100") && rows.count("p27"));
}

TEST(DgcifPatchFile, FailureLeavesTheOldFile)
{
    ShortDir dir;
    qxtest::ErrorCapture errors;
    const std::string patches = dir / "old.res";
    // The old file holds a patch the conversion would not write, so any rewriting would be
    // visible.
    WriteAll(patches, "[patches]\nkeep= 0.100  0.200 \n");
    EXPECT_EQ(dgcif_to_patch_file((dir / "missing.dgc").c_str(), patches.c_str()), -1);
    WriteAll(dir / "short.dgc", "too short");
    EXPECT_EQ(dgcif_to_patch_file((dir / "short.dgc").c_str(), patches.c_str()), -1);
    // Compared after both failures: neither the missing nor the truncated DGC file may have
    // touched the target, not even to empty it.
    EXPECT_EQ(ReadAll(patches), "[patches]\nkeep= 0.100  0.200 \n");
    EXPECT_EQ(dgcif_to_patch_file(nullptr, patches.c_str()), -1);

    // The gradation text keeps an existing file when there is no record to write.
    const std::string grad = dir / "grad.txt";
    WriteAll(grad, "old");
    EXPECT_EQ(dgcif_write_ascii_gradation(nullptr, grad.c_str()), -1);
    EXPECT_EQ(ReadAll(grad), "old");
}

} // namespace

// Colour handles and records: creation and use counts, conversion with its one-entry cache,
// the white of a process, distances, names, and the colour text block of ink streams.
#include "cdb_color.h"
#include "classicdb_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The framework builds a fresh fixture for each test, so each has its own library tree. Handles
// from make belong to the test body, which gives them back with cdb_color_free; a colour made
// through lib() also holds a use of the library until then.
struct ColourHandles : ::testing::Test {
    qxtest::ColourDbTree tree;
    const TLibraryRef &lib() { return tree.library(); }
    // Takes a plain value list and gives a handle with one use, or null if the process is unknown.
    // A refused colour is passed on as null, so the name is set only on a real handle.
    CDB_COLOR make(const char *proc, std::vector<double> v, const char *name = nullptr)
    {
        // The creator gets a bare pointer and reads as many doubles as the process has channels.
        // Padding with zeros keeps that read inside the vector: {0.5, 0.5, 0.5} for "spec" must
        // supply 36 values, 33 of them zero.
        v.resize(CDB_MAX_COORD);
        CDB_COLOR c = cdbi_color_new(lib(), nullptr, v.data(), proc);
        if (c && name)
            cdb_color_set_colorname(c, name);
        return c;
    }
};

// Counts the conversions that reach the device model.
int g_conversions = 0;
// Stands in front of the toy model and passes the call on, so results are those of the model while
// the counter shows whether the cache was used.
int32_t CountingConvert(void *, TLibrary *library, const char *s, const double *in, const char *d, double *out,
                        const TMap *map)
{
    // Counted before the model runs, so a conversion that fails in the model counts too.
    ++g_conversions;
    return qxtest::ToyModel::Convert(nullptr, library, s, in, d, out, map);
}

} // namespace

TEST_F(ColourHandles, CreationTakesTheChannelCountOfTheProcessAndCountsUses)
{
    ASSERT_NE(lib(), nullptr);
    // The fifth value, 99, lies beyond the four cmyk channels and must be dropped.
    CDB_COLOR c = make("cmyk", {10, 20, 30, 40, 99});
    ASSERT_NE(c, nullptr);
    EXPECT_EQ((*c)->nr_coord, 4);
    EXPECT_EQ((*c)->coord[4], 0.0); // only the process's channels are stored
    EXPECT_EQ(cdb_color_get_refcount(c), 1);
    // Takes another use of the same record instead of copying it: both handles lead to one record,
    // and the count goes from 1 to 2.
    CDB_COLOR d = cdbi_color_new2(c);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(*d, *c);
    EXPECT_EQ(cdb_color_get_refcount(c), 2);
    // Giving back one use leaves the record alive for the other holder; only the last free ends
    // it.
    cdb_color_free(d);
    EXPECT_EQ(cdb_color_get_refcount(c), 1);
    cdb_color_free(c);
    cdb_color_free(nullptr);
    EXPECT_EQ(cdbi_color_new2(nullptr), nullptr);
    // Unknown processes give no colour; an empty process gives a colour without process.
    EXPECT_EQ(make("nosuchproc", {1}), nullptr);
    // Null values are accepted here because a colour without process has no channels to fill.
    CDB_COLOR e = cdbi_color_new(lib(), nullptr, nullptr, "");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ((*e)->nr_coord, 0);
    EXPECT_TRUE(cdb_color_has_no_name(e));
    EXPECT_EQ(cdb_color_destroy(e), 0);
    // Makes a colour from a name and a group. With no database given, the process name stays
    // empty, as checked below.
    CDB_COLOR b = cdbi_color_new3(lib(), nullptr, "Red", "designer");
    ASSERT_NE(b, nullptr);
    char name[CDB_NAME_SIZE];
    EXPECT_EQ(cdb_color_get_colorname(b, name), 0);
    EXPECT_STREQ(name, "Red");
    EXPECT_EQ(cdb_color_get_groupname(b, name), 0);
    EXPECT_STREQ(name, "designer");
    EXPECT_EQ(cdb_color_get_procname(b, name), 0);
    EXPECT_STREQ(name, "");
    cdb_color_free(b);
}

TEST_F(ColourHandles, ConversionUsesOwnValuesThenTheCacheThenTheModel)
{
    TProcLinkFac::SetDeviceConverter(&CountingConvert, nullptr);
    // The counter is global and outlives a test, so it is reset here; a repeated run in the same
    // process would otherwise start too high.
    g_conversions = 0;
    CDB_COLOR lab = make("lab", {50, 10, -20});
    double out[CDB_MAX_COORD];
    ASSERT_EQ(cdb_color_get_coord(lab, "lab", out), 0);
    // The name matches the record's own process exactly, so the stored values are returned as they
    // are. That is why the comparison is exact and the cache is still null afterwards.
    EXPECT_EQ(out[1], 10.0);
    EXPECT_EQ((*lab)->cache, nullptr);
    // Another spelling is not the record's own process: it goes through the factory.
    ASSERT_EQ(cdb_color_get_coord(lab, "LAB", out), 0);
    EXPECT_NEAR(out[0], 50.0, 1e-9);
    EXPECT_NE((*lab)->cache, nullptr);
    cdb_color_free(lab);

    CDB_COLOR c = make("cmyk", {0, 50, 100, 0}); // percent of ink
    ASSERT_EQ(cdb_color_get_coord(c, "rgbmon", out), 0);
    // The count is 1, not 2 or more: neither lab request above reached the device converter, so
    // this is the first call that did.
    EXPECT_EQ(g_conversions, 1);
    // Toy model: cyan 0 % keeps X at the print white, monitor X white 95.05: 96.42/95.05 of 255.
    EXPECT_NEAR(out[0], 255.0 * 96.42 / 95.05, 1e-6);
    // Magenta 50 % halves Y, giving 255 * 0.5 = 127.5, and yellow 100 % leaves Z at 0. The first
    // channel comes to about 258.7, so results above 255 are not clipped.
    EXPECT_NEAR(out[1], 127.5, 1e-6);
    EXPECT_NEAR(out[2], 0.0, 1e-9);
    // The first result is saved because out is reused. The cache must return these doubles
    // unchanged, so the second answer is compared for equality and not within a tolerance.
    const std::vector<double> first(out, out + 3);
    ASSERT_EQ(cdb_color_get_coord(c, "rgbmon", out), 0);
    EXPECT_EQ(g_conversions, 1) << "served from the cache";
    EXPECT_EQ(std::vector<double>(out, out + 3), first);
    // Another intent replaces the cache; so does another process.
    ASSERT_EQ(cdb_color_get_coord_intent(c, "rgbmon", out, 1), 0);
    EXPECT_EQ(g_conversions, 2);
    // The intent is not kept as passed: argument 1 appears in the cache as 5. Code that compares
    // the cache with a caller's intent has to allow for this.
    EXPECT_EQ((*c)->cache->intent, 5);
    ASSERT_EQ(cdb_color_get_coord(c, "hexa", out), 0);
    EXPECT_EQ(g_conversions, 3);
    // The single entry now belongs to "hexa"; the rgbmon result is gone and would have to be
    // calculated again.
    EXPECT_STREQ((*c)->cache->file_name, "hexa");
    // The record's own process and coordinates never change by a conversion.
    EXPECT_STREQ((*c)->proc_name, "cmyk");
    EXPECT_EQ((*c)->coord[2], 100.0);
    // A spectral target or an unknown one fails.
    EXPECT_EQ(cdb_color_get_coord(c, "spec", out), -1);
    EXPECT_EQ(cdb_color_get_coord(c, "nosuchproc", out), -1);
    cdb_color_free(c);

    // A record without process answers 0 and leaves the output alone.
    CDB_COLOR none = cdbi_color_new(lib(), nullptr, nullptr, nullptr);
    // 42 is a marker: it is still there after the call, which shows that nothing was written.
    out[0] = 42;
    // A result of 0 therefore does not prove that out was filled. A caller that may meet colours
    // without process has to set out beforehand or test the record.
    EXPECT_EQ(cdb_color_get_coord(none, "lab", out), 0);
    EXPECT_EQ(out[0], 42);
    cdb_color_free(none);
    // A null handle is an error, unlike a record without process.
    EXPECT_EQ(cdb_color_get_coord(nullptr, "lab", out), -1);
}

TEST_F(ColourHandles, DistanceIsTheSquaredLabDifference)
{
    CDB_COLOR a = make("lab", {50, 0, 0});
    CDB_COLOR b = make("lab", {53, 4, 0});
    // A missing colour on either side gives a fixed, very large distance instead of an error code,
    // so the result can still be compared with other distances.
    EXPECT_EQ(cdb_color_distance(a, nullptr), 1000000.0);
    EXPECT_EQ(cdb_color_distance(nullptr, b), 1000000.0);
    EXPECT_EQ(cdb_color_distance(a, a), 0.0);
    // The differences are 3 in L and 4 in a: 9 + 16 = 25. No root is taken, so limits compared
    // with this result must be squared as well.
    EXPECT_NEAR(cdb_color_distance(a, b), 25.0, 1e-9);
    // A colour that cannot be converted counts as Lab 0,0,0.
    CDB_COLOR none = cdbi_color_new(lib(), nullptr, nullptr, nullptr);
    // Lab 0,0,0 against 50,0,0 gives 50 * 50 = 2500, far below the 1000000 of a null handle. The
    // two kinds of missing colour are thus not equally distant.
    EXPECT_NEAR(cdb_color_distance(none, a), 2500.0, 1e-9);
    for (CDB_COLOR c : {a, b, none})
        cdb_color_free(c);
}

TEST_F(ColourHandles, WhiteOfTheDefiningProcess)
{
    struct Case {
        const char *proc;
        std::vector<double> expected;
    };
    // White depends on the process: full lightness for lab, no ink for cmyk, full signal for
    // rgbmon. The length of each list is also the expected channel count, so lab_wp has to give
    // six values.
    const Case cases[] = {
        {"lab", {100, 0, 0}},
        {"lab_wp", {100, 0, 0, 0, 0, 0}},
        {"cmyk", {0, 0, 0, 0}},
        {"rgbmon", {255, 255, 255}},
    };
    for (const Case &k : cases) {
        // The source values 1 to 6 are white in none of these processes, so a white that merely
        // copied its source would be noticed.
        CDB_COLOR c = make(k.proc, {1, 2, 3, 4, 5, 6});
        CDB_COLOR w = cdb_color_new_white(c);
        ASSERT_NE(w, nullptr) << k.proc;
        EXPECT_STREQ((*w)->proc_name, k.proc);
        ASSERT_EQ((*w)->nr_coord, int32_t(k.expected.size())) << k.proc;
        for (size_t i = 0; i < k.expected.size(); ++i)
            EXPECT_EQ((*w)->coord[i], k.expected[i]) << k.proc << " " << i;
        EXPECT_EQ((*w)->cdb, nullptr);
        cdb_color_free(w);
        cdb_color_free(c);
    }
    // Spectra, XYZ and colours without process get the substrate spectrum.
    for (const char *proc : {"spec", "xyz", ""}) {
        CDB_COLOR c = make(proc, {0.5, 0.5, 0.5});
        ASSERT_NE(c, nullptr);
        CDB_COLOR w = cdb_color_new_white(c);
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ((*w)->proc_name, "spec");
        // Checking the count with the first and last of the 36 values would show a shortened,
        // shifted or reversed spectrum.
        EXPECT_EQ((*w)->nr_coord, 36);
        EXPECT_EQ((*w)->coord[0], 0.045);
        EXPECT_EQ((*w)->coord[35], 0.919);
        cdb_color_free(w);
        cdb_color_free(c);
    }
    EXPECT_EQ(cdb_color_new_white(nullptr), nullptr);
}

TEST_F(ColourHandles, TintNormalisedXYZAndDeepCopy)
{
    CDB_COLOR c = make("cmyk", {20, 40, 60, 80}, "Sample");
    double out[CDB_MAX_COORD];
    ASSERT_EQ(cdb_color_get_tint_coord(c, "cmyk", out, 0), 0);
    EXPECT_EQ(std::vector<double>(out, out + 4), std::vector<double>(4, 0.0));
    ASSERT_EQ(cdb_color_get_tint_coord(c, "cmyk", out, 100), 0);
    // At 100 the values must come back bit for bit, so the comparison has no tolerance.
    EXPECT_EQ(std::vector<double>(out, out + 4), (std::vector<double>{20, 40, 60, 80}));
    ASSERT_EQ(cdb_color_get_tint_coord(c, "cmyk", out, 50), 0);
    // Within the colour's own process the tint scales each ink linearly: 80 * 50 / 100 = 40.
    EXPECT_EQ(out[3], 40.0);
    // Normalised: (v - black) / (white - black), 1 at paper.
    ASSERT_EQ(cdb_color_get_normalized(c, "cmyk", out), 0);
    // With white at 0 and black at 100, cyan 20 gives (20 - 100) / (0 - 100) = 0.8 and black ink
    // 80 gives 0.2. More ink means a smaller number.
    EXPECT_NEAR(out[0], 0.8, 1e-12);
    EXPECT_NEAR(out[3], 0.2, 1e-12);
    EXPECT_EQ(cdb_color_get_normalized(c, "", out), -1);
    // XYZ through the process model: toy model X = 96.42 * 0.8 * 0.2.
    double xyz[3] = {9, 9, 9};
    ASSERT_EQ(cdb_color_get_xyz(c, nullptr, nullptr, 0, xyz), 0);
    // Cyan 20 % lets 0.8 through and black 80 % lets 0.2 through, so X is 96.42 * 0.16, about
    // 15.43.
    EXPECT_NEAR(xyz[0], 96.42 * 0.8 * 0.2, 1e-9);
    // Here a null handle answers 0 and overwrites the output with zeros, whereas
    // cdb_color_get_coord answers -1 for one. Callers cannot treat the two functions alike.
    EXPECT_EQ(cdb_color_get_xyz(nullptr, nullptr, nullptr, 0, xyz), 0);
    EXPECT_EQ(xyz[0], 0.0);
    // Lab white through the library's D50 white.
    CDB_COLOR paper = make("lab", {100, 0, 0});
    ASSERT_EQ(cdb_color_get_xyz(paper, nullptr, nullptr, 0, xyz), 0);
    // The wide tolerance checks the scale, with Y near 100 and not near 1, rather than the exact
    // white point.
    EXPECT_NEAR(xyz[1], 100.0, 0.5);
    cdb_color_free(paper);

    // The group name is set before copying, so that its absence from the copy below has a meaning.
    cdb_color_set_groupname(c, "somegroup");
    CDB_COLOR copy = cdb_color_deepcopy(c);
    ASSERT_NE(copy, nullptr);
    // The copy has a record of its own, unlike a handle from cdbi_color_new2. Colour name, process
    // and coordinates come along, but the group name does not.
    EXPECT_NE(*copy, *c);
    EXPECT_STREQ((*copy)->colour_name, "Sample");
    EXPECT_STREQ((*copy)->group_name, "");
    EXPECT_STREQ((*copy)->proc_name, "cmyk");
    EXPECT_EQ((*copy)->coord[2], 60.0);
    EXPECT_EQ(cdb_color_deepcopy(nullptr), nullptr);
    cdb_color_free(copy);
    cdb_color_free(c);
}

TEST_F(ColourHandles, QueriesAndNames)
{
    CDB_COLOR c = make("cmyk", {0, 0, 0, 0}, "Blue");
    CDB_COLOR m = make("rgbmon", {0, 0, 0});
    // This query ignores case, while cdb_color_get_coord above treats "LAB" as different from
    // "lab". A match here does not mean that the stored values are returned directly.
    EXPECT_TRUE(cdb_color_is_in_process(c, "CMYK"));
    EXPECT_FALSE(cdb_color_is_spectral(c));
    EXPECT_TRUE(cdb_color_has_black(c));
    EXPECT_FALSE(cdb_color_has_black(m));
    EXPECT_FALSE(cdb_color_has_black(nullptr));
    EXPECT_TRUE(cdb_color_is_empty(nullptr));
    EXPECT_FALSE(cdb_color_is_empty(c));
    // A null handle is empty but is not reported as having no name. A false answer therefore does
    // not prove that there is a name to read.
    EXPECT_FALSE(cdb_color_has_no_name(nullptr));
    EXPECT_TRUE(cdb_color_has_no_name(m));
    // The starting text "x" makes it visible that reading the name of a null handle clears the
    // buffer.
    char name[CDB_NAME_SIZE] = "x";
    EXPECT_EQ(cdb_color_get_colorname(nullptr, name), 0);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(cdb_color_set_colorname(nullptr, "a"), 0);
    // Names are cut at 255 characters.
    const std::string longname(400, 'n');
    cdb_color_set_colorname(m, longname.c_str());
    cdb_color_get_colorname(m, name);
    // With the closing zero the cut name takes 256 bytes, which the caller's buffer has to hold;
    // the getter is given no size.
    EXPECT_EQ(std::strlen(name), 255u);
    // Same colour: same record, or equal non-empty colour and group names.
    CDB_COLOR other = make("lab", {1, 1, 1}, "Blue");
    EXPECT_TRUE(cdb_color_same(c, c));
    // Both are called "Blue", but empty group names are not counted as equal.
    EXPECT_FALSE(cdb_color_same(c, other)) << "no group names";
    cdb_color_set_groupname(c, "g");
    cdb_color_set_groupname(other, "g");
    // One colour is cmyk and the other lab with different values, yet they count as the same: for
    // separate records the names decide, not the coordinates.
    EXPECT_TRUE(cdb_color_same(c, other));
    EXPECT_FALSE(cdb_color_same(c, nullptr));
    // The address 1 is a marker that is never followed. It shows that the call stores a null
    // database and does not leave the pointer as it was.
    CDB_DATA *db = reinterpret_cast<CDB_DATA *>(1);
    EXPECT_EQ(cdb_color_get_cdb(c, &db), 0);
    EXPECT_EQ(db, nullptr);
    EXPECT_EQ(cdb_color_get_cdb(nullptr, &db), -1);
    for (CDB_COLOR x : {c, m, other})
        cdb_color_free(x);
}

TEST_F(ColourHandles, TextBlockRoundTrip)
{
    // Values whose single-precision bytes hold zeros and blanks (0x20) must survive.
    const std::vector<double> values = {0.0, 40.0, 2.5, 100.0 / 3.0};
    CDB_COLOR c = make("cmyk", values, "WarmRed");
    // The writer is told no buffer size, so the buffer must have the full CDB_COLOR_TEXT_MAX
    // bytes.
    char block[CDB_COLOR_TEXT_MAX];
    int32_t length = 0;
    ASSERT_EQ(cdb_color_to_text(c, block, &length), 0);
    // The parts are "{ color " 8, "nrofcoord " 10, the binary count 4, a blank 1, four floats 16
    // and "} " 2, together 41. The name and process part adds 32, so this block has 73 bytes.
    EXPECT_EQ(length, 8 + 10 + 4 + 1 + 16 + 2 + int32_t(std::strlen("colorname WarmRed procname cmyk ")));
    EXPECT_EQ(std::string(block, 8), "{ color ");
    EXPECT_EQ(std::string(block + length - 2, 2), "} ");
    int32_t read = 0;
    // The length must be passed along: count and values are raw bytes and may hold zeros, so the
    // end cannot be found as in a C string.
    CDB_COLOR back = cdbi_color_new5(lib(), block, size_t(length), &read);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(read, length);
    EXPECT_STREQ((*back)->colour_name, "WarmRed");
    EXPECT_STREQ((*back)->proc_name, "cmyk");
    EXPECT_STREQ((*back)->group_name, "");
    ASSERT_EQ((*back)->nr_coord, 4);
    // Coordinates are written in single precision. 0, 40 and 2.5 survive exactly, but 100 / 3
    // comes back rounded, so the expected value goes through float as well.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ((*back)->coord[i], double(float(values[size_t(i)])));
    cdb_color_free(back);
    // Every block cut short is refused (the reader never runs past the bytes given).
    for (int32_t n = 0; n < length - 1; ++n)
        EXPECT_EQ(cdbi_color_new5(lib(), block, size_t(n), &read), nullptr) << n;
    // An unnamed colour has no name part.
    cdb_color_set_colorname(c, "");
    ASSERT_EQ(cdb_color_to_text(c, block, &length), 0);
    // Without the name part, 41 + 14 = 55 bytes remain.
    EXPECT_EQ(length, 8 + 10 + 4 + 1 + 16 + 2 + int32_t(std::strlen("procname cmyk ")));
    cdb_color_free(c);
    CDB_COLOR none = cdbi_color_new(lib(), nullptr, nullptr, nullptr);
    // A block must name a process to be readable, so the writer refuses a colour that has none.
    EXPECT_EQ(cdb_color_to_text(none, block, &length), -1);
    cdb_color_free(none);
}

TEST_F(ColourHandles, MalformedTextBlocksAreRefused)
{
    // Count and number of values are separate arguments, so a block can announce more than it
    // carries. With 3 and 2 it promises 12 bytes but holds 8.
    auto block = [](const std::string &head, int32_t count, int values, const std::string &tail) {
        std::string b = head + "nrofcoord ";
        // The count is written lowest byte first: 3 becomes 03 00 00 00 and -1 becomes four bytes
        // ff. The unsigned cast keeps the shift well defined for negative counts.
        for (int i = 0; i < 4; ++i)
            b.push_back(char(uint8_t(uint32_t(count) >> (8 * i))));
        b.push_back(' ');
        // The reader checks only that enough bytes are there, so one filler byte serves for the
        // values.
        b.append(size_t(values) * 4, '\x3f');
        return b + tail;
    };
    struct Case {
        const char *what;
        std::string text;
        bool ok;
    };
    // Each refused text is meant to break one rule. "count 37" really carries 37 values, so only
    // the limit can stop it; "name too long" uses the accepted form with two braces. In that form
    // the first brace stands in place of nrofcoord and the second closes the block.
    const Case cases[] = {
        {"good", block("{ color procname lab ", 3, 3, "} "), true},
        {"keywords in capitals", block("{ COLOR PROCNAME lab ", 3, 3, "} "), true},
        {"count 37", block("{ color procname spec ", 37, 37, "} "), false},
        {"negative count", block("{ color procname lab ", -1, 0, "} "), false},
        {"unknown process", block("{ color procname nosuch ", 3, 3, "} "), false},
        {"no process", block("{ color ", 3, 3, "} "), false},
        {"brace in place of nrofcoord", "{ color procname lab } ", false},
        {"brace twice after the process", "{ color procname lab } } ", true},
        {"no opening brace", block("color procname lab ", 3, 3, "} "), false},
        {"missing closing brace", block("{ color procname lab ", 3, 3, ""), false},
        {"values short", block("{ color procname lab ", 3, 2, ""), false},
        {"name too long", "{ color colorname " + std::string(300, 'a') + " procname lab } } ", false},
    };
    for (const Case &k : cases) {
        int32_t read = -1;
        CDB_COLOR c = cdbi_color_new5(lib(), k.text.data(), k.text.size(), &read);
        EXPECT_EQ(c != nullptr, k.ok) << k.what;
        if (c) {
            // The count of bytes read includes the blank after the closing brace, so a caller can
            // go on with the next token directly.
            EXPECT_EQ(read, int32_t(k.text.size())) << k.what;
        }
        // Runs for refused texts too, since freeing null is allowed.
        cdb_color_free(c);
    }
    EXPECT_EQ(cdbi_color_new5(lib(), nullptr, 10, nullptr), nullptr);
}

TEST_F(ColourHandles, RecordsKeepOrBorrowTheirDatabase)
{
    // The fixture and its tree hold uses of their own, so the test compares with this starting
    // count and not with a fixed number.
    const long before = lib().use_count();
    CDB_COLOR kept = make("lab", {50, 0, 0});
    EXPECT_EQ(lib().use_count(), before + 1);
    double v[CDB_MAX_COORD] = {50, 0, 0};
    // Given the plain pointer, the record takes no use of the library. The library must then
    // outlive the colour, which the caller has to see to.
    CDB_COLOR borrowed = cdbi_color_new(lib().get(), nullptr, v, "lab");
    ASSERT_NE(borrowed, nullptr);
    EXPECT_EQ(lib().use_count(), before + 1);
    // Colours made from a colour take its way.
    CDB_COLOR white = cdb_color_new_white(borrowed);
    CDB_COLOR copy = cdb_color_deepcopy(borrowed);
    // White and copy both come from the borrowed colour, so neither adds a use. Only a copy of the
    // kept colour raises the count, to before + 2.
    EXPECT_EQ(lib().use_count(), before + 1);
    CDB_COLOR kept_copy = cdb_color_deepcopy(kept);
    EXPECT_EQ(lib().use_count(), before + 2);
    EXPECT_NEAR(cdb_color_distance(borrowed, kept_copy), 0.0, 1e-12);
    for (CDB_COLOR c : {kept, borrowed, white, copy, kept_copy})
        cdb_color_free(c);
    // Both uses taken by kept and kept_copy are given back; a lost free would leave the count too
    // high.
    EXPECT_EQ(lib().use_count(), before);
}

TEST_F(ColourHandles, AColourWhoseNameCannotBeATokenIsNotWrittenAsABlock)
{
    // Colour names such as "Warm Red" hold blanks; a block naming them could not be read back.
    char block[CDB_COLOR_TEXT_MAX];
    // Blanks, tabs and line ends separate the tokens of a block. "Warm Red" would be read as the
    // name Warm followed by an unknown word.
    for (const char *name : {"Warm Red", "Warm\tRed", "Warm\nRed", "Warm\rRed", " "}) {
        CDB_COLOR c = make("cmyk", {0, 80, 90, 0}, name);
        ASSERT_NE(c, nullptr);
        // The marker -7 shows that a refused colour leaves the caller's length as it was; the
        // return value has to be checked before the length is used.
        int32_t length = -7;
        EXPECT_EQ(cdb_color_to_text(c, block, &length), -1) << name;
        EXPECT_EQ(length, -7) << "nothing written";
        cdb_color_free(c);
    }
    // Every block that is written reads back whole.
    CDB_COLOR ok = make("cmyk", {0, 80, 90, 0}, "Warm_Red");
    int32_t length = 0, read = 0;
    ASSERT_EQ(cdb_color_to_text(ok, block, &length), 0);
    CDB_COLOR back = cdbi_color_new5(lib(), block, size_t(length), &read);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ((*back)->colour_name, "Warm_Red");
    // Equal lengths mean the reader took the whole block, with nothing left for a following token.
    EXPECT_EQ(read, length);
    cdb_color_free(back);
    cdb_color_free(ok);
}

TEST_F(ColourHandles, AColourWithoutProcessHasNoDeepCopy)
{
    CDB_COLOR bare = cdbi_color_new(lib(), nullptr, nullptr, "");
    ASSERT_NE(bare, nullptr);
    // A name is set to show that it does not help: the copy still needs a process.
    cdb_color_set_colorname(bare, "Nameless");
    EXPECT_EQ(cdb_color_deepcopy(bare), nullptr);
    // A name bound to no database has no process either.
    CDB_COLOR named = cdbi_color_new3(lib(), nullptr, "Red", "books");
    // The handle itself is valid, so a null result from the deep copy does not mean that the
    // source was null. Callers have to check the copy separately.
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(cdb_color_deepcopy(named), nullptr);
    cdb_color_free(named);
    cdb_color_free(bare);
}

namespace {

// The strategies tell a spectral colour by the kind name its record gives.
TEST_F(ColourHandles, TheKindNameOfAColourIsItsProcess)
{
    CDB_COLOR spectral = make("spec", std::vector<double>(36, 0.5));
    ASSERT_NE(spectral, nullptr);
    // The result is the process name, not the colour name set with cdb_color_set_colorname. Code
    // asking for a spectral colour compares it with "spec".
    EXPECT_STREQ(cdb_color_get_name(spectral), "spec");
    CDB_COLOR lab = make("lab", {50, 10, -10});
    ASSERT_NE(lab, nullptr);
    EXPECT_STREQ(cdb_color_get_name(lab), "lab");
    EXPECT_EQ(cdb_color_get_name(nullptr), nullptr);
    cdb_color_free(spectral);
    cdb_color_free(lab);
}

} // namespace

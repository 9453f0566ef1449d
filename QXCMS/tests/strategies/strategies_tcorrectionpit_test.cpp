// Correction printing technique (curve loading from the curve root, refused names, copies, the
// stored-file path) and the multiplying blender (no ink, full ink, masks, both code directions).
#include "qxcms_test_util.h"

#include "tcorrectionpit.h"
#include "tlibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Before each test a curve file named "press gain" is written to the curve root of that test's own
// tree. The tests then refer to it by name, without folder or extension.
class CorrectionPitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests can
        // rely on a library and a curve root.
        ASSERT_NE(tree.lib(), nullptr);
        root = tree.lib()->CurveRoot();
        ASSERT_FALSE(root.empty());
        std::filesystem::create_directories(root);
        std::vector<unsigned char> v(DGCIF_STEPS);
        // Step 100 holds 120, and with 200 as full tone that is 60 % at 50 %. From step 167 on,
        // where 167 * 1.2 = 200.4, the cap holds the curve at 200.
        for (int i = 0; i < DGCIF_STEPS; ++i)
            v[size_t(i)] = static_cast<unsigned char>(std::min(200.0, i * 1.2)); // 50 % prints 60 %
        dgcif_record *r = dgcif_new(150, 45, v.data(), 0, 200);
        ASSERT_EQ(dgcif_write(r, (root + "/press gain.dgc").c_str()), 0);
        // The record was needed just for writing the file, and the tests load the curve from
        // there.
        dgcif_free(r);
    }
    qxtest::CmsTree tree;
    std::string root;
};

TEST_F(CorrectionPitTest, LoadsTheCurveFromTheCurveRoot)
{
    TCorrectionPit pit(tree.lib(), "press gain");
    EXPECT_EQ(pit.Status(), 0);
    ASSERT_TRUE(pit.HasDgc());
    EXPECT_EQ(dgcif_lineature(pit.GetDgc()), 150);
    double x[3], y[3];
    // With three entries the middle one is the 50 % point, which the curve from SetUp raises to
    // 60.
    ASSERT_EQ(pit.GetDgcTable(x, y, 3), 0);
    EXPECT_NEAR(y[1], 60.0, 0.5);
    char name[256];
    pit.CopyDgcName(name);
    EXPECT_STREQ(name, "press gain");

    // Named for an ink of a book: "<book>/<ink>".
    TCorrectionPit named(tree.lib(), "Warm Red", "My Book", "press gain");
    EXPECT_EQ(named.Status(), 0);
    EXPECT_TRUE(named.HasDgc());
    EXPECT_STREQ(named.GetName(), "My Book/Warm Red");
    named.CopyInkName(name);
    EXPECT_STREQ(name, "Warm Red");
    named.CopyInkGroupName(name);
    EXPECT_STREQ(name, "My Book");

    // Copies keep the curve and names; the copy for correction groups is a correction technique.
    TCorrectionPit copy(named);
    EXPECT_TRUE(copy.HasDgc());
    EXPECT_STREQ(copy.GetName(), "My Book/Warm Red");
    // MakeCopy returns a pointer to the base type that the caller owns, so the dynamic cast is
    // needed to see which technique was made.
    std::unique_ptr<TPit> made(TCorrectionPit::MakeCopy(named));
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<TCorrectionPit *>(made.get()), nullptr);
    // The pointers differ while the bytes agree: each object holds a curve record of its own, and
    // destroying one does not take the curve from the other.
    EXPECT_NE(made->GetDgc(), named.GetDgc());
    EXPECT_EQ(std::memcmp(dgcif_values(made->GetDgc()), dgcif_values(named.GetDgc()), DGCIF_STEPS), 0);

    // A record handed to the constructor is copied too, so the pit it came from keeps its own.
    TCorrectionPit kept(tree.lib(), named.GetDgc());
    EXPECT_EQ(kept.Status(), 0);
    EXPECT_NE(kept.GetDgc(), named.GetDgc());
}

TEST_F(CorrectionPitTest, AMissingOrEscapingCurveLeavesAnObjectWithoutCurve)
{
    // Escaping names are refused even where the file exists outside the curve root.
    std::filesystem::copy_file(root + "/press gain.dgc", root + "/../outside.dgc");
    // The names cover a missing file, the parent folder, both kinds of separator, an empty name
    // and null. The cast is needed because a bare nullptr has another type and would keep the list
    // from having one element type.
    for (const char *curve : {"not there", "../outside", "..", "a/b", "a\\b", "", static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(curve ? curve : "(null)");
        TCorrectionPit pit(tree.lib(), curve);
        // A failed load does not throw. It leaves status 1 and an object whose curve queries
        // answer -1.
        EXPECT_EQ(pit.Status(), 1);
        EXPECT_FALSE(pit.HasDgc());
        double x[3], y[3], v = 0;
        EXPECT_EQ(pit.GetDgcTable(x, y, 3), -1);
        EXPECT_EQ(pit.ApplyDgc(0.5, &v), -1);
        // The message is read through a static function, not from the object, so it is compared
        // right after the failure it belongs to. A null name appears in it as empty text, just
        // like "".
        EXPECT_EQ(std::string(TCorrectionPit::Message()),
                  std::string("Error in TCorrectionPit::TCorrectionPit : dgc file ") + (curve ? curve : "") +
                      " could not be loaded");
    }
    TCorrectionPit named(tree.lib(), "Cyan", "process", "not there");
    EXPECT_EQ(named.Status(), 1);
    // The names are set even if the curve cannot be loaded.
    EXPECT_STREQ(named.GetName(), "process/Cyan");
}

TEST_F(CorrectionPitTest, PathsOfTheStoredFileAndTheCurveFile)
{
    TCorrectionPit pit(tree.lib());
    char path[1024];
    ASSERT_EQ(pit.GetPath(path, sizeof path, "grp", "res", "w"), 0);
    EXPECT_NE(std::string(path).find("/wfc/"), std::string::npos) << path;
    ASSERT_EQ(pit.GetFileName(path, sizeof path, "press gain", "dgc"), 0);
    // The separator is added to the expected path only if the root does not end in one already.
    EXPECT_EQ(std::string(path), root + (root.back() == '/' ? "" : "/") + "press gain.dgc");
    char small[8];
    // "press gain.dgc" alone has 14 characters and cannot fit into 8. The call then fails and
    // leaves an empty string instead of a shortened path.
    EXPECT_EQ(pit.GetFileName(small, sizeof small, "press gain", "dgc"), -1);
    EXPECT_EQ(small[0], 0);
    // A pit can be built without a library, but it cannot form a path.
    TCorrectionPit none(nullptr);
    EXPECT_EQ(none.GetPath(path, sizeof path, "grp", "res", "w"), -1);
}

TEST(MulBlender, MultiplyTableRoundsHalvesUpAndMatchesTheDefault)
{
    const uint8_t *const *m = TProcLinkMulBlender::MakeMultiplyTable();
    // A second call returns the same pointer, so the table is shared and is not the caller's to
    // free.
    EXPECT_EQ(m, TProcLinkMulBlender::MakeMultiplyTable());
    const uint8_t *const *d = TProcLinkBlender::DefaultMultiplication();
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j)
            ASSERT_EQ(m[i][j], uint8_t(std::floor((i * j + 127.5) / 255.0)));
    EXPECT_EQ(std::memcmp(m[200], d[200], 256), 0);
    // Full transmission leaves the other factor as it is: (255 * 77 + 127.5) / 255 = 77.5, which
    // is cut to 77.
    EXPECT_EQ(m[255][77], 77);
    // (128 + 127.5) / 255 is just above 1, whereas a factor of 127 would stay below it and give 0.
    EXPECT_EQ(m[128][1], 1);
}

// Code scales: byte 0 = no ink (b = 0, c = 255), RGB-like (b = 255, c = 0), video range.
struct Scale {
    int b, c;
};
const Scale kScales[] = {{0, 255}, {255, 0}, {235, 16}};

TEST(MulBlender, NoInkKeepsTheOutputAndFullInkGivesFullInk)
{
    for (const Scale &s : kScales) {
        SCOPED_TRACE(s.b);
        // Input and output use the same pair of codes here, so a blended value can be compared
        // directly with the codes of the scale.
        TProcLinkMulBlender bl(2, s.b, s.c, s.b, s.c, TProcLinkMulBlender::MakeMultiplyTable());
        ASSERT_EQ(bl.status(), 0);
        const int lo = std::min(s.b, s.c), hi = std::max(s.b, s.c);
        std::vector<uint8_t> out, none, full;
        // The first channel runs up through the range and the second runs down, so the two differ
        // in nearly each pixel and a mix-up of channels would show. On the video scale the first
        // pixel is 16 and 235.
        for (int v = lo; v <= hi; ++v) {
            out.push_back(uint8_t(v));
            out.push_back(uint8_t(hi + lo - v));
            none.push_back(uint8_t(s.b));
            none.push_back(uint8_t(s.b));
            full.push_back(uint8_t(s.c));
            full.push_back(uint8_t(s.c));
        }
        // The count is in pixels, and a pixel takes two bytes here.
        const int32_t count = int32_t(out.size() / 2);
        // Blending overwrites its output, so it works on a copy and the original stays for the
        // comparison.
        std::vector<uint8_t> o = out;
        EXPECT_EQ(bl.BlendInterleaved(nullptr, nullptr, nullptr, nullptr, none.data(), 2, o.data(), 2, count), 0);
        EXPECT_EQ(o, out);
        // The full-ink pass runs over the result of the pass before. Whatever was there, the
        // transmission becomes zero.
        bl.BlendInterleaved(nullptr, nullptr, nullptr, nullptr, full.data(), 2, o.data(), 2, count);
        EXPECT_EQ(o, full);
    }
}

TEST(MulBlender, TransmissionsMultiplyAndMasksReplace)
{
    // b = 0 (no ink), c = 255: transmission t is the code 255 - t.
    TProcLinkMulBlender bl(1, 0, 255, 0, 255);
    auto code = [](int t) { return uint8_t(255 - t); };
    // 50 % transmission over 50 % gives 25 %.
    std::vector<uint8_t> out = {code(128), code(128), code(128), code(128)};
    const std::vector<uint8_t> in = {code(128), code(128), code(128), code(128)};
    // 0 is transparent, 255 opaque and 128 about half-way. The last 0 shows that the pixel after a
    // partly covered one is multiplied normally again.
    const std::vector<uint8_t> mask = {0, 255, 128, 0};
    bl.BlendInterleaved(nullptr, nullptr, nullptr, nullptr, in.data(), 1, out.data(), 1, 1);
    // (128 * 128 + 127.5) / 255 = 64.7, which is cut to 64. With a count of 1 just the first of
    // the four bytes is blended.
    EXPECT_EQ(out[0], code(64));
    // Transparent multiplies, opaque replaces by the incoming transmission, half-way between.
    out = {code(200), code(200), code(200), code(200)};
    const std::vector<uint8_t> in2 = {code(100), code(100), code(100), code(100)};
    bl.BlendInterleaved(nullptr, nullptr, mask.data(), nullptr, in2.data(), 1, out.data(), 1, 4);
    const int p = int(std::floor((200.0 * 100 + 127.5) / 255)); // 78
    EXPECT_EQ(out[0], code(p));
    EXPECT_EQ(out[1], code(100));
    // The half-covered pixel weighs the product 78 by 127 and the incoming 100 by 128, which gives
    // about 89. One code of rounding is allowed.
    EXPECT_NEAR(255 - out[2], (p * 127 + 100 * 128) / 255.0, 1.0);
    EXPECT_EQ(out[3], code(p));

    // Planar form with a step, one plane per channel; a missing plane is skipped.
    TProcLinkMulBlender two(2, 255, 0, 255, 0);
    // With no ink at 255 the code is the transmission itself. The step is 2, so the nines lie
    // between the samples and must come through unchanged.
    std::vector<uint8_t> a = {128, 9, 255, 9}, b = {0, 9, 200, 9};
    const std::vector<uint8_t> ia = {128, 0, 100, 0}, ib = {255, 0, 255, 0};
    const uint8_t *ins[2] = {ia.data(), ib.data()};
    uint8_t *outs[2] = {a.data(), b.data()};
    EXPECT_EQ(two.BlendPlanar(nullptr, nullptr, nullptr, nullptr, ins, 2, outs, 2, 2), 0);
    // 128 over 128 gives 64, and 100 over 255 gives 100.
    EXPECT_EQ(a, (std::vector<uint8_t>{64, 9, 100, 9}));
    EXPECT_EQ(b, (std::vector<uint8_t>{0, 9, 200, 9}));
    // The second plane is still blended, but its input of 255 is no ink and would not alter it.
    // The first must keep its values from the call before.
    const uint8_t *missing[2] = {nullptr, ib.data()};
    two.BlendPlanar(nullptr, nullptr, nullptr, nullptr, missing, 2, outs, 2, 2);
    EXPECT_EQ(a, (std::vector<uint8_t>{64, 9, 100, 9}));
}

} // namespace

// Ink processes over the test book "TCS": the model from the inks' colours, the ink process of
// the test tree's process list, copies, variants and the text block.
#include "idb_ink.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tprocfac.h"
#include "tprocink.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct InkTree : qxtest::CmsTree {
    TIdb *idb() const { return lib() ? dynamic_cast<TIdb *>(lib()->GetIdb()) : nullptr; }
};

// Ink objects of the book, owned.
struct Inks {
    std::vector<std::unique_ptr<TInk>> owned;
    std::vector<TInk *> raw;
    Inks(TIdb *idb, std::initializer_list<const char *> names)
    {
        for (const char *n : names) {
            owned.emplace_back(idb->GetInk("TCS", n));
            raw.push_back(owned.back().get());
        }
    }
};

} // namespace

class ProcInk : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(t.fac(), nullptr);
        ASSERT_NE(t.idb(), nullptr);
    }
    InkTree t;
};

TEST_F(ProcInk, ModelRunsFromPaperToTheSolidInks)
{
    Inks inks(t.idb(), {"TCS09", "TCS12"});
    ASSERT_NE(inks.raw[0], nullptr);
    TProcInk p(t.lib(), inks.raw.data(), 2, -1, "two", nullptr, nullptr, 1, 0);
    ASSERT_EQ(p.GetStatus(), 0);
    EXPECT_STREQ(p.GetType(), "print");
    EXPECT_STREQ(p.GetSubtype(), "inkproc");
    EXPECT_EQ(p.wenc, 0);
    EXPECT_EQ(p.benc, 200);
    EXPECT_STREQ(p.GetInkBook(0), "TCS");
    EXPECT_STREQ(p.GetInkName(1), "TCS12");
    EXPECT_EQ(p.IsInkProcess(), 1);
    EXPECT_EQ(p.IsInkModel(), 1);

    double white[3], paper[3], solid[3], half[3], ink[3];
    ASSERT_EQ(p.GetWhite(nullptr, nullptr, white), 0);
    EXPECT_NEAR(white[1], 100.0, 0.5);
    const double none[2] = {1, 1}, first[2] = {0, 1}, halfway[2] = {0.5, 1};
    ASSERT_EQ(p.DevToXYZ(none, paper, 0, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(p.DevToXYZ(first, solid, 0, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(p.DevToXYZ(halfway, half, 0, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(inks.raw[0]->GetXYZ(t.lib()->GetIlluminant(), t.lib()->GetObserver(), ink), 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(paper[k], white[k], 1e-9);
        EXPECT_NEAR(solid[k], ink[k], 1e-6);
        EXPECT_NEAR(half[k], 0.5 * (paper[k] + solid[k]), 1e-6);
    }
    // Values outside [0, 1] and NaN are held at the range.
    const double wild[2] = {-3, std::nan("")};
    double clamped[3];
    ASSERT_EQ(p.DevToXYZ(wild, clamped, 0, nullptr, nullptr, nullptr, 0), 0);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(clamped[k], solid[k], 1e-6);
}

TEST_F(ProcInk, BadInksGiveAnErrorStatus)
{
    qxtest::ErrorCapture cap;
    Inks inks(t.idb(), {"TCS09"});
    TInk *with_null[2] = {inks.raw[0], nullptr};
    EXPECT_NE(TProcInk(t.lib(), with_null, 2, -1, "x", nullptr, nullptr, 1, 0).GetStatus(), 0);
    EXPECT_NE(TProcInk(t.lib(), inks.raw.data(), 0, -1, "x", nullptr, nullptr, 1, 0).GetStatus(), 0);
    EXPECT_NE(TProcInk(t.lib(), inks.raw.data(), 1, 1, "x", nullptr, nullptr, 1, 0).GetStatus(), 0);
    EXPECT_NE(
        TProcInk(t.lib(), inks.raw.data(), 1, -1, std::string(200, 'n').c_str(), nullptr, nullptr, 1, 0).GetStatus(),
        0);
}

TEST_F(ProcInk, TheTreeListLoadsItsInkProcess)
{
    TProc *p = t.fac()->GetProc("tcs inks");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->IsInkProcess(), 1);
    EXPECT_EQ(p->IsPermanent(), 1);
    EXPECT_EQ(p->GetNrOfInks(), 3);
    Inks inks(t.idb(), {"TCS10"});
    double xyz[3], ink[3];
    const double second[3] = {1, 0, 1};
    ASSERT_EQ(p->DevToXYZ(second, xyz, 0, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(inks.raw[0]->GetXYZ(t.lib()->GetIlluminant(), t.lib()->GetObserver(), ink), 0);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(xyz[k], ink[k], 1e-6);
    t.fac()->ReleaseProc(p);
}

TEST_F(ProcInk, CopiesVariantsAndTheTextBlock)
{
    Inks inks(t.idb(), {"TCS09", "TCS10", "TCS12"});
    TProcInk p(t.lib(), inks.raw.data(), 3, 2, "three", nullptr, nullptr, 1, 4);
    ASSERT_EQ(p.GetStatus(), 0);
    std::unique_ptr<TProc> copy(p.Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetOverprintModel(), 4);
    std::unique_ptr<TProc> variant(p.MakeVariant(nullptr, "three v"));
    ASSERT_NE(variant, nullptr);
    EXPECT_STREQ(variant->GetBaseName(), "three");

    std::ostringstream out;
    ASSERT_EQ(p.WriteFields(out), 0);
    out << "@ENDPROC\n";
    std::istringstream in(out.str());
    TProcInk back(p);
    TProcInk read(*static_cast<TProc *>(&back));
    ASSERT_EQ(read.Read(t.idb(), nullptr, in), 0);
    EXPECT_STREQ(read.GetName(), "three");
    EXPECT_EQ(read.GetBlackIndex(), 2);
    EXPECT_EQ(read.GetOverprintModel(), 4);
    double a[3], b[3];
    const double v[3] = {0.2, 0.5, 0.9};
    ASSERT_EQ(p.DevToXYZ(v, a, 0, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(read.DevToXYZ(v, b, 0, nullptr, nullptr, nullptr, 0), 0);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(a[k], b[k], 1e-9);

    // A block cut short before its end line is refused.
    qxtest::ErrorCapture cap;
    std::string text = out.str();
    text.resize(text.rfind("@ENDPROC\n"));
    std::istringstream cut(text);
    TProcInk partial(p);
    EXPECT_NE(partial.Read(t.idb(), nullptr, cut), 0);
    EXPECT_TRUE(cap.saw("Process block cut short"));
}

TEST_F(ProcInk, InvertsItsOwnColours)
{
    Inks inks(t.idb(), {"TCS09", "TCS10", "TCS12"});
    TProcInk p(t.lib(), inks.raw.data(), 3, -1, "three", nullptr, nullptr, 1, 0);
    ASSERT_EQ(p.GetStatus(), 0);
    const double wanted[3] = {0.3, 0.6, 0.9};
    double xyz[3], back[3], gamut = 0;
    ASSERT_EQ(p.DevToXYZ(wanted, xyz, 0, nullptr, nullptr, nullptr, 0), 0);
    std::unique_ptr<TMap> map(p.MakeInversionParams(0, 0, nullptr));
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(p.XYZToDev(nullptr, nullptr, nullptr, map.get(), xyz, back, &gamut, 0, 0, nullptr, 0, 0, nullptr, 4.0),
              0);
    double again[3];
    ASSERT_EQ(p.DevToXYZ(back, again, 0, nullptr, nullptr, nullptr, 0), 0);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(again[k], xyz[k], 0.5);
}

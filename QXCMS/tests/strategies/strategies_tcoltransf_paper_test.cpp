// Spot inks measured on another paper moved onto the paper of the strategy's source process:
// inks lighter than the paper, measured tints, reflectance spectra without tints, and the inks of
// books kept in "sc" position files entering the spot-ink link of a conversion.
#include "qxcms_test_util.h"

#include "idb_ink.h"
#include "tcolorimetry.h"
#include "tcoltransf.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tprocfiledata.h"
#include "tspectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// XYZ and CIELAB (to the perfect white of D50) of the paper of a strategy's source process.
bool source_paper(TLibrary *lib, ColTransf &t, double xyz[3], double lab[3])
{
    const TIlluminant *d50 = lib->GetIlluminantFactory()->GetIlluminant("CIE Illuminant D50");
    if (t.LoadSrcProc() != 0 || !d50)
        return false;
    const double none[4] = {1, 1, 1, 1};
    TColorimetry col(d50, lib->GetObserver(), 36);
    double white[3];
    return t.srcProc->DevToXYZ(none, xyz, 0, d50, lib->GetObserver(), nullptr, 0) == 0 &&
           col.GetWhitePoint(white) == 0 && TLabSpace(white).XYZToLab(xyz, lab) == 0;
}

// Proofs from the offset process (an ICC device process without spectral measurements) on the
// press process, under D50.
class StrategyPaperTest : public ::testing::Test {
protected:
    qxtest::CmsTree tree;
    ColTransfProof t{tree.lib(), "drvxu", "Offset CMYK", "Press CMYK", 1, 0, 3};
    TIdb *idb() { return dynamic_cast<TIdb *>(tree.lib()->GetIdb()); }
    const TIlluminant *d50() { return tree.lib()->GetIlluminantFactory()->GetIlluminant("CIE Illuminant D50"); }
    // XYZ and CIELAB (to the perfect white of D50) of the offset process's paper.
    void paper(double xyz[3], double lab[3]) { ASSERT_TRUE(source_paper(tree.lib(), t, xyz, lab)); }
    static std::unique_ptr<TInk> colour_ink(TLibrary *lib, const char *name, const TInkColor &c)
    {
        auto ink = std::make_unique<TInk>(lib, c);
        ink->SetName(name);
        return ink;
    }
    static double distance(const double *a, const double *b)
    {
        return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
    }
};

TEST_F(StrategyPaperTest, AnInkLighterThanThePaperComesBackAsACopy)
{
    double pxyz[3], plab[3];
    paper(pxyz, plab);
    ASSERT_LT(plab[0], 101.0);
    // A flat reflectance above the paper's (an optically brightened white ink).
    auto bright = colour_ink(tree.lib(), "Bright", TInkColor{"spec", std::vector<double>(36, 1.05)});
    double lab[3];
    ASSERT_EQ(t.InkLab(bright.get(), lab), 0);
    ASSERT_GT(lab[0], plab[0]);
    std::unique_ptr<TInk> adapted(t.AdaptInkToSourcePaper(bright.get()));
    ASSERT_NE(adapted, nullptr);
    EXPECT_NE(adapted.get(), bright.get());
    EXPECT_STREQ(adapted->GetName(), "Bright");
    EXPECT_FALSE(adapted->IsRealInk());
    TInkColor c;
    ASSERT_EQ(adapted->GetColourOnWhite(&c), 0);
    EXPECT_EQ(c.process, "spec");
    EXPECT_EQ(c.values, std::vector<double>(36, 1.05));
}

TEST_F(StrategyPaperTest, MeasuredTintsMoveByThePaperTheyShow)
{
    double pxyz[3], P[3];
    paper(pxyz, P);
    // Tints measured in CIELAB on a yellowish paper (94, 0, 5): 25 %, 50 % and the full tone,
    // given out of order.
    const double percent[3] = {100, 25, 50};
    const double steps[9] = {50, 60, -10, 82, 15, 3, 70, 30, 0};
    const double substrate[3] = {94, 0, 5};
    const TInkMeasuredData white{3, percent, steps, substrate};
    std::unique_ptr<TInk> ink(idb()->NewMeasuredInkFromData(nullptr, "Tinted", "lab", 3, white));
    ASSERT_NE(ink, nullptr);
    ink->GetInkRep()->SetOpacity(0.3);
    std::unique_ptr<TInk> adapted(t.AdaptInkToSourcePaper(ink.get()));
    ASSERT_NE(adapted, nullptr);
    EXPECT_STREQ(adapted->GetGroupName(), kNonsaveable);
    EXPECT_NEAR(adapted->GetOpacity(), 0.3, 1e-9);
    std::vector<double> tints;
    ASSERT_EQ(adapted->GetRasterSteps(&tints), 3);
    EXPECT_EQ(tints, (std::vector<double>{25, 50, 100}));
    std::vector<TInkColor> colours;
    ASSERT_EQ(adapted->GetRasterColors(&colours, -1, 0), 0);
    ASSERT_EQ(colours.size(), 4u); // full tone, 50 %, 25 %, paper
    for (const auto &c : colours) {
        ASSERT_EQ(c.process, "lab");
        ASSERT_EQ(c.values.size(), 3u);
    }
    // The full tone shows no paper and stays; the 50 % tint moves by half the paper difference:
    // L 70 + 0.5 (P_L - 94), a 30 + 0.5 (P_a - 0), b 0 + 0.5 (P_b - 5); the 25 % tint by three
    // quarters of it; the paper becomes P.
    const double full[3] = {50, 60, -10};
    const double half[3] = {70 + 0.5 * (P[0] - 94), 30 + 0.5 * P[1], 0.5 * (P[2] - 5)};
    const double quarter[3] = {82 + 0.75 * (P[0] - 94), 15 + 0.75 * P[1], 3 + 0.75 * (P[2] - 5)};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(colours[0].values[size_t(k)], full[k], 1e-6) << k;
        EXPECT_NEAR(colours[1].values[size_t(k)], half[k], 1e-6) << k;
        EXPECT_NEAR(colours[2].values[size_t(k)], quarter[k], 1e-6) << k;
        EXPECT_NEAR(colours[3].values[size_t(k)], P[k], 1e-6) << k;
    }
}

TEST_F(StrategyPaperTest, ASpectrumWithoutTintsIsPrintedOverTheFittedPaper)
{
    ASSERT_EQ(t.LoadSrcProc(), 0);
    ASSERT_FALSE(t.srcProc->HasSpectralData());
    double pxyz[3], plab[3];
    paper(pxyz, plab);
    std::unique_ptr<TInk> spot(idb()->GetInk("TCS", "TCS05"));
    ASSERT_NE(spot, nullptr);
    TInkColor own;
    ASSERT_EQ(spot->GetColourOnWhite(&own), 0);
    ASSERT_EQ(own.process, "spec");
    std::unique_ptr<TInk> adapted(t.AdaptInkToSourcePaper(spot.get()));
    ASSERT_NE(adapted, nullptr);
    EXPECT_TRUE(adapted->IsRealInk());
    EXPECT_STREQ(adapted->GetName(), "TCS05");
    EXPECT_STREQ(adapted->GetGroupName(), kNonsaveable);
    // Two steps: the paper (0 %) and the ink's own spectrum (100 %).
    int32_t count = 0;
    ASSERT_EQ(adapted->GetNrOfRasterValues(&count), 0);
    EXPECT_EQ(count, 2);
    std::vector<TInkColor> colours;
    ASSERT_EQ(adapted->GetRasterColors(&colours, -1, 0), 0);
    ASSERT_EQ(colours.size(), 2u);
    EXPECT_EQ(colours[0], own);
    ASSERT_EQ(colours[1].process, "spec");
    for (double v : colours[1].values)
        EXPECT_TRUE(v >= 0 && v <= 1.5) << v;
    // The fitted paper spectrum has the paper's colour.
    double sxyz[3];
    ASSERT_EQ(adapted->GetWhiteSubstrateXYZ(d50(), tree.lib()->GetObserver(), sxyz), 0);
    EXPECT_LT(distance(sxyz, pxyz), 0.5) << sxyz[0] << " " << sxyz[1] << " " << sxyz[2];
}

// A four-ink source whose characterisation data carry the paper's measured reflectance
// spectrum; its paper (no ink) has that spectrum's colour under D50.
class SpectralPaperProc : public TProc {
public:
    SpectralPaperProc(TLibrary *library, const TIlluminant *d50, const std::vector<double> &paper)
        : TProc(library), data_(library)
    {
        const char *names[4] = {"cyan", "magenta", "yellow", "black"};
        const char *books[4] = {"process", "process", "process", "process"};
        SetInks(4, names, books);
        SetName("spectral paper");
        SetType("print");
        spectral_ = 1;
        TSpectrum s(paper.data());
        TReflectionSpectrum white(&s);
        data_.SetWhite(&white);
        TColorimetry(d50, library->GetObserver(), 36).SpectrumToXYZ(&s, xyz_, 36);
    }
    TProcFileData *GetFileData(int32_t index) override { return index == 0 ? &data_ : nullptr; }
    int32_t DevToXYZRaw(const double *v, double *xyz, int32_t, const TIlluminant *, const TObserver *,
                        const TMeasGeom *) override
    {
        const double f = v[0] * v[1] * v[2] * v[3];
        for (int k = 0; k < 3; ++k)
            xyz[k] = xyz_[k] * f;
        return 0;
    }

private:
    TProcFileData data_;
    double xyz_[3] = {};
};

TEST_F(StrategyPaperTest, ASpectrumWithoutTintsIsPrintedOverTheMeasuredPaper)
{
    // A yellowish paper with a dip no fit from its colour alone would find.
    std::vector<double> paper(36);
    for (size_t k = 0; k < paper.size(); ++k)
        paper[k] = (k < 8 ? 0.70 : 0.88) - (k == 20 ? 0.2 : 0.0);
    SpectralPaperProc source(tree.lib(), d50(), paper);
    t.srcProc = &source;
    std::unique_ptr<TInk> spot(idb()->GetInk("TCS", "TCS05"));
    ASSERT_NE(spot, nullptr);
    std::unique_ptr<TInk> adapted(t.AdaptInkToSourcePaper(spot.get()));
    t.srcProc = nullptr;
    ASSERT_NE(adapted, nullptr);
    std::vector<TInkColor> colours;
    ASSERT_EQ(adapted->GetRasterColors(&colours, -1, 0), 0);
    ASSERT_EQ(colours.size(), 2u);
    EXPECT_EQ(colours[1].process, "spec");
    ASSERT_EQ(colours[1].values.size(), 36u);
    for (size_t k = 0; k < 36; ++k)
        EXPECT_NEAR(colours[1].values[k], paper[k], 1e-4) << k;
}

TEST_F(StrategyPaperTest, InksThatCannotBeAdaptedGiveNull)
{
    EXPECT_EQ(t.AdaptInkToSourcePaper(nullptr), nullptr);
    // A colour given in CIELAB has neither tints nor a spectrum.
    auto lab_ink = colour_ink(tree.lib(), "Dark", TInkColor{"lab", {40, 20, 10}});
    EXPECT_EQ(t.AdaptInkToSourcePaper(lab_ink.get()), nullptr);
    // Without a source process nothing can be adapted, and nothing is reported.
    ColTransfProof none{tree.lib(), "drvxu", "No such process", "Press CMYK", 1, 0, 3};
    std::unique_ptr<TInk> spot(idb()->GetInk("TCS", "TCS05"));
    ASSERT_NE(spot, nullptr);
    qxtest::ErrorCapture errors;
    none.message.clear();
    EXPECT_EQ(none.AdaptInkToSourcePaper(spot.get()), nullptr);
    EXPECT_EQ(none.message, "");
}

// The test tree with a second copy of the book "TCS" kept in an "sc" position file, "SCT".
class StrategyScBookTest : public ::testing::Test {
protected:
    qxtest::CmsTree tree{{.open = false}};
    void SetUp() override
    {
        const std::string idb = tree / "w/idb";
        auto rewrite = [&](const std::string &from, const std::string &to, const std::string &a, const std::string &b) {
            std::ifstream in(idb + "/" + from);
            std::stringstream text;
            text << in.rdbuf();
            std::string s = text.str();
            for (size_t at = s.find(a); at != std::string::npos; at = s.find(a, at + b.size()))
                s.replace(at, a.size(), b);
            std::ofstream(idb + "/" + to) << s;
        };
        rewrite("cb_TCS_pos.res", "sc_SCT_pos.res", "colourgroup=TCS", "colourgroup=SCT");
        rewrite("idb_TCS_gen.res", "idb_SCT_gen.res", "group 3:TCS", "group 3:SCT");
        tree.open();
    }
};

TEST_F(StrategyScBookTest, InksOfScBooksEnterTheSpotLinkOnTheSourcePaper)
{
    ASSERT_NE(tree.lib(), nullptr);
    EXPECT_EQ(TIdb::GetBookPositionKind(tree.lib(), "SCT"), kBookLayoutSc);
    EXPECT_EQ(TIdb::GetBookPositionKind(tree.lib(), "TCS"), kBookLayoutCb);
    TIdb *idb = dynamic_cast<TIdb *>(tree.lib()->GetIdb());
    ASSERT_NE(idb, nullptr);
    struct Case {
        const char *book;
        const char *entered;
    };
    for (const Case &c : {Case{"SCT", kNonsaveable}, Case{"TCS", "TCS"}}) {
        SCOPED_TRACE(c.book);
        ColTransfProof t{tree.lib(), "drvxu", "Offset CMYK", "Press CMYK", 1, 0, 3};
        std::unique_ptr<TInk> spot(idb->GetInk(c.book, "TCS05"));
        ASSERT_NE(spot, nullptr);
        EXPECT_STREQ(spot->GetGroupName(), c.book);
        TInk *inks[1] = {spot.get()};
        ASSERT_EQ(t.InitConvert(inks, nullptr, 1, 1, 0, 255, 1, 0, 255, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0), 0)
            << t.message;
        TProc *p = t.GetSpotInkProcess();
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->GetNrOfInks(), 1);
        EXPECT_STREQ(p->GetInkName(0), "TCS05");
        EXPECT_STREQ(p->GetInkBook(0), c.entered);
        // The conversion runs either way.
        const uint8_t codes[3] = {0, 128, 255};
        const uint8_t *in[1] = {codes};
        std::vector<std::vector<uint8_t>> out(size_t(t.outputCount), std::vector<uint8_t>(3));
        std::vector<uint8_t *> op;
        for (auto &o : out)
            op.push_back(o.data());
        EXPECT_EQ(t.Convert(in, op.data(), 3), 0);
        t.EndConvert(false);
    }
}

TEST_F(StrategyScBookTest, AModifiedInkOfAnScBookKeepsItsModificationOnTheSourcePaper)
{
    TIdb *idb = dynamic_cast<TIdb *>(tree.lib()->GetIdb());
    ASSERT_NE(idb, nullptr);
    // A measured ink of the "sc" book, on a yellowish paper (94, 0, 5).
    const double percent[3] = {25, 50, 100};
    const double steps[9] = {82, 15, 3, 70, 30, 0, 50, 60, -10};
    const double substrate[3] = {94, 0, 5};
    const TInkMeasuredData white{3, percent, steps, substrate};
    std::unique_ptr<TInk> ink(idb->NewMeasuredInkFromData("SCT", "Tinted", "lab", 3, white));
    ASSERT_NE(ink, nullptr);
    ASSERT_STREQ(ink->GetGroupName(), "SCT");
    // Its modification prints 100 % as the ink prints 50 %, and 50 % as it prints 25 %.
    ColTransfProof t{tree.lib(), "drvxu", "Offset CMYK", "Press CMYK", 1, 0, 3};
    const double at[2] = {50, 100}, as[2] = {25, 50};
    const double *rows[3] = {as, as, as};
    const TInkModification modification("SCT", "Tinted", 2, at, rows, -1);
    ASSERT_EQ(t.SetInkModification(&modification), 0) << t.message;
    double pxyz[3], P[3];
    ASSERT_TRUE(source_paper(tree.lib(), t, pxyz, P));
    TInk *inks[1] = {ink.get()};
    ASSERT_EQ(t.InitConvert(inks, nullptr, 1, 1, 0, 255, 1, 0, 255, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0), 0)
        << t.message;
    TProc *p = t.GetSpotInkProcess();
    ASSERT_NE(p, nullptr);
    ASSERT_STREQ(p->GetInkBook(0), kNonsaveable);
    std::unique_ptr<TInk> entered(idb->GetInk(p->GetInkBook(0), p->GetInkName(0)));
    ASSERT_NE(entered, nullptr);
    std::vector<TInkColor> colours;
    ASSERT_EQ(entered->GetRasterColors(&colours, -1, 0), 0);
    ASSERT_EQ(colours.size(), 3u); // full tone, 50 %, paper
    // The full tone is the ink's 50 % tint; the 50 % step its 25 % tint moved by half the paper
    // difference; the paper is the source's.
    const double full[3] = {70, 30, 0};
    const double half[3] = {82 + 0.5 * (P[0] - 94), 15 + 0.5 * P[1], 3 + 0.5 * (P[2] - 5)};
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(colours[size_t(k)].values.size(), 3u);
        EXPECT_NEAR(colours[0].values[size_t(k)], full[k], 1e-6) << k;
        EXPECT_NEAR(colours[1].values[size_t(k)], half[k], 1e-6) << k;
        EXPECT_NEAR(colours[2].values[size_t(k)], P[k], 1e-6) << k;
    }
    t.EndConvert(false);
}

} // namespace

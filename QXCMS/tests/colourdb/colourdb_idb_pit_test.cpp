// Printing techniques: tint lookup through the curve, the technique blocks of the ink stream,
// and the measured techniques of the folder "pit".
#include "colourdb_test_util.h"

#include "idb_pit.h"
#include "tidb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using cdbtest::DbTree;

namespace {

std::vector<unsigned char> ramp(int (*f)(int))
{
    std::vector<unsigned char> v(DGCIF_STEPS);
    for (int i = 0; i < DGCIF_STEPS; ++i)
        v[size_t(i)] = static_cast<unsigned char>(f(i));
    return v;
}

} // namespace

TEST(ColourDbPit, TintsFollowTheCurve)
{
    DbTree t;
    const auto identity = ramp([](int i) { return i; });
    const auto gain = ramp([](int i) { return i == 0 ? 0 : std::min(200, i + 20 - (i * 20) / 200); });
    TPit id(t.lib.get(), identity.data(), DGCIF_STEPS);
    TPit dot(t.lib.get(), gain.data(), DGCIF_STEPS);
    TRealPit flat(t.lib.get()); // the default curve of a measured technique
    for (double v : {0.0, 0.25, 0.5, 0.9, 1.0}) {
        double out = -1;
        ASSERT_EQ(id.ApplyDgc(v, &out), 0);
        EXPECT_NEAR(out, v, 1e-9);
        ASSERT_EQ(flat.ApplyDgc(v, &out), 0);
        EXPECT_NEAR(out, 1 - v, 1e-9) << v;
        double back = -1;
        ASSERT_EQ(dot.ApplyDgc(v, &out), 0);
        ASSERT_EQ(dot.InvertDgc(out, &back), 0);
        // Curve entries are whole half percents: flat steps invert to within one of them.
        EXPECT_NEAR(back, v, 0.005 + 1e-9) << v;
    }
    double out = 0;
    ASSERT_EQ(dot.ApplyDgc(0.5, &out), 0);
    EXPECT_NEAR(out, 1 - 0.55, 1e-9); // 50 % prints as 55 %
    ASSERT_EQ(dot.ApplyDgc(-0.5, &out), 0);
    EXPECT_NEAR(out, 0.0, 1e-9); // clamped to the full tone
    TPit none(t.lib.get());
    EXPECT_FALSE(none.HasDgc());
    EXPECT_EQ(none.ApplyDgc(0.5, &out), -1);
    std::ostringstream s;
    none.Write(s);
    EXPECT_TRUE(s.bad());
}

TEST(ColourDbPit, TheTechniqueBlockRoundTrips)
{
    DbTree t;
    const auto identity = ramp([](int i) { return i; });
    TPit named(t.lib.get(), "Spot group", "Warm Red", "offset_coated");
    EXPECT_STREQ(named.GetName(), "Spot group/Warm Red");
    TPit pit(t.lib.get(), identity.data(), DGCIF_STEPS);
    TPit source(t.lib.get(), "grp", "Warm Red", "curve");
    {
        // Give the named technique a curve by reading a block written from one with a curve.
        std::ostringstream s;
        pit.Write(s);
        std::istringstream in(s.str());
        source.Read(in);
        ASSERT_TRUE(source.HasDgc());
    }
    std::ostringstream out;
    source.Write(out);
    const std::string text = out.str();
    EXPECT_EQ(text.substr(0, 13), std::string("{version \0\0\0\0", 13));
    EXPECT_NE(
        text.find("inkname Warm_Red  @ENDPITFIELD inkgroupname grp  @ENDPITFIELD dgcname curve  @ENDPITFIELD dgc "),
        std::string::npos);
    TPit back(t.lib.get());
    std::istringstream in(text + "{unknown x @ENDPITFIELD }");
    back.Read(in);
    ASSERT_TRUE(in.good());
    char name[256];
    back.CopyInkName(name);
    EXPECT_STREQ(name, "Warm Red");
    back.CopyDgcName(name);
    EXPECT_STREQ(name, "curve");
    ASSERT_TRUE(back.HasDgc());
    double v = 0;
    ASSERT_EQ(back.ApplyDgc(0.3, &v), 0);
    EXPECT_NEAR(v, 0.3, 1e-9);
    TPit other(t.lib.get());
    other.Read(in); // the trailing block with an unknown field
    EXPECT_EQ(other.ReadFailed(), 0);
    EXPECT_FALSE(in.bad());
    // A block without technique leaves the read-failed flag.
    std::istringstream no("nothing");
    other.Read(no);
    EXPECT_EQ(other.ReadFailed(), 1);
}

TEST(ColourDbPit, AMeasuredBlockMayEmbedTheTechniqueAtOnce)
{
    DbTree t;
    const auto identity = ramp([](int i) { return i; });
    TRealPit pit(t.lib.get(), identity.data(), DGCIF_STEPS);
    std::ostringstream s;
    pit.Write(s);
    TRealPit back(t.lib.get());
    std::istringstream in(s.str());
    back.Read(in);
    EXPECT_FALSE(in.bad());
    ASSERT_TRUE(back.HasDgc());
    double v = 0;
    ASSERT_EQ(back.ApplyDgc(0.3, &v), 0);
    EXPECT_NEAR(v, 0.3, 1e-9);
    std::ostringstream inner;
    pit.TPit::Write(inner);
    std::istringstream embedded("{" + inner.str() + " version x @ENDREALPITFIELD }");
    TRealPit e(t.lib.get());
    e.Read(embedded);
    EXPECT_FALSE(embedded.bad());
    ASSERT_EQ(e.ApplyDgc(0.3, &v), 0);
    EXPECT_NEAR(v, 0.3, 1e-9);
}

TEST(ColourDbPit, MeasuredTechniqueGroupsComeFromThePitFolder)
{
    DbTree t;
    const auto identity = ramp([](int i) { return i; });
    dgcif_record *curve = dgcif_new(150, 45, identity.data(), 0, 200);
    ASSERT_EQ(dgcif_write(curve, t.path("r/pit/offset_curve.dgc").c_str()), 0);
    dgcif_free(curve);
    t.write("r/pit/pit_offset.res", "[_internal_]\n[General]\ndgc=offset_curve\n");
    t.write("w/pit/pit_nocurve.res", "[General]\nother=1\n");
    t.write("w/pit/pit_missing.res", "[General]\ndgc=not_there\n");
    TIdb db(t.lib.get());
    TPitDb *pits = db.GetPitDb();
    ASSERT_NE(pits, nullptr);
    int32_t mode = 0;
    std::vector<std::string> names;
    for (const char *n = pits->NextPitName(&mode); n; n = pits->NextPitName(&mode))
        names.emplace_back(n);
    EXPECT_EQ(names, (std::vector<std::string>{"missing", "nocurve", "offset"}));
    TObj *o = nullptr;
    ASSERT_EQ(pits->pitdb_get_pit("Offset", &o), 0);
    TRealPit *pit = dynamic_cast<TRealPit *>(o);
    ASSERT_NE(pit, nullptr);
    EXPECT_STREQ(pit->GetName(), "offset");
    ASSERT_TRUE(pit->HasDgc());
    EXPECT_EQ(dgcif_lineature(pit->GetDgc()), 150);
    qxtest::ErrorCapture errors;
    EXPECT_EQ(pits->pitdb_get_pit("nocurve", &o), -1);
    EXPECT_TRUE(errors.saw("pitdb_get_pit : Can not get pit "));
    // Names that would leave the folder read nothing.
    t.write("w/pit/pit_escape.res", "[General]\ndgc=../r/pit/offset_curve\n");
    ASSERT_EQ(pits->pitdb_get_pit("escape", &o), -1);
    EXPECT_EQ(pits->pitdb_get_pit("../pit/pit_offset", &o), -1);
    // A technique whose group file is not there, or whose name could leave the folder, is told.
    EXPECT_TRUE(errors.saw("Error in TRealPitDbGroup::TRealPitDbGroup : No resource file could be added to the "
                           "resource database"));
    EXPECT_EQ(pits->pitdb_get_pit("never stored", &o), -1);
    TRealPit outside(t.lib.get(), "../pit/offset_curve");
    EXPECT_FALSE(outside.HasDgc());
    // A curve file missing in both trees leaves a technique without curve.
    ASSERT_EQ(pits->pitdb_get_pit("missing", &o), 0);
    EXPECT_FALSE(static_cast<TPit *>(o)->HasDgc());
}

namespace {

// A colour-database tree with the test tree's illuminants (D50) and its library.
using ModelTree = qxtest::CmsTree;

std::vector<double> flat(double v) { return std::vector<double>(36, v); }

// A measured ink: on white, grey and black at the given concentrations, the full tone's
// reflectance rising from low to high over the spectrum; steps in between are mixed linearly.
TInk *measured(TLibrary *lib, const char *name, std::vector<double> concentrations, double low, double high,
               bool opaque = false)
{
    TInkSeries s[3];
    const double substrate[3] = {0.9, 0.45, 0.04};
    for (int b = 0; b < 3; ++b) {
        s[b].substrate = TInkColor{"spec", flat(substrate[b])};
        for (double c : concentrations) {
            std::vector<double> v(36);
            for (int k = 0; k < 36; ++k) {
                const double full = low + (high - low) * k / 35.0;
                const double over = opaque ? full : full * substrate[b] / 0.9;
                v[size_t(k)] = substrate[b] + (over - substrate[b]) * c / 100.0;
            }
            s[b].concentrations.push_back(c);
            s[b].colors.push_back(TInkColor{"spec", v});
        }
    }
    return new TInk(lib, name, s[0], s[1], s[2]);
}

} // namespace

TEST(ColourDbPrintingTechnique, PredictionsFollowTheOverprintRules)
{
    ModelTree t;
    ASSERT_NE(t.lib(), nullptr);
    std::unique_ptr<TInk> cyan(measured(t.lib(), "Cyan", {100, 50, 25}, 0.15, 0.7));
    std::unique_ptr<TInk> yellow(measured(t.lib(), "Yellow", {100, 50}, 0.8, 0.1));
    std::unique_ptr<TInk> white(measured(t.lib(), "Opaque", {100}, 0.95, 0.95, true));
    ASSERT_NEAR(white->GetOpacity(), 1.0, 1e-9);
    TPrintingTechnique pt(t.lib(), {cyan.get(), yellow.get(), white.get()});
    ASSERT_EQ(pt.Status(), 0);
    EXPECT_EQ(pt.GetNrOfInks(), 3);
    const double *paper = pt.GetPaper();
    EXPECT_NEAR(paper[10], 0.9, 1e-12);
    EXPECT_GT(pt.GetPaperXYZ()[1], 70);
    double out[36], on[36];
    const double none[3] = {1, 1, 1};
    // No ink, or no value at all: the paper.
    for (int n : {0, 3}) {
        pt.PredictSpectrum(none, out, n);
        for (int k = 0; k < 36; ++k)
            EXPECT_NEAR(out[k], paper[k], 1e-12) << n;
    }
    // One ink at full tone: its measured full tone on white.
    const double cyan_full[1] = {0};
    pt.PredictSpectrum(cyan_full, out, 1);
    for (int k : {0, 17, 35})
        EXPECT_NEAR(out[k], 0.15 + 0.55 * k / 35.0, 1e-9) << k;
    // A second ink over an unprinted first one is applied with exponent 1.
    const double second_only[2] = {1, 0};
    pt.PredictSpectrum(second_only, out, 2);
    for (int k : {0, 35})
        EXPECT_NEAR(out[k], 0.8 - 0.7 * k / 35.0, 1e-9) << k;
    // The opaque ink at full tone hides what is below it; at half tone it multiplies.
    const double hidden[3] = {0, 0, 0};
    pt.PredictSpectrum(hidden, out, 3);
    for (int k = 0; k < 36; ++k)
        EXPECT_NEAR(out[k], 0.95, 1e-9);
    // Two inks at half tone use levels 128 and 128; a white background changes nothing.
    const double half[2] = {0.5, 0.5};
    pt.PredictSpectrum(half, out, 2);
    pt.PredictSpectrumOn(half, flat(1.0).data(), on, 2);
    for (int k = 0; k < 36; ++k) {
        EXPECT_EQ(out[k], on[k]);
        EXPECT_GT(out[k], 0);
        EXPECT_LT(out[k], paper[k]);
    }
    // A two-step ink is modelled at 21 levels along its curve (linear without technique).
    const double yellow_half[2] = {1, 0.5};
    pt.PredictSpectrum(yellow_half, out, 2);
    EXPECT_NEAR(out[0], 0.9 + (0.8 - 0.9) * 128 / 255.0, 0.01);
    double paper2[36];
    std::fill(paper2, paper2 + 36, 0.5);
    pt.SetPaper(paper2);
    pt.PredictSpectrum(none, out, 3);
    EXPECT_EQ(out[4], 0.5);
}

TEST(ColourDbPrintingTechnique, InksWithoutMeasurementsFailAndOnlyEightAreModelled)
{
    ModelTree t;
    ASSERT_NE(t.lib(), nullptr);
    TInk colour(t.lib(), TInkColor{"lab", {50, 0, 0}});
    std::unique_ptr<TInk> cyan(measured(t.lib(), "Cyan", {100}, 0.2, 0.6));
    TPrintingTechnique bad(t.lib(), {cyan.get(), &colour});
    EXPECT_EQ(bad.Status(), 1);
    std::vector<std::unique_ptr<TInk>> many;
    std::vector<TInk *> list;
    for (int i = 0; i < 9; ++i) {
        many.emplace_back(measured(t.lib(), "I", {100}, 0.2 + 0.05 * i, 0.6));
        list.push_back(many.back().get());
    }
    TPrintingTechnique eight(t.lib(), list);
    EXPECT_EQ(eight.Status(), 0);
    EXPECT_EQ(eight.GetNrOfInks(), 8);
}

TEST(ColourDbPrintingTechnique, AnIarRecordCloseToTheFullToneGivesTheExponentProfile)
{
    ModelTree t;
    ASSERT_NE(t.lib(), nullptr);
    std::unique_ptr<TInk> first(measured(t.lib(), "First", {100, 50}, 0.3, 0.6));
    std::unique_ptr<TInk> second(measured(t.lib(), "Second", {100, 50}, 0.2, 0.8));
    // Records: one far off, one within 0.03 of the second ink's full tone.
    std::string text;
    for (int r = 0; r < 2; ++r) {
        text += std::to_string(r + 1);
        for (int k = 0; k < 36; ++k)
            text += " " + std::to_string(r == 0 ? 0.9 : 0.2 + 0.6 * k / 35.0 + 0.01);
        text += r == 0 ? "\n1.0 1.0 1.0\n" : "\n0.7 1.0 1.4\n";
    }
    std::ofstream(t.root + "/r/pit/IARdata.txt") << text;
    TPrintingTechnique pt(t.lib(), {first.get(), second.get()});
    ASSERT_EQ(pt.Status(), 0);
    EXPECT_NEAR(pt.Exponent(1, 127, 255, 0), 1.4, 1e-9);  // max at 380 nm
    EXPECT_NEAR(pt.Exponent(1, 127, 255, 35), 0.7, 1e-9); // min at 730 nm
    EXPECT_NEAR(pt.Exponent(1, 255, 128, 35), 0.7, 1e-9);
}

TEST(ColourDbPit, ATechniqueNeverDeletesAGroupItHoldsNoUseOf)
{
    DbTree t;
    t.write("w/pit/pit_kept.res", "[General]\nother=1\n");
    TIdb db(t.lib.get());
    auto group = std::make_unique<TRealPitDbGroup>("kept", db.GetPitDb(), false);
    // A group nobody uses yet, as a database holds it before handing it out.
    while (group->GetUseCount() > 0)
        group->ReleaseUse();
    const int32_t uses = group->GetUseCount();
    {
        TPit pit(t.lib.get());
        pit.SetGroup(group.get());
        EXPECT_EQ(pit.GetGroup(), group.get());
        // Replacing the group leaves it to its owner, with the uses it had.
        pit.SetGroup(nullptr);
        EXPECT_EQ(pit.GetGroup(), nullptr);
        TPit copy(pit);
        copy.SetGroup(group.get());
    }
    EXPECT_EQ(group->GetUseCount(), uses);
    EXPECT_STREQ(group->GetName(), "kept");
}

TEST(ColourDbPrintingTechnique, AnInkOfAScaleBookTakesTheLookedUpProfileWithinTheRowLimits)
{
    ModelTree t;
    ASSERT_NE(t.lib(), nullptr);
    std::unique_ptr<TInk> first(measured(t.lib(), "First", {100, 50}, 0.3, 0.6));
    std::unique_ptr<TInk> second(measured(t.lib(), "Second", {100, 50}, 0.2, 0.8));
    // The second ink's group is laid out as a scale book: it is never fitted, and never matched.
    ASSERT_EQ(second->SetGroupName("Scale"), 0);
    std::filesystem::create_directories(t.root + "/w/idb");
    std::ofstream(t.root + "/w/idb/sc_Scale_pos.res")
        << "[General]\ncolourgroup=Scale\nnr_of_pages=1\nnr_of_columns=1\nnr_of_rows=1\nnr_of_colours=0\n";
    std::string text = "1";
    for (int k = 0; k < 36; ++k)
        text += " " + std::to_string(0.2 + 0.6 * k / 35.0);
    text += "\n1.4 1.4 1.4\n";
    std::ofstream(t.root + "/r/pit/IARdata.txt") << text;
    TPrintingTechnique pt(t.lib(), {first.get(), second.get()});
    ASSERT_EQ(pt.Status(), 0);
    // The profile (1.4 throughout) is held to 0.5..1.1 over grey and to -1.5..1.5 over black.
    for (int k : {0, 17, 35}) {
        EXPECT_NEAR(pt.Exponent(1, 127, 255, k), 1.1, 1e-9) << k;
        EXPECT_NEAR(pt.Exponent(1, 127, 128, k), 1.1, 1e-9) << k;
        EXPECT_NEAR(pt.Exponent(1, 255, 255, k), 1.4, 1e-9) << k;
    }
}

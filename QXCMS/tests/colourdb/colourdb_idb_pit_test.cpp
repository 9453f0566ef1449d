// Printing techniques: tint lookup through the curve, the technique blocks of the ink stream,
// and the measured techniques of the folder "pit".
#include "colourdb_test_util.h"

#include "idb_pit.h"
#include "tidb.h"

#include <gtest/gtest.h>

#include <sstream>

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
    EXPECT_NE(text.find("inkname Warm_Red  @ENDPITFIELD inkgroupname grp  @ENDPITFIELD dgcname curve  @ENDPITFIELD dgc "),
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
    // A curve file missing in both trees leaves a technique without curve.
    ASSERT_EQ(pits->pitdb_get_pit("missing", &o), 0);
    EXPECT_FALSE(static_cast<TPit *>(o)->HasDgc());
}

// Curvallo press curves: base curve, transitions, inverse, tables and matching.
#include "curvallo_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

CCurvalloDefinition Def(const char *name)
{
    CCurvalloDefinition d;
    EXPECT_EQ(d.Parse(name), 0) << name;
    return d;
}

TEST(CurvalloCurve, UndefinedIsIdentity)
{
    CCurvalloCurve c;
    EXPECT_EQ(c.Define(CCurvalloDefinition()), 0);
    EXPECT_DOUBLE_EQ(c.GetValue(0.3), 0.3);
    EXPECT_DOUBLE_EQ(c.GetInverse(0.3), 0.3);
    EXPECT_EQ(c.GetHighlightJoin(), 0.0);
    EXPECT_EQ(c.GetShadowJoin(), 1.0);
}

TEST(CurvalloCurve, BaseCurvePassesThroughCalibrationPoints)
{
    CCurvalloCurve c;
    ASSERT_EQ(c.Define(Def("<E50>")), 0);
    EXPECT_NEAR(c.GetValue(0.5), 0.5, 1e-9);
    EXPECT_EQ(c.GetValue(0.0), 0.0);
    EXPECT_EQ(c.GetValue(1.0), 1.0);
    Calibration::CurvalloIngredient e(4);
    EXPECT_NEAR(c.GetBaseValue(0.25), e.ValueAt25(0.5), 1e-9);
    EXPECT_NEAR(c.GetBaseValue(0.75), e.ValueAt75(0.5), 1e-9);
    EXPECT_EQ(c.GetBaseValue(-1), 0.0);
    EXPECT_EQ(c.GetBaseValue(2), 1.0);
    EXPECT_NEAR(c.GetBaseValue(c.GetBaseInverse(0.4)), 0.4, 2e-4);
}

TEST(CurvalloCurve, LimitsGiveTransitionSegments)
{
    CCurvalloCurve c;
    ASSERT_EQ(c.Define(Def("<D50>0.05|0.95")), 0);
    const auto &h = c.HighlightSegment();
    ASSERT_NE(h.kind, 0);
    EXPECT_DOUBLE_EQ(h.p[0].x, 0.0);
    EXPECT_DOUBLE_EQ(h.p[0].y, 0.05);
    const auto &s = c.ShadowSegment();
    ASSERT_NE(s.kind, 0);
    const auto &end = s.p[s.kind == 3 ? 2 : 3];
    EXPECT_DOUBLE_EQ(end.x, 1.0);
    EXPECT_DOUBLE_EQ(end.y, 0.95);
    EXPECT_DOUBLE_EQ(c.GetValue(1.0), 0.95);
    EXPECT_NEAR(c.GetValue(1e-6), 0.05, 1e-3);
    EXPECT_NEAR(c.GetValue(0.999999), 0.95, 1e-3);
    EXPECT_GT(c.GetHighlightJoin(), 0.2);
    EXPECT_LT(c.GetShadowJoin(), 0.8);
    // Inverse of the limits and inside.
    EXPECT_EQ(c.GetInverse(0.01), 0.0);
    EXPECT_EQ(c.GetInverse(0.97), 1.0);
    for (double y : {0.1, 0.3, 0.5, 0.8, 0.9})
        EXPECT_NEAR(c.GetValue(c.GetInverse(y)), y, 2e-4) << y;
}

// Every basic name, with and without limits and with every shape value, builds a curve
// that stays in range, joins its segments without a jump and rises overall.
TEST(CurvalloCurve, AllDefinitionsBuildContinuousCurves)
{
    std::vector<double> t(256);
    CCurvalloCurve c;
    int cubic = 0;
    auto check = [&](const CCurvalloDefinition &d) {
        ASSERT_EQ(d.status, 0) << d.GetCanonicalText();
        ASSERT_EQ(c.Define(d), 0) << d.GetCanonicalText();
        ASSERT_EQ(c.GetTable(256, t.data()), 0);
        cubic += c.HighlightSegment().kind == 4;
        for (int i = 0; i < 256; ++i) {
            ASSERT_GE(t[i], 0.0) << d.GetCanonicalText() << " at " << i;
            ASSERT_LE(t[i], 1.1) << d.GetCanonicalText() << " at " << i;
        }
        for (double j : {c.GetHighlightJoin(), c.GetShadowJoin()})
            if (j > 0 && j < 1) {
                ASSERT_NEAR(c.GetValue(j - 1e-7), c.GetValue(j + 1e-7), 2e-3) << d.GetCanonicalText() << " join " << j;
            }
        ASSERT_LT(t[20], t[235]) << d.GetCanonicalText();
    };
    for (char s = 'A'; s <= 'H'; ++s)
        for (int m = 20; m <= 70; m += 5) {
            CCurvalloDefinition d;
            d.SetBasic(s, m, 0, 1);
            check(d);
            d.SetBasic(s, m, 0.03, 0.97);
            check(d);
        }
    for (int shape = 0; shape <= 99; ++shape) {
        CCurvalloDefinition d;
        d.SetBasic('D', 45, 0.04, 0.96);
        d.SetAdvanced(0.01, shape, 0.0, 99 - shape);
        check(d);
    }
    EXPECT_GT(cubic, 0);
}

TEST(CurvalloCurve, TableAndErrors)
{
    std::vector<double> t(256);
    EXPECT_EQ(CurvalloTable(Def("<C40>"), 256, t.data()), 0);
    CCurvalloCurve c;
    c.Define(Def("<C40>"));
    EXPECT_DOUBLE_EQ(t[51], c.GetValue(51.0 / 255.0));
    EXPECT_EQ(CurvalloTable(Def("<C40>"), 1, t.data()), -1);
    EXPECT_EQ(CurvalloTable(Def("<C40>"), 10, nullptr), -1);
    // A record with a letter outside the calibration has no base curve.
    CCurvalloDefinition bad;
    bad.SetBasic('Q', 50, 0, 1);
    EXPECT_EQ(c.Define(bad), CCurvalloCurve::kBaseFailed);
    // keep0 and keep100.
    CCurvalloDefinition k;
    k.SetBasic('D', 50, 0.0, 0.95);
    ASSERT_EQ(k.SetAdvanced(0.02, 0, 1.0, 0), 0);
    ASSERT_EQ(c.Define(k), 0);
    EXPECT_EQ(c.GetValue(0.01), 0.0);
    EXPECT_EQ(c.GetValue(1.0), 1.0);
    EXPECT_EQ(c.GetInverse(-0.5), 0.02);
}

TEST(CurvalloFit, PolynomialAndMatrix)
{
    std::vector<Calibration::WeightedPoint> pts;
    for (double x : {0.0, 0.3, 0.6, 1.0})
        pts.emplace_back(x, 1 + 2 * x - 3 * x * x);
    auto c = Calibration::FitCoefficients(pts, 3);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_NEAR(c[0], 1, 1e-9);
    EXPECT_NEAR(c[1], 2, 1e-9);
    EXPECT_NEAR(c[2], -3, 1e-9);
    // Too few distinct points for the degree: singular.
    std::vector<Calibration::WeightedPoint> two{{0.5, 1}, {0.5, 1}};
    EXPECT_TRUE(Calibration::FitCoefficients(two, 3).empty());
    auto b = Calibration::BlendCoefficients({1, 2}, {3, 4, 5}, 0.5);
    EXPECT_EQ(b, (std::vector<double>{2, 3, 2.5}));
    Calibration::DenseMatrix m(2, 2);
    m.at(0, 1) = 2;
    m.at(1, 0) = 4;  // zero pivot first: rows swap
    Calibration::DenseMatrix inv(2, 2);
    ASSERT_TRUE(m.Inverse(&inv));
    auto id = m * inv;
    EXPECT_NEAR(id.at(0, 0), 1, 1e-12);
    EXPECT_NEAR(id.at(0, 1), 0, 1e-12);
    EXPECT_EQ(Calibration::DenseMatrix::Identity(2).Dump(), "     1     0\n     0     1\n");
}

std::vector<CCurvalloPoint> Sample(const CCurvalloDefinition &d, std::initializer_list<double> xs)
{
    CCurvalloCurve c;
    EXPECT_EQ(c.Define(d), 0);
    std::vector<CCurvalloPoint> p;
    for (double x : xs)
        p.push_back({x, c.GetValue(x), 0});
    return p;
}

TEST(CurvalloMatch, FindsTheCurveOfItsPoints)
{
    for (const char *name : {"<C45>", "<G62>", "<A25>"}) {
        auto pts = Sample(Def(name), {0.25, 0.5, 0.75});
        double err = -1;
        CCurvalloDefinition out;
        ASSERT_EQ(MatchCurvallo(3, pts.data(), CCurvalloDefinition(), 2, &err, &out), 0);
        EXPECT_EQ(out.GetCanonicalText(), name);
        EXPECT_NEAR(err, 0.0, 1e-6);
    }
    // Points off every curve: the error is the root mean square over the five points.
    std::vector<CCurvalloPoint> pts{{0.25, 0.40, 0}, {0.5, 0.60, 0}, {0.75, 0.70, 0}};
    double err;
    CCurvalloDefinition out;
    ASSERT_EQ(MatchCurvallo(3, pts.data(), CCurvalloDefinition(), 2, &err, &out), 0);
    CCurvalloCurve c;
    ASSERT_EQ(c.Define(out), 0);
    double sum = 0;
    for (auto p : pts)
        sum += std::pow(p.y - c.GetValue(p.x), 2);
    EXPECT_NEAR(err, std::sqrt(sum / 5), 1e-9);
}

TEST(CurvalloMatch, ShapeFitImprovesOnBasicSearch)
{
    CCurvalloDefinition truth;
    truth.SetBasic('D', 50, 0.03, 0.96);
    ASSERT_EQ(truth.SetAdvanced(0.0, 35, 0.0, 42), 0);
    auto pts = Sample(truth, {0.05, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0.95});
    CCurvalloDefinition start;
    start.SetBasic('D', 50, 0.03, 0.96);
    double errBasic, errShape;
    CCurvalloDefinition basic, shaped;
    ASSERT_EQ(MatchCurvallo(static_cast<int>(pts.size()), pts.data(), start, 2, &errBasic, &basic), 0);
    setenv("CVCALC_FITPOWERMODE_MAX", "1", 1);
    ASSERT_EQ(MatchCurvallo(static_cast<int>(pts.size()), pts.data(), start, 22, &errShape, &shaped), 0);
    unsetenv("CVCALC_FITPOWERMODE_MAX");
    EXPECT_EQ(shaped.status, 0);
    EXPECT_LE(errShape, errBasic + 1e-9);
    EXPECT_LT(errShape, 0.01);
}

TEST(CurvalloMatch, HugeSearchRadiusEnds)
{
    // A huge mode and environment limit ask for a search radius far beyond the 'A'..'H' by
    // 20..70 grid: the search covers that grid once and ends (it used to spin for ages).
    auto pts = Sample(Def("<C45>"), {0.25, 0.5, 0.75});
    setenv("CVCALC_FITPOWERMODE_MAX", "2000000000", 1);
    double err = -1;
    CCurvalloDefinition out;
    const int rc = MatchCurvallo(3, pts.data(), CCurvalloDefinition(), 1e12 + 2, &err, &out);
    unsetenv("CVCALC_FITPOWERMODE_MAX");
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(out.status, 0);
    EXPECT_LT(err, 1e-3);
}

// A power of 0 has no mean (the root 1/p divides by 0): the match uses the root mean square,
// as for mode 2, and still finds the curve of its points.
TEST(CurvalloMatch, PowerZeroUsesRootMeanSquare)
{
    auto pts = Sample(Def("<C45>"), {0.25, 0.5, 0.75});
    for (double mode : {0.0, 2.0}) {
        double err = -1;
        CCurvalloDefinition out;
        ASSERT_EQ(MatchCurvallo(3, pts.data(), CCurvalloDefinition(), mode, &err, &out), 0) << mode;
        EXPECT_EQ(out.GetCanonicalText(), "<C45>") << mode;
        EXPECT_TRUE(std::isfinite(err)) << mode;
        EXPECT_LT(err, 1e-3) << mode;
    }
}

TEST(CurvalloMatch, BadArguments)
{
    CCurvalloPoint p{0.5, 0.5, 0};
    double err;
    CCurvalloDefinition out;
    EXPECT_EQ(MatchCurvallo(0, &p, CCurvalloDefinition(), 2, &err, &out), -1);
    EXPECT_EQ(MatchCurvallo(3, nullptr, CCurvalloDefinition(), 2, &err, &out), -2);
    // Points outside the tone range and NaN are ignored, a single point still matches.
    std::vector<CCurvalloPoint> odd{{-1, 0.5, 0}, {2, 0.5, 0}, {NAN, 0.1, 0}, {0.5, 0.55, 0}};
    EXPECT_EQ(MatchCurvallo(4, odd.data(), CCurvalloDefinition(), 25, &err, &out), 0);
    EXPECT_EQ(out.series, 'E');  // one middle point: only the start's series is searched
    EXPECT_EQ(out.midpoint, 55);
    // An invalid start falls back to E50.
    CCurvalloDefinition badStart;
    badStart.SetBasic('Z', 90, 0, 1);
    EXPECT_EQ(MatchCurvallo(1, &p, badStart, 2, &err, &out), 0);
    EXPECT_EQ(out.GetCanonicalText(), "<E50>");
}

} // namespace

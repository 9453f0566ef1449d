// Spline engine and fitting of the dot-gain curves: evaluation, inversion, the clean-up of
// measured points, the rising fit, the output limits and the optimised fit.
#include "ccurve_messages.h"
#include "ccurve_optcurve.h"
#include "ccurve_spline.h"
#include "redido_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

using namespace CCurve;

namespace {

struct Pt {
    double x, y;
};

// Points as fractions, without a fit.
void Load(DGC_TCurve &c, const std::vector<Pt> &pts)
{
    for (const Pt &p : pts)
        c.AddPoint(p.x, p.y);
}

std::vector<Pt> PointsOf(DGC_TCurve &c)
{
    std::vector<Pt> out;
    for (int32_t i = 0; i < c.GetPointCount(); ++i)
        out.push_back({c.GetPoint(i)->X, c.GetPoint(i)->Y});
    return out;
}

// The curve never falls: sampled densely, and by its own check.
void ExpectRising(DGC_TCurve &c)
{
    std::string message;
    EXPECT_EQ(c.CheckSlopes(&message), 0) << message;
    double prev = -1.0;
    for (int i = 0; i <= 2000; ++i) {
        const double v = c.GetValue(i / 2000.0);
        EXPECT_GE(v, prev - 1e-12) << "at " << i / 2000.0;
        prev = v;
    }
}

struct Rows {
    DGC_TCurveSegment *rows = nullptr;
    int32_t count = 0;
    ~Rows() { std::free(rows); }
    double At(double x) const
    {
        for (int32_t i = 0; i < count; ++i) {
            if (rows[i].Xe >= x)
                return ((rows[i].a * x + rows[i].b) * x + rows[i].c) * x + rows[i].d;
        }
        return -1.0;
    }
};

// A smooth press gain: 50 % prints as about 66 %.
std::vector<double> Nominal() { return {0, 5, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}; }
double Gain(double t) { return 100.0 * (1.0 - std::pow(1.0 - t / 100.0, 1.6)); }

} // namespace

TEST(DgcSpline, EvaluationAtPointsAndOutsideTheSquare)
{
    DGC_TCurve c;
    Load(c, {{0, 0}, {0.5, 0.7}, {1, 1}});
    c.ComputeSpline(1);
    c.PosDeriv();
    EXPECT_DOUBLE_EQ(c.GetValue(0.5), 0.7);
    EXPECT_DOUBLE_EQ(c.GetValue(1.0), 1.0);
    EXPECT_EQ(c.GetValue(-0.1), 0.0);
    EXPECT_EQ(c.GetValue(1.5), 1.0);
    EXPECT_EQ(c.GetSlope(1.5), 0.0);
    EXPECT_EQ(c.GetCurvature(-1.0), 0.0);
    // Inversion round trip and the fixed answers outside the output range.
    for (double y : {0.1, 0.35, 0.7, 0.9})
        EXPECT_NEAR(c.GetValue(c.GetInverse(y)), y, 1e-5) << y;
    EXPECT_EQ(c.GetInverse(1.2), 1.0);
    EXPECT_EQ(c.GetInverse(-0.2), 0.0);
}

TEST(DgcSpline, OvershootIsClampedToTheSquare)
{
    DGC_TCurve c;
    Load(c, {{0, 0}, {0.5, 0.99}, {1, 1}});
    c.GetPoint(1)->Y2R = -40.0; // a strong bulge on the right interval
    c.GetPoint(2)->Y2L = -40.0;
    EXPECT_EQ(c.GetValue(0.75), 1.0);
}

TEST(DgcSpline, IntervalPolynomialMatchesTheSplineAndFlagsFallingCubics)
{
    DGC_TCurve c;
    Load(c, {{0.2, 0.1}, {0.6, 0.5}});
    c.GetPoint(0)->Y2R = 1.5;
    c.GetPoint(1)->Y2L = -0.5;
    double a, b, cc, d;
    int32_t kind;
    EXPECT_EQ(c.GetIntervalPolynomial(0, 1, &a, &b, &cc, &d, &kind), 0);
    EXPECT_EQ(kind, 3);
    for (double x : {0.2, 0.33, 0.5, 0.6})
        EXPECT_NEAR(((a * x + b) * x + cc) * x + d, c.GetValue(x), 1e-12) << x;
    // Quadratic and linear kinds.
    c.GetPoint(1)->Y2L = 1.5;
    c.GetIntervalPolynomial(0, 1, &a, &b, &cc, &d, &kind);
    EXPECT_EQ(kind, 2);
    EXPECT_NEAR(((a * 0.4 + b) * 0.4 + cc) * 0.4 + d, c.GetValue(0.4), 1e-12);
    c.GetPoint(0)->Y2R = c.GetPoint(1)->Y2L = 0.0;
    c.GetIntervalPolynomial(0, 1, &a, &b, &cc, &d, &kind);
    EXPECT_EQ(kind, 1);
    EXPECT_DOUBLE_EQ(cc, 1.0);
    // A cubic whose slope dips below zero inside the interval.
    DGC_TCurve f;
    Load(f, {{0, 0}, {1, 1}});
    f.GetPoint(0)->Y1R = 4.0;
    f.GetPoint(1)->Y1L = 4.0;
    f.SplineFromDerivatives();
    EXPECT_EQ(f.GetIntervalPolynomial(0, 1, &a, &b, &cc, &d, &kind), 1);
    std::string message;
    EXPECT_EQ(f.CheckSlopes(&message), -3);
    EXPECT_EQ(message, "Interval [0.0%,100.0%] contains points with negative slopes\n");
    f.GetPoint(1)->Y1L = -1.0;
    EXPECT_EQ(f.CheckSlopes(&message), -2);
    EXPECT_EQ(message, "Point [100.0%,100.0%] has negative slope\n");
}

TEST(DgcSpline, CubicRootSearch)
{
    double x = -1;
    // x^3 = 0.125 on [0, 1].
    EXPECT_EQ(DGC_FindCubicRoot(1, 0, 0, 0, 0, 1, 0.125, 1e-9, &x), 1);
    EXPECT_NEAR(x, 0.5, 1e-6);
    // A falling cubic: f(x0) > 0 gives x0 at once.
    EXPECT_EQ(DGC_FindCubicRoot(-1, 0, 0, 1, 0, 1, 0.5, 1e-9, &x), 0);
    EXPECT_EQ(x, 0.0);
    // Value above the range: the upper end, not found.
    EXPECT_EQ(DGC_FindCubicRoot(1, 0, 0, 0, 0, 1, 2.0, 1e-9, &x), 0);
    EXPECT_EQ(x, 1.0);
}

TEST(DgcSpline, InvertIntervalToleratesOnlyTinyExcursions)
{
    DGC_TCurve c;
    Load(c, {{0, 0.2}, {1, 0.6}});
    double x = -1;
    EXPECT_EQ(c.InvertInterval(0, 1, 0.2 - 5e-8, &x), 1);
    EXPECT_NEAR(x, 0.0, 1e-6);
    EXPECT_EQ(c.InvertInterval(0, 1, 0.2 - 1e-6, &x), 0);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(c.InvertInterval(0, 1, 0.7, &x), 0);
    EXPECT_EQ(x, 1.0);
}

// The clean-up of measured points, one defect per row.
struct PrescanCase {
    const char *what;
    std::vector<Pt> in;
    std::vector<Pt> out;
};

class DgcPrescan : public ::testing::TestWithParam<PrescanCase> {};

TEST_P(DgcPrescan, CleansThePoints)
{
    const PrescanCase &pc = GetParam();
    DGC_TCurve c;
    Load(c, pc.in);
    c.Prescan(false);
    const std::vector<Pt> got = PointsOf(c);
    ASSERT_EQ(got.size(), pc.out.size()) << pc.what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, pc.out[i].x, 1e-12) << pc.what << " #" << i;
        EXPECT_NEAR(got[i].y, pc.out[i].y, 1e-12) << pc.what << " #" << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DgcPrescan,
    ::testing::Values(PrescanCase{"empty curve gets the diagonal", {}, {{0, 0}, {1, 1}}},
                      PrescanCase{"falling corners gain (1,1)", {{0, 0.8}, {1, 0.2}}, {{0, 0.2}, {1, 0.2}, {1, 1}}},
                      PrescanCase{
                          "outside the square", {{0, 0}, {0.5, 1.2}, {0.6, 0.6}, {1, 1}}, {{0, 0}, {0.6, 0.6}, {1, 1}}},
                      PrescanCase{"close pair moves apart",
                                  {{0, 0}, {0.5, 0.5}, {0.50004, 0.52}, {1, 1}},
                                  {{0, 0}, {0.49995, 0.5}, {0.50009, 0.52}, {1, 1}}},
                      PrescanCase{"close pair at the top merges",
                                  {{0, 0}, {0.99992, 0.9}, {0.99996, 0.94}, {1, 1}},
                                  {{0, 0}, {0.99992, 0.92}, {1, 1}}},
                      PrescanCase{"cluster of three keeps its ends",
                                  {{0, 0}, {0.5, 0.5}, {0.50002, 0.51}, {0.50004, 0.52}, {1, 1}},
                                  {{0, 0}, {0.49995, 0.5}, {0.50009, 0.52}, {1, 1}}},
                      PrescanCase{"falling pair averaged",
                                  {{0, 0}, {0.3, 0.2}, {0.4, 0.5}, {0.5, 0.4}, {0.7, 0.7}, {1, 1}},
                                  {{0, 0}, {0.3, 0.2}, {0.4, 0.45}, {0.5, 0.45}, {0.7, 0.7}, {1, 1}}},
                      PrescanCase{"falling point above the next but one removed",
                                  {{0, 0}, {0.3, 0.2}, {0.4, 0.8}, {0.5, 0.4}, {0.7, 0.7}, {1, 1}},
                                  {{0, 0}, {0.3, 0.2}, {0.5, 0.4}, {0.7, 0.7}, {1, 1}}},
                      PrescanCase{"flat triple loses its middle",
                                  {{0, 0}, {0.2, 0.3}, {0.4, 0.3}, {0.6, 0.3}, {1, 1}},
                                  {{0, 0}, {0.2, 0.3}, {0.6, 0.3}, {1, 1}}}),
    [](const ::testing::TestParamInfo<PrescanCase> &info) { return "Case" + std::to_string(info.index); });

TEST(DgcSpline, RefineFillsLongGaps)
{
    DGC_TCurve c;
    Load(c, {{0, 0}, {1, 1}});
    c.Prescan(true);
    ASSERT_GT(c.GetPointCount(), 2);
    for (int32_t i = 0; i + 1 < c.GetPointCount(); ++i) {
        const double dx = c.GetPoint(i + 1)->X - c.GetPoint(i)->X, dy = c.GetPoint(i + 1)->Y - c.GetPoint(i)->Y;
        EXPECT_LE(dx * dx + dy * dy, 0.02);
    }
}

TEST(DgcSpline, SlopeLimitInTheTurnedSquare)
{
    // Two points whose turned slope is 0.9: the rotated spline is a straight line.
    // u = x + y, v = y - x; v/u = 0.9 gives y = 19 x.
    for (int mode : {1, 2}) {
        DGC_TCurve c;
        Load(c, {{0, 0}, {0.05, 0.95}});
        c.ComputeSpline(mode);
        EXPECT_NEAR(c.GetPoint(0)->Y1L, mode == 1 ? 1.5 * 1.9 / 0.55 : 19.0, 1e-9) << mode;
    }
}

TEST(DgcSpline, FitIsRisingAndStaysNearTheMeasuredPoints)
{
    std::vector<double> x = Nominal(), y;
    for (double t : x)
        y.push_back(Gain(t));
    for (double smoothing : {0.0, 0.03}) {
        DGC_TCurve c(x.data(), y.data(), static_cast<int32_t>(x.size()), smoothing);
        ExpectRising(c);
        for (size_t i = 0; i < x.size(); ++i)
            EXPECT_NEAR(c.GetValue(x[i] / 100.0) * 100.0, y[i], smoothing == 0.0 ? 1e-9 : smoothing * 100.0) << x[i];
        EXPECT_EQ(c.GetValue(0.0), 0.0);
        EXPECT_EQ(c.GetValue(1.0), 1.0);
    }
}

TEST(DgcSpline, NoisyMeasurementsFitRising)
{
    // Seeded noise on a press gain, with a dip that no press has: the fit never falls.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> noise(-2.0, 2.0);
    for (int round = 0; round < 20; ++round) {
        std::vector<double> x, y;
        for (int t = 0; t <= 100; t += 4) {
            x.push_back(t);
            y.push_back(std::clamp(Gain(t) + (t > 0 && t < 100 ? noise(rng) : 0.0), 0.0, 100.0));
        }
        y[10] = y[9] - 3.0;
        DGC_TCurve c(x.data(), y.data(), static_cast<int32_t>(x.size()), 0.03);
        ExpectRising(c);
        Rows r;
        c.GetSegments(&r.rows, &r.count);
        ASSERT_EQ(r.count, c.GetPointCount() - 1);
        for (double t = 0; t <= 100; t += 0.5)
            EXPECT_NEAR(r.At(t), c.GetValue(t / 100.0) * 100.0, 1e-6) << t;
    }
}

TEST(DgcSpline, LimitsOfACompensation)
{
    std::vector<double> x = Nominal(), y;
    for (double t : x)
        y.push_back(Gain(t));
    struct Case {
        double min, max, zero;
        int32_t keep0, keep100;
        double at0, at100;
    };
    const Case cases[] = {
        {0, 100, 0, 0, 0, 0, 100},
        {3, 97, 0, 0, 0, 3, 97},  // no keep: min at 0, max at 100
        {3, 97, 0, 1, 1, 0, 100}, // keep 0 % and 100 %
        {0, 100, 5, 1, 0, 0, 100},
    };
    for (const Case &k : cases) {
        // The compensation direction: measured -> nominal.
        DGC_TCurve c(y.data(), x.data(), static_cast<int32_t>(x.size()), 0.03);
        c.ApplyLimits(k.min, k.max, k.zero, k.keep0, k.keep100);
        Rows r;
        c.GetSegments(&r.rows, &r.count);
        ASSERT_GT(r.count, 0);
        EXPECT_NEAR(r.At(0.0), k.at0, 1e-6) << k.min << "/" << k.max;
        EXPECT_NEAR(r.At(100.0), k.at100, 1e-6) << k.min << "/" << k.max;
        for (double t = 1; t < 100; t += 1) {
            const double v = r.At(t);
            if (!k.keep0 || t > k.zero + 0.1) {
                EXPECT_GE(v, k.min - 1e-6) << t;
            }
            EXPECT_LE(v, k.max + 1e-6) << t;
            if (k.keep0 && t <= k.zero) {
                EXPECT_NEAR(v, 0.0, 1e-9) << t;
            }
        }
    }
    // max <= min: flat at min.
    DGC_TCurve flat(y.data(), x.data(), static_cast<int32_t>(x.size()), 0.03);
    flat.ApplyLimits(40, 30, 0, 0, 0);
    for (double t : {0.0, 0.3, 1.0})
        EXPECT_NEAR(flat.GetValue(t), 0.4, 1e-9);
}

TEST(DgcSpline, KeepHundredMovesTheLastPoint)
{
    DGC_TCurve c;
    Load(c, {{0, 0}, {1, 0.98}});
    c.ApplyLimits(0, 100, 0, 0, 1);
    const std::vector<Pt> p = PointsOf(c);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_DOUBLE_EQ(p[1].x, 0.9999);
    EXPECT_DOUBLE_EQ(p[1].y, 0.98);
    EXPECT_DOUBLE_EQ(p[2].x, 1.0);
    EXPECT_DOUBLE_EQ(p[2].y, 1.0);
}

TEST(DgcSpline, CompositionFollowsBothCurves)
{
    std::vector<double> x = Nominal(), y, z;
    for (double t : x) {
        y.push_back(Gain(t));
        z.push_back(100.0 * std::pow(t / 100.0, 1.2));
    }
    DGC_TCurve a(x.data(), y.data(), static_cast<int32_t>(x.size()), 0.0);
    DGC_TCurve b(x.data(), z.data(), static_cast<int32_t>(x.size()), 0.0);
    std::unique_ptr<DGC_TCurve> c(a.Compose(b));
    ExpectRising(*c);
    EXPECT_LE(c->GetPointCount(), DGC_TCurve::kMaxPoints);
    for (double t = 0.0; t <= 1.0; t += 0.01)
        EXPECT_NEAR(c->GetValue(t), a.GetValue(b.GetValue(t)), 0.006) << t;
}

TEST(DgcOptimizedCurve, SegmentRowsAtTheEnds)
{
    std::vector<double> x = Nominal(), y;
    for (double t : x)
        y.push_back(Gain(t));
    constexpr double kEdge = 0.00000011920928955078125;
    struct Case {
        double min, max, zero;
        double leadEnd; // 0: no leading row
        bool trailing;
    };
    const Case cases[] = {{0, 100, 0, 0, false}, {5, 100, 0, kEdge, false}, {0, 100, 3, 3, false}, {0, 95, 0, 0, true}};
    for (const Case &k : cases) {
        DGC_TOptimizedCurve c(y.data(), x.data(), static_cast<int32_t>(x.size()), 0.03, 0, 1.0, 10.0, k.min, k.max,
                              k.zero, 64, 32);
        Rows r;
        c.GetSegments(&r.rows, &r.count);
        ASSERT_GT(r.count, 1);
        const int32_t extra = (k.leadEnd > 0) + (k.trailing ? 1 : 0);
        EXPECT_EQ(r.count, c.GetPointCount() - 1 + extra);
        if (k.leadEnd > 0) {
            EXPECT_EQ(r.rows[0].Xb, 0.0);
            EXPECT_NEAR(r.rows[0].Xe, k.leadEnd, 1e-9);
            EXPECT_EQ(r.rows[0].d, 0.0);
            EXPECT_NEAR(r.rows[1].Xb, k.leadEnd, 1e-9);
            EXPECT_NEAR(r.At(k.leadEnd + 0.5), std::max(k.min, 0.0), 5.0);
        } else {
            EXPECT_EQ(r.rows[0].Xb, 0.0);
        }
        const DGC_TCurveSegment &last = r.rows[r.count - 1];
        if (k.trailing) {
            EXPECT_DOUBLE_EQ(last.Xb, 100.0 - kEdge);
            EXPECT_EQ(last.d, 100.0);
            EXPECT_DOUBLE_EQ(r.rows[r.count - 2].Xe, 100.0 - kEdge);
            EXPECT_LE(r.At(99.0), 95.0);
            EXPECT_GT(r.At(99.0), 90.0);
        } else {
            EXPECT_EQ(last.Xe, 100.0);
        }
        double prev = -1;
        for (double t = 0; t <= 100; t += 0.25) {
            EXPECT_GE(r.At(t), prev - 1e-9) << t;
            prev = r.At(t);
        }
    }
}

TEST(DgcOptimizedCurve, ResampledListIsDenseAndOnTheCurve)
{
    std::vector<double> x = {0, 50, 100}, y = {0, 70, 100};
    DGC_TOptimizedCurve c(y.data(), x.data(), 3, 0.0);
    const int32_t n = c.GetResampledCount();
    ASSERT_GT(n, 3);
    std::vector<double> rx(static_cast<size_t>(n)), ry(static_cast<size_t>(n));
    c.GetResampledPoints(rx.data(), ry.data());
    for (int32_t i = 0; i + 1 < n; ++i) {
        const double dx = (rx[i + 1] - rx[i]) / 100, dy = (ry[i + 1] - ry[i]) / 100;
        EXPECT_LE(dx * dx + dy * dy, 0.005 + 1e-12) << i;
        EXPECT_NEAR(c.GetValue(rx[i] / 100) * 100, ry[i], 1e-9) << i;
    }
    double bump[6];
    c.GetBumpPoints(bump);
    for (double v : bump)
        EXPECT_EQ(v, 0.0);
}

TEST(DgcOptimizedCurve, HighlightBumpShapesTheStart)
{
    std::vector<double> x = Nominal(), y;
    for (double t : x)
        y.push_back(Gain(t));
    DGC_TOptimizedCurve c(y.data(), x.data(), static_cast<int32_t>(x.size()), 0.03, 1, -3.0, 10.0, 0, 100, 0, 64, 32);
    EXPECT_GE(c.leftDerivative, 0.0); // a negative start slope is taken as 0
    double bump[6];
    c.GetBumpPoints(bump);
    EXPECT_NEAR(bump[0], 10.0, 1e-9);
    EXPECT_GT(bump[2], 0.0);
    EXPECT_LT(bump[2], bump[4]);
    EXPECT_LT(bump[4], bump[0]);
    ExpectRising(c);
}

TEST(DgcOptimizedCurve, CompositionWithAReference)
{
    std::vector<double> x = Nominal(), y, z;
    for (double t : x) {
        y.push_back(Gain(t));
        z.push_back(100.0 * (1.0 - std::pow(1.0 - t / 100.0, 1.3)));
    }
    // Compensation of press y towards the reference press z: c(t) = y^-1(z(t)).
    DGC_TOptimizedCurve comp(y.data(), x.data(), static_cast<int32_t>(x.size()), 0.0);
    DGC_TCurve ref(x.data(), z.data(), static_cast<int32_t>(x.size()), 0.0);
    // As a plain curve, comp selects the composition from its points rather than from its
    // resampled list.
    DGC_TOptimizedCurve c(static_cast<DGC_TCurve &>(comp), ref, 0, 1.0, 10.0, 0, 100, 0, 64, 32);
    DGC_TOptimizedCurve refOpt(z.data(), x.data(), static_cast<int32_t>(x.size()), 0.0);
    DGC_TOptimizedCurve c2(comp, refOpt, 0, 1.0, 10.0, 0, 100, 0, 64, 32);
    for (double t = 0.05; t < 1.0; t += 0.05) {
        const double want = comp.GetValue(ref.GetValue(t));
        EXPECT_NEAR(c.GetValue(t), want, 0.01) << t;
        EXPECT_NEAR(c2.GetValue(t), want, 0.01) << t;
    }
}

TEST(DgcSpline, FallingIntervalIsReportedAndTheTableKeepsItsRows)
{
    DGC_TCurve c;
    Load(c, {{0, 0}, {0.5, 0.5}, {1, 1}});
    c.GetPoint(1)->Y1R = 4.0; // steep out of the middle point, flat into the end: the cubic dips
    c.GetPoint(2)->Y1L = 4.0;
    c.SplineFromDerivatives();
    std::string message;
    EXPECT_EQ(c.CheckSlopes(&message), -3);
    const int level = CCurve::GetDebugLevel();
    CCurve::SetDebugLevel(4);
    const CCurve::MessageSink old = CCurve::GetMessageSink();
    CCurve::SetMessageSink(&qxtest::CurveMessages::Collect);
    qxtest::CurveMessages::List().clear();
    Rows r;
    c.GetSegments(&r.rows, &r.count);
    CCurve::SetMessageSink(old);
    CCurve::SetDebugLevel(level);
    int seen = 0;
    for (const qxtest::CurveMessage &m : qxtest::CurveMessages::List())
        seen += m.severity == 3 && m.text == "Interval [50.0%,100.0%] contains points with negative slopes\n";
    EXPECT_EQ(seen, 1);
    ASSERT_EQ(r.count, 2);
    // The rows still describe the curve as it is.
    EXPECT_NEAR(r.At(75.0), c.GetValue(0.75) * 100.0, 1e-9);
}

TEST(DgcSpline, SinglePointChecksOnlyThePoint)
{
    DGC_TCurve c;
    Load(c, {{0.5, 0.5}});
    std::string message;
    EXPECT_EQ(c.CheckSlopes(&message), 0);
    c.GetPoint(0)->Y1R = -1.0;
    EXPECT_EQ(c.CheckSlopes(&message), -1);
    EXPECT_EQ(message, "Point [50.0%,50.0%] has negative slope\n");
}

TEST(DgcOptimizedCurve, SmoothingStepsAndPrescanOfDoubleStart)
{
    // Two measured points at input 0: the first goes before the prescan.
    std::vector<double> x = {0, 0, 40, 100}, y = {0, 2, 50, 100};
    DGC_TOptimizedCurve c(x.data(), y.data(), 4, 0.12);
    EXPECT_EQ(c.GetPoint(0)->X, 0.0);
    EXPECT_GT(c.GetPointCount(), 2);
    EXPECT_NE(c.GetPoint(1)->X, 0.0);
    ExpectRising(c);
}

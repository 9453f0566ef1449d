// Dot-gain compensation curve: the computation of its segments and tables from the measured
// values and parameters, evaluation at the ends, inversion and the limits of the input.
#include "ccurve_dgc.h"
#include "redido_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

using namespace CCurve;

namespace {

class DgcCalcTest : public qxtest::CurveLibTest {
protected:
    // A press that prints 50 % as about 66 %.
    void Press(DGC_TDGC &c)
    {
        std::vector<double> in, out;
        for (double t : {10.0, 20.0, 30.0, 40.0, 50.0, 60.0, 70.0, 80.0, 90.0}) {
            in.push_back(t);
            out.push_back(100.0 * (1.0 - std::pow(1.0 - t / 100.0, 1.6)));
        }
        ASSERT_EQ(c.AddMeasuredValues(static_cast<int32_t>(in.size()), in.data(), out.data(), false), 0);
    }
};

TEST_F(DgcCalcTest, EndsOfTheCompensation)
{
    DGC_TDGC c(lib_);
    Press(c);
    EXPECT_EQ(c.Keep0(), 1);
    EXPECT_EQ(c.Keep100(), 1);
    EXPECT_EQ(c.GetCompensationValue(100.0, nullptr), 100.0);
    EXPECT_NEAR(c.GetCompensationValue(0.0, nullptr), 0.0, 1e-9);
    // Beyond the last segment without keep 100 %.
    ASSERT_EQ(c.SetKeep100(0), 0);
    EXPECT_NEAR(c.GetCompensationValue(100.0, nullptr), 100.0, 1e-6);
    EXPECT_EQ(c.GetCompensationValue(120.0, nullptr), -1.0);
    EXPECT_EQ(c.status, -20);
    EXPECT_GE(c.GetCompensationValue(50.0, nullptr), 0.0);
    EXPECT_EQ(c.status, 0);
}

TEST_F(DgcCalcTest, InverseOfTheCompensation)
{
    DGC_TDGC c(lib_);
    Press(c);
    ASSERT_EQ(c.SetMinValue(4.0), 0);
    ASSERT_EQ(c.SetMaxValue(96.0), 0);
    ASSERT_EQ(c.SetZeroRange(1.5), 0);
    EXPECT_EQ(c.GetTone(3.0, nullptr), 1.5);    // at or below the minimum: the zero range
    EXPECT_EQ(c.GetTone(96.0, nullptr), 100.0); // at or above the maximum
    for (double t : {20.0, 45.0, 80.0}) {
        const double v = c.GetCompensationValue(t, nullptr);
        EXPECT_NEAR(c.GetTone(v, nullptr), t, 0.01) << t;
    }
}

TEST_F(DgcCalcTest, LimitsShapeEveryAlgorithm)
{
    for (int optimise : {0, 1}) {
        DGC_TDGC c(lib_);
        Press(c);
        ASSERT_EQ(c.SetOptimize(optimise), 0);
        ASSERT_EQ(c.SetMinValue(3.0), 0);
        ASSERT_EQ(c.SetMaxValue(95.0), 0);
        double table[101];
        ASSERT_EQ(c.GetCompensationTable(101, table, nullptr), 0);
        EXPECT_NEAR(table[0], 0.0, 1e-9) << optimise; // keep 0 %
        EXPECT_EQ(table[100], 100.0) << optimise;     // keep 100 %
        for (int i = 1; i < 100; ++i) {
            EXPECT_GE(table[i], 3.0 - 1e-6) << optimise << " " << i;
            EXPECT_LE(table[i], 95.0 + 1e-6) << optimise << " " << i;
            EXPECT_GE(table[i], table[i - 1] - 1e-9) << optimise << " " << i;
        }
    }
}

TEST_F(DgcCalcTest, HighlightBumpWritesBackItsSlope)
{
    DGC_TDGC c(lib_);
    Press(c);
    ASSERT_EQ(c.SetOptimize(1), 0);
    ASSERT_EQ(c.SetLeftBumpRange(8.0), 0);
    ASSERT_EQ(c.SetBumpLeft(1), 0);
    double bump[6];
    c.GetBumpPoints(bump);
    EXPECT_NEAR(bump[0], 8.0, 1e-9);
    EXPECT_GT(bump[2], 0.0);
    EXPECT_LT(bump[4], 8.0);
    EXPECT_GE(c.LeftDerivative(), 0.0);
    double prev = -1;
    for (double t = 0; t <= 100; t += 0.5) {
        const double v = c.GetCompensationValue(t, nullptr);
        EXPECT_GE(v, prev - 1e-9) << t;
        prev = v;
    }
}

TEST_F(DgcCalcTest, SegmentsScaleToTheAskedRange)
{
    DGC_TDGC c(lib_);
    Press(c);
    auto *pct = static_cast<CCurve_TSegment *>(c.GetCurveSegments(100, nullptr));
    auto *unit = static_cast<CCurve_TSegment *>(c.GetCurveSegments(1, nullptr));
    ASSERT_NE(pct, nullptr);
    ASSERT_NE(unit, nullptr);
    for (CCurve_TSegment *p = pct, *u = unit; p; p = p->next, u = u->next) {
        ASSERT_NE(u, nullptr);
        EXPECT_NEAR(u->xe, p->xe / 100.0, 1e-12);
        const double x = 0.5 * (p->xb + p->xe), xu = x / 100.0;
        EXPECT_NEAR(((u->a * xu + u->b) * xu + u->c) * xu + u->d, (((p->a * x + p->b) * x + p->c) * x + p->d) / 100.0,
                    1e-9);
    }
    CCurve_FreeSegmentList(pct);
    CCurve_FreeSegmentList(unit);
}

TEST_F(DgcCalcTest, ReferenceOfEitherAlgorithm)
{
    // The reference press prints 50 % as about 60 %; the own press more. The compensation
    // aims at the reference: own(comp(t)) = ref(t).
    auto make = [&](double exponent, int optimise, const char *name) {
        DGC_TDGC c(lib_);
        std::vector<double> in, out;
        for (double t = 10; t < 100; t += 10) {
            in.push_back(t);
            out.push_back(100.0 * (1.0 - std::pow(1.0 - t / 100.0, exponent)));
        }
        EXPECT_EQ(c.AddMeasuredValues(static_cast<int32_t>(in.size()), in.data(), out.data(), false), 0);
        EXPECT_EQ(c.SetOptimize(optimise), 0);
        char *bytes = nullptr;
        c.SetForm(DGC_TDGC::kXmlForm);
        const int32_t n = c.GetBytestream(&bytes);
        EXPECT_EQ(lib_->WriteResourceBytes(name, kKindReference, bytes, static_cast<size_t>(n)), 0);
        std::free(bytes);
    };
    make(1.3, 0, "plain.dgcx");
    make(1.3, 1, "opt.dgcx");
    for (int own : {0, 1}) {
        for (const char *ref : {"plain.dgcx", "opt.dgcx"}) {
            DGC_TDGC c(lib_);
            Press(c);
            ASSERT_EQ(c.SetOptimize(own), 0);
            ASSERT_EQ(c.SetReference(ref), 0) << ref;
            for (double t : {20.0, 50.0, 80.0}) {
                const double plate = c.GetCompensationValue(t, nullptr);
                const double printed = c.GetDotGainValue(plate, nullptr);
                const double wanted = 100.0 * (1.0 - std::pow(1.0 - t / 100.0, 1.3));
                EXPECT_NEAR(printed, wanted, 1.5) << own << " " << ref << " " << t;
            }
        }
    }
}

TEST_F(DgcCalcTest, TooManyMeasuredValuesAreRefusedQuickly)
{
    DGC_TDGC c(lib_);
    std::vector<double> in, out;
    for (int i = 1; i < 6000; ++i) {
        in.push_back(i / 60.0);
        out.push_back(i / 60.0);
    }
    EXPECT_EQ(c.AddMeasuredValues(static_cast<int32_t>(in.size()), in.data(), out.data(), false), -1);
    EXPECT_TRUE(Saw("Too many measured values for a curve fit: 5999"));
    EXPECT_TRUE(Saw("Calculation of the compensation spline curves failed"));
    EXPECT_EQ(c.MeasuredCount(), 5999);
}

} // namespace

namespace {

TEST_F(DgcCalcTest, ReferenceChainThatComesBackStops)
{
    auto save = [&](DGC_TDGC &c, const char *name) {
        c.SetForm(DGC_TDGC::kXmlForm);
        char *bytes = nullptr;
        const int32_t n = c.GetBytestream(&bytes);
        ASSERT_GT(n, 0);
        ASSERT_EQ(lib_->WriteResourceBytes(name, kKindReference, bytes, static_cast<size_t>(n)), 0);
        std::free(bytes);
    };
    // b, then a referring to b, then b referring to a: a -> b -> a.
    DGC_TDGC b(lib_);
    Press(b);
    save(b, "b.dgcx");
    DGC_TDGC a(lib_);
    Press(a);
    ASSERT_EQ(a.SetReference("b.dgcx"), 0);
    save(a, "a.dgcx");
    ASSERT_EQ(b.SetReference("a.dgcx"), 0);
    save(b, "b.dgcx");

    DGC_TDGC c(lib_);
    Press(c);
    ClearMessages();
    // The chain is broken where it comes back; a reference that could not load its own
    // reference is not used either, so none of the chain is.
    EXPECT_EQ(c.SetReference("a.dgcx"), DGC_TDGC::kRefMissing);
    EXPECT_TRUE(Saw("The reference with name \"a.dgcx\" refers back to itself"));
    EXPECT_TRUE(Saw("The reference with name \"a.dgcx\" could not be loaded"));
    EXPECT_EQ(c.ReferenceName(), "");
    EXPECT_GE(c.GetCompensationValue(50.0, nullptr), 0.0);
}

} // namespace

namespace {

TEST_F(DgcCalcTest, MeasuredValueEditsAndTheirMessages)
{
    DGC_TDGC c(lib_);
    EXPECT_EQ(c.AddMeasuredValue(-5, 120, false), 0); // clamped to (0, 100)
    EXPECT_EQ(c.Pairs()[0].nominal, 0.0);
    EXPECT_EQ(c.Pairs()[0].measured, 100.0);
    EXPECT_EQ(c.MaxDensity(), 2.1);
    const int32_t i = c.AddMeasuredValue(50, 2.1, true); // the solid density is 100 %
    ASSERT_GE(i, 0);
    EXPECT_NEAR(c.Pairs()[static_cast<size_t>(i)].measured, 100.0, 1e-12);
    double d = 0;
    ASSERT_EQ(c.GetMeasuredValue(&d, 1, i, true), 0);
    EXPECT_NEAR(d, 2.1, 1e-12);
    // Deleting by values clamps them as adding does.
    EXPECT_EQ(c.DeleteMeasuredPair(-1, 130, false), 0);
    ASSERT_EQ(c.MeasuredCount(), 1);

    ClearMessages();
    EXPECT_EQ(c.GetMeasuredValue(&d, 0, 1, false), -1);
    EXPECT_TRUE(Saw("Could not retrieve the 1th measured value, there are only 1measured values"));
    EXPECT_EQ(c.DeleteMeasuredValueAt(3), -1);
    EXPECT_TRUE(Saw("Could not delete the 3th measured value, there are only 1measured values"));
    EXPECT_EQ(c.ChangeMeasuredValueAt(1, 1, 40, false), -1);
    EXPECT_TRUE(Saw("Could not change the 1th measured value, there are only 1measured values"));
    // Changing the output of the pair keeps its input.
    EXPECT_EQ(c.ChangeMeasuredValueAt(1, 0, 150, false), 0);
    EXPECT_EQ(c.Pairs()[0].nominal, 50.0);
    EXPECT_EQ(c.Pairs()[0].measured, 100.0);
}

} // namespace

namespace {

TEST_F(DgcCalcTest, RandomMeasurementsAlwaysGiveAFiniteRisingTable)
{
    // Seeded random sets: duplicates, falling pairs, clusters, extremes, every parameter mix.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> tone(-5.0, 105.0), unit(0.0, 1.0);
    for (int round = 0; round < 300; ++round) {
        DGC_TDGC c(lib_);
        const int n = 1 + static_cast<int>(unit(rng) * 30);
        std::vector<double> in, out;
        for (int i = 0; i < n; ++i) {
            const double t = unit(rng) < 0.2 && !in.empty() ? in.back() + unit(rng) * 0.0002 : tone(rng);
            in.push_back(t);
            out.push_back(unit(rng) < 0.7 ? t + 15.0 * std::sin(t / 100.0 * 3.14159) : tone(rng));
        }
        c.AddMeasuredValues(n, in.data(), out.data(), false);
        c.SetOptimize(round % 2);
        c.SetBumpLeft(round % 3 == 0);
        c.SetMinValue(unit(rng) < 0.3 ? unit(rng) * 10 : 0);
        c.SetMaxValue(unit(rng) < 0.3 ? 90 + unit(rng) * 10 : 100);
        c.SetZeroRange(unit(rng) < 0.3 ? unit(rng) * 5 : 0);
        c.SetKeep0(round % 4 != 1);
        c.SetKeep100(round % 5 != 1);
        double table[101];
        if (c.GetCompensationTable(101, table, nullptr) != 0)
            continue; // a fit that still falls is refused, never used
        // The slope test of an interval ignores dips whose cubic coefficients stay below 0.0001
        // (on a flat stretch a few thousandths of a percent): rising within 0.01 %.
        for (int i = 0; i <= 100; ++i) {
            ASSERT_TRUE(std::isfinite(table[i])) << round << " " << i;
            if (i > 0) {
                EXPECT_GE(table[i], table[i - 1] - 0.01) << round << " " << i;
            }
        }
        double gain[33];
        if (c.GetDotGainTable(33, gain, nullptr) == 0) {
            for (double g : gain)
                ASSERT_TRUE(std::isfinite(g)) << round;
        }
    }
}

} // namespace

namespace {

// A press that prints the solid already from 90 % on, and a maximum above and below the
// printed top: the compensation rises and ends where keep 100 % and the maximum say.
TEST_F(DgcCalcTest, SolidReachedBeforeTheEnd)
{
    for (double max : {100.0, 98.0}) {
        for (int keep100 : {0, 1}) {
            DGC_TDGC c(lib_);
            const double in[] = {20, 50, 80, 90, 95, 100}, out[] = {30, 68, 97, 100, 100, 100};
            ASSERT_EQ(c.AddMeasuredValues(6, in, out, false), 0);
            ASSERT_EQ(c.SetMaxValue(max), 0);
            ASSERT_EQ(c.SetKeep100(keep100), 0);
            double table[101];
            ASSERT_EQ(c.GetCompensationTable(101, table, nullptr), 0);
            for (int i = 1; i <= 100; ++i) {
                EXPECT_GE(table[i], table[i - 1] - 0.01) << max << " " << keep100 << " " << i;
                EXPECT_LE(table[i], 100.0) << i;
            }
            EXPECT_LE(table[99], max + 1e-6);
            // Without keep 100 %, full solid needs no more than the first nominal tone that
            // printed it (90 %), give or take the smoothing.
            if (keep100) {
                EXPECT_EQ(table[100], 100.0);
            } else {
                EXPECT_LE(table[100], max + 1e-6);
                EXPECT_GE(table[100], 88.0);
            }
        }
    }
}

} // namespace

namespace {

TEST_F(DgcCalcTest, TableSizes)
{
    DGC_TDGC c(lib_);
    Press(c);
    ASSERT_EQ(c.SetCompensationTableSize(11), 0);
    double t11[11], t5[5];
    ASSERT_EQ(c.GetCompensationTable(11, t11, nullptr), 0);
    for (int i = 0; i < 11; ++i)
        EXPECT_NEAR(t11[i], c.GetCompensationValue(i * 10.0, nullptr), 1e-12) << i;
    // Another size computes a table of that size.
    ASSERT_EQ(c.GetCompensationTable(5, t5, nullptr), 0);
    EXPECT_NEAR(t5[2], c.GetCompensationValue(50.0, nullptr), 1e-12);
    // A dot-gain table size of 0 leaves the dot gain out of the recalculation; asking still
    // computes it.
    ASSERT_EQ(c.SetDotGainTableSize(0), 0);
    ASSERT_EQ(c.SetSmoothing(0.02), 0);
    EXPECT_TRUE(c.DotGainSegments().empty());
    EXPECT_NEAR(c.GetDotGainValue(50.0, nullptr), 66.0, 2.0);
    EXPECT_FALSE(c.DotGainSegments().empty());
    EXPECT_EQ(c.SetDotGainTableSize(1), -1);
}

} // namespace

TEST_F(DgcCalcTest, ConstructedFromMeasuredValuesAndLimits)
{
    std::vector<double> in, out;
    for (double t : {10.0, 30.0, 50.0, 70.0, 90.0}) {
        in.push_back(t);
        out.push_back(100.0 * (1.0 - std::pow(1.0 - t / 100.0, 1.6)));
    }
    const int32_t n = static_cast<int32_t>(in.size());
    DGC_TDGC plain(in.data(), out.data(), n, false, lib_);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.modified, 1);
    EXPECT_EQ(plain.MeasuredCount(), n + 2) << "the two end points beside the given pairs";

    DGC_TDGC limited(in.data(), out.data(), n, false, 4.0, 96.0, 1, 1.5, 1, lib_);
    ASSERT_EQ(limited.status, 0);
    EXPECT_EQ(limited.modified, 1);
    EXPECT_EQ(limited.MinValue(), 4.0);
    EXPECT_EQ(limited.MaxValue(), 96.0);
    EXPECT_EQ(limited.ZeroRange(), 1.5);
    // The same curve as one built step by step with the same limits.
    DGC_TDGC twin(lib_);
    std::vector<double> in2 = in, out2 = out;
    in2.insert(in2.begin(), 0.0);
    out2.insert(out2.begin(), 0.0);
    in2.push_back(100.0);
    out2.push_back(100.0);
    ASSERT_EQ(twin.AddMeasuredValues(n + 2, in2.data(), out2.data(), false), 0);
    ASSERT_EQ(twin.MeasuredCount(), n + 2);
    ASSERT_EQ(twin.SetMinValue(4.0), 0);
    ASSERT_EQ(twin.SetMaxValue(96.0), 0);
    ASSERT_EQ(twin.SetZeroRange(1.5), 0);
    double a[256], b[256];
    ASSERT_EQ(limited.GetCompensationTable(256, a, nullptr), 0);
    ASSERT_EQ(twin.GetCompensationTable(256, b, nullptr), 0);
    for (int i = 0; i < 256; ++i)
        EXPECT_NEAR(a[i], b[i], 1e-9) << i;

    // Refused input: no pairs where pairs are counted, numbers that are not finite.
    EXPECT_EQ(DGC_TDGC(nullptr, out.data(), n, false, lib_).status, -1);
    EXPECT_EQ(DGC_TDGC(in.data(), out.data(), n, false, NAN, 96.0, 1, 1.5, 1, lib_).status, -1);
    std::vector<double> bad = out;
    bad[2] = INFINITY;
    EXPECT_EQ(DGC_TDGC(in.data(), bad.data(), n, false, 4.0, 96.0, 1, 1.5, 1, lib_).status, -1);
    EXPECT_EQ(DGC_TDGC(in.data(), out.data(), -1, false, 4.0, 96.0, 1, 1.5, 1, lib_).status, -1);
}

// A single Curvallo press curve used as a curve: its answers, its refused definitions and
// the curve object it builds on first use.
#include "ccurve_curve.h"
#include "redido_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace CCurve;

namespace {

using CvDgcTest = qxtest::CurveLibTest;

TEST_F(CvDgcTest, AnswersFromThePressCurveBuiltOnFirstUse)
{
    DGC_TCVDGC curve('b', 30, 0.0, 1.0, lib_);
    EXPECT_EQ(curve.status, 0);
    EXPECT_EQ(curve.GetSeries(), 'B');
    EXPECT_EQ(curve.GetMidpoint(), 30);
    EXPECT_FALSE(curve.HasCurve());
    const double v = curve.GetCompensationValue(50.0, nullptr);
    EXPECT_TRUE(curve.HasCurve());
    EXPECT_NEAR(v, 30.0, 0.5);
    EXPECT_NEAR(curve.GetTone(v, nullptr), 50.0, 0.01);
    int32_t major = -1, minor = -1;
    curve.GetVersion(&major, &minor);
    EXPECT_EQ(major, 0);
    EXPECT_EQ(minor, 3);
    // A copy answers the same from a curve object of its own.
    DGC_TCVDGC copy(curve);
    EXPECT_FALSE(copy.HasCurve());
    EXPECT_EQ(copy.GetCompensationValue(50.0, nullptr), v);
    EXPECT_TRUE(copy.HasCurve());
}

TEST_F(CvDgcTest, TablesAndTheirEdgeCases)
{
    DGC_TCVDGC curve('D', 50, 0.0, 1.0, lib_);
    // A table of 0 values asked with a buffer fills 256.
    std::vector<double> table(300, -7.0);
    ASSERT_EQ(curve.GetCompensationTable(0, table.data(), nullptr), 0);
    EXPECT_EQ(table[0], curve.GetCompensationValue(0.0, nullptr));
    EXPECT_NEAR(table[255], curve.GetCompensationValue(100.0, nullptr), 1e-12);
    EXPECT_EQ(table[256], -7.0);
    EXPECT_EQ(curve.GetCompensationTable(11, nullptr, nullptr), 0);
    double eleven[11];
    ASSERT_EQ(curve.GetCompensationTable(11, eleven, nullptr), 0);
    EXPECT_NEAR(eleven[5], curve.GetCompensationValue(50.0, nullptr), 1e-12);
    const double in[] = {0.0, 25.0, 50.0, 100.0};
    double out[4];
    ASSERT_EQ(curve.GetCompensationValues(4, in, out, nullptr), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out[i], curve.GetCompensationValue(in[i], nullptr)) << i;
    // Dot gain and files are not for this kind.
    EXPECT_EQ(curve.GetDotGainValue(50.0, nullptr), -1.0);
    EXPECT_EQ(curve.GetDotGainTable(11, eleven, nullptr), -100);
    EXPECT_EQ(curve.GetDotGainValues(4, in, out, nullptr), -100);
    char *bytes = reinterpret_cast<char *>(&curve);
    EXPECT_EQ(curve.GetBytestream(&bytes), -100);
    EXPECT_EQ(bytes, nullptr);
}

TEST_F(CvDgcTest, ARefusedDefinitionAnswersNothing)
{
    ClearMessages();
    DGC_TCVDGC curve('B', 10, 0.0, 1.0, lib_);
    EXPECT_EQ(curve.status, -57);
    EXPECT_EQ(CCurve_GetLastError(lib_), -57);
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages().back().severity, 2);
    EXPECT_EQ(curve.GetCompensationValue(50.0, nullptr), -1.0);
    EXPECT_EQ(curve.GetTone(50.0, nullptr), -1.0);
    double table[5];
    EXPECT_EQ(curve.GetCompensationTable(5, table, nullptr), -1);
    const double in[] = {10.0, 20.0};
    double out[2] = {0.0, 0.0};
    EXPECT_EQ(curve.GetCompensationValues(2, in, out, nullptr), -1);
    EXPECT_EQ(out[0], -1.0);
    EXPECT_EQ(out[1], 0.0); // the walk ends at the first failed value
    EXPECT_EQ(curve.BuildCurve(), -1);
    EXPECT_FALSE(curve.HasCurve());
    // Z in either case is the "none" definition, without error.
    for (char z : {'Z', 'z'}) {
        DGC_TCVDGC none(z, 50, 0.0, 1.0, lib_);
        EXPECT_EQ(none.status, 0) << z;
        EXPECT_EQ(none.Definition().GetCanonicalText(), "<none>") << z;
    }
}

} // namespace

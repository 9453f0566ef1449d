// The curve-name registry: one number per distinct name for the life of the process.
#include <gtest/gtest.h>

#include <string>

#include "odlquorpdf_curvenames.h"

TEST(OdlQuorPdfCurveNames, NumbersOncePerProcess) {
  // Names of this test only, so that the numbers are new whatever ran before in the process.
  const int32_t first = ODLQUORPDF_CurveNameNumber("test-curve Alpha");
  const int32_t second = ODLQUORPDF_CurveNameNumber("test-curve Beta");
  EXPECT_GE(first, 1);
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(ODLQUORPDF_CurveNameNumber("test-curve Alpha"), first);
  // Letter case counts.
  const int32_t upper = ODLQUORPDF_CurveNameNumber("TEST-CURVE ALPHA");
  EXPECT_EQ(upper, second + 1);
  // The empty name is a name like any other; null is the empty name.
  const int32_t empty = ODLQUORPDF_CurveNameNumber("");
  EXPECT_NE(empty, first);
  EXPECT_EQ(ODLQUORPDF_CurveNameNumber(nullptr), empty);
  EXPECT_EQ(ODLQUORPDF_CurveNameNumber("test-curve Beta"), second);
  // Many names: every one keeps its number.
  int32_t numbers[100];
  for (int i = 0; i < 100; ++i) numbers[i] = ODLQUORPDF_CurveNameNumber(("test-curve " + std::to_string(i)).c_str());
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(ODLQUORPDF_CurveNameNumber(("test-curve " + std::to_string(i)).c_str()), numbers[i]);
  EXPECT_EQ(numbers[99], numbers[0] + 99);
}

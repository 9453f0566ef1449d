// The list helpers when memory runs out: the program's allocator can be told to refuse one size
// of request, as the system's allocator does when memory is exhausted.
#include "../../../imageio/tests/refusing_allocator.h"

#include <gtest/gtest.h>

#include "reuse/reuse_list.h"

namespace {

TEST(LinInterpNoMemory, RefusedPointAnswersMinusOneAndKeepsThePoints) {
  LIN_INTERP* li = lin_interp_double_new(0, nullptr);
  ASSERT_NE(li, nullptr);
  ASSERT_EQ(lin_interp_double_addp(li, 10, 100), 0);
  int answer = 0;
  {
    // The second point needs room for two values of each column (16 bytes).
    qxtest::Refused refused(2 * sizeof(double), true);
    answer = lin_interp_double_addp(li, 0, 0);
  }
  EXPECT_EQ(answer, -1);
  ASSERT_EQ(lin_interp_count(li), 1);
  double x = 0, y = 0;
  ASSERT_EQ(lin_interp_getp(li, 0, &x, &y), 0);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 100);
  // With memory back, points go in as before and the interpolator works.
  ASSERT_EQ(lin_interp_double_addp(li, 0, 0), 0);
  ASSERT_EQ(lin_interp_double_addp(li, 20, 120), 0);
  ASSERT_EQ(lin_interp_count(li), 3);
  ASSERT_EQ(lin_interp_eval(li, 5, &y), 0);
  EXPECT_DOUBLE_EQ(y, 50);
  lin_interp_double_free(li);
}

}  // namespace

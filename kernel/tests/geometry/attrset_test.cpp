// Attribute sets: order, inline and zone storage, duplicates, negative values, clearing.
#include "geometry/attrset.h"

#include <gtest/gtest.h>

#include <vector>

#include "reuse/reuse_zone.h"

namespace {

std::vector<int> Values(const ATTRSET& s) {
  const std::int16_t* v = ATTRSET_values(&s);
  return std::vector<int>(v, v + s.count);
}

}  // namespace

TEST(AttrSet, OrderInlineThenArrayAndDuplicates) {
  ASSERT_EQ(ATTRSET_set_zone(), 1);
  ATTRSET s;
  ATTRSET_init(&s);
  EXPECT_EQ(ATTRSET_contains(&s, 0), 0);
  ATTRSET_add(&s, 7);
  ATTRSET_add(&s, 3);
  EXPECT_EQ(Values(s), (std::vector<int>{3, 7}));
  EXPECT_EQ(s.s.inl[0], 3);  // still inline
  ATTRSET_add(&s, 5);
  EXPECT_EQ(Values(s), (std::vector<int>{3, 5, 7}));
  EXPECT_NE(ATTRSET_values(&s), s.s.inl);
  const std::int16_t* array = s.s.values;
  ATTRSET_add(&s, 5);  // present: nothing allocated, nothing moved
  EXPECT_EQ(s.s.values, array);
  EXPECT_EQ(ATTRSET_count(&s), 3);
  for (int a : {9, 0, 4095, 6}) ATTRSET_add(&s, a);
  EXPECT_EQ(Values(s), (std::vector<int>{0, 3, 5, 6, 7, 9, 4095}));
  for (int a : {0, 3, 5, 6, 7, 9, 4095}) {
    EXPECT_EQ(ATTRSET_contains(&s, a), 1) << a;
    EXPECT_EQ(ATTRSET_member(&s, a), 1) << a;
  }
  for (int a : {1, 8, 4094}) EXPECT_EQ(ATTRSET_contains(&s, a) + ATTRSET_member(&s, a), 0) << a;
  ATTRSET_clear(&s);
  EXPECT_EQ(ATTRSET_count(&s), 0);
}

TEST(AttrSet, NegativeValueAndClearOfTwo) {
  ASSERT_EQ(ATTRSET_set_zone(), 1);
  ATTRSET s;
  ATTRSET_init_one(&s, 4);
  testing::internal::CaptureStdout();
  ATTRSET_add(&s, -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "neg attr -1\n");
  EXPECT_EQ(Values(s), (std::vector<int>{4}));
  ATTRSET_add(&s, 2);
  EXPECT_EQ(Values(s), (std::vector<int>{2, 4}));
  ATTRSET_clear(&s);  // two inline values: nothing to release
  EXPECT_EQ(ATTRSET_count(&s), 0);
  ATTRSET_add(&s, 1);
  EXPECT_EQ(Values(s), (std::vector<int>{1}));
  ATTRSET z;
  ATTRSET_init_one(&z, 3);
  EXPECT_EQ(ATTRSET_count(ATTRSET_zero(&z)), 0);
}

// Values and counts are 16-bit: a value beyond 32767 (which would wrap round to a negative one)
// and a value that would make the count wrap are refused with a message and change nothing.
TEST(AttrSet, ValuesAndCountsBeyondSixteenBitsAreRefused) {
  ASSERT_EQ(ATTRSET_set_zone(), 1);
  ATTRSET s;
  ATTRSET_init(&s);
  for (int a : {5, 1, 32767}) ATTRSET_add(&s, a);
  testing::internal::CaptureStdout();
  ATTRSET_add(&s, 32768);
  ATTRSET_add(&s, 65536 + 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "attr 32768 out of range\nattr 65538 out of range\n");
  EXPECT_EQ(Values(s), (std::vector<int>{1, 5, 32767}));
  EXPECT_EQ(ATTRSET_contains(&s, 2), 0);
  ATTRSET_clear(&s);
  for (int a = 0; a < 32767; ++a) ATTRSET_add(&s, a);
  ASSERT_EQ(ATTRSET_count(&s), 32767);
  testing::internal::CaptureStdout();
  ATTRSET_add(&s, 32767);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "attr 32767 out of range\n");
  EXPECT_EQ(ATTRSET_count(&s), 32767);
  EXPECT_EQ(ATTRSET_contains(&s, 32766), 1);
  ATTRSET_add(&s, 100);  // present: nothing to do, no message
  EXPECT_EQ(ATTRSET_count(&s), 32767);
  ATTRSET_clear(&s);
}

// The tables' helpers: the growth rule, records read into larger and smaller memory records,
// and reported read failures.
#include "libgro/groutils.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "libgro/grodispatch.h"
#include "vuro/control_baseclass.h"

namespace {

TEST(GroUtils, GrowthRule) {
  void* array = nullptr;
  int32_t capacity = 0;
  EXPECT_EQ(gro_grow_array(1, 0, 20, 4, &array, &capacity), 2);
  EXPECT_EQ(capacity, 20);
  // Index 19 is the last free place of 20, so nothing is reallocated and the result is 1 instead
  // of 2.
  EXPECT_EQ(gro_grow_array(1, 19, 20, 4, &array, &capacity), 1);
  static_cast<int32_t*>(array)[19] = 7;
  // A full array grows by half, 20 to 30, keeping its old elements and zeroing the new ones.
  EXPECT_EQ(gro_grow_array(1, 20, 20, 4, &array, &capacity), 2);
  EXPECT_EQ(capacity, 30);
  EXPECT_EQ(static_cast<int32_t*>(array)[19], 7);
  EXPECT_EQ(static_cast<int32_t*>(array)[29], 0);
  void* other = nullptr;
  int32_t c2 = 20;
  other = std::calloc(20, 1);
  // Fifteen more elements exceed the half of 20, so the capacity becomes 20 + 15 = 35.
  EXPECT_EQ(gro_grow_array(15, 20, 20, 1, &other, &c2), 2);
  EXPECT_EQ(c2, 35);
  std::free(array);
  std::free(other);
}

TEST(GroUtils, RecordsAndReportedFailures) {
  const int32_t one = 1;
  VURO_CtlOption(gro_controller(), "SILENT", &one, kVURO_Integer);
  FILE* f = std::tmpfile();
  for (int i = 0; i < 20; ++i) std::fputc(i, f);
  std::rewind(f);
  uint8_t small[8];
  const GRO_Layout page[] = {{1, 4}, {2, 2}, {0, 0}};
  // The file record has 16 bytes but memory takes 8: bytes 0 to 7 are stored and 8 to 15 skipped,
  // so the next read gives 16.
  EXPECT_EQ(gro_read_record(f, small, 16, 8, page), 1);
  EXPECT_EQ(small[7], 7);
  EXPECT_EQ(gro_read_byte(f), 16);
  uint8_t large[8];
  // Here the file record is shorter: bytes 17 and 18 are stored and the remaining six are zeroed.
  EXPECT_EQ(gro_read_record(f, large, 2, 8, nullptr), 1);
  EXPECT_EQ(large[1], 18);
  EXPECT_EQ(large[2], 0);
  const int before = VURO_CtlGetCount(gro_controller(), 3);
  EXPECT_EQ(gro_read_u16(f), 19);  // one byte left: reported, the value so far kept
  uint8_t rest[4];
  EXPECT_EQ(gro_read_block(f, rest, 4), 0);
  EXPECT_EQ(VURO_CtlGetCount(gro_controller(), 3), before + 2);
  EXPECT_EQ(gro_check_format(0), 0);
  std::fclose(f);
}

}  // namespace

// The merge box index: list and tree answers against a direct scan, touching boxes, the
// quantisation of wide extents (never missing an overlap) and clamping.
#include "geometry/mrgbox.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

struct Box {
  std::int32_t a0, a1, b0, b1;
};

bool Meet(const Box& p, const Box& q) { return !(p.a1 < q.a0 || p.a0 > q.a1 || p.b1 < q.b0 || p.b0 > q.b1); }

}  // namespace

TEST(MergeBoxIndex, ListAndTreeAgreeWithADirectScan) {
  for (std::int32_t extent : {30000, 100000, 1073741823}) {
    for (int count : {1, 40, 41, 300}) {
      std::mt19937 rng(static_cast<unsigned>(count * 7 + extent));
      std::uniform_int_distribution<std::int32_t> pos(-extent, extent - extent / 20);
      std::uniform_int_distribution<std::int32_t> len(0, extent / 20);
      MRGBOX* x = MRGBOX_create(-extent, extent, -extent, extent);
      ASSERT_NE(x, nullptr);
      std::vector<Box> boxes;
      for (int i = 0; i < count; ++i) {
        const std::int32_t a = pos(rng), b = pos(rng);
        boxes.push_back({a, a + len(rng), b, b + len(rng)});
        ASSERT_NE(MRGBOX_insert(x, &boxes, boxes.back().a0, boxes.back().a1, boxes.back().b0, boxes.back().b1),
                  nullptr);
      }
      ASSERT_EQ(MRGBOX_build(x), 0);
      EXPECT_EQ(x->root != nullptr, count > 40) << count;
      // A few boxes more after the build go into the tree (or the list).
      for (int i = 0; i < 5; ++i) {
        const std::int32_t a = pos(rng), b = pos(rng);
        boxes.push_back({a, a + len(rng), b, b + len(rng)});
        MRGBOX_insert(x, &boxes, boxes.back().a0, boxes.back().a1, boxes.back().b0, boxes.back().b1);
      }
      int hits = 0;
      for (int i = 0; i < 400; ++i) {
        const std::int32_t a = pos(rng), b = pos(rng);
        const Box q{a, a + len(rng) / 4, b, b + len(rng) / 4};
        bool direct = false;
        for (const Box& p : boxes) direct = direct || Meet(p, q);
        const int got = MRGBOX_overlaps(x, q.a0, q.a1, q.b0, q.b1);
        if (extent <= 32765) {
          EXPECT_EQ(got, direct ? 1 : 0) << extent << " " << count << " " << i;
        } else if (direct) {
          EXPECT_EQ(got, 1) << extent << " " << count << " " << i;  // a real overlap is never missed
        }
        hits += got;
      }
      if (count >= 40) {
        EXPECT_GT(hits, 0);
      }
      MRGBOX_destroy(&x);
      EXPECT_EQ(x, nullptr);
    }
  }
}

TEST(MergeBoxIndex, TouchingQuantisationAndClamping) {
  MRGBOX* x = MRGBOX_create(0, 1000, 0, 1000);
  EXPECT_EQ(x->scaled, 0);
  MRGBOX_insert(x, nullptr, 10, 20, 10, 20);
  MRGBOX_build(x);
  EXPECT_EQ(MRGBOX_overlaps(x, 20, 30, 15, 16), 1);  // an edge touches
  EXPECT_EQ(MRGBOX_overlaps(x, 21, 30, 15, 16), 0);
  EXPECT_EQ(MRGBOX_quantise(x, 0, -5, 0), -32767);
  EXPECT_EQ(MRGBOX_quantise(x, 1, 5000, 1), 32766);
  MRGBOX_destroy(&x);

  // [-100000, 100000]: two halvings; boxes one unit apart may touch after quantisation.
  x = MRGBOX_create(-100000, 100000, 0, 10);
  EXPECT_EQ(x->scaled, 1);
  EXPECT_EQ(x->shift[0], 2);
  EXPECT_EQ(MRGBOX_quantise(x, 0, 7, 0), 1);  // minimum rounds down
  EXPECT_EQ(MRGBOX_quantise(x, 0, 5, 1), 2);  // maximum rounds up
  MRGBOX_insert(x, nullptr, 0, 5, 0, 10);
  MRGBOX_build(x);
  EXPECT_EQ(MRGBOX_overlaps(x, 7, 9, 0, 10), 1);
  EXPECT_EQ(MRGBOX_overlaps(x, 20, 30, 0, 10), 0);
  MRGBOX_destroy(&x);
}

// Box objects: unit-axis matrices under transforms, containment, distance and the
// corner-and-edge pick.
#include "model/bxo.h"

#include "containers/sgenlist.h"
#include "kernel_test_util.h"

namespace {

void FreePick(void** p) {
  KRN_free(*p);
  *p = nullptr;
}

}  // namespace

TEST(Boxes, ScalingGrowsTheSidesAndKeepsUnitAxes) {
  KERNEL_setup_classes();
  OBJ* b = BXO_new(LWQ_FPoint{1, 1}, LWQ_FPoint{4, 0}, LWQ_FPoint{0, 2});
  LWQ_TMatrix s;
  LWQ_MatrixScale(&s, 2, 3);
  OBJ_transform(b, &s);
  BXO* x = reinterpret_cast<BXO*>(b);
  EXPECT_FLOAT_EQ(x->width, 8);
  EXPECT_FLOAT_EQ(x->height, 6);
  EXPECT_DOUBLE_EQ(x->matrix.a, 1);
  EXPECT_DOUBLE_EQ(x->matrix.d, 1);
  EXPECT_DOUBLE_EQ(x->matrix.tx, 2);
  float c[8];
  BXO_get_corners(b, c);
  EXPECT_FLOAT_EQ(c[4], 10);
  EXPECT_FLOAT_EQ(c[5], 9);
  // On the edge: inside, at distance 0.
  EXPECT_EQ(BXO_contains(b, LWQ_FPoint{2, 5}), 1);
  EXPECT_DOUBLE_EQ(BXO_distance(b, LWQ_FPoint{2, 5}), 0);
  EXPECT_EQ(BXO_contains(b, LWQ_FPoint{1, 5}), 0);
  EXPECT_DOUBLE_EQ(BXO_distance(b, LWQ_FPoint{1, 5}), 1);
  EXPECT_DOUBLE_EQ(BXO_distance(b, LWQ_FPoint{4, 5}), -2);
  // Near a corner: the corner record and the ends of both edges that meet there.
  SGL* picks = SGL_new();
  EXPECT_EQ(OBJ_class(b)->hit_test(b, LWQ_FPoint{2.01f, 3.01f}, 0.1, picks), 1);
  ASSERT_EQ(picks->count, 3u);
  const BXO_PICK* first = reinterpret_cast<const BXO_PICK*>(picks->first);
  EXPECT_EQ(first->edge, 0);
  EXPECT_EQ(first->t, 0);
  SGL_delete(&picks, &FreePick);
  char text[16];
  OBJ_class(b)->describe(b, 0, text);
  EXPECT_STREQ(text, "Box");
  OBJ_delete(&b);
}

// The walks of contours after building, closing in each mode, opening and changing form: the
// sequence of moveto, lineto and curveto calls each gives.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "kernel_test_util.h"
#include "tools/contour.h"

namespace {

std::string gWalk;
void Num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  gWalk += b;
}
void MoveTo(double x, double y) {
  gWalk += "M";
  Num(x);
  gWalk += ",";
  Num(y);
  gWalk += " ";
}
void LineTo(double x, double y) {
  gWalk += "L";
  Num(x);
  gWalk += ",";
  Num(y);
  gWalk += " ";
}
void CurveTo(double, double, double, double, double x, double y) {
  gWalk += "C";
  Num(x);
  gWalk += ",";
  Num(y);
  gWalk += " ";
}
std::string Walk(OBJ* c) {
  gWalk.clear();
  CNT_walk(c, &MoveTo, &LineTo, &CurveTo, nullptr);
  return gWalk;
}

OBJ* Vector(std::initializer_list<LWQ_FPoint> points) {
  OBJ* c = CNT_new_vector(0);
  bool first = true;
  for (LWQ_FPoint p : points) {
    if (first)
      CNT_moveto(c, p);
    else
      CNT_lineto(c, p);
    first = false;
  }
  return c;
}

class ContourWalk : public KernelTest {
 protected:
  void SetUp() override { KERNEL_setup_classes(); }
};

const LWQ_FPoint P0{0, 0}, P1{10, 0}, P2{10, 10};

}  // namespace

TEST_F(ContourWalk, EmptyAndSinglePointContours) {
  OBJ* c = CNT_new_vector(0);
  EXPECT_EQ(Walk(c), "");
  CNT_SEG_ITER it;
  CNT_SEGMENT s;
  CNT_seg_iter_init(&it, c);
  EXPECT_EQ(CNT_seg_iter_next(&it, &s), 0);
  CNT_close(c);
  EXPECT_EQ(CNT_is_closed(c), 1);
  EXPECT_EQ(CNT_count(c), 0);
  CNT_free(&c);
  // One point, closed: one zero-length line from the point to itself.
  OBJ* one = Vector({P1});
  CNT_close(one);
  CNT_seg_iter_init(&it, one);
  ASSERT_EQ(CNT_seg_iter_next(&it, &s), 1);
  EXPECT_EQ(s.p[0], P1);
  EXPECT_EQ(s.p[1], P1);
  EXPECT_EQ(CNT_seg_iter_next(&it, &s), 0);
  CNT_free(&one);
}

TEST_F(ContourWalk, OpenClosedAndReopenedVectorContours) {
  OBJ* c = Vector({P0, P1, P2});
  EXPECT_EQ(Walk(c), "M0,0 L10,0 L10,10 ");
  CNT_close(c);
  EXPECT_EQ(CNT_count(c), 3);
  EXPECT_EQ(Walk(c), "M0,0 L10,0 L10,10 L0,0 ");
  // Opening and closing again gives the same walk.
  CNT_open(c);
  CNT_close(c);
  EXPECT_EQ(Walk(c), "M0,0 L10,0 L10,10 L0,0 ");
  CNT_free(&c);
  // A stored closing point is merged.
  OBJ* d = Vector({P0, P1, P2, P0});
  CNT_close(d);
  EXPECT_EQ(CNT_count(d), 3);
  EXPECT_EQ(Walk(d), "M0,0 L10,0 L10,10 L0,0 ");
  CNT_free(&d);
}

// A last point 0.0005 from the first in x: mode 1 merges within the tolerance, mode 0 only
// exact duplicates; modes 2 and 3 move one end onto the other before merging.
TEST_F(ContourWalk, ClosingModesAtALastPointNearTheFirst) {
  const LWQ_FPoint q{0.0005f, 0};
  struct Case {
    int mode;
    const char* walk;
  };
  char expect1[96], expect0[96];
  std::snprintf(expect1, sizeof expect1, "M%g,0 L10,0 L10,10 L%g,0 ", double(q.x), double(q.x));
  std::snprintf(expect0, sizeof expect0, "M0,0 L10,0 L10,10 L%g,0 L0,0 ", double(q.x));
  for (const Case& k : {Case{0, expect0}, Case{1, expect1}, Case{2, expect1}, Case{3, "M0,0 L10,0 L10,10 L0,0 "}}) {
    SCOPED_TRACE(k.mode);
    OBJ* c = Vector({P0, P1, P2, q});
    CNT_close_mode(c, k.mode);
    EXPECT_EQ(Walk(c), k.walk);
    CNT_free(&c);
  }
  // Far ends: mode 2 moves the first point onto the last, mode 3 the last onto the first.
  for (int mode : {2, 3}) {
    SCOPED_TRACE(mode);
    OBJ* c = Vector({P0, P1, P2});
    CNT_close_mode(c, mode);
    EXPECT_EQ(Walk(c), mode == 2 ? "M10,10 L10,0 L10,10 " : "M0,0 L10,0 L0,0 ");
    CNT_free(&c);
  }
}

// A curve on a vector contour turns it into segment form, its earlier points line nodes; made
// vector again, only the curve's end point stays of the curve.
TEST_F(ContourWalk, CurvesChangeTheFormAndVectorFormKeepsTheirEndPoints) {
  OBJ* c = Vector({P0, P1});
  ASSERT_EQ(CNT_is_vector(c), 1);
  CNT_curveto(c, LWQ_FPoint{20, 0}, LWQ_FPoint{20, 10}, P2);
  EXPECT_EQ(CNT_is_vector(c), 0);
  EXPECT_EQ(Walk(c), "M0,0 L10,0 C10,10 ");
  CNT_make_vector(c);
  EXPECT_EQ(CNT_is_vector(c), 1);
  EXPECT_EQ(CNT_count(c), 3);
  EXPECT_EQ(Walk(c), "M0,0 L10,0 L10,10 ");
  CNT_free(&c);
}

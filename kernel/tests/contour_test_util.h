// Helpers shared by the contour tests: points along segment descriptors, the segments of a
// contour, and a fixture that sets up the classes and frees the contours a test keeps.
#pragma once

#include <vector>

#include "ZADaduBase/LWQCurves.h"
#include "kernel_test_util.h"
#include "model/superclass.h"
#include "tools/contour.h"

// The point at t of a line (kind 1) or cubic (kind 3) descriptor.
inline LWQ_FPoint SegmentPoint(const CNT_SEGMENT& s, double t) {
  if (s.kind == 1) return LWQ_PointLerp(s.p[0], s.p[1], t);
  const LWQ_TPoint cp[4] = {{s.p[0].x, s.p[0].y}, {s.p[1].x, s.p[1].y}, {s.p[2].x, s.p[2].y}, {s.p[3].x, s.p[3].y}};
  const LWQ_TPoint p = LWQ_BezierPoint(cp, t);
  return {static_cast<float>(p.x), static_cast<float>(p.y)};
}

inline std::vector<CNT_SEGMENT> ContourSegments(OBJ* c) {
  std::vector<CNT_SEGMENT> out;
  CNT_SEG_ITER it;
  CNT_SEGMENT s;
  for (CNT_seg_iter_init(&it, c); CNT_seg_iter_next(&it, &s);) out.push_back(s);
  return out;
}

class ContourTest : public KernelTest {
 protected:
  void SetUp() override { KERNEL_setup_classes(); }
  void TearDown() override {
    for (OBJ* o : made) CNT_free(&o);
  }
  OBJ* Keep(OBJ* c) {
    made.push_back(c);
    return c;
  }
  std::vector<OBJ*> made;
};

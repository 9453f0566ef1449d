// The containment check of the contour tree, shared by the tests that edit an exact map: every
// contour below a bounded one lies within it. A hole lies within its region's outer boundary and
// an island within the hole around it; a contour whose cycle leaves its parent's cycle sits in
// the wrong place in the tree, however sound the links are.
#pragma once
#include "graph/Records.h"
#include "thin/Measures.h"

#include <gtest/gtest.h>

#include <vector>

namespace pmtest {

// No vertex of a child's ring lies outside its parent's ring (an island's outer boundary may
// run along the hole around it). The root (the universe) has no ring and bounds everything.
// Siblings do not nest.
inline void CheckContainment(GeoMapper::TRatGraph& g) {
  using GeoMapper::TRatContour;
  std::vector<TRatContour*> stack{g.Root()};
  while (!stack.empty()) {
    TRatContour* c = stack.back();
    stack.pop_back();
    const bool bounded = c != g.Root() && (c->kind == TRatContour::kClosedOuter || c->kind == TRatContour::kClosedHole);
    for (TRatContour* k = c->firstChild; k != nullptr; k = k->nextSibling) {
      stack.push_back(k);
      if (!bounded) continue;
      const std::vector<GeoMapper::TExactPoint> ring = GeoMapper::ExactContourRing(k);
      for (const GeoMapper::TExactPoint& v : ring) {
        const int where = GeoMapper::ContainsPoint(c, v.ToRatPoint());
        EXPECT_GE(where, 0) << "a contour of the tree reaches outside its parent";
      }
    }
    // Siblings bound disjoint faces: no vertex of one lies strictly inside another.
    for (TRatContour* k = c->firstChild; k != nullptr; k = k->nextSibling) {
      if (k->kind != TRatContour::kClosedOuter && k->kind != TRatContour::kClosedHole) continue;
      const std::vector<GeoMapper::TExactPoint> ring = GeoMapper::ExactContourRing(k);
      for (TRatContour* o = c->firstChild; o != nullptr; o = o->nextSibling) {
        if (o == k || (o->kind != TRatContour::kClosedOuter && o->kind != TRatContour::kClosedHole)) continue;
        for (const GeoMapper::TExactPoint& v : ring)
          EXPECT_LE(GeoMapper::ContainsPoint(o, v.ToRatPoint()), 0) << "a contour lies inside a sibling";
      }
    }
  }
}

}  // namespace pmtest

// Names under which the planar map engine asks for the exact point and segment services; each
// is a thin adapter over the operation the library already has.
#pragma once

#include <ADT/RatPoint.h>
#include <ADT/Segment.h>

#include <cstdint>

namespace ADT {

// Sweep order of two vertices: y first, then x.
inline int CompareVertices(const TIntPoint* i1, const TRatPoint* r1, const TIntPoint* i2, const TRatPoint* r2) {
  return ComparePoints(i1, r1, i2, r2);
}
inline int CompareVertices(const TRatPoint& a, const TRatPoint& b) { return ComparePoints(a, b); }
inline int CompareVertices(const TIntPoint& a, const TRatPoint& b) { return ComparePoints(a, b); }
inline int CompareVertices(const TRatPoint& a, const TIntPoint& b) { return ComparePoints(a, b); }

// Sign of (p2 - p4) x (p3 - p1); with p2 = p3 the turn p1 -> p2 -> p4.
inline int Orientation(const TRatPoint& p1, const TRatPoint& p2, const TRatPoint& p3, const TRatPoint& p4) {
  return -TRatPoint::Turn(p1, p4, p3, p2);
}

// x of the segment's line at the height of p (dy != 0).
inline TRational CrossingAtY(const TIntSegment& s, const TIntPoint& p) {
  TRational x;
  s.XAt(p, x);
  return x;
}

inline bool SegmentMeetsBox(const TIntSegment& s, const TIntBox& box) { return s.IntersectsBox(box); }

// The two points are the same point (exactly).
inline bool SameIntRatPoint(const TIntPoint& a, const TRatPoint& b) { return ComparePoints(a, b) == 0; }

// The integer vector a - b.
inline void PointDifference(TIntPoint& out, const TIntPoint& a, const TIntPoint& b) {
  out = {TIntSegment::Wrap(std::int64_t{a.x} - b.x), TIntSegment::Wrap(std::int64_t{a.y} - b.y)};
}

// Sign of (p.x - x) dy - (p.y - y) dx: which side of the segment's line p lies on (0 on it).
inline int SideOfIntSegment(const TIntSegment& s, const TIntPoint& p) { return s.Side(p); }
inline int SideOfIntSegment(const TIntSegment& s, const TRatPoint& p) { return s.Side(p); }
// The same for the exact segment from a to b.
inline int SideOfRatSegment(const TRatPoint& a, const TRatPoint& b, const TIntPoint& p) {
  return TRatSegment(a, b).Side(p);
}
inline int SideOfRatSegment(const TRatPoint& a, const TRatPoint& b, const TRatPoint& p) {
  return TRatSegment(a, b).Side(p);
}

// 0: the closed segments have no common point; 1: one (written to point); -1: they overlap.
inline int IntersectIntSegments(const TIntSegment& a, const TIntSegment& b, TRatPoint* point) {
  return a.IntersectionPoint(b, point);
}

// Squared distance of p to the closed segment (to its start for a segment of length 0).
inline double SquaredDistanceToSegment(const TIntSegment& s, const TIntPoint& p) { return s.SquaredDistance(p); }

// The segment comparator of the sweeps: the sweep position and side, comparing two segments
// along the horizontal line through the position.
using TIntSweepLine = TSweepOrder;

}  // namespace ADT

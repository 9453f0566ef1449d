// Exact segments: the integer segment (start point and direction in 32-bit coordinates) and
// the rational segment (two rational end points), with their side, intersection, ray,
// containment and parameter operations, the sweep-line order and the hot-pixel tests of snap
// rounding. Every product is formed in big integers; nothing rounds.
//
// Coordinates must lie strictly between -2^30 and 2^30 (differences and doubled coordinates
// are formed in 32 bits). Parameters t are rationals with point = A + t D.
#pragma once

#include <ADT/BigInt.h>
#include <ADT/BoxTree.h>
#include <ADT/Point.h>
#include <ADT/RatPoint.h>

#include <cstdint>
#include <iosfwd>

namespace ADT {

struct TIntSegment {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t dx = 0;
  std::int32_t dy = 0;

  // Differences and sums wrap around in 32 bits (coordinates within the range limit never do).
  static TIntSegment FromPoints(const TIntPoint& a, const TIntPoint& b) {
    return {a.x, a.y, Wrap(std::int64_t{b.x} - a.x), Wrap(std::int64_t{b.y} - a.y)};
  }
  TIntPoint Start() const { return {x, y}; }
  TIntPoint End() const { return {Wrap(std::int64_t{x} + dx), Wrap(std::int64_t{y} + dy)}; }
  static std::int32_t Wrap(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

  // Sign of cross(P - A, D): +1 right of the directed segment (y up), 0 on its line.
  int Side(const TIntPoint& p) const;
  int Side(const TRatPoint& p) const;  // 0 when W is 0
  int Side(const TRational& px, const TRational& py) const;
  bool SameSide(const TIntPoint& p, const TIntPoint& q) const;
  // Sign of cross(D1, D2).
  int TurnSign(const TIntSegment& other) const;
  bool IsParallel(const TIntSegment& other) const;

  // 0: the closed segments do not meet; 1: one common point (written); -1: collinear overlap.
  int IntersectionPoint(const TIntSegment& other, TRatPoint* point) const;
  // 1: the open ray from other's start along its direction meets this closed segment (t
  // written); 0: no meeting; -1: the ray is parallel and on this segment's line.
  int RayParameter(const TIntSegment& other, TRational* t) const;
  int RayParameter(const TRatPoint& origin, std::int32_t a, std::int32_t b, TRational* t) const;
  // 1: the lines meet (t written, no range check); 0: parallel; -1: the same line.
  int LineParameter(const TIntSegment& other, TRational* t) const;
  // True when the turn from this to other is positive and the closed segments meet.
  bool Crosses(const TIntSegment& other, TRatPoint* point = nullptr) const;
  bool Contains(const TRatPoint& p) const;
  void Parameter(const TRatPoint& p, TRational& t) const;
  void ProjectionParameter(const TIntPoint& p, TRational& t) const;
  void ProjectionParameter(const TRatPoint& p, TRational& t) const;
  void PointAt(const TRational& t, TRatPoint& point) const;

  // Sweep-line order at an event point (side a < 0: just below, > 0: just above, 0: equal).
  void XAt(const TIntPoint& p, TRational& x) const;
  void XAt(const TRatPoint& p, TRational& x) const;
  double XAt(const TDoublePoint& p) const;
  int CompareAt(const TIntSegment& other, const TIntPoint& p, std::int32_t a) const;
  int CompareAt(const TIntSegment& other, const TRatPoint& p, std::int32_t a) const;
  int CompareAt(const TIntSegment& other, const TDoublePoint& p, std::int32_t a) const;
  bool Spans(const TIntPoint& p, std::int32_t a) const;
  bool Spans(const TRatPoint& p, std::int32_t a) const;

  // Hot pixels: the half-open unit square around an integer point.
  bool HitsHotPixel(const TIntPoint& p, const TRatPoint* from = nullptr, const TRatPoint* to = nullptr,
                    TRatPoint* point = nullptr) const;
  bool RayHitsHotPixel(const TIntPoint& p, const TRatPoint* from = nullptr, TRatPoint* point = nullptr) const;
  int HotPixelPosition(const TIntPoint& p, const TRatPoint* from = nullptr, const TRatPoint* to = nullptr,
                       TRatPoint* point = nullptr) const;
  bool HotPixelTest(const TIntPoint& p, const TRatPoint* from, const TRatPoint* to, TRatPoint* point, bool atFrom,
                    bool atTo) const;

  // Boxes and distances. The box is closed; outcodes decide most cases, Side at two corners
  // the rest.
  bool IntersectsBox(const TIntBox& box) const;
  // Cohen-Sutherland clipping with truncated integer crossings, each step on the already
  // rounded end points; false (destination untouched) when nothing of the segment is inside.
  bool ClipToBox(const TIntBox& box, TIntSegment& destination) const;
  // Squared distance from p to the closed segment, in doubles (for ranking candidates only).
  double SquaredDistance(const TIntPoint& p) const;
  static double SquaredDistance(const void* ignored, const TIntPoint& p, const TIntSegment& s);
  // The exact point of the part from `from` to `to` (whole segment when absent) nearest to p.
  TRatPoint ClosestPoint(const TIntPoint& p, const TRatPoint* from = nullptr, const TRatPoint* to = nullptr) const;
};

// True when TurnSign(s1, s2) + TurnSign(s2, s3) + TurnSign(s3, s1) > 0.
bool DirectionsCounterClockwise(const TIntSegment& s1, const TIntSegment& s2, const TIntSegment& s3);
// True when n >= 3 and every fan triple (e0, e[i-1], e[i]) turns counter-clockwise.
bool DirectionsInCounterClockwiseOrder(int n, const TIntSegment* const* e);

// Writes "(x,y),(x+dx,y+dy)".
std::ostream& operator<<(std::ostream& os, const TIntSegment& s);

class TRatSegment {
 public:
  TRatSegment() = default;
  TRatSegment(const TRatPoint& start, const TRatPoint& end) : fStart(start), fEnd(end) {}
  explicit TRatSegment(const TIntSegment& s) : fStart(s.Start()), fEnd(s.End()) {}

  const TRatPoint& Start() const { return fStart; }
  const TRatPoint& End() const { return fEnd; }

  int Side(const TIntPoint& p) const;
  int Side(const TRatPoint& p) const;
  int IntersectionPoint(const TRatSegment& other, TRatPoint* point) const;
  int RayParameter(const TRatSegment& other, TRational* t) const;
  int RayParameter(const TIntSegment& ray, TRational* t) const;
  // The destination is always written when the answer is true.
  bool Crosses(const TRatSegment& other, TRatPoint& point) const;
  bool Contains(const TRatPoint& p) const;
  void Parameter(const TRatPoint& p, TRational& t) const;
  void ProjectionParameter(const TRatPoint& p, TRational& t) const;
  void PointAt(const TRational& t, TRatPoint& point) const;

  bool HitsHotPixel(const TIntPoint& p, TRatPoint* point = nullptr) const;
  bool RayHitsHotPixel(const TIntPoint& p, TRatPoint* point = nullptr) const;
  bool HotPixelTest(const TIntPoint& p, TRatPoint* point, bool atStart, bool atEnd) const;

 private:
  TRatPoint fStart;
  TRatPoint fEnd;
};

// Writes the start point, "," and the end point.
std::ostream& operator<<(std::ostream& os, const TRatSegment& s);

// Sweep binders: the current event point (integer or rational, or none for the integer point
// (0, 0)) and the side selector, forwarded to the segment ordering.
struct TSweepOrder {
  const void* point = nullptr;
  std::uint8_t pointIsInteger = 1;
  std::int32_t side = 0;
  int operator()(const TIntSegment& s1, const TIntSegment& s2) const;
};

struct TSweepX {
  const void* point = nullptr;
  std::uint8_t pointIsInteger = 1;
  std::int32_t side = 0;
  void operator()(TRational& x, const TIntSegment& s) const;
};

struct TSweepSpan {
  const void* point = nullptr;
  std::uint8_t pointIsInteger = 1;
  std::int32_t side = 0;
  bool operator()(const TIntSegment& s) const;
};

}  // namespace ADT

// The order of the rounding sweep's active list and the geometric questions that sweep asks
// about where a segment lies at the current sweep position, all in exact arithmetic.
//
// The rounding sweep runs over the finished exact map's chains from low y to high y. Its keys
// (`TSegment2`) are either a segment of an exact chain or a tolerance edge: the left side
// x = u - 1/2 of the unit cell centred on the integer point (u, v). Abscissae that meet
// tolerance edges are formed doubled (2x), so that half-integer abscissae and the half-integer
// row lines y = v +- 1/2 compare exactly with integers.
//
// The position is a point (integer or exact) and a side mode:
//   0      the horizontal line through the point; keys meeting exactly there compare equal;
//   1, 2   that line just above the point;   -1, -2  just below it;
//   9, -9  the row line y = doubledRow / 2 (the top and the bottom edge of a cell).
// Outside the row modes the part of the line left of the point counts as already swept and
// the part right of it as not yet swept; at the point itself the side mode decides.
#pragma once

#include "graph/Records.h"

#include <ADT/BigInt.h>
#include <ADT/Point.h>
#include <ADT/RatPoint.h>

#include <cstdint>
#include <iosfwd>

namespace GeoMapper {

// A key of the rounding sweep's active list.
struct TSegment2 {
  enum : std::uint8_t { kChainSegment = 0, kToleranceEdge = 1 };
  std::uint8_t kind = kChainSegment;
  // Chain segment: from vertex `index` to vertex `index + 1` of the chain (0 the start cut
  // point, 1..n the input points, n + 1 the end cut point).
  const TRatCutChain* chain = nullptr;
  std::int32_t index = 0;
  // Tolerance edge: the cell centre (u, v); the edge stands at x = u - 1/2.
  ADT::TIntPoint point{};
  // The comparator's long-double copy of the chain segment's ends (x, y of the tail, then of the
  // head), made on first use and kept while the key names the same segment.
  mutable const TRatCutChain* approxChain = nullptr;
  mutable std::int32_t approxIndex = -1;
  mutable long double approxEnds[4] = {0, 0, 0, 0};
  // The chain segment's integer support (see IntegerSupport), found on first use and kept while
  // the key names the same segment: state 1 found, -1 none, 0 not looked for.
  mutable const TRatCutChain* supportChain = nullptr;
  mutable std::int32_t supportIndex = -1;
  mutable std::int8_t supportState = 0;
  mutable ADT::TIntPoint support[2] = {};

  // IntegerSupport of the key's chain segment, through the key's copy.
  bool Support(ADT::TIntPoint& p1, ADT::TIntPoint& p2) const {
    if (chain == nullptr) return false;
    if (supportChain != chain || supportIndex != index || supportState == 0) FindSupport();
    if (supportState < 0) return false;
    p1 = support[0];
    p2 = support[1];
    return true;
  }
  void FindSupport() const;

  static TSegment2 Segment(const TRatCutChain* c, std::int32_t i) {
    TSegment2 k;
    k.kind = kChainSegment;
    k.chain = c;
    k.index = i;
    return k;
  }
  static TSegment2 Edge(ADT::TIntPoint p) {
    TSegment2 k;
    k.kind = kToleranceEdge;
    k.point = p;
    return k;
  }
  bool IsEdge() const { return kind != kChainSegment; }
  // A chain segment "(x,y)-(X,Y,W)" (input points as integers, cut points as exact points); a
  // tolerance edge "TOLERANCE EDGE OF (u,v)".
  void Print(std::ostream& os) const;
  // Whether this key and the key to its right cross: a chain segment passing through the
  // tolerance edge beside it, moving left through a cell's left side (this the edge, side 1)
  // or right through it (the right key the edge, side -1). Two edges or two chain segments
  // never cross. Gives the exact crossing point and an infinitesimal offset direction, which
  // points towards smaller x along the segment, both from the point pool.
  bool CrossesNeighbour(const TSegment2& right, TItemPool& pointPool, ADT::TRatPoint*& point, ADT::TRatPoint*& offset,
                        int* side) const;
};

// A segment between two exact points (tail P, head Q).
struct TRatSegment2 {
  ADT::TRatPoint P;
  ADT::TRatPoint Q;
};

// The integer support of a chain segment: the input segment of its point chain that carries it
// (for a segment starting at a start cut point, the input segment on which the cut point
// lies; for a chain from its start cut point straight to its end cut point, the input segment
// it was cut from, when both cut points lie on it and it is not horizontal). False when the chain
// has no input points there.
bool IntegerSupport(const TRatCutChain& chain, std::int32_t index, ADT::TIntPoint& p1, ADT::TIntPoint& p2);
// The big-integer form of a vertex of the map, which is already reduced (W > 0, no common
// factor): no gcd is taken.
ADT::TRatPoint RatPointOfVertex(const TExactPoint& p);
// Vertex i of the chain as an exact point ((0, 0, 1) when the chain has no such vertex).
ADT::TRatPoint ChainVertex(const TRatCutChain& chain, std::int32_t i);
// The exact segment from vertex i to vertex i + 1 of the chain.
TRatSegment2 ChainSegment(const TRatCutChain& chain, std::int32_t i);
// The order of two rationals used for inverse slopes, whose denominators may be 0: the sign of
// r.num s.den - s.num r.den, negated when the product of the denominators' signs is not
// positive.
int CompareSlopes(const ADT::TRational& r, const ADT::TRational& s);

class TRatSweepComparator {
 public:
  enum : std::int32_t { kRowAbove = 9, kRowBelow = -9 };

  // The position: an integer point (integer flag set) or an exact point, or none.
  bool integer = true;
  bool hasPoint = false;
  ADT::TIntPoint intPoint{};
  // The exact position in big integers; at a vertex given in its 128-bit form alone it is made
  // on first use (RatPosition).
  mutable ADT::TRatPoint ratPoint;
  std::int32_t doubledRow = 0;
  std::int32_t sideMode = 1;

  void SetInteger(ADT::TIntPoint p, std::int32_t mode) {
    integer = true;
    hasPoint = true;
    intPoint = p;
    sideMode = mode;
  }
  // The exact position is set here only (its y is kept approximately as well, for the
  // comparisons' floating-point filter).
  void SetExact(const ADT::TRatPoint& p, std::int32_t mode) {
    integer = false;
    hasPoint = true;
    ratPoint = p;
    ratPointMade = true;
    sideMode = mode;
    ratY = ADT::TBigInt::DivideToDouble(p.Y, p.W);
    exactPointState = 0;
    fixedState = 0;
  }
  // The same at a vertex of the map whose 128-bit form is known (no reduction needed later).
  void SetExactVertex(const ADT::TRatPoint& p, const TExactPoint& q, std::int32_t mode) {
    SetExact(p, mode);
    exactPoint = q;
    exactPointState = 1;
  }
  // At a vertex of the map given in its 128-bit form alone (W > 0, reduced): the big-integer
  // form waits until a comparison needs it, and the filter's y comes from the 128-bit form
  // (relative error below 2^-52 at 64 bits, within the filter's bound of at least 2^-50).
  void SetExactVertex(const TExactPoint& q, std::int32_t mode) {
    integer = false;
    hasPoint = true;
    ratPointMade = false;
    sideMode = mode;
    ratY = static_cast<double>(static_cast<long double>(q.Y) / static_cast<long double>(q.W));
    exactPoint = q;
    exactPointState = 1;
    fixedState = 0;
  }
  // The exact position in big integers (an exact position only).
  const ADT::TRatPoint& RatPosition() const {
    if (!ratPointMade) {
      ratPoint = RatPointOfVertex(exactPoint);
      ratPointMade = true;
    }
    return ratPoint;
  }
  // The bottom (mode -9, row line y - 1/2) or the top (mode 9, y + 1/2) edge of the cell
  // centred on c.
  void SetRow(ADT::TIntPoint c, std::int32_t mode) {
    SetInteger(c, mode);
    doubledRow = mode < 0 ? 2 * c.y - 1 : 2 * c.y + 1;
  }
  bool RowMode() const { return sideMode == kRowAbove || sideMode == kRowBelow; }

  // 2x (x) where the line of the integer segment P1 P2 meets the sweep line. A horizontal
  // segment in a row mode, which the row line never meets, stands at the end the sweep has
  // reached: its head when the row line lies above it, its tail when below.
  ADT::TRational DoubledAbscissa(ADT::TIntPoint p1, ADT::TIntPoint p2) const;
  ADT::TRational Abscissa(ADT::TIntPoint p1, ADT::TIntPoint p2) const;
  // x where the line of the exact segment meets the sweep line (horizontal segments in a row
  // mode as above).
  ADT::TRational RatAbscissa(const TRatSegment2& s) const;
  ADT::TRational KeyAbscissa(const TSegment2& key) const;

  // -1 when the point lies in the already swept part, 1 in the part not yet swept, 0 only in
  // mode 0 at the position point itself.
  int SideOf(const ADT::TRatPoint& s) const;
  bool SegmentReaches(ADT::TIntPoint p, ADT::TIntPoint q) const;
  bool RatSegmentReaches(const TRatSegment2& s) const;
  bool KeyReaches(const TSegment2& key) const;

  // -1 when a lies left of b at the sweep position, 1 right, 0 equal.
  int Compare(const TSegment2& a, const TSegment2& b) const;
  // Integer segments given as (x, y, dx, dy).
  int CompareSegments(std::int32_t ax, std::int32_t ay, std::int32_t adx, std::int32_t ady, std::int32_t bx,
                      std::int32_t by, std::int32_t bdx, std::int32_t bdy) const;
  // At an exact position that fits the map's 128-bit form the order is decided in 192-bit
  // integers; elsewhere, and for horizontal segments, by the big-rational form, which is also
  // given alone (the reference).
  int CompareIntSegments(ADT::TIntPoint a1, ADT::TIntPoint a2, ADT::TIntPoint b1, ADT::TIntPoint b2) const;
  int CompareIntSegmentsBig(ADT::TIntPoint a1, ADT::TIntPoint a2, ADT::TIntPoint b1, ADT::TIntPoint b2) const;
  // A tolerance edge at x = u - 1/2 against an integer segment, in the same two forms.
  int CompareEdgeWithIntSegment(std::int32_t u, ADT::TIntPoint p1, ADT::TIntPoint p2) const;
  int CompareEdgeWithIntSegmentBig(std::int32_t u, ADT::TIntPoint p1, ADT::TIntPoint p2) const;
  int CompareRatSegments(const TRatSegment2& a, const TRatSegment2& b) const;
  int CompareEdgeWithSegment(const TSegment2& edge, const TSegment2& key) const;
  int CompareEdgeWithRatSegment(const TSegment2& edge, const TRatSegment2& s) const;

  // "Below " / "Above " / "Cross ", "[mode]", then the point: "(x,y)" or "(X,Y,W) [x, y]".
  std::ostream& Print(std::ostream& os) const;

 private:
  // Where the chain segment meets the sweep line, approximately: x within err of the exact
  // abscissa. False when the filter cannot say (a segment that may not span the sweep line
  // strictly, such as a horizontal one or one ending on it, or no vertices): the exact forms
  // decide then.
  bool ApproxAbscissa(const TSegment2& key, long double& x, long double& err) const;
  // The filter's answer for an edge and a chain segment, and for two chain segments: -1, 1, or
  // 0 when only the exact comparison can tell.
  int FilterEdgeWithSegment(const TSegment2& edge, const TSegment2& key) const;
  int FilterSegments(const TSegment2& a, const TSegment2& b) const;
  int FilterMeeting(const TSegment2& a, const TSegment2& b) const;
  // Whether the vertex lies below (-1), on (0) or above (1) the sweep line; 2 when the filter
  // cannot tell.
  int ApproxSideOfLine(const TExactPoint& v) const;
  // The same for end `end` (0 tail, 1 head) of the key's segment whose approximate y is y: the
  // approximation decides when it is clearly off the line, the exact end otherwise.
  int ApproxSideOfEnd(const TSegment2& key, int end, long double y) const;
  // The key's approximate ends (see TSegment2::approxEnds); false when it has none.
  static bool ApproxEnds(const TSegment2& key);
  // The exact position in the map's 128-bit form, made on first use: false when it has none.
  bool ExactCopy() const;
  double ratY = 0.0;
  mutable bool ratPointMade = true;  // ratPoint holds the exact position
  mutable TExactPoint exactPoint;
  mutable std::int8_t exactPointState = 0;  // 0 not made yet, 1 made, -1 none
  // The order of two segments meeting on the sweep line at abscissa m (c2 the order of their
  // inverse slopes, not 0); p the position abscissa in the same scale as m.
  int OrderAtMeeting(const ADT::TRational& m, const ADT::TRational& p, int c2, bool aHorizontal,
                     bool bHorizontal) const;
  int OrderAtMeetingSign(int c, int c2, bool aHorizontal, bool bHorizontal) const;
  // Whether the position is exact and its 128-bit form lies within the fixed-width forms'
  // bounds (|X|, |Y| < 2^100).
  bool FixedPosition() const {
    if (!hasPoint || integer || RowMode()) return false;
    if (fixedState == 0) fixedState = FixedBounds() ? 1 : -1;
    return fixedState > 0;
  }
  bool FixedBounds() const;
  mutable std::int8_t fixedState = 0;  // FixedBounds of the exact position: 0 not asked yet
  // Where the integer segment's line meets the sweep line at the exact position: x = n / (d W),
  // d > 0 (a horizontal segment stands at the position itself).
  struct TFixedAbscissa {
    TWide n;
    std::int64_t d = 1;
  };
  TFixedAbscissa FixedAbscissa(ADT::TIntPoint p1, ADT::TIntPoint p2) const;
  ADT::TRational PositionAbscissa(bool doubled) const;
  // DoubledAbscissa as n / d with d > 0 in 128 bits, at an integer position or a row line
  // (false at an exact position).
  bool DoubledAbscissa128(ADT::TIntPoint p1, ADT::TIntPoint p2, int128& n, int128& d) const;
  ADT::TRational PositionY() const;
};

}  // namespace GeoMapper

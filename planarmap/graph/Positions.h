// Reading chains of the exact map: a position names one segment of a chain with a direction of
// travel, a vertex cursor visits a chain's vertices (optionally only those in a band of y), and
// the region prints walk a contour with positions. All are plain records on the caller's stack
// and own nothing; the chain they read must outlive them.
//
// Vertex numbering: vertex 0 is the start cut point, 1..n the chain's input points and n + 1
// the end cut point. first(k) is 0 when the chain has a start cut point, else 1; last(k) is
// n + 1 when it has an end cut point (cut kind 2), else n.
#pragma once

#include "exact/Rational.h"
#include "graph/Records.h"

#include <ADT/Segment.h>

#include <cstdint>
#include <iosfwd>

namespace GeoMapper {

// A vertex read from a chain: an input point (integer) or a cut point (exact). The reference
// of `Ref` points into this record.
struct TVertexValue {
  bool isInteger = true;
  ADT::TIntPoint ip{};
  ADT::TRatPoint rp;
  TVertexRef Ref() const {
    TVertexRef r;
    if (isInteger)
      r.ip = &ip;
    else
      r.rp = &rp;
    return r;
  }
  ADT::TRatPoint ToRatPoint() const { return isInteger ? ADT::TRatPoint(ip) : rp; }
};

// first(k) and last(k) of a chain.
int FirstVertex(const TRatCutChain& chain);
int LastVertex(const TRatCutChain& chain);
// Vertex a of the chain (false when it has none): input points as integers, cut points exact.
bool ReadVertex(const TRatCutChain& chain, int a, TVertexValue& out);

// The input point at stored index `index` of the point chain, which may lie beyond its ends
// (the walk as for the segment ids below); false off the input path.
bool PathPoint(const Input::TPointChain* pc, std::int64_t index, ADT::TIntPoint& out);
// The id of segment `segment` of the point chain (from stored point segment to segment + 1),
// which may lie beyond its ends: the walk goes on along the input path into the neighbouring
// point chains of the contour. `forward` tells whether the id runs along the travel (the
// point chain's rising stored order when alongStored, else against it). Id 0 and true (and
// false returned) off the input path or without ids.
bool PathSegmentId(const Input::TPointChain* pc, std::int64_t segment, bool alongStored, std::uint32_t& id,
                   bool& forward);

class TChainPosition {
 public:
  const TRatCutChain* chain = nullptr;
  std::int32_t index = 0;
  std::uint8_t direction = 1;  // 1: increasing vertex order along side 1; 0: decreasing, side 0

  TChainPosition() = default;
  TChainPosition(const TRatCutChain* c, std::int32_t i, std::uint8_t d) : chain(c), index(i), direction(d) {}
  // The position that starts the walk of a chain side: side 1 at its first segment forwards,
  // side 0 at its last segment backwards.
  static TChainPosition AtSideStart(const TRatCutChain* c, int side);

  bool IsValid() const;
  friend bool operator==(const TChainPosition& a, const TChainPosition& b) {
    return a.chain == b.chain && a.index == b.index && a.direction == b.direction;
  }

  // Tail (direction 1: vertex i, direction 0: vertex i + 1) and head; false for an invalid
  // position. A null output only reports validity.
  bool TailVertex(TVertexValue* out) const;
  bool HeadVertex(TVertexValue* out) const;
  // The segment that follows (precedes) along the same boundary, across side links at the
  // chain's ends. False when there is no link, when the link leads back to this same position
  // or when a vertex cannot be read. Each output may be null.
  bool Next(TVertexValue* tail, TVertexValue* head, TChainPosition* position) const;
  bool Previous(TVertexValue* tail, TVertexValue* head, TChainPosition* position) const;
  // The input segment that carries this one, directed along the travel: (p(i), p(i + 1)) for
  // direction 1 and (p(i + 1), p(i)) for direction 0, p(k) the point chain's point for vertex k
  // (for k = 0 the point just before the first input point, for k = n + 1 the one just after
  // the last). The tail and head cut points are given where those vertices are cut points (null
  // where they are input points). False without a point chain or input points.
  bool SupportSegment(ADT::TIntSegment* segment, const TExactPoint** tailCut, const TExactPoint** headCut) const;
  // The segment as two exact points (tail, then head). A null output only checks the vertices.
  bool ExactSegment(ADT::TRatSegment* out) const;
  // The direction from tail to head: the supporting input segment's integer difference, else
  // the exact difference made integral (by the weights, with their signs) and divided by its
  // greatest common divisor. False without readable vertices.
  bool Direction(ADT::TBigInt& dx, ADT::TBigInt& dy) const;
  // How this segment meets the other's: 0 not at all, 1 in one point (written when asked), -1
  // along a stretch. In integers when both are input segments without cut points, else exactly.
  int Intersect(const TChainPosition& other, ADT::TRatPoint* point) const;
  // P lies on the closed segment: in integers when it is an input segment without cut points,
  // else exactly; false for an invalid position.
  bool Contains(const ADT::TRatPoint& p) const;
  // Sign of (P.x - A.x)(B.y - A.y) - (P.y - A.y)(B.x - A.x) for A = tail, B = head, exactly
  // (+1: P right of the travel); 0 for an invalid position.
  int SideOf(const TVertexRef& p) const;
  // The exact point at parameter t of the segment (0 tail, 1 head), through the supporting
  // input segment where there is one; (0, 0) for an invalid position.
  ADT::TRatPoint PointAt(const ADT::TRational& t) const;
  // The parameter of a point lying on the segment (0 tail, 1 head); 0 for an invalid position.
  ADT::TRational ParameterOf(const TVertexRef& p) const;
  // Where the segment meets a line: 1 when it does in one point of the closed segment (its
  // parameter, 0 tail, 1 head, written), 0 when it does not (parallel, or the lines meet
  // beyond an end), -1 when the segment lies on the line. The line is a point and an integer
  // direction (worked in integers when the segment is an input segment without cut points) or
  // two distinct exact points; a degenerate line or an unreadable segment gives 0.
  int CrossParameter(const ADT::TIntSegment& line, ADT::TRational& t) const;
  int CrossParameter(const ADT::TRatPoint& p, const ADT::TRatPoint& q, ADT::TRational& t) const;
};

class TChainVertexCursor {
 public:
  const TRatCutChain* chain = nullptr;
  std::int32_t current = 0;
  std::int32_t stop = -1;
  std::int32_t low = -1;   // first input-point index: vertices below it are the start cut point
  std::int32_t high = -1;  // last input-point index: vertices above it are the end cut point
  std::uint8_t forward = 1;

  // Every vertex from first(k) to last(k) (forward) or back, leaving out the first (last)
  // vertex when asked. A chain of cut kind 0 yields nothing.
  void Init(const TRatCutChain* c, bool forwards, bool includeFirst, bool includeLast);
  // Only the run of vertices whose y lies in [yMin, yMax], with the vertex just before and the
  // vertex just after the run when asked (found by two binary searches, compared exactly).
  void InitWindow(const TRatCutChain* c, bool forwards, std::int32_t yMin, std::int32_t yMax, bool extendBefore,
                  bool extendAfter);
  bool Next(TVertexValue* vertex, std::int32_t* vertexIndex);

 private:
  void SetRange(const TRatCutChain* c, bool forwards, std::int32_t from, std::int32_t to);
};

// The boundary of a contour from its start side, backwards: each step yields the current
// side and moves to the side before it (the previous link of that side). It ends back at the
// start side or where a link is missing; a bounded number of steps (twice the chain count of
// the chain's list, and more) stops a walk whose links never lead back.
class TBoundaryWalk {
 public:
  explicit TBoundaryWalk(const TRatContour* node);
  bool Next(TChainSideRef& out);

 private:
  TChainSideRef fStart;
  TChainSideRef fAt;
  std::int64_t fLeft = 0;
};
using BoundaryWalk = TBoundaryWalk;

// Region prints: "Fill: " with the region's fill, "Contour: " and the outer boundary, "Hole: "
// and each hole, one plot point a line; a hole prints its whole region.
void PrintBoundary(const TRatContour* contour, std::ostream& os);
void PrintRegion(const TRatContour* contour, std::ostream& os);
void PrintRegion(const TRatContour* contour);
// True when every chain on the region's boundaries (outer contour and holes) has origin code 1
// (flag bits 7-8), that is carries no fill of its own; true for a region without chains.
bool OnlyNonFillChains(const TRatContour* region);

}  // namespace GeoMapper

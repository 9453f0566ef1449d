// Reading the vertices and segments of the built map's chains and boundaries: the input point
// and segment id behind each vertex and segment of a chain, a cursor over one chain's vertices
// or segments, and iterators over the vertices and segments of a boundary (a run of chains
// joined where exactly two chains meet, query/Queries.h). All read the graph and change
// nothing; the graph must outlive them and stay unedited while they run.
#pragma once

#include "graph/Positions.h"
#include "query/Queries.h"

#include <cstdint>
#include <memory>

namespace GeoMapper::Query {

// Exactly one other chain meets the chain's start (end) vertex, continuing its direction of
// travel (it ends where this one starts, or starts where this one ends), and the two run along
// one input point run of one point chain across that vertex.
bool StartTest(const TIntCutChain& chain);
bool EndTest(const TIntCutChain& chain);

// The input point behind vertex a of the chain: input point a (1..n); for a = 0 with a start
// point the point just before the run, for a = n + 1 with an end point the one just after it;
// null without a point chain or input points, and for other indices.
const ADT::TIntPoint* GetInputPoint(const TIntCutChain& chain, std::int32_t a);

// The input segment id of segment k (vertex k to k + 1) of the chain walked forward (or
// backward), and whether the travel runs the way the segment was given. The chain's start and
// end marks name segments with stored ids of their own; marks aside, segments outside the
// marks are id 1, segments off a point chain with ids take the input segment of the chain's
// own edge record (0 when it has none). Either output may be null.
void GetSegmentInfo(const TIntCutChain& chain, std::int32_t k, bool forward, std::int32_t* id, bool* sameDirection);

// A cursor over the vertices (indices 0 start point, 1..n input points, n + 1 end point) or the
// segments of one chain, forward (rising index) or backward. Owns nothing.
struct TChainCursor {
  const TIntCutChain* chain = nullptr;
  std::int32_t current = -1;
  std::int32_t stop = -2;
  std::int32_t low = -1;   // index of the first input point (1); below it the start point
  std::int32_t high = -1;  // index of the last input point (n); above it the end point
  std::uint8_t forward = 1;

  // The vertices first(k) to last(k), forward or back; includeFirst false leaves out the first
  // vertex in the direction of travel, includeLast false the last one. A chain of cut kind 0
  // yields nothing.
  void InitVertices(const TIntCutChain* c, bool forwards, bool includeFirst, bool includeLast);
  // The vertex at the current index, its index, and one step on; false past the stop index.
  bool NextVertex(TVertexValue* vertex, std::int32_t* index);
  // The same as an integer point (an exact vertex taken to the nearest integer point).
  bool NextVertex(ADT::TIntPoint* point, std::int32_t* index);
  // The segments from s0 (0 with a start point, else 1) to s1 (n with an end point, else
  // n - 1), forward or back. A chain whose cut kind is not 2 yields none.
  void InitSegments(const TIntCutChain* c, bool forwards);
  // The current segment's two vertices in the order of travel, its input segment id and
  // direction (GetSegmentInfo), and one step on; false when the range is used up. Each
  // output may be null.
  bool NextSegment(ADT::TIntPoint* from, ADT::TIntPoint* to, std::int32_t* id, bool* sameDirection);

 private:
  void SetEmpty(const TIntCutChain* c, bool forwards);
};

// The vertices of a boundary in the direction of its walk (forward) or against it. A vertex
// shared by two chains comes once; a closed boundary gives its first vertex again at the end.
class TBoundaryPointIterator {
 public:
  TBoundaryPointIterator(const TBoundary& boundary, bool forward);
  bool Next(ADT::TIntPoint& point);

 private:
  bool StepChain();

  bool fForward = true;
  std::uint8_t fSide = 1;
  const TIntCutChain* fChain = nullptr;
  bool fDone = true;
  std::unique_ptr<TChainCursor> fCursor;
  TChainSide fFirst;
  TChainSide fLast;
  std::int64_t fSteps = 0;
};

// The segments of a boundary in the direction of its walk (forward) or against it, each with
// its end points in the order of travel, its input segment id and direction flag.
class TBoundarySegmentIterator {
 public:
  TBoundarySegmentIterator(const TBoundary& boundary, bool forward);
  bool Next(ADT::TIntPoint& from, ADT::TIntPoint& to, std::int32_t* id = nullptr, bool* sameDirection = nullptr);

 private:
  bool StepChain();

  bool fForward = true;
  std::uint8_t fSide = 1;
  const TIntCutChain* fChain = nullptr;
  bool fDone = true;
  std::unique_ptr<TChainCursor> fCursor;
  TChainSide fFirst;
  TChainSide fLast;
  std::int64_t fSteps = 0;
};

}  // namespace GeoMapper::Query

namespace GeoMapper {
// The segments of one chain in the direction of travel (TChainCursor::InitSegments).
using TChainSegmentIterator = Query::TChainCursor;
}  // namespace GeoMapper

// Revision of a built map by an intersection engine: every vertex of the map (and every small
// closed loop) is described to the engine as a list of edge ends, each a window of the input
// segments along its edge toward the vertex; the engine's answers are kept in the chains'
// start and end markers. Also the chain reading that this needs: the input segment a chain
// lies on, its segment ids along the input path, continuation of one input run from chain to
// chain, and turning around a vertex.
//
// A chain of the map runs edge by edge along the input segments of its point chain (edge j on
// the segment after the one of edge j - 1), so a window position is an input segment of the
// chain's point chain: entry 2 the segment of the chain's edge at the vertex, the others the
// segments before and after it along the point chain (id 0 outside it).
#pragma once

#include "exact/Rational.h"
#include "graph/Records.h"
#include "query/Engine.h"

#include <ADT/Segment.h>

#include <cstdint>

namespace GeoMapper {

// Markers of a chain: start -1 and end 32767 not yet revised; start 32767 and end -1 revised
// with nothing replaced; otherwise the run position where the engine's id takes over at that
// end, with the id in startValue / endValue.
namespace Revision {

constexpr std::int16_t kStartUnrevised = -1;
constexpr std::int16_t kEndUnrevised = 32767;

// A chain end: 0 its start, 1 its end.
struct TChainEnd {
  TRatCutChain* chain = nullptr;
  int end = 0;
  friend bool operator==(const TChainEnd&, const TChainEnd&) = default;
};

// Euclidean distance by the Moler-Morrison iteration (no overflow for large coordinates).
double Distance(double ax, double ay, double bx, double by);
double Distance(const TExactPoint& a, const TExactPoint& b);
// Of two vertices, each an integer or an exact point (coordinates converted to double).
double Distance(const TVertexRef& a, const TVertexRef& b);

// Index in its point chain of the input segment that holds edge j of the chain (in vertex
// order), -1 when the chain has no point chain or none of its segments holds that edge.
std::int32_t EdgeSegmentIndex(const TRatCutChain& chain, int j);
// The segment of the chain's first edge.
std::int32_t InputSegmentIndex(const TRatCutChain& chain);
// The segment of the chain's edge at that end (its first edge at the start, its last at the end).
std::int32_t SegmentIndexAt(const TChainEnd& e);
// Segment id of segment `index` of the chain's point chain and its direction flag for travel in
// the point chain's stored order (forward) or against it; id 0 and flag true outside the chain
// or without ids.
bool SegmentIdOf(const Input::TPointChain& pc, std::int32_t index, bool forward, std::uint32_t& id, bool& same);
// The exact vertex at a chain end.
TExactPoint VertexOf(const TChainEnd& e);
// The chain end met next when turning around the vertex of e (none when a link is missing).
TChainEnd TurnAround(const TChainEnd& e);
// B continues A at their common vertex as the next piece of the same input run: both on one
// point chain, on the same input segment or on neighbouring ones, meeting at that vertex.
bool IsContinuation(const TChainEnd& a, const TChainEnd& b);
// Exactly one other chain meets the chain at that end, and it continues the chain's run.
bool CanJoinAtStart(const TRatCutChain& chain);
bool CanJoinAtEnd(const TRatCutChain& chain);

// Fills one edge end for a chain end (window of 5, vertex entry 2). The two integer segments
// ending at the vertex are written to `segments` (two entries) when given and valid: the two
// halves of the input segment when the vertex lies strictly inside it, else the input segments
// on both sides of the input point.
void BuildEdgeEnd(const TChainEnd& e, TEdgeEnd& out, ADT::TIntSegment* segments = nullptr);
// Stores the engine's answer for one chain end.
void WriteBack(const TChainEnd& e, const TEdgeEnd& edge);

// One engine call for the closed cycle of the chain's side 0, without vertex; whether the
// engine answered.
bool ResolveLoop(TRatCutChain& chain, TIntersectionEngine& engine);
// One engine call for all chain ends at the vertex of the chain's start (0) or end (1).
bool ResolveVertex(TRatCutChain& chain, int end, TIntersectionEngine& engine);
// Both passes over the map, then every vertex once, from one of its chains. The first hands
// over small loops: chains of one segment not yet revised that either have no point chain and
// are at most twice `limit` long (or longer with at least three other chains on their two
// faces' boundaries together), or have one, exactly two other chains on each face's boundary
// and, round both of their vertices, a chain that continues their input run. The number of
// engine calls answered.
std::int32_t ApplyEngine(TRatGraph& map, TIntersectionEngine& engine, double limit);

// The id that an end's marker names (0: none).
std::uint32_t ResultId(const TRatCutChain& chain, int end);
bool IsRevised(const TRatCutChain& chain, int end);

}  // namespace Revision
}  // namespace GeoMapper

// The curve pipeline around the planar map: paths with double coordinates and cubic curves go
// in through the curve approximation's input engine (optionally bounded to a clip box by a
// rough clipper); an intersection engine then visits every vertex of the exact map and works
// out, from the recorded input geometry of the edges meeting there, the exact point where they
// meet (a shared input point, or the intersection of the two source lines or curves near the
// vertex, or the vertex itself), giving every edge end a split or chain identifier that the map
// keeps in its chains' markers; the selected regions come back through the output engine with
// the input geometry and those exact points restored.
#pragma once

#include "build/Graph.h"
#include "query/Engine.h"
#include "query/Queries.h"

#include <ADT/ContourEngine.h>
#include <ADT/CurveApprox.h>
#include <ADT/RoughClipper.h>

#include <cstdint>
#include <memory>

namespace CurveApprox {

class TIntersectionEngine : public GeoMapper::TIntersectionEngine {
 public:
  explicit TIntersectionEngine(TApproxStore& store) : GeoMapper::TIntersectionEngine(4, 5), fStore(store) {}
  // Not recording: the edges keep their ids. Otherwise a common input point of every edge
  // end, else the exact meeting of the two source geometries nearest the vertex, else the
  // vertex itself (clamped into the boxes of the straight segments there); every edge end gets
  // a split or chain id for its geometry up to that point. False only without a vertex and
  // without an answer.
  bool ResolveVertex(GeoMapper::TEdgeEnd* ends, const ADT::TIntPoint* vertex, const ADT::TRatPoint* ratVertex) override;

  // How the vertices were answered.
  std::int32_t commonPoints = 0;
  std::int32_t intersections = 0;
  std::int32_t fallbacks = 0;
  // Exact intersections found by attempt: 0 the chains' own vertex entries, 1 to 24 the
  // neighbouring ones.
  std::int32_t AttemptsUsed(int attempt) const { return attempt >= 0 && attempt <= 24 ? fAttemptsUsed[attempt] : 0; }

 private:
  bool CommonEndPoint(GeoMapper::TEdgeEnd** ends, std::size_t n);
  bool ExactIntersection(GeoMapper::TEdgeEnd** ends, std::size_t n);
  bool Fallback(GeoMapper::TEdgeEnd** ends, std::size_t n, const ADT::TIntPoint* vertex,
                const ADT::TRatPoint* ratVertex);
  // Gives the edge end the geometry up to point x, on window entry k at parameter t: a split of
  // that entry (or of the edge's earlier split), behind a chain of the entries from the vertex
  // entry when k lies beyond it.
  void Record(GeoMapper::TEdgeEnd& e, const TDoublePoint* x, std::int32_t k, double t, bool exact);
  TApproxStore& fStore;
  std::int32_t fAttemptsUsed[25] = {};
};

}  // namespace CurveApprox

namespace GeoMapper {

// The input stage into one path: double points and curves in, flattened integer points with
// identifiers out; with a clip box (user units) bounded by a rough clipper of four corners.
class TCurveInput {
 public:
  TCurveInput(CurveApprox::TApproxStore& store, Input::TPath& path, const CurveApprox::TDoublePoint* clipMin = nullptr,
              const CurveApprox::TDoublePoint* clipMax = nullptr);
  ADT::TContourEngine& Engine() { return *fInput; }

 private:
  std::unique_ptr<CurveApprox::TInputEngine> fInput;
};

// Builds the map of an expression over curve input; when the store records, the map is the exact
// one and the intersection engine (the given one, else one of its own) revises it, its split
// and chain ids staying in the map's chain markers for the output.
std::unique_ptr<TGraph> BuildCurveGraph(const TExpression* expression, CurveApprox::TApproxStore& store,
                                        const TGraphOptions* options = nullptr,
                                        CurveApprox::TIntersectionEngine* engine = nullptr);
// The same over an input stack.
std::unique_ptr<TGraph> BuildCurveGraph(Input::TStack& stack, CurveApprox::TApproxStore& store,
                                        const TGraphOptions* options = nullptr,
                                        CurveApprox::TIntersectionEngine* engine = nullptr);

// One piece of a contour as the output writes it: the line to `to` with the id of its geometry.
struct TCurveStep {
  TExactPoint to;
  std::uint32_t id = 0;
  bool forward = true;
};
// The contour's edges from the start of its start chain's side, each chain's edges in travel
// order; where an intersection engine answered at a chain's end, its id replaces the ids of the
// edges it covers (from the marker's position to that end) in one step. Consecutive edges of
// one id become one step. `store`, when given, settles chains both of whose answers cover an
// edge (the later one starts where the earlier ends and stands for both).
std::vector<TCurveStep> CurveStepsOfContour(const TRatContour& contour, const CurveApprox::TApproxStore* store,
                                            TExactPoint* startPoint = nullptr);
// Start(closed), MoveTo, SegmentId and LineTo per step (the last back to the start), EndClose;
// points in integer units.
void WriteCurveContour(const TRatContour& contour, const CurveApprox::TApproxStore& store,
                       ADT::TVectorContourEngine& out);
// The contours of the selected regions (outer contour, then holes) with the input geometry
// restored, in user units.
void WriteCurveRegions(const TGraph& graph, const CurveApprox::TApproxStore& store,
                       const Query::TRegionSelector& selector, ADT::TContourEngine& target);

}  // namespace GeoMapper

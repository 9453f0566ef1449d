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
#include "round/IntChains.h"
#include "query/Engine.h"
#include "query/Queries.h"

#include <ADT/ContourEngine.h>
#include <ADT/CurveApprox.h>
#include <ADT/RoughClipper.h>

#include <cstdint>
#include <memory>
#include <vector>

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

  // The counts above, taken and put back (a build that runs the engine twice counts once).
  struct TCounts {
    std::int32_t commonPoints = 0, intersections = 0, fallbacks = 0;
    std::int32_t attempts[25] = {};
  };
  TCounts Counts() const {
    TCounts c{commonPoints, intersections, fallbacks, {}};
    for (int i = 0; i < 25; ++i) c.attempts[i] = fAttemptsUsed[i];
    return c;
  }
  void SetCounts(const TCounts& c) {
    commonPoints = c.commonPoints;
    intersections = c.intersections;
    fallbacks = c.fallbacks;
    for (int i = 0; i < 25; ++i) fAttemptsUsed[i] = c.attempts[i];
  }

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

// What one edge of a chain stands for in the curve output: the id of its geometry (the engine's
// answer at a chain end when that answer covers the edge, else its input segment's id), whether
// that geometry runs the chain's way (start to end), and which answer it is (0 none, 1 the
// start's, 2 the end's).
struct TEdgeCurveId {
  std::uint32_t id = 0;
  bool forward = true;
  int answer = 0;
};
// Per edge of the chain, in vertex order. `store`, when given, settles chains both of whose
// answers cover an edge (the later one starts where the earlier ends and stands for both). A
// grid chain with sources kept beside it (`TCutChainList::EdgeSources`) takes those instead.
std::vector<TEdgeCurveId> CurveIdsOfChain(const TRatCutChain& chain, const CurveApprox::TApproxStore* store);

// The intersection engine run on the exact map between the builder's two phases; every step of
// the integer map made along that map then takes the curve id its exact edge has there, so the
// engine's answers reach the integer map's output, and the store notes the grid points where
// each id's run along an exact chain begins and ends (the cells of its exact vertices).
class TCurveRevision : public TRatGraphEditor {
 public:
  TCurveRevision(CurveApprox::TApproxStore& store, CurveApprox::TIntersectionEngine& engine, double limit)
      : fStore(store), fEngine(engine), fLimit(limit) {}
  void Edit(TRatGraphEditContext& context, TFillPool& pool, Input::TStackStore& store) override;
  void RoundedAlongMap(const std::vector<TRoundedStep>& steps) override;
  // The integer map's steps took the curve ids (the map was made along the exact one).
  bool Carried() const { return fCarried; }
  // The integer map it was carried to was linked inside the rounding sweep.
  bool LinkedInSweep() const { return fLinkedInSweep; }

 private:
  void NoteRunEnds(const TRatCutChain& chain, const std::vector<TEdgeCurveId>& ids);
  CurveApprox::TApproxStore& fStore;
  CurveApprox::TIntersectionEngine& fEngine;
  double fLimit;
  bool fCarried = false;
  bool fLinkedInSweep = false;
  const TGraphBuilder* fBuilder = nullptr;
};

// Builds the map of an expression over curve input. When the store records, the intersection
// engine (the given one, else one of its own) revises the exact map: with keepRational that
// map is the one handed out, its split and chain ids in the chains' markers; else the integer
// map made along it is, each step carrying its exact edge's curve id. Should the integer map
// not be made along the exact map (snap rounding), the exact map is built and handed out.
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
// Consecutive steps of one id, also across chains and round the contour's start, are one step.
// On the integer map (`gridVertices`), a run of one id that the contour enters or leaves away
// from its geometry's ends (a grid vertex inside an exact edge, or copies of two exact edges
// rounded onto one) goes out as straight steps of id 0 through the map's vertices instead.
// Every boundary contour of the region (outer boundary, then holes) into a contour engine as
// its curve steps (above): Start, MoveTo, SegmentId and LineTo per step, EndClose. An exact
// vertex goes out in doubles. `gridVertices` as for CurveStepsOfContour (the graph's map is
// the integer map). The form the path splitter feeds a curve approximation output engine.
void OutputRegion(const Query::TRegion& region, ADT::TVectorContourEngine& engine,
                  const CurveApprox::TApproxStore* store, bool gridVertices);
std::vector<TCurveStep> CurveStepsOfContour(const TRatContour& contour, const CurveApprox::TApproxStore* store,
                                            TExactPoint* startPoint = nullptr, bool gridVertices = false);
// Start(closed), MoveTo, SegmentId and LineTo per step (the last back to the start), EndClose;
// points in integer units.
void WriteCurveContour(const TRatContour& contour, const CurveApprox::TApproxStore& store,
                       ADT::TVectorContourEngine& out, bool gridVertices = false);
// The contours of the selected regions (outer contour, then holes) with the input geometry
// restored, in user units.
void WriteCurveRegions(const TGraph& graph, const CurveApprox::TApproxStore& store,
                       const Query::TRegionSelector& selector, ADT::TContourEngine& target);

}  // namespace GeoMapper

// The expression factory of the boolean operations (see quor2gma_factory.h).
#include "bridge/quor2gma_factory.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bridge/quor2gma.h"
#include "bridge/quor2gma_progress.h"
#include "build/Graph.h"
#include "containers/sgenlist.h"
#include "input/Stack.h"
#include "model/cntobj.h"
#include "model/object.h"
#include "query/CurveEngine.h"
#include "query/CurveOutput.h"
#include "tools/contour.h"
#include "ZADaduBase/LWQGeometry.h"

#include "bridge/gma2quor.h"

// The result is not ten plus the fill rule: 2 gives 13 and 3 gives 12. Every value outside 1 to 3,
// zero included, falls back to 10.
std::int32_t QUOR2GMA_WindingRule(std::int32_t fillRule) {
  switch (fillRule) {
    case 1:
      return 11;
    case 2:
      return 13;
    case 3:
      return 12;
    default:
      return 10;
  }
}

namespace {

// A kernel point through the matrix as the kernel maps it (single precision), then widened.
ADT::TDoublePoint Mapped(const LWQ_FPoint& p, const LWQ_TMatrix* m) {
  float x = p.x, y = p.y;
  // The matrix works on the floats in place; a null matrix leaves the point as it is.
  if (m != nullptr) LWQ_MatrixTransformXY(m, &x, &y);
  return {x, y};
}

// Calls f(kind, points) for each segment of each closed contour: kind 0 the move to p[0],
// 1 a line to p[1], 3 a cubic p[1], p[2], p[3]; kind -1 the end of a contour.
// A filter, when given, passes the contours that are fed.
template <class F>
void ForClosedContours(OBJ* object, F f, const QUOR2GMA_TContourFilter* filter = nullptr) {
  if (object == nullptr) return;
  OBJ_ITER it;
  OBJ_child_iter_first(&it, object);
  OBJ* contour = nullptr;
  while (OBJ_child_iter_next(&it, &contour)) {
    // Open contours are dropped before the filter is asked, so a filter only ever sees closed
    // ones.
    if (!CNT_is_closed(contour)) continue;
    if (filter != nullptr && !filter->passes(contour, filter->data)) continue;
    CNT_SEG_ITER si;
    CNT_seg_iter_init(&si, contour);
    LWQ_FPoint first{};
    // A contour without a first point makes no calls at all, so each move reported to f is matched
    // by an end.
    if (!CNT_seg_iter_point(&si, &first)) continue;
    // Four copies of the first point let f be given a full array for the move and the end too, as
    // for a segment.
    const LWQ_FPoint start[4] = {first, first, first, first};
    f(0, start);
    CNT_SEGMENT seg;
    while (CNT_seg_iter_next(&si, &seg)) f(seg.kind == 3 ? 3 : 1, seg.p);
    f(-1, start);
  }
}

}  // namespace

// Each contour becomes Start, MoveTo, its lines and curves, then EndClose. The p[0] of a segment
// is not sent, since the engine already stands there after the previous call.
void QUOR2GMA_FeedClosedContours(OBJ* object, ADT::TContourEngine& engine, const LWQ_TMatrix* matrix,
                                 const QUOR2GMA_TContourFilter* filter) {
  ForClosedContours(
      object,
      [&](int kind, const LWQ_FPoint* p) {
        if (kind == 0) {
          engine.Start(false);
          const ADT::TDoublePoint q = Mapped(p[0], matrix);
          engine.MoveTo(q.x, q.y);
        } else if (kind == 1) {
          const ADT::TDoublePoint q = Mapped(p[1], matrix);
          engine.LineTo(q.x, q.y);
        } else if (kind == 3) {
          const ADT::TDoublePoint a = Mapped(p[1], matrix), b = Mapped(p[2], matrix), c = Mapped(p[3], matrix);
          engine.CurveTo(a.x, a.y, b.x, b.y, c.x, c.y);
        } else {
          engine.EndClose();
        }
      },
      filter);
}

// The box is ordered x min, x max, y min, y max. Cubics count with their control points, so it
// encloses the curve but can be larger than it. Without a closed contour it stays inverted (min
// +infinity, max -infinity), which Intersection uses to recognize an empty operand.
void QUOR2GMA_MeasureObject(OBJ* object, double box[4]) {
  box[0] = box[2] = HUGE_VAL;
  box[1] = box[3] = -HUGE_VAL;
  ForClosedContours(object, [&](int kind, const LWQ_FPoint* p) {
    // The move measures p[0] alone, a line p[1], a cubic p[1] to p[3]. The end of a contour has
    // kind -1 and measures nothing.
    const int first = kind == 0 ? 0 : 1;
    const int last = kind == 0 ? 0 : kind;
    for (int i = first; kind >= 0 && i <= last; ++i) {
      box[0] = std::min(box[0], static_cast<double>(p[i].x));
      box[1] = std::max(box[1], static_cast<double>(p[i].x));
      box[2] = std::min(box[2], static_cast<double>(p[i].y));
      box[3] = std::max(box[3], static_cast<double>(p[i].y));
    }
  });
}

void QUOR2GMA_AddObjectContours(OBJ* object, GeoMapper::Input::TPath& path, CurveApprox::TApproxStore& store,
                                const CurveApprox::TClipBox* clip, const LWQ_TMatrix* matrix) {
  {
    // The engine lives only in this block, so it is destroyed before the path is finished below.
    // Keep that order when changing the scope.
    std::unique_ptr<CurveApprox::TInputEngine> input =
        clip != nullptr ? std::make_unique<CurveApprox::TInputEngine>(store, path, *clip)
                        : std::make_unique<CurveApprox::TInputEngine>(store, path);
    QUOR2GMA_FeedClosedContours(object, *input, matrix);
  }
  path.Finish();
  // A null object, or one that is not a contour object, counts as fill rule 0 and gets winding
  // rule 10.
  path.SetWindingRule(
      QUOR2GMA_WindingRule(object != nullptr && OBJ_is_cntobj(object) ? CNTOBJ_of(object)->fill_rule : 0));
}

GeoMapper::TGraphOptions QUOR2GMA_TExpressionFactory::GraphParameters() const {
  // The store is asked at the time of the call whether it is recording, so the options depend on
  // its state when the graph is built. No progress is passed on.
  return QUOR2GMA_GraphOptions(fTolerance, fStore->IsRecording(), false);
}

GeoMapper::TGraphOptions QUOR2GMA_GraphOptions(double tolerance, bool recording, bool withProgress) {
  const QUOR2GMA_TSettings& s = QUOR2GMA_Settings();
  GeoMapper::TGraphOptions o;
  o.progress = withProgress ? QUOR2GMA_CurrentProgress() : nullptr;
  o.observer = static_cast<GeoMapper::TGraphListener*>(s.graphObserver);
  // 0 the integer map alone; 1 the exact map handed out; 2 the integer map made along the
  // exact map (the curve pipeline's default).
  o.keepRational = s.buildMode == 1;
  o.mode = s.buildMode == 2 ? 1 : 0;
  // With recording the limit is never below the tolerance plus 1. For a tolerance of 2, a merge
  // distance of 5 gives limit 5 with limitEnabled 0, and a merge distance of 1 gives limit 3 with
  // limitEnabled 1.
  if (recording) {
    const double limit = tolerance + 1;
    if (s.mergeDistance > limit) {
      o.limit = s.mergeDistance;
      o.limitEnabled = 0;
    } else {
      o.limit = limit;
      o.limitEnabled = 1;
    }
  } else if (s.mergeDistance > 0) {
    // Without recording, a merge distance of 0 or less leaves both limit fields at their defaults.
    o.limit = s.mergeDistance;
    o.limitEnabled = 0;
  }
  return o;
}

// ---------------------------------------------------------------- factory

QUOR2GMA_TExpressionFactory::QUOR2GMA_TExpressionFactory(double precision, double tolerance)
    : fPrecision(precision), fTolerance(tolerance) {
  CurveApprox::CreateApproxStore(fStore, precision, tolerance, true, true);
}

// The store goes with the factory, so graphs that still need it to restore their curves must be
// output before this.
QUOR2GMA_TExpressionFactory::~QUOR2GMA_TExpressionFactory() { CurveApprox::DestroyApproxStore(fStore); }

GeoMapper::Input::TPath* QUOR2GMA_TExpressionFactory::AddObject(OBJ* object, const CurveApprox::TClipBox* clip) {
  GeoMapper::Input::TPath* path = NewPath();
  QUOR2GMA_AddObjectContours(object, *path, *fStore, clip);
  return path;
}

const GeoMapper::TExpression* QUOR2GMA_TExpressionFactory::Union(OBJ* a, OBJ* b) {
  // The first leaf is made in its own statement because C++ leaves the evaluation order of
  // arguments open; this way the paths are always added as a, then b.
  const GeoMapper::TExpression* la = Leaf(a);
  return Or(la, Leaf(b));
}
const GeoMapper::TExpression* QUOR2GMA_TExpressionFactory::ExclusiveOr(OBJ* a, OBJ* b) {
  const GeoMapper::TExpression* la = Leaf(a);
  return Xor(la, Leaf(b));
}
const GeoMapper::TExpression* QUOR2GMA_TExpressionFactory::Difference(OBJ* a, OBJ* b) {
  const GeoMapper::TExpression* la = Leaf(a);
  return AndNot(la, Leaf(b));
}

// Both operands are clipped to the common part of their boxes, since nothing outside it can be in
// the result. Null means the boxes share no area, and no path has been added then.
const GeoMapper::TExpression* QUOR2GMA_TExpressionFactory::Intersection(OBJ* a, OBJ* b) {
  double ba[4], bb[4];
  QUOR2GMA_MeasureObject(a, ba);
  QUOR2GMA_MeasureObject(b, bb);
  double common[4];
  // An empty operand passes its inverted box on as the common one, so the area test below fails
  // and null is returned.
  if (!(ba[1] >= ba[0] && ba[3] >= ba[2])) {
    std::copy(ba, ba + 4, common);
  } else if (!(bb[1] >= bb[0] && bb[3] >= bb[2])) {
    std::copy(bb, bb + 4, common);
  } else {
    // Example: x ranges 0 to 10 and 6 to 20 give 6 to 10, while 0 to 10 and 10 to 20 give 10 to
    // 10, which has no width.
    common[0] = std::max(ba[0], bb[0]);
    common[1] = std::min(ba[1], bb[1]);
    common[2] = std::max(ba[2], bb[2]);
    common[3] = std::min(ba[3], bb[3]);
  }
  // Touching boxes do not intersect.
  if (!(common[1] > common[0] && common[3] > common[2])) return nullptr;
  const CurveApprox::TClipBox clip{common[0], common[1], common[2], common[3]};
  const GeoMapper::TExpression* la = GeoMapper::TExpressionFactory::Leaf(AddObject(a, &clip));
  return And(la, GeoMapper::TExpressionFactory::Leaf(AddObject(b, &clip)));
}

namespace {

std::vector<OBJ*> Members(SGL* list) {
  std::vector<OBJ*> out;
  if (list == nullptr) return out;
  SGL_iterator it;
  SGL_iter_first(&it, list);
  void* p = nullptr;
  while (SGL_next_ptr(&it, &p)) out.push_back(static_cast<OBJ*>(p));
  return out;
}

}  // namespace

// Builds a chain from the left: three members give (m1 op m2) op m3. One member gives its bare
// leaf, an empty or null list gives null.
const GeoMapper::TExpression* QUOR2GMA_TExpressionFactory::JoinMembers(SGL* list, std::int32_t operation) {
  const GeoMapper::TExpression* e = nullptr;
  for (OBJ* o : Members(list)) {
    const GeoMapper::TExpression* leaf = Leaf(o);
    e = e == nullptr ? leaf : Make(operation, e, leaf);
  }
  return e;
}

const GeoMapper::TExpression* QUOR2GMA_TExpressionFactory::IntersectMembers(SGL* list) {
  return JoinMembers(list, GeoMapper::TExpression::kAnd);
}

const GeoMapper::TExpression* QUOR2GMA_TExpressionFactory::UniteMembersDirect(SGL* list) {
  return JoinMembers(list, GeoMapper::TExpression::kOr);
}

const GeoMapper::TExpression* QUOR2GMA_TExpressionFactory::UniteMembers(SGL* list) {
  const std::vector<OBJ*> members = Members(list);
  const std::size_t n = members.size();
  if (n < 24) return UniteMembersDirect(list);
  // Chunks of about the square root of n keep both the chunks and the final union small: 24
  // members make 6 chunks of 4, 50 members make 7 chunks of 7 and one of 1.
  const std::size_t k = static_cast<std::size_t>(std::floor(std::sqrt(static_cast<double>(n))));
  const GeoMapper::TExpression* e = nullptr;
  for (std::size_t first = 0; first < n; first += k) {
    // Each chunk has a factory and store of its own that end with the loop pass, so its result
    // must be flattened into this factory before then.
    QUOR2GMA_TExpressionFactory chunk(fPrecision, fTolerance);
    const GeoMapper::TExpression* ce = nullptr;
    for (std::size_t i = first; i < std::min(n, first + k); ++i) {
      const GeoMapper::TExpression* leaf = chunk.Leaf(members[i]);
      ce = ce == nullptr ? leaf : chunk.Or(ce, leaf);
    }
    const GeoMapper::TExpression* leaf = Flatten(ce, chunk);
    e = e == nullptr ? leaf : Or(e, leaf);
  }
  return e;
}

namespace {

// The filled regions of a map, their geometry restored, into another engine.
class TFilledRegions : public CurveApprox::TOutputInterface {
 public:
  // The store must be the one the map was built with, as the curves are restored from it. The
  // target is only referenced and must outlive this object.
  TFilledRegions(const CurveApprox::TApproxStore& store, ADT::TContourEngine& target)
      : CurveApprox::TOutputInterface(store, false), fTarget(target) {}
  using CurveApprox::TOutputInterface::LineTo;
  using CurveApprox::TOutputInterface::MoveTo;
  // Sets the state for all contours up to the next call; those of a fill of 0 or less are
  // swallowed whole, from move to close.
  void NewFill(std::int32_t fill) override { fOn = fill > 0; }
  void MoveTo(double x, double y) override {
    if (!fOn) return;
    fTarget.Start(false);
    fTarget.MoveTo(x, y);
  }
  void LineTo(double x, double y) override {
    if (fOn) fTarget.LineTo(x, y);
  }
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
    if (fOn) fTarget.CurveTo(x1, y1, x2, y2, x3, y3);
  }
  void CloseContour() override {
    if (fOn) fTarget.EndClose();
  }

 private:
  ADT::TContourEngine& fTarget;
  bool fOn = false;
};

}  // namespace

// Builds the chunk's expression into a graph and writes its filled regions as new contours into a
// path of this factory. The leaf returned therefore no longer depends on the chunk. A null node
// gives a leaf with an empty path.
const GeoMapper::TExpression* QUOR2GMA_TExpressionFactory::Flatten(const GeoMapper::TExpression* node,
                                                                   QUOR2GMA_TExpressionFactory& chunk) {
  GeoMapper::Input::TPath* path = NewPath();
  if (node != nullptr) {
    const std::unique_ptr<GeoMapper::TGraph> graph = chunk.BuildGraph(node);
    // The chunk counted this graph in its own counter, which is lost with it, so it is counted
    // here again.
    ++fGraphs;
    CurveApprox::TInputEngine input(*fStore, *path);
    // Two stores take part: the chunk's restores the geometry, this factory's takes it in again
    // through the input engine.
    TFilledRegions out(chunk.Store(), input);
    graph->Output(out);
  }
  path->Finish();
  path->SetWindingRule(10);
  return GeoMapper::TExpressionFactory::Leaf(path);
}

std::unique_ptr<GeoMapper::TGraph> QUOR2GMA_TExpressionFactory::BuildGraph(const GeoMapper::TExpression* node) {
  const GeoMapper::TGraphOptions o = GraphParameters();
  ++fGraphs;
  return GeoMapper::BuildCurveGraph(node, *fStore, &o);
}

// The output reads this factory's store, so the graph is built, output and released while the
// factory is alive; only the finished object leaves.
OBJ* QUOR2GMA_TExpressionFactory::Evaluate(const GeoMapper::TExpression* node) {
  const std::unique_ptr<GeoMapper::TGraph> graph = BuildGraph(node);
  GMA2QUOR_TCurveInterface out(*fStore, true, false);
  graph->Output(out);
  return out.TakeResult();
}

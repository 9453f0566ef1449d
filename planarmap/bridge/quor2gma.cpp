// The planar-map operations of the kernel (see quor2gma.h).
#include "bridge/quor2gma.h"

#include <cmath>
#include <ctime>
#include <iostream>
#include <memory>
#include <vector>

#include "bridge/gma2quor.h"
#include "bridge/quor2gma_attr.h"
#include "bridge/quor2gma_factory.h"
#include "bridge/quor2gma_progress.h"
#include "bridge/quor2gma_stack.h"
#include "build/Graph.h"
#include "compositing/worktime.h"
#include "model/cntobj.h"
#include "query/CurveEngine.h"
#include "query/Queries.h"
#include "query/Walks.h"

QUOR2GMA_TSettings& QUOR2GMA_Settings() {
  static QUOR2GMA_TSettings settings;
  return settings;
}

namespace {

// One boolean operation: a factory with the current settings, the expression, and its value as
// a new contour object (an empty one when there is no expression). Everything the operation
// made is released on every path.
template <class Build>
OBJ* Boolean(Build build) {
  const QUOR2GMA_TSettings& s = QUOR2GMA_Settings();
  QUOR2GMA_TExpressionFactory factory(s.precision, s.tolerance);
  const GeoMapper::TExpression* e = build(factory);
  if (e == nullptr) return CNTOBJ_new();
  return factory.Evaluate(e);
}

// Whether the graph of an expression holds any region.
bool NotEmpty(QUOR2GMA_TExpressionFactory& factory, const GeoMapper::TExpression* e) {
  if (e == nullptr) return false;
  return !factory.BuildGraph(e)->IsEmpty();
}

// Work-time accounting around a merge or the split when progress is enabled, ended on every
// path.
class TWorkTime {
 public:
  TWorkTime() : fOn(QUOR2GMA_Settings().progressEnabled != 0) {
    if (fOn) WT_init(1);
  }
  ~TWorkTime() {
    if (fOn) WT_end_time();
  }
  TWorkTime(const TWorkTime&) = delete;
  TWorkTime& operator=(const TWorkTime&) = delete;
  bool On() const { return fOn; }

 private:
  bool fOn;
};

QUOR2GMA_TStackOptions MergeOptions() {
  const QUOR2GMA_TSettings& s = QUOR2GMA_Settings();
  QUOR2GMA_TStackOptions o;
  o.precision = s.precision;
  o.tolerance = s.tolerance;
  return o;
}

// The graph of a walked stack, revised by the intersection engine; a merge prints its time.
std::unique_ptr<GeoMapper::TGraph> BuildMergeGraph(GeoMapper::Input::TStack& stack, CurveApprox::TApproxStore& store,
                                                   bool progress, bool merge) {
  const GeoMapper::TGraphOptions o = QUOR2GMA_GraphOptions(store.Tolerance(), store.IsRecording(), progress);
  const std::clock_t start = std::clock();
  std::unique_ptr<GeoMapper::TGraph> g = GeoMapper::BuildCurveGraph(stack, store, &o);
  if (merge) {
    // Processor time in seconds: the clock's ticks per second, not a fixed thousand.
    const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    std::cout << "Elapsed merge time " << seconds << " seconds." << std::endl;
  }
  return g;
}

std::unique_ptr<CurveApprox::TApproxStore> MergeStore() {
  const QUOR2GMA_TSettings& s = QUOR2GMA_Settings();
  std::unique_ptr<CurveApprox::TApproxStore> store;
  CurveApprox::CreateApproxStore(store, s.precision, s.tolerance, true, true);
  return store;
}

}  // namespace

OBJ* QUOR2GMA_Normalize(OBJ* object) {
  return Boolean([&](QUOR2GMA_TExpressionFactory& f) { return f.Leaf(object); });
}
OBJ* QUOR2GMA_Union(OBJ* a, OBJ* b) {
  return Boolean([&](QUOR2GMA_TExpressionFactory& f) { return f.Union(a, b); });
}
OBJ* QUOR2GMA_UniteMembers(SGL* list) {
  return Boolean([&](QUOR2GMA_TExpressionFactory& f) { return f.UniteMembers(list); });
}
OBJ* QUOR2GMA_Intersection(OBJ* a, OBJ* b) {
  return Boolean([&](QUOR2GMA_TExpressionFactory& f) { return f.Intersection(a, b); });
}
OBJ* QUOR2GMA_IntersectMembers(SGL* list) {
  return Boolean([&](QUOR2GMA_TExpressionFactory& f) { return f.IntersectMembers(list); });
}
OBJ* QUOR2GMA_ExclusiveOr(OBJ* a, OBJ* b) {
  return Boolean([&](QUOR2GMA_TExpressionFactory& f) { return f.ExclusiveOr(a, b); });
}
OBJ* QUOR2GMA_Difference(OBJ* a, OBJ* b) {
  return Boolean([&](QUOR2GMA_TExpressionFactory& f) { return f.Difference(a, b); });
}

std::int32_t QUOR2GMA_Intersects(OBJ* a, OBJ* b) {
  const QUOR2GMA_TSettings& s = QUOR2GMA_Settings();
  QUOR2GMA_TExpressionFactory factory(s.precision, s.tolerance);
  return NotEmpty(factory, factory.Intersection(a, b)) ? 1 : 0;
}

std::int32_t QUOR2GMA_Contains(SGL* list, OBJ* object) {
  const QUOR2GMA_TSettings& s = QUOR2GMA_Settings();
  QUOR2GMA_TExpressionFactory factory(s.precision, s.tolerance);
  const GeoMapper::TExpression* l = factory.Leaf(object);
  const GeoMapper::TExpression* m = factory.UniteMembers(list);
  if (l == nullptr || m == nullptr) return 0;
  return NotEmpty(factory, factory.And(l, m)) ? 1 : 0;
}

OBJ* QUOR2GMA_MergeToObjects(OBJ* root) {
  const TWorkTime work;
  const std::unique_ptr<CurveApprox::TApproxStore> store = MergeStore();
  QUOR2GMA_TStackOptions options = MergeOptions();
  if (QUOR2GMA_Settings().blendGroupHandling > 0) options.blendGroups = 1;
  const auto walker = std::make_unique<QUOR2GMA_TStack>(options, true, nullptr, store.get());
  walker->WalkTop(root, true, false);
  const std::unique_ptr<GeoMapper::TGraph> graph = BuildMergeGraph(*walker, *store, work.On(), true);
  GMA2QUOR_TCurveInterface out(*store, false, true);
  graph->Output(out);
  return out.TakeResult();
}

OBJ* QUOR2GMA_MergeToContours(OBJ* root) {
  const TWorkTime work;
  const std::unique_ptr<CurveApprox::TApproxStore> store = MergeStore();
  const auto walker = std::make_unique<QUOR2GMA_TStack>(MergeOptions(), true, nullptr, store.get());
  walker->WalkTop(root, true, false);
  const std::unique_ptr<GeoMapper::TGraph> graph = BuildMergeGraph(*walker, *store, work.On(), true);
  return QUOR2GMA_GraphToContours(*graph, *store);
}

OBJ* QUOR2GMA_GraphToContours(const GeoMapper::TGraph& graph, const CurveApprox::TApproxStore& store) {
  if (graph.IsEmpty()) return nullptr;
  GMA2QUOR_TContourEngine engine(1.0, false, 0.0);
  if (graph.Map() != nullptr) {
    // Every region's contours, the unbounded region's holes too, each written closed: every
    // edge of the map once on each of its sides. The unbounded region's own contour is the
    // map's frame, which bounds nothing of the input. The output engine restores the recorded
    // curves and converts to kernel units.
    CurveApprox::TOutputEngine out(store, engine);
    const bool grid = graph.IntGraph() != nullptr;
    GeoMapper::Query::TRegionIterator it(*graph.Map(), true, nullptr);
    GeoMapper::Query::TRegion region;
    while (it.Next(region)) {
      const GeoMapper::TIntContour& r = *region.Get();
      if (r.startChain != nullptr && !region.IsUniverse()) GeoMapper::WriteCurveContour(r, store, out, grid);
      for (const GeoMapper::TIntContour* h = r.firstChild; h != nullptr; h = h->nextSibling)
        GeoMapper::WriteCurveContour(*h, store, out, grid);
    }
  }
  return engine.TakeResult();
}

void QUOR2GMA_Split(OBJ* a, OBJ* b, OBJ** both, OBJ** onlyA, OBJ** onlyB) {
  const TWorkTime work;
  const std::unique_ptr<CurveApprox::TApproxStore> store = MergeStore();
  // Each operand lets the other show through, so a region covered by both reports both.
  const GeoMapper::TTransparentElementAttribute attributeA, attributeB;
  GeoMapper::Input::TStack stack;
  // Paths are inserted at the front of the root's children: a first with the front flag, then b.
  auto add = [&](OBJ* o, const GeoMapper::TElementAttribute* attribute, bool front) {
    QUOR2GMA_AddObjectContours(o, *stack.GetRoot()->NewPathElement(attribute, !front), *store);
  };
  add(a, &attributeA, true);
  add(b, &attributeB, false);
  const std::unique_ptr<GeoMapper::TGraph> graph = BuildMergeGraph(stack, *store, work.On(), false);
  // A region of both operands reports them from the top of the stack down: b, then a.
  const GeoMapper::TElementAttribute* filters[3][2] = {
      {&attributeB, &attributeA}, {&attributeA, nullptr}, {&attributeB, nullptr}};
  const std::int32_t sizes[3] = {2, 1, 1};
  OBJ** results[3] = {both, onlyA, onlyB};
  // Results are made first and handed out together, so a failure leaves no result behind.
  std::unique_ptr<GMA2QUOR_TFilterCurveInterface> outs[3];
  for (int i = 0; i < 3; ++i) {
    if (results[i] == nullptr) continue;
    outs[i] = std::make_unique<GMA2QUOR_TFilterCurveInterface>(*store, false);
    outs[i]->SetFilter(filters[i], sizes[i]);
    graph->Output(*outs[i]);
  }
  for (int i = 0; i < 3; ++i) {
    if (results[i] != nullptr) *results[i] = outs[i]->TakeResult();
  }
}

double QUOR2GMA_SetPrecision(double value) {
  const double old = QUOR2GMA_Settings().precision;
  QUOR2GMA_Settings().precision = value;
  return old;
}

double QUOR2GMA_SetTolerance(double value) {
  const double old = QUOR2GMA_Settings().tolerance;
  QUOR2GMA_Settings().tolerance = value;
  return old;
}

const QUOR2GMA_TOperationTable* QUOR2GMA_GetOperations() {
  static QUOR2GMA_TOperationTable table;
  table.mergeToObjects = &QUOR2GMA_MergeToObjects;
  table.mergeToContours = &QUOR2GMA_MergeToContours;
  table.normalize = &QUOR2GMA_Normalize;
  table.unite = &QUOR2GMA_Union;
  table.uniteMembers = &QUOR2GMA_UniteMembers;
  table.intersection = &QUOR2GMA_Intersection;
  table.intersectMembers = &QUOR2GMA_IntersectMembers;
  table.intersects = &QUOR2GMA_Intersects;
  table.contains = &QUOR2GMA_Contains;
  table.exclusiveOr = &QUOR2GMA_ExclusiveOr;
  table.difference = &QUOR2GMA_Difference;
  table.split = &QUOR2GMA_Split;
  table.setPrecision = &QUOR2GMA_SetPrecision;
  table.setTolerance = &QUOR2GMA_SetTolerance;
  return &table;
}

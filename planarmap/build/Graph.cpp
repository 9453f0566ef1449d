#include "build/Graph.h"

#include "query/Revision.h"

#include <ADT/Exception.h>

#include <vector>

namespace GeoMapper {

namespace {
TGraphOptions OptionsOrDefault(const TGraphOptions* o) { return o != nullptr ? *o : TGraphOptions{}; }
}  // namespace

TGraph::TGraph(Input::TStack& stack, const TGraphOptions* options, const TBuildLimits* limits)
    : fOptions(OptionsOrDefault(options)) {
  fPool = new TMultiFillPool(static_cast<std::uint8_t>(stack.GetTopInheritedFlag() & 1));
  Build(stack.Store(), limits);
}

TGraph::TGraph(Input::TStack& stack, const TColorTester* predicate, const TGraphOptions* options)
    : fOptions(OptionsOrDefault(options)) {
  fPool = new TMonoChromeFillPool(predicate);
  Build(stack.Store(), nullptr);
}

TGraph::TGraph(Input::TStack& stack, const TGraphOptions* options, TRatGraphEditor* editor)
    : fOptions(OptionsOrDefault(options)) {
  fPool = new TMultiFillPool(static_cast<std::uint8_t>(stack.GetTopInheritedFlag() & 1));
  Build(stack.Store(), nullptr, editor);
}

TGraph::TGraph(Input::TStackStore* store, TFillPool* pool, TIntGraph* graph) : fStore(store), fRat(graph), fPool(pool) {
  fStore->AddRef();
  fPool->AddRef();
}

TGraph::TGraph(const TExpression* expression, const TGraphOptions* options, const TBuildLimits* limits,
               TRatGraphEditor* editor)
    : fOptions(OptionsOrDefault(options)) {
  fPool = new TBooleanFillPool(expression);
  Build(TExpressionFactory::GetStack(expression)->Store(), limits, editor);
}

void TGraph::Build(Input::TStackStore* store, const TBuildLimits* limits, TRatGraphEditor* editor) {
  fStore = store;
  fStore->AddRef();
  fPool->AddRef();
  try {
    TGraphBuilder builder(fOptions, fStore, fPool);
    if (limits != nullptr) builder.SetLimits(*limits);
    fRat =
        fOptions.keepRational ? builder.BuildRatGraph(&fNodeCount, editor) : builder.BuildIntGraph(&fNodeCount, editor);
  } catch (const std::bad_alloc&) {
    // Every work array of the build is a standard container; a refused request leaves the
    // build in the library's one form of a memory failure.
    fPool->Release();
    if (fStore->Release() == 0) delete fStore;
    ADT::ThrowOutOfMemory("planarmap/build/Graph.cpp", __LINE__);
  } catch (...) {
    fPool->Release();
    if (fStore->Release() == 0) delete fStore;
    throw;
  }
}

TGraph::~TGraph() {
  delete fRat;
  fPool->Release();
  if (fStore->Release() == 0) delete fStore;
}

std::int32_t TGraph::Apply(TIntersectionEngine& engine) {
  if (TRatGraph* m = Used()) return Revision::ApplyEngine(*m, engine, fOptions.limit);
  return 0;
}

std::int32_t TGraph::Output(TContourOutputInterface& out) const {
  out.Start();
  if (Map() != nullptr) out.WriteRatGraph(Map()->Root(), this);
  out.End();
  return 0;
}

const TFill* TGraph::BackgroundFill() const { return Map() != nullptr ? Map()->Root()->fill : nullptr; }

bool TGraph::IsEmpty() const {
  // Only the integer map answers (it is then the map in use): absent, or only the root region.
  return IntGraph() == nullptr || CountRegions() == 1;
}

// The counts, the selection, the fill changes and the region removal read the integer map
// only: a kept exact map is for output and the curve engine, and a graph without an integer map
// answers 0, nothing or false here.
std::int32_t TGraph::CountRegions() const {
  // The root contour is the universe region's outer contour, so it counts itself.
  return IntGraph() == nullptr ? 0 : IntGraph()->Root()->CountRegions();
}

std::int32_t TGraph::CountBoundaries() const {
  if (IntGraph() == nullptr) return 0;
  Query::TBoundaryIterator it(*IntGraph());
  Query::TBoundary b;
  std::int32_t n = 0;
  while (it.Next(b)) ++n;
  return n;
}

namespace {

// Every region's outer contour (the root first), in pre-order, without recursion.
std::vector<TRatContour*> RegionContours(TRatContour* root) {
  std::vector<TRatContour*> out, stack{root};
  while (!stack.empty()) {
    TRatContour* c = stack.back();
    stack.pop_back();
    if (c->IsOuter()) out.push_back(c);
    std::vector<TRatContour*> children;
    for (TRatContour* k = c->firstChild; k != nullptr; k = k->nextSibling) children.push_back(k);
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return out;
}

}  // namespace

std::vector<Query::TRegion> TGraph::SelectRegions(const Query::TRegionSelector& selector,
                                                  bool* universeSelected) const {
  std::vector<Query::TRegion> out;
  if (universeSelected != nullptr) *universeSelected = false;
  if (IntGraph() == nullptr) return out;
  for (TRatContour* c : RegionContours(IntGraph()->Root())) {
    const Query::TRegion r(c);
    if (!selector.Select(r)) continue;
    if (r.IsUniverse() && universeSelected != nullptr) *universeSelected = true;
    out.push_back(r);
  }
  return out;
}

bool TGraph::ReplaceFills(const Query::TRegionSelector& selector, const TFill* fill) {
  TIntGraph* g = Integer();
  if (g == nullptr || fPool == nullptr || fill == nullptr || !fPool->Contains(fill)) return false;
  bool changed = false;
  for (TRatContour* c : RegionContours(g->Root())) {
    if (c->fill == fill || !selector.Select(Query::TRegion(c))) continue;
    c->fill = fill;
    changed = true;
  }
  if (changed) g->Chains().CleanUp(*g);
  return changed;
}

bool TGraph::RemoveRegions(const Query::TFillPairSelector& selector) {
  TIntGraph* g = Integer();
  if (g == nullptr) return false;
  bool changed = false;
  // Regions whose islands are still to be looked at; explicit stacks keep deep nesting off the
  // call stack.
  std::vector<TRatContour*> regions{g->Root()};
  std::vector<TRatContour*> walk;
  while (!regions.empty()) {
    TRatContour* region = regions.back();
    regions.pop_back();
    const TFill* around = region->fill;
    for (TRatContour* island = region->firstChild; island != nullptr; island = island->nextSibling) {
      // Every region of the island's subtree must pass.
      bool all = true;
      walk.assign(1, island);
      for (std::size_t i = 0; i < walk.size() && all; ++i) {
        TRatContour* c = walk[i];
        if (c->IsOuter() && !selector.Accepts(c->fill, around)) all = false;
        for (TRatContour* k = c->firstChild; k != nullptr; k = k->nextSibling) walk.push_back(k);
      }
      if (all) {
        for (TRatContour* c : walk) {
          if (c->IsOuter() && c->fill != around) {
            c->fill = around;
            changed = true;
          }
        }
      } else {
        for (TRatContour* k = island->firstChild; k != nullptr; k = k->nextSibling) regions.push_back(k);
      }
    }
  }
  // The chains between the island and the region around it now have one fill on both sides.
  if (changed) g->Chains().CleanUp(*g);
  return changed;
}

}  // namespace GeoMapper

/*
 * Edits fills and regions of the map held by the edit context, and refuses when the context has no
 * graph. The two replacements by selector and by map share ChangeOuterFills, which visits each
 * outer contour once and runs the clean-up only after a change. Merging works on whole subtrees
 * and removes chains itself. The last two functions build a connector or a replacer for one run
 * and pass on its result, which for the connector is false even when it has changed the map.
 */
#include "edit/Editor.h"

#include "thin/Measures.h"

#include <set>
#include <vector>

namespace GeoMapper {

namespace {

// The contours of a subtree, the start contour first (pre-order, explicit stack).
std::vector<TRatContour*> Subtree(TRatContour* start) {
  std::vector<TRatContour*> out, stack{start};
  while (!stack.empty()) {
    TRatContour* c = stack.back();
    stack.pop_back();
    out.push_back(c);
    std::vector<TRatContour*> kids;
    for (TRatContour* k = c->firstChild; k != nullptr; k = k->nextSibling) kids.push_back(k);
    // Children are pushed in reverse so that they are popped in sibling order.
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
  return out;
}

// A null from newFill leaves the contour as it is. Fills are compared by address, and holes are
// skipped because their region's fill is kept on the outer contour.
bool ChangeOuterFills(TRatGraph& graph, const std::function<const TFill*(const TRatContour*)>& newFill) {
  bool changed = false;
  if (graph.Root() == nullptr) return false;
  for (TRatContour* c : Subtree(graph.Root())) {
    if (!c->IsOuter()) continue;
    const TFill* f = newFill(c);
    if (f != nullptr && f != c->fill) {
      c->fill = f;
      changed = true;
    }
  }
  if (changed) graph.Chains().CleanUp(graph);
  return changed;
}

}  // namespace

bool ReplaceSelectedFills(TRatGraphEditContext& context, const TFillSelector& selector, const TFill* fill,
                          const void* /*collectionArgument*/) {
  if (context.graph == nullptr || context.fillPool == nullptr || fill == nullptr || !context.fillPool->Contains(fill))
    return false;
  return ChangeOuterFills(*context.graph,
                          [&](const TRatContour* c) { return selector.SelectFill(c->fill, c) ? fill : nullptr; });
}

// Each contour is looked up once, so entries do not chain: with A to B and B to C, a region of
// fill A ends as B, not C.
bool ReplaceFillsByMap(TRatGraphEditContext& context, const TFillMap& map) {
  if (context.graph == nullptr) return false;
  return ChangeOuterFills(*context.graph, [&](const TRatContour* c) -> const TFill* {
    const auto it = map.find(c->fill);
    return it != map.end() ? it->second : nullptr;
  });
}

bool MergeEquivalentRegions(TRatGraphEditContext& context, const TFillPairSelector& test) {
  TRatGraph* graph = context.graph;
  if (graph == nullptr || graph->Root() == nullptr) return false;
  bool any = false;
  // Contours whose children are still to be looked at; an explicit stack, so nesting depth
  // costs no call depth.
  std::vector<TRatContour*> pending{graph->Root()};
  while (!pending.empty()) {
    TRatContour* p = pending.back();
    pending.pop_back();
    for (TRatContour* c = p->firstChild; c != nullptr;) {
      // Taken before the subtree's chains are removed, since the removal can change the links of
      // c.
      TRatContour* const next = c->nextSibling;
      // For a hole this is the fill of the region that contains it; an outer contour is compared
      // with its own fill, so only what lies inside it can dissolve into it.
      const TFill* around = c->IsOuter() ? c->fill : (c->parent != nullptr ? c->parent->fill : nullptr);
      const std::vector<TRatContour*> sub = Subtree(c);
      bool all = true;
      for (TRatContour* k : sub) {
        if (k->IsOuter() && !test.Accepts(k->fill, around)) {
          all = false;
          break;
        }
      }
      if (!all) {
        // One region that is not equivalent keeps the whole subtree, but smaller subtrees below c
        // may still qualify, so its children are looked at later.
        pending.push_back(c);
        c = next;
        continue;
      }
      for (TRatContour* k : sub)
        if (k->IsOuter()) k->fill = around;
      // Every chain of the subtree's cycles, once; all now have one fill on both sides.
      std::vector<TRatCutChain*> chains;
      // A chain between two regions of the subtree is met from both sides, and without this set it
      // would be destroyed twice. The chains are gathered first because removing one changes the
      // cycles being walked.
      std::set<TRatCutChain*> seen;
      for (TRatContour* k : sub)
        ForEachContourSide(k, [&](TRatCutChain* e, int) {
          if (seen.insert(e).second) chains.push_back(e);
        });
      for (TRatCutChain* e : chains) {
        // A chain whose far side still has another fill is a real boundary and stays.
        if (e->Fill(0) != e->Fill(1)) continue;
        e->RemoveFromTopology(*graph);
        graph->Chains().Destroy(e);
        any = true;
      }
      c = next;
    }
  }
  return any;
}

bool ConnectRegions(TRatGraphEditContext& context, const TFill* target, const TFillSelector& selector) {
  if (context.graph == nullptr) return false;
  TRatRegionConnector connector;
  return connector.Run(*context.graph, target, selector);
}

bool ReplaceFillsAround(TRatGraphEditContext& context, const TFillSelector& selector, TFillNeighborTester& tester,
                        bool keepGoing) {
  if (context.graph == nullptr) return false;
  TRatFillReplacer replacer(*context.graph);
  return replacer.Run(selector, tester, keepGoing);
}

}  // namespace GeoMapper

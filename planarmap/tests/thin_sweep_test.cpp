// Thin-part removal inside the first sweep: each region is examined when its outer contour
// closes, while the regions above it are still being built.
#include "build/FirstSweep.h"
#include "support.h"
#include "thin/Measures.h"
#include "thin/ThinParts.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>

namespace {

using namespace GeoMapper;
using pmtest::Polygon;
using pmtest::Ring;

Ring Rect(int x0, int y0, int x1, int y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

std::vector<TRatContour*> Regions(TRatGraph& g) {
  std::vector<TRatContour*> out, stack{g.Root()};
  while (!stack.empty()) {
    TRatContour* c = stack.back();
    stack.pop_back();
    if (c->IsOuter() && c != g.Root()) out.push_back(c);
    for (TRatContour* k = c->firstChild; k != nullptr; k = k->nextSibling) stack.push_back(k);
  }
  return out;
}

// One sweep over the stack's paths into a new exact map, as the builder runs it.
struct TSweepRun {
  Input::TStack stack;
  std::vector<std::unique_ptr<TSimpleElementAttribute>> attrs;
  TMultiFillPool pool;
  std::unique_ptr<TRatGraph> graph;
  bool changed = false;

  void Add(const Polygon& p) {
    attrs.push_back(std::make_unique<TSimpleElementAttribute>(false));
    pmtest::AddRings(stack.GetRoot()->NewPathElement(attrs.back().get(), true), p);
  }
  TGraphListener* listener = nullptr;
  TRatGraph& Run(const TThinPartOptions* thin) {
    Input::TStackStore& store = *stack.Store();
    store.FinishPaths();
    TWindingList background;
    background.InitFromStore(store);
    const TFill* backgroundFill = background.ComputeFill(pool);
    graph = std::make_unique<TRatGraph>(store, backgroundFill);
    {
      TFirstSweep sweep(*graph, store, pool, background, backgroundFill, nullptr, true);
      if (thin != nullptr) sweep.SetThinParts(*thin);
      sweep.SetListener(listener);
      sweep.Run();
      changed = sweep.ThinPartsChanged();
    }
    graph->LinkSides(&graph->UpperSentinel(), 1, &graph->LowerSentinel(), 0, 1, nullptr);
    return *graph;
  }
  // The sweep alone, leaving the universe open for the graph's own finish.
  TRatGraph& RunOpen(const TThinPartOptions& thin) {
    Input::TStackStore& store = *stack.Store();
    store.FinishPaths();
    TWindingList background;
    background.InitFromStore(store);
    const TFill* backgroundFill = background.ComputeFill(pool);
    graph = std::make_unique<TRatGraph>(store, backgroundFill);
    TFirstSweep sweep(*graph, store, pool, background, backgroundFill, nullptr, true);
    sweep.SetThinParts(thin);
    sweep.Run();
    changed = sweep.ThinPartsChanged();
    return *graph;
  }
};

const TFill* FillAt(TRatGraph& g, int x, int y) {
  const ADT::TRatPoint p{ADT::TIntPoint{x, y}};
  for (TRatContour* r : Regions(g))
    if (RegionContainsStrictly(r, p)) return r->fill;
  return g.Root()->fill;
}

TEST(ThinSweepTest, AStripTakesTheFillOfTheOpenRegionAroundItAsItCloses) {
  // A square with a strip 1 wide drawn over it, well below its top: the strip closes long
  // before the square does, and takes the square's fill there and then.
  TThinPartOptions thin;
  thin.tolerance = 3;
  for (int mode : {1, 2}) {
    thin.mode = mode;
    TSweepRun run;
    run.Add({Rect(0, 0, 100, 100)});
    run.Add({Rect(10, 20, 90, 21)});
    TRatGraph& g = run.Run(&thin);
    EXPECT_TRUE(run.changed) << mode;
    EXPECT_EQ(FillAt(g, 50, 10), FillAt(g, 50, 50));
    // Only the strip went: its boundary chains are still there until the clean-up.
    std::set<const TFill*> fills;
    for (TRatContour* r : Regions(g)) fills.insert(r->fill);
    EXPECT_EQ(fills.size(), 1u) << mode;
    FinishThinParts(g, thin, run.changed);
    EXPECT_EQ(Regions(g).size(), 1u) << mode;
  }
  // Without the removal the strip keeps a fill of its own.
  TSweepRun plain;
  plain.Add({Rect(0, 0, 100, 100)});
  plain.Add({Rect(10, 20, 90, 21)});
  TRatGraph& g = plain.Run(nullptr);
  EXPECT_FALSE(plain.changed);
  EXPECT_EQ(Regions(g).size(), 2u);
}

// The graph's finish of the first sweep closes the universe region, runs the removal on what
// is left and cleans the chains up: a square with a strip over it ends as one region.
TEST(ThinSweepTest, FinishFirstSweepClosesTheUniverseAndCleansUp) {
  TThinPartOptions thin;
  thin.tolerance = 3;
  for (int mode : {1, 2}) {
    thin.mode = mode;
    TSweepRun run;
    run.Add({Rect(0, 0, 100, 100)});
    run.Add({Rect(10, 20, 90, 21)});
    TRatGraph& g = run.RunOpen(thin);
    EXPECT_NE(g.Root()->kind, TRatContour::kClosedOuter) << mode;
    g.FinishFirstSweep(*run.stack.Store(), thin, run.changed);
    EXPECT_EQ(g.Root()->kind, TRatContour::kClosedOuter) << mode;
    ASSERT_EQ(Regions(g).size(), 1u) << mode;
    EXPECT_DOUBLE_EQ(Area(Regions(g)[0]), 10000) << mode;
    // Nothing is left for a second finish to do.
    const std::int32_t chains = g.Chains().Count();
    g.FinishFirstSweep(*run.stack.Store(), thin, false);
    EXPECT_EQ(g.Chains().Count(), chains) << mode;
  }
}

TEST(ThinSweepTest, ANeckIsCutWhenTheDumbbellCloses) {
  // Two squares joined by a corridor 2 wide, beside a square that stays: the corridor takes the
  // universe's fill in the sweep; the squares keep theirs; the wide square is left alone.
  TThinPartOptions thin;
  thin.tolerance = 3;
  thin.mode = 2;
  TSweepRun run;
  run.Add({{{0, 0},
            {20, 0},
            {20, 9},
            {40, 9},
            {40, 0},
            {60, 0},
            {60, 20},
            {40, 20},
            {40, 11},
            {20, 11},
            {20, 20},
            {0, 20}}});
  run.Add({Rect(100, 0, 130, 30)});
  TRatGraph& g = run.Run(&thin);
  EXPECT_TRUE(run.changed);
  EXPECT_EQ(FillAt(g, 30, 10), g.Root()->fill);
  EXPECT_NE(FillAt(g, 10, 10), g.Root()->fill);
  EXPECT_EQ(FillAt(g, 10, 10), FillAt(g, 50, 10));
  EXPECT_NE(FillAt(g, 110, 10), g.Root()->fill);
  FinishThinParts(g, thin, run.changed);
  // The universe, then the two squares of the dumbbell and the wide square.
  EXPECT_EQ(Regions(g).size(), 3u);
  EXPECT_EQ(g.Root()->fill, FillAt(g, 30, 10));
  // A tolerance of 0 switches the removal off.
  TThinPartOptions off;
  TSweepRun none;
  none.Add({{{0, 0},
             {20, 0},
             {20, 9},
             {40, 9},
             {40, 0},
             {60, 0},
             {60, 20},
             {40, 20},
             {40, 11},
             {20, 11},
             {20, 20},
             {0, 20}}});
  TRatGraph& h = none.Run(&off);
  EXPECT_FALSE(none.changed);
  EXPECT_EQ(Regions(h).size(), 1u);
}

// At every node of the sweep: the chain list's box tree gives the finished chains whose boxes
// meet a query box, the same as a walk of the list, however many queries ran while those chains
// were still open.
class TBoxCheck : public TGraphListener {
 public:
  TRatGraph** graph = nullptr;
  std::mt19937 rng{17};
  int checks = 0, mismatches = 0;
  void Mark(std::int32_t) override {
    if (graph == nullptr || *graph == nullptr) return;
    TCutChainList& list = (*graph)->Chains();
    std::uniform_int_distribution<int> c(-50, 650);
    for (int n = 0; n < 4; ++n) {
      const int x = c(rng), y = c(rng);
      const ADT::TIntBox q{x, x + 300, y, y + 300};
      std::set<const TRatCutChain*> got, want;
      ADT::TBoxTree::THandle h = list.QueryBoxes(q);
      while (TRatCutChain* k = list.NextQueried(h)) got.insert(k);
      for (const TRatCutChain* k = list.Head(); k != nullptr; k = k->next) {
        ADT::TIntBox b;
        if (k->BoundingBox(b) && b.Meets(q)) want.insert(k);
      }
      ++checks;
      mismatches += got == want ? 0 : 1;
    }
  }
};

TEST(ThinSweepTest, BoxQueriesDuringTheSweepSeeChainsThatFinishedLater) {
  std::mt19937 rng(2026);
  std::uniform_int_distribution<int> at(0, 600);
  TSweepRun run;
  for (int k = 0; k < 30; ++k) {
    const int x = at(rng), y = at(rng);
    run.Add({{{x, y}, {x + 90, y + 10}, {x + 40, y + 30}, {x + 100, y + 80}, {x - 10, y + 60}}});
  }
  TBoxCheck check;
  TRatGraph* g = nullptr;
  check.graph = &g;
  run.listener = &check;
  // The listener reaches the graph through the run once the sweep has made it.
  struct TCapture : TGraphListener {
    TBoxCheck* inner;
    TSweepRun* run;
    TRatGraph** g;
    void Mark(std::int32_t v) override {
      *g = run->graph.get();
      inner->Mark(v);
    }
  } capture;
  capture.inner = &check;
  capture.run = &run;
  capture.g = &g;
  run.listener = &capture;
  TThinPartOptions thin;
  thin.tolerance = 2;
  thin.mode = 0;
  run.Run(&thin);
  EXPECT_GT(check.checks, 20);
  EXPECT_EQ(check.mismatches, 0);
}

}  // namespace

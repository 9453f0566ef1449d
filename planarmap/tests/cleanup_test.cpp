// Editing a built exact map: regions are given coarser fills (several fills made one), and the
// clean-up removes every chain between equal fills and joins chains that continue each other.
// The exact area of each fill must stay what it was, the contour tree must stay sound (outer
// contours counter-clockwise under holes, holes clockwise under outer contours, every chain side
// on a contour of the tree) and no chain may keep equal fills on its two sides.
#include "graph/Positions.h"
#include "query/Selectors.h"
#include "support.h"
#include "tree_check.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <set>

namespace {

using namespace GeoMapper;
using ADT::TBigInt;
using ADT::TRational;
using pmtest::Polygon;
using pmtest::Ring;

// Regions with their universe flag, so the infinite region can be left out of the areas.
class TRegions : public TContourOutputInterface {
 public:
  struct TR {
    bool universe = false;
    const TFill* fill = nullptr;
    std::vector<std::vector<TExactPoint>> contours;
  };
  std::vector<TR> regions;
  std::map<std::int32_t, const TFill*>* fills = nullptr;
  void NewRegion(bool universe) override {
    regions.emplace_back();
    regions.back().universe = universe;
  }
  void NewFill(std::int32_t) override {}
  void MoveToPoint(const TExactPoint& p) override { regions.back().contours.push_back({p}); }
  void LineToPoint(const TExactPoint& p) override { regions.back().contours.back().push_back(p); }
  void MoveTo(std::int32_t, std::int32_t) override {}
  void LineTo(std::int32_t, std::int32_t) override {}
};

TRational Zero() { return TRational(TBigInt(0), TBigInt(1)); }

TRational TwiceArea(const std::vector<TExactPoint>& c) {
  const TExactArea a = TwiceSignedArea(c.data(), c.size());
  return TRational(a.numerator, a.denominator);
}

// Every contour of the tree, by an explicit walk.
std::vector<TRatContour*> Contours(TRatContour* root) {
  std::vector<TRatContour*> all, todo{root};
  while (!todo.empty()) {
    TRatContour* k = todo.back();
    todo.pop_back();
    all.push_back(k);
    for (TRatContour* c = k->firstChild; c != nullptr; c = c->nextSibling) todo.push_back(c);
  }
  return all;
}

// Exact area of each region fill over the bounded regions (outer contours with their holes).
std::map<const TFill*, TRational> AreasByFill(TRatGraph& g) {
  std::map<const TFill*, TRational> out;
  for (TRatContour* k : Contours(g.Root())) {
    if (!k->IsOuter() || k == g.Root()) continue;
    std::vector<TRatContour*> rings{k};
    for (TRatContour* h = k->firstChild; h != nullptr; h = h->nextSibling) rings.push_back(h);
    TRational sum = Zero();
    for (TRatContour* r : rings) {
      std::vector<TExactPoint> ring;
      const TChainPosition start = TChainPosition::AtSideStart(r->startChain, r->startSide);
      TChainPosition p = start;
      for (std::int64_t guard = 0; guard < 1000000; ++guard) {
        TExactPoint v;
        const int vi = p.direction == 1 ? p.index : p.index + 1;
        EXPECT_TRUE(p.chain->Vertex(vi, v));
        ring.push_back(v);
        TChainPosition n;
        if (!p.Next(nullptr, nullptr, &n)) {
          ADD_FAILURE() << "open boundary";
          break;
        }
        if (n == start) break;
        p = n;
      }
      const TRational a = TwiceArea(ring);
      EXPECT_EQ(a.Signum() > 0, r->IsOuter()) << "orientation of a contour of kind " << int{r->kind};
      sum = TRational::Add(sum, a);
    }
    auto it = out.find(k->fill);
    if (it == out.end())
      out.emplace(k->fill, sum);
    else
      it->second = TRational::Add(it->second, sum);
  }
  return out;
}

void CheckTree(TRatGraph& g) {
  std::set<const TRatContour*> inTree;
  for (TRatContour* k : Contours(g.Root())) {
    inTree.insert(k);
    for (TRatContour* c = k->firstChild; c != nullptr; c = c->nextSibling) {
      EXPECT_EQ(c->parent, k);
      EXPECT_NE(c->IsOuter(), k->IsOuter()) << "contours alternate outer and hole";
      EXPECT_TRUE(c->kind == TRatContour::kClosedOuter || c->kind == TRatContour::kClosedHole);
    }
  }
  for (TRatCutChain* c = g.Chains().Head(); c != nullptr; c = c->next) {
    for (int s = 0; s < 2; ++s) {
      EXPECT_TRUE(inTree.count(c->Contour(s)) == 1) << "a chain side on a contour outside the tree";
    }
    EXPECT_NE(c->Fill(0), c->Fill(1)) << "a chain between equal fills survived";
  }
  pmtest::CheckContainment(g);
}

struct TModel {
  Input::TStack stack;
  std::vector<std::unique_ptr<TSimpleElementAttribute>> attrs;
};

Ring Gon(std::mt19937& rng, int n, int radius) {
  std::uniform_int_distribution<int> c(-radius, radius);
  Ring r;
  for (int i = 0; i < n; ++i) r.push_back({c(rng), c(rng)});
  return r;
}

Ring Rect(int x0, int y0, int x1, int y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

void AddElement(TModel& m, const Polygon& p, std::int32_t rule) {
  m.attrs.push_back(std::make_unique<TSimpleElementAttribute>(false));
  Input::TPath* path = m.stack.GetRoot()->NewPathElement(m.attrs.back().get(), true);
  path->SetWindingRule(rule);
  pmtest::AddRings(path, p);
}

bool Has(const TFill* f, const TElementAttribute* a) {
  if (f == nullptr) return false;
  for (std::int32_t i = 0; i < f->ElementCount(); ++i)
    if (f->GetElement(i)->Attribute() == a) return true;
  return false;
}

// Coarsens the fills of a built map by `key`, cleans it up and checks the areas and the tree.
template <class Key>
std::int32_t CoarsenAndClean(TGraph& graph, Key key, const std::string& what) {
  TRatGraph& g = *const_cast<TRatGraph*>(graph.Map());
  // One representative fill per key, the root's for the root's key.
  std::map<int, const TFill*> rep;
  rep[key(g.Root()->fill)] = g.Root()->fill;
  std::map<int, TRational> before;
  for (const auto& [fill, area] : AreasByFill(g)) {
    const int k = key(fill);
    rep.emplace(k, fill);
    auto it = before.find(k);
    if (it == before.end())
      before.emplace(k, area);
    else
      it->second = TRational::Add(it->second, area);
  }
  for (TRatContour* k : Contours(g.Root()))
    if (k->IsOuter()) k->fill = rep.at(key(k->fill));
  const std::int32_t chainsBefore = g.Chains().Count();
  g.Chains().CleanUp(g);
  CheckTree(g);
  EXPECT_LE(g.Chains().Count(), chainsBefore);
  std::map<int, TRational> after;
  for (const auto& [fill, area] : AreasByFill(g)) {
    const int k = key(fill);
    EXPECT_EQ(fill, rep.at(k)) << what;
    auto it = after.find(k);
    if (it == after.end())
      after.emplace(k, area);
    else
      it->second = TRational::Add(it->second, area);
  }
  const int rootKey = key(g.Root()->fill);
  for (const auto& [k, area] : before) {
    // Regions of the universe's fill join the infinite region: their area is not counted.
    if (area.Signum() == 0 || k == rootKey) continue;
    if (after.count(k) != 1) {
      ADD_FAILURE() << what << " key " << k << " lost its regions";
      continue;
    }
    EXPECT_EQ(TRational::Compare(after.at(k), area), 0) << what << " key " << k;
  }
  // The contour output walks the cleaned map too.
  TRegions out;
  graph.Output(out);
  EXPECT_FALSE(out.regions.empty());
  return chainsBefore - g.Chains().Count();
}

TEST(CleanUpTest, TwoSquaresOfOneFillMergeIntoTheRegionOnSideOne) {
  TModel m;
  AddElement(m, {Rect(0, 0, 10, 10)}, 11);
  AddElement(m, {Rect(10, 0, 20, 10)}, 11);
  TGraph graph(m.stack, pmtest::ExactMap());
  TRatGraph& g = *const_cast<TRatGraph*>(graph.Map());
  // The shared edge: a chain on x = 10 whose sides carry the two squares' regions.
  TRatCutChain* shared = nullptr;
  for (TRatCutChain* c = g.Chains().Head(); c != nullptr; c = c->next) {
    TExactPoint a, b;
    if (!c->Vertex(FirstVertex(*c), a) || !c->Vertex(LastVertex(*c), b)) continue;
    if (a.X == 10 * a.W && b.X == 10 * b.W && c->Contour(0)->IsOuter() && c->Contour(1)->IsOuter()) shared = c;
  }
  ASSERT_NE(shared, nullptr);
  TRatContour* left = shared->Contour(1);  // side 1 runs up, its face on the left
  TRatContour* right = shared->Contour(0);
  right->fill = left->fill;
  g.Chains().CleanUp(g);
  CheckTree(g);
  int regions = 0;
  for (TRatContour* k : Contours(g.Root()))
    if (k->IsOuter() && k != g.Root()) {
      ++regions;
      EXPECT_EQ(k, left);
    }
  EXPECT_EQ(regions, 1);
  const auto areas = AreasByFill(g);
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(TRational::Compare(areas.begin()->second, TRational(TBigInt(400), TBigInt(1))), 0);  // twice 200
  // The top and bottom edges of each square stay apart (two input segments of different input
  // chains); each outer side runs on through its corner in one chain with a bottom or top edge
  // of its own input chain: four chains of six edges.
  EXPECT_EQ(g.Chains().Count(), 4);
  int edges = 0;
  for (const TRatCutChain* c = g.Chains().Head(); c != nullptr; c = c->next) edges += c->EdgeCount();
  EXPECT_EQ(edges, 6);
}

TEST(CleanUpTest, AFrameAroundAHoleKeepsTheHole) {
  // A ring (square with a square hole) and a disc filling the hole: made one fill, the ring and
  // the disc become one square region; made the background's fill, the disc is a hole.
  for (int variant = 0; variant < 2; ++variant) {
    TModel m;
    AddElement(m, {Rect(0, 0, 30, 30), {{10, 10}, {10, 20}, {20, 20}, {20, 10}}}, 11);
    AddElement(m, {Rect(10, 10, 20, 20)}, 11);
    TGraph graph(m.stack, pmtest::ExactMap());
    const TElementAttribute* disc = m.attrs[1].get();
    if (variant == 0)
      CoarsenAndClean(
          graph, [](const TFill* f) { return f != nullptr && f->ElementCount() > 0 ? 1 : 0; }, "merge");
    else
      CoarsenAndClean(
          graph, [&](const TFill* f) { return Has(f, disc) ? 0 : (f->ElementCount() > 0 ? 1 : 0); },
          "disc as background");
  }
}

TEST(CleanUpTest, SeededStacksCoarsened) {
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(seed);
    TModel m;
    const std::int32_t rules[] = {11, 10, 12, 13};
    for (int i = 0; i < 5; ++i) AddElement(m, {Gon(rng, 8 + 2 * (i % 4), 1000)}, rules[i % 4]);
    // A grid of collinear rectangles: pieces of one input segment split where others met.
    for (int i = 0; i < 3; ++i) AddElement(m, {Rect(-900 + 300 * i, -200, -600 + 300 * i, 200)}, 11);
    TGraph graph(m.stack, pmtest::ExactMap());
    const TElementAttribute* a0 = m.attrs[0].get();
    std::int32_t removed = 0;
    if (seed % 3 == 0) {
      removed = CoarsenAndClean(
          graph, [&](const TFill* f) { return Has(f, a0) ? 1 : 0; }, "seed " + std::to_string(seed));
    } else if (seed % 3 == 1) {
      removed = CoarsenAndClean(
          graph, [](const TFill* f) { return f == nullptr ? 0 : f->ElementCount() % 2; },
          "seed " + std::to_string(seed));
    } else {
      removed = CoarsenAndClean(
          graph, [](const TFill* f) { return f == nullptr ? 0 : std::min<std::int32_t>(f->ElementCount(), 2); },
          "seed " + std::to_string(seed));
    }
    EXPECT_GE(removed, 10) << seed;
  }
}

// A square with its bottom edge drawn through (5, 0) and a second element that meets that edge:
// once the second element's fill is the fill around it, its chains go, and the bottom edge's
// pieces meet only each other.
std::int32_t BottomEndsAfterCleanUp(const Polygon& other) {
  TModel m;
  AddElement(m, {{{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}}, 11);
  AddElement(m, other, 11);
  TGraph graph(m.stack, pmtest::ExactMap());
  TRatGraph& g = *const_cast<TRatGraph*>(graph.Map());
  const TFill* square = nullptr;
  for (TRatContour* k : Contours(g.Root()))
    if (k->IsOuter() && k != g.Root() && k->fill->ElementCount() == 1 && Has(k->fill, m.attrs[0].get()))
      square = k->fill;
  EXPECT_NE(square, nullptr);
  for (TRatContour* k : Contours(g.Root()))
    if (k->IsOuter() && k != g.Root()) k->fill = Has(k->fill, m.attrs[0].get()) ? square : g.Root()->fill;
  g.Chains().CleanUp(g);
  CheckTree(g);
  // Chain ends inside the bottom edge.
  std::int32_t ends = 0;
  for (const TRatCutChain* c = g.Chains().Head(); c != nullptr; c = c->next) {
    for (const int a : {FirstVertex(*c), LastVertex(*c)}) {
      TExactPoint v;
      if (c->Vertex(a, v) && v.Y == 0 && v.X > 0 && v.X < 10 * v.W) ++ends;
    }
  }
  return ends;
}

TEST(CleanUpTest, JoinsAtInputPointsAndAtFormerCrossings) {
  // A triangle touching (5, 0) from below: the two pieces meet at that input point and join.
  EXPECT_EQ(BottomEndsAfterCleanUp({{{3, -5}, {7, -5}, {5, 0}}}), 0);
  // A rectangle crossing the edge at (4, 0) and (6, 0): the pieces meet at equal cut points on
  // one point chain, so they continue each other and join into one chain; the middle piece,
  // joined first, still joins the piece before it.
  EXPECT_EQ(BottomEndsAfterCleanUp({{{4, -5}, {6, -5}, {6, 5}, {4, 5}}}), 0);
}

// A square and a second element that touches its corner (10, 0) from outside: once the second
// element's fill is the fill around it, the square's two chains meet only each other at that
// corner, on one input run; the chain ends left at the corner.
std::int32_t CornerEndsAfterCleanUp(const Polygon& other) {
  TModel m;
  AddElement(m, {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}, 11);
  AddElement(m, other, 11);
  TGraph graph(m.stack, pmtest::ExactMap());
  TRatGraph& g = *const_cast<TRatGraph*>(graph.Map());
  const TFill* square = nullptr;
  for (TRatContour* k : Contours(g.Root()))
    if (k->IsOuter() && k != g.Root() && k->fill->ElementCount() == 1 && Has(k->fill, m.attrs[0].get()))
      square = k->fill;
  EXPECT_NE(square, nullptr);
  const auto endsAtCorner = [&g] {
    std::int32_t ends = 0;
    for (const TRatCutChain* c = g.Chains().Head(); c != nullptr; c = c->next) {
      for (const int a : {FirstVertex(*c), LastVertex(*c)}) {
        TExactPoint v;
        if (c->Vertex(a, v) && v.Y == 0 && v.X == 10 * v.W) ++ends;
      }
    }
    return ends;
  };
  EXPECT_GE(endsAtCorner(), 4);  // the corner is a vertex of the built map
  for (TRatContour* k : Contours(g.Root()))
    if (k->IsOuter() && k != g.Root()) k->fill = Has(k->fill, m.attrs[0].get()) ? square : g.Root()->fill;
  g.Chains().CleanUp(g);
  CheckTree(g);
  // The corner stays a vertex of the map, once: inside the joined chain or at two chain ends.
  std::int32_t passes = 0;
  for (const TRatCutChain* c = g.Chains().Head(); c != nullptr; c = c->next) {
    for (int a = FirstVertex(*c) + 1; a < LastVertex(*c); ++a) {
      TExactPoint v;
      if (c->Vertex(a, v) && CompareVertices(v, TExactPoint::FromInt({10, 0})) == 0) ++passes;
    }
  }
  const std::int32_t ends = endsAtCorner();
  EXPECT_EQ(passes + ends / 2, 1);
  // The square keeps its area: the joined chain still turns at the corner.
  const auto areas = AreasByFill(g);
  EXPECT_EQ(areas.size(), 1u);
  if (!areas.empty()) {
    EXPECT_EQ(TRational::Compare(areas.begin()->second, TRational(TBigInt(200), TBigInt(1))), 0);  // twice 100
  }
  return ends;
}

TEST(CleanUpTest, JoinsAtACornerOfOneInputRun) {
  // A triangle touching the corner from the right: the square's chain through (10, 0) is one
  // again.
  EXPECT_EQ(CornerEndsAfterCleanUp({{{10, 0}, {20, -5}, {20, 5}}}), 0);
}

TEST(CleanUpTest, BoxesAndTheLowerCycle) {
  TRatCutChain c;
  c.SetCutKind(1);
  ADT::TIntBox box;
  EXPECT_FALSE(c.BoundingBox(box));
  c.SetCutKind(2);
  c.flags |= 1u << 9;
  c.start = {7, 3, 2};  // (3.5, 1.5)
  c.end = {-9, 20, 4};  // (-2.25, 5)
  ASSERT_TRUE(c.BoundingBox(box));
  EXPECT_EQ(box, (ADT::TIntBox{-3, 4, 1, 5}));

  TModel m;
  AddElement(m, {Rect(0, 0, 30, 30), {{10, 10}, {10, 20}, {20, 20}, {20, 10}}}, 11);
  TGraph graph(m.stack, pmtest::ExactMap());
  const TRatGraph& g = *graph.Map();
  const TRatContour* outer = nullptr;
  const TRatContour* hole = nullptr;
  for (TRatContour* k : Contours(const_cast<TRatGraph&>(g).Root())) {
    // The ring's region (it has the inner hole) and that hole.
    if (k->IsOuter() && k != g.Root() && k->firstChild != nullptr) outer = k;
  }
  ASSERT_NE(outer, nullptr);
  hole = outer->firstChild;
  TRational yo, yh;
  ASSERT_TRUE(outer->startChain->LowestVertexHeight(outer->startSide, yo));
  ASSERT_TRUE(hole->startChain->LowestVertexHeight(hole->startSide, yh));
  EXPECT_EQ(TRational::Compare(yo, TRational(TBigInt(0), TBigInt(1))), 0) << yo.Numerator() << "/" << yo.Denominator();
  EXPECT_EQ(TRational::Compare(yh, TRational(TBigInt(10), TBigInt(1))), 0);
  const TChainSideRef a{outer->startChain, outer->startSide}, b{hole->startChain, hole->startSide};
  TChainSideRef first, second;
  TRatCutChain::OrderByLowestVertex(b, a, first, second);
  EXPECT_EQ(first, a);
  TRatCutChain::OrderByLowestVertex(a, a, first, second);
  EXPECT_EQ(first, a);  // equal heights: the second comes first
  TRatCutChain::OrderByLowestVertex(TChainSideRef{}, a, first, second);
  EXPECT_EQ(first, a);
}

}  // namespace

namespace {

TEST(GraphEditTest, ReplaceFillsMergesRegionsAndCounts) {
  TModel m;
  AddElement(m, {Rect(0, 0, 20, 20)}, 11);
  AddElement(m, {Rect(10, 0, 30, 20)}, 11);
  TGraph graph(m.stack);  // the graph's region operations read the integer map
  const TElementAttribute* a = m.attrs[0].get();
  const TElementAttribute* b = m.attrs[1].get();
  const TFill* onlyA = nullptr;
  const TFill* both = nullptr;
  for (const TFill* f : graph.FillPool()->FillList()) {
    if (Has(f, a) && !Has(f, b)) onlyA = f;
    if (Has(f, a) && Has(f, b)) both = f;
  }
  ASSERT_NE(onlyA, nullptr);
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(graph.CountRegions(), 4);
  const std::int32_t boundaries = graph.CountBoundaries();
  EXPECT_GT(boundaries, 0);
  bool universe = true;
  EXPECT_EQ(graph.SelectRegions(TFillSetSelector({both}), &universe).size(), 1u);
  EXPECT_FALSE(universe);
  EXPECT_EQ(graph.SelectRegions(TFillSetSelector({graph.BackgroundFill()}), &universe).size(), 1u);
  EXPECT_TRUE(universe);
  // A fill the pool does not hold changes nothing.
  const TFill* foreign = reinterpret_cast<const TFill*>(&m);
  EXPECT_FALSE(graph.ReplaceFills(TFillSetSelector({both}), foreign));
  EXPECT_TRUE(graph.ReplaceFills(TFillSetSelector({both}), onlyA));
  EXPECT_EQ(graph.CountRegions(), 3);
  EXPECT_LT(graph.CountBoundaries(), boundaries);
  CheckTree(*const_cast<TRatGraph*>(graph.Map()));
  const auto areas = AreasByFill(*const_cast<TRatGraph*>(graph.Map()));
  ASSERT_EQ(areas.count(onlyA), 1u);
  EXPECT_EQ(TRational::Compare(areas.at(onlyA), TRational(TBigInt(800), TBigInt(1))), 0);  // twice 20 x 20
  EXPECT_FALSE(graph.ReplaceFills(TFillSetSelector({both}), onlyA));                       // nothing left to change
}

TEST(GraphEditTest, LastFilteredWalksFromTheTail) {
  Input::TStack stack;
  Input::TGroup* root = stack.GetRoot();
  TSimpleElementAttribute attr(false);
  Input::TGroup* plain = root->NewGroup(true);
  Input::TPath* p = root->NewPathElement(&attr, true);
  Input::TGroup* last = root->NewGroup(true);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Input::TObject::LastFiltered(root->Children(), 0), static_cast<Input::TObject*>(last));
  // Filter 3 lets no group pass: the element between the groups is the last passing object.
  EXPECT_NE(Input::TObject::LastFiltered(root->Children(), 3), static_cast<Input::TObject*>(last));
  EXPECT_NE(Input::TObject::LastFiltered(root->Children(), 3), static_cast<Input::TObject*>(plain));
  EXPECT_NE(Input::TObject::LastFiltered(root->Children(), 3), nullptr);
  EXPECT_EQ(Input::TObject::LastFiltered(Input::TObjectList{}, 0), nullptr);
}

}  // namespace

namespace {

// Accepts an island whose region carries at least the given number of elements.
class TAtLeast : public Query::TFillPairSelector {
 public:
  explicit TAtLeast(std::int32_t n) : fN(n) {}
  bool Accepts(const TFill* region, const TFill* /*around*/) const override { return region->ElementCount() >= fN; }

 private:
  std::int32_t fN;
};

TEST(GraphEditTest, RemoveRegionsTakesIslandsIntoTheRegionAround) {
  // A square with a square island inside it, and a lone square beside it.
  TModel m;
  AddElement(m, {Rect(0, 0, 30, 30)}, 11);
  AddElement(m, {Rect(10, 10, 20, 20)}, 11);
  AddElement(m, {Rect(40, 0, 50, 10)}, 11);
  TGraph graph(m.stack);  // the graph's region operations read the integer map
  EXPECT_EQ(graph.CountRegions(), 4);
  // Nothing passes: nothing changes.
  EXPECT_FALSE(graph.RemoveRegions(TAtLeast(3)));
  EXPECT_EQ(graph.CountRegions(), 4);
  // The island (two elements) passes, the outer islands (one element) do not: only the island
  // goes, its area now the big square's.
  EXPECT_TRUE(graph.RemoveRegions(TAtLeast(2)));
  EXPECT_EQ(graph.CountRegions(), 3);
  CheckTree(*const_cast<TRatGraph*>(graph.Map()));
  const TFill* bigOnly = nullptr;
  for (const TFill* f : graph.FillPool()->FillList()) {
    if (Has(f, m.attrs[0].get()) && f->ElementCount() == 1) bigOnly = f;
  }
  ASSERT_NE(bigOnly, nullptr);
  const auto areas = AreasByFill(*const_cast<TRatGraph*>(graph.Map()));
  ASSERT_EQ(areas.count(bigOnly), 1u);
  EXPECT_EQ(TRational::Compare(areas.at(bigOnly), TRational(TBigInt(1800), TBigInt(1))), 0);  // twice 30 x 30
  // Every island passes: the map is empty.
  EXPECT_TRUE(graph.RemoveRegions(TAtLeast(0)));
  EXPECT_EQ(graph.CountRegions(), 1);
  EXPECT_TRUE(graph.IsEmpty());
}

}  // namespace

namespace {

// The chains whose boxes meet the query box, by the list's box tree and by a walk of the list.
std::set<const TRatCutChain*> Queried(TCutChainList& list, const ADT::TIntBox& q) {
  std::set<const TRatCutChain*> got;
  ADT::TBoxTree::THandle h = list.QueryBoxes(q);
  while (TRatCutChain* c = list.NextQueried(h)) got.insert(c);
  return got;
}
std::set<const TRatCutChain*> Walked(const TCutChainList& list, const ADT::TIntBox& q) {
  std::set<const TRatCutChain*> want;
  for (const TRatCutChain* c = list.Head(); c != nullptr; c = c->next) {
    ADT::TIntBox b;
    if (c->BoundingBox(b) && b.Meets(q)) want.insert(c);
  }
  return want;
}

TEST(GraphEditTest, BoxQueriesFollowTheChainList) {
  std::mt19937 rng(4401);
  TModel m;
  for (int k = 0; k < 6; ++k) AddElement(m, {Gon(rng, 8, 400)}, 11);
  TGraph graph(m.stack);  // the graph's region operations read the integer map
  TCutChainList& list = const_cast<TRatGraph*>(graph.Map())->Chains();
  EXPECT_FALSE(list.HasBoxTree());
  std::uniform_int_distribution<int> c(-450, 450);
  auto check = [&] {
    for (int n = 0; n < 40; ++n) {
      const int x = c(rng), y = c(rng);
      const ADT::TIntBox q{x, x + c(rng) / 4 + 120, y, y + c(rng) / 4 + 120};
      ASSERT_EQ(Queried(list, q), Walked(list, q));
    }
  };
  // The first query builds the tree from every finished chain.
  check();
  EXPECT_TRUE(list.HasBoxTree());
  // The clean-up after coarser fills removes and joins chains: the tree follows.
  const std::vector<const TFill*> fills = graph.FillPool()->FillList();
  ASSERT_GE(fills.size(), 4u);
  const std::int32_t before = list.Count();
  // Two fills that meet along a chain (of two bounded regions), so that some chain goes.
  const TFill* from = nullptr;
  const TFill* to = nullptr;
  for (const TRatCutChain* k = list.Head(); k != nullptr && from == nullptr; k = k->next) {
    if (k->Fill(0) != k->Fill(1) && k->Fill(0) != graph.BackgroundFill() && k->Fill(1) != graph.BackgroundFill()) {
      from = k->Fill(0);
      to = k->Fill(1);
    }
  }
  ASSERT_NE(from, nullptr);
  ASSERT_TRUE(graph.ReplaceFills(TFillSetSelector({from}), to));
  EXPECT_LT(list.Count(), before);
  EXPECT_GT(list.Count(), 0);
  check();
  // An ended query gives nothing more.
  ADT::TBoxTree::THandle h = list.QueryBoxes(ADT::TIntBox{-1000, 1000, -1000, 1000});
  list.EndQuery(h);
  EXPECT_EQ(list.NextQueried(h), nullptr);
}

}  // namespace

namespace {

// The island test on the map's records: the hole round the island, the regions and the areas.
struct TIslandMap {
  TModel m;
  std::unique_ptr<TGraph> graph;
  TRatGraph* map = nullptr;
  TIslandMap() {
    AddElement(m, {Rect(0, 0, 30, 30)}, 11);
    AddElement(m, {Rect(10, 10, 20, 20)}, 11);
    AddElement(m, {Rect(40, 0, 50, 10)}, 11);
    graph = std::make_unique<TGraph>(m.stack, pmtest::ExactMap());
    map = const_cast<TRatGraph*>(graph->Map());
  }
  // The region whose fill holds exactly these many elements, the first of the given one among them.
  TRatContour* Region(std::int32_t elements, std::size_t attr) {
    for (TRatContour* k : Contours(map->Root()))
      if (k->IsOuter() && k != map->Root() && k->fill->ElementCount() == elements && Has(k->fill, m.attrs[attr].get()))
        return k;
    return nullptr;
  }
};

TEST(RegionEditTest, RemoveRegionOfAHoleTakesTheIslandIntoTheRegionAround) {
  TIslandMap t;
  TRatContour* big = t.Region(1, 0);
  TRatContour* island = t.Region(2, 1);
  TRatContour* lone = t.Region(1, 2);
  ASSERT_NE(big, nullptr);
  ASSERT_NE(island, nullptr);
  ASSERT_NE(lone, nullptr);
  const TFill* bigFill = big->fill;
  const std::int32_t chains = t.map->Chains().Count();
  // A region alone: its own outer boundary stays (the region around has another fill).
  EXPECT_FALSE(t.map->RemoveRegion(lone));
  EXPECT_EQ(t.map->Chains().Count(), chains);
  EXPECT_EQ(t.map->Root()->CountRegions(), 4);
  // The hole round the island: the island's area becomes the big square's, with its fill.
  TRatContour* hole = island->parent;
  ASSERT_TRUE(hole->IsHole());
  EXPECT_EQ(hole->parent, big);
  EXPECT_TRUE(t.map->RemoveRegion(hole));
  EXPECT_EQ(t.map->Root()->CountRegions(), 3);
  EXPECT_LT(t.map->Chains().Count(), chains);
  CheckTree(*t.map);
  const auto areas = AreasByFill(*t.map);
  ASSERT_EQ(areas.count(bigFill), 1u);
  EXPECT_EQ(TRational::Compare(areas.at(bigFill), TRational(TBigInt(1800), TBigInt(1))), 0);  // twice 30 x 30
}

TEST(RegionEditTest, RemoveRegionsFromANodeOfTheTree) {
  TIslandMap t;
  TRatContour* big = t.Region(1, 0);
  ASSERT_NE(big, nullptr);
  EXPECT_FALSE(t.map->RemoveRegions(t.map->Root(), TAtLeast(3)));
  EXPECT_EQ(t.map->Root()->CountRegions(), 4);
  // From the big square down: its island goes; the lone square, beside it, is not asked.
  EXPECT_TRUE(t.map->RemoveRegions(big, TAtLeast(0)));
  EXPECT_EQ(t.map->Root()->CountRegions(), 3);
  CheckTree(*t.map);
  // From the root, islands of two elements or more: none left; of any: the map empties.
  EXPECT_FALSE(t.map->RemoveRegions(t.map->Root(), TAtLeast(2)));
  EXPECT_TRUE(t.map->RemoveRegions(t.map->Root(), TAtLeast(0)));
  EXPECT_EQ(t.map->Root()->CountRegions(), 1);
  EXPECT_EQ(t.map->Chains().Count(), 0);
}

TEST(RegionEditTest, ReplaceFillMergesNeighboursAndLeavesTheMapWhenNothingIsSelected) {
  TModel m;
  AddElement(m, {Rect(0, 0, 20, 20)}, 11);
  AddElement(m, {Rect(10, 0, 30, 20)}, 11);
  TGraph graph(m.stack, pmtest::ExactMap());
  TRatGraph& map = *const_cast<TRatGraph*>(graph.Map());
  const TFill* onlyA = nullptr;
  const TFill* both = nullptr;
  for (const TFill* f : graph.FillPool()->FillList()) {
    if (Has(f, m.attrs[0].get()) && !Has(f, m.attrs[1].get())) onlyA = f;
    if (Has(f, m.attrs[0].get()) && Has(f, m.attrs[1].get())) both = f;
  }
  ASSERT_NE(onlyA, nullptr);
  ASSERT_NE(both, nullptr);
  // A selector that selects nothing: no change and no clean-up, even where one would remove a
  // chain (a region given its neighbour's fill by hand).
  TRatContour* middle = nullptr;
  for (TRatContour* k : Contours(map.Root()))
    if (k->IsOuter() && k->fill == both) middle = k;
  ASSERT_NE(middle, nullptr);
  const std::int32_t chains = map.Chains().Count();
  middle->fill = onlyA;
  const TFill* nowhere = reinterpret_cast<const TFill*>(&m);
  EXPECT_FALSE(map.ReplaceFill(TEqualFillSelector(nowhere), onlyA));
  EXPECT_EQ(map.Chains().Count(), chains);
  middle->fill = both;
  // The overlap takes A's fill: the chain between them goes and the two are one region.
  EXPECT_TRUE(map.ReplaceFill(TEqualFillSelector(both), onlyA));
  EXPECT_LT(map.Chains().Count(), chains);
  EXPECT_EQ(map.Root()->CountRegions(), 3);
  CheckTree(map);
  const auto areas = AreasByFill(map);
  ASSERT_EQ(areas.count(onlyA), 1u);
  EXPECT_EQ(TRational::Compare(areas.at(onlyA), TRational(TBigInt(800), TBigInt(1))), 0);
  EXPECT_FALSE(map.ReplaceFill(TEqualFillSelector(both), onlyA));
}

TEST(RegionEditTest, BoundaryWalkGoesRoundEachContourBackwards) {
  TIslandMap t;
  std::int32_t walked = 0;
  for (TRatContour* k : Contours(t.map->Root())) {
    if (k->startChain == nullptr) continue;
    // Forwards along the next links, for comparison.
    std::vector<TChainSideRef> ahead;
    TChainSideRef at{k->startChain, k->startSide};
    do {
      ahead.push_back(at);
      at = at.chain->NextOf(at.side);
    } while (at.chain != nullptr && !(at == TChainSideRef{k->startChain, k->startSide}) && ahead.size() < 10000);
    std::vector<TChainSideRef> back;
    TBoundaryWalk w(k);
    TChainSideRef s;
    while (w.Next(s)) back.push_back(s);
    ASSERT_EQ(back.size(), ahead.size());
    ASSERT_FALSE(back.empty());
    EXPECT_EQ(back[0], ahead[0]);
    // The same cycle the other way round.
    for (std::size_t i = 1; i < back.size(); ++i) EXPECT_EQ(back[i], ahead[ahead.size() - i]);
    ++walked;
  }
  EXPECT_GE(walked, 6);  // the root's boundary, two holes of it, three regions and one hole
  TBoundaryWalk none(nullptr);
  TChainSideRef s;
  EXPECT_FALSE(none.Next(s));
}

}  // namespace

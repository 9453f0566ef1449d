// The integer map linked straight from labelled integer edges: sides round every point in
// angular order, one contour per boundary cycle with its edges' fill, every piece's outer
// boundary a hole of the face around it; edges that do not form a labelled planar map are
// refused and leave the graph as it was.
#include "build/Fill.h"
#include "build/Progress.h"
#include "int_check.h"
#include "round/IntGraphLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <random>
#include <string>

namespace {

using namespace GeoMapper;
using ADT::TIntPoint;

struct TLinkFixture : ::testing::Test {
  Input::TStackStore store;
  TFill outside{}, inside{}, other{};
  TRatGraph graph{store, &outside};
  std::vector<TRoundedEdge> edges;

  // A ring's edges with `in` on the ring's left and `out` on its right, each rising.
  void AddRing(const std::vector<TIntPoint>& ring, const TFill* in, const TFill* out) {
    for (std::size_t i = 0; i < ring.size(); ++i) {
      TRoundedEdge e{ring[i], ring[(i + 1) % ring.size()], in, out, nullptr};
      if (e.a.y > e.b.y || (e.a.y == e.b.y && e.a.x > e.b.x)) {
        std::swap(e.a, e.b);
        std::swap(e.left, e.right);
      }
      edges.push_back(e);
    }
  }
  static std::vector<TIntPoint> Square(int x0, int y0, int x1, int y1, bool ccw = true) {
    std::vector<TIntPoint> r{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    if (!ccw) std::reverse(r.begin(), r.end());
    return r;
  }
  void Close() { graph.LinkSides(&graph.UpperSentinel(), 1, &graph.LowerSentinel(), 0, 1, nullptr); }
  // The outer contour of the region whose boundary passes the point p heading to q.
  const TRatContour* RegionAt(TIntPoint p, TIntPoint q) const {
    for (const TRatCutChain* c = graph.Chains().Head(); c != nullptr; c = c->next) {
      const TIntPoint a = c->start.ToIntPoint(), b = c->end.ToIntPoint();
      if (pmtest::SamePoint(a, p) && pmtest::SamePoint(b, q)) return c->Contour(1)->RegionContour();
      if (pmtest::SamePoint(a, q) && pmtest::SamePoint(b, p)) return c->Contour(0)->RegionContour();
    }
    return nullptr;
  }
};

std::int32_t Regions(const TRatContour* root) {
  std::int32_t n = 1;
  std::vector<const TRatContour*> stack{root};
  while (!stack.empty()) {
    const TRatContour* c = stack.back();
    stack.pop_back();
    for (const TRatContour* k = c->firstChild; k != nullptr; k = k->nextSibling) {
      n += k->IsOuter() ? 1 : 0;
      stack.push_back(k);
    }
  }
  return n;
}

TEST_F(TLinkFixture, NestedPiecesTakeTheFaceAroundThem) {
  // A filled square with a square hole, an island in the hole, and a filled square beside it
  // that reaches lower and further left (the leftward search from the others meets it).
  AddRing(Square(0, 0, 30, 30), &inside, &outside);
  AddRing(Square(10, 10, 20, 20, false), &inside, &outside);  // the hole, clockwise: outside on its left
  AddRing(Square(13, 13, 17, 17), &other, &outside);
  AddRing(Square(-20, -5, -10, 40), &inside, &outside);
  const TIntLinkResult r = LinkRoundedEdges(graph, edges);
  ASSERT_TRUE(r.ok) << r.problem;
  graph.CloseUniverse();
  graph.CloseUniverse();  // a closed universe stays as it is
  EXPECT_EQ(graph.Root()->kind, TRatContour::kClosedOuter);
  EXPECT_EQ(graph.UpperSentinel().side[1].next, &graph.LowerSentinel());
  EXPECT_EQ(r.pieces, 4);
  EXPECT_EQ(r.outer, 4);
  EXPECT_EQ(r.nodes, 0);
  EXPECT_EQ(pmtest::CheckIntegerMap(graph), "");
  EXPECT_EQ(Regions(graph.Root()), 5);

  const TRatContour* big = RegionAt({0, 0}, {30, 0});
  const TRatContour* hole = RegionAt({10, 20}, {10, 10});  // the face inside the hole
  const TRatContour* island = RegionAt({13, 13}, {17, 13});
  const TRatContour* beside = RegionAt({-20, -5}, {-10, -5});
  ASSERT_NE(big, nullptr);
  ASSERT_NE(island, nullptr);
  ASSERT_NE(beside, nullptr);
  EXPECT_EQ(big->fill, &inside);
  EXPECT_EQ(island->fill, &other);
  EXPECT_EQ(beside->fill, &inside);
  // The inner square's face is the outside between the hole's boundary and the island.
  ASSERT_NE(hole, nullptr);
  EXPECT_EQ(hole->fill, &outside);
  EXPECT_NE(hole, graph.Root());
  // The island's piece hangs under that face, which hangs under the big square's region.
  EXPECT_EQ(island->parent->parent, hole);
  EXPECT_EQ(hole->parent->parent, big);
  EXPECT_EQ(big->parent->parent, graph.Root());
  EXPECT_EQ(beside->parent->parent, graph.Root());
  // Regions below a contour: a hole counts only what it holds.
  EXPECT_EQ(graph.Root()->CountRegions(), 5);
  EXPECT_EQ(big->CountRegions(), 3);
  EXPECT_EQ(big->parent->CountRegions(), 3);
  EXPECT_EQ(island->parent->CountRegions(), 1);
  EXPECT_EQ(big->kind, TRatContour::kClosedOuter);
  EXPECT_EQ(big->parent->kind, TRatContour::kClosedHole);
}

TEST_F(TLinkFixture, SidesRoundASharedPointInAngularOrder) {
  // Four triangles round the origin, two fills alternating: one point where eight edges meet.
  const TIntPoint o{0, 0};
  const std::vector<TIntPoint> spokes{{10, 0}, {0, 10}, {-10, 0}, {0, -10}};
  for (int k = 0; k < 4; k++) {
    const TFill* f = k % 2 == 0 ? &inside : &other;
    AddRing({o, spokes[k], spokes[(k + 1) % 4]}, f, &outside);
  }
  // The spokes carry both triangles' fills: merge each pair into one edge.
  std::map<std::tuple<int, int, int, int>, TRoundedEdge> merged;
  for (const TRoundedEdge& e : edges) {
    auto [it, fresh] = merged.try_emplace({e.a.x, e.a.y, e.b.x, e.b.y}, e);
    if (!fresh) {
      if (it->second.left == &outside) it->second.left = e.left;
      if (it->second.right == &outside) it->second.right = e.right;
    }
  }
  edges.clear();
  for (const auto& [k, e] : merged) edges.push_back(e);
  ASSERT_EQ(edges.size(), 8u);
  const TIntLinkResult r = LinkRoundedEdges(graph, edges, nullptr);
  ASSERT_TRUE(r.ok) << r.problem;
  Close();
  EXPECT_EQ(r.nodes, 5);  // the centre and the four tips
  EXPECT_EQ(r.pieces, 1);
  EXPECT_EQ(pmtest::CheckIntegerMap(graph), "");
  EXPECT_EQ(Regions(graph.Root()), 5);
  for (int k = 0; k < 4; k++) {
    const TRatContour* t = RegionAt(spokes[k], spokes[(k + 1) % 4]);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->fill, k % 2 == 0 ? &inside : &other) << k;
    EXPECT_EQ(pmtest::TwiceArea(pmtest::ContourRing(graph, *t)), 100.0L) << k;
  }
}

TEST_F(TLinkFixture, EdgesThatAreNoLabelledMapAreRefused) {
  struct TCase {
    const char* what;
    std::vector<TRoundedEdge> edges;
  };
  const std::vector<TCase> cases{
      // A triangle whose third side claims another fill inside.
      {"fills",
       {{{0, 0}, {10, 0}, &inside, &outside, nullptr},
        {{10, 0}, {0, 10}, &inside, &outside, nullptr},
        {{0, 0}, {0, 10}, &outside, &other, nullptr}}},
      // An edge twice.
      {"overlap", {{{0, 0}, {10, 0}, &outside, &inside, nullptr}, {{0, 0}, {10, 0}, &outside, &inside, nullptr}}},
      // A lone edge with two fills: its only cycle has no area.
      {"area", {{{0, 0}, {10, 5}, &inside, &outside, nullptr}}},
      // An edge that falls.
      {"falls", {{{0, 5}, {10, 0}, &inside, &outside, nullptr}}},
  };
  for (const TCase& c : cases) {
    const TIntLinkResult r = LinkRoundedEdges(graph, c.edges);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_NE(r.problem, nullptr) << c.what;
    EXPECT_EQ(graph.Chains().Count(), 0) << c.what;
    EXPECT_EQ(graph.Root()->firstChild, nullptr) << c.what;
  }
}

TEST_F(TLinkFixture, EmptyInputLeavesTheUniverse) {
  const TIntLinkResult r = LinkRoundedEdges(graph, edges);
  EXPECT_TRUE(r.ok);
  Close();
  EXPECT_EQ(Regions(graph.Root()), 1);
  EXPECT_EQ(graph.Root()->kind, TRatContour::kClosedOuter);
}

TEST_F(TLinkFixture, GridOfSquaresWithCombsBesideEachOther) {
  // Many pieces side by side and one inside another's hole, with hooks that reach round their
  // neighbours: every piece's outer boundary lands under the face that holds it.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> size(2, 6);
  int placed = 0;
  for (int gy = 0; gy < 6; ++gy) {
    for (int gx = 0; gx < 6; ++gx) {
      const int x = gx * 20, y = gy * 20, s = size(rng);
      if ((gx + gy) % 3 == 0) {
        // A frame with an island inside.
        AddRing(Square(x, y, x + 14, y + 14), &inside, &outside);
        AddRing(Square(x + 2, y + 2, x + 12, y + 12, false), &inside, &outside);
        AddRing(Square(x + 5, y + 5, x + 5 + s, y + 5 + s), &other, &outside);
      } else {
        // A hook open to the left: a C shape.
        AddRing({{x, y},
                 {x + 12, y},
                 {x + 12, y + 2},
                 {x + 2, y + 2},
                 {x + 2, y + 10},
                 {x + 12, y + 10},
                 {x + 12, y + 12},
                 {x, y + 12}},
                &inside, &outside);
      }
      ++placed;
    }
  }
  const TIntLinkResult r = LinkRoundedEdges(graph, edges);
  ASSERT_TRUE(r.ok) << r.problem;
  Close();
  EXPECT_EQ(pmtest::CheckIntegerMap(graph), "");
  // Every outer contour's region: the islands under a frame's hole, everything else under the
  // universe.
  std::int32_t islands = 0, top = 0;
  for (const TRatCutChain* c = graph.Chains().Head(); c != nullptr; c = c->next) {
    for (int s = 0; s < 2; ++s) {
      const TRatContour* k = c->Contour(s);
      if (k == nullptr || !k->IsOuter() || k->startChain != c || k->startSide != s) continue;
      const TRatContour* around = k->parent->parent;
      if (k->fill == &other) {
        ++islands;
        ASSERT_NE(around, graph.Root());
        EXPECT_EQ(around->fill, &outside);
        EXPECT_EQ(around->parent->parent->fill, &inside);
      } else if (k->fill == &inside) {
        ++top;
        EXPECT_EQ(around, graph.Root());
      }
    }
  }
  EXPECT_EQ(top, placed);
  EXPECT_EQ(islands, 12);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The hub at one cell

namespace {

struct TSpoke {
  TIntPoint far;  // the step's other end
  bool up() const { return far.y > 0 || (far.y == 0 && far.x > 0); }
  long double Angle() const { return std::atan2(static_cast<long double>(far.y), static_cast<long double>(far.x)); }
};

// Chains round the origin, one per spoke; a spoke below the origin is a step rising to it.
struct TCellRing {
  Input::TStackStore store;
  TFill outside{};
  TRatGraph graph{store, &outside};
  std::vector<TSpoke> spokes;
  std::vector<TRoundedEdge> steps;
  std::vector<TRatCutChain*> chains;

  explicit TCellRing(std::vector<TSpoke> s) : spokes(std::move(s)) {
    for (const TSpoke& k : spokes) {
      if (k.up())
        steps.push_back({{0, 0}, k.far, &outside, &outside, nullptr});
      else
        steps.push_back({k.far, {0, 0}, &outside, &outside, nullptr});
    }
    chains.assign(spokes.size(), nullptr);
    // The steps from below are opened at their own lower cells.
    for (std::size_t i = 0; i < spokes.size(); ++i) {
      if (!spokes[i].up()) chains[i] = TCellHub(steps[i].a).OpenChainAtCell(graph.Chains(), steps[i]);
    }
  }
  // Spokes below, left to right (angle rising from pi), and above, left to right (falling from
  // pi); horizontal spokes: left is below, right above.
  std::vector<std::size_t> Below() const {
    std::vector<std::size_t> r;
    for (std::size_t i = 0; i < spokes.size(); ++i)
      if (!spokes[i].up()) r.push_back(i);
    auto key = [&](std::size_t i) {
      return spokes[i].Angle() < 0 ? spokes[i].Angle() + 2 * 3.14159265358979L : spokes[i].Angle();
    };
    std::sort(r.begin(), r.end(), [&](std::size_t p, std::size_t q) { return key(p) < key(q); });
    return r;
  }
  std::vector<std::size_t> Above() const {
    std::vector<std::size_t> r;
    for (std::size_t i = 0; i < spokes.size(); ++i)
      if (spokes[i].up()) r.push_back(i);
    std::sort(r.begin(), r.end(), [&](std::size_t p, std::size_t q) { return spokes[p].Angle() > spokes[q].Angle(); });
    return r;
  }
  // A face arriving at the origin along one spoke leaves along the next one clockwise.
  std::string CheckRing() const {
    std::vector<std::size_t> cw(spokes.size());
    std::iota(cw.begin(), cw.end(), std::size_t{0});
    std::sort(cw.begin(), cw.end(),
              [&](std::size_t p, std::size_t q) { return spokes[p].Angle() > spokes[q].Angle(); });
    for (std::size_t k = 0; k < cw.size(); ++k) {
      const std::size_t i = cw[k], j = cw[(k + 1) % cw.size()];
      const int arrive = spokes[i].up() ? 0 : 1, leave = spokes[j].up() ? 1 : 0;
      const TRatCutChain& c = *chains[i];
      if (c.side[arrive].next != chains[j] || c.NextSide(arrive) != leave)
        return "spoke " + std::to_string(i) + " does not lead into spoke " + std::to_string(j);
      if (chains[j]->side[leave].prev != &c || chains[j]->PrevSide(leave) != arrive)
        return "spoke " + std::to_string(j) + " does not come from spoke " + std::to_string(i);
    }
    return "";
  }
};

const std::vector<TSpoke> kSpokes{{{-5, -3}}, {{0, -4}}, {{6, -1}}, {{-4, 0}}, {{5, 0}}, {{-3, 4}}, {{2, 5}}, {{7, 1}}};

}  // namespace

TEST(CellHub, EveryOrderOfLinkingGivesTheAngularRing) {
  struct TOrder {
    const char* what;
    void (*run)(TCellRing&, TCellHub&);
  };
  const std::vector<TOrder> orders{
      {"snap all between, close the cell",
       [](TCellRing& r, TCellHub& hub) {
         std::vector<TRatCutChain*> below;
         for (std::size_t i : r.Below()) below.push_back(r.chains[i]);
         hub.SnapAllBetween(below);
         std::vector<const TRoundedEdge*> leaving;
         for (std::size_t i : r.Above()) leaving.push_back(&r.steps[i]);
         const std::vector<TRatCutChain*> opened = hub.CloseCell(r.graph.Chains(), leaving);
         for (std::size_t k = 0; k < opened.size(); ++k) r.chains[r.Above()[k]] = opened[k];
       }},
      {"snap above right to left, link leaving up",
       [](TCellRing& r, TCellHub& hub) {
         const std::vector<std::size_t> below = r.Below();
         for (auto i = below.rbegin(); i != below.rend(); ++i) hub.SnapAbove(*r.chains[*i]);
         for (std::size_t i : r.Above()) {
           r.chains[i] = hub.OpenChainAtCell(r.graph.Chains(), r.steps[i]);
           hub.LinkLeavingUp(*r.chains[i]);
         }
         EXPECT_EQ(hub.FinishHub(), nullptr);
       }},
      {"link leaving right to left, then snap below",
       [](TCellRing& r, TCellHub& hub) {
         const std::vector<std::size_t> above = r.Above();
         for (auto i = above.rbegin(); i != above.rend(); ++i) {
           r.chains[*i] = hub.OpenChainAtCell(r.graph.Chains(), r.steps[*i]);
           hub.LinkLeaving(*r.chains[*i]);
         }
         for (std::size_t i : r.Below()) hub.SnapBelow(*r.chains[i]);
         EXPECT_EQ(hub.FinishHub(), nullptr);
       }},
  };
  for (const TOrder& o : orders) {
    TCellRing ring(kSpokes);
    TCellHub hub({0, 0});
    o.run(ring, hub);
    EXPECT_FALSE(hub.IsLinked()) << o.what;
    EXPECT_EQ(hub.Hub().side[0].next, nullptr) << o.what;
    for (const TRatCutChain* c : ring.chains) {
      ASSERT_NE(c, nullptr) << o.what;
      EXPECT_EQ(c->CutKind(), c->start.ToIntPoint().y < 0 || c->start.ToIntPoint().x < 0 ? 2 : 1) << o.what;
    }
    EXPECT_EQ(ring.CheckRing(), "") << o.what;
  }
}

TEST(CellHub, EmptyLoneAndMisplacedChains) {
  // A cell no chain meets: nothing is linked, and finishing leaves the hub alone.
  {
    TCellRing ring(std::vector<TSpoke>{});
    TCellHub hub({3, 4});
    hub.SnapAllBetween({});
    EXPECT_TRUE(hub.CloseCell(ring.graph.Chains(), {}).empty());
    EXPECT_FALSE(hub.IsLinked());
    EXPECT_EQ(hub.FinishHub(), nullptr);
    EXPECT_EQ(ring.graph.Chains().Count(), 0);
  }
  // One step ending at the cell: ended there with both cut points, and linked to itself.
  {
    TCellRing ring(std::vector<TSpoke>{TSpoke{{2, -3}}});
    TCellHub hub({0, 0});
    TRatCutChain& c = *ring.chains[0];
    EXPECT_EQ(c.CutKind(), 1);
    hub.SnapBelow(c);
    EXPECT_EQ(hub.FinishHub(), nullptr);
    EXPECT_EQ(c.CutKind(), 2);
    EXPECT_EQ(c.cutPoints, 3);
    EXPECT_TRUE(pmtest::SamePoint(c.end.ToIntPoint(), {0, 0}));
    EXPECT_EQ(c.side[1].next, &c);
    EXPECT_EQ(c.NextSide(1), 0);
    EXPECT_EQ(c.side[0].prev, &c);
    EXPECT_EQ(c.PrevSide(0), 1);
    // A hub that goes while chains stand in its ring leaves it.
    {
      TCellRing lone(std::vector<TSpoke>{TSpoke{{-1, -1}}});
      TRatCutChain& d = *lone.chains[0];
      {
        TCellHub gone({0, 0});
        gone.SnapBelow(d);
        EXPECT_TRUE(gone.IsLinked());
      }
      EXPECT_EQ(d.side[1].next, &d);
      EXPECT_EQ(d.side[0].prev, &d);
    }
    // Snapping it at a cell it does not end at is refused.
    TCellHub elsewhere({1, 0});
    EXPECT_THROW(elsewhere.SnapBelow(c), ADT::TException);
  }
  // Steps at cells they do not start at or reach.
  {
    TCellRing ring(std::vector<TSpoke>{TSpoke{{2, -3}}, TSpoke{{1, 1}}});
    TCellHub hub({0, 0});
    EXPECT_THROW(TCellHub({1, 1}).OpenChainAtCell(ring.graph.Chains(), ring.steps[1]), ADT::TException);
    EXPECT_THROW(TCellHub({0, 1}).EndChainAtCell(*ring.chains[0]), ADT::TException);
    EXPECT_EQ(ring.chains[0]->CutKind(), 1);
    TRatCutChain* up = hub.OpenChainAtCell(ring.graph.Chains(), ring.steps[1]);
    EXPECT_THROW(TCellHub({2, -3}).LinkLeavingUp(*up), ADT::TException);
    EXPECT_FALSE(TCellHub({2, -3}).IsLinked());
  }
}

TEST(CellHub, TwoChainsAlongOnePointChainBecomeOne) {
  Input::TStackStore store;
  TRatGraph graph{store, nullptr};
  std::vector<TIntPoint> pts{{0, 0}, {1, 2}, {2, 4}, {3, 5}, {4, 7}};
  Input::TPointChain pc;
  pc.points = pts.data();
  pc.count = static_cast<std::uint16_t>(pts.size());
  TRatCutChain* a = graph.Chains().NewChain(&pc, 0, 0);
  a->EndAtInputPoint(2);
  TRatCutChain* b = graph.Chains().NewChain(&pc, 2, 0);
  b->EndAtInputPoint(4);
  TCellHub hub(pts[2]);
  hub.SnapBelow(*a);
  hub.LinkLeavingUp(*b);
  EXPECT_EQ(hub.FinishHub(), b);
  EXPECT_FALSE(hub.IsLinked());
  EXPECT_EQ(a->last, 4);
  EXPECT_EQ(a->CutKind(), 2);
  graph.Chains().Destroy(b);
  EXPECT_EQ(graph.Chains().Count(), 1);

  // A chain of another point chain with the same points is met at the cell, not joined.
  std::vector<TIntPoint> same{pts};
  Input::TPointChain other;
  other.points = same.data();
  other.count = static_cast<std::uint16_t>(same.size());
  TRatCutChain* c = graph.Chains().NewChain(&pc, 0, 0);
  c->EndAtInputPoint(2);
  TRatCutChain* d = graph.Chains().NewChain(&other, 2, 0);
  d->EndAtInputPoint(4);
  TCellHub second(pts[2]);
  second.SnapBelow(*c);
  second.LinkLeavingUp(*d);
  EXPECT_EQ(second.FinishHub(), nullptr);
  EXPECT_EQ(c->side[1].next, d);
  EXPECT_EQ(d->side[0].next, c);
}

// ---------------------------------------------------------------------------------------------
// Folded chains joined at a node

namespace {

struct TFoldFixture : TLinkFixture {
  TRatCutChain* Find(TIntPoint a, TIntPoint b) {
    for (TRatCutChain* c = graph.Chains().Head(); c != nullptr; c = c->next) {
      if (pmtest::SamePoint(c->start.ToIntPoint(), a) && pmtest::SamePoint(c->end.ToIntPoint(), b)) return c;
    }
    return nullptr;
  }
  // A copy D of e laid against e's side 0, with a face of no width and its own contour between
  // them: e's side 0 and D's side 1 bound it, D's side 0 takes e's old links and face.
  TRatCutChain* Fold(TRatCutChain* e) {
    TRatCutChain* d = graph.Chains().NewChainCopy(*e);
    const TChainSideRef p = e->PrevOf(0), n = e->NextOf(0);
    TRatContour* face = e->Contour(0);
    auto link = [](TChainSideRef from, TChainSideRef to) {
      from.chain->side[from.side].next = to.chain;
      from.chain->side[from.side].flags =
          static_cast<std::uint8_t>((from.chain->side[from.side].flags & ~1u) | static_cast<unsigned>(to.side));
      to.chain->side[to.side].prev = from.chain;
      to.chain->side[to.side].flags =
          static_cast<std::uint8_t>((to.chain->side[to.side].flags & ~2u) | (static_cast<unsigned>(from.side) << 1));
    };
    link(p, {d, 0});
    link({d, 0}, n);
    d->SetContour(0, face);
    if (face->startChain == e && face->startSide == 0) face->startChain = d;
    link({e, 0}, {d, 1});
    link({d, 1}, {e, 0});
    TRatContour* fold = graph.NewContour(e, 0, 1, face->IsHole() ? face : face->parent, false);
    fold->fill = &other;
    e->SetContour(0, fold);
    d->SetContour(1, fold);
    return d;
  }
};

}  // namespace

TEST_F(TFoldFixture, ChainsThatPartAtOnceAreLeftAlone) {
  AddRing({{0, 0}, {10, 0}, {0, 10}}, &inside, &outside);
  ASSERT_TRUE(LinkRoundedEdges(graph, edges).ok);
  Close();
  TRatCutChain* bottom = Find({0, 0}, {10, 0});
  TRatCutChain* slant = Find({10, 0}, {0, 10});
  ASSERT_NE(bottom, nullptr);
  ASSERT_EQ(bottom->side[1].next, slant);
  TChainSideRef one{bottom, 1}, two{};
  TRatCutChain::TJoinReport r;
  EXPECT_FALSE(TRatCutChain::JoinAtNode(graph, one, two, &r));
  EXPECT_EQ(two, (TChainSideRef{slant, 1}));  // the partner found through the link
  EXPECT_EQ(r.beforeFirst, (TChainSideRef{bottom, 0}));
  EXPECT_EQ(r.first, (TChainSideRef{bottom, 0}));
  EXPECT_EQ(r.second, (TChainSideRef{slant, 0}));
  EXPECT_EQ(r.afterSecond, (TChainSideRef{slant, 0}));
  EXPECT_EQ(graph.Chains().Count(), 3);
  EXPECT_EQ(pmtest::CheckIntegerMap(graph), "");
}

TEST_F(TFoldFixture, ChainsThatCoincideBecomeOneAndTheirFaceGoes) {
  AddRing({{0, 0}, {10, 0}, {0, 10}}, &inside, &outside);
  ASSERT_TRUE(LinkRoundedEdges(graph, edges).ok);
  Close();
  TRatCutChain* bottom = Find({0, 0}, {10, 0});
  ASSERT_NE(bottom, nullptr);
  TRatCutChain* copy = Fold(bottom);
  EXPECT_EQ(Regions(graph.Root()), 3);  // the face of no width counts until the join
  // Given by its second position only: the fold's side 1 of the copy, coming from bottom's 0.
  TChainSideRef one{}, two{copy, 1};
  TRatCutChain::TJoinReport r;
  ASSERT_TRUE(TRatCutChain::JoinAtNode(graph, one, two, &r));
  EXPECT_EQ(one, TChainSideRef{});
  EXPECT_EQ(two, TChainSideRef{});
  EXPECT_EQ(graph.Chains().Count(), 3);
  EXPECT_EQ(Regions(graph.Root()), 2);
  EXPECT_EQ(pmtest::CheckIntegerMap(graph), "");
  TRatCutChain* joined = Find({0, 0}, {10, 0});
  ASSERT_NE(joined, nullptr);
  EXPECT_EQ(r.first, (TChainSideRef{joined, 1}));
  EXPECT_EQ(r.second, (TChainSideRef{joined, 0}));
  EXPECT_EQ(joined->Contour(1)->RegionContour()->fill, &inside);
  EXPECT_EQ(joined->Contour(0)->RegionFill(), &outside);
}

TEST_F(TFoldFixture, AJoinedRunWithOneRegionOnBothSidesGoes) {
  // A whisker hanging from the triangle into the outside, folded.
  AddRing({{0, 0}, {10, 0}, {0, 10}}, &inside, &outside);
  edges.push_back({{10, 0}, {20, 0}, &outside, &outside, nullptr});
  ASSERT_TRUE(LinkRoundedEdges(graph, edges).ok);
  Close();
  TRatCutChain* whisker = Find({10, 0}, {20, 0});
  ASSERT_NE(whisker, nullptr);
  TRatCutChain* copy = Fold(whisker);
  // The fold meets at the whisker's tip (20, 0): whisker's side 0 arrives at its start, so
  // take the node at the copy's end instead: copy side 1 leads into whisker side 0 there.
  ASSERT_EQ(copy->side[1].next, whisker);
  TChainSideRef one{copy, 1}, two{};
  TRatCutChain::TJoinReport r;
  ASSERT_TRUE(TRatCutChain::JoinAtNode(graph, one, two, &r));
  EXPECT_EQ(graph.Chains().Count(), 3);
  EXPECT_EQ(Find({10, 0}, {20, 0}), nullptr);
  // The reports name the sides round the removed run at the triangle's corner.
  for (const TChainSideRef& s : {r.beforeFirst, r.first, r.second, r.afterSecond}) {
    ASSERT_NE(s.chain, nullptr);
    EXPECT_TRUE(pmtest::SamePoint(s.chain->start.ToIntPoint(), {10, 0}) ||
                pmtest::SamePoint(s.chain->end.ToIntPoint(), {10, 0}));
  }
  EXPECT_EQ(Regions(graph.Root()), 2);
  EXPECT_EQ(pmtest::CheckIntegerMap(graph), "");
}

namespace {

// Three steps rising from the origin to (-1, 1), (0, 1) and (1, 1), linked there in the order
// given (LinkLeavingUp each), each snapped in at its far end alone.
std::string RingsOfThreeSteps(const std::vector<int>& order, bool outsider = false) {
  Input::TStackStore store;
  TFill outside{}, inside{};
  TRatGraph graph{store, &outside};
  const std::vector<TRoundedEdge> steps{{{0, 0}, {-1, 1}, &inside, &outside, nullptr},
                                        {{0, 0}, {0, 1}, &inside, &outside, nullptr},
                                        {{0, 0}, {1, 1}, &inside, &outside, nullptr}};
  std::vector<TRatCutChain*> chains(3, nullptr);
  {
    TCellHub origin({0, 0});
    for (int i : order) {
      chains[static_cast<std::size_t>(i)] = origin.OpenChainAtCell(graph.Chains(), steps[static_cast<std::size_t>(i)]);
      origin.LinkLeavingUp(*chains[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(origin.FinishHub(), nullptr);
  }
  for (std::size_t i = 0; i < 3; ++i) {
    TCellHub far(steps[i].b);
    far.SnapBelow(*chains[i]);
    EXPECT_EQ(far.FinishHub(), nullptr);
  }
  if (outsider) chains.pop_back();  // the last step is linked but not listed
  TRingCheck check;
  const char* why = CheckLinkedRings(chains, graph.Chains(), check, true);
  return why == nullptr ? "" : why;
}

}  // namespace

TEST(CellHub, LinkedRingsAreCheckedAgainstTheTurningOrder) {
  // Linked left to right, the ring at the origin turns once clockwise: it fits.
  EXPECT_EQ(RingsOfThreeSteps({0, 1, 2}), "");
  // Right to left, it turns counter-clockwise (twice round clockwise): refused; so is a ring
  // that runs into a chain outside the map's list.
  EXPECT_EQ(RingsOfThreeSteps({2, 1, 0}), "a ring that turns more than once");
  EXPECT_EQ(RingsOfThreeSteps({0, 1, 2}, true), "a ring that does not close");

  // The linking of merged edges after the sweep reads its rings back the same way: the nodes
  // and pieces of a valid map, from the rings.
  Input::TStackStore store;
  TFill outside{}, inside{};
  TRatGraph graph{store, &outside};
  const std::vector<TRoundedEdge> edges{{{0, 0}, {4, 0}, &inside, &outside, nullptr},
                                        {{0, 0}, {2, 3}, &outside, &inside, nullptr},
                                        {{4, 0}, {2, 3}, &inside, &outside, nullptr}};
  const TIntLinkResult r = LinkRoundedEdges(graph, edges);
  ASSERT_TRUE(r.ok) << r.problem;
  EXPECT_EQ(r.pieces, 1);
  EXPECT_EQ(r.nodes, 0);
  std::vector<TRatCutChain*> chains;
  for (TRatCutChain* c = graph.Chains().Head(); c != nullptr; c = c->next) chains.push_back(c);
  TRingCheck check;
  EXPECT_EQ(CheckLinkedRings(chains, graph.Chains(), check), nullptr);
  EXPECT_EQ(check.next.size(), 6u);
  EXPECT_EQ(check.nodes, 0);
}

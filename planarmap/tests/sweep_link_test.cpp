// The integer map linked inside the rounding sweep, cell by cell as its events come, against
// the same map linked from the merged rounded edges after the sweep: the same edges with the
// same fills on their sides, the same regions, a valid integer map; folds of chains rounded
// onto each other joined in the rings; rings that do not fit refused. And the builder's switch:
// the integer map made that way through TGraph, checked and compared with the default.
#include "build/BuildSegment.h"
#include "build/Fill.h"
#include "int_check.h"
#include "round/IntGraphLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace GeoMapper;
using ADT::TIntPoint;
using pmtest::Polygon;
using pmtest::Ring;

Ring Star(std::mt19937& rng, int cx, int cy, int r, int n) {
  std::uniform_real_distribution<double> u(0.3, 1.0);
  Ring ring;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * M_PI * k / n;
    const double rr = (k % 2 == 0 ? 1.0 : u(rng)) * r;
    ring.push_back(
        {cx + static_cast<int>(std::lround(std::cos(a) * rr)), cy + static_cast<int>(std::lround(std::sin(a) * rr))});
  }
  return ring;
}

Ring Scribble(std::mt19937& rng, int n, int r) {
  std::uniform_int_distribution<int> c(-r, r);
  Ring ring;
  for (int k = 0; k < n; ++k) ring.push_back({c(rng), c(rng)});
  return ring;
}

Ring Rect(int x0, int y0, int x1, int y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// One edge of an integer map: lower end first, the fills on its left and right that way.
using TEdgeKey = std::tuple<int, int, int, int, const TFill*, const TFill*>;

// Every grid step of every chain (a chain may run through several grid points).
std::vector<TEdgeKey> EdgesOf(const TRatGraph& g) {
  std::vector<TEdgeKey> out;
  for (const TRatCutChain* c = g.Chains().Head(); c != nullptr; c = c->next) {
    std::vector<TIntPoint> v;
    for (int i = 0; i <= c->InputPointCount() + 1; ++i) {
      TExactPoint p;
      if (c->Vertex(i, p)) v.push_back(p.ToIntPoint());
    }
    for (std::size_t i = 0; i + 1 < v.size(); ++i) {
      TIntPoint a = v[i], b = v[i + 1];
      const TFill* l = c->Fill(1);
      const TFill* r = c->Fill(0);
      if (a.y > b.y || (a.y == b.y && a.x > b.x)) {
        std::swap(a, b);
        std::swap(l, r);
      }
      out.emplace_back(a.x, a.y, b.x, b.y, l, r);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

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

struct TTally {
  int cases = 0;
  int refused = 0;
  std::int64_t joins = 0;
  std::int64_t joinsBeforeLinking = 0;
  std::vector<std::string> refusals;
};

// Both linkings of the exact map; the in-sweep one must match the other wherever the other
// links (the other refuses only where the rounded chains' fills do not stack).
void Compare(const TRatGraph& exact, const std::string& what, TTally& tally) {
  Input::TStackStore store;
  const TFill* background = exact.Root()->fill;
  TRatGraph after(store, background);
  TIntChainSweep rounding(exact);
  std::size_t unstackable = 0;
  std::vector<TRoundedEdge> edges = MergeRoundedEdges(rounding.Build(), &unstackable);
  std::erase_if(edges, [](const TRoundedEdge& e) { return e.left == e.right; });
  const TIntLinkResult ref = LinkRoundedEdges(after, edges);
  after.CloseUniverse();

  TRatGraph inSweep(store, background);
  TIntLinkSweep sweep(exact, inSweep);
  const TIntLinkResult got = sweep.Build(nullptr, nullptr, true);
  ++tally.cases;
  tally.joins += sweep.Joins();
  tally.joinsBeforeLinking += sweep.JoinsBeforeLinking();
  if (!got.ok) {
    ++tally.refused;
    tally.refusals.push_back(what + ": " + got.problem);
    return;
  }
  inSweep.CloseUniverse();
  EXPECT_EQ(pmtest::CheckIntegerMap(inSweep), "") << what;
  EXPECT_EQ(sweep.Counts().unsorted, 0) << what;
  // The queries read both linkings' chains by their own grid vertices.
  for (const TRatGraph* g : {&inSweep, &after}) {
    for (const TRatCutChain* c = g->Chains().Head(); c != nullptr; c = c->next) EXPECT_TRUE(c->IsGridChain()) << what;
  }
  if (unstackable != 0 || !ref.ok) return;
  EXPECT_EQ(EdgesOf(inSweep), EdgesOf(after)) << what;
  EXPECT_EQ(Regions(inSweep.Root()), Regions(after.Root())) << what;
  EXPECT_EQ(got.nodes, ref.nodes) << what;
  EXPECT_EQ(got.pieces, ref.pieces) << what;
  EXPECT_EQ(got.outer, ref.outer) << what;
}

void CompareCase(const Polygon& a, const Polygon& b, std::int32_t rule, const std::string& what, TTally& tally) {
  for (std::int32_t op : {TExpression::kAnd, TExpression::kOr, TExpression::kAndNot, TExpression::kXor}) {
    TExpressionFactory f;
    Input::TPath* pa = f.NewPath();
    pa->SetWindingRule(rule);
    pmtest::AddRings(pa, a);
    Input::TPath* pb = f.NewPath();
    pb->SetWindingRule(rule);
    pmtest::AddRings(pb, b);
    TGraph g(f.Make(op, f.Leaf(pa), f.Leaf(pb)), pmtest::ExactMap());
    ASSERT_NE(g.RatGraph(), nullptr);
    Compare(*g.RatGraph(), what + " op " + std::to_string(op), tally);
  }
}

std::string Listed(const TTally& t) {
  std::string s;
  for (const std::string& r : t.refusals) s += r + "\n";
  return s;
}

TEST(SweepLinkTest, SeededStarsGridsAndHolesMatchTheLinkingAfterTheSweep) {
  TTally tally;
  std::mt19937 rng(20261219);
  std::uniform_int_distribution<int> c(-1000000, 1000000);
  for (int k = 0; k < 12; ++k) {
    const Polygon a{Star(rng, c(rng) / 4, c(rng) / 4, 600000, 2 * (5 + k % 7))};
    const Polygon b{Star(rng, c(rng) / 4, c(rng) / 4, 500000, 2 * (4 + k % 9))};
    CompareCase(a, b, 11, "stars " + std::to_string(k), tally);
  }
  std::mt19937 small(44);
  std::uniform_int_distribution<int> g(0, 8);
  for (int k = 0; k < 12; ++k) {
    const int x0 = g(small), y0 = g(small), u0 = g(small), v0 = g(small);
    CompareCase(Polygon{Rect(x0 * 10, y0 * 10, x0 * 10 + 10 + g(small) * 10, y0 * 10 + 10 + g(small) * 10)},
                Polygon{Rect(u0 * 10, v0 * 10, u0 * 10 + 10 + g(small) * 10, v0 * 10 + 10 + g(small) * 10)}, 11,
                "grid " + std::to_string(k), tally);
  }
  std::mt19937 sl(7);
  for (int k = 0; k < 4; ++k) {
    Ring hole = Rect(-200000, -100000, 100000, 300000);
    std::reverse(hole.begin(), hole.end());
    CompareCase(Polygon{Rect(-500000, -500000, 500000, 500000), hole}, Polygon{Star(sl, 0, 0, 450000, 18)}, 11,
                "hole " + std::to_string(k), tally);
  }
  EXPECT_EQ(tally.refused, 0) << Listed(tally);
}

TEST(SweepLinkTest, SelfCrossingPolygonsAtSmallScaleJoinTheirFolds) {
  // Small coordinates put many crossings into one cell: chains are rounded onto each other and
  // the copies of a step meet in the rings, where they are joined.
  TTally tally;
  std::mt19937 rng(99);
  for (int k = 0; k < 30; ++k) {
    const Polygon a{Scribble(rng, 12 + k % 10, 6 + k)};
    const Polygon b{Scribble(rng, 9 + k % 7, 5 + k)};
    CompareCase(a, b, k % 2 == 0 ? 10 : 11, "scribble " + std::to_string(k), tally);
  }
  EXPECT_EQ(tally.refused, 0) << Listed(tally);
  // Copies are joined at their far ends before they enter the rings.
  EXPECT_GT(tally.joinsBeforeLinking, 0);
}

TEST(SweepLinkTest, ChainsRoundedOntoOneStepAreJoined) {
  // Two sides of a thin wedge from (0, 0) cross the square's left side x = 10 at y = 9.8 and
  // 10.2: both pieces below the crossing round to the step (0, 0)-(10, 10), whose copies meet
  // in the ring at (10, 10) and are joined; the wedge's tip between them has no width left.
  TTally tally;
  const Polygon wedge{{{0, 0}, {50, 49}, {50, 51}}};
  for (const int x : {10, 20, 30}) {
    CompareCase(wedge, Polygon{Rect(x, -20, 100, 100)}, 11, "wedge " + std::to_string(x), tally);
    CompareCase(wedge, Polygon{Rect(x, -20, 100, 100), Rect(x + 2, 0, 40, 30)}, 10, "wedge and frame", tally);
  }
  EXPECT_GT(tally.joins, 0);
  // The copies are joined at the wedge's tip, before the second enters the ring at (x, x).
  EXPECT_EQ(tally.joinsBeforeLinking, tally.joins);
  EXPECT_EQ(tally.refused, 0) << Listed(tally);
}

TEST(SweepLinkTest, NeighbouringCellsShareTheirToleranceEdge) {
  // Input points one unit apart along a row: their cells are open together and the edge
  // between two of them serves both; chains run from cell to cell through it.
  TTally tally;
  const Polygon comb{{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {4, 3}, {3, 1}, {2, 3}, {1, 1}, {0, 3}}};
  const Polygon bar{Rect(-1, 1, 5, 2)};
  CompareCase(comb, bar, 11, "comb", tally);
  // Unit squares side by side and a thin diagonal crossing them.
  const Polygon row{Rect(0, 0, 1, 1), Rect(1, 0, 2, 1), Rect(2, 0, 3, 1)};
  const Polygon diagonal{{{-1, 0}, {4, 1}, {4, 2}}};
  CompareCase(row, diagonal, 10, "row", tally);
  EXPECT_EQ(tally.refused, 0) << Listed(tally);
}

TEST(SweepLinkTest, ChainsRunThroughInputPointsWhereOnlyTwoMeet) {
  // A lone quadrangle of grid points: each of its two exact chains, which start and end at the
  // input points of the lowest and highest corner, becomes one chain of the integer map through
  // the same input points (the right one through (10, 1) and (12, 9), the left one a single
  // step between its two input points). Keeping the sources, every step stays a chain of its own (one exact edge each),
  // ending or starting at the input points between, unless merging while keeping them, when the
  // merged chain names the step of each edge. A second quadrangle crossing the first cuts the
  // chains at the crossings' cells.
  const Ring quad{{0, 0}, {10, 1}, {12, 9}, {1, 11}};
  // 0 plain, 1 keeping sources, 2 not merging, 3 merging while keeping sources.
  for (const int how : {0, 1, 2, 3}) {
    SCOPED_TRACE(how);
    const bool keep = how == 1 || how == 2;
    TExpressionFactory f;
    Input::TPath* pa = f.NewPath();
    pmtest::AddRings(pa, Polygon{quad});
    TGraph g(f.Leaf(pa), pmtest::ExactMap());
    ASSERT_NE(g.RatGraph(), nullptr);
    EXPECT_EQ(g.RatGraph()->Chains().Count(), 2);
    Input::TStackStore store;
    TRatGraph linked(store, g.RatGraph()->Root()->fill);
    TIntLinkSweep sweep(*g.RatGraph(), linked);
    sweep.KeepSources(how == 1 || how == 3);
    sweep.MergeKeepingSources(how == 3);
    sweep.MergeAtCells(how != 2);
    const TIntLinkResult r = sweep.Build(nullptr, nullptr, true);
    ASSERT_TRUE(r.ok) << r.problem;
    linked.CloseUniverse();
    EXPECT_EQ(pmtest::CheckIntegerMap(linked), "");
    // Each chain as (start cut point, input points, end cut point).
    std::multiset<std::tuple<bool, int, bool>> forms;
    for (const TRatCutChain* c = linked.Chains().Head(); c != nullptr; c = c->next) {
      forms.emplace(c->HasStartCut(), c->InputPointCount(), c->HasEndCut());
      EXPECT_TRUE(c->IsGridChain());
    }
    using F = std::multiset<std::tuple<bool, int, bool>>;
    const F expected = keep ? F{{false, 2, false}, {false, 2, false}, {false, 2, false}, {false, 2, false}}
                            : F{{false, 2, false}, {false, 4, false}};
    EXPECT_EQ(forms, expected);
    EXPECT_EQ(sweep.Steps().size(), how == 1 || how == 3 ? 4u : 0u);
    if (how == 3) {
      // The chain through (10, 1) and (12, 9) names its three edges in order, each running its
      // exact edge's way; the step of cut points is a chain of its own.
      std::multiset<std::int32_t> chainEdges;
      for (const TRoundedStep& st : sweep.Steps()) {
        chainEdges.insert(st.chainEdge);
        EXPECT_TRUE(st.forward ==
                    (st.source->Edge(st.edge).direction.y > 0 ||
                     (st.source->Edge(st.edge).direction.y == 0 && st.source->Edge(st.edge).direction.x > 0)));
      }
      EXPECT_EQ(chainEdges, (std::multiset<std::int32_t>{-1, 0, 1, 2}));
    }
  }
  TTally tally;
  CompareCase(Polygon{quad}, Polygon{{{5, -3}, {15, 4}, {6, 14}, {-4, 6}}}, 11, "crossed", tally);
  // A chain leaving its input point (10, 0) leftwards along the row into the cell of (6, 0)
  // comes back as a step of cut points from (6, 0), beside the chain ending at (10, 0).
  CompareCase(Polygon{{{0, -5}, {10, 0}, {0, 1}}}, Polygon{{{6, 0}, {5, -1}, {4, -1}}}, 11, "row", tally);
  EXPECT_EQ(tally.refused, 0) << Listed(tally);
}

TEST(SweepLinkTest, EmptyMapLinksNothing) {
  Input::TStack stack;
  TGraph g(stack, pmtest::ExactMap());
  ASSERT_NE(g.RatGraph(), nullptr);
  Input::TStackStore store;
  TRatGraph inSweep(store, g.RatGraph()->Root()->fill);
  TIntLinkSweep sweep(*g.RatGraph(), inSweep);
  const TIntLinkResult r = sweep.Build();
  ASSERT_TRUE(r.ok) << r.problem;
  EXPECT_EQ(inSweep.Chains().Count(), 0);
  EXPECT_EQ(r.pieces, 0);
}

TEST(SweepLinkTest, FoldedStepsWithTwoFillsBetweenThemAreNotJoined) {
  // Two one-step chains between one pair of points, linked as a ring of two: the face between
  // them (side 1 of the first and side 1 of the second, run back) must carry one fill.
  Input::TStackStore store;
  TFill outside{}, a{}, b{};
  TRatGraph graph(store, &outside);
  TCellHub at({0, 0});
  TCellHub far({3, 1});
  auto step = [&](const TFill* left, const TFill* right) {
    TRatCutChain* c = graph.Chains().NewChain();
    c->start = TExactPoint::FromInt({0, 0});
    c->end = TExactPoint::FromInt({3, 1});
    c->cutPoints = 3;
    c->SetCutKind(2);
    c->flags |= 1u << 9;
    c->direction = {3, 1};
    c->side[1].slot = const_cast<TFill*>(left);
    c->side[0].slot = const_cast<TFill*>(right);
    return c;
  };
  for (const bool sameInside : {false, true}) {
    TRatCutChain* p = step(&a, &outside);
    TRatCutChain* q = step(&outside, sameInside ? &a : &b);
    // Ring: p side 1 -> q side 0 at (3, 1), q side 0 -> ... : p and q form a lens.
    auto link = [](TRatCutChain& x, int sx, TRatCutChain& y, int sy) {
      x.side[sx].next = &y;
      x.side[sx].flags = static_cast<std::uint8_t>((x.side[sx].flags & ~1u) | static_cast<unsigned>(sy));
      y.side[sy].prev = &x;
      y.side[sy].flags = static_cast<std::uint8_t>((y.side[sy].flags & ~2u) | (static_cast<unsigned>(sx) << 1));
    };
    // p's side 1 arrives at (3, 1) and q's side 0 leaves it back; q's side 0 arrives at (0, 0)
    // and p's side 1 leaves it: the inner face. The outer face the other way.
    link(*p, 1, *q, 0);
    link(*q, 0, *p, 1);
    link(*q, 1, *p, 0);
    link(*p, 0, *q, 1);
    // p's inside (side 1, a) faces q's side 0: a (joinable) or b (refused).
    const std::int32_t joins = JoinFoldedSteps(graph, p, {3, 1});
    if (sameInside) {
      EXPECT_EQ(joins, 1);
      ASSERT_EQ(graph.Chains().Count(), 1);
      const TRatCutChain* f = graph.Chains().Head();
      EXPECT_EQ(f->Fill(0), &outside);
      EXPECT_EQ(f->Fill(1), &outside);
    } else {
      EXPECT_EQ(joins, -1);
      EXPECT_EQ(graph.Chains().Count(), 2);
    }
    while (graph.Chains().Head() != nullptr) graph.Chains().Destroy(graph.Chains().Head());
  }
}

TEST(SweepLinkTest, FoldedStepsAreJoinedAtTheirFarEndBeforeTheyEnterTheRing) {
  // Two one-step chains from (0, 0) to (3, 1), opened at (0, 0) left to right with the face
  // between them (p's side 0, q's side 1) carrying `between`; at (3, 1) the second is joined
  // with the first at (0, 0) before it enters the ring there, across the face that lies
  // between it and the first at (3, 1), so one chain is left, linked into the ring.
  Input::TStackStore store;
  TFill outside{}, between{}, other{};
  for (const bool below : {true, false}) {
    for (const bool sameBetween : {true, false}) {
      TRatGraph graph(store, &outside);
      TCellHub from({0, 0});
      auto step = [&](const TFill* left, const TFill* right) {
        TRatCutChain* c = graph.Chains().NewChain();
        c->start = TExactPoint::FromInt({0, 0});
        c->end = TExactPoint::FromInt({3, 1});
        c->cutPoints = 3;
        c->SetCutKind(2);
        c->flags |= (1u << 9) | TRatCutChain::kGridChain;
        c->direction = {3, 1};
        c->side[1].slot = const_cast<TFill*>(left);
        c->side[0].slot = const_cast<TFill*>(right);
        return c;
      };
      TRatCutChain* p = step(&outside, &between);
      TRatCutChain* q = step(sameBetween ? &between : &other, &outside);
      from.LinkLeavingUp(*p);
      from.LinkLeavingUp(*q);
      EXPECT_EQ(from.FinishHub(false), nullptr);
      // The face between them at (0, 0): p's side 0 arrives there and q's side 1 leaves it.
      ASSERT_EQ(p->side[0].next, q);
      ASSERT_EQ(p->NextSide(0), 1);
      TCellHub to({3, 1});
      // Below, left to right: p, then q (q's side 1 leads into p's side 0). Above, right to
      // left: q, then p (q's side 1 leads into p's side 0 again).
      TRatCutChain* first = below ? p : q;
      TRatCutChain* second = below ? q : p;
      EXPECT_EQ(to.SnapEndedJoining(graph, first, false, below, 3), 0);
      EXPECT_EQ(first, below ? p : q);
      if (!sameBetween) {
        EXPECT_THROW(to.SnapEndedJoining(graph, second, false, below, 3), ADT::TException) << below;
        continue;
      }
      EXPECT_EQ(to.SnapEndedJoining(graph, second, false, below, 3), 1) << below;
      EXPECT_EQ(to.JoinsBeforeLinking(), 1);
      ASSERT_EQ(graph.Chains().Count(), 1) << below;
      TRatCutChain* f = graph.Chains().Head();
      EXPECT_EQ(second, f);
      EXPECT_EQ(f->Fill(0), &outside);
      EXPECT_EQ(f->Fill(1), &outside);
      // The ring at (3, 1) runs through the hub and f: side 1 arrives, side 0 leaves.
      EXPECT_TRUE(to.IsLinked());
      EXPECT_EQ(to.Hub().side[0].next, f);
      EXPECT_EQ(to.Hub().NextSide(0), 0);
      EXPECT_EQ(f->side[1].next, &to.Hub());
      EXPECT_EQ(to.FinishHub(false), nullptr);
      // At both ends f's sides now lead into each other: a spur of one chain.
      EXPECT_EQ(f->side[1].next, f);
      EXPECT_EQ(f->NextSide(1), 0);
      EXPECT_EQ(f->side[0].next, f);
      EXPECT_EQ(f->NextSide(0), 1);
    }
  }
}

TEST(SweepLinkTest, EnclosingContourIsSoughtLeftwardsThroughChainsAndCells) {
  // Five items left to right: a chain item, the left and right edges of an open cell with a
  // chain item between them, and a chain item right of the cell. The items' kinds are set after
  // they are placed (the walk reads only the order and the links).
  Input::TStackStore store;
  TFill outside{};
  TRatGraph graph(store, &outside);
  TRatSweepComparator comparator;
  TActive2List list(comparator);
  comparator.SetInteger({0, 0}, 1);
  TActive2Info item[5];
  for (int i = 0; i < 5; ++i) {
    static_cast<TSegment2&>(item[i]) = TSegment2::Edge({2 * i, 0});
    list.InsertItem(&item[i]);
  }
  TRatCutChain open[3];
  for (const int i : {0, 2, 4}) {
    item[i].kind = TSegment2::kChainSegment;
    item[i].linkA = &open[i / 2];
  }
  TCellHub hub({5, 0});
  TCell2 cell;
  cell.centre = {5, 0};
  cell.hub = &hub;
  cell.left = &item[1];
  cell.right = &item[3];
  item[1].linkB = &cell;
  item[3].linkA = &cell;

  // No contour anywhere: none, from every item.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(list.EnclosingContour(item[i].node), nullptr) << i;
  EXPECT_EQ(list.EnclosingContour(nullptr), nullptr);

  // The leftmost chain's side-0 contour is found from every item right of it, past the cell.
  TRatContour* far = graph.NewContour(&open[0], 0, 1, graph.Root(), false);
  open[0].SetContour(0, far);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(list.EnclosingContour(item[i].node), far) << i;
  // A contour inside the cell is skipped from the right of the cell: the walk goes on from
  // the cell's left edge; from inside the cell it is found.
  TRatContour* inside = graph.NewContour(&open[1], 0, 1, graph.Root(), false);
  open[1].SetContour(0, inside);
  EXPECT_EQ(list.EnclosingContour(item[4].node), far);
  EXPECT_EQ(list.EnclosingContour(item[3].node), far);
  EXPECT_EQ(list.EnclosingContour(item[2].node), inside);
  // The hub's side-0 contour stands for the whole cell, from its right edge and from its left.
  TRatContour* atHub = graph.NewContour(&hub.Hub(), 0, 1, graph.Root(), false);
  hub.Hub().SetContour(0, atHub);
  EXPECT_EQ(list.EnclosingContour(item[4].node), atHub);
  EXPECT_EQ(list.EnclosingContour(item[3].node), atHub);
  EXPECT_EQ(list.EnclosingContour(item[1].node), atHub);
  EXPECT_EQ(list.EnclosingContour(item[0].node), far);
  // An item's own open chain comes first.
  TRatContour* own = graph.NewContour(&open[2], 0, 1, graph.Root(), false);
  open[2].SetContour(0, own);
  EXPECT_EQ(list.EnclosingContour(item[4].node), own);
  for (TRatContour* k : {far, inside, atHub, own}) {
    k->Detach();
    graph.FreeContour(k);
  }
  for (TRatCutChain& c : open) c.side[0] = TChainSide{};
  hub.Hub().side[0] = TChainSide{};
  list.Clear();
}

TEST(SweepLinkTest, CellOperationsOnAnEmptyCellAndOnOneStep) {
  Input::TStackStore store;
  TFill outside{}, inside{};
  TRatGraph graph(store, &outside);
  TRatSweepComparator comparator;
  TActive2List list(comparator);
  // A cell crossed by no chain: snapping and closing do nothing but finish the hub, which is
  // left alone unlinked.
  TCellHub hub({4, 2});
  TCell2 cell;
  cell.centre = {4, 2};
  cell.hub = &hub;
  EXPECT_EQ(list.SnapAllBetween(graph, &cell, 3), 0);
  list.CloseCell(graph.Chains(), &cell);
  EXPECT_FALSE(hub.IsLinked());
  EXPECT_EQ(graph.Chains().Count(), 0);

  // A step opened at one cell along an exact chain's edge ends at the next, also to the left on
  // the same row, where it is turned to rise from that cell (its sides, fills and segment flag
  // with it); it cannot end at the cell it starts at, nor be opened twice.
  TRatCutChain exact;
  exact.side[1].slot = &inside;
  exact.side[0].slot = &outside;
  exact.segmentId = 7;
  exact.side[0].gap = 5;
  exact.side[1].gap = 9;
  TActive2Info item;
  item.kind = TSegment2::kChainSegment;
  item.chain = &exact;
  item.index = 1;
  TRatCutChain* step = TActive2List::OpenChainAtCell(graph.Chains(), &item, &cell);
  EXPECT_EQ(item.linkA, step);
  EXPECT_THROW(TActive2List::OpenChainAtCell(graph.Chains(), &item, &cell), ADT::TException);
  EXPECT_THROW(TActive2List::EndChainAtCell(&item, &cell), ADT::TException);
  TCellHub left({3, 2});
  TCell2 next;
  next.centre = {3, 2};
  next.hub = &left;
  // The step opened with the exact chain's gap widths on its sides.
  EXPECT_EQ(step->side[0].gap, 5);
  EXPECT_EQ(step->side[1].gap, 9);
  bool split = false;
  EXPECT_EQ(TActive2List::EndChainAtCell(&item, &next, &split), step);
  // Turned: a chain from the cell's centre to the step's start, which meets the cell with its
  // side 0; the gap widths swap with the sides.
  EXPECT_TRUE(split);
  EXPECT_EQ(step->side[0].gap, 9);
  EXPECT_EQ(step->side[1].gap, 5);
  EXPECT_EQ(item.linkA, nullptr);
  EXPECT_EQ(step->CutKind(), 2);
  EXPECT_EQ(step->start.ToIntPoint().x, 3);
  EXPECT_EQ(step->end.ToIntPoint().x, 4);
  EXPECT_EQ(step->direction.x, 1);
  EXPECT_EQ(step->direction.y, 0);
  EXPECT_EQ(step->segmentId, 7);
  EXPECT_FALSE(step->segmentForward);
  EXPECT_EQ(step->Fill(1), &outside);
  EXPECT_EQ(step->Fill(0), &inside);
  // Without an open step there is nothing to snap.
  EXPECT_THROW(TActive2List::SnapBelow(graph, &item, &next, 3), ADT::TException);
  graph.Chains().Destroy(step);

  // A step ending up and to the right of its start is no new chain: it meets the cell with its
  // side 1, the gap widths where the exact chain has them.
  TRatCutChain* rising = TActive2List::OpenChainAtCell(graph.Chains(), &item, &cell);
  TCellHub above({5, 3});
  TCell2 upper;
  upper.centre = {5, 3};
  upper.hub = &above;
  split = true;
  EXPECT_EQ(TActive2List::EndChainAtCell(&item, &upper, &split), rising);
  EXPECT_FALSE(split);
  EXPECT_TRUE(pmtest::SamePoint(rising->start.ToIntPoint(), {4, 2}));
  EXPECT_TRUE(pmtest::SamePoint(rising->end.ToIntPoint(), {5, 3}));
  EXPECT_EQ(rising->side[0].gap, 5);
  EXPECT_EQ(rising->side[1].gap, 9);
  EXPECT_EQ(rising->Fill(1), &inside);
  graph.Chains().Destroy(rising);
}

// Cells at the input points of an exact chain: a chain opened where the item's vertex is the
// cell's centre starts at that input point, ends at the exact chain's next input point when that
// is the next centre (else at a cut point there), and a step from a centre left of that point
// on its row is turned into a step of cut points. Two chains alone at a cell, one going on from
// the input point where the other ends, become one (the open one stays the item's), and a chain
// of several vertices ending at a centre below its last one is split there.
TEST(SweepLinkTest, ChainsAtInputPointsStartEndSplitAndMerge) {
  Input::TStackStore store;
  TFill outside{}, inside{};
  TRatGraph graph(store, &outside);
  TRatSweepComparator comparator;
  TActive2List list(comparator);
  std::vector<TIntPoint> pts{{0, 0}, {4, 2}, {9, 3}, {9, 8}};
  std::vector<std::int32_t> ids{40, 41, 42, 0};
  Input::TPointChain pc;
  pc.points = pts.data();
  pc.ids = ids.data();
  pc.count = static_cast<std::uint16_t>(pts.size());
  pc.flags = 1;
  TRatCutChain exact;
  exact.pointChain = &pc;
  exact.first = 0;
  exact.last = 3;
  exact.cutPoints = 0;
  exact.SetCutKind(2);
  exact.side[1].slot = &inside;
  exact.side[0].slot = &outside;
  exact.side[0].gap = 5;
  exact.side[1].gap = 9;
  struct TCellAt {
    TCellHub hub;
    TCell2 cell;
    explicit TCellAt(TIntPoint p) : hub(p) {
      cell.centre = p;
      cell.hub = &hub;
    }
  };
  TActive2Info item;
  item.kind = TSegment2::kChainSegment;
  item.chain = &exact;
  auto vertices = [](const TRatCutChain& c) {
    std::vector<TIntPoint> v;
    for (int a = FirstVertex(c); a <= LastVertex(c); ++a) {
      TExactPoint p;
      if (c.Vertex(a, p)) v.push_back(p.ToIntPoint());
    }
    return v;
  };
  using V = std::vector<TIntPoint>;
  {
    // On the segment from vertex 2 (4, 2): opened at that input point, ended at the next one.
    TCellAt at({4, 2}), next({9, 3});
    item.index = 2;
    TRatCutChain* c = TActive2List::OpenChainAtCell(graph.Chains(), &item, &at.cell);
    EXPECT_FALSE(c->HasStartCut());
    EXPECT_TRUE(c->IsGridChain());
    EXPECT_EQ(vertices(*c), (V{{4, 2}}));
    bool split = true;
    EXPECT_EQ(TActive2List::EndChainAtCell(&item, &next.cell, &split), c);
    EXPECT_FALSE(split);
    EXPECT_FALSE(c->HasEndCut());
    EXPECT_EQ(c->CutKind(), 2);
    EXPECT_EQ(vertices(*c), (V{{4, 2}, {9, 3}}));
    EXPECT_EQ(c->side[1].gap, 9);
    graph.Chains().Destroy(c);
  }
  {
    // Still on the segment before (4, 2) when the cell there closes: it starts at that point.
    TCellAt at({4, 2});
    item.index = 1;
    TRatCutChain* c = TActive2List::OpenChainAtCell(graph.Chains(), &item, &at.cell);
    EXPECT_FALSE(c->HasStartCut());
    EXPECT_EQ(vertices(*c), (V{{4, 2}}));
    item.linkA = nullptr;
    graph.Chains().Destroy(c);
    item.index = 2;
  }
  {
    // Ended at a centre that is no input point: an end cut point.
    TCellAt at({4, 2}), next({7, 3});
    TRatCutChain* c = TActive2List::OpenChainAtCell(graph.Chains(), &item, &at.cell);
    bool split = true;
    EXPECT_EQ(TActive2List::EndChainAtCell(&item, &next.cell, &split), c);
    EXPECT_FALSE(split);
    EXPECT_TRUE(c->HasEndCut());
    EXPECT_EQ(vertices(*c), (V{{4, 2}, {7, 3}}));
    graph.Chains().Destroy(c);
  }
  {
    // Ended left of its input point on the row: turned into a step of cut points.
    TCellAt at({4, 2}), left({3, 2});
    TRatCutChain* c = TActive2List::OpenChainAtCell(graph.Chains(), &item, &at.cell);
    bool split = false;
    EXPECT_EQ(TActive2List::EndChainAtCell(&item, &left.cell, &split), c);
    EXPECT_TRUE(split);
    EXPECT_TRUE(c->HasStartCut());
    EXPECT_TRUE(c->HasEndCut());
    EXPECT_EQ(c->InputPointCount(), 0);
    EXPECT_EQ(vertices(*c), (V{{3, 2}, {4, 2}}));
    EXPECT_EQ(c->Fill(1), &outside);
    EXPECT_EQ(c->side[1].gap, 5);
    graph.Chains().Destroy(c);
  }
  {
    // (0, 0) to (4, 2) and the chain leaving (4, 2) alone at that cell: one chain, the open one,
    // which then ends at (9, 3) through three input points.
    TCellAt origin({0, 0}), at({4, 2}), next({9, 3});
    item.index = 1;
    TRatCutChain* lower = TActive2List::OpenChainAtCell(graph.Chains(), &item, &origin.cell);
    EXPECT_EQ(TActive2List::SnapBelow(graph, &item, &at.cell, 3), 0);
    EXPECT_EQ(vertices(*lower), (V{{0, 0}, {4, 2}}));
    item.index = 2;
    TRatCutChain* upper = TActive2List::OpenChainAtCell(graph.Chains(), &item, &at.cell);
    TActive2List::LinkLeavingUp(&item, &at.cell);
    EXPECT_EQ(graph.Chains().Count(), 2);
    TActive2List::FinishHub(graph.Chains(), &at.cell);
    EXPECT_FALSE(at.hub.IsLinked());
    EXPECT_EQ(graph.Chains().Count(), 1);
    EXPECT_EQ(item.linkA, upper);
    EXPECT_EQ(upper->CutKind(), 1);
    EXPECT_EQ(vertices(*upper), (V{{0, 0}, {4, 2}}));
    bool split = true;
    EXPECT_EQ(TActive2List::EndChainAtCell(&item, &next.cell, &split), upper);
    EXPECT_FALSE(split);
    EXPECT_EQ(vertices(*upper), (V{{0, 0}, {4, 2}, {9, 3}}));
    // Each edge names the input segment it lies on, in its own direction.
    EXPECT_EQ(upper->Edge(1).id, 41);
    EXPECT_EQ(upper->Edge(1).direction, (TIntPoint{5, 1}));
    graph.Chains().Destroy(upper);
  }
  {
    // The same merged chain open from (4, 2) and ended at (3, 2) on its row: it ends at its
    // input point (4, 2), where a new step of cut points from (3, 2) meets it with its side 0.
    TCellAt origin({0, 0}), at({4, 2}), left({3, 2});
    item.index = 1;
    TActive2List::OpenChainAtCell(graph.Chains(), &item, &origin.cell);
    TActive2List::SnapBelow(graph, &item, &at.cell, 3);
    item.index = 2;
    TRatCutChain* c = TActive2List::OpenChainAtCell(graph.Chains(), &item, &at.cell);
    TActive2List::LinkLeavingUp(&item, &at.cell);
    TActive2List::FinishHub(graph.Chains(), &at.cell);
    bool split = false;
    TRatCutChain* n = TActive2List::EndChainAtCell(&item, &left.cell, &split);
    EXPECT_TRUE(split);
    ASSERT_NE(n, c);
    EXPECT_EQ(item.linkA, nullptr);
    EXPECT_EQ(c->CutKind(), 2);
    EXPECT_EQ(vertices(*c), (V{{0, 0}, {4, 2}}));
    EXPECT_EQ(vertices(*n), (V{{3, 2}, {4, 2}}));
    EXPECT_TRUE(n->IsGridChain());
    EXPECT_EQ(n->Fill(1), &outside);
    EXPECT_EQ(n->Fill(0), &inside);
    EXPECT_EQ(n->side[0].gap, 9);
    EXPECT_EQ(n->side[1].gap, 5);
    EXPECT_EQ(c->side[1].next, n);
    EXPECT_EQ(c->NextSide(1), 0);
    EXPECT_EQ(n->side[1].next, c);
    EXPECT_EQ(n->NextSide(1), 0);
    // Snapped into the left cell with its side 0, it stands in that cell's ring.
    left.hub.SnapEndedBelow(*n, split);
    EXPECT_TRUE(left.hub.IsLinked());
    left.hub.FinishHub();
    c->side[0] = TChainSide{};
    c->side[1] = TChainSide{};
    n->side[0] = TChainSide{};
    n->side[1] = TChainSide{};
    graph.Chains().Destroy(n);
    graph.Chains().Destroy(c);
  }
}

// Gives every exact chain its own gap widths (side 0, side 1) and, once the integer map is
// linked in the sweep, checks that every step carries its exact chain's: on the same sides
// when it runs that chain's way, swapped when it was turned.
class TGapEditor : public TRatGraphEditor {
 public:
  std::map<const TRatCutChain*, std::pair<std::uint16_t, std::uint16_t>> gaps;
  std::size_t steps = 0, turned = 0;
  std::vector<std::string> wrong;
  void Edit(TRatGraphEditContext& context, TFillPool& /*pool*/, Input::TStackStore& /*store*/) override {
    std::uint16_t k = 0;
    for (TRatCutChain* c = context.graph->Chains().Head(); c != nullptr; c = c->next, ++k) {
      c->side[0].gap = static_cast<std::uint16_t>(1000 + k);
      c->side[1].gap = static_cast<std::uint16_t>(3000 + k);
      gaps[c] = {c->side[0].gap, c->side[1].gap};
    }
  }
  void RoundedAlongMap(const std::vector<TRoundedStep>& list) override {
    for (const TRoundedStep& s : list) {
      const auto it = gaps.find(s.source);
      if (it == gaps.end()) continue;
      ++steps;
      turned += s.forward ? 0 : 1;
      const std::uint16_t g0 = s.forward ? it->second.first : it->second.second;
      const std::uint16_t g1 = s.forward ? it->second.second : it->second.first;
      if (s.chain->side[0].gap != g0 || s.chain->side[1].gap != g1)
        wrong.push_back(std::to_string(s.chain->side[0].gap) + "/" + std::to_string(s.chain->side[1].gap));
    }
  }
};

TEST(SweepLinkTest, StepsCarryTheGapWidthsOfTheirExactChains) {
  // A quadrangle whose top edge rises leftwards by one unit over 4000, crossed by three
  // upright bars: the crossings round onto rows 30 and 31, so the pieces of the top edge
  // between them round to steps right to left along row 30, which are turned.
  TExpressionFactory f;
  Input::TPath* a = f.NewPath();
  pmtest::AddRings(a, Polygon{{{0, 0}, {4000, 0}, {4000, 30}, {0, 31}}});
  Input::TPath* b = f.NewPath();
  pmtest::AddRings(b, Polygon{Rect(1000, -50, 1010, 100), Rect(2000, -50, 2010, 100), Rect(3000, -50, 3010, 100)});
  TGapEditor editor;
  TGraph g(f.Make(TExpression::kOr, f.Leaf(a), f.Leaf(b)), nullptr, nullptr, &editor);
  ASSERT_NE(g.IntGraph(), nullptr);
  EXPECT_EQ(pmtest::CheckIntegerMap(*g.IntGraph()), "");
  EXPECT_GT(editor.steps, 20u);
  EXPECT_GT(editor.turned, 0u);
  EXPECT_TRUE(editor.wrong.empty()) << editor.wrong.size() << " steps, first " << editor.wrong.front();
}

// Through the builder: the switch on makes the same integer map as the default, valid.
TEST(SweepLinkTest, BuilderSwitchMakesAValidMapWithTheDefaultsRegions) {
  TGraphOptions inSweep;
  inSweep.linkInSweep = true;
  TGraphOptions after;
  after.linkInSweep = false;
  std::mt19937 rng(5);
  for (int k = 0; k < 16; ++k) {
    const Polygon a{k < 8 ? Star(rng, 0, 0, 3000 + 500 * k, 2 * (6 + k)) : Scribble(rng, 10 + k, 8 + k)};
    const Polygon b{k < 8 ? Star(rng, 700, -300, 2500, 2 * (5 + k)) : Scribble(rng, 9 + k, 7 + k)};
    for (std::int32_t op : {TExpression::kAnd, TExpression::kOr, TExpression::kXor}) {
      std::int32_t regions[2] = {0, 0};
      long double area[2] = {0, 0};
      for (int way = 0; way < 2; ++way) {
        TExpressionFactory f;
        Input::TPath* pa = f.NewPath();
        pa->SetWindingRule(k % 2 == 0 ? 10 : 11);
        pmtest::AddRings(pa, a);
        Input::TPath* pb = f.NewPath();
        pb->SetWindingRule(k % 2 == 0 ? 10 : 11);
        pmtest::AddRings(pb, b);
        TGraph g(f.Make(op, f.Leaf(pa), f.Leaf(pb)), way == 0 ? &inSweep : &after);
        ASSERT_NE(g.IntGraph(), nullptr);
        EXPECT_EQ(pmtest::CheckIntegerMap(*g.IntGraph()), "") << k << " op " << op << " way " << way;
        regions[way] = g.CountRegions();
        pmtest::TCollector out;
        g.Output(out);
        long double p = 0;
        pmtest::FilledMeasures(out, &area[way], &p);
      }
      EXPECT_EQ(regions[0], regions[1]) << k << " op " << op;
      EXPECT_EQ(static_cast<double>(area[0]), static_cast<double>(area[1])) << k << " op " << op;
    }
  }
}

// The source lists a join or a split makes from earlier ones keep those unchanged and hold
// exactly the elements a copy would: random joins, splits of the last element and prefixes
// against plain vectors, with deep lists of a thousand single joins on either side.
TEST(SourceListsTest, JoinsAndSplitsMatchCopiedVectors) {
  TSourceLists lists;
  std::vector<std::vector<std::int32_t>> model;
  std::mt19937 random(113);
  auto check = [&](std::int32_t l) {
    ASSERT_TRUE(lists.Has(l));
    const std::vector<std::int32_t>& want = model[static_cast<std::size_t>(l) - 1];
    ASSERT_EQ(lists.Size(l), static_cast<std::int32_t>(want.size()));
    std::vector<std::int32_t> got;
    lists.Elements(l, &got);
    EXPECT_EQ(got, want) << "list " << l;
    for (std::size_t i = 0; i < want.size(); i += 1 + want.size() / 7)
      EXPECT_EQ(lists.At(l, static_cast<std::int32_t>(i)), want[i]) << "list " << l << " at " << i;
  };
  auto single = [&](std::int32_t v) {
    model.push_back({v});
    return lists.Single(v);
  };
  auto join = [&](std::int32_t a, std::int32_t b) {
    std::vector<std::int32_t> j = model[static_cast<std::size_t>(a) - 1];
    const std::vector<std::int32_t>& t = model[static_cast<std::size_t>(b) - 1];
    j.insert(j.end(), t.begin(), t.end());
    model.push_back(j);
    return lists.Join(a, b);
  };
  auto prefix = [&](std::int32_t a, std::int32_t n) {
    const std::vector<std::int32_t>& m = model[static_cast<std::size_t>(a) - 1];
    model.emplace_back(m.begin(), m.begin() + n);
    return lists.Prefix(a, n);
  };
  EXPECT_FALSE(lists.Has(0));
  for (std::int32_t v = 0; v < 20; ++v) EXPECT_EQ(single(v), v + 1);
  for (int step = 0; step < 400; ++step) {
    const auto pick = [&] { return static_cast<std::int32_t>(random() % model.size()) + 1; };
    const std::int32_t a = pick();
    switch (random() % 4) {
      case 0:
        single(static_cast<std::int32_t>(random() % 1000));
        break;
      case 1:
      case 2:
        if (model[static_cast<std::size_t>(a) - 1].size() < 5000) join(a, pick());
        break;
      default: {
        // A split as the sweep makes it: all but the last, and the last alone.
        const std::int32_t n = lists.Size(a);
        if (n < 2) break;
        const std::int32_t last = lists.At(a, n - 1);
        EXPECT_EQ(last, model[static_cast<std::size_t>(a) - 1].back());
        prefix(a, n - 1);
        single(last);
      }
    }
  }
  std::int32_t right = single(-1), left = single(-2);
  for (std::int32_t v = 0; v < 1000; ++v) {
    right = join(right, single(v));
    left = join(single(v), left);
  }
  right = prefix(right, 600);
  for (std::int32_t l = 1; l <= static_cast<std::int32_t>(model.size()); ++l) check(l);
  EXPECT_EQ(lists.Size(right), 600);
  lists.Clear();
  EXPECT_FALSE(lists.Has(1));
}

}  // namespace

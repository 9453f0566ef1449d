// The chains of the integer map rise: their vertices come in (y, then x) order from first to
// last, whichever way the exact chain they were rounded from ran through the grid. An exact
// chain rising to the left can be rounded to a step leftwards along a row; the hubs turn such a
// step where it ends (its ends, sides, fills, links and segment flag), the map linked after the
// sweep turns it when the steps are merged, and snap rounding sweeps the bent pieces again.
// Checked on hand-made hubs and on seeded maps through every linking, with the exact chain and
// edge each step keeps for the curve pipeline read against the rounded polylines.
#include "build/BuildSegment.h"
#include "int_check.h"
#include "round/IntGraphLink.h"

#include <gtest/gtest.h>

#include <algorithm>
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

bool Rises(const TIntPoint& a, const TIntPoint& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; }

// A linked chain's first and last vertex (a cut point, or an input point where the chain starts
// or ends at the exact chain's vertex).
TIntPoint FirstOf(const TRatCutChain& c) {
  TExactPoint p;
  return c.Vertex(FirstVertex(c), p) ? p.ToIntPoint() : TIntPoint{};
}
TIntPoint LastOf(const TRatCutChain& c) {
  TExactPoint p;
  return c.Vertex(LastVertex(c), p) ? p.ToIntPoint() : TIntPoint{};
}
bool Same(const TIntPoint& a, const TIntPoint& b) { return a.x == b.x && a.y == b.y; }

// The point side s of a one-step chain arrives at, and the one it leaves.
TIntPoint HeadOf(const TRatCutChain& c, int s) { return (s == 1 ? c.end : c.start).ToIntPoint(); }
TIntPoint TailOf(const TRatCutChain& c, int s) { return (s == 1 ? c.start : c.end).ToIntPoint(); }

// Every link of the chains has its twin (next and previous agree) and joins a side where the
// side before it arrives.
std::string LinksOf(const std::vector<TRatCutChain*>& chains) {
  for (TRatCutChain* c : chains) {
    for (int s = 0; s < 2; ++s) {
      const TChainSideRef n = c->NextOf(s);
      if (n.chain == nullptr) return "a side without a next one";
      if (!(n.chain->PrevOf(n.side) == TChainSideRef{c, s})) return "a next link without its previous one";
      if (!Same(TailOf(*n.chain, n.side), HeadOf(*c, s))) return "a side leading to one that starts elsewhere";
    }
  }
  return {};
}

// A triangle (1, 2), (4, 2), (2, 5) with a spur from (1, -1) up to (1, 2), linked cell by
// cell as the sweep does: the exact chain along the bottom runs right to left, so its step is
// opened at (4, 2) without its far end and ended at (1, 2), where it is turned; it arrives
// there from the east, last in the ring clockwise from the hub. `finishFirst`: the cell it
// leaves is closed before it is ended (else that cell's hub still stands in the ring when the
// step turns).
TEST(RisingChainsTest, AStepEndedLeftwardsIsTurnedWithItsSidesAndLinks) {
  for (const bool finishFirst : {true, false}) {
    SCOPED_TRACE(finishFirst ? "cell left closed first" : "cell left still open");
    Input::TStackStore store;
    TFill outside{}, inside{};
    TRatGraph graph(store, &outside);
    // Running leftwards, the triangle lies on the exact chain's right: side 0.
    TRatCutChain exact;
    exact.side[1].slot = &outside;
    exact.side[0].slot = &inside;
    exact.segmentId = 5;
    exact.segmentForward = true;

    TCellHub right({4, 2});
    TRatCutChain* bottom = right.OpenStepAtCell(graph.Chains(), exact, 0);
    right.LinkLeaving(*bottom);
    const TRoundedEdge upLeft{{4, 2}, {2, 5}, &inside, &outside, nullptr};
    TRatCutChain* rightEdge = right.OpenChainAtCell(graph.Chains(), upLeft);
    right.LinkLeavingUp(*rightEdge);
    if (finishFirst) {
      EXPECT_EQ(right.FinishHub(), nullptr);
    }

    TCellHub foot({1, -1});
    const TRoundedEdge spurUp{{1, -1}, {1, 2}, &outside, &outside, nullptr};
    TRatCutChain* spur = foot.OpenChainAtCell(graph.Chains(), spurUp);
    foot.LinkLeavingUp(*spur);
    EXPECT_EQ(foot.FinishHub(), nullptr);

    TCellHub left({1, 2});
    left.SnapBelow(*spur);
    const TRoundedEdge upRight{{1, 2}, {2, 5}, &outside, &inside, nullptr};
    TRatCutChain* leftEdge = left.OpenChainAtCell(graph.Chains(), upRight);
    left.LinkLeavingUp(*leftEdge);
    left.SnapAbove(*bottom);
    EXPECT_TRUE(Same(bottom->start.ToIntPoint(), {1, 2}));
    EXPECT_TRUE(Same(bottom->end.ToIntPoint(), {4, 2}));
    EXPECT_TRUE(Same(bottom->direction, {3, 0}));
    EXPECT_FALSE(bottom->segmentForward);
    EXPECT_EQ(bottom->segmentId, 5);
    EXPECT_EQ(bottom->Fill(1), &inside);  // the triangle is on its left now
    EXPECT_EQ(bottom->Fill(0), &outside);
    EXPECT_EQ(left.FinishHub(), nullptr);
    if (!finishFirst) {
      EXPECT_EQ(right.FinishHub(), nullptr);
    }

    TCellHub top({2, 5});
    top.SnapAllBetween({leftEdge, rightEdge});
    EXPECT_EQ(top.FinishHub(), nullptr);

    const std::vector<TRatCutChain*> chains{bottom, rightEdge, leftEdge, spur};
    EXPECT_EQ(LinksOf(chains), "");
    for (const TRatCutChain* c : chains) EXPECT_TRUE(Rises(FirstOf(*c), LastOf(*c)));
    // The triangle counter-clockwise on the left of the bottom's side 1, the outside clockwise
    // on its side 0, round the spur.
    EXPECT_EQ(bottom->NextOf(1), (TChainSideRef{rightEdge, 1}));
    EXPECT_EQ(rightEdge->NextOf(1), (TChainSideRef{leftEdge, 0}));
    EXPECT_EQ(leftEdge->NextOf(0), (TChainSideRef{bottom, 1}));
    EXPECT_EQ(bottom->NextOf(0), (TChainSideRef{spur, 0}));
    EXPECT_EQ(spur->NextOf(0), (TChainSideRef{spur, 1}));
    EXPECT_EQ(spur->NextOf(1), (TChainSideRef{leftEdge, 1}));
    EXPECT_EQ(leftEdge->NextOf(1), (TChainSideRef{rightEdge, 0}));
    EXPECT_EQ(rightEdge->NextOf(0), (TChainSideRef{bottom, 0}));
    for (TRatCutChain* c : chains) graph.Chains().Destroy(c);
  }
}

// A step leftwards alone between two cells: the loop round each end survives the turn.
TEST(RisingChainsTest, ALoneStepTurnsWithItsLoops) {
  Input::TStackStore store;
  TFill outside{}, inside{};
  TRatGraph graph(store, &outside);
  TRatCutChain exact;
  exact.side[1].slot = &inside;
  exact.side[0].slot = &outside;
  TCellHub from({7, -10});
  TRatCutChain* step = from.OpenStepAtCell(graph.Chains(), exact, 0);
  from.LinkLeaving(*step);
  EXPECT_EQ(from.FinishHub(), nullptr);
  TCellHub to({-10, -10});
  to.SnapAbove(*step);
  EXPECT_EQ(to.FinishHub(), nullptr);
  EXPECT_TRUE(Same(step->start.ToIntPoint(), {-10, -10}));
  EXPECT_TRUE(Same(step->end.ToIntPoint(), {7, -10}));
  EXPECT_EQ(step->Fill(1), &outside);
  EXPECT_EQ(step->Fill(0), &inside);
  // Round each end the side arriving goes back along the other.
  EXPECT_EQ(step->NextOf(1), (TChainSideRef{step, 0}));
  EXPECT_EQ(step->NextOf(0), (TChainSideRef{step, 1}));
  EXPECT_EQ(LinksOf({step}), "");
  graph.Chains().Destroy(step);
}

// ---------------------------------------------------------------------------------------------
// Seeded maps

struct TCase {
  Polygon a, b;
  std::int32_t op = TExpression::kXor;
  std::int32_t rule = 11;
};

// Random polygons of 4 to 8 points within 12 units of the origin: many exact chains cross
// rows of the grid leftwards while rising.
std::vector<TCase> SeededCases(int count) {
  std::mt19937 rng(4711);
  std::uniform_int_distribution<int> c(-12, 12);
  std::vector<TCase> out;
  for (int k = 0; k < count; ++k) {
    TCase t;
    Ring a, b;
    for (int i = 0; i < 5 + k % 4; ++i) a.push_back({c(rng), c(rng)});
    for (int i = 0; i < 4 + k % 3; ++i) b.push_back({c(rng), c(rng)});
    t.a = Polygon{a};
    t.b = Polygon{b};
    t.op = k % 3 == 2 ? TExpression::kOr : TExpression::kXor;
    t.rule = k % 2 == 0 ? 11 : 10;
    out.push_back(t);
  }
  return out;
}

struct TBuiltMap {
  TExpressionFactory f;
  std::unique_ptr<TGraph> g;
  TBuiltMap(const TCase& t, const TGraphOptions* options) {
    Input::TPath* pa = f.NewPath();
    pa->SetWindingRule(t.rule);
    pmtest::AddRings(pa, t.a);
    Input::TPath* pb = f.NewPath();
    pb->SetWindingRule(t.rule);
    pmtest::AddRings(pb, t.b);
    g = std::make_unique<TGraph>(f.Make(t.op, f.Leaf(pa), f.Leaf(pb)), options);
  }
};

// One chain: its vertices first to last and the fill indexes on its sides 1 and 0.
using TChainKey = std::tuple<std::vector<std::pair<int, int>>, int, int>;

std::vector<TChainKey> ChainsOf(const TRatGraph& g) {
  std::vector<TChainKey> out;
  for (const TRatCutChain* c = g.Chains().Head(); c != nullptr; c = c->next) {
    std::vector<std::pair<int, int>> pts;
    const int first = c->HasStartCut() ? 0 : 1;
    for (int v = first; v < first + c->VertexCount(); ++v) {
      TExactPoint p;
      if (c->Vertex(v, p)) pts.emplace_back(p.ToIntPoint().x, p.ToIntPoint().y);
    }
    auto index = [](const TFill* f) { return f != nullptr ? static_cast<int>(f->index) : -1; };
    out.emplace_back(std::move(pts), index(c->Fill(1)), index(c->Fill(0)));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Every grid step of every chain, each from its lower end, with the fills on its two sides the
// chain's way: the map as geometry, whatever the chains' extent.
std::vector<TChainKey> StepsOf(const TRatGraph& g) {
  std::vector<TChainKey> out;
  for (const TChainKey& c : ChainsOf(g)) {
    const auto& pts = std::get<0>(c);
    for (std::size_t i = 0; i + 1 < pts.size(); ++i)
      out.emplace_back(std::vector{pts[i], pts[i + 1]}, std::get<1>(c), std::get<2>(c));
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(RisingChainsTest, SeededMapsRiseThroughEveryLinking) {
  TGraphOptions inSweep;
  inSweep.linkInSweep = true;
  TGraphOptions afterSweep;
  afterSweep.linkInSweep = false;
  TGraphOptions snap;
  snap.roundAlongMap = false;
  // Thin parts taken out of the integer map's regions after the linking.
  TGraphOptions thin;
  thin.limit = 1.5;
  thin.limitEnabled = 1;
  TGraphOptions thinSnap = snap;
  thinSnap.limit = 1.5;
  thinSnap.limitEnabled = 1;
  int chains = 0, rows = 0;
  const std::vector<TCase> cases = SeededCases(200);
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE("case " + std::to_string(k));
    const TBuiltMap a(cases[k], &inSweep), b(cases[k], &afterSweep), s(cases[k], &snap);
    ASSERT_NE(a.g->IntGraph(), nullptr);
    ASSERT_NE(b.g->IntGraph(), nullptr);
    ASSERT_NE(s.g->IntGraph(), nullptr);
    EXPECT_EQ(pmtest::CheckIntegerMap(*a.g->IntGraph()), "");
    EXPECT_EQ(pmtest::CheckIntegerMap(*b.g->IntGraph()), "");
    EXPECT_EQ(pmtest::CheckIntegerMap(*s.g->IntGraph()), "");
    for (const TGraphOptions* o : {&thin, &thinSnap}) {
      const TBuiltMap t(cases[k], o);
      ASSERT_NE(t.g->IntGraph(), nullptr);
      EXPECT_EQ(pmtest::CheckIntegerMap(*t.g->IntGraph()), "") << (o == &thin ? "along the map" : "snap rounded");
    }
    // Both linkings along the exact map make the same steps, the same way round (the sweep's
    // chains go on through input points where only two meet, the steps linked after it do not).
    const std::vector<TChainKey> steps = StepsOf(*a.g->IntGraph());
    EXPECT_EQ(steps, StepsOf(*b.g->IntGraph()));
    for (const TChainKey& c : steps) {
      ++chains;
      rows += std::get<0>(c)[0].second == std::get<0>(c)[1].second ? 1 : 0;
    }
  }
  // The cases do reach the steps along a row (about a fifth of the steps).
  EXPECT_GT(chains, 4000);
  EXPECT_GT(rows, chains / 10);
}

// The exact chain and edge each step of the linking in the sweep keeps, and whether it runs
// that chain's way, against the polylines the rounding makes of the exact chains: a step that
// runs its exact chain's way is a step of that chain's polyline in order, a turned one a step
// of it backwards.
TEST(RisingChainsTest, KeptSourcesRunTheirExactChainsWayOrAreMarkedTurned) {
  // Also with the chains merged at hubs, each merged chain listing one step per edge.
  for (const bool merge : {false, true}) {
    SCOPED_TRACE(merge ? "merged" : "one step per chain");
    int steps = 0, turned = 0, merged = 0;
    std::string refusals;
    const std::vector<TCase> cases = SeededCases(200);
    for (std::size_t k = 0; k < cases.size(); ++k) {
      SCOPED_TRACE("case " + std::to_string(k));
      const TBuiltMap exactMap(cases[k], pmtest::ExactMap());
      const TRatGraph* exact = exactMap.g->RatGraph();
      ASSERT_NE(exact, nullptr);
      TIntChainSweep rounding(*exact);
      // Each exact chain's steps in polyline order.
      std::map<const TRatCutChain*, std::set<std::tuple<int, int, int, int>>> along;
      for (const TRoundedChain& r : rounding.Build()) {
        for (std::size_t i = 0; i + 1 < r.points.size(); ++i)
          along[r.source].emplace(r.points[i].x, r.points[i].y, r.points[i + 1].x, r.points[i + 1].y);
      }
      Input::TStackStore store;
      TRatGraph linked(store, exact->Root()->fill);
      TIntLinkSweep sweep(*exact, linked);
      sweep.KeepSources(true);
      sweep.MergeKeepingSources(merge);
      const TIntLinkResult result = sweep.Build();
      if (!result.ok) {
        // Refused maps keep no sources (the builder links them after the sweep).
        refusals += std::string(result.problem) + "\n";
        continue;
      }
      linked.CloseUniverse();
      EXPECT_EQ(pmtest::CheckIntegerMap(linked), "");
      std::map<const TRatCutChain*, std::set<int>> edgesNamed;
      for (const TRoundedStep& s : sweep.Steps()) {
        TIntPoint a = FirstOf(*s.chain), b = LastOf(*s.chain);
        if (s.chainEdge >= 0) {
          // One edge of a merged chain: its vertices chainEdge and chainEdge + 1.
          const int v = (s.chain->HasStartCut() ? 0 : 1) + s.chainEdge;
          TExactPoint p, q;
          ASSERT_TRUE(s.chain->Vertex(v, p));
          ASSERT_TRUE(s.chain->Vertex(v + 1, q));
          a = p.ToIntPoint();
          b = q.ToIntPoint();
          EXPECT_TRUE(edgesNamed[s.chain].insert(s.chainEdge).second);
          ++merged;
        } else {
          EXPECT_TRUE(Rises(a, b));
        }
        const TIntPoint from = s.forward ? a : b, to = s.forward ? b : a;
        const auto it = along.find(s.source);
        ASSERT_NE(it, along.end());
        EXPECT_EQ(it->second.count({from.x, from.y, to.x, to.y}), 1u)
            << "(" << a.x << "," << a.y << ")-(" << b.x << "," << b.y << ") forward " << s.forward;
        if (s.chainEdge <= 0) {
          // The step's own segment flag turns with it.
          const TRatCutChain::TEdgeInfo on = s.source->Edge(s.edge);
          EXPECT_EQ(s.chain->segmentForward, on.forward == s.forward);
        }
        ++steps;
        turned += s.forward ? 0 : 1;
      }
      // A merged chain names every edge.
      for (const auto& [chain, named] : edgesNamed)
        EXPECT_EQ(named.size(), static_cast<std::size_t>(chain->EdgeCount()));
    }
    EXPECT_EQ(refusals, "");
    EXPECT_GT(steps, 4000);
    EXPECT_GT(turned, 0);
    if (merge) {
      EXPECT_GT(merged, 0);
    }
  }
}

}  // namespace

// The second of twenty seeded maps of 12 units (an OR, non-zero winding) has an exact chain
// that rises leftwards across the row y = -10 and is rounded to a step between (-7, -10) and
// (-10, -10): stored rising, from (-10, -10).
TEST(RisingChainsTest, TheStepAlongRowMinusTenOfASeededMapRises) {
  std::mt19937 rng(4711);
  std::uniform_int_distribution<int> c(-12, 12);
  TCase t;
  for (int k = 0; k < 2; ++k) {
    Ring a, b;
    for (int i = 0; i < 5 + k % 4; ++i) a.push_back({c(rng), c(rng)});
    for (int i = 0; i < 4 + k % 3; ++i) b.push_back({c(rng), c(rng)});
    t.a = Polygon{a};
    t.b = Polygon{b};
  }
  t.op = TExpression::kOr;
  t.rule = 11;
  auto stepsAlongTheRow = [](const TRatGraph& g) {
    int rising = 0, falling = 0;
    for (const TRatCutChain* ch = g.Chains().Head(); ch != nullptr; ch = ch->next) {
      const TIntPoint s = FirstOf(*ch), e = LastOf(*ch);
      rising += Same(s, {-10, -10}) && Same(e, {-7, -10}) ? 1 : 0;
      falling += Same(s, {-7, -10}) && Same(e, {-10, -10}) ? 1 : 0;
    }
    return std::pair{rising, falling};
  };
  // Through the builder's defaults.
  const TGraphOptions defaults;
  const TBuiltMap m(t, &defaults);
  ASSERT_NE(m.g->IntGraph(), nullptr);
  EXPECT_EQ(pmtest::CheckIntegerMap(*m.g->IntGraph()), "");
  EXPECT_EQ(stepsAlongTheRow(*m.g->IntGraph()), std::pair(1, 0));
  // Linked in the sweep itself, which must not refuse the map.
  const TBuiltMap exactMap(t, pmtest::ExactMap());
  ASSERT_NE(exactMap.g->RatGraph(), nullptr);
  Input::TStackStore store;
  TRatGraph linked(store, exactMap.g->RatGraph()->Root()->fill);
  TIntLinkSweep sweep(*exactMap.g->RatGraph(), linked);
  const TIntLinkResult result = sweep.Build();
  ASSERT_TRUE(result.ok) << result.problem;
  linked.CloseUniverse();
  EXPECT_EQ(pmtest::CheckIntegerMap(linked), "");
  EXPECT_EQ(stepsAlongTheRow(linked), std::pair(1, 0));
}

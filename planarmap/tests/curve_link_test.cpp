// Curve builds on the integer map linked inside the rounding sweep: the intersection engine's
// editor is told every step's exact edge from the sweep itself, and the curves written back
// are those of the same build linked after the sweep.
#include "build/Graph.h"
#include "query/CurveEngine.h"
#include "query/CurveOutput.h"
#include "round/IntGraphLink.h"

#include <ADT/CurveApprox.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace GeoMapper;
using ADT::TDoublePoint;
using CurveApprox::TApproxStore;
using CurveApprox::TInputEngine;

// One closed boundary: pieces of 2 (line) or 4 (cubic) points.
using TBoundary = std::vector<std::vector<TDoublePoint>>;

TBoundary Circle(double cx, double cy, double r) {
  const double k = 0.5522847498 * r;
  return {{{cx + r, cy}, {cx + r, cy + k}, {cx + k, cy + r}, {cx, cy + r}},
          {{cx, cy + r}, {cx - k, cy + r}, {cx - r, cy + k}, {cx - r, cy}},
          {{cx - r, cy}, {cx - r, cy - k}, {cx - k, cy - r}, {cx, cy - r}},
          {{cx, cy - r}, {cx + k, cy - r}, {cx + r, cy - k}, {cx + r, cy}}};
}

TBoundary Box(double x0, double y0, double x1, double y1) {
  return {{{x0, y0}, {x1, y0}}, {{x1, y0}, {x1, y1}}, {{x1, y1}, {x0, y1}}, {{x0, y1}, {x0, y0}}};
}

// A lens of two cubics bulging either way between two points.
TBoundary Lens(double x0, double y0, double x1, double y1, double bulge) {
  const double nx = -(y1 - y0) * bulge, ny = (x1 - x0) * bulge;
  const TDoublePoint a{x0, y0}, b{x1, y1};
  const TDoublePoint p{x0 + (x1 - x0) / 3, y0 + (y1 - y0) / 3}, q{x0 + 2 * (x1 - x0) / 3, y0 + 2 * (y1 - y0) / 3};
  return {{a, {p.x + nx, p.y + ny}, {q.x + nx, q.y + ny}, b}, {b, {q.x - nx, q.y - ny}, {p.x - nx, p.y - ny}, a}};
}

void Feed(TInputEngine& in, const TBoundary& b) {
  in.Start(false);
  in.MoveTo(b.front().front().x, b.front().front().y);
  for (const auto& p : b) {
    if (p.size() == 4) {
      in.CurveTo(p[1].x, p[1].y, p[2].x, p[2].y, p[3].x, p[3].y);
    } else {
      in.LineTo(p.back().x, p.back().y);
    }
  }
  in.EndClose();
}

// Writes the filled regions' contours as text, one line per contour, the lines sorted.
class TText : public ADT::TDoubleContourEngine {
 public:
  std::vector<std::string> contours;
  using ADT::TDoubleContourEngine::CurveTo;
  using ADT::TDoubleContourEngine::LineTo;
  using ADT::TDoubleContourEngine::MoveTo;
  void MoveTo(double x, double y) override { contours.push_back("M" + P(x, y)); }
  void LineTo(double x, double y) override { contours.back() += " L" + P(x, y); }
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
    contours.back() += " C" + P(x1, y1) + P(x2, y2) + P(x3, y3);
  }

 private:
  static std::string P(double x, double y) {
    std::ostringstream s;
    s.precision(12);
    s << ' ' << x << ',' << y;
    return s.str();
  }
};

struct TRun {
  std::vector<std::string> contours;
  bool carried = false;
  bool inSweep = false;
  std::size_t curves = 0;
};

TRun Build(const TBoundary& a, const TBoundary& b, std::int32_t op, bool linkInSweep, double scale) {
  TApproxStore store(scale, 0.5);
  TExpressionFactory f;
  Input::TPath* pa = f.NewPath();
  pa->SetWindingRule(10);
  Input::TPath* pb = f.NewPath();
  pb->SetWindingRule(10);
  {
    TInputEngine ia(store, *pa), ib(store, *pb);
    Feed(ia, a);
    Feed(ib, b);
  }
  TGraphOptions o;
  o.linkInSweep = linkInSweep;
  CurveApprox::TIntersectionEngine engine(store);
  TCurveRevision revision(store, engine, o.limit);
  const auto g = std::make_unique<TGraph>(f.Make(op, f.Leaf(pa), f.Leaf(pb)), &o, nullptr, &revision);
  EXPECT_NE(g->IntGraph(), nullptr);
  TText text;
  struct TFilled : TCurveOutput {
    using TCurveOutput::TCurveOutput;
    bool on = false;
    void NewFill(std::int32_t fill) override { on = fill == 1; }
    void MoveTo(std::int32_t x, std::int32_t y) override {
      if (on) TCurveOutput::MoveTo(x, y);
    }
    void LineTo(std::int32_t x, std::int32_t y) override {
      if (on) TCurveOutput::LineTo(x, y);
    }
    void MoveToExact(const TRatPoint& p) override {
      if (on) TCurveOutput::MoveToExact(p);
    }
    void LineToExact(const TRatPoint& p) override {
      if (on) TCurveOutput::LineToExact(p);
    }
    void SegmentId(std::int32_t id, bool d) override {
      if (on) TCurveOutput::SegmentId(id, d);
    }
    void Close() override {
      if (on) TCurveOutput::Close();
    }
  } out(store, text);
  g->Output(out);
  TRun r;
  r.contours = text.contours;
  std::sort(r.contours.begin(), r.contours.end());
  for (const std::string& c : r.contours) r.curves += static_cast<std::size_t>(std::count(c.begin(), c.end(), 'C'));
  r.carried = revision.Carried();
  r.inSweep = revision.LinkedInSweep();
  return r;
}

// Contours are the same up to where each starts: compared as their sets of pieces.
std::vector<std::string> Pieces(const std::vector<std::string>& contours) {
  std::vector<std::string> out;
  for (const std::string& c : contours) {
    std::istringstream s(c);
    std::string tok, piece;
    while (s >> tok) {
      if (tok.size() == 1 && (tok[0] == 'M' || tok[0] == 'L' || tok[0] == 'C')) {
        if (!piece.empty()) out.push_back(piece);
        piece = tok;
      } else {
        piece += " " + tok;
      }
    }
    if (!piece.empty()) out.push_back(piece);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CurveLinkInSweepTest, CurveBuildsAreLinkedInTheSweepWithTheCurvesOfTheLaterLinking) {
  struct TCase {
    const char* name;
    TBoundary a, b;
  };
  const TCase cases[] = {
      {"two circles", Circle(0, 0, 5), Circle(3.3, 1.1, 4)},
      {"circle and box", Circle(0, 0, 5), Box(-2.5, -7, 2.5, 1)},
      {"touching circles", Circle(0, 0, 3), Circle(6, 0, 3)},
      {"lens across a box", Lens(-6, -1, 6, 2, 0.3), Box(-3, -3, 3, 3)},
      {"nested", Circle(0, 0, 6), Circle(0.5, 0.25, 2)},
  };
  const std::int32_t ops[] = {TExpression::kOr, TExpression::kAnd, TExpression::kXor, TExpression::kAndNot};
  for (const TCase& c : cases) {
    for (const std::int32_t op : ops) {
      for (const double scale : {100.0, 1000.0}) {
        SCOPED_TRACE(std::string(c.name) + " op " + std::to_string(op) + " scale " + std::to_string(scale));
        const TRun in = Build(c.a, c.b, op, true, scale);
        const TRun after = Build(c.a, c.b, op, false, scale);
        EXPECT_TRUE(in.carried);
        EXPECT_TRUE(in.inSweep);
        EXPECT_TRUE(after.carried);
        EXPECT_FALSE(after.inSweep);
        EXPECT_EQ(in.contours.size(), after.contours.size());
        EXPECT_EQ(in.curves, after.curves);
        EXPECT_EQ(Pieces(in.contours), Pieces(after.contours));
      }
    }
  }
}

// Seeded lenses and circles: every build is linked in the sweep and writes the curves the
// after-sweep linking writes.
TEST(CurveLinkInSweepTest, SeededShapesGiveTheSameCurvesEitherWay) {
  const std::int32_t ops[] = {TExpression::kOr, TExpression::kAnd, TExpression::kXor, TExpression::kAndNot};
  std::size_t curves = 0;
  for (std::uint32_t seed = 0; seed < 24; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> at(-5.0, 5.0), size(2.0, 7.0), bulge(0.15, 0.4);
    const TBoundary a = Circle(at(rng), at(rng), size(rng));
    const double x0 = at(rng), y0 = at(rng);
    const TBoundary b = Lens(x0, y0, x0 + size(rng), y0 + at(rng), (seed & 4) != 0 ? bulge(rng) : -bulge(rng));
    const TRun in = Build(a, b, ops[seed % 4], true, seed % 2 == 0 ? 1000.0 : 100.0);
    const TRun after = Build(a, b, ops[seed % 4], false, seed % 2 == 0 ? 1000.0 : 100.0);
    EXPECT_TRUE(in.inSweep);
    EXPECT_EQ(Pieces(in.contours), Pieces(after.contours));
    curves += in.curves;
  }
  EXPECT_GT(curves, 24u);
}

}  // namespace

// A grid chain standing for several source edges keeps one curve id per edge beside its record;
// the curve output reads those, one step per run of one id, and a chain edited since (other ends
// or edge count) or destroyed reads its own edge record again.
TEST(CurveLinkInSweepTest, KeptEdgeSourcesGiveTheCurveIdsOfAGridChain) {
  Input::TStackStore store;
  TRatGraph graph{store, nullptr};
  std::vector<ADT::TIntPoint> points{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}};
  std::vector<std::int32_t> ids{100, 101, 102, 103, 0};
  Input::TPointChain pc;
  pc.points = points.data();
  pc.ids = ids.data();
  pc.count = static_cast<std::uint16_t>(points.size());
  pc.flags = 1;
  TRatCutChain* c = graph.Chains().NewChain();
  c->pointChain = &pc;
  c->first = 0;
  c->last = 4;
  c->cutPoints = 0;
  c->SetCutKind(2);
  c->flags |= TRatCutChain::kGridChain;
  c->segmentId = 100;
  for (int s = 0; s < 2; ++s) {
    c->side[s].next = c->side[s].prev = c;
    c->side[s].flags = static_cast<std::uint8_t>(s | (s << 1));
  }
  TRatContour contour;
  contour.startChain = c;
  contour.startSide = 1;
  struct TStep {
    std::uint32_t id;
    ADT::TIntPoint to;
    bool forward;
    bool operator==(const TStep&) const = default;
  };
  const auto stepsOf = [&](int side) {
    contour.startSide = static_cast<std::uint8_t>(side);
    std::vector<TStep> out;
    for (const TCurveStep& st : CurveStepsOfContour(contour, nullptr))
      out.push_back({st.id, st.to.ToIntPoint(), st.forward});
    return out;
  };
  // The chain's own record: the first edge's id, then each input point's segment.
  EXPECT_EQ(stepsOf(1),
            (std::vector<TStep>{{100, {4, 0}, true}, {101, {4, 4}, true}, {102, {0, 4}, true}, {103, {0, 0}, true}}));
  EXPECT_EQ(graph.Chains().EdgeSources(c), nullptr);
  // Kept sources: two runs, the second running against the chain.
  graph.Chains().SetEdgeSources(c, {{7, true}, {7, true}, {9, false}, {9, false}});
  ASSERT_NE(graph.Chains().EdgeSources(c), nullptr);
  EXPECT_EQ(stepsOf(1), (std::vector<TStep>{{7, {4, 4}, true}, {9, {0, 0}, false}}));
  EXPECT_EQ(stepsOf(0), (std::vector<TStep>{{9, {4, 4}, true}, {7, {0, 0}, false}}));
  // One source per edge or none.
  graph.Chains().SetEdgeSources(c, {{7, true}, {9, true}});
  EXPECT_EQ(graph.Chains().EdgeSources(c), nullptr);
  EXPECT_EQ(stepsOf(1).size(), 4u);
  // A chain whose ends moved since reads its own record.
  graph.Chains().SetEdgeSources(c, {{7, true}, {7, true}, {9, false}, {9, false}});
  c->first = 1;
  c->cutPoints = 1;
  c->start = TExactPoint::FromInt({2, 0});
  ASSERT_EQ(c->EdgeCount(), 4);
  EXPECT_EQ(graph.Chains().EdgeSources(c), nullptr);
  EXPECT_EQ(stepsOf(1).front().id, 100u);
  c->first = 0;
  c->cutPoints = 0;
  c->start = TExactPoint{};
  ASSERT_NE(graph.Chains().EdgeSources(c), nullptr);
  // A destroyed chain's sources go with it, whatever record takes its place.
  graph.Chains().Destroy(c);
  TRatCutChain* d = graph.Chains().NewChain();
  d->pointChain = &pc;
  d->first = 0;
  d->last = 4;
  d->cutPoints = 0;
  d->SetCutKind(2);
  EXPECT_EQ(graph.Chains().EdgeSources(d), nullptr);
}

// The revision's editor told of a chain put together from steps of three exact edges keeps each
// edge's curve id beside it (the first also in the record), each the way the step runs.
TEST(CurveLinkInSweepTest, StepsOfAChainPutTogetherKeepTheirExactEdgesIds) {
  Input::TStackStore store;
  TRatGraph graph{store, nullptr};
  std::vector<ADT::TIntPoint> points{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  std::vector<std::int32_t> ids{301, 302, 303, 0};
  Input::TPointChain pc;
  pc.points = points.data();
  pc.ids = ids.data();
  pc.count = static_cast<std::uint16_t>(points.size());
  pc.flags = 1;
  // Both chains run from (2, 0) through (4, 0) and (4, 4) to (2, 4).
  const auto chainOn = [&](bool grid) {
    TRatCutChain* c = graph.Chains().NewChain();
    c->pointChain = &pc;
    c->first = 1;
    c->last = 2;
    c->SetCutKind(2);
    c->cutPoints = 3;
    c->start = TExactPoint::FromInt({2, 0});
    c->end = TExactPoint::FromInt({2, 4});
    c->segmentId = 301;
    c->segmentIndex = 0;
    if (grid) c->flags |= TRatCutChain::kGridChain;
    return c;
  };
  const TRatCutChain* source = chainOn(false);
  TRatCutChain* merged = chainOn(true);
  merged->segmentId = 0;
  TApproxStore approx(100.0, 0.5);
  CurveApprox::TIntersectionEngine engine(approx);
  TCurveRevision revision(approx, engine, 0.0);
  revision.RoundedAlongMap({TRoundedStep{merged, source, 0, true, 0}, TRoundedStep{merged, source, 1, true, 1},
                            TRoundedStep{merged, source, 2, false, 2}});
  EXPECT_TRUE(revision.Carried());
  const std::vector<TEdgeSource>* kept = graph.Chains().EdgeSources(merged);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(*kept, (std::vector<TEdgeSource>{{301, true}, {302, true}, {303, false}}));
  EXPECT_EQ(merged->segmentId, 301);
  EXPECT_TRUE(merged->segmentForward);
  const std::vector<TEdgeCurveId> out = CurveIdsOfChain(*merged, &approx);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[2].id, 303u);
  EXPECT_FALSE(out[2].forward);
  // A step that is its whole chain keeps only the record.
  TRatCutChain* lone = chainOn(true);
  revision.RoundedAlongMap({TRoundedStep{lone, source, 1, false}});
  EXPECT_EQ(graph.Chains().EdgeSources(lone), nullptr);
  EXPECT_EQ(lone->segmentId, 302);
  EXPECT_FALSE(lone->segmentForward);
}

// The curve set-operation engine: the cases of its fill rules on squares, figure-eights,
// doubled and doubled-back contours, degenerate contours, touching contours, cubics split where
// they turn, the class codes of output points, the joining of nearly meeting ends, the errors
// that discard the run, and the winding shares of a side whose winding changed.
#include "geometry/setop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "kernel_test_util.h"
#include "setop_test_util.h"

namespace {

using setoptest::Contour;
using setoptest::Path;
using setoptest::RunEngine;
using setoptest::SignedArea;

const Path kSquare{{0, 0}, {10, 0}, {10, 10}, {0, 10}};

Path Reversed(Path p) {
  std::reverse(p.begin(), p.end());
  return p;
}

double TotalArea(const std::vector<Contour>& cs) {
  double a = 0;
  for (const Contour& c : cs) a += SignedArea(c);
  return a;
}

TEST(SetopEngineTest, SquareTwiceUnderEachRule) {
  // Counter-clockwise (y up): the right-hand side runs upward, winding +1 inside.
  const auto nz = RunEngine(1, {kSquare, kSquare});
  ASSERT_EQ(nz.size(), 1u);
  EXPECT_DOUBLE_EQ(SignedArea(nz[0]), 100.0);  // filled side on the left: counter-clockwise
  EXPECT_EQ(RunEngine(2, {kSquare, kSquare}).size(), 1u);
  EXPECT_TRUE(RunEngine(3, {kSquare, kSquare}).empty());
  EXPECT_TRUE(RunEngine(2, {Reversed(kSquare), Reversed(kSquare)}).empty());
  const auto neg = RunEngine(3, {Reversed(kSquare)});
  ASSERT_EQ(neg.size(), 1u);
  EXPECT_DOUBLE_EQ(SignedArea(neg[0]), 100.0);
}

TEST(SetopEngineTest, OppositeSquaresCancel) { EXPECT_TRUE(RunEngine(1, {kSquare, Reversed(kSquare)}).empty()); }

TEST(SetopEngineTest, DegenerateContoursGiveNothing) {
  EXPECT_TRUE(RunEngine(1, {Path{{0, 5}, {3, 5}, {8, 5}}}).empty());
  EXPECT_TRUE(RunEngine(1, {Path{{0, 0}, {4, 4}}}).empty());
  EXPECT_TRUE(RunEngine(1, {Path{{1, 1}}}).empty());
  // Doubling back along a stretch: the stretch cancels, the triangle stays.
  const auto t = RunEngine(1, {Path{{0, 0}, {10, 0}, {10, 10}, {10, 20}, {10, 10}}});
  ASSERT_EQ(t.size(), 1u);
  EXPECT_NEAR(std::fabs(SignedArea(t[0])), 50.0, 1e-9);
}

TEST(SetopEngineTest, FigureEight) {
  // A bow tie: the left loop runs counter-clockwise (+1), the right one clockwise (-1).
  const Path bow{{0, 0}, {10, 10}, {10, 0}, {0, 10}};
  const auto pos = RunEngine(2, {bow});
  const auto neg = RunEngine(3, {bow});
  const auto nz = RunEngine(1, {bow});
  ASSERT_EQ(pos.size(), 1u);
  ASSERT_EQ(neg.size(), 1u);
  EXPECT_NEAR(SignedArea(pos[0]), 25.0, 1e-9);
  EXPECT_NEAR(SignedArea(neg[0]), 25.0, 1e-9);
  EXPECT_NEAR(TotalArea(nz), 50.0, 1e-9);
  double xs = 0;
  for (const auto& p : pos[0].points) xs += p.x;
  EXPECT_LT(xs / pos[0].points.size(), 5.0);  // the positive loop is the left one
  // The crossing point has class 2, the input points class 0.
  int cuts = 0;
  // The last point is the closing segment's end, the first point again.
  for (std::size_t i = 0; i + 1 < pos[0].points.size(); ++i) {
    const auto& p = pos[0].points[i];
    if (p.x == 5 && p.y == 5) {
      EXPECT_EQ(p.cls, SETOP_CLASS_CUT);
      ++cuts;
    } else {
      EXPECT_EQ(p.cls, SETOP_CLASS_MARKED);
    }
  }
  EXPECT_EQ(cuts, 1);
}

TEST(SetopEngineTest, TouchingAtAVertexIsNoCrossing) {
  const Path a{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const Path b{{10, 10}, {20, 10}, {20, 20}, {10, 20}};
  const auto out = RunEngine(1, {a, b});
  EXPECT_NEAR(TotalArea(out), 200.0, 1e-9);
  for (const auto& c : out)
    for (const auto& p : c.points) EXPECT_NE(p.cls, SETOP_CLASS_CUT);
}

TEST(SetopEngineTest, OverlappingSquaresUnion) {
  const Path b{{5, 5}, {15, 5}, {15, 15}, {5, 15}};
  const auto out = RunEngine(1, {kSquare, b});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NEAR(SignedArea(out[0]), 175.0, 1e-9);
  int cuts = 0;
  for (std::size_t i = 0; i + 1 < out[0].points.size(); ++i) cuts += out[0].points[i].cls == SETOP_CLASS_CUT;
  EXPECT_EQ(cuts, 2);
  // A hole: the inner square reversed.
  const Path hole{{3, 3}, {3, 7}, {7, 7}, {7, 3}};
  const auto h = RunEngine(1, {kSquare, hole});
  ASSERT_EQ(h.size(), 2u);
  EXPECT_NEAR(TotalArea(h), 84.0, 1e-9);
}

TEST(SetopEngineTest, CubicsStayCubicAndSplitWhereTheyTurn) {
  // A lens of two cubics: the upper one turns in y once.
  Contour in;
  in.cubics = {{{0, 0}, {3, 6}, {7, 6}, {10, 0}}, {{10, 0}, {7, -6}, {3, -6}, {0, 0}}};
  const auto out = setoptest::RunEngineCubics(1, {in});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_GE(out[0].cubicCount, 4);  // each cubic split at its turning point
  int extrema = 0;
  for (std::size_t i = 0; i + 1 < out[0].points.size(); ++i) extrema += out[0].points[i].cls == SETOP_CLASS_EXTREMUM;
  EXPECT_EQ(extrema, 2);
  EXPECT_NEAR(SignedArea(out[0]), std::fabs(setoptest::InputArea(in)), 1e-9);
}

TEST(SetopEngineTest, NearlyMeetingEndsAreJoined) {
  // The last point misses the first by less than the tolerance.
  const Path p{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0.0004, 0.0003}};
  const auto out = RunEngine(1, {p});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NEAR(SignedArea(out[0]), 100.0, 0.01);
}

TEST(SetopEngineTest, ErrorsDiscardTheRun) {
  EXPECT_EQ(RaisedCode([] { SETOP_curve(1, 1, 2, 2, 3, 3, 0); }), 4297);  // no run
  SETOP_start(1);
  EXPECT_EQ(RaisedCode([] { SETOP_operand(32); }), 4297);
  EXPECT_TRUE(SETOP_idle());
  SETOP_start(1);
  SETOP_contour(0);
  EXPECT_EQ(RaisedCode([] { SETOP_curve(1, 1, 2, 2, 3, 3, 0); }), 4297);  // no current point
  EXPECT_TRUE(SETOP_idle());
  for (const double bad : {double(NAN), double(INFINITY), 1e30}) {
    SETOP_start(1);
    SETOP_contour(0);
    SETOP_point(0, 0, 0);
    EXPECT_EQ(RaisedCode([&] { SETOP_point(bad, 1, 0); }), 4297);
    EXPECT_TRUE(SETOP_idle());
  }
  // A run left open is dropped by the next start.
  SETOP_start(1);
  SETOP_contour(0);
  SETOP_point(0, 0, 0);
  SETOP_point(5, 0, 0);
  const auto out = RunEngine(1, {kSquare});
  EXPECT_EQ(out.size(), 1u);
  EXPECT_TRUE(SETOP_idle());
}

// A side's winding from its shares: the value of the greatest weight, the earliest of equal
// greatest weights, 0 when no weight is above 0; weights of one value add up.
TEST(SetopEngineTest, WindingSharesResolveToTheGreatestWeight) {
  struct Case {
    std::vector<std::pair<std::int32_t, float>> shares;
    std::int32_t winding;
  } cases[] = {
      {{}, 0},
      {{{1, 0.25f}, {-1, 0.75f}}, -1},
      {{{2, 0.5f}, {0, 0.5f}}, 2},  // equal weights: the earliest
      {{{0, 0.5f}, {2, 0.5f}}, 0},
      {{{1, 0.3f}, {3, 0.4f}, {1, 0.2f}}, 1},  // 0.5 for 1 over 0.4 for 3
      {{{5, 0.0f}, {7, 0.0f}}, 0},             // no weight above 0
      {{{4, 0.0f}, {-2, 1e-6f}}, -2},
  };
  for (const Case& c : cases) {
    SETOP_SHARE* list = nullptr;
    for (const auto& [value, weight] : c.shares) SETOP_share_add(&list, value, weight);
    int distinct = 0;
    for (const SETOP_SHARE* s = list; s; s = s->next) ++distinct;
    EXPECT_LE(distinct, static_cast<int>(c.shares.size()));
    EXPECT_EQ(SETOP_share_resolve(&list), c.winding);
    EXPECT_EQ(list, nullptr);  // freed
  }
  // Values keep their first-seen order; a repeated value adds to its share.
  SETOP_SHARE* list = nullptr;
  SETOP_share_add(&list, 1, 0.25f);
  SETOP_share_add(&list, -1, 0.5f);
  SETOP_share_add(&list, 1, 0.25f);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->value, 1);
  EXPECT_FLOAT_EQ(list->weight, 0.5f);
  ASSERT_NE(list->next, nullptr);
  EXPECT_EQ(list->next->value, -1);
  EXPECT_EQ(list->next->next, nullptr);
  SETOP_share_free(&list);
  EXPECT_EQ(list, nullptr);
}

}  // namespace

// Bad input and less travelled paths of the offset, dash and analysis code.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ADT/BezierAnalysis.h"
#include "ADT/ContourTools.h"
#include "ADT/OffsetEngine.h"
#include "outline_collector.h"

namespace {

using adt_test::TOutlineCollector;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

bool AllFinite(const TOutlineCollector& out) {
  for (const auto& c : out.contours)
    for (const auto& p : c.points)
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  return true;
}

TEST(EnginesBadInput, NonFiniteStartsYieldNothing) {
  for (double bad : {kNaN, kInf}) {
    for (bool dashed : {false, true}) {
      TOutlineCollector out;
      Offset::TEngine e(&out, true);
      e.SetCaps(Offset::kCapRound);
      if (dashed) e.SetDash({3, 2});
      e.MoveTo(bad, 0.0);
      e.LineTo(5.0, 5.0);
      e.CurveTo(1.0, 2.0, 3.0, 4.0, 5.0, 6.0);
      e.TangentTo(1.0, 0.0);
      e.EndOpen();
      e.MoveTo(0.0, bad);
      e.EndClose();
      EXPECT_TRUE(out.contours.empty()) << bad << dashed;
      // The engine keeps working afterwards.
      e.MoveTo(0.0, 0.0);
      e.LineTo(10.0, 0.0);
      e.EndOpen();
      EXPECT_FALSE(out.contours.empty());
      EXPECT_TRUE(AllFinite(out));
    }
  }
}

// A hang here shows as the test's time-out in CTest.
TEST(EnginesBadInput, HugeAndDegenerateInputsEndQuickly) {
  {
    // Far more dashes than could ever be drawn: the segment is drawn solid.
    TOutlineCollector out;
    Offset::TDashEngine d(&out);
    d.SetDashTolerance(1e-3);
    d.SetDash({1, 1});
    d.MoveTo(0.0, 0.0);
    d.LineTo(1e300, 0.0);
    d.CurveTo(1e300, 1e300, -1e300, 1e300, 0.0, 0.0);
    d.EndOpen();
    EXPECT_TRUE(AllFinite(out));
  }
  {
    // Tolerance 0 with curve output: bounded fitting.
    TOutlineCollector out;
    Offset::TEngine e(&out, true);
    e.SetTolerance(0.0);
    e.SetCurveOutput(true);
    e.SetDistance(2.0);
    e.MoveTo(0.0, 0.0);
    e.CurveTo(0.0, 10.0, 10.0, 10.0, 10.0, 0.0);
    e.EndOpen();
    EXPECT_TRUE(AllFinite(out));
  }
  {
    // Zero and negative distances, zero-length segments and tangents.
    for (double r : {0.0, -1.0}) {
      TOutlineCollector out;
      Offset::TEngine e(&out, true);
      e.SetDistance(r);
      e.MoveTo(0.0, 0.0);
      e.LineTo(0.0, 0.0);
      e.LineTo(10.0, 0.0);
      e.LineTo(10.0, 0.0);
      e.TangentTo(0.0, 0.0);
      e.LineTo(10.0, 10.0);
      e.EndClose();
      EXPECT_TRUE(AllFinite(out));
    }
  }
}

TEST(OffsetCaps, CutCapsRecordTheirCorner) {
  TOutlineCollector out;
  Offset::TEngine e(&out, true);
  e.SetDistance(1.0);
  e.SetCaps(Offset::kCapCut, {1, 1}, 4.0);  // a 45 degree cut
  e.MoveTo(0.0, 0.0);
  e.LineTo(10.0, 0.0);
  e.EndOpen();
  ASSERT_EQ(out.contours.size(), 1u);
  ADT::TDoublePoint corner;
  int outward = 0, inward = 0;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(e.GetCapCorner(i, corner));
    EXPECT_NEAR(std::fabs(corner.x), 1.0, 1e-12);
    EXPECT_NEAR(std::fabs(corner.y), 1.0, 1e-12);
    outward += e.CapTurnsOutward(i);
    inward += e.CapTurnsInward(i);
  }
  EXPECT_EQ(outward, 2);
  EXPECT_EQ(inward, 2);
  // A parallelogram: area unchanged by the shear of the ends.
  EXPECT_NEAR(adt_test::SignedArea(out.contours[0]), 20.0, 1e-9);
  EXPECT_FALSE(e.GetCapCorner(7, corner));

  // Too oblique for the limit: butt.
  TOutlineCollector out2;
  Offset::TEngine e2(&out2, true);
  e2.SetCaps(Offset::kCapCut, {1, 0.01}, 2.0);
  e2.MoveTo(0.0, 0.0);
  e2.LineTo(10.0, 0.0);
  e2.EndOpen();
  EXPECT_FALSE(e2.GetCapCorner(1, corner));
  EXPECT_NEAR(adt_test::SignedArea(out2.contours.at(0)), 20.0, 1e-9);
}

// An inward cut trims the side back to the cut line. When a side piece ends exactly on that
// line the piece goes away; it must not stay behind as a zero-length line.
TEST(OffsetCaps, InwardCutDropsPieceEndingOnTheCutLine) {
  // Distance 1 and a 45 degree cut: an end heading along +x is cut back on its right side to
  // one unit before the end, a start heading along +x on its left side to one unit after it.
  // The turn next to the end makes the trimmed side the outer side there, so the piece before
  // the last one is the join, which the walk stops at.
  struct TCase {
    std::vector<ADT::TDoublePoint> path;
    const char* what;
  };
  const TCase cases[] = {
      {{{9, 5}, {9, 0}, {10, 0}}, "last right piece starts on the cut line"},
      {{{0, 0}, {1, 0}, {1, -5}}, "first left piece ends on the cut line"},
      {{{0, 0}, {10, 0}}, "plain crossing at both ends"},
  };
  for (int join : {Offset::kJoinBevel, Offset::kJoinRound, Offset::kJoinMiter})
    for (const TCase& c : cases) {
      TOutlineCollector out;
      Offset::TEngine e(&out, true);
      e.SetDistance(1.0);
      e.SetJoin(join, 4);
      e.SetCaps(Offset::kCapCut, {1, 1}, 4.0);
      e.MoveTo(c.path[0].x, c.path[0].y);
      for (size_t i = 1; i < c.path.size(); ++i) e.LineTo(c.path[i].x, c.path[i].y);
      e.EndOpen();
      ASSERT_EQ(out.contours.size(), 1u) << c.what << " join " << join;
      const auto& pts = out.contours[0].points;
      ASSERT_GE(pts.size(), 4u) << c.what << " join " << join;
      for (size_t i = 1; i < pts.size(); ++i)
        EXPECT_FALSE(pts[i].x == pts[i - 1].x && pts[i].y == pts[i - 1].y)
            << c.what << " join " << join << ": zero-length line at point " << i << " (" << pts[i].x << ", " << pts[i].y
            << ")";
      EXPECT_GT(adt_test::SignedArea(out.contours[0]), 0) << c.what << " join " << join;
    }
}

TEST(OffsetJoins, NotchRemovalCutsAcuteInnerCorners) {
  for (int notch : {0, 1}) {
    TOutlineCollector out;
    Offset::TEngine e(&out, true);
    e.SetDistance(1.0);
    e.SetOffsetMode(Offset::kModeLeftOffset);
    e.SetCaps(Offset::kCapButt);
    e.SetNotchRemoval(notch);
    // Left turn of 90 degrees: the left side is the inner side.
    e.MoveTo(0.0, 0.0);
    e.LineTo(10.0, 0.0);
    e.LineTo(10.0, 10.0);
    e.EndOpen();
    const auto& pts = out.contours.at(0).points;
    bool throughVertex = false, crossing = false;
    for (const auto& p : pts) {
      throughVertex |= p.x == 10.0 && p.y == 0.0;
      crossing |= std::fabs(p.x - 9.0) < 1e-12 && std::fabs(p.y - 1.0) < 1e-12;
    }
    EXPECT_EQ(throughVertex, notch == 0);
    EXPECT_EQ(crossing, notch == 1);
  }
}

TEST(OffsetJoins, RoundJoinSmallTurnsBecomeMiterOrBevel) {
  // r = 10, tol = 1: miter when cos > 10/11, bevel when 0.9 < cos <= 10/11, else round.
  auto points = [](double turnDeg) {
    TOutlineCollector out;
    Offset::TEngine e(&out, true);
    e.SetDistance(10.0);
    e.SetTolerance(1.0);
    e.SetOffsetMode(Offset::kModeRightOffset);
    e.SetCaps(Offset::kCapButt);
    double a = turnDeg * 3.14159265358979323846 / 180;
    e.MoveTo(-100.0, 0.0);
    e.LineTo(0.0, 0.0);
    e.LineTo(100 * std::cos(a), 100 * std::sin(a));
    e.EndOpen();
    return out.contours.at(0).points.size();
  };
  EXPECT_EQ(points(20), 5u);  // cos 0.94: miter, one corner point
  EXPECT_EQ(points(25), 6u);  // cos 0.906: bevel
  EXPECT_GT(points(60), 6u);  // round: chords
}

TEST(OffsetStages, SettersOfTheCombinedEngine) {
  TOutlineCollector out;
  Offset::TEngine e(&out, true);
  e.SetCaps(Offset::kCapCut, {0, 0}, -1);  // direction and limit kept
  e.SetCaps(Offset::kCapButt);
  e.SetOrientation(false);
  e.SetDistance(1.0);
  e.SetJoin(Offset::kJoinMiter, 4);
  e.MoveTo(0.0, 0.0);
  e.LineTo(10.0, 0.0);
  e.LineTo(10.0, 10.0);
  e.LineTo(0.0, 10.0);
  e.EndClose();
  ASSERT_EQ(out.contours.size(), 2u);
  // Orientation 0: the right side backward first (clockwise outer), the left side forward.
  EXPECT_LT(adt_test::SignedArea(out.contours[0]), 0);
  EXPECT_GT(adt_test::SignedArea(out.contours[1]), 0);
  EXPECT_EQ(e.OffsetStage().NominalDistance(), 1.0);
}

TEST(OffsetArcs, ChordCountsAndCubicCircles) {
  // Radius 0.5 at tolerance 1: four chords per full circle (the lone-point circle).
  TOutlineCollector chords;
  Offset::TEngine e(&chords, true);
  e.SetDistance(0.5);
  e.SetTolerance(1.0);
  e.MoveTo(3.0, 4.0);
  e.EndClose();
  ASSERT_EQ(chords.contours.size(), 1u);
  EXPECT_EQ(chords.contours[0].lines, 4);
  EXPECT_NEAR(adt_test::SignedArea(chords.contours[0]), 0.5, 1e-12);  // the inscribed square

  // With curve output the circle is four cubic quarters close to the true circle.
  TOutlineCollector curves;
  Offset::TEngine c(&curves, true);
  c.SetDistance(2.0);
  c.SetTolerance(0.001);
  c.SetCurveOutput(true);
  c.MoveTo(0.0, 0.0);
  c.EndClose();
  ASSERT_EQ(curves.contours.size(), 1u);
  EXPECT_EQ(curves.contours[0].curves, 4);
  EXPECT_NEAR(adt_test::SignedArea(curves.contours[0]), 3.14159265358979323846 * 4, 0.01);
  for (const auto& p : curves.contours[0].points) EXPECT_NEAR(std::hypot(p.x, p.y), 2.0, 0.002);
}

TEST(OffsetJoins, CollinearSegmentsMergeAndTangentsJoin) {
  TOutlineCollector out;
  Offset::TEngine e(&out, true);
  e.SetCaps(Offset::kCapButt);
  e.MoveTo(0.0, 0.0);
  e.LineTo(5.0, 0.0);
  e.LineTo(10.0, 0.0);
  e.EndOpen();
  ASSERT_EQ(out.contours.size(), 1u);
  EXPECT_EQ(out.contours[0].lines, 4);  // one line per side, one per butt end

  // A tangent after the last segment turns the end: the join is drawn, no line is added.
  TOutlineCollector turned;
  Offset::TEngine t(&turned, true);
  t.SetCaps(Offset::kCapButt);
  t.SetJoin(Offset::kJoinBevel, 4);
  t.SetOffsetMode(Offset::kModeRightOffset);
  t.MoveTo(0.0, 0.0);
  t.LineTo(10.0, 0.0);
  t.TangentTo(0.0, 1.0);
  t.EndOpen();
  const auto& pts = turned.contours.at(0).points;
  // start, start side, end side, bevel to the turned side point (11, 0), end.
  ASSERT_EQ(pts.size(), 5u);
  EXPECT_EQ(pts[3], (ADT::TDoublePoint{11, 0}));
}

// The notch between the first two sides of a closed contour can take the list's first piece
// with it (the crossing is that piece's start and the next side's end); the walk then goes on
// from the new first piece instead of stepping in front of the list.
TEST(OffsetJoins, NotchRemovalThatEmptiesTheListFrontKeepsWalking) {
  for (bool closed : {true, false}) {
    TOutlineCollector out;
    Offset::TEngine e(&out, true);
    e.SetDistance(1.0);
    e.SetOffsetMode(Offset::kModeLeftOffset);
    e.SetCaps(Offset::kCapButt);
    e.SetJoin(Offset::kJoinMiter, 4.0);
    e.SetNotchRemoval(1);
    // The left offsets of the first two sides cross exactly at (0, 1), the first side's
    // offset start and the second side's offset end.
    e.MoveTo(0.0, 0.0);
    e.LineTo(1.0, 0.0);
    e.LineTo(1.0, 1.0);
    e.LineTo(0.0, 1.0);
    if (closed)
      e.EndClose();
    else
      e.EndOpen();
    ASSERT_FALSE(out.contours.empty()) << closed;
    EXPECT_TRUE(AllFinite(out)) << closed;
  }
}

}  // namespace

namespace {
// A contour left open by a second MoveTo is dropped: its side pieces do not enter the next
// contour, whose outline is the same as when it is drawn alone.
TEST(OffsetContours, MoveToWhileOpenDropsTheUnfinishedContour) {
  for (int mode : {0, 1, 3}) {  // both sides; left side and centre; left side alone
    auto draw = [&](bool interrupted, TOutlineCollector& out) {
      Offset::TEngine e(&out, true);
      e.SetOffsetMode(mode);
      e.SetDistance(2.0);
      if (interrupted) {
        e.MoveTo(100.0, 100.0);
        e.LineTo(140.0, 100.0);
        e.CurveTo(150.0, 110.0, 150.0, 130.0, 140.0, 140.0);
      }
      e.MoveTo(0.0, 0.0);
      e.LineTo(10.0, 0.0);
      e.LineTo(10.0, 10.0);
      e.EndOpen();
    };
    TOutlineCollector alone, after;
    draw(false, alone);
    draw(true, after);
    ASSERT_FALSE(alone.contours.empty());
    ASSERT_EQ(after.contours.size(), alone.contours.size()) << mode;
    for (size_t i = 0; i < alone.contours.size(); ++i) {
      ASSERT_EQ(after.contours[i].points.size(), alone.contours[i].points.size()) << mode;
      for (size_t k = 0; k < alone.contours[i].points.size(); ++k) {
        EXPECT_DOUBLE_EQ(after.contours[i].points[k].x, alone.contours[i].points[k].x);
        EXPECT_DOUBLE_EQ(after.contours[i].points[k].y, alone.contours[i].points[k].y);
      }
      // Nothing of the first contour (all of it beyond x = 90) appears.
      for (const auto& p : after.contours[i].points) EXPECT_LT(p.x, 90.0);
    }
  }
}
}  // namespace

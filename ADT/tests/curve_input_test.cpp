// The curve approximation's input engine: flattening, rounding, recording and the clip box.
#include "engine_recorder.h"

#include <ADT/CurveApprox.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using adt_test::TIntRecorder;
using CurveApprox::TApproxStore;
using CurveApprox::TInputEngine;

// The recorded points only (M and L events), in order.
std::vector<std::string> Points(const TIntRecorder& rec) {
  std::vector<std::string> out;
  for (const std::string& e : rec.events) {
    if (e[0] == 'M' || e[0] == 'L') out.push_back(e.substr(1));
  }
  return out;
}

std::size_t Count(const TIntRecorder& rec, char kind) {
  std::size_t n = 0;
  for (const std::string& e : rec.events) n += e[0] == kind ? 1 : 0;
  return n;
}

TEST(CurveInputEngineTest, ClosedContoursGetAClosingSegmentOnlyWhenOpen) {
  TApproxStore store(10.0, 0.5);
  TIntRecorder rec;
  TInputEngine in(store, rec);
  in.Start(false);
  in.MoveTo(0.0, 0.0);
  in.LineTo(1.0, 0.0);
  in.LineTo(1.0, 1.0);
  in.LineTo(0.0, 0.0);
  in.EndClose();
  EXPECT_EQ(rec.Text(), "S0 M(0,0) ID2^ L(10,0) ID4^ L(10,10) ID6^ L(0,0) EC");
  rec.Clear();
  in.Start(false);
  in.MoveTo(0.0, 0.0);
  in.LineTo(1.0, 0.0);
  in.LineTo(1.0, 1.0);
  in.EndClose();
  EXPECT_EQ(rec.Text(), "S0 M(0,0) ID8^ L(10,0) ID10^ L(10,10) ID12^ L(0,0) EC");
  // Ids and tangents sent to the input engine are ignored.
  rec.Clear();
  in.Start(true);
  in.MoveTo(0.0, 0.0);
  in.SegmentId(77, true);
  in.TangentTo(1.0, 1.0);
  in.LineTo(0.5, 0.0);
  in.EndOpen();
  EXPECT_EQ(rec.Text(), "S1 M(0,0) ID14^ L(5,0) EO");
}

// The engine takes real points; the other coordinate forms (integer ones at scale 1) reach the
// same flattening and rounding.
TEST(CurveInputEngineTest, EveryCoordinateFormReachesThePointForm) {
  static_assert(std::is_base_of_v<ADT::TDoublePointContourEngine, TInputEngine>);
  std::string texts[3];
  for (int form = 0; form < 3; ++form) {
    TApproxStore store(10.0, 0.5);
    TIntRecorder rec;
    TInputEngine in(store, rec);
    ADT::TContourEngine& e = in;
    e.Start(true);
    if (form == 0) {
      e.MoveTo(ADT::TDoublePoint{0, 0});
      e.LineTo(ADT::TDoublePoint{3, 0});
      e.CurveTo(ADT::TDoublePoint{4, 0}, ADT::TDoublePoint{4, 3}, ADT::TDoublePoint{3, 3});
    } else if (form == 1) {
      e.MoveTo(0.0, 0.0);
      e.LineTo(3.0, 0.0);
      e.CurveTo(4.0, 0.0, 4.0, 3.0, 3.0, 3.0);
    } else {
      e.MoveTo(std::int32_t{0}, std::int32_t{0});
      e.LineTo(ADT::TIntPoint{3, 0});
      e.CurveTo(ADT::TIntPoint{4, 0}, ADT::TIntPoint{4, 3}, ADT::TIntPoint{3, 3});
    }
    e.EndOpen();
    texts[form] = rec.Text();
  }
  EXPECT_EQ(texts[1], texts[0]);
  EXPECT_EQ(texts[2], texts[0]);
  EXPECT_NE(texts[0].find("L(30,30) EO"), std::string::npos);
}

TEST(CurveInputEngineTest, CurvesFlattenThroughTheSamePointsEitherWay) {
  TApproxStore store(100.0, 0.25);
  TIntRecorder a, b;
  TInputEngine ia(store, a), ib(store, b);
  ia.Start(false);
  ia.MoveTo(0.0, 0.0);
  ia.CurveTo(1.0, 3.0, 5.0, 3.0, 6.0, 1.0);
  ia.EndOpen();
  ib.Start(false);
  ib.MoveTo(6.0, 1.0);
  ib.CurveTo(5.0, 3.0, 1.0, 3.0, 0.0, 0.0);
  ib.EndOpen();
  std::vector<std::string> pa = Points(a), pb = Points(b);
  ASSERT_GT(pa.size(), 10u);
  std::reverse(pb.begin(), pb.end());
  EXPECT_EQ(pa, pb);
  // Every piece has its own id, in parameter order from the start of the curve as given.
  EXPECT_EQ(Count(a, 'I'), pa.size() - 1);
  EXPECT_EQ(a.events[2], "ID" + std::to_string(CurveApprox::kFirstCurveId) + "^");

  // Straight curves (second differences zero) are one piece.
  TIntRecorder s;
  TInputEngine is(store, s);
  is.Start(true);
  is.MoveTo(0.0, 0.0);
  is.CurveTo(1.0, 1.0, 2.0, 2.0, 3.0, 3.0);
  is.EndOpen();
  EXPECT_EQ(Points(s).size(), 2u);

  // Without recording, the same points and no ids.
  TApproxStore plain(100.0, 0.25, false, false);
  TIntRecorder p;
  TInputEngine ip(plain, p);
  ip.Start(false);
  ip.MoveTo(0.0, 0.0);
  ip.CurveTo(1.0, 3.0, 5.0, 3.0, 6.0, 1.0);
  ip.EndOpen();
  EXPECT_EQ(Points(p), pa);
  EXPECT_EQ(Count(p, 'I'), 0u);
}

TEST(CurveInputEngineTest, LargeCurvesStayWithinTheTolerance) {
  // 180000 user units wide at 1000 integer units each, tolerance 1 unit: the step count the
  // second differences ask for is above 8192, and every chord stays within the tolerance
  // (plus the rounding of its ends) of the curve, whichever way the curve is given.
  const std::array<CurveApprox::TDoublePoint, 4> c{
      CurveApprox::TDoublePoint{0, 0}, {30000, 90000}, {150000, 90000}, {180000, 30000}};
  TApproxStore store(1000.0, 1.0);
  EXPECT_GT(store.StepsFor(c), 8192);
  TIntRecorder a, b;
  TInputEngine ia(store, a), ib(store, b);
  ia.Start(true);
  ia.MoveTo(c[0].x, c[0].y);
  ia.CurveTo(c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y);
  ia.EndOpen();
  ib.Start(true);
  ib.MoveTo(c[3].x, c[3].y);
  ib.CurveTo(c[2].x, c[2].y, c[1].x, c[1].y, c[0].x, c[0].y);
  ib.EndOpen();
  std::vector<std::string> pa = Points(a), pb = Points(b);
  ASSERT_EQ(pa.size(), static_cast<std::size_t>(store.StepsFor(c)) + 1);
  EXPECT_EQ(Count(a, 'I'), pa.size() - 1);
  std::reverse(pb.begin(), pb.end());
  EXPECT_EQ(pa, pb);
  std::vector<CurveApprox::TDoublePoint> pts;
  for (const std::string& t : pa) {
    double x = 0, y = 0;
    ASSERT_EQ(std::sscanf(t.c_str(), "(%lf,%lf)", &x, &y), 2) << t;
    pts.push_back({x, y});
  }
  const double n = static_cast<double>(pts.size() - 1);
  double worst = 0;
  for (std::size_t i = 1; i < pts.size(); ++i) {
    const CurveApprox::TDoublePoint m = CurveApprox::BezierPoint(c, (static_cast<double>(i) - 0.5) / n);
    const double dx = m.x * 1000.0 - (pts[i - 1].x + pts[i].x) / 2, dy = m.y * 1000.0 - (pts[i - 1].y + pts[i].y) / 2;
    worst = std::max(worst, std::sqrt(dx * dx + dy * dy));
  }
  EXPECT_LE(worst, 2.0);
}

TEST(CurveInputEngineTest, TheClipBoxBoundsTheContourAndSkipsRecordsBeyondIt) {
  TApproxStore store(1.0, 0.5);
  TIntRecorder rec;
  TInputEngine in(store, rec, CurveApprox::TClipBox{0, 100, 0, 100});
  // A square inside the box passes unchanged, recorded.
  CurveApprox::AddRectangleContour(in, 10, 90, 10, 90, true);
  EXPECT_EQ(rec.Text(), "S0 M(10,10) ID2^ L(90,10) ID4^ L(90,90) ID6^ L(10,90) ID8^ L(10,10) EC");
  // A curve entirely above the box: one unrecorded line to its end point.
  rec.Clear();
  const std::uint64_t splits = store.PointCount();
  in.Start(true);
  in.MoveTo(50.0, 50.0);
  in.LineTo(50.0, 200.0);
  in.CurveTo(60.0, 300.0, 70.0, 300.0, 80.0, 200.0);
  in.LineTo(80.0, 50.0);
  in.EndOpen();
  EXPECT_EQ(store.PointCount(), splits + 4);  // the two lines' runs only
  EXPECT_EQ(Count(rec, 'C'), 0u);
  // Nothing of a square far outside reaches the path.
  rec.Clear();
  CurveApprox::AddRectangleContour(in, 1000, 1090, 10, 90, false);
  EXPECT_EQ(Count(rec, 'M'), 0u);
}

TEST(CurveInputEngineTest, CircleContoursGoRoundTheCentre) {
  TApproxStore store(1.0, 0.5);
  TIntRecorder rec;
  TInputEngine in(store, rec);
  in.Start(false);
  CurveApprox::AddCircleContour(in, {0, 0}, 100, 2, true);  // raised to three sides
  in.EndClose();
  // The last side ends a rounding error away from the first point, so the close adds a
  // (zero-length on the grid) closing segment.
  EXPECT_EQ(Points(rec), (std::vector<std::string>{"(100,0)", "(-50,87)", "(-50,-87)", "(100,0)", "(100,0)"}));
  rec.Clear();
  in.Start(false);
  CurveApprox::AddCircleContour(in, {0, 0}, 100, 4, false);
  in.EndClose();
  EXPECT_EQ(Points(rec),
            (std::vector<std::string>{"(100,0)", "(0,-100)", "(-100,0)", "(0,100)", "(100,0)", "(100,0)"}));
}

}  // namespace

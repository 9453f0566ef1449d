/*
 * Drives contour engines through their step calls and compares the text, boxes or counts that
 * result. The two local recorders each override one coordinate form, so calls made in the other
 * form through the base class reveal the conversion between real and integer coordinates.
 * TRecorder serves as the receiver behind the filtering engines and lists the events that reach
 * it. A contour runs from Start through MoveTo and its segments to EndOpen or EndClose, and
 * segment labels come before the segment they name.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "ADT/BasicEngines.h"
#include "ADT/ContourEngine.h"
#include "engine_recorder.h"

namespace {

using adt_test::TRecorder;

// Records the integer forms it receives.
class TIntRecorder : public ADT::TIntContourEngine {
 public:
  explicit TIntRecorder(double scale) : ADT::TIntContourEngine(scale) {}
  using ADT::TIntContourEngine::CurveTo;
  using ADT::TIntContourEngine::LineTo;
  using ADT::TIntContourEngine::MoveTo;
  // Overriding one overload hides the base's others of the same name, which is why the using
  // declarations above bring them back.
  void MoveTo(std::int32_t x, std::int32_t y) override { log << "M" << x << "," << y << " "; }
  void LineTo(std::int32_t x, std::int32_t y) override { log << "L" << x << "," << y << " "; }
  void CurveTo(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t x3,
               std::int32_t y3) override {
    log << "C" << x1 << "," << y1 << "," << x2 << "," << y2 << "," << x3 << "," << y3 << " ";
  }
  std::ostringstream log;
};

// The counterpart of TIntRecorder: it logs real points, so integer calls arrive here already
// divided by the scale.
class TPointRecorder : public ADT::TDoublePointContourEngine {
 public:
  explicit TPointRecorder(double scale) : ADT::TDoublePointContourEngine(scale) {}
  using ADT::TDoublePointContourEngine::CurveTo;
  using ADT::TDoublePointContourEngine::LineTo;
  using ADT::TDoublePointContourEngine::MoveTo;
  void MoveTo(const ADT::TDoublePoint& p) override { log << "M" << p.x << "," << p.y << " "; }
  void LineTo(const ADT::TDoublePoint& p) override { log << "L" << p.x << "," << p.y << " "; }
  void CurveTo(const ADT::TDoublePoint& a, const ADT::TDoublePoint& b,
               const ADT::TDoublePoint& c) override {
    log << "C" << a.x << "," << a.y << "," << b.x << "," << b.y << "," << c.x << "," << c.y << " ";
  }
  std::ostringstream log;
};

TEST(ContourProtocol, RealToIntegerRoundsHalfAwayFromZero) {
  // Scale 1 leaves only the rounding visible: 2.5 becomes 3, -2.5 becomes -3, and -1.5 becomes -2.
  TIntRecorder e(1.0);
  ADT::TContourEngine& base = e;
  base.MoveTo(2.5, -2.5);
  base.LineTo(0.4, -0.4);
  base.LineTo(ADT::TDoublePoint{1.49, -1.5});
  EXPECT_EQ(e.log.str(), "M3,-3 L0,0 L1,-2 ");
  // Out-of-range and NaN values are clamped, never undefined.
  EXPECT_EQ(ADT::RealToInt(1e300, 1.0), INT32_MAX);
  EXPECT_EQ(ADT::RealToInt(-1e300, 1.0), INT32_MIN);
  EXPECT_EQ(ADT::RealToInt(std::nan(""), 1.0), 0);
}

TEST(ContourProtocol, IntegerToRealDividesByScaleAndKeepsCurveOrder) {
  // With scale 4 the integer 7 arrives as 7 / 4 = 1.75, and the point (4,8) as (1,2).
  TPointRecorder e(4.0);
  ADT::TContourEngine& base = e;
  base.MoveTo(std::int32_t{7}, std::int32_t{0});
  base.CurveTo(std::int32_t{1}, 2, 3, 4, 5, 6);
  base.CurveTo(ADT::TIntPoint{4, 8}, ADT::TIntPoint{12, 16}, ADT::TIntPoint{20, 24});
  EXPECT_EQ(e.log.str(), "M1.75,0 C0.25,0.5,0.75,1,1.25,1.5 C1,2,3,4,5,6 ");
}

TEST(ContourProtocol, OpenFlagAndNullSink) {
  TRecorder r;
  EXPECT_FALSE(r.IsOpen());
  r.Start(true);
  EXPECT_TRUE(r.IsOpen());
  r.Start(false);
  EXPECT_FALSE(r.IsOpen());

  ADT::TNullVectorContourEngine sink;
  ADT::TVectorContourEngine& v = sink;
  v.Start(true);
  v.MoveTo(1.0, 2.0);
  v.SegmentId(3, false);
  v.TangentTo(std::int32_t{1}, std::int32_t{0});
  v.LineTo(ADT::TIntPoint{1, 1});
  v.LineTo(ADT::TDoublePoint{2, 2});
  v.EndOpen();
  // The flag is set by Start alone: EndOpen does not clear it, and a sink that discards its input
  // still keeps it.
  EXPECT_TRUE(v.IsOpen());
}

TEST(BasicEngines, PrinterWritesOneLinePerStep) {
  std::ostringstream os;
  ADT::TContourStreamEngine printer(os);
  ADT::TContourEngine& e = printer;
  e.Start(false);
  e.SegmentId(12, false);
  e.MoveTo(1.5, 2.0);
  e.LineTo(std::int32_t{3}, std::int32_t{4});
  e.TangentTo(1.0, 0.0);
  e.CurveTo(1.0, 2.0, 3.0, 4.0, 5.0, 6.0);
  e.CurveTo(ADT::TIntPoint{1, 2}, ADT::TIntPoint{3, 4}, ADT::TIntPoint{5, 6});
  e.EndClose();
  // The real and the integer point forms of a curve differ in the space after the comma between
  // points, and EndClose adds an empty line.
  EXPECT_EQ(os.str(),
            "Start Closed\nSegmend Id12 v\nMove To (1.5,2)\nLine To (3,4)\nTangent To (1,0)\n"
            "Curve To (1,2), (3,4), (5,6)\nCurve To (1,2),(3,4),(5,6)\nEnd Close\n\n");
}

TEST(BasicEngines, BrancherFeedsBothInOrder) {
  TRecorder a, b;
  ADT::TContourBrancher br(&a, &b);
  br.Start(true);
  br.MoveTo(1.0, 1.0);
  br.CurveTo(ADT::TDoublePoint{1, 2}, ADT::TDoublePoint{3, 4}, ADT::TDoublePoint{5, 6});
  br.EndOpen();
  EXPECT_EQ(a.Text(), "S1 M(1,1) C(1,2)(3,4)(5,6) EO");
  EXPECT_EQ(a.Text(), b.Text());
  // The brancher keeps the open flag itself as well as passing Start on.
  EXPECT_TRUE(br.IsOpen());
}

TEST(BasicEngines, CurveStripperLabels) {
  TRecorder r;
  ADT::TCurveStripper s(&r);
  s.Start(false);
  s.SegmentId(5, false);  // before MoveTo: dropped
  s.MoveTo(ADT::TIntPoint{0, 0});
  // A label is held until the next segment. The curve becomes a chord to its end point (3,0), and
  // its label 7 is replaced by 0 while the direction stays; the line after it keeps label 8.
  s.SegmentId(7, true);
  s.CurveTo(ADT::TIntPoint{1, 1}, ADT::TIntPoint{2, 1}, ADT::TIntPoint{3, 0});
  s.SegmentId(8, true);
  s.LineTo(ADT::TIntPoint{3, 3});
  s.SegmentId(9, false);  // labels the closing segment
  s.EndClose();
  EXPECT_EQ(r.Text(), "S0 M(0,0) ID0^ L(3,0) ID8^ L(3,3) ID9v EC");
}

TEST(BasicEngines, CurveVectorizerFlattensWithinTolerance) {
  TRecorder r;
  ADT::TCurveVectorizer v(&r, 0.5);
  v.Start(true);
  v.MoveTo(0.0, 0.0);
  v.CurveTo(1.0, 0.01, 2.0, 0.01, 3.0, 0.0);  // flat: one segment
  EXPECT_EQ(r.events.back(), "L(3,0)");
  std::size_t before = r.events.size();
  v.SegmentId(4, true);
  // At its middle this curve is 0.75 * 100 = 75 above its chord, far beyond the tolerance of 0.5,
  // so it must be split into many lines.
  v.CurveTo(3.0, 100.0, 103.0, 100.0, 103.0, 0.0);
  v.EndOpen();
  std::size_t lines = 0;
  for (std::size_t i = before; i < r.events.size(); ++i) lines += r.events[i][0] == 'L';
  EXPECT_GT(lines, 5u);
  // The last event is the end call, so the one before it is the final line, which must land
  // exactly on the curve's end point.
  EXPECT_EQ(r.events[r.events.size() - 2], "L(103,0)");
  EXPECT_EQ(r.events[before], "ID0^");  // pieces carry the neutral label
}

TEST(BasicEngines, MeasureEngines) {
  ADT::TContourMeasureEngine m;
  ADT::TIntBox box{1, 2, 3, 4};
  EXPECT_FALSE(m.GetBounds(&box));
  // With nothing measured the integer engine overwrites the box with an empty one, each minimum 0
  // above its maximum -1. The real engine below leaves the caller's box untouched.
  EXPECT_EQ(box, (ADT::TIntBox{0, -1, 0, -1}));
  m.Start(false);
  m.MoveTo(std::int32_t{10}, std::int32_t{20});
  m.LineTo(std::int32_t{30}, std::int32_t{5});
  m.EndClose();
  EXPECT_TRUE(m.GetBounds(&box));
  EXPECT_EQ(box, (ADT::TIntBox{10, 30, 5, 20}));
  EXPECT_EQ(m.fContourCount, 1);
  // One drawn line plus the closing segment from (30,5) back to (10,20).
  EXPECT_EQ(m.fSegmentCount, 2);
  m.Start(false);
  m.MoveTo(std::int32_t{0}, std::int32_t{0});
  m.LineTo(std::int32_t{1}, std::int32_t{0});
  m.LineTo(std::int32_t{0}, std::int32_t{0});
  m.EndClose();  // last equals first: no closing segment
  // Counts run on across contours until Reset: 2 from before plus the two drawn lines.
  EXPECT_EQ(m.fSegmentCount, 4);
  m.Reset();
  EXPECT_FALSE(m.GetBounds(nullptr));

  TRecorder r;
  ADT::TDoublePointMeasureEngine dm(&r);
  ADT::TDoubleBox dbox{7, 7, 7, 7};
  EXPECT_FALSE(dm.GetBounds(&dbox));
  EXPECT_EQ(dbox, (ADT::TDoubleBox{7, 7, 7, 7}));
  dm.Start(true);
  dm.MoveTo(0.0, 0.0);
  dm.CurveTo(-1.0, 5.0, 4.0, -2.0, 3.0, 1.0);  // control polygon box
  dm.EndOpen();
  EXPECT_TRUE(dm.GetBounds(&dbox));
  // The box covers the control points, in the order x minimum, x maximum, y minimum, y maximum: x
  // from -1 to 4 and y from -2 to 5, though the curve itself does not reach these values.
  EXPECT_EQ(dbox, (ADT::TDoubleBox{-1, 4, -2, 5}));
  EXPECT_EQ(r.Text(), "S1 M(0,0) C(-1,5)(4,-2)(3,1) EO");
}

TEST(BasicEngines, TransformerMapsPointsAndTangents) {
  TRecorder r;
  // The first pair is the translation, so (1,2) maps to (5 + 1, -2) = (6,-2). A tangent is a
  // direction and skips the translation, giving (1,-2).
  ADT::TContourTransformer t(&r, ADT::TMatrix{5, 0, 1, 0, 0, -1});
  t.Start(false);
  t.SegmentId(3, true);  // not passed on
  t.MoveTo(1.0, 2.0);
  t.TangentTo(1.0, 2.0);
  t.CurveTo(0.0, 0.0, 1.0, 1.0, 2.0, 2.0);
  t.EndClose();
  EXPECT_EQ(r.Text(), "S0 M(6,-2) T(1,-2) C(5,0)(6,-1)(7,-2) EC");

  TRecorder r2;
  // Without a matrix the points pass through unchanged.
  ADT::TVectorContourTransformer vt(&r2);
  vt.Start(true);
  vt.MoveTo(std::int32_t{1}, std::int32_t{2});
  vt.EndOpen();
  EXPECT_EQ(r2.Text(), "S1 M(1,2) EO");
}

}  // namespace

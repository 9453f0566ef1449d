// The curve approximation's output engine: recorded segments with their exact end points,
// curve pieces merged back into one cubic, splits and chains resolved, dropped pieces left
// out; closed contours begin at the end of their first run and end with it.
#include "engine_recorder.h"

#include <ADT/CurveApprox.h>

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>

namespace {

using ADT::TIntPoint;
using adt_test::TRecorder;
using CurveApprox::TApproxStore;
using CurveApprox::TDoublePoint;
using CurveApprox::TOutputEngine;

std::string P(const TDoublePoint& p) {
  std::ostringstream os;
  os << "(" << p.x << "," << p.y << ")";
  return os.str();
}

TEST(CurveOutputEngineTest, RecordedSquareComesBackWithItsExactCorners) {
  TApproxStore store(1.0, 0.5);
  const TDoublePoint c[4] = {{0.1, 0.2}, {10.3, 0.2}, {10.3, 9.7}, {0.1, 9.7}};
  std::uint32_t ids[4];
  for (int k = 0; k < 4; ++k) ids[k] = store.AddSegment(c[k], c[(k + 1) % 4]);
  TRecorder rec;
  TOutputEngine out(store, rec);
  const TIntPoint grid[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  out.MoveTo(grid[0]);
  for (int k = 0; k < 4; ++k) {
    out.SegmentId(ids[k], true);
    out.LineTo(grid[(k + 1) % 4]);
  }
  out.EndClose();
  // Begun at the end of the first side, ended with the first side.
  EXPECT_EQ(rec.Text(), "S0 M(10.3,0.2) L(10.3,9.7) L(0.1,9.7) L(0.1,0.2) L(10.3,0.2) EC");
  // The same square walked the other way round.
  rec.Clear();
  out.MoveTo(grid[0]);
  for (int k = 3; k >= 0; --k) {
    out.SegmentId(ids[k], false);
    out.LineTo(grid[k]);
  }
  out.EndClose();
  EXPECT_EQ(rec.Text(), "S0 M(0.1,9.7) L(10.3,9.7) L(10.3,0.2) L(0.1,0.2) L(0.1,9.7) EC");
}

TEST(CurveOutputEngineTest, ClosedCurveBrokenAtTheContourStartComesBackWhole) {
  TApproxStore store(1.0, 0.5);
  const std::array<TDoublePoint, 4> c{TDoublePoint{0, 0}, {30, 40}, {-30, 40}, {0, 0}};
  const CurveApprox::TCurve* curve = store.AddCurve(c, 4);
  ASSERT_NE(curve, nullptr);
  TRecorder rec;
  TOutputEngine out(store, rec);
  // The map's contour starts inside the curve, at the start of piece 3.
  out.MoveTo(TIntPoint{0, 30});
  for (const int piece : {3, 4, 1, 2}) {
    out.SegmentId(curve->firstId + static_cast<std::uint32_t>(piece - 1), true);
    const TDoublePoint e = CurveApprox::BezierPoint(c, piece / 4.0);
    out.LineTo(TIntPoint{static_cast<std::int32_t>(e.x), static_cast<std::int32_t>(e.y)});
  }
  out.EndClose();
  EXPECT_EQ(rec.Text(), "S0 M(0,0) C(30,40)(-30,40)(0,0) EC");
}

TEST(CurveOutputEngineTest, RunsOfPiecesBecomeTheirSubCurves) {
  TApproxStore store(1.0, 0.5);
  const std::array<TDoublePoint, 4> c{TDoublePoint{0, 0}, {10, 30}, {50, 30}, {60, 0}};
  const CurveApprox::TCurve* curve = store.AddCurve(c, 4);
  ASSERT_NE(curve, nullptr);
  for (const bool forward : {true, false}) {
    // Pieces 2 and 3 of 4, closed by a recorded straight segment.
    const TDoublePoint a = CurveApprox::BezierPoint(c, 0.25), b = CurveApprox::BezierPoint(c, 0.75);
    const std::uint32_t back = forward ? store.AddSegment(b, a) : store.AddSegment(a, b);
    TRecorder rec;
    TOutputEngine out(store, rec);
    out.MoveTo(TIntPoint{0, 0});
    out.SegmentId(curve->firstId + (forward ? 1 : 2), forward);
    out.LineTo(TIntPoint{30, 22});
    out.SegmentId(curve->firstId + (forward ? 2 : 1), forward);
    out.LineTo(TIntPoint{50, 10});
    out.SegmentId(back, true);
    out.LineTo(TIntPoint{0, 0});
    out.EndClose();
    const auto sub = forward ? CurveApprox::SubCurve(c, 0.25, 0.75) : CurveApprox::SubCurve(c, 0.75, 0.25);
    const TDoublePoint from = forward ? a : b, to = forward ? b : a;
    EXPECT_EQ(rec.Text(), "S0 M" + P(to) + " L" + P(from) + " C" + P(sub[1]) + P(sub[2]) + P(sub[3]) + " EC")
        << forward;
  }
}

TEST(CurveOutputEngineTest, UnknownIdsAreTheMapsPointsAndOpenContoursStartAtTheirFirstPiece) {
  TApproxStore store(2.0, 0.5, true);  // y flipped, half units
  TRecorder rec;
  TOutputEngine out(store, rec);
  out.MoveTo(TIntPoint{10, 10});
  out.SegmentId(0, true);
  out.LineTo(TIntPoint{14, 10});
  out.SegmentId(0xFFFFFFFFu, true);
  out.LineTo(TIntPoint{14, 16});
  out.LineTo(TIntPoint{10, 10});
  out.EndClose();
  EXPECT_EQ(rec.Text(), "S0 M(7,-5) L(7,-8) L(5,-5) L(7,-5) EC");

  // An open contour begins at the exact start of its first piece and is not held back; a
  // dropped piece gives nothing.
  const std::uint32_t s1 = store.AddSegment({0.5, 0.25}, {3.5, 0.25});
  const std::uint32_t s2 = store.AddSegment({3.5, 0.25}, {3.5, 4.75});
  rec.Clear();
  out.Start(true);
  out.MoveTo(TIntPoint{1, 0});
  out.SegmentId(s1, true);
  out.LineTo(TIntPoint{7, 0});
  out.SegmentId(CurveApprox::kDroppedId, true);
  out.LineTo(TIntPoint{7, 3});
  out.SegmentId(s2, true);
  out.LineTo(TIntPoint{7, -10});
  out.EndOpen();
  EXPECT_EQ(rec.Text(), "S1 M(0.5,0.25) L(3.5,0.25) L(3.5,4.75) EO");

  // An open contour whose first piece has no geometry of its own begins where it was moved
  // to, then runs to the points of its straight steps.
  rec.Clear();
  out.Start(true);
  out.MoveTo(TIntPoint{2, 2});
  out.SegmentId(0, true);
  out.LineTo(TIntPoint{6, 2});
  out.LineTo(TIntPoint{6, 8});
  out.EndOpen();
  EXPECT_EQ(rec.Text(), "S1 M(1,-1) L(3,-1) L(3,-4) EO");
}

TEST(CurveOutputEngineTest, SplitsAndChainsResolveToTheirParts) {
  TApproxStore store(1.0, 0.5);
  const TDoublePoint seg[2] = {{0, 0}, {10, 0}};
  std::uint32_t s1 = 0;
  const TDoublePoint* run = store.StoreSegment(2, seg, true, &s1);
  ASSERT_NE(run, nullptr);
  const std::uint32_t s2 = store.AddSegment({10, 0}, {10, 10});
  const std::array<TDoublePoint, 4> c{TDoublePoint{10, 10}, {10, 20}, {0, 20}, {0, 10}};
  const CurveApprox::TCurve* curve = store.AddCurve(c, 2);
  ASSERT_NE(curve, nullptr);
  const std::uint32_t s3 = store.AddSegment({0, 10}, {0, 0});
  // The part of s1 from its start to an exact point; the chain of s2 and the first piece of
  // the curve cut at an exact point halfway along it.
  const TDoublePoint* x = store.StorePoint({4, 0});
  CurveApprox::TSegmentRef r;
  CurveApprox::ResolveId(r, store, s1, true);
  CurveApprox::TSplit split;
  split.base = store.StoreRef(r);
  split.end = x;
  split.endParameter = 0.4;
  split.exact = 1;
  std::uint32_t idSplit = 0;
  ASSERT_NE(store.StoreSplit(split, &idSplit), nullptr);
  const TDoublePoint mid = CurveApprox::BezierPoint(c, 0.25);
  const TDoublePoint* y = store.StorePoint(mid);
  CurveApprox::TSegmentRef parts[2];
  CurveApprox::ResolveId(parts[0], store, s2, true);
  CurveApprox::ResolveId(r, store, curve->firstId, true);
  CurveApprox::TSplit pieceSplit;
  pieceSplit.base = store.StoreRef(r);
  pieceSplit.end = y;
  pieceSplit.endParameter = 0.5;
  pieceSplit.exact = 1;
  std::uint32_t idPiece = 0;
  const CurveApprox::TSplit* ps = store.StoreSplit(pieceSplit, &idPiece);
  ASSERT_NE(ps, nullptr);
  parts[1] = CurveApprox::TSegmentRef{CurveApprox::kKindSplit, 1, ps};
  std::uint32_t idChain = 0;
  ASSERT_NE(store.StoreChain(CurveApprox::TChain{store.StoreRefs(2, parts, true), 2}, &idChain), nullptr);

  TRecorder rec;
  TOutputEngine out(store, rec);
  out.Start(true);
  out.MoveTo(TIntPoint{0, 0});
  out.SegmentId(idSplit, true);
  out.LineTo(TIntPoint{4, 0});
  out.EndOpen();
  EXPECT_EQ(rec.Text(), "S1 M(0,0) L(4,0) EO");

  rec.Clear();
  out.Start(true);
  out.MoveTo(TIntPoint{10, 0});
  out.SegmentId(idChain, true);
  out.LineTo(TIntPoint{7, 15});
  out.EndOpen();
  const auto sub = CurveApprox::SubCurve(c, 0, 0.25);
  EXPECT_EQ(rec.Text(), "S1 M(10,0) L(10,10) C" + P(sub[1]) + P(sub[2]) + P(mid) + " EO");

  // The same chain backward: its parts from the last to the first, each inverted.
  rec.Clear();
  out.Start(true);
  out.MoveTo(TIntPoint{7, 15});
  out.SegmentId(idChain, false);
  out.LineTo(TIntPoint{10, 0});
  out.EndOpen();
  const auto back = CurveApprox::SubCurve(c, 0.25, 0);
  EXPECT_EQ(rec.Text(), "S1 M" + P(mid) + " C" + P(back[1]) + P(back[2]) + P(back[3]) + " L(10,0) EO");

  // A split that is not exact comes out as a straight segment to its end point; a segment
  // gives its own end point.
  pieceSplit.exact = 0;
  std::uint32_t idLoose = 0;
  ASSERT_NE(store.StoreSplit(pieceSplit, &idLoose), nullptr);
  rec.Clear();
  out.Start(true);
  out.MoveTo(TIntPoint{10, 10});
  out.SegmentId(idLoose, true);
  out.LineTo(TIntPoint{7, 15});
  out.SegmentId(s3, true);
  out.LineTo(TIntPoint{0, 0});
  out.EndOpen();
  EXPECT_EQ(rec.Text(), "S1 M(10,10) L" + P(mid) + " L(0,0) EO");
}

}  // namespace

// The path splitter on stars, self-crossing paths and curves: every piece below the limit, and
// the pieces, built into one map with the input, cover exactly the normalised input once.
#include "build/Graph.h"
#include "split/PathSplitter.h"

#include <ADT/CurveApprox.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>

namespace {

using CurveApprox::TPathSplitter;
using namespace GeoMapper;

std::vector<ADT::TDoublePoint> Star(int n, double r0, double r1, double cx, double cy, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(r0, r1);
  std::vector<ADT::TDoublePoint> out;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * M_PI * k / n, r = k % 2 != 0 ? u(rng) : r1;
    out.push_back({std::round(cx + r * std::cos(a)), std::round(cy + r * std::sin(a))});
  }
  return out;
}

void Feed(ADT::TContourEngine& e, const std::vector<ADT::TDoublePoint>& ring) {
  e.Start(false);
  e.MoveTo(ring[0]);
  for (std::size_t i = 1; i < ring.size(); ++i) e.LineTo(ring[i]);
  e.EndClose();
}

// Twice the area, in integer units of the map, where the input and the pieces disagree: a
// region covered by the input must be covered by exactly one piece, any other by none.
double Mismatch(const std::vector<std::vector<ADT::TDoublePoint>>& rings, std::int32_t rule,
                const std::vector<TPathSplitter::TPiece>& pieces, double* inputArea, double scale = 1.0) {
  CurveApprox::TApproxStore store(scale, 0.25);
  Input::TStack stack;
  TOpaqueElementAttribute inputAttr;
  Input::TPath* in = stack.GetRoot()->NewPathElement(&inputAttr, true);
  {
    CurveApprox::TInputEngine e(store, *in);
    for (const auto& r : rings) Feed(e, r);
  }
  in->SetWindingRule(rule);
  std::vector<std::unique_ptr<TTransparentElementAttribute>> attrs;
  for (const auto& piece : pieces) {
    attrs.push_back(std::make_unique<TTransparentElementAttribute>());
    Input::TPath* p = stack.GetRoot()->NewPathElement(attrs.back().get(), true);
    p->SetWindingRule(11);
    CurveApprox::TInputEngine e(store, *p);
    for (const ADT::TContourRecord& r : piece) {
      if (r.code == ADT::kRecStartClosed || r.code == ADT::kRecStartOpen) e.Start(false);
      if (r.code == ADT::kRecMoveTo) e.MoveTo(r.x, r.y);
      if (r.code == ADT::kRecLineTo || r.code == ADT::kRecCurveEnd) e.LineTo(r.x, r.y);
      if (r.code == ADT::kRecEndClose) e.EndClose();
    }
  }
  TGraph g(stack);
  struct TOut : TContourOutputInterface {
    struct TReg {
      bool input = false;
      int pieces = 0;
      double twice = 0;
    };
    std::vector<TReg> regs;
    std::vector<ADT::TIntPoint> ring;
    const TElementAttribute* inputAttr = nullptr;
    void NewRegion(bool) override { regs.emplace_back(); }
    void FillElement(const TElementAttribute* a) override {
      if (a == inputAttr)
        regs.back().input = true;
      else
        ++regs.back().pieces;
    }
    void MoveTo(std::int32_t x, std::int32_t y) override { ring.assign(1, {x, y}); }
    void LineTo(std::int32_t x, std::int32_t y) override { ring.push_back({x, y}); }
    void Close() override {
      double s = 0;
      for (std::size_t i = 0; i < ring.size(); ++i) {
        const auto& p = ring[i];
        const auto& q = ring[(i + 1) % ring.size()];
        s += double(p.x) * q.y - double(q.x) * p.y;
      }
      regs.back().twice += s;
    }
  } out;
  out.inputAttr = &inputAttr;
  g.Output(out);
  double bad = 0, area = 0;
  for (const auto& r : out.regs) {
    if (r.input) area += r.twice;
    if ((r.input && r.pieces != 1) || (!r.input && r.pieces != 0)) bad += std::abs(r.twice);
  }
  if (inputArea != nullptr) *inputArea = area;
  return bad;
}

// The pieces' boundary length: cut vertices come back in doubles, so the rebuilt map may
// differ from the input's by less than one grid unit along the pieces' boundaries.
double PiecesLength(const std::vector<TPathSplitter::TPiece>& pieces) {
  double len = 0;
  for (const auto& p : pieces) {
    ADT::TDoublePoint first{}, last{};
    for (const ADT::TContourRecord& r : p) {
      if (r.code == ADT::kRecMoveTo) first = last = {r.x, r.y};
      if (r.code == ADT::kRecLineTo || r.code == ADT::kRecCurveEnd) {
        len += std::hypot(r.x - last.x, r.y - last.y);
        last = {r.x, r.y};
      }
      if (r.code == ADT::kRecEndClose) len += std::hypot(first.x - last.x, first.y - last.y);
    }
  }
  return len;
}

TEST(PathSplitterTest, SmallPathComesBackAsOnePiece) {
  TPathSplitter s(100, 11, 1.0, 0.25, false, true);
  Feed(s, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  const auto& pieces = s.GetPieces();
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(TPathSplitter::PointCount(pieces[0]), 3u);  // three lines and the closing
  EXPECT_EQ(&s.GetPieces(), &pieces);                   // the split runs once
  EXPECT_EQ(TPathSplitter(3, 11, 1, 0.25, false, true).PointLimit(), 8u);
}

// The input is recorded as it comes (ids, tangents and open ends left out) and the protocol's
// open flag follows the last Start.
TEST(PathSplitterTest, TheInputIsRecordedAsItCameWithTheOpenFlag) {
  TPathSplitter s(100, 11, 1.0, 0.25, false, true);
  s.Start(true);
  EXPECT_TRUE(s.IsOpen());
  s.MoveTo(0.0, 0.0);
  s.SegmentId(5, true);
  s.TangentTo(1.0, 1.0);
  s.LineTo(ADT::TDoublePoint{4, 0});
  s.CurveTo(5.0, 0.0, 5.0, 4.0, 4.0, 4.0);
  s.EndOpen();
  s.Start(false);
  EXPECT_FALSE(s.IsOpen());
  s.MoveTo(std::int32_t{1}, std::int32_t{1});
  s.LineTo(2.0, 1.0);
  s.EndClose();
  const auto& pieces = s.GetPieces();
  ASSERT_EQ(pieces.size(), 1u);
  std::string codes;
  for (const ADT::TContourRecord& r : pieces[0]) codes += std::to_string(r.code) + " ";
  EXPECT_EQ(codes, "65 1 2 4 8 16 129 1 2 128 ");
  EXPECT_EQ(pieces[0][8].x, 2.0);
}

// Only the end points of curves count as coordinates of a cell, so the first round's slice
// count follows them: a strip topped by 150 curves with limit 104 has about 154 coordinates,
// n = trunc(sqrt(154 / 100)) + 1 = 2 slices of some 80 points each, one piece per slice (the
// control points counted too would make 3 slices of some 54 points, and 3 pieces).
TEST(PathSplitterTest, CurvesGiveOnlyTheirEndCoordinatesToTheCut) {
  TPathSplitter s(104, 11, 1.0, 0.25, false, true);
  s.Start(false);
  s.MoveTo(0.0, 0.0);
  s.LineTo(1500.0, 0.0);
  s.LineTo(1500.0, 100.0);
  for (int k = 150; k > 0; --k) {
    const double x0 = 10.0 * k;
    s.CurveTo(x0 - 3, 110.0, x0 - 7, 110.0, x0 - 10, 100.0);
  }
  s.EndClose();
  const auto& pieces = s.GetPieces();
  EXPECT_FALSE(s.RoundCapReached());
  ASSERT_EQ(pieces.size(), 2u);
  for (const auto& p : pieces) {
    EXPECT_LT(TPathSplitter::PointCount(p), 104u);
    EXPECT_GT(TPathSplitter::PointCount(p), 52u);
  }
}

// Regions go into the pieces in the map's region order: a region, then the regions inside its
// holes, then the next region of the same level. Two islands in one hole, each with an island
// inside its own hole: each island's inner island follows it at once.
TEST(PathSplitterTest, RegionsFollowTheRegionOrder) {
  auto square = [](double x0, double x1) {
    return std::vector<ADT::TDoublePoint>{{x0, x0 - 0}, {x1, x0}, {x1, x1}, {x0, x1}};
  };
  auto box = [](double x0, double x1, double y0, double y1) {
    return std::vector<ADT::TDoublePoint>{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  };
  TPathSplitter s(12, 10, 1.0, 0.25, false, true);
  Feed(s, square(0, 300));          // A
  Feed(s, square(10, 290));         // its hole
  Feed(s, box(20, 140, 20, 280));   // first island
  Feed(s, box(30, 130, 30, 270));   // its hole
  Feed(s, box(40, 120, 40, 260));   // the island in it
  Feed(s, box(160, 280, 20, 280));  // second island
  Feed(s, box(170, 270, 30, 270));  // its hole
  Feed(s, box(180, 260, 40, 260));  // the island in it
  std::vector<double> left;         // the smallest x of every contour, in piece order
  for (const auto& p : s.GetPieces()) {
    EXPECT_LT(TPathSplitter::PointCount(p), 12u);
    for (const ADT::TContourRecord& r : p) {
      if (r.code == ADT::kRecMoveTo) left.push_back(r.x);
      if (r.code == ADT::kRecMoveTo || r.code == ADT::kRecLineTo) left.back() = std::min(left.back(), r.x);
    }
  }
  const std::vector<double> firstLeft{0, 10, 20, 30, 40, 160, 170, 180};
  const std::vector<double> firstRight{0, 10, 160, 170, 180, 20, 30, 40};
  EXPECT_TRUE(left == firstLeft || left == firstRight) << ::testing::PrintToString(left);
}

TEST(PathSplitterTest, PiecesStayBelowTheLimitAndCoverTheInputOnce) {
  struct TCase {
    std::vector<std::vector<ADT::TDoublePoint>> rings;
    std::int32_t rule;
    std::uint32_t limit;
  };
  std::vector<TCase> cases;
  cases.push_back({{Star(400, 300, 1000, 0, 0, 1)}, 11, 40});
  cases.push_back({{Star(200, 200, 800, 0, 0, 2), Star(200, 200, 800, 500, 300, 3)}, 11, 24});
  cases.push_back({{Star(300, 100, 900, 0, 0, 4), Star(60, 100, 300, 0, 0, 5)}, 10, 32});  // even-odd: a hole
  cases.push_back({{{{0, 0}, {1000, 1000}, {1000, 0}, {0, 1000}}}, 11, 8});                // a bow tie
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(k);
    const TCase& c = cases[k];
    TPathSplitter s(c.limit, c.rule, 1.0, 0.25, false, true);
    for (const auto& r : c.rings) Feed(s, r);
    const auto& pieces = s.GetPieces();
    EXPECT_FALSE(s.RoundCapReached());
    for (const auto& p : pieces) EXPECT_LT(TPathSplitter::PointCount(p), c.limit);
    double area = 0;
    const double bad = Mismatch(c.rings, c.rule, pieces, &area);
    EXPECT_GT(area, 0);
    EXPECT_LE(bad, 2 * PiecesLength(pieces)) << "of " << area;
  }
}

// The union checked on a grid 4 096 times finer than the splitter's: only the cut vertices,
// which come back in doubles, may stand off the grid, so the disagreement is at most one fine
// unit along the pieces' boundaries (a gap or an overlap of a coarse unit would be thousands).
TEST(PathSplitterTest, TheUnionMatchesTheInputOnAFineGrid) {
  const double fine = 4096;
  struct TCase {
    std::vector<std::vector<ADT::TDoublePoint>> rings;
    std::int32_t rule;
    std::uint32_t limit;
  };
  const std::vector<TCase> cases = {
      {{Star(400, 300, 1000, 0, 0, 1)}, 11, 40},
      {{Star(300, 100, 900, 0, 0, 4), Star(60, 100, 300, 0, 0, 5)}, 10, 32},
      {{{{0, 0}, {1000, 1000}, {1000, 0}, {0, 1000}}}, 11, 8},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(k);
    const TCase& c = cases[k];
    TPathSplitter s(c.limit, c.rule, 1.0, 0.25, false, true);
    for (const auto& r : c.rings) Feed(s, r);
    const auto& pieces = s.GetPieces();
    ASSERT_FALSE(pieces.empty());
    double area = 0;
    const double bad = Mismatch(c.rings, c.rule, pieces, &area, fine);
    EXPECT_GT(area, 0);
    EXPECT_LE(bad, 2 * fine * PiecesLength(pieces)) << "of " << area;
  }
}

TEST(PathSplitterTest, TheRoundCapFiresAndIsReported) {
  TPathSplitter s(8, 11, 1.0, 0.25, false, true);
  s.SetRoundLimit(1);
  const auto star = Star(400, 300, 1000, 0, 0, 7);
  Feed(s, star);
  const auto& pieces = s.GetPieces();
  EXPECT_TRUE(s.RoundCapReached());
  double area = 0;
  EXPECT_LE(Mismatch({star}, 11, pieces, &area), 2 * PiecesLength(pieces));  // still every part, once
  std::uint32_t over = 0;
  for (const auto& p : pieces) over += TPathSplitter::PointCount(p) >= 8 ? 1 : 0;
  EXPECT_GT(over, 0u);  // what the cap left oversized
}

}  // namespace

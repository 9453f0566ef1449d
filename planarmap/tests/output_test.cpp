// The contour output walk: the call stream of a map's regions, holes and islands, and the
// writers of single contours and of a contour's children.
#include "graph/RegionWalk.h"
#include "query/Boundaries.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace GeoMapper;

// Writes every call as one letter: S start, R/U region (universe), F fill, E element, f end of
// the fill, M move, I segment id, L line, C close, r end of region, X end.
class TRecorder : public TContourOutputInterface {
 public:
  explicit TRecorder(bool universe = false) : TContourOutputInterface(universe) {}
  std::string log;
  void Start() override { log += 'S'; }
  void NewRegion(bool universe) override { log += universe ? 'U' : 'R'; }
  void NewFill(std::int32_t) override { log += 'F'; }
  void FillElement(const TElementAttribute*) override { log += 'E'; }
  void EndFill(std::int32_t) override { log += 'f'; }
  void MoveTo(std::int32_t, std::int32_t) override { log += 'M'; }
  void LineTo(std::int32_t, std::int32_t) override { log += 'L'; }
  void SegmentId(std::int32_t, bool) override { log += 'I'; }
  void Close() override { log += 'C'; }
  void EndRegion() override { log += 'r'; }
  void End() override { log += 'X'; }
};

pmtest::Ring Rect(int x0, int y0, int x1, int y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// An exact vertex reaches a consumer that only takes integers rounded to the nearest integer,
// halves towards positive infinity, in both coordinates and with either sign of W.
TEST(ContourOutputTest, ExactPointsRoundHalvesUpwards) {
  struct TPoints : TContourOutputInterface {
    std::vector<std::pair<std::int32_t, std::int32_t>> moves, lines;
    void MoveTo(std::int32_t x, std::int32_t y) override { moves.emplace_back(x, y); }
    void LineTo(std::int32_t x, std::int32_t y) override { lines.emplace_back(x, y); }
  };
  const struct {
    long x, y, w;
    std::int32_t rx, ry;
  } cases[] = {
      {7, 2, 2, 4, 1},     {-7, 2, 2, -3, 1}, {7, -3, -2, -3, 2}, {5, 9, 3, 2, 3},
      {-5, -9, 3, -2, -3}, {1, -1, 2, 1, 0},  {0, 0, 5, 0, 0},    {-1, 1, 4, 0, 0},
  };
  TPoints out;
  for (const auto& c : cases) {
    const TRatPoint p{ADT::TBigInt(c.x), ADT::TBigInt(c.y), ADT::TBigInt(c.w)};
    out.MoveToExact(p);
    out.LineToExact(p);
    ASSERT_EQ(out.moves.back(), std::make_pair(c.rx, c.ry)) << c.x << "/" << c.w << ", " << c.y << "/" << c.w;
    EXPECT_EQ(out.lines.back(), out.moves.back());
  }
}

TEST(ContourOutputTest, EmptyMapWithTheUniverse) {
  Input::TStack stack;
  TGraph g(stack, pmtest::ExactMap());
  TRecorder r(true);
  g.Output(r);
  EXPECT_EQ(r.log, "SUrX");
}

TEST(ContourOutputTest, RegionWithHoleThenIsland) {
  // One even-odd path: a square, a square hole in it and an island in the hole. The region
  // of the hole (no element) has the island's boundary as its own hole.
  Input::TStack stack;
  TSimpleElementAttribute attribute(false);
  Input::TPath* path = stack.GetRoot()->NewPathElement(&attribute, true);
  path->SetWindingRule(10);
  pmtest::AddRings(path, {Rect(0, 0, 30, 30), Rect(10, 10, 20, 20), Rect(13, 13, 17, 17)});
  TGraph g(stack, pmtest::ExactMap());
  TRecorder r;
  g.Output(r);
  const std::string square = "MILILILILC";  // four lines, each after its segment id, then Close
  const std::string filled = "FEf";
  EXPECT_EQ(r.log,
            "S"
            "R" +
                filled + square + square +
                "r"
                "R"
                "Ff" +
                square + square +
                "r"
                "R" +
                filled + square +
                "r"
                "X");

  // The writers of one contour and of a contour's children alone.
  const TRatContour* root = g.Map()->Root();
  TRecorder c;
  c.WriteRatContours(root);
  EXPECT_EQ(c.log, square);
  TRecorder i;
  i.WriteIntRegions(root->firstChild->firstChild->firstChild);
  EXPECT_EQ(i.log,
            "R"
            "Ff" +
                square + square +
                "r"
                "R" +
                filled + square + "r");
}

// A frame whose hole is filled by two regions of their own (two elements side by side), each
// with a hole holding an island: the regions inside the first one's hole follow it at once,
// before the second one.
TEST(ContourOutputTest, RegionsInsideAHoleFollowTheirHole) {
  Input::TStack stack;
  TSimpleElementAttribute frame(false), left(false), right(false);
  Input::TPath* f = stack.GetRoot()->NewPathElement(&frame, true);
  f->SetWindingRule(10);
  pmtest::AddRings(f, {Rect(0, 0, 400, 400), Rect(10, 10, 390, 390)});
  Input::TPath* l = stack.GetRoot()->NewPathElement(&left, true);
  l->SetWindingRule(10);
  pmtest::AddRings(l, {Rect(10, 10, 200, 390), Rect(40, 40, 170, 170), Rect(60, 60, 150, 150)});
  Input::TPath* r = stack.GetRoot()->NewPathElement(&right, true);
  r->SetWindingRule(10);
  pmtest::AddRings(r, {Rect(200, 10, 390, 390), Rect(230, 40, 360, 170), Rect(250, 60, 340, 150)});
  TGraph g(stack, pmtest::ExactMap());
  pmtest::TCollector c;
  g.Output(c);
  // The smallest x of each region's outer boundary, in output order.
  std::vector<double> xs;
  for (const pmtest::TRegion& k : c.regions) {
    if (k.contours.empty()) continue;
    double x = k.contours[0][0].XDouble();
    for (const TExactPoint& p : k.contours[0]) x = std::min(x, p.XDouble());
    xs.push_back(x);
  }
  const auto at = [&](double x) { return std::find(xs.begin(), xs.end(), x) - xs.begin(); };
  ASSERT_LT(static_cast<std::size_t>(at(250)), xs.size());
  // Each half is followed by the region of its hole and the island inside that.
  const std::ptrdiff_t first = std::min(at(10), at(200)), second = std::max(at(10), at(200));
  const double firstHole = first == at(10) ? 40 : 230, secondHole = first == at(10) ? 230 : 40;
  EXPECT_EQ(at(firstHole), first + 1);
  EXPECT_EQ(at(firstHole + 20), first + 2);
  EXPECT_EQ(second, first + 3);
  EXPECT_EQ(at(secondHole), second + 1);
}

// A boundary that runs straight on through an input vertex keeps that vertex: every edge of
// the walk is a line of its own, and the last one comes back to the first vertex.
TEST(ContourOutputTest, EveryEdgeIsALineOfItsOwn) {
  Input::TStack stack;
  TSimpleElementAttribute attribute(false);
  Input::TPath* path = stack.GetRoot()->NewPathElement(&attribute, true);
  pmtest::AddRings(path, {{{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}});
  TGraph g(stack, pmtest::ExactMap());
  TRecorder r;
  g.Output(r);
  EXPECT_EQ(r.log, "SRFEfMILILILILILCrX");
}

// The driver and the graph walk write the same stream as the graph's output between Start and
// End; the fill writer alone; the side iterator and the chain segment iterator that the walk
// follows.
TEST(ContourOutputTest, DriverFillWriterAndIterators) {
  Input::TStack stack;
  TSimpleElementAttribute attribute(false);
  Input::TPath* path = stack.GetRoot()->NewPathElement(&attribute, true);
  pmtest::AddRings(path, {Rect(0, 0, 30, 30)});
  TGraph g(stack, pmtest::ExactMap());
  const TRatContour* root = g.Map()->Root();
  TRecorder whole(true);
  g.Output(whole);
  TRecorder walk(true);
  walk.WriteRatGraph(root, &g);
  EXPECT_EQ(walk.Graph(), &g);
  EXPECT_EQ("S" + walk.log + "X", whole.log);
  TRecorder driven(true);
  TContourOutputDriver(driven).Write(root, &g);
  EXPECT_EQ(driven.log, walk.log);
  EXPECT_EQ(walk.log, "UMILILILILCrRFEfMILILILILCr");

  // The root's children are the universe's holes; the filled square is the region inside.
  ASSERT_NE(root->firstChild, nullptr);
  const TRatContour* region = root->firstChild->firstChild;
  ASSERT_NE(region, nullptr);
  TRecorder fill;
  fill.WriteFill(region->RegionFill());
  fill.WriteFill(nullptr);  // no fill: nothing
  fill.FillAttribute(&attribute);
  fill.EdgeInfo(3, true);
  EXPECT_EQ(fill.log, "FEfEI");

  // The region's boundary: every chain side once, then the walk ends; the segments of each
  // chain in the direction of travel join up into the square's four lines.
  TContourSideIterator sides;
  sides.Start(region);
  const TRatCutChain* chain = nullptr;
  int side = 0;
  std::int32_t count = 0, segments = 0;
  while (sides.Step(chain, side)) {
    ++count;
    TChainSegmentIterator seg;
    seg.InitSegments(chain, side == 1);
    ADT::TIntPoint from, to;
    while (seg.NextSegment(&from, &to, nullptr, nullptr)) ++segments;
  }
  EXPECT_EQ(count, 2);  // two monotone chains
  EXPECT_EQ(segments, 4);
}

}  // namespace

namespace {

// Which call each vertex reaches.
class TCallCounter : public GeoMapper::TContourOutputInterface {
 public:
  int integerCalls = 0, exactCalls = 0;
  void MoveTo(std::int32_t, std::int32_t) override { ++integerCalls; }
  void LineTo(std::int32_t, std::int32_t) override { ++integerCalls; }
  void MoveToExact(const GeoMapper::TRatPoint&) override { ++exactCalls; }
  void LineToExact(const GeoMapper::TRatPoint&) override { ++exactCalls; }
};

// A vertex goes by what it is: on the exact map a crossing (a cut point) reaches the exact
// calls even where its coordinates are integers, the input points the integer ones; on the
// integer map every vertex reaches the integer calls.
TEST(OutputWalkTest, CutPointsOfAnExactMapGoToTheExactCalls) {
  using namespace GeoMapper;
  Input::TStack stack;
  TSimpleElementAttribute a1(false), a2(false);
  pmtest::AddRings(stack.GetRoot()->NewPathElement(&a1, true), {{{0, 0}, {20, 0}, {20, 20}, {0, 20}}});
  pmtest::AddRings(stack.GetRoot()->NewPathElement(&a2, true), {{{10, 10}, {30, 10}, {30, 30}, {10, 30}}});
  TGraph exact(stack, pmtest::ExactMap());
  TCallCounter e;
  exact.Output(e);
  EXPECT_GT(e.exactCalls, 0);    // the crossings at (20, 10) and (10, 20)
  EXPECT_GT(e.integerCalls, 0);  // the squares' corners
  TGraph integer(stack);
  TCallCounter i;
  integer.Output(i);
  EXPECT_EQ(i.exactCalls, 0);
  EXPECT_EQ(i.integerCalls, e.integerCalls + e.exactCalls);
}

}  // namespace

// The contour output walk: the call stream of a map's regions, holes and islands, and the
// writers of single contours and of a contour's children.
#include "support.h"

#include <gtest/gtest.h>

#include <string>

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
  const std::string square = "MILILILIC";  // three lines, the closing line's id before Close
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

}  // namespace

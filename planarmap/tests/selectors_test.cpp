// Region and fill selectors on the regions of a built map: null handles, holes deciding by the
// region around them, the equal-fill and non-empty-fill tests, the defaults of a region
// selector and the neighbour tester's stored fill.
#include "query/Selectors.h"
#include "support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace GeoMapper;

// Counts the fills it is asked about and selects every one.
class TCounting : public TFillSelector {
 public:
  bool SelectFill(const TFill* fill, const TRatContour* contour) const override {
    fills.push_back(fill);
    contours.push_back(contour);
    return true;
  }
  mutable std::vector<const TFill*> fills;
  mutable std::vector<const TRatContour*> contours;
};

class TRateAll : public TFillNeighborTester {
 public:
  std::int32_t Rate(const TFill* /*neighbour*/) override { return 2; }
};

class TOnlyRegions : public Query::TRegionSelector {
 public:
  bool Select(const Query::TRegion& r) const override { return !r.IsNull(); }
};

// A square with a square island: the universe, the frame region with its hole, the island.
struct TIsland : ::testing::Test {
  Input::TStack stack;
  TSimpleElementAttribute a1{false}, a2{false};
  std::unique_ptr<TGraph> graph;
  const TRatGraph* map = nullptr;
  const TRatContour* frame = nullptr;
  const TRatContour* hole = nullptr;
  void SetUp() override {
    pmtest::AddRings(stack.GetRoot()->NewPathElement(&a1, true), {{{0, 0}, {30, 0}, {30, 30}, {0, 30}}});
    pmtest::AddRings(stack.GetRoot()->NewPathElement(&a2, true), {{{10, 10}, {20, 10}, {20, 20}, {10, 20}}});
    graph = std::make_unique<TGraph>(stack, pmtest::ExactMap());
    map = graph->Map();
    for (const TRatContour* h = map->Root()->firstChild; h != nullptr; h = h->nextSibling)
      for (const TRatContour* r = h->firstChild; r != nullptr; r = r->nextSibling)
        if (r->firstChild != nullptr) frame = r, hole = r->firstChild;
  }
};

TEST_F(TIsland, FillSelectorsDecideByTheRegionsFill) {
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(hole->IsHole());
  TCounting counting;
  // A null handle: false, and the fill is not asked for.
  EXPECT_FALSE(counting.Select(Query::TRegion()));
  EXPECT_TRUE(counting.fills.empty());
  // A hole decides by the fill of the region it bounds.
  EXPECT_TRUE(counting.Select(Query::TRegion(hole)));
  ASSERT_EQ(counting.fills.size(), 1u);
  EXPECT_EQ(counting.fills[0], frame->fill);
  EXPECT_EQ(counting.contours[0], frame);

  // Equal fill: one fill, or with none set exactly the regions without a fill.
  const TEqualFillSelector none;
  EXPECT_EQ(none.GetFill(), nullptr);
  EXPECT_TRUE(none.SelectFill(nullptr, frame));
  EXPECT_FALSE(none.Select(Query::TRegion(frame)));
  TEqualFillSelector equal(frame->fill);
  EXPECT_TRUE(equal.Select(Query::TRegion(frame)));
  EXPECT_TRUE(equal.Select(Query::TRegion(hole)));
  EXPECT_FALSE(equal.SelectFill(nullptr, frame));
  equal.SetFill(nullptr);
  EXPECT_EQ(equal.GetFill(), nullptr);
  EXPECT_FALSE(equal.Select(Query::TRegion(frame)));

  // Non-empty: fills that some element covers; the background and null are not.
  const TNonEmptyFillSelector nonEmpty;
  EXPECT_TRUE(nonEmpty.Select(Query::TRegion(frame)));
  EXPECT_FALSE(nonEmpty.Select(Query::TRegion::Universe(*map)));
  ASSERT_NE(graph->BackgroundFill(), nullptr);
  EXPECT_EQ(graph->BackgroundFill()->ElementCount(), 0);
  EXPECT_FALSE(nonEmpty.SelectFill(graph->BackgroundFill(), map->Root()));
  EXPECT_FALSE(nonEmpty.SelectFill(nullptr, map->Root()));
}

TEST_F(TIsland, RegionSelectorDefaultsAndTheNeighbourTester) {
  const TOnlyRegions regions;
  const Query::TEnvelope envelope(*map, regions);
  EXPECT_EQ(regions.HintRegion(envelope, map->Chains().Head()), nullptr);
  EXPECT_EQ(regions.CandidateRegions(), nullptr);
  TRateAll tester;
  EXPECT_EQ(tester.GetFill(), nullptr);
  tester.SetFill(frame->fill);
  EXPECT_EQ(tester.GetFill(), frame->fill);
  EXPECT_EQ(tester.Rate(nullptr), 2);
}

}  // namespace

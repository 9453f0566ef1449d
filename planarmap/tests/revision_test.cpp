// Revision of the exact map by an intersection engine: which vertices reach the engine, the
// windows of ids it is given, the markers its answers leave, and an engine that declines.
#include "support.h"
#include "query/Revision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

namespace {

using namespace GeoMapper;
using namespace GeoMapper::Revision;

struct TCall {
  bool hasVertex = false;
  ADT::TIntPoint vertex{};
  bool rational = false;
  std::vector<TEdgeEnd> ends;  // copies (links cleared)
};

// Records every call and answers as the base does, or declines.
class TRecordingEngine : public TIntersectionEngine {
 public:
  explicit TRecordingEngine(bool answer = true) : TIntersectionEngine(4, 5), fAnswer(answer) {}
  bool ResolveWithIntVertex(TEdgeEnd* ends, const ADT::TIntPoint* vertex, const ADT::TRatPoint* rat) override {
    const bool answer = fAnswer && TIntersectionEngine::ResolveWithIntVertex(ends, vertex, rat);
    TCall c;
    c.hasVertex = vertex != nullptr;
    if (vertex != nullptr) c.vertex = *vertex;
    c.rational = rat != nullptr;
    for (TEdgeEnd* e = ends; e != nullptr; e = e->next) {
      c.ends.push_back(*e);
      c.ends.back().next = nullptr;
    }
    calls.push_back(c);
    return answer;
  }
  std::vector<TCall> calls;

 private:
  bool fAnswer;
};

// A path of one contour with segment ids 100, 101, ... in drawing order.
void AddWithIds(Input::TPath* p, const std::vector<ADT::TIntPoint>& ring, std::uint32_t firstId) {
  p->MoveTo(ring[0]);
  for (std::size_t i = 1; i < ring.size(); ++i) {
    p->SegmentId(firstId + static_cast<std::uint32_t>(i - 1), true);
    p->LineTo(ring[i]);
  }
  p->SegmentId(firstId + static_cast<std::uint32_t>(ring.size() - 1), true);
  p->LineTo(ring[0]);
}

struct TMarkers {
  std::int16_t start, end;
};

TEST(RevisionTest, CrossingVerticesReachTheEngineOnce) {
  Input::TStack stack;
  TSimpleElementAttribute a1(false), a2(false);
  // The first square has an extra point on its bottom edge, where its outline only continues.
  AddWithIds(stack.GetRoot()->NewPathElement(&a1, true), {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}, 100);
  AddWithIds(stack.GetRoot()->NewPathElement(&a2, true), {{7, 5}, {15, 5}, {15, 15}, {7, 15}}, 200);
  TGraph g(stack, pmtest::ExactMap());
  TRatGraph& map = *const_cast<TRatGraph*>(g.RatGraph());
  TRecordingEngine engine;
  const std::int32_t answered = ApplyEngine(map, engine, 0.0);
  EXPECT_EQ(answered, static_cast<std::int32_t>(engine.calls.size()));
  std::map<std::pair<int, int>, int> seen;
  std::int32_t crossings = 0;
  for (const TCall& c : engine.calls) {
    ASSERT_TRUE(c.hasVertex);
    EXPECT_EQ(++seen[std::make_pair(c.vertex.x, c.vertex.y)], 1)
        << "vertex handed twice: " << c.vertex.x << "," << c.vertex.y;
    EXPECT_FALSE(c.vertex == (ADT::TIntPoint{5, 0})) << "a vertex where the outline only continues";
    if (c.ends.size() != 4) continue;
    ++crossings;
    // The crossed input segments: each end's middle entry, the vertex strictly inside it.
    std::map<std::uint32_t, int> ids;
    for (const TEdgeEnd& e : c.ends) {
      ++ids[e.ids[2]];
      EXPECT_GT(e.vertexParameter, 0.0);
      EXPECT_LT(e.vertexParameter, 1.0);
      EXPECT_TRUE(e.done);
      EXPECT_EQ(e.resultIndex, 2);
    }
    ASSERT_EQ(ids.size(), 2u);
    for (const auto& [id, n] : ids) EXPECT_EQ(n, 2) << id;
    // The two halves of each crossed segment share a window; the others do not.
    std::int32_t pairs = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      for (std::size_t j = 0; j < 4; ++j) {
        if (i == j) continue;
        const bool common = TIntersectionEngine::CommonWindow(c.ends[i], c.ends[j]);
        EXPECT_EQ(common, c.ends[i].ids[2] == c.ends[j].ids[2]);
        if (common) ++pairs;
      }
    }
    EXPECT_EQ(pairs, 4);
    if (c.vertex == (ADT::TIntPoint{10, 5})) {
      EXPECT_EQ(ids.count(102), 1u);  // the first square's right side, (10, 0) to (10, 10)
      EXPECT_EQ(ids.count(200), 1u);  // the second square's bottom
    }
  }
  EXPECT_EQ(crossings, 2);
  // Every chain end at a vertex handed over is revised, with nothing replaced.
  for (const TRatCutChain* c = map.Chains().Head(); c != nullptr; c = c->next) {
    for (int end = 0; end < 2; ++end) {
      const TExactPoint& v = end == 0 ? c->start : c->end;
      if (seen.count(std::make_pair(v.Rounded().x, v.Rounded().y)) == 0) continue;
      EXPECT_TRUE(IsRevised(*c, end));
      EXPECT_EQ(ResultId(*c, end), 0u);
    }
  }
  // Every chain finds the input segment it lies on.
  for (const TRatCutChain* c = map.Chains().Head(); c != nullptr; c = c->next) {
    if (c->pointChain == nullptr) continue;
    const std::int32_t i = InputSegmentIndex(*c);
    ASSERT_GE(i, 0);
    EXPECT_EQ(c->direction.x, c->pointChain->points[i + 1].x - c->pointChain->points[i].x);
  }
  // A second application finds nothing left to revise.
  TRecordingEngine again;
  EXPECT_EQ(ApplyEngine(map, again, 0.0), 0);
}

TEST(RevisionTest, DecliningEngineChangesNoMarker) {
  Input::TStack stack;
  TSimpleElementAttribute a1(false), a2(false);
  AddWithIds(stack.GetRoot()->NewPathElement(&a1, true), {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 100);
  AddWithIds(stack.GetRoot()->NewPathElement(&a2, true), {{5, 5}, {15, 5}, {15, 15}, {5, 15}}, 200);
  TGraph g(stack, pmtest::ExactMap());
  TRatGraph& map = *const_cast<TRatGraph*>(g.RatGraph());
  std::vector<TMarkers> before;
  for (const TRatCutChain* c = map.Chains().Head(); c != nullptr; c = c->next)
    before.push_back({c->startMark, c->endMark});
  TRecordingEngine no(false);
  EXPECT_EQ(ApplyEngine(map, no, 0.0), 0);
  EXPECT_FALSE(no.calls.empty());
  std::size_t k = 0;
  for (const TRatCutChain* c = map.Chains().Head(); c != nullptr; c = c->next, ++k) {
    EXPECT_EQ(c->startMark, before[k].start);
    EXPECT_EQ(c->endMark, before[k].end);
  }
}

TEST(RevisionTest, WindowsStopHalfwayBetweenVertices) {
  // A staircase edge of three input segments (ids 100, 101, 102) crossed inside its first and
  // its last segment by the sides of a second element.
  Input::TStack stack;
  TSimpleElementAttribute a1(false), a2(false);
  AddWithIds(stack.GetRoot()->NewPathElement(&a1, true), {{0, 0}, {10, 1}, {20, 2}, {30, 3}, {30, 20}, {0, 20}}, 100);
  AddWithIds(stack.GetRoot()->NewPathElement(&a2, true), {{5, -5}, {25, -5}, {25, 10}, {5, 10}}, 200);
  TGraph g(stack, pmtest::ExactMap());
  TRatGraph& map = *const_cast<TRatGraph*>(g.RatGraph());
  TRecordingEngine engine;
  ApplyEngine(map, engine, 0.0);
  std::int32_t found = 0;
  for (const TCall& c : engine.calls) {
    if (!(c.vertex == (ADT::TIntPoint{25, 3})) && !(c.vertex == (ADT::TIntPoint{5, 1}))) continue;
    EXPECT_TRUE(c.rational);  // (25, 2.5) and (5, 0.5)
    for (const TEdgeEnd& e : c.ends) {
      if (e.ids[2] != 100 && e.ids[2] != 102) continue;
      // The half of the staircase that runs toward the other vertex.
      if (e.ids[1] != 101) continue;
      ++found;
      EXPECT_EQ(e.firstIndex, 1);
      EXPECT_DOUBLE_EQ(e.lowerParameter, 0.5);
      EXPECT_DOUBLE_EQ(e.vertexParameter, 0.5);
      EXPECT_EQ(e.ids[0], e.ids[2] == 102 ? 100u : 102u);
      ASSERT_NE(e.firstSegment, nullptr);
      ASSERT_NE(e.secondSegment, nullptr);
    }
  }
  EXPECT_EQ(found, 2);
}

TEST(RevisionTest, DistanceAndSmallLoops) {
  EXPECT_NEAR(Distance(0, 0, 3, 4), 5.0, 1e-12);
  EXPECT_EQ(Distance(2, 2, 2, 2), 0.0);
  EXPECT_NEAR(Distance(1e300, 0, -1e300, 1e300), std::sqrt(5.0) * 1e300, 1e288);
  // A triangle alone: its chains form cycles of three, handed over as loops first.
  Input::TStack stack;
  TSimpleElementAttribute a1(false);
  AddWithIds(stack.GetRoot()->NewPathElement(&a1, true), {{0, 0}, {10, 0}, {5, 10}}, 100);
  TGraph g(stack, pmtest::ExactMap());
  TRatGraph& map = *const_cast<TRatGraph*>(g.RatGraph());
  TRecordingEngine engine;
  ApplyEngine(map, engine, 100.0);
  ASSERT_FALSE(engine.calls.empty());
  EXPECT_FALSE(engine.calls[0].hasVertex);
  EXPECT_EQ(engine.calls[0].ends.size(), 3u);
}

}  // namespace

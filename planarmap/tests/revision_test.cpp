// Revision of the exact map by an intersection engine: which vertices reach the engine, the
// windows of ids it is given, the markers its answers leave, and an engine that declines.
#include "support.h"
#include "query/Output.h"
#include "query/Revision.h"

#include <gtest/gtest.h>

#include <algorithm>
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
  // The two integer segments of each end, while the call lasts (none: zero segments).
  std::vector<std::pair<ADT::TIntSegment, ADT::TIntSegment>> segments;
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
      c.segments.emplace_back(e->firstSegment != nullptr ? *e->firstSegment : ADT::TIntSegment{},
                              e->secondSegment != nullptr ? *e->secondSegment : ADT::TIntSegment{});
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
  // A triangle alone: a chain through (10, 0) and one of a single segment bordering faces with
  // one other chain each (no small loop), meeting only where the outline continues (no vertex):
  // nothing reaches the engine.
  Input::TStack stack;
  TSimpleElementAttribute a1(false);
  AddWithIds(stack.GetRoot()->NewPathElement(&a1, true), {{0, 0}, {10, 0}, {5, 10}}, 100);
  TGraph g(stack, pmtest::ExactMap());
  TRatGraph& map = *const_cast<TRatGraph*>(g.RatGraph());
  TRecordingEngine engine;
  EXPECT_EQ(ApplyEngine(map, engine, 100.0), 0);
  EXPECT_TRUE(engine.calls.empty());
  std::int32_t edges = 0;
  for (const TRatCutChain* c = map.Chains().Head(); c != nullptr; c = c->next) edges += c->EdgeCount();
  EXPECT_EQ(edges, 3);
}

// Chains made of their own two points only, linked by hand: a lens of two chains between
// (0, 0) and (10, 10) (one other chain on each face) and a triangle (two on each).
struct TLoopFixture : ::testing::Test {
  Input::TStackStore store;
  TRatGraph graph{store, nullptr};
  TRatCutChain* Chain(ADT::TIntPoint from, ADT::TIntPoint to, std::int32_t id) {
    TRatCutChain* c = graph.Chains().NewChain();
    c->SetCutKind(2);
    c->pointChain = nullptr;
    c->start = TExactPoint::FromInt(from);
    c->end = TExactPoint::FromInt(to);
    c->cutPoints = 3;
    c->segmentId = id;
    return c;
  }
  static void Link(TRatCutChain* a, int sa, TRatCutChain* b, int sb) {
    a->side[sa].next = b;
    a->side[sa].flags = static_cast<std::uint8_t>((a->side[sa].flags & ~1u) | static_cast<unsigned>(sb));
    b->side[sb].prev = a;
    b->side[sb].flags = static_cast<std::uint8_t>((b->side[sb].flags & ~2u) | (static_cast<unsigned>(sa) << 1));
  }
  static std::size_t Loops(const TRecordingEngine& e) {
    return static_cast<std::size_t>(
        std::count_if(e.calls.begin(), e.calls.end(), [](const TCall& c) { return !c.hasVertex; }));
  }
};

TEST_F(TLoopFixture, ShortChainsWithoutPointChainsAreLoops) {
  TRatCutChain* a = Chain({0, 0}, {10, 10}, 1);
  TRatCutChain* b = Chain({0, 0}, {10, 10}, 2);
  // Side 1 runs start to end, side 0 back.
  Link(a, 1, b, 0);
  Link(b, 0, a, 1);
  Link(b, 1, a, 0);
  Link(a, 0, b, 1);
  // About 14.1 long: longer than twice 5, with only two other chains on its faces together.
  TRecordingEngine tight;
  ApplyEngine(graph, tight, 5.0);
  EXPECT_EQ(Loops(tight), 0u);
  for (TRatCutChain* c : {a, b}) {
    c->startMark = kStartUnrevised;
    c->endMark = kEndUnrevised;
  }
  // At most twice 10: a loop, handed over once (the first answer revises the other chain too).
  TRecordingEngine loose;
  ApplyEngine(graph, loose, 10.0);
  ASSERT_EQ(Loops(loose), 1u);
  EXPECT_EQ(loose.calls[0].ends.size(), 2u);
}

TEST_F(TLoopFixture, LongChainsWithoutPointChainsOnATriangleAreLoops) {
  TRatCutChain* a = Chain({0, 0}, {1000, 0}, 1);
  TRatCutChain* b = Chain({1000, 0}, {500, 1000}, 2);
  TRatCutChain* c = Chain({0, 0}, {500, 1000}, 3);
  // Inside, counter-clockwise: a and b forwards, c back; outside the reverse.
  Link(a, 1, b, 1);
  Link(b, 1, c, 0);
  Link(c, 0, a, 1);
  Link(c, 1, b, 0);
  Link(b, 0, a, 0);
  Link(a, 0, c, 1);
  TRecordingEngine engine;
  ApplyEngine(graph, engine, 1.0);
  ASSERT_GE(Loops(engine), 1u);
  EXPECT_FALSE(engine.calls[0].hasVertex);
  EXPECT_EQ(engine.calls[0].ends.size(), 3u);
}

TEST(RevisionTest, APieceBetweenTwoCrossingsWithTriangleFacesIsALoop) {
  // The bottom edge of P (id 100) is crossed at (0, 0) and (20, 0) by the sides of two
  // triangles, one pointing up and one down: the piece between the crossings borders two
  // triangular faces and continues P's edge at both ends.
  Input::TStack stack;
  TSimpleElementAttribute a1(false), a2(false), a3(false);
  AddWithIds(stack.GetRoot()->NewPathElement(&a1, true), {{-50, 0}, {60, 0}, {60, 30}, {-50, 30}}, 100);
  AddWithIds(stack.GetRoot()->NewPathElement(&a2, true), {{-20, -20}, {40, -20}, {10, 10}}, 200);
  AddWithIds(stack.GetRoot()->NewPathElement(&a3, true), {{-20, 20}, {10, -10}, {40, 20}}, 300);
  TGraph g(stack, pmtest::ExactMap());
  TRatGraph& map = *const_cast<TRatGraph*>(g.RatGraph());
  TRecordingEngine engine;
  ApplyEngine(map, engine, 0.0);
  std::size_t loops = 0;
  for (const TCall& c : engine.calls) {
    if (c.hasVertex) continue;
    ++loops;
    ASSERT_EQ(c.ends.size(), 3u);
    std::map<std::uint32_t, int> ids;
    for (const TEdgeEnd& e : c.ends) ++ids[e.ids[2]];
    EXPECT_EQ(ids.count(100), 1u);
  }
  // One loop: its answer revises the piece, which the face on its other side would hand over
  // again.
  EXPECT_EQ(loops, 1u);
}

// Answers every end with its own window's first index and an id of its own per call, so a
// later vertex meets the markers an earlier answer left.
class TClaimingEngine : public TIntersectionEngine {
 public:
  TClaimingEngine() : TIntersectionEngine(4, 5) {}
  bool ResolveWithIntVertex(TEdgeEnd* ends, const ADT::TIntPoint* vertex, const ADT::TRatPoint*) override {
    TCall c;
    c.hasVertex = vertex != nullptr;
    if (vertex != nullptr) c.vertex = *vertex;
    const std::uint32_t id = 700 + static_cast<std::uint32_t>(calls.size());
    for (TEdgeEnd* e = ends; e != nullptr; e = e->next) {
      e->resultId = id;
      e->resultIndex = e->firstIndex;
      e->done = true;
      c.ends.push_back(*e);
      c.ends.back().next = nullptr;
    }
    calls.push_back(c);
    return true;
  }
  std::vector<TCall> calls;
};

TEST(RevisionTest, WindowsAndMarkersMeetTheClaimOfTheVertexBeforeInsideAChain) {
  // A staircase crossed inside its first segment (id 100) and its last by the sides of a
  // rectangle: one chain runs between the two crossings through the staircase's input points,
  // its ends `apart` segments apart. The vertex answered first claims its half of the way, up to
  // its window's first index; the other vertex's window begins on the same entry when `apart` is
  // even, and is told whose answer reaches there, and its own answer then takes that entry over.
  // When `apart` is odd the two halves meet at a segment's end and both markers stay.
  for (const int apart : {2, 3}) {
    SCOPED_TRACE(apart);
    std::vector<ADT::TIntPoint> stairs;
    for (int k = 0; k <= apart + 1; ++k) stairs.push_back({10 * k, k});
    const int right = 10 * (apart + 1);
    stairs.push_back({right, 20});
    stairs.push_back({0, 20});
    Input::TStack stack;
    TSimpleElementAttribute a1(false), a2(false);
    AddWithIds(stack.GetRoot()->NewPathElement(&a1, true), stairs, 100);
    AddWithIds(stack.GetRoot()->NewPathElement(&a2, true), {{5, -5}, {right - 5, -5}, {right - 5, 10}, {5, 10}}, 200);
    TGraph g(stack, pmtest::ExactMap());
    TRatGraph& map = *const_cast<TRatGraph*>(g.RatGraph());
    TClaimingEngine engine;
    ApplyEngine(map, engine, 0.0);
    const std::uint32_t last = 100 + static_cast<std::uint32_t>(apart);
    // The staircase ends of the two crossings, in call order, with their calls' ids.
    std::vector<std::pair<std::uint32_t, TEdgeEnd>> ends;
    for (std::size_t k = 0; k < engine.calls.size(); ++k) {
      for (const TEdgeEnd& e : engine.calls[k].ends) {
        // The window runs along the staircase toward the vertex.
        const bool atFirst = e.ids[2] == 100 && e.ids[1] == 101;
        const bool atLast = e.ids[2] == last && e.ids[1] == last - 1;
        if (engine.calls[k].hasVertex && (atFirst || atLast)) ends.emplace_back(700 + k, e);
      }
    }
    ASSERT_EQ(ends.size(), 2u);
    const std::uint32_t first = ends[0].first, second = ends[1].first;
    for (const auto& [id, e] : ends) EXPECT_EQ(e.firstIndex, 2 - apart / 2) << id;
    EXPECT_EQ(ends[0].second.replacementId, 0u);
    EXPECT_EQ(ends[1].second.replacementId, apart % 2 == 0 ? first : 0u);
    EXPECT_EQ(ends[1].second.replacementForward, apart % 2 == 0 ? 0 : 1);
    // The chain's markers: one segment in from each end that kept its vertex's answer.
    const TRatCutChain* chain = nullptr;
    for (const TRatCutChain* c = map.Chains().Head(); c != nullptr; c = c->next)
      if (c->EdgeCount() == apart + 1) chain = c;
    ASSERT_NE(chain, nullptr);
    std::vector<std::uint32_t> ids{ResultId(*chain, 0), ResultId(*chain, 1)};
    std::sort(ids.begin(), ids.end());
    if (apart % 2 == 0) {
      EXPECT_EQ(ids, (std::vector<std::uint32_t>{0, second}));
    } else {
      EXPECT_EQ(ids, (std::vector<std::uint32_t>{first, second}));
      EXPECT_EQ(chain->startMark, 1);
      EXPECT_EQ(chain->endMark, 1);
    }
    EXPECT_TRUE(IsRevised(*chain, 0));
    EXPECT_TRUE(IsRevised(*chain, 1));
  }
}

// Collects the segment ids the contour output hands on.
class TIdRecorder : public TContourOutputInterface {
 public:
  void MoveTo(std::int32_t, std::int32_t) override {}
  void LineTo(std::int32_t, std::int32_t) override {}
  void SegmentId(std::int32_t id, bool) override { ids.push_back(id); }
  std::vector<std::int32_t> ids;
};

TEST(RevisionTest, OutputSendsTheEngineAnswersAtChainEnds) {
  // Two overlapping squares: every chain runs between crossings the engine answers with ids
  // from 700 on. After the engine has run, the output's edges at the crossings carry those
  // answers; before, an edge at a crossing (where the chain does not run on into one other
  // chain) has no id (0) and the others their input segments' ids.
  Input::TStack stack;
  TSimpleElementAttribute a1(false), a2(false);
  AddWithIds(stack.GetRoot()->NewPathElement(&a1, true), {{0, 0}, {20, 0}, {20, 20}, {0, 20}}, 100);
  AddWithIds(stack.GetRoot()->NewPathElement(&a2, true), {{10, 10}, {30, 10}, {30, 30}, {10, 30}}, 200);
  TGraph g(stack, pmtest::ExactMap());
  const auto kind = [](std::int32_t id) { return id >= 700 ? 7 : id >= 200 ? 2 : id >= 100 ? 1 : 0; };
  TIdRecorder before;
  g.Output(before);
  ASSERT_FALSE(before.ids.empty());
  std::int32_t atCrossings = 0, ofInput = 0;
  for (std::int32_t id : before.ids) {
    EXPECT_TRUE(kind(id) == 0 || kind(id) == 1 || kind(id) == 2) << id;
    EXPECT_NE(id, 1);  // no chain starts at a cut point inside a segment it does not run on
    (kind(id) == 0 ? atCrossings : ofInput) += 1;
  }
  EXPECT_GT(atCrossings, 0);
  EXPECT_GT(ofInput, 0) << ::testing::PrintToString(before.ids);

  TClaimingEngine engine;
  ASSERT_GT(g.Apply(engine), 0);
  const std::int32_t answers = 700 + static_cast<std::int32_t>(engine.calls.size());
  TIdRecorder after;
  g.Output(after);
  ASSERT_EQ(after.ids.size(), before.ids.size());
  std::int32_t answered = 0;
  for (std::int32_t id : after.ids) {
    EXPECT_TRUE(kind(id) != 0 && id < answers) << id;
    if (kind(id) == 7) ++answered;
  }
  // Each crossing vertex has an answered edge on either side of it along each boundary.
  EXPECT_GT(answered, 0);
}

TEST(RevisionTest, GraphAppliesTheEngineToChainsOfSeveralEdges) {
  // The staircase again: its chains run through the input points (10, 1) and (20, 2), so the
  // windows and markers are read edge by edge.
  Input::TStack stack;
  TSimpleElementAttribute a1(false), a2(false);
  AddWithIds(stack.GetRoot()->NewPathElement(&a1, true), {{0, 0}, {10, 1}, {20, 2}, {30, 3}, {30, 20}, {0, 20}}, 100);
  AddWithIds(stack.GetRoot()->NewPathElement(&a2, true), {{5, -5}, {25, -5}, {25, 10}, {5, 10}}, 200);
  TGraph g(stack, pmtest::ExactMap());
  const TRatGraph& map = *g.RatGraph();
  // Every edge of every chain finds the input segment it lies on, and that segment carries the
  // edge's id.
  std::int32_t multi = 0;
  for (const TRatCutChain* c = map.Chains().Head(); c != nullptr; c = c->next) {
    if (c->pointChain == nullptr) continue;
    if (c->EdgeCount() > 1) ++multi;
    for (int j = 0; j < c->EdgeCount(); ++j) {
      const std::int32_t i = EdgeSegmentIndex(*c, j);
      ASSERT_GE(i, 0) << j;
      if (c->pointChain->ids != nullptr) {
        EXPECT_EQ(c->pointChain->ids[i], c->Edge(j).id) << j;
      }
      const ADT::TIntPoint d = c->Edge(j).direction;
      EXPECT_EQ(d.x, c->pointChain->points[i + 1].x - c->pointChain->points[i].x);
      EXPECT_EQ(d.y, c->pointChain->points[i + 1].y - c->pointChain->points[i].y);
    }
    EXPECT_EQ(SegmentIndexAt({const_cast<TRatCutChain*>(c), 0}), EdgeSegmentIndex(*c, 0));
    EXPECT_EQ(SegmentIndexAt({const_cast<TRatCutChain*>(c), 1}), EdgeSegmentIndex(*c, std::max(0, c->EdgeCount() - 1)));
  }
  ASSERT_GT(multi, 0);

  TRecordingEngine engine;
  const std::int32_t answered = g.Apply(engine);
  EXPECT_GT(answered, 0);
  EXPECT_EQ(answered, static_cast<std::int32_t>(engine.calls.size()));
  std::map<std::pair<int, int>, int> seen;
  for (const TCall& c : engine.calls) {
    if (!c.hasVertex) continue;  // a small loop
    EXPECT_EQ(++seen[std::make_pair(c.vertex.x, c.vertex.y)], 1);
    // Input points where a chain only runs on are no vertices of the map.
    EXPECT_FALSE(c.vertex == (ADT::TIntPoint{10, 1}));
    EXPECT_FALSE(c.vertex == (ADT::TIntPoint{20, 2}));
    for (const TEdgeEnd& e : c.ends) {
      // The vertex entry is the segment of the edge at the vertex: the vertex lies on it.
      EXPECT_NE(e.ids[2], 0u);
      EXPECT_GE(e.vertexParameter, 0.0);
      EXPECT_LE(e.vertexParameter, 1.0);
    }
  }
  // Every end is revised; a second application has nothing left.
  for (const TRatCutChain* c = map.Chains().Head(); c != nullptr; c = c->next) {
    if (c->EdgeCount() == 0) continue;
    if (!CanJoinAtStart(*c)) {
      EXPECT_TRUE(IsRevised(*c, 0));
    }
    if (!CanJoinAtEnd(*c)) {
      EXPECT_TRUE(IsRevised(*c, 1));
    }
  }
  TRecordingEngine again;
  EXPECT_EQ(g.Apply(again), 0);

  // Without the graph in use (the exact map kept with another mode) nothing is revised.
  TGraphOptions other = *pmtest::ExactMap();
  other.mode = 1;
  Input::TStack stack2;
  TSimpleElementAttribute a3(false);
  AddWithIds(stack2.GetRoot()->NewPathElement(&a3, true), {{0, 0}, {10, 0}, {5, 10}}, 100);
  TGraph absent(stack2, &other);
  TRecordingEngine none;
  EXPECT_EQ(absent.Apply(none), 0);
  EXPECT_TRUE(none.calls.empty());
  // On the integer map the engine runs as well.
  Input::TStack stack3;
  TSimpleElementAttribute a4(false), a5(false);
  AddWithIds(stack3.GetRoot()->NewPathElement(&a4, true), {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 100);
  AddWithIds(stack3.GetRoot()->NewPathElement(&a5, true), {{5, 5}, {15, 5}, {15, 15}, {5, 15}}, 200);
  TGraph rounded(stack3);
  TRecordingEngine onInt;
  EXPECT_GT(rounded.Apply(onInt), 0);
}

}  // namespace

namespace {

TEST(RevisionTest, WindowsReadOnIntoTheNeighbouringRunOfThePath) {
  // The square's right side (id 101) is crossed at (100, 5) and (100, 50). The chain reaching
  // (100, 5) from below rises from (0, 0) along the bottom (100); before it, along the path,
  // lies the left side (103) in the falling run of the square, which the window reads on into.
  Input::TStack stack;
  TSimpleElementAttribute a1(false), a2(false);
  AddWithIds(stack.GetRoot()->NewPathElement(&a1, true), {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 100);
  AddWithIds(stack.GetRoot()->NewPathElement(&a2, true), {{90, 5}, {110, 5}, {110, 50}, {90, 50}}, 200);
  TGraph g(stack, pmtest::ExactMap());
  TRatGraph& map = *const_cast<TRatGraph*>(g.RatGraph());
  TRecordingEngine engine;
  ApplyEngine(map, engine, 0.0);
  std::int32_t found = 0;
  for (const TCall& c : engine.calls) {
    if (!(c.vertex == (ADT::TIntPoint{100, 5}))) continue;
    for (const TEdgeEnd& e : c.ends) {
      if (e.ids[2] != 101 || e.ids[1] != 100) continue;
      ++found;
      EXPECT_EQ(e.ids[0], 103u);
      EXPECT_EQ(e.firstIndex, 0);
      for (int j = 0; j < 3; ++j) EXPECT_EQ(e.forward[j], 1) << j;
    }
  }
  EXPECT_EQ(found, 1);
}

}  // namespace

namespace {

TEST(RevisionTest, SegmentsAtAnInputPointReadOnIntoTheNextRun) {
  // The square's top right corner (10, 10) ends its rising run and starts its falling one; the
  // triangle's side from (5, 15) to (15, 5) passes through it.
  Input::TStack stack;
  TSimpleElementAttribute a1(false), a2(false);
  AddWithIds(stack.GetRoot()->NewPathElement(&a1, true), {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 100);
  AddWithIds(stack.GetRoot()->NewPathElement(&a2, true), {{5, 15}, {15, 5}, {20, 20}}, 200);
  TGraph g(stack, pmtest::ExactMap());
  TRatGraph& map = *const_cast<TRatGraph*>(g.RatGraph());
  TRecordingEngine engine;
  ApplyEngine(map, engine, 0.0);
  std::int32_t found = 0;
  for (const TCall& c : engine.calls) {
    if (!(c.vertex == (ADT::TIntPoint{10, 10}))) continue;
    for (std::size_t k = 0; k < c.ends.size(); ++k) {
      const TEdgeEnd& e = c.ends[k];
      if (e.ids[2] != 101) continue;  // the square's right side, arriving from below
      ++found;
      EXPECT_DOUBLE_EQ(e.vertexParameter, 1.0);
      ASSERT_NE(e.firstSegment, nullptr);
      ASSERT_NE(e.secondSegment, nullptr);
      // From the point before along the edge, and from the point beyond: the top side's far end.
      EXPECT_EQ(c.segments[k].first.Start(), (ADT::TIntPoint{10, 0}));
      EXPECT_EQ(c.segments[k].first.End(), (ADT::TIntPoint{10, 10}));
      EXPECT_EQ(c.segments[k].second.Start(), (ADT::TIntPoint{0, 10}));
      EXPECT_EQ(c.segments[k].second.End(), (ADT::TIntPoint{10, 10}));
      // The window reads on into the falling run too: the top side follows the right side.
      EXPECT_EQ(e.ids[3], 102u);
    }
  }
  EXPECT_EQ(found, 1);
}

}  // namespace

// The intersection engine base: default answers, the rounding of a rational vertex, scratch
// windows from the pool or freshly allocated, and the common-window test of two edge ends.
#include "query/Engine.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace GeoMapper;

// Records the vertex the base hands on.
class TVertexSpy : public TIntersectionEngine {
 public:
  TVertexSpy() : TIntersectionEngine(4, 5) {}
  bool ResolveWithIntVertex(TEdgeEnd* ends, const ADT::TIntPoint* vertex, const ADT::TRatPoint* rat) override {
    sawVertex = vertex != nullptr;
    if (vertex != nullptr) seen = *vertex;
    return TIntersectionEngine::ResolveWithIntVertex(ends, vertex, rat);
  }
  bool sawVertex = false;
  ADT::TIntPoint seen{};
};

// An edge end whose window holds ids with directions; vertex at index v with parameter t.
TEdgeEnd End(std::vector<std::uint32_t> ids, std::vector<std::uint8_t> fwd, std::int32_t v, double t) {
  TEdgeEnd e;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    e.ids[i] = ids[i];
    e.forward[i] = fwd[i];
  }
  e.vertexIndex = v;
  e.vertexParameter = t;
  return e;
}

TEST(IntersectionEngineTest, DefaultAnswersAndRoundedVertex) {
  TVertexSpy engine;
  TEdgeEnd a, b;
  a.vertexIndex = 2;
  b.vertexIndex = 3;
  a.resultId = 9;
  a.next = &b;
  const ADT::TRatPoint rat(ADT::TBigInt(7), ADT::TBigInt(-5), ADT::TBigInt(2));  // (3.5, -2.5)
  EXPECT_TRUE(engine.ResolveVertex(&a, nullptr, &rat));
  EXPECT_TRUE(engine.sawVertex);
  EXPECT_EQ(engine.seen, rat.RoundToIntPoint());
  EXPECT_TRUE(a.done && b.done);
  EXPECT_EQ(a.resultId, 0u);
  EXPECT_EQ(a.resultIndex, 2);
  EXPECT_EQ(b.resultIndex, 3);
  // An integer vertex given is handed on as it is; no vertex at all stays none.
  const ADT::TIntPoint iv{4, 4};
  EXPECT_TRUE(engine.ResolveVertex(&a, &iv, &rat));
  EXPECT_EQ(engine.seen, iv);
  EXPECT_TRUE(engine.ResolveVertex(&a, nullptr, nullptr));
  EXPECT_FALSE(engine.sawVertex);
}

TEST(IntersectionEngineTest, ScratchWindows) {
  TIntersectionEngine engine(4, 5);
  EXPECT_EQ(engine.SlotCount(), 4u);
  std::uint32_t* ids = nullptr;
  std::uint8_t* fwd = nullptr;
  engine.TakeScratch(1, 4, &ids, &fwd);
  EXPECT_TRUE(engine.SlotInUse(1));
  ids[3] = 7;
  std::uint32_t* ids2 = nullptr;
  std::uint8_t* fwd2 = nullptr;
  engine.TakeScratch(1, 4, &ids2, &fwd2);  // slot busy: fresh arrays
  EXPECT_NE(ids2, ids);
  engine.GiveBackScratch(1, &ids2, &fwd2);
  EXPECT_EQ(ids2, nullptr);
  EXPECT_TRUE(engine.SlotInUse(1));
  engine.GiveBackScratch(1, &ids, &fwd);
  EXPECT_FALSE(engine.SlotInUse(1));
  // Exactly the pool width is served by a fresh allocation.
  engine.TakeScratch(0, 5, &ids, &fwd);
  EXPECT_FALSE(engine.SlotInUse(0));
  engine.GiveBackScratch(0, &ids, &fwd);
  EXPECT_EQ(ids, nullptr);
  // Only one output asked for: fresh too.
  engine.TakeScratch(2, 3, &ids, nullptr);
  EXPECT_FALSE(engine.SlotInUse(2));
  engine.GiveBackScratch(2, &ids, nullptr);
  // Without a pool every request allocates.
  TIntersectionEngine bare(4, 0);
  EXPECT_EQ(bare.SlotCount(), 0u);
  EXPECT_EQ(bare.Width(), 0u);
  bare.TakeScratch(0, 2, &ids, &fwd);
  ASSERT_NE(ids, nullptr);
  bare.GiveBackScratch(0, &ids, &fwd);
  EXPECT_EQ(fwd, nullptr);
}

TEST(IntersectionEngineTest, CommonWindowMiddles) {
  struct TCase {
    std::int32_t bVertex;  // where B's vertex id sits in A (B's vertex index is 2 each time)
    std::int32_t middle;
    double parameter;
  };
  // A runs ids 10..14 forwards, vertex at 2; B runs backwards along the same ids.
  for (const TCase c : {TCase{4, 3, 0.5}, TCase{3, 2, 1.0}, TCase{2, 2, 0.5}}) {
    const TEdgeEnd a = End({10, 11, 12, 13, 14}, {1, 1, 1, 1, 1}, 2, 0.25);
    const std::uint32_t id = 10 + static_cast<std::uint32_t>(c.bVertex);
    TEdgeEnd b = End({id + 2, id + 1, id, id - 1, id - 2}, {0, 0, 0, 0, 0}, 2, 0.25);
    TCommonWindow w;
    ASSERT_TRUE(TIntersectionEngine::CommonWindow(a, b, &w)) << c.bVertex;
    EXPECT_EQ(w.k, c.bVertex);
    EXPECT_EQ(w.middleIndex, c.middle) << c.bVertex;
    EXPECT_DOUBLE_EQ(w.middleParameter, c.parameter) << c.bVertex;
    EXPECT_EQ(w.highBound, std::min(c.bVertex + 2, 4));
    EXPECT_EQ(w.lowBound, std::max(0, c.bVertex + 2 - 5 + 1));
  }
  // Same id with the same direction flag: not two halves of one edge.
  const TEdgeEnd a = End({10, 11, 12, 13, 14}, {1, 1, 1, 1, 1}, 2, 0.5);
  const TEdgeEnd same = End({14, 13, 12, 11, 10}, {1, 1, 1, 1, 1}, 2, 0.5);
  EXPECT_FALSE(TIntersectionEngine::CommonWindow(a, same));
  // A zero id at either vertex entry.
  TEdgeEnd zero = End({14, 13, 0, 11, 10}, {0, 0, 0, 0, 0}, 2, 0.5);
  EXPECT_FALSE(TIntersectionEngine::CommonWindow(a, zero));
  // B's vertex outside A's window: A's window begins at entry 2 past B's mapped vertex.
  TEdgeEnd narrow = a;
  narrow.firstIndex = 2;
  narrow.lowerParameter = 0.9;
  const TEdgeEnd back = End({14, 13, 12, 11, 10}, {0, 0, 0, 0, 0}, 2, 0.5);
  EXPECT_FALSE(TIntersectionEngine::CommonWindow(narrow, back));
  // The combined window: A's bounds with B's mapped ones.
  TEdgeEnd wide = a;
  TEdgeEnd cut = back;
  cut.firstIndex = 1;
  cut.lowerParameter = 0.5;  // maps onto A's entry 3 up to 1 - 0.5
  TCommonWindow w;
  ASSERT_TRUE(TIntersectionEngine::CommonWindow(wide, cut, &w));
  EXPECT_EQ(w.firstIndex, 0);
  EXPECT_EQ(w.lastIndex, 3);
  EXPECT_DOUBLE_EQ(w.upperParameter, 0.5);
}

TEST(IntersectionEngineTest, CommonWindowHoldsTheVertexOfA) {
  // A runs ids 10..14 forwards, vertex at 2 halfway; B's vertex id 13 sits at A's entry 3.
  const TEdgeEnd a = End({10, 11, 12, 13, 14}, {1, 1, 1, 1, 1}, 2, 0.5);
  const TEdgeEnd b = End({15, 14, 13, 12, 11}, {0, 0, 0, 0, 0}, 2, 0.5);
  TCommonWindow w;
  ASSERT_TRUE(TIntersectionEngine::CommonWindow(a, b, &w));
  EXPECT_EQ(w.k, 3);
  struct TCase {
    std::int32_t bLast;
    double bUpper;
    bool common;
  };
  // B's window ends at its vertex entry: mapped into A it begins at entry 3, past A's vertex.
  // Ending one entry further, it begins on A's vertex entry at 1 - B's upper parameter.
  for (const TCase c : {TCase{2, 1.0, false}, TCase{3, 0.2, false}, TCase{3, 0.6, true}}) {
    TEdgeEnd cut = b;
    cut.lastIndex = c.bLast;
    cut.upperParameter = c.bUpper;
    EXPECT_EQ(TIntersectionEngine::CommonWindow(a, cut, &w), c.common) << c.bLast << " " << c.bUpper;
    if (c.common) {
      EXPECT_EQ(w.firstIndex, 2);
      EXPECT_DOUBLE_EQ(w.lowerParameter, 0.4);
    }
  }
  // Bounds on the same entry: the larger lower and the smaller upper parameter.
  TEdgeEnd inner = End({10, 11, 12, 13, 14}, {1, 1, 1, 1, 1}, 2, 0.5);
  inner.firstIndex = 1;
  inner.lowerParameter = 0.3;
  inner.lastIndex = 3;
  inner.upperParameter = 0.7;
  TEdgeEnd other = End({14, 13, 12, 11, 10}, {0, 0, 0, 0, 0}, 2, 0.5);
  other.firstIndex = 1;
  other.lowerParameter = 0.2;  // maps to A's entry 3 up to 0.8
  other.lastIndex = 3;
  other.upperParameter = 0.4;  // maps to A's entry 1 from 0.6
  ASSERT_TRUE(TIntersectionEngine::CommonWindow(inner, other, &w));
  EXPECT_EQ(w.firstIndex, 1);
  EXPECT_DOUBLE_EQ(w.lowerParameter, 0.6);
  EXPECT_EQ(w.lastIndex, 3);
  EXPECT_DOUBLE_EQ(w.upperParameter, 0.7);
  EXPECT_EQ(w.middleIndex, 2);
  EXPECT_DOUBLE_EQ(w.middleParameter, 0.5);
}

}  // namespace

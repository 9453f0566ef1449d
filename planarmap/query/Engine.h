// Intersection engines: what a map asks for the geometry at a vertex where edges meet. Each
// edge meeting the vertex is described by an edge end: a window of the segment ids of the
// input segments around the vertex along the edge, with where the vertex and the window's
// ends lie on them. An engine answers by naming, per edge end, an id that replaces the
// window's entries from an index on. The base answers every vertex with the edges' own ids.
#pragma once

#include <ADT/Point.h>
#include <ADT/RatPoint.h>
#include <ADT/Segment.h>

#include <cstdint>

namespace GeoMapper {

struct TEdgeEnd {
  static constexpr std::int32_t kWindow = 5;
  std::int32_t windowSize = kWindow;
  std::uint32_t ids[kWindow] = {};
  std::uint8_t forward[kWindow] = {1, 1, 1, 1, 1};
  std::uint32_t replacementId = 0;
  std::uint8_t replacementForward = 1;
  std::int32_t firstIndex = 0;
  std::int32_t vertexIndex = kWindow / 2;
  std::int32_t lastIndex = kWindow - 1;
  double lowerParameter = 0.0;
  double vertexParameter = 1.0;
  double upperParameter = 1.0;
  // Written by the engine.
  std::uint32_t resultId = 0;
  std::int32_t resultIndex = 0;
  bool done = false;
  // The two integer segments ending at the vertex (start and vector), when known.
  const ADT::TIntSegment* firstSegment = nullptr;
  const ADT::TIntSegment* secondSegment = nullptr;
  TEdgeEnd* next = nullptr;
};

// Where two edge ends at a vertex overlap as the two halves of one input edge (A's indices).
struct TCommonWindow {
  std::int32_t k = 0;
  std::int32_t lowBound = 0;
  std::int32_t highBound = 0;
  std::int32_t middleIndex = 0;
  double middleParameter = 0.0;
  std::int32_t firstIndex = 0;
  double lowerParameter = 0.0;
  std::int32_t lastIndex = 0;
  double upperParameter = 1.0;
};

class TIntersectionEngine {
 public:
  // Pools of `slots` scratch windows of `width` entries; none when either is 0 or the
  // allocation fails (every scratch request then allocates).
  TIntersectionEngine(std::uint32_t slots, std::uint32_t width);
  virtual ~TIntersectionEngine();
  TIntersectionEngine(const TIntersectionEngine&) = delete;
  TIntersectionEngine& operator=(const TIntersectionEngine&) = delete;

  // Every edge end keeps its own ids: result id 0 from its vertex index, done.
  virtual bool ResolveDefault(TEdgeEnd* ends, const ADT::TIntPoint* vertex, const ADT::TRatPoint* ratVertex);
  virtual bool ResolveWithIntVertex(TEdgeEnd* ends, const ADT::TIntPoint* vertex, const ADT::TRatPoint* ratVertex);
  // A rational vertex without an integer one is rounded to the nearest integer point first.
  virtual bool ResolveVertex(TEdgeEnd* ends, const ADT::TIntPoint* vertex, const ADT::TRatPoint* ratVertex);

  // Scratch window i of n entries: from the pool when slot i is free and n < width and both
  // arrays are asked for, else freshly allocated (whichever is asked for).
  void TakeScratch(std::uint32_t i, std::uint32_t n, std::uint32_t** ids, std::uint8_t** forward);
  // Gives slot i back when the arrays are its own, else frees them (pointers set to null).
  void GiveBackScratch(std::uint32_t i, std::uint32_t** ids, std::uint8_t** forward);
  bool SlotInUse(std::uint32_t i) const { return i < fSlots && fInUse[i] != 0; }
  std::uint32_t SlotCount() const { return fSlots; }
  std::uint32_t Width() const { return fWidth; }

  // Whether A and B are the two halves of one input edge passing through the vertex: B's
  // vertex id found in A's window with the opposite direction, each vertex inside the other's
  // window. The overlap and its middle in A's indices when asked for.
  static bool CommonWindow(const TEdgeEnd& a, const TEdgeEnd& b, TCommonWindow* out = nullptr);

 private:
  std::uint32_t fSlots = 0;
  std::uint32_t fWidth = 0;
  std::uint32_t* fIdPool = nullptr;
  std::uint8_t* fForwardPool = nullptr;
  std::uint8_t* fInUse = nullptr;
};

}  // namespace GeoMapper

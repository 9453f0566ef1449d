/*
 * Answers what happens at a vertex with the edges' own ids, lends out scratch windows, and tests
 * whether two edge ends are halves of one input edge. ResolveVertex goes through
 * ResolveWithIntVertex to ResolveDefault, each a virtual call, so a subclass can step in at any
 * stage. TakeScratch and GiveBackScratch share the two pools and the in-use flags, and a pair of
 * calls must use the same slot index. CommonWindow is static and touches none of that state.
 */
#include "query/Engine.h"

#include <ADT/Exception.h>

#include <algorithm>
#include <limits>
#include <new>

namespace GeoMapper {

// The slot count and width are set last: after an early return both stay 0, no index passes the
// slot test, and the null pools are never indexed.
TIntersectionEngine::TIntersectionEngine(std::uint32_t slots, std::uint32_t width) {
  if (slots == 0 || width == 0) return;
  // Multiplied in 64 bits, since 65536 slots of width 65536 give 4294967296, which would wrap to 0
  // in 32 bits.
  const std::uint64_t n = static_cast<std::uint64_t>(slots) * width;
  if (n > std::numeric_limits<std::uint32_t>::max()) return;  // an impossible size: no pool
  fIdPool = new (std::nothrow) std::uint32_t[n]();
  fForwardPool = new (std::nothrow) std::uint8_t[n]();
  fInUse = new (std::nothrow) std::uint8_t[slots]();
  if (fIdPool == nullptr || fForwardPool == nullptr || fInUse == nullptr) {
    delete[] fIdPool;
    delete[] fForwardPool;
    delete[] fInUse;
    fIdPool = nullptr;
    fForwardPool = nullptr;
    fInUse = nullptr;
    return;
  }
  fSlots = slots;
  fWidth = width;
}

TIntersectionEngine::~TIntersectionEngine() {
  delete[] fIdPool;
  delete[] fForwardPool;
  delete[] fInUse;
}

bool TIntersectionEngine::ResolveDefault(TEdgeEnd* ends, const ADT::TIntPoint*, const ADT::TRatPoint*) {
  for (TEdgeEnd* e = ends; e != nullptr; e = e->next) {
    e->resultId = 0;
    e->resultIndex = e->vertexIndex;
    e->done = true;
  }
  return true;
}

bool TIntersectionEngine::ResolveWithIntVertex(TEdgeEnd* ends, const ADT::TIntPoint* vertex,
                                               const ADT::TRatPoint* ratVertex) {
  return ResolveDefault(ends, vertex, ratVertex);
}

bool TIntersectionEngine::ResolveVertex(TEdgeEnd* ends, const ADT::TIntPoint* vertex, const ADT::TRatPoint* ratVertex) {
  if (ratVertex != nullptr && vertex == nullptr) {
    // The rounded point lives only until this call returns, so an override of ResolveWithIntVertex
    // must not keep its address.
    const ADT::TIntPoint rounded = ratVertex->RoundToIntPoint();
    return ResolveWithIntVertex(ends, &rounded, ratVertex);
  }
  return ResolveWithIntVertex(ends, vertex, ratVertex);
}

void TIntersectionEngine::TakeScratch(std::uint32_t i, std::uint32_t n, std::uint32_t** ids, std::uint8_t** forward) {
  // The width itself is excluded: with width 8, seven entries fit a slot and eight go to the heap.
  if (i < fSlots && n < fWidth && fInUse[i] == 0 && ids != nullptr && forward != nullptr) {
    fInUse[i] = 1;
    *ids = fIdPool + static_cast<std::size_t>(i) * fWidth;
    *forward = fForwardPool + static_cast<std::size_t>(i) * fWidth;
    return;
  }
  const std::size_t size = n == 0 ? 1 : n;
  if (ids != nullptr) {
    *ids = new (std::nothrow) std::uint32_t[size]();
    if (*ids == nullptr) ADT::ThrowOutOfMemory("planarmap/query/Engine", 70);
  }
  if (forward != nullptr) {
    *forward = new (std::nothrow) std::uint8_t[size]();
    if (*forward == nullptr) {
      // The ids are freed before the throw, so the caller is not left holding half a pair.
      if (ids != nullptr) {
        delete[] * ids;
        *ids = nullptr;
      }
      ADT::ThrowOutOfMemory("planarmap/query/Engine", 76);
    }
  }
}

void TIntersectionEngine::GiveBackScratch(std::uint32_t i, std::uint32_t** ids, std::uint8_t** forward) {
  // Both pointers must match slot i. A pool window handed back under another index would reach
  // delete[], which is only valid for the heap arrays.
  if (i < fSlots && fInUse[i] != 0 && ids != nullptr && forward != nullptr &&
      *ids == fIdPool + static_cast<std::size_t>(i) * fWidth &&
      *forward == fForwardPool + static_cast<std::size_t>(i) * fWidth) {
    fInUse[i] = 0;
    return;
  }
  if (ids != nullptr) {
    delete[] * ids;
    *ids = nullptr;
  }
  if (forward != nullptr) {
    delete[] * forward;
    *forward = nullptr;
  }
}

bool TIntersectionEngine::CommonWindow(const TEdgeEnd& a, const TEdgeEnd& b, TCommonWindow* out) {
  const auto inRange = [](const TEdgeEnd& e, std::int32_t i) {
    return i >= 0 && i < e.windowSize && i < TEdgeEnd::kWindow;
  };
  if (!inRange(a, a.vertexIndex) || !inRange(b, b.vertexIndex)) return false;
  const std::uint32_t bid = b.ids[b.vertexIndex];
  if (bid == 0 || a.ids[a.vertexIndex] == 0) return false;
  const std::uint8_t bdir = b.forward[b.vertexIndex] != 0 ? 1 : 0;
  const auto matches = [&](std::int32_t i) {
    return inRange(a, i) && a.ids[i] == bid && (a.forward[i] != 0 ? 1 : 0) != bdir;
  };
  std::int32_t k = -1;
  // Entries from the vertex onwards are tried first; those before it count only when none of these
  // match.
  for (std::int32_t i = a.vertexIndex; i <= a.lastIndex && k < 0; ++i) {
    if (matches(i)) k = i;
  }
  for (std::int32_t i = a.vertexIndex - 1; i >= a.firstIndex && k < 0; --i) {
    if (matches(i)) k = i;
  }
  if (k < 0) return false;

  // B runs against A, so a parameter t on B is 1 - t on A, and B's lower and upper ends swap
  // roles.
  const double bMapped = 1.0 - b.vertexParameter;
  if (k == a.firstIndex && a.lowerParameter > bMapped) return false;
  if (k == a.lastIndex && bMapped > a.upperParameter) return false;

  TCommonWindow w;
  w.k = k;
  // B's index j lies at k + b.vertexIndex - j in A. With k = 2, B's vertex at 2 and its window 1
  // to 4, B covers A's indices 0 to 3.
  const std::int32_t bFirst = k + b.vertexIndex - b.lastIndex;
  const double bLower = 1.0 - b.upperParameter;
  // The later start wins; parameters are compared only when both windows start on the same
  // segment.
  if (a.firstIndex > bFirst) {
    w.firstIndex = a.firstIndex;
    w.lowerParameter = a.lowerParameter;
  } else if (bFirst > a.firstIndex) {
    w.firstIndex = bFirst;
    w.lowerParameter = bLower;
  } else {
    w.firstIndex = a.firstIndex;
    w.lowerParameter = std::max(a.lowerParameter, bLower);
  }
  const std::int32_t bLast = k + b.vertexIndex - b.firstIndex;
  const double bUpper = 1.0 - b.lowerParameter;
  if (a.lastIndex < bLast) {
    w.lastIndex = a.lastIndex;
    w.upperParameter = a.upperParameter;
  } else if (bLast < a.lastIndex) {
    w.lastIndex = bLast;
    w.upperParameter = bUpper;
  } else {
    w.lastIndex = a.lastIndex;
    w.upperParameter = std::min(a.upperParameter, bUpper);
  }
  w.lowBound = std::max(0, k + b.vertexIndex - b.windowSize + 1);
  w.highBound = std::min(k + b.vertexIndex, a.windowSize - 1);

  const std::int32_t v = a.vertexIndex;
  if (v < w.firstIndex || (v == w.firstIndex && a.vertexParameter < w.lowerParameter)) return false;
  if (v > w.lastIndex || (v == w.lastIndex && a.vertexParameter > w.upperParameter)) return false;

  if (k == v) {
    w.middleIndex = k;
    w.middleParameter = (a.vertexParameter + 1.0 - b.vertexParameter) / 2.0;
  } else {
    // Halfway between the two indices: 2 and 4 give the middle of segment 3, while 2 and 3 give
    // the end of segment 2.
    const std::int32_t lo = std::min(k, v);
    const std::int32_t d = std::max(k, v) - lo;
    w.middleIndex = lo + d / 2;
    w.middleParameter = d % 2 == 0 ? 0.5 : 1.0;
  }
  if (out != nullptr) *out = w;
  return true;
}

}  // namespace GeoMapper

// Contour reverser and cluster engine.
#include <unordered_map>

#include "ADT/ContourTools.h"

namespace ADT {

// When reversing, points are only collected, because the first point to send is the last to
// arrive. Otherwise Start is passed on here, just before the first point.
void TIntVectorContourReverser::MoveTo(const TIntPoint& p) {
  if (fReverse) {
    fPoints.push_back(p);
    return;
  }
  fNext->Start(IsOpen());
  fNext->MoveTo(p);
}

void TIntVectorContourReverser::LineTo(const TIntPoint& p) {
  if (fReverse)
    fPoints.push_back(p);
  else
    fNext->LineTo(p);
}

void TIntVectorContourReverser::Flush() {
  if (!fReverse || fPoints.empty()) return;
  fNext->Start(true);
  fNext->MoveTo(fPoints.back());
  // Runs from the second last point down to index 0: p0 p1 p2 leaves as MoveTo(p2), LineTo(p1),
  // LineTo(p0). A single point yields no line.
  for (std::size_t i = fPoints.size() - 1; i-- > 0;) fNext->LineTo(fPoints[i]);
  fPoints.clear();
}

void TIntVectorContourReverser::EndOpen() {
  Flush();
  fNext->EndOpen();
}

void TIntVectorContourReverser::EndClose() {
  Flush();
  fNext->EndClose();
}

void TIntContourClusterEngine::MoveTo(std::int32_t x, std::int32_t y) {
  // A contour left unfinished is finished here rather than lost.
  if (fCurrent) Finish();
  fCurrent = std::make_unique<TIntContourBuffer>(x, y, IsOpen());
}

void TIntContourClusterEngine::LineTo(std::int32_t x, std::int32_t y) {
  if (fCurrent) fCurrent->ExtendBox(x, y);
}

void TIntContourClusterEngine::TangentTo(std::int32_t x, std::int32_t y) {
  if (fCurrent) fCurrent->TangentTo(x, y);
}

void TIntContourClusterEngine::CurveTo(std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                       std::int32_t y2, std::int32_t x3, std::int32_t y3) {
  if (fCurrent) fCurrent->ExtendBox(x1, y1, x2, y2, x3, y3);
}

void TIntContourClusterEngine::EndOpen() {
  if (!fCurrent) return;
  fCurrent->EndOpen();
  Finish();
}

void TIntContourClusterEngine::EndClose() {
  if (!fCurrent) return;
  fCurrent->EndClose();
  Finish();
}

// The cluster is assigned before the contour joins the list, so it is never compared with itself.
// The move leaves fCurrent null, which marks that no contour is in progress.
void TIntContourClusterEngine::Finish() {
  AssignCluster(*fCurrent);
  fContours.push_back(std::move(fCurrent));
}

// Here a is the cluster that c joined and b the highest number among contours it did not touch.
// With clusters 0, 1 and 2, a contour touching 0 and 2 gets 0, and every 2 becomes 0.
void TIntContourClusterEngine::AssignCluster(TIntContourBuffer& c) {
  if (fContours.empty()) {
    c.cluster = 0;
    return;
  }
  std::int32_t a = -1, b = -1;
  for (auto& d : fContours) {
    std::int32_t cd = d->cluster;
    if (cd == a) continue;
    if (Touches(*d, c)) {
      if (a < 0) {
        c.cluster = cd;
        a = cd;
      } else {
        for (auto& e : fContours)
          if (e->cluster == cd) e->cluster = a;
      }
    } else {
      b = std::max(b, cd);
    }
  }
  // Without a touch, b has seen every contour, so b + 1 is unused.
  if (a < 0) c.cluster = b + 1;
}

// Merging leaves gaps, so clusters are renumbered from 0 in order of first appearance: 3, 1, 3
// becomes 0, 1, 0.
void TIntContourClusterEngine::Renumber() {
  std::unordered_map<std::int32_t, std::int32_t> map;
  for (auto& c : fContours) {
    auto [it, inserted] = map.try_emplace(c->cluster, static_cast<std::int32_t>(map.size()));
    c->cluster = it->second;
  }
  fClusterCount = static_cast<std::int32_t>(map.size());
  fNumbered = true;
}

void TIntContourClusterEngine::ReplayCluster(std::int32_t k, TVectorContourEngine& engine) const {
  for (const auto& c : fContours)
    if (c->cluster == k) Replay(*c, engine);
}

}  // namespace ADT

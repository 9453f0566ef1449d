// Snap rounding of the builder's segments onto the integer grid: hot pixels are the half-open
// unit squares [x - 1/2, x + 1/2) x [y - 1/2, y + 1/2) around integer points (a point rounds
// into the square of floor(v + 1/2)); every segment is replaced by the polyline through the
// centres of the hot pixels it meets, in the order it meets them. Pixels are found through a
// grid of buckets; every decision is exact in 128-bit integers on doubled coordinates.
#include "build/BuildSegment.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace GeoMapper {

namespace {

using ADT::TIntPoint;

// A bound t >= num/den (or t > num/den when open), den > 0.
struct TBound {
  int128 num;
  int128 den;
  bool open;
};

int CompareFraction(int128 an, int128 ad, int128 bn, int128 bd) {
  const int128 l = an * bd, r = bn * ad;
  return (l > r) - (l < r);
}

// Tightens the interval [lo, hi] of t by lo0 <= A + t d < hi0 (one coordinate, doubled).
bool Clip(std::int64_t A, std::int64_t d, std::int64_t lo0, std::int64_t hi0, TBound& lo, TBound& hi) {
  auto raise = [&](int128 n, int128 den, bool open) {
    const int c = CompareFraction(n, den, lo.num, lo.den);
    if (c > 0 || (c == 0 && open)) lo = TBound{n, den, open || (c == 0 && lo.open)};
  };
  auto lower = [&](int128 n, int128 den, bool open) {
    const int c = CompareFraction(n, den, hi.num, hi.den);
    if (c < 0 || (c == 0 && open)) hi = TBound{n, den, open || (c == 0 && hi.open)};
  };
  if (d == 0) return lo0 <= A && A < hi0;
  if (d > 0) {
    raise(lo0 - A, d, false);
    lower(hi0 - A, d, true);
  } else {
    lower(A - lo0, -d, false);
    raise(A - hi0, -d, true);
  }
  return true;
}

}  // namespace

bool SegmentMeetsPixel(const TIntPoint& a, const TIntPoint& b, const TIntPoint& c, int128* num, int128* den) {
  TPixelPassage p;
  if (!SegmentPassesPixel(a, b, c, p)) return false;
  if (num != nullptr) *num = p.inNum;
  if (den != nullptr) *den = p.inDen;
  return true;
}

bool SegmentPassesPixel(const TIntPoint& a, const TIntPoint& b, const TIntPoint& c, TPixelPassage& passage) {
  TBound lo{0, 1, false}, hi{1, 1, false};
  const std::int64_t ax = 2 * std::int64_t{a.x}, ay = 2 * std::int64_t{a.y};
  const std::int64_t dx = 2 * (std::int64_t{b.x} - a.x), dy = 2 * (std::int64_t{b.y} - a.y);
  if (!Clip(ax, dx, 2 * std::int64_t{c.x} - 1, 2 * std::int64_t{c.x} + 1, lo, hi)) return false;
  if (!Clip(ay, dy, 2 * std::int64_t{c.y} - 1, 2 * std::int64_t{c.y} + 1, lo, hi)) return false;
  const int cmp = CompareFraction(lo.num, lo.den, hi.num, hi.den);
  if (cmp > 0 || (cmp == 0 && (lo.open || hi.open))) return false;
  passage = TPixelPassage{lo.num, lo.den, lo.open, hi.num, hi.den};
  return true;
}

std::vector<TBuildSegment> SnapSegments(const std::vector<TBuildSegment>& segs, const std::vector<TIntPoint>& hotIn) {
  std::vector<TIntPoint> hot = hotIn;
  std::sort(hot.begin(), hot.end(), [](const TIntPoint& p, const TIntPoint& q) { return p.y != q.y ? p.y < q.y : p.x < q.x; });
  hot.erase(std::unique(hot.begin(), hot.end(), [](const TIntPoint& p, const TIntPoint& q) { return p.x == q.x && p.y == q.y; }),
            hot.end());
  std::vector<TBuildSegment> out;
  if (hot.empty()) return out;

  // Buckets of 2^shift units, about one pixel per bucket over the pixels' extent.
  std::int64_t minX = hot[0].x, maxX = hot[0].x, minY = hot[0].y, maxY = hot[0].y;
  for (const TIntPoint& p : hot) {
    minX = std::min<std::int64_t>(minX, p.x);
    maxX = std::max<std::int64_t>(maxX, p.x);
    minY = std::min<std::int64_t>(minY, p.y);
    maxY = std::max<std::int64_t>(maxY, p.y);
  }
  const double extent = static_cast<double>(std::max<std::int64_t>({maxX - minX, maxY - minY, 1}));
  const double cell = extent / std::sqrt(static_cast<double>(hot.size()));
  int shift = 0;
  while (shift < 31 && std::ldexp(1.0, shift + 1) <= cell) ++shift;
  auto key = [shift](std::int64_t bx, std::int64_t by) {
    return static_cast<std::uint64_t>(bx) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(by);
  };
  std::unordered_map<std::uint64_t, std::vector<std::int32_t>> buckets;
  buckets.reserve(hot.size());
  for (std::size_t i = 0; i < hot.size(); ++i) {
    buckets[key(std::int64_t{hot[i].x} >> shift, std::int64_t{hot[i].y} >> shift)].push_back(static_cast<std::int32_t>(i));
  }

  struct THit {
    TPixelPassage at;
    std::int32_t pixel;
  };
  std::vector<THit> hits;
  for (const TBuildSegment& s : segs) {
    hits.clear();
    const std::int64_t y0 = std::min(s.a.y, s.b.y), y1 = std::max(s.a.y, s.b.y);
    const std::int64_t by0 = (y0 - 1) >> shift, by1 = (y1 + 1) >> shift;
    const double dx = static_cast<double>(s.b.x) - s.a.x, dy = static_cast<double>(s.b.y) - s.a.y;
    for (std::int64_t by = by0; by <= by1; ++by) {
      // The segment's x range over the bucket row widened by a pixel each way.
      const double rowLo = std::max(static_cast<double>(by << shift) - 1.0, static_cast<double>(y0));
      const double rowHi = std::min(static_cast<double>(((by + 1) << shift)) + 1.0, static_cast<double>(y1));
      double xLo = std::min(s.a.x, s.b.x), xHi = std::max(s.a.x, s.b.x);
      if (dy != 0) {
        const double xa = s.a.x + (rowLo - s.a.y) * dx / dy, xb = s.a.x + (rowHi - s.a.y) * dx / dy;
        xLo = std::max(xLo, std::min(xa, xb) - 2.0);
        xHi = std::min(xHi, std::max(xa, xb) + 2.0);
      }
      const std::int64_t bx0 = (static_cast<std::int64_t>(std::floor(xLo)) - 1) >> shift;
      const std::int64_t bx1 = (static_cast<std::int64_t>(std::ceil(xHi)) + 1) >> shift;
      for (std::int64_t bx = bx0; bx <= bx1; ++bx) {
        auto it = buckets.find(key(bx, by));
        if (it == buckets.end()) continue;
        for (std::int32_t i : it->second) {
          const TIntPoint& c = hot[static_cast<std::size_t>(i)];
          if ((std::int64_t{c.x} >> shift) != bx || (std::int64_t{c.y} >> shift) != by) continue;
          TPixelPassage at{};
          if (SegmentPassesPixel(s.a, s.b, c, at)) hits.push_back(THit{at, i});
        }
      }
    }
    // Pixels are disjoint, so their passages follow one another; a passage through one point
    // only (a corner) comes before the passage that leaves from that point.
    std::sort(hits.begin(), hits.end(), [](const THit& p, const THit& q) {
      const int c = CompareFraction(p.at.inNum, p.at.inDen, q.at.inNum, q.at.inDen);
      if (c != 0) return c < 0;
      if (p.at.inOpen != q.at.inOpen) return !p.at.inOpen;
      return CompareFraction(p.at.outNum, p.at.outDen, q.at.outNum, q.at.outDen) < 0;
    });
    for (std::size_t k = 0; k + 1 < hits.size(); ++k) {
      TIntPoint p = hot[static_cast<std::size_t>(hits[k].pixel)], q = hot[static_cast<std::size_t>(hits[k + 1].pixel)];
      if (p.x == q.x && p.y == q.y) continue;
      TBuildSegment f{p, q, s.path, s.delta, s.chain, s.id, s.idForward, {}};
      if (q.y < p.y || (q.y == p.y && q.x < p.x)) {
        std::swap(f.a, f.b);
        f.delta = -f.delta;
        f.idForward = !f.idForward;
      }
      out.push_back(std::move(f));
    }
  }
  return out;
}

}  // namespace GeoMapper

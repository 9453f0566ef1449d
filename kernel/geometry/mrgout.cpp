// The merge output: rings cleaned of repeated and in-line points, labelled with their
// attribute sets (rings equal for several attributes merged when the grouping asks for it)
// and delivered to the callbacks of merge or into the saved context of mergeinto.
#include <algorithm>
#include <cstring>

#include "geometry/mrg_internal.h"

namespace mrg {
namespace {

// Drops consecutive repeated points (the closing point among them); a ring of fewer than three
// distinct points is emptied.
void Clean(Vec<std::int32_t>& v) {
  size_t n = 0;
  std::int32_t* p = v.data();
  const size_t count = v.size() / 2;
  for (size_t i = 0; i < count; ++i) {
    const std::int32_t a = p[2 * i], b = p[2 * i + 1];
    if (n && p[2 * (n - 1)] == a && p[2 * (n - 1) + 1] == b) continue;
    p[2 * n] = a;
    p[2 * n + 1] = b;
    ++n;
  }
  while (n >= 2 && p[2 * (n - 1)] == p[0] && p[2 * (n - 1) + 1] == p[1]) --n;
  if (n < 3) {
    v.clear();
    return;
  }
  v.resize(n * 2);
}

size_t MinPoint(const Vec<std::int32_t>& v);

// The outer border of an area reaching infinity: its start (its smallest point) lies at the
// grid's end of the sweep coordinate.
bool AtInfinity(const Vec<std::int32_t>& v) {
  if (v.empty()) return false;
  const std::int32_t a = v[2 * MinPoint(v)];
  return a == kMRG_Infinity || a == -kMRG_Infinity;
}

size_t MinPoint(const Vec<std::int32_t>& v) {
  size_t m = 0;
  for (size_t i = 1; i < v.size() / 2; ++i)
    if (v[2 * i] < v[2 * m] || (v[2 * i] == v[2 * m] && v[2 * i + 1] < v[2 * m + 1])) m = i;
  return m;
}

// The two rings' points agree in turn from their starts (y read backwards when reversed).
bool SameRing(const Vec<std::int32_t>& x, size_t xs, const Vec<std::int32_t>& y, size_t ys, bool reversed = false) {
  if (x.size() != y.size()) return false;
  const size_t n = x.size() / 2;
  for (size_t i = 0; i < n; ++i) {
    const size_t a = (xs + i) % n, b = reversed ? (ys + n - i % n) % n : (ys + i) % n;
    if (x[2 * a] != y[2 * b] || x[2 * a + 1] != y[2 * b + 1]) return false;
  }
  return true;
}

std::uint64_t Hash(const Vec<std::int32_t>& v, size_t start, bool reversed = false) {
  std::uint64_t h = 1469598103934665603ull;
  const size_t n = v.size() / 2;
  for (size_t i = 0; i < n; ++i) {
    const size_t k = reversed ? (start + n - i % n) % n : (start + i) % n;
    h = (h ^ static_cast<std::uint32_t>(v[2 * k])) * 1099511628211ull;
    h = (h ^ static_cast<std::uint32_t>(v[2 * k + 1])) * 1099511628211ull;
  }
  return h;
}

struct Emitter {
  const Delivery& d;
  Vec<std::int16_t> last;  // the set announced last
  bool announced = false;
  Vec<std::int16_t> passed;  // the values of the set passed to the client

  ATTRSET View(const Vec<std::int16_t>& values) {
    passed.assign(values.begin(), values.end());
    ATTRSET s;
    ATTRSET_init(&s);
    s.count = static_cast<std::int16_t>(passed.size());
    if (passed.size() <= 2) {
      for (size_t i = 0; i < passed.size(); ++i) s.s.inl[i] = passed[i];
    } else {
      s.s.values = passed.data();
    }
    return s;
  }

  void Plane(const Vec<std::int16_t>& set, int knockout) {
    ATTRSET s = View(set);
    const std::int32_t m = kMRG_Infinity;
    mergecnt(s, d.level, knockout);
    const std::int32_t pts[] = {-m, -m, -m, m, m, m, m, -m, -m, -m};
    for (int i = 0; i < 5; ++i) mergepnt(pts[2 * i], pts[2 * i + 1]);
    mergeend();
  }

  void Emit(const Vec<std::int32_t>& v, Vec<std::int16_t> set) {
    const size_t n = v.size() / 2;
    if (n < 3) return;
    if (d.into) {
      int knockout = 0;
      const bool holds = std::find(set.begin(), set.end(), static_cast<std::int16_t>(d.attribute)) != set.end();
      if (d.flag_mode == 1) knockout = 1;
      if (d.flag_mode >= 2) knockout = holds ? 1 : 0;
      if (d.flag_mode == 3 && holds)
        set.erase(std::find(set.begin(), set.end(), static_cast<std::int16_t>(d.attribute)));
      if (AtInfinity(v)) {
        Plane(set, knockout);
        return;
      }
      ATTRSET s = View(set);
      mergecnt(s, d.level, knockout);
      for (size_t i = 1; i <= n + 1; ++i) mergepnt(v[2 * (i % n)], v[2 * (i % n) + 1]);
      mergeend();
      return;
    }
    if (AtInfinity(v)) return;  // the outer border of an area reaching infinity
    if (!announced || last.size() != set.size() || !std::equal(last.begin(), last.end(), set.begin())) {
      last.assign(set.begin(), set.end());
      announced = true;
      if (d.attr) d.attr(View(set), 0);
    }
    if (d.contour_begin) d.contour_begin();
    if (d.point)
      for (size_t i = 1; i <= n + 1; ++i) d.point(v[2 * (i % n)], v[2 * (i % n) + 1]);
    if (d.contour_end) d.contour_end(0, 0);
  }
};

}  // namespace

void output(Vec<Ring>& rings, const Array16& uni, int uniform, const Delivery& d) {
  for (Ring& r : rings) Clean(r.pts);
  int grouping = settings().grouping;
  if (uni.count <= 1 || (d.into && d.flag_mode == 1)) grouping = 0;
  Emitter em{d, {}, false, {}};
  Vec<std::int16_t> all(uni.v, uni.v + uni.count);
  if (!d.into && d.begin) {
    ATTRSET empty;
    ATTRSET_init(&empty);
    ATTRSET u;
    ATTRSET_init(&u);
    u.count = static_cast<std::int16_t>(uni.count);
    if (uni.count <= 2)
      for (int i = 0; i < uni.count; ++i) u.s.inl[i] = uni.v[i];
    else
      u.s.values = uni.v;
    d.begin(empty, settings().grouping, uniform, u);
  }
  if (uniform && grouping == 0) {
    for (int i = 0; i < uni.count; ++i)
      for (Ring& r : rings) em.Emit(r.pts, Vec<std::int16_t>(1, uni.v[i]));
  } else if (uniform) {
    for (Ring& r : rings) em.Emit(r.pts, all);
  } else if (grouping == 0) {
    for (Ring& r : rings) em.Emit(r.pts, Vec<std::int16_t>(1, static_cast<std::int16_t>(r.attribute)));
  } else {
    // Rings equal point for point (from their smallest point on) carry every attribute they
    // stand for, delivered where the first of them is. Grouping 1 (by boundary pieces) asks
    // that they follow the same chains, and takes a ring running the other way round the same
    // pieces too (delivered the first one's way); grouping 2 compares the points alone.
    const bool byPieces = grouping == 1;
    const size_t n = rings.size();
    Vec<size_t> start(n);
    Vec<std::pair<std::uint64_t, size_t>> keys(n);
    for (size_t i = 0; i < n; ++i) {
      start[i] = MinPoint(rings[i].pts);
      const std::uint64_t h = Hash(rings[i].pts, start[i]);
      keys[i] = {byPieces ? std::min(h, Hash(rings[i].pts, start[i], true)) : h, i};
    }
    std::sort(keys.begin(), keys.end());
    Vec<size_t> groupOf(n);
    Vec<unsigned char> done(n, 0);
    Vec<Vec<std::int16_t>> sets(n);
    for (size_t g = 0; g < n;) {
      size_t h = g;
      while (h < n && keys[h].first == keys[g].first) ++h;
      for (size_t i = g; i < h; ++i) {
        const size_t ri = keys[i].second;
        if (done[ri]) continue;
        done[ri] = 1;
        sets[ri].push_back(static_cast<std::int16_t>(rings[ri].attribute));
        for (size_t j = i + 1; j < h; ++j) {
          const size_t rj = keys[j].second;
          if (done[rj] || rings[rj].attribute == rings[ri].attribute) continue;
          if (byPieces) {
            if (rings[rj].chains != rings[ri].chains) continue;
            if (!SameRing(rings[ri].pts, start[ri], rings[rj].pts, start[rj]) &&
                !SameRing(rings[ri].pts, start[ri], rings[rj].pts, start[rj], true))
              continue;
          } else if (!SameRing(rings[ri].pts, start[ri], rings[rj].pts, start[rj])) {
            continue;
          }
          done[rj] = 2;  // stands under ri
          sets[ri].push_back(static_cast<std::int16_t>(rings[rj].attribute));
        }
      }
      g = h;
    }
    for (size_t i = 0; i < n; ++i) {
      if (done[i] != 1) continue;
      std::sort(sets[i].begin(), sets[i].end());
      sets[i].erase(std::unique(sets[i].begin(), sets[i].end()), sets[i].end());
      em.Emit(rings[i].pts, sets[i]);
    }
  }
  if (!d.into && d.end) d.end(0, 0);
}

}  // namespace mrg

// The merge sweep: for every attribute, the boundary of the area where it stays visible.
//
// The scan runs over slabs between consecutive event positions of the sweep coordinate (chain
// vertices and edge crossings rounded to the integer grid). Inside a slab no two edges cross,
// so the edges are ordered by their position at the slab's middle; walking them from the
// smallest cross coordinate gives, per (level, kind) pair, the winding number under the fill
// rule, and the visible runs are those whose highest-ranked covering pair is an own one. Each
// visible run is a trapezoid with the visible area on its left; the sum of their boundaries,
// with the scan-line pieces of neighbouring slabs cancelled, is traced into rings.
//
// Crossings are found where two neighbours of the middle order swap places towards a slab's
// ends; a crossing strictly inside a slab ends the slab at its rounded position, and both
// edges pass through the rounded crossing point there.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>

#include "geometry/mrg_internal.h"
#include "geometry/mrgbox.h"
#include "reuse/reuse_misc.h"
#include "reuse/reuse_msg.h"

namespace mrg {
namespace {

using I128 = __int128;

struct Edge {
  // The first cache line: what every pass over the active edges reads.
  double key;       // position at the slab's middle
  double keyEnd;    // at its end
  double keyStart;  // at its start
  double a0, b0, slope;
  std::int32_t keyEndAt;
  std::int32_t aEnd;  // the sweep coordinate where the current segment ends
  std::int8_t dir;    // +1 for a chain stored reversed (the sweep coordinate decreases along it)
  // The boundary piece open along this edge: +1 the right end of a visible run, -1 the left
  // end, 0 none; the role found in the slab being looked at.
  std::int8_t role, newRole;
  // The position at the slab's start and end when a rounded crossing fixes it.
  bool hasStart;
  bool hasEnd;
  std::int32_t rank;  // read only with several (level, kind) pairs
  std::int32_t seg;   // the current segment runs from point seg to point seg + 1
  const std::int32_t* pts;
  std::int32_t n;
  std::int32_t id;
  std::int32_t ovStart, ovEnd;
  std::int32_t openA, openB;  // where the open piece began
  std::int32_t prevX;         // the position at which the slab below ended
  // Rounded positions already computed for this slab's start and end.
  std::int32_t posS, posSAt, posN, posNAt;
};
static_assert(offsetof(Edge, rank) == 64, "the fields every pass reads fill the first cache line");

struct Seg {
  std::int32_t fa, fb, ta, tb;  // from and to (sweep, cross)
  std::int32_t id;              // the edge of a side piece, -1 along the scan line
  std::int32_t piece;           // the chain segment of a side piece
};

std::int32_t Ax(const Edge& e, int i) { return e.pts[2 * i]; }
std::int32_t Bx(const Edge& e, int i) { return e.pts[2 * i + 1]; }

void SetSegment(Edge& e) {
  const std::int32_t a0 = Ax(e, e.seg), a1 = Ax(e, e.seg + 1);
  e.a0 = a0;
  e.aEnd = a1;
  e.b0 = Bx(e, e.seg);
  e.slope = (static_cast<double>(Bx(e, e.seg + 1)) - e.b0) / (static_cast<double>(a1) - a0);
}

double ValAt(const Edge& e, double x) { return e.b0 + (x - e.a0) * e.slope; }

// The rounded position at an integer sweep coordinate inside the current segment.
std::int32_t PosAt(const Edge& e, std::int32_t x) {
  const std::int32_t a0 = Ax(e, e.seg), a1 = Ax(e, e.seg + 1);
  const std::int32_t b0 = Bx(e, e.seg), b1 = Bx(e, e.seg + 1);
  if (x == a0) return b0;
  if (x == a1) return b1;
  return b0 + muldiv_round(x - a0, b1 - b0, a1 - a0);
}

std::int32_t StartPos(Edge& e, std::int32_t s) {
  if (e.hasStart) return e.ovStart;
  if (e.posSAt != s) {
    e.posS = PosAt(e, s);
    e.posSAt = s;
  }
  return e.posS;
}
std::int32_t EndPos(Edge& e, std::int32_t s) {
  if (e.hasEnd) return e.ovEnd;
  if (e.posNAt != s) {
    e.posN = PosAt(e, s);
    e.posNAt = s;
  }
  return e.posN;
}

// Sign of (position of p) - (position of q) at the integer x, exactly.
int CompareAt(const Edge& p, const Edge& q, std::int32_t x) {
  const I128 pa0 = Ax(p, p.seg), pda = static_cast<I128>(Ax(p, p.seg + 1)) - pa0;
  const I128 pb0 = Bx(p, p.seg), pdb = static_cast<I128>(Bx(p, p.seg + 1)) - pb0;
  const I128 qa0 = Ax(q, q.seg), qda = static_cast<I128>(Ax(q, q.seg + 1)) - qa0;
  const I128 qb0 = Bx(q, q.seg), qdb = static_cast<I128>(Bx(q, q.seg + 1)) - qb0;
  const I128 pn = pb0 * pda + (x - pa0) * pdb;
  const I128 qn = qb0 * qda + (x - qa0) * qdb;
  const I128 l = pn * qda, r = qn * pda;
  return l < r ? -1 : (l > r ? 1 : 0);
}

bool Before(const Edge* p, const Edge* q) {
  if (p->key != q->key) return p->key < q->key;
  if (p->keyEnd != q->keyEnd) return p->keyEnd < q->keyEnd;
  return p->id < q->id;
}

bool Inside(std::int32_t w, int rule) {
  if (rule == 0) return (w & 1) != 0;
  if (rule == 1) return w != 0;
  return w > 0;
}

// Two neighbours of the middle order that swap towards an end of the slab.
struct Swap {
  std::int32_t at;       // the left one's place
  std::int32_t atEnd;    // 1 towards the slab's end, 0 towards its start
  std::int32_t winding;  // left of the two (one pair of level and kind)
  bool keep;             // the slab need not be cut for them
};

struct Pass {
  Vec<Edge> edges;
  Vec<Edge*> active;
  Vec<Edge*> free;  // slots of removed edges
  Vec<std::int32_t> events;
  Vec<Seg> segs;
  Vec<std::int32_t> winding;
  Vec<unsigned char> ownRank;
  // Visible runs of the previous slab at its end and of this slab at its start.
  Vec<std::int32_t> tops, bottoms, newTops;
  Vec<std::pair<std::int32_t, std::int32_t>> marks;
  Vec<std::pair<std::int32_t, std::int32_t>> merged;
  Vec<std::int32_t> touched;  // cross positions where scan-line pieces end at this step
  Vec<std::int32_t> ends;     // cross positions where boundary pieces end or begin at this step
  Vec<unsigned char> closing;
  Vec<std::int32_t> bounding;  // places of the edges with a boundary piece open or beginning
  Vec<Swap> inverted;          // neighbours swapping in the slab
  // Crossings found beyond the end of a cut slab, as later slab ends (a min-heap): the slabs up
  // to them are then found whole in one look.
  Vec<std::int32_t> pending;
  // The chain (its points) of every edge by its number, kept only when rings are grouped by
  // their boundary pieces.
  Vec<const std::int32_t*> edgeChain;
};

void AddSeg(Pass& p, std::int32_t fa, std::int32_t fb, std::int32_t ta, std::int32_t tb, std::int32_t id,
            std::int32_t piece) {
  if (fa == ta && fb == tb) return;
  p.segs.push_back(Seg{fa, fb, ta, tb, id, piece});
}

// The scan-line pieces at s: the runs starting above (rightward) less those ending below
// (leftward), as a chain whose every run end is a vertex.
void Horizontal(Pass& p, std::int32_t s) {
  p.marks.clear();
  p.touched.clear();
  // A run that goes on unchanged adds nothing along the scan line (its two pairs of marks
  // cancel): the runs alike at both ends of the two lists are left out.
  const size_t nb = p.bottoms.size(), nt = p.tops.size();
  size_t pre = 0;
  while (pre + 1 < nb && pre + 1 < nt && p.bottoms[pre] == p.tops[pre] && p.bottoms[pre + 1] == p.tops[pre + 1])
    pre += 2;
  size_t suf = 0;
  while (pre + suf + 1 < nb && pre + suf + 1 < nt && p.bottoms[nb - 2 - suf] == p.tops[nt - 2 - suf] &&
         p.bottoms[nb - 1 - suf] == p.tops[nt - 1 - suf])
    suf += 2;
  if (pre + suf == nb && nb == nt) return;
  for (size_t i = pre; i + 1 < nb - suf; i += 2) {
    const std::int32_t l = p.bottoms[i], r = p.bottoms[i + 1];
    if (l < r) {
      p.marks.push_back({l, 1});
      p.marks.push_back({r, -1});
    } else {
      p.marks.push_back({r, -1});
      p.marks.push_back({l, 1});
    }
  }
  for (size_t i = pre; i + 1 < nt - suf; i += 2) {
    const std::int32_t l = p.tops[i], r = p.tops[i + 1];
    if (l < r) {
      p.marks.push_back({l, -1});
      p.marks.push_back({r, 1});
    } else {
      p.marks.push_back({r, 1});
      p.marks.push_back({l, -1});
    }
  }
  if (p.marks.empty()) return;
  // Both halves are in order but for runs whose ends cross: merge them.
  const auto half = p.marks.begin() + static_cast<std::ptrdiff_t>(nb - suf - pre);
  // Only the positions order: the changes at one position add up.
  const auto byX = [](const std::pair<std::int32_t, std::int32_t>& x, const std::pair<std::int32_t, std::int32_t>& y) {
    return x.first < y.first;
  };
  if (std::is_sorted(p.marks.begin(), half, byX) && std::is_sorted(half, p.marks.end(), byX)) {
    // Merged into a scratch array of the pass (an in-place merge would allocate every time).
    p.merged.resize(p.marks.size());
    std::merge(p.marks.begin(), half, half, p.marks.end(), p.merged.begin(), byX);
    p.marks.swap(p.merged);
  } else {
    std::sort(p.marks.begin(), p.marks.end(), byX);
  }
  int f = 0;
  for (size_t i = 0; i < p.marks.size(); ++i) {
    f += p.marks[i].second;
    if (i + 1 == p.marks.size()) break;
    const std::int32_t x0 = p.marks[i].first, x1 = p.marks[i + 1].first;
    if (x0 == x1 || f == 0) continue;
    p.touched.push_back(x0);
    p.touched.push_back(x1);
    for (int k = 0; k < (f > 0 ? f : -f); ++k) {
      if (f > 0)
        AddSeg(p, s, x0, s, x1, -1, 0);
      else
        AddSeg(p, s, x1, s, x0, -1, 0);
    }
  }
}

// Ends the boundary piece open along an edge at (s, x).
void ClosePiece(Pass& p, Edge* e, std::int32_t s, std::int32_t x) {
  if (!e->role) {
    // Nothing open: nothing to end, and the sweep goes on.
    msg_printf("MRG: internal error: actptr->visptr == NULL...\n");
    return;
  }
  if (e->role > 0)
    AddSeg(p, e->openA, e->openB, s, x, e->id, e->seg);
  else if (e->role < 0)
    AddSeg(p, s, x, e->openA, e->openB, e->id, e->seg);
  e->role = 0;
}

// Orders the active edges by their position at the slab's middle (insertion sort: the order
// of the previous slab is nearly right).
void Order(Pass& p, std::int32_t sn) {
  // Each edge's positions are computed as the sort reaches it, so that it is read once. Its
  // position at the slab's start is known: carried over from the slab below, or set when it
  // was inserted.
  Edge** a = p.active.data();
  const size_t n = p.active.size();
  for (size_t i = 0; i < n; ++i) {
    Edge* e = a[i];
    e->keyEnd = ValAt(*e, sn);
    e->keyEndAt = sn;
    e->key = 0.5 * (e->keyStart + e->keyEnd);  // the edge is straight inside the slab
    size_t j = i;
    while (j > 0 && Before(e, a[j - 1])) {
      a[j] = a[j - 1];
      --j;
    }
    a[j] = e;
  }
}

// The crossing of two segments (sweep coordinate and rounded point), from their lines.
// The exact tests found the two swapping inside [s, sn]: a crossing placed outside by the
// rounding of nearly parallel lines is held to the slab.
void Crossing(const Edge& l, const Edge& r, bool leftFirst, std::int32_t s, std::int32_t sn, std::int64_t* ca,
              std::int32_t* cb) {
  // The crossing of the two segments on the grid; a point the rounding puts outside the slab
  // (or segments that touch only beyond it) falls back to the lines' meeting held to the slab.
  // The first segment is the one on the left before they cross (at the slab's start): the left
  // one of the middle order when they swap towards the slab's end, the right one otherwise.
  const Edge& pe = leftFirst ? l : r;
  const Edge& qe = leftFirst ? r : l;
  const std::int32_t ps[4] = {Ax(pe, pe.seg), Bx(pe, pe.seg), Ax(pe, pe.seg + 1), Bx(pe, pe.seg + 1)};
  const std::int32_t qs[4] = {Ax(qe, qe.seg), Bx(qe, qe.seg), Ax(qe, qe.seg + 1), Bx(qe, qe.seg + 1)};
  std::int32_t xa, xb;
  if (segment_crossing(ps, qs, &xa, &xb) && xa >= s && xa <= sn) {
    *ca = xa;
    *cb = xb;
    return;
  }
  const long double la0 = Ax(l, l.seg), lb0 = Bx(l, l.seg);
  const long double ls =
      (static_cast<long double>(Bx(l, l.seg + 1)) - lb0) / (static_cast<long double>(Ax(l, l.seg + 1)) - la0);
  const long double ra0 = Ax(r, r.seg), rb0 = Bx(r, r.seg);
  const long double rs =
      (static_cast<long double>(Bx(r, r.seg + 1)) - rb0) / (static_cast<long double>(Ax(r, r.seg + 1)) - ra0);
  const long double d = ls - rs;
  long double x = d != 0 ? (rb0 - lb0 + la0 * ls - ra0 * rs) / d : la0;
  if (!(x >= s)) x = s;  // also a NaN
  if (x > sn) x = sn;
  *ca = std::llround(x);
  long double b = lb0 + (x - la0) * ls;
  *cb = static_cast<std::int32_t>(std::llround(b));
}

// Finds the crossings of neighbours inside (s, sn): the first one strictly inside ends the
// slab there (1 answered, *sn lowered); crossings that round onto an end fix both edges'
// positions at that end.
//
// With one (level, kind) pair, a swapping pair that changes no visibility (the same on both
// sides of and between the two, before and after) need not cut the slab, provided the slab's
// order at that end is the middle order with such pairs exchanged: no edge in two pairs, and
// each exchanged pair in order with its new neighbours, checked exactly. The windings counted in
// the middle order are then those on both sides of every crossing, the visible runs are bounded
// by edges that cross nothing inside the slab, and only the other pairs cut it (skipping pairs
// without these checks lost the areas between other swapped pairs under the positive rule).
bool Crossings(Pass& p, std::int32_t s, std::int32_t* sn, int rule, bool single) {
  const size_t n = p.active.size();
  p.inverted.clear();
  std::int32_t w = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    Edge* l = p.active[i];
    Edge* r = p.active[i + 1];
    const std::int32_t left = w;
    w += l->dir;
    // The doubles decide unless the two are within their rounding of each other.
    const bool atEnd = l->keyEnd > r->keyEnd - 1e-7 * (1 + std::fabs(l->keyEnd)) && CompareAt(*l, *r, *sn) > 0;
    bool atStart = false;
    if (!atEnd) {
      const double vs0 = l->keyStart, vs1 = r->keyStart;
      atStart = vs0 > vs1 - 1e-7 * (1 + std::fabs(vs0)) && CompareAt(*l, *r, s) > 0;
    }
    if (atEnd || atStart) p.inverted.push_back(Swap{static_cast<std::int32_t>(i), atEnd ? 1 : 0, left, false});
  }
  if (p.inverted.empty()) return false;
  const size_t m = p.inverted.size();
  if (single && !p.ownRank.empty() && p.ownRank[0]) {
    // The edge at a place of the order at one end: pairs of that end exchanged (only the
    // neighbouring pairs can reach the places next to a pair).
    auto placed = [&](size_t j, size_t k, std::int32_t end) {
      for (size_t q = j > 0 ? j - 1 : 0; q <= j + 1 && q < m; ++q) {
        const Swap& sw = p.inverted[q];
        if (sw.atEnd != end) continue;
        const size_t a = static_cast<size_t>(sw.at);
        if (k == a) return p.active[a + 1];
        if (k == a + 1) return p.active[a];
      }
      return p.active[k];
    };
    for (size_t j = 0; j < m; ++j) {
      Swap& sw = p.inverted[j];
      const size_t i = static_cast<size_t>(sw.at);
      if ((j > 0 && p.inverted[j - 1].at + 1 >= sw.at) || (j + 1 < m && sw.at + 1 >= p.inverted[j + 1].at)) continue;
      Edge* l = p.active[i];
      Edge* r = p.active[i + 1];
      const bool vl = Inside(sw.winding, rule), vm = Inside(sw.winding + l->dir, rule);
      const bool vr = Inside(sw.winding + l->dir + r->dir, rule), vs = Inside(sw.winding + r->dir, rule);
      if (!(vl == vm && vm == vr && vr == vs)) continue;
      const std::int32_t x = sw.atEnd ? *sn : s;
      sw.keep = (i == 0 || CompareAt(*placed(j, i - 1, sw.atEnd), *r, x) <= 0) &&
                (i + 2 >= n || CompareAt(*l, *placed(j, i + 2, sw.atEnd), x) <= 0);
    }
  }
  std::int64_t best = *sn;
  for (const Swap& sw : p.inverted) {
    if (sw.keep) continue;
    Edge* l = p.active[static_cast<size_t>(sw.at)];
    Edge* r = p.active[static_cast<size_t>(sw.at) + 1];
    std::int64_t ca;
    std::int32_t cb;
    Crossing(*l, *r, sw.atEnd != 0, s, *sn, &ca, &cb);
    if (ca > s && ca < *sn) {
      if (ca < best) best = ca;
      p.pending.push_back(static_cast<std::int32_t>(ca));
      std::push_heap(p.pending.begin(), p.pending.end(), std::greater<>());
    } else if (ca <= s) {
      // An edge whose segment starts at s keeps its vertex: moving a chain point to the
      // crossing would cut off the area between the two.
      for (Edge* e : {l, r}) {
        if (Ax(*e, e->seg) == s) continue;
        e->hasStart = true;
        e->ovStart = cb;
      }
    } else {
      for (Edge* e : {l, r}) {
        if (e->aEnd == *sn) continue;
        e->hasEnd = true;
        e->ovEnd = cb;
      }
    }
  }
  if (best < *sn) {
    *sn = static_cast<std::int32_t>(best);
    for (Edge* e : p.active) e->hasEnd = false;
    return true;
  }
  return false;
}

std::uint64_t Key(std::int32_t a, std::int32_t b) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) | static_cast<std::uint32_t>(b);
}

// A ring that passes a point twice (areas touching at a corner, a crossing) is handed on as the
// simple rings between its passes.
void SplitAtPinches(Ring& ring, Vec<Ring>& rings) {
  const size_t n = ring.pts.size() / 2;
  Vec<std::uint64_t> keys(n);
  for (size_t i = 0; i < n; ++i) keys[i] = Key(ring.pts[2 * i], ring.pts[2 * i + 1]);
  Vec<std::uint64_t> sorted(keys);
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) {
    rings.push_back(std::move(ring));
    return;
  }
  // A stack of points; a point met again closes the loop above its first place.
  Vec<std::int32_t> stack;
  Vec<std::pair<std::uint64_t, std::int32_t>> where;  // point, stack index (sorted by point)
  for (size_t i = 0; i < n; ++i) {
    const std::uint64_t k = keys[i];
    auto it = std::lower_bound(where.begin(), where.end(), std::make_pair(k, std::int32_t{-1}));
    if (it != where.end() && it->first == k) {
      const std::int32_t at = it->second;
      Ring loop{ring.attribute, {}, {}};
      loop.pts.assign(stack.begin() + 2 * at, stack.end());
      loop.chains = ring.chains;
      const size_t keep = static_cast<size_t>(at) + 1;
      for (size_t j = keep; j < stack.size() / 2; ++j) {
        auto w = std::lower_bound(where.begin(), where.end(),
                                  std::make_pair(Key(stack[2 * j], stack[2 * j + 1]), std::int32_t{-1}));
        if (w != where.end() && w->second == static_cast<std::int32_t>(j)) where.erase(w);
      }
      stack.resize(2 * keep);
      if (loop.pts.size() >= 6) rings.push_back(std::move(loop));
      continue;
    }
    where.insert(it, std::make_pair(k, static_cast<std::int32_t>(stack.size() / 2)));
    stack.push_back(ring.pts[2 * i]);
    stack.push_back(ring.pts[2 * i + 1]);
  }
  ring.pts.assign(stack.begin(), stack.end());
  if (ring.pts.size() >= 6) rings.push_back(std::move(ring));
}

// The corner of a ring at its point i, seen on the scan line through the point (cross
// coordinate b drawn to the right, sweep coordinate a upward, the visible area on the left of
// the walk): half -1 when the visible sector lies below the line, +1 above, 0 when it reaches
// both sides or lies along the line. The sector's left and right boundaries end on the line at
// the point (0) or, along an edge of the line, left (-1) or right (+1) of it.
struct Corner {
  int half = 0;
  int left = 0, right = 0;
};
Corner CornerAt(const Vec<std::int32_t>& pts, size_t i) {
  const size_t n = pts.size() / 2;
  Corner c;
  if (n < 3) return c;
  const size_t prev = (i + n - 1) % n, next = (i + 1) % n;
  const std::int64_t px = pts[2 * i + 1], py = pts[2 * i];
  const std::int64_t vx = pts[2 * next + 1] - px, vy = pts[2 * next] - py;  // leaving
  const std::int64_t ux = pts[2 * prev + 1] - px, uy = pts[2 * prev] - py;  // back along the arrival
  constexpr long double kPi = 3.141592653589793238462643383279502884L;
  const long double invalid = -1;
  // Below: the sector runs counter-clockwise from the leaving edge to the arriving one within
  // angles pi to 2 pi.
  const long double lv = vy < 0 ? std::atan2(static_cast<long double>(vy), static_cast<long double>(vx)) + 2 * kPi
                         : vy == 0 && vx < 0 ? kPi
                                             : invalid;
  const long double lu = uy < 0 ? std::atan2(static_cast<long double>(uy), static_cast<long double>(ux)) + 2 * kPi
                         : uy == 0 && ux > 0 ? 2 * kPi
                                             : invalid;
  if (lv >= 0 && lu >= 0 && lv < lu) {
    c.half = -1;
    c.left = lv > kPi ? 0 : -1;
    c.right = lu < 2 * kPi ? 0 : 1;
    return c;
  }
  const long double hv = vy > 0              ? std::atan2(static_cast<long double>(vy), static_cast<long double>(vx))
                         : vy == 0 && vx > 0 ? 0
                                             : invalid;
  const long double hu = uy > 0              ? std::atan2(static_cast<long double>(uy), static_cast<long double>(ux))
                         : uy == 0 && ux < 0 ? kPi
                                             : invalid;
  if (hv >= 0 && hu >= 0 && hv < hu) {
    c.half = 1;
    c.right = hv > 0 ? 0 : 1;
    c.left = hu < kPi ? 0 : -1;
  }
  return c;
}

// Whether the stitching at a touching point joins an area that ends there (below) with one
// that begins there (above) into one ring. The closing ends of the lower area and the opening
// ends of the upper one are walked from the left: rule 1 takes a closing end first only at a
// strictly smaller position (at equal positions the opening end goes first), and consecutive
// ends are joined in pairs; any other non-zero rule pairs each closing end with the opening end
// of the same rank, which always joins the two. Areas touching side by side (both below or
// both above the line, or reaching across it) are never joined.
bool JoinsAtTouch(const Corner& x, const Corner& y, int rule) {
  if (x.half == 0 || y.half == 0 || x.half == y.half) return false;
  if (rule != 1) return true;
  const Corner& lo = x.half < 0 ? x : y;
  const Corner& up = x.half < 0 ? y : x;
  const int closing[2] = {lo.left, lo.right}, opening[2] = {up.left, up.right};
  int order[4];  // 0 a closing end, 1 an opening end
  int i = 0, j = 0, k = 0;
  while (i < 2 && j < 2) order[k++] = closing[i] < opening[j] ? (++i, 0) : (++j, 1);
  while (i < 2) order[k++] = (++i, 0);
  while (j < 2) order[k++] = (++j, 1);
  return order[0] != order[1];
}

// Rings of one pass that touch at a vertex become one ring passing that vertex twice where the
// coincident-point rule joins them: each is spliced into the first ring holding the point,
// starting and ending there.
void JoinAtTouches(Vec<Ring>& pass, int rule) {
  struct At {
    std::uint64_t key;
    std::int32_t ring;
  };
  Vec<At> at;
  for (size_t r = 0; r < pass.size(); ++r)
    for (size_t i = 0; i + 1 < pass[r].pts.size(); i += 2)
      at.push_back(At{Key(pass[r].pts[i], pass[r].pts[i + 1]), static_cast<std::int32_t>(r)});
  std::sort(at.begin(), at.end(),
            [](const At& x, const At& y) { return x.key != y.key ? x.key < y.key : x.ring < y.ring; });
  Vec<std::int32_t> root(pass.size());
  for (size_t r = 0; r < root.size(); ++r) root[r] = static_cast<std::int32_t>(r);
  auto find = [&](std::int32_t r) {
    while (root[static_cast<size_t>(r)] != r) r = root[static_cast<size_t>(r)];
    return r;
  };
  auto place = [](const Vec<std::int32_t>& pts, std::uint64_t key) {
    for (size_t i = 0; i + 1 < pts.size(); i += 2)
      if (Key(pts[i], pts[i + 1]) == key) return i;
    return pts.size();
  };
  for (size_t g = 0; g < at.size();) {
    size_t h = g + 1;
    while (h < at.size() && at[h].key == at[g].key) ++h;
    const std::int32_t target = find(at[g].ring);
    for (size_t k = g + 1; k < h; ++k) {
      const std::int32_t other = find(at[k].ring);
      if (other == target) continue;
      Vec<std::int32_t>& t = pass[static_cast<size_t>(target)].pts;
      Vec<std::int32_t>& o = pass[static_cast<size_t>(other)].pts;
      const size_t ti = place(t, at[g].key), oi = place(o, at[g].key);
      if (ti >= t.size() || oi >= o.size()) continue;
      if (!JoinsAtTouch(CornerAt(t, ti / 2), CornerAt(o, oi / 2), rule)) continue;
      Vec<std::int32_t> joined;
      joined.reserve(t.size() + o.size() + 2);
      joined.insert(joined.end(), t.begin(), t.begin() + static_cast<std::ptrdiff_t>(ti));
      joined.insert(joined.end(), o.begin() + static_cast<std::ptrdiff_t>(oi), o.end());
      joined.insert(joined.end(), o.begin(), o.begin() + static_cast<std::ptrdiff_t>(oi));
      joined.insert(joined.end(), t.begin() + static_cast<std::ptrdiff_t>(ti), t.end());
      t.swap(joined);
      o.clear();
      Vec<const std::int32_t*>& tc = pass[static_cast<size_t>(target)].chains;
      Vec<const std::int32_t*>& oc = pass[static_cast<size_t>(other)].chains;
      tc.insert(tc.end(), oc.begin(), oc.end());
      std::sort(tc.begin(), tc.end());
      tc.erase(std::unique(tc.begin(), tc.end()), tc.end());
      root[static_cast<size_t>(other)] = target;
    }
    g = h;
  }
  size_t w = 0;
  for (size_t r = 0; r < pass.size(); ++r)
    if (!pass[r].pts.empty()) {
      if (w != r) pass[w] = std::move(pass[r]);
      ++w;
    }
  pass.resize(w);
}

void SweepOne(Ctx& ctx, const Vec<Chain*>& chains, int attr, int lowest, Vec<Ring>& rings, bool wantChains) {
  const int rule = settings().fill_rule;
  // Contours that take part: the own ones and the knockout ones above the lowest level whose
  // box meets an own box; a knockout own contour of a mixed level also hides.
  for (Contour* k = ctx.first; k; k = k->next) k->flags &= ~2;
  const std::int32_t* bb = ctx.box;
  const bool emptyBox = bb[0] > bb[1];
  MRGBOX* index = MRGBOX_create(emptyBox ? -kMRG_Infinity : bb[0], emptyBox ? kMRG_Infinity : bb[1],
                                emptyBox ? -kMRG_Infinity : bb[2], emptyBox ? kMRG_Infinity : bb[3]);
  if (!index) throw Oom{2};
  bool anyOwn = false;
  for (Contour* k = ctx.first; k; k = k->next) {
    if (!k->holds(attr) || !k->first) continue;
    anyOwn = true;
    k->flags |= 2;
    if (!MRGBOX_insert(index, k, k->box[0], k->box[1], k->box[2], k->box[3])) {
      MRGBOX_destroy(&index);
      throw Oom{2};
    }
  }
  if (!anyOwn || MRGBOX_build(index) != 0) {
    const int err = index->error;
    MRGBOX_destroy(&index);
    if (anyOwn && err) throw Oom{2};
    return;
  }
  for (Contour* k = ctx.first; k; k = k->next) {
    if ((k->flags & 2) || !(k->flags & 1) || k->level <= lowest || !k->first) continue;
    if (MRGBOX_overlaps(index, k->box[0], k->box[1], k->box[2], k->box[3])) k->flags |= 2;
  }
  MRGBOX_destroy(&index);

  Pass p;
  // Ranks: (level, kind), own above hiding at one level.
  Vec<std::int32_t> rankValue;
  auto levelUniform = [&](unsigned level) {
    const LevelEntry* page = ctx.level_pages[level / kLevelPageEntries];
    return page && (page[level % kLevelPageEntries].flags & 2);
  };
  size_t edgeCount = 0;
  for (Chain* ch : chains) {
    const Contour* k = ch->contour;
    if (!(k->flags & 2)) continue;
    const bool own = k->holds(attr);
    const bool twice = own && (k->flags & 1) && !levelUniform(k->level);
    edgeCount += twice ? 2 : 1;
    rankValue.push_back(2 * k->level + (own ? 1 : 0));
    if (twice) rankValue.push_back(2 * k->level);
    for (int i = 0; i < ch->npts; ++i) p.events.push_back(ch->pts()[2 * i]);
  }
  if (!edgeCount) return;
  std::sort(rankValue.begin(), rankValue.end());
  rankValue.erase(std::unique(rankValue.begin(), rankValue.end()), rankValue.end());
  const int ranks = static_cast<int>(rankValue.size());
  p.ownRank.assign(rankValue.size(), 0);
  for (int i = 0; i < ranks; ++i) p.ownRank[i] = rankValue[i] & 1;
  p.winding.assign(rankValue.size(), 0);
  auto rankOf = [&](std::int32_t v) {
    return static_cast<std::int32_t>(std::lower_bound(rankValue.begin(), rankValue.end(), v) - rankValue.begin());
  };
  std::sort(p.events.begin(), p.events.end());
  p.events.erase(std::unique(p.events.begin(), p.events.end()), p.events.end());
  const size_t slots = static_cast<size_t>(sweep_slots(ctx.chains));
  p.edges.reserve(std::min(edgeCount, slots));  // never moves: the active list points into it
  std::int32_t nextId = 0;

  size_t ci = 0, ei = 0;
  const size_t nc = chains.size(), ne = p.events.size();
  std::int32_t s = p.events[0];
  for (;;) {
    while (ei < ne && p.events[ei] <= s) ++ei;
    // Edges at s: the ended ones leave, the others step on; the fixed end positions of the
    // last slab are this one's start positions.
    size_t w = 0;
    p.ends.clear();
    for (Edge* e : p.active) {
      // Where the slab below ended (only looked at along an open piece).
      const std::int32_t x = !e->role ? 0 : EndPos(*e, s);
      // The position at s is the same on both sides of a chain vertex.
      const bool carried = e->keyEndAt == s;
      if (carried) e->keyStart = e->keyEnd;
      if (e->posNAt == s) {
        e->posS = e->posN;
        e->posSAt = s;
      }
      e->hasStart = e->hasEnd;
      e->ovStart = e->ovEnd;
      e->hasEnd = false;
      e->prevX = x;
      if ((e->hasStart || e->aEnd == s) && e->role) {
        p.ends.push_back(x);
        ClosePiece(p, e, s, x);  // a chain vertex or a rounded crossing
      }
      if (e->aEnd == s) {
        if (e->seg + 2 >= e->n) {
          p.free.push_back(e);  // its slot is taken again by a later edge
          continue;
        }
        ++e->seg;
        SetSegment(*e);
      }
      if (!carried) e->keyStart = ValAt(*e, s);
      p.active[w++] = e;
    }
    p.active.resize(w);
    for (; ci < nc && chains[ci]->pts()[0] <= s; ++ci) {
      Chain* ch = chains[ci];
      const Contour* k = ch->contour;
      if (!(k->flags & 2)) continue;
      const bool own = k->holds(attr);
      const bool twice = own && (k->flags & 1) && !levelUniform(k->level);
      for (int copy = 0; copy < (twice ? 2 : 1); ++copy) {
        Edge e{};
        e.posSAt = e.posNAt = e.keyEndAt = -kMRG_Infinity - 1;
        e.pts = ch->pts();
        e.n = ch->npts;
        e.seg = 0;
        e.rank = rankOf(2 * k->level + ((own && copy == 0) ? 1 : 0));
        e.dir = (ch->flags & 1) ? 1 : -1;
        e.id = nextId++;
        if (wantChains) p.edgeChain.push_back(e.pts);
        SetSegment(e);
        e.keyStart = ValAt(e, s);
        // Removed edges' slots are taken first: the active edges stay close together in memory.
        if (!p.free.empty()) {
          *p.free.back() = e;
          p.active.push_back(p.free.back());
          p.free.pop_back();
        } else {
          // The arena's slots bound the edges alive at once (two per chain of a knockout own
          // contour of a mixed level can pass them).
          if (p.edges.size() >= slots) throw Oom{2};
          p.edges.push_back(e);
          p.active.push_back(&p.edges.back());
        }
      }
    }
    if (p.active.empty()) {
      p.bottoms.clear();
      Horizontal(p, s);
      p.tops.clear();
      if (ei >= ne) break;
      s = p.events[ei];
      continue;
    }
    if (ei >= ne) inconsistent("MRG: internal error: an edge runs past the last event\n");
    std::int32_t sn = p.events[ei];
    while (!p.pending.empty() && p.pending.front() <= s) {
      std::pop_heap(p.pending.begin(), p.pending.end(), std::greater<>());
      p.pending.pop_back();
    }
    if (!p.pending.empty() && p.pending.front() < sn) sn = p.pending.front();
    do {
      Order(p, sn);
    } while (Crossings(p, s, &sn, rule, ranks == 1));
    // The visible runs of the slab.
    p.bottoms.clear();
    std::fill(p.winding.begin(), p.winding.end(), 0);
    int top = -1;
    const bool oneOwn = ranks == 1 && p.ownRank[0];
    std::int32_t single = 0;
    bool inRun = false;
    Edge* runLeft = nullptr;
    const size_t n = p.active.size();
    // In order of place, an edge at most twice in a row (grown only, so that the pass writes
    // through a pointer).
    if (p.bounding.size() < 2 * n + 2) p.bounding.resize(2 * n + 2);
    std::int32_t* bound = p.bounding.data();
    size_t nb = 0;
    Vec<Edge*>& act = p.active;
    // Run ends written through pointers (two edges per run, so at most n of each).
    p.bottoms.resize(n + 2);
    p.newTops.resize(n + 2);
    std::int32_t* bottoms = p.bottoms.data();
    std::int32_t* newTops = p.newTops.data();
    size_t nr = 0;
    for (size_t i = 0; i < n; ++i) {
      Edge* e = act[i];
      if (e->role) bound[nb++] = static_cast<std::int32_t>(i);
      bool vis;
      if (oneOwn) {
        // One (level, kind) pair, an own one: visible where inside.
        single += e->dir;
        vis = Inside(single, rule);
      } else {
        const int r = e->rank;
        const bool was = Inside(p.winding[r], rule);
        p.winding[r] += e->dir;
        const bool now = Inside(p.winding[r], rule);
        if (was != now) {
          if (now) {
            if (r > top) top = r;
          } else if (r == top) {
            --top;
            while (top >= 0 && !Inside(p.winding[top], rule)) --top;
          }
        }
        vis = top >= 0 && p.ownRank[top];
      }
      if (i + 1 < n) {
        Edge* f = act[i + 1];
        // A gap of no width joins its neighbours.
        if (f->key - e->key < 1 && StartPos(*e, s) == StartPos(*f, s) && EndPos(*e, sn) == EndPos(*f, sn)) continue;
      } else {
        vis = false;
      }
      if (vis && !inRun) {
        inRun = true;
        runLeft = e;
        bound[nb++] = static_cast<std::int32_t>(i);
      } else if (!vis && inRun) {
        inRun = false;
        const std::int32_t l0 = StartPos(*runLeft, s), l1 = EndPos(*runLeft, sn);
        const std::int32_t r0 = StartPos(*e, s), r1 = EndPos(*e, sn);
        bottoms[nr] = l0;
        bottoms[nr + 1] = r0;
        newTops[nr] = l1;
        newTops[nr + 1] = r1;
        nr += 2;
        e->newRole = 1;
        runLeft->newRole = -1;
        bound[nb++] = static_cast<std::int32_t>(i);
      }
    }
    p.bottoms.resize(nr);
    p.newTops.resize(nr);
    // Only these edges have pieces to end or begin: in order of place, once each.
    nb = static_cast<size_t>(std::unique(bound, bound + nb) - bound);
    Horizontal(p, s);
    // Boundary pieces run on along an edge while it keeps its role and its chain segment and
    // no other piece meets it there; otherwise they end here and new ones begin.
    std::sort(p.touched.begin(), p.touched.end());
    p.closing.assign(nb, 0);
    const size_t ends0 = p.ends.size();
    p.ends.resize(ends0 + 2 * nb);
    std::int32_t* ends = p.ends.data() + ends0;
    size_t ne = 0;
    for (size_t i = 0; i < nb; ++i) {
      Edge* e = act[static_cast<size_t>(bound[i])];
      const std::int32_t x = StartPos(*e, s);
      const bool close = e->role && (e->newRole != e->role || x != e->prevX ||
                                     std::binary_search(p.touched.begin(), p.touched.end(), x));
      if (close) ends[ne++] = e->prevX;
      if (e->newRole && (close || !e->role)) ends[ne++] = x;
      p.closing[i] = close;
    }
    p.ends.resize(ends0 + ne);
    // The step's vertex records share the arena with the edge records.
    if (48 * p.edges.size() + 16 * p.ends.size() > 80 * slots) throw Oom{2};
    std::sort(p.ends.begin(), p.ends.end());
    for (size_t i = 0; i < nb; ++i) {
      Edge* e = act[static_cast<size_t>(bound[i])];
      const std::int32_t x = StartPos(*e, s);
      if (e->role && (p.closing[i] || std::binary_search(p.ends.begin(), p.ends.end(), x)))
        ClosePiece(p, e, s, e->prevX);
      if (e->newRole && (!e->role || p.closing[i])) {
        // A piece still open here would be lost: it is ended where it stands first.
        if (e->role) {
          msg_printf("MRG: internal error: actptr->visptr!= NULL...\n");
          ClosePiece(p, e, s, e->prevX);
        }
        e->role = e->newRole;
        e->openA = s;
        e->openB = x;
      }
      e->newRole = 0;
    }
    p.tops.swap(p.newTops);
    s = sn;
  }

  // Tracing: from each unused piece, follow unused pieces from its end until the ring closes,
  // going straight on along one chain segment where one continues.
  const size_t ns = p.segs.size();
  if (!ns) return;
  Vec<std::int32_t> order(ns);
  for (size_t i = 0; i < ns; ++i) order[i] = static_cast<std::int32_t>(i);
  auto fromLess = [&](std::int32_t x, std::int32_t y) {
    const Seg& a = p.segs[x];
    const Seg& b = p.segs[y];
    return a.fa != b.fa ? a.fa < b.fa : a.fb < b.fb;
  };
  std::sort(order.begin(), order.end(), fromLess);
  Vec<unsigned char> used(ns, 0);
  // Where a ring passes a point twice the coincident-point rule decides: 0 hands on the simple
  // rings between its passes; other values join, where the stitching of their rule would, the
  // simple rings of an area ending at the point and one beginning there.
  const int coincident = settings().coincident;
  const bool joinTouching = coincident != 0;
  Vec<Ring> pass;
  auto findFrom = [&](std::int32_t a, std::int32_t b, const Seg& prev) -> std::int32_t {
    size_t lo = 0, hi = ns;
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      const Seg& m = p.segs[order[mid]];
      if (m.fa < a || (m.fa == a && m.fb < b))
        lo = mid + 1;
      else
        hi = mid;
    }
    std::int32_t any = -1;
    for (size_t j = lo; j < ns; ++j) {
      const Seg& m = p.segs[order[j]];
      if (m.fa != a || m.fb != b) break;
      if (used[order[j]]) continue;
      if (prev.id >= 0 && m.id == prev.id && m.piece == prev.piece) return order[j];
      if (any < 0) any = order[j];
    }
    return any;
  };
  for (size_t i = 0; i < ns; ++i) {
    const std::int32_t s0 = order[i];
    if (used[s0]) continue;
    Ring ring{attr, {}, {}};
    std::int32_t cur = s0;
    const std::int32_t startA = p.segs[s0].fa, startB = p.segs[s0].fb;
    bool closed = false;
    bool straight = false;
    for (;;) {
      used[cur] = 1;
      const Seg& sg = p.segs[cur];
      if (wantChains && sg.id >= 0) ring.chains.push_back(p.edgeChain[static_cast<size_t>(sg.id)]);
      if (!straight) {
        ring.pts.push_back(sg.fa);
        ring.pts.push_back(sg.fb);
      }
      if (sg.ta == startA && sg.tb == startB) {
        closed = true;
        break;
      }
      const std::int32_t next = findFrom(sg.ta, sg.tb, sg);
      if (next < 0) break;
      const Seg& nx = p.segs[next];
      // Straight on along one chain segment: the joint is no vertex.
      straight = sg.id >= 0 && nx.id == sg.id && nx.piece == sg.piece;
      cur = next;
    }
    if (!closed) {
      // A broken ring is left out (its pieces are used); nothing further reads it.
      msg_printf("MRG: internal error: a boundary does not close\n");
      continue;
    }
    if (wantChains) {
      std::sort(ring.chains.begin(), ring.chains.end());
      ring.chains.erase(std::unique(ring.chains.begin(), ring.chains.end()), ring.chains.end());
    }
    SplitAtPinches(ring, joinTouching ? pass : rings);
  }
  if (!joinTouching) return;
  JoinAtTouches(pass, coincident);
  for (Ring& r : pass) rings.push_back(std::move(r));
}

}  // namespace

int segment_crossing(const std::int32_t p[4], const std::int32_t q[4], std::int32_t* a, std::int32_t* b) {
  // Coordinates lie within +-(2^30 - 1): every difference fits 32 bits and every sum of two
  // products 64.
  const std::int64_t a0 = p[0], b0 = p[1], a1 = p[2], b1 = p[3];
  const std::int64_t c0 = q[0], d0 = q[1], c1 = q[2], d1 = q[3];
  if (std::max(b0, b1) < std::min(d0, d1) || std::max(d0, d1) < std::min(b0, b1)) return 0;
  const std::int64_t da = a1 - a0, db = b1 - b0, dc = c1 - c0, dd = d1 - d0;
  const std::int64_t den = da * dd - dc * db;
  if (den == 0) {
    // Parallel: only collinear segments meet, at the later of the two starts.
    if (da * (d0 - b0) - db * (c0 - a0) != 0) return 0;
    const bool pLater = a0 > c0 || (a0 == c0 && b0 >= d0);
    *a = static_cast<std::int32_t>(pLater ? a0 : c0);
    *b = static_cast<std::int32_t>(pLater ? b0 : d0);
    return 1;
  }
  const std::int64_t tn = dd * (c0 - a0) - dc * (d0 - b0);
  if (tn == 0) {
    *a = p[0];
    *b = p[1];
    return 1;
  }
  // The parameter lies in (0, 1]: the numerator has the denominator's sign and no greater size.
  auto inRange = [den](std::int64_t n) { return den > 0 ? (n > 0 && n <= den) : (n < 0 && n >= den); };
  if (!inRange(tn)) return 0;
  const std::int64_t sn = db * (c0 - a0) - da * (d0 - b0);
  if (sn == 0) {
    *a = q[0];
    *b = q[1];
    return 1;
  }
  if (!inRange(sn)) return 0;
  // Same sign of both numerators: the smaller size is the smaller parameter.
  const bool fromP = (tn < 0 ? -tn : tn) <= (sn < 0 ? -sn : sn);
  const double param = static_cast<double>(fromP ? tn : sn) / static_cast<double>(den);
  const double ua = static_cast<double>(fromP ? da : dc), ub = static_cast<double>(fromP ? db : dd);
  const std::int64_t sa = fromP ? a0 : c0, sb = fromP ? b0 : d0;
  *a = static_cast<std::int32_t>(sa + static_cast<std::int64_t>(std::trunc(ua * param + 0.5)));
  *b = static_cast<std::int32_t>(sb +
                                 static_cast<std::int64_t>(std::trunc(ub >= 0 ? ub * param + 0.5 : ub * param - 0.5)));
  return 1;
}

std::int32_t sweep_slots(std::int32_t chains) {
  const std::int64_t want = 2 * static_cast<std::int64_t>(chains) + 2;
  return static_cast<std::int32_t>(std::min<std::int64_t>(want, 65535));
}

void sweep(Ctx& ctx, Vec<Ring>& rings) {
  // Chains in order of first sweep coordinate, level and first cross coordinate.
  Vec<Chain*> chains;
  chains.reserve(static_cast<size_t>(ctx.chains));
  for (int i = 0; i < ctx.chains; ++i) chains.push_back(ctx.chain_pages[i / kChainPageEntries][i % kChainPageEntries]);
  std::sort(chains.begin(), chains.end(), [](const Chain* x, const Chain* y) {
    const std::int32_t xa = x->pts()[0], ya = y->pts()[0];
    if (xa != ya) return xa < ya;
    if (x->contour->level != y->contour->level) return x->contour->level < y->contour->level;
    return x->pts()[1] < y->pts()[1];
  });
  // Grouping by boundary pieces compares the chains rings follow (several attributes, not all
  // alike).
  const bool wantChains = settings().grouping == 1 && ctx.uni.count > 1 && !ctx.uniform;
  for (int i = 0; i < ctx.uni.count; ++i) {
    const int a = ctx.uni.v[i];
    if (a < 0 || a >= kAttrLimit) continue;
    const AttrEntry* page = ctx.attr_pages[a / kAttrPageEntries];
    const int lowest = page ? page[a % kAttrPageEntries].lowest : 0;
    SweepOne(ctx, chains, a, lowest, rings, wantChains);
    if (ctx.uniform) break;  // one set for every contour: the first attribute stands for all
  }
}

}  // namespace mrg

// The curve set-operation engine (see setop.h). A run builds monotone chains from the fed
// contours, splits every pair of chains at their crossings and merges coincident stretches
// (intersect), cuts the chains into pieces of one winding (transfer), sweeps the pieces upward
// and keeps those whose two sides differ in inside-ness (process bounds), and joins the kept
// pieces into closed contours (output).
//
// Storage: every vertex and chain of a run lives in the run's own arenas, so discarding a run,
// at its normal end, on any error and at the next SETOP_start, releases everything at once.
#include "geometry/setop.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <new>
#include <unordered_map>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQCurves.h"
#include "ZADaduBase/LWQGeometry.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/worktime.h"

namespace {

constexpr double kEps = 0.001;
constexpr double kEps2 = kEps * kEps;
constexpr double kNone = 3.4028234663852886e38;

// Vertex flags.
enum : std::uint32_t {
  V_CUT = 0x1,
  V_EXTREMUM = 0x2,
  V_MARKED = 0x8,
  V_KIND_MASK = 0x30,
  V_STRAIGHT = 0x10,
  V_CUBIC = 0x30,
};

// Chain flags.
enum : std::uint32_t {
  C_HEAD_AT_LAST = 0x1,
  C_TAIL_AT_LAST = 0x2,
  C_UNVISITED = 0x10,
  C_FILLED_RIGHT = 0x20,
};

struct SETOP_VERTEX {
  double x, y;    // the point
  double ix, iy;  // second control of the cubic that ends here
  double ox, oy;  // first control of the cubic that starts here
  SETOP_VERTEX* next;
  std::int32_t winding;  // contribution of the segment that starts here
  std::uint32_t flags;
  bool cubic() const { return (flags & V_KIND_MASK) == V_CUBIC; }
  void set_kind(std::uint32_t k) { flags = (flags & ~V_KIND_MASK) | k; }
};

// One side of a chain during the sweep: a plain value, or winding shares with their weights
// (owned by the side, freed with it when a run is discarded).
struct SETOP_SIDE {
  std::int32_t value = 0;
  bool set = false;
  SETOP_SHARE* shares = nullptr;
  SETOP_SIDE() = default;
  SETOP_SIDE(const SETOP_SIDE&) = delete;
  SETOP_SIDE& operator=(const SETOP_SIDE&) = delete;
  ~SETOP_SIDE() { SETOP_share_free(&shares); }
};

struct SETOP_CHAIN {
  double ylow = 0, yhigh = 0, xlow = 0, xhigh = 0;
  SETOP_VERTEX* first = nullptr;
  SETOP_VERTEX* last = nullptr;
  std::int32_t winding = -1;
  SETOP_SIDE left, right;
  SETOP_CHAIN* head = nullptr;  // neighbour of the same contour at the first vertex
  SETOP_CHAIN* tail = nullptr;  // ... at the last vertex
  std::uint32_t flags = 0;
  int dir = 0;
  std::vector<SETOP_VERTEX*> index;  // the vertices in order (pieces of the sweep)
};

struct Output {
  SETOP_VoidProc begin_output = nullptr, end_output = nullptr;
  SETOP_IndexProc begin_result = nullptr, end_result = nullptr;
  SETOP_VoidProc begin_contour = nullptr;
  SETOP_ClosedProc end_contour = nullptr;
  SETOP_PointProc point = nullptr;
  SETOP_CubicProc cubic = nullptr;
};

struct Run {
  int rule = 0;
  std::uint32_t operands = 0;
  int highest = -1;
  std::deque<SETOP_VERTEX> vertices;
  std::deque<SETOP_CHAIN> chains;
  std::vector<SETOP_VERTEX*> raw;  // the contour being fed
  // The chain builder.
  SETOP_CHAIN* cur = nullptr;
  SETOP_CHAIN* first = nullptr;  // held back until the contour ends
  int first_dir = 0;
  SETOP_CHAIN* prev = nullptr;
  bool prev_at_last = true;
  std::vector<SETOP_CHAIN*> tree;    // chains, x-low order at the intersect phase
  std::vector<SETOP_CHAIN*> band;    // pieces, y-low order
  std::vector<SETOP_CHAIN*> output;  // boundary pieces in the order the sweep retired them
};

Output gOut;
Run* gRun = nullptr;

[[noreturn]] void Fail(int line) { LWQ_Raise(__FILE__, line, kLWQ_ErrorAssertion); }
#define SETOP_FAIL() Fail(__LINE__)

void Discard() {
  delete gRun;
  gRun = nullptr;
}

// Runs an entry's body; any error discards the run before it passes on, a failed allocation
// leaving as 4197.
template <typename Body>
void Guarded(Body&& body) {
  try {
    body();
  } catch (const std::bad_alloc&) {
    Discard();
    LWQ_Raise(__FILE__, __LINE__, kLWQ_ErrorAllocation);
  } catch (...) {
    Discard();
    throw;
  }
}

Run& R() {
  if (!gRun) SETOP_FAIL();
  return *gRun;
}

bool Near(double ax, double ay, double bx, double by) { return std::fabs(ax - bx) < kEps && std::fabs(ay - by) < kEps; }
bool Near(const SETOP_VERTEX* a, const SETOP_VERTEX* b) { return Near(a->x, a->y, b->x, b->y); }
bool Same(const SETOP_VERTEX* a, const SETOP_VERTEX* b) { return a->x == b->x && a->y == b->y; }

// (y, then x) order within the tolerance.
int CmpYX(const SETOP_VERTEX* a, const SETOP_VERTEX* b) {
  if (a->y < b->y - kEps) return -1;
  if (a->y > b->y + kEps) return 1;
  if (a->x < b->x - kEps) return -1;
  if (a->x > b->x + kEps) return 1;
  return 0;
}

SETOP_VERTEX* NewVertex(double x, double y) {
  SETOP_VERTEX& v = R().vertices.emplace_back();
  v = SETOP_VERTEX{x, y, x, y, x, y, nullptr, -1, V_STRAIGHT};
  return &v;
}

SETOP_VERTEX* Copy(const SETOP_VERTEX* v) {
  SETOP_VERTEX& c = R().vertices.emplace_back();
  c = *v;
  c.next = nullptr;
  return &c;
}

SETOP_CHAIN* NewChain() { return &R().chains.emplace_back(); }

void CheckCoordinate(double v) {
  if (!std::isfinite(v) || std::fabs(v) > SETOP_COORDINATE_LIMIT) SETOP_FAIL();
}

// de Casteljau split of the cubic from a to b at t; the new vertex between them.
SETOP_VERTEX* SplitCubic(SETOP_VERTEX* a, SETOP_VERTEX* b, double t) {
  const double x01 = a->x + (a->ox - a->x) * t, y01 = a->y + (a->oy - a->y) * t;
  const double x12 = a->ox + (b->ix - a->ox) * t, y12 = a->oy + (b->iy - a->oy) * t;
  const double x23 = b->ix + (b->x - b->ix) * t, y23 = b->iy + (b->y - b->iy) * t;
  const double x012 = x01 + (x12 - x01) * t, y012 = y01 + (y12 - y01) * t;
  const double x123 = x12 + (x23 - x12) * t, y123 = y12 + (y23 - y12) * t;
  SETOP_VERTEX* s = NewVertex(x012 + (x123 - x012) * t, y012 + (y123 - y012) * t);
  s->ix = x012, s->iy = y012;
  s->ox = x123, s->oy = y123;
  s->set_kind(V_CUBIC);
  s->winding = a->winding;
  a->ox = x01, a->oy = y01;
  b->ix = x23, b->iy = y23;
  return s;
}

// ------------------------------------------------------------------------------------- links

// The link of a chain at one end and whether it meets the neighbour's last vertex.
SETOP_CHAIN*& LinkAt(SETOP_CHAIN* c, bool at_last) { return at_last ? c->tail : c->head; }
bool LinkMeetsLast(const SETOP_CHAIN* c, bool at_last) {
  return (c->flags & (at_last ? C_TAIL_AT_LAST : C_HEAD_AT_LAST)) != 0;
}
void SetLinkMeetsLast(SETOP_CHAIN* c, bool at_last, bool meets_last) {
  const std::uint32_t bit = at_last ? C_TAIL_AT_LAST : C_HEAD_AT_LAST;
  c->flags = meets_last ? (c->flags | bit) : (c->flags & ~bit);
}

void Link(SETOP_CHAIN* a, bool a_last, SETOP_CHAIN* b, bool b_last) {
  if (LinkAt(a, a_last) || LinkAt(b, b_last)) SETOP_FAIL();  // an end linked twice
  LinkAt(a, a_last) = b;
  SetLinkMeetsLast(a, a_last, b_last);
  LinkAt(b, b_last) = a;
  SetLinkMeetsLast(b, b_last, a_last);
}

// Reverses the chain: vertex order, controls, segment kinds and windings, its winding, and its
// links with the neighbours' end bits.
void Reverse(SETOP_CHAIN* c) {
  std::vector<SETOP_VERTEX*> vs;
  for (SETOP_VERTEX* v = c->first; v; v = v->next) vs.push_back(v);
  const std::size_t n = vs.size();
  std::vector<std::uint32_t> kinds(n);
  std::vector<std::int32_t> windings(n);
  for (std::size_t i = 0; i < n; ++i) {
    kinds[i] = vs[i]->flags & V_KIND_MASK;
    windings[i] = vs[i]->winding;
  }
  c->winding = -c->winding;
  for (std::size_t i = 0; i < n; ++i) {
    SETOP_VERTEX* v = vs[i];
    std::swap(v->ix, v->ox);
    std::swap(v->iy, v->oy);
    if (i == 0) {
      v->set_kind(V_STRAIGHT);
      v->winding = c->winding;
    } else {
      v->set_kind(kinds[i - 1]);
      v->winding = -windings[i - 1];
    }
    v->next = i == 0 ? nullptr : vs[i - 1];
  }
  c->first = vs[n - 1];
  c->last = vs[0];
  // The neighbours' links to this chain now meet its other end.
  struct Fix {
    SETOP_CHAIN* n;
    bool n_last;
    bool meets_last;
  };
  std::vector<Fix> fixes;
  for (const bool end : {false, true}) {
    SETOP_CHAIN* nb = LinkAt(c, end);
    if (!nb) continue;
    const bool nb_end = LinkMeetsLast(c, end);
    fixes.push_back(Fix{nb, nb_end, !end});
  }
  for (const Fix& f : fixes) SetLinkMeetsLast(f.n, f.n_last, f.meets_last);
  std::swap(c->head, c->tail);
  const bool h = LinkMeetsLast(c, false), t = LinkMeetsLast(c, true);
  SetLinkMeetsLast(c, false, t);
  SetLinkMeetsLast(c, true, h);
}

// ------------------------------------------------------------------------------ chain building

void StartChain(SETOP_VERTEX* v) {
  Run& r = R();
  SETOP_CHAIN* c = NewChain();
  v->next = nullptr;
  c->first = c->last = v;
  c->xlow = c->xhigh = v->x;
  c->dir = 0;
  c->winding = -1;
  r.cur = c;
}

void Finish(SETOP_CHAIN* c) {
  if (c->dir == -1) Reverse(c);
  c->ylow = c->first->y;
  c->yhigh = c->last->y;
  c->flags |= C_UNVISITED;
  R().tree.push_back(c);
}

// Ends the current chain at its last vertex (a chain of one vertex is not ended).
void EndChain() {
  Run& r = R();
  SETOP_CHAIN* c = r.cur;
  if (!c || c->first == c->last) return;
  if (!r.first) {
    r.first = c;
    r.first_dir = c->dir;
    r.prev = c;
    r.prev_at_last = true;
  } else {
    Link(r.prev, r.prev_at_last, c, false);
    Finish(c);
    r.prev = c;
    r.prev_at_last = c->dir != -1;
  }
  r.cur = nullptr;
}

void Widen(SETOP_CHAIN* c, double x) {
  c->xlow = std::min(c->xlow, x);
  c->xhigh = std::max(c->xhigh, x);
}

// Appends v to the current chain: merged into the last vertex when they coincide, else after
// it, ending the chain first where the direction turns.
void AppendVertex(SETOP_VERTEX* v) {
  Run& r = R();
  SETOP_VERTEX* l = r.cur->last;
  if (Near(l, v)) {
    l->ox = v->ox, l->oy = v->oy;
    l->set_kind(v->flags & V_KIND_MASK);
    l->winding = v->winding;
    l->flags |= v->flags & 0xF;
    return;
  }
  const int d = (l->y < v->y - kEps || (std::fabs(v->y - l->y) <= kEps && v->x - kEps > l->x)) ? 1 : -1;
  if (r.cur->dir != 0 && d != r.cur->dir) {
    // The copy is taken before the ended chain is reversed.
    SETOP_VERTEX* start = Copy(l);
    EndChain();
    StartChain(start);
    l = start;
  }
  SETOP_CHAIN* c = r.cur;
  if (l->cubic()) {
    Widen(c, l->ox);
    Widen(c, v->ix);
  }
  Widen(c, v->x);
  l->next = v;
  v->next = nullptr;
  c->last = v;
  c->dir = d;
}

// The first parameter in (1e-6, 0.999999) where the cubic from l to v turns in y, or -1.
double TurningPoint(const SETOP_VERTEX* l, const SETOP_VERTEX* v) {
  const double y0 = l->y, y1 = l->oy, y2 = v->iy, y3 = v->y;
  const bool ordered = (y0 <= y3) ? (y0 <= y1 && y1 <= y2 && y2 <= y3) : (y0 >= y1 && y1 >= y2 && y2 >= y3);
  if (ordered) return -1;
  const double a = y3 - 3 * y2 + 3 * y1 - y0, b = 2 * (y0 - 2 * y1 + y2), c = y1 - y0;
  double roots[2];
  const int n = std::min(LWQ_SolveQuadratic(c, b, a, roots), 2);
  if (n == 2 && roots[1] < roots[0]) std::swap(roots[0], roots[1]);
  for (int i = 0; i < n; ++i)
    if (roots[i] > 1e-6 && roots[i] < 0.999999) return roots[i];
  return -1;
}

// Appends v, splitting a cubic segment at the heights where it turns so that every chain rises
// monotonically (a cubic with two turning points is split at both).
void Feed(SETOP_VERTEX* v) {
  Run& r = R();
  for (int guard = 0; guard < 4; ++guard) {
    SETOP_VERTEX* l = r.cur->last;
    if (!l->cubic()) break;
    const double t = TurningPoint(l, v);
    if (t < 0) break;
    SETOP_VERTEX* s = SplitCubic(l, v, t);
    if (Near(s, l)) {
      // The first half is negligible: the segment keeps its second half.
      l->ox = s->ox, l->oy = s->oy;
      continue;
    }
    if (Near(s, v)) {
      // The second half is negligible: the segment keeps its first half.
      v->ix = s->ix, v->iy = s->iy;
      continue;
    }
    s->flags = (s->flags & V_KIND_MASK) | V_EXTREMUM;
    AppendVertex(s);
    SETOP_VERTEX* start = Copy(s);
    EndChain();
    StartChain(start);
  }
  AppendVertex(v);
}

// Builds the chains of one contour (its vertices in order; the loop is closed by a copy of the
// first vertex) and puts them into the chain tree.
void BuildChains(const std::vector<SETOP_VERTEX*>& vs) {
  Run& r = R();
  r.first = nullptr;
  r.prev = nullptr;
  r.prev_at_last = true;
  SETOP_VERTEX* closing = Copy(vs[0]);
  StartChain(vs[0]);
  for (std::size_t i = 1; i < vs.size(); ++i) Feed(vs[i]);
  Feed(closing);
  SETOP_CHAIN* fc = r.first;
  SETOP_CHAIN* c = r.cur;
  r.cur = nullptr;
  if (!fc) return;  // the whole contour runs one way: it has no area
  const bool run = c && c->first != c->last;
  if (run && c->dir == r.first_dir) {
    // The last run continues the first chain: the two become one chain.
    SETOP_VERTEX* joint = fc->first;
    c->last->ox = joint->ox, c->last->oy = joint->oy;
    c->last->set_kind(joint->flags & V_KIND_MASK);
    c->last->winding = joint->winding;
    c->last->flags |= joint->flags & 0xF;
    c->last->next = joint->next;
    fc->first = c->first;
    Widen(fc, c->xlow);
    Widen(fc, c->xhigh);
    if (r.prev != fc) Link(r.prev, r.prev_at_last, fc, false);
  } else {
    if (run) {
      Link(r.prev, r.prev_at_last, c, false);
      Finish(c);
      r.prev = c;
      r.prev_at_last = c->dir != -1;
    }
    // The first chain starts exactly where the contour's last run ends.
    const SETOP_VERTEX* end = r.prev_at_last ? r.prev->last : r.prev->first;
    if (r.prev != fc) {
      fc->first->x = end->x, fc->first->y = end->y;
      Widen(fc, end->x);
      Link(r.prev, r.prev_at_last, fc, false);
    }
  }
  fc->dir = r.first_dir;
  Finish(fc);
}

// The crossings of two segments, from the kernel's Bezier intersection service: plain meetings,
// or the two ends of a stretch the segments share (marked), with a further crossing.

struct Hit {
  double ta, tb;
  double x, y;
  bool mark;  // an end of a stretch where the segments coincide
};

struct Seg {
  int degree;  // 1 or 3
  LWQ_TPoint p[4];
};

void SegmentHits(const Seg& a, const Seg& b, std::vector<Hit>& out) {
  out.clear();
  double ta[kLWQ_MaxIntersections], tb[kLWQ_MaxIntersections];
  LWQ_TPoint at[kLWQ_MaxIntersections];
  const int n = LWQ_BezierIntersect(a.p, a.degree, b.p, b.degree, ta, tb, at);
  if (n == kLWQ_Overlap || n == kLWQ_OverlapAndCross) {
    if (Near(at[0].x, at[0].y, at[1].x, at[1].y)) {
      // A stretch that shrinks to one point is one meeting.
      out.push_back(Hit{ta[0], tb[0], at[0].x, at[0].y, false});
    } else {
      out.push_back(Hit{ta[0], tb[0], at[0].x, at[0].y, true});
      out.push_back(Hit{ta[1], tb[1], at[1].x, at[1].y, true});
    }
    if (n == kLWQ_OverlapAndCross) out.push_back(Hit{ta[2], tb[2], at[2].x, at[2].y, false});
    return;
  }
  for (int i = 0; i < n && i < kLWQ_MaxIntersections; ++i) out.push_back(Hit{ta[i], tb[i], at[i].x, at[i].y, false});
}

// ----------------------------------------------------------------------------- intersect phase

Seg SegOf(const SETOP_VERTEX* a, const SETOP_VERTEX* b) {
  Seg s;
  if (a->cubic()) {
    s.degree = 3;
    s.p[0] = {a->x, a->y}, s.p[1] = {a->ox, a->oy}, s.p[2] = {b->ix, b->iy}, s.p[3] = {b->x, b->y};
  } else {
    s.degree = 1;
    s.p[0] = {a->x, a->y}, s.p[1] = {b->x, b->y}, s.p[2] = s.p[3] = s.p[1];
  }
  return s;
}

void SegBox(const Seg& s, double box[4]) {
  box[0] = box[2] = s.p[0].x;
  box[1] = box[3] = s.p[0].y;
  for (int i = 1; i <= s.degree; ++i) {
    box[0] = std::min(box[0], s.p[i].x), box[2] = std::max(box[2], s.p[i].x);
    box[1] = std::min(box[1], s.p[i].y), box[3] = std::max(box[3], s.p[i].y);
  }
}

// The vertex of a at an end that the contour's own chain b joins there: such a joint is no
// crossing.
bool IsJoint(const SETOP_CHAIN* a, const SETOP_VERTEX* va, const SETOP_CHAIN* b, const SETOP_VERTEX* vb) {
  for (const bool ea : {false, true}) {
    if (va != (ea ? a->last : a->first)) continue;
    const SETOP_CHAIN* n = ea ? a->tail : a->head;
    if (n != b) continue;
    const bool eb = LinkMeetsLast(a, ea);
    if (vb == (eb ? b->last : b->first)) return true;
  }
  return false;
}

// Splits the segment from s to e at the hits (in the order of their parameter on it), moving
// each split vertex exactly onto its hit; the pieces inside a coinciding stretch take
// `stretch_winding`.
void SplitAt(SETOP_VERTEX* s, SETOP_VERTEX* e, std::vector<std::pair<double, const Hit*>>& at,
             std::int32_t stretch_winding) {
  std::sort(at.begin(), at.end(), [](const auto& p, const auto& q) { return p.first < q.first; });
  const std::int32_t w = s->winding;
  SETOP_VERTEX* cur = s;
  double tprev = 0;
  bool inside = false;
  for (const auto& [t, h] : at) {
    SETOP_VERTEX* v;
    const double tl = tprev >= 1 ? 1 : (t - tprev) / (1 - tprev);
    if (tl <= 1e-12 || Near(h->x, h->y, cur->x, cur->y)) {
      v = cur;
    } else if (tl >= 1 - 1e-12 || Near(h->x, h->y, e->x, e->y)) {
      v = e;
    } else if (cur->cubic()) {
      v = SplitCubic(cur, e, tl);
      v->next = e;
      cur->next = v;
    } else {
      v = NewVertex(h->x, h->y);
      v->winding = cur->winding;
      v->next = e;
      cur->next = v;
    }
    // The control points follow the vertex they belong to.
    const double dx = h->x - v->x, dy = h->y - v->y;
    v->x = h->x, v->y = h->y;
    v->ix += dx, v->iy += dy, v->ox += dx, v->oy += dy;
    if (!h->mark) v->flags |= V_CUT;
    if (h->mark) inside = !inside;
    if (v != e) v->winding = inside ? stretch_winding : w;
    if (v != cur) {
      cur = v;
      tprev = std::max(tprev, t);
    }
  }
  if (inside) SETOP_FAIL();  // a stretch without its closing end
}

void Crossings(SETOP_CHAIN* ca, SETOP_VERTEX* a, SETOP_CHAIN* cb, SETOP_VERTEX* b, std::vector<Hit>& hits) {
  if (a->winding == 0 || b->winding == 0) return;
  const Seg sa = SegOf(a, a->next), sb = SegOf(b, b->next);
  double ba[4], bb[4];
  SegBox(sa, ba);
  SegBox(sb, bb);
  if (ba[0] > bb[2] + kEps || bb[0] > ba[2] + kEps || ba[1] > bb[3] + kEps || bb[1] > ba[3] + kEps) return;
  SegmentHits(sa, sb, hits);
  if (hits.empty()) return;
  if (hits.size() == 1 && !hits[0].mark &&
      ((hits[0].ta == 0 && hits[0].tb == 1) || (hits[0].ta == 1 && hits[0].tb == 0)))
    return;  // the segments only touch end to start
  // Snapping onto vertical and horizontal lines.
  for (Hit& h : hits) {
    const bool inner_b = h.tb > 0 && h.tb<1, inner_a = h.ta> 0 && h.ta < 1;
    if (sa.degree == 1 && inner_b) {
      if (sa.p[0].x == sa.p[1].x) h.x = sa.p[0].x;
      if (sa.p[0].y == sa.p[1].y) h.y = sa.p[0].y;
    }
    if (sb.degree == 1 && inner_a) {
      if (sb.p[0].x == sb.p[1].x) h.x = sb.p[0].x;
      if (sb.p[0].y == sb.p[1].y) h.y = sb.p[0].y;
    }
  }
  // Touches at joints of one contour's own chains are no crossings.
  std::vector<Hit> kept;
  for (const Hit& h : hits) {
    const bool end_a = h.ta == 0 || h.ta == 1, end_b = h.tb == 0 || h.tb == 1;
    if (!h.mark && end_a && end_b && IsJoint(ca, h.ta == 0 ? a : a->next, cb, h.tb == 0 ? b : b->next)) continue;
    kept.push_back(h);
  }
  if (kept.empty()) return;
  const std::int32_t wa = a->winding, wb = b->winding;
  SETOP_VERTEX* ea = a->next;
  SETOP_VERTEX* eb = b->next;
  std::vector<std::pair<double, const Hit*>> at;
  for (const Hit& h : kept) at.emplace_back(h.ta, &h);
  SplitAt(a, ea, at, wa + wb);
  at.clear();
  for (const Hit& h : kept) at.emplace_back(h.tb, &h);
  SplitAt(b, eb, at, 0);
}

void Coincident(SETOP_VERTEX* a, SETOP_VERTEX* b) {
  if (a->winding == 0 || b->winding == 0) return;
  if ((a->flags & V_KIND_MASK) != (b->flags & V_KIND_MASK)) return;
  SETOP_VERTEX* ea = a->next;
  SETOP_VERTEX* eb = b->next;
  if (!Near(a, b) || !Near(ea, eb)) return;
  if (a->cubic() && (!Near(a->ox, a->oy, b->ox, b->oy) || !Near(ea->ix, ea->iy, eb->ix, eb->iy))) return;
  b->x = a->x, b->y = a->y, b->ox = a->ox, b->oy = a->oy;
  eb->x = ea->x, eb->y = ea->y, eb->ix = ea->ix, eb->iy = ea->iy;
  a->winding += b->winding;
  b->winding = 0;
}

void PairWalk(SETOP_CHAIN* ca, SETOP_CHAIN* cb, bool crossings, std::vector<Hit>& hits) {
  SETOP_VERTEX* a = ca->first;
  SETOP_VERTEX* b = cb->first;
  if (!a->next || !b->next) SETOP_FAIL();  // a chain without a second vertex
  if (CmpYX(a, b) <= 0) {
    while (a->next && CmpYX(a->next, b) < 0) a = a->next;
  } else {
    while (b->next && CmpYX(b->next, a) < 0) b = b->next;
  }
  while (a->next && b->next) {
    SETOP_VERTEX* ea = a->next;
    SETOP_VERTEX* eb = b->next;
    if (crossings)
      Crossings(ca, a, cb, b, hits);
    else
      Coincident(a, b);
    while (a->next != ea) a = a->next;
    while (b->next != eb) b = b->next;
    const int c = CmpYX(ea, eb);
    if (c <= 0) a = ea;
    if (c >= 0) b = eb;
  }
}

void IntersectPhase() {
  Run& r = R();
  std::stable_sort(r.tree.begin(), r.tree.end(),
                   [](const SETOP_CHAIN* p, const SETOP_CHAIN* q) { return p->xlow < q->xlow; });
  const double n = static_cast<double>(std::max<std::size_t>(r.tree.size(), 1));
  std::vector<Hit> hits;
  for (const bool crossings : {true, false}) {
    WT_map(crossings ? 0.9 : 0.1, n);
    for (std::size_t i = 0; i < r.tree.size(); ++i) {
      SETOP_CHAIN* a = r.tree[i];
      for (std::size_t j = i + 1; j < r.tree.size(); ++j) {
        SETOP_CHAIN* b = r.tree[j];
        if (b->xlow > a->xhigh + kEps) break;
        if (a->ylow > b->yhigh + kEps || b->ylow > a->yhigh + kEps) continue;
        PairWalk(a, b, crossings, hits);
      }
      WT_add(1);
    }
    WT_endmap();
  }
}

// ------------------------------------------------------------------------------ transfer phase

// The winding of the segment at one end of a chain.
std::int32_t EndWinding(const SETOP_CHAIN* c, bool at_last) {
  if (!at_last) return c->first->winding;
  const SETOP_VERTEX* before = c->first;
  while (before->next && before->next != c->last) before = before->next;
  return before->winding;
}

// Marks the chain's end vertices where the contour's winding changes across a joint (a
// neighbour joined at the same end runs the other way, so its winding counts negated).
void MarkJoints(SETOP_CHAIN* c) {
  for (const bool end : {false, true}) {
    const SETOP_CHAIN* n = LinkAt(c, end);
    if (!n) continue;
    const bool n_end = LinkMeetsLast(c, end);
    std::int32_t w = EndWinding(n, n_end);
    if (n_end == end) w = -w;
    if (w != EndWinding(c, end)) (end ? c->last : c->first)->flags |= V_CUT;
  }
}

void AddPiece(SETOP_VERTEX* s, SETOP_VERTEX* e) {
  Run& r = R();
  e->next = nullptr;
  if (s->winding == 0 || s == e) return;
  e->winding = s->winding;
  SETOP_CHAIN* c = NewChain();
  c->first = s;
  c->last = e;
  c->winding = s->winding;
  if (e->y < s->y) {
    c->dir = -1;
    Reverse(c);
  }
  c->xlow = c->xhigh = c->first->x;
  for (SETOP_VERTEX* v = c->first; v; v = v->next) {
    c->index.push_back(v);
    Widen(c, v->x);
    if (v->next && v->cubic()) {
      Widen(c, v->ox);
      Widen(c, v->next->ix);
    }
  }
  c->ylow = c->first->y;
  c->yhigh = c->last->y;
  r.band.push_back(c);
}

void TransferPhase() {
  Run& r = R();
  for (SETOP_CHAIN* c : r.tree) MarkJoints(c);
  for (SETOP_CHAIN* c : r.tree) {
    SETOP_VERTEX* s = c->first;
    SETOP_VERTEX* v = s->next;
    while (v && v->next) {
      SETOP_VERTEX* following = v->next;
      if ((v->flags & (V_CUT | V_EXTREMUM)) || v->winding != s->winding) {
        v->flags |= V_CUT;
        SETOP_VERTEX* start = Copy(v);
        start->next = following;
        AddPiece(s, v);
        s = start;
      }
      v = following;
    }
    if (v) AddPiece(s, v);
  }
  r.tree.clear();
  std::stable_sort(r.band.begin(), r.band.end(),
                   [](const SETOP_CHAIN* p, const SETOP_CHAIN* q) { return p->ylow < q->ylow; });
}

// --------------------------------------------------------------------------------- the sweep

// The x of a piece at height y.
double XAt(const SETOP_CHAIN* c, double y) {
  if (c->ylow == c->yhigh) return (c->xlow + c->xhigh) / 2;
  const std::vector<SETOP_VERTEX*>& ix = c->index;
  // The first vertex at or above y.
  auto it = std::lower_bound(ix.begin(), ix.end(), y, [](const SETOP_VERTEX* v, double h) { return v->y < h; });
  if (it == ix.end()) return ix.back()->x;
  if ((*it)->y == y) return (*it)->x;
  if (it == ix.begin()) return (*it)->x;
  const SETOP_VERTEX* a = *(it - 1);
  const SETOP_VERTEX* b = *it;
  if (!a->cubic()) {
    const double dy = b->y - a->y;
    if (dy <= 0) return b->x;
    return a->x + (b->x - a->x) * (y - a->y) / dy;
  }
  const LWQ_TPoint cp[4] = {{a->x, a->y}, {a->ox, a->oy}, {b->ix, b->iy}, {b->x, b->y}};
  double t[3];
  LWQ_TPoint at[3];
  if (LWQ_BezierAtY(cp, 3, y, t, at) > 0) return at[0].x;
  if (std::fabs(a->y - y) < kEps) return a->x;
  if (std::fabs(b->y - y) < kEps) return b->x;
  if (y < std::min(a->y, b->y) || y > std::max(a->y, b->y)) SETOP_FAIL();  // no point at that height
  // The piece rises monotonically: where rounding hides the root, bisection finds the height.
  double lo = 0, hi = 1;
  const bool rising = b->y >= a->y;
  for (int k = 0; k < 60; ++k) {
    const double mid = (lo + hi) / 2;
    if ((LWQ_BezierPoint(cp, mid).y < y) == rising)
      lo = mid;
    else
      hi = mid;
  }
  return LWQ_BezierPoint(cp, (lo + hi) / 2).x;
}

// -1 when p comes before q in the active order, 1 after, 0 when they cannot be told apart.
int ActiveOrder(const SETOP_CHAIN* p, const SETOP_CHAIN* q) {
  if (q->xlow > p->xhigh) return -1;
  if (p->xlow > q->xhigh) return 1;
  const double c = std::max(p->ylow, q->ylow), b = std::min(p->yhigh, q->yhigh);
  if (b < c) return 0;
  if (b == c) {
    const double xp = XAt(p, c), xq = XAt(q, c);
    return xp < xq ? -1 : (xp > xq ? 1 : 0);
  }
  double ys[22];
  ys[0] = (b + c) / 2;
  for (int k = 1; k <= 19; ++k) ys[k] = c + (b - c) * k / 20;
  ys[20] = b;
  ys[21] = c;
  double xp[22], xq[22];
  for (int k = 0; k < 22; ++k) {
    xp[k] = XAt(p, ys[k]);
    xq[k] = XAt(q, ys[k]);
    if (xp[k] < xq[k] - kEps) return -1;
    if (xp[k] > xq[k] + kEps) return 1;
  }
  for (int k = 0; k < 22; ++k) {
    if (xp[k] < xq[k]) return -1;
    if (xp[k] > xq[k]) return 1;
  }
  return 0;
}

void Record(SETOP_SIDE& side, std::int32_t value, const SETOP_CHAIN* c, double y, double y_next) {
  const double h = c->yhigh - c->ylow;
  if (!side.set || h <= 0) {
    side.value = value;
    side.set = true;
    return;
  }
  if (!side.shares) {
    if (value == side.value) return;
    SETOP_share_add(&side.shares, side.value, static_cast<float>((y - c->ylow) / h));
  }
  SETOP_share_add(&side.shares, value, static_cast<float>((std::min(c->yhigh, y_next) - y) / h));
}

std::int32_t Resolve(SETOP_SIDE& side) { return side.shares ? SETOP_share_resolve(&side.shares) : side.value; }

bool Inside(int rule, std::int32_t w) { return rule == 1 ? w != 0 : (rule == 2 ? w > 0 : w < 0); }

void SweepPhase() {
  Run& r = R();
  std::vector<SETOP_CHAIN*> active;
  std::size_t next = 0;
  WT_map(0.35, static_cast<double>(std::max<std::size_t>(r.band.size(), 1)));
  double y = r.band.empty() ? kNone : r.band[0]->ylow;
  for (;;) {
    while (next < r.band.size() && r.band[next]->ylow <= y) {
      SETOP_CHAIN* c = r.band[next++];
      auto pos = std::upper_bound(active.begin(), active.end(), c,
                                  [](const SETOP_CHAIN* n, const SETOP_CHAIN* a) { return ActiveOrder(n, a) < 0; });
      active.insert(pos, c);
      c->flags &= ~C_UNVISITED;
      WT_add(1);
    }
    double y_next = next < r.band.size() ? r.band[next]->ylow : kNone;
    for (const SETOP_CHAIN* c : active) y_next = std::min(y_next, c->yhigh);
    if (y_next == kNone) break;
    std::int32_t w = 0;
    for (SETOP_CHAIN* c : active) {
      Record(c->left, w, c, y, y_next);
      Record(c->right, w + c->winding, c, y, y_next);
      if (c->yhigh > y) w += c->winding;
    }
    std::size_t keep = 0;
    for (SETOP_CHAIN* c : active) {
      if (c->yhigh > y_next) {
        active[keep++] = c;
        continue;
      }
      const bool in_left = Inside(r.rule, Resolve(c->left)), in_right = Inside(r.rule, Resolve(c->right));
      if (in_left != in_right) {
        if (in_right)
          c->flags |= C_FILLED_RIGHT;
        else
          c->flags &= ~C_FILLED_RIGHT;
        r.output.push_back(c);
      }
    }
    active.resize(keep);
    y = y_next;
  }
  WT_endmap();
}

// ---------------------------------------------------------------------------- output phase

struct OutVertex {
  double x, y, ix, iy, ox, oy;
  std::uint32_t flags;
  bool cubic() const { return (flags & V_KIND_MASK) == V_CUBIC; }
};

std::vector<OutVertex> Vertices(const SETOP_CHAIN* c) {
  std::vector<OutVertex> out;
  for (const SETOP_VERTEX* v = c->first; v; v = v->next)
    out.push_back(OutVertex{v->x, v->y, v->ix, v->iy, v->ox, v->oy, v->flags});
  return out;
}

// The same path run backwards: controls swapped, each vertex taking its predecessor's kind.
void ReversePath(std::vector<OutVertex>& vs) {
  const std::size_t n = vs.size();
  std::vector<std::uint32_t> kinds(n);
  for (std::size_t i = 0; i < n; ++i) kinds[i] = vs[i].flags & V_KIND_MASK;
  std::reverse(vs.begin(), vs.end());
  for (std::size_t i = 0; i < n; ++i) {
    OutVertex& v = vs[i];
    std::swap(v.ix, v.ox);
    std::swap(v.iy, v.oy);
    // vs[i] was at n - 1 - i; its new out segment is the old segment that ended at it.
    const std::uint32_t k = (i + 1 < n) ? kinds[n - 2 - i] : V_STRAIGHT;
    v.flags = (v.flags & ~V_KIND_MASK) | k;
  }
}

struct PointKey {
  std::uint64_t x, y;
  bool operator==(const PointKey&) const = default;
};
struct PointKeyHash {
  std::size_t operator()(const PointKey& k) const {
    return std::hash<std::uint64_t>()(k.x * 0x9E3779B97F4A7C15ull ^ k.y);
  }
};
PointKey KeyOf(double x, double y) {
  PointKey k;
  x += 0.0, y += 0.0;  // -0 and +0 are one point
  std::memcpy(&k.x, &x, 8);
  std::memcpy(&k.y, &y, 8);
  return k;
}

int ClassOf(std::uint32_t flags) {
  if (flags & V_CUT) return SETOP_CLASS_CUT;
  if (flags & V_MARKED) return SETOP_CLASS_MARKED;
  if (flags & V_EXTREMUM) return SETOP_CLASS_EXTREMUM;
  return SETOP_CLASS_PLAIN;
}

void Emit(std::vector<OutVertex>& path, bool filled_right) {
  if (filled_right) ReversePath(path);
  // The closing vertex stands for the first.
  OutVertex& last = path.back();
  last.ox = path[0].ox, last.oy = path[0].oy;
  last.flags = (last.flags & ~V_KIND_MASK) | (path[0].flags & V_KIND_MASK) | (path[0].flags & 0xF);
  path.erase(path.begin());
  if (path.size() < 2) return;
  if (gOut.begin_contour) gOut.begin_contour();
  if (gOut.point) gOut.point(path[0].x, path[0].y, ClassOf(path[0].flags));
  for (std::size_t i = 0; i < path.size(); ++i) {
    const OutVertex& a = path[i];
    const OutVertex& b = path[(i + 1) % path.size()];
    if (a.cubic()) {
      if (gOut.cubic) gOut.cubic(a.ox, a.oy, b.ix, b.iy, b.x, b.y, ClassOf(b.flags));
    } else if (gOut.point) {
      gOut.point(b.x, b.y, ClassOf(b.flags));
    }
  }
  if (gOut.end_contour) gOut.end_contour(1);
}

void OutputPhase() {
  Run& r = R();
  const std::size_t n = r.output.size();
  WT_map(0.15, static_cast<double>(std::max<std::size_t>(n, 1)));
  if (gOut.begin_output) gOut.begin_output();
  if (gOut.begin_result) gOut.begin_result(0);
  std::vector<char> used(n, 0);
  // Ends by exact point: (chain, first end?) in list order.
  std::unordered_map<PointKey, std::vector<std::pair<std::size_t, bool>>, PointKeyHash> ends;
  for (std::size_t i = 0; i < n; ++i) {
    ends[KeyOf(r.output[i]->first->x, r.output[i]->first->y)].emplace_back(i, true);
    ends[KeyOf(r.output[i]->last->x, r.output[i]->last->y)].emplace_back(i, false);
  }
  auto bit = [&](std::size_t i) { return (r.output[i]->flags & C_FILLED_RIGHT) != 0; };
  auto append = [&](std::vector<OutVertex>& path, std::size_t i, bool reversed) {
    used[i] = 1;
    WT_add(1);
    std::vector<OutVertex> vs = Vertices(r.output[i]);
    if (reversed) ReversePath(vs);
    OutVertex& l = path.back();
    const OutVertex& f = vs.front();
    if (Near(l.x, l.y, f.x, f.y)) {
      l.x = (l.x + f.x) / 2, l.y = (l.y + f.y) / 2;
      l.ox = f.ox, l.oy = f.oy;
      l.flags = (l.flags & ~V_KIND_MASK) | (f.flags & V_KIND_MASK) | (f.flags & 0xF);
      path.insert(path.end(), vs.begin() + 1, vs.end());
    } else {
      l.flags = (l.flags & ~V_KIND_MASK) | V_STRAIGHT;
      l.ox = l.x, l.oy = l.y;
      path.insert(path.end(), vs.begin(), vs.end());
    }
  };
  std::size_t start = 0;
  for (;;) {
    while (start < n && used[start]) ++start;
    if (start >= n) break;
    const bool side = bit(start);
    used[start] = 1;
    WT_add(1);
    std::vector<OutVertex> path = Vertices(r.output[start]);
    for (;;) {
      const OutVertex& l = path.back();
      if (l.x == path[0].x && l.y == path[0].y) break;
      // Exact join.
      std::size_t best = n;
      bool best_rev = false;
      auto it = ends.find(KeyOf(l.x, l.y));
      if (it != ends.end())
        for (const auto& [i, is_first] : it->second) {
          if (used[i] || i >= best) continue;
          if (is_first == (bit(i) == side)) best = i, best_rev = !is_first;
        }
      if (best < n) {
        append(path, best, best_rev);
        continue;
      }
      // Nearest join, widening the radius.
      bool close = false;
      for (double rad = kEps2;; rad *= 100) {
        double best_d = kNone;
        bool all_within = true;
        auto leaves_outnumber = [&](double x, double y) {
          int leave = (path[0].x == x && path[0].y == y) ? 1 : 0, arrive = 0;
          for (std::size_t i = 0; i < n; ++i) {
            if (used[i]) continue;
            const SETOP_CHAIN* c = r.output[i];
            const bool eq = bit(i) == side;
            if (c->first->x == x && c->first->y == y) (eq ? leave : arrive) += 1;
            if (c->last->x == x && c->last->y == y) (eq ? arrive : leave) += 1;
          }
          return leave > arrive;
        };
        auto consider = [&](double x, double y, std::size_t i, bool rev, bool own) {
          const double d = (x - l.x) * (x - l.x) + (y - l.y) * (y - l.y);
          if (d >= rad) {
            all_within = false;
            return;
          }
          if (d >= best_d || !leaves_outnumber(x, y)) return;
          best_d = d;
          best = own ? n + 1 : i;
          best_rev = rev;
        };
        best = n;
        consider(path[0].x, path[0].y, n, false, true);
        for (std::size_t i = 0; i < n; ++i) {
          if (used[i]) continue;
          const SETOP_CHAIN* c = r.output[i];
          if (bit(i) == side)
            consider(c->first->x, c->first->y, i, false, false);
          else
            consider(c->last->x, c->last->y, i, true, false);
        }
        if (best < n) break;
        if (best == n + 1 || all_within || rad > 1e300) {
          close = true;
          break;
        }
      }
      if (close) break;
      append(path, best, best_rev);
    }
    // Force-close.
    OutVertex& l = path.back();
    OutVertex& f = path[0];
    if (!(l.x == f.x && l.y == f.y)) {
      if (Near(l.x, l.y, f.x, f.y)) {
        const double x = (l.x + f.x) / 2, y = (l.y + f.y) / 2;
        l.x = f.x = x, l.y = f.y = y;
      } else {
        l.flags = (l.flags & ~V_KIND_MASK) | V_STRAIGHT;
        l.ox = l.x, l.oy = l.y;
        path.push_back(OutVertex{f.x, f.y, f.x, f.y, f.x, f.y, V_STRAIGHT});
      }
    }
    Emit(path, side);
  }
  if (gOut.end_result) gOut.end_result(0);
  if (gOut.end_output) gOut.end_output();
  WT_endmap();
}

}  // namespace

// ------------------------------------------------------------------------------- the interface

void SETOP_set_output(SETOP_VoidProc begin_output, SETOP_VoidProc end_output, SETOP_IndexProc begin_result,
                      SETOP_IndexProc end_result, SETOP_VoidProc begin_contour, SETOP_ClosedProc end_contour,
                      SETOP_PointProc point, SETOP_CubicProc cubic) {
  gOut = Output{begin_output, end_output, begin_result, end_result, begin_contour, end_contour, point, cubic};
}

void SETOP_start(int fill_rule) {
  Discard();
  Guarded([&] {
    gRun = new Run;
    gRun->rule = fill_rule;
  });
}

void SETOP_operand(int operand) {
  Guarded([&] {
    Run& r = R();
    if (operand < 0 || operand >= 32) SETOP_FAIL();
    r.operands |= 1u << operand;
    r.highest = std::max(r.highest, operand);
  });
}

void SETOP_contour(int operand) {
  Guarded([&] {
    Run& r = R();
    if (operand < 0 || operand >= 32) SETOP_FAIL();
    r.raw.clear();
  });
}

void SETOP_point(double x, double y, int marked) {
  Guarded([&] {
    Run& r = R();
    CheckCoordinate(x);
    CheckCoordinate(y);
    SETOP_VERTEX* v = NewVertex(x, y);
    if (marked) v->flags |= V_MARKED;
    r.raw.push_back(v);
  });
}

void SETOP_curve(double c1x, double c1y, double c2x, double c2y, double x, double y, int marked) {
  Guarded([&] {
    Run& r = R();
    if (r.raw.empty()) SETOP_FAIL();  // a curve without a current point
    for (const double v : {c1x, c1y, c2x, c2y, x, y}) CheckCoordinate(v);
    SETOP_VERTEX* l = r.raw.back();
    l->ox = c1x, l->oy = c1y;
    l->set_kind(V_CUBIC);
    SETOP_VERTEX* v = NewVertex(x, y);
    v->ix = c2x, v->iy = c2y;
    if (marked) v->flags |= V_MARKED;
    r.raw.push_back(v);
  });
}

void SETOP_end_contour(int /*closed*/) {
  Guarded([&] {
    Run& r = R();
    std::vector<SETOP_VERTEX*> vs;
    vs.swap(r.raw);
    if (vs.size() < 2) return;
    SETOP_VERTEX* first = vs.front();
    SETOP_VERTEX* last = vs.back();
    if (!Same(first, last)) {
      // Closed by a straight segment back to the first point.
      first->ix = first->x, first->iy = first->y;
      last->set_kind(V_STRAIGHT);
      last->ox = last->x, last->oy = last->y;
    } else {
      if (vs.size() == 2) {
        if (!first->cubic()) return;  // collapses to one point
        SETOP_VERTEX* m = SplitCubic(first, last, 0.5);
        vs.insert(vs.begin() + 1, m);
      }
      // The last vertex takes over the first one.
      last->ox = first->ox, last->oy = first->oy;
      last->set_kind(first->flags & V_KIND_MASK);
      last->flags |= first->flags & V_MARKED;
      vs.erase(vs.begin());
    }
    for (SETOP_VERTEX* v : vs) v->winding = -1;
    BuildChains(vs);
  });
}

void SETOP_process() {
  LWQ_TExceptionModeScope mode(0);
  Guarded([&] {
    R();
    const int level = WT_map_level(1.0, 1.0);
    try {
      WT_map(0.5, 1.0);
      IntersectPhase();
      WT_endmap();
      TransferPhase();
      SweepPhase();
      OutputPhase();
    } catch (...) {
      WT_endmap_to_level(level);
      throw;
    }
    WT_endmap_to_level(level);
  });
  Discard();
}

void SETOP_discard() { Discard(); }

int SETOP_idle() { return gRun ? 0 : 1; }

void SETOP_share_add(SETOP_SHARE** list, std::int32_t value, float weight) {
  SETOP_SHARE** at = list;
  for (; *at; at = &(*at)->next)
    if ((*at)->value == value) {
      (*at)->weight += weight;
      return;
    }
  *at = new SETOP_SHARE{value, weight, nullptr};
}

std::int32_t SETOP_share_resolve(SETOP_SHARE** list) {
  std::int32_t best = 0;
  float weight = 0;
  for (const SETOP_SHARE* s = *list; s; s = s->next)
    if (s->weight > weight) best = s->value, weight = s->weight;
  SETOP_share_free(list);
  return best;
}

void SETOP_share_free(SETOP_SHARE** list) {
  while (SETOP_SHARE* s = *list) {
    *list = s->next;
    delete s;
  }
}

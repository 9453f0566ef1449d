// Path reduction: pieces of dense points fitted by lines and cubics within the tolerance.
// Records are produced with one record of delay, so that a corner found at the start of a
// piece can still move the end of the previous piece's last record onto it.
#include "geometry/reduce.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/worktime.h"
#include "containers/egenlist.h"
#include "geometry/fsegment.h"
#include "geometry/kglue.h"
#include "geometry/segrec.h"
#include "tools/cntools.h"
#include "tools/contour.h"

namespace {

[[noreturn]] void Raise(int line) { LWQ_Raise("reduce", line, kLWQ_ErrorAssertion); }

using namespace segrec_math;
inline double Len(P a) { return std::sqrt(Len2(a)); }

P UnitOr10(P v) {
  const double l = Len(v);
  return l < 1e-30 ? P{1, 0} : v * (1 / l);
}
// Within 0.001 of zero in both coordinates, or a squared cross product below 1e-6 times the
// squared length of either: opposite directions count as parallel.
bool Parallel(P a, P b) {
  if ((std::fabs(a.x) <= 0.001 && std::fabs(a.y) <= 0.001) || (std::fabs(b.x) <= 0.001 && std::fabs(b.y) <= 0.001))
    return true;
  const double c = Cross(a, b);
  return c * c < 1e-6 * Dot(a, a) || c * c < 1e-6 * Dot(b, b);
}
bool LineCross(P p, P a, P q, P b, P* x) {
  const double den = Cross(a, b);
  if (den == 0) return false;
  const double u = Cross(q - p, b) / den;
  if (!std::isfinite(u)) return false;
  *x = p + a * u;
  return true;
}

double gTol = 0.01, gTol2 = 0.0001;

// The edit-point builder reads the segment list directly: a segment's start, second point, third
// point, flags and fractions sit where an edit point keeps its previous point, point, curve end,
// flags and r1, r2.
static_assert(sizeof(FSEGMENT) == sizeof(CNT_EDIT_POINT) &&
              offsetof(FSEGMENT, p) == offsetof(CNT_EDIT_POINT, previous) &&
              offsetof(FSEGMENT, flags) == offsetof(CNT_EDIT_POINT, flags) &&
              offsetof(FSEGMENT, t1) == offsetof(CNT_EDIT_POINT, r1));

using FP = LWQ_FPoint;
FP ToF(P p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }

// The builder of one path: the output list of curve segments, the held record (the last one
// produced, appended only when the next one comes or at the result), the pending vertex and
// the first vertex, both kept as floats like the records.
struct ListDelete {
  void operator()(ELIST* list) const { ELIST_destroy(&list); }
};
struct Builder {
  std::unique_ptr<ELIST, ListDelete> out{EL_new_segments()};
  FSEGMENT held{};
  bool produced = false;
  std::optional<FP> pending, firstVertex;
  bool firstPiece = true;
  P start, startTangent, endTangent;
};
std::optional<Builder> gB;

void SetPending(P p) {
  gB->pending = ToF(p);
  if (!gB->produced) gB->firstVertex = gB->pending;
}

// Every point written gets mark 2 (smooth) except the corners that pending vertices make,
// which get mark 0 on both sides.
void Produce(FSEGMENT r) {
  Builder& b = *gB;
  if (b.pending) {
    if (b.produced) {
      FSEGMENT& h = b.held;
      h.p[FSEG_kind(&h) == FSEG_CURVE ? 2 : 1] = *b.pending;
      FSEG_set_end_mark(&h, 0);
    }
    r.p[0] = *b.pending;
    FSEG_set_start_mark(&r, 0);
    b.pending.reset();
  }
  if (b.produced) ELIST_append(b.out.get(), &b.held);
  b.held = r;
  b.produced = true;
}

FSEGMENT LineRec(P s, P e) {
  FSEGMENT r;
  FSEG_make_line(&r, ToF(s), ToF(e), FSEG_NEW_MARK, FSEG_NEW_MARK);
  return r;
}
FSEGMENT CurveRec(P s, P k, P e, double f1, double f2) {
  FSEGMENT r;
  FSEG_make_curve(&r, ToF(s), ToF(k), ToF(e), f1, f2, FSEG_NEW_MARK, FSEG_NEW_MARK);
  return r;
}

using Piece = REDUCE_PIECE;

P CubicPoint(const P c[4], double u) {
  const double s = 1 - u;
  return c[0] * (s * s * s) + c[1] * (3 * s * s * u) + c[2] * (3 * s * u * u) + c[3] * (u * u * u);
}

struct Fit {
  double f1 = 1, f2 = 1;
};

// The cubic fit of points i..j against tangents t1, t2 with tangent intersection c. Answers the
// fit, or nothing with the split point in *split.
std::optional<Fit> FitCubic(const Piece& pc, std::vector<double>& par, int i, int j, P t1, P t2, P c, double T,
                            int* split) {
  const int n = j - i + 1;
  const int middle = i + (n + 1) / 2 - 1;
  const P pi = pc.points[i], pj = pc.points[j];
  if (Dot(t1, c - pi) <= 0 || Dot(t2, pj - c) <= 0) {
    *split = middle;
    return std::nullopt;
  }
  const double li = Len(c - pi), lj = Len(c - pj);
  std::optional<Fit> good;
  for (int iteration = 0; iteration < 200; ++iteration) {
    const double first = par[i], span = par[j] - par[i];
    if (!(span > 0)) Raise(__LINE__);
    double c11 = 0, c12 = 0, c22 = 0, x1 = 0, x2 = 0;
    for (int k = i; k <= j; ++k) {
      const double u = (par[k] - first) / span, s = 1 - u;
      const double b0 = s * s * s, b1 = 3 * u * s * s, b2 = 3 * u * u * s, b3 = u * u * u;
      const P a1 = t1 * b1, a2 = t2 * b2;
      const P r = pc.points[k] - (pi * (b0 + b1) + pj * (b2 + b3));
      c11 += b1 * b1;
      c12 += Dot(a1, a2);
      c22 += b2 * b2;
      x1 += Dot(a1, r);
      x2 += Dot(a2, r);
    }
    const double det = c11 * c22 - c12 * c12;
    Fit f;
    if (det >= 1e-12) {
      const double al1 = (x1 * c22 - x2 * c12) / det, al2 = (x2 * c11 - x1 * c12) / det;
      f.f1 = static_cast<float>(std::clamp(al1 / li, 0.0, 1.0));
      f.f2 = static_cast<float>(std::clamp(-al2 / lj, 0.0, 1.0));
    }
    const P cp[4] = {pi, pi + (c - pi) * f.f1, pj + (c - pj) * f.f2, pj};
    double E = 0;
    for (int k = i + 1; k < j; ++k) {
      const P q = CubicPoint(cp, (par[k] - first) / span) - pc.points[k];
      const double e = Dot(q, q);
      E = std::max(E, e);
    }
    for (int k = i + 1; k <= j; ++k) {
      const P a = pc.points[k - 1], b = pc.points[k], ab = b - a;
      if (std::fabs(ab.x) <= 0.001 && std::fabs(ab.y) <= 0.001) continue;
      const P q = CubicPoint(cp, ((par[k - 1] + par[k]) / 2 - first) / span);
      const double d = Cross(ab, q - a);
      const double e = d * d / Dot(ab, ab);
      E = std::max(E, e);
    }
    if (E >= T) {
      if (E >= gTol2 && !good) {
        *split = middle;
        return std::nullopt;
      }
      return good ? good : f;
    }
    T = E * 2 / 3;
    if (E < gTol2) {
      if (E < 0.000001) return f;
      good = f;
    }
    // Newton re-parameterisation of the interior points.
    for (int k = i + 1; k < j; ++k) {
      const double u = (par[k] - first) / span, s = 1 - u;
      const P q = CubicPoint(cp, u);
      const P d1 = (cp[1] - cp[0]) * (3 * s * s) + (cp[2] - cp[1]) * (6 * s * u) + (cp[3] - cp[2]) * (3 * u * u);
      const P d2 = (cp[2] - cp[1] * 2 + cp[0]) * (6 * s) + (cp[3] - cp[2] * 2 + cp[1]) * (6 * u);
      const P w = q - pc.points[k];
      const double l = Dot(w, d1), m = Dot(w, d2) + Dot(d1, d1);
      if (std::fabs(l) * 1e-6 > std::fabs(m)) continue;
      double np = first + (u - l / m) * span;
      np = std::max(np, par[k - 1] + 0.001);
      np = std::min(np, par[k + 1] - 0.001);
      par[k] = np;
    }
  }
  if (good) return good;
  *split = middle;
  return std::nullopt;
}

void FitRange(const Piece& pc, int i, int j, P t1, P t2, double T, int depth);

void SplitAt(const Piece& pc, int i, int j, int k, P t1, P t2, double T, int depth) {
  if (k <= i || k >= j) k = i + (j - i) / 2;
  if (k <= i || k >= j) {
    Produce(LineRec(pc.points[i], pc.points[j]));
    return;
  }
  const P tk = UnitOr10(pc.points[k + 1] - pc.points[k - 1]);
  FitRange(pc, i, k, t1, tk, T, depth + 1);
  FitRange(pc, k, j, tk, t2, T, depth + 1);
}

void FitRange(const Piece& pc, int i, int j, P t1, P t2, double T, int depth) {
  const int n = j - i + 1;
  if (n < 2) return;
  const P pi = pc.points[i], pj = pc.points[j];
  if (std::fabs(pi.x - pj.x) <= gTol && std::fabs(pi.y - pj.y) <= gTol) {
    bool all = true;
    for (int k = i; k <= j && all; ++k)
      all = std::fabs(pc.points[k].x - pi.x) <= gTol && std::fabs(pc.points[k].y - pi.y) <= gTol;
    if (all) {
      SetPending(pj);
      return;
    }
    return SplitAt(pc, i, j, i + (n + 1) / 2 - 1, t1, t2, T, depth);
  }
  if (Cross(t1, t2) == 0) {
    if (n > 2) {
      const double first = pc.parameters[i], span = pc.parameters[j] - pc.parameters[i];
      double best = -1;
      int at = -1;
      for (int k = i + 1; k < j; ++k) {
        const double u = span > 0 ? (pc.parameters[k] - first) / span : 0.5;
        const P q = pi + (pj - pi) * u - pc.points[k];
        const double e = Dot(q, q);
        if (e >= gTol2 && e >= best) {
          best = e;
          at = k;
        }
      }
      if (at >= 0) return SplitAt(pc, i, j, at, t1, t2, T, depth);
    }
    Produce(LineRec(pi, pj));
    return;
  }
  P c;
  if (!LineCross(pi, t1, pj, t2, &c)) Raise(__LINE__);
  if (n == 2) {
    SetPending(pi);
    Produce(LineRec(pi, pj));
    SetPending(pj);
    return;
  }
  std::vector<double> par(pc.parameters);  // the fit's copy; the caller's stay as they are
  int split = -1;
  const std::optional<Fit> f = depth > 60 ? std::nullopt : FitCubic(pc, par, i, j, t1, t2, c, T, &split);
  if (f) {
    const P h1 = pi + (c - pi) * f->f1, h2 = pj + (c - pj) * f->f2;
    const bool startCorner = std::fabs(h1.x - pi.x) <= 0.001 && std::fabs(h1.y - pi.y) <= 0.001;
    const bool endCorner = std::fabs(h2.x - pj.x) <= 0.001 && std::fabs(h2.y - pj.y) <= 0.001;
    if (startCorner) SetPending(pi);
    Produce(CurveRec(pi, c, pj, f->f1, f->f2));
    if (endCorner) SetPending(pj);
    return;
  }
  if (depth > 60) {
    Produce(LineRec(pi, pj));
    return;
  }
  SplitAt(pc, i, j, split, t1, t2, T, depth);
}

// Collapses runs of points closer than the tolerance to the run's first point into their
// average (points and parameters); the piece's first and last points stay where they are.
void MergeClose(Piece& pc) {
  const int n = static_cast<int>(pc.points.size());
  Piece out;
  int i = 0;
  while (i < n) {
    int j = i + 1;
    while (j < n && Len(pc.points[j] - pc.points[i]) < gTol) ++j;
    if (j - i == 1) {
      out.points.push_back(pc.points[i]);
      out.parameters.push_back(pc.parameters[i]);
    } else if (i == 0 && j == n) {
      // Every point within the tolerance of the first: one point.
      out.points.push_back(pc.points[0]);
      out.parameters.push_back(pc.parameters[0]);
    } else if (j == n) {
      // The run reaches the last point, which stays.
      out.points.push_back(pc.points[n - 1]);
      out.parameters.push_back(pc.parameters[n - 1]);
    } else if (i == 0) {
      out.points.push_back(pc.points[0]);
      out.parameters.push_back(pc.parameters[0]);
    } else {
      P sum{0, 0};
      double ps = 0;
      for (int k = i; k < j; ++k) {
        sum = sum + pc.points[k];
        ps += pc.parameters[k];
      }
      out.points.push_back(sum * (1.0 / (j - i)));
      out.parameters.push_back(ps / (j - i));
    }
    i = j;
  }
  pc = std::move(out);
}

using ProgressMap = WT_TRange;

}  // namespace

void REDUCE_defaults() {
  gTol = 0.01;
  gTol2 = 0.0001;
}

double REDUCE_set_tolerance(double x) {
  gTol = x;
  gTol2 = x * x;
  return gTol2;
}

double REDUCE_tolerance() { return gTol; }

void REDUCE_begin() { gB.emplace(); }

void REDUCE_add_piece(const std::vector<LWQ_TPoint>& points, LWQ_TPoint a, LWQ_TPoint b) {
  if (!gB || points.empty()) Raise(__LINE__);
  for (const P& p : points)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) Raise(__LINE__);
  LWQ_TExceptionModeScope mode(0);
  const P t1 = UnitOr10(a), t2 = UnitOr10(b);
  Piece pc;
  pc.points = points;
  pc.parameters.resize(points.size());
  double total = 0;
  for (std::size_t k = 1; k < points.size(); ++k) {
    total += Len(points[k] - points[k - 1]);
    pc.parameters[k] = total;
  }
  ProgressMap progress(1, total > 0 ? total : 1);
  MergeClose(pc);
  Builder& bd = *gB;
  const int n = static_cast<int>(pc.points.size());
  if (n >= 2) {
    const P p0 = pc.points[0], pn = pc.points[n - 1];
    if (bd.firstPiece) {
      bd.start = p0;
      bd.startTangent = t1;
      bd.firstPiece = false;
    } else if (!Parallel(t1, bd.endTangent)) {
      SetPending(p0);
    }
    bd.endTangent = t2;
    bool straight = true;
    const P chord = pn - p0;
    const double cl = Len(chord);
    for (int k = 1; k < n - 1 && straight; ++k) {
      const double dist = cl > 0 ? std::fabs(Cross(chord, pc.points[k] - p0)) / cl : Len(pc.points[k] - p0);
      straight = dist < gTol;
    }
    if (straight) {
      P x;
      if (n == 2 && std::fabs(Dot(t1, t2)) * 0.001 < std::fabs(Cross(t1, t2)) && LineCross(p0, t1, pn, t2, &x))
        Produce(CurveRec(p0, x, pn, 2.0 / 3, 2.0 / 3));
      else
        Produce(LineRec(p0, pn));
    } else {
      FitRange(pc, 0, n - 1, t1, t2, 3.4028234663852886e38, 0);
    }
  } else {
    SetPending(pc.points[0]);
  }
  WT_add(total > 0 ? total : 1);
}

void REDUCE_add_piece(ELIST* points, LWQ_TPoint a, LWQ_TPoint b) {
  if (!points || points->element_size != sizeof(EL_POINT)) Raise(__LINE__);
  std::vector<LWQ_TPoint> v;
  v.reserve(static_cast<std::size_t>(std::max(0, ELIST_count(points))));
  ELIST_iterator it;
  ELIST_iter_first(&it, points);
  void* e = nullptr;
  while (ELIST_iter_next(&it, &e)) {
    const EL_POINT& q = *static_cast<const EL_POINT*>(e);
    v.push_back({q.x, q.y});
  }
  REDUCE_add_piece(v, a, b);
}

void REDUCE_close() {
  if (!gB) return;
  Builder& b = *gB;
  if (!b.firstPiece && !Parallel(b.endTangent, b.startTangent)) SetPending(b.start);
  if (b.produced) {
    const std::optional<FP> v = b.firstVertex ? b.firstVertex : b.pending;
    if (v) {
      FSEGMENT* first = b.out->first ? static_cast<FSEGMENT*>(ELIST_element(b.out->first)) : &b.held;
      first->p[0] = *v;
      FSEG_set_start_mark(first, 0);
      b.held.p[FSEG_kind(&b.held) == FSEG_CURVE ? 2 : 1] = *v;
      FSEG_set_end_mark(&b.held, 0);
    }
    b.pending.reset();
  }
  // The list is marked closed: a ring, which the records appended later join.
  if (!b.out->circular) ELIST_make_circular(b.out.get());
}

const ELIST* REDUCE_output() { return gB ? gB->out.get() : nullptr; }

OBJ* REDUCE_result() {
  if (!gB) return nullptr;
  Builder b = std::move(*gB);
  gB.reset();
  // Nothing produced: the held record is stale and stays out; the contour is empty.
  if (b.produced)
    ELIST_append(b.out.get(), &b.held);
  else
    ELIST_open_ring(b.out.get());
  return CNT_from_edit_points(b.out.get());
}

namespace {
// The checks of a public fit: a builder, a range inside the piece, parameters for every point.
void CheckRange(const REDUCE_PIECE& piece, std::size_t parameters, int i, int j) {
  if (!gB) Raise(__LINE__);
  if (parameters < piece.points.size()) Raise(__LINE__);
  if (i < 0 || j < i || static_cast<std::size_t>(j) >= piece.points.size()) Raise(__LINE__);
}
}  // namespace

void REDUCE_fit(const REDUCE_PIECE& piece, int i, int j, LWQ_TPoint t1, LWQ_TPoint t2, double threshold) {
  CheckRange(piece, piece.parameters.size(), i, j);
  FitRange(piece, i, j, t1, t2, threshold, 0);
}

int REDUCE_fit_cubic(const REDUCE_PIECE& piece, std::vector<double>& parameters, int i, int j, LWQ_TPoint t1,
                     LWQ_TPoint t2, LWQ_TPoint c, double threshold, double* f1, double* f2, int* split) {
  if (parameters.size() < piece.points.size() || i < 0 || j < i || static_cast<std::size_t>(j) >= piece.points.size())
    Raise(__LINE__);
  int at = -1;
  const std::optional<Fit> f = FitCubic(piece, parameters, i, j, t1, t2, c, threshold, &at);
  if (split) *split = f ? -1 : at;
  if (f) {
    if (f1) *f1 = f->f1;
    if (f2) *f2 = f->f2;
  }
  return f ? 1 : 0;
}

// The scan converter.
//
// Edges are records of the current memory zone, bucketed by the row where they start; rows
// are scanned top to bottom with an active list sorted by the edges' integer x at the row's
// centre. Edges wholly left of the clip only add their winding to a per-row counter (32-bit,
// so any number of them is counted). Coordinates are kept in double precision from the
// clamped input, and every x is clamped to the clip before it becomes an integer.
#include "compositing/cvscan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQGeometry.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/worktime.h"
#include "reuse/reuse_zone.h"
#include "tools/rendercontext.h"

namespace {

constexpr int kInitialRows = 4096;
constexpr int kSaveDepth = 16;
constexpr double kCoordinateLimit = 1e15;                 // input coordinates are clamped to this
constexpr std::int64_t kMaxRows = std::int64_t(1) << 26;  // the tallest row table made
constexpr double kTouchFlatness = 1.0 / 64;               // curves in touching mode, in pixels
constexpr double kDropoutFlatness = 1.0 / 32;             // curves for the dropout control
// The most segments the dropout control keeps of one path: a path of more (a glyph hundreds of
// thousands of pixels tall, say) has no part thin enough to need the control, and is scanned
// without it.
constexpr size_t kDropoutSegments = size_t(1) << 20;
// The most crossings of centre lines the control weighs in one direction (the same: a path
// that crosses more is no small glyph).
constexpr size_t kDropoutCrossings = size_t(1) << 22;

enum EdgeKind : int { kLine = 1, kCurve = 2 };

struct Edge {
  Edge* next;
  int x;  // at the current row's centre, clamped to the clip
  int kind;
  int winding;      // +1 upwards (towards smaller y), -1 downwards
  int centreFirst;  // rows whose centre the edge crosses: centreFirst .. centreEnd - 1
  int centreEnd;
  int lastRow;            // the last row the edge is active in (inclusive)
  double xt, yt, xb, yb;  // top and bottom end
  double c[8];            // curve control points, top to bottom
  double t;               // the curve parameter of the last solve
  double slope;           // lines: dx / dy (0 for a horizontal one); curves: a bound of |dP/dt|
};

struct Row {
  Edge* head;
  std::int32_t winding;  // summed winding of edges wholly left of the clip
};

struct Box {
  int y0, y1, x0, x1;
};

// A segment of the pending path in pixels, kept for the dropout control.
struct Segment {
  double x0, y0, x1, y1;
  int contour;  // the number of the contour (sub-path) it belongs to
};

struct Saved {
  Box outer, inner;
  int antialias, mode, grid, dropout;
  double gx, gxo, gy, gyo, flatness;
  // The pending path set aside by a save that keeps it.
  int kept;
  Row* rows;
  int rowsCount;
  ZONE* zone;
  ZONE* defaultZone;
  int pFirst, pEnd, earlyReject;
  std::vector<Segment> segments;
  bool tooMany;
  std::vector<std::array<int, 3>> extraRuns;
};

// Edges of the default zone are carved from blocks of kEdgeBlock records (one zone call per
// block; each record can still be given back on its own, the zone takes blocks by size). The
// block in use is forgotten whenever the default zone is replaced or reset.
constexpr int kEdgeBlock = 64;
static_assert(sizeof(Edge) % 16 == 0, "records are carved at the zone's granularity");
struct Carve {
  ZONE* zone = nullptr;
  Edge* next = nullptr;
  int left = 0;
};

struct State {
  bool ready = false;
  Row* rows = nullptr;
  std::int64_t capacity = 0;
  Box outer{0, 4095, 0, 4095}, inner{0, 4095, 0, 4095}, clip{0, 4095, 0, 4095};
  double cx = 0, cy = 0;     // current point (snapped with a grid)
  double ux = 0, uy = 0;     // the unsnapped current point
  int pFirst = 0, pEnd = 0;  // pending rows, empty when pFirst >= pEnd
  int mode = 2;
  int antialias = 0;
  int grid = 0;
  double gx = 1, gxo = 0, gy = 1, gyo = 0;
  double flatness = 1.0;
  int earlyReject = 1;
  int dropout = 0;
  // With dropout control: every segment of the pending path in pixels (curves flattened), and
  // the pixels the control adds, as (row, column) in row order.
  std::vector<Segment> segments;
  int contours = 0;
  bool recording = true;  // off while a curve already recorded goes on as a line
  bool tooMany = false;   // the path had more than kDropoutSegments segments
  std::vector<std::pair<int, int>> dropouts;
  size_t dropoutAt = 0;  // the first added pixel of the row being scanned
  // Off: the path input makes no edges, only the dropout control's segments (CVSCAN_set_edges).
  bool edges = true;
  // Pixels given with the pending path (CVSCAN_add_runs) as (row, first, last column), sorted
  // by the scan.
  std::vector<std::array<int, 3>> extraRuns;
  size_t extraAt = 0;  // the first given run of the row being scanned
  ZONE* defaultZone = nullptr;
  ZONE* zone = nullptr;
  LWQ_TRowFunction rowFn = nullptr;
  LWQ_TSpanFunction spanFn = nullptr;
  std::vector<Edge*> active;
  std::vector<int> spans;                      // touching mode: intervals of a row
  std::vector<std::pair<int, int>> intervals;  // the same as pairs, sorted (kept between rows)
  Saved stack[kSaveDepth];
  int depth = 0;
  // The shape of the pending path while it is one contour of whole-pixel lines along the axes:
  // its start, segment count, the direction of the last segment (1 along x, 2 along y) and its
  // box; plain turns false for anything else (curves, a grid, a second contour, a fraction).
  struct Shape {
    bool plain = true, started = false;
    int segments = 0, last = 0;
    double sx = 0, sy = 0, x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  } shape;
  Carve carve;  // the edge block in use (NewEdge)
  // CVSCAN_fill_bitmap's bitmap, its row, its paint and the box of the spans it was given.
  LWQ_TBitmap* into = nullptr;
  int intoRow = 0, intoPaint = 1, intoAny = 0;
  int touched[4] = {};
  // The block CVSCAN_take_bitmap fills, its current row and its clip's first row and column.
  std::uint8_t* takeRows = nullptr;
  int takeRow = 0, takeY0 = 0, takeX0 = 0, takeWidth = 0;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  // A render context's converter gives back its row table and its default zone (the edges).
  ~State() {
    LWQ_Free(rows, size_t(capacity) * sizeof(Row));
    zone_delete(defaultZone);
  }
};

// One converter per render context (the calling thread's render).
inline State& S() { return RENDER_context_part<State>(kRENDER_PartScan); }

double Clamp(double v) { return std::clamp(v, -kCoordinateLimit, kCoordinateLimit); }

// A double bounded to [lo, hi] as an int (NaN gives lo).
int Bounded(double v, int lo, int hi) {
  if (!(v >= lo)) return lo;
  if (v > hi) return hi;
  return static_cast<int>(v);
}

// The hot helpers take the converter's state from their caller (one look-up of the context).
bool Pending(const State& s) { return s.pFirst < s.pEnd; }
bool Pending() { return Pending(S()); }

void Widen(State& s, int first, int end) {
  if (first >= end) return;
  if (!Pending(s)) {
    s.pFirst = first;
    s.pEnd = end;
  } else {
    s.pFirst = std::min(s.pFirst, first);
    s.pEnd = std::max(s.pEnd, end);
  }
}

Row& RowAt(State& s, int r) { return s.rows[std::int64_t(r) - s.clip.y0]; }
Row& RowAt(int r) { return RowAt(S(), r); }

void ForgetCarve();

void NewDefaultZone() {
  State& s = S();
  const bool current = s.zone == s.defaultZone;
  ForgetCarve();
  zone_delete(s.defaultZone);
  s.defaultZone = zone_new(2, 65536);
  if (!s.defaultZone) LWQ_RAISE(kLWQ_ErrorAllocation);
  if (current || !s.zone) s.zone = s.defaultZone;
}

void ForgetCarve() { S().carve = Carve{}; }

Edge* NewEdge(State& s) {
  Edge* e;
  if (s.zone == s.defaultZone) {
    if (s.carve.zone != s.zone || s.carve.left == 0) {
      void* p = zone_alloc(s.zone, kEdgeBlock * sizeof(Edge));
      if (!p) LWQ_RAISE(kLWQ_ErrorAllocation);
      s.carve = Carve{s.zone, static_cast<Edge*>(p), kEdgeBlock};
    }
    e = s.carve.next++;
    --s.carve.left;
  } else {
    void* p = zone_alloc(s.zone, sizeof(Edge));
    if (!p) LWQ_RAISE(kLWQ_ErrorAllocation);
    e = static_cast<Edge*>(p);
  }
  return e;  // MakeEdge sets every field it reads later
}

void Release(Edge* e) { zone_release(S().zone, e, sizeof(Edge)); }

// Drops the pending path: records, row heads and counters, the active list.
void Clear(bool eachRecord) {
  State& s = S();
  const bool reset = !eachRecord && s.zone == s.defaultZone;
  if (Pending()) {
    const int first = std::max(s.pFirst, s.clip.y0), end = std::min(s.pEnd, s.clip.y1);
    for (int r = first; r < end; ++r) {
      Row& row = RowAt(r);
      if (!reset)
        for (Edge* e = row.head; e;) {
          Edge* next = e->next;
          Release(e);
          e = next;
        }
      row.head = nullptr;
      row.winding = 0;
    }
  }
  if (!reset)
    for (Edge* e : s.active) Release(e);
  s.active.clear();
  s.segments.clear();
  s.recording = true;
  s.tooMany = false;
  s.dropouts.clear();
  s.dropoutAt = 0;
  s.extraRuns.clear();
  s.extraAt = 0;
  s.pFirst = s.pEnd = 0;
  s.earlyReject = 1;
  s.shape = State::Shape{};
  if (reset) {
    // Every record of the default zone goes at once; its chunks stay for the next path.
    ForgetCarve();
    zone_reset(s.defaultZone);
  }
}

bool Whole(double v) { return v == std::floor(v); }

// How near a pixel boundary an edge of the touching mode may come without touching the pixel
// beyond it.
constexpr double kTouchSlack = 1.0 / 256;

// The shape record of the pending path: a new contour, a line, anything else.
void ShapeMove(double x, double y) {
  State::Shape& h = S().shape;
  if (h.segments > 0) h.plain = false;
  h.started = true;
  h.sx = x, h.sy = y;
}

void ShapeLine(double ax, double ay, double bx, double by) {
  State& s = S();
  State::Shape& h = s.shape;
  if (!h.plain) return;
  const int direction = ay == by && ax != bx ? 1 : ax == bx && ay != by ? 2 : 0;
  if (!h.started || s.grid || direction == 0 || direction == h.last || !Whole(bx) || !Whole(by) || !Whole(ax) ||
      !Whole(ay)) {
    h.plain = false;
    return;
  }
  if (h.segments == 0) h.x0 = h.x1 = ax, h.y0 = h.y1 = ay;
  h.x0 = std::min(h.x0, bx), h.x1 = std::max(h.x1, bx), h.y0 = std::min(h.y0, by), h.y1 = std::max(h.y1, by);
  h.last = direction;
  ++h.segments;
}

void EnsureReady() {
  if (!S().ready) CVSCAN_init();
}

void ApplyClip() {
  State& s = S();
  if (Pending() || !s.active.empty()) Clear(false);  // the rows are keyed by the clip
  // Bounds far inside the int range keep every x0 - 1 and x1 + 1 defined.
  constexpr int kLimit = 1 << 30;
  s.clip = Box{std::clamp(s.inner.y0, -kLimit, kLimit), std::clamp(s.inner.y1, -kLimit, kLimit),
               std::clamp(s.inner.x0, -kLimit, kLimit), std::clamp(s.inner.x1, -kLimit, kLimit)};
  const std::int64_t height = std::max<std::int64_t>(0, std::int64_t(s.clip.y1) - s.clip.y0);
  if (height > s.capacity) {
    if (height > kMaxRows) LWQ_RAISE(kLWQ_ErrorAllocation);
    void* grown = LWQ_Realloc(s.rows, size_t(s.capacity) * sizeof(Row), size_t(height) * sizeof(Row));
    if (!grown) LWQ_RAISE(kLWQ_ErrorAllocation);
    s.rows = static_cast<Row*>(grown);
    std::memset(s.rows + s.capacity, 0, size_t(height - s.capacity) * sizeof(Row));
    s.capacity = height;
  }
  if (s.antialias > 0) s.mode = 2;
}

inline __attribute__((always_inline)) bool Inside(int rule, std::int64_t w) {
  switch (rule) {
    case 0:
      return (w & 1) != 0;
    case 2:
      return w > 0;
    case 3:
      return w < 0;
    case 4:
      return (w & 1) == 0;
    case 5:
      return w == 0;
    case 6:
      return w <= 0;
    case 7:
      return w >= 0;
    default:
      return w != 0;
  }
}

// ---------------------------------------------------------------- curves

double Bern(const double* v, double t) {
  const double u = 1 - t;
  return u * u * u * v[0] + 3 * u * u * t * v[2] + 3 * u * t * t * v[4] + t * t * t * v[6];
}
double BernDy(const double* c, double t) {
  const double u = 1 - t;
  return 3 * (u * u * (c[3] - c[1]) + 2 * u * t * (c[5] - c[3]) + t * t * (c[7] - c[5]));
}

// The x of a top-to-bottom, y-monotonic cubic at y, by Newton steps kept inside a bracket.
double CurveX(Edge* e, double y) {
  const double* c = e->c;
  if (y <= c[1]) return c[0];
  if (y >= c[7]) return c[6];
  double lo = 0, hi = 1, t = std::clamp(e->t, 0.0, 1.0);
  for (int i = 0; i < 80; ++i) {
    const double f = Bern(c + 1, t) - y;
    if (f < 0)
      lo = t;
    else
      hi = t;
    const double d = BernDy(c, t);
    double next = d > 1e-30 ? t - f / d : 0.5 * (lo + hi);
    if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
    // Done when the step moves the point by less than 1e-9 pixel (the speed bound times the
    // step), or the bracket has closed.
    if (std::fabs(next - t) * e->slope < 1e-9 || std::fabs(next - t) < 1e-13 || hi - lo < 1e-15) {
      t = next;
      break;
    }
    t = next;
  }
  e->t = t;
  return Bern(c, t);
}

// Inlined into the rows' loops: a line's x is a few operations; only a curve takes a call.
inline __attribute__((always_inline)) double EdgeX(Edge* e, double y) {
  if (e->kind == kCurve) return CurveX(e, y);
  if (e->yb == e->yt) return e->xt;
  return e->xt + (e->xb - e->xt) * ((y - e->yt) / (e->yb - e->yt));
}

// floor(x + 0.5) bounded to x0 - 1 .. x1 (NaN gives x0 - 1), without a library call.
int ClampX(const Box& b, double x) {
  const double v = x + 0.5;
  if (!(v >= double(b.x0) - 1)) return b.x0 - 1;
  if (v >= double(b.x1)) return b.x1;
  int i = static_cast<int>(v);
  return double(i) > v ? i - 1 : i;
}

// ---------------------------------------------------------------- edge making

// Adds a winding to the counters of rows first .. end - 1 (inside the clip).
void AddToCounters(State& s, int first, int end, int winding) {
  for (int r = first; r < end; ++r) RowAt(s, r).winding += winding;
  Widen(s, first, end);
}

void Insert(State& s, Edge* e, int bucketRow) {
  Row& row = RowAt(s, bucketRow);
  e->next = row.head;
  row.head = e;
}

// A line or y-monotonic curve piece from its top (xt, yt) to its bottom (xb, yb).
void MakeEdge(double xt, double yt, double xb, double yb, int winding, const double* curve, double minX, double maxX) {
  State& s = S();
  const Box& b = s.clip;
  if (b.y0 >= b.y1 || b.x0 >= b.x1) return;
  // Rows whose centre the edge crosses: floor(y + 0.5) on both sides of zero, so that a shape
  // moved by whole pixels covers the same pixels moved (rounding halves away from zero would
  // take the row whose centre a shape only starts on, at negative rows alone).
  const int centreFirst = Bounded(std::floor(yt + 0.5), b.y0, b.y1);
  const int centreEnd = Bounded(std::floor(yb + 0.5), b.y0, b.y1);
  int first = centreFirst, last = centreEnd - 1;
  if (s.mode == 3) {
    // Touching: every row the edge passes through, also rows whose centre it misses. A row
    // the edge only reaches on its boundary, or within a 256th of a pixel of it, is not passed
    // through (an edge ending at y = 161 touches row 160, not 161): a shape on whole pixels
    // keeps its size, and its extent does not hang on the last bits of a coordinate (a job
    // saved and read again, a matrix of rounded entries).
    if (minX >= b.x1) return;
    first = Bounded(std::floor(yt + kTouchSlack), b.y0, b.y1);
    last = Bounded(std::ceil(yb - kTouchSlack) - 1, b.y0 - 1, b.y1 - 1);
    if (maxX < b.x0) {
      AddToCounters(s, centreFirst, centreEnd, winding);
      return;
    }
    if (first > last) return;
  } else {
    if (centreFirst >= centreEnd) return;
    if (minX > b.x1 - 0.5) return;  // right of every pixel centre of the clip
    if (maxX < b.x0 + 0.5) {        // left of every pixel centre
      AddToCounters(s, centreFirst, centreEnd, winding);
      return;
    }
  }
  Edge* e = NewEdge(s);
  e->next = nullptr;
  e->x = 0;
  e->kind = curve ? kCurve : kLine;
  e->winding = winding;
  e->centreFirst = centreFirst;
  e->centreEnd = centreEnd;
  e->lastRow = last;
  e->xt = xt;
  e->yt = yt;
  e->xb = xb;
  e->yb = yb;
  if (curve) std::memcpy(e->c, curve, sizeof e->c);
  e->t = 0;
  if (curve) {
    double speed = 0;
    for (int i = 0; i < 6; ++i) speed = std::max(speed, 3 * std::fabs(curve[i + 2] - curve[i]));
    e->slope = speed;
  } else {
    e->slope = yb == yt ? 0.0 : (xb - xt) / (yb - yt);
  }
  Insert(s, e, first);
  Widen(s, first, last + 1);
}

void LineEdge(double x0, double y0, double x1, double y1) {
  const int winding = y1 > y0 ? -1 : 1;
  if (y1 < y0) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  MakeEdge(x0, y0, x1, y1, winding, nullptr, std::min(x0, x1), std::max(x0, x1));
}

// Flattening callback state.
struct FlatLine {
  double x, y;
};
void FlatTo(float x, float y, void* data) {
  FlatLine* f = static_cast<FlatLine*>(data);
  LineEdge(f->x, f->y, x, y);
  f->x = x;
  f->y = y;
}

void CurveEdges(const double p[8]) {
  if (S().mode == 3) {
    // Touching mode takes curves as fine polylines.
    const float q[8] = {float(p[0]), float(p[1]), float(p[2]), float(p[3]),
                        float(p[4]), float(p[5]), float(p[6]), float(p[7])};
    FlatLine f{p[0], p[1]};
    LWQ_BezierFlatten(q, FlatTo, &f, kTouchFlatness);
    if (f.x != p[6] || f.y != p[7]) LineEdge(f.x, f.y, p[6], p[7]);
    return;
  }
  TBezierCurve c = LWQ_BezierInit({p[0], p[1]}, {p[2], p[3]}, {p[4], p[5]}, {p[6], p[7]}, 1e-9);
  double cuts[4] = {0, 0, 0, 0};
  const int n = LWQ_BezierExtremaY(&c, cuts + 1);
  cuts[n + 1] = 1.0;
  for (int i = 0; i <= n; ++i) {
    if (!(cuts[i + 1] > cuts[i])) continue;
    TBezierCurve piece;
    LWQ_BezierSubCurve(&piece, &c, cuts[i], cuts[i + 1]);
    double v[8] = {piece.P[0].x, piece.P[0].y, piece.P[1].x, piece.P[1].y,
                   piece.P[2].x, piece.P[2].y, piece.P[3].x, piece.P[3].y};
    const int winding = v[7] > v[1] ? -1 : 1;
    if (v[7] < v[1]) {
      double r[8] = {v[6], v[7], v[4], v[5], v[2], v[3], v[0], v[1]};
      std::memcpy(v, r, sizeof v);
    }
    if (v[1] == v[7]) {
      if (S().mode == 3) LineEdge(v[0], v[1], v[6], v[7]);
      continue;
    }
    const double minX = std::min({v[0], v[2], v[4], v[6]}), maxX = std::max({v[0], v[2], v[4], v[6]});
    MakeEdge(v[0], v[1], v[6], v[7], winding, v, minX, maxX);
  }
}

double Snap(double v, double step, double origin) {
  if (!(step != 0.0) || !std::isfinite(step)) return v;
  return Clamp(std::round((v - origin) / step) * step + origin);
}

// Whether all the points (x, y pairs) lie above, below or right of the clip (with margins).
bool Rejected(const Box& b, const double* p, int n, double my, double mx) {
  bool above = true, below = true, right = true;
  for (int i = 0; i < n; ++i) {
    const double x = p[2 * i], y = p[2 * i + 1];
    above = above && y < b.y0 - my;
    below = below && y > b.y1 + my;
    right = right && x > b.x1 + mx;
  }
  return above || below || right;
}

bool Usable(float v) { return !std::isnan(v); }

// The segments of the path for the dropout control, as they come (before any rejection: a
// part of a contour outside the clip still decides what is inside along the centre lines).
bool Recording() {
  const State& s = S();
  return s.dropout && s.mode == 2 && s.recording;
}
void RecordLine(double x0, double y0, double x1, double y1) {
  State& s = S();
  if (s.tooMany) return;
  if (s.segments.size() >= kDropoutSegments) {
    s.tooMany = true;
    s.segments.clear();
    s.segments.shrink_to_fit();
    return;
  }
  s.segments.push_back({x0, y0, x1, y1, s.contours});
}
void RecordCurve(const double p[8]) {
  const float q[8] = {float(p[0]), float(p[1]), float(p[2]), float(p[3]),
                      float(p[4]), float(p[5]), float(p[6]), float(p[7])};
  FlatLine f{p[0], p[1]};
  LWQ_BezierFlatten(
      q,
      [](float x, float y, void* data) {
        FlatLine* l = static_cast<FlatLine*>(data);
        RecordLine(l->x, l->y, x, y);
        l->x = x;
        l->y = y;
      },
      &f, kDropoutFlatness);
  if (f.x != p[6] || f.y != p[7]) RecordLine(f.x, f.y, p[6], p[7]);
}

// ---------------------------------------------------------------- scanning

void Emit(const State& s, int a, int b) {
  if (s.spanFn && a <= b) s.spanFn(a, b);
}

// Whether the stretch between crossings of segments a and b on centre line `line` (rows:
// y = line + 0.5, else x = line + 0.5) is a stub: the two crossings are joined along their
// contour by a piece that turns back before it reaches the next centre line on its side (the
// end of a stroke or the tip of a curve, which sets no pixel of its own), rather than two sides
// of a stroke thinner than a pixel. A piece is a way round the contour from a to b that
// crosses the line nowhere else; one of more than kStubSegments segments turns back no stub.
//
// The contours' runs of segments in the list (each the longest stretch of consecutive segments
// of one contour number), indexed once for the stub tests of a path instead of searched for
// each: run r is segments starts[r]..starts[r+1]-1, and runOf gives each segment's run.
struct ContourRuns {
  std::vector<std::uint32_t> runOf;
  std::vector<size_t> starts;
  void Index(const std::vector<Segment>& g) {
    runOf.resize(g.size());
    starts.clear();
    for (size_t k = 0; k < g.size(); ++k) {
      if (k == 0 || g[k].contour != g[k - 1].contour) starts.push_back(k);
      runOf[k] = std::uint32_t(starts.size() - 1);
    }
    starts.push_back(g.size());
  }
};
bool Stub(const std::vector<Segment>& g, ContourRuns& runs, bool rows, int line, size_t a, size_t b) {
  constexpr size_t kStubSegments = 64;
  if (a == b || g[a].contour != g[b].contour) return false;
  const double centre = line + 0.5;
  auto u0 = [&](size_t i) { return rows ? g[i].y0 : g[i].x0; };
  auto u1 = [&](size_t i) { return rows ? g[i].y1 : g[i].x1; };
  auto crosses = [&](size_t i) {
    const double lo = std::min(u0(i), u1(i)), hi = std::max(u0(i), u1(i));
    return lo != hi && lo <= centre && centre < hi;
  };
  // The contour's segments are consecutive in the list, closed back to the first.
  if (runs.starts.empty()) runs.Index(g);
  const size_t first = runs.starts[runs.runOf[a]], last = runs.starts[runs.runOf[a] + 1] - 1;
  const size_t n = last - first + 1;
  for (const int direction : {1, -1}) {
    // From a towards b: the ends of the segments passed, and the far end of a and of b.
    double reach = 0;
    bool clean = true;
    size_t i = a, steps = 0;
    reach = std::max(reach, std::fabs((direction > 0 ? u1(a) : u0(a)) - centre));
    while (clean) {
      i = first + (i - first + n + size_t(direction > 0 ? 1 : n - 1)) % n;
      if (i == b) break;
      if (++steps > kStubSegments || crosses(i)) clean = false;
      reach = std::max({reach, std::fabs(u0(i) - centre), std::fabs(u1(i) - centre)});
    }
    if (!clean) continue;
    reach = std::max(reach, std::fabs((direction > 0 ? u0(b) : u1(b)) - centre));
    if (reach < 1) return true;
  }
  return false;
}

// The pixels the dropout control adds to the pending path (State::dropouts, in row order).
// Along each centre line of a row of the clip (y = r + 0.5) the crossings of the path's
// segments, in order, give the stretches inside by the rule; a stretch that holds no pixel
// centre (its ends round to the same column) gets the pixel under its middle, unless it is a
// stub (Stub). The same along each centre line of a column (x = c + 0.5) with the rows. A
// segment counts on a centre line from its upper (left) end inclusive to its lower (right) end
// exclusive, so that a vertex on the line counts once. The winding of a crossing is the edges'
// (+1 upwards) along a row and +1 rightwards along a column, which give every point the same
// winding number.
void FindDropouts(int rule) {
  State& s = S();
  const Box& b = s.clip;
  s.dropouts.clear();
  s.dropoutAt = 0;
  if (s.tooMany || s.segments.empty() || b.y0 >= b.y1 || b.x0 >= b.x1) return;
  struct Crossing {
    int line;
    double at;
    int winding;
    size_t segment;
  };
  // The crossings are grouped by centre line with a count of each line's crossings (a segment
  // spans the lines a..z-1: +1 at a, -1 at z, summed over the lines the path spans), placed line
  // by line, and only the few crossings of each line are sorted along it. A segment crosses a
  // line once, so the segment breaks ties of position and the order is the same on every run.
  std::vector<Crossing> crossings;
  std::vector<size_t> at;
  ContourRuns runs;                                           // made by the first stub test
  std::vector<std::pair<int, int>> spans(s.segments.size());  // each segment's lines a..z-1
  for (const bool rows : {true, false}) {
    const int first = rows ? b.y0 : b.x0, end = rows ? b.y1 : b.x1;
    // The lines the path crosses, low..high-1, and the number of crossings.
    int low = end, high = first;
    size_t total = 0;
    // The first line at or after a point (bounded by the clip's): a segment spans the lines from
    // that of its lower end to that of its upper end. A segment mostly starts where the one
    // before it ended, so each end point's line is found once.
    const auto lineAt = [first, end](double u) { return Bounded(std::ceil(u - 0.5), first, end); };
    double lastEnd = 0;
    int lastLine = 0;
    bool chained = false;
    for (size_t k = 0; k < s.segments.size(); ++k) {
      const Segment& g = s.segments[k];
      const double u0 = rows ? g.y0 : g.x0, u1 = rows ? g.y1 : g.x1;
      spans[k] = {0, 0};
      // Level segments, and those with an end that is no number, cross no line.
      if (!(u0 < u1 || u1 < u0)) {
        chained = false;
        continue;
      }
      const int l0 = chained && u0 == lastEnd ? lastLine : lineAt(u0), l1 = lineAt(u1);
      lastEnd = u1, lastLine = l1, chained = true;
      const int a = std::min(l0, l1), z = std::max(l0, l1);
      if (a >= z) continue;
      if (size_t(z - a) > kDropoutCrossings - total) {
        s.dropouts.clear();
        return;
      }
      spans[k] = {a, z};
      total += size_t(z - a);
      low = std::min(low, a);
      high = std::max(high, z);
    }
    crossings.resize(total);
    if (total == 0) continue;
    const size_t lines = size_t(high - low);
    at.assign(lines + 1, 0);
    for (const auto& [a, z] : spans)
      if (a < z) {
        ++at[size_t(a - low)];
        --at[size_t(z - low)];
      }
    // at[l]: where the crossings of line low + l go; once they are placed, where they end.
    size_t spanning = 0, offset = 0;
    for (size_t l = 0; l < lines; ++l) {
      spanning += at[l];
      at[l] = offset;
      offset += spanning;
    }
    for (size_t k = 0; k < s.segments.size(); ++k) {
      const auto [a, z] = spans[k];
      if (a >= z) continue;
      const Segment& g = s.segments[k];
      // u along the lines' normal (y for rows), v along the lines (x for rows).
      const double u0 = rows ? g.y0 : g.x0, u1 = rows ? g.y1 : g.x1;
      const double v0 = rows ? g.x0 : g.y0, v1 = rows ? g.x1 : g.y1;
      const int winding = rows ? (u1 > u0 ? -1 : 1) : (u1 > u0 ? 1 : -1);
      for (int line = a; line < z; ++line) {
        const double v = v0 + (line + 0.5 - u0) * (v1 - v0) / (u1 - u0);
        crossings[at[size_t(line - low)]++] = {line, v, winding, k};
      }
    }
    for (size_t l = 0; l < lines; ++l)
      std::sort(
          crossings.begin() + std::ptrdiff_t(l ? at[l - 1] : 0), crossings.begin() + std::ptrdiff_t(at[l]),
          [](const Crossing& p, const Crossing& q) { return p.at != q.at ? p.at < q.at : p.segment < q.segment; });
    const int across0 = rows ? b.x0 : b.y0, across1 = rows ? b.x1 : b.y1;
    for (size_t i = 0; i < crossings.size();) {
      const int line = crossings[i].line;
      std::int64_t w = 0;
      double start = 0;
      size_t from = 0;
      for (; i < crossings.size() && crossings[i].line == line; ++i) {
        const bool before = Inside(rule, w);
        w += crossings[i].winding;
        const bool after = Inside(rule, w);
        if (!before && after) {
          start = crossings[i].at;
          from = crossings[i].segment;
        }
        if (!before || after) continue;
        const double stop = crossings[i].at;
        if (std::floor(start + 0.5) < std::floor(stop + 0.5)) continue;  // holds a pixel centre
        const double middle = std::floor(0.5 * (start + stop));
        if (!(middle >= across0 && middle < across1)) continue;
        if (Stub(s.segments, runs, rows, line, from, crossings[i].segment)) continue;
        const int pixel = static_cast<int>(middle);
        s.dropouts.push_back(rows ? std::make_pair(line, pixel) : std::make_pair(pixel, line));
      }
    }
  }
  std::sort(s.dropouts.begin(), s.dropouts.end());
  s.dropouts.erase(std::unique(s.dropouts.begin(), s.dropouts.end()), s.dropouts.end());
}

// Rule is a compile-time fill rule (0 to 7), so that the inside test of each edge is one
// comparison.
template <int Rule>
void EmitRow(State& s, int r) {
  constexpr int rule = Rule;
  const Box& b = s.clip;
  std::int64_t w = RowAt(s, r).winding;
  int start = b.x0;
  bool in = false;
  size_t i = 0;
  const bool touching = s.mode == 3;
  // The pixels the dropout control adds in this row.
  while (s.dropoutAt < s.dropouts.size() && s.dropouts[s.dropoutAt].first < r) ++s.dropoutAt;
  const bool dropouts = s.dropoutAt < s.dropouts.size() && s.dropouts[s.dropoutAt].first == r;
  // The given runs of this row.
  while (s.extraAt < s.extraRuns.size() && s.extraRuns[s.extraAt][0] < r) ++s.extraAt;
  const bool given = s.extraAt < s.extraRuns.size() && s.extraRuns[s.extraAt][0] == r;
  const bool collect = touching || dropouts || given;
  s.spans.clear();
  for (; i < s.active.size() && s.active[i]->x < b.x0; ++i)
    if (!touching || (r >= s.active[i]->centreFirst && r < s.active[i]->centreEnd)) w += s.active[i]->winding;
  in = Inside(rule, w);
  for (; i < s.active.size() && s.active[i]->x < b.x1; ++i) {
    Edge* e = s.active[i];
    if (touching && !(r >= e->centreFirst && r < e->centreEnd)) continue;
    const bool before = in;
    w += e->winding;
    in = Inside(rule, w);
    if (before && !in) {
      if (start < e->x) {
        if (collect) {
          s.spans.push_back(start);
          s.spans.push_back(e->x - 1);
        } else {
          Emit(s, start, e->x - 1);
        }
      }
    } else if (!before && in) {
      start = e->x;
    }
  }
  if (in && start < b.x1) {
    if (collect) {
      s.spans.push_back(start);
      s.spans.push_back(b.x1 - 1);
    } else {
      Emit(s, start, b.x1 - 1);
    }
  }
  if (!collect) return;
  for (; s.dropoutAt < s.dropouts.size() && s.dropouts[s.dropoutAt].first == r; ++s.dropoutAt) {
    s.spans.push_back(s.dropouts[s.dropoutAt].second);
    s.spans.push_back(s.dropouts[s.dropoutAt].second);
  }
  for (; s.extraAt < s.extraRuns.size() && s.extraRuns[s.extraAt][0] == r; ++s.extraAt) {
    s.spans.push_back(s.extraRuns[s.extraAt][1]);
    s.spans.push_back(s.extraRuns[s.extraAt][2]);
  }
  // Touched columns of every edge passing through the row.
  for (Edge* e : s.active) {
    if (!touching) break;
    if (r < Bounded(std::floor(e->yt + kTouchSlack), b.y0 - 1, b.y1) || r > e->lastRow) continue;
    double xa, xb;
    if (e->yb == e->yt) {
      xa = e->xt;
      xb = e->xb;
    } else {
      xa = EdgeX(e, std::max<double>(r, e->yt));
      xb = EdgeX(e, std::min<double>(r + 1.0, e->yb));
    }
    if (xa > xb) std::swap(xa, xb);
    // The columns the edge passes through in this row (one it meets only on a boundary is not
    // passed through, as for rows).
    const int a = Bounded(std::floor(xa + kTouchSlack), b.x0, b.x1 - 1);
    const int c = Bounded(std::ceil(xb - kTouchSlack) - 1, b.x0 - 1, b.x1 - 1);
    if (xb < b.x0 || xa >= b.x1 || a > c) continue;
    s.spans.push_back(a);
    s.spans.push_back(c);
  }
  // Merge the intervals and emit them.
  const size_t n = s.spans.size() / 2;
  std::vector<std::pair<int, int>>& iv = s.intervals;
  iv.resize(n);
  for (size_t k = 0; k < n; ++k) iv[k] = {s.spans[2 * k], s.spans[2 * k + 1]};
  // The intervals come nearly in order (the inside spans from left to right, then the edges'
  // columns in the order of the active list): an insertion sort while the row holds few of
  // them. Equal pairs are alike, so any sort gives the same sequence.
  if (n <= 64) {
    for (size_t k = 1; k < n; ++k) {
      const std::pair<int, int> v = iv[k];
      size_t j = k;
      for (; j > 0 && v < iv[j - 1]; --j) iv[j] = iv[j - 1];
      iv[j] = v;
    }
  } else {
    std::sort(iv.begin(), iv.end());
  }
  for (size_t k = 0; k < n;) {
    int a = iv[k].first, c = iv[k].second;
    for (++k; k < n && iv[k].first <= std::int64_t(c) + 1; ++k) c = std::max(c, iv[k].second);
    Emit(s, a, c);
  }
}

void Advance(State& s, int r) {
  const bool releaseEach = s.zone != s.defaultZone;
  size_t keep = 0;
  for (Edge* e : s.active) {
    if (e->lastRow < r) {
      if (releaseEach) zone_release(s.zone, e, sizeof(Edge));
      continue;
    }
    s.active[keep++] = e;
  }
  s.active.resize(keep);
  Row& row = RowAt(s, r);
  for (Edge* e = row.head; e; e = e->next) s.active.push_back(e);
  row.head = nullptr;
  const double yc = r + 0.5;
  for (Edge* e : s.active) {
    const double y = std::clamp(yc, e->yt, e->yb);
    // Lines by their slope (no division per row), curves solved at the row's centre.
    e->x = ClampX(s.clip, e->kind == kLine ? e->xt + e->slope * (y - e->yt) : EdgeX(e, y));
  }
  // Nearly sorted from the previous row: insertion sort.
  for (size_t i = 1; i < s.active.size(); ++i) {
    Edge* e = s.active[i];
    size_t j = i;
    while (j > 0 && s.active[j - 1]->x > e->x) {
      s.active[j] = s.active[j - 1];
      --j;
    }
    s.active[j] = e;
  }
}

template <int Rule>
void ScanRowsWith(int first, int end) {
  State& s = S();
  for (int r = first; r < end; ++r) {
    if (r % 16 == 0 && WT_get_progress_hook()) break;
    Advance(s, r);
    if (s.rowFn) s.rowFn(r);
    EmitRow<Rule>(s, r);
  }
}

void ScanRows(int rule) {
  State& s = S();
  const Box& b = s.clip;
  int first = std::max(s.pFirst, b.y0), end = std::min(s.pEnd, b.y1);
  if (!Pending(s)) first = end = b.y0;
  if (!s.extraRuns.empty()) {
    // The given runs within the clip (it may have changed since they came), in row order (they
    // come shape after shape), and their rows scanned too.
    size_t kept = 0;
    int low = b.y1, high = b.y0;
    for (const std::array<int, 3>& g : s.extraRuns) {
      const int a = std::max(g[1], b.x0), z = std::min(g[2], b.x1 - 1);
      if (g[0] < b.y0 || g[0] >= b.y1 || a > z) continue;
      s.extraRuns[kept++] = {g[0], a, z};
      low = std::min(low, g[0]);
      high = std::max(high, g[0]);
    }
    s.extraRuns.resize(kept);
    // By row, counted (each row's runs are merged as the row is emitted, in any order).
    if (kept > 0) {
      std::vector<size_t> at(size_t(high - low) + 2, 0);
      for (const std::array<int, 3>& g : s.extraRuns) ++at[size_t(g[0] - low) + 1];
      for (size_t i = 1; i < at.size(); ++i) at[i] += at[i - 1];
      std::vector<std::array<int, 3>> sorted(kept);
      for (const std::array<int, 3>& g : s.extraRuns) sorted[at[size_t(g[0] - low)]++] = g;
      s.extraRuns.swap(sorted);
    }
    s.extraAt = 0;
  }
  if (!s.extraRuns.empty()) {
    if (first >= end) first = end = s.extraRuns.front()[0];
    first = std::min(first, s.extraRuns.front()[0]);
    end = std::max(end, s.extraRuns.back()[0] + 1);
  }
  if (s.dropout && s.mode == 2) {
    FindDropouts(rule);
    // Rows that only the control gives pixels are scanned too.
    if (!s.dropouts.empty()) {
      if (first >= end) first = end = s.dropouts.front().first;
      first = std::min(first, s.dropouts.front().first);
      end = std::max(end, s.dropouts.back().first + 1);
    }
  }
  if (Inside(rule, 0)) {
    first = b.y0;
    end = b.y1;
  }
  switch (rule) {
    case 0:
      return ScanRowsWith<0>(first, end);
    case 2:
      return ScanRowsWith<2>(first, end);
    case 3:
      return ScanRowsWith<3>(first, end);
    case 4:
      return ScanRowsWith<4>(first, end);
    case 5:
      return ScanRowsWith<5>(first, end);
    case 6:
      return ScanRowsWith<6>(first, end);
    case 7:
      return ScanRowsWith<7>(first, end);
    default:
      return ScanRowsWith<1>(first, end);
  }
}

// The scan with guaranteed clean-up: a raise from a caller's function leaves the converter
// empty too.
void ScanAndClear(int rule) {
  try {
    ScanRows(rule);
  } catch (...) {
    Clear(false);
    throw;
  }
  Clear(false);
}

// Run-list output.
void RunsRow(int r) { LWQ_RunsRow(r); }
void RunsSpan(int a, int b) { LWQ_RunsSpan(a, b); }

void IntoRow(int r) { S().intoRow = r; }
void IntoSpan(int a, int b) {
  State& s = S();
  if (s.intoPaint == 1)
    LWQ_BitmapSetSpan(s.into, s.intoRow, a, b);
  else
    LWQ_BitmapClearSpan(s.into, s.intoRow, a, b);
  int* t = s.touched;
  if (!s.intoAny) {
    t[0] = t[1] = s.intoRow;
    t[2] = a;
    t[3] = b;
    s.intoAny = 1;
  } else {
    t[0] = std::min(t[0], s.intoRow);
    t[1] = std::max(t[1], s.intoRow);
    t[2] = std::min(t[2], a);
    t[3] = std::max(t[3], b);
  }
}

}  // namespace

// ---------------------------------------------------------------- set-up and settings

void CVSCAN_init() {
  State& s = S();
  if (s.ready) Clear(false);
  s.ready = true;
  if (!s.defaultZone) {
    s.zone = nullptr;
    NewDefaultZone();
  }
  s.zone = s.defaultZone;
  s.outer = s.inner = Box{0, kInitialRows - 1, 0, kInitialRows - 1};
  if (s.capacity < kInitialRows) {
    void* rows = LWQ_Realloc(s.rows, size_t(s.capacity) * sizeof(Row), kInitialRows * sizeof(Row));
    if (!rows) LWQ_RAISE(kLWQ_ErrorAllocation);
    s.rows = static_cast<Row*>(rows);
    std::memset(s.rows, 0, kInitialRows * sizeof(Row));
    s.capacity = kInitialRows;
  }
  s.flatness = 1.0;
  s.mode = 2;
  s.grid = 0;
  s.antialias = 0;
  s.earlyReject = 1;
  s.edges = true;
  s.pFirst = s.pEnd = 0;
  ApplyClip();
}

void CVSCAN_set_mode(int mode) {
  EnsureReady();
  S().mode = mode == 3 ? 3 : 2;
}
int CVSCAN_get_mode() { return S().mode; }

void CVSCAN_set_antialias(int level) {
  EnsureReady();
  if (S().antialias > 0) LWQ_RAISE(kLWQ_ErrorAssertion);
  S().antialias = std::clamp(level, 0, 4);
  ApplyClip();
}

void CVSCAN_set_early_reject(int on) { S().earlyReject = on ? 1 : 0; }
int CVSCAN_set_dropout(int on) { return std::exchange(S().dropout, on ? 1 : 0); }

void CVSCAN_set_grid(double xStep, double xOrigin, double yStep, double yOrigin) {
  State& s = S();
  s.grid = 1;
  s.gx = xStep;
  s.gxo = xOrigin;
  s.gy = yStep;
  s.gyo = yOrigin;
}
void CVSCAN_clear_grid() { S().grid = 0; }
void CVSCAN_set_flatness(double tolerance) { S().flatness = tolerance; }

void CVSCAN_set_clip(int y0, int y1, int x0, int x1) {
  EnsureReady();
  S().outer = S().inner = Box{y0, y1, x0, x1};
  ApplyClip();
}
void CVSCAN_start_clip(int y0, int y1, int x0, int x1) {
  CVSCAN_set_clip(y0, y1, x0, x1);
  S().flatness = 1.0;
}
void CVSCAN_intersect_clip(int y0, int y1, int x0, int x1) {
  EnsureReady();
  State& s = S();
  const Box& o = s.outer;
  s.inner = Box{std::clamp(y0, o.y0, o.y1), std::clamp(y1, o.y0, o.y1), std::clamp(x0, o.x0, o.x1),
                std::clamp(x1, o.x0, o.x1)};
  ApplyClip();
}
void CVSCAN_restore_clip() {
  EnsureReady();
  S().inner = S().outer;
  ApplyClip();
}
void CVSCAN_full_clip() {
  EnsureReady();
  State& s = S();
  const int last = static_cast<int>(std::min<std::int64_t>(s.capacity, INT32_MAX) - 1);
  s.outer = s.inner = Box{0, last, 0, last};
  ApplyClip();
  s.flatness = 1.0;
}
void CVSCAN_get_clip(int* y0, int* y1, int* x0, int* x1) {
  const Box& b = S().inner;
  if (y0) *y0 = b.y0;
  if (y1) *y1 = b.y1;
  if (x0) *x0 = b.x0;
  if (x1) *x1 = b.x1;
}
void CVSCAN_set_zone(ZONE* zone) {
  EnsureReady();
  S().zone = zone ? zone : S().defaultZone;
}

// ---------------------------------------------------------------- path input

void CVSCAN_moveto(float x, float y) {
  EnsureReady();
  if (!Usable(x) || !Usable(y)) return;
  State& s = S();
  s.ux = Clamp(x);
  s.uy = Clamp(y);
  s.cx = s.grid ? Snap(s.ux, s.gx, s.gxo) : s.ux;
  s.cy = s.grid ? Snap(s.uy, s.gy, s.gyo) : s.uy;
  ShapeMove(s.cx, s.cy);
  ++s.contours;
}

void CVSCAN_lineto(float fx, float fy) {
  EnsureReady();
  if (!Usable(fx) || !Usable(fy)) return;
  State& s = S();
  const double x = Clamp(fx), y = Clamp(fy);
  if (Recording()) RecordLine(s.grid ? s.ux : s.cx, s.grid ? s.uy : s.cy, x, y);
  if (!s.edges) {
    s.shape.plain = false;
    s.cx = s.grid ? Snap(x, s.gx, s.gxo) : x;
    s.cy = s.grid ? Snap(y, s.gy, s.gyo) : y;
    s.ux = x;
    s.uy = y;
    return;
  }
  if (s.grid) {
    s.shape.plain = false;
    const double sx = Snap(x, s.gx, s.gxo), sy = Snap(y, s.gy, s.gyo);
    const double p[4] = {s.ux, s.uy, x, y};
    if (!Rejected(s.clip, p, 2, std::fabs(s.gy), std::fabs(s.gx))) LineEdge(s.cx, s.cy, sx, sy);
    s.cx = sx;
    s.cy = sy;
  } else {
    const double p[4] = {s.cx, s.cy, x, y};
    ShapeLine(s.cx, s.cy, x, y);
    if (!s.earlyReject || !Rejected(s.clip, p, 2, 0, 0)) LineEdge(s.cx, s.cy, x, y);
    s.cx = x;
    s.cy = y;
  }
  s.ux = x;
  s.uy = y;
}

void CVSCAN_curveto(float fx1, float fy1, float fx2, float fy2, float fx3, float fy3) {
  EnsureReady();
  if (!Usable(fx1) || !Usable(fy1) || !Usable(fx2) || !Usable(fy2) || !Usable(fx3) || !Usable(fy3)) return;
  State& s = S();
  s.shape.plain = false;
  const double p[8] = {s.grid ? s.ux : s.cx, s.grid ? s.uy : s.cy, Clamp(fx1), Clamp(fy1),
                       Clamp(fx2),           Clamp(fy2),           Clamp(fx3), Clamp(fy3)};
  if (Recording()) RecordCurve(p);
  if (!s.edges) {
    s.ux = p[6];
    s.uy = p[7];
    s.cx = s.grid ? Snap(p[6], s.gx, s.gxo) : p[6];
    s.cy = s.grid ? Snap(p[7], s.gy, s.gyo) : p[7];
    return;
  }
  const double my = s.grid ? std::fabs(s.gy) : 0, mx = s.grid ? std::fabs(s.gx) : 0;
  const bool test = s.earlyReject || s.grid;
  if (test && Rejected(s.clip, p, 4, my, mx)) {
    s.ux = p[6];
    s.uy = p[7];
    s.cx = s.grid ? Snap(p[6], s.gx, s.gxo) : p[6];
    s.cy = s.grid ? Snap(p[7], s.gy, s.gyo) : p[7];
    return;
  }
  if (test) {
    bool left = true;
    for (int i = 0; i < 4; ++i) left = left && p[2 * i] < s.clip.x0 - mx;
    if (left) {
      const bool recording = std::exchange(s.recording, false);
      CVSCAN_lineto(fx3, fy3);
      s.recording = recording;
      return;
    }
  }
  if (s.grid) {
    // Flattened; every vertex goes through the snapping line-to.
    const float q[8] = {float(p[0]), float(p[1]), float(p[2]), float(p[3]),
                        float(p[4]), float(p[5]), float(p[6]), float(p[7])};
    const bool recording = std::exchange(s.recording, false);
    LWQ_BezierFlatten(
        q, [](float x, float y, void*) { CVSCAN_lineto(x, y); }, nullptr, s.flatness);
    s.recording = recording;
    return;
  }
  double c[8];
  std::memcpy(c, p, sizeof c);
  c[0] = s.cx;
  c[1] = s.cy;
  CurveEdges(c);
  s.cx = s.ux = p[6];
  s.cy = s.uy = p[7];
}

// ---------------------------------------------------------------- scanning

void CVSCAN_scan(int rule) {
  EnsureReady();
  ScanAndClear(rule);
}

void CVSCAN_fill(int rule, CVSCAN_TPrepare prepare, LWQ_TRowFunction row, LWQ_TSpanFunction span,
                 CVSCAN_TFinish finish) {
  EnsureReady();
  S().rowFn = row;
  S().spanFn = span;
  if (prepare) prepare(rule);
  ScanAndClear(rule);
  if (finish) finish();
}

LWQ_TRunList* CVSCAN_fill_runs(int rule) {
  EnsureReady();
  State& s = S();
  const Box& b = s.clip;
  if (b.y0 < 0 || b.y1 > 65535 || b.x0 < 0 || b.x1 > 65536) {
    Clear(false);
    LWQ_RAISE(kLWQ_ErrorAssertion);
  }
  const LWQ_TRowFunction row = s.rowFn;
  const LWQ_TSpanFunction span = s.spanFn;
  const int hook = WT_set_progress_hook(0);
  LWQ_RunsBegin();
  s.rowFn = RunsRow;
  s.spanFn = RunsSpan;
  try {
    ScanAndClear(rule);
  } catch (...) {
    s.rowFn = row;
    s.spanFn = span;
    WT_set_progress_hook(hook);
    LWQ_RunsBegin();
    throw;
  }
  s.rowFn = row;
  s.spanFn = span;
  WT_set_progress_hook(hook);
  return LWQ_RunsEnd();
}

LWQ_TBitmap* CVSCAN_fill_run_bitmap(int rule, int* y0, int* y1, int* x0, int* x1) {
  LWQ_TRunList* list = CVSCAN_fill_runs(rule);
  // The bitmap's runs are relative to its first row and column.
  const std::size_t slots = (list->size - sizeof(LWQ_TRunList)) / 2;
  std::uint16_t* p = reinterpret_cast<std::uint16_t*>(list + 1);
  for (std::size_t i = 0; i + 2 <= slots && p[i] != 0xFFFF;) {
    const int n = p[i + 1];
    p[i] = static_cast<std::uint16_t>(p[i] - list->firstRow);
    for (int k = 0; k < 2 * n; ++k) p[i + 2 + k] = static_cast<std::uint16_t>(p[i + 2 + k] - list->firstColumn);
    i += 2 + 2 * std::size_t(n);
  }
  if (y0) *y0 = list->firstRow;
  if (y1) *y1 = list->endRow;
  if (x0) *x0 = list->firstColumn;
  if (x1) *x1 = list->endColumn;
  if (list->endRow <= list->firstRow) {
    // An empty path: a one-pixel box holding no runs.
    return LWQ_BitmapWrapRuns(0, 0, 0, 0, list);
  }
  return LWQ_BitmapWrapRuns(list->firstRow, list->endRow - 1, list->firstColumn, list->endColumn - 1, list);
}

int CVSCAN_fill_into_bitmap(LWQ_TBitmap* bitmap, int rule, int* y0, int* y1, int* x0, int* x1, int paint) {
  EnsureReady();
  State& s = S();
  if (!bitmap || (bitmap->kind == kLWQ_BitmapRuns && !LWQ_BitmapFlatten(bitmap)) || bitmap->kind != kLWQ_BitmapBits) {
    Clear(false);
    return 0;
  }
  const LWQ_TRowFunction row = s.rowFn;
  const LWQ_TSpanFunction span = s.spanFn;
  LWQ_TBitmap* const savedInto = s.into;
  const int savedPaint = s.intoPaint;
  const int hook = WT_set_progress_hook(0);
  s.into = bitmap;
  s.intoPaint = paint;
  s.intoAny = 0;
  s.rowFn = IntoRow;
  s.spanFn = IntoSpan;
  auto restore = [&] {
    s.rowFn = row;
    s.spanFn = span;
    s.into = savedInto;
    s.intoPaint = savedPaint;
    WT_set_progress_hook(hook);
  };
  try {
    ScanAndClear(rule);
  } catch (...) {
    restore();
    throw;
  }
  restore();
  if (!s.intoAny) return 0;
  if (y0) *y0 = s.touched[0];
  if (y1) *y1 = s.touched[1];
  if (x0) *x0 = s.touched[2];
  if (x1) *x1 = s.touched[3];
  return 1;
}

namespace {

// The rows of the block CVSCAN_take_bitmap fills.
void TakeRow(int r) { S().takeRow = r; }
void TakeSpan(int a, int b) {
  const State& s = S();
  std::memset(s.takeRows + std::size_t(s.takeRow - s.takeY0) * std::size_t(s.takeWidth) + std::size_t(a - s.takeX0),
              255, std::size_t(b - a + 1));
}

}  // namespace

std::uint8_t* CVSCAN_take_bitmap(int rule) {
  EnsureReady();
  State& s = S();
  int y0, y1, x0, x1;
  CVSCAN_get_clip(&y0, &y1, &x0, &x1);
  const std::int64_t width = std::max(0, x1 - x0), height = std::max(0, y1 - y0);
  const std::uint64_t size = sizeof(CVSCAN_BITMAP) + std::uint64_t(width) * std::uint64_t(height);
  if (size > (std::uint64_t(1) << 40)) {
    Clear(false);
    return nullptr;
  }
  auto* block = static_cast<std::uint8_t*>(std::calloc(1, std::size_t(size)));
  if (!block) {
    Clear(false);
    LWQ_RAISE(kLWQ_ErrorAllocation);
  }
  const CVSCAN_BITMAP head{size, 0, 0, std::int32_t(width), std::int32_t(height)};
  std::memcpy(block, &head, sizeof head);
  const LWQ_TRowFunction row = s.rowFn;
  const LWQ_TSpanFunction span = s.spanFn;
  const int hook = WT_set_progress_hook(0);
  s.takeRows = block + sizeof(CVSCAN_BITMAP);
  s.takeY0 = y0;
  s.takeX0 = x0;
  s.takeWidth = int(width);
  s.rowFn = TakeRow;
  s.spanFn = TakeSpan;
  auto restore = [&] {
    s.rowFn = row;
    s.spanFn = span;
    s.takeRows = nullptr;
    WT_set_progress_hook(hook);
  };
  try {
    ScanAndClear(rule);
  } catch (...) {
    restore();
    std::free(block);
    throw;
  }
  restore();
  return block;
}

void CVSCAN_discard() {
  EnsureReady();
  Clear(false);
}
bool CVSCAN_pending_rectangle(int rule, int* y0, int* y1, int* x0, int* x1) {
  EnsureReady();
  const State& s = S();
  const State::Shape& h = s.shape;
  // One closed contour of four whole-pixel sides: under the odd and non-zero rules exactly the
  // pixels whose centres it holds, within the clip.
  if (!h.plain || h.segments != 4 || s.cx != h.sx || s.cy != h.sy || s.mode != 2 || s.antialias != 0 || s.grid ||
      s.dropout || (rule >= 2 && rule <= 7) || !s.extraRuns.empty())
    return false;
  const Box& c = s.clip;
  if (y0) *y0 = std::max(c.y0, Bounded(h.y0, -(1 << 30), 1 << 30));
  if (y1) *y1 = std::min(c.y1, Bounded(h.y1, -(1 << 30), 1 << 30));
  if (x0) *x0 = std::max(c.x0, Bounded(h.x0, -(1 << 30), 1 << 30));
  if (x1) *x1 = std::min(c.x1, Bounded(h.x1, -(1 << 30), 1 << 30));
  return true;
}

void CVSCAN_discard_each() {
  EnsureReady();
  Clear(true);
}

bool CVSCAN_has_pending() {
  const State& s = S();
  return Pending() || !s.segments.empty() || s.tooMany || !s.extraRuns.empty();
}

int CVSCAN_get_dropout() { return S().dropout; }

int CVSCAN_set_edges(int on) { return std::exchange(S().edges, on != 0) ? 1 : 0; }

void CVSCAN_add_runs(const std::int32_t* runs, std::size_t count, int dy, int dx) {
  EnsureReady();
  State& s = S();
  const Box& b = s.clip;
  for (std::size_t i = 0; i < count; ++i) {
    // Moved in 64 bits, so that no shift wraps; what falls outside the clip goes.
    const std::int64_t r = std::int64_t(runs[3 * i]) + dy;
    const std::int64_t a = std::max<std::int64_t>(std::int64_t(runs[3 * i + 1]) + dx, b.x0);
    const std::int64_t z = std::min<std::int64_t>(std::int64_t(runs[3 * i + 2]) + dx, b.x1 - 1);
    if (r >= b.y0 && r < b.y1 && a <= z) s.extraRuns.push_back({int(r), int(a), int(z)});
  }
}

// ---------------------------------------------------------------- save and restore

void CVSCAN_save(int keepPath) {
  EnsureReady();
  State& s = S();
  if (s.depth >= kSaveDepth) LWQ_RAISE(4198);
  Saved v{};
  v.outer = s.outer;
  v.inner = s.inner;
  v.antialias = s.antialias;
  v.mode = s.mode;
  v.dropout = s.dropout;
  v.grid = s.grid;
  v.gx = s.gx;
  v.gxo = s.gxo;
  v.gy = s.gy;
  v.gyo = s.gyo;
  v.flatness = s.flatness;
  v.kept = keepPath ? 1 : 0;
  if (keepPath) {
    const int first = std::max(s.pFirst, s.clip.y0), end = std::min(s.pEnd, s.clip.y1);
    v.rowsCount = Pending() && first < end ? end - first : 0;
    if (v.rowsCount) {
      v.rows = static_cast<Row*>(zone_alloc(s.zone, size_t(v.rowsCount) * sizeof(Row)));
      if (!v.rows) LWQ_RAISE(kLWQ_ErrorAllocation);
      std::memcpy(v.rows, &RowAt(first), size_t(v.rowsCount) * sizeof(Row));
      std::memset(&RowAt(first), 0, size_t(v.rowsCount) * sizeof(Row));
    }
    v.zone = s.zone;
    v.defaultZone = s.defaultZone;
    v.pFirst = s.pFirst;
    v.pEnd = s.pEnd;
    v.earlyReject = s.earlyReject;
    v.segments = std::move(s.segments);
    v.tooMany = s.tooMany;
    v.extraRuns = std::move(s.extraRuns);
    s.segments.clear();
    s.tooMany = false;
    s.extraRuns.clear();
    s.extraAt = 0;
    ForgetCarve();
    s.defaultZone = zone_new(2, 65536);
    if (!s.defaultZone) {
      if (v.rowsCount) std::memcpy(&RowAt(first), v.rows, size_t(v.rowsCount) * sizeof(Row));
      s.segments = std::move(v.segments);
      s.tooMany = v.tooMany;
      s.extraRuns = std::move(v.extraRuns);
      s.defaultZone = v.defaultZone;
      LWQ_RAISE(kLWQ_ErrorAllocation);
    }
    s.zone = s.defaultZone;
    s.pFirst = s.pEnd = 0;
    s.earlyReject = 1;
    s.shape = State::Shape{};
  }
  s.stack[s.depth++] = std::move(v);
}

void CVSCAN_restore(int keepPath) {
  EnsureReady();
  State& s = S();
  if (s.depth <= 0) LWQ_RAISE(4198);
  const Saved v = s.stack[s.depth - 1];
  if (v.antialias > 0 && s.antialias > 0) LWQ_RAISE(kLWQ_ErrorAssertion);
  --s.depth;
  const bool kept = keepPath && v.kept;
  if (kept) {
    Clear(false);
    ForgetCarve();
    zone_delete(s.defaultZone);
    s.defaultZone = v.defaultZone;
    s.zone = v.zone;
  }
  s.mode = v.mode;
  s.dropout = v.dropout;
  s.antialias = v.antialias;
  s.outer = v.outer;
  s.inner = v.inner;
  ApplyClip();
  s.flatness = v.flatness;
  s.grid = v.grid;
  s.gx = v.gx;
  s.gxo = v.gxo;
  s.gy = v.gy;
  s.gyo = v.gyo;
  if (kept) {
    s.pFirst = v.pFirst;
    s.pEnd = v.pEnd;
    s.earlyReject = v.earlyReject;
    s.segments = v.segments;
    s.tooMany = v.tooMany;
    s.extraRuns = v.extraRuns;
    s.extraAt = 0;
    s.shape.plain = false;  // the saved path's shape is not kept
    if (v.rowsCount) {
      const int first = std::max(v.pFirst, s.clip.y0);
      std::memcpy(&RowAt(first), v.rows, size_t(v.rowsCount) * sizeof(Row));
      zone_release(s.zone, v.rows, size_t(v.rowsCount) * sizeof(Row));
    }
  }
}

int CVSCAN_save_depth() { return S().depth; }

// Warp grids: record, maintenance and evaluation.
#include "compositing/warppoint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "ZADaduBase/LWQRaise.h"
#include "reuse/rdb.h"
#include "reuse/reuse_msg.h"
#include "tools/rendercontext.h"

namespace {

constexpr const char* kModule = "warppoint";
// Lower limit for a usable denominator: Ratio gives 0.5 below it, and VGRID_map_in_quad solves for
// w from y instead of x when the x span of its line is smaller than this.
constexpr double kSmall = 1e-4;

enum Mode { kFast, kRectilinear, kGeneral };

// Everything VGRID_begin derives from a grid's source side. The cell sizes serve kFast only; row,
// column and radius serve the ring search of kGeneral. The state holds no reference to its grid,
// so points must be warped with the grid of the innermost open VGRID_begin.
struct EvalState {
  Mode mode = kGeneral;
  double cellWidth = 0.0, cellHeight = 0.0;
  int row = 0, column = 0;  // the cell that held the last point
  // Number of rings to try around the cursor, the larger source dimension. A 5 x 9 grid has 4 x 8
  // cells, so no cell is more than 7 rings away and 9 rings reach them all.
  int radius = 0;
};

// Saves of the outer evaluations, so that a nested VGRID_begin can replace the mode and cursor and
// its VGRID_end can bring them back. depth counts the saves in use, from 0 to kVGRID_StackDepth.
struct Stack {
  EvalState current;
  EvalState saved[kVGRID_StackDepth];
  int depth = 0;
};

// The evaluation state and its saves: one per render context (the calling thread's render).
Stack& S() { return RENDER_context_part<Stack>(kRENDER_PartWarpGrid); }

[[noreturn]] void Fail(int line, int code) { LWQ_Raise(kModule, line, code); }

double Eps() { return LWQ_Tolerance(1); }

// A double stored as a float point coordinate: clamped to the float range (NaN stays NaN).
float ToFloat(double v) {
  // The largest finite float. A cast from a finite double beyond it would be undefined behaviour,
  // so the clamp comes before the cast; infinities end at the limit too.
  constexpr double kMax = 3.4028234663852886e38;
  return static_cast<float>(v > kMax ? kMax : v < -kMax ? -kMax : v);
}

// Widened before multiplying, because a product such as 70000 x 70000 does not fit 32 bits.
long long Points(int rows, int columns) { return static_cast<long long>(rows) * columns; }

// Raises instead of returning null, also for a count of zero or less. The upper bound of 2^28
// points is 2 GiB at 8 bytes a point.
LWQ_FPoint* NewPoints(long long n) {
  if (n <= 0 || n > (1LL << 28)) Fail(__LINE__, kLWQ_ErrorAllocation);
  auto* p = static_cast<LWQ_FPoint*>(LWQ_Malloc(static_cast<std::size_t>(n) * sizeof(LWQ_FPoint)));
  if (!p) Fail(__LINE__, kLWQ_ErrorAllocation);
  return p;
}

// The size handed to LWQ_Free comes from n, so call this while the grid's dimensions still
// describe the array, before they are overwritten. Clearing the pointer makes a second call
// harmless.
void FreePoints(LWQ_FPoint** p, long long n) {
  if (*p) LWQ_Free(*p, static_cast<std::size_t>(std::max(0LL, n)) * sizeof(LWQ_FPoint));
  *p = nullptr;
}

// Reads a positive integer from the configuration. Text after the digits is ignored ("500abc"
// gives 500); a missing item, no digits, zero, a negative number or more than 100 million gives
// the fallback, so the result fits an int.
int Setting(const char* item, int fallback) {
  const char* v = nullptr;
  if (!cfg_get(kVGRID_Section, item, &v) || !v) return fallback;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  if (end == v || n <= 0 || n > 100000000L) return fallback;
  return static_cast<int>(n);
}

// The grid of one side as a view.
struct Side {
  int rows, columns;
  const LWQ_FPoint* p;
  // Row-major index: with 5 columns, at(2, 3) is point 13. There is no range check.
  const LWQ_FPoint& at(int r, int c) const { return p[static_cast<std::size_t>(r) * columns + c]; }
};
// The view borrows the grid's array. VGRID_match_sizes, and so VGRID_begin, may free that array,
// so take views after such calls.
Side Source(const VGRID* g) { return {g->source_rows, g->source_columns, g->source}; }
Side Destination(const VGRID* g) { return {g->destination_rows, g->destination_columns, g->destination}; }

// Corners go round the cell rather than row by row, so that q[i] and q[(i + 1) & 3] always share
// an edge. CellSigns, Bilinear and VGRID_map_in_quad depend on this order. Row r + 1 and column c
// + 1 must exist.
void Quad(const Side& s, int r, int c, LWQ_FPoint q[4]) {
  q[0] = s.at(r, c);
  q[1] = s.at(r, c + 1);
  q[2] = s.at(r + 1, c + 1);
  q[3] = s.at(r + 1, c);
}

LWQ_FBox BoxOf(const Side& s) {
  LWQ_FBox b;
  for (long long i = 0; i < Points(s.rows, s.columns); ++i) {
    const LWQ_FPoint& p = s.p[i];
    b.xmin = std::min(b.xmin, p.x);
    b.xmax = std::max(b.xmax, p.x);
    b.ymin = std::min(b.ymin, p.y);
    b.ymax = std::max(b.ymax, p.y);
  }
  return b;
}

// The signs of the four edge cross products of a cell; 0 when the point is outside the cell's
// box widened by the tolerance.
struct Signs {
  bool inBox = false;
  // Which signs occurred among the four edges; an edge of zero length counts as zero.
  bool pos = false, neg = false, zero = false;
};

Signs CellSigns(const Side& s, int r, int c, double x, double y) {
  Signs out;
  // Cells off the grid give empty signs, which lets RingSearch probe rings that reach past the
  // border.
  if (r < 0 || c < 0 || r >= s.rows - 1 || c >= s.columns - 1) return out;
  LWQ_FPoint q[4];
  Quad(s, r, c, q);
  const double e = Eps();
  double x0 = q[0].x, x1 = q[0].x, y0 = q[0].y, y1 = q[0].y;
  for (int i = 1; i < 4; ++i) {
    x0 = std::min<double>(x0, q[i].x);
    x1 = std::max<double>(x1, q[i].x);
    y0 = std::min<double>(y0, q[i].y);
    y1 = std::max<double>(y1, q[i].y);
  }
  // The box test is needed besides the signs: for a cell collapsed to one point all four products
  // are zero wherever the point lies, and it would otherwise seem to hold every point.
  if (x < x0 - e || x > x1 + e || y < y0 - e || y > y1 + e) return out;
  out.inBox = true;
  for (int i = 0; i < 4; ++i) {
    const LWQ_FPoint& a = q[i];
    const LWQ_FPoint& b = q[(i + 1) & 3];
    // Positive on one side of the edge, negative on the other, zero on its line. For the cell
    // (0,0), (1,0), (1,1), (0,1), the point (0.5, 0.5) gives four positive values, while (1, 0.5)
    // gives zero on the second edge.
    const double cross = (double(b.x) - a.x) * (y - a.y) - (double(b.y) - a.y) * (x - a.x);
    if (cross > 0)
      out.pos = true;
    else if (cross < 0)
      out.neg = true;
    else
      out.zero = true;
  }
  return out;
}

// Accepts either winding, so mirrored grids work: the signs only have to agree, with zeros
// allowed. A point on an edge shared by two cells is in both, and the caller's search order
// decides which one is used.
bool InCell(const Side& s, int r, int c, double x, double y) {
  const Signs g = CellSigns(s, r, c, x, y);
  return g.inBox && !(g.pos && g.neg);
}

// Needs an exactly zero product; the tolerance widens only the box. Any of the cell's four edges
// counts, including those shared with a neighbour.
bool OnCellBorder(const Side& s, int r, int c, double x, double y) {
  const Signs g = CellSigns(s, r, c, x, y);
  return g.inBox && g.zero && !(g.pos && g.neg);
}

// v runs from row r to r + 1, w from column c to c + 1. For corners (0,0), (10,0), (10,20),
// (0,20), v = 0.25 and w = 0.5 give (5, 5). Values outside 0..1 continue the cell's surface beyond
// its edges.
void Bilinear(const LWQ_FPoint q[4], double v, double w, double* x, double* y) {
  // q in cell order: Q00, Q01, Q11, Q10.
  *x = (1 - v) * ((1 - w) * q[0].x + w * q[1].x) + v * ((1 - w) * q[3].x + w * q[2].x);
  *y = (1 - v) * ((1 - w) * q[0].y + w * q[1].y) + v * ((1 - w) * q[3].y + w * q[2].y);
}

bool Between(double v, double a, double b) { return (v >= a && v <= b) || (v >= b && v <= a); }

// A span near zero has no usable position along it, so the middle is taken.
double Ratio(double num, double den) { return std::fabs(den) < kSmall ? 0.5 : num / den; }

// The cell of a monotonic coordinate run by binary search (ascending or descending); clamped to
// the border cells.
int Search(int n, double value, double (*coord)(const Side&, int, void*), const Side& s, void* ctx) {
  // Fewer than two positions form no cell, and the clamp at the end would get an upper bound below
  // its lower one.
  if (n < 2) return 0;
  const double first = coord(s, 0, ctx);
  bool ascending = true;
  // The first coordinate that differs from the start sets the direction, so equal leading
  // positions do not mislead it. If all are equal, the run counts as ascending.
  for (int i = 1; i < n; ++i) {
    const double c = coord(s, i, ctx);
    if (c != first) {
      ascending = c > first;
      break;
    }
  }
  int lo = 0, hi = n - 1;  // coord(lo) <= value < coord(hi) in the run's order
  // The two ends are never compared, so values beyond them fall into the first or last cell. With
  // 0, 10, 20, 30, the value 25 gives cell 2, 20 also gives cell 2, and -5 gives cell 0.
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    const double c = coord(s, mid, ctx);
    if (ascending ? value >= c : value <= c)
      lo = mid;
    else
      hi = mid;
  }
  return std::clamp(lo, 0, n - 2);
}

// One row is enough, because this is used in kRectilinear mode, where each column has one x within
// the tolerance. ColumnY relies on the same for rows.
double RowX(const Side& s, int i, void*) { return s.at(0, i).x; }
double ColumnY(const Side& s, int i, void*) { return s.at(i, 0).y; }

void WrapPeriodic(const VGRID* g, double* x) {
  if (!g->periodic || g->source_columns < 2) return;
  const Side s = Source(g);
  double lo = s.at(0, 0).x, hi = lo;
  for (int c = 1; c < s.columns; ++c) {
    lo = std::min<double>(lo, s.at(0, c).x);
    hi = std::max<double>(hi, s.at(0, c).x);
  }
  const double width = hi - lo;
  // A zero or NaN width would make the divisions below meaningless, and an infinite x cannot be
  // brought into the range.
  if (!(width > 0) || !std::isfinite(*x)) return;
  // Moves by whole widths. With a range of 0..360, -30 becomes 330 and 750 becomes 750 - 2 * 360 =
  // 30. Values exactly at either end stay where they are.
  if (*x < lo) *x += std::ceil((lo - *x) / width) * width;
  if (*x > hi) *x -= std::ceil((*x - hi) / width) * width;
}

// The ring search of the general mode: the cell holding the point, which becomes the cursor.
bool RingSearch(const Side& s, double x, double y, int* row, int* column) {
  EvalState& st = S().current;
  const int r0 = st.row, c0 = st.column;
  // Ring j is the square of cells at distance j from the cursor. Successive points tend to lie
  // close together, so the cell is usually found in the first rings. Ring 1 around (2,2) probes
  // rows 1 and 3 over columns 1 to 3, then row 2 at columns 1 and 3.
  for (int j = 0; j < std::max(1, st.radius); ++j) {
    for (int k = c0 - j; k <= c0 + j; ++k) {
      for (int r : {r0 - j, r0 + j}) {
        if (InCell(s, r, k, x, y)) {
          st.row = *row = r;
          st.column = *column = k;
          return true;
        }
        // In ring 0 both rows are the cursor's own, so one probe will do.
        if (j == 0) break;
      }
    }
    // The corners were covered by the loop above, so only the rows strictly between are left.
    for (int l = r0 - j + 1; l <= r0 + j - 1; ++l) {
      for (int k : {c0 - j, c0 + j}) {
        if (InCell(s, l, k, x, y)) {
          st.row = *row = l;
          st.column = *column = k;
          return true;
        }
      }
    }
  }
  // A miss leaves the cursor where the last hit put it.
  return false;
}

// Extrapolation from the nearest border edge of the source grid.
void Extrapolate(const VGRID* g, double* x, double* y) {
  const Side s = Source(g), d = Destination(g);
  struct Edge {
    int r0, c0, r1, c1;
  };
  // Stays in use if no distance compares below HUGE_VAL, as with NaN coordinates, so the indices
  // below are always valid.
  Edge best{0, 0, 0, 1};
  double bestDist = HUGE_VAL;
  auto consider = [&](int r0, int c0, int r1, int c1) {
    const LWQ_FPoint& a = s.at(r0, c0);
    const LWQ_FPoint& b = s.at(r1, c1);
    // Nearness is measured to the edge's midpoint, as a squared distance, not to the closest point
    // on the edge. On a tie the edge considered first is kept.
    const double mx = 0.5 * (double(a.x) + b.x) - *x, my = 0.5 * (double(a.y) + b.y) - *y;
    const double dist = mx * mx + my * my;
    if (dist < bestDist) {
      bestDist = dist;
      best = {r0, c0, r1, c1};
    }
  };
  for (int c = 0; c + 1 < s.columns; ++c) {
    consider(0, c, 0, c + 1);
    consider(s.rows - 1, c, s.rows - 1, c + 1);
  }
  for (int r = 0; r + 1 < s.rows; ++r) {
    consider(r, 0, r + 1, 0);
    consider(r, s.columns - 1, r + 1, s.columns - 1);
  }
  const LWQ_FPoint& g0 = s.at(best.r0, best.c0);
  const LWQ_FPoint& e0 = s.at(best.r1, best.c1);
  // Source indices are used on the destination, which requires both sides to have the same
  // dimensions; VGRID_begin sees to that.
  const LWQ_FPoint& g1 = d.at(best.r0, best.c0);
  const LWQ_FPoint& e1 = d.at(best.r1, best.c1);
  const double sx = double(e0.x) - g0.x, sy = double(e0.y) - g0.y;
  const double A = std::hypot(sx, sy);
  const double tx = double(e1.x) - g1.x, ty = double(e1.y) - g1.y;
  const double B = std::hypot(tx, ty);
  const double px = *x - g0.x, py = *y - g0.y;
  // Position of the point's projection along the source edge, 0 at its start and 1 at its end; it
  // may lie outside that range.
  const double t = A > 0 ? (px * sx + py * sy) / (A * A) : 0.0;
  const double qx = g1.x + t * tx, qy = g1.y + t * ty;
  // An edge without length has no direction or scale, so the perpendicular part is left out
  // instead of dividing by zero.
  if (!(A > 0) || !(B > 0)) {
    *x = qx;
    *y = qy;
    return;
  }
  // The signed distance from the edge is scaled by the ratio of edge lengths and laid off on the
  // same side of the destination edge. For source edge (0,0)-(10,0), destination edge (0,0)-(20,0)
  // and the point (5,-2), t is 0.5 and dist is 2, which gives (10,-4).
  const double dist = (sy / A) * px - (sx / A) * py;  // n = (u.y, -u.x)
  *x = qx + dist * (B / A) * (ty / B);
  *y = qy + dist * (B / A) * (-tx / B);
}

// The source cell of a point by the current mode; false when no cell holds it (general mode).
bool FindCell(const VGRID* g, double x, double y, int* row, int* column) {
  const Side s = Source(g);
  switch (S().current.mode) {
    case kFast:
      *row = *column = 0;
      return true;
    // Search clamps to the border cells, so true here does not mean the cell holds the point;
    // VGRID_warp_segment checks that with InCell.
    case kRectilinear:
      *column = Search(s.columns, x, RowX, s, nullptr);
      *row = Search(s.rows, y, ColumnY, s, nullptr);
      return true;
    case kGeneral:
      return RingSearch(s, x, y, row, column);
  }
  return false;
}

void CheckGrid(const VGRID* g) {
  if (!g || !g->source || !g->destination || g->source_rows < 2 || g->source_columns < 2 || g->destination_rows < 2 ||
      g->destination_columns < 2)
    Fail(__LINE__, kLWQ_ErrorAssertion);
}

void ResampleSide(LWQ_FPoint** points, std::int32_t* rows, std::int32_t* columns, int newRows, int newColumns) {
  if (*rows == newRows && *columns == newColumns) return;
  LWQ_FPoint* fresh = nullptr;
  // The new array is complete before the old one is freed, so a raise in here leaves this side as
  // it was.
  VGRID_resample(*points, *rows, *columns, &fresh, newRows, newColumns);
  FreePoints(points, Points(*rows, *columns));
  *points = fresh;
  *rows = newRows;
  *columns = newColumns;
}

// "optimal"-sized dimensions for a grid of rows x columns (VGRID_limit_size's rule).
void OptimalSize(long long rows, long long columns, int optimal, int* newRows, int* newColumns) {
  // Keeps the proportions while aiming at a product of "optimal": 400 x 100 with 10000 becomes 200
  // x 50. The minimum of 2 keeps at least one cell in each direction.
  const double R = static_cast<double>(rows), C = static_cast<double>(columns);
  *newRows = std::max(2, static_cast<int>(std::sqrt(R * optimal / C)));
  *newColumns = std::max(2, static_cast<int>(std::sqrt(C * optimal / R)));
}

}  // namespace

// ------------------------------------------------------------------ record

VGRID* VGRID_new() {
  auto* g = static_cast<VGRID*>(LWQ_Malloc(sizeof(VGRID)));
  if (!g) Fail(__LINE__, kLWQ_ErrorAllocation);
  // Zeroed dimensions and null arrays let VGRID_delete take a partly built grid, and periodic = 0
  // keeps VGRID_resample's temporary grid from wrapping x.
  std::memset(g, 0, sizeof(VGRID));
  g->tolerance_a = 0.33;
  g->tolerance_b = 0.1;
  return g;
}

void VGRID_copy(const VGRID* grid, VGRID** copy) {
  if (!copy) return;
  *copy = nullptr;
  if (!grid) return;
  VGRID* c = VGRID_new();
  *c = *grid;
  // The struct assignment copied the original's pointers. They must be cleared before anything can
  // raise, or the cleanup below would free the original's arrays.
  c->source = c->destination = nullptr;
  const long long ns = Points(grid->source_rows, grid->source_columns);
  const long long nd = Points(grid->destination_rows, grid->destination_columns);
  try {
    if (grid->source && ns > 0) {
      c->source = NewPoints(ns);
      std::memcpy(c->source, grid->source, static_cast<std::size_t>(ns) * sizeof(LWQ_FPoint));
    }
    if (grid->destination && nd > 0) {
      c->destination = NewPoints(nd);
      std::memcpy(c->destination, grid->destination, static_cast<std::size_t>(nd) * sizeof(LWQ_FPoint));
    }
  } catch (...) {
    VGRID_delete(&c);
    throw;
  }
  *copy = c;
}

void VGRID_delete(VGRID** grid) {
  if (!grid || !*grid) return;
  VGRID* g = *grid;
  FreePoints(&g->source, Points(g->source_rows, g->source_columns));
  FreePoints(&g->destination, Points(g->destination_rows, g->destination_columns));
  LWQ_Free(g, sizeof(VGRID));
  *grid = nullptr;
}

// A side without an array counts as zero points, whatever its dimensions say.
std::size_t VGRID_memory_size(const VGRID* grid) {
  if (!grid) return 0;
  const long long ns = grid->source ? Points(grid->source_rows, grid->source_columns) : 0;
  const long long nd = grid->destination ? Points(grid->destination_rows, grid->destination_columns) : 0;
  if (nd > Setting("toobig", kVGRID_DefaultTooBig))
    msg_print("VGRID : %d x %d grid detected\n", grid->destination_rows, grid->destination_columns);
  return sizeof(VGRID) + 8u * static_cast<std::size_t>(ns + nd);
}

void VGRID_assign_id(VGRID* grid) {
  if (!grid) return;
  const char* v = nullptr;
  long n = 0;
  if (cfg_get(kVGRID_Section, "idnr", &v) && v) {
    char* end = nullptr;
    n = std::strtol(v, &end, 10);
    // The bound leaves room for n + 1 in 32 bits. Unusable text restarts the count at 0; a stored
    // "41" gives id 41 and writes back "42".
    if (end == v || n < 0 || n >= 0x7FFFFFFFL) n = 0;
  }
  grid->id = static_cast<std::int32_t>(n);
  char text[24];
  std::snprintf(text, sizeof text, "%ld", n + 1);
  cfg_set(kVGRID_Section, "idnr", text);
  cfg_flush();
}

// ------------------------------------------------------------------ geometry

void VGRID_transform_source(VGRID* grid, const LWQ_TMatrix* m) {
  if (!grid || !m || !grid->source) return;
  for (long long i = 0; i < Points(grid->source_rows, grid->source_columns); ++i)
    LWQ_MatrixTransformPoint(m, &grid->source[i]);
}

void VGRID_transform_destination(VGRID* grid, const LWQ_TMatrix* m) {
  if (!grid || !m || !grid->destination) return;
  for (long long i = 0; i < Points(grid->destination_rows, grid->destination_columns); ++i)
    LWQ_MatrixTransformPoint(m, &grid->destination[i]);
}

void VGRID_source_box(LWQ_FBox* box, const VGRID* grid) {
  if (!box) return;
  *box = LWQ_FBox{};
  if (grid && grid->source) *box = BoxOf(Source(grid));
}

void VGRID_destination_box(LWQ_FBox* box, const VGRID* grid) {
  if (!box) return;
  *box = LWQ_FBox{};
  if (grid && grid->destination) *box = BoxOf(Destination(grid));
}

// Each point is compared with the first of its row or column, so small deviations cannot add up
// along the grid. Spacing may be uneven; only the alignment with the axes matters.
int VGRID_is_rectilinear(const VGRID* grid) {
  if (!grid || !grid->source) return 0;
  const Side s = Source(grid);
  const double e = Eps();
  for (int r = 0; r < s.rows; ++r)
    for (int c = 1; c < s.columns; ++c)
      if (std::fabs(double(s.at(r, c).y) - s.at(r, 0).y) > e) return 0;
  for (int c = 0; c < s.columns; ++c)
    for (int r = 1; r < s.rows; ++r)
      if (std::fabs(double(s.at(r, c).x) - s.at(0, c).x) > e) return 0;
  return 1;
}

// Scans all cells and leaves the evaluation state alone, so it needs no VGRID_begin.
int VGRID_source_contains(const VGRID* grid, double x, double y) {
  if (!grid || !grid->source) return 0;
  const Side s = Source(grid);
  for (int r = 0; r + 1 < s.rows; ++r)
    for (int c = 0; c + 1 < s.columns; ++c)
      if (InCell(s, r, c, x, y)) return 1;
  return 0;
}

int VGRID_contains_box(const VGRID* grid, const LWQ_FBox* box) {
  if (!grid || !box || !grid->source) return 0;
  const LWQ_FBox sb = BoxOf(Source(grid));
  // The cheap box comparison comes first because each corner test below may scan the whole grid.
  if (!LWQ_BoxIsInside(box, &sb)) return 0;
  return VGRID_source_contains(grid, box->xmin, box->ymin) && VGRID_source_contains(grid, box->xmax, box->ymin) &&
         VGRID_source_contains(grid, box->xmax, box->ymax) && VGRID_source_contains(grid, box->xmin, box->ymax);
}

int VGRID_on_seam(const VGRID* grid, LWQ_FPoint p) {
  if (!grid || !grid->source || grid->source_rows < 2 || grid->source_columns < 2) return 0;
  const Side s = Source(grid);
  const int rows = s.rows - 1, columns = s.columns - 1;  // cells
  bool first = false, last = false;
  // The point must lie on an edge of a cell in the first row or column and also on one in the last
  // row or column. In a one-cell grid the same cell plays both parts.
  for (int r = 0; r < rows && !first; ++r) first = OnCellBorder(s, r, 0, p.x, p.y);
  for (int c = 0; c < columns && !first; ++c) first = OnCellBorder(s, 0, c, p.x, p.y);
  if (!first) return 0;
  for (int r = 0; r < rows && !last; ++r) last = OnCellBorder(s, r, columns - 1, p.x, p.y);
  for (int c = 0; c < columns && !last; ++c) last = OnCellBorder(s, rows - 1, c, p.x, p.y);
  return last ? 1 : 0;
}

// ------------------------------------------------------------------ resampling and limits

void VGRID_resample(const LWQ_FPoint* points, int rows, int columns, LWQ_FPoint** result, int newRows, int newColumns) {
  if (!result) return;
  *result = nullptr;
  if (!points || rows < 2 || columns < 2 || newRows < 2 || newColumns < 2) Fail(__LINE__, kLWQ_ErrorAssertion);
  // A temporary grid from the rectangle of new positions onto the given points.
  VGRID* t = VGRID_new();
  LWQ_FPoint* out = nullptr;
  try {
    // The source is the rectangle of new indices, 0..newColumns-1 by 0..newRows-1, so warping the
    // integer position (k, j) yields the sample for that point and corners land on corners. The
    // four points are stored row by row, not in Quad order.
    t->source_rows = t->source_columns = 2;
    t->source = NewPoints(4);
    const float w = static_cast<float>(newColumns - 1), h = static_cast<float>(newRows - 1);
    t->source[0] = {0.0f, 0.0f};
    t->source[1] = {w, 0.0f};
    t->source[2] = {0.0f, h};
    t->source[3] = {w, h};
    t->destination_rows = rows;
    t->destination_columns = columns;
    t->destination = NewPoints(Points(rows, columns));
    std::memcpy(t->destination, points, static_cast<std::size_t>(Points(rows, columns)) * sizeof(LWQ_FPoint));
    out = NewPoints(Points(newRows, newColumns));
    // Unless the given grid is 2 x 2, this brings the 2 x 2 source up to its size through a nested
    // VGRID_resample. That inner call has 2 x 2 on both sides and runs in kFast mode, so the
    // recursion stops there.
    VGRID_begin(t);
    try {
      for (int j = 0; j < newRows; ++j)
        for (int k = 0; k < newColumns; ++k) {
          double x = k, y = j;
          VGRID_warp_point(t, &x, &y);
          out[static_cast<std::size_t>(j) * newColumns + k] = {ToFloat(x), ToFloat(y)};
        }
    } catch (...) {
      // Every begun evaluation has to be ended before the raise goes on, or the caller's state
      // would stay buried on the stack.
      VGRID_end(t);
      throw;
    }
    VGRID_end(t);
  } catch (...) {
    FreePoints(&out, Points(newRows, newColumns));
    VGRID_delete(&t);
    throw;
  }
  VGRID_delete(&t);
  *result = out;
}

void VGRID_match_sizes(VGRID* grid) {
  CheckGrid(grid);
  // Works on cells, not points: 3 and 4 rows have 2 and 3 cells, so the common count is 6 cells,
  // or 7 rows. Each old row then falls on a new one, and bilinear sampling keeps the shape.
  long long rows = std::lcm<long long>(grid->source_rows - 1, grid->destination_rows - 1) + 1;
  long long columns = std::lcm<long long>(grid->source_columns - 1, grid->destination_columns - 1) + 1;
  if (grid->source_rows == rows && grid->source_columns == columns && grid->destination_rows == rows &&
      grid->destination_columns == columns)
    return;
  // A common grid above "toobig" points and larger than either grid would grow without bound
  // (97 and 89 rows give 1057, 97 x 97 and 89 x 89 points over a million): both grids go to one
  // reduced size instead.
  const int tooBig = Setting("toobig", kVGRID_DefaultTooBig);
  const long long larger = std::max(Points(grid->source_rows, grid->source_columns),
                                    Points(grid->destination_rows, grid->destination_columns));
  // The division checks for a product beyond 32 bits before it is formed. A common size no larger
  // than the bigger grid is accepted even above "toobig": 401 x 401 with 201 x 201 stays at 401 x
  // 401.
  if (rows > 0x7FFFFFFFLL / std::max(1LL, columns) || (rows * columns > tooBig && rows * columns > larger)) {
    int r = 0, c = 0;
    OptimalSize(rows, columns, Setting("optimal", kVGRID_DefaultOptimal), &r, &c);
    rows = r;
    columns = c;
  }
  ResampleSide(&grid->source, &grid->source_rows, &grid->source_columns, static_cast<int>(rows),
               static_cast<int>(columns));
  ResampleSide(&grid->destination, &grid->destination_rows, &grid->destination_columns, static_cast<int>(rows),
               static_cast<int>(columns));
}

void VGRID_limit_size(VGRID* grid) {
  if (!grid) return;
  const int tooBig = Setting("toobig", kVGRID_DefaultTooBig);
  const int optimal = Setting("optimal", kVGRID_DefaultOptimal);
  const long long ns = grid->source ? Points(grid->source_rows, grid->source_columns) : 0;
  const long long nd = grid->destination ? Points(grid->destination_rows, grid->destination_columns) : 0;
  // Small grids return before CheckGrid, so a new, still empty record passes without a raise.
  if (ns <= tooBig && nd <= tooBig) return;
  CheckGrid(grid);
  int r = 0, c = 0;
  // Each side is judged by itself, so the two may end with different dimensions; VGRID_begin
  // matches them later. With the default settings, 300 x 300 becomes 100 x 100.
  if (ns > tooBig) {
    OptimalSize(grid->source_rows, grid->source_columns, optimal, &r, &c);
    ResampleSide(&grid->source, &grid->source_rows, &grid->source_columns, r, c);
  }
  if (nd > tooBig) {
    OptimalSize(grid->destination_rows, grid->destination_columns, optimal, &r, &c);
    ResampleSide(&grid->destination, &grid->destination_rows, &grid->destination_columns, r, c);
  }
}

void VGRID_compose(VGRID* grid, VGRID** other) {
  if (!grid || !other) return;
  if (!*other) {
    VGRID_copy(grid, other);
    return;
  }
  VGRID* o = *other;
  CheckGrid(grid);
  CheckGrid(o);
  // Other needs at least as many points as grid's destination to follow its shape. The larger
  // count is taken per direction, 3 x 9 and 5 x 5 giving 5 x 9, and both sides of other get it.
  if (o->destination_rows < grid->destination_rows || o->destination_columns < grid->destination_columns) {
    const int rows = std::max(o->destination_rows, grid->destination_rows);
    const int columns = std::max(o->destination_columns, grid->destination_columns);
    ResampleSide(&o->source, &o->source_rows, &o->source_columns, rows, columns);
    ResampleSide(&o->destination, &o->destination_rows, &o->destination_columns, rows, columns);
  }
  // Taken before the loop, which overwrites the points it is measured from. A box starting at
  // (100,50) turns the point (130,70) into (30,20) before the warp.
  const LWQ_FBox box = BoxOf(Destination(o));
  VGRID_begin(grid);
  try {
    for (long long i = 0; i < Points(o->destination_rows, o->destination_columns); ++i) {
      double x = double(o->destination[i].x) - box.xmin, y = double(o->destination[i].y) - box.ymin;
      VGRID_warp_point(grid, &x, &y);
      o->destination[i] = {ToFloat(x), ToFloat(y)};
    }
  } catch (...) {
    VGRID_end(grid);
    throw;
  }
  VGRID_end(grid);
}

// ------------------------------------------------------------------ evaluation

void VGRID_begin(VGRID* grid) {
  CheckGrid(grid);
  Stack& st = S();
  if (st.depth >= kVGRID_StackDepth) Fail(__LINE__, kLWQ_ErrorAssertion);
  const EvalState saved = st.current;
  const bool rectilinear = VGRID_is_rectilinear(grid) != 0;
  EvalState next;
  // Two upright 2 x 2 sides need no cell search and no matching, only one division per axis.
  if (rectilinear && grid->source_rows == 2 && grid->source_columns == 2 && grid->destination_rows == 2 &&
      grid->destination_columns == 2) {
    next.mode = kFast;
    // source[3] is the corner opposite source[0]. The difference keeps its sign, so a mirrored
    // source still yields fractions from 0 to 1.
    next.cellWidth = double(grid->source[3].x) - grid->source[0].x;
    next.cellHeight = double(grid->source[3].y) - grid->source[0].y;
  } else {
    if (grid->source_rows != grid->destination_rows || grid->source_columns != grid->destination_columns)
      VGRID_match_sizes(grid);  // may resample; raises before the state is touched
    // Tested again, because matching may have replaced the source points.
    next.mode = VGRID_is_rectilinear(grid) ? kRectilinear : kGeneral;
    next.radius = std::max(grid->source_rows, grid->source_columns);
  }
  // The push comes after everything that can raise, so a failed begin needs no VGRID_end.
  st.saved[st.depth++] = saved;
  st.current = next;
}

// The grid argument is not looked at: the latest begin is undone, so begins and ends must nest
// strictly.
void VGRID_end(VGRID*) {
  Stack& st = S();
  if (st.depth <= 0) Fail(__LINE__, kLWQ_ErrorAssertion);
  st.current = st.saved[--st.depth];
}

void VGRID_map_in_quad(const LWQ_FPoint P[4], const LWQ_FPoint Q[4], double x, double y, double* ox, double* oy) {
  // P in cell order: P00, P01, P11, P10.
  const LWQ_FPoint &P00 = P[0], &P01 = P[1], &P11 = P[2], &P10 = P[3];
  double v = 0.5, w = 0.5;
  // All corners on one vertical line: the cell has no width, so w is set to the middle and v is
  // read from whichever side edge spans y. The next branch does the same for a horizontal line.
  if (P00.x == P01.x && P00.x == P11.x && P00.x == P10.x) {
    w = 0.5;
    v = Between(y, P00.y, P10.y) ? Ratio(y - P00.y, double(P10.y) - P00.y) : Ratio(y - P01.y, double(P11.y) - P01.y);
  } else if (P00.y == P01.y && P00.y == P11.y && P00.y == P10.y) {
    v = 0.5;
    w = Between(x, P00.x, P01.x) ? Ratio(x - P00.x, double(P01.x) - P00.x) : Ratio(x - P10.x, double(P11.x) - P10.x);
  } else {
    // p = L(v) + w (R(v) - L(v)) with L = P00 + v (P10 - P00), R = P01 + v (P11 - P01):
    // cross(p - L, R - L) = 0 is a quadratic in v.
    auto cross = [](double ax, double ay, double bx, double by) { return ax * by - ay * bx; };
    const double qx = x - P00.x, qy = y - P00.y;
    const double bx = double(P10.x) - P00.x, by = double(P10.y) - P00.y;
    const double ex = double(P01.x) - P00.x, ey = double(P01.y) - P00.y;
    const double fx = (double(P11.x) - P01.x) - bx, fy = (double(P11.y) - P01.y) - by;
    // Coefficients in rising powers of v. For a 10 x 20 rectangle at the origin and the point
    // (5,5) they are -50, 200 and 0, so v = 0.25, and w then follows as 5 / 10 = 0.5. In a
    // parallelogram fx and fy vanish and the equation is linear.
    const double c0 = cross(qx, qy, ex, ey);
    const double c1 = cross(qx, qy, fx, fy) - cross(bx, by, ex, ey);
    const double c2 = -cross(bx, by, fx, fy);
    double roots[2] = {0.5, 0.5};
    const int n = LWQ_SolveQuadratic(c0, c1, c2, roots);
    if (n == 1) {
      v = roots[0];
    } else if (n == 2) {
      // A root within the cell wins; if neither qualifies, the one closer to zero is taken.
      if (roots[0] >= 0.0 && roots[0] <= 1.0)
        v = roots[0];
      else if ((roots[1] >= 0.0 && roots[1] <= 1.0) || std::fabs(roots[1]) <= std::fabs(roots[0]))
        v = roots[1];
      else
        v = roots[0];
    }
    if (!std::isfinite(v)) v = 0.5;
    const double lx = (1 - v) * P00.x + v * P10.x, ly = (1 - v) * P00.y + v * P10.y;
    const double rx = (1 - v) * P01.x + v * P11.x, ry = (1 - v) * P01.y + v * P11.y;
    // The line from L to R may be almost vertical, and then w comes from y; if both spans are
    // tiny, Ratio gives 0.5.
    w = std::fabs(rx - lx) >= kSmall ? (x - lx) / (rx - lx) : Ratio(y - ly, ry - ly);
  }
  Bilinear(Q, v, w, ox, oy);
}

void VGRID_warp_point(VGRID* grid, double* x, double* y) {
  // An incomplete grid leaves the point unchanged without a raise.
  if (!grid || !x || !y || !grid->source || !grid->destination) return;
  WrapPeriodic(grid, x);
  EvalState& st = S().current;
  const Side s = Source(grid), d = Destination(grid);
  if (st.mode == kFast) {
    // In this mode outside points are pinned to the border by the clamp, unlike in the other two
    // modes.
    const double w = st.cellWidth != 0 ? std::clamp((*x - s.at(0, 0).x) / st.cellWidth, 0.0, 1.0) : 0.0;
    const double v = st.cellHeight != 0 ? std::clamp((*y - s.at(0, 0).y) / st.cellHeight, 0.0, 1.0) : 0.0;
    LWQ_FPoint q[4];
    Quad(d, 0, 0, q);
    Bilinear(q, v, w, x, y);
    return;
  }
  if (st.mode == kRectilinear) {
    // w and v are not clamped, so outside points continue the border cell: with columns at 0, 10
    // and 20, x = 25 gives cell 1 and w = 1.5.
    const int c = Search(s.columns, *x, RowX, s, nullptr);
    const int r = Search(s.rows, *y, ColumnY, s, nullptr);
    const double dx = double(s.at(0, c + 1).x) - s.at(0, c).x;
    const double dy = double(s.at(r + 1, 0).y) - s.at(r, 0).y;
    const double w = dx != 0 ? (*x - s.at(0, c).x) / dx : 0.0;
    const double v = dy != 0 ? (*y - s.at(r, 0).y) / dy : 0.0;
    LWQ_FPoint q[4];
    Quad(d, r, c, q);
    Bilinear(q, v, w, x, y);
    return;
  }
  int r = 0, c = 0;
  if (RingSearch(s, *x, *y, &r, &c)) {
    LWQ_FPoint p[4], q[4];
    Quad(s, r, c, p);
    Quad(d, r, c, q);
    VGRID_map_in_quad(p, q, *x, *y, x, y);
    return;
  }
  Extrapolate(grid, x, y);
}

void VGRID_warp_point_f(VGRID* grid, LWQ_FPoint* p) {
  if (!p) return;
  double x = p->x, y = p->y;
  VGRID_warp_point(grid, &x, &y);
  p->x = ToFloat(x);
  p->y = ToFloat(y);
}

void VGRID_warp_segment(VGRID* grid, LWQ_FPoint* a, LWQ_FPoint* b) {
  if (!grid || !a || !b || !grid->source || !grid->destination) return;
  // A wrapped start moves the whole segment with it.
  double ax = a->x;
  WrapPeriodic(grid, &ax);
  const double shift = ax - a->x;
  LWQ_FPoint A{ToFloat(ax), a->y};
  LWQ_FPoint B{ToFloat(b->x + shift), b->y};
  const Side s = Source(grid);
  int r = 0, c = 0;
  // When the start lies in no cell, both points go back to the caller unchanged, neither cut nor
  // warped.
  if (!FindCell(grid, A.x, A.y, &r, &c) || !InCell(s, r, c, A.x, A.y)) return;
  LWQ_FPoint q[4];
  Quad(s, r, c, q);
  const double e = Eps();
  const double sx = double(B.x) - A.x, sy = double(B.y) - A.y;
  for (int i = 0; i < 4; ++i) {
    const LWQ_FPoint& p0 = q[i];
    const LWQ_FPoint& p1 = q[(i + 1) & 3];
    const double ex = double(p1.x) - p0.x, ey = double(p1.y) - p0.y;
    const double den = sx * ey - sy * ex;
    // The edge is parallel to the segment, or one of them has no length, so there is no single
    // crossing.
    if (den == 0) continue;
    const double ox = double(p0.x) - A.x, oy = double(p0.y) - A.y;
    // In the cell (0,0)-(10,10), the segment (5,5)-(25,5) meets the right edge at t = 0.25 and u =
    // 0.5, so B becomes (10,5).
    const double t = (ox * ey - oy * ex) / den;  // along the segment
    const double u = (ox * sy - oy * sx) / den;  // along the edge
    // The slack on u keeps a crossing exactly at a corner from slipping between two edges through
    // rounding.
    if (t < 0.0 || t > 1.0 || u < -1e-9 || u > 1.0 + 1e-9) continue;
    const double ix = A.x + t * sx, iy = A.y + t * sy;
    // A start lying on an edge crosses it at once; taking that crossing would shrink the segment
    // to nothing, so the search goes on to the edge where it leaves.
    if (std::fabs(ix - A.x) <= e && std::fabs(iy - A.y) <= e) continue;
    B = {ToFloat(ix), ToFloat(iy)};
    break;
  }
  // Warping comes after the cut, since the cut is computed in source coordinates.
  VGRID_warp_point_f(grid, &A);
  VGRID_warp_point_f(grid, &B);
  *a = A;
  *b = B;
}

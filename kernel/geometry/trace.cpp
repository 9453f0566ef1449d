// Bitmap tracing (see trace.h).
#include "geometry/trace.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ZADaduBase/LWQRaise.h"
#include "compositing/worktime.h"
#include "model/attr.h"
#include "model/cntobj.h"
#include "model/object.h"
#include "model/smallobj.h"
#include "tools/contour.h"

namespace {

constexpr const char* kModule = "trace";

// Per run: the edges that contours followed and the corners decided. A corner where two runs
// of neighbouring rows touch only diagonally belongs to the lower run: at its top-left corner
// (the run above ends where it starts) or its top-right corner (the run above starts where it
// ends).
enum : std::uint8_t {
  kLeftDone = 0x01,
  kRightDone = 0x02,
  kTopLeftDecided = 0x04,
  kTopLeftJoined = 0x08,
  kTopRightDecided = 0x10,
  kTopRightJoined = 0x20,
};

struct Run {
  std::int32_t first, end;  // columns first .. end - 1
};

struct Tracer {
  std::vector<std::int32_t> base;  // base[r] .. base[r + 1] - 1: the runs of row r
  std::vector<Run> runs;
  std::vector<std::uint8_t> flags;  // one per run
  LWQ_TMatrix matrix;
  int row0 = 0, column0 = 0;  // the bitmap's first row and column
  const TRACE_OUTPUT* output = nullptr;
  bool emitting = false;  // the walk emits its corners and records what it followed
  bool first_point = true;

  int Rows() const { return static_cast<int>(base.size()) - 1; }
  int Count(int r) const { return base[static_cast<size_t>(r) + 1] - base[static_cast<size_t>(r)]; }
  size_t Index(int r, int k) const { return static_cast<size_t>(base[static_cast<size_t>(r)] + k); }
  const Run& At(int r, int k) const { return runs[Index(r, k)]; }

  // Whether the diagonal corner of run (r, k) joins the two runs: as an earlier contour
  // decided it, else as the rule says (recorded when emitting).
  bool Joined(int r, int k, bool top_left, bool rule) {
    std::uint8_t& f = flags[Index(r, k)];
    const std::uint8_t decided = top_left ? kTopLeftDecided : kTopRightDecided;
    const std::uint8_t joined = top_left ? kTopLeftJoined : kTopRightJoined;
    if (f & decided) return (f & joined) != 0;
    if (emitting) f = static_cast<std::uint8_t>(f | decided | (rule ? joined : 0));
    return rule;
  }

  void Emit(std::int64_t x, std::int64_t y) {
    double dx = 0, dy = 0;
    LWQ_MatrixApply(&matrix, static_cast<double>(column0 + x), static_cast<double>(row0 + y), &dx, &dy);
    const LWQ_FPoint p{static_cast<float>(dx), static_cast<float>(dy)};
    if (first_point) {
      if (output->moveto) output->moveto(output->user, p);
      first_point = false;
    } else if (output->lineto) {
      output->lineto(output->user, p);
    }
  }

  // A horizontal move at row boundary y: both of its ends are corners of the outline.
  void Move(std::int64_t from, std::int64_t to, std::int64_t y) {
    if (!emitting) return;
    Emit(from, y);
    Emit(to, y);
  }

  // Follows the boundary that goes up the left edge of run (r0, k0) and answers its length in
  // pixel steps (each vertical step 1, each horizontal move its distance).
  std::int64_t Walk(int r0, int k0, bool rule) {
    int r = r0, k = k0;
    bool up = true;
    std::int64_t length = 0;
    first_point = true;
    // Each step follows one vertical run edge, and a boundary follows each edge once.
    const std::int64_t limit = 2 * static_cast<std::int64_t>(runs.size()) + 2;
    std::int64_t steps = 0;
    do {
      if (++steps > limit) LWQ_Raise(kModule, __LINE__, kLWQ_ErrorAssertion);
      const Run cur = At(r, k);
      if (up) {
        // At the top-left corner of the run, coming up its left edge.
        if (emitting) flags[Index(r, k)] |= kLeftDone;
        const std::int32_t x = cur.first, e = cur.end;
        int above = -1;  // the first run of the row above that ends beyond x (or at x, joined)
        if (r > 0) {
          const int n = Count(r - 1);
          const Run* row = &runs[Index(r - 1, 0)];
          int j =
              static_cast<int>(std::lower_bound(row, row + n, x, [](const Run& a, int v) { return a.end < v; }) - row);
          if (j < n && row[j].end == x && !Joined(r, k, true, rule)) ++j;
          if (j < n) above = j;
        }
        const std::int32_t s2 = above >= 0 ? At(r - 1, above).first : 0;
        if (above < 0 || s2 > e || (s2 == e && !Joined(r, k, false, rule))) {
          // The top of the run is boundary: along it and down its right edge.
          Move(x, e, r);
          length += 1 + (e - x);
          up = false;
        } else if (s2 > x) {
          Move(x, s2, r);
          length += 1 + (s2 - x);
          --r;
          k = above;
        } else if (s2 == x) {
          length += 1;
          --r;
          k = above;
        } else {
          // The run above reaches further left: along its bottom, down the previous run of this
          // row when that one lies under it, else up its left edge.
          bool under = false;
          std::int32_t p = 0;
          if (k > 0) {
            p = At(r, k - 1).end;
            under = p > s2 || (p == s2 && Joined(r, k - 1, false, rule));
          }
          if (under) {
            Move(x, p, r);
            length += 1 + (x - p);
            --k;
            up = false;
          } else {
            Move(x, s2, r);
            length += 1 + (x - s2);
            --r;
            k = above;
          }
        }
      } else {
        // At the bottom-right corner of the run, coming down its right edge: the mirror image.
        if (emitting) flags[Index(r, k)] |= kRightDone;
        const std::int32_t x = cur.end, s = cur.first;
        int below = -1;  // the last run of the row below that starts before x (or at x, joined)
        if (r + 1 < Rows()) {
          const int n = Count(r + 1);
          const Run* row = &runs[Index(r + 1, 0)];
          int j = static_cast<int>(std::upper_bound(row, row + n, x, [](int v, const Run& a) { return v < a.first; }) -
                                   row) -
                  1;
          if (j >= 0 && row[j].first == x && !Joined(r + 1, j, true, rule)) --j;
          below = j;
        }
        const std::int32_t e2 = below >= 0 ? At(r + 1, below).end : 0;
        if (below < 0 || e2 < s || (e2 == s && !Joined(r + 1, below, false, rule))) {
          Move(x, s, r + 1);
          length += 1 + (x - s);
          up = true;
        } else if (e2 < x) {
          Move(x, e2, r + 1);
          length += 1 + (x - e2);
          ++r;
          k = below;
        } else if (e2 == x) {
          length += 1;
          ++r;
          k = below;
        } else {
          bool over = false;
          std::int32_t p = 0;
          if (k + 1 < Count(r)) {
            p = At(r, k + 1).first;
            over = p < e2 || (p == e2 && Joined(r + 1, below, false, rule));
          }
          if (over) {
            Move(x, p, r + 1);
            length += 1 + (p - x);
            ++k;
            up = true;
          } else {
            Move(x, e2, r + 1);
            length += 1 + (e2 - x);
            ++r;
            k = below;
          }
        }
      }
    } while (!(up && r == r0 && k == k0));
    return length;
  }
};

// The runs of a run list, row by row, sorted and with overlapping or adjacent runs merged.
void LoadRuns(const LWQ_TRunList* list, Tracer* t) {
  std::vector<std::vector<Run>> rows;
  const std::uint16_t* v = list->Records();
  const size_t count = (list->size - sizeof(LWQ_TRunList)) / sizeof(std::uint16_t);
  size_t i = 0;
  while (i < count && v[i] != 0xFFFF) {
    if (i + 2 > count) LWQ_Raise(kModule, __LINE__, kLWQ_ErrorAssertion);
    const int row = v[i], n = v[i + 1];
    i += 2;
    if (i + 2 * static_cast<size_t>(n) > count) LWQ_Raise(kModule, __LINE__, kLWQ_ErrorAssertion);
    if (static_cast<size_t>(row) >= rows.size()) rows.resize(static_cast<size_t>(row) + 1);
    for (int j = 0; j < n; ++j, i += 2)
      if (v[i] <= v[i + 1]) rows[static_cast<size_t>(row)].push_back(Run{v[i], std::int32_t{v[i + 1]} + 1});
  }
  t->base.assign(rows.size() + 1, 0);
  for (size_t r = 0; r < rows.size(); ++r) {
    std::vector<Run>& row = rows[r];
    std::sort(row.begin(), row.end(), [](const Run& a, const Run& b) { return a.first < b.first; });
    for (const Run& run : row) {
      if (t->runs.size() > static_cast<size_t>(t->base[r]) && t->runs.back().end >= run.first)
        t->runs.back().end = std::max(t->runs.back().end, run.end);
      else
        t->runs.push_back(run);
    }
    t->base[r + 1] = static_cast<std::int32_t>(t->runs.size());
  }
  t->flags.assign(t->runs.size(), 0);
}

// Deletes an object still held when the building unwinds.
struct Held {
  OBJ* object;
  ~Held() {
    if (object) OBJ_delete(&object);
  }
};

// The contour builder's output: the corners of one boundary into the work contour; at the close
// a contour of just its points goes first into the result.
struct Builder {
  OBJ* work;
  OBJ* result;
};
void BuildMove(void* user, LWQ_FPoint p) { CNT_moveto(static_cast<Builder*>(user)->work, p); }
void BuildLine(void* user, LWQ_FPoint p) { CNT_lineto(static_cast<Builder*>(user)->work, p); }
void BuildClose(void* user) {
  Builder* b = static_cast<Builder*>(user);
  const int n = CNT_count(b->work);
  Held c{CNT_new_vector(n)};
  for (int i = 0; i < n; ++i) {
    if (i == 0)
      CNT_moveto(c.object, CNT_point(b->work, i));
    else
      CNT_lineto(c.object, CNT_point(b->work, i));
  }
  CNT_close(c.object);
  CNTOBJ_add_contour(b->result, c.object);
  c.object = nullptr;
  CNT_clear(b->work);
}

}  // namespace

void TRACE_bitmap(const LWQ_TBitmap* bitmap, const LWQ_TMatrix* matrix, const TRACE_OUTPUT* output, int mode) {
  if (mode < 0 || mode > 3 || !output) LWQ_Raise(kModule, __LINE__, kLWQ_ErrorAssertion);
  if (!bitmap) return;
  Tracer t;
  if (matrix) t.matrix = *matrix;
  t.output = output;
  t.row0 = bitmap->firstRow;
  t.column0 = bitmap->firstColumn;
  if (bitmap->kind == kLWQ_BitmapRuns) {
    if (!bitmap->data) return;
    LoadRuns(reinterpret_cast<const LWQ_TRunList*>(bitmap->data), &t);
  } else {
    LWQ_TBitmap* runs = LWQ_BitmapToRuns(bitmap);
    if (!runs) LWQ_Raise(kModule, __LINE__, kLWQ_ErrorAssertion);
    try {
      if (runs->data) LoadRuns(reinterpret_cast<const LWQ_TRunList*>(runs->data), &t);
    } catch (...) {
      LWQ_BitmapFree(&runs);
      throw;
    }
    LWQ_BitmapFree(&runs);
  }
  const int rows = t.Rows();
  if (rows <= 0 || t.runs.empty()) return;
  WT_TRange progress(1, rows);  // ended however the trace ends
  int start_row = 0;
  for (;;) {
    // The first run, from the row where the previous boundary started, whose left edge no
    // boundary followed yet.
    int r = start_row, k = -1;
    for (; r < rows && k < 0; ++r) {
      for (int j = 0; j < t.Count(r); ++j)
        if (!(t.flags[t.Index(r, j)] & kLeftDone)) {
          k = j;
          break;
        }
      if (k >= 0) break;
      WT_add(1);
    }
    if (k < 0) break;
    start_row = r;
    bool rule = mode == 1;
    if (mode >= 2) {
      t.emitting = false;
      const std::int64_t apart = t.Walk(r, k, false), joined = t.Walk(r, k, true);
      rule = mode == 2 ? joined > apart : joined <= apart;
    }
    t.emitting = true;
    t.Walk(r, k, rule);
    if (output->close) output->close(output->user);
  }
}

void TRACE_object(OBJ* bitmap_object, const TRACE_OUTPUT* output, int mode) {
  if (!bitmap_object || !OBJ_is_bmpobj(bitmap_object)) return;
  const BMPOBJ* b = reinterpret_cast<const BMPOBJ*>(bitmap_object);
  if (b->bitmap) TRACE_bitmap(b->bitmap, &b->matrix, output, mode);
}

OBJ* TRACE_bitmap_to_contours(const LWQ_TBitmap* bitmap, const LWQ_TMatrix* matrix, int mode) {
  Held result{CNTOBJ_new()};
  Held work{CNT_new_vector(4000)};
  CNT_set_growth_step(work.object, 8000);
  Builder b{work.object, result.object};
  const TRACE_OUTPUT output{BuildMove, BuildLine, BuildClose, &b};
  TRACE_bitmap(bitmap, matrix, &output, mode);
  OBJ* made = result.object;
  result.object = nullptr;
  return made;
}

OBJ* TRACE_object_to_contours(OBJ* bitmap_object, int mode) {
  if (!bitmap_object || !OBJ_is_bmpobj(bitmap_object)) return nullptr;
  const BMPOBJ* b = reinterpret_cast<const BMPOBJ*>(bitmap_object);
  Held result{TRACE_bitmap_to_contours(b->bitmap, &b->matrix, mode)};
  // The object's attributes go with its outline (the object tools' attribute copy).
  if (ATTR* a = OBJ_get_attributes(bitmap_object)) OBJ_set_attributes(result.object, ATTR_copy_chain(a));
  OBJ* made = result.object;
  result.object = nullptr;
  return made;
}

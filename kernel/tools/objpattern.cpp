// The pattern lattice: the anchor and matrix of a pattern fill, the tiles that can touch an
// area and the pattern's coverage in a bitmap.
#include <algorithm>
#include <climits>
#include <cmath>

#include "ZADaduBase/LWQBitmap.h"
#include "model/objbox.h"
#include "model/patdef.h"
#include "tools/objrender.h"
#include "tools/objtools.h"

namespace {

// floor(v) as a 64-bit integer; false when v is not finite or beyond the range.
bool Floor(double v, std::int64_t* out) {
  // Below 2^53 (about 9.007e15) a double still holds each whole number exactly, and the cast to 64
  // bits cannot overflow.
  if (!std::isfinite(v) || std::fabs(v) > 9.0e15) return false;
  *out = static_cast<std::int64_t>(std::floor(v));
  return true;
}

// Both ranges are inverted, so PAT_tile_count gives 0 and PAT_tiles_next stops at its first test,
// on repeated calls too.
void MakeEmpty(PAT_tiles* it) {
  it->row = 1;
  it->last_row = 0;
  it->column = 1;
  it->last_column = 0;
}

// The column range of the current row.
bool Columns(PAT_tiles* it) {
  const PATDEF* p = PATDEF_of(it->pattern);
  const double c = p->hstep, u = static_cast<double>(it->row) * p->row_shift;
  // Tile k spans content.xmin + u + k * c to content.xmax + u + k * c. With content 0 to 10, step
  // 10, u = 5 and area 25 to 42 the range is 2 to 3; tile 1 ends exactly at 25 and is left out.
  if (!Floor((it->area.xmin - u - it->content.xmax + c) / c, &it->column) ||
      !Floor((it->area.xmax - u - it->content.xmin) / c, &it->last_column))
    return false;
  it->column -= it->extra;
  return true;
}

}  // namespace

LWQ_FPoint PAT_anchor(OBJ* pattern, OBJ* context) {
  // Anchored on the filled object's box: without an object that box is empty.
  if ((PATDEF_of(pattern)->pattern_flags & 8u) && !context) return LWQ_FPoint{0, 0};
  return PATDEF_origin(context, pattern);
}

// The pattern's own matrix applies first and the anchor shift last, so the pattern matrix neither
// scales nor turns the anchor.
void PAT_matrix(LWQ_TMatrix* out, OBJ* pattern, OBJ* context) {
  const LWQ_FPoint anchor = PAT_anchor(pattern, context);
  LWQ_TMatrix to_anchor;
  LWQ_MatrixTranslate(&to_anchor, anchor.x, anchor.y);
  LWQ_MatrixConcat(out, &PATDEF_of(pattern)->matrix, &to_anchor);
}

// The determinant scales the step cell: a = d = 2, b = c = 0 with steps 10 and 5 give 200.
// row_shift only shears the cell, which keeps its area.
double PAT_tile_area(OBJ* pattern) {
  const PATDEF* p = PATDEF_of(pattern);
  const LWQ_TMatrix& m = p->matrix;
  return std::fabs((m.d * m.a - m.b * m.c) * p->vstep * p->hstep);
}

void PAT_tiles_begin(PAT_tiles* it, OBJ* pattern, OBJ* context, const LWQ_FBox* area) {
  it->pattern = pattern;
  it->extra = 0;
  PAT_matrix(&it->matrix, pattern, context);
  // Emptied before the checks, so each early return below leaves an iterator that yields no tiles.
  MakeEmpty(it);
  const PATDEF* p = PATDEF_of(pattern);
  OBJ* contents = PATDEF_get_contents(pattern);
  if (!contents || !area || LWQ_BoxIsEmpty(area)) return;
  BOX_get_bbox(&it->content, contents);
  if (LWQ_BoxIsEmpty(&it->content)) return;
  // Steps that are not positive numbers give no lattice (and no division by zero).
  const double r = p->vstep, c = p->hstep;
  if (!(r > 0) || !(c > 0) || !std::isfinite(r) || !std::isfinite(c)) return;
  LWQ_TMatrix inverse;
  if (!LWQ_MatrixInvert(&inverse, &it->matrix)) return;
  LWQ_BoxTransform(&it->area, area, &inverse);
  it->extra = p->matrix.b != 0 || p->matrix.c != 0 ? 1 : 0;
  if (!Floor((it->area.ymin - it->content.ymax + r) / r, &it->row) ||
      !Floor((it->area.ymax - it->content.ymin) / r, &it->last_row) || !Columns(it)) {
    MakeEmpty(it);
    return;
  }
  it->row -= it->extra;
  // The column range depends on the row through row_shift, so it is computed again after the first
  // row has moved.
  if (!Columns(it)) MakeEmpty(it);
}

int PAT_tiles_next(PAT_tiles* it, LWQ_TMatrix* out) {
  if (it->last_row < it->row) return 0;
  // A row may have no columns when the area falls in a gap: content 0 to 2, step 10 and area 4 to
  // 8 give first 1, last 0.
  while (it->column > it->last_column) {
    ++it->row;
    if (it->row > it->last_row || !Columns(it)) {
      MakeEmpty(it);
      return 0;
    }
  }
  const PATDEF* p = PATDEF_of(it->pattern);
  const double row = static_cast<double>(it->row), column = static_cast<double>(it->column);
  LWQ_TMatrix step;
  // Row 2, column 3 with row_shift 5, hstep 10 and vstep 8 moves the tile by (40, 16) in pattern
  // space, before the pattern matrix.
  LWQ_MatrixTranslate(&step, row * p->row_shift + column * p->hstep, row * p->vstep);
  LWQ_MatrixConcat(out, &step, &it->matrix);
  ++it->column;
  return 1;
}

std::int64_t PAT_tile_count(const PAT_tiles* it) {
  if (it->last_row < it->row || it->last_column < it->column) return 0;
  return (it->last_row - it->row + 1) * (it->last_column - it->column + 1);
}

int PAT_render_coverage(OBJ* pattern, OBJ* context, LWQ_TBitmap* bitmap, const LWQ_TMatrix* device, int* x0, int* x1,
                        int* y0, int* y1) {
  int a = 0, b = 0, c = 0, d = 0;
  if (!x0) x0 = &a;
  if (!x1) x1 = &b;
  if (!y0) y0 = &c;
  if (!y1) y1 = &d;
  *x0 = *y0 = INT_MAX;
  *x1 = *y1 = INT_MIN;
  LWQ_TMatrix toUser;
  if (!pattern || !bitmap || !device || !LWQ_MatrixInvert(&toUser, device)) return 0;
  OBJ* contents = PATDEF_get_contents(pattern);
  if (!contents) return 0;
  const LWQ_FBox pixels = LWQ_BitmapRect(bitmap);
  LWQ_FBox area;
  LWQ_BoxTransform(&area, &pixels, &toUser);
  PAT_tiles tiles;
  PAT_tiles_begin(&tiles, pattern, context, &area);
  const std::int64_t count = PAT_tile_count(&tiles);
  if (count <= 0) return 0;
  // The bitmap's bounds are inclusive, and widening before the arithmetic keeps large bitmaps from
  // overflowing int.
  const std::int64_t bitmapPixels = (std::int64_t(bitmap->lastRow) - bitmap->firstRow + 1) *
                                    (std::int64_t(bitmap->lastColumn) - bitmap->firstColumn + 1);
  if (count > 4 * bitmapPixels) {
    // Denser than four tiles a pixel: every pixel is covered as far as the bitmap can tell.
    LWQ_BitmapFill(bitmap, bitmap->kind == kLWQ_BitmapBits || bitmap->kind == kLWQ_BitmapRuns ? 1 : 255);
    *x0 = bitmap->firstColumn;
    *x1 = bitmap->lastColumn;
    *y0 = bitmap->firstRow;
    *y1 = bitmap->lastRow;
    return 1;
  }
  LWQ_TMatrix tile;
  while (PAT_tiles_next(&tiles, &tile)) {
    LWQ_TMatrix toBitmap;
    LWQ_MatrixConcat(&toBitmap, &tile, device);
    int r0, r1, c0, c1;
    // The callee reports rows before columns, the reverse of this function's parameters. A tile
    // that marks nothing must not touch the extent.
    if (!OBJRENDER_into_bitmap(contents, bitmap, &toBitmap, &r0, &r1, &c0, &c1)) continue;
    *x0 = std::min(*x0, c0);
    *x1 = std::max(*x1, c1);
    *y0 = std::min(*y0, r0);
    *y1 = std::max(*y1, r1);
  }
  // x0 is still INT_MAX and x1 INT_MIN when no tile marked a pixel.
  return *x0 <= *x1 ? 1 : 0;
}

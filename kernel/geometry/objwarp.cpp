// Object warping (see objwarp.h).
#include "geometry/objwarp.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQGeometry.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/ict.h"
#include "compositing/worktime.h"
#include "containers/sgenlist.h"
#include "document/settings.h"
#include "geometry/blendcomp.h"
#include "geometry/csegment.h"
#include "geometry/fsegment.h"
#include "geometry/reduce.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/ctxt.h"
#include "model/objbox.h"
#include "model/object.h"
#include "model/superclass.h"
#include "tools/cntools.h"
#include "tools/contour.h"
#include "tools/ctlist.h"
#include "tools/objtools.h"

namespace {

// More points than this in one refitted segment mean a tolerance far below the segment's size:
// the step grows so that no segment is cut into more.
constexpr double kMaxPiecePoints = 1 << 16;

const OBJ_GCLASS* ClassOf(const OBJ* o) { return reinterpret_cast<const OBJ_GCLASS*>(o->hdr.cls); }

// One warp run of the grid: begun and ended on every path.
class TWarpRun {
 public:
  explicit TWarpRun(VGRID* grid) : fGrid(grid) { WARP_begin(grid); }
  ~TWarpRun() { WARP_end(fGrid); }
  TWarpRun(const TWarpRun&) = delete;
  TWarpRun& operator=(const TWarpRun&) = delete;

 private:
  VGRID* fGrid;
};

// The object's place in the tree goes to the replacement; the old object is deleted.
void Replace(OBJ** reference, OBJ* replacement) {
  OBJ* old = *reference;
  if (old->parent) {
    OBJ_insert_after(old, replacement);
    OBJ_unlink(old);
  }
  OBJ_delete(&old);
  *reference = replacement;
}

LWQ_TPoint Warped(VGRID* grid, LWQ_FPoint p) {
  double x = p.x, y = p.y;
  WARP_point_double(grid, &x, &y);
  return LWQ_TPoint{x, y};
}

// The refitted outline: each segment cut into points at most tolerance A apart, each point
// warped, and the piece fitted again with the warped end tangents.
OBJ* Refit(OBJ* contour, VGRID* grid) {
  const int n = CNT_count(contour);
  WT_TRange range(1, n > 0 ? n : 1);
  const double step = grid->tolerance_a > 0 ? grid->tolerance_a : 0.33;
  REDUCE_defaults();
  REDUCE_set_tolerance(grid->tolerance_b > 0 ? grid->tolerance_b : 0.1);
  REDUCE_begin();
  // The builder is ended (its list freed) also when a raise leaves the walk.
  struct Builder {
    bool open = true;
    ~Builder() {
      if (!open) return;
      OBJ* rest = REDUCE_result();
      if (rest) OBJ_delete(&rest);
    }
  } builder;
  TWarpRun run(grid);
  CNT_SEG_ITER it;
  CNT_SEGMENT s;
  CNT_seg_iter_init(&it, contour);
  std::vector<LWQ_TPoint> piece;
  while (CNT_seg_iter_next(&it, &s)) {
    LWQ_FPoint cp[4];
    if (s.kind == 3) {
      std::copy(s.p, s.p + 4, cp);
    } else {
      // A line as the cubic with its handles at the thirds: the warped handles give the
      // directions in which the warped line leaves and reaches its ends.
      const LWQ_FPoint a = s.p[0], b = s.p[1];
      cp[0] = a;
      cp[1] = LWQ_FPoint{a.x + (b.x - a.x) / 3, a.y + (b.y - a.y) / 3};
      cp[2] = LWQ_FPoint{a.x + 2 * (b.x - a.x) / 3, a.y + 2 * (b.y - a.y) / 3};
      cp[3] = b;
    }
    const LWQ_TPoint w0 = Warped(grid, cp[0]), w1 = Warped(grid, cp[1]);
    const LWQ_TPoint w2 = Warped(grid, cp[2]), w3 = Warped(grid, cp[3]);
    const LWQ_TPoint start{w1.x - w0.x, w1.y - w0.y}, end{w3.x - w2.x, w3.y - w2.y};
    FSEGMENT f;
    double length = 0;
    OBJ* polyline = nullptr;
    if (s.kind == 3 && FSEG_from_cubic(&f, cp)) {
      length = FSEG_length(&f);
      polyline = FSEG_to_polyline(&f, std::max(step, length / kMaxPiecePoints), step / 4);
    }
    OBJ_THeld owned(polyline);
    piece.clear();
    if (polyline && CNT_count(polyline) > 0) {
      for (int i = 0; i < CNT_count(polyline); ++i) piece.push_back(Warped(grid, CNT_point(polyline, i)));
    } else {
      const double dx = double(cp[3].x) - cp[0].x, dy = double(cp[3].y) - cp[0].y;
      const double d = std::hypot(dx, dy);
      const double parts = std::min(std::ceil(d / step), kMaxPiecePoints);
      const int k = std::max(1, static_cast<int>(parts));
      for (int i = 0; i <= k; ++i) {
        const double t = double(i) / k;
        piece.push_back(
            Warped(grid, LWQ_FPoint{static_cast<float>(cp[0].x + t * dx), static_cast<float>(cp[0].y + t * dy)}));
      }
    }
    REDUCE_add_piece(piece, start, end);
    WT_add(1);
  }
  if (CNT_is_closed(contour)) REDUCE_close();
  builder.open = false;
  return REDUCE_result();
}

// The operation's contour result into the contour in place.
void TakeContents(OBJ* contour, OBJ* result) {
  if (!result) return;
  CNT_replace_contents(contour, &result);
}

// The ratio of every smooth node, or -1 where none is kept.
std::vector<double> Ratios(SGL* list) {
  std::vector<double> ratios;
  SGL_iterator it;
  SGL_iter_first(&it, list);
  void* e = nullptr;
  while (SGL_iter_next(&it, &e)) {
    const auto* node = static_cast<const CNT_NODE*>(e);
    ratios.push_back((node->flags & CNT_POINT_MASK) ? -1.0 : SEGL_node_ratio(list, node));
  }
  return ratios;
}

// The box of an image in its own coordinates: the definition's box before its warp.
LWQ_FBox ImageBox(OBJ* def) {
  LWQ_FBox b;
  ClassOf(def)->bbox(&b, def);
  return b;
}

double Distance(LWQ_FPoint a, LWQ_FPoint b) { return std::hypot(double(a.x) - b.x, double(a.y) - b.y); }

// The sub-grid of rows r0..r1 and columns c0..c1 (inclusive) of both grids, the source taken
// by the matrix.
// A grid of rows x columns points on both sides with the warp's tolerances, points unset.
VGRID* NewGrid(const VGRID* like, int rows, int columns) {
  VGRID* out = VGRID_new();
  out->tolerance_a = like->tolerance_a;
  out->tolerance_b = like->tolerance_b;
  out->source_rows = out->destination_rows = rows;
  out->source_columns = out->destination_columns = columns;
  const auto n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
  out->source = static_cast<LWQ_FPoint*>(LWQ_Malloc(n * sizeof(LWQ_FPoint)));
  out->destination = static_cast<LWQ_FPoint*>(LWQ_Malloc(n * sizeof(LWQ_FPoint)));
  if (!out->source || !out->destination) {
    VGRID_delete(&out);
    LWQ_Raise("objwarp", __LINE__, kLWQ_ErrorAllocation);
  }
  return out;
}

VGRID* CutGrid(const VGRID* g, int r0, int r1, int c0, int c1, const LWQ_TMatrix* to_image) {
  const int rows = r1 - r0 + 1, columns = c1 - c0 + 1;
  VGRID* out = NewGrid(g, rows, columns);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const std::size_t k = static_cast<std::size_t>(r) * columns + c;
      const std::size_t src = static_cast<std::size_t>(r0 + r) * g->source_columns + (c0 + c);
      out->source[k] = g->source[src];
      LWQ_MatrixTransformPoint(to_image, &out->source[k]);
      out->destination[k] = g->destination[static_cast<std::size_t>(r0 + r) * g->destination_columns + (c0 + c)];
    }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------- the walk

void OBJ_warp(OBJ** object, VGRID* grid) {
  if (!object || !*object || !grid) return;
  OBJ* o = *object;
  if (auto warp = ClassOf(o)->warp) {
    WT_TRange range(1, 1);
    warp(object, grid);
    return;
  }
  if (ClassOf(o)->is_leaf) return;
  // The children may be replaced or removed as they go: the list is taken first.
  std::vector<OBJ*> children;
  for (OBJ* c = o->first_child; c; c = c->next) children.push_back(c);
  WT_TRange range(1, children.empty() ? 1 : static_cast<double>(children.size()));
  for (OBJ* c : children) {
    OBJ* child = c;
    OBJ_warp(&child, grid);
    WT_add(1);
  }
  OBJ_changed(o, 1);
}

void OBJWARP_vector(OBJ* contour, VGRID* grid) {
  NCNT* c = CNT_of(contour);
  const int n = c->count;
  if (n <= 0) return;
  TWarpRun run(grid);
  WT_TRange range(1, n);
  // The first point off the grid's seam goes first, so that the cell search starts from a cell
  // the path really is in; then the points before it and those after it.
  int first = n - 1;
  for (int i = 0; i < n; ++i)
    if (!WARP_on_border(grid, c->points[i])) {
      first = i;
      break;
    }
  auto warp = [&](int i) {
    WARP_point(grid, &c->points[i]);
    WT_add(1);
  };
  warp(first);
  for (int i = 0; i < first; ++i) warp(i);
  for (int i = first + 1; i < n; ++i) warp(i);
}

void OBJWARP_segments(OBJ* contour, VGRID* grid) {
  SGL* list = CNT_of(contour)->segments;
  if (!list) return;
  const std::vector<double> ratios = Ratios(list);
  {
    TWarpRun run(grid);
    WT_TRange range(1, ratios.empty() ? 1 : static_cast<double>(ratios.size()));
    SGL_iterator it;
    SGL_iter_first(&it, list);
    void* e = nullptr;
    while (SGL_iter_next(&it, &e)) {
      auto* node = static_cast<CNT_NODE*>(e);
      WARP_point(grid, &node->point);
      if ((node->flags & CNT_KIND_MASK) == CNT_KIND_CURVE) {
        const std::uint32_t form = node->flags & CNT_FORM_MASK;
        if (form == CNT_FORM_CORNER || form == CNT_FORM_EXPLICIT) WARP_point(grid, &node->a);
        if (form == CNT_FORM_EXPLICIT) WARP_point(grid, &node->b);
      }
      WT_add(1);
    }
  }
  // Smooth nodes lie again where their handles put them.
  SGL_iterator it;
  SGL_iter_first(&it, list);
  void* e = nullptr;
  std::size_t i = 0;
  while (SGL_iter_next(&it, &e)) {
    auto* node = static_cast<CNT_NODE*>(e);
    if (!(node->flags & CNT_POINT_MASK)) SEGL_set_node_by_ratio(list, node, ratios[i] >= 0 ? ratios[i] : 0.5);
    ++i;
  }
}

void OBJWARP_contour(OBJ** reference, VGRID* grid) {
  OBJ* contour = *reference;
  if (!contour || CNT_count(contour) <= 0) return;
  if (grid->points_only || grid->user_flags[0]) {
    OBJ_THeld copy(grid->points_only ? OBJ_copy(contour)
                                     : CNT_subdivide(contour, grid->tolerance_a > 0 ? grid->tolerance_a : 0.33,
                                                     grid->tolerance_b > 0 ? grid->tolerance_b : 0.1));
    if (CNT_is_vector(copy.object))
      OBJWARP_vector(copy.object, grid);
    else
      OBJWARP_segments(copy.object, grid);
    TakeContents(contour, copy.Take());
    return;
  }
  TakeContents(contour, Refit(contour, grid));
}

void OBJWARP_text(OBJ** reference, VGRID* grid) {
  OBJ* text = *reference;
  OBJ_THeld outlines(CTXT_to_outlines(text));
  if (!outlines.object) return;
  OBJ* warped = outlines.object;
  OBJ_warp(&warped, grid);
  outlines.object = warped;
  if (!warped) return;
  Replace(reference, outlines.Take());
}

// ---------------------------------------------------------------------------- CT images

LWQ_FBox OBJWARP_ct_grid(OBJ* ctobj, VGRID* warp, VGRID** out, LWQ_TMatrix* placement) {
  *out = nullptr;
  LWQ_MatrixIdentity(placement);
  OBJ* def = CTOBJ_of(ctobj)->definition;
  const LWQ_FBox none{};
  if (!def || !warp || warp->source_rows < 2 || warp->source_columns < 2 || !warp->source || !warp->destination)
    return none;
  const LWQ_TMatrix& m = CTOBJ_of(ctobj)->matrix;
  const LWQ_FBox own = ImageBox(def);
  LWQ_FBox image;
  LWQ_BoxTransform(&image, &own, &m);
  if (LWQ_BoxIsEmpty(&image) || LWQ_BoxIsEmpty(&own)) return none;
  LWQ_TMatrix to_image;
  if (!LWQ_MatrixInvert(&to_image, &m)) return none;
  LWQ_FBox source;
  WARP_source_box(&source, warp);
  LWQ_FBox source_image;
  LWQ_BoxTransform(&source_image, &source, &to_image);
  // The horizontal range of the image's grid, in the image's coordinates.
  double x0 = own.xmin, x1 = own.xmax;
  const double grid_width = double(source_image.xmax) - source_image.xmin;
  if (warp->half_width == 1 && x1 - x0 > grid_width / 2) {
    // Half of a wrapped grid at most: the object's own box, cut to half the grid's width.
    LWQ_FBox object_box;
    BOX_get_tight_bbox(&object_box, ctobj);
    LWQ_FBox object_image;
    LWQ_BoxTransform(&object_image, &object_box, &to_image);
    x0 = std::max<double>(x0, object_image.xmin);
    x1 = std::min<double>(x1, object_image.xmax);
    if (x1 - x0 > grid_width / 2) {
      const double quarter = source_image.xmin + grid_width / 4, three = source_image.xmin + 3 * grid_width / 4;
      if (x1 < three) {
        x0 = x1 - grid_width / 2;
      } else if (x0 > quarter) {
        x1 = x0 + grid_width / 2;
      } else {
        x0 = quarter;
        x1 = three;
      }
    }
  }
  const bool aligned_2x2 = warp->source_rows == 2 && warp->source_columns == 2 && WARP_is_aligned(warp);
  const bool over = aligned_2x2 || WARP_covers(warp, &image) || warp->user_flags[1];
  VGRID* fresh = nullptr;
  if (over) {
    // A new grid over the image with the spacing of the warp's first row and column.
    double row = 0, column = 0;
    for (int c = 1; c < warp->source_columns; ++c) row += Distance(warp->source[c - 1], warp->source[c]);
    for (int r = 1; r < warp->source_rows; ++r)
      column += Distance(warp->source[(r - 1) * warp->source_columns], warp->source[r * warp->source_columns]);
    double sx = warp->destination_columns > 1 ? row / (warp->destination_columns - 1) : row;
    double sy = warp->destination_rows > 1 ? column / (warp->destination_rows - 1) : column;
    if (m.b != 0 || m.c != 0) sx = sy = std::min(sx, sy);
    const bool wrap = warp->periodic && warp->user_flags[1] && x0 <= source_image.xmin && x1 >= source_image.xmax;
    if (wrap) {
      x0 = source_image.xmin;
      x1 = source_image.xmax;
    }
    // Widths in document units: the range and the image's height through the placement.
    const double scale_x = std::hypot(m.a, m.b), scale_y = std::hypot(m.c, m.d);
    const double width = (x1 - x0) * scale_x, height = (double(own.ymax) - own.ymin) * scale_y;
    auto count = [](double extent, double spacing, int pixels) {
      double k = spacing > 0 && std::isfinite(extent / spacing) ? extent / spacing + 1 : 2;
      k = std::min(k, pixels / 4.0);
      return std::max(2, static_cast<int>(std::min(k, 1e6)));
    };
    const int columns = count(width, sx, CTDEF_get_columns(def));
    const int rows = count(height, sy, CTDEF_get_rows(def));
    fresh = NewGrid(warp, rows, columns);
    try {
      TWarpRun run(warp);
      for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
          const std::size_t k = static_cast<std::size_t>(r) * columns + c;
          const double x = c == columns - 1 ? x1 : x0 + (x1 - x0) * c / (columns - 1);
          const double y = r == rows - 1 ? own.ymax : own.ymin + (double(own.ymax) - own.ymin) * r / (rows - 1);
          fresh->source[k] = LWQ_FPoint{static_cast<float>(x), static_cast<float>(y)};
          LWQ_FPoint p = fresh->source[k];
          LWQ_MatrixTransformPoint(&m, &p);
          WARP_point(warp, &p);
          fresh->destination[k] = p;
        }
      if (wrap)
        for (int r = 0; r < rows; ++r)
          fresh->destination[static_cast<std::size_t>(r) * columns + columns - 1] =
              fresh->destination[static_cast<std::size_t>(r) * columns];
    } catch (...) {
      VGRID_delete(&fresh);
      throw;
    }
  } else {
    // The warp's cells over the image, widened by one cell on each side.
    int r0 = warp->source_rows, r1 = -1, c0 = warp->source_columns, c1 = -1;
    for (int r = 0; r < warp->source_rows; ++r)
      for (int c = 0; c < warp->source_columns; ++c) {
        const LWQ_FPoint p = warp->source[static_cast<std::size_t>(r) * warp->source_columns + c];
        if (p.x < image.xmin || p.x > image.xmax || p.y < image.ymin || p.y > image.ymax) continue;
        r0 = std::min(r0, r);
        r1 = std::max(r1, r);
        c0 = std::min(c0, c);
        c1 = std::max(c1, c);
      }
    if (r1 < 0) {
      r0 = c0 = 0;
      r1 = warp->source_rows - 1;
      c1 = warp->source_columns - 1;
    }
    r0 = std::max(0, r0 - 1);
    c0 = std::max(0, c0 - 1);
    r1 = std::min(warp->source_rows - 1, std::max(r1 + 1, r0 + 1));
    c1 = std::min(warp->source_columns - 1, std::max(c1 + 1, c0 + 1));
    if (warp->destination_rows != warp->source_rows || warp->destination_columns != warp->source_columns) {
      // Cells are cut from grids of one size.
      VGRID* same = nullptr;
      VGRID_copy(warp, &same);
      try {
        VGRID_match_sizes(same);
        const LWQ_FBox b = OBJWARP_ct_grid(ctobj, same, out, placement);
        VGRID_delete(&same);
        return b;
      } catch (...) {
        VGRID_delete(&same);
        throw;
      }
    }
    fresh = CutGrid(warp, r0, r1, c0, c1, &to_image);
  }
  // Onto the warp the definition already has.
  VGRID* result = nullptr;
  try {
    if (const VGRID* old = CTDEF_of(def)->warp) {
      VGRID_copy(old, &result);
      WARP_compose(fresh, &result);
      VGRID_delete(&fresh);
    } else {
      result = fresh;
      fresh = nullptr;
    }
    WARP_reduce(result);
  } catch (...) {
    VGRID_delete(&fresh);
    VGRID_delete(&result);
    throw;
  }
  LWQ_FBox box;
  WARP_destination_box(&box, result);
  *placement = LWQ_TMatrix{box.xmin, box.ymin, 1, 0, 0, 1};
  const LWQ_TMatrix back{-double(box.xmin), -double(box.ymin), 1, 0, 0, 1};
  WARP_transform_destination(result, &back);
  *out = result;
  return box;
}

void CTDEF_set_warp(OBJ* def, VGRID* grid) {
  CTDEF_free_warp(def);
  CTDEF_of(def)->warp = grid;
}

void CTDEF_attach_warp(OBJ* def, VGRID* grid) {
  CTDEF_free_warp(def);
  WARP_number(grid);
  CTDEF* d = CTDEF_of(def);
  d->warp = grid;
  // The warped image no longer fills its box: it is not an image without a mask any more.
  d->flags &= ~0x1u;
  // The analysis gives it the sizes of the grid's destination.
  CTDEF_analyse(def);
}

void OBJWARP_ctobj(OBJ** reference, VGRID* warp) {
  OBJ* old = *reference;
  WT_TRange range(1, 1);
  VGRID* grid = nullptr;
  LWQ_TMatrix placement;
  const LWQ_FBox box = OBJWARP_ct_grid(old, warp, &grid, &placement);
  WT_add(1);
  if (!grid || LWQ_BoxIsEmpty(&box)) {
    VGRID_delete(&grid);
    if (old->parent) OBJ_unlink(old);
    OBJ_delete(reference);
    *reference = nullptr;
    return;
  }
  OBJ* def = nullptr;
  try {
    def = OBJ_copy(CTOBJ_of(old)->definition);
  } catch (...) {
    VGRID_delete(&grid);
    throw;
  }
  OBJ_THeld fresh(nullptr);
  try {
    CTDEF_attach_warp(def, grid);
  } catch (...) {
    OBJ_delete(&def);
    throw;
  }
  CTLIST_add(def);
  fresh.object = CTOBJ_new(&placement, def);
  OBJ_copy_attributes(fresh.object, old);
  if (old->name) OBJ_set_name(fresh.object, old->name);
  fresh.object->flags = (fresh.object->flags & OBJ_ATTACHED) | (old->flags & ~OBJ_ATTACHED);
  if (CTOBJ_has_channel_paints(old)) {
    if (CTDEF_ink_count(def) != CTDEF_ink_count(CTOBJ_of(old)->definition))
      LWQ_Raise("objwarp", 364, kLWQ_ErrorAssertion);
    for (int i = 0; i < CTOBJ_of(old)->channel_count; ++i)
      CTOBJ_set_channel_paint(fresh.object, i, CTOBJ_get_channel_paint(old, i));
  }
  Replace(reference, fresh.Take());
}

void CTWARP_resolution(OBJ* def, const VGRID* grid, int bytes_per_pixel, LWQ_FBox* box, double* resolution,
                       int memory_class) {
  LWQ_FBox unwarped;
  CTDEF_unwarped_bbox(def, &unwarped);
  VGRID_destination_box(box, grid);
  const double h = double(unwarped.ymax) - unwarped.ymin, w = double(unwarped.xmax) - unwarped.xmin;
  double r = std::max(h > 0 ? CTDEF_get_rows(def) / h : 0.0, w > 0 ? CTDEF_get_columns(def) / w : 0.0);
  const double budget = static_cast<double>(IO_image_budget(memory_class));
  const double bw = double(box->xmax) - box->xmin, bh = double(box->ymax) - box->ymin;
  auto bytes = [&](double res) { return std::trunc(bw * res) * std::trunc(bh * res) * bytes_per_pixel; };
  for (int guard = 0; r > 0 && bytes(r) >= budget && guard < 64; ++guard) r /= 2;
  *resolution = r;
}

namespace {

// The image drawn through the definition's warp at the resolution (pixels per millimetre) over
// the destination box: the blend composer with an identity matrix, without oversampling, from
// the destination's lower corner, without coverage. Null when it cannot be made.
ICT_Image* WarpAt(const ICT_Image* image, VGRID* grid, const LWQ_FBox& box, double r) {
  WT_busy_begin("Warping cache");
  struct Busy {
    ~Busy() { WT_busy_end(); }
  } busy;
  LWQ_TExceptionModeScope mode(0);
  blendcomp_reset();
  blendcomp_set_resolution(r);
  blendcomp_set_oversampling(0);
  blendcomp_set_origin(&box);
  blendcomp_set_coverage(0, nullptr, nullptr);
  return blendcomp_warp_image(const_cast<ICT_Image*>(image), 0, nullptr, grid);
}

}  // namespace

int CTWARP_render(OBJ* def, ICT_Image** image, int* width, int* height, int bytes_per_pixel, int memory_class) {
  if (!image || !*image) return 0;
  VGRID* grid = def ? CTDEF_of(def)->warp : nullptr;
  if (!grid) return 1;
  LWQ_FBox box;
  double r = 0;
  CTWARP_resolution(def, grid, bytes_per_pixel, &box, &r, memory_class);
  ICT_Image* warped = WarpAt(*image, grid, box, r);
  if (!warped) LWQ_Raise("ctwarp", 359, 4398);
  ICT_delete(image);
  *image = warped;
  if (width) *width = ICT_get_width(warped);
  if (height) *height = ICT_get_height(warped);
  return 1;
}

ICT_Image* CTWARP_warp_image(OBJ* def, const ICT_Image* image, int bytes_per_pixel, int memory_class) {
  VGRID* grid = def && image ? CTDEF_of(def)->warp : nullptr;
  if (!grid) return nullptr;
  // The image's own resolution over the unwarped box (a preview is coarser than the data).
  LWQ_FBox unwarped, box;
  CTDEF_unwarped_bbox(def, &unwarped);
  VGRID_destination_box(&box, grid);
  const double h = double(unwarped.ymax) - unwarped.ymin, w = double(unwarped.xmax) - unwarped.xmin;
  double r = std::max(h > 0 ? ICT_get_height(image) / h : 0.0, w > 0 ? ICT_get_width(image) / w : 0.0);
  const double budget = static_cast<double>(IO_image_budget(memory_class));
  const double bw = double(box.xmax) - box.xmin, bh = double(box.ymax) - box.ymin;
  auto bytes = [&](double res) { return std::trunc(bw * res) * std::trunc(bh * res) * bytes_per_pixel; };
  for (int guard = 0; r > 0 && bytes(r) >= budget && guard < 64; ++guard) r /= 2;
  if (!(r > 0)) return nullptr;
  return WarpAt(image, grid, box, r);
}

void OBJWARP_install() {
  KERNEL_CLASSES& k = KRN_classes;
  if (k.contour) k.contour->warp = OBJWARP_contour;
  if (k.textobj) k.textobj->warp = OBJWARP_text;
  if (k.ctobj) k.ctobj->warp = OBJWARP_ctobj;
}

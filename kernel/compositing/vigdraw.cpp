// Level masks of soft-mask groups, strokes, soft masks and images.
#include "compositing/vigdraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQMulDiv.h"
#include "ZADaduBase/LWQRaise.h"
#include "ZADaduBase/LWQContour.h"
#include "compositing/bmpcomp.h"
#include "compositing/compo.h"
#include "compositing/cttools.h"
#include "compositing/dbtrafo.h"
#include "compositing/dcaprocessor.h"
#include "compositing/mask.h"
#include "compositing/micm.h"
#include "compositing/vigmask.h"
#include "compositing/visu.h"
#include "compositing/worktime.h"
#include "compositing/xlibvisu.h"
#include "geometry/blotools.h"
#include "geometry/cnotools.h"
#include "model/ctxt.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/bxo.h"
#include "model/cntobj.h"
#include "model/ctobj.h"
#include "model/libobj.h"
#include "model/refobj.h"
#include "model/xlib.h"
#include "model/paintattr.h"
#include "model/superclass.h"
#include "tools/contour.h"
#include "tools/dcache.h"
#include "tools/objrender.h"
#include "tools/render.h"
#include "tools/render_state.h"
#include "tools/seprec.h"

namespace {

void FillLevel(VIG_MASK* m, int level) {
  LWQ_TBitmap* b = m->bitmap;
  for (int r = m->firstRow; r < m->endRow; ++r)
    for (int c = m->firstColumn; c < m->endColumn; ++c) {
      const std::size_t at = std::size_t(r - b->firstRow) * std::size_t(b->rowBytes);
      if (b->kind == kLWQ_BitmapWords)
        reinterpret_cast<std::uint16_t*>(b->data + at)[c - b->firstColumn] = static_cast<std::uint16_t>(level);
      else
        b->data[at + std::size_t(c - b->firstColumn)] = static_cast<std::uint8_t>(level);
    }
}

// The frame of the stroke and soft-mask types: the control points for the object.
bool StrokeFrame(VIG* v, OBJ* object, LWQ_TMatrix* frame) {
  LWQ_FPoint p[4];
  if (VIG_get_control_points(v, object, p) < 3) return false;
  const float o[2] = {p[0].x, p[0].y}, x[2] = {p[1].x, p[1].y}, y[2] = {p[2].x, p[2].y};
  LWQ_MatrixFromFrame(frame, o, x, y);
  LWQ_TMatrix inverse;
  return LWQ_MatrixInvert(&inverse, frame) != 0;
}

void OutMove(float x, float y, void*) { RENDER_scan_move(x, y); }
void OutLine(float x, float y, void*) { RENDER_scan_line(x, y); }
void OutClose(void*) { RENDER_scan_close(); }
void ScanMove(double x, double y) { RENDER_scan_move(float(x), float(y)); }
void ScanLine(double x, double y) { RENDER_scan_line(float(x), float(y)); }
void ScanCurve(double x1, double y1, double x2, double y2, double x3, double y3) {
  RENDER_scan_curve(float(x1), float(y1), float(x2), float(y2), float(x3), float(y3));
}

// The step count of a stroke or a distance ramp: halved unless the renderer wants full
// quality, at most twice the level range (so none without a range).
int LimitSteps(int n, const VIG_MASK* m) {
  if (!RENDER_no_cell_cache() && n > 2) n = n / 2 + 1;
  return std::max(0, std::min(n, 2 * (m->highest - m->lowest)));
}

// The stroker's tolerance (its round joins and the parallels of curves) while the soft-mask
// steps are stroked in frame units: a twentieth of a device pixel, so that the steps' edges
// fall where the distances put them; the previous tolerance comes back afterwards.
constexpr double kDeviceTolerance = 0.05;

// The largest factor by which the matrix stretches a length (its largest singular value).
double LargestStretch(const LWQ_TMatrix& t) {
  const double s = t.a * t.a + t.b * t.b + t.c * t.c + t.d * t.d, det = t.a * t.d - t.b * t.c;
  return std::sqrt((s + std::sqrt(std::max(0.0, s * s - 4 * det * det))) / 2);
}

class StrokerTolerance {
 public:
  explicit StrokerTolerance(double tolerance) : fPrevious(LWQ_ContourStroker().Tolerance()) {
    if (tolerance > 0 && std::isfinite(tolerance)) LWQ_ContourStroker().SetTolerance(tolerance);
  }
  ~StrokerTolerance() { LWQ_ContourStroker().SetTolerance(fPrevious); }
  StrokerTolerance(const StrokerTolerance&) = delete;
  StrokerTolerance& operator=(const StrokerTolerance&) = delete;

 private:
  double fPrevious;
};

// The mask being filled by the display-cache drawing of an image (not re-entrant): the calling
// thread's, set for the drawing's span (bands drawn side by side each fill their own).
constinit thread_local VIG_MASK* gBlockMask = nullptr;

void CopyBlock(OBJ*, ATTR*, const LWQ_TMatrix*, DCACHE*, void*, PBUF*, LWQ_TBitmap* block, std::intptr_t) {
  VIG_MASK* m = gBlockMask;
  if (!m) return;
  // Byte blocks give their values, run lists 255 where set and 0 elsewhere; any other block
  // fills the mask with the highest level.
  const bool runs = block && block->kind == kLWQ_BitmapRuns;
  if (!block || (block->kind != kLWQ_BitmapBytes && !runs) || (!runs && !block->data)) {
    FillLevel(m, m->highest);
    return;
  }
  LWQ_TBitmap* b = m->bitmap;
  const int r0 = std::max(m->firstRow, block->firstRow), r1 = std::min(m->endRow, block->lastRow + 1);
  const int c0 = std::max(m->firstColumn, block->firstColumn), c1 = std::min(m->endColumn, block->lastColumn + 1);
  for (int r = r0; r < r1; ++r) {
    const std::uint8_t* from =
        runs ? nullptr : block->data + std::size_t(r - block->firstRow) * std::size_t(block->rowBytes);
    std::uint8_t* to = b->data + std::size_t(r - b->firstRow) * std::size_t(b->rowBytes);
    for (int c = c0; c < c1; ++c) {
      const std::uint8_t value = runs ? (LWQ_BitmapTestPixel(block, r, c) ? 255 : 0) : from[c - block->firstColumn];
      if (b->kind == kLWQ_BitmapWords)
        reinterpret_cast<std::uint16_t*>(to)[c - b->firstColumn] = value;
      else
        to[c - b->firstColumn] = value;
    }
  }
}

// Draws the image definition (or placed image) by the matrix into the mask through the
// vignette's display cache, made on the first drawing and kept in the vignette; a cache drawn
// from another image or under another placement goes first. Kernel errors are raised.
void DrawImage(VIG* v, OBJ* image, const LWQ_TMatrix* matrix, VIG_MASK* m) {
  struct Current {
    VIG_MASK* previous;
    explicit Current(VIG_MASK* mask) : previous(std::exchange(gBlockMask, mask)) {}
    ~Current() { gBlockMask = previous; }
  } current(m);
  LWQ_TExceptionModeScope raising(1);
  // Draw mode 0 around the drawing, the caller's mode put back after it.
  struct DrawMode {
    int previous = RENDER_set_full_window_vignettes(0);
    ~DrawMode() { RENDER_set_full_window_vignettes(previous); }
  } drawMode;
  if (v->render_cache_source != image || !LWQ_MatrixEqual(&v->render_cache_matrix, matrix)) VIG_clear_cache(v, -2);
  v->render_cache_source = image;
  v->render_cache_matrix = *matrix;
  DCA_draw(image, nullptr, matrix, &v->render_cache, 0, CopyBlock, 1, 0);
}

// Each contour of a contour object through the matrix into the pipeline, each outline filled.
template <class Fill>
void StrokeContours(OBJ* object, const LWQ_TMatrix* matrix, Fill fill) {
  OBJ_ITER it;
  OBJ* contour = nullptr;
  CNTOBJ_contour_iter_first(&it, object);
  while (CNTOBJ_contour_iter_next(&it, &contour)) {
    CNT_feed_engine_matrix(contour, matrix);
    fill();
  }
}

// The contour object a reference shows from its library definition (a placed file loaded
// first, as a progress step of its own); null for anything else.
OBJ* LibraryContour(OBJ* object) {
  if (!object || !OBJ_is_refobj(object)) return nullptr;
  OBJ* definition = REFOBJ_of(object)->definition;
  if (!definition || !OBJ_is_libdef(definition)) return nullptr;
  if (OBJ* xlib = XLIBDEF_xlib(definition)) {
    const WT_TRange loading(0, 1);
    XLIB_ensure_loaded(xlib);
  }
  OBJ* contents = LIBDEF_get_contents(definition, 0);
  return contents && OBJ_is_cntobj(contents) ? contents : nullptr;
}

}  // namespace

VIG_TMaskBracket::VIG_TMaskBracket(VIG_MASK* m, bool endContour) : fEndContour(endContour) {
  BMPCOMP_push();
  COMPO_push_with_path();
  MASK_push_clear();
  COMPO_set_window_aa(m->firstRow, m->endRow, m->firstColumn, m->endColumn, 1);
  BMPCOMP_begin(m->bitmap);
}

VIG_TMaskBracket::~VIG_TMaskBracket() {
  if (fEndContour) LWQ_ContourEnd();
  BMPCOMP_pop();
  COMPO_pop_with_path();
  MASK_pop();
}

namespace {

// The contours of a contour object, or of every contour object below a group, copied into one.
void AddContours(OBJ* into, OBJ* from) {
  if (!from) return;
  if (OBJ_is_cntobj(from)) {
    OBJ_ITER it;
    OBJ* c = nullptr;
    CNTOBJ_contour_iter_first(&it, from);
    while (CNTOBJ_contour_iter_next(&it, &c)) CNTOBJ_add_contour(into, OBJ_copy(c));
    return;
  }
  for (OBJ* child = from->first_child; child; child = child->next) AddContours(into, child);
}

int gGeneralOutlines = 1;

OBJ* OutlineByKind(OBJ* object) {
  if (OBJ_is_cntobj(object)) return OBJ_copy(object);
  if (OBJ_is_box(object)) {
    float c[8];
    BXO_get_corners(object, c);
    // The corners run with the inside on their left, as a box's distance is negative inside
    // whichever way its edges run: a box whose edge vectors mirror takes them the other way.
    double area = 0;
    for (int i = 0; i < 4; ++i) {
      const int j = (i + 1) & 3;
      area += double(c[2 * i]) * c[2 * j + 1] - double(c[2 * j]) * c[2 * i + 1];
    }
    OBJ* outline = CNTOBJ_new();
    for (int i = 0; i < 4; ++i) {
      const int k = area < 0 ? (4 - i) & 3 : i;
      (i == 0 ? CNO_moveto : CNO_lineto)(outline, LWQ_FPoint{c[2 * k], c[2 * k + 1]});
    }
    CNO_close(outline);
    return outline;
  }
  if (OBJ_is_ctobj(object) || OBJ_is_ctdef(object)) return CT_get_mask_contour(object, 0);
  if (!gGeneralOutlines) return nullptr;
  OBJ* parts = nullptr;
  if (OBJ_is_textobj(object))
    parts = CTXT_to_outlines(object);  // one contour object per glyph in a group
  else if (OBJ_is_blend(object))
    return BLOTOOLS_outline(object, nullptr);
  if (parts) {
    OBJ* outline = CNTOBJ_new();
    AddContours(outline, parts);
    OBJ_delete(&parts);
    return outline;
  }
  if (OBJ_is_combi(object)) {
    // A group: the outlines of its members together.
    OBJ* outline = CNTOBJ_new();
    for (OBJ* child = object->first_child; child; child = child->next) {
      OBJ* part = OutlineByKind(child);
      AddContours(outline, part);
      if (part) OBJ_delete(&part);
    }
    return outline;
  }
  return nullptr;
}

}  // namespace

OBJ* OBJ_outline_convert(OBJ* object) { return object ? OutlineByKind(object) : nullptr; }

int OBJ_set_general_outline_conversion(int on) { return std::exchange(gGeneralOutlines, on ? 1 : 0); }

OBJ* OBJ_make_outline(OBJ* object) {
  if (!object) return nullptr;
  // The conversion takes no share of the work in progress and raises its errors.
  WT_map(0, 0);
  struct EndRange {
    ~EndRange() { WT_endmap(); }
  } endRange;
  LWQ_TExceptionModeScope raising(1);
  return OBJ_outline_convert(object);
}

void VIG_outline_into_frame(OBJ* outline, const LWQ_TMatrix* inverse) {
  if (!outline || !inverse) return;
  OBJ_transform(outline, inverse);
  // The distance's sign follows the contours' direction: a mirroring frame would turn the
  // shape's inside out.
  if (inverse->a * inverse->d - inverse->b * inverse->c < 0 && OBJ_is_cntobj(outline)) CNO_reverse_all(outline);
}

double OBJ_outline_distance(OBJ* outline, LWQ_FPoint p) {
  if (!outline) return HUGE_VAL;
  if (OBJ_is_box(outline)) return BXO_distance(outline, p);
  return CNO_distance(outline, p);
}

void VIG_draw_stroke(VIG* v, OBJ* object, ATTR* attribute, VIG_MASK* m) {
  if (!v || !m || !m->bitmap) return;
  m->type = 7;
  m->span = double(m->highest - m->lowest);
  FillLevel(m, VIG_level(-1, m, 0));
  LWQ_TMatrix frame, inverse, paint, device;
  if (!object || !StrokeFrame(v, object, &frame)) return;
  LWQ_MatrixInvert(&inverse, &frame);
  COMPO_get_paint_matrix(&paint);
  LWQ_MatrixConcat(&device, &frame, &paint);
  const double g = v->VigGeoLengthRatio;
  if (!(g > 0)) return;
  const int n = LimitSteps(int(LWQ_MatrixMeanScale(&device) * g * 0.5 + 1), m);
  // A placed image is stroked along its hard mask.
  OBJ* owned = nullptr;
  if (OBJ_is_ctobj(object)) {
    LWQ_TExceptionModeScope raising(1);
    owned = CT_get_mask_contour(object, 0);
    if (!owned) return;
  }
  struct Owned {
    OBJ** o;
    ~Owned() { OBJ_delete(o); }
  } free{&owned};
  OBJ* shape = owned ? owned : object;
  OBJ* placed = LibraryContour(shape);
  const STROKE* stroke = attribute ? static_cast<const STROKE*>(ATTR_get_stroke(attribute)) : nullptr;
  LWQ_TMatrix content, input;
  if (COMPO_get_content_transform(&content))
    LWQ_MatrixConcat(&input, &content, &inverse);
  else
    input = inverse;
  // The pipeline negates y on entry; its output flips back and goes through the frame to
  // device pixels.
  const LWQ_TMatrix flip{0, 0, 1, 0, 0, -1};
  LWQ_TMatrix out;
  LWQ_MatrixConcat(&out, &flip, &device);
  const VIG_TMaskBracket compositor(m, true);
  for (int k = 0; k < n; ++k) {
    BMPCOMP_set_fill(VIG_level((k + 0.5) / (n - 0.5), m, 0));
    LWQ_ContourBeginTransformed(OutMove, OutLine, OutClose, &out, nullptr);
    LWQ_ContourSetScale(1.0);
    const double width = (n - k - 0.5) * g / (n - 0.5) / 2;
    if (stroke)
      LWQ_ContourSetStroke(width, stroke->cap, stroke->join, stroke->miter_limit);
    else
      LWQ_ContourSetStroke(width, 0, 0, 4.0);
    if (stroke && stroke->dash && stroke->dash->count > 0 && stroke->dash->lengths) {
      std::vector<double> pattern(stroke->dash->lengths, stroke->dash->lengths + stroke->dash->count);
      LWQ_ContourSetDash(pattern, stroke->dash->begin_offset);
    }
    auto fill = [] {
      LWQ_ContourStroke(-1);
      RENDER_scan_close();
      COMPO_fill_path(1);
    };
    if (OBJ_is_box(shape)) {
      float c[8];
      BXO_get_corners(shape, c);
      for (int i = 0; i < 4; ++i) {
        double x, y;
        LWQ_MatrixApply(&input, c[2 * i], c[2 * i + 1], &x, &y);
        (i == 0 ? LWQ_ContourMoveTo : LWQ_ContourLineTo)(float(x), float(y));
      }
      LWQ_ContourClose();
      fill();
    } else if (OBJ_is_cntobj(shape)) {
      StrokeContours(shape, &input, fill);
    } else if (placed) {
      // The library contents' contours placed by the reference.
      LWQ_TMatrix through;
      LWQ_MatrixConcat(&through, &REFOBJ_of(shape)->matrix, &input);
      StrokeContours(placed, &through, fill);
    }
    LWQ_ContourEnd();
  }
}

int VIG_draw_softmask(VIG* v, OBJ* object, ATTR*, VIG_MASK* m) {
  if (!v || !m || !m->bitmap) return 0;
  m->type = 9;
  m->span = double(m->highest - m->lowest);
  OBJ* shape = object ? object->next : nullptr;
  if (shape && OBJ_is_ctobj(shape) && CTOBJ_of(shape)->definition) {
    FillLevel(m, VIG_level(-1, m, 0));
    DrawImage(v, CTOBJ_of(shape)->definition, &CTOBJ_of(shape)->matrix, m);
    return 2;
  }
  LWQ_TMatrix frame;
  if (!shape || !(OBJ_is_cntobj(shape) || OBJ_is_box(shape)) || !StrokeFrame(v, object, &frame)) {
    FillLevel(m, m->highest);
    return 0;
  }
  LWQ_TMatrix inverse, paint, device, back;
  LWQ_MatrixInvert(&inverse, &frame);
  COMPO_get_paint_matrix(&paint);
  LWQ_MatrixConcat(&device, &frame, &paint);
  if (!LWQ_MatrixInvert(&back, &device)) {
    FillLevel(m, m->highest);
    return 1;
  }
  OBJ* outline = OBJ_make_outline(shape);
  struct Owned {
    OBJ** o;
    ~Owned() { OBJ_delete(o); }
  } free{&outline};
  if (!outline) {
    FillLevel(m, m->highest);
    return 1;
  }
  VIG_outline_into_frame(outline, &inverse);
  // The window's corners in the frame, and the distance ramp from the offset o (t = 0) to
  // o - length (t = 1).
  const double o = v->VigGeoOffsetRatio, length = v->VigGeoLengthRatio;
  LWQ_FPoint corners[4];
  const double cx[4] = {double(m->firstColumn), double(m->endColumn), double(m->endColumn), double(m->firstColumn)};
  const double cy[4] = {double(m->firstRow), double(m->firstRow), double(m->endRow), double(m->endRow)};
  double fx0 = HUGE_VAL, fx1 = -HUGE_VAL, fy0 = HUGE_VAL, fy1 = -HUGE_VAL;
  for (int i = 0; i < 4; ++i) {
    double x, y;
    LWQ_MatrixApply(&back, cx[i], cy[i], &x, &y);
    corners[i] = LWQ_FPoint{float(x), float(y)};
    fx0 = std::min(fx0, x), fx1 = std::max(fx1, x), fy0 = std::min(fy0, y), fy1 = std::max(fy1, y);
  }
  // A window small against the ramp is bounded by its corners' distances: steps beyond them
  // change nothing inside it.
  const bool limited = length > fx1 - fx0 && length > fy1 - fy0;
  double m1 = o, m2 = o - length;
  if (limited)
    for (const LWQ_FPoint& c : corners) {
      const double d = OBJ_outline_distance(outline, c);
      m1 = std::min(m1, d), m2 = std::max(m2, d);
    }
  const int n = LimitSteps(int(std::lround(LWQ_MatrixMeanScale(&device) * length)), m);
  // Each step fills the area nearer than its distance with its level, over the steps before
  // it: the shape grown (a > 0) or shrunk (a < 0) by the distance, made by the stroker as the
  // outline's offset to that side with round joins, and filled by the sign of its winding.
  FillLevel(m, VIG_level(-1, m, 0));
  const bool mirrors = device.a * device.d - device.b * device.c < 0;
  const LWQ_TMatrix flip{0, 0, 1, 0, 0, -1};
  LWQ_TMatrix out;
  LWQ_MatrixConcat(&out, &flip, &device);
  LWQ_TMatrix identity;
  LWQ_MatrixIdentity(&identity);
  const VIG_TMaskBracket compositor(m, true);
  const StrokerTolerance tolerance(kDeviceTolerance / LargestStretch(device));
  bool started = false, drawn = false;
  for (int i = 0; i <= n; ++i) {
    // (A ramp shorter than half a device pixel has no steps but the last.)
    const int level = i == n ? m->highest : VIG_level((i + 0.5) / n, m, 0);
    const double a = i == n ? o - length : o - (double(i) / n) * length;
    if (limited) {
      if (m2 < a) continue;
      // The window lies wholly beyond the steps skipped so far: it starts at the level below.
      if (!started) FillLevel(m, n > 0 ? VIG_level((i - 0.5) / n, m, 0) : VIG_level(-1, m, 0));
      started = true;
      if (m1 > a) continue;
    }
    BMPCOMP_set_fill(level);
    // The outline is in the frame already; open contours bound no area and are left out.
    OBJ_ITER it;
    OBJ* contour = nullptr;
    CNTOBJ_contour_iter_first(&it, outline);
    if (a != 0) {
      LWQ_ContourBeginTransformed(OutMove, OutLine, OutClose, &out, nullptr);
      LWQ_ContourSetScale(1.0);
      LWQ_ContourSetStroke(std::fabs(a), 0, 0, 4.0);
      LWQ_ContourSetStrokeSide(a >= 0 ? 1 : 2);
      while (CNTOBJ_contour_iter_next(&it, &contour))
        if (CNT_is_closed(contour)) CNT_feed_engine_matrix(contour, &identity);
      LWQ_ContourStroke(-1);
    } else {
      // At distance 0 the area is the outline's own: the pipeline would pass the path through
      // its flattening in frame units, so it goes to the scan converter in device pixels,
      // whose flattening follows the pixels.
      while (CNTOBJ_contour_iter_next(&it, &contour))
        if (CNT_is_closed(contour)) {
          CNT_walk_matrix(contour, ScanMove, ScanLine, ScanCurve, &device);
          RENDER_scan_close();
        }
    }
    RENDER_scan_close();
    // The outline runs with its inside on the left (the distance is negative there): the
    // offset to the right comes out reversed, winding negatively about the grown shape; the
    // offset to the left, and the outline itself at distance 0, wind positively about the
    // shrunk one. A mirroring device matrix turns both signs.
    const bool negative = (a > 0) != mirrors;
    COMPO_fill_path(negative ? 3 : 2);
    LWQ_ContourEnd();
    drawn = true;
  }
  if (limited && !drawn) FillLevel(m, m->highest);
  return 1;
}

void VIG_draw_ct(VIG* v, const LWQ_FPoint points[3], VIG_MASK* m) {
  if (!v || !m || !m->bitmap || !points) return;
  OBJ* definition = VIG_get_ct_definition(v);
  if (!definition) {
    FillLevel(m, m->highest);
    return;
  }
  const LWQ_TMatrix place = VIG_frame_matrix(v, points[0], points[1], points[2]);
  FillLevel(m, m->lowest);
  DrawImage(v, definition, &place, m);
}

void VIG_draw_group(VIG* v, const LWQ_FPoint points[3], VIG_MASK* m) {
  if (!v || !m || !m->bitmap || !points) return;
  LWQ_TBitmap* b = m->bitmap;
  const bool luminosity = (v->flags & 0x4u) != 0;
  const int kind = !luminosity ? 0 : (RENDER_get_option() == 1 ? 2 : 1);
  OBJ* contents = VIG_get_library_contents(v);
  // The renderer's current display list and its options, taken before the output set-up below
  // resets the renderer's options.
  void* list = nullptr;
  RENDER_PARAMS* listOptions = nullptr;
  RENDER_get_display_list(&list, &listOptions);
  if (!contents && !list) {
    FillLevel(m, m->highest);
    return;
  }
  FillLevel(m, m->lowest);
  // The buffer over the mask's bitmap: its bytes are the alpha plane (kind 0) or the one colour
  // plane (kind 1); kind 2 draws four planes with alpha and mixes them afterwards. Sixteen-bit
  // masks take the group through an eight-bit copy of the same box.
  //
  // The one grey plane of kind 1 takes the process colours by the separations' numbers, which
  // are the process colorants only while the process separations come first and in order: when
  // the job has process separations, kind 1 also draws the four process planes (found wherever
  // they stand) and takes their grey.
  const int y0 = b->firstRow, y1 = b->lastRow + 1, x0 = b->firstColumn, x1 = b->lastColumn + 1;
  const std::size_t pixels = std::size_t(y1 - y0) * std::size_t(x1 - x0);
  std::vector<std::uint8_t> bytes;
  std::uint8_t* target = b->data;
  if (b->kind != kLWQ_BitmapBytes) {
    bytes.assign(pixels, static_cast<std::uint8_t>(std::clamp(m->lowest, 0, 255)));
    target = bytes.data();
  }
  const int background = int(std::clamp(std::lround(255 * v->background), 0L, 255L));
  const int mode = SEP_get_mode();
  struct Process {
    Compo_TInkSet* inks = nullptr;
    ~Process() { Compo_DeleteInkSet(inks); }
  } process;
  bool fourPlanes = kind == 2;
  if (kind != 0) {
    process.inks = MICM_process_ink_set(mode);
    if (kind == 1 && process.inks)
      for (std::int32_t i = 0; i < process.inks->Count() && !fourPlanes; ++i)
        fourPlanes = process.inks->ColorantOf(i) >= 0;
  }
  std::vector<std::uint8_t> four;
  PBUF* buffer = nullptr;
  if (kind == 0) {
    buffer = PBUF_wrap(y0, y1, x0, x1, 0, nullptr, target);
  } else if (!fourPlanes) {
    for (int r = m->firstRow; r < m->endRow; ++r)
      std::memset(target + std::size_t(r - y0) * std::size_t(x1 - x0) + std::size_t(m->firstColumn - x0), background,
                  std::size_t(m->endColumn - m->firstColumn));
    buffer = PBUF_wrap(y0, y1, x0, x1, 1, target, nullptr);
  } else {
    four.assign(pixels * 5, 0);
    buffer = PBUF_wrap(y0, y1, x0, x1, 4, four.data(), four.data() + 4 * pixels);
  }
  if (!buffer) LWQ_RAISE(kLWQ_ErrorAllocation);
  struct Free {
    PBUF** b;
    ~Free() { PBUF_free_record(b); }
  } free{&buffer};
  {
    RENDER_SCOPE scope;
    LWQ_TExceptionModeScope raising(1);
    COMPO_set_cache_level(-1);
    COMPO_set_view_rect(m->firstRow, m->endRow, m->firstColumn, m->endColumn);
    if (fourPlanes) {
      // The four planes mixed below are cyan, magenta, yellow and black, wherever the process
      // inks stand among the separations; for kind 1 the inks beyond them (a spot in the group)
      // are converted into them, as the grey plane would have had them.
      RENDER_set_composite_buffer_ex(buffer, process.inks, mode, 1, kind == 1 ? 1 : 0);
    } else {
      RENDER_set_composite_buffer_ex(buffer, MICM_full_ink_set(mode, kind), mode, kind == 1 ? 0 : 1, 0);
    }
    COMPO_set_window(m->firstRow, m->endRow, m->firstColumn, m->endColumn);
    dbtrafo_push_paint(VIG_frame_matrix(v, points[0], points[1], points[2]));
    struct Pop {
      ~Pop() { dbtrafo_pop(); }
    } pop;
    // Draw mode 0 (vignettes inside the group clipped to their shapes); the renderer's restore
    // puts the caller's back.
    RENDER_set_full_window_vignettes(0);
    if (list) {
      // The list with the options it was given; its entries do not hand the list on to the
      // groups inside them, which would draw it again without end.
      RENDER_PARAMS options;
      if (listOptions)
        options = *listOptions;
      else
        RENDER_params_init(&options);
      options.displayList = nullptr;
      RENDER_display_list(static_cast<SGL*>(list), &options);
    } else {
      RENDER_object(contents);
    }
    RENDER_flush();
  }
  if (fourPlanes) {
    const std::uint8_t* p0 = four.data();
    const std::uint8_t *p1 = p0 + pixels, *p2 = p1 + pixels, *p3 = p2 + pixels, *alpha = p3 + pixels;
    for (std::size_t i = 0; i < pixels; ++i) {
      const double A = alpha[i];
      if (A == 0) {
        target[i] = static_cast<std::uint8_t>(background);
        continue;
      }
      // Kind 1: the grey of the premultiplied CMYK (the compositor's CMYK to grey); kind 2:
      // the brightness of cyan, magenta and yellow times that of the black.
      double v2 = kind == 1 ? A - (0.3 * p0[i] + 0.59 * p1[i] + 0.11 * p2[i] + p3[i])
                            : (A - (0.3 * p0[i] + 0.59 * p1[i] + 0.11 * p2[i])) * (A - p3[i]) / A;
      int value = v2 < 0.5 ? 0 : (v2 >= A - 0.5 ? int(A) : int(std::lround(v2)));
      if (A < 255) value += LWQ_Mul8(static_cast<std::uint8_t>(background), static_cast<std::uint8_t>(255 - int(A)));
      target[i] = static_cast<std::uint8_t>(std::min(value, 255));
    }
  }
  if (b->kind != kLWQ_BitmapBytes) {
    for (int r = m->firstRow; r < m->endRow; ++r)
      for (int c = m->firstColumn; c < m->endColumn; ++c) {
        const std::size_t i = std::size_t(r - y0) * std::size_t(x1 - x0) + std::size_t(c - x0);
        reinterpret_cast<std::uint16_t*>(b->data + std::size_t(r - y0) * std::size_t(b->rowBytes))[c - x0] = target[i];
      }
  }
}

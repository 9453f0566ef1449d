// The blend composer: a blend object rasterised with one attribute at subsample resolution.
#include <algorithm>
#include <cmath>

#include "ZADaduBase/LWQContour.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/compo.h"
#include "compositing/ctcomposer.h"
#include "compositing/cvscan.h"
#include "compositing/bmpcomp.h"
#include "compositing/mask.h"
#include "compositing/vigdraw.h"
#include "compositing/vigmask.h"
#include "compositing/visu.h"
#include "compositing/worktime.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/blendobj.h"
#include "model/cntobj.h"
#include "model/paintattr.h"
#include "model/superclass.h"
#include "tools/contour.h"
#include "tools/objrender.h"
#include "tools/render_state.h"

namespace {

// The closed contours of a step shape into the scan converter through the matrix.
void FeedClosed(OBJ* shape, const LWQ_TMatrix& m) {
  OBJ_ITER it{};
  CNTOBJ_contour_iter_first(&it, shape);
  OBJ* c = nullptr;
  while (CNTOBJ_contour_iter_next(&it, &c)) {
    if (!CNT_is_closed(c)) continue;
    static float firstX, firstY;
    CNT_walk_matrix(
        c,
        [](double x, double y) {
          firstX = float(x);
          firstY = float(y);
          CVSCAN_moveto(firstX, firstY);
        },
        [](double x, double y) { CVSCAN_lineto(float(x), float(y)); },
        [](double a, double b, double cc, double d, double e, double f) {
          CVSCAN_curveto(float(a), float(b), float(cc), float(d), float(e), float(f));
        },
        &m);
    CVSCAN_lineto(firstX, firstY);
  }
}

bool AllClosed(OBJ* shape) {
  OBJ_ITER it{};
  CNTOBJ_contour_iter_first(&it, shape);
  OBJ* c = nullptr;
  bool any = false;
  while (CNTOBJ_contour_iter_next(&it, &c)) {
    if (!CNT_is_closed(c)) return false;
    any = true;
  }
  return any;
}

// The line width of a stroked blend's step at position t: with a width vignette of start value s
// and end value e it is |((e - s) (1 - t) + s) W|, else W.
double StepWidth(const STROKE* stroke, double t) {
  if (!stroke) return 0;
  const double w = stroke->width;
  const ALFVIG* v = static_cast<const ALFVIG*>(stroke->width_vignette);
  if (!v) return w;
  const double s = ALFVIG_start_opacity(v), e = ALFVIG_end_opacity(v);
  return std::fabs(((e - s) * (1 - t) + s) * w);
}

void StrokeMove(float x, float y, void*) { RENDER_scan_move(x, y); }
void StrokeLine(float x, float y, void*) { RENDER_scan_line(x, y); }
void StrokeClose(void*) { RENDER_scan_close(); }

}  // namespace

LWQ_TBlendComposer::LWQ_TBlendComposer() { RENDER_FORMAT_init(&fSettings, 8, 0); }

void LWQ_TBlendComposer::DrawBlend(OBJ* blend, ATTR* attribute) {
  if (!blend || !attribute || !OBJ_is_blend(blend)) return;
  RENDER_set_object(blend, 1);
  RENDER_set_attribute(attribute);
  std::vector<OBJ*> steps;
  OBJ_ITER it{};
  BLO_step_iter_first(&it, blend);
  for (OBJ* s = nullptr; BLO_step_iter_next(&it, &s);) steps.push_back(s);
  if (steps.empty()) return;
  if (ATTR_is_strokepaint(attribute)) {
    // Each step drawn at its own width with a copy of the attribute whose width is the step's.
    ATTR* stepAttribute = ATTR_copy(attribute);
    if (!stepAttribute) LWQ_RAISE(kLWQ_ErrorAllocation);
    struct Free {
      ATTR** a;
      ~Free() { ATTR_delete(a); }
    } freeCopy{&stepAttribute};
    STROKE* stroke = STROKEPAINT_get_stroke(attribute);
    STROKE* stepStroke = STROKEPAINT_get_stroke(stepAttribute);
    if (stepStroke && stepStroke->width_vignette) {
      ALFVIG* v = static_cast<ALFVIG*>(stepStroke->width_vignette);
      ALFVIG_delete(&v);
      stepStroke->width_vignette = nullptr;
    }
    const BLO_STEP_FN position = BLO_of(blend)->step ? BLO_of(blend)->step : BLO_default_step;
    const int n = BLO_get_count(blend);
    if (!stepStroke) return;
    if (!ATTR_is_transparent(attribute)) {
      // Opaque steps cover what they overlap: each is drawn and flushed on its own.
      for (std::size_t i = 0; i < steps.size(); ++i) {
        if (WT_get_progress_hook()) {
          RENDER_abort_attribute();
          return;
        }
        const double width = StepWidth(stroke, position(int(i), n));
        if (width == 0) continue;
        stepStroke->width = float(width);
        CNTOBJ_draw(steps[i], stepAttribute);
      }
      return;
    }
    // A transparent attribute is composed once over the union of all steps' outlines, so that
    // where steps overlap the paint is not laid down twice: one attribute, every step stroked at
    // its width into the pending path, one flush after the last step.
    bool begun = false;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (WT_get_progress_hook()) {
        if (begun) RENDER_abort_attribute();
        return;
      }
      const double width = StepWidth(stroke, position(int(i), n));
      if (width == 0) continue;
      stepStroke->width = float(width);
      if (!begun) {
        RENDER_begin_attribute(stepAttribute);
        if (!RENDER_attribute_active()) return;
        begun = true;
      } else {
        RENDER_restroke(width);
      }
      const int keepOrder = CNTOBJ_of(steps[i])->fill_rule != 0 || (stepStroke->dash && stepStroke->dash->count > 0);
      OBJ_ITER ci{};
      CNTOBJ_contour_iter_first(&ci, steps[i]);
      for (OBJ* c = nullptr; CNTOBJ_contour_iter_next(&ci, &c);) CNT_output_path(c, 1, keepOrder);
      // An open outline is stroked at this step's width before the next step changes it.
      LWQ_ContourStroke(-1);
      RENDER_scan_close();
    }
    if (begun) RENDER_fill_path_and_end();
    return;
  }
  int y0, y1, x0, x1;
  if (!COMPO_get_visible_window(1, &y0, &y1, &x0, &x1)) return;
  LWQ_TBitmap* bitmap = LWQ_BitmapNew(y0, y1 - 1, x0, x1 - 1);
  if (!bitmap) LWQ_RAISE(kLWQ_ErrorAllocation);
  struct Free {
    LWQ_TBitmap** b;
    ~Free() { LWQ_BitmapFree(b); }
  } free{&bitmap};
  LWQ_TMatrix scan;
  COMPO_get_scan_matrix(&scan);
  // A spread blend of closed shapes: its widest step covers all others.
  bool allClosed = true;
  for (OBJ* step : steps) allClosed = allClosed && AllClosed(step);
  std::vector<OBJ*> drawn = steps;
  if (BLO_of(blend)->kind == 1 && allClosed) drawn = {BLO_get_reverse(blend) ? steps.back() : steps.front()};
  int r0 = y1, r1 = y0 - 1, c0 = x1, c1 = x0 - 1;
  CVSCAN_save(1);
  struct Restore {
    ~Restore() { CVSCAN_restore(1); }
  } restore;
  for (OBJ* step : drawn) {
    FeedClosed(step, scan);
    int a0, a1, b0, b1;
    if (CVSCAN_fill_into_bitmap(bitmap, 1, &a0, &a1, &b0, &b1, 1)) {
      r0 = std::min(r0, a0);
      r1 = std::max(r1, a1);
      c0 = std::min(c0, b0);
      c1 = std::max(c1, b1);
    }
  }
  if (r0 > r1) return;
  RENDER_begin_attribute(attribute);
  COMPO_fill_bitmap(bitmap, r0, r1, c0, c1, 1);
  RENDER_end_attribute();
}

int LWQ_TBlendComposer::PaintHook(VIG*, OBJ* object, ATTR* attribute, VIG_MASK* m) {
  if (!object || !OBJ_is_blend(object) || !m || !m->bitmap) return 0;
  std::vector<OBJ*> steps;
  OBJ_ITER it{};
  BLO_step_iter_first(&it, object);
  for (OBJ* s = nullptr; BLO_step_iter_next(&it, &s);) steps.push_back(s);
  if (attribute && ATTR_is_strokepaint(attribute)) return StrokedLevels(object, attribute, steps, m);
  bool allClosed = !steps.empty();
  std::vector<OBJ*> closed;
  for (OBJ* step : steps) {
    if (AllClosed(step))
      closed.push_back(step);
    else
      allClosed = false;
  }
  // Open steps give no areas unless the blend joins them into closed bands (its fill flag); without
  // it nothing is drawn, and no noise.
  if (!allClosed && !BLO_get_connect(object)) return 1;
  m->span = double(m->highest - m->lowest);
  const int below = VIG_level(-1, m, 0), above = VIG_level(2, m, 0);
  const double direction = BLO_of(object)->kind == 0 ? -1.0 : BLO_get_distance(object);
  LWQ_BitmapFill(m->bitmap, direction < 0 ? below : above);
  LWQ_TMatrix device;
  COMPO_get_device_transform(&device);
  const VIG_TMaskBracket compositor(m, false);
  const BLO_STEP_FN position = BLO_of(object)->step ? BLO_of(object)->step : BLO_default_step;
  // Only the closed steps are drawn, counted over themselves; the bands between open in-betweens
  // are one fewer than the in-betweens, so their positions run over n - 1.
  const int n = BLO_get_count(object) - (allClosed ? 0 : 1);
  for (std::size_t i = 0; i < closed.size(); ++i) {
    const double d = 1 - position(int(i), n);
    const int level = d < 0 ? below : (d > 1 ? above : m->lowest + int(d * m->span + 0.5));
    BMPCOMP_set_fill(level);
    FeedClosed(closed[i], device);
    COMPO_fill_path(0);
  }
  m->type = 10;
  // Noise only over levels that were drawn.
  if (!closed.empty()) VIG_add_noise(m);
  return 1;
}

// The levels of a stroked blend's steps: each step's outlines stroked at its width (at least one
// device pixel) into the level mask.
int LWQ_TBlendComposer::StrokedLevels(OBJ* object, ATTR* attribute, const std::vector<OBJ*>& steps, VIG_MASK* m) {
  m->type = 7;
  m->span = double(m->highest - m->lowest);
  const int below = VIG_level(-1, m, 0), above = VIG_level(2, m, 0);
  LWQ_BitmapFill(m->bitmap, below);
  const STROKE* stroke = STROKEPAINT_get_stroke(attribute);
  LWQ_TMatrix device;
  COMPO_get_device_transform(&device);
  const double scale = LWQ_MatrixMeanScale(&device);
  if (!(scale > 0)) return 1;
  // The pipeline negates y on entry; its output flips back and goes to device pixels.
  const LWQ_TMatrix flip{0, 0, 1, 0, 0, -1};
  LWQ_TMatrix out;
  LWQ_MatrixConcat(&out, &flip, &device);
  const VIG_TMaskBracket compositor(m, true);
  LWQ_TMatrix identity;
  LWQ_MatrixIdentity(&identity);
  const BLO_STEP_FN position = BLO_of(object)->step ? BLO_of(object)->step : BLO_default_step;
  const int n = BLO_get_count(object);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const double t = position(int(i), n), d = 1 - t;
    const int level = d < 0 ? below : (d > 1 ? above : m->lowest + int(d * m->span + 0.5));
    // Here a negative line width strokes at its magnitude, as the width vignette's form does.
    const double deviceWidth = std::max(1.0, scale * std::fabs(StepWidth(stroke, t)));
    BMPCOMP_set_fill(level);
    LWQ_ContourBeginTransformed(StrokeMove, StrokeLine, StrokeClose, &out, nullptr);
    LWQ_ContourSetScale(1.0);
    if (stroke)
      LWQ_ContourSetStroke(deviceWidth / scale / 2, stroke->cap, stroke->join, stroke->miter_limit);
    else
      LWQ_ContourSetStroke(deviceWidth / scale / 2, 0, 0, 4.0);
    OBJ_ITER ci{};
    CNTOBJ_contour_iter_first(&ci, steps[i]);
    for (OBJ* c = nullptr; CNTOBJ_contour_iter_next(&ci, &c);) {
      CNT_feed_engine_matrix(c, &identity);
      LWQ_ContourStroke(-1);
      RENDER_scan_close();
      COMPO_fill_path(1);
    }
    LWQ_ContourEnd();
  }
  m->type = 11;
  if (!steps.empty()) VIG_add_noise(m);
  return 1;
}

bool LWQ_TBlendComposer::Compose(PBUF* b, LWQ_TBitmap* coverage, const LWQ_TMatrix* matrix, RENDER_SETTINGS* settings) {
  const int F = 1 << (settings ? settings->level : 0);
  const VIG_TDrawHook previous = VIG_set_draw_hook(PaintHook);
  struct RestoreHook {
    VIG_TDrawHook previous;
    ~RestoreHook() { VIG_set_draw_hook(previous); }
  } restoreHook{previous};
  LWQ_TMatrix device = *matrix;
  LWQ_MatrixPostScale(&device, F, F);
  {
    LWQ_TComposerBracket bracket(true);
    RENDER_set_separation_buffer(b, fSeparations, 0, b->alpha ? 1 : 0);
    RENDER_set_settings(&fSettings);
    RENDER_set_paint_filter(0);
    LWQ_TComposerBracket::SetCompositor(&device, b->y0, b->y1, b->x0, b->x1, 0);
    if (!fAttributePass) {
      DrawBlend(fBlend, fAttribute);
    } else {
      // The attribute through the renderer in draw mode 1 (its vignettes over the full window).
      const int previousMode = RENDER_set_full_window_vignettes(1);
      struct RestoreMode {
        int previous;
        ~RestoreMode() { RENDER_set_full_window_vignettes(previous); }
      } restoreMode{previousMode};
      RENDER_attribute_of(fBlend, fAttribute);
    }
    bracket.Finish();
  }
  if (coverage) {
    LWQ_TComposerBracket bracket(true);
    RENDER_set_bitmap_output(coverage, fBlend, fAttribute, 0, 1);
    RENDER_set_settings(&fSettings);
    LWQ_TComposerBracket::SetCompositor(&device, coverage->firstRow, coverage->lastRow + 1, coverage->firstColumn,
                                        coverage->lastColumn + 1, 0);
    DrawBlend(fBlend, fAttribute);
    bracket.Finish();
  }
  return true;
}

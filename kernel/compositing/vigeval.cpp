// The point evaluator of vignettes.
#include "compositing/vigeval.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "ZADaduBase/LWQBox.h"
#include "compositing/compo.h"
#include "compositing/ict.h"
#include "compositing/cttools.h"
#include "compositing/vigdraw.h"
#include "compositing/micm.h"
#include "compositing/visu.h"
#include "compositing/worktime.h"
#include "geometry/blendcomp.h"
#include "tools/objrender.h"
#include "tools/render.h"
#include "tools/seprec.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/object.h"
#include "model/superclass.h"

namespace {

// The types whose ramp rises to the middle and falls back; Finish applies that reflection, and
// VIG_evaluate_points uses the same test to choose the value of a singular frame.
bool IsUpdown(int type) {
  return type == 1 || type == 3 || type == 6 || type == 13 || type == 15 || type == 17 || type == 19 || type == 21;
}

// Distance from the focus fa as a share of the way to the edge (-1 or 1) on the side where a lies.
// With fa = 0.5, both a = 0.75 (0.25 / 0.5) and a = -0.25 (-0.75 / -1.5) give 0.5.
double FocusRatio(double a, double fa) {
  const double mm = fa > a ? -1.0 : 1.0;
  return (a - fa) / (mm - fa);
}

// The parameter before the updown reflection; NaN when undefined.
double Raw(int type, const LWQ_FPoint* P, int count, LWQ_FPoint p, bool* singular) {
  *singular = false;
  // The linear types read P[0] and P[1] without looking at count, so the array must hold both.
  const double px = p.x, py = p.y;
  if (type == 0 || type == 1) {
    double sx = P[0].x, sy = P[0].y, ex = P[1].x, ey = P[1].y;
    // A third point sets the end of the axis, and the start slides along P0-P1 to the foot of its
    // perpendicular. With P0 = (0,0), P1 = (10,0), P2 = (4,5), k is 0.4 and the axis runs from
    // (4,0) to (4,5), so the point (9,2) gives 10 / 25 = 0.4.
    if (count >= 3) {
      const double ux = double(P[1].x) - P[0].x, uy = double(P[1].y) - P[0].y, uu = ux * ux + uy * uy;
      // As the kernel's vector projection: an axis shorter than the geometric tolerance gives
      // S = P0.
      const double k = std::sqrt(uu) < LWQ_Tolerance(1)
                           ? 0.0
                           : ((double(P[2].x) - P[0].x) * ux + (double(P[2].y) - P[0].y) * uy) / uu;
      sx = P[0].x + k * ux;
      sy = P[0].y + k * uy;
      ex = P[2].x;
      ey = P[2].y;
    }
    const double dx = ex - sx, dy = ey - sy, length = dx * dx + dy * dy;
    // A gradient shorter than the geometric tolerance is degenerate.
    if (std::sqrt(length) < LWQ_Tolerance(1)) {
      *singular = true;
      return 0;
    }
    return ((px - sx) * dx + (py - sy) * dy) / length;
  }
  // All the remaining types need a full frame: an origin and the ends of two axes.
  if (count < 3) {
    *singular = true;
    return 0;
  }
  const double ox = P[0].x, oy = P[0].y, ux = P[1].x - ox, uy = P[1].y - oy, vx = P[2].x - ox, vy = P[2].y - oy;
  // The determinant vanishes when the axes are parallel or one has no length; the divisions below
  // depend on this test.
  const double det = ux * vy - uy * vx;
  if (std::fabs(det) < 1e-30) {
    *singular = true;
    return 0;
  }
  const double dx = px - ox, dy = py - oy;
  // Cramer's rule solves p - origin = a * u + b * v, so a and b are 1 at the axis ends whatever
  // the skew or scale of the frame. The shapes below are therefore measured against a unit circle
  // or square.
  const double a = (dx * vy - dy * vx) / det, b = (dy * ux - dx * uy) / det;
  double fa = 0, fb = 0;
  // The optional fourth point is the focus in the same coordinates; without it the focus stays at
  // the origin.
  if (count >= 4) {
    const double fx = P[3].x - ox, fy = P[3].y - oy;
    fa = (fx * vy - fy * vx) / det;
    fb = (fy * ux - fx * uy) / det;
  }
  switch (type) {
    case 2:
    case 3:
      return std::sqrt(a * a + b * b);
    case 16:
    case 17: {
      // The focal parameter in closed form.
      const double B = 1 - (a * fa + b * fb), W = fa * fa + fb * fb - 1;
      // W is 0 when the focus lies on the circle itself, where the division is undefined; Finish
      // turns the NaN into 0.
      if (std::fabs(W) < 1e-30) return NAN;
      const double root = B * B - (a * a + b * b - 1) * W;
      // No solution counts as beyond the ramp: 1 for the plain type, and 0 for the updown type,
      // which Finish's reflection leaves at 0.
      if (!(root >= 0)) return type == 16 ? 1.0 : 0.0;
      const double t = 1 - (std::sqrt(root) - B) / W;
      if (t < 0) return type == 16 ? 1.0 : 0.0;
      return t;
    }
    case 5:
    case 6:
      // The larger coordinate makes the lines of equal value parallelograms along the frame's
      // axes.
      return std::max(std::fabs(a), std::fabs(b));
    case 18:
    case 19:
      return std::max(std::fabs(FocusRatio(a, fa)), std::fabs(FocusRatio(b, fb)));
    case 12:
    case 13:
      // The eighth-power norm lies between circle and square, giving rounded corners: (1, 0) gives
      // 1, while (1, 1) gives about 1.09 and is clamped later.
      return std::pow(std::pow(a, 8) + std::pow(b, 8), 1.0 / 8);
    case 20:
    case 21: {
      const double x = FocusRatio(a, fa), y = FocusRatio(b, fb);
      return std::pow(std::pow(x, 8) + std::pow(y, 8), 1.0 / 8);
    }
    case 14:
    case 15: {
      if (a == 0 && b == 0) return 0.0;
      // The arguments are a then b, so the sweep starts on the second axis and reaches the first
      // at a quarter turn: a = 1, b = 0 gives 0.25. Negative angles wrap, so a = -1, b = 0 gives
      // 0.75.
      double t = std::atan2(a, b) / (2 * M_PI);
      if (t < 0) t += 1;
      return t;
    }
    default:
      return 1.0;
  }
}

// The types computed from control points alone; any other type makes VIG_evaluate_points answer 1.
bool Parametric(int type) { return type <= 3 || type == 5 || type == 6 || (type >= 12 && type <= 21); }

double Finish(double t, bool updown) {
  // The reflection takes 0.25 to 0.5, 0.5 to 1 and 0.75 back to 0.5. It must precede the clamp, so
  // that a t beyond 1 turns negative and ends at 0.
  if (updown && t == t) t = t <= 0.5 ? 2 * t : 2 * (1 - t);
  // Written as a negation so that NaN also ends at 0.
  if (!(t > 0)) return 0.0;
  if (t >= 1) return 1.0;
  return t;
}

}  // namespace

double VIG_evaluate_points(int type, const LWQ_FPoint points[4], int count, LWQ_FPoint point) {
  if (!points || !Parametric(type)) return 1.0;
  bool singular = false;
  const double t = Raw(type, points, count, point, &singular);
  if (singular) {
    // A degenerate linear gradient gives 0; a singular frame 1 (0 for the updown types).
    if (type == 0 || type == 1) return 0.0;
    return IsUpdown(type) ? 0.0 : 1.0;
  }
  return Finish(t, IsUpdown(type));
}

// Prepares once what would be costly for each point: the sampler, or the outline already moved
// into the frame. The frame and outline are a snapshot, so a changed shape or control point needs
// a new evaluator. The vignette, object and image are borrowed; VIG_evaluator_delete frees only
// the outline and the sampler.
VIG_evaluator* VIG_evaluator_new(VIG* vignette, OBJ* object, ATTR* attribute) {
  if (!vignette) return nullptr;
  auto* e = new (std::nothrow) VIG_evaluator{vignette, object, attribute, nullptr, nullptr, nullptr, {}};
  if (!e) return nullptr;
  // The attribute's owner takes precedence over the object passed in.
  if (attribute && attribute->owner) e->object = static_cast<OBJ*>(attribute->owner);
  if (vignette->VigGeoType == 8) {
    if (OBJ* definition = VIG_get_ct_definition(vignette)) e->sampler = CT_sampler_new(definition);
  } else if (vignette->VigGeoType == 9 && e->object) {
    OBJ* shape = e->object->next;
    LWQ_FPoint p[4];
    if (shape && OBJ_is_ctobj(shape) && CTOBJ_of(shape)->definition) {
      // Kept even when no sampler results, because VIG_evaluate then reads the pixel from the
      // image directly.
      e->image = shape;
      e->sampler = CT_sampler_new(CTOBJ_of(shape)->definition);
    } else if (shape && (OBJ_is_cntobj(shape) || OBJ_is_box(shape)) &&
               VIG_get_control_points(vignette, e->object, p) >= 3) {
      const float o[2] = {p[0].x, p[0].y}, x[2] = {p[1].x, p[1].y}, y[2] = {p[2].x, p[2].y};
      LWQ_MatrixFromFrame(&e->frame, o, x, y);
      LWQ_TMatrix inverse;
      // A frame that cannot be inverted leaves the outline null, and VIG_evaluate answers 1.
      if (LWQ_MatrixInvert(&inverse, &e->frame) && (e->outline = OBJ_make_outline(shape)))
        VIG_outline_into_frame(e->outline, &inverse);
    }
  }
  return e;
}

double VIG_evaluate(const VIG_evaluator* e, LWQ_FPoint p) {
  if (!e || !e->vignette) return 1.0;
  VIG* v = e->vignette;
  const int type = v->VigGeoType;
  LWQ_FPoint points[4] = {};
  const int n = VIG_get_control_points(v, e->object, points);
  if (type == 8) {
    // The image's value at the point through the definition's placement on the frame of the
    // control points, read by its sampler (0 outside the image or without pixels).
    if (!VIG_get_ct_definition(v) || n < 3) return 1.0;
    const LWQ_TMatrix place = VIG_frame_matrix(v, points[0], points[1], points[2]);
    return Finish(CT_sampler_get(e->sampler, &place, p) / 255.0, false);
  }
  if (type == 9) {
    if (e->sampler) return Finish(CT_sampler_get(e->sampler, &CTOBJ_of(e->image)->matrix, p) / 255.0, false);
    if (e->image) {
      // An internal image the sampler does not take: its first plane through the placement.
      ICT_Image* image = CTDEF_get_image(CTOBJ_of(e->image)->definition);
      LWQ_TMatrix inverse;
      if (!image || !LWQ_MatrixInvert(&inverse, &CTOBJ_of(e->image)->matrix)) return 1.0;
      double ix = 0, iy = 0;
      LWQ_MatrixApply(&inverse, p.x, p.y, &ix, &iy);
      std::uint8_t value = 0;
      if (!ICT_get_pixel(image, &value, LWQ_FPoint{float(ix), float(iy)}, 0, nullptr, 1)) return 1.0;
      return Finish(value / 255.0, false);
    }
    if (!e->outline) return 1.0;
    LWQ_TMatrix inverse;
    if (!LWQ_MatrixInvert(&inverse, &e->frame)) return 1.0;
    double x = 0, y = 0;
    LWQ_MatrixApply(&inverse, p.x, p.y, &x, &y);
    const double l = OBJ_outline_distance(e->outline, LWQ_FPoint{float(x), float(y)});
    const double o = v->VigGeoOffsetRatio, length = v->VigGeoLengthRatio;
    // A ramp of no length becomes a hard step at the offset.
    if (length < 1e-30) return o > l ? 1.0 : 0.0;
    // With offset 0.2 and length 0.5, a distance of 0.2 gives 0, -0.05 gives 0.5 and -0.3 or
    // deeper inside gives 1.
    return Finish((o - l) / length, false);
  }
  if (n <= 0) return 1.0;
  return VIG_evaluate_points(type, points, n, p);
}

void VIG_evaluator_delete(VIG_evaluator** e) {
  if (!e) return;
  if (*e) {
    OBJ_delete(&(*e)->outline);
    CT_sampler_delete(&(*e)->sampler);
  }
  delete *e;
  *e = nullptr;
}

double ALFVIG_opacity_of_sample(double a, double s, double e) {
  if (s == 0 && e == 1) return a;
  if (s == 1 && e == 0) return 1 - a;
  // Linear mix from s at a = 0 to e at a = 1: s = 0.2, e = 0.8, a = 0.25 gives 0.15 + 0.2 = 0.35.
  return (1 - a) * s + a * e;
}

// Renders the list into a single pixel and reads that pixel back, as luminosity or as alpha.
double VIG_sample_group(VIG* v, SGL* list, RENDER_PARAMS* options, LWQ_FPoint p) {
  if (!v) return 0.0;
  const bool luminosity = (v->flags & 0x4u) != 0;
  std::uint8_t plane = 0, alpha = 0;
  PBUF* buffer = luminosity ? PBUF_wrap(0, 1, 0, 1, 1, &plane, &alpha) : PBUF_wrap(0, 1, 0, 1, 0, &plane, &alpha);
  if (!buffer) return 0.0;
  // The record wraps the two local bytes. The inner block below closes the render scope before
  // this destructor runs, so the buffer outlives the rendering.
  struct Free {
    PBUF** b;
    ~Free() { PBUF_free_record(b); }
  } free{&buffer};
  const double background = std::clamp(v->background, 0.0, 1.0);
  // The group is drawn over the background level, so an empty list returns that level in
  // luminosity mode (0.5 is stored as 128) and 0 in alpha mode.
  if (luminosity) plane = static_cast<std::uint8_t>(std::lround(255 * background));
  // A square of 0.02 units centred on the point is scaled to fill the one pixel.
  const LWQ_FBox around{p.x - 0.01f, p.x + 0.01f, p.y - 0.01f, p.y + 0.01f}, pixel{0, 1, 0, 1};
  LWQ_TMatrix m;
  LWQ_MatrixBoxToBox(&m, &around, &pixel);
  struct Hook {
    int previous = WT_set_progress_hook(0);
    ~Hook() { WT_set_progress_hook(previous); }
  } hook;
  {
    RENDER_SCOPE scope;
    COMPO_set_cache_level(-1);
    COMPO_set_matrix(&m);
    COMPO_set_preview_mode(0);
    COMPO_set_view_rect(0, 1, 0, 1);
    COMPO_set_display_flag(0);
    COMPO_set_window(0, 1, 0, 1);
    const int mode = SEP_get_mode();
    RENDER_set_composite_buffer_ex(buffer, MICM_full_ink_set(mode, luminosity ? 1 : 0), mode, luminosity ? 0 : 1, 0);
    RENDER_set_paint_filter(0);
    if (list) RENDER_display_list(list, options);
    // Drawing has to be finished before the scope closes and the bytes are read.
    RENDER_flush();
  }
  const int value = luminosity ? plane : alpha;
  return std::clamp(value / 255.0, 0.0, 1.0);
}

// One sample at the origin stands for the whole group, then goes through the start and end
// opacities.
double ALFVIG_group_opacity(ALFVIG* av, SGL* list, RENDER_PARAMS* options) {
  if (!av || !av->vignette) return 1.0;
  const double a = VIG_sample_group(av->vignette, list, options, LWQ_FPoint{0, 0});
  return ALFVIG_opacity_of_sample(a, ALFVIG_start_opacity(av), ALFVIG_end_opacity(av));
}

namespace {
void* MakeStrokeEvaluator(ALFVIG* av, OBJ* object, PAINTREF*) {
  // With no attribute, the object passed in is kept as the evaluator's object.
  return av ? VIG_evaluator_new(av->vignette, object, nullptr) : nullptr;
}
double StrokeValue(void* e, double x, double y) {
  return VIG_evaluate(static_cast<VIG_evaluator*>(e), LWQ_FPoint{float(x), float(y)});
}
void FreeStrokeEvaluator(void* e) {
  auto* evaluator = static_cast<VIG_evaluator*>(e);
  // Only the local copy of the pointer is cleared, so the caller's handle must not be used again.
  VIG_evaluator_delete(&evaluator);
}
}  // namespace

void VIG_install_stroke_evaluator() {
  // Static because its address is handed to the stroke code and must stay valid after this
  // function returns.
  static const STROKE_VIGNETTE_EVALUATOR evaluator{MakeStrokeEvaluator, StrokeValue, FreeStrokeEvaluator};
  STROKE_set_vignette_evaluator(&evaluator);
}

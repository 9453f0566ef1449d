// Geometric and alpha vignettes.
#include "model/alfvig.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ZADaduBase/LWQRaise.h"
#include "containers/egenlist.h"
#include "containers/kheap.h"
#include "model/cmbobj.h"
#include "model/ctdef.h"
#include "model/libobj.h"
#include "model/objbox.h"
#include "model/smallobj.h"
#include "model/object.h"
#include "reuse/reuse_msg.h"
#include "tools/dcache.h"

namespace {

// Stretches the centre-to-corner distances in the two-point ellipse cases, so that the ellipse
// passes through the given corner instead of staying inside it.
constexpr double kSqrt2 = 1.4142135623730951;

bool Near(LWQ_FPoint a, LWQ_FPoint b) { return std::fabs(a.x - b.x) <= 0.001 && std::fabs(a.y - b.y) <= 0.001; }

// Size of the frame p0, p1, p2 as one length. Stroke widths and offsets are stored as ratios of
// it, so they follow when the frame is scaled.
double AreaRoot(const VIG* v) { return LWQ_PointsAreaRoot(v->p[0], v->p[1], v->p[2]); }

// Leaves p[3] as it was; the stroke types that use this frame read only the first three points.
void UnitFrame(VIG* v) {
  v->p[0] = LWQ_FPoint{0, 0};
  v->p[1] = LWQ_FPoint{1, 0};
  v->p[2] = LWQ_FPoint{0, 1};
}

// Clearing the pointer matters because a null modifier is what tells the other functions to use
// the stored points.
void DropModifier(VIG* v) {
  KRN_free(v->modifier, sizeof(VIG_MODIFIER));
  v->modifier = nullptr;
}

// Adapter for the record deleter table, which works on untyped pointers; the caller's pointer is
// cleared through r as well.
void DeleteVigRecord(void** r) {
  VIG* v = static_cast<VIG*>(*r);
  VIG_delete(&v);
  *r = nullptr;
}
void DeleteAlfvigRecord(void** r) {
  ALFVIG* v = static_cast<ALFVIG*>(*r);
  ALFVIG_delete(&v);
  *r = nullptr;
}

// An absent or empty list reads as 1.0, that is fully opaque.
double First(const ELIST* l) { return l && l->count > 0 ? *static_cast<const double*>(ELIST_element(l->first)) : 1.0; }
double Last(const ELIST* l) { return l && l->count > 0 ? *static_cast<const double*>(ELIST_element(l->last)) : 1.0; }

}  // namespace

// Installs the deleter each time it is called. VIG_new goes through here, so the deleter is in
// place before the first record exists.
OBJ_CLASS* VIG_init_class() {
  KREC_deleters.vig = &DeleteVigRecord;
  return KRN_record_class(&KRN_classes.vig);
}

// The zeroed memory gives type 0, no definition, no modifier and no global object; luminosity is
// the one setting that starts switched on.
VIG* VIG_new() {
  VIG* v = static_cast<VIG*>(KRN_calloc(sizeof(VIG)));
  KREC_init(v, VIG_init_class());
  v->flags = VIG_LUMINOSITY;
  return v;
}

// With a modifier present, VIG_points_for_box derives the points from a box and ignores the stored
// ones, until VIG_set_geometry drops the modifier.
VIG* VIG_new_with_modifier() {
  VIG* v = VIG_new();
  v->modifier = static_cast<VIG_MODIFIER*>(KRN_calloc(sizeof(VIG_MODIFIER)));
  return v;
}

// Deep for the modifier, shared and counted for a CT or library definition, and a plain pointer
// copy for the global object, which a vignette does not own.
void VIG_assign(VIG* d, const VIG* s) {
  if (d == s) return;
  // Goes through the setter so that the old definition's counts are given back and the new one's
  // are taken.
  VIG_set_definition(d, s->definition);
  d->VigGeoType = s->VigGeoType;
  std::memcpy(d->p, s->p, sizeof d->p);
  d->global = s->global;
  d->VigGeoNoise = s->VigGeoNoise;
  d->VigGeoLengthRatio = s->VigGeoLengthRatio;
  d->VigGeoOffsetRatio = s->VigGeoOffsetRatio;
  d->background = s->background;
  // The in-use and attached bits stay those of the target, because they record which counts the
  // target itself holds on its definition.
  d->flags = (d->flags & ~VIG_LUMINOSITY) | (s->flags & VIG_LUMINOSITY);
  VIG_set_modifier(d, s->modifier);
}

// The copy holds its own reference to the definition but starts neither in use nor attached; the
// caller turns these on with VIG_set_used and VIG_set_attached.
VIG* VIG_copy(const VIG* s) {
  VIG* v = VIG_new();
  VIG_assign(v, s);
  v->flags &= ~(VIG_IN_USE | VIG_ATTACHED);
  return v;
}

// Accepts a null pointer or a pointer to null. The global object is left alone, since it is only
// borrowed.
void VIG_delete(VIG** v) {
  if (!v || !*v) return;
  // Must come while the flags are still readable, because they decide whether a display use and an
  // attachment have to be given back too.
  VIG_set_definition(*v, nullptr);
  VIG_clear_cache(*v, -2);
  KREC_release(*v);
  DropModifier(*v);
  KRN_free(*v, sizeof(VIG));
  *v = nullptr;
}

// Counts the modifier, which is owned, but not the definition, which may be shared with others.
int VIG_size(const VIG* v) { return static_cast<int>(sizeof(VIG) + (v->modifier ? sizeof(VIG_MODIFIER) : 0)); }

// Keeps the definition's counts in step with the vignette: one reference for being held, one
// attachment while VIG_ATTACHED is set and one use while VIG_IN_USE is set. Null just lets go of
// the old definition.
void VIG_set_definition(VIG* v, OBJ* definition) {
  // Without this test, setting the same definition again would release it first, and the last
  // reference could go before it is taken again.
  if (definition == v->definition) return;
  VIG_clear_cache(v, -2);
  // The old definition loses this user.
  if (OBJ* old = v->definition) {
    // The field is cleared before the counts are given back, so the vignette never points at a
    // definition that the release may have freed.
    v->definition = nullptr;
    if (OBJ_is_ctdef(old)) {
      // Use and attachment are given back before the reference, since the definition may not
      // outlive the release.
      if (v->flags & VIG_IN_USE) CTDEF_unuse(old);
      if (v->flags & VIG_ATTACHED) CTDEF_detach(old);
      CTDEF_release(&old);
    } else if (OBJ_is_libdef(old)) {
      if (v->flags & VIG_IN_USE) LIBDEF_end_display(old);
      if (v->flags & VIG_ATTACHED) LIBDEF_detach(old);
      LIBDEF_release(&old);
    } else {
      // A plain object held here has no counts, so it is deleted outright.
      OBJ_delete(&old);
    }
  }
  if (!definition) return;
  if (OBJ_is_ctdef(definition)) {
    v->definition = CTDEF_ref(definition);
    if (v->flags & VIG_ATTACHED) CTDEF_attach(definition);
    if (v->flags & VIG_IN_USE) CTDEF_use(definition);
  } else if (OBJ_is_libdef(definition)) {
    v->definition = definition;
    LIBDEF_acquire(definition);
    if (v->flags & VIG_ATTACHED) LIBDEF_attach(definition);
    if (v->flags & VIG_IN_USE) LIBDEF_begin_display(definition);
  }
  // Any other object is not stored: it stays its caller's.
}

// Returns early when the state does not change, so repeated calls with the same value cannot take
// or give back a count twice. Any non-zero value means on.
void VIG_set_used(VIG* v, int on) {
  if (((v->flags & VIG_IN_USE) != 0) == (on != 0)) return;
  v->flags = on ? (v->flags | VIG_IN_USE) : (v->flags & ~VIG_IN_USE);
  OBJ* d = v->definition;
  if (!d) return;
  if (OBJ_is_ctdef(d)) {
    if (on)
      CTDEF_use(d);
    else
      CTDEF_unuse(d);
  } else if (OBJ_is_libdef(d)) {
    if (on)
      LIBDEF_begin_display(d);
    else
      LIBDEF_end_display(d);
  } else {
    // A plain object has no use counter, so the state is set on the object itself.
    OBJ_set_active(d, on);
  }
}

// Works like VIG_set_used, for the attachment count. The flag is kept even without a definition,
// so that VIG_set_definition can attach one that arrives later.
void VIG_set_attached(VIG* v, int on) {
  if (((v->flags & VIG_ATTACHED) != 0) == (on != 0)) return;
  v->flags = on ? (v->flags | VIG_ATTACHED) : (v->flags & ~VIG_ATTACHED);
  OBJ* d = v->definition;
  if (!d) return;
  if (OBJ_is_ctdef(d)) {
    if (on)
      CTDEF_attach(d);
    else
      CTDEF_detach(d);
  } else if (OBJ_is_libdef(d)) {
    if (on)
      LIBDEF_attach(d);
    else
      LIBDEF_detach(d);
  } else {
    OBJ_set_attached_tree(d, on);
  }
}

// Anything but a CT definition is ignored and the vignette stays unchanged.
void VIG_set_ct_definition(VIG* v, OBJ* definition) {
  if (!definition || !OBJ_is_ctdef(definition)) return;
  DropModifier(v);
  // The type is written directly because VIG_set_type would first drop the current definition and
  // reset the modifier.
  v->VigGeoType = 8;
  VIG_set_definition(v, definition);
}

// Returns 1 when the object was taken. Null, a library definition and a definition without
// contents are refused with 0 before anything is changed.
int VIG_set_library_definition(VIG* v, OBJ* object) {
  if (!object) return 0;
  if (OBJ_is_libdef(object) && (LIBDEF_is_library(object) || !LIBDEF_of(object)->contents)) return 0;
  // A plain object becomes the contents of a form of its own.
  OBJ* def = OBJ_is_libdef(object) ? object : FORMDEF_new(object);
  DropModifier(v);
  // Not done through VIG_set_type, which on a change to 22 would build an empty group that is
  // thrown away at once.
  v->VigGeoType = 22;
  VIG_set_definition(v, def);
  return 1;
}

// Both the type and the class of the stored object must fit, so callers can use the result as a CT
// definition without another test. The pointer is borrowed.
OBJ* VIG_get_ct_definition(const VIG* v) {
  return v->VigGeoType == 8 && v->definition && OBJ_is_ctdef(v->definition) ? v->definition : nullptr;
}
OBJ* VIG_get_library_definition(const VIG* v) {
  return v->VigGeoType == 22 && v->definition && OBJ_is_libdef(v->definition) ? v->definition : nullptr;
}
// Returns the shared contents themselves: changing them changes every user of the definition.
// VIG_copy_library_contents gives a copy that belongs to the caller.
OBJ* VIG_get_library_contents(const VIG* v) {
  OBJ* d = VIG_get_library_definition(v);
  return d ? LIBDEF_of(d)->contents : nullptr;
}

OBJ* VIG_copy_library_contents(const VIG* v) {
  OBJ* contents = VIG_get_library_contents(v);
  return contents ? OBJ_copy(contents) : nullptr;
}

namespace {

// The definition's tight box, for types 8 and 22 with a definition; false when there is none
// or it is empty.
bool DefinitionBox(const VIG* v, LWQ_FBox* box) {
  OBJ* d = v->VigGeoType == 8    ? VIG_get_ct_definition(v)
           : v->VigGeoType == 22 ? VIG_get_library_definition(v)
                                 : nullptr;
  if (!d) return false;
  // For type 22 the artwork inside the definition is measured, not the definition object around
  // it.
  OBJ* measured = v->VigGeoType == 22 ? LIBDEF_of(d)->contents : d;
  if (!measured) return false;
  BOX_get_tight_bbox(box, measured);
  return !LWQ_BoxIsEmpty(box);
}

}  // namespace

// Builds the matrix that lays the definition's box on a frame: corner (xmin, ymax) goes to p0,
// (xmax, ymax) to p1 and (xmin, ymin) to p2. For a box of 200 by 100 the source axes are (200, 0)
// and (0, -100). Without a definition the matrix stays as constructed.
LWQ_TMatrix VIG_frame_matrix(const VIG* v, LWQ_FPoint p0, LWQ_FPoint p1, LWQ_FPoint p2) {
  LWQ_TMatrix m;
  const int t = v->VigGeoType;
  OBJ* d = t == 8 ? VIG_get_ct_definition(v) : t == 22 ? VIG_get_library_definition(v) : nullptr;
  if (!d) return m;
  LWQ_FBox b;
  // An empty box has no axes to map, so the contents are only moved to p0.
  if (!DefinitionBox(v, &b)) {
    LWQ_MatrixTranslate(&m, p0.x, p0.y);
    return m;
  }
  const double w = static_cast<double>(b.xmax) - b.xmin, h = static_cast<double>(b.ymax) - b.ymin;
  // The second axis is negative because it runs from ymax down to ymin, in step with p2 standing
  // for the ymin corner.
  LWQ_FPoint sx{static_cast<float>(w), 0.0f}, sy{0.0f, static_cast<float>(-h)};
  LWQ_FPoint tx = LWQ_PointSub(p1, p0), ty = LWQ_PointSub(p2, p0);
  // A box without height gives a zero source axis and no solvable matrix. The second axis pair is
  // therefore made up from the first: the width turned upright, mapped to the perpendicular of the
  // target edge.
  if (h < 1e-30) {
    sy = LWQ_FPoint{0.0f, static_cast<float>(w)};
    ty = LWQ_PointPerp(tx);
  } else if (w < 1e-30) {
    // The same for a box without width, with the height laid flat and the target taken from the p2
    // edge.
    sx = LWQ_FPoint{static_cast<float>(h), 0.0f};
    tx = LWQ_PointPerp(ty);
  }
  const float o[2] = {b.xmin, b.ymax}, a1[2] = {sx.x, sx.y}, a2[2] = {sy.x, sy.y};
  const float to[2] = {p0.x, p0.y}, ta1[2] = {tx.x, tx.y}, ta2[2] = {ty.x, ty.y};
  // When the points still give no matrix, as for a box that is a single point, a plain move to p0
  // remains.
  if (!LWQ_MatrixFromPoints(&m, o, a1, a2, to, ta1, ta2)) LWQ_MatrixTranslate(&m, p0.x, p0.y);
  return m;
}

LWQ_TMatrix VIG_get_frame_matrix(const VIG* v) { return VIG_frame_matrix(v, v->p[0], v->p[1], v->p[2]); }

// The contents are copied before the transform, so the definition and its other users keep their
// geometry. The caller owns the result.
OBJ* VIG_instantiate_library(const VIG* v) {
  OBJ* contents = VIG_get_library_contents(v);
  if (!contents) return nullptr;
  OBJ* copy = OBJ_copy(contents);
  const LWQ_TMatrix m = VIG_get_frame_matrix(v);
  OBJ_transform(copy, &m);
  return copy;
}

// Gives the frame the proportions of the definition's box by shortening the edge that is too long,
// and sets that edge square to the other. For a 200 by 100 box and edges of 100 and 100, 100/100
// is greater than 100/200, so the p2 edge becomes 100 * 100/200 = 50. Other types, empty boxes and
// zero lengths leave the frame alone.
void VIG_fit_definition_aspect(VIG* v) {
  LWQ_FBox b;
  if ((v->VigGeoType != 8 && v->VigGeoType != 22) || !DefinitionBox(v, &b)) return;
  const LWQ_FPoint e1 = LWQ_PointSub(v->p[1], v->p[0]), e2 = LWQ_PointSub(v->p[2], v->p[0]);
  const double l1 = std::hypot(e1.x, e1.y), l2 = std::hypot(e2.x, e2.y);
  if (l1 < 1e-30 || l2 < 1e-30) return;
  const double w = static_cast<double>(b.xmax) - b.xmin, h = static_cast<double>(b.ymax) - b.ymin;
  if (w < 1e-30 || h < 1e-30) return;
  if (l2 / h > l1 / w) {
    // The perpendicular is subtracted here and added in the other branch, so that p2 keeps to the
    // ymin side of the frame in both cases.
    v->p[2] = LWQ_PointSub(v->p[0], LWQ_PointScale(LWQ_PointPerp(e1), h / w));
  } else {
    v->p[1] = LWQ_PointAdd(v->p[0], LWQ_PointScale(LWQ_PointPerp(e2), w / h));
  }
  VIG_clear_cache(v, -2);
}

// Usage of the library definition, or 0 without one. Only modes 3 and 7 are treated specially; any
// other value is not passed on.
int VIG_library_paint_usage_mode(const VIG* v, int mode) {
  OBJ* d = VIG_get_library_definition(v);
  if (!d) return 0;
  if (mode == 3) return 0;
  if (mode == 7) {
    // The paint usage mode is a setting outside this vignette, so the old value is put back after
    // the one query that needs 15.
    const int old = OBJ_set_paint_usage_mode(15);
    const int r = OBJ_paint_usage_default(d);
    OBJ_set_paint_usage_mode(old);
    return r;
  }
  return OBJ_paint_usage_default(d);
}

int VIG_library_paint_usage(const VIG* v) { return VIG_library_paint_usage_mode(v, OBJ_get_paint_usage_mode()); }

void VIG_invalidate_library_paints(const VIG* v) {
  if (OBJ* d = VIG_get_library_definition(v)) OBJ_invalidate_all_paints(d);
}

void VIG_set_modifier(VIG* v, const VIG_MODIFIER* m) {
  // Passing the vignette's own modifier must do nothing, because the next step would free it
  // before it could be copied.
  if (m == v->modifier) return;
  DropModifier(v);
  if (m) {
    // The caller keeps its modifier; the vignette stores a copy of its own. Passing null just
    // removes the modifier.
    v->modifier = static_cast<VIG_MODIFIER*>(KRN_alloc(sizeof(VIG_MODIFIER)));
    *v->modifier = *m;
  }
}

int VIG_get_luminosity(const VIG* v) { return (v->flags & VIG_LUMINOSITY) ? 1 : 0; }
void VIG_set_luminosity(VIG* v, int on) {
  if (on)
    v->flags |= VIG_LUMINOSITY;
  else
    v->flags &= ~VIG_LUMINOSITY;
}
double VIG_get_background(const VIG* v) { return v->background; }
void VIG_set_background(VIG* v, double value) { v->background = value; }
void VIG_set_noise(VIG* v, double value) { v->VigGeoNoise = value; }
// The only getter here that accepts null, which reads as no noise.
double VIG_blend_measure(const VIG* v) { return v ? v->VigGeoNoise : 0.0; }
int VIG_has_no_global(const VIG* v) { return v->global ? 0 : 1; }
double VIG_get_width(const VIG* v) { return AreaRoot(v) * v->VigGeoLengthRatio; }
double VIG_get_offset(const VIG* v) { return AreaRoot(v) * v->VigGeoOffsetRatio; }
// Stores the width relative to the frame size and returns that size, not the width. With a size of
// 2 and w = 10 the ratio becomes 5, and VIG_get_width gives 2 * 5 = 10. For a frame without area w
// is stored as it is.
double VIG_set_width(VIG* v, double w) {
  const double c = AreaRoot(v);
  v->VigGeoLengthRatio = c > 0 ? w / c : w;
  return c;
}

// Drops any definition and modifier, then stores the width directly as the ratio over a unit
// frame.
void VIG_set_stroke(VIG* v, double width) {
  VIG_set_definition(v, nullptr);
  DropModifier(v);
  v->VigGeoLengthRatio = width;
  v->VigGeoType = 7;
  UnitFrame(v);
}

// Pulls p[3] back into the shape for the eccentric types 16 to 21. Returns 1 only when the point
// was moved.
int VIG_clamp_focus(VIG* v) {
  if (v->VigGeoType < 16 || v->VigGeoType > 21) return 0;
  const LWQ_FPoint a = LWQ_PointSub(v->p[1], v->p[0]), b = LWQ_PointSub(v->p[2], v->p[0]),
                   c = LWQ_PointSub(v->p[3], v->p[0]);
  // Determinant of the two frame edges. Near zero they are parallel and the point cannot be
  // written in terms of them.
  const double d = static_cast<double>(b.y) * a.x - static_cast<double>(a.y) * b.x;
  if (std::fabs(d) < 1e-30) return 0;
  // f and g express p[3] - p[0] as f * a + g * b. With a = (10, 0), b = (0, 5) and an offset of
  // (20, 5), f is 2 and g is 1.
  double f = (static_cast<double>(c.x) * b.y - static_cast<double>(c.y) * b.x) / d;
  double g = (static_cast<double>(c.y) * a.x - static_cast<double>(c.x) * a.y) / d;
  if (v->VigGeoType <= 17) {
    // Types 16 and 17 are bounded by the ellipse, which is the unit circle in f and g. A point
    // outside is drawn straight towards the centre.
    const double r = std::sqrt(f * f + g * g);
    if (r <= 1) return 0;
    // On an axis the result is set to exactly 1 or -1, which leaves no rounding error from the
    // division.
    if (std::fabs(g) < 1e-30) {
      f = f > 0 ? 1 : -1;
      g = 0;
    } else if (std::fabs(f) < 1e-30) {
      g = g > 0 ? 1 : -1;
      f = 0;
    } else {
      f /= r;
      g /= r;
    }
  } else {
    // Types 18 to 21 are bounded by the parallelogram in which f and g each lie within -1 to 1.
    // The larger one is brought to 1 and the ratio is kept: (2, 1) becomes (1, 0.5).
    const double m = std::max(std::fabs(f), std::fabs(g));
    if (m <= 1) return 0;
    f /= m;
    g /= m;
  }
  v->p[3] = LWQ_PointAdd(v->p[0], LWQ_PointAdd(LWQ_PointScale(a, f), LWQ_PointScale(b, g)));
  return 1;
}

// Fixes the points for the current type, so the type has to be set first. Two points are a short
// form that is expanded to a full frame; counts that a type does not handle leave its points as
// they were. The modifier always goes, since it would override the stored points.
void VIG_set_geometry(VIG* v, const LWQ_FPoint* pts, int n) {
  DropModifier(v);
  const int t = v->VigGeoType;
  auto three = [&] {
    for (int i = 0; i < 3; ++i) v->p[i] = pts[i];
  };
  // Centre and corner to centre and two axis ends. For (0, 0) and (10, 5) the ends are (14.14, 0)
  // and (0, 7.07); the corner then lies at 0.707 on both axes, which is on the ellipse.
  auto ellipse = [&] {
    v->p[0] = pts[0];
    v->p[1] = LWQ_FPoint{static_cast<float>(pts[0].x + (pts[1].x - pts[0].x) * kSqrt2), pts[0].y};
    v->p[2] = LWQ_FPoint{pts[0].x, static_cast<float>(pts[0].y + (pts[1].y - pts[0].y) * kSqrt2)};
  };
  // The axes reach just to the corner's x and y, with no stretch: (0, 0) and (10, 5) give (10, 0)
  // and (0, 5).
  auto rectangle = [&] {
    v->p[0] = pts[0];
    v->p[1] = LWQ_FPoint{pts[1].x, pts[0].y};
    v->p[2] = LWQ_FPoint{pts[0].x, pts[1].y};
  };
  switch (t) {
    case 0:
    case 1:
      if (n >= 3)
        three();
      else if (n == 2) {
        v->p[0] = pts[0];
        // Two points of a linear vignette are the start and end of the ramp. p[1] only fixes the
        // direction across it, so it is placed perpendicular to the ramp and p[2] takes the end.
        v->p[1] = LWQ_PointAdd(pts[0], LWQ_PointPerp(LWQ_PointSub(pts[1], pts[0])));
        v->p[2] = pts[1];
      }
      break;
    case 2:
    case 3:
    case 12:
    case 13:
    case 14:
    case 15:
      if (n >= 3)
        three();
      else if (n == 2)
        ellipse();
      break;
    case 5:
    case 6:
      if (n >= 3)
        three();
      else if (n == 2)
        rectangle();
      break;
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      if (n >= 4) {
        for (int i = 0; i < 4; ++i) v->p[i] = pts[i];
        // Given points may put p[3] outside the shape, so it is checked once the frame is
        // complete.
        VIG_clamp_focus(v);
      } else if (n == 3) {
        three();
        // Without a fourth point p[3] falls on the centre, which is always inside.
        v->p[3] = pts[0];
      } else if (n == 2) {
        if (t == 18 || t == 19)
          rectangle();
        else
          ellipse();
        v->p[3] = pts[0];
      }
      break;
    case 8:
    case 22:
      if (n >= 3)
        three();
      else if (n == 2)
        rectangle();
      break;
    case 7:
    case 9: {
      // Type 7 stores the full width, two times the given distance; type 9 stores the distance
      // itself. VIG_points_for_box halves the ratio again for type 7.
      const double factor = t == 7 ? 2 : 1;
      if (n == 2) {
        v->VigGeoLengthRatio = factor * LWQ_PointDistance(pts[0], pts[1]);
        UnitFrame(v);
      } else if (n >= 3) {
        // Size and shape are split: the ratio takes the size and the edges are divided by it. For
        // type 7 and c = 4 the ratio is 8 and the edges shrink to a quarter; VIG_points_for_box
        // multiplies them by 8 * 0.5 = 4 and gets the original edges back.
        const double c = LWQ_PointsAreaRoot(pts[0], pts[1], pts[2]);
        v->p[0] = pts[0];
        if (c > 0) {
          v->VigGeoLengthRatio = factor * c;
          v->p[1] = LWQ_PointAdd(pts[0], LWQ_PointScale(LWQ_PointSub(pts[1], pts[0]), 1 / c));
          v->p[2] = LWQ_PointAdd(pts[0], LWQ_PointScale(LWQ_PointSub(pts[2], pts[0]), 1 / c));
        } else {
          v->VigGeoLengthRatio = factor;
          v->p[1] = pts[1];
          v->p[2] = pts[2];
        }
      }
      break;
    }
    default:
      break;
  }
  VIG_clear_cache(v, -2);
}

// Changes the type and brings the rest of the state in line with it. A definition belongs to the
// old type and is dropped only on a real change.
void VIG_set_type(VIG* v, int type) {
  const bool changed = type != v->VigGeoType;
  if (changed) VIG_set_definition(v, nullptr);
  v->VigGeoType = type;
  // A soft-mask group starts from an empty group of its own.
  if (changed && type == 22) VIG_set_definition(v, FORMDEF_new(COMBI_new()));
  // These types place no points, so points and modifier can stay as they are.
  if (type == 4 || type == 10 || type == 11) return;
  if (type == 0 || type == 1) {
    if (v->modifier) *v->modifier = VIG_MODIFIER{0, 0, 0, 0};
  } else if (type == 7 || type == 9) {
    // The length of the old first edge becomes the stroke width, so it has to be read before
    // UnitFrame overwrites the points.
    const double d = LWQ_PointDistance(v->p[0], v->p[1]);
    if (type == 7) {
      v->VigGeoLengthRatio = 2 * d;
    } else {
      v->VigGeoOffsetRatio = 0;
      v->VigGeoLengthRatio = d;
    }
    UnitFrame(v);
    if (v->modifier) *v->modifier = VIG_MODIFIER{0, v->VigGeoLengthRatio, 0, 0};
  } else if (v->modifier) {
    *v->modifier = VIG_MODIFIER{45.0, 0, 0, 0};
  } else {
    // Only the stored points need the check; with a modifier the points are derived from it later.
    VIG_clamp_focus(v);
  }
}

// Gives the points in effect for an object and returns how many count, 0 when there are none.
// Without a global object they come from the modifier or the stored points, using the object's
// tight box; with one they come from its point objects, and the vignette's own points play no
// part.
int VIG_get_control_points(const VIG* v, OBJ* object, LWQ_FPoint pts[4]) {
  if (!v->global) {
    LWQ_FBox box;
    if (object) BOX_get_tight_bbox(&box, object);
    return VIG_points_for_box(v, &box, pts);
  }
  // Global geometry: the positions of the global object's first point objects.
  LWQ_FPoint q[3];
  int n = 0;
  // Only direct children that are point objects are taken, and the walk stops at the third.
  for (OBJ* c = OBJ_first_child(v->global); c && n < 3; c = c->next)
    if (OBJ_is_qdo(c)) q[n++] = reinterpret_cast<QDO*>(c)->point;
  const int t = v->VigGeoType;
  for (int i = 0; i < 4; ++i) pts[i] = LWQ_FPoint{};
  if (n == 2) {
    // The expansions match the two-point cases of VIG_set_geometry; a change to one needs the same
    // change in the other.
    if (t == 0 || t == 1) {
      pts[0] = q[0];
      pts[1] = LWQ_PointAdd(q[0], LWQ_PointPerp(LWQ_PointSub(q[1], q[0])));
      pts[2] = q[1];
    } else if (t == 2 || t == 3 || (t >= 12 && t <= 15)) {
      pts[0] = q[0];
      pts[1] = LWQ_FPoint{static_cast<float>(q[0].x + (q[1].x - q[0].x) * kSqrt2), q[0].y};
      pts[2] = LWQ_FPoint{q[0].x, static_cast<float>(q[0].y + (q[1].y - q[0].y) * kSqrt2)};
    } else if (t == 5 || t == 6) {
      pts[0] = q[0];
      pts[1] = LWQ_FPoint{q[1].x, q[0].y};
      pts[2] = LWQ_FPoint{q[0].x, q[1].y};
    } else {
      return 0;
    }
    pts[3] = pts[0];
    return 3;
  }
  // The eccentric, stroke and definition types take no global points and end at 0, which callers
  // treat as no geometry.
  if (n == 3 && (t <= 3 || t == 5 || t == 6 || (t >= 12 && t <= 15)) && t >= 0) {
    for (int i = 0; i < 3; ++i) pts[i] = q[i];
    pts[3] = pts[0];
    return 3;
  }
  return 0;
}

// Makes a copy that no longer depends on a global object, and on no modifier if points were found.
// With a count of 0 the copied points and modifier remain.
VIG* VIG_copy_resolved(const VIG* s, OBJ* object) {
  VIG* v = VIG_copy(s);
  LWQ_FPoint pts[4];
  // The points are taken from the source, whose global object is still set, before the copy loses
  // its own.
  const int n = VIG_get_control_points(s, object, pts);
  v->global = nullptr;
  if (n > 0) VIG_set_geometry(v, pts, n);
  return v;
}

VIG* VIG_copy_under_modifier(const VIG* s, OBJ* modifier, OBJ* object) {
  VIG* v = VIG_copy(s);
  // The global pointer is set on the copy only while the points are worked out. An object of
  // another class counts as none, and the copy then keeps its own geometry.
  v->global = modifier && OBJ_is_vigobj(modifier) ? modifier : nullptr;
  if (!v->global) return v;
  LWQ_FPoint pts[4];
  const int n = VIG_get_control_points(v, object, pts);
  v->global = nullptr;
  if (n > 0) VIG_set_geometry(v, pts, n);
  return v;
}

// For the linear types this keeps the ramp from having zero length by spreading coinciding points
// about 0.001 apart. Other types get their control points unchanged.
int VIG_get_points_adjusted(const VIG* v, OBJ* object, LWQ_FPoint p[4]) {
  int n = VIG_get_control_points(v, object, p);
  if (v->VigGeoType != 0 && v->VigGeoType != 1) return n;
  auto same = [](LWQ_FPoint a, LWQ_FPoint b) { return std::fabs(a.x - b.x) <= 0.001 && std::fabs(a.y - b.y) <= 0.001; };
  if (n == 2) {
    const LWQ_FPoint a = p[0], b = p[1];
    // Both points coincide, so a very short ramp along x is made. Around (10, 20) the points
    // become (9.9995, 20), (9.9995, 19) and (10.0005, 20).
    if (same(a, b)) {
      p[0] = LWQ_FPoint{a.x - 0.0005f, a.y};
      p[1] = LWQ_FPoint{a.x - 0.0005f, a.y - 1};
      p[2] = LWQ_FPoint{a.x + 0.0005f, a.y};
    } else {
      p[1] = LWQ_PointAdd(a, LWQ_PointPerp(LWQ_PointSub(b, a)));
      p[2] = b;
    }
    return 3;
  }
  if (n != 3) return n;
  const LWQ_FPoint a = p[0], b = p[1], c = p[2];
  if (same(a, b)) {
    if (same(a, c)) {
      // The offsets 0.001 * k are 0.0005 either way, which puts p[0] and p[2] 0.001 apart; the
      // sign of k sets the direction of the ramp.
      const float k = c.x > a.x ? 0.5f : -0.5f;
      if (a.y == b.y && a.x != b.x) {
        p[0] = LWQ_FPoint{a.x - 0.001f * k, a.y};
        p[1] = LWQ_FPoint{a.x - 0.001f * k, a.y - 1};
        p[2] = LWQ_FPoint{a.x + 0.001f * k, a.y};
      } else {
        p[0] = LWQ_FPoint{a.x, a.y - 0.001f * k};
        p[1] = LWQ_FPoint{a.x - 1, a.y - 0.001f * k};
        p[2] = LWQ_FPoint{a.x, a.y + 0.001f * k};
      }
    } else {
      // The ramp has a length but p[1] gives no direction across it, so a perpendicular one is
      // made.
      p[1] = LWQ_PointAdd(a, LWQ_PointPerp(LWQ_PointSub(c, a)));
    }
    return 3;
  }
  // The end lies within 0.001 of the start line, so the ramp has no length. The line's direction
  // is kept and start and end go 0.0005 to either side: for a = (0, 0) and b = (10, 0) they become
  // (0, -0.0005) and (0, 0.0005).
  if (LWQ_LineDistanceSq(a, b, c) < 1e-6) {
    const double l = LWQ_PointDistance(a, b);
    const LWQ_FPoint u{static_cast<float>((b.x - a.x) / l), static_cast<float>((b.y - a.y) / l)};
    p[0] = LWQ_FPoint{a.x + 0.0005f * u.y, a.y - 0.0005f * u.x};
    p[1] = LWQ_PointAdd(p[0], u);
    p[2] = LWQ_FPoint{a.x - 0.0005f * u.y, a.y + 0.0005f * u.x};
  }
  return 3;
}

// Reduces the geometry to two points, and returns 0 when that is not possible. The outputs are
// written only when it returns 1.
int VIG_get_axis(const VIG* v, OBJ* object, int* kind, LWQ_FPoint* start, LWQ_FPoint* end) {
  const int t = v->VigGeoType;
  if (t == 7 || t == 9) return 0;
  LWQ_FPoint p[4];
  const int n = VIG_get_control_points(v, object, p);
  if (n <= 0) return 0;
  if (t == 0 || t == 1) {
    *kind = t + 1;
    if (n >= 3) {
      // The ramp starts at the foot of p[2] on the line p[0]p[1], not at p[0]. With (0, 0), (0,
      // 10) and (5, 3) the foot is (0, 3) and the end is (5, 3).
      const LWQ_FPoint d = LWQ_PointSub(p[1], p[0]);
      *start = LWQ_PointAdd(p[0], LWQ_PointScale(d, LWQ_VectorProjection(d, LWQ_PointSub(p[2], p[0]))));
    } else {
      *start = p[0];
    }
    *end = p[n - 1];
    return 1;
  }
  if (t == 2 && n >= 3) {
    auto near = [](float a, float b) { return std::fabs(a - b) <= 0.001; };
    // Two points can describe an ellipse only if its axes lie along x and y, in either order; a
    // rotated or slanted one is refused.
    const bool upright = near(p[1].x, p[0].x) && near(p[2].y, p[0].y);
    const bool across = near(p[1].y, p[0].y) && near(p[2].x, p[0].x);
    if (!upright && !across) return 0;
    // In each sum one term is about zero, so the result is the half width and half height
    // whichever edge is the horizontal one. For a centre (0, 0) and half sizes 10 and 5 the
    // outputs are (-10, -5) and (10, 5).
    const LWQ_FPoint r{std::fabs(p[1].x - p[0].x) + std::fabs(p[2].x - p[0].x),
                       std::fabs(p[1].y - p[0].y) + std::fabs(p[2].y - p[0].y)};
    *kind = 3;
    *start = LWQ_PointSub(p[0], r);
    *end = LWQ_PointAdd(p[0], r);
    return 1;
  }
  return 0;
}

int VIG_get_shading(const VIG* v, int level, OBJ* object, int* kind, LWQ_FPoint* p0, LWQ_FPoint* p1, LWQ_FPoint* p2) {
  const int t = v->VigGeoType;
  // Stroke types have no fixed ramp, and a vignette with noise cannot be given as a plain shading.
  if (t == 7 || t == 9 || v->VigGeoNoise > 0.001) return 0;
  LWQ_FPoint p[4];
  const int n = VIG_get_control_points(v, object, p);
  if (n <= 0) return 0;
  int k = 0;
  // The level sets which kinds may be used: types 0 to 2 at any level, type 3 from level 4, and
  // types 5, 6 and 12 to 15 from level 5. A k of 0 means none, and the outputs then stay
  // untouched.
  switch (t) {
    case 0:
      k = 1;
      break;
    case 1:
      k = 2;
      break;
    case 2:
      k = 3;
      break;
    case 3:
      k = level >= 4 ? 4 : 0;
      break;
    case 5:
      k = level >= 5 ? 5 : 0;
      break;
    case 6:
      k = level >= 5 ? 6 : 0;
      break;
    case 12:
    case 13:
    case 14:
    case 15:
      // Types 12 to 15 become kinds 7 to 10.
      k = level >= 5 ? t - 5 : 0;
      break;
    default:
      k = 0;
  }
  if (!k) return 0;
  *kind = k;
  *p0 = p[0];
  *p1 = (t == 0 || t == 1) && n == 2 ? LWQ_PointAdd(p[0], LWQ_PointPerp(LWQ_PointSub(p[1], p[0]))) : p[1];
  *p2 = p[n - 1 < 2 ? n - 1 : 2];
  return 1;
}

// Returns the number of points written: 3 for the kinds of VIG_get_shading, 4 for the eccentric
// types, 0 for none.
int VIG_get_shading_ext(const VIG* v, int level, OBJ* object, int* kind, LWQ_FPoint* points, int capacity) {
  if (capacity < 3 || v->VigGeoNoise > 0.001) return 0;
  if (VIG_get_shading(v, level, object, kind, &points[0], &points[1], &points[2])) return 3;
  const int t = v->VigGeoType;
  // The eccentric types need a level above 5 and room for a fourth point. They give kinds 259 for
  // type 16 up to 264 for type 21.
  if (t < 16 || t > 21 || level <= 5 || capacity <= 3) return 0;
  LWQ_FPoint p[4];
  if (VIG_get_control_points(v, object, p) != 4) return 0;
  *kind = 259 + (t - 16);
  for (int i = 0; i < 4; ++i) points[i] = p[i];
  return 4;
}

// A modifier takes over completely; otherwise the stored points are returned and the box matters
// only for the stroke types.
int VIG_points_for_box(const VIG* v, const LWQ_FBox* box, LWQ_FPoint pts[4]) {
  const int t = v->VigGeoType;
  if (v->modifier) return VIGMOD_points_for_box(v->modifier, box, t, pts);
  int n;
  if (t == 4 || t == 10 || t == 11 || t > 22 || t < 0) {
    n = 0;
  } else if (t == 7 || t == 9) {
    // Turns the ratio back into a length, the reverse of the factor in VIG_set_geometry.
    const double k = t == 7 ? v->VigGeoLengthRatio * 0.5 : v->VigGeoLengthRatio;
    // The stroke frame has no place of its own, so it is put at the middle of the box's ymin edge.
    pts[0] = LWQ_FPoint{(box->xmin + box->xmax) / 2, box->ymin};
    pts[1] = LWQ_PointAdd(pts[0], LWQ_PointScale(LWQ_PointSub(v->p[1], v->p[0]), k));
    pts[2] = LWQ_PointAdd(pts[0], LWQ_PointScale(LWQ_PointSub(v->p[2], v->p[0]), k));
    n = 3;
  } else if (t >= 16 && t <= 21) {
    for (int i = 0; i < 4; ++i) pts[i] = v->p[i];
    n = 4;
  } else {
    for (int i = 0; i < 3; ++i) pts[i] = v->p[i];
    n = 3;
  }
  // Unused places get the first point, so that a caller reading all four finds no uninitialised
  // values.
  for (int i = n; i < 4; ++i) pts[i] = n ? pts[0] : LWQ_FPoint{};
  return n;
}

void VIG_set_default_geometry(VIG* v, const LWQ_FBox* box) {
  LWQ_FBox own;
  if (v->VigGeoType == 22 && DefinitionBox(v, &own)) {
    // A soft-mask group sits where its contents are.
    const LWQ_FPoint frame[3] = {{own.xmin, own.ymax}, {own.xmax, own.ymax}, {own.xmin, own.ymin}};
    VIG_set_geometry(v, frame, 3);
    return;
  }
  // A modifier on the stack, used only to derive the points; it is never stored in the vignette.
  // Types above 1 start from 45, the others from 0.
  VIG_MODIFIER temporary{v->VigGeoType > 1 ? 45.0 : 0.0, 0, 0, 0};
  LWQ_FPoint pts[4];
  const int n = VIGMOD_points_for_box(&temporary, box, v->VigGeoType, pts);
  VIG_set_geometry(v, pts, n);
  // Has an effect only for a definition with a box that is not empty; it keeps the artwork from
  // being stretched.
  VIG_fit_definition_aspect(v);
}

// Replaces a modifier by the fixed points it gives for this box. Without a modifier nothing
// changes.
void VIG_bake_modifier(VIG* v, const LWQ_FBox* box) {
  if (!v->modifier) return;
  LWQ_FPoint pts[4];
  // The points must be taken first, because VIG_set_geometry frees the modifier.
  int n = VIGMOD_points_for_box(v->modifier, box, v->VigGeoType, pts);
  if ((v->VigGeoType == 0 || v->VigGeoType == 1) && n == 3) {
    // The foot of P2 on the line P0P1, then P2.
    const LWQ_FPoint d = LWQ_PointSub(pts[1], pts[0]);
    // Reducing three points to start and end lets VIG_set_geometry rebuild p[1] at a right angle
    // to the ramp. For (0, 0), (0, 10) and (5, 3) this passes on (0, 3) and (5, 3).
    const double t = LWQ_VectorProjection(d, LWQ_PointSub(pts[2], pts[0]));
    pts[0] = LWQ_PointAdd(pts[0], LWQ_PointScale(d, t));
    pts[1] = pts[2];
    n = 2;
  }
  VIG_set_geometry(v, pts, n);
}

// Stroke types follow stroke_mode and ignore points_too; for the other types it is the reverse.
void VIG_transform(VIG* v, const LWQ_TMatrix* m, int points_too, int stroke_mode) {
  const bool stroke = v->VigGeoType == 7 || v->VigGeoType == 9;
  LWQ_TMatrix use = *m;
  if (stroke) {
    if (stroke_mode == 0) return;
    if (stroke_mode == 1) {
      // Mode 1 uses the greatest scale of the matrix for both axes, so that a stroke does not
      // become wider in one direction than in the other.
      const double s = LWQ_MatrixMaxScale(m);
      LWQ_MatrixScale(&use, s, s);
    }
  } else if (!points_too) {
    return;
  }
  // The width ratio is not touched: the width is read as frame size times ratio, so scaling the
  // points already scales it.
  for (LWQ_FPoint& p : v->p) LWQ_MatrixTransformPoint(&use, &p);
  VIG_clear_cache(v, -2);
}

// With a null matrix this is just a test for the stroke types.
int VIG_get_stroke_matrix(const VIG* v, LWQ_TMatrix* m) {
  if (v->VigGeoType != 7 && v->VigGeoType != 9) return 0;
  if (m) {
    const float o[2] = {v->p[0].x, v->p[0].y}, x[2] = {v->p[1].x, v->p[1].y}, y[2] = {v->p[2].x, v->p[2].y};
    LWQ_MatrixFromFrame(m, o, x, y);
  }
  return 1;
}

// Compares only what the type uses, with a tolerance for numbers. Definitions must be the same
// object; equal contents in two definitions do not count.
int VIG_equal(const VIG* a, const VIG* b) {
  if (a->VigGeoType != b->VigGeoType || std::fabs(a->VigGeoNoise - b->VigGeoNoise) > 0.001) return 0;
  if ((a->modifier != nullptr) != (b->modifier != nullptr)) return 0;
  // Two modifiers decide alone, by the modifiers' own comparison.
  if (a->modifier) return VIGMOD_equal(a->modifier, b->modifier);
  const int t = a->VigGeoType;
  // These types place no points, so the stored ones may differ.
  if (t == 4 || t == 10 || t == 11 || t > 22) return 1;
  const int points = (t >= 16 && t <= 21) ? 4 : 3;
  for (int i = 0; i < points; ++i)
    if (!Near(a->p[i], b->p[i])) return 0;
  if (t == 7) return std::fabs(a->VigGeoLengthRatio - b->VigGeoLengthRatio) <= 0.001 ? 1 : 0;
  if (t == 8) return a->definition == b->definition ? 1 : 0;
  if (t == 9)
    return std::fabs(a->VigGeoLengthRatio - b->VigGeoLengthRatio) <= 0.001 &&
                   std::fabs(a->VigGeoOffsetRatio - b->VigGeoOffsetRatio) <= 0.001
               ? 1
               : 0;
  if (t == 22)
    return a->definition == b->definition && VIG_get_luminosity(a) == VIG_get_luminosity(b) &&
                   std::fabs(a->background - b->background) <= 1e-4
               ? 1
               : 0;
  return 1;
}

const char* VIG_type_name(int t) {
  static const char* const kNames[23] = {"Linear",
                                         "Linear Updown",
                                         "Ellips",
                                         "Ellips Updown",
                                         nullptr,
                                         "Rectangle",
                                         "Rectangle Updown",
                                         "Stroke",
                                         "CT",
                                         "Softmask",
                                         nullptr,
                                         nullptr,
                                         "Smooth Parallellogramic",
                                         "Smooth Parallellogramic Updown",
                                         "Conical",
                                         "Conical Updown",
                                         "Ellips Eccentric",
                                         "Ellips Updown Eccentric",
                                         "Rectangle Eccentric",
                                         "Rectangle Updown Eccentric",
                                         "Smooth Parallellogramic Eccentric",
                                         "Smooth Parallellogramic Updown Eccentric",
                                         "SoftmaskGroup"};
  const char* n = t >= 0 && t < 23 ? kNames[t] : nullptr;
  // Covers both numbers outside the table and the types without a name in it. The string is static
  // and must not be freed.
  return n ? n : "??????";
}

void VIG_print(const VIG* v, int level) {
  OBJ_dump_indent(level);
  KRN_print("GEO : %s", VIG_type_name(v->VigGeoType));
  if (v->global) KRN_print("GLOBAL ");
  if (v->modifier) KRN_print("MODIF ");
  const int t = v->VigGeoType;
  if (t == 7 || t == 9) {
    KRN_print(" Width = %g\n", VIG_get_width(v));
  } else if (t == 8) {
    KRN_print("\n");
    if (v->definition) OBJ_dump(v->definition, level);
  } else if (t == 22) {
    KRN_print("  %fLUM=%d\n", v->background, VIG_get_luminosity(v));
    OBJ_dump_indent(level);
    // The second and third values are printed as edges relative to p[0], not as positions.
    const LWQ_FPoint x = LWQ_PointSub(v->p[1], v->p[0]), y = LWQ_PointSub(v->p[2], v->p[0]);
    KRN_print(" GEO->p = P00=(%8.3f,%8.3f) P10=(%8.3f,%8.3f) P01=(%8.3f,%8.3f) \n", v->p[0].x, v->p[0].y, x.x, x.y, y.x,
              y.y);
    if (v->definition) OBJ_dump(v->definition, level);
  } else {
    // Points that were never set are left out of the output.
    const LWQ_FPoint zero{};
    if (v->p[0] == zero && v->p[1] == zero && v->p[2] == zero) {
      KRN_print("\n");
    } else {
      for (int i = 0; i < 3; ++i) KRN_print("(%8.3f,%8.3f) ", v->p[i].x, v->p[i].y);
      KRN_print("\n");
    }
  }
}

// ---------------------------------------------------------------- alpha vignettes

OBJ_CLASS* ALFVIG_init_class() {
  KREC_deleters.alfvig = &DeleteAlfvigRecord;
  return KRN_record_class(&KRN_classes.alfvig);
}

// The value list is empty, so both opacities read as 1.0 until values are added.
ALFVIG* ALFVIG_new_empty() {
  ALFVIG* v = static_cast<ALFVIG*>(KRN_calloc(sizeof(ALFVIG)));
  KREC_init(v, ALFVIG_init_class());
  v->vignette = VIG_new();
  v->profile = VIGPRO_new_default();
  v->values = ELIST_new_double();
  return v;
}

// The vignette gets a modifier, so its points follow the box of the object until a geometry is
// set.
ALFVIG* ALFVIG_new(double start, double end) {
  ALFVIG* v = static_cast<ALFVIG*>(KRN_calloc(sizeof(ALFVIG)));
  KREC_init(v, ALFVIG_init_class());
  v->vignette = VIG_new_with_modifier();
  v->profile = VIGPRO_new();
  v->values = ELIST_new_double();
  ELIST_add_double(v->values, start);
  ELIST_add_double(v->values, end);
  return v;
}

// Turns a vignette object into an alpha vignette with fixed points. Returns null for another class
// of object or one without parameters; otherwise the caller owns the result.
ALFVIG* ALFVIG_new_from_modifier(OBJ* modifier, OBJ* object) {
  if (!modifier || !OBJ_is_vigobj(modifier)) return nullptr;
  const VIGOBJ* m = reinterpret_cast<const VIGOBJ*>(modifier);
  if (!m->parameters) return nullptr;
  // Opacities are brought into 0 to 1. NaN needs its own test because std::clamp would let it
  // through; it counts as opaque.
  auto unit = [](double x) { return std::isnan(x) ? 1.0 : std::clamp(x, 0.0, 1.0); };
  ALFVIG* a = ALFVIG_new(unit(m->parameters[0]), unit(m->parameters[1]));
  VIG* v = a->vignette;
  // Image and soft-mask types need a definition of their own and the point-less types 4, 10
  // and 11 place nothing: those kinds give a linear geometry.
  const int kind = m->kind;
  const bool placed = kind >= 0 && kind <= 21 && kind != 4 && kind != 8 && kind != 10 && kind != 11;
  // The type comes before the points, since both the reading and the storing of points depend on
  // it.
  VIG_set_type(v, placed ? kind : 0);
  LWQ_FPoint pts[4];
  // Set only for the next call, so the result keeps no pointer to an object it does not own.
  v->global = modifier;
  const int n = VIG_get_control_points(v, object, pts);
  v->global = nullptr;
  if (n > 0) {
    // Also drops the modifier that ALFVIG_new created, as does the default geometry in the other
    // branch.
    VIG_set_geometry(v, pts, n);
  } else {
    // Reached for kinds that take no global points, such as the eccentric ones. Without an object
    // the box is all zero.
    LWQ_FBox box{};
    if (object) BOX_get_tight_bbox(&box, object);
    VIG_set_default_geometry(v, &box);
  }
  return a;
}

// Built by hand rather than with ALFVIG_new_empty, whose parts would only have to be deleted
// again.
ALFVIG* ALFVIG_copy(const ALFVIG* s) {
  ALFVIG* v = static_cast<ALFVIG*>(KRN_calloc(sizeof(ALFVIG)));
  KREC_init(v, ALFVIG_init_class());
  v->vignette = VIG_copy(s->vignette);
  v->profile = s->profile ? VIGPRO_copy(s->profile) : nullptr;
  v->values = ELIST_copy_double(s->values);
  return v;
}

// The vignette, the profile and the value list all belong to the record and go with it.
void ALFVIG_delete(ALFVIG** v) {
  if (!v || !*v) return;
  VIG_delete(&(*v)->vignette);
  VIGPRO_delete(&(*v)->profile);
  ELIST_delete(&(*v)->values);
  KREC_release(*v);
  KRN_free(*v, sizeof(ALFVIG));
  *v = nullptr;
}

double ALFVIG_start_opacity(const ALFVIG* v) { return First(v->values); }
double ALFVIG_end_opacity(const ALFVIG* v) { return Last(v->values); }
// Does nothing when there are no values, so an empty list goes on reading as 1.0. With a single
// value, start and end are the same cell.
void ALFVIG_set_start_opacity(ALFVIG* v, double value) {
  if (v->values && v->values->count > 0) ELIST_set_double(v->values->first, value);
}
void ALFVIG_set_end_opacity(ALFVIG* v, double value) {
  if (v->values && v->values->count > 0) ELIST_set_double(v->values->last, value);
}

void ALFVIG_set_opacities(ALFVIG* v, double start, double end) {
  // A list of exactly two values is changed in place; any other is replaced, which drops values
  // between start and end.
  if (v->values && v->values->count == 2) {
    ELIST_set_double(v->values->first, start);
    ELIST_set_double(v->values->last, end);
  } else {
    ELIST_delete(&v->values);
    v->values = ELIST_new_double();
    ELIST_add_double(v->values, start);
    ELIST_add_double(v->values, end);
  }
  // Start and end alone describe the ramp only with a profile of kind 0, so any other profile is
  // replaced by a new one.
  if (!v->profile || v->profile->kind != 0) {
    VIGPRO_delete(&v->profile);
    v->profile = VIGPRO_new();
  }
}

// Opacity at position t between start and end. With 0.2, 0.8, scale 1 and t = 0.25 the result is
// 0.8 * 0.25 + 0.2 * 0.75 = 0.35.
double ALFVIG_opacity_at(const ALFVIG* v, double scale, double t) {
  const long k = std::lround(t);
  const double s = ALFVIG_start_opacity(v) * scale, e = ALFVIG_end_opacity(v) * scale;
  // Negative positions are markers: t that rounds to -1 asks for the start value and anything
  // lower for the end value. Both are returned without clamping.
  if (k == -1) return s;
  if (k < -1) return e;
  return std::clamp(e * t + s * (1 - t), 0.0, 1.0);
}

// Samples the ramp at 256 even steps as bytes. With opacities 0.5 and 1 at scale 1, entry 0 is
// 127.5 rounded to 128, entry 51 is 204 * 0.5 + 51 = 153 and entry 255 is 255.
void ALFVIG_build_table(const ALFVIG* v, double scale, std::uint8_t table[256]) {
  const double s = ALFVIG_start_opacity(v) * scale, e = ALFVIG_end_opacity(v) * scale;
  for (int i = 0; i < 256; ++i) {
    const long value = std::lround((255 - i) * s + i * e);
    // Scaled opacities outside 0 to 1 can give values that do not fit a byte, so this is raised
    // before the cast could wrap them.
    if (value < 0 || value > 255) LWQ_Raise("alfvig", __LINE__, kLWQ_ErrorAssertion);
    table[i] = static_cast<std::uint8_t>(value);
  }
}

int ALFVIG_is_clear(const ALFVIG* v) {
  const bool hasValues = v->values && v->values->count > 0;
  // Without values the opacity reads as 1.0, so the vignette is not clear.
  if (!hasValues) return 0;
  const double s = ALFVIG_start_opacity(v), e = ALFVIG_end_opacity(v);
  if (VIG_get_luminosity(v->vignette)) {
    const double bg = v->vignette->background;
    return ((bg == 0 && s == 0) || (bg == 1 && e == 0)) ? 1 : 0;
  }
  return s == 0 ? 1 : 0;
}

// A missing value list equals an empty one, but a missing profile does not equal a present one.
int ALFVIG_equal(const ALFVIG* a, const ALFVIG* b) {
  if (!VIG_equal(a->vignette, b->vignette)) return 0;
  if ((a->profile != nullptr) != (b->profile != nullptr)) return 0;
  if (a->profile && !VIGPRO_equal(a->profile, b->profile)) return 0;
  const int na = a->values ? a->values->count : 0, nb = b->values ? b->values->count : 0;
  // Equal counts let the loop below walk both lists together without testing for the end of
  // either.
  if (na != nb) return 0;
  ELIST_cell* x = na ? a->values->first : nullptr;
  ELIST_cell* y = nb ? b->values->first : nullptr;
  for (int i = 0; i < na; ++i, x = x->next, y = y->next)
    if (std::fabs(*static_cast<double*>(ELIST_element(x)) - *static_cast<double*>(ELIST_element(y))) > 0.005) return 0;
  return 1;
}

void ALFVIG_print(const ALFVIG* v, int level) {
  OBJ_dump_indent(level);
  KRN_print("ALFAVIG : ");
  KRN_print(" B= %g", ALFVIG_start_opacity(v));
  KRN_print(" E= %g", ALFVIG_end_opacity(v));
  KRN_print("\n");
  VIG_print(v->vignette, level + 1);
}

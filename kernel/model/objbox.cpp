// Bounding boxes.
#include "model/objbox.h"

#include <algorithm>
#include <cmath>

#include "ZADaduBase/LWQContour.h"
#include "ZADaduBase/LWQRaise.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "containers/darray.h"
#include "containers/kheap.h"
#include "tools/contour.h"
#include "model/libobj.h"
#include "model/paintattr.h"
#include "model/refobj.h"
#include "model/tags.h"
#include "model/vigpai.h"
#include "model/xlib.h"

namespace {

[[noreturn]] void Assert(int line) { LWQ_Raise("objbox", line, kLWQ_ErrorAssertion); }

LWQ_FBox* Cached(LWQ_FBox* out, OBJ* o, LWQ_FBox* OBJ::*cache, LWQ_FBox* (*OBJ_GCLASS::*slot)(LWQ_FBox*, OBJ*),
                 LWQ_FBox* (*recurse)(LWQ_FBox*, OBJ*), int line) {
  if (LWQ_FBox* c = o->*cache) {
    *out = *c;
    return out;
  }
  OBJ_GCLASS* cls = OBJ_class(o);
  if (cls->*slot) {
    (cls->*slot)(out, o);
  } else if (cls->is_leaf) {
    Assert(line);
  } else {
    LWQ_FBox total;
    for (OBJ* c = o->first_child; c; c = c->next) {
      LWQ_FBox child;
      recurse(&child, c);
      LWQ_BoxUnion(&total, &total, &child);
    }
    *out = total;
  }
  if (cls->caches_boxes) {
    LWQ_FBox* stored = static_cast<LWQ_FBox*>(KRN_alloc(sizeof(LWQ_FBox)));
    *stored = *out;
    o->*cache = stored;
  }
  return out;
}

// The extremes of the points of a stroked outline (BOX_stroke_outline), gathered in the caller's
// own record (boxes of one document may be asked from several threads' renders at once).
struct Extremes {
  float xmin, xmax, ymin, ymax;
  bool any;
};

void Gather(float x, float y, void* data) {
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  Extremes& e = *static_cast<Extremes*>(data);
  if (!e.any) {
    e = Extremes{x, x, y, y, true};
    return;
  }
  e.xmin = std::min(e.xmin, x);
  e.xmax = std::max(e.xmax, x);
  e.ymin = std::min(e.ymin, y);
  e.ymax = std::max(e.ymax, y);
}
void GatherClose(void*) {}
void FeedMove(double x, double y) { LWQ_ContourMoveTo(static_cast<float>(x), static_cast<float>(y)); }
void FeedWidth(double w) { LWQ_ContourSetWidthScaled(w); }
void FeedLine(double x, double y) { LWQ_ContourLineTo(static_cast<float>(x), static_cast<float>(y)); }
void FeedCurve(double x1, double y1, double x2, double y2, double x3, double y3) {
  LWQ_ContourCurveTo(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2), static_cast<float>(y2),
                     static_cast<float>(x3), static_cast<float>(y3));
}

LWQ_FBox StrokedOutline(OBJ* cntobj, const STROKE* s) {
  Extremes e{0, 0, 0, 0, false};
  BOX_stroke_outline(cntobj, s, &Gather, &Gather, &GatherClose, &e);
  LWQ_FBox b;
  if (e.any) b = LWQ_BoxSet(e.ymin, e.ymax, e.xmin, e.xmax);
  return b;
}

// The box of one attribute of object o over its geometry box g. With strokes, an attribute
// with stroke parameters covers the exact stroked outline of a contour object, or else g grown
// by half its line width; without strokes, g grown by the stroke's reach (miter joins and square
// caps included).
LWQ_FBox AttributeBox(ATTR* a, OBJ* o, const LWQ_FBox& g, int strokes) {
  LWQ_FBox b = g;
  if (strokes) {
    const STROKE* s = static_cast<const STROKE*>(ATTR_get_stroke(a));
    if (!s) return b;
    if (OBJ_is_cntobj(o)) return StrokedOutline(o, s);
    if (s->width > 0) LWQ_BoxGrow(&b, &g, s->width / 2);
    return b;
  }
  const double extent = ATTR_stroke_extent(a);
  if (extent > 0) LWQ_BoxGrow(&b, &g, extent);
  return b;
}

// The box of one attribute at a paint position: the box of the attribute's derived object for
// that position when it has one (an expanded stroke or blend, with the same flags), else its box
// over the geometry box g. False when the derived object cannot be had (with keep, one never
// computed) or its own box fails.
bool PositionBox(ATTR* a, OBJ* o, const LWQ_FBox& g, int position, int keep, int strokes, int defs, LWQ_FBox* out) {
  OBJ* derived = nullptr;
  if (!ATTR_derived_for_position(a, position, &derived, keep)) return false;
  if (derived) return BOX_compute(derived, position, out, keep, strokes, defs, 0) != 0;
  *out = AttributeBox(a, o, g, strokes);
  return true;
}

OBJ* Painter(OBJ* o) {
  for (OBJ* p = o; p; p = p->parent)
    if (OBJ_accepts_attributes(p)) return p;
  return nullptr;
}

LWQ_FBox GeometryBox(OBJ* o) {
  LWQ_FBox g;
  if (OBJ_class(o)->geometry_bbox) {
    OBJ_class(o)->geometry_bbox(&g, o);
  } else {
    BOX_get_tight_bbox(&g, o);
  }
  return g;
}

// With definitions, a reference object's geometry box takes in the box of its definition's
// contents (their attributes and strokes included) placed by the reference's matrix. A placed
// file not loaded yet is loaded first, except a PDF known by its content (kind 19) unless
// definitions is 1; one that yields no contents adds nothing.
LWQ_FBox WithDefinition(OBJ* o, LWQ_FBox g, int position, int keep, int strokes, int defs) {
  if (!defs || !OBJ_is_refobj(o)) return g;
  OBJ* def = REFOBJ_of(o)->definition;
  if (!def || !OBJ_is_libdef(def)) return g;
  OBJ* contents = nullptr;
  if (OBJ* placed = XLIBDEF_xlib(def)) {
    XLIB* x = XLIB_of(placed);
    if (!x->contents && !(x->file_kind == 19 && defs != 1)) XLIB_load(placed, 1);
    contents = x->contents;
  } else if (!LIBDEF_is_external(def)) {
    contents = LIBDEF_get_contents(def, 0);
  }
  if (!contents) return g;
  LWQ_FBox inner;
  if (!BOX_compute(contents, position, &inner, keep, strokes, defs, 0)) return g;
  LWQ_FBox placed;
  LWQ_BoxTransform(&placed, &inner, &REFOBJ_of(o)->matrix);
  LWQ_BoxUnion(&g, &g, &placed);
  return g;
}

int Children(OBJ* o, int position, LWQ_FBox* out, int keep, int strokes, int defs, int skip) {
  if (OBJ_accepts_attributes(o)) Assert(819);
  LWQ_FBox total;
  LWQ_FBox clip;
  bool clipping = false;
  for (OBJ* c = OBJ_last_child(o); c; c = c->previous) {
    if (skip && TAG_find_by_ids(c, 0, skip)) continue;
    OBJ* child = OBJ_resolve(c);
    if (!OBJ_get_attributes(child) || !OBJ_accepts_attributes(child)) {
      LWQ_FBox b;
      if (!BOX_compute(child, position, &b, keep, strokes, defs, skip)) {
        if (out) LWQ_BoxSetEmpty(out);
        return 0;
      }
      if (clipping) LWQ_BoxIntersect(&b, &b, &clip);
      LWQ_BoxUnion(&total, &total, &b);
      continue;
    }
    const LWQ_FBox g = WithDefinition(child, GeometryBox(child), position, keep, strokes, defs);
    ATTR* last = OBJ_get_attributes(child);
    while (last && last->next) last = last->next;
    for (ATTR* a = last; a; a = a->previous) {
      LWQ_FBox b;
      if (!PositionBox(a, child, g, position, keep, strokes, defs, &b)) {
        if (out) LWQ_BoxSetEmpty(out);
        return 0;
      }
      if (ATTR_is_mask(a)) {
        if (clipping) {
          LWQ_BoxIntersect(&clip, &clip, &b);
        } else {
          clip = b;
          clipping = true;
        }
        continue;
      }
      if (clipping) LWQ_BoxIntersect(&b, &b, &clip);
      LWQ_BoxUnion(&total, &total, &b);
    }
  }
  if (out) *out = total;
  return 1;
}

}  // namespace

int BOX_children(OBJ* o, int position, LWQ_FBox* out, int keep, int strokes, int defs, int skip) {
  return Children(o, position, out, keep, strokes, defs, skip);
}

LWQ_FBox* BOX_get_bbox(LWQ_FBox* out, OBJ* o) {
  return Cached(out, o, &OBJ::bbox, &OBJ_GCLASS::bbox, &BOX_get_bbox, 53);
}

LWQ_FBox* BOX_get_tight_bbox(LWQ_FBox* out, OBJ* o) {
  return Cached(out, o, &OBJ::tight_bbox, &OBJ_GCLASS::tight_bbox, &BOX_get_tight_bbox, 86);
}

LWQ_FBox* BOX_get_rotated_bbox(LWQ_FBox* out, OBJ* o, double angle) {
  if (angle == 0.0) return BOX_get_tight_bbox(out, o);
  OBJ_GCLASS* cls = OBJ_class(o);
  if (cls->rotated_bbox) return cls->rotated_bbox(out, o, angle);
  if (cls->is_leaf) Assert(1144);
  LWQ_FBox total;
  for (OBJ* c = o->first_child; c; c = c->next) {
    LWQ_FBox child;
    BOX_get_rotated_bbox(&child, c, angle);
    LWQ_BoxUnion(&total, &total, &child);
  }
  *out = total;
  return out;
}

void OBJ_invalidate_bbox(OBJ* object) {
  // A box goes when the object's geometry changes: what was drawn of the document is stale.
  OBJ_note_change();
  for (OBJ* o = object; o; o = o->parent) {
    OBJ_GCLASS* cls = OBJ_class(o);
    if (cls->caches_boxes && !o->bbox && !o->tight_bbox) break;
    if (cls->bbox_changed) cls->bbox_changed(object);
    KRN_free(o->bbox);
    KRN_free(o->tight_bbox);
    o->bbox = o->tight_bbox = nullptr;
  }
}

int BOX_compute(OBJ* o, int position, LWQ_FBox* out, int keep, int strokes, int defs, int skip) {
  if (skip && TAG_find_by_ids(o, 0, skip)) {
    if (out) LWQ_BoxSetEmpty(out);
    return 1;
  }
  o = OBJ_resolve(o);
  OBJ* painter = Painter(o);
  if (!painter) return Children(o, position, out, keep, strokes, defs, skip);
  const LWQ_FBox g = WithDefinition(o, GeometryBox(o), position, keep, strokes, defs);
  LWQ_FBox d;
  for (ATTR* a = OBJ_get_attributes(painter); a; a = a->next) {
    LWQ_FBox b;
    if (!PositionBox(a, o, g, position, keep, strokes, defs, &b)) {
      if (out) LWQ_BoxSetEmpty(out);
      return 0;
    }
    if (ATTR_is_mask(a)) {
      LWQ_BoxIntersect(&d, &d, &b);
    } else {
      LWQ_BoxUnion(&d, &d, &b);
    }
  }
  if (out) *out = d;
  return 1;
}

LWQ_FBox* BOX_get_object_bbox(LWQ_FBox* out, OBJ* o) {
  BOX_compute(o, 1, out, 0, 0, 0, 0);
  return out;
}

int OBJ_box(OBJ* o, int kind, LWQ_FBox* out, int flags) {
  LWQ_FBox box;
  if (!o || !BOX_compute(o, kind, &box, (flags & OBJ_BOX_KEEP_DERIVED) ? 1 : 0, (flags & OBJ_BOX_STROKES) ? 1 : 0,
                         (flags & OBJ_BOX_DEFINITIONS) ? 1 : 0, 0))
    LWQ_BoxSetEmpty(&box);
  if (out) *out = box;
  return LWQ_BoxIsEmpty(&box) ? 0 : 1;
}

LWQ_FBox* BOX_get_position_bbox(LWQ_FBox* out, OBJ* o, int position) {
  BOX_compute(o, position, out, 0, 0, 0, 0);
  return out;
}

int BOX_paint(OBJ* o, int position, LWQ_FBox* out, int keep) {
  o = OBJ_resolve(o);
  LWQ_FBox total;
  if (OBJ_accepts_attributes(o)) {
    // Each attribute paints its derived object of the position when it has one (an expanded
    // stroke), else its stroke's reach over the geometry box.
    const LWQ_FBox g = GeometryBox(o);
    for (ATTR* a = OBJ_get_attributes(o); a; a = a->next) {
      OBJ* derived = nullptr;
      LWQ_FBox b;
      if (!ATTR_derived_for_position(a, position, &derived, keep) ||
          (derived && !BOX_paint(derived, position, &b, keep))) {
        if (out) LWQ_BoxSetEmpty(out);
        return 0;
      }
      if (!derived) b = AttributeBox(a, o, g, 0);
      LWQ_BoxUnion(&total, &total, &b);
    }
    if (out) *out = total;
    return 1;
  }
  if (OBJ_is_leaf(o)) {
    if (out) LWQ_BoxSetEmpty(out);
    return 1;
  }
  return Children(o, position, out, keep, 0, 0, 0);
}

LWQ_FBox* BOX_get_paint_bbox(LWQ_FBox* out, OBJ* o) {
  BOX_paint(o, 1, out, 0);
  return out;
}

LWQ_FBox* BOX_get_stroked_bbox(LWQ_FBox* out, OBJ* o) {
  BOX_compute(o, 1, out, 0, 1, 0, 0);
  return out;
}

LWQ_FBox* BOX_add_mask_extents(LWQ_FBox* out, const LWQ_FBox* box, OBJ* o) {
  *out = *box;
  if (LWQ_BoxIsEmpty(box)) return out;
  for (OBJ* level = o; level; level = level->parent) {
    for (OBJ* s = level->next; s; s = s->next) {
      if (!OBJ_accepts_attributes(s)) continue;
      for (ATTR* a = OBJ_get_attributes(s); a; a = a->next) {
        if (!ATTR_is_mask(a)) continue;
        LWQ_FBox owner = GeometryBox(s);
        const double extent = ATTR_stroke_extent(a);
        if (extent > 0) LWQ_BoxGrow(&owner, &owner, extent);
        LWQ_BoxUnion(out, out, &owner);
      }
    }
  }
  return out;
}

LWQ_FBox* BOX_get_visual_bbox(LWQ_FBox* out, OBJ* o) {
  LWQ_FBox box;
  BOX_get_object_bbox(&box, o);
  return BOX_add_mask_extents(out, &box, o);
}

namespace {

// Whether the attribute's paint is a VIGNET paint laid out by the vignette as its default
// geometry (the paint's own geometric vignette, not a copy of it).
bool PaintUsesGeometry(ATTR* a, const VIG* v) {
  PAINTREF* r = ATTR_get_paint_ref(a);
  if (!r || !r->paint) return false;
  PAINT* p = PAI_handle_vignette(r->paint);
  return p && VIGPAI_of(p)->geometry == v;
}

// A vignette modifier whose own attribute uses a VIGNET paint with the vignette as default
// geometry: the lower end of the objects that vignette is laid over.
bool IsModifierOf(OBJ* o, const VIG* v) {
  if (!OBJ_is_vigobj(o)) return false;
  for (ATTR* a = OBJ_get_attributes(o); a; a = a->next)
    if (PaintUsesGeometry(a, v)) return true;
  return false;
}

// Unites into out the visual boxes of the objects of the subtree whose paint takes the vignette
// as default geometry and which have no geometric vignette of their own.
void UniteUsers(OBJ* o, const VIG* v, LWQ_FBox* out) {
  for (ATTR* a = OBJ_get_attributes(o); a; a = a->next) {
    if (!PaintUsesGeometry(a, v) || ATTR_get_paint_ref(a)->vignette) continue;
    LWQ_FBox visual;
    BOX_get_visual_bbox(&visual, o);
    LWQ_BoxUnion(out, out, &visual);
    break;
  }
  if (OBJ_is_leaf(o)) return;
  for (OBJ* c = o->first_child; c; c = c->next) UniteUsers(c, v, out);
}

}  // namespace

LWQ_FBox* BOX_vignette_area(LWQ_FBox* out, VIG* v, OBJ* o) {
  *out = LWQ_FBox{};
  if (!v || !v->global) {
    LWQ_FBox box;
    BOX_compute(o, 0, &box, 0, 0, 0, 0);
    return BOX_add_mask_extents(out, &box, o);
  }
  // A vignette with a starting object (its global geometry, a vignette modifier) is laid over
  // the objects painted before that object, back to the previous modifier using the same
  // vignette. The starting object itself is walked but never ends the walk: it is the modifier
  // the vignette names, and adds no geometry of its own.
  for (OBJ* s = v->global; s; s = s->previous) {
    if (s != v->global && IsModifierOf(s, v)) break;
    UniteUsers(s, v, out);
  }
  return out;
}

void BOX_stroke_pen(const STROKE* s, LWQ_TMatrix* out, LWQ_TMatrix* inverse) {
  // The pipeline negates y on entry, so its transformer first flips y back; a pen matrix is
  // applied after the stroke to points first mapped back through its inverse. A pen matrix
  // that cannot be inverted is left out.
  LWQ_TMatrix pen;
  LWQ_MatrixIdentity(&pen);
  LWQ_TMatrix back;
  LWQ_MatrixIdentity(&back);
  if (const double* m = s ? s->matrix : nullptr) {
    const LWQ_TMatrix given{m[0], m[1], m[2], m[3], m[4], m[5]};
    if (LWQ_MatrixInvert(&back, &given))
      pen = given;
    else
      LWQ_MatrixIdentity(&back);
  }
  if (inverse) *inverse = back;
  const LWQ_TMatrix flip{0, 0, 1, 0, 0, -1};
  LWQ_MatrixConcat(out, &flip, &pen);
}

void BOX_stroke_begin(const STROKE* s, void (*moveto)(float x, float y, void* user),
                      void (*lineto)(float x, float y, void* user), void (*close)(void* user), void* user,
                      LWQ_TMatrix* inverse) {
  LWQ_TMatrix out;
  BOX_stroke_pen(s, &out, inverse);
  LWQ_ContourSetScale(1.0);
  LWQ_ContourSetStroke(s->width / 2, s->cap, s->join, s->miter_limit);
  LWQ_ContourSetMatrix(&out);
  LWQ_ContourBegin(moveto, lineto, close, user);
}

void BOX_stroke_contour(OBJ* contour, const LWQ_TMatrix* inverse) {
  // Per-point widths set the stroker's half width along the contour; the stroke's own comes back
  // afterwards for the contours that follow.
  const double nominal = LWQ_ContourStroker().OffsetStage().NominalDistance();
  const CNT_SIDE_ARRAYS* side = CNT_of(contour)->side_arrays;
  const bool widths = CNT_is_vector(contour) && side && side->widths && DA_count(side->widths) > 0;
  CNT_walk_matrix_width(contour, &FeedMove, &FeedLine, &FeedCurve, &FeedWidth, inverse);
  if (CNT_is_closed(contour)) {
    LWQ_ContourClose();
  } else {
    LWQ_ContourEndOpen();
  }
  if (widths) LWQ_ContourStroker().SetDistance(nominal);
}

void BOX_stroke_finish() {
  LWQ_ContourStroke(-1);
  LWQ_ContourSetMatrix(nullptr);
}

void BOX_stroke_outline(OBJ* cntobj, const STROKE* s, void (*moveto)(float x, float y, void* user),
                        void (*lineto)(float x, float y, void* user), void (*close)(void* user), void* user) {
  if (!cntobj || !s) return;
  LWQ_TMatrix inverse;
  BOX_stroke_begin(s, moveto, lineto, close, user, &inverse);
  for (OBJ* k = cntobj->first_child; k; k = k->next)
    if (OBJ_is_contour(k)) BOX_stroke_contour(k, &inverse);
  BOX_stroke_finish();
}

// Bounding boxes.
#include "objbox.h"

#include "ZADaduBase/LWQRaise.h"
#include "attr.h"
#include "containers/kheap.h"
#include "tags.h"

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

// The box of one attribute over the geometry box g.
LWQ_FBox AttributeBox(ATTR*, const LWQ_FBox& g) { return g; }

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
    const LWQ_FBox g = GeometryBox(child);
    ATTR* last = OBJ_get_attributes(child);
    while (last && last->next) last = last->next;
    for (ATTR* a = last; a; a = a->previous) {
      LWQ_FBox b = AttributeBox(a, g);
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
  const LWQ_FBox g = GeometryBox(o);
  LWQ_FBox d;
  for (ATTR* a = OBJ_get_attributes(painter); a; a = a->next) {
    LWQ_FBox b = AttributeBox(a, g);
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

LWQ_FBox* BOX_get_position_bbox(LWQ_FBox* out, OBJ* o, int position) {
  BOX_compute(o, position, out, 0, 0, 0, 0);
  return out;
}

int BOX_paint(OBJ* o, int position, LWQ_FBox* out, int keep) {
  o = OBJ_resolve(o);
  LWQ_FBox total;
  if (OBJ_accepts_attributes(o)) {
    const LWQ_FBox g = GeometryBox(o);
    for (ATTR* a = OBJ_get_attributes(o); a; a = a->next) {
      const LWQ_FBox b = AttributeBox(a, g);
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

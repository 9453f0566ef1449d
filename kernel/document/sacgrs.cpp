// Outline offsets of old files (the SAC tags of fill and stroke attributes, see atrgrs.cpp)
// turned into outline geometry when the contour and text objects that carry them are read: the
// painted area (the fill region under the object's fill rule, or the stroke's filled outline),
// its offset by the distance, and the ring between the two painted in the offset's own paint
// mode.
#include <cmath>
#include <vector>

#include "document/grssections.h"
#include "geometry/cnotools.h"
#include "geometry/mrgobj.h"
#include "geometry/offset.h"
#include "geometry/setop_i.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ctxt.h"
#include "model/object.h"
#include "model/paintattr.h"
#include "model/superclass.h"
#include "tools/contour.h"

namespace {

// The smallest offset tolerance of the kernel.
constexpr double kMinimumTolerance = 0.001;

bool Empty(OBJ* o) { return !o || CNTOBJ_contour_count(o) == 0; }

// The area the object paints under its fill rule, as contours that do not overlap.
OBJ* FillRegion(OBJ* object) {
  switch (CNTOBJ_of(object)->fill_rule) {
    case 1:
      return SETOP_normalize_nonzero(object);
    case 2:
      return SETOP_normalize_positive(object);
    case 3:
      return SETOP_normalize_negative(object);
    default: {
      // Even-odd: the closed contours as they are.
      OBJ* copy = CNTOBJ_new();
      OBJ_ITER it{};
      OBJ* c = nullptr;
      CNTOBJ_contour_iter_first(&it, object);
      while (CNTOBJ_contour_iter_next(&it, &c))
        if (CNT_is_closed(c)) CNTOBJ_append_contour(copy, OBJ_copy(c));
      return copy;
    }
  }
}

// The offset with the joins the old files' outlines were made with, the caller's joins kept.
OBJ* Offset(OBJ* base, double distance) {
  int join = 0;
  double limit = 4;
  OFFSET_get_joins(&join, &limit);
  struct Restore {
    int join;
    double limit;
    ~Restore() { OFFSET_set_joins(join, limit); }
  } restore{join, limit};
  OFFSET_set_joins(OFFSET_JOIN_ROUND, 4);
  // The tolerance grows with an outward distance; inward offsets keep the smallest.
  return OFFSET_object(base, distance, std::fmax(kMinimumTolerance, distance * 0.01));
}

// A fill painted as the attribute paints, and for the ring in the offset's old paint mode.
void Paint(OBJ* object, ATTR* attribute, int mode, bool ring) {
  ATTR* fill = FILLPAINT_new();
  PAINTREF* ref = ATTR_get_paint_ref(fill);
  PAINTREF_assign(ref, ATTR_get_paint_ref(attribute));
  // Fill and stroke paints keep their definition in the same place.
  if (ATTR_is_fillpaint(attribute) || ATTR_is_strokepaint(attribute))
    ATTR_set_definition(fill, reinterpret_cast<FILLPAINT*>(attribute)->definition);
  if (ring && !GRS_convert_old_mode_paint(mode, ref->paint, ref)) GRS_old_mode_flags(mode, ref);
  OBJ_append_attribute(object, fill);
}

void AppendCopies(OBJ* target, OBJ* source) {
  OBJ_ITER it{};
  OBJ* c = nullptr;
  CNTOBJ_contour_iter_first(&it, source);
  while (CNTOBJ_contour_iter_next(&it, &c)) CNTOBJ_append_contour(target, OBJ_copy(c));
}

}  // namespace

int GRS_sac_convert_attribute(OBJ* object, ATTR* attribute, OBJ** first, OBJ** second) {
  *first = *second = nullptr;
  if (!object || !attribute || !OBJ_is_cntobj(object)) return 0;
  double d = 0;
  int mode = 0, g = 1;
  if (!GRS_get_sac(attribute, &d, &mode, &g)) {
    OBJ_THeld copy(OBJ_copy(object));
    OBJ_delete_attributes(copy.object);
    OBJ_append_attribute(copy.object, ATTR_copy(attribute));
    *first = copy.Take();
    return 1;
  }
  if (!ATTR_get_paint_ref(attribute)) return 0;
  const auto* stroke = static_cast<const STROKE*>(ATTR_get_stroke(attribute));
  OBJ_THeld base(stroke ? MRGOBJ_contourize_stroke(object, stroke) : FillRegion(object));
  if (Empty(base.object)) return 0;
  OBJ_THeld one, two;
  if (d == 0) {
    one.object = base.Take();
  } else {
    OBJ_THeld offset(Offset(base.object, d));
    if (Empty(offset.object)) OBJ_delete(&offset.object);
    if (g == 1) {
      one.object = offset.Take();
    } else if (!offset.object) {
      two.object = base.Take();
    } else if (d < 0) {
      CNO_reverse_all(offset.object);
      one.object = offset.Take();
      two.object = base.Take();
    } else {
      CNO_reverse_all(base.object);
      one.object = base.Take();
      two.object = offset.Take();
    }
    // The second result is the ring between the two outlines.
    if (one.object && two.object) AppendCopies(two.object, one.object);
  }
  if (one.object) Paint(one.object, attribute, mode, false);
  if (two.object) Paint(two.object, attribute, mode, true);
  *first = one.Take();
  *second = two.Take();
  return *first || *second ? 1 : 0;
}

OBJ* GRS_sac_convert(OBJ* object) {
  if (!object || !GRS_has_sac_outline(object)) return nullptr;
  OBJ_THeld group(COMBI_new());
  // The attributes from the last to the first, each result inserted at the front.
  std::vector<ATTR*> chain;
  for (ATTR* a = OBJ_get_attributes(object); a; a = a->next) chain.push_back(a);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    OBJ* first = nullptr;
    OBJ* second = nullptr;
    GRS_sac_convert_attribute(object, *it, &first, &second);
    if (first) OBJ_insert_first(group.object, first);
    if (second) OBJ_insert_first(group.object, second);
  }
  if (OBJ_child_count(group.object) == 0) return nullptr;
  return group.Take();
}

OBJ* GRS_sac_convert_text(OBJ* text) {
  if (!text || !GRS_has_sac_outline(text)) return nullptr;
  OBJ_THeld outlines(CTXT_to_outlines(text));
  if (!outlines.object) return nullptr;
  std::vector<OBJ*> objects;
  OBJ_for_all(
      [](OBJ* o, void* d) {
        if (OBJ_is_cntobj(o)) static_cast<std::vector<OBJ*>*>(d)->push_back(o);
        return 1;
      },
      outlines.object, &objects);
  std::vector<OBJ*> firsts, seconds;
  for (OBJ* o : objects) {
    // The outline's own attributes when it carries the offset, else the text's.
    ATTR* chain = GRS_has_sac_outline(o) ? OBJ_get_attributes(o) : OBJ_get_attributes(text);
    for (ATTR* a = chain; a; a = a->next) {
      OBJ* first = nullptr;
      OBJ* second = nullptr;
      GRS_sac_convert_attribute(o, a, &first, &second);
      if (first) firsts.push_back(first);
      if (second) seconds.push_back(second);
    }
  }
  OBJ* group = COMBI_new();
  for (OBJ* o : seconds) OBJ_insert_last(group, o);
  for (OBJ* o : firsts) OBJ_insert_last(group, o);
  return group;
}

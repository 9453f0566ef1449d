// Objects into the scan-line merge engine (see mrgobj.h).
#include "geometry/mrgobj.h"

#include <cstdint>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQGeometry.h"
#include "ZADaduBase/LWQRaise.h"
#include "geometry/merge.h"
#include "geometry/setop_i.h"
#include "model/attr.h"
#include "model/blendobj.h"
#include "model/bxo.h"
#include "model/cntobj.h"
#include "model/libobj.h"
#include "model/object.h"
#include "model/refobj.h"
#include "model/smallobj.h"
#include "model/superclass.h"
#include "tools/contour.h"

namespace {

const OBJ_GCLASS* ClassOf(const OBJ* o) { return reinterpret_cast<const OBJ_GCLASS*>(o->hdr.cls); }

// The first attribute of the set (0 to 4095), 0 when it is empty.
int FirstAttribute(const ATTRSET& set) {
  for (int a = 0; a < 4096; ++a)
    if (ATTRSET_contains(&set, a)) return a;
  return 0;
}

// A nested merge context started inside a feed: the caller's live context is kept aside while
// it runs and receives its outline at the end (mergeinto). On an error both are released
// before the error passes on.
class TNestedMerge {
 public:
  TNestedMerge() {
    mrg__env(3, 0, &fSaved);
    mergeinit();
    mrg__env(2, 0, nullptr);
  }
  ~TNestedMerge() {
    if (fDone) return;
    mergefree(0);
    if (fSaved) {
      mrg__env(3, reinterpret_cast<std::intptr_t>(fSaved), nullptr);
      mergefree(0);
    }
  }
  void Into(unsigned level, int flag_mode, int attribute) {
    mergeinto(fSaved, level, flag_mode, attribute);
    fDone = true;
  }
  TNestedMerge(const TNestedMerge&) = delete;
  TNestedMerge& operator=(const TNestedMerge&) = delete;

 private:
  MRG_CONTEXT* fSaved = nullptr;
  bool fDone = false;
};

// ---------------------------------------------------------------------------- the area feeds

void FlatPoint(float x, float y, void*) { MRGFEED_point(x, y); }

void ContourArea(OBJ* c, double grid, double flat, ATTRSET set, unsigned level, int knockout) {
  if (!CNT_is_closed(c)) return;
  MRGFEED_setup(grid, set, level, knockout);
  CNT_SEG_ITER it;
  CNT_SEGMENT s;
  CNT_seg_iter_init(&it, c);
  bool first = true;
  while (CNT_seg_iter_next(&it, &s)) {
    if (first) MRGFEED_start(s.p[0].x, s.p[0].y);
    first = false;
    if (s.kind == 3) {
      const float pts[8] = {s.p[0].x, s.p[0].y, s.p[1].x, s.p[1].y, s.p[2].x, s.p[2].y, s.p[3].x, s.p[3].y};
      LWQ_BezierFlatten(pts, FlatPoint, nullptr, flat);
    } else {
      MRGFEED_point(s.p[1].x, s.p[1].y);
    }
  }
  MRGFEED_end();
}

void Corners(const LWQ_FPoint* p, int start, double grid, ATTRSET set, unsigned level, int knockout) {
  MRGFEED_setup(grid, set, level, knockout);
  MRGFEED_start(p[start].x, p[start].y);
  for (int i = 1; i <= 4; ++i) {
    const int k = (start + i) % 4;
    MRGFEED_point(p[k].x, p[k].y);
  }
  MRGFEED_end();
}

void BoxArea(OBJ* box, double grid, double, ATTRSET set, unsigned level, int knockout) {
  float c[8];
  BXO_get_corners(box, c);
  const LWQ_FPoint p[4] = {{c[0], c[1]}, {c[2], c[3]}, {c[4], c[5]}, {c[6], c[7]}};
  Corners(p, 0, grid, set, level, knockout);
}

void BmpArea(OBJ* bmp, double grid, double, ATTRSET set, unsigned level, int knockout) {
  LWQ_FPoint p[4];
  BMPOBJ_corners(bmp, p);
  Corners(p, 3, grid, set, level, knockout);
}
void BmpAttribute(OBJ* bmp, ATTR*, double grid, double flat, ATTRSET set, unsigned level, int knockout) {
  BmpArea(bmp, grid, flat, set, level, knockout);
}

// The referenced library contents, transformed by the reference's matrix.
void ReferenceArea(OBJ* ref, double grid, double flat, ATTRSET set, unsigned level, int knockout) {
  OBJ* def = REFOBJ_of(ref)->definition;
  if (!def || !OBJ_is_libdef(def) || !LIBDEF_is_library(def)) return;
  OBJ* contents = LIBDEF_get_contents(def, 0);
  if (!contents) return;
  OBJ* copy = OBJ_copy(contents);
  try {
    OBJ_transform(copy, &REFOBJ_of(ref)->matrix);
    MRGOBJ_feed(copy, grid, flat, set, level, knockout);
  } catch (...) {
    OBJ_delete(&copy);
    throw;
  }
  OBJ_delete(&copy);
}
void ReferenceAttribute(OBJ* ref, ATTR*, double grid, double flat, ATTRSET set, unsigned level, int knockout) {
  ReferenceArea(ref, grid, flat, set, level, knockout);
}

// Flag modes of mergeinto: 0 without knockout, 2 with knockout, 3 with knockout when the set
// was substituted by {0}.
int FlagMode(int knockout, bool substituted) { return knockout ? (substituted ? 3 : 2) : 0; }

void BlendArea(OBJ* blend, double grid, double flat, ATTRSET set, unsigned level, int knockout) {
  const bool empty = ATTRSET_count(&set) == 0;
  if (empty && !knockout) return;
  ATTRSET own;
  ATTRSET_init_one(&own, 0);
  const ATTRSET& used = empty ? own : set;
  {
    TNestedMerge nested;
    OBJ_ITER it;
    OBJ* step;
    unsigned l = 1;
    BLO_iter_first(&it, blend);
    while (BLO_iter_next(&it, &step)) MRGOBJ_feed(step, grid, flat, used, l++, knockout);
    nested.Into(level, FlagMode(knockout, empty), FirstAttribute(used));
  }
  ATTRSET_free(&own);
}
void BlendAttribute(OBJ* blend, ATTR* attribute, double grid, double flat, ATTRSET set, unsigned level, int knockout) {
  // Adapter point: a stroke attribute takes the outlines of the steps' strokes, which need the
  // stroke set-up of the stroke parameters; until the tree carries it only fills are fed.
  if (attribute && ATTR_is_strokepaint(attribute)) return;
  BlendArea(blend, grid, flat, set, level, knockout);
}

// The contour object as painted by a fill attribute: its area under its own fill rule, merged
// in a context of its own into the caller's.
void CntobjAttribute(OBJ* object, ATTR* attribute, double grid, double flat, ATTRSET set, unsigned level,
                     int knockout) {
  const bool stroke = attribute && ATTR_is_strokepaint(attribute);
  const int rule = CNTOBJ_of(object)->fill_rule;
  if (!stroke && rule == 0) {
    MRGOBJ_feed(object, grid, flat, set, level, knockout);
    return;
  }
  // Adapter point: stroke outlines need the stroke set-up of the stroke parameters.
  if (stroke) return;
  const bool empty = ATTRSET_count(&set) == 0;
  if (empty && !knockout) return;
  ATTRSET own;
  ATTRSET_init_one(&own, 0);
  const ATTRSET& used = empty ? own : set;
  const int attr = FirstAttribute(used);
  {
    LWQ_TExceptionModeScope mode(0);
    TNestedMerge nested;
    mrg__env(1, rule == 1 ? 1 : 2, nullptr);
    if (rule == 3) {
      // The negative rule is the positive rule of the reversed contours; they are turned back
      // on every path.
      SETOP_TReversedContours reversed(object);
      MRGOBJ_feed(object, grid, flat, used, level, knockout);
    } else {
      MRGOBJ_feed(object, grid, flat, used, level, knockout);
    }
    nested.Into(level, FlagMode(knockout, empty), attr);
  }
  ATTRSET_free(&own);
}

void BoxAttribute(OBJ* box, ATTR* attribute, double grid, double flat, ATTRSET set, unsigned level, int knockout) {
  // Adapter point: the box's stroke outline needs the stroke set-up of the stroke parameters.
  if (attribute && ATTR_is_strokepaint(attribute)) return;
  BoxArea(box, grid, flat, set, level, knockout);
}

void Walk(OBJ* object, bool strokes, double grid, double flat, ATTRSET set, unsigned level, int knockout) {
  if (!object) return;
  const OBJ_GCLASS* cls = ClassOf(object);
  auto feed = strokes ? cls->merge_feed_strokes : cls->merge_feed;
  if (feed) {
    feed(object, grid, flat, set, level, knockout);
    return;
  }
  if (cls->is_leaf) return;
  OBJ_ITER it;
  OBJ* child;
  OBJ_child_iter_last(&it, object);
  while (OBJ_child_iter_next(&it, &child)) Walk(OBJ_resolve(child), strokes, grid, flat, set, level, knockout);
}

}  // namespace

void MRGOBJ_feed(OBJ* object, double grid, double flat, ATTRSET set, unsigned level, int knockout) {
  Walk(object, false, grid, flat, set, level, knockout);
}

void MRGOBJ_feed_strokes(OBJ* object, double grid, double flat, ATTRSET set, unsigned level, int knockout) {
  Walk(object, true, grid, flat, set, level, knockout);
}

void MRGOBJ_feed_attribute(OBJ* object, ATTR* attribute, double grid, double flat, ATTRSET set, unsigned level,
                           int knockout) {
  if (object && ClassOf(object)->merge_feed_attribute)
    ClassOf(object)->merge_feed_attribute(object, attribute, grid, flat, set, level, knockout);
}

void MRGOBJ_feed_knockout(OBJ* object, ATTR* attribute, double grid, double flat, ATTRSET set, unsigned level,
                          int knockout) {
  mergeplane(set, level, knockout);
  const bool fill = !(attribute && ATTR_is_strokepaint(attribute));
  if (fill && object && OBJ_is_cntobj(object) && CNTOBJ_of(object)->fill_rule != 0) {
    const int rule = CNTOBJ_of(object)->fill_rule;
    // The normalisation runs the curve engine while this merge context is live.
    OBJ* normal = rule == 1   ? SETOP_normalize_nonzero(object)
                  : rule == 2 ? SETOP_normalize_positive(object)
                              : SETOP_normalize_negative(object);
    try {
      MRGOBJ_feed_attribute(normal, attribute, grid, flat, set, level, knockout);
    } catch (...) {
      OBJ_delete(&normal);
      throw;
    }
    OBJ_delete(&normal);
    return;
  }
  MRGOBJ_feed_attribute(object, attribute, grid, flat, set, level, knockout);
}

void MRGOBJ_install() {
  KERNEL_CLASSES& k = KRN_classes;
  if (k.contour) k.contour->merge_feed = ContourArea;
  if (k.cntobj) k.cntobj->merge_feed_attribute = CntobjAttribute;
  const struct {
    OBJ_GCLASS* cls;
    void (*area)(OBJ*, double, double, ATTRSET, unsigned, int);
    void (*attribute)(OBJ*, ATTR*, double, double, ATTRSET, unsigned, int);
  } feeds[] = {{k.box, BoxArea, BoxAttribute},
               {k.bmpobj, BmpArea, BmpAttribute},
               {k.refobj, ReferenceArea, ReferenceAttribute},
               {k.blend, BlendArea, BlendAttribute}};
  for (const auto& f : feeds) {
    if (!f.cls) continue;
    f.cls->merge_feed = f.area;
    f.cls->merge_feed_attribute = f.attribute;
  }
  // The CT object's mask contour comes from the renderer's CT masks; its feeds are set with
  // them.
}

// Objects into the scan-line merge engine (see mrgobj.h).
#include "geometry/mrgobj.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQGeometry.h"
#include "ZADaduBase/LWQContour.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/cttools.h"
#include "compositing/worktime.h"
#include "document/iotools.h"
#include "geometry/merge.h"
#include "geometry/setop_i.h"
#include "model/attr.h"
#include "model/blendobj.h"
#include "model/bxo.h"
#include "model/cntobj.h"
#include "model/libobj.h"
#include "model/objbox.h"
#include "model/object.h"
#include "model/paintattr.h"
#include "model/refobj.h"
#include "model/smallobj.h"
#include "model/superclass.h"
#include "model/xlib.h"
#include "tools/attrtools.h"
#include "tools/contour.h"

namespace {

const OBJ_GCLASS* ClassOf(const OBJ* o) { return reinterpret_cast<const OBJ_GCLASS*>(o->hdr.cls); }

// The first attribute of the set (0 to 4095), 0 when it is empty.
int FirstAttribute(const ATTRSET& set) {
  for (int a = 0; a < 4096; ++a)
    if (ATTRSET_contains(&set, a)) return a;
  return 0;
}

// A set made by a feed, freed however the feed ends.
class TOwnedSet {
 public:
  explicit TOwnedSet(ATTRSET* set) : fSet(set) {}
  ~TOwnedSet() { ATTRSET_free(fSet); }
  TOwnedSet(const TOwnedSet&) = delete;
  TOwnedSet& operator=(const TOwnedSet&) = delete;

 private:
  ATTRSET* fSet;
};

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
// A placed LC or LP file (line art, its raster filling the placement): the reference's corners;
// other placed files add nothing.
void ExternalArea(OBJ* ref, OBJ* def, double grid, ATTRSET set, unsigned level, int knockout) {
  OBJ* xlib = XLIBDEF_xlib(def);
  if (!xlib) return;
  int kind = XLIB_of(xlib)->file_kind;
  if (kind <= 0 && XLIB_of(xlib)->path[0]) kind = FTCACHE_get_type(XLIB_of(xlib)->path);
  if (kind != 6 && kind != 7) return;
  LWQ_FPoint p[4];
  REFOBJ_get_corners(ref, p);
  Corners(p, 0, grid, set, level, knockout);
}

void ReferenceArea(OBJ* ref, double grid, double flat, ATTRSET set, unsigned level, int knockout) {
  OBJ* def = REFOBJ_of(ref)->definition;
  if (!def || !OBJ_is_libdef(def)) return;
  if (LIBDEF_is_external(def)) {
    ExternalArea(ref, def, grid, set, level, knockout);
    return;
  }
  if (!LIBDEF_is_library(def)) return;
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

void DefinitionArea(OBJ* ref, double grid, double flat, ATTRSET set, unsigned level, int knockout) {
  if (!ref || !OBJ_is_refobj(ref)) return;
  OBJ* def = REFOBJ_of(ref)->definition;
  if (!def || !OBJ_is_libdef(def)) return;
  if (!LIBDEF_is_external(def)) {
    ReferenceArea(ref, grid, flat, set, level, knockout);
    return;
  }
  // An image definition enters as the class feed enters it: the placement of LC and LP line
  // art (file kinds 6 and 7); other placed files add nothing.
  LWQ_FBox box;
  if (!BOX_get_bbox(&box, def) || !(box.xmin < box.xmax) || !(box.ymin < box.ymax)) return;
  ExternalArea(ref, def, grid, set, level, knockout);
}

// A CT object: the hard mask of its image (every pixel of some coverage, the contours placed by
// the object), fed as a contour object and deleted; an object without an image adds nothing.
void CtobjFeed(OBJ* ct, ATTR* attribute, bool with_attribute, double grid, double flat, ATTRSET set, unsigned level,
               int knockout) {
  OBJ* mask = CT_get_mask_contour(ct, 0);
  if (!mask) return;
  try {
    if (with_attribute)
      MRGOBJ_feed_attribute(mask, attribute, grid, flat, set, level, knockout);
    else
      MRGOBJ_feed(mask, grid, flat, set, level, knockout);
  } catch (...) {
    OBJ_delete(&mask);
    throw;
  }
  OBJ_delete(&mask);
}
void CtobjArea(OBJ* ct, double grid, double flat, ATTRSET set, unsigned level, int knockout) {
  CtobjFeed(ct, nullptr, false, grid, flat, set, level, knockout);
}
void CtobjAttribute(OBJ* ct, ATTR* attribute, double grid, double flat, ATTRSET set, unsigned level, int knockout) {
  CtobjFeed(ct, attribute, true, grid, flat, set, level, knockout);
}

// Flag modes of mergeinto: 0 without knockout, 2 with knockout, 3 with knockout when the set
// was substituted by {0}.
int FlagMode(int knockout, bool substituted) { return knockout ? (substituted ? 3 : 2) : 0; }

void BlendArea(OBJ* blend, double grid, double flat, ATTRSET set, unsigned level, int knockout) {
  const bool empty = ATTRSET_count(&set) == 0;
  if (empty && !knockout) return;
  ATTRSET own;
  ATTRSET_init_one(&own, 0);
  TOwnedSet release(&own);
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
}

// ---------------------------------------------------------------------------- stroke outlines

// The stroke of an attribute (stroke paints and stroke masks), null for a fill.
const STROKE* StrokeOf(ATTR* attribute) {
  return attribute ? static_cast<const STROKE*>(ATTR_get_stroke(attribute)) : nullptr;
}

// The first attribute of the object's chain that has a stroke.
ATTR* FirstStrokeAttribute(OBJ* object) {
  for (ATTR* a = OBJ_get_attributes(object); a; a = a->next)
    if (StrokeOf(a)) return a;
  return nullptr;
}

// The stroke pipeline's outline contours into the merge-grid feed.
void StrokeMove(float x, float y, void*) { MRGFEED_start(x, y); }
void StrokeLine(float x, float y, void*) { MRGFEED_point(x, y); }
void StrokeClose(void*) { MRGFEED_end(); }

void Nowhere(float, float, void*) {}
void NowhereClose(void*) {}

MRGOBJ_STROKE_STATS gStrokeStats{};

// The shared stroke pipeline set up for one stroke and feeding the merge grid, ended (and its
// set-up back at the defaults) however the feed ends.
class TStrokePipeline {
 public:
  TStrokePipeline(OBJ* object, const STROKE* stroke, ATTR* attribute, double flat) {
    STROKE_setup_engine(stroke, attribute, object, stroke->width, flat);
    fActive = true;
    BOX_stroke_begin(stroke, StrokeMove, StrokeLine, StrokeClose, nullptr, &fInverse);
  }
  ~TStrokePipeline() {
    if (!fActive) return;
    // Whatever is still inside goes nowhere: after an error the merge context it would reach
    // may be gone.
    LWQ_ContourBegin(Nowhere, Nowhere, NowhereClose, nullptr);
    LWQ_ContourSetMatrix(nullptr);
    LWQ_ContourEnd();
    STROKE_end();
  }
  void Contour(OBJ* contour) { BOX_stroke_contour(contour, &fInverse); }
  // Everything fed so far has come out into the merge context.
  void Flush() { LWQ_ContourStroke(-1); }
  TStrokePipeline(const TStrokePipeline&) = delete;
  TStrokePipeline& operator=(const TStrokePipeline&) = delete;

 private:
  LWQ_TMatrix fInverse;
  bool fActive = false;
};

// The contour object painted by an attribute: its stroke outline (stroke attributes) or its area
// under its own fill rule, merged in a context of its own into the caller's.
void CntobjAttribute(OBJ* object, ATTR* attribute, double grid, double flat, ATTRSET set, unsigned level,
                     int knockout) {
  const STROKE* stroke = StrokeOf(attribute);
  const int rule = CNTOBJ_of(object)->fill_rule;
  if (!stroke && rule == 0) {
    MRGOBJ_feed(object, grid, flat, set, level, knockout);
    return;
  }
  const bool empty = ATTRSET_count(&set) == 0;
  if (empty && !knockout) return;
  ATTRSET own;
  ATTRSET_init_one(&own, 0);
  TOwnedSet release(&own);
  const ATTRSET& used = empty ? own : set;
  const int attr = FirstAttribute(used);
  {
    LWQ_TExceptionModeScope mode(0);
    TNestedMerge nested;
    if (stroke) {
      mrg__env(1, 1, nullptr);
      WT_TRange range(0.15, 1);
      MRGOBJ_stroke_feed(object, stroke, grid, flat, used, level, knockout, attribute);
    } else {
      mrg__env(1, rule == 1 ? 1 : 2, nullptr);
      if (rule == 3) {
        // The negative rule is the positive rule of the reversed contours; they are turned back
        // on every path.
        SETOP_TReversedContours reversed(object);
        MRGOBJ_feed(object, grid, flat, used, level, knockout);
      } else {
        MRGOBJ_feed(object, grid, flat, used, level, knockout);
      }
    }
    WT_TRange range(stroke ? 0.85 : 1.0, 1);
    nested.Into(level, FlagMode(knockout, empty), attr);
  }
}

void CntobjStrokes(OBJ* object, double grid, double flat, ATTRSET set, unsigned level, int knockout) {
  if (ATTR* a = FirstStrokeAttribute(object)) CntobjAttribute(object, a, grid, flat, set, level, knockout);
}

// The box's stroke outline: the stroke run over the closed path through its four corners.
void BoxAttribute(OBJ* box, ATTR* attribute, double grid, double flat, ATTRSET set, unsigned level, int knockout) {
  if (!StrokeOf(attribute)) {
    BoxArea(box, grid, flat, set, level, knockout);
    return;
  }
  float c[8];
  BXO_get_corners(box, c);
  OBJ_THeld path(CNTOBJ_new());
  OBJ* contour = CNT_new_vector(4);
  CNT_moveto(contour, LWQ_FPoint{c[0], c[1]});
  for (int i = 1; i < 4; ++i) CNT_lineto(contour, LWQ_FPoint{c[2 * i], c[2 * i + 1]});
  CNT_close(contour);
  CNTOBJ_append_contour(path.object, contour);
  CntobjAttribute(path.object, attribute, grid, flat, set, level, knockout);
}

void BoxStrokes(OBJ* box, double grid, double flat, ATTRSET set, unsigned level, int knockout) {
  if (ATTR* a = FirstStrokeAttribute(box)) BoxAttribute(box, a, grid, flat, set, level, knockout);
}

// The blend's strokes: every contour of every step, in step order, stroked by the first
// attribute of the blend that has a stroke.
void BlendStrokes(OBJ* blend, double grid, double flat, ATTRSET set, unsigned level, int knockout) {
  ATTR* stroke = FirstStrokeAttribute(blend);
  if (!stroke) return;
  OBJ_THeld all(CNTOBJ_new());
  OBJ_ITER it;
  OBJ* step;
  BLO_iter_first(&it, blend);
  while (BLO_iter_next(&it, &step)) {
    if (!OBJ_is_cntobj(step)) continue;
    OBJ_ITER ct{};
    OBJ* c = nullptr;
    CNTOBJ_contour_iter_first(&ct, step);
    while (CNTOBJ_contour_iter_next(&ct, &c)) CNTOBJ_append_contour(all.object, OBJ_copy(c));
  }
  CntobjAttribute(all.object, stroke, grid, flat, set, level, knockout);
}

void BlendAttribute(OBJ* blend, ATTR* attribute, double grid, double flat, ATTRSET set, unsigned level, int knockout) {
  if (StrokeOf(attribute)) {
    BlendStrokes(blend, grid, flat, set, level, knockout);
    return;
  }
  BlendArea(blend, grid, flat, set, level, knockout);
}

// ---------------------------------------------------------------------------- the contourizer
// The merge output of a stroke outline collected into contour objects: one per attribute
// group, its contours inserted first; the last completed group is the result.
struct Contourizer {
  double grid = 0.001;
  OBJ* current = nullptr;
  OBJ* last = nullptr;
  bool open = false;
  int first_attribute = 0;
  std::vector<LWQ_FPoint> points;
};
Contourizer gContourizer;
double gContourizeGrid = 0.001;

void DropResult(OBJ** o) {
  if (*o) OBJ_delete(o);
}
void CloseGroup() {
  Contourizer& z = gContourizer;
  if (!z.open) return;
  if (z.last != z.current) DropResult(&z.last);
  z.last = z.current;
  z.current = nullptr;
  z.open = false;
}
void ZBegin(ATTRSET, int, int, ATTRSET) {
  Contourizer& z = gContourizer;
  if (z.current != z.last) DropResult(&z.current);
  DropResult(&z.last);
  z.current = nullptr;
  z.open = false;
}
void ZAttribute(ATTRSET set, int) {
  CloseGroup();
  Contourizer& z = gContourizer;
  z.current = CNTOBJ_new();
  z.first_attribute = FirstAttribute(set);
  z.open = true;
}
void ZContourBegin() { gContourizer.points.clear(); }
void ZPoint(std::int32_t s, std::int32_t c) {
  Contourizer& z = gContourizer;
  z.points.push_back(LWQ_FPoint{static_cast<float>(c * z.grid), static_cast<float>(s * z.grid)});
}
void ZContourEnd(int, int) {
  Contourizer& z = gContourizer;
  const std::size_t n = z.points.size();
  if (n > 2 && z.current) {
    // The output repeats the first point at the end.
    OBJ* contour = CNT_new_vector(static_cast<int>(n - 1));
    CNT_moveto(contour, z.points[0]);
    for (std::size_t i = 1; i + 1 < n; ++i) CNT_lineto(contour, z.points[i]);
    CNT_close(contour);
    OBJ_insert_first(z.current, contour);
  }
  z.points.clear();
}
void ZEnd(int, int) { CloseGroup(); }

// Releases whatever a contourizing left when it unwinds.
void ResetContourizer() {
  Contourizer& z = gContourizer;
  if (z.current != z.last) DropResult(&z.current);
  DropResult(&z.last);
  z = Contourizer{};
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

void MRGOBJ_stroke_feed(OBJ* object, const STROKE* stroke, double grid, double flat, ATTRSET set, unsigned level,
                        int knockout, ATTR* attribute) {
  gStrokeStats = MRGOBJ_STROKE_STATS{};
  if (!object || !stroke) return;
  if (ATTRSET_count(&set) == 0 && !knockout) return;
  std::vector<OBJ*> contours;
  {
    OBJ_ITER it{};
    OBJ* c = nullptr;
    CNTOBJ_contour_iter_first(&it, object);
    while (CNTOBJ_contour_iter_next(&it, &c)) contours.push_back(c);
  }
  const int n = static_cast<int>(contours.size());
  // Many outlines overlap little with each other: in batches of the square root of their count,
  // each merged under the nonzero rule on its own first, one sweep sees few of them at once.
  const bool batching = n >= 25;
  int b = 0;
  if (batching)
    while ((b + 1) * (b + 1) <= n) ++b;
  gStrokeStats.batch_size = b;
  const int flag_mode = knockout ? 2 : 0;
  LWQ_TExceptionModeScope mode(0);
  TStrokePipeline pipeline(object, stroke, attribute, flat);
  MRGFEED_setup(grid, set, 1, 0);
  WT_TRange range(0.15, n > 0 ? n : 1);
  std::optional<TNestedMerge> batch;
  int in_batch = 0;
  auto merge_batch = [&] {
    pipeline.Flush();
    batch->Into(level, flag_mode, FirstAttribute(set));
    batch.reset();
    ++gStrokeStats.batches;
    in_batch = 0;
  };
  for (OBJ* c : contours) {
    if (batching && !batch) {
      batch.emplace();
      mrg__env(1, 1, nullptr);
    }
    pipeline.Contour(c);
    WT_add(1);
    if (batching && ++in_batch > b) merge_batch();
  }
  if (batch) merge_batch();
  pipeline.Flush();
}

MRGOBJ_STROKE_STATS MRGOBJ_last_stroke_stats() { return gStrokeStats; }

void MRGOBJ_set_contourize_grid(double grid) { gContourizeGrid = grid > 0 ? grid : 0.001; }
double MRGOBJ_contourize_grid() { return gContourizeGrid; }

OBJ* MRGOBJ_contourize_stroke(OBJ* object, const STROKE* stroke) {
  ResetContourizer();
  gContourizer.grid = gContourizeGrid;
  ATTRSET set;
  ATTRSET_init_one(&set, 0);
  struct Release {
    ATTRSET* set;
    bool merging = false;
    ~Release() {
      if (merging) mergefree(0);
      ResetContourizer();
      ATTRSET_free(set);
    }
  } release{&set};
  OBJ* result = nullptr;
  {
    LWQ_TExceptionModeScope mode(0);
    mergeinit();
    release.merging = true;
    mrg__env(2, 0, nullptr);
    mrg__env(1, 1, nullptr);
    {
      WT_TRange range(0.15, 1);
      const double g = gContourizer.grid;
      MRGOBJ_stroke_feed(object, stroke, g, 2 * g, set, 1, 0, nullptr);
    }
    WT_TRange range(0.85, 1);
    merge(ZBegin, ZAttribute, ZContourBegin, ZPoint, ZContourEnd, ZEnd);
    release.merging = false;
    result = gContourizer.last;
    gContourizer.last = nullptr;
  }
  return result ? result : CNTOBJ_new();
}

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
  if (k.cntobj) {
    k.cntobj->merge_feed_attribute = CntobjAttribute;
    k.cntobj->merge_feed_strokes = CntobjStrokes;
  }
  const struct {
    OBJ_GCLASS* cls;
    void (*area)(OBJ*, double, double, ATTRSET, unsigned, int);
    void (*attribute)(OBJ*, ATTR*, double, double, ATTRSET, unsigned, int);
  } feeds[] = {{k.box, BoxArea, BoxAttribute},
               {k.bmpobj, BmpArea, BmpAttribute},
               {k.refobj, ReferenceArea, ReferenceAttribute},
               {k.ctobj, CtobjArea, CtobjAttribute},
               {k.blend, BlendArea, BlendAttribute}};
  for (const auto& f : feeds) {
    if (!f.cls) continue;
    f.cls->merge_feed = f.area;
    f.cls->merge_feed_attribute = f.attribute;
  }
  if (k.box) k.box->merge_feed_strokes = BoxStrokes;
  if (k.blend) k.blend->merge_feed_strokes = BlendStrokes;
}

void MRG_add_definition_area(OBJ* reference, double grid, double flat, ATTRSET set, unsigned level, int knockout) {
  DefinitionArea(reference, grid, flat, set, level, knockout);
}

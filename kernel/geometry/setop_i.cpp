// The set-operation front end (see setop_i.h).
//
// A normalisation owns what it builds (the pass-through object of open contours, the contour
// and the groups being filled, the merge context it started) until it hands the result back:
// every error releases them before it passes on, and the negative normalisation through the
// merge engine turns the argument's contours back on every path.
#include "geometry/setop_i.h"

#include <cmath>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "document/settings.h"
#include "containers/sgenlist.h"
#include "geometry/kglue.h"
#include "geometry/merge.h"
#include "geometry/mrgobj.h"
#include "geometry/setop.h"
#include "model/cntobj.h"
#include "model/object.h"
#include "tools/cntools.h"
#include "tools/contour.h"

namespace {

[[noreturn]] void Fail(int line) { LWQ_Raise(__FILE__, line, kLWQ_ErrorAssertion); }

// ------------------------------------------------------------------------ normalisation state

struct Build {
  OBJ* contour = nullptr;  // the output contour being built
  // Set when a contour begins, so that the next point opens it with a moveto; the later ones
  // extend it with linetos.
  bool first_point = false;
  OBJ* group = nullptr;  // the contour object being filled
  OBJ* last = nullptr;   // the last completed group: the result
  // Used by the merge callbacks alone: that engine announces the start of a group but not its end,
  // so a group stays open until the next MergeGroup or MergeEnd completes it.
  bool group_open = false;
  double grid = 0.001;
};
Build gBuild;
bool gCallbacksRegistered = false;

void DeleteObject(OBJ*& o) {
  if (o) OBJ_delete(&o);
  o = nullptr;
}

// Releases everything a normalisation built that has not been handed out.
void DropBuild() {
  DeleteObject(gBuild.contour);
  // The two pointers may name one object; clearing one of them first keeps it from being deleted
  // twice.
  if (gBuild.group == gBuild.last) gBuild.last = nullptr;
  DeleteObject(gBuild.group);
  DeleteObject(gBuild.last);
  gBuild.group_open = false;
}

// Moves the filled group into the result slot. An earlier completed group is deleted, so after
// several groups the result is the last one.
void CompleteGroup() {
  if (gBuild.last && gBuild.last != gBuild.group) DeleteObject(gBuild.last);
  gBuild.last = gBuild.group;
  gBuild.group = nullptr;
}

// Point types from the curve engine's class codes: a crossing is undecided, a marked input
// point a corner, anything else smooth.
int PointType(int point_class) {
  // Class 2 gives type 2, class 0 gives type 1, and classes 1 and 3 give type 0. A type 1 point
  // fed in as marked therefore comes back with type 1.
  return point_class == SETOP_CLASS_CUT ? 2 : (point_class == SETOP_CLASS_MARKED ? 1 : 0);
}

// --------------------------------------------------------------------- curve engine callbacks

void CurveBeginOutput() { DropBuild(); }
void CurveBeginResult(int) {
  DeleteObject(gBuild.group);
  gBuild.group = CNTOBJ_new();
}
void CurveEndResult(int) { CompleteGroup(); }
void CurveBeginContour() {
  DeleteObject(gBuild.contour);
  gBuild.contour = CNT_new_curve();
  gBuild.first_point = true;
}
void CurvePoint(double x, double y, int point_class) {
  const LWQ_FPoint p{static_cast<float>(x), static_cast<float>(y)};
  if (gBuild.first_point) {
    CNT_moveto(gBuild.contour, p);
    gBuild.first_point = false;
  } else {
    CNT_lineto(gBuild.contour, p);
  }
  CNT_set_last_point_type(gBuild.contour, PointType(point_class));
}
void CurveCubic(double c1x, double c1y, double c2x, double c2y, double x, double y, int point_class) {
  if (gBuild.first_point) Fail(__LINE__);  // a cubic before the first point
  CNT_curveto(gBuild.contour, LWQ_FPoint{static_cast<float>(c1x), static_cast<float>(c1y)},
              LWQ_FPoint{static_cast<float>(c2x), static_cast<float>(c2y)},
              LWQ_FPoint{static_cast<float>(x), static_cast<float>(y)});
  CNT_set_last_point_type(gBuild.contour, PointType(point_class));
}
// The contour leaves gBuild before anything else happens, so DropBuild no longer sees it: from
// here it either goes to the group or is deleted. A contour of one point or none is dropped.
// Closing comes before the point types are resolved.
void CurveEndContour(int closed) {
  OBJ* c = gBuild.contour;
  gBuild.contour = nullptr;
  if (CNT_count(c) > 1 && gBuild.group) {
    if (closed) CNT_close(c);
    CNT_resolve_point_types(c);
    CNT_make_vector_if_lines(c);
    CNTOBJ_add_contour(gBuild.group, c);
  } else {
    OBJ_delete(&c);
  }
}

// --------------------------------------------------------------------- merge engine callbacks

void MergeBegin(ATTRSET, int, int, ATTRSET) { DropBuild(); }
void MergeGroup(ATTRSET, int) {
  if (gBuild.group_open) CompleteGroup();
  gBuild.group = CNTOBJ_new();
  gBuild.group_open = true;
}
void MergeContourBegin() {
  DeleteObject(gBuild.contour);
  gBuild.contour = CNT_new_curve();
  gBuild.first_point = true;
}
// The engine passes the y coordinate first. With a grid of 0.001, s = 2000 and c = 1000 become the
// point (1.0, 2.0).
void MergePoint(std::int32_t s, std::int32_t c) {
  const LWQ_FPoint p{static_cast<float>(c * gBuild.grid), static_cast<float>(s * gBuild.grid)};
  if (gBuild.first_point) {
    CNT_moveto(gBuild.contour, p);
    gBuild.first_point = false;
  } else {
    CNT_lineto(gBuild.contour, p);
  }
  CNT_set_last_point_type(gBuild.contour, 1);
}
void MergeContourEnd(int, int) {
  OBJ* c = gBuild.contour;
  gBuild.contour = nullptr;
  if (CNT_count(c) < 2 || !gBuild.group) {
    OBJ_delete(&c);
    return;
  }
  CNT_close(c);
  // The tolerance is two grid steps, the same value that NormalizeMerge hands to MRGOBJ_feed on
  // the way in.
  CNT_flatten_in_place(c, 2 * gBuild.grid);
  CNT_make_vector_if_lines(c);
  CNTOBJ_add_contour(gBuild.group, c);
}
void MergeEnd(int, int) {
  if (gBuild.group_open) CompleteGroup();
  gBuild.group_open = false;
  // With no group reported, an empty contour object becomes the result.
  if (!gBuild.last) gBuild.last = CNTOBJ_new();
}

// --------------------------------------------------------------------------- normalisation

bool HasSegmentForm(OBJ* object) {
  OBJ_ITER it;
  OBJ* c;
  CNTOBJ_contour_iter_first(&it, object);
  while (CNTOBJ_contour_iter_next(&it, &c))
    if (!CNT_is_vector(c)) return true;
  return false;
}

// Copies of the open contours, each put first in the pass-through object.
void CopyOpenContours(OBJ* object, OBJ* pass) {
  OBJ_ITER it;
  OBJ* c;
  CNTOBJ_contour_iter_first(&it, object);
  while (CNTOBJ_contour_iter_next(&it, &c))
    if (!CNT_is_closed(c)) CNTOBJ_add_contour(pass, OBJ_copy(c));
}

void FeedCurveEngine(OBJ* object) {
  SETOP_operand(0);
  OBJ_ITER it;
  OBJ* c;
  CNTOBJ_contour_iter_first(&it, object);
  while (CNTOBJ_contour_iter_next(&it, &c)) {
    // Open contours take no part in the fill; CopyOpenContours has already put copies of them in
    // the pass-through object.
    if (!CNT_is_closed(c)) continue;
    SETOP_contour(0);
    CNT_SEG_ITER si;
    CNT_SEGMENT s;
    CNT_seg_iter_init(&si, c);
    bool first = true;
    while (CNT_seg_iter_next(&si, &s)) {
      // The start point is sent for the first segment alone. Later segments begin where the one
      // before ended, so sending their ends is enough.
      if (first) SETOP_point(s.p[0].x, s.p[0].y, s.start_type != 0);
      first = false;
      if (s.kind == 3)
        SETOP_curve(s.p[1].x, s.p[1].y, s.p[2].x, s.p[2].y, s.p[3].x, s.p[3].y, s.end_type != 0);
      else
        SETOP_point(s.p[1].x, s.p[1].y, s.end_type != 0);
    }
    SETOP_end_contour(1);
  }
}

// The merge engine's normalisation under the nonzero (1) or positive (2) rule; the
// pass-through object of the open contours.
OBJ* NormalizeMerge(OBJ* object, int rule) {
  gBuild.grid = SETOP_grid_step();
  mergeinit();
  mrg__env(1, rule == 1 ? 1 : 2, nullptr);
  mrg__env(2, 0, nullptr);
  OBJ* pass = nullptr;
  ATTRSET set;
  ATTRSET_init_one(&set, 0);
  try {
    LWQ_TExceptionModeScope mode(0);
    pass = CNTOBJ_new();
    CopyOpenContours(object, pass);
    MRGOBJ_feed(object, gBuild.grid, 2 * gBuild.grid, set, 1, 1);
    ATTRSET_free(&set);
    gBuild.last = gBuild.group = nullptr;
    LWQ_TExceptionModeScope run(0);
    merge(MergeBegin, MergeGroup, MergeContourBegin, MergePoint, MergeContourEnd, MergeEnd);
  } catch (...) {
    ATTRSET_free(&set);
    mergefree(0);
    DropBuild();
    DeleteObject(pass);
    throw;
  }
  return pass;
}

// Puts copies of the pass-through object's contours first in the result and frees it.
OBJ* Finish(OBJ* pass) {
  OBJ* result = gBuild.last ? gBuild.last : CNTOBJ_new();
  gBuild.last = nullptr;
  OBJ_ITER it;
  OBJ* c;
  // Adding at the front turns the order round, and it happens twice. Open contours A, B lie in the
  // pass-through object as B, A; adding B and then A to the front of the result gives A, B again,
  // ahead of the closed contours.
  CNTOBJ_contour_iter_first(&it, pass);
  try {
    while (CNTOBJ_contour_iter_next(&it, &c)) CNTOBJ_add_contour(result, OBJ_copy(c));
  } catch (...) {
    OBJ_delete(&result);
    OBJ_delete(&pass);
    throw;
  }
  OBJ_delete(&pass);
  CNTOBJ_set_fill_rule(result, 0);
  return result;
}

// Chooses the engine. The merge engine takes objects whose contours are all in vector form,
// provided no merge is under way; a contour in another form, or a busy merge engine, sends the
// object to the curve engine. An object without contours counts as vector form.
OBJ* Normalize(OBJ* object, int rule) {
  if (!object || !OBJ_is_cntobj(object)) Fail(__LINE__);
  if (!gCallbacksRegistered) {
    SETOP_set_output(CurveBeginOutput, nullptr, CurveBeginResult, CurveEndResult, CurveBeginContour, CurveEndContour,
                     CurvePoint, CurveCubic);
    gCallbacksRegistered = true;
  }
  if (mrg__idle() && !HasSegmentForm(object)) {
    if (rule == 3) {
      // The negative rule is the positive rule of the reversed contours.
      SETOP_TReversedContours reversed(object);
      // The result is built before the scope object turns the contours back, and an error on the
      // way passes through the same destructor. The curve engine needs no such step, since it
      // takes rule 3 directly.
      return Normalize(object, 2);
    }
    return Finish(NormalizeMerge(object, rule));
  }
  SETOP_start(rule);
  OBJ* pass = nullptr;
  try {
    LWQ_TExceptionModeScope mode(0);
    pass = CNTOBJ_new();
    CopyOpenContours(object, pass);
    FeedCurveEngine(object);
    gBuild.last = gBuild.group = nullptr;
    LWQ_TExceptionModeScope run(0);
    SETOP_process();
  } catch (...) {
    SETOP_discard();
    DropBuild();
    DeleteObject(pass);
    throw;
  }
  return Finish(pass);
}

// ---------------------------------------------------------------------------- context stack

MRG_CONTEXT* gContexts[8] = {};
// The number of saved contexts and also the index of the next free slot, from 0 to 8.
int gDepth = 0;

// ---------------------------------------------------------------------------- merge-grid feed

struct Feed {
  double grid = 0.001;
  ATTRSET set{};
  unsigned level = 0;
  int knockout = 0;
  std::int32_t sx = 0, sy = 0, cx = 0, cy = 0;
  bool begun = false;
};
Feed gFeed;

std::int32_t ToGrid(double v) {
  const double g = std::round(v / gFeed.grid);
  // The merge engine reads its extreme values as infinities: the grid ends inside them.
  if (!(std::fabs(g) < kMRG_Infinity)) Fail(__LINE__);
  // The range test is a negated less-than, so NaN fails it too and the cast meets finite values
  // alone. With a step of 0.001, 1.2346 gives 1235.
  return static_cast<std::int32_t>(g);
}

}  // namespace

OBJ* SETOP_difference(OBJ* a, OBJ* b) { return gma_difference(a, b); }
OBJ* SETOP_intersection(OBJ* a, OBJ* b) { return gma_intersection(a, b); }

namespace {
// Copies of the object's open contours put first in the result, each before the last.
void PrependOpenCopies(OBJ* result, OBJ* object) {
  if (!object || !OBJ_is_cntobj(object)) return;
  OBJ_ITER it;
  OBJ* c;
  CNTOBJ_contour_iter_first(&it, object);
  while (CNTOBJ_contour_iter_next(&it, &c))
    if (!CNT_is_closed(c)) CNTOBJ_add_contour(result, OBJ_copy(c));
}

// Runs the body, which adds to the result, and hands the result back. If the body throws, the
// half-filled result is deleted before the error goes on.
template <typename Body>
OBJ* Guard(OBJ* result, Body&& body) {
  try {
    body();
  } catch (...) {
    OBJ_delete(&result);
    throw;
  }
  return result;
}
}  // namespace

OBJ* SETOP_unite(SGL* objects) {
  OBJ* result = gma_unite_members(objects);
  if (!result) return nullptr;
  return Guard(result, [&] {
    SGL_iterator it;
    void* member;
    SGL_iter_first(&it, objects);
    while (SGL_next_ptr(&it, &member)) PrependOpenCopies(result, static_cast<OBJ*>(member));
  });
}

OBJ* SETOP_normalize(OBJ* object) {
  OBJ* result = gma_normalize(object);
  if (!result) return nullptr;
  return Guard(result, [&] {
    OBJ_ITER it;
    OBJ* c;
    // The reversal has to come before the open copies are added: the other way round it would turn
    // those as well.
    CNTOBJ_contour_iter_first(&it, result);
    while (CNTOBJ_contour_iter_next(&it, &c)) CNT_reverse(c);
    PrependOpenCopies(result, object);
  });
}

OBJ* SETOP_normalize_nonzero(OBJ* object) { return Normalize(object, 1); }
OBJ* SETOP_normalize_positive(OBJ* object) { return Normalize(object, 2); }
OBJ* SETOP_normalize_negative(OBJ* object) { return Normalize(object, 3); }

// Applying this twice restores the object, which is what SETOP_TReversedContours relies on.
void SETOP_reverse_closed_contours(OBJ* object) {
  OBJ_ITER it;
  OBJ* c;
  CNTOBJ_contour_iter_first(&it, object);
  while (CNTOBJ_contour_iter_next(&it, &c))
    if (CNT_is_closed(c)) CNT_reverse(c);
}

double SETOP_grid_step() { return IO_get_units() == 0 ? 0.0015875 : 0.001; }

void SETOP_push_context() {
  if (gDepth >= 8) Fail(__LINE__);
  MRG_CONTEXT* record = nullptr;
  mrg__env(3, 0, &record);
  // The depth grows after the engine call has returned, so an error raised there leaves the stack
  // as it was.
  gContexts[gDepth++] = record;
}

void SETOP_pop_context() {
  if (gDepth <= 0) Fail(__LINE__);
  MRG_CONTEXT* record = gContexts[--gDepth];
  gContexts[gDepth] = nullptr;
  mrg__env(3, reinterpret_cast<std::intptr_t>(record), nullptr);
}

int SETOP_context_depth() { return gDepth; }

void MRGFEED_setup(double grid, ATTRSET set, unsigned level, int knockout) {
  // Written as a negated comparison so that NaN is refused together with zero and negative steps;
  // infinity falls to the second test.
  if (!(grid > 0) || !std::isfinite(grid)) Fail(__LINE__);
  gFeed.grid = grid;
  gFeed.set = set;
  gFeed.level = level & 0xFFFF;
  gFeed.knockout = knockout;
  gFeed.begun = false;
}

void MRGFEED_start(double x, double y) {
  // Both coordinates are converted before the state is touched, so a point outside the grid raises
  // with the feed unchanged.
  const std::int32_t gx = ToGrid(x), gy = ToGrid(y);
  gFeed.sx = gFeed.cx = gx;
  gFeed.sy = gFeed.cy = gy;
  gFeed.begun = false;
}

// Sends the point before this one and keeps the new one waiting. The contour is opened with
// mergecnt at the first point that differs from the start, so a contour that stays on one grid
// point opens nothing.
void MRGFEED_point(double x, double y) {
  const std::int32_t gx = ToGrid(x), gy = ToGrid(y);
  if (gx == gFeed.cx && gy == gFeed.cy) return;
  if (!gFeed.begun) {
    mergecnt(gFeed.set, gFeed.level, gFeed.knockout);
    gFeed.begun = true;
  }
  mergepnt(gFeed.cy, gFeed.cx);
  gFeed.cx = gx;
  gFeed.cy = gy;
}

// Sends the waiting point and then the start, which closes the contour. For grid points (0,0),
// (5,0), (5,5) the two point calls send (0,0) and (5,0), and this sends (5,5) and (0,0). If the
// waiting point is already the start, it is sent once.
void MRGFEED_end() {
  if (!gFeed.begun) return;
  if (gFeed.cx != gFeed.sx || gFeed.cy != gFeed.sy) mergepnt(gFeed.cy, gFeed.cx);
  mergepnt(gFeed.sy, gFeed.sx);
  mergeend();
  gFeed.begun = false;
}

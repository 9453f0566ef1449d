// Contour-object tools (see cnotools.h).
#include "geometry/cnotools.h"

#include <algorithm>
#include <vector>

#include "ADT/ContourEngine.h"
#include "ADT/OffsetEngine.h"
#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "geometry/setop_i.h"
#include "model/paintattr.h"
#include "tools/cntools.h"
#include "containers/darray.h"
#include "model/cntobj.h"
#include "model/objbox.h"
#include "model/object.h"
#include "model/superclass.h"
#include "tools/attrtools.h"
#include "tools/contour.h"

namespace {

constexpr const char* kModule = "cnotools";

OBJ* gTarget = nullptr;

// The newest contour of a contour object: its first child.
OBJ* FirstContour(OBJ* object) {
  for (OBJ* c = object ? object->first_child : nullptr; c; c = c->next)
    if (OBJ_is_contour(c)) return c;
  return nullptr;
}

OBJ* NeedFirst(OBJ* object, int line) {
  OBJ* c = FirstContour(object);
  if (!c) LWQ_Raise(kModule, line, kLWQ_ErrorAssertion);
  return c;
}

// 1 when some contour of the contour object passes the test.
template <class Test>
int AnyContour(OBJ* object, Test test) {
  if (!object) return 0;
  OBJ_ITER it{};
  CNTOBJ_contour_iter_first(&it, object);
  OBJ* c = nullptr;
  while (CNTOBJ_contour_iter_next(&it, &c))
    if (test(c)) return 1;
  return 0;
}

void BuildMove(float x, float y, void*) { CNO_cb_moveto(x, y); }
void BuildLine(float x, float y, void*) { CNO_cb_lineto(x, y); }
void BuildClose(void*) { CNO_cb_close(); }

// The builder target of one outline operation, the previous one again however it ends; a target
// still held when the operation unwinds is deleted.
struct TargetScope {
  OBJ* target;
  OBJ* previous;
  explicit TargetScope(OBJ* t) : target(t), previous(CNO_set_target(t)) {}
  ~TargetScope() {
    CNO_set_target(previous);
    if (target) OBJ_delete(&target);
  }
  OBJ* Take() {
    OBJ* t = target;
    target = nullptr;
    return t;
  }
};

}  // namespace

OBJ* CNO_stroke_outline(OBJ* contour_object, const STROKE* stroke, double tolerance) {
  if (!stroke || !contour_object) return nullptr;
  TargetScope scope(CNTOBJ_new());
  // The stroke engine set up for the object with the stroke's width and the tolerance (dashes,
  // alignment, dash adjustment), and back to a plain pipeline however the outline ends.
  struct EngineScope {
    EngineScope(const STROKE* s, OBJ* o, double t) { STROKE_setup_engine(s, nullptr, o, s->width, t); }
    ~EngineScope() { STROKE_end(); }
  } engine(stroke, contour_object, tolerance);
  BOX_stroke_outline(contour_object, stroke, &BuildMove, &BuildLine, &BuildClose, nullptr);
  CNTOBJ_set_fill_rule(scope.target, 1);
  return scope.Take();
}

OBJ* CNO_set_target(OBJ* contour_object) {
  OBJ* previous = gTarget;
  gTarget = contour_object;
  return previous;
}

void CNO_cb_moveto(float x, float y) { CNO_moveto(gTarget, LWQ_FPoint{x, y}); }
void CNO_cb_lineto(float x, float y) { CNO_lineto(gTarget, LWQ_FPoint{x, y}); }
void CNO_cb_curveto(float x1, float y1, float x2, float y2, float x3, float y3) {
  CNT_curveto(NeedFirst(gTarget, __LINE__), LWQ_FPoint{x1, y1}, LWQ_FPoint{x2, y2}, LWQ_FPoint{x3, y3});
}
void CNO_cb_close() { CNO_close(gTarget); }

void CNO_moveto(OBJ* object, LWQ_FPoint point) {
  if (!object) LWQ_Raise(kModule, __LINE__, kLWQ_ErrorAssertion);
  OBJ* c = CNT_new_curve();
  OBJ_insert_first(object, c);
  CNT_moveto(c, point);
}

void CNO_lineto(OBJ* object, LWQ_FPoint point) {
  if (OBJ* c = FirstContour(object))
    CNT_lineto(c, point);
  else
    CNO_moveto(object, point);
}

void CNO_close(OBJ* object) { CNT_close(NeedFirst(object, __LINE__)); }

void CNO_arcto(OBJ* object, LWQ_FPoint centre, LWQ_FPoint end, int direction) {
  CNT_arcto(NeedFirst(object, __LINE__), centre, end, direction);
}

namespace {

// The dash engine's pieces into the builder target.
class TBuilderOutput : public ADT::TDoublePointVectorContourEngine {
 public:
  using ADT::TDoublePointVectorContourEngine::LineTo;
  using ADT::TDoublePointVectorContourEngine::MoveTo;
  void MoveTo(const ADT::TDoublePoint& p) override { CNO_cb_moveto(static_cast<float>(p.x), static_cast<float>(p.y)); }
  void LineTo(const ADT::TDoublePoint& p) override { CNO_cb_lineto(static_cast<float>(p.x), static_cast<float>(p.y)); }
  void EndClose() override { CNO_cb_close(); }
};

// A contour into a contour engine, closed or ended open.
void WalkContour(OBJ* contour, ADT::TDoublePointContourEngine& engine) {
  CNT_SEG_ITER it;
  CNT_SEGMENT s;
  CNT_seg_iter_init(&it, contour);
  bool first = true;
  auto P = [](LWQ_FPoint p) { return ADT::TDoublePoint{p.x, p.y}; };
  while (CNT_seg_iter_next(&it, &s)) {
    if (first) engine.MoveTo(P(s.p[0]));
    first = false;
    if (s.kind == 3)
      engine.CurveTo(P(s.p[1]), P(s.p[2]), P(s.p[3]));
    else
      engine.LineTo(P(s.p[1]));
  }
  if (first) return;
  if (CNT_is_closed(contour))
    engine.EndClose();
  else
    engine.EndOpen();
}

}  // namespace

OBJ* CNO_dash_outline(OBJ* contour_object, const DASH* dash, double tolerance) {
  if (!contour_object) return nullptr;
  if (!dash) return OBJ_copy(contour_object);
  TargetScope scope(CNTOBJ_new());
  TBuilderOutput output;
  Offset::TDashEngine engine(&output);
  std::vector<double> pattern;
  for (int i = 0; i < dash->count; ++i) pattern.push_back(dash->lengths[i]);
  engine.SetDash(pattern);
  engine.SetDashPhase(dash->begin_offset);
  engine.SetDashTolerance(tolerance);
  if (dash->auto_adapt != 0) {
    engine.SetDashLayoutParams(dash->adapt_black_white, dash->end_offset, dash->auto_adapt, dash->adapt_at_corner != 0);
    engine.SetDashLayout(true);
  }
  OBJ_ITER it{};
  CNTOBJ_contour_iter_first(&it, contour_object);
  OBJ* c = nullptr;
  std::vector<OBJ*> contours;
  while (CNTOBJ_contour_iter_next(&it, &c)) contours.push_back(c);
  for (OBJ* k : contours) WalkContour(k, engine);
  return scope.Take();
}

double CNO_outline_tolerance(double width) { return std::max(width * 0.005, 0.001); }

OBJ* CNO_outline_stroke(OBJ* contour_object, const STROKE* stroke) {
  if (!contour_object || !stroke) return nullptr;
  LWQ_TExceptionModeScope mode(0);
  OBJ* outline = CNO_stroke_outline(contour_object, stroke, CNO_outline_tolerance(stroke->width));
  if (!outline) return nullptr;
  OBJ* normalized = nullptr;
  try {
    normalized = SETOP_normalize(outline);
  } catch (...) {
    OBJ_delete(&outline);
    throw;
  }
  OBJ_delete(&outline);
  return normalized;
}

int CNO_all_flat(OBJ* object) {
  return AnyContour(object, [](OBJ* c) { return CNT_is_flat(c) == 0; }) ? 0 : 1;
}

double CNO_distance(OBJ* object, LWQ_FPoint point) {
  double d = 3.4028234663852886e38;
  if (!object) return d;
  for (auto pass : {&CNT_signed_distance, &CNT_signed_distance_curves}) {
    OBJ_ITER it{};
    CNTOBJ_contour_iter_first(&it, object);
    OBJ* c = nullptr;
    while (CNTOBJ_contour_iter_next(&it, &c)) d = pass(c, point, d);
  }
  return d;
}

int CNO_any_closed(OBJ* object) {
  return AnyContour(object, [](OBJ* c) { return CNT_is_closed(c) != 0; });
}
int CNO_all_closed(OBJ* object) {
  return AnyContour(object, [](OBJ* c) { return CNT_is_closed(c) == 0; }) ? 0 : 1;
}
int CNO_any_inner_corner(OBJ* object) {
  return AnyContour(object, [](OBJ* c) { return CNT_has_inner_corner(c) != 0; });
}
int CNO_any_curves(OBJ* object) {
  return AnyContour(object, [](OBJ* c) { return CNT_has_curves(c) != 0; });
}
int CNO_any_point_values(OBJ* object) {
  return AnyContour(object, [](OBJ* c) {
    const NCNT* n = CNT_of(c);
    return CNT_is_vector(c) && n->side_arrays && n->side_arrays->widths && DA_count(n->side_arrays->widths) > 0;
  });
}

int CNO_equal(OBJ* a, OBJ* b) {
  if (!a || !b || !OBJ_is_cntobj(a) || !OBJ_is_cntobj(b)) return 0;
  if (CNTOBJ_of(a)->fill_rule != CNTOBJ_of(b)->fill_rule) return 0;
  if (CNTOBJ_contour_count(a) != CNTOBJ_contour_count(b)) return 0;
  OBJ_ITER ia{}, ib{};
  CNTOBJ_contour_iter_first(&ia, a);
  CNTOBJ_contour_iter_first(&ib, b);
  OBJ *ca = nullptr, *cb = nullptr;
  while (CNTOBJ_contour_iter_next(&ia, &ca) && CNTOBJ_contour_iter_next(&ib, &cb))
    if (!CNT_equal(ca, cb)) return 0;
  return 1;
}

int CNO_segment_count(OBJ* object) {
  if (!object) return 0;
  if (OBJ_is_contour(object)) return CNT_segment_count(object);
  if (!OBJ_is_cntobj(object) && !OBJ_is_combi(object)) return 0;
  int n = 0;
  for (OBJ* c = object->first_child; c; c = c->next) n += CNO_segment_count(c);
  return n;
}

void CNO_reverse_all(OBJ* object) {
  if (!object) return;
  OBJ_ITER it{};
  CNTOBJ_contour_iter_first(&it, object);
  OBJ* c = nullptr;
  while (CNTOBJ_contour_iter_next(&it, &c)) CNT_reverse(c);
}

// Contour-object tools (see cnotools.h).
#include "geometry/cnotools.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "ADT/ContourEngine.h"
#include "ADT/OffsetEngine.h"
#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/worktime.h"
#include "compositing/vigstack.h"
#include "containers/darray.h"
#include "geometry/mrgobj.h"
#include "geometry/setop_i.h"
#include "model/alfvig.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/libobj.h"
#include "model/objbox.h"
#include "model/object.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/refobj.h"
#include "model/superclass.h"
#include "model/xlib.h"
#include "tools/attrtools.h"
#include "tools/cntools.h"
#include "tools/contour.h"
#include "tools/objgroup.h"
#include "tools/objrender.h"
#include "tools/objtools.h"
#include "tools/ptb.h"

namespace {

constexpr const char* kModule = "cnotools";

// The contour object the calling thread's outline callbacks (CNO_cb_*) append to: set around
// one outline's making, so each thread that strokes keeps its own.
constinit thread_local OBJ* gTarget = nullptr;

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
  if (OBJ* modifier = OBJ_find_masking_vigobj(contour_object)) {
    // The vignette modifier stays current while the merge engine contourizes the outline; the
    // stack is popped back however the contourizing ends.
    struct Pushed {
      VIGSTACK_ENTRY* mark;
      ~Pushed() { VIGSTACK_pop_to(mark); }
    } pushed{VIGSTACK_push(modifier)};
    MRGOBJ_set_contourize_grid(SETOP_grid_step());
    return MRGOBJ_contourize_stroke(contour_object, stroke);
  }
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

namespace {

// An object held while the alternate is built, deleted unless taken.
struct TObject {
  OBJ* o = nullptr;
  TObject() = default;
  explicit TObject(OBJ* object) : o(object) {}
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  ~TObject() {
    if (o) OBJ_delete(&o);
  }
  OBJ* Take() { return std::exchange(o, nullptr); }
  void Reset(OBJ* object) {
    if (o) OBJ_delete(&o);
    o = object;
  }
};

// An attribute not attached to any object yet, deleted unless taken.
struct TAttribute {
  ATTR* a = nullptr;
  TAttribute() = default;
  TAttribute(const TAttribute&) = delete;
  TAttribute& operator=(const TAttribute&) = delete;
  ~TAttribute() {
    if (a) ATTR_delete(&a);
  }
  ATTR* Take() { return std::exchange(a, nullptr); }
  void Reset(ATTR* attribute) {
    if (a) ATTR_delete(&a);
    a = attribute;
  }
};

LWQ_TMatrix PenMatrix(const double* m) { return LWQ_TMatrix{m[0], m[1], m[2], m[3], m[4], m[5]}; }

// A copy of the geometry without attributes, mapped by the placement when there is one: the
// object that carries an alternate's attribute.
OBJ* GeometryCopy(OBJ* geometry, const LWQ_TMatrix* placement) {
  OBJ* copy = OBJ_copy(geometry);
  if (!copy) LWQ_Raise(kModule, __LINE__, kLWQ_ErrorAllocation);
  if (OBJ_get_attributes(copy)) OBJ_set_attributes(copy, nullptr);
  if (placement) OBJ_transform(copy, placement);
  return copy;
}

// The attribute N of the alternate and the geometry G that carries it: N is G's attribute
// while G exists, else held here; G is held here until it joins a group.
struct TAlternate {
  TObject owned;
  OBJ* g = nullptr;
  TAttribute held;
  ATTR* n = nullptr;
  // N becomes the attribute (null: none), attached to G when there is one.
  void SetN(ATTR* attribute) {
    if (g) {
      OBJ_set_attributes(g, attribute);
      held.Reset(nullptr);
    } else {
      held.Reset(attribute);
    }
    n = attribute;
  }
  // G becomes the object, held here; N, when there is one, is attached to it.
  void SetG(OBJ* object) {
    owned.Reset(object);
    g = object;
    if (g && held.a) OBJ_set_attributes(g, held.Take());
  }
};

// The contour object the expansion works on: a contour object itself, or the contour object a
// library places (loaded first when it is external), with the reference's matrix as placement.
OBJ* ExpansionGeometry(OBJ* object, const LWQ_TMatrix** placement) {
  *placement = nullptr;
  if (OBJ_is_cntobj(object)) return object;
  if (!OBJ_is_refobj(object)) return nullptr;
  OBJ* def = REFOBJ_of(object)->definition;
  if (!def || !OBJ_is_libdef(def) || !LIBDEF_is_library(def)) return nullptr;
  OBJ* contents = LIBDEF_of(def)->contents;
  if (contents && OBJ_is_xlib(contents)) {
    {
      WT_TRange range(0, 1);
      XLIB_load(contents, 1);
    }
    contents = XLIB_of(contents)->contents;
  }
  if (!contents || !OBJ_is_cntobj(contents)) return nullptr;
  *placement = &REFOBJ_of(object)->matrix;
  return contents;
}

// The plain contours of a stroke the outline path cannot draw (its outline, filled with the
// stroke's paint) or of an adjusted dash (its pieces, stroked with the stroke without the dash).
// Nothing for other strokes and for fills. consumed tells that the stroke became an area.
void ExpandStroke(OBJ* object, OBJ* geometry, const LWQ_TMatrix* placement, ATTR* attribute, const STROKE* S,
                  TAlternate& alt, bool& consumed) {
  consumed = false;
  if (S && STROKE_needs_general_engine(S, object)) {
    TObject copy(placement ? GeometryCopy(geometry, placement) : nullptr);
    OBJ* made = CNO_stroke_outline(copy.o ? copy.o : geometry, S, 0.001);
    TAttribute n;
    n.a = ATTR_fill_copy(attribute);
    alt.SetG(made);
    alt.SetN(n.Take());
    consumed = true;
  } else if (S && S->dash && S->dash->auto_adapt != 0) {
    TObject copy(placement ? GeometryCopy(geometry, placement) : nullptr);
    OBJ* base = copy.o ? copy.o : geometry;
    TObject unpenned;
    LWQ_TMatrix pen;
    if (S->matrix) {
      pen = PenMatrix(S->matrix);
      LWQ_TMatrix inverse;
      if (LWQ_MatrixInvert(&inverse, &pen)) {
        unpenned.o = GeometryCopy(base, &inverse);
        base = unpenned.o;
      }
    }
    TObject made(CNO_dash_outline(base, S->dash, 0.001));
    if (S->matrix && unpenned.o && made.o) OBJ_transform(made.o, &pen);
    TAttribute n;
    n.a = ATTR_copy(attribute);
    if (STROKE* own = n.a && ATTR_is_strokepaint(n.a) ? STROKEPAINT_get_stroke(n.a) : nullptr) DASH_delete(&own->dash);
    alt.SetG(made.Take());
    alt.SetN(n.Take());
  }
}

}  // namespace

OBJ* CNTOBJ_expand(OBJ* object, ATTR* attribute, int position, int* fill, int* stroke) {
  if (fill) *fill = 0;
  if (stroke) *stroke = 0;
  if (!object) return nullptr;
  if (position == 0) {
    if (fill) *fill = 1;
    return nullptr;
  }
  if (!OBJ_is_cntobj(object) && !OBJ_is_refobj(object)) return nullptr;
  if (stroke && OBJ_is_cntobj(object)) *stroke = 1;
  // Only strokes the outline path cannot draw and adjusted dashes expand: the placed contour
  // object of a reference is not looked up (nor its library loaded) for anything else.
  const STROKE* S = attribute && ATTR_is_strokepaint(attribute) ? STROKEPAINT_get_stroke(attribute) : nullptr;
  if (!S || !(STROKE_needs_general_engine(S, object) || (S->dash && S->dash->auto_adapt != 0))) return nullptr;
  const LWQ_TMatrix* placement = nullptr;
  OBJ* geometry = ExpansionGeometry(object, &placement);
  if (!geometry) return nullptr;
  if (stroke) *stroke = 1;
  TAlternate alt;
  bool consumed = false;
  ExpandStroke(object, geometry, placement, attribute, S, alt, consumed);
  // The paint, its transparency included, stays with the copied attribute: nothing is rendered.
  return alt.owned.Take();
}

OBJ* CNO_alternate(OBJ* object, ATTR* attribute, int position, int* fill, int* stroke) {
  if (fill) *fill = 0;
  if (stroke) *stroke = 0;
  if (!object) return nullptr;
  if (position == 0) {
    // The fill position draws as it is.
    if (fill) *fill = 1;
    if (stroke) *stroke = 0;
    return nullptr;
  }
  // The geometry: a contour object itself, or the contour object a library places.
  const LWQ_TMatrix* placement = nullptr;
  OBJ* geometry = ExpansionGeometry(object, &placement);
  if (!geometry || !attribute) return nullptr;
  if (stroke) *stroke = 1;
  const STROKE* S = ATTR_is_strokepaint(attribute) ? STROKEPAINT_get_stroke(attribute) : nullptr;
  const PAINTREF* R = ATTR_get_paint_ref(attribute);

  // The alternate geometry G and its attribute N: a stroke the outline path cannot draw as its
  // outline filled, an adjusted dash as its dash pieces stroked without the dash.
  TAlternate alt;
  bool consumed = false;
  ExpandStroke(object, geometry, placement, attribute, S, alt, consumed);

  // The transparency the outputs must be given in another form.
  int pk = 0, h = 0, pt = 0, ak = 0;
  PAINTREF_transparency_details(R, object, &pk, &h, &pt, &ak, nullptr);
  const bool m = RENDER_get_alternate_mode() != 0;
  LWQ_FBox box{};
  const auto Box = [&]() -> LWQ_FBox* {
    BOX_get_bbox(&box, object);
    return &box;
  };
  const double x = OBJ_get_resolution(object);
  TObject group;
  if (!(pk == 3 || (pt == 3 && (!m || ak == 4)))) {
    // G carries N (SetN attached it already).
  } else {
    // A knockout group: the object as painted by the attribute, rendered into a CT object over
    // its box (its own colours: the nil paint under the reference's blend, overprint and shape
    // flags), masked by the geometry's stroke (or area when the stroke became an area or there
    // is none). Nothing stands in when the paint cannot be rendered.
    const bool flag = m && ak != 4;
    TObject paint(OBJ_convert_for_paint(object, attribute, flag ? 1 : 0));
    if (!paint.o) return nullptr;
    ATTR* carrier = FILLPAINT_new_with(PAI_handle_copy(PTB_get_nil_paint()));
    OBJ_set_attributes(paint.o, carrier);
    PAINTREF* c = ATTR_get_paint_ref(carrier);
    if (R) {
      c->flags |= R->flags & (PAINTREF_BLEND_MASK | PAINTREF_OVERPRINT | PAINTREF_ALPHA_IS_SHAPE);
      if (R->alpha_vignette && !flag) {
        PAINTREF* from = alt.n ? ATTR_get_paint_ref(alt.n) : nullptr;
        if (from && from->alpha_vignette)
          c->alpha_vignette = std::exchange(from->alpha_vignette, nullptr);
        else
          c->alpha_vignette = ALFVIG_copy(static_cast<const ALFVIG*>(R->alpha_vignette));
      }
    }
    const bool hadG = alt.g != nullptr;
    TObject mask(hadG ? alt.owned.Take() : GeometryCopy(geometry, placement));
    alt.g = nullptr;
    // N stood for the geometry's paint, which the mask now stands for.
    alt.held.Reset(nullptr);
    alt.n = nullptr;
    ATTR* maskAttribute = nullptr;
    if (!consumed && S) {
      maskAttribute = STROKEMASK_new();
      STROKE_assign(&reinterpret_cast<STROKEMASK*>(maskAttribute)->stroke, S);
    } else {
      maskAttribute = FILLMASK_new();
      if (!CNO_any_closed(mask.o) && hadG) mask.Reset(CNTOBJ_new());
    }
    OBJ_set_attributes(mask.o, maskAttribute);
    group.o = COMBI_new();
    OBJ_insert_first(group.o, mask.Take());
    // G is the paint object, a member of the group from here on, and N its carrier.
    alt.g = paint.o;
    alt.n = carrier;
    OBJ_insert_first(group.o, paint.Take());
    pk = pt = h = 0;
    if (flag) ak = 0;
  }
  // The current attribute: N when there is one, else the object's.
  const auto Current = [&]() { return alt.n ? alt.n : attribute; };
  if (m) {
    if (pt == 3 || ak == 3 || (pt == 2 && ak == 2)) {
      // The varying transparency rendered as an alpha mask of a paint-free copy.
      TAttribute copy;
      copy.a = ATTR_copy_without_paint(Current());
      ATTR_make_alpha_mask(Current(), Box(), x, ATTR_get_paint_ref(copy.a));
      alt.SetN(copy.Take());
      ak = 2;
      h = pt = 0;
    }
    if (ak == 1 || pt == 1 || (h == 1 && (ak == 2 || pt == 2))) {
      // The constant transparency moved into one carrier.
      const int kind = ak == 2 ? 6 : (pt == 2 ? 7 : 8);
      TAttribute copy;
      copy.a = ATTR_copy_without_paint(Current());
      PAINTREF_split_transparency(Current(), ATTR_get_paint_ref(copy.a), kind, ak < 3 ? 1 : 0);
      alt.SetN(copy.Take());
      if (kind == 6) {
        h = pt = 0;
      } else if (kind == 7) {
        h = 0;
        if (ak < 3) ak = 0;
      } else {
        if (ak < 3) ak = 0;
        pt = 0;
      }
    }
  }
  if (ak == 3) {
    // An irregular alpha vignette rendered as a mask.
    if (!alt.n) alt.SetN(ATTR_copy(attribute));
    PAINTREF* r = ATTR_get_paint_ref(alt.n);
    if (r && r->alpha_vignette)
      ALFVIG_render_mask(object, nullptr, Box(), x, static_cast<ALFVIG*>(r->alpha_vignette), 0);
    ak = 0;
  }
  if (m && pt > 0 && ak == 4) {
    // A library alpha moves into the object's own paint reference as a shape.
    if (!alt.n) alt.SetN(ATTR_copy(attribute));
    if (!alt.g) alt.SetG(GeometryCopy(geometry, placement));
    if (OBJ_add_group_ref(alt.g) && alt.g->group) {
      PAINTREF* own = alt.g->group;
      PAINTREF* from = ATTR_get_paint_ref(alt.n);
      if (from) {
        own->alpha_vignette = std::exchange(from->alpha_vignette, nullptr);
        own->flags = (own->flags & ~PAINTREF_ALPHA_IS_SHAPE) | (from->flags & PAINTREF_ALPHA_IS_SHAPE);
        own->flags &= ~PAINTREF_GROUP_IMPLICIT;
      }
    }
    ak = 0;
  }
  if (group.o) return group.Take();
  if (alt.n && !alt.g) alt.SetG(GeometryCopy(geometry, placement));
  return alt.owned.Take();
}

// Blend-object tools: attributes at a step's ratio, the vector expansion, the outline of all
// steps and the step lists.
#include "geometry/blotools.h"

#include <algorithm>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "compositing/ict.h"
#include "compositing/vigcalc.h"
#include "containers/sgenlist.h"
#include "geometry/blendcomp.h"
#include "geometry/cnotools.h"
#include "geometry/kglue.h"
#include "geometry/pointref.h"
#include "geometry/setop_i.h"
#include "geometry/vigpro.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/alfvig.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/objbox.h"
#include "model/object.h"
#include "model/ptra.h"
#include "model/quor_docobj.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/superclass.h"
#include "geometry/offset.h"
#include "model/vigpai.h"
#include "tools/attrtools.h"
#include "tools/ptb.h"
#include "tools/seprec.h"
#include "tools/solid.h"
#include "ZADaduBase/LWQRaise.h"

namespace {

// The flattening tolerance of the stroke outlines of stroked steps (object units).
constexpr double kStrokeTolerance = 0.001;

// An object deleted when the scope ends unless released: every error path frees what the
// expansion built.
class TOwned {
 public:
  explicit TOwned(OBJ* o = nullptr) : fObject(o) {}
  ~TOwned() {
    if (fObject) OBJ_delete(&fObject);
  }
  TOwned(const TOwned&) = delete;
  TOwned& operator=(const TOwned&) = delete;
  OBJ* get() const { return fObject; }
  OBJ* release() {
    OBJ* o = fObject;
    fObject = nullptr;
    return o;
  }
  void reset(OBJ* o) {
    if (fObject) OBJ_delete(&fObject);
    fObject = o;
  }

 private:
  OBJ* fObject;
};

// The gradient of a VIGNET paint as the colour-ramp calculator reads it: its stops and the
// profile's positions and gap shapes.
struct TRamp {
  std::vector<PAINT*> stops;
  std::vector<double> positions;
  std::vector<VIGCALC_TCurve> curveStore;
  std::vector<const VIGCALC_TCurve*> curves;
  VIGCALC_TVignette vignette{};
};

void ReadRamp(PAINT* paint, TRamp* r) {
  const int n = VIGPAI_stop_count(paint);
  for (int i = 0; i < n; ++i) r->stops.push_back(VIGPAI_stop_solid(paint, i));
  const VIGPRO* profile = VIGPAI_of(paint)->profile;
  if (profile) {
    const int k = VIGPRO_stop_count(profile);
    for (int i = 0; i < k; ++i) r->positions.push_back(VIGPRO_stop(profile, i));
    r->curveStore.reserve(SGL_count(profile->shapes));
    SGL_iterator it;
    SGL_iter_first(&it, profile->shapes);
    void* e = nullptr;
    std::vector<int> present;
    while (SGL_iter_next(&it, &e)) {
      const VIGSHAPE* s = static_cast<const VIGSHAPE*>(e);
      // Shapes: 0 plain, 1 four-value curve, 2 midpoint, 3 one value (logarithmic).
      VIGCALC_TCurve c{s->kind, s->value_a, s->value_b, s->value_c, s->value_d};
      present.push_back(s->kind != 0);
      r->curveStore.push_back(c);
    }
    for (std::size_t i = 0; i < r->curveStore.size(); ++i)
      r->curves.push_back(present[i] ? &r->curveStore[i] : nullptr);
  }
  r->vignette.paint = paint;
  r->vignette.stopCount = static_cast<std::int32_t>(r->stops.size());
  r->vignette.stops = r->stops.data();
  r->vignette.ramp.kind = 0;
  r->vignette.ramp.positionCount = static_cast<std::int32_t>(r->positions.size());
  r->vignette.ramp.positions = r->positions.data();
  r->vignette.ramp.curveCount = static_cast<std::int32_t>(r->curves.size());
  r->vignette.ramp.curves = r->curves.data();
}

// The paint rule of a step: a vignette paint becomes its colour at x; a SOLID colour's opacity
// goes into the paint reference and the SOLID becomes opaque.
void ResolvePaintAt(PAINTREF* ref, double x) {
  if (!ref) return;
  PAINT* vignette = PAI_handle_vignette(ref->paint);
  if (!vignette) return;
  PAINT_HANDLE* colour = PAINT_vignette_at(vignette, x);
  if (!colour) return;
  if (PAINT* solid = PAI_handle_solid(colour)) {
    ref->opacity = static_cast<float>(ref->opacity * SOLID_of(solid)->opacity);
    SOLID_of(solid)->opacity = 1.0;
  }
  PAINTREF_set_paint(ref, colour);
}

bool Strokes(ATTR* a) { return a && ATTR_is_strokepaint(a); }

// The area a step covers with its attribute: the stroke outline when it strokes, else a copy.
OBJ* StepArea(OBJ* shape, ATTR* stepAttribute) {
  if (Strokes(stepAttribute)) {
    if (OBJ* outline = CNO_stroke_outline(shape, STROKEPAINT_get_stroke(stepAttribute), kStrokeTolerance))
      return outline;
    return CNTOBJ_new();
  }
  return OBJ_copy(shape);
}

// Calls f(i, shape, x) for every step in iteration order.
template <class F>
void ForSteps(OBJ* blend, F f) {
  const int n = BLO_get_count(blend);
  BLO_STEP_FN ratio = BLO_of(blend)->step ? BLO_of(blend)->step : &BLO_default_step;
  OBJ_ITER it;
  BLO_step_iter_first(&it, blend);
  OBJ* shape = nullptr;
  for (int i = 0; BLO_step_iter_next(&it, &shape); ++i) f(i, shape, ratio(i, n));
}

bool HasContours(OBJ* o) { return o && OBJ_first_child(o) != nullptr; }

}  // namespace

PAINT_HANDLE* PAINT_vignette_at(PAINT* vignette, double ratio) {
  if (!vignette || !PAI_is_vignette(vignette)) return nullptr;
  TRamp ramp;
  ReadRamp(vignette, &ramp);
  return VIGCALC_solid_at(&ramp.vignette, std::clamp(ratio, 0.0, 1.0));
}

ATTR* BLOTOOLS_attribute_at(ATTR* attribute, double x) {
  if (!attribute) return nullptr;
  ATTR* copy = ATTR_copy(attribute);
  if (STROKE* s = static_cast<STROKE*>(ATTR_get_stroke(copy)); s && s->width_vignette) {
    ALFVIG* w = static_cast<ALFVIG*>(s->width_vignette);
    const double start = ALFVIG_start_opacity(w), end = ALFVIG_end_opacity(w);
    s->width = static_cast<float>(s->width * (start + (end - start) * x));
    ALFVIG_delete(&w);
    s->width_vignette = nullptr;
  }
  ResolvePaintAt(ATTR_get_paint_ref(copy), x);
  return copy;
}

ATTR* BLOTOOLS_fill_at(ATTR* attribute, double x) {
  ATTR* fill = FILLPAINT_new();
  if (PAINTREF* from = attribute ? ATTR_get_paint_ref(attribute) : nullptr) {
    PAINTREF* to = ATTR_get_paint_ref(fill);
    PAINTREF_assign(to, from);
    ResolvePaintAt(to, x);
  }
  if (attribute) ATTR_set_definition(fill, ATTR_get_definition_ref(attribute));
  return fill;
}

void BLOTOOLS_apply_attributes_at(OBJ* object, OBJ* step, double x, int stroke) {
  for (ATTR* a = OBJ_get_attributes(object); a; a = a->next) {
    if ((ATTR_is_strokepaint(a) != 0) != (stroke != 0)) continue;
    OBJ_append_attribute(step, BLOTOOLS_attribute_at(a, x));
  }
}

int BLOTOOLS_paint_is_plain(ATTR* attribute) {
  PAINTREF* r = attribute ? ATTR_get_paint_ref(attribute) : nullptr;
  return r && PAI_handle_vignette(r->paint) ? 0 : 1;
}

// The steps are laid as the blend renderer draws them, each later step over the earlier ones: a
// group draws its last child first, so each step goes in front of the earlier ones, and where
// disjoint steps overlap the area belongs to the later step.
OBJ* BLOTOOLS_expand(OBJ* blend, ATTR* attribute, int force) {
  if (!blend || !OBJ_is_blend(blend) || !attribute) return nullptr;
  LWQ_TExceptionModeScope mode(0);
  const bool disjoint = force || ATTR_is_transparent(attribute) || ATTR_has_blend_or_overprint(attribute);
  TOwned group(COMBI_new());
  struct TStepArea {
    OBJ* area;
    ATTR* attribute;
  };
  std::vector<TStepArea> areas;
  struct TFreeAreas {
    std::vector<TStepArea>& list;
    ~TFreeAreas() {
      for (TStepArea& s : list) {
        if (s.area) OBJ_delete(&s.area);
        if (s.attribute) ATTR_delete(&s.attribute);
      }
    }
  } freeAreas{areas};
  ForSteps(blend, [&](int, OBJ* shape, double x) {
    ATTR* stepAttribute = BLOTOOLS_attribute_at(attribute, x);
    if (!disjoint) {
      OBJ* step = OBJ_copy(shape);
      OBJ_insert_first(group.get(), step);
      OBJ_append_attribute(step, stepAttribute);
      return;
    }
    areas.push_back({nullptr, stepAttribute});
    areas.back().area = StepArea(shape, stepAttribute);
    // A stroked step has become an area: it is filled with the paint at its ratio.
    if (Strokes(stepAttribute)) {
      ATTR_delete(&areas.back().attribute);
      areas.back().attribute = BLOTOOLS_fill_at(attribute, x);
    }
  });
  if (!disjoint) return group.release();
  // From the last step back: each step is its area minus everything later steps cover.
  TOwned covered(CNTOBJ_new());
  for (std::size_t k = areas.size(); k-- > 0;) {
    TStepArea& s = areas[k];
    const bool first = !HasContours(covered.get());
    TOwned step(first ? OBJ_copy(s.area) : SETOP_difference(s.area, covered.get()));
    if (first) {
      covered.reset(s.area);
    } else {
      covered.reset(gma_union(covered.get(), s.area));
      OBJ_delete(&s.area);
    }
    s.area = nullptr;
    if (step.get() && HasContours(step.get())) {
      OBJ_append_attribute(step.get(), s.attribute);
      s.attribute = nullptr;
      OBJ_insert_last(group.get(), step.release());
    }
  }
  return gma_merge_contours(group.get(), nullptr);
}

OBJ* BLOTOOLS_outline(OBJ* blend, ATTR* attribute) {
  if (!blend || !OBJ_is_blend(blend)) return nullptr;
  LWQ_TExceptionModeScope mode(0);
  SGL* areas = SGL_new_ptrlist();
  struct TAreas {
    SGL** list;
    ~TAreas() { BLOTOOLS_free_steps(list); }
  } owner{&areas};
  ForSteps(blend, [&](int, OBJ* shape, double x) {
    ATTR* stepAttribute = attribute ? BLOTOOLS_attribute_at(attribute, x) : nullptr;
    OBJ* area = nullptr;
    try {
      area = StepArea(shape, stepAttribute);
    } catch (...) {
      ATTR_delete(&stepAttribute);
      throw;
    }
    if (stepAttribute) ATTR_delete(&stepAttribute);
    SGL_add_ptr(areas, area);
  });
  OBJ* united = SGL_count(areas) ? gma_unite_members(areas) : CNTOBJ_new();
  if (united) OBJ_append_attribute(united, FILLMASK_new());
  return united;
}

void BLOTOOLS_split_steps(OBJ* blend, int knockout, SGL* fills, SGL* strokes) {
  if (!blend || !OBJ_is_blend(blend)) return;
  LWQ_TExceptionModeScope mode(0);
  bool hasStroke = false, hasFill = false;
  for (ATTR* a = OBJ_get_attributes(blend); a; a = a->next) {
    if (ATTR_is_strokepaint(a))
      hasStroke = true;
    else
      hasFill = true;
  }
  const bool cut = knockout && hasFill && BLO_keys_closed(blend);
  // The painted steps take the fill attributes, or the stroke ones when the blend has no other.
  const int paintedStroke = hasFill || !hasStroke ? 0 : 1;
  OBJ* previous = nullptr;
  ForSteps(blend, [&](int i, OBJ* shape, double x) {
    TOwned painted(i > 0 && cut ? SETOP_difference(shape, previous) : OBJ_copy(shape));
    if (!painted.get()) painted.reset(CNTOBJ_new());
    BLOTOOLS_apply_attributes_at(blend, painted.get(), x, paintedStroke);
    if (hasStroke && hasFill) {
      TOwned stroked(OBJ_copy(shape));
      BLOTOOLS_apply_attributes_at(blend, stroked.get(), x, 1);
      SGL_add_ptr(fills, painted.release());
      SGL_add_ptr(strokes, stroked.release());
    } else {
      SGL_add_ptr(fills, painted.release());
    }
    previous = shape;
  });
}

namespace {

// The separation mode of one separation per ink for the duration of a raster expansion, the
// mode before it back on every path.
class TSeparationModeScope {
 public:
  TSeparationModeScope() : fSaved(SEP_set_mode(1)) {}
  ~TSeparationModeScope() { SEP_set_mode(fSaved); }
  TSeparationModeScope(const TSeparationModeScope&) = delete;
  TSeparationModeScope& operator=(const TSeparationModeScope&) = delete;

 private:
  int fSaved;
};

struct TPointerArray {
  PTRA* array = PTRA_new(8);
  ~TPointerArray() { PTRA_delete(&array); }
};

[[noreturn]] void CannotRender(int line) { LWQ_Raise("blotools", line, 4398); }

}  // namespace

double BLOTOOLS_raster_resolution(OBJ* blend) {
  OBJ* doc = blend ? OBJ_get_document(blend) : nullptr;
  if (!doc) doc = KRN_current_document();
  const double r = doc ? DOC_get_ct_ppmm(doc) : 0.0;
  return r > 0 ? r : 12.0;
}

OBJ* BLOTOOLS_expand_raster(OBJ* blend, ATTR* attribute) {
  if (!blend || !OBJ_is_blend(blend) || !attribute) return nullptr;
  LWQ_FBox box, area;
  BOX_get_bbox(&box, blend);
  LWQ_BoxGrow(&area, &box, ATTR_stroke_extent(attribute));
  const double resolution = BLOTOOLS_raster_resolution(blend);
  // Both modes come back however the expansion ends.
  const TSeparationModeScope separations;
  const LWQ_TExceptionModeScope mode(0);
  TPointerArray used;
  PTRA_ITER it;
  SEP_iter_used_by_object(&it, blend);
  void* sep = nullptr;
  while (PTRA_iter_next(&it, &sep)) PTRA_push(used.array, sep);
  if (PTRA_count(used.array) == 0) CannotRender(__LINE__);
  blendcomp_reset();
  blendcomp_set_objects(used.array);
  blendcomp_set_resolution(resolution);
  blendcomp_set_oversampling(0);
  blendcomp_snap_box(&area, 0);
  blendcomp_set_origin(&area);
  // With alpha exactly when the attribute's transparency kind is not opaque: a plain paint's own
  // opacity is not a transparency of the expansion.
  blendcomp_set_mode(ATTR_transparency_kind(attribute, nullptr) != 0 ? 1 | ICT_MODE_ALPHA : 1);
  blendcomp_set_coverage(1, nullptr, nullptr);
  ICT_Image* image = blendcomp_render_blend(blend, attribute);
  if (!image) CannotRender(__LINE__);
  // The image placed at the snapped area's corner, painted with the nil paint under the blend
  // byte and overprint flag of the attribute, and the blend's outline above it.
  LWQ_TMatrix at;
  LWQ_MatrixIdentity(&at);
  at.tx = area.xmin;
  at.ty = area.ymin;
  TOwned group(COMBI_new());
  OBJ* placed = CTOBJ_new(&at, CTDEF_new_from_image(image));
  OBJ_insert_last(group.get(), placed);
  CTOBJ_set_separations(placed, used.array);
  ATTR* fill = FILLPAINT_new_with(PAI_handle_copy(PTB_get_nil_paint()));
  if (const PAINTREF* from = ATTR_get_paint_ref(attribute))
    ATTR_get_paint_ref(fill)->flags |= from->flags & (PAINTREF_BLEND_MASK | PAINTREF_OVERPRINT);
  OBJ_append_attribute(placed, fill);
  OBJ_insert_last(group.get(), BLOTOOLS_outline(blend, attribute));
  return group.release();
}

void BLOTOOLS_log_link(const PREF* a, const PREF* b, int added) {
  if (!a || !b) return;
  // The key contours are the blend's children, alone or inside a contour object.
  OBJ* blend = PREF_contour(a);
  while (blend && !OBJ_is_blend(blend)) blend = OBJ_get_parent(blend);
  if (!blend) return;
  BLO_log_link(blend, added, CNT_point_ref_index(a), CNT_point_ref_index(b));
}

void BLOTOOLS_free_steps(SGL** list) {
  if (!list || !*list) return;
  SGL_delete_ptrlist_with(list, [](void** held) {
    OBJ* o = static_cast<OBJ*>(*held);
    if (o) OBJ_delete(&o);
    *held = nullptr;
  });
}

OBJ* BLOTOOLS_expand_objects(OBJ* blend, ATTR* attribute) { return BLOTOOLS_expand(blend, attribute, 0); }

namespace {
// One step of a spread blend: the offset engine set to the blend's join, option and miter
// limit for this offset (and back afterwards), the prepared object offset by the distance.
OBJ* SpreadStep(OBJ* object, double distance, double tolerance, int join, int option, double miter) {
  int savedJoin = 0;
  double savedMiter = 0;
  OFFSET_get_joins(&savedJoin, &savedMiter);
  const int savedOption = OFFSET_get_option();
  struct Restore {
    int join, option;
    double miter;
    ~Restore() { OFFSET_set_params(join, option, miter); }
  } restore{savedJoin, savedOption, savedMiter};
  OFFSET_set_params(join, option, miter);
  OBJ* prepared = OFFSET_prepare(object);
  return prepared ? OFFSET_object(prepared, distance, tolerance) : nullptr;
}
}  // namespace

void BLOTOOLS_install() {
  BLO_set_expanders(&BLOTOOLS_expand_objects, &BLOTOOLS_expand_raster);
  BLO_set_offset_engine(&SpreadStep);
}

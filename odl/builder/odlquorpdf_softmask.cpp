// Soft masks as alpha vignettes.
#include "odlquorpdf_softmask.h"

#include <reuse/reuse_text.h>

#include <cmath>
#include <vector>

#include "compositing/ict.h"
#include "document/iotools.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/ink.h"
#include "model/objbox.h"
#include "model/paint.h"
#include "model/vigpai.h"
#include "model/libobj.h"
#include "model/object.h"
#include "model/paintattr.h"
#include "model/superclass.h"
#include "odl/odl_keys.h"
#include "odl_quorpdfclass.h"
#include "odlquorpdf_paintattr.h"
#include "odlquorpdf_color.h"
#include "odlquorpdf_proc.h"
#include "tools/solid.h"
#include "pdfdict.h"

namespace {

bool NativeInput(ODL_TQUORPDF* b) { return b->NativeVersion() != 0 && b->Options().noNative == 0; }

void ReplaceAlpha(PAINTREF* ref, ALFVIG* alpha) {
  if (ref->alpha_vignette) {
    ALFVIG* old = static_cast<ALFVIG*>(ref->alpha_vignette);
    ALFVIG_delete(&old);
  }
  ref->alpha_vignette = alpha;
}

// The CT object of a content: itself, or the first child of a group of at most two children.
OBJ* ImageOf(OBJ* q) {
  if (!q) return nullptr;
  if (OBJ_is_ctobj(q)) return q;
  if (OBJ_is_combi(q) && OBJ_child_count(q) <= 2 && q->first_child && OBJ_is_ctobj(q->first_child))
    return q->first_child;
  return nullptr;
}

// An opaque paint reference without blend mode, isolation or knockout.
bool Plain(const PAINTREF* ref, bool strict) {
  if (!ref) return true;
  if ((ref->flags & PAINTREF_BLEND_MASK) || (ref->flags & (PAINTREF_ISOLATED | PAINTREF_KNOCKOUT))) return false;
  return !PAINTREF_is_transparent(ref, strict ? 0 : 1);
}

bool HasPlainPaints(OBJ* o, bool strict) {
  if (o->group && !Plain(o->group, strict)) return false;
  for (ATTR* a = OBJ_get_attributes(o); a; a = a->next) {
    if (!ATTR_is_fillpaint(a)) return false;
    if (!Plain(ATTR_get_paint_ref(a), strict)) return false;
  }
  return true;
}

// An image mask of a native file: an image-based alpha vignette over the mask's CT definition.
bool TryImageSoftMask(ODL_TQUORPDF* b, PAINTREF* ref, OBJ* q, uint32_t group) {
  const SoftMask& m = b->State().gs->softMask;
  const int32_t v = b->NativeVersion();
  if (v >= 100 && v <= 199) {
    if (m.inverted || m.background[3] != 1) return false;
  } else if (v >= 200 && v <= 299) {
    if (!m.inverted || m.background[0] != 1 || !b->Procedures().EntryIsGreyGroup(group)) return false;
  } else {
    return false;
  }
  if (!HasPlainPaints(q, false)) return false;
  OBJ* image = ImageOf(q);
  if (!image || (OBJ_is_ctobj(q) ? false : !HasPlainPaints(image, false))) return false;
  OBJ* def = CTOBJ_of(image)->definition;
  if (!def || !CTDEF_has_data(def) || CTDEF_is_one_bit(def) || CTDEF_has_alpha(def)) return false;
  ALFVIG* alpha = ALFVIG_new(0, 1);
  if (!m.inverted && CTDEF_is_internal(def)) ODLQUORPDF_InvertImage(def);
  VIG_set_ct_definition(alpha->vignette, def);
  const double w = CTDEF_get_width_units(def) * 25.4 / (CTDEF_of(def)->resolution > 0 ? CTDEF_of(def)->resolution : 1);
  const double h = CTDEF_get_height_units(def) * 25.4 / (CTDEF_of(def)->resolution > 0 ? CTDEF_of(def)->resolution : 1);
  const LWQ_TMatrix& t = CTOBJ_of(image)->matrix;
  auto map = [&](double x, double y) {
    LWQ_FPoint p;
    p.x = static_cast<float>(t.a * x + t.c * y + t.tx);
    p.y = static_cast<float>(t.b * x + t.d * y + t.ty);
    return p;
  };
  alpha->vignette->p[0] = map(0, h);
  alpha->vignette->p[1] = map(w, h);
  alpha->vignette->p[2] = map(0, 0);
  ReplaceAlpha(ref, alpha);
  return true;
}

// A grey ink of a mask: the process black or an ink with the kernel's flag 0x200.
bool GreyInk(const INK* ink) { return ink && (INK_process_index(ink, 4) || (ink->state & 0x200u)); }

}  // namespace

bool ODLQUORPDF_GreyStops(PAINT* vignette) {
  if (!vignette || !PAI_is_vignette(vignette)) return false;
  const int n = VIGPAI_stop_count(vignette);
  for (int i = 0; i < n; ++i) {
    PAINT* solid = VIGPAI_stop_solid(vignette, i);
    if (!solid) return false;
    for (int k = 0; SOLID_ENTRY* e = SOLID_entry(solid, k); ++k)
      if (e->tint > 0 && !GreyInk(e->ink)) return false;
  }
  return n > 0;
}

bool ODLQUORPDF_StopAlpha(PAINT* stop, bool inverted, double* opacity) {
  if (!stop || !PAI_is_solid(stop)) return false;
  bool found = false;
  double x = 0;
  for (int k = 0; SOLID_ENTRY* e = SOLID_entry(stop, k); ++k) {
    if (GreyInk(e->ink)) {
      x = e->tint;
      found = true;
    } else if (e->tint > 0) {
      return false;
    }
  }
  *opacity = found ? (inverted ? x : 1 - x) : 0;
  return true;
}

namespace {

// The paint reference takes a paint of its own: registered in the document's paint table, the
// reference holding a copy (as the builder's paints are made).
void TakePaint(PAINTREF* ref, PAINT* paint) {
  PAINT_HANDLE* handle = PAI_handle_new(paint);
  PAINT_HANDLE* registered = IO_register_paint(&handle);
  if (!registered) return;
  PAI_handle_delete(&ref->paint);
  ref->paint = PAI_handle_copy(registered);
  if (ref->paint && ref->paint->paint) ref->paint->paint->mother = registered;
  PAI_handle_activate(ref->paint);
}

void ReplaceGeometry(PAINTREF* ref, const VIG* geometry) {
  if (ref->vignette) {
    VIG* old = static_cast<VIG*>(ref->vignette);
    VIG_delete(&old);
  }
  ref->vignette = geometry ? VIG_copy(geometry) : nullptr;
}

// The stop positions of two vignette paints are the same (to 1e-6).
bool SameStops(PAINT* a, PAINT* b) {
  const VIGPRO* p = VIGPAI_of(a)->profile;
  const VIGPRO* q = VIGPAI_of(b)->profile;
  if (VIGPAI_stop_count(a) != VIGPAI_stop_count(b)) return false;
  if (!p || !q) return p == q;
  if (VIGPRO_stop_count(p) != VIGPRO_stop_count(q)) return false;
  for (int i = 0; i < VIGPRO_stop_count(p); ++i)
    if (std::fabs(VIGPRO_stop(p, i) - VIGPRO_stop(q, i)) > 1e-6) return false;
  return true;
}

// A mask whose single shape is filled with a grey vignette paint: the painted object's paint
// takes the mask's opacities stop by stop, or an alpha vignette from its first and last stop.
bool TrySoftMaskAsVignette(ODL_TQUORPDF* b, PAINTREF* ref, OBJ* object, uint32_t group) {
  if (!NativeInput(b)) return false;
  uint8_t exact = 0;
  OBJ* q = b->Procedures().EntryContent(group, &exact);
  if (!q) return false;
  if (TryImageSoftMask(b, ref, q, group)) {
    ODLQUORPDF_CollectUnusedPaints(b, q);
    return true;
  }
  if (OBJ_is_combi(q)) {
    if (OBJ_child_count(q) != 1) return false;
    q = q->first_child;
  }
  if (!exact || !HasPlainPaints(q, true)) return false;
  if (!b->Procedures().InnerHasClass()) {
    // The mask must cover what it masks (to 0.1 millimetre).
    if (!object) return false;
    LWQ_FBox inner{}, outer{};
    BOX_get_tight_bbox(&inner, object);
    BOX_get_tight_bbox(&outer, q);
    if (inner.xmin < outer.xmin - 0.1 || inner.ymin < outer.ymin - 0.1 || inner.xmax > outer.xmax + 0.1 ||
        inner.ymax > outer.ymax + 0.1)
      return false;
  }
  ATTR* fill = OBJ_find_attribute(q, &ATTR_is_fillpaint);
  PAINTREF* mask = fill ? ATTR_get_paint_ref(fill) : nullptr;
  PAINT* v = mask ? PAI_handle_vignette(mask->paint) : nullptr;
  if (!v || !ODLQUORPDF_GreyStops(v)) return false;
  const bool inverted = b->State().gs->softMask.inverted != 0;
  PAINT* t = ref->paint ? ref->paint->paint : nullptr;
  if (!t) return false;
  const int n = VIGPAI_stop_count(v);
  std::vector<double> alphas(static_cast<size_t>(n), 0);
  for (int i = 0; i < n; ++i)
    if (!ODLQUORPDF_StopAlpha(VIGPAI_stop_solid(v, i), inverted, &alphas[static_cast<size_t>(i)])) return false;
  if (!mask->alpha_vignette && PAI_is_solid(t)) {
    // The mask's gradient in the target's colour, each stop at the mask's opacity.
    PAINT* copy = PAI_copy(v);
    for (int i = 0; i < n; ++i) {
      PAINT_HANDLE* stop = VIGPAI_stop(copy, i);
      PAI_delete(&stop->paint);
      stop->paint = SOLID_copy(t);
      SOLID_of(stop->paint)->opacity = alphas[static_cast<size_t>(i)];
    }
    ODLQUORPDF_CollectPaint(b, v);
    TakePaint(ref, copy);
    ReplaceGeometry(ref, static_cast<const VIG*>(mask->vignette));
    return true;
  }
  const bool sameStops = PAI_is_vignette(t) && SameStops(t, v);
  // The same vignette: the same stops under the same geometry.
  const VIG* tg = static_cast<const VIG*>(ref->vignette);
  const VIG* mg = static_cast<const VIG*>(mask->vignette);
  const bool sameVignette = sameStops && (tg == mg || (tg && mg && VIG_equal(tg, mg)));
  if (!mask->alpha_vignette && VIGPAI_two_stops(v, nullptr, nullptr) && !sameVignette) {
    ALFVIG* alpha = ALFVIG_new(alphas.front(), alphas.back());
    if (mask->vignette) VIG_assign(alpha->vignette, static_cast<const VIG*>(mask->vignette));
    ODLQUORPDF_CollectPaint(b, v);
    ReplaceAlpha(ref, alpha);
    return true;
  }
  if (sameStops) {
    // The target's gradient with the mask's opacities at the same stops.
    PAINT* copy = PAI_copy(t);
    for (int i = 0; i < n; ++i)
      if (PAINT* solid = VIGPAI_stop_solid(copy, i)) SOLID_of(solid)->opacity = alphas[static_cast<size_t>(i)];
    ODLQUORPDF_CollectPaint(b, v);
    ODLQUORPDF_CollectPaint(b, t);
    const ALFVIG* maskAlpha = static_cast<const ALFVIG*>(mask->alpha_vignette);
    TakePaint(ref, copy);
    if (maskAlpha) ReplaceAlpha(ref, ALFVIG_copy(maskAlpha));
    return true;
  }
  return false;
}

// The private "avig" class: the paint attributes of its parameters, with an image-based
// geometry taking the CT definition of the form's single image. An image that cannot be
// inverted (an external definition under a mask that is not inverted) gives no result: the
// other routes then make the mask, rather than an image geometry without its image.
bool TryPrivateClass(ODL_TQUORPDF* b, PAINTREF* ref, uint32_t group) {
  if (!NativeInput(b)) return false;
  VURO_Object* priv = b->Procedures().EntryPrivateDict(group);
  DictAccess d(priv, false);
  const char* cls = priv ? d.GetString(ODL_KEY_CLASS, nullptr) : nullptr;
  if (!cls || reuse_strcmp_nocase(cls, ODL_CLASS_AVIG) != 0) return false;
  DictAccess param = d.SubDict(ODL_KEY_PARAM);
  if (!IsDictObject(param.Object())) return false;
  ODLQUORPDF_ApplyPaintAttributes(ref, nullptr, param.Object());
  ALFVIG* alpha = static_cast<ALFVIG*>(ref->alpha_vignette);
  if (!alpha || !alpha->vignette || alpha->vignette->VigGeoType != 8) return true;
  OBJ* content = b->Procedures().EntryContent(group, nullptr);
  if (!content || !OBJ_is_combi(content) || OBJ_child_count(content) != 1 || !OBJ_is_ctobj(content->first_child))
    return true;
  OBJ* image = content->first_child;
  OBJ* def = CTOBJ_of(image)->definition;
  if (!def) return true;
  if (!b->State().gs->softMask.inverted && !ODLQUORPDF_InvertImage(def)) return false;
  VIG_set_ct_definition(alpha->vignette, def);
  // The image only lends its pixels to the mask: its own fill paint goes with the unused ones.
  if (ATTR* fill = OBJ_find_attribute(image, &ATTR_is_fillpaint))
    if (PAINT_HANDLE* h = reinterpret_cast<FILLPAINT*>(fill)->ref.paint) ODLQUORPDF_CollectPaint(b, h->paint);
  return true;
}

}  // namespace

double ODLQUORPDF_LuminosityBackground(const double c[4]) {
  double x = (1 - c[3]) * (0.3 * (1 - c[0]) + 0.59 * (1 - c[1]) + 0.11 * (1 - c[2]));
  if (x < 1e-4) x = 0;
  if (x > 0.9999) x = 1;
  return x;
}

bool ODLQUORPDF_InvertImage(OBJ* def) {
  if (!def || !CTDEF_is_internal(def)) return false;
  ICT_Image* image = CTDEF_get_image(def);
  if (!image) return true;
  const int rows = ICT_get_height(image), planes = ICT_get_planes(image), bits = ICT_get_bits(image);
  std::vector<uint8_t> line(static_cast<size_t>(ICT_get_width(image)) + 8);
  for (int p = 1; p <= planes; ++p)
    for (int r = 0; r < rows; ++r) {
      if (bits == 1) {
        if (!ICT_get_bit_line(image, r, p, line.data())) continue;
        for (uint8_t& v : line) v = static_cast<uint8_t>(255 - v);
        ICT_put_bit_line(image, line.data(), r, p, 0);
      } else {
        if (!ICT_get_byte_line(image, r, p, 0, line.data())) continue;
        for (uint8_t& v : line) v = static_cast<uint8_t>(255 - v);
        ICT_put_byte_line(image, line.data(), r, p, 0);
      }
    }
  return true;
}

void ODLQUORPDF_AddSoftMask(ODL_TQUORPDF* b, PAINTREF* ref, OBJ* object) {
  const SoftMask& m = b->State().gs->softMask;
  const uint32_t group = m.group;
  if (!ref || group == 0) return;
  const ODLQUORPDF_ProcEntry* e = b->Procedures().EntryAt(group);
  const ODLQUORPDF_FormDefinition* form = e ? e->Form() : nullptr;
  // The mask's form need not be a transparency group: without one its grey attribute is off.
  if (!form) return;
  if (TryPrivateClass(b, ref, group)) return;
  if (TrySoftMaskAsVignette(b, ref, object, group)) return;
  // The mask object is a copy of the form's content: the form keeps its own for later uses.
  const uint8_t grey = form->groupAttributes[2];
  OBJ* content = b->Procedures().EntryContent(group, nullptr);
  if (!content) return;
  OBJ* mask = OBJ_copy(content);
  if (!mask) return;
  mask->flags &= ~OBJ_KEPT;
  if (NativeInput(b) && OBJ_is_combi(mask) && OBJ_child_count(mask) == 1 && OBJ_is_combi(mask->first_child)) {
    OBJ* child = mask->first_child;
    OBJ_unlink(child);
    OBJ_delete(&mask);
    mask = child;
  }
  ALFVIG* alpha = m.inverted ? ALFVIG_new(1, 0) : ALFVIG_new(0, 1);
  if (grey)
    VIG_set_background(alpha->vignette, m.background[0]);
  else if (m.type == 1)
    VIG_set_background(alpha->vignette, ODLQUORPDF_LuminosityBackground(m.background));
  if (!VIG_set_library_definition(alpha->vignette, mask)) {
    OBJ_delete(&mask);
    ALFVIG_delete(&alpha);
    return;
  }
  // The geometry's frame is the mask's own box, so that the group draws where its content is.
  LWQ_FBox box;
  BOX_get_bbox(&box, mask);
  VIG_set_default_geometry(alpha->vignette, &box);
  VIG_set_luminosity(alpha->vignette, m.type == 1 ? 1 : 0);
  ReplaceAlpha(ref, alpha);
}

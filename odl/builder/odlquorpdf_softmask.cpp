// Soft masks as alpha vignettes.
#include "odlquorpdf_softmask.h"

#include <reuse/reuse_text.h>

#include <vector>

#include "compositing/ict.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/libobj.h"
#include "model/object.h"
#include "model/paintattr.h"
#include "model/superclass.h"
#include "odl/odl_keys.h"
#include "odl_quorpdfclass.h"
#include "odlquorpdf_paintattr.h"
#include "odlquorpdf_proc.h"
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
  if (!def || !CTDEF_has_data(def) || CTDEF_get_bits(def) <= 1 || CTDEF_has_alpha(def)) return false;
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

// The private "avig" class: the paint attributes of its parameters, with an image-based
// geometry taking the CT definition of the form's single image.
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
  OBJ* def = CTOBJ_of(content->first_child)->definition;
  if (!def) return true;
  if (!b->State().gs->softMask.inverted && !ODLQUORPDF_InvertImage(def)) return true;
  VIG_set_ct_definition(alpha->vignette, def);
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
  (void)object;
  const SoftMask& m = b->State().gs->softMask;
  const uint32_t group = m.group;
  if (!ref || group == 0) return;
  const ODLQUORPDF_ProcEntry* e = b->Procedures().EntryAt(group);
  const ODLQUORPDF_FormDefinition* form = e ? e->Form() : nullptr;
  if (!form || !form->transparencyGroup) return;
  if (TryPrivateClass(b, ref, group)) return;
  if (NativeInput(b)) {
    uint8_t exact = 0;
    OBJ* q = b->Procedures().EntryContent(group, &exact);
    if (q && TryImageSoftMask(b, ref, q, group)) return;
  }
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
  VIG_set_luminosity(alpha->vignette, m.type == 1 ? 1 : 0);
  ReplaceAlpha(ref, alpha);
}

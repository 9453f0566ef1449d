// Vignette sections of native documents: VIGNETTE_GEOMETRY (the geometric vignette of a paint
// reference, of an alpha vignette or of an image-based paint), ALPHA_VIGNET (an opacity ramp of
// a paint reference or of a stroke's width) and the read-only MODIFIER of old files with its
// ARROW_MODIFIER fields.
//
// The kernel vignette carries the file's values as: the two lengths in VigGeoLengthRatio and
// VigGeoOffsetRatio, the first fraction in VigGeoNoise, the second in background, the
// luminosity flag in bit 2 of its flags, and the profile record (four values) in its modifier
// block (angle, horizontal and vertical offset, inset).
#include <cmath>

#include "ZADaduBase/LWQRaise.h"
#include "model/alfvig.h"
#include "model/vigpai.h"
#include "model/ctdef.h"
#include "document/grsapi.h"
#include "document/grsread.h"
#include "document/grssections.h"
#include "model/libobj.h"
#include "model/object.h"
#include "model/paintattr.h"
#include "geometry/vigmod.h"

namespace {

int32_t Arg(int count, const int32_t* args, int i, int32_t absent) { return i < count ? args[i] : absent; }

double Fraction(int32_t n) { return n / 10000.0; }
int32_t ToFraction(double x) { return grs_round(x * 10000.0); }

GRS_SECTION* Current() { return GRS_section_stack(); }

// The kernel vignette types against the file's codes; types that a version cannot carry are
// written as a linear vignette.
int32_t TypeToFile(int type, int version) {
  switch (type) {
    case 1:
      return 2;
    case 2:
      return 3;
    case 3:
      return 4;
    case 5:
      return 5;
    case 6:
      return 6;
    case 7:
      return 8;
    case 8:
      return 9;
    case 9:
      return 10;
    case 22:
      return version >= 500 ? 21 : 1;
    default:
      break;
  }
  if (type >= 12 && type <= 21) return version >= 300 ? type - 1 : 1;
  return 1;
}

int TypeFromFile(int32_t code) {
  switch (code) {
    case 2:
      return 1;
    case 3:
      return 2;
    case 4:
      return 3;
    case 5:
      return 5;
    case 6:
      return 6;
    case 7:
      return 4;
    case 8:
      return 7;
    case 9:
      return 8;
    case 10:
      return 9;
    default:
      break;
  }
  if (code >= 11 && code <= 21) return code + 1;
  return 0;
}

// The modifier types of old files.
int ModifierType(int32_t code) { return code == 2 ? 1 : code == 3 ? 2 : code == 5 ? 7 : 0; }

// The paint reference and the stroke parameters an enclosing section's object offers.
PAINTREF* RefOf(void* o) {
  if (!o) return nullptr;
  if (ATTR_is_fillpaint(o)) return &static_cast<FILLPAINT*>(o)->ref;
  if (ATTR_is_strokepaint(o)) return &static_cast<STROKEPAINT*>(o)->ref;
  return nullptr;
}
STROKE* StrokeOf(void* o) {
  if (!o) return nullptr;
  if (ATTR_is_strokepaint(o)) return &static_cast<STROKEPAINT*>(o)->stroke;
  if (ATTR_is_strokemask(o)) return &static_cast<STROKEMASK*>(o)->stroke;
  return nullptr;
}
bool IsAttributeSection(GRS_SECTION* s) { return s && s->object && OBJ_is_attribute(s->object); }
// The object's own paint reference, for an object section whose object has one.
PAINTREF* ObjectRefOf(GRS_SECTION* s) {
  if (!s || !s->object || !GRS_section_is_a(s, GRS_object_base()) || !OBJ_is_graphic(s->object)) return nullptr;
  return static_cast<OBJ*>(s->object)->group;
}

void SetVignette(PAINTREF* ref, VIG* v) {
  VIG* old = static_cast<VIG*>(ref->vignette);
  if (old) VIG_delete(&old);
  ref->vignette = v;
}
void SetAlpha(void** slot, ALFVIG* a) {
  ALFVIG* old = static_cast<ALFVIG*>(*slot);
  if (old) ALFVIG_delete(&old);
  *slot = a;
}

VIG* SectionVig() {
  GRS_SECTION* s = Current();
  return s && s->object && VIG_is(s->object) ? static_cast<VIG*>(s->object) : nullptr;
}

void SetProfile(VIG* v, double q0, double q1, double q2, double q3) {
  VIGMOD* m = VIGMOD_new();
  m->angle = q0;
  m->offset_x = q1;
  m->offset_y = q2;
  m->inset = q3;
  VIGMOD_delete(&v->modifier);
  v->modifier = m;
}

// The VIGNET paint of a VIGNETTE_PAINT section (null for any other section).
VIGPAI* VIGNET_PAINT_section_paint(GRS_SECTION* s) {
  if (!s || !s->object || !s->cls || s->cls->code != kGRS_VIGNETTE_PAINT) return nullptr;
  auto* p = static_cast<PAINT*>(s->object);
  return PAI_is_vignette(p) ? VIGPAI_of(p) : nullptr;
}

// The geometry of the section's VIGNET paint is replaced by v.
void SetPaintGeometry(GRS_SECTION* s, VIG* v) {
  VIGPAI* paint = VIGNET_PAINT_section_paint(s);
  VIG_delete(&paint->geometry);
  paint->geometry = v;
}

// ---------------------------------------------------------------- VIGNETTE_GEOMETRY
void GeometryOpen(GRS_SECTION* s, int count, const int32_t* args) {
  s->word[0] = Arg(count, args, 0, 0);
  s->object = VIG_new();
}

void GeometryDiscard(GRS_SECTION* s) {
  VIG* v = static_cast<VIG*>(s->object);
  s->object = nullptr;
  if (v) VIG_delete(&v);
}

int GeometryParameters(int count, const int32_t* args) {
  VIG* v = SectionVig();
  if (!v || count < 1) return 1;
  v->VigGeoType = TypeFromFile(args[0]);
  if (count > 1) v->VigGeoNoise = Fraction(args[1]);
  if (grs_get_version() >= 400) {
    if (count > 2) v->VigGeoLengthRatio = grs_from_units(count >= 5 ? args[4] : args[2]);
    if (count > 3) v->VigGeoOffsetRatio = grs_from_units(count >= 6 ? args[5] : args[3]);
  } else {
    if (count > 2) v->VigGeoLengthRatio = grs_from_units(args[2]);
    if (count > 3) v->VigGeoOffsetRatio = grs_from_units(args[3]);
  }
  if (count > 6) {
    if (args[6] & 1)
      v->flags |= VIG_LUMINOSITY;
    else
      v->flags &= ~VIG_LUMINOSITY;
  }
  if (count > 7) v->background = Fraction(args[7]);
  return 1;
}

int GeometryPoints(int count, const int32_t* args) {
  VIG* v = SectionVig();
  if (!v) return 1;
  const int pairs = count / 2 < 4 ? count / 2 : 4;
  for (int i = 0; i < pairs; ++i) {
    v->p[i].x = static_cast<float>(grs_from_units(args[2 * i]));
    v->p[i].y = static_cast<float>(grs_from_units(args[2 * i + 1]));
  }
  if (count < 8) v->p[3] = v->p[0];
  return 1;
}

int GeometryProfile(int count, const int32_t* args) {
  VIG* v = SectionVig();
  if (!v) return 1;
  SetProfile(v, Fraction(Arg(count, args, 2, 0)), Fraction(Arg(count, args, 0, 0)), Fraction(Arg(count, args, 1, 0)),
             Fraction(Arg(count, args, 3, 0)));
  return 1;
}

// REF: a CT definition makes the vignette image-based; a library definition with contents
// becomes its soft-mask contents. Indices that name neither are ignored.
int GeometryRef(int count, const int32_t* args) {
  VIG* v = SectionVig();
  if (!v || count < 1) return 1;
  OBJ* def = static_cast<OBJ*>(grs_object_at(args[0]));
  if (!def) return 1;
  if (OBJ_is_ctdef(def))
    VIG_set_ct_definition(v, def);
  else if (OBJ_is_libdef(def))
    VIG_set_library_definition(v, def);
  return 1;
}

void GeometryClose(GRS_SECTION* s) {
  VIG* v = static_cast<VIG*>(s->object);
  s->object = nullptr;
  if (!v) return;
  const int kind = static_cast<int>(s->word[0]);
  // Old files left the frame of stroke and soft-mask vignettes unset.
  if (grs_get_version() < 400 && (v->VigGeoType == 7 || v->VigGeoType == 9)) {
    v->p[0] = LWQ_FPoint{0, 0};
    v->p[1] = LWQ_FPoint{1, 0};
    v->p[2] = LWQ_FPoint{0, 1};
  }
  // A square vignette of old files is a radial one of the same size.
  if (v->VigGeoType == 4) {
    v->VigGeoType = 2;
    const float l = static_cast<float>(v->VigGeoLengthRatio);
    v->p[1] = LWQ_FPoint{v->p[0].x + l, v->p[0].y};
    v->p[2] = LWQ_FPoint{v->p[0].x, v->p[0].y + l};
  }
  // An image vignette whose image was not found has nothing to show.
  if (v->VigGeoType == 8 && !VIG_get_ct_definition(v)) {
    VIG_delete(&v);
    return;
  }
  GRS_SECTION* outer = GRS_section_stack();
  void* owner = outer ? outer->object : nullptr;
  // Inside a VIGNET paint the geometry replaces the paint's own, whatever its kind. One with
  // neither a profile nor points of its own gets the default profile (an angle of 45 for the
  // types above the linear one), so that the painted object's box gives its points; points the
  // file gives are kept (a profile would put the box's in their place).
  if (VIGNET_PAINT_section_paint(outer)) {
    const LWQ_FPoint o{0, 0};
    const bool no_points = v->p[0] == o && v->p[1] == o && v->p[2] == o;
    if (!v->modifier && no_points) SetProfile(v, v->VigGeoType > 1 ? 45.0 : 0.0, 0, 0, 0);
    SetPaintGeometry(outer, v);
    return;
  }
  if (owner && ALFVIG_is(owner)) {
    ALFVIG* a = static_cast<ALFVIG*>(owner);
    if (a->vignette) VIG_delete(&a->vignette);
    a->vignette = v;
    return;
  }
  if (kind == 2) {
    PAINTREF* ref = IsAttributeSection(outer) ? RefOf(owner) : ObjectRefOf(outer);
    if (ref) {
      SetVignette(ref, v);
      return;
    }
  }
  VIG_delete(&v);
}

// ---------------------------------------------------------------- ALPHA_VIGNET
void AlphaOpen(GRS_SECTION* s, int count, const int32_t* args) {
  s->word[0] = Arg(count, args, 0, 0);
  s->object = ALFVIG_new(1, 1);
}

void AlphaDiscard(GRS_SECTION* s) {
  ALFVIG* a = static_cast<ALFVIG*>(s->object);
  s->object = nullptr;
  if (a) ALFVIG_delete(&a);
}

int AlphaValues(int count, const int32_t* args) {
  GRS_SECTION* s = Current();
  if (!s || !s->object || !ALFVIG_is(s->object) || count < 2) return 1;
  ALFVIG_set_opacities(static_cast<ALFVIG*>(s->object), Fraction(args[0]), Fraction(args[1]));
  return 1;
}

// Attaches a finished alpha vignette: kind 1 to the paint reference of the enclosing attribute
// or object, kind 2 (and 3 in modifiers) to the stroke of the enclosing attribute.
bool AttachAlpha(ALFVIG* a, int kind, bool stroke_kind_3) {
  GRS_SECTION* outer = GRS_section_stack();
  void* owner = outer ? outer->object : nullptr;
  if (kind == 1) {
    PAINTREF* ref = IsAttributeSection(outer) ? RefOf(owner) : ObjectRefOf(outer);
    if (!ref) return false;
    SetAlpha(&ref->alpha_vignette, a);
    return true;
  }
  if (kind == 2 && stroke_kind_3) {
    PAINTREF* ref = IsAttributeSection(outer) ? RefOf(owner) : nullptr;
    if (!ref) return false;
    SetAlpha(&ref->alpha_vignette, a);
    return true;
  }
  if ((kind == 2 && !stroke_kind_3) || (kind == 3 && stroke_kind_3)) {
    STROKE* st = IsAttributeSection(outer) ? StrokeOf(owner) : nullptr;
    if (!st) return false;
    SetAlpha(&st->width_vignette, a);
    return true;
  }
  return false;
}

void AlphaClose(GRS_SECTION* s) {
  ALFVIG* a = static_cast<ALFVIG*>(s->object);
  s->object = nullptr;
  if (a && !AttachAlpha(a, static_cast<int>(s->word[0]), false)) ALFVIG_delete(&a);
}

// ---------------------------------------------------------------- MODIFIER
// Kind 1 holds a geometric vignette, the other kinds an alpha vignette whose geometry the
// fields set.
void ModifierOpen(GRS_SECTION* s, int count, const int32_t* args) {
  const int kind = Arg(count, args, 0, 0);
  s->word[0] = kind;
  if (kind == 1)
    s->object = VIG_new();
  else
    s->object = ALFVIG_new(1, 1);
}

void ModifierDiscard(GRS_SECTION* s) {
  if (s->object && VIG_is(s->object))
    GeometryDiscard(s);
  else
    AlphaDiscard(s);
}

int ModifierValues(int count, const int32_t* args, bool angle_in_units) {
  GRS_SECTION* s = Current();
  if (!s || !s->object || count < 8) return 1;
  VIG* v = nullptr;
  if (VIG_is(s->object)) {
    v = static_cast<VIG*>(s->object);
  } else if (ALFVIG_is(s->object)) {
    ALFVIG* a = static_cast<ALFVIG*>(s->object);
    ALFVIG_set_opacities(a, Fraction(args[1]), Fraction(args[2]));
    if (!a->vignette) a->vignette = VIG_new();
    v = a->vignette;
  }
  if (!v) return 1;
  v->VigGeoType = ModifierType(args[0]);
  v->VigGeoNoise = Fraction(args[3]);
  double q0 = Fraction(args[6]);
  if (angle_in_units) {
    q0 = args[6] / 128.0 * M_PI / 180.0;
    const double whole = std::round(q0);
    if (std::fabs(q0 - whole) < 0.001) q0 = whole;
  }
  SetProfile(v, q0, Fraction(args[4]), Fraction(args[5]), Fraction(args[7]));
  return 1;
}
int ModifierAngleValues(int count, const int32_t* args) { return ModifierValues(count, args, true); }
int ModifierFractionValues(int count, const int32_t* args) { return ModifierValues(count, args, false); }

void ModifierClose(GRS_SECTION* s) {
  void* o = s->object;
  s->object = nullptr;
  if (!o) return;
  const int kind = static_cast<int>(s->word[0]);
  GRS_SECTION* outer = GRS_section_stack();
  // Inside a VIGNET paint the modifier's geometry becomes the paint's.
  if (VIGNET_PAINT_section_paint(outer)) {
    VIG* v = nullptr;
    if (VIG_is(o)) {
      v = static_cast<VIG*>(o);
    } else {
      ALFVIG* a = static_cast<ALFVIG*>(o);
      v = a->vignette;
      a->vignette = nullptr;
      ALFVIG_delete(&a);
    }
    if (v) SetPaintGeometry(outer, v);
    return;
  }
  if (VIG_is(o)) {
    VIG* v = static_cast<VIG*>(o);
    PAINTREF* ref = IsAttributeSection(outer) ? RefOf(outer->object) : nullptr;
    if (ref)
      SetVignette(ref, v);
    else
      VIG_delete(&v);
    return;
  }
  ALFVIG* a = static_cast<ALFVIG*>(o);
  if (!AttachAlpha(a, kind, true)) ALFVIG_delete(&a);
}

}  // namespace

void GRS_register_vignette_readers() {
  GRS_CLASS* geometry =
      GRS_register_class(nullptr, kGRS_VIGNETTE_GEOMETRY, GeometryOpen, GeometryClose, "VIGNETTE_GEOMETRY");
  GRS_set_discard(geometry, GeometryDiscard);
  GRS_set_field_handler(geometry, 266, GeometryParameters);
  GRS_set_field_handler(geometry, 267, GeometryPoints);
  GRS_set_field_handler(geometry, 268, GeometryProfile);
  GRS_set_field_handler(geometry, 10, GeometryRef);
  GRS_CLASS* alpha = GRS_register_class(nullptr, kGRS_ALPHA_VIGNET, AlphaOpen, AlphaClose, "ALPHA_VIGNET");
  GRS_set_discard(alpha, AlphaDiscard);
  GRS_set_field_handler(alpha, 270, AlphaValues);
  GRS_CLASS* modifier = GRS_register_class(nullptr, kGRS_MODIFIER, ModifierOpen, ModifierClose, "MODIFIER");
  GRS_set_discard(modifier, ModifierDiscard);
  GRS_set_field_handler(modifier, 261, ModifierAngleValues);
  GRS_set_field_handler(modifier, 262, ModifierFractionValues);
}

void GRS_write_vignette_geometry(const VIG* v, int kind) {
  if (!v) return;
  const int version = grs_get_version();
  grs_open(kGRS_VIGNETTE_GEOMETRY, 1, kind);
  if (OBJ* ct = VIG_get_ct_definition(v)) {
    if (grs_object_registered(ct)) {
      grs_field(10, 1, grs_object_index(ct));
    } else {
      if (version < 400 && grs_records_on()) LWQ_Raise("viggrs", __LINE__, 4398);
      GRS_write_ct_definition(ct);
    }
  } else if (version >= 500 && v->VigGeoType == 22) {
    if (OBJ* def = VIG_get_library_definition(v)) {
      if (grs_object_registered(def)) {
        grs_field(10, 1, grs_object_index(def));
      } else if (LIBDEF_of(def)->contents) {
        // The contents go inline as a definition of their own, named by the reference after it.
        const int index = grs_register_object(def, 0);
        grs_open(120, 1, index);
        if (def->name) grs_field_name(def->name);
        GRS_write_object(LIBDEF_of(def)->contents);
        grs_close(120);
        grs_field(10, 1, index);
      }
    }
  }
  const int32_t lengths[2] = {grs_to_units(VIG_get_width(v)), grs_to_units(VIG_get_offset(v))};
  grs_field(266, 8, TypeToFile(v->VigGeoType, version), ToFraction(v->VigGeoNoise), lengths[0], lengths[1],
            grs_to_units(v->VigGeoLengthRatio), grs_to_units(v->VigGeoOffsetRatio), (v->flags & VIG_LUMINOSITY) ? 1 : 0,
            ToFraction(v->background));
  int32_t points[8];
  for (int i = 0; i < 4; ++i) {
    points[2 * i] = grs_to_units(v->p[i].x);
    points[2 * i + 1] = grs_to_units(v->p[i].y);
  }
  grs_field_array(267, 8, points);
  if (const VIGMOD* m = v->modifier)
    grs_field(268, 4, ToFraction(m->offset_x), ToFraction(m->offset_y), ToFraction(m->angle), ToFraction(m->inset));
  grs_close(kGRS_VIGNETTE_GEOMETRY);
}

void GRS_write_alpha_vignette(const ALFVIG* a, int kind) {
  if (!a) return;
  grs_open(kGRS_ALPHA_VIGNET, 1, kind);
  grs_field(270, 2, ToFraction(ALFVIG_start_opacity(a)), ToFraction(ALFVIG_end_opacity(a)));
  if (a->vignette) GRS_write_vignette_geometry(a->vignette, 1);
  grs_close(kGRS_ALPHA_VIGNET);
}

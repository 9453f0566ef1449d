// Paint references: the transparency classification, folding, merging, splitting, and the
// paint-mode codes of the old document format.
#include "tools/attrtools.h"

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/ict.h"
#include "containers/egenlist.h"
#include "geometry/blendcomp.h"
#include "model/alfvig.h"
#include "model/control_quor.h"
#include "model/ctdef.h"
#include "model/objbox.h"
#include "model/vigpai.h"
#include "reuse/reuse_msg.h"
#include "tools/solid.h"

namespace {

const ALFVIG* Alpha(const PAINTREF* r) { return static_cast<const ALFVIG*>(r->alpha_vignette); }
const VIG* OwnVignette(const PAINTREF* r) { return static_cast<const VIG*>(r->vignette); }

// The VIGNET paint of the reference, or null.
PAINT* VignettePaint(const PAINTREF* r) {
  // Null at the reference, the handle or the paint gives null, so callers may pass an unchecked
  // reference.
  return r && r->paint && r->paint->paint && PAI_is_vignette(r->paint->paint) ? r->paint->paint : nullptr;
}

// The vignette laying out the paint: the reference's own, else the paint's.
const VIG* PaintLayout(const PAINTREF* r, PAINT* vignette_paint) {
  if (r->vignette) return OwnVignette(r);
  return vignette_paint ? VIGPAI_of(vignette_paint)->geometry : nullptr;
}

// Expressible as a standard shading (the level and complexity of the exporters' test).
bool ShadingExpressible(const VIG* v, OBJ* object) {
  if (!v) return false;
  int kind = 0;
  LWQ_FPoint points[4];
  return VIG_shading_kind(v, 6, object, &kind, points, 4) != 0;
}

bool AlphaEndsDiffer(const ALFVIG* a) { return a && ALFVIG_start_opacity(a) != ALFVIG_end_opacity(a); }

// An image-defined mask: type 8 on a CT definition with the ends 0 and 1.
bool ImageMask(const ALFVIG* a) {
  // a must not be null. ALFVIG_render_mask and PAINTREF_make_alpha_mask set the ends to 0 and 1; a
  // mask rescaled to 0 and 0.5 fails this test.
  const VIG* v = a->vignette;
  return v && v->VigGeoType == 8 && VIG_get_ct_definition(v) && ALFVIG_start_opacity(a) == 0.0 &&
         ALFVIG_end_opacity(a) == 1.0;
}

bool LibraryMask(const ALFVIG* a) {
  const VIG* v = a->vignette;
  return v && v->VigGeoType == 22 && VIG_get_library_contents(v);
}

// Irregular (noise above 0.005) or of a type no standard shading has.
bool ComplexGeometry(const VIG* v) {
  if (!v) return false;
  const int t = v->VigGeoType;
  // A measure of exactly 0.005 still counts as regular, and the type then decides.
  return VIG_blend_measure(v) > 0.005 || t == 7 || t == 8 || t == 9 || t == 22;
}

// The constant opacity of a transparent paint: a solid's, or a VIGNET's first stop's.
double PaintOpacity(PAINT* p) {
  if (!p) return 1.0;
  if (PAI_is_solid(p)) return SOLID_of(p)->opacity;
  if (PAI_is_vignette(p)) return VIGPAI_first_stop_opacity(p);
  return 1.0;
}

PAINT_HANDLE* OpaqueHandle(PAINT_HANDLE* h) {
  if (!h) return nullptr;
  return PAI_handle_is_transparent(h) ? PAI_handle_opaque_copy(h) : PAI_handle_copy(h);
}

}  // namespace

// Each of the three sources gets a code: 0 none, 1 constant, 2 expressible as a shading, 3 image
// mask, 4 library mask, 5 anything else. The counts of the codes pick the kind, while the constant
// parts are multiplied into c. An opacity of 0.5 with an alpha vignette of 0.8 at both ends gives
// the codes 1, 1, 0, an opacity of 0.4 and kind 8.
int PAINTREF_transparency_kind(const PAINTREF* r, OBJ* object, double* opacity) {
  double c = r ? r->opacity : 1.0;
  int codes[3] = {0, 0, 0};  // flat opacity, alpha vignette, paint
  if (r) {
    codes[0] = r->opacity != 1.0f ? 1 : 0;
    if (const ALFVIG* a = Alpha(r)) {
      const double s = ALFVIG_start_opacity(a), e = ALFVIG_end_opacity(a);
      if (s == e) {
        codes[1] = 1;
        c *= s;
      } else if (ShadingExpressible(a->vignette, object)) {
        codes[1] = 2;
      } else if (ImageMask(a)) {
        codes[1] = 3;
      } else if (LibraryMask(a)) {
        codes[1] = 4;
      } else {
        codes[1] = 5;
      }
    }
    PAINT* vp = VignettePaint(r);
    if (vp && PAI_is_transparent(vp)) {
      if (VIGPAI_stops_same_opacity(vp)) {
        codes[2] = 1;
        c *= VIGPAI_first_stop_opacity(vp);
      } else {
        codes[2] = ShadingExpressible(PaintLayout(r, vp), object) ? 2 : 5;
      }
    }
  }
  if (opacity) *opacity = c;
  int count[6] = {0, 0, 0, 0, 0, 0};
  for (int code : codes) ++count[code];
  // Two varying sources do not fit one shading or mask, whether their codes are equal, as here, or
  // differ, as in the next test.
  if (count[2] > 1 || count[3] > 1 || count[4] > 1 || count[5] > 0) return 5;
  if ((count[2] > 0) + (count[3] > 0) + (count[4] > 0) > 1) return 5;
  if (count[1] == 0 && count[2] == 0 && count[3] == 0 && count[4] == 0) return 0;
  // Just constants are left. Kind 1 needs the reference's own opacity as the sole source; a
  // constant from the alpha vignette or the paint gives 8, even when it stands alone.
  if (count[2] == 0 && count[3] == 0 && count[4] == 0) return count[1] == 1 && codes[0] == 1 ? 1 : 8;
  if (count[2] == 1) {
    // codes[1] tells whether the alpha vignette or the paint is the shading. A constant beside it
    // turns 2 into 6 and 3 into 7.
    const bool from_alpha = codes[1] == 2;
    if (count[1] == 0) return from_alpha ? 2 : 3;
    return from_alpha ? 6 : 7;
  }
  // An image mask needs constants whose product is 1; with an opacity of 0.5 the kind is 5. A
  // library mask stays 9 beside constants, and their product is found in opacity.
  if (count[3] == 1) return c == 1.0 ? 4 : 5;
  return 9;
}

void PAINTREF_transparency_details(const PAINTREF* r, OBJ* object, int* paint_kind, int* has_opacity,
                                   int* paint_transparency, int* alpha_kind, double* opacity) {
  int kind = 0, flat = 0, paint = 0, alpha = 0;
  double c = 1.0;
  if (r) {
    PAINT* vp = VignettePaint(r);
    const VIG* layout = vp ? PaintLayout(r, vp) : nullptr;
    if (vp) kind = VIGPAI_stops_same_colour(vp) ? 1 : ShadingExpressible(layout, object) ? 2 : 3;
    if (r->opacity != 1.0f) {
      flat = 1;
      c *= r->opacity;
    }
    if (const ALFVIG* a = Alpha(r)) {
      // Type 22 is tested first and by type alone: its contents and ends are not looked at, and no
      // opacity from it enters c.
      if (a->vignette && a->vignette->VigGeoType == 22) {
        alpha = 4;
      } else if (AlphaEndsDiffer(a)) {
        alpha = ShadingExpressible(a->vignette, object) || ImageMask(a) ? 2 : 3;
      } else {
        alpha = 1;
        c *= ALFVIG_start_opacity(a);
      }
    }
    if (vp && PAI_is_transparent(vp)) {
      if (VIGPAI_stops_same_opacity(vp)) {
        paint = 1;
        c *= VIGPAI_first_stop_opacity(vp);
      } else {
        paint = ShadingExpressible(layout, object) ? 2 : 3;
      }
    }
  }
  if (paint_kind) *paint_kind = kind;
  if (has_opacity) *has_opacity = flat;
  if (paint_transparency) *paint_transparency = paint;
  if (alpha_kind) *alpha_kind = alpha;
  if (opacity) *opacity = c;
}

int PAINTREF_varying_count(const PAINTREF* r, int ignore_alpha) {
  if (!r) return 0;
  int n = 0;
  if (!ignore_alpha && AlphaEndsDiffer(Alpha(r))) ++n;
  if (PAINT* vp = VignettePaint(r))
    if (!VIGPAI_stops_same_opacity(vp)) ++n;
  return n;
}

int PAI_handle_is_colour_vignette(PAINT_HANDLE** h) {
  PAINT* p = h && *h ? (*h)->paint : nullptr;
  return p && PAI_is_vignette(p) && !VIGPAI_stops_same_colour(p) ? 1 : 0;
}

int PAINTREF_has_complex_colour_vignette(const PAINTREF* r) {
  PAINT* vp = VignettePaint(r);
  return vp && !VIGPAI_stops_same_colour(vp) && r->vignette && ComplexGeometry(OwnVignette(r)) ? 1 : 0;
}

int PAINTREF_needs_complex_vignette(const PAINTREF* r, int paint_only) {
  if (!r) return 0;
  PAINT* vp = VignettePaint(r);
  // Without an own vignette ComplexGeometry answers false, and the alpha vignette still gets its
  // turn below.
  if (vp && !VIGPAI_stops_same_opacity(vp) && ComplexGeometry(OwnVignette(r))) return 1;
  if (paint_only) return 0;
  const ALFVIG* a = Alpha(r);
  return AlphaEndsDiffer(a) && ComplexGeometry(a->vignette) ? 1 : 0;
}

// The paint is asked first and the alpha vignette only when the paint does not vary, so a
// reference with both reports the paint. On 0 the outputs are left untouched, so callers must not
// read them.
int PAINTREF_get_shape_vignette(const PAINTREF* r, OBJ* object, VIG** vignette, VIGPRO** profile, int* stop_count,
                                int colour_only, int paint_only) {
  if (!r) return 0;
  PAINT* vp = VignettePaint(r);
  // With colour_only set, a difference in colour alone does not count; the stops must differ in
  // opacity.
  if (vp && ((!colour_only && !VIGPAI_stops_same_colour(vp)) || !VIGPAI_stops_same_opacity(vp))) {
    VIG* copy = nullptr;
    if (r->vignette) {
      copy = VIG_copy(OwnVignette(r));
    } else if (VIGPAI_of(vp)->geometry && object) {
      // The paint's geometry has to be fitted to the object's tight box. With neither an own
      // vignette nor an object, the answer is still 1 but the vignette is null.
      copy = VIG_copy(VIGPAI_of(vp)->geometry);
      LWQ_FBox box;
      BOX_get_tight_bbox(&box, object);
      VIG_set_default_geometry(copy, &box);
    }
    if (vignette) {
      *vignette = copy;
    } else {
      VIG_delete(&copy);
    }
    const VIGPRO* own = VIGPAI_of(vp)->profile;
    if (profile) *profile = own ? VIGPRO_copy_normal(own) : VIGPRO_new_even(2);
    if (stop_count) *stop_count = VIGPAI_stop_count(vp);
    return 1;
  }
  const ALFVIG* a = Alpha(r);
  if (paint_only || !AlphaEndsDiffer(a)) return 0;
  if (vignette) *vignette = a->vignette ? VIG_copy(a->vignette) : nullptr;
  // This profile still belongs to the alpha vignette, unlike the copy in the paint branch: freeing
  // it would leave the reference with a dangling pointer.
  if (profile) *profile = a->profile;
  if (stop_count) *stop_count = a->values ? static_cast<int>(a->values->count) : 0;
  return 1;
}

// d and s must be different references, because old parts of d are deleted before those of s are
// copied. Opacities multiply, 0.5 and 0.4 giving 0.2, while an alpha vignette or transparent paint
// of s replaces that of d; PAINTREF_can_merge tells beforehand whether one would be lost.
void PAINTREF_combine(PAINTREF* d, const PAINTREF* s) {
  if (PAINTREF_has_transparency(s)) {
    d->flags = (d->flags & ~PAINTREF_ALPHA_IS_SHAPE) | (s->flags & PAINTREF_ALPHA_IS_SHAPE);
    if (s->opacity < 1.0f) d->opacity = d->opacity == 1.0f ? s->opacity : d->opacity * s->opacity;
    if (s->alpha_vignette) {
      ALFVIG* old = static_cast<ALFVIG*>(d->alpha_vignette);
      ALFVIG_delete(&old);
      d->alpha_vignette = ALFVIG_copy(Alpha(s));
    }
    // Paint and vignette move together, since the vignette lays out the paint; a null vignette in
    // s therefore clears the one in d.
    if (s->paint && PAI_handle_is_transparent(s->paint)) {
      PAINTREF_set_paint(d, PAI_handle_copy(s->paint));
      VIG* old = static_cast<VIG*>(d->vignette);
      VIG_delete(&old);
      d->vignette = s->vignette ? VIG_copy(OwnVignette(s)) : nullptr;
    }
  }
  // With the override flag a blend of 0 is copied too, so s can force d back to it; without the
  // flag a blend of 0 leaves d's blend alone.
  if ((s->flags & PAINTREF_BLEND_MASK) || (s->flags & PAINTREF_BLEND_OVERRIDE))
    d->flags = (d->flags & ~PAINTREF_BLEND_MASK) | (s->flags & PAINTREF_BLEND_MASK);
  if (s->flags & PAINTREF_BLEND_OVERRIDE) d->flags = (d->flags | PAINTREF_BLEND_OVERRIDE) & ~PAINTREF_OVERPRINT;
  if (!(s->flags & PAINTREF_GROUP_IMPLICIT)) d->flags &= ~PAINTREF_GROUP_IMPLICIT;
  PAINTREF_empty_cache(d);
}

int PAINTREF_can_merge(const PAINTREF* a, const PAINTREF* b, int force, int ignore_shape) {
  if (!a || !b) return 1;
  // force applies these tests to an opaque a as well. They mirror PAINTREF_combine: what it
  // overwrites instead of multiplying must not be present on both sides.
  if (PAINTREF_has_transparency(b) && (PAINTREF_has_transparency(a) || force)) {
    if (!ignore_shape && (a->flags & PAINTREF_ALPHA_IS_SHAPE) != (b->flags & PAINTREF_ALPHA_IS_SHAPE)) return 0;
    if (a->alpha_vignette && b->alpha_vignette) return 0;
    if (a->paint && b->paint && PAI_handle_is_transparent(a->paint) && PAI_handle_is_transparent(b->paint)) return 0;
    if (a->flags & PAINTREF_OVERPRINT) return 0;
  }
  // Even equal blends are refused, since the combined reference would blend once instead of twice.
  // With the override, b's blend replaces a's anyway.
  if ((b->flags & PAINTREF_BLEND_MASK) && !(b->flags & PAINTREF_BLEND_OVERRIDE) && (a->flags & PAINTREF_BLEND_MASK))
    return 0;
  return 1;
}

// k picks the carrier and a collects the constants that move into it. With opacity 0.5 and a solid
// of 0.8, kind 8 gives an opaque paint and opacity 0.4, while kind 7 scales the paint by 0.5. out
// must not be the attribute's own reference, since it is reset before r is copied.
int PAINTREF_split_transparency(ATTR* attribute, PAINTREF* out, int k, int skip_alpha) {
  const PAINTREF* r = attribute ? ATTR_get_paint_ref(attribute) : nullptr;
  if (!r || k < 6 || k > 8) return 0;
  double a = r->opacity;
  // Just the start is read, so skip_alpha suits an alpha vignette with equal ends. Kind 6 leaves
  // it out, because there the vignette stays as the carrier and is scaled itself.
  if (k != 6 && skip_alpha && r->alpha_vignette) a *= ALFVIG_start_opacity(Alpha(r));
  const bool transparent_paint = r->paint && PAI_handle_is_transparent(r->paint);
  // For kind 7 the paint's own opacity is still in the handle that gets scaled, so multiplying it
  // in here would count it twice.
  if (k != 7 && transparent_paint) a *= PaintOpacity(r->paint->paint);
  PAINTREF_reset(out);
  out->flags = r->flags & (PAINTREF_BLEND_MASK | PAINTREF_OVERPRINT | PAINTREF_ALPHA_IS_SHAPE);
  out->vignette = r->vignette ? VIG_copy(OwnVignette(r)) : nullptr;
  // A vignette already folded into a must not be copied as well, or its opacity would apply twice.
  const bool keep_alpha = r->alpha_vignette && (k == 6 || !skip_alpha);
  if (keep_alpha) out->alpha_vignette = ALFVIG_copy(Alpha(r));
  switch (k) {
    case 6:
      out->paint = OpaqueHandle(r->paint);
      if (ALFVIG* copy = static_cast<ALFVIG*>(out->alpha_vignette)) {
        // Scaling both ends keeps their ratio: ends of 0.2 and 1 with a at 0.5 become 0.1 and 0.5.
        ALFVIG_set_opacities(copy, ALFVIG_start_opacity(copy) * a, ALFVIG_end_opacity(copy) * a);
      } else if (a < 1.0) {
        // Without an alpha vignette to carry it the opacity would be lost: an even one carries it.
        out->alpha_vignette = ALFVIG_new(a, a);
      }
      break;
    case 7:
      out->paint = r->paint ? PAI_handle_scaled(r->paint, a) : nullptr;
      break;
    default:
      out->paint = OpaqueHandle(r->paint);
      out->opacity = static_cast<float>(a);
      break;
  }
  return 1;
}

// ---------------------------------------------------------------- alpha masks

namespace {

// The object's opacity (with the attribute) rendered by the blend composer over the box, snapped
// to the pixel grid first, as a CT definition; null when nothing was made. Kernel errors of the
// rendering are caught: the caller goes on without a mask.
OBJ* RenderedMask(OBJ* object, ATTR* attribute, LWQ_FBox* box, double resolution, ALFVIG* vignette, int with_blends) {
  ICT_Image* image = nullptr;
  try {
    LWQ_TExceptionModeScope mode(0);
    // The composer is driven through shared settings, so they are reset before each rendering. The
    // box is snapped in place before it becomes the origin, and the callers then use it as the
    // mask's frame, so image and frame agree. It can stay snapped even when the rendering fails.
    blendcomp_reset();
    blendcomp_set_resolution(resolution);
    blendcomp_set_oversampling(0);
    blendcomp_snap_box(box, 0);
    blendcomp_set_origin(box);
    blendcomp_set_mode(0);
    if (vignette) {
      blendcomp_set_mask_flag(with_blends);
      if (with_blends) blendcomp_set_coverage(5, object, attribute);
    }
    image = blendcomp_render_alpha(object, attribute, vignette);
  } catch (const LWQ_EKernelError&) {
    ICT_delete(&image);
  } catch (const LWQ_TSystemException&) {
    ICT_delete(&image);
  }
  if (!image) return nullptr;
  OBJ* definition = CTDEF_new_from_image(image);
  // On success the definition keeps the image, so it is freed here just on failure.
  if (!definition) ICT_delete(&image);
  return definition;
}

// The mask's definition on the geometric vignette with the box as its frame (top-left corner,
// the x edge, the y edge downwards).
void SetMaskGeometry(ALFVIG* alpha, OBJ* definition, const LWQ_FBox& box) {
  if (!alpha->vignette) alpha->vignette = VIG_new();
  VIG_set_ct_definition(alpha->vignette, definition);
  // A box from (0, 0) to (10, 20) gives (0, 20), (10, 20) and (0, 0).
  const LWQ_FPoint frame[3] = {{box.xmin, box.ymax}, {box.xmax, box.ymax}, {box.xmin, box.ymin}};
  VIG_set_geometry(alpha->vignette, frame, 3);
}

}  // namespace

int ALFVIG_render_mask(OBJ* object, ATTR* attribute, LWQ_FBox* box, double resolution, ALFVIG* vignette,
                       int with_blends) {
  if (!box || !vignette || LWQ_BoxIsEmpty(box)) return 0;
  OBJ* definition = RenderedMask(object, attribute, box, resolution, vignette, with_blends);
  if (!definition) return 0;
  // Changed only after a successful rendering, because a failure has to leave the caller's
  // vignette as it was.
  ALFVIG_set_opacities(vignette, 0, 1);
  SetMaskGeometry(vignette, definition, *box);
  return 1;
}

int PAINTREF_make_alpha_mask(void* target, LWQ_FBox* box, double resolution, PAINTREF* out) {
  if (!target || !out) return 0;
  OBJ* object = nullptr;
  ATTR* attribute = nullptr;
  const PAINTREF* r = nullptr;
  if (OBJ_is_attribute(target)) {
    attribute = static_cast<ATTR*>(target);
    object = ATTR_get_owner(attribute);
    r = ATTR_get_paint_ref(attribute);
  } else if (OBJ_is_graphic(target)) {
    object = static_cast<OBJ*>(target);
    r = object->group;
  }
  if (!r) return 0;
  PAINTREF_reset(out);
  out->paint = OpaqueHandle(r->paint);
  out->flags = r->flags;
  out->vignette = r->vignette ? VIG_copy(OwnVignette(r)) : nullptr;
  // The answer is 1 here too: out is then the opaque copy without a mask, as after a failed
  // rendering.
  if (!box || LWQ_BoxIsEmpty(box) || PAINTREF_transparency_kind(r, object, nullptr) == 0) return 1;
  OBJ* definition = RenderedMask(object, attribute, box, resolution, nullptr, 0);
  if (!definition) return 1;
  ALFVIG* alpha = ALFVIG_new(0, 1);
  SetMaskGeometry(alpha, definition, *box);
  out->alpha_vignette = alpha;
  return 1;
}

int ATTR_make_alpha_mask(ATTR* attribute, LWQ_FBox* box, double resolution, PAINTREF* out) {
  return PAINTREF_make_alpha_mask(attribute, box, resolution, out);
}

int ATTR_transparency_kind(ATTR* a, double* opacity) {
  return PAINTREF_transparency_kind(a ? ATTR_get_paint_ref(a) : nullptr, a ? ATTR_get_owner(a) : nullptr, opacity);
}

void ATTR_transparency_details(ATTR* a, int* paint_kind, int* has_opacity, int* paint_transparency, int* alpha_kind,
                               double* opacity) {
  PAINTREF_transparency_details(a ? ATTR_get_paint_ref(a) : nullptr, a ? ATTR_get_owner(a) : nullptr, paint_kind,
                                has_opacity, paint_transparency, alpha_kind, opacity);
}

// ---------------------------------------------------------------- old paint modes

int PMODE_from_blend(int blend, int overprint) {
  // Blends 0 to 2 have codes of their own. The rest are shifted, so 3 becomes 13 or 53 and 39
  // becomes 49 or 89; staying below 40 keeps the two ranges apart.
  switch (blend) {
    case 0:
      return overprint ? 6 : 4;
    case 1:
      return overprint ? 51 : 0;
    case 2:
      return overprint ? 52 : 7;
    default:
      break;
  }
  if (blend >= 3 && blend < 40) return blend + (overprint ? 50 : 10);
  // b + 10 would reach 50 and read back as blend b - 40 with overprint.
  KRN_warning("WARNING-BLEND MODE %d HAS NO OLD PAINT MODE, WRITTEN AS NORMAL", blend);
  return overprint ? 6 : 4;
}

int PMODE_to_blend(int m) {
  // Undoes both shifts: 13 and 53 give 3. The codes 51 and 52 give 1 and 2 this way without cases
  // of their own.
  if (m > 9) return m < 50 ? m - 10 : m - 50;
  if (m == 0) return 1;
  if (m == 4 || m == 6) return 0;
  if (m == 7) return 2;
  return -2;
}

int PMODE_overprint(int m) {
  if (m > 9) return m >= 50 ? 1 : 0;
  return m == 6 ? 1 : 0;
}

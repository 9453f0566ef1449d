// Paint references into compositor state: the paint filter, SOLID and VIGNET paints per
// compositor type, opacity and alpha vignettes, blend modes and overprint, strokes with the
// thin-line rule, the transparency groups of the multi-ink output and the opacity bitmaps of
// the mask composers. The colour arithmetic is the compositing renderer's: display colours of
// SOLID paints, the per-ink tables of the multi-ink environments, the vignette ramps.
#include <algorithm>
#include <climits>
#include <utility>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "ZADaduBase/LWQContour.h"
#include "ZADaduBase/LWQMulDiv.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/compo.h"
#include "containers/kheap.h"
#include "compositing/cvscan.h"
#include "compositing/micm.h"
#include "compositing/pdfcomp.h"
#include "compositing/rgbacomp.h"
#include "compositing/bmpcomp.h"
#include "compositing/clutcomp.h"
#include "compositing/vigcalc.h"
#include "compositing/vigmask.h"
#include "compositing/visu.h"
#include "document/settings.h"
#include "geometry/vigpro.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/ink.h"
#include "model/klist.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/ptra.h"
#include "model/superclass.h"
#include "model/vigpai.h"
#include "tools/attrtools.h"
#include "tools/render_state.h"
#include "tools/rendercontext.h"
#include "tools/seprec.h"
#include "tools/solid.h"

namespace {

constexpr const char* kModule = "solpai";

int Round(double v) { return static_cast<int>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }
int Byte(double v) { return std::clamp(Round(v * 255), 0, 255); }

RENDER_TPatternFill gPatternFill = nullptr;

PAINT* PaintOf(const PAINTREF* r) { return r && r->paint ? r->paint->paint : nullptr; }

// ---------------------------------------------------------------- vignette records
// The ramp calculator's view of a VIGNET paint: its SOLID stops at the profile's positions,
// interpolated linearly between them. Kept per paint until the paint is released.
struct VignetteView {
  VIGCALC_TVignette v{};
  std::vector<PAINT*> stops;
  std::vector<double> positions;
  ~VignetteView() { VIGCALC_free_tables(&v); }
};
// Never destroyed: a host may close the kernel from a static object's destructor at its exit,
// which releases the paints (and forgets their views) after the statics made later are gone.
std::map<PAINT*, std::unique_ptr<VignetteView>>& Views() {
  static auto* views = new std::map<PAINT*, std::unique_ptr<VignetteView>>();
  return *views;
}

VIGCALC_TVignette* ViewOf(PAINT* paint) {
  if (!paint || !PAI_is_vignette(paint)) return nullptr;
  auto& slot = Views()[paint];
  const int n = VIGPAI_stop_count(paint);
  if (!slot || static_cast<int>(slot->stops.size()) != n) slot = std::make_unique<VignetteView>();
  VignetteView& w = *slot;
  w.stops.clear();
  w.positions.clear();
  const VIGPRO* profile = VIGPAI_of(paint)->profile;
  for (int i = 0; i < n; ++i) {
    PAINT* s = VIGPAI_stop_solid(paint, i);
    w.stops.push_back(s);
    const double even = n > 1 ? double(i) / (n - 1) : 0.0;
    w.positions.push_back(profile && VIGPRO_stop_count(profile) == n ? VIGPRO_stop(profile, i) : even);
  }
  w.v.stopCount = n;
  w.v.stops = w.stops.data();
  w.v.ramp = VIGCALC_TColourRamp{0, n, w.positions.data(), 0, nullptr};
  w.v.paint = paint;
  return &w.v;
}

void ForgetView(void* record) { Views().erase(static_cast<PAINT*>(record)); }

// The geometry of a vignette paint through a reference (its override first).
VIG* GeometryOf(const PAINTREF* r, PAINT* paint) {
  if (r && r->vignette) return static_cast<VIG*>(r->vignette);
  return paint && PAI_is_vignette(paint) ? VIGPAI_of(paint)->geometry : nullptr;
}

// What a slot's levels were drawn for: the cache reuses a slot's bitmap only for the same
// vignette drawn for the same object and attribute in the same place; another vignette (the
// soft mask or the gradient of the next object) draws its own levels.
struct SlotKey {
  const VIG* geometry = nullptr;
  const VIGPRO* profile = nullptr;
  const OBJ* object = nullptr;
  const ATTR* attribute = nullptr;
  LWQ_TMatrix paint{};
  bool operator==(const SlotKey& o) const {
    return geometry == o.geometry && profile == o.profile && object == o.object && attribute == o.attribute &&
           paint.a == o.paint.a && paint.b == o.paint.b && paint.c == o.paint.c && paint.d == o.paint.d &&
           paint.tx == o.paint.tx && paint.ty == o.paint.ty;
  }
};
// What the paint draws of one render keep from one draw to the next: one per render context
// (the calling thread's render).
struct PaintDrawState {
  SlotKey slotKeys[3];
  // The groups open on the multi-ink output, innermost last: whether each one's layer is in RGB
  // (a group blending in RGB, or a plain group inside one, whose layer takes its parent's
  // space), and the ink set of the three RGB channels that paints given in RGB are set on there.
  std::vector<bool> groupInRgb;
  std::unique_ptr<Compo_TInkSet> rgbChannels;
  // The colour table of the last paint set so (the compositor reads it until the next paint).
  std::uint8_t rgbValues[3] = {}, rgbAlpha = 0;
  // The ink set and values of the last ink-list mask: the compositor reads them until the mask
  // ends.
  std::unique_ptr<Compo_TInkSet> maskInks;
  std::vector<std::uint8_t> maskValues;
};
PaintDrawState& Draws() { return RENDER_context_part<PaintDrawState>(kRENDER_PartPaintDraws); }

// Renders a vignette's levels (lowest..highest, below and above the range) into the slot.
LWQ_TBitmap* RenderLevels(int slot, VIG* geometry, const VIGPRO* profile, int lowest, int highest, int below, int above,
                          int force) {
  LWQ_TBitmap* b = nullptr;
  RENDER_STATE& st = RENDER_state();
  SlotKey key{geometry, profile, st.s.object, st.s.attribute, {}};
  COMPO_get_paint_matrix(&key.paint);
  if (slot >= 0 && slot < 3) {
    SlotKey& kept = Draws().slotKeys[slot];
    if (!(kept == key)) force = 1;
    kept = key;
  }
  const int fresh = RENDER_slot_acquire(slot, &b, force, lowest, highest, below, above);
  if (!b || !geometry) return b;
  if (fresh) {
    LWQ_BitmapClear(b);
    VIG_MASK m{};
    m.bitmap = b;
    m.lowest = lowest;
    m.highest = highest;
    m.below = below;
    m.above = above;
    m.span = highest - lowest;
    VIG_draw_mask(geometry, st.s.object, st.s.attribute, &m, st.s.fullWindowVignettes ? 0 : 1, profile);
  }
  return b;
}

// Whether an alpha-override record switches alpha vignettes off (its first int is the switch).
bool OverrideRecordOff() {
  const RENDER_SAVED& s = RENDER_state().s;
  return s.overrideRecord && *static_cast<const int*>(s.overrideRecord) == 0;
}

// The override rule: x scaled by the list's value; whether an override applies.
bool ApplyOverride(double* x) {
  const RENDER_SAVED& s = RENDER_state().s;
  if (OverrideRecordOff()) return true;
  if (s.overrideList && s.overrideValue >= 0) {
    *x *= s.overrideValue;
    return true;
  }
  return false;
}

// Copies (or, with combine, multiplies) a slot bitmap mapped through a table into the
// destination over the destination's rectangle.
void CopyMapped(LWQ_TBitmap* d, const LWQ_TBitmap* s, const std::uint8_t* table, bool combine) {
  if (!d || !s || d->kind != kLWQ_BitmapBytes || s->kind != kLWQ_BitmapBytes) return;
  const std::uint8_t* product = LWQ_ProductTable();
  for (int r = d->firstRow; r <= d->lastRow; ++r) {
    std::uint8_t* out = d->data + std::size_t(r - d->firstRow) * std::size_t(d->rowBytes);
    for (int c = d->firstColumn; c <= d->lastColumn; ++c) {
      int v = 0;
      if (r >= s->firstRow && r <= s->lastRow && c >= s->firstColumn && c <= s->lastColumn)
        v = table[s->data[std::size_t(r - s->firstRow) * std::size_t(s->rowBytes) + std::size_t(c - s->firstColumn)]];
      std::uint8_t& o = out[c - d->firstColumn];
      o = combine ? product[o * 256 + v] : static_cast<std::uint8_t>(v);
    }
  }
}

// The alpha vignette as an opacity bitmap through a table of its ramp scaled by c.
void DrawAlphaVignette(const ALFVIG* av, double c, int alphaIsShape, double b) {
  RENDER_STATE& st = RENDER_state();
  LWQ_TBitmap* bitmap = RenderLevels(2, av->vignette, av->profile, 0, 255, -1, -1, 0);
  std::uint8_t* table = RENDER_alpha_table();
  ALFVIG_build_table(av, c, table);
  if (!bitmap) return;
  switch (st.s.type) {
    case kRENDER_Rgba:
      RGBACOMP_set_mask(bitmap, table);
      break;
    case kRENDER_Clut:
      CLUTCOMP_set_mask(bitmap, table);
      break;
    case kRENDER_MultiInk:
      if (!alphaIsShape) RENDER_set_alpha(1, b);
      PDFCOMP_set_opacity_mask(bitmap, table, alphaIsShape ? 1 : 0);
      break;
    default:
      break;
  }
}

}  // namespace

int RENDER_fill_with_pattern(int rule) {
  RENDER_STATE& st = RENDER_state();
  if (!gPatternFill || !st.s.pattern) return 0;
  return gPatternFill(st.s.pattern, rule);
}

RENDER_TPatternFill RENDER_set_pattern_renderer(RENDER_TPatternFill fill) { return std::exchange(gPatternFill, fill); }

// ---------------------------------------------------------------- filter and paint

int RENDER_paint_passes_filter(PAINTREF* r) {
  PAINT* p = PaintOf(r);
  // A paint that cannot be made current (an empty handle, a class the renderer does not
  // draw) is skipped like a filtered paint, so no path is drawn in a stale colour.
  if (!p || !(PAI_is_solid(p) || PAI_is_vignette(p))) return 0;
  switch (RENDER_state().s.paintFilter) {
    case 1:
      return 1;
    case 2:
      if (!PAI_is_solid(p)) return 0;
      SOLID_update_flags(p);
      return p->flags & PAI_TECHNICAL_INK ? 1 : 0;
    case 0:
      return PAI_is_solid(p) && SOLID_ink_count(p) > 0 && SOLID_is_all_technical(p) ? 0 : 1;
    default:
      return 1;
  }
}

namespace {

bool InRgbGroup() {
  const PaintDrawState& d = Draws();
  return !d.groupInRgb.empty() && d.groupInRgb.back() && d.rgbChannels;
}

// A solid paint given in the RGB group's own space, set on its three channels as it was given
// (premultiplied by its opacity, as every colour table), not separated into the press's inks.
bool SetGroupRgbColour(PAINT* p, int alphaIsShape) {
  double rgb[3];
  if (!InRgbGroup() || !SOLID_group_rgb(p, rgb)) return false;
  const double o = SOLID_of(p)->opacity;
  PaintDrawState& d = Draws();
  d.rgbAlpha = std::uint8_t(Byte(o));
  for (int c = 0; c < 3; ++c) d.rgbValues[c] = std::uint8_t(Byte(rgb[c] * o));
  const PDFCOMP_TColourTable t{1, 3, d.rgbValues, d.rgbAlpha == 255 ? nullptr : &d.rgbAlpha};
  PDFCOMP_set_colour(&t, d.rgbChannels.get(), 0, alphaIsShape);
  return true;
}
}  // namespace

void RENDER_solid_overprint(PAINT* solid, int* overprint) {
  if (!solid || !overprint) return;
  SOLID_update_flags(solid);
  const bool technicalOff = IO_get_technical_separations() != 0;
  if ((solid->flags & PAI_OPAQUE_INK) || (technicalOff && (solid->flags & PAI_TECHNICAL_INK))) *overprint = 0;
}

void RENDER_set_attribute_paint(ATTR* attribute) {
  if (PAINTREF* r = attribute ? ATTR_get_paint_ref(attribute) : nullptr) RENDER_set_paint(r);
}

void RENDER_set_paint(PAINTREF* r) {
  PAINT* p = PaintOf(r);
  if (!p) return;
  RENDER_STATE& st = RENDER_state();
  int special = (r->flags & PAINTREF_BLEND_MASK) != 0 || (r->flags & PAINTREF_OVERPRINT) ? 1 : 0;
  const int alphaIsShape = r->flags & PAINTREF_ALPHA_IS_SHAPE ? 1 : 0;
  if (PAI_is_solid(p)) {
    const double o = SOLID_of(p)->opacity;
    switch (st.s.type) {
      case kRENDER_Rgba: {
        SOLID_update_flags(p);
        RENDER_solid_overprint(p, &special);
        // The cached display colour is the composite one; a plate's grey is made here.
        float rgb[3] = {SOLID_of(p)->rgb[0], SOLID_of(p)->rgb[1], SOLID_of(p)->rgb[2]};
        if (const int plate = COMPO_colour_plate(); plate >= 0)
          rgb[0] = rgb[1] = rgb[2] = static_cast<float>(SOLID_plate_grey(p, plate));
        const int c0 = Byte(rgb[0] * o), c1 = Byte(rgb[1] * o), c2 = Byte(rgb[2] * o), a = Byte(o);
        RGBACOMP_set_colour(c0, c1, c2, a, special);
        st.rgbaColour = std::uint32_t(a) << 24 | std::uint32_t(c0) << 16 | std::uint32_t(c1) << 8 | std::uint32_t(c2);
        break;
      }
      case kRENDER_MultiInk: {
        LINEBUF* table = nullptr;
        const Compo_TInkSet* inks = nullptr;
        int first, last, before, after;
        if (SetGroupRgbColour(p, alphaIsShape)) {
          // Blended in the group's RGB as given; the group's result is separated at its end.
        } else if (MICM_tint_table(p, st.s.context, &table, &inks, &first, &last, &before, &after) && table) {
          const PDFCOMP_TColourTable t{table->length, table->n, table->data, table->alpha};
          PDFCOMP_set_colour(&t, inks, 0, alphaIsShape);
        } else {
          PDFCOMP_clear_paint();
        }
        break;
      }
      case kRENDER_Bitmap:
        BMPCOMP_select_for_object(st.s.top, st.s.attribute);
        break;
      default:
        break;
    }
  } else if (PAI_is_vignette(p)) {
    VIGCALC_TVignette* view = ViewOf(p);
    VIG* geometry = GeometryOf(r, p);
    const VIGPRO* profile = VIGPAI_of(p)->profile;
    switch (st.s.type) {
      case kRENDER_Rgba:
      case kRENDER_Clut: {
        if (!view) break;
        VIGCALC_preview_table(view);
        LWQ_TBitmap* b = RenderLevels(0, geometry, profile, 0, 255, -1, -1, 0);
        if (!b || !view->preview) break;
        // The palette output takes each preview colour, with its alpha, as its nearest entry.
        if (st.s.type == kRENDER_Clut)
          CLUTCOMP_set_colour_image(b, view->preview);
        else
          RGBACOMP_set_index_image(b, view->preview, special);
        break;
      }
      case kRENDER_MultiInk: {
        if (st.s.alphaMode) {
          LINEBUF* table = nullptr;
          const Compo_TInkSet* inks = nullptr;
          if (MICM_tint_table_at(p, st.s.alphaValue, st.s.context, &table, &inks) && table) {
            const PDFCOMP_TColourTable t{table->length, table->n, table->data, table->alpha};
            PDFCOMP_set_colour(&t, inks, 0, alphaIsShape);
          }
          break;
        }
        LINEBUF* table = nullptr;
        const Compo_TInkSet* inks = nullptr;
        int first = 0, last = 0, before = -1, after = -1;
        if (!MICM_tint_table(p, st.s.context, &table, &inks, &first, &last, &before, &after) || !table) break;
        const int lowest = first, highest = std::max(first, last);
        LWQ_TBitmap* b = RenderLevels(0, geometry, profile, lowest, highest, before, after, 0);
        const PDFCOMP_TColourTable t{table->length, table->n, table->data, table->alpha};
        if (b) PDFCOMP_set_index_source(b, &t, inks, alphaIsShape);
        break;
      }
      case kRENDER_Bitmap:
        BMPCOMP_select_for_object(st.s.top, st.s.attribute);
        break;
      default:
        break;
    }
  } else {
    return;
  }
  RENDER_set_opacity_plain(r, 1.0);
  RENDER_apply_blend(r);
}

// ---------------------------------------------------------------- opacity

void RENDER_set_opacity_plain(PAINTREF* r, double x) {
  if (!r) return;
  RENDER_STATE& st = RENDER_state();
  const int alphaIsShape = r->flags & PAINTREF_ALPHA_IS_SHAPE ? 1 : 0;
  const bool override = ApplyOverride(&x);
  double a = 1.0;
  if (st.s.type == kRENDER_MultiInk && !alphaIsShape) {
    a = x;
    x = 1.0;
  }
  const ALFVIG* av = static_cast<const ALFVIG*>(r->alpha_vignette);
  if (!av || override) {
    if (alphaIsShape)
      RENDER_set_alpha(1, r->opacity * x);
    else
      RENDER_set_alpha(r->opacity * x, a);
    return;
  }
  if (st.s.type == kRENDER_MultiInk && st.s.alphaMode) {
    const double e = ALFVIG_opacity_at(av, r->opacity * x, st.s.alphaValue);
    if (alphaIsShape)
      RENDER_set_alpha(1, e);
    else
      RENDER_set_alpha(e, a);
    return;
  }
  DrawAlphaVignette(av, r->opacity * x, alphaIsShape, a);
}

void RENDER_set_opacity(PAINTREF* r, double x) {
  PAINT* p = PaintOf(r);
  if (!r || !p) return;
  RENDER_STATE& st = RENDER_state();
  const int alphaIsShape = r->flags & PAINTREF_ALPHA_IS_SHAPE ? 1 : 0;
  const bool transparent = PAI_is_solid(p) ? Byte(SOLID_of(p)->opacity) != 255
                                           : (PAI_class(p)->is_transparent && PAI_class(p)->is_transparent(p));
  const ALFVIG* av = static_cast<const ALFVIG*>(r->alpha_vignette);
  if (!transparent) {
    if (av || r->opacity != 1.0f || x != 1.0) RENDER_set_opacity_plain(r, x);
    return;
  }
  const bool override = ApplyOverride(&x);
  double b = 1.0;
  if (st.s.type == kRENDER_MultiInk && !alphaIsShape) {
    b = x;
    x = 1.0;
  }
  if (PAI_is_solid(p)) {
    double c = r->opacity * x * SOLID_of(p)->opacity;
    if (av && !override) {
      if (st.s.type == kRENDER_MultiInk && st.s.alphaMode) {
        c = ALFVIG_opacity_at(av, c, st.s.alphaValue);
      } else {
        DrawAlphaVignette(av, c, alphaIsShape, b);
        return;
      }
    }
    if (alphaIsShape)
      RENDER_set_alpha(1, c);
    else
      RENDER_set_alpha(c, b);
    return;
  }
  // A vignette paint with transparent stops.
  VIGCALC_TVignette* view = ViewOf(p);
  if (!view) return;
  std::uint8_t* table = RENDER_paint_table();
  const bool withAlpha = av && !override;
  if (st.s.type == kRENDER_MultiInk && st.s.alphaMode) {
    // One alpha value stands for the whole object: the ramps' opacity there.
    double e = VIGCALC_opacity_at(view, r->opacity * x, st.s.alphaValue);
    if (withAlpha) e *= ALFVIG_opacity_at(av, 1.0, st.s.alphaValue);
    if (alphaIsShape)
      RENDER_set_alpha(1, e);
    else
      RENDER_set_alpha(e, b);
    return;
  }
  LWQ_TBitmap* mask = nullptr;
  if (!withAlpha) {
    // The vignette's intensity through its opacity ramp as the paint table.
    VIGCALC_opacity_ramp(view, r->opacity * x, table, 0, 255, -1, -1);
    mask = RenderLevels(1, GeometryOf(r, p), VIGPAI_of(p)->profile, 0, 255, -1, -1, 0);
  } else {
    // Both ramps at once: slot 0 holds the vignette's opacity times the alpha vignette's, and
    // the paint table passes it on unchanged.
    LWQ_TBitmap* combined = nullptr;
    RENDER_slot_acquire(0, &combined, 1, 0, 255, -1, -1);
    std::uint8_t ramp[256];
    VIGCALC_opacity_ramp(view, r->opacity * x, ramp, 0, 255, -1, -1);
    LWQ_TBitmap* intensity = RenderLevels(1, GeometryOf(r, p), VIGPAI_of(p)->profile, 0, 255, -1, -1, 1);
    std::uint8_t alpha[256];
    ALFVIG_build_table(av, 1.0, alpha);
    LWQ_TBitmap* fade = RenderLevels(2, av->vignette, av->profile, 0, 255, -1, -1, 1);
    if (!combined || !intensity || !fade) return;
    CopyMapped(combined, intensity, ramp, false);
    CopyMapped(combined, fade, alpha, true);
    for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(i);
    mask = combined;
  }
  if (!mask) return;
  if (st.s.type == kRENDER_Rgba) {
    RGBACOMP_set_mask(mask, table);
  } else if (st.s.type == kRENDER_Clut) {
    CLUTCOMP_set_mask(mask, table);
  } else if (st.s.type == kRENDER_MultiInk) {
    if (!alphaIsShape) RENDER_set_alpha(1, b);
    PDFCOMP_set_opacity_mask(mask, table, alphaIsShape ? 1 : 0);
  }
}

void RENDER_scale_opacity(double factor) {
  RENDER_STATE& st = RENDER_state();
  PAINTREF* r = st.s.attribute ? ATTR_get_paint_ref(st.s.attribute) : nullptr;
  if (r && PaintOf(r))
    RENDER_set_opacity(r, factor);
  else
    RENDER_set_alpha(1, factor);
}

// ---------------------------------------------------------------- blends and patterns

int RENDER_blend_code(int k) {
  switch (k) {
    case 0:
      return 0;
    case 2:
      return 1;
    case 3:
      return 5;
    case 4:
      return 2;
    case 5:
      return 3;
    case 6:
      return 6;
    case 7:
      return 7;
    case 8:
      return 8;
    case 9:
      return 9;
    case 15:
      return 10;
    case 16:
      return 11;
    case 20:
      return 12;
    case 21:
      return 13;
    case 22:
      return 14;
    case 23:
      return 15;
    default:
      return 4;
  }
}

void RENDER_set_blend(int kernelCode, int overprint) {
  if (RENDER_state().s.type != kRENDER_MultiInk) return;
  const int code = RENDER_blend_code(kernelCode);
  PDFCOMP_set_blend_mode(code);
  if (code > 9) PDFCOMP_count_extended_blend();
  PDFCOMP_set_overprint(overprint ? 1 : 0);
}

void RENDER_apply_blend(PAINTREF* r) {
  if (!r) return;
  int overprint = r->flags & PAINTREF_OVERPRINT ? 1 : 0;
  if (PAINT* p = PaintOf(r); p && PAI_is_solid(p)) RENDER_solid_overprint(p, &overprint);
  RENDER_set_blend(static_cast<int>(r->flags & PAINTREF_BLEND_MASK), overprint);
}

void RENDER_set_pattern(void* definition) {
  RENDER_STATE& st = RENDER_state();
  if (definition && st.s.targeting.withoutPattern) {
    const RENDER_TARGETING& t = st.s.targeting;
    const bool isTarget = st.s.attribute ? st.s.attribute == t.attribute : st.s.object == t.object;
    if (isTarget) definition = nullptr;
  }
  st.s.pattern = definition;
}

int RENDER_has_pattern() { return RENDER_state().s.pattern && gPatternFill ? 1 : 0; }

// ---------------------------------------------------------------- strokes

// The width, in device pixels, of the pen of a line thinner than a pixel in aliased output.
constexpr double kThinPen = 1.0 / 64;

void RENDER_set_stroke(STROKE* stroke, double w) {
  if (!stroke) return;
  RENDER_STATE& st = RENDER_state();
  if (w < 0) w = stroke->width;
  LWQ_TMatrix scan;
  COMPO_get_scan_transform(&scan);
  double s = RENDER_mean_scale(scan);
  if (stroke->matrix) {
    const LWQ_TMatrix pen{stroke->matrix[0], stroke->matrix[1], stroke->matrix[2],
                          stroke->matrix[3], stroke->matrix[4], stroke->matrix[5]};
    s *= RENDER_mean_scale(pen);
  }
  ATTR* a = st.s.attribute;
  OBJ* owner = a && ATTR_get_owner(a) ? ATTR_get_owner(a) : st.s.object;
  // Aliased output (also while a thin line's paths have the scan converter sample centres).
  const bool aliased = COMPO_get_scan_mode() == 3 || st.thinSavedMode == 3;
  st.thinLine = 0;
  if (w * s < 1 && !(owner && OBJ_is_blend(owner))) {
    if (aliased) {
      // Aliased output, which paints every pixel a shape touches: a line thinner than a pixel
      // is the thinnest line the raster draws, at full ink, as aliased PDF output draws it (a
      // pen of one pixel would touch two pixels across, at part ink). A plain stroke is drawn
      // one pixel across its shorter axis (RENDER_begin_path); a dashed one, one of a width
      // profile or of its own pen matrix, with the thinnest pen, by the pixels its centre
      // line passes through.
      const bool plain = !stroke->matrix && !stroke->width_vignette && !(stroke->dash && stroke->dash->count > 0);
      if (plain) st.thinLine = 1;
      if (s > 0) w = kThinPen / s;
    } else {
      // Thinner than a device pixel: one pixel wide, and (but for output quality) as faint as
      // the part of the pixel it covers.
      if (!RENDER_output_quality()) RENDER_scale_opacity(w * s);
      if (s > 0) w = 1 / s;
    }
  }
  st.strokeWidth = w;
  st.stroke = stroke;
  // The renderer maps the stroked outline to scan pixels itself (its pipeline transform, set
  // when the path begins and kept when a stroke is set again on the way): the set-up's pen
  // transform does not replace it.
  LWQ_TMatrix transform;
  LWQ_ContourGetMatrix(&transform);
  // The stroker works in user units: its tolerance (the flatness of curves, round joins and
  // caps) is a quarter of a device pixel, so that a stroked curve keeps the precision of a
  // filled one at any resolution.
  constexpr double kDeviceFlatness = 0.25;
  const double flatness = s > 0 && std::isfinite(kDeviceFlatness / s) ? kDeviceFlatness / s : 1.0;
  STROKE_setup_engine(stroke, a, owner, w, flatness);
  LWQ_ContourSetMatrix(&transform);
  LWQ_ContourSetScale(st.s.strokeValue);
}

void RENDER_restroke(double width) {
  RENDER_STATE& st = RENDER_state();
  STROKE* s = st.s.attribute ? static_cast<STROKE*>(ATTR_get_stroke(st.s.attribute)) : nullptr;
  if (s) RENDER_set_stroke(s, width);
}

double RENDER_stroke_width() { return RENDER_state().strokeWidth; }

// ---------------------------------------------------------------- groups

void RENDER_begin_group(PAINTREF* r, int x0, int x1, int y0, int y1) {
  if (RENDER_state().s.type != kRENDER_MultiInk) return;
  const int knockout = r && (r->flags & PAINTREF_GROUP_FLAG) ? 1 : 0;
  const int isolated = r && (r->flags & PAINTREF_BLEND_OVERRIDE) ? 1 : 0;
  std::vector<bool>& groups = Draws().groupInRgb;
  groups.push_back(!groups.empty() && groups.back());
  PDFCOMP_begin_group(y0, y1, x0, x1, knockout, isolated);
}

void RENDER_begin_group_with_inks(PAINTREF* r, const Compo_TInkSet* inks, int x0, int x1, int y0, int y1, int extra) {
  if (RENDER_state().s.type != kRENDER_MultiInk) return;
  const int knockout = r && (r->flags & PAINTREF_GROUP_FLAG) ? 1 : 0;
  Draws().groupInRgb.push_back(false);
  PDFCOMP_begin_ink_group(inks, y0, y1, x0, x1, knockout, extra);
}

void RENDER_forget_groups() {
  PaintDrawState& d = Draws();
  d.groupInRgb.clear();
  d.rgbChannels.reset();
}

int RENDER_begin_rgb_group(int x0, int x1, int y0, int y1) {
  if (RENDER_state().s.type != kRENDER_MultiInk) return 0;
  const std::unique_ptr<Compo_TInkSet> rgb(MICM_rgb_ink_set(MICM_slot_ink_set(RENDER_separation_index())));
  if (!rgb) return 0;
  const std::int32_t channels[3] = {0, 1, 2};
  PaintDrawState& d = Draws();
  d.rgbChannels = std::make_unique<Compo_TInkSet>(rgb->Family(), 3, channels, nullptr);
  d.groupInRgb.push_back(true);
  PDFCOMP_begin_ink_group(rgb.get(), y0, y1, x0, x1, 0, 0);
  return 1;
}

void RENDER_end_group(PAINTREF* r) {
  RENDER_STATE& st = RENDER_state();
  if (st.s.type != kRENDER_MultiInk) return;
  st.s.attribute = nullptr;
  PaintDrawState& d = Draws();
  if (!d.groupInRgb.empty()) d.groupInRgb.pop_back();
  if (std::find(d.groupInRgb.begin(), d.groupInRgb.end(), true) == d.groupInRgb.end()) d.rgbChannels.reset();
  PDFCOMP_end_group();
  if (r) {
    RENDER_set_opacity_plain(r, 1.0);
    RENDER_apply_blend(r);
  }
  PDFCOMP_fill_all();
}

int RENDER_multi_ink_pending() { return 0; }

void RENDER_multi_ink_set_values(const std::uint8_t* values, const Compo_TInkSet* inks, int offset, int overprint) {
  if (RENDER_state().s.type != kRENDER_MultiInk || !values || !inks) return;
  const PDFCOMP_TColourTable t{1, inks->Count(), values + offset, nullptr};
  PDFCOMP_set_colour(&t, inks, 0, 0);
  PDFCOMP_set_overprint(overprint);
}

void RENDER_multi_ink_set_colour(const std::uint8_t* values, const Compo_TInkSet* inks, int offset, int overprint) {
  RENDER_multi_ink_set_values(values, inks, offset, overprint);
  if (RENDER_state().s.type == kRENDER_MultiInk) PDFCOMP_fill_all();
}

void RENDER_multi_ink_draw_image(const LWQ_TBitmap* bitmap, const Compo_TInkSet* inks, int) {
  if (RENDER_state().s.type != kRENDER_MultiInk) return;
  PDFCOMP_set_bitmap_source(bitmap, inks, 0);
  PDFCOMP_fill_all();
}

void RENDER_set_bitmap_ink_paint(const LWQ_TBitmap* bitmap, const Compo_TInkSet* inks, int alphaIsShape) {
  if (RENDER_state().s.type != kRENDER_MultiInk || !bitmap || !inks) return;
  PDFCOMP_set_bitmap_source(bitmap, inks, alphaIsShape);
}

void RENDER_set_mapped_bitmap_paint(const LWQ_TBitmap* bitmap, const LINEBUF* table, const Compo_TInkSet* inks,
                                    int alphaIsShape) {
  if (RENDER_state().s.type != kRENDER_MultiInk || !bitmap || !table || !table->data || !inks) return;
  // The table's rows are its inks, its columns the bitmap's values.
  const PDFCOMP_TColourTable t{table->length, table->n, table->data, table->alpha};
  PDFCOMP_set_index_source(bitmap, &t, inks, alphaIsShape);
}

void RENDER_set_mapping_entry_paint(const LINEBUF* mapping, const Compo_TInkSet* inks, int entry, int alphaIsShape) {
  if (RENDER_state().s.type != kRENDER_MultiInk || !mapping || !mapping->data || !inks) return;
  if (entry < 0 || entry >= mapping->length) return;
  const PDFCOMP_TColourTable t{mapping->length, mapping->n, mapping->data, mapping->alpha};
  PDFCOMP_set_colour(&t, inks, entry, alphaIsShape);
}

void RENDER_begin_layer(void*, int environment, const int window[4], int flag) {
  if (RENDER_state().s.type != kRENDER_MultiInk || !window) return;
  const Compo_TInkSet* inks = MICM_full_ink_set(environment, 2);
  if (!inks) return;
  RENDER_begin_group_with_inks(nullptr, inks, window[2], window[3], window[0], window[1], flag);
}

void RENDER_end_layer(void*) { RENDER_end_group(nullptr); }

void RENDER_composite_line(const LINEBUF* line, int environment, int x, int y) {
  if (RENDER_state().s.type != kRENDER_MultiInk || !line || !line->data || line->length <= 0) return;
  const Compo_TInkSet* inks = MICM_full_ink_set(environment, 2);
  if (!inks || line->n < inks->Count()) return;
  // Each pixel of the line is its entry of the line taken as a colour table, filled alone.
  const PDFCOMP_TColourTable t{line->length, line->n, line->data, line->alpha};
  for (int k = 0; k < line->length; ++k) {
    PDFCOMP_set_colour(&t, inks, k, 0);
    COMPO_fill_rect(y, y, x + k, x + k);
  }
}

void RENDER_multi_ink_draw_plane(const PDFCOMP_TImage* plane, const Compo_TInkSet* inks, int) {
  if (RENDER_state().s.type != kRENDER_MultiInk || !plane || !inks) return;
  PDFCOMP_set_image_source(plane, inks, 0);
  PDFCOMP_fill_all();
}

// The ink values painted through an 8-bit bitmap used as the shape; the constant shape is
// back to full afterwards, so the next paint is not masked.
void RENDER_multi_ink_draw_masked(const LWQ_TBitmap* bitmap, const std::uint8_t* values, const Compo_TInkSet* inks,
                                  int) {
  if (RENDER_state().s.type != kRENDER_MultiInk || !bitmap || !values || !inks) return;
  const PDFCOMP_TColourTable t{1, inks->Count(), values, nullptr};
  PDFCOMP_set_colour(&t, inks, 0, 0);
  PDFCOMP_set_opacity_mask(bitmap, nullptr, 1);
  PDFCOMP_fill_all();
  PDFCOMP_set_opacity(255, 1);
}

// ---------------------------------------------------------------- ink masks

namespace {

void SetInkMask(const LWQ_TBitmap* mask, const PDFCOMP_TColourTable& values, const Compo_TInkSet* inks) {
  PDFCOMP_set_colour(&values, inks, 0, 0);
  PDFCOMP_set_overprint(1);
  PDFCOMP_set_opacity_mask(mask, nullptr, 1);
}
}  // namespace

int RENDER_set_ink_mask(const LWQ_TBitmap* mask, PTRA* inks) {
  RENDER_STATE& st = RENDER_state();
  if (st.s.type != kRENDER_MultiInk || !mask || mask->kind != kLWQ_BitmapBytes || PTRA_count(inks) <= 0) return 0;
  const int mode = MICM_slot_mode(st.s.context);
  PTRA* separations = PTRA_new(PTRA_count(inks));
  for (int i = 0; i < PTRA_count(inks); ++i) {
    void* e = PTRA_get(inks, i);
    PTRA_push(separations, SEP_is_record(e) ? e
                           : INK_is_ink(e)  ? SEP_find_in_mode(static_cast<INK*>(e), mode)
                                            : nullptr);
  }
  std::unique_ptr<Compo_TInkSet> set(MICM_make_ink_set(mode, separations));
  PTRA_delete(&separations);
  if (!set || set->Count() <= 0) return 0;
  PaintDrawState& d = Draws();
  d.maskValues.assign(std::size_t(set->Count()), 255);
  d.maskInks = std::move(set);
  SetInkMask(mask, PDFCOMP_TColourTable{1, d.maskInks->Count(), d.maskValues.data(), nullptr}, d.maskInks.get());
  return 1;
}

int RENDER_set_ink_mask_paint(const LWQ_TBitmap* mask, PAINT* paint) {
  RENDER_STATE& st = RENDER_state();
  if (st.s.type != kRENDER_MultiInk || !mask || mask->kind != kLWQ_BitmapBytes || !paint || !PAI_is_solid(paint))
    return 0;
  LINEBUF* table = nullptr;
  const Compo_TInkSet* inks = nullptr;
  int first, last, before, after;
  if (!MICM_tint_table(paint, st.s.context, &table, &inks, &first, &last, &before, &after) || !table || !inks) return 0;
  SetInkMask(mask, PDFCOMP_TColourTable{table->length, table->n, table->data, nullptr}, inks);
  return 1;
}

void RENDER_end_ink_mask() {
  if (RENDER_state().s.type == kRENDER_MultiInk) {
    PDFCOMP_set_opacity(255, 1);
    PDFCOMP_set_overprint(0);
    PDFCOMP_clear_paint();
  }
  PaintDrawState& d = Draws();
  d.maskInks.reset();
  d.maskValues.clear();
}

// ---------------------------------------------------------------- mask bitmaps

void RENDER_paint_mask_bitmap(LWQ_TBitmap* destination, OBJ* object, ATTR* attribute, double factor) {
  if (!destination || destination->kind != kLWQ_BitmapBytes) return;
  RENDER_STATE& st = RENDER_state();
  RENDER_set_object(object, 1);
  st.s.attribute = attribute;
  PAINTREF* r = attribute ? ATTR_get_paint_ref(attribute) : nullptr;
  if (!r && object) r = object->group;
  if (!r) return;
  PAINT* p = PaintOf(r);
  bool drawn = false;
  if (p && PAI_is_vignette(p)) {
    if (VIGCALC_TVignette* view = ViewOf(p)) {
      std::uint8_t table[256];
      VIGCALC_opacity_ramp(view, 1.0, table, 0, 255, -1, -1);
      if (LWQ_TBitmap* b = RenderLevels(1, GeometryOf(r, p), VIGPAI_of(p)->profile, 0, 255, -1, -1, 1)) {
        CopyMapped(destination, b, table, false);
        drawn = true;
      }
    }
  }
  if (const ALFVIG* av = static_cast<const ALFVIG*>(r->alpha_vignette); av && !OverrideRecordOff()) {
    std::uint8_t table[256];
    ALFVIG_build_table(av, 1.0, table);
    if (LWQ_TBitmap* b = RenderLevels(2, av->vignette, av->profile, 0, 255, -1, -1, 1)) {
      CopyMapped(destination, b, table, drawn);
      drawn = true;
    }
  }
  double v = r->opacity * factor;
  if (p && PAI_is_solid(p)) v *= SOLID_of(p)->opacity;
  const int n = Byte(v);
  if (!drawn) {
    LWQ_BitmapFill(destination, n);
  } else if (n < 255) {
    const std::uint8_t* product = LWQ_ProductTable();
    for (int row = 0; row <= destination->lastRow - destination->firstRow; ++row) {
      std::uint8_t* out = destination->data + std::size_t(row) * std::size_t(destination->rowBytes);
      for (int c = 0; c <= destination->lastColumn - destination->firstColumn; ++c) out[c] = product[out[c] * 256 + n];
    }
  }
}

void RENDER_alpha_vignette_mask_bitmap(LWQ_TBitmap* destination, OBJ* object, ATTR* attribute, ALFVIG* av) {
  if (!destination || !av) return;
  RENDER_set_object(object, 1);
  RENDER_state().s.attribute = attribute;
  std::uint8_t table[256];
  ALFVIG_build_table(av, 1.0, table);
  if (LWQ_TBitmap* b = RenderLevels(2, av->vignette, av->profile, 0, 255, -1, -1, 1))
    CopyMapped(destination, b, table, false);
}

int RENDER_alloc_mask(int kind, VIG_MASK* mask, int force, int lowest, int highest, int below, int above) {
  if (!mask) return 0;
  LWQ_TBitmap* b = nullptr;
  const int fresh = RENDER_slot_acquire(kind, &b, force, lowest, highest, below, above);
  *mask = VIG_MASK{};
  mask->bitmap = b;
  mask->lowest = lowest;
  mask->highest = highest;
  mask->below = below;
  mask->above = above;
  mask->span = double(highest - lowest);
  COMPO_get_window(&mask->firstRow, &mask->endRow, &mask->firstColumn, &mask->endColumn);
  return fresh;
}

LWQ_TBitmap* RENDER_slot_render_vignette(int slot, void* vignette, OBJ* object, ATTR* attribute, int lowest,
                                         int highest, int force) {
  RENDER_STATE& st = RENDER_state();
  OBJ* savedObject = st.s.object;
  ATTR* savedAttribute = st.s.attribute;
  st.s.object = object;
  st.s.attribute = attribute;
  LWQ_TBitmap* b = RenderLevels(slot, static_cast<VIG*>(vignette), nullptr, lowest, highest, -1, -1, force);
  st.s.object = savedObject;
  st.s.attribute = savedAttribute;
  return b;
}

std::uint32_t RENDER_last_rgba_colour() { return RENDER_state().rgbaColour; }

void VIG_calc_ramp(PAINT* paint) {
  if (!paint || !PAI_is_vignette(paint)) return;
  VIGPAI* v = VIGPAI_of(paint);
  if ((paint->flags & PAI_RAMPS_COMPUTED) && v->ramp) return;
  if (!v->ramp) v->ramp = static_cast<std::uint32_t*>(KRN_calloc(256 * sizeof(std::uint32_t)));
  if (!v->byte_ramp) v->byte_ramp = static_cast<std::uint8_t*>(KRN_calloc(256));
  VIGCALC_rgba_ramp(ViewOf(paint), v->ramp, v->byte_ramp, 255);
  paint->flags |= PAI_RAMPS_COMPUTED;
}

// The vignette reader of the multi-ink tables, the release of a paint's view, and the ramp
// calculation the VIGNET paints' flag update runs.
void RENDER_install_vignette_reader() {
  MICM_set_vignette_reader(&ViewOf);
  VIGPAI_set_ramp_calculator(&VIG_calc_ramp);
  (void)kModule;
}
void RENDER_forget_vignette(void* paint) { ForgetView(paint); }

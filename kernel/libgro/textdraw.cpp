// Glyph rasterising.
#include "libgro/textdraw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ZADaduBase/LWQContour.h"
#include "compositing/compo.h"
#include "compositing/cvscan.h"
#include "fontdb/FontMapping.h"
#include "tools/attrtools.h"
#include "tools/render.h"
#include "ZADaduBase/LWQExceptionMode.h"
#include "compositing/worktime.h"
#include "model/superclass.h"
#include "tools/contour.h"
#include "tools/objrender.h"

namespace {

int32_t RoundHalfAway(double v) { return static_cast<int32_t>(std::round(v)); }

// The scan converter's state around one glyph: the renderer's pending path and settings are set
// aside and come back however the glyph ends.
struct ConverterScope {
  ConverterScope() { CVSCAN_save(1); }
  ~ConverterScope() { CVSCAN_restore(1); }
  ConverterScope(const ConverterScope&) = delete;
  ConverterScope& operator=(const ConverterScope&) = delete;
};

}  // namespace

std::uint8_t* FONT_rasterise_glyph(const FONTD_GLYPH_KEY* key) {
  const double sy = key->vs / 1000.0, sx = key->hs / 1000.0;
  int32_t vertical = 0;
  const GFGlyph g = fontdb_getGlyph(key->font, static_cast<uint32_t>(key->code), &vertical);
  if (!g.IsValid()) return nullptr;
  double ox = 0, oy = 0;
  if (vertical) {
    ox = -g.GetVerticalOriginX();
    oy = -g.GetVerticalOriginY();
  }
  const GRect& b = g.GetBoundingBox();
  // Device axes with y down: the walk's coefficients (table values for whole degrees).
  const double angle = key->rotation, slant = key->slant;
  const double c = FONTD_cos(angle), s = FONTD_sin(angle), t = FONTD_tan(slant);
  const double m = ((slant > 90 && slant < 270) || (slant > -270 && slant < -90)) ? -1.0 : 1.0;
  auto dev = [&](double X, double Y, double* dx, double* dy) {
    *dx = X * c * sx + Y * (c * t + s) * m * sy;
    *dy = X * s * sx + Y * (s * t - c) * m * sy;
  };
  double minx, miny, maxx, maxy;
  if (angle == 0 && slant == 0) {
    minx = (b.x0 + ox) * sx;
    maxx = (b.x1 + ox) * sx;
    miny = -(b.y1 + oy) * sy;
    maxy = -(b.y0 + oy) * sy;
  } else {
    minx = miny = 1e300;
    maxx = maxy = -1e300;
    const double X[4] = {b.x0, b.x1, b.x1, b.x0}, Y[4] = {b.y0, b.y0, b.y1, b.y1};
    for (int i = 0; i < 4; ++i) {
      double dx, dy;
      dev(X[i] + ox, Y[i] + oy, &dx, &dy);
      minx = std::min(minx, dx);
      maxx = std::max(maxx, dx);
      miny = std::min(miny, dy);
      maxy = std::max(maxy, dy);
    }
  }
  const double originH = -minx, originV = -miny;
  const double w = std::ceil(maxx - minx), h = std::ceil(maxy - miny);
  if (!(w >= 1 && h >= 1) || w > kFONT_MaxBitmapSide || h > kFONT_MaxBitmapSide) return nullptr;
  const int32_t width = static_cast<int32_t>(w), height = static_cast<int32_t>(h);

  // The outline goes through the renderer's scan converter: centre sampling under the non-zero
  // rule, over a clip of the bitmap's size.
  auto map = [&](GPoint p, float* x, float* y) {
    double dx, dy;
    dev(p.x + ox, p.y + oy, &dx, &dy);
    *x = static_cast<float>(dx + originH);
    *y = static_cast<float>(dy + originV);
  };
  std::uint8_t* block = nullptr;
  {
    const ConverterScope scope;
    CVSCAN_set_mode(2);
    CVSCAN_clear_grid();
    CVSCAN_set_flatness(0.25);
    CVSCAN_set_clip(0, height, 0, width);
    GOutlinePathReader r(g.GetOutline());
    bool broken = false, open = false;
    float startX = 0, startY = 0;
    // The converter fills the edges it is given: each contour is closed back to its start.
    auto close = [&] {
      if (open) CVSCAN_lineto(startX, startY);
      open = false;
    };
    while (!broken && r.Next()) {
      float x, y;
      switch (r.GetKind()) {
        case kGMoveTo:
          close();
          map(r.GetPoint(), &x, &y);
          CVSCAN_moveto(x, y);
          startX = x;
          startY = y;
          open = true;
          break;
        case kGLineTo:
          map(r.GetPoint(), &x, &y);
          CVSCAN_lineto(x, y);
          break;
        case kGCurveTo: {
          GPoint p1, p2, p3;
          r.GetCurve(p1, p2, p3);
          float x1, y1, x2, y2, x3, y3;
          map(p1, &x1, &y1);
          map(p2, &x2, &y2);
          map(p3, &x3, &y3);
          CVSCAN_curveto(x1, y1, x2, y2, x3, y3);
          break;
        }
        case kGClosePath:
          close();
          break;
        default:
          broken = true;
      }
    }
    close();
    if (broken) {
      CVSCAN_discard();
      return nullptr;
    }
    block = CVSCAN_take_bitmap(1);
  }
  if (!block) return nullptr;
  FONT_BITMAP head;
  std::memcpy(&head, block, sizeof head);
  head.origin_v = RoundHalfAway(originV);
  head.origin_h = RoundHalfAway(originH);
  std::memcpy(block, &head, sizeof head);
  return block;
}

static_assert(sizeof(FONT_BITMAP) == sizeof(CVSCAN_BITMAP), "the glyph block is the scan converter's block");

void FONT_install_rasteriser() { FONTD_set_rasteriser(&FONT_rasterise_glyph); }

namespace {
// The last paint given to the renderer for text items: the paint, its blend byte and overprint
// bit, and the opacity, valid until a null item clears it.
struct DrawerState {
  bool valid = false;
  PAINT_HANDLE* paint = nullptr;
  std::uint32_t blend = 0;
  bool overprint = false;
  double opacity = 1;
};
DrawerState gDrawer;
}  // namespace

namespace {

// The elements of an embedded graphic into the renderer, last first as the renderer draws
// children: contours join the current path, other objects draw themselves. False when the
// progress hook asked to stop.
bool DrawElements(OBJ* o) {
  if (WT_get_progress_hook()) return false;
  if (OBJ_is_contour(o)) {
    CNT_output_path(o, 0, 0);
    return true;
  }
  if (OBJ_is_cntobj(o) || OBJ_is_combi(o)) {
    OBJ* last = o->first_child;
    while (last && last->next) last = last->next;
    for (OBJ* c = last; c; c = c->previous)
      if (!DrawElements(c)) return false;
    return true;
  }
  RENDER_object(o);
  return true;
}

}  // namespace

void FONT_draw_item(const TXT_ITEM* item, PAINTREF* paint, double opacity) {
  if (!item) {
    gDrawer = DrawerState{};
    return;
  }
  if (!RENDER_attribute_active()) return;
  // Kernel errors of the drawing are raised as structured exceptions.
  const LWQ_TExceptionModeScope structured(0);
  if (paint) {
    // The item's own paint index and old paint mode replace the text paint's for this item.
    PAINT_HANDLE* use = item->paint ? item->paint : paint->paint;
    std::uint32_t blend = paint->flags & PAINTREF_BLEND_MASK;
    bool overprint = (paint->flags & PAINTREF_OVERPRINT) != 0;
    if (item->blend >= 0) {
      const int b = PAINTMODE_to_blend(item->blend);
      blend = b < 0 ? 0u : static_cast<std::uint32_t>(b) & PAINTREF_BLEND_MASK;
      overprint = PAINTMODE_overprint(item->blend) != 0;
    }
    // Without a valid last paint (the first item, or after a null item) the paint is given
    // again: the renderer may hold another item's paint since.
    const bool changed =
        !gDrawer.valid || use != gDrawer.paint || blend != gDrawer.blend || overprint != gDrawer.overprint;
    if (changed) {
      // The paint reference carries this item's values for this call only.
      PAINT_HANDLE* const savedPaint = paint->paint;
      const std::uint32_t savedFlags = paint->flags;
      paint->paint = use;
      paint->flags = (savedFlags & ~(PAINTREF_BLEND_MASK | PAINTREF_OVERPRINT)) | blend |
                     (overprint ? static_cast<std::uint32_t>(PAINTREF_OVERPRINT) : 0u);
      RENDER_set_paint(paint);
      RENDER_set_opacity(paint, opacity);
      paint->paint = savedPaint;
      paint->flags = savedFlags;
    } else if (opacity != gDrawer.opacity) {
      // The same paint with another opacity: only the opacity is passed.
      RENDER_set_opacity(paint, opacity);
    }
    gDrawer.valid = true;
    gDrawer.paint = use;
    gDrawer.blend = blend;
    gDrawer.overprint = overprint;
    gDrawer.opacity = opacity;
  } else {
    gDrawer = DrawerState{};
  }
  if (TXT_is_glyph(*item)) {
    LWQ_TMatrix device;
    int kind = 0;
    RENDER_get_transform(&device, &kind);
    FONTD_PLACED placed;
    FONTD_place_item(item, &placed, kind == 3 ? nullptr : &device);
    if (FONTD_draw_placed(&placed)) RENDER_fill_path();
    return;
  }
  if (TXT_is_embedded(*item)) {
    // The text's graphic of that number placed at the item's position and size, drawn element
    // by element into the current path; filled unless the progress hook stopped the drawing
    // (then what was drawn is dropped). A number that names no graphic draws nothing.
    OBJ* placed = FONTD_item_to_contours(item);
    if (!placed) return;
    const std::unique_ptr<OBJ, void (*)(OBJ*)> owner(placed, [](OBJ* o) { OBJ_delete(&o); });
    if (OBJ_is_refobj(placed)) {
      // An inline image draws as an image with its own colours under the text's paint, outside
      // the text's attribute: that is ended around it and begun again for the following items.
      if (WT_get_progress_hook()) return;
      ATTR* text = RENDER_get_attribute();
      RENDER_end_attribute();
      auto again = [text] {
        RENDER_begin_attribute(text);
        gDrawer = DrawerState{};
      };
      try {
        REFOBJ_draw(placed, text);
      } catch (...) {
        again();
        throw;
      }
      again();
      return;
    }
    RENDER_set_fill_rule(1);
    if (DrawElements(placed))
      RENDER_fill_path();
    else
      CVSCAN_discard();
    return;
  }
  if (TXT_is_rule(*item)) {
    // The rule's rectangle, as its box gives it; a rule whose ends differ in both directions
    // draws nothing.
    FONTD_BOX box;
    if (!FONTD_item_box(item, &box)) return;
    RENDER_set_fill_rule(1);
    FONTD_draw_rule(static_cast<int>(box.ymin), static_cast<int>(box.ymax), static_cast<int>(box.xmin),
                    static_cast<int>(box.xmax));
    RENDER_fill_path();
  }
}

std::size_t FONT_take_glyph(std::size_t capacity, const FONTD_GLYPH_KEY* key, std::uint8_t* destination) {
  // The block is freed however the copy ends.
  const std::unique_ptr<std::uint8_t, decltype(&std::free)> block(key ? FONT_rasterise_glyph(key) : nullptr,
                                                                  &std::free);
  if (!block) return 0;
  std::uint64_t size = 0;
  std::memcpy(&size, block.get(), sizeof size);
  std::size_t taken = 0;
  // A block larger than the slot is not cached: the glyph is then drawn from its outline.
  if (destination && size <= capacity) {
    std::memcpy(destination, block.get(), static_cast<std::size_t>(size));
    taken = static_cast<std::size_t>(size);
  }
  return taken;
}

void FONT_transformed_move_to(float x, float y) {
  COMPO_transform_point(&x, &y);
  LWQ_ContourMoveTo(x, y);
}

void FONT_transformed_line_to(float x, float y) {
  COMPO_transform_point(&x, &y);
  LWQ_ContourLineTo(x, y);
}

// Glyph rasterising.
#include "libgro/textdraw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fontdb/FontMapping.h"
#include "tools/render.h"

namespace {

struct Edge {
  double x0, y0, x1, y1;
};

struct Flattener {
  std::vector<Edge>* edges;
  double cx = 0, cy = 0, sx = 0, sy = 0;
  bool open = false;
  void Line(double x, double y) {
    if (y != cy) edges->push_back(Edge{cx, cy, x, y});
    cx = x;
    cy = y;
  }
  void Close() {
    if (open) Line(sx, sy);
    open = false;
  }
};

int32_t RoundHalfAway(double v) { return static_cast<int32_t>(std::round(v)); }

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

  // Flatten the outline into edges of device space.
  std::vector<Edge> edges;
  Flattener f{&edges};
  auto map = [&](GPoint p, double* x, double* y) {
    dev(p.x + ox, p.y + oy, x, y);
    *x += originH;
    *y += originV;
  };
  GOutlinePathReader r(g.GetOutline());
  while (r.Next()) {
    double x, y;
    switch (r.GetKind()) {
      case kGMoveTo:
        f.Close();
        map(r.GetPoint(), &x, &y);
        f.cx = f.sx = x;
        f.cy = f.sy = y;
        f.open = true;
        break;
      case kGLineTo:
        map(r.GetPoint(), &x, &y);
        f.Line(x, y);
        break;
      case kGCurveTo: {
        GPoint p1, p2, p3;
        r.GetCurve(p1, p2, p3);
        double x1, y1, x2, y2, x3, y3;
        map(p1, &x1, &y1);
        map(p2, &x2, &y2);
        map(p3, &x3, &y3);
        const double x0 = f.cx, y0 = f.cy;
        const double len = std::hypot(x1 - x0, y1 - y0) + std::hypot(x2 - x1, y2 - y1) + std::hypot(x3 - x2, y3 - y2);
        const int n = std::clamp(static_cast<int>(std::ceil(len / 0.5)), 2, 256);
        for (int i = 1; i <= n; ++i) {
          const double u = static_cast<double>(i) / n, v = 1 - u;
          f.Line(v * v * v * x0 + 3 * v * v * u * x1 + 3 * v * u * u * x2 + u * u * u * x3,
                 v * v * v * y0 + 3 * v * v * u * y1 + 3 * v * u * u * y2 + u * u * u * y3);
        }
        break;
      }
      case kGClosePath:
        f.Close();
        break;
      default:
        return nullptr;
    }
  }
  f.Close();

  const std::uint64_t size =
      sizeof(FONT_BITMAP) + static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  std::uint8_t* block = static_cast<std::uint8_t*>(std::calloc(1, static_cast<size_t>(size)));
  if (!block) return nullptr;
  FONT_BITMAP head{size, RoundHalfAway(originV), RoundHalfAway(originH), width, height};
  std::memcpy(block, &head, sizeof head);
  std::uint8_t* rows = block + sizeof(FONT_BITMAP);
  // Scan lines through the pixel centres: the crossings with their winding directions.
  std::vector<std::pair<double, int>> cross;
  for (int32_t row = 0; row < height; ++row) {
    const double yc = row + 0.5;
    cross.clear();
    for (const Edge& e : edges) {
      const bool down = e.y1 > e.y0;
      const double lo = down ? e.y0 : e.y1, hi = down ? e.y1 : e.y0;
      if (yc < lo || yc >= hi) continue;
      const double x = e.x0 + (yc - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0);
      cross.emplace_back(x, down ? 1 : -1);
    }
    std::sort(cross.begin(), cross.end());
    int winding = 0;
    for (size_t i = 0; i + 1 < cross.size(); ++i) {
      winding += cross[i].second;
      if (winding == 0) continue;
      const int32_t from = std::max<int32_t>(0, static_cast<int32_t>(std::ceil(cross[i].first - 0.5)));
      const int32_t to = std::min<int32_t>(width - 1, static_cast<int32_t>(std::ceil(cross[i + 1].first - 0.5)) - 1);
      for (int32_t x = from; x <= to; ++x) rows[static_cast<size_t>(row) * width + x] = 255;
    }
  }
  return block;
}

void FONT_install_rasteriser() { FONTD_set_rasteriser(&FONT_rasterise_glyph); }

namespace {
// The drawer's cached state: the paint reference and opacity last made current.
struct DrawerState {
  PAINTREF* paint = nullptr;
  double opacity = -1;
};
DrawerState gDrawer;
}  // namespace

void TEXT_draw_item(const TXT_ITEM* item, PAINTREF* paint, double opacity) {
  if (!item) {
    gDrawer = DrawerState{};
    return;
  }
  if (!RENDER_attribute_active()) return;
  if (paint && (paint != gDrawer.paint || opacity != gDrawer.opacity)) {
    RENDER_set_opacity(paint, opacity);
    gDrawer.paint = paint;
    gDrawer.opacity = opacity;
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

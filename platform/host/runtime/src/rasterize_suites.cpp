// "AI Rasterize Suite": the host turns art into a raster art object. This host's rasteriser is
// small: it fills every filled path (curves, compound paths, even-odd or non-zero winding) with
// the path's fill colour, in paint order, through Cairo coverage masks; it draws no strokes,
// gradients or transparency. Anti-aliasing levels below 4 sample pixel centres, 4 and up smooth
// the edges. Without alpha the art lies on white paper; "CMYK with alpha" (type 5) starts
// transparent and keeps the coverage in an alpha channel stored first in each pixel. The suite
// also gives the bounds of an art set and makes the clipping group of a raster and the outline of
// the art it was made from (CreateMask).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <cairo.h>

#include "host_internal.h"
#include "qxhost/ai_suites.h"
#include "qxhost/document.h"

namespace qxhost {
namespace {

constexpr double kMaxResolution = 2400;
constexpr uint64_t kMaxRasterBytes = uint64_t(256) << 20;

struct Canvas {
  AIRealRect area{};  // page coordinates covered (left, top, right, bottom)
  double scale = 1;   // pixels per point
  int32_t width = 0, height = 0, channels = 0;
  bool rgb = false, gray = false;
  bool alpha = false;              // channel 0 is the coverage; the colour channels follow
  bool smooth = false;             // anti-aliased edges
  std::vector<std::string> spots;  // spot channels after the four process channels
  std::vector<uint8_t> pixels;
};

// The ink amounts (0 none, 1 full) of a colour in the canvas's channels.
bool InkAmounts(const Canvas& c, const AIColor& color, std::vector<double>& inks) {
  inks.assign(std::size_t(c.rgb ? 4 : c.channels), 0.0);
  if (c.rgb && inks.size() < 4) inks.resize(4, 0.0);
  auto setCmyk = [&](double cy, double m, double y, double k) {
    if (c.gray) {
      inks[0] = std::clamp(0.3 * cy + 0.59 * m + 0.11 * y + k, 0.0, 1.0);
      return;
    }
    inks[0] = cy;
    inks[1] = m;
    inks[2] = y;
    inks[3] = k;
  };
  switch (color.kind) {
    case kGrayColor:
      setCmyk(0, 0, 0, color.c.g.gray);
      return true;
    case kFourColor:
      setCmyk(color.c.f.cyan, color.c.f.magenta, color.c.f.yellow, color.c.f.black);
      return true;
    case kThreeColor:
      setCmyk(1 - color.c.rgb.red, 1 - color.c.rgb.green, 1 - color.c.rgb.blue, 0);
      return true;
    case kCustomColor: {
      auto* custom = reinterpret_cast<CustomColor*>(color.c.c.color);
      Document* d = currentDoc();
      if (!d || !d->isLiveCustomColor(custom)) return false;
      const double amount = std::clamp(1.0 - color.c.c.tint, 0.0, 1.0);
      auto it = std::find(c.spots.begin(), c.spots.end(), custom->name);
      if (it != c.spots.end()) {
        inks[std::size_t(4 + (it - c.spots.begin()))] = amount;
        return true;
      }
      const AICustomColor& rec = custom->rec;
      if (rec.kind == kCustomFourColor)
        setCmyk(rec.c.f.cyan * amount, rec.c.f.magenta * amount, rec.c.f.yellow * amount, rec.c.f.black * amount);
      else if (rec.kind == kCustomThreeColor)
        setCmyk((1 - rec.c.rgb.red) * amount, (1 - rec.c.rgb.green) * amount, (1 - rec.c.rgb.blue) * amount, 0);
      else
        return false;
      return true;
    }
    default:
      return false;  // patterns, gradients, none: not drawn here
  }
}

// The geometry of a path, or of the paths of a compound path, in canvas pixels.
void AddGeometry(cairo_t* cr, const Canvas& c, const Art& a, int depth) {
  if (depth > 64 || !a.alive) return;
  auto x = [&](double h) { return (h - c.area.left) * c.scale; };
  auto y = [&](double v) { return (c.area.top - v) * c.scale; };
  if (a.type == kPathArt) {
    const auto& s = a.segments;
    if (s.empty()) return;
    cairo_move_to(cr, x(s[0].p.h), y(s[0].p.v));
    const std::size_t n = s.size();
    for (std::size_t i = 1; i < n + (a.closed ? 1 : 0); ++i) {
      const AIPathSegment& from = s[i - 1];
      const AIPathSegment& to = s[i % n];
      cairo_curve_to(cr, x(from.out.h), y(from.out.v), x(to.in.h), y(to.in.v), x(to.p.h), y(to.p.v));
    }
    cairo_close_path(cr);  // a fill closes an open path too
    return;
  }
  for (const Art* child : a.children) AddGeometry(cr, c, *child, depth + 1);
}

// Fills the art's outline with the inks: every channel moves towards the ink by the coverage;
// with alpha the coverage adds to the opacity and the colours are those of the mix.
void FillArt(Canvas& c, const Art& a, bool evenOdd, const std::vector<double>& inks) {
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, c.width, c.height);
  if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(mask);
    return;
  }
  cairo_t* cr = cairo_create(mask);
  cairo_set_antialias(cr, c.smooth ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  AddGeometry(cr, c, a, 0);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(mask);
  const unsigned char* cov = cairo_image_surface_get_data(mask);
  const int stride = cairo_image_surface_get_stride(mask);
  const int colours = c.channels - (c.alpha ? 1 : 0);
  std::vector<double> px(static_cast<std::size_t>(colours));
  if (c.rgb) {
    const double k = inks[3];
    for (int i = 0; i < 3; ++i) px[std::size_t(i)] = 255 * (1 - inks[std::size_t(i)]) * (1 - k);
  } else {
    for (int i = 0; i < colours; ++i) px[std::size_t(i)] = 255 * inks[std::size_t(i)];
  }
  for (int32_t yy = 0; yy < c.height; ++yy)
    for (int32_t xx = 0; xx < c.width; ++xx) {
      const double f = cov[std::size_t(yy) * std::size_t(stride) + std::size_t(xx)] / 255.0;
      if (f <= 0) continue;
      uint8_t* p =
          c.pixels.data() + (std::size_t(yy) * std::size_t(c.width) + std::size_t(xx)) * std::size_t(c.channels);
      if (c.alpha) {
        const double before = p[0] / 255.0;
        const double after = f + before * (1 - f);
        p[0] = uint8_t(std::lround(255 * after));
        for (int i = 0; i < colours; ++i) {
          const double mixed = (p[1 + i] * before * (1 - f) + px[std::size_t(i)] * f) / after;
          p[1 + i] = uint8_t(std::lround(std::clamp(mixed, 0.0, 255.0)));
        }
      } else {
        for (int i = 0; i < colours; ++i)
          p[i] = uint8_t(std::lround(std::clamp(p[i] * (1 - f) + px[std::size_t(i)] * f, 0.0, 255.0)));
      }
    }
  cairo_surface_destroy(mask);
}

bool Hidden(const Art& a) { return (a.attrs & kArtHidden) != 0; }

// Paints art and its children, those below first (the host lists children topmost first).
void Paint(Canvas& c, const Document& d, const Art& a, int depth) {
  if (!a.alive || Hidden(a) || depth > 64) return;
  if (a.layer && !a.layer->visible) return;
  if (a.type == kPathArt || a.type == kCompoundPathArt) {
    std::vector<double> inks;
    (void)d;
    if (a.style.fillPaint && InkAmounts(c, a.style.fill.color, inks)) FillArt(c, a, a.style.evenodd != 0, inks);
    return;
  }
  for (auto it = a.children.rbegin(); it != a.children.rend(); ++it) Paint(c, d, **it, depth + 1);
}

void CollectSpots(const Art& a, std::vector<std::string>& spots, int depth) {
  if (!a.alive || depth > 64) return;
  if ((a.type == kPathArt || a.type == kCompoundPathArt) && a.style.fillPaint &&
      a.style.fill.color.kind == kCustomColor) {
    auto* custom = reinterpret_cast<CustomColor*>(a.style.fill.color.c.c.color);
    Document* d = currentDoc();
    if (d && d->isLiveCustomColor(custom) && (custom->rec.flags & kCustomSpotColor) &&
        std::find(spots.begin(), spots.end(), custom->name) == spots.end())
      spots.push_back(custom->name);
  }
  for (const Art* child : a.children) CollectSpots(*child, spots, depth + 1);
}

bool EmptyRect(const AIRealRect& r) { return r.right <= r.left || r.top <= r.bottom; }

AIErr RasterizeArts(Document& d, const std::vector<const Art*>& arts, const AIRasterizeSettings* s,
                    const AIRealRect* given, ASInt16 paintOrder, AIArtHandle prep, AIArtHandle* out) {
  if (!s || !out) return kBadParameterErr;
  *out = nullptr;
  if (!(s->resolution > 0) || s->resolution > kMaxResolution) return kBadParameterErr;
  if (s->type != kRasterizeRGB && s->type != kRasterizeCMYK && s->type != kRasterizeGrayscale &&
      s->type != kRasterizeACMYK)
    return kBadParameterErr;
  Canvas c;
  if (given) {
    c.area = *given;
  } else {
    bool any = false;
    for (const Art* a : arts) {
      AIRealRect r = d.bounds(*a);
      if (EmptyRect(r)) continue;
      if (!any) {
        c.area = r;
        any = true;
      } else {
        c.area = {std::min(c.area.left, r.left), std::max(c.area.top, r.top), std::max(c.area.right, r.right),
                  std::min(c.area.bottom, r.bottom)};
      }
    }
  }
  if (EmptyRect(c.area)) return kBadParameterErr;
  c.scale = s->resolution / 72.0;
  const double w = std::ceil((c.area.right - c.area.left) * c.scale - 1e-9);
  const double h = std::ceil((c.area.top - c.area.bottom) * c.scale - 1e-9);
  if (w < 1 || h < 1 || w > 65535 || h > 65535) return kBadParameterErr;
  c.width = int32_t(w);
  c.height = int32_t(h);
  c.rgb = s->type == kRasterizeRGB;
  c.gray = s->type == kRasterizeGrayscale;
  c.alpha = s->type == kRasterizeACMYK;
  c.smooth = s->antialiasing >= 4;
  c.channels = c.rgb ? 3 : c.gray ? 1 : 4;
  if ((s->type == kRasterizeCMYK || c.alpha) && s->preserveSpotColors &&
      (s->options & (kRasterizeSpotColors | kRasterizeNChannel))) {
    for (const Art* a : arts) CollectSpots(*a, c.spots, 0);
    c.channels += int32_t(c.spots.size());
  }
  if (c.alpha) ++c.channels;
  if (c.channels > 40) return kBadParameterErr;
  const uint64_t bytes = uint64_t(c.width) * uint64_t(c.height) * uint64_t(c.channels);
  if (bytes > kMaxRasterBytes) return kBadParameterErr;
  // White paper: no ink, full light; with alpha nothing at all.
  c.pixels.assign(std::size_t(bytes), c.rgb ? 255 : 0);
  // In paint order: art of lower layers first, then as the caller listed it.
  std::vector<const Art*> ordered(arts);
  auto layerIndex = [&](const Art* a) {
    const Layer* l = d.layerOf(*a);
    while (l && l->parent) l = l->parent;
    auto it = std::find(d.layers.begin(), d.layers.end(), l);
    return it - d.layers.begin();
  };
  std::stable_sort(ordered.begin(), ordered.end(),
                   [&](const Art* x, const Art* y) { return layerIndex(x) > layerIndex(y); });
  for (const Art* a : ordered) Paint(c, d, *a, 0);

  Art* prepArt = prep ? artOf(prep) : nullptr;
  if (prep && !prepArt) return kAIBadArtErr;
  Art* raster = nullptr;
  if (AIErr e = d.newArt(kRasterArt, paintOrder, prepArt, &raster)) return e;
  AIRasterRecord& rec = raster->raster;
  rec = AIRasterRecord{};
  rec.bounds = AIRect{0, 0, c.width, c.height};
  rec.byteWidth = c.width * c.channels;
  rec.bitsPerPixel = ASInt16(8 * c.channels);
  rec.colorSpace = ASInt16((c.rgb             ? kRGBColorSpace
                            : c.gray          ? kGrayColorSpace
                            : c.spots.empty() ? kCMYKColorSpace
                                              : kNChannelColorSpace) |
                           (c.alpha ? kColorSpaceHasAlpha : 0));
  rec.originalColorSpace = rec.colorSpace;
  raster->pixels = std::move(c.pixels);
  raster->colorants.clear();
  if (!c.spots.empty()) {
    raster->colorants = {"Cyan", "Magenta", "Yellow", "Black"};
    raster->colorants.insert(raster->colorants.end(), c.spots.begin(), c.spots.end());
  }
  // Pixel (0, 0) is the top-left corner of the area; rows go down the page.
  const double step = 1.0 / c.scale;
  raster->matrix = AIRealMatrix{AIReal(step), 0, 0, AIReal(-step), c.area.left, c.area.top};
  d.touch(*raster);
  *out = handleOf(raster);
  return kNoErr;
}

// The arts of a set, live ones only; false when the set cannot be read.
bool SetArts(AIArtSet set, std::vector<Art*>& arts) {
  auto* sets = hostBlock<AIArtSetSuite>(kAIArtSetSuite, kAIArtSetSuiteVersion);
  size_t count = 0;
  if (!sets || !set || sets->CountArtSet(set, &count) != kNoErr) return false;
  for (size_t i = 0; i < count; ++i) {
    AIArtHandle h = nullptr;
    if (sets->IndexArtSet(set, i, &h) != kNoErr) return false;
    if (Art* a = artOf(h)) arts.push_back(a);
  }
  return true;
}

// The outline of art: an unpainted clipping copy of every visible path below it (guides left
// out), into the compound path.
void CollectOutline(Document& d, const Art& a, Art& compound, int depth) {
  if (!a.alive || Hidden(a) || depth > 64) return;
  if (a.type == kPathArt) {
    if (a.guide) return;
    Art& copy = d.addPath(compound, a.segments, a.closed);
    copy.style = a.style;
    copy.style.fillPaint = false;
    copy.style.strokePaint = false;
    copy.style.clip = true;
    return;
  }
  for (const Art* child : a.children) CollectOutline(d, *child, compound, depth + 1);
}

// A colour painted at an opacity over white, as an opaque colour: ink amounts scaled by the
// opacity, an RGB colour moved towards white.
void FlattenColour(AIColor& c, AIReal opacity) {
  switch (c.kind) {
    case kGrayColor:
      c.c.g.gray *= opacity;
      break;
    case kFourColor:
      c.c.f.cyan *= opacity, c.c.f.magenta *= opacity, c.c.f.yellow *= opacity, c.c.f.black *= opacity;
      break;
    case kThreeColor:
      c.c.rgb.red = 1 - (1 - c.c.rgb.red) * opacity;
      c.c.rgb.green = 1 - (1 - c.c.rgb.green) * opacity;
      c.c.rgb.blue = 1 - (1 - c.c.rgb.blue) * opacity;
      break;
    case kCustomColor:
      c.c.c.tint = 1 - (1 - c.c.c.tint) * opacity;  // tint 0 is full ink
      break;
    default:
      break;  // gradients, patterns and none keep their paint
  }
}

// Art without transparency: the opacity of every art, times those above it, goes into the
// colours of its paths and mesh vertices; blending modes become normal, groups neither
// isolated nor knockout, and opacity masks go.
void FlattenTransparency(Document& d, Art& a, AIReal opacity, int depth) {
  if (depth > 64) return;
  opacity *= std::clamp<AIReal>(a.opacity, 0, 1);
  a.opacity = 1;
  a.blendMode = 0;
  a.isolated = false;
  a.knockout = 0;
  a.mask = nullptr;
  if (opacity < 1) {
    if (a.type == kPathArt || a.type == kCompoundPathArt) {
      FlattenColour(a.style.fill.color, opacity);
      FlattenColour(a.style.stroke.color, opacity);
    }
    for (PaintField& f : a.paintFields) {
      FlattenColour(f.fillStyle.color, opacity);
      FlattenColour(f.strokeStyle.color, opacity);
    }
    for (AIColor& c : a.meshColors) FlattenColour(c, opacity);
  }
  for (Art* child : a.children) FlattenTransparency(d, *child, opacity, depth + 1);
  d.touch(a);
}

}  // namespace

void installFlattenerSuite() {
  auto* b = hostBlock<AIMaskFlattenerSuite>(kAIMaskFlattenerSuite, kAIMaskFlattenerSuiteVersion);
  if (!b) return;
  // Copies of the set's arts placed relative to prep, flattened: what they paint, opaque. The
  // options asked are recorded with the document; this host flattens every art to vectors,
  // whatever the balance and resolutions.
  b->FlattenArt = [](AIArtSet set, const AIFlatteningOptions* options, ASInt16 order, AIArtHandle prep) -> AIErr {
    Document* d = currentDoc();
    if (!d) return kNoDocumentErr;
    if (!options) return kBadParameterErr;
    Art* target = artOf(prep);
    if (!target) return kAIBadArtErr;
    std::vector<Art*> arts;
    if (!SetArts(set, arts)) return kBadParameterErr;
    d->flattenings.push_back(Document::Flattening{*options, order, arts.size()});
    for (Art* a : arts) {
      Art* copy = nullptr;
      if (AIErr e = d->duplicateArt(a, order, target, &copy)) return e;
      FlattenTransparency(*d, *copy, 1, 0);
    }
    return kNoErr;
  };
}

void installRasterizeSuites() {
  auto* b = hostBlock<AIRasterizeSuite>(kAIRasterizeSuite, kAIRasterizeSuiteVersion);
  if (!b) return;
  b->Rasterize = [](AIArtSet set, const AIRasterizeSettings* s, const AIRealRect* bounds, ASInt16 order,
                    AIArtHandle prep, AIArtHandle* out) -> AIErr {
    Document* d = currentDoc();
    if (!d) return kNoDocumentErr;
    auto* sets = hostBlock<AIArtSetSuite>(kAIArtSetSuite, kAIArtSetSuiteVersion);
    size_t count = 0;
    if (!sets || !set || sets->CountArtSet(set, &count) != kNoErr) return kBadParameterErr;
    std::vector<const Art*> arts;
    for (size_t i = 0; i < count; ++i) {
      AIArtHandle h = nullptr;
      if (sets->IndexArtSet(set, i, &h) != kNoErr) return kBadParameterErr;
      if (const Art* a = artOf(h)) arts.push_back(a);
    }
    if (arts.empty()) return kBadParameterErr;
    return RasterizeArts(*d, arts, s, bounds, order, prep, out);
  };
  b->RasterizeDocument = [](const AIRasterizeSettings* s, ASInt16 order, AIArtHandle prep, AIArtHandle* out) -> AIErr {
    Document* d = currentDoc();
    if (!d) return kNoDocumentErr;
    // Every visible layer, the bottom one first.
    std::vector<const Art*> arts;
    for (auto it = d->layers.rbegin(); it != d->layers.rend(); ++it)
      if ((*it)->alive && (*it)->visible && (*it)->group) arts.push_back((*it)->group);
    return RasterizeArts(*d, arts, s, nullptr, order, prep, out);
  };
  // The bounds of the set's art (the crop box plays no part in this host).
  b->ComputeArtBounds = [](AIArtSet set, AIRealRect* bounds, AIBoolean) -> AIErr {
    Document* d = currentDoc();
    if (!d) return kNoDocumentErr;
    if (!bounds) return kBadParameterErr;
    std::vector<Art*> arts;
    if (!SetArts(set, arts) || arts.empty()) return kBadParameterErr;
    bool any = false;
    AIRealRect all{0, 0, 0, 0};
    for (const Art* a : arts) {
      const AIRealRect r = d->bounds(*a);
      if (EmptyRect(r)) continue;
      all = any ? AIRealRect{std::min(all.left, r.left), std::max(all.top, r.top), std::max(all.right, r.right),
                             std::min(all.bottom, r.bottom)}
                : r;
      any = true;
    }
    *bounds = all;
    return kNoErr;
  };
  // A clipping group placed relative to the raster: the outline of the set's art (one compound
  // path of copies of its paths, the group's clip) above the raster, which moves into it.
  b->CreateMask = [](AIArtSet set, ASInt16 order, AIArtHandle placedRaster, AIArtHandle* group) -> AIErr {
    Document* d = currentDoc();
    if (!d) return kNoDocumentErr;
    if (!group) return kBadParameterErr;
    *group = nullptr;
    Art* raster = artOf(placedRaster);
    if (!raster || raster->type != kRasterArt) return kAIBadArtErr;
    std::vector<Art*> arts;
    if (!SetArts(set, arts) || arts.empty()) return kBadParameterErr;
    Art* g = nullptr;
    if (AIErr e = d->newArt(kGroupArt, order, raster, &g)) return e;
    Art* compound = nullptr;
    if (AIErr e = d->newArt(kCompoundPathArt, kPlaceInsideOnTop, g, &compound)) return e;
    for (const Art* a : arts) CollectOutline(*d, *a, *compound, 0);
    compound->attrs |= kArtIsClipMask;
    compound->style.clip = true;
    compound->style.fillPaint = false;
    compound->style.strokePaint = false;
    if (AIErr e = d->reorderArt(raster, kPlaceInsideOnBottom, g)) return e;
    g->clipped = true;
    d->touch(*g);
    *group = handleOf(g);
    return kNoErr;
  };
}

}  // namespace qxhost

// "AI Rasterize Suite": the host turns art into a raster art object. This host's rasteriser is
// deliberately small: it paints the bounding box of every filled path with the path's fill
// colour, in paint order, on white paper. That is enough for callers that need a raster of the
// document's colours and sizes (previews); it draws no curves, strokes or transparency.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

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

void FillBox(Canvas& c, const AIRealRect& box, const std::vector<double>& inks) {
  // A pixel is covered when its centre lies inside the box.
  auto column = [&](double x) { return (x - c.area.left) * c.scale - 0.5; };
  auto row = [&](double y) { return (c.area.top - y) * c.scale - 0.5; };
  const int32_t x0 = std::max<int32_t>(0, int32_t(std::ceil(column(std::min(box.left, box.right)))));
  const int32_t x1 = std::min<int32_t>(c.width - 1, int32_t(std::floor(column(std::max(box.left, box.right)))));
  const int32_t y0 = std::max<int32_t>(0, int32_t(std::ceil(row(std::max(box.top, box.bottom)))));
  const int32_t y1 = std::min<int32_t>(c.height - 1, int32_t(std::floor(row(std::min(box.top, box.bottom)))));
  if (x0 > x1 || y0 > y1) return;
  std::vector<uint8_t> px(std::size_t(c.channels));
  if (c.rgb) {
    const double k = inks[3];
    for (int i = 0; i < 3; ++i) px[std::size_t(i)] = uint8_t(std::lround(255 * (1 - inks[std::size_t(i)]) * (1 - k)));
  } else {
    for (int i = 0; i < c.channels; ++i) px[std::size_t(i)] = uint8_t(std::lround(255 * inks[std::size_t(i)]));
  }
  for (int32_t y = y0; y <= y1; ++y)
    for (int32_t x = x0; x <= x1; ++x)
      std::copy(px.begin(), px.end(),
                c.pixels.begin() + (std::size_t(y) * std::size_t(c.width) + std::size_t(x)) * px.size());
}

bool Hidden(const Art& a) { return (a.attrs & kArtHidden) != 0; }

// Paints art and its children, those below first (the host lists children topmost first).
void Paint(Canvas& c, const Document& d, const Art& a, int depth) {
  if (!a.alive || Hidden(a) || depth > 64) return;
  if (a.layer && !a.layer->visible) return;
  if (a.type == kPathArt || a.type == kCompoundPathArt) {
    std::vector<double> inks;
    if (a.style.fillPaint && InkAmounts(c, a.style.fill.color, inks)) FillBox(c, d.bounds(a), inks);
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
  if (s->type != kRasterizeRGB && s->type != kRasterizeCMYK && s->type != kRasterizeGrayscale) return kBadParameterErr;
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
  c.channels = c.rgb ? 3 : c.gray ? 1 : 4;
  if (s->type == kRasterizeCMYK && s->preserveSpotColors &&
      (s->options & (kRasterizeSpotColors | kRasterizeNChannel))) {
    for (const Art* a : arts) CollectSpots(*a, c.spots, 0);
    c.channels += int32_t(c.spots.size());
  }
  if (c.channels > 40) return kBadParameterErr;
  const uint64_t bytes = uint64_t(c.width) * uint64_t(c.height) * uint64_t(c.channels);
  if (bytes > kMaxRasterBytes) return kBadParameterErr;
  // White paper: no ink, full light.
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
  rec.colorSpace = c.rgb             ? kRGBColorSpace
                   : c.gray          ? kGrayColorSpace
                   : c.spots.empty() ? kCMYKColorSpace
                                     : kNChannelColorSpace;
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

}  // namespace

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
}

}  // namespace qxhost

#include "QuorPreview.h"

#include <curvallo_curve.h>
#include <curvallo_definition.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "QuorPlugin.h"
#include "compositing/compo.h"
#include "compositing/vigmask.h"
#include "compositing/visu.h"
#include "document/settings.h"
#include "model/ink.h"
#include "model/layer.h"
#include "model/object.h"
#include "model/objbox.h"
#include "model/quor_docobj.h"
#include "model/ptra.h"
#include "model/tags.h"
#include "tools/cocosfm.h"
#include "tools/curdoc.h"
#include "tools/dcache.h"
#include "tools/glyphcache.h"
#include "tools/objrender.h"
#include "tools/preview.h"
#include "tools/proofwin.h"
#include "tools/render.h"
#include "tools/renderpool.h"
#include "tools/seprec.h"
#include "tools/solid.h"
#include "model/paint.h"

QuorPreviewState& QuorPreview_State() {
  static QuorPreviewState state;
  return state;
}

namespace {

QuorPreviewState& P() { return QuorPreview_State(); }

// Pixels of all planes of one tile, the colour tile included: what one render holds at once.
constexpr int64_t kScratchBytes = int64_t(4) << 20;

INK* InkOf(SEP_RECORD* s) { return s->own_ink ? s->own_ink : SEP_first_ink(s); }

template <class F>
void ForEachInk(SEP_RECORD* s, F f) {
  if (s->own_ink) f(s->own_ink);
  for (int i = 0; i < PTRA_count(s->inks); ++i)
    if (INK* ink = static_cast<INK*>(PTRA_get(s->inks, i)); ink && ink != s->own_ink) f(ink);
}

bool SwitchedOn(const SEP_RECORD* s) { return SEP_in_mask(s, 1) != 0; }

// The axis-aligned map of the view rectangle onto the device rectangle.
LWQ_TMatrix ViewMatrix(int32_t top, int32_t bottom, int32_t left, int32_t right, const QuorDocRect& v) {
  LWQ_TMatrix m;
  const float x0 = float(v.x0), x1 = float(v.x1), y0 = float(v.y0), y1 = float(v.y1);
  m.a = (x1 != x0) ? (right - left) / double(x1 - x0) : 1;
  m.d = (y1 != y0) ? (bottom - top) / double(y1 - y0) : 1;
  m.b = m.c = 0;
  m.tx = right - m.a * x1;
  m.ty = bottom - m.d * y1;
  return m;
}

// The map scaled by 2^n (the antialiased tile).
LWQ_TMatrix Scaled(const LWQ_TMatrix& m, int n) {
  LWQ_TMatrix s = m;
  const double f = double(1 << n);
  s.a *= f, s.b *= f, s.c *= f, s.d *= f, s.tx *= f, s.ty *= f;
  return s;
}

// Renders the job into the planes of a multi-ink buffer of the (scaled) tile, one plane per
// separation of the list in order, 0 no ink to 255 full ink.
//
// An aliased render (one sample a pixel) paints, for paths filled and stroked, every pixel they
// touch, PDF's rule for aliased output, so hairlines and small shapes keep their coverage; glyphs
// (text objects and the outlines made of shown text) take the pixels whose centres they hold,
// as PDF renderers fill aliased text. Otherwise (an antialiased tile of 2^n samples a pixel side,
// a grid of samples whose mean is measured) every shape takes the samples whose centres it holds,
// so that the mean is the shape's share of the pixel.
//
// A render of an area tile after tile passes the area's band index (BandIndex): each tile then
// walks only the objects that can reach its rows.
//
// The vignettes' noise of the tile starts from the tile's first row: a tile's pixels are the same
// whichever tiles were drawn before it, and in whatever order.
void RenderPlanes(OBJ* doc, const LWQ_TMatrix& m, int level, PBUF* buffer, PTRA* separations, bool aliased,
                  RENDER_TObjectFilter filter = nullptr, RENDER_BAND_INDEX* bands = nullptr) {
  PBUF_clear(buffer);
  VIG_noise_seed_row(buffer->y0);
  RENDER_SCOPE scope;
  struct Bands {
    RENDER_BAND_INDEX* saved;
    explicit Bands(RENDER_BAND_INDEX* index) : saved(RENDER_set_band_index(index)) {}
    ~Bands() { RENDER_set_band_index(saved); }
    Bands(const Bands&) = delete;
    Bands& operator=(const Bands&) = delete;
  } bandIndex(bands);
  struct ScanMode {
    int saved = COMPO_get_scan_mode();
    explicit ScanMode(int mode) { COMPO_set_scan_mode(mode); }
    ~ScanMode() { COMPO_set_scan_mode(saved); }
    ScanMode(const ScanMode&) = delete;
    ScanMode& operator=(const ScanMode&) = delete;
  } scanMode(aliased ? 3 : 2);
  COMPO_set_matrix(&m);
  COMPO_set_cache_level(level);
  RENDER_set_paint_filter(1);
  RENDER_set_separation_buffer(buffer, separations, 0, 1);
  if (filter) RENDER_set_object_filter(filter, nullptr);
  RENDER_object(doc);
  RENDER_flush();
}

// Plane p of an (h << n) x (w << n) buffer reduced by 2^n into h rows of w bytes (the mean), the
// rows `stride` bytes apart (w when not given).
void Reduce(const uint8_t* in, int32_t w, int32_t h, int n, uint8_t* out, size_t stride = 0) {
  if (stride == 0) stride = size_t(w);
  if (n == 0) {
    for (int32_t y = 0; y < h; ++y) std::memcpy(out + size_t(y) * stride, in + size_t(y) * size_t(w), size_t(w));
    return;
  }
  const int32_t f = 1 << n, W = w << n;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint32_t sum = 0;
      for (int32_t dy = 0; dy < f; ++dy) {
        const uint8_t* row = in + size_t(y * f + dy) * size_t(W) + size_t(x * f);
        for (int32_t dx = 0; dx < f; ++dx) sum += row[dx];
      }
      out[size_t(y) * stride + size_t(x)] = uint8_t(sum >> (2 * n));
    }
}

// A tile's multi-ink buffer, given back however its render ends.
struct TileBuffer {
  PBUF* buffer;
  TileBuffer(int32_t r0, int32_t r1, int32_t c0, int32_t c1, int n, int32_t planes)
      : buffer(PBUF_new_alpha(r0 << n, r1 << n, c0 << n, c1 << n, planes)) {}
  ~TileBuffer() { PBUF_free(&buffer); }
  TileBuffer(const TileBuffer&) = delete;
  TileBuffer& operator=(const TileBuffer&) = delete;
};

bool IsLayer(const OBJ* o) {
  return static_cast<const void*>(o->hdr.cls) == static_cast<const void*>(KRN_classes.layer);
}

// Objects inside a layer of a trap kind or one named "durav layer...".
int TrapObjectsOnly(OBJ* object, ATTR*, void*) {
  for (OBJ* o = object; o; o = o->parent)
    if (IsLayer(o)) {
      if (LAYER_is_kind(o, LAYER_kind_id("trapbltin"), LAYER_kind_id("traplayer"))) return 1;
      return o->name && strncasecmp(o->name, "durav layer", 11) == 0 ? 1 : 0;
    }
  return 0;
}

int32_t Budget(int32_t planes, int n) {
  int64_t c = kScratchBytes / (planes + 4);
  c -= c % 4;
  c >>= 2 * n;
  return int32_t(std::max<int64_t>(c, 1));
}

// The technical separations are switched off for rendering while the ink filter flag is 0.
void SwitchOffTechnical() {
  if (P().inkFilter) return;
  for (SEP_RECORD* s : QuorSuite_Separations())
    if (QuorSuite_SeparationTechnical(s)) SEP_set_mask(s, 0);
}

struct Tiles {
  int32_t top, bottom, left, right, w, h;
  template <class F>
  void Each(F f) const {
    for (int32_t r = top; r < bottom; r += h)
      for (int32_t c = left; c < right; c += w) f(r, std::min(r + h, bottom), c, std::min(c + w, right));
  }
  // The tiles (rows r0..r1-1, columns c0..c1-1) in the order Each visits them.
  std::vector<std::array<int32_t, 4>> List() const {
    std::vector<std::array<int32_t, 4>> out;
    Each([&](int32_t r0, int32_t r1, int32_t c0, int32_t c1) { out.push_back({r0, r1, c0, c1}); });
    return out;
  }
};

// The tiles of an area come in at least this many rows of tiles (when the area has rows enough
// for bands of kLeastBandRows), whatever the render pool's size: the tiles, and with them where
// each tile's vignette noise starts, are the same with one thread or many and in every preview
// mode, so the pictures are too.
constexpr int32_t kBandsPerArea = 8;
constexpr int32_t kLeastBandRows = 32;

void SplitForBands(Tiles& t) {
  const int32_t H = t.bottom - t.top;
  const int32_t rows = std::max((H + kBandsPerArea - 1) / kBandsPerArea, kLeastBandRows);
  t.h = std::max(std::min(t.h, rows), 1);
}

// The band index of one render of the tiles (scaled by 2^n, the antialiased tile): one bin per
// row of tiles, made once for all of them, so that a tile's walk visits only the objects whose
// boxes reach its rows instead of testing every object of the job.
class BandIndex {
 public:
  BandIndex(const Tiles& t, int n) : index_(RENDER_band_index_new(t.top << n, t.bottom << n, t.h << n)) {}
  ~BandIndex() { RENDER_band_index_delete(&index_); }
  BandIndex(const BandIndex&) = delete;
  BandIndex& operator=(const BandIndex&) = delete;
  RENDER_BAND_INDEX* get() const { return index_; }

 private:
  RENDER_BAND_INDEX* index_;
};

// The preview keys of the screening check (mode 7) from the stored options; the minimum
// luminance is never excluded.
void QuorSuite_SetScreeningCheckKeys(const QuorPreviewState& p) {
  const auto& s = p.screening;
  auto setI = [](const char* key, int32_t v) { PREVIEW_set(key, kPREVIEW_Int, &v); };
  auto setD = [](const char* key, double v) { PREVIEW_set(key, kPREVIEW_Double, &v); };
  setI("PREVIEW_CHECKANGLEDIFFERENCE30", s.checks[0] != 0);
  setI("PREVIEW_CHECKSAMEANGLES", s.checks[1] != 0);
  setI("PREVIEW_CHECKDIFFERENTRULINGS", s.checks[2] != 0);
  setI("PREVIEW_CHECKDIFFERENTDOTSHAPE", s.checks[3] != 0);
  setI("PREVIEW_EXCLUDEMINLUMINANCE", 0);
  setD("PREVIEW_MINLUMINANCEVALUE", 0);
  setI("PREVIEW_EXCLUDEMAXLUMINANCE", s.excludeMaxLuminance);
  setD("PREVIEW_MAXLUMINANCEVALUE", s.maxLuminance);
  setI("PREVIEW_EXCLUDEMINDENSITY", s.excludeMinDensity);
  setI("PREVIEW_EXCLUDEMAXDENSITY", s.excludeMaxDensity);
  setD("PREVIEW_MINDENSITYVALUE", s.minDensity);
  setD("PREVIEW_MAXDENSITYVALUE", s.maxDensity);
  const double rgb[3] = {p.highlight[0] * 255, p.highlight[1] * 255, p.highlight[2] * 255};
  PREVIEW_set("PREVIEW_HIGHLIGHT_RGBVALUE", kPREVIEW_Rgb, rgb);
  setD("PREVIEW_HIGHLIGHT_DIMMINGVALUE", s.dimming);
}

// The planes of the last area drawn as plates. A host shows a page plate after plate, one ink
// visible at a time, and then in colour: the first plate of an area renders every separation at
// once, and the other plates of that area, and the colour preview's planes, are taken from that
// one render instead of rendering the page again for each. The planes are a render's (before dot
// gain and dimming); they hold while the document, the view, the area, the separations and the
// render settings stay as they were.
struct PlaneKey {
  OBJ* doc = nullptr;
  uint64_t changes = 0, epoch = 0;
  int32_t sepMode = 0, quality = 0, n = 0;
  uint8_t inkFilter = 0;
  double matrix[6] = {};
  int32_t top = 0, bottom = 0, left = 0, right = 0;
  std::vector<SEP_RECORD*> separations;
  bool operator==(const PlaneKey&) const = default;
};

struct PlaneCache {
  bool valid = false;
  PlaneKey key;
  std::vector<SEP_RECORD*> rendered;  // the planes' separations, in plane order
  std::vector<uint8_t> planes;        // one reduced plane of the area per rendered separation

  const uint8_t* Plane(const SEP_RECORD* s) const {
    const size_t area = size_t(key.right - key.left) * size_t(key.bottom - key.top);
    for (size_t i = 0; i < rendered.size(); ++i)
      if (rendered[i] == s) return planes.data() + area * i;
    return nullptr;
  }
};

PlaneCache gPlanes;
uint64_t gPlaneEpoch = 0;
bool gKeepPlanes = true;
int64_t gPlaneRenders = 0;
// At most this many bytes of planes are kept; a larger area renders its plates one by one.
constexpr size_t kPlaneCacheBytes = size_t(96) << 20;

PlaneKey KeyOf(OBJ* doc, const LWQ_TMatrix& m, const Tiles& area) {
  PlaneKey k;
  k.doc = doc;
  k.changes = OBJ_change_serial();
  k.epoch = gPlaneEpoch;
  k.sepMode = SEP_get_mode();
  k.quality = P().imageQuality;
  k.n = std::clamp(P().antialiasing, 0, 4);
  k.inkFilter = P().inkFilter;
  const double entries[6] = {m.tx, m.ty, m.a, m.b, m.c, m.d};
  std::copy(std::begin(entries), std::end(entries), k.matrix);
  k.top = area.top, k.bottom = area.bottom, k.left = area.left, k.right = area.right;
  k.separations = QuorSuite_Separations();
  return k;
}

const PlaneCache* CachedPlanes(const PlaneKey& key) { return gPlanes.valid && gPlanes.key == key ? &gPlanes : nullptr; }

// Before tiles are drawn side by side: what their renders would make lazily is made once here;
// false when the job holds what the tiles cannot share (they are then drawn one after the other).
bool SettleForBands(OBJ* doc, const LWQ_TMatrix& scaled, RENDER_BAND_INDEX* bands) {
  PROOFWIN_bind();
  // The technical-separations setting, read on first use, rebuilds the separation lists then.
  (void)IO_get_technical_separations();
  // The noise registers its reseed on a document reset at its first use: here, not in a band
  // (every tile seeds its own noise again from its first row).
  VIG_noise_seed_row(0);
  RENDER_settle_for_bands(doc, scaled, bands);
  return RENDER_bands_safe(bands) != 0;
}

// Renders every separation of the list into the cache's planes of the area, tile by tile; false
// (and nothing kept) when the planes would be too large or a tile's buffer cannot be had.
bool RenderIntoCache(OBJ* doc, const LWQ_TMatrix& m, const Tiles& area, PlaneKey key, PTRA* list) {
  gPlanes.valid = false;
  // The buffer of the planes kept before is taken over: the new planes are rendered into it when
  // it fits them without being more than twice their size (the same area again, the next tile of
  // a view), else it is given back before the new planes are made, so that a picture drawn band
  // by band holds one band's planes at a time, not two. Every byte of the planes is rendered.
  std::vector<uint8_t> all = std::move(gPlanes.planes);
  gPlanes.planes.clear();
  const int32_t planes = PTRA_count(list);
  const int32_t W = area.right - area.left, H = area.bottom - area.top;
  const size_t small = size_t(W) * size_t(H);
  if (!gKeepPlanes || planes <= 0 || small * size_t(planes) > kPlaneCacheBytes) return false;
  const int n = key.n;
  Tiles tiles = area;
  if (!QuorSuite_TileSize(W, H, Budget(planes + 1, n), &tiles.w, &tiles.h)) return false;
  const size_t need = small * size_t(planes);
  if (all.capacity() < need || all.capacity() / 2 > need) all = std::vector<uint8_t>();
  all.resize(need);
  SplitForBands(tiles);
  const BandIndex bands(tiles, n);
  const auto each = tiles.List();
  const LWQ_TMatrix scaled = Scaled(m, n);
  // Each tile is rendered, cleared and reduced by itself (on the render pool's threads, side by
  // side), straight into its own rows and columns of the planes.
  std::atomic<bool> ok = true;
  RENDERPOOL_run(
      int(each.size()),
      [&](int i) {
        if (!ok.load(std::memory_order_relaxed)) return;
        const auto [r0, r1, c0, c1] = each[size_t(i)];
        const TileBuffer tile(r0, r1, c0, c1, n, planes);
        if (!tile.buffer) {
          ok = false;
          return;
        }
        RenderPlanes(doc, scaled, 1, tile.buffer, list, n == 0, nullptr, bands.get());
        const size_t big = PBUF_plane_bytes(tile.buffer);
        for (int32_t k = 0; k < planes; ++k)
          Reduce(tile.buffer->planes + big * size_t(k), c1 - c0, r1 - r0, n,
                 all.data() + small * size_t(k) + size_t(r0 - area.top) * size_t(W) + size_t(c0 - area.left),
                 size_t(W));
      },
      [&] { return SettleForBands(doc, scaled, bands.get()); });
  if (!ok) return false;
  ++gPlaneRenders;
  gPlanes.key = std::move(key);
  gPlanes.rendered.clear();
  for (int32_t k = 0; k < planes; ++k) gPlanes.rendered.push_back(static_cast<SEP_RECORD*>(PTRA_get(list, k)));
  gPlanes.planes = std::move(all);
  gPlanes.valid = true;
  return true;
}

// What every tile of one preview render shares: the job, the caller's picture, the view, the
// mode, the preview chain and its planes, the selection's dimming, the antialiasing exponent and
// the highlights.
struct PreviewTileJob {
  OBJ* doc;
  VISU_BUFFER* image;
  const LWQ_TMatrix& m;
  int32_t mode;
  PREVIEW_CHAIN& chain;
  const std::vector<int>& selected;
  int32_t planes;
  bool anyHighlight;
  int n;
  bool attributeMarks;
  bool dimSelected;
  const uint8_t* dimTable;
  const std::vector<bool>& skipDotGain;
  PTRA* one;
  const QuorPreviewState& p;
  // The planes of chain.render, in its order, kept from the plates of the same area (none when
  // the tiles render them), and that area's top row, left column and width.
  const std::vector<const uint8_t*>& cached;
  int32_t areaTop, areaLeft, areaW;
  RENDER_BAND_INDEX* bands;  // the render's band index of its tiles
};

// One tile of a preview render (rows r0..r1-1, columns c0..c1-1): the planes rendered (each
// separation shifted by its offset in mode 5), dot gain and dimming, the highlight mask, the
// chain's colour tile and the highlight colour or the dimming towards white.
void QuorSuite_RenderTile(const PreviewTileJob& job, int32_t r0, int32_t r1, int32_t c0, int32_t c1) {
  OBJ* doc = job.doc;
  VISU_BUFFER* image = job.image;
  const LWQ_TMatrix& m = job.m;
  const int32_t mode = job.mode, planes = job.planes;
  PREVIEW_CHAIN& chain = job.chain;
  const std::vector<int>& selected = job.selected;
  const bool anyHighlight = job.anyHighlight, attributeMarks = job.attributeMarks, dimSelected = job.dimSelected;
  const int n = job.n;
  const uint8_t* dimTable = job.dimTable;
  const std::vector<bool>& skipDotGain = job.skipDotGain;
  PTRA* one = job.one;
  const QuorPreviewState& p = job.p;
  const int32_t w = c1 - c0, h = r1 - r0;
  PBUF* buffer = PBUF_new_alpha(r0 << n, r1 << n, c0 << n, c1 << n, planes);
  if (!buffer) return;
  const size_t big = PBUF_plane_bytes(buffer), small = size_t(w) * size_t(h);
  std::vector<uint8_t> tile(small * size_t(planes));
  std::vector<uint8_t> channelAttributes, objectAttributes;
  if (mode == 5) {
    // Each separation shifted by its offset, rendered alone.
    PBUF* single = PBUF_new_alpha(r0 << n, r1 << n, c0 << n, c1 << n, 1);
    for (int32_t k = 0; k < planes && single; ++k) {
      SEP_RECORD* s = static_cast<SEP_RECORD*>(PTRA_get(chain.render, k));
      const int at = PTRA_index_of(SEP_list(SEP_get_mode()), s);
      double ox = 0, oy = 0;
      if (at >= 0 && !QuorSuite_SeparationTechnical(s)) ox = p.offsets[at % 32][0], oy = p.offsets[at % 32][1];
      LWQ_TMatrix shifted = m;
      shifted.tx += ox * m.a;
      shifted.ty += oy * m.d;
      PTRA_clear(one);
      PTRA_push(one, s);
      RenderPlanes(doc, Scaled(shifted, n), 1, single, one, n == 0, nullptr, job.bands);
      Reduce(PBUF_plane(single, 0), w, h, n, tile.data() + small * size_t(k));
      OBJ_clear_display_cache(doc, 1);
    }
    PBUF_free(&single);
  } else if (!job.cached.empty() && !attributeMarks) {
    for (int32_t k = 0; k < planes; ++k)
      for (int32_t y = 0; y < h; ++y)
        std::copy_n(
            job.cached[size_t(k)] + size_t(r0 - job.areaTop + y) * size_t(job.areaW) + size_t(c0 - job.areaLeft), w,
            tile.data() + small * size_t(k) + size_t(y) * size_t(w));
  } else {
    if (attributeMarks) {
      // The compositor's channel and object attributes of the tile (object bits 0x10 an
      // overprint that kept ink below, 0x02 and 0x08 transparency).
      channelAttributes.assign(big * size_t(planes), 0);
      objectAttributes.assign(big, 0);
      buffer->planes2 = channelAttributes.data();
      buffer->alpha2 = objectAttributes.data();
    }
    RenderPlanes(doc, Scaled(m, n), 1, buffer, chain.render, n == 0, nullptr, job.bands);
    buffer->planes2 = buffer->alpha2 = nullptr;
    for (int32_t k = 0; k < planes; ++k)
      Reduce(buffer->planes + big * size_t(k), w, h, n, tile.data() + small * size_t(k));
  }
  for (int32_t k = 0; k < planes; ++k) {
    uint8_t* plane = tile.data() + small * size_t(k);
    if (!skipDotGain[size_t(k)])
      for (size_t i = 0; i < small; ++i) plane[i] = p.dotGain[plane[i]];
    if (dimSelected && std::find(selected.begin(), selected.end(), k) != selected.end())
      for (size_t i = 0; i < small; ++i) plane[i] = dimTable[plane[i]];
  }
  std::vector<uint8_t> mask;
  if (!objectAttributes.empty()) {
    const uint8_t bits = uint8_t((p.highlightOverprint ? 0x10 : 0) | (p.highlightTransparency ? 0x0A : 0));
    const int32_t f = 1 << n, W = w << n;
    mask.assign(small, 0);
    for (int32_t y = 0; y < (h << n); ++y)
      for (int32_t x = 0; x < W; ++x) {
        const size_t at = size_t(y) * size_t(W) + size_t(x);
        bool marked = (objectAttributes[at] & bits) != 0;
        // A screening conflict: a partial coverage whose channel attribute has its top bit.
        for (int32_t k = 0; !marked && p.highlightScreening && k < planes; ++k) {
          const uint8_t c = tile[small * size_t(k) + size_t(y / f) * size_t(w) + size_t(x / f)];
          marked = c != 0 && c != 255 && (channelAttributes[big * size_t(k) + at] & 0x80);
        }
        if (marked) mask[size_t(y / f) * size_t(w) + size_t(x / f)] = 1;
      }
  }
  if (anyHighlight && p.highlightTraps) {
    // The objects of the trap layers, rendered alone: their pixels are the trap highlight.
    RenderPlanes(doc, Scaled(m, n), 1, buffer, chain.render, n == 0, &TrapObjectsOnly);
    if (mask.empty()) mask.assign(small, 0);
    std::vector<uint8_t> reduced(small);
    for (int32_t k = 0; k < planes; ++k) {
      Reduce(buffer->planes + big * size_t(k), w, h, n, reduced.data());
      for (size_t i = 0; i < small; ++i) mask[i] |= reduced[i] != 0;
    }
  }
  PBUF_free(&buffer);
  PREVIEW_TILE t{r0, r1, c0, c1, planes, tile.data(), nullptr, nullptr, nullptr, nullptr};
  PREVIEW_apply_chain(&chain, &t, image, r0, r1, c0, c1);
  const int32_t stride = image->x1 - image->x0;
  if (anyHighlight) {
    const PREVIEW_SETTINGS& s = PREVIEW_settings();
    const uint32_t k = uint32_t(std::lround(s.dimming * 255));
    const uint32_t colour = uint32_t(std::lround(s.highlight_rgb[0] * 255)) << 16 |
                            uint32_t(std::lround(s.highlight_rgb[1] * 255)) << 8 |
                            uint32_t(std::lround(s.highlight_rgb[2] * 255));
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        uint32_t& px = image->pixels[size_t(r0 - image->y0 + y) * size_t(stride) + size_t(c0 - image->x0 + x)];
        if (!mask.empty() && mask[size_t(y) * size_t(w) + size_t(x)]) {
          px = colour;
          continue;
        }
        uint32_t out = 0;
        for (int c = 0; c < 3; ++c) {
          const uint32_t v = (px >> (8 * c)) & 0xFF;
          out |= (255 - (255 - v) * k / 255) << (8 * c);
        }
        px = out;
      }
  }
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      image->pixels[size_t(r0 - image->y0 + y) * size_t(stride) + size_t(c0 - image->x0 + x)] |= 0xFF000000u;
}

// One preview render (every mode but the two plate views).
int32_t QuorSuite_RenderPreview(OBJ* doc, VISU_BUFFER* image, const LWQ_TMatrix& m, int32_t mode, const Tiles& area) {
  if (SEP_count_mode(SEP_get_mode()) <= 0) return 0;
  const QuorPreviewState& p = P();
  // The keys of the mode on top of the neutral ones.
  auto setI = [](const char* key, int32_t v) { PREVIEW_set(key, kPREVIEW_Int, &v); };
  auto setD = [](const char* key, double v) { PREVIEW_set(key, kPREVIEW_Double, &v); };
  if (mode != 7) setI("PREVIEW_HIGHLIGHT_DIMMINGVALUE", 100);
  for (const char* key : {"PREVIEW_HIGHLIGHT_TRANSPARENCY", "PREVIEW_HIGHLIGHT_OVERPRINT",
                          "PREVIEW_HIGHLIGHT_SCREENINGCONFLICT", "PREVIEW_HIGHLIGHT_TRAP"})
    setI(key, 0);
  const double rgb[3] = {p.highlight[0] * 255, p.highlight[1] * 255, p.highlight[2] * 255};
  int kind = 0;
  switch (mode) {
    case 0:
      if (p.selectionCount == 0) setD("PREVIEW_HIGHLIGHT_DIMMINGVALUE", p.dimming * 100);
      setI("PREVIEW_HIGHLIGHT_TRANSPARENCY", p.highlightTransparency);
      setI("PREVIEW_HIGHLIGHT_OVERPRINT", p.highlightOverprint);
      setI("PREVIEW_HIGHLIGHT_SCREENINGCONFLICT", p.highlightScreening);
      setI("PREVIEW_HIGHLIGHT_TRAP", p.highlightTraps);
      PREVIEW_set("PREVIEW_HIGHLIGHT_RGBVALUE", kPREVIEW_Rgb, rgb);
      break;
    case 3:
      kind = kPREVIEW_TAC;
      setD("PREVIEW_TACMAX", QuorPreview_PressTacMax(p));
      break;
    case 4:
      kind = kPREVIEW_FlexoPlate;
      setD("PREVIEW_FLEXOFIRSTDOT", QuorPreview_PressFirstDot(p));
      setI("PREVIEW_FLEXOPLATECOLOR", p.plateColour);
      break;
    case 6:
      kind = kPREVIEW_FlexoPrint;
      setD("PREVIEW_FLEXOFIRSTDOT", QuorPreview_PressFirstDot(p));
      setD("PREVIEW_FLEXOPRINTTONALJUMP", QuorPreview_PressTonalJump(p));
      setD("PREVIEW_FLEXOPRINTJUMPRANGE", QuorPreview_PressJumpRange(p));
      break;
    case 7:
      kind = kPREVIEW_Screening;
      break;
    case 8:
      kind = kPREVIEW_BreakOut;
      setD("PREVIEW_HIGHLIGHT_DIMMINGVALUE", p.dimming * 100);
      setD("PREVIEW_FLEXOFIRSTDOT", QuorPreview_PressFirstDot(p));
      PREVIEW_set("PREVIEW_HIGHLIGHT_RGBVALUE", kPREVIEW_Rgb, rgb);
      break;
    default:
      break;
  }
  LWQ_FBox box;
  BOX_get_visual_bbox(&box, doc);
  if (!(box.xmin < box.xmax) || !(box.ymin < box.ymax)) BOX_get_bbox(&box, doc);
  const float bounds[4] = {box.xmin, box.xmax, box.ymin, box.ymax};
  PREVIEW_CHAIN chain;
  // Mode 4 shows one plate: the first switched-on separation.
  PREVIEW_build_chain(&chain, doc, bounds, kind, 1, 15, 1);
  if (PTRA_count(chain.used) == 0 || !chain.render) {
    PREVIEW_free_chain(&chain);
    return 0;
  }
  // The selected separations by their plate position (mode 8 ignores the selection).
  std::vector<int> selected;
  if (mode != 8)
    for (int32_t i = 0; i < p.selectionCount; ++i)
      if (const int at = PTRA_index_of(chain.used, p.selection[i]); at >= 0) selected.push_back(at);
  const int32_t planes = PTRA_count(chain.render);
  const bool anyHighlight =
      mode == 0 && (p.highlightTraps || p.highlightOverprint || p.highlightTransparency || p.highlightScreening);
  int32_t u =
      planes + 1 + (p.highlightScreening ? planes : 0) + ((p.highlightOverprint || p.highlightTransparency) ? 1 : 0);
  u = std::max(u, 5);
  const int n = std::clamp(p.antialiasing, 0, 4);
  const bool attributeMarks = anyHighlight && (p.highlightOverprint || p.highlightTransparency || p.highlightScreening);
  Tiles tiles = area;
  if (!QuorSuite_TileSize(area.right - area.left, area.bottom - area.top, Budget(u, n), &tiles.w, &tiles.h)) {
    PREVIEW_free_chain(&chain);
    return 0;
  }
  // The rows of tiles the plates' render takes, so that where the vignette noise starts is the
  // same in both (the tiles here are drawn one after the other: the chain's filters are shared).
  SplitForBands(tiles);
  // The dimming of the selected separations' amounts.
  const double d = (mode == 0 || mode == 7 || mode == 8) ? p.dimming : 1;
  uint8_t dimTable[256];
  const bool dimSelected = d <= 0.9999 && !selected.empty();
  for (int j = 0; j < 256; ++j) dimTable[j] = uint8_t(std::lround(std::max(d, 0.0) * j));
  // The dot-gain curve simulates the print of the spot plates (the process plates' gain is the
  // print process's own). The coverage limit (mode 3) weighs the amounts the job holds, as they
  // go to the plates, so no plate goes through the curve there.
  std::vector<bool> skipDotGain(size_t(planes), mode == 3);
  for (int32_t i = 0; i < planes && mode != 3; ++i)
    skipDotGain[size_t(i)] = (static_cast<SEP_RECORD*>(PTRA_get(chain.render, i))->flags & 2) != 0;
  if (mode == 5) OBJ_clear_display_cache(doc, 1);
  // The planes kept from the plates of this area, when they are all there.
  std::vector<const uint8_t*> cached;
  if (mode != 5 && !attributeMarks)
    if (const PlaneCache* kept = CachedPlanes(KeyOf(doc, m, area))) {
      for (int32_t k = 0; k < planes; ++k)
        if (const uint8_t* plane = kept->Plane(static_cast<SEP_RECORD*>(PTRA_get(chain.render, k))))
          cached.push_back(plane);
      if (int32_t(cached.size()) != planes) cached.clear();
    }
  PTRA* one = PTRA_new(1);
  const BandIndex bands(tiles, n);
  const PreviewTileJob job{doc,
                           image,
                           m,
                           mode,
                           chain,
                           selected,
                           planes,
                           anyHighlight,
                           n,
                           attributeMarks,
                           dimSelected,
                           dimTable,
                           skipDotGain,
                           one,
                           p,
                           cached,
                           area.top,
                           area.left,
                           area.right - area.left,
                           bands.get()};
  tiles.Each([&](int32_t r0, int32_t r1, int32_t c0, int32_t c1) { QuorSuite_RenderTile(job, r0, r1, c0, c1); });
  PTRA_delete(&one);
  PREVIEW_free_chain(&chain);
  return 1;
}

// Modes 1 and 2: the first switched-on separation as opaque grey, ink dark (1) or light (2).
int32_t QuorSuite_RenderPlates(OBJ* doc, VISU_BUFFER* image, const LWQ_TMatrix& m, int kind, const Tiles& area) {
  SEP_RECORD* first = nullptr;
  int32_t on = 0;
  for (SEP_RECORD* s : QuorSuite_Separations())
    if (SwitchedOn(s)) {
      if (!first) first = s;
      ++on;
    }
  if (!first) return 0;
  const int32_t stride = image->x1 - image->x0;
  // The window pixel of each plate value: grey, dark for ink in kind 1.
  uint32_t grey[256];
  for (uint32_t value = 0; value < 256; ++value)
    grey[value] = 0xFF000000u + (kind == 1 ? 255 - value : value) * 0x010101u;
  // The plate of the area from its plane (of the area's width), rows r0..r1-1, columns c0..c1-1.
  auto show = [&](const uint8_t* plane, int32_t planeW, int32_t r0, int32_t r1, int32_t c0, int32_t c1) {
    for (int32_t y = r0; y < r1; ++y) {
      const uint8_t* from = plane + size_t(y - r0) * size_t(planeW);
      uint32_t* to = image->pixels + size_t(y - image->y0) * size_t(stride) + size_t(c0 - image->x0);
      for (int32_t x = 0; x < c1 - c0; ++x) to[x] = grey[from[x]];
    }
  };
  // The job's box, which the process separations a blending job needs are looked for in: a walk
  // of the whole job, made only for a render (the kept planes of the area need none).
  float bounds[4] = {};
  bool bounded = false;
  auto jobBounds = [&] {
    if (bounded) return;
    bounded = true;
    LWQ_FBox box;
    BOX_get_visual_bbox(&box, doc);
    if (!(box.xmin < box.xmax) || !(box.ymin < box.ymax)) BOX_get_bbox(&box, doc);
    bounds[0] = box.xmin;
    bounds[1] = box.xmax;
    bounds[2] = box.ymin;
    bounds[3] = box.ymax;
  };
  PlaneKey key = KeyOf(doc, m, area);
  const PlaneCache* cached = CachedPlanes(key);
  if (!cached) {
    jobBounds();
    // Every separation at once (with the process separations that a job blending in the
    // non-separable modes mixes), kept for the other plates of the area.
    PTRA* all = PTRA_new(int32_t(key.separations.size()) + 4);
    for (SEP_RECORD* s : key.separations) PTRA_push(all, s);
    SEP_complete_process_set(all, bounds, nullptr, doc);
    if (RenderIntoCache(doc, m, area, std::move(key), all)) cached = &gPlanes;
    PTRA_delete(&all);
  }
  if (cached)
    if (const uint8_t* plane = cached->Plane(first)) {
      show(plane, area.right - area.left, area.top, area.bottom, area.left, area.right);
      return 1;
    }
  // The plate shown is the first plane. A process plate of a job whose content blends in the
  // non-separable modes (which mix every process colorant) renders with the other process
  // separations beside it, as the colour preview does.
  jobBounds();
  PTRA* list = PTRA_new(4);
  PTRA_push(list, first);
  SEP_complete_process_set(list, bounds, nullptr, doc);
  const int32_t planes = PTRA_count(list);
  const int n = std::clamp(P().antialiasing, 0, 4);
  Tiles tiles = area;
  if (!QuorSuite_TileSize(area.right - area.left, area.bottom - area.top, Budget(std::max(on, planes) + 1, n), &tiles.w,
                          &tiles.h)) {
    PTRA_delete(&list);
    return 0;
  }
  SplitForBands(tiles);
  const BandIndex bands(tiles, n);
  const auto each = tiles.List();
  const LWQ_TMatrix scaled = Scaled(m, n);
  // Each tile into its own rows and columns of the picture (side by side on the pool's threads).
  RENDERPOOL_run(
      int(each.size()),
      [&](int i) {
        const auto [r0, r1, c0, c1] = each[size_t(i)];
        const int32_t w = c1 - c0, h = r1 - r0;
        std::vector<uint8_t> plane(size_t(w) * size_t(h));
        {
          const TileBuffer tile(r0, r1, c0, c1, n, planes);
          if (!tile.buffer) return;
          RenderPlanes(doc, scaled, 1, tile.buffer, list, n == 0, nullptr, bands.get());
          Reduce(PBUF_plane(tile.buffer, 0), w, h, n, plane.data());
        }
        show(plane.data(), w, r0, r1, c0, c1);
      },
      [&] { return SettleForBands(doc, scaled, bands.get()); });
  PTRA_delete(&list);
  return 1;
}

// Removes, last to first, the values of separations the clients are not shown.
int32_t DropUnlisted(const std::vector<SEP_RECORD*>& seps, int32_t filled, double* values) {
  int32_t left = filled;
  for (int32_t i = filled - 1; i >= 0; --i)
    if (!QuorSuite_SeparationListed(seps[size_t(i)])) {
      std::memmove(values + i, values + i + 1, sizeof(double) * size_t(left - i - 1));
      --left;
    }
  return left;
}

}  // namespace

void QuorPreview_ForgetPlanes() {
  ++gPlaneEpoch;
  gPlanes = PlaneCache();
}

int64_t QuorPreview_PlaneRenders() { return gPlaneRenders; }

void QuorPreview_KeepPlanes(bool keep) {
  gKeepPlanes = keep;
  QuorPreview_ForgetPlanes();
}

VISTREL_TMink2RGBFilter::VISTREL_TMink2RGBFilter(PTRA* separations)
    : IQE_Filter(separations ? PTRA_count(separations) : 0), separations_(separations) {
  if (separations_) COCOSFM_set_separations(separations_);
}

void VISTREL_TMink2RGBFilter::Apply(uint8_t* red, uint8_t* green, uint8_t* blue, ptrdiff_t pixel_step,
                                    ptrdiff_t row_stride_out) {
  if (!separations_ || ink_count <= 0 || column_count <= 0) return;
  // One row at a time: the amounts plane by plane, then the kernel's multi-ink conversion.
  std::vector<uint8_t> amounts(size_t(ink_count) * size_t(column_count));
  std::vector<uint32_t> rgb(static_cast<size_t>(column_count));
  for (int32_t r = 0; r < row_count; ++r) {
    for (int32_t k = 0; k < ink_count; ++k) {
      const uint8_t* plane = Plane(r, k);
      for (int32_t c = 0; c < column_count; ++c)
        amounts[size_t(c) * size_t(ink_count) + size_t(k)] = uint8_t(Coverage(plane[c]));
    }
    for (int32_t c = 0; c < column_count; ++c)
      COCOSFM_mink_to_rgb(amounts.data() + size_t(c) * size_t(ink_count), &rgb[size_t(c)], 1, 1, separations_);
    for (int32_t c = 0; c < column_count; ++c) {
      const ptrdiff_t at = r * row_stride_out + c * pixel_step;
      red[at] = uint8_t(rgb[size_t(c)] >> 16 & 0xFF);
      green[at] = uint8_t(rgb[size_t(c)] >> 8 & 0xFF);
      blue[at] = uint8_t(rgb[size_t(c)] & 0xFF);
    }
  }
}

std::vector<SEP_RECORD*> QuorSuite_Separations() {
  std::vector<SEP_RECORD*> out;
  PTRA_ITER it;
  SEP_iter_init(&it);
  void* r = nullptr;
  while (PTRA_iter_next(&it, &r))
    if (r) out.push_back(static_cast<SEP_RECORD*>(r));
  return out;
}

// A layer that holds traps: named "trap..." or tagged as a trap layer of either kind.
bool QuorSuite_IsTrapLayer(OBJ* layer) {
  if (!layer || !IsLayer(layer)) return false;
  if (const char* name = layer->name; name && strncasecmp(name, "trap", 4) == 0) return true;
  return LAYER_is_kind(layer, LAYER_kind_id("trapbltin"), LAYER_kind_id("traplayer")) != 0;
}

bool QuorSuite_SeparationTechnical(void* separation) {
  auto* s = static_cast<SEP_RECORD*>(separation);
  if (!s) return false;
  bool technical = false;
  ForEachInk(s, [&](INK* ink) { technical = technical || INK_is_technical(ink); });
  return technical;
}

bool QuorSuite_SeparationListed(void* separation) {
  auto* s = static_cast<SEP_RECORD*>(separation);
  if (!s) return false;
  bool coloured = false;
  ForEachInk(s, [&](INK* ink) {
    INK_ensure_rgb(ink);
    coloured = coloured || (ink->colour_flags & INK_RGB_VALID);
  });
  if (!coloured) return false;
  return P().inkFilter || !QuorSuite_SeparationTechnical(s);
}

void QuorSuite_ScaleSampleOffsets() {
  const double half = QuorPreview_PressOffsetRadius(P()) / 2;
  for (int i = 0; i < 32; ++i) {
    P().offsets[i][0] = P().directions[i][0] * half;
    P().offsets[i][1] = P().directions[i][1] * half;
  }
}

void QuorSuite_NewSampleDirections() {
  // Angles over the 15-bit range of the generator the directions were made for, whatever
  // range this C library's generator has.
  for (auto& d : P().directions) {
    const double angle = static_cast<double>(std::rand() % 32768) * 2 * M_PI / 32767;
    d[0] = std::cos(angle);
    d[1] = std::sin(angle);
  }
}

void QuorSuite_ResetSampleDirections() {
  std::srand(0);
  QuorSuite_NewSampleDirections();
  const double angles[] = {0.7853981633974483, 2.6179938779915943, 5.2359877559828885};
  P().directions[0][0] = P().directions[0][1] = 0;
  for (int i = 0; i < 3; ++i) {
    P().directions[i + 1][0] = std::cos(angles[i]);
    P().directions[i + 1][1] = std::sin(angles[i]);
  }
  QuorSuite_ScaleSampleOffsets();
}

void QuorSuite_BuildDensityTable(bool rounded) {
  for (int i = 0; i < 256; ++i) {
    const double exact = i / 255.0 * 100;
    double v = exact;
    if (rounded) {
      v = std::nearbyint(exact);
      if (v == 0 && exact > 0.00001) v = 1;
      if (v == 100 && exact < 99.9999) v = 99;
    }
    P().density[i] = v;
  }
}

int32_t QuorSuite_CreateDotGainCurve(double a, double b, double c, double d, double e) {
  const double all[] = {a, b, c, d, e};
  if (std::all_of(std::begin(all), std::end(all), [](double v) { return std::fabs(v) < 0.001; })) {
    // Five zeros ("Automatic" in the viewer) mean no dot-gain curve: the tones pass unchanged.
    for (int i = 0; i < 256; ++i) P().dotGain[i] = uint8_t(i);
    return 1;
  }
  CCurvalloDefinition definition(5, 85);
  const CCurvalloPoint points[3] = {{0.25, b, 0}, {0.5, c, 0}, {0.75, d, 0}};
  CCurvalloDefinition start(5, 85);
  int32_t result = start.SetBasic('E', 50, a, e);
  double error = 0;
  // Search mode 3 (shape fit, radius 2) with weight 2 (mean of squares): 10 x 3 + 2.
  if (result == 0) result = CCurvalloMatch().Match(3, points, start, 32, &error, &definition);
  auto fail = [](int32_t code) {
    char line[64];
    std::snprintf(line, sizeof line, "Creating of DGC failed with error %d", code);
    QuorPlugin_DiagLog(line, "ERROR", false);
    return 0;
  };
  if (result != 0) return fail(result);
  CCurvalloCurve curve;
  if (const int32_t built = curve.Define(definition); built != 0) return fail(built);
  for (int i = 0; i < 256; ++i) {
    const double v = std::clamp(curve.GetValue(i / 255.0) * 255, 0.0, 255.0);
    P().dotGain[i] = uint8_t(v);
  }
  return 1;
}

bool QuorSuite_TileSize(int32_t W, int32_t H, int64_t budget, int32_t* tileW, int32_t* tileH) {
  if (W <= 0 || H <= 0 || budget <= 0) return false;
  // Tiles of w columns hold budget / w rows; a budget below one row takes narrower tiles.
  auto height = [&](int32_t w) { return int32_t(std::min<int64_t>(budget / w, H)); };
  int32_t keptW = 0;
  int64_t keptTiles = 0;
  for (int32_t j = 1; j <= W; ++j) {
    const int32_t w = W / j;
    const int32_t h = height(w);
    if (h <= 0) continue;
    const int64_t bands = (H - 1) / h + 1;
    if (j == 1 && bands <= 4) {
      *tileW = W;
      *tileH = h;
      return true;
    }
    // The shape with the fewest bands times columns j (the first on ties).
    const int64_t tiles = bands * j;
    if (keptW == 0 || tiles < keptTiles) keptW = w, keptTiles = tiles;
    if (bands == 1) break;
  }
  if (keptW == 0) {
    // Not even one pixel column of one row fits: single pixels.
    keptW = 1;
  }
  *tileW = keptW;
  *tileH = std::max(height(keptW), 1);
  return true;
}

int32_t QuorSuite_RenderArea(int32_t top, int32_t bottom, int32_t left, int32_t right, const QuorDocRect* view,
                             uint32_t* pixels) {
  return QuorSuite_RenderAreaRows(top, bottom, left, right, view, top, bottom, pixels);
}

int32_t QuorSuite_RenderAreaRows(int32_t top, int32_t bottom, int32_t left, int32_t right, const QuorDocRect* view,
                                 int32_t firstRow, int32_t endRow, uint32_t* pixels) {
  QuorPreviewState& p = P();
  if (!p.kernelOpen || !view || !pixels) return 0;
  // A device rectangle without rows or columns has nothing to draw, and rows outside it are
  // none of its picture.
  if (bottom <= top || right <= left || endRow <= firstRow || firstRow < top || endRow > bottom) return 0;
  OBJ* doc = KRN_current_document();
  if (!doc) return 0;
  SwitchOffTechnical();
  // The map of the whole rectangle, whichever of its rows are drawn: the rows of every band are
  // those of one picture of the whole.
  const LWQ_TMatrix m = ViewMatrix(top, bottom, left, right, *view);
  const double entries[6] = {m.tx, m.ty, m.a, m.b, m.c, m.d};
  bool moved = false;
  for (int i = 0; i < 6; ++i) moved = moved || std::fabs(entries[i] - p.lastMatrix[i]) > 1e-6;
  if (moved) {
    OBJ_clear_display_cache(doc, 1);
    std::copy(std::begin(entries), std::end(entries), p.lastMatrix);
  }
  IO_set_ct_quality(p.imageQuality);
  // The renderer's fresh colour-conversion record of the screen previews becomes its current
  // record: the preview is drawn at screen quality whatever record an earlier caller left set.
  RENDER_set_settings(RENDER_conversion());
  // The vignettes' noise starts again in every tile, from the tile's first row (RenderPlanes):
  // the same page gives the same pixels whatever was rendered before.
  VISU_BUFFER* image = VISU_wrap(firstRow, endRow, left, right, pixels);
  if (!image) return 0;
  const Tiles area{firstRow, endRow, left, right, right - left, endRow - firstRow};
  int32_t drawn = 0;
  // The area is drawn as many renders (a render a tile, and a plate's own render where planes are
  // not kept): the glyphs one of them keeps serve the others.
  const RENDER_GLYPH_CACHE_HOLD glyphs;
  if (p.mode == 1 || p.mode == 2) {
    drawn = QuorSuite_RenderPlates(doc, image, m, p.mode, area);
  } else {
    if (p.mode == 7) QuorSuite_SetScreeningCheckKeys(p);
    drawn = QuorSuite_RenderPreview(doc, image, m, p.mode, area);
  }
  VISU_free_record(&image);
  (void)drawn;
  return 1;
}

int32_t QuorSuite_MeasureGrid(const QuorDocRect* area, int32_t grid, int32_t count, double* values, int32_t* red,
                              int32_t* green, int32_t* blue, double* first, double* second, double* third) {
  QuorPreviewState& p = P();
  OBJ* doc = p.kernelOpen ? KRN_current_document() : nullptr;
  if (!doc || !area || !values || count <= 0) return 0;
  IO_set_ct_quality(5);
  const bool single = grid <= 1;
  const int32_t n = single ? 2 : grid;
  const std::vector<SEP_RECORD*> seps = QuorSuite_Separations();
  if (seps.empty()) return 0;
  PTRA* list = PTRA_new(int(seps.size()));
  for (SEP_RECORD* s : seps) PTRA_push(list, s);
  PBUF* buffer = PBUF_new_alpha(0, n, 0, n, int(seps.size()));
  if (!buffer) {
    PTRA_delete(&list);
    return 0;
  }
  RenderPlanes(doc, ViewMatrix(0, n, 0, n, *area), 3, buffer, list, false);
  const int32_t filled = std::min<int32_t>(count, int32_t(seps.size()));
  std::vector<uint8_t> amounts(seps.size(), 0);
  for (int32_t i = 0; i < filled; ++i) {
    const uint8_t* plane = PBUF_plane(buffer, i);
    if (single) {
      amounts[size_t(i)] = plane[0];
      values[i] = p.density[plane[0]];
    } else {
      uint64_t sum = 0;
      for (int32_t k = 0; k < n * n; ++k) sum += plane[k];
      values[i] = double(sum) / (double(n) * n * 255) * 100;
      amounts[size_t(i)] = uint8_t(sum / uint64_t(n * n));
    }
  }
  PBUF_free(&buffer);
  if (red || green || blue) {
    // The display colour of the measured amounts: one pixel through the multi-ink filter.
    VISTREL_TMink2RGBFilter filter(list);
    filter.rows = amounts.data();
    filter.plane_stride = 1;
    filter.row_stride = ptrdiff_t(amounts.size());
    filter.row_count = 1;
    filter.column_count = 1;
    uint8_t colour[3] = {255, 255, 255};
    filter.Apply(&colour[0], &colour[1], &colour[2], 3, 3);
    if (red) *red = colour[0];
    if (green) *green = colour[1];
    if (blue) *blue = colour[2];
  }
  if (first || second || third) {
    // The kernel colour of the measured mixture: every measured ink at its amount.
    PAINT* solid = SOLID_new();
    for (int32_t i = 0; i < filled; ++i)
      if (INK* ink = InkOf(seps[size_t(i)]); ink && amounts[size_t(i)])
        SOLID_add_ink(solid, ink, amounts[size_t(i)] / 255.0);
    double lab[3] = {0, 0, 0};
    COCOSFM_solid_to_lab(solid, lab);
    PAI_delete(&solid);
    if (first) *first = lab[0];
    if (second) *second = lab[1];
    if (third) *third = lab[2];
  }
  PTRA_delete(&list);
  return DropUnlisted(seps, filled, values);
}

int32_t QuorSuite_MeasureRect(const QuorDocRect* area, double scale, int32_t count, double* values) {
  QuorPreviewState& p = P();
  OBJ* doc = p.kernelOpen ? KRN_current_document() : nullptr;
  if (!doc || !area || !values || count <= 0 || !(scale > 0)) return 0;
  IO_set_ct_quality(p.imageQuality);
  const int32_t W = int32_t((area->x1 - area->x0) * scale + 0.5);
  const int32_t H = int32_t((area->y1 - area->y0) * scale + 0.5);
  std::vector<SEP_RECORD*> seps = QuorSuite_Separations();
  if (seps.empty() || W <= 0 || H <= 0) return 0;
  if (int32_t(seps.size()) > count) seps.resize(size_t(count));
  PTRA* list = PTRA_new(int(seps.size()));
  for (SEP_RECORD* s : seps) PTRA_push(list, s);
  const int32_t planes = int32_t(seps.size());
  Tiles tiles{0, H, 0, W, W, H};
  QuorSuite_TileSize(W, H, std::max<int64_t>(kScratchBytes / planes, 1), &tiles.w, &tiles.h);
  const LWQ_TMatrix m = ViewMatrix(0, H, 0, W, *area);
  std::vector<uint64_t> sums(size_t(planes), 0);
  uint64_t total = 0;
  tiles.Each([&](int32_t r0, int32_t r1, int32_t c0, int32_t c1) {
    PBUF* buffer = PBUF_new_alpha(r0, r1, c0, c1, planes);
    if (!buffer) return;
    RenderPlanes(doc, m, 1, buffer, list, true);
    const size_t bytes = PBUF_plane_bytes(buffer);
    for (int32_t k = 0; k < planes; ++k) {
      const uint8_t* plane = PBUF_plane(buffer, k);
      uint64_t sum = 0;
      for (size_t i = 0; i < bytes; ++i) sum += plane[i];
      sums[size_t(k)] += sum;
    }
    total += bytes;
    PBUF_free(&buffer);
  });
  PTRA_delete(&list);
  for (int32_t k = 0; k < planes; ++k) {
    double v = total ? double(sums[size_t(k)]) / (double(total) * 255) * 100 : 0;
    if (v > 99.99999) v = 100;
    values[k] = v;
  }
  return DropUnlisted(seps, planes, values);
}

// Rendering CT definitions through previews (see ctpreview.h): the image CTDEF_request_preview
// chose is rendered into a new buffer of the device box, a hard mask, a coverage buffer of the
// attribute's paint or 32-bit RGBA pixels.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQGeometry.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/compo.h"
#include "compositing/ict.h"
#include "compositing/visu.h"
#include "libgro/ctpreview.h"
#include "model/attr.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/ink.h"
#include "model/ptra.h"
#include "model/paint.h"
#include "model/superclass.h"
#include "model/vigpai.h"
#include "tools/cocosfm.h"
#include "tools/render.h"
#include "tools/seprec.h"
#include "tools/solid.h"

namespace {

constexpr std::uint8_t kFailedSample = 128;

bool Offered(OBJ* def) { return CTDEF_preview_enabled() && def && OBJ_is_ctdef(def); }

LWQ_TMatrix Combined(const LWQ_TMatrix* view, const LWQ_TMatrix* object) {
  LWQ_TMatrix m{};
  LWQ_MatrixConcat(&m, object, view);
  return m;
}

OBJ* OwnerOf(ATTR* context) { return context ? static_cast<OBJ*>(context->owner) : nullptr; }

bool HasChannelPaints(ATTR* context) {
  OBJ* owner = OwnerOf(context);
  return owner && OBJ_is_ctobj(owner) && CTOBJ_has_channel_paints(owner);
}

// Inks of the attribute's paint (a SOLID, or a vignette's first stop), 0 without one.
int PaintInks(ATTR* context) {
  PAINTREF* ref = context ? ATTR_get_paint_ref(context) : nullptr;
  PAINT* solid = ref && ref->paint ? PAI_handle_solid(ref->paint) : nullptr;
  return solid ? SOLID_ink_count(solid) : 0;
}

bool ImageHasAlpha(OBJ* def, const ICT_Image* image) {
  if (CTDEF_of(def)->warp) return image && (ICT_get_mode(image) & ICT_MODE_ALPHA) != 0;
  return CTDEF_has_alpha(def) != 0;
}

void FillBitmap(LWQ_TBitmap* b, std::uint8_t v) {
  if (b && b->data && b->rowBytes > 0)
    std::memset(b->data, v, std::size_t(b->rowBytes) * std::size_t(b->lastRow - b->firstRow + 1));
}

// The SOLID paint of channel i of the CT object that owns the context, null when it has none.
PAINT* ChannelSolid(ATTR* context, int i) {
  OBJ* owner = OwnerOf(context);
  if (!owner || !OBJ_is_ctobj(owner)) return nullptr;
  PAINT_HANDLE* h = CTOBJ_get_channel_paint(owner, i);
  return h ? PAI_handle_solid(h) : nullptr;
}

// The inks of the context's paint (a SOLID's, in entry order) as a new list, the caller's.
PTRA* PaintInkList(ATTR* context) {
  PTRA* list = PTRA_new(4);
  PAINTREF* ref = context ? ATTR_get_paint_ref(context) : nullptr;
  PAINT* solid = ref && ref->paint ? PAI_handle_solid(ref->paint) : nullptr;
  for (int i = 0; solid && i < SOLID_ink_count(solid); ++i)
    if (SOLID_ENTRY* e = SOLID_entry(solid, i)) PTRA_push(list, e->ink);
  return list;
}

// The separations of the current mode for inks (null entries for inks without one).
PTRA* SeparationsOf(PTRA* inks) {
  const int mode = SEP_get_mode();
  PTRA* list = PTRA_new(PTRA_count(inks) > 0 ? PTRA_count(inks) : 1);
  for (int i = 0; i < PTRA_count(inks); ++i)
    PTRA_push(list, SEP_find_in_mode(static_cast<INK*>(PTRA_get(inks, i)), mode));
  return list;
}

struct OwnedList {
  PTRA* p;
  ~OwnedList() { PTRA_delete(&p); }
};
struct OwnedBitmap {
  LWQ_TBitmap* b;
  ~OwnedBitmap() { LWQ_BitmapFree(&b); }
};

}  // namespace

void CTDEF_render_coverage_paints(OBJ* def, ATTR* context, const ICT_Image* image, const LWQ_TMatrix* m, PBUF* b) {
  if (!def || !image || !m || !b) return;
  const int y0 = b->y0, y1 = b->y1, x0 = b->x0, x1 = b->x1;
  const std::size_t pixels = std::size_t(x1 - x0) * std::size_t(y1 - y0);
  std::memset(b->planes, 0, pixels * std::size_t(b->n));
  OwnedBitmap mask{LWQ_BitmapNewBytes(y0, y1 - 1, x0, x1 - 1)};
  if (!mask.b) {
    std::memset(b->planes, kFailedSample, pixels * std::size_t(b->n));
    if (b->alpha) std::memset(b->alpha, kFailedSample, pixels);
    return;
  }
  const int channels = ICT_get_colour_planes(image);
  bool failed = false;
  // A nested render of its own: the box at identity into the buffer's inks. Nothing is raised
  // from here: a kernel error of the render (the bracket closed on the way out) leaves the
  // buffer at the failed sample.
  try {
    RENDER_SCOPE scope;
    COMPO_set_cache_level(-1);
    COMPO_set_window(y0, y1, x0, x1);
    const LWQ_TMatrix identity{0, 0, 1, 0, 0, 1};
    COMPO_set_matrix(&identity);
    OwnedList inks{PaintInkList(context)};
    OwnedList separations{SeparationsOf(inks.p)};
    RENDER_set_composite_buffer(b, separations.p, 0);
    int sy0, sy1, sx0, sx1;
    COMPO_get_scan_window(&sy0, &sy1, &sx0, &sx1);
    // A CT object that gives its channels paints leaves out the channels without one; otherwise
    // each channel takes the definition's ink.
    const bool ownPaints = HasChannelPaints(context);
    for (int i = 0; i < channels; ++i) {
      PAINT* solid = ChannelSolid(context, i);
      INK* ink = solid || ownPaints ? nullptr : CTDEF_get_document_ink(def, i);
      if (!solid && !ink) continue;
      ICT_render_plane_mask(image, i + 1, m, mask.b, 1, 0);
      int set = 0;
      if (solid) {
        set = RENDER_set_ink_mask_paint(mask.b, solid);
      } else {
        OwnedList one{PTRA_new(1)};
        PTRA_push(one.p, ink);
        set = RENDER_set_ink_mask(mask.b, one.p);
      }
      if (!set) continue;
      COMPO_fill_rect(sy0, sy1 - 1, sx0, sx1 - 1);
      RENDER_end_ink_mask();
    }
    RENDER_flush();
  } catch (const LWQ_EKernelError&) {
    failed = true;
  } catch (const LWQ_TSystemException&) {
    failed = true;
  }
  if (failed) {
    RENDER_end_ink_mask();
    std::memset(b->planes, kFailedSample, pixels * std::size_t(b->n));
    if (b->alpha) std::memset(b->alpha, kFailedSample, pixels);
    return;
  }
  if (b->alpha) {
    ICT_render_plane_mask(image, channels + 1, m, mask.b, 1, 0);
    for (int r = 0; r < y1 - y0; ++r)
      std::memcpy(b->alpha + std::size_t(r) * std::size_t(x1 - x0),
                  mask.b->data + std::size_t(r) * std::size_t(mask.b->rowBytes), std::size_t(x1 - x0));
  }
}

void CTDEF_render_rgba_paints(OBJ* def, ATTR* context, const ICT_Image* image, const LWQ_TMatrix* m, VISU_BUFFER* b) {
  if (!def || !image || !m || !b) return;
  const int y0 = b->y0, y1 = b->y1, x0 = b->x0, x1 = b->x1, width = x1 - x0;
  const std::size_t pixels = std::size_t(width) * std::size_t(y1 - y0);
  for (std::size_t i = 0; i < pixels; ++i) b->pixels[i] = 0xFFFFFFFFu;
  OwnedBitmap mask{LWQ_BitmapNewBytes(y0, y1 - 1, x0, x1 - 1)};
  if (!mask.b) return;
  const int channels = ICT_get_colour_planes(image);
  auto byte = [](double v) {
    const double r = v * 255.0;
    return std::uint8_t(std::clamp(r < 0 ? -std::floor(-r + 0.5) : std::floor(r + 0.5), 0.0, 255.0));
  };
  const int plate = COMPO_colour_plate();
  SEP_RECORD* plateSeparation = plate >= 0 ? SEP_get(plate, SEP_get_mode()) : nullptr;
  const bool ownPaints = HasChannelPaints(context);  // channels without a paint left out
  for (int i = 0; i < channels; ++i) {
    double colour[3] = {1, 1, 1};
    if (PAINT* solid = ChannelSolid(context, i)) {
      SOLID_update_flags(solid);
      for (int k = 0; k < 3; ++k)
        colour[k] = plate >= 0 ? SOLID_plate_grey(solid, plate) : double(SOLID_of(solid)->rgb[k]);
    } else if (INK* ink = ownPaints ? nullptr : CTDEF_get_document_ink(def, i)) {
      // Under plate colours an ink of the plate is black at full coverage, any other shows nothing.
      float rgb[3] = {0, 0, 0};
      if (plate < 0) INK_get_screening(ink, &rgb[0], &rgb[1], &rgb[2]);
      for (int k = 0; k < 3; ++k)
        colour[k] =
            plate < 0 ? double(rgb[k]) : COMPO_plate_grey(plateSeparation && SEP_find(ink) == plateSeparation, 1.0);
    } else {
      continue;
    }
    // The ramp from white (no coverage) to the channel's colour (full coverage).
    const std::uint8_t rgb[3] = {byte(colour[0]), byte(colour[1]), byte(colour[2])};
    std::uint32_t ramp[256];
    for (int j = 0; j < 256; ++j) {
      const auto step = [&](int k) {
        return std::uint32_t(255 - ICT_product(std::uint8_t(255 - rgb[k]), std::uint8_t(j)));
      };
      ramp[j] = 0xFF000000u + (step(0) << 16) + (step(1) << 8) + step(2);
    }
    ICT_render_plane_mask(image, i + 1, m, mask.b, 0, 0);
    // Each channel is painted with the darker colour (blend code 1): never lighter than what the
    // other channels left, as the display cache's channel painter draws them.
    for (int r = 0; r < y1 - y0; ++r) {
      const std::uint8_t* in = mask.b->data + std::size_t(r) * std::size_t(mask.b->rowBytes);
      std::uint32_t* px = b->pixels + std::size_t(r) * std::size_t(width);
      for (int c = 0; c < width; ++c) {
        const std::uint32_t p = px[c], q = ramp[in[c]];
        px[c] = 0xFF000000u | std::min(p & 0xFF0000u, q & 0xFF0000u) | std::min(p & 0xFF00u, q & 0xFF00u) |
                std::min(p & 0xFFu, q & 0xFFu);
      }
    }
  }
  if (!ImageHasAlpha(def, image)) return;
  ICT_render_plane_mask(image, channels + 1, m, mask.b, 0, 0);
  for (int r = 0; r < y1 - y0; ++r) {
    const std::uint8_t* in = mask.b->data + std::size_t(r) * std::size_t(mask.b->rowBytes);
    std::uint32_t* px = b->pixels + std::size_t(r) * std::size_t(width);
    for (int c = 0; c < width; ++c) {
      const std::uint32_t p = px[c];
      const std::uint8_t a = in[c];
      px[c] = std::uint32_t(a) << 24 | std::uint32_t(ICT_product(std::uint8_t(p >> 16), a)) << 16 |
              std::uint32_t(ICT_product(std::uint8_t(p >> 8), a)) << 8 | ICT_product(std::uint8_t(p), a);
    }
  }
}

bool ICT_render_plane_mask(const ICT_Image* image, int plane, const LWQ_TMatrix* matrix, LWQ_TBitmap* mask,
                           int premultiplied, int) {
  if (!mask) return false;
  const int planes = ICT_get_planes(image);
  if (!image || plane < 1 || plane > planes) {
    FillBitmap(mask, 0);
    return false;
  }
  if (!ICT_render_plane(image, plane, matrix, mask)) {
    FillBitmap(mask, kFailedSample);
    return true;
  }
  const bool alpha = (ICT_get_mode(image) & ICT_MODE_ALPHA) != 0;
  if (!alpha || plane == planes || (ICT_is_premultiplied(image) != 0) == (premultiplied != 0)) return true;
  LWQ_TBitmap* a = LWQ_BitmapNewBytes(mask->firstRow, mask->lastRow, mask->firstColumn, mask->lastColumn);
  if (!a) return true;
  if (ICT_render_plane(image, planes, matrix, a)) {
    const std::size_t n = std::size_t(mask->rowBytes) * std::size_t(mask->lastRow - mask->firstRow + 1);
    for (std::size_t i = 0; i < n; ++i)
      mask->data[i] = premultiplied ? ICT_product(mask->data[i], a->data[i]) : ICT_quotient(mask->data[i], a->data[i]);
  }
  LWQ_BitmapFree(&a);
  return true;
}

namespace {

// Buffer memory from the renderer's scratch pool by the allocation mode: -1 never, 0 from the
// threshold on, any other whenever the pool gives it; null for ordinary memory.
constexpr std::int64_t kMaskPoolBytes = 131072, kColourPoolBytes = 262144;
void* PoolMemory(int mode, std::int64_t bytes, std::int64_t threshold) {
  if (mode == -1 || bytes <= 0 || (mode == 0 && bytes < threshold)) return nullptr;
  return VISU_get_scratch(static_cast<std::size_t>(bytes));
}

}  // namespace

void CTDEF_render_coverage(OBJ* def, const ICT_Image* image, const LWQ_TMatrix* m, PBUF* b) {
  if (!b) return;
  // Without a preview the definition's own data, where real data may be drawn: the image of
  // an internal definition, else the data already in memory.
  if (!image && def && CTDEF_may_use_real(def))
    image = CTDEF_is_internal(def) ? CTDEF_get_image(def) : CTDEF_peek_display_image(def);
  if (image && m && ICT_render_planes(image, b, m, 0, nullptr)) return;
  // Nothing rendered: every sample at the failed value.
  const std::size_t n = std::size_t(b->x1 - b->x0) * std::size_t(b->y1 - b->y0);
  std::memset(b->planes, kFailedSample, n * std::size_t(b->n));
  if (b->alpha) std::memset(b->alpha, kFailedSample, n);
}

void CTDEF_render_alpha_only(OBJ* def, const ICT_Image* image, const LWQ_TMatrix* m, VISU_BUFFER* b) {
  if (!b) return;
  const int y0 = b->y0, y1 = b->y1, x0 = b->x0, x1 = b->x1;
  const std::size_t pixels = std::size_t(x1 - x0) * std::size_t(y1 - y0);
  // Only the coverage matters: the alpha at the box's centre, else full.
  std::uint8_t a = 255;
  if (image && m && def && ImageHasAlpha(def, image)) {
    std::uint8_t v = 0;
    // The centre of the box in device pixels; the pixel lookup maps it back through the image's
    // transform to the device.
    const LWQ_FPoint centre{float((x0 + x1) / 2), float((y0 + y1) / 2)};
    a = ICT_get_pixel(image, &v, centre, ICT_get_planes(image) - 1, m, 0) ? v : 0;
  }
  for (std::size_t i = 0; i < pixels; ++i) b->pixels[i] = std::uint32_t(a) << 24;
}

void CTDEF_render_rgba_inks(OBJ* def, const ICT_Image* image, const LWQ_TMatrix* m, VISU_BUFFER* b) {
  if (!def || !image || !m || !b) return;
  const int y0 = b->y0, y1 = b->y1, x0 = b->x0, x1 = b->x1;
  const bool alpha = ImageHasAlpha(def, image);
  // Other images through their inks: a coverage buffer of the definition's inks mapped onto
  // the separations of the current mode and converted to RGB there.
  const int inks = ICT_get_colour_planes(image);
  PBUF* cov = alpha ? COV_new_alpha(y0, y1, x0, x1, inks) : COV_new(y0, y1, x0, x1, inks);
  if (!cov) return;
  struct Free {
    PBUF** p;
    ~Free() { PBUF_free(p); }
  } freeCov{&cov};
  if (!ICT_render_planes(image, cov, m, 0, nullptr)) return;
  const int mode = SEP_get_mode();
  const int seps = SEP_count_mode(mode);
  if (seps <= 0) return;
  std::vector<int> target(std::size_t(inks), -1);
  for (int k = 0; k < inks; ++k) {
    INK* ink = ICT_get_ink(image, k);
    if (!ink && k < CTDEF_ink_count(def)) ink = CTDEF_get_document_ink(def, k);
    SEP_RECORD* s = ink ? SEP_find_in_mode(ink, mode) : nullptr;
    for (int i = 0; s && i < seps; ++i)
      if (SEP_get(i, mode) == s) target[std::size_t(k)] = i;
  }
  const int width = x1 - x0;
  // Under plate colours one separation shows as grey (a plate beyond them shows nothing).
  const int plate = COMPO_colour_plate();
  std::vector<std::uint8_t> planes(std::size_t(seps) * std::size_t(width));
  std::vector<std::uint32_t> rgb(static_cast<std::size_t>(width));
  for (int y = 0; y < y1 - y0; ++y) {
    std::fill(planes.begin(), planes.end(), 0);
    const std::size_t row = std::size_t(y) * std::size_t(width);
    const std::uint8_t* a = cov->alpha ? cov->alpha + row : nullptr;
    for (int k = 0; k < inks; ++k) {
      if (target[std::size_t(k)] < 0) continue;
      const std::uint8_t* src = PBUF_plane(cov, k) + row;
      std::uint8_t* dst = planes.data() + std::size_t(target[std::size_t(k)]) * std::size_t(width);
      for (int x = 0; x < width; ++x) dst[x] = a ? ICT_quotient(src[x], a[x]) : src[x];
    }
    if (plate >= 0) {
      // One plate: the grey of its separation's coverage.
      const std::uint8_t* on = plate < seps ? planes.data() + std::size_t(plate) * std::size_t(width) : nullptr;
      for (int x = 0; x < width; ++x) {
        const std::uint32_t g = 255u - (on ? on[x] : 0u);
        rgb[std::size_t(x)] = g << 16 | g << 8 | g;
      }
    } else {
      COCOSFM_inks_to_rgb(planes.data(), rgb.data(), width, width, nullptr);
    }
    std::uint32_t* px = b->pixels + row;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = rgb[std::size_t(x)];
      if (!a) {
        px[x] = 0xFF000000u | (c & 0xFFFFFFu);
        continue;
      }
      const std::uint8_t al = a[x];
      px[x] = std::uint32_t(al) << 24 | std::uint32_t(ICT_product(std::uint8_t(c >> 16), al)) << 16 |
              std::uint32_t(ICT_product(std::uint8_t(c >> 8), al)) << 8 | ICT_product(std::uint8_t(c), al);
    }
  }
}

bool CTDEF_preview_hard_mask(OBJ* def, ATTR*, const LWQ_TMatrix* view, const LWQ_TMatrix* object, int x0, int x1,
                             int y0, int y1, int mode, int* from_pool, LWQ_TBitmap** out, int flag) {
  if (from_pool) *from_pool = 0;
  if (out) *out = nullptr;
  if (!Offered(def) || !out || x1 <= x0 || y1 <= y0) return false;
  ICT_Image* image = nullptr;
  int separation = 0;
  const bool allowLow = CTDEF_get_separation(def) == 0;
  if (!CTDEF_request_preview(def, object, view, allowLow ? 1 : 0, 1, &image, nullptr, &separation) || !image)
    return false;
  const LWQ_TMatrix m = Combined(view, object);
  // A one-bit image without anti-aliasing renders into a plain bitmap without the flag.
  const bool plain = ICT_get_bits(image) == 1 && COMPO_get_antialias() == 1;
  // A one-bit mask always takes ordinary memory; a byte mask the pool's by the mode.
  LWQ_TBitmap* b = nullptr;
  if (!plain) {
    if (void* memory = PoolMemory(mode, std::int64_t{y1 - y0} * (x1 - x0), kMaskPoolBytes)) {
      b = LWQ_BitmapWrap(y0, y1 - 1, x0, x1 - 1, memory);
      if (b && from_pool)
        *from_pool = 1;
      else if (!b)
        VISU_release_scratch(memory);
    }
  }
  if (!b) b = plain ? LWQ_BitmapNew(y0, y1 - 1, x0, x1 - 1) : LWQ_BitmapNewBytes(y0, y1 - 1, x0, x1 - 1);
  if (!b) return false;
  const int plane = separation > 0 ? separation : (ICT_get_planes(image) == 1 ? 1 : 0);
  if (plain) {
    if (!ICT_render_bitmap_op(image, b, plane, &m, -1)) FillBitmap(b, 0);
  } else if (!ICT_render_plane_mask(image, plane > 0 ? plane : 1, &m, b, 1, flag)) {
    FillBitmap(b, kFailedSample);
  }
  *out = b;
  return true;
}

bool CTDEF_preview_coverage(OBJ* def, ATTR* context, const LWQ_TMatrix* view, const LWQ_TMatrix* object, int x0, int x1,
                            int y0, int y1, int mode, int* from_pool, PBUF** out, int) {
  if (from_pool) *from_pool = 0;
  if (out) *out = nullptr;
  if (!Offered(def) || !out || x1 <= x0 || y1 <= y0) return false;
  ICT_Image* image = nullptr;
  if (!CTDEF_request_preview(def, object, view, 0, 0, &image, nullptr, nullptr) || !image) return false;
  const bool alpha = ImageHasAlpha(def, image);
  // The paint's inks; without a paint the definition's, at least the image's colour planes.
  int inks = PaintInks(context);
  if (inks <= 0) inks = CTDEF_ink_count(def);
  if (inks <= 0) inks = ICT_get_colour_planes(image) > 0 ? ICT_get_colour_planes(image) : 1;
  // The planes and the alpha plane after them in one block of the pool, or ordinary memory.
  PBUF* b = nullptr;
  const std::int64_t plane = std::int64_t{y1 - y0} * (x1 - x0);
  if (auto* memory = static_cast<std::uint8_t*>(PoolMemory(mode, plane * (inks + (alpha ? 1 : 0)), kColourPoolBytes))) {
    b = COV_wrap(y0, y1, x0, x1, inks, memory, alpha ? memory + plane * inks : nullptr);
    if (b && from_pool)
      *from_pool = 1;
    else if (!b)
      VISU_release_scratch(memory);
  }
  if (!b) b = alpha ? COV_new_alpha(y0, y1, x0, x1, inks) : COV_new(y0, y1, x0, x1, inks);
  if (!b) return false;
  const LWQ_TMatrix m = Combined(view, object);
  // Per-channel paints, or a paint of other inks than the definition's, are composited channel
  // by channel; otherwise the image's planes go straight into the buffer. A definition without
  // inks of its own (a grey image) is one coverage of the paint: straight too.
  const int definitionInks = CTDEF_ink_count(def);
  if (HasChannelPaints(context) ||
      (PaintInks(context) > 0 && definitionInks > 0 && PaintInks(context) != definitionInks)) {
    CTDEF_render_coverage_paints(def, context, image, &m, b);
  } else {
    CTDEF_render_coverage(def, image, &m, b);
  }
  *out = b;
  return true;
}

bool CTDEF_preview_rgba(OBJ* def, ATTR* context, const LWQ_TMatrix* view, const LWQ_TMatrix* object, int x0, int x1,
                        int y0, int y1, int allocation, int* from_pool, VISU_BUFFER** out, int) {
  if (from_pool) *from_pool = 0;
  if (out) *out = nullptr;
  if (!Offered(def) || !out || x1 <= x0 || y1 <= y0) return false;
  ICT_Image* image = nullptr;
  const int allowLow = HasChannelPaints(context) ? 0 : 1;
  if (!CTDEF_request_preview(def, object, view, allowLow, 0, &image, nullptr, nullptr)) return false;
  VISU_BUFFER* b = nullptr;
  if (void* memory = PoolMemory(allocation, std::int64_t{y1 - y0} * (x1 - x0) * 4, kColourPoolBytes)) {
    b = RGBA_wrap(y0, y1, x0, x1, memory);
    if (b && from_pool)
      *from_pool = 1;
    else if (!b)
      VISU_release_scratch(memory);
  }
  if (!b) b = RGBA_new(y0, y1, x0, x1);
  if (!b) return false;
  VISU_fill_zero(b);
  *out = b;
  if (!image) return true;  // deliberately nothing: transparent
  const LWQ_TMatrix m = Combined(view, object);
  if (COMPO_is_selection()) {
    CTDEF_render_alpha_only(def, image, &m, b);
    return true;
  }
  if ((ICT_get_mode(image) & 0x3) == 3 && ICT_get_colour_planes(image) == 3) {
    ICT_render_rgb(image, b, &m, 0);
    return true;
  }
  if (HasChannelPaints(context)) {
    CTDEF_render_rgba_paints(def, context, image, &m, b);
    return true;
  }
  CTDEF_render_rgba_inks(def, image, &m, b);
  return true;
}

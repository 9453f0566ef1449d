// Rendering CT definitions through previews (see ctpreview.h): the image CTDEF_request_preview
// chose is rendered into a new buffer of the device box, a hard mask, a coverage buffer of the
// attribute's paint or 32-bit RGBA pixels.
#include <cstring>
#include <vector>

#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQGeometry.h"
#include "compositing/compo.h"
#include "compositing/ict.h"
#include "compositing/visu.h"
#include "libgro/ctpreview.h"
#include "model/attr.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/paint.h"
#include "model/superclass.h"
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

}  // namespace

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

bool CTDEF_preview_hard_mask(OBJ* def, ATTR*, const LWQ_TMatrix* view, const LWQ_TMatrix* object, int x0, int x1,
                             int y0, int y1, int, int* from_pool, LWQ_TBitmap** out, int flag) {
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
  LWQ_TBitmap* b = plain ? LWQ_BitmapNew(y0, y1 - 1, x0, x1 - 1) : LWQ_BitmapNewBytes(y0, y1 - 1, x0, x1 - 1);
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
                            int y0, int y1, int, int* from_pool, PBUF** out, int) {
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
  PBUF* b = alpha ? COV_new_alpha(y0, y1, x0, x1, inks) : COV_new(y0, y1, x0, x1, inks);
  if (!b) return false;
  const LWQ_TMatrix m = Combined(view, object);
  // The channel-by-channel composition of per-channel paints is not offered here: such a
  // buffer takes the image's planes in their order.
  if (!ICT_render_planes(image, b, &m, 0, nullptr)) {
    const std::size_t n = std::size_t(x1 - x0) * std::size_t(y1 - y0);
    std::memset(b->planes, kFailedSample, n * std::size_t(inks));
    if (b->alpha) std::memset(b->alpha, kFailedSample, n);
  }
  *out = b;
  return true;
}

bool CTDEF_preview_rgba(OBJ* def, ATTR* context, const LWQ_TMatrix* view, const LWQ_TMatrix* object, int x0, int x1,
                        int y0, int y1, int, int* from_pool, VISU_BUFFER** out, int) {
  if (from_pool) *from_pool = 0;
  if (out) *out = nullptr;
  if (!Offered(def) || !out || x1 <= x0 || y1 <= y0) return false;
  ICT_Image* image = nullptr;
  const int allowLow = HasChannelPaints(context) ? 0 : 1;
  if (!CTDEF_request_preview(def, object, view, allowLow, 0, &image, nullptr, nullptr)) return false;
  VISU_BUFFER* b = RGBA_new(y0, y1, x0, x1);
  if (!b) return false;
  VISU_fill_zero(b);
  *out = b;
  if (!image) return true;  // deliberately nothing: transparent
  const LWQ_TMatrix m = Combined(view, object);
  const std::size_t pixels = std::size_t(x1 - x0) * std::size_t(y1 - y0);
  const bool alpha = ImageHasAlpha(def, image);
  if (RENDER_is_selection()) {
    // Only the coverage matters: the alpha at the box's centre, else full.
    std::uint8_t a = 255;
    if (alpha) {
      std::uint8_t v = 0;
      // The centre of the box in device pixels, mapped back into the image's millimetres.
      const LWQ_FPoint centre{float((x0 + x1) / 2), float((y0 + y1) / 2)};
      LWQ_TMatrix inverse{};
      a = LWQ_MatrixInvert(&inverse, &m) && ICT_get_pixel(image, &v, centre, ICT_get_planes(image) - 1, &inverse, 0)
              ? v
              : 0;
    }
    for (std::size_t i = 0; i < pixels; ++i) b->pixels[i] = std::uint32_t(a) << 24;
    return true;
  }
  if ((ICT_get_mode(image) & 0x3) == 3 && ICT_get_colour_planes(image) == 3) {
    ICT_render_rgb(image, b, &m, 0);
    return true;
  }
  // Other images through their inks: a coverage buffer of the definition's inks mapped onto
  // the separations of the current mode and converted to RGB there.
  const int inks = ICT_get_colour_planes(image);
  PBUF* cov = alpha ? COV_new_alpha(y0, y1, x0, x1, inks) : COV_new(y0, y1, x0, x1, inks);
  if (!cov) return true;
  struct Free {
    PBUF** p;
    ~Free() { PBUF_free(p); }
  } freeCov{&cov};
  if (!ICT_render_planes(image, cov, &m, 0, nullptr)) return true;
  const int mode = SEP_get_mode();
  const int seps = SEP_count_mode(mode);
  if (seps <= 0) return true;
  std::vector<int> target(std::size_t(inks), -1);
  for (int k = 0; k < inks; ++k) {
    INK* ink = ICT_get_ink(image, k);
    if (!ink && k < CTDEF_ink_count(def)) ink = CTDEF_get_document_ink(def, k);
    SEP_RECORD* s = ink ? SEP_find_in_mode(ink, mode) : nullptr;
    for (int i = 0; s && i < seps; ++i)
      if (SEP_get(i, mode) == s) target[std::size_t(k)] = i;
  }
  const int width = x1 - x0;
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
    COCOSFM_inks_to_rgb(planes.data(), rgb.data(), width, width, nullptr);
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
  return true;
}

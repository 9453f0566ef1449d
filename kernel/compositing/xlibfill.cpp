// Filling the renderer's buffers from placed files and CT definitions, and the checkerboard
// placeholder (see xlibvisu.h).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ZADaduBase/LWQMulDiv.h"
#include "compositing/dcaprocessor.h"
#include "compositing/ict.h"
#include "compositing/visu.h"
#include "compositing/xlibvisu.h"
#include "containers/kheap.h"
#include "containers/rgblut.h"
#include "document/settings.h"
#include "geometry/dispimg.h"
#include "libgro/ctpreview.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/superclass.h"
#include "model/xlib.h"
#include "reuse/reuse_msg.h"

namespace {

CTDEF_CHANNEL_PAINTER gChannelPainter = nullptr;

constexpr std::uint8_t kLight = 192, kDark = 64;
constexpr std::uint32_t kLightPixel = 0xC000C000u, kDarkPixel = 0x40004000u, kMidGrey = 0xFF808080u;
// Internal definitions smaller than this many samples are drawn from their own image.
constexpr std::int64_t kDirectSamples = 262144;

// The checkerboard's inverse: device pixels to pattern units of one device pixel, following
// the object's rotation and shear but not its scale.
struct Checker {
  LWQ_TMatrix inverse;
  bool axis_aligned;
};

Checker MakeChecker(const LWQ_TMatrix* m) {
  LWQ_TMatrix n;
  LWQ_MatrixNormalise(&n, m ? m : &n);
  Checker c{};
  if (!LWQ_MatrixInvert(&c.inverse, &n)) LWQ_MatrixIdentity(&c.inverse);
  c.axis_aligned = std::fabs(c.inverse.b) < 1e-6 && std::fabs(c.inverse.c) < 1e-6;
  return c;
}

// The cell number of a pattern coordinate: cut toward zero for an axis-aligned pattern,
// floored otherwise, then divided by 7 rounding toward zero.
long Cell(double u, bool cut) {
  const double w = cut ? std::trunc(u) : std::floor(u);
  return static_cast<long>(w) / 7;
}

bool Light(const Checker& k, int row, int column) {
  const double x = column + 0.5, y = row + 0.5;
  const double u = k.inverse.tx + k.inverse.a * x + k.inverse.c * y;
  const double v = k.inverse.ty + k.inverse.b * x + k.inverse.d * y;
  return ((Cell(u, k.axis_aligned) + Cell(v, k.axis_aligned)) & 1) != 0;
}

// The drawing matrix of a placed file: the translation by its box's lower corner, then m.
LWQ_TMatrix Drawing(OBJ* xlib, const LWQ_TMatrix* m) {
  const LWQ_FBox box = XLIB_get_box(xlib);
  LWQ_TMatrix t{box.xmin, box.ymin, 1, 0, 0, 1}, out;
  LWQ_TMatrix id;
  LWQ_MatrixConcat(&out, &t, m ? m : &id);
  return out;
}

bool HasData(OBJ* def) { return CTDEF_get_image(def) || CTDEF_get_path(def); }
bool Placeholder(OBJ* def) { return (CTDEF_of(def)->flags & 0x100) != 0; }

// The definition's own image and the plane drawn from it (from 1; 0 the first).
ICT_Image* OwnImage(OBJ* def, int* plane) {
  *plane = 0;
  if (CTDEF_is_internal(def)) {
    *plane = CTDEF_get_plane_selector(def);
    return CTDEF_get_image(def);
  }
  // A file-based definition draws from its whole data, loaded once as its display image.
  return CTDEF_get_display_image(def);
}

// The image a definition is drawn from, and the plane drawn from it: its own image when it is
// drawn directly; else its display image (the composite one, or the separations one), plane 1;
// and when the display-image table holds none (it makes none for CT definitions) its own image
// after all. A definition always draws its pixels: the resampling reads only the tiles under
// the buffer, one sample per device pixel, so a large image costs no more than its device box,
// and no buffer is left at a neutral fill while the definition has data.
ICT_Image* Source(OBJ* def, bool separations, int* plane, bool* own = nullptr) {
  *plane = 0;
  if (own) *own = true;
  if (CTDEF_draw_direct(def))
    if (ICT_Image* image = OwnImage(def, plane)) return image;
  if (ICT_Image* display = separations ? DISP_get_image2(def) : DISP_get_image(def)) {
    *plane = 1;
    if (own) *own = false;
    return display;
  }
  return OwnImage(def, plane);
}

void DebugNoData(OBJ* def) {
  if (!HasData(def)) LWQ_DebugBreak();
}

// The colour channels of a definition, and its channel count with alpha as the channel after
// them (flag bit 3 an alpha channel, bit 0 alpha drawn premultiplied and not counted).
int ColourChannels(OBJ* def) { return std::max(0, CTDEF_channel_count(def)); }
int ChannelsWithAlpha(OBJ* def) {
  const std::uint32_t f = CTDEF_of(def)->flags;
  return ColourChannels(def) + ((f & 0x8) && !(f & 0x1) ? 1 : 0);
}

}  // namespace

int CTDEF_colour_channels(OBJ* def) { return def ? ColourChannels(def) : 0; }
int CTDEF_channels_with_alpha(OBJ* def) { return def ? ChannelsWithAlpha(def) : 0; }

// ---------------------------------------------------------------- checkerboard
int CHECKER_is_light(const LWQ_TMatrix* matrix, int row, int column) {
  return Light(MakeChecker(matrix), row, column) ? 1 : 0;
}

void CHECKER_fill_bitmap(const LWQ_TMatrix* matrix, LWQ_TBitmap* b) {
  if (!b) return;
  if (b->kind == kLWQ_BitmapRuns && !LWQ_BitmapFlatten(b)) return;
  const Checker k = MakeChecker(matrix);
  for (int y = b->firstRow; y <= b->lastRow; ++y) {
    for (int x = b->firstColumn; x <= b->lastColumn; ++x) {
      const bool light = Light(k, y, x);
      if (b->kind == kLWQ_BitmapBits) {
        std::uint8_t& byte =
            b->data[std::size_t(y - b->firstRow) * std::size_t(b->rowBytes) + std::size_t((x - b->firstColumn) >> 3)];
        const std::uint8_t bit = static_cast<std::uint8_t>(1u << ((x - b->firstColumn) & 7));
        byte = light ? (byte | bit) : (byte & ~bit);
      } else if (b->kind == kLWQ_BitmapBytes) {
        b->data[std::size_t(y - b->firstRow) * std::size_t(b->rowBytes) + std::size_t(x - b->firstColumn)] =
            light ? kLight : kDark;
      }
    }
  }
}

void CHECKER_fill_planes(const LWQ_TMatrix* matrix, PBUF* p) {
  if (!p) return;
  const Checker k = MakeChecker(matrix);
  const std::size_t w = std::size_t(std::max(0, p->x1 - p->x0)), bytes = PBUF_plane_bytes(p);
  for (int y = p->y0; y < p->y1; ++y) {
    for (int x = p->x0; x < p->x1; ++x) {
      const std::uint8_t v = Light(k, y, x) ? kLight : kDark;
      const std::size_t at = std::size_t(y - p->y0) * w + std::size_t(x - p->x0);
      for (int i = 0; i < p->n; ++i) p->planes[std::size_t(i) * bytes + at] = v;
      if (p->alpha) p->alpha[at] = v;
    }
  }
}

void CHECKER_fill_window(const LWQ_TMatrix* matrix, VISU_BUFFER* v) {
  if (!v || !v->pixels) return;
  const Checker k = MakeChecker(matrix);
  const std::size_t w = std::size_t(std::max(0, v->x1 - v->x0));
  for (int y = v->y0; y < v->y1; ++y)
    for (int x = v->x0; x < v->x1; ++x)
      v->pixels[std::size_t(y - v->y0) * w + std::size_t(x - v->x0)] = Light(k, y, x) ? kLightPixel : kDarkPixel;
}

// ---------------------------------------------------------------- placed files
LWQ_TBitmap* XLIB_make_coverage(OBJ* xlib, int first_row, int last_row, int first_column, int last_column,
                                const LWQ_TMatrix* matrix) {
  LWQ_TBitmap* b = LWQ_BitmapNew(first_row, last_row, first_column, last_column);
  if (!b || !xlib) return b;
  if (XLIB_is_placeholder(xlib)) {
    CHECKER_fill_bitmap(matrix, b);
    return b;
  }
  if (ICT_Image* image = DISP_get_image(xlib)) {
    const LWQ_TMatrix d = Drawing(xlib, matrix);
    if (!ICT_render_bitmap_op(image, b, 1, &d, -1)) LWQ_BitmapClear(b);
  }
  return b;
}

void XLIB_fill_grey(OBJ* xlib, const LWQ_TMatrix* matrix, LWQ_TBitmap* bitmap) {
  if (!xlib || !bitmap) return;
  if (XLIB_is_placeholder(xlib)) {
    CHECKER_fill_bitmap(matrix, bitmap);
    return;
  }
  ICT_Image* image = DISP_get_image(xlib);
  const LWQ_TMatrix d = Drawing(xlib, matrix);
  if (!image || !ICT_render_bitmap(image, bitmap, 1, &d, 0)) LWQ_BitmapFillMid(bitmap);
}

namespace {
// The contents of a placed file drawn into a window by the object renderer (installed by it).
using ContentsRenderer = int (*)(OBJ* object, const LWQ_TMatrix* object_matrix, const LWQ_TMatrix* device_matrix,
                                 VISU_BUFFER* buffer);
ContentsRenderer gContentsRenderer = nullptr;
}  // namespace

void XLIB_set_contents_renderer(int (*renderer)(OBJ*, const LWQ_TMatrix*, const LWQ_TMatrix*, VISU_BUFFER*)) {
  gContentsRenderer = renderer;
}

void XLIB_fill_window(OBJ* xlib, const LWQ_TMatrix* object_matrix, const LWQ_TMatrix* device_matrix,
                      VISU_BUFFER* buffer) {
  if (!xlib || !buffer) return;
  LWQ_TMatrix id, both;
  LWQ_MatrixConcat(&both, object_matrix ? object_matrix : &id, device_matrix ? device_matrix : &id);
  if (XLIB_is_placeholder(xlib)) {
    CHECKER_fill_window(&both, buffer);
    return;
  }
  OBJ* shown = nullptr;
  const int larger = std::max(buffer->y1 - buffer->y0, buffer->x1 - buffer->x0);
  const int mode = XLIB_display_mode(xlib, larger, &shown);
  if (mode == 3 && shown && gContentsRenderer) {
    VISU_fill_zero(buffer);
    if (gContentsRenderer(shown, object_matrix, device_matrix, buffer)) return;
  }
  if (mode == 5) {
    // The placed file's flat colour is its entry in the kernel's colour table, the table's
    // default object colour when it has none.
    const int own = XLIB_colour_index(xlib);
    std::uint16_t r = 0, g = 0, b = 0;
    RGBLUT_get_entry(own >= 0 ? own : CLUT_DEFAULT_OBJECT, &r, &g, &b);
    VISU_fill_value(buffer, r >> 8, g >> 8, b >> 8, 255);
    return;
  }
  ICT_Image* image = DISP_get_image(xlib);
  const LWQ_TMatrix d = Drawing(xlib, &both);
  // Along the axes the window samples the display image's packed copy, kept with the image.
  const ICT_TPackedRgb* packed = ICT_rgb_along_axes(image, &d) ? DISP_get_packed_rgb(xlib) : nullptr;
  if (!image || !ICT_render_rgb(image, buffer, &d, 0, packed)) VISU_fill_value(buffer, 0x80, 0x80, 0x80, 0xFF);
}

int XLIB_fill_planes(OBJ* xlib, const LWQ_TMatrix* matrix, PBUF* buffer) {
  if (!xlib || !buffer) return 0;
  XLIB* x = XLIB_of(xlib);
  ICT_Image* image = DISP_get_image2(xlib);
  bool ok = false;
  if (image) {
    // The buffer plane of each image plane: the number of the ink the plane shows among the
    // inks the placed page uses.
    std::vector<std::int32_t> entries;
    ICT_TPlaneMap map{};
    map.allowsIdentity = 1;
    if (XLIB_INK_LIST* list = XLIB_separations_planes(xlib)) {
      int page_count = 0;
      INK** page = XLIB_page_inks(xlib, &page_count);
      std::vector<std::int32_t> number(static_cast<std::size_t>(std::max(x->ink_count, 0)), -1);
      int next = 0;
      for (int i = 0; i < page_count && i < x->ink_count; ++i)
        if (page && page[i]) number[static_cast<std::size_t>(i)] = next++;
      KRN_free(page);
      const int n = list->merged ? list->merged_count : list->count;
      const std::int32_t* items = list->merged ? list->merged_items : list->items;
      for (int i = 0; i < n; ++i) {
        const int k = items[i];
        entries.push_back(next == 0 ? k : (k >= 0 && k < x->ink_count ? number[static_cast<std::size_t>(k)] : -1));
      }
      map.allowsIdentity = 0;
      map.listCount = static_cast<std::int32_t>(entries.size());
      map.list = entries.data();
    }
    const LWQ_TMatrix d = Drawing(xlib, matrix);
    ok = ICT_render_planes(image, buffer, &d, 0, &map);
  }
  if (!ok) PBUF_fill(buffer, 128);
  return ok ? 1 : 0;
}

// ---------------------------------------------------------------- CT definitions
CTDEF_CHANNEL_PAINTER CTDEF_set_channel_painter(CTDEF_CHANNEL_PAINTER painter) {
  const CTDEF_CHANNEL_PAINTER previous = gChannelPainter;
  gChannelPainter = painter;
  return previous;
}

int CTDEF_draw_direct(OBJ* def) {
  if (!def) return 0;
  if (DCA_no_cell_cache() || IO_get_ct_quality() == 6) return 1;
  if (CTDEF_get_storage_kind(def) != 6) return 0;
  const std::int64_t samples =
      std::int64_t{CTDEF_get_columns(def)} * CTDEF_get_rows(def) * std::max(1, ChannelsWithAlpha(def));
  return samples < kDirectSamples ? 1 : 0;
}

LWQ_TBitmap* CTDEF_make_coverage(OBJ* def, int first_row, int last_row, int first_column, int last_column,
                                 const LWQ_TMatrix* matrix) {
  LWQ_TBitmap* b = LWQ_BitmapNew(first_row, last_row, first_column, last_column);
  if (!b || !def) return b;
  if (Placeholder(def)) {
    CHECKER_fill_bitmap(matrix, b);
    return b;
  }
  int plane = 0;
  if (ICT_Image* source = Source(def, false, &plane))
    if (!ICT_render_bitmap_op(source, b, plane, matrix, -1)) LWQ_BitmapClear(b);
  return b;
}

void CTDEF_fill_grey(OBJ* def, const LWQ_TMatrix* matrix, LWQ_TBitmap* bitmap, int clamp) {
  if (!def || !bitmap) return;
  DebugNoData(def);
  if (Placeholder(def)) {
    CHECKER_fill_bitmap(matrix, bitmap);
    return;
  }
  int plane = 0;
  ICT_Image* source = Source(def, false, &plane);
  if (!source || !ICT_render_bitmap(source, bitmap, plane, matrix, clamp)) LWQ_BitmapFillMid(bitmap);
}

void CTDEF_fill_window(OBJ* def, OBJ* drawn, const LWQ_TMatrix* matrix, VISU_BUFFER* buffer, int clamp) {
  if (!def || !buffer) return;
  if (Placeholder(def)) {
    CHECKER_fill_window(matrix, buffer);
    return;
  }
  const bool channels = drawn && OBJ_is_ctobj(drawn) && (CTOBJ_of(drawn)->channels || CTDEF_inks_changed(def));
  if (channels && gChannelPainter && gChannelPainter(def, drawn, matrix, nullptr, buffer, clamp)) return;
  // The composite of the definition's whole image; an internal definition that stands for one
  // plane of its image has no composite of its own.
  int plane = 0;
  bool own = false;
  ICT_Image* source = Source(def, false, &plane, &own);
  if (own && plane != 0) source = nullptr;
  if (!source || !ICT_render_rgb(source, buffer, matrix, clamp)) VISU_fill_value(buffer, 0x80, 0x80, 0x80, 0xFF);
}

void CTDEF_fill_planes(OBJ* def, OBJ* drawn, const LWQ_TMatrix* matrix, PBUF* buffer, int clamp) {
  if (!def || !buffer) return;
  DebugNoData(def);
  const bool channels = drawn && OBJ_is_ctobj(drawn) && CTOBJ_of(drawn)->channels;
  if ((channels || ColourChannels(def) != buffer->n) && gChannelPainter &&
      gChannelPainter(def, drawn, matrix, buffer, nullptr, clamp))
    return;
  if (Placeholder(def)) {
    CHECKER_fill_planes(matrix, buffer);
    return;
  }
  int plane = 0;
  ICT_Image* source = Source(def, true, &plane);
  if (!source || !ICT_render_planes(source, buffer, matrix, clamp, nullptr)) PBUF_fill(buffer, 128);
}

int CTDEF_fill_channel(OBJ* def, int k, const LWQ_TMatrix* matrix, LWQ_TBitmap* bitmap, int premultiplied, int clamp) {
  if (!def || !bitmap) return 0;
  DebugNoData(def);
  if (Placeholder(def)) {
    CHECKER_fill_bitmap(matrix, bitmap);
    return 1;
  }
  int own_plane = 0;
  ICT_Image* source = Source(def, true, &own_plane);
  if (!source) {
    if (k < 1 || k > ChannelsWithAlpha(def)) {
      LWQ_BitmapClear(bitmap);
      return 0;
    }
    LWQ_BitmapFill(bitmap, 128);
    return 1;
  }
  const int planes = ICT_get_planes(source);
  if (k < 1 || k > planes) {
    LWQ_BitmapClear(bitmap);
    return 0;
  }
  if (!ICT_render_bitmap(source, bitmap, k, matrix, clamp)) {
    LWQ_BitmapFill(bitmap, 128);
    return 1;
  }
  const bool has_alpha = (ICT_get_mode(source) & ICT_MODE_ALPHA) != 0;
  const int alpha_plane = planes;
  if (has_alpha && k != alpha_plane && (premultiplied != 0) != (ICT_is_premultiplied(source) != 0)) {
    LWQ_TBitmap* a = LWQ_BitmapNewBytes(bitmap->firstRow, bitmap->lastRow, bitmap->firstColumn, bitmap->lastColumn);
    if (a && ICT_render_bitmap(source, a, alpha_plane, matrix, clamp)) {
      if (premultiplied)
        LWQ_BitmapIntersectRect(bitmap, a, bitmap->firstRow, bitmap->lastRow, bitmap->firstColumn, bitmap->lastColumn);
      else
        LWQ_BitmapDivideRect(bitmap, a, bitmap->firstRow, bitmap->lastRow, bitmap->firstColumn, bitmap->lastColumn);
    }
    LWQ_BitmapFree(&a);
  }
  return 1;
}

std::uint8_t CTDEF_sample(OBJ* def, const LWQ_TMatrix* matrix, LWQ_FPoint point) {
  if (!def || !HasData(def)) return 0;
  if (Placeholder(def)) return 64;
  int plane = 0;
  ICT_Image* image = Source(def, false, &plane);
  std::uint8_t v = 128;
  if (!image || !ICT_get_pixel(image, &v, point, plane > 0 ? plane - 1 : 0, matrix, 0)) return 128;
  return v;
}

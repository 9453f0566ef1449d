// Display-cache drawing of image-like objects (see dcaprocessor.h).
#include "compositing/dcaprocessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ZADaduBase/LWQMulDiv.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/compo.h"
#include "compositing/cvscan.h"
#include "compositing/ict.h"
#include "compositing/mask.h"
#include "compositing/micm.h"
#include "compositing/pdfcomp.h"
#include "compositing/rgbacomp.h"
#include "compositing/visu.h"
#include "compositing/worktime.h"
#include "compositing/xlibvisu.h"
#include "geometry/dispimg.h"
#include "model/attr.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/ink.h"
#include "model/objbox.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/smallobj.h"
#include "model/superclass.h"
#include "model/vigpai.h"
#include "model/xlib.h"
#include "tools/paiobj.h"
#include "tools/ptb.h"
#include "tools/render.h"
#include "tools/solid.h"

namespace {

constexpr const char* kModule = "dcaprocessor";
constexpr std::int64_t kGreyScratchBytes = 131072, kColourScratchBytes = 262144;

DCA_RENDERER gRenderer{};
DCA_STATS gStats{};

int Ask(int (*query)()) { return query ? query() : 0; }
bool MultiInk() { return Ask(gRenderer.multi_ink) != 0; }

// The object matrix of the draw under way (the makers' device matrix follows it), identity when
// a maker is called on its own.
LWQ_TMatrix gObjectMatrix{};

struct TObjectMatrixScope {
  LWQ_TMatrix previous;
  explicit TObjectMatrixScope(const LWQ_TMatrix& m) : previous(gObjectMatrix) { gObjectMatrix = m; }
  ~TObjectMatrixScope() { gObjectMatrix = previous; }
  TObjectMatrixScope(const TObjectMatrixScope&) = delete;
  TObjectMatrixScope& operator=(const TObjectMatrixScope&) = delete;
};

// The object and view matrices of a device matrix for the CT manager's hooks: the draw's object
// matrix and what follows it; the whole device matrix as the view when the object matrix
// cannot be inverted.
void SplitDevice(const LWQ_TMatrix& device, LWQ_TMatrix* object, LWQ_TMatrix* view) {
  LWQ_TMatrix inverse;
  if (LWQ_MatrixInvert(&inverse, &gObjectMatrix)) {
    *object = gObjectMatrix;
    LWQ_MatrixConcat(view, &inverse, &device);
  } else {
    *object = LWQ_TMatrix{};
    *view = device;
  }
}

// The CT object the attribute belongs to (its channels' paints and inks), or null.
OBJ* DrawnObject(ATTR* a) {
  OBJ* owner = a ? ATTR_get_owner(a) : nullptr;
  return owner && OBJ_is_ctobj(owner) ? owner : nullptr;
}

// The ink set of the object's planes in the current separation: the attribute's CT object's
// when there is one, else the object's own.
const Compo_TInkSet* PlaneInks(OBJ* o, ATTR* a) {
  OBJ* drawn = DrawnObject(a);
  return MICM_record_ink_set(drawn ? drawn : o, Ask(gRenderer.context));
}

// The box of the four corners of a box under a matrix.
LWQ_FBox Transformed(const LWQ_FBox& b, const LWQ_TMatrix& m) {
  float xs[4] = {b.xmin, b.xmax, b.xmin, b.xmax}, ys[4] = {b.ymin, b.ymin, b.ymax, b.ymax};
  LWQ_FBox out{};
  for (int i = 0; i < 4; ++i) {
    LWQ_MatrixTransformXY(&m, &xs[i], &ys[i]);
    out.xmin = i ? std::min(out.xmin, xs[i]) : xs[i];
    out.xmax = i ? std::max(out.xmax, xs[i]) : xs[i];
    out.ymin = i ? std::min(out.ymin, ys[i]) : ys[i];
    out.ymax = i ? std::max(out.ymax, ys[i]) : ys[i];
  }
  return out;
}

LWQ_TMatrix Then(const LWQ_TMatrix& first, const LWQ_TMatrix& second) {
  LWQ_TMatrix out;
  LWQ_MatrixConcat(&out, &first, &second);
  return out;
}

// A drawn buffer of any kind, with the box it covers.
struct Buffer {
  VISU_BUFFER* visu = nullptr;
  PBUF* planes = nullptr;
  LWQ_TBitmap* bitmap = nullptr;
  void* scratch = nullptr;  // the scratch memory under the buffer, given back after drawing
  bool any() const { return visu || planes || bitmap; }
  void box(int* y0, int* y1, int* x0, int* x1) const {
    if (visu) *y0 = visu->y0, *y1 = visu->y1, *x0 = visu->x0, *x1 = visu->x1;
    if (planes) *y0 = planes->y0, *y1 = planes->y1, *x0 = planes->x0, *x1 = planes->x1;
    if (bitmap)
      *y0 = bitmap->firstRow, *y1 = bitmap->lastRow + 1, *x0 = bitmap->firstColumn, *x1 = bitmap->lastColumn + 1;
  }
  void shift(int dy, int dx) {
    if (visu) visu->y0 += dy, visu->y1 += dy, visu->x0 += dx, visu->x1 += dx;
    if (planes) planes->y0 += dy, planes->y1 += dy, planes->x0 += dx, planes->x1 += dx;
    if (bitmap) bitmap->firstRow += dy, bitmap->lastRow += dy, bitmap->firstColumn += dx, bitmap->lastColumn += dx;
  }
  void free() {
    if (scratch) {
      VISU_free_record(&visu);
      PBUF_free_record(&planes);
      LWQ_BitmapFreeRecord(&bitmap);
      VISU_release_scratch(scratch);
      scratch = nullptr;
      return;
    }
    VISU_release_buffer(&visu);
    PBUF_free(&planes);
    LWQ_BitmapFree(&bitmap);
  }
};

// The cache slot of a kind at a level.
Buffer Slot(DCACHE* c, int kind, int level) {
  Buffer b;
  if (kind == kDCA_Colour) {
    if (MultiInk())
      b.planes = c->planes[level];
    else
      b.visu = c->visu[level];
  } else {
    b.bitmap = c->bitmap[level];
  }
  return b;
}

void Store(DCACHE* c, int level, const Buffer& b) {
  if (b.visu) c->visu[level] = b.visu;
  if (b.planes) c->planes[level] = b.planes;
  if (b.bitmap) c->bitmap[level] = b.bitmap;
}

void ClearSlot(DCACHE* c, int kind, int level) {
  if (kind == kDCA_Colour) {
    if (MultiInk())
      PBUF_free(&c->planes[level]);
    else
      VISU_release_buffer(&c->visu[level]);
  } else {
    LWQ_BitmapFree(&c->bitmap[level]);
  }
}

LWQ_TMatrix Built(const DCACHE* c, int level) {
  const double* m = c->built[level];
  return LWQ_TMatrix{m[0], m[1], m[2], m[3], m[4], m[5]};
}

void SetBuilt(DCACHE* c, int level, const LWQ_TMatrix& m) {
  double* d = c->built[level];
  d[0] = m.tx, d[1] = m.ty, d[2] = m.a, d[3] = m.b, d[4] = m.c, d[5] = m.d;
}

// The whole-pixel shift from a cached buffer's matrix to the current one; false when the
// linear parts differ or the translation moved by a fraction of a pixel.
bool WholePixelShift(const LWQ_TMatrix& from, const LWQ_TMatrix& to, int* dy, int* dx) {
  const double scale = std::max({1.0, std::fabs(to.a), std::fabs(to.b), std::fabs(to.c), std::fabs(to.d)});
  const double tol = 1e-9 * scale;
  if (std::fabs(from.a - to.a) > tol || std::fabs(from.b - to.b) > tol || std::fabs(from.c - to.c) > tol ||
      std::fabs(from.d - to.d) > tol)
    return false;
  const double ex = to.tx - from.tx, ey = to.ty - from.ty;
  const double rx = std::nearbyint(ex), ry = std::nearbyint(ey);
  if (std::fabs(ex - rx) > 1e-6 || std::fabs(ey - ry) > 1e-6 || std::fabs(rx) > 1e9 || std::fabs(ry) > 1e9)
    return false;
  *dx = static_cast<int>(rx);
  *dy = static_cast<int>(ry);
  return true;
}

// Builds the buffer of a kind; false when none was made.
bool Build(OBJ* o, ATTR* a, int kind, const LWQ_TMatrix& m, int y0, int y1, int x0, int x1, int scratch, int extra,
           DCACHE* cache, Buffer* out) {
  const bool selection = Ask(gRenderer.selection_pass) != 0;
  int in_scratch = 0;
  if (kind == kDCA_Colour) {
    if (MultiInk()) {
      // The plane count of the current separation's ink table: the display image's colour planes.
      int n = 1;
      if (OBJ_is_xlib(o)) {
        int planes = 0, alpha = 0;
        if (DISP_get_info2(o, nullptr, nullptr, &planes, nullptr, &alpha)) n = std::max(1, planes - (alpha ? 1 : 0));
      } else if (OBJ_is_ctdef(o)) {
        const Compo_TInkSet* inks = PlaneInks(o, a);
        n = inks && inks->Count() > 0 ? inks->Count() : std::max(1, CTDEF_channel_count(o));
      }
      in_scratch = DCA_make_planes(o, a, &m, y0, y1, x0, x1, scratch, &out->planes, extra, n);
      if (in_scratch) out->scratch = out->planes ? out->planes->planes : nullptr;
    } else if (!selection) {
      in_scratch = DCA_make_rgba(o, a, &m, y0, y1, x0, x1, scratch, &out->visu, extra);
      if (in_scratch) out->scratch = out->visu ? out->visu->pixels : nullptr;
    }
  } else if (kind == kDCA_Coverage) {
    DCA_make_coverage(o, a, &m, y0, y1, x0, x1, scratch, &out->bitmap, extra);
  } else if (!selection) {
    in_scratch = DCA_make_grey(o, a, &m, y0, y1, x0, x1, scratch, &out->bitmap, extra);
    if (in_scratch) out->scratch = out->bitmap ? out->bitmap->data : nullptr;
    // A one-bit answer is drawn as coverage from now on; nothing else is cleared.
    if (out->bitmap && out->bitmap->kind != kLWQ_BitmapBytes) cache->key = kDCA_Coverage;
  }
  if (out->any()) {
    ++gStats.built;
    if (out->scratch) ++gStats.scratch;
  }
  return out->any();
}

}  // namespace

DCA_RENDERER DCA_set_renderer(const DCA_RENDERER* renderer) {
  const DCA_RENDERER previous = gRenderer;
  gRenderer = renderer ? *renderer : DCA_RENDERER{};
  return previous;
}

int DCA_no_cell_cache() { return Ask(gRenderer.no_cell_cache) ? 1 : 0; }

const DCA_STATS* DCA_stats() { return &gStats; }
void DCA_reset_stats() { gStats = DCA_STATS{}; }

int DCA_is_image(OBJ* o) {
  if (!o) return 0;
  if (OBJ_is_xlib(o)) return XLIB_of(o)->file_kind == 7 ? 1 : 0;
  if (OBJ_is_ctdef(o)) return CTDEF_holds_contone(o) ? 1 : 0;
  return OBJ_is_bmpobj(o) ? 1 : 0;
}

LWQ_FBox DCA_object_box(OBJ* o) {
  LWQ_FBox box{};
  if (!o) return box;
  if (OBJ_is_bmpobj(o)) {
    BMPOBJ* b = reinterpret_cast<BMPOBJ*>(o);
    if (b->bitmap) return Transformed(LWQ_BitmapRect(b->bitmap), b->matrix);
    return box;
  }
  if (OBJ_is_xlib(o)) return XLIB_get_box(o);
  BOX_get_bbox(&box, o);
  return box;
}

int DCA_classify(OBJ* o, const LWQ_TMatrix*, int) {
  if (!o) return kDCA_Colour;
  if (gRenderer.kind_hook)
    if (const int k = gRenderer.kind_hook(o)) return k;
  // A CT definition with pixel data of its own (a single plane the paint colours) is drawn
  // through the tint table; one of colour channels (no pixel data) as colour.
  if (OBJ_is_ctdef(o) && CTDEF_draw_direct(o)) {
    if (!CTDEF_has_data(o)) return kDCA_Colour;
    return CTDEF_is_one_bit(o) ? kDCA_Coverage : kDCA_Grey;
  }
  if (OBJ_is_xlib(o) && !XLIB_is_placeholder(o)) {
    const int first = MultiInk() ? DISP_get_class2(o) : DISP_get_class(o);
    if (first) return first;
    if (const int second = MultiInk() ? DISP_get_class(o) : DISP_get_class2(o)) return second;
  }
  if (OBJ_is_ctdef(o)) return CTDEF_has_data(o) ? kDCA_Grey : kDCA_Colour;
  if (OBJ_is_xlib(o)) {
    const int k = XLIB_of(o)->file_kind;
    if (k == 6 || k == 7) return XLIB_of(o)->lineart_display ? kDCA_Coverage : kDCA_Grey;
    return kDCA_Colour;
  }
  if (OBJ_is_bmpobj(o)) return kDCA_Coverage;
  return kDCA_Colour;
}

// ---------------------------------------------------------------- makers
int DCA_make_coverage(OBJ* o, ATTR*, const LWQ_TMatrix* m, int y0, int y1, int x0, int x1, int, LWQ_TBitmap** out,
                      int) {
  *out = nullptr;
  if (y1 <= y0 || x1 <= x0) return 0;
  if (OBJ_is_xlib(o)) {
    *out = XLIB_make_coverage(o, y0, y1 - 1, x0, x1 - 1, m);
  } else if (OBJ_is_ctdef(o)) {
    *out = CTDEF_make_coverage(o, y0, y1 - 1, x0, x1 - 1, m);
  } else if (OBJ_is_bmpobj(o) && reinterpret_cast<BMPOBJ*>(o)->bitmap) {
    BMPOBJ* b = reinterpret_cast<BMPOBJ*>(o);
    const LWQ_TMatrix to = Then(b->matrix, *m);
    *out = LWQ_BitmapResample(b->bitmap, y0, y1 - 1, x0, x1 - 1, &to);
  } else {
    *out = LWQ_BitmapNewBytes(y0, y1 - 1, x0, x1 - 1);
  }
  return 0;
}

int DCA_make_grey(OBJ* o, ATTR* a, const LWQ_TMatrix* m, int y0, int y1, int x0, int x1, int scratch, LWQ_TBitmap** out,
                  int) {
  *out = nullptr;
  if (y1 <= y0 || x1 <= x0) return 0;
  if (OBJ_is_ctdef(o) && gRenderer.grey_hook) {
    LWQ_TMatrix object, view;
    SplitDevice(*m, &object, &view);
    if (const int made = gRenderer.grey_hook(o, a, &object, &view, y0, y1, x0, x1, scratch, out); made && *out)
      return made == 2 ? 1 : 0;
    *out = nullptr;
  }
  const std::int64_t size = std::int64_t{y1 - y0} * (x1 - x0);
  int in_scratch = 0;
  if (scratch != -1 && (size >= kGreyScratchBytes || scratch == 1)) {
    if (void* memory = VISU_get_scratch(static_cast<std::size_t>(size))) {
      *out = LWQ_BitmapWrap(y0, y1 - 1, x0, x1 - 1, memory);
      if (*out)
        in_scratch = 1;
      else
        VISU_release_scratch(memory);
    }
  }
  if (!*out) *out = LWQ_BitmapNewBytes(y0, y1 - 1, x0, x1 - 1);
  if (!*out) LWQ_Raise(kModule, __LINE__, 4197);
  if (OBJ_is_xlib(o))
    XLIB_fill_grey(o, m, *out);
  else if (OBJ_is_ctdef(o))
    CTDEF_fill_grey(o, m, *out, 0);
  else
    LWQ_BitmapFill(*out, 128);
  return in_scratch;
}

int DCA_make_rgba(OBJ* o, ATTR* a, const LWQ_TMatrix* m, int y0, int y1, int x0, int x1, int scratch, VISU_BUFFER** out,
                  int) {
  *out = nullptr;
  if (y1 <= y0 || x1 <= x0) return 0;
  if (OBJ_is_ctdef(o) && gRenderer.rgba_hook) {
    LWQ_TMatrix object, view;
    SplitDevice(*m, &object, &view);
    if (const int made = gRenderer.rgba_hook(o, a, &object, &view, y0, y1, x0, x1, scratch, out); made && *out)
      return made == 2 ? 1 : 0;
    *out = nullptr;
  }
  const std::int64_t size = VISU_box_bytes(y0, y1, x0, x1, 4);
  if (size < 0) LWQ_Raise(kModule, __LINE__, 4197);
  int in_scratch = 0;
  if (scratch != -1 && (size >= kColourScratchBytes || scratch == 1)) {
    if (void* memory = VISU_get_scratch(static_cast<std::size_t>(size))) {
      *out = VISU_wrap(y0, y1, x0, x1, memory);
      if (*out)
        in_scratch = 1;
      else
        VISU_release_scratch(memory);
    }
  }
  // A placed file's window fill writes every pixel on each of its paths: its buffer is not
  // cleared first.
  if (!*out) *out = OBJ_is_xlib(o) ? VISU_new_unfilled(y0, y1, x0, x1) : VISU_new(y0, y1, x0, x1);
  if (!*out) LWQ_Raise(kModule, __LINE__, 4197);
  if (OBJ_is_xlib(o)) {
    XLIB_fill_window(o, m, nullptr, *out);
  } else if (OBJ_is_ctdef(o)) {
    CTDEF_fill_window(o, DrawnObject(a), m, *out, 0);
  } else {
    VISU_fill_grey(*out);
  }
  return in_scratch;
}

int DCA_make_planes(OBJ* o, ATTR* a, const LWQ_TMatrix* m, int y0, int y1, int x0, int x1, int scratch, PBUF** out, int,
                    int n) {
  *out = nullptr;
  if (y1 <= y0 || x1 <= x0 || n < 0) return 0;
  if (OBJ_is_ctdef(o) && gRenderer.planes_hook) {
    LWQ_TMatrix object, view;
    SplitDevice(*m, &object, &view);
    if (const int made = gRenderer.planes_hook(o, a, &object, &view, y0, y1, x0, x1, scratch, n, out); made && *out)
      return made == 2 ? 1 : 0;
    *out = nullptr;
  }
  // Always with an alpha plane, also for images without an alpha channel: the rectangle is the
  // device box of the placement, and the plane tells the pixels the image covers from the rest
  // of the box (the corners of a turned image), which the draw callback's box path clips away.
  const int alpha = 1;
  const std::int64_t plane = VISU_box_bytes(y0, y1, x0, x1, 1);
  if (plane < 0 || plane > (std::int64_t(1) << 40) / (n + alpha)) LWQ_Raise(kModule, __LINE__, 4197);
  const std::int64_t size = plane * (n + alpha);
  int in_scratch = 0;
  if (scratch != -1 && (size >= kColourScratchBytes || scratch == 1)) {
    if (auto* memory = static_cast<std::uint8_t*>(VISU_get_scratch(static_cast<std::size_t>(size)))) {
      *out = PBUF_wrap(y0, y1, x0, x1, n, memory, memory + plane * n);
      if (*out)
        in_scratch = 1;
      else
        VISU_release_scratch(memory);
    }
  }
  if (!*out) *out = PBUF_new_alpha(y0, y1, x0, x1, n);
  if (!*out) LWQ_Raise(kModule, __LINE__, 4197);
  if (OBJ_is_xlib(o))
    XLIB_fill_planes(o, m, *out);
  else if (OBJ_is_ctdef(o))
    CTDEF_fill_planes(o, DrawnObject(a), m, *out, 0);
  else
    PBUF_clear(*out);
  return in_scratch;
}

// ---------------------------------------------------------------- drawing
void DCA_draw(OBJ* o, ATTR* a, const LWQ_TMatrix* matrix, DCACHE** handle, std::intptr_t argument,
              DCA_DRAW_CALLBACK callback, int use_paint_space, int extra) {
  if (!o) return;
  if (a && !ATTR_is_fillpaint(a)) return;
  const LWQ_TMatrix m = matrix ? *matrix : LWQ_TMatrix{};
  const int L = COMPO_get_cache_level();
  DCACHE* cache = handle && *handle ? *handle : DCACHE_new();
  if (handle && !*handle) *handle = cache;
  const int kind = DCA_classify(o, &m, L);
  DCACHE_set_key(cache, kind);
  const TObjectMatrixScope objectMatrix(m);

  LWQ_TMatrix chain;
  const bool has_chain = (use_paint_space ? COMPO_get_paint_chain(&chain) : COMPO_get_content_chain(&chain)) != 0;
  const bool translation = has_chain && LWQ_MatrixIsTranslation(&chain);
  const bool window_fill = Ask(gRenderer.window_fill) != 0;
  const bool cache_allowed = L >= 0 && L <= 3 && !(kind == kDCA_Coverage && COMPO_get_aa_factor() != 1) &&
                             !window_fill && !Ask(gRenderer.selection_pass);
  bool may_store = cache_allowed && !has_chain;
  bool may_reuse = cache_allowed && (!has_chain || translation);

  // The device rectangle.
  const int scaled = kind == kDCA_Coverage ? 1 : 0;
  const LWQ_FBox user = Transformed(DCA_object_box(o), m);
  int y0 = 0, y1 = 0, x0 = 0, x1 = 0;
  bool visible = true;
  if (window_fill) {
    if (scaled)
      COMPO_get_scan_window(&y0, &y1, &x0, &x1);
    else
      COMPO_get_window(&y0, &y1, &x0, &x1);
  } else {
    visible = (use_paint_space ? COMPO_paint_box_to_window(scaled, &user, &y0, &y1, &x0, &x1)
                               : COMPO_content_box_to_window(scaled, &user, &y0, &y1, &x0, &x1)) != 0;
    if (visible && may_reuse) {
      int cy0 = 0, cy1 = 0, cx0 = 0, cx1 = 0;
      const int k = use_paint_space ? COMPO_paint_box_classify(scaled, &user, &cy0, &cy1, &cx0, &cx1)
                                    : COMPO_content_box_classify(scaled, &user, &cy0, &cy1, &cx0, &cx1);
      const std::int64_t seen = std::int64_t{y1 - y0} * (x1 - x0), whole = std::int64_t{cy1 - cy0} * (cx1 - cx0);
      if (k == 0 || seen < whole / 100) {
        // Hardly visible: build what is seen, keep nothing.
        may_store = may_reuse = false;
      } else {
        y0 = cy0, y1 = cy1, x0 = cx0, x1 = cx1;
      }
    }
  }
  if (visible && y0 < y1 && x0 < x1) {
    // The device matrix: the object matrix, the chain, the main matrix.
    LWQ_TMatrix main, device;
    if (scaled)
      COMPO_get_scan_matrix(&main);
    else
      COMPO_get_matrix(&main);
    device = has_chain ? Then(Then(m, chain), main) : Then(m, main);

    Buffer buffer, made;
    int dy = 0, dx = 0;
    if (may_reuse) {
      Buffer cached = Slot(cache, kind, L);
      if (cached.any()) {
        int by0 = 0, by1 = 0, bx0 = 0, bx1 = 0;
        cached.box(&by0, &by1, &bx0, &bx1);
        const bool same = WholePixelShift(Built(cache, L), device, &dy, &dx);
        if (same && by0 + dy <= y0 && by1 + dy >= y1 && bx0 + dx <= x0 && bx1 + dx >= x1) {
          buffer = cached;
          if (dy || dx) {
            buffer.shift(dy, dx);
            ++gStats.shifted;
          }
          ++gStats.reused;
        } else if (!has_chain || !same) {
          // Drawn at another scale, or not covering the rectangle: it goes.
          ClearSlot(cache, kind, L);
          dy = dx = 0;
        } else {
          dy = dx = 0;
        }
      }
    }
    bool stop = false;
    if (!buffer.any()) {
      stop = WT_get_progress_hook() != 0;
      if (!stop && Build(o, a, kind, device, y0, y1, x0, x1, may_store || may_reuse ? 0 : 1, extra, cache, &made))
        buffer = made;
    }
    if (buffer.any() && !stop) stop = WT_get_progress_hook() != 0;
    if (buffer.any() && !stop && callback)
      callback(o, a, &m, cache, buffer.visu ? static_cast<void*>(buffer.visu) : static_cast<void*>(buffer.planes),
               buffer.planes, buffer.bitmap, argument);
    if (!made.any() && buffer.any() && (dy || dx)) buffer.shift(-dy, -dx);
    if (made.any()) {
      if (!made.scratch && may_store && !stop && !has_chain) {
        // The slot's kind may have turned to coverage (a one-bit grey answer).
        Store(cache, L, made);
        SetBuilt(cache, L, device);
      } else {
        made.free();
      }
    }
  }
  if (!handle) DCACHE_delete(&cache);
}

int DCA_draw_repeat(OBJ* o, ATTR* a, const LWQ_TMatrix* instance, DCACHE** handle, const LWQ_TMatrix* reference,
                    std::intptr_t argument, DCA_DRAW_CALLBACK callback) {
  if (!o || !instance || !reference || !handle) return 0;
  const double e = 0.001;
  if (std::fabs(instance->a - reference->a) > e || std::fabs(instance->b - reference->b) > e ||
      std::fabs(instance->c - reference->c) > e || std::fabs(instance->d - reference->d) > e)
    return 0;
  if (a && !ATTR_is_fillpaint(a)) return 0;
  const int L = COMPO_get_cache_level();
  if (L < 0 || L > 3 || COMPO_get_aa_factor() != 1) return 0;
  if (DCA_classify(o, reference, L) != kDCA_Colour) return 0;
  LWQ_TMatrix chain;
  const bool has_chain = COMPO_get_content_chain(&chain) != 0;
  if (has_chain && !LWQ_MatrixIsTranslation(&chain)) return 0;
  double tx = instance->tx - reference->tx, ty = instance->ty - reference->ty;
  if (has_chain) tx += chain.tx, ty += chain.ty;
  // The extent of the box under the reference matrix, without the main translation.
  LWQ_FBox box = Transformed(DCA_object_box(o), LWQ_TMatrix{reference->tx, reference->ty, reference->a, reference->b,
                                                            reference->c, reference->d});
  LWQ_TMatrix main_linear;
  int ey0 = 0, ey1 = 0, ex0 = 0, ex1 = 0, vy0 = 0, vy1 = 0, vx0 = 0, vx1 = 0;
  if (!COMPO_get_device_extent(0, &box, &ey0, &ey1, &ex0, &ex1, &main_linear)) return 0;
  if (!COMPO_get_view_rect(&vy0, &vy1, &vx0, &vx1) || vy1 <= vy0 || vx1 <= vx0) return 0;
  if (ey0 < 0 || ex0 < 0 || ey1 >= 0xffff || ex1 >= 0xffff || ey1 - ey0 > 0x8000 || ex1 - ex0 > 0x8000) return 0;
  if (std::int64_t{vy1 - vy0} * (vx1 - vx0) < 2 * std::int64_t{ey1 - ey0} * (ex1 - ex0)) return 0;
  DCACHE* cache = *handle ? *handle : (*handle = DCACHE_new());
  DCACHE_set_key(cache, kDCA_Colour);
  const TObjectMatrixScope objectMatrix(*reference);
  const LWQ_TMatrix device = Then(*reference, main_linear);
  Buffer buffer = Slot(cache, kDCA_Colour, L), made;
  if (buffer.any()) {
    int by0, by1, bx0, bx1;
    buffer.box(&by0, &by1, &bx0, &bx1);
    int sy = 0, sx = 0;
    if (!(by0 <= ey0 && by1 >= ey1 && bx0 <= ex0 && bx1 >= ex1) ||
        !WholePixelShift(Built(cache, L), device, &sy, &sx) || sy || sx) {
      ClearSlot(cache, kDCA_Colour, L);
      buffer = Buffer{};
    } else {
      ++gStats.reused;
    }
  }
  if (!buffer.any()) {
    if (!Build(o, a, kDCA_Colour, device, ey0, ey1, ex0, ex1, -1, 0, cache, &made)) return 1;
    buffer = made;
  }
  // The offset through the main transform, in whole pixels.
  LWQ_TMatrix main;
  COMPO_get_matrix(&main);
  const int dx = static_cast<int>(std::lround(main.a * tx + main.c * ty + main.tx));
  const int dy = static_cast<int>(std::lround(main.b * tx + main.d * ty + main.ty));
  buffer.shift(dy, dx);
  const LWQ_TMatrix inst = *instance;
  if (!WT_get_progress_hook() && callback)
    callback(o, a, &inst, cache, buffer.visu ? static_cast<void*>(buffer.visu) : static_cast<void*>(buffer.planes),
             buffer.planes, buffer.bitmap, argument);
  buffer.shift(-dy, -dx);
  if (made.any()) {
    if (WT_get_progress_hook() || Ask(gRenderer.paint_mode) == 2) {
      made.free();
    } else {
      Store(cache, L, made);
      SetBuilt(cache, L, device);
    }
  }
  return 1;
}

// ---------------------------------------------------------------- painting
void DCA_tint_table(DCACHE* cache, int image, ATTR* a) {
  if (!cache) return;
  double c[3] = {0, 0, 0}, opacity = 0;
  if (a && ATTR_is_fillpaint(a)) {
    PAINTREF& ref = reinterpret_cast<FILLPAINT*>(a)->ref;
    if (PAINT* solid = ref.paint ? PAI_handle_solid(ref.paint) : nullptr) {
      // A paint not classified since it changed is brought up to date first: its containers
      // and itself refreshed, then classified, which derives its display colour.
      if (!(solid->flags & PAI_CLASSIFIED)) {
        PAI_refresh_tree(solid);
        PAI_update_flags(solid);
      }
      for (int i = 0; i < 3; ++i) c[i] = SOLID_of(solid)->rgb[i];
      opacity = ref.opacity;
    }
  }
  auto byte = [](double v) { return static_cast<unsigned>(std::clamp(std::lround(v * 255), 0L, 255L)); };
  const unsigned c0 = byte(c[0]), c1 = byte(c[1]), c2 = byte(c[2]), al = byte(opacity);
  const unsigned key = al << 24 | c0 << 16 | c1 << 8 | c2;
  if (cache->block && cache->tint_key == key) return;
  auto* table = static_cast<std::uint32_t*>(DCACHE_block(cache));
  for (unsigned i = 0; i < 256; ++i) {
    if (image)
      table[i] = i << 24 | unsigned{LWQ_Mul8(c0, i)} << 16 | unsigned{LWQ_Mul8(c1, i)} << 8 | LWQ_Mul8(c2, i);
    else
      table[i] = 255u << 24 | (255u - LWQ_Mul8(255 - c0, i)) << 16 | (255u - LWQ_Mul8(255 - c1, i)) << 8 |
                 (255u - LWQ_Mul8(255 - c2, i));
  }
  cache->tint_key = key;
}

int DCA_ink_mapping(int image, ATTR* a, LINEBUF** mapping, const Compo_TInkSet** inks, int solid_only) {
  if (mapping) *mapping = nullptr;
  if (inks) *inks = nullptr;
  if (!a || !ATTR_is_fillpaint(a) || !mapping || !inks) return 0;
  PAINTREF& ref = reinterpret_cast<FILLPAINT*>(a)->ref;
  PAINT* paint = ref.paint ? ref.paint->paint : nullptr;
  if (!paint || !(PAI_is_solid(paint) || PAI_is_vignette(paint))) return 0;
  const int slot = Ask(gRenderer.context);
  if (image) return MICM_coverage_table(paint, slot, mapping, inks) && *mapping ? 1 : 0;
  if (!MICM_flat_coverage_table(paint, slot, mapping, inks) || !*mapping) return 0;
  if (solid_only && PAI_is_solid(paint) && *inks && (*inks)->Count() == 1 && !(*mapping)->alpha &&
      (*mapping)->length == 256 && (*mapping)->data[255] == 255)
    *mapping = nullptr;  // one ink at full tint: the values are that ink's own
  return 1;
}

namespace {
// The object's box under the object matrix and the scan matrix, as the scan converter's pending
// closed path.
// The compositor keeps no paint of a drawing that ended: its tables and buffers may go with it.
void EndPaint() { RGBACOMP_set_colour(0, 0, 0, 0, 0); }

void BoxPath(OBJ* o, const LWQ_TMatrix* matrix) {
  const LWQ_FBox b = DCA_object_box(o);
  LWQ_TMatrix scan;
  COMPO_get_scan_matrix(&scan);
  const LWQ_TMatrix to = Then(matrix ? *matrix : LWQ_TMatrix{}, scan);
  float xs[4] = {b.xmin, b.xmax, b.xmax, b.xmin}, ys[4] = {b.ymin, b.ymin, b.ymax, b.ymax};
  for (int i = 0; i < 4; ++i) LWQ_MatrixTransformXY(&to, &xs[i], &ys[i]);
  CVSCAN_moveto(xs[0], ys[0]);
  for (int i = 1; i <= 4; ++i) CVSCAN_lineto(xs[i & 3], ys[i & 3]);
}
}  // namespace

namespace {
// The painted area of a buffer: the whole scan window in window-fill mode, else the object's box.
void FillArea(OBJ* o, const LWQ_TMatrix* matrix) {
  if (Ask(gRenderer.window_fill)) {
    int y0, y1, x0, x1;
    COMPO_get_scan_window(&y0, &y1, &x0, &x1);
    COMPO_fill_rect(y0, y1 - 1, x0, x1 - 1);
    return;
  }
  BoxPath(o, matrix);
  COMPO_fill_path(0);
}

void ApplyPaint(ATTR* a, bool keep_opacity) {
  if (gRenderer.apply_paint) gRenderer.apply_paint(a, keep_opacity ? 1 : 0);
}

PDFCOMP_TColourTable TableOf(const LINEBUF* t) { return PDFCOMP_TColourTable{t->length, t->n, t->data, t->alpha}; }

// A CT definition of continuous-tone samples of more than one bit (a file read through the
// bridge is one bit when it is a bitmap, whatever bits per plane its ticket names).
bool TintedImage(OBJ* o) { return o && OBJ_is_ctdef(o) && CTDEF_holds_contone(o) && !CTDEF_is_one_bit(o); }

// Under the multi-ink compositor. Colour: a plane buffer with the ink set of its object's
// planes. Single channel: the bitmap through the paint's ink mapping. Coverage: the set pixels
// take the paint; line work that is not an image also paints its unset pixels, within its box,
// with the mapping's first entry (no ink: it knocks out what lies below).
void PaintMultiInk(OBJ* o, ATTR* a, const LWQ_TMatrix* matrix, PBUF* planes, LWQ_TBitmap* bitmap, bool keep_opacity) {
  const PAINTREF& ref = reinterpret_cast<FILLPAINT*>(a)->ref;
  const int alpha_is_shape = (ref.flags & PAINTREF_ALPHA_IS_SHAPE) ? 1 : 0;
  const int image = DCA_is_image(o);
  if (planes) {
    const Compo_TInkSet* inks = PlaneInks(o, a);
    // Planes the ink set does not describe cannot be placed on the separations.
    if (!inks || inks->Count() != planes->n) return;
    const PDFCOMP_TImage source{planes->y0, planes->y1, planes->x0, planes->x1, planes->planes, planes->alpha};
    PDFCOMP_set_image_source(&source, inks, alpha_is_shape);
    ApplyPaint(a, keep_opacity);
    if (WT_get_progress_hook()) return;
    FillArea(o, matrix);
    return;
  }
  if (!bitmap) return;
  if (bitmap->kind == kLWQ_BitmapBytes) {
    LINEBUF* mapping = nullptr;
    const Compo_TInkSet* inks = nullptr;
    // The samples of a continuous-tone image of one plane painted through its paint (a grey or
    // a spot image) are the paint's tints, laid down opaque over the image's box as the planes
    // of any other image are: it knocks out what lies below, as a 1-bit image's unset pixels
    // do. The bytes of other images (line work, a 1-bit image shown below its resolution) are
    // how much of each pixel the paint covers.
    const int coverage = image && !TintedImage(o);
    if (!DCA_ink_mapping(coverage, a, &mapping, &inks, 0) || !inks) return;
    if (mapping) {
      const PDFCOMP_TColourTable table = TableOf(mapping);
      PDFCOMP_set_index_source(bitmap, &table, inks, alpha_is_shape);
    } else {
      PDFCOMP_set_bitmap_source(bitmap, inks, alpha_is_shape);
    }
    ApplyPaint(a, keep_opacity);
    if (WT_get_progress_hook()) return;
    FillArea(o, matrix);
    return;
  }
  if (gRenderer.paint_drawable && !gRenderer.paint_drawable(a)) return;
  int cy0, cy1, cx0, cx1;
  CVSCAN_get_clip(&cy0, &cy1, &cx0, &cx1);
  if (image) {
    if (gRenderer.set_paint) gRenderer.set_paint(a);
    if (WT_get_progress_hook()) return;
    COMPO_fill_bitmap(bitmap, cy0, cy1 - 1, cx0, cx1 - 1, 1);
    return;
  }
  LINEBUF* mapping = nullptr;
  const Compo_TInkSet* inks = nullptr;
  if (!DCA_ink_mapping(0, a, &mapping, &inks, 0) || !mapping || !inks || mapping->length < 256) return;
  const PDFCOMP_TColourTable table = TableOf(mapping);
  PDFCOMP_set_colour(&table, inks, 255, alpha_is_shape);
  ApplyPaint(a, keep_opacity);
  if (WT_get_progress_hook()) return;
  COMPO_fill_bitmap(bitmap, cy0, cy1 - 1, cx0, cx1 - 1, 1);
  if (WT_get_progress_hook()) return;
  MASK_push();
  struct Pop {
    ~Pop() { MASK_pop(); }
  } pop;
  BoxPath(o, matrix);
  MASK_intersect_path(0);
  PDFCOMP_set_colour(&table, inks, 0, alpha_is_shape);
  COMPO_fill_bitmap(bitmap, cy0, cy1 - 1, cx0, cx1 - 1, 0);
}
}  // namespace

void DCA_paint(OBJ* o, ATTR* a, const LWQ_TMatrix* matrix, DCACHE* cache, void* buffer, PBUF* planes,
               LWQ_TBitmap* bitmap, std::intptr_t keep_opacity) {
  if (!o || !a || !ATTR_is_fillpaint(a)) return;
  PAINTREF& ref = reinterpret_cast<FILLPAINT*>(a)->ref;
  const bool flagged = (ref.flags & PAINTREF_BLEND_MASK) != 0 || (ref.flags & PAINTREF_OVERPRINT) != 0;
  const int image = DCA_is_image(o);
  if (MultiInk()) {
    PaintMultiInk(o, a, matrix, planes, bitmap, keep_opacity != 0);
    return;
  }
  if (planes) return;
  if (RENDER_is_selection()) {
    // The selection pass only needs the covered area.
    RENDER_set_paint(&ref);
    if (!WT_get_progress_hook()) FillArea(o, matrix);
    EndPaint();
    return;
  }
  if (bitmap && bitmap->kind != kLWQ_BitmapBytes) {
    // Coverage: the set pixels take the attribute's paint.
    int cy0, cy1, cx0, cx1;
    CVSCAN_get_clip(&cy0, &cy1, &cx0, &cx1);
    if (WT_get_progress_hook()) return EndPaint();
    if (ref.paint) {
      RENDER_set_paint(&ref);
    } else {
      DCA_tint_table(cache, image, a);
      const std::uint32_t top = static_cast<const std::uint32_t*>(DCACHE_block(cache))[255];
      RGBACOMP_set_colour((top >> 16) & 255, (top >> 8) & 255, top & 255, (top >> 24) & 255, flagged);
    }
    COMPO_fill_bitmap(bitmap, cy0, cy1 - 1, cx0, cx1 - 1, 1);
    // Line work that is not an image hides what lies below it within its box: the unset pixels
    // take the nil paint (on screen the paper's white), inside the mask narrowed by the box.
    if (image || WT_get_progress_hook()) return EndPaint();
    MASK_push();
    BoxPath(o, matrix);
    MASK_intersect_path(0);
    if (PAINT_HANDLE* nil = PTB_get_nil_paint()) {
      // A temporary reference to the table's nil paint: it borrows the handle.
      PAINTREF temporary;
      PAINTREF_reset(&temporary);
      temporary.paint = nil;
      temporary.flags = ref.flags & (PAINTREF_BLEND_MASK | PAINTREF_OVERPRINT);
      RENDER_set_paint(&temporary);
      temporary.paint = nullptr;
      PAINTREF_free_contents(&temporary);
    } else {
      RGBACOMP_set_colour(255, 255, 255, 255, flagged);
    }
    // A stop asked for meanwhile skips the nil-paint fill; the mask is restored all the same.
    if (!WT_get_progress_hook()) COMPO_fill_bitmap(bitmap, cy0, cy1 - 1, cx0, cx1 - 1, 0);
    MASK_pop();
    EndPaint();
    return;
  }
  if (buffer && !bitmap) {
    RGBACOMP_set_buffer_paint(static_cast<VISU_BUFFER*>(buffer), flagged);
  } else if (bitmap) {
    DCA_tint_table(cache, image, a);
    RGBACOMP_set_index_image(bitmap, static_cast<const std::uint32_t*>(DCACHE_block(cache)), flagged);
  } else {
    return;
  }
  if (!keep_opacity) RGBACOMP_set_opacity(static_cast<int>(std::lround(std::clamp(ref.opacity, 0.0f, 1.0f) * 255)));
  FillArea(o, matrix);
  // The buffer, the bitmap and the tint table may go with the draw (an uncached buffer, a cache
  // without handle): the compositor keeps none of them as its paint, or a later save and restore
  // of the renderer would paint from freed memory.
  RGBACOMP_set_colour(0, 0, 0, 0, 0);
}

// Display images of placed files: the two makers the display-image table calls, the
// distinct-ink list, the display transform, the releases and the shared line buffers (see
// xlibvisu.h).
#include "compositing/xlibvisu.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/ict.h"
#include "containers/kheap.h"
#include "containers/sgenlist.h"
#include "document/iotools.h"
#include "document/kmessage.h"
#include "document/settings.h"
#include "geometry/dispimg.h"
#include "geometry/groct.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/ink.h"
#include "model/libobj.h"
#include "model/control_quor.h"
#include "model/object.h"
#include "model/ptra.h"
#include "model/quor_docobj.h"
#include "model/refobj.h"
#include "model/superclass.h"
#include "model/kpdf.h"
#include "model/xlib.h"
#include "reuse/qx_messages.h"
#include "tools/dcache.h"
#include "reuse/reuse_msg.h"
#include "tools/rendercontext.h"

namespace {

constexpr const char* kModule = "xlibvisu";

XLIB_RENDER_HOOK gRenderHook = nullptr;

// The line and pixel buffers of one render context (the calling thread's render), grown as
// needed and freed with the context (the process's: never).
struct Buffers {
  Buffers() = default;
  Buffers(const Buffers&) = delete;
  Buffers& operator=(const Buffers&) = delete;
  ~Buffers() {
    std::free(line);
    std::free(pixels);
  }
  std::uint8_t* line = nullptr;
  std::int64_t lineCapacity = 0;
  std::uint32_t* pixels = nullptr;
  std::int64_t pixelCapacity = 0;
};
Buffers& B() { return RENDER_context_part<Buffers>(kRENDER_PartImageLines); }

void Set(int* p, int v) {
  if (p) *p = v;
}

// Grows a shared buffer to bytes rounded up to step; 4197 when the size does not fit or the
// memory cannot be had.
void* Grow(void* block, std::int64_t* capacity, std::int64_t bytes, std::int64_t step) {
  if (bytes < 0) LWQ_Raise(kModule, __LINE__, 4197);
  if (bytes <= *capacity && block) return block;
  if (bytes > (std::int64_t(1) << 40)) LWQ_Raise(kModule, __LINE__, 4197);
  const std::int64_t rounded = std::max<std::int64_t>(step, (bytes + step - 1) / step * step);
  void* grown = std::realloc(block, static_cast<std::size_t>(rounded));
  if (!grown) LWQ_Raise(kModule, __LINE__, 4197);
  *capacity = rounded;
  return grown;
}

// The 1-based position of the placed page in the file's page list; 0 for page 0 or 1, or a page
// the list does not hold.
int ImageNumber(const XLIB* x) {
  if (x->page < 2 || !x->page_numbers) return 0;
  for (int i = 0; i < x->page_count; ++i)
    if (x->page_numbers[i] == x->page) return i + 1;
  return 0;
}

// The composite display by the file's kind; 1 made.
int MakeByKind(OBJ* o, ICT_Image** image, int* height, int* width, int* planes, int* bits, int* kind, int level) {
  XLIB* x = XLIB_of(o);
  int made = 0;
  switch (x->file_kind) {
    case 2:
    case 3:
    case 4:
    case 8:
      made = LIB_native_display(x->path, ImageNumber(x), image, level, height, width, planes, bits, kind);
      break;
    case 7:
      made = LIB_native_display(x->path, 0, image, level, height, width, planes, bits, kind);
      break;
    case 17:
    case 19:
      // PDF files are previewed by the PDF extension (a suite the kernel is given, not a link):
      // without it they have no display image.
      made = XLIB_preview_rgb(o, level, image, height, width, planes, bits, kind);
      break;
    default:
      break;
  }
  if (made) return 1;
  if (x->file_kind == 7) {
    if (level < 4) {
      made = LP_grey_display(x->path, image, height, width);
      Set(planes, 1);
      Set(bits, 8);
      Set(kind, 2);
    } else {
      made = LP_bitmap_display(x->path, image, 300, height, width, level);
      Set(planes, 1);
      Set(bits, 1);
      Set(kind, 1);
    }
  } else if (x->file_kind == 8) {
    int samples = 0;
    made = groct_render(nullptr, x->path, 0, image, level, 0, height, width, &samples, bits, kind);
    Set(planes, samples);
  }
  return made;
}

// Folds the planes of equal inks of a separations image together; the new plane count.
int Fold(OBJ* o, ICT_Image** image, int alpha) {
  XLIB* x = XLIB_of(o);
  XLIB_INK_LIST* list = XLIB_separations_planes(o);
  if (!list) return ICT_get_planes(*image);
  std::vector<int> target(static_cast<std::size_t>(list->count), -1);
  std::vector<int> openers;
  for (int i = 0; i < list->count; ++i) {
    const int index = list->items[i];
    INK* ink = index >= 0 && index < x->ink_count && x->file_inks ? x->file_inks[index] : nullptr;
    if (!ink || INK_is_technical(ink)) continue;
    for (std::size_t j = 0; j < openers.size() && target[static_cast<std::size_t>(i)] < 0; ++j)
      if (INK_equal(x->file_inks[list->items[openers[j]]], ink))
        target[static_cast<std::size_t>(i)] = static_cast<int>(j);
    if (target[static_cast<std::size_t>(i)] < 0) {
      target[static_cast<std::size_t>(i)] = static_cast<int>(openers.size());
      openers.push_back(i);
    }
  }
  const int k = static_cast<int>(openers.size());
  if (k == list->count) {
    KRN_free(list->merged_items);
    list->merged_items = nullptr;
    list->merged_count = 0;
    list->merged = 0;
    return ICT_get_planes(*image);
  }
  ICT_Image* old = *image;
  const int rows = ICT_get_height(old), columns = ICT_get_width(old), old_planes = ICT_get_planes(old);
  PTRA* inks = PTRA_new(std::max(k, 1));
  for (int j = 0; j < k; ++j) PTRA_push(inks, x->file_inks[list->items[openers[static_cast<std::size_t>(j)]]]);
  ICT_Image* made = ICT_new(ICT_get_vsize(old), ICT_get_hsize(old), ICT_get_units_per_inch(old), rows, columns,
                            1 | ICT_MODE_ALPHA, 8, inks, 1, 0);
  PTRA_delete(&inks);
  if (!made) LWQ_Raise(kModule, __LINE__, 4197);
  const std::size_t w = static_cast<std::size_t>(columns);
  std::vector<std::uint8_t> in(w * static_cast<std::size_t>(old_planes)), out(w * static_cast<std::size_t>(k + 1));
  for (int y = 0; y < rows; ++y) {
    if (!ICT_get_byte_line(old, y, 0, ICT_is_premultiplied(old), in.data())) {
      ICT_delete(&made);
      LWQ_Raise(kModule, __LINE__, 4297);
    }
    std::fill(out.begin(), out.end(), 0);
    // The alpha plane is the old image's last plane, after its inks.
    std::memcpy(out.data() + w * static_cast<std::size_t>(k), in.data() + w * static_cast<std::size_t>(old_planes - 1),
                w);
    for (int i = 0; i < list->count && i < old_planes - 1; ++i) {
      const int t = target[static_cast<std::size_t>(i)];
      if (t < 0) continue;
      const std::uint8_t* src = in.data() + w * static_cast<std::size_t>(i);
      std::uint8_t* dst = out.data() + w * static_cast<std::size_t>(t);
      for (std::size_t c = 0; c < w; ++c) dst[c] = std::max(dst[c], src[c]);
    }
    if (!ICT_put_byte_line(made, out.data(), y, 0, 0)) {
      ICT_delete(&made);
      LWQ_Raise(kModule, __LINE__, 4297);
    }
  }
  KRN_free(list->merged_items);
  list->merged_items = static_cast<std::int32_t*>(KRN_calloc(sizeof(std::int32_t) * static_cast<std::size_t>(k + 1)));
  for (int j = 0; j < k; ++j) list->merged_items[j] = list->items[openers[static_cast<std::size_t>(j)]];
  list->merged_count = k;
  list->merged = 1;
  ICT_delete(image);
  *image = made;
  return alpha ? k + 1 : k;
}

void CtDefinitionsBelow(OBJ* root, std::vector<OBJ*>* out) {
  for (OBJ* o = root ? root->first_child : nullptr; o; o = o->next) {
    if (OBJ_is_ctdef(o))
      out->push_back(o);
    else if (OBJ_is_ctobj(o) && CTOBJ_of(o)->definition &&
             std::find(out->begin(), out->end(), CTOBJ_of(o)->definition) == out->end())
      out->push_back(CTOBJ_of(o)->definition);
    CtDefinitionsBelow(o, out);
  }
}

LWQ_TMatrix Linear(const LWQ_TMatrix& m) {
  LWQ_TMatrix linear;
  LWQ_MatrixSplit(&m, nullptr, &linear);
  return linear;
}

}  // namespace

// ---------------------------------------------------------------- the distinct-ink list
XLIB_INK_LIST* XLIB_new_ink_list(int n) {
  auto* list = static_cast<XLIB_INK_LIST*>(KRN_calloc(sizeof(XLIB_INK_LIST)));
  n = std::max(n, 0);
  list->items = static_cast<std::int32_t*>(KRN_calloc(sizeof(std::int32_t) * static_cast<std::size_t>(n + 1)));
  for (int i = 0; i < n; ++i) list->items[i] = -1;
  list->count = n;
  return list;
}

void XLIB_free_ink_list(XLIB_INK_LIST** list) {
  if (!list || !*list) return;
  KRN_free((*list)->items);
  KRN_free((*list)->merged_items);
  KRN_free(*list);
  *list = nullptr;
}

XLIB_INK_LIST* XLIB_get_ink_list(OBJ* o) {
  if (!o || !OBJ_is_xlib(o)) return nullptr;
  XLIB* x = XLIB_of(o);
  if (x->ink_list) return x->ink_list;
  const int n = std::max(x->ink_count, 0);
  XLIB_INK_LIST* list = XLIB_new_ink_list(n);
  int count = 0;
  for (int i = 0; i < n; ++i) {
    INK* ink = x->file_inks ? x->file_inks[i] : nullptr;
    if (!ink || INK_is_technical(ink)) continue;
    bool seen = false;
    for (int j = 0; j < i && !seen; ++j) seen = x->file_inks[j] && INK_equal(x->file_inks[j], ink);
    if (!seen) list->items[count++] = i;
  }
  list->count = count;
  list->ready = 1;
  list->merged = 0;
  list->is_default = 1;
  x->ink_list = list;
  return list;
}

void XLIB_set_ink_list(OBJ* o, XLIB_INK_LIST* list) {
  if (!o) return;
  XLIB* x = XLIB_of(o);
  if (x->ink_list != list) XLIB_free_ink_list(&x->ink_list);
  x->ink_list = list;
}

XLIB_INK_LIST* XLIB_get_separation_map(OBJ* o) { return o && OBJ_is_xlib(o) ? XLIB_of(o)->separation_map : nullptr; }

void XLIB_set_separation_map(OBJ* o, XLIB_INK_LIST* map) {
  if (!o || !OBJ_is_xlib(o)) return;
  XLIB* x = XLIB_of(o);
  if (x->separation_map != map) XLIB_free_ink_list(&x->separation_map);
  x->separation_map = map;
}

XLIB_INK_LIST* XLIB_separations_planes(OBJ* o) {
  if (!o || !OBJ_is_xlib(o)) return nullptr;
  if (XLIB_INK_LIST* map = XLIB_of(o)->separation_map) return map;
  return XLIB_get_ink_list(o);
}

// ---------------------------------------------------------------- the makers
int LIB_make_display(OBJ* o, ICT_Image** image, int* height, int* width, int* planes, int* bits, int* four_planes,
                     int* colour_kind, int level) {
  if (!o || !image || !OBJ_is_xlib(o)) return 0;
  XLIB* x = XLIB_of(o);
  const long start = LWQ_ElapsedTime();
  if (XLIB_is_placeholder(o)) return 0;
  int made = 0, h = 0, w = 0, p = 0, b = 0, k = 0;
  // Kernel errors below are raised as structured exceptions and handled here.
  LWQ_PushExceptionMode(0);
  try {
    const int at = x->file_kind == 7 && x->lineart_display ? 4 : level;
    made = MakeByKind(o, image, &h, &w, &p, &b, &k, at);
    x->display_mtime = IO_file_mtime(x->path);
    // The elapsed time in hundredths of a second.
    if (made && IO_timing_trace())
      KRN_print("LIB_make_display PPI=%d SZ=%dx%d T=%d\n", at, w, h, static_cast<int>(LWQ_ElapsedTime() - start));
  } catch (...) {
    // A failure below: what was made before it stays; the file's fault is reported. The code is
    // the caught error's own (the last raise may be an older one's when this is none).
    int code = 0;
    try {
      throw;
    } catch (LWQ_EKernelError c) {
      code = c;
    } catch (const LWQ_TSystemException& e) {
      code = e.code;
    } catch (const std::bad_alloc&) {
      code = kLWQ_ErrorAllocation;
    } catch (...) {
    }
    // The file's time is kept whatever happened, so that the cache can tell a changed file.
    x->display_mtime = IO_file_mtime(x->path);
    if (code == 4398) {
      const LWQ_TRaiseRecord* r = LWQ_LastRaise();
      report_file_io_error(x->path, r && r->osError ? r->osError : 2);
    } else {
      QX_MessageInfo("INFO-CANNOT GENERATE DISPLAYFILE %s", x->path);
    }
    made = *image ? 1 : 0;
    if (made) {
      // The maker stopped before it reported its sizes: they are the partial image's own.
      h = ICT_get_height(*image);
      w = ICT_get_width(*image);
      p = ICT_get_planes(*image);
      b = ICT_get_bits(*image);
      if (!k) k = p == 1 ? (b == 1 ? 1 : 2) : 3;
    }
  }
  LWQ_PopExceptionMode();
  if (made) {
    Set(height, h);
    Set(width, w);
    Set(planes, p);
    Set(bits, b);
    Set(four_planes, p == 4 ? 1 : 0);
    Set(colour_kind, k);
  }
  return made;
}

int LIB_make_separations_display(OBJ* o, ICT_Image** image, int* height, int* width, int* planes, int* bits, int* alpha,
                                 int* colour_kind, int level) {
  if (!o || !image || !OBJ_is_xlib(o)) return 0;
  XLIB* x = XLIB_of(o);
  int made = 0, h = 0, w = 0, p = 0, b = 0, a = 0;
  if (x->file_kind == 2) {
    made = XLIB_render_display(o, image, &h, &w, &p, &b, &a);
    Set(colour_kind, 3);
  } else if (x->file_kind == 17 || x->file_kind == 19) {
    // The PDF extension's separations preview, asked at the display level as the composite one
    // is, reports every output itself.
    int k = 0;
    made = XLIB_preview_separations(o, level, image, &h, &w, &p, &b, &a, &k);
    if (made) Set(colour_kind, k);
  }
  x->display_mtime = IO_file_mtime(x->path);
  if (!made || !*image) return 0;
  p = Fold(o, image, a);
  Set(height, h);
  Set(width, w);
  Set(planes, p);
  Set(bits, b);
  Set(alpha, a);
  return 1;
}

int CTDEF_display_maker(OBJ*, ICT_Image**, int*, int*, int*, int*, int*, int*, int) { return 0; }

void XLIBVISU_init() {
  DISP_init();
  DISP_set_maker(kDISP_CtMain, &CTDEF_display_maker);
  DISP_set_maker(kDISP_PlacedMain, &LIB_make_display);
  DISP_set_maker(kDISP_PlacedSecond, &LIB_make_separations_display);
}

XLIB_RENDER_HOOK XLIB_set_render_hook(XLIB_RENDER_HOOK hook) {
  const XLIB_RENDER_HOOK previous = gRenderHook;
  gRenderHook = hook;
  return previous;
}

int XLIB_render_display(OBJ* o, ICT_Image** image, int* height, int* width, int* planes, int* bits, int* alpha) {
  if (!o || !image || !gRenderHook || !XLIB_ensure_loaded(o)) return 0;
  return gRenderHook(o, image, height, width, planes, bits, alpha);
}

int XLIB_ensure_loaded(OBJ* o) {
  if (!o || !OBJ_is_xlib(o)) return 0;
  XLIB* x = XLIB_of(o);
  if (!x->contents) {
    LWQ_PushExceptionMode(1);
    try {
      XLIB_load(o, 1);
    } catch (...) {
      // A file that fails to load has no contents to show.
    }
    LWQ_PopExceptionMode();
  }
  return x->contents ? 1 : 0;
}

int XLIB_is_placeholder(OBJ* o) { return o && OBJ_is_xlib(o) && XLIB_of(o)->missing ? 1 : 0; }

LWQ_FBox XLIB_get_box(OBJ* o) {
  XLIB* x = XLIB_of(o);
  if (!x->missing) XLIB_read_header(o);
  // A file that is not there keeps the size its link recorded.
  if (!(x->bleed.xmax > x->bleed.xmin && x->bleed.ymax > x->bleed.ymin) && x->box_width > 0 && x->box_height > 0)
    return LWQ_FBox{0, static_cast<float>(x->box_width), 0, static_cast<float>(x->box_height)};
  return x->bleed;
}

// ---------------------------------------------------------------- releases
void XLIB_drop_display(OBJ* o) {
  if (!o) return;
  DISP_forget(o);
  XLIB_set_ink_list(o, nullptr);
  // The separation map describes the separations image just released.
  XLIB_set_separation_map(o, nullptr);
}

void XLIB_drop_all_displays() {
  OBJ* document = KRN_current_document();
  OBJ* definitions = document ? DOC_of(document)->containers[kDOC_DefinitionContainer] : nullptr;
  std::vector<OBJ*> stack{definitions};
  while (!stack.empty()) {
    OBJ* g = stack.back();
    stack.pop_back();
    for (OBJ* d = g ? g->first_child : nullptr; d; d = d->next) {
      if (OBJ_is_libdef(d) && (LIBDEF_of(d)->def_flags & 1)) {
        if (OBJ* x = XLIBDEF_xlib(d)) XLIB_drop_display(x);
      } else if (d->first_child) {
        stack.push_back(d);
      }
    }
  }
}

void OBJ_drop_display_images(OBJ* object) {
  if (!object) return;
  DISP_forget(object);
  if (OBJ_is_xlib(object)) {
    XLIB_set_ink_list(object, nullptr);
    XLIB_set_separation_map(object, nullptr);
  }
}

void CTDEF_drop_all_displays() {
  OBJ* document = KRN_current_document();
  // Without any CT definition alive the walk over the whole document would find none.
  if (!document || CTDEF_live_count() == 0) return;
  std::vector<OBJ*> definitions;
  CtDefinitionsBelow(document, &definitions);
  if (OBJ* defs = DOC_of(document)->containers[kDOC_DefinitionContainer]) CtDefinitionsBelow(defs, &definitions);
  for (OBJ* d : definitions) DISP_forget(d);
}

void LIBDEF_update_display_transform(OBJ* definition, const LWQ_TMatrix* transform) {
  if (!definition || !transform || !OBJ_is_libdef(definition) || !(LIBDEF_of(definition)->def_flags & 1)) return;
  OBJ* o = XLIBDEF_xlib(definition);
  if (!o) return;
  XLIB* x = XLIB_of(o);
  const double* t = x->display_transform;
  const LWQ_TMatrix current{0, 0, t[2], t[3], t[4], t[5]};
  const LWQ_TMatrix wanted = Linear(*transform);
  if (LWQ_MatrixNearlyEqual(&current, &wanted)) return;
  // The placements of the definition, and those that share the new linear part.
  int n = 0, m = 0;
  SGL* users = LIBDEF_users(KRN_current_document(), definition);
  SGL_iterator it{};
  SGL_iter_first(&it, users);
  void* p = nullptr;
  while (SGL_next_ptr(&it, &p)) {
    OBJ* user = static_cast<OBJ*>(p);
    if (!OBJ_is_refobj(user)) continue;
    ++n;
    const LWQ_TMatrix own = Linear(REFOBJ_of(user)->matrix);
    if (LWQ_MatrixNearlyEqual(&own, &wanted)) ++m;
  }
  SGL_free_ptrlist(&users);
  if (n >= 2 * m) return;
  // Every level of the definition's display caches (its contents' too) is drawn for the old
  // transform.
  OBJ_clear_display_cache(definition, -1);
  const LWQ_FBox box = XLIB_get_box(o);
  float xs[4] = {box.xmin, box.xmax, box.xmin, box.xmax}, ys[4] = {box.ymin, box.ymin, box.ymax, box.ymax};
  double x0 = 0, y0 = 0;
  for (int i = 0; i < 4; ++i) {
    LWQ_MatrixTransformXY(&wanted, &xs[i], &ys[i]);
    x0 = i == 0 ? xs[i] : std::min<double>(x0, xs[i]);
    y0 = i == 0 ? ys[i] : std::min<double>(y0, ys[i]);
  }
  // The transformed box's lower corner lands on (1, 1).
  x->display_transform[0] = 1 - x0;
  x->display_transform[1] = 1 - y0;
  x->display_transform[2] = wanted.a;
  x->display_transform[3] = wanted.b;
  x->display_transform[4] = wanted.c;
  x->display_transform[5] = wanted.d;
}

// ---------------------------------------------------------------- shared buffers
std::uint8_t* XLIB_line_buffer(std::int64_t length, std::int64_t count) {
  // Both factors are ints of a header at most; the product is taken in 64 bits and checked.
  if (length < 0 || count < 0 || (count > 0 && length > (std::int64_t(1) << 40) / count))
    LWQ_Raise(kModule, __LINE__, 4197);
  Buffers& b = B();
  b.line = static_cast<std::uint8_t*>(Grow(b.line, &b.lineCapacity, length * count, 16384));
  return b.line;
}

std::uint32_t* XLIB_pixel_buffer(std::int64_t pixels) {
  if (pixels < 0 || pixels > (std::int64_t(1) << 38)) LWQ_Raise(kModule, __LINE__, 4197);
  Buffers& b = B();
  b.pixels = static_cast<std::uint32_t*>(Grow(b.pixels, &b.pixelCapacity, 4 * pixels, 1048576));
  return b.pixels;
}

std::int64_t XLIB_line_buffer_capacity() { return B().lineCapacity; }
std::int64_t XLIB_pixel_buffer_capacity() { return B().pixelCapacity; }

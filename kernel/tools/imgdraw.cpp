// The renderer's drawing of image-like objects through their display caches (see imgdraw.h).
#include "tools/imgdraw.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQGeometry.h"
#include "ZADaduBase/LWQMulDiv.h"
#include "compositing/compo.h"
#include "compositing/cvscan.h"
#include "compositing/ict.h"
#include "compositing/micm.h"
#include "compositing/pdfcomp.h"
#include "compositing/rgbacomp.h"
#include "compositing/visu.h"
#include "compositing/xlibvisu.h"
#include "geometry/blendcomp.h"
#include "libgro/ctpreview.h"
#include "compositing/dcaprocessor.h"
#include "compositing/mask.h"
#include "model/attr.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/libobj.h"
#include "model/object.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/ptra.h"
#include "model/refobj.h"
#include "model/smallobj.h"
#include "model/objbox.h"
#include "model/xlib.h"
#include "tools/objrender.h"
#include "tools/render.h"
#include "tools/dcache.h"
#include "tools/seprec.h"
#include "tools/solid.h"

namespace {

int WindowFill() { return RENDER_full_window_vignettes(); }
int SelectionPass() { return RENDER_is_selection(); }
int MultiInk() { return RENDER_is_multi_ink(); }
int NoCellCache() { return RENDER_no_cell_cache(); }
int Context() { return RENDER_get_multi_ink_context(); }

void ApplyPaint(ATTR* attribute, int keepOpacity) {
  PAINTREF* ref = attribute ? ATTR_get_paint_ref(attribute) : nullptr;
  if (!ref) return;
  if (!keepOpacity) RENDER_set_opacity_plain(ref, 1.0);
  RENDER_apply_blend(ref);
}

int PaintDrawable(ATTR* attribute) {
  PAINTREF* ref = attribute ? ATTR_get_paint_ref(attribute) : nullptr;
  return ref && ref->paint && ref->paint->paint && RENDER_paint_passes_filter(ref) ? 1 : 0;
}

void SetPaint(ATTR* attribute) {
  if (PAINTREF* ref = attribute ? ATTR_get_paint_ref(attribute) : nullptr) RENDER_set_paint(ref);
}

// The placed file a reference shows, or null.
OBJ* PlacedFile(OBJ* reference) {
  OBJ* definition = REFOBJ_of(reference)->definition;
  if (!definition || !OBJ_is_libdef(definition)) return nullptr;
  OBJ* contents = LIBDEF_of(definition)->contents;
  return contents && OBJ_is_xlib(contents) ? contents : nullptr;
}

// The file's ink definitions for a render: when an ink of the file differs from its document
// ink, a copy of each file ink joins the ink table, the copy of a mapped ink trading its contents
// with the document ink, and the separations are rebuilt; undone when it goes. The contents
// paint with the file's own copies of the document inks, outside the ink table: after each
// rebuild they take their document inks' settings again, so that they carry the separation
// numbers of the rebuilt lists (the rebuild may switch the effective separation mode, the copies
// keeping numbers of the other mode) and, during the render, the file's ink definitions.
class InkExchange {
 public:
  explicit InkExchange(OBJ* o)
      : o_(o), x_(XLIB_of(o)), inks_(std::size_t(x_->ink_count > 0 ? x_->ink_count : 0), nullptr) {
    XLIB* x = x_;
    for (std::size_t i = 0; i < inks_.size(); ++i) inks_[i] = Mapped(int(i)) ? Mapped(int(i)) : x->file_inks[i];
    if (!Differs()) return;
    try {
      for (std::size_t i = 0; i < inks_.size(); ++i) {
        if (!x->file_inks[i]) continue;
        INK* copy = INK_copy(x->file_inks[i]);
        if (!copy) continue;
        copy->state &= ~static_cast<std::uint32_t>(INK_REGISTERED | INK_ACTIVE);
        INKDB_add_active_quiet(copy);
        copies_.push_back(copy);
        if (INK* mapped = Mapped(int(i))) {
          INK_swap_contents(copy, mapped);
          swapped_.push_back({copy, mapped});
        } else {
          inks_[i] = copy;
        }
      }
      SEP_rebuild();
      XLIB_copy_ink_settings(o_);
    } catch (...) {
      Undo();
      throw;
    }
  }
  ~InkExchange() {
    try {
      Undo();
    } catch (...) {
      // Nothing may pass out of the clean-up; the ink table is back as it was.
    }
  }
  InkExchange(const InkExchange&) = delete;
  InkExchange& operator=(const InkExchange&) = delete;
  // The ink each file ink is rendered with.
  INK* Ink(int i) const { return inks_[std::size_t(i)]; }

 private:
  INK* Mapped(int i) const { return x_->db_map ? x_->db_map[i] : nullptr; }
  bool Differs() const {
    for (std::size_t i = 0; i < inks_.size(); ++i) {
      INK* mapped = Mapped(int(i));
      if (x_->file_inks[i] && (!mapped || !INK_equal_full(mapped, x_->file_inks[i]))) return true;
    }
    return false;
  }
  void Undo() {
    if (copies_.empty()) return;
    for (auto it = swapped_.rbegin(); it != swapped_.rend(); ++it) INK_swap_contents(it->first, it->second);
    swapped_.clear();
    for (INK*& copy : copies_) {
      INKDB_unlink_quiet(copy);
      INK_free(&copy);
    }
    copies_.clear();
    SEP_rebuild();
    XLIB_copy_ink_settings(o_);
  }

  OBJ* o_;
  XLIB* x_;
  std::vector<INK*> inks_;
  std::vector<INK*> copies_;
  std::vector<std::pair<INK*, INK*>> swapped_;
};

// The ink of a solid paint made of one ink at full tint, else null.
INK* SingleInk(PAINT* solid) {
  if (!solid || SOLID_ink_count(solid) != 1) return nullptr;
  const SOLID_ENTRY* e = SOLID_entry(solid, 0);
  return e && e->tint == 1.0 ? e->ink : nullptr;
}

// The paint of channel k (from 1) of a CT object: its own solid paint (and that paint's ink when
// it is one ink at full tint) when the object gives its channels paints, else the definition's
// ink. False when the channel has none.
bool ChannelPaint(OBJ* definition, OBJ* drawn, int k, PAINT** solid, INK** ink) {
  *solid = nullptr;
  *ink = nullptr;
  if (drawn && OBJ_is_ctobj(drawn) && CTOBJ_has_channel_paints(drawn)) {
    PAINT_HANDLE* h = CTOBJ_get_channel_paint(drawn, k - 1);
    *solid = h ? PAI_handle_solid(h) : nullptr;
    if (!*solid) return false;
    *ink = SingleInk(*solid);
    return true;
  }
  *ink = CTDEF_get_document_ink(definition, k - 1);
  return *ink != nullptr;
}

// The buffer's box as the pending closed path.
void BoxPath(int y0, int y1, int x0, int x1) {
  CVSCAN_moveto(float(x0), float(y0));
  CVSCAN_lineto(float(x1), float(y0));
  CVSCAN_lineto(float(x1), float(y1));
  CVSCAN_lineto(float(x0), float(y1));
  CVSCAN_lineto(float(x0), float(y0));
}

// An 8-bit scratch bitmap of a box (ends exclusive), freed when it goes.
struct Scratch {
  LWQ_TBitmap* bitmap;
  Scratch(int y0, int y1, int x0, int x1) : bitmap(LWQ_BitmapNewBytes(y0, y1 - 1, x0, x1 - 1)) {}
  ~Scratch() { LWQ_BitmapFree(&bitmap); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
};

// A nested render into a box at the identity matrix, without cached buffers.
void BeginBoxRender(int y0, int y1, int x0, int x1) {
  COMPO_set_cache_level(-1);
  COMPO_set_view_rect(y0, y1, x0, x1);
  COMPO_set_window(y0, y1, x0, x1);
  const LWQ_TMatrix identity;
  COMPO_set_matrix(&identity);
}

// Plane buffers (bound with the CT object's ink set): each channel's values in the inks of its
// paint, overprinted on the others with blend code 1 (the darker colour: a channel keeps the
// other channels' inks and raises its own where it has more), and the image's alpha over the
// result.
int PaintChannelPlanes(OBJ* definition, OBJ* drawn, const LWQ_TMatrix* matrix, PBUF* planes, int clamp) {
  if (!RENDER_is_multi_ink()) return 0;
  const int slot = RENDER_separation_index();
  const int mode = MICM_slot_mode(slot);
  const Compo_TInkSet* inks = MICM_record_ink_set(drawn ? drawn : definition, slot);
  if (!inks || inks->Count() != planes->n || mode < 0) return 0;
  PBUF_clear(planes);
  Scratch mask(planes->y0, planes->y1, planes->x0, planes->x1);
  LWQ_TBitmap* scratch = mask.bitmap;
  if (!scratch) return 0;
  const int premultiplied = (CTDEF_of(definition)->flags & 0x1) ? 1 : 0;
  const int channels = CTDEF_channel_count(definition);
  {
    RENDER_SCOPE scope;
    {
      // The exception mode is put back before the flush.
      LWQ_TExceptionModeScope raising(0);
      BeginBoxRender(planes->y0, planes->y1, planes->x0, planes->x1);
      RENDER_set_composite_buffer_ex(planes, inks, mode, 0, 0);
      for (int k = 1; k <= channels; ++k) {
        PAINT* solid = nullptr;
        INK* ink = nullptr;
        if (!ChannelPaint(definition, drawn, k, &solid, &ink)) continue;
        if (!CTDEF_fill_channel(definition, k, matrix, scratch, premultiplied, clamp)) continue;
        if (ink) {
          const Compo_TInkSet* set = MICM_record_ink_set(ink, slot);
          if (!set || set->Count() == 0) continue;
          RENDER_set_bitmap_ink_paint(scratch, set, 0);
        } else {
          LINEBUF* table = nullptr;
          const Compo_TInkSet* set = nullptr;
          if (!MICM_flat_coverage_table(solid, slot, &table, &set) || !table || !set) continue;
          RENDER_set_mapped_bitmap_paint(scratch, table, set, 0);
        }
        RENDER_set_blend(1, 1);
        BoxPath(planes->y0, planes->y1, planes->x0, planes->x1);
        COMPO_fill_path(0);
      }
    }
    RENDER_flush();
  }
  if (planes->alpha && CTDEF_fill_channel(definition, channels + 1, matrix, scratch, 1, clamp))
    PBUF_mask_rect(planes, scratch, planes->y0, planes->y1, planes->x0, planes->x1);
  return 1;
}

// Window buffers: from white, each channel in its paint's display colour (white at 0, the
// colour at 255), never lighter than what the other channels left; then the image's alpha.
int PaintChannelWindow(OBJ* definition, OBJ* drawn, const LWQ_TMatrix* matrix, VISU_BUFFER* window, int clamp) {
  VISU_fill_ones(window);
  Scratch mask(window->y0, window->y1, window->x0, window->x1);
  LWQ_TBitmap* scratch = mask.bitmap;
  if (!scratch) return 0;
  const int premultiplied = (CTDEF_of(definition)->flags & 0x1) ? 1 : 0;
  const int channels = CTDEF_channel_count(definition);
  const std::uint8_t* product = LWQ_ProductTable();
  std::vector<std::uint32_t> tables;
  {
    RENDER_SCOPE scope;
    {
      // The exception mode is put back before the flush.
      LWQ_TExceptionModeScope raising(0);
      BeginBoxRender(window->y0, window->y1, window->x0, window->x1);
      RENDER_set_window_buffer(window);
      tables.resize(std::size_t(channels > 0 ? channels : 0) * 256);
      for (int k = 1; k <= channels; ++k) {
        PAINT* solid = nullptr;
        INK* ink = nullptr;
        if (!ChannelPaint(definition, drawn, k, &solid, &ink)) continue;
        if (!CTDEF_fill_channel(definition, k, matrix, scratch, premultiplied, clamp)) continue;
        float rgb[3] = {0, 0, 0};
        if (solid) {
          if (!(solid->flags & 0x40)) SOLID_display_rgb(solid);
          for (int i = 0; i < 3; ++i) rgb[i] = SOLID_of(solid)->rgb[i];
        } else if (const float* own = INK_get_rgb(ink)) {
          for (int i = 0; i < 3; ++i) rgb[i] = own[i];
        }
        unsigned c[3];
        for (int i = 0; i < 3; ++i) c[i] = unsigned(std::clamp(std::lround(double(rgb[i]) * 255), 0L, 255L));
        std::uint32_t* table = tables.data() + std::size_t(k - 1) * 256;
        for (unsigned v = 0; v < 256; ++v)
          table[v] = 255u << 24 | (255u - product[(255 - c[0]) * 256 + v]) << 16 |
                     (255u - product[(255 - c[1]) * 256 + v]) << 8 | (255u - product[(255 - c[2]) * 256 + v]);
        RENDER_set_lut_bitmap_paint(scratch, table, nullptr, 1);
        BoxPath(window->y0, window->y1, window->x0, window->x1);
        COMPO_fill_path(0);
      }
    }
    RENDER_flush();
  }
  if (CTDEF_fill_channel(definition, channels + 1, matrix, scratch, 1, clamp))
    VISU_mask_rect(window, scratch, window->y0, window->y1, window->x0, window->x1);
  return 1;
}

// The channel painter of CT definitions: plane buffers under the multi-ink compositor, window
// buffers otherwise.
int PaintChannels(OBJ* definition, OBJ* drawn, const LWQ_TMatrix* matrix, PBUF* planes, VISU_BUFFER* window,
                  int clamp) {
  if (!definition) return 0;
  if (planes) return PaintChannelPlanes(definition, drawn, matrix, planes, clamp);
  if (window) return PaintChannelWindow(definition, drawn, matrix, window, clamp);
  return 0;
}

// The CT manager's drawing of CT definitions through their previews (libgro/ctpreview.h): the
// kind of a definition, and its grey, colour and plane buffers made from the preview chosen
// for the drawing; CT objects whose channels have paints of their own are composited channel
// by channel there. A plane buffer is taken only with the plane count the compositor's ink
// table wants.
int PreviewKind(OBJ* object) { return CTDEF_preview_mode(object); }

// 2 for a buffer in the renderer's scratch memory (the preview took it from the pool).
int PreviewGrey(OBJ* definition, ATTR* attribute, const LWQ_TMatrix* object, const LWQ_TMatrix* view, int y0, int y1,
                int x0, int x1, int scratch, LWQ_TBitmap** out) {
  int pool = 0;
  if (!CTDEF_preview_hard_mask(definition, attribute, view, object, x0, x1, y0, y1, scratch, &pool, out, 0)) return 0;
  return pool ? 2 : 1;
}

int PreviewRgba(OBJ* definition, ATTR* attribute, const LWQ_TMatrix* object, const LWQ_TMatrix* view, int y0, int y1,
                int x0, int x1, int scratch, VISU_BUFFER** out) {
  int pool = 0;
  if (!CTDEF_preview_rgba(definition, attribute, view, object, x0, x1, y0, y1, scratch, &pool, out, 0)) return 0;
  return pool ? 2 : 1;
}

int PreviewPlanes(OBJ* definition, ATTR* attribute, const LWQ_TMatrix* object, const LWQ_TMatrix* view, int y0, int y1,
                  int x0, int x1, int scratch, int n, PBUF** out) {
  int pool = 0;
  if (!CTDEF_preview_coverage(definition, attribute, view, object, x0, x1, y0, y1, scratch, &pool, out, 0)) return 0;
  if (*out && (*out)->n == n) return pool ? 2 : 1;
  if (pool && *out) {
    void* memory = (*out)->planes;
    PBUF_free_record(out);
    VISU_release_scratch(memory);
  } else {
    PBUF_free(out);
  }
  return 0;
}

}  // namespace

int XLIB_render_separations(OBJ* o, ICT_Image** image, int* height, int* width, int* planes, int* bits, int* alpha) {
  if (!image) return 0;
  *image = nullptr;
  if (!o || !OBJ_is_xlib(o) || !XLIB_ensure_loaded(o)) return 0;
  XLIB* x = XLIB_of(o);
  struct Mode {
    int previous;
    ~Mode() { SEP_set_mode(previous); }
  } mode{SEP_set_mode(0)};
  ICT_Image* made = nullptr;
  std::vector<std::int32_t> first;
  {
    InkExchange exchange(o);
    PTRA* separations = PTRA_new(8);
    struct Free {
      PTRA** list;
      ~Free() { PTRA_delete(list); }
    } free{&separations};
    const int sepMode = SEP_get_mode();
    for (int i = 0; i < x->ink_count; ++i) {
      SEP_RECORD* s = exchange.Ink(i) ? SEP_of_ink(exchange.Ink(i), sepMode) : nullptr;
      if (!s) continue;
      bool seen = false;
      for (int k = 0; k < PTRA_count(separations) && !seen; ++k) seen = PTRA_get(separations, k) == s;
      if (seen) continue;
      PTRA_push(separations, s);
      first.push_back(i);
    }
    if (first.empty()) return 0;
    LWQ_TExceptionModeScope raising(1);
    // A parameter set of its own: a display is made while the renderer draws, perhaps inside a
    // composition over the process-wide set, whose separations must stay as they are.
    COMPOSE_PARAMS params;
    params.SetSeparations(separations);
    params.SetResolution(72.0 / 25.4);
    params.SetBox(XLIB_get_box(o));
    params.SetImageMode(1 | ICT_MODE_ALPHA);
    made = blendcomp_render_source(x->contents, nullptr, &params);
  }
  if (!made) return 0;
  XLIB_INK_LIST* list = XLIB_new_ink_list(int(first.size()));
  for (std::size_t k = 0; k < first.size(); ++k) list->items[k] = first[k];
  list->ready = 1;
  XLIB_set_separation_map(o, list);
  *image = made;
  if (height) *height = ICT_get_height(made);
  if (width) *width = ICT_get_width(made);
  if (planes) *planes = ICT_get_planes(made);
  if (bits) *bits = ICT_get_bits(made);
  if (alpha) *alpha = (ICT_get_mode(made) & ICT_MODE_ALPHA) ? 1 : 0;
  return 1;
}

int RENDER_draw_image(OBJ* object, ATTR* attribute, const LWQ_TMatrix* transform, DCACHE* cache) {
  if (!object) return 0;
  OBJ* image = object;
  LWQ_TMatrix matrix = transform ? *transform : LWQ_TMatrix{};
  if (OBJ_is_ctobj(object)) {
    image = CTOBJ_of(object)->definition;
  } else if (OBJ_is_refobj(object)) {
    image = PlacedFile(object);
  } else if (OBJ_is_bmpobj(object)) {
    matrix = LWQ_TMatrix{};
  }
  if (!image) return 0;
  if (OBJ_is_refobj(object)) {
    // A placed file placed several times shares one buffer made for its display transform,
    // shifted to each placement of the same linear part; the others draw through their own cache.
    const double* t = XLIB_of(image)->display_transform;
    const LWQ_TMatrix reference{t[0], t[1], t[2], t[3], t[4], t[5]};
    DCACHE* shared = DCACHE_for(image);
    if (DCA_draw_repeat(image, attribute, &matrix, &shared, &reference, 0, &DCA_paint)) return 1;
  }
  DCACHE* handle = cache;
  DCA_draw(image, attribute, &matrix, handle ? &handle : nullptr, 0, &DCA_paint, 0, 0);
  return 1;
}

OBJ* CT_compose_display_list(OBJ* object, ATTR* attribute, SGL* list, LWQ_TMatrix* placement) {
  if (!object || !OBJ_is_ctobj(object) || !list || !placement || !RENDER_is_multi_ink()) return nullptr;
  LWQ_FBox box;
  if (!BOX_get_bbox(&box, object)) return nullptr;
  int y0 = 0, y1 = 0, x0 = 0, x1 = 0;
  if (!COMPO_content_box_to_window(0, &box, &y0, &y1, &x0, &x1) || y1 <= y0 || x1 <= x0) return nullptr;
  LWQ_TMatrix device, inverse;
  COMPO_get_device_transform(&device);
  if (!LWQ_MatrixInvert(&inverse, &device)) return nullptr;
  const int mode = SEP_get_mode();
  const int n = SEP_count_mode(mode);
  if (n <= 0) return nullptr;
  const int rows = y1 - y0, columns = x1 - x0;
  PBUF* buffer = PBUF_new_alpha(y0, y1, x0, x1, n);
  if (!buffer) return nullptr;
  struct FreeBuffer {
    PBUF** b;
    ~FreeBuffer() { PBUF_free(b); }
  } freeBuffer{&buffer};
  // A nested render of the object's device rectangle into planes like the output's: the CT
  // itself (not cached: the rectangle is this pass's), then the display list over it. The
  // composition switches are off inside, so the CT does not compose itself again.
  auto render = [&](PBUF* into, bool withList) {
    PBUF_clear(into);
    RENDER_SCOPE scope;
    struct Switches {
      int fullWindow = RENDER_set_full_window_vignettes(0);
      int mode = RENDER_set_full_window_mode(1);
      void* list = RENDER_set_display_list(nullptr);
      ~Switches() {
        RENDER_set_display_list(list);
        RENDER_set_full_window_mode(mode);
        RENDER_set_full_window_vignettes(fullWindow);
      }
    } switches;
    COMPO_set_cache_level(-1);
    RENDER_set_composite_buffer(into, nullptr, 1);
    COMPO_set_window(y0, y1, x0, x1);
    RENDER_draw_image(object, attribute, &CTOBJ_of(object)->matrix, nullptr);
    if (withList) {
      // The list clipped to the image's frame: the corners of the definition's box placed by
      // the object.
      MASK_push();
      ATTR* mask = FILLMASK_new();
      struct Pop {
        ATTR** mask;
        ~Pop() {
          ATTR_delete(mask);
          MASK_pop();
        }
      } pop{&mask};
      LWQ_FBox frame{};
      CTDEF_bbox(CTOBJ_of(object)->definition, &frame);
      RENDER_begin_attribute(mask);
      if (RENDER_attribute_active()) {
        RENDER_use_device_transform();
        const LWQ_FPoint corners[4] = {
            {frame.xmin, frame.ymin}, {frame.xmax, frame.ymin}, {frame.xmax, frame.ymax}, {frame.xmin, frame.ymax}};
        for (int i = 0; i < 4; ++i) {
          LWQ_FPoint p = corners[i];
          LWQ_MatrixTransformXY(&CTOBJ_of(object)->matrix, &p.x, &p.y);
          float x = 0, y = 0;
          RENDER_transform_point(p, &x, &y);
          (i == 0 ? RENDER_moveto : RENDER_lineto)(x, y);
        }
        RENDER_closepath();
        RENDER_fill_path_and_end();
      }
      RENDER_PARAMS options;
      RENDER_params_init(&options);
      RENDER_display_list(list, &options);
    }
    RENDER_flush();
  };
  render(buffer, true);
  // The planes become a premultiplied image of the separations' inks with the coverage as its
  // alpha, one image pixel a device pixel.
  PTRA* inks = PTRA_new(n);
  struct FreeInks {
    PTRA** p;
    ~FreeInks() { PTRA_delete(p); }
  } freeInks{&inks};
  for (int i = 0; i < n; ++i) {
    SEP_RECORD* s = SEP_get(i, mode);
    INK* ink = s ? (s->own_ink ? s->own_ink : static_cast<INK*>(PTRA_get(s->inks, 0))) : nullptr;
    if (!ink) return nullptr;
    PTRA_push(inks, ink);
  }
  ICT_Image* image = ICT_new(rows * 10, columns * 10, 254, rows, columns, 1 | ICT_MODE_ALPHA, 8, inks, 1, 0);
  if (!image) return nullptr;
  image->premultiplied = 1;
  const std::size_t stride = std::size_t(columns);
  bool written = true;
  for (int p = 0; p <= n && written; ++p) {
    const std::uint8_t* plane = p < n ? PBUF_plane(buffer, p) : buffer->alpha;
    for (int r = 0; r < rows && written; ++r)
      written = ICT_put_byte_line(image, plane + std::size_t(r) * stride, r, p + 1, 0);
  }
  OBJ* definition = written ? CTDEF_new_from_image(image) : nullptr;
  if (!definition) {
    ICT_delete(&image);
    return nullptr;
  }
  // Image space onto the device rectangle, then back through the device transform: drawn
  // with this placement, every image pixel lands on the device pixel it was made from.
  LWQ_FBox own{};
  CTDEF_bbox(definition, &own);
  const double sx = columns / double(own.xmax - own.xmin), sy = rows / double(own.ymax - own.ymin);
  const LWQ_TMatrix onto{x0 - sx * own.xmin, y0 - sy * own.ymin, sx, 0, 0, sy};
  LWQ_MatrixConcat(placement, &onto, &inverse);
  return definition;
}

namespace {
// A placed file's loaded contents drawn into a window buffer (display mode 3): a complete
// nested render through both matrices.
int DrawPlacedContents(OBJ* contents, const LWQ_TMatrix* objectMatrix, const LWQ_TMatrix* deviceMatrix,
                       VISU_BUFFER* buffer) {
  if (!contents || !buffer) return 0;
  RENDER_object_into_window(contents, buffer, objectMatrix, deviceMatrix);
  return 1;
}
}  // namespace

void RENDER_install_image_drawing() {
  DCA_RENDERER renderer{};
  renderer.window_fill = &WindowFill;
  renderer.selection_pass = &SelectionPass;
  renderer.multi_ink = &MultiInk;
  renderer.no_cell_cache = &NoCellCache;
  renderer.context = &Context;
  renderer.apply_paint = &ApplyPaint;
  renderer.paint_drawable = &PaintDrawable;
  renderer.set_paint = &SetPaint;
  renderer.kind_hook = &PreviewKind;
  renderer.grey_hook = &PreviewGrey;
  renderer.rgba_hook = &PreviewRgba;
  renderer.planes_hook = &PreviewPlanes;
  DCA_set_renderer(&renderer);
  const RENDER_IMAGE_HOOKS hooks{&RENDER_draw_image, nullptr};
  RENDER_set_image_hooks(&hooks);
  XLIB_set_render_hook(&XLIB_render_separations);
  CTDEF_set_channel_painter(&PaintChannels);
  XLIB_set_contents_renderer(&DrawPlacedContents);
}

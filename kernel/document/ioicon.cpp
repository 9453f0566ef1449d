// The document icon (see ioicon.h).
#include "document/ioicon.h"

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQGeometry.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/compo.h"
#include "compositing/ict.h"
#include "compositing/visu.h"
#include "compositing/worktime.h"
#include "containers/sgenlist.h"
#include "document/grsapi.h"
#include "document/grssections.h"
#include "document/iooptions.h"
#include "document/iotools.h"
#include "libgro/ctlp.h"
#include "libgro/gro_imagetable.h"
#include "libgro/grofio.h"
#include "geometry/ictio.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/fontd.h"
#include "model/object.h"
#include "model/quor_docobj.h"
#include "tools/curdoc.h"
#include "tools/objrender.h"
#include "tools/render.h"
#include "tools/selection.h"

namespace {

constexpr double kMillimetresPerInch = 25.4;
constexpr double kMinExtent = 1e-30;

// Half away from zero.
long long Round(double v) { return static_cast<long long>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

// The current page's box in inches; false without extent.
bool PageInches(double* w, double* h) {
  const LWQ_FBox box = DOC_current_page_box();
  *w = (double(box.xmax) - double(box.xmin)) / kMillimetresPerInch;
  *h = (double(box.ymax) - double(box.ymin)) / kMillimetresPerInch;
  return std::isfinite(*w) && std::isfinite(*h) && *w >= kMinExtent && *h >= kMinExtent;
}

// The colour of a premultiplied sample over white.
inline std::uint8_t OverWhite(unsigned value, unsigned alpha) {
  const int v = int(value) + 255 - int(alpha);
  return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// An image open for writing that a kernel error leaves is dropped, not left half-made.
struct OpenImage {
  bool open = false;
  ~OpenImage() {
    if (open) ct_lp_discard();
  }
};

int Channel(std::uint32_t pixel, int c) {
  // Pixels are alpha << 24 | red << 16 | green << 8 | blue.
  switch (c) {
    case 0:
      return int(pixel >> 16 & 0xFF);
    case 1:
      return int(pixel >> 8 & 0xFF);
    case 2:
      return int(pixel & 0xFF);
    default:
      return int(pixel >> 24);
  }
}

// The header of an icon image of three planes (level 3) or four premultiplied ones (level 19,
// FLAGS 512), then the guarded close; an internal image is typed 1 or 3.
void Finish(const char* path, int opened, int planes, int gupi, int columns, int rows, int vsize, int hsize) {
  gro_set_header_key("LEVEL", planes == 4 ? 19 : 3);
  if (planes == 4) gro_set_header_key("FLAGS", 512);
  gro_set_header_key("GUPI", gupi);
  gro_set_header_key("COLORS", 3);
  gro_set_header_key("NCOLS", columns);
  gro_set_header_key("NROWS", rows);
  gro_set_header_key("VSIZE", vsize);
  gro_set_header_key("HSIZE", hsize);
  grs_close_ct_guarded();
  if (!path && opened > 0) gro_set_image_type(planes == 4 ? 3 : 1, -1);
}

}  // namespace

int IO_icon_size(double w, double h, double r, int* rowsOut, int* columnsOut, int* gupiOut) {
  if (!(w >= kMinExtent) || !(h >= kMinExtent) || !std::isfinite(w) || !std::isfinite(h) || !std::isfinite(r)) return 0;
  double rows = 0, columns = 0;
  if (r >= 0) {
    const long long budget = r >= 72 ? kIO_IconBudget : kIO_IconBudgetLow;
    columns = double(Round(w * r));
    rows = double(Round(h * r));
    if (rows * columns > double(budget)) {
      const double reduced = std::sqrt(double(budget) / (w * h));
      rows = std::floor(h * reduced);
      columns = std::floor(w * reduced);
    }
  } else {
    const double n = std::trunc(-r);
    if (w >= h) {
      columns = n;
      rows = std::trunc(n * (h / w));
    } else {
      rows = n;
      columns = std::trunc(n * (w / h));
    }
    // The longer-side form is held to the same budget, so a huge side cannot ask for a buffer
    // beyond any memory.
    if (rows * columns > double(kIO_IconBudget)) {
      const double reduced = std::sqrt(double(kIO_IconBudget) / (rows * columns));
      rows = std::floor(rows * reduced);
      columns = std::floor(columns * reduced);
    }
  }
  if (!(rows >= 1) || !(columns >= 1)) return 0;
  const double gupi = std::round(rows * 1000.0 / h);
  if (!(gupi >= 1) || gupi > 2147483647.0 || rows * 1000.0 > 2147483647.0 || columns * 1000.0 > 2147483647.0) return 0;
  *rowsOut = int(rows);
  *columnsOut = int(columns);
  *gupiOut = int(gupi);
  return 1;
}

VISU_BUFFER* IO_render_icon(int rows, int columns) {
  if (rows <= 0 || columns <= 0) return nullptr;
  // The icon is part of the save's work: no progress of its own is shown.
  WT_TInactive quiet;
  VISU_BUFFER* buffer = RGBA_new(0, rows, 0, columns);
  if (!buffer) return nullptr;
  VISU_fill_zero(buffer);
  struct BufferGuard {
    VISU_BUFFER** b;
    bool keep = false;
    ~BufferGuard() {
      if (!keep) VISU_release_buffer(b);
    }
  } guard{&buffer};
  const LWQ_FBox page = DOC_current_page_box();
  const LWQ_FBox pixels{0.0f, float(columns), 0.0f, float(rows)};
  LWQ_TMatrix m{};
  LWQ_MatrixBoxToBox(&m, &page, &pixels);
  {
    RENDER_SCOPE scope;
    COMPO_set_matrix(&m);
    COMPO_set_cache_level(-1);
    COMPO_set_window(0, rows, 0, columns);
    RENDER_use_buffer(buffer);
    // Text smaller than 8 pixels is greeked, whatever the host set.
    struct Threshold {
      int previous = KRN_set_detail_threshold(8);
      ~Threshold() { KRN_set_detail_threshold(previous); }
    } threshold;
    // A text the file holds as its outlines is drawn as those outlines, so that the icon of
    // what is read back is this icon.
    struct OutlineTest {
      TEXT_AS_OUTLINES_FN previous = TEXT_set_outline_test(&GRS_text_written_as_outlines);
      ~OutlineTest() { TEXT_set_outline_test(previous); }
    } outlineTest;
    RENDER_set_paint_filter(IO_get_print_technical() ? 1 : 0);
    switch (IO_get_save_selection()) {
      case 1:
        SGL_each_ptr<OBJ>(SEL_list(), [](OBJ* o) { RENDER_object(o); });
        break;
      case 2: {
        // The root layer of the current page alone.
        OBJ* doc = KRN_current_document();
        if (OBJ* layer = IO_page_root_layer(doc ? DOC_get_current_page(doc) : nullptr)) RENDER_object(layer);
        break;
      }
      default:
        if (OBJ* root = static_cast<OBJ*>(IO_get_save_root()))
          for (OBJ* c = OBJ_last_child(root); c; c = c->previous)
            if (OBJ_is_visible_in(c, -1)) RENDER_object(c);
        break;
    }
    RENDER_flush();
  }
  guard.keep = true;
  return buffer;
}

int IO_write_icon(const char* path, const VISU_BUFFER* buffer, int type, int gupi, int vsize, int hsize) {
  if (!buffer || !buffer->pixels) return -1;
  const int columns = buffer->x1 - buffer->x0;
  const int rows = buffer->y1 - buffer->y0;
  const int planes = type == kIO_IconRgba ? 4 : 3;
  OpenImage image;
  const int opened = ct_lp_openw(path, columns, 8, planes, 0);
  if (opened <= 0) return -1;
  image.open = true;
  std::vector<std::uint8_t> lines(std::size_t(columns) * std::size_t(planes));
  for (int y = 0; y < rows; ++y) {
    const std::uint32_t* row = buffer->pixels + std::size_t(y) * std::size_t(columns);
    for (int x = 0; x < columns; ++x) {
      const std::uint32_t p = row[x];
      const unsigned alpha = p >> 24;
      for (int c = 0; c < 3; ++c) {
        const unsigned v = unsigned(Channel(p, c));
        lines[std::size_t(c) * std::size_t(columns) + std::size_t(x)] =
            planes == 4 ? std::uint8_t(v) : OverWhite(v, alpha);
      }
      if (planes == 4) lines[std::size_t(3) * std::size_t(columns) + std::size_t(x)] = std::uint8_t(alpha);
    }
    for (int c = 0; c < planes; ++c)
      if (ct_lp_write_line(lines.data() + std::size_t(c) * std::size_t(columns), columns) != 0)
        LWQ_Raise("ioicon", __LINE__, 4398);
  }
  image.open = false;
  Finish(path, opened, planes, gupi, columns, rows, vsize, hsize);
  return opened;
}

int IO_write_icon_thumbnail(const char* path, const VISU_BUFFER* buffer, int t, int gupi, int vsize, int hsize) {
  if (!buffer || !buffer->pixels || t <= 0 || vsize <= 0 || hsize <= 0) return -1;
  const int bufferColumns = buffer->x1 - buffer->x0;
  const int bufferRows = buffer->y1 - buffer->y0;
  int rows = 0, columns = 0;
  if (vsize < hsize) {
    columns = t;
    rows = int(Round(double(t) * double(vsize) / double(hsize)));
  } else {
    rows = t;
    columns = int(Round(double(t) * double(hsize) / double(vsize)));
  }
  if (rows <= 0 || columns <= 0) return -1;
  OpenImage image;
  const int opened = ct_lp_openw(path, columns, 8, 3, 0);
  if (opened <= 0) return -1;
  image.open = true;
  std::vector<std::uint8_t> lines(std::size_t(columns) * 3);
  for (int i = 0; i < rows; ++i) {
    const int sy = int(std::int64_t(i) * bufferRows / rows);
    const std::uint32_t* row = buffer->pixels + std::size_t(sy) * std::size_t(bufferColumns);
    for (int j = 0; j < columns; ++j) {
      const int sx = int(std::int64_t(j) * bufferColumns / columns);
      const std::uint32_t p = row[sx];
      for (int c = 0; c < 3; ++c)
        lines[std::size_t(c) * std::size_t(columns) + std::size_t(j)] = OverWhite(unsigned(Channel(p, c)), p >> 24);
    }
    for (int c = 0; c < 3; ++c)
      if (ct_lp_write_line(lines.data() + std::size_t(c) * std::size_t(columns), columns) != 0)
        LWQ_Raise("ioicon", __LINE__, 4398);
  }
  image.open = false;
  Finish(path, opened, 3, gupi, columns, rows, vsize, hsize);
  return opened;
}

int IO_save_icon(const char* path, int type, double resolution, int thumbnail) {
  double w = 0, h = 0;
  if (!PageInches(&w, &h)) return -1;
  int rows = 0, columns = 0, gupi = 0;
  if (!IO_icon_size(w, h, resolution, &rows, &columns, &gupi)) return -1;
  VISU_BUFFER* buffer = IO_render_icon(rows, columns);
  if (!buffer) return -1;
  struct BufferGuard {
    VISU_BUFFER** b;
    ~BufferGuard() { VISU_release_buffer(b); }
  } guard{&buffer};
  const int vsize = rows * 1000, hsize = columns * 1000;
  const int result = IO_write_icon(path, buffer, type, gupi, vsize, hsize);
  if (result > 0 && !path && thumbnail > 0 && thumbnail < std::max(rows, columns))
    IO_write_icon_thumbnail(nullptr, buffer, thumbnail, gupi, vsize, hsize);
  return result;
}

OBJ* IO_read_preview(const char* path, int preview) {
  if (!path || !*path || preview < 0) return nullptr;
  int number = -1;
  {
    // The file's images are looked up in a context of their own; the caller's stays current.
    GRO_OwnContext own;
    if (!own.number() || gro_open_file(path, 0) != 1) return nullptr;
    // A four-plane icon's thumbnail has three planes: the four-plane icons are the pages'.
    const int type = gro_find_image(3, -1, 1) > 0 ? 3 : 1;
    number = gro_find_image(type, -1, preview > 0 ? preview : 1);
    gro_close();
  }
  if (number <= 0) return nullptr;
  ICT_Image* image = ICT_load_file(path, number);
  if (!image) return nullptr;
  // Loaded, the icon's samples come out as amounts against the light (black high), the
  // coverage plane of a four-plane icon too, while the drawing of the image takes its colour
  // samples for light and its coverage as written: every plane is turned back, so that the
  // preview draws as the page.
  {
    const int w = ICT_get_width(image), h = ICT_get_height(image), planes = ICT_get_planes(image);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(w));
    // The coverage first: a colour line is read against the coverage it has.
    std::vector<int> order;
    if (planes >= 4) order.push_back(4);
    for (int p = 1; p <= std::min(planes, 3); ++p) order.push_back(p);
    for (const int p : order)
      for (int y = 0; y < h; ++y) {
        if (!ICT_get_byte_line(image, y, p, 0, line.data())) continue;
        for (std::uint8_t& v : line) v = static_cast<std::uint8_t>(255 - v);
        ICT_put_byte_line(image, line.data(), y, p, 0);
      }
  }
  OBJ* def = CTDEF_ref(CTDEF_new());
  CTDEF_set_image(def, image);
  const LWQ_TMatrix identity;
  OBJ* o = CTOBJ_new(&identity, def);
  CTDEF_release(&def);
  return o;
}

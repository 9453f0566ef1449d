// Internal image file input and output over the CT file manager and the one-bit writer.
#include "geometry/ictio.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/ict.h"
#include "compositing/worktime.h"
#include "geometry/lpbit.h"
#include "libgro/ctmgr.h"
#include "libgro/gro_imagetable.h"
#include "libgro/grofio.h"
#include "model/ctdef.h"
#include "model/ink.h"
#include "model/ptra.h"
#include "platform/os/os.h"
#include "reuse/qx_messages.h"

namespace {

constexpr const char* kModule = "ictio";

std::int32_t Long(const std::uint8_t* p) {
  return static_cast<std::int32_t>(std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                   std::uint32_t{p[3]} << 24);
}
std::uint16_t Word(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// The two marks of an internal image: A the image-mask mark (the contone flag of a one-bit
// image; on an 8-bit image that flag only says it holds continuous tones), B the copydot mark.
int MarkA(const ICT_Image* i) { return ICT_get_bits(i) == 1 && ICT_is_contone(i) ? 1 : 0; }
int MarkB(const ICT_Image* i) { return ICT_is_copydot(i) ? 1 : 0; }

bool HasPalette(const ICT_Image* i) { return (ICT_get_mode(i) & ICT_MODEL_MASK) == 1 && ICT_get_ink_count(i) > 0; }

void FreeOwnContext(int context, int caller) {
  if (context <= 0) return;
  gro_set_context(context);
  while (gro_open_depth() > 0) gro_close();
  gro_free_context(context);
  if (caller > 0 && caller != context) gro_set_context(caller);
}

// The reader of the source; *context a GRO context of its own to free after the reader; *plane
// the separation read (0 the whole image).
}  // namespace

CTM_FILE* ICTIO_open_reader(const char* path, OBJ* definition, int index, int* context, int* plane) {
  *context = 0;
  *plane = 0;
  if (definition) {
    if (CTDEF_is_internal(definition)) return CTM_open(nullptr, CTDEF_get_image(definition));
    path = CTDEF_get_filename(definition);
    if (CTDEF_get_image_index(definition) != 0) index = CTDEF_get_image_index(definition);
  }
  if (!path || !*path) return nullptr;
  if (index <= 0) return CTM_open(path);
  // Image `index` inside the file, in a context of its own; a file without such an image gives
  // its separation `index`.
  const int caller = gro_set_context(0);
  *context = gro_new_context();
  CTM_FILE* f = nullptr;
  if (*context > 0 && gro_open(path, 1, 0, -1)) f = CTM_open_embedded(index);
  if (f) return f;
  FreeOwnContext(*context, caller);
  *context = 0;
  f = CTM_open(path);
  *plane = index;
  if (f && plane[0] > f->src_planes - f->has_mask) CTM_close(&f);
  return f;
}

void ICTIO_close_reader(CTM_FILE** reader, int context) {
  const int caller = gro_set_context(0);
  CTM_close(reader);
  FreeOwnContext(context, caller);
}

namespace {

ICT_Image* Fill(CTM_FILE* f, ICT_Image* image, int plane, bool one_bit, int orientation, std::int64_t row_bytes);

ICT_Image* Load(CTM_FILE* f, int plane, int flag_mode) {
  const std::uint8_t* h = f->header;
  const std::int32_t units = Long(h + 16), vsize = Long(h + 24), hsize = Long(h + 28);
  const std::int32_t rows = f->rows, cols = f->cols;
  const std::uint16_t flags = Word(h + 8);
  if (units <= 0 || vsize <= 0 || hsize <= 0 || rows <= 0 || cols <= 0) LWQ_Raise(kModule, __LINE__, 4397);
  const bool one_bit = CTM_is_one_bit(f) != 0;
  // The orientation bits of the header (an LP file's stand in its CT header).
  const int orientation = ((flags & 0x1000) ? 1 : 0) + ((flags & 0x2000) ? 2 : 0) + ((flags & 0x4000) ? 4 : 0);
  const std::int64_t row_bytes = one_bit ? (static_cast<std::int64_t>(cols) + 7) / 8
                                         : static_cast<std::int64_t>(cols) * std::max(f->out_planes, 1);
  if (row_bytes * rows > INT32_MAX) LWQ_Raise(kModule, __LINE__, 4397);
  const int vref = (flags & 0x8000) ? Long(h + 48) : vsize, href = (flags & 0x8000) ? Long(h + 52) : 0;
  // An embedded image (image `index` of a file that holds several) keeps its own LEVEL: taken
  // as grey, a four-channel preview would lose three of its channels. One separation is an
  // image of one ink (the separation's ink when the source names it).
  int mode = f->level & 0x1f;
  PTRA* inks = nullptr;
  if (plane > 0) {
    INK* ink = plane <= CTM_get_ink_count(f) ? CTM_get_ink(f, plane - 1) : nullptr;
    mode = ink ? 1 : 0;
    if (ink) {
      inks = PTRA_new(1);
      PTRA_push(inks, ink);
    }
  } else if ((mode & 0x0f) == 1) {
    inks = PTRA_new(4);
    try {
      for (int i = 0; i < CTM_get_ink_count(f); ++i) PTRA_push(inks, CTM_get_ink(f, i));
    } catch (...) {
      PTRA_delete(&inks);
      throw;
    }
  }
  int mark_a = CTM_is_image_mask(f), mark_b = CTM_is_copydot(f);
  if (flag_mode == 1) mark_a = mark_b = 0;
  if (flag_mode == 2) mark_a = 0, mark_b = 1;
  if (flag_mode == 3) mark_a = 1, mark_b = 0;
  // A one-bit image keeps its image-mask mark in the contone flag; an 8-bit image is contone
  // unless it holds copydot data.
  const int contone = one_bit ? mark_a : (mark_b ? 0 : 1);
  const bool exchange = orientation & 1;
  ICT_Image* image = new (std::nothrow) ICT_Image;
  if (image) {
    ICT_init(image, vsize, hsize, units, exchange ? cols : rows, exchange ? rows : cols, mode, one_bit ? 1 : 8, inks,
             (flags & 0x200) ? 1 : 0, vref, href, contone, mark_b);
    if (ICT_get_planes(image) < 1) ICT_delete(&image);
  }
  PTRA_delete(&inks);
  if (!image) return nullptr;
  // The reader delivers the colours of a masked file as the image holds them: premultiplied
  // when FLAGS bit 9 says the file stores them so, else straight.
  CTM_set_premultiply(f, (flags & 0x200) ? 1 : 0);
  try {
    return Fill(f, image, plane, one_bit, orientation, row_bytes);
  } catch (...) {
    // A raise while the rows are read (a broken line record) leaves no image behind.
    ICT_delete(&image);
    throw;
  }
}

ICT_Image* Fill(CTM_FILE* f, ICT_Image* image, int plane, bool one_bit, int orientation, std::int64_t row_bytes) {
  const int rows = f->rows;
  CTM_select_plane(f, plane);
  const int planes = ICT_get_planes(image);
  if (!one_bit && planes != f->out_planes) {
    ICT_delete(&image);
    return nullptr;
  }
  std::vector<std::uint8_t> line;
  try {
    line.assign(static_cast<std::size_t>(one_bit ? row_bytes * std::max(f->out_planes, 1) : row_bytes), 0);
  } catch (const std::bad_alloc&) {
    ICT_delete(&image);
    return nullptr;
  }
  for (int y = 0; y < rows; ++y) {
    if ((y & 255) == 0) WT_get_progress_hook();
    bool ok;
    if (one_bit) {
      ok = CTM_read_bit_line(f, line.data()) != nullptr;
      for (int p = 1; p <= planes && ok; ++p) ok = ICT_put_bit_line(image, line.data(), y, p, orientation);
    } else {
      ok = CTM_read_line_new(f, line.data()) && ICT_put_byte_line(image, line.data(), y, 0, orientation);
    }
    if (!ok) {
      ICT_delete(&image);
      return nullptr;
    }
  }
  return image;
}

// The one-bit writer's rows of a line-work image.
bool WriteBitmapLines(const ICT_Image* image, LPBIT_writer* w) {
  const int H = ICT_get_height(image), W = ICT_get_width(image);
  std::vector<std::uint8_t> row(static_cast<std::size_t>((W + 7) / 8));
  for (int y = 0; y < H; ++y)
    if (!ICT_get_bit_line(image, y, 0, row.data()) || !LPBIT_write_row(w, row.data())) return false;
  return true;
}

}  // namespace

ICT_Image* ICTIO_load(const char* path, int handle, OBJ* definition, int index, int flag_mode) {
  // An open file handle is read through its name in the process's descriptor folder: the file
  // is opened anew from its start, and the caller's handle and its position stay as they are.
  std::string by_handle;
  if (!definition && (!path || !*path) && handle >= 0) {
    by_handle = qxos::OpenFilePath(handle);
    if (by_handle.empty()) return nullptr;
    path = by_handle.c_str();
  }
  const int caller = gro_set_context(0);
  int context = 0, plane = 0;
  CTM_FILE* f = nullptr;
  ICT_Image* image = nullptr;
  LWQ_PushExceptionMode(1);
  try {
    f = ICTIO_open_reader(path, definition, index, &context, &plane);
    if (f) image = Load(f, plane, flag_mode);
  } catch (const LWQ_EKernelError&) {
    ICT_delete(&image);
  } catch (const LWQ_TSystemException&) {
    ICT_delete(&image);
  }
  LWQ_PopExceptionMode();
  (void)caller;
  ICTIO_close_reader(&f, context);
  return image;
}

ICT_Image* ICTIO_load_definition(OBJ* definition) {
  return definition ? ICTIO_load(nullptr, -1, definition, 0, 0) : nullptr;
}
ICT_Image* ICTIO_load_file(const char* path) { return ICTIO_load(path, -1, nullptr, 0, 0); }
ICT_Image* ICTIO_load_handle(int handle, int flag_mode) { return ICTIO_load(nullptr, handle, nullptr, 0, flag_mode); }
ICT_Image* ICTIO_load_file_index(const char* path, int index) { return ICTIO_load(path, -1, nullptr, index, 0); }

int ICTIO_is_line_work(const ICT_Image* i) {
  if (!i || ICT_get_planes(i) < 1) return 0;
  return ICT_get_bits(i) == 1 && !HasPalette(i) && (MarkA(i) || MarkB(i)) ? 1 : 0;
}

int ICTIO_save(const ICT_Image* image, const char* path) { return ICTIO_save_options(image, path, nullptr); }

int ICTIO_save_resolution(const ICT_Image* image, const char* path, double resolution) {
  ICTIO_OPTIONS o{};
  o.resolution = resolution;
  return ICTIO_save_options(image, path, &o);
}

int ICTIO_save_options(const ICT_Image* image, const char* path, const ICTIO_OPTIONS* options) {
  if (!image || !path || !*path || ICT_get_planes(image) < 1) return 0;
  if (MarkA(image) || MarkB(image)) {
    if (!ICTIO_is_line_work(image) || ICT_get_planes(image) != 1) return 0;
    LPBIT_writer* w = LPBIT_create_file(path, ICT_get_height(image), ICT_get_width(image), ICT_get_vsize(image),
                                        ICT_get_hsize(image), ICT_get_units_per_inch(image));
    if (!w) return 0;
    if (ICT_get_vref(image) != ICT_get_vsize(image) || ICT_get_href(image) != 0)
      LPBIT_set_reference(w, ICT_get_vref(image), ICT_get_href(image));
    const bool ok = WriteBitmapLines(image, w);
    const int closed = LPBIT_close_writer(&w);
    return ok && closed ? 1 : 0;
  }
  std::uint8_t h[512];
  if (!ICT_fill_ct_header(image, h)) return 0;
  const int rows = Long(h + 32), cols = Long(h + 36), level = Word(h + 4), colours = Long(h + 40);
  const int model = level & 0x0f;
  if (rows < 1 || cols < 1 || !(model == 0 || model == 1 || model == 3 || model == 4)) return 0;
  CTM_FILE* f = nullptr;
  LWQ_TExceptionModeScope scope(1);
  try {
    f = CTM_create(path, rows, cols, Long(h + 24), Long(h + 28), Long(h + 16), level, colours);
    if (!f) return 0;
    std::vector<std::uint8_t> row(f->out_row.size());
    // The colour-table setting of an indexed image goes with its inks.
    if (options && model == 1) CTM_set_ink_option(f, options->colour_table != 0 ? 1 : 0);
    for (int i = 0; i < ICT_get_ink_count(image) && model == 1; ++i) CTM_set_ink(f, i, ICT_get_ink(image, i));
    // One unit of the caller's work over the rows; a cancel (4300) ends the write like a failure.
    WT_TRange progress(1, rows);
    for (int y = 0; y < rows; ++y) {
      if (!ICT_get_byte_line(image, y, 0, 1, row.data()) || !CTM_write_line(f, row.data())) {
        CTM_close(&f);
        return 0;
      }
      WT_add(1);
    }
    // Extra data as record 122 of the file (kept by files written through the CT/LP library:
    // those of named inks).
    if (options && options->extra && options->extra_size > 0)
      CTM_add_tag(f, 122, 0, options->extra_size, options->extra, 1);
  } catch (const LWQ_EKernelError&) {
    CTM_close(&f);
    return 0;
  } catch (const LWQ_TSystemException&) {
    CTM_close(&f);
    return 0;
  }
  return CTM_close_writer(f);
}

int ICTIO_write_container(const ICT_Image* image, int* status, int* image_class) {
  if (status) *status = 0;
  if (!image || ICT_get_planes(image) < 1) return 0;
  int ok = 0;
  if (ICT_get_bits(image) == 1 && ICT_get_mode(image) == 0) {
    if (gro_open_depth() == 0) QX_MessageError("Assertion failed (no gro file open)");
    LPBIT_writer* w = LPBIT_create_embedded(status, ICT_get_height(image), ICT_get_width(image), ICT_get_vsize(image),
                                            ICT_get_hsize(image), ICT_get_units_per_inch(image));
    if (!w) return 0;
    if (ICT_get_vref(image) != ICT_get_vsize(image) || ICT_get_href(image) != 0)
      LPBIT_set_reference(w, ICT_get_vref(image), ICT_get_href(image));
    const bool lines = WriteBitmapLines(image, w);
    ok = LPBIT_close_writer(&w) && lines ? 1 : 0;
  } else {
    std::uint8_t h[512];
    if (!ICT_fill_ct_header(image, h)) return 0;
    const int rows = Long(h + 32), cols = Long(h + 36), level = Word(h + 4), colours = Long(h + 40);
    CTM_FILE* f = CTM_create_embedded(status, rows, cols, Long(h + 24), Long(h + 28), Long(h + 16), level, colours);
    if (!f) return 0;
    // An image of its own inks names them in its ink table, as a file of its own does, each
    // with its screen when it has one (an ink without keeps none).
    for (int i = 0; i < ICT_get_ink_count(image) && (level & 0x0f) == 1; ++i) {
      const INK* ink = ICT_get_ink(image, i);
      CTM_set_ink_option(f, ink && ink->lineature > 0 && ink->angle >= 0 ? 1 : 0);
      CTM_set_ink(f, i, ink);
    }
    std::vector<std::uint8_t> row(f->out_row.size());
    LWQ_TExceptionModeScope scope(1);
    try {
      WT_TRange progress(1, rows);
      for (int y = 0; y < rows; ++y) {
        if (!ICT_get_byte_line(image, y, 0, 1, row.data()) || !CTM_write_line(f, row.data())) {
          CTM_close(&f);
          return 0;
        }
        WT_add(1);
      }
    } catch (const LWQ_EKernelError&) {
      CTM_close(&f);
      return 0;
    } catch (const LWQ_TSystemException&) {
      CTM_close(&f);
      return 0;
    }
    ok = CTM_close_writer(f);
  }
  if (ok && image_class) *image_class = MarkA(image) ? 3 : MarkB(image) ? 2 : 1;
  return ok;
}

int ICTIO_write_container_plain(const ICT_Image* image, int* status) {
  return ICTIO_write_container(image, status, nullptr);
}

int ICT_write_preview(const ICT_Image* image) {
  if (!image || !ICT_write_to_gro(image)) return 0;
  return gro_set_image_type(ICT_get_mode(image) == 0 ? 2 : 3, -1) >= 0 ? 1 : 0;
}

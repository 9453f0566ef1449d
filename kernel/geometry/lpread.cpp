// LP line-art input (see lpread.h).
#include "geometry/lpread.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <reuse/fdb.h>
#include <reuse/qx_messages.h>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "ZADaduBase/LWQRuns.h"
#include "compositing/ict.h"
#include "document/iooptions.h"
#include "document/iotools.h"
#include "geometry/ictio.h"
#include "geometry/runread.h"
#include "geometry/trace.h"
#include "libgro/ctlp.h"
#include "libgro/gro_ctable.h"
#include "libgro/grofio.h"
#include "libgro/ctmgr.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/grostack.h"
#include "model/ink.h"
#include "model/object.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/smallobj.h"
#include "tools/contour.h"
#include "tools/ctlist.h"
#include "tools/ptb.h"
#include "tools/solid.h"

namespace {

constexpr const char* kModule = "lpread";
constexpr int kNotLp = 4397, kUnreadable = 4398;
// File types of the kernel's detection: the native LP and CT rasters.
constexpr int kLpFile = 7, kCtFile = 8;

[[noreturn]] void Raise(int line, int code) { LWQ_Raise(kModule, line, code); }

std::int32_t Long(const unsigned char* h, int at) {
  return static_cast<std::int32_t>(h[at] | h[at + 1] << 8 | h[at + 2] << 16 |
                                   static_cast<std::uint32_t>(h[at + 3]) << 24);
}
int Word(const unsigned char* h, int at) { return h[at] | h[at + 1] << 8; }

// A regular file that can be read (a FIFO or a folder is not opened at all).
bool Readable(const char* name) {
  struct stat st {};
  if (!name || stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::FILE* f = std::fopen(name, "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// An LP image open in a GRO context of its own; closed, and the caller's context current again,
// however the read ends. kind: 1 LP, another value when the file is not LP or its header was
// refused by the library's check.
// A named file opens in a GRO context of its own; an image by number is an internal image of the
// file open in the current context, so it opens there.
struct OpenLp {
  int kind = -1;
  std::int32_t columns = 0, bits = 0, colours = 0;
  bool pushed;
  OpenLp(const void* what, int named) : pushed(named != 0) {
    if (pushed) grostack_push();
    kind = ct_lp_openxr(what, named, &columns, &bits, &colours, 0);
  }
  ~OpenLp() {
    if (kind > 0) ct_lp_close();
    if (pushed) grostack_pop();
  }
  OpenLp(const OpenLp&) = delete;
  OpenLp& operator=(const OpenLp&) = delete;
  int Rows() const { return gro_header_int(kGRO_hNROWS); }
  int Trans() const { return gro_header_int(kGRO_hTRANS); }
};

// Frees a run list still being built when the read unwinds.
struct RunsBuilding {
  bool open = true;
  RunsBuilding() { LWQ_RunsBegin(); }
  ~RunsBuilding() {
    if (open) LWQ_RunsFree(LWQ_RunsEnd());
  }
  LWQ_TBitmap* Take(int rows, int columns) {
    open = false;
    LWQ_TRunList* list = LWQ_RunsEnd();
    return LWQ_BitmapFromRuns(0, std::max(rows, 1) - 1, 0, std::max(columns, 1) - 1, list);
  }
};

// Deletes an object still held when the read unwinds.
struct Held {
  OBJ* object = nullptr;
  ~Held() {
    if (object) OBJ_delete(&object);
  }
  OBJ* Take() {
    OBJ* o = object;
    object = nullptr;
    return o;
  }
};

// The runs of the open bi-level image's lines in the transition layout, as add(row, from, to)
// for columns from .. to - 1: a line is a count and that many column positions alternating
// between the start of a set run and the column after its end (an odd count leaves the last run
// open to the end of the line). false when a line cannot be read.
template <class Add>
bool ReadLines(const OpenLp& lp, Add add) {
  const int rows = lp.Rows(), columns = lp.columns;
  // The library's header check bounded TRANS by the row: at most one transition per column.
  const std::int64_t trans = std::max(lp.Trans(), 2);
  std::vector<std::int32_t> line(static_cast<size_t>(std::max<std::int64_t>(3, trans + 1)));
  ct_lp_option("LPDATAMODE", 1);
  const std::int32_t bytes = static_cast<std::int32_t>(line.size() * sizeof(std::int32_t));
  for (int r = 0; r < rows; ++r) {
    if (ct_lp_read_line(line.data(), bytes) != 0) return false;
    const std::int32_t n = std::clamp<std::int32_t>(line[0], 0, static_cast<std::int32_t>(line.size()) - 1);
    const std::int32_t* v = line.data();
    for (std::int32_t i = 1; i <= n; i += 2) {
      const std::int32_t from = std::max(v[i], 0), to = std::min(i + 1 <= n ? v[i + 1] : columns, columns);
      if (to > from) add(r, from, to);
    }
  }
  return true;
}

// The bitmap over rows 0 .. rows - 1 and columns 0 .. columns - 1 of the runs (row, first, end),
// taken in any order (overlapping runs merge): a run list, or one bit a pixel where the sizes
// leave the run lists' 16-bit range.
struct RunRecord {
  std::int32_t row, first, end;
};
LWQ_TBitmap* BitmapOf(std::vector<RunRecord> runs, int rows, int columns) {
  std::sort(runs.begin(), runs.end(),
            [](const RunRecord& a, const RunRecord& b) { return a.row != b.row ? a.row < b.row : a.first < b.first; });
  if (rows > 65535 || columns > 65536) {
    LWQ_TBitmap* bitmap = LWQ_BitmapNew(0, rows - 1, 0, columns - 1);
    if (!bitmap) return nullptr;
    for (const RunRecord& run : runs) LWQ_BitmapSetSpan(bitmap, run.row, run.first, run.end - 1);
    return bitmap;
  }
  RunsBuilding builder;
  size_t i = 0;
  while (i < runs.size()) {
    const std::int32_t row = runs[i].row;
    LWQ_RunsRow(row);
    while (i < runs.size() && runs[i].row == row) {
      std::int32_t first = runs[i].first, end = runs[i].end;
      for (++i; i < runs.size() && runs[i].row == row && runs[i].first <= end; ++i) end = std::max(end, runs[i].end);
      LWQ_RunsAdd(first, end - 1);
    }
  }
  return builder.Take(rows, columns);
}

// The set pixels of the open bi-level image; none when a line cannot be read.
LWQ_TBitmap* ReadRuns(const OpenLp& lp) {
  std::vector<RunRecord> runs;
  if (!ReadLines(lp, [&](int r, std::int32_t from, std::int32_t to) { runs.push_back(RunRecord{r, from, to}); }))
    return nullptr;
  return BitmapOf(std::move(runs), lp.Rows(), lp.columns);
}

LWQ_TBitmap* RunsOf(const void* what, int named) {
  OpenLp lp(what, named);
  if (lp.kind != 1 || lp.bits != 1 || lp.colours != 0) return nullptr;
  return ReadRuns(lp);
}

// Opens an LP file for its header: 4398 when it cannot be opened, 4397 when it is not LP (or
// its header is refused).
void CheckLpFile(const char* name, int open_line, int kind_line) {
  if (!Readable(name)) Raise(open_line, kUnreadable);
  if (IO_get_file_type(name) != 7) Raise(kind_line, kNotLp);
}

LWQ_TMatrix Then(const LWQ_TMatrix& first, const LWQ_TMatrix& second) {
  LWQ_TMatrix m;
  LWQ_MatrixConcat(&m, &first, &second);
  return m;
}

// A bitmap object, traced into a contour object in mode 2 (the bitmap object then goes).
OBJ* Finish(OBJ* bitmap_object, int mode) {
  if (mode != kLPREAD_Contours) return bitmap_object;
  Held b{bitmap_object};
  return TRACE_object_to_contours(b.object);
}

// The object handed to the load callback (it stays the loader's result).
OBJ* Announced(OBJ* object) {
  IO_announce_object(object);
  return object;
}

// The CT image object of the file, unmoved, on its definition in the current document's CT list
// (found or loaded); none when the file is no usable image.
OBJ* CtObject(const char* name) {
  OBJ* def = CTDEF_find_or_load(name);
  if (!def) return nullptr;
  const LWQ_TMatrix identity;
  return CTOBJ_new(&identity, def);
}

// The file loaded as an internal image, under a new CT definition entered in the current
// document's CT list, placed by a CT object with the identity matrix; none when the file does
// not load as an image.
OBJ* InternalCtObject(const char* name) {
  ICT_Image* image = ICTIO_load_file(name);
  if (!image) return nullptr;
  OBJ* def = CTLIST_current() ? CTDEF_new_from_image(image) : nullptr;
  if (!def) {
    ICT_delete(&image);
    return nullptr;
  }
  CTLIST_add(def);
  const LWQ_TMatrix identity;
  return CTOBJ_new(&identity, def);
}

// The colour tables of the multi-colour file being read: the file's inks by index, per colour
// its SOLID paint (table index colour + 1; index 0 the default paint, an empty SOLID) and the
// selected colour's paint.
struct ColourTables {
  std::vector<INK*> inks;
  std::vector<PAINT_HANDLE*> handles;
  PAINT_HANDLE* selected = nullptr;
  void Free() {
    PAI_handle_delete(&selected);
    for (PAINT_HANDLE*& h : handles)
      if (h) PAI_handle_delete(&h);
    handles.clear();
    for (INK*& ink : inks)
      if (ink) INK_release(&ink);
    inks.clear();
  }
  ~ColourTables() { Free(); }
};
ColourTables gColours;

// Frees the colour tables however a load ends.
struct ColoursScope {
  ~ColoursScope() { gColours.Free(); }
};

// Reads the colour runs of every colour of the open multi-colour file from the stream at its
// data: per colour the runs (row, first, end) of that colour. Each line is a list of (colour,
// end column) pairs: a colour's run lasts from the previous pair's end column up to its own,
// the first from column 0, the last to the end of the line. Colours outside 0 .. colours - 1
// are skipped. 4398 (line 582) when a line cannot be read.
std::vector<std::vector<RunRecord>> SequentialRuns(FDB_FILE* stream, const unsigned char* header, int colours,
                                                   int only = -1) {
  const std::int32_t rows = Long(header, kGRO_hNROWS), columns = Long(header, kGRO_hNCOLS);
  const std::int32_t pairs = std::max(Long(header, kGRO_hTRANS), 2);
  const long long end = static_cast<long long>(Long(header, kGRO_hDataOffset)) + Long(header, kGRO_hDataLength);
  struct Reader {
    RUNREAD* r;
    ~Reader() { RUNREAD_free(&r); }
  } reader{RUNREAD_new(stream, 0, pairs)};
  if (!reader.r) Raise(582, kUnreadable);
  RUNREAD_set_limit(reader.r, end);
  std::vector<std::vector<RunRecord>> runs(static_cast<std::size_t>(colours));
  std::vector<std::int32_t> line(2 * static_cast<std::size_t>(pairs));
  for (std::int32_t row = 0; row < rows; ++row) {
    const int n = RUNREAD_line(reader.r, line.data(), pairs);
    if (n < 0) Raise(582, kUnreadable);
    std::int32_t from = 0;
    for (int i = 0; i < n; ++i) {
      const std::int32_t colour = line[2 * static_cast<std::size_t>(i)];
      const std::int32_t to = i + 1 == n ? columns : std::min(line[2 * static_cast<std::size_t>(i) + 1], columns);
      if (to > from && colour >= 0 && colour < colours && (only < 0 || colour == only))
        runs[static_cast<std::size_t>(colour)].push_back(RunRecord{row, from, to});
      from = std::max(from, to);
    }
  }
  return runs;
}

// The stream of a named file for sequential reading at its data start: 4398 (line 315) when it
// does not open, 582 when the data start cannot be reached.
struct SequentialStream {
  FDB_FILE* f;
  SequentialStream(const char* name, const unsigned char* header)
      : f(fdb_open_read("SEQUENTIAL", name, nullptr, nullptr)) {
    if (!f) Raise(315, kUnreadable);
    if (FPUTP(f, Long(header, kGRO_hDataOffset)) < 0) {
      fdb_close(f);
      Raise(582, kUnreadable);
    }
  }
  ~SequentialStream() { fdb_close(f); }
  SequentialStream(const SequentialStream&) = delete;
  SequentialStream& operator=(const SequentialStream&) = delete;
};

}  // namespace

OBJ* LPREAD_bitmap_from_image(const ICT_Image* image, const LWQ_TMatrix* matrix) {
  if (!image || ICT_get_bits(image) != 1 || ICT_get_planes(image) != 1) return nullptr;
  const int rows = ICT_get_height(image), columns = ICT_get_width(image), units = ICT_get_units_per_inch(image);
  if (rows <= 0 || columns <= 0 || units <= 0) return nullptr;
  std::vector<std::uint8_t> row(static_cast<size_t>((columns + 7) / 8));
  std::vector<RunRecord> runs;
  for (int r = 0; r < rows; ++r) {
    if (!ICT_get_bit_line(image, r, 1, row.data())) Raise(757, kNotLp);
    auto set = [&](int c) { return ((row[static_cast<size_t>(c >> 3)] >> (7 - (c & 7))) & 1) != 0; };
    for (int c = 0; c < columns;) {
      while (c < columns && !set(c)) ++c;
      if (c >= columns) break;
      const int first = c;
      while (c < columns && set(c)) ++c;
      runs.push_back(RunRecord{r, first, c});
    }
  }
  LWQ_TBitmap* bitmap = BitmapOf(std::move(runs), rows, columns);
  if (!bitmap) Raise(__LINE__, kLWQ_ErrorAllocation);
  LWQ_TMatrix m;
  m.a = ICT_get_hsize(image) * 25.4 / (static_cast<double>(columns) * units);
  m.d = ICT_get_vsize(image) * 25.4 / (static_cast<double>(rows) * units);
  if (matrix) m = Then(m, *matrix);
  return BMPOBJ_new(&m, bitmap);
}

LWQ_TBitmap* LPREAD_runs_by_name(const char* name) { return name ? RunsOf(name, 1) : nullptr; }
LWQ_TBitmap* LPREAD_runs_by_index(int image) { return RunsOf(&image, 0); }

int LPREAD_dimensions(const char* name, int* rows, int* columns, int* transitions) {
  CheckLpFile(name, 48, 47);
  OpenLp lp(name, 1);
  if (lp.kind != 1) Raise(47, kNotLp);
  if (rows) *rows = lp.Rows();
  if (columns) *columns = lp.columns;
  if (transitions) *transitions = lp.Trans();
  return 1;
}

int LP_read_size(const char* name, int* rows, int* columns, int* transitions) {
  if (!name) return 0;
  // The question is answered, not raised: whatever fails in the read gives 0.
  LWQ_TExceptionModeScope mode(1);
  try {
    return LPREAD_dimensions(name, rows, columns, transitions);
  } catch (const LWQ_TSystemException&) {
  } catch (LWQ_EKernelError) {
  }
  return 0;
}

LWQ_TMatrix LPREAD_placement(const unsigned char* h) {
  const int flags = Word(h, kGRO_hFLAGS);
  const double units = Long(h, kGRO_hGUPI), vsize = Long(h, kGRO_hVSIZE), hsize = Long(h, kGRO_hHSIZE);
  const double rows = Long(h, kGRO_hNROWS), columns = Long(h, kGRO_hNCOLS);
  const bool exchanged = (flags & 0x1000) != 0;
  // The turns and the mirror act on pixels; the pixel size then takes the turned image to the
  // header's sizes.
  LWQ_TMatrix m;
  double width = columns, height = rows;
  if (flags & 0x4000) m = Then(m, LWQ_TMatrix{width, 0, -1, 0, 0, 1});
  if (exchanged) {
    m = Then(m, LWQ_TMatrix{0, width, 0, -1, 1, 0});  // (x, y) to (y, width - x)
    std::swap(width, height);
  }
  if (flags & 0x2000) m = Then(m, LWQ_TMatrix{width, height, -1, 0, 0, -1});
  LWQ_TMatrix scale;
  if (units > 0 && rows > 0 && columns > 0) {
    scale.a = hsize * 25.4 / units / (exchanged ? rows : columns);
    scale.d = vsize * 25.4 / units / (exchanged ? columns : rows);
  }
  return Then(m, scale);
}

OBJ* LPREAD_load_object(LWQ_TMatrix* matrix, const char* name, int with_colours, int mode) {
  const LWQ_TMatrix given = matrix ? *matrix : LWQ_TMatrix{};
  if (!name) Raise(214, kUnreadable);
  // Mode 0 in the documents of format level 400 and more: the file as an internal image under a
  // CT definition of the document's CT list.
  if (mode == kLPREAD_Bitmaps && IO_format_level() >= 400) {
    if (OBJ* ct = InternalCtObject(name)) return ct;
  }
  const int type = IO_get_file_type(name);
  if (type != kLpFile && type != kCtFile) {
    // Not a native raster: a one-bit image file taken as line art, or nothing.
    if (!Readable(name)) Raise(214, kUnreadable);
    ICT_Image* image = ICTIO_load_file(name);
    OBJ* object = nullptr;
    if (image) {
      try {
        object = LPREAD_bitmap_from_image(image, &given);
      } catch (...) {
        ICT_delete(&image);
        throw;
      }
      ICT_delete(&image);
    }
    if (!object) Raise(214, kUnreadable);
    return Announced(Finish(object, mode));
  }
  OpenLp lp(name, 1);
  // A native raster whose header the library's check refuses is no LP file.
  if (lp.kind <= 0) Raise(47, Readable(name) ? kNotLp : kUnreadable);
  unsigned char header[kGRO_HeaderSize];
  std::memcpy(header, gro_header(), sizeof header);
  const int rows = lp.Rows(), columns = lp.columns;
  // A CT file is no line art; nor, in modes 0 and 2, a file of too many rows or columns.
  const bool too_high =
      lp.kind == 1 && mode != kLPREAD_Unlimited && (rows >= kLPREAD_MaxLines || columns >= kLPREAD_MaxLines);
  if (too_high) QX_MessageInfo("INFO-LP TOO HIGH %s", name);
  if (too_high || lp.kind != 1) {
    OBJ* ct = CtObject(name);
    if (!ct) Raise(214, kUnreadable);
    return Announced(ct);
  }
  // Kernel errors of the read leave as the system-level exception; the colour tables go however
  // it ends.
  const LWQ_TExceptionModeScope exceptions(0);
  const ColoursScope tables;
  if (with_colours) LPREAD_read_colours();
  const LWQ_TMatrix placement = Then(LPREAD_placement(header), given);
  if (matrix) *matrix = placement;
  const int level = Word(header, kGRO_hLEVEL);
  if (level == 1) {
    // Sequential colour runs: one bitmap object per colour, the last colour first in the group.
    const int colours = Long(header, kGRO_hCOLORS);
    if (colours < 1 || colours > kLPREAD_MaxColours) Raise(47, kNotLp);
    // The file's data are read once for all colours.
    std::vector<std::vector<RunRecord>> runs;
    {
      const SequentialStream stream(name, header);
      runs = SequentialRuns(stream.f, header, colours);
    }
    Held group{COMBI_new()};
    for (int c = 0; c < colours; ++c) {
      LWQ_TBitmap* bitmap = BitmapOf(std::move(runs[static_cast<size_t>(c)]), rows, columns);
      if (!bitmap) Raise(__LINE__, kLWQ_ErrorAllocation);
      // Traced first in mode 2: the fill then goes to the contour object as it is, on its slot
      // of the paint table (a copied attribute would hold a paint of its own).
      Held b{Finish(BMPOBJ_new(&placement, bitmap), mode)};
      LPREAD_select_colour(c);
      PAINT_HANDLE* chosen = LPREAD_selected_paint() ? LPREAD_selected_paint() : LPREAD_default_paint();
      PAINT_HANDLE* paint = chosen ? PAI_handle_copy(chosen) : PAI_handle_new(SOLID_new());
      PAINT_HANDLE* slot = PTB_add_paint(&paint);
      PAI_mark_used_chain(slot);
      OBJ_set_attributes(b.object, FILLPAINT_new_with(PTB_own_handle(slot)));
      OBJ_insert_first(group.object, b.Take());
    }
    return group.Take();
  }
  // Transition lines of one colour; other layouts give no object.
  if (level != 0 || lp.bits != 1) return nullptr;
  LWQ_TBitmap* runs = ReadRuns(lp);
  if (!runs) Raise(582, kUnreadable);
  return Announced(Finish(BMPOBJ_new(&placement, runs), mode));
}

int LPREAD_load_document(const char* name) {
  CheckLpFile(name, 85, 84);
  if (!IO_load_begin(name)) return IO_load_document(0);
  int result = 0;
  try {
    const LWQ_TExceptionModeScope exceptions(0);
    grostack_push_aux();
    struct PopAux {
      ~PopAux() { grostack_pop(); }
    } pop_aux;
    unsigned char header[kGRO_HeaderSize] = {};
    {
      OpenLp lp(name, 1);
      if (lp.kind != 1) Raise(84, kNotLp);
      std::memcpy(header, gro_header(), sizeof header);
    }
    // The header check keeps GUPI positive for line art; a page of no size is not set.
    const double units = std::max<std::int32_t>(Long(header, kGRO_hGUPI), 1);
    const double height = Long(header, kGRO_hVSIZE) / (units / 25.4),
                 width = Long(header, kGRO_hHSIZE) / (units / 25.4);
    IO_set_page_size(width, height, -1, -1, -1, -1);
    const int mode = IO_lp_mode();
    LWQ_TMatrix m;
    Held object{LPREAD_load_object(&m, name, 1, mode)};
    const int obj_mode = IO_obj_mode();
    if (object.object && mode == kLPREAD_Contours && (obj_mode == 2 || obj_mode == 3)) {
      // The traced line art in a group after an outline of the page.
      Held group{COMBI_new()};
      OBJ* page = CNTOBJ_new();
      OBJ* c = CNT_new_vector(4);
      CNT_moveto(c, LWQ_FPoint{0, static_cast<float>(height)});
      CNT_lineto(c, LWQ_FPoint{0, 0});
      CNT_lineto(c, LWQ_FPoint{static_cast<float>(width), 0});
      CNT_lineto(c, LWQ_FPoint{static_cast<float>(width), static_cast<float>(height)});
      CNT_close(c);
      CNTOBJ_add_contour(page, c);
      OBJ_insert_first(group.object, object.Take());
      OBJ_insert_first(group.object, page);
      object.object = group.Take();
    }
    // A file of no line art (another layout) loads nothing: the load fails.
    if (object.object) {
      IO_set_document_content(object.Take());
      result = 1;
    }
  } catch (...) {
    // The load ends on every path; the error goes on to the caller.
    IO_load_document(0);
    throw;
  }
  return IO_load_document(result);
}

void LPREAD_read_colours() {
  gColours.Free();
  const std::int32_t colours = std::clamp<std::int32_t>(gro_header_int(kGRO_hCOLORS), 0, kLPREAD_MaxColours);
  // The tables of the open file, read on first use (none: no inks, no colours).
  const std::int32_t count = gro_ink_count();
  for (std::int32_t i = 0; i < count; ++i) gColours.inks.push_back(CTM_table_ink(i));
  const std::int32_t defined = std::min(colours, gro_colour_count());
  gColours.handles.push_back(PAI_handle_new(SOLID_new()));
  // A colour names each ink of its table at most once.
  std::vector<GRO_InkShare> shares(static_cast<size_t>(std::max<std::int32_t>(count, 0)) + 1);
  for (std::int32_t c = 0; c < defined; ++c) {
    PAINT* solid = SOLID_new();
    const std::int32_t n = gro_colour_inks(c, shares.data(), static_cast<std::int32_t>(shares.size()));
    for (std::int32_t i = 0; i < std::min<std::int32_t>(n, static_cast<std::int32_t>(shares.size())); ++i) {
      // Pairs naming an ink outside the ink table are skipped.
      const std::int32_t ink = shares[static_cast<size_t>(i)].ink;
      if (ink < 0 || ink >= static_cast<std::int32_t>(gColours.inks.size()) || !gColours.inks[static_cast<size_t>(ink)])
        continue;
      SOLID_add_ink(solid, gColours.inks[static_cast<size_t>(ink)], shares[static_cast<size_t>(i)].percent / 100.0);
    }
    gColours.handles.push_back(PAI_handle_new(solid));
  }
}

void LPREAD_select_colour(int colour) {
  PAI_handle_delete(&gColours.selected);
  const std::size_t at = static_cast<std::size_t>(colour) + 1;
  if (colour >= 0 && at < gColours.handles.size() && gColours.handles[at])
    gColours.selected = PAI_handle_copy(gColours.handles[at]);
}

PAINT_HANDLE* LPREAD_selected_paint() { return gColours.selected; }
PAINT_HANDLE* LPREAD_default_paint() { return gColours.handles.empty() ? nullptr : gColours.handles[0]; }
void LPREAD_free_colours() { gColours.Free(); }

LWQ_TBitmap* LPREAD_sequential_runs(FDB_FILE* stream, const unsigned char* header, int colour) {
  if (!stream || !header) return nullptr;
  const int colours = Long(header, kGRO_hCOLORS);
  if (colour < 0 || colour >= colours || colours > kLPREAD_MaxColours) return nullptr;
  std::vector<std::vector<RunRecord>> runs = SequentialRuns(stream, header, colour + 1, colour);
  LWQ_TBitmap* bitmap =
      BitmapOf(std::move(runs[static_cast<size_t>(colour)]), Long(header, kGRO_hNROWS), Long(header, kGRO_hNCOLS));
  if (!bitmap) Raise(__LINE__, kLWQ_ErrorAllocation);
  return bitmap;
}

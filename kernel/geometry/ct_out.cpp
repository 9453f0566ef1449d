/*
 * Turns module-wide settings into an image grid and renders one object onto it band by band,
 * passing finished rows to a CT writer. The setters store values; CTOUT_setup derives gGeometry
 * and gMatrix from them, and gSetUp tells whether those still match. Both writes run the set-up
 * themselves, then repeat one cycle: move the band buffer, render inside a RENDER_SCOPE, hand over
 * the rows. Local guard objects release the progress map, writer, buffer and ink list in reverse
 * order. A write ends by freeing the ink list, so CTOUT_set_inks must come again before the next
 * image with ink channels.
 */
#include "geometry/ct_out.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "reuse/reuse_msg.h"
#include "compositing/compo.h"
#include "compositing/visu.h"
#include "compositing/worktime.h"
#include "containers/sgenlist.h"
#include "document/grsapi.h"
#include "document/settings.h"
#include "libgro/ctmgr.h"
#include "model/object.h"
#include "model/quor_docobj.h"
#include "model/ptra.h"
#include "model/render_format.h"
#include "tools/objrender.h"
#include "tools/objtools.h"
#include "tools/render.h"
#include "tools/seprec.h"

namespace {

constexpr const char* kModule = "ct_out";

struct Settings {
  double resolution = 12.0;
  int units = kGRS_Resolution;
  int oversampling = 0;
  LWQ_FBox area{};
  // Owned copy, freed by CTOUT_end; null makes CTOUT_write_object produce a coverage image.
  PTRA* inks = nullptr;
  int alpha = 0;
  int version = 3;
  int preview = -1;
};

Settings gSettings;
bool gDefaults = false;
// True while gGeometry and gMatrix match gSettings. A new setting that CTOUT_setup reads must
// clear this in its setter, or the next write uses stale sizes.
bool gSetUp = false;
CTOUT_GEOMETRY gGeometry{};
LWQ_TMatrix gMatrix{};
int gBandHeight = 0;

double RoundHalfAway(double x) { return x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5); }

// A count of pixels from a length: at least 1; what does not fit the renderer's int window
// coordinates at the oversampled resolution is refused.
int PixelCount(double value, int factor) {
  const double v = RoundHalfAway(value);
  // Tested before the cast, because converting a NaN or an out-of-range double to int is
  // undefined. With factor 4 the limit is 134217727 / 4, about 33.5 million pixels.
  if (!std::isfinite(v) || v > double(INT_MAX / 16) / factor) LWQ_Raise(kModule, __LINE__, 4297);
  return std::max(1, static_cast<int>(v));
}

// A record's own ink takes precedence over the first entry of its ink list.
INK* InkOf(SEP_RECORD* s) {
  if (!s) return nullptr;
  return s->own_ink ? s->own_ink : static_cast<INK*>(PTRA_get(s->inks, 0));
}

// The writer of one image; closed on every path, so that a write that failed part-way gives
// its temporary up and leaves the target as it was.
struct Writer {
  CTM_FILE* file = nullptr;
  ~Writer() {
    if (file) CTM_close_writer(file);
  }
  int Close() {
    const int ok = CTM_close_writer(file);
    // Cleared so that the destructor does not close the same writer a second time.
    file = nullptr;
    return ok;
  }
};

// The physical sizes are 64-bit in the geometry but int in the writer calls, hence the range check
// first. Only the embedded writer receives status; for a named file it keeps the caller's value.
CTM_FILE* OpenWriter(const char* fileName, int level, int colours, int* status) {
  const CTOUT_GEOMETRY& g = gGeometry;
  if (g.vsize > INT_MAX || g.hsize > INT_MAX) LWQ_Raise(kModule, __LINE__, 4297);
  CTM_FILE* f = nullptr;
  if (fileName && *fileName)
    f = CTM_create(fileName, g.rows, g.columns, int(g.vsize), int(g.hsize), g.units, level, colours);
  else
    f = CTM_create_embedded(status, g.rows, g.columns, int(g.vsize), int(g.hsize), g.units, level, colours);
  if (!f) LWQ_Raise(kModule, __LINE__, 4398);
  return f;
}

// Restores the full-window vignette switch on every path.
struct FullWindowVignettes {
  int previous;
  FullWindowVignettes() : previous(RENDER_set_full_window_vignettes(1)) {}
  ~FullWindowVignettes() { RENDER_set_full_window_vignettes(previous); }
};

// The target's attributes are drawn as the rectangle of the current window: the object's own
// geometry is the image's area, its attribute paints all of it.
void RectangleHook(OBJ*, ATTR* attribute) {
  FullWindowVignettes vignettes;
  if (!RENDER_begin_fill_attribute_plain(attribute)) return;
  // From here the begun attribute has to be finished on each way out: aborted when a progress hook
  // is installed, otherwise ended by the fill call.
  if (WT_get_progress_hook()) {
    RENDER_abort_attribute();
    return;
  }
  int y0, y1, x0, x1;
  // The window is returned rows first, then columns, while the path calls take x before y.
  COMPO_get_scan_window(&y0, &y1, &x0, &x1);
  RENDER_moveto(float(x0), float(y0));
  RENDER_lineto(float(x1), float(y0));
  RENDER_lineto(float(x1), float(y1));
  RENDER_lineto(float(x0), float(y1));
  RENDER_lineto(float(x0), float(y0));
  RENDER_closepath();
  RENDER_fill_path_and_end();
}

// Draws the object into the band the renderer points at: through its page when it lies in the
// page's subtree (only the target is drawn), else the pair directly.
void DrawTarget(OBJ* object, ATTR* attribute, OBJ* page) {
  if (object && page && OBJ_subtree_contains(page, object)) {
    RENDER_object(page);
    return;
  }
  // The two lists run in parallel: the attribute at one position is drawn with the object at the
  // same position. The local guard frees both even when rendering raises.
  SGL* attributes = SGL_new_ptrlist();
  SGL* objects = SGL_new_ptrlist();
  struct Lists {
    SGL** a;
    SGL** o;
    ~Lists() {
      SGL_free_ptrlist(a);
      SGL_free_ptrlist(o);
    }
  } lists{&attributes, &objects};
  SGL_add_ptr(attributes, attribute);
  SGL_add_ptr(objects, object);
  RENDER_pairs_simple(attributes, objects, 1);
}

// Picks how the object is painted. A non-CT object with an attribute goes through RectangleHook; a
// CT object, or one without an attribute, is targeted without a hook. Without an object no target
// is set, only the subtree switch.
void SetTargets(OBJ* object, ATTR* attribute) {
  if (attribute && object && !OBJ_is_ctobj(object))
    RENDER_set_target_all(object, attribute, &RectangleHook, 1, 0, 1);
  else if (object)
    RENDER_set_target_all(object, nullptr, nullptr, 1, 1, 1);
  RENDER_set_target_subtree_only(1);
}

// The end of a write on every path: the ink list copy freed, the module not set up.
struct Cleanup {
  ~Cleanup() { CTOUT_end(); }
};

// Progress over the image and its bands.
struct Progress {
  explicit Progress(double rows) { WT_map(1.0, rows); }
  ~Progress() { WT_endmap(); }
};

}  // namespace

// ---------------------------------------------------------------- settings

void CTOUT_init() {
  // Later calls skip this block, so a resolution set by the caller survives another CTOUT_init.
  // The ink list and the area are not touched here either.
  if (!gDefaults) {
    gDefaults = true;
    gSettings.resolution = 12.0;
    gSettings.units = static_cast<int>(UNITS_get_resolution());
  }
  gSettings.oversampling = 0;
  gSettings.alpha = 0;
  gSettings.version = 3;
  gSettings.preview = -1;
  gSetUp = false;
}

void CTOUT_set_inks(PTRA* inks) {
  PTRA_delete(&gSettings.inks);
  gSettings.inks = inks ? PTRA_copy(inks) : nullptr;
  gSetUp = false;
}
void CTOUT_set_alpha(int on) {
  gSettings.alpha = on ? 1 : 0;
  gSetUp = false;
}
void CTOUT_set_resolution(double pixelsPerUnit) {
  gSettings.resolution = pixelsPerUnit;
  gSetUp = false;
}
void CTOUT_set_oversampling(int level) {
  // The level is a power of two: 0 to 4 gives 1 to 16 samples along each side of a pixel.
  gSettings.oversampling = std::clamp(level, 0, 4);
  gSetUp = false;
}
// Leaves gSetUp alone because the set-up does not read the preview value; CTOUT_write_object reads
// it directly after opening its writer.
void CTOUT_set_preview_resolution(int pixelsPerUnit) { gSettings.preview = pixelsPerUnit; }
void CTOUT_set_area(const LWQ_FBox* area) {
  if (area) gSettings.area = *area;
  gSetUp = false;
}
void CTOUT_set_version(int version) {
  gSettings.version = version;
  gSetUp = false;
}

// Works with the resolution in force at the call, so set that first; the result reaches the module
// only through CTOUT_set_area. At 12 pixels per unit and margin 0, xmin 10.05 is 120.6 pixels,
// floors to 120, moves out to 119 and becomes about 9.917; xmax 20.05 is 240.6, goes to 241, then
// 242, about 20.167.
void CTOUT_snap_area(LWQ_FBox* box, int margin) {
  if (!box || !(gSettings.resolution > 0)) return;
  const double r = gSettings.resolution;
  const double m = std::max(margin, 1);
  box->xmin = float((std::floor(double(box->xmin) * r) - m) / r);
  box->ymin = float((std::floor(double(box->ymin) * r) - m) / r);
  box->xmax = float((std::ceil(double(box->xmax) * r) + m) / r);
  box->ymax = float((std::ceil(double(box->ymax) * r) + m) / r);
}

CTOUT_GEOMETRY CTOUT_geometry() { return gGeometry; }
int CTOUT_band_height() { return gBandHeight; }

void CTOUT_get_placement_scale(float* sx, float* sy) {
  if (sx) *sx = 0.0f;
  if (sy) *sy = 0.0f;
}
double CTOUT_get_placement_angle() { return 0.0; }

// ---------------------------------------------------------------- set-up and end

int CTOUT_setup() {
  if (gSetUp) return 1;
  const Settings& s = gSettings;
  const double w = double(s.area.xmax) - double(s.area.xmin);
  const double h = double(s.area.ymax) - double(s.area.ymin);
  const int f = 1 << s.oversampling;
  CTOUT_GEOMETRY g{};
  g.oversampling = s.oversampling;
  // Columns and rows count output pixels; the oversampling factor only tightens the limit.
  g.columns = PixelCount(s.resolution * w, f);
  g.rows = PixelCount(s.resolution * h, f);
  g.units = s.units;
  // The area is in millimetres and the units are per inch, hence 25.4: at 2540 units per inch, 210
  // mm gives 21000.
  g.hsize = static_cast<std::int64_t>(RoundHalfAway(double(s.units) / 25.4 * w));
  g.vsize = static_cast<std::int64_t>(RoundHalfAway(double(s.units) / 25.4 * h));
  // Four inks with alpha make 5 channels. Without an ink list the count is 1 whatever the alpha
  // setting, and an empty list without alpha gives 0, which is refused below.
  g.channels = s.inks ? PTRA_count(s.inks) + s.alpha : 1;
  gGeometry = g;
  if (g.channels < 1) {
    CTOUT_end();
    return 0;
  }
  const LWQ_FBox pixels{0.0f, float(g.columns), 0.0f, float(g.rows)};
  // The compositor's geometry (matrix, window, anti-aliasing, no cache level) is set inside
  // each band's render bracket, so a write started inside another render leaves that render's
  // masks and geometry alone.
  LWQ_MatrixBoxToBox(&gMatrix, &s.area, &pixels);
  // Raised before gSetUp is set, so a retry with the same version derives everything again and
  // raises again.
  if (s.version < 3) LWQ_Raise(kModule, __LINE__, 4297);
  gSetUp = true;
  return 1;
}

void CTOUT_end() {
  PTRA_delete(&gSettings.inks);
  gSetUp = false;
}

// ---------------------------------------------------------------- writes

int CTOUT_write_object(const char* fileName, OBJ* object, ATTR* attribute) {
  if (!CTOUT_setup()) return -1;
  // Declared before the other guards and so destroyed last: inks below may point at the module's
  // own list, which has to outlive the band and the writer.
  Cleanup cleanup;
  const LWQ_TExceptionModeScope exceptions(0);
  const CTOUT_GEOMETRY g = gGeometry;
  OBJ* page = object ? OBJ_get_page(object) : nullptr;
  if (!page) page = KRN_current_document();
  const std::string name = fileName ? fileName : "";
  // Without an ink list the image is the object's coverage: it is rendered over the current
  // separations and the alpha plane is the one channel.
  const bool coverage = gSettings.inks == nullptr;
  PTRA* inks = coverage ? SEP_list(SEP_get_mode()) : gSettings.inks;
  const int planes = PTRA_count(inks);
  // In coverage mode no ink plane is copied out, so channel 0 falls through to the alpha plane in
  // the row loop.
  const int inkCount = coverage ? 0 : planes;
  const int withAlpha = coverage || gSettings.alpha ? 1 : 0;
  const int level = g.oversampling;
  const int f = 1 << level;

  // One output row at the oversampled resolution, in 64 bits; the band is as many rows as fit
  // the band block.
  const std::int64_t rowBytes = std::int64_t(g.columns) * g.channels * f * f;
  // For 2480 columns and 5 channels without oversampling a row takes 12400 bytes, giving 1353 rows
  // per band; at level 1 a row takes four times that, giving 338. A row larger than the block
  // still gets a band of one.
  const int bandHeight = static_cast<int>(std::clamp<std::int64_t>(kCTOUT_BandBlock / rowBytes, 1, g.rows));
  gBandHeight = bandHeight;
  const int bandColumns = g.columns * f;
  PBUF* band = withAlpha ? PBUF_new_alpha(0, bandHeight * f, 0, bandColumns, planes)
                         : PBUF_new(0, bandHeight * f, 0, bandColumns, planes);
  if (!band) LWQ_Raise(kModule, __LINE__, 4297);
  struct BandGuard {
    PBUF** b;
    ~BandGuard() { PBUF_free(b); }
  } bandGuard{&band};
  // One output row, planar: all columns of channel 0, then all of channel 1, and so on.
  std::vector<std::uint8_t> row(std::size_t(g.columns) * std::size_t(g.channels));

  int status = 0;
  Writer writer;
  // Opened after the buffers exist, so a failed band allocation raises before any output is
  // started. The colour count passed leaves out the alpha channel.
  writer.file = OpenWriter(name.empty() ? nullptr : name.c_str(),
                           coverage          ? 0
                           : gSettings.alpha ? 17
                                             : 1,
                           coverage ? 1 : inkCount, &status);
  if (gSettings.preview > 0) CTM_set_preview(writer.file, double(gSettings.preview));
  for (int i = 0; i < inkCount; ++i) CTM_set_ink(writer.file, i, InkOf(static_cast<SEP_RECORD*>(PTRA_get(inks, i))));

  RENDER_SETTINGS settings{};
  SETTINGS_init(&settings, 8, 1, level, 4);
  const int filter = IO_get_technical_separations() ? 1 : 0;
  const Progress progress(double(g.rows));
  for (int first = 0; first < g.rows; first += bandHeight) {
    const int end = std::min(g.rows, first + bandHeight);
    // The same storage serves each band; only its row range moves, counted in oversampled rows.
    // With 3508 rows and bands of 1353, the last band covers rows 2706 to 3507.
    band->y0 = first * f;
    band->y1 = end * f;
    // An alpha plane starts transparent; without one the planes start without ink.
    if (withAlpha)
      PBUF_prepare(band);
    else
      PBUF_clear(band);
    {
      RENDER_SCOPE scope;
      COMPO_set_matrix(&gMatrix);
      COMPO_set_cache_level(-1);
      RENDER_set_separation_buffer(band, inks, level, withAlpha);
      RENDER_set_settings(&settings);
      RENDER_set_paint_filter(filter);
      SetTargets(object, attribute);
      // The window is given in output pixels, unlike the buffer's range; the level set next
      // relates the two.
      COMPO_set_window(first, end, 0, g.columns);
      COMPO_set_aa_level(level);
      DrawTarget(object, attribute, page);
      // Flushed inside the bracket, before the samples are read below.
      RENDER_flush();
    }
    const std::size_t planeBytes = PBUF_plane_bytes(band);
    for (int r = first; r < end; ++r) {
      const std::size_t sampleRow = std::size_t(r - first) * std::size_t(f);
      for (int c = 0; c < g.channels; ++c) {
        // Alpha is the last channel: with four inks, index 4 reads the alpha plane.
        const std::uint8_t* plane = c < inkCount ? band->planes + std::size_t(c) * planeBytes : band->alpha;
        std::uint8_t* out = row.data() + std::size_t(c) * std::size_t(g.columns);
        if (level == 0) {
          std::memcpy(out, plane + sampleRow * std::size_t(bandColumns), std::size_t(g.columns));
          continue;
        }
        // Each output sample is the truncated mean of its f x f block.
        for (int x = 0; x < g.columns; ++x) {
          unsigned sum = 0;
          for (int dy = 0; dy < f; ++dy) {
            const std::uint8_t* p =
                plane + (sampleRow + std::size_t(dy)) * std::size_t(bandColumns) + std::size_t(x) * std::size_t(f);
            for (int dx = 0; dx < f; ++dx) sum += p[dx];
          }
          // The shift divides by f * f. At level 1 the samples 10, 11, 11 and 11 sum to 43 and
          // give 10. The largest sum, 256 samples of 255, fits easily.
          out[x] = static_cast<std::uint8_t>(sum >> (2 * level));
        }
      }
      if (!CTM_write_line(writer.file, row.data())) LWQ_Raise(kModule, __LINE__, 4398);
    }
    WT_add(double(end - first));
  }
  // Closed explicitly because the destructor discards the result, and a failure on closing has to
  // be raised.
  const int closed = writer.Close();
  if (!closed) LWQ_Raise(kModule, __LINE__, 4398);
  // An embedded image returns a positive number even when the writer left status at 0, so it
  // differs from both the 0 of a named file and the -1 of a failed set-up.
  return name.empty() ? (status > 0 ? status : 1) : 0;
}

int CTOUT_write_bitmap(const char* fileName, OBJ* object, ATTR* attribute, ALFVIG* alphaVignette) {
  if (gSettings.oversampling > 0) {
    LWQ_DebugBreak();
    gSettings.oversampling = 0;
    gSetUp = false;
  }
  // One channel whatever the ink list.
  PTRA_delete(&gSettings.inks);
  gSettings.alpha = 0;
  gSetUp = false;
  if (!CTOUT_setup()) return -1;
  Cleanup cleanup;
  const LWQ_TExceptionModeScope exceptions(0);
  const CTOUT_GEOMETRY g = gGeometry;
  const std::string name = fileName ? fileName : "";
  const int bandHeight =
      static_cast<int>(std::clamp<std::int64_t>(kCTOUT_BandBlock / std::int64_t(g.columns), 1, g.rows));
  gBandHeight = bandHeight;
  // The bounds are inclusive here, unlike those of the band buffer in CTOUT_write_object.
  LWQ_TBitmap* bitmap = LWQ_BitmapNewBytes(0, bandHeight - 1, 0, g.columns - 1);
  if (!bitmap) LWQ_Raise(kModule, __LINE__, 4297);
  struct BitmapGuard {
    LWQ_TBitmap** b;
    ~BitmapGuard() { LWQ_BitmapFree(b); }
  } bitmapGuard{&bitmap};
  const int rowBytes = bitmap->rowBytes;
  std::uint8_t* data = bitmap->data;

  int status = 0;
  Writer writer;
  writer.file = OpenWriter(name.empty() ? nullptr : name.c_str(), 0, 1, &status);
  const Progress progress(double(g.rows));
  for (int first = 0; first < g.rows; first += bandHeight) {
    const int end = std::min(g.rows, first + bandHeight);
    // Renumbers the rows without moving the data: row r is always found r - first rows into the
    // buffer. Rows are stepped by rowBytes, the bitmap's own row length.
    bitmap->firstRow = first;
    bitmap->lastRow = end - 1;
    // Cleared for each band, since the buffer still holds the coverage of the previous one.
    std::memset(data, 0, std::size_t(rowBytes) * std::size_t(bandHeight));
    {
      RENDER_SCOPE scope;
      COMPO_set_matrix(&gMatrix);
      COMPO_set_cache_level(-1);
      COMPO_set_window(first, end, 0, g.columns);
      COMPO_set_aa_level(0);
      if (alphaVignette)
        RENDER_alpha_vignette_mask_bitmap(bitmap, object, attribute, alphaVignette);
      else
        RENDER_paint_mask_bitmap(bitmap, object, attribute, 1.0);
    }
    for (int r = first; r < end; ++r)
      if (!CTM_write_line(writer.file, data + std::size_t(r - first) * std::size_t(rowBytes)))
        LWQ_Raise(kModule, __LINE__, 4398);
    WT_add(double(end - first));
  }
  const int closed = writer.Close();
  if (!closed) LWQ_Raise(kModule, __LINE__, 4398);
  return name.empty() ? (status > 0 ? status : 1) : 0;
}

// Hard masks and frame contours of CT images.
#include "compositing/cttools.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "ADT/Exception.h"
#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQGeometry.h"
#include "ZADaduBase/LWQRaise.h"
#include "ZADaduBase/LWQRuns.h"
#include "compositing/cvscan.h"
#include "compositing/ict.h"
#include "compositing/visu.h"
#include "containers/sgenlist.h"
#include "geometry/dispimg.h"
#include "geometry/kglue.h"
#include "geometry/objwarp.h"
#include "geometry/setop_i.h"
#include "compositing/worktime.h"
#include "document/settings.h"
#include "geometry/cnotools.h"
#include "geometry/straight.h"
#include "geometry/trace.h"
#include "libgro/ctmgr.h"
#include "libgro/ctpreview.h"
#include "model/cntobj.h"
#include "model/control_quor.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/objbox.h"
#include "model/ptra.h"
#include "model/superclass.h"
#include "model/attr.h"
#include "tools/objtools.h"
#include "reuse/reuse_msg.h"
#include "tools/contour.h"

namespace {

int gTrace = 0;
int gMaxContours = kCT_MaskMaxContours, gMaxSegments = kCT_MaskMaxSegments;

// Sizes a header may give: beyond them the image is taken as damaged (no allocation is tried).
constexpr std::int64_t kMaxSide = 1 << 20;
constexpr std::int64_t kMaxRasterBytes = std::int64_t(1) << 31;

[[noreturn]] void Raise(std::int32_t code) { LWQ_Raise("cttools", __LINE__, code); }

OBJ* Definition(OBJ* o) {
  if (!o) return nullptr;
  if (OBJ_is_ctdef(o)) return o;
  if (OBJ_is_ctobj(o)) {
    OBJ* d = CTOBJ_of(o)->definition;
    return d && OBJ_is_ctdef(d) ? d : nullptr;
  }
  return nullptr;
}

const LWQ_TMatrix* Placement(OBJ* o) { return o && OBJ_is_ctobj(o) ? &CTOBJ_of(o)->matrix : nullptr; }

OBJ* EmptyMask() {
  OBJ* c = CNTOBJ_new();
  CNTOBJ_set_fill_rule(c, 1);
  return c;
}

OBJ* FrameRectangle(OBJ* def) {
  LWQ_FBox box;
  CTDEF_bbox(def, &box);
  return CNT_from_box(&box);
}

// The fallback of a result: the frame when the band reaches 255, else nothing.
OBJ* Fallback(OBJ* def, int high) { return high >= 255 ? FrameRectangle(def) : EmptyMask(); }

bool TooComplex(OBJ* c) { return CNTOBJ_contour_count(c) >= gMaxContours || CNO_segment_count(c) >= gMaxSegments; }

OBJ* PlacedCopy(OBJ* cached, OBJ* object) {
  OBJ* c = OBJ_copy(cached);
  if (const LWQ_TMatrix* m = Placement(object)) OBJ_transform(c, m);
  return c;
}

void Delete(OBJ** o) {
  if (*o) OBJ_delete(o);
}

bool IsEmpty(OBJ* o) { return !o || CNTOBJ_contour_count(o) == 0; }

// The source grid's border as one closed contour, fill rule 1.
OBJ* SourceOutline(const VGRID* grid) {
  OBJ* outline = GRID_outline(grid);
  CNTOBJ_set_fill_rule(outline, 1);
  return outline;
}

// The set operations of a warp under a frame of their own: temporaries freed and the frame
// left on every path, an error raised again.
struct SetopFrame {
  std::vector<OBJ*> temporaries;
  SetopFrame() { SETOP_begin(); }
  ~SetopFrame() {
    for (OBJ*& o : temporaries) Delete(&o);
    SETOP_end();
  }
  SetopFrame(const SetopFrame&) = delete;
  SetopFrame& operator=(const SetopFrame&) = delete;
  OBJ* Keep(OBJ* o) {
    temporaries.push_back(o);
    return o;
  }
};

// A definition-space mask bent through the definition's warp grid: the mask cut to the source
// grid's outline (the outline itself when the mask covers it, flags (0, 1); the mask as it is
// when it lies inside), then warped. The grid's mode flags are left as the last mask set them.
void WarpMask(OBJ** mask, VGRID* grid) {
  OBJ* cut = nullptr;
  {
    SetopFrame frame;
    OBJ* outline = frame.Keep(SourceOutline(grid));
    if (IsEmpty(*mask)) {
      cut = OBJ_copy(*mask);
    } else if (IsEmpty(frame.Keep(gma_difference(outline, *mask)))) {
      cut = OBJ_copy(outline);
      grid->user_flags[0] = 0;
      grid->user_flags[1] = 1;
    } else if (IsEmpty(frame.Keep(gma_difference(*mask, outline)))) {
      cut = OBJ_copy(*mask);
    } else {
      cut = gma_intersection(*mask, outline);
      if (!cut) cut = EmptyMask();
    }
  }
  Delete(mask);
  CNTOBJ_set_fill_rule(cut, 1);
  *mask = cut;
  OBJ_warp(mask, grid);
  if (!*mask) *mask = EmptyMask();
}

// ---------------------------------------------------------------- clip rasters

// The area of an object through the matrix into the bitmap by the scan converter (mode 3
// every pixel the edges touch, mode 2 centre sampling): a contour object or contour by its
// contours, any other object by its box.
void Rasterise(OBJ* object, const LWQ_TMatrix* m, LWQ_TBitmap* bits, int mode);

// A box (none when empty) as a rectangle into the bitmap.
void RasteriseBox(const LWQ_FBox& b, const LWQ_TMatrix* m, LWQ_TBitmap* bits, int mode) {
  if (!(b.xmin <= b.xmax && b.ymin <= b.ymax)) return;
  OBJ* box = CNT_from_box(&b);
  struct Free {
    OBJ* o;
    ~Free() { OBJ_delete(&o); }
  } hold{box};
  Rasterise(box, m, bits, mode);
}

void Rasterise(OBJ* object, const LWQ_TMatrix* m, LWQ_TBitmap* bits, int mode) {
  if (!OBJ_is_cntobj(object) && !OBJ_is_contour(object)) {
    LWQ_FBox b;
    RasteriseBox(*BOX_get_object_bbox(&b, object), m, bits, mode);
    return;
  }
  static bool ready = false;
  if (!ready) {
    CVSCAN_init();
    ready = true;
  }
  CVSCAN_save(1);
  struct Restore {
    int mode;
    ~Restore() {
      CVSCAN_discard();
      CVSCAN_set_mode(mode);
      CVSCAN_restore(1);
    }
  } restore{CVSCAN_get_mode()};
  CVSCAN_set_mode(mode);
  CVSCAN_set_clip(bits->firstRow, bits->lastRow + 1, bits->firstColumn, bits->lastColumn + 1);
  CVSCAN_PathFeed::open = false;
  auto feed = [&](OBJ* contour) {
    CNT_walk_matrix(contour, &CVSCAN_PathFeed::Move, &CVSCAN_PathFeed::Line, &CVSCAN_PathFeed::Curve, m);
    CVSCAN_PathFeed::Close();
  };
  if (OBJ_is_cntobj(object)) {
    OBJ_ITER it;
    OBJ* contour = nullptr;
    CNTOBJ_contour_iter_first(&it, object);
    while (CNTOBJ_contour_iter_next(&it, &contour)) feed(contour);
  } else {
    feed(object);
  }
  int y0, y1, x0, x1;
  CVSCAN_fill_into_bitmap(bits, 1, &y0, &y1, &x0, &x1, 1);
}

// The clip through the matrix into a one-bit raster over the inclusive box, every pixel its
// edges touch included.
LWQ_TBitmap* ClipRaster(OBJ* clip, const LWQ_TMatrix* to_pixels, int r0, int r1, int c0, int c1) {
  LWQ_TBitmap* bits = LWQ_BitmapNew(r0, r1, c0, c1);
  if (!bits) Raise(kLWQ_ErrorAllocation);
  try {
    Rasterise(clip, to_pixels, bits, 3);
  } catch (...) {
    LWQ_BitmapFree(&bits);
    throw;
  }
  return bits;
}

// ---------------------------------------------------------------- the engine

// Raster (row, column) of pixel i of line n: start and step per orientation code.
struct Walk {
  int row, column, drow, dcolumn;
};
Walk LineWalk(int code, int n, int rows, int columns) {
  switch (code & 7) {
    case 1:
      return {columns - 1, n, -1, 0};
    case 2:
      return {rows - 1 - n, columns - 1, 0, -1};
    case 3:
      return {0, rows - 1 - n, 1, 0};
    case 4:
      return {n, columns - 1, 0, -1};
    case 5:
      return {columns - 1, rows - 1 - n, -1, 0};
    case 6:
      return {rows - 1 - n, 0, 0, 1};
    case 7:
      return {0, n, 1, 0};
    default:
      return {n, 0, 0, 1};
  }
}

// The image lines [first, end) that reach raster rows [r0, r1) and columns [c0, c1).
void LinesFor(int code, int rows, int r0, int r1, int c0, int c1, int* first, int* end) {
  switch (code & 7) {
    case 0:
    case 4:
      *first = r0, *end = r1;
      break;
    case 2:
    case 6:
      *first = rows - r1, *end = rows - r0;
      break;
    case 1:
    case 7:
      *first = c0, *end = c1;
      break;
    default:
      *first = rows - c1, *end = rows - c0;
      break;  // 3, 5
  }
}

struct Target {
  int index;
  int r0, r1, c0, c1;  // exclusive ends
  LWQ_TBitmap* raster = nullptr;
};

long Centiseconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count() / 10);
}

struct Engine {
  OBJ* image = nullptr;
  OBJ* def = nullptr;
  int channel = -1, dilation = 0, count = 0;
  OBJ* const* clips = nullptr;
  const int* lows = nullptr;
  const int* highs = nullptr;
  OBJ** results = nullptr;

  CTM_FILE* file = nullptr;
  LWQ_TRunList* runs = nullptr;
  std::vector<Target> batch;
  bool mapped = false;

  int rows = 0, columns = 0, vsize = 0, hsize = 0, units = 0, planes = 0, orientation = 0;
  int rasterRows = 0, rasterColumns = 0;
  LWQ_TMatrix pixels;  // pixel space to the engine's space
  std::vector<std::uint8_t> colours, coverage, values;
  long straightening = 0;  // hundredths of a second spent simplifying, for the trace

  std::uint8_t* bigbuf = nullptr;  // the renderer's big buffer while a batch holds rasters in it
  void ReleaseBigBuffer() {
    if (bigbuf) VISU_release_bigbuf(bigbuf);
    bigbuf = nullptr;
  }

  void Cleanup() {
    if (mapped) WT_endmap();
    mapped = false;
    if (file) CTM_close(&file);
    for (Target& t : batch) LWQ_BitmapFree(&t.raster);
    batch.clear();
    ReleaseBigBuffer();
    if (runs) LWQ_RunsFree(runs);
    runs = nullptr;
  }

  void Open() {
    // A channel request takes the definition's own channel when it shows one.
    if (channel >= 0 && CTDEF_has_data(def) && CTDEF_of(def)->channel_selector > 0)
      channel = CTDEF_of(def)->channel_selector;
    // A channel opens the channel reader for it; otherwise one-bit files (storage kind 1) are
    // read through the region reader and everything else through the channel reader.
    if (channel > 0)
      file = CTMGR_open(def, 0, channel);
    else if (CTDEF_get_storage_kind(def) == 1)
      file = CTMGR_open_region(def, 0, 0, 0, 0);
    else
      file = CTMGR_open(def, 0, 0);
    if (!file) Raise(4398);
    CTM_get_size(file, &rows, &columns, &vsize, &hsize, &units);
    CTM_get_planes(file, &planes, &orientation);
    if (rows <= 0 || columns <= 0 || rows > kMaxSide || columns > kMaxSide || units <= 0 || planes <= 0 ||
        planes > 64 || vsize <= 0 || hsize <= 0)
      Raise(4398);
    orientation &= 7;
    rasterRows = (orientation & 1) ? columns : rows;
    rasterColumns = (orientation & 1) ? rows : columns;
    // The row buffer: the columns rounded up to 4, four colour bytes a pixel, then the coverage.
    const size_t padded = (static_cast<size_t>(columns) + 3) & ~size_t(3);
    colours.assign(padded * static_cast<size_t>(std::max(planes, 4)), 0);
    coverage.assign(padded, 0);
    values.assign(padded, 0);
    LWQ_TMatrix scale;
    LWQ_MatrixScale(&scale, hsize * 25.4 / (double(rasterColumns) * units),
                    vsize * 25.4 / (double(rasterRows) * units));
    pixels = scale;
    if (const LWQ_TMatrix* m = image != def ? Placement(image) : nullptr) LWQ_MatrixConcat(&pixels, &scale, m);
  }

  // The values of the next line: the coverage, or the chosen channel's byte.
  const std::uint8_t* ReadLine() {
    if (!CTM_read_pixels(file, colours.data(), coverage.data())) Raise(4399);
    if (channel < 0) return coverage.data();
    for (int i = 0; i < columns; ++i) values[size_t(i)] = colours[size_t(i) * size_t(planes)];
    return values.data();
  }

  OBJ* Trace(const LWQ_TBitmap* bits) {
    if (gTrace) KRN_print("Contourizing ...");
    OBJ* c = TRACE_bitmap_to_contours(bits, nullptr, 2);
    CNTOBJ_set_fill_rule(c, 1);
    if (dilation > 0) {
      if (gTrace) KRN_print("Straightening ... ");
      const auto start = std::chrono::steady_clock::now();
      struct Clock {
        std::chrono::steady_clock::time_point start;
        long* total;
        ~Clock() { *total += Centiseconds(start, std::chrono::steady_clock::now()); }
      } clock{start, &straightening};
      OBJ* s = STRAIGHT_object(c, dilation, 1.0);
      if (s && s != c) {
        OBJ_delete(&c);
        c = s;
      }
      CNTOBJ_set_fill_rule(c, 1);
    }
    OBJ_transform(c, &pixels);
    return c;
  }

  // The runs of set bits of a one-bit line: whole bytes of 0 and 255 at once, other bytes bit
  // by bit from the most significant bit, then the remaining bits of the last byte.
  template <class Span>
  void BitRuns(const std::uint8_t* bits, Span span) const {
    const int whole = columns / 8;
    int start = -1;
    for (int i = 0; i < columns;) {
      if ((i & 7) == 0 && (i >> 3) < whole) {
        const std::uint8_t byte = bits[i >> 3];
        if (byte == 0 || byte == 0xFF) {
          if (byte == 0xFF && start < 0) start = i;
          if (byte == 0 && start >= 0) span(start, i - 1), start = -1;
          i += 8;
          continue;
        }
      }
      const bool set = (bits[i >> 3] >> (7 - (i & 7))) & 1;
      if (set && start < 0) start = i;
      if (!set && start >= 0) span(start, i - 1), start = -1;
      ++i;
    }
    if (start >= 0) span(start, columns - 1);
  }

  void Direct() {
    const int low = lows[0], high = highs[0];
    // One-bit sources are read as bit planes: every set bit of the coverage plane (the last
    // plane of an image with a mask, else the only one) or of the first plane is inside.
    bool oneBit = CTM_is_one_bit(file) != 0;
    const std::size_t rowBytes = (std::size_t(columns) + 7) / 8;
    const int linePlanes = file->plane ? 1 : std::max(1, int(file->src_planes));
    const int bitPlane = channel < 0 && !file->plane && (file->level & 0x10) ? linePlanes - 1 : 0;
    std::vector<std::uint8_t> bitLine(oneBit ? rowBytes * std::size_t(linePlanes) : 0);
    LWQ_RunsBegin();
    WT_map(1, rows);
    mapped = true;
    for (int n = 0; n < rows; ++n) {
      // A source without bit lines (null on the first) is read as bytes from then on.
      if (oneBit && CTM_read_bit_line(file, bitLine.data())) {
        bool rowOpen = false;
        BitRuns(bitLine.data() + std::size_t(bitPlane) * rowBytes, [&](int a, int b) {
          if (!rowOpen) LWQ_RunsRow(n);
          rowOpen = true;
          LWQ_RunsSpan(a, b);
        });
        WT_add(1);
        continue;
      }
      oneBit = false;
      const std::uint8_t* v = ReadLine();
      bool rowOpen = false;
      for (int i = 0; i < columns;) {
        if (!(v[i] > low && v[i] <= high)) {
          ++i;
          continue;
        }
        int e = i;
        while (e + 1 < columns && v[e + 1] > low && v[e + 1] <= high) ++e;
        if (!rowOpen) LWQ_RunsRow(n);
        rowOpen = true;
        LWQ_RunsSpan(i, e);
        i = e + 1;
      }
      WT_add(1);
    }
    WT_endmap();
    mapped = false;
    CTM_close(&file);
    runs = LWQ_RunsEnd();
    LWQ_TBitmap* bits = LWQ_BitmapWrapRuns(0, rows - 1, 0, columns - 1, runs);
    runs = nullptr;  // the bitmap owns it (or freed it)
    if (!bits) Raise(kLWQ_ErrorAllocation);
    struct Free {
      LWQ_TBitmap* b;
      ~Free() { LWQ_BitmapFree(&b); }
    } hold{bits};
    results[0] = Trace(bits);
  }

  void Run() {
    for (int i = 0; i < count; ++i) results[i] = nullptr;
    Open();
    const bool anyClip = clips && std::any_of(clips, clips + count, [](OBJ* c) { return c != nullptr; });
    if (orientation == 0 && count == 1 && dilation == 0 && !anyClip && rows < 65535 && columns < 65535) {
      if (gTrace) KRN_print("Generating Hardmask for %s : %d x %d\n", CTDEF_get_name(def), rasterRows, rasterColumns);
      Direct();
      return;
    }
    LWQ_TMatrix inverse;
    if (!LWQ_MatrixInvert(&inverse, &pixels)) Raise(4398);
    int next = 0;
    bool first = true;
    while (next < count) {
      // Plan the batch: one raster a result, read once for the union of their lines.
      std::int64_t total = 0;
      int lineFirst = rasterRows + rasterColumns, lineEnd = 0;
      while (next < count) {
        Target t{next, 0, rasterRows, 0, rasterColumns};
        OBJ* clip = clips ? clips[next] : nullptr;
        if (clip && OBJ_is_cntobj(clip)) {
          LWQ_FBox box;
          BOX_get_bbox(&box, clip);
          float x0 = box.xmin, x1 = box.xmax, y0 = box.ymin, y1 = box.ymax;
          float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
          double xmin = 1e300, xmax = -1e300, ymin = 1e300, ymax = -1e300;
          for (int k = 0; k < 4; ++k) {
            LWQ_MatrixTransformXY(&inverse, &xs[k], &ys[k]);
            xmin = std::min(xmin, double(xs[k])), xmax = std::max(xmax, double(xs[k]));
            ymin = std::min(ymin, double(ys[k])), ymax = std::max(ymax, double(ys[k]));
          }
          if (!(box.xmin <= box.xmax) || !(box.ymin <= box.ymax)) xmin = xmax = ymin = ymax = 0;
          t.r0 = int(std::max(0.0, std::floor(ymin)));
          t.r1 = int(std::min(std::ceil(ymax), double(rasterRows)));
          t.c0 = int(std::max(0.0, std::floor(xmin)));
          t.c1 = int(std::min(std::ceil(xmax), double(rasterColumns)));
        }
        if (t.r1 <= t.r0 || t.c1 <= t.c0) {
          results[next++] = EmptyMask();
          continue;
        }
        // Rasters one after another in the renderer's big buffer while they fit; one that
        // does not ends the batch, unless it is the first, which gets memory of its own.
        const std::int64_t bytes = (std::int64_t(t.c1 - t.c0) + 7) / 8 * (t.r1 - t.r0);
        if (bytes > kMaxRasterBytes) Raise(4398);
        const bool fits = total + bytes <= std::int64_t(VISU_bigbuf_size());
        if (!fits && !batch.empty()) break;
        if (fits && !bigbuf) bigbuf = static_cast<std::uint8_t*>(VISU_get_bigbuf());
        if (fits && bigbuf) {
          std::memset(bigbuf + total, 0, size_t(bytes));
          t.raster = LWQ_BitmapWrapBits(t.r0, t.r1 - 1, t.c0, t.c1 - 1, bigbuf + total);
          total += bytes;
        } else {
          t.raster = LWQ_BitmapNew(t.r0, t.r1 - 1, t.c0, t.c1 - 1);
        }
        if (!t.raster) Raise(kLWQ_ErrorAllocation);
        int a, b;
        LinesFor(orientation, rows, t.r0, t.r1, t.c0, t.c1, &a, &b);
        lineFirst = std::min(lineFirst, a);
        lineEnd = std::max(lineEnd, b);
        batch.push_back(t);
        ++next;
      }
      if (batch.empty()) break;
      const auto t0 = std::chrono::steady_clock::now();
      if (gTrace)
        KRN_print("Generating Hardmask for %s : %d x %d\n", CTDEF_get_name(def), batch[0].r1 - batch[0].r0,
                  batch[0].c1 - batch[0].c0);
      if (!first) {
        CTM_close(&file);
        Open();
      }
      first = false;
      lineFirst = std::clamp(lineFirst, 0, rows);
      lineEnd = std::clamp(lineEnd, lineFirst, rows);
      WT_map(1, std::max(1, lineEnd - lineFirst));
      mapped = true;
      if (lineFirst > 0) CTM_skip_lines(file, lineFirst);
      for (int n = lineFirst; n < lineEnd; ++n) {
        const std::uint8_t* v = ReadLine();
        const Walk w = LineWalk(orientation, n, rows, columns);
        for (Target& t : batch)
          CT_mask_scanline(v, t.raster, columns, lows[t.index], highs[t.index], dilation, w.column, w.row, w.dcolumn,
                           w.drow);
        WT_add(1);
      }
      WT_endmap();
      mapped = false;
      const auto t1 = std::chrono::steady_clock::now();
      // Contours, the clip raster kept for the next result of the same clip and box.
      LWQ_TBitmap* clipBits = nullptr;
      OBJ* clipOf = nullptr;
      struct FreeClip {
        LWQ_TBitmap** b;
        ~FreeClip() { LWQ_BitmapFree(b); }
      } freeClip{&clipBits};
      for (size_t k = 0; k < batch.size(); ++k) {
        Target& t = batch[k];
        OBJ* clip = clips ? clips[t.index] : nullptr;
        if (clip && OBJ_is_cntobj(clip)) {
          if (!clipBits || clipOf != clip || clipBits->firstRow != t.r0 || clipBits->lastRow != t.r1 - 1 ||
              clipBits->firstColumn != t.c0 || clipBits->lastColumn != t.c1 - 1) {
            LWQ_BitmapFree(&clipBits);
            clipBits = ClipRaster(clip, &inverse, t.r0, t.r1 - 1, t.c0, t.c1 - 1);
            clipOf = clip;
          }
          LWQ_BitmapIntersectRect(t.raster, clipBits, t.r0, t.r1 - 1, t.c0, t.c1 - 1);
        }
        results[t.index] = Trace(t.raster);
        LWQ_BitmapFree(&t.raster);
      }
      batch.clear();
      ReleaseBigBuffer();
      const auto t2 = std::chrono::steady_clock::now();
      if (gTrace) {
        const long scan = Centiseconds(t0, t1), simplify = std::exchange(straightening, 0);
        const long trace = std::max(0L, Centiseconds(t1, t2) - simplify);
        KRN_print("Done : T= %d+%d+%d=%d\n", int(scan), int(trace), int(simplify), int(scan + trace + simplify));
      }
    }
    CTM_close(&file);
  }
};

}  // namespace

OBJ* CNT_from_box(const LWQ_FBox* box) {
  OBJ* o = CNTOBJ_new();
  CNTOBJ_set_fill_rule(o, 1);
  OBJ* c = CNT_new_vector(4);
  CNT_moveto(c, LWQ_FPoint{box->xmin, box->ymin});
  CNT_lineto(c, LWQ_FPoint{box->xmax, box->ymin});
  CNT_lineto(c, LWQ_FPoint{box->xmax, box->ymax});
  CNT_lineto(c, LWQ_FPoint{box->xmin, box->ymax});
  CNT_close(c);
  CNTOBJ_append_contour(o, c);
  return o;
}

OBJ* CT_get_frame_contour(OBJ* object) {
  OBJ* def = Definition(object);
  if (!def) return nullptr;
  OBJ* frame = nullptr;
  if (VGRID* grid = CTDEF_of(def)->warp) {
    // The unwarped frame: the destination grid's outline when the source grid lies inside it,
    // else the frame cut to the source grid's outline and bent through the grid.
    LWQ_FBox box, source;
    CTDEF_unwarped_bbox(def, &box);
    VGRID_source_box(&source, grid);
    if (source.xmin >= box.xmin && source.xmax <= box.xmax && source.ymin >= box.ymin && source.ymax <= box.ymax) {
      const GRID_POINTS points{grid->destination_rows, grid->destination_columns, grid->destination_columns,
                               grid->destination};
      frame = GRID_outline(&points);
      CNTOBJ_set_fill_rule(frame, 1);
    } else {
      {
        SetopFrame setop;
        OBJ* rectangle = setop.Keep(CNT_from_box(&box));
        OBJ* outline = setop.Keep(SourceOutline(grid));
        frame = gma_intersection(rectangle, outline);
      }
      if (!frame) frame = EmptyMask();
      CNTOBJ_set_fill_rule(frame, 1);
      const std::int32_t flags[2] = {grid->user_flags[0], grid->user_flags[1]};
      grid->user_flags[0] = 1;
      grid->user_flags[1] = 0;
      struct Restore {
        VGRID* grid;
        std::int32_t first, second;
        ~Restore() { grid->user_flags[0] = first, grid->user_flags[1] = second; }
      } restore{grid, flags[0], flags[1]};
      OBJ_warp(&frame, grid);
      if (!frame) frame = EmptyMask();
    }
  } else {
    frame = FrameRectangle(def);
  }
  if (const LWQ_TMatrix* m = Placement(object)) OBJ_transform(frame, m);
  return frame;
}

int CT_set_mask_limits(int contours, int segments) {
  gMaxSegments = segments > 0 ? segments : kCT_MaskMaxSegments;
  return std::exchange(gMaxContours, contours > 0 ? contours : kCT_MaskMaxContours);
}

int CT_set_mask_trace(int on) { return std::exchange(gTrace, on); }

void CT_mask_scanline(const std::uint8_t* line, LWQ_TBitmap* raster, int length, int low, int high, int radius, int x0,
                      int y0, int dx, int dy) {
  if (!line || !raster || length <= 0) return;
  const int r = std::max(radius, 0);
  auto inside = [&](int i) { return line[i] > low && line[i] <= high; };
  if (dy == 0 && dx == 1) {
    // Along a row with increasing columns: runs of inside pixels as spans.
    for (int i = 0; i < length;) {
      if (!inside(i)) {
        ++i;
        continue;
      }
      int e = i;
      while (e + 1 < length && inside(e + 1)) ++e;
      for (int row = y0 - r; row <= y0 + r; ++row)
        if (row >= raster->firstRow && row <= raster->lastRow) LWQ_BitmapSetSpan(raster, row, x0 + i - r, x0 + e + r);
      i = e + 1;
    }
    return;
  }
  for (int i = 0; i < length; ++i) {
    if (!inside(i)) continue;
    const int row = y0 + i * dy, column = x0 + i * dx;
    if (r == 0) {
      LWQ_BitmapSetPixel(raster, row, column);
      continue;
    }
    for (int y = row - r; y <= row + r; ++y)
      if (y >= raster->firstRow && y <= raster->lastRow) LWQ_BitmapSetSpan(raster, y, column - r, column + r);
  }
}

void CT_trace_mask_contours(OBJ* image, int channel, int dilation, int count, OBJ* const* clips, const int* lows,
                            const int* highs, OBJ** results) {
  OBJ* def = Definition(image);
  if (!def || count <= 0) return;
  Engine e;
  e.image = image, e.def = def, e.channel = channel, e.dilation = dilation, e.count = count;
  e.clips = clips, e.lows = lows, e.highs = highs, e.results = results;
  LWQ_TExceptionModeScope mode(1);
  try {
    e.Run();
  } catch (...) {
    // Any other failure is one of the image: it takes the frame like an unreadable file, and is
    // not reported as memory.
    std::int32_t code = 4398;
    try {
      throw;
    } catch (LWQ_EKernelError c) {
      code = c;
    } catch (const LWQ_TSystemException& e) {
      code = e.code;  // a structured error of the CT file manager
    } catch (const std::bad_alloc&) {
      code = kLWQ_ErrorAllocation;
    }
    e.Cleanup();
    for (int i = 0; i < count; ++i) Delete(&results[i]);
    if (code == 4399) report_invalid_file_format(CTDEF_get_filename(def));
    if (gTrace) KRN_print("Hardmask not succeeded\n");
    Raise(code);
  }
}

void CT_make_mask_contours(OBJ* object, int channel, int dilation, int count, OBJ* const* clips, const int* lows,
                           const int* highs, OBJ** results) {
  OBJ* def = Definition(object);
  if (!def || count <= 0) return;
  // A warped image's mask is made unwarped and bent afterwards: clips of the placement do not
  // apply to it.
  VGRID* grid = CTDEF_of(def)->warp;
  if (grid) clips = nullptr;
  const bool anyClip = clips && std::any_of(clips, clips + count, [](OBJ* c) { return c != nullptr; });
  bool objectSpace = OBJ_is_ctobj(object) && anyClip;
  for (int i = 0; i < count; ++i) results[i] = nullptr;
  {
    LWQ_TExceptionModeScope mode(1);
    try {
      // A definition whose header could not be analysed has no known transparency; an old-coded
      // file follows the "v2transp" setting only, any other its own alpha analysis only.
      const int transparency = CTDEF_transparency_mode(def);
      if (transparency < 0) Raise(4297);
      const bool transparent = transparency == 0 ? IO_get_v2transp() != 0 : CTDEF_has_alpha(def) != 0;
      if (channel < 0 && !transparent) {
        // No transparency: the band over the coverage is all or nothing, no pixel is read.
        objectSpace = false;
        for (int i = 0; i < count; ++i) results[i] = Fallback(def, highs[i]);
      } else {
        CT_trace_mask_contours(objectSpace ? object : def, channel, dilation, count, clips, lows, highs, results);
      }
    } catch (LWQ_EKernelError code) {
      if (code == kLWQ_ErrorCancelled) Raise(code);
      objectSpace = false;
      for (int i = 0; i < count; ++i) {
        Delete(&results[i]);
        results[i] = Fallback(def, highs[i]);
      }
    } catch (const LWQ_TSystemException& e) {
      // A structured error of the CT file manager (an image whose planes cannot be given)
      // takes the fallback like any other.
      if (e.code == kLWQ_ErrorCancelled) Raise(e.code);
      objectSpace = false;
      for (int i = 0; i < count; ++i) {
        Delete(&results[i]);
        results[i] = Fallback(def, highs[i]);
      }
    }
  }
  if (grid) {
    grid->user_flags[0] = 1;
    grid->user_flags[1] = 0;
    try {
      for (int i = 0; i < count; ++i) WarpMask(&results[i], grid);
    } catch (...) {
      for (int i = 0; i < count; ++i) Delete(&results[i]);
      throw;
    }
  }
  if (!objectSpace) {
    // The caches hold definition-space masks of the coverage without clip.
    CTDEF* d = CTDEF_of(def);
    if (channel < 0) {
      for (int i = 0; i < count; ++i) {
        if ((clips && clips[i]) || lows[i] != 0 || highs[i] != 255 || TooComplex(results[i])) continue;
        Delete(&d->mask_default);
        d->mask_default = OBJ_copy(results[i]);
        break;
      }
      const int last = count - 1;
      if (!(clips && clips[last]) && lows[last] != 0 && highs[last] == 255 && !TooComplex(results[last])) {
        Delete(&d->mask_threshold);
        d->mask_threshold = OBJ_copy(results[last]);
        d->mask_threshold_low = static_cast<std::int16_t>(lows[last]);
        d->mask_threshold_channel = -1;
      }
    }
    if (const LWQ_TMatrix* m = Placement(object))
      for (int i = 0; i < count; ++i) OBJ_transform(results[i], m);
  }
}

OBJ* CT_get_mask_contour_ex(OBJ* object, int threshold, int channel, int retry, OBJ* clip) {
  OBJ* def = Definition(object);
  if (!def) return nullptr;
  CTDEF* d = CTDEF_of(def);
  if (!clip && channel == -1) {
    if (threshold == 0 && d->mask_default) return PlacedCopy(d->mask_default, object);
    if (d->mask_threshold && d->mask_threshold_low == threshold && d->mask_threshold_channel == channel)
      return PlacedCopy(d->mask_threshold, object);
  }
  const int high = 255;
  OBJ* clips[1] = {clip};
  OBJ* result = nullptr;
  if (!retry) {
    CT_make_mask_contours(object, channel, 0, 1, clips, &threshold, &high, &result);
    return result;
  }
  for (int dilation : {1, 2, 4, 8}) {
    CT_make_mask_contours(object, channel, dilation, 1, clips, &threshold, &high, &result);
    if (result && !TooComplex(result)) return result;
    Delete(&result);
  }
  return CT_get_frame_contour(object);
}

OBJ* CT_get_mask_contour(OBJ* object, int threshold) {
  return CT_get_mask_contour_ex(object, threshold, -1, 1, nullptr);
}

struct CT_SAMPLER {
  ICT_Image* image;
  int plane;
};

CT_SAMPLER* CT_sampler_new(OBJ* def) {
  if (!def || !OBJ_is_ctdef(def) || !CTDEF_has_data(def)) return nullptr;
  auto* s = new (std::nothrow) CT_SAMPLER{nullptr, 0};
  if (!s) return nullptr;
  if (CTDEF_is_internal(def)) {
    s->image = CTDEF_get_image(def);
    const int selector = CTDEF_of(def)->channel_selector;
    s->plane = selector > 0 ? selector - 1 : 0;
  } else {
    // A placed file is sampled from its whole data, loaded once and kept by the definition.
    s->image = CTDEF_get_display_image(def);
  }
  return s;
}

std::uint8_t CT_sampler_get(const CT_SAMPLER* s, const LWQ_TMatrix* matrix, LWQ_FPoint point) {
  std::uint8_t v = 0;
  if (!s || !s->image || !ICT_get_pixel(s->image, &v, point, s->plane, matrix, 0)) return 0;
  return v;
}

void CT_sampler_delete(CT_SAMPLER** s) {
  if (!s) return;
  delete *s;
  *s = nullptr;
}

// ---------------------------------------------------------------- image extension

namespace {

[[noreturn]] void Refuse(int line) { throw ADT::TIOException("image extension", 3, "cttools", line, 2); }

int Word16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }

// Pixel (column, row) of the stored lines to the placement's space.
LWQ_TMatrix PixelMatrix(int orientation, int rows, int columns, int vsize, int hsize, int units,
                        const LWQ_TMatrix* placement) {
  const bool odd = orientation & 1;
  const int w = odd ? rows : columns, h = odd ? columns : rows;
  LWQ_TMatrix m, step;
  LWQ_MatrixScale(&m, hsize * 25.4 / (double(w) * units), vsize * 25.4 / (double(h) * units));
  if (orientation & 4) {
    const int extent = odd ? rows : columns;
    step = LWQ_TMatrix{double(extent), 0, -1, 0, 0, 1};
    LWQ_MatrixConcat(&m, &step, &m);
  }
  if (orientation & 2) {
    LWQ_TMatrix t, r;
    LWQ_MatrixTranslate(&t, columns, 0);
    LWQ_MatrixRotate(&r, -M_PI / 2);
    LWQ_MatrixConcat(&step, &t, &r);
    LWQ_MatrixConcat(&m, &step, &m);
  }
  if (orientation & 1) {
    LWQ_TMatrix t, r;
    LWQ_MatrixTranslate(&t, columns, rows);
    LWQ_MatrixRotate(&r, M_PI);
    LWQ_MatrixConcat(&step, &t, &r);
    LWQ_MatrixConcat(&m, &step, &m);
  }
  if (placement) LWQ_MatrixConcat(&m, &m, placement);
  return m;
}

struct Extension {
  OBJ* def = nullptr;
  CTM_FILE* file = nullptr;
  LWQ_TBitmap* target = nullptr;
  LWQ_TBitmap* known = nullptr;
  ICT_Image* output = nullptr;
  SGL* masks = nullptr;
  void* bigbuf = nullptr;              // the renderer's big buffer while the rings live in it
  std::vector<std::uint64_t> ownWork;  // the rings' own memory when they do not fit it
  ~Extension() {
    if (bigbuf) VISU_release_bigbuf(bigbuf);
    if (masks) SGL_free_ptrlist(&masks);
    if (file) CTM_close(&file);
    LWQ_BitmapFree(&target);
    LWQ_BitmapFree(&known);
    ICT_delete(&output);
  }
};

bool Known(const LWQ_TBitmap* k, int row, int column) { return LWQ_BitmapTestPixel(k, row, column) != 0; }

// The area of one clip mask (a fill or stroke mask attribute of a sibling that follows the
// object, or of one that follows an ancestor) into the bitmap by centre sampling: a fill mask
// by its owner's area, a stroke mask by the owner's stroked box.
void RasteriseMask(ATTR* mask, const LWQ_TMatrix* to_pixels, LWQ_TBitmap* bits) {
  OBJ* owner = ATTR_get_owner(mask);
  if (!owner) return;
  if (ATTR_is_fillmask(mask)) {
    Rasterise(owner, to_pixels, bits, 2);
    return;
  }
  LWQ_FBox b;
  RasteriseBox(*BOX_get_stroked_bbox(&b, owner), to_pixels, bits, 2);
}

}  // namespace

bool CT_extend_image(OBJ* def, const LWQ_TMatrix* placement, OBJ* ct_object, SGL* areas, OBJ** out_def,
                     LWQ_TMatrix* out_placement, int flags) {
  if (out_def) *out_def = nullptr;
  if (!def || !OBJ_is_ctdef(def) || !areas || SGL_count(areas) == 0) return false;
  std::uint8_t header[512];
  if (!CTDEF_get_ct_header(def, header)) return false;
  const int level = Word16(header + 4);
  const int maskChannel = CTDEF_of(def)->channel_selector;
  const bool data = CTDEF_has_data(def) != 0;
  bool alpha = false;
  if (data) {
    if (!(level == 0 || maskChannel > 0)) return false;
  } else {
    if (!(((level & 0xF) == 1 || (level & 0xF) == 4) && maskChannel <= 0)) return false;
    alpha = (level & 0x10) != 0;
  }
  Extension x;
  x.def = def;
  LWQ_TExceptionModeScope mode(1);
  try {
    x.file = CTDEF_open_ct(def, maskChannel > 0 ? maskChannel : 0);
    if (!x.file) Refuse(__LINE__);
    int rows = 0, columns = 0, vsize = 0, hsize = 0, units = 0, channels = 0, orientation = 0;
    CTM_get_size(x.file, &rows, &columns, &vsize, &hsize, &units);
    CTM_get_planes(x.file, &channels, &orientation);
    if (rows <= 0 || columns <= 0 || rows > kMaxSide || columns > kMaxSide || units <= 0 || vsize <= 0 || hsize <= 0 ||
        channels <= 0 || channels > 64)
      Refuse(__LINE__);
    const int planes = channels + (alpha && x.file->has_mask ? 1 : 0);
    const LWQ_TMatrix toPlacement = PixelMatrix(orientation & 7, rows, columns, vsize, hsize, units, placement);
    LWQ_TMatrix toPixels;
    if (!LWQ_MatrixInvert(&toPixels, &toPlacement)) Refuse(__LINE__);

    // The target: the areas' boxes in pixel space, then their touched pixels.
    double xmin = 1e300, xmax = -1e300, ymin = 1e300, ymax = -1e300;
    SGL_each_ptr<OBJ>(areas, [&](OBJ* o) {
      LWQ_FBox b;
      BOX_get_bbox(&b, o);
      if (!(b.xmin <= b.xmax && b.ymin <= b.ymax)) return;
      float xs[4] = {b.xmin, b.xmax, b.xmax, b.xmin}, ys[4] = {b.ymin, b.ymin, b.ymax, b.ymax};
      for (int k = 0; k < 4; ++k) {
        LWQ_MatrixTransformXY(&toPixels, &xs[k], &ys[k]);
        xmin = std::min(xmin, double(xs[k])), xmax = std::max(xmax, double(xs[k]));
        ymin = std::min(ymin, double(ys[k])), ymax = std::max(ymax, double(ys[k]));
      }
    });
    if (!(xmin < xmax && ymin < ymax) || xmax - xmin > kMaxSide || ymax - ymin > kMaxSide) Refuse(__LINE__);
    const int r0 = int(std::floor(ymin)), r1 = int(std::ceil(ymax)), c0 = int(std::floor(xmin)),
              c1 = int(std::ceil(xmax));
    if (r1 <= r0 || c1 <= c0) Refuse(__LINE__);
    x.target = LWQ_BitmapNew(r0, r1 - 1, c0, c1 - 1);
    if (!x.target) Refuse(__LINE__);
    SGL_each_ptr<OBJ>(areas, [&](OBJ* o) { Rasterise(o, &toPixels, x.target, 3); });
    int tr0 = r1, tr1 = r0 - 1, tc0 = c1, tc1 = c0 - 1;  // the touched range, inclusive
    for (int r = r0; r < r1; ++r)
      for (int c = c0; c < c1; ++c)
        if (LWQ_BitmapTestPixel(x.target, r, c)) {
          tr0 = std::min(tr0, r), tr1 = std::max(tr1, r), tc0 = std::min(tc0, c), tc1 = std::max(tc1, c);
        }
    const bool emptyAllowed = (flags & (CTDEF_is_internal(def) ? 1 : 2)) != 0;
    if (tr1 < tr0) {
      if (!emptyAllowed) Refuse(__LINE__);
      tr0 = tr1 = r0, tc0 = tc1 = c0;
    }
    // The working region around the target, within the image (its last row and column
    // included: they are pixels of the image like any other).
    const int n = std::min(tr1 - tr0, tc1 - tc0);
    const int wr0 = std::max(tr0 - n - 1, 0), wr1 = std::min(tr1 + n + 1, rows);
    const int wc0 = std::max(tc0 - n - 1, 0), wc1 = std::min(tc1 + n + 1, columns);
    if (wr1 <= wr0 || wc1 <= wc0) Refuse(__LINE__);
    // Known: the working region within every clip mask of the object (centre sampling), taken
    // out of the target.
    x.known = LWQ_BitmapNew(wr0, wr1 - 1, wc0, wc1 - 1);
    if (!x.known) Refuse(__LINE__);
    LWQ_BitmapFill(x.known, 1);
    if (ct_object) {
      x.masks = OBJ_collect_mask_attributes(ct_object);
      SGL_each_ptr<ATTR>(x.masks, [&](ATTR* mask) {
        LWQ_TBitmap* one = LWQ_BitmapNew(wr0, wr1 - 1, wc0, wc1 - 1);
        if (!one) Refuse(__LINE__);
        struct Free {
          LWQ_TBitmap* b;
          ~Free() { LWQ_BitmapFree(&b); }
        } hold{one};
        RasteriseMask(mask, &toPixels, one);
        LWQ_BitmapIntersectRect(x.known, one, wr0, wr1 - 1, wc0, wc1 - 1);
      });
    }
    if (LWQ_BitmapCount(x.known) == 0) Refuse(__LINE__);
    for (int r = wr0; r < wr1; ++r)
      for (int c = wc0; c < wc1; ++c)
        if (Known(x.known, r, c)) LWQ_BitmapClearSpan(x.target, r, c, c);
    // A boundary pixel: known, with an unknown 4-neighbour.
    auto boundary = [&](int r, int c) {
      return Known(x.known, r, c) && (!Known(x.known, r - 1, c) || !Known(x.known, r + 1, c) ||
                                      !Known(x.known, r, c - 1) || !Known(x.known, r, c + 1));
    };
    std::vector<std::pair<int, int>> edge;
    for (int r = wr0; r < wr1; ++r)
      for (int c = wc0; c < wc1; ++c)
        if (boundary(r, c)) edge.emplace_back(r, c);
    // The radius: the first of 3, 6, 12, ... that reaches every target pixel, or the first above n.
    auto square = [](std::int64_t v) { return v > 46340 ? std::int64_t(46340) * 46340 : v * v; };
    int radius = 3;
    {
      LWQ_TBitmap* left = LWQ_BitmapCopy(x.target);
      if (!left) Refuse(__LINE__);
      struct Free {
        LWQ_TBitmap* b;
        ~Free() { LWQ_BitmapFree(&b); }
      } hold{left};
      for (;; radius *= 2) {
        if (radius > n) break;
        const std::int64_t reach = square(radius + 1);
        for (const auto& [er, ec] : edge)
          for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx)
              if (square(std::abs(dy)) + square(std::abs(dx)) < reach && LWQ_BitmapTestPixel(left, er + dy, ec + dx))
                LWQ_BitmapClearSpan(left, er + dy, ec + dx, ec + dx);
        if (LWQ_BitmapCount(left) == 0) break;
      }
    }
    // The output over the target's rows and columns.
    const int orows = tr1 - tr0 + 1, ocols = tc1 - tc0 + 1;
    const bool odd = orientation & 1;
    const int w = odd ? rows : columns, h = odd ? columns : rows;
    const int ovsize = int(std::lround(double(vsize) * orows / h)),
              ohsize = int(std::lround(double(hsize) * ocols / w));
    const int omode = data ? 0 : level;
    // A multi-ink image keeps the source's inks (the output's planes follow them).
    PTRA* inks = nullptr;
    struct FreeInks {
      PTRA** p;
      ~FreeInks() { PTRA_delete(p); }
    } holdInks{&inks};
    if (!data && (level & 0xF) == 1) {
      const int count = CTM_get_ink_count(x.file);
      if (count != channels) Refuse(__LINE__);
      inks = PTRA_new(count);
      for (int i = 0; i < count; ++i) PTRA_push(inks, CTM_get_ink(x.file, i));
    }
    x.output = ICT_new(std::max(ovsize, 1), std::max(ohsize, 1), units, orows, ocols, omode, 8, inks, 1, 0);
    if (!x.output || ICT_get_planes(x.output) != planes) Refuse(__LINE__);
    // Propagation: the nearest boundary pixel's median, within the radius. Offers reach R rows
    // either way, so a ring of 2R + 1 target rows (no more than the target has) holds every
    // row still open; a row R rows behind the one read is complete and goes to the output.
    const auto far = std::uint32_t(square(radius + 1));
    const int ring = int(std::min<std::int64_t>(2 * std::int64_t(radius) + 1, orows));
    const size_t cells = size_t(ring) * size_t(ocols);
    auto slot = [&](int r) { return size_t(((r - tr0) % ring + ring) % ring); };
    // Lines as the reader delivers them (its planes, the mask plane included).
    const int delivered = std::max(planes, x.file->out_planes);
    // One block for the distance ring, the value ring, the three rows read and the work bytes
    // (the planes of one pixel and a 3 x 3 neighbourhood): the renderer's big buffer when it
    // fits, else memory of its own.
    const size_t lineBytes = size_t(delivered) * size_t(columns);
    const size_t distanceBytes = cells * sizeof(std::uint32_t), valueBytes = cells * size_t(planes);
    const size_t blockBytes = distanceBytes + valueBytes + 3 * lineBytes + size_t(planes) + 9;
    std::uint8_t* block = nullptr;
    if (blockBytes <= VISU_bigbuf_size()) block = static_cast<std::uint8_t*>(x.bigbuf = VISU_get_bigbuf());
    if (!block) {
      x.ownWork.assign((blockBytes + 7) / 8, 0);
      block = reinterpret_cast<std::uint8_t*>(x.ownWork.data());
    }
    std::memset(block, 0, blockBytes);
    auto* const distance = reinterpret_cast<std::uint32_t*>(block);
    std::fill_n(distance, cells, far);
    std::uint8_t* const value = block + distanceBytes;
    std::uint8_t* lines[3] = {value + valueBytes, value + valueBytes + lineBytes, value + valueBytes + 2 * lineBytes};
    std::uint8_t* const own = lines[2] + lineBytes;
    std::uint8_t* const hood = own + planes;
    auto offer = [&](int r, int c, std::uint32_t d, const std::uint8_t* v) {
      if (r < tr0 || r > tr1 || c < tc0 || c > tc1) return;
      const size_t at = slot(r) * size_t(ocols) + size_t(c - tc0);
      if (d >= distance[at]) return;
      distance[at] = d;
      for (int p = 0; p < planes; ++p) value[at * size_t(planes) + size_t(p)] = v[p];
    };
    // Target rows before limit go out plane by plane in order (the source's line order); their
    // ring rows are reset for the rows that come after them.
    int written = tr0;
    std::vector<std::uint8_t> row(static_cast<size_t>(ocols), 0);
    auto writeUpTo = [&](int limit) {
      for (; written <= tr1 && written < limit; ++written) {
        const size_t base = slot(written) * size_t(ocols);
        for (int p = 0; p < planes; ++p) {
          for (int c = 0; c < ocols; ++c) row[size_t(c)] = value[(base + size_t(c)) * size_t(planes) + size_t(p)];
          if (!ICT_put_byte_line(x.output, row.data(), written - tr0, p + 1, 0)) Refuse(__LINE__);
        }
        std::fill_n(distance + base, ocols, far);
        std::memset(value + base * size_t(planes), 0, size_t(ocols) * size_t(planes));
      }
    };
    auto readLine = [&](std::uint8_t* into) {
      if (!CTM_read_line_new(x.file, into)) Refuse(__LINE__);
    };
    if (wr0 > 0) CTM_skip_lines(x.file, wr0);
    readLine(lines[1]);
    if (wr0 + 1 < wr1) readLine(lines[2]);
    for (int r = wr0; r < wr1; ++r) {
      writeUpTo(r - radius);
      // lines[0] the row above, lines[1] this row, lines[2] the row below (one row ahead).
      for (int c = wc0; c < wc1; ++c) {
        if (!Known(x.known, r, c)) continue;
        const bool up = Known(x.known, r - 1, c), down = Known(x.known, r + 1, c);
        const bool left = Known(x.known, r, c - 1), right = Known(x.known, r, c + 1);
        if (up && down && left && right) {
          for (int p = 0; p < planes; ++p) own[p] = lines[1][size_t(p) * size_t(columns) + size_t(c)];
          offer(r, c, 0, own);
          continue;
        }
        for (int p = 0; p < planes; ++p) {
          int count = 0;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
              if (Known(x.known, r + dy, c + dx))
                hood[count++] = lines[size_t(1 + dy)][size_t(p) * size_t(columns) + size_t(c + dx)];
          own[p] = ICT_kth_smallest(hood, count, count / 2);
        }
        const int ya = up ? 0 : -radius, yb = down ? 0 : radius, xa = left ? 0 : -radius, xb = right ? 0 : radius;
        for (int dy = ya; dy <= yb; ++dy)
          for (int dx = xa; dx <= xb; ++dx)
            offer(r + dy, c + dx,
                  std::uint32_t(std::min<std::int64_t>(square(std::abs(dy)) + square(std::abs(dx)), far)), own);
      }
      std::swap(lines[0], lines[1]);
      std::swap(lines[1], lines[2]);
      if (r + 2 < wr1) readLine(lines[2]);
    }
    CTM_close(&x.file);
    writeUpTo(tr1 + 1);
    if (out_placement) {
      LWQ_TMatrix t;
      const double sx = hsize * 25.4 / (double(w) * units), sy = vsize * 25.4 / (double(h) * units);
      LWQ_MatrixTranslate(&t, (odd ? tr0 : tc0) * sx, (odd ? tc0 : tr0) * sy);
      if (placement)
        LWQ_MatrixConcat(out_placement, &t, placement);
      else
        *out_placement = t;
    }
    if (out_def) {
      *out_def = CTDEF_new_from_image(x.output);
      if (!*out_def) Refuse(__LINE__);
      x.output = nullptr;  // the definition holds it
    }
    return true;
  } catch (...) {
    // The refusals above (ADT::TIOException), a kernel error of a step or memory running out:
    // nothing made, everything freed by the records' owners.
    return false;
  }
}

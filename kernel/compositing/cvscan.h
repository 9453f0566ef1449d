// The scan converter: turns a path in device coordinates (move-to, line-to, cubic curve-to)
// into runs of pixels, row by row, clipped to an integer box and decided by one of eight fill
// rules. For every row of the pending range it calls the caller's row function, and for every
// run of inside pixels the span function with the first and last column (inclusive).
//
// Mode 2 samples pixel centres: row r is sampled at y = r + 0.5 and pixel (r, c) is inside
// when its centre (c + 0.5, r + 0.5) is inside by the winding number w under the rule. Mode 3
// adds every pixel that an edge touches. Boxes are (first row, end row, first column, end
// column) with exclusive ends.
//
// One converter per process, not re-entrant; nested paths save and restore it on a stack of
// 16 states. Faults raise kernel errors (module cvscan): 4197 memory exhausted, 4198 the save
// stack over- or underflowed, 4297 a call the state does not allow.
//
// Fill rules: 0 w odd; 1 (and any value outside 0 to 7) w != 0; 2 w > 0; 3 w < 0; 4 w even;
// 5 w = 0; 6 w <= 0; 7 w >= 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQRuns.h"

struct ZONE;

using CVSCAN_TPrepare = void (*)(int rule);
using CVSCAN_TFinish = void (*)();

// Set-up (once, by the renderer's start): row table of 4096 rows, clip (0, 4095, 0, 4095),
// flatness 1, the default zone, mode 2, early reject on. Later calls reset the same way.
void CVSCAN_init();
// 2 centre sampling, 3 touching pixels (other values are taken as 2).
void CVSCAN_set_mode(int mode);
int CVSCAN_get_mode();
// 4297 when a level above 0 is in force; otherwise the level (clamped to 0 .. 4) and the clip
// again (a level above 0 forces mode 2).
void CVSCAN_set_antialias(int level);
void CVSCAN_set_early_reject(int on);
// Dropout control of centre sampling (mode 2), for glyphs: with it on, a part of the shape too
// thin to hold a pixel centre still has a pixel. Where the inside between two crossings of a
// row's centre line holds no pixel centre, the pixel under the middle of that stretch is set;
// and so where the inside between two crossings of a column's centre line holds none (a
// stroke thinner than a pixel across the rows). The setting stays until changed and is saved
// and restored with the converter's state; it answers the previous setting.
int CVSCAN_set_dropout(int on);
void CVSCAN_set_grid(double xStep, double xOrigin, double yStep, double yOrigin);
void CVSCAN_clear_grid();
void CVSCAN_set_flatness(double tolerance);
void CVSCAN_set_clip(int y0, int y1, int x0, int x1);
void CVSCAN_start_clip(int y0, int y1, int x0, int x1);  // set_clip, then flatness 1
void CVSCAN_intersect_clip(int y0, int y1, int x0, int x1);
void CVSCAN_restore_clip();
void CVSCAN_full_clip();
void CVSCAN_get_clip(int* y0, int* y1, int* x0, int* x1);
// A null zone selects the default zone.
void CVSCAN_set_zone(ZONE* zone);

// Path input. NaN points are dropped (the current point stays); infinite and huge
// coordinates are clamped to +-1e15 before any arithmetic.
void CVSCAN_moveto(float x, float y);
void CVSCAN_lineto(float x, float y);
void CVSCAN_curveto(float x1, float y1, float x2, float y2, float x3, float y3);

// Scans the pending path with the installed functions, then discards it. A progress hook that
// answers non-zero (asked every 16 rows) stops the scan; the converter is empty afterwards.
void CVSCAN_scan(int rule);
void CVSCAN_fill(int rule, CVSCAN_TPrepare prepare, LWQ_TRowFunction row, LWQ_TSpanFunction span,
                 CVSCAN_TFinish finish);
// True when the pending path is one closed contour of four sides along the pixel grid (whole
// coordinates, no grid, centre sampling without anti-aliasing) and the rule is the odd or the
// non-zero rule: its pixels are then exactly its box within the clip, given in the four ends
// (exclusive; possibly empty). The path stays pending.
bool CVSCAN_pending_rectangle(int rule, int* y0, int* y1, int* x0, int* x1);
// The runs as a run list in absolute rows and columns, with the progress hook switched off;
// a clip outside rows 0 .. 65535 or columns 0 .. 65536 raises 4297 (the lists are 16-bit).
LWQ_TRunList* CVSCAN_fill_runs(int rule);
// The runs as a run-list bitmap (kind 1, value 255) over their bounding box, returned in the
// four ends (exclusive; an empty path gives an empty box and an empty list).
LWQ_TBitmap* CVSCAN_fill_run_bitmap(int rule, int* y0, int* y1, int* x0, int* x1);
// Paints the runs into a one-bit bitmap (a run list is flattened first): set when paint is 1,
// cleared otherwise. 1 and the touched box (inclusive ends) when any run came, else 0.
int CVSCAN_fill_into_bitmap(LWQ_TBitmap* bitmap, int rule, int* y0, int* y1, int* x0, int* x1, int paint);

// The head of the block CVSCAN_take_bitmap answers: the block's size in bytes, the two origin
// fields (0; the caller places its origin in them), the clip's width and height; then height
// rows of width bytes, 255 inside and 0 outside, the clip's first row first.
struct CVSCAN_BITMAP {
  std::uint64_t size;
  std::int32_t origin_v, origin_h;
  std::int32_t width, height;
};
// The pending path under the rule as such a block over the clip (free it with std::free), the
// progress hook switched off; null when the block would pass 2^40 bytes. The path is consumed.
std::uint8_t* CVSCAN_take_bitmap(int rule);

void CVSCAN_discard();
void CVSCAN_discard_each();
// Whether the converter holds a path (or given runs) not yet scanned.
bool CVSCAN_has_pending();
// The dropout control's setting (CVSCAN_set_dropout).
int CVSCAN_get_dropout();
// With edges off, the path input goes to the dropout control alone: its segments count and
// decide what the control adds as ever, but they set no pixel of their own (a shape whose
// pixels come as given runs instead). On by default; kept until changed, not saved with the
// state; answers the previous setting.
int CVSCAN_set_edges(int on);
// Pixels of a shape scanned earlier (count triples of row, first column and last column,
// moved by dy and dx), set inside by the next scan along with the pending path's own pixels.
// Those outside the clip of that scan are dropped.
void CVSCAN_add_runs(const std::int32_t* runs, std::size_t count, int dy, int dx);

// keepPath 1 also sets the pending path aside for a nested one; a save and its restore use
// the same keepPath.
void CVSCAN_save(int keepPath);
void CVSCAN_restore(int keepPath);
// Saved states (for tests and diagnostics).
int CVSCAN_save_depth();

// The scan converter's path input from a contour walk (`CNT_walk_matrix` callbacks): each
// contour is closed back to its start when the next one begins or at `Close`. One walk at a
// time (the converter itself is process-wide); set `open` to false before a walk.
struct CVSCAN_PathFeed {
  static inline bool open = false;
  static inline double sx = 0, sy = 0;
  static void Move(double x, double y) {
    Close();
    CVSCAN_moveto(float(x), float(y));
    sx = x, sy = y, open = true;
  }
  static void Line(double x, double y) { CVSCAN_lineto(float(x), float(y)); }
  static void Curve(double x1, double y1, double x2, double y2, double x3, double y3) {
    CVSCAN_curveto(float(x1), float(y1), float(x2), float(y2), float(x3), float(y3));
  }
  static void Close() {
    if (open) CVSCAN_lineto(float(sx), float(sy));
    open = false;
  }
};

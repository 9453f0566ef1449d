// The renderer's state, its save stack, the output set-ups, the options and the drawing
// primitives. The path of an attribute goes through the contours' render feed: a fill maps the
// points to scan pixels itself and hands them to the scan converter; a stroke gives user points
// to the shared stroke pipeline, whose outline comes out in scan pixels (the pipeline's matrix)
// and is filled non-zero.
#include "tools/render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>

#include "ZADaduBase/LWQContour.h"
#include "ZADaduBase/LWQMulDiv.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/bmpcomp.h"
#include "compositing/clutcomp.h"
#include "compositing/compo.h"
#include "compositing/cvscan.h"
#include "compositing/mask.h"
#include "compositing/micm.h"
#include "compositing/patrender.h"
#include "compositing/pdfcomp.h"
#include "compositing/rgbacomp.h"
#include "compositing/visu.h"
#include "containers/rgblut.h"
#include "model/attr.h"
#include "model/paint.h"
#include "model/cntobj.h"
#include "model/ink.h"
#include "model/object.h"
#include "model/paintattr.h"
#include "model/render_format.h"
#include "model/superclass.h"
#include "document/settings.h"
#include "tools/attrtools.h"
#include "tools/contour.h"
#include "tools/glyphcache.h"
#include "tools/krnexit.h"
#include "tools/proofwin.h"
#include "tools/render_state.h"
#include "tools/rendercontext.h"
#include "tools/seprec.h"

namespace {

constexpr const char* kModule = "render";

bool gInitialised = false;

// Slot cache: rows 0 (no cache level) and 1-4 (levels 0-3), three slots each.
constexpr int kSlotRows = 5, kSlots = 3;
// Palette window buffers and their palettes (the caller's).
std::map<const VISU_BUFFER*, const std::uint32_t*> gPaletteBuffers;

// The open sub-path of a fill (ScanClose below).
struct SubPath {
  bool open = false;
  float x = 0, y = 0, lastX = 0, lastY = 0;
};

// The thinnest line of aliased output (ThinPath below): the stroke's points in scan pixels.
struct ThinPath {
  LWQ_TMatrix scan;
  bool open = false;
  double sx = 0, sy = 0, x = 0, y = 0;  // the contour's start and the current point, in pixels
};

// What a render writes here, one per render context (the calling thread's render): the state
// and its save stack, the slot cache, the paint and alpha tables, the contours' feed, the
// open sub-path of a fill and of the thinnest line, and the replacement mode.
struct Part {
  RENDER_STATE state;
  std::array<RENDER_SAVED, kRENDER_StackDepth> stack;
  int depth = 0;
  RENDER_SLOT_ENTRY slots[kSlotRows][kSlots];
  std::uint8_t paintTable[256];
  std::uint8_t alphaTable[256];
  CNT_RENDER_FEED feed;
  SubPath sub;
  ThinPath thin;
  int replacementMode = 0;
  // A context's cached slot bitmaps go with it (the process's are given back at the kernel's
  // exit, ReleaseAtExit).
  ~Part() {
    for (auto& row : slots)
      for (RENDER_SLOT_ENTRY& e : row) LWQ_BitmapFree(&e.bitmap);
    // A worker's glyph cache kept by a hold that outlived its last render goes with it too.
    delete state.glyphCache;
  }
};
Part& R() { return RENDER_context_part<Part>(kRENDER_PartRender); }

void InitialSaved(RENDER_SAVED* s) {
  *s = RENDER_SAVED{};
  s->context = -1;
  s->strokeValue = 1.0;
  s->paintFilter = 1;
  s->fullWindowMode = 1;
  s->overrideValue = -1.0;
}

int Round(double v) { return static_cast<int>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

// ---------------------------------------------------------------- path sinks
// The scan converter takes edges as they come: every sub-path of a fill is closed here, at
// its close, at the next move and before the fill.
void ScanClose(void*) {
  SubPath& p = R().sub;
  if (p.open && (p.lastX != p.x || p.lastY != p.y)) CVSCAN_lineto(p.x, p.y);
  p.open = false;
}
void ScanMove(void*, float x, float y) {
  ScanClose(nullptr);
  CVSCAN_moveto(x, y);
  R().sub = SubPath{true, x, y, x, y};
}
void ScanLine(void*, float x, float y) {
  CVSCAN_lineto(x, y);
  SubPath& p = R().sub;
  p.lastX = x;
  p.lastY = y;
}
void ScanCurve(void*, float x1, float y1, float x2, float y2, float x3, float y3) {
  CVSCAN_curveto(x1, y1, x2, y2, x3, y3);
  SubPath& p = R().sub;
  p.lastX = x3;
  p.lastY = y3;
}
// A fill path has no open end: an open contour reaching it is a fault of the caller.
void ScanEndOpen(void*) { LWQ_Raise(kModule, __LINE__, 4297); }
void StrokeMove(void*, float x, float y) { LWQ_ContourMoveTo(x, y); }
void StrokeLine(void*, float x, float y) { LWQ_ContourLineTo(x, y); }
void StrokeCurve(void*, float x1, float y1, float x2, float y2, float x3, float y3) {
  LWQ_ContourCurveTo(x1, y1, x2, y2, x3, y3);
}
void StrokeClose(void*) { LWQ_ContourClose(); }
void StrokeEndOpen(void*) { LWQ_ContourEndOpen(); }
// The stroke outline into the scan converter.
void OutlineMove(float x, float y, void*) { ScanMove(nullptr, x, y); }
void OutlineLine(float x, float y, void*) { ScanLine(nullptr, x, y); }
void OutlineClose(void*) { ScanClose(nullptr); }
void EngineWidth(void*, double w) { LWQ_ContourSetWidthScaled(w); }

// The thinnest line of aliased output (a stroke thinner than a pixel, RENDER_set_stroke): in
// each column that a segment running more across than down passes, the one pixel whose centre
// lies within half a pixel of it vertically (in each row for a segment running more down than
// across, horizontally), as raster devices draw their thinnest lines. Each segment goes to
// the scan converter, which samples pixel centres meanwhile, as the parallelogram that reaches
// half a pixel to either side of it along the shorter axis, turned so that every one winds the
// same way (the non-zero rule joins them); curves are flattened to a quarter of a pixel first.
// The points come in user units and are mapped to scan pixels here.
void ThinSegment(double x0, double y0, double x1, double y1) {
  const double dx = x1 - x0, dy = y1 - y0;
  if (!(std::isfinite(dx) && std::isfinite(dy)) || (dx == 0 && dy == 0)) return;
  const bool across = std::fabs(dx) >= std::fabs(dy);
  const double ox = across ? 0 : 0.5, oy = across ? 0.5 : 0;
  double q[8] = {x0 - ox, y0 - oy, x1 - ox, y1 - oy, x1 + ox, y1 + oy, x0 + ox, y0 + oy};
  // The sign of the parallelogram's area is that of the cross product of the segment and the
  // offset: every one is turned to wind positively.
  if (dx * (2 * oy) - dy * (2 * ox) < 0) {
    std::swap(q[2], q[6]);
    std::swap(q[3], q[7]);
  }
  CVSCAN_moveto(float(q[0]), float(q[1]));
  for (int i = 1; i < 4; ++i) CVSCAN_lineto(float(q[2 * i]), float(q[2 * i + 1]));
  CVSCAN_lineto(float(q[0]), float(q[1]));
}
void ThinTo(ThinPath& t, double x, double y) {
  if (t.open) ThinSegment(t.x, t.y, x, y);
  t.x = x;
  t.y = y;
}
void ThinMove(void*, float x, float y) {
  ThinPath& t = R().thin;
  double px, py;
  LWQ_MatrixApply(&t.scan, x, y, &px, &py);
  t.open = true;
  t.sx = t.x = px;
  t.sy = t.y = py;
}
void ThinLine(void*, float x, float y) {
  ThinPath& t = R().thin;
  double px, py;
  LWQ_MatrixApply(&t.scan, x, y, &px, &py);
  ThinTo(t, px, py);
}
void ThinCurve(void*, float x1, float y1, float x2, float y2, float x3, float y3) {
  ThinPath& t = R().thin;
  double p[6];
  LWQ_MatrixApply(&t.scan, x1, y1, &p[0], &p[1]);
  LWQ_MatrixApply(&t.scan, x2, y2, &p[2], &p[3]);
  LWQ_MatrixApply(&t.scan, x3, y3, &p[4], &p[5]);
  const float q[8] = {float(t.x),  float(t.y),  float(p[0]), float(p[1]),
                      float(p[2]), float(p[3]), float(p[4]), float(p[5])};
  LWQ_BezierFlatten(
      q, [](float x, float y, void* path) { ThinTo(*static_cast<ThinPath*>(path), x, y); }, &t, 0.25);
  if (t.x != p[4] || t.y != p[5]) ThinTo(t, p[4], p[5]);
}
void ThinClose(void*) {
  ThinPath& t = R().thin;
  if (t.open) ThinTo(t, t.sx, t.sy);
  t.open = false;
}
void ThinEndOpen(void*) { R().thin.open = false; }
// The scan converter's mode back after the paths of a thin line.
void EndThinLine() {
  if (R().state.thinSavedMode) COMPO_set_scan_mode(R().state.thinSavedMode);
  R().state.thinSavedMode = 0;
  R().state.thinLine = 0;
}

void FreeSlotEntry(RENDER_SLOT_ENTRY* e) {
  if (!e) return;
  LWQ_BitmapFree(&e->bitmap);
  if (e->flags & kRENDER_SlotPermanent) {
    e->flags = kRENDER_SlotPermanent;
  } else {
    delete e;
  }
}

void ReleaseSlotEntry(RENDER_SLOT_ENTRY* e) {
  if (!e) return;
  if (e->flags & kRENDER_SlotPermanent)
    e->flags &= ~kRENDER_SlotInUse;
  else
    FreeSlotEntry(e);
}

void ReleaseCurrentSlots() {
  for (RENDER_SLOT_ENTRY*& e : R().state.s.slots) {
    ReleaseSlotEntry(e);
    e = nullptr;
  }
}

int ClampLevel(int level) { return std::clamp(level, 0, 4); }

// Window (shifted right by the level), anti-aliasing factor 2^level, the compositor told.
void SetClipWindow(int y0, int y1, int x0, int x1, int level) {
  COMPO_set_window(y0 >> level, y1 >> level, x0 >> level, x1 >> level);
  COMPO_set_aa_level(level);
  R().state.s.aaLevel = level;
}

// The output flag goes to the multi-ink output: sources with inks beyond its ink set are
// converted into the set's own space.
void OpenMultiInk(PBUF* buffer, const Compo_TInkSet* inks, int slot, int withAlpha, int level, int outputFlag = 0) {
  INK_use_composite_colours();
  R().state.s.type = kRENDER_MultiInk;
  R().state.s.context = slot;
  PDFCOMP_bind_buffer(buffer, inks, withAlpha, outputFlag ? 1 : 0);
  RENDER_forget_groups();
  SetClipWindow(buffer->y0, buffer->y1, buffer->x0, buffer->x1, level);
  PDFCOMP_set_aa_level(level);
}

}  // namespace

RENDER_STATE& RENDER_state() { return R().state; }

int RENDER_contour_fill_rule(int rule, const LWQ_TMatrix* transform) {
  const bool mirrors = transform && transform->a * transform->d - transform->b * transform->c < 0;
  switch (rule) {
    case 1:
      return 1;
    case 2:
      return mirrors ? 3 : 2;
    case 3:
      return mirrors ? 2 : 3;
    default:
      return 0;
  }
}

void RENDER_scan_move(float x, float y) { ScanMove(nullptr, x, y); }
void RENDER_scan_line(float x, float y) { ScanLine(nullptr, x, y); }
void RENDER_scan_curve(float x1, float y1, float x2, float y2, float x3, float y3) {
  ScanCurve(nullptr, x1, y1, x2, y2, x3, y3);
}
void RENDER_scan_close() { ScanClose(nullptr); }

double RENDER_mean_scale(const LWQ_TMatrix& m) {
  const double det = std::fabs(m.a * m.d - m.b * m.c);
  return std::sqrt(det);
}

void RENDER_window(int* y0, int* y1, int* x0, int* x1) { COMPO_get_window(y0, y1, x0, x1); }

// ---------------------------------------------------------------- life and stack

namespace {
bool gExitRegistered = false;
// At the kernel's exit: the slot bitmaps (current, saved and cached) go back.
void ReleaseAtExit(std::intptr_t) {
  gExitRegistered = false;
  for (int i = R().depth - 1; i >= 0; --i)
    for (RENDER_SLOT_ENTRY*& e : R().stack[static_cast<std::size_t>(i)].slots) {
      ReleaseSlotEntry(e);
      e = nullptr;
    }
  ReleaseCurrentSlots();
  RENDER_drop_glyph_cache();
  for (auto& row : R().slots)
    for (RENDER_SLOT_ENTRY& e : row) LWQ_BitmapFree(&e.bitmap);
  // The scratch buffers kept between renders go back to the pool too.
  VISU_drop_scratch();
}
}  // namespace

void RENDER_init() {
  if (!gExitRegistered) {
    gExitRegistered = true;
    KRN_add_exit_handler(&ReleaseAtExit, 0, 2);
  }
  MICM_init();
  RENDER_init_context();
  gPaletteBuffers.clear();
  RENDER_install_vignette_reader();
  gInitialised = true;
}

void RENDER_init_once() {
  if (!gInitialised) RENDER_init();
}

void RENDER_init_context() {
  CVSCAN_init();
  RENDER_drop_glyph_cache();
  MASK_reset();
  COMPO_reset();
  CLUTCOMP_reset();
  RGBACOMP_reset();
  BMPCOMP_reset();
  PDFCOMP_reset();
  for (auto& row : R().slots)
    for (RENDER_SLOT_ENTRY& e : row) {
      LWQ_BitmapFree(&e.bitmap);
      e = RENDER_SLOT_ENTRY{};
      e.flags = kRENDER_SlotPermanent;
    }
  InitialSaved(&R().state.s);
  R().state.active = 0;
  LWQ_MatrixIdentity(&R().state.transform);
  R().state.transformKind = 3;
  R().state.fillRule = 0;
  R().state.stroking = 0;
  R().state.contourObject = 0;
  R().state.strokeWidth = 0;
  R().state.stroke = nullptr;
  R().state.strokeBegun = 0;
  R().state.thinLine = 0;
  R().state.thinSavedMode = 0;
  R().depth = 0;
  for (int i = 0; i < 256; ++i) R().paintTable[i] = R().alphaTable[i] = static_cast<std::uint8_t>(i);
  COMPO_set_scan_mode(2);
  INK_use_composite_colours();
}

void RENDER_reset_for_tests() {
  CNT_set_render_feed(nullptr);
  for (int i = R().depth - 1; i >= 0; --i)
    for (RENDER_SLOT_ENTRY* e : R().stack[static_cast<std::size_t>(i)].slots) ReleaseSlotEntry(e);
  ReleaseCurrentSlots();
  if (R().state.s.context >= 0) MICM_close_slot(R().state.s.context);
  // Nothing of one test's renders reaches the next, the kept scratch buffers included.
  VISU_drop_scratch();
  PATRENDER_reset();
  RENDER_init();
}

void RENDER_push() {
  RENDER_init_once();
  // Every stack below is tested before anything is pushed, so a refused push leaves each
  // compositor, the geometry and the mask as they were.
  if (R().depth >= kRENDER_StackDepth || CLUTCOMP_depth() >= 16 || RGBACOMP_depth() >= 16 || BMPCOMP_depth() >= 16 ||
      PDFCOMP_depth() >= 16 || MASK_depth() >= 64 || COMPO_depth() >= kCOMPO_StackDepth || CVSCAN_save_depth() >= 16 ||
      PATRENDER_depth() >= kPATRENDER_StackDepth)
    LWQ_Raise(kModule, __LINE__, 4198);
  // An outermost render starts without the glyphs of an area whose holds have all ended.
  if (R().depth == 0) RENDER_begin_glyph_cache();
  // A nested render starts with no pattern current.
  PATRENDER_suspend();
  MASK_push();
  COMPO_push();
  CLUTCOMP_push();
  RGBACOMP_push();
  PDFCOMP_push();
  BMPCOMP_push();
  RENDER_SAVED& e = R().stack[static_cast<std::size_t>(R().depth++)];
  e = R().state.s;
  e.colourPlate = COMPO_colour_plate();
  // The current slot bitmaps move into the entry; the rest of the state is only saved: a
  // nested render chooses its own output.
  for (RENDER_SLOT_ENTRY*& slot : R().state.s.slots) slot = nullptr;
}

void RENDER_pop() {
  if (R().depth <= 0) LWQ_Raise(kModule, __LINE__, 4198);
  RENDER_SAVED& e = R().stack[static_cast<std::size_t>(--R().depth)];
  ReleaseCurrentSlots();
  // The glyphs kept by a render go with it, unless the renders of an area hold them.
  if (R().depth == 0 && RENDER_glyph_cache_unheld()) RENDER_drop_glyph_cache();
  // The thread's hint at the last child walked goes with the outermost render, so that the hint
  // of a thread that renders bands never outlives the render into a document changed since.
  if (R().depth == 0) OBJ_forget_last_child_hint();
  // A flush that never came: the multi-ink context of the nested render is closed here.
  if (R().state.s.type == kRENDER_MultiInk && R().state.s.context >= 0 && R().state.s.context != e.context)
    MICM_close_slot(R().state.s.context);
  BMPCOMP_pop();
  PDFCOMP_pop();
  RGBACOMP_pop();
  CLUTCOMP_pop();
  COMPO_pop();
  MASK_pop();
  PATRENDER_resume();
  R().state.s = e;
  // The colour tables the pushed render used: composite unless it had chosen a plate, so a
  // nested render never leaves its caller in other colours.
  INK_use_plate_colours(e.colourPlate);
  R().state.active = R().state.s.attribute != nullptr;
  RENDER_begin_path();
}

int RENDER_depth() { return R().depth; }

// ---------------------------------------------------------------- output set-up

namespace {
// The technical-separations setting is read on first use, and that first read rebuilds the
// separation lists (and with them the multi-ink tables): it happens before a context opens,
// never in the middle of a render.
void SettleSettings() { (void)IO_get_technical_separations(); }
}  // namespace

void RENDER_set_composite_buffer(PBUF* buffer, PTRA* inks, int withAlpha) {
  SettleSettings();
  RENDER_reset_options();
  if (!buffer) return;
  const int mode = SEP_get_mode();
  const int slot = MICM_open_slot(mode, inks ? inks : SEP_list(mode));
  if (slot < 0) LWQ_Raise(kModule, __LINE__, 4297);
  OpenMultiInk(buffer, MICM_slot_ink_set(slot), slot, withAlpha, 0);
}

void RENDER_set_composite_buffer_ex(PBUF* buffer, const Compo_TInkSet* inks, int mode, int withAlpha, int outputFlag) {
  SettleSettings();
  RENDER_reset_options();
  if (!buffer || !inks) return;
  const int slot = MICM_open_slot_copy(mode, inks);
  if (slot < 0) LWQ_Raise(kModule, __LINE__, 4297);
  OpenMultiInk(buffer, MICM_slot_ink_set(slot), slot, withAlpha, 0, outputFlag);
}

void RENDER_set_separation_buffer(PBUF* buffer, PTRA* inks, int aaLevel, int withAlpha) {
  SettleSettings();
  RENDER_reset_options();
  if (!buffer) return;
  const int mode = SEP_get_mode();
  const int slot = MICM_open_slot(mode, inks ? inks : SEP_list(mode));
  if (slot < 0) LWQ_Raise(kModule, __LINE__, 4297);
  OpenMultiInk(buffer, MICM_slot_ink_set(slot), slot, withAlpha, ClampLevel(aaLevel));
}

void RENDER_set_separation_buffer_ex(PBUF* buffer, PTRA*, int mode, int aaLevel) {
  SettleSettings();
  RENDER_reset_options();
  if (!buffer) return;
  // The mode's full compose environment (kind 2), with the alpha plane and the output flag.
  const Compo_TInkSet* inks = MICM_full_ink_set(mode, 2);
  if (!inks) LWQ_Raise(kModule, __LINE__, 4297);
  const int slot = MICM_open_slot_copy(mode, inks);
  if (slot < 0) LWQ_Raise(kModule, __LINE__, 4297);
  OpenMultiInk(buffer, MICM_slot_ink_set(slot), slot, 1, ClampLevel(aaLevel), 1);
}

void RENDER_mark_palette_buffer(VISU_BUFFER* buffer, const std::uint32_t* palette) {
  if (!buffer) return;
  if (palette)
    gPaletteBuffers[buffer] = palette;
  else
    gPaletteBuffers.erase(buffer);
}

int RENDER_buffer_has_palette(const VISU_BUFFER* buffer) { return buffer && gPaletteBuffers.count(buffer) ? 1 : 0; }

void RENDER_set_window_buffer(VISU_BUFFER* buffer) {
  RENDER_reset_options();
  if (!buffer) return;
  R().state.s.type = RENDER_buffer_has_palette(buffer) ? kRENDER_Clut : kRENDER_Rgba;
  RENDER_set_window_output(buffer, 0);
}

void RENDER_set_window_output(VISU_BUFFER* buffer, int aaLevel) {
  // Like every output set-up it starts from the default options, with or without a buffer.
  RENDER_reset_options();
  if (!buffer) return;
  const int level = ClampLevel(aaLevel);
  const bool palette = RENDER_buffer_has_palette(buffer);
  if (palette && level > 0) LWQ_Raise(kModule, __LINE__, 4297);
  R().state.s.window = buffer;
  R().state.s.type = palette ? kRENDER_Clut : kRENDER_Rgba;
  // The proof window's level, four times, is the least size of the sized scratch buffer.
  if (const int proof = PROOFWIN_get_level(); proof > 0) VISU_min_scratch(static_cast<std::size_t>(proof) * 4);
  INK_use_composite_colours();
  if (palette) {
    RGBACOMP_set_buffer(nullptr);
    CLUTCOMP_set_buffer(buffer, gPaletteBuffers.find(buffer)->second);
  } else {
    CLUTCOMP_set_buffer(nullptr, nullptr);
    RGBACOMP_set_buffer(buffer);
    RGBACOMP_set_source_shift(level);
  }
  SetClipWindow(buffer->y0, buffer->y1, buffer->x0, buffer->x1, level);
}

void RENDER_set_bitmap_output(LWQ_TBitmap* bitmap, OBJ* object, ATTR* attribute, int aaLevel, int) {
  RENDER_reset_options();
  if (!bitmap) return;
  const int level = ClampLevel(aaLevel);
  R().state.s.type = kRENDER_Bitmap;
  const int value = bitmap->kind == kLWQ_BitmapBits ? 1 : 255;
  // Without an object every paint selects the fill value too (a plain begin would select 0 at
  // the first paint and draw nothing).
  BMPCOMP_begin_for_object(bitmap, object, attribute, value);
  if (!object) BMPCOMP_set_fill(value);
  SetClipWindow(bitmap->firstRow, bitmap->lastRow + 1, bitmap->firstColumn, bitmap->lastColumn + 1, level);
}

void RENDER_flush() {
  switch (R().state.s.type) {
    case kRENDER_Rgba:
      RGBACOMP_flush();
      break;
    case kRENDER_Clut:
      CLUTCOMP_flush();
      break;
    case kRENDER_MultiInk:
      PDFCOMP_finish();
      if (R().state.s.context >= 0) MICM_close_slot(R().state.s.context);
      R().state.s.context = -1;
      break;
    case kRENDER_Bitmap:
      BMPCOMP_end();
      break;
    default:
      break;
  }
  ReleaseCurrentSlots();
}

// ---------------------------------------------------------------- options

void RENDER_reset_options() {
  RENDER_SAVED& s = R().state.s;
  s.alphaMode = 0;
  s.alphaValue = 0.0;
  s.overrideList = nullptr;
  s.overrideValue = -1.0;
  s.overrideRecord = nullptr;
  const int withoutPattern = s.targeting.withoutPattern;
  s.targeting = RENDER_TARGETING{};
  s.targeting.withoutPattern = withoutPattern;
  s.strokeValue = 1.0;
  s.fullWindowVignettes = 0;
  s.fullWindowMode = 1;
  s.composerFlag = 0;
  s.displayList = nullptr;
  s.displayListOptions = nullptr;
  s.coverage = 0;
}

void RENDER_set_coverage(int on) { R().state.s.coverage = on ? 1 : 0; }
int RENDER_is_coverage() { return R().state.s.coverage; }

void RENDER_set_target(OBJ* object, ATTR* attribute) {
  RENDER_TARGETING& t = R().state.s.targeting;
  t.object = object;
  t.attribute = attribute;
  t.stopped = 0;
  t.selective = 1;
}
void RENDER_set_target_callback(RENDER_TTargetCallback callback) {
  R().state.s.targeting.callback = callback;
  R().state.s.targeting.selective = 1;
}
void RENDER_set_stop_at_target(int on) {
  R().state.s.targeting.stopAtTarget = on;
  R().state.s.targeting.stopped = 0;
  R().state.s.targeting.selective = 1;
}
void RENDER_set_draw_target(int on) {
  R().state.s.targeting.drawTarget = on;
  R().state.s.targeting.selective = 1;
}
void RENDER_set_target_all(OBJ* object, ATTR* attribute, RENDER_TTargetCallback callback, int stop, int draw,
                           int discardMask) {
  RENDER_TARGETING& t = R().state.s.targeting;
  t.object = object;
  t.attribute = attribute;
  t.callback = callback;
  t.stopAtTarget = stop;
  t.drawTarget = draw;
  t.discardMask = discardMask;
  t.stopped = 0;
  t.selective = 1;
}
void RENDER_set_object_filter(RENDER_TObjectFilter filter, void* data) {
  R().state.s.targeting.filter = filter;
  R().state.s.targeting.filterData = data;
  R().state.s.targeting.selective = 1;
}
void RENDER_set_target_subtree_only(int on) {
  R().state.s.targeting.subtreeOnly = on;
  R().state.s.targeting.selective = 1;
}
void RENDER_set_selection_filter(int filter) {
  R().state.s.targeting.selectionFilter = filter;
  R().state.s.targeting.selective = 1;
}
void RENDER_set_discard_target_mask(int on) {
  R().state.s.targeting.discardMask = on;
  R().state.s.targeting.selective = 1;
}
void RENDER_set_target_without_pattern(int on) {
  R().state.s.targeting.withoutPattern = on;
  R().state.s.targeting.selective = 1;
}
void RENDER_set_stroke_value(double value) {
  R().state.s.strokeValue = value;
  R().state.s.targeting.selective = 1;
}
void RENDER_set_paint_filter(int mode) { R().state.s.paintFilter = mode; }
int RENDER_get_paint_filter() { return R().state.s.paintFilter; }
void RENDER_set_settings(RENDER_SETTINGS* settings) {
  R().state.s.settings = settings;
  if (settings) TEXT_set_level(settings->level);
}
RENDER_SETTINGS* RENDER_get_settings() { return R().state.s.settings; }
RENDER_SETTINGS* RENDER_conversion() {
  static RENDER_SETTINGS conversion;
  SETTINGS_init(&conversion, 8, 0, 0, 0);
  return &conversion;
}
int TEXT_set_level(int level) { return std::exchange(R().state.s.textLevel, level); }
int TEXT_get_level() { return R().state.s.textLevel; }
int RENDER_set_full_window_vignettes(int on) { return std::exchange(R().state.s.fullWindowVignettes, on); }
int RENDER_set_full_window_mode(int value) { return std::exchange(R().state.s.fullWindowMode, value); }
int RENDER_set_composer_flag(int value) { return std::exchange(R().state.s.composerFlag, value); }
void* RENDER_set_display_list(void* list) { return std::exchange(R().state.s.displayList, list); }
RENDER_PARAMS* RENDER_set_display_list_options(RENDER_PARAMS* options) {
  return std::exchange(R().state.s.displayListOptions, options);
}
int RENDER_set_alpha_mode(int mode, double value, double* previousValue) {
  if (previousValue) *previousValue = R().state.s.alphaValue;
  R().state.s.alphaValue = value;
  return std::exchange(R().state.s.alphaMode, mode);
}
void* RENDER_set_alpha_override(void* list, double value, void* record, double* previousValue, void** previousRecord) {
  if (previousValue) *previousValue = R().state.s.overrideValue;
  if (previousRecord) *previousRecord = R().state.s.overrideRecord;
  R().state.s.overrideValue = value;
  R().state.s.overrideRecord = record;
  return std::exchange(R().state.s.overrideList, list);
}
int RENDER_get_alpha_override(void** list, double* value, void** record) {
  const RENDER_SAVED& s = R().state.s;
  const bool set = s.overrideList != nullptr;
  if (list) *list = set ? s.overrideList : nullptr;
  if (value) *value = set ? s.overrideValue : -1.0;
  if (record) *record = set ? s.overrideRecord : nullptr;
  return set ? 1 : 0;
}

// ---------------------------------------------------------------- queries

int RENDER_get_compositor_type() { return R().state.s.type; }
int RENDER_get_multi_ink_context() { return R().state.s.context; }
int RENDER_is_multi_ink() { return R().state.s.type == kRENDER_MultiInk; }
int RENDER_get_environment() {
  if (R().state.s.type == kRENDER_MultiInk && R().state.s.context >= 0) {
    const int mode = MICM_slot_mode(R().state.s.context);
    if (mode >= 0) return mode;
  }
  return SEP_get_mode();
}
int RENDER_is_rgba() { return R().state.s.type == kRENDER_Rgba; }
// No set-up selects the selection compositor (type 3).
int RENDER_is_selection() { return R().state.s.type == 3; }
int RENDER_is_constant_selection() { return 0; }
int RENDER_is_technical_filter() { return R().state.s.paintFilter == 2; }
int RENDER_is_stroking() { return R().state.stroking; }
int RENDER_attribute_active() { return R().state.active; }
int RENDER_get_full_window_mode() { return R().state.s.fullWindowVignettes ? R().state.s.fullWindowMode : 0; }
int RENDER_full_window_vignettes() { return R().state.s.fullWindowVignettes; }
int RENDER_get_composer_flag() { return R().state.s.composerFlag; }

int RENDER_replacement_mode() { return R().replacementMode; }
int RENDER_set_replacement_mode(int on) { return std::exchange(R().replacementMode, on ? 1 : 0); }
void* RENDER_get_display_list() { return R().state.s.displayList; }
bool RENDER_get_display_list(void** list, RENDER_PARAMS** options) {
  if (list) *list = R().state.s.displayList;
  if (options) *options = R().state.s.displayList ? R().state.s.displayListOptions : nullptr;
  return R().state.s.displayList != nullptr;
}
int RENDER_output_quality() { return R().state.s.settings && (R().state.s.settings->format_flags & 4) ? 1 : 0; }
int RENDER_emulates_thin_lines() { return !RENDER_output_quality() && !R().state.stroking; }
int RENDER_target_below_top_parent() {
  const RENDER_TARGETING& t = R().state.s.targeting;
  OBJ* target = t.object ? t.object : (t.attribute ? ATTR_get_owner(t.attribute) : nullptr);
  if (!target || !R().state.s.top) return 0;
  OBJ* parent = OBJ_get_parent(R().state.s.top);
  return parent && parent != target && OBJ_is_descendant_of(parent, target) ? 1 : 0;
}
void RENDER_get_transform(LWQ_TMatrix* matrix, int* kind) {
  if (matrix) *matrix = R().state.transform;
  if (kind) *kind = R().state.transformKind;
}
LWQ_TMatrix RENDER_matrix() {
  return R().state.transformKind == 3 ? LWQ_TMatrix{0, 0, 1, 0, 0, 1} : R().state.transform;
}
double RENDER_line_scale() {
  const LWQ_TMatrix m = RENDER_matrix();
  return std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
}
int RENDER_new_window_like_output(VISU_BUFFER** out) {
  VISU_BUFFER* w = R().state.s.window;
  *out = w ? VISU_new(w->y0, w->y1, w->x0, w->x1) : nullptr;
  if (*out) VISU_fill_zero(*out);
  return *out ? 1 : 0;
}
VISU_BUFFER* RENDER_get_window_buffer() { return R().state.s.window; }
int RENDER_get_fill_rule() { return R().state.fillRule; }
int RENDER_get_aa_level() { return R().state.s.aaLevel; }
RENDER_TARGETING* RENDER_targeting() { return &R().state.s.targeting; }
int RENDER_inside_definition() { return R().state.s.insideDefinition; }
int RENDER_set_inside_definition(int on) { return std::exchange(R().state.s.insideDefinition, on); }

// ---------------------------------------------------------------- drawing primitives

OBJ* RENDER_set_object(OBJ* object, int setTop) {
  R().state.s.object = object;
  if (setTop) R().state.s.top = object;
  return R().state.s.top;
}
OBJ* RENDER_get_object() { return R().state.s.object; }
OBJ* RENDER_get_top_object() { return R().state.s.top; }
void RENDER_set_attribute(ATTR* attribute) { R().state.s.attribute = attribute; }
ATTR* RENDER_get_attribute() { return R().state.s.attribute; }

namespace {
bool PaintHeld(const PAINTREF* r) { return r && r->paint && r->paint->paint; }
}  // namespace

void RENDER_begin_attribute(ATTR* attribute) {
  if (!attribute) {
    R().state.active = 0;
    return;
  }
  PAINTREF* ref = ATTR_get_paint_ref(attribute);
  void* stroke = ATTR_get_stroke(attribute);
  void* definition = ATTR_get_definition_ref(attribute);
  // A paint reference draws only when its paint passes the filter and can be made current; a
  // mask attribute without paint is always drawn, and so, in a coverage render, is a paint
  // reference that holds no paint (a pattern cell whose shape the fill's paint paints).
  if (ref && !RENDER_paint_passes_filter(ref) && !(R().state.s.coverage && !PaintHeld(ref))) {
    R().state.active = 0;
    return;
  }
  EndThinLine();
  R().state.s.attribute = attribute;
  R().state.s.direct = 0;
  R().state.active = 1;
  if (ref) RENDER_set_paint(ref);
  if (definition) RENDER_set_pattern(definition);
  if (stroke && static_cast<STROKE*>(stroke)->width >= 0) RENDER_set_stroke(static_cast<STROKE*>(stroke), -1.0);
  RENDER_begin_path();
}

namespace {
int BeginFill(ATTR* attribute, bool withPattern) {
  PAINTREF* ref = attribute ? ATTR_get_paint_ref(attribute) : nullptr;
  const bool shapeOnly = ref && R().state.s.coverage && !PaintHeld(ref);
  if (!ref || (!shapeOnly && !RENDER_paint_passes_filter(ref))) {
    R().state.active = 0;
    return 0;
  }
  EndThinLine();
  R().state.s.attribute = attribute;
  R().state.s.direct = 1;
  R().state.active = 1;
  RENDER_set_paint(ref);
  if (withPattern) {
    if (void* definition = ATTR_get_definition_ref(attribute)) RENDER_set_pattern(definition);
  }
  RENDER_begin_path();
  return 1;
}
}  // namespace

int RENDER_begin_fill_attribute(ATTR* attribute) { return BeginFill(attribute, true); }
int RENDER_begin_fill_attribute_plain(ATTR* attribute) { return BeginFill(attribute, false); }

void RENDER_begin_path() {
  ATTR* a = R().state.s.attribute;
  OBJ* owner = a && ATTR_get_owner(a) ? ATTR_get_owner(a) : R().state.s.object;
  STROKE* stroke = a ? static_cast<STROKE*>(ATTR_get_stroke(a)) : nullptr;
  if (stroke && stroke->width < 0) stroke = nullptr;
  LWQ_TMatrix scan;
  COMPO_get_scan_transform(&scan);
  R().feed = CNT_RENDER_FEED{};
  R().feed.no_clip = 1;
  R().feed.visible = nullptr;
  if (R().state.s.direct || !stroke) {
    R().state.stroking = 0;
    int rule = 0;
    if (owner && OBJ_is_cntobj(owner)) {
      rule = RENDER_contour_fill_rule(CNTOBJ_of(owner)->fill_rule, &scan);
    } else if (owner && OBJ_is_textobj(owner)) {
      rule = 1;
    }
    R().state.fillRule = rule;
    RENDER_set_transform(&scan);
    R().feed.path = CNT_PATH_SINK{ScanMove, ScanLine, ScanCurve, ScanClose, ScanEndOpen, nullptr};
    R().feed.stroking = 0;
    R().feed.mapping = R().state.transformKind == 3 ? 0 : (R().state.transformKind == 0 ? 2 : 1);
    R().feed.device = scan;
  } else if (R().state.thinLine) {
    // The thinnest line: its parallelograms filled by pixel centres (see ThinSegment).
    R().state.stroking = 0;
    R().state.fillRule = 1;
    RENDER_set_transform(nullptr);
    R().thin = ThinPath{};
    R().thin.scan = scan;
    if (!R().state.thinSavedMode) {
      R().state.thinSavedMode = COMPO_get_scan_mode();
      COMPO_set_scan_mode(2);
    }
    R().feed.path = CNT_PATH_SINK{ThinMove, ThinLine, ThinCurve, ThinClose, ThinEndOpen, nullptr};
    R().feed.stroking = 1;
    R().feed.mapping = 0;
  } else {
    R().state.stroking = 1;
    R().state.fillRule = 1;
    RENDER_set_transform(nullptr);
    R().feed.path = CNT_PATH_SINK{StrokeMove, StrokeLine, StrokeCurve, StrokeClose, StrokeEndOpen, nullptr};
    R().feed.stroking = 1;
    R().feed.mapping = 0;
    R().feed.set_width = EngineWidth;
    // The pipeline negates y on entry; its matrix flips back, then maps to scan pixels.
    const LWQ_TMatrix flip{0, 0, 1, 0, 0, -1};
    LWQ_TMatrix out;
    LWQ_MatrixConcat(&out, &flip, &scan);
    LWQ_ContourBeginTransformed(OutlineMove, OutlineLine, OutlineClose, &out, nullptr);
    R().state.strokeBegun = 1;
  }
  R().state.contourObject = owner && OBJ_is_cntobj(owner) ? 1 : 0;
  CNT_set_render_feed(&R().feed);
}

void RENDER_moveto(float x, float y) {
  if (R().feed.path.move) R().feed.path.move(nullptr, x, y);
}
void RENDER_lineto(float x, float y) {
  if (R().feed.path.line) R().feed.path.line(nullptr, x, y);
}
void RENDER_curveto(float x1, float y1, float x2, float y2, float x3, float y3) {
  if (R().feed.path.curve) R().feed.path.curve(nullptr, x1, y1, x2, y2, x3, y3);
}
void RENDER_closepath() {
  if (R().feed.path.close) R().feed.path.close(nullptr);
}

namespace {
// The pending path (a stroke's outline first) into the current compositor, or through the
// pattern renderer when one takes it.
void FillPending(int rule) {
  if (R().state.stroking) LWQ_ContourStroke(-1);
  ScanClose(nullptr);
  if (RENDER_has_pattern() && R().state.contourObject) {
    if (RENDER_fill_with_pattern(rule)) return;
  }
  COMPO_fill_path(rule);
}
}  // namespace

void RENDER_fill_path() {
  if (!R().state.active) {
    CVSCAN_discard();
    return;
  }
  ATTR* a = R().state.s.attribute;
  if (!a) LWQ_Raise(kModule, __LINE__, 4297);
  if (ATTR_is_mask(a) && !ATTR_get_paint_ref(a)) {
    if (R().state.stroking) LWQ_ContourStroke(-1);
    ScanClose(nullptr);
    if (R().state.s.targeting.discardMask && RENDER_target_below_top_parent())
      CVSCAN_discard();
    else
      MASK_intersect_path(R().state.fillRule);
    return;
  }
  FillPending(R().state.fillRule);
}

void RENDER_fill_window() {
  if (!R().state.active) return;
  if (!R().state.s.attribute) LWQ_Raise(kModule, __LINE__, 4297);
  int y0, y1, x0, x1;
  COMPO_get_scan_window(&y0, &y1, &x0, &x1);
  if (RENDER_has_pattern() && R().state.contourObject) {
    ScanMove(nullptr, float(x0), float(y0));
    ScanLine(nullptr, float(x1), float(y0));
    ScanLine(nullptr, float(x1), float(y1));
    ScanLine(nullptr, float(x0), float(y1));
    ScanClose(nullptr);
    if (!RENDER_fill_with_pattern(0)) COMPO_fill_path(0);
    return;
  }
  COMPO_fill_rect(y0, y1 - 1, x0, x1 - 1);
}

void RENDER_fill_path_and_end() {
  RENDER_fill_path();
  if (R().state.active) RENDER_end_attribute();
}

void RENDER_fill_window_and_end() {
  RENDER_fill_window();
  if (R().state.active) RENDER_end_attribute();
}

void RENDER_end_attribute() {
  if (R().state.active && !R().state.s.attribute) LWQ_Raise(kModule, __LINE__, 4297);
  EndThinLine();
  STROKE_free_vignette_state();
  RENDER_set_pattern(nullptr);
  R().state.s.attribute = nullptr;
  R().state.active = 0;
  ReleaseCurrentSlots();
}

void RENDER_end_transparent_attribute() {
  // The reference is read before the attribute ends: ending clears the current attribute.
  ATTR* a = R().state.s.attribute;
  PAINTREF* reference = a ? ATTR_get_paint_ref(a) : nullptr;
  if (R().state.active) RENDER_end_attribute();
  RENDER_end_group(reference);
}

void RENDER_abort_attribute() {
  R().state.s.attribute = nullptr;
  R().state.active = 0;
  if (R().state.stroking) LWQ_ContourEndOpen();
  R().sub.open = false;
  CVSCAN_discard();
  EndThinLine();
}

void RENDER_begin_hairline() {
  LWQ_ContourSetStroke(0.5, 1, 2, 10);
  LWQ_ContourSetScale(1.0);
  R().state.s.strokeValue = 1.0;
  R().state.stroking = 1;
  R().state.fillRule = 1;
  LWQ_TMatrix flip{0, 0, 1, 0, 0, -1};
  // Hairlines are given in scan pixels: the pipeline only flips back.
  LWQ_ContourBeginTransformed(OutlineMove, OutlineLine, OutlineClose, &flip, nullptr);
  R().feed = CNT_RENDER_FEED{};
  R().feed.path = CNT_PATH_SINK{StrokeMove, StrokeLine, StrokeCurve, StrokeClose, StrokeEndOpen, nullptr};
  R().feed.stroking = 1;
  R().feed.no_clip = 1;
  CNT_set_render_feed(&R().feed);
}

void RENDER_set_transform(const LWQ_TMatrix* m) {
  if (!m) {
    LWQ_MatrixIdentity(&R().state.transform);
    R().state.transformKind = 3;
    return;
  }
  R().state.transform = *m;
  if (m->b != 0 || m->c != 0)
    R().state.transformKind = 0;
  else if (m->a == 1 && m->d == 1 && m->tx == 0 && m->ty == 0)
    R().state.transformKind = 3;
  else if (m->a > 0 && m->d > 0)
    R().state.transformKind = 2;
  else
    R().state.transformKind = 1;
}

void RENDER_use_device_transform() {
  LWQ_TMatrix scan;
  COMPO_get_scan_transform(&scan);
  RENDER_set_transform(&scan);
}

void RENDER_transform_point(LWQ_FPoint p, float* x, float* y) {
  const LWQ_TMatrix& m = R().state.transform;
  switch (R().state.transformKind) {
    case 3:
      *x = p.x;
      *y = p.y;
      break;
    case 0:
      *x = static_cast<float>(m.tx + m.a * p.x + m.c * p.y);
      *y = static_cast<float>(m.ty + m.b * p.x + m.d * p.y);
      break;
    default:
      *x = static_cast<float>(m.tx + m.a * p.x);
      *y = static_cast<float>(m.ty + m.d * p.y);
  }
}

void RENDER_set_fill_rule(int code) { R().state.fillRule = code; }

void RENDER_set_alpha(double a, double b) {
  switch (R().state.s.type) {
    case kRENDER_Rgba:
      RGBACOMP_set_opacity(Round(a * b * 255));
      break;
    case kRENDER_Clut:
      CLUTCOMP_set_opacity(Round(a * b * 255));
      break;
    case kRENDER_MultiInk: {
      const int shape = Round(b * 255), opacity = Round(a * 255);
      if (shape != 255) PDFCOMP_set_opacity(shape, 1);
      if (opacity != 255) PDFCOMP_set_opacity(opacity, 0);
      break;
    }
    default:
      break;
  }
}

void RENDER_set_palette_colour(int colour, int alpha) {
  switch (R().state.s.type) {
    case kRENDER_Rgba: {
      // The kernel colour table's colour, each component through the opacity's products; before
      // the table exists, grey levels.
      alpha = std::clamp(alpha, 0, 255);
      std::uint16_t rgb[3] = {std::uint16_t(colour & 0xFF), std::uint16_t(colour & 0xFF), std::uint16_t(colour & 0xFF)};
      if (CLUT_count() > 0) CLUT_get_index(colour, &rgb[0], &rgb[1], &rgb[2]);
      const std::uint8_t* products = COMPO_opacity_table(alpha);
      RGBACOMP_set_colour(products[std::min<int>(rgb[0], 255)], products[std::min<int>(rgb[1], 255)],
                          products[std::min<int>(rgb[2], 255)], alpha, 0);
      break;
    }
    case kRENDER_Clut:
      CLUTCOMP_set_index(colour, alpha);
      break;
    case kRENDER_Bitmap:
      BMPCOMP_select_for_object(R().state.s.top, R().state.s.attribute);
      break;
    default:
      break;
  }
}

void RENDER_draw_window_buffer(VISU_BUFFER* buffer, int blendFlag) {
  switch (R().state.s.type) {
    case kRENDER_Rgba:
      RGBACOMP_set_buffer_paint(buffer, blendFlag);
      break;
    case kRENDER_Clut:
      CLUTCOMP_set_buffer_paint(buffer);
      break;
    case kRENDER_Bitmap:
      BMPCOMP_select_for_object(R().state.s.top, R().state.s.attribute);
      break;
    default:
      break;
  }
}

void RENDER_draw_image_lut(LWQ_TBitmap* bitmap, const std::uint32_t* colours, const std::uint32_t* palette,
                           int blendFlag) {
  switch (R().state.s.type) {
    case kRENDER_Rgba:
      RGBACOMP_set_index_image(bitmap, colours, blendFlag);
      break;
    case kRENDER_Clut:
      // The image's palette entries, all opaque; without them its colours, each taken as its
      // nearest palette entry.
      if (palette)
        CLUTCOMP_set_index_image(bitmap, palette);
      else
        CLUTCOMP_set_colour_image(bitmap, colours);
      break;
    case kRENDER_Bitmap:
      BMPCOMP_select_for_object(R().state.s.top, R().state.s.attribute);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- slot cache

int RENDER_slot_acquire(int slot, LWQ_TBitmap** out, int force, int r0, int r1, int r2, int r3) {
  if (slot < 0 || slot >= kSlots) LWQ_Raise(kModule, __LINE__, 4297);
  if (r2 < 0) r2 = r0;
  if (r3 < 0) r3 = r1;
  const int max = std::max(std::max(r0, r1), std::max(r2, r3));
  const int level = COMPO_get_cache_level();
  const int row = level < 0 ? 0 : std::min(1 + level, 4);
  RENDER_SLOT_ENTRY* e = &R().slots[row][slot];
  RENDER_SLOT_ENTRY*& current = R().state.s.slots[slot];
  if ((e->flags & kRENDER_SlotInUse) && current != e) {
    e = new RENDER_SLOT_ENTRY{};
  }
  if (current && current != e) {
    ReleaseSlotEntry(current);
    current = nullptr;
  }
  int y0, y1, x0, x1;
  COMPO_get_window(&y0, &y1, &x0, &x1);
  const bool covers = e->bitmap && e->window[0] <= y0 && e->window[1] >= y1 && e->window[2] <= x0 && e->window[3] >= x1;
  int result = 0;
  if (force || !covers || e->max != max || e->range[0] != r0 || e->range[1] != r1 || e->range[2] != r2 ||
      e->range[3] != r3) {
    LWQ_BitmapFree(&e->bitmap);
    e->bitmap = max > 255 ? LWQ_BitmapNewWords(y0, y1 - 1, x0, x1 - 1) : LWQ_BitmapNewBytes(y0, y1 - 1, x0, x1 - 1);
    if (!e->bitmap) LWQ_Raise(kModule, __LINE__, 4197);
    e->window[0] = y0;
    e->window[1] = y1;
    e->window[2] = x0;
    e->window[3] = x1;
    e->max = max;
    e->range[0] = r0;
    e->range[1] = r1;
    e->range[2] = r2;
    e->range[3] = r3;
    result = 1;
  }
  e->flags |= kRENDER_SlotInUse;
  current = e;
  if (out) *out = e->bitmap;
  return result;
}

void RENDER_slot_release(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  ReleaseSlotEntry(R().state.s.slots[slot]);
  R().state.s.slots[slot] = nullptr;
}

LWQ_TBitmap* RENDER_slot_bitmap(int slot) {
  if (slot < 0 || slot >= kSlots || !R().state.s.slots[slot]) return nullptr;
  return R().state.s.slots[slot]->bitmap;
}

std::uint8_t* RENDER_paint_table() { return R().paintTable; }
std::uint8_t* RENDER_alpha_table() { return R().alphaTable; }

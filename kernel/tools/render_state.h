// The renderer's process-wide state, shared by its units (render.cpp, solpai.cpp,
// objrender.cpp); nothing outside the renderer includes it.
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQGeometry.h"
#include "tools/render.h"

struct RENDER_SLOT_ENTRY {
  LWQ_TBitmap* bitmap;
  int range[4];
  int max;
  int window[4];   // the compositor window the bitmap covers
  unsigned flags;  // 1 permanent, 2 in use
};
enum : unsigned { kRENDER_SlotPermanent = 1, kRENDER_SlotInUse = 2 };

// The fields a push saves and a pop restores.
struct RENDER_SAVED {
  int type;
  OBJ* object;
  ATTR* attribute;
  OBJ* top;
  int direct;
  int context;
  RENDER_TARGETING targeting;
  double strokeValue;
  int paintFilter;
  int fullWindowVignettes;
  int fullWindowMode;
  int composerFlag;
  void* displayList;
  struct RENDER_PARAMS* displayListOptions;  // the options the list is drawn with (the caller's)
  int alphaMode;
  double alphaValue;
  void* overrideList;
  double overrideValue;
  void* overrideRecord;
  RENDER_SETTINGS* settings;
  int textLevel;
  VISU_BUFFER* window;
  RENDER_SLOT_ENTRY* slots[3];
  int insideDefinition;
  int aaLevel;
  void* pattern;
  int colourPlate;  // the display colour tables' plate (-1 composite) the entry restores
  int coverage;     // a coverage render (a pattern cell into its one-bit bitmap), see RENDER_set_coverage
};

struct RENDER_STATE {
  RENDER_SAVED s;
  int active;  // an attribute is begun
  LWQ_TMatrix transform;
  int transformKind;
  int fillRule;
  int stroking;
  int contourObject;
  double strokeWidth;  // the width of the last stroke set-up
  STROKE* stroke;      // the stroke of the last set-up (borrowed)
  int strokeBegun;     // the stroking engine holds a path
  std::uint32_t rgbaColour;
  // The stroke of the last set-up is a line thinner than a pixel in aliased output, drawn as
  // the thinnest line (RENDER_set_stroke); while its path is pending the scan converter samples
  // pixel centres, and thinSavedMode is the mode it had (0: none saved).
  int thinLine;
  int thinSavedMode;
  // The glyph coverage cache of the outermost render (tools/glyphcache.h), made on first use and
  // dropped when that render ends, unless a hold of the process keeps it over the renders of an
  // area; glyphCacheEra is the holds' era it was kept in (a cache of an era whose holds all
  // ended goes at the start of the next render); glyphCacheOff switches it off.
  struct RENDER_GLYPH_CACHE* glyphCache = nullptr;
  unsigned glyphCacheEra = 0;
  int glyphCacheOff = 0;
};

RENDER_STATE& RENDER_state();
// The mean scale of a matrix's linear part.
double RENDER_mean_scale(const LWQ_TMatrix& m);
// The compositor window in output pixels.
void RENDER_window(int* y0, int* y1, int* x0, int* x1);
// The pending path through the registered pattern renderer: 0 when none takes it.
int RENDER_fill_with_pattern(int rule);
// The multi-ink tables' reader of vignette paints, and the release of a paint's view of it.
// Installing it also makes `VIG_calc_ramp` the VIGNET paints' ramp calculation.
void RENDER_install_vignette_reader();
void RENDER_forget_vignette(void* paint);
// Sub-paths in scan pixels into the scan converter, each closed before the next and the fill.
void RENDER_scan_move(float x, float y);
void RENDER_scan_line(float x, float y);
void RENDER_scan_curve(float x1, float y1, float x2, float y2, float x3, float y3);
void RENDER_scan_close();

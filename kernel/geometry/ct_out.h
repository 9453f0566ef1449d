// Continuous-tone output: renders one object of a document (with the attribute it is drawn
// with) into a native CT raster file, one 8-bit channel per ink of an ink list and optionally an
// alpha channel, at a pixel resolution, in horizontal bands through the kernel renderer. A second
// write gives a one-channel raster of an attribute's paint coverage.
//
// The settings are module-wide and set in a fixed order before each write: CTOUT_init,
// CTOUT_set_inks, CTOUT_set_alpha, CTOUT_set_resolution, CTOUT_set_oversampling,
// CTOUT_set_preview_resolution, CTOUT_snap_area, CTOUT_set_area, CTOUT_set_version, then one
// write. Sizes (columns x channels x oversampled samples, band bytes) are computed in 64 bits; an
// image whose sizes do not fit the renderer's window coordinates is refused with kernel error
// 4297. The CT writers write a temporary beside the target and rename it over the target, so a
// write that fails leaves no file behind.
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQBox.h"

struct ATTR;
struct OBJ;
struct ALFVIG;
struct PTRA;

// The band storage of one write: a band is as many output rows as fit this many bytes of
// oversampled samples (at least one row). Every band walks the object again, so the bands are
// few: an A4 page of six channels at 300 ppi takes four.
constexpr std::int64_t kCTOUT_BandBlock = 0x1000000;

// Starts an output: oversampling 0, alpha off, version 3, no preview (-1), not set up; the
// resolution (12 pixels per millimetre) and the grid units per inch are taken once per process.
void CTOUT_init();
// An owned copy of the ink list (separation records); null for none.
void CTOUT_set_inks(PTRA* inks);
void CTOUT_set_alpha(int on);
void CTOUT_set_resolution(double pixelsPerUnit);
void CTOUT_set_oversampling(int level);  // clamped to 0 .. 4
void CTOUT_set_preview_resolution(int pixelsPerUnit);
void CTOUT_set_area(const LWQ_FBox* area);
void CTOUT_set_version(int version);
// Moves each side outward onto the grid of 1 / resolution, then out by max(margin, 1) steps.
void CTOUT_snap_area(LWQ_FBox* box, int margin);

// Derives the image's sizes from the settings; 1 when ready (at once when already set up), 0
// without channels (cleaned up). Versions below 3 and sizes that do not fit raise 4297.
int CTOUT_setup();
// Renders the object into a CT file (0 on success), or without a file name into the native
// document file open now (the writer's status); -1 when set-up fails. A writer that cannot be
// made and a row that cannot be written raise 4398; the renderer's stacks stay balanced.
int CTOUT_write_object(const char* fileName, OBJ* object, ATTR* attribute);
// The one-channel raster of the attribute's paint coverage (the coverage of the alpha vignette
// when one is given); always without oversampling.
int CTOUT_write_bitmap(const char* fileName, OBJ* object, ATTR* attribute, ALFVIG* alphaVignette);
inline int CTOUT_render_object(const char* fileName, OBJ* object, ATTR* attribute) {
  return CTOUT_write_object(fileName, object, attribute);
}
inline int CTOUT_render_alpha(const char* fileName, OBJ* object, ATTR* attribute, ALFVIG* alphaVignette) {
  return CTOUT_write_bitmap(fileName, object, attribute, alphaVignette);
}
// Frees the ink list copy and marks the module not set up (both writes end with it).
void CTOUT_end();

// The derived sizes of the last set-up (tests): columns, rows, channels and the physical sizes
// in grid units.
struct CTOUT_GEOMETRY {
  int columns, rows, channels, oversampling;
  std::int64_t hsize, vsize;
  int units;
};
CTOUT_GEOMETRY CTOUT_geometry();
// The band height in output rows the last write used (tests).
int CTOUT_band_height();

// Placement accessors of the raster format layer; nothing sets them, so they read as zero.
void CTOUT_get_placement_scale(float* sx, float* sy);
double CTOUT_get_placement_angle();

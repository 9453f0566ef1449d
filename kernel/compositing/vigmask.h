// Vignette level masks of the parametric geometry types: linear, elliptical, rectangle, smooth
// parallelogramic and conical, each also updown and (but the linear and conical) eccentric.
// Every pixel of the mask's window gets a level between the lowest and the highest level from
// its parameter t (`VIG_level`), then noise is added to hide banding (`VIG_add_noise`: a
// process-wide linear congruential sequence seeded with 122334 and reseeded by kernel message
// 131). The stroke, soft-mask, image and group types are drawn by vigdraw.h. Mask bitmaps are of kind 2 (bytes) or 4
// (16 bits); other kinds are reported through LWQ_DebugBreak and left alone. Process-wide state on the rendering
// thread.
#pragma once

#include <cstdint>

struct LWQ_TBitmap;
struct LINEBUF;
struct OBJ;
struct ATTR;
struct VIG;
struct VIGPRO;

struct VIG_MASK {
  LWQ_TBitmap* bitmap;
  std::int32_t firstRow, endRow, firstColumn, endColumn;  // the part drawn
  std::int32_t drawn;                                     // 3 after a parametric drawing
  float points[8];                                        // device control points (x, y pairs)
  std::int32_t type;
  std::int32_t lowest, highest;
  std::int32_t below, above;  // -1: lowest, highest
  double span;                // highest − lowest
  double noise;
  VIG* vignette;
};

// The level of a parameter value.
int VIG_level(double t, const VIG_MASK* mask, int updown);

// Draws a parametric type over the mask's window from device control points (origin, first
// axis, second axis, focus; the linear types start and end, or three points); 0 for a type
// that is not parametric. The drawn state becomes 3.
int VIG_draw_parametric(VIG_MASK* mask, int type, const float* points, int count);
// The vignette's control points for the object in device space, the drawing by type and the
// noise (none for types 8 and 22, nor under a profile of kind 1 and value 0).
void VIG_draw_geometry(VIG* vignette, OBJ* object, ATTR* attribute, VIG_MASK* mask, const VIGPRO* profile);
// The renderer's entry: the bounds (the object's vignette box through the compositor when
// bounded, else the compositor's window) cut to the bitmap, then the hook or the geometry.
void VIG_draw_mask(VIG* vignette, OBJ* object, ATTR* attribute, VIG_MASK* mask, int bounded, const VIGPRO* profile);

using VIG_TDrawHook = int (*)(VIG* vignette, OBJ* object, ATTR* attribute, VIG_MASK* mask);
VIG_TDrawHook VIG_set_draw_hook(VIG_TDrawHook hook);

// Noise: 1000 sub-levels per level, default noise 0.02, the no-noise and jump switches (off).
void VIG_add_noise(VIG_MASK* mask);
void VIG_build_ramp_jumps(const LINEBUF* ramp);
void VIG_set_noise_switches(int noNoise, int jumps);
// The noise sequence: the next value, and the reseed message 131 does.
std::uint32_t VIG_noise_next();
void VIG_noise_reseed();
// Starts the sequence of a band of rows from its first row: the noise a band draws then does not
// depend on which bands were drawn before it, or in which order. Row 0 starts as the reseed does.
void VIG_noise_seed_row(int row);
// Whether entry i of the jump table is set (tests).
int VIG_ramp_jump(int i);

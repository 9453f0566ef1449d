// Vignette colour ramps: tables of equally spaced entries from position 0 to position 1 of a
// vignette paint's colour stops (solid paints), for the tints of one separation, the stop
// opacities and the 32-bit preview colours, the number of entries a vignette needs, and the
// tint, opacity and solid at one position.
//
// The vignette is read through `VIGCALC_TVignette`: its stops, its colour ramp record
// (interpolation kind, stop positions, segment curves; both lists may be shorter than the
// stops) and the two preview tables it owns, valid while its flags 0x2 (the 256-entry table and
// its alpha table) and 0x800 (the long table) are set. Kinds: 1 stepped, 3 linear in the ramps
// (curves only at single positions), others linear through the segment curves. Curve types: 0
// straight, 1 a quintic of control values 0, p1..p4, 1, 2 the quintic of a midpoint row
// (rnd(p1 · 100) limited to 13..87), 3 logarithmic of base p1. All 8-bit blends use the kernel's
// product table; rnd takes halves away from zero. A stop that is not a solid paint raises 4297
// (module vigcalc) where a position is located or preview colours are built; the ink and
// opacity ramps report it through LWQ_DebugBreak and take it as tint and opacity 0. Memory
// running out raises 4197.
#pragma once

#include <cstdint>

struct PAINT;
struct PAINT_HANDLE;
struct SEP_RECORD;

struct VIGCALC_TCurve {
  std::int32_t type;
  double p1, p2, p3, p4;
};

struct VIGCALC_TColourRamp {
  std::int32_t kind;
  std::int32_t positionCount;
  const double* positions;
  std::int32_t curveCount;
  const VIGCALC_TCurve* const* curves;  // entries may be null: no curve
};

enum : std::uint32_t { kVIGCALC_PreviewValid = 0x2, kVIGCALC_LongValid = 0x800 };

struct VIGCALC_TVignette {
  std::int32_t stopCount;
  PAINT* const* stops;
  VIGCALC_TColourRamp ramp;
  std::uint32_t flags;
  std::uint32_t* preview;      // 256 colours, owned (kernel heap)
  std::uint8_t* previewAlpha;  // 256 bytes, owned
  std::uint32_t* longTable;    // longCount colours, owned
  std::int32_t longCount;
  std::uint32_t colourState;  // the display colour tables' state the colour tables were made in
  const PAINT* paint;         // the VIGNET paint the stops are read from, or none
};

// Frees the tables the vignette owns and clears their flags.
void VIGCALC_free_tables(VIGCALC_TVignette* vignette);

// The six control values of a midpoint row (0 to 100).
const double* VIGCALC_midpoint_row(int row);
// u(t) of a segment curve, clamped to 0..1 (t for null).
double VIGCALC_curve(const VIGCALC_TCurve* curve, double t);

double VIGCALC_max_slope(const VIGCALC_TColourRamp* ramp, int stops, int* before, int* after);
std::uint16_t VIGCALC_ramp_size(const VIGCALC_TVignette* vignette, int* before, int* after);
// values[p][s · strides[p]] is stop s of plane p; entries go to outputs[p][i · strides[p]].
void VIGCALC_interpolate(const VIGCALC_TColourRamp* ramp, int planes, int stops, const std::uint8_t* const* values,
                         int start, int end, int before, int after, std::uint8_t* const* outputs, const int* strides);
void VIGCALC_ink_ramp(const VIGCALC_TVignette* vignette, const SEP_RECORD* separation, std::uint8_t* output, int start,
                      int end, int before, int after, int stride);
void VIGCALC_stop_opacity_ramp(const VIGCALC_TVignette* vignette, double scale, std::uint8_t* output, int start,
                               int end, int before, int after, int stride);
void VIGCALC_opacity_ramp(VIGCALC_TVignette* vignette, double scale, std::uint8_t* output, int start, int end,
                          int before, int after);
// Entries 0 to last of premultiplied 32-bit colours (alpha in the top byte) and alphas.
void VIGCALC_rgba_ramp(const VIGCALC_TVignette* vignette, std::uint32_t* colours, std::uint8_t* alphas, int last);
void VIGCALC_preview_table(VIGCALC_TVignette* vignette);
void VIGCALC_table(VIGCALC_TVignette* vignette);

// The stops around x (indexes from 0) and the fraction between them.
double VIGCALC_locate(const VIGCALC_TVignette* vignette, int* startStop, int* endStop, double x);
double VIGCALC_ink_tint_at(const VIGCALC_TVignette* vignette, const SEP_RECORD* separation, double x);
double VIGCALC_opacity_at(const VIGCALC_TVignette* vignette, double scale, double x);
PAINT_HANDLE* VIGCALC_solid_at(const VIGCALC_TVignette* vignette, double x);

// VIGNET paints: the kernel's composite paint, a colour gradient whose stops are handles of
// SOLID paints, laid out by a geometric vignette (shape and axis) and a vignette profile (stop
// positions and the shape of each gap). Also the paint-flag update of SOLID and VIGNET paints
// and the propagation of paint changes through kernel messages 128, 129 and 164.
#pragma once

#include <cstdint>

#include "model/paint.h"

struct VIG;
struct VIGPRO;
struct KLIST;
struct OBJ;
struct KLIST_ITER;

struct VIGPAI {
  PAINT p;
  VIG* geometry;               // owned
  VIGPRO* profile;             // owned
  KLIST* stops;                // owned, handles of SOLID paints in stop order
  std::uint32_t* ramp;         // 256 entries, owned; the renderer computes it
  std::uint32_t* second_ramp;  // 256 entries or null, owned; renderer data
  std::uint8_t* byte_ramp;     // 256 bytes, owned; computed with the colour ramp
  std::int32_t renderer_values[2];
  std::int32_t* renderer_table;  // owned, or null
  std::int32_t renderer_count;
  // The value each stop carries besides its colour (the palette's per-stop value), by stop
  // index; NaN for a stop without one, and stops past the count have none. Owned, or null.
  // Kept in memory only: the native document format has no field for it.
  double* stop_values;
  std::int32_t stop_value_count;
};

// Paint flag set by the renderer once the ramps are computed.
constexpr std::int32_t PAI_RAMPS_COMPUTED = 0x2;

inline VIGPAI* VIGPAI_of(PAINT* p) { return reinterpret_cast<VIGPAI*>(p); }

// The VIGNET class record, made once (kind 4, composite).
OBJ_PCLASS* VIGPAI_class_init();

// Constructors. The stop handles given are copied, never taken over.
PAINT* VIGPAI_new_empty();
PAINT* VIGPAI_new_two_stops(PAINT_HANDLE* a, PAINT_HANDLE* b);
// A VIGNET paint of profile kind 1 (sampled), 2 (stops with one shape per gap) or 3 (stop
// positions) with no stops, positions or shapes yet.
PAINT* VIGNET_new(int kind);
// A new empty vignette paint (VIGPAI_new_empty).
inline PAINT* VIGNET_new() { return VIGPAI_new_empty(); }
inline PAINT* VIGNET_two_colour(PAINT_HANDLE* first, PAINT_HANDLE* second) {
  return VIGPAI_new_two_stops(first, second);
}
// Joins two paints into one vignette: the stops of both in order, the geometry of the first
// vignette, the profiles fitted into [0, 1/3] and [2/3, 1] (two vignettes), [0, 0.5] and a
// stop at 1 (a vignette and a SOLID), a stop at 0 and [0.5, 1] (a SOLID and a vignette).
PAINT* VIGPAI_blend(PAINT_HANDLE* a, PAINT_HANDLE* b);
PAINT* VIGPAI_copy_at_level(PAINT* paint, double level);
PAINT* VIGPAI_opaque_copy(PAINT* paint);
// Appends a copy of the handle as the last stop (the profile is the caller's).
void VIGPAI_append_stop(PAINT* paint, PAINT_HANDLE* stop);
// The number of stops and the index-th stop handle (null past the end).
int VIGPAI_stop_count(PAINT* paint);
PAINT_HANDLE* VIGPAI_stop(PAINT* paint, int index);
// The SOLID paint of the index-th stop, null when it is not a SOLID.
PAINT* VIGPAI_stop_solid(PAINT* paint, int index);
// The value of the index-th stop (0-based, at most 65535): set it, or clear it with a NaN.
// Nothing for a paint that is not a VIGNET paint or an index outside the range.
void VIGPAI_set_stop_value(PAINT* paint, int index, double value);
// 1 and the value in *value when the index-th stop has one, else 0 (value untouched).
int VIGPAI_stop_value(PAINT* paint, int index, double* value);

// Queries: false for paints that are not VIGNET paints.
int VIGPAI_two_stops(PAINT* paint, PAINT_HANDLE** first, PAINT_HANDLE** second);
int VIGPAI_has_transparent_stop(PAINT* paint);
// Every stop a SOLID and their opacities equal to 1/10000 (true without stops).
int VIGPAI_stops_same_opacity(PAINT* paint);
// Every stop a SOLID with the same inks at the same levels to 1/10000 (true without stops).
int VIGPAI_stops_same_colour(PAINT* paint);
inline int VIGNET_is_degenerate(PAINT* paint) { return VIGPAI_stops_same_colour(paint); }
inline int VIGNET_stops_equal_colour(PAINT* paint) { return VIGPAI_stops_same_colour(paint); }
inline int VIGNET_stops_equal_opacity(PAINT* paint) { return VIGPAI_stops_same_opacity(paint); }
// Every stop a SOLID and all of them equal (colour and opacity).
inline int VIGNET_stops_equal(PAINT* paint) {
  return VIGPAI_stops_same_colour(paint) && VIGPAI_stops_same_opacity(paint) ? 1 : 0;
}
inline int VIGNET_is_uniform(PAINT* paint) { return VIGNET_stops_equal(paint); }
// A VIGNET paint the GRO stream draws as one gradient: one of two stops.
inline int VIGNET_is_two_stop_gro(PAINT* paint) {
  return paint && PAI_is_vignette(paint) && VIGPAI_stop_count(paint) == 2 ? 1 : 0;
}
// Copies of a VIGNET paint: the class copy and the copy with every stop's opacity scaled by the
// factor (null for a paint that is not a VIGNET paint).
inline PAINT* VIGNET_copy(PAINT* paint) { return paint && PAI_is_vignette(paint) ? PAI_copy(paint) : nullptr; }
inline PAINT* VIGNET_scaled_copy(PAINT* paint, double factor) {
  return paint && PAI_is_vignette(paint) ? PAI_scaled_copy(paint, factor) : nullptr;
}
// Over the stop handles in stop order (an empty walk for a paint that is not a VIGNET paint).
void VIGNET_iter_stops(KLIST_ITER* it, PAINT* paint);
int VIGPAI_is_simple_axial(PAINT* paint);
// The opacity of the first stop's SOLID (1 without one).
double VIGPAI_first_stop_opacity(PAINT* paint);

// The update_flags operations. SOLID: once per change, 0x200 for an opaque ink, 0x400 for a
// technical ink, the display colour, then 0x40. VIGNET: the stops first, then the renderer's
// ramp calculation (installed by the renderer; without it the ramps stay as they are).
void SOLID_update_flags(PAINT* paint);
void VIGPAI_update_flags(PAINT* paint);
inline void SOLID_classify(PAINT* paint) { SOLID_update_flags(paint); }
void VIGPAI_set_ramp_calculator(void (*calculate)(PAINT* vignette));
// Runs the class's update_flags operation when the paint has one.
void PAI_update_flags(PAINT* paint);

// Kernel start: update_flags on the SOLID and VIGNET classes, the handlers of messages 111,
// 131 and 174.
void PAI_install_update_flags();
// Before a document is written: every ink and palette paint classified again (its ink flags
// and display colour).
void PAI_refresh_all_flags();
// A changed paint (flag 0x20) announces itself: a SOLID with 129, a composite through its
// stops first; then 128 and the mark is cleared. False for null or an unchanged paint.
int PAI_propagate_changed(PAINT_HANDLE* handle);
void PAI_propagate_on_change(void* unused);
// Messages 111 and 174: asks whether the nil paint must be refreshed (timed, below); when it
// must and its paint has a level override, message 128 with its handle; then message 164.
void PAI_check_nil_paint(void* unused);
// The process-wide time (seconds) spent in the nil paint's refresh test, and how often it ran.
double PAI_nil_check_time();
int PAI_nil_check_count();
void PAI_forget_state(void* unused);
// The colour-setting state number the propagation remembers (tests).
int PAI_remembered_colour_state();

// Vignette profiles (VIGPRO): the one-dimensional part of a gradient, the stop positions along
// the axis (0 to 1) and one shape per gap saying how the colour runs between two stops.
#pragma once

#include <cstdint>

#include "model/superclass.h"

struct ELIST;
struct SGL;

struct VIGSHAPE {
  VIGSHAPE* previous;
  VIGSHAPE* next;
  std::int32_t kind;  // 0 plain, 1 four-value curve, 2 midpoint, 3 one value
  double value_a, value_b, value_c, value_d;
};

struct VIGPRO {
  KREC hdr;
  std::int32_t kind;  // 0 unset, 2 stops with one shape per gap (1 and 3 from the reader)
  ELIST* stops;
  SGL* shapes;
  double param;
};

VIGPRO* VIGPRO_new();
VIGPRO* VIGPRO_new_default();
VIGPRO* VIGPRO_new_even(int count);
VIGPRO* VIGPRO_copy(const VIGPRO* profile);
VIGPRO* VIGPRO_copy_normal(const VIGPRO* profile);
VIGPRO* VIGPRO_join(const VIGPRO* a_profile, double a, double b, const VIGPRO* b_profile, double c, double d);
VIGPRO* VIGPRO_extend_end(const VIGPRO* profile, double a, double b, double c);
VIGPRO* VIGPRO_extend_start(double a, const VIGPRO* profile, double b, double c);
int VIGPRO_is_plain(const VIGPRO* profile);
inline int VIGPRO_is_linear(const VIGPRO* profile) { return VIGPRO_is_plain(profile); }
int VIGPRO_equal(const VIGPRO* p, const VIGPRO* q);
void VIGPRO_normalize(VIGPRO* profile);
int VIGPRO_size(const VIGPRO* profile);
void VIGPRO_delete(VIGPRO** profile);
// Other names: the empty profile of kind 2 (no stops, no shapes), n even stops with the
// default segments, a stop appended after the profile squeezed into [a, b] and one prepended.
inline VIGPRO* VIGPRO_new_curve() { return VIGPRO_new_default(); }
inline VIGPRO* VIGPRO_new_stops(int count) { return VIGPRO_new_even(count); }
inline VIGPRO* VIGPRO_append_stop(const VIGPRO* profile, double a, double b, double c) {
  return VIGPRO_extend_end(profile, a, b, c);
}
inline VIGPRO* VIGPRO_prepend_stop(double a, const VIGPRO* profile, double b, double c) {
  return VIGPRO_extend_start(a, profile, b, c);
}
int VIGPRO_stop_count(const VIGPRO* profile);
double VIGPRO_stop(const VIGPRO* profile, int index);

VIGSHAPE* VIGSHAPE_new_plain();
VIGSHAPE* VIGSHAPE_new_curve(double a, double b, double c, double d);
VIGSHAPE* VIGSHAPE_new_mid(double a);
VIGSHAPE* VIGSHAPE_new_value(double a);
// The gap shapes under the names the document builder uses.
inline VIGSHAPE* VIG_shape_midpoint(double value) { return VIGSHAPE_new_mid(value); }
inline VIGSHAPE* VIG_shape_curve(double a, double b, double c, double d) { return VIGSHAPE_new_curve(a, b, c, d); }
inline VIGSHAPE* VIG_shape_log(double value) { return VIGSHAPE_new_value(value); }
// The document readers' names: a kind-3 value given in percent is kept as a fraction.
inline VIGSHAPE* VIGSHAPE_new_none() { return VIGSHAPE_new_plain(); }
inline VIGSHAPE* VIGSHAPE_new_four(double a, double b, double c, double d) { return VIGSHAPE_new_curve(a, b, c, d); }
inline VIGSHAPE* VIGSHAPE_new_one(double a) { return VIGSHAPE_new_mid(a); }
inline VIGSHAPE* VIGSHAPE_new_percent(double percent) { return VIGSHAPE_new_value(percent / 100); }
VIGSHAPE* VIGSHAPE_copy(const VIGSHAPE* shape);
int VIGSHAPE_is_plain(const VIGSHAPE* shape);
int VIGSHAPE_equal(const VIGSHAPE* a, const VIGSHAPE* b);
void VIGSHAPE_delete(VIGSHAPE** shape);

// The paint, mask and runaround attributes: FILLPAINT (the paint that fills an object's area),
// STROKEPAINT (the paint and stroke parameters of its outline), FILLMASK and STROKEMASK (area
// or stroked outline used as a mask), RUNAROUND (text runaround), and the DASH record.
#pragma once

#include <cstdint>

#include "model/attr.h"

struct DASH {
  KREC hdr;
  float* lengths;
  float begin_offset;
  std::int16_t count;
  std::int16_t capacity;
  float end_offset;
  std::int16_t auto_adapt;
  std::int16_t adapt_black_white;
  std::int16_t adapt_at_corner;
};
// The dash record is the kernel's float list (its record class is the float-list class).
typedef DASH FLIST;

// A locked stroke (a hairline) keeps its width and pen through transforms.
constexpr std::uint32_t STROKE_LOCKED = 0x1;

struct STROKE {
  float width;
  void* width_vignette;  // owned (the vignette module releases it)
  DASH* dash;
  double* matrix;  // six doubles, owned
  double miter_limit;
  std::uint8_t cap, join;
  std::int8_t side;
  std::uint32_t flags;  // STROKE_LOCKED
};

struct FILLPAINT {
  ATTR a;
  PAINTREF ref;
  void* definition;
};
struct STROKEPAINT {
  ATTR a;
  PAINTREF ref;
  void* definition;
  STROKE stroke;
};
struct FILLMASK {
  ATTR a;
};
struct STROKEMASK {
  ATTR a;
  STROKE stroke;
};
struct RUNAROUND {
  ATTR a;
  std::int32_t Type;
  double Distance;
  std::int32_t Alpha;
  std::int32_t AlphaValue;
};

OBJ_ACLASS* FILLPAINT_init_class();
OBJ_ACLASS* STROKEPAINT_init_class();
OBJ_ACLASS* FILLMASK_init_class();
OBJ_ACLASS* STROKEMASK_init_class();
OBJ_ACLASS* RUNAROUND_init_class();

ATTR* FILLPAINT_new();
ATTR* STROKEPAINT_new();
ATTR* FILLMASK_new();
ATTR* STROKEMASK_new();
ATTR* RUNAROUND_new();
// Copies as the classes' copy slots make them: a fill or stroke copies its paint, vignettes and
// parameters, a fill mask is a fresh one, a runaround copies its four members.
ATTR* FILLPAINT_copy(ATTR* attribute);
ATTR* FILLMASK_copy(ATTR* attribute);
ATTR* STROKEPAINT_copy(ATTR* attribute);
ATTR* STROKEMASK_copy(ATTR* attribute);
ATTR* RUNAROUND_copy(ATTR* attribute);
// A fill whose paint reference takes the handle over.
ATTR* FILLPAINT_new_with(PAINT_HANDLE* handle);
void* ATTR_first_member(ATTR* attribute);
// Points a fill or stroke paint attribute at a definition (NULL for none; other attributes are
// left alone). A pattern definition is counted: acquired here and by a copy of the attribute,
// released when the attribute points elsewhere or is freed.
void ATTR_set_definition(ATTR* attribute, void* definition);
STROKE* STROKEPAINT_get_stroke(ATTR* attribute);

// The initial values in place, nothing freed (for fresh memory): width 0, miter limit 4, every
// other field clear.
void STROKE_reset(STROKE* stroke);
inline void STROKE_init(STROKE* stroke) { STROKE_reset(stroke); }
// A heap record with the initial values.
STROKE* STROKE_new();
inline STROKE* STROKEATTR_new() { return STROKE_new(); }
// Frees what the destination owns, copies every field and deep-copies the stroke vignette, the
// dash and the pen matrix.
void STROKE_assign(STROKE* destination, const STROKE* source);
inline void STROKE_copy(STROKE* destination, const STROKE* source) { STROKE_assign(destination, source); }
// Frees the stroke vignette, the dash and the pen matrix (the fields are cleared).
void STROKE_free_contents(STROKE* stroke);
inline void STROKE_release(STROKE* stroke) { STROKE_free_contents(stroke); }
// Frees a heap record with its contents and clears the pointer.
void STROKE_delete(STROKE** stroke);
inline void STROKEATTR_delete(STROKE** stroke) { STROKE_delete(stroke); }
// A heap copy of a pen matrix (six doubles: translation, then the linear part), null for null;
// and its release, clearing the pointer.
double* MAT_copy(const double* matrix);
void MAT_free(double** matrix);
inline void NODE_free(double** matrix) { MAT_free(matrix); }
// Applies an object transform to the stroke: mode 0 nothing, 1 the matrix's scale factor only,
// 2 the whole matrix (a pen matrix keeps what is not a similarity); width and dashes take the
// remaining scale factor.
void STROKE_transform(STROKE* stroke, const LWQ_TMatrix* matrix, int mode);
// The document readers' name (they pass mode 2).
inline void STROKE_set_pen_transform(STROKE* stroke, const LWQ_TMatrix* matrix, int mode) {
  STROKE_transform(stroke, matrix, mode);
}
// How far the stroke reaches beyond its path: the larger of the width (times the miter limit
// for a miter join) and the width times the square root of 2 (square cap), halved, times the
// pen matrix's mean scale; 0 for null.
double STROKE_half_extent(const STROKE* stroke);
inline double STROKE_extent(const STROKE* stroke) { return STROKE_half_extent(stroke); }
// The half extent of the attribute's stroke, 0 without stroke parameters.
double ATTR_stroke_extent(ATTR* attribute);
// Frees what the destination owns, then copies every field: the handle (a copy of it), opacity,
// flags and both vignettes (deep copies); the cache starts empty.
void PAINTREF_assign(PAINTREF* destination, const PAINTREF* source);

DASH* DASH_new(int capacity);
DASH* DASH_copy(const DASH* dash);
void DASH_assign(DASH* destination, const DASH* source);
void DASH_assign_lengths(DASH* destination, const DASH* source);
void DASH_assign_adaptation(DASH* destination, const DASH* source);
void DASH_delete(DASH** dash);
void DASH_set_length(DASH* dash, int i, double value);
void DASH_set_begin_offset(DASH* dash, double value);
void DASH_set_end_offset(DASH* dash, double value);
// The adaptation settings: kind (0 off, 1-3), black-and-white mode, adaptation at corners.
void DASH_set_auto_adapt(DASH* dash, int kind);
void DASH_set_adapt_black_white(DASH* dash, int mode);
void DASH_set_adapt_at_corner(DASH* dash, int on);
// The record class of dashes, made on first use.
OBJ_CLASS* DASH_init_class();
int DASH_equal_lengths(const DASH* a, const DASH* b);
int DASH_equal_adaptation(const DASH* a, const DASH* b);

// Contours (NCNT): one closed or open outline, stored as a point vector (straight lines only,
// compact) or as a list of segment nodes that can hold cubic curves; building them (move, line,
// curve, close, open), converting between the forms, iterating their segments and walking
// their geometry. A closed contour begins at its last stored point.
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQGeometry.h"
#include "object.h"

struct SGL;

// A segment node: the end point, two control values (explicit form: c1 and c2; corner form: the
// corner point and the ratios r1, r2 in b.x, b.y) and the flag word: bits 0-1 kind (0 line,
// 1 curve, 3 fresh), bits 2-3 curve form (1 corner, 2 explicit), bits 4-6 handle state, bits 7-8
// the point type of the end point (0 smooth, 1 corner, 2 undecided, 3 locked).
struct CNT_NODE {
  CNT_NODE* previous;
  CNT_NODE* next;
  LWQ_FPoint point;
  LWQ_FPoint a;
  LWQ_FPoint b;
  std::uint32_t flags;
};

enum : std::uint32_t {
  CNT_KIND_MASK = 0x3,
  CNT_KIND_LINE = 0,
  CNT_KIND_CURVE = 1,
  CNT_KIND_FRESH = 3,
  CNT_FORM_MASK = 0xC,
  CNT_FORM_CORNER = 0x4,
  CNT_FORM_EXPLICIT = 0x8,
  CNT_HANDLE_MASK = 0x70,
  CNT_POINT_SHIFT = 7,
  CNT_POINT_MASK = 0x180
};

struct NCNT {
  OBJ obj;
  // Point-vector form.
  LWQ_FPoint* points;
  std::int32_t element_size;
  std::int32_t count;
  std::int32_t capacity;
  std::int16_t growth;
  std::int16_t closed;
  // Segment-list form.
  SGL* segments;
  void* side_arrays;   // not used: the reader's per-point side arrays are not built
  std::uint32_t form;  // bit 0: point vector
};

// The iterators' segment record: kind 1 line, 3 cubic; a line has [start, end], a cubic
// [start, c1, c2, end].
struct CNT_SEGMENT {
  std::int32_t kind;
  LWQ_FPoint p[4];
  std::int32_t start_type, end_type;
};

struct CNT_SEG_ITER {
  std::int32_t form;  // 1 vector, 0 segment list
  LWQ_FPoint current;
  const LWQ_FPoint* next;
  const LWQ_FPoint* last;
  CNT_NODE* node;      // segment form: the next node to expand
  CNT_NODE* end_node;  // the last node
  CNT_NODE* previous;
  std::int32_t valid;
};

inline NCNT* CNT_of(OBJ* o) { return reinterpret_cast<NCNT*>(o); }

OBJ_GCLASS* CNT_init_class();
OBJ* CNT_new_vector(int n);
OBJ* CNT_new_curve();
OBJ* CNT_new_on_list(SGL* list);

int CNT_is_vector(OBJ* c);
int CNT_is_curve_form(OBJ* c);
int CNT_is_closed(OBJ* c);
int CNT_is_empty(OBJ* c);
int CNT_count(OBJ* c);
LWQ_FPoint CNT_start_point(OBJ* c);
LWQ_FPoint CNT_last_point(OBJ* c);
int CNT_first_point_kind(OBJ* c);
// Sets the point type (0 to 3) of the last node of a segment-list contour; a point vector, whose
// points are all corners, is left as it is.
void CNT_set_last_point_type(OBJ* c, int type);
inline int CNT_start_type(OBJ* c) { return CNT_first_point_kind(c); }
// The i-th stored point of a vector contour.
LWQ_FPoint CNT_point(OBJ* c, int i);

void CNT_moveto(OBJ* c, LWQ_FPoint p);
void CNT_lineto(OBJ* c, LWQ_FPoint p);
void CNT_curveto(OBJ* c, LWQ_FPoint c1, LWQ_FPoint c2, LWQ_FPoint end);
void CNT_curveto_corner(OBJ* c, LWQ_FPoint corner, LWQ_FPoint end, double r1, double r2);
void CNT_append_point(OBJ* c, LWQ_FPoint p);
void CNT_append_segment(OBJ* c, const CNT_SEGMENT* segment);
void CNT_close_mode(OBJ* c, int mode);
inline void CNT_close(OBJ* c) { CNT_close_mode(c, 0); }
void CNT_set_closed(OBJ* c);
void CNT_open(OBJ* c);
void CNT_insert_point(OBJ* c, int i, LWQ_FPoint p);
void CNT_remove_point(OBJ* c, int i);
void CNT_set_first_point(OBJ* c, LWQ_FPoint p);
void CNT_set_last_point(OBJ* c, LWQ_FPoint p);
void CNT_set_growth_step(OBJ* c, int n);
void CNT_clear(OBJ* c);
void CNT_swap_contents(OBJ* a, OBJ* b);
void CNT_reverse(OBJ* c);
void CNT_rotate_start(OBJ* c, int n);
void CNT_drop_first(OBJ* c);
inline void CNT_remove_first(OBJ* c) { CNT_drop_first(c); }

void CNT_make_segments(OBJ* c);
void CNT_make_vector(OBJ* c);
void CNT_make_vector_if_lines(OBJ* c);
int CNT_is_polyline(OBJ* c);
int CNT_has_curves(OBJ* c);
int CNT_has_no_curves(OBJ* c);
int CNT_equal(OBJ* a, OBJ* b);

void CNT_seg_iter_init(CNT_SEG_ITER* it, OBJ* c);
int CNT_seg_iter_point(CNT_SEG_ITER* it, LWQ_FPoint* out);
int CNT_seg_iter_next(CNT_SEG_ITER* it, CNT_SEGMENT* out);

typedef void (*CNT_moveto_fn)(double x, double y);
typedef void (*CNT_lineto_fn)(double x, double y);
typedef void (*CNT_curveto_fn)(double x1, double y1, double x2, double y2, double x3, double y3);
typedef void (*CNT_width_fn)(double w);
void CNT_walk(OBJ* c, CNT_moveto_fn moveto, CNT_lineto_fn lineto, CNT_curveto_fn curveto, CNT_width_fn width);
void CNT_walk_matrix(OBJ* c, CNT_moveto_fn moveto, CNT_lineto_fn lineto, CNT_curveto_fn curveto, const LWQ_TMatrix* m);

// The class slots (also called directly).
OBJ* CNT_copy(OBJ* c);
// Deletes a contour that has no parent (through the object model).
void CNT_free(OBJ** c);
// Exchanges the geometry with a temporary contour, which is then deleted.
inline void CNT_swap_data(OBJ* c, OBJ** temporary) {
  CNT_swap_contents(c, *temporary);
  CNT_free(temporary);
}
void CNT_transform(OBJ* c, const LWQ_TMatrix* m);
LWQ_FBox* CNT_bbox(LWQ_FBox* out, OBJ* c);
LWQ_FBox* CNT_tight_bbox(LWQ_FBox* out, OBJ* c);
int CNT_size(OBJ* c);
void CNT_print(OBJ* c, int depth);
void CNT_describe(OBJ* c, int, char* text);
// Segments of the contour as the describe text counts them.
int CNT_segment_count(OBJ* c);

// Contours (NCNT): one closed or open outline, stored as a point vector (straight lines only,
// compact) or as a list of segment nodes that can hold cubic curves; building them (move, line,
// curve, close, open), converting between the forms, iterating their segments and walking
// their geometry. A closed contour begins at its last stored point.
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQGeometry.h"
#include "model/object.h"

struct SGL;
struct DA;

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
  CNT_POINT_MASK = 0x180,
  // A straight segment of an open contour (an open-path segment): set by
  // CNT_mark_open_segments, carried by copies of the node.
  CNT_OPEN_SEGMENT = 0x200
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
  struct CNT_SIDE_ARRAYS* side_arrays;  // point-vector form only; null until asked for
  std::uint32_t form;                   // bit 0: point vector
};

// The side arrays of a point-vector contour, each null until filled: one double per point
// (the per-point widths the walks pass to their width callback; point edits leave it as it
// is), and two sorted arrays of 32-bit point indices that follow the point edits (insertion,
// removal, reversal, moving the start).
struct CNT_SIDE_ARRAYS {
  DA* widths;
  DA* marks[2];
};

// An edit point of the point iterator: previous point, point (a curve's corner point), the
// curve's end point, flags (bits 0-1 kind 0 line / 1 curve; bit 3 first handle dropped, bit 2
// second handle dropped; bits 4-5 smoothness of a line's end, bits 6-7 of a curve's end, 0
// for a corner) and the two handle ratios of a corner-form curve.
struct CNT_EDIT_POINT {
  LWQ_FPoint previous;
  LWQ_FPoint point;
  LWQ_FPoint end;
  std::int32_t flags;
  float r1, r2;
};
enum : std::int32_t {
  CNT_EP_CURVE = 0x1,
  CNT_EP_SECOND_DROPPED = 0x4,
  CNT_EP_FIRST_DROPPED = 0x8,
  CNT_EP_LINE_SMOOTH = 0x10,
  CNT_EP_CURVE_SMOOTH = 0x40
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

// The point iterator. A curve node gives up to three corner-form pieces, kept in `pieces`.
struct CNT_POINT_ITER {
  std::int32_t form;  // 1 vector, 0 segment list
  LWQ_FPoint current;
  CNT_NODE* node;  // segment form: the next node to yield
  CNT_NODE* end_node;
  CNT_NODE* previous;
  const LWQ_FPoint* next;
  const LWQ_FPoint* last;
  std::int16_t clean_handles;
  std::int16_t valid;
  std::int32_t piece;  // the next piece of `pieces` to yield, `count` when none is pending
  std::int32_t count;
  CNT_EDIT_POINT pieces[3];
};

// Pick records on contours: type 1 or 8 a vertex (smooth or corner), 2 a point on a segment
// at the parameter, 4 and 5 the handles of a curve, 7 a corner-form curve's corner point, 9
// nothing; the node (segment form), the point index (vector form, -1 in segment form).
struct CNT_PICK {
  PICK base;
  CNT_NODE* node;
  std::int32_t index;
  double parameter;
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
inline LWQ_FPoint CNT_first_point(OBJ* c) { return CNT_start_point(c); }
LWQ_FPoint CNT_last_point(OBJ* c);
int CNT_first_point_kind(OBJ* c);
// Sets the point type (0 to 3) of the last node of a segment-list contour; a point vector, whose
// points are all corners, is left as it is.
void CNT_set_last_point_type(OBJ* c, int type);
inline int CNT_start_type(OBJ* c) { return CNT_first_point_kind(c); }
inline void CNT_set_last_point_kind(OBJ* c, int kind) { CNT_set_last_point_type(c, kind); }
// The i-th stored point of a vector contour.
LWQ_FPoint CNT_point(OBJ* c, int i);

void CNT_moveto(OBJ* c, LWQ_FPoint p);
// Every case of CNT_lineto; the inline form below takes the builders' common one itself.
void CNT_lineto_general(OBJ* c, LWQ_FPoint p);
// A vector contour with room, no cached boxes and no parent yet just stores the point (no box
// to drop, nobody to tell); everything else goes through CNT_lineto_general.
inline void CNT_lineto(OBJ* o, LWQ_FPoint p) {
  NCNT* c = CNT_of(o);
  if ((c->form & 1) && c->count > 0 && c->count < c->capacity && !o->bbox && !o->tight_bbox && !o->parent) {
    c->points[c->count++] = p;
    return;
  }
  CNT_lineto_general(o, p);
}
void CNT_curveto(OBJ* c, LWQ_FPoint c1, LWQ_FPoint c2, LWQ_FPoint end);
void CNT_curveto_corner(OBJ* c, LWQ_FPoint corner, LWQ_FPoint end, double r1, double r2);
void CNT_append_point(OBJ* c, LWQ_FPoint p);
void CNT_append_segment(OBJ* c, const CNT_SEGMENT* segment);
inline void CNT_tool_append_segment(OBJ* c, const CNT_SEGMENT* segment) { CNT_append_segment(c, segment); }
void CNT_close_mode(OBJ* c, int mode);
inline void CNT_close(OBJ* c) { CNT_close_mode(c, 0); }
void CNT_set_closed(OBJ* c);
// Marks the contour closed as it is (no closing segment added), and open again without
// repeating a point: the ring of its segments opened after its last node.
inline void CNT_make_circular(OBJ* c) { CNT_set_closed(c); }
void CNT_make_linear(OBJ* c);
void CNT_open(OBJ* c);
inline void CNT_tool_open(OBJ* c) { CNT_open(c); }
// Inserts point i of a vector contour (announced as an insertion).
void CNT_insert_point(OBJ* c, int i, LWQ_FPoint p);
// The same for a point that splits the segment ending at the old point i at t (0 < t < 1), so
// that positions along that segment move to the half that holds them.
void CNT_insert_split_point(OBJ* c, int i, LWQ_FPoint p, double t);
// Splits the segment that ends at the node of a segment-list contour at t, in place: a new node
// before it ends the first half, the node keeps its end point and takes the second half's
// controls (announced as an insertion; the node keeps its identity, so positions on it stay).
// Answers the new node, null when the node starts an open contour.
CNT_NODE* CNT_split_node(OBJ* c, CNT_NODE* node, double t);
void CNT_remove_point(OBJ* c, int i);
void CNT_set_first_point(OBJ* c, LWQ_FPoint p);
void CNT_set_last_point(OBJ* c, LWQ_FPoint p);
void CNT_set_growth_step(OBJ* c, int n);
void CNT_clear(OBJ* c);
void CNT_swap_contents(OBJ* a, OBJ* b);
void CNT_reverse(OBJ* c);
// Reverses and, when closed, moves the start on by one, so the walk starts where it did.
void CNT_reverse_keep_start(OBJ* c);
void CNT_rotate_start(OBJ* c, int n);
// Makes the node the first of a closed segment-list contour.
void CNT_rotate_start_to(OBJ* c, CNT_NODE* node);
// A first node in corner form becomes a plain start point (point type 1).
void CNT_normalize_start(OBJ* c);
// Unlinks the node (recording the edit); it is freed unless the contour is attached and the
// transaction logger keeps it. The caller's pointer is cleared.
void CNT_remove_segment(OBJ* c, CNT_NODE** node);
// Takes the contents of `other` (not attached), which is deleted with the old contents.
void CNT_replace_contents(OBJ* c, OBJ** other);
// Records the edit and removes the contour with every ancestor left empty.
void CNT_remove_from_tree(OBJ* c);
// The side arrays of a point-vector contour, created empty on first use.
CNT_SIDE_ARRAYS* CNT_side_arrays(OBJ* c);
// Sets the per-point widths (n doubles) of a point-vector contour.
void CNT_set_widths(OBJ* c, const double* widths, int n);
int CNT_has_inner_corner(OBJ* c);
// The treatment of open contours: every straight segment of an open segment-list contour gets
// the open-path mark (CNT_OPEN_SEGMENT); closed contours and curved segments lose it. The object
// is a contour or a contour object (each of its contours); anything else is left as it is. A
// point vector holds straight segments only and no per-segment flags: its open state is its mark.
// Answers the number of segments marked.
int CNT_mark_open_segments(OBJ* object);
// Prepares a contour before it becomes part of a blend: the blend's control points and links
// count nodes from the start, so a first node left in corner form becomes a plain start point
// (CNT_normalize_start) and the cached boxes are dropped.
void CNT_prepare(OBJ* contour);

// Edits that the contour position references follow: 1 start moved (argument n), 2 reversed,
// 3 point removed (argument index), 4 segment removed (argument the node), 5 removed from the
// tree, 6 point or node inserted (argument the index in the contour's order, after the edit). The notice goes to the
// installed hook; none is installed by default.
typedef void (*CNT_edit_hook_fn)(OBJ* contour, int code, std::intptr_t argument);
CNT_edit_hook_fn CNT_set_edit_hook(CNT_edit_hook_fn hook);
void CNT_edit_notice(OBJ* c, int code, std::intptr_t argument);
// The change hooks of node edits, for attached contours only (nothing otherwise): before a node
// changes the contour's structure change is recorded (undo, change notice); after a node was
// added the local refresh and message 202 follow. Either drops the cached boxes.
void CNT_changed_node(OBJ* c, CNT_NODE* node);
void CNT_added_node(OBJ* c, CNT_NODE* node);
void CNT_drop_first(OBJ* c);
inline void CNT_remove_first(OBJ* c) { CNT_drop_first(c); }

void CNT_make_segments(OBJ* c);
inline void CNT_make_segment_form(OBJ* c) { CNT_make_segments(c); }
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
// As CNT_walk_matrix, with a point-vector contour's per-point widths into the width callback as
// CNT_walk gives them (the stroke feeds pass LWQ_ContourSetWidthScaled); without widths or a
// callback the same as CNT_walk_matrix.
void CNT_walk_matrix_width(OBJ* c, CNT_moveto_fn moveto, CNT_lineto_fn lineto, CNT_curveto_fn curveto,
                           CNT_width_fn width, const LWQ_TMatrix* m);
void CNT_walk_device(OBJ* c, CNT_moveto_fn moveto, CNT_lineto_fn lineto, CNT_curveto_fn curveto);

void CNT_point_iter_init(CNT_POINT_ITER* it, OBJ* c);
int CNT_point_iter_next(CNT_POINT_ITER* it, CNT_EDIT_POINT* out);

// ---------------------------------------------------------------- feeds of the renderer
// A path sink: move, line, curve, close and end-open, with the sink's own data.
struct CNT_PATH_SINK {
  void (*move)(void* data, float x, float y);
  void (*line)(void* data, float x, float y);
  void (*curve)(void* data, float x1, float y1, float x2, float y2, float x3, float y3);
  void (*close)(void* data);
  void (*end_open)(void* data);
  void* data;
};

// What the renderer offers the contours it draws: its current path sink, the stroke switch,
// the no-clip condition, the visibility test of a box (0 invisible, else level + 1 for the
// scan converter), the scan converter's level and snapping sink, the device mapping (mode 0
// identity, 1 axis-aligned scale plus offset, 2 full affine; the compositor's device
// transform is `device`) and the per-point width setter.
struct CNT_RENDER_FEED {
  CNT_PATH_SINK path;
  CNT_PATH_SINK snap;
  int stroking;
  int no_clip;
  int (*visible)(void* data, const LWQ_FBox* box);
  void (*set_scan_level)(void* data, int level);
  void (*set_width)(void* data, double width);
  void* data;
  int mapping;
  LWQ_TMatrix device;
};
// Installs the renderer's feed (null: none) and answers the previous one.
const CNT_RENDER_FEED* CNT_set_render_feed(const CNT_RENDER_FEED* feed);
const CNT_RENDER_FEED* CNT_render_feed();

// Walks the contour into the current contour engine (the stroke pipeline), then closes it
// (closed contour) or ends it open; widths set the engine's current width.
void CNT_feed_engine(OBJ* c);
inline void CNT_feed_contour_engine(OBJ* c) { CNT_feed_engine(c); }
void CNT_feed_engine_device(OBJ* c);
void CNT_feed_engine_matrix(OBJ* c, const LWQ_TMatrix* m);
// Closed contours only: the device-mapped walk into the scan converter's snapping sink.
void CNT_feed_scan_snapped(OBJ* c);
// Sends the contour to the renderer's path sink (see CNT_RENDER_FEED).
void CNT_output_path(OBJ* c, int option, int keep_order);

// ---------------------------------------------------------------- picks
int CNT_pick_near(OBJ* c, LWQ_FPoint p, double tolerance, SGL* list);
int CNT_pick_in_box(OBJ* c, const LWQ_FBox* box, SGL* list);
LWQ_FPoint CNT_pick_point(PICK* pick, OBJ* c);
int CNT_pick_size(PICK* pick);
PICK* CNT_pick_copy(PICK* pick);
int CNT_pick_is_contour(PICK* pick);
LWQ_FBox* CNT_bbox_at_angle(LWQ_FBox* out, OBJ* c, double angle);
// Sets the class's hit-test and pick slots (called by CNT_init_class).
void CNT_install_pick_slots(OBJ_GCLASS* cls);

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
// The box, the box at an angle and the transform of a contour in point-vector form (the class
// slots serve both forms).
inline LWQ_FBox* PTVEC_bbox(LWQ_FBox* out, OBJ* c) { return CNT_bbox(out, c); }
inline LWQ_FBox* PTVEC_rotated_bbox(LWQ_FBox* out, OBJ* c, double angle) { return CNT_bbox_at_angle(out, c, angle); }
inline void PTVEC_transform(OBJ* c, const LWQ_TMatrix* m) { CNT_transform(c, m); }
int CNT_size(OBJ* c);
void CNT_print(OBJ* c, int depth);
void CNT_describe(OBJ* c, int, char* text);
// Segments of the contour as the describe text counts them.
int CNT_segment_count(OBJ* c);

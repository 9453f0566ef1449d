// Contour geometry tools: circular arcs, flattening and subdivision, the signed distance from a
// point, shape tests (flat, rectangle), hit records for picking and box selection, contours
// from point and edit-point lists, and the resolution of the point types (smooth or corner) of
// segment-form contours.
#pragma once

#include "tools/cnthit.h"
#include "tools/contour.h"

struct ELIST;
struct SGL;

// Appends a circular arc about the centre from the contour's end point towards the target's
// angle (counter-clockwise for direction != 0); 4297 on an empty contour.
void CNT_arcto(OBJ* contour, LWQ_FPoint centre, LWQ_FPoint target, int direction);
// The handle ratio in [0, 1] that puts the midpoint of the corner-form piece from start to
// end with the corner on the circle of the radius about the centre.
double CNT_arc_ratio(LWQ_FPoint centre, LWQ_FPoint start, LWQ_FPoint corner, LWQ_FPoint end, double radius);

// The running signed distance (negative left of the contour's direction) over its lines and
// vertices, and its refinement over its cubics; start with the largest float.
double CNT_signed_distance(OBJ* contour, LWQ_FPoint p, double best);
double CNT_signed_distance_curves(OBJ* contour, LWQ_FPoint p, double best);

int CNT_is_flat(OBJ* contour);
// 1 when the contour is four lines at right angles, with a corner and the two edges.
int CNT_is_rectangle(OBJ* contour, LWQ_FPoint* origin, LWQ_FPoint* edge1, LWQ_FPoint* edge2);
// The kind of a contour's outline: 0 empty, 1 any other outline, 2 a rectangle with edges
// along the axes, 4 a rotated rectangle (CNT_is_rectangle's rectangles are kinds 2 and 4).
enum { CNT_SHAPE_EMPTY = 0, CNT_SHAPE_OTHER = 1, CNT_SHAPE_RECT = 2, CNT_SHAPE_ROTATED_RECT = 4 };
int CNT_shape_kind(OBJ* contour);
inline bool CNT_is_rectangle_kind(int kind) { return kind == CNT_SHAPE_RECT || kind == CNT_SHAPE_ROTATED_RECT; }

// A new vector contour with every curve flattened; in place; and flattened with its lines cut
// into equal pieces no longer than the maximum length.
OBJ* CNT_flatten(OBJ* contour, double flatness);
void CNT_flatten_in_place(OBJ* contour, double flatness);
OBJ* CNT_subdivide(OBJ* contour, double maximum, double flatness);
// A line to the point on the process-wide flattening target.
void CNT_flatten_lineto(float x, float y, void* unused);

// A segment-form contour through an element list of points (two doubles each), closed when the
// list is circular; one from an element list of edit points (CNT_EDIT_POINT).
OBJ* CNT_from_points(ELIST* points);
OBJ* CNT_from_edit_points(ELIST* points);

// Hit records (appended to the pointer-free list as the picks are, through their base).
HIT* CNT_hit_start(OBJ* contour);
// The first segment passing within the distance (type 2), or null.
HIT* CNT_hit_segment(OBJ* contour, LWQ_FPoint p, double distance);
int CNT_hit_nodes(OBJ* contour, LWQ_FPoint p, double distance, SGL* out);
int CNT_hit_vector_points(OBJ* contour, LWQ_FPoint p, double distance, SGL* out);
int CNT_box_nodes(OBJ* contour, const LWQ_FBox* box, SGL* out);
int CNT_box_vector_points(OBJ* contour, const LWQ_FBox* box, SGL* out);
// The picks under the contour tools' names: vertices of a point vector, nodes and handles of a
// segment list, the nearest segment point; near a point or inside a box.
inline int CNT_tools_pick_vector(OBJ* contour, LWQ_FPoint p, double distance, SGL* out) {
  return CNT_hit_vector_points(contour, p, distance, out);
}
inline int CNT_tools_pick_segments(OBJ* contour, LWQ_FPoint p, double distance, SGL* out) {
  return CNT_hit_nodes(contour, p, distance, out);
}
inline HIT* CNT_tools_pick_nearest(OBJ* contour, LWQ_FPoint p, double distance) {
  return CNT_hit_segment(contour, p, distance);
}
inline int CNT_tools_pick_vector_box(OBJ* contour, const LWQ_FBox* box, SGL* out) {
  return CNT_box_vector_points(contour, box, out);
}
inline int CNT_tools_pick_segments_box(OBJ* contour, const LWQ_FBox* box, SGL* out) {
  return CNT_box_nodes(contour, box, out);
}

// Point types of segment nodes (0 smooth, 1 corner, 2 undecided, 3 locked); a change on an
// attached contour is announced first and made only when the type differs.
void CNT_set_point_type(OBJ* contour, CNT_NODE* node, int type);
inline void CNT_tools_set_point_kind(OBJ* contour, CNT_NODE* node, int kind) {
  CNT_set_point_type(contour, node, kind);
}
void CNT_merge_point_type(OBJ* contour, CNT_NODE* node, int type);
void CNT_resolve_point_type(CNT_NODE* node, CNT_NODE* next, OBJ* contour);
void CNT_resolve_point_types(OBJ* contour);
// The joins of a built segment-list contour finished: every node's point type resolved.
inline void CNT_finish_joins(OBJ* contour) { CNT_resolve_point_types(contour); }
void CNT_resolve_auto_point_types(OBJ* contour);

// Contour edits of the object model's interface: a node appended (a vector contour goes to
// segment form first; boxes dropped, the change reported) and the start's point type merged
// into the last node (CNT_merge_point_type).
void CNT_append_node(OBJ* contour, CNT_NODE* node);
void CNT_set_start_type(OBJ* contour, int type);

// Other names of the contour operations.
inline void CNT_add_point(OBJ* contour, LWQ_FPoint p) { CNT_append_point(contour, p); }
inline OBJ* CNT_wrap_list(SGL* list) { return CNT_new_on_list(list); }
inline void CNT_rotate(OBJ* contour, int count) { CNT_rotate_start(contour, count); }
inline void CNT_fix_head(OBJ* contour) { CNT_normalize_start(contour); }

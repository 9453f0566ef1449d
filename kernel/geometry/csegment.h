// Contour segment tools: single segment nodes of segment-form contours (description as
// explicit control points, tangents and corner state, splitting, line to curve, the two handle
// forms, reversed copies, equality, transformation), segment descriptors (box, nearest point,
// split), segment lists (reversal, equality, boxes, walk, node ratios) and point vectors
// (transformation, boxes, hit test), and the handle ratio of the path offset.
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQBox.h"
#include "tools/contour.h"

struct OBJ;
struct SGL;

// A descriptor with the two corner flags the corner test writes.
struct SEGD_CORNERS {
  CNT_SEGMENT segment;
  std::uint8_t start_corner;
  std::uint8_t end_corner;
};

// ---------------------------------------------------------------- nodes
// A fresh node (all zero, flags 0x103) from the kernel heap; SEG_free gives it back.
CNT_NODE* SEG_new();
void SEG_free(CNT_NODE** node);
// A new node with the node's contents and null links.
CNT_NODE* SEG_copy(const CNT_NODE* node);
// A contour's node list made one chain of consecutive segments: a ring is opened after its
// last node, and a copy of the first node (its segment, from the last node back to it) is
// appended, so that the chain ends where it starts. Nothing for a null or empty list.
void CNT_chain_nodes(SGL* list);
// Copies the contents, keeping the destination's links.
void SEG_assign(CNT_NODE* destination, const CNT_NODE* source);
// Fills the descriptor from the node and its previous node (4297 without one).
void SEG_describe(const CNT_NODE* node, CNT_SEGMENT* out);
void SEG_describe_pair(const CNT_NODE* previous, const CNT_NODE* node, CNT_SEGMENT* out);
// SEG_describe, degenerate handles cleaned up and the corner test.
void SEG_describe_corners(const CNT_NODE* node, SEGD_CORNERS* out);
LWQ_FPoint SEG_control1(const CNT_NODE* previous, const CNT_NODE* node);
LWQ_FPoint SEG_control2(const CNT_NODE* previous, const CNT_NODE* node);
// Directions at the start and end of the node's segment (zero without a previous node).
LWQ_FPoint SEG_start_tangent(const CNT_NODE* node);
LWQ_FPoint SEG_end_tangent(const CNT_NODE* node);
// Turns a line node into a curve with the same geometry.
void SEG_make_curve(const CNT_NODE* previous, CNT_NODE* node);
void SEG_set_explicit(CNT_NODE* node, LWQ_FPoint c1, LWQ_FPoint c2);
void SEG_set_corner(CNT_NODE* node, LWQ_FPoint corner, double r1, double r2);
// An explicit-form node whose handle lines meet becomes corner form; others are unchanged.
void SEG_to_corner_form(const CNT_NODE* previous, CNT_NODE* node);
// The source's curve data reversed into the destination (for contour reversal).
void SEG_copy_reversed(CNT_NODE* destination, const CNT_NODE* source);
int SEG_equal(const CNT_NODE* a, const CNT_NODE* b);
void SEG_transform(CNT_NODE* node, const LWQ_TMatrix* m);
// Splits the node's segment at t into two new nodes (the caller replaces the node by them): 1,
// or 0 (nothing allocated) without a previous node or when a corner-form half cannot be
// represented.
int SEG_split(const CNT_NODE* node, double t, CNT_NODE** first, CNT_NODE** second);

// Other names of the node operations: a fresh node; the segment ending at a node (4297 without a
// previous node) and the segment of a node after a given previous node as its descriptor (a
// line's two points or a cubic's four); a curve's handle leaving the start and the one arriving
// at the end.
inline CNT_NODE* CSEG_new() { return SEG_new(); }
inline void SEG_get(const CNT_NODE* node, CNT_SEGMENT* out) { SEG_describe(node, out); }
// The four control points of a segment: a cubic's own, a line's start, its two thirds and its
// end.
inline void CNT_segment_points(const CNT_SEGMENT* segment, LWQ_FPoint out[4]) {
  if (segment->kind == 3) {
    for (int i = 0; i < 4; ++i) out[i] = segment->p[i];
    return;
  }
  const LWQ_FPoint a = segment->p[0], b = segment->p[1];
  out[0] = a;
  out[1] = LWQ_FPoint{a.x + (b.x - a.x) / 3, a.y + (b.y - a.y) / 3};
  out[2] = LWQ_FPoint{a.x + 2 * (b.x - a.x) / 3, a.y + 2 * (b.y - a.y) / 3};
  out[3] = b;
}
inline void CSEG_geometry(const CNT_NODE* previous, const CNT_NODE* node, CNT_SEGMENT* out) {
  SEG_describe_pair(previous, node, out);
}
inline void CSEG_copy(const CNT_NODE* previous, const CNT_NODE* node, CNT_SEGMENT* out) {
  SEG_describe_pair(previous, node, out);
}
inline LWQ_FPoint CSEG_handle_out(const CNT_NODE* previous, const CNT_NODE* node) {
  return SEG_control1(previous, node);
}
inline LWQ_FPoint CSEG_handle_in(const CNT_NODE* previous, const CNT_NODE* node) {
  return SEG_control2(previous, node);
}

// ---------------------------------------------------------------- descriptors
LWQ_FBox* SEGD_box(LWQ_FBox* out, const CNT_SEGMENT* segment);
// The parameter and squared distance of the segment's point nearest to q.
void SEGD_nearest(const CNT_SEGMENT* segment, LWQ_FPoint q, double* t, double* distance2);
// De Casteljau split at t: the first part keeps the start type and ends with type 0, the
// second starts with type 0 and keeps the end type.
void SEGD_split(const CNT_SEGMENT* segment, double t, CNT_SEGMENT* first, CNT_SEGMENT* second);

// ---------------------------------------------------------------- segment lists
void SEGL_reverse(SGL* list);
int SEGL_equal(const SGL* a, const SGL* b);
LWQ_FBox* SEGL_control_box(LWQ_FBox* out, const SGL* list);
// The tight box of a contour (CNT_tight_bbox under the segment tools' name).
inline LWQ_FBox* SEGL_tight_box(LWQ_FBox* out, OBJ* contour) { return CNT_tight_bbox(out, contour); }
// The tight box in a frame turned by the angle (radians).
LWQ_FBox* SEGL_tight_box_rotated(LWQ_FBox* out, OBJ* contour, double angle);
typedef void (*SEGL_point_fn)(LWQ_FPoint point, void* data);
typedef void (*SEGL_curve_fn)(const LWQ_FPoint points[4], void* data);
void SEGL_walk(OBJ* contour, SEGL_point_fn start, SEGL_point_fn line, SEGL_curve_fn curve, void* data);
void SEGL_transform(SGL* list, const LWQ_TMatrix* m);
// The parameter of the node's end point on the line from its incoming to its outgoing handle
// point; 0 or -1 when those coincide (0 when the node lies on them).
// Other names of the segment-list operations.
inline LWQ_FBox* SEGLIST_bbox(LWQ_FBox* out, const SGL* list) { return SEGL_control_box(out, list); }
inline LWQ_FBox* SEGLIST_tight_bbox(LWQ_FBox* out, OBJ* contour) { return SEGL_tight_box(out, contour); }
inline LWQ_FBox* SEGLIST_rotated_bbox(LWQ_FBox* out, OBJ* contour, double angle) {
  return SEGL_tight_box_rotated(out, contour, angle);
}
inline void SEGLIST_transform(SGL* list, const LWQ_TMatrix* m) { SEGL_transform(list, m); }
inline void SEGLIST_reverse(SGL* list) { SEGL_reverse(list); }
double SEGL_node_ratio(const SGL* list, const CNT_NODE* node);
void SEGL_set_node_by_ratio(const SGL* list, CNT_NODE* node, double s);

// ---------------------------------------------------------------- point vectors
void VEC_transform(OBJ* contour, const LWQ_TMatrix* m);
LWQ_FBox* VEC_box(LWQ_FBox* out, OBJ* contour);
LWQ_FBox* VEC_box_rotated(LWQ_FBox* out, OBJ* contour, double angle);
// 1 with the edge index (0 for the closing edge) and parameter when an edge passes within r.
int VEC_hit(OBJ* contour, LWQ_FPoint q, double r, int* index, double* t);

// ---------------------------------------------------------------- offset ratio
// The handle ratio in [0, 1] of an offset arc piece; the point A + v.
double SEG_offset_ratio(LWQ_TPoint a, LWQ_TPoint b, LWQ_TPoint c, LWQ_TPoint d, double x, LWQ_FPoint* point);

// Contour positions (CPOS) and point references (PREF).
//
// A contour position names a point of a contour: a point index (vector form) or a segment node
// (segment form), with a parameter. The code that edits a contour announces the edit first
// (CPOS_notice_*: the description goes into module state, then message 159 is sent with the
// contour); the owners of positions handle the message by passing each position to
// CPOS_update, which repairs it or makes it invalid (kind 9).
//
// Point references (PREF): a node of a contour, or a point inside one of its segments, named
// by the contour and the node index in segment order (node k is the start of segment k; an
// open contour's last node ends its last segment). References follow edits by index: a
// reference whose node index no longer exists on its contour no longer resolves. The contour
// tools here keep references valid across the edits they make when given the references.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/contour.h"

// Kinds: 1 and 8 end-anchored (vertices), 2 a point along a segment at the parameter, 4 and 5
// the mirrored pair of handle kinds, 9 invalid.
enum : std::int32_t {
  kCPOS_Vertex = 1,
  kCPOS_OnSegment = 2,
  kCPOS_HandleIn = 4,
  kCPOS_HandleOut = 5,
  kCPOS_Corner = 8,
  kCPOS_Invalid = 9
};

struct CPOS {
  std::int32_t kind;
  void* target;  // used when contour is null
  OBJ* contour;
  CNT_NODE* node;      // segment form
  std::int32_t index;  // vector form; -1 when the node is used
  double parameter;
};

// The edits announced through message 159.
enum : std::int32_t {
  kCPOS_EditToSegments = 0,
  kCPOS_EditRotate = 1,
  kCPOS_EditReverse = 2,
  kCPOS_EditRemovePoint = 3,
  kCPOS_EditRemoveNode = 4,
  kCPOS_EditDelete = 5
};
inline constexpr int kCPOS_Message = 159;

struct CPOS_EDIT {
  std::int32_t kind;
  OBJ* contour;
  std::int32_t number;  // rotation count or removed point index
  CNT_NODE* node;       // removed node
};

void CPOS_notice_to_segments(OBJ* contour);
void CPOS_notice_rotate(OBJ* contour, int count);
void CPOS_notice_reverse(OBJ* contour);
void CPOS_notice_remove_point(OBJ* contour, int index);
void CPOS_notice_remove_node(OBJ* contour, CNT_NODE* node);
void CPOS_notice_delete(OBJ* contour);
// The edit being announced (valid while message 159 is delivered).
const CPOS_EDIT* CPOS_current_edit();
// Applies the announced edit: -1 when the position became invalid, else 0.
int CPOS_update(CPOS* position);
int CPOS_is_end_kind(const CPOS* position);
int CPOS_at_last(const CPOS* position);
int CPOS_at_first(const CPOS* position);

// The mapping between point references (node k: the start of segment k; a point at t inside
// segment k) and contour positions. A vertex position names the point where segment k starts:
// point (or list node) k of an open contour, k - 1 (the last for k = 0) of a closed one, whose
// first segment runs from its last point. A position along a segment (kind 2) names the point
// or node that ends the segment: k + 1 on an open contour, k on a closed one.
// Fills *out for node k (t 0) or the point at t inside segment k; 0 (kind 9) when the contour
// has no such node or segment.
int CPOS_from_node_index(CPOS* out, OBJ* contour, int node, double t);
// The node index of a vertex position or the segment index of a position along a segment, on
// the position's current contour; -1 for an invalid position or one its contour no longer holds.
int CPOS_node_index(const CPOS* position);

struct PREF {
  void* links[2];  // the generic list's links
  OBJ* contour;    // not owned
  std::int32_t node;
  double t;  // 0: the node itself; 0 < t < 1: inside the segment that starts at the node
};

// Nodes of the contour: segments + 1 for an open contour, segments for a closed one; 0 empty.
int CNT_node_count(OBJ* contour);
// The contour's segments in order (lines: kind 1, p[0] and p[1]; cubics: kind 3).
std::vector<CNT_SEGMENT> CNT_segments(OBJ* contour);
// Replaces the geometry of the contour by the segments (closed when asked); a contour of lines
// only goes back to the point-vector form.
void CNT_set_segments(OBJ* contour, const std::vector<CNT_SEGMENT>& segments, int closed);

// New references (KRN_alloc'ed; PREF_free).
PREF* CNT_point_ref(OBJ* contour, int node);
PREF* CNT_point_ref_inside(OBJ* contour, int segment, double t);
PREF* PREF_copy(const PREF* reference);
void PREF_free(PREF** reference);
int CNT_point_ref_index(const PREF* reference);
int PREF_is_node(const PREF* reference);
int PREF_is_at_start(const PREF* reference);
// 1 for a node reference at the last node of an open contour.
int PREF_is_at_end(const PREF* reference);
// 0 when the reference still resolves on its contour, -1 when its node is gone.
int PREF_update(PREF* reference);

// Contour edits that move nodes; the references given (any contour) are renumbered with them.
// Turns an inside reference into a node reference by splitting its segment there.
void CNT_point_ref_to_node(PREF* reference, PREF* const* others, int count);
// Reverses the direction; a closed contour keeps its start node.
void CNT_reverse_keep_start(OBJ* contour, PREF* const* others, int count);
// Makes node k the start of a closed contour (nothing for an open one).
void CNT_set_start_at(OBJ* contour, int node, PREF* const* others, int count);

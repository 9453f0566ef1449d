// Contour positions (CPOS) and point references (PREF).
//
// A contour position names a point of a contour: a point index (vector form) or a segment node
// (segment form), with a parameter. The code that edits a contour announces the edit
// (CPOS_notice_*: the description goes into module state, then message 159 is sent with the
// contour); the owners of positions handle the message by passing each position to
// CPOS_update, which repairs it or makes it invalid (kind 9). Removals are announced before the
// edit, insertions (a segment split) after it, so that the new point or node exists.
//
// Point references (PREF) are contour positions in a generic list: a node of a contour, or a
// point inside one of its segments, read back as the node index in segment order (node k is
// the start of segment k; an open contour's last node ends its last segment). They follow the
// edits through message 159 like every position; PREF_resolves says whether one still names a
// node or segment of its contour. The contour edits here work in place and announce
// themselves, so every position on the contour follows them.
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
  kCPOS_EditDelete = 5,
  // A point or node was inserted (announced after the insertion); a split of a segment gives
  // its parameter, so that positions along the segment move to the half that holds them.
  kCPOS_EditInsert = 6
};
inline constexpr int kCPOS_Message = 159;

struct CPOS_EDIT {
  std::int32_t kind;
  OBJ* contour;
  std::int32_t number;  // rotation count or removed point index
  CNT_NODE* node;       // removed node, or the inserted one
  double parameter;     // insertion: the split parameter of the segment, or -1 (no split)
};

void CPOS_notice_to_segments(OBJ* contour);
void CPOS_notice_rotate(OBJ* contour, int count);
void CPOS_notice_reverse(OBJ* contour);
void CPOS_notice_remove_point(OBJ* contour, int index);
void CPOS_notice_remove_node(OBJ* contour, CNT_NODE* node);
void CPOS_notice_delete(OBJ* contour);
// Point `index` (vector form) or `node` (segment form) was inserted into the segment that ended
// at the point or node now after it, splitting it at t (0 < t < 1; -1 when no split).
void CPOS_notice_insert(OBJ* contour, int index, CNT_NODE* node, double t);
// The edit being announced while message 159 is delivered; outside a delivery its kind is -1
// and CPOS_update changes nothing, so that an edit is never applied twice.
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
  CPOS position;   // its contour is not owned
};

inline OBJ* PREF_contour(const PREF* reference) { return reference ? reference->position.contour : nullptr; }
// 0 for a node reference, else the parameter inside the segment.
double PREF_parameter(const PREF* reference);

// Nodes of the contour: segments + 1 for an open contour, segments for a closed one; 0 empty.
int CNT_node_count(OBJ* contour);
// The contour's segments in order (lines: kind 1, p[0] and p[1]; cubics: kind 3).
std::vector<CNT_SEGMENT> CNT_segments(OBJ* contour);
// Replaces the geometry of the contour by the segments (closed when asked); a contour of lines
// only goes back to the point-vector form. Positions on the contour do not follow: for new
// contours, not for edits of linked ones.
void CNT_set_segments(OBJ* contour, const std::vector<CNT_SEGMENT>& segments, int closed);

// New references (KRN_alloc'ed; PREF_free); node k, or the point at t inside segment k. A
// reference to a node or segment the contour lacks is made invalid (kind 9).
PREF* CNT_point_ref(OBJ* contour, int node);
PREF* CNT_point_ref_inside(OBJ* contour, int segment, double t);
PREF* PREF_copy(const PREF* reference);
void PREF_free(PREF** reference);
// The node index (segment index for a reference inside a segment); -1 when it does not resolve.
int CNT_point_ref_index(const PREF* reference);
int PREF_is_node(const PREF* reference);
// CPOS_at_first of the reference: 1 for a reference inside the first segment of its closed
// contour. Node references keep the vertex kinds (1 or 8) CNT_point_ref gives them, so that
// they follow reversals as points; they always answer 0 here, and a caller that moves a
// contour's start to one is told nothing new: CNT_set_start_at of node 0 leaves the contour
// as it is. PREF_is_at_first_node tests a node reference.
int PREF_is_at_start(const PREF* reference);
// 1 for a node reference at the first node of an open or closed contour.
int PREF_is_at_first_node(const PREF* reference);
// 1 for a node reference at the last node of an open contour.
int PREF_is_at_end(const PREF* reference);
// The reference follows the edit being announced (CPOS_update): -1 when it became invalid.
inline int PREF_update(PREF* reference) { return reference ? CPOS_update(&reference->position) : 0; }
// 1 while the reference names a node or a segment of its contour, else 0.
int PREF_resolves(const PREF* reference);

// Contour edits that move nodes, in place: each announces itself through message 159, so the
// positions on the contour follow.
// Turns an inside reference into a node reference by splitting its segment there.
void CNT_point_ref_to_node(PREF* reference);
// Makes node k the start of a closed contour (nothing for an open one).
void CNT_set_start_at(OBJ* contour, int node);

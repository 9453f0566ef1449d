// Point references (PREF): a node of a contour, or a point inside one of its segments, named
// by the contour and the node index in segment order (node k is the start of segment k; an
// open contour's last node ends its last segment). References follow edits by index: a
// reference whose node index no longer exists on its contour no longer resolves. The contour
// tools here keep references valid across the edits they make when given the references.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/contour.h"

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

// Splits a segment at t (0 < t < 1) into two; a line stays a line.
void SEG_split(const CNT_SEGMENT& segment, double t, CNT_SEGMENT* first, CNT_SEGMENT* second);

// Contour edits that move nodes; the references given (any contour) are renumbered with them.
// Turns an inside reference into a node reference by splitting its segment there.
void CNT_point_ref_to_node(PREF* reference, PREF* const* others, int count);
// Reverses the direction; a closed contour keeps its start node.
void CNT_reverse_keep_start(OBJ* contour, PREF* const* others, int count);
// Makes node k the start of a closed contour (nothing for an open one).
void CNT_set_start_at(OBJ* contour, int node, PREF* const* others, int count);

// Contour hit records: places on contours that interactive edits and blend links refer to, a
// point (a node, or a point of a vector contour) or a segment at a parameter. The record is
// the contour class's pick record (CNT_PICK): the contour, the kind (base.type: 1 a smooth
// node, 2 on a segment at the parameter, 8 a corner node or a point of a vector contour), the
// node (segment form; the node that ends the hit's segment), the point index (vector form, -1
// when the node is used) and the parameter.
#pragma once

#include "tools/contour.h"

using HIT = CNT_PICK;

enum : std::int32_t { kHIT_Node = 1, kHIT_Segment = 2, kHIT_Corner = 8, kHIT_Nothing = 9 };

// A record holding the contour (kind 9, no node, index -1) for the caller to fill; from the
// kernel heap, given back by HIT_free.
HIT* HIT_new(OBJ* contour);
void HIT_free(HIT** hit);
// The hit at point n (for a closed segment-form contour, point 0 is its start, the last node);
// 4297 when the contour has no such node.
HIT* HIT_at_point(OBJ* contour, int n);
// The point index of the hit's place.
int HIT_index(const HIT* hit);
// Makes the hit's place a node (a segment hit inserts one where it lies): 1 when the hit is
// now on a node, 0 when it cannot be (a kind without a point, or a split that fails).
int HIT_make_node(HIT* hit);
// Makes the hit's point the start of its contour.
void HIT_make_start(HIT* hit);
// The hit follows the contour edit being announced (message 159) as a contour position does:
// -1 when it became invalid (kind 9), else 0; nothing outside an announcement or for another
// contour.
int HIT_update(HIT* hit);

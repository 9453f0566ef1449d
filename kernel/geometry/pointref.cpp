// Point references and the node-moving contour edits the blend objects need.
#include "geometry/pointref.h"

#include "geometry/csegment.h"

#include "containers/kheap.h"
#include "containers/sgenlist.h"
#include "document/kmessage.h"
#include "model/superclass.h"

// ---------------------------------------------------------------- contour positions

namespace {

// The edit being announced, which CPOS_update reads while the message is handled. Outside an
// announcement its contour is null, so CPOS_update matches no position and changes nothing.
CPOS_EDIT gEdit{-1, nullptr, 0, nullptr, -1.0};

// A handler may edit contours in turn: the edit it interrupts comes back after its own.
void Announce(int kind, OBJ* contour, int number, CNT_NODE* node, double parameter = -1.0) {
  const CPOS_EDIT outer = gEdit;
  gEdit = CPOS_EDIT{kind, contour, number, node, parameter};
  try {
    send_object_message(kCPOS_Message, contour);
  } catch (...) {
    // The outer edit must come back on a raise too, or later updates would apply an edit that is
    // already over.
    gEdit = outer;
    throw;
  }
  gEdit = outer;
}

// The split at t of a position at parameter u along the split segment: onto the first half
// (1, *u rescaled), the second (2, rescaled), or the new point itself (0).
int SplitHalf(double t, double* u) {
  // With t = 0.25, u = 0.1 becomes 0.4 on the first half and u = 0.7 becomes 0.6 on the second. t
  // must lie strictly between 0 and 1, since both t and 1 - t are divisors.
  if (*u < t) {
    *u /= t;
    return 1;
  }
  if (*u > t) {
    *u = (*u - t) / (1.0 - t);
    return 2;
  }
  *u = 0.0;
  return 0;
}

OBJ* TargetOf(const CPOS* p) { return p->contour ? p->contour : static_cast<OBJ*>(p->target); }

CNT_NODE* FirstNode(OBJ* c) {
  SGL* l = CNT_of(c)->segments;
  return l ? static_cast<CNT_NODE*>(l->first) : nullptr;
}
CNT_NODE* LastNode(OBJ* c) {
  SGL* l = CNT_of(c)->segments;
  return l ? static_cast<CNT_NODE*>(l->last) : nullptr;
}

// i brought into 0..n-1: n added while negative, then the remainder.
int Wrap(int i, int n) {
  // Without this test an n of 0 would loop forever on a negative i or divide by zero. Otherwise
  // Wrap(-1, 5) gives 4.
  if (n <= 0) return i;
  while (i < 0) i += n;
  return i % n;
}

// The -1 is handed on as the result of CPOS_update and tells its caller that the position is lost.
int Invalidate(CPOS* p) {
  p->kind = kCPOS_Invalid;
  return -1;
}

}  // namespace

void CPOS_notice_to_segments(OBJ* c) { Announce(kCPOS_EditToSegments, c, 0, nullptr); }
void CPOS_notice_rotate(OBJ* c, int count) { Announce(kCPOS_EditRotate, c, count, nullptr); }
void CPOS_notice_reverse(OBJ* c) { Announce(kCPOS_EditReverse, c, 0, nullptr); }
void CPOS_notice_remove_point(OBJ* c, int index) { Announce(kCPOS_EditRemovePoint, c, index, nullptr); }
void CPOS_notice_remove_node(OBJ* c, CNT_NODE* node) { Announce(kCPOS_EditRemoveNode, c, 0, node); }
void CPOS_notice_delete(OBJ* c) { Announce(kCPOS_EditDelete, c, 0, nullptr); }
void CPOS_notice_insert(OBJ* c, int index, CNT_NODE* node, double t) {
  // A parameter that does not split a segment is sent as -1, so the handler sees a plain insertion
  // and never divides by 0 in SplitHalf.
  Announce(kCPOS_EditInsert, c, index, node, t > 0.0 && t < 1.0 ? t : -1.0);
}
const CPOS_EDIT* CPOS_current_edit() { return &gEdit; }

int CPOS_is_end_kind(const CPOS* p) { return p && (p->kind == kCPOS_Vertex || p->kind == kCPOS_Corner) ? 1 : 0; }

// Adjusts one position to the edit being announced. Answers -1 when the edit destroyed the
// position and 0 otherwise, also when the edit does not concern it.
int CPOS_update(CPOS* p) {
  if (!p) return 0;
  OBJ* target = TargetOf(p);
  if (!target || target != gEdit.contour || !OBJ_is_contour(target)) return 0;
  OBJ* c = target;
  const int n = CNT_count(c);
  switch (gEdit.kind) {
    case kCPOS_EditToSegments: {
      // Positions on vector contours go by index, those on segment lists by node with index -1.
      // This case turns the first form into the second, so a negative index has nothing to
      // convert.
      if (p->index < 0) return 0;
      CNT_NODE* node = FirstNode(c);
      for (int i = 0; node && i < p->index; ++i) node = node == LastNode(c) ? nullptr : node->next;
      if (!node) return Invalidate(p);  // no such node in the new list
      p->node = node;
      p->index = -1;
      return 0;
    }
    case kCPOS_EditRotate:
      if (p->index >= 0) {
        // With 5 points rotated by 2, point 2 becomes 0 and point 1 becomes Wrap(-1, 5) = 4.
        // Positions held by node need no change, as the node stays the same.
        p->index = Wrap(p->index - gEdit.number, n);
        p->node = nullptr;
      }
      return 0;
    case kCPOS_EditReverse:
      if (CNT_is_vector(c)) {
        if (p->index < 0) return 0;
        // A point i moves to n - 1 - i. A position on a segment names the point that ends it, and
        // after the reversal that is the segment's old start, i - 1, now at n - i. With 5 points,
        // the segment ending at point 2 then ends at 3; for point 0, n - 0 wraps back to 0.
        p->index = Wrap(CPOS_is_end_kind(p) ? n - p->index - 1 : n - p->index, n);
        p->node = nullptr;
      } else if (!CPOS_is_end_kind(p) && p->node) {
        // In the reversed list the old predecessor follows the node, and it now ends the same
        // segment. Vertex and corner positions keep their node.
        CNT_NODE* next = p->node == LastNode(c) ? nullptr : p->node->next;
        p->node = next ? next : FirstNode(c);
        p->index = -1;
      }
      if (p->kind == kCPOS_HandleIn)
        p->kind = kCPOS_HandleOut;
      else if (p->kind == kCPOS_HandleOut)
        p->kind = kCPOS_HandleIn;
      // The parameter runs from the segment's start, which is now the other end: 0.25 becomes
      // 0.75.
      if (p->kind == kCPOS_OnSegment) p->parameter = 1.0 - p->parameter;
      return 0;
    case kCPOS_EditRemovePoint:
      if (!CNT_is_vector(c)) return 0;
      // A position that named the removed point is lost; those behind it move down by one, so
      // after removing point 2, index 4 becomes 3.
      if (p->index < 0 || p->index == gEdit.number) return Invalidate(p);
      if (p->index > gEdit.number) --p->index;
      p->index = Wrap(p->index, n);
      p->node = nullptr;
      return 0;
    case kCPOS_EditRemoveNode:
      // The node is only compared here and not read, so this does not depend on its contents or
      // links.
      if (p->node && p->node == gEdit.node) return Invalidate(p);
      return 0;
    case kCPOS_EditDelete:
      return Invalidate(p);
    case kCPOS_EditInsert: {
      // A position along a segment names the point or node that ends it: on the split segment
      // it stays with the old end (second half), moves to the new point (first half), or
      // becomes the new point.
      const double t = gEdit.parameter;
      if (CNT_is_vector(c)) {
        if (p->index < 0) return 0;
        const int j = gEdit.number;
        // The new point takes index j and the old end moves to j + 1. For a split at t = 0.5 with
        // j = 3, a position at 0.75 gets index 4 and parameter 0.5, while one at 0.25 keeps index
        // 3, now the new point, also with parameter 0.5.
        if (p->kind == kCPOS_OnSegment && p->index == j && t > 0.0) {
          const int half = SplitHalf(t, &p->parameter);
          if (half == 2) ++p->index;
          if (half == 0) p->kind = kCPOS_Corner;
        } else if (p->index >= j) {
          ++p->index;
        }
        p->node = nullptr;
        return 0;
      }
      CNT_NODE* fresh = gEdit.node;
      if (!fresh || p->kind != kCPOS_OnSegment || t <= 0.0) return 0;
      // The split segment is recognised by the node after the new one, its old end, so the new
      // node must already be linked in when the insertion is announced. Positions at other nodes
      // stay valid, because nodes do not shift as indexes do.
      CNT_NODE* end = fresh == LastNode(c) ? FirstNode(c) : fresh->next;
      if (!p->node || p->node != end) return 0;
      const int half = SplitHalf(t, &p->parameter);
      if (half != 2) p->node = fresh;
      if (half == 0) p->kind = kCPOS_Corner;
      p->index = -1;
      return 0;
    }
    default:
      return 0;
  }
}

// On a closed contour the last stored point is node 0, so this is the test for a vertex or corner
// at the contour's start.
int CPOS_at_last(const CPOS* p) {
  if (!p || !CPOS_is_end_kind(p)) return 0;
  OBJ* c = TargetOf(p);
  if (!c || !OBJ_is_contour(c) || !CNT_is_closed(c)) return 0;
  if (CNT_is_vector(c)) return p->index >= 0 && p->index + 1 == CNT_count(c) ? 1 : 0;
  return p->node && p->node == LastNode(c) ? 1 : 0;
}

// The counterpart for positions that name a segment by its end: on a closed contour the first
// point ends segment 0, which begins at the last point.
int CPOS_at_first(const CPOS* p) {
  if (!p || CPOS_is_end_kind(p)) return 0;
  OBJ* c = TargetOf(p);
  if (!c || !OBJ_is_contour(c) || !CNT_is_closed(c)) return 0;
  if (CNT_is_vector(c)) return p->index == 0 ? 1 : 0;
  return p->node && p->node == FirstNode(c) ? 1 : 0;
}

// ---------------------------------------------------------------- references and positions

namespace {

// The k-th node of a segment-list contour, or null.
CNT_NODE* NodeAt(OBJ* c, int k) {
  CNT_NODE* x = FirstNode(c);
  for (int i = 0; x && i < k; ++i) x = x == LastNode(c) ? nullptr : x->next;
  return x;
}

// The list position of a node of a segment-list contour, or -1.
int IndexOfNode(OBJ* c, const CNT_NODE* node) {
  int i = 0;
  for (CNT_NODE* x = FirstNode(c); x; x = x == LastNode(c) ? nullptr : x->next, ++i)
    if (x == node) return i;
  return -1;
}

}  // namespace

// Makes a position from a node number, or from a segment number when t lies strictly between 0 and
// 1. Whenever it answers 0 for a given out, the position is left invalid.
int CPOS_from_node_index(CPOS* out, OBJ* c, int node, double t) {
  if (!out) return 0;
  *out = CPOS{kCPOS_Invalid, nullptr, c, nullptr, -1, 0.0};
  if (!c || !OBJ_is_contour(c) || CNT_is_empty(c)) return 0;
  const int n = CNT_count(c);
  const bool closed = CNT_is_closed(c) != 0;
  const bool inside = t > 0.0 && t < 1.0;
  // An open contour of n points has n - 1 segments, so its last node is accepted as a node but not
  // as the start of a segment.
  const int segments = closed ? n : n - 1;
  if (node < 0 || node >= (inside ? segments : n)) return 0;
  // The point that starts segment k, or the one that ends it.
  const int j = inside ? (closed ? node : node + 1) : (closed ? (node + n - 1) % n : node);
  if (CNT_is_vector(c)) {
    out->index = j;
    out->kind = inside ? kCPOS_OnSegment : kCPOS_Corner;
  } else {
    out->node = NodeAt(c, j);
    if (!out->node) return 0;
    // Segment-list nodes carry their point type in the flags, and type 1 is a corner. Vector
    // points have no such flags and count as corners.
    const std::uint32_t type = (out->node->flags & CNT_POINT_MASK) >> CNT_POINT_SHIFT;
    out->kind = inside ? kCPOS_OnSegment : type == 1 ? kCPOS_Corner : kCPOS_Vertex;
  }
  out->parameter = inside ? t : 0.0;
  return 1;
}

// The inverse of CPOS_from_node_index. On a closed contour of 5 points, point 4 is node 0 and
// point 2 is node 3, while segment 3 ends at point 3. On an open one, node 3 is point 3 and
// segment 3 ends at point 4.
int CPOS_node_index(const CPOS* p) {
  if (!p || p->kind == kCPOS_Invalid) return -1;
  OBJ* c = TargetOf(p);
  if (!c || !OBJ_is_contour(c) || CNT_is_empty(c)) return -1;
  const int n = CNT_count(c);
  const int j = CNT_is_vector(c) ? p->index : IndexOfNode(c, p->node);
  if (j < 0 || j >= n) return -1;
  const bool closed = CNT_is_closed(c) != 0;
  if (CPOS_is_end_kind(p)) return closed ? (j + 1) % n : j;
  // The first point of an open contour ends no segment, so a position along a segment there has no
  // number.
  return closed ? j : (j >= 1 ? j - 1 : -1);
}

// ---------------------------------------------------------------- point references

std::vector<CNT_SEGMENT> CNT_segments(OBJ* c) {
  std::vector<CNT_SEGMENT> out;
  if (!c || !OBJ_is_contour(c) || CNT_is_empty(c)) return out;
  CNT_SEG_ITER it;
  CNT_seg_iter_init(&it, c);
  CNT_SEGMENT s{};
  while (CNT_seg_iter_next(&it, &s)) out.push_back(s);
  return out;
}

// Counts by walking all segments, so it is not a cheap lookup. Four segments give 4 nodes when
// closed and 5 when open, where the final end point is a node of its own.
int CNT_node_count(OBJ* c) {
  if (!c || !OBJ_is_contour(c) || CNT_is_empty(c)) return 0;
  const int n = static_cast<int>(CNT_segments(c).size());
  return CNT_is_closed(c) ? n : n + 1;
}

// The new outline is built apart and swapped in at the end, so c stays the same object and is not
// touched while building. Only the first segment's start point is read; each later segment starts
// where the one before ended, so the segments must be contiguous.
void CNT_set_segments(OBJ* c, const std::vector<CNT_SEGMENT>& segments, int closed) {
  OBJ* fresh = CNT_new_curve();
  if (!segments.empty()) {
    CNT_moveto(fresh, segments.front().p[0]);
    for (const CNT_SEGMENT& s : segments) {
      if (s.kind == 3)
        CNT_curveto(fresh, s.p[1], s.p[2], s.p[3]);
      else
        CNT_lineto(fresh, s.p[1]);
    }
    if (closed) CNT_close(fresh);
  }
  CNT_make_vector_if_lines(fresh);
  CNT_swap_data(c, &fresh);
}

// A t outside the open range 0 to 1 gives a reference to the node that starts the segment. A
// reference is returned even when the number is out of range; PREF_resolves tells whether it is
// usable. PREF_free releases it.
PREF* CNT_point_ref_inside(OBJ* contour, int segment, double t) {
  PREF* r = static_cast<PREF*>(KRN_calloc(sizeof(PREF)));
  CPOS_from_node_index(&r->position, contour, segment, (t > 0.0 && t < 1.0) ? t : 0.0);
  return r;
}
PREF* CNT_point_ref(OBJ* contour, int node) { return CNT_point_ref_inside(contour, node, 0.0); }
PREF* PREF_copy(const PREF* r) {
  if (!r) return nullptr;
  PREF* c = static_cast<PREF*>(KRN_calloc(sizeof(PREF)));
  c->position = r->position;
  return c;
}
void PREF_free(PREF** r) {
  if (!r || !*r) return;
  KRN_free(*r, sizeof(PREF));
  *r = nullptr;
}
double PREF_parameter(const PREF* r) { return r && r->position.kind == kCPOS_OnSegment ? r->position.parameter : 0.0; }
int CNT_point_ref_index(const PREF* r) { return r ? CPOS_node_index(&r->position) : -1; }
// Tests only that the position is not along a segment, so an invalid reference passes too. Callers
// that need a real node must also check the index or PREF_resolves.
int PREF_is_node(const PREF* r) { return r && r->position.kind != kCPOS_OnSegment; }
int PREF_is_at_start(const PREF* r) { return r ? CPOS_at_first(&r->position) : 0; }
int PREF_is_at_first_node(const PREF* r) { return PREF_is_node(r) && CNT_point_ref_index(r) == 0; }
int PREF_is_at_end(const PREF* r) {
  return PREF_is_node(r) && !CNT_is_closed(PREF_contour(r)) &&
         CNT_point_ref_index(r) == CNT_node_count(PREF_contour(r)) - 1;
}
int PREF_resolves(const PREF* r) {
  if (!r || r->position.kind == kCPOS_Invalid) return 0;
  OBJ* c = PREF_contour(r);
  if (!c || !OBJ_is_contour(c)) return 0;
  const int k = CNT_point_ref_index(r);
  if (k < 0) return 0;
  const int nodes = CNT_node_count(c);
  // An inside reference needs a segment after its node.
  if (!PREF_is_node(r)) return k < (CNT_is_closed(c) ? nodes : nodes - 1) ? 1 : 0;
  return k < nodes ? 1 : 0;
}

// Splits the segment the reference lies on and leaves the reference on the new node. Node
// references and those that do not resolve are left as they are.
void CNT_point_ref_to_node(PREF* r) {
  if (!r || PREF_is_node(r) || !PREF_resolves(r)) return;
  OBJ* c = PREF_contour(r);
  const int k = CNT_point_ref_index(r);
  // The parameter and the node number are read before the split, because its announcement may
  // rewrite this very position.
  const double t = r->position.parameter;
  const bool closed = CNT_is_closed(c) != 0;
  // The point or node that ends segment k; the new one comes before it.
  const int j = closed ? k : k + 1;
  if (CNT_is_vector(c)) {
    const int n = CNT_count(c);
    // For segment 0 of a closed contour with 4 points, j is 0 and the start wraps round to point
    // 3. The new point goes in at index 0, which is node 1, the k + 1 set below.
    const LWQ_FPoint a = CNT_point(c, (j + n - 1) % n), b = CNT_point(c, j % n);
    CNT_insert_split_point(c, j, LWQ_PointLerp(a, b, t), t);
  } else {
    CNT_split_node(c, NodeAt(c, j), t);
  }
  // The announcement moved it onto the new point; a reference not yet listed anywhere is set
  // here as well.
  CPOS_from_node_index(&r->position, c, k + 1, 0.0);
}

void CNT_set_start_at(OBJ* c, int node) {
  if (!c || !CNT_is_closed(c)) return;
  const int n = CNT_count(c);
  // Node 0 is the start already, and numbers out of range are ignored. With 5 points and node 2,
  // the rotation by 2 takes point 1, which is node 2, to index 4, and that is node 0.
  if (n == 0 || node <= 0 || node >= n) return;
  // Node k starts segment k: point k - 1 of a closed contour, which becomes the last point.
  if (CNT_is_vector(c))
    CNT_rotate_start(c, node);
  else
    CNT_rotate_start_to(c, NodeAt(c, node));
}

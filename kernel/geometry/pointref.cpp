// Point references and the node-moving contour edits the blend objects need.
#include "geometry/pointref.h"

#include "geometry/csegment.h"

#include "containers/kheap.h"
#include "containers/sgenlist.h"
#include "document/kmessage.h"
#include "model/superclass.h"

// ---------------------------------------------------------------- contour positions

namespace {

CPOS_EDIT gEdit{};

void Announce(int kind, OBJ* contour, int number, CNT_NODE* node) {
  gEdit = CPOS_EDIT{kind, contour, number, node};
  send_object_message(kCPOS_Message, contour);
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
  if (n <= 0) return i;
  while (i < 0) i += n;
  return i % n;
}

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
const CPOS_EDIT* CPOS_current_edit() { return &gEdit; }

int CPOS_is_end_kind(const CPOS* p) { return p && (p->kind == kCPOS_Vertex || p->kind == kCPOS_Corner) ? 1 : 0; }

int CPOS_update(CPOS* p) {
  if (!p) return 0;
  OBJ* target = TargetOf(p);
  if (!target || target != gEdit.contour || !OBJ_is_contour(target)) return 0;
  OBJ* c = target;
  const int n = CNT_count(c);
  switch (gEdit.kind) {
    case kCPOS_EditToSegments: {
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
        p->index = Wrap(p->index - gEdit.number, n);
        p->node = nullptr;
      }
      return 0;
    case kCPOS_EditReverse:
      if (CNT_is_vector(c)) {
        if (p->index < 0) return 0;
        p->index = Wrap(CPOS_is_end_kind(p) ? n - p->index - 1 : n - p->index, n);
        p->node = nullptr;
      } else if (!CPOS_is_end_kind(p) && p->node) {
        CNT_NODE* next = p->node == LastNode(c) ? nullptr : p->node->next;
        p->node = next ? next : FirstNode(c);
        p->index = -1;
      }
      if (p->kind == kCPOS_HandleIn)
        p->kind = kCPOS_HandleOut;
      else if (p->kind == kCPOS_HandleOut)
        p->kind = kCPOS_HandleIn;
      if (p->kind == kCPOS_OnSegment) p->parameter = 1.0 - p->parameter;
      return 0;
    case kCPOS_EditRemovePoint:
      if (!CNT_is_vector(c)) return 0;
      if (p->index < 0 || p->index == gEdit.number) return Invalidate(p);
      if (p->index > gEdit.number) --p->index;
      p->index = Wrap(p->index, n);
      p->node = nullptr;
      return 0;
    case kCPOS_EditRemoveNode:
      if (p->node && p->node == gEdit.node) return Invalidate(p);
      return 0;
    case kCPOS_EditDelete:
      return Invalidate(p);
    default:
      return 0;
  }
}

int CPOS_at_last(const CPOS* p) {
  if (!p || !CPOS_is_end_kind(p)) return 0;
  OBJ* c = TargetOf(p);
  if (!c || !OBJ_is_contour(c) || !CNT_is_closed(c)) return 0;
  if (CNT_is_vector(c)) return p->index >= 0 && p->index + 1 == CNT_count(c) ? 1 : 0;
  return p->node && p->node == LastNode(c) ? 1 : 0;
}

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

int CPOS_from_node_index(CPOS* out, OBJ* c, int node, double t) {
  if (!out) return 0;
  *out = CPOS{kCPOS_Invalid, nullptr, c, nullptr, -1, 0.0};
  if (!c || !OBJ_is_contour(c) || CNT_is_empty(c)) return 0;
  const int n = CNT_count(c);
  const bool closed = CNT_is_closed(c) != 0;
  const bool inside = t > 0.0 && t < 1.0;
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
    const std::uint32_t type = (out->node->flags & CNT_POINT_MASK) >> CNT_POINT_SHIFT;
    out->kind = inside ? kCPOS_OnSegment : type == 1 ? kCPOS_Corner : kCPOS_Vertex;
  }
  out->parameter = inside ? t : 0.0;
  return 1;
}

int CPOS_node_index(const CPOS* p) {
  if (!p || p->kind == kCPOS_Invalid) return -1;
  OBJ* c = TargetOf(p);
  if (!c || !OBJ_is_contour(c) || CNT_is_empty(c)) return -1;
  const int n = CNT_count(c);
  const int j = CNT_is_vector(c) ? p->index : IndexOfNode(c, p->node);
  if (j < 0 || j >= n) return -1;
  const bool closed = CNT_is_closed(c) != 0;
  if (CPOS_is_end_kind(p)) return closed ? (j + 1) % n : j;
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

int CNT_node_count(OBJ* c) {
  if (!c || !OBJ_is_contour(c) || CNT_is_empty(c)) return 0;
  const int n = static_cast<int>(CNT_segments(c).size());
  return CNT_is_closed(c) ? n : n + 1;
}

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

PREF* CNT_point_ref_inside(OBJ* contour, int segment, double t) {
  PREF* r = static_cast<PREF*>(KRN_calloc(sizeof(PREF)));
  r->contour = contour;
  r->node = segment;
  r->t = (t > 0.0 && t < 1.0) ? t : 0.0;
  return r;
}
PREF* CNT_point_ref(OBJ* contour, int node) { return CNT_point_ref_inside(contour, node, 0.0); }
PREF* PREF_copy(const PREF* r) { return r ? CNT_point_ref_inside(r->contour, r->node, r->t) : nullptr; }
void PREF_free(PREF** r) {
  if (!r || !*r) return;
  KRN_free(*r, sizeof(PREF));
  *r = nullptr;
}
int CNT_point_ref_index(const PREF* r) { return r ? r->node : -1; }
int PREF_is_node(const PREF* r) { return r && r->t == 0.0; }
int PREF_is_at_start(const PREF* r) { return PREF_is_node(r) && r->node == 0; }
int PREF_is_at_end(const PREF* r) {
  return PREF_is_node(r) && !CNT_is_closed(r->contour) && r->node == CNT_node_count(r->contour) - 1;
}
int PREF_update(PREF* r) {
  if (!r || !r->contour || !OBJ_is_contour(r->contour)) return -1;
  const int nodes = CNT_node_count(r->contour);
  if (r->node < 0 || r->node >= nodes) return -1;
  // An inside reference needs a segment after its node.
  if (r->t != 0.0 && !CNT_is_closed(r->contour) && r->node >= nodes - 1) return -1;
  return 0;
}

namespace {

template <typename F>
void Renumber(OBJ* contour, PREF* const* refs, int count, F map) {
  for (int i = 0; i < count; ++i)
    if (refs[i] && refs[i]->contour == contour) map(refs[i]);
}

}  // namespace

void CNT_point_ref_to_node(PREF* r, PREF* const* others, int count) {
  if (!r || r->t == 0.0 || PREF_update(r) < 0) return;
  std::vector<CNT_SEGMENT> segs = CNT_segments(r->contour);
  const int k = r->node;
  const double t = r->t;
  CNT_SEGMENT a, b;
  SEGD_split(&segs[static_cast<std::size_t>(k)], t, &a, &b);
  segs[static_cast<std::size_t>(k)] = a;
  segs.insert(segs.begin() + k + 1, b);
  CNT_set_segments(r->contour, segs, CNT_is_closed(r->contour));
  // Nodes after the split move up one; inside references on the split segment move to
  // whichever half holds them.
  Renumber(r->contour, others, count, [&](PREF* o) {
    if (o == r) return;
    if (o->node > k) {
      ++o->node;
    } else if (o->node == k && o->t != 0.0) {
      if (o->t > t) {
        o->node = k + 1;
        o->t = (o->t - t) / (1.0 - t);
      } else if (o->t < t) {
        o->t = o->t / t;
      } else {
        o->node = k + 1;
        o->t = 0.0;
      }
    }
  });
  r->node = k + 1;
  r->t = 0.0;
}

void CNT_reverse_keep_start(OBJ* c, PREF* const* others, int count) {
  std::vector<CNT_SEGMENT> segs = CNT_segments(c);
  if (segs.empty()) return;
  const int n = static_cast<int>(segs.size());
  const bool closed = CNT_is_closed(c) != 0;
  std::vector<CNT_SEGMENT> out;
  out.reserve(segs.size());
  for (int i = n - 1; i >= 0; --i) {
    CNT_SEGMENT s = segs[static_cast<std::size_t>(i)], r = s;
    if (s.kind == 3) {
      r.p[0] = s.p[3];
      r.p[1] = s.p[2];
      r.p[2] = s.p[1];
      r.p[3] = s.p[0];
    } else {
      r.p[0] = s.p[1];
      r.p[1] = s.p[0];
    }
    r.start_type = s.end_type;
    r.end_type = s.start_type;
    out.push_back(r);
  }
  CNT_set_segments(c, out, closed);
  // Open: node k becomes n - k. Closed (n nodes): node k becomes (n - k) mod n. Inside
  // references flip to the mirrored segment.
  Renumber(c, others, count, [&](PREF* o) {
    if (o->t != 0.0) {
      o->node = closed ? (n - 1 - o->node + n) % n : n - 1 - o->node;
      o->t = 1.0 - o->t;
    } else {
      o->node = closed ? (n - o->node) % n : n - o->node;
    }
  });
}

void CNT_set_start_at(OBJ* c, int node, PREF* const* others, int count) {
  if (!CNT_is_closed(c)) return;
  std::vector<CNT_SEGMENT> segs = CNT_segments(c);
  const int n = static_cast<int>(segs.size());
  if (n == 0 || node <= 0 || node >= n) return;
  std::vector<CNT_SEGMENT> out;
  out.reserve(segs.size());
  for (int i = 0; i < n; ++i) out.push_back(segs[static_cast<std::size_t>((node + i) % n)]);
  CNT_set_segments(c, out, 1);
  Renumber(c, others, count, [&](PREF* o) { o->node = (o->node - node + n) % n; });
}

// Contours: the two forms, their building, conversion, iteration and walks.
#include "tools/contour.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ZADaduBase/LWQRaise.h"
#include "containers/darray.h"
#include "containers/kheap.h"
#include "containers/sgenlist.h"
#include "geometry/csegment.h"
#include "geometry/pointref.h"
#include "model/logger.h"
#include "model/objbox.h"
#include "model/superclass.h"
#include "reuse/reuse_msg.h"
#include "tools/cntools.h"

namespace {

[[noreturn]] void Fatal(int line) { LWQ_Raise("contour", line, kLWQ_ErrorAssertion); }

// Highest point count Reserve accepts. It keeps the array's byte size within a signed 32-bit
// integer: with points of two floats (8 bytes) the limit is 268435455 - 16 = 268435439.
constexpr std::int32_t kMaxPoints = 0x7fffffff / static_cast<std::int32_t>(sizeof(LWQ_FPoint)) - 16;

// Bit 0 of form tells which storage is in use: set for the point array (points, count, closed),
// clear for the node list in segments.
bool Vector(const NCNT* c) { return c->form & 1; }

// Boxes are dropped only where some may be cached: on the contour or above it.
void Invalidate(OBJ* o) {
  if (o->bbox || o->tight_bbox || o->parent) OBJ_invalidate_bbox(o);
}
bool Attached(const OBJ* o) { return o->flags & OBJ_ATTACHED; }

// First half of the bracket around an edit. It has to run while the old contents are still in
// place; After closes the bracket once the new ones are. Contours that are not attached skip the
// notices.
void Before(OBJ* o) {
  if (Attached(o)) OBJ_changed(o, OBJ_LEVEL_STRUCTURE);
}
void After(OBJ* o) {
  if (Attached(o)) OBJ_changed_here(o, OBJ_LEVEL_STRUCTURE);
  Invalidate(o);
}

// Grows the array to exactly n points and never shrinks it. The limit is tested before the
// reallocation, so a refused size leaves points and capacity as they were.
void Reserve(NCNT* c, std::int32_t n) {
  if (n <= c->capacity) return;
  if (n > kMaxPoints) LWQ_Raise("contour", __LINE__, kLWQ_ErrorAllocation);
  c->points =
      static_cast<LWQ_FPoint*>(KRN_realloc(c->points, sizeof(LWQ_FPoint) * static_cast<std::size_t>(c->capacity),
                                           sizeof(LWQ_FPoint) * static_cast<std::size_t>(n)));
  c->capacity = n;
}

void PushPoint(NCNT* c, LWQ_FPoint p) {
  if (c->count >= c->capacity) {
    // With growth 10, a full array of 11 points grows to 21 (the step wins over 11 / 2 = 5), and a
    // full one of 100 grows to 150.
    const std::int32_t step = c->growth > 0 ? c->growth : 10;
    // Beyond a growth step the array grows by half again, so long contours stay linear to build.
    Reserve(c, c->count + std::max<std::int32_t>(step, c->count / 2));
  }
  c->points[c->count++] = p;
}

// The record is zeroed, so the list links and the control values a and b start as zero. Callers
// fill a and b for curves.
CNT_NODE* NewNode(LWQ_FPoint p, std::uint32_t flags) {
  CNT_NODE* n = static_cast<CNT_NODE*>(KRN_calloc(sizeof(CNT_NODE)));
  n->point = p;
  n->flags = flags;
  return n;
}

// Takes a void** so that it also fits as the element callback of SGL_clear and SGL_delete. The
// size given must match the one NewNode allocated.
void FreeNode(void** n) {
  KRN_free(*n, sizeof(CNT_NODE));
  *n = nullptr;
}

CNT_edit_hook_fn gEditHook = nullptr;

// The index arrays follow the points; the widths stay as they are.
template <typename F>
void ForIndexArrays(NCNT* c, F f) {
  if (!c->side_arrays) return;
  for (DA* a : c->side_arrays->marks)
    if (a) f(a);
}

// The arrays go before the record that points to them. The pointer is nulled because the contour
// may live on in segment form, without side arrays.
void FreeSideArrays(NCNT* c) {
  CNT_SIDE_ARRAYS* s = c->side_arrays;
  if (!s) return;
  if (s->widths) DA_free(s->widths);
  for (DA* a : s->marks)
    if (a) DA_free(a);
  KRN_free(s, sizeof(CNT_SIDE_ARRAYS));
  c->side_arrays = nullptr;
}

// Deep copy: the new record owns its own arrays, and an array missing in the source stays null in
// the copy.
CNT_SIDE_ARRAYS* CopySideArrays(const CNT_SIDE_ARRAYS* s) {
  if (!s) return nullptr;
  auto* d = static_cast<CNT_SIDE_ARRAYS*>(KRN_calloc(sizeof(CNT_SIDE_ARRAYS)));
  if (s->widths) d->widths = DA_copy(s->widths);
  for (int i = 0; i < 2; ++i)
    if (s->marks[i]) d->marks[i] = DA_copy(s->marks[i]);
  return d;
}

CNT_NODE* First(const NCNT* c) { return c->segments ? static_cast<CNT_NODE*>(c->segments->first) : nullptr; }
CNT_NODE* Last(const NCNT* c) { return c->segments ? static_cast<CNT_NODE*>(c->segments->last) : nullptr; }
bool ListClosed(const NCNT* c) { return c->segments && c->segments->circular; }

// Flags of a plain node: a straight segment ending in a point of type 1, the type vector points
// are also reported with.
std::uint32_t LineFlags() { return CNT_KIND_LINE | (1u << CNT_POINT_SHIFT); }

// Control points of a curve node whose segment starts at s.
void Controls(const CNT_NODE* n, LWQ_FPoint s, LWQ_FPoint* c1, LWQ_FPoint* c2) {
  // In corner form a is the corner P, and b holds two fractions rather than a point: b.x for the
  // way from the segment's start to P, b.y for the way from its end to P. Start (0,0), P (10,0),
  // end (10,10) and fractions 0.5 and 0.5 give the controls (5,0) and (10,5).
  if ((n->flags & CNT_FORM_MASK) == CNT_FORM_CORNER) {
    const LWQ_FPoint P = n->a;
    *c1 = LWQ_PointLerp(s, P, n->b.x);
    *c2 = LWQ_PointLerp(n->point, P, n->b.y);
  } else {
    *c1 = n->a;
    *c2 = n->b;
  }
}

// Grows the box by one point, passed to the union as a box without extent. The box fields run
// xmin, xmax, ymin, ymax.
void AddPoint(LWQ_FBox* b, LWQ_FPoint p) {
  const LWQ_FBox one{p.x, p.x, p.y, p.y};
  LWQ_BoxUnion(b, b, &one);
}

OBJ_GCLASS* gClass = nullptr;
void DeleteSlot(OBJ** o);

// Takes the registered contour class when there is one and otherwise builds it on demand, so a
// contour can be made before any explicit class setup.
OBJ* NewContour() {
  OBJ_GCLASS* cls = KRN_classes.contour ? KRN_classes.contour : CNT_init_class();
  return OBJ_new(cls);
}

}  // namespace

LWQ_FBox* CNT_bbox_at_angle(LWQ_FBox* out, OBJ* o, double angle) {
  LWQ_TMatrix m;
  LWQ_MatrixRotate(&m, -angle * 3.14159265358979323846 / 180.0);
  OBJ* copy = CNT_copy(o);
  CNT_transform(copy, &m);
  CNT_tight_bbox(out, copy);
  CNT_free(&copy);
  return out;
}

// Builds the class table once; later calls return the same object. The slots lead back to the
// functions below, so a change to one of their signatures must be followed here.
OBJ_GCLASS* CNT_init_class() {
  if (gClass) return gClass;
  gClass = CLS_new_object_class();
  gClass->caches_boxes = 1;
  gClass->is_leaf = 1;
  gClass->copy = &CNT_copy;
  gClass->del = &DeleteSlot;
  gClass->transform = &CNT_transform;
  gClass->bbox = &CNT_bbox;
  gClass->tight_bbox = &CNT_tight_bbox;
  gClass->rotated_bbox = &CNT_bbox_at_angle;
  CNT_install_pick_slots(gClass);
  gClass->size = &CNT_size;
  gClass->print = &CNT_print;
  gClass->describe = &CNT_describe;
  // Must agree with the size DeleteSlot passes when it frees the record.
  gClass->instance_size = sizeof(NCNT);
  return gClass;
}

// Reserves one point more than asked, and at least one, so points is never null here. A closed
// contour copied with 4 points has room for 5, which is what CNT_open needs to repeat its last
// point without growing the array.
OBJ* CNT_new_vector(int n) {
  OBJ* o = NewContour();
  NCNT* c = CNT_of(o);
  c->form = 1;
  c->element_size = sizeof(LWQ_FPoint);
  c->growth = 10;
  Reserve(c, std::max(1, n + 1));
  return o;
}

// The contour takes over the list: deleting the contour also frees the list and its nodes, which
// must therefore be CNT_NODE records from the kernel heap. If the contour cannot be created the
// list remains the caller's, which CNT_new_curve relies on.
OBJ* CNT_new_on_list(SGL* list) {
  OBJ* o = NewContour();
  CNT_of(o)->segments = list;
  return o;
}

// The empty list is freed again when the contour record cannot be allocated.
OBJ* CNT_new_curve() {
  SGL* list = SGL_new();
  try {
    return CNT_new_on_list(list);
  } catch (...) {
    SGL_free(&list);
    throw;
  }
}

int CNT_is_vector(OBJ* o) { return Vector(CNT_of(o)) ? 1 : 0; }
int CNT_is_curve_form(OBJ* o) { return Vector(CNT_of(o)) ? 0 : 1; }
// The two forms keep this state in different places: a flag beside the point array, or the
// circularity of the node list itself.
int CNT_is_closed(OBJ* o) {
  NCNT* c = CNT_of(o);
  return (Vector(c) ? c->closed != 0 : ListClosed(c)) ? 1 : 0;
}
int CNT_is_empty(OBJ* o) {
  NCNT* c = CNT_of(o);
  return (Vector(c) ? c->count == 0 : !First(c) && !Last(c)) ? 1 : 0;
}
// Counts stored points or nodes, not segments. An open contour's first node is included although
// no segment ends there; CNT_segment_count allows for that.
int CNT_count(OBJ* o) {
  NCNT* c = CNT_of(o);
  return Vector(c) ? c->count : c->segments ? static_cast<int>(c->segments->count) : 0;
}
// For the vector form only; a segment contour or an index outside 0..count-1 raises an assertion
// error.
LWQ_FPoint CNT_point(OBJ* o, int i) {
  NCNT* c = CNT_of(o);
  if (!Vector(c) || i < 0 || i >= c->count) Fatal(__LINE__);
  return c->points[i];
}
// A closed contour starts at its last stored point, and the rest of the code depends on this: the
// closed points A, B, C are walked C, A, B, C. An open contour starts at its first point, and an
// empty one answers a zero point.
LWQ_FPoint CNT_start_point(OBJ* o) {
  NCNT* c = CNT_of(o);
  if (CNT_is_empty(o)) return LWQ_FPoint{};
  if (Vector(c)) return c->closed ? c->points[c->count - 1] : c->points[0];
  return ListClosed(c) ? Last(c)->point : First(c)->point;
}
LWQ_FPoint CNT_last_point(OBJ* o) {
  NCNT* c = CNT_of(o);
  if (CNT_is_empty(o)) return LWQ_FPoint{};
  return Vector(c) ? c->points[c->count - 1] : Last(c)->point;
}
int CNT_first_point_kind(OBJ* o) {
  NCNT* c = CNT_of(o);
  if (Vector(c) || CNT_is_empty(o)) return 1;
  // As in CNT_start_point, the node that carries the start of a ring is the last one.
  const CNT_NODE* n = ListClosed(c) ? Last(c) : First(c);
  return static_cast<int>((n->flags & CNT_POINT_MASK) >> CNT_POINT_SHIFT);
}

// ---------------------------------------------------------------- building

void CNT_set_last_point_type(OBJ* o, int type) {
  // Vector points have no stored type, so that form is left alone, as is an empty list. Only the
  // low two bits of type are used: 5 is stored as 1.
  NCNT* c = CNT_of(o);
  if (Vector(c)) return;
  CNT_NODE* n = Last(c);
  if (!n) return;
  n->flags = (n->flags & ~CNT_POINT_MASK) | ((static_cast<std::uint32_t>(type) & 3u) << CNT_POINT_SHIFT);
}

// Starts an empty contour; one that already has points raises an error, since a contour holds a
// single run. No change notices are sent here, only the cached boxes are dropped.
void CNT_moveto(OBJ* o, LWQ_FPoint p) {
  NCNT* c = CNT_of(o);
  if (!CNT_is_empty(o)) Fatal(__LINE__);
  if (Vector(c))
    PushPoint(c, p);
  else
    SGL_append(c->segments, NewNode(p, LineFlags()));
  Invalidate(o);
}

void CNT_lineto_general(OBJ* o, LWQ_FPoint p) {
  NCNT* c = CNT_of(o);
  // The first point of an empty contour has no segment to end, so it is passed on as a move.
  if (Vector(c) ? c->count == 0 : CNT_is_empty(o)) return CNT_moveto(o, p);
  if (Vector(c))
    PushPoint(c, p);
  else
    SGL_append(c->segments, NewNode(p, LineFlags()));
  Invalidate(o);
}

// A curve needs a point to start from, so an empty contour is an error. A vector contour is turned
// into segments first, which also drops its widths and marks.
void CNT_curveto(OBJ* o, LWQ_FPoint c1, LWQ_FPoint c2, LWQ_FPoint end) {
  if (CNT_is_empty(o)) Fatal(__LINE__);
  CNT_make_segments(o);
  CNT_NODE* n = NewNode(end, CNT_KIND_CURVE | CNT_FORM_EXPLICIT | 0x10 | (1u << CNT_POINT_SHIFT));
  n->a = c1;
  n->b = c2;
  // The list is fetched only now because the conversion above may just have created it.
  SGL_append(CNT_of(o)->segments, n);
  Invalidate(o);
}

// Stores the corner and the two fractions as they are; Controls turns them into control points
// when the segment is read. The fractions are narrowed to float.
void CNT_curveto_corner(OBJ* o, LWQ_FPoint corner, LWQ_FPoint end, double r1, double r2) {
  if (CNT_is_empty(o)) Fatal(__LINE__);
  CNT_make_segments(o);
  CNT_NODE* n = NewNode(end, CNT_KIND_CURVE | CNT_FORM_CORNER | (1u << CNT_POINT_SHIFT));
  n->a = corner;
  n->b = LWQ_FPoint{static_cast<float>(r1), static_cast<float>(r2)};
  SGL_append(CNT_of(o)->segments, n);
  Invalidate(o);
}

// Unlike CNT_lineto_general, this sends the change notices around the edit, so it suits contours
// that are already attached.
void CNT_append_point(OBJ* o, LWQ_FPoint p) {
  Before(o);
  NCNT* c = CNT_of(o);
  if (Vector(c))
    PushPoint(c, p);
  else
    SGL_append(c->segments, NewNode(p, LineFlags()));
  After(o);
}

// Kind 3 is a cubic with its end in p[3]; any other kind is a line with its end in p[1]. p[0] is
// stored only when the contour is empty and open. Otherwise the segment continues from the last
// point present and p[0] is ignored.
void CNT_append_segment(OBJ* o, const CNT_SEGMENT* s) {
  if (s->kind == 3) CNT_make_segments(o);
  if (CNT_is_empty(o) && !CNT_is_closed(o)) CNT_lineto(o, s->p[0]);
  if (s->kind == 3)
    CNT_curveto(o, s->p[1], s->p[2], s->p[3]);
  else
    CNT_lineto(o, s->p[1]);
  Invalidate(o);
}

// Only switches the state: no point is moved, merged or reordered. The open points A, B, C become
// the loop C, A, B, C with a new segment from C to A. CNT_close_mode is the variant that looks at
// the end points.
void CNT_set_closed(OBJ* o) {
  NCNT* c = CNT_of(o);
  if (Attached(o)) OBJ_changed(o, OBJ_LEVEL_STRUCTURE);
  if (Vector(c))
    c->closed = 1;
  else
    SGL_make_circular(c->segments);
}

// Counterpart of CNT_set_closed: the points stay and the segment from the last point to the first
// disappears. CNT_open keeps that segment by repeating the last point.
void CNT_make_linear(OBJ* o) {
  NCNT* c = CNT_of(o);
  if (!CNT_is_closed(o)) return;
  if (Attached(o)) OBJ_changed(o, OBJ_LEVEL_STRUCTURE);
  if (Vector(c))
    c->closed = 0;
  else
    SGL_open_ring(c->segments);
}

namespace {

// Moves the first point to the end: A, B, C becomes B, C, A.
void RotateVectorLeft(NCNT* c) {
  if (c->count < 2) return;
  const LWQ_FPoint first = c->points[0];
  std::memmove(c->points, c->points + 1, sizeof(LWQ_FPoint) * static_cast<std::size_t>(c->count - 1));
  c->points[c->count - 1] = first;
}

}  // namespace

// Closes an open contour and decides whether its two ends become one point. Mode 1 merges ends
// within the tolerance on both axes; modes 2 and 3 always merge, moving the first point onto the
// last or the last onto the first; any other mode merges only exactly equal ends. For ends (0,0)
// and (1,0), mode 2 joins at (1,0) and mode 3 at (0,0).
void CNT_close_mode(OBJ* o, int mode) {
  if (CNT_is_closed(o)) return;
  NCNT* c = CNT_of(o);
  Before(o);
  // With no or one point there are no two ends to compare, merge or reorder, so only the state
  // changes.
  if (CNT_count(o) < 2) {
    if (Vector(c))
      c->closed = 1;
    else
      SGL_make_circular(c->segments);
    After(o);
    return;
  }
  const LWQ_FPoint L = CNT_last_point(o), S = CNT_start_point(o);
  bool equal = L == S;
  if (mode == 1) equal = std::fabs(L.x - S.x) <= LWQ_Tolerance() && std::fabs(L.y - S.y) <= LWQ_Tolerance();
  bool merge = equal;
  if (mode == 2 || mode == 3) {
    merge = true;
    if (!equal) {
      if (mode == 2)
        CNT_set_first_point(o, L);
      else
        CNT_set_last_point(o, S);
    }
  }
  // Without a merge the old first point goes to the end, because a closed contour starts at its
  // last point. A, B, C is stored as B, C, A and walked A, B, C, A, so the start is kept and the
  // segment from C to A is added.
  if (!merge) {
    if (Vector(c)) {
      c->closed = 1;
      RotateVectorLeft(c);
    } else {
      CNT_NODE* first = First(c);
      // The move node is about to become the end of the closing segment. Its corner form is reset
      // so that the segment is a straight line.
      if ((first->flags & CNT_FORM_MASK) == CNT_FORM_CORNER) first->flags = LineFlags();
      SGL_make_circular(c->segments);
      // Making the second node the first leaves the old move node last in the ring. This needs the
      // ring closed already.
      SGL_set_first(c->segments, first->next);
    }
  } else {
    int type = 1;
    // The merged first point is dropped and the equal last one stays: A, B, A becomes B, A, which
    // is still walked A, B, A.
    if (Vector(c)) {
      std::memmove(c->points, c->points + 1, sizeof(LWQ_FPoint) * static_cast<std::size_t>(c->count - 1));
      --c->count;
      c->closed = 1;
    } else {
      CNT_NODE* first = First(c);
      // Read before the node is freed; the merge at the end needs it.
      type = static_cast<int>((first->flags & CNT_POINT_MASK) >> CNT_POINT_SHIFT);
      SGL_remove(c->segments, first);
      void* f = first;
      FreeNode(&f);
      SGL_make_circular(c->segments);
      // The dropped move node's type is combined with the last node's (a corner stays a
      // corner, a locked node stays locked), the ring closed first so that an undecided
      // type is resolved against the first node.
      if (CNT_NODE* last = Last(c)) CNT_merge_point_type(o, last, type);
    }
  }
  After(o);
}

// Keeps the shape by repeating the start point: the closed points A, B, C become the open run C,
// A, B, C. A contour that is already open is left alone.
void CNT_open(OBJ* o) {
  if (!CNT_is_closed(o)) return;
  NCNT* c = CNT_of(o);
  Before(o);
  if (Vector(c)) {
    // The point is passed by value, so it survives a reallocation of the array during the
    // insertion. Going through CNT_insert_point also shifts the marks and informs the positions.
    if (c->count) CNT_insert_point(o, 0, c->points[c->count - 1]);
    c->closed = 0;
  } else {
    if (CNT_NODE* last = Last(c)) {
      CNT_NODE* copy = NewNode(last->point, last->flags);
      copy->a = last->a;
      copy->b = last->b;
      // The ring is opened before the copy goes in front, so that the copy becomes the start of a
      // run and the original stays its end.
      SGL_open_ring(c->segments);
      SGL_prepend(c->segments, copy);
    } else {
      SGL_open_ring(c->segments);
    }
  }
  After(o);
}

// Inserts p before point i; i equal to count appends. t is handed on to the positions as the place
// of the split on the old segment, and CNT_insert_point passes -1 for an insertion that splits
// nothing.
void CNT_insert_split_point(OBJ* o, int i, LWQ_FPoint p, double t) {
  NCNT* c = CNT_of(o);
  if (!Vector(c) || i < 0 || i > c->count) Fatal(__LINE__);
  // Pushing first makes the room and raises count; the tail then moves up over the pushed value.
  // With 3 points and i = 1, count becomes 4 and 4 - 1 - 1 = 2 points move.
  PushPoint(c, p);
  std::memmove(c->points + i + 1, c->points + i, sizeof(LWQ_FPoint) * static_cast<std::size_t>(c->count - 1 - i));
  c->points[i] = p;
  ForIndexArrays(c, [i](DA* a) { DA_index_shift_up(a, i); });
  Invalidate(o);
  // Code 6 goes straight to the hook and the positions are told separately, because their notice
  // needs t, which CNT_edit_notice has no parameter for.
  if (gEditHook) gEditHook(o, 6, i);
  CPOS_notice_insert(o, i, nullptr, t);
}

void CNT_insert_point(OBJ* o, int i, LWQ_FPoint p) { CNT_insert_split_point(o, i, p, -1.0); }

// Splits the segment that ends at node. The returned new node ends the first half and is linked
// before node, while node itself becomes the second half, so pointers to it still name the same
// end point. Only the vector form, a null node or a t not strictly between 0 and 1 (NaN included)
// is refused with an error at the start.
CNT_NODE* CNT_split_node(OBJ* o, CNT_NODE* node, double t) {
  NCNT* c = CNT_of(o);
  if (Vector(c) || !node || !(t > 0.0 && t < 1.0)) Fatal(__LINE__);
  // The first node of an open contour ends no segment, so there is nothing to split.
  if (!ListClosed(c) && node == First(c)) return nullptr;
  CNT_NODE* previous = node == First(c) ? Last(c) : node->previous;
  CNT_NODE* first = nullptr;
  CNT_NODE* second = nullptr;
  // The split reads the segment through the node's previous link, which a ring's first node has.
  CNT_NODE* saved = node->previous;
  node->previous = previous;
  int ok = SEG_split(node, t, &first, &second);
  if (!ok) {
    // A corner-form half that cannot be written as one: the same curve in explicit form splits.
    SEG_set_explicit(node, SEG_control1(previous, node), SEG_control2(previous, node));
    ok = SEG_split(node, t, &first, &second);
  }
  // Restored before the result is tested, so that the list links are intact even when the error is
  // raised.
  node->previous = saved;
  if (!ok) Fatal(__LINE__);
  // The point is not copied because the second half ends where the whole segment did.
  node->a = second->a;
  node->b = second->b;
  node->flags = second->flags;
  SEG_free(&second);
  int index = 0;
  // Counted before the new node is linked, which makes index the position the new node will take.
  for (CNT_NODE* x = First(c); x && x != node; x = x == Last(c) ? nullptr : x->next) ++index;
  SGL_insert_before(c->segments, node, first);
  Invalidate(o);
  if (gEditHook) gEditHook(o, 6, index);
  CPOS_notice_insert(o, index, first, t);
  return first;
}

void CNT_remove_point(OBJ* o, int i) {
  NCNT* c = CNT_of(o);
  if (!Vector(c) || i < 0 || i >= c->count) Fatal(__LINE__);
  // Sent while the point is still there, so listeners can read it and the indices they hold still
  // match.
  CNT_edit_notice(o, 3, i);
  std::memmove(c->points + i, c->points + i + 1, sizeof(LWQ_FPoint) * static_cast<std::size_t>(c->count - 1 - i));
  --c->count;
  ForIndexArrays(c, [i](DA* a) { DA_index_remove(a, i); });
  Invalidate(o);
}

// Sets the first stored point, which in a closed contour is not the start. Neither this nor
// CNT_set_last_point sends notices or drops the cached boxes; CNT_close_mode calls them inside its
// own Before and After.
void CNT_set_first_point(OBJ* o, LWQ_FPoint p) {
  NCNT* c = CNT_of(o);
  if (CNT_is_empty(o)) return;
  if (Vector(c))
    c->points[0] = p;
  else
    First(c)->point = p;
}

void CNT_set_last_point(OBJ* o, LWQ_FPoint p) {
  NCNT* c = CNT_of(o);
  if (CNT_is_empty(o)) return;
  if (Vector(c))
    c->points[c->count - 1] = p;
  else
    Last(c)->point = p;
}

void CNT_set_growth_step(OBJ* o, int n) {
  NCNT* c = CNT_of(o);
  if (!Vector(c)) Fatal(__LINE__);
  // The step is stored in 16 bits, and a value below 1 would not be a usable step; 0 becomes 1 and
  // 100000 becomes 32767.
  c->growth = static_cast<std::int16_t>(std::clamp(n, 1, 32767));
}

void CNT_clear(OBJ* o) {
  NCNT* c = CNT_of(o);
  if (Attached(o)) {
    // The old contents leave through object deletion, so the logger can keep them.
    OBJ* empty = Vector(c) ? CNT_new_vector(0) : CNT_new_curve();
    CNT_replace_contents(o, &empty);
    return;
  }
  if (Vector(c)) {
    // The allocation is kept, so refilling the contour does not have to reallocate.
    c->count = 0;
  } else {
    SGL_clear(c->segments, &FreeNode);
  }
  Invalidate(o);
}

// Exchanges only the geometry, including form and side arrays. The object parts (parent, siblings,
// flags, cached boxes) stay where they are, so the caller has to drop the boxes and send the
// notices.
void CNT_swap_contents(OBJ* a, OBJ* b) {
  NCNT* x = CNT_of(a);
  NCNT* y = CNT_of(b);
  std::swap(x->points, y->points);
  std::swap(x->element_size, y->element_size);
  std::swap(x->count, y->count);
  std::swap(x->capacity, y->capacity);
  std::swap(x->growth, y->growth);
  std::swap(x->closed, y->closed);
  std::swap(x->segments, y->segments);
  std::swap(x->side_arrays, y->side_arrays);
  std::swap(x->form, y->form);
}

// Reverses the stored order in place. For a closed contour this moves the start: A, B, C starts at
// C, but C, B, A starts at A. CNT_reverse_keep_start corrects that.
void CNT_reverse(OBJ* o) {
  NCNT* c = CNT_of(o);
  if (Vector(c)) {
    std::reverse(c->points, c->points + c->count);
    const int n = c->count;
    ForIndexArrays(c, [n](DA* a) { DA_index_mirror(a, n); });
    CNT_edit_notice(o, 2, 0);
    return;
  }
  // Segment form: the nodes are linked in the opposite order, each keeping its end point (so
  // that the positions on them keep naming their points); each curve's controls go to the node
  // that now ends that segment, swapped.
  const int n = CNT_count(o);
  if (n < 2) return;
  // The nodes are rewritten in place, and each takes its segment data from its old successor,
  // which by then has been overwritten. The data is therefore read from these copies, while order
  // keeps the addresses of the real nodes.
  std::vector<CNT_NODE> nodes;
  std::vector<CNT_NODE*> order;
  nodes.reserve(static_cast<std::size_t>(n));
  order.reserve(static_cast<std::size_t>(n));
  for (CNT_NODE* x = First(c); x; x = x == Last(c) ? nullptr : x->next) {
    nodes.push_back(*x);
    order.push_back(x);
  }
  const bool closed = ListClosed(c);
  for (int i = n - 1; i >= 0; --i) {
    // The node of point i comes to position n - 1 - i; the segment that ended at node i + 1 (or
    // the closing one) now ends there.
    CNT_NODE* x = order[static_cast<std::size_t>(i)];
    const std::size_t from = static_cast<std::size_t>(closed ? (i + 1) % n : i + 1);
    // The last point of an open run becomes its first, so it now only starts the contour and no
    // segment's data belongs to it.
    if (!closed && i == n - 1) {
      x->flags = LineFlags();
      continue;
    }
    const CNT_NODE& src = nodes[from];
    x->flags = src.flags;
    if ((src.flags & CNT_FORM_MASK) == CNT_FORM_CORNER) {
      x->a = src.a;
      // The corner itself is the same from both directions; only the fractions change places, 0.25
      // and 0.5 becoming 0.5 and 0.25.
      x->b = LWQ_FPoint{src.b.y, src.b.x};
    } else {
      x->a = src.b;
      x->b = src.a;
    }
  }
  SGL_reverse(c->segments);
  CNT_edit_notice(o, 2, 0);
}

// Moves the start of a closed contour by n points, forwards or, with a negative n, backwards. Open
// and empty contours are left as they are.
void CNT_rotate_start(OBJ* o, int n) {
  NCNT* c = CNT_of(o);
  if (!CNT_is_closed(o) || CNT_is_empty(o)) return;
  if (Vector(c)) {
    if (c->count < 2) return;
    int k = n % c->count;
    // The remainder keeps the sign of n in C++: n = -1 with 4 points gives -1, which becomes 3.
    if (k < 0) k += c->count;
    std::rotate(c->points, c->points + k, c->points + c->count);
    const int count = c->count;
    ForIndexArrays(c, [k, count](DA* a) { DA_index_rotate(a, k, count); });
    CNT_edit_notice(o, 1, n);
    return;
  }
  CNT_NODE* x = First(c);
  for (int i = 0; i < std::abs(n); ++i) {
    x = n > 0 ? x->next : x->previous;
    if (!x) Fatal(__LINE__);
  }
  CNT_rotate_start_to(o, x);
}

// Makes node the first in the ring. The start of the contour is then the point of the node before
// it, now the last one. A closed contour is expected.
void CNT_rotate_start_to(OBJ* o, CNT_NODE* node) {
  NCNT* c = CNT_of(o);
  if (Vector(c) || !node) Fatal(__LINE__);
  SGL_set_first(c->segments, node);
}

// Reversing the closed points A, B, C gives C, B, A, which starts at A. Rotating by one gives B,
// A, C, which starts at C again, as before.
void CNT_reverse_keep_start(OBJ* o) {
  CNT_reverse(o);
  if (CNT_is_closed(o)) CNT_rotate_start(o, 1);
}

void CNT_normalize_start(OBJ* o) {
  NCNT* c = CNT_of(o);
  if (Vector(c) || CNT_is_empty(o)) return;
  CNT_NODE* first = First(c);
  // Only the kind, form and type bits are replaced; other flag bits of the node survive, and a
  // first node not in corner form is not changed.
  if ((first->flags & CNT_FORM_MASK) == CNT_FORM_CORNER)
    first->flags = (first->flags & ~(CNT_KIND_MASK | CNT_FORM_MASK | CNT_POINT_MASK)) | (1u << CNT_POINT_SHIFT);
}

namespace {
int MarkOpenSegments(OBJ* o) {
  NCNT* c = CNT_of(o);
  if (Vector(c) || !c->segments) return 0;
  const bool open = !ListClosed(c);
  int marked = 0;
  CNT_NODE* last = Last(c);
  for (CNT_NODE* n = First(c); n; n = n == last ? nullptr : n->next) {
    // The first node of an open contour only starts it: no segment ends there.
    const bool segment = !(open && n == First(c));
    // Curves and the nodes of closed contours fall to the other branch, which clears a mark left
    // by an earlier call. An open run of 4 line nodes gets 3 marks.
    if (open && segment && (n->flags & CNT_KIND_MASK) == CNT_KIND_LINE) {
      n->flags |= CNT_OPEN_SEGMENT;
      ++marked;
    } else {
      n->flags &= ~CNT_OPEN_SEGMENT;
    }
  }
  return marked;
}
}  // namespace

// Handles a contour directly, or the contours that are direct children of a contour object; it
// does not go deeper. The answer is the number of segments marked, 0 for null or another kind of
// object.
int CNT_mark_open_segments(OBJ* o) {
  if (!o) return 0;
  if (OBJ_is_contour(o)) return MarkOpenSegments(o);
  if (!OBJ_is_cntobj(o)) return 0;
  int marked = 0;
  for (OBJ* c = o->first_child; c; c = c->next)
    if (OBJ_is_contour(c)) marked += MarkOpenSegments(c);
  return marked;
}

void CNT_prepare(OBJ* o) {
  if (!o || !OBJ_is_contour(o)) return;
  CNT_normalize_start(o);
  Invalidate(o);
}

void CNT_remove_segment(OBJ* o, CNT_NODE** node) {
  NCNT* c = CNT_of(o);
  if (Vector(c) || !node || !*node) Fatal(__LINE__);
  // The positions are told while the node is still linked, since their notice receives the node
  // pointer.
  CNT_edit_notice(o, 4, reinterpret_cast<std::intptr_t>(*node));
  SGL_remove(c->segments, *node);
  // The logger keeps what it may restore.
  if (!(Attached(o) && (LOGGER_active(0) || LOGGER_is_busy()))) {
    void* n = *node;
    FreeNode(&n);
  }
  *node = nullptr;
  Invalidate(o);
}

// Takes the contents of other and destroys other together with what o held before. other must not
// be attached, and the caller's pointer is null afterwards.
void CNT_replace_contents(OBJ* o, OBJ** other) {
  if (!other || !*other || Attached(*other)) Fatal(__LINE__);
  // Has to come before the swap, while o still holds the old contents.
  Before(o);
  CNT_swap_contents(o, *other);
  OBJ_delete(other);
  *other = nullptr;
  After(o);
}

void CNT_remove_from_tree(OBJ* o) {
  CNT_edit_notice(o, 5, 0);
  OBJ_remove_with_empty_parents(o);
}

// Creates the record on first request, with its array pointers null. It exists in the vector form
// only, and CNT_make_segments frees it, so the returned pointer must not be kept across a
// conversion.
CNT_SIDE_ARRAYS* CNT_side_arrays(OBJ* o) {
  NCNT* c = CNT_of(o);
  if (!Vector(c)) Fatal(__LINE__);
  if (!c->side_arrays) c->side_arrays = static_cast<CNT_SIDE_ARRAYS*>(KRN_calloc(sizeof(CNT_SIDE_ARRAYS)));
  return c->side_arrays;
}

void CNT_set_widths(OBJ* o, const double* widths, int n) {
  CNT_SIDE_ARRAYS* s = CNT_side_arrays(o);
  if (!s->widths) s->widths = DA_new(sizeof(double), 10);
  // Emptying first makes the new widths replace the old ones. With n = 0 an empty array remains,
  // which the walks treat as having no widths.
  DA_set_count(s->widths, 0);
  if (n > 0) DA_append(s->widths, widths, n);
}

int CNT_has_inner_corner(OBJ* o) {
  NCNT* c = CNT_of(o);
  if (!CNT_is_closed(o) && CNT_count(o) < 3) return 0;
  // Vector points count as type 1, so once the contour is closed or has 3 points no search is
  // needed.
  if (Vector(c)) return 1;
  // Nodes with a neighbour on both sides: every node of a ring, the inner nodes of a run.
  const bool closed = ListClosed(c);
  for (CNT_NODE* x = First(c); x; x = x == Last(c) ? nullptr : x->next) {
    if (!closed && (x == First(c) || x == Last(c))) continue;
    if (((x->flags & CNT_POINT_MASK) >> CNT_POINT_SHIFT) == 1) return 1;
  }
  return 0;
}

// To be called before a node is edited, with CNT_added_node as the call after a node was added.
// The node argument is not read; both work on the contour as a whole.
void CNT_changed_node(OBJ* o, CNT_NODE*) {
  if (!o) return;
  Before(o);
  Invalidate(o);
}

void CNT_added_node(OBJ* o, CNT_NODE*) {
  if (o) After(o);
}

// Answers the previous hook so that a caller can put it back. Null switches the hook off.
CNT_edit_hook_fn CNT_set_edit_hook(CNT_edit_hook_fn hook) {
  CNT_edit_hook_fn old = gEditHook;
  gEditHook = hook;
  return old;
}

// Calls the hook, then passes the edit on to the positions. The argument depends on the code: the
// number of steps for 1, the point index for 3, the node pointer for 4; for 2 and 5 it is not read
// here.
void CNT_edit_notice(OBJ* o, int code, std::intptr_t argument) {
  if (gEditHook) gEditHook(o, code, argument);
  // The positions that point into the contour follow the edit through message 159.
  switch (code) {
    case 1:
      CPOS_notice_rotate(o, static_cast<int>(argument));
      break;
    case 2:
      CPOS_notice_reverse(o);
      break;
    case 3:
      CPOS_notice_remove_point(o, static_cast<int>(argument));
      break;
    case 4:
      CPOS_notice_remove_node(o, reinterpret_cast<CNT_NODE*>(argument));
      break;
    case 5:
      CPOS_notice_delete(o);
      break;
    default:
      break;
  }
}

// Does nothing below two points, so it never empties a contour. The vector branch leaves the
// notices to CNT_remove_point.
void CNT_drop_first(OBJ* o) {
  NCNT* c = CNT_of(o);
  if (CNT_count(o) < 2) return;
  if (Vector(c)) {
    CNT_remove_point(o, 0);
  } else {
    CNT_NODE* first = First(c);
    // The positions on the first node go with it.
    CPOS_notice_remove_node(o, first);
    SGL_remove(c->segments, first);
    void* f = first;
    FreeNode(&f);
    Invalidate(o);
  }
}

// ---------------------------------------------------------------- forms

void CNT_make_segments(OBJ* o) {
  NCNT* c = CNT_of(o);
  if (!Vector(c)) return;
  SGL* list = SGL_new();
  if (c->count) {
    if (!c->closed) {
      for (int i = 0; i < c->count; ++i) SGL_append(list, NewNode(c->points[i], LineFlags()));
    } else {
      // A closed contour begins at its last point: the nodes are the points in order, the
      // closing segment ending at the first point.
      for (int i = 0; i < c->count; ++i) SGL_append(list, NewNode(c->points[i], LineFlags()));
      SGL_make_circular(list);
    }
  } else if (c->closed) {
    // An empty closed contour stays closed by becoming an empty ring.
    SGL_make_circular(list);
  }
  KRN_free(c->points);
  c->points = nullptr;
  c->count = c->capacity = 0;
  c->closed = 0;
  FreeSideArrays(c);
  c->segments = list;
  c->form = 0;
  // Comes last, when the contour already holds the new nodes.
  CPOS_notice_to_segments(o);
}

// Asks whether the vector form could hold the contour without loss: no curves and only points of
// type 1, as that form stores neither curves nor types. The first node is tested too, unlike in
// CNT_has_curves.
int CNT_is_polyline(OBJ* o) {
  NCNT* c = CNT_of(o);
  if (Vector(c)) return 1;
  for (CNT_NODE* x = First(c); x; x = x == Last(c) ? nullptr : x->next) {
    if ((x->flags & CNT_KIND_MASK) == CNT_KIND_CURVE) return 0;
    if (((x->flags & CNT_POINT_MASK) >> CNT_POINT_SHIFT) != 1) return 0;
  }
  return 1;
}

int CNT_has_curves(OBJ* o) {
  NCNT* c = CNT_of(o);
  if (Vector(c)) return 0;
  const bool closed = ListClosed(c);
  for (CNT_NODE* x = First(c); x; x = x == Last(c) ? nullptr : x->next) {
    if (!closed && x == First(c)) continue;  // the move node
    if ((x->flags & CNT_KIND_MASK) == CNT_KIND_CURVE) return 1;
  }
  return 0;
}
int CNT_has_no_curves(OBJ* o) { return CNT_has_curves(o) ? 0 : 1; }

// Keeps only the end points, so a curve becomes the straight line between its ends and the point
// types are lost. CNT_make_vector_if_lines converts only where neither happens.
void CNT_make_vector(OBJ* o) {
  NCNT* c = CNT_of(o);
  if (Vector(c)) return;
  const bool closed = ListClosed(c);
  OBJ* v = CNT_new_vector(CNT_count(o));
  for (CNT_NODE* x = First(c); x; x = x == Last(c) ? nullptr : x->next) PushPoint(CNT_of(v), x->point);
  if (closed) CNT_of(v)->closed = 1;
  // After the swap v holds the old node list, and freeing v releases it.
  CNT_swap_contents(o, v);
  CNT_free(&v);
  Invalidate(o);
}

void CNT_make_vector_if_lines(OBJ* o) {
  if (CNT_is_polyline(o)) CNT_make_vector(o);
}

// Exact comparison of the storage, without tolerance. The same lines in different forms are
// unequal, and so are equal rings with different first points. Widths and marks are not compared.
int CNT_equal(OBJ* a, OBJ* b) {
  NCNT* x = CNT_of(a);
  NCNT* y = CNT_of(b);
  if (Vector(x) != Vector(y)) return 0;
  if (CNT_is_closed(a) != CNT_is_closed(b) || CNT_count(a) != CNT_count(b)) return 0;
  if (Vector(x)) {
    for (int i = 0; i < x->count; ++i)
      if (!(x->points[i] == y->points[i])) return 0;
    return 1;
  }
  CNT_NODE* p = First(x);
  CNT_NODE* q = First(y);
  // Bounded by the count, because in a ring the next links do not end in null.
  for (int i = 0; i < CNT_count(a); ++i, p = p->next, q = q->next)
    if (!(p->point == q->point) || (p->flags & 0x1FF) != (q->flags & 0x1FF) || !(p->a == q->a) || !(p->b == q->b))
      return 0;
  return 1;
}

// ---------------------------------------------------------------- iteration

void CNT_seg_iter_init(CNT_SEG_ITER* it, OBJ* o) {
  NCNT* c = CNT_of(o);
  *it = CNT_SEG_ITER{};
  if (Vector(c)) {
    it->form = 1;
    if (!c->points || c->count == 0) return;
    it->last = c->points + c->count - 1;
    if (c->closed) {
      // A closed contour begins at its last point and its first segment ends at the first one: A,
      // B, C gives C to A, A to B, B to C. A single closed point gives one segment of no length.
      it->current = *it->last;
      it->next = c->points;
    } else {
      it->current = c->points[0];
      it->next = c->points + 1;
    }
    it->valid = 1;
    return;
  }
  it->form = 0;
  if (CNT_is_empty(o)) return;
  const bool closed = ListClosed(c);
  CNT_NODE* start = closed ? Last(c) : First(c);
  it->current = start->point;
  it->previous = start;
  // An open contour's first node is its start, so segments begin with the second; with one node
  // there are none.
  it->node = closed ? First(c) : (start == Last(c) ? nullptr : start->next);
  it->end_node = Last(c);
  it->valid = 1;
}

// Gives the current point without advancing. Called before the first CNT_seg_iter_next, it is the
// start of the contour.
int CNT_seg_iter_point(CNT_SEG_ITER* it, LWQ_FPoint* out) {
  if (!it->valid) return 0;
  *out = it->current;
  return 1;
}

int CNT_seg_iter_next(CNT_SEG_ITER* it, CNT_SEGMENT* s) {
  if (!it->valid) return 0;
  if (it->form == 1) {
    if (it->next > it->last) {
      it->valid = 0;
      return 0;
    }
    // A line fills p[0] and p[1] only, so readers must look at kind before they use p[2] and p[3].
    s->kind = 1;
    s->p[0] = it->current;
    s->p[1] = *it->next;
    s->start_type = s->end_type = 1;
    it->current = *it->next;
    ++it->next;
    return 1;
  }
  CNT_NODE* n = it->node;
  if (!n) {
    it->valid = 0;
    return 0;
  }
  s->p[0] = it->current;
  s->start_type = static_cast<int>((it->previous->flags & CNT_POINT_MASK) >> CNT_POINT_SHIFT);
  s->end_type = static_cast<int>((n->flags & CNT_POINT_MASK) >> CNT_POINT_SHIFT);
  if ((n->flags & CNT_KIND_MASK) == CNT_KIND_CURVE) {
    s->kind = 3;
    // Corner form is resolved here, so users of the iterator meet only explicit cubics.
    Controls(n, it->current, &s->p[1], &s->p[2]);
    s->p[3] = n->point;
  } else {
    s->kind = 1;
    s->p[1] = n->point;
  }
  it->current = n->point;
  it->previous = n;
  // Without this stop at the last node a ring would be walked endlessly.
  it->node = n == it->end_node ? nullptr : n->next;
  return 1;
}

// Reports the contour as one move followed by lines and curves; a null callback is skipped. Widths
// exist in the vector form only. Closed points A, B, C with widths 1, 2, 3 give 3, move C, 1, line
// A, 2, line B, 3, line C.
void CNT_walk(OBJ* o, CNT_moveto_fn moveto, CNT_lineto_fn lineto, CNT_curveto_fn curveto, CNT_width_fn width) {
  NCNT* c = CNT_of(o);
  if (Vector(c)) {
    // Width i belongs to point i and comes just before it, while there are widths.
    const int n = c->count;
    if (n == 0) return;
    const DA* w = c->side_arrays ? c->side_arrays->widths : nullptr;
    const int e = w ? DA_count(w) : 0;
    const double* wv = e ? static_cast<const double*>(DA_data(w)) : nullptr;
    auto set = [&](int i) {
      // When there are fewer widths than points, the later points of an open contour come without
      // a width call and the last value given stays in force for the receiver.
      if (width && i >= 0 && i < e) width(wv[i]);
    };
    if (!c->closed) {
      set(0);
      if (moveto) moveto(c->points[0].x, c->points[0].y);
      for (int i = 1; i < n; ++i) {
        set(i);
        if (lineto) lineto(c->points[i].x, c->points[i].y);
      }
    } else {
      set(e - 1);
      if (moveto) moveto(c->points[n - 1].x, c->points[n - 1].y);
      for (int i = 0; i < n - 1; ++i) {
        set(i);
        if (lineto) lineto(c->points[i].x, c->points[i].y);
      }
      set(e - 1);
      if (lineto) lineto(c->points[n - 1].x, c->points[n - 1].y);
    }
    return;
  }
  CNT_SEG_ITER it;
  CNT_seg_iter_init(&it, o);
  LWQ_FPoint p;
  if (!CNT_seg_iter_point(&it, &p)) return;
  if (moveto) moveto(p.x, p.y);
  CNT_SEGMENT s;
  while (CNT_seg_iter_next(&it, &s)) {
    if (s.kind == 3) {
      if (curveto) curveto(s.p[1].x, s.p[1].y, s.p[2].x, s.p[2].y, s.p[3].x, s.p[3].y);
    } else if (lineto) {
      lineto(s.p[1].x, s.p[1].y);
    }
  }
}

// Here corner forms are already explicit control points, so the matrix is applied to real points
// and not to fractions.
void CNT_walk_matrix(OBJ* o, CNT_moveto_fn moveto, CNT_lineto_fn lineto, CNT_curveto_fn curveto, const LWQ_TMatrix* m) {
  CNT_SEG_ITER it;
  CNT_seg_iter_init(&it, o);
  LWQ_FPoint p;
  if (!CNT_seg_iter_point(&it, &p)) return;
  LWQ_MatrixTransformPoint(m, &p);
  if (moveto) moveto(p.x, p.y);
  CNT_SEGMENT s;
  while (CNT_seg_iter_next(&it, &s)) {
    for (LWQ_FPoint& q : s.p) LWQ_MatrixTransformPoint(m, &q);
    if (s.kind == 3) {
      if (curveto) curveto(s.p[1].x, s.p[1].y, s.p[2].x, s.p[2].y, s.p[3].x, s.p[3].y);
    } else if (lineto) {
      lineto(s.p[1].x, s.p[1].y);
    }
  }
}

void CNT_walk_matrix_width(OBJ* o, CNT_moveto_fn moveto, CNT_lineto_fn lineto, CNT_curveto_fn curveto,
                           CNT_width_fn width, const LWQ_TMatrix* m) {
  NCNT* c = CNT_of(o);
  const DA* w = Vector(c) && c->side_arrays ? c->side_arrays->widths : nullptr;
  const int e = w ? DA_count(w) : 0;
  // Without a width callback or widths, and for the segment form, the plain walk does the whole
  // job.
  if (!width || e == 0 || c->count == 0) {
    CNT_walk_matrix(o, moveto, lineto, curveto, m);
    return;
  }
  // The points in the order of CNT_walk, each through the matrix, width i just before point i (a
  // closed contour starts and ends at its last point, with the last width).
  const int n = c->count;
  const double* wv = static_cast<const double*>(DA_data(w));
  // i is the point and wi its width; they differ only at the closing point, which takes the last
  // width. first selects the move callback.
  auto emit = [&](int i, int wi, bool first) {
    if (wi >= 0 && wi < e) width(wv[wi]);
    LWQ_FPoint p = c->points[i];
    LWQ_MatrixTransformPoint(m, &p);
    if (first) {
      if (moveto) moveto(p.x, p.y);
    } else if (lineto) {
      lineto(p.x, p.y);
    }
  };
  if (!c->closed) {
    for (int i = 0; i < n; ++i) emit(i, i, i == 0);
    return;
  }
  emit(n - 1, e - 1, true);
  for (int i = 0; i < n - 1; ++i) emit(i, i, false);
  emit(n - 1, e - 1, false);
}

// ---------------------------------------------------------------- class slots

OBJ* CNT_copy(OBJ* o) {
  // Deep copy into a new object that shares no array, node or side array with the source. Parent,
  // flags and cached boxes are not taken over, and the spare capacity of a vector source is not
  // either.
  NCNT* c = CNT_of(o);
  if (Vector(c)) {
    OBJ* v = CNT_new_vector(c->count);
    NCNT* d = CNT_of(v);
    if (c->count) std::memcpy(d->points, c->points, sizeof(LWQ_FPoint) * static_cast<std::size_t>(c->count));
    d->count = c->count;
    d->closed = c->closed;
    d->growth = c->growth;
    d->side_arrays = CopySideArrays(c->side_arrays);
    return v;
  }
  OBJ* v = CNT_new_curve();
  NCNT* d = CNT_of(v);
  for (CNT_NODE* x = First(c); x; x = x == Last(c) ? nullptr : x->next) {
    CNT_NODE* n = NewNode(x->point, x->flags);
    n->a = x->a;
    n->b = x->b;
    SGL_append(d->segments, n);
  }
  // Done after the appends, so the nodes are in the source's order before the ring is closed.
  if (ListClosed(c)) SGL_make_circular(d->segments);
  return v;
}

void CNT_free(OBJ** o) { OBJ_delete(o); }

namespace {

// The class's delete slot: the record has been released by the object model.
void DeleteSlot(OBJ** o) {
  // Positions held anywhere on the contour become invalid before it goes.
  CPOS_notice_delete(*o);
  NCNT* c = CNT_of(*o);
  KRN_free(c->points);
  FreeSideArrays(c);
  if (c->segments) SGL_delete(&c->segments, &FreeNode);
  KRN_free(*o, sizeof(NCNT));
  *o = nullptr;
}

}  // namespace

void CNT_transform(OBJ* o, const LWQ_TMatrix* m) {
  NCNT* c = CNT_of(o);
  if (Vector(c)) {
    for (int i = 0; i < c->count; ++i) LWQ_MatrixTransformPoint(m, &c->points[i]);
  } else {
    for (CNT_NODE* x = First(c); x; x = x == Last(c) ? nullptr : x->next) {
      LWQ_MatrixTransformPoint(m, &x->point);
      if ((x->flags & CNT_KIND_MASK) == CNT_KIND_CURVE) {
        LWQ_MatrixTransformPoint(m, &x->a);
        // In corner form b holds fractions along two lines, which an affine map leaves unchanged;
        // only the corner is a point to transform.
        if ((x->flags & CNT_FORM_MASK) != CNT_FORM_CORNER) LWQ_MatrixTransformPoint(m, &x->b);
      }
    }
  }
  Invalidate(o);
}

// Box of the stored points and controls, without solving the curves, so it can be larger than the
// shape. The curve (0,0), (0,10), (10,10), (10,0) gives a height of 10, while it reaches only 7.5.
LWQ_FBox* CNT_bbox(LWQ_FBox* out, OBJ* o) {
  NCNT* c = CNT_of(o);
  LWQ_FBox b;
  if (Vector(c)) {
    for (int i = 0; i < c->count; ++i) AddPoint(&b, c->points[i]);
  } else {
    for (CNT_NODE* x = First(c); x; x = x == Last(c) ? nullptr : x->next) {
      AddPoint(&b, x->point);
      if ((x->flags & CNT_KIND_MASK) == CNT_KIND_CURVE) {
        AddPoint(&b, x->a);
        if ((x->flags & CNT_FORM_MASK) != CNT_FORM_CORNER) AddPoint(&b, x->b);
      }
    }
  }
  *out = b;
  return out;
}

LWQ_FBox* CNT_tight_bbox(LWQ_FBox* out, OBJ* o) {
  NCNT* c = CNT_of(o);
  // Straight segments have their extremes at their ends, so the box of the points is already
  // tight.
  if (Vector(c)) return CNT_bbox(out, o);
  LWQ_FBox b;
  CNT_SEG_ITER it;
  CNT_seg_iter_init(&it, o);
  LWQ_FPoint p;
  if (CNT_seg_iter_point(&it, &p)) AddPoint(&b, p);
  CNT_SEGMENT s;
  while (CNT_seg_iter_next(&it, &s)) {
    if (s.kind == 3) {
      LWQ_FBox piece;
      SEGD_box(&piece, &s);
      LWQ_BoxUnion(&b, &b, &piece);
    } else {
      AddPoint(&b, s.p[1]);
    }
  }
  *out = b;
  return out;
}

// Bytes of the record plus its storage: the reserved points, used or not, or the nodes with an
// allowance of four more. Side arrays are not counted.
int CNT_size(OBJ* o) {
  if (!OBJ_is_contour(o)) KRN_error_print("class_error");
  NCNT* c = CNT_of(o);
  if (Vector(c)) return static_cast<int>(sizeof(NCNT) + sizeof(LWQ_FPoint) * static_cast<std::size_t>(c->capacity));
  return static_cast<int>(sizeof(NCNT) + sizeof(CNT_NODE) * (static_cast<std::size_t>(CNT_count(o)) + 4));
}

void CNT_print(OBJ* o, int depth) {
  NCNT* c = CNT_of(o);
  OBJ_print_header(o, "NCNT", depth);
  OBJ_dump_indent(depth + 1);
  LWQ_FBox b;
  BOX_get_tight_bbox(&b, o);
  // The three letters give closed or open, vector or curve form, and ~ for widths: a closed vector
  // contour of 4 points with widths begins cV~#=4.
  KRN_print("%c%c%c#=%-4d ", CNT_is_closed(o) ? 'c' : 'o', Vector(c) ? 'V' : 'C',
            Vector(c) && c->side_arrays && c->side_arrays->widths ? '~' : ' ', CNT_count(o));
  KRN_print("[%5.1f %5.1f %5.1f %5.1f]", b.xmin, b.xmax, b.ymin, b.ymax);
}

// In a ring a segment ends at each point; in an open run the first point ends none. 4 points make
// 4 segments when closed and 3 when open.
int CNT_segment_count(OBJ* o) {
  const int n = CNT_count(o);
  if (CNT_is_vector(o)) return CNT_is_closed(o) ? n : (n > 0 ? n - 1 : 0);
  return CNT_is_closed(o) ? n : (n > 0 ? n - 1 : 0);
}

// Vector contours are described by points and the others by segments, so an open run of 4 nodes
// reads "Curve with 3 segments". The caller provides a text buffer large enough for the sentence
// and its number.
void CNT_describe(OBJ* o, int, char* text) {
  const bool closed = CNT_is_closed(o);
  if (CNT_is_vector(o))
    std::sprintf(text, closed ? "Vector Contour with %d points" : "Vector Curve with %d points", CNT_count(o));
  else if (closed)
    std::sprintf(text, "Contour with %d segments", CNT_count(o));
  else
    std::sprintf(text, "Curve with %d segments", CNT_count(o) > 0 ? CNT_count(o) - 1 : 0);
}

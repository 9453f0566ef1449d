// Contour hit records: creation at a point, the index of a place, segment hits turned into
// nodes and hit points made the start of their contour.
#include "tools/cnthit.h"

#include "ZADaduBase/LWQRaise.h"
#include "containers/kheap.h"
#include "containers/sgenlist.h"
#include "document/kmessage.h"
#include "geometry/csegment.h"
#include "geometry/pointref.h"
#include "model/objbox.h"

namespace {

constexpr const char* kModule = "cnthit";
constexpr std::uint32_t kHandleFixed = 0x10;  // handle state 1: the handles are the user's
constexpr std::uint32_t kHandleOthers = 0x60;

bool Attached(const OBJ* o) { return o->flags & OBJ_ATTACHED; }
void Before(OBJ* o) {
  if (Attached(o)) OBJ_changed(o, OBJ_LEVEL_STRUCTURE);
}
void After(OBJ* o) {
  if (Attached(o)) OBJ_changed_here(o, OBJ_LEVEL_STRUCTURE);
  if (o->bbox || o->tight_bbox || o->parent) OBJ_invalidate_bbox(o);
}

int PointType(const CNT_NODE* n) { return static_cast<int>((n->flags & CNT_POINT_MASK) >> CNT_POINT_SHIFT); }
void FixHandles(CNT_NODE* n) { n->flags = (n->flags & ~kHandleOthers) | kHandleFixed; }
bool EndAnchored(const HIT* h) { return h->base.type == kHIT_Node || h->base.type == kHIT_Corner; }

SGL* Segments(OBJ* contour) { return CNT_of(contour)->segments; }

// The hit being kept valid while its contour changes form, as a contour position.
CPOS* gFollowed = nullptr;
void FollowEdit(void* contour) {
  if (gFollowed && gFollowed->contour == contour) CPOS_update(gFollowed);
}

// Converts a vector contour to segment form keeping the hit on its place.
bool ToSegments(HIT* h) {
  OBJ* c = h->base.object;
  CPOS position{h->base.type, nullptr, c, h->node, h->index, h->parameter};
  {
    // The handler leaves with the scope, also when the conversion raises.
    struct Follow {
      CPOS* outer;
      explicit Follow(CPOS* p) : outer(gFollowed) {
        gFollowed = p;
        add_message_handler(kCPOS_Message, FollowEdit);
      }
      ~Follow() {
        remove_message_handler(kCPOS_Message, FollowEdit);
        gFollowed = outer;
      }
    } follow(&position);
    CNT_make_segments(c);
  }
  if (position.kind == kCPOS_Invalid || !position.node) return false;
  h->node = position.node;
  h->index = -1;
  h->parameter = position.parameter;
  return true;
}

}  // namespace

int HIT_update(HIT* hit) {
  if (!hit) return 0;
  CPOS position{hit->base.type, nullptr, hit->base.object, hit->node, hit->index, hit->parameter};
  const int result = CPOS_update(&position);
  hit->base.type = position.kind;
  hit->node = position.node;
  hit->index = position.index;
  hit->parameter = position.parameter;
  return result;
}

HIT* HIT_new(OBJ* contour) {
  HIT* h = static_cast<HIT*>(KRN_alloc(sizeof(HIT)));
  *h = HIT{PICK{{nullptr, nullptr}, kHIT_Nothing, 0.0f, 0.0f, contour, contour}, nullptr, -1, 0.0};
  return h;
}

void HIT_free(HIT** hit) {
  if (!hit || !*hit) return;
  KRN_free(*hit, sizeof(HIT));
  *hit = nullptr;
}

HIT* HIT_at_point(OBJ* contour, int n) {
  NCNT* c = CNT_of(contour);
  if (c->form & 1) {
    HIT* h = HIT_new(contour);
    h->base.type = kHIT_Corner;
    h->index = n;
    return h;
  }
  const int count = SGL_count(c->segments);
  if (CNT_is_closed(contour)) n = (n == 0 ? count : n) - 1;
  if (n < 0 || n >= count) LWQ_Raise(kModule, __LINE__, 4297);
  CNT_NODE* node = static_cast<CNT_NODE*>(c->segments->first);
  for (int i = 0; i < n; ++i) node = node->next;
  HIT* h = HIT_new(contour);
  h->base.type = PointType(node) != 0 ? kHIT_Corner : kHIT_Node;
  h->node = node;
  return h;
}

int HIT_index(const HIT* hit) {
  OBJ* contour = hit->base.object;
  if (CNT_of(contour)->form & 1) return hit->index;
  const SGL* list = Segments(contour);
  const int count = SGL_count(list);
  int before = 0;
  for (const CNT_NODE* x = static_cast<const CNT_NODE*>(list->first); x && x != hit->node && before < count;
       x = x->next)
    ++before;
  return CNT_is_closed(contour) && count > 0 ? (before + 1) % count : before;
}

int HIT_make_node(HIT* hit) {
  OBJ* c = hit->base.object;
  switch (hit->base.type) {
    case kHIT_Corner:
      return 1;
    case kHIT_Node: {
      if (!hit->node) return 0;
      SGL* list = Segments(c);
      CNT_NODE* next = hit->node->next;
      if (!next && list->circular) next = static_cast<CNT_NODE*>(list->first);
      Before(c);
      FixHandles(hit->node);
      if (next) FixHandles(next);
      After(c);
      return 1;
    }
    case kHIT_Segment: {
      if ((CNT_of(c)->form & 1) && !ToSegments(hit)) return 0;
      CNT_NODE* node = hit->node;
      if (!node) return 0;
      CNT_NODE *first = nullptr, *second = nullptr;
      if (!SEG_split(node, hit->parameter, &first, &second)) return 0;
      FixHandles(first);
      FixHandles(second);
      // Both halves in curve form, continuous from the previous node into the first and from the
      // first into the second (a straight half becomes a straight cubic, so the shape stays).
      SEG_make_curve(node->previous, first);
      SEG_make_curve(first, second);
      Before(c);
      SEG_assign(node, second);
      SGL_insert_before(Segments(c), node, first);
      After(c);
      SEG_free(&second);
      hit->base.type = kHIT_Node;
      hit->node = first;
      hit->index = -1;
      return 1;
    }
    default:
      return 0;
  }
}

void HIT_make_start(HIT* hit) {
  OBJ* c = hit->base.object;
  const int count = CNT_count(c);
  if (count < 2) return;
  const int index = HIT_index(hit);
  if (!CNT_is_closed(c)) {
    // An open contour starts at its first point; a hit anywhere else turns it round, so its far
    // end becomes the start.
    if (index != 0) CNT_reverse(c);
    return;
  }
  const bool vector = CNT_of(c)->form & 1;
  int at = hit->index;
  if (index == count - 1) {
    // A hit at the last point turns the contour round with its start kept (the points keep their
    // nodes; in vector form the hit's index follows the mirror and the one-point rotation).
    CNT_reverse_keep_start(c);
    if (vector) {
      at = ((count - 2 - at) % count + count) % count;
      hit->index = at;
    }
  }
  // A closed contour begins at its last point: the rotation makes the hit's point the last
  // (one further than the hit for the kinds anchored at a point's end).
  if (vector) {
    CNT_rotate_start(c, at + (EndAnchored(hit) ? 1 : 0));
  } else if (hit->node) {
    CNT_NODE* node = hit->node;
    if (EndAnchored(hit)) node = node->next ? node->next : static_cast<CNT_NODE*>(Segments(c)->first);
    CNT_rotate_start_to(c, node);
  }
}

// Blend objects: the record, its parameters and links, the cache of in-betweens with the morph
// of a normal blend, and the class operations.
#include "model/blendobj.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "ZADaduBase/LWQGeometry.h"
#include "ZADaduBase/LWQRaise.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "containers/kheap.h"
#include "containers/sgenlist.h"
#include "document/kmessage.h"
#include "geometry/csegment.h"
#include "model/logger.h"
#include "model/objbox.h"
#include "model/paintattr.h"
#include "reuse/reuse_msg.h"

namespace {

// The message number that BLO_init_class ties to BLO_child_changed; an edit of a child contour
// reaches the blend's links through it.
constexpr int kBlendChildChanged = 159;
// The largest node count a range is equalised to: beyond it the least common multiple of two
// long ranges would make contours of millions of points.
constexpr int kMaxTargetNodes = 100000;

// Both expanders and the offset engine are null until BLO_set_expanders and BLO_set_offset_engine
// install them, so Derived and GenerateSpread test them before the call.
BLO_EXPAND_FN gExpandObjects = nullptr;
BLO_EXPAND_FN gExpandComposite = nullptr;
BLO_OFFSET_FN gOffset = nullptr;
// A count and not a flag, because adjustments nest: taking out the first link moves a contour's
// start, and that edit is announced and comes back through BLO_child_changed into
// BLO_adjust_links.
int gAdjusting = 0;  // link adjustments running: nothing is recorded for undo meanwhile

[[noreturn]] void Fail() { LWQ_Raise("blendobj", __LINE__, kLWQ_ErrorAssertion); }

// Kind 1 is a spread, described by distance, join, option and miter limit; kind 0 is a normal
// blend, described by minimum node count, link list and count rule. Test the kind before reading
// any of these fields.
bool Spread(OBJ* o) { return BLO_of(o)->kind == 1; }

// The single contour a child stands for: the child itself, or the only contour of a contour
// object.
OBJ* ContourOf(OBJ* child) {
  // A contour object with two or more contours gives null, so it cannot be the start or end of a
  // normal blend.
  if (!child) return nullptr;
  if (OBJ_is_contour(child)) return child;
  if (OBJ_is_cntobj(child) && CNTOBJ_contour_count(child) == 1) return OBJ_first_child(child);
  return nullptr;
}

// The links as a flat list of pairs: place 2k holds the reference on the start contour and 2k + 1
// its partner on the end contour. The vector is a snapshot, but the references in it still belong
// to the blend's list. Empty for a spread.
std::vector<PREF*> Refs(OBJ* o) {
  std::vector<PREF*> out;
  if (Spread(o) || !BLO_of(o)->p2.links) return out;
  SGL_iterator it;
  SGL_iter_first(&it, BLO_of(o)->p2.links);
  void* e = nullptr;
  while (SGL_iter_next(&it, &e)) out.push_back(static_cast<PREF*>(e));
  return out;
}

// The element destructor that Delete and Free pass to SGL_delete, so that the list takes its
// references with it.
void FreeRef(void** e) {
  PREF* r = static_cast<PREF*>(*e);
  PREF_free(&r);
  *e = nullptr;
}

// ---------------------------------------------------------------- undo records
struct ParamRecord {
  // Must stay the first member: the logger hands back a LOG_TRANSACTION pointer, which the
  // callbacks cast to the whole record.
  LOG_TRANSACTION t;
  OBJ* blend;
  BLO values;  // the parameter fields only (children, cache and links are not restored)
};
struct LinkRecord {
  LOG_TRANSACTION t;
  OBJ* blend;
  // InvertLink flips this after each run, so one record serves undo and redo in turn.
  std::int32_t added;  // 1 the link was added (undo removes it), 0 removed
  std::int32_t a, b;
};
LOG_CLASS* gParamClass = nullptr;
LOG_CLASS* gLinkClass = nullptr;

// A record is made for a blend attached to a document only, never while the log is being
// replayed, and only when the logger takes it (which marks the document changed).
bool Logging(OBJ* o) {
  // LOGGER_active stands last on purpose: the earlier tests short-circuit, so a blend that is
  // detached or being adjusted does not get the document marked as changed.
  return gAdjusting == 0 && o && (o->flags & OBJ_ATTACHED) != 0 && !LOGGER_is_undoing() && LOGGER_active(1);
}

// Undo and redo of a blend transaction: the blend announced as changing (205) and marked
// changed, the exchange, marked changed here, announced as changed (204), and the paint-change
// notice (111).
constexpr int kChangeLevel = 254;
template <typename Exchange>
void Replay(OBJ* blend, Exchange exchange) {
  send_object_message(205, blend);
  OBJ_changed(blend, kChangeLevel);
  exchange();
  OBJ_changed_here(blend, kChangeLevel);
  send_object_message(204, blend);
  send_int_message(111, kChangeLevel);
}

// Copies the parameters that undo restores. The second parameter group is copied for a spread
// alone, because in a normal blend that place holds the link list: copying it would make record
// and blend share one list. The kind is read from the source, so the source must have it set.
void CopyParams(BLO* to, const BLO* from) {
  to->reverse = from->reverse;
  to->p1 = from->p1;
  if (from->kind == 1) to->p2.spread = from->p2.spread;
  to->p3 = from->p3;
  to->count = from->count;
  to->prefer_composite = from->prefer_composite;
  to->connect = from->connect;
}

// Swaps the record's values with the blend's, so running the same record again redoes the change.
// Cache and box were made from the values just replaced and are dropped.
void InvertParams(LOG_TRANSACTION* t) {
  ParamRecord* r = reinterpret_cast<ParamRecord*>(t);
  Replay(r->blend, [r] {
    BLO* b = BLO_of(r->blend);
    BLO now{};
    // Assigning this to the record below must not lose the kind, which CopyParams reads from the
    // record on the next undo or redo.
    now.kind = b->kind;
    CopyParams(&now, b);
    CopyParams(b, &r->values);
    r->values = now;
    BLO_release_cache(r->blend);
    OBJ_invalidate_bbox(r->blend);
  });
}
void PrintParams(LOG_TRANSACTION*) { KRN_print("BLEND\n"); }
int SizeParams(LOG_TRANSACTION*) { return sizeof(ParamRecord); }
void FreeRecordParams(LOG_TRANSACTION** t) {
  KRN_free(*t, sizeof(ParamRecord));
  *t = nullptr;
}

// Works from node numbers, since the references of a removed link have been freed and those of an
// added one belong to the list.
void InvertLink(LOG_TRANSACTION* t) {
  LinkRecord* r = reinterpret_cast<LinkRecord*>(t);
  Replay(r->blend, [r] {
    ++gAdjusting;
    // Lowers the count on leaving the block, also when adding or removing the link raises;
    // otherwise undo recording would stay off for good.
    struct Done {
      ~Done() { --gAdjusting; }
    } done;
    if (r->added) {
      // Temporary references used for comparison; BLO_remove_link frees the ones in the list and
      // leaves these alone.
      PREF a{}, b{};
      CPOS_from_node_index(&a.position, BLO_start_contour(r->blend), r->a, 0.0);
      CPOS_from_node_index(&b.position, BLO_end_contour(r->blend), r->b, 0.0);
      BLO_remove_link(r->blend, &a, &b);
    } else {
      // Without alignment, so that replaying does not move the start of either contour.
      BLO_add_link_by_index(r->blend, r->a, r->b, 0);
    }
  });
  r->added = !r->added;
}
void PrintLink(LOG_TRANSACTION* t) {
  LinkRecord* r = reinterpret_cast<LinkRecord*>(t);
  KRN_print("BLO_LNK : %d %s %d %d\n", r->blend->hdr.serial, r->added ? "add" : "remove", r->a, r->b);
}
int SizeLink(LOG_TRANSACTION*) { return sizeof(LinkRecord); }
void FreeRecordLink(LOG_TRANSACTION** t) {
  KRN_free(*t, sizeof(LinkRecord));
  *t = nullptr;
}

}  // namespace

// The blend's parameters as they were before a change (undo puts them back).
void BLO_log_params(OBJ* o) {
  // Call this before the field is written, since it stores the values as they are now.
  if (!Logging(o)) return;
  if (!gParamClass) {
    gParamClass = LOGGER_new_class();
    gParamClass->free = &FreeRecordParams;
    gParamClass->invert = &InvertParams;
    gParamClass->print = &PrintParams;
    gParamClass->size = &SizeParams;
  }
  ParamRecord* r = static_cast<ParamRecord*>(KRN_calloc(sizeof(ParamRecord)));
  r->t.cls = gParamClass;
  r->blend = o;
  // Set before CopyParams and kept in the record, because replaying reads the kind from here.
  r->values.kind = BLO_of(o)->kind;
  CopyParams(&r->values, BLO_of(o));
  LOGGER_add(&r->t);
}

void BLO_log_link(OBJ* o, int added, int a, int b) {
  if (!Logging(o)) return;
  if (!gLinkClass) {
    gLinkClass = LOGGER_new_class();
    gLinkClass->free = &FreeRecordLink;
    gLinkClass->invert = &InvertLink;
    gLinkClass->print = &PrintLink;
    gLinkClass->size = &SizeLink;
  }
  LinkRecord* r = static_cast<LinkRecord*>(KRN_calloc(sizeof(LinkRecord)));
  r->t.cls = gLinkClass;
  r->blend = o;
  r->added = added;
  r->a = a;
  r->b = b;
  LOGGER_add(&r->t);
}

// The position t of step i of a blend with n in-betweens, for i from 0 to n + 1. With n = 3 the
// steps give 0, 0.25, 0.5, 0.75 and 1; the last is returned as the constant 1.0, so the end is met
// without rounding.
double BLO_default_step(int i, int n) { return i < n + 1 ? static_cast<double>(i) / (n + 1) : 1.0; }

// ---------------------------------------------------------------- queries

int BLO_get_count(OBJ* o) { return BLO_of(o)->count; }
int BLO_get_prefer_composite(OBJ* o) { return BLO_of(o)->prefer_composite; }
int BLO_get_connect(OBJ* o) { return BLO_of(o)->connect; }
int BLO_get_reverse(OBJ* o) { return BLO_of(o)->reverse; }
int BLO_is_spread(OBJ* o) { return Spread(o) ? 1 : 0; }
// A child that stands for no single contour, such as a contour object with two contours, counts as
// not closed. A blend without children gives 1.
int BLO_all_closed(OBJ* o) {
  for (OBJ* c = OBJ_first_child(o); c; c = c->next) {
    OBJ* k = ContourOf(c);
    if (!k || !CNT_is_closed(k)) return 0;
  }
  return 1;
}
// The getters of spread parameters answer -1 for a normal blend, and BLO_get_min_nodes answers -1
// for a spread.
double BLO_get_distance(OBJ* o) { return Spread(o) ? BLO_of(o)->p1.distance : -1.0; }
int BLO_get_join(OBJ* o) { return Spread(o) ? BLO_of(o)->p2.spread.join : -1; }
int BLO_get_offset_option(OBJ* o) { return Spread(o) ? BLO_of(o)->p2.spread.option : -1; }
double BLO_get_miter_limit(OBJ* o) { return Spread(o) ? BLO_of(o)->p3.miter_limit : -1.0; }
int BLO_get_min_nodes(OBJ* o) { return Spread(o) ? -1 : BLO_of(o)->p1.min_nodes; }
int BLO_uses_lcm(OBJ* o) {
  // Unlike the getters above, asking a spread for the rule raises an error instead of returning
  // -1.
  if (Spread(o)) Fail();
  return BLO_of(o)->p3.lcm_rule ? 1 : 0;
}

OBJ* BLO_start_contour(OBJ* o) { return Spread(o) ? nullptr : ContourOf(OBJ_first_child(o)); }
// The second child's contour; null for a spread, with fewer than two children, or when that child
// is not a single contour.
OBJ* BLO_end_contour(OBJ* o) {
  OBJ* first = OBJ_first_child(o);
  return Spread(o) || !first ? nullptr : ContourOf(first->next);
}

// ---------------------------------------------------------------- setters

namespace {

// Before a change: the record for undo; after it the cache goes.
void Changing(OBJ* o) { BLO_log_params(o); }
void Changed(OBJ* o) { BLO_release_cache(o); }

// Setting the value already held makes no undo record, keeps the cache and returns 0. Otherwise
// the order matters: the record copies the old value, so it comes before the write, and the cache
// built from the old value goes after it.
template <typename T>
int SetField(OBJ* o, T BLO::*field, T value) {
  if (BLO_of(o)->*field == value) return 0;
  Changing(o);
  BLO_of(o)->*field = value;
  Changed(o);
  return 1;
}

// A spread with a negative distance over closed contours is walked from the last in-between to the
// first. It reads distance and children, so it runs after either has been set.
void UpdateReverse(OBJ* o) { BLO_of(o)->reverse = (BLO_of(o)->p1.distance < 0 && BLO_all_closed(o)) ? 1 : 0; }

}  // namespace

int BLO_set_count(OBJ* o, int n) { return SetField(o, &BLO::count, static_cast<std::int32_t>(n)); }
int BLO_set_prefer_composite(OBJ* o, int v) {
  return SetField(o, &BLO::prefer_composite, static_cast<std::int32_t>(v));
}
void BLO_set_rule(OBJ* o, int lcm) {
  // A spread has no such rule, and a value other than 0 or 1 is ignored.
  if (Spread(o) || (lcm != 0 && lcm != 1) || BLO_of(o)->p3.lcm_rule == lcm) return;
  Changing(o);
  BLO_of(o)->p3.lcm_rule = lcm;
  Changed(o);
}
int BLO_set_min_nodes(OBJ* o, int n) {
  if (Spread(o) || BLO_of(o)->p1.min_nodes == n) return 0;
  Changing(o);
  BLO_of(o)->p1.min_nodes = n;
  Changed(o);
  return 1;
}
int BLO_set_connect(OBJ* o, int v) {
  // Joining bands are built only when a contour is open, so the setting is refused while all are
  // closed, which includes a blend that has no children yet.
  if (BLO_all_closed(o)) return 0;
  return SetField(o, &BLO::connect, static_cast<std::int32_t>(v));
}
int BLO_set_distance(OBJ* o, double d) {
  if (!Spread(o) || BLO_of(o)->p1.distance == d) return 0;
  Changing(o);
  BLO_of(o)->p1.distance = d;
  // The distance decides both the reverse flag and, in GeometryBox, how far an outward spread
  // reaches beyond its children; hence the flag and the box are renewed here as well as the cache.
  UpdateReverse(o);
  OBJ_invalidate_bbox(o);
  Changed(o);
  return 1;
}
int BLO_set_join(OBJ* o, int v) {
  if (!Spread(o) || BLO_of(o)->p2.spread.join == v) return 0;
  Changing(o);
  BLO_of(o)->p2.spread.join = v;
  Changed(o);
  return 1;
}
int BLO_set_offset_option(OBJ* o, int v) {
  if (!Spread(o) || BLO_of(o)->p2.spread.option == v) return 0;
  Changing(o);
  BLO_of(o)->p2.spread.option = v;
  Changed(o);
  return 1;
}
int BLO_set_miter_limit(OBJ* o, double d) {
  if (!Spread(o) || BLO_of(o)->p3.miter_limit == d) return 0;
  Changing(o);
  BLO_of(o)->p3.miter_limit = d;
  Changed(o);
  return 1;
}
int BLO_set_spread(OBJ* o, double d, int join, int option, double miter) {
  if (!Spread(o)) return 0;
  // Each setter that finds a difference makes its own undo record, so one call can add up to four.
  // The results are joined with |= so that every setter runs.
  int changed = BLO_set_distance(o, d);
  changed |= BLO_set_join(o, join);
  changed |= BLO_set_offset_option(o, option);
  changed |= BLO_set_miter_limit(o, miter);
  // Needed even though BLO_set_distance does this too: with an unchanged distance that setter
  // returns early, while the children may have been opened or closed since.
  UpdateReverse(o);
  return changed;
}
// The cache stays valid, because building it does not read the flag; BLO_iter_first applies it
// when the walk starts.
void BLO_toggle_reverse(OBJ* o) { BLO_of(o)->reverse = !BLO_of(o)->reverse; }

// ---------------------------------------------------------------- links

int BLO_link_count(OBJ* o) { return static_cast<int>(Refs(o).size() / 2); }

// Makes the node under each reference the first node of its closed contour. Null references, open
// contours and references already at the start are passed over, so a second call changes nothing.
void BLO_update_start(OBJ*, PREF* a, PREF* b) {
  // The edits announce themselves: every reference of the blend follows them (message 159).
  for (PREF* r : {a, b}) {
    if (!r || !PREF_contour(r) || !CNT_is_closed(PREF_contour(r)) || PREF_is_at_start(r)) continue;
    // A contour can start only at a node, so a reference lying inside a segment is turned into one
    // first.
    if (!PREF_is_node(r)) CNT_point_ref_to_node(r);
    CNT_set_start_at(PREF_contour(r), CNT_point_ref_index(r));
  }
}

void BLO_check_start(OBJ* o) {
  std::vector<PREF*> refs = Refs(o);
  // The first link defines the common start of two closed contours, which Match relies on; a blend
  // without links is left as it is.
  if (refs.size() >= 2) BLO_update_start(o, refs[0], refs[1]);
}

// Takes over both references in all cases: on success they go into the list, otherwise they are
// freed. A caller must not use or free them after the call.
int BLO_add_link(OBJ* o, PREF* a, PREF* b, int align) {
  // The references are captured by reference, so this still frees both after the swap further
  // down.
  auto refuse = [&] {
    PREF_free(&a);
    PREF_free(&b);
    return 0;
  };
  if (Spread(o) || !a || !b) return refuse();
  OBJ* S = BLO_start_contour(o);
  OBJ* E = BLO_end_contour(o);
  if (!S || !E) {
    PREF_free(&a);
    PREF_free(&b);
    Fail();
  }
  // The two may be given in either order; the list needs the start contour's reference first.
  if (PREF_contour(a) == E && PREF_contour(b) == S) std::swap(a, b);
  if (PREF_contour(a) != S || PREF_contour(b) != E || !PREF_resolves(a) || !PREF_resolves(b)) return refuse();
  PREF* mine[2] = {a, b};
  // Open contours: a link at S's first node needs E's first node (or E's last node, and E is
  // turned round); a link at S's last node cannot pair with anything but E's first node when E
  // is open.
  if (!CNT_is_closed(S)) {
    if (PREF_is_at_first_node(a) && !CNT_is_closed(E)) {
      if (PREF_is_at_end(b)) {
        // The listed references follow the reversal; b, not listed yet, goes to E's first node.
        CNT_reverse_keep_start(E);
        CPOS_from_node_index(&b->position, E, 0, 0.0);
      } else if (!PREF_is_at_first_node(b)) {
        return refuse();
      }
    } else if (PREF_is_at_end(a) && !CNT_is_closed(E) && !PREF_is_at_first_node(b)) {
      return refuse();
    }
  }
  for (PREF* r : mine)
    if (!PREF_is_node(r)) CNT_point_ref_to_node(r);
  // Match cuts the contours at node numbers, so both references had to become nodes before their
  // indices are read.
  const std::vector<PREF*> refs = Refs(o);
  const int ia = CNT_point_ref_index(a), ib = CNT_point_ref_index(b);
  void* before = nullptr;
  // Finds the first link whose two nodes both lie beyond the new ones. With links (0, 0) and (4,
  // 6), a new link (2, 3) passes the first and stops at the second, giving (0, 0), (2, 3), (4, 6).
  // A link met on the way that already uses either node makes the new one refused.
  for (std::size_t k = 0; k + 1 < refs.size(); k += 2) {
    const int sa = CNT_point_ref_index(refs[k]), sb = CNT_point_ref_index(refs[k + 1]);
    if (sa == ia || sb == ib) return refuse();
    if (sa > ia && sb > ib) {
      before = refs[k];
      break;
    }
  }
  SGL* list = BLO_of(o)->p2.links;
  if (before) {
    // Both go in before the same mark, a first, which yields a, b, mark and keeps the pairs whole.
    SGL_insert_before(list, before, a);
    SGL_insert_before(list, before, b);
  } else {
    SGL_append(list, a);
    SGL_append(list, b);
  }
  // Only the first link sets the common start, so a link placed further on moves nothing.
  if (list->first == a && align) BLO_update_start(o, a, b);
  BLO_release_cache(o);
  BLO_log_link(o, 1, ia, ib);
  return 1;
}

int BLO_add_link_by_index(OBJ* o, int i, int j, int align) {
  if (Spread(o)) return 0;
  OBJ* S = BLO_start_contour(o);
  OBJ* E = BLO_end_contour(o);
  if (!S || !E) Fail();
  // The references made here pass to BLO_add_link, which frees them if it refuses the link.
  return BLO_add_link(o, CNT_point_ref(S, i), CNT_point_ref(E, j), align);
}

namespace {
// Takes the link of references k and k + 1 out of the list (the references are freed).
void RemoveLinkAt(OBJ* o, std::vector<PREF*>& refs, std::size_t k) {
  // Read before the references are freed; the undo record needs the numbers.
  const int na = CNT_point_ref_index(refs[k]), nb = CNT_point_ref_index(refs[k + 1]);
  SGL* list = BLO_of(o)->p2.links;
  SGL_remove(list, refs[k]);
  SGL_remove(list, refs[k + 1]);
  PREF_free(&refs[k]);
  PREF_free(&refs[k + 1]);
  // With the first link gone the second becomes the common start, so closed contours are turned to
  // begin at its nodes.
  if (k == 0 && refs.size() > 2) BLO_update_start(o, refs[2], refs[3]);
  BLO_release_cache(o);
  BLO_log_link(o, 0, na, nb);
}
}  // namespace

// Finds the link by value (contour, node index and parameter), in either order, and removes the
// first match. The references passed in are not freed and need not come from the list.
void BLO_remove_link(OBJ* o, const PREF* a, const PREF* b) {
  if (Spread(o) || !a || !b || a == b) return;
  std::vector<PREF*> refs = Refs(o);
  auto same = [](const PREF* x, const PREF* y) {
    return PREF_contour(x) == PREF_contour(y) && CNT_point_ref_index(x) == CNT_point_ref_index(y) &&
           PREF_parameter(x) == PREF_parameter(y);
  };
  for (std::size_t k = 0; k + 1 < refs.size(); k += 2) {
    const bool match = (same(refs[k], a) && same(refs[k + 1], b)) || (same(refs[k], b) && same(refs[k + 1], a));
    if (!match) continue;
    RemoveLinkAt(o, refs, k);
    return;
  }
}

void BLO_adjust_links(OBJ* o) {
  if (Spread(o)) return;
  // Link removals in here follow from an edit of a contour and are not recorded as changes of
  // their own.
  ++gAdjusting;
  try {
    // Every reference follows the edit being announced, once; then the links one of whose
    // references no longer resolves go (a removal may move a contour's start, which is
    // announced in turn, so the list is read again after each).
    for (PREF* r : Refs(o)) PREF_update(r);
    // Each pass takes out one link, so the loop ends at the latest with an empty list.
    for (;;) {
      std::vector<PREF*> refs = Refs(o);
      std::size_t k = 0;
      while (k + 1 < refs.size() && PREF_resolves(refs[k]) && PREF_resolves(refs[k + 1])) k += 2;
      if (k + 1 >= refs.size()) break;
      RemoveLinkAt(o, refs, k);
    }
  } catch (...) {
    --gAdjusting;
    throw;
  }
  --gAdjusting;
}

void BLO_child_changed(void* object) {
  OBJ* o = static_cast<OBJ*>(object);
  if (!o) return;
  // Climbs from the edited object to the nearest blend, passing through contour objects alone; any
  // other parent ends the search, as the object is then not a blend's contour.
  for (OBJ* p = o->parent; p; p = p->parent) {
    if (OBJ_is_blend(p)) {
      BLO_adjust_links(p);
      return;
    }
    // A contour inside a contour object reports through its object.
    if (!OBJ_is_cntobj(p)) return;
  }
}

// ---------------------------------------------------------------- the morph

int BLO_target_nodes(OBJ* o, int c, int d) {
  const int minimum = Spread(o) ? 0 : BLO_of(o)->p1.min_nodes;
  // The minimum counts only when both ranges fall short of it: with a minimum of 8, ranges of 3
  // and 5 segments both get 8, while 3 and 9 go by the rule below.
  if (c < minimum && d < minimum) return std::min(minimum, kMaxTargetNodes);
  // A range without segments takes the other's count (the pair is then not matched).
  if (c <= 0 || d <= 0) return std::max(c, d);
  long long t;
  if (!Spread(o) && BLO_of(o)->p3.lcm_rule) {
    // Euclid by subtraction.
    int a = c, b = d;
    // Both counts are above zero here thanks to the test before; with a zero the subtraction would
    // never end. For 4 and 6 it leaves 2, and 4 / 2 * 6 gives 12 segments on both sides, whereas
    // without the rule the larger count, 6, is taken.
    while (a != b) {
      if (a > b)
        a -= b;
      else
        b -= a;
    }
    // Computed in 64 bits because the multiple can exceed an int before it is capped: 50000 and
    // 49999 give 2499950000.
    t = static_cast<long long>(c) / a * d;
  } else {
    t = std::max(c, d);
  }
  return static_cast<int>(std::min<long long>(t, kMaxTargetNodes));
}

// How many extra nodes a segment receives when extra nodes are spread over k segments, the
// remainder going to the first ones. Five nodes over three segments give 2, 2 and 1.
int BLO_extra_nodes(int extra, int k, int segment) {
  if (k <= 0 || extra <= 0) return 0;
  return extra / k + (segment < extra % k ? 1 : 0);
}

namespace {

using Segs = std::vector<CNT_SEGMENT>;

// Appends the range's segments to out, split so that the range has target segments in all.
void Equalise(const Segs& range, int target, Segs* out) {
  const int k = static_cast<int>(range.size());
  const int extra = std::max(0, target - k);
  for (int i = 0; i < k; ++i) {
    CNT_SEGMENT rest = range[static_cast<std::size_t>(i)];
    const int m = BLO_extra_nodes(extra, k, i);
    // Cuts the segment into m + 1 parts equal in parameter by taking 1 / left off what remains.
    // For m = 2 it cuts a third, then half of the remaining two thirds, and the rest is the last
    // third.
    for (int left = m + 1; left > 1; --left) {
      CNT_SEGMENT a, b;
      SEGD_split(&rest, 1.0 / left, &a, &b);
      out->push_back(a);
      rest = b;
    }
    out->push_back(rest);
  }
}

// Limits the range to the segments that exist; when from is not below to the result is empty, and
// Match then skips that pair.
Segs Slice(const Segs& s, int from, int to) {
  Segs out;
  for (int i = std::max(0, from); i < to && i < static_cast<int>(s.size()); ++i)
    out.push_back(s[static_cast<std::size_t>(i)]);
  return out;
}

struct Matched {
  Segs s, e;
  bool s_closed = false, e_closed = false;
};

// Pairs the ranges of S and E between consecutive links and equalises each pair. Node k of a
// contour starts its segment k, so the range from link node a to link node a' is the segments
// a .. a' - 1; the ranges before the first link (open contours) and after the last run to the
// ends. A pair with an empty side is not matched.
Matched Match(OBJ* o, OBJ* S, OBJ* E) {
  Matched m;
  const Segs ss = CNT_segments(S), es = CNT_segments(E);
  m.s_closed = CNT_is_closed(S) != 0;
  m.e_closed = CNT_is_closed(E) != 0;
  std::vector<std::pair<int, int>> cuts;
  const std::vector<PREF*> refs = Refs(o);
  for (std::size_t k = 0; k + 1 < refs.size(); k += 2)
    cuts.emplace_back(CNT_point_ref_index(refs[k]), CNT_point_ref_index(refs[k + 1]));
  const bool both_closed = m.s_closed && m.e_closed;
  // Both closed: the first link is the common start (aligned there), so the ranges start at
  // node 0 of each. Otherwise node 0 is a boundary of its own.
  if (!both_closed || cuts.empty() || cuts.front() != std::make_pair(0, 0)) cuts.insert(cuts.begin(), {0, 0});
  const int ns = static_cast<int>(ss.size()), ne = static_cast<int>(es.size());
  // With 6 and 4 segments, both contours closed, and links (0, 0) and (3, 1), the pairs are 0..2
  // with 0 and 3..5 with 1..3. Under the common multiple rule with no minimum each pair becomes 3
  // segments, so both sides end up with 6.
  for (std::size_t k = 0; k < cuts.size(); ++k) {
    const int s0 = cuts[k].first, e0 = cuts[k].second;
    const int s1 = k + 1 < cuts.size() ? cuts[k + 1].first : ns;
    const int e1 = k + 1 < cuts.size() ? cuts[k + 1].second : ne;
    const Segs rs = Slice(ss, s0, s1), re = Slice(es, e0, e1);
    // Both sides are skipped together, which keeps segment i of one list the partner of segment i
    // of the other.
    if (rs.empty() || re.empty()) continue;
    const int target = BLO_target_nodes(o, static_cast<int>(rs.size()), static_cast<int>(re.size()));
    Equalise(rs, target, &m.s);
    Equalise(re, target, &m.e);
  }
  return m;
}

// Turns a line into a cubic of the same shape by placing the control points at its thirds: from
// (0, 0) to (3, 0) they are (1, 0) and (2, 0). A line keeps its end in p[1], a cubic in p[3].
CNT_SEGMENT AsCurve(const CNT_SEGMENT& s) {
  if (s.kind == 3) return s;
  CNT_SEGMENT c = s;
  c.kind = 3;
  c.p[3] = s.p[1];
  c.p[1] = LWQ_PointLerp(s.p[0], s.p[1], 1.0 / 3.0);
  c.p[2] = LWQ_PointLerp(s.p[0], s.p[1], 2.0 / 3.0);
  return c;
}

// Mixes the paired segments point by point: t = 0 gives the start contour and t = 1 the end
// contour. If the lists differ in length, the surplus of the longer one is dropped.
OBJ* Inbetween(const Matched& m, double t) {
  Segs out;
  const std::size_t n = std::min(m.s.size(), m.e.size());
  for (std::size_t i = 0; i < n; ++i) {
    CNT_SEGMENT a = m.s[i], b = m.e[i];
    // A line and a curve have different numbers of points, so both become curves; two lines stay
    // lines.
    if (a.kind != b.kind) {
      a = AsCurve(a);
      b = AsCurve(b);
    }
    CNT_SEGMENT r = a;
    const int points = a.kind == 3 ? 4 : 2;
    for (int p = 0; p < points; ++p) r.p[p] = LWQ_PointLerp(a.p[p], b.p[p], t);
    // Consecutive segments share their node exactly.
    if (!out.empty()) r.p[0] = out.back().kind == 3 ? out.back().p[3] : out.back().p[1];
    out.push_back(r);
  }
  const bool closed = m.s_closed && m.e_closed;
  if (closed && !out.empty()) {
    CNT_SEGMENT& last = out.back();
    // The ring ends on the very point it starts from, whatever rounding the interpolation left.
    // The result is closed only when both sources are.
    last.p[last.kind == 3 ? 3 : 1] = out.front().p[0];
  }
  OBJ* c = CNT_new_curve();
  CNT_set_segments(c, out, closed ? 1 : 0);
  return c;
}

// Cache objects hang together through their own sibling links and have no parent, so they are not
// children of the blend.
void Chain(OBJ** first, OBJ** last, OBJ* o) {
  o->parent = nullptr;
  o->next = nullptr;
  o->previous = *last;
  if (*last)
    (*last)->next = o;
  else
    *first = o;
  *last = o;
}

OBJ* Wrap(OBJ* contour) {
  OBJ* object = CNTOBJ_new();
  CNTOBJ_append_contour(object, contour);
  return object;
}

// Chains the nodes of contour c (taken as open) onto those of onto, joined by a line, and closes
// the ring: the band between two consecutive in-betweens.
void Connect(OBJ* onto, OBJ* c, bool reverse_after) {
  Segs a = CNT_segments(onto);
  Segs b = CNT_segments(c);
  // With either side empty nothing is joined and onto stays as it was. The second contour is only
  // read; the caller still owns it.
  if (a.empty() || b.empty()) return;
  CNT_SEGMENT join{};
  join.kind = 1;
  join.p[0] = a.back().kind == 3 ? a.back().p[3] : a.back().p[1];
  join.p[1] = b.front().p[0];
  a.push_back(join);
  a.insert(a.end(), b.begin(), b.end());
  CNT_set_segments(onto, a, 1);
  if (reverse_after) CNT_reverse_keep_start(onto);
}

void GenerateNormal(OBJ* o) {
  BLO* b = BLO_of(o);
  OBJ* S = BLO_start_contour(o);
  OBJ* E = BLO_end_contour(o);
  // The cache then stays null, and the next BLO_update_cache tries again.
  if (!S || !E) return;
  const Matched m = Match(o, S, E);
  // The chain covers both ends as well as the in-betweens: a count of 3 gives i = 0 to 4, five
  // objects before any copy made for bands. A negative count is taken as 0.
  const int n = std::max(0, b->count);
  const bool connect = b->connect && !BLO_all_closed(o);
  OBJ* first = nullptr;
  OBJ* last = nullptr;
  OBJ* contour = Inbetween(m, b->step(0, n));
  Chain(&first, &last, Wrap(contour));
  // This contour already sits inside a chained object, so when Connect extends it, that object
  // becomes the band leading to the next in-between.
  OBJ* previous = contour;
  if (connect && CNT_is_closed(contour)) {
    // A closed first in-between keeps its own copy; the band starts on the copy.
    OBJ* copy = OBJ_copy(last);
    Chain(&first, &last, copy);
    previous = OBJ_first_child(copy);
  }
  for (int i = 1; i <= n + 1; ++i) {
    contour = Inbetween(m, b->step(i, n));
    if (connect) {
      // The band gets an opened copy, because the contour itself goes into the chain unchanged and
      // is the base of the next band.
      OBJ* open = CNT_copy(contour);
      if (CNT_is_closed(open)) CNT_open(open);
      Connect(previous, open, i % 2 == 0);
      CNT_free(&open);
    }
    Chain(&first, &last, Wrap(contour));
    previous = contour;
  }
  b->cache = first;
}

// Copies the contours of all children, loose or inside contour objects, into one object and
// offsets that as a whole at every step. Children of other kinds contribute nothing.
void GenerateSpread(OBJ* o) {
  BLO* b = BLO_of(o);
  if (!Spread(o)) Fail();
  if (!gOffset) return;  // no offset engine: nothing to show
  OBJ* all = CNTOBJ_new();
  for (OBJ* c = OBJ_first_child(o); c; c = c->next) {
    if (OBJ_is_contour(c)) {
      CNTOBJ_append_contour(all, OBJ_copy(c));
    } else if (OBJ_is_cntobj(c)) {
      for (OBJ* k = OBJ_first_child(c); k; k = k->next) CNTOBJ_append_contour(all, OBJ_copy(k));
    }
  }
  const int n = std::max(0, b->count);
  const double eps = LWQ_Tolerance();
  // The tolerance is one hundredth of the distance, scaled down with the step but never below the
  // general one: for distance 50 and t = 0.25 it is 0.125. At t = 0 the general tolerance applies.
  const double m = std::max(std::fabs(b->p1.distance) / 100.0, eps);
  OBJ* first = nullptr;
  OBJ* last = nullptr;
  try {
    for (int i = 0; i <= n + 1; ++i) {
      const double t = b->step(i, n);
      // A step for which the engine returns null is left out, so the chain can be shorter than
      // count + 2.
      if (OBJ* r = gOffset(all, t * b->p1.distance, std::max(eps, m * t), b->p2.spread.join, b->p2.spread.option,
                           b->p3.miter_limit))
        Chain(&first, &last, r);
    }
  } catch (...) {
    OBJ_delete(&all);
    throw;
  }
  OBJ_delete(&all);
  b->cache = first;
}

}  // namespace

int BLO_match(OBJ* o, OBJ** s_out, OBJ** e_out) {
  *s_out = *e_out = nullptr;
  OBJ* S = BLO_start_contour(o);
  OBJ* E = BLO_end_contour(o);
  if (!S || !E) return 0;
  // The matched contours are new curves handed to the caller. With either contour missing the
  // answer is 0 and both outputs stay null.
  const Matched m = Match(o, S, E);
  *s_out = CNT_new_curve();
  CNT_set_segments(*s_out, m.s, m.s_closed ? 1 : 0);
  *e_out = CNT_new_curve();
  CNT_set_segments(*e_out, m.e, m.e_closed ? 1 : 0);
  return 1;
}

// Does no matching of its own: it pairs segments by position, so pass the two curves made by
// BLO_match.
OBJ* BLO_inbetween(OBJ* s, OBJ* e, double t) {
  Matched m;
  m.s = CNT_segments(s);
  m.e = CNT_segments(e);
  m.s_closed = CNT_is_closed(s) != 0;
  m.e_closed = CNT_is_closed(e) != 0;
  return Inbetween(m, t);
}

void BLO_generate_normal(OBJ* o) {
  // Generation overwrites the cache pointer, so the old chain has to be deleted first.
  BLO_release_cache(o);
  GenerateNormal(o);
}

void BLO_connect_contours(OBJ* onto, OBJ* contour) { Connect(onto, contour, false); }

// Builds the chain on demand. Setters only release it, so code that reads the cache calls this
// first.
void BLO_update_cache(OBJ* o) {
  if (BLO_of(o)->cache) return;
  if (Spread(o))
    GenerateSpread(o);
  else
    GenerateNormal(o);
}

void BLO_release_cache(OBJ* o) {
  BLO* b = BLO_of(o);
  OBJ* c = b->cache;
  // Cleared before the deletions, so the blend never points at an object already deleted.
  b->cache = nullptr;
  while (c) {
    OBJ* next = c->next;
    // Each object is cut loose before it is deleted, its successor having been saved above.
    c->next = c->previous = nullptr;
    OBJ_delete(&c);
    c = next;
  }
  // The compositing renderer's cache is not held by the kernel yet.
  b->display_cache = nullptr;
}

int BLO_cache_count(OBJ* o) {
  int n = 0;
  for (OBJ* c = BLO_of(o)->cache; c; c = c->next) ++n;
  return n;
}

void BLO_iter_first(OBJ_ITER* it, OBJ* o) {
  // The chain must exist before the walk can pick an end; for a reversed blend that is the tail,
  // with direction 0 for walking back.
  BLO_update_cache(o);
  OBJ* c = BLO_of(o)->cache;
  *it = OBJ_ITER{};
  if (!BLO_of(o)->reverse) {
    it->current = c;
    it->direction = 1;
    return;
  }
  while (c && c->next) c = c->next;
  it->current = c;
  it->direction = 0;
}

void BLO_iter_last(OBJ_ITER* it, OBJ* o) {
  // Flips the flag for the length of the call, so that BLO_iter_first starts at the opposite end,
  // then restores it.
  BLO_of(o)->reverse = !BLO_of(o)->reverse;
  BLO_iter_first(it, o);
  BLO_of(o)->reverse = !BLO_of(o)->reverse;
}

void BLO_link_iter(BLO_LINK_ITER* it, OBJ* o) {
  *it = BLO_LINK_ITER{};
  if (Spread(o) || !BLO_of(o)->p2.links) return;
  it->list = BLO_of(o)->p2.links;
  it->current = BLO_of(o)->p2.links->first;
}

// Hands out single references, start contour then end contour, so a link takes two calls. They
// remain the property of the blend.
int BLO_link_iter_next(BLO_LINK_ITER* it, PREF** out) {
  SGL* list = static_cast<SGL*>(it->list);
  if (!list || !it->current || it->index >= static_cast<int>(list->count)) return 0;
  *out = static_cast<PREF*>(it->current);
  it->current = static_cast<SGL_link*>(it->current)->next;
  ++it->index;
  return 1;
}

void BLO_child_iter(OBJ_ITER* it, OBJ* o) { OBJ_child_iter_first(it, o); }

void BLO_set_expanders(BLO_EXPAND_FN objects, BLO_EXPAND_FN composite) {
  gExpandObjects = objects;
  gExpandComposite = composite;
}
void BLO_set_offset_engine(BLO_OFFSET_FN offset) { gOffset = offset; }

// ---------------------------------------------------------------- class operations

namespace {

// A new blend of the same kind with the same parameters and step function, but without children,
// links or cache. Copy fills it further; CopyShell returns it as it is.
OBJ* NewOfKind(OBJ* o) {
  BLO* b = BLO_of(o);
  OBJ* c = b->kind == 1 ? BLO_new_spread(b->p1.distance, b->p2.spread.join, b->p2.spread.option, b->p3.miter_limit)
                        : BLO_new();
  BLO* d = BLO_of(c);
  d->count = b->count;
  d->prefer_composite = b->prefer_composite;
  d->connect = b->connect;
  d->reverse = b->reverse;
  d->step = b->step;
  if (b->kind == 0) {
    d->p1.min_nodes = b->p1.min_nodes;
    d->p3.lcm_rule = b->p3.lcm_rule;
  }
  return c;
}

OBJ* Copy(OBJ* o) {
  const std::vector<PREF*> refs = Refs(o);
  if (refs.size() % 2) Fail();
  OBJ* c = NewOfKind(o);
  // Children go in before the links, since BLO_add_link_by_index looks up the two contours through
  // them.
  for (OBJ* k = OBJ_first_child(o); k; k = k->next) {
    if (OBJ_is_empty(k)) continue;
    OBJ_insert_last(c, OBJ_copy(k));
  }
  ++gAdjusting;  // nothing of the copy's making goes to undo
  // Links are rebuilt from node numbers because the original's references point at the original's
  // contours. Starts are not aligned, so the copied contours keep theirs.
  for (std::size_t k = 0; k + 1 < refs.size(); k += 2)
    BLO_add_link_by_index(c, CNT_point_ref_index(refs[k]), CNT_point_ref_index(refs[k + 1]), 0);
  --gAdjusting;
  return c;
}

OBJ* CopyShell(OBJ* o) { return NewOfKind(o); }

void FreeRecord(OBJ** o) {
  // The record holds the sole pointer to the cache chain, so the chain goes before the memory.
  BLO_release_cache(*o);
  KRN_free(*o, sizeof(BLO));
  *o = nullptr;
}

void Delete(OBJ** o) {
  BLO* b = BLO_of(*o);
  // The references point at the children's contours, so they are freed while those still exist.
  if (b->kind == 0 && b->p2.links) SGL_delete(&b->p2.links, &FreeRef);
  OBJ_delete_children(*o);
  if (OBJ_first_child(*o)) Fail();
  FreeRecord(o);
}

void Free(OBJ** o) {
  // Frees a blend that has already been emptied; remaining children raise an error, where Delete
  // would delete them too.
  if (OBJ_first_child(*o)) Fail();
  BLO* b = BLO_of(*o);
  if (b->kind == 0 && b->p2.links) SGL_delete(&b->p2.links, &FreeRef);
  FreeRecord(o);
}

void Transform(OBJ* o, const LWQ_TMatrix* m) {
  for (OBJ* c = OBJ_first_child(o); c; c = c->next) {
    OBJ_transform_ex(c, m, 0, 1, 2, 0);
    OBJ_invalidate_bbox(c);
  }
  // The chain is rebuilt from the moved children instead of being transformed itself.
  BLO_release_cache(o);
}

void TransformParts(OBJ* o, const LWQ_TMatrix* m, int scale_widths, int) {
  // A spread's distance is a length and grows by the matrix's largest scale: distance 10 under a
  // scale of 2 becomes 20. It is left alone unless widths are to be scaled.
  if (Spread(o) && scale_widths) BLO_of(o)->p1.distance *= LWQ_MatrixMaxScale(m);
  BLO_release_cache(o);
}

void Regenerate(OBJ* o, int type) {
  if (type == 1) return;
  // A normal blend left with one child or none has nothing to run between and is removed from its
  // parents; return at once, since the blend must not be used afterwards.
  if (type == 2 && !Spread(o) && OBJ_child_count(o) <= 1) {
    OBJ_remove_with_empty_parents(o);
    return;
  }
  BLO_release_cache(o);
  OBJ_invalidate_bbox(o);
  BLO_check_start(o);
}

LWQ_FBox* GeometryBox(LWQ_FBox* out, OBJ* o) {
  LWQ_FBox children;
  LWQ_BoxSetEmpty(&children);
  for (OBJ* c = OBJ_first_child(o); c; c = c->next) {
    LWQ_FBox b;
    BOX_get_tight_bbox(&b, c);
    LWQ_BoxUnion(&children, &children, &b);
  }
  // Only an outward spread can leave its children's box. A point of a normal in-between is a mix
  // of a point on each contour, so with t from 0 to 1 it stays within their joint box.
  if (Spread(o) && BLO_of(o)->p1.distance > 0) {
    BLO_update_cache(o);
    OBJ* first = BLO_of(o)->cache;
    // Without an offset engine the cache stays empty and the children's box stands.
    if (first) {
      OBJ* last = first;
      while (last->next) last = last->next;
      LWQ_FBox b;
      BOX_get_tight_bbox(&b, first);
      LWQ_BoxUnion(&children, &children, &b);
      BOX_get_tight_bbox(&b, last);
      LWQ_BoxUnion(&children, &children, &b);
    }
  }
  LWQ_FBox result;
  LWQ_BoxSetEmpty(&result);
  // Every attribute grows the box by its stroke extent: paints add to the result, and a mask cuts
  // down what the attributes before it gave. Without attributes the result is the empty box.
  for (ATTR* a = OBJ_get_attributes(o); a; a = a->next) {
    LWQ_FBox grown;
    LWQ_BoxGrow(&grown, &children, ATTR_stroke_extent(a));
    if (ATTR_is_mask(a))
      LWQ_BoxIntersect(&result, &result, &grown);
    else
      LWQ_BoxUnion(&result, &result, &grown);
  }
  *out = result;
  return out;
}

int Frame(OBJ* o, LWQ_FPoint* origin, LWQ_FPoint* x, LWQ_FPoint* y) {
  // Borrows the frame operation of the group class and answers 0 while that class or its operation
  // is not set.
  OBJ_GCLASS* group = KRN_classes.combi;
  return group && group->frame ? group->frame(o, origin, x, y) : 0;
}

int Accepts(OBJ*, ATTR* a) {
  return ATTR_is_fillpaint(a) || ATTR_is_fillmask(a) || ATTR_is_strokepaint(a) || ATTR_is_strokemask(a) ||
         ATTR_is_runaround(a);
}

int AtomicOne(OBJ*) { return 1; }

int Modifies(OBJ* o, OBJ* other) {
  // Looks at direct children only; a contour inside a contour object is not found.
  for (OBJ* c = OBJ_first_child(o); c; c = c->next)
    if (c == other) return 1;
  return 0;
}

bool VignettePaint(ATTR* a) {
  PAINTREF* r = ATTR_get_paint_ref(a);
  return r && r->vignette;
}

OBJ* Derived(OBJ* o, ATTR* a, int, int* f1, int* f2) {
  BLO_release_cache(o);
  // Both flags are set and the requested position is ignored, so one expansion serves both.
  if (f1) *f1 = 1;
  if (f2) *f2 = 1;
  BLO_EXPAND_FN one = gExpandObjects, two = gExpandComposite;
  // The composite expander goes first only if the blend prefers it and the attribute's paint
  // reference has a vignette. The other one remains the fallback when the first is not installed
  // or makes nothing.
  if (BLO_of(o)->prefer_composite && a && VignettePaint(a)) std::swap(one, two);
  OBJ* r = one ? one(o, a) : nullptr;
  if (!r && two) r = two(o, a);
  return r;
}

void WriteAttribute(OBJ*, ATTR*) {}

int Size(OBJ* o) {
  if (!OBJ_is_blend(o)) KRN_error_print("class_error");
  return sizeof(BLO);
}

void Print(OBJ* o, int depth) {
  OBJ_print_header(o, "BLO", depth);
  BLO* b = BLO_of(o);
  KRN_print("T%d ", b->kind);
  if (b->kind == 0) KRN_print("#C%d ", b->p1.min_nodes);
  KRN_print("#I%d ", b->count);
}

void Describe(OBJ* o, int, char* text) { std::sprintf(text, "Blend with %d inbetween contours", BLO_of(o)->count); }

// Sets the class up on first use, so blends can be created before BLO_init_class has been called.
OBJ_GCLASS* Class() { return KRN_classes.blend ? KRN_classes.blend : BLO_init_class(); }

}  // namespace

LWQ_FBox* BLO_bbox(LWQ_FBox* out, OBJ* blend) { return GeometryBox(out, blend); }

OBJ_GCLASS* BLO_init_class() {
  // A repeated call keeps the class record and fills in the same values, so pointers to it held by
  // existing blends stay valid.
  if (!KRN_classes.blend) KRN_classes.blend = CLS_new_object_class();
  OBJ_GCLASS* c = KRN_classes.blend;
  c->caches_boxes = 1;
  c->is_leaf = 0;
  c->instance_size = sizeof(BLO);
  c->copy = &Copy;
  c->copy_shell = &CopyShell;
  c->del = &Delete;
  c->free = &Free;
  c->transform = &Transform;
  c->transform_parts = &TransformParts;
  c->regenerate = &Regenerate;
  c->geometry_bbox = &GeometryBox;
  c->frame = &Frame;
  c->accepts_attribute = &Accepts;
  c->atomic_kind = &AtomicOne;
  c->modifies = &Modifies;
  c->derived_object = &Derived;
  c->write_attribute = &WriteAttribute;
  c->size = &Size;
  c->print = &Print;
  c->describe = &Describe;
  // Registered once however often the set-up runs.
  add_standing_message_handler(kBlendChildChanged, &BLO_child_changed);
  return c;
}

OBJ* BLO_new() {
  OBJ* o = OBJ_new(Class());
  BLO* b = BLO_of(o);
  b->kind = 0;
  b->p2.links = SGL_new();
  b->p1.min_nodes = 0;
  b->p3.lcm_rule = 1;
  // Has to be set in both constructors, because the generators call it without a null test.
  b->step = &BLO_default_step;
  return o;
}

OBJ* BLO_new_spread(double distance, int join, int option, double miter_limit) {
  OBJ* o = OBJ_new(Class());
  BLO* b = BLO_of(o);
  // A spread gets no link list; the functions that read one test the kind first. The reverse flag
  // is not derived here, as there are no children yet to be closed or open.
  b->kind = 1;
  b->p1.distance = distance;
  b->p2.spread.join = join;
  b->p2.spread.option = option;
  b->p3.miter_limit = miter_limit;
  b->step = &BLO_default_step;
  return o;
}

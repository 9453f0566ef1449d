// Blend objects (BLO): a series of in-between outlines made from the children and drawn with
// the blend's own attributes. A normal blend (kind 0) morphs its first child contour into its
// second along links that pair nodes of the two; a spread blend (kind 1) offsets its children
// in steps up to its spread distance. The in-betweens are computed on first use and cached as a
// parentless chain of contour objects; every change of children, links or parameters drops it.
#pragma once

#include <cstdint>

#include "model/object.h"
#include "geometry/pointref.h"

struct SGL;

typedef double (*BLO_STEP_FN)(int i, int n);

struct BLO {
  OBJ obj;  // obj.first_child: start contour, end contour (normal) or the objects to spread
  OBJ* cache;
  std::int32_t reverse;
  std::int32_t kind;  // 0 normal, 1 spread
  union {
    std::int32_t min_nodes;
    double distance;
  } p1;
  union {
    SGL* links;  // point references, two per link (start side, end side)
    struct {
      std::int32_t join;
      std::int32_t option;
    } spread;
  } p2;
  union {
    std::int32_t lcm_rule;  // 1 least common multiple, 0 maximum
    double miter_limit;
  } p3;
  std::int32_t count;
  std::int32_t prefer_composite;
  std::int32_t connect;
  BLO_STEP_FN step;
  void* display_cache;
};

inline BLO* BLO_of(OBJ* o) { return reinterpret_cast<BLO*>(o); }

OBJ_GCLASS* BLO_init_class();
OBJ* BLO_new();
OBJ* BLO_new_spread(double distance, int join, int option, double miter_limit);
// t(i, n) = i / (n + 1) below n + 1, else 1.
double BLO_default_step(int i, int n);

int BLO_get_count(OBJ* blend);
int BLO_get_prefer_composite(OBJ* blend);
int BLO_get_connect(OBJ* blend);
int BLO_get_reverse(OBJ* blend);
int BLO_is_spread(OBJ* blend);
int BLO_all_closed(OBJ* blend);
double BLO_get_distance(OBJ* blend);
int BLO_get_join(OBJ* blend);
int BLO_get_offset_option(OBJ* blend);
double BLO_get_miter_limit(OBJ* blend);
int BLO_get_min_nodes(OBJ* blend);
int BLO_uses_lcm(OBJ* blend);

int BLO_set_count(OBJ* blend, int n);
int BLO_set_prefer_composite(OBJ* blend, int on);
void BLO_set_rule(OBJ* blend, int lcm);
int BLO_set_min_nodes(OBJ* blend, int n);
int BLO_set_connect(OBJ* blend, int on);
int BLO_set_distance(OBJ* blend, double distance);
int BLO_set_join(OBJ* blend, int join);
int BLO_set_offset_option(OBJ* blend, int option);
int BLO_set_miter_limit(OBJ* blend, double limit);
int BLO_set_spread(OBJ* blend, double distance, int join, int option, double miter_limit);
void BLO_toggle_reverse(OBJ* blend);
// The document builder's names of the blend calls.
inline OBJ* BLEND_new() { return BLO_new(); }
// A spread blend whose distance, join, cap and miter the setters below give.
inline OBJ* BLEND_new_spread() { return BLO_new_spread(0, 0, 0, 0); }
inline int BLEND_is_reverse(OBJ* blend) { return BLO_get_reverse(blend); }
inline void BLEND_toggle_reverse(OBJ* blend) { BLO_toggle_reverse(blend); }
inline int BLEND_set_force_ct(OBJ* blend, int value) { return BLO_set_prefer_composite(blend, value); }
inline int BLEND_set_inbetweens(OBJ* blend, int count) { return BLO_set_count(blend, count); }
// The size rule of a path blend, 0 or 1; other values change nothing.
inline void BLEND_set_size_type(OBJ* blend, int value) {
  if (value == 0 || value == 1) BLO_set_rule(blend, value);
}
inline int BLEND_set_spread_distance(OBJ* blend, double value) { return BLO_set_distance(blend, value); }
inline int BLEND_set_spread_join(OBJ* blend, int value) { return BLO_set_join(blend, value); }
inline int BLEND_set_spread_cap(OBJ* blend, int value) { return BLO_set_offset_option(blend, value); }
inline int BLEND_set_spread_miter(OBJ* blend, double value) { return BLO_set_miter_limit(blend, value); }

// The start and end contours of a normal blend (its first two children, or the single contour
// of a contour-object child), null when missing.
OBJ* BLO_start_contour(OBJ* blend);
OBJ* BLO_end_contour(OBJ* blend);

// Links: the blend takes the references over when it answers 1 and frees them otherwise.
int BLO_add_link(OBJ* blend, PREF* a, PREF* b, int align);
int BLO_add_link_by_index(OBJ* blend, int i, int j, int align);
inline int BLEND_add_link(OBJ* blend, int first, int second, int align) {
  return BLO_add_link_by_index(blend, first, second, align);
}
// Removes the first link whose references designate the same nodes as a and b (a and b stay
// the caller's).
void BLO_remove_link(OBJ* blend, const PREF* a, const PREF* b);
int BLO_link_count(OBJ* blend);
void BLO_adjust_links(OBJ* blend);
void BLO_check_start(OBJ* blend);
void BLO_update_start(OBJ* blend, PREF* a, PREF* b);
void BLO_child_changed(void* object);

// The steps of a normal blend's cache generation. BLO_match: the start and end contours with
// the ranges between consecutive links equalised to the same node counts, as two new segment
// contours (closed like their sources; the caller deletes them); 0 and none without a start or
// end contour. BLO_inbetween: the new contour at t between two matched contours, point by point
// (a line facing a curve taken as a curve with control points at 1/3 and 2/3), closed when both
// are. BLO_generate_normal: the cache made again from the in-betweens at the blend's ratios
// (with connect and open children, each band joined onto the one before). BLO_connect_contours:
// the nodes of contour (taken as open) chained onto those of onto by a line, the ring closed.
int BLO_match(OBJ* blend, OBJ** start, OBJ** end);
OBJ* BLO_inbetween(OBJ* start, OBJ* end, double t);
void BLO_generate_normal(OBJ* blend);
void BLO_connect_contours(OBJ* onto, OBJ* contour);
void BLO_update_cache(OBJ* blend);
void BLO_release_cache(OBJ* blend);
int BLO_cache_count(OBJ* blend);
void BLO_iter_first(OBJ_ITER* it, OBJ* blend);
void BLO_iter_last(OBJ_ITER* it, OBJ* blend);
inline int BLO_iter_next(OBJ_ITER* it, OBJ** out) { return OBJ_child_iter_next(it, out); }
// Over the link list's references (start side, end side, ...): current is the SGL element.
struct BLO_LINK_ITER {
  void* list;
  void* current;
  std::int32_t index;
};
void BLO_link_iter(BLO_LINK_ITER* it, OBJ* blend);
int BLO_link_iter_next(BLO_LINK_ITER* it, PREF** out);
void BLO_child_iter(OBJ_ITER* it, OBJ* blend);
// The step shapes in order and the ratio of step i of n (the default ratio function).
inline void BLO_step_iter_first(OBJ_ITER* it, OBJ* blend) { BLO_iter_first(it, blend); }
inline int BLO_step_iter_next(OBJ_ITER* it, OBJ** shape) { return BLO_iter_next(it, shape); }
inline double BLO_step_ratio(int i, int n) { return BLO_default_step(i, n); }
inline int BLO_keys_closed(OBJ* blend) { return BLO_all_closed(blend); }
// The object model's names: the last step, the number of in-betweens, all contours closed, the
// kind (1 the spread blend, whose first or last step alone is measured).
inline void BLO_step_iter_last(OBJ_ITER* it, OBJ* blend) { BLO_iter_last(it, blend); }
inline int BLO_step_count(OBJ* blend) { return BLO_get_count(blend); }
inline int BLO_is_closed(OBJ* blend) { return BLO_all_closed(blend); }
inline int BLO_kind(OBJ* blend) { return BLO_is_spread(blend); }
// The box of what the blend draws: its children (and the outermost steps of a spread blend)
// grown by each attribute's stroke extent, masks intersecting; empty without attributes.
LWQ_FBox* BLO_bbox(LWQ_FBox* out, OBJ* blend);
// The undo records of parameter and link changes: made for a blend attached to a document only,
// never while the log is replayed, and when the logger takes a transaction. Undo and redo are
// one exchange, announced by messages 205 and 204 (the blend), marked changed (level 254) before
// and after, and followed by message 111 (254). A parameter record prints "BLEND".
void BLO_log_params(OBJ* blend);
void BLO_log_link(OBJ* blend, int added, int a, int b);

// The node counts that equalising ranges of c and d segments gives (the rule and the minimum
// node count of the blend); exposed for the generation's callers and tests.
int BLO_target_nodes(OBJ* blend, int c, int d);
// Extra nodes of each of k segments for the given total: floor(extra / k), the first
// (extra mod k) segments one more.
int BLO_extra_nodes(int extra, int k, int segment);

// The expansion into plain objects and into a composited image; the blend tools that make them
// are not part of the kernel, so these answer null until they register.
typedef OBJ* (*BLO_EXPAND_FN)(OBJ* blend, ATTR* attribute);
void BLO_set_expanders(BLO_EXPAND_FN objects, BLO_EXPAND_FN composite);
// The offset engine of spread blends: one offset of the prepared object at the distance within
// the tolerance (null when none is registered: a spread blend then has an empty cache).
typedef OBJ* (*BLO_OFFSET_FN)(OBJ* object, double distance, double tolerance, int join, int option, double miter);
void BLO_set_offset_engine(BLO_OFFSET_FN offset);

// Which separations an object, an area of a page, a paint or a separation mask uses: marking
// walks over the object tree and iterators over the marked separation records.
#include <cstdint>

#include "ZADaduBase/LWQBox.h"
#include "model/attr.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/inkdb.h"
#include "model/objbox.h"
#include "model/object.h"
#include "model/paint.h"
#include "model/ptra.h"
#include "containers/sgenlist.h"
#include "tools/objgroup.h"
#include "tools/objrender.h"
#include "tools/seprec.h"
#include "tools/solid.h"

namespace {

// Bounded depth: object trees are shallow; a deeper one is damaged.
constexpr int kMaxDepth = 256;

// The area array is ordered xmin, xmax, ymin, ymax. The negated tests also reject a box with a NaN
// bound, not only an inverted one. Touching edges count: with the area {0, 10, 0, 10}, a box
// spanning x 10 to 12 and y 5 to 6 meets it, while one starting at x 11 does not.
bool Meets(const LWQ_FBox& b, const float* area) {
  if (!(b.xmin <= b.xmax) || !(b.ymin <= b.ymax)) return false;
  return b.xmin <= area[1] && b.xmax >= area[0] && b.ymin <= area[3] && b.ymax >= area[2];
}

// Does two jobs at once: it marks the paint's separations as a side effect and returns 1 when the
// reference's blend value is 15 or more, which tells the walk to add the process inks. A reference
// without a paint can still return 1.
int MarkRef(const PAINTREF* r) {
  if (!r) return 0;
  if (r->paint && r->paint->paint) PAI_mark_separations(r->paint->paint);
  return (r->flags & PAINTREF_BLEND_MASK) >= 15 ? 1 : 0;
}

// An image prints its channels on their separations: those of its channel paints when it has a
// channel map, else those of its definition's inks (the process inks of a CMYK image).
void MarkImage(OBJ* o) {
  CTOBJ* c = CTOBJ_of(o);
  // A set channel map is final: even if none of its channels has a paint, the definition's inks
  // are not used instead.
  if (c->map_set) {
    for (int i = 0; i < c->channel_count; ++i)
      if (c->channels && c->channels[i] && c->channels[i]->paint) PAI_mark_separations(c->channels[i]->paint);
    return;
  }
  if (!c->definition) return;
  INK** inks = nullptr;
  const int n = CTDEF_get_document_inks(c->definition, &inks);
  for (int i = 0; i < n && inks; ++i)
    if (inks[i]) INK_mark_separations(inks[i]);
}

// Marks on the way down and returns whether the process inks are needed as well. It leaves marking
// those to the caller, so that happens once per query. Siblings of the starting object are not
// visited.
int Walk(OBJ* o, const float* area, int flags, int depth) {
  if (!o || depth > kMaxDepth) return 0;
  if (area) {
    LWQ_FBox box;
    BOX_get_tight_bbox(&box, o);
    // A miss prunes the whole subtree, so a child is reached only if the box of each of its
    // ancestors in the walk also meets the area.
    if (!Meets(box, area)) return 0;
  }
  // A group that blends in RGB mixes the process inks of everything in it.
  int process = OBJ_group_blends_in_rgb(o);
  // Bit 1 is the only flag this walk reads. Without it, as with the value 2, no paint is marked
  // and the result depends only on groups that blend in RGB; the value 15 includes it.
  if ((flags & 1) && OBJ_accepts_attributes(o))
    for (ATTR* a = OBJ_get_attributes(o); a; a = a->next) process |= MarkRef(ATTR_get_paint_ref(a));
  if (flags & 1) process |= MarkRef(o->group);
  // The |= keeps evaluating after process is already 1. A short-circuiting || would skip the
  // remaining children and lose their marks.
  for (OBJ* c = OBJ_first_child(o); c; c = c->next) process |= Walk(c, area, flags, depth + 1);
  return process;
}

void MarkProcess() { INKDB_for_process_inks(&SEP_mark_process_ink); }

// The scope the area queries look in: the given scope when it holds the object, else the
// object's page, else the object itself.
OBJ* AreaScope(OBJ* scope, OBJ* object) {
  // A given scope that does not contain the object is ignored in favour of the object's page. With
  // a null object the scope is used as it is, and with both null the walk gets null and marks
  // nothing.
  if (scope && object && (scope == object || OBJ_is_descendant_of(scope, object))) return scope;
  if (OBJ* page = object ? OBJ_get_page(object) : nullptr) return page;
  return object ? object : scope;
}

int MarkArea(const float* area, OBJ* scope, OBJ* object, int flags) {
  // Marks are shared by all queries, so old ones are cleared first. This happens even for a null
  // area, which then yields an empty set.
  SEP_unmark_all();
  return OBJ_mark_separations_in_area_ex(scope, area, object, flags);
}

// Selection is by mark, so the marking must be done before this call, and a later query that
// clears the marks destroys what this one was based on.
void IterMarked(PTRA_ITER* it, int mode) { PTRA_iter_init_filtered(it, SEP_list(mode), &SEP_is_marked); }

int CountMarked(int mode) {
  int n = 0;
  for (int i = 0; i < SEP_count_mode(mode); ++i) n += SEP_is_marked(SEP_get(i, mode)) ? 1 : 0;
  return n;
}

// Narrows the marks to their intersection with mask n, so it has to run after marking. Only
// records of the current mode are looked at; marks in another mode stay.
void UnmarkOutsideMask(int n) {
  const int mode = SEP_get_mode();
  for (int i = 0; i < SEP_count_mode(mode); ++i)
    if (SEP_RECORD* s = SEP_get(i, mode); !SEP_in_mask(s, n)) SEP_unmark(s);
}

int MarkObject(OBJ* object) {
  SEP_unmark_all();
  return OBJ_mark_separations(object);
}

void MarkPaint(PAINT* paint) {
  SEP_unmark_all();
  if (paint) PAI_mark_separations(paint);
}

}  // namespace

int OBJ_mark_separations_ex(OBJ* object, int flags) {
  const int process = Walk(object, nullptr, flags, 0);
  if (process) MarkProcess();
  return process;
}

// Adds to whatever is already marked; MarkArea is the variant that clears first. The process inks
// are marked at the end if any visited object asked for them.
int OBJ_mark_separations_in_area_ex(OBJ* scope, const float* area, OBJ* object, int flags) {
  if (!area) return 0;
  const int process = Walk(AreaScope(scope, object), area, flags, 0);
  if (process) MarkProcess();
  return process;
}

// Existing marks are not cleared, so the image separations join them. A negative n skips the mask;
// otherwise the trimming also hits marks that were set before this call.
void SEP_mark_images_in_area(int n, const float* area, OBJ* object) {
  if (!area) return;
  // A local struct gives the recursion a name to call itself by, which a plain lambda lacks.
  // Children of an image are visited too.
  struct Images {
    static void Walk(OBJ* o, const float* area, int depth) {
      if (!o || depth > kMaxDepth) return;
      LWQ_FBox box;
      BOX_get_tight_bbox(&box, o);
      if (!Meets(box, area)) return;
      if (OBJ_is_ctobj(o)) MarkImage(o);
      for (OBJ* c = OBJ_first_child(o); c; c = c->next) Walk(c, area, depth + 1);
    }
  };
  Images::Walk(AreaScope(nullptr, object), area, 0);
  if (n >= 0) UnmarkOutsideMask(n);
}

void SEP_iter_used_in_area_ex(PTRA_ITER* it, const float* area, OBJ* object, int flags) {
  MarkArea(area, nullptr, object, flags);
  IterMarked(it, SEP_get_mode());
}
void SEP_iter_used_in_area(PTRA_ITER* it, const float* area, OBJ* object) {
  SEP_iter_used_in_area_ex(it, area, object, 15);
}
int SEP_count_used_in_area_ex(const float* area, OBJ* scope, OBJ* object, int flags) {
  MarkArea(area, scope, object, flags);
  return CountMarked(SEP_get_mode());
}
int SEP_count_used_in_area(const float* area, OBJ* scope, OBJ* object) {
  return SEP_count_used_in_area_ex(area, scope, object, 15);
}
int SEP_count_used_in_object_area_ex(const float* area, OBJ* object, int flags) {
  return SEP_count_used_in_area_ex(area, nullptr, object, flags);
}
int SEP_count_used_in_object_area(const float* area, OBJ* object) {
  return SEP_count_used_in_object_area_ex(area, object, 15);
}

void SEP_iter_used_by_object(PTRA_ITER* it, OBJ* object) {
  MarkObject(object);
  IterMarked(it, SEP_get_mode());
}
namespace {
// Inks already in the caller's list are neither added nor counted. If the list holds A and the
// records yield A, B and B, only B is pushed and the result is 1.
int AppendFirstInks(PTRA_ITER* it, PTRA* list) {
  int added = 0;
  void* record = nullptr;
  while (PTRA_iter_next(it, &record)) {
    INK* ink = SEP_first_ink(static_cast<SEP_RECORD*>(record));
    if (!ink || PTRA_index_of(list, ink) >= 0) continue;
    PTRA_push(list, ink);
    ++added;
  }
  return added;
}
}  // namespace

int SEP_object_inks(OBJ* object, PTRA* list) {
  if (!object || !list) return 0;
  PTRA_ITER it;
  SEP_iter_used_by_object(&it, object);
  return AppendFirstInks(&it, list);
}

int SEP_object_inks_in_box(OBJ* object, const LWQ_FBox* box, PTRA* list) {
  if (!object || !box || !list) return 0;
  // Rearranges the box into the order Meets reads: both x bounds first, then both y bounds.
  const float area[4] = {box->xmin, box->xmax, box->ymin, box->ymax};
  PTRA_ITER it;
  SEP_iter_used_in_area(&it, area, object);
  return AppendFirstInks(&it, list);
}

int SEP_count_used_by_object(OBJ* object) {
  MarkObject(object);
  return CountMarked(SEP_get_mode());
}
int SEP_count_used_by_object_in_mode(OBJ* object, int mode) {
  // Marking takes no mode; the mode only chooses which records are counted afterwards.
  MarkObject(object);
  return CountMarked(mode);
}

void SEP_iter_used_by_paint(PTRA_ITER* it, PAINT* paint, int mode) {
  MarkPaint(paint);
  IterMarked(it, mode);
}
int SEP_count_used_by_paint(PAINT* paint, int mode) {
  MarkPaint(paint);
  return CountMarked(mode);
}

void SEP_iter_mask(PTRA_ITER* it, int n) {
  SEP_mark_mask(n);
  IterMarked(it, SEP_get_mode());
}
int SEP_count_mask(int n) {
  SEP_mark_mask(n);
  return CountMarked(SEP_get_mode());
}

void SEP_iter_used_in_area_mask(PTRA_ITER* it, int n, const float* area, OBJ* object, int flags) {
  MarkArea(area, nullptr, object, flags);
  // Runs after MarkArea so that process inks marked because of RGB blending are held to the mask
  // as well.
  UnmarkOutsideMask(n);
  IterMarked(it, SEP_get_mode());
}
int SEP_count_used_in_area_mask(int n, const float* area, OBJ* scope, OBJ* object, int flags) {
  MarkArea(area, scope, object, flags);
  UnmarkOutsideMask(n);
  return CountMarked(SEP_get_mode());
}
int SEP_count_used_in_area_mask2(int n, const float* area, OBJ* object, int flags) {
  return SEP_count_used_in_area_mask(n, area, nullptr, object, flags);
}

// Changes the list only when the area needs the process inks and the list already has a record
// with flag 2. Then each missing record with that flag in the current mode is appended: with C and
// M listed out of C, M, Y and K, it adds Y and K.
void SEP_complete_process_set(PTRA* list, const float* area, OBJ* scope, OBJ* object) {
  if (!list) return;
  if (!MarkArea(area, scope, object, 15)) return;
  bool hasProcess = false;
  for (int i = 0; i < PTRA_count(list); ++i)
    if (auto* s = static_cast<SEP_RECORD*>(PTRA_get(list, i)); s && (s->flags & 2)) hasProcess = true;
  if (!hasProcess) return;
  const int mode = SEP_get_mode();
  for (int i = 0; i < SEP_count_mode(mode); ++i) {
    SEP_RECORD* s = SEP_get(i, mode);
    if ((s->flags & 2) && PTRA_index_of(list, s) < 0) PTRA_push(list, s);
  }
}

// The caller gets a new list on each path, empty for a null paint or a mode other than 0 and 1. A
// solid is read straight from its entries and leaves the shared marks alone; other paints are
// marked first, which replaces the marks.
PTRA* PAI_separations(PAINT* paint, int mode) {
  PTRA* list = PTRA_new(8);
  if (!paint || mode < 0 || mode > 1) return list;
  if (PAI_is_solid(paint)) {
    for (int i = 0; SOLID_ENTRY* e = SOLID_entry(paint, i); ++i) {
      if (e->ink && (e->ink->state & INK_KEPT)) {
        // The registration ink prints on every separation of the mode.
        for (int k = 0; k < SEP_count_mode(mode); ++k)
          if (SEP_RECORD* s = SEP_get(k, mode); s && PTRA_index_of(list, s) < 0) PTRA_push(list, s);
        continue;
      }
      // Several inks can share one separation, so the index test keeps the record from being
      // listed twice.
      SEP_RECORD* s = e->ink ? SEP_of_ink(e->ink, mode) : nullptr;
      if (s && PTRA_index_of(list, s) < 0) PTRA_push(list, s);
    }
    return list;
  }
  PTRA_ITER it;
  SEP_iter_used_by_paint(&it, paint, mode);
  void* s = nullptr;
  while (PTRA_iter_next(&it, &s))
    if (s) PTRA_push(list, s);
  return list;
}

namespace {
// Besides answering the question, it marks the separations of the paints it meets; the list
// queries below depend on that side effect.
int ListNeedsProcess(SGL* list, int depth) {
  if (!list || depth > kMaxDepth) return 0;
  int process = 0;
  for (RENDER_DL_ENTRY* e = static_cast<RENDER_DL_ENTRY*>(list->first); e; e = e->next) {
    if (e->sublist) {
      process |= ListNeedsProcess(e->sublist, depth + 1);
      if (OBJ* g = e->object;
          g && g->group && !OBJ_group_ref_is_redundant(g) && (g->group->flags & PAINTREF_BLEND_MASK) >= 15)
        process = 1;
    } else if (e->attribute) {
      OBJ* owner = ATTR_get_owner(e->attribute);
      if (owner && OBJ_is_ctobj(owner))
        process |= Walk(owner, nullptr, 2, 0);
      else
        process |= MarkRef(ATTR_get_paint_ref(e->attribute));
    } else if (e->object) {
      process |= Walk(e->object, nullptr, 15, 0);
    }
  }
  return process;
}
}  // namespace

int SEP_list_needs_process(SGL* list) { return ListNeedsProcess(list, 0); }

void SEP_iter_used_by_list(PTRA_ITER* it, SGL* list) {
  SEP_unmark_all();
  // The marks must be cleared before this call, not after, because it sets marks while working out
  // its answer.
  if (SEP_list_needs_process(list)) MarkProcess();
  IterMarked(it, SEP_get_mode());
}

int SEP_count_used_by_list(SGL* list) {
  SEP_unmark_all();
  if (SEP_list_needs_process(list)) MarkProcess();
  return CountMarked(SEP_get_mode());
}

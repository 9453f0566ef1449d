// Selection states of graphic objects, the cached selection lists and their reports.
#include "tools/selection.h"

#include "compositing/worktime.h"
#include "containers/sgenlist.h"
#include "document/kmessage.h"
#include "geometry/pointref.h"
#include "model/quor_docobj.h"
#include "reuse/reuse_msg.h"
#include "tools/cnthit.h"
#include "tools/objgroup.h"
#include "tools/proofwin.h"

namespace {

// Keeps two exclusive selection states in each object's flag bits, one for the whole object and
// one for its points, and derives cached lists from them. A state change marks the caches stale,
// and SEL_list or SEL_point_list collects again from the current document on the next request.
// Operations on several objects silence the reports while they work, then report once to the proof
// window and the installed hooks. SEL_init must run for the message handlers to drop objects that
// leave and lists that go stale.
constexpr int kObjectShift = 11, kPointShift = 13;

struct CachedList {
  SGL* list = nullptr;
  // Starts true although nothing has been collected: the null document differs from a current one,
  // so the first request with a document open still builds the list.
  bool valid = true;
  OBJ* document = nullptr;  // the current document the list was built from
};

bool gStarted = false;
CachedList gLists[6];  // 0 selected, 1 point-selected; the others are kept for their users
long gCounters[4] = {0, 0, 0, 0};
int gIndices[2] = {-1, -1};
OBJ* gLastSelected = nullptr;
OBJ* gCurrent = nullptr;
// Owned here: SEL_set_hit frees the record it replaces.
HIT* gHit = nullptr;
long gHitValue = 0;
bool gReports = true;
void (*gObjectHook)(OBJ*) = nullptr;
void (*gListHook)(SGL*) = nullptr;
void (*gErrorCallback)(const char*, int) = nullptr;

int ObjectState(const OBJ* o) { return static_cast<int>((o->flags & OBJ_SELECTION_A) >> kObjectShift); }
int PointState(const OBJ* o) { return static_cast<int>((o->flags & OBJ_SELECTION_B) >> kPointShift); }
void StoreObjectState(OBJ* o, int s) {
  // Only the two bits from bit 11 change; state 2, for example, is stored as 0x1000, and the point
  // state in bits 13 and 14 stays as it was.
  o->flags = (o->flags & ~OBJ_SELECTION_A) | ((static_cast<std::uint32_t>(s) & 3u) << kObjectShift);
}
void StorePointState(OBJ* o, int s) {
  o->flags = (o->flags & ~OBJ_SELECTION_B) | ((static_cast<std::uint32_t>(s) & 3u) << kPointShift);
}

void Invalidate() {
  for (CachedList& c : gLists) c.valid = false;
  for (long& n : gCounters) n = 0;
  gIndices[0] = gIndices[1] = -1;
}

void Forget(const OBJ* o) {
  if (gLastSelected == o) gLastSelected = nullptr;
  if (gCurrent == o) gCurrent = nullptr;
}

void ClassSelection(OBJ* o, int s) {
  if (OBJ_class(o)->selection_cleared) OBJ_class(o)->selection_cleared(o, s);
}

// Pre-order over the subtree (the tree module's walk; the visit always goes on).
template <typename F>
void Subtree(OBJ* root, F f) {
  OBJ_for_all(
      [](OBJ* o, void* data) {
        (*static_cast<F*>(data))(o);
        return 1;
      },
      root, &f);
}

void ReportObject(OBJ* o) {
  if (!gReports) return;
  PROOFWIN_object_selection();
  SEL_call_object_hook(o);
}

void ReportList(SGL* list) {
  if (!gReports) return;
  PROOFWIN_object_selection();
  SEL_call_list_hook(list);
}

int FirstTest(OBJ* o) { return OBJ_selection_test1(o); }
int SecondTest(OBJ* o) { return OBJ_selection_test2(o); }

// Returns the cache's own list, which callers must not free. The same list object is cleared and
// refilled by a later rebuild, so code that changes selections while walking it needs a copy.
SGL* Rebuild(CachedList& c, int (*test)(OBJ*)) {
  if (!c.list) c.list = SGL_new_ptrlist();
  // A list built from another document is stale too: its objects may be gone.
  OBJ* doc = KRN_current_document();
  if (c.valid && c.document == doc) return c.list;
  SGL_clear_ptrlist(c.list);
  if (doc) OBJ_collect(test, doc, c.list);
  c.valid = true;
  c.document = doc;
  return c.list;
}

// Reports off for the inner steps of a multi-object operation, restored after.
struct QuietReports {
  // Initialised before the constructor body switches reports off, so nested scopes each give back
  // what they found.
  bool saved = gReports;
  QuietReports() { gReports = false; }
  ~QuietReports() { gReports = saved; }
};

void OnLeaving(void* argument) {
  auto* o = static_cast<OBJ*>(argument);
  if (!o) return;
  {
    QuietReports quiet;
    if (ObjectState(o) != 0) {
      SEL_drop_hit();
      SEL_deselect_tree(o);
    } else if (PointState(o) != 0) {
      SEL_clear_points(o);
    }
  }
  // Done for unselected objects too, since SEL_set_current_object can name an object whatever its
  // state.
  Forget(o);
}

// A contour edit is being announced: the current hit record follows it.
void OnContourEdit(void*) {
  if (gHit) HIT_update(gHit);
}

void OnReset(void*) {
  Invalidate();
  gLastSelected = gCurrent = nullptr;
  send_message(120);
}

void OnDocumentReset(void*) { Invalidate(); }

void OnPagesChanged(void* argument) {
  OnReset(argument);
  send_message(101);
}

// A broken selection invariant goes to the installed error callback, else to the kernel's
// error print, so that a running kernel reports it too.
void ReportError(int expected) {
  if (gErrorCallback) {
    gErrorCallback("selection-error", expected);
  } else if (expected < 0) {
    KRN_error_print("selection-error\n");
  } else {
    KRN_error_print("selection-error %d\n", expected);
  }
}

long HitSize() { return gHit ? OBJ_pick_size(&gHit->base) : 0; }

}  // namespace

int OBJ_selection_test1(OBJ* o) { return o && OBJ_selection_state(o) != 0 ? 1 : 0; }

// A container counts as point-selected only when each of its children does; its own bits matter
// only when it has no children. Pages and layers give 0.
int OBJ_selection_test2(OBJ* o) {
  if (!o || OBJ_is_page(o) || OBJ_is_layer(o)) return 0;
  // 0x2000 is point state 1 in place, so an object in state 2 (0x4000) does not pass.
  if (OBJ_is_leaf(o) || !o->first_child) return (o->flags & OBJ_SELECTION_B) == 0x2000u ? 1 : 0;
  for (OBJ* c = o->first_child; c; c = c->next)
    if (!OBJ_selection_test2(c)) return 0;
  return 1;
}

namespace {

// The same walk as OBJ_selection_test2, on the object state and with an exact match: a group with
// one child in state 1 and another in state 2 has neither mark.
int HasMark(OBJ* o, int mark) {
  if (!o || OBJ_is_page(o) || OBJ_is_layer(o)) return 0;
  if (OBJ_is_leaf(o) || !o->first_child) return ObjectState(o) == mark ? 1 : 0;
  for (OBJ* c = o->first_child; c; c = c->next)
    if (!HasMark(c, mark)) return 0;
  return 1;
}

}  // namespace

int OBJ_has_mark1(OBJ* o) { return HasMark(o, 1); }
int OBJ_has_mark2(OBJ* o) { return HasMark(o, 2); }

void SEL_set_state(OBJ* o, int s) {
  if (!o) return;
  if (s == 0) Forget(o);
  // Setting the state an object already has leaves the cached lists valid, but the class is still
  // told below.
  if (s != ObjectState(o)) {
    Invalidate();
    StoreObjectState(o, s);
  }
  // The two states exclude each other, so selecting the object as a whole drops its point
  // selection.
  if (s != 0 && PointState(o) != 0) {
    Invalidate();
    StorePointState(o, 0);
  }
  ClassSelection(o, s);
}

int SEL_add_object(OBJ* o) {
  if (!o || !OBJ_can_have_group_ref(o)) return 0;
  // Without a group reference the object is refused and its state stays untouched.
  if (!o->group && !OBJ_add_group_ref(o)) return 0;
  SEL_set_state(o, 1);
  return 1;
}

int OBJ_has_own_selection(const OBJ* o) { return o && o->group ? 1 : 0; }

ATTR_VIG_ITER OBJ_selection_iter_first(OBJ* o) {
  ATTR_VIG_ITER it{};
  it.ref = o ? o->group : nullptr;
  it.stroke = nullptr;
  it.step = 0;
  return it;
}

void SEL_take_state(OBJ* o, OBJ* from) {
  if (!o || !from) return;
  if (ObjectState(from) != 0)
    SEL_set_state(o, ObjectState(from));
  else if (PointState(from) != 0)
    SEL_set_point_state(o, PointState(from));
  else
    SEL_set_state(o, 0);
}

void SEL_set_point_state(OBJ* o, int s) {
  if (!o) return;
  if (s != PointState(o)) {
    Invalidate();
    StorePointState(o, s);
  }
  if (s != 0 && ObjectState(o) != 0) {
    Invalidate();
    Forget(o);
    // Stored directly rather than through SEL_set_state; the lines around it do the forgetting,
    // the invalidation and the class call.
    StoreObjectState(o, 0);
    ClassSelection(o, 0);
  }
}

void SEL_select_tree(OBJ* o) {
  if (!o) return;
  Subtree(o, [](OBJ* x) { SEL_set_state(x, 1); });
  // Names the root of the selected tree, not the last descendant visited.
  gLastSelected = gCurrent = o;
  if (o->flags & OBJ_ATTACHED) ReportObject(o);
}

namespace {
// Every listed object selected without reports, then message 121 with the last one.
void SelectListQuietly(SGL* list) {
  OBJ* last = nullptr;
  {
    QuietReports quiet;
    SGL_each_ptr<OBJ>(list, [&last](OBJ* o) {
      last = o;
      SEL_select_tree(o);
    });
  }
  // Sent once reports are restored, and also for an empty list, then with a null object.
  send_object_message(121, last);
}
}  // namespace

void SEL_select_list(SGL* list) {
  SelectListQuietly(list);
  ReportList(list);
}

void SEL_report_new_list(SGL* list) {
  if (!gReports) return;
  PROOFWIN_selection_list();
  SEL_call_list_hook(list);
}

void SEL_report_edited_list(SGL* list) {
  PROOFWIN_edited_list();
  SEL_call_list_hook(list);
  PROOFWIN_points_changed();
}

void SEL_select_inserted(SGL* list) {
  SelectListQuietly(list);
  if (!gReports) return;
  PROOFWIN_object_selection();
  SEL_report_new_list(list);
}

void SEL_refresh() {
  // Read once, so that the closing bracket matches the opening one even if reports are switched on
  // the way.
  const bool report = gReports;
  if (report) {
    PROOFWIN_update_begin();
    PROOFWIN_op8(1);
  }
  // The module's bracket closes also when a kernel error leaves the rebuild.
  struct End {
    bool on;
    ~End() {
      if (on) PROOFWIN_update_end();
    }
  } end{report};
  Invalidate();
  // A copy: selecting again may invalidate the cached list while it is walked.
  SGL* list = SGL_copy_ptrlist(SEL_list());
  struct Free {
    SGL** list;
    ~Free() { SGL_free_ptrlist(list); }
  } free_list{&list};
  {
    QuietReports quiet;
    SGL_each_ptr<OBJ>(list, [](OBJ* o) { SEL_select_tree(o); });
  }
  SEL_report_new_list(list);
}

void SEL_deselect_tree(OBJ* o) {
  if (!o) return;
  Subtree(o, [](OBJ* x) { SEL_set_state(x, 0); });
  // A container must not stay selected once part of it is not. With group G holding A and B, all
  // selected, deselecting A clears A and G and leaves B selected.
  for (OBJ* up = o->parent; up; up = up->parent) {
    Forget(up);
    if (ObjectState(up) != 0) {
      Invalidate();
      StoreObjectState(up, 0);
    }
    ClassSelection(up, 0);
  }
  ReportObject(o);
}

void SEL_clear_points(OBJ* o) {
  if (!o) return;
  auto clear = [](OBJ* x) {
    if (PointState(x) != 0) {
      Invalidate();
      StorePointState(x, 0);
    }
  };
  Subtree(o, clear);
  // Ancestors lose their point state as well, but siblings keep theirs.
  for (OBJ* up = o->parent; up; up = up->parent) clear(up);
  if (!gReports) return;
  PROOFWIN_update_begin();
  PROOFWIN_object_selection();
  SEL_call_object_hook(o);
  PROOFWIN_points_changed();
  SEL_call_object_hook(o);
  PROOFWIN_update_end();
}

int SEL_deselect_all() {
  SGL* selected = SEL_list();
  if (SGL_count(selected) == 0) return 0;
  // A copy, because each deselection makes the cached list stale, and the report below still has
  // to name the objects that were selected.
  SGL* list = SGL_copy_ptrlist(selected);
  {
    QuietReports quiet;
    SGL_each_ptr<OBJ>(list, &SEL_deselect_tree);
  }
  ReportList(list);
  SGL_free_ptrlist(&list);
  send_message(120);
  return 1;
}

SGL* SEL_list() { return Rebuild(gLists[0], &FirstTest); }
SGL* SEL_point_list() { return Rebuild(gLists[1], &SecondTest); }

// Takes over the record. Passing the current one again only updates the value and does not free
// it.
void SEL_set_hit(void* hit, long value) {
  if (gHit && gHit != hit) HIT_free(&gHit);
  gHit = static_cast<HIT*>(hit);
  gHitValue = value;
}
void* SEL_hit() { return gHit; }

void SEL_drop_hit() {
  if (gHit) HIT_free(&gHit);
  send_message(210);
  gHitValue = 0;
}

void SEL_notify() { send_message(101); }

OBJ* SEL_last_selected() { return gLastSelected; }
OBJ* SEL_current_object() { return gCurrent; }
void SEL_set_current_object(OBJ* o) { gCurrent = o; }

// Returns the previous setting as 1 or 0, so a caller can put it back.
int SEL_set_reports(int on) {
  const int previous = gReports ? 1 : 0;
  gReports = on != 0;
  return previous;
}

void SEL_set_hooks(void (*object_hook)(OBJ*), void (*list_hook)(SGL*)) {
  gObjectHook = object_hook;
  gListHook = list_hook;
}
void SEL_call_object_hook(OBJ* o) {
  if (gObjectHook) gObjectHook(o);
}
void SEL_call_list_hook(SGL* list) {
  if (gListHook) gListHook(list);
}
void SEL_set_error_callback(void (*callback)(const char*, int)) { gErrorCallback = callback; }

// Besides the size, this checks the lists: each object under a selected one must have object state
// 1 and point state 0, else ReportError gets the expected value. Two point-selected and three
// selected objects give 48 + 48 + 72 = 168. Asking for the size may rebuild both lists.
long SEL_memory_size() {
  // Both lists current: a stale list may name objects that are gone.
  SGL* point_selected = SEL_point_list();
  SGL* selected = SEL_list();
  long n = 48 + 24L * SGL_count(point_selected);
  SGL_each_ptr<OBJ>(selected, [&n](OBJ* o) {
    n += 24;
    if (!FirstTest(o)) ReportError(-1);
    Subtree(o, [](OBJ* x) {
      if (ObjectState(x) != 1) ReportError(1);
      if (PointState(x) != 0) ReportError(0);
    });
  });
  return n;
}

void SEL_init() {
  // A second call must not register the handlers and size functions again.
  if (gStarted) return;
  gStarted = true;
  for (CachedList& c : gLists) {
    if (!c.list) c.list = SGL_new_ptrlist();
    c.valid = true;
  }
  WT_register_memory_size("hit record", &HitSize);
  WT_register_memory_size("selection lists", &SEL_memory_size);
  add_standing_message_handler(119, &OnLeaving);
  add_standing_message_handler(131, &OnReset);
  add_standing_message_handler(kCPOS_Message, &OnContourEdit);
  add_standing_message_handler(174, &OnPagesChanged);
  // Not asked for, but the lists name objects of the current document: its reset makes them
  // stale.
  add_standing_message_handler(139, &OnDocumentReset);
}

// Leaves gStarted set, so the handlers stay registered and a later SEL_init does nothing.
void SEL_reset_for_tests() {
  for (CachedList& c : gLists) {
    if (c.list) SGL_clear_ptrlist(c.list);
    c.valid = true;
  }
  Invalidate();
  gLastSelected = gCurrent = nullptr;
  if (gHit) HIT_free(&gHit);
  gHitValue = 0;
  gReports = true;
  gObjectHook = nullptr;
  gListHook = nullptr;
  gErrorCallback = nullptr;
}

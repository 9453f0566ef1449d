// Selection states: the two two-bit states of every graphic object's flag word (object state,
// bits 11-12: selected as a whole; point state, bits 13-14: points of it selected), set and
// cleared over subtrees; the cached lists of selected and point-selected objects of the current
// document; the reports to the proof window and the selection hooks; the handlers of the
// messages that invalidate the selection and the memory report that checks its invariants.
#pragma once

#include "model/attr.h"
#include "model/object.h"

struct SGL;

// The kernel's selection tests: a leaf (or an object without children) whose object state is
// set (test 1) or whose point state is exactly 1 (test 2); a group passes when all its children
// pass; pages and layers never pass.
int OBJ_selection_test1(OBJ* object);
int OBJ_selection_test2(OBJ* object);
// The object state (the two-bit field of bits 11-12) of a leaf or childless object is exactly
// 1 (mark 1) or exactly 2 (mark 2); a group passes when all its children pass; pages and
// layers never pass.
int OBJ_has_mark1(OBJ* object);
int OBJ_has_mark2(OBJ* object);
// The visible flag, and with a layer index of 0 or more the object's view-mask bit for it.
inline int OBJ_is_flagged(const OBJ* object, int layer) { return OBJ_is_visible_in(object, layer); }

void SEL_set_state(OBJ* object, int state);
void SEL_set_point_state(OBJ* object, int state);
// Object state 1 for the object and every descendant; the object becomes the remembered one.
void SEL_select_tree(OBJ* object);
// Adds a selectable object (one that can carry its own paint reference) to the selection: the
// object gets its own paint reference when it has none and is selected. 0 for an object that
// cannot be selected.
int SEL_add_object(OBJ* object);
// The object's selection record is the paint reference of its own (its group reference, which
// SEL_add_object gives it): whether the object keeps one, and an iterator over the record's
// entries (the reference's geometric vignette and its alpha vignette's geometry) for
// PAINTREF_vignette_iter_next; an object without one gives an iterator that yields nothing.
int OBJ_has_own_selection(const OBJ* object);
ATTR_VIG_ITER OBJ_selection_iter_first(OBJ* object);
// The object takes the selection state of another: its object or point selection.
void SEL_take_state(OBJ* object, OBJ* from);
void SEL_select_list(SGL* list);
// The automatic selection of objects just inserted into the document: each selected without
// reports, message 121 with the last, then one report of the new selection
// (PROOFWIN_object_selection, PROOFWIN_selection_list, the selection-list hook).
void SEL_select_inserted(SGL* list);
// Reports a new selection list: PROOFWIN_selection_list, then the selection-list hook (nothing
// while reports are off).
void SEL_report_new_list(SGL* list);
// Reports a list of edited objects: PROOFWIN_edited_list, the selection-list hook, then
// PROOFWIN_points_changed.
void SEL_report_edited_list(SGL* list);
// The selection rebuild: a document-wide change for the proof window (PROOFWIN_update_begin,
// PROOFWIN_op8 with 1) in which the selected list is collected afresh from the current document
// and its objects are selected again (each subtree in state 1, point states cleared), then
// reported as a new selection; PROOFWIN_update_end closes it. Nothing is reported while
// reports are off.
void SEL_refresh();
// Object state 0 over the subtree and for every ancestor.
void SEL_deselect_tree(OBJ* object);
// Point state 0 over the subtree and for every ancestor.
void SEL_clear_points(OBJ* object);
// 0 when nothing was selected, else 1 (the list reported, message 120).
int SEL_deselect_all();
// The cached lists (rebuilt when stale); owned by the module.
SGL* SEL_list();
SGL* SEL_point_list();
inline SGL* SEL_get_selection_list() { return SEL_list(); }
// Frees the current hit record (message 210) and clears its companion value.
void SEL_drop_hit();
inline void SEL_clear() { SEL_drop_hit(); }
void SEL_notify();  // message 101
// The six lists, the memory reports and the message handlers (119, 131, 159, 174): a start step
// of the kernel open; again is nothing.
void SEL_init();
// Sets (on) or clears the object state of an object (a visit function of OBJ_for_all).
inline void OBJ_mark_selected(OBJ* object, int on) { SEL_set_state(object, on ? 1 : 0); }
// The selection state (the object state) and the mark (the point state) of one object: a
// non-zero value of either clears the other.
inline void OBJ_set_selection_state(OBJ* object, int state) { SEL_set_state(object, state); }
inline void OBJ_set_mark(OBJ* object, int mark) { SEL_set_point_state(object, mark); }
inline void SEL_set_mark_a(OBJ* object, int value) { SEL_set_state(object, value); }
inline void SEL_set_mark_b(OBJ* object, int value) { SEL_set_point_state(object, value); }
inline void SEL_set_first_mark(OBJ* object, int value) { SEL_set_state(object, value); }
inline void SEL_set_second_mark(OBJ* object, int value) { SEL_set_point_state(object, value); }

// The current hit record and its companion value (the record is owned: SEL_drop_hit frees it).
void SEL_set_hit(void* hit, long value);
void* SEL_hit();
// The remembered objects: the object selected last and the current object.
OBJ* SEL_last_selected();
OBJ* SEL_current_object();
void SEL_set_current_object(OBJ* object);
// Whether changes are reported; returns the previous setting.
int SEL_set_reports(int on);

// The selection hooks the host installs: the object hook (an object's selection changed) and
// the list hook (a list of objects was selected or edited); null removes.
void SEL_set_hooks(void (*object_hook)(OBJ* object), void (*list_hook)(SGL* list));
void SEL_call_object_hook(OBJ* object);
void SEL_call_list_hook(SGL* list);
// A replacement for the kernel's error print that the memory report's invariant checks call
// with "selection-error" and, for a wrong state, the expected state (-1 otherwise). Without one
// (null, the default) each violation is printed through KRN_error_print: "selection-error",
// followed by the expected state when there is one.
void SEL_set_error_callback(void (*callback)(const char* key, int expected));
// The memory report: 24 bytes per selected and per point-selected object plus 48.
long SEL_memory_size();
// Back to the start state, handlers kept (tests).
void SEL_reset_for_tests();

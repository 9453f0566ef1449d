// The paint table of a document: the ink paints (the paints in the document's ink slots, in
// slot order), the palette paints and the nil paint. It decides which slot a new paint goes
// into, reuses equal paints and records which paints are used (message 140). Handles given to
// the placing operations are consumed: callers use the returned handle.
#pragma once

#include <cstdint>

#include "model/klist.h"
#include "tools/cocosfm.h"

struct PAINT_HANDLE;
struct PAINT;
struct INK;
struct OBJ;

struct PTB_INDEX;
struct PTB {
  KLIST* ink_paints;
  KLIST* palette;
  PAINT_HANDLE* nil;
  std::int32_t current_set;
  // The index of the ink paints by what paint equality compares (tools/ptbindex.h), made on
  // first use; it only finds candidates, in list order.
  PTB_INDEX* index;
  // The paints a table of ink set 9 keeps apart from its slots (PTB_add_special).
  KLIST* special;
};

PTB* PTB_new();
inline PTB* PAINT_TABLE_new() { return PTB_new(); }
void PTB_delete(PTB** table);
PTB* PTB_current();
void PTB_set_current(PTB* table);
int PTB_current_set();
int PTB_set_current_set(int set);
// The current table's palette group (its current ink set) set; the previous one is returned.
inline int PTB_set_group(int group) { return PTB_set_current_set(group); }
PAINT_HANDLE* PTB_get_nil_paint();
// The nil paint with a level override takes the level its inks print at now: 1 when it changed.
int PTB_nil_needs_refresh();
inline int PTB_colour_state() { return COCOSFM_state_number(); }
inline PAINT_HANDLE* PTB_nil_paint_handle() { return PTB_get_nil_paint(); }
PAINT_HANDLE* PTB_first_ink_paint();
void PTB_iter_ink_paints(KLIST_ITER* it);
void PTB_iter_palette_paints(KLIST_ITER* it);
void PTB_iter_used_ink_paints(KLIST_ITER* it);
void PTB_iter_marked_ink_paints(KLIST_ITER* it);
int PTB_count_marked();
int PTB_ink_paint_count();
// The object writers' names of these lists: the ink paints whose use mark (flag 1) is set, those
// whose flag 0x10 is set, and the counts of the marked and of all ink paints.
inline void PTB_iter_used_paints(KLIST_ITER* it) { PTB_iter_marked_ink_paints(it); }
inline void PTB_iter_flagged_paints(KLIST_ITER* it) { PTB_iter_used_ink_paints(it); }
inline int PTB_count_used_paints() { return PTB_count_marked(); }
inline int PTB_count_all_paints() { return PTB_ink_paint_count(); }
void PTB_ink_paints_changed();
inline void PTB_refresh_ink_paints() { PTB_ink_paints_changed(); }
// The current table's paints are to be derived again (PTB_ink_paints_changed).
inline void PTB_mark_dirty() { PTB_ink_paints_changed(); }
// The renderer's reaction to a changed paint table: each ink paint is marked changed, so that
// the next render derives it again.
inline void PTB_changed() { PTB_ink_paints_changed(); }
int PTB_is_palette_paint(PAINT_HANDLE* handle);
// The current table's ink paint of the ink (its main ink that ink, or one equal to it); null
// without a table or such a paint.
PAINT_HANDLE* PTB_find_ink_paint(const INK* ink);
// 1 when the handle is one of the current table's ink paints.
int PTB_is_ink_paint(PAINT_HANDLE* handle);
PAINT_HANDLE* PTB_find_palette_paint(PTB* table, const INK* ink);
PAINT_HANDLE* PTB_find_palette_paint(const INK* ink);
int PAI_ink_slot_index(PAINT_HANDLE* handle);
// The position of a paint among the palette paints (the slots) of its group in the current
// table, counted from 0; -1 when the table has no such slot.
inline int PTB_position_in_group(PAINT_HANDLE* handle) { return handle ? PAI_ink_slot_index(handle) : -1; }
PAINT_HANDLE* PTB_add_paint(PTB* table, PAINT_HANDLE** handle, int mode);
// A paint registered in the current table (an equal paint there stands for it: mode 0).
inline PAINT_HANDLE* PTB_register(PAINT_HANDLE** handle) { return PTB_add_paint(nullptr, handle, 0); }
// A paint registered in another document's table (an equal paint there stands for it).
inline PAINT_HANDLE* PTB_merge_into(PTB* table, PAINT_HANDLE** handle) { return PTB_add_paint(table, handle, 0); }
// The number of paint comparisons (PAINT_equal) the placing operations made in this process: a
// measure of their search, for tests.
long PTB_placing_comparisons();
// Notes for the index of the table that lists the handle (nothing for a handle no table lists):
// the handle's paint was replaced, changed, unmarked or given another ink set. A paint is noted
// through its owner handle.
void PTB_note_handle(PAINT_HANDLE* handle);
void PTB_note_paint(PAINT* paint);
inline PAINT_HANDLE* PTB_add_paint(PAINT_HANDLE** handle) { return PTB_add_paint(nullptr, handle, 1); }
PAINT_HANDLE* PTB_assign_free_slot(PAINT_HANDLE* handle);
PAINT_HANDLE* PTB_assign_slot(PAINT_HANDLE* handle, int index);
PAINT_HANDLE* PTB_find_or_assign(PAINT_HANDLE* handle);
// The paint added to the current table (PTB_add_paint: an equal used slot of the current set,
// else the first free slot, else a new one).
inline PAINT_HANDLE* PTB_add(PAINT_HANDLE* handle) { return PTB_add_paint(&handle); }
// A new paint registered in the document: PTB_add.
inline PAINT_HANDLE* PAI_register_new(PAINT_HANDLE* handle) { return PTB_add(handle); }
// The paint placed at a position (0-based, among the slots of the current set; negative: as
// PTB_add). A free slot there, or a slot past the end, takes it (PTB_assign_slot); a used slot
// there with an equal paint stands for it. A used slot with another paint keeps its paint (the
// document's objects paint with it): the new paint goes where PTB_add puts it.
PAINT_HANDLE* PTB_add_at(PAINT_HANDLE* handle, int position);
// The slot at a position (0-based, among the slots of the current set); null when there is none.
PAINT_HANDLE* PTB_slot_at(int position);
// The slot no longer counts as used (nothing paints with it any more): a placing at its
// position, or the next placing into a free slot, gives it the new paint.
void PTB_release_slot(PAINT_HANDLE* slot);
// The paint kept on the current table's special list (a table of ink set 9): an equal paint
// already there stands for it, else it is appended, activated and marked used. Other tables
// place it as PTB_add does.
PAINT_HANDLE* PTB_add_special(PAINT_HANDLE* handle);
void PTB_iter_special_paints(KLIST_ITER* it);
void PTB_ensure_slots(int count);
PAINT_HANDLE* PTB_add_palette_paint(INK* ink);
PAINT_HANDLE* PTB_add_ink_paint(PAINT_HANDLE* handle);
// The ink's form: a new solid paint of the ink at full tint, a palette paint of the current
// table marked used (PTB_add_palette_paint).
inline PAINT_HANDLE* PTB_add_ink_paint(INK* ink) { return PTB_add_palette_paint(ink); }
// The palette paint of an ink (made when the ink is registered in the ink table).
PAINT_HANDLE* PTB_add_ink_palette(INK* ink);
// A handle of its own on a slot of the paint table (its paint's mother is the slot), active, as
// the attributes of read objects hold them; none for no slot.
PAINT_HANDLE* PTB_own_handle(PAINT_HANDLE* slot);
void PAI_mark_used(PAINT_HANDLE* handle);
void PAI_mark_used_chain(PAINT_HANDLE* handle);
// The slot takes over the handle's paint: the slot's users are told, its old paint is freed
// unless the undo logger keeps it, and the slot is marked used along its mother chain. The
// handle is left without a paint (the caller deletes it).
void PAI_handle_take_paint(PAINT_HANDLE* slot, PAINT_HANDLE* handle);
// The refresh mark of a paint (flag 0x20): set, it drops the paint's derived data (its
// classification and signature) to be computed again; cleared, the paint counts as up to date.
void PAI_handle_set_refresh(PAINT_HANDLE* handle, int value);
int PAI_handle_up_to_date(PAINT_HANDLE* handle);
// Re-derives the paint from its inks: 1 when a SOLID's colour signature changed (other paints
// always count as changed).
int PAI_handle_rederive(PAINT_HANDLE* handle);
void PTB_drop_unused(PTB* table);
// 1 while PTB_drop_unused runs: the paints it replaces notify their users, and a dynamic
// object's paint invalidation stays out of that pass.
int PTB_cleanup_running();
void PTB_clear_marks();
// The document builder's name: the use mark (paint flag 1) of every paint of the current table.
inline void PAINT_clear_used_marks() { PTB_clear_marks(); }
void PTB_remove_ink(INK* ink);
// While a table is named here (null: none, the default), PTB_remove_ink leaves alone the paints
// of that table that its next DOC_reset_paint_table deletes: a reset that drops the unused inks
// right before it deletes the paint table edits only the paints that stay. Answers the table
// named before.
PTB* PTB_set_table_reset_pending(PTB* table);
// The paints of the ink go from the current paint table (PTB_remove_ink).
inline void PTB_remove_ink_paints(INK* ink) { PTB_remove_ink(ink); }
// 1 when the handle's solid paint has a technical ink.
int PAI_is_technical(PAINT_HANDLE* handle);
void PTB_replace_ink(INK* old_ink, INK* new_ink);
void PTB_clear_used();
int PTB_size(PTB* table);
// Re-derives every ink paint of the current table from its inks: 1 when some paint changed.
int PTB_recompute_all();
// Bytes of a paint list: its record, and each handle with its paint.
int PTB_list_size(KLIST** list);
void DOC_reset_paint_table(OBJ* doc);
void PTB_keep_marked_on_reset();
void PTB_keep_palette_on_reset();

// ---------------------------------------------------------------- referenced paints
struct PTRA_ITER;
struct PTRA;
// Sets the referenced mark (paint flag 0x1) on every paint the subtree references (attribute
// paints and group references). In set-merging mode the table paint each stands for (the root
// of its mother chain) is marked too.
void OBJ_mark_paints(OBJ* object);
struct ATTR;
// The preparation of an attribute: the paint of its paint reference prepared as a document
// paint (its class's activation); with mark_used also given the referenced mark (flag 0x1).
void ATTR_prepare(ATTR* attribute, int mark_used);
// The object preparation before a save (mode 3): every attribute paint of the subtree
// prepared, then the subtree's paints marked referenced (OBJ_mark_paints).
void OBJ_prepare(OBJ* object);
int OBJ_set_mark_paints_merging(int on);
// The paint handles the current document's objects reference, each once; prepared paints of
// ink set 9 are collected too and leave the ink paints. The iterator reads the used-paint list,
// valid until the next collection.
void PTB_collect_used(PTRA_ITER* it);
void PTB_collect_used_deep(PTRA_ITER* it);
// Every attribute below the object (its own first, then its children, depth-first) whose paint
// stands for the same root paint as the handle.
PTRA* PTB_collect_paint_users(OBJ* object, PAINT_HANDLE* handle);
// 1 when anything still holds the slot's paint: an object of the document (below it or in one
// of its definition and other trees: attributes, own paint references, CT channel paints, text
// item paints, the contents of dynamic objects), the paint selection, the attribute templates,
// or an undo history that may bring back objects painted with it.
int PTB_slot_in_use(OBJ* document, PAINT_HANDLE* slot);
// Moves the referenced ink paints of other sets into set 1, each into the first unused slot
// from the running position on.
void PTB_merge_sets(OBJ* document);
// Re-derives every ink paint of the current table (or of the list) from its inks.
// After ink changes: the document's inks flagged changed (INK_CHANGED) are refreshed, every
// paint of the list is refreshed by PAI_refresh_inks, and the flags are cleared.
void PTB_refresh_inks();
// After a load into the current document: the inks keep the order the file gave them and are
// numbered again in that order (the duplicate indices of inks of one name, INKDB_renumber);
// nothing for another document.
void PTB_order_inks(OBJ* document);
// The paint table refreshed after ink changes (PTB_refresh_inks).
inline void PTB_refresh() { PTB_refresh_inks(); }
// The paints that use an ink kept by the builder (INK_KEPT) are derived from their inks again:
// those inks are flagged changed and the current table is refreshed (PTB_refresh_inks).
void PTB_update_flagged_paints();
// The kernel's ink-usage update: the document's used inks are collected (with the process inks
// when asked, as INKDB_mark_used does) and pending ink-table changes are announced (message 135).
void PTB_update_inks(int with_process);
// A SOLID is marked changed and refreshed when one of its inks is flagged changed (with a hint
// of 0 or more only when it is not up to date already); a composite paint's parts are refreshed
// in turn (hint -1).
void PAI_refresh_inks(PAINT_HANDLE* handle, double hint);
void PTB_refresh_list(KLIST* list);
// Frees the used-paint list (kernel end, tests).
void PTB_exit_used();

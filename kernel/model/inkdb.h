// The document ink table (INKDB): the one kernel-wide register of the inks the current
// document uses, an active list (numbered, ordered, each with a palette paint) and an
// inactive list (known, unused, kept so their settings survive). The table owns every
// registered ink.
#pragma once

#include "model/ink.h"
#include "model/klist.h"

struct OBJ;
struct PAINT_HANDLE;
struct PTRA;

struct INKDB {
  KLIST* active;
  KLIST* inactive;
  std::int32_t changed;
};

// The table (null before INKDB_init).
INKDB* INKDB_table();

void INKDB_init();
void INKDB_clear();
// Frees the table itself (kernel end, tests).
void INKDB_exit();
// Empties the ink database entirely: every ink, active or inactive, is freed (INKDB_clear). The
// table owns its inks and every paint names them, so only for a database nothing refers to any
// more: the caller has let go of every paint that could name one.
inline void INKDB_reset_all() { INKDB_clear(); }
void INKDB_flush_changed();

void INKDB_activate(INK* ink);
void INKDB_reactivate(INK* ink);
PAINT_HANDLE* INKDB_add_inactive(INK* ink);
void INKDB_add_active_quiet(INK* ink);
void INKDB_unlink_quiet(INK* ink);
INK* INKDB_register(INK** ink);
INK* INKDB_register_short(INK** ink);
INK* INKDB_register_copy(const INK* ink);
// A new array of count pointers (caller frees with delete[]).
INK** INKDB_register_array(int count, INK* const* inks);
// An equal registered ink of the active or inactive list, else a registered copy (the
// argument stays the caller's).
INK* INKDB_find_or_add(const INK* ink);
// The holder's unregistered ink replaced by its registered counterpart.
inline INK* INK_register_reference(INK** ink) { return INKDB_register(ink); }

void INKDB_deactivate(INK* ink);
inline void INKDB_remove(INK* ink) { INKDB_deactivate(ink); }
// The object model's names: an ink entered in the document ink table (error 4297 when it is
// there already) and taken out again.
inline void INK_register(INK* ink) { INKDB_activate(ink); }
inline void INK_unregister(INK* ink) { INKDB_deactivate(ink); }
void INKDB_deactivate_all();
// Every ink leaves the table of active inks (its records stay for the paints that hold them).
inline void INKDB_remove_all_inks() { INKDB_deactivate_all(); }
// An ink deleted from the document's ink table (INKDB_deactivate: its record stays for the
// paints that still name it).
inline void INK_delete(INK* ink) { INKDB_deactivate(ink); }
void INKDB_move_to_front(INK* ink);
inline void INKDB_insert_first(INK* ink) { INKDB_move_to_front(ink); }
void INKDB_move_to_back(INK* ink);
inline void INKDB_append(INK* ink) { INKDB_move_to_back(ink); }
void INKDB_place_after(INK* position, INK* ink);
inline void INKDB_insert_after(INK* position, INK* ink) { INKDB_place_after(position, ink); }
// The first of the ink clean-up steps (then INKDB_sort, INKDB_renumber): closes the gaps that
// removed inks left in the table. The table keeps its inks in linked lists, in which a removal
// leaves no gap, and an ink record stays while a paint may name it (only INKDB_clear frees), so
// there is nothing to close or drop: every ink keeps its record and its place.
inline void INKDB_compact() {}
void INKDB_sort();
void INKDB_changed(INK* ink);
// After an edit of an ink's data: the table's derived data dropped and message 200 sent.
inline void INKDB_update_ink(INK* ink) { INKDB_changed(ink); }
void INKDB_changed_quick();
void INKDB_renumber(INK* ink);

INK* INKDB_find_active(const INK* ink);
// The registered ink of the same identity (the ink itself when it is registered), or null.
inline INK* INKDB_find_registered(const INK* ink) { return INKDB_find_active(ink); }
INK* INKDB_find_active_short(const INK* ink);
INK* INKDB_find_inactive(const INK* ink);
INK* INKDB_find_inactive_short(const INK* ink);
INK* INKDB_find_equal_bookless(const INK* ink);
// The document's ink equal to the given one: the active ink of the same identity (screen, type
// and method included), else the first active ink of the same book and name (for inks without
// book, of the same display colour in a file of type 2); none.
INK* INKDB_find_equal(const INK* ink);
// The reuse of earlier inks (the previous setting is answered): while on, an ink registered
// without an ink of the same identity takes an ink the table held when the switch went on and
// that equals it by book and name (the active one first, an inactive one is activated) instead
// of joining as a numbered second ink of that name. The inks registered while it is on are not
// reused this way. Switching it on again while on keeps the earlier inks of the first switch.
int INKDB_set_reuse_earlier(int on);
INK* INKDB_get(int index);
inline INK* INKDB_ink_at(int index) { return INKDB_get(index); }
int INKDB_index_of(const INK* ink);
inline int INKDB_ink_position(const INK* ink) { return INKDB_index_of(ink); }
int INKDB_count();
int INKDB_inactive_count();
int INKDB_size();
void INKDB_iter_inks(KLIST_ITER* it);
void INKDB_iter_marked(KLIST_ITER* it);
void INKDB_iter_used_inks(KLIST_ITER* it, int with_process);
// The kernel's names of the document ink table's iterators and counts: the used inks (the
// process inks marked used when the document's usage asks for them or force is set), all
// active inks, the count of the inks marked used, the count of the active inks.
inline void INK_iter_used_inks(KLIST_ITER* it, int force) { INKDB_iter_used_inks(it, force); }
inline void INK_iter_all_inks(KLIST_ITER* it) { INKDB_iter_inks(it); }
int INKDB_count_marked();
inline int INK_count_used_inks() { return INKDB_count_marked(); }
inline int INK_count_all_inks() { return INKDB_count(); }
void INKDB_iter_object_inks(KLIST_ITER* it, OBJ* object, int with_process);
// The same, leaving out the inks of paints that stand for registration colour.
void INKDB_iter_object_inks_no_registration(KLIST_ITER* it, OBJ* object, int with_process);
void INKDB_mark_used(int with_process);
void INKDB_mark_used_in(OBJ* object, int with_process);
int INKDB_count_marked();
void INKDB_clear_marks();

void INKDB_for_process_inks(void (*fn)(INK*));
INK* INKDB_process_ink(const char* letter);
inline INK* INK_find_process(const char* letter) { return INKDB_process_ink(letter); }

void INKDB_update_page_marks();
// Brings the ink data of the document up to date before it is listed: pending ink-table
// changes are announced (message 135), the used marks of the document's current page are
// computed again (objects added since the last page switch paint with inks too) and the
// separation list is rebuilt when an ink change left it stale. The table is the process's
// one; a document other than the current one has no page marks here. Flags: 0 (no other
// value is defined).
void INKDB_refresh(OBJ* document, int flags);
// The same for the ink table of the current document (the process's one): its usage marks are
// computed again. Nothing for no table.
void INKDB_refresh_usage(INKDB* table);
// Drops the page-marks cache (messages 111, 174, 183 and 209).
void INKDB_invalidate_page_marks();
// Drops unused inks (removed from the paint table's paints, deactivated); with merge, fully
// equal duplicates are replaced by the first everywhere, else they are renamed "<name> <n>".
// Ends with message 135.
void INKDB_cleanup(int merge);
void INKDB_remove_unused();
// Makes the palette paints hold only inks really used: zero-tint entries go from palette paints
// not used with overprint; entries of inks no longer in use (and not kept) go from every palette
// solid.
void INKDB_prune_paints();
// Marks used the paint (and the table paint it stands for, its mother) of every overprinting
// attribute paint reference below the object, through references' definitions and dynamic
// objects' contents.
void INKDB_mark_overprint_paints(OBJ* object);
// The active inks the document's paints do not use once registration paints are left out, in
// list order (a new array; the caller deletes it).
PTRA* INKDB_inks_outside_registration(OBJ* document);
// Marks the paint of every attribute paint reference that knocks out (a blend mode or no
// overprint flag).
void INKDB_mark_knockout_paints(OBJ* object);
void INKDB_merge_duplicates();
void INKDB_name_duplicates();
// Every paint of the current document's objects and of the paint table, the inks of the CT
// images (CT_replace_ink) and of the placed files (XLIB_replace_ink_all): old ink -> new ink.
void INKDB_replace_ink_everywhere(INK* old_ink, INK* new_ink);
// Marks the inks of one paint and walks them; counts them.
void INKDB_iter_paint_inks(KLIST_ITER* it, PAINT_HANDLE* paint);
int INKDB_count_paint_inks(PAINT_HANDLE* paint);
int INKDB_move_book_inks(INKBOOK* old_book, INKBOOK* new_book);
int INKDB_switch_standard_books(const char* suffix);
// The same switch under the name of the builder's colour conversion: the number of inks moved.
inline int BOOK_remap_variant(const char* suffix) { return INKDB_switch_standard_books(suffix); }
void INKDB_print();
int INKDB_trace_level();

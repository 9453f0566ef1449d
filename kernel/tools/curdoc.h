// The kernel's current document and page: the document made once while the kernel opens and
// afterwards never replaced; a job reset empties and re-initialises the same document, so that
// nothing of one job is carried into the next.
#pragma once

#include "ZADaduBase/LWQBox.h"

struct OBJ;
struct SGL;
struct KLIST;

// Makes the document, makes it current and the kernel's main document, sets its conversion mark,
// resets it (full) and returns it.
OBJ* DOC_create_current();
// Resets the current document (the argument is the caller's current document too; the reset
// always works on the current one). Refused (0) while a load or a save of the document runs.
// Not marked loaded: a spare group is kept (message 240 to it from the second reset on), the
// paint table is reset and the ink table attached; with full, message 201 goes with the document,
// the CT list is reset, the unused inks go and the save options return to their defaults;
// without full in print mode the library tables are flushed unless QUOR_LIB_NOFLUSH starts with
// "1". The page size and margins stay; the emptied document and its new first page carry the
// conversion mark; the current page becomes the first page and its ink marks are refreshed;
// message 139, then the object model's change counters start again from 0. Message 174 (from
// the first reset on) gives a document without a current page its first page and refreshes the
// current page's ink marks; a page switch keeps its page.
int DOC_reset_current(OBJ* document, int full);
// The loaded mark of a document (a reset of a loaded document keeps its tables).
void DOC_set_loaded(OBJ* document, int on);
int DOC_is_loaded(OBJ* document);
// The spare group of the resets (null before the first reset of an unloaded document).
OBJ* DOC_spare_group();
// How often a reset flushed the library tables (for tests).
int DOC_library_flush_count();
// Sets or clears the flag of value 2 in the current page's flags.
void DOC_set_page_flag(int on);
// The box from 0 to the current page's width and height (empty without a page).
LWQ_FBox DOC_current_page_box();
// Drops the cached expanded forms of the current document.
void DOC_drop_expanded_current();
// A new pointer list of the objects of the current page that pass the test (a match's own
// children are not looked at); empty without a current page.
SGL* DOC_collect_on_current_page(int (*test)(OBJ*));
// The record itself when it is in the list; otherwise the first element equal to it (paint
// handles, vignettes, alpha vignettes and pattern definitions by their class's equality, other
// records only by identity); null when none.
void* KLIST_find_equal(KLIST* list, void* record);

// The CT list: the CT definitions of a document in one group object held by the document (the
// current document's list is the current CT list). Placing, loading or converting an image asks
// it for the definition of a file: one that matches in every key is reused, otherwise a new
// definition is made, its header analysed (refused with a warning when the kernel cannot use the
// image) and added to the list (message 145). The list keeps its definitions when their last
// reference goes; inks are replaced in every definition; uses are counted per definition.
//
// Matching keys: the name (exact bytes), the tag, flags 0, 1 and 2 (bits 0x1, 0x2, 0x4 of the flag
// word), internal or file-based, the ink list, and the temporary mark that keeps a definition
// out of every look-up.
#pragma once

struct INK;
struct OBJ;

// An ink list argument: none (null), the inks in order, or any ink list (CTLIST_any_inks()).
struct CTLIST_INKS {
  int count;
  INK* const* inks;
};
const CTLIST_INKS* CTLIST_any_inks();

// The CT list of a document, made on first use; none without a document.
OBJ* CTLIST_of(OBJ* document);
// The current CT list: the current document's, or the list a reset made current since.
OBJ* CTLIST_current();
inline OBJ* IO_ct_list() { return CTLIST_current(); }

// The matching or new definition of the list (or of the document's list when given the
// document); null when the image is refused. internal loads the file into an internal image
// (4397 when it cannot be loaded).
OBJ* CTLIST_get(OBJ* document_or_list, const char* name, int internal, int tag, const CTLIST_INKS* inks, int flag0,
                int flag1, int flag2);
OBJ* CTDEF_find_or_load(const char* name);
// A loaded definition of the list: the internal flag, the tag (the plane), the inks (null none,
// CTLIST_any_inks() for -1), flag 0 (extra channel ignored), the copy-dot flag (flag 1) and the
// mask flag (flag 2), as CTLIST_get takes them.
inline OBJ* CTDEF_load(OBJ* list, const char* path, int internal, int plane, const CTLIST_INKS* inks, int flag0,
                       int copydot, int mask) {
  return CTLIST_get(list, path, internal, plane, inks, flag0, copydot, mask);
}
// The current list's definition of the file: mode 0 a file-based one, else one over the file
// loaded into an internal image.
inline OBJ* CTDEF_load_file(const char* path, int mode) {
  return CTLIST_get(CTLIST_current(), path, mode != 0 ? 1 : 0, 0, nullptr, 0, 0, 0);
}
// A new definition of the file, analysed and checked as the list checks its own (the same
// warnings), that belongs to no list: for a holder that keeps it as its child (a library
// definition). Mode as for CTDEF_load_file; null when the image is refused or the name does not
// fit a definition.
OBJ* CTDEF_load_unlisted(const char* path, int mode);
OBJ* CTDEF_find_or_load_with_inks(const char* name, const CTLIST_INKS* inks);
// The first definition of the current list with that file name, or null.
OBJ* CTLIST_find_by_name(const char* name);
inline OBJ* CTDEF_find_by_file(const char* path) { return CTLIST_find_by_name(path); }
inline OBJ* CTDEF_by_filename(const char* path) { return CTLIST_find_by_name(path); }
// Another unmarked definition of the list with the same file name, tag, flag 0 = the value, the
// same flags 1 and 2 and the same inks; or null.
OBJ* CTDEF_find_twin(OBJ* definition, int flag0, OBJ* list);
// The definition itself when the document's list holds it; else an unmarked definition of that
// list with the same file name, tag, flags and inks; null for marked definitions or definitions
// without a file name.
OBJ* CTDEF_find_twin_in_document(OBJ* definition, OBJ* document);
// The current document's definition equal to the new one (the new one deleted), or the new one
// added to the current CT list.
OBJ* CTDEF_find_or_add(OBJ* definition);
int CTDEF_is_listed(OBJ* definition);
int CTDEF_is_in_document(OBJ* definition, OBJ* document);
// Adds the definition at the end of a list unless it has a parent already; message 145.
void CTLIST_add(OBJ* definition);
void CTLIST_add_to_document(OBJ* definition, OBJ* document);
void CTLIST_add_to(OBJ* definition, OBJ* list);
// The variant pair of the loader: a twin that differs at most by the ignore-alpha flag (flag 0),
// and a variant added to a list.
inline OBJ* CTDEF_find_variant(OBJ* definition, int flag0, OBJ* list) {
  return CTDEF_find_twin(definition, flag0, list);
}
inline void CTDEF_add_variant(OBJ* definition, OBJ* list) { CTLIST_add_to(definition, list); }
// A fresh list for the document, or its list cleaned of the definitions of kind 0 that nothing
// references (its conversion marks cleared meanwhile, then set over the list and what stays);
// the document's list becomes the current CT list, also for a document that is not current.
void CTLIST_reset(OBJ* document);
// Replaces the ink (by equality) in every definition's document ink list of the current list; a
// copy of the ink, registered in the document's ink table, when no replacement is given.
// Message 215 for each definition changed.
void CTLIST_replace_ink(INK* ink, INK* replacement);
inline void CT_replace_ink(INK* old_ink, INK* new_ink) { CTLIST_replace_ink(old_ink, new_ink); }
// The use counters of the current list's definitions: one use for every CT object and every
// image vignette of the current document (of group references and attributes, library
// vignettes through their definitions' contents) on each.
void CTLIST_count_uses();

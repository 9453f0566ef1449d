// The document layer's load and save brackets and the builder services the native reader
// hands its objects, pages, inks and paints to. Loads nest; a document that is already being
// loaded further out (a file that links itself, directly or through others) is refused.
#pragma once

#include "tools/filecache.h"

#include <string>
#include <vector>

struct OBJ;
struct INK;
struct PAINT_HANDLE;
struct INKDB;

// Starts a load into the kernel's current document; 0 when the path is already being loaded
// further out (the caller ends the load with IO_load_document (0)).
int IO_begin_load_document(const char* path);
inline int IO_load_begin(const char* path) { return IO_begin_load_document(path); }
inline int IO_prepare_load(const char* path) { return IO_begin_load_document(path); }
// Empties a document: its contents (a fresh first page) and the form definitions and patterns
// nothing uses any more; for a new job (the current document only) also the inks nothing uses
// and its paint table.
void IO_empty_document(OBJ* doc, int new_job);
// The inks of the ink database that nothing of the current document paints with go (nothing
// for another document). With table_reset_follows the caller resets the document's paint table
// (DOC_reset_paint_table) right after: the inks are taken out only of the paints that stay.
void IO_drop_unused_inks(OBJ* doc, int table_reset_follows = 0);
// The job reset (DOC_reset_current): in full for a document not marked loaded (the current
// document emptied with its paint table, the save options at their defaults in the block in
// use), partly for a loaded one. Nothing while a load or a save runs.
void IO_reset_job();
// Ends the load bracket; returns the result (0 failed, 1 success, 2 success with warnings). A
// reader's success becomes 0 when an error was reported during the load (not counting the
// errors placed files keep in their load status), else 2 when a warning was.
int IO_load_document(int result);
// Whether a warning reported during the open load makes it a success with warnings (the
// default); a reader whose own option decides that (the native reader's GRS_CHECK_WARNINGS)
// says so before it ends the load.
void IO_set_load_warnings_count(int on);
int IO_load_depth();
// The end of an edit of objects (flag as given): while a load runs, kernel message 211 with the
// flag; otherwise the edit-end hook the host installs (none: nothing). Installing answers the
// previous hook; null removes.
typedef void (*GRS_EDIT_END_HOOK)(int flag);
GRS_EDIT_END_HOOK GRS_set_edit_end_hook(GRS_EDIT_END_HOOK hook);
void GRS_edit_end(int flag);
// The load callback: a loader announces each object it has made from a file (a placed line-art
// or image file taken as an object) before it places it. The installed callback sees the object,
// which stays the loader's (it must neither free nor place it); without a callback, the default,
// nothing more happens and the loader places the object as usual. Installing answers the previous
// callback; null removes it. A null object is not announced.
typedef void (*IO_LOAD_CALLBACK)(OBJ* object);
IO_LOAD_CALLBACK IO_set_load_callback(IO_LOAD_CALLBACK callback);
void IO_announce_object(OBJ* object);
// Adds the configured search folders (topic "SearchFolders", items "A" to "Y" and the 25
// characters from "0" upwards) to the path layer's remembered folders. A load that names the
// document after its file starts the search lists afresh with them; every load searches its
// own folder and QUOR_IMGDIR for the files the document names, until it ends.
void IO_load_search_folders();
// 1 when the file (an absolute path) is being loaded as a document, further out or now.
int IO_path_is_loading(const char* absolute_path);
// The paths of the loads in progress, outermost first.
std::vector<std::string> IO_loading_paths();
// Starts a page of the load: the first keeps the document's first page, later ones are
// appended. The page is the loader's current page.
OBJ* IO_new_page(int number);
// The document builder's pages in the kernel's current document: a new current page with the
// number (the next number for 0 or less), or the current page when its number is the one asked
// for. With replace_empty the new page takes the place of an only page that holds nothing (the
// first page of a fresh document). Null without a current document.
OBJ* DOC_new_page(int number, int replace_empty = 0);
// Resets the current document for the following pages once they were saved (its contents go,
// its file name and paints stay); nothing for the final save of a job. The carried ink paints
// (those the definitions kept for the following pages use) go over into the reset document as
// its used paints: afterwards they, and only they, carry the use mark (paint flag 1), so the
// following pages start from what they inherit (a carried paint the table no longer holds is
// left out).
void DOC_save_and_reset(int final, const std::vector<PAINT_HANDLE*>& carried = {});
// Adds the document builder's consolidated objects of a page, in drawing order, to the current
// page of the kernel's current document through the registered object filters: layers to the
// page (the page's empty layers give way to them), other objects to its current layer. The list
// is emptied (objects without a page are deleted).
void DOC_add_objects(std::vector<OBJ*>& objects);
OBJ* IO_loader_page();
// Adds a read top-level object: a layer to the current page (in front, as the writer writes
// the last first), any other object in front of the current layer's children.
void IO_add_loaded_object(OBJ* object);
// The loaders' name of the same step: the loaded object becomes the document's content.
inline void IO_set_document_content(OBJ* object) { IO_add_loaded_object(object); }
INK* IO_register_ink(INK* ink);
// A palette paint of the load at its palette position (negative: the next after the highest
// one of the load; outside a load as PTB_add). With "QUOR_PDB_MODE" 1 it is registered (an equal paint stands for it),
// 2 added as any paint; 0 puts it at the position, or on the special list of a table of ink set 9.
PAINT_HANDLE* IO_register_palette_paint(PAINT_HANDLE* handle, int position = -1);
// Ends a page of the load: its layers are renumbered in their order.
void IO_end_page(OBJ* page);
// The page size (millimetres) and margins a loaded file asks for: nothing while objects are
// placed (an object mode other than 0); with different page sizes allowed the loader's page
// (else the document's current page) takes them, otherwise the document and its pages take
// the size, and the margins when the first is not negative.
void IO_set_page_size(double width, double height, double top, double bottom, double left, double right);
// The document builder's form: height first.
inline void DOC_set_page_size(double height, double width, double top, double bottom, double left, double right) {
  IO_set_page_size(width, height, top, bottom, left, right);
}

// The size of the path buffers of the load and save brackets.
constexpr int kIO_PathSize = 1536;

// The save bracket. Native files are written under a temporary name beside the target and
// renamed over it only when complete, so a failed save leaves the old file as it was. The
// name buffer (kIO_PathSize bytes; may be null) receives the path the writer must create. With
// the temporary-file switch, a target on the configured workflow server (PFS_is_on_server) is
// written as its name and type in the logical folder "STRTMP:"; IO_save_document copies a
// complete file into place and deletes it, or warns "Could not write %s" and keeps it (the
// save then fails).
int IO_begin_save_document(const char* path, int temporary = 0, char* name = nullptr);
// Saves under way (IO_begin_save_document not yet ended by IO_save_document).
int IO_save_depth();
// 1 while a document is being read or written (a load or a save bracket is open).
inline int IO_state_active() { return IO_load_depth() > 0 || IO_save_depth() > 0 ? 1 : 0; }
int IO_save_document(int result);

// The kind of a file from its name and first bytes: -1 not found, 0 not recognised, 1 ".str"
// or ".slc", 2 GRS document, 3 GRO file, 4 ".grc", 5 ".gra", 6 LC, 7 LP, 8 CT, 11 ".vud", 12
// PostScript, 16 an image file the acquisition layer reads (through the foreign source the
// bridge installs), 17 PDF document, 19 PDF file, 30 ".ard", 32 text-headed CT or LP.
int IO_get_file_type(const char* path);
int IO_file_type_from_name(const char* path);
inline int IO_get_file_kind(const char* path) { return IO_file_type_from_name(path); }
// Non-zero for the kernel's own file kinds (by name and first bytes).
inline int IO_native_kind(const char* path) { return IO_file_type_from_name(path); }
// ".sta" for a name ending ".pdfsta", ".pla" for ".pdfpla", else ".grs".
const char* IO_grs_extension_for(const char* name);
// The kernel's output GRS version.
int IO_get_grs_version();

// Ends a load that stops before IO_begin_load_document (its file cannot be opened): pops the
// load options pushed for it.
void IO_cancel_load();

// The identity of the current document: its folder, its name (without type) and its type
// (".grs"), kept across loads and saves. The setters return 1 when the value changed.
// A folder of more than kIO_MaxFolderPath characters is refused with an error and kernel
// error 4398.
constexpr int kIO_MaxFolderPath = 1520;
int IO_set_document_folder(const char* path);
int IO_set_document_name(const char* path);
void IO_set_document_type(const char* path);
const char* IO_get_document_folder();
const char* IO_get_document_name();
const char* IO_get_document_type();

// Deletes the file when the path is not empty and names a file.
void IO_delete_file(const char* path);
inline void FILE_delete(const char* path) { IO_delete_file(path); }
// Modification time in seconds since 1970, 0 when the file cannot be examined.
long long IO_file_mtime(const char* path);
// 1 when the path exists and may be written by the caller, else 0.
int IO_is_writable_path(const char* path);
// ".grs" while the current document is a native document (file type 2), else ".pdf".
const char* IO_default_save_extension(const char* first, const char* second);
// The extension of the document's output format (the version it is saved in,
// IO_get_document_grs_version): ".grs" for the native format 320, ".pdf" for 500; while a load
// that names the document runs, the loaded file's kind decides. The paths are not used.
const char* DOC_output_extension(const char* input, const char* output);
// 1 when the kernel writes PDF as its output format (its output format name is "PDF").
int IO_output_is_pdf();
// While a load runs, the version of the file being read: 400 or more makes the load's file
// type 17 (a document of the newer model).
void IO_note_grs_version(int version);
// 320 or 500: while a load runs, from the load's file type (2 gives 320, 17 gives 500); else
// 320 for a current document of file type 2, 500 otherwise.
int IO_get_document_grs_version();
// The document's format level: the loaders' name of the same value.
inline int IO_format_level() { return IO_get_document_grs_version(); }
// The kind of a file without the file-type cache: 0 when it cannot be read.
int IO_detect_file_type(const char* path);
// 1 when the native file `converted` was made from `source` by the converter `type` and the
// source has not changed since: its administration text holds "ORGNAME:", "ORGTIME:" and
// "CNVTYPE:" lines matching the source's absolute path, modification time and the type, and
// the source is older than the converted file.
int IO_is_conversion_current(const char* converted, const char* source, const char* unused, const char* type);

// ---------------------------------------------------------------- builder services
// The readers hand every object, layer, page, ink and paint of a load to these calls, which
// place them by the load options: layers merged or kept apart ("QUOR_LAYER_MODE" and the merge
// flag), special layers kept once per page, inks and paints shared through the document's
// tables and a cache of process paints. The state is that of the innermost load.

// Adds an object: the object filters run first; a page hands its layers on and is absorbed
// (none comes back), a layer goes to IO_add_layer, anything else to the front of the current
// layer. An object placed there is selected with "QUOR_AUTOSELECT" (the automatic selection
// after insertion); else, with drawing mode 2 and the keep-drawing switch on, message 204 draws
// it (without the switch the drawing mode is 0 for the call).
OBJ* IO_add_object(OBJ* object, int keep_drawing);
// Every element through IO_add_object with drawing off and without a selection of its own;
// elements absorbed are removed from the list, changed ones replaced. Null entries are
// skipped. Then the list placed is reported once: with "QUOR_AUTOSELECT" it is selected as a
// whole (SEL_select_inserted); else with drawing mode 2 the display is refreshed (message 111
// with 254) and the list reported as the new selection (SEL_report_new_list).
void IO_add_object_list(std::vector<OBJ*>* objects);
// A layer of the file on the current page (see the builder's layer rules in iotools.cpp): the
// layer, or the layer or group that received its content.
OBJ* IO_add_layer(OBJ* layer);
// A grid, mark-up or technical layer: kept when the page has no special layer yet, or none of
// its name; else dropped (none). With "QUOR_LAYER_MODE" 0 and objects placed (an object mode
// other than 0) it is always dropped.
OBJ* IO_add_special_layer(OBJ* layer, OBJ* current_layer);
// The content of a layer as a new group at the front of group (else of the current layer); the
// layer is deleted. None for a special or empty layer (also deleted).
OBJ* IO_layer_to_group(OBJ* layer, OBJ* group);
// A layer of the current page that has a name of its own equal (exactly) to the layer's.
OBJ* IO_find_layer_by_name(OBJ* layer);
// The reference box of the load only (the last two values are not used); IO_set_page_size
// sets it too.
void IO_set_page_box(double width, double height, double, double);
// The load's reference box: 0 to width and 0 to height; 0 without a load.
int IO_get_page_box(double* width, double* height);
// 1: a layer without a name of its own is merged into the current layer (layer mode 1).
void IO_set_layer_merge(int flag);
// Up to 15 object filters run in order on every object added; none clears them all. A filter
// returns the object to go on with. Global, not per load. 0 when the list is full.
using IO_ObjectFilter = OBJ* (*)(OBJ* object);
int IO_add_object_filter(IO_ObjectFilter filter);
constexpr int kIO_MaxObjectFilters = 15;
// The readers' two ink hooks, each (count, inks) -> a new array of count inks (the caller frees
// it with KRN_free). The ink look-up gives the document inks of a CT's image inks (null where it
// knows none): the CT definitions take it in object mode 4 (QUOR_OBJ_MODE) when one is
// installed. The ink-list translation gives the inks that the inks a load registers stand for.
// IO_reader_hooks installs both (null removes one); while a placed file's translation table
// exists they are the table's (LIBTOOLS_set_ink_map installs them, LIBTOOLS_clear_ink_map
// removes them).
using IO_InkListHook = INK** (*)(int count, INK* const* inks);
void IO_reader_hooks(IO_InkListHook lookup, IO_InkListHook translation);
// The installed look-up's answer for the inks, null when none is installed.
INK** IO_ink_lookup_hook(int count, INK* const* inks);
// The installed translation's answer for the inks, null when none is installed.
INK** IO_ink_translation_hook(int count, INK* const* inks);
// The load's ink-list hook: it builds the ink lists of IO_make_ink_list. It belongs to the load
// option block (a new block has none, a pop restores the outer load's), apart from the readers'
// look-up above.
void IO_set_ink_list_hook(IO_InkListHook hook);
// The load's ink-list hook's answer, else a new array of count registered inks.
INK** IO_make_ink_list(int count, INK* const* inks);
// The ink to use for an ink the load registers: the placed file's translation while a placed
// file is read, else the load's ink-map hook ("IO_set_ink_map_hook"), else the ink itself.
INK* IO_map_ink(INK* ink);
// The builder's name of it for the inks it places into an existing document (object mode 4).
inline INK* IO_ink_substitute(INK* ink) { return IO_map_ink(ink); }
// A solid paint of the inks at the percentages (0 to 1, rounded to 3 decimals in the caller's
// array), registered in the document's paint table; equal process paints (the same key of the
// first four document inks and an equal paint) and the paint without inks come from the load's
// caches. The cache holds at most kIO_MaxProcessPaints keys.
constexpr int kIO_MaxProcessPaints = 65535;
PAINT_HANDLE* IO_get_process_paint(int count, INK** inks, double* percentages);
inline PAINT_HANDLE* IO_make_solid_paint(int count, INK** inks, double* tints) {
  return IO_get_process_paint(count, inks, tints);
}
// Registers the paint (its inks mapped first) in the document's paint table: an equal paint
// there replaces it. The handle pointed to is taken.
PAINT_HANDLE* IO_register_paint(PAINT_HANDLE** handle);
PAINT_HANDLE* IO_register_palette_paint_next(PAINT_HANDLE** handle);
// A registered copy of the ink (the source stays the caller's).
INK* IO_register_ink_copy(const INK* ink);
// The ink record completed (its defaults applied) and registered.
INK* IO_register_ink_record(INK* ink);
// The solid paint of the (mapped) ink in the paint table, made when missing.
PAINT_HANDLE* IO_get_ink_paint(INK* ink);
// Marks the paint's inks as registered during this load.
void IO_mark_paint_inks(PAINT_HANDLE* handle);
// The 1-based position of a registered ink in the document ink table, 0 when not in it.
int IO_process_ink_slot(INK* ink);
// The object's paints cleared and a fill of the nil paint put first.
void IO_add_nil_fill(OBJ* object);
// The object's attributes replaced by one fill of the current paint table's nil paint.
void OBJ_set_nil_fill(OBJ* object);
// The kernel's attribute template set to a stroke and a fill of the current paint (opacity
// 1.0, no overprint), added when the object has none, and applied to the object.
void IO_apply_default_attributes(OBJ* object);
// "WARNING-CHAR %d NOT IN FONT %d" unless the previous call reported the same pair; the name
// form is an information message every time.
void IO_warn_char_not_in_font(int code, int font);
void IO_warn_char_name_not_in_font(const char* name, int font);
void IO_count_knockout_correction(const char* unused);
int IO_knockout_corrections();
// The ink clean-up after a load: the kernel's ink table compacted and renumbered, the paints of
// the clean-up list released, the inks new in this load and not in use removed with their
// paints; with "QUOR_CLEANUP_INKS" 2 the ink table's own clean-up too.
void IO_cleanup_inks();
// The ink clean-up of a document with the current paint table (a sub-document's, made current
// by IO_cleanup_inks for a load into another document than the current one): the inks new in
// this load that neither it nor the current document uses go. mode is "QUOR_CLEANUP_INKS"'s
// value (-1: the load option).
void DOC_cleanup_inks(OBJ* doc, int mode = -1);
// As IO_cleanup_inks, a "QUOR_CLEANUP_INKS" of 2 counting as 1.
void IO_cleanup_inks_once();
void IO_set_cleanup_list(const std::vector<PAINT_HANDLE*>& paints);
// Inks registered during this load that only registration paints use are removed.
int IO_remove_registration_inks();
// The registration-ink removal of a load's end, for the current document and for an ink table
// (the kernel keeps one: another table has nothing removed); the number of inks removed.
inline int INKDB_remove_registration_inks() { return IO_remove_registration_inks(); }
int INKDB_remove_registration_inks_of(INKDB* table);
// Every ink of the table gets its display colour where it has none yet (INK_get_display_colour).
void IO_update_ink_colours();
// At the start of every load: the target object of the load (object mode 3: the first selected
// contour object; otherwise none), kept for the load; IO_get_layer_target answers it.
OBJ* IO_setup_layer_target();
OBJ* IO_get_layer_target();
// 0 when the object must print because of a technical ink: some solid paint of it has a
// technical ink and no painted attribute of it has another paint. 1 otherwise, and always with
// "QUOR_PRINT_TECHNICAL".
int IO_is_printable_object(OBJ* object);
// Calls the function for what a save writes, by "QUOR_SAVE_SELECTION": 0 the document, 2 the
// save root (else the first page's first layer), 5 the save root (else the first page). 1 (the
// selection) and other values call nothing: the kernel keeps no selection.
void IO_for_save_targets(void (*function)(OBJ* target, void* argument), void* argument);
// A page's root layer, the layer that receives its top-level objects: its current layer when
// that is one of its children, else its first layer; null when it has none.
OBJ* IO_page_root_layer(OBJ* page);

// The document database reset with which a new document starts: the current document's pages
// and contents go (its definitions with full), with full its inks too (the ink table emptied
// for a new document), its kind becomes 0 and the reset is announced (messages 131, 154 when
// new, 101 and 222). A read-only document only loses its contents. The font flag is accepted;
// the font database keeps its lists (it has no reset of its own).
void IO_reset_database(int new_document, int full, int fonts);
// IO_reset_database (1, 0, fonts) keeping the document's print process; the load's page counter,
// current page and layer and its paint caches start again.
void IO_reset_document(int fonts);

// Definition routing: with "QUOR_DB_MODE" 1 the target document's definitions, else the
// current document's.
OBJ* IO_get_definition_document();
// The first definition group (forms, images, placed files), made when missing.
OBJ* IO_get_definition_group();
// A definition of the first group named name (exact comparison), or none.
OBJ* IO_find_definition(const char* name);
// Adds a definition to the group of its kind (pattern definitions the third, others the first).
void IO_add_definition(OBJ* definition);
// The definition of the document's library group equal to a new one (a placed file of the
// same path, page and ink mapping; a library definition with the same two keys), the new one
// deleted unless it is already in a group or referenced; without one the new definition joins
// the group (message 176) and is the answer. Forms have no equal: each joins.
OBJ* IO_register_library_definition(OBJ* definition);
// The CT definition of the document's CT list equal to a new one (the same file name, tag,
// flags and inks), the new one deleted unless it is already in a list or referenced; without
// one the new definition joins the list (message 145) and is the answer.
OBJ* IO_register_ct_definition(OBJ* definition);
// Removes the unreferenced definitions that a load marked temporary (definition flag 2); the
// number removed.
int IO_purge_definitions();
PAINT_HANDLE* IO_get_nil_paint();

// The kernel's file-type cache is the resolved-file cache (FTCACHE_* = FILECACHE_*).
constexpr int kIO_FileTypeCache = kFILECACHE_Entries;

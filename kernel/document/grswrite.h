// Native document files: GRS_write_file writes the kernel's current document, GRS_read_file
// reads one into it; the write and read options of the format.
#pragma once

#include <cstdint>
#include <vector>

#include "document/grshelpers.h"

struct INK;
struct OBJ;

// 1 on success, 0 on failure; a failed write leaves the file that was there unchanged. What is
// written follows "QUOR_SAVE_SELECTION": 0 the document; 1 the selected objects of the page
// being saved; 2 the object that page designates as current (its current layer); 5 the save
// root (a page, or a group under a page of one layer) as a document of one page; 6 the save
// root object (else the page's current layer) under a page of one layer. A kernel error other
// than 4197, 4297, 4300 and 4398 is raised again once the write is undone (no temporary left,
// the old file kept).
int GRS_write_file(const char* path, void* statistics);
// The page a save of a part of the document takes it from: the page of the save root
// (IO_set_save_root) when that lies in the current document, else the document's current page.
OBJ* GRS_save_page();
// The object a save of mode 2, 5 or 6 writes (see GRS_write_file); null for other modes.
OBJ* GRS_save_object(int save_mode);
struct SGL;
// The metadata of the write in progress (null outside a write, and without GRS_WRITE_XMP or
// below version 300): the handlers of message 600 ("XMPUpdated") complete it.
SGL* GRS_write_metadata();
// 0 failure, 1 success, 2 success with warnings (with GRS_CHECK_WARNINGS). With load set the
// read is bracketed as a document load.
int GRS_read_file(const char* path, int load);
inline int GRS_read_document_file(const char* path) { return GRS_read_file(path, 1); }
// A native file read into the current reading target, inside its load bracket.
inline int GRS_read_into(const char* path) { return GRS_read_file(path, 1); }
// Reads an LC drawing as a document: its contour image becomes an object of the current page,
// the file's page size the document's. 1 when an object was made, else 0 (the load ended).
int GRS_read_lc_document(const char* path);
inline int LC_read_into(const char* path) { return GRS_read_lc_document(path); }

struct GRS_SECTION;
struct INK;
// The open of GRS_INFO (base version, version, sub-version): stores the versions in the reader,
// refuses a version at or above GRS_REFUSE_VERSION (kernel error 4300 after "ERROR-GRS HIGHER
// VERSION"), tells a load the version and warns about a version above the kernel's.
void GRS_check_version(GRS_SECTION* section, int count, const int32_t* args);
// The inks of the open GRO file's ink table, in table order, each with its table index (the
// caller frees the inks it keeps not). The placed-file header reader uses it too.
struct GRS_FILE_INK {
  int index;
  INK* ink;
};
std::vector<GRS_FILE_INK> GRS_read_file_inks(int source);
// Binds the file's inks to the document inks equal to them under their table indices; the
// inks not bound are freed, for the file's INK sections define them (with their books and full
// names) in the document's order. The number bound.
int GRS_bind_read_inks(std::vector<GRS_FILE_INK>* inks);

void GRS_reset_write_options();
// type 0 integer, 1 real.
void GRS_get_write_options(const char* name, int type, const void* value);
int GRS_get_write_version(int* version);
void GRS_reset_read_options();
// type 0 integer, 2 text (GRS_SELECT_PAGE only).
void GRS_get_read_options(const char* name, int type, const void* value);
inline void GRS_set_read_option(const char* name, int type, const void* value) {
  GRS_get_read_options(name, type, value);
}
// GRS_SKIPEXTENSIONS and the page selection on a stack of 16 blocks (a push on a full stack and
// a pop on an empty one do nothing).
void GRS_push_read_options();
void GRS_pop_read_options();
int GRS_get_keepselection();
int GRS_get_skipnonprintable();
// GRS_FORCE_BLEND: the blend handling of the geometry operations is forced.
int GRS_get_force_blend();
// The write options GRS_FORCE_LISFILE, GRS_FORCE_RIPPABLE, GRS_WRITE_XMP and
// GRS_VIEWPROVIDER_PROGRESS (a fraction below 1; other values are ignored).
void GRS_get_write_flags(int* force_lisfile, int* force_rippable, int* write_xmp, double* viewprovider_progress);
// The format version of the last GRS file read.
int GRS_last_read_version();
struct OBJ;
// Whether the document just read came from a newer format than this kernel writes.
int IO_is_newer_format(OBJ* document);

// ---------------------------------------------------------------- ink tables and lists
enum { kGRS_GroInkTable = 0, kGRS_CtInkTable = 1 };
// Entry index of the current GRO colour table (or of the current LP/CT table) for a kernel ink:
// an empty entry for none; the ink type (1 to 4); the colour on the table's scale; a process ink
// by its code (C 3, M 2, Y 1, K 4), an ink of a standard spot-colour book by its spot code, any
// other by its name; with screen, ruling, angle (brought into 0..255 by steps of 180) and dot.
// 1 when stored.
// The code of a process ink in ink tables and ink sections: 3 cyan, 2 magenta, 1 yellow, 4 black.
int GRS_process_code(const INK* ink);
int GRS_write_ink_entry(int index, const INK* ink, int screen, int table);
int GRS_write_gro_ink_entry(int index, const INK* ink, int screen);
int GRS_write_ct_ink_entry(int index, const INK* ink, int screen);
struct PAINT;
// Colour entry index of the current GRO colour table for a paint: a SOLID paint by its inks
// (a registration paint, the all-inks form, by every written document ink at its value), a
// vignette by the SOLID paint of its first stop, anything else as an empty entry. Each pair is
// the ink's number and its level on the table's scale.
void GRS_write_paint_colour(int index, PAINT* paint);
// The stops of a vignette paint as a transparency ramp carries them: the profile layouts of
// version 320 and later, each stop colour given as the stop's opacity times factor (x 10000).
// Empty for anything but a vignette paint of stops.
std::vector<std::int32_t> GRS_vignette_opacity_profile(PAINT* vignette, double factor);
// Ink-table and colour entry 0 empty, the NULL inks, then INK_LIST with every document ink,
// each registered as ink, paint (its palette paint) and colour of its number.
void GRS_write_ink_list(OBJ* document);
// The inks a write puts into the file's tables: every document ink, or with
// "QUOR_SAVE_ALL_INKS" off those in use (by the page being saved when a part of the document
// is saved), in the order of the document ink table.
std::vector<INK*> GRS_inks_to_write();
// GRS_write_colour_tables_and_inks for the current document; with create_process_inks the
// four process inks join the document ink table first when missing.
void GRS_write_colour_tables(int create_process_inks);
// Registers the ink under the next number and writes its GRO entry with its screen.
int GRS_register_ink_entry(INK* ink);
// Empty ink-table entries under new ink numbers, as many as the largest ink count of a CT
// definition in use that has an empty slot (or a technical ink while those are not printed);
// announced once on the standard output. The number added.
int GRS_add_null_inks(OBJ* document);
// The objects counted for progress in a save of the mode: 0 the document, 1 the selected
// objects of the page being saved, 2 and 5 the object written (GRS_save_object), others 0.
int GRS_count_objects(int save_mode);
// The units of a write's progress: one for each object written (none for save mode 6); a whole
// document (mode 0) adds, with the view providers' share g of GRS_VIEWPROVIDER_PROGRESS, p pages
// and n objects, n g / (1 - g) / p units for each page.
double GRS_write_progress_units(int save_mode, int pages, int objects, double share);
// The names the readers look for, registered in the kernel's name table, then the STRING_TABLE,
// the paint list, the pattern definitions and the library list. The STRING_TABLE also names
// the files of the images that the texts of the document (and of the object, when given) draw characters from.
void GRS_write_name_table(OBJ* document, OBJ* object = nullptr);
// PAGE_OBJECT with the layers that hold selected objects, each holding only those.
void GRS_write_selected_pages(OBJ* page);
// The document's "LAYERS.ZADADU" dictionary (page.layer -> name) and the special contours
// (SPECIALCONTOUR/TYPE, or "CUT" for user_diecut) as one internal image per type, indexed in
// "SPECIALCONTOUR.ZADADU".
void GRS_write_layers_file(OBJ* document);
// Removes the top-level dictionaries whose name ends in ".ZADADU" from the document's.
void GRS_remove_writer_dictionaries(OBJ* document);
// The contours of the objects tagged name "Key Line" as an internal contour image of type 3;
// its number, 0 when there are none.
int GRS_write_key_line_image();
// The document icon of a save by "QUOR_SAVE_ICON" (see ioicon.h), written as internal images of
// the file being written.
void GRS_set_preview(int selection_mode);
// A file the document being written refers to, for the metadata of the write: every kind goes
// into the typed dictionary's file list; only images go to the ticket's reference context,
// since the ticket's own walk lists placed documents (with their page) and fonts already.
void GRS_note_metadata_file(const char* path, GRS_FileKind kind);
// Loading: the document's values kept in the file's info records (the property dictionary,
// without the writer's ".ZADADU" dictionaries).
void GRS_read_document_records(OBJ* document);

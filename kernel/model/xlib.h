// Placed files (XLIB): another document, or one page of it, used inside the kernel document as
// a unit. An XLIB holds the file's path and page, the facts of its header (boxes, pages, inks,
// version), the mapping of its inks onto the document's inks and, once loaded, its contents as
// a group with one sub-group per layer. It is the contents of an external library definition,
// which reference objects place. Header and contents are read under the kernel's own GRO
// context; the contents lazily. A file is never read as a placed file while it is itself being
// read further out (a document that links itself, directly or through other files).
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQBox.h"
#include "model/object.h"

struct INK;
struct SGL;
struct PAGES;
struct PTB;
struct XLIB_EXTRA;
struct XLIB_INK_LIST;

constexpr int kXLIB_PathSize = 1536;
constexpr int kXLIB_MaxReferencePoints = 32;

struct XLIB {
  OBJ obj;
  std::int32_t display_mode;  // 0 frame, 1 preview, 2 display image, 3 contents, 4 image else contents, 5 frame
  OBJ* contents;              // the loaded file, a group
  OBJ* placeholder;           // the labelled frame
  OBJ* preview;
  OBJ* raster;  // LC and LP files: the raster as one object
  char path[kXLIB_PathSize];
  std::int32_t file_kind;    // IO_get_file_type
  std::int32_t load_status;  // 3 after errors, 2 after warnings
  std::int32_t header_complete;
  float origin_x, origin_y;
  LWQ_FBox trim, bleed;
  std::int32_t spread;      // -1 before the header is read
  std::int32_t page_count;  // -1 before the header is read
  std::int32_t* page_numbers;
  std::int32_t ink_count;  // -1 at creation
  INK** file_inks;         // each with the image-ink state bit
  INK** db_map;            // the document ink of each file ink, or null
  INK** local_map;         // copies of the mapped inks while the contents are read
  INK** local_inks;        // further inks the loaded contents brought in
  std::int32_t local_ink_count;
  PTB* paint_table;  // the paints the loaded contents use
  std::int32_t page;
  std::int32_t version;
  std::int32_t locked;
  std::int32_t map_changed;
  double matrix[6];
  std::int64_t header_stamp, contents_stamp, current_stamp;
  std::int32_t preview_state;  // -1 not tried, 0 none, 1 made
  std::int32_t file_id;
  OBJ* local_patterns;
  OBJ* local_cts;
  OBJ* local_images;
  OBJ* local_library;  // the file's own placed files (external definitions)
  OBJ* local_forms;
  std::int32_t copydot;
  std::int32_t colour_index;  // -1 none
  std::int32_t grs_version;   // 0 until asked
  std::int32_t newer;
  char print_process[256];
  // The link record of the native format: the values the file section stores beside the path.
  std::int32_t x1, x2;
  double box_height, box_width;
  double z1, z2;
  std::int32_t level;
  XLIB_EXTRA* extra;  // per-page tables and the files that place this one (owned)
  // The display state: shown as a placeholder (the file was not found when it was set), the
  // line-art display switch, the file's modification time at its last display image, the
  // distinct-ink list (owned), the separation map of its last separations display (owned: per
  // separation the index of its first ink) and the display transform {tx, ty, a, b, c, d} of
  // its placements.
  std::int32_t missing;
  std::int32_t lineart_display;
  std::int64_t display_mtime;
  XLIB_INK_LIST* ink_list;
  XLIB_INK_LIST* separation_map;
  double display_transform[6];
  // What the document information of a placed PDF adds: its page-ink and page-geometry tables
  // (counted references, or null), its document settings (owned, or null), its user unit and
  // the maker's version. The output-profile name is print_process.
  PAGES* page_ink_table;
  PAGES* page_geometry_table;
  SGL* settings;  // a named-value list (NVL)
  double user_unit;
  std::int32_t drumvex_version;
  // Set: the placed file is not to be listed among a document's referenced files (the job
  // ticket leaves it out).
  std::int32_t unlisted;
};
// The channel of each file ink: the document ink-table position of its mapped ink, -1 when
// none (a new array of count ints, KRN_free; null without inks).
std::int32_t* XLIB_channel_map(OBJ* xlib, int* count);

inline XLIB* XLIB_of(OBJ* o) { return reinterpret_cast<XLIB*>(o); }
// The placed file's index in the kernel colour table, -1 when it has none.
inline int XLIB_colour_index(OBJ* o) { return o ? XLIB_of(o)->colour_index : -1; }

OBJ_GCLASS* XLIB_init_class();

// ---------------------------------------------------------------- life and header
// A new XLIB for the file's page (0 or less: the first page); with a path, XLIB_set_file.
OBJ* XLIB_new(const char* path, int page);
// Drops the contents, stores the page, resolves the path and reads the header. 1 when the file
// can be placed: one page, or a page selected; a multi-page file without a page reports
// "WARNING-CANNOT PLACE MULTIPAGE %s".
int XLIB_set_file(OBJ* xlib, const char* path, int page);
// Loads the linked file for a page: XLIB_set_file, 1 on success.
inline int XLIB_open_page(OBJ* xlib, const char* path, int page) { return XLIB_set_file(xlib, path, page); }
// 1 when the header was read (or copied from another XLIB of the same path) now and the page
// exists; 0 when it was known already or cannot be read.
int XLIB_read_header(OBJ* xlib);
int XLIB_reread_header(OBJ* xlib);
int XLIB_page_index(OBJ* xlib);
LWQ_FBox XLIB_get_trim_box(OBJ* xlib);
LWQ_FBox XLIB_get_bleed_box(OBJ* xlib);
void XLIB_get_offsets(OBJ* xlib, float* x, float* y);
const char* XLIB_get_print_process(OBJ* xlib);
int XLIB_header_read(OBJ* xlib);
int XLIB_is_locked(OBJ* xlib);
int XLIB_grs_version(OBJ* xlib);
// Takes over the header of another XLIB of the same file: kind, boxes, offsets, spread,
// version, header complete, pages, the file inks (as new image-ink copies), print process,
// copydot flag, per-page tables and the header stamp.
void XLIB_copy_header(OBJ* to, OBJ* from);
// One entry of the current file's ink table as a new ink: native reads the table of the file
// (names as the table stores them), otherwise the current colour table.
INK* IO_read_ink(int index, int native);
// The document reader's name of the same call (the flag: the file's own table).
inline INK* grs_ink_by_index(int index, int native) { return IO_read_ink(index, native); }
// Per-page used inks (1-based file-ink numbers), as a file's header declares them.
void XLIB_set_page_inks(OBJ* xlib, int page, int count, const int* numbers);
// The per-page used inks of the placed file's page-ink table (its pages are 0-based indices): each
// page the table holds takes the inks of the first entry holding it; other pages keep theirs.
void XLIB_take_page_ink_table(OBJ* xlib);
// Drops the page-ink and page-geometry tables and the settings of a placed PDF.
void XLIB_clear_pdf_tables(OBJ* xlib);
// Takes over another placed file's tables (by reference), settings (a copy), user unit and
// maker's version.
void XLIB_copy_pdf_tables(OBJ* to, OBJ* from);

// ---------------------------------------------------------------- representations
void XLIB_set_mode(OBJ* xlib, int mode);
// The representation code for the display mode: 0 frame, 1 preview, 2 display image, 3
// contents, 5 frame; the object (null for a display image). A mode above 5 is kernel error 4297.
int XLIB_representation(OBJ* xlib, OBJ** object);
// The display decision for a target of the given larger side: 3 draw the object, 5 the flat
// colour, else the display image. The decision does not depend on the target's size.
inline int XLIB_display_mode(OBJ* xlib, int /*largerSide*/, OBJ** object) { return XLIB_representation(xlib, object); }
OBJ* XLIB_placeholder(OBJ* xlib, int count);
// The object of one representation: mode 3 the contents (loaded when needed; else the preview,
// else the frame), mode 1 the preview (else the frame), other modes the frame (count as for
// XLIB_placeholder). A copydot file shows its frame for mode 3.
OBJ* XLIB_object_for_mode(OBJ* xlib, int mode, int count);
// A group of a closed rectangle and its two diagonals, stroked as frames are, and, given a
// label, the label centred in the box in the kernel's default font (its text flag bit 0 set:
// the label of a placed file). Without a default font the frame has no label.
OBJ* XLIB_make_frame(const LWQ_FBox* box, const char* label = nullptr);
// Builds the preview of a placed native document (kinds 2 and 3) as the XLIB's preview: the
// icon its save wrote for the selected page (the page's 1-based position in the page list from
// page 2 on, else the first icon) laid on the trim box, its outline stroked as frames are
// (a rectangle of the trim box) and the label centred on it, in a group. The preview state becomes 1 with a preview, 0
// without one (other kinds, a file saved without icons). The preview, or null.
OBJ* XLIB_make_preview(const LWQ_FBox* trim, OBJ* xlib, const char* label);
// The preview, built once (while the preview state is -1) on the trim box with the frame's
// label: the name and type of the path, "/page" added for a page of a multi-page file.
OBJ* XLIB_preview(OBJ* xlib);
// Kernel error 4297 when the group is attached to a parent.
void XLIB_set_contents(OBJ* xlib, OBJ* group);
void XLIB_release_contents(OBJ* xlib);
void XLIB_release(OBJ* xlib);

// ---------------------------------------------------------------- loading
// Builds the contents: with full, on the local ink map and collecting the file's own
// definitions; contents that spill outside the bleed box of a complete header are masked by it.
void XLIB_load(OBJ* xlib, int full);
// Reads the file as a placed file into a group of its page's layers; null when the file failed
// before (load status 3), or has other than one page. A read with errors sets load status 3,
// with warnings 2.
OBJ* XLIB_read_file(OBJ* xlib, const char* path, int page, PTB** paint_table);
// The errors that placed-file reads handed on to the counts of the reads around them (each
// read adds what it hands on, the reads inside it included once): a document read takes the
// difference over its own read for the errors that are not its own.
int XLIB_placed_error_count();
void XLIB_note_placed_errors(int count);
// For its lifetime, the errors reported are a placed file's (a link the reader drops or cannot
// load): they join XLIB_placed_error_count.
struct XLIB_PlacedErrorScope {
  XLIB_PlacedErrorScope();
  ~XLIB_PlacedErrorScope();
  XLIB_PlacedErrorScope(const XLIB_PlacedErrorScope&) = delete;
  XLIB_PlacedErrorScope& operator=(const XLIB_PlacedErrorScope&) = delete;
  int placed, errors;
};
// A new kernel document read from the file for the placed file (or none); null for kinds the
// kernel does not read.
OBJ* KRN_read_document(OBJ* xlib, const char* path, int page, int for_database);
void KRN_set_read_modes(int for_database);
// The only object of the file's page, detached from the read: with an XLIB read as its placed
// file (XLIB_read_file), without one the objects of the first layer of the read's current page.
// None when the page holds more than one object (or more than one layer with objects). The
// paint table of the read goes to paint_table when given.
OBJ* XLIB_read_single_object(OBJ* xlib, const char* path, int page, PTB** paint_table);
// After a placed file's read: every SOLID ink paint of the document that uses the registration
// ink (state bit 0x200) becomes a registration paint of the document-side inks of the file's
// own inks (technical inks left out) at the tint it gave the registration ink.
void DOC_expand_registration_paints(OBJ* doc);
// The current document keeps one registration ink: every ink of its table that carries the
// kept mark (0x200) or is the book-less "Registration" becomes one (the process registration
// ink when the table holds it, else the first), which takes the kept mark; the paints of the
// others use it at their own tints and the others leave the table.
void DOC_normalise_registration();
// The used mark of definitions (object flag 0x20000).
constexpr std::uint32_t kLIB_UsedMark = 0x20000;
// Marks every definition reached from root and its descendants: CT definitions of image
// vignettes and CT objects, the contents of soft-mask vignettes (walked), the definitions of
// attributes (patterns), the definitions of reference objects (forms walked), and what the
// objects resolve to.
void LIB_mark_used(OBJ* root);
// Clears the used mark on the definitions of the document's definition groups.
void LIB_clear_used(OBJ* doc);
inline int LIB_is_used(const OBJ* definition) { return definition && (definition->flags & kLIB_UsedMark) ? 1 : 0; }
// 1 when the path (compared as an absolute path) is being read, as a document or as a placed
// file, or places the placed file being read (directly or through others).
int XLIB_path_is_being_read(const char* path);
// The placed file whose contents are being read, null when none.
OBJ* XLIB_current_placed_file();
// Makes the placed file the readers' current one (XLIB_current_placed_file) outside a read of
// its contents: its file and the documents that place it count as being read, so a link to
// any of them is refused as one that would place itself. Null, or another call, forgets the
// placed file set before; a read of contents that began since ends what was set during it.
void IO_set_read_placed_file(OBJ* xlib);
// The start of a read of the placed file's contents from the file at path (the XLIB's own
// file when null; a read without an XLIB counts its file alone): the placed file is the
// readers' current one and its chain with the file counts as being read, until the reader
// drops what it pushed (the read's end, also by an error). Nests inside reads already begun.
void IO_set_read_placed_file(OBJ* xlib, const char* path);
// Copies into the new XLIB the chain of files that are being read, so that a later load of its
// contents refuses a file of that chain.
void XLIB_take_reading_chain(OBJ* xlib);

// ---------------------------------------------------------------- ink maps
INK** XLIB_file_inks(OBJ* xlib, int* count);
// A new array (KRN_free) of the file inks of the selected page (others null).
INK** XLIB_page_inks(OBJ* xlib, int* count);
void XLIB_build_ink_map(OBJ* xlib);
void XLIB_build_local_inks(OBJ* xlib);
void XLIB_resolve_inks(OBJ* xlib);
int XLIB_ink_map_differs(OBJ* xlib);
int XLIB_has_unmapped_inks(OBJ* xlib);
struct XLIB_SAVED_MAP;
XLIB_SAVED_MAP* XLIB_save_ink_map(OBJ* xlib);
void XLIB_restore_ink_map(OBJ* xlib, XLIB_SAVED_MAP* saved);
void XLIB_replace_ink(OBJ* xlib, INK* old_ink, INK* new_ink);
void XLIB_replace_ink_all(INK* old_ink, INK* new_ink);
// The copies of the mapped inks that the placed file's contents paint with take the settings
// (and separation numbers) of their document inks again; the file's inks are refreshed.
void XLIB_copy_ink_settings(OBJ* xlib);
// The paints of the placed file's paint table are marked changed, and the file's contents and
// every object of the document that places it report a change of contents.
void XLIB_refresh_paints(OBJ* xlib);
// Cuts the links of the placed file's paints to the document paints they stand for.
void XLIB_release_paints(OBJ* xlib);
// A change of the level reported for every object of the pointer list.
struct SGL;
void OBJLIST_changed_here(SGL* list, int level);
// The raster of an external definition's bi-level LP file as one bitmap object on the file's
// box, kept as the placed file's raster version (another version kept there goes); none for
// other files or a raster that cannot be read.
OBJ* XLIBDEF_lp_bitmap(OBJ* definition);
// 1 for an LC drawing, and for an LP file of fewer than 200000 pixels; 0 for other files.
int XLIB_is_contourizable(OBJ* xlib);
// The raster of an external definition's LC or LP file as one contour object (the outlines of
// its ink pixels, straightened), kept as the placed file's raster version. A file that cannot
// be contourized gets an empty contour object and one warning, and gives none.
OBJ* XLIBDEF_contours(OBJ* definition);
// The names the GRO output uses for an external (image) definition.
int XDEF_is_contourizable(OBJ* definition);
inline OBJ* XDEF_get_contour_substitute(OBJ* definition) { return XLIBDEF_contours(definition); }
// The header of a native, LC, LP or CT file (kinds 2 to 8) under a saved GRO context; 1 when
// it was read.
int XLIB_read_gro_header(OBJ* xlib);
// The header of a PDF file (kinds 17 and 19) is read through the placed-PDF table
// (KPDF_read_doc_info of model/kpdf.h).
void XLIB_refresh_inks(OBJ* xlib);
// The object model's name: the placed file refreshed after its contents or inks changed.
inline void XLIB_refresh(OBJ* xlib) { XLIB_refresh_inks(xlib); }
void XLIB_refresh_all_paints();
void XLIB_on_ink_changed(void* argument);
// The kernel's precise used-ink switch (set while a document's really used inks are counted).
int XLIB_set_precise_usage(int on);

// ---------------------------------------------------------------- the readers' translation table
void LIBTOOLS_set_ink_map(OBJ* xlib, INK** mapped);
void LIBTOOLS_clear_ink_map();
int LIBTOOLS_active();
// Entries of the table, and (extra) those added after the file's own inks.
int LIBTOOLS_entry_count(int* extra);
INK* LIBTOOLS_map_ink(const INK* file_ink);
// A new array (KRN_free) of count document inks; kernel error 4297 without a placed file.
INK** LIBTOOLS_map_inks(int count, INK* const* inks);

// ---------------------------------------------------------------- the external definitions
// Calls fn for each XLIB that an external definition of the document holds.
void XLIB_for_each_in_document(OBJ* doc, void (*fn)(OBJ* xlib, void* data), void* data);
// The placed file of a path (its file name compared byte for byte) among the document's external
// definitions and, depth first, the placed files nested in their contents, which are built on the
// way; null when none. Nesting deeper than 64 and files met again end the search there.
OBJ* XLIB_find_by_path(OBJ* doc, const char* path);
// A new external definition holding the XLIB.
OBJ* XLIBDEF_new(OBJ* xlib);
OBJ* XLIBDEF_xlib(OBJ* definition);

// ---------------------------------------------------------------- reference points
int KRN_set_reference_points(int count, const float* points);
void KRN_clear_reference_points();
int KRN_get_reference_points(int maximum, float* points);
// The reference points a file carries: an empty path gives the stored points, a native
// document those of its records of type 4 (row and column, big-endian, in file units); others 0.
int KRN_read_reference_points(const char* path, int maximum, float* points);
inline int KRN_get_marker_points(const char* path, int maximum, float* points) {
  return KRN_read_reference_points(path, maximum, points);
}
// The points of the native file being read (its records of type 4), at most maximum.
int GRO_read_reference_points(int maximum, float* points);

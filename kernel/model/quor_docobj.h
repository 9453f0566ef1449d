// The document (DOC): the root graphic object of the kernel, whose children are the pages; it
// carries the default page geometry, the current page, the paint and ink tables, the
// definition containers, the file names and job texts, the CT resolution, the print process
// and the layer bookkeeping of its pages (default names, numbering, the current layer).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZADaduBase/LWQBox.h"
#include "containers/egenlist.h"
#include "model/object.h"

struct PTB;
struct INKDB;

constexpr int kDOC_FileSpecSize = 1536;
constexpr int kDOC_FilePathSize = 1540;

constexpr int kDOC_DefinitionContainer = 1;
constexpr int kDOC_PatternContainer = 2;

struct DOC_COLOUR_SETTINGS;

struct DOC {
  OBJ obj;
  OBJ* current_page;
  double page_hsize, page_vsize;
  double margin_top, margin_bottom, margin_left, margin_right;
  PTB* paint_table;
  INKDB* ink_table;
  // The shared definitions, as the native document reader and writer keep them:
  //   [0] the CT list (tools/ctlist.h), made on first use;
  //   [1] every library definition (libobj.h): the external definitions (placed files), the
  //       library definitions (keyed, image definitions) and the form definitions, mixed, in
  //       the order the file stores them; the document's external, library and form groups
  //       are the members of each flavour (kDOC_DefinitionContainer);
  //   [2] the pattern definitions (kDOC_PatternContainer);
  //   [3], [4] unused.
  // A placed file's own definitions move from its read document to the XLIB (xlib.cpp).
  OBJ* containers[5];
  std::uint32_t doc_flags;
  std::uint8_t pages_differ;
  std::int32_t info_len;
  char* info;
  SGL* data_blocks;
  double shrink_v, shrink_h;
  std::int32_t two_state;
  DICT* properties;
  double origin_x, origin_y;
  double ct_ppmm;
  // The document's job metadata (owned): that of the file read (info record 122); a save's
  // fresh metadata stands in for it while the handlers of message 600 complete it.
  DICT* xmp_main;
  // The metadata suite's object of the document (DOC_get_metadata_ticket): released through the
  // suite when the document is freed or reset; a save lends its own ticket and takes it back.
  void* xmp_extra;
  std::int32_t file_type;
  char file_spec[kDOC_FileSpecSize];
  char file_path[kDOC_FilePathSize];
  char* short_id;
  char job_text[128];
  char print_process[256];
  std::int32_t colour_space;
  char user_name[64];
  std::int32_t revision;
  std::int32_t level;  // the level of the file read (the header's "LEVEL"), written back; 0 none
  // 1 when the document names its own print process, 0 when it follows the current one.
  std::int32_t has_print_process;
  char print_process_display[256];  // DOC_get_print_process_display_name's buffer
  DICT* resources;                  // the resource table of the document's settings (owned), or null
  // 0 unknown, 1 the screens are not registered to the page, 2 they are.
  std::int32_t screen_registration;
  char* metadata_packet;  // the job metadata packet the document was built from (owned), or null
  // The colour settings the document keeps for the files read into it (owned, or null).
  DOC_COLOUR_SETTINGS* colour_settings;
  // Set by the document builder when a producer's private class rebuilt an object of the
  // document (1) or a blend form was read (2); 0 otherwise. In memory only.
  std::int32_t private_class_marker;
};

struct DOC_DATA_BLOCK {
  DOC_DATA_BLOCK* previous;  // links of the document's block list
  DOC_DATA_BLOCK* next;
  std::int32_t key1, key2, size, capacity;
  unsigned char* data;
};

inline DOC* DOC_of(OBJ* o) { return reinterpret_cast<DOC*>(o); }
// The document's second object tree, the objects it keeps beside its pages: its definition
// container (the placed files', library and form definitions, each with its contents as its
// child); null when it has none.
inline OBJ* DOC_second_tree(OBJ* doc) { return doc ? DOC_of(doc)->containers[kDOC_DefinitionContainer] : nullptr; }

OBJ_GCLASS* DOC_init_class();
OBJ* DOC_new(int page_count);
void DOC_reset(OBJ* doc, int page_count);
void DOC_clear(OBJ* doc);
// The same; whole gets what the delete of the contents does not walk (OBJ_delete_children_with).
void DOC_clear_with(OBJ* doc, void (*whole)(OBJ*));
// Sets the text entry key of the named dictionary inside the document's property dictionary,
// making both when missing; a value longer than 65535 characters is ignored.
void DOC_set_dictionary_string(OBJ* doc, const char* dictionary, const char* key, const char* value);
// 1 when a page of the document has a printable layer that is itself invisible / a layer that
// holds an invisible object (of its own, not inside a group); 0 otherwise.
int DOC_has_invisible_printable_layer(OBJ* doc);
int DOC_layer_has_invisible_objects(OBJ* doc);
// Deletes the pages and then the document (kernel end).
void DOC_delete(OBJ** doc);

// The kernel's current document (null before the kernel starts), set by the kernel start.
OBJ* KRN_current_document();
// Making a document current also makes its CT list the current CT list.
void KRN_set_current_document(OBJ* doc);
// The kernel's main document: the document the kernel made for its jobs (DOC_create_current),
// which stays while placed files are read into documents of their own; null before it is made
// and after it is freed.
OBJ* KRN_main_document();
void KRN_set_main_document(OBJ* doc);

// The output intent recorded for an input file (a file read without a current document, whose
// intent belongs to that file, not to a document): set (at most 255 characters kept; an empty
// or null intent removes the record), the recorded intent or null, and the number of records.
// A null input names the unnamed input. The records go with a reset of the document.
void DOC_set_input_output_intent(OBJ* doc, const char* input, const char* intent);
const char* DOC_get_input_output_intent(OBJ* doc, const char* input);
int DOC_input_output_intent_count(OBJ* doc);
// The document whose CT list is the current CT list: the one a reset of its list made current
// (tools/ctlist.h) until another document is made current or it is freed, else the current one.
OBJ* KRN_ct_list_document();
void KRN_set_ct_list_document(OBJ* doc);

int DOC_page_count(OBJ* doc);
int DOC_has_several_pages(OBJ* doc);
int DOC_add_page(OBJ* doc, OBJ* page, int replace_empty);
// The page appended after the document's last page (an empty first page stays).
inline int DOC_append_page(OBJ* doc, OBJ* page) { return DOC_add_page(doc, page, 0); }
void DOC_set_current_page(OBJ* doc, OBJ* page);
OBJ* DOC_get_current_page(OBJ* doc);
// The current document's current page, null outside a document.
inline OBJ* KRN_current_page() {
  OBJ* doc = KRN_current_document();
  return doc ? DOC_get_current_page(doc) : nullptr;
}
// 1 while DOC_set_current_page moves the display from one page to the other.
int DOC_page_switch_active();
void DOC_set_pages_rsp(OBJ* doc, int value);
// The document builder's name: every page (and so every object) of the document in the spread
// mode, with the messages 181 and 243.
inline void OBJ_set_page_mode(OBJ* doc, int mode) { DOC_set_pages_rsp(doc, mode); }
int DOC_get_rsp(OBJ* doc);
int DOC_has_hidden_layer(OBJ* doc);
int DOC_has_partly_hidden_layer(OBJ* doc);

void DOC_get_page_size(OBJ* doc, double* h, double* v);
inline void DOC_get_size(OBJ* doc, double* h, double* v) { DOC_get_page_size(doc, h, v); }
// The document's page flag: bit 0 of its first page's flags (0 without a page), the flag a
// save of the whole document writes.
int DOC_get_page_flag(OBJ* doc);
void DOC_set_page_size(OBJ* doc, double h, double v);
void DOC_get_margins(OBJ* doc, double* top, double* bottom, double* left, double* right);
// The document's page rectangle in millimetres, with its margins (top and bottom widen the
// vertical axis, left and right the horizontal one) and without them: small adaptors over
// DOC_get_page_size and DOC_get_margins, as the job ticket's coverage measures the page.
LWQ_FBox DOC_bleed_box(OBJ* doc);
LWQ_FBox DOC_page_box(OBJ* doc);
void DOC_set_margins(OBJ* doc, double top, double bottom, double left, double right);
void DOC_geometry_from_pages(OBJ* doc);
// The document's size and margins from its pages (DOC_geometry_from_pages); a document without
// pages keeps its own.
void DOC_update_extent(OBJ* doc);
// Brings the paints of the document's attributes up to date with their inks (OBJ_paint_update,
// attributes and class parts): 1 when a paint counts a blend mode. 0 for no document.
int DOC_update_paint_usage(OBJ* doc);
void DOC_fit_margins_to_contents(OBJ* doc);
inline void DOC_fit_margins(OBJ* doc) { DOC_fit_margins_to_contents(doc); }

int DOC_get_shrink(OBJ* doc, double* v, double* h);
void DOC_set_shrink(OBJ* doc, double v, double h);
double DOC_get_ct_ppmm(OBJ* doc);
// Sets the CT resolution (pixels per millimetre), with an undo record when logging.
void DOC_set_ct_ppmm(OBJ* doc, double ppmm);
int DOC_get_file_type(OBJ* doc);
void DOC_set_file_type(OBJ* doc, int type);
// The document's kind (2 native, 17 PDF, 0 none): its file type, message 246 on a change.
inline void DOC_set_kind(OBJ* doc, int kind) { DOC_set_file_type(doc, kind); }
void DOC_set_resolution_flag(OBJ* doc, int on);
// The current document's modified flag (value 2 of its flags); nothing without a document.
void DOC_set_modified(int on);
int DOC_is_modified(OBJ* doc);
// Texts longer than the field are refused (0) and leave the field as it was; 1 when stored.
int DOC_set_file_spec(OBJ* doc, const char* text);
// The file specification is the document's job folder.
inline int DOC_set_job_folder(OBJ* doc, const char* folder) { return DOC_set_file_spec(doc, folder); }
int DOC_set_file_path(OBJ* doc, const char* text);
inline int DOC_set_path(OBJ* doc, const char* path) { return DOC_set_file_path(doc, path); }
void DOC_set_short_id(OBJ* doc, const char* text);
// The document's short name: at most 40 characters, cleared by none.
inline void DOC_set_short_name(OBJ* doc, const char* text) { DOC_set_short_id(doc, text); }
void DOC_set_job_text(OBJ* doc, const char* text);
void DOC_set_two_state(OBJ* doc, int value);
int DOC_get_info(OBJ* doc, int* length, const char** data);
void DOC_set_info(OBJ* doc, int length, const char* bytes);
DOC_DATA_BLOCK* DOC_set_data_block(OBJ* doc, int key1, int key2, int size, const void* data);
void DOC_set_property(OBJ* doc, const char* sub, const char* key, const char* text);
// The text stored under sub/key, null when none.
const char* DOC_get_property(OBJ* doc, const char* sub, const char* key);
void DOC_set_origin(OBJ* doc, double x, double y);
const char* DOC_get_user_name(OBJ* doc);
int DOC_get_revision(OBJ* doc);
void DOC_set_revision(OBJ* doc, int n);
int DOC_count_revision(OBJ* doc);
// Adds the modified flag (LOG_is_modified) to the revision number: DOC_count_revision.
inline int DOC_bump_revision(OBJ* doc) { return DOC_count_revision(doc); }
int DOC_get_level(OBJ* doc);
void DOC_set_level(OBJ* doc, int level);
// The document's job metadata (null when it has none); the setter takes the dictionary over and
// frees the one it replaces (null clears). The exchange hands back the one it replaces.
DICT* DOC_get_metadata(OBJ* doc);
void DOC_set_metadata(OBJ* doc, DICT* metadata);
DICT* DOC_exchange_metadata(OBJ* doc, DICT* metadata);
// The job-ticket suite's metadata object standing as the document's (null when none). It is not
// owned: a save's ticket stands there while the handlers of message 600 run, then the previous
// one is put back. The exchange hands back the one it replaces.
void* DOC_get_metadata_ticket(OBJ* doc);
void* DOC_exchange_metadata_ticket(OBJ* doc, void* ticket);
// The document's resource table (a named-value list): the setter takes the table over and frees
// the one it replaces (null clears).
DICT* DOC_get_resources(OBJ* doc);
void DOC_set_resources(OBJ* doc, DICT* resources);
// The screen-registration mode: 1 or 2 (other values leave it); 0 until set.
int DOC_get_screen_registration(OBJ* doc);
void DOC_set_screen_registration(OBJ* doc, int mode);
// A copy of the job metadata packet the document was built from (null or empty clears).
const char* DOC_get_metadata_packet(OBJ* doc);
void DOC_set_metadata_packet(OBJ* doc, const char* packet, std::size_t length);
// Stores the print process as read (cut to 255 characters): the document names its own process
// when the name is not empty. The current document's change through the colour settings is
// the three-argument form (compositing/docservices.h).
void DOC_set_print_process(OBJ* doc, const char* process);
// Logs an undo record of the colour space, the print process and its flag (before the colour
// settings change them).
void DOC_log_colour_space(OBJ* doc);
inline void DOC_log_print_process(OBJ* doc) { DOC_log_colour_space(doc); }
// The number of technical paints the document's objects use.
int DOC_count_special_paints(OBJ* doc);

// ---------------------------------------------------------------- layers of a page
void LAYER_set_default_name(OBJ* layer);
int PAGE_has_layer_named(OBJ* page, const char* name);
void PAGE_renumber_layers(OBJ* page);
void PAGE_insert_layer_before(OBJ* layer, OBJ* new_layer);
void PAGE_insert_layer_after(OBJ* layer, OBJ* new_layer);
void PAGE_insert_layer_first(OBJ* page, OBJ* new_layer);
void LAYER_replace(OBJ* old_layer, OBJ* new_layer);
void LAYER_make_current(OBJ* layer);
// Registers a layer placed on its page by its kind: an ordinary or technical layer becomes the
// page's current layer, a grid or mark-up layer its current mark-up layer, when the page has
// none of that kind yet. The page's current slot and its display are left as they are.
void LAYER_register(OBJ* layer);
void LAYER_on_removed(OBJ* layer);
// The page's current layer (the field its slot designates).
OBJ* PAGE_current_layer(OBJ* page);

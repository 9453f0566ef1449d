// Load and save options of the kernel: one block of "QUOR_" options for loads and one for saves,
// set by name one at a time, each with a stack of 8 saved blocks so that a load started inside
// another load gets fresh options and the outer one gets its own back; page selections.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kIO_OptionStack = 8;
constexpr int kIO_PageRanges = 100;

struct IO_PageSelection {
  int32_t active;
  int32_t count;
  int32_t first[kIO_PageRanges];
  int32_t last[kIO_PageRanges];
  int32_t total;
};

// Kinds of option values.
enum : int { kIO_Integer = 0, kIO_Number = 1, kIO_Text = 2 };

void IO_init_load_options();
void IO_init_save_options();
// The save options at their defaults in the block in use (the stack keeps its depth).
void IO_reset_save_options();
// The link table of naming mode 2 (an entry: a name prefix, "*" for every name, and its
// replacement folder) of the current save block: a new block has none, and the pop of a block
// frees its table with it.
struct IO_LinkEntry {
  std::string prefix, folder;
};
std::vector<IO_LinkEntry>& IO_save_link_table();
// A ninth push, or a pop with nothing saved, raises 4297.
void IO_push_load_options();
void IO_pop_load_options();
void IO_push_save_options();
void IO_pop_save_options();
int IO_load_options_depth();
int IO_save_options_depth();
// 1 while a load (or a save) has its options on the stack, else 0.
inline int IO_is_loading() { return IO_load_options_depth() > 0 ? 1 : 0; }
inline int IO_is_saving() { return IO_save_options_depth() > 0 ? 1 : 0; }
// 0 when the key was recognised (and the value stored), else non-zero.
int IO_set_load_option(const char* key, int kind, const void* value);
inline int IO_set_option(const char* key, int kind, const void* value) { return IO_set_load_option(key, kind, value); }
int IO_set_save_option(const char* key, int kind, const void* value);
// A kernel I/O setting by name (kind kIO_Integer, kIO_Number or kIO_Text): a load option when the
// load options know the name, else a save option; 0 when one took it.
inline int IO_set_setting(const char* key, int kind, const void* value) {
  return IO_set_load_option(key, kind, value) == 0 ? 0 : IO_set_save_option(key, kind, value);
}
IO_PageSelection* IO_parse_page_selection(IO_PageSelection* record, const char* text);
IO_PageSelection* IO_page_selection_for_page(IO_PageSelection* record, int32_t page);

// Load block.
int IO_get_obj_mode();
inline int IO_obj_mode() { return IO_get_obj_mode(); }
int IO_is_obj_mode_4();
inline int IO_object_mode_is_4() { return IO_is_obj_mode_4(); }
// The text mode of loads (QUOR_TXT_MODE, 0 by default): 0 builds shown text as glyph outlines,
// any other value as text objects of the kernel.
int IO_get_txt_mode();
// The slant of text objects made by loads (QUOR_EXACT_SLANT, 0 by default): 0 rounds it half
// away from zero to a whole degree, any other value keeps the exact angle. The text object keeps
// the slant as a real; the native file stores it in 1/128 degree.
int IO_get_exact_slant();
int IO_get_pdb_mode();
int IO_get_db_mode();
int IO_get_drw_mode();
int IO_get_autoselect();
int IO_get_lp_mode();
inline int IO_lp_mode() { return IO_get_lp_mode(); }
// Where the kernel looks for the files a document names by a bare name (the inline images of
// texts): with the search mode on (QUOR_SEARCH_MODE positive; 0 by default) through the path
// layer's search folders, else relative to the current folder (QUOR_CURRENT_FOLDER), then to
// the second folder (QUOR_SECOND_FOLDER). A folder is empty (the name as given, relative to the
// working folder) until set, else ends in '/'.
int IO_search_mode();
const char* IO_current_folder();
const char* IO_second_folder();
int IO_get_layer_mode();
int IO_get_load_show_progress();
int IO_get_cleanup_inks();
// The output resolution setting of the document kind (320 or 500; 500 until a kind sets it):
// below 400 the document builder draws strokes under distorting transforms as filled outlines.
int IO_get_output_resolution();
void IO_set_output_resolution(int resolution);
// The kind of the palette being read into the document: 1 the main palette (the default), 2 the
// auxiliary one.
int IO_get_palette_kind();
void IO_set_palette_kind(int kind);
// Sets the ink clean-up mode of the loads (QUOR_CLEANUP_INKS).
void IO_set_cleanup_inks(int mode);
int IO_get_keep_registration_inks();
int IO_get_confirm_if_image_not_found();
int IO_get_fail_if_image_not_found();
int IO_get_ignore_missing_images();
int IO_get_load_setjobname();
int IO_get_load_max_filename();
// The alternative job name, or null when none is in use.
const char* IO_get_alt_jobname();
int IO_get_load_flag();
const IO_PageSelection* IO_get_page_selection();
void IO_set_load_path(const char* path);
const char* IO_get_load_path();
const char* IO_get_load_folder();
void IO_set_target_document(void* document);
inline void IO_set_read_target(void* document) { IO_set_target_document(document); }
void* IO_get_target_document();
void IO_set_current_page(void* page);
void* IO_get_current_page();
void IO_set_parent_object(void* object);
void* IO_get_parent_object();
void* IO_get_loading_document();
int IO_get_colour_warning();
// QUOR_WARN_WHEN_COLORSPACE_MISMATCH: the current import's value while one runs, else the
// process-wide value.
int IO_mismatch_report_level();
const char* IO_get_image_folder();
// The load option QUOR_IMGDIR alone (empty when not set).
const char* IO_get_load_image_folder();
// 1 and "QUOR_IMGNAME" when set, else 0 and "QUOR_OUTSPEC" or the load path.
int IO_get_image_name(const char** name);
const char* IO_get_output_folder();
const char* IO_get_output_spec();
// The load option QUOR_OUTSPEC alone (empty when not set).
const char* IO_get_load_output_spec();
// The names the document builder reads these settings by: the image folder, the image base
// name (1 when "QUOR_IMGNAME" is set), the output specification and the input path.
inline const char* IO_image_folder() { return IO_get_image_folder(); }
inline int IO_image_basename(const char** name) { return IO_get_image_name(name); }
inline const char* DOC_output_spec() { return IO_get_output_spec(); }
inline const char* DOC_input_path() { return IO_get_load_path(); }
void IO_set_ink_map_hook(void* hook);
int IO_has_ink_map_hook();
// The installed ink-map hook (an INK* (*)(INK*)), null when none.
void* IO_get_ink_map_hook();
// The load's ink-list hook (IO_set_ink_list_hook): part of the load block, none in a new one.
void IO_set_load_ink_list_hook(void* hook);
void* IO_get_load_ink_list_hook();

// Save block.
int IO_get_save_selection();
int IO_get_save_icon();
int IO_get_only_used_paints();
int IO_get_only_used_inks();
int IO_get_save_all_defs();
int IO_get_save_show_progress();
int IO_get_save_fast();
int IO_get_clip_on_margins();
int IO_get_fit_margins();
int IO_get_forced_size(double* height, double* width);
int IO_get_save_setjobname();
const char* IO_get_lis_file();
const char* IO_get_save_image_folder();
int IO_get_save_max_filename();
int IO_get_pfs_mode();
int IO_pfs_mode_is_table();
int IO_get_print_technical();
int IO_get_gencodes_nonprintable_layers();
void IO_set_save_path(const char* path);
const char* IO_get_save_path();
void IO_set_save_root(void* pageOrGroup);
void* IO_get_save_root_raw();
// The save root, else the current page of the save's document (the current document); null
// without either.
// The document of the save: the one current when the save's options were set up (the current
// document outside a save).
void* IO_get_save_document();
void* IO_get_save_root();
// 1 while "QUOR_SAVE_SELECTION" is set, else the page count of the save's document (0 without
// one).
int IO_get_save_page_count();
void IO_set_name_hook(void* hook);
void* IO_get_name_hook();
// The user value the save's name hook gets with each name.
void IO_set_name_hook_user(void* user);
void* IO_get_name_hook_user();

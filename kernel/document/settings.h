// Kernel settings of the document layer and its start-up: the units, "v2transp", the page-size
// and technical-separations switches of the user setup, the CT quality, the internal-image
// limit, the host-import flag, the temporary folders and the kernel start (IO_kernel_open).
#pragma once

// 1 when the kernel started, 0 when the colour management did not. Either folder may be
// empty or null.
int IO_kernel_open(const char* cms_folder, const char* fonts_folder);
// Ends what IO_kernel_open started (the document, the ink and paint tables, the colour
// management).
void IO_kernel_close();
// Starts the text module (the font library of the kernel's text) unless the configuration's
// item "TEXT" of topic "MODULES" begins with "0"; 1 when it runs.
int KRN_init_text_module();
void IO_init();
void IO_setup_temp_paths();
void IO_read_units();
// The object's attributes re-attached (OBJ_for_all step: 1, the walk goes on).
struct OBJ;
int IO_reattach_attributes(OBJ* object, void* unused);
// 0 inches, 1 millimetres.
int IO_get_units();
double IO_get_unit_factor();
int IO_get_v2transp();
void IO_read_v2transp();
int IO_get_allow_different_page_sizes();
inline int IO_allow_different_page_sizes() { return IO_get_allow_different_page_sizes(); }
inline int DOC_allow_different_page_sizes() { return IO_get_allow_different_page_sizes(); }
// 1 when technical inks must knock out (technical separations off).
int IO_get_technical_separations();
void IO_set_technical_separations(int on);
int IO_get_ct_quality();
int IO_set_ct_quality(int quality);
// The memory base of the image budgets, in bytes: the budget of the kernel's image memory
// (LWQ_ImageMemoryBudget: the configured pool size, else the one derived from the machine's
// physical memory). A value set with IO_set_image_memory_base (above 0) takes its place; 0
// returns to the image memory's.
long long IO_image_memory_base();
void IO_set_image_memory_base(long long bytes);
// The image memory budget of a CT quality: the memory base divided by 16 (quality 2 and
// below), 8 (3) or 4 (4 and above).
long long IO_image_budget(int quality);
// The share of the kernel's image memory one display image may use: the same budget.
inline long long IO_display_image_budget(int level) { return IO_image_budget(level); }
// The image trace of the image loaders: their trace lines go to the kernel message callback
// while it is on. The set call answers the previous value.
int IO_image_trace();
int IO_set_image_trace(int on);
// The kernel's timing trace is the image trace: the display makers time themselves under it.
inline int IO_timing_trace() { return IO_image_trace(); }
// A named point of the timing trace: with the trace on, a line with the label and the seconds
// since the previous mark (since the first mark for the first one).
void IO_timing_mark(const char* label);
// Reads the internal-image limit ("QUOR_MaxSizeInternalImage", kilobytes).
void IO_begin_load_document();
int IO_want_internal_image(long width, long height, int channels, int bits);
// The same question by rows, columns, bits and planes.
inline int IO_fits_in_memory(long rows, long columns, int bits, int planes) {
  return IO_want_internal_image(columns, rows, planes, bits);
}
// Asked when a linked or image file is found at another place than its name: 0 cancels the
// load, 2 declines the file, anything else takes the file found. The host may install the
// question (the previous one is returned).
int IO_confirm_missing_image(const char* path, const char* found_path, const char* folder);
typedef int (*IO_ConfirmMissingImageFn)(const char* path, const char* found_path, const char* folder);
IO_ConfirmMissingImageFn IO_set_confirm_missing_image(IO_ConfirmMissingImageFn fn);
// Asked when a host import reads a file of a version above the kernel's and the load asks for
// confirmations (QUOR_CONFIRM_IF_IMAGE_NOT_FOUND): 0 cancels the load, anything else reads the
// file as far as this version understands it. Without a question installed the answer is to go on.
int IO_confirm_higher_version(int version);
typedef int (*IO_ConfirmHigherVersionFn)(int version);
IO_ConfirmHigherVersionFn IO_set_confirm_higher_version(IO_ConfirmHigherVersionFn fn);
// The preview-load flag: 1 while the kernel plug-in loads the host document for the preview.
// The set call answers the previous value.
int IO_get_host_import();
int IO_set_host_import(int on);
inline int KRN_preview_load_flag() { return IO_get_host_import(); }
inline int KRN_set_preview_load_flag(int on) { return IO_set_host_import(on); }
// The kernel's load mode: a value the kernel keeps for the loads it runs (0 until set). Code that
// loads a file on the side of another job (the inline images of texts) switches it off for the
// time of that load and puts the previous value back afterwards. The set call answers the
// previous value.
int KRN_get_load_mode();
int KRN_set_load_mode(int mode);
// The kernel-import flag: 1 while the kernel plug-in imports a file into the open kernel
// document through the kernel's file loading. The set call answers the previous value.
int IO_get_kernel_import();
int IO_set_kernel_import(int on);
// Settings the kernel holds as objects ("COLORMGT", "DEFAULTHALFTONE": the colour conversion and
// the default halftone a placed PDF's import takes): the kernel keeps the object given (null
// drops the setting) and destroys the one it replaces; the get answers it (null without one),
// still the kernel's.
struct VURO_Object;
void IO_set_object_setting(const char* key, VURO_Object* value);
VURO_Object* IO_object_setting(const char* key);
// Forgets every kept value (tests).
void IO_reset_settings_for_tests();
// The placement resolution in units per inch (1000000) or per 100 mm (254000).
long UNITS_get_resolution();
void UNITS_set_inch_resolution();
void UNITS_set_mm_resolution();

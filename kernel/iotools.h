// The document layer's load and save brackets and the builder services the native reader
// hands its objects, pages, inks and paints to. Loads nest; a document that is already being
// loaded further out (a file that links itself, directly or through others) is refused.
#pragma once

#include <string>
#include <vector>

struct OBJ;
struct INK;
struct PAINT_HANDLE;

// Starts a load into the kernel's current document; 0 when the path is already being loaded
// further out (the caller ends the load with IO_load_document (0)).
int IO_begin_load_document(const char* path);
// Ends the load bracket; returns the result (0 failed, 1 success, 2 success with warnings).
int IO_load_document(int result);
int IO_load_depth();
// 1 when the file (an absolute path) is being loaded as a document, further out or now.
int IO_path_is_loading(const char* absolute_path);
// The paths of the loads in progress, outermost first.
std::vector<std::string> IO_loading_paths();
// Starts a page of the load: the first keeps the document's first page, later ones are
// appended. The page is the loader's current page.
OBJ* IO_new_page(int number);
OBJ* IO_loader_page();
// Adds a read top-level object: a layer to the current page (in front, as the writer writes
// the last first), any other object in front of the current layer's children.
void IO_add_loaded_object(OBJ* object);
INK* IO_register_ink(INK* ink);
PAINT_HANDLE* IO_register_palette_paint(PAINT_HANDLE* handle);
// Ends a page of the load: its layers are renumbered in their order.
void IO_end_page(OBJ* page);
// The page size (millimetres) and margins a loaded file asks for: nothing while objects are
// placed (an object mode other than 0); with different page sizes allowed the loader's page
// (else the document's current page) takes them, otherwise the document and its pages take
// the size, and the margins when the first is not negative.
void IO_set_page_size(double width, double height, double top, double bottom, double left, double right);

// The save bracket. Native files are written under a temporary name beside the target and
// renamed over it only when complete, so a failed save leaves the old file as it was.
int IO_begin_save_document(const char* path);
int IO_save_document(int result);

// The kind of a file from its name and first bytes: -1 not found, 0 not recognised, 1 ".str"
// or ".slc", 2 GRS document, 3 GRO file, 4 ".grc", 5 ".gra", 6 LC, 7 LP, 8 CT, 11 ".vud", 12
// PostScript, 17 PDF document, 30 ".ard", 32 text-headed CT or LP. PDF and acquisition-layer
// detection are not built (their modules are not in the kernel), so 16 and 19 never come.
int IO_get_file_type(const char* path);
int IO_file_type_from_name(const char* path);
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
// Modification time in seconds since 1970, 0 when the file cannot be examined.
long long IO_file_mtime(const char* path);
// 1 when the path exists and may be written by the caller, else 0.
int IO_is_writable_path(const char* path);
// ".grs" while the current document is a native document (file type 2), else ".pdf".
const char* IO_default_save_extension(const char* first, const char* second);
// 1 when the kernel writes PDF as its output format (its output format name is "PDF").
int IO_output_is_pdf();
// While a load runs, the version of the file being read: 400 or more makes the load's file
// type 17 (a document of the newer model).
void IO_note_grs_version(int version);
// 320 or 500: while a load runs, from the load's file type (2 gives 320, 17 gives 500); else
// 320 for a current document of file type 2, 500 otherwise.
int IO_get_document_grs_version();
// The kind of a file without the file-type cache: 0 when it cannot be read.
int IO_detect_file_type(const char* path);
// 1 when the native file `converted` was made from `source` by the converter `type` and the
// source has not changed since: its administration text holds "ORGNAME:", "ORGTIME:" and
// "CNVTYPE:" lines matching the source's absolute path, modification time and the type, and
// the source is older than the converted file.
int IO_is_conversion_current(const char* converted, const char* source, const char* unused, const char* type);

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

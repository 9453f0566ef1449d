// The bridge to the kernel's PDF extension: thin calls that take the placed-PDF table once
// (model/pdfext_table.h: its slot layout) and forward their arguments to one slot of it. The
// kernel plug-in installs the table at its start; without it, or when its slot 0 fails, taking
// it prints "CANT INITIALIZE PDFEXT\n" once and every call answers 0 (or does nothing).
#pragma once

#include <cstdint>

#include "model/pdfext_table.h"

struct OBJ;
struct ICT_Image;
struct VURO_Object;
struct PAINT_HANDLE;

// Installs the functions the kernel plug-in exports its placed-PDF tables with (null: absent)
// and forgets an earlier acquisition.
void KPDF_set_tables(PDFEXT_AcquireSuiteFn pdfext, PDFIN_AcquireSuiteFn pdfin);
// 1 when a PDFEXT acquisition function is installed (taken or not).
int KPDF_tables_installed();
// The placed-PDF table, process-wide: the first use acquires it and runs its slot 0; when that
// fails (or nothing is installed) "CANT INITIALIZE PDFEXT\n" is printed once and every later use
// answers null.
const PDFEXT_TABLE* KPDF_table();
// The native document layer's names of the bridge: 1 when the table is usable (taken on the
// first call), the page import and the document-information read of a placed file.
inline int PDFEXT_open_suite() { return KPDF_table() ? 1 : 0; }
inline int PDFEXT_acquire() { return PDFEXT_open_suite(); }
inline int PDFEXT_ensure_suite() { return PDFEXT_open_suite(); }
int KPDF_read_doc_info(OBJ* xlib);
int KPDF_import_page(OBJ* xlib);
inline int PDFEXT_call_import_page(OBJ* xlib) { return KPDF_import_page(xlib); }
inline int PDFEXT_call_read_doc_info(OBJ* xlib) { return KPDF_read_doc_info(xlib); }
// The file type the extension reports for a resolved path (0 without the suite).
int KPDF_get_info_value(const char* path);
inline int PDFEXT_detect_file_type(const char* path) { return KPDF_get_info_value(path); }
// The running import's paint lookup table (null when none is installed).
const PDFIN_TABLE* KPDF_pdfin_table();

// Slot 9: the file kind of the path (-1, 0, 12, 17 or 19); 0 without the table or the slot.
int KPDF_get_info_value(const char* path);
// Slot 13: imports the file with the options into the current document; the import's status,
// 0 without the table or the slot.
int KPDF_convert_to_outdir(const char* path, VURO_Object* options);
// Slot 6: copies the file's document information block: 1, or 0 (the block untouched) for an
// empty path, without the table or the slot, or when the slot answers 0.
int KPDF_copy_doc_info(const char* path, PDFEXT_DOC_INFO_BLOCK* out);
// Slot 2: reads the document information of the placed file's path into the placed file; 1
// when it was valid (0 leaves the placed file unloaded).
int KPDF_read_doc_info(OBJ* xlib);
// Slot 3: imports the placed file's selected page into the current kernel document; the
// import's status (0 failed, 1 succeeded, 2 with warnings); 0 without the table.
int KPDF_import_page(OBJ* xlib);
// Slots 4 and 5, the display images of the placed file's selected page (the outs as the slots
// give them); 0 without the table.
int KPDF_preview_rgb(OBJ* xlib, void* resolution, ICT_Image** image, std::int32_t* rows, std::int32_t* columns,
                     std::int32_t* channels, std::int32_t* bits, std::int32_t* kind);
int KPDF_preview_separations(OBJ* xlib, void* resolution, ICT_Image** image, std::int32_t* rows, std::int32_t* columns,
                             std::int32_t* planes, std::int32_t* bits, std::int32_t* alpha, std::int32_t* kind);
// Slot 1: the placed file's contents are being freed (kinds 17 and 19).
void KPDF_release(OBJ* xlib);
// Slot 10: the page's thumbnail as 0xFFRRGGBB pixels (rows x columns), or null. An embedded
// thumbnail belongs to the extension's cache; a rendered one (embeddedOnly 0) to the caller,
// who frees it with the C run-time free.
std::uint32_t* KPDF_thumbnail(const char* path, std::int32_t selector, std::int32_t* rows, std::int32_t* columns,
                              std::int32_t embeddedOnly);
// Slot 11: sets the thumbnail cache's capacity and answers the previous one (0 without the
// table).
std::int32_t KPDF_set_thumbnail_cache_size(std::int32_t capacity);
// Slot 12: empties the thumbnail cache.
void KPDF_free_cache();
// Slot 14: the file's annotation count into count; the slot's result, 0 without the table.
int KPDF_count_annotations(const char* path, std::int32_t* count);
// The PDFIN table's slot: the paint the running import registered under index (null outside an
// import or without the table).
PAINT_HANDLE* KPDF_find_registered_paint(std::int32_t index, void* a, void* b);

// The extension's display images of a placed PDF page (o: the placed file, XLIB): the RGB
// preview (outs: rows, columns, channels, bits, colour kind) and the separations preview (outs:
// rows, columns, planes, bits, alpha flag, colour kind). The slots get the placed file, the
// address of the resolution (which the extension does not use) and the outs. 1 when an image
// was made (the caller owns it); 0 without the extension or when it made none.
int XLIB_preview_rgb(OBJ* o, int resolution, ICT_Image** image, int* rows, int* columns, int* channels, int* bits,
                     int* kind);
int XLIB_preview_separations(OBJ* o, int resolution, ICT_Image** image, int* rows, int* columns, int* planes, int* bits,
                             int* alpha, int* kind);
// The kernel exit step: the PDF library's shutdown (nothing while no table is installed).
void KPDF_exit_step();
// Registers KPDF_exit_step as a kernel exit handler of level 0, once per kernel open.
void KPDF_register_exit_step();

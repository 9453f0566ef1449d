// The bridge to the kernel's PDF extension: thin calls that acquire the extension's suite once
// and forward their arguments to one slot. The extension is an optional module that is not
// present in this build: acquiring answers "absent" once and every call answers 0.
#pragma once

// The slots of the extension suite (null when a slot is missing).
struct KPDF_SUITE {
  void (*release)(void* handle);
  int (*preview_rgb)(void*, void*, void*, void*, void*, void*, void*, void*);
  int (*preview_separations)(void*, void*, void*, void*, void*, void*, void*, void*, void*);
  int (*copy_doc_info)(const char* path, void* out);
  int (*get_info_value)(void* info);
  int (*convert_to_outdir)(void* a, void* b);
};

// What KPDF_copy_doc_info gives of a PDF file's document information: its reference points
// (x, y in millimetres), at most 32.
struct KPDF_DOC_INFO {
  int point_count;
  float points[2 * 32];
};

// Installs the suite the extension exports (null: absent); for the document builder and tests.
void KPDF_set_suite(const KPDF_SUITE* suite);
int KPDF_get_info_value(void* info);
int KPDF_convert_to_outdir(void* a, void* b);
int KPDF_copy_doc_info(const char* path, void* out);
int KPDF_preview_rgb(void* a, void* b, void* c, void* d, void* e, void* f, void* g, void* h);
int KPDF_preview_separations(void* a, void* b, void* c, void* d, void* e, void* f, void* g, void* h, void* i);
void KPDF_release(void* handle);

struct OBJ;
struct ICT_Image;
// The extension's display images of a placed PDF page (o: the placed file, XLIB): the RGB
// preview (outs: rows, columns, channels, bits, colour kind) and the separations preview (outs:
// rows, columns, planes, bits, alpha flag, colour kind). The slots get the placed file, the
// address of the resolution (which the extension does not use) and the outs. 1 when an image
// was made (the caller owns it); 0 without the extension or when it made none.
int XLIB_preview_rgb(OBJ* o, int resolution, ICT_Image** image, int* rows, int* columns, int* channels, int* bits,
                     int* kind);
int XLIB_preview_separations(OBJ* o, int resolution, ICT_Image** image, int* rows, int* columns, int* planes, int* bits,
                             int* alpha, int* kind);
// The kernel exit step: the PDF library's shutdown (nothing while the extension is absent).
void KPDF_exit_step();
// Registers KPDF_exit_step as a kernel exit handler of level 0, once per kernel open.
void KPDF_register_exit_step();

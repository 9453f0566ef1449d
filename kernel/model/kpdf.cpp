// The PDF extension bridge.
#include "model/kpdf.h"

#include "tools/krnexit.h"
#include "pdflib/pdfl.h"
#include "pdflib/pdflib_start.h"
#include "reuse/reuse_msg.h"

namespace {

// Forwards PDF work to functions fetched from two tables that the host installs, so callers need
// not know whether an extension is present. The first call that needs the main table acquires and
// initialises it, and the outcome is remembered until new tables are set. When a function is
// absent, its wrapper answers 0 or null, or does nothing. The XLIB previews add argument and
// result checks on top, and an exit handler shuts the PDF library down.
PDFEXT_AcquireSuiteFn gAcquireTable = nullptr;
PDFIN_AcquireSuiteFn gAcquirePdfin = nullptr;
const PDFEXT_TABLE* gTable = nullptr;
int gTableState = 0;  // 0 not tried, 1 usable, -1 failed

// Looking up a slot goes through KPDF_table, so whichever wrapper runs first also starts the
// extension. Callers must test the result for null before calling it.
template <class Fn>
Fn Slot(PDFEXT_SlotIndex index) {
  return PDFEXT_slot<Fn>(KPDF_table(), index);
}

}  // namespace

// Only stores the functions and forgets the earlier outcome; nothing is acquired until the next
// KPDF_table call. This is also the one way to try again after a failed start.
void KPDF_set_tables(PDFEXT_AcquireSuiteFn pdfext, PDFIN_AcquireSuiteFn pdfin) {
  gAcquireTable = pdfext;
  gAcquirePdfin = pdfin;
  gTable = nullptr;
  gTableState = 0;
}

// Tells whether an acquire function is set, without starting the extension, so 1 does not promise
// that KPDF_table will give a table.
int KPDF_tables_installed() { return gAcquireTable ? 1 : 0; }

const PDFEXT_TABLE* KPDF_table() {
  if (gTableState == 0) {
    PDFEXT_TABLE* table = gAcquireTable ? gAcquireTable() : nullptr;
    const auto init = PDFEXT_slot<PDFEXT_InitFn>(table, PDFEXT_SLOT_INIT);
    // The state is settled before slot 0 runs: the extension's start may itself reach the
    // bridge (it installs nothing twice).
    gTableState = 1;
    gTable = table;
    // A missing init function counts as failure just like an init that answers 0. State -1 then
    // sticks, so later calls return null without another attempt or message.
    if (!init || init(table) == 0) {
      gTable = nullptr;
      gTableState = -1;
      KRN_print("CANT INITIALIZE PDFEXT\n");
    }
  }
  return gTableState > 0 ? gTable : nullptr;
}

// Unlike the main table, this one is asked for anew on each call and no outcome is remembered.
const PDFIN_TABLE* KPDF_pdfin_table() { return gAcquirePdfin ? gAcquirePdfin() : nullptr; }

int KPDF_get_info_value(const char* path) {
  const auto kind = Slot<PDFEXT_GetInfoValueFn>(PDFEXT_SLOT_GET_INFO_VALUE);
  return kind ? kind(path) : 0;
}
int KPDF_convert_to_outdir(const char* path, VURO_Object* options) {
  const auto convert = Slot<PDFEXT_ConvertToOutDirFn>(PDFEXT_SLOT_CONVERT_TO_OUTDIR);
  return convert ? convert(path, options) : 0;
}
int KPDF_copy_doc_info(const char* path, PDFEXT_DOC_INFO_BLOCK* out) {
  // Tested before the slot lookup, so a call with a null or empty path, or no output block, fails
  // without starting the extension.
  if (!path || !*path || !out) return 0;
  const auto copy = Slot<PDFEXT_CopyDocInfoFn>(PDFEXT_SLOT_COPY_DOC_INFO);
  return copy ? copy(path, out) : 0;
}
int KPDF_read_doc_info(OBJ* xlib) {
  if (!xlib) return 0;
  const auto read = Slot<PDFEXT_ReadDocInfoFn>(PDFEXT_SLOT_READ_DOC_INFO);
  return read ? read(xlib) : 0;
}
int KPDF_import_page(OBJ* xlib) {
  if (!xlib) return 0;
  const auto import = Slot<PDFEXT_ImportPageFn>(PDFEXT_SLOT_IMPORT_PAGE);
  return import ? import(xlib) : 0;
}
int KPDF_preview_rgb(OBJ* xlib, void* resolution, ICT_Image** image, std::int32_t* rows, std::int32_t* columns,
                     std::int32_t* channels, std::int32_t* bits, std::int32_t* kind) {
  const auto preview = Slot<PDFEXT_PreviewRGBFn>(PDFEXT_SLOT_PREVIEW_RGB);
  return preview ? preview(xlib, resolution, image, rows, columns, channels, bits, kind) : 0;
}
int KPDF_preview_separations(OBJ* xlib, void* resolution, ICT_Image** image, std::int32_t* rows, std::int32_t* columns,
                             std::int32_t* planes, std::int32_t* bits, std::int32_t* alpha, std::int32_t* kind) {
  const auto preview = Slot<PDFEXT_PreviewSeparationsFn>(PDFEXT_SLOT_PREVIEW_SEPARATIONS);
  return preview ? preview(xlib, resolution, image, rows, columns, planes, bits, alpha, kind) : 0;
}
void KPDF_release(OBJ* xlib) {
  // The lookup can itself start the extension, even when the release is the first call to reach
  // it.
  if (const auto release = Slot<PDFEXT_ReleaseFn>(PDFEXT_SLOT_RELEASE)) release(xlib);
}
std::uint32_t* KPDF_thumbnail(const char* path, std::int32_t selector, std::int32_t* rows, std::int32_t* columns,
                              std::int32_t embeddedOnly) {
  const auto thumbnail = Slot<PDFEXT_ThumbnailFn>(PDFEXT_SLOT_THUMBNAIL);
  return thumbnail ? thumbnail(path, selector, rows, columns, embeddedOnly) : nullptr;
}
std::int32_t KPDF_set_thumbnail_cache_size(std::int32_t capacity) {
  const auto set = Slot<PDFEXT_SetThumbnailCacheSizeFn>(PDFEXT_SLOT_SET_THUMBNAIL_CACHE_SIZE);
  return set ? set(capacity) : 0;
}
void KPDF_free_cache() {
  // The local name free hides the C library's function within this statement; the call runs the
  // extension's slot.
  if (const auto free = Slot<PDFEXT_FreeCacheFn>(PDFEXT_SLOT_FREE_CACHE)) free();
}
int KPDF_count_annotations(const char* path, std::int32_t* count) {
  const auto countAnnotations = Slot<PDFEXT_CountAnnotationsFn>(PDFEXT_SLOT_COUNT_ANNOTATIONS);
  return countAnnotations ? countAnnotations(path, count) : 0;
}
PAINT_HANDLE* KPDF_find_registered_paint(std::int32_t index, void* a, void* b) {
  const PDFIN_TABLE* table = KPDF_pdfin_table();
  // Served by the second table, so this neither needs nor starts the main extension. The table and
  // its entry are both tested, since either may be absent.
  return table && table->findRegisteredPaint ? table->findRegisteredPaint(index, nullptr, a, b) : nullptr;
}

// Passes the resolution by address; it points at this call's parameter and is valid only until the
// return.
int XLIB_preview_rgb(OBJ* o, int resolution, ICT_Image** image, int* rows, int* columns, int* channels, int* bits,
                     int* kind) {
  if (!o || !image) return 0;
  const int made = KPDF_preview_rgb(o, &resolution, image, rows, columns, channels, bits, kind);
  // Success needs both a nonzero answer and an image: an answer of 5 with a null image gives 0,
  // with an image 1. When the answer is 0 the image pointer is not looked at, so callers must go
  // by the result.
  return made && *image ? 1 : 0;
}
int XLIB_preview_separations(OBJ* o, int resolution, ICT_Image** image, int* rows, int* columns, int* planes, int* bits,
                             int* alpha, int* kind) {
  if (!o || !image) return 0;
  const int made = KPDF_preview_separations(o, &resolution, image, rows, columns, planes, bits, alpha, kind);
  return made && *image ? 1 : 0;
}
void KPDF_exit_step() {
  // The extension starts the PDF library; without it there is nothing to shut down. The
  // start's use count ends with the library, so a later start initialises it again.
  if (gAcquireTable) PDFL_end();
}

namespace {
// True from registration until the exit handler starts, which keeps the step from being queued
// twice.
bool gExitStepRegistered = false;
}  // namespace

void KPDF_register_exit_step() {
  // Once per open: the exit runs the step and drops it, and the next open registers it again.
  if (gExitStepRegistered) return;
  gExitStepRegistered = true;
  KRN_add_exit_handler(
      [](std::intptr_t) {
        // Reset before the step runs, so the handler can be registered again from then on. The
        // lambda captures nothing and reaches the flag because it has namespace scope.
        gExitStepRegistered = false;
        KPDF_exit_step();
      },
      0, 0);
}

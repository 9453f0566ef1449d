// The placed-PDF tables the kernel plug-in exports: "_PDFEXT_AcquireSuite" (the document
// information, display images, thumbnails, caches, import and annotation count of placed PDF
// files) and "_PDFIN_AcquireSuite" (the running import's registered paints).
#include "pdfext_table.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "ZADaduBase/LWQExceptionMode.h"
#include "containers/kheap.h"
#include "document/settings.h"
#include "iobase/iob_xmp_extractor.h"
#include "model/ink.h"
#include "model/pdfext_table.h"
#include "model/xlib.h"
#include "odlquorpdf_halftone.h"
#include "odlquorpdf_settings.h"
#include "odlquorpdf_utils.h"
#include "pdfinfo.h"
#include "reuse/qx_messages.h"
#include "reuse/reuse_text.h"
#include "vuro/array_baseclass.h"
#include "vuro/vuro.h"

// The version list of this source, offered to the optional version registry.
#include <iobase/iob_version.h>
IOB_VERSION_LIST("QUOR_PDFEXT")
#include <iobase/iobase_version.h>

// The kernel reads the reference points of the block slot 6 copies at these places.
static_assert(sizeof(PDFINFO_DocInfo) == sizeof(PDFEXT_DOC_INFO_BLOCK));
static_assert(offsetof(PDFINFO_DocInfo, referencePointCount) == PDFEXT_DOC_INFO_POINT_COUNT_AT);
static_assert(offsetof(PDFINFO_DocInfo, referencePoints) == PDFEXT_DOC_INFO_POINTS_AT);

namespace {

// The folder part of a path ("" without one).
std::string FolderOf(const char* path) {
  const std::string p = path ? path : "";
  const std::size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

int Init(PDFEXT_TABLE*) {
  PDFINFO_Init();
  return 1;
}

int Release(OBJ*) { return 1; }

bool SameNoCase(const char* a, const char* b) { return reuse_strcmp_nocase(a ? a : "", b ? b : "") == 0; }

// The kernel ink of one ink record: process inks by the first letter of their name, inks
// without a book by their name alone, others by book and name (an empty book is the kernel's
// default book).
INK* KernelInk(const PDFINFO_Ink& r) {
  if (SameNoCase(r.book, "process")) {
    const char c = r.name[0];
    const char* process = c == 'C' || c == 'c'   ? "Cyan"
                          : c == 'M' || c == 'm' ? "Magenta"
                          : c == 'Y' || c == 'y' ? "Yellow"
                                                 : "Black";
    return INK_create_process(process);
  }
  if (r.noBook) return INK_create(nullptr, r.name);
  return INK_create(r.book[0] ? INKBOOK_find(r.book) : INKDB_default_book(), r.name);
}

// The ink type byte of a record's type word.
std::uint8_t InkType(const char* type) {
  if (!type || !*type) return INK_TYPE_UNSET;
  if (SameNoCase(type, "technical")) return INK_TYPE_TECHNICAL;
  if (SameNoCase(type, "opaque")) return INK_TYPE_OPAQUE;
  if (SameNoCase(type, "varnish")) return INK_TYPE_VARNISH;
  return INK_TYPE_NORMAL;  // "omask" (with the omask mark) and any other word
}

// The record's own values on the kernel ink: display colour (inks without a book colour), CMYK
// equivalent, type, screen, printing method, and the mark of a placed file's ink.
void ApplyInkRecord(INK* ink, const PDFINFO_Ink& r) {
  if (!ink->book) INK_set_rgb_percent(ink, r.rgb[0] * 100, r.rgb[1] * 100, r.rgb[2] * 100);
  if (r.hasCmyk) {
    for (int i = 0; i < 4; ++i) ink->cmyk[i] = static_cast<float>(r.cmyk[i]);
    ink->colour_flags |= INK_CMYK_VALID;
  }
  // The omask mark (printed in registration only) is the record's alone.
  ink->colour_flags &= ~INK_REG_ONLY;
  ink->type = InkType(r.type);
  if (SameNoCase(r.type, "omask")) ink->colour_flags |= INK_REG_ONLY;
  if (r.frequency != 0) {
    ink->lineature = r.frequency;
    ink->angle = r.angle;
    ink->dot_shape = r.dotShape[0] ? DOTSHAPE_from_name(0, r.dotShape) : 0;
  } else {
    ink->lineature = -1;
    ink->angle = -1;
    ink->dot_shape = -1;
  }
  INK_set_method(ink, r.printingMethod);
  ink->state |= INK_IMAGE;
}

void FreeFileInks(XLIB* x) {
  if (x->file_inks)
    for (int i = 0; i < x->ink_count; ++i)
      if (x->file_inks[i]) INK_free(&x->file_inks[i]);
  KRN_free(x->file_inks);
  x->file_inks = nullptr;
}

int ReadDocInfo(OBJ* placed) {
  if (!placed) return 0;
  XLIB* x = reinterpret_cast<XLIB*>(placed);
  PDFINFO_DocInfo* info = nullptr;
  if (!x->path[0] || !PDFINFO_GetHeaderChecked(x->path, &info) || !info) return 0;
  x->file_kind = info->kind;
  x->version = info->nativeVersion;
  // The geometry of the selected page (its printed number among the page numbers), else the
  // record's current page.
  PDFINFO_PageGeometry g = info->geometry;
  const std::int32_t position = PDFEXT_PhysicalPage(info->pageNumbers, info->pageCount, x->page);
  if (position > 0 && info->pageGeometries)  // the table's pages are 0-based indices
    if (const PDFINFO_PageGeometryRange* entry = PRT_find(info->pageGeometries, position - 1))
      g = PDFINFO_EntryGeometry(entry);
  x->trim = LWQ_FBox{0, static_cast<float>(g.width), 0, static_cast<float>(g.height)};
  x->bleed = LWQ_FBox{static_cast<float>(-g.leftMargin), static_cast<float>(g.width + g.rightMargin),
                      static_cast<float>(-g.topMargin), static_cast<float>(g.height + g.bottomMargin)};
  x->origin_x = static_cast<float>(-g.trimX);
  x->origin_y = static_cast<float>(g.trimY + g.height);
  x->user_unit = info->userUnit;
  x->spread = info->readerSpreads;
  const std::int32_t pages = info->pageCount > 0 && info->pageNumbers ? info->pageCount : 0;
  KRN_free(x->page_numbers);
  x->page_numbers =
      static_cast<std::int32_t*>(KRN_calloc(sizeof(std::int32_t) * static_cast<std::size_t>(pages > 0 ? pages : 1)));
  if (pages > 0)
    std::memcpy(x->page_numbers, info->pageNumbers, sizeof(std::int32_t) * static_cast<std::size_t>(pages));
  x->page_count = pages;
  XLIB_clear_pdf_tables(placed);
  if (info->pageGeometries) x->page_geometry_table = PRT_retain(info->pageGeometries);
  if (info->pageInks) x->page_ink_table = PRT_retain(info->pageInks);

  PDFEXT_SetPlacedInks(placed, info->inks, info->inkCount);
  x->settings = info->settings ? NVL_copy(info->settings) : nullptr;
  // The output-profile name, cut to the field with its terminator.
  const char* profile = info->hasOutputProfile ? info->outputProfile : "";
  const std::size_t length = strnlen(profile, sizeof x->print_process - 1);
  std::memcpy(x->print_process, profile, length);
  x->print_process[length] = 0;
  x->drumvex_version = info->drumvexVersion;
  return 1;
}

int ImportPage(OBJ* placed) {
  if (!placed) return 0;
  const XLIB* x = reinterpret_cast<const XLIB*>(placed);
  VURO_Object* options = VURO_New(VURO_DictClass());
  if (!options) return 0;
  auto putInt = [&](const char* key, std::int32_t v) { VURO_DiPutStringKey(options, &v, kVURO_Integer, key); };
  if (x->file_kind == PDFINFO_KIND_PDF) {
    // The kernel's colour conversion and default halftone, when it holds them, go with the
    // import (by reference: they stay the kernel's).
    if (VURO_Object* colour = IO_object_setting("COLORMGT"))
      VURO_DiPutStringKey(options, colour, kVURO_Object, "PDF_COLORMGT");
    if (VURO_Object* halftone = IO_object_setting("DEFAULTHALFTONE"))
      VURO_DiPutStringKey(options, halftone, kVURO_Object, "PDF_DEFAULTHALFTONE");
    putInt("ODLQUORPDF_PREFER_INTERNAL_CT", 2);
  }
  const std::string folder = FolderOf(x->path);
  VURO_DiPutStringKey(options, folder.c_str(), kVURO_StringCopy, "QUOR_OUTDIR");
  const std::int32_t position = PDFEXT_PhysicalPage(x->page_numbers, x->page_count, x->page);
  if (position > 0) {
    putInt("PDF_PAGE", position);
    std::int32_t on = 1;
    VURO_DiPutStringKey(options, &on, kVURO_Boolean, "PDF_PHYSICALPAGESELECTION");
  }
  putInt("PDF_NONPRINTABLE", 1);
  putInt("ODLQUORPDF_IGNORELAYERS", 1);
  putInt("PDF_MAXIMUMSUPPORTEDPDFNVERSION", 300);
  putInt("ODLQUORPDF_ACCEPT_PDF", 1);
  const int status = ODLQUORPDF_ImportFile(x->path, options);
  VURO_Destruct(options);
  return status;
}

// The document's information without the walk over its pages (no page tables, the inks of the
// output intent only, unless an earlier read took the whole): what the kernel's and the
// builder's callers read of it (validity, producer, reference points, settings, whether the
// output intent gives the inks), at a cost that does not grow with the pages. A caller that
// needs the pages' inks asks PDFINFO_GetHeader for them.
int CopyDocInfo(const char* path, PDFEXT_DOC_INFO_BLOCK* block) {
  if (!path || !*path || !block) return 0;
  PDFINFO_DocInfo* info = nullptr;
  if (!PDFINFO_GetDocumentHeaderChecked(path, &info)) return 0;
  std::memcpy(block, info, sizeof(PDFINFO_DocInfo));
  return 1;
}

int GetInfoValue(const char* path) {
  LWQ_PushExceptionMode(0);
  const std::int32_t type = PDFINFO_FileType(path);
  int answer = type;
  if (type == PDFINFO_TYPE_PDF) {
    PDFINFO_DocInfo* info = nullptr;
    answer = PDFINFO_GetDocumentHeaderChecked(path, &info) ? info->kind : -1;
  }
  LWQ_PopExceptionMode();
  return answer;
}

std::uint32_t* Thumbnail(const char* path, std::int32_t selector, std::int32_t* rows, std::int32_t* columns,
                         std::int32_t embeddedOnly) {
  PDFINFO_Thumbnail* t = nullptr;
  if (PDFINFO_GetThumbnailChecked(path, selector, &t)) {
    if (rows) *rows = t->rows;
    if (columns) *columns = t->columns;
    return reinterpret_cast<std::uint32_t*>(t->pixels);
  }
  if (embeddedOnly) return nullptr;
  std::int32_t r = 0, c = 0, stride = 0;
  std::uint8_t* pixels = nullptr;
  if (!PDFINFO_RenderThumbnail200(path, selector, &r, &c, &pixels, &stride)) return nullptr;
  auto* out = static_cast<std::uint32_t*>(std::malloc(static_cast<std::size_t>(r) * static_cast<std::size_t>(c) * 4));
  if (out)
    for (std::int32_t y = 0; y < r; ++y)
      PDFINFO_RgbToARGB(pixels + static_cast<std::size_t>(stride) * static_cast<std::size_t>(y),
                        out + static_cast<std::size_t>(y) * static_cast<std::size_t>(c), c);
  std::free(pixels);
  if (!out) return nullptr;
  if (rows) *rows = r;
  if (columns) *columns = c;
  return out;
}

std::int32_t SetThumbnailCacheSize(std::int32_t capacity) {
  const std::int32_t previous = PDFINFO_ThumbnailCapacity();
  PDFINFO_SetThumbnailCapacity(capacity);
  return previous;
}

void FreeCache() { PDFINFO_FlushThumbnails(); }

int ConvertToOutDir(const char* path, VURO_Object* options) {
  // The options must be given: without them there is nowhere to put the folder.
  if (!options || !path) return 0;
  const std::string folder = FolderOf(path);
  VURO_DiPutStringKey(options, folder.c_str(), kVURO_StringCopy, "QUOR_OUTDIR");
  return ODLQUORPDF_ImportFile(path, options);
}

int CountAnnotations(const char* path, std::int32_t* count) { return PDFINFO_CountAnnotations(path, count); }

PAINT_HANDLE* FindRegisteredPaint(std::int32_t index, void*, void* a, void* b) {
  ODL_TQUORPDF* builder = ODLQUORPDF_RunningBuilder();
  if (!builder) return nullptr;
  return ODLQUORPDF_FindPaint(builder, index, a, b);
}

template <class Fn>
PDFEXT_Slot Slot(Fn fn) {
  return reinterpret_cast<PDFEXT_Slot>(fn);
}

}  // namespace

void PDFEXT_SetPlacedInks(OBJ* placed, const PDFINFO_Ink* records, std::int32_t count) {
  if (!placed) return;
  XLIB* x = reinterpret_cast<XLIB*>(placed);
  FreeFileInks(x);
  const std::int32_t inks = count > 0 && records ? count : 0;
  x->file_inks = static_cast<INK**>(KRN_calloc(sizeof(INK*) * static_cast<std::size_t>(inks > 0 ? inks : 1)));
  x->ink_count = inks;
  bool warned = false;
  for (std::int32_t i = 0; i < inks; ++i) {
    const PDFINFO_Ink& r = records[i];
    INK* ink = KernelInk(r);
    if (!ink) continue;
    // A book-less ink the colour database gives no CMYK equivalent for, and the record none
    // either: told once per document.
    if (r.noBook && !r.hasCmyk && !(ink->colour_flags & INK_CMYK_VALID) && !warned) {
      warned = true;
      QX_MessageWarning("Missing CMYK information for %s\n", r.name);
    }
    ApplyInkRecord(ink, r);
    x->file_inks[i] = ink;
  }
}

std::int32_t PDFEXT_PhysicalPage(const std::int32_t* numbers, std::int32_t count, std::int32_t selected) {
  if (!numbers || selected <= 0) return 0;
  for (std::int32_t i = 0; i < count; ++i)
    if (numbers[i] == selected) return i + 1;
  return 0;
}

int PDFEXT_ConvertToOutDir(const char* path, VURO_Object* options) { return ConvertToOutDir(path, options); }

// The slots under their own names.
int PDFEXT_Init(PDFEXT_TABLE* table) { return Init(table); }
int PDFEXT_Release(OBJ* placed) { return Release(placed); }
int PDFEXT_ReadDocInfo(OBJ* placed) { return ReadDocInfo(placed); }
int PDFEXT_ImportPage(OBJ* placed) { return ImportPage(placed); }
int PDFEXT_CopyDocInfo(const char* path, PDFEXT_DOC_INFO_BLOCK* block) { return CopyDocInfo(path, block); }
int PDFEXT_GetInfoValue(const char* path) { return GetInfoValue(path); }
std::uint32_t* PDFEXT_Thumbnail(const char* path, std::int32_t selector, std::int32_t* rows, std::int32_t* columns,
                                std::int32_t embeddedOnly) {
  return Thumbnail(path, selector, rows, columns, embeddedOnly);
}
std::int32_t PDFEXT_SetThumbnailCacheSize(std::int32_t capacity) { return SetThumbnailCacheSize(capacity); }
void PDFEXT_FreeCache() { FreeCache(); }
int PDFEXT_CountAnnotations(const char* path, std::int32_t* count) { return CountAnnotations(path, count); }
PAINT_HANDLE* PDFIN_FindRegisteredPaint(std::int32_t index, void* ignored, void* a, void* b) {
  return FindRegisteredPaint(index, ignored, a, b);
}

extern "C" __attribute__((visibility("default"))) PDFEXT_TABLE* _PDFEXT_AcquireSuite() {
  static PDFEXT_TABLE table;
  table = PDFEXT_TABLE{};
  table.slots[PDFEXT_SLOT_INIT] = Slot(&PDFEXT_Init);
  table.slots[PDFEXT_SLOT_RELEASE] = Slot(&PDFEXT_Release);
  table.slots[PDFEXT_SLOT_READ_DOC_INFO] = Slot(&PDFEXT_ReadDocInfo);
  table.slots[PDFEXT_SLOT_IMPORT_PAGE] = Slot(&PDFEXT_ImportPage);
  table.slots[PDFEXT_SLOT_PREVIEW_RGB] = Slot(&PDFEXT_PreviewRGB);
  table.slots[PDFEXT_SLOT_PREVIEW_SEPARATIONS] = Slot(&PDFEXT_PreviewSeparations);
  table.slots[PDFEXT_SLOT_COPY_DOC_INFO] = Slot(&PDFEXT_CopyDocInfo);
  table.slots[PDFEXT_SLOT_GET_INFO_VALUE] = Slot(&PDFEXT_GetInfoValue);
  table.slots[PDFEXT_SLOT_THUMBNAIL] = Slot(&PDFEXT_Thumbnail);
  table.slots[PDFEXT_SLOT_SET_THUMBNAIL_CACHE_SIZE] = Slot(&PDFEXT_SetThumbnailCacheSize);
  table.slots[PDFEXT_SLOT_FREE_CACHE] = Slot(&PDFEXT_FreeCache);
  table.slots[PDFEXT_SLOT_CONVERT_TO_OUTDIR] = Slot(&PDFEXT_ConvertToOutDir);
  table.slots[PDFEXT_SLOT_COUNT_ANNOTATIONS] = Slot(&PDFEXT_CountAnnotations);
  return &table;
}

extern "C" __attribute__((visibility("default"))) PDFIN_TABLE* _PDFIN_AcquireSuite() {
  static PDFIN_TABLE table;
  table.findRegisteredPaint = &PDFIN_FindRegisteredPaint;
  return &table;
}

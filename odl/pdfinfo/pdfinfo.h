// Document information of placed PDF files: the records that cross the placed-PDF table byte
// for byte, the three process-wide caches keyed by file name (document information, separations
// previews and thumbnails of single pages), and the readers that fill them from a PDF through
// the PDF library, from the maker's job metadata, or from the image ticket of file-type
// detection. Everything here runs on one thread (the one that started the PDF library) and is
// not locked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "containers/egenlist.h"
#include "geometry/pagelist.h"

// ------------------------------------------------------------------------------ records
// Lengths in millimetres. The boxes are given in a frame whose origin is the top-left corner of
// the trim box, x to the right and y downward.
struct PDFINFO_PageGeometry {
  double height;        // trim height
  double width;         // trim width
  double topMargin;     // media top minus trim top
  double bottomMargin;  // trim bottom minus media bottom
  double leftMargin;    // trim left minus media left
  double rightMargin;   // media right minus trim right
  double trimX;         // trim left in the page's default space
  double trimY;         // trim bottom in the page's default space
  std::uint8_t hasBleed, hasCrop, hasArt;
  std::uint8_t reserved0;
  float bleed[4];  // left, right, top, bottom
  float crop[4];
  float art[4];
  std::uint8_t reserved1[4];
};
static_assert(sizeof(PDFINFO_PageGeometry) == 120);
static_assert(offsetof(PDFINFO_PageGeometry, hasBleed) == 64);
static_assert(offsetof(PDFINFO_PageGeometry, bleed) == 68);
static_assert(offsetof(PDFINFO_PageGeometry, crop) == 84);
static_assert(offsetof(PDFINFO_PageGeometry, art) == 100);
// The page-geometry table keeps the record in the kernel's page-size entries, whose first six
// values are the same sizes and margins.
static_assert(sizeof(PDFINFO_PageGeometry) == sizeof(PAGE_GEOMETRY));

// All texts terminated and cut to 63 characters.
struct PDFINFO_Ink {
  char name[64];        // the ink's name for the kernel
  char sourceName[64];  // the name as the document spells it
  char book[64];        // "process", a colour-book name, or empty
  std::int32_t noBook;
  char dotShape[64];
  char type[64];  // "", "technical", "opaque", "varnish", "omask", ...
  char printingMethod[64];
  std::uint8_t reserved0[4];
  double rgb[3];     // 0..1
  double frequency;  // 0 or -1 when none
  double angle;      // -1 when none
  std::uint8_t hasCmyk;
  std::uint8_t reserved1[7];
  double cmyk[4];
};
static_assert(sizeof(PDFINFO_Ink) == 472);
static_assert(offsetof(PDFINFO_Ink, noBook) == 192);
static_assert(offsetof(PDFINFO_Ink, dotShape) == 196);
static_assert(offsetof(PDFINFO_Ink, printingMethod) == 324);
static_assert(offsetof(PDFINFO_Ink, rgb) == 392);
static_assert(offsetof(PDFINFO_Ink, hasCmyk) == 432);
static_assert(offsetof(PDFINFO_Ink, cmyk) == 440);

// Entries of the two page-range tables (the kernel's counted page lists): the ink numbers are
// 1-based positions in the record's inks; a geometry entry's PAGE_GEOMETRY holds a
// PDFINFO_PageGeometry (PDFINFO_EntryGeometry reads it).
using PDFINFO_PageInkRange = PAGERANGE_ENTRY;
using PDFINFO_PageGeometryRange = PAGESIZE_ENTRY;

struct PDFINFO_DocInfo {
  std::int32_t valid;          // 1 when the information was read
  std::int32_t nativeVersion;  // the job metadata's schema version; 0 otherwise
  std::int32_t kind;           // 19 read from the PDF or the ticket, 17 from the job metadata
  std::uint8_t reserved0[4];
  PDFINFO_PageGeometry geometry;  // of the current page
  std::int32_t pageCount;
  std::uint8_t reserved1[4];
  std::int32_t* pageNumbers;  // [pageCount] printed page numbers; owned
  std::int32_t reserved2;
  std::int32_t readerSpreads;
  std::int32_t inkCount;
  std::uint8_t reserved3[4];
  PDFINFO_Ink* inks;      // [inkCount]; owned
  PAGES* pageInks;        // counted reference, or null
  PAGES* pageGeometries;  // counted reference, or null
  std::int32_t inksFromOutputIntent;
  std::uint8_t reserved4[4];
  char* xmpText;  // owned, or null
  NVL* settings;  // owned, or null
  std::int32_t referencePointCount;
  std::uint8_t reserved5[4];
  double* referencePoints;  // [2 * referencePointCount]; owned
  std::uint8_t hasOutputProfile;
  char outputProfile[259];
  std::int32_t drumvexVersion;
  std::int32_t pdfVersion;  // major * 100 + minor
  std::uint8_t reserved6[4];
  double userUnit;
  std::uint8_t metadataFlagA;
  std::uint8_t metadataFlagB;
  std::uint8_t reserved7[2];
  std::int32_t producerClass;  // 0, 1 or 2
  std::uint8_t producedByRavelle;
  std::uint8_t producedByPlentor;
  std::uint8_t reserved8[6];
};
static_assert(sizeof(PDFINFO_DocInfo) == 528);
static_assert(offsetof(PDFINFO_DocInfo, geometry) == 16);
static_assert(offsetof(PDFINFO_DocInfo, pageCount) == 136);
static_assert(offsetof(PDFINFO_DocInfo, pageNumbers) == 144);
static_assert(offsetof(PDFINFO_DocInfo, readerSpreads) == 156);
static_assert(offsetof(PDFINFO_DocInfo, inkCount) == 160);
static_assert(offsetof(PDFINFO_DocInfo, inks) == 168);
static_assert(offsetof(PDFINFO_DocInfo, pageInks) == 176);
static_assert(offsetof(PDFINFO_DocInfo, pageGeometries) == 184);
static_assert(offsetof(PDFINFO_DocInfo, inksFromOutputIntent) == 192);
static_assert(offsetof(PDFINFO_DocInfo, xmpText) == 200);
static_assert(offsetof(PDFINFO_DocInfo, settings) == 208);
static_assert(offsetof(PDFINFO_DocInfo, referencePointCount) == 216);
static_assert(offsetof(PDFINFO_DocInfo, referencePoints) == 224);
static_assert(offsetof(PDFINFO_DocInfo, hasOutputProfile) == 232);
static_assert(offsetof(PDFINFO_DocInfo, outputProfile) == 233);
static_assert(offsetof(PDFINFO_DocInfo, drumvexVersion) == 492);
static_assert(offsetof(PDFINFO_DocInfo, pdfVersion) == 496);
static_assert(offsetof(PDFINFO_DocInfo, userUnit) == 504);
static_assert(offsetof(PDFINFO_DocInfo, metadataFlagA) == 512);
static_assert(offsetof(PDFINFO_DocInfo, producerClass) == 516);
static_assert(offsetof(PDFINFO_DocInfo, producedByRavelle) == 520);

inline constexpr int kPDFINFO_MaxChannels = 64;

// One separations preview of one page: pixels rows x columns x channels bytes (the channels of
// a pixel together, rows top first), alpha rows x columns bytes or null; all owned.
struct PDFINFO_Preview {
  std::int32_t valid;
  std::int32_t rows;
  std::int32_t columns;
  std::int32_t channels;
  std::int32_t bitsPerComponent;
  char* channelNames[kPDFINFO_MaxChannels];
  std::uint8_t* pixels;
  std::uint8_t* alpha;
};
static_assert(sizeof(PDFINFO_Preview) == 552);
static_assert(offsetof(PDFINFO_Preview, bitsPerComponent) == 16);
static_assert(offsetof(PDFINFO_Preview, channelNames) == 24);
static_assert(offsetof(PDFINFO_Preview, pixels) == 536);
static_assert(offsetof(PDFINFO_Preview, alpha) == 544);

// One thumbnail of one page: format 1 grey (a byte a pixel), 3 RGB (three bytes), 4 one 32-bit
// value 0xFFRRGGBB a pixel. The pixels are owned.
struct PDFINFO_Thumbnail {
  std::int32_t valid;
  std::int32_t rows;
  std::int32_t columns;
  std::int32_t format;
  std::uint8_t* pixels;
};
static_assert(sizeof(PDFINFO_Thumbnail) == 24);
static_assert(offsetof(PDFINFO_Thumbnail, format) == 12);
static_assert(offsetof(PDFINFO_Thumbnail, pixels) == 16);

// File types.
enum : std::int32_t {
  PDFINFO_TYPE_UNREADABLE = -1,
  PDFINFO_TYPE_OTHER = 0,
  PDFINFO_TYPE_PS = 12,
  PDFINFO_TYPE_PDF = 19
};
// Record kinds.
enum : std::int32_t { PDFINFO_KIND_JOBMETA = 17, PDFINFO_KIND_PDF = 19 };

// ------------------------------------------------------------------ module and caches
void PDFINFO_Init();
// The kernel's exit handler: drops the detection core and every cache entry and undoes the
// library's start; the text of the library's stop (null while it was started). A later
// PDFINFO_Init initialises the module again.
const char* PDFINFO_ExitHandler();

// Never null; owned by the cache until its entry is dropped, refreshed, completed or flushed.
PDFINFO_DocInfo* PDFINFO_GetHeader(const char* path);
int PDFINFO_GetHeaderChecked(const char* path, PDFINFO_DocInfo** info);
// The information of the document without the walk over its pages (PDFINFO_ReadDocumentHeader),
// so that its cost does not grow with the page count; an entry already read whole is given
// whole. A later PDFINFO_GetHeader completes the entry in place (the record's owned blocks
// are then new).
PDFINFO_DocInfo* PDFINFO_GetDocumentHeader(const char* path);
int PDFINFO_GetDocumentHeaderChecked(const char* path, PDFINFO_DocInfo** info);
PDFINFO_Preview* PDFINFO_GetPreview(const char* path, std::int32_t page);
int PDFINFO_GetPreviewChecked(const char* path, std::int32_t page, PDFINFO_Preview** preview);
// Null when the selector names no page. The checked form also turns the pixels into format 4.
PDFINFO_Thumbnail* PDFINFO_GetThumbnail(const char* path, std::int32_t selector);
int PDFINFO_GetThumbnailChecked(const char* path, std::int32_t selector, PDFINFO_Thumbnail** thumbnail);
// Selector above 0: a 1-based physical page; 0 the first page; -n the page printed n. The
// 1-based physical page, 0 when none.
std::int32_t PDFINFO_PageIndex(const char* path, std::int32_t selector);

void PDFINFO_FlushHeaders();
void PDFINFO_FlushPreviews();
void PDFINFO_FlushThumbnails();
void PDFINFO_FlushAll();
// The thumbnail cache's capacity (4 by default); values below 1 are taken as 1. Entries beyond
// a lowered capacity are dropped at the next miss.
void PDFINFO_SetThumbnailCapacity(std::int32_t capacity);
std::int32_t PDFINFO_ThumbnailCapacity();
// Entries held (tests and diagnostics).
int PDFINFO_HeaderCount();
int PDFINFO_PreviewCount();
int PDFINFO_ThumbnailCount();

// The modification time of the file in seconds, cut to 32 bits; 0 when it cannot be examined.
std::int32_t PDFINFO_FileStamp(const char* path);

void PDFINFO_ClearDocInfo(PDFINFO_DocInfo* info);
// Sets the page count and gives the record a new, unfilled page-number array of that size (the
// count 0 when it cannot be had or the count is below 1).
void PDFINFO_SetPageCount(PDFINFO_DocInfo* info, std::int32_t pages);
void PDFINFO_ClearPreview(PDFINFO_Preview* preview);
void PDFINFO_ClearThumbnail(PDFINFO_Thumbnail* thumbnail);
// The geometry a page-geometry entry holds.
PDFINFO_PageGeometry PDFINFO_EntryGeometry(const PDFINFO_PageGeometryRange* entry);
// Adds pages first..last with the geometry to a page-geometry table.
PDFINFO_PageGeometryRange* PDFINFO_AddGeometryRange(PAGES* table, std::int32_t first, std::int32_t last,
                                                    const PDFINFO_PageGeometry& geometry);

// A printf-style trace line on standard output while PDFEXT_TRACE is a non-zero number (read at
// the first call); the characters written.
int PDFINFO_Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The trace level (PDFEXT_TRACE), read on first use after PDFINFO_ReadSettings.
int PDFINFO_TraceLevel();
// Whether PDFINFO_USE_FTD and PDFINFO_TIMINGS are on (read by PDFINFO_Init).
bool PDFINFO_UseFtd();
bool PDFINFO_Timings();
// Tests: reads the three settings again from the environment (the trace level at the next trace).
void PDFINFO_ReadSettings();

// --------------------------------------------------------------------------- readers
std::int32_t PDFINFO_FileType(const char* path);
// Fills whichever records are given (each may be null); page 1-based, 0 the first.
void PDFINFO_ReadFile(const char* path, std::int32_t page, PDFINFO_DocInfo* info, PDFINFO_Preview* preview,
                      PDFINFO_Thumbnail* thumbnail);
// The record PDFINFO_ReadFile fills, less what the walk over the pages gives: from the PDF
// itself, the page count, the first page's geometry and user unit, the page numbers and the
// output intent's inks, with no page-geometry or page-ink table and no colorants of the pages
// (from the job metadata or the detection core, the whole record).
void PDFINFO_ReadDocumentHeader(const char* path, PDFINFO_DocInfo* info);
// Geometry table and page numbers only, from the PDF itself.
void PDFINFO_HeaderQuick(const char* path, PDFINFO_DocInfo* info);
// The annotation count of the markup kinds over every page; 1 when above 0 (count untouched
// when the file is no readable PDF).
int PDFINFO_CountAnnotations(const char* path, std::int32_t* count);

// From the job metadata (an XMP packet); 1 when the information was taken from it.
int PDFINFO_HeaderFromXMP(const char* text, PDFINFO_DocInfo* info);

// File-type detection (PDFINFO_USE_FTD): the module's detection core (null while the setting
// is off or no detection could be made).
class IOB_TImageTicket;
class FTD_TCore;
FTD_TCore* PDFINFO_FtdCore();
int PDFINFO_HeaderFromFTD(const char* path, std::int32_t pageIndex, PDFINFO_DocInfo* info);
bool PDFINFO_HeaderFromTicket(IOB_TImageTicket& ticket, PDFINFO_DocInfo* info);

// ------------------------------------------------------------------------ display images
// Pages drawn by the PDF library's page drawer: 8-bit RGB rows of rowBytes bytes on white, the
// box (a rectangle of the page's default space; null: its media box) turned by the page's
// rotation filling the raster; the pixels are a new block the caller frees with free(). 1 when
// rendered, 0 on a library error, no memory or bad sizes.
struct PDPageRec;
struct ASFixedRect;
int PDFINFO_RenderToMemory(PDPageRec* page, const ASFixedRect* box, std::int32_t rows, std::int32_t columns,
                           std::uint8_t** pixels, std::int32_t* rowBytes);
// The 1-based page of the document at dpi, sized by its geometry's media box (the page-geometry
// table's entry, else the information's current geometry), both sizes truncated.
int PDFINFO_RenderPage(const char* path, const PDFINFO_DocInfo* info, std::int32_t pageIndex, double dpi,
                       std::int32_t* rows, std::int32_t* columns, std::uint8_t** pixels, std::int32_t* rowBytes);
// The page a selector names (PDFINFO_PageIndex) at 72 dpi, or with the longer side of its media
// box 200 pixels.
int PDFINFO_RenderPreview72(const char* path, std::int32_t selector, std::int32_t* rows, std::int32_t* columns,
                            std::uint8_t** pixels, std::int32_t* rowBytes);
int PDFINFO_RenderThumbnail200(const char* path, std::int32_t selector, std::int32_t* rows, std::int32_t* columns,
                               std::uint8_t** pixels, std::int32_t* rowBytes);
// count pixels of three bytes R, G, B into 0xFFRRGGBB values.
void PDFINFO_RgbToARGB(const std::uint8_t* rgb, std::uint32_t* argb, std::int32_t count);
// Grey (format 1) and RGB (3) pixels into one 0xFFRRGGBB value a pixel (format 4; the old block
// freed); true when the thumbnail holds 32-bit pixels.
bool PDFINFO_ThumbnailToARGB(PDFINFO_Thumbnail* thumbnail);
// Whether a preview channel's name denotes the kernel ink: the process inks by "cyan",
// "magenta", "yellow", "black"; others by their name, or "VELMORA " and a rest that begins with
// it (case ignored).
struct INK;
bool PDFINFO_MatchInkName(const INK* ink, const char* name);
// The RGB display image of a placed file's selected page: its embedded separations preview
// through the current separation mode, else the page rendered at 72 dpi (kind 19: one
// 0xFFRRGGBB value a pixel), sized as its media box; 1 when made (the caller owns the image).
struct OBJ;
struct ICT_Image;
int PDFEXT_PreviewRGB(OBJ* placed, void* resolution, ICT_Image** image, std::int32_t* rows, std::int32_t* columns,
                      std::int32_t* channels, std::int32_t* bits, std::int32_t* kind);
// Separations previews of placed files (o: the kernel's placed-file record). Maps the preview's
// channels to the placed file's inks by name (the page's inks first, then all, then an ink name
// with "_" and its duplicate number; else the first ink) and keeps the mapping in the placed
// file, marked default (is_default) when it is the default order; a plain order
// (PDFINFO_IsPlainChannelOrder) or no channels leave the placed file without a mapping.
void PDFINFO_MapPreviewChannels(OBJ* placed, const PDFINFO_Preview* preview);
// Whether a mapping may be replaced by the default order (see the distinct and technical inks).
bool PDFINFO_IsPlainChannelOrder(OBJ* placed, const std::int32_t* mapping, std::int32_t count);
// The RGB image (kind 19) of interleaved preview channels through the current separation mode:
// channels sharing a separation give their maximum, alpha multiplies; null when none was made.
ICT_Image* SoftMatchDevNPreview(OBJ* placed, const std::uint8_t* pixels, const std::uint8_t* alpha, std::int32_t rows,
                                std::int32_t columns, std::int32_t channels);
// The separations display image (kind 1, or 17 with the alpha plane last) of the placed file's
// embedded preview; 1 when made.
int PDFEXT_PreviewSeparations(OBJ* placed, void* resolution, ICT_Image** image, std::int32_t* rows,
                              std::int32_t* columns, std::int32_t* planes, std::int32_t* bits, std::int32_t* hasAlpha,
                              std::int32_t* kind);
// Installs this module's placed-PDF tables in the kernel (KPDF_set_tables) when none are
// installed yet (the kernel plug-in installs them at its start); called by PDFINFO_Init.
void PDFINFO_InstallDisplayImages();

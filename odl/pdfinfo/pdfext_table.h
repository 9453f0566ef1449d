// The placed-PDF tables of the kernel plug-in (their layout: model/pdfext_table.h).
#pragma once

#include <cstdint>

struct PDFEXT_TABLE;
struct PDFIN_TABLE;
struct VURO_Object;
struct OBJ;
struct PDFINFO_Ink;
struct PDFEXT_DOC_INFO_BLOCK;
struct PAINT_HANDLE;

// Process-wide tables, filled at every call; never null. Slots 7 and 8 are null.
extern "C" PDFEXT_TABLE* _PDFEXT_AcquireSuite();
extern "C" PDFIN_TABLE* _PDFIN_AcquireSuite();

// The 1-based position of the first page number equal to selected; 0 when selected is not
// above 0 or not among them.
std::int32_t PDFEXT_PhysicalPage(const std::int32_t* numbers, std::int32_t count, std::int32_t selected);
// The placed file's kernel inks, one per record in order (its earlier ones freed): process inks
// by the first letter of the name (C, M, Y, else black), inks without a book by name, others by
// book and name (an empty book: the kernel's default book); then the record's display colour
// (inks without a book colour), CMYK equivalent, type, screen (-1 each without a frequency) and
// printing method, and the placed-file ink mark. The first book-less ink without any CMYK
// equivalent gives the warning "Missing CMYK information for %s".
void PDFEXT_SetPlacedInks(OBJ* placed, const PDFINFO_Ink* records, std::int32_t count);
// Imports the file with the options after setting "QUOR_OUTDIR" to its folder; the import's
// status, 0 without options.
int PDFEXT_ConvertToOutDir(const char* path, VURO_Object* options);

// The slots of the two tables under their own names (slots 4 and 5, the display images, are
// PDFEXT_PreviewRGB and PDFEXT_PreviewSeparations of pdfinfo.h).
int PDFEXT_Init(PDFEXT_TABLE* table);
int PDFEXT_Release(OBJ* placed);
int PDFEXT_ReadDocInfo(OBJ* placed);
int PDFEXT_ImportPage(OBJ* placed);
int PDFEXT_CopyDocInfo(const char* path, PDFEXT_DOC_INFO_BLOCK* block);
int PDFEXT_GetInfoValue(const char* path);
std::uint32_t* PDFEXT_Thumbnail(const char* path, std::int32_t selector, std::int32_t* rows, std::int32_t* columns,
                                std::int32_t embeddedOnly);
std::int32_t PDFEXT_SetThumbnailCacheSize(std::int32_t capacity);
void PDFEXT_FreeCache();
int PDFEXT_CountAnnotations(const char* path, std::int32_t* count);
// The running import's paint under an index (null outside an import); a and b go with the
// builder's lookup.
PAINT_HANDLE* PDFIN_FindRegisteredPaint(std::int32_t index, void* ignored, void* a, void* b);

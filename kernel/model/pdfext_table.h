// The placed-PDF function tables the kernel plug-in exports by name: "_PDFEXT_AcquireSuite"
// gives 15 pointer slots for the kernel's placed-file objects (slots 7 and 8 stay null),
// "_PDFIN_AcquireSuite" one slot for code that runs inside an import. Plain function tables: no
// versions, no handles, integer results. The layout is fixed; readers address a slot by its
// index and cast it to the slot's signature below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct OBJ;
struct ICT_Image;
struct VURO_Object;
struct PAINT_HANDLE;

enum PDFEXT_SlotIndex : int {
  PDFEXT_SLOT_INIT = 0,
  PDFEXT_SLOT_RELEASE = 1,
  PDFEXT_SLOT_READ_DOC_INFO = 2,
  PDFEXT_SLOT_IMPORT_PAGE = 3,
  PDFEXT_SLOT_PREVIEW_RGB = 4,
  PDFEXT_SLOT_PREVIEW_SEPARATIONS = 5,
  PDFEXT_SLOT_COPY_DOC_INFO = 6,
  PDFEXT_SLOT_GET_INFO_VALUE = 9,
  PDFEXT_SLOT_THUMBNAIL = 10,
  PDFEXT_SLOT_SET_THUMBNAIL_CACHE_SIZE = 11,
  PDFEXT_SLOT_FREE_CACHE = 12,
  PDFEXT_SLOT_CONVERT_TO_OUTDIR = 13,
  PDFEXT_SLOT_COUNT_ANNOTATIONS = 14,
  PDFEXT_SLOT_COUNT = 15
};

using PDFEXT_Slot = void (*)();
struct PDFEXT_TABLE {
  PDFEXT_Slot slots[PDFEXT_SLOT_COUNT];
};

// The document information block slot 6 copies: 528 bytes in the layout of the PDF information
// reader. The kernel reads its reference points: their count (i32 at byte 216) and a pointer (at
// byte 224) to 2 x count doubles, x and y, which belongs to the header cache.
struct alignas(8) PDFEXT_DOC_INFO_BLOCK {
  unsigned char bytes[528];
};
inline constexpr std::size_t PDFEXT_DOC_INFO_POINT_COUNT_AT = 216;
inline constexpr std::size_t PDFEXT_DOC_INFO_POINTS_AT = 224;

// The signatures of the slots.
using PDFEXT_InitFn = int (*)(PDFEXT_TABLE* table);
using PDFEXT_ReleaseFn = int (*)(OBJ* placed);
using PDFEXT_ReadDocInfoFn = int (*)(OBJ* placed);
using PDFEXT_ImportPageFn = int (*)(OBJ* placed);
using PDFEXT_PreviewRGBFn = int (*)(OBJ* placed, void* resolution, ICT_Image** image, std::int32_t* rows,
                                    std::int32_t* columns, std::int32_t* channels, std::int32_t* bits,
                                    std::int32_t* kind);
using PDFEXT_PreviewSeparationsFn = int (*)(OBJ* placed, void* resolution, ICT_Image** image, std::int32_t* rows,
                                            std::int32_t* columns, std::int32_t* planes, std::int32_t* bits,
                                            std::int32_t* hasAlpha, std::int32_t* kind);
using PDFEXT_CopyDocInfoFn = int (*)(const char* path, PDFEXT_DOC_INFO_BLOCK* block);
using PDFEXT_GetInfoValueFn = int (*)(const char* path);
using PDFEXT_ThumbnailFn = std::uint32_t* (*)(const char* path, std::int32_t selector, std::int32_t* rows,
                                              std::int32_t* columns, std::int32_t embeddedOnly);
using PDFEXT_SetThumbnailCacheSizeFn = std::int32_t (*)(std::int32_t capacity);
using PDFEXT_FreeCacheFn = void (*)();
using PDFEXT_ConvertToOutDirFn = int (*)(const char* path, VURO_Object* options);
using PDFEXT_CountAnnotationsFn = int (*)(const char* path, std::int32_t* count);

// The reference points of a copied block: their count (0 without points) and, through points,
// the block's array.
inline std::int32_t PDFEXT_doc_info_points(const PDFEXT_DOC_INFO_BLOCK& block, const double** points) {
  std::int32_t count = 0;
  const double* xy = nullptr;
  std::memcpy(&count, block.bytes + PDFEXT_DOC_INFO_POINT_COUNT_AT, sizeof count);
  std::memcpy(&xy, block.bytes + PDFEXT_DOC_INFO_POINTS_AT, sizeof xy);
  if (count <= 0 || !xy) {
    count = 0;
    xy = nullptr;
  }
  if (points) *points = xy;
  return count;
}

// A slot as its signature (null when the table or the slot is missing).
template <class Fn>
inline Fn PDFEXT_slot(const PDFEXT_TABLE* table, PDFEXT_SlotIndex index) {
  return table ? reinterpret_cast<Fn>(table->slots[index]) : nullptr;
}

// The PDFIN table: the paint the running import registered under an index (a and b go to the
// builder's message call only).
using PDFIN_FindRegisteredPaintFn = PAINT_HANDLE* (*)(std::int32_t index, void* ignored, void* a, void* b);
struct PDFIN_TABLE {
  PDFIN_FindRegisteredPaintFn findRegisteredPaint;
};

using PDFEXT_AcquireSuiteFn = PDFEXT_TABLE* (*)();
using PDFIN_AcquireSuiteFn = PDFIN_TABLE* (*)();

// The suites the kernel plug-in publishes for the other plug-ins, as they acquire them by name
// and version: "QD InkBook Suite" 4 (the colour database's ink books) and "QD Quor QD Suite" 1
// (the cloud client, whose procedures are those of VelmoraLIVESuite.h).
#pragma once

#include "qxhost/ai_types.h"
#include "zrw_colors.h"

constexpr const char* kQDInkBookSuite = "QD InkBook Suite";
constexpr ASInt32 kQDInkBookSuiteVersion = 4;
constexpr const char* kQDQuorQDSuite = "QD Quor QD Suite";
constexpr ASInt32 kQDQuorQDSuiteVersion = 1;

// A place in a book: book index (flat index over the book lists), page, column and row, each
// counted from 0; -1 marks an invalid field.
struct VornInkHandle {
  ASInt32 book = -1;
  ASInt32 page = -1;
  ASInt32 column = -1;
  ASInt32 row = -1;
};

// The colour of an ink: device RGB (0..1) and Lab, each with its valid flag.
struct VornInkColorRecord {
  double device[3] = {-1, -1, -1};
  double lab[3] = {0, 0, 0};
  ASUInt8 deviceValid = 0;
  ASUInt8 labValid = 0;
};

// The 29 procedures in slot order.
struct VornInkBookSuite {
  ASInt32 (*CountBooks)();
  const ASUnicode* (*GetBookUnicodeName)(ASInt32 book);
  const char* (*GetBookName)(ASInt32 book);
  ASInt32 (*FindBook)(const char* bookName);
  ASInt32 (*GetBookRowCount)(ASInt32 book);
  ASInt32 (*GetBookColumnCount)(ASInt32 book);
  ASInt32 (*GetBookPageCount)(ASInt32 book);
  AIBoolean (*FindInkPosition)(ASInt32 book, const ASUnicode* text, ASInt32* page, ASInt32* column, ASInt32* row,
                               ASInt32* start);
  ASInt32 (*FindInk)(ASInt32 book, const char* colourName, VornInkHandle* ink);
  const ASUnicode* (*GetInkUnicodeName)(const VornInkHandle* ink);
  const char* (*GetInkName)(const VornInkHandle* ink);
  ASInt32 (*IsInkValueAboveLimit)(const VornInkHandle* ink);
  const VornInkColorRecord* (*GetInkColorRecord)(const VornInkHandle* ink);
  AIBoolean (*ConvertInkColor)(const VornInkHandle* ink, const char* kind, void* values);
  ASInt32 (*FindBookOfColorInDocument)(const char* colourName, char* bookOut, char* colourOut);
  // The colour library's name of procedure 14.
  ASInt32 FindBookOfColorPreferNamed(const char* colourName, char* bookOut, char* colourOut) const {
    return FindBookOfColorInDocument(colourName, bookOut, colourOut);
  }
  ASInt32 (*TranslateBookName)(const char* bookName, const char* colourName, char* out);
  AIBoolean (*GetClassicColor)(const char* bookName, const char* colourName, AIColor* colour, AIBoolean* process,
                               AISwatchRef* swatch);
  AISwatchRef (*MakeHostCustomColor)(const VornInkHandle* ink, AISwatchRef swatch);
  AISwatchRef (*CreateHostSwatch)(const VornInkHandle* ink);
  AIBoolean (*GetHostSpotColor)(const VornInkHandle* ink, ZRW_CustomColorRecord* record);
  AIBoolean (*FindClosestInks)(ASInt32 book, double l, double a, double b, ASInt32 method, ASInt32 maxCount,
                               VornInkHandle* inks, double* differences);
  const char* const* (*GetDeltaEMethodNames)(ASInt32* count);
  AIBoolean (*GetColorWorkingCMYK)(const char* colourName, double* cmyk, AIBoolean* flag);
  ASInt32 (*IsScLayoutBook)(ASInt32 book);
  AIBoolean (*GetBookUnicodeNameOfColor)(const char* colourName, ASUnicode* out, ASInt32 length);
  ASInt32 (*FindBookOfColor)(const char* colourName, char* bookOut, char* colourOut);
  ASInt32 (*GetProcessInk)(const char* colourName, char* out, ASInt32 length, AIBoolean* isGuid, ASInt32 index);
  ASInt32 (*SetDocumentInkBook)(const char* colourName, const char* bookName);
  AIBoolean (*GetBookUnicodeNameById)(const char* bookName, ASUnicode* out, ASInt32 length);
};
static_assert(sizeof(VornInkBookSuite) == 29 * sizeof(void*));

// Result of GetProcessInk past the end of its list.
constexpr ASInt32 kVornNoSuchName = 0x4E414D3F;  // 'NAM?'

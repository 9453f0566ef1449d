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
  // The feature plug-ins' name of procedure 15: the colour's full document name.
  ASInt32 MakeFullColorName(const char* bookName, const char* colourName, char* out) const {
    return TranslateBookName(bookName, colourName, out);
  }
  AIBoolean (*GetClassicColor)(const char* bookName, const char* colourName, AIColor* colour, AIBoolean* process,
                               AISwatchRef* swatch);
  AISwatchRef (*MakeHostCustomColor)(const VornInkHandle* ink, AISwatchRef swatch);
  AISwatchRef (*CreateHostSwatch)(const VornInkHandle* ink);
  AIBoolean (*GetHostSpotColor)(const VornInkHandle* ink, ZRW_CustomColorRecord* record);
  AIBoolean (*FindClosestInks)(ASInt32 book, double l, double a, double b, ASInt32 method, ASInt32 maxCount,
                               VornInkHandle* inks, double* differences);
  const char* const* (*GetDeltaEMethodNames)(ASInt32* count);
  AIBoolean (*GetColorWorkingCMYK)(const char* colourName, double* cmyk, AIBoolean* flag);
  // The feature plug-ins' name of procedure 22: the working-space values under D50.
  AIBoolean GetColorProcessValuesD50(const char* colourName, double* cmyk, AIBoolean* flag) const {
    return GetColorWorkingCMYK(colourName, cmyk, flag);
  }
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

// "QD Quor Suite" 10: the graphics kernel for the separation viewer (start, job, preview state).
constexpr const char* kQDQuorSuite = "QD Quor Suite";
constexpr ASInt32 kQDQuorSuiteVersion = 10;

// A rectangle of the job in the kernel's units, millimetres with y downwards from the page's top
// edge: left, right, top and bottom. A view rectangle maps x0 to the left pixel column, x1 to
// the right one, y0 to the top pixel row and y1 to the bottom one.
struct QuorDocRect {
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

// One ink of the job as the viewer lists and switches it (104 bytes).
struct QuorInkRecord {
  void* handle;
  char name[64];
  float rgb[3];
  ASInt32 visible;
  float ruling;
  float angle;
  ASInt32 dotShape;
  ASInt32 unused;
};
static_assert(sizeof(QuorInkRecord) == 104);

// The 49 procedures in slot order.
struct QuorSuite {
  ASInt32 (*ResetJob)();
  ASInt32 (*OpenJob)(const char* path);
  ASInt32 (*OpenJobWithModes)(const char* path);
  ASInt32 (*RenderArea)(ASInt32 top, ASInt32 bottom, ASInt32 left, ASInt32 right, const QuorDocRect* view,
                        ASUInt32* pixels);
  ASInt32 (*SetPreviewMode)(ASInt32 mode);
  ASInt32 (*MeasureArea)(const QuorDocRect* area, ASInt32 single, ASInt32 count, double* values, ASInt32* red,
                         ASInt32* green, ASInt32* blue);
  // scale: pixels per millimetre.
  ASInt32 (*MeasureRect)(const QuorDocRect* area, double scale, ASInt32 count, double* values);
  ASInt32 (*SaveJobAsGRS)(const char* path);
  // The page's height, then its width, in millimetres.
  ASInt32 (*GetJobSize)(double* height, double* width);
  ASInt32 (*GetInks)(ASInt32 count, QuorInkRecord* inks);
  ASInt32 (*SetInkVisibility)(ASInt32 count, const QuorInkRecord* inks);
  ASInt32 (*SetTacMax)(double percent);
  ASInt32 (*SetFlexoFirstDot)(ASInt32 firstDot);
  ASInt32 (*SetFlexoTonalJump)(double percent);
  ASInt32 (*SetFlexoJumpRange)(double percent);
  ASInt32 (*GetInterfaceLevel)();
  ASInt32 (*SetFlexoPlateColor)(ASInt32 index);
  ASInt32 (*GetFlexoPlateColorName)(ASInt32 index, char* out);
  ASInt32 (*SetSampleRadius)(double radius);
  ASInt32 (*NewSampleJitter)();
  ASInt32 (*GetSampleOffsets)(ASInt32 count, double* x, double* y);
  ASInt32 (*GetLastMessage)(char* out);
  ASInt32 (*GetJobBounds)(QuorDocRect* out);
  ASInt32 (*HasTrapLayer)();
  ASInt32 (*ShowTrapLayers)(ASInt32 show);
  ASInt32 (*SetImageQuality)(ASInt32 quality);
  ASInt32 (*SetRoundedDensities)(ASInt32 rounded);
  ASInt32 (*SetHighlightDimming)(double fraction);
  ASInt32 (*SetAntialiasingMode)(ASInt32 exponent);
  ASInt32 (*SetInkSelection)(ASInt32 count, const QuorInkRecord* inks);
  ASInt32 (*SetKernelRenderSwitch)(ASInt32 value);
  ASInt32 (*StartKernel)();
  ASInt32 (*IsJobLoaded)();
  ASInt32 (*Reserved33)();
  ASInt32 (*SetHighlightTransparency)(ASInt32 on);
  ASInt32 (*SetHighlightOverprint)(ASInt32 on);
  ASInt32 (*SetHighlightScreeningConflicts)(ASInt32 on);
  ASInt32 (*SetHighlightColor)(double red, double green, double blue);
  ASInt32 (*GetHighlightColor)(double* red, double* green, double* blue);
  double (*GetHighlightDimming)();
  ASUInt8 (*SetScreeningCheckOptions)(ASUInt8 angle30, ASUInt8 sameAngles, ASUInt8 rulings, ASUInt8 dotShapes,
                                      ASUInt8 excludeMinDensity, float minDensity, ASUInt8 excludeMaxDensity,
                                      float maxDensity, ASUInt8 excludeMaxLuminance, float maxLuminance, float dimming);
  ASInt32 (*CreateDotGain)(double a, double b, double c, double d, double e);
  ASUInt8 (*SetStoredValueD)(double value);
  ASInt32 (*SyncColorSettings)();
  ASInt32 (*HasCmsResources)();
  ASUInt8 (*ExchangeInkFilterFlag)(ASUInt8 flag);
  ASInt32 (*MeasureAreaEx)(const QuorDocRect* area, ASInt32 single, ASInt32 count, double* values, double* first,
                           double* second, double* third);
  ASInt32 (*SetHighlightTraps)(ASInt32 on);
  ASInt32 (*IsKernelStarted)();
};
static_assert(sizeof(QuorSuite) == 49 * sizeof(void*));

// "QD Quor Job Pages Suite" 2: the pages of a job file that "QD Quor Suite" opens (slot 1), and
// the resolution it is shown at.
constexpr const char* kQDQuorJobPagesSuite = "QD Quor Job Pages Suite";
constexpr ASInt32 kQDQuorJobPagesSuiteVersion = 3;
struct QuorJobPagesSuite {
  // The page (1 the first, the default) of a PDF file that the next job open reads, only that
  // one; 0 and nothing changed for a page below 1. A page past the file's end opens no job.
  ASInt32 (*SetJobPage)(ASInt32 page);
  ASInt32 (*GetJobPage)();
  // The number of pages of the PDF file the last job open read; 0 for a native job, a failed
  // open or before any.
  ASInt32 (*GetJobPageCount)();
  // Version 2: the resolution (pixels per millimetre) the next job opens are shown at, 0 (the
  // default) for none: a PDF job's images finer than one and a half times it are stored at it,
  // so that a large image is read in rows and never held whole at its own resolution. 1 when
  // taken; 0 and nothing changed for a value below 0 or not finite.
  ASInt32 (*SetJobResolution)(double pixelsPerMm);
  // Version 3: the rows firstRow..endRow-1 of the picture that slot 3 of "QD Quor Suite"
  // (RenderArea) draws for the device rectangle top..bottom-1, left..right-1 and the view, into
  // pixels that hold only those rows (endRow - firstRow rows of right - left pixels): a large
  // page drawn band by band, each band exactly the rows of the whole picture. 1 drawn; 0 as
  // RenderArea, and for rows outside top..bottom-1.
  ASInt32 (*RenderAreaRows)(ASInt32 top, ASInt32 bottom, ASInt32 left, ASInt32 right, const QuorDocRect* view,
                            ASInt32 firstRow, ASInt32 endRow, ASUInt32* pixels);
};

// "QD Quor Job Messages Suite" 1: what the user is told of the last job open (slot 1 of "QD Quor
// Suite"), as finished texts. Each out holds 1024 bytes.
constexpr const char* kQDQuorJobMessagesSuite = "QD Quor Job Messages Suite";
constexpr ASInt32 kQDQuorJobMessagesSuiteVersion = 2;
struct QuorJobMessagesSuite {
  // The last kernel warning or error since the open with its arguments filled in (slot 21 of
  // "QD Quor Suite" gives its format); "" when none came. 1.
  ASInt32 (*GetLastMessageText)(char* out);
  // The fonts of the job drawn with another font than the one the page names (not embedded and
  // not found, or a substitute short of characters): how many, and the text naming each, in
  // the order the import met them. GetFontSubstitution gives 1, or 0 and "" past the end.
  ASInt32 (*GetFontSubstitutionCount)();
  ASInt32 (*GetFontSubstitution)(ASInt32 index, char* out);
  // Version 2. Whether the last job open that failed (slot 1 gave 0) still holds its page: 1
  // when the PDF import read the page to its end and only reported errors on the way (an
  // element it could not read, which is left out of the page, or damage it read past), so that
  // the page can be drawn with everything else; 0 otherwise.
  ASInt32 (*IsPageBuiltDespiteErrors)();
  // The errors of the last job open as the user reads them, each text once, in the order they
  // came (at most 16, and then one text counting the errors of other texts): how many, and the
  // text of one (1, or 0 and "" past the end).
  ASInt32 (*GetJobErrorCount)();
  ASInt32 (*GetJobError)(ASInt32 index, char* out);
  // The whole name of an ink of the job (a handle GetInks gives), which the ink records cut to
  // 63 bytes, into out of size bytes (cut at a whole character when it does not fit): 1, or 0
  // and "" for a handle that names no ink of the job.
  ASInt32 (*GetInkName)(void* handle, char* out, ASInt32 size);
};

// "QD QuorODL Suite" 4: the active host document loaded into the kernel job, and the
// controlled sessions that tell whether the kernel's copy is still current.
constexpr const char* kQDQuorODLSuite = "QD QuorODL Suite";
constexpr ASInt32 kQDQuorODLSuiteVersion = 4;

// A caller's load request (opaque: made, read and disposed of through the suite).
struct QuorLoadRequest;

// Result of AddLoadOption with a null request or name.
constexpr ASInt32 kQuorBadParameter = 0x5041524D;  // 'PARM'

// The procedure a client gives OpenSession: asked with its data and options when the change it
// announced is undone; non-zero when the kernel's copy stays valid.
using QuorSessionChangeProc = ASUInt8 (*)(void* data, ASUInt32 options);

// The 10 procedures in slot order.
struct QuorODLSuite {
  QuorLoadRequest* (*NewLoadRequest)();
  ASInt32 (*LoadHostDocument)(QuorLoadRequest* request);
  void (*DisposeLoadRequest)(QuorLoadRequest* request);
  ASInt32 (*GetLoadMessage)(const QuorLoadRequest* request, char* out, ASInt32 size);
  // 0 no usable session or never loaded, 1 current, 2 changed since the load, 3 current but
  // loaded with placeholder rasters.
  ASInt32 (*GetSessionState)();
  void* (*OpenSession)(QuorSessionChangeProc change, void* data, ASInt32 options);
  void (*CloseSession)();
  void (*CancelControlledSession)();
  // The name and value stay the caller's until the load has run; type as the exporter's option
  // setter takes it.
  ASInt32 (*AddLoadOption)(QuorLoadRequest* request, const char* name, const void* value, ASInt32 type);
  ASInt32 (*ResetSessionCount)();
};
static_assert(sizeof(QuorODLSuite) == 10 * sizeof(void*));

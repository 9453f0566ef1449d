// The operation set of the graphics stream: the records and enumerations that cross the
// interface between producers, pipes and consumers, the typed-value codes, the image result
// codes, and the helpers over matrices, boxes and object-framework arrays.
#pragma once

#include <cstdint>

#include "vuro/vuro.h"

// Typed values (option values, job information, framework containers).
enum : int32_t {
  ODL_TYPE_NONE = 0,
  ODL_TYPE_INT = 1,
  ODL_TYPE_REAL = 2,
  ODL_TYPE_TEXT = 3,
  ODL_TYPE_TEXT2 = 4,
  ODL_TYPE_OBJECT = 5,
  ODL_TYPE_OBJECT_GIVEN = 6,  // the callee releases it
  ODL_TYPE_MEMORY = 7,
  ODL_TYPE_MEMORY_GIVEN = 8,  // the callee frees it with free()
  ODL_TYPE_BOOLEAN = 9,
};
// Disposes of a handed-over value (type 6 released, type 8 freed); other types are lent.
void ODL_DisposeTypedValue(void* value, int32_t type);

// Four-character event codes, most significant byte first.
constexpr uint32_t ODL_FourCC(char a, char b, char c, char d) {
  return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | uint8_t(d);
}
inline constexpr uint32_t ODL_EVENT_ESET = ODL_FourCC('E', 's', 'e', 't');
inline constexpr uint32_t ODL_EVENT_PSET = ODL_FourCC('P', 's', 'e', 't');
inline constexpr uint32_t ODL_EVENT_PINI = ODL_FourCC('P', 'i', 'n', 'i');
inline constexpr uint32_t ODL_EVENT_PCHK = ODL_FourCC('P', 'c', 'h', 'k');
inline constexpr uint32_t ODL_EVENT_LOCK = ODL_FourCC('L', 'o', 'c', 'k');
inline constexpr uint32_t ODL_EVENT_KILL = ODL_FourCC('K', 'i', 'l', 'l');
inline constexpr uint32_t ODL_EVENT_STOP = ODL_FourCC('S', 'T', 'O', 'P');
inline constexpr uint32_t ODL_EVENT_QUIT = ODL_FourCC('Q', 'U', 'I', 'T');

// Message levels.
enum : int32_t { ODL_LEVEL_WARNING = 2, ODL_LEVEL_ERROR = 3, ODL_LEVEL_LINK = 4, ODL_LEVEL_LIMIT = 5 };

// Enumerations.
enum ODL_ObjectKind : int32_t {
  ODL_OBJ_LINEART = 1,
  ODL_OBJ_IMAGE = 2,
  ODL_OBJ_EXTERNAL = 3,
  ODL_OBJ_SCREEN = 4,
  ODL_OBJ_GBLPROC = 5,
  ODL_OBJ_SHADING = 6
};
enum ODL_RenderMode : int32_t { ODL_NO_RENDER = 1, ODL_EO_FILL = 2, ODL_NZW_FILL = 3, ODL_STROKE = 4 };
enum ODL_Consume : int32_t {
  ODL_CONSUME_DONT_KNOW = 0,
  ODL_CONSUME_NO_RENDER = 1,
  ODL_CONSUME_EO_FILL = 2,
  ODL_CONSUME_NZW_FILL = 3,
  ODL_CONSUME_STROKE = 4,
  ODL_CONSUME_STROKEPATH = 5,
  ODL_CONSUME_EO_CLIP = 6,
  ODL_CONSUME_NZW_CLIP = 7
};
enum ODL_Reuse : int32_t {
  ODL_REUSE_DONT_KNOW = 0,
  ODL_REUSE_NEVER = 1,
  ODL_REUSE_SEVERAL = 2,
  ODL_REUSE_IMMEDIATE = 3
};
enum ODL_Preview : int32_t { ODL_PREVIEW_NONE = 0, ODL_PREVIEW_POSSIBLE = 1, ODL_PREVIEW_REQUESTED = 2 };
enum ODL_ImageType : int32_t { ODL_SINGLE_TONE = 1, ODL_INDEXED = 2, ODL_IMAGE_MASK = 3, ODL_COPYDOT = 4 };
enum ODL_Alpha : int32_t { ODL_ALPHA_NONE = 0, ODL_ALPHA_NORMAL = 1, ODL_ALPHA_PREMULTIPLIED = 2 };
enum ODL_DataOrganisation : int32_t { ODL_PIXEL_INTERLEAVED = 1, ODL_LINE_INTERLEAVED = 2, ODL_PLANE_INTERLEAVED = 3 };
enum ODL_DataType : int32_t {
  ODL_BASIC = 1,
  ODL_BASIC_INVERTED = 2,
  ODL_REDUCED = 3,
  ODL_REDUCED_INVERTED = 4,
  ODL_RLE = 5,
  ODL_RLE_INVERTED = 6
};
enum ODL_ColorantKind : int32_t { ODL_COLORANT_NORMAL = 0, ODL_COLORANT_VARNISH = 1, ODL_COLORANT_TECHNICAL = 2 };
enum ODL_HalftoneType : int32_t {
  ODL_HT_NONE = 0,
  ODL_HT_SCREEN = 1,
  ODL_HT_SAMPLED_SCREEN = 2,
  ODL_HT_THRESHOLDS = 3
};
enum ODL_ScreenKind : int32_t {
  ODL_SCREEN_DONT_KNOW = 0,
  ODL_SCREEN_RATIONAL = 1,
  ODL_SCREEN_IRRATIONAL = 2,
  ODL_SCREEN_CLASSIC = 3
};
enum ODL_BlendMode : int32_t {
  ODL_BM_NORMAL = 0,
  ODL_BM_MULTIPLY,
  ODL_BM_SCREEN,
  ODL_BM_OVERLAY,
  ODL_BM_DARKEN,
  ODL_BM_LIGHTEN,
  ODL_BM_COLORDODGE,
  ODL_BM_COLORBURN,
  ODL_BM_HARDLIGHT,
  ODL_BM_SOFTLIGHT,
  ODL_BM_DIFFERENCE,
  ODL_BM_EXCLUSION,
  ODL_BM_HUE,
  ODL_BM_SATURATION,
  ODL_BM_COLOR,
  ODL_BM_LUMINOSITY
};
enum ODL_SoftMaskType : int32_t { ODL_SMASK_ALPHA = 0, ODL_SMASK_LUMINOSITY = 1 };
enum ODL_SACMode : int32_t {
  ODL_SAC_INHERIT = 0,
  ODL_SAC_NORMAL,
  ODL_SAC_BLIND,
  ODL_SAC_ERASE,
  ODL_SAC_OVERWRITE,
  ODL_SAC_TRANSLUCENT,
  ODL_SAC_OVERPRINT,
  ODL_SAC_TRANSPARENT
};
enum ODL_LineCap : int32_t { ODL_CAP_BUTT = 0, ODL_CAP_ROUND = 1, ODL_CAP_SQUARE = 2 };
enum ODL_LineJoin : int32_t { ODL_JOIN_MITER = 0, ODL_JOIN_ROUND = 1, ODL_JOIN_BEVEL = 2 };
enum ODL_TagType : int32_t { ODL_TAG_COLOR = 1, ODL_TAG_RENDER_MODE = 2, ODL_TAG_STROKEADJUST = 3 };

// Results of ObjectImage; a positive result accepts the image too (the consumer's object id).
enum ODL_ImageResult : int32_t {
  ODL_AcceptImageAsIs = 0,
  ODL_RefuseImage = -1,
  ODL_RequestPlanesOfInterest = -2,
  ODL_RequestRegionOfInterest = -3,
  ODL_RequestDataTypeChange = -4,
  ODL_RequestDataOrganisationChange = -5,
  ODL_RequestAlphaPlaneChange = -6,
  ODL_RequestSubOrSuperSampling = -7,
  ODL_RequestOneColorantPerColor = -8,
  ODL_RequestSimplifyColorantPercentages = -9,
  ODL_RequestSimplifyColorantsInColors = -10,
  ODL_RequestImageTypeChange = -11
};

// Records passed by pointer.
struct ColorantAttributes {
  double opacity;
  int32_t kind;  // ODL_ColorantKind
};
struct LineartHints {
  double box[4];
  uint32_t length;
  int32_t consume;  // ODL_Consume
  int32_t reuse;    // ODL_Reuse
  int32_t boxPresent;
  int32_t vector;
};
struct OfferedDataMode {
  uint32_t rows, columns, bitsPerSample;
  int32_t alpha;         // ODL_Alpha
  int32_t organisation;  // ODL_DataOrganisation
  int32_t dataType;      // ODL_DataType
  const uint32_t* colorIndex;
};
struct RequestedDataMode {
  uint32_t rows, columns;
  int32_t alpha, organisation, dataType;
  int32_t bottom, top, left, right;
  const uint32_t* planesOfInterest;
  int32_t expensiveResampling;
  double resamplingDelta;
  int32_t anotherInstance;
};
struct ImageHints {
  double originalWidth, originalHeight;
  int32_t reuse;
  const char* masterFile;
  const char* const* planeFiles;
};
// The names the image offers go by in the PDF import's descriptions.
using ODL_ImageMode = OfferedDataMode;
using ODL_ImageRequest = RequestedDataMode;
using ODL_ImageHints = ImageHints;
using ODL_AlphaMode = ODL_Alpha;
struct ColorantRemap {
  const int32_t* from;
  const int32_t* to;
};
struct ExternalHints {
  int32_t preview;  // ODL_Preview
  int32_t reuse;    // ODL_Reuse
};
struct SoftMask {
  int32_t type;  // ODL_SoftMaskType
  uint32_t group;
  double background[4];
  int32_t inverted;
};
// A job preview (job information "PREVIEW", type 7: lent, valid only during the call): 8-bit
// channels interleaved, rows of width x channel count bytes, top row first; all channels are
// colour planes.
struct ODL_PreviewChannel {
  const char* name;          // the colorant
  const char* family;        // its book or family ("$display" for the RGB thumbnail)
  const double* attributes;  // a shared record of three reals: opacity, colorant kind, 0; or null
  double values[4];
};
struct ODL_PreviewRecord {
  const ODL_PreviewChannel* channels;
  int32_t channelCount;
  int32_t height, width;
  int64_t bitsPerChannel;         // 8
  int32_t flags[2];               // 1 and 1
  const int32_t* channelNumbers;  // the numbers 1 to 32
  const uint8_t* pixels;
};

// A character code of the font library with its length in bytes.
struct ODL_CharCode {
  uint32_t code;
  int32_t length;
};

// Matrices (a, b, c, d, tx, ty) and boxes (llx, lly, urx, ury).
// result = first × second; right for any aliasing of the three arguments.
void ODL_ConcatMatrix(double result[6], const double first[6], const double second[6]);
// The inverse; six zeros when |determinant| <= 1e-20.
void ODL_InvertMatrix(double result[6], const double matrix[6]);
void ODL_TransformBBox(double result[4], const double box[4], const double matrix[6]);
void ODL_BBoxFromArray(double box[4], VURO_Object* array);
void ODL_MatrixFromArray(double matrix[6], VURO_Object* array);
VURO_Object* ODL_ArrayFromBBox(const double box[4]);
VURO_Object* ODL_ArrayFromMatrix(const double matrix[6]);
// Origin (x, y), scales sx, sy, rotation e and skew f in radians.
void ODL_MatrixFromParams(double result[6], double x, double y, double sx, double sy, double e, double f);
int64_t ODL_ImageDataSize(const OfferedDataMode& offered, uint32_t planes);
RequestedDataMode ODL_DefaultRequestedMode(const OfferedDataMode& offered);

// Other names of these helpers used by the callers of other subsystems.
inline void ODL_ArrayToBox(double box[4], VURO_Object* array) { ODL_BBoxFromArray(box, array); }
inline void ODL_ArrayToMatrix(double matrix[6], VURO_Object* array) { ODL_MatrixFromArray(matrix, array); }
inline void ODL_MakeMatrix(double result[6], double x, double y, double sx, double sy, double e, double f) {
  ODL_MatrixFromParams(result, x, y, sx, sy, e, f);
}

// Name texts of the enumerations; null outside the table.
const char* ODL_ObjectKindName(int32_t v);
const char* ODL_RenderName(int32_t v);
const char* ODL_ConsumeName(int32_t v);
const char* ODL_ReuseName(int32_t v);
const char* ODL_PreviewName(int32_t v);
const char* ODL_ImageTypeName(int32_t v);
const char* ODL_AlphaName(int32_t v);
const char* ODL_DataOrganisationName(int32_t v);
const char* ODL_DataTypeName(int32_t v);
const char* ODL_ColorantKindName(int32_t v);
const char* ODL_HalftoneTypeName(int32_t v);
const char* ODL_ScreenKindName(int32_t v);
const char* ODL_BlendModeName(int32_t v);
const char* ODL_SoftMaskTypeName(int32_t v);
const char* ODL_SACModeName(int32_t v);
const char* ODL_LineCapName(int32_t v);
const char* ODL_LineJoinName(int32_t v);
const char* ODL_TagTypeName(int32_t v);
const char* ODL_ImageResultName(int32_t v);
const char* ODL_VignetteKindName(int32_t v);

// The shared helpers of the operation set: matrices, boxes, framework arrays, image data sizes
// and the name texts of the enumerations.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "odl/odl_types.h"
#include "vuro/array_baseclass.h"

void ODL_DisposeTypedValue(void* value, int32_t type) {
  if (!value) return;
  if (type == ODL_TYPE_OBJECT_GIVEN)
    VURO_Destruct(static_cast<VURO_Object*>(value));
  else if (type == ODL_TYPE_MEMORY_GIVEN)
    std::free(value);
}

void ODL_ConcatMatrix(double result[6], const double m[6], const double n[6]) {
  // Computed into a local first, so any of the three may be the same matrix.
  const double r[6] = {m[0] * n[0] + m[1] * n[2], m[0] * n[1] + m[1] * n[3],        m[2] * n[0] + m[3] * n[2],
                       m[2] * n[1] + m[3] * n[3], m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
  std::memcpy(result, r, sizeof r);
}

void ODL_InvertMatrix(double result[6], const double m[6]) {
  const double a = m[0], b = m[1], c = m[2], d = m[3], tx = m[4], ty = m[5];
  const double det = a * d - b * c;
  if (!(std::fabs(det) > 1e-20)) {
    for (int i = 0; i < 6; ++i) result[i] = 0;
    return;
  }
  result[0] = d / det;
  result[1] = -b / det;
  result[2] = -c / det;
  result[3] = a / det;
  result[4] = (c * ty - d * tx) / det;
  result[5] = (b * tx - a * ty) / det;
}

void ODL_TransformBBox(double result[4], const double box[4], const double m[6]) {
  const double xs[4] = {box[0], box[2], box[0], box[2]};
  const double ys[4] = {box[1], box[1], box[3], box[3]};
  double r[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    const double x = xs[i] * m[0] + ys[i] * m[2] + m[4];
    const double y = xs[i] * m[1] + ys[i] * m[3] + m[5];
    if (i == 0 || x < r[0]) r[0] = x;
    if (i == 0 || y < r[1]) r[1] = y;
    if (i == 0 || x > r[2]) r[2] = x;
    if (i == 0 || y > r[3]) r[3] = y;
  }
  std::memcpy(result, r, sizeof r);
}

static void ReadReals(double* out, int n, VURO_Object* array) {
  for (int i = 0; i < n; ++i) {
    out[i] = 0;
    void* value = nullptr;
    int32_t kind = 0;
    if (!array || VURO_ArGetAt(array, &value, &kind, i) != 0 || !value) continue;
    if (kind == kVURO_Integer)
      out[i] = *static_cast<const int32_t*>(value);
    else if (kind == kVURO_Double)
      out[i] = *static_cast<const double*>(value);
  }
}

void ODL_BBoxFromArray(double box[4], VURO_Object* array) { ReadReals(box, 4, array); }
void ODL_MatrixFromArray(double matrix[6], VURO_Object* array) { ReadReals(matrix, 6, array); }

static VURO_Object* MakeArray(const double* values, int n) {
  VURO_Object* array = VURO_New(VURO_ArrayClass());
  if (!array) return nullptr;
  for (int i = 0; i < n; ++i) {
    if (VURO_ArPutDoubleAt(array, values[i], -2) != 0) {
      VURO_Destruct(array);
      return nullptr;
    }
  }
  return array;
}

VURO_Object* ODL_ArrayFromBBox(const double box[4]) { return MakeArray(box, 4); }
VURO_Object* ODL_ArrayFromMatrix(const double matrix[6]) { return MakeArray(matrix, 6); }

void ODL_MatrixFromParams(double r[6], double x, double y, double sx, double sy, double e, double f) {
  const double ce = std::cos(e), se = std::sin(e), cf = std::cos(f), sf = std::sin(f);
  const double a = ce * sx, b = se * sx;
  double c, d;
  if (std::fabs(cf) < 1e-30) {
    const double s = sf < 0 ? -1.0 : 1.0;
    c = -s * ce * sy;
    d = -s * se * sy;
  } else {
    c = (-se - sf * ce / cf) * sy;
    d = (ce - sf * se / cf) * sy;
  }
  r[0] = a;
  r[1] = b;
  r[2] = c;
  r[3] = d;
  r[4] = x * a + y * c;
  r[5] = x * b + y * d;
}

namespace {
// a * b, or INT64_MAX when the product does not fit (both are at least 0).
int64_t SaturatedProduct(int64_t a, int64_t b) {
  int64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? INT64_MAX : r;
}
}  // namespace

int64_t ODL_ImageDataSize(const OfferedDataMode& o, uint32_t planes) {
  // The counts come from the producer: a size beyond 64 bits saturates instead of wrapping.
  const int64_t bits = o.bitsPerSample, columns = o.columns, rows = o.rows, n = planes;
  if (o.organisation == ODL_PIXEL_INTERLEAVED) {
    const int64_t rowBits = SaturatedProduct(SaturatedProduct(bits, columns), n);
    return SaturatedProduct(rowBits / 8 + (rowBits % 8 != 0), rows);
  }
  const int64_t rowBits = SaturatedProduct(bits, columns);
  return SaturatedProduct(SaturatedProduct(rowBits / 8 + (rowBits % 8 != 0), rows), n);
}

RequestedDataMode ODL_DefaultRequestedMode(const OfferedDataMode& o) {
  RequestedDataMode r{};
  r.rows = o.rows;
  r.columns = o.columns;
  r.alpha = o.alpha;
  r.organisation = o.organisation;
  r.dataType = o.dataType;
  r.bottom = static_cast<int32_t>(o.rows);
  r.top = 0;
  r.left = 0;
  r.right = static_cast<int32_t>(o.columns);
  r.planesOfInterest = nullptr;
  r.expensiveResampling = 0;
  r.resamplingDelta = 0;
  r.anotherInstance = 0;
  return r;
}

template <size_t N>
static const char* Pick(const char* const (&names)[N], int32_t v, int32_t first) {
  const int64_t i = int64_t(v) - first;
  return i >= 0 && i < int64_t(N) ? names[i] : nullptr;
}

const char* ODL_ObjectKindName(int32_t v) {
  static const char* const n[] = {"Lineart", "Image", "External", "Screen", "GblProc", "Shading"};
  return Pick(n, v, 1);
}
const char* ODL_RenderName(int32_t v) {
  static const char* const n[] = {"No_Render", "EO_Fill", "NZW_Fill", "Stroke"};
  return Pick(n, v, 1);
}
const char* ODL_ConsumeName(int32_t v) {
  static const char* const n[] = {"Don't_Know", "No_Render",  "EO_Fill", "NZW_Fill",
                                  "Stroke",     "StrokePath", "EO_Clip", "NZW_Clip"};
  return Pick(n, v, 0);
}
const char* ODL_ReuseName(int32_t v) {
  static const char* const n[] = {"Don't_Know", "Never", "Several", "Immediate"};
  return Pick(n, v, 0);
}
const char* ODL_PreviewName(int32_t v) {
  static const char* const n[] = {"None", "Possible", "Requested"};
  return Pick(n, v, 0);
}
const char* ODL_ImageTypeName(int32_t v) {
  static const char* const n[] = {"Single_Tone", "Indexed", "Image_Mask", "CopyDot"};
  return Pick(n, v, 1);
}
const char* ODL_AlphaName(int32_t v) {
  static const char* const n[] = {"None", "Normal", "Premultiplied"};
  return Pick(n, v, 0);
}
const char* ODL_DataOrganisationName(int32_t v) {
  static const char* const n[] = {"Pixel_Interleaved", "Line_Interleaved", "Plane_Interleaved"};
  return Pick(n, v, 1);
}
const char* ODL_DataTypeName(int32_t v) {
  static const char* const n[] = {"Basic", "Basic_Inverted", "Reduced", "Reduced_Inverted", "RLE", "RLE_Inverted"};
  return Pick(n, v, 1);
}
const char* ODL_ColorantKindName(int32_t v) {
  static const char* const n[] = {"Normal", "Varnish", "Technical"};
  return Pick(n, v, 0);
}
const char* ODL_HalftoneTypeName(int32_t v) {
  static const char* const n[] = {"None", "Screen", "Sampled_Screen", "Thresholds"};
  return Pick(n, v, 0);
}
const char* ODL_ScreenKindName(int32_t v) {
  static const char* const n[] = {"Don't_Know", "Rational", "Irrational", "Classic"};
  return Pick(n, v, 0);
}
const char* ODL_BlendModeName(int32_t v) {
  static const char* const n[] = {"Normal",     "Multiply",   "Screen",    "Overlay",   "Darken",     "Lighten",
                                  "ColorDodge", "ColorBurn",  "HardLight", "SoftLight", "Difference", "Exclusion",
                                  "Hue",        "Saturation", "Color",     "Luminosity"};
  return Pick(n, v, 0);
}
const char* ODL_SoftMaskTypeName(int32_t v) {
  static const char* const n[] = {"Alpha", "Luminosity"};
  return Pick(n, v, 0);
}
const char* ODL_SACModeName(int32_t v) {
  static const char* const n[] = {"Inherit",   "Normal",      "Blind",     "Erase",
                                  "Overwrite", "Translucent", "Overprint", "Transparent"};
  return Pick(n, v, 0);
}
const char* ODL_LineCapName(int32_t v) {
  static const char* const n[] = {"Butt", "Round", "Square"};
  return Pick(n, v, 0);
}
const char* ODL_LineJoinName(int32_t v) {
  static const char* const n[] = {"Miter", "Round", "Bevel"};
  return Pick(n, v, 0);
}
const char* ODL_TagTypeName(int32_t v) {
  static const char* const n[] = {"Color", "Render_Mode", "StrokeAdjust"};
  return Pick(n, v, 1);
}
const char* ODL_ImageResultName(int32_t v) {
  static const char* const n[] = {"AcceptImageAsIs",
                                  "RefuseImage",
                                  "RequestPlanesOfInterest",
                                  "RequestRegionOfInterest",
                                  "RequestDataTypeChange",
                                  "RequestDataOrganisationChange",
                                  "RequestAlphaPlaneChange",
                                  "RequestSubOrSuperSampling",
                                  "RequestOneColorantPerColor",
                                  "RequestSimplifyColorantPercentages",
                                  "RequestSimplifyColorantsInColors",
                                  "RequestImageTypeChange"};
  if (v > 0) return n[0];
  if (v < -11) return nullptr;
  return Pick(n, -v, 0);
}
const char* ODL_VignetteKindName(int32_t v) {
  static const char* const n[] = {"Linear", "Elliptical", "Parallelogrammic", "Smooth_Parallelogrammic", "Conical"};
  return Pick(n, v, 1);
}

// Kernel vignette records and their conversion into shadings.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "odl/odl_types.h"
#include "odl/zrm_calcformula.h"
#include "odl/zrm_vignette.h"

// ---------------------------------------------------------------------------------------------
// ZRMGROVignetteParams

namespace {

// Bound on the entries a record copies (a Samples table of 1024 samples of 32 colorants is far
// below it).
constexpr int64_t kMaxProfileValues = int64_t{1} << 22;

}  // namespace

// Copies the profile data into the record, so the caller's buffer is not needed afterwards. The
// mode decides how data is read: doubles for samples and smooth stops, segment records for
// segments. With null data or another mode nothing is copied and GetProfile hands back a null
// pointer.
ZRMGROVignetteParams::ZRMGROVignetteParams(int32_t type, double x0, double y0, double x1, double y1, double x2,
                                           double y2, double fx, double fy, int32_t mode, int32_t f, int32_t g,
                                           const void* data, const ZRMColorInfo& info)
    : info_(info), type_(type), points_{x0, y0, x1, y1, x2, y2}, focus_{fx, fy}, mode_(mode), f_(f), g_(g) {
  if (f < 0 || g < 0) throw std::logic_error("ZRMGROVignetteParams: the colour and entry counts must be >= 0.");
  if (!data) return;
  if (mode == ZRM_VIGPROFILE_SAMPLES) {
    // One value precedes the f * g samples, hence the + 1; SampledProfileFunction skips it. The
    // product is formed in 64 bits so that two large 32-bit counts cannot overflow before the
    // limit is tested. For f = 4 and g = 256, 1025 doubles are read from data.
    const int64_t count = int64_t{f} * g + 1;
    if (count > kMaxProfileValues) throw std::logic_error("ZRMGROVignetteParams: profile data too large.");
    const auto* v = static_cast<const double*>(data);
    values_.assign(v, v + count);
    hasData_ = true;
  } else if (mode == ZRM_VIGPROFILE_SEGMENTS) {
    if (g > kMaxProfileValues) throw std::logic_error("ZRMGROVignetteParams: profile data too large.");
    const auto* s = static_cast<const ZRMGROVignetteSegment*>(data);
    segments_.assign(s, s + g);
    hasData_ = true;
  } else if (mode == ZRM_VIGPROFILE_SMOOTH) {
    if (g > kMaxProfileValues) throw std::logic_error("ZRMGROVignetteParams: profile data too large.");
    const auto* v = static_cast<const double*>(data);
    values_.assign(v, v + g);
    hasData_ = true;
  }
}

// Without a focus of its own the record takes its first point, (x0, y0), as the focus.
ZRMGROVignetteParams::ZRMGROVignetteParams(int32_t type, double x0, double y0, double x1, double y1, double x2,
                                           double y2, int32_t mode, int32_t f, int32_t g, const void* data,
                                           const ZRMColorInfo& info)
    : ZRMGROVignetteParams(type, x0, y0, x1, y1, x2, y2, x0, y0, mode, f, g, data, info) {}

ZRMGROVignetteParams::~ZRMGROVignetteParams() = default;

void ZRMGROVignetteParams::GetGeometry(double& x0, double& y0, double& x1, double& y1, double& x2, double& y2) const {
  x0 = points_[0];
  y0 = points_[1];
  x1 = points_[2];
  y1 = points_[3];
  x2 = points_[4];
  y2 = points_[5];
}

void ZRMGROVignetteParams::GetFocus(double& fx, double& fy) const {
  fx = focus_[0];
  fy = focus_[1];
}

// The pointer returned in data refers to the record's own vectors, so it must not be used after
// the record is destroyed. Its element type follows from mode: segment records for segments,
// doubles otherwise.
void ZRMGROVignetteParams::GetProfile(int32_t& mode, int32_t& f, int32_t& g, const void*& data) const {
  mode = mode_;
  f = f_;
  g = g_;
  data = nullptr;
  if (!hasData_) return;
  if (mode_ == ZRM_VIGPROFILE_SEGMENTS)
    data = segments_.data();
  else
    data = values_.data();
}

// ---------------------------------------------------------------------------------------------
// Profile functions

namespace {

// Serves as the domain of the one-input functions and as the range of the shape formulas, so that
// the output of one function fits the input of the next.
const double kUnit[2] = {0, 1};

// Formats with a single conversion simply ignore b. The buffer has room for two finite doubles of
// any size printed with five decimals, at up to 316 characters each, plus the short texts used
// here.
std::string Format(const char* format, double a, double b = 0) {
  char buffer[800];
  std::snprintf(buffer, sizeof buffer, format, a, b);
  return buffer;
}

// The tints of colours from and to for every colorant of the record, as fractions; colour j + 1
// of the output colour info becomes 100 % of colorant j.
void Tints(const ZRMColorInfo& info, int32_t from, int32_t to, std::vector<double>& c0, std::vector<double>& c1,
           ZRMColorInfo& colors) {
  // GetTint yields percentages, so each value is divided by 100 to give the 0 to 1 fractions the
  // functions work with. Both vectors end up with one entry per colorant, which Linear takes as
  // its number of outputs.
  const int c = info.GetNumberOfColorants();
  c0.assign(static_cast<size_t>(c), 0);
  c1.assign(static_cast<size_t>(c), 0);
  for (int j = 0; j < c; ++j) {
    const int32_t colorant = info.GetColorant(j);
    c0[static_cast<size_t>(j)] = info.GetTint(from, colorant) / 100;
    c1[static_cast<size_t>(j)] = info.GetTint(to, colorant) / 100;
    colors.SetColor(j + 1, colorant);
  }
}

// Builds c0 + x^n * (c1 - c0) for each colorant. With n = 1 this is a straight ramp; other
// exponents move the point at which half of the change is reached.
std::unique_ptr<ZRMFunction> Linear(const std::vector<double>& c0, const std::vector<double>& c1, double n = 1) {
  return std::make_unique<ZRMExponentialFunction>(n, static_cast<int>(c0.size()), kUnit, c0.data(), c1.data());
}

std::unique_ptr<ZRMFunction> TwoColorFunction(const ZRMGROVignetteParams& params, ZRMColorInfo& colors) {
  std::vector<double> c0, c1;
  Tints(params.GetColorInfo(), 1, 2, c0, c1, colors);
  return Linear(c0, c1);
}

// Turns the copied samples into an 8-bit table with g entries of c values each, stored sample
// after sample as a sampled function with one input expects.
std::unique_ptr<ZRMFunction> SampledProfileFunction(const ZRMGROVignetteParams& params, ZRMColorInfo& colors) {
  const ZRMColorInfo& info = params.GetColorInfo();
  const int c = info.GetNumberOfColorants();
  int32_t mode = 0, f = 0, g = 0;
  const void* data = nullptr;
  params.GetProfile(mode, f, g, data);
  // The samples hold f values each; the function has one output per colorant.
  if (f != c)
    throw std::logic_error(
        "CreateSampledProfileFunction: the colour count differs from the colorants of the colour info.");
  if (!data) throw std::logic_error("CreateSampledProfileFunction: no profile data.");
  for (int j = 1; j <= c; ++j) colors.SetColor(j, info.Find100PercentColorant(j));
  const double* values = static_cast<const double*>(data) + 1;
  // The test of f against c above makes this size equal to the f * g values stored behind the
  // leading one, so the loop stays within the record's copy.
  std::vector<uint8_t> bytes(static_cast<size_t>(c) * static_cast<size_t>(g));
  for (size_t k = 0; k < bytes.size(); ++k) {
    double v = values[k];
    // The negated comparison also sends NaN to 0, which must happen before the conversion to an
    // integer. A value of 0.5 gives 127.5 + 0.5 and is stored as 128.
    v = !(v >= 0) ? 0 : v > 1 ? 1 : v;
    bytes[k] = static_cast<uint8_t>(v * 255 + 0.5);
  }
  // One (0, 1) pair per colorant: the vector starts as zeros and only the odd entries, the upper
  // limits, are set to 1.
  std::vector<double> range(static_cast<size_t>(2 * c));
  for (size_t k = 1; k < range.size(); k += 2) range[k] = 1;
  const int size[] = {g};
  return std::make_unique<ZRMSampledFunction>(1, c, size, 8, kUnit, range.data(),
                                              std::make_unique<ZRMStringDataSource>(bytes.data(), bytes.size(), 8));
}

// Merges shape and ramp into one calculator function and attaches the two separate functions as
// its components, so they stay available beside the merged code. The chain only borrows its
// pointers, so ownership may move into parts only after ComposeFunctions has run.
std::unique_ptr<ZRMFunction> Composed(std::unique_ptr<ZRMFunction> shape, std::unique_ptr<ZRMFunction> linear) {
  const ZRMFunction* chain[] = {shape.get(), linear.get()};
  std::unique_ptr<ZRMPSCalcFunction> composed = ComposeFunctions(chain, 2);
  auto parts = std::make_unique<ZRMPSCalcComponents>();
  parts->formula = std::move(shape);
  parts->profile = std::move(linear);
  composed->SetComponents(std::move(parts));
  return composed;
}

// Builds a profile of k segments from k + 1 colours: segment i runs from colour i + 1 to colour i
// + 2. Fewer than two colours give k <= 0 and a null result, in which case colors is left
// untouched.
std::unique_ptr<ZRMFunction> SegmentsFunction(const ZRMGROVignetteParams& params,
                                              const std::vector<ZRMGROVignetteSegment>& segments, int k,
                                              ZRMColorInfo& colors) {
  if (k <= 0) return nullptr;
  // Each segment needs a record of its own.
  if (static_cast<size_t>(k) > segments.size())
    throw std::logic_error("CreateProfileFunction_segments: more segments than segment records.");
  // A lone segment can be returned as it is, except for the midpoint kind: that may need its input
  // reversed, which only the encode array of a stitching function provides.
  const bool stitched = k >= 2 || segments[0].kind == ZRM_VIGSEG_ILLUSTRATOR;
  std::vector<std::unique_ptr<ZRMFunction>> parts;
  std::vector<double> bounds, encode;
  for (int i = 0; i < k; ++i) {
    const ZRMGROVignetteSegment& s = segments[static_cast<size_t>(i)];
    std::vector<double> c0, c1;
    Tints(params.GetColorInfo(), i + 1, i + 2, c0, c1, colors);
    double e0 = 0, e1 = 1;
    switch (s.kind) {
      case ZRM_VIGSEG_LINEAR:
        parts.push_back(Linear(c0, c1));
        break;
      case ZRM_VIGSEG_ILLUSTRATOR: {
        double m = s.params[0];
        // Keeps the midpoint away from 0 and 1, where a logarithm below would become 0 and the
        // exponent infinite. NaN fails the first comparison and becomes 0.13.
        m = !(m >= 0.13) ? 0.13 : m > 0.87 ? 0.87 : m;
        if (m >= 0.5) {
          // The exponent solves m^n = 0.5, so half of the colour change is reached at the
          // midpoint. For m = 0.5 it is 1, a plain ramp; for m = 0.75 it is about 2.41.
          parts.push_back(Linear(c0, c1, std::log(0.5) / std::log(m)));
        } else {
          // Below 0.5 the curve is mirrored: the colours are swapped and the input runs from 1 to
          // 0, which keeps the exponent at 1 or more. For m = 0.25 the input at the midpoint is
          // 0.75, and 0.75^2.41 is again 0.5. The swap and the reversed encode pair belong
          // together; either alone would exchange the end colours.
          parts.push_back(Linear(c1, c0, std::log(0.5) / std::log(1 - m)));
          e0 = 1;
          e1 = 0;
        }
        break;
      }
      case ZRM_VIGSEG_BEZIER:
      case ZRM_VIGSEG_LOGARITHMIC: {
        std::string shape;
        // The logarithmic shape divides by the logarithm of its parameter, so a parameter of 1 or
        // less, or NaN, falls back to a straight ramp.
        if (s.kind == ZRM_VIGSEG_LOGARITHMIC && !(s.params[0] > 1)) {
          parts.push_back(Linear(c0, c1));
          break;
        }
        if (s.kind == ZRM_VIGSEG_BEZIER) {
          // Evaluates a Bezier polynomial of degree five whose end values are fixed at 0 and 1.
          // With t = 1 - x and the parameters p0 to p3 it is 5xt^4 p0 + 10x^2t^3 p1 + 10x^3t^2 p2
          // + 5x^4t p3 + x^5. Parameters 0.2, 0.4, 0.6 and 0.8 give back x itself. The stack
          // operations depend on the order of the terms, so the pieces cannot be rearranged one at
          // a time.
          shape = "{dup 1 exch sub dup dup mul dup 2 index mul 1 index dup mul 4 index mul 5 mul " +
                  Format("%.5lf", s.params[0]) + " mul exch 4 index dup mul dup 6 1 roll mul 10 mul " +
                  Format("%.5lf", s.params[1]) + " mul add exch 5 -1 roll 4 index mul dup 5 1 roll mul 10 mul " +
                  Format("%.5lf", s.params[2]) + " mul add exch 3 index dup mul mul 5 mul " +
                  Format("%.5lf", s.params[3]) + " mul add 3 1 roll mul add}";
        } else {
          // Computes ln((p - 1)x + 1) / ln p, which is 0 at x = 0 and 1 at x = 1. For p = 10 and x
          // = 0.5 it gives ln 5.5 / ln 10, about 0.74.
          shape = Format("{%.5lf mul 1 add ln %.5lf ln div}", s.params[0] - 1, s.params[0]);
        }
        if (shape.size() >= 1024) throw std::logic_error("CreateProfileFunction_segments: buffer overflow.");
        auto shapeFunction = std::make_unique<ZRMPSCalcFunction>(1, 1, kUnit, kUnit, shape);
        parts.push_back(Composed(std::move(shapeFunction), Linear(c0, c1)));
        break;
      }
      default:
        throw std::logic_error("CreateFunctionBasedShading: invalid vignette segment mode.");
    }
    encode.insert(encode.end(), {e0, e1});
    // Only the inner boundaries are listed, k - 1 for k segments. The last segment runs to the end
    // of the domain, so its end value is not used.
    if (i < k - 1) bounds.push_back(s.end);
  }
  if (!stitched) return std::move(parts[0]);
  return std::make_unique<ZRMStitchingFunction>(std::move(parts), kUnit, bounds.empty() ? nullptr : bounds.data(),
                                                encode.data());
}

}  // namespace

// Returns the colour function over 0 to 1 and enters its colorants in colors. Without the profile
// flag the record's mode is ignored and the first two colours form a ramp. The result is null when
// a segment or smooth profile has fewer than two colours, so callers must test it.
std::unique_ptr<ZRMFunction> CreateProfileFunction(const ZRMGROVignetteParams& params, ZRMColorInfo& colors) {
  std::unique_ptr<ZRMFunction> p;
  int32_t mode = 0, f = 0, g = 0;
  const void* data = nullptr;
  params.GetProfile(mode, f, g, data);
  if (!(params.GetVignetteType() & ZRM_VIG_PROFILE)) {
    p = TwoColorFunction(params, colors);
  } else if (mode == ZRM_VIGPROFILE_SAMPLES) {
    p = SampledProfileFunction(params, colors);
  } else if (mode == ZRM_VIGPROFILE_SEGMENTS) {
    p = SegmentsFunction(params, params.GetSegments(), f - 1, colors);
  } else if (mode == ZRM_VIGPROFILE_SMOOTH) {
    // Stops are rewritten as midpoint segments with midpoint 0.5, that is, exponent 1 and straight
    // ramps. Stops 0, 0.3 and 1 with three colours give two segments that meet at 0.3; the first
    // stop is not read. Writing i + 1 < size keeps an empty list from wrapping around.
    std::vector<ZRMGROVignetteSegment> segments;
    const std::vector<double>& stops = params.GetValues();
    for (size_t i = 0; i + 1 < stops.size(); ++i)
      segments.push_back({ZRM_VIGSEG_ILLUSTRATOR, stops[i + 1], {0.5, 0, 0, 0}});
    p = SegmentsFunction(params, segments, f - 1, colors);
  } else {
    throw std::logic_error("CreateProfileFunction: invalid vignette profile mode.");
  }
  if (p && (params.GetVignetteType() & ZRM_VIG_UPDOWN)) {
    std::vector<std::unique_ptr<ZRMFunction>> halves;
    // The clone has to be taken before p is moved into the list.
    halves.emplace_back(p->Clone());
    halves.push_back(std::move(p));
    // The first half runs the profile forwards and the second backwards, so inputs 0.25 and 0.75
    // both evaluate it at 0.5 and the last colour lies in the middle.
    const double bounds[] = {0.5}, encode[] = {0, 1, 1, 0};
    p = std::make_unique<ZRMStitchingFunction>(std::move(halves), kUnit, bounds, encode);
  }
  return p;
}

// ---------------------------------------------------------------------------------------------
// Shadings of the geometry kinds

namespace {

// The formulas of the function-based kinds.
const char kParallelogramOpening[] =
    "{dup 1 gt{pop 1}if dup 0 lt{pop 0}if exch dup 1 gt{pop 1}if dup 0 lt{pop 0}if exch ";
// For each axis, computes the distance from the focus as a fraction of the distance to the edge on
// that side, then keeps the larger of the two. With the focus at 0.5, an input of 0.75 gives 1 -
// 0.25 / 0.5 = 0.5. The equality test returns 0 at the focus and avoids 0 / 0 when it lies on an
// edge.
const char kParallelogramTail[] =
    " 4 -1 roll 3 -1 roll 2 copy eq {pop pop 0}{2 copy gt {exch 1 exch sub exch 1 exch sub} if div 1 exch sub} "
    "ifelse 3 1 roll 2 copy eq {pop pop 0}{2 copy gt {exch 1 exch sub exch 1 exch sub} if div 1 exch sub} ifelse 2 "
    "copy lt {exch} if pop}";
// Scales both inputs to -1 to 1 and takes the eighth root of the sum of their eighth powers, which
// gives contours close to squares with rounded corners. The three dup mul pairs and the three sqrt
// belong together.
const char kSmooth[] =
    "{exch 2 mul 1 sub dup mul dup mul dup mul exch 2 mul 1 sub dup mul dup mul dup mul add sqrt sqrt sqrt}";
// The same eighth-power distance around a focus. All four numbers are first scaled to -1 to 1,
// each rolled to the bottom so that the order is restored after four rounds; each offset is then
// divided by the distance from the focus to the edge on its side.
const char kSmoothTail[] =
    " 2 mul 1 sub 4 1 roll 2 mul 1 sub 4 1 roll 2 mul 1 sub 4 1 roll 2 mul 1 sub 4 1 roll 4 -1 roll 3 -1 roll 2 copy "
    "sub 3 1 roll dup 3 1 roll lt {1 add}{1 sub} ifelse div neg dup mul dup mul dup mul 3 1 roll 2 copy sub 3 1 roll "
    "dup 3 1 roll lt {1 add}{1 sub} ifelse div neg dup mul dup mul dup mul add sqrt sqrt sqrt}";
// Divides the angle around the centre by 360 to get a fraction of a turn. Input (1, 0.5) becomes
// (1, 0), and atan gives 90 degrees, so 0.25. The centre is handled separately because atan is
// undefined for two zeros.
const char kConical[] =
    "{exch 2 mul 1 sub exch 2 mul 1 sub 2 copy 0 eq exch 0 eq and {pop pop 0}{atan 360 div} ifelse}";
// Follows the ray from the focus through the point to the circle of radius 0.5 around the centre
// and returns the angle of that hit point as a fraction of a turn. The arcsine is built from atan
// and sqrt; a ray that misses the circle gives 1. A focus at the centre uses the centred formula,
// and the focus itself gives 0.
const char kConicalTail[] =
    " .5 2 index sub .5 2 index sub 1 index 0 eq 1 index 0 eq and {pop pop pop pop exch 2 mul 1 sub exch 2 mul 1 sub "
    "2 copy 0 eq exch 0 eq and {pop pop 0}{atan 360 div} ifelse}{6 -1 roll 5 -1 roll sub 5 -2 roll sub 1 index 0 eq 1 "
    "index 0 eq and {pop pop pop pop 0}{atan 3 1 roll 2 copy exch dup mul exch dup mul add sqrt 4 1 roll atan 2 copy "
    "exch sub sin 4 -1 roll mul 2 mul dup abs 1 gt {pop pop pop 1}{dup dup mul 1 exch sub sqrt atan exch pop sub 360 "
    "div dup 0 lt {1 add} if} ifelse} ifelse} ifelse}";

// Applies a matrix stored as a, b, c, d, e, f to a point; the outputs must not alias x or y, since
// ox is written before y and x are read again.
void Map(const double m[6], double x, double y, double& ox, double& oy) {
  ox = m[0] * x + m[2] * y + m[4];
  oy = m[1] * x + m[3] * y + m[5];
}

int32_t ColorantCount(const ZRMGROVignetteParams& params) { return params.GetColorInfo().GetNumberOfColorants(); }

// The first two points span the line of the starting colour and the third lies on the line of the
// end colour. The axis starts at the foot of the perpendicular from the third point: (0, 0), (10,
// 0) and (4, 5) give s = 0.4 and an axis from (4, 0) to (4, 5).
ZRMShading* AxialShading(const ZRMGROVignetteParams& params, ZRMColorInfo& colors, double matrix[6]) {
  double x0, y0, x1, y1, x2, y2;
  params.GetGeometry(x0, y0, x1, y1, x2, y2);
  const double dx = x1 - x0, dy = y1 - y0;
  auto small = [](double v) { return v >= -1e-7 && v < 1e-7; };
  // When the first two points coincide the quotient would be 0 / 0; s = 0 makes the axis run from
  // the first point to the third.
  const double s = small(dx) && small(dy) ? 0 : ((x2 - x0) * dx + (y2 - y0) * dy) / (dx * dx + dy * dy);
  const double coords[] = {x0 + s * dx, y0 + s * dy, x2, y2};
  const double identity[] = {1, 0, 0, 1, 0, 0};
  std::memcpy(matrix, identity, sizeof identity);
  std::unique_ptr<ZRMFunction> f = CreateProfileFunction(params, colors);
  ZRMFunction* fs[] = {f.get()};
  auto* shading = new ZRMAxialShading(ColorantCount(params), coords, f ? fs : nullptr, f ? 1 : 0);
  // The shading now owns the function. Releasing only after construction keeps the function owned
  // if the constructor throws.
  f.release();
  shading->SetExtend(true, true);
  return shading;
}

ZRMShading* RadialShading(const ZRMGROVignetteParams& params, ZRMColorInfo& colors, double matrix[6]) {
  double x0, y0, x1, y1, x2, y2;
  params.GetGeometry(x0, y0, x1, y1, x2, y2);
  // Maps the unit circle onto the ellipse: the origin goes to the first point, (1, 0) to the
  // second and (0, 1) to the third. The shading itself is therefore described in unit circle
  // coordinates.
  const double m[] = {x1 - x0, y1 - y0, x2 - x0, y2 - y0, x0, y0};
  std::memcpy(matrix, m, sizeof m);
  double fx = 0, fy = 0;
  if (params.GetVignetteType() & ZRM_VIG_ECCENTRIC) {
    double inverse[6], px, py;
    ODL_InvertMatrix(inverse, m);
    params.GetFocus(px, py);
    Map(inverse, px, py, fx, fy);
    const double r = std::hypot(fx, fy);
    // A focus outside the ellipse is pulled back to its rim along the line to the centre, so the
    // starting point never lies outside the end circle. A mapped focus of (3, 4) becomes (0.6,
    // 0.8).
    if (r > 1) {
      fx /= r;
      fy /= r;
    }
  }
  const double coords[] = {fx, fy, 0, 0, 0, 1};
  std::unique_ptr<ZRMFunction> f = CreateProfileFunction(params, colors);
  ZRMFunction* fs[] = {f.get()};
  auto* shading = new ZRMRadialShading(ColorantCount(params), coords, f ? fs : nullptr, f ? 1 : 0);
  f.release();
  shading->SetExtend(true, true);
  return shading;
}

ZRMShading* FunctionBasedShading(const ZRMGROVignetteParams& params, const double* box, ZRMColorInfo& colors,
                                 double matrix[6]) {
  double x0, y0, x1, y1, x2, y2;
  params.GetGeometry(x0, y0, x1, y1, x2, y2);
  // Maps the unit square onto the vignette: (0.5, 0.5) goes to the first point, (1, 0.5) to the
  // second and (0.5, 1) to the third. The formulas work in the coordinates of that square, which
  // is why the focus and the box go through the inverse.
  const double m[] = {2 * (x1 - x0), 2 * (y1 - y0), 2 * (x2 - x0), 2 * (y2 - y0), 3 * x0 - x1 - x2, 3 * y0 - y1 - y2};
  double inverse[6];
  ODL_InvertMatrix(inverse, m);
  const int32_t type = params.GetVignetteType();
  const bool eccentric = (type & ZRM_VIG_ECCENTRIC) != 0;
  double u = 0.5, v = 0.5;
  if (eccentric) {
    double fx, fy;
    params.GetFocus(fx, fy);
    Map(inverse, fx, fy, u, v);
  }
  std::string text;
  switch (type & 0xFF) {
    case ZRM_VIG_PARALLELOGRAMMIC:
      // The centred case writes the literal .5 .5, which RecognizeVignetteFormula uses to tell it
      // from a focus that was printed with five decimals.
      text = std::string(kParallelogramOpening) + (eccentric ? Format("%.5lf %.5lf", u, v) : std::string(".5 .5"));
      if (text.size() > 940)
        throw std::logic_error(
            "CreateFunctionBasedShading: buffer overflow while determining the PS calculator function for a "
            "parallelogramic vignette.");
      text += kParallelogramTail;
      break;
    case ZRM_VIG_SMOOTH_PARALLELOGRAMMIC:
      if (!eccentric) {
        text = kSmooth;
        break;
      }
      text = Format("{%.5lf %.5lf", u, v);
      if (text.size() > 1023)
        throw std::logic_error(
            "CreateFunctionBasedShading: buffer overflow while determining the PS calculator function for a smooth "
            "parallelogramic vignette.");
      text += kSmoothTail;
      break;
    default:  // conical
      if (!eccentric) {
        text = kConical;
        break;
      }
      text = Format("{%.5lf %.5lf", u, v);
      if (text.size() > 1023)
        throw std::logic_error(
            "CreateFunctionBasedShading: buffer overflow while determining the PS calculator function for a conical "
            "vignette.");
      text += kConicalTail;
      break;
  }
  double corners[4];
  ODL_TransformBBox(corners, box, inverse);
  // The box holds two corner points, whereas a domain lists minimum and maximum per axis, hence
  // the reordering.
  const double domain[] = {corners[0], corners[2], corners[1], corners[3]};
  auto formula = std::make_unique<ZRMPSCalcFunction>(2, 1, domain, kUnit, text);
  std::unique_ptr<ZRMFunction> profile = CreateProfileFunction(params, colors);
  // Unlike the axial and radial kinds, no shading is made without a profile. The matrix has not
  // been written at this point.
  if (!profile) return nullptr;
  const ZRMFunction* chain[] = {formula.get(), profile.get()};
  std::unique_ptr<ZRMPSCalcFunction> composed = ComposeFunctions(chain, 2);
  auto parts = std::make_unique<ZRMPSCalcComponents>();
  parts->formula = std::move(formula);
  parts->profile = std::move(profile);
  composed->SetComponents(std::move(parts));
  composed->SetDomain(domain);
  ZRMFunction* fs[] = {composed.get()};
  auto* shading = new ZRMFuncBasedShading(ColorantCount(params), fs, 1);
  composed.release();
  shading->SetDomain(domain);
  std::memcpy(matrix, m, sizeof m);
  return shading;
}

}  // namespace

// The low byte of the type selects the kind; the flags are tested separately. The caller must
// place the shading with the returned matrix, because only the axial kind keeps the coordinates of
// the points. The box may be null for the linear and elliptical kinds, and the result may be null
// for the others.
ZRMShading* ZRMShadingFromGROVignetteParams(const ZRMGROVignetteParams& params, const double* box, ZRMColorInfo& colors,
                                            double matrix[6]) {
  switch (params.GetVignetteType() & 0xFF) {
    case ZRM_VIG_LINEAR:
      return AxialShading(params, colors, matrix);
    case ZRM_VIG_ELLIPTICAL:
      return RadialShading(params, colors, matrix);
    case ZRM_VIG_PARALLELOGRAMMIC:
    case ZRM_VIG_SMOOTH_PARALLELOGRAMMIC:
    case ZRM_VIG_CONICAL:
      if (!box) throw std::logic_error("ZRMShadingFromGROVignetteParams: bbox is required for this vignette type.");
      return FunctionBasedShading(params, box, colors, matrix);
    default:
      throw std::logic_error("ZRMShadingFromGROVignetteParams: invalid vignette type.");
  }
}

// ---------------------------------------------------------------------------------------------
// Recognition of the formulas

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A number as the formulas write it: digits, "-" and ".", starting with a digit or "-". False
// when there is none or when it runs to 15 characters or more (no number the formulas write).
bool ReadNumber(std::string_view text, size_t& at, double& value) {
  if (at >= text.size() || !(std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '-')) return false;
  size_t end = at;
  while (end < text.size() &&
         (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '-' || text[end] == '.'))
    ++end;
  if (end - at >= 15) return false;
  // The view need not end in a zero byte, so strtod gets a terminated copy. The length limit above
  // leaves at most 14 characters, which fit with the terminator.
  char buffer[16];
  std::memcpy(buffer, text.data() + at, end - at);
  buffer[end - at] = 0;
  value = std::strtod(buffer, nullptr);
  at = end;
  return true;
}

bool ReadFocus(std::string_view text, size_t& at, double& fx, double& fy) {
  if (!ReadNumber(text, at, fx)) return false;
  while (at < text.size() && text[at] == ' ') ++at;
  return ReadNumber(text, at, fy);
}

}  // namespace

// Returns the vignette type, with the eccentric flag where a focus was read, or -1. A focus is
// reported in unit square coordinates, while centred formulas report 0, 0 rather than 0.5, 0.5.
// Use fx and fy only when the result is not -1, as they can be overwritten before the tail is
// compared.
int32_t RecognizeVignetteFormula(std::string_view text, double& fx, double& fy) {
  if (StartsWith(text, "{")) text.remove_prefix(1);
  // The opening brace has been removed from the text, so it is dropped from the pattern as well.
  if (StartsWith(text, std::string_view(kSmooth).substr(1))) {
    fx = fy = 0;
    return ZRM_VIG_SMOOTH_PARALLELOGRAMMIC;
  }
  if (StartsWith(text, std::string_view(kConical).substr(1))) {
    fx = fy = 0;
    return ZRM_VIG_CONICAL;
  }
  const std::string_view opening = std::string_view(kParallelogramOpening).substr(1);
  if (StartsWith(text, opening)) {
    std::string_view rest = text.substr(opening.size());
    // This test has to precede ReadFocus, which rejects a number that starts with a point.
    if (StartsWith(rest, ".5 .5 ")) {
      fx = fy = 0;
      return ZRM_VIG_PARALLELOGRAMMIC;
    }
    size_t at = 0;
    double x = 0, y = 0;
    if (!ReadFocus(rest, at, x, y)) return -1;
    fx = x;
    fy = y;
    return ZRM_VIG_PARALLELOGRAMMIC | ZRM_VIG_ECCENTRIC;
  }
  size_t at = 0;
  double x = 0, y = 0;
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-')) return -1;
  if (!ReadFocus(text, at, x, y)) return -1;
  fx = x;
  fy = y;
  // Skips the space that begins both tails, matching the substr(1) in the comparisons below. Both
  // eccentric formulas start with the focus, so only the tail tells the conical kind from the
  // smooth one.
  if (at < text.size() && text[at] == ' ') ++at;
  const std::string_view rest = text.substr(at);
  if (StartsWith(rest, std::string_view(kConicalTail).substr(1))) return ZRM_VIG_CONICAL | ZRM_VIG_ECCENTRIC;
  if (StartsWith(rest, std::string_view(kSmoothTail).substr(1)))
    return ZRM_VIG_SMOOTH_PARALLELOGRAMMIC | ZRM_VIG_ECCENTRIC;
  return -1;
}

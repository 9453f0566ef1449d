// Shadings that a kernel vignette can express, turned back into vignette records.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "odl/odl_limits.h"
#include "odl/zrm_vignette.h"

namespace {

// The result of analysing a colour function.
struct Profile {
  // The low byte stays 0 until a geometry kind is set, either by a recognised formula or by the
  // caller.
  int32_t type = ZRM_VIG_PROFILE;  // kind and flags
  int32_t mode = ZRM_VIGPROFILE_SEGMENTS;
  std::vector<ZRMGROVignetteSegment> segments;
  std::vector<std::vector<double>> colours;  // Segments: the colours in order
  std::vector<double> samples;               // Samples: the leading 1, then entries x n values
  // Rows of the sample table, or the number of segments.
  int32_t entries = 0;
  // Components per row for samples; one more than the number of segments otherwise.
  int32_t colourCount = 0;
  double fx = 0, fy = 0;  // the recognised focus, unit-square coordinates
};

// The tolerance is absolute, which suits the exponents, bounds and encode values compared here;
// domains and geometry use the wider 1e-4.
bool Near(double a, double b) { return std::fabs(a - b) < 1e-10; }

// The sample table of a one-input sampled function.
bool SampleTable(const ZRMFunction& f, Profile& p) {
  if (f.GetFunctionType() != 0 || f.GetInputDimension() != 1) return false;
  const auto& s = static_cast<const ZRMSampledFunction&>(f);
  const int n = f.GetOutputDimension();
  // At least 256 rows are made, so a function with 2 samples is evaluated at 256 points while one
  // with 1000 keeps 1000. This also keeps the division by entries - 1 below away from zero.
  const int entries = std::max(s.GetSize(0), 256);
  const double lo = f.GetDomainLo(0), hi = f.GetDomainHi(0);
  p.mode = ZRM_VIGPROFILE_SAMPLES;
  p.entries = entries;
  p.colourCount = n;
  p.samples.assign(1, 1.0);
  std::vector<double> out(static_cast<size_t>(n));
  for (int i = 0; i < entries; ++i) {
    // Both ends of the domain are hit: over [0 1] with 256 rows, i = 0 gives 0 and i = 255 gives
    // 1.
    const double t = lo + (hi - lo) * i / (entries - 1);
    f.Evaluate(&t, out.data());
    p.samples.insert(p.samples.end(), out.begin(), out.end());
  }
  return true;
}

// The numbers of the shape texts the vignette conversion writes: a run of digits, "-" and "."
// that starts with a digit or "-", shorter than 15 characters.
bool Number(std::string_view text, size_t& at, double& value) {
  if (at >= text.size() || !(std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '-')) return false;
  size_t end = at;
  while (end < text.size() &&
         (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '-' || text[end] == '.'))
    ++end;
  // Leaves room in the 16-byte buffer for the digits and the closing NUL.
  if (end - at >= 15) return false;
  char buffer[16];
  std::memcpy(buffer, text.data() + at, end - at);
  buffer[end - at] = 0;
  // strtod stops at the first character that does not fit, so a run such as "1-2" reads as 1,
  // while at still moves past the whole run.
  value = std::strtod(buffer, nullptr);
  at = end;
  return true;
}

// Advances at only on a match, so it never passes the end of text and substr cannot throw.
bool Literal(std::string_view text, size_t& at, std::string_view literal) {
  if (text.substr(at, literal.size()) != literal) return false;
  at += literal.size();
  return true;
}

// Adds the colours of one segment. Only the first segment adds its start colour; later ones add
// just their end, so k segments give k + 1 colours.
void Colours(Profile& p, const double* c0, const double* c1, int n, bool reversed, bool sameEnds) {
  const double* start = reversed ? c1 : c0;
  const double* end = reversed ? c0 : c1;
  // With exponent 0 the power is 1 for every input, so the function is constantly C1 and both ends
  // take that colour.
  if (sameEnds) start = end = c1;
  if (p.colours.empty()) p.colours.emplace_back(start, start + n);
  p.colours.emplace_back(end, end + n);
}

// Appends the segments of f, which covers the stretch from start to end of the unit profile. On
// false p may already hold some segments and must be discarded.
bool Segments(const ZRMFunction& f, double start, double end, bool reversed, Profile& p, int depth) {
  // Stitching functions can contain one another, so the depth is bounded.
  if (depth > kODL_MaxStitchDepth) return false;
  switch (f.GetFunctionType()) {
    case 2: {
      const auto& e = static_cast<const ZRMExponentialFunction&>(f);
      // The segment runs from C0 to C1 as its input runs over [0 1]; over another domain the
      // function gives other colours (x^N of that domain, or the clipped end), which the caller
      // then samples.
      if (std::fabs(e.GetDomainLo(0)) > 1e-4 || std::fabs(e.GetDomainHi(0) - 1) > 1e-4) return false;
      const double n = e.GetN();
      ZRMGROVignetteSegment s{ZRM_VIGSEG_LINEAR, end, {0.5, 0, 0, 0}};
      // Exponent 1 is a straight ramp and exponent 0 a constant one; both stay linear, which also
      // keeps 0 out of the division below.
      if (!Near(n, 0) && !Near(n, 1)) {
        // The input at which x^n reaches one half, so the segment is described by its midpoint.
        // For n = 2 it is 2^(-1/2) = 0.7071, or 0.2929 when the segment runs reversed.
        const double mid = std::pow(2.0, -1 / n);
        s = {ZRM_VIGSEG_ILLUSTRATOR, end, {reversed ? 1 - mid : mid, 0, 0, 0}};
      }
      Colours(p, e.GetC0(), e.GetC1(), e.GetOutputDimension(), reversed, Near(n, 0));
      p.segments.push_back(s);
      return true;
    }
    case 3: {
      const auto& s = static_cast<const ZRMStitchingFunction&>(f);
      const int k = s.GetNumberOfFunctions();
      // A single piece covers the whole stretch, and there is no bound to read. A first encode
      // value above the second means the piece runs backwards.
      if (k == 1) return Segments(*s.GetFunction(0), start, end, s.GetEncode(0) > s.GetEncode(1), p, depth + 1);
      double from = start;
      for (int i = 0; i < k; ++i) {
        // Bounds are taken as fractions of the stretch: a bound of 0.5 inside 0.5 to 1 ends at
        // 0.75. The last piece gets end itself, so no rounding gap remains.
        const double to = i == k - 1 ? end : start + (end - start) * s.GetBound(i);
        if (!Segments(*s.GetFunction(i), from, to, s.GetEncode(2 * i) > s.GetEncode(2 * i + 1), p, depth + 1))
          return false;
        from = to;
      }
      return true;
    }
    case 4: {
      const auto& c = static_cast<const ZRMPSCalcFunction&>(f);
      const ZRMPSCalcComponents* parts = c.GetComponents();
      // Only a calculator shape combined with an exponential colour ramp can be one segment: the
      // shape text gives the curve and the ramp its two end colours.
      if (!parts || !parts->formula || !parts->profile || parts->formula->GetFunctionType() != 4 ||
          parts->profile->GetFunctionType() != 2)
        return false;
      const std::string& shape = static_cast<const ZRMPSCalcFunction&>(*parts->formula).GetExpression();
      const auto& linear = static_cast<const ZRMExponentialFunction&>(*parts->profile);
      ZRMGROVignetteSegment s{ZRM_VIGSEG_BEZIER, end, {0, 0, 0, 0}};
      // The text around the four numbers of a Bézier shape. With x as input and u = 1 - x, the
      // numbers weigh the terms 5u^4x, 10u^3x^2, 10u^2x^3 and 5ux^4 in that order.
      static const char* const kBezier[] = {
          "{dup 1 exch sub dup dup mul dup 2 index mul 1 index dup mul 4 index mul 5 mul ",
          " mul exch 4 index dup mul dup 6 1 roll mul 10 mul ",
          " mul add exch 5 -1 roll 4 index mul dup 5 1 roll mul 10 mul ", " mul add exch 3 index dup mul mul 5 mul "};
      size_t at = 0;
      const std::string_view text(shape);
      // This comparison only picks the branch; the loop then requires the full literals.
      if (text.substr(0, 77) == std::string_view(kBezier[0]).substr(0, 77)) {
        for (int k = 0; k < 4; ++k)
          if (!Literal(text, at, kBezier[k]) || !Number(text, at, s.params[k])) return false;
      } else {
        // The logarithmic shape is ln(1 + a*x) scaled by the logarithm of b, so b has to be a + 1
        // for it to end at 1. With a = 9 and b = 10 the segment keeps 10 as its parameter.
        double a = 0, b = 0;
        if (!text.empty() && text[0] == '{') at = 1;
        if (!Number(text, at, a) || !Literal(text, at, " mul 1 add ln ") || !Number(text, at, b)) return false;
        // Both are written with five decimals.
        if (std::fabs(b - (a + 1)) > 2e-5) return false;
        s = {ZRM_VIGSEG_LOGARITHMIC, end, {a + 1, 0, 0, 0}};
      }
      Colours(p, linear.GetC0(), linear.GetC1(), linear.GetOutputDimension(), reversed, false);
      p.segments.push_back(s);
      return true;
    }
    default:
      return false;
  }
}

bool SplitSegments(const ZRMFunction& f, Profile& p) {
  p.mode = ZRM_VIGPROFILE_SEGMENTS;
  if (!Segments(f, 0, 1, false, p, 0)) return false;
  p.entries = static_cast<int32_t>(p.segments.size());
  p.colourCount = p.entries + 1;
  // Also refuses a stitching function without pieces, which would give no colours where one is
  // expected.
  return p.colours.size() == static_cast<size_t>(p.colourCount);
}

bool EncodeIsUnitOrReversed(double e0, double e1) {
  return (Near(e0, 0) && Near(e1, 1)) || (Near(e0, 1) && Near(e1, 0));
}

// A stitching function: a single sampled piece, a mirrored ramp, or segments.
bool Stitched(const ZRMStitchingFunction& original, Profile& p) {
  // Normalising changes the function, so it is done on a copy. reduced below points into that
  // copy, which therefore has to live until the end of the method.
  std::unique_ptr<ZRMFunction> copy(original.Clone());
  auto& s = static_cast<ZRMStitchingFunction&>(*copy);
  s.NormalizeDomain();
  const int k = s.GetNumberOfFunctions();
  if (k == 1 && s.GetFunction(0)->GetFunctionType() == 0) {
    if (!(Near(s.GetEncode(0), 0) && Near(s.GetEncode(1), 1))) return false;
    return SampleTable(*s.GetFunction(0), p);
  }
  // A segment always shows its whole piece, forwards or backwards, so an encode range such as [0
  // 0.5] cannot be expressed.
  for (int i = 0; i < k; ++i)
    if (!EncodeIsUnitOrReversed(s.GetEncode(2 * i), s.GetEncode(2 * i + 1))) return false;
  const ZRMFunction* reduced = &s;
  // A mirrored ramp is the same function twice, split at the middle, first with encode 0 to 1 and
  // then 1 to 0. One half is enough as the profile, and the flag records the mirroring.
  if (k == 2 && Near(original.GetBound(0), 0.5) && s.GetFunction(0)->IsEqual(*s.GetFunction(1)) &&
      Near(s.GetEncode(0), s.GetEncode(3)) && Near(s.GetEncode(1), s.GetEncode(2)) && s.GetEncode(0) < s.GetEncode(1)) {
    reduced = s.GetFunction(0);
    p.type |= ZRM_VIG_UPDOWN;
    if (reduced->GetFunctionType() == 0) return SampleTable(*reduced, p);
  }
  // Here a sampled piece among several pieces fails, since Segments has no case for function type
  // 0.
  return SplitSegments(*reduced, p);
}

bool Analyse(const ZRMFunction& f, Profile& p) {
  switch (f.GetFunctionType()) {
    case 0:
      return SampleTable(f, p);
    case 2:
      return SplitSegments(f, p);
    case 3:
      return Stitched(static_cast<const ZRMStitchingFunction&>(f), p);
    case 4: {
      const ZRMPSCalcComponents* parts = static_cast<const ZRMPSCalcFunction&>(f).GetComponents();
      if (!parts || !parts->formula || parts->formula->GetFunctionType() != 4 || !parts->profile) return false;
      double fx = 0, fy = 0;
      // A negative kind means the formula describes no vignette geometry; it may still be the
      // shape of a single segment, so the whole function is tried as one. Otherwise the formula
      // supplies kind and focus, and only the profile part is analysed for colours.
      const int32_t kind =
          RecognizeVignetteFormula(static_cast<const ZRMPSCalcFunction&>(*parts->formula).GetExpression(), fx, fy);
      if (kind < 0) return SplitSegments(f, p);
      p.type |= kind;
      p.fx = fx;
      p.fy = fy;
      const ZRMFunction& profile = *parts->profile;
      if (profile.GetFunctionType() == 3) return Stitched(static_cast<const ZRMStitchingFunction&>(profile), p);
      if (profile.GetFunctionType() == 0) return SampleTable(profile, p);
      return SplitSegments(profile, p);
    }
    default:
      return false;
  }
}

// Applies a PDF matrix [a b c d e f]: x' = a*x + c*y + e and y' = b*x + d*y + f.
void Map(const double m[6], double x, double y, double& ox, double& oy) {
  ox = m[0] * x + m[2] * y + m[4];
  oy = m[1] * x + m[3] * y + m[5];
}

// Builds the record from an analysed profile and three mapped points; focus is null unless the
// vignette is eccentric. Returns null when the number of colours does not fit the shading's
// components.
std::unique_ptr<ZRMGROVignetteParams> Record(const Profile& p, const double points[6], const double* focus,
                                             const ZRMShading& shading, const ZRMColorInfo& colors) {
  const int n = shading.GetNumberOfColorComponents();
  std::vector<int32_t> colorants(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) colorants[static_cast<size_t>(i)] = colors.Find100PercentColorant(i + 1);
  ZRMColorInfo out;
  // data may point into this vector, so it is declared outside the branch to stay alive through
  // the constructor call.
  std::vector<ZRMGROVignetteSegment> records;
  const void* data = nullptr;
  if (p.mode == ZRM_VIGPROFILE_SAMPLES) {
    // The table has one value per output; the shading's outputs are its components.
    if (p.colourCount != n) return nullptr;
    for (int i = 0; i < n; ++i) out.SetColor(i + 1, colorants[static_cast<size_t>(i)]);
    data = p.samples.data();
  } else {
    // The lists are passed without a length, and both get a closing 0 entry. Component values are
    // scaled to percent, so 0.25 becomes a tint of 25.
    std::vector<int32_t> list(colorants);
    list.push_back(0);
    for (size_t k = 0; k < p.colours.size(); ++k) {
      if (p.colours[k].size() != static_cast<size_t>(n)) return nullptr;
      std::vector<double> tints;
      for (double v : p.colours[k]) tints.push_back(100 * v);
      tints.push_back(0);
      out.SetColor(static_cast<int32_t>(k + 1), list.data(), tints.data());
    }
    for (const ZRMGROVignetteSegment& s : p.segments) {
      ZRMGROVignetteSegment r{s.kind, s.end, {s.params[0], 0, 0, 0}};
      if (s.kind == ZRM_VIGSEG_BEZIER) std::memcpy(r.params, s.params, sizeof r.params);
      records.push_back(r);
    }
    data = records.data();
  }
  if (focus)
    return std::make_unique<ZRMGROVignetteParams>(p.type, points[0], points[1], points[2], points[3], points[4],
                                                  points[5], focus[0], focus[1], p.mode, p.colourCount, p.entries, data,
                                                  out);
  return std::make_unique<ZRMGROVignetteParams>(p.type, points[0], points[1], points[2], points[3], points[4],
                                                points[5], p.mode, p.colourCount, p.entries, data, out);
}

// A vignette runs its profile over the function's own domain (a stitching function normalised
// from it into [0 1]) from one end of the geometry to the other, while the shading evaluates its
// function over the shading's domain [t0 t1]. Only when the two agree does the vignette paint
// what the shading paints; otherwise (a shading domain [0.25 0.75] of a function over [0 1]) the
// caller draws the shading itself over its domain.
bool DomainIsTheFunctions(double t0, double t1, const ZRMFunction& f) {
  return f.GetInputDimension() == 1 && std::fabs(t0 - f.GetDomainLo(0)) <= 1e-4 &&
         std::fabs(t1 - f.GetDomainHi(0)) <= 1e-4;
}

}  // namespace

// Returns null whenever the shading cannot be expressed as a vignette, and the caller then has to
// draw the shading itself. matrix is applied to the geometry points last, after all tests in the
// shading's own coordinates.
std::unique_ptr<ZRMGROVignetteParams> ZRMGROVignetteParamsFromShading(const ZRMShading& shading,
                                                                      const ZRMColorInfo& colors,
                                                                      const double matrix[6]) {
  // An array with one function per component has no single profile to analyse.
  if (shading.GetNumberOfFunctions() != 1) return nullptr;
  const ZRMFunction& f = *shading.GetFunction(0);
  Profile p;
  double points[6];
  switch (shading.GetShadingType()) {
    case 2: {
      const auto& a = static_cast<const ZRMAxialShading&>(shading);
      if (!a.GetExtend(0) || !a.GetExtend(1)) return nullptr;
      if (!DomainIsTheFunctions(a.GetDomain()[0], a.GetDomain()[1], f)) return nullptr;
      const double x0 = a.GetX0(), y0 = a.GetY0(), x1 = a.GetX1(), y1 = a.GetY1();
      const double dx = x1 - x0, dy = y1 - y0;
      double qx, qy;
      // The second point lies at a right angle to the axis from its start. The two nearly
      // axis-parallel cases are split off so that the general one never divides by a dy near 0.
      if (std::fabs(dx) <= 1e-4) {
        qx = x0 + dy;
        qy = y0;
      } else if (std::fabs(dy) <= 1e-4) {
        qx = x0;
        qy = y0 + dx;
      } else {
        // The offset (m, -m*dx/dy) has a zero dot product with (dx, dy). For dx = 3, dy = 4 it is
        // (4, -3), and 3*4 - 4*3 = 0.
        const double m = std::max(dx, dy);
        qx = x0 + m;
        qy = y0 - m * dx / dy;
      }
      // A function with a formula of its own is no profile along an axis.
      if (!Analyse(f, p) || (p.type & 0xFF) != 0) return nullptr;
      p.type |= ZRM_VIG_LINEAR;
      Map(matrix, x0, y0, points[0], points[1]);
      Map(matrix, qx, qy, points[2], points[3]);
      Map(matrix, x1, y1, points[4], points[5]);
      return Record(p, points, nullptr, shading, colors);
    }
    case 3: {
      const auto& r = static_cast<const ZRMRadialShading&>(shading);
      const double x0 = r.GetX0(), y0 = r.GetY0(), r0 = r.GetR0(), x1 = r.GetX1(), y1 = r.GetY1(), r1 = r.GetR1();
      const double l = std::hypot(x1 - x0, y1 - y0);
      const bool centresDiffer = !(x0 == x1 && y0 == y1);
      if (std::fabs(r.GetDomain(0)) > 1e-4 || std::fabs(r.GetDomain(1) - 1) > 1e-4) return nullptr;
      if (!DomainIsTheFunctions(r.GetDomain(0), r.GetDomain(1), f)) return nullptr;
      if (!r.GetExtend(0) || !r.GetExtend(1)) return nullptr;
      // The profile has to start from a point and end on a real circle, so the start radius must
      // be about 0 and the end radius must not be.
      if (!(std::fabs(r0) <= 1e-4) || !(std::fabs(r1) > 1e-4)) return nullptr;
      // The start point must lie within the end circle. With the centres 5 apart, r0 = 0 and r1 =
      // 10, the first sum is -5 and passes; centres 12 apart give 2 and fail.
      if (!(l + r0 - r1 < 1e-4 || l + r1 - r0 < 1e-4)) return nullptr;
      if (centresDiffer && !(std::fabs(x1 - x0) <= r1 && std::fabs(y1 - y0) <= r1)) return nullptr;
      if (!Analyse(f, p) || (p.type & 0xFF) != 0) return nullptr;
      p.type |= ZRM_VIG_ELLIPTICAL;
      // The centre and the ends of the horizontal and vertical radii; mapped separately, they let
      // the matrix turn the circle into an ellipse.
      Map(matrix, x1, y1, points[0], points[1]);
      Map(matrix, x1 + r1, y1, points[2], points[3]);
      Map(matrix, x1, y1 + r1, points[4], points[5]);
      if (!centresDiffer) return Record(p, points, nullptr, shading, colors);
      p.type |= ZRM_VIG_ECCENTRIC;
      double focus[2];
      // The start centre, where the profile begins, becomes the focus.
      Map(matrix, x0, y0, focus[0], focus[1]);
      return Record(p, points, focus, shading, colors);
    }
    case 1: {
      if (f.GetFunctionType() != 4) return nullptr;
      if (!Analyse(f, p)) return nullptr;
      // A formula that is none of the vignette formulas gives no geometry kind.
      if ((p.type & 0xFF) == 0) return nullptr;
      // Formula vignettes live in the unit square, so the points are its centre and the middles of
      // its right and top sides.
      Map(matrix, 0.5, 0.5, points[0], points[1]);
      Map(matrix, 1, 0.5, points[2], points[3]);
      Map(matrix, 0.5, 1, points[4], points[5]);
      if (!(p.type & ZRM_VIG_ECCENTRIC)) return Record(p, points, nullptr, shading, colors);
      double focus[2];
      // The focus found in the formula is in unit-square coordinates too, so it goes through the
      // same matrix.
      Map(matrix, p.fx, p.fy, focus[0], focus[1]);
      return Record(p, points, focus, shading, colors);
    }
    default:
      return nullptr;
  }
}

// Kernel vignettes to shadings and back: the documented geometry and profile cases, the
// formulas' values, the recogniser, refusals, and records of every kind that go to a shading and
// back to equal records.
#include "odl/zrm_vignette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "odl/zrm_calcformula.h"

namespace {

// An empty string stands for a call that did not throw; all standard exceptions are caught,
// whatever their class.
std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Colours 1 .. count over colorants 11 and 12.
ZRMColorInfo TwoColorants(const std::vector<std::pair<double, double>>& tints) {
  ZRMColorInfo info;
  // The colorant list ends with a 0, and the tints have a matching 0 at the end.
  const int32_t colorants[] = {11, 12, 0};
  for (size_t k = 0; k < tints.size(); ++k) {
    const double t[] = {tints[k].first, tints[k].second, 0};
    // Colours are numbered from 1, so entry k of the list becomes colour k + 1.
    info.SetColor(int32_t(k + 1), colorants, t);
  }
  return info;
}

std::vector<double> Eval(const ZRMFunction& f, std::vector<double> in) {
  std::vector<double> out(size_t(f.GetOutputDimension()));
  f.Evaluate(in.data(), out.data());
  return out;
}

// The way back to a record needs all three results together: the shading, the colours its function
// outputs refer to, and the matrix from its coordinates to those of the record.
struct Made {
  std::unique_ptr<ZRMShading> shading;
  ZRMColorInfo colors;
  double matrix[6] = {};
};

// The box may be left out for linear and elliptical vignettes. The kinds that become
// function-based shadings are refused without it.
Made Shade(const ZRMGROVignetteParams& p, const double* box = nullptr) {
  Made m;
  m.shading.reset(ZRMShadingFromGROVignetteParams(p, box, m.colors, m.matrix));
  return m;
}

// Colour 1 is all of colorant 11, colour 2 all of colorant 12 and colour 3 half of both. A plain
// vignette runs from colour 1 to colour 2, so its outputs at t are 1 - t and t.
const ZRMColorInfo kBlend = TwoColorants({{100, 0}, {0, 100}, {50, 50}});

TEST(ZRMVignette, GeometryOfTheShadings) {
  ZRMGROVignetteParams linear(ZRM_VIG_LINEAR, 0, 0, 0, 10, 5, 3, 0, 0, 0, nullptr, kBlend);
  Made a = Shade(linear);
  ASSERT_EQ(a.shading->GetShadingType(), 2);
  const auto& axial = static_cast<const ZRMAxialShading&>(*a.shading);
  // The first two points give the start line x = 0. The axis starts at the foot of the
  // perpendicular from the third point (5, 3), which is (0, 3), and ends at that point.
  EXPECT_EQ(std::vector<double>(axial.GetCoords(), axial.GetCoords() + 4), (std::vector<double>{0, 3, 5, 3}));
  EXPECT_EQ(std::vector<double>(a.matrix, a.matrix + 6), (std::vector<double>{1, 0, 0, 1, 0, 0}));
  EXPECT_TRUE(axial.GetExtend(0) && axial.GetExtend(1));
  EXPECT_EQ(a.colors.GetTint(1, 11), 100);
  EXPECT_EQ(a.colors.GetTint(2, 12), 100);
  EXPECT_EQ(Eval(*axial.GetFunction(0), {0.25}), (std::vector<double>{0.75, 0.25}));

  // The first two points coincide, so there is no start line to project on; the axis has to start
  // at the point itself.
  ZRMGROVignetteParams same(ZRM_VIG_LINEAR, 2, 2, 2, 2, 5, 3, 0, 0, 0, nullptr, kBlend);
  Made sameMade = Shade(same);
  const auto& s = static_cast<const ZRMAxialShading&>(*sameMade.shading);
  EXPECT_EQ(s.GetX0(), 2);
  EXPECT_EQ(s.GetY0(), 2);

  ZRMGROVignetteParams ellipse(ZRM_VIG_ELLIPTICAL | ZRM_VIG_ECCENTRIC, 10, 10, 20, 10, 10, 15, 40, 10, 0, 0, 0, nullptr,
                               kBlend);
  Made r = Shade(ellipse);
  const auto& radial = static_cast<const ZRMRadialShading&>(*r.shading);
  // In the coordinates of the unit circle the focus (40, 10) is at ((40 - 10) / 10, 0) = (3, 0).
  // It lies outside and is moved to the rim at (1, 0), where the start circle of radius 0 sits.
  EXPECT_EQ(std::vector<double>(radial.GetCoords(), radial.GetCoords() + 6), (std::vector<double>{1, 0, 0, 0, 0, 1}));
  // The centre (10, 10) is the translation, and the half-axes 10 and 5 are the scales.
  EXPECT_EQ(std::vector<double>(r.matrix, r.matrix + 6), (std::vector<double>{10, 0, 0, 5, 10, 10}));

  const double box[] = {0, 0, 100, 50};
  ZRMGROVignetteParams conical(ZRM_VIG_CONICAL, 50, 25, 100, 25, 50, 50, 0, 0, 0, nullptr, kBlend);
  Made c = Shade(conical, box);
  ASSERT_EQ(c.shading->GetShadingType(), 1);
  // The matrix takes (0.5, 0.5) to the first point, (1, 0.5) to the second and (0.5, 1) to the
  // third: 100 * 0.5 = 50 and 50 * 0.5 = 25 for the centre. With these points the unit square
  // falls on the box.
  EXPECT_EQ(std::vector<double>(c.matrix, c.matrix + 6), (std::vector<double>{100, 0, 0, 50, 0, 0}));
  const auto& fb = static_cast<const ZRMFuncBasedShading&>(*c.shading);
  EXPECT_EQ(std::vector<double>(fb.GetDomain(), fb.GetDomain() + 4), (std::vector<double>{0, 1, 0, 1}));
  // The function of such a shading is a formula followed by a profile. Its components keep the two
  // parts apart, which the recogniser and the formula tests depend on.
  auto* composed = static_cast<ZRMPSCalcFunction*>(fb.GetFunction(0));
  ASSERT_NE(composed->GetComponents(), nullptr);
  // The point lies a quarter turn from the start direction, so the second colour has the share
  // 0.25.
  EXPECT_EQ(Eval(*composed, {1, 0.5})[1], 0.25);

  EXPECT_EQ(ErrorOf([&] { Shade(conical); }),
            "ZRMShadingFromGROVignetteParams: bbox is required for this vignette type.");
  ZRMGROVignetteParams bad(6, 0, 0, 1, 0, 0, 1, 0, 0, 0, nullptr, kBlend);
  EXPECT_EQ(ErrorOf([&] { Shade(bad, box); }), "ZRMShadingFromGROVignetteParams: invalid vignette type.");
}

double Formula(int32_t type, double u, double v, double x, double y) {
  const double box[] = {0, 0, 1, 1};
  // P0 = (0.5, 0.5), P1 = (1, 0.5), P2 = (0.5, 1): the matrix is the identity.
  ZRMGROVignetteParams p(type, 0.5, 0.5, 1, 0.5, 0.5, 1, u, v, 0, 0, 0, nullptr, kBlend);
  Made m = Shade(p, box);
  const auto* composed = static_cast<const ZRMPSCalcFunction*>(m.shading->GetFunction(0));
  // The formula component is evaluated alone, so the result is the vignette parameter before the
  // profile turns it into colours.
  return Eval(*composed->GetComponents()->formula, {x, y})[0];
}

TEST(ZRMVignette, FormulaValues) {
  struct Case {
    int32_t type;
    double u, v, x, y, want;
  };
  const int32_t P = ZRM_VIG_PARALLELOGRAMMIC, S = ZRM_VIG_SMOOTH_PARALLELOGRAMMIC, C = ZRM_VIG_CONICAL,
                E = ZRM_VIG_ECCENTRIC;
  // Without a focus the parallelogram value is the larger distance from the centre, doubled and
  // limited to 1: (0.5, 0.9) gives 0.8. With the focus at x = 0.25, both 0.125 and 0.625 are
  // half-way to the edge on their side. The smooth kind takes an eighth root of eighth powers, so
  // the corner gives 2^(1/8), above 1. The conical kind gives the share of a full turn, with 0 at
  // the top and also at the centre, where there is no angle.
  const Case table[] = {
      {P, 0, 0, 0.5, 0.5, 0},
      {P, 0, 0, 0.75, 0.5, 0.5},
      {P, 0, 0, 0.5, 0.9, 0.8},
      {P, 0, 0, 1.5, 0.5, 1},
      {P | E, 0.25, 0.5, 0.125, 0.5, 0.5},
      {P | E, 0.25, 0.5, 0.625, 0.5, 0.5},
      {S, 0, 0, 1, 0.5, 1},
      {S, 0, 0, 1, 1, std::pow(2.0, 0.125)},
      {S | E, 0.5, 0.5, 1, 0.5, 1},
      {S | E, 0.5, 0.5, 1, 1, std::pow(2.0, 0.125)},
      {C, 0, 0, 1, 0.5, 0.25},
      {C, 0, 0, 0.5, 0, 0.5},
      {C, 0, 0, 0, 0.5, 0.75},
      {C, 0, 0, 0.5, 1, 0},
      {C, 0, 0, 0.5, 0.5, 0},
      {C | E, 0.5, 0.5, 1, 0.5, 0.25},
      {C | E, 0.5, 0.5, 0, 0.5, 0.75},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(std::to_string(c.type) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_NEAR(Formula(c.type, c.u, c.v, c.x, c.y), c.want, 1e-9);
  }
}

TEST(ZRMVignette, ProfileFunctions) {
  ZRMColorInfo out;
  // The colour information is emptied first, so that what a test finds in it comes from its latest
  // profile. The arguments f and g are the number of colours and the number of entries behind
  // data.
  auto profile = [&](int32_t type, int32_t mode, int32_t f, int32_t g, const void* data, const ZRMColorInfo& info) {
    out = ZRMColorInfo();
    ZRMGROVignetteParams p(type | ZRM_VIG_PROFILE, 0, 0, 1, 0, 0, 1, mode, f, g, data, info);
    return CreateProfileFunction(p, out);
  };
  const ZRMGROVignetteSegment illustrator[] = {{ZRM_VIGSEG_ILLUSTRATOR, 1, {0.25, 0, 0, 0}}};
  auto f = profile(ZRM_VIG_LINEAR, ZRM_VIGPROFILE_SEGMENTS, 2, 1, illustrator, kBlend);
  ASSERT_EQ(f->GetFunctionType(), 3);
  const auto& st = static_cast<const ZRMStitchingFunction&>(*f);
  // A midpoint below one half is made with a reversed ramp, so the encoding starts at 1. The
  // exponent solves 0.75^N = 0.5, thus N = ln 0.5 / ln 0.75 = 2.4094.
  EXPECT_EQ(st.GetEncode(0), 1);
  EXPECT_NEAR(static_cast<const ZRMExponentialFunction&>(*st.GetFunction(0)).GetN(), 2.4094, 1e-4);
  EXPECT_NEAR(Eval(*f, {0.25})[0], 0.5, 1e-9);  // half-way at the midpoint
  const ZRMGROVignetteSegment low[] = {{ZRM_VIGSEG_ILLUSTRATOR, 1, {0.05, 0, 0, 0}}};
  // A midpoint of 0.05 is expected to act as 0.13, the lowest one in effect, so the half-way value
  // lies there.
  EXPECT_NEAR(Eval(*profile(ZRM_VIG_LINEAR, ZRM_VIGPROFILE_SEGMENTS, 2, 1, low, kBlend), {0.13})[0], 0.5, 1e-9);
  const ZRMGROVignetteSegment linear[] = {{ZRM_VIGSEG_LINEAR, 1, {0, 0, 0, 0}}};
  // A single linear segment needs no stitching and comes out as a plain exponential function, type
  // 2.
  EXPECT_EQ(profile(ZRM_VIG_LINEAR, ZRM_VIGPROFILE_SEGMENTS, 2, 1, linear, kBlend)->GetFunctionType(), 2);
  auto updown = profile(ZRM_VIG_LINEAR | ZRM_VIG_UPDOWN, ZRM_VIGPROFILE_SEGMENTS, 2, 1, linear, kBlend);
  // Up and down puts the second colour in the middle and the first colour at both ends.
  EXPECT_EQ(Eval(*updown, {0.5}), (std::vector<double>{0, 1}));
  EXPECT_EQ(Eval(*updown, {0}), (std::vector<double>{1, 0}));
  EXPECT_EQ(Eval(*updown, {1}), (std::vector<double>{1, 0}));
  const ZRMGROVignetteSegment log4[] = {{ZRM_VIGSEG_LOGARITHMIC, 1, {4, 0, 0, 0}}};
  // The curve for the parameter 4 is ln(1 + 3t) / ln 4, which is about 0.661 at the middle.
  EXPECT_NEAR(Eval(*profile(ZRM_VIG_LINEAR, ZRM_VIGPROFILE_SEGMENTS, 2, 1, log4, kBlend), {0.5})[1],
              std::log(2.5) / std::log(4), 1e-5);
  const ZRMGROVignetteSegment bezier[] = {{ZRM_VIGSEG_BEZIER, 1, {0.1, 0.3, 0.6, 0.9}}};
  // The expected value is a Bernstein polynomial of degree five whose ordinates are 0, the four
  // parameters and 1. At t = 0.3 the terms add up to 0.23595.
  const double t = 0.3, u = 1 - t;
  EXPECT_NEAR(Eval(*profile(ZRM_VIG_LINEAR, ZRM_VIGPROFILE_SEGMENTS, 2, 1, bezier, kBlend), {t})[1],
              5 * std::pow(u, 4) * t * 0.1 + 10 * std::pow(u, 3) * t * t * 0.3 + 10 * u * u * std::pow(t, 3) * 0.6 +
                  5 * u * std::pow(t, 4) * 0.9 + std::pow(t, 5),
              1e-9);
  // Samples are clamped and stored as bytes.
  ZRMColorInfo single;
  single.SetColor(1, 21);
  // The first number comes before the table and is not a sample. The three samples follow it: -0.2
  // is clamped to byte 0, 0.5 becomes 128 and 1.3 is clamped to 255.
  const double samples[] = {1, -0.2, 0.5, 1.3};
  auto sampled = profile(ZRM_VIG_LINEAR, ZRM_VIGPROFILE_SAMPLES, 1, 3, samples, single);
  const auto& sf = static_cast<const ZRMSampledFunction&>(*sampled);
  // The length is given because the expected string begins with a zero byte, which would otherwise
  // end it.
  EXPECT_EQ(sf.GetDataSource()->GetString(), std::string("\x00\x80\xff", 3));
  EXPECT_EQ(out.Find100PercentColorant(1), 21);
  // Smooth: g stops give g - 1 half-way blends.
  const double stops[] = {0, 0.4, 1};
  auto smooth = profile(ZRM_VIG_LINEAR, ZRM_VIGPROFILE_SMOOTH, 3, 3, stops, kBlend);
  // Colour 2 has nothing of colorant 11, and the stop at 0.4 belongs to it. Half-way to colour 3,
  // at 0.7, the share is half of 50 %, which is 0.25.
  EXPECT_NEAR(Eval(*smooth, {0.4})[0], 0, 1e-9);
  EXPECT_NEAR(Eval(*smooth, {0.7})[0], 0.25, 1e-9);
  // Without a segment there is no function: no function-based shading, an axial one is refused.
  EXPECT_EQ(profile(ZRM_VIG_LINEAR, ZRM_VIGPROFILE_SEGMENTS, 1, 0, linear, kBlend), nullptr);
  const double box[] = {0, 0, 1, 1};
  ZRMGROVignetteParams none(ZRM_VIG_CONICAL | ZRM_VIG_PROFILE, 0, 0, 1, 0, 0, 1, 1, 1, 0, linear, kBlend);
  EXPECT_EQ(Shade(none, box).shading, nullptr);
  ZRMGROVignetteParams noneAxial(ZRM_VIG_LINEAR | ZRM_VIG_PROFILE, 0, 0, 1, 0, 0, 1, 1, 1, 0, linear, kBlend);
  EXPECT_EQ(ErrorOf([&] { Shade(noneAxial); }), "ZRMAxialShading::ZRMAxialShading: functions are required here.");
}

TEST(ZRMVignette, Refusals) {
  ZRMColorInfo out;
  const ZRMGROVignetteSegment two[] = {{ZRM_VIGSEG_LINEAR, 0.5, {}}, {ZRM_VIGSEG_LINEAR, 1, {}}};
  const ZRMGROVignetteSegment badKind[] = {{7, 1, {}}};
  const double stops[] = {0, 0.5, 1};
  // A table of two colours and two entries needs four numbers after the leading one.
  const double samples[] = {1, 0.5, 0.5, 0.5, 0.5};
  // Written with its decimals, 1e300 has more than 300 characters, so three such parameters don't
  // fit the buffer for the formula text.
  const ZRMGROVignetteSegment bigBezier[] = {{ZRM_VIGSEG_BEZIER, 1, {1e300, 1e300, 1e300, 0}}};
  struct Case {
    int32_t type, mode, f, g;
    const void* data;
    ZRMColorInfo info;
    const char* message;
  };
  const int32_t L = ZRM_VIG_LINEAR | ZRM_VIG_PROFILE;
  // A profile of f colours needs f - 1 segments. Four colours need three, but the first case has
  // two records, and the three stops of the second case give just two.
  const std::vector<Case> table = {
      // More segments than records: refused instead of read beyond them.
      {L, ZRM_VIGPROFILE_SEGMENTS, 4, 2, two, TwoColorants({{1, 0}, {0, 1}, {1, 1}, {0, 0}}),
       "CreateProfileFunction_segments: more segments than segment records."},
      {L, ZRM_VIGPROFILE_SMOOTH, 4, 3, stops, TwoColorants({{1, 0}, {0, 1}, {1, 1}, {0, 0}}),
       "CreateProfileFunction_segments: more segments than segment records."},
      // A Samples count that is not the number of colorants.
      {L, ZRM_VIGPROFILE_SAMPLES, 1, 2, samples, kBlend,
       "CreateSampledProfileFunction: the colour count differs from the colorants of the colour info."},
      {L, ZRM_VIGPROFILE_SAMPLES, 2, 2, samples, TwoColorants({{50, 50}, {0, 100}}),
       "Find100PercentColorant: each color in a shading should be 100% of a single colorant."},
      {L, 5, 2, 1, two, kBlend, "CreateProfileFunction: invalid vignette profile mode."},
      {L, ZRM_VIGPROFILE_SEGMENTS, 2, 1, badKind, kBlend, "CreateFunctionBasedShading: invalid vignette segment mode."},
      {L, ZRM_VIGPROFILE_SEGMENTS, 2, 1, bigBezier, kBlend, "CreateProfileFunction_segments: buffer overflow."},
      {L, ZRM_VIGPROFILE_SEGMENTS, 5, 2, two, kBlend,
       "CreateProfileFunction_segments: more segments than segment records."},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.message);
    ZRMGROVignetteParams p(c.type, 0, 0, 1, 0, 0, 1, c.mode, c.f, c.g, c.data, c.info);
    EXPECT_EQ(ErrorOf([&] { CreateProfileFunction(p, out); }), c.message);
  }
  // The counts are checked by the constructor, before a profile could use them to read the data.
  EXPECT_EQ(ErrorOf([&] { ZRMGROVignetteParams p(1, 0, 0, 1, 0, 0, 1, 0, -1, 2, samples, kBlend); }),
            "ZRMGROVignetteParams: the colour and entry counts must be >= 0.");
  // The formula buffers' limits are beyond any focus: "%.5lf" of the largest double is 316
  // characters, so even the farthest focus writes a formula.
  const double box[] = {0, 0, 1, 1};
  ZRMGROVignetteParams far(ZRM_VIG_CONICAL | ZRM_VIG_ECCENTRIC, 0.5, 0.5, 1, 0.5, 0.5, 1, -1.7e308, -1.7e308, 0, 0, 0,
                           nullptr, kBlend);
  EXPECT_NE(Shade(far, box).shading, nullptr);
}

TEST(ZRMVignette, RecognizesTheFormulas) {
  const double box[] = {0, 0, 1, 1};
  auto expression = [&](int32_t type, double u, double v) {
    ZRMGROVignetteParams p(type, 0.5, 0.5, 1, 0.5, 0.5, 1, u, v, 0, 0, 0, nullptr, kBlend);
    Made m = Shade(p, box);
    // The text is taken from the formula component; the expression of the composed function would
    // not be one of the formulas.
    return static_cast<const ZRMPSCalcFunction&>(
               *static_cast<const ZRMPSCalcFunction*>(m.shading->GetFunction(0))->GetComponents()->formula)
        .GetExpression();
  };
  // The start values are none of the expected results, so a focus that was not written would be
  // noticed.
  double fx = 9, fy = 9;
  // The result is the kind with the eccentric bit, 3 + 512 = 515. The focus comes back through the
  // two references.
  EXPECT_EQ(RecognizeVignetteFormula(expression(ZRM_VIG_PARALLELOGRAMMIC | ZRM_VIG_ECCENTRIC, 0.25, 0.5), fx, fy), 515);
  EXPECT_EQ(fx, 0.25);
  EXPECT_EQ(fy, 0.5);
  EXPECT_EQ(RecognizeVignetteFormula(expression(ZRM_VIG_PARALLELOGRAMMIC, 0, 0), fx, fy), 3);
  // A formula without a focus must set the focus to 0, not leave the 0.25 of the call before.
  EXPECT_EQ(fx, 0);
  EXPECT_EQ(RecognizeVignetteFormula(expression(ZRM_VIG_SMOOTH_PARALLELOGRAMMIC, 0, 0), fx, fy), 4);
  EXPECT_EQ(RecognizeVignetteFormula(expression(ZRM_VIG_CONICAL, 0, 0), fx, fy), 5);
  EXPECT_EQ(
      RecognizeVignetteFormula(expression(ZRM_VIG_SMOOTH_PARALLELOGRAMMIC | ZRM_VIG_ECCENTRIC, -0.125, 0.75), fx, fy),
      516);
  EXPECT_EQ(fx, -0.125);
  EXPECT_EQ(RecognizeVignetteFormula(expression(ZRM_VIG_CONICAL | ZRM_VIG_ECCENTRIC, 0.3, 0.7), fx, fy), 517);
  EXPECT_EQ(fy, 0.7);
  // Texts that are none of the formulas, and numbers too long for any formula.
  const std::string tail = expression(ZRM_VIG_CONICAL | ZRM_VIG_ECCENTRIC, 0.3, 0.7).substr(16);
  const std::string parallelogram = expression(ZRM_VIG_PARALLELOGRAMMIC | ZRM_VIG_ECCENTRIC, 0.25, 0.5);
  // The last two texts keep the first 84 characters of a valid formula, so they have to be refused
  // late and not at the start.
  const std::vector<std::string> bad = {"{1 add}",
                                        "",
                                        "{",
                                        "{exch 2 mul}",
                                        "{0.30000}",
                                        "{0.30000 x" + tail.substr(1),
                                        "{123456789012345 0.7" + tail,
                                        "{0.3 123456789012.345" + tail,
                                        "{0.3 0.7 1 add}",
                                        parallelogram.substr(0, 84) + "123456789012345 0.5 4 -1 roll}",
                                        parallelogram.substr(0, 84) + "x"};
  for (const std::string& text : bad) EXPECT_EQ(RecognizeVignetteFormula(text, fx, fy), -1) << text;
  // This is the longest number accepted; the 15 characters of 123456789012345 in the list above
  // are too many.
  EXPECT_EQ(RecognizeVignetteFormula("{12345678.12345 0.7" + tail, fx, fy), 517);  // 14 characters
  EXPECT_EQ(fx, 12345678.12345);
}

// The formulas of the function-based kinds run by our evaluator and by Ghostscript's PostScript
// interpreter on a grid of points inside and around the unit square.
TEST(ZRMVignettePeer, FormulasAgreeWithGhostscript) {
  // The test depends on an external program and is skipped, not failed, where that cannot be
  // started.
  if (std::system("gs --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "Ghostscript is not installed";
  const double box[] = {0, 0, 1, 1};
  struct Formula {
    int32_t type;
    double u, v;
  };
  const int32_t E = ZRM_VIG_ECCENTRIC;
  const Formula formulas[] = {{ZRM_VIG_PARALLELOGRAMMIC, 0, 0},
                              {ZRM_VIG_PARALLELOGRAMMIC | E, 0.3, 0.65},
                              {ZRM_VIG_SMOOTH_PARALLELOGRAMMIC, 0, 0},
                              {ZRM_VIG_SMOOTH_PARALLELOGRAMMIC | E, 0.7, 0.2},
                              {ZRM_VIG_CONICAL, 0, 0},
                              {ZRM_VIG_CONICAL | E, 0.35, 0.6}};
  // The function pointers point into these shadings, so the shadings must live until the last
  // evaluation. Moving a unique_ptr leaves the object where it is, so the pointers stay valid.
  std::vector<std::unique_ptr<ZRMShading>> keep;
  std::vector<const ZRMPSCalcFunction*> functions;
  for (const Formula& f : formulas) {
    ZRMGROVignetteParams p(f.type, 0.5, 0.5, 1, 0.5, 0.5, 1, f.u, f.v, 0, 0, 0, nullptr, kBlend);
    Made m = Shade(p, box);
    functions.push_back(static_cast<const ZRMPSCalcFunction*>(
        static_cast<const ZRMPSCalcFunction*>(m.shading->GetFunction(0))->GetComponents()->formula.get()));
    keep.push_back(std::move(m.shading));
  }
  std::vector<std::pair<double, double>> points;
  // The 13 by 13 grid runs from about -0.09 to 1.11. The small offsets keep the points off the
  // centre and off the edges of the square, where rounding alone could choose another branch.
  for (int i = 0; i <= 12; ++i)
    for (int j = 0; j <= 12; ++j) points.push_back({-0.1 + i * 0.1 + 0.013, -0.1 + j * 0.1 + 0.007});
  const std::filesystem::path dir = std::filesystem::path(QX_TEST_TMP_DIR) / "vignettepeer";
  std::filesystem::create_directories(dir);
  const std::string ps = (dir / "formulas.ps").string();
  {
    std::ofstream out(ps);
    // Seventeen digits are enough for a double to be read back exactly, so both sides start from
    // the same point.
    out.precision(17);
    // The program prints one line per formula and point. An error inside `stopped` prints ERR and
    // clears the operands that are left, so the next evaluation starts on an empty stack. Good
    // values are printed as integers in millionths, which avoids the few digits that `=` gives for
    // a real number.
    for (const ZRMPSCalcFunction* f : functions)
      for (auto [x, y] : points)
        out << "{ " << x << ' ' << y << ' ' << f->GetExpression()
            << " exec } stopped { (ERR) = clear } { 1000000 mul round cvi = } ifelse\n";
  }
  // Messages on the error stream are read too, so an unexpected one shifts the lines and makes the
  // comparison fail.
  FILE* p = ::popen(("gs -dNODISPLAY -dNOSAFER -q -dBATCH -dNOPAUSE '" + ps + "' 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string all;
  char buffer[4096];
  while (size_t got = std::fread(buffer, 1, sizeof buffer, p)) all.append(buffer, got);
  ::pclose(p);
  std::istringstream lines(all);
  // The nesting must be the one used for writing, as a line of output carries neither its formula
  // nor its point.
  for (size_t k = 0; k < functions.size(); ++k)
    for (auto [x, y] : points) {
      std::string line;
      ASSERT_TRUE(std::getline(lines, line));
      SCOPED_TRACE(std::to_string(formulas[k].type) + " at " + std::to_string(x) + " " + std::to_string(y));
      ASSERT_NE(line, "ERR");
      const double in[] = {x, y};
      double ours = 0;
      functions[k]->Evaluate(in, &ours);
      // Ghostscript computes in single precision: the conical focus formula chains angles.
      EXPECT_NEAR(ours, std::stod(line) / 1e6, (formulas[k].type & 0xFF) == ZRM_VIG_CONICAL ? 1e-4 : 1e-5);
    }
}

// --- Shadings back to records ---------------------------------------------------------------

std::unique_ptr<ZRMGROVignetteParams> Back(const Made& m) {
  // The result is null for a shading that no vignette can express, so the tests check it before
  // use.
  return ZRMGROVignetteParamsFromShading(*m.shading, m.colors, m.matrix);
}

// The tolerance applies to the points and the focus. Profile values have fixed ones, which are
// looser for segment parameters because these can pass through formula text with five decimals.
void ExpectEqualRecords(const ZRMGROVignetteParams& a, const ZRMGROVignetteParams& b, double tolerance) {
  EXPECT_EQ(a.GetVignetteType(), b.GetVignetteType());
  double pa[6], pb[6];
  a.GetGeometry(pa[0], pa[1], pa[2], pa[3], pa[4], pa[5]);
  b.GetGeometry(pb[0], pb[1], pb[2], pb[3], pb[4], pb[5]);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(pa[i], pb[i], tolerance) << "point value " << i;
  // Without the eccentric flag the focus has no meaning and is not compared.
  if (a.GetVignetteType() & ZRM_VIG_ECCENTRIC) {
    double fa[2], fb[2];
    a.GetFocus(fa[0], fa[1]);
    b.GetFocus(fb[0], fb[1]);
    EXPECT_NEAR(fa[0], fb[0], tolerance);
    EXPECT_NEAR(fa[1], fb[1], tolerance);
  }
  int32_t ma, fa, ga, mb, fb, gb;
  const void *da, *db;
  // The data pointers differ between two equal records, so the values and segments behind them are
  // compared instead.
  a.GetProfile(ma, fa, ga, da);
  b.GetProfile(mb, fb, gb, db);
  EXPECT_EQ(ma, mb);
  EXPECT_EQ(fa, fb);
  EXPECT_EQ(ga, gb);
  ASSERT_EQ(a.GetValues().size(), b.GetValues().size());
  for (size_t k = 0; k < a.GetValues().size(); ++k) EXPECT_NEAR(a.GetValues()[k], b.GetValues()[k], 1e-9) << k;
  ASSERT_EQ(a.GetSegments().size(), b.GetSegments().size());
  for (size_t k = 0; k < a.GetSegments().size(); ++k) {
    const ZRMGROVignetteSegment &x = a.GetSegments()[k], &y = b.GetSegments()[k];
    EXPECT_EQ(x.kind, y.kind) << k;
    EXPECT_NEAR(x.end, y.end, 1e-9) << k;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(x.params[i], y.params[i], 1e-5) << k << " " << i;
  }
  const ZRMColorInfo &ca = a.GetColorInfo(), &cb = b.GetColorInfo();
  ASSERT_EQ(ca.GetNumberOfColorants(), cb.GetNumberOfColorants());
  // Tints are looked up by colorant number, so the two records may list their colorants in a
  // different order.
  for (int32_t colour = 1; colour <= fa; ++colour)
    for (int j = 0; j < ca.GetNumberOfColorants(); ++j)
      EXPECT_NEAR(ca.GetTint(colour, ca.GetColorant(j)), cb.GetTint(colour, ca.GetColorant(j)), 1e-9);
}

TEST(ZRMVignette, RecordsOfEveryKindComeBackEqual) {
  // Five colours go with the four segments below, one segment between each two neighbours.
  const ZRMColorInfo three = TwoColorants({{100, 0}, {20, 80}, {0, 100}, {60, 40}, {10, 10}});
  // A linear segment comes back with the midpoint 0.5 as its first parameter. The record carries
  // the same number, or the comparison would fail.
  const ZRMGROVignetteSegment segments[] = {{ZRM_VIGSEG_LINEAR, 0.3, {0.5, 0, 0, 0}},
                                            {ZRM_VIGSEG_ILLUSTRATOR, 0.6, {0.3, 0, 0, 0}},
                                            {ZRM_VIGSEG_BEZIER, 0.8, {0.1, 0.35, 0.6, 0.95}},
                                            {ZRM_VIGSEG_LOGARITHMIC, 1, {4, 0, 0, 0}}};
  const ZRMGROVignetteSegment one[] = {{ZRM_VIGSEG_ILLUSTRATOR, 1, {0.7, 0, 0, 0}}};
  ZRMColorInfo samplesInfo;
  samplesInfo.SetColor(1, 11);
  samplesInfo.SetColor(2, 12);
  std::vector<double> samples = {1};
  // The samples are multiples of 1 / 255, so storing them as bytes loses nothing. With 256 entries
  // the table also has the least size that the way back gives, so the count stays the same.
  for (int k = 0; k < 256; ++k) samples.insert(samples.end(), {k / 255.0, (255 - k) / 255.0});
  struct Profile {
    const char* name;
    int32_t flags, mode, f, g;
    const void* data;
    const ZRMColorInfo* info;
  };
  const Profile profiles[] = {
      {"segments", 0, ZRM_VIGPROFILE_SEGMENTS, 5, 4, segments, &three},
      {"one illustrator up and down", ZRM_VIG_UPDOWN, ZRM_VIGPROFILE_SEGMENTS, 2, 1, one, &kBlend},
      {"samples", 0, ZRM_VIGPROFILE_SAMPLES, 2, 256, samples.data(), &samplesInfo},
      {"samples up and down", ZRM_VIG_UPDOWN, ZRM_VIGPROFILE_SAMPLES, 2, 256, samples.data(), &samplesInfo},
  };
  struct Geometry {
    int32_t kind;
    double points[6];
    double focus[2];
  };
  // Points as the way back chooses them: the linear start line perpendicular to the axis, the
  // ellipse's half-axes along x and y.
  const Geometry geometries[] = {
      {ZRM_VIG_LINEAR, {10, 20, 10, 120, 110, 20}, {0, 0}},
      {ZRM_VIG_ELLIPTICAL, {50, 60, 80, 60, 50, 100}, {0, 0}},
      {ZRM_VIG_ELLIPTICAL | ZRM_VIG_ECCENTRIC, {50, 60, 80, 60, 50, 100}, {60, 70}},
      {ZRM_VIG_PARALLELOGRAMMIC, {50, 60, 80, 65, 45, 100}, {0, 0}},
      {ZRM_VIG_PARALLELOGRAMMIC | ZRM_VIG_ECCENTRIC, {50, 60, 80, 65, 45, 100}, {55, 70}},
      {ZRM_VIG_SMOOTH_PARALLELOGRAMMIC, {50, 60, 80, 60, 50, 100}, {0, 0}},
      {ZRM_VIG_SMOOTH_PARALLELOGRAMMIC | ZRM_VIG_ECCENTRIC, {50, 60, 80, 60, 50, 100}, {40, 52}},
      {ZRM_VIG_CONICAL, {50, 60, 80, 65, 45, 100}, {0, 0}},
      {ZRM_VIG_CONICAL | ZRM_VIG_ECCENTRIC, {50, 60, 80, 65, 45, 100}, {61.5, 72.25}},
  };
  const double box[] = {0, 0, 200, 200};
  for (const Geometry& g : geometries)
    for (const Profile& p : profiles) {
      SCOPED_TRACE(std::to_string(g.kind) + " " + p.name);
      const int32_t type = g.kind | p.flags | ZRM_VIG_PROFILE;
      ZRMGROVignetteParams record(type, g.points[0], g.points[1], g.points[2], g.points[3], g.points[4], g.points[5],
                                  g.focus[0], g.focus[1], p.mode, p.f, p.g, p.data, *p.info);
      Made m = Shade(record, box);
      ASSERT_NE(m.shading, nullptr);
      auto back = Back(m);
      ASSERT_NE(back, nullptr);
      // The focus of the formulas is written with five decimals in unit-square coordinates.
      ExpectEqualRecords(record, *back, (g.kind & 0xFF) >= 3 ? 2e-3 : 1e-9);
    }
}

TEST(ZRMVignette, ShadingsTheKernelCannotExpress) {
  const double unit[] = {0, 1}, c0[] = {0}, c1[] = {1};
  ZRMColorInfo one;
  one.SetColor(1, 7);
  const double identity[] = {1, 0, 0, 1, 0, 0};
  auto axial = [&](double n, bool extend) {
    ZRMFunction* f = new ZRMExponentialFunction(n, 1, unit, c0, c1);
    const double coords[] = {0, 0, 100, 0};
    auto s = std::make_unique<ZRMAxialShading>(1, coords, &f, 1);
    // The start is extended in all cases and the end by choice, so that a missing extension can be
    // tested on its own.
    s->SetExtend(true, extend);
    return s;
  };
  auto simple = ZRMGROVignetteParamsFromShading(*axial(1, true), one, identity);
  ASSERT_NE(simple, nullptr);
  // The value is the linear kind, 1, together with the bit 0x10000: the record that comes back has
  // a profile even for a plain ramp.
  EXPECT_EQ(simple->GetVignetteType(), 0x10001);
  double p[6];
  simple->GetGeometry(p[0], p[1], p[2], p[3], p[4], p[5]);
  // The axis runs from (0, 0) to (100, 0). The start line is perpendicular to it and as long,
  // hence the second point (0, 100).
  EXPECT_EQ(std::vector<double>(p, p + 6), (std::vector<double>{0, 0, 0, 100, 100, 0}));
  ASSERT_EQ(simple->GetSegments().size(), 1u);
  EXPECT_EQ(simple->GetSegments()[0].kind, ZRM_VIGSEG_LINEAR);
  EXPECT_EQ(ZRMGROVignetteParamsFromShading(*axial(1, false), one, identity), nullptr);
  auto curved = ZRMGROVignetteParamsFromShading(*axial(2, true), one, identity);
  ASSERT_NE(curved, nullptr);
  // An exponent of 2 is expressed by its midpoint, the place where t squared is one half.
  EXPECT_NEAR(curved->GetSegments()[0].params[0], std::sqrt(0.5), 1e-12);

  auto radial = [&](double r0) {
    ZRMFunction* f = new ZRMExponentialFunction(1, 1, unit, c0, c1);
    const double coords[] = {5, 5, r0, 5, 5, 10};
    auto s = std::make_unique<ZRMRadialShading>(1, coords, &f, 1);
    s->SetExtend(true, true);
    return s;
  };
  // The start circle has to shrink to a point. A radius of 0.00005 against an end radius of 10
  // still counts as one, 0.001 does not.
  EXPECT_NE(ZRMGROVignetteParamsFromShading(*radial(0.00005), one, identity), nullptr);
  EXPECT_EQ(ZRMGROVignetteParamsFromShading(*radial(0.001), one, identity), nullptr);

  // The vignette runs over its function's domain: a shading over another domain, or an exponential
  // function over a domain other than [0 1], paints other colours and is no vignette.
  const struct DomainCase {
    double t0, t1;  // the shading's
    double lo, hi;  // the function's
    bool stitched;  // a stitching function of two ramps over [lo hi]
    bool expressible;
  } domains[] = {
      {0, 1, 0, 1, false, true}, {0.25, 0.75, 0, 1, false, false}, {2, 6, 2, 6, false, false},
      {2, 6, 2, 6, true, true},  {0, 1, 2, 6, true, false},        {2, 6, 0, 1, true, false},
      {0, 1, 0, 1, true, true},  {1, 0, 0, 1, false, false},
  };
  for (const DomainCase& k : domains) {
    const double domain[] = {k.lo, k.hi}, shadingDomain[] = {k.t0, k.t1};
    ZRMFunction* f = nullptr;
    if (k.stitched) {
      std::vector<std::unique_ptr<ZRMFunction>> ramps;
      ramps.push_back(std::make_unique<ZRMExponentialFunction>(1, 1, unit, c0, c1));
      ramps.push_back(std::make_unique<ZRMExponentialFunction>(1, 1, unit, c1, c0));
      // The bound halves the domain, 4 for [2 6], and the encoding maps each half to the full
      // ramp: the first goes up, the second comes down.
      const double bounds[] = {(k.lo + k.hi) / 2}, encode[] = {0, 1, 0, 1};
      f = new ZRMStitchingFunction(std::move(ramps), domain, bounds, encode);
    } else {
      f = new ZRMExponentialFunction(1, 1, domain, c0, c1);
    }
    const double coords[] = {0, 0, 100, 0};
    ZRMAxialShading s(1, coords, &f, 1);
    s.SetExtend(true, true);
    s.SetDomain(shadingDomain);
    EXPECT_EQ(ZRMGROVignetteParamsFromShading(s, one, identity) != nullptr, k.expressible)
        << k.t0 << " " << k.t1 << " of " << k.lo << " " << k.hi << (k.stitched ? " stitched" : "");
  }
  {
    // A radial shading over [0 1] of a stitching function over [2 6] paints its first colour only.
    std::vector<std::unique_ptr<ZRMFunction>> ramps;
    ramps.push_back(std::make_unique<ZRMExponentialFunction>(1, 1, unit, c0, c1));
    ramps.push_back(std::make_unique<ZRMExponentialFunction>(1, 1, unit, c1, c0));
    const double domain[] = {2, 6}, bounds[] = {4}, encode[] = {0, 1, 0, 1};
    ZRMFunction* f = new ZRMStitchingFunction(std::move(ramps), domain, bounds, encode);
    const double coords[] = {5, 5, 0, 5, 5, 10};
    ZRMRadialShading s(1, coords, &f, 1);
    s.SetExtend(true, true);
    EXPECT_EQ(ZRMGROVignetteParamsFromShading(s, one, identity), nullptr);
  }

  // Sampled functions give tables of at least 256 entries.
  for (int size : {100, 1000}) {
    // The two sizes lie on either side of 256: 100 samples become a table of 256 entries, 1000
    // samples stay 1000.
    std::vector<uint8_t> bytes(size_t(size), 9);
    const int sizes[] = {size};
    ZRMFunction* f = new ZRMSampledFunction(1, 1, sizes, 8, unit, unit,
                                            std::make_unique<ZRMStringDataSource>(bytes.data(), bytes.size(), 8));
    const double coords[] = {0, 0, 1, 1};
    ZRMAxialShading s(1, coords, &f, 1);
    s.SetExtend(true, true);
    auto r = ZRMGROVignetteParamsFromShading(s, one, identity);
    ASSERT_NE(r, nullptr);
    int32_t mode, fc, g;
    const void* data;
    r->GetProfile(mode, fc, g, data);
    EXPECT_EQ(mode, ZRM_VIGPROFILE_SAMPLES);
    EXPECT_EQ(g, std::max(size, 256));
  }
  // A function-based shading without a calculator function, and a mesh-like other type.
  const double square[] = {0, 1, 0, 1};
  // The code is valid, but the function has no components, so there is no formula to recognise.
  ZRMFunction* plain = new ZRMPSCalcFunction(2, 1, square, unit, "{pop}");
  ZRMFuncBasedShading fb(1, &plain, 1);
  EXPECT_EQ(ZRMGROVignetteParamsFromShading(fb, one, identity), nullptr);
  // Shape segments: recognised, or refused for numbers the writer never writes (15 characters or
  // more), texts that are no shape, and a formula of its own along an axis.
  auto shaped = [&](const std::string& shape) {
    // The outer code is a stand-alone identity; what the way back has to read are the components,
    // with the shape as the formula and a linear ramp as the profile.
    auto outer = std::make_unique<ZRMPSCalcFunction>(1, 1, unit, unit, "{}");
    auto parts = std::make_unique<ZRMPSCalcComponents>();
    parts->formula = std::make_unique<ZRMPSCalcFunction>(1, 1, unit, unit, shape);
    parts->profile = std::make_unique<ZRMExponentialFunction>(1, 1, unit, c0, c1);
    outer->SetComponents(std::move(parts));
    // The raw pointer leaves the unique_ptr because the shading takes its functions that way.
    ZRMFunction* f = outer.release();
    const double coords[] = {0, 0, 10, 0};
    ZRMAxialShading s(1, coords, &f, 1);
    s.SetExtend(true, true);
    return ZRMGROVignetteParamsFromShading(s, one, identity);
  };
  auto log = shaped("{3.00000 mul 1 add ln 4.00000 ln div}");
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->GetSegments()[0].kind, ZRM_VIGSEG_LOGARITHMIC);
  EXPECT_NEAR(log->GetSegments()[0].params[0], 4, 1e-12);
  // The factor must be the base less 1. It is 3 with the base 4 in the accepted text, but 3 with
  // the base 5 here.
  EXPECT_EQ(shaped("{3.00000 mul 1 add ln 5.00000 ln div}"), nullptr);
  // The two numbers fit each other, so it is their 15 characters that cause the refusal.
  EXPECT_EQ(shaped("{123456789012.00 mul 1 add ln 123456789013.00 ln div}"), nullptr);
  EXPECT_EQ(shaped("{mul 1 add ln 4.00000 ln div}"), nullptr);
  const std::string bezier =
      "{dup 1 exch sub dup dup mul dup 2 index mul 1 index dup mul 4 index mul 5 mul 0.10000 mul exch 4 index dup mul "
      "dup 6 1 roll mul 10 mul 0.35000 mul add exch 5 -1 roll 4 index mul dup 5 1 roll mul 10 mul 0.60000 mul add exch "
      "3 index dup mul mul 5 mul 0.95000 mul add 3 1 roll mul add}";
  auto b = shaped(bezier);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetSegments()[0].params[3], 0.95);
  std::string longer = bezier;
  // The number keeps its value and becomes 18 characters long, so the length alone decides.
  longer.replace(longer.find("0.35000"), 7, "0.3500000000000000");
  EXPECT_EQ(shaped(longer), nullptr);
  // This text computes the share of a full turn from two coordinates, which belongs to a
  // function-based shading and is no shape for a profile along an axis.
  EXPECT_EQ(shaped("{exch 2 mul 1 sub exch 2 mul 1 sub 2 copy 0 eq exch 0 eq and {pop pop 0}{atan 360 div} ifelse}"),
            nullptr);
  // A colour that is not one colorant at 100 %.
  ZRMColorInfo mixed;
  const int32_t cs[] = {7, 0};
  const double ts[] = {50, 0};
  mixed.SetColor(1, cs, ts);
  // Such a colour is reported by an exception, unlike the shadings above, which give null.
  EXPECT_EQ(ErrorOf([&] { ZRMGROVignetteParamsFromShading(*axial(1, true), mixed, identity); }),
            "Find100PercentColorant: each color in a shading should be 100% of a single colorant.");
}

}  // namespace

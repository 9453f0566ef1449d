// The transparency compositor's twenty blend modes against the PDF blend formulas evaluated in
// double precision (over complemented values for the subtractive forms), the premultiplied
// compositing of the separable modes against pixman's operators on the same pixels, and the
// non-separable modes against a double-precision solve of their equations written here.
#include <gtest/gtest.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "compositing/pdfcomp.h"

namespace {

// ---------------------------------------------------------------- the PDF formulas, 0..1

double SoftD(double b) { return b <= 0.25 ? ((16 * b - 12) * b + 4) * b : std::sqrt(b); }
double Screen(double b, double s) { return b + s - b * s; }
double HardLight(double b, double s) { return s <= 0.5 ? 2 * b * s : Screen(b, 2 * s - 1); }
double Pdf(int mode, double b, double s) {
  switch (mode) {
    case 1:
      return b * s;
    case 2:
      return Screen(b, s);
    case 3:
      return HardLight(s, b);
    case 4:
      return std::min(b, s);
    case 5:
      return std::max(b, s);
    case 6:
      if (b == 0) return 0;
      return b >= 1 - s ? 1 : b / (1 - s);
    case 7:
      if (b == 1) return 1;
      return 1 - b >= s ? 0 : 1 - (1 - b) / s;
    case 8:
      return HardLight(b, s);
    case 9:
      return s <= 0.5 ? b - (1 - 2 * s) * b * (1 - b) : b + (2 * s - 1) * (SoftD(b) - b);
    case 10:
      return std::abs(b - s);
    case 11:
      return b + s - 2 * b * s;
    default:
      return s;  // Normal, and 12 to 19 in the tables
  }
}
// The value of an entry's mode and form on bytes scaled to the range m.
double Reference(int entry, double b, double s, double m) {
  const int mode = entry / 2;
  if (entry % 2) return m * Pdf(mode, b / m, s / m);
  return m * (1 - Pdf(mode, 1 - b / m, 1 - s / m));  // ink values
}

const char* kNames[20] = {"Normal",    "Multiply",   "Screen",    "Overlay",    "Darken",    "Lighten", "ColorDodge",
                          "ColorBurn", "HardLight",  "SoftLight", "Difference", "Exclusion", "Hue",     "Saturation",
                          "Color",     "Luminosity", "16",        "17",         "18",        "19"};

TEST(PdfBlend, ByteTablesFollowTheFormulasOverEveryPair) {
  Compo_FillBlendTables();
  ASSERT_TRUE(Compo_BlendTablesFilled());
  for (int entry = 0; entry < 40; ++entry) {
    int bad = 0;
    for (int b = 0; b < 256; ++b)
      for (int s = 0; s < 256; ++s) {
        const double want = Reference(entry, b, s, 255);
        const int got = int(compo_blend_byte[entry](b, s));
        if (std::abs(got - want) > 1.0 + 1e-9 && bad++ < 3)
          ADD_FAILURE() << kNames[entry / 2] << (entry % 2 ? " additive" : " subtractive") << " b=" << b << " s=" << s
                        << " got " << got << " want " << want;
      }
    EXPECT_EQ(bad, 0) << kNames[entry / 2] << " form " << entry % 2;
  }
}

TEST(PdfBlend, AbsentTableIsTheModeAgainstNoInk) {
  Compo_FillBlendTables();
  // A colorant the source does not carry: the subtractive forms blend against ink 0, the
  // additive ones against the full value, except Difference and Exclusion, whose additive
  // entries keep the backdrop (the value they give against 0).
  for (int entry = 0; entry < 40; ++entry) {
    const int mode = entry / 2;
    const bool keepsBackdrop = entry % 2 && (mode == 10 || mode == 11);
    for (int m : {255, 254, 200, 128, 17, 1}) {
      int bad = 0;
      for (int b = 0; b <= m; ++b) {
        const double s = keepsBackdrop ? 0 : (entry % 2 ? m : 0);
        const double want = Reference(entry, b, s, m);
        const int got = int(compo_blend_absent[entry](std::uint32_t(m), std::uint32_t(b)));
        if (std::abs(got - want) > 1.0 + 1e-9 && bad++ < 3)
          ADD_FAILURE() << kNames[mode] << " form " << entry % 2 << " m=" << m << " b=" << b << " got " << got
                        << " want " << want;
      }
      EXPECT_EQ(bad, 0);
    }
  }
}

TEST(PdfBlend, PremultipliedFormOnPartlyTransparentPixels) {
  Compo_FillBlendTables();
  const int alphas[][2] = {{254, 254}, {128, 200}, {200, 128}, {1, 254}, {254, 1}, {37, 191}, {100, 100}, {3, 7}};
  for (int entry = 0; entry < 40; ++entry) {
    int bad = 0;
    for (const auto& pair : alphas) {
      const int ab = pair[0], as = pair[1];
      for (int cb = 0; cb <= ab; ++cb)
        for (int cs = 0; cs <= as; ++cs) {
          // ab·as·B(cb/ab, cs/as): the result in units of 1/255.
          const double want = double(ab) * as * Reference(entry, double(cb) / ab, double(cs) / as, 1.0);
          const double got = compo_blend_premul[entry](ab, as, cb, cs);
          if (std::abs(got - want) > 255 && bad++ < 3)
            ADD_FAILURE() << kNames[entry / 2] << " form " << entry % 2 << " ab=" << ab << " as=" << as << " cb=" << cb
                          << " cs=" << cs << " got " << got / 255 << " want " << want / 255;
        }
    }
    EXPECT_EQ(bad, 0) << kNames[entry / 2] << " form " << entry % 2;
  }
}

TEST(PdfBlend, TableEdgeCases) {
  Compo_FillBlendTables();
  for (std::uint32_t s = 0; s < 256; ++s) {
    EXPECT_EQ(Compo_Mul(255, s), s);
    EXPECT_EQ(Compo_Scr(0, s), s);
  }
  auto add = [](int mode) { return compo_blend_byte[mode * 2 + 1]; };
  auto sub = [](int mode) { return compo_blend_byte[mode * 2]; };
  EXPECT_EQ(add(1)(128, 128), 64u);
  EXPECT_EQ(add(3)(127, 200), 200u);  // the lower branch: 2·mul(127, 200)
  EXPECT_EQ(add(3)(128, 200), 255 - 2 * Compo_Mul(127, 55));
  EXPECT_EQ(add(6)(0, 255), 0u);
  EXPECT_EQ(add(7)(255, 0), 255u);
  // SoftLight of b = 63 uses the cubic, b = 64 the square root.
  EXPECT_EQ(compo_blend_absent[9 * 2 + 1](255, 63),
            std::uint32_t(std::trunc(((16 * 63 / 255.0 - 12) * 63 / 255.0 + 4) * 63 + 0.5)));
  EXPECT_EQ(compo_blend_absent[9 * 2 + 1](255, 64), std::uint32_t(std::trunc(std::sqrt(255.0 * 64) + 0.5)));
  // Subtractive Multiply is the Screen formula on ink values.
  EXPECT_EQ(sub(1)(128, 128), Compo_Scr(128, 128));
  EXPECT_EQ(Compo_Scr(128, 128), 192u);
  for (int mode = 16; mode < 20; ++mode)
    for (int form = 0; form < 2; ++form) {
      EXPECT_EQ(compo_blend_byte[mode * 2 + form](10, 200), 200u);
      EXPECT_EQ(compo_blend_premul[mode * 2 + form](100, 50, 30, 20), 100u * 20);
    }
}

// ---------------------------------------------------------------- against pixman

struct Pixels {
  std::vector<std::uint8_t> r, g, b, a;
  void Resize(std::size_t n) {
    r.assign(n, 0);
    g.assign(n, 0);
    b.assign(n, 0);
    a.assign(n, 0);
  }
};

// Composes source over backdrop with the compositor's stack (RGB layer with an alpha plane).
Pixels Compose(const Pixels& backdrop, const Pixels& source, int mode) {
  Compo_TComposeEnvironment env;
  const std::int32_t n = std::int32_t(backdrop.r.size());
  std::vector<std::uint8_t> colour(std::size_t(n) * 3);
  std::copy(backdrop.r.begin(), backdrop.r.end(), colour.begin());
  std::copy(backdrop.g.begin(), backdrop.g.end(), colour.begin() + n);
  std::copy(backdrop.b.begin(), backdrop.b.end(), colour.begin() + 2 * n);
  std::vector<std::uint8_t> alpha = backdrop.a;
  Compo_TStack stack = nullptr;
  Compo_StackNew(&stack, colour.data(), env.GetSpace(COMPO_KIND_RGB), 0, 1, 0, n, 0, alpha.data(), nullptr, 0, nullptr,
                 nullptr);
  Compo_ResetPaint(&stack);
  Compo_SetBlendMode(&stack, mode);
  const std::uint8_t* planes[3] = {source.r.data(), source.g.data(), source.b.data()};
  Compo_SetSourceImage(&stack, planes, env.GetSpace(COMPO_KIND_RGB), 0, 1, 0, n, 0, source.a.data(), nullptr);
  Compo_ComposeAll(&stack);
  Compo_StackFree(&stack);
  Pixels out;
  out.r.assign(colour.begin(), colour.begin() + n);
  out.g.assign(colour.begin() + n, colour.begin() + 2 * n);
  out.b.assign(colour.begin() + 2 * n, colour.end());
  out.a = alpha;
  return out;
}

std::vector<std::uint32_t> Pack(const Pixels& p) {
  std::vector<std::uint32_t> v(p.r.size());
  for (std::size_t i = 0; i < v.size(); ++i)
    v[i] = std::uint32_t(p.a[i]) << 24 | std::uint32_t(p.r[i]) << 16 | std::uint32_t(p.g[i]) << 8 | p.b[i];
  return v;
}

Pixels PixmanCompose(const Pixels& backdrop, const Pixels& source, pixman_op_t op) {
  // pixman's regions hold 16-bit coordinates: rows of 256 pixels.
  std::vector<std::uint32_t> dst = Pack(backdrop), src = Pack(source);
  const std::size_t n = dst.size();
  const int rows = int((n + 255) / 256);
  dst.resize(std::size_t(rows) * 256);
  src.resize(std::size_t(rows) * 256);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, 256, rows, dst.data(), 256 * 4);
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, 256, rows, src.data(), 256 * 4);
  pixman_image_composite32(op, s, nullptr, d, 0, 0, 0, 0, 0, 0, 256, rows);
  pixman_image_unref(s);
  pixman_image_unref(d);
  Pixels out;
  out.Resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    out.a[i] = std::uint8_t(dst[i] >> 24);
    out.r[i] = std::uint8_t(dst[i] >> 16);
    out.g[i] = std::uint8_t(dst[i] >> 8);
    out.b[i] = std::uint8_t(dst[i]);
  }
  return out;
}

TEST(PdfBlend, SeparableModesMatchPixmanOnPremultipliedPixels) {
  const pixman_op_t ops[12] = {PIXMAN_OP_OVER,       PIXMAN_OP_MULTIPLY,   PIXMAN_OP_SCREEN,      PIXMAN_OP_OVERLAY,
                               PIXMAN_OP_DARKEN,     PIXMAN_OP_LIGHTEN,    PIXMAN_OP_COLOR_DODGE, PIXMAN_OP_COLOR_BURN,
                               PIXMAN_OP_HARD_LIGHT, PIXMAN_OP_SOFT_LIGHT, PIXMAN_OP_DIFFERENCE,  PIXMAN_OP_EXCLUSION};
  // Every backdrop and source value of the red channel at pairs of alphas (opaque, partly
  // transparent, nearly clear); green and blue carry other values of the same pixels.
  const int alphas[][2] = {{255, 255}, {255, 128}, {128, 255}, {200, 77}, {1, 254}, {254, 1}, {37, 191}, {0, 200}};
  for (const auto& pair : alphas) {
    const int ab = pair[0], as = pair[1];
    Pixels backdrop, source;
    for (int cb = 0; cb <= ab; ++cb)
      for (int cs = 0; cs <= as; ++cs) {
        backdrop.r.push_back(std::uint8_t(cb));
        backdrop.g.push_back(std::uint8_t(ab - cb));
        backdrop.b.push_back(std::uint8_t(cb / 2));
        backdrop.a.push_back(std::uint8_t(ab));
        source.r.push_back(std::uint8_t(cs));
        source.g.push_back(std::uint8_t(cs / 3));
        source.b.push_back(std::uint8_t(as - cs));
        source.a.push_back(std::uint8_t(as));
      }
    for (int mode = 0; mode < 12; ++mode) {
      const Pixels ours = Compose(backdrop, source, mode);
      const Pixels peer = PixmanCompose(backdrop, source, ops[mode]);
      int bad = 0;
      for (std::size_t i = 0; i < ours.r.size(); ++i) {
        const int d[4] = {ours.r[i] - peer.r[i], ours.g[i] - peer.g[i], ours.b[i] - peer.b[i], ours.a[i] - peer.a[i]};
        for (int c = 0; c < 4; ++c)
          if (std::abs(d[c]) > 1 && bad++ < 3)
            ADD_FAILURE() << kNames[mode] << " ab=" << ab << " as=" << as << " cb=" << int(backdrop.r[i])
                          << " cs=" << int(source.r[i]) << " channel " << c << " ours " << int((&ours.r)[c][i])
                          << " pixman " << int((&peer.r)[c][i]);
      }
      EXPECT_EQ(bad, 0) << kNames[mode] << " at alphas " << ab << ", " << as;
    }
  }
}

// ---------------------------------------------------------------- the non-separable solve

// The equations of the non-separable modes solved in double precision with the comparisons
// and the order of fixing given for them.
void HighLow(const double* h, int& max, int& min) {
  if (h[1] < h[0]) {
    if (h[2] < h[0]) {
      max = 0;
      min = h[2] < h[1] ? 2 : 1;
    } else {
      max = 2;
      min = 1;
    }
  } else if (h[2] < h[0]) {
    max = 1;
    min = 2;
  } else {
    min = 0;
    max = h[2] < h[1] ? 1 : 2;
  }
}
bool Gauss(double a[3][4], double x[3]) {
  for (int col = 0; col < 3; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 3; ++r)
      if (std::abs(a[r][col]) > std::abs(a[pivot][col])) pivot = r;
    if (std::abs(a[pivot][col]) < 1e-12) return false;
    std::swap(a[col], a[pivot]);
    for (int r = 0; r < 3; ++r) {
      if (r == col) continue;
      const double f = a[r][col] / a[col][col];
      for (int k = col; k < 4; ++k) a[r][k] -= f * a[col][k];
    }
  }
  for (int i = 0; i < 3; ++i) x[i] = a[i][3] / a[i][i];
  return true;
}
// out: the rounded result; tie: where the solution lies at a half (within 1e-6), the other of
// the two neighbours, which a double-precision solve may give as well.
void ReferenceSolve(const int* backdrop, const int* source, int mode, int* out, int* tie) {
  double b[3], s[3];
  for (int i = 0; i < 3; ++i) b[i] = backdrop[i], s[i] = source[i];
  const double* lum = mode == 15 ? s : b;
  const double* hue = mode == 12 || mode == 14 ? s : b;
  const double* sat = mode == 13 || mode == 14 ? s : b;
  int hmax, hmin, smax, smin;
  HighLow(hue, hmax, hmin);
  HighLow(sat, smax, smin);
  double rows[3][4] = {{0.30, 0.59, 0.11, 0.30 * lum[0] + 0.59 * lum[1] + 0.11 * lum[2]}, {}, {}};
  if (hue[hmax] != hue[hmin]) {
    rows[1][0] = hue[1] - hue[2];
    rows[1][1] = hue[2] - hue[0];
    rows[1][2] = hue[0] - hue[1];
    rows[2][hmax] = 1;
    rows[2][hmin] = -1;
    rows[2][3] = sat[smax] - sat[smin];
  } else {
    rows[1][0] = 1, rows[1][1] = -1;
    rows[2][1] = 1, rows[2][2] = -1;
  }
  double x[3] = {};
  int fixed = -1;
  for (int solve = 0; solve < 3; ++solve) {
    double a[3][4];
    std::copy(&rows[0][0], &rows[0][0] + 12, &a[0][0]);
    if (!Gauss(a, x)) break;
    int worst = -1;
    double excess = -1;
    for (int k = 0; k < 3; ++k) {
      if (k == fixed) continue;
      const double e = x[k] < 0 ? -x[k] : x[k] >= 255.5 ? x[k] - 255 : 0;
      if (e > excess) excess = e, worst = k;
    }
    if (excess < 0.5 || solve == 2) break;
    double* row = rows[2 - solve];
    row[0] = row[1] = row[2] = 0;
    row[worst] = 1;
    row[3] = x[worst] > 0 ? 255 : 0;
    fixed = worst;
  }
  auto round = [](double v) { return v < 0.5 ? 0 : v >= 254.5 ? 255 : int(std::trunc(v + 0.5)); };
  for (int k = 0; k < 3; ++k) {
    out[k] = round(x[k]);
    const double half = std::floor(x[k] + 0.5) - 0.5, above = half + 1;
    const bool atHalf = std::abs(x[k] - half) < 1e-6, atAbove = std::abs(x[k] - above) < 1e-6;
    tie[k] = atHalf ? round(half - 1e-3) : atAbove ? round(above + 1e-3) : out[k];
  }
}

std::vector<int> Solve(std::vector<int> backdrop, const std::vector<int>& source, int mode) {
  std::uint8_t bp[3], sp[3];
  for (int i = 0; i < 3; ++i)
    bp[i] = std::uint8_t(backdrop[std::size_t(i)]), sp[i] = std::uint8_t(source[std::size_t(i)]);
  std::uint8_t* b[3] = {&bp[0], &bp[1], &bp[2]};
  const std::uint8_t* s[3] = {&sp[0], &sp[1], &sp[2]};
  Compo_SolveNonSeparable(b, s, 1, mode == 15, mode == 12 || mode == 14, mode == 13 || mode == 14);
  return {bp[0], bp[1], bp[2]};
}

TEST(PdfBlend, LuminosityExampleAndNeutralHue) {
  EXPECT_EQ(Solve({255, 0, 0}, {0, 0, 200}, 15), (std::vector<int>{73, 0, 0}));
  // A neutral hue donor gives a neutral result at the luminosity target.
  const std::vector<int> grey = Solve({10, 200, 30}, {90, 90, 90}, 12);
  EXPECT_EQ(grey[0], grey[1]);
  EXPECT_EQ(grey[1], grey[2]);
  EXPECT_EQ(grey[0], int(std::trunc(0.3 * 10 + 0.59 * 200 + 0.11 * 30 + 0.5)));
}

TEST(PdfBlend, NonSeparableModesEqualTheDoubleSolveOverEveryPair) {
  // Every byte pair (b, s) as the first channel of a backdrop and a source colour whose other
  // channels follow it in different ways, in the four modes; the same planes in one call.
  const std::int32_t n = 65536;
  for (int mode = 12; mode <= 15; ++mode) {
    std::vector<std::uint8_t> bp[3], sp[3];
    for (auto& p : bp) p.resize(n);
    for (auto& p : sp) p.resize(n);
    for (int i = 0; i < n; ++i) {
      const int b = i >> 8, s = i & 255;
      bp[0][std::size_t(i)] = std::uint8_t(b), bp[1][std::size_t(i)] = std::uint8_t(255 - b),
      bp[2][std::size_t(i)] = std::uint8_t((b * 3) & 255);
      sp[0][std::size_t(i)] = std::uint8_t(s), sp[1][std::size_t(i)] = std::uint8_t((s * 5 + 17) & 255),
      sp[2][std::size_t(i)] = std::uint8_t(255 - s);
    }
    const std::vector<std::uint8_t> before[3] = {bp[0], bp[1], bp[2]};
    std::uint8_t* b[3] = {bp[0].data(), bp[1].data(), bp[2].data()};
    const std::uint8_t* s[3] = {sp[0].data(), sp[1].data(), sp[2].data()};
    Compo_SolveNonSeparable(b, s, n, mode == 15, mode == 12 || mode == 14, mode == 13 || mode == 14);
    int bad = 0;
    for (int i = 0; i < n; ++i) {
      const int bi[3] = {before[0][std::size_t(i)], before[1][std::size_t(i)], before[2][std::size_t(i)]};
      const int si[3] = {sp[0][std::size_t(i)], sp[1][std::size_t(i)], sp[2][std::size_t(i)]};
      int want[3], tie[3];
      ReferenceSolve(bi, si, mode, want, tie);
      for (int k = 0; k < 3; ++k)
        if (bp[k][std::size_t(i)] != want[k] && bp[k][std::size_t(i)] != tie[k] && bad++ < 3)
          ADD_FAILURE() << kNames[mode] << " backdrop " << bi[0] << "," << bi[1] << "," << bi[2] << " source " << si[0]
                        << "," << si[1] << "," << si[2] << " channel " << k << " got " << int(bp[k][std::size_t(i)])
                        << " want " << want[k];
    }
    EXPECT_EQ(bad, 0) << kNames[mode];
  }
}

TEST(PdfBlend, NonSeparableCmykModesMatchPixmanOnTheComplementedColours) {
  // A CMYK backdrop and source as the renderer's CMYK family blends them (cyan, magenta and
  // yellow as stored, black kept from the backdrop, or taken from the source for Luminosity)
  // against pixman's HSL operators on the complemented colours, opaque: the PDF specification's
  // rule for the non-separable modes in a CMYK blending space.
  const pixman_op_t ops[4] = {PIXMAN_OP_HSL_HUE, PIXMAN_OP_HSL_SATURATION, PIXMAN_OP_HSL_COLOR,
                              PIXMAN_OP_HSL_LUMINOSITY};
  std::mt19937 random(90);
  const std::size_t n = 20000;
  Pixels backdropRgb, sourceRgb;
  backdropRgb.Resize(n);
  sourceRgb.Resize(n);
  std::vector<std::uint8_t> cmyk[2][4];
  for (auto& colour : cmyk)
    for (auto& plane : colour) plane.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    for (int c = 0; c < 2; ++c)
      for (int p = 0; p < 4; ++p) cmyk[c][p][i] = std::uint8_t(random() & 255);
    backdropRgb.r[i] = std::uint8_t(255 - cmyk[0][0][i]), backdropRgb.g[i] = std::uint8_t(255 - cmyk[0][1][i]),
    backdropRgb.b[i] = std::uint8_t(255 - cmyk[0][2][i]), backdropRgb.a[i] = 255;
    sourceRgb.r[i] = std::uint8_t(255 - cmyk[1][0][i]), sourceRgb.g[i] = std::uint8_t(255 - cmyk[1][1][i]),
    sourceRgb.b[i] = std::uint8_t(255 - cmyk[1][2][i]), sourceRgb.a[i] = 255;
  }
  Compo_TComposeEnvironment env;
  const Compo_TColorFamily* family = env.GetFamily(COMPO_KIND_CMYK);
  // The kernel pins the channel that leaves the range and solves again where pixman scales the
  // colour towards its luminosity: the same colour, rounded at other steps (3 of the 320,000
  // values here are 2 levels apart, none more).
  constexpr int kTolerance = 2;
  for (int mode = 12; mode <= 15; ++mode) {
    std::vector<std::uint8_t> b[4] = {cmyk[0][0], cmyk[0][1], cmyk[0][2], cmyk[0][3]};
    std::uint8_t* bp[4] = {b[0].data(), b[1].data(), b[2].data(), b[3].data()};
    const std::uint8_t* sp[4] = {cmyk[1][0].data(), cmyk[1][1].data(), cmyk[1][2].data(), cmyk[1][3].data()};
    env.BlendNonSeparable(family, mode, bp, sp, std::int32_t(n));
    const Pixels peer = PixmanCompose(backdropRgb, sourceRgb, ops[mode - 12]);
    int bad = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const int want[4] = {255 - peer.r[i], 255 - peer.g[i], 255 - peer.b[i],
                           mode == 15 ? cmyk[1][3][i] : cmyk[0][3][i]};
      for (int p = 0; p < 4; ++p)
        if (std::abs(b[p][i] - want[p]) > kTolerance && bad++ < 3)
          ADD_FAILURE() << kNames[mode] << " backdrop " << int(cmyk[0][0][i]) << "," << int(cmyk[0][1][i]) << ","
                        << int(cmyk[0][2][i]) << "," << int(cmyk[0][3][i]) << " source " << int(cmyk[1][0][i]) << ","
                        << int(cmyk[1][1][i]) << "," << int(cmyk[1][2][i]) << "," << int(cmyk[1][3][i]) << " plane "
                        << p << " ours " << int(b[p][i]) << " pixman " << want[p];
    }
    EXPECT_EQ(bad, 0) << kNames[mode];
  }
}

}  // namespace

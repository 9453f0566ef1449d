// The page drawer: walks the elements of a page's content and paints each with cairo.
//
// Every content is drawn under a base matrix (its start CTM in device pixels); an element's
// device matrix is its own matrix (relative to its content's start) times the base. Clips are
// applied per element from the element's clip list. Transparency (constant alpha, blend mode,
// soft mask) paints the element into a group and composites the group.
#include "pdfdraw/pdf_draw.h"

#include <algorithm>
#include <array>
#include <cairo.h>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_CID_H

#include "pdflib/pde.h"
#include "pdflib/pdfl_limits.h"
#include "pdflib/pdinks.h"

namespace {

// The drawer's limits (pdflib/pdfl_limits.h).
constexpr int kMaxSide = kPDFL_MaxDrawSide;
// Form, Type3Glyphs and TilingPattern draw nothing from this depth on, and Element applies a soft
// mask only below it. This ends content that draws itself, such as a form that names itself in its
// resources.
constexpr int kMaxDepth = kPDFL_MaxDrawDepth;
// The budget of one page. Depth alone does not bound the work: a form that draws ten forms, each
// drawing ten more, reaches 10000 elements at the fourth level.
constexpr std::size_t kMaxDrawnElements = kPDFL_MaxDrawnElements;
// A pattern cell or a soft mask drawn (a surface and a drawer of its own) counts as this many.
constexpr std::size_t kSurfaceElements = 64;
// Compared with width x height x components, so it counts samples and not bytes.
constexpr std::size_t kMaxImage = kPDFL_MaxDrawnImage;
constexpr int kMaxMeshPatches = kPDFL_MaxMeshPatches;

// The trace procedure is one for the whole process, while the count of reports below belongs to
// each thread; a drawing thread can so ask how many parts of its own page were left out, whatever
// other threads draw.
PDFDRAW_TraceProc gTrace = nullptr;
void* gTraceContext = nullptr;
thread_local std::size_t tReports = 0;

// Counts before it looks for a receiver, so PDFDRAW_TakeReportCount works without a trace
// installed. The line passed on is valid just during the call, as it belongs to the caller's
// string.
void Trace(const std::string& what) {
  ++tReports;
  if (gTrace) gTrace(what.c_str(), gTraceContext);
}

ASAtom Atom(const char* name) { return ASAtomFromString(name); }
bool Is(ASAtom a, const char* name) { return a != ASAtomNull && a == Atom(name); }

// Six numbers for row vectors, in PDF order: x' = m0 x + m2 y + m4 and y' = m1 x + m3 y + m5. The
// default is the identity, which ReadMatrix relies on for an absent matrix.
struct Matrix {
  double m[6] = {1, 0, 0, 1, 0, 0};
};
// out = a x b (a first).
Matrix Concat(const double a[6], const double b[6]) {
  // The order matters: a scale by 2 followed by a shift by 10 takes x to 2x + 10, the other way
  // round to 2x + 20. Chains therefore run from the innermost space to the device, as in element
  // matrix first, base second.
  Matrix r;
  r.m[0] = a[0] * b[0] + a[1] * b[2];
  r.m[1] = a[0] * b[1] + a[1] * b[3];
  r.m[2] = a[2] * b[0] + a[3] * b[2];
  r.m[3] = a[2] * b[1] + a[3] * b[3];
  r.m[4] = a[4] * b[0] + a[5] * b[2] + b[4];
  r.m[5] = a[4] * b[1] + a[5] * b[3] + b[5];
  return r;
}
// Asked before a matrix is set in cairo, which puts a context into a lasting error state when it
// is given a matrix that cannot be inverted; nothing more would then be drawn on it. The bounds
// also turn away huge values and areas squeezed to nearly nothing, such as a scale of 1e-7 both
// ways (determinant 1e-14).
bool Usable(const double m[6]) {
  for (int i = 0; i < 6; ++i)
    if (!std::isfinite(m[i]) || std::fabs(m[i]) > 1e9) return false;
  const double det = m[0] * m[3] - m[1] * m[2];
  return std::isfinite(det) && std::fabs(det) > 1e-12;
}
void SetMatrix(cairo_t* cr, const double m[6]) {
  cairo_matrix_t cm;
  cairo_matrix_init(&cm, m[0], m[1], m[2], m[3], m[4], m[5]);
  cairo_set_matrix(cr, &cm);
}
// All or nothing: anything but an array of six numbers gives the identity, and one entry of the
// wrong type discards the entries already read.
Matrix ReadMatrix(CosObj array) {
  Matrix r;
  if (CosObjGetType(array) != CosArray || CosArrayLength(array) != 6) return r;
  for (int i = 0; i < 6; ++i) {
    const CosObj v = CosArrayGet(array, i);
    const CosType t = CosObjGetType(v);
    if (t != CosInteger && t != CosFixed) return Matrix{};
    r.m[i] = CosFloatValue(v);
  }
  return r;
}
double Number(CosObj v, double fallback) {
  const CosType t = CosObjGetType(v);
  return t == CosInteger || t == CosFixed ? CosFloatValue(v) : fallback;
}
// An entry that is not a number becomes 0 and keeps its place, so the positions of the others
// hold. Longer arrays are cut at max: with max 4 a box of five entries yields its first four, and
// the callers' size tests then see 4.
std::vector<double> Numbers(CosObj array, std::size_t max = 64) {
  std::vector<double> out;
  if (CosObjGetType(array) != CosArray) return out;
  const ASInt32 n = std::min<ASInt32>(CosArrayLength(array), static_cast<ASInt32>(max));
  for (ASInt32 i = 0; i < n; ++i) out.push_back(Number(CosArrayGet(array, i), 0));
  return out;
}
// Decodes the stream's filters while reading and stops at limit, so a small stream that unpacks to
// a huge one costs at most the limit and one buffer. A result of exactly limit bytes may be a cut
// one; nothing tells the two apart.
std::string StreamBytes(CosObj stream, std::size_t limit) {
  std::string out;
  ASStm stm = CosStreamOpenStm(stream, cosOpenFiltered);
  char buf[16384];
  for (;;) {
    const std::size_t n = ASStmRead(buf, 1, sizeof buf, stm);
    if (n == 0) break;
    out.append(buf, n);
    if (out.size() > limit) {
      out.resize(limit);
      break;
    }
  }
  ASStmClose(stm);
  return out;
}

// ------------------------------------------------------------------------------ colours
struct RGB {
  double r = 0, g = 0, b = 0;
};
// Also turns NaN and infinities into 0; std::clamp would hand a NaN through, and rounding it to an
// integer for a pixel has no defined result.
double Clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

// Black is added to each ink and the sum held at 1: cyan 0.7 with black 0.5 gives red 1 - 1 = 0,
// magenta 0.2 with the same black gives green 1 - 0.7 = 0.3.
RGB CMYKToRGB(double c, double m, double y, double k) {
  return {1 - std::min(1.0, Clamp01(c) + Clamp01(k)), 1 - std::min(1.0, Clamp01(m) + Clamp01(k)),
          1 - std::min(1.0, Clamp01(y) + Clamp01(k))};
}

RGB LabToRGB(double L, double a, double b) {
  // The inverse of the Lab curve: the cube, and below 6/29 the straight line that continues it. L
  // 0 gives fy = 16/116 = 4/29, where the line is 0.
  auto f = [](double t) { return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29); };
  const double fy = (L + 16) / 116;
  const double X = 0.9505 * f(fy + a / 500), Y = f(fy), Z = 1.089 * f(fy - b / 200);
  auto g = [](double v) {
    v = Clamp01(v);
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  };
  return {g(3.2406 * X - 1.5372 * Y - 0.4986 * Z), g(-0.9689 * X + 1.8758 * Y + 0.0415 * Z),
          g(0.0557 * X - 0.2040 * Y + 1.0570 * Z)};
}

// The colour-space families the drawer tells apart. A space's family is read from its name
// through atoms resolved once, so a conversion costs no name lookup.
enum class Family { Device, Gray, RGB, CMYK, Lab, ICCBased, Indexed, Tinted };

Family FamilyOf(PDEColorSpace space) {
  struct Names {
    ASAtom gray[3], rgb[3], cmyk[2], lab, icc, indexed[2], separation, deviceN;
  };
  static const Names n = {{Atom("DeviceGray"), Atom("CalGray"), Atom("G")},
                          {Atom("DeviceRGB"), Atom("CalRGB"), Atom("RGB")},
                          {Atom("DeviceCMYK"), Atom("CMYK")},
                          Atom("Lab"),
                          Atom("ICCBased"),
                          {Atom("Indexed"), Atom("I")},
                          Atom("Separation"),
                          Atom("DeviceN")};
  if (!space) return Family::Device;
  const ASAtom a = PDEColorSpaceGetName(space);
  if (a == ASAtomNull) return Family::Device;
  auto any = [a](const auto& list) { return std::find(std::begin(list), std::end(list), a) != std::end(list); };
  if (any(n.gray)) return Family::Gray;
  if (any(n.rgb)) return Family::RGB;
  if (any(n.cmyk)) return Family::CMYK;
  if (a == n.lab) return Family::Lab;
  if (a == n.icc) return Family::ICCBased;
  if (any(n.indexed)) return Family::Indexed;
  if (a == n.separation || a == n.deviceN) return Family::Tinted;
  return Family::Device;
}

// The RGB of components v (n of them) in space (null: by the count, as for a device space).
RGB ToRGB(PDEColorSpace space, const double* v, int n, int depth = 0) {
  // Spaces refer to one another (ICCBased to its alternate, Indexed and tinted ones to a base), so
  // a chain that leads back to itself is cut here and gives black.
  if (depth > 8) return {};
  auto at = [&](int i) { return i < n ? v[i] : 0.0; };
  switch (FamilyOf(space)) {
    case Family::Device:
      // Without a space the count decides: four or more are CMYK, three are RGB, and one or two
      // are gray from the first.
      if (!space) {
        if (n >= 4) return CMYKToRGB(at(0), at(1), at(2), at(3));
        if (n == 3) return {Clamp01(at(0)), Clamp01(at(1)), Clamp01(at(2))};
        return {Clamp01(at(0)), Clamp01(at(0)), Clamp01(at(0))};
      }
      return ToRGB(nullptr, v, n, depth + 1);
    case Family::Gray:
      return {Clamp01(at(0)), Clamp01(at(0)), Clamp01(at(0))};
    case Family::RGB:
      return {Clamp01(at(0)), Clamp01(at(1)), Clamp01(at(2))};
    case Family::CMYK:
      return CMYKToRGB(at(0), at(1), at(2), at(3));
    case Family::Lab:
      return LabToRGB(at(0), at(1), at(2));
    // The profile itself is not evaluated: the base space converts the components, and without one
    // their number decides.
    case Family::ICCBased: {
      PDEColorSpace base = PDEColorSpaceGetBase(space);
      if (base) return ToRGB(base, v, n, depth + 1);
      return ToRGB(nullptr, v, n, depth + 1);
    }
    case Family::Indexed: {
      PDEColorSpace base = PDEColorSpaceGetBase(space);
      const int hival = PDEColorSpaceGetHiVal(space);
      const int comps = base ? PDEColorSpaceGetNumComps(base) : 0;
      const ASInt32 size = PDEColorSpaceGetCTable(space, nullptr, 0);
      if (!base || comps <= 0 || comps > kPDEMaxColorComps || size <= 0) return {};
      std::vector<std::uint8_t> table(static_cast<std::size_t>(size));
      PDEColorSpaceGetCTable(space, table.data(), size);
      // The index is rounded and held within 0..hival. With three components in the base, index 3
      // starts at byte 9; a table too short for the whole entry gives black instead of a read past
      // its end.
      const int index = std::clamp(static_cast<int>(std::lround(at(0))), 0, std::max(0, hival));
      const std::size_t off = static_cast<std::size_t>(index) * static_cast<std::size_t>(comps);
      if (off + static_cast<std::size_t>(comps) > table.size()) return {};
      double c[kPDEMaxColorComps];
      for (int i = 0; i < comps; ++i) c[i] = table[off + static_cast<std::size_t>(i)] / 255.0;
      if (FamilyOf(base) == Family::Lab) {
        // Lab tables span the space's ranges: L 0..100, a and b -100..100 unless /Range says else.
        c[0] *= 100;
        c[1] = c[1] * 200 - 100;
        c[2] = c[2] * 200 - 100;
      }
      return ToRGB(base, c, comps, depth + 1);
    }
    case Family::Tinted: {
      // Entry 3 of the array holds the tint transform, after the family, the name and the
      // alternate space; its outputs are components of the alternate.
      const CosObj cos = PDEColorSpaceGetCosObj(space);
      PDEColorSpace alt = PDEColorSpaceGetBase(space);
      if (Is(PDEColorSpaceGetName(space), "Separation") && Is(PDEColorSpaceGetColorantName(space, 0), "None"))
        return {1, 1, 1};
      try {
        std::vector<double> in(v, v + std::max(0, n));
        const std::vector<double> out = PDFunctionEval(CosArrayGet(cos, 3), in);
        if (!alt) return ToRGB(nullptr, out.data(), static_cast<int>(out.size()), depth + 1);
        return ToRGB(alt, out.data(), static_cast<int>(out.size()), depth + 1);
      } catch (...) {
        // When the tint function cannot be evaluated, the first tint is taken as an amount of
        // black ink: 0.25 gives gray 0.75.
        const double t = Clamp01(at(0));
        return {1 - t, 1 - t, 1 - t};
      }
    }
  }
  return {};
}

RGB ValueRGB(PDEColorSpace space, const PDEColorValue& value) {
  double v[kPDEMaxColorComps];
  const int n = std::clamp<int>(value.count, 0, kPDEMaxColorComps);
  for (int i = 0; i < n; ++i) v[i] = ASFixedToFloat(value.color[i]);
  return ToRGB(space, v, n);
}

// --------------------------------------------------------------------------- the drawer
// A glyph's outline in em units (font units over units per em), as path operations: each
// operation a kind and its points, closed before every move and at the end.
struct GlyphOutline {
  enum Op : std::uint8_t { kMove, kLine, kCurve, kClose };
  std::vector<Op> ops;
  std::vector<double> points;  // x, y pairs: one for a move or line, three for a curve

  // The points are consumed in step with the operations: a move or line takes 2 numbers, a curve
  // 6, a close none. The sink callbacks must push exactly these amounts, since nothing is checked
  // here. cairo applies the matrix in force at this moment, so the caller sets the em-to-device
  // matrix first.
  void Append(cairo_t* cr) const {
    std::size_t at = 0;
    for (Op op : ops) switch (op) {
        case kMove:
          cairo_move_to(cr, points[at], points[at + 1]);
          at += 2;
          break;
        case kLine:
          cairo_line_to(cr, points[at], points[at + 1]);
          at += 2;
          break;
        case kCurve:
          cairo_curve_to(cr, points[at], points[at + 1], points[at + 2], points[at + 3], points[at + 4],
                         points[at + 5]);
          at += 6;
          break;
        case kClose:
          cairo_close_path(cr);
          break;
      }
  }
};

// One font program opened for a drawing. FreeType does not copy a program opened from memory, so
// data has to stay unchanged in place as long as face is open; the std::map that holds these
// records does not move them.
struct FaceRec {
  FT_Face face = nullptr;
  std::string data;  // the bytes FreeType reads from
  bool cidKeyed = false;
  std::vector<FT_UInt> cidToGid;  // CID-keyed CFF: the glyph of each CID
  // The outlines of the glyphs drawn so far (a glyph without one is kept empty), so each glyph
  // is loaded from the program once per drawing.
  std::unordered_map<FT_UInt, GlyphOutline> outlines;
};

class Drawer {
 public:
  // Does not take ownership of cr. Each drawer has a FreeType library of its own, so drawings on
  // different threads share none, and the sub-drawer of a pattern or mask loads its fonts anew.
  Drawer(cairo_t* cr, CosDoc doc) : cr_(cr), doc_(doc) { FT_Init_FreeType(&ft_); }
  // Faces go before the library that made them, and both before the members, so the font bytes in
  // faces_ outlive the faces that read them.
  ~Drawer() {
    for (auto& [font, rec] : faces_)
      if (rec.face) FT_Done_Face(rec.face);
    if (ft_) FT_Done_FreeType(ft_);
  }
  Drawer(const Drawer&) = delete;
  Drawer& operator=(const Drawer&) = delete;

  void Content(PDEContent content, const Matrix& base, int depth);

 private:
  void Element(PDEElement e, const Matrix& base, int depth);
  void Paint(PDEElement e, const Matrix& base, const Matrix& dev, int depth);
  bool ApplyClip(PDEElement e, const Matrix& base);
  void BuildPath(PDEPath path);
  void PathElement(PDEPath path, const PDEGraphicState& gs, const Matrix& dev, int depth, bool hasGs);
  bool SetSource(const PDEGraphicState& gs, bool stroke, const Matrix& base, int depth);
  void ApplyStrokeState(const PDEGraphicState& gs);
  void Text(PDEText text, const Matrix& dev, int depth);
  void Glyphs(PDEText text, ASInt32 run, const Matrix& dev, int depth);
  bool GlyphPath(PDEText text, ASInt32 run, const Matrix& dev);
  void Type3Glyphs(PDEText text, ASInt32 run, PDEFont font, const Matrix& dev, int depth);
  void Image(PDEImage image, const PDEGraphicState& gs, const Matrix& dev, int depth, bool hasGs);
  void Form(PDEForm form, const Matrix& dev, int depth);
  void Shading(CosObj shading, const Matrix& dev, bool fillBBox);
  cairo_pattern_t* ShadingPattern(CosObj shading, const Matrix& dev, double alpha);
  cairo_pattern_t* TilingPattern(CosObj pattern, const Matrix& base, const PDEGraphicState& gs, int depth);
  cairo_surface_t* SoftMask(CosObj mask, const Matrix& base, int depth);
  FaceRec* FaceOf(PDEFont font);

  cairo_t* cr_;
  CosDoc doc_;
  FT_Library ft_ = nullptr;
  std::map<PDEFont, FaceRec> faces_;
  Matrix page_;  // the page's base: pattern space of the page's patterns
  // What may still be drawn of the page, shared with the drawers of its patterns and masks.
  struct Budget {
    std::size_t left = kMaxDrawnElements;
    bool told = false;
  };
  Budget ownBudget_;
  // Points at ownBudget_ for the page's drawer; TilingPattern and SoftMask point it at the calling
  // drawer's budget before they draw, so nested surfaces use up the same allowance. The drawer
  // that owns the budget has to outlive the sub-drawer, which it does as a caller further up the
  // stack.
  Budget* budget_ = &ownBudget_;
  // Takes the share of the budget of a pattern cell or a mask; false (nothing taken) when the
  // budget has not that much left.
  bool TakeSurface() {
    // Tested before it is subtracted: the count is unsigned and would wrap to a huge allowance.
    // With 63 left a cell is refused, and the 63 can still go to plain elements.
    if (budget_->left < kSurfaceElements) return false;
    budget_->left -= kSurfaceElements;
    return true;
  }
};

void Drawer::Content(PDEContent content, const Matrix& base, int depth) {
  if (!content) return;
  // Depth 0 is the page itself (containers on it pass the same base again). Forms, glyphs, cells
  // and masks come with a greater depth, so they leave page_ alone and their tiling patterns stay
  // tied to the page.
  if (depth == 0) page_ = base;
  const ASInt32 n = PDEContentGetNumElems(content);
  for (ASInt32 i = 0; i < n; ++i) {
    if (budget_->left == 0) {
      if (!budget_->told) Trace("the page draws more elements than are drawn (forms or patterns used over and over)");
      budget_->told = true;
      return;
    }
    --budget_->left;
    PDEElement e = PDEContentGetElem(content, i);
    try {
      Element(e, base, depth);
    } catch (const pdfl::Error&) {
      Trace("an element that cannot be read is left out");
    }
  }
}

// Intersects cairo's clip with each path and text of the element's clip list, one after another;
// Element has saved the state before and restores it afterwards. false means that a matrix of the
// list cannot be used, and the element is then left out rather than painted unclipped.
bool Drawer::ApplyClip(PDEElement e, const Matrix& base) {
  PDEClip clip = PDEElementGetClip(e);
  const ASInt32 n = PDEClipGetNumElems(clip);
  for (ASInt32 i = 0; i < n; ++i) {
    PDEElement c = PDEClipGetElem(clip, i);
    if (PDEObjectGetType(c) != kPDEPath) {
      if (PDEObjectGetType(c) == kPDEText) {
        // A text clip: the glyph outlines of the runs shown in a clipping mode, unioned (an
        // object without such glyphs clips everything away).
        double m[6];
        PDEElementGetMatrixDouble(c, m);
        const Matrix dev = Concat(m, base.m);
        if (!Usable(dev.m)) return false;
        cairo_new_path(cr_);
        const ASInt32 runs = PDETextGetNumRuns(c);
        for (ASInt32 r = 0; r < runs; ++r) {
          PDETextState ts;
          PDETextGetRunTextState(c, r, &ts);
          // Modes 4 to 7 add to the clip; a run in mode 0 to 3 of the same object is passed over.
          // GlyphPath appends, so the runs end up in one path and are clipped together; clipping
          // run by run would leave just their overlap.
          if ((ts.renderMode & 7) >= 4) GlyphPath(c, r, dev);
        }
        cairo_identity_matrix(cr_);
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
        cairo_clip(cr_);
      }
      continue;
    }
    double m[6];
    PDEElementGetMatrixDouble(c, m);
    const Matrix dev = Concat(m, base.m);
    if (!Usable(dev.m)) return false;
    SetMatrix(cr_, dev.m);
    cairo_new_path(cr_);
    BuildPath(c);
    const ASInt32 op = PDEPathGetPaintOp(c);
    cairo_set_fill_rule(cr_, (op & kPDEClipEvenOdd) ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_identity_matrix(cr_);
    // Intersects with the clip in force and consumes the path, so the next entry starts afresh. An
    // empty path clips everything away.
    cairo_clip(cr_);
  }
  return true;
}

// Turns the library's flat list of numbers, each operator followed by its coordinates, into cairo
// calls; a rectangle, say, is its kind and then x, y, width, height. (cx, cy) is the current
// point, (sx, sy) the start of the subpath. The caller sets the matrix and clears the old path
// first. A list that ends within an operator or holds an unknown kind stops the path there and
// keeps what came before.
void Drawer::BuildPath(PDEPath path) {
  const ASInt32 count = PDEPathGetData(path, nullptr, 0);
  if (count <= 0) return;
  std::vector<float> d(static_cast<std::size_t>(count));
  PDEPathGetData(path, d.data(), count);
  std::size_t i = 0;
  double cx = 0, cy = 0, sx = 0, sy = 0;
  bool open = false;
  auto need = [&](std::size_t k) { return i + k <= d.size(); };
  while (i < d.size()) {
    const int kind = static_cast<int>(d[i++]);
    switch (kind) {
      case kPDEMoveTo:
        if (!need(2)) return;
        cx = sx = d[i];
        cy = sy = d[i + 1];
        cairo_move_to(cr_, cx, cy);
        open = true;
        i += 2;
        break;
      case kPDELineTo:
        if (!need(2)) return;
        cx = d[i];
        cy = d[i + 1];
        if (!open) cairo_move_to(cr_, cx, cy);
        cairo_line_to(cr_, cx, cy);
        open = true;
        i += 2;
        break;
      case kPDECurveTo:
        if (!need(6)) return;
        if (!open) cairo_move_to(cr_, cx, cy);
        cairo_curve_to(cr_, d[i], d[i + 1], d[i + 2], d[i + 3], d[i + 4], d[i + 5]);
        cx = d[i + 4];
        cy = d[i + 5];
        open = true;
        i += 6;
        break;
      // The first control point is the current point (operator v): from (0, 0) with 1 2 3 4 the
      // controls are (0, 0) and (1, 2), the end is (3, 4).
      case kPDECurveToV:
        if (!need(4)) return;
        if (!open) cairo_move_to(cr_, cx, cy);
        cairo_curve_to(cr_, cx, cy, d[i], d[i + 1], d[i + 2], d[i + 3]);
        cx = d[i + 2];
        cy = d[i + 3];
        open = true;
        i += 4;
        break;
      // The second control point is the end point (operator y), so the last pair is passed twice.
      case kPDECurveToY:
        if (!need(4)) return;
        if (!open) cairo_move_to(cr_, cx, cy);
        cairo_curve_to(cr_, d[i], d[i + 1], d[i + 2], d[i + 3], d[i + 2], d[i + 3]);
        cx = d[i + 2];
        cy = d[i + 3];
        open = true;
        i += 4;
        break;
      case kPDERect:
        if (!need(4)) return;
        cairo_rectangle(cr_, d[i], d[i + 1], d[i + 2], d[i + 3]);
        cx = sx = d[i];
        cy = sy = d[i + 1];
        open = false;
        i += 4;
        break;
      case kPDEClosePath:
        if (open) cairo_close_path(cr_);
        cx = sx;
        cy = sy;
        open = false;
        break;
      default:
        return;
    }
  }
}

// Sets the pen in user units, so the element's matrix has to be in force when this is called; a
// line of width 2 under a scale of 3 becomes 6 pixels wide.
void Drawer::ApplyStrokeState(const PDEGraphicState& gs) {
  double width = ASFixedToFloat(gs.lineWidth);
  if (width <= 0) {
    // The thinnest line the device can draw: one pixel.
    double dx = 1, dy = 0;
    // Under a scale of 4 one device pixel is 0.25 user units, which is then the width set.
    cairo_device_to_user_distance(cr_, &dx, &dy);
    width = std::hypot(dx, dy);
  }
  cairo_set_line_width(cr_, width);
  cairo_set_line_cap(cr_, gs.lineCap == 1   ? CAIRO_LINE_CAP_ROUND
                          : gs.lineCap == 2 ? CAIRO_LINE_CAP_SQUARE
                                            : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr_, gs.lineJoin == 1   ? CAIRO_LINE_JOIN_ROUND
                           : gs.lineJoin == 2 ? CAIRO_LINE_JOIN_BEVEL
                                              : CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr_, std::max(1.0, ASFixedToFloat(gs.miterLimit)));
  double dash[kPDEMaxDash];
  const int n = std::clamp<int>(gs.dashCount, 0, kPDEMaxDash);
  double total = 0;
  for (int i = 0; i < n; ++i) {
    dash[i] = std::max(0.0, ASFixedToFloat(gs.dash[i]));
    total += dash[i];
  }
  // cairo takes a negative dash length or a pattern of zeros as an error that stops the whole
  // context, so negative lengths were raised to 0 above and an all-zero pattern becomes a solid
  // line.
  if (n > 0 && total > 0)
    cairo_set_dash(cr_, dash, n, ASFixedToFloat(gs.dashPhase));
  else
    cairo_set_dash(cr_, nullptr, 0, 0);
}

// Makes the fill or stroke colour the source of cr_. false means there is nothing to paint with (a
// pattern that is missing or cannot be built), and the callers then skip that fill or stroke.
// TilingPattern changes cairo's matrix on the way, so callers that need theirs set it again
// afterwards.
bool Drawer::SetSource(const PDEGraphicState& gs, bool stroke, const Matrix& base, int depth) {
  PDEColorSpace space = stroke ? gs.strokeColorSpace : gs.fillColorSpace;
  const PDEColorValue& value = stroke ? gs.strokeColorValue : gs.fillColorValue;
  if (space && Is(PDEColorSpaceGetName(space), "Pattern")) {
    PDEPattern pattern = PDEColorValueGetPattern(doc_, value);
    if (!pattern) {
      Trace("a pattern colour without a pattern is not painted");
      return false;
    }
    const CosObj cos = PDEPatternGetCosObj(pattern);
    cairo_pattern_t* p = nullptr;
    if (PDEPatternGetType(pattern) == 2) {
      const Matrix pm = ReadMatrix(CosDictGet(cos, Atom("Matrix")));
      const Matrix dev = Concat(pm.m, base.m);
      if (!Usable(dev.m)) return false;
      p = ShadingPattern(CosDictGet(cos, Atom("Shading")), dev, 1);
    } else if (PDEPatternGetType(pattern) == 1) {
      p = TilingPattern(cos, base, gs, depth);
    }
    if (!p) return false;
    cairo_set_source(cr_, p);
    cairo_pattern_destroy(p);
    return true;
  }
  const RGB c = ValueRGB(space, value);
  cairo_set_source_rgb(cr_, c.r, c.g, c.b);
  return true;
}

cairo_operator_t BlendOperator(ASAtom bm) {
  static const std::pair<const char*, cairo_operator_t> kModes[] = {
      {"Multiply", CAIRO_OPERATOR_MULTIPLY},         {"Screen", CAIRO_OPERATOR_SCREEN},
      {"Overlay", CAIRO_OPERATOR_OVERLAY},           {"Darken", CAIRO_OPERATOR_DARKEN},
      {"Lighten", CAIRO_OPERATOR_LIGHTEN},           {"ColorDodge", CAIRO_OPERATOR_COLOR_DODGE},
      {"ColorBurn", CAIRO_OPERATOR_COLOR_BURN},      {"HardLight", CAIRO_OPERATOR_HARD_LIGHT},
      {"SoftLight", CAIRO_OPERATOR_SOFT_LIGHT},      {"Difference", CAIRO_OPERATOR_DIFFERENCE},
      {"Exclusion", CAIRO_OPERATOR_EXCLUSION},       {"Hue", CAIRO_OPERATOR_HSL_HUE},
      {"Saturation", CAIRO_OPERATOR_HSL_SATURATION}, {"Color", CAIRO_OPERATOR_HSL_COLOR},
      {"Luminosity", CAIRO_OPERATOR_HSL_LUMINOSITY},
  };
  for (const auto& [name, op] : kModes)
    if (Is(bm, name)) return op;
  return CAIRO_OPERATOR_OVER;
}

// Paints one element between a save and a restore: its clip, then its transparency around Paint.
// Containers are walked with the same base and depth and no state of their own. A transparent
// element is first painted opaque into a group and then composited once, so that parts of it that
// overlap each other do not show through one another.
void Drawer::Element(PDEElement e, const Matrix& base, int depth) {
  const ASInt32 type = PDEObjectGetType(e);
  if (type == kPDEPlace || type == kPDEUnknown || type == kPDEPS) {
    if (type == kPDEPS) Trace("a PostScript object is not drawn");
    return;
  }
  if (type == kPDEContainer) {
    Content(PDEContainerGetContent(e), base, depth);
    return;
  }
  double em[6];
  PDEElementGetMatrixDouble(e, em);
  const Matrix dev = Concat(em, base.m);
  cairo_save(cr_);
  if (!ApplyClip(e, base)) {
    cairo_restore(cr_);
    return;
  }
  PDEGraphicState gs;
  const bool hasGs = PDEElementGetGState(e, &gs);
  double alpha = 1;
  cairo_operator_t op = CAIRO_OPERATOR_OVER;
  CosObj mask;
  bool hasMask = false;
  if (hasGs && CosObjGetType(gs.extGState) == CosDict) {
    // Paths use the fill or stroke alpha of their paint; other elements the fill alpha.
    const bool strokeOnly = type == kPDEPath && (PDEPathGetPaintOp(e) & (kPDEFill | kPDEEoFill)) == 0;
    alpha = ASFixedToFloat(strokeOnly ? PDEExtGStateGetOpacityStroke(gs.extGState)
                                      : PDEExtGStateGetOpacityFill(gs.extGState));
    alpha = Clamp01(alpha);
    op = BlendOperator(PDEExtGStateGetBlendMode(gs.extGState));
    if (PDEExtGStateHasSoftMask(gs.extGState)) {
      mask = PDEExtGStateGetSoftMask(gs.extGState);
      hasMask = CosObjGetType(mask) == CosDict;
    }
  }
  const bool group = alpha < 1 || op != CAIRO_OPERATOR_OVER || hasMask;
  if (group) cairo_push_group(cr_);
  Paint(e, base, dev, depth);
  if (group) {
    cairo_pop_group_to_source(cr_);
    cairo_identity_matrix(cr_);
    cairo_set_operator(cr_, op);
    cairo_surface_t* m = nullptr;
    if (hasMask) {
      double sm[6] = {1, 0, 0, 1, 0, 0};
      const ASFixedMatrix& f = gs.softMaskMatrix;
      // A matrix with a, b, c and d all 0 is taken as not set, and the mask then uses the base
      // alone.
      if (f.a || f.b || f.c || f.d) {
        const double fm[6] = {ASFixedToFloat(f.a), ASFixedToFloat(f.b), ASFixedToFloat(f.c),
                              ASFixedToFloat(f.d), ASFixedToFloat(f.h), ASFixedToFloat(f.v)};
        std::memcpy(sm, fm, sizeof sm);
      }
      // A mask that is refused (too deep, no group, no budget left) comes back as null, and the
      // element is then painted with its alpha but unmasked.
      m = depth < kMaxDepth ? SoftMask(mask, Concat(sm, base.m), depth + 1) : nullptr;
    }
    if (m) {
      // cairo_mask_surface has no argument for a constant alpha, so the alpha is painted into a
      // second group first and the mask is laid over that. With alpha 0.5 and a mask value of 128
      // a pixel ends at 0.5 x 128 / 255, about 0.25.
      cairo_push_group(cr_);
      cairo_paint_with_alpha(cr_, alpha);
      cairo_pattern_t* painted = cairo_pop_group(cr_);
      cairo_set_source(cr_, painted);
      cairo_mask_surface(cr_, m, 0, 0);
      cairo_pattern_destroy(painted);
      cairo_surface_destroy(m);
    } else {
      cairo_paint_with_alpha(cr_, alpha);
    }
  }
  cairo_restore(cr_);
}

// Dispatches by type once Element has set the clip and the group. dev maps the element's own space
// to pixels, base the space of the content around it; a path hands base to SetSource, because a
// shading pattern belongs to the content and not to the path's matrix.
void Drawer::Paint(PDEElement e, const Matrix& base, const Matrix& dev, int depth) {
  PDEGraphicState gs;
  const bool hasGs = PDEElementGetGState(e, &gs);
  switch (PDEObjectGetType(e)) {
    case kPDEPath: {
      if (!Usable(dev.m)) return;
      const ASInt32 op = PDEPathGetPaintOp(e);
      const bool fill = (op & (kPDEFill | kPDEEoFill)) != 0, stroke = (op & kPDEStroke) != 0;
      if (!fill && !stroke) return;
      SetMatrix(cr_, dev.m);
      cairo_new_path(cr_);
      BuildPath(e);
      // cairo keeps the path in device space, so it survives matrix changes in SetSource, and the
      // preserving fill leaves it for the stroke, which is painted on top.
      if (fill && hasGs && SetSource(gs, false, base, depth)) {
        cairo_set_fill_rule(cr_, (op & kPDEEoFill) ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        SetMatrix(cr_, dev.m);
        cairo_fill_preserve(cr_);
      }
      if (stroke && hasGs && SetSource(gs, true, base, depth)) {
        // The stroke needs the matrix again, since the pen is shaped by it and a tiling pattern
        // has left the identity behind.
        SetMatrix(cr_, dev.m);
        ApplyStrokeState(gs);
        cairo_stroke_preserve(cr_);
      }
      cairo_new_path(cr_);
      return;
    }
    case kPDEText:
      Text(e, dev, depth);
      return;
    case kPDEImage:
      Image(e, gs, dev, depth, hasGs);
      return;
    case kPDEForm:
      Form(e, dev, depth);
      return;
    case kPDEShading: {
      double sm[6];
      PDEElementGetMatrixDouble(e, sm);
      const Matrix sdev = Concat(sm, base.m);
      if (!Usable(sdev.m)) return;
      Shading(PDEXObjectGetCosObj(e), sdev, true);
      return;
    }
    default:
      return;
  }
}

// ------------------------------------------------------------------------------ text
FaceRec* Drawer::FaceOf(PDEFont font) {
  // A font is tried once per drawer: a failed one leaves a record with a null face, which later
  // calls answer with null without opening it again. std::map keeps its records in place, so the
  // pointers handed out stay valid while more fonts are added.
  auto it = faces_.find(font);
  if (it != faces_.end()) return it->second.face ? &it->second : nullptr;
  FaceRec& rec = faces_[font];
  const PDEFontProgram& p = PDEFontGetProgram(font);
  if (!p.valid || !ft_) return nullptr;
  rec.data = p.data;
  const FT_Error err = rec.data.empty() ? FT_New_Face(ft_, p.file.c_str(), 0, &rec.face)
                                        : FT_New_Memory_Face(ft_, reinterpret_cast<const FT_Byte*>(rec.data.data()),
                                                             static_cast<FT_Long>(rec.data.size()), 0, &rec.face);
  if (err) {
    rec.face = nullptr;
    return nullptr;
  }
  FT_Bool cidKeyed = 0;
  if (p.composite && FT_Get_CID_Is_Internally_CID_Keyed(rec.face, &cidKeyed) == 0 && cidKeyed) {
    rec.cidKeyed = true;
    const FT_Long glyphs = std::min<FT_Long>(rec.face->num_glyphs, 65536);
    // The call below leads from glyph to CID, while text needs the other way, so the table is
    // built by asking for each glyph. If glyph 5 has CID 700, the table grows to 701 entries and
    // entry 700 is 5; gaps hold 0, the missing glyph.
    for (FT_Long g = 0; g < glyphs; ++g) {
      FT_UInt cid = 0;
      if (FT_Get_CID_From_Glyph_Index(rec.face, static_cast<FT_UInt>(g), &cid) == 0 && cid < 65536) {
        if (rec.cidToGid.size() <= cid) rec.cidToGid.resize(cid + 1, 0);
        rec.cidToGid[cid] = static_cast<FT_UInt>(g);
      }
    }
  }
  return &rec;
}

// Records FreeType's outline decomposition; quadratic segments become cubics.
struct OutlineSink {
  GlyphOutline* out;
  double scale;
  double x = 0, y = 0;  // the current point
  void Point(double px, double py) {
    out->points.push_back(px);
    out->points.push_back(py);
  }
};
int MoveTo(const FT_Vector* to, void* u) {
  auto* s = static_cast<OutlineSink*>(u);
  // A font contour is closed without saying so, and the next move is the sign that the last one
  // ended. The close of the final contour is added in OutlineOf.
  if (!s->out->ops.empty()) s->out->ops.push_back(GlyphOutline::kClose);
  s->x = to->x * s->scale;
  s->y = to->y * s->scale;
  s->out->ops.push_back(GlyphOutline::kMove);
  s->Point(s->x, s->y);
  return 0;
}
int LineTo(const FT_Vector* to, void* u) {
  auto* s = static_cast<OutlineSink*>(u);
  s->x = to->x * s->scale;
  s->y = to->y * s->scale;
  s->out->ops.push_back(GlyphOutline::kLine);
  s->Point(s->x, s->y);
  return 0;
}
int ConicTo(const FT_Vector* c, const FT_Vector* to, void* u) {
  auto* s = static_cast<OutlineSink*>(u);
  const double x0 = s->x, y0 = s->y;
  const double cx = c->x * s->scale, cy = c->y * s->scale, x = to->x * s->scale, y = to->y * s->scale;
  s->out->ops.push_back(GlyphOutline::kCurve);
  // Each cubic control point lies two thirds of the way from an end point to the quadratic's
  // control: with ends 0 and 6 and control 3 the cubic gets 2 and 4. The old current point is
  // needed for this, so it is moved on only at the end.
  s->Point(x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0));
  s->Point(x + 2.0 / 3 * (cx - x), y + 2.0 / 3 * (cy - y));
  s->Point(x, y);
  s->x = x;
  s->y = y;
  return 0;
}
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u) {
  auto* s = static_cast<OutlineSink*>(u);
  s->out->ops.push_back(GlyphOutline::kCurve);
  s->Point(c1->x * s->scale, c1->y * s->scale);
  s->Point(c2->x * s->scale, c2->y * s->scale);
  s->x = to->x * s->scale;
  s->y = to->y * s->scale;
  s->Point(s->x, s->y);
  return 0;
}

// The outline of glyph gid of the face, loaded once per drawing.
const GlyphOutline& OutlineOf(FaceRec& face, FT_UInt gid) {
  // The returned reference stays valid when the map grows, as an unordered_map does not move its
  // elements.
  auto [it, added] = face.outlines.try_emplace(gid);
  if (!added) return it->second;
  // Unscaled and unhinted, so one outline serves each size: the coordinates are font units and are
  // divided by the units per em. At 2048 units per em, 1024 becomes 0.5.
  if (FT_Load_Glyph(face.face, gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
      face.face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    const double upem = face.face->units_per_EM ? face.face->units_per_EM : 1000;
    OutlineSink sink{&it->second, 1 / upem};
    FT_Outline_Funcs funcs{MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
    if (FT_Outline_Decompose(&face.face->glyph->outline, &funcs, &sink) != 0) {
      it->second.ops.clear();
      it->second.points.clear();
    }
    if (!it->second.ops.empty()) it->second.ops.push_back(GlyphOutline::kClose);
  }
  return it->second;
}

void Drawer::Text(PDEText text, const Matrix& dev, int depth) {
  const ASInt32 runs = PDETextGetNumRuns(text);
  for (ASInt32 r = 0; r < runs; ++r) Glyphs(text, r, dev, depth);
}

// Paints one run of text. The outlines of the whole run are gathered into one path by GlyphPath
// and then filled and stroked together; Type 3 fonts have drawing procedures instead of outlines
// and go their own way.
void Drawer::Glyphs(PDEText text, ASInt32 run, const Matrix& dev, int depth) {
  PDETextState ts;
  PDETextGetRunTextState(text, run, &ts);
  // Modes 3 and 7 paint nothing; 4 to 6 paint as 0 to 2 and add to the clip (see ApplyClip).
  const int mode = ts.renderMode & 7;
  if (mode == 3 || mode == 7) return;
  PDEGraphicState gs;
  if (!PDETextGetRunGState(text, run, &gs)) return;
  PDEFont font = PDETextGetRunPDEFont(text, run);
  if (!font) return;
  PDEFontAttrs attrs;
  PDEFontGetAttrs(font, &attrs);
  if (Is(attrs.type, "Type3")) {
    Type3Glyphs(text, run, font, dev, depth);
    return;
  }
  cairo_new_path(cr_);
  if (!GlyphPath(text, run, dev)) return;
  double tm[6];
  PDETextGetRunTextMatrix(text, run, tm);
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
  const Matrix textDev = Concat(tm, dev.m);
  if ((mode == 0 || mode == 2 || mode == 4 || mode == 6) && SetSource(gs, false, dev, depth)) {
    cairo_identity_matrix(cr_);
    cairo_fill_preserve(cr_);
  }
  if ((mode == 1 || mode == 2 || mode == 5 || mode == 6) && Usable(textDev.m) && SetSource(gs, true, dev, depth)) {
    // The pen follows the matrix of the text object and not the run's text matrix, so a line width
    // of 1 does not grow when the text matrix enlarges the glyphs.
    SetMatrix(cr_, dev.m);
    ApplyStrokeState(gs);
    cairo_stroke_preserve(cr_);
  }
  cairo_new_path(cr_);
}

// Appends the glyph outlines of a run to the current path; false when the run's font has no
// program to draw it with (traced) or the run has no bytes.
bool Drawer::GlyphPath(PDEText text, ASInt32 run, const Matrix& dev) {
  PDEFont font = PDETextGetRunPDEFont(text, run);
  if (!font) return false;
  PDEFontAttrs attrs;
  PDEFontGetAttrs(font, &attrs);
  if (Is(attrs.type, "Type3")) {
    Trace("a Type 3 glyph is not added to a text clip");
    return false;
  }
  FaceRec* face = FaceOf(font);
  if (!face) {
    Trace(std::string("text in font ") + ASAtomGetString(attrs.name) + " is not drawn: no program");
    return false;
  }
  PDETextState ts;
  PDETextGetRunTextState(text, run, &ts);
  const PDEFontProgram& program = PDEFontGetProgram(font);
  const ASInt32 size = PDETextGetRunText(text, run, nullptr, 0);
  if (size <= 0) return false;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  PDETextGetRunText(text, run, bytes.data(), size);
  const std::vector<PDEFontCode> codes = PDEFontGetCodes(font, bytes.data(), bytes.size());
  double tm[6];
  PDETextGetRunTextMatrix(text, run, tm);
  const double fs = ASFixedToFloat(ts.fontSize), th = ASFixedToFloat(ts.hScale) / 100;
  const double tc = ASFixedToFloat(ts.charSpacing), tw = ASFixedToFloat(ts.wordSpacing),
               rise = ASFixedToFloat(ts.textRise);
  // The pen position in text space, before horizontal scaling: th is applied where x enters the
  // matrix, so that it scales widths and spacing alike.
  double x = 0, y = 0;
  for (const PDEFontCode& c : codes) {
    // Four ways from code to glyph: a simple font by its table of 256, a composite one by the CID
    // map supplied with it, by the table built in FaceOf for a CID-keyed program, or with the CID
    // taken as the glyph index. A CID beyond the end of a map gives glyph 0.
    FT_UInt gid = 0;
    if (!program.composite) {
      gid = program.gids[c.code & 255];
    } else if (program.hasCidToGid) {
      gid = c.cid < program.cidToGid.size() ? program.cidToGid[c.cid] : 0;
    } else if (face->cidKeyed) {
      gid = c.cid < face->cidToGid.size() ? face->cidToGid[c.cid] : 0;
    } else {
      gid = c.cid;
    }
    // Glyph space to device: the glyph's units over the em, the text rendering matrix. In
    // vertical writing the glyph hangs from its vertical origin: its horizontal origin is the
    // pen position less the position vector.
    const double trm[6] = {fs * th,
                           0,
                           0,
                           fs,
                           attrs.vertical ? -c.originX / 1000 * fs * th : x * th,
                           attrs.vertical ? y - c.originY / 1000 * fs + rise : rise};
    const Matrix full = Concat(Concat(trm, tm).m, dev.m);
    // Glyph 0 is the program's missing-glyph shape; it is not drawn, but the pen still moves on
    // below.
    if (gid != 0 && Usable(full.m)) {
      const GlyphOutline& outline = OutlineOf(*face, gid);
      if (!outline.ops.empty()) {
        SetMatrix(cr_, full.m);
        outline.Append(cr_);
      }
    }
    // Advances are in thousandths of the font size: width 500 at size 12 moves the pen by 6, plus
    // the character spacing and, on a word space, the word spacing.
    const double spacing = tc + (c.wordSpace ? tw : 0);
    if (attrs.vertical)
      y += c.advanceY / 1000 * fs + spacing;
    else
      x += c.width / 1000 * fs + spacing;
  }
  return true;
}

// Whether a Type 3 glyph procedure starts with d1 (a glyph without colours of its own).
bool Uncoloured(CosObj proc) {
  const std::string head = StreamBytes(proc, 512);
  std::vector<std::string> tokens;
  std::size_t at = 0;
  while (tokens.size() < 7 && at < head.size()) {
    while (at < head.size() && std::isspace(static_cast<unsigned char>(head[at]))) ++at;
    std::string t;
    while (at < head.size() && !std::isspace(static_cast<unsigned char>(head[at]))) t += head[at++];
    if (!t.empty()) tokens.push_back(t);
  }
  return tokens.size() == 7 && tokens[6] == "d1";
}

// Draws a run of a font whose glyphs are small content streams: code to name through /Encoding,
// name to stream through /CharProcs, and the stream through Content like a form. Each glyph counts
// as one level of depth, which stops a glyph that shows text in its own font.
void Drawer::Type3Glyphs(PDEText text, ASInt32 run, PDEFont font, const Matrix& dev, int depth) {
  if (depth >= kMaxDepth) return;
  const CosObj dict = PDEFontGetCosObj(font);
  const CosObj procs = CosDictGet(dict, Atom("CharProcs"));
  const CosObj enc = CosDictGet(dict, Atom("Encoding"));
  const CosObj diffs = CosObjGetType(enc) == CosDict ? CosDictGet(enc, Atom("Differences")) : CosObj{};
  Matrix fm = ReadMatrix(CosDictGet(dict, Atom("FontMatrix")));
  if (CosObjGetType(CosDictGet(dict, Atom("FontMatrix"))) != CosArray) fm.m[0] = fm.m[3] = 0.001;
  ASAtom names[256] = {};
  if (CosObjGetType(diffs) == CosArray) {
    long code = -1;
    // /Differences mixes numbers and names: [65 /a /b 70 /c] puts a at 65, b at 66 and c at 70. A
    // name for a code above 255 is dropped.
    for (ASInt32 i = 0; i < CosArrayLength(diffs) && i < 4096; ++i) {
      const CosObj d = CosArrayGet(diffs, i);
      if (CosObjGetType(d) == CosInteger)
        code = CosIntegerValue(d);
      else if (CosObjGetType(d) == CosName && code >= 0 && code < 256)
        names[code++] = CosNameValue(d);
      else
        ++code;
    }
  }
  PDETextState ts;
  PDETextGetRunTextState(text, run, &ts);
  const ASInt32 size = PDETextGetRunText(text, run, nullptr, 0);
  if (size <= 0) return;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  PDETextGetRunText(text, run, bytes.data(), size);
  double tm[6];
  PDETextGetRunTextMatrix(text, run, tm);
  const double fs = ASFixedToFloat(ts.fontSize), th = ASFixedToFloat(ts.hScale) / 100;
  const double tc = ASFixedToFloat(ts.charSpacing), tw = ASFixedToFloat(ts.wordSpacing),
               rise = ASFixedToFloat(ts.textRise);
  const CosObj resources = PDETextGetRunResources(text, run);
  double x = 0;
  for (const PDEFontCode& c : PDEFontGetCodes(font, bytes.data(), bytes.size())) {
    const ASAtom name = names[c.code & 255];
    const CosObj proc = name ? CosDictGet(procs, name) : CosObj{};
    const double trm[6] = {fs * th, 0, 0, fs, x * th, rise};
    const Matrix glyph = Concat(Concat(Concat(fm.m, trm).m, tm).m, dev.m);
    if (CosObjGetType(proc) == CosStream && Usable(glyph.m)) {
      try {
        PDEContent content = PDEContentCreateFromCosObj(proc, resources);
        cairo_save(cr_);
        if (Uncoloured(proc)) {
          // A d1 glyph is a shape: its coverage painted in the text's fill colour.
          cairo_push_group(cr_);
          Content(content, glyph, depth + 1);
          cairo_pattern_t* shape = cairo_pop_group(cr_);
          PDEGraphicState gs;
          // cairo_mask reads nothing but the alpha of the shape, so colours set inside the glyph
          // have no effect.
          if (PDETextGetRunGState(text, run, &gs) && SetSource(gs, false, dev, depth)) {
            cairo_identity_matrix(cr_);
            cairo_mask(cr_, shape);
          }
          cairo_pattern_destroy(shape);
        } else {
          Content(content, glyph, depth + 1);
        }
        cairo_restore(cr_);
        PDERelease(content);
      } catch (const pdfl::Error&) {
        Trace("a Type 3 glyph that cannot be read is left out");
      }
    }
    // The pen moves on for glyphs that are missing or unusable too, so the rest of the run keeps
    // its place.
    x += c.width / 1000 * fs + tc + (c.wordSpace ? tw : 0);
  }
}

// ----------------------------------------------------------------------------- images
// The samples of an image, unpacked to one double per component (Decode applied), row by row.
struct Samples {
  int width = 0, height = 0, comps = 0;
  std::vector<float> v;
  PDEColorSpace jpxSpace = nullptr;  // JPEG 2000 data: the space its samples are in
};

// Fills out from one of three sources (JPEG 2000 data decoded by the library, a stream object,
// inline data) and brings the samples to floats in one layout. false means that there is nothing
// to draw, and the callers then leave out the image or its mask.
bool ReadSamples(PDEImage image, Samples& out, bool mask) {
  PDEImageAttrs a;
  PDEImageGetAttrs(image, &a);
  int bpc = (a.flags & kPDEImageIsMask) ? 1 : a.bitsPerComponent;
  int comps = (a.flags & kPDEImageIsMask) ? 1 : std::max(1, a.components);
  if (a.width <= 0 || a.height <= 0 || !(bpc == 1 || bpc == 2 || bpc == 4 || bpc == 8 || bpc == 16)) return false;
  // Multiplied as std::size_t and checked before memory is taken; as int, 65536 x 65536 would
  // already overflow.
  if (static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height) * static_cast<std::size_t>(comps) >
      kMaxImage)
    return false;
  std::string data;
  if (PDEJPXImage jpx = mask ? nullptr : PDEImageAcquireJPXImage(image)) {
    // JPEG 2000: the decoded samples, 8 bits up to 8 bits of precision, else 16.
    PDEJPXAttrs j;
    PDEJPXImageGetAttrs(jpx, &j);
    const int precision = j.components > 0 ? j.bitsPerComponent[0] : 8;
    ASStm stm = nullptr;
    try {
      stm = PDEJPXImageOpenDataStm(jpx);
      char buf[16384];
      const std::size_t limit = kMaxImage * 2;
      for (std::size_t n; (n = ASStmRead(buf, 1, sizeof buf, stm)) > 0 && data.size() < limit;) data.append(buf, n);
      ASStmClose(stm);
    } catch (...) {
      if (stm) ASStmClose(stm);
      PDERelease(jpx);
      throw;
    }
    out.jpxSpace = PDEJPXImageGetColorSpace(jpx);
    PDERelease(jpx);
    // The decoded size must agree with the attributes, since the rows are laid out by a.width and
    // a.height and would shift otherwise.
    if (j.width != a.width || j.height != a.height || j.components < 1 || j.components > kPDEMaxColorComps)
      return false;
    comps = j.components;
    bpc = precision > 8 ? 16 : 8;
    if (static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height) * static_cast<std::size_t>(comps) >
        kMaxImage)
      return false;
    a.flags &= ~static_cast<ASUns32>(kPDEImageHasDecode);
  } else if (PDEImageIsCosObj(image)) {
    const CosObj cos = PDEXObjectGetCosObj(image);
    // At most one byte more than expected is read; a shorter stream is accepted, and its missing
    // samples read as 0 below.
    data = StreamBytes(cos, a.dataBytes + 1);
  } else {
    if (PDEImageDataIsEncoded(image)) return false;
    const ASInt32 n = PDEImageGetInlineData(image, nullptr, 0);
    if (n <= 0) return false;
    data.resize(static_cast<std::size_t>(n));
    PDEImageGetInlineData(image, data.data(), n);
  }
  // Rows are padded to whole bytes: 10 pixels of one 1-bit component take (10 + 7) / 8 = 2 bytes.
  const std::size_t rowBytes = (static_cast<std::size_t>(a.width) * comps * bpc + 7) / 8;
  out.width = a.width;
  out.height = a.height;
  out.comps = comps;
  out.v.assign(static_cast<std::size_t>(a.width) * a.height * comps, 0);
  const double maxv = bpc == 16 ? 65535.0 : static_cast<double>((1 << bpc) - 1);
  const bool indexed = (a.flags & kPDEImageIsIndexed) != 0;
  for (int y = 0; y < a.height; ++y) {
    const std::size_t row = rowBytes * static_cast<std::size_t>(y);
    for (int x = 0; x < a.width; ++x)
      for (int k = 0; k < comps; ++k) {
        const std::size_t index = static_cast<std::size_t>(x) * comps + k;
        unsigned raw = 0;
        if (bpc == 8) {
          raw = row + index < data.size() ? static_cast<unsigned char>(data[row + index]) : 0;
        } else if (bpc == 16) {
          const std::size_t at = row + 2 * index;
          raw = at + 1 < data.size()
                    ? (static_cast<unsigned char>(data[at]) << 8) | static_cast<unsigned char>(data[at + 1])
                    : 0;
        } else {
          // Samples are packed from the high bit down. With 2 bits each, sample 5 starts at bit
          // 10, which is bit 2 of the row's byte 1, and is shifted right by 8 - 2 - 2 = 4.
          const std::size_t bit = index * bpc;
          const std::size_t at = row + bit / 8;
          const unsigned byte = at < data.size() ? static_cast<unsigned char>(data[at]) : 0;
          raw = (byte >> (8 - bpc - bit % 8)) & ((1u << bpc) - 1);
        }
        double value = indexed ? raw : raw / maxv;
        if ((a.flags & kPDEImageHasDecode) && a.decodeCount >= 2 * (k + 1) && 2 * k + 1 < 8) {
          const double d0 = ASFixedToFloat(a.decode[2 * k]), d1 = ASFixedToFloat(a.decode[2 * k + 1]);
          // Decode [1 0] on 8 bits turns raw 0 into 1 and raw 255 into 0. The indices of an 8-bit
          // indexed image go the same way, where [0 255] leaves them as they are.
          value = d0 + raw * (d1 - d0) / maxv;
        } else if (mask) {
          value = raw / maxv;
        }
        out.v[(static_cast<std::size_t>(y) * a.width + x) * comps + k] = static_cast<float>(value);
      }
  }
  return true;
}

// Packs 0xAARRGGBB in the machine's own byte order, as cairo's 32-bit formats want it; with alpha
// 255 the premultiplied colour is the colour itself. The parts have to lie in 0..1, or one would
// spill into the next. 0.5 becomes 127.5 and rounds to 128.
std::uint32_t Opaque(const RGB& c) {
  return 0xFF000000u | (static_cast<std::uint32_t>(std::lround(c.r * 255)) << 16) |
         (static_cast<std::uint32_t>(std::lround(c.g * 255)) << 8) | static_cast<std::uint32_t>(std::lround(c.b * 255));
}

// The opaque ARGB of an image's pixels (comps components each, in space). Gray, RGB and CMYK
// (ICC-based or not) go by their formulas; an Indexed space through its palette, converted once
// per entry; the other families (Lab, Separation, DeviceN) once per distinct colour of at most 8
// components, at most 65536 of them kept.
class PixelColours {
 public:
  PixelColours(PDEColorSpace space, int comps) : comps_(std::min(comps, kPDEMaxColorComps)) {
    // Follows ICC-based spaces to their base, a few levels at most, so that an ICC-based RGB image
    // takes the short path by formula. A chain that ends without a base counts as a device space
    // and goes by the number of components.
    for (int depth = 0; depth < 8 && FamilyOf(space) == Family::ICCBased; ++depth) space = PDEColorSpaceGetBase(space);
    space_ = space;
    family_ = FamilyOf(space);
    if (family_ == Family::ICCBased) family_ = Family::Device, space_ = nullptr;
    if (family_ == Family::Device) space_ = nullptr;
    if (family_ == Family::Indexed) {
      const int hival = std::clamp(PDEColorSpaceGetHiVal(space_), 0, 4095);
      // hival 3 gives four entries, 0 to 3. The clamp above keeps the palette from being empty,
      // which Of relies on when it holds an index to the last entry.
      palette_.resize(static_cast<std::size_t>(hival) + 1);
      for (int i = 0; i <= hival; ++i) {
        const double index = i;
        palette_[static_cast<std::size_t>(i)] = Opaque(ToRGB(space_, &index, 1));
      }
    }
  }

  std::uint32_t Of(const float* v) {
    auto at = [&](int i) { return i < comps_ ? static_cast<double>(v[i]) : 0.0; };
    switch (family_) {
      case Family::Gray:
        return Opaque({Clamp01(at(0)), Clamp01(at(0)), Clamp01(at(0))});
      case Family::RGB:
        return Opaque({Clamp01(at(0)), Clamp01(at(1)), Clamp01(at(2))});
      case Family::CMYK:
        return Opaque(CMYKToRGB(at(0), at(1), at(2), at(3)));
      case Family::Device:
        if (comps_ >= 4) return Opaque(CMYKToRGB(at(0), at(1), at(2), at(3)));
        if (comps_ == 3) return Opaque({Clamp01(at(0)), Clamp01(at(1)), Clamp01(at(2))});
        return Opaque({Clamp01(at(0)), Clamp01(at(0)), Clamp01(at(0))});
      case Family::Indexed: {
        const double index = at(0);
        const long i = std::isfinite(index) ? std::lround(index) : 0;
        return palette_[static_cast<std::size_t>(std::clamp<long>(i, 0, static_cast<long>(palette_.size()) - 1))];
      }
      default:
        return Converted(v);
    }
  }

 private:
  using Key = std::array<float, 8>;
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      std::size_t h = 1469598103934665603ull;
      for (float f : k) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        h = (h ^ bits) * 1099511628211ull;
      }
      return h;
    }
  };

  std::uint32_t Converted(const float* v) {
    double d[kPDEMaxColorComps];
    for (int c = 0; c < comps_; ++c) d[c] = v[c];
    if (comps_ > static_cast<int>(Key{}.size())) return Opaque(ToRGB(space_, d, comps_));
    Key key{};
    std::copy(v, v + comps_, key.begin());
    if (auto it = memo_.find(key); it != memo_.end()) return it->second;
    const std::uint32_t argb = Opaque(ToRGB(space_, d, comps_));
    if (memo_.size() < 65536) memo_.emplace(key, argb);
    return argb;
  }

  int comps_;
  PDEColorSpace space_ = nullptr;
  Family family_ = Family::Device;
  std::vector<std::uint32_t> palette_;
  std::unordered_map<Key, std::uint32_t, KeyHash> memo_;
};

// Makes an 8-bit coverage surface from the first component of each pixel; the caller destroys it,
// and null means that cairo could not make one. invert is for stencils, where sample 0 paints: 0
// becomes 255. Rows are placed by cairo's stride, which can be wider than the image.
cairo_surface_t* AlphaSurface(const Samples& s, bool invert) {
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_A8, s.width, s.height);
  if (cairo_surface_status(surf) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surf);
    return nullptr;
  }
  cairo_surface_flush(surf);
  unsigned char* px = cairo_image_surface_get_data(surf);
  const int stride = cairo_image_surface_get_stride(surf);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      double v = s.v[(static_cast<std::size_t>(y) * s.width + x) * s.comps];
      if (invert) v = 1 - v;
      px[y * stride + x] = static_cast<unsigned char>(std::lround(Clamp01(v) * 255));
    }
  cairo_surface_mark_dirty(surf);
  return surf;
}

// Draws an image in one of three ways: a stencil lets the fill colour through its mask, a plain
// image fills its rectangle, and an image with a soft or explicit mask is painted through that
// mask, which may have another size. The clip and matrix set here are undone by Element's restore.
void Drawer::Image(PDEImage image, const PDEGraphicState& gs, const Matrix& dev, int depth, bool hasGs) {
  if (!Usable(dev.m)) return;
  PDEImageAttrs a;
  PDEImageGetAttrs(image, &a);
  Samples s;
  if (!ReadSamples(image, s, (a.flags & kPDEImageIsMask) != 0)) {
    Trace("an image whose samples cannot be read is not drawn");
    return;
  }
  // Image space: the unit square, rows from the top.
  const double unit[6] = {1.0 / s.width, 0, 0, -1.0 / s.height, 0, 1};
  const Matrix m = Concat(unit, dev.m);
  SetMatrix(cr_, m.m);
  if (a.flags & kPDEImageIsMask) {
    // A stencil: sample 0 paints unless Decode inverts it (decoded value 0 paints).
    cairo_surface_t* stencil = AlphaSurface(s, true);
    if (!stencil) return;
    if (hasGs && SetSource(gs, false, dev, depth)) {
      SetMatrix(cr_, m.m);
      cairo_pattern_t* p = cairo_pattern_create_for_surface(stencil);
      cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
      cairo_mask(cr_, p);
      cairo_pattern_destroy(p);
    }
    cairo_surface_destroy(stencil);
    return;
  }
  PDEColorSpace space = s.jpxSpace ? s.jpxSpace : PDEImageGetColorSpace(image);
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, s.width, s.height);
  if (cairo_surface_status(surf) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surf);
    return;
  }
  std::vector<ASInt32> key(static_cast<std::size_t>(std::max<ASInt32>(0, PDEImageGetColorKeyMask(image, nullptr, 0))));
  if (!key.empty()) PDEImageGetColorKeyMask(image, key.data(), static_cast<ASInt32>(key.size()));
  cairo_surface_flush(surf);
  unsigned char* px = cairo_image_surface_get_data(surf);
  const int stride = cairo_image_surface_get_stride(surf);
  const int bpc = s.jpxSpace ? 8 : a.bitsPerComponent;
  const double maxv = bpc == 16 ? 65535.0 : static_cast<double>((1 << std::clamp(bpc, 1, 8)) - 1);
  PixelColours colours(space, s.comps);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      const float* v = &s.v[(static_cast<std::size_t>(y) * s.width + x) * s.comps];
      std::uint32_t argb = colours.Of(v);
      if (!key.empty() && key.size() >= static_cast<std::size_t>(2 * s.comps)) {
        bool inside = true;
        for (int c = 0; c < s.comps && inside; ++c) {
          // The key ranges are in raw sample units, so a value in 0..1 is scaled back: 0.2 in an
          // 8-bit image is 51 again. The pixel is dropped when each component lies in its range,
          // both ends included.
          const double raw = (a.flags & kPDEImageIsIndexed) ? v[c] : std::lround(v[c] * maxv);
          inside = raw >= key[2 * c] && raw <= key[2 * c + 1];
        }
        if (inside) argb = 0;
      }
      std::memcpy(px + y * stride + 4 * x, &argb, 4);
    }
  cairo_surface_mark_dirty(surf);
  cairo_pattern_t* p = cairo_pattern_create_for_surface(surf);
  cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
  cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
  cairo_set_source(cr_, p);
  // A soft mask takes precedence over an explicit one. A mask that cannot be read leaves the image
  // unmasked.
  PDEImage smask = PDEImageGetSMask(image);
  PDEImage stencil = smask ? nullptr : PDEImageGetMask(image);
  Samples ms;
  if ((smask || stencil) && ReadSamples(smask ? smask : stencil, ms, true)) {
    // Soft mask samples are the opacity itself; in an explicit mask 1 hides, so its samples are
    // inverted.
    cairo_surface_t* alpha = AlphaSurface(ms, stencil != nullptr);
    if (alpha) {
      cairo_pattern_t* mp = cairo_pattern_create_for_surface(alpha);
      cairo_pattern_set_filter(mp, CAIRO_FILTER_NEAREST);
      cairo_pattern_set_extend(mp, CAIRO_EXTEND_PAD);
      const double munit[6] = {1.0 / ms.width, 0, 0, -1.0 / ms.height, 0, 1};
      // The mask covers the same unit square with its own number of pixels, so it gets a matrix of
      // its own. A cairo pattern matrix leads from user space to the pattern, hence the inversion
      // of both, which are then used under the identity.
      const Matrix mm = Concat(munit, dev.m);
      cairo_matrix_t cm;
      cairo_matrix_init(&cm, mm.m[0], mm.m[1], mm.m[2], mm.m[3], mm.m[4], mm.m[5]);
      cairo_matrix_invert(&cm);
      SetMatrix(cr_, m.m);
      // The padded patterns have no edge, so the image's rectangle is made the clip while the
      // image matrix is still in force.
      cairo_rectangle(cr_, 0, 0, s.width, s.height);
      cairo_clip(cr_);
      cairo_identity_matrix(cr_);
      cairo_matrix_t pm;
      cairo_matrix_init(&pm, m.m[0], m.m[1], m.m[2], m.m[3], m.m[4], m.m[5]);
      cairo_matrix_invert(&pm);
      cairo_pattern_set_matrix(p, &pm);
      cairo_pattern_set_matrix(mp, &cm);
      cairo_set_source(cr_, p);
      cairo_mask(cr_, mp);
      cairo_pattern_destroy(mp);
      cairo_surface_destroy(alpha);
    }
  } else {
    cairo_rectangle(cr_, 0, 0, s.width, s.height);
    cairo_fill(cr_);
  }
  cairo_pattern_destroy(p);
  cairo_surface_destroy(surf);
}

// ------------------------------------------------------------------------------ forms
void Drawer::Form(PDEForm form, const Matrix& dev, int depth) {
  if (depth >= kMaxDepth) {
    Trace("a form nested too deeply is not drawn");
    return;
  }
  ASFixedMatrix f;
  PDEFormGetMatrix(form, &f);
  const double fm[6] = {ASFixedToFloat(f.a), ASFixedToFloat(f.b), ASFixedToFloat(f.c),
                        ASFixedToFloat(f.d), ASFixedToFloat(f.h), ASFixedToFloat(f.v)};
  const Matrix base = Concat(fm, dev.m);
  if (!Usable(base.m)) return;
  const CosObj cos = PDEFormGetCosObj(form);
  const std::vector<double> bbox = Numbers(CosDictGet(CosStreamDict(cos), Atom("BBox")), 4);
  cairo_save(cr_);
  if (bbox.size() == 4) {
    SetMatrix(cr_, base.m);
    // The corners may be given in any order: [100 50 0 0] gives the rectangle at (0, 0) of 100 by
    // 50.
    cairo_rectangle(cr_, std::min(bbox[0], bbox[2]), std::min(bbox[1], bbox[3]), std::fabs(bbox[2] - bbox[0]),
                    std::fabs(bbox[3] - bbox[1]));
    cairo_identity_matrix(cr_);
    cairo_clip(cr_);
  }
  const bool group = PDEFormHasXGroup(form);
  if (group) cairo_push_group(cr_);
  Content(PDEFormGetContent(form), base, depth + 1);
  if (group) {
    cairo_pop_group_to_source(cr_);
    cairo_identity_matrix(cr_);
    cairo_paint(cr_);
  }
  cairo_restore(cr_);
}

// --------------------------------------------------------------------------- shadings
// A shading's colour at function inputs t (or its components when it has no function).
struct ShadingColour {
  PDEColorSpace space = nullptr;
  CosObj function;
  bool hasFunction = false;
  // t holds one value for types 2 and 3, two for type 1, and for a mesh the decoded values of a
  // vertex. An array of functions gives one colour component each, all evaluated at the same t; a
  // function without output counts as 0.
  RGB At(const std::vector<double>& t) const {
    std::vector<double> c = t;
    if (hasFunction) {
      if (CosObjGetType(function) == CosArray) {
        c.clear();
        for (ASInt32 i = 0; i < CosArrayLength(function) && i < kPDEMaxColorComps; ++i) {
          const std::vector<double> o = PDFunctionEval(CosArrayGet(function, i), t);
          c.push_back(o.empty() ? 0 : o[0]);
        }
      } else {
        c = PDFunctionEval(function, t);
      }
    }
    return ToRGB(space, c.data(), static_cast<int>(std::min<std::size_t>(c.size(), kPDEMaxColorComps)));
  }
};

// The space created here is handed over with the result, and ShadingPattern has to release it.
ShadingColour ColourOf(CosObj shading, CosObj dict) {
  ShadingColour sc;
  const CosObj cs = CosDictGet(dict, Atom("ColorSpace"));
  if (CosObjGetType(cs) != CosNull) sc.space = PDEColorSpaceCreateFromCosObj(cs);
  sc.function = CosDictGet(dict, Atom("Function"));
  sc.hasFunction = CosObjGetType(sc.function) != CosNull;
  (void)shading;
  return sc;
}

// The bits of a mesh shading's stream, read big-endian.
class BitReader {
 public:
  explicit BitReader(const std::string& d) : d_(d) {}
  // Takes the highest bit first: 3 bits of a first byte 0xB0 (1011 0000) give 101, that is 5.
  // Running out of data returns false, and out then holds a partial value that must not be used.
  bool Read(int bits, std::uint64_t& out) {
    out = 0;
    for (int i = 0; i < bits; ++i) {
      if (pos_ / 8 >= d_.size()) return false;
      out = (out << 1) | ((static_cast<unsigned char>(d_[pos_ / 8]) >> (7 - pos_ % 8)) & 1u);
      ++pos_;
    }
    return true;
  }
  // On to the next byte boundary; position 9 goes to 16, position 8 stays.
  void Align() { pos_ = (pos_ + 7) / 8 * 8; }

 private:
  const std::string& d_;
  std::size_t pos_ = 0;
};

// The area an axial (type 2) or radial (type 3) shading paints when extended at its end
// (atEnd) or its start only, as an opaque pattern in shading space.
cairo_pattern_t* OneSidedMask(int type, const std::vector<double>& c, bool atEnd) {
  // Pattern coordinates stay well inside the rasteriser's fixed-point range.
  constexpr double kReach = 2e4;
  cairo_pattern_t* m = nullptr;
  if (type == 2 && c.size() == 4) {
    const double dx = c[2] - c[0], dy = c[3] - c[1], len = std::hypot(dx, dy);
    if (!(len > 0)) return nullptr;
    // Carried at least as far as the given end: an axis of length 100 gets t = 20000 / 100 = 200.
    const double t = std::max(1.0, kReach / len);
    m = atEnd ? cairo_pattern_create_linear(c[0], c[1], c[0] + t * dx, c[1] + t * dy)
              : cairo_pattern_create_linear(c[2] - t * dx, c[3] - t * dy, c[2], c[3]);
  } else if (type == 3 && c.size() == 6) {
    const double r0 = std::max(0.0, c[2]), r1 = std::max(0.0, c[5]);
    const double dx = c[3] - c[0], dy = c[4] - c[1], dr = r1 - r0;
    const double step = std::max({std::fabs(dx), std::fabs(dy), std::fabs(dr), 1e-9});
    double t = std::max(1.0, kReach / step);
    if (atEnd) {
      // From radius 10 to 5 the radius falls by 5 per unit of t and reaches 0 at t = 10 / 5 = 2;
      // beyond that it would be negative.
      if (dr < 0) t = std::min(t, r0 / -dr);  // the circles shrink to a point
      m = cairo_pattern_create_radial(c[0], c[1], r0, c[0] + t * dx, c[1] + t * dy, std::max(0.0, r0 + t * dr));
    } else {
      if (dr > 0) t = std::min(t, r0 / dr);
      m = cairo_pattern_create_radial(c[0] - t * dx, c[1] - t * dy, std::max(0.0, r0 - t * dr), c[3], c[4], r1);
    }
  }
  if (!m) return nullptr;
  cairo_pattern_add_color_stop_rgba(m, 0, 0, 0, 0, 1);
  cairo_pattern_add_color_stop_rgba(m, 1, 0, 0, 0, 1);
  cairo_pattern_set_extend(m, CAIRO_EXTEND_NONE);
  return m;
}

// Builds a cairo pattern that leads from device pixels back to the shading, or gives null when
// there is nothing to draw. Types 2 and 3 become gradients, type 1 a sampled image, types 4 to 7 a
// mesh. The caller destroys the pattern. p and half are bare pointers, so a return after they
// exist has to destroy them by hand.
cairo_pattern_t* Drawer::ShadingPattern(CosObj shading, const Matrix& dev, double alpha) {
  const CosType st = CosObjGetType(shading);
  if (st != CosDict && st != CosStream) return nullptr;
  const CosObj dict = st == CosStream ? CosStreamDict(shading) : shading;
  const int type = static_cast<int>(Number(CosDictGet(dict, Atom("ShadingType")), 0));
  ShadingColour sc;
  try {
    sc = ColourOf(shading, dict);
  } catch (const pdfl::Error&) {
    return nullptr;
  }
  // The colour space from ColourOf is released by this local guard on each return and on an
  // exception, so the returns below need not think of it.
  struct Release {
    PDEColorSpace s;
    ~Release() {
      if (s) PDERelease(s);
    }
  } release{sc.space};
  cairo_pattern_t* p = nullptr;
  cairo_pattern_t* half = nullptr;
  try {
    if (type == 2 || type == 3) {
      const std::vector<double> coords = Numbers(CosDictGet(dict, Atom("Coords")), 6);
      std::vector<double> domain = Numbers(CosDictGet(dict, Atom("Domain")), 2);
      if (domain.size() != 2) domain = {0, 1};
      // /Extend: two booleans.
      std::vector<double> extend;
      const CosObj ext = CosDictGet(dict, Atom("Extend"));
      if (CosObjGetType(ext) == CosArray && CosArrayLength(ext) == 2)
        for (int i = 0; i < 2; ++i) {
          const CosObj b = CosArrayGet(ext, i);
          extend.push_back(CosObjGetType(b) == CosBoolean && CosBooleanValue(b) ? 1 : 0);
        }
      if (type == 2 && coords.size() == 4)
        p = cairo_pattern_create_linear(coords[0], coords[1], coords[2], coords[3]);
      else if (type == 3 && coords.size() == 6)
        p = cairo_pattern_create_radial(coords[0], coords[1], std::max(0.0, coords[2]), coords[3], coords[4],
                                        std::max(0.0, coords[5]));
      if (!p) return nullptr;
      constexpr int kStops = 256;
      // cairo blends linearly between stops while the function may bend, so it is sampled at 257
      // points of its domain; with the domain [0 2], stop 128 is the function at 1.
      for (int i = 0; i <= kStops; ++i) {
        const double t = static_cast<double>(i) / kStops;
        const RGB c = sc.At({domain[0] + t * (domain[1] - domain[0])});
        cairo_pattern_add_color_stop_rgba(p, t, c.r, c.g, c.b, alpha);
      }
      // Cairo extends both ends or neither. A shading extended at one end only is drawn
      // extended at both through a mask covering what it paints: the same geometry carried far
      // past the extended end (for circles, until the radius reaches 0), not extended.
      const bool extended = extend.size() == 2 && (extend[0] != 0 || extend[1] != 0);
      cairo_pattern_set_extend(p, extended ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
      if (extend.size() == 2 && (extend[0] != 0) != (extend[1] != 0)) half = OneSidedMask(type, coords, extend[1] != 0);
    } else if (type == 1) {
      // Function-based: sampled over its domain into an image, placed by its /Matrix.
      std::vector<double> domain = Numbers(CosDictGet(dict, Atom("Domain")), 4);
      if (domain.size() != 4) domain = {0, 1, 0, 1};
      constexpr int kCells = 128;
      cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kCells, kCells);
      cairo_surface_flush(surf);
      unsigned char* px = cairo_image_surface_get_data(surf);
      const int stride = cairo_image_surface_get_stride(surf);
      for (int y = 0; y < kCells; ++y)
        for (int x = 0; x < kCells; ++x) {
          const RGB c = sc.At({domain[0] + (x + 0.5) / kCells * (domain[1] - domain[0]),
                               domain[2] + (y + 0.5) / kCells * (domain[3] - domain[2])});
          const std::uint32_t v = 0xFF000000u | (static_cast<std::uint32_t>(std::lround(c.r * 255)) << 16) |
                                  (static_cast<std::uint32_t>(std::lround(c.g * 255)) << 8) |
                                  static_cast<std::uint32_t>(std::lround(c.b * 255));
          std::memcpy(px + y * stride + 4 * x, &v, 4);
        }
      cairo_surface_mark_dirty(surf);
      p = cairo_pattern_create_for_surface(surf);
      cairo_surface_destroy(surf);
      const Matrix sm = ReadMatrix(CosDictGet(dict, Atom("Matrix")));
      const double cell[6] = {(domain[1] - domain[0]) / kCells, 0,         0,
                              (domain[3] - domain[2]) / kCells, domain[0], domain[2]};
      const Matrix full = Concat(Concat(cell, sm.m).m, dev.m);
      cairo_matrix_t cm;
      cairo_matrix_init(&cm, full.m[0], full.m[1], full.m[2], full.m[3], full.m[4], full.m[5]);
      if (cairo_matrix_invert(&cm) != CAIRO_STATUS_SUCCESS) {
        cairo_pattern_destroy(p);
        return nullptr;
      }
      cairo_pattern_set_matrix(p, &cm);
      cairo_pattern_set_filter(p, CAIRO_FILTER_BILINEAR);
      return p;
    } else if (type >= 4 && type <= 7) {
      if (st != CosStream) return nullptr;
      const int bc = static_cast<int>(Number(CosDictGet(dict, Atom("BitsPerCoordinate")), 0));
      const int bk = static_cast<int>(Number(CosDictGet(dict, Atom("BitsPerComponent")), 0));
      const int bf = static_cast<int>(Number(CosDictGet(dict, Atom("BitsPerFlag")), 0));
      const int perRow = static_cast<int>(Number(CosDictGet(dict, Atom("VerticesPerRow")), 0));
      const std::vector<double> decode = Numbers(CosDictGet(dict, Atom("Decode")), 4 + 2 * kPDEMaxColorComps);
      // /Decode has a pair each for x and y and one for each colour value: ten numbers mean 10 / 2
      // - 2 = 3 values.
      const int ncomp = static_cast<int>(decode.size() / 2) - 2;
      // The readers below count on these ranges: a width of 0 bits would make the divisor 2^0 - 1
      // = 0, and without flags or a row length the vertices cannot be grouped.
      if (bc < 1 || bc > 32 || bk < 1 || bk > 16 || ncomp < 1 || (type != 5 && (bf < 2 || bf > 8)) ||
          (type == 5 && perRow < 2))
        return nullptr;
      const std::string data = StreamBytes(shading, std::size_t{1} << 26);
      BitReader in(data);
      struct Vertex {
        double x = 0, y = 0;
        RGB c;
      };
      auto readCoord = [&](int k, double& out) {
        std::uint64_t v;
        if (!in.Read(bc, v)) return false;
        // The largest raw value reaches the upper end of the range: with 8 bits and Decode 0 to
        // 100, 51 gives 100 x 51 / 255 = 20.
        out = decode[2 * k] + v * (decode[2 * k + 1] - decode[2 * k]) / (std::ldexp(1.0, bc) - 1);
        return true;
      };
      auto readColour = [&](RGB& out) {
        std::vector<double> t;
        for (int k = 0; k < ncomp; ++k) {
          std::uint64_t v;
          if (!in.Read(bk, v)) return false;
          t.push_back(decode[4 + 2 * k] + v * (decode[5 + 2 * k] - decode[4 + 2 * k]) / (std::ldexp(1.0, bk) - 1));
        }
        out = sc.At(t);
        return true;
      };
      auto readVertex = [&](Vertex& v) { return readCoord(0, v.x) && readCoord(1, v.y) && readColour(v.c); };
      p = cairo_pattern_create_mesh();
      int patches = 0;
      auto triangle = [&](const Vertex& a, const Vertex& b, const Vertex& c) {
        // Over the limit nothing is added, but the count still rises above it, which is how the
        // reading loops notice and stop.
        if (++patches > kMaxMeshPatches) return;
        cairo_mesh_pattern_begin_patch(p);
        cairo_mesh_pattern_move_to(p, a.x, a.y);
        cairo_mesh_pattern_line_to(p, b.x, b.y);
        cairo_mesh_pattern_line_to(p, c.x, c.y);
        cairo_mesh_pattern_set_corner_color_rgba(p, 0, a.c.r, a.c.g, a.c.b, alpha);
        cairo_mesh_pattern_set_corner_color_rgba(p, 1, b.c.r, b.c.g, b.c.b, alpha);
        cairo_mesh_pattern_set_corner_color_rgba(p, 2, c.c.r, c.c.g, c.c.b, alpha);
        // Three corners are enough: ending the patch draws the side back to the start, and the
        // fourth corner falls on the first.
        cairo_mesh_pattern_end_patch(p);
      };
      if (type == 4) {
        // Free-form triangles: flag 0 starts a triangle of three vertices; 1 and 2 add one
        // vertex to the previous triangle's (b, c) or (a, c).
        Vertex a, b, c;
        bool have = false;
        for (;;) {
          std::uint64_t flag;
          Vertex v;
          if (!in.Read(bf, flag) || !readVertex(v)) break;
          in.Align();
          // A stream that opens with a flag other than 0 has no triangle to continue, so it is
          // read as a new one too.
          if (flag == 0 || !have) {
            std::uint64_t ignored;
            Vertex v2, v3;
            if (!in.Read(bf, ignored) || !readVertex(v2)) break;
            in.Align();
            if (!in.Read(bf, ignored) || !readVertex(v3)) break;
            in.Align();
            a = v;
            b = v2;
            c = v3;
            have = true;
          } else if (flag == 1) {
            a = b;
            b = c;
            c = v;
          } else {
            b = c;
            c = v;
          }
          triangle(a, b, c);
          if (patches > kMaxMeshPatches) break;
        }
      } else if (type == 5) {
        // A lattice: each row of perRow vertices forms a strip with the row before, two triangles
        // to a cell. Three rows of four vertices give 2 x 3 x 2 = 12 triangles. An incomplete last
        // row is dropped.
        std::vector<Vertex> prev, row;
        for (;;) {
          row.clear();
          bool done = false;
          for (int i = 0; i < perRow; ++i) {
            Vertex v;
            if (!readVertex(v)) {
              done = true;
              break;
            }
            row.push_back(v);
          }
          if (done) break;
          if (!prev.empty())
            for (int i = 0; i + 1 < perRow; ++i) {
              triangle(prev[i], prev[i + 1], row[i]);
              triangle(prev[i + 1], row[i + 1], row[i]);
            }
          prev.swap(row);
          if (patches > kMaxMeshPatches) break;
        }
      } else {
        // Coons (6) and tensor (7) patches: 12 or 16 points, four colours; edge flags reuse the
        // previous patch's side.
        const int points = type == 6 ? 12 : 16;
        double px[16] = {}, py[16] = {};
        RGB colours[4];
        double ppx[16] = {}, ppy[16] = {};
        RGB pc[4];
        bool havePrev = false;
        for (;;) {
          std::uint64_t flag;
          if (!in.Read(bf, flag)) break;
          int first = 0, firstColour = 0;
          if (flag != 0) {
            if (!havePrev || flag > 3) break;
            // The shared side of the previous patch (points in the boundary order).
            static const int kSide[4][4] = {{0, 1, 2, 3}, {3, 4, 5, 6}, {6, 7, 8, 9}, {9, 10, 11, 0}};
            static const int kCorner[4][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
            for (int k = 0; k < 4; ++k) {
              px[k] = ppx[kSide[flag][k]];
              py[k] = ppy[kSide[flag][k]];
            }
            colours[0] = pc[kCorner[flag][0]];
            colours[1] = pc[kCorner[flag][1]];
            first = 4;
            firstColour = 2;
          }
          // 12 points for a first Coons patch and 8 for a continued one; 16 and 12 for tensor
          // patches.
          const int count = flag == 0 ? points : points - 4;
          bool ok = true;
          for (int k = 0; k < count && ok; ++k) ok = readCoord(0, px[first + k]) && readCoord(1, py[first + k]);
          for (int k = firstColour; k < 4 && ok; ++k) ok = readColour(colours[k]);
          in.Align();
          if (!ok) break;
          if (++patches > kMaxMeshPatches) break;
          cairo_mesh_pattern_begin_patch(p);
          cairo_mesh_pattern_move_to(p, px[0], py[0]);
          for (int k = 0; k < 4; ++k) {
            const int at = 3 * k;
            // Each side uses two control points and the corner where the next side starts; % 12
            // leads the fourth side back to point 0.
            cairo_mesh_pattern_curve_to(p, px[at + 1], py[at + 1], px[at + 2], py[at + 2], px[(at + 3) % 12],
                                        py[(at + 3) % 12]);
          }
          for (int k = 0; k < 4; ++k)
            cairo_mesh_pattern_set_corner_color_rgba(p, static_cast<unsigned>(k), colours[k].r, colours[k].g,
                                                     colours[k].b, alpha);
          if (type == 7) {
            // The inner points in cairo's order: P11, P12, P22, P21 of the stream's 12..15.
            static const int kInner[4] = {12, 15, 14, 13};
            for (int k = 0; k < 4; ++k)
              cairo_mesh_pattern_set_control_point(p, static_cast<unsigned>(k), px[kInner[k]], py[kInner[k]]);
          }
          cairo_mesh_pattern_end_patch(p);
          std::copy(px, px + 16, ppx);
          std::copy(py, py + 16, ppy);
          std::copy(colours, colours + 4, pc);
          havePrev = true;
        }
      }
    } else {
      Trace("a shading of type " + std::to_string(type) + " is not drawn");
      return nullptr;
    }
  } catch (const pdfl::Error&) {
    if (p) cairo_pattern_destroy(p);
    if (half) cairo_pattern_destroy(half);
    Trace("a shading that cannot be read is not drawn");
    return nullptr;
  }
  if (!p) {
    if (half) cairo_pattern_destroy(half);
    return nullptr;
  }
  cairo_matrix_t cm;
  cairo_matrix_init(&cm, dev.m[0], dev.m[1], dev.m[2], dev.m[3], dev.m[4], dev.m[5]);
  if (cairo_matrix_invert(&cm) != CAIRO_STATUS_SUCCESS) {
    cairo_pattern_destroy(p);
    if (half) cairo_pattern_destroy(half);
    return nullptr;
  }
  cairo_pattern_set_matrix(p, &cm);
  if (!half) return p;
  // The extended drawing under its mask, as one pattern in device space.
  cairo_pattern_set_matrix(half, &cm);
  cairo_save(cr_);
  cairo_identity_matrix(cr_);
  cairo_push_group(cr_);
  cairo_set_source(cr_, p);
  cairo_mask(cr_, half);
  cairo_pattern_t* group = cairo_pop_group(cr_);
  cairo_restore(cr_);
  cairo_pattern_destroy(p);
  cairo_pattern_destroy(half);
  return group;
}

// Paints a shading over everything inside the clip in force, after narrowing that clip to the
// shading's /BBox when it has one.
void Drawer::Shading(CosObj shading, const Matrix& dev, bool fillBBox) {
  cairo_pattern_t* p = ShadingPattern(shading, dev, 1);
  if (!p) return;
  cairo_save(cr_);
  const CosObj dict = CosObjGetType(shading) == CosStream ? CosStreamDict(shading) : shading;
  const std::vector<double> bbox = Numbers(CosDictGet(dict, Atom("BBox")), 4);
  if (fillBBox && bbox.size() == 4) {
    SetMatrix(cr_, dev.m);
    cairo_rectangle(cr_, std::min(bbox[0], bbox[2]), std::min(bbox[1], bbox[3]), std::fabs(bbox[2] - bbox[0]),
                    std::fabs(bbox[3] - bbox[1]));
    cairo_identity_matrix(cr_);
    cairo_clip(cr_);
  }
  // The pattern leads from device pixels to the shading, so it is set under the identity; another
  // matrix would be applied on top of it.
  cairo_identity_matrix(cr_);
  cairo_set_source(cr_, p);
  cairo_paint(cr_);
  cairo_restore(cr_);
  cairo_pattern_destroy(p);
}

// --------------------------------------------------------------------- tiling patterns
cairo_pattern_t* Drawer::TilingPattern(CosObj pattern, const Matrix& base, const PDEGraphicState& gs, int depth) {
  if (depth >= kMaxDepth || CosObjGetType(pattern) != CosStream || !TakeSurface()) return nullptr;
  (void)base;
  const CosObj dict = CosStreamDict(pattern);
  const std::vector<double> bbox = Numbers(CosDictGet(dict, Atom("BBox")), 4);
  const double xstep = Number(CosDictGet(dict, Atom("XStep")), 0), ystep = Number(CosDictGet(dict, Atom("YStep")), 0);
  if (bbox.size() != 4 || xstep == 0 || ystep == 0) return nullptr;
  const int paintType = static_cast<int>(Number(CosDictGet(dict, Atom("PaintType")), 1));
  // Pattern space is the default space of the page; the cell is drawn at device resolution.
  const Matrix pm = ReadMatrix(CosDictGet(dict, Atom("Matrix")));
  const Matrix dev = Concat(pm.m, page_.m);
  if (!Usable(dev.m)) return nullptr;
  const double sx = std::hypot(dev.m[0], dev.m[1]), sy = std::hypot(dev.m[2], dev.m[3]);
  // Rounded up to whole pixels, as cairo repeats whole images: a step of 10 under a scale of 1.25
  // is 12.5 and gives 13 pixels. The content is then scaled by 13 / 10, so the cell still spans
  // exactly one step, and the pattern's matrix undoes this scale.
  const int w = std::clamp(static_cast<int>(std::ceil(std::fabs(xstep) * sx)), 1, 4096);
  const int h = std::clamp(static_cast<int>(std::ceil(std::fabs(ystep) * sy)), 1, 4096);
  cairo_surface_t* cell = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(cell) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(cell);
    return nullptr;
  }
  // Cell space: the step rectangle from bbox's corner, scaled to the cell's pixels.
  const double cellM[6] = {w / xstep, 0, 0, h / ystep, -bbox[0] * w / xstep, -bbox[1] * h / ystep};
  cairo_t* inner = cairo_create(cell);
  cairo_set_antialias(inner, CAIRO_ANTIALIAS_NONE);
  {
    Drawer sub(inner, doc_);
    // Set by hand, because Content takes its base as page_ just at depth 0, and the sub-drawer
    // starts deeper.
    sub.page_ = page_;
    sub.budget_ = budget_;
    try {
      const CosObj res = CosDictGet(dict, Atom("Resources"));
      PDEContent content = PDEContentCreateFromCosObj(pattern, res);
      Matrix cm;
      std::memcpy(cm.m, cellM, sizeof cellM);
      sub.Content(content, cm, depth + 1);
      PDERelease(content);
    } catch (const pdfl::Error&) {
      Trace("a tiling pattern that cannot be read is not painted");
    }
  }
  cairo_destroy(inner);
  cairo_pattern_t* p = nullptr;
  if (paintType == 2) {
    // Uncoloured: the cell's coverage painted in the colour that came with the pattern.
    double v[kPDEMaxColorComps];
    const int n = std::clamp<int>(gs.fillColorValue.count, 0, kPDEMaxColorComps);
    for (int i = 0; i < n; ++i) v[i] = ASFixedToFloat(gs.fillColorValue.color[i]);
    PDEColorSpace under = gs.fillColorSpace ? PDEColorSpaceGetBase(gs.fillColorSpace) : nullptr;
    const RGB c = ToRGB(under, v, n);
    cairo_surface_t* tinted = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* t = cairo_create(tinted);
    cairo_set_source_rgb(t, c.r, c.g, c.b);
    cairo_mask_surface(t, cell, 0, 0);
    cairo_destroy(t);
    cairo_surface_destroy(cell);
    cell = tinted;
  }
  p = cairo_pattern_create_for_surface(cell);
  cairo_surface_destroy(cell);
  cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
  // Pattern space -> cell pixels, inverted: device -> cell.
  double inv[6] = {xstep / w, 0, 0, ystep / h, bbox[0], bbox[1]};
  // Cell pixel to pattern space, then to the device. With a step of 10 drawn as 13 pixels, pixel
  // 13 goes back to bbox[0] + 10.
  const Matrix full = Concat(inv, dev.m);
  cairo_matrix_t cm;
  cairo_matrix_init(&cm, full.m[0], full.m[1], full.m[2], full.m[3], full.m[4], full.m[5]);
  if (cairo_matrix_invert(&cm) != CAIRO_STATUS_SUCCESS) {
    cairo_pattern_destroy(p);
    return nullptr;
  }
  cairo_pattern_set_matrix(p, &cm);
  // The source's matrix is taken relative to the user space when it is set: device space.
  cairo_identity_matrix(cr_);
  return p;
}

// ------------------------------------------------------------------------- soft masks
cairo_surface_t* Drawer::SoftMask(CosObj mask, const Matrix& base, int depth) {
  const CosObj group = PDESoftMaskGetGroup(mask);
  if (CosObjGetType(group) != CosStream || !TakeSurface()) return nullptr;
  cairo_surface_t* target = cairo_get_target(cr_);
  double ox = 0, oy = 0;
  cairo_surface_get_device_offset(target, &ox, &oy);
  const int w = cairo_image_surface_get_width(target), h = cairo_image_surface_get_height(target);
  if (w <= 0 || h <= 0) return nullptr;
  const bool luminosity = Is(PDESoftMaskGetKind(mask), "Luminosity");
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* inner = cairo_create(surf);
  cairo_set_antialias(inner, CAIRO_ANTIALIAS_NONE);
  // Painting the backdrop over the whole surface makes it opaque, so the premultiplied colours
  // read below are the true ones. For an alpha mask the surface stays transparent at first, and
  // the alpha itself is read.
  if (luminosity) {
    // The backdrop: /BC in the group's space, else black.
    const std::vector<double> bc = Numbers(PDESoftMaskGetBackdrop(mask), kPDEMaxColorComps);
    RGB back;
    if (!bc.empty()) back = ToRGB(nullptr, bc.data(), static_cast<int>(bc.size()));
    cairo_set_source_rgb(inner, back.r, back.g, back.b);
    cairo_paint(inner);
  }
  {
    Drawer sub(inner, doc_);
    sub.page_ = page_;
    sub.budget_ = budget_;
    try {
      CosObj xobject = group;
      const Matrix identity;
      // base already holds the graphics state's mask matrix, so the identity is passed here.
      ASFixedMatrix fm{fixedOne, 0, 0, fixedOne, 0, 0};
      PDEForm form = PDEFormCreateFromCosObj(&xobject, nullptr, &fm);
      sub.Form(form, base, depth);
      PDERelease(form);
    } catch (const pdfl::Error&) {
      Trace("a soft mask that cannot be read is not applied");
    }
  }
  cairo_destroy(inner);
  // The transfer function (/TR) maps each mask value, through a table of the 256 levels.
  unsigned char transfer[256];
  for (int i = 0; i < 256; ++i) transfer[i] = static_cast<unsigned char>(i);
  const CosObj tr = PDESoftMaskGetTransfer(mask);
  const CosType trType = CosObjGetType(tr);
  if (trType == CosDict || trType == CosStream) {
    // Filled apart and copied when all 256 values are there; a failure halfway would otherwise
    // leave a table of two kinds.
    unsigned char table[256];
    bool ok = true;
    try {
      for (int i = 0; i < 256 && ok; ++i) {
        const std::vector<double> out = PDFunctionEval(tr, {i / 255.0});
        ok = !out.empty();
        if (ok) table[i] = static_cast<unsigned char>(std::lround(Clamp01(out[0]) * 255));
      }
    } catch (const pdfl::Error&) {
      ok = false;
    }
    if (ok)
      std::memcpy(transfer, table, sizeof table);
    else
      Trace("a soft mask's transfer function that cannot be evaluated is not applied");
  } else if (trType != CosNull && !(trType == CosName && Is(CosNameValue(tr), "Identity"))) {
    Trace("a soft mask's transfer function that is not a function is not applied");
  }
  cairo_surface_t* alpha = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  cairo_surface_flush(surf);
  cairo_surface_flush(alpha);
  const unsigned char* src = cairo_image_surface_get_data(surf);
  unsigned char* dst = cairo_image_surface_get_data(alpha);
  const int ss = cairo_image_surface_get_stride(surf), ds = cairo_image_surface_get_stride(alpha);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint32_t v;
      std::memcpy(&v, src + y * ss + 4 * x, 4);
      const unsigned a = v >> 24, r = (v >> 16) & 255, g = (v >> 8) & 255, b = v & 255;
      // The weights add up to 1: white gives 255, pure green 0.59 x 255, about 150.
      dst[y * ds + x] = transfer[std::clamp<long>(
          luminosity ? std::lround(0.3 * r + 0.59 * g + 0.11 * b) : static_cast<long>(a), 0, 255)];
    }
  cairo_surface_mark_dirty(alpha);
  cairo_surface_destroy(surf);
  return alpha;
}

}  // namespace

// ------------------------------------------------------------------------------ entry
void PDFDRAW_SetTrace(PDFDRAW_TraceProc proc, void* context) {
  gTrace = proc;
  gTraceContext = context;
}

// Reads and clears the count of the calling thread, so it has to be asked on the thread that drew.
// A call before a page as well keeps the reports of an earlier page out of the count.
std::size_t PDFDRAW_TakeReportCount() {
  const std::size_t n = tReports;
  tReports = 0;
  return n;
}

// The pixels go from the buffer into a cairo surface, a Drawer paints the content over them, and
// the rows are copied back at the very end. An error raised by the content therefore leaves the
// buffer as the caller filled it. The size of the raster comes from destination alone; left and
// bottom are not used.
std::size_t PDFDRAW_DrawPage(PDPage page, ASCab cabinet, const double matrix[6], const ASFixedRect& destination,
                             std::uint8_t* buffer, std::size_t size) {
  (void)cabinet;
  const double right = ASFixedToFloat(destination.right), top = ASFixedToFloat(destination.top);
  const int width = static_cast<int>(std::lround(right)), height = static_cast<int>(std::lround(top));
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
    throw pdfl::Error(pdfl::ErrorCode(pdfl::kSysGeneral, pdfl::kErrBadArgument));
  // Rows end on a multiple of 4 bytes: 5 pixels are 120 bits, (120 + 31) / 32 = 4 words, 16 bytes.
  // The last byte is padding and stays as the caller had it.
  const std::size_t stride = (static_cast<std::size_t>(width) * 24 + 31) / 32 * 4;
  const std::size_t needed = stride * static_cast<std::size_t>(height);
  if (!buffer) return needed;
  if (size < needed) throw pdfl::Error(pdfl::ErrorCode(pdfl::kSysGeneral, pdfl::kErrBadArgument));
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(surf) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surf);
    throw pdfl::Error(pdfl::ErrorCode(pdfl::kSysGeneral, pdfl::kErrNoMemory));
  }
  cairo_t* cr = cairo_create(surf);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  // The caller's buffer is the backdrop (white when the caller filled it so).
  cairo_surface_flush(surf);
  {
    unsigned char* px = cairo_image_surface_get_data(surf);
    const int ps = cairo_image_surface_get_stride(surf);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const std::uint8_t* in = buffer + stride * static_cast<std::size_t>(y) + 3 * static_cast<std::size_t>(x);
        const std::uint32_t v = 0xFF000000u | (in[0] << 16) | (in[1] << 8) | in[2];
        std::memcpy(px + y * ps + 4 * x, &v, 4);
      }
    cairo_surface_mark_dirty(surf);
  }
  PDEContent content = nullptr;
  try {
    content = PDPageAcquirePDEContent(page, 0);
    Matrix base;
    std::memcpy(base.m, matrix, sizeof base.m);
    // Under an unusable matrix nothing is drawn, and the pixels go back as they came.
    if (Usable(base.m)) {
      Drawer drawer(cr, PDDocGetCosDoc(PDPageGetDoc(page)));
      drawer.Content(content, base, 0);
    }
  } catch (...) {
    if (content) PDPageReleasePDEContent(page, 0);
    cairo_destroy(cr);
    cairo_surface_destroy(surf);
    throw;
  }
  if (content) PDPageReleasePDEContent(page, 0);
  cairo_destroy(cr);
  cairo_surface_flush(surf);
  const unsigned char* px = cairo_image_surface_get_data(surf);
  const int ps = cairo_image_surface_get_stride(surf);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint32_t v;
      std::memcpy(&v, px + y * ps + 4 * x, 4);
      std::uint8_t* out = buffer + stride * static_cast<std::size_t>(y) + 3 * static_cast<std::size_t>(x);
      out[0] = static_cast<std::uint8_t>(v >> 16);
      out[1] = static_cast<std::uint8_t>(v >> 8);
      out[2] = static_cast<std::uint8_t>(v);
    }
  cairo_surface_destroy(surf);
  return needed;
}

void PDFDRAW_MediaBoxMatrix(PDPage page, std::int32_t columns, std::int32_t rows, double m[6]) {
  ASFixedRect box;
  PDPageGetMediaBox(page, &box);
  PDFDRAW_BoxMatrix(page, box, columns, rows, m);
}

// The corner of the box that shows at the top left goes to pixel (0, 0). Unrotated that is (l, t):
// y = -t x sy + t x sy = 0. At 90 degrees it is (l, b), at 180 (r, b) and at 270 (r, t).
void PDFDRAW_BoxMatrix(PDPage page, const ASFixedRect& box, std::int32_t columns, std::int32_t rows, double m[6]) {
  const double l = std::min(ASFixedToFloat(box.left), ASFixedToFloat(box.right));
  const double r = std::max(ASFixedToFloat(box.left), ASFixedToFloat(box.right));
  const double b = std::min(ASFixedToFloat(box.bottom), ASFixedToFloat(box.top));
  const double t = std::max(ASFixedToFloat(box.bottom), ASFixedToFloat(box.top));
  // An empty box is given a tiny side, so that the division for the scale stays finite.
  const double w = std::max(r - l, 1e-6), h = std::max(t - b, 1e-6);
  // -90 % 360 is -90 in C++; adding 360 makes it 270. A rotation that is no multiple of 90 is
  // treated as 0.
  const int rot = ((PDPageGetRotate(page) % 360) + 360) % 360;
  // Default space -> the box at the origin, y down, turned clockwise by the rotation.
  double out[6];
  switch (rot) {
    case 90: {
      // Turned by a quarter, the box's height runs along the columns: a 612 x 792 box on 792 x 612
      // pixels gets scale 1 both ways.
      const double sx = columns / h, sy = rows / w;
      const double mm[6] = {0, sy, sx, 0, -b * sx, -l * sy};
      std::memcpy(out, mm, sizeof out);
      break;
    }
    case 180: {
      const double sx = columns / w, sy = rows / h;
      const double mm[6] = {-sx, 0, 0, sy, r * sx, -b * sy};
      std::memcpy(out, mm, sizeof out);
      break;
    }
    case 270: {
      const double sx = columns / h, sy = rows / w;
      const double mm[6] = {0, -sy, -sx, 0, t * sx, r * sy};
      std::memcpy(out, mm, sizeof out);
      break;
    }
    default: {
      const double sx = columns / w, sy = rows / h;
      const double mm[6] = {sx, 0, 0, -sy, -l * sx, t * sy};
      std::memcpy(out, mm, sizeof out);
      break;
    }
  }
  std::memcpy(m, out, sizeof out);
}

// Asks PDFDRAW_DrawPage for the size, fills the buffer with 0xFF for white paper and calls it
// again to draw, so both calls have to get the same destination. A library error passes through to
// the caller; rgb may then be white already, while rowBytes has not been set.
bool PDFDRAW_RenderPage(PDPage page, std::int32_t columns, std::int32_t rows, std::vector<std::uint8_t>& rgb,
                        std::size_t& rowBytes) {
  if (columns <= 0 || rows <= 0 || columns > kMaxSide || rows > kMaxSide) return false;
  double m[6];
  PDFDRAW_MediaBoxMatrix(page, columns, rows, m);
  ASFixedRect dest;
  dest.left = 0;
  dest.bottom = 0;
  dest.right = ASFloatToFixed(columns);
  dest.top = ASFloatToFixed(rows);
  const std::size_t needed = PDFDRAW_DrawPage(page, nullptr, m, dest, nullptr, 0);
  rgb.assign(needed, 0xFF);
  PDFDRAW_DrawPage(page, nullptr, m, dest, rgb.data(), rgb.size());
  rowBytes = needed / static_cast<std::size_t>(rows);
  return true;
}

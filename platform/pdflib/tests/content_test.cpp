// The content interpreter: path events against mutool trace on files made at test time, and
// the element model's sharing, scoping and limits.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

#include "pdflib/pde.h"
#include "pdflib_test_util.h"

using namespace pdflibtest;
using pdfl::ErrorNumberOf;

namespace {

// The path object is needed for the open only and is released straight after it. The caller owns
// the document and closes it. The final false asks for no repair, so the file has to be well
// formed.
PDDoc Open(const std::string& path) {
  ASPathName p = ASFileSysCreatePathName(nullptr, ASAtomFromString("Cstring"), path.c_str(), nullptr);
  PDDoc doc = PDDocOpenEx(p, nullptr, nullptr, nullptr, false);
  ASFileSysReleasePath(nullptr, p);
  return doc;
}

// Sets out to the matrix that applies a first and then b, for points written as row vectors. A
// move by (10, 20) followed by a scale of 2 gives [2 0 0 2 20 40]; with the arguments swapped the
// move would stay (10, 20).
void Mul(double out[6], const double a[6], const double b[6]) {
  const double r[6] = {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3],        a[2] * b[0] + a[3] * b[2],
                       a[2] * b[1] + a[3] * b[3], a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
  // Copied only once all six values are known, so out may be the same array as a or b.
  for (int i = 0; i < 6; ++i) out[i] = r[i];
}

// Joins n numbers with single spaces. With n = 0 the result is empty, which is how a solid line's
// dash array comes out as "[]".
std::string Nums(const double* v, int n) {
  std::ostringstream s;
  s.precision(9);
  for (int i = 0; i < n; ++i) s << (i ? " " : "") << v[i];
  return s.str();
}
double F(ASFixed f) { return ASFixedToFloat(f); }

// Writes a path with the operators m, l, c and h only: the short curve forms and rectangles are
// spelt out, so that the text can be compared word for word with mutool's. (cx, cy) is the current
// point, which a v curve needs, and (sx, sy) the start of the subpath, to which a close returns.
std::string PathText(PDEPath path) {
  // A call with a null buffer gives the number of floats; the second call fills a buffer of that
  // size.
  std::vector<float> d(static_cast<std::size_t>(PDEPathGetData(path, nullptr, 0)));
  PDEPathGetData(path, d.data(), static_cast<ASInt32>(d.size()));
  std::ostringstream s;
  s.precision(9);
  double cx = 0, cy = 0, sx = 0, sy = 0;
  auto pt = [&](double x, double y) { s << " " << x << " " << y; };
  // The data is one run of floats: an operator code, then as many coordinates as that operator
  // takes. Each case has to advance i by exactly its own count, or the next coordinate would be
  // read as an operator.
  for (std::size_t i = 0; i < d.size();) {
    switch (static_cast<int>(d[i++])) {
      case kPDEMoveTo:
        s << " m";
        cx = sx = d[i];
        cy = sy = d[i + 1];
        pt(cx, cy);
        i += 2;
        break;
      case kPDELineTo:
        s << " l";
        cx = d[i];
        cy = d[i + 1];
        pt(cx, cy);
        i += 2;
        break;
      case kPDECurveTo:
        s << " c";
        pt(d[i], d[i + 1]);
        pt(d[i + 2], d[i + 3]);
        cx = d[i + 4];
        cy = d[i + 5];
        pt(cx, cy);
        i += 6;
        break;
      // The first control point of a v curve is the current point. After "50 0 l", the curve "50
      // 50 40 60 v" is written as "c 50 0 50 50 40 60".
      case kPDECurveToV:
        s << " c";
        pt(cx, cy);
        pt(d[i], d[i + 1]);
        cx = d[i + 2];
        cy = d[i + 3];
        pt(cx, cy);
        i += 4;
        break;
      // The second control point of a y curve is its end point, hence the repeated pair: "0 50 10
      // 60 y" becomes "c 0 50 10 60 10 60".
      case kPDECurveToY:
        s << " c";
        pt(d[i], d[i + 1]);
        cx = d[i + 2];
        cy = d[i + 3];
        pt(cx, cy);
        pt(cx, cy);
        i += 4;
        break;
      // A rectangle becomes four corners and a close: "20 200 100 50 re" gives "m 20 200 l 120 200
      // l 120 250 l 20 250 h". The current point is then its first corner, as after a close.
      case kPDERect: {
        const double x = d[i], y = d[i + 1], w = d[i + 2], h = d[i + 3];
        s << " m";
        pt(x, y);
        s << " l";
        pt(x + w, y);
        s << " l";
        pt(x + w, y + h);
        s << " l";
        pt(x, y + h);
        s << " h";
        cx = sx = x, cy = sy = y;
        i += 4;
        break;
      }
      case kPDEClosePath:
        s << " h";
        cx = sx;
        cy = sy;
        break;
      // The operand count of an unknown code is not known, so reading cannot go on. The question
      // mark makes the comparison with mutool's line fail.
      default:
        return s.str() + " ?";
    }
  }
  // Each operator is written with a space before it, and the first of these is cut off. The path
  // needs at least one operator: on an empty string substr(1) throws std::out_of_range.
  return s.str().substr(1);
}

// Writes the colour space family, for spot spaces also the alternate space and the colourant
// names, and then the components. A Separation gives "Separation(DeviceCMYK,Gold)" and its tint; a
// DeviceN space puts the number of its colourants first.
std::string Colour(PDEColorSpace cs, const PDEColorValue& v) {
  std::ostringstream s;
  s.precision(9);
  const std::string family = ASAtomGetString(PDEColorSpaceGetName(cs));
  s << family;
  CosObj a = PDEColorSpaceGetCosObj(cs);
  // A Separation array holds the family, the colourant, the alternate space and the tint
  // transform, so the alternate is at index 2. DeviceN below may have a fifth entry with
  // attributes, hence its test for at least four.
  if (family == "Separation" && CosObjGetType(a) == CosArray && CosArrayLength(a) == 4) {
    CosObj alt = CosArrayGet(a, 2);
    // An alternate space that is itself an array is named by its first entry.
    if (CosObjGetType(alt) == CosArray) alt = CosArrayGet(alt, 0);
    s << "(" << ASAtomGetString(CosNameValue(alt)) << "," << ASAtomGetString(CosNameValue(CosArrayGet(a, 1))) << ")";
  } else if (family == "DeviceN" && CosObjGetType(a) == CosArray && CosArrayLength(a) >= 4) {
    CosObj names = CosArrayGet(a, 1), alt = CosArrayGet(a, 2);
    if (CosObjGetType(alt) == CosArray) alt = CosArrayGet(alt, 0);
    s << "(" << CosArrayLength(names) << "," << ASAtomGetString(CosNameValue(alt));
    for (ASInt32 k = 0; k < CosArrayLength(names); ++k)
      s << "," << ASAtomGetString(CosNameValue(CosArrayGet(names, k)));
    s << ")";
  }
  for (ASInt32 i = 0; i < v.count; ++i) s << (i ? " " : " ") << F(v.color[i]);
  return s.str();
}

// The path events of a content, as mutool_events.py prints them; clips are emitted where
// they first apply.
// mutool's name of a shading's kind and its colour space family.
std::string Shade(CosObj shading) {
  // Indexed by ShadingType. The four mesh types 4 to 7 share one word, so a trace line does not
  // tell them apart; a type outside 1 to 7 takes the question mark at index 0.
  static const char* const kKinds[] = {"?", "function", "linear", "radial", "mesh", "mesh", "mesh", "mesh"};
  const ASInt32 type = CosIntegerValue(CosDictGetKeyString(shading, "ShadingType"));
  CosObj cs = CosDictGetKeyString(shading, "ColorSpace");
  if (CosObjGetType(cs) == CosArray) cs = CosArrayGet(cs, 0);
  return std::string("shade ") + kKinds[type >= 1 && type <= 7 ? type : 0] + " " + ASAtomGetString(CosNameValue(cs));
}

// Walks the elements of one page and writes a line for each paint, in drawing order. The base
// matrix handed down takes the coordinates of the current content to mutool's page space; a form
// passes its own on to its content, a container passes on the one it got.
struct Tracer {
  std::vector<std::string> out;
  // Clip elements already written, compared by handle. This works because clips that grow from one
  // another share their elements, which ClipsShareTheirElements checks; with a copy in each clip,
  // the same clip line would come out again for later elements.
  std::vector<PDEElement> clipSeen;

  void Content(PDEContent c, const double base[6]) {
    for (ASInt32 i = 0; i < PDEContentGetNumElems(c); ++i) Element(PDEContentGetElem(c, i), base);
  }
  // Writes the clip elements of e that have not been written yet, in the order in which the clip
  // holds them. Called before the element's own line, since a clip comes before the paint it first
  // limits.
  void Clips(PDEElement e, const double base[6]) {
    PDEClip clip = PDEElementGetClip(e);
    for (ASInt32 k = 0; k < PDEClipGetNumElems(clip); ++k) {
      PDEElement ce = PDEClipGetElem(clip, k);
      if (std::find(clipSeen.begin(), clipSeen.end(), ce) != clipSeen.end()) continue;
      clipSeen.push_back(ce);
      double m[6], t[6];
      PDEElementGetMatrixDouble(ce, m);
      Mul(t, m, base);
      // The paint operation of a clip element carries the rule it clips by, which plays no part in
      // how other elements are filled.
      out.push_back(std::string("clip ") + (PDEPathGetPaintOp(ce) & kPDEClipEvenOdd ? "eofill" : "nonzero") + " | " +
                    Nums(t, 6) + " | " + PathText(ce));
    }
  }
  void Element(PDEElement e, const double base[6]) {
    double m[6], t[6];
    switch (PDEObjectGetType(e)) {
      case kPDEPath: {
        Clips(e, base);
        PDEElementGetMatrixDouble(e, m);
        Mul(t, m, base);
        PDEGraphicState gs;
        PDEElementGetGState(e, &gs);
        const ASInt32 op = PDEPathGetPaintOp(e);
        // The pattern is looked at only when the fill space is Pattern, since the colour value of
        // another space need not hold one. PatternType 2 is a shading pattern; a tiling pattern
        // goes on to the plain fill line.
        if ((op & (kPDEFill | kPDEEoFill)) &&
            ASAtomGetString(PDEColorSpaceGetName(gs.fillColorSpace)) == std::string("Pattern") &&
            CosIntegerValue(CosDictGetKeyString(gs.fillColorValue.pattern, "PatternType")) == 2) {
          // mutool fills with a shading pattern as a clip and the shading.
          out.push_back(std::string("clip ") + (op & kPDEEoFill ? "eofill" : "nonzero") + " | " + Nums(t, 6) + " | " +
                        PathText(e));
          out.push_back(Shade(CosDictGetKeyString(gs.fillColorValue.pattern, "Shading")));
        } else if (op & (kPDEFill | kPDEEoFill))
          out.push_back(std::string("fill ") + (op & kPDEEoFill ? "eofill " : "nonzero ") +
                        Colour(gs.fillColorSpace, gs.fillColorValue) + " | " + Nums(t, 6) + " | " + PathText(e));
        // Fill and stroke are separate flags, so this is no else branch: a path painted with B
        // writes a fill line and then a stroke line, the order in which PDF paints them.
        if (op & kPDEStroke) {
          std::vector<double> dash;
          for (ASInt32 k = 0; k < gs.dashCount; ++k) dash.push_back(F(gs.dash[k]));
          // The line reads: width, dashes in brackets, phase, colour, matrix, path. A line without
          // dashes is given the phase 0, since its phase has no effect on the drawing.
          out.push_back("stroke " + Nums(std::vector<double>{F(gs.lineWidth)}.data(), 1) + " [" +
                        Nums(dash.data(), static_cast<int>(dash.size())) + "] " +
                        (dash.empty() ? std::string("0") : Nums(std::vector<double>{F(gs.dashPhase)}.data(), 1)) + " " +
                        Colour(gs.strokeColorSpace, gs.strokeColorValue) + " | " + Nums(t, 6) + " | " + PathText(e));
        }
        break;
      }
      case kPDEForm: {
        Clips(e, base);
        PDEElementGetMatrixDouble(e, m);
        ASFixedMatrix fm;
        PDEFormGetMatrix(e, &fm);
        const double f[6] = {F(fm.a), F(fm.b), F(fm.c), F(fm.d), F(fm.h), F(fm.v)};
        double inner[6], full[6];
        // The form's own matrix applies first, then the CTM at the Do, then the page's. With
        // /Matrix [0.5 0 0 0.5 100 50], a CTM that moves by (5, 5) and a page 300 high, inner is
        // [0.5 0 0 0.5 105 55] and full is [0.5 0 0 -0.5 105 245].
        Mul(inner, f, m);
        Mul(full, inner, base);
        // mutool shows the form's bounding box as a clip.
        CosObj bbox = CosDictGetKeyString(PDEFormGetCosObj(e), "BBox");
        // The box is written as four corners and a close, in the shape PathText gives a rectangle,
        // and with the form's full matrix, since the box is in form space. A box that is no array
        // of four writes no line.
        if (CosObjGetType(bbox) == CosArray && CosArrayLength(bbox) == 4) {
          double b[4];
          for (int k = 0; k < 4; ++k) b[k] = CosFloatValue(CosArrayGet(bbox, k));
          std::ostringstream r;
          r.precision(9);
          r << "m " << b[0] << " " << b[1] << " l " << b[2] << " " << b[1] << " l " << b[2] << " " << b[3] << " l "
            << b[0] << " " << b[3] << " h";
          out.push_back("clip nonzero | " + Nums(full, 6) + " | " + r.str());
        }
        // A form whose content is null adds nothing beyond its clip line. Otherwise the content is
        // walked with the full matrix, so nested forms multiply theirs onto it.
        if (PDEContent c = PDEFormGetContent(e)) Content(c, full);
        break;
      }
      case kPDEContainer:
        // A container has no matrix of its own, so its content is in the coordinates around it and
        // base goes on unchanged.
        Content(PDEContainerGetContent(e), base);
        break;
      case kPDEShading:
        Clips(e, base);
        out.push_back(Shade(PDEXObjectGetCosObj(e)));
        break;
      case kPDEImage: {
        // The image's unit square in the CTM; mutool puts the first row at the top.
        Clips(e, base);
        PDEElementGetMatrixDouble(e, m);
        Mul(t, m, base);
        // Turns the unit square over, y to 1 - y, before the CTM applies. An image set by "80 0 0
        // 80 10 10 cm" on a page 100 high has t = [80 0 0 -80 10 90] and is written as [80 0 0 80
        // 10 10].
        const double flip[6] = {1, 0, 0, -1, 0, 1};
        double img[6];
        Mul(img, flip, t);
        out.push_back("image " + Nums(img, 6));
        break;
      }
      case kPDEText:
        // Text clips apply before the glyphs are drawn.
        Clips(e, base);
        break;
      default:
        break;
    }
  }
};

// Opens the file with the library and gives the events of all its pages in one list, with a "page"
// line before the events of each. Only strings leave the loop, so no element handle is used after
// its content has been released.
std::vector<std::string> OurEvents(const std::string& pdf) {
  PDDoc doc = Open(pdf);
  std::vector<std::string> out;
  for (ASInt32 p = 0; p < PDDocGetNumPages(doc); ++p) {
    PDPage page = PDDocAcquirePage(doc, p);
    ASFixedRect mb;
    PDPageGetMediaBox(page, &mb);
    // Moves the origin to the top left corner of the media box and turns y downwards. For the box
    // [0 0 300 200] the point (10, 10) becomes (10, 190).
    const double base[6] = {1, 0, 0, -1, -F(mb.left), F(mb.top)};
    PDEContent c = PDPageAcquirePDEContent(page, 0);
    // A new tracer for each page: the list of clips already written must not carry over, since a
    // clip on a later page has to be written there again.
    Tracer t;
    t.Content(c, base);
    out.push_back("page");
    out.insert(out.end(), t.out.begin(), t.out.end());
    // The content goes back before its page, and the page before the document is closed.
    PDPageReleasePDEContent(page, 0);
    PDPageRelease(page);
  }
  PDDocClose(doc);
  return out;
}

// A last line without a line break still counts, and a final line break adds no empty line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs mutool's trace through the script that turns it into the line format of Tracer. Its error
// output is dropped, so a failed run appears here as a list without events, which
// ExpectSameAsMutool refuses.
std::vector<std::string> MutoolEvents(const std::string& pdf) {
  return Lines(Shell("mutool trace " + Quote(pdf) + " 2>/dev/null | " QX_PYTHON3 " " +
                     Quote(std::string(PDFLIB_TEST_DIR) + "/mutool_events.py")));
}

// Equal word for word, numbers within 1e-3.
bool Same(const std::string& a, const std::string& b) {
  // Reads both lines word by word in step. Spacing does not matter, but both have to end at the
  // same word.
  std::istringstream x(a), y(b);
  std::string u, v;
  while (true) {
    // Both reads are made before either result is tested, so neither line gets ahead of the other.
    const bool ga = static_cast<bool>(x >> u), gb = static_cast<bool>(y >> v);
    if (!ga || !gb) return ga == gb;
    char* ea;
    char* eb;
    const double da = std::strtod(u.c_str(), &ea), db = std::strtod(v.c_str(), &eb);
    // A word counts as a number only when strtod used all of it. "2x" is compared as text, while
    // "0" and "-0" are equal numbers although their text differs.
    if (*ea == '\0' && *eb == '\0' && ea != u.c_str() && eb != v.c_str()) {
      // The allowance grows with the size of b's number: 0.001 up to 1, and 0.3 at 300. Zero needs
      // no special case, as it would with a purely relative test.
      if (std::fabs(da - db) > 1e-3 * std::max(1.0, std::fabs(db))) return false;
    } else if (u != v) {
      return false;
    }
  }
}

// Checks that both sides give the same events in the same order. The failed assertions return from
// this helper only; the calling test goes on with its next statement.
void ExpectSameAsMutool(const std::string& pdf) {
  const std::vector<std::string> peer = MutoolEvents(pdf), ours = OurEvents(pdf);
  // Two empty lists would agree, so mutool has to give more than a single "page" line.
  ASSERT_GT(peer.size(), 1u) << "mutool gave no events for " << pdf;
  // The counts are compared before the loop, which takes both lists by one index. On a mismatch
  // both are printed whole, since the first pair that differs may be far from the event that is
  // absent.
  ASSERT_EQ(ours.size(), peer.size()) << testing::PrintToString(ours) << "\nvs\n" << testing::PrintToString(peer);
  for (std::size_t i = 0; i < ours.size(); ++i)
    EXPECT_TRUE(Same(ours[i], peer[i])) << "ours: " << ours[i] << "\nmutool: " << peer[i];
}

// Two pages for Ghostscript. The first holds curves, dashes, even-odd and clipped fills, a turned
// and scaled group, spot colours and linear, radial and mesh shadings. The second holds one
// DeviceRGB fill, so that ColourSpacesKeepTheirIdentityAcrossPages finds that space on both pages.
const char* kPaths = R"(%!PS
<< /PageSize [300 200] >> setpagedevice
0 0 1 setrgbcolor 10 10 moveto 50 10 lineto 50 50 30 70 10 50 curveto closepath fill
gsave 2.5 setlinewidth [6 3 1 3] 2 setdash 1 0 0 setrgbcolor 100 10 moveto 190 90 lineto 150 150 lineto stroke grestore
0.1 0.2 0.3 0.4 setcmykcolor 120 20 40 30 rectfill
gsave 0.7 setgray 200 20 moveto 280 20 lineto 240 100 lineto closepath 220 40 moveto 260 40 lineto 240 80 lineto closepath eofill grestore
gsave 20 120 translate 0.5 0.5 scale 30 rotate 0 0 1 0 setcmykcolor 0 0 100 60 rectfill 3 setlinewidth 0 0 0 1 setcmykcolor 0 0 100 60 rectstroke grestore
gsave newpath 0 0 moveto 150 0 lineto 150 100 lineto closepath clip newpath
  newpath 10 10 150 150 rectclip 0.5 setgray 0 0 300 200 rectfill grestore
/Separation where pop
[/Separation (Spot Orange) /DeviceCMYK { dup 0.5 mul exch 0 exch 0 } ] setcolorspace 0.8 setcolor 250 150 30 30 rectfill
[/DeviceN [/Cyan /Spot1] /DeviceCMYK { exch 0 0 0 4 -1 roll pop pop pop 0 0 0 } ] setcolorspace 0.3 0.7 setcolor 210 150 30 30 rectfill
gsave 0 0 100 100 rectclip
<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> shfill grestore
<< /ShadingType 3 /ColorSpace /DeviceCMYK /Coords [50 50 0 50 50 40] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0 0] /C1 [0 0 1 0] /N 1 >> >> shfill
<< /ShadingType 4 /ColorSpace /DeviceRGB /DataSource [0 150 0 1 0 0 0 190 0 0 1 0 0 170 90 0 0 1] >> shfill
showpage
<< /PageSize [100 100] >> setpagedevice
0 1 0 setrgbcolor 5 5 90 90 rectfill
showpage
)";

}  // namespace

TEST(Content, PathEventsAgreeWithMutoolOnGhostscriptFile) { ExpectSameAsMutool(GhostscriptPdf("paths", kPaths)); }

namespace {
// A crafted page with a form (own matrix, v and y curves, q/Q), a marked-content container,
// an inline image, a shading and an unknown operator, rewritten by qpdf.
std::string CraftedContent(const std::string& name, const std::string& page, const std::string& form,
                           const std::string& extraObjects = "", const std::string& extraResources = "") {
  // The fixed objects take the numbers 1 to 7, so callers number extraObjects from 8.
  // extraResources ends up at the end of the page's resource dictionary: a key given there again
  // replaces the fixed entry, so passing /Font adds fonts, while passing /ExtGState takes away
  // /G1.
  const std::string src = Scratch(name + ".src.pdf"), out = Scratch(name + ".pdf");
  WriteFile(src,
            "%PDF-1.6\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
            "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
            "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Contents 4 0 R /Resources << "
            "/XObject << /F1 5 0 R >> /ColorSpace << /Cs1 [/Separation /Gold /DeviceCMYK 6 0 R] >> "
            "/Properties << /L1 << /Type /OCG /Name (Layer) >> >> "
            "/Shading << /Sh1 7 0 R >> /ExtGState << /G1 << /LW 7 /CA 0.5 >> >> " +
                extraResources +
                " >> >> endobj\n"
                "4 0 obj << /Length " +
                std::to_string(page.size()) + " >> stream\n" + page +
                "\nendstream endobj\n"
                "5 0 obj << /Type /XObject /Subtype /Form /BBox [0 0 200 200] /Matrix [0.5 0 0 0.5 100 50] /Length " +
                std::to_string(form.size()) + " >> stream\n" + form +
                "\nendstream endobj\n"
                "6 0 obj << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.2 1 0] /N 1 >> endobj\n"
                "7 0 obj << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function << /FunctionType 2 "
                "/Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> endobj\n" +
                extraObjects + "trailer << /Root 1 0 R /Size 8 >>\n%%EOF\n");
  // The source has no xref table and a fixed /Size; qpdf finds the objects and writes a regular
  // file. It reports warnings while doing so, hence the dropped error output. The source stays in
  // the scratch folder, where some tests patch it and run qpdf again.
  Shell("qpdf " + Quote(src) + " " + Quote(out) + " 2>/dev/null");
  return out;
}

// Gives eight elements: a path, a container, a form, a path, a shading, a path, an inline image
// and the unknown operator zap. The rectangle before "W n" becomes a clip and no element, and
// frobnicate is ignored between BX and EX.
const char* kPage =
    "q 1 0 0 1 10 20 cm 0 0 1 RG 4 w 0 0 m 50 0 l 50 50 40 60 v 0 50 10 60 y h S Q\n"
    "/OC /L1 BDC q /Cs1 cs 0.6 sc 20 200 100 50 re f Q EMC\n"
    "q 1 0 0 1 5 5 cm /F1 Do Q\n"
    "/G1 gs 1 0 0 rg 300 10 m 390 10 l 390 90 l B\n"
    "q 300 100 80 80 re W n /Sh1 sh 0.2 g 300 100 40 40 re f Q\n"
    "BI /W 2 /H 2 /CS /G /BPC 8 ID \x10\x20\x30\x40 EI\n"
    "BX 1 2 frobnicate EX 3 zap\n";
// Three paths: a fill, a stroke with its own colour and width inside q and Q, and a stroke after
// the Q that has to go back to the state from outside the form.
const char* kForm = "0 1 0 rg 10 10 80 80 re f q 2 0 0 2 0 0 cm 0 0 0 1 K 1 w 5 5 m 40 40 l S Q 0 0 m 100 100 l S";

}  // namespace

TEST(Content, PathEventsAgreeWithMutoolOnCraftedForms) { ExpectSameAsMutool(CraftedContent("forms", kPage, kForm)); }

TEST(Content, ElementsOfACraftedPage) {
  const std::string pdf = CraftedContent("forms", kPage, kForm);
  PDDoc doc = Open(pdf);
  PDPage page = PDDocAcquirePage(doc, 0);
  PDEContent c = PDPageAcquirePDEContent(page, 0);
  // Types are gathered first and compared as one list, so that a failure shows the whole order;
  // the indexes used below rely on this order.
  std::vector<ASInt32> types;
  for (ASInt32 i = 0; i < PDEContentGetNumElems(c); ++i) types.push_back(PDEObjectGetType(PDEContentGetElem(c, i)));
  const std::vector<ASInt32> expected = {kPDEPath,    kPDEContainer, kPDEForm,  kPDEPath,
                                         kPDEShading, kPDEPath,      kPDEImage, kPDEUnknown};
  EXPECT_EQ(types, expected);
  EXPECT_TRUE(PDEContentGetErrors(c).empty());
  // The container: its tag, its properties through /Properties, a path in a Separation space.
  PDEContainer bdc = PDEContentGetElem(c, 1);
  EXPECT_STREQ(ASAtomGetString(PDEContainerGetMCTag(bdc)), "OC");
  EXPECT_EQ(CosObjGetType(CosDictGetKeyString(PDEContainerGetDict(bdc), "Name")), CosString);
  PDEElement spot = PDEContentGetElem(PDEContainerGetContent(bdc), 0);
  PDEGraphicState gs;
  ASSERT_TRUE(PDEElementGetGState(spot, &gs));
  EXPECT_STREQ(ASAtomGetString(PDEColorSpaceGetName(gs.fillColorSpace)), "Separation");
  EXPECT_EQ(gs.fillColorValue.count, 1);
  // Compared as fixed-point values made by the same conversion, since 0.6 has no exact fixed-point
  // form.
  EXPECT_EQ(gs.fillColorValue.color[0], ASFloatToFixed(0.6));
  // The cs operator sets the space bit and sc the value bit, so both have to be there.
  EXPECT_EQ(gs.wasSet & (kPDEFillCSpaceWasSet | kPDEFillCValueWasSet), kPDEFillCSpaceWasSet | kPDEFillCValueWasSet);
  // Containers have no graphic state and no matrix.
  EXPECT_FALSE(PDEElementGetGState(bdc, nullptr));
  ASFixedMatrix none;
  PDEElementGetMatrix(bdc, &none);
  EXPECT_EQ(none.a, 0);
  EXPECT_EQ(none.d, 0);
  // Was-set bits are scoped to the form: its first path sets its colour, a later stroke
  // inherits the stroke colour from outside (bits clear).
  PDEForm form = PDEContentGetElem(c, 2);
  PDEContent fc = PDEFormGetContent(form);
  ASSERT_EQ(PDEContentGetNumElems(fc), 3);
  // The form's content begins with a fresh set of bits. Its first path follows "0 1 0 rg", so the
  // fill colour counts as set and the stroke colour does not.
  PDEElementGetGState(PDEContentGetElem(fc, 0), &gs);
  EXPECT_TRUE(gs.wasSet & kPDEFillCValueWasSet);
  EXPECT_FALSE(gs.wasSet & kPDEStrokeCValueWasSet);
  PDEElementGetGState(PDEContentGetElem(fc, 1), &gs);
  EXPECT_TRUE(gs.wasSet & kPDEStrokeCValueWasSet);  // inside the form's q
  // Q restores the bits together with the values: the K and w operators between q and Q must leave
  // no trace on the third path.
  PDEElementGetGState(PDEContentGetElem(fc, 2), &gs);
  EXPECT_FALSE(gs.wasSet & (kPDEStrokeCSpaceWasSet | kPDEStrokeCValueWasSet | kPDELineWidthWasSet));  // restored by Q
  // The ExtGState line width applies and is flagged.
  PDEElementGetGState(PDEContentGetElem(c, 3), &gs);
  EXPECT_EQ(gs.lineWidth, 7 * fixedOne);
  EXPECT_TRUE(gs.wasSet & kPDEExtGStateWasSet);
  EXPECT_EQ(PDEPathGetPaintOp(PDEContentGetElem(c, 3)), kPDEFill | kPDEStroke);
  // Clips: the shading and the path after it share one clip object of one element; after Q the
  // page's clip is empty again.
  PDEClip clipSh = PDEElementGetClip(PDEContentGetElem(c, 4));
  // "re W n" comes before both sh and the following fill, with no further clip between them. The
  // two elements therefore hold the same clip object, not just equal ones.
  EXPECT_EQ(PDEClipGetNumElems(clipSh), 1);
  EXPECT_EQ(PDEElementGetClip(PDEContentGetElem(c, 5)), clipSh);
  EXPECT_EQ(PDEClipGetNumElems(PDEElementGetClip(PDEContentGetElem(c, 6))), 0);
  EXPECT_EQ(PDEElementGetClip(PDEContentGetElem(c, 6)), PDEElementGetClip(PDEContentGetElem(c, 0)));
  // The inline image: its dictionary and its four data bytes without the white space before EI.
  PDEImage im = PDEContentGetElem(c, 6);
  // With a null buffer the call gives the size. Two by two samples of 8 bits gray are 4 bytes.
  EXPECT_EQ(PDEImageGetInlineData(im, nullptr, 0), 4);
  char data[4];
  PDEImageGetInlineData(im, data, 4);
  EXPECT_EQ(std::string(data, 4), "\x10\x20\x30\x40");
  EXPECT_EQ(CosIntegerValue(CosDictGetKeyString(PDEImageGetInlineDict(im), "W")), 2);
  // Unknown operators inside BX ... EX are ignored, outside they are elements.
  EXPECT_STREQ(PDEUnknownGetOpName(PDEContentGetElem(c, 7)), "zap");
  PDPageReleasePDEContent(page, 0);
  PDPageRelease(page);
  PDDocClose(doc);
}

// Nested q levels give a clip of two elements, the outer one alone, and none after the last Q.
// Each level adds to the clip around it without copying that clip's elements.
TEST(Content, ClipsShareTheirElements) {
  const std::string pdf = CraftedContent(
      "clips", "q 0 0 200 200 re W n q 10 10 100 100 re W* n 0 g 0 0 50 50 re f Q 1 g 0 0 60 60 re f Q 0 0 70 70 re f",
      "");
  PDDoc doc = Open(pdf);
  PDPage page = PDDocAcquirePage(doc, 0);
  PDEContent c = PDPageAcquirePDEContent(page, 0);
  ASSERT_EQ(PDEContentGetNumElems(c), 3);
  PDEClip inner = PDEElementGetClip(PDEContentGetElem(c, 0)), outer = PDEElementGetClip(PDEContentGetElem(c, 1));
  ASSERT_EQ(PDEClipGetNumElems(inner), 2);
  ASSERT_EQ(PDEClipGetNumElems(outer), 1);
  EXPECT_EQ(PDEClipGetElem(inner, 0), PDEClipGetElem(outer, 0));  // the same element, shared
  // The path ended in n, so its paint operation is the clip flag alone, with neither fill nor
  // stroke.
  EXPECT_EQ(PDEPathGetPaintOp(PDEClipGetElem(inner, 1)), kPDEClipEvenOdd);
  EXPECT_EQ(PDEClipGetNumElems(PDEElementGetClip(PDEContentGetElem(c, 2))), 0);
  PDPageReleasePDEContent(page, 0);
  PDPageRelease(page);
  PDDocClose(doc);
}

TEST(Content, ClipsOfACallersOwn) {
  // A container and two paths: a clip made of the container and the second path, set on the
  // first path, with the second path stroked as a clip path.
  const std::string pdf = CraftedContent("ownclips", "/C BMC 0 0 5 5 re f EMC 1 1 5 5 re f 2 2 5 5 re f", "");
  PDDoc doc = Open(pdf);
  PDPage page = PDDocAcquirePage(doc, 0);
  PDEContent c = PDPageAcquirePDEContent(page, 0);
  ASSERT_EQ(PDEContentGetNumElems(c), 3);
  PDEElement container = PDEContentGetElem(c, 0), first = PDEContentGetElem(c, 1), second = PDEContentGetElem(c, 2);
  // The created clip comes with a reference that belongs to the caller, which PDERelease below
  // gives back.
  PDEClip clip = PDEClipCreate();
  EXPECT_EQ(PDEClipGetNumElems(clip), 0);
  // The second path goes in first, then the container ahead of it, so the clip ends up with the
  // container at 0 and the path at 1.
  PDEClipAddElems(clip, kPDEAfterLast, second);
  PDEClipAddElems(clip, kPDEBeforeFirst, container);
  // Stroke and clip flags may stand together: the path is painted and also serves as a clip.
  PDEPathSetPaintOp(second, kPDEStroke | kPDEClipNonZero);
  PDEElementSetClip(first, clip);
  PDERelease(clip);  // the element holds it
  PDEClip held = PDEElementGetClip(first);
  ASSERT_EQ(PDEClipGetNumElems(held), 2);
  EXPECT_EQ(PDEClipGetElem(held, 0), container);
  EXPECT_EQ(PDEClipGetElem(held, 1), second);
  EXPECT_EQ(PDEPathGetPaintOp(second), kPDEStroke | kPDEClipNonZero);
  // Refused: an index past the clip's end, a clip inside itself, a paint operation of unknown
  // flags, a path operation on another element.
  auto code = [](auto&& call) {
    try {
      call();
    } catch (const pdfl::Error& e) {
      return ErrorNumberOf(e.code());
    }
    return 0;
  };
  EXPECT_EQ(code([&] { PDEClipAddElems(held, 5, second); }), pdfl::kErrBadArgument);
  // The clip held is the one set on first, so adding first to it would make a ring: an element
  // inside its own clip.
  EXPECT_EQ(code([&] { PDEClipAddElems(held, kPDEAfterLast, first); }), pdfl::kErrBadArgument);
  // The same ring from the other side: second is already in this clip, so it cannot also be
  // clipped by it.
  EXPECT_EQ(code([&] { PDEElementSetClip(second, PDEElementGetClip(first)); }), pdfl::kErrBadArgument);
  EXPECT_EQ(code([&] { PDEPathSetPaintOp(second, 64); }), pdfl::kErrBadArgument);
  EXPECT_EQ(code([&] { PDEPathSetPaintOp(container, kPDEFill); }), pdfl::kErrBadArgument);
  // A refused call must leave the clip as it was, with its two elements.
  EXPECT_EQ(PDEClipGetNumElems(held), 2);
  PDPageReleasePDEContent(page, 0);
  PDPageRelease(page);
  PDDocClose(doc);
}

TEST(Content, ColourSpacesKeepTheirIdentityAcrossPages) {
  const std::string pdf = GhostscriptPdf("paths", kPaths);
  PDDoc doc = Open(pdf);
  // The first DeviceRGB fill space found on each page. The handles are only compared with each
  // other, so they may outlive the contents they came from.
  PDEColorSpace first[2] = {};
  for (ASInt32 p = 0; p < 2; ++p) {
    PDPage page = PDDocAcquirePage(doc, p);
    PDEContent c = PDPageAcquirePDEContent(page, 0);
    for (ASInt32 i = 0; i < PDEContentGetNumElems(c); ++i) {
      PDEGraphicState gs;
      if (PDEObjectGetType(PDEContentGetElem(c, i)) == kPDEPath && PDEElementGetGState(PDEContentGetElem(c, i), &gs) &&
          ASAtomGetString(PDEColorSpaceGetName(gs.fillColorSpace)) == std::string("DeviceRGB") && !first[p])
        first[p] = gs.fillColorSpace;
    }
    PDPageReleasePDEContent(page, 0);
    PDPageRelease(page);
  }
  // Equality alone would also hold for two null handles, so one has to be known to be set.
  ASSERT_NE(first[0], nullptr);
  EXPECT_EQ(first[0], first[1]);
  PDDocClose(doc);
}

TEST(Content, DeepFormsEndInAnErrorAndThePageGoesOn) {
  // Form n draws form n+1, 10 000 deep; and a form that draws itself.
  std::string objects;
  const int depth = 10000;
  // Form n is object 100 + n and its /X names object 101 + n. Objects 100 to 10098 thus draw the
  // next form, and object 10099, the last, draws a rectangle and does not use its /X.
  for (int n = 0; n < depth; ++n) {
    const std::string body = n + 1 < depth ? "/X Do" : "0 0 1 1 re f";
    objects += std::to_string(100 + n) +
               " 0 obj << /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /X " +
               std::to_string(101 + n) + " 0 R >> >> /Length " + std::to_string(body.size()) + " >> stream\n" + body +
               "\nendstream endobj\n";
  }
  // The form drawing itself does so twice: without refusing it at once, 2^64 reads.
  objects +=
      "99 0 obj << /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /X 99 0 R >> >> /Length 11 "
      ">> stream\n/X Do /X Do\nendstream endobj\n";
  // This first call is made for the source file it leaves behind. The name it returns is replaced
  // below by that of the patched file.
  std::string pdf = CraftedContent("deep", "/Deep Do /Self Do 0 g 1 1 5 5 re f", "", objects);
  // Point the page's resources at the chains (qpdf keeps the unreferenced objects otherwise).
  const std::string text = ReadFile(Scratch("deep.src.pdf"));
  std::string patched = text;
  // Adds the head of the chain and the form that draws itself to the page's XObject resources, so
  // that /Deep and /Self in the page's content can find them. The search text has to match what
  // CraftedContent writes, character for character.
  patched.replace(patched.find("/XObject << /F1 5 0 R >>"), std::strlen("/XObject << /F1 5 0 R >>"),
                  "/XObject << /F1 5 0 R /Deep 100 0 R /Self 99 0 R >>");
  WriteFile(Scratch("deep.src.pdf"), patched);
  pdf = Scratch("deep2.pdf");
  Shell("qpdf " + Quote(Scratch("deep.src.pdf")) + " " + Quote(pdf) + " 2>/dev/null");
  PDDoc doc = Open(pdf);
  PDPage page = PDDocAcquirePage(doc, 0);
  PDEContent c = PDPageAcquirePDEContent(page, 0);
  const auto errors = PDEContentGetErrors(c);
  ASSERT_FALSE(errors.empty());
  // The chain and the self-drawing form have to end in the same kind of error, and nothing else on
  // the page may fail.
  for (ASErrorCode e : errors) EXPECT_EQ(ErrorNumberOf(e), pdfl::kErrTooDeep);
  // The two forms stay as elements although reading stopped somewhere below them, and the path
  // after them is read as usual.
  ASSERT_EQ(PDEContentGetNumElems(c), 3);
  EXPECT_EQ(PDEObjectGetType(PDEContentGetElem(c, 2)), kPDEPath);  // the rest of the page
  PDPageReleasePDEContent(page, 0);
  PDPageRelease(page);
  PDDocClose(doc);
}

TEST(Content, OperandsOfEveryKindReachTheirOperators) {
  // Names with escapes, a dictionary, an array, a long number, a form drawn twice (the second
  // drawing from the form read once) and an inline image whose dictionary names a key escaped.
  const std::string pdf = CraftedContent("operands",
                                         "/G#31 gs 0 0 5 5 re f /O#43 /L#31 BDC /Cs#31 cs 0.6 sc 0 0 5 5 re f EMC "
                                         "/Span << /MCID 4 /Alt (a\\)b) >> BDC [3 1] 0.5 d 0 0 m 1 1 l S EMC "
                                         "0.1234567890123456789 w 0 0 m 1 1 l S /F1 Do /F#31 Do "
                                         "BI /W 1 /H 1 /C#53 /G /BPC 8 ID \x55 EI",
                                         kForm);
  // In a PDF name, # and two hex digits stand for one character: /G#31 is /G1, /O#43 is /OC,
  // /Cs#31 is /Cs1 and /C#53 is /CS. The checks below look the entries up by their plain names.
  PDDoc doc = Open(pdf);
  PDPage page = PDDocAcquirePage(doc, 0);
  PDEContent c = PDPageAcquirePDEContent(page, 0);
  EXPECT_TRUE(PDEContentGetErrors(c).empty());
  std::vector<ASInt32> types;
  for (ASInt32 i = 0; i < PDEContentGetNumElems(c); ++i) types.push_back(PDEObjectGetType(PDEContentGetElem(c, i)));
  const std::vector<ASInt32> expected = {kPDEPath, kPDEContainer, kPDEContainer, kPDEPath,
                                         kPDEForm, kPDEForm,      kPDEImage};
  ASSERT_EQ(types, expected);
  PDEGraphicState gs;
  ASSERT_TRUE(PDEElementGetGState(PDEContentGetElem(c, 0), &gs));
  // The width comes from the LW entry of G1, so the escaped name has reached the right resource.
  EXPECT_EQ(gs.lineWidth, 7 * fixedOne);  // G1's
  PDEContainer oc = PDEContentGetElem(c, 1);
  EXPECT_STREQ(ASAtomGetString(PDEContainerGetMCTag(oc)), "OC");
  EXPECT_EQ(CosObjGetType(CosDictGetKeyString(PDEContainerGetDict(oc), "Name")), CosString);
  ASSERT_TRUE(PDEElementGetGState(PDEContentGetElem(PDEContainerGetContent(oc), 0), &gs));
  EXPECT_STREQ(ASAtomGetString(PDEColorSpaceGetName(gs.fillColorSpace)), "Separation");
  EXPECT_EQ(gs.fillColorValue.color[0], ASFloatToFixed(0.6));
  PDEContainer span = PDEContentGetElem(c, 2);
  EXPECT_STREQ(ASAtomGetString(PDEContainerGetMCTag(span)), "Span");
  EXPECT_EQ(CosIntegerValue(CosDictGetKeyString(PDEContainerGetDict(span), "MCID")), 4);
  ASInt32 length = 0;
  const char* alt = CosStringValue(CosDictGetKeyString(PDEContainerGetDict(span), "Alt"), &length);
  // The backslash before the parenthesis is an escape and no part of the string, which is three
  // characters long.
  EXPECT_EQ(std::string(alt, static_cast<std::size_t>(length)), "a)b");
  ASSERT_TRUE(PDEElementGetGState(PDEContentGetElem(PDEContainerGetContent(span), 0), &gs));
  ASSERT_EQ(gs.dashCount, 2);
  EXPECT_EQ(gs.dash[0], 3 * fixedOne);
  EXPECT_EQ(gs.dash[1], fixedOne);
  EXPECT_EQ(gs.dashPhase, ASFloatToFixed(0.5));
  ASSERT_TRUE(PDEElementGetGState(PDEContentGetElem(c, 3), &gs));
  // The operand has more digits than a double can keep; it has to give the same fixed-point value
  // as the literal does in C++.
  EXPECT_EQ(gs.lineWidth, ASFloatToFixed(0.1234567890123456789));
  // Each form element reports the form's own /Matrix, here [0.5 0 0 0.5 100 50], whichever name it
  // was drawn by.
  for (ASInt32 i : {4, 5}) {
    ASFixedMatrix m;
    PDEFormGetMatrix(PDEContentGetElem(c, i), &m);
    EXPECT_EQ(m.a, ASFloatToFixed(0.5)) << i;
    EXPECT_EQ(m.h, ASFloatToFixed(100)) << i;
    EXPECT_EQ(m.v, ASFloatToFixed(50)) << i;
    EXPECT_EQ(PDEContentGetNumElems(PDEFormGetContent(PDEContentGetElem(c, i))), 3) << i;
  }
  // Both drawings have the same state and hand out the same content object, so the form has been
  // read once.
  EXPECT_EQ(PDEFormGetContent(PDEContentGetElem(c, 4)), PDEFormGetContent(PDEContentGetElem(c, 5)));
  EXPECT_STREQ(ASAtomGetString(CosNameValue(CosDictGetKeyString(PDEImageGetInlineDict(PDEContentGetElem(c, 6)), "CS"))),
               "G");
  PDPageReleasePDEContent(page, 0);
  PDPageRelease(page);
  PDDocClose(doc);
}

// A bad operator is left out and the reading goes on with the next one. The extra Q operators and
// the ET without BT add no error to the five counted here.
TEST(Content, BadOperandsAreReportedAndSkipped) {
  const std::string pdf =
      CraftedContent("bad", "/Nope cs 1 0 0 rg (x) w 10 l 0 0 m 5 5 l S /Missing Do q q Q Q Q ET (t) Tj", "");
  PDDoc doc = Open(pdf);
  PDPage page = PDDocAcquirePage(doc, 0);
  PDEContent c = PDPageAcquirePDEContent(page, 0);
  EXPECT_EQ(PDEContentGetErrors(c).size(), 5u);  // cs, w, l without a point, Do, Tj outside BT
  for (ASErrorCode e : PDEContentGetErrors(c)) EXPECT_EQ(ErrorNumberOf(e), pdfl::kErrBadObject);
  // Of the whole page only the stroke from (0, 0) to (5, 5) remains.
  ASSERT_EQ(PDEContentGetNumElems(c), 1);
  PDEGraphicState gs;
  PDEElementGetGState(PDEContentGetElem(c, 0), &gs);
  // The rg operator is valid but sets the fill only, so the stroke still has its initial
  // DeviceGray. The width is still the initial 1, because "(x) w" was skipped.
  EXPECT_STREQ(ASAtomGetString(PDEColorSpaceGetName(gs.strokeColorSpace)), "DeviceGray");
  EXPECT_EQ(gs.lineWidth, fixedOne);
  PDPageReleasePDEContent(page, 0);
  PDPageRelease(page);
  PDDocClose(doc);
}

namespace {
// The pixel bytes of a PPM file written by pdfimages (maximum 255).
std::string PnmPixels(const std::string& path) {
  // The header is the magic word, width, height and maximum, split by white space. The stream is
  // used only to find where it ends; the pixels are then cut from the string by that offset.
  const std::string f = ReadFile(path);
  std::istringstream in(f);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  // Takes exactly the one white-space byte that ends the header. Skipping all white space would
  // eat leading pixels whose values happen to be 10 or 32.
  in.get();
  return f.substr(static_cast<std::size_t>(in.tellg()));
}
}  // namespace

TEST(Content, ImageSamplesEqualPdfimages) {
  // Two images of 64 by 64: gray with 4096 bytes through Flate, and RGB with 12288 bytes through
  // JPEG. Automatic filter choice is switched off, so that each image surely gets the filter
  // named.
  const char* ps = R"(%!PS
<< /AutoFilterColorImages false /ColorImageFilter /DCTEncode /AutoFilterGrayImages false /GrayImageFilter /FlateEncode >> setdistillerparams
<< /PageSize [200 100] >> setpagedevice
/rgb 12288 string def 0 1 12287 { rgb exch dup 7 mul 256 mod put } for
/g 4096 string def 0 1 4095 { g exch dup 13 mul 256 mod put } for
gsave 10 10 translate 80 80 scale 64 64 8 [64 0 0 64 0 0] { g } image grestore
gsave 110 10 translate 80 80 scale /DeviceRGB setcolorspace
<< /ImageType 1 /Width 64 /Height 64 /BitsPerComponent 8 /Decode [0 1 0 1 0 1] /ImageMatrix [64 0 0 64 0 0] /DataSource rgb >> image
grestore showpage
)";
  const std::string pdf = GhostscriptPdf("images", ps);
  const std::string prefix = Scratch("img");
  int rc = 0;
  Shell("pdfimages " + Quote(pdf) + " " + Quote(prefix), &rc);
  ASSERT_EQ(rc, 0);
  PDDoc doc = Open(pdf);
  PDPage page = PDDocAcquirePage(doc, 0);
  PDEContent c = PDPageAcquirePDEContent(page, 0);
  // Counts images only, since pdfimages numbers its files from 000 in the order of the images.
  int n = 0;
  for (ASInt32 i = 0; i < PDEContentGetNumElems(c); ++i) {
    PDEElement e = PDEContentGetElem(c, i);
    if (PDEObjectGetType(e) != kPDEImage) continue;
    CosObj im = PDEXObjectGetCosObj(e);
    ASStm stm = CosStreamOpenStm(im, cosOpenFiltered);
    // The buffer is sized by the decoded length, and the read has to fill it completely.
    std::string ours(static_cast<std::size_t>(CosStreamLength(im)), '\0');
    EXPECT_EQ(ASStmRead(ours.data(), 1, ours.size(), stm), ours.size());
    ASStmClose(stm);
    const bool gray = ASAtomGetString(CosNameValue(CosDictGetKeyString(im, "ColorSpace"))) == std::string("DeviceGray");
    char name[32];
    std::snprintf(name, sizeof name, "-%03d.ppm", n++);
    const std::string peer = PnmPixels(prefix + name);
    // One gray byte becomes three equal ones, so 4096 samples become 12288 and can be compared
    // byte by byte.
    if (gray) {  // pdfimages writes gray samples as RGB
      std::string rgb;
      for (char v : ours) rgb.append(3, v);
      ours = rgb;
    }
    ASSERT_EQ(ours.size(), peer.size()) << name;
    // The largest difference between two bytes at the same place. They are widened from unsigned
    // char: where char is signed, 127 and 128 would otherwise seem 255 apart.
    int worst = 0;
    for (std::size_t k = 0; k < ours.size(); ++k)
      worst = std::max(worst, std::abs(static_cast<unsigned char>(ours[k]) - static_cast<unsigned char>(peer[k])));
    // Flate is lossless; both sides decode JPEG with libjpeg, rounding may differ by a step.
    EXPECT_LE(worst, gray ? 0 : 1) << name;
  }
  // Both images have to be met; with none found, the loop would pass without comparing anything.
  EXPECT_EQ(n, 2);
  PDPageReleasePDEContent(page, 0);
  PDPageRelease(page);
  PDDocClose(doc);
}

TEST(Content, ImageAttributesAndSizesThatOverflow) {
  // Object 8 is a plain CMYK image with 4 bits per component. Object 9 would need 2e9 rows of
  // 1.2e10 bytes, or 2.4e19, more than 64 bits can count. Object 10 has a width of zero.
  const std::string objects =
      "8 0 obj << /Type /XObject /Subtype /Image /Width 3 /Height 2 /BitsPerComponent 4 /ColorSpace /DeviceCMYK "
      "/Decode [1 0 1 0 1 0 1 0] /Length 0 >> stream\n\nendstream endobj\n"
      "9 0 obj << /Type /XObject /Subtype /Image /Width 2000000000 /Height 2000000000 /BitsPerComponent 16 "
      "/ColorSpace /DeviceRGB /Length 0 >> stream\n\nendstream endobj\n"
      "10 0 obj << /Type /XObject /Subtype /Image /Width 0 /Height 5 /ImageMask true /Length 0 >> stream\n\nendstream "
      "endobj\n";
  const std::string src = "/A Do /B Do /C Do BI /W 9 /H 1 /IM true ID \xff\x80 EI";
  std::string pdf = CraftedContent("attrs", src, "", objects);
  // The three images are reached from the page's resources.
  std::string text = ReadFile(Scratch("attrs.src.pdf"));
  const std::string old = "/XObject << /F1 5 0 R >>";
  // Gives the page's content names for the three images. The patched source then goes through qpdf
  // again under a new file name.
  text.replace(text.find(old), old.size(), "/XObject << /F1 5 0 R /A 8 0 R /B 9 0 R /C 10 0 R >>");
  WriteFile(Scratch("attrs.src.pdf"), text);
  pdf = Scratch("attrs2.pdf");
  Shell("qpdf " + Quote(Scratch("attrs.src.pdf")) + " " + Quote(pdf) + " 2>/dev/null");
  PDDoc doc = Open(pdf);
  PDPage page = PDDocAcquirePage(doc, 0);
  PDEContent c = PDPageAcquirePDEContent(page, 0);
  // An image with impossible sizes is still an element of the page; the error comes only when its
  // attributes are asked for.
  ASSERT_EQ(PDEContentGetNumElems(c), 4);
  PDEImageAttrs a;
  PDEImageGetAttrs(PDEContentGetElem(c, 0), &a);
  EXPECT_EQ(a.width, 3);
  EXPECT_EQ(a.components, 4);
  // Three pixels of four components at 4 bits are 48 bits, or 6 bytes a row, and there are two
  // rows.
  EXPECT_EQ(a.dataBytes, 12u);  // rows of 6 bytes
  // Two Decode values for each of the four components.
  EXPECT_EQ(a.decodeCount, 8);
  EXPECT_EQ(a.decode[0], fixedOne);
  // Guard turns the raised error into its code. The size has to be refused, not wrapped round to a
  // small number that a caller might allocate.
  EXPECT_EQ(ErrorNumberOf(pdfl::Guard([&] { PDEImageGetAttrs(PDEContentGetElem(c, 1), &a); })),
            pdfl::kErrImageTooLarge);
  EXPECT_EQ(ErrorNumberOf(pdfl::Guard([&] { PDEImageGetAttrs(PDEContentGetElem(c, 2), &a); })), pdfl::kErrBadObject);
  PDEImageGetAttrs(PDEContentGetElem(c, 3), &a);
  EXPECT_TRUE(a.flags & kPDEImageIsMask);
  // Nine pixels of one bit need two bytes, as a row is filled up to a whole byte.
  EXPECT_EQ(a.dataBytes, 2u);
  PDPageReleasePDEContent(page, 0);
  PDPageRelease(page);
  PDDocClose(doc);
}

TEST(Content, TextRunsStartWhereMutoolPlacesTheirGlyphs) {
  // A simple font with widths (code 32 for word spacing), a composite font with two-byte
  // codes and /W; runs on one line with Tc, Tw, Tz, Ts, TJ adjustments and line moves.
  std::string widths;
  // Code 32 is 250 wide, 33 to 64 are 0, and the letters A to F grow from 500 to 1000 in steps of
  // 100. Unequal widths make a wrongly counted letter visible: at size 12, "AB" is 13.2 wide, so
  // the run after it starts at 23.2.
  for (int c = 32; c <= 70; ++c)
    widths += c == 32 ? " 250" : c >= 65 ? " " + std::to_string(500 + 100 * (c - 65)) : " 0";
  const std::string objects =
      "8 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 70 /Widths [" + widths +
      "] >> endobj\n"
      "9 0 obj << /Type /Font /Subtype /Type0 /BaseFont /Helvetica /Encoding /Identity-H /DescendantFonts [10 0 R] >> "
      "endobj\n"
      "10 0 obj << /Type /Font /Subtype /CIDFontType2 /BaseFont /Helvetica /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Identity) /Supplement 0 >> /DW 700 /W [36 [400 450] 40 42 900] >> endobj\n";
  const std::string page =
      "q 1 0 0 1 5 7 cm BT /F1 12 Tf 10 200 Td (AB) Tj (CD) Tj 2 Tc (A B) Tj 3 Tw (A B) Tj 0 Tc 0 Tw "
      "150 Tz [(E) -500 (F) 250 (A)] Tj 100 Tz 2 Ts (B) Tj 0 Ts 0 -20 Td [(AB) 1000 (C)] TJ "
      "/F2 10 Tf 0 -20 Td <0024002500260029002A> Tj <0024> Tj 5 Tc <0025> Tj ET Q";
  // Strings mixed with adjustments are operands of TJ, so the operator after this array is changed
  // before the page is written. The -500 then moves F to the right by 0.5 * 12 * 1.5 = 9, as the
  // horizontal scale of 150 applies to it too.
  std::string fixed = page;
  fixed.replace(fixed.find("[(E) -500 (F) 250 (A)] Tj"), std::strlen("[(E) -500 (F) 250 (A)] Tj"),
                "[(E) -500 (F) 250 (A)] TJ");
  const std::string pdf = CraftedContent("text", fixed, "", objects, "/Font << /F1 8 0 R /F2 9 0 R >>");
  const std::vector<std::string> glyphs =
      Lines(Shell("mutool trace " + Quote(pdf) + " 2>/dev/null | " QX_PYTHON3 " " +
                  Quote(std::string(PDFLIB_TEST_DIR) + "/mutool_events.py") + " glyphs"));
  PDDoc doc = Open(pdf);
  PDPage pg = PDDocAcquirePage(doc, 0);
  PDEContent c = PDPageAcquirePDEContent(pg, 0);
  // All that is shown between one BT and ET is a single text element, whose runs differ in font
  // and state.
  ASSERT_EQ(PDEContentGetNumElems(c), 1);
  PDEText text = PDEContentGetElem(c, 0);
  ASSERT_EQ(PDEObjectGetType(text), kPDEText);
  double ctm[6];
  PDEElementGetMatrixDouble(text, ctm);
  // The cm move stays in the element's matrix and is not part of the run matrices, which the
  // comparison below relies on.
  EXPECT_EQ(ctm[4], 5);
  EXPECT_EQ(ctm[5], 7);
  // Index of the current run's first glyph in mutool's list, which has one line for each glyph.
  std::size_t glyph = 0;
  for (ASInt32 r = 0; r < PDETextGetNumRuns(text); ++r) {
    double tm[6];
    PDETextGetRunTextMatrix(text, r, tm);
    PDETextState ts;
    PDETextGetRunTextState(text, r, &ts);
    const double rise = ASFixedToFloat(ts.textRise);
    // The origin raised by the text rise: the point (0, rise) taken through the run's matrix. For
    // the run "B" with a rise of 2 on the line at 200, y becomes 202.
    const double x = rise * tm[2] + tm[4], y = rise * tm[3] + tm[5];
    const bool composite =
        CosNameValue(CosDictGetKeyString(PDETextGetRunFont(text, r), "Subtype")) == ASAtomFromString("Type0");
    std::ostringstream ours;
    ours.precision(9);
    ours << x << " " << y;
    if (composite) {
      // mutool places this non-embedded composite font's codes one byte at a time, so the
      // two-byte widths are checked by hand: CIDs 0x24 0x25 from /W [400 450], 0x26 from /DW
      // 700, 0x29 0x2A from 40 42 900, at size 10.
      const char* expected[] = {"10 160", "43.5 160", "47.5 160"};
      // Runs 0 to 9 use the simple font, so run 10 is the first composite one. Its five codes are
      // 400 + 450 + 700 + 900 + 900 = 3350 wide, 33.5 at size 10, which puts run 11 at 43.5; the
      // 400 of run 11 then puts run 12 at 47.5.
      EXPECT_TRUE(Same(ours.str(), expected[r - 10])) << "run " << r << ": " << ours.str();
      continue;
    }
    // mutool gives glyph origins before the CTM (its text transform carries the CTM).
    ASSERT_LT(glyph, glyphs.size());
    EXPECT_TRUE(Same(ours.str(), glyphs[glyph]))
        << "run " << r << ": ours " << ours.str() << ", mutool " << glyphs[glyph];
    // The simple font shows one glyph for each byte, so the length of the run's text leads to the
    // first glyph of the next run.
    glyph += static_cast<std::size_t>(PDETextGetRunText(text, r, nullptr, 0));
  }
  EXPECT_EQ(glyph, 17u);  // the glyphs of the simple font's runs
  // Each string inside a TJ array is a run of its own: seven from Tj, three and two from the
  // arrays with F1 and one more would not fit; the ten simple runs and the three composite ones
  // make 13.
  EXPECT_EQ(PDETextGetNumRuns(text), 13);
  PDPageReleasePDEContent(pg, 0);
  PDPageRelease(pg);
  PDDocClose(doc);
}

TEST(Content, ExtGStateSoftMaskAndGroupEntries) {
  const std::string objects =
      "8 0 obj << /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Group << /S /Transparency /I true /CS /DeviceCMYK "
      ">> "
      "/Length 12 >> stream\n0 0 5 5 re f\nendstream endobj\n";
  const std::string page = "/G1 gs /G2 gs /Mk Do /G3 gs 0 0 1 1 re f";
  std::string pdf =
      CraftedContent("egs", page, "", objects,
                     "/ExtGState << /G2 << /OP true /OPM 1 /ca 0.25 /BM [/Multiply /Normal] /TK false /SA true "
                     "/SMask << /Type /Mask /S /Luminosity /G 8 0 R /BC [0.5] >> >> /G3 << /SMask /None /CA 2 >> >> "
                     "/XObject << /Mk 8 0 R >>");
  PDDoc doc = Open(pdf);
  PDPage pg = PDDocAcquirePage(doc, 0);
  PDEContent c = PDPageAcquirePDEContent(pg, 0);
  // The form and the path are the only elements; gs operators change the state and add none.
  ASSERT_EQ(PDEContentGetNumElems(c), 2);
  PDEGraphicState gs;
  PDEElementGetGState(PDEContentGetElem(c, 0), &gs);
  // The later /ExtGState resources entry replaces the crafted page's own /ExtGState: G1 is gone.
  CosObj g2 = gs.extGState;
  EXPECT_TRUE(PDEExtGStateGetOPFill(g2));  // op follows OP
  EXPECT_TRUE(PDEExtGStateGetOPStroke(g2));
  EXPECT_EQ(PDEExtGStateGetOPM(g2), 1);
  EXPECT_EQ(PDEExtGStateGetOpacityFill(g2), fixedOne / 4);
  // G2 sets ca but not CA, so the stroke opacity keeps its default of 1.
  EXPECT_EQ(PDEExtGStateGetOpacityStroke(g2), fixedOne);
  // /BM is an array of choices here, and the first one is taken.
  EXPECT_STREQ(ASAtomGetString(PDEExtGStateGetBlendMode(g2)), "Multiply");
  EXPECT_FALSE(PDEExtGStateGetTK(g2));
  EXPECT_TRUE(PDEExtGStateGetSA(g2));
  ASSERT_TRUE(PDEExtGStateHasSoftMask(g2));
  CosObj mask = PDEExtGStateGetSoftMask(g2);
  EXPECT_STREQ(ASAtomGetString(PDESoftMaskGetKind(mask)), "Luminosity");
  EXPECT_EQ(CosArrayLength(PDESoftMaskGetBackdrop(mask)), 1);
  // The mask has no /TR entry, which is given back as a null object and raises nothing.
  EXPECT_TRUE(CosObjIsNull(PDESoftMaskGetTransfer(mask)));
  // The soft mask's matrix is the CTM when it was set.
  EXPECT_EQ(gs.softMaskMatrix.a, fixedOne);
  PDEForm form = PDEContentGetElem(c, 0);
  ASSERT_EQ(PDEObjectGetType(form), kPDEForm);
  // The mask's group and the drawn form are both object 8, reached by two different ways.
  EXPECT_TRUE(CosObjEqual(PDESoftMaskGetGroup(mask), PDEFormGetCosObj(form)));
  ASSERT_TRUE(PDEFormHasXGroup(form));
  EXPECT_TRUE(PDEXGroupGetIsolated(PDEFormGetXGroup(form)));
  EXPECT_FALSE(PDEXGroupGetKnockout(PDEFormGetXGroup(form)));
  EXPECT_STREQ(ASAtomGetString(CosNameValue(PDEXGroupGetColorSpace(PDEFormGetXGroup(form)))), "DeviceCMYK");
  PDEElementGetGState(PDEContentGetElem(c, 1), &gs);
  EXPECT_FALSE(PDEExtGStateHasSoftMask(gs.extGState));              // /None
  EXPECT_EQ(PDEExtGStateGetOpacityStroke(gs.extGState), fixedOne);  // clamped
  // G3 sets no blend mode: G2's stays in force (the element's ExtGState is the two merged).
  EXPECT_STREQ(ASAtomGetString(PDEExtGStateGetBlendMode(gs.extGState)), "Multiply");
  // G3 has no ca, so the 0.25 set by G2 stays in force as well.
  EXPECT_EQ(PDEExtGStateGetOpacityFill(gs.extGState), fixedOne / 4);
  EXPECT_EQ(PDEContentGetErrors(c).size(), 1u);  // /G1 is no longer a resource
  PDPageReleasePDEContent(pg, 0);
  PDPageRelease(pg);
  PDDocClose(doc);
}

TEST(Content, ColourSpaceParts) {
  const std::string page = "/Ix cs 1 sc 0 0 1 1 re f /Dn cs 0.1 0.2 sc 0 0 1 1 re f";
  // This /ColorSpace entry takes the place of the crafted page's own, so only Ix and Dn can be
  // named. Object 6, made as the tint function of the Gold space, serves as the DeviceN function.
  const std::string pdf = CraftedContent(
      "spaces", page, "", "",
      "/ColorSpace << /Ix [/Indexed /DeviceRGB 1 <FF000000FF>] /Dn [/DeviceN [/Cyan /Varnish] /DeviceCMYK 6 0 R] >>");
  PDDoc doc = Open(pdf);
  PDPage pg = PDDocAcquirePage(doc, 0);
  PDEContent c = PDPageAcquirePDEContent(pg, 0);
  ASSERT_EQ(PDEContentGetNumElems(c), 2);
  PDEGraphicState gs;
  PDEElementGetGState(PDEContentGetElem(c, 0), &gs);
  PDEColorSpace ix = gs.fillColorSpace;
  // The highest index is 1, so there are two colours of three RGB bytes and the table has to be 6
  // bytes long, although the file gives five.
  EXPECT_EQ(PDEColorSpaceGetHiVal(ix), 1);
  EXPECT_STREQ(ASAtomGetString(PDEColorSpaceGetName(PDEColorSpaceGetBase(ix))), "DeviceRGB");
  ASSERT_EQ(PDEColorSpaceGetCTable(ix, nullptr, 0), 6);
  unsigned char table[6];
  PDEColorSpaceGetCTable(ix, table, 6);
  // Built with its length, because the table is full of zero bytes that would end a C string.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(table), 6),
            std::string("\xff\0\0\0\xff\0", 6));  // five bytes given: padded
  PDEElementGetGState(PDEContentGetElem(c, 1), &gs);
  EXPECT_EQ(PDEColorSpaceGetNumComps(gs.fillColorSpace), 2);
  EXPECT_STREQ(ASAtomGetString(PDEColorSpaceGetColorantName(gs.fillColorSpace, 1)), "Varnish");
  // The space has the colourants 0 and 1, so 2 is the first index to be refused.
  EXPECT_EQ(ErrorNumberOf(pdfl::Guard([&] { PDEColorSpaceGetColorantName(gs.fillColorSpace, 2); })),
            pdfl::kErrBadArgument);
  // The same Cos space gives the same object.
  PDEColorSpace again = PDEColorSpaceCreateFromCosObj(PDEColorSpaceGetCosObj(gs.fillColorSpace));
  EXPECT_EQ(again, gs.fillColorSpace);
  // A create call hands out a reference to be given back, even when it finds an object that exists
  // already.
  PDERelease(again);
  PDPageReleasePDEContent(pg, 0);
  PDPageRelease(pg);
  PDDocClose(doc);
}

// ------------------------------------------------------------- traces of made files
namespace {

// The origins of the glyphs of every run, under the kinds of text event mutool gives for its
// render mode, as mutool_events.py "text" prints them: run starts compared, the glyphs within
// a run skipped by its code count.
struct TextTracer {
  // Kept by kind, since a run whose render mode both fills and strokes belongs to two lists. The
  // runs stay in drawing order within each kind.
  std::map<std::string, std::vector<std::pair<std::string, ASInt32>>> runs;  // kind -> (origin, codes)

  // Goes into forms and containers as Tracer does, but passes no matrix down: glyph origins are
  // compared in text space, before any CTM.
  void Content(PDEContent c) {
    for (ASInt32 i = 0; i < PDEContentGetNumElems(c); ++i) {
      PDEElement e = PDEContentGetElem(c, i);
      switch (PDEObjectGetType(e)) {
        case kPDEForm:
          if (PDEContent inner = PDEFormGetContent(e)) Content(inner);
          break;
        case kPDEContainer:
          Content(PDEContainerGetContent(e));
          break;
        case kPDEText:
          for (ASInt32 r = 0; r < PDETextGetNumRuns(e); ++r) Run(e, r);
          break;
        default:
          break;
      }
    }
  }
  void Run(PDEText text, ASInt32 r) {
    double tm[6];
    PDETextGetRunTextMatrix(text, r, tm);
    PDETextState ts;
    PDETextGetRunTextState(text, r, &ts);
    const double rise = F(ts.textRise);
    // The start of the run with its rise applied: the point (0, rise) through the text matrix.
    const double o[2] = {rise * tm[2] + tm[4], rise * tm[3] + tm[5]};
    const std::string origin = Nums(o, 2);
    const ASInt32 n = PDETextGetRunNumChars(text, r);
    // One row for each render mode from 0 to 7. Shorter rows are filled up with null pointers,
    // which the loop below skips; mode 2, for example, adds the run to "fill" and to "stroke".
    static const char* const kKinds[8][3] = {
        {"fill"},         {"stroke"},         {"fill", "stroke"},         {"ignore"},
        {"fill", "clip"}, {"stroke", "clip"}, {"fill", "stroke", "clip"}, {"clip"}};
    // The clamp keeps a render mode outside 0 to 7 from indexing past the table.
    for (const char* kind : kKinds[std::clamp(ts.renderMode, 0, 7)])
      if (kind) runs[kind].emplace_back(origin, n);
  }
};

// Compares the start of each run with mutool's glyph at the same place in the list, kind by kind.
// atLeast is the smallest number of filled glyphs mutool has to report, so that an empty trace
// cannot pass.
void ExpectTextSameAsMutool(const std::string& pdf, std::size_t atLeast) {
  std::map<std::string, std::vector<std::string>> peer;
  for (const std::string& line : Lines(Shell("mutool trace " + Quote(pdf) + " 2>/dev/null | " QX_PYTHON3 " " +
                                             Quote(std::string(PDFLIB_TEST_DIR) + "/mutool_events.py") + " text"))) {
    const std::size_t space = line.find(' ');
    // A line is the kind, a space and the origin: "fill 10 200" goes under "fill" as "10 200".
    peer[line.substr(0, space)].push_back(line.substr(space + 1));
  }
  // One tracer for all pages, because the lists from mutool are not split by page either.
  TextTracer ours;
  PDDoc doc = Open(pdf);
  for (ASInt32 p = 0; p < PDDocGetNumPages(doc); ++p) {
    PDPage page = PDDocAcquirePage(doc, p);
    ours.Content(PDPageAcquirePDEContent(page, 0));
    PDPageReleasePDEContent(page, 0);
    PDPageRelease(page);
  }
  PDDocClose(doc);
  EXPECT_GE(peer["fill"].size(), atLeast) << pdf;
  for (const auto& [kind, glyphs] : peer) {
    std::size_t g = 0;
    // A kind that only mutool has is created empty by operator[] and then fails at the count after
    // the loop.
    for (const auto& [origin, codes] : ours.runs[kind]) {
      // A run without codes has no glyph in mutool's list. Comparing it would test the glyph of
      // the next run instead.
      if (codes == 0) continue;
      ASSERT_LT(g, glyphs.size()) << kind << " " << pdf;
      EXPECT_TRUE(Same(origin, glyphs[g])) << kind << " glyph " << g << ": ours " << origin << ", mutool " << glyphs[g];
      // Steps over the glyphs inside the run. After a run of 3 codes that starts at glyph 0, the
      // next run is compared with glyph 3, so a wrong code count shows up there.
      g += static_cast<std::size_t>(codes);
    }
    // Catches a wrong count in the last run, after which no further start is compared.
    EXPECT_EQ(g, glyphs.size()) << kind << " " << pdf;
  }
}

// One page with spot fills, a dashed closed stroke, nested non-zero and even-odd clips, the
// shading types 1 to 7 in order, text in several faces with extra spacing, and gray, RGB and mask
// images. The text lines have positions of their own, so an error in one does not move the others.
const char* kEverything = R"(%!PS
<< /PageSize [400 300] >> setpagedevice
% Separation and DeviceN fills, a dashed stroke, clips (non-zero and even-odd)
[/Separation (Spot Blue) /DeviceCMYK { dup 0.8 mul exch 0.3 mul 0 0 } ] setcolorspace 0.6 setcolor
10 10 60 40 rectfill
[/DeviceN [/Magenta /Varnish] /DeviceCMYK { pop 0 exch 0 0 } ] setcolorspace 0.4 0.9 setcolor 80 10 60 40 rectfill
gsave 3 setlinewidth [8 4 2 4] 3 setdash 1 setlinecap 0 0 1 setrgbcolor 10 60 moveto 140 90 lineto 20 120 lineto closepath stroke grestore
gsave 150 10 moveto 250 10 lineto 200 100 lineto closepath 170 30 moveto 230 30 lineto 200 80 lineto closepath eoclip newpath
  0.2 0.6 0.3 setrgbcolor 150 0 100 100 rectfill grestore
% every shading type
gsave 260 10 60 60 rectclip newpath
<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] /Matrix [60 0 0 60 260 10]
   /Function << /FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] /Size [2 2] /BitsPerSample 8 /DataSource <ff000000ff000000ffffff00> >> >> shfill grestore
gsave 330 10 60 60 rectclip newpath
<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [330 0 390 0] /Extend [true true] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0 0] /C1 [0 0 1 0] /N 1 >> >> shfill grestore
<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [40 200 0 40 200 30] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 1 0] /C1 [0 0 1] /N 1 >> >> shfill
<< /ShadingType 4 /ColorSpace /DeviceRGB /DataSource [0 80 160 1 0 0 0 130 160 0 1 0 0 105 220 0 0 1] >> shfill
<< /ShadingType 5 /ColorSpace /DeviceRGB /VerticesPerRow 2 /DataSource [140 160 1 0 0 190 160 0 1 0 140 210 0 0 1 190 210 1 1 0] >> shfill
<< /ShadingType 6 /ColorSpace /DeviceRGB /DataSource [0 200 160 200 180 200 200 200 220 220 220 240 220 260 220 260 200 260 180 260 160 240 160 220 160
   1 0 0 0 1 0 0 0 1 1 1 0] >> shfill
<< /ShadingType 7 /ColorSpace /DeviceRGB /DataSource [0 280 160 280 180 280 200 280 220 300 220 320 220 340 220 340 200 340 180 340 160 320 160 300 160
   300 180 300 200 320 200 320 180 1 0 0 0 1 0 0 0 1 1 1 0] >> shfill
% text in three faces, with widthshow and ashow
/Helvetica findfont 14 scalefont setfont 0 setgray 10 280 moveto (Prepress colour, proofed.) show
/Times-Bold findfont 11 scalefont setfont 10 262 moveto 3 0 32 (word spaced text here) widthshow
/Courier findfont 9 scalefont setfont 10 248 moveto 1 0 (spaced letters) ashow
gsave 200 250 translate 20 rotate /Helvetica-Oblique findfont 10 scalefont setfont 0 0 moveto (Rotated) show grestore
% images: gray, RGB, a mask
gsave 360 230 translate 30 30 scale 8 8 8 [8 0 0 8 0 0] {<00102030405060708090a0b0c0d0e0f0ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00>} image grestore
gsave 360 190 translate 30 30 scale 2 2 8 [2 0 0 2 0 0] {<ff000000ff000000ffffff00>} false 3 colorimage grestore
gsave 320 190 translate 30 30 scale 1 0 0 setrgbcolor 8 8 true [8 0 0 8 0 0] {<ff818181818181ff>} imagemask grestore
showpage
)";

}  // namespace

TEST(Trace, GhostscriptFileWithEveryShadingTextAndImages) {
  // The same file is checked three ways: its path, shading and image events, the origins of its
  // text, and by ExpectAgreesWithQpdf.
  const std::string pdf = GhostscriptPdf("everything", kEverything);
  ExpectSameAsMutool(pdf);
  ExpectTextSameAsMutool(pdf, 40);
  ExpectAgreesWithQpdf(pdf);
}

TEST(Trace, ReportlabFile) {
  // Standard fonts without /Widths, a spot colour, CMYK, a gradient, a clip and dashes.
  const std::string pdf = Scratch("reportlab.pdf"), script = Scratch("make-reportlab.py");
  // The script gets the output path as its argument. Its five lines of text have at least 39
  // characters each besides the face name, which is well above the 150 filled glyphs asked for
  // below.
  WriteFile(script, R"(import sys
from reportlab.pdfgen import canvas
from reportlab.lib.colors import CMYKColorSep, CMYKColor, Color
c = canvas.Canvas(sys.argv[1], pagesize=(400, 300))
c.setFillColor(CMYKColorSep(0, 0.5, 1, 0, spotName='Spot Orange', density=0.8))
c.rect(10, 10, 80, 50, stroke=0, fill=1)
c.setFillColor(CMYKColor(0.1, 0.2, 0.3, 0.4))
c.setStrokeColorRGB(0, 0, 1)
c.setLineWidth(2.5)
c.setDash([6, 3], 2)
c.rect(100, 10, 80, 50, stroke=1, fill=1)
c.setDash([])
p = c.beginPath()
p.moveTo(200, 10); p.lineTo(300, 10); p.curveTo(320, 40, 280, 80, 250, 90); p.close()
c.saveState()
c.clipPath(p, stroke=0)
c.linearGradient(200, 10, 300, 90, (Color(1, 0, 0), Color(0, 0, 1)), extend=False)
c.restoreState()
y = 280
for face in ['Helvetica', 'Times-Roman', 'Courier-Bold', 'Helvetica-BoldOblique', 'Times-Italic']:
    c.setFont(face, 12)
    c.setFillColorRGB(0, 0, 0)
    c.drawString(10, y, 'The quick brown fox: %s, 0123456789 {}[]!' % face)
    y -= 18
t = c.beginText(10, 170)
t.setFont('Helvetica', 10)
t.setCharSpace(1)
t.setWordSpace(4)
t.setHorizScale(120)
t.textLine('Spaced and scaled words')
t.setRise(3)
t.textLine('Risen line')
c.drawText(t)
c.showPage()
c.setFont('Symbol', 14)
c.drawString(10, 250, 'abgdp')
c.setFont('ZapfDingbats', 14)
c.drawString(10, 220, '3456')
c.save()
)");
  int rc = 0;
  Shell(QX_PYTHON3 " " + Quote(script) + " " + Quote(pdf) + " 2>&1", &rc);
  // Stops here when Python or reportlab fails, since the comparisons would otherwise only report a
  // file that does not exist.
  ASSERT_EQ(rc, 0);
  ExpectSameAsMutool(pdf);
  ExpectTextSameAsMutool(pdf, 150);
  ExpectAgreesWithQpdf(pdf);
}

TEST(Trace, CairoFile) {
  // Embedded TrueType subsets, gradients, dashes, clips and an image.
  const std::string pdf = Scratch("cairo.pdf"), script = Scratch("make-cairo.py");
  // Cairo's y runs downwards, unlike PDF's. The image has four bytes a pixel, hence the step of 4
  // with three of them set, and mark_dirty tells cairo that its data was changed directly.
  WriteFile(script, R"(import sys, cairo
s = cairo.PDFSurface(sys.argv[1], 400, 300)
c = cairo.Context(s)
c.set_source_rgb(0.2, 0.4, 0.8); c.rectangle(10, 10, 100, 60); c.fill()
c.set_source_rgb(0.9, 0.1, 0.1); c.set_line_width(3); c.set_dash([5, 2, 1, 2], 1)
c.move_to(120, 10); c.curve_to(160, 80, 200, -20, 240, 60); c.stroke()
c.set_dash([])
c.save(); c.arc(300, 50, 40, 0, 6.283); c.clip()
g = cairo.LinearGradient(260, 10, 340, 90); g.add_color_stop_rgb(0, 1, 1, 0); g.add_color_stop_rgb(1, 0, 0.5, 0)
c.set_source(g); c.paint(); c.restore()
r = cairo.RadialGradient(60, 150, 5, 60, 150, 40); r.add_color_stop_rgb(0, 1, 0, 1); r.add_color_stop_rgb(1, 0, 0, 1)
c.set_source(r); c.rectangle(20, 110, 80, 80); c.fill()
c.set_source_rgb(0, 0, 0)
c.select_font_face('DejaVu Sans', cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
c.set_font_size(16); c.move_to(120, 140); c.show_text('Cairo text, embedded font')
c.select_font_face('DejaVu Serif', cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD)
c.set_font_size(12); c.move_to(120, 170); c.show_text('A second face 0123')
img = cairo.ImageSurface(cairo.FORMAT_RGB24, 16, 8)
data = img.get_data()
for i in range(0, len(data), 4):
    data[i] = (i * 7) % 256; data[i + 1] = (i * 3) % 256; data[i + 2] = 128
img.mark_dirty()
c.save(); c.translate(250, 200); c.scale(4, 4); c.set_source_surface(img, 0, 0); c.paint(); c.restore()
s.finish()
)");
  // Checked before the comparisons, so that a failing script is reported as such.
  int rc = 0;
  Shell(QX_PYTHON3 " " + Quote(script) + " " + Quote(pdf) + " 2>&1", &rc);
  ASSERT_EQ(rc, 0);
  ExpectSameAsMutool(pdf);
  ExpectTextSameAsMutool(pdf, 30);
  ExpectAgreesWithQpdf(pdf);
}

TEST(Trace, Tiff2pdfFaxAndCmykJpegImages) {
  WriteFile(
      Scratch("g4.ps"),
      "%!PS\n<< /PageSize [150 100] >> setpagedevice 10 10 moveto 140 90 lineto 5 setlinewidth stroke showpage\n");
  // Draws the line as a bilevel fax image at 100 dots an inch, which tiff2pdf then wraps into a
  // PDF. A failure here shows up in the return code of tiff2pdf, which finds no input.
  Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffg4 -r100 -sOutputFile=" + Quote(Scratch("g4.tif")) + " " +
        Quote(Scratch("g4.ps")));
  int rc = 0;
  Shell("tiff2pdf -o " + Quote(Scratch("g4.pdf")) + " " + Quote(Scratch("g4.tif")), &rc);
  ASSERT_EQ(rc, 0);
  ExpectSameAsMutool(Scratch("g4.pdf"));
  ExpectAgreesWithQpdf(Scratch("g4.pdf"));
  // A CMYK JPEG (ImageMagick writes Adobe's inverted CMYK) placed twice by a crafted page.
  Shell("convert -size 40x30 gradient:red-blue -colorspace CMYK -quality 90 " + Quote(Scratch("cmyk.jpg")), &rc);
  ASSERT_EQ(rc, 0);
  const std::string jpeg = ReadFile(Scratch("cmyk.jpg"));
  // The JPEG file goes into the stream as it is, with its byte count as /Length. The Decode array
  // runs from 1 to 0 for each of the four inks and so turns the inverted values back.
  const std::string objects =
      "8 0 obj << /Type /XObject /Subtype /Image /Width 40 /Height 30 /BitsPerComponent 8 "
      "/ColorSpace /DeviceCMYK /Decode [1 0 1 0 1 0 1 0] /Filter /DCTDecode /Length " +
      std::to_string(jpeg.size()) + " >> stream\n" + jpeg + "\nendstream endobj\n";
  // The first placement is upright, 120 by 90. The second turns the image by 90 degrees: its x
  // axis points up by 60 and its y axis left by 80, so matrix terms off the diagonal are compared
  // too.
  std::string pdf = CraftedContent("cmyk", "q 120 90 0 0 10 10 cm /J Do Q q 0 60 -80 0 300 150 cm /J Do Q", "", objects,
                                   "/XObject << /J 8 0 R >>");
  ExpectSameAsMutool(pdf);
  ExpectAgreesWithQpdf(pdf);
  PDDoc doc = Open(pdf);
  PDPage page = PDDocAcquirePage(doc, 0);
  PDEContent c = PDPageAcquirePDEContent(page, 0);
  ASSERT_EQ(PDEContentGetNumElems(c), 2);
  // The stream length counts decoded bytes: 40 by 30 pixels of four inks are 4800, whatever the
  // size of the JPEG.
  EXPECT_EQ(CosStreamLength(PDEXObjectGetCosObj(PDEContentGetElem(c, 0))), 40 * 30 * 4);
  PDPageReleasePDEContent(page, 0);
  PDPageRelease(page);
  PDDocClose(doc);
}

TEST(Trace, PageOfAMillionOperators) {
  std::string content;
  // Each round writes seven operators (q, w, m, l, RG, S, Q), and every fiftieth adds rg, re and
  // f. The step adds the count of the round just written, because ops is updated before i. Fifty
  // rounds make 353 operators, so it takes about 141 600 rounds.
  for (int i = 0, ops = 0; ops < 1'000'000; ops += 7 + (i % 50 == 0 ? 3 : 0), ++i) {
    // Consecutive lines lie side by side, 500 to a row, so neighbouring events differ and a
    // skipped one is noticed.
    const int x = i % 500, y = (i / 500) % 700;
    content +=
        "q " + std::to_string(i % 7 + 1) + " w " + std::to_string(x) + " " + std::to_string(y) + " m " +
        std::to_string(x + 5) + " " + std::to_string(y + 3) + " l 0." + std::to_string(i % 10) + " 0 0 RG S " +
        (i % 50 == 0 ? "0 0 1 rg " + std::to_string(x) + " " + std::to_string(y) + " 2 2 re f " : std::string()) +
        "Q\n";
  }
  const std::string pdf = CraftedContent("million", content, "");
  // ExpectSameAsMutool needs equal event counts first, so one lost operator in the million is
  // enough to fail.
  ExpectSameAsMutool(pdf);
  ExpectAgreesWithQpdf(pdf);
}

TEST(Trace, CompositeFontCodesSplitByTheirCMap) {
  // A predefined CMap of one- and two-byte codes (90ms-RKSJ-H from the CMap folder), and an
  // embedded CMap with its own code space, CID ranges and characters; widths by CID from /W,
  // word spacing on the one-byte code 32 only. Glyph origins against mutool.
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Test-H def /CMapType 1 def\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> def\n"
      "2 begincodespacerange <00> <7F> <8000> <9FFF> endcodespacerange\n"
      "2 begincidrange <20> <7E> 1 <8140> <81FF> 633 endcidrange\n"
      "1 begincidchar <9000> 5000 endcidchar\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end\n";
  const std::string objects =
      "8 0 obj << /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light /Encoding /90ms-RKSJ-H /DescendantFonts [10 0 R] "
      ">> endobj\n"
      "9 0 obj << /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light /Encoding 11 0 R /DescendantFonts [10 0 R] >> "
      "endobj\n"
      "10 0 obj << /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor 12 0 R /DW 1000 /W [1 95 500 633 [300 400 700] 5000 [250]] "
      ">> endobj\n"
      "11 0 obj << /Type /CMap /CMapName /Test-H /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 "
      ">> "
      "/Length " +
      std::to_string(cmap.size()) + " >> stream\n" + cmap +
      "\nendstream endobj\n"
      "12 0 obj << /Type /FontDescriptor /FontName /Ryumin-Light /Flags 6 /FontBBox [0 -200 1000 900] /ItalicAngle 0 "
      "/Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >> endobj\n";
  // The octal escapes are code bytes. In J2, \\201\\100 is 8140 and maps to CID 633, \\201\\102 to
  // 635 and \\220\\000 to 5000, with widths 300, 700 and 250. The bytes \\240 and \\377 start no
  // code in the embedded CMap's ranges, so they test that the text after them still falls in
  // place.
  const std::string page =
      "BT /J1 12 Tf 10 200 Td (AB \\202\\240\\202\\242C) Tj 2 Tw (a b) Tj ET "
      "BT /J2 10 Tf 10 150 Td (xy\\201\\100\\201\\102\\220\\000z \\240) Tj 3 Tc (\\201\\101q\\240z\\377\\377z) Tj ET";
  const std::string pdf = CraftedContent("cmaps", page, "", objects, "/Font << /J1 8 0 R /J2 9 0 R >>");
  // Only run starts are compared. A code split wrongly changes the width of its run and with it
  // the start of the following one, or the glyph count.
  ExpectTextSameAsMutool(pdf, 15);
}

TEST(Content, FontsAndPatternsAreObjectsOfTheirDocument) {
  // Helvetica without /Widths takes the URW font's advances: its AFM file is the peer (codes of
  // the standard encoding). Two runs and two fills share one font and one pattern object.
  const std::string objects =
      "8 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\n"
      "9 0 obj << /PatternType 2 /Shading 7 0 R >> endobj\n"
      "10 0 obj << /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /a 11 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
      "/Widths [500] /Resources << /ProcSet [/PDF] >> >> endobj\n"
      "11 0 obj << /Length 24 >> stream\n500 0 d0 0 0 500 500 re f\nendstream endobj\n";
  // Two runs in H and one in T3 make one text element, and the two fills with P1 follow it, which
  // gives the three elements asserted below.
  const std::string page =
      "BT /H 10 Tf (AB) Tj (CD) Tj /T3 10 Tf (a) Tj ET /Pattern cs /P1 scn 0 0 5 5 re f 9 9 5 5 re f";
  const std::string pdf =
      CraftedContent("objects", page, "", objects, "/Font << /H 8 0 R /T3 10 0 R >> /Pattern << /P1 9 0 R >>");
  PDDoc doc = Open(pdf);
  PDPage pg = PDDocAcquirePage(doc, 0);
  PDEContent c = PDPageAcquirePDEContent(pg, 0);
  EXPECT_EQ(PDEObjectGetType(c), kPDEContent);
  ASSERT_EQ(PDEContentGetNumElems(c), 3);
  PDEText text = PDEContentGetElem(c, 0);
  PDEFont font = PDETextGetRunPDEFont(text, 0);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(PDEObjectGetType(font), kPDEFont);
  EXPECT_EQ(PDETextGetRunPDEFont(text, 1), font);
  // Making a font from the run's Cos object finds the one already in use. That reference is
  // released, while the handles from PDETextGetRunPDEFont are not.
  PDEFont again = PDEFontCreateFromCosObj(PDETextGetRunFont(text, 1));
  EXPECT_EQ(again, font);
  PDERelease(again);
  PDEFontAttrs attrs;
  PDEFontGetAttrs(font, &attrs);
  EXPECT_STREQ(ASAtomGetString(attrs.name), "Helvetica");
  EXPECT_STREQ(ASAtomGetString(attrs.type), "Type1");
  EXPECT_FALSE(attrs.composite);
  EXPECT_FALSE(attrs.embedded);
  ASInt16 widths[256];
  ASSERT_TRUE(PDEFontGetWidths(font, widths));
  std::istringstream afm(ReadFile("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm"));
  int checked = 0;
  for (std::string line; std::getline(afm, line);) {
    int code = -1, wx = 0;
    // Takes lines such as "C 65 ; WX 667". Glyphs outside the encoding have the code -1 there and
    // are passed over, as are lines of any other form.
    if (std::sscanf(line.c_str(), "C %d ; WX %d", &code, &wx) == 2 && code >= 0 && code < 256) {
      EXPECT_EQ(widths[code], wx) << "code " << code;
      ++checked;
    }
  }
  // Without the AFM file the loop would check nothing, so a minimum of compared codes is required.
  EXPECT_GT(checked, 140);
  // Without resources of its own, a font's glyphs use the page's.
  EXPECT_TRUE(CosObjEqual(PDETextGetRunResources(text, 0), PDPageGetResources(pg)));
  ASSERT_EQ(PDETextGetNumRuns(text), 3);
  EXPECT_TRUE(
      CosObjEqual(PDETextGetRunResources(text, 2), CosDictGetKeyString(PDETextGetRunFont(text, 2), "Resources")));
  // The run after AB starts where the AFM widths put it.
  double tm[6];
  PDETextGetRunTextMatrix(text, 1, tm);
  // The text starts at x = 0, and a width in thousandths at size 10 is the width divided by 100.
  EXPECT_NEAR(tm[4], (widths['A'] + widths['B']) / 100.0, 1e-9);
  PDEGraphicState a, b;
  PDEElementGetGState(PDEContentGetElem(c, 1), &a);
  PDEElementGetGState(PDEContentGetElem(c, 2), &b);
  EXPECT_EQ(PDEObjectGetType(a.fillColorSpace), kPDEColorSpace);
  // The pattern object is found through the document, which is what lets two separate fills arrive
  // at the same one.
  PDEPattern pattern = PDEColorValueGetPattern(doc, a.fillColorValue);
  ASSERT_NE(pattern, nullptr);
  EXPECT_EQ(PDEObjectGetType(pattern), kPDEPattern);
  EXPECT_EQ(PDEColorValueGetPattern(doc, b.fillColorValue), pattern);
  EXPECT_EQ(PDEPatternGetType(pattern), 2);
  EXPECT_TRUE(CosObjEqual(PDEPatternGetCosObj(pattern), a.fillColorValue.pattern));
  // Fonts and patterns are no elements.
  double m[6];
  // A font and a pattern are objects with a type, but have neither matrix nor clip. Calls meant
  // for elements have to refuse them by that type.
  EXPECT_EQ(ErrorNumberOf(pdfl::Guard([&] { PDEElementGetMatrixDouble(font, m); })), pdfl::kErrBadArgument);
  EXPECT_EQ(ErrorNumberOf(pdfl::Guard([&] { PDEElementGetClip(pattern); })), pdfl::kErrBadArgument);
  PDPageReleasePDEContent(pg, 0);
  PDPageRelease(pg);
  PDDocClose(doc);
}

TEST(Trace, VerticalCompositeFontAdvancesDown) {
  // Identity-V with /W2 for two CIDs and /DW2 for the rest; mutool gives each glyph's origin
  // less its position vector (vx, vy), which the test adds back: vx is half the width.
  const std::string objects =
      "8 0 obj << /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light /Encoding /Identity-V /DescendantFonts [10 0 R] "
      ">> endobj\n"
      "10 0 obj << /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor 12 0 R /DW 1000 /W [5 [600]] /DW2 [880 -1000] "
      "/W2 [5 [-500 300 800] 6 6 -700 500 880] >> endobj\n"
      "12 0 obj << /Type /FontDescriptor /FontName /Ryumin-Light /Flags 6 /FontBBox [0 -200 1000 900] /ItalicAngle 0 "
      "/Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >> endobj\n";
  const std::string page = "BT /V 10 Tf 100 250 Td <00050006000700050008> Tj 2 Tc <0007> Tj [<0006> 300 <0005>] TJ ET";
  const std::string pdf = CraftedContent("vertical", page, "", objects, "/Font << /V 8 0 R >>");
  std::vector<std::string> peer;
  for (const std::string& line : Lines(Shell("mutool trace " + Quote(pdf) + " 2>/dev/null | " QX_PYTHON3 " " +
                                             Quote(std::string(PDFLIB_TEST_DIR) + "/mutool_events.py") + " glyphs")))
    peer.push_back(line);
  // The eight glyphs match the list of CIDs below, which is indexed along with them.
  ASSERT_EQ(peer.size(), 8u);
  // The CIDs shown and their position vectors (vx = w1x / 2 unless /W2 gives it; vy).
  const int cids[] = {5, 6, 7, 5, 8, 7, 6, 5};
  // The position vector (vx, vy) of a CID in thousandths: for 5 and 6 from /W2, for the others
  // half the width of 1000 and the 880 of /DW2.
  auto vector = [](int cid) -> std::pair<double, double> {
    if (cid == 5) return {300, 800};
    if (cid == 6) return {500, 880};
    return {500, 880};  // DW2's vy, half of DW
  };
  PDDoc doc = Open(pdf);
  PDPage pg = PDDocAcquirePage(doc, 0);
  PDEContent c = PDPageAcquirePDEContent(pg, 0);
  PDEText text = PDEContentGetElem(c, 0);
  // One run from each Tj and one from each string of the TJ array: 5, 1, 1 and 1 codes.
  ASSERT_EQ(PDETextGetNumRuns(text), 4);
  std::size_t g = 0;
  for (ASInt32 r = 0; r < PDETextGetNumRuns(text); ++r) {
    double tm[6];
    PDETextGetRunTextMatrix(text, r, tm);
    const auto [vx, vy] = vector(cids[g]);
    // A thousandth at size 10 is a hundredth of a unit. The first run starts at (100, 250) with
    // CID 5, so mutool's origin is (97, 242). Its codes advance by 500 + 700 + 1000 + 500 + 1000 =
    // 3700, which puts the second run at y = 213.
    const double o[2] = {tm[4] - vx / 100, tm[5] - vy / 100};
    EXPECT_TRUE(Same(Nums(o, 2), peer[g])) << "run " << r << ": ours " << Nums(o, 2) << ", mutool " << peer[g];
    g += static_cast<std::size_t>(PDETextGetRunNumChars(text, r));
  }
  EXPECT_EQ(g, peer.size());
  PDPageReleasePDEContent(pg, 0);
  PDPageRelease(pg);
  PDDocClose(doc);
}

// Inline image data may hold "EI" without white space before it (ASCII85 data does, as in
// "...AEI%..."): the data runs to the "EI" after white space, as MuPDF reads it.
TEST(Content, InlineImageDataKeepsAnEiWithoutWhiteSpaceBeforeIt) {
  // Six gray pixels of 8 bits are the six bytes AEI%kt. Stopping at the first EI would leave one
  // byte of data, and the percent sign after it would start a comment in the content.
  const std::string page = "q 10 0 0 10 0 0 cm BI /W 6 /H 1 /CS /G /BPC 8 ID\nAEI%kt\nEI Q\n";
  const std::string path = Scratch("inline_ei.pdf");
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  // Numbers the objects from 1 in the order of the calls, and notes the offset before anything is
  // written, so that it points at the object's number.
  auto object = [&](const std::string& body) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>");
  object("<< /Length " + std::to_string(page.size()) + " >>\nstream\n" + page + "\nendstream");
  // Taken before the table is added, as startxref has to point at the word xref.
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 5\n0000000000 65535 f \n";
  for (std::size_t o : offsets) {
    char line[32];
    // An xref entry is exactly 20 bytes: ten digits, a space, five digits, a space, the letter n,
    // a space and the line break. Readers find entries by this fixed size.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer << /Root 1 0 R /Size 5 >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  WriteFile(path, pdf);
  PDDoc doc = Open(path);
  ASSERT_NE(doc, nullptr);
  PDPage p = PDDocAcquirePage(doc, 0);
  PDEContent c = PDPageAcquirePDEContent(p, 0);
  PDEImage im = nullptr;
  for (int i = 0; i < PDEContentGetNumElems(c); ++i)
    if (PDEObjectGetType(reinterpret_cast<PDEObject>(PDEContentGetElem(c, i))) == kPDEImage)
      im = reinterpret_cast<PDEImage>(PDEContentGetElem(c, i));
  ASSERT_NE(im, nullptr);
  // The line break before the last EI is a separator and not counted as data.
  ASSERT_EQ(PDEImageGetInlineData(im, nullptr, 0), 6);
  char data[6];
  PDEImageGetInlineData(im, data, 6);
  EXPECT_EQ(std::string(data, 6), "AEI%kt");
  PDPageReleasePDEContent(p, 0);
  PDPageRelease(p);
  PDDocClose(doc);
}

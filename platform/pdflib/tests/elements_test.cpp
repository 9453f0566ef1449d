// Element boxes against mutool's bounding boxes, element optional content, shading matrices,
// forms made of their objects, the optional-content configuration and cabinets.
#include <algorithm>
#include <cmath>
#include <sstream>

#include "pdflib/pde.h"
#include "pdflib/pdoc.h"
#include "pdflib_test_util.h"

using namespace pdflibtest;
using pdfl::ErrorNumberOf;

namespace {

PDDoc Open(const std::string& path) {
  ASPathName p = ASFileSysCreatePathName(nullptr, ASAtomFromString("Cstring"), path.c_str(), nullptr);
  PDDoc doc = PDDocOpenEx(p, nullptr, nullptr, nullptr, false);
  ASFileSysReleasePath(nullptr, p);
  return doc;
}

std::string MakePdf(const std::string& name, const std::vector<std::string>& objects) {
  std::string out = "%PDF-1.6\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj " + objects[i] + " endobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t o : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer << /Root 1 0 R /Size " + std::to_string(objects.size() + 1) + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  const std::string pdf = Scratch(name + ".pdf");
  WriteFile(pdf, out);
  return pdf;
}

std::string Stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >> stream\n" + data + "\nendstream";
}

struct Rect {
  double l, b, r, t;
};
Rect Of(const ASFixedRect& f) {
  return {ASFixedToFloat(f.left), ASFixedToFloat(f.bottom), ASFixedToFloat(f.right), ASFixedToFloat(f.top)};
}

// The box mutool's bbox device gives of a page's painting, in PDF space (its device space is
// flipped at the page height).
Rect MutoolBox(const std::string& pdf, double pageHeight) {
  const std::string out = Shell("mutool draw -F bbox -o - " + Quote(pdf) + " 1 2>/dev/null");
  const auto at = out.find("<page bbox=\"");
  Rect r{0, 0, 0, 0};
  if (at == std::string::npos) return r;
  std::istringstream nums(out.substr(at + 12));
  double x0, y0, x1, y1;
  if (nums >> x0 >> y0 >> x1 >> y1) r = {x0, pageHeight - y1, x1, pageHeight - y0};
  return r;
}

}  // namespace

TEST(Elements, BoxesOfPathsImagesFormsAndShadingsAgreeWithMutool) {
  // Elements whose boxes are exact (no curves, no stroke width): mutool's bbox device gives
  // the same rectangles, rounded out to whole units.
  // Each element alone on a page: mutool's page box is the element's.
  const std::vector<std::string> lines = {"0 0 1 rg 10 20 30 40 re f", "q 1 0 0 1 50 5 cm 0 0 m 20 0 l 20 10 l h f Q",
                                          "q 40 0 0 20 100 100 cm /Im Do Q", "q 0.5 0 0 0.5 150 10 cm /Fm Do Q",
                                          "q 1 0 0 1 10 150 cm /Sh sh Q"};
  auto file = [](const std::string& name, const std::string& page) {
    return MakePdf(
        name,
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << /XObject << /Im 5 0 R /Fm "
         "6 0 R >> "
         "/Shading << /Sh 7 0 R >> >> >>",
         Stream("", page),
         Stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray", "x"),
         Stream("/Type /XObject /Subtype /Form /BBox [0 0 80 60] /Matrix [1 0 0 1 20 20]", "0 0 80 60 re f"),
         "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /BBox [0 0 100 50] "
         "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>"});
  };
  std::vector<Rect> peer;
  std::string all;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    peer.push_back(MutoolBox(file("box" + std::to_string(i), lines[i]), 300));
    all += lines[i] + "\n";
  }
  PDDoc doc = Open(file("boxes", all));
  PDPage pg = PDDocAcquirePage(doc, 0);
  PDEContent c = PDPageAcquirePDEContent(pg, 0);
  ASSERT_EQ(PDEContentGetNumElems(c), 5);
  for (ASInt32 i = 0; i < 5; ++i) {
    ASFixedRect f;
    ASSERT_TRUE(PDEElementGetBBox(PDEContentGetElem(c, i), &f)) << i;
    const Rect ours = Of(f), theirs = peer[static_cast<std::size_t>(i)];
    EXPECT_NEAR(ours.l, theirs.l, 1) << i;
    EXPECT_NEAR(ours.b, theirs.b, 1) << i;
    EXPECT_NEAR(ours.r, theirs.r, 1) << i;
    EXPECT_NEAR(ours.t, theirs.t, 1) << i;
  }
  // The exact values where rounding would hide an error.
  ASFixedRect f;
  PDEElementGetBBox(PDEContentGetElem(c, 3), &f);  // (20,20)-(100,80) halved, at (150,10)
  EXPECT_DOUBLE_EQ(Of(f).l, 160);
  EXPECT_DOUBLE_EQ(Of(f).t, 50);
  // The shading's matrix is its CTM.
  ASFixedMatrix m;
  PDEShadingGetMatrix(PDEContentGetElem(c, 4), &m);
  EXPECT_EQ(m.h, 10 * fixedOne);
  EXPECT_EQ(m.v, 150 * fixedOne);
  EXPECT_EQ(ErrorNumberOf(pdfl::Guard([&] { PDEShadingGetMatrix(PDEContentGetElem(c, 0), &m); })),
            pdfl::kErrBadArgument);
  PDPageReleasePDEContent(pg, 0);
  PDPageRelease(pg);
  PDDocClose(doc);
}

TEST(Elements, TextRunBoxesSpanTheirGlyphs) {
  // Helvetica from the standard set: advances by its widths, height by the descriptor's box.
  const std::string page = "BT /F 20 Tf 10 100 Td (AB) Tj ( C) Tj 0 -30 Td 3 Ts (A) Tj ET";
  const std::string pdf = MakePdf(
      "runs",
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << /Font << /F 5 0 R >> >> >>",
       Stream("", page),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 67 /Widths [278 0 0 0 0 0 0 0 0 0 "
       "0 0 0 0 0 0 "
       "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 667 667 722] /FontDescriptor 6 0 R >>",
       "<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 /FontBBox [-166 -225 1000 931] /Ascent 718 /Descent "
       "-207 "
       "/ItalicAngle 0 /StemV 88 /CapHeight 718 >>"});
  PDDoc doc = Open(pdf);
  PDPage pg = PDDocAcquirePage(doc, 0);
  PDEContent c = PDPageAcquirePDEContent(pg, 0);
  ASSERT_EQ(PDEContentGetNumElems(c), 1);
  PDEText t = PDEContentGetElem(c, 0);
  ASSERT_EQ(PDETextGetNumRuns(t), 3);
  ASFixedRect f;
  ASSERT_TRUE(PDETextGetRunBBox(t, 0, &f));
  EXPECT_NEAR(Of(f).l, 10, 1e-3);
  EXPECT_NEAR(Of(f).r, 10 + (667 + 667) * 0.02, 1e-3);
  EXPECT_NEAR(Of(f).b, 100 - 225 * 0.02, 1e-3);
  EXPECT_NEAR(Of(f).t, 100 + 931 * 0.02, 1e-3);
  ASSERT_TRUE(PDETextGetRunBBox(t, 1, &f));  // starts where the first ends
  EXPECT_NEAR(Of(f).l, 10 + 1334 * 0.02, 1e-3);
  EXPECT_NEAR(Of(f).r, 10 + (1334 + 278 + 722) * 0.02, 1e-3);
  ASSERT_TRUE(PDETextGetRunBBox(t, 2, &f));  // the next line, raised by the rise
  EXPECT_NEAR(Of(f).b, 70 + 3 - 225 * 0.02, 1e-3);
  // The element's box is the union of its runs.
  ASSERT_TRUE(PDEElementGetBBox(t, &f));
  EXPECT_NEAR(Of(f).l, 10, 1e-3);
  EXPECT_NEAR(Of(f).b, 73 - 4.5, 1e-3);
  EXPECT_NEAR(Of(f).r, 10 + 2334 * 0.02, 1e-3);
  EXPECT_NEAR(Of(f).t, 100 + 931 * 0.02, 1e-3);
  PDPageReleasePDEContent(pg, 0);
  PDPageRelease(pg);
  PDDocClose(doc);
}

TEST(Elements, OptionalContentOfElementsAndTheDocumentsConfiguration) {
  const std::string page = "/OC /Off BDC 0 0 5 5 re f EMC /OC /On BDC 0 0 5 5 re f EMC /X Do /Y Do 0 0 1 1 re f";
  const std::string pdf = MakePdf(
      "oc",
      {"<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R 6 0 R] /D << /Name (Print set) /BaseState /ON "
       "/OFF [5 0 R] /Locked [6 0 R] /Intent [/Design /View] >> >> >>",
       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources << /Properties << /Off 5 0 R "
       "/On 6 0 R >> "
       "/XObject << /X 7 0 R /Y 8 0 R >> >> >>",
       Stream("", page), "<< /Type /OCG /Name (Hidden) >>", "<< /Type /OCG /Name (Shown) >>",
       Stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /OC << /Type /OCMD /OCGs [5 0 R 6 0 R] /P /AllOn >>",
              "0 0 1 1 re f"),
       Stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray /OC 6 0 R",
              "x")});
  PDDoc doc = Open(pdf);
  PDOCContext ctx = PDDocGetOCContext(doc);
  PDPage pg = PDDocAcquirePage(doc, 0);
  PDEContent c = PDPageAcquirePDEContent(pg, 0);
  ASSERT_EQ(PDEContentGetNumElems(c), 5);
  const bool visible[] = {false, true, false, true, true};
  const bool hasOC[] = {true, true, true, true, false};
  for (ASInt32 i = 0; i < 5; ++i) {
    PDEElement e = PDEContentGetElem(c, i);
    EXPECT_EQ(!CosObjIsNull(PDEElementGetOC(e)), hasOC[i]) << i;
    EXPECT_EQ(PDEElementIsVisible(e, ctx), visible[i]) << i;
  }
  // The elements inside a container have no optional content of their own.
  EXPECT_TRUE(CosObjIsNull(PDEElementGetOC(PDEContentGetElem(PDEContainerGetContent(PDEContentGetElem(c, 0)), 0))));
  PDOCConfig config = PDDocGetOCConfig(doc);
  ASSERT_EQ(CosObjGetType(config), CosDict);
  ASText name = PDOCConfigGetName(config);
  char* utf8 = ASTextGetUTF8Copy(name);
  EXPECT_STREQ(utf8, "Print set");
  ASfree(utf8);
  ASTextDestroy(name);
  EXPECT_STREQ(ASAtomGetString(PDOCConfigGetBaseState(config)), "ON");
  EXPECT_STREQ(ASAtomGetString(PDOCConfigGetIntent(config)), "Design");
  std::vector<std::string> locked;
  PDOCConfigEnumLocked(
      config,
      [](PDOCG g, void* data) {
        ASText n = PDOCGGetName(g);
        char* s = ASTextGetUTF8Copy(n);
        static_cast<std::vector<std::string>*>(data)->push_back(s);
        ASfree(s);
        ASTextDestroy(n);
        return true;
      },
      &locked);
  EXPECT_EQ(locked, std::vector<std::string>{"Shown"});
  CosObj hidden = CosDocGetObjByID(doc, 5, 0), shown = CosDocGetObjByID(doc, 6, 0);
  EXPECT_FALSE(PDOCConfigIsOCGLocked(config, hidden));
  EXPECT_TRUE(PDOCConfigIsOCGLocked(config, shown));
  bool on = true;
  EXPECT_TRUE(PDOCConfigGetOCGState(config, hidden, &on));
  EXPECT_FALSE(on);
  EXPECT_TRUE(PDOCConfigGetOCGState(config, shown, &on));  // by the base state
  EXPECT_TRUE(on);
  EXPECT_FALSE(PDOCConfigGetOCGState(config, CosNewNull(), &on));
  PDPageReleasePDEContent(pg, 0);
  PDPageRelease(pg);
  // A document without optional content has no configuration.
  const std::string plain =
      MakePdf("plain", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1 1] >>"});
  PDDoc other = Open(plain);
  EXPECT_TRUE(CosObjIsNull(PDDocGetOCConfig(other)));
  PDDocClose(other);
  PDDocClose(doc);
}

TEST(Elements, FormsMadeOfTheirObjects) {
  // A widget appearance read as a form with the page's resources (it has none of its own).
  const std::string pdf = MakePdf(
      "forms",
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /ColorSpace << /S [/Separation /Gold "
       "/DeviceCMYK 6 0 R] >> >> >>",
       Stream("/Type /XObject /Subtype /Form /BBox [0 0 20 10] /Matrix [2 0 0 2 0 0]", "/S cs 0.5 sc 0 0 20 10 re f"),
       "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.2 1 0] /N 1 >>"});
  PDDoc doc = Open(pdf);
  CosObj x = CosDocGetObjByID(doc, 4, 0);
  CosObj res = CosDictGetKeyString(CosDocGetObjByID(doc, 3, 0), "Resources");
  ASFixedMatrix at{fixedOne, 0, 0, fixedOne, 30 * fixedOne, 40 * fixedOne};
  PDEForm f = PDEFormCreateFromCosObj(&x, &res, &at);
  EXPECT_EQ(PDEObjectGetType(f), kPDEForm);
  ASFixedMatrix m;
  PDEFormGetMatrix(f, &m);
  EXPECT_EQ(m.a, 2 * fixedOne);
  PDEElementGetMatrix(f, &m);
  EXPECT_EQ(m.h, 30 * fixedOne);
  PDEContent c = PDEFormGetContent(f);
  ASSERT_EQ(PDEContentGetNumElems(c), 1);
  EXPECT_TRUE(PDEContentGetErrors(c).empty());
  PDEGraphicState gs;
  ASSERT_TRUE(PDEElementGetGState(PDEContentGetElem(c, 0), &gs));
  EXPECT_STREQ(ASAtomGetString(PDEColorSpaceGetName(gs.fillColorSpace)), "Separation");
  ASFixedRect box;
  ASSERT_TRUE(PDEElementGetBBox(f, &box));  // /BBox through /Matrix and the placement
  EXPECT_EQ(box.right, 70 * fixedOne);
  EXPECT_EQ(box.top, 60 * fixedOne);
  PDERelease(f);
  // Without the page's resources the colour space is missing: an error of the content.
  f = PDEFormCreateFromCosObj(&x, nullptr, nullptr);
  ASSERT_EQ(PDEContentGetErrors(PDEFormGetContent(f)).size(), 1u);
  PDERelease(f);
  CosObj notForm = CosDocGetObjByID(doc, 6, 0);
  EXPECT_EQ(ErrorNumberOf(pdfl::Guard([&] { PDEFormCreateFromCosObj(&notForm, nullptr, nullptr); })),
            pdfl::kErrBadObject);
  PDDocClose(doc);
}

TEST(Elements, CabinetsHoldTheDrawingSwitches) {
  ASCab cab = ASCabNew();
  for (const char* key : {"UseAnnotFaces", "SmoothText", "SmoothLineArt", "SmoothImage"}) ASCabPutBool(cab, key, true);
  EXPECT_EQ(ASCabNumEntries(cab), 4);
  EXPECT_TRUE(ASCabGetBool(cab, "SmoothText", false));
  ASCabPutBool(cab, "SmoothText", false);  // replaces
  EXPECT_FALSE(ASCabGetBool(cab, "SmoothText", true));
  EXPECT_EQ(ASCabNumEntries(cab), 4);
  EXPECT_TRUE(ASCabGetBool(cab, "Missing", true));
  ASCabPutInt(cab, "Level", 3);
  EXPECT_EQ(ASCabGetInt(cab, "Level", 0), 3);
  EXPECT_TRUE(ASCabGetBool(cab, "Level", true));  // another kind: the fallback
  EXPECT_TRUE(ASCabKnown(cab, "Level"));
  EXPECT_EQ(ErrorNumberOf(pdfl::Guard([&] { ASCabPutBool(cab, nullptr, true); })), pdfl::kErrBadArgument);
  ASCabDestroy(cab);
}

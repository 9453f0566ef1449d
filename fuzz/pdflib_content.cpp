// Fuzz target: page content read by the PDF library's content interpreter, against a small
// document whose resources hold a form (drawing itself), colour spaces, an ExtGState, a
// shading, a pattern and properties; every element is walked, clips and forms included.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pdflib/pde.h"

namespace {

const char kDoc[] =
    "%PDF-1.6\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
    "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
    "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources 4 0 R >> endobj\n"
    "4 0 obj << /XObject << /F 5 0 R /I 6 0 R >> /ColorSpace << /S [/Separation /Spot /DeviceCMYK << /FunctionType 2 "
    "/Domain [0 1] /C0 [0 0 0 0] /C1 [1 0 0 0] /N 1 >>] /N [/DeviceN [/A /B] /DeviceRGB 7 0 R] /P [/Pattern /DeviceRGB] "
    "/X [/Indexed /DeviceRGB 1 <000000FFFFFF>] /R /DeviceRGB >> /ExtGState << /G << /LW 3 /D [[2 1] 0] /SMask /None >> >> "
    "/Shading << /Sh << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Function << /FunctionType 2 "
    "/Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >> >> /Properties << /P1 << /Type /OCG /Name (L) >> >> "
    "/Font << /T << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> /C << /Type /Font /Subtype /Type0 "
    "/BaseFont /Ryumin-Light /Encoding /90ms-RKSJ-H /DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 "
    "/BaseFont /Ryumin-Light /W [1 [500 600] 100 200 700] /DW2 [880 -1000] >>] >> >> >> endobj\n"
    "5 0 obj << /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources 4 0 R /Length 22 >> stream\n"
    "0 0 m 1 1 l S /F Do q Q\nendstream endobj\n"
    "6 0 obj << /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray /Length 1 >> stream\n"
    "A\nendstream endobj\n"
    "7 0 obj << /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] /Length 11 >> stream\n{ pop dup }\nendstream endobj\n"
    "trailer << /Root 1 0 R /Size 8 >>\n%%EOF\n";

void Walk(PDEContent c, int depth) {
  if (!c || depth > 80) return;
  for (ASInt32 i = 0; i < PDEContentGetNumElems(c); ++i) {
    PDEElement e = PDEContentGetElem(c, i);
    PDEGraphicState gs;
    if (PDEElementGetGState(e, &gs) && gs.fillColorSpace) PDEColorSpaceGetNumComps(gs.fillColorSpace);
    PDEClip clip = PDEElementGetClip(e);
    for (ASInt32 k = 0; k < PDEClipGetNumElems(clip); ++k) PDEPathGetData(PDEClipGetElem(clip, k), nullptr, 0);
    switch (PDEObjectGetType(e)) {
      case kPDEPath: {
        float buf[64];
        PDEPathGetData(e, buf, 64);
        break;
      }
      case kPDEForm: Walk(PDEFormGetContent(e), depth + 1); break;
      case kPDEContainer: Walk(PDEContainerGetContent(e), depth + 1); break;
      case kPDEText:
        for (ASInt32 r = 0; r < PDETextGetNumRuns(e); ++r) {
          PDETextGetRunText(e, r, nullptr, 0);
          if (PDEFont font = PDETextGetRunPDEFont(e, r)) {
            ASInt16 widths[256];
            PDEFontGetWidths(font, widths);
          }
        }
        break;
      case kPDEImage:
        PDEImageGetInlineData(e, nullptr, 0);
        pdfl::Guard([&] {
          PDEImageAttrs a;
          PDEImageGetAttrs(e, &a);
          PDEImageGetColorSpace(e);
          PDEImageGetNumFilters(e);
        });
        break;
      default: break;
    }
    // Boxes and optional content of every element (a refusal ends only this element).
    pdfl::Guard([&] {
      ASFixedRect box;
      PDEElementGetBBox(e, &box);
      PDEElementGetOC(e);
    });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static PDDoc doc = PDDocOpenFromMemory(kDoc, sizeof kDoc - 1, nullptr, nullptr, true);
  PDEContent content = nullptr;
  pdfl::Guard([&] {
    PDPage page = PDDocAcquirePage(doc, 0);
    CosObj res = PDPageGetResources(page);
    PDPageRelease(page);
    content = PDEContentCreateFromBytes(PDDocGetCosDoc(doc), data, size, res);
  });
  if (!content) return 0;
  pdfl::Guard([&] { Walk(content, 0); });
  PDERelease(content);
  return 0;
}

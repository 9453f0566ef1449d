// Fuzz target: PDF documents opened by the PDF library from memory (with and without repair,
// with a password callback), every page's boxes, rotation, labels, annotations, the document
// information and identifier, the page's inks, and a bounded walk over the page objects with their streams
// decoded under a small limit.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pdflib/pdfl.h"
#include "pdflib/pdinks.h"

namespace {

bool TryPassword(PDDoc doc, void*) { return PDDocAuthorize(doc, pdPermOpen, "user") & pdPermOpen; }

void Walk(CosObj obj, int depth, int& budget) {
  if (depth > 6 || --budget < 0) return;
  switch (CosObjGetType(obj)) {
    case CosDict:
    case CosStream: {
      if (CosObjGetType(obj) == CosStream) {
        ASStm stm = nullptr;
        pdfl::Guard([&] { stm = CosStreamOpenStm(obj, cosOpenFiltered); });
        char buf[256];
        while (stm && ASStmRead(buf, 1, sizeof buf, stm) > 0) {
        }
        ASStmClose(stm);
      }
      struct Ctx {
        int depth;
        int* budget;
      } ctx{depth, &budget};
      CosObjEnum(obj, [](CosObj key, CosObj value, void* data) {
        auto* c = static_cast<Ctx*>(data);
        if (ASAtomGetString(CosNameValue(key)) == std::string("Parent")) return true;
        Walk(value, c->depth + 1, *c->budget);
        return *c->budget > 0;
      }, &ctx);
      break;
    }
    case CosArray:
      for (ASInt32 i = 0; i < CosArrayLength(obj) && budget > 0; ++i) Walk(CosArrayGet(obj, i), depth + 1, budget);
      break;
    case CosString: {
      ASInt32 n = 0;
      const char* s = CosStringValue(obj, &n);
      ASTextDestroy(ASTextFromPDText(s, n));
      break;
    }
    case CosName: CosNameValue(obj); break;
    case CosInteger: CosIntegerValue(obj); break;
    case CosFixed: CosFixedValue(obj); break;
    default: break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool repair = data[0] & 1;
  pdfl::SetDecodeLimit(1 << 20);
  PDDoc doc = nullptr;
  if (pdfl::Guard([&] { doc = PDDocOpenFromMemory(data + 1, size - 1, TryPassword, nullptr, repair); }) != 0) return 0;
  pdfl::Guard([&] {
    ASInt16 major, minor;
    PDDocGetVersion(doc, &major, &minor);
    char buf[64];
    PDDocGetInfo(doc, "Creator", buf, sizeof buf);
    PDDocGetID(doc, 0, buf, sizeof buf);
    PDDocPermRequest(doc, 1, 21, nullptr);
  });
  const ASInt32 pages = PDDocGetNumPages(doc);
  int budget = 20000;
  for (ASInt32 i = 0; i < pages && i < 64; ++i) {
    pdfl::Guard([&] {
      PDPage page = PDDocAcquirePage(doc, i);
      ASFixedRect r;
      PDPageGetMediaBox(page, &r);
      for (const char* box : {"CropBox", "BleedBox", "TrimBox", "ArtBox"}) PDPageGetBox(page, ASAtomFromString(box), &r);
      PDPageGetRotate(page);
      PDPageGetUserUnitSize(page);
      ASTextDestroy(PDDocGetLabelForPageNum(doc, i));
      for (ASInt32 a = 0; a < PDPageGetNumAnnots(page) && a < 32; ++a) {
        PDAnnot annot = PDPageGetAnnot(page, a);
        if (PDAnnotIsValid(annot)) PDAnnotGetSubtype(annot), PDAnnotGetFlags(annot);
      }
      pdfl::Guard([&] { PDPageEnumInks(page, [](const PDPageInkRec*, void*) { return true; }, nullptr, true); });
      const ASErrorCode code = pdfl::Guard([&] { Walk(PDPageGetCosObj(page), 0, budget); });
      PDPageRelease(page);
      if (code) pdfl::Raise(code);
    });
  }
  PDDocClose(doc);
  return 0;
}

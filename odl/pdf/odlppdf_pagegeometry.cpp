// Page geometry: the box that sets the page size, the size asked of the page device, the
// placement matrix (rotation, user unit, TRANSLATEBYLLOFTRIMBOX and TRANSFORM), the page boxes
// reported to the consumer and the screen register.
#include <cmath>
#include <cstring>

#include "odl/odl_keys.h"
#include "odlppdf_job.h"
#include "odlppdf_utils.h"
#include "vuro/array_baseclass.h"
#include "vuro/pagedevice_baseclass.h"

namespace {

constexpr const char* kModule = "odlppdf_pagegeometry";

// The page's /Rotate as written (inherited through /Parent), in [0, 360).
int32_t RawRotation(PDPage page) {
  // The nearest numeric /Rotate wins: a missing or non-numeric entry sends the search on to
  // /Parent. The cap of 64 levels ends the walk when a damaged file's parent chain loops back on
  // itself.
  CosObj node = wpdf::PDPageGetCosObj(page);
  for (int depth = 0; depth < 64 && wpdf::CosObjGetType(node) == CosDict; ++depth) {
    CosObj rotate = wpdf::CosDictGetKeyString(node, "Rotate");
    const CosType t = wpdf::CosObjGetType(rotate);
    if (t == CosInteger || t == CosFixed) {
      int32_t r = wpdf::CosIntegerValue(rotate) % 360;
      // The remainder keeps the sign of the value, so -90 stays -90 here and becomes 270.
      if (r < 0) r += 360;
      return r;
    }
    node = wpdf::CosDictGetKeyString(node, "Parent");
  }
  return 0;
}

// Reads the named box with its corners sorted, so that out[0] <= out[2] and out[1] <= out[3]
// whichever corners the file gives. On false, out is left untouched, and SetUpPage relies on that
// when it tries several boxes into one array.
bool Box(PDPage page, ASAtom name, double out[4]) {
  ASFixedRect r;
  if (!wpdf::PDPageGetBox(page, name, &r)) return false;
  double b[4];
  ODLPPDF_FixedRectToRect(r, b);
  out[0] = std::fmin(b[0], b[2]);
  out[1] = std::fmin(b[1], b[3]);
  out[2] = std::fmax(b[0], b[2]);
  out[3] = std::fmax(b[1], b[3]);
  return true;
}

// The page device's "PageSize"; false when it has none.
bool DevicePageSize(VURO_Object* device, double* w, double* h) {
  VURO_Object* dict = device ? VURO_PdGetDict(device) : nullptr;
  void* value = nullptr;
  int32_t kind = 0;
  if (!dict || VURO_DiGetStringKey(dict, &value, &kind, ODL_PD_PAGESIZE) != 0 || !value ||
      (kind != kVURO_Object && kind != kVURO_ObjectCopy))
    return false;
  auto* array = static_cast<VURO_Object*>(value);
  // Both numbers are gathered here first, so a bad second cell leaves *w and *h as the caller set
  // them; SetUpPage passes its own size in as the default.
  double v[2];
  for (int i = 0; i < 2; ++i) {
    void* cell = nullptr;
    int32_t cellKind = 0;
    if (VURO_ArGetAt(array, &cell, &cellKind, i) != 0 || !cell) return false;
    if (cellKind == kVURO_Double)
      v[i] = *static_cast<const double*>(cell);
    else if (cellKind == kVURO_Integer)
      v[i] = *static_cast<const int32_t*>(cell);
    else
      return false;
  }
  *w = v[0];
  *h = v[1];
  return true;
}

}  // namespace

void PageContext_t::SetUpPage(ODLP_TPDF* p, ODL_TBase* consumer, PDPage page) {
  const PDFProducerOptions_t& o = p->Options();
  const int32_t raw = RawRotation(page);
  // A multiple of 90 takes the library's value. Another angle, such as 45, keeps its raw value so
  // that the switch below reaches its default case and reports it.
  const int32_t r = raw % 90 == 0 ? wpdf::PDPageGetRotate(page) : raw;
  double u = wpdf::PDPageGetUserUnitSize(page);
  // Written as !(u > 0) so that NaN falls back to 1 too, along with zero and negative units. W and
  // H are divided by u further down, so it must not be zero.
  if (!(u > 0) || !std::isfinite(u)) u = 1;
  double size[4], media[4], crop[4], bleed[4], art[4];
  ASFixedRect fixedMedia;
  wpdf::PDPageGetMediaBox(page, &fixedMedia);
  ODLPPDF_FixedRectToRect(fixedMedia, media);
  {
    // The corners are copied first because the sorting overwrites media while the old values are
    // still needed.
    const double m[4] = {media[0], media[1], media[2], media[3]};
    media[0] = std::fmin(m[0], m[2]);
    media[1] = std::fmin(m[1], m[3]);
    media[2] = std::fmax(m[0], m[2]);
    media[3] = std::fmax(m[1], m[3]);
  }
  // Only a CropBox written in the page's own dictionary is reported to the consumer. The size
  // fallback below calls Box without that condition.
  const bool hasCrop =
      wpdf::CosDictKnown(wpdf::PDPageGetCosObj(page), PDFATOM("CropBox")) && Box(page, PDFATOM("CropBox"), crop);
  const bool hasBleed = Box(page, PDFATOM("BleedBox"), bleed);
  const bool hasArt = Box(page, PDFATOM("ArtBox"), art);
  // The page size comes from the first box that can be read: TrimBox, then BleedBox when the job
  // ticket is in use, then CropBox, and the MediaBox if none of them can.
  if (!Box(page, PDFATOM("TrimBox"), size) &&
      !(Job->UseJobTicket && hasBleed && Box(page, PDFATOM("BleedBox"), size)) && !Box(page, PDFATOM("CropBox"), size))
    std::memcpy(size, media, sizeof size);
  // A quarter turn exchanges the sides: a 595 by 842 box with r = 90 gives w = 842 and h = 595.
  const bool turned = r != 0 && r != 180;
  double w = size[2] - size[0], h = size[3] - size[1];
  if (turned) std::swap(w, h);
  ODL_SetPageSize(p, w * u, h * u);
  double matrix[6];
  // Absent boxes are null here, so the loops below skip them and never read their unset arrays.
  // Present ones are transformed in place, which means size no longer holds page coordinates
  // afterwards.
  double* boxes[5] = {size, media, hasCrop ? crop : nullptr, hasBleed ? bleed : nullptr, hasArt ? art : nullptr};
  if (!o.translateByLLOfTrimBox) {
    ODLPPDF_ScaleMatrix(u, u, matrix);
    for (double* b : boxes)
      if (b) ODLPPDF_TransformRect(matrix, b, b);
  } else {
    // W and H start as the page's own scaled size, so a device without a PageSize makes the
    // centring shift below zero. Dividing by u returns them to unscaled units, because S is
    // applied after the centring.
    double W = w * u, H = h * u;
    DevicePageSize(p->PageDevice(), &W, &H);
    W /= u;
    H /= u;
    double C[6], A[6] = {1, 0, 0, 1, -size[0], -size[1]}, S[6], M[6];
    // Centres the page on the device page: with W = 1000 and w = 600 the shift is 200.
    ODLPPDF_TranslateMatrix(W / 2 - w / 2, H / 2 - h / 2, C);
    switch (r) {
      case 0:
        break;
      case 90: {
        // Each turned case brings one corner of the size box to the origin. For the box 10 20 110
        // 220, x' = y - 20 and y' = 110 - x, so the lower right corner (110, 20) lands on (0, 0)
        // and (10, 220) on (200, 100), the turned width and height.
        const double a[6] = {0, -1, 1, 0, -size[1], size[2]};
        ODLPPDF_MatrixCopy(A, a);
        break;
      }
      case 180: {
        const double a[6] = {-1, 0, 0, -1, size[2], size[3]};
        ODLPPDF_MatrixCopy(A, a);
        break;
      }
      case 270: {
        const double a[6] = {0, 1, -1, 0, size[3], -size[0]};
        ODLPPDF_MatrixCopy(A, a);
        break;
      }
      default:
        p->Report(kModule, __LINE__, PDF_WARN, "UNSUPROTATE", "Unsupported page rotation is found. Rotation ignored.");
        break;
    }
    ODLPPDF_ScaleMatrix(u, u, S);
    // Order matters: rotate and move to the origin, centre, then scale by the user unit. M is
    // operand and result of the second call, so the concatenation has to allow that.
    ODLPPDF_MatrixConcat(M, A, C);
    ODLPPDF_MatrixConcat(M, M, S);
    // The boxes take M alone, so the reported boxes do not include the TRANSFORM values that O
    // adds to the page matrix.
    for (double* b : boxes)
      if (b) ODLPPDF_TransformRect(M, b, b);
    // TRANSFORM about the centre of the device page.
    double Z[6], Zi[6], Sc[6], R[6], T[6], O[6];
    ODLPPDF_TranslateMatrix(-W * u / 2, -H * u / 2, Z);
    ODLPPDF_TranslateMatrix(W * u / 2, H * u / 2, Zi);
    ODLPPDF_ScaleMatrix(o.hscale, o.vscale, Sc);
    ODLPPDF_RotateMatrix(o.rotate, R);
    ODLPPDF_TranslateMatrix(o.htranslate, o.vtranslate, T);
    // Scaling and rotation happen with the centre at the origin, and the translation follows them,
    // so it runs along the device axes. With W * u = 600 and hscale = 0.5, x = 600 goes to 300,
    // 150 and back to 450.
    ODLPPDF_MatrixConcat(O, Z, Sc);
    ODLPPDF_MatrixConcat(O, O, R);
    ODLPPDF_MatrixConcat(O, O, T);
    ODLPPDF_MatrixConcat(O, O, Zi);
    ODLPPDF_MatrixConcat(matrix, M, O);
  }
  // The || stops at the first failure, so a TrimBox that cannot be set means the MediaBox is not
  // tried and one message covers both.
  if (ODLP_SetPageBox(consumer, "TrimBox", size) || ODLP_SetPageBox(consumer, "MediaBox", media))
    p->Report(kModule, __LINE__, PDF_ERROR, "FAILDPAGE", "Unable to set up page.");
  if (hasCrop && ODLP_SetPageBox(consumer, "CropBox", crop))
    p->Report(kModule, __LINE__, PDF_WARN, "FAILEDBOX", "Unable to set up CropBox.");
  if (hasBleed && ODLP_SetPageBox(consumer, "BleedBox", bleed))
    p->Report(kModule, __LINE__, PDF_WARN, "FAILEDBOX", "Unable to set up BleedBox.");
  if (hasArt && ODLP_SetPageBox(consumer, "ArtBox", art))
    p->Report(kModule, __LINE__, PDF_WARN, "FAILEDBOX", "Unable to set up ArtBox.");
  consumer->Xfrm(matrix);
  ODLPPDF_MatrixCopy(PageMatrix, matrix);
  consumer->SetScreenRegister(0, h, 0);
}

// An embedded page only gets the user unit as its matrix: no page size, boxes or screen register
// are sent, and a rotation is reported but not applied.
void PageContext_t::SetUpEmbeddedPage(ODLP_TPDF* p, ODL_TBase* consumer, PDPage page) {
  if (RawRotation(page) != 0)
    p->Report(kModule, __LINE__, PDF_ERROR, "UNSUPROTATE", "Unsupported page rotation is found. Rotation ignored.");
  double u = wpdf::PDPageGetUserUnitSize(page);
  if (!(u > 0) || !std::isfinite(u)) u = 1;
  double matrix[6];
  ODLPPDF_ScaleMatrix(u, u, matrix);
  consumer->Xfrm(matrix);
  ODLPPDF_MatrixCopy(PageMatrix, matrix);
}

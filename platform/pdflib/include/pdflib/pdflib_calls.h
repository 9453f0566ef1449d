// The call layer over the PDF library: one wrapper per library operation, in namespace wpdf
// with the operation's own name, arguments and result. A wrapper returns the result or throws
// WPDFLibException with the library's error code, and never anything else; it must run on a
// thread that started the library (PDFLIB_Start), else it throws the "not started" code.
//
// The name atoms: PDFAtoms_Init creates the atoms of the names the import compares, once per
// process; PDFATOM("Rhomboid") is the atom of a listed name (a name not in the list does not
// compile).
#pragma once

#include <new>
#include <string_view>
#include <utility>

#include "pdflib/pde.h"
#include "pdflib/pdoc.h"
#include "pdflib/pdfl.h"
#include "pdflib/pdflib_start.h"

// A library error as the import sees it: the library's 32-bit code, thrown by value.
class WPDFLibException {
 public:
  explicit WPDFLibException(ASInt32 code) : code_(code) {}
  ASInt32 Code() const { return code_; }
  ASInt32 code_;
};

namespace wpdf {

// Runs one library operation as a wrapper does.
template <class Fn>
decltype(auto) Call(Fn&& fn) {
  if (!PDFLIB_ThreadCoreHFT()) throw WPDFLibException(pdfl::ErrorCode(pdfl::kSysGeneral, pdfl::kErrNotStarted));
  try {
    return fn();
  } catch (const pdfl::Error& e) {
    throw WPDFLibException(e.code());
  } catch (const std::bad_alloc&) {
    throw WPDFLibException(pdfl::ErrorCode(pdfl::kSysGeneral, pdfl::kErrNoMemory));
  }
}

#define WPDF_WRAP(op)                                                             \
  template <class... A>                                                           \
  inline decltype(auto) op(A&&... a) {                                            \
    return Call([&]() -> decltype(auto) { return ::op(std::forward<A>(a)...); }); \
  }

// Core
// One wrapper a line (clang-format would fold the list into one statement).
// clang-format off
WPDF_WRAP(ASAtomFromString)
WPDF_WRAP(ASAtomGetString)
// AcroSupport
WPDF_WRAP(ASmalloc)
WPDF_WRAP(ASfree)
WPDF_WRAP(ASGetErrorString)
WPDF_WRAP(ASRegisterErrorString)
WPDF_WRAP(ASFixedMul)
WPDF_WRAP(ASFixedDiv)
WPDF_WRAP(ASFixedToFloat)
WPDF_WRAP(ASFloatToFixed)
WPDF_WRAP(ASFixedMatrixInvert)
WPDF_WRAP(ASFixedMatrixTransformRect)
WPDF_WRAP(ASStmRead)
WPDF_WRAP(ASStmClose)
WPDF_WRAP(ASFileSysReleasePath)
WPDF_WRAP(ASFileSysCreatePathName)
// ASExtra
WPDF_WRAP(ASTextNew)
WPDF_WRAP(ASTextFromPDText)
WPDF_WRAP(ASTextGetUTF8Copy)
WPDF_WRAP(ASTextDestroy)
// Cos
WPDF_WRAP(CosObjEqual)
WPDF_WRAP(CosObjGetType)
WPDF_WRAP(CosObjIsTrue)
WPDF_WRAP(CosObjEnum)
WPDF_WRAP(CosNewNull)
WPDF_WRAP(CosIntegerValue)
WPDF_WRAP(CosBooleanValue)
WPDF_WRAP(CosFixedValue)
WPDF_WRAP(CosFloatValue)
WPDF_WRAP(CosNameValue)
WPDF_WRAP(CosStringValue)
WPDF_WRAP(CosCopyStringValue)
WPDF_WRAP(CosDictGet)
WPDF_WRAP(CosDictKnown)
WPDF_WRAP(CosDictGetKeyString)
WPDF_WRAP(CosArrayGet)
WPDF_WRAP(CosArrayLength)
WPDF_WRAP(CosStreamDict)
WPDF_WRAP(CosStreamOpenStm)
WPDF_WRAP(CosStreamLength)
WPDF_WRAP(CosObjIsIndirect)
WPDF_WRAP(CosObjGetID)
WPDF_WRAP(CosObjGetGeneration)
WPDF_WRAP(CosDocGetRoot)
WPDF_WRAP(CosDocGetObjByID)
// PDModel
WPDF_WRAP(PDDocOpenEx)
WPDF_WRAP(PDDocTakeRepairNotes)
WPDF_WRAP(PDDocAuthorize)
WPDF_WRAP(PDDocPermRequest)
WPDF_WRAP(PDDocClose)
WPDF_WRAP(PDDocDropKept)
WPDF_WRAP(PDDocGetCosDoc)
WPDF_WRAP(PDDocGetNumPages)
WPDF_WRAP(PDDocGetVersion)
WPDF_WRAP(PDDocGetFlags)
WPDF_WRAP(PDDocClearFlags)
WPDF_WRAP(PDDocGetInfo)
WPDF_WRAP(PDDocGetID)
WPDF_WRAP(PDDocAcquirePage)
WPDF_WRAP(PDPageRelease)
WPDF_WRAP(PDDocGetPageObjByNum)
WPDF_WRAP(PDDocGetPageLabel)
WPDF_WRAP(PDPageLabelIsValid)
WPDF_WRAP(PDPageLabelEqual)
WPDF_WRAP(PDPageLabelGetStart)
WPDF_WRAP(PDDocGetLabelForPageNum)
WPDF_WRAP(PDPageGetCosObj)
WPDF_WRAP(PDPageGetRotate)
WPDF_WRAP(PDPageGetMediaBox)
WPDF_WRAP(PDPageGetBox)
WPDF_WRAP(PDPageGetUserUnitSize)
WPDF_WRAP(PDPageGetNumAnnots)
WPDF_WRAP(PDPageGetAnnot)
WPDF_WRAP(PDAnnotIsValid)
WPDF_WRAP(PDAnnotGetSubtype)
WPDF_WRAP(PDAnnotGetRect)
WPDF_WRAP(PDAnnotGetFlags)
WPDF_WRAP(PDAnnotGetCosObj)
WPDF_WRAP(PDPageGetResources)
WPDF_WRAP(PDDocGetOCContext)
WPDF_WRAP(PDOCContextIsVisible)
WPDF_WRAP(PDAnnotGetOC)
WPDF_WRAP(PDDocEnumOCGs)
WPDF_WRAP(PDOCGGetName)
WPDF_WRAP(PDOCGGetCurrentState)
WPDF_WRAP(PDOCGIsLocked)
// PagePDEContent
WPDF_WRAP(PDPageAcquirePDEContent)
WPDF_WRAP(PDPageReleasePDEContent)
// PDFEditRead
WPDF_WRAP(PDEContentCreateFromCosObj)
WPDF_WRAP(PDEContentGetNumElems)
WPDF_WRAP(PDEContentGetElem)
WPDF_WRAP(PDEObjectGetType)
WPDF_WRAP(PDEAcquire)
WPDF_WRAP(PDERelease)
WPDF_WRAP(PDEElementGetMatrix)
WPDF_WRAP(PDEElementGetMatrixDouble)
WPDF_WRAP(PDEElementGetGState)
WPDF_WRAP(PDEElementGetClip)
WPDF_WRAP(PDEClipGetNumElems)
WPDF_WRAP(PDEClipGetElem)
WPDF_WRAP(PDEPathGetData)
WPDF_WRAP(PDEPathGetPaintOp)
WPDF_WRAP(PDEColorSpaceGetName)
WPDF_WRAP(PDEColorSpaceGetNumComps)
WPDF_WRAP(PDEColorSpaceGetCosObj)
WPDF_WRAP(PDEFormGetMatrix)
WPDF_WRAP(PDEFormGetContent)
WPDF_WRAP(PDEFormGetCosObj)
WPDF_WRAP(PDEContainerGetMCTag)
WPDF_WRAP(PDEContainerGetDict)
WPDF_WRAP(PDEContainerGetContent)
WPDF_WRAP(PDEXObjectGetCosObj)
WPDF_WRAP(PDEUnknownGetOpName)
WPDF_WRAP(PDEImageGetAttrs)
WPDF_WRAP(PDEImageGetInlineData)
WPDF_WRAP(PDEImageGetInlineDict)
WPDF_WRAP(PDETextGetNumRuns)
WPDF_WRAP(PDETextGetRunText)
WPDF_WRAP(PDETextGetRunFont)
WPDF_WRAP(PDETextGetRunTextState)
WPDF_WRAP(PDETextGetRunTextMatrix)
WPDF_WRAP(PDETextGetRunGState)
WPDF_WRAP(PDEExtGStateGetOPFill)
WPDF_WRAP(PDEExtGStateGetOPStroke)
WPDF_WRAP(PDEExtGStateGetOPM)
WPDF_WRAP(PDEExtGStateGetOpacityFill)
WPDF_WRAP(PDEExtGStateGetOpacityStroke)
WPDF_WRAP(PDEExtGStateGetBlendMode)
WPDF_WRAP(PDEExtGStateHasSoftMask)
WPDF_WRAP(PDEExtGStateGetSoftMask)
WPDF_WRAP(PDEExtGStateGetTK)
WPDF_WRAP(PDEExtGStateGetSA)
WPDF_WRAP(PDESoftMaskGetGroup)
WPDF_WRAP(PDESoftMaskGetBackdrop)
WPDF_WRAP(PDESoftMaskGetTransfer)
WPDF_WRAP(PDESoftMaskGetKind)
WPDF_WRAP(PDEFormHasXGroup)
WPDF_WRAP(PDEFormGetXGroup)
WPDF_WRAP(PDEXGroupGetIsolated)
WPDF_WRAP(PDEXGroupGetKnockout)
WPDF_WRAP(PDEXGroupGetColorSpace)
WPDF_WRAP(PDEColorSpaceGetBase)
WPDF_WRAP(PDEColorSpaceGetHiVal)
WPDF_WRAP(PDEColorSpaceGetCTable)
WPDF_WRAP(PDEColorSpaceGetColorantName)
WPDF_WRAP(PDEElementGetBBox)
WPDF_WRAP(PDETextGetRunBBox)
WPDF_WRAP(PDEElementGetOC)
WPDF_WRAP(PDEElementIsVisible)
WPDF_WRAP(PDEImageGetColorSpace)
WPDF_WRAP(PDEImageIsCosObj)
WPDF_WRAP(PDEImageGetNumFilters)
WPDF_WRAP(PDEImageDataIsEncoded)
WPDF_WRAP(PDEImageOpenDataStm)
WPDF_WRAP(PDEImageGetSMask)
WPDF_WRAP(PDEImageGetMask)
WPDF_WRAP(PDEImageGetColorKeyMask)
WPDF_WRAP(PDEImageAcquireJPXImage)
WPDF_WRAP(PDEJPXImageGetAttrs)
WPDF_WRAP(PDEJPXImageOpenDataStm)
WPDF_WRAP(PDEJPXImageGetColorSpace)
WPDF_WRAP(PDEShadingGetMatrix)
WPDF_WRAP(PDOCConfigGetName)
WPDF_WRAP(PDDocGetOCConfig)
WPDF_WRAP(PDOCConfigGetBaseState)
WPDF_WRAP(PDOCConfigGetIntent)
WPDF_WRAP(PDOCConfigEnumLocked)
WPDF_WRAP(PDOCConfigIsOCGLocked)
WPDF_WRAP(PDOCConfigGetOCGState)
// ASExtra cabinets (the drawing switches)
WPDF_WRAP(ASCabNew)
WPDF_WRAP(ASCabDestroy)
WPDF_WRAP(ASCabPutBool)
WPDF_WRAP(ASCabGetBool)
// PDFEditWrite
WPDF_WRAP(PDEColorSpaceCreateFromCosObj)
WPDF_WRAP(PDEFormCreateFromCosObj)
WPDF_WRAP(PDEImageCreateFromCosObj)
WPDF_WRAP(PDEImageCreate)
WPDF_WRAP(PDEContentCreateFromBytes)
WPDF_WRAP(PDEContentIsColoredGlyph)
// Patterns
WPDF_WRAP(PDEPatternCreateFromCosObj)
WPDF_WRAP(PDEPatternGetCosObj)
WPDF_WRAP(PDEPatternGetType)
WPDF_WRAP(PDEColorValueGetPattern)
WPDF_WRAP(CosObjGetDoc)
// Text runs and fonts
WPDF_WRAP(PDETextGetRunPDEFont)
WPDF_WRAP(PDETextGetRunResources)
WPDF_WRAP(PDETextGetRunNumChars)
WPDF_WRAP(PDEFontGetCosObj)
WPDF_WRAP(PDEFontGetWidths)
WPDF_WRAP(PDEFontGetAttrs)
// Clips a caller builds
WPDF_WRAP(PDEClipCreate)
WPDF_WRAP(PDEClipAddElems)
WPDF_WRAP(PDEElementSetClip)
WPDF_WRAP(PDEPathSetPaintOp)

// clang-format on
#undef WPDF_WRAP

}  // namespace wpdf

// ------------------------------------------------------------------------- name atoms
inline constexpr const char* kPDFAtomNames[] = {
#include "pdflib/pdflib_atom_names.inc"
};
inline constexpr int kPDFAtomCount = static_cast<int>(sizeof kPDFAtomNames / sizeof kPDFAtomNames[0]);

constexpr int PDFAtomIndexOf(std::string_view name) {
  for (int i = 0; i < kPDFAtomCount; ++i)
    if (name == kPDFAtomNames[i]) return i;
  return -1;
}

extern ASAtom gPDFAtoms[];  // kPDFAtomCount entries, valid once PDFAtoms_Init completed
bool PDFAtoms_Complete();
// Creates the atoms unless the table is complete; throws WPDFLibException like a wrapper.
void PDFAtoms_Init();

template <int index>
inline ASAtom PDFAtomAt() {
  static_assert(index >= 0, "not a name of the atom table");
  return gPDFAtoms[index];
}
#define PDFATOM(name) (PDFAtomAt<PDFAtomIndexOf(name)>())

// Accessors of the resources the page elements refer to: ExtGState, soft masks, form groups.
#include "pdfl_internal.h"
#include "pdflib/pde.h"

using namespace pdfl;

namespace {

// Soft masks, groups and graphics states all come through here. A stream is looked up in its
// dictionary; any type but these two raises kErrBadObject. A missing key gives qpdf's null object,
// so callers test the value's type and need no check that the key exists.
QPDFObjectHandle Entry(CosObj dict, const char* key) {
  if (CosObjGetType(dict) != CosDict && CosObjGetType(dict) != CosStream) Raise(ErrorCode(kSysCos, kErrBadObject));
  return H(dict).isStream() ? H(dict).getDict().getKey(key) : H(dict).getKey(key);
}
bool Bool(CosObj dict, const char* key, bool fallback) {
  QPDFObjectHandle v = Entry(dict, key);
  return v.isBool() ? v.getBoolValue() : fallback;
}
// Out-of-range numbers are pulled in, not refused: 1.7 reads as fixedOne and -0.2 as 0. A missing
// entry or one that is not a number means fully opaque.
ASFixed Opacity(CosObj dict, const char* key) {
  QPDFObjectHandle v = Entry(dict, key);
  return v.isNumber() ? ASFloatToFixed(std::clamp(v.getNumericValue(), 0.0, 1.0)) : fixedOne;
}
// qpdf's names keep their slash, atoms do not, hence the + 1.
ASAtom NameAtom(QPDFObjectHandle v) { return v.isName() ? ASAtomFromString(v.getName().c_str() + 1) : ASAtomNull; }

}  // namespace

bool PDEExtGStateGetOPStroke(CosObj gs) {
  PDFL_TRY
  return Bool(gs, "/OP", false);
  PDFL_CATCH
}
// An /op of its own wins even when false: /OP true alone gives true, /OP true with /op false gives
// false.
bool PDEExtGStateGetOPFill(CosObj gs) {
  PDFL_TRY
  return Bool(gs, "/op", Bool(gs, "/OP", false));  // op defaults to OP
  PDFL_CATCH
}
ASInt32 PDEExtGStateGetOPM(CosObj gs) {
  PDFL_TRY
  QPDFObjectHandle v = Entry(gs, "/OPM");
  // Just the integer 1 gives 1; a 2, a real 1.0 or no entry gives 0.
  return v.isInteger() && v.getIntValue() == 1 ? 1 : 0;
  PDFL_CATCH
}
ASFixed PDEExtGStateGetOpacityFill(CosObj gs) {
  PDFL_TRY
  return Opacity(gs, "/ca");
  PDFL_CATCH
}
ASFixed PDEExtGStateGetOpacityStroke(CosObj gs) {
  PDFL_TRY
  return Opacity(gs, "/CA");
  PDFL_CATCH
}
ASAtom PDEExtGStateGetBlendMode(CosObj gs) {
  PDFL_TRY
  QPDFObjectHandle v = Entry(gs, "/BM");
  // From a list of modes the first is taken, known or not. An empty array stays an array, has no
  // name and so ends as Normal.
  if (v.isArray() && v.getArrayNItems() > 0) v = v.getArrayItem(0);
  const ASAtom a = NameAtom(v);
  return a == ASAtomNull ? ASAtomFromString("Normal") : a;
  PDFL_CATCH
}
CosObj PDEExtGStateGetSoftMask(CosObj gs) {
  PDFL_TRY
  QPDFObjectHandle v = Entry(gs, "/SMask");
  // The name /None and a missing entry both become null, which is what PDEExtGStateHasSoftMask
  // tests.
  return Wrap(v.isDictionary() ? v : QPDFObjectHandle::newNull(), gs.doc);
  PDFL_CATCH
}
bool PDEExtGStateHasSoftMask(CosObj gs) { return !CosObjIsNull(PDEExtGStateGetSoftMask(gs)); }
bool PDEExtGStateGetTK(CosObj gs) {
  PDFL_TRY
  return Bool(gs, "/TK", true);
  PDFL_CATCH
}
bool PDEExtGStateGetSA(CosObj gs) {
  PDFL_TRY
  return Bool(gs, "/SA", false);
  PDFL_CATCH
}

CosObj PDESoftMaskGetGroup(CosObj mask) {
  PDFL_TRY
  return Wrap(Entry(mask, "/G"), mask.doc);
  PDFL_CATCH
}
CosObj PDESoftMaskGetBackdrop(CosObj mask) {
  PDFL_TRY
  return Wrap(Entry(mask, "/BC"), mask.doc);
  PDFL_CATCH
}
CosObj PDESoftMaskGetTransfer(CosObj mask) {
  PDFL_TRY
  return Wrap(Entry(mask, "/TR"), mask.doc);
  PDFL_CATCH
}
ASAtom PDESoftMaskGetKind(CosObj mask) {
  PDFL_TRY
  return NameAtom(Entry(mask, "/S"));
  PDFL_CATCH
}

CosObj PDEFormGetXGroup(PDEForm form) {
  PDFL_TRY
  CosObj f = PDEFormGetCosObj(form);
  QPDFObjectHandle g = Entry(f, "/Group");
  const bool transparency = g.isDictionary() && g.getKey("/S").isName() && g.getKey("/S").getName() == "/Transparency";
  return Wrap(transparency ? g : QPDFObjectHandle::newNull(), f.doc);
  PDFL_CATCH
}
bool PDEFormHasXGroup(PDEForm form) { return !CosObjIsNull(PDEFormGetXGroup(form)); }
bool PDEXGroupGetIsolated(CosObj group) {
  PDFL_TRY
  return Bool(group, "/I", false);
  PDFL_CATCH
}
bool PDEXGroupGetKnockout(CosObj group) {
  PDFL_TRY
  return Bool(group, "/K", false);
  PDFL_CATCH
}
CosObj PDEXGroupGetColorSpace(CosObj group) {
  PDFL_TRY
  return Wrap(Entry(group, "/CS"), group.doc);
  PDFL_CATCH
}

/*
 * Requests library and palette lists and the colour data of one entry. Both classes gather their
 * filters in Fields, build a path with MakePath and send it through Post. A list call passes an
 * empty id and -1, which leaves the number out of the path, while a colour data call names the
 * entry and chooses the operation by packing.
 */
#include "ListRestMethods.h"

namespace VelmoraLive {
// Values other than 1 and 2 fall back to the unpacked "ListCXF", so the result is never null.
const char* PackingOperation(int packing) { return packing == 1 ? "ListCXFGZ" : packing == 2 ? "ListCXFZ" : "ListCXF"; }

FormFields ListLibraryRestMethod::Fields() const {
  FormFields f = StandardFields();
  AddTo(f);
  return f;
}

// For example, with API version 2, id "A1", number 3 and packing 1, GetColorData posts to
// "2/Library/ListCXFGZ/A1/3".
bool ListLibraryRestMethod::Call(const char* operation, const std::string& id, int number, std::string& answer) {
  WString path;
  if (!MakePath("Library", operation, true, id, number, path)) return false;
  return Post(path, u"POST", Fields(), answer);
}

bool ListLibraryRestMethod::List(int format, std::string& answer) {
  return Call(format == 0 ? "ListXML" : "ListJSON", "", -1, answer);
}

bool ListLibraryRestMethod::GetColorData(const std::string& id, int number, std::string& answer, int packing) {
  return Call(PackingOperation(packing), id, number, answer);
}

// Replaces whatever f held. It fails only when the condition code and all four condition OIDs are
// set together; f then holds just the standard fields and must not be sent.
bool ListPaletteRestMethod::Fields(bool withWorkingStandard, FormFields& f) const {
  f = StandardFields();
  if (!AddConditionGroup(f, dsConditionCode, substrateOID, workflowOID, finishOID, printingConditionOID)) return false;
  AddFieldIfSet(f, "BrandOwnerOID", brandOwnerOID);
  AddFieldIfSet(f, "MasterStandardOID", masterStandardOID);
  AddFieldIfSet(f, "ColorSpecification", colorSpecification);
  // Only the list request narrows by working standard; GetColorData passes false and leaves the
  // field out.
  if (withWorkingStandard) AddFieldIfSet(f, "WorkingStandardOID", workingStandardOID);
  AddFlagIfSet(f, "ListLibraryRevisions", listLibraryRevisions);
  AddFlagIfSet(f, "IncludePreRelease", includePreRelease);
  AddFlagIfSet(f, "Drawdown", drawdown);
  AddFlagIfSet(f, "RemoveWhiteSpace", removeWhiteSpace);
  return true;
}

bool ListPaletteRestMethod::List(int format, std::string& answer) {
  FormFields f;
  WString path;
  if (!Fields(true, f) || !MakePath("Palette", format == 0 ? "ListXML" : "ListJSON", true, "", -1, path)) return false;
  return Post(path, u"POST", f, answer);
}

bool ListPaletteRestMethod::GetColorData(const std::string& id, int number, std::string& answer, int packing) {
  FormFields f;
  WString path;
  if (!Fields(false, f) || !MakePath("Palette", PackingOperation(packing), true, id, number, path)) return false;
  return Post(path, u"POST", f, answer);
}

}  // namespace VelmoraLive

#include "ListRestMethods.h"

namespace VelmoraLive {
namespace {

void AddIfSet(FormFields& f, const char* name, const std::string& value) {
  if (!value.empty()) f[name] = value;
}
void AddFlag(FormFields& f, const char* name, bool flag) {
  if (flag) f[name] = "1";
}

}  // namespace

const char* PackingOperation(int packing) {
  return packing == 1 ? "ListCXFGZ" : packing == 2 ? "ListCXFZ" : "ListCXF";
}

FormFields ListLibraryRestMethod::Fields() const {
  FormFields f = StandardFields();
  AddIfSet(f, "BrandOwnerOID", brandOwnerOID);
  AddIfSet(f, "MasterStandardOID", masterStandardOID);
  AddIfSet(f, "SubstrateOID", substrateOID);
  AddIfSet(f, "WorkflowOID", workflowOID);
  AddIfSet(f, "FinishOID", finishOID);
  AddIfSet(f, "ColorSpecification", colorSpecification);
  AddFlag(f, "ListLibraryRevisions", listLibraryRevisions);
  AddFlag(f, "IncludePreRelease", includePreRelease);
  AddFlag(f, "Drawdown", drawdown);
  return f;
}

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

bool ListPaletteRestMethod::Fields(bool withWorkingStandard, FormFields& f) const {
  if (!dsConditionCode.empty() && !substrateOID.empty() && !workflowOID.empty() && !finishOID.empty() &&
      !printingConditionOID.empty())
    return false;
  f = StandardFields();
  AddIfSet(f, "BrandOwnerOID", brandOwnerOID);
  AddIfSet(f, "MasterStandardOID", masterStandardOID);
  AddIfSet(f, "ColorSpecification", colorSpecification);
  if (withWorkingStandard) AddIfSet(f, "WorkingStandardOID", workingStandardOID);
  AddFlag(f, "ListLibraryRevisions", listLibraryRevisions);
  AddFlag(f, "IncludePreRelease", includePreRelease);
  AddFlag(f, "Drawdown", drawdown);
  AddFlag(f, "RemoveWhiteSpace", removeWhiteSpace);
  if (!dsConditionCode.empty()) {
    f["DSConditionCode"] = dsConditionCode;
  } else {
    AddIfSet(f, "SubstrateOID", substrateOID);
    AddIfSet(f, "WorkflowOID", workflowOID);
    AddIfSet(f, "FinishOID", finishOID);
    AddIfSet(f, "PrintingConditionOID", printingConditionOID);
  }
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

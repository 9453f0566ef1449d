#include "CatalogueRestMethods.h"

namespace VelmoraLive {
namespace {

void AddIfSet(FormFields& f, const char* name, const std::string& value) {
  if (!value.empty()) f[name] = value;
}
void AddFlag(FormFields& f, const char* name, bool flag) {
  if (flag) f[name] = "1";
}
const char* ThreeFormats(int format) {
  return format == 0 ? "ListXML" : format == 1 ? "ListJSON" : format == 2 ? "ListCXF" : nullptr;
}

}  // namespace

bool CatalogueListRestMethod::List(int format, const std::string& id, std::string& answer) {
  FormFields f = StandardFields();
  WString path;
  if (!AddFilters(f) || !MakePath(resource_, format == 0 ? "ListXML" : "ListJSON", true, id, -1, path)) return false;
  return Post(path, u"POST", f, answer);
}

bool ListPaletteConditionRestMethod::AddFilters(FormFields& f) const {
  if (!dsConditionCode.empty() && !substrateOID.empty() && !workflowOID.empty() && !finishOID.empty() &&
      !printingConditionOID.empty())
    return false;
  AddIfSet(f, "BrandOwnerOID", brandOwnerOID);
  AddFlag(f, "IncludePreRelease", includePreRelease);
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

bool ListDependentStandardConditionRestMethod::AddFilters(FormFields& f) const {
  AddIfSet(f, "SubstrateOID", substrateOID);
  AddIfSet(f, "WorkflowOID", workflowOID);
  AddIfSet(f, "FinishOID", finishOID);
  AddIfSet(f, "PrintingConditionOID", printingConditionOID);
  return true;
}

bool ListDependentStandardRestMethod::List(int format, std::string& answer) {
  const char* operation = ThreeFormats(format);
  WString path;
  if (!operation || !MakePath("DependentStandard", operation, true, "", -1, path)) return false;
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
  return Post(path, u"POST", f, answer);
}

bool ListMasterStandardRestMethod::List(int format, std::string& answer) {
  const char* operation = ThreeFormats(format);
  WString path;
  if (!operation || !MakePath("MasterStandard", operation, true, "", -1, path)) return false;
  FormFields f = StandardFields();
  AddIfSet(f, "BrandOwnerOID", brandOwnerOID);
  AddFlag(f, "ListLibraryRevisions", listLibraryRevisions);
  AddFlag(f, "IncludePreRelease", includePreRelease);
  return Post(path, u"POST", f, answer);
}

bool ListUserRestMethod::List(int format, std::string& answer) {
  WString path;
  if (!MakePath("User", format == 0 ? "DetailsXML" : "DetailsJSON", true, "", -1, path)) return false;
  return Post(path, u"POST", StandardFields(), answer);
}

}  // namespace VelmoraLive

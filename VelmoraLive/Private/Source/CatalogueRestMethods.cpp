/*
 * Builds and posts the requests that list catalogue resources: conditions, dependent and master
 * standards, and users. Each List call picks an operation name from the format number, lets
 * MakePath form the path, adds its filters to the session's standard fields and hands both to
 * Post, which fills the answer. A false result can mean a refused filter choice, a path that could
 * not be built or no server that answered.
 */
#include "CatalogueRestMethods.h"

namespace VelmoraLive {
namespace {

// Gives null for a format outside 0 to 2. Callers must test for it before MakePath, which joins
// the name into a string.
const char* ThreeFormats(int format) {
  return format == 0 ? "ListXML" : format == 1 ? "ListJSON" : format == 2 ? "ListCXF" : nullptr;
}

}  // namespace

bool CatalogueListRestMethod::List(int format, const std::string& id, std::string& answer) {
  FormFields f = StandardFields();
  WString path;
  // The filters are checked first, so a refused condition group ends the call before anything is
  // sent.
  if (!AddFilters(f) || !MakePath(resource_, format == 0 ? "ListXML" : "ListJSON", true, id, -1, path)) return false;
  return Post(path, u"POST", f, answer);
}

bool ListPaletteConditionRestMethod::AddFilters(FormFields& f) const {
  if (!AddConditionGroup(f, dsConditionCode, substrateOID, workflowOID, finishOID, printingConditionOID)) return false;
  AddFieldIfSet(f, "BrandOwnerOID", brandOwnerOID);
  AddFlagIfSet(f, "IncludePreRelease", includePreRelease);
  return true;
}

bool ListDependentStandardConditionRestMethod::AddFilters(FormFields& f) const {
  // With an empty condition code AddConditionGroup cannot refuse, so this filter step succeeds
  // whatever the other fields hold.
  return AddConditionGroup(f, "", substrateOID, workflowOID, finishOID, printingConditionOID);
}

bool ListDependentStandardRestMethod::List(int format, std::string& answer) {
  const char* operation = ThreeFormats(format);
  WString path;
  if (!operation || !MakePath("DependentStandard", operation, true, "", -1, path)) return false;
  FormFields f = StandardFields();
  AddTo(f);
  return Post(path, u"POST", f, answer);
}

bool ListMasterStandardRestMethod::List(int format, std::string& answer) {
  const char* operation = ThreeFormats(format);
  WString path;
  if (!operation || !MakePath("MasterStandard", operation, true, "", -1, path)) return false;
  FormFields f = StandardFields();
  AddFieldIfSet(f, "BrandOwnerOID", brandOwnerOID);
  AddFlagIfSet(f, "ListLibraryRevisions", listLibraryRevisions);
  AddFlagIfSet(f, "IncludePreRelease", includePreRelease);
  return Post(path, u"POST", f, answer);
}

bool ListUserRestMethod::List(int format, std::string& answer) {
  WString path;
  // The slash after the operation is asked for here, giving a path ending in "DetailsXML/";
  // UserDetailsRestMethod asks for the same operation without it.
  if (!MakePath("User", format == 0 ? "DetailsXML" : "DetailsJSON", true, "", -1, path)) return false;
  return Post(path, u"POST", StandardFields(), answer);
}

}  // namespace VelmoraLive

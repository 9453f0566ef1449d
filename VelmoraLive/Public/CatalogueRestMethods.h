// The catalogue calls of the colour-standards service: brand owners, colour specifications,
// finishes, printing conditions, workflows, substrates, working standards, palette conditions,
// dependent-standard conditions, dependent standards, master standards and the user's record.
// Each lists its catalogue, or one entry by identifier, as XML or JSON (two also as CxF3),
// narrowed by the filters in its public members. A call never changes the members.
#pragma once

#include <string>

#include "RestMethod.h"

namespace VelmoraLive {

// A catalogue listed as "<version>/<Resource>/<ListXML|ListJSON>/<identifier>".
class CatalogueListRestMethod : public RestMethod {
 public:
  // Format 0: "ListXML", else "ListJSON". An empty identifier lists the whole catalogue.
  bool List(int format, const std::string& id, std::string& answer);
  bool List(int format, std::string& answer) { return List(format, std::string(), answer); }

 protected:
  CatalogueListRestMethod(Session* session, const char* resource) : RestMethod(session), resource_(resource) {}
  // Adds the call's filters; false refuses the request.
  virtual bool AddFilters(FormFields&) const { return true; }

 private:
  const char* resource_;
};

class ListBrandOwnerRestMethod : public CatalogueListRestMethod {
 public:
  explicit ListBrandOwnerRestMethod(Session* s) : CatalogueListRestMethod(s, "BrandOwner") {}
};
class ListColorSpecificationRestMethod : public CatalogueListRestMethod {
 public:
  explicit ListColorSpecificationRestMethod(Session* s) : CatalogueListRestMethod(s, "ColorSpecification") {}
};
class ListFinishRestMethod : public CatalogueListRestMethod {
 public:
  explicit ListFinishRestMethod(Session* s) : CatalogueListRestMethod(s, "Finish") {}
};
class ListPrintingConditionRestMethod : public CatalogueListRestMethod {
 public:
  explicit ListPrintingConditionRestMethod(Session* s) : CatalogueListRestMethod(s, "PrintingCondition") {}
};
class ListWorkflowRestMethod : public CatalogueListRestMethod {
 public:
  explicit ListWorkflowRestMethod(Session* s) : CatalogueListRestMethod(s, "Workflow") {}
};
class ListSubstrateRestMethod : public CatalogueListRestMethod {
 public:
  explicit ListSubstrateRestMethod(Session* s) : CatalogueListRestMethod(s, "Substrate") {}
};
class ListWorkingStandardRestMethod : public CatalogueListRestMethod {
 public:
  explicit ListWorkingStandardRestMethod(Session* s) : CatalogueListRestMethod(s, "WorkingStandard") {}
};

class ListPaletteConditionRestMethod : public CatalogueListRestMethod {
 public:
  explicit ListPaletteConditionRestMethod(Session* s) : CatalogueListRestMethod(s, "PaletteCondition") {}
  std::string brandOwnerOID, substrateOID, workflowOID, finishOID, dsConditionCode, printingConditionOID;
  bool includePreRelease = false;

 protected:
  // Refuses a request with all five members of the condition group set.
  bool AddFilters(FormFields& f) const override;
};

class ListDependentStandardConditionRestMethod : public CatalogueListRestMethod {
 public:
  explicit ListDependentStandardConditionRestMethod(Session* s)
      : CatalogueListRestMethod(s, "DependentStandardCondition") {}
  std::string substrateOID, workflowOID, finishOID, printingConditionOID;

 protected:
  bool AddFilters(FormFields& f) const override;
};

class ListDependentStandardRestMethod : public RestMethod, public CollectionFilters {
 public:
  explicit ListDependentStandardRestMethod(Session* s) : RestMethod(s) {}
  // Format 0: "ListXML", 1: "ListJSON", 2: "ListCXF"; any other format is refused.
  bool List(int format, std::string& answer);
};

class ListMasterStandardRestMethod : public RestMethod {
 public:
  explicit ListMasterStandardRestMethod(Session* s) : RestMethod(s) {}
  // Format 0: "ListXML", 1: "ListJSON", 2: "ListCXF"; any other format is refused.
  bool List(int format, std::string& answer);
  std::string brandOwnerOID;
  bool listLibraryRevisions = false, includePreRelease = false;
};

class ListUserRestMethod : public RestMethod {
 public:
  explicit ListUserRestMethod(Session* s) : RestMethod(s) {}
  // Format 0: "DetailsXML", else "DetailsJSON".
  bool List(int format, std::string& answer);
};

}  // namespace VelmoraLive

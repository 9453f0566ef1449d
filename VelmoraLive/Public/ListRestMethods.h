// The library and palette calls of the colour-standards service: the list of collections the
// user may use (XML or JSON) and the colour data of one collection as CxF3, plain or packed,
// narrowed by the filters set in the public members. A call never changes the members.
#pragma once

#include <string>

#include "RestMethod.h"

namespace VelmoraLive {

class ListLibraryRestMethod : public RestMethod, public CollectionFilters {
 public:
  explicit ListLibraryRestMethod(Session* session) : RestMethod(session) {}
  // Format 0: "ListXML", else "ListJSON".
  bool List(int format, std::string& answer);
  // Packing 1: "ListCXFGZ", 2: "ListCXFZ", else "ListCXF"; number -1 adds no segment.
  bool GetColorData(const std::string& id, int number, std::string& answer, int packing);
  bool GetColorData(const std::string& id, std::string& answer, int packing) {
    return GetColorData(id, -1, answer, packing);
  }

 private:
  FormFields Fields() const;
  bool Call(const char* operation, const std::string& id, int number, std::string& answer);
};

class ListPaletteRestMethod : public RestMethod {
 public:
  explicit ListPaletteRestMethod(Session* session) : RestMethod(session) {}
  bool List(int format, std::string& answer);
  bool GetColorData(const std::string& id, int number, std::string& answer, int packing);
  bool GetColorData(const std::string& id, std::string& answer, int packing) {
    return GetColorData(id, -1, answer, packing);
  }

  std::string brandOwnerOID;
  std::string masterStandardOID;
  std::string substrateOID;
  std::string workflowOID;
  std::string finishOID;
  std::string colorSpecification;
  std::string dsConditionCode;
  std::string printingConditionOID;
  std::string workingStandardOID;
  bool listLibraryRevisions = false;
  bool includePreRelease = false;
  bool drawdown = false;
  bool removeWhiteSpace = false;

 private:
  // False when all five members of the condition group are set: such a request is refused.
  bool Fields(bool withWorkingStandard, FormFields& fields) const;
};

const char* PackingOperation(int packing);

}  // namespace VelmoraLive

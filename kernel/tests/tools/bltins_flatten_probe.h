// What the stand-in for the outside built-ins module records of the calls that convert the
// library contents of a spot opacity mask, and the conversion it answers with: the test's own.
#pragma once

#include <string>
#include <vector>

struct OBJ;

struct BLTINS_FLATTEN_PROBE {
  std::vector<std::string> options;  // "name type value" in the order set
  int contexts = 0;                  // option sets made
  int released = 0;                  // option sets released
  int resolved = 0;                  // resolve calls
  // Answers the conversion of the object the module is given (null: none).
  OBJ* (*resolve)(OBJ* object) = nullptr;
};

// The module's entry that gives the test its record ("BltinsFlattenProbe").
typedef BLTINS_FLATTEN_PROBE* (*BLTINS_FLATTEN_PROBE_FN)();

// What the stand-in for the outside built-ins module records of the flattening of a document's
// pages, and the flattening it does: the test's own.
#pragma once

#include <string>
#include <vector>

struct OBJ;

struct FLATTEN_PROBE {
  std::vector<std::string> calls;  // "option name type value", "page", "run", "reset", "free" in order
  int contexts = 0;                // flatteners made
  // Flattens the page last given (null: nothing happens to the page).
  void (*flatten)(OBJ* page) = nullptr;
};

// The module's entry that gives the test its record ("FlattenProbe").
typedef FLATTEN_PROBE* (*FLATTEN_PROBE_FN)();

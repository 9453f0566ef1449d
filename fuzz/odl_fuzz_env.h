// The graphics-stream environment of one fuzz run: the Controller's reports, which go to standard
// output, silenced for the replay, and a prepared environment with one reference for the caller.
#pragma once

#include <cstdio>

#include "odl/odl_baseclass.h"

inline ODL_TEnvironment* OdlFuzzEnvironment() {
  std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
  (void)quiet;
  ODL_TEnvironment* env = ODL_ContextAddRef(new ODL_TEnvironment());
  ODL_PrepareEnvironment(nullptr, nullptr, env);
  return env;
}

// The host document exporter's option set: the exporter made on an environment, whose options
// are set by name, value pointer and value type (Option) and which is released when the load has
// run. The kernel plug-in's host-document load makes it here.
#pragma once

#include "aiodl/odlp_aiclass.h"

// A new option set on env (the caller's reference on env is handed over), stored in *out when out
// is given and answered, with one reference for the caller (ODL_ObjectRelease).
inline ODLP_TBase* ODLAIRAST_NewOptionSet(ODLP_TBase** out, ODL_TEnvironment* env) {
  ODLP_TBase* set = ODLP_TAI_New(env);
  if (out) *out = set;
  return set;
}

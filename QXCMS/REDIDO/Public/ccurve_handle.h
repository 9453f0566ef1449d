// The tone-curve library as the colour strategies and the refinement use it: a library opened
// on a folder and shared by everyone who opened it there, and the few curve operations they
// need, each a thin form of the library's own interface.
#pragma once

#include "ccurve_api.h"
#include "ccurve_lib.h"

#include <cstdint>

// The library on that folder: the one already open there (one more holder), else a new one;
// null with "Error while initializing ccurve library" reported when it cannot be made.
CCurve_TLib *ccurve_open(const char *folder);
// One holder less; the library ends with its last holder. A library not opened here is ignored.
void ccurve_close(CCurve_TLib *lib);
// How many holders share the library (0 when it is not open).
int32_t ccurve_holders(const CCurve_TLib *lib);

// The curve resource of that name, or null when there is none.
CCurve_TResource *ccurve_find_resource(CCurve_TLib *lib, const char *name);
void ccurve_release_resource(CCurve_TLib *lib, CCurve_TResource *resource);
// A new dot-gain curve of that name; null with "Could not make a new dgc resource with name"
// reported.
CCurve_TResource *ccurve_new_dgc_resource(CCurve_TLib *lib, const char *name);
// The curve's measured points (nominal and measured percentages; density 0 = tone values).
int32_t ccurve_add_measured_values(CCurve_TLib *lib, CCurve_TResource *resource, int32_t count, const double *nominal,
                                   const double *measured, int32_t density);
int32_t ccurve_set_keep0(CCurve_TLib *lib, CCurve_TResource *resource, int32_t on);
int32_t ccurve_set_keep100(CCurve_TLib *lib, CCurve_TResource *resource, int32_t on);
// The curve at the given percentages; failures are reported with texts beginning "Could not
// retrieve the advanced dot gain table: ".
int32_t ccurve_get_dotgain_table(CCurve_TLib *lib, CCurve_TResource *resource, int32_t count, const double *positions,
                                 double *values);

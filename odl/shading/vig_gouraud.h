// The Gouraud vignette generator: triangles whose value varies linearly and quads whose value
// varies bilinearly become a raster of 8-bit samples, produced row by row on demand, with a
// dithering noise that hides banding. Coordinates are integers in a nominal unit (NOMPPI units per
// inch); the raster has LPI rows and columns per inch. Memory comes from one zone per context;
// the random seed and the trace level are process-wide, so the same seed gives the same raster.
#pragma once

#include <cstdint>

struct ZONE;
struct tdt_tree;

extern "C" {

enum {
  VIG_TYPE_GOURAUD = 256,
  VIG_RANDOM_SIZE = 20000,
  // Error codes of a context.
  VIG_ERR_FILL_MEMORY = 1,
  VIG_ERR_DESCR = 2,
  VIG_ERR_GOURAUDSET = 4,
  VIG_ERR_OUTMAP = 5,
  VIG_ERR_RAN = 11,
  VIG_ERR_POINTS = 701,
  VIG_ERR_TRIANGLES = 702,
  VIG_ERR_QUADS = 703,
  VIG_ERR_ROW_WINDOW = 706,
  VIG_ERR_INTENSITY = 707,
  VIG_ERR_FILLROW = 708,
};

struct vig_point {
  int32_t x, y;
  double value;
};

struct vig_quad;
struct vig_context;

struct vig_descriptor {
  vig_descriptor* next;
  vig_context* context;
  int32_t type;
  int32_t XB, YB, DXB, DYB;  // origin and extent as loaded
  int32_t NCOLS, NROWS;
  double noise, NOMPPI, LPI;
  int32_t IRES, VIGINTRES;
  double IRES_IRES;
  int32_t* intensityMap;  // IRES + 2 entries
  uint8_t* outputMap;     // VIGINTRES + 1 entries
  uint8_t* outputRow;     // NCOLS entries
  int32_t cachedRow;
  // Gouraud data
  int32_t npoints, ntriangles, nquads;
  vig_point* points;  // relative to XB, YB
  int32_t* triangles;
  vig_quad* quads;
  tdt_tree* tree;
  double** window;  // three intensity rows of NCOLS + 2 entries
  int32_t windowRow[3];
};

struct vig_context {
  int32_t count;
  vig_descriptor* descriptors;  // newest first
  int32_t debug;
  int32_t error;
  ZONE* zone;
  int32_t* random;  // VIG_RANDOM_SIZE entries
  int32_t* randomEnd;
};

// Process-wide: the trace level of the last load.
extern int vig_trace_level;

vig_context* vig_create(int debug, int seed);
// The descriptor of the loaded vignette, or none (the context's error code says why). Levels
// below IRES are refused (VIG_ERR_OUTMAP).
vig_descriptor* vig_load_gouraud(vig_context* context, int32_t XB, int32_t YB, int32_t DXB, int32_t DYB,
                                 int32_t npoints, const vig_point* points, int32_t npatches3, const int32_t* triangles,
                                 int32_t npatches4, const int32_t* quads, double NOMPPI, double LPI, double noise,
                                 int32_t levels, int32_t IRES, const int32_t* intensityMap, int32_t* NROWS,
                                 int32_t* NCOLS);
// NCOLS samples of the row (clamped to 0 .. NROWS - 1).
const uint8_t* vig_row(vig_descriptor* descriptor, int32_t row);
void vig_free(vig_descriptor* descriptor);
void vig_destroy(vig_context* context);
int32_t vig_random(int32_t a);
}

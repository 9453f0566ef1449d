// The kernel's road into the planar map engine: one static table of fourteen operations on
// kernel objects (boolean operations on contour objects, merges of whole object trees, the
// split, and the two settings of the approximation stores). Objects passed in stay the
// caller's and are only read; every object returned is new and owned by the caller.
//
// The operations fail with ADT::TException subclasses (and CurveApprox::TApproxError for
// coordinates that do not fit the integer units); they catch nothing. The kernel's side
// (geometry/kglue.h) turns those into kernel errors.
#pragma once

#include <cstdint>

struct OBJ;
struct SGL;

namespace GeoMapper {
class TGraph;
}
namespace CurveApprox {
class TApproxStore;
}

typedef OBJ* (*QUOR2GMA_TObjectOperation)(OBJ* object);
typedef OBJ* (*QUOR2GMA_TBinaryOperation)(OBJ* a, OBJ* b);
typedef OBJ* (*QUOR2GMA_TListOperation)(SGL* list);
typedef std::int32_t (*QUOR2GMA_TBinaryTest)(OBJ* a, OBJ* b);
typedef std::int32_t (*QUOR2GMA_TListTest)(SGL* list, OBJ* object);
typedef void (*QUOR2GMA_TSplitOperation)(OBJ* a, OBJ* b, OBJ** both, OBJ** onlyA, OBJ** onlyB);
typedef double (*QUOR2GMA_TSetting)(double value);

struct QUOR2GMA_TOperationTable {
  QUOR2GMA_TObjectOperation mergeToObjects;   // 0: root -> COMBI of flattened painted regions
  QUOR2GMA_TObjectOperation mergeToContours;  // 1: root -> CNTOBJ of all outlines (null: empty map)
  QUOR2GMA_TObjectOperation normalize;        // 2
  QUOR2GMA_TBinaryOperation unite;            // 3
  QUOR2GMA_TListOperation uniteMembers;       // 4
  QUOR2GMA_TBinaryOperation intersection;     // 5
  QUOR2GMA_TListOperation intersectMembers;   // 6
  QUOR2GMA_TBinaryTest intersects;            // 7
  QUOR2GMA_TListTest contains;                // 8
  QUOR2GMA_TBinaryOperation exclusiveOr;      // 9
  QUOR2GMA_TBinaryOperation difference;       // 10: a minus b
  QUOR2GMA_TSplitOperation split;             // 11
  QUOR2GMA_TSetting setPrecision;             // 12: returns the previous precision
  QUOR2GMA_TSetting setTolerance;             // 13: returns the previous tolerance
};

// The one static table, its pointers written again on every call.
const QUOR2GMA_TOperationTable* QUOR2GMA_GetOperations();

OBJ* QUOR2GMA_MergeToObjects(OBJ* root);
OBJ* QUOR2GMA_MergeToContours(OBJ* root);
OBJ* QUOR2GMA_Normalize(OBJ* object);
OBJ* QUOR2GMA_Union(OBJ* a, OBJ* b);
OBJ* QUOR2GMA_UniteMembers(SGL* list);
OBJ* QUOR2GMA_Intersection(OBJ* a, OBJ* b);
OBJ* QUOR2GMA_IntersectMembers(SGL* list);
std::int32_t QUOR2GMA_Intersects(OBJ* a, OBJ* b);
std::int32_t QUOR2GMA_Contains(SGL* list, OBJ* object);
OBJ* QUOR2GMA_ExclusiveOr(OBJ* a, OBJ* b);
OBJ* QUOR2GMA_Difference(OBJ* a, OBJ* b);
void QUOR2GMA_Split(OBJ* a, OBJ* b, OBJ** both, OBJ** onlyA, OBJ** onlyB);
double QUOR2GMA_SetPrecision(double value);
// Every boundary of a built map as a closed contour of one new contour object, the curves the
// store recorded restored: the contours of every region (outer contour, then holes) and the
// holes of the unbounded region, so that each edge of the map comes out once on each of its
// sides. Null for an empty map; an empty contour object when no boundary was written.
OBJ* QUOR2GMA_GraphToContours(const GeoMapper::TGraph& graph, const CurveApprox::TApproxStore& store);
double QUOR2GMA_SetTolerance(double value);

// The module-wide settings every operation reads at its start.
struct QUOR2GMA_TSettings {
  double precision = 1000.0;   // integer units per kernel unit
  double tolerance = 2.0;      // integer units
  std::int32_t buildMode = 2;  // 0 integer graph; 1 exact graph, mode 0; 2 exact graph, mode 1
  std::int32_t progressEnabled = 0;
  std::int32_t blendGroupHandling = 0;
  void* graphObserver = nullptr;  // a GeoMapper::TGraphListener handed to the graph build
  double mergeDistance = 0.0;
};
// The settings themselves (the system changes only precision and tolerance, through the
// table; tests and tools may switch the progress reporting on).
QUOR2GMA_TSettings& QUOR2GMA_Settings();

// The expression factory of the boolean operations: kernel contour objects become operand
// paths of a private input stack (through the curve approximation's input engine, so curves
// are recorded and come back as curves), combined by fill expressions and evaluated into one
// new contour object.
#pragma once

#include <cstdint>
#include <memory>

#include <ADT/CurveApprox.h>

#include "build/Builder.h"
#include "input/Attributes.h"
#include "input/Stack.h"

struct OBJ;
struct SGL;
struct LWQ_TMatrix;

namespace GeoMapper {
class TGraph;
}

// A kernel contour object's fill rule as a winding-rule code: 0 even-odd (10), 1 non-zero
// (11), 2 negative (13), 3 positive (12), anything else even-odd.
std::int32_t QUOR2GMA_WindingRule(std::int32_t fillRule);
// Which contours of a contour object a feed takes: passes (contour, data) is true for those.
struct QUOR2GMA_TContourFilter {
  bool (*passes)(OBJ* contour, const void* data);
  const void* data;
};
// Feeds the closed contours of a contour object (open ones are skipped, and with a filter those
// it does not pass) into an engine, every point through the matrix (six doubles, none for the
// identity).
void QUOR2GMA_FeedClosedContours(OBJ* object, ADT::TContourEngine& engine, const LWQ_TMatrix* matrix = nullptr,
                                 const QUOR2GMA_TContourFilter* filter = nullptr);
// The closed contours of an object into a path through an input engine over the store (a clip
// box when given), the path finished with the object's winding rule.
void QUOR2GMA_AddObjectContours(OBJ* object, GeoMapper::Input::TPath& path, CurveApprox::TApproxStore& store,
                                const CurveApprox::TClipBox* clip = nullptr, const LWQ_TMatrix* matrix = nullptr);
// The box of the closed contours' points (control points included): xmin, xmax, ymin, ymax;
// an object without points gives xmin > xmax.
void QUOR2GMA_MeasureObject(OBJ* object, double box[4]);
// Graph-build options as the settings' build mode and merge distance say, for a store that
// records or not, with progress when asked.
GeoMapper::TGraphOptions QUOR2GMA_GraphOptions(double tolerance, bool recording, bool withProgress);

class QUOR2GMA_TExpressionFactory : public GeoMapper::TExpressionFactory {
 public:
  QUOR2GMA_TExpressionFactory(double precision, double tolerance);
  ~QUOR2GMA_TExpressionFactory() override;
  using GeoMapper::TExpressionFactory::Leaf;

  // The object's closed contours into the current path (a new one unless given) and the path's
  // fill rule from the object's.
  GeoMapper::Input::TPath* AddObject(OBJ* object, const CurveApprox::TClipBox* clip = nullptr);
  const GeoMapper::TExpression* Leaf(OBJ* object) { return GeoMapper::TExpressionFactory::Leaf(AddObject(object)); }
  const GeoMapper::TExpression* Union(OBJ* a, OBJ* b);
  const GeoMapper::TExpression* ExclusiveOr(OBJ* a, OBJ* b);
  const GeoMapper::TExpression* Difference(OBJ* a, OBJ* b);
  // None when the boxes do not overlap with positive area.
  const GeoMapper::TExpression* Intersection(OBJ* a, OBJ* b);
  const GeoMapper::TExpression* IntersectMembers(SGL* list);
  const GeoMapper::TExpression* UniteMembers(SGL* list);
  const GeoMapper::TExpression* UniteMembersDirect(SGL* list);
  // The left-nested node of an operation over the members' leaves in list order.
  const GeoMapper::TExpression* JoinMembers(SGL* list, std::int32_t operation);
  // The filled regions of a chunk factory's expression as one path of this factory.
  const GeoMapper::TExpression* Flatten(const GeoMapper::TExpression* node, QUOR2GMA_TExpressionFactory& chunk);
  // The graph-build options of this factory's maps (the settings' build mode, the store's
  // tolerance and recording).
  GeoMapper::TGraphOptions GraphParameters() const;
  // The graph of an expression of this factory, revised by the intersection engine.
  std::unique_ptr<GeoMapper::TGraph> BuildGraph(const GeoMapper::TExpression* node);
  // A new contour object of the regions whose fill value is above 0.
  OBJ* Evaluate(const GeoMapper::TExpression* node);
  CurveApprox::TApproxStore& Store() { return *fStore; }
  // Maps built for this factory's expressions, its chunks' included (tests: the chunking).
  std::int32_t GraphCount() const { return fGraphs; }

 private:
  double fPrecision;
  double fTolerance;
  std::unique_ptr<CurveApprox::TApproxStore> fStore;
  std::int32_t fGraphs = 0;
};

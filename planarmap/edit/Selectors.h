// Callback objects of the editing operations: a fill selector decides by a region's fill, an
// equal-fill and a non-empty-fill selector are the two concrete ones, a neighbour tester rates
// the fills around a region for fill replacement. None owns the fills it refers to.
#pragma once

#include "build/Fill.h"
#include "graph/Records.h"
#include "query/Queries.h"

#include <cstdint>

namespace GeoMapper {

using TFillPairSelector = Query::TFillPairSelector;

// Selects regions by their fill: a hole handle decides by its parent's fill (null for a hole
// without parent); a null handle is never selected.
class TFillSelector : public Query::TRegionSelector {
 public:
  bool Select(const Query::TRegion& region) const final {
    if (region.IsNull()) return false;
    const TRatContour* c = region.Get();
    return SelectFill(c->RegionFill(), c);
  }
  virtual bool SelectFill(const TFill* fill, const TRatContour* contour) const = 0;
};

class TEqualFillSelector : public TFillSelector {
 public:
  TEqualFillSelector() = default;
  explicit TEqualFillSelector(const TFill* fill) : fFill(fill) {}
  bool SelectFill(const TFill* fill, const TRatContour* /*contour*/) const override { return fill == fFill; }
  void SetFill(const TFill* fill) { fFill = fill; }
  const TFill* GetFill() const { return fFill; }

 private:
  const TFill* fFill = nullptr;
};

// Fills that some input element covers.
class TNonEmptyFillSelector : public TFillSelector {
 public:
  bool SelectFill(const TFill* fill, const TRatContour* /*contour*/) const override {
    return fill != nullptr && fill->ElementCount() > 0;
  }
};

// Rates the fills around the region being replaced: 0 forbids the replacement, 1 allows the
// neighbour without offering it, any other value offers it.
class TFillNeighborTester {
 public:
  virtual ~TFillNeighborTester() = default;
  virtual void SetFill(const TFill* fill) { fFill = fill; }
  virtual std::int32_t Rate(const TFill* neighbour) = 0;
  const TFill* GetFill() const { return fFill; }

 private:
  const TFill* fFill = nullptr;
};

}  // namespace GeoMapper

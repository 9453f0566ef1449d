// Callback objects that pick regions by their fill: a fill selector decides by a region's fill
// (a hole by its parent's), the equal-fill and non-empty-fill selectors are the two concrete ones
// the engine builds, a fill-set selector serves the built map's envelopes and fill replacement,
// and a neighbour tester rates the fills around a region for fill replacement. None owns the
// fills it refers to.
#pragma once

#include "build/Fill.h"
#include "graph/Records.h"
#include "query/Queries.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace GeoMapper {

// Selects regions by their fill: a hole handle decides by its parent's fill (null for a hole
// without parent); a null handle is never selected and `SelectFill` is not asked.
class TFillSelector : public Query::TRegionSelector {
 public:
  bool Select(const Query::TRegion& region) const final {
    if (region.IsNull()) return false;
    const TRatContour* c = region.Get();
    return SelectFill(c->RegionFill(), c);
  }
  virtual bool SelectFill(const TFill* fill, const TRatContour* contour) const = 0;
};

// The regions of one fill; with none set, the regions without a fill.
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

// The regions whose fill is one of a set.
class TFillSetSelector : public TFillSelector {
 public:
  explicit TFillSetSelector(std::vector<const TFill*> fills) : fFills(std::move(fills)) {}
  bool SelectFill(const TFill* fill, const TRatContour* /*contour*/) const override {
    return std::find(fFills.begin(), fFills.end(), fill) != fFills.end();
  }

 private:
  std::vector<const TFill*> fFills;
};

// Whether a fill is to be replaced; nothing in the engine derives from it yet.
class TReplaceFillSelector {
 public:
  virtual ~TReplaceFillSelector() = default;
  virtual bool Replaces(const TFill* fill) const = 0;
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

namespace Query {
using TFillSelector = GeoMapper::TFillSelector;
using TNonEmptyFillSelector = GeoMapper::TNonEmptyFillSelector;
using TFillSetSelector = GeoMapper::TFillSetSelector;
}  // namespace Query

}  // namespace GeoMapper

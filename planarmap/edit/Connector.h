// The region connector: dissolves the regions of one fill into the fills around them. Where
// the selected neighbour fill changes along a region's boundary it places a point indicator;
// when straight chains between pairs of indicators (or, for a convex region without holes,
// chains from every indicator to the centroid) cut the region into pieces that each touch one
// selected neighbour fill, it cuts it and gives each piece that fill. A region that cannot be
// cut takes the selected neighbour fill it shares the longest boundary with. Nothing in the
// graph changes before every region has been looked at.
#pragma once

#include "edit/EditRecords.h"
#include "edit/Selectors.h"
#include "graph/Positions.h"

namespace GeoMapper {

class TRatRegionConnector {
 public:
  TRatRegionConnector();
  TRatRegionConnector(const TRatRegionConnector&) = delete;
  TRatRegionConnector& operator=(const TRatRegionConnector&) = delete;

  // Collects every region of the target fill, applies, runs the clean-up; false in every case
  // (the result carries nothing).
  bool Run(TRatGraph& graph, const TFill* target, const TFillSelector& selector);

  // Counts after a run, for callers that report what was done.
  std::int32_t StraightCount() const { return fStraight.GetCount(); }
  std::int32_t CentroidCount() const { return fCentroid.GetCount(); }
  std::int32_t AssignerCount() const { return fAssigners.GetCount(); }
  std::int32_t IndicatorCount() const { return fIndicators.GetCount(); }
  std::int32_t InsertedChains() const { return fInserted; }

 private:
  bool Selected(const TFill* f) const { return f != nullptr && fSelector->SelectFill(f, nullptr); }
  void CollectRegion(TRatContour* region);
  bool Match(std::int32_t start);
  bool CanConnect(std::int32_t i, std::int32_t l);
  void Apply();
  void InsertStraight();
  void InsertCentroid();
  void GiveFill(const TChainPosition& p, const TFill* fill);

  TRatGraph* fGraph = nullptr;
  const TFillSelector* fSelector = nullptr;
  TRatPointIndicatorArray fIndicators{16, 0};
  TRatStraightConnectionArray fStraight{16, 0};
  TRatCentroidConnectionArray fCentroid{16, 0};
  TRatFillAssignerArray fAssigners{0, 0};
  std::int32_t fFirstStraight = 0;
  TRatContour* fRegion = nullptr;
  std::int32_t fTryLimit = 16;
  std::int32_t fInserted = 0;
};

}  // namespace GeoMapper

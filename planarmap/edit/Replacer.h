// The fill replacer: every region whose fill the selector selects takes the fill of the region
// around it when the neighbour tester offers exactly one surrounding fill. Clear-cut decisions
// apply at once, the others after the scan, except inside areas (selected regions connected
// through selected regions) where a replacement failed.
#pragma once

#include "edit/EditRecords.h"
#include "edit/Selectors.h"

#include <memory>

namespace GeoMapper {

class TRatFillReplacer {
 public:
  explicit TRatFillReplacer(TRatGraph& graph) : fGraph(graph) {}
  TRatFillReplacer(const TRatFillReplacer&) = delete;
  TRatFillReplacer& operator=(const TRatFillReplacer&) = delete;

  // True when at least one region got a new fill (the clean-up has then run). With keepGoing
  // a failed region changes nothing else; without it the whole selected area around it is
  // left alone.
  bool Run(const TFillSelector& selector, TFillNeighborTester& tester, bool keepGoing);
  // Marks (value 1) or clears the connected area of selected regions around a region.
  void MarkArea(TRatContour* region, const TFillSelector& selector, int value);
  // Sets or clears the mark of every outer contour.
  void SetMarks(int value);

  static constexpr std::uint8_t kMark = 2;  // flag bit 1 of an outer contour

 private:
  TRatGraph& fGraph;
  std::unique_ptr<TRatReplacementItemArray> fList;
};

}  // namespace GeoMapper

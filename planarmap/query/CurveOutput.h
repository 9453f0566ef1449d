// The map's regions with the input geometry restored: a contour output interface that hands
// every contour (integer points with segment ids) to a curve approximation output engine, which
// writes straight segments, curves and cut points in user units to a double contour engine.
#pragma once

#include "query/Output.h"

#include <ADT/CurveApprox.h>

namespace GeoMapper {

class TCurveOutput : public TContourOutputInterface {
 public:
  TCurveOutput(const CurveApprox::TApproxStore& store, ADT::TContourEngine& target) : fEngine(store, target) {}
  void MoveTo(std::int32_t x, std::int32_t y) override { fEngine.MoveTo({x, y}); }
  void LineTo(std::int32_t x, std::int32_t y) override { fEngine.LineTo({x, y}); }
  void SegmentId(std::int32_t id, bool sameDirection) override {
    fEngine.SegmentId(static_cast<std::uint32_t>(id), sameDirection);
  }
  void Close() override { fEngine.EndClose(); }

 private:
  CurveApprox::TOutputEngine fEngine;
};

}  // namespace GeoMapper

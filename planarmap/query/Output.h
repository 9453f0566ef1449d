// The way regions leave the planar map: a consumer derives from TContourOutputInterface and
// receives, per region, NewRegion, the fill's element attributes, every boundary contour
// (MoveTo, SegmentId before each LineTo and before Close that of the closing line, Close) and
// EndRegion, framed by Start and End.
#pragma once

#include "exact/Exact.h"
#include "input/Attributes.h"

#include <cstdint>

namespace GeoMapper {

class TGraph;
class TRatGraph;
class TRatContour;
class TFill;

class TContourOutputInterface {
 public:
  explicit TContourOutputInterface(bool withUniverse = false) : fWithUniverse(withUniverse) {}
  virtual ~TContourOutputInterface() = default;

  virtual void Start() {}
  virtual void NewRegion(bool /*universe*/) {}
  virtual void NewFill(std::int32_t /*fill*/) {}
  virtual void FillElement(const TElementAttribute* /*attribute*/) {}
  virtual void EndFill(std::int32_t /*fill*/) {}
  // Exact points are rounded to the nearest integer (halves upwards) unless overridden.
  virtual void MoveToExact(const TRatPoint& p);
  virtual void MoveTo(std::int32_t x, std::int32_t y) = 0;
  virtual void LineToExact(const TRatPoint& p);
  virtual void LineTo(std::int32_t x, std::int32_t y) = 0;
  virtual void SegmentId(std::int32_t /*id*/, bool /*sameDirection*/) {}
  virtual void Close() {}
  virtual void EndRegion() {}
  virtual void End() {}
  // The exact vertex in 128-bit form; by default handed on as a big-integer point. A consumer
  // that measures exactly overrides these and skips the conversion.
  virtual void MoveToPoint(const TExactPoint& p);
  virtual void LineToPoint(const TExactPoint& p);

  bool WithUniverse() const { return fWithUniverse; }
  const TGraph* Graph() const { return fGraph; }

  // The walk of an exact graph: the universe region when asked, then every region in tree order.
  void WriteRatGraph(const TRatContour* root, const TGraph* graph);

 private:
  void WriteContour(const TRatContour* contour);
  void WriteFill(const TFill* fill);

  bool fWithUniverse;
  const TGraph* fGraph = nullptr;
};

}  // namespace GeoMapper

// The way regions leave the planar map: a consumer derives from TContourOutputInterface and
// receives, per region, NewRegion, the fill's element attributes, every boundary contour
// (MoveTo, then SegmentId and LineTo for every edge, the closing one included, then Close) and
// EndRegion, framed by Start and End. Vertices where a boundary runs straight on are passed on
// too: a consumer that wants corners only merges them.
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
  // The same two reports under their other names: an element attribute of the fill, the two
  // values before each edge.
  void FillAttribute(const TElementAttribute* attribute) { FillElement(attribute); }
  void EdgeInfo(std::int32_t id, bool sameDirection) { SegmentId(id, sameDirection); }
  virtual void Close() {}
  virtual void EndRegion() {}
  virtual void End() {}
  // The exact vertex in 128-bit form. By default an input point goes to MoveTo / LineTo and a
  // cut point of an exact graph to MoveToExact / LineToExact as a big-integer point, also where
  // its coordinates are integers; a cut point of an integer graph is rounded for MoveTo /
  // LineTo. Outside a graph's walk a vertex goes by its value. A consumer that measures exactly
  // overrides these and skips the conversion.
  virtual void MoveToPoint(const TExactPoint& p);
  virtual void LineToPoint(const TExactPoint& p);

  bool WithUniverse() const { return fWithUniverse; }
  const TGraph* Graph() const { return fGraph; }

  // The walk of an exact graph: the universe region when asked, then every region in tree order.
  void WriteRatGraph(const TRatContour* root, const TGraph* graph);
  // The regions inside a contour (its children), each with its holes and then the regions
  // inside those holes, before the next child.
  void WriteRatRegions(const TRatContour* contour);
  // One boundary: MoveTo, SegmentId and LineTo per line, Close.
  virtual void WriteRatContour(const TRatContour* contour);
  // The boundaries of the contour's children only.
  void WriteRatContours(const TRatContour* contour);
  // NewFill, FillElement per element, EndFill; nothing for no fill.
  void WriteFill(const TFill* fill);
  // The integer map keeps the exact map's records: its walks are the same.
  void WriteIntGraph(const TRatContour* root, const TGraph* graph) { WriteRatGraph(root, graph); }
  void WriteIntRegions(const TRatContour* contour) { WriteRatRegions(contour); }
  void WriteIntContour(const TRatContour* contour) { WriteRatContour(contour); }
  void WriteIntContours(const TRatContour* contour) { WriteRatContours(contour); }

 private:
  void WriteContour(const TRatContour* contour) { WriteRatContour(contour); }

 protected:
  // What the walk knows of the vertex it hands to MoveToPoint / LineToPoint.
  enum class TVertexKind : std::uint8_t { kByValue, kInputPoint, kExactCut, kRoundedCut };
  TVertexKind fVertexKind = TVertexKind::kByValue;

 private:
  bool fWithUniverse;
  const TGraph* fGraph = nullptr;
};

// Writes a region tree through a contour output interface: the universe region when the
// interface asks for it, then every region in tree order (the interface's own walks).
class TContourOutputDriver {
 public:
  explicit TContourOutputDriver(TContourOutputInterface& out) : fOut(out) {}
  void Write(const TRatContour* root, const TGraph* graph) { fOut.WriteRatGraph(root, graph); }

 private:
  TContourOutputInterface& fOut;
};

}  // namespace GeoMapper

// Ready-made engines: a contour reverser, a cluster engine that groups contours sharing
// vertices, and a coordinate getter for path splitting.
#pragma once

#include <memory>
#include <vector>

#include "ADT/ContourBuffer.h"
#include "ADT/ContourEngine.h"

namespace ADT {

// Passes each contour on with its points reversed (or the stream unchanged when off).
class TIntVectorContourReverser : public TIntPointVectorContourEngine {
 public:
  TIntVectorContourReverser(TVectorContourEngine* next, bool reverse)
      : TIntPointVectorContourEngine(1.0), fNext(next), fReverse(reverse) {}
  using TIntPointVectorContourEngine::LineTo;
  using TIntPointVectorContourEngine::MoveTo;
  using TIntPointVectorContourEngine::TangentTo;

  void MoveTo(const TIntPoint& p) override;
  void LineTo(const TIntPoint& p) override;
  void TangentTo(const TIntPoint&) override {}
  void EndOpen() override;
  void EndClose() override;

 private:
  void Flush();
  TVectorContourEngine* fNext;
  std::vector<TIntPoint> fPoints;
  bool fReverse;
};

// Stores every contour and sorts the contours into clusters of shared vertices.
class TIntContourClusterEngine : public TIntContourEngine {
 public:
  TIntContourClusterEngine() : TIntContourEngine(1.0) {}
  using TIntContourEngine::CurveTo;
  using TIntContourEngine::LineTo;
  using TIntContourEngine::MoveTo;
  using TIntContourEngine::TangentTo;

  void MoveTo(std::int32_t x, std::int32_t y) override;
  void LineTo(std::int32_t x, std::int32_t y) override;
  void TangentTo(std::int32_t x, std::int32_t y) override;
  void CurveTo(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t x3,
               std::int32_t y3) override;
  void EndOpen() override;
  void EndClose() override;

  void Renumber();
  std::int32_t ClusterCount() const { return fClusterCount; }
  void ReplayCluster(std::int32_t k, TVectorContourEngine& engine) const;
  const std::vector<std::unique_ptr<TIntContourBuffer>>& Contours() const { return fContours; }

 private:
  void Finish();
  void AssignCluster(TIntContourBuffer& c);

  std::vector<std::unique_ptr<TIntContourBuffer>> fContours;
  std::unique_ptr<TIntContourBuffer> fCurrent;
  bool fNumbered = false;
  std::int32_t fClusterCount = 0;
};

}  // namespace ADT

// Collects one coordinate of every point of a stream (y when the cell is split along y, else
// x) into a path-splitter cell's coordinate list; control points are not collected.
class TCoordinateGetter : public ADT::TDoubleContourEngine {
 public:
  TCoordinateGetter(const bool* splitAlongY, std::vector<double>* coordinates)
      : ADT::TDoubleContourEngine(1.0), fSplitAlongY(splitAlongY), fCoordinates(coordinates) {}
  using ADT::TDoubleContourEngine::CurveTo;
  using ADT::TDoubleContourEngine::LineTo;
  using ADT::TDoubleContourEngine::MoveTo;
  void MoveTo(double x, double y) override { Add(x, y); }
  void LineTo(double x, double y) override { Add(x, y); }
  void CurveTo(double, double, double, double, double x3, double y3) override { Add(x3, y3); }

 private:
  void Add(double x, double y) { fCoordinates->push_back(*fSplitAlongY ? y : x); }
  const bool* fSplitAlongY;
  std::vector<double>* fCoordinates;
};

// Kernel result builders: the planar map's results back as new kernel objects. A contour
// engine that builds one contour object, an output interface that writes the regions either
// as contours (boolean operations) or as painted objects (merge to objects), and one that keeps
// only the regions whose fill is a given list of attributes (the split). The interfaces get
// their contours with the recorded curves restored, in kernel units.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <ADT/ContourEngine.h>

#include "query/CurveOutput.h"

struct OBJ;

// The robust length of (a, b) by the Moler-Morrison iteration with the given rounds.
double QUOR2GMA_Pythag(double a, double b, int rounds);

class GMA2QUOR_TContourEngine : public ADT::TDoubleContourEngine {
 public:
  GMA2QUOR_TContourEngine(double scale, bool flipY, double minimumDistance);
  ~GMA2QUOR_TContourEngine() override;
  GMA2QUOR_TContourEngine(const GMA2QUOR_TContourEngine&) = delete;
  GMA2QUOR_TContourEngine& operator=(const GMA2QUOR_TContourEngine&) = delete;
  using ADT::TDoubleContourEngine::CurveTo;
  using ADT::TDoubleContourEngine::LineTo;
  using ADT::TDoubleContourEngine::MoveTo;
  void EndOpen() override;
  void EndClose() override;
  void MoveTo(double x, double y) override;
  void LineTo(double x, double y) override;
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override;
  // The contour object built (a new empty one when nothing came); the engine forgets it.
  OBJ* TakeResult();
  bool HasResult() const { return fObject != nullptr; }

 private:
  void Ensure();
  OBJ* fObject = nullptr;
  OBJ* fContour = nullptr;  // the front contour being built
  double fScale;
  bool fFlipY;
  double fMinimumDistance;
  double fLastX = 0, fLastY = 0;
};

// What both interfaces share: the region geometry, in kernel units, goes to one contour engine
// while the interface is active.
class GMA2QUOR_TRegionOutput : public CurveApprox::TOutputInterface {
 public:
  GMA2QUOR_TRegionOutput(const CurveApprox::TApproxStore& store, bool withUniverse, bool active)
      : CurveApprox::TOutputInterface(store, withUniverse), fActive(active) {}
  using CurveApprox::TOutputInterface::LineTo;
  using CurveApprox::TOutputInterface::MoveTo;
  void MoveTo(double x, double y) override;
  void LineTo(double x, double y) override;
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override;
  void CloseContour() override;

 protected:
  GMA2QUOR_TContourEngine fEngine{1.0, false, 0.0};
  bool fActive;
};

class GMA2QUOR_TCurveInterface : public GMA2QUOR_TRegionOutput {
 public:
  // contourMode: one contour object of every region whose fill value is above 0; otherwise a
  // group of the regions' outlines, one copy per paint of the region.
  GMA2QUOR_TCurveInterface(const CurveApprox::TApproxStore& store, bool contourMode, bool withUniverse);
  ~GMA2QUOR_TCurveInterface() override;
  void Start() override;
  void NewFill(std::int32_t fill) override;
  void FillElement(const GeoMapper::TElementAttribute* attribute) override;
  void EndFill(std::int32_t fill) override;
  void EndRegion() override;
  // The contour object (contour mode) or the group (object mode); the interface forgets it.
  OBJ* TakeResult();

 private:
  bool fContourMode;
  std::vector<const GeoMapper::TElementAttribute*> fAttributes;
  OBJ* fGroup = nullptr;
};

class GMA2QUOR_TFilterCurveInterface : public GMA2QUOR_TRegionOutput {
 public:
  GMA2QUOR_TFilterCurveInterface(const CurveApprox::TApproxStore& store, bool withUniverse);
  void SetFilter(const GeoMapper::TElementAttribute* const* filter, std::int32_t size) {
    fFilter = filter;
    fSize = size;
  }
  void NewRegion(bool universe) override;
  void NewFill(std::int32_t fill) override;
  void FillElement(const GeoMapper::TElementAttribute* attribute) override;
  void EndFill(std::int32_t fill) override;
  OBJ* TakeResult() { return fEngine.TakeResult(); }

 private:
  const GeoMapper::TElementAttribute* const* fFilter = nullptr;
  std::int32_t fSize = 0;
  std::int32_t fIndex = 0;
};

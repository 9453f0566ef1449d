// The map's regions with the input geometry restored: a contour output interface that hands
// every contour (integer points with segment ids) to a curve approximation output engine, which
// writes straight segments, curves and cut points in user units to a double contour engine.
#pragma once

#include "query/CurveEngine.h"
#include "query/Output.h"

#include <ADT/CurveApprox.h>

namespace GeoMapper {

class TCurveOutput : public TContourOutputInterface {
 public:
  TCurveOutput(const CurveApprox::TApproxStore& store, ADT::TContourEngine& target)
      : fStore(store), fEngine(store, target) {}
  void MoveTo(std::int32_t x, std::int32_t y) override {
    fEngine.Start(false);
    fEngine.MoveTo(ADT::TIntPoint{x, y});
  }
  void MoveToExact(const TRatPoint& p) override {
    fEngine.Start(false);
    fEngine.MoveTo(ToDouble(p));
  }
  void LineToExact(const TRatPoint& p) override { fEngine.LineTo(ToDouble(p)); }
  void LineTo(std::int32_t x, std::int32_t y) override { fEngine.LineTo(ADT::TIntPoint{x, y}); }
  void SegmentId(std::int32_t id, bool sameDirection) override {
    fEngine.SegmentId(static_cast<std::uint32_t>(id), sameDirection);
  }
  void Close() override { fEngine.EndClose(); }
  // Every edge with the id of its geometry, the intersection engine's answers at the chains'
  // ends in place of the edges they cover, and the line back to the start.
  void WriteRatContour(const TRatContour* contour) override {
    TExactPoint first;
    const std::vector<TCurveStep> steps = CurveStepsOfContour(*contour, &fStore, &first, OnGrid());
    if (steps.empty()) return;
    MoveToPoint(first);
    for (const TCurveStep& st : steps) {
      SegmentId(static_cast<std::int32_t>(st.id), st.forward);
      LineToPoint(st.to);
    }
    Close();
  }

 private:
  bool OnGrid() const { return Graph() != nullptr && Graph()->IntGraph() != nullptr; }
  static ADT::TDoublePoint ToDouble(const TRatPoint& p) {
    const double w = p.W.ToDouble();
    return {p.X.ToDouble() / w, p.Y.ToDouble() / w};
  }
  const CurveApprox::TApproxStore& fStore;
  CurveApprox::TOutputEngine fEngine;
};

}  // namespace GeoMapper

namespace CurveApprox {

class TOutputInterface;

// Hands what the output engine writes (user units) to the user-unit operations of an output
// interface; open ends never reach it.
class TInterfaceRedirecter : public ADT::TDoubleContourEngine {
 public:
  explicit TInterfaceRedirecter(TOutputInterface& target) : fTarget(target) {}
  using ADT::TDoubleContourEngine::CurveTo;
  using ADT::TDoubleContourEngine::LineTo;
  using ADT::TDoubleContourEngine::MoveTo;
  void Start(bool open) override { ADT::TDoubleContourEngine::Start(open); }
  void EndOpen() override {}
  void EndClose() override;
  void SegmentId(std::uint32_t, bool) override {}
  void MoveTo(double x, double y) override;
  void LineTo(double x, double y) override;
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override;

 private:
  TOutputInterface& fTarget;
};

// The map's whole output (regions, fills, contours with exact vertices and segment ids)
// with the input geometry restored: the contours reach the subclass in user units through
// its four operations; region and fill notifications come straight from the map's walk.
class TOutputInterface : public GeoMapper::TContourOutputInterface {
 public:
  explicit TOutputInterface(const TApproxStore& store, bool withUniverse = false)
      : GeoMapper::TContourOutputInterface(withUniverse),
        fStore(store),
        fRedirecter(*this),
        fEngine(store, fRedirecter) {}

  // The contours in user units.
  virtual void MoveTo(double x, double y) = 0;
  virtual void LineTo(double x, double y) = 0;
  virtual void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) = 0;
  virtual void CloseContour() = 0;

  // What the map calls: integer units, exact vertices at their double value.
  void MoveToExact(const GeoMapper::TRatPoint& p) override {
    fEngine.Start(false);
    fEngine.MoveTo(ToDouble(p));
  }
  void MoveTo(std::int32_t x, std::int32_t y) override {
    fEngine.Start(false);
    fEngine.MoveTo(TIntPoint{x, y});
  }
  void LineToExact(const GeoMapper::TRatPoint& p) override { fEngine.LineTo(ToDouble(p)); }
  void LineTo(std::int32_t x, std::int32_t y) override { fEngine.LineTo(TIntPoint{x, y}); }
  void SegmentId(std::int32_t id, bool sameDirection) override {
    fEngine.SegmentId(static_cast<std::uint32_t>(id), sameDirection);
  }
  void Close() override { fEngine.EndClose(); }
  void WriteRatContour(const GeoMapper::TRatContour* contour) override {
    GeoMapper::TExactPoint first;
    const std::vector<GeoMapper::TCurveStep> steps =
        GeoMapper::CurveStepsOfContour(*contour, &fStore, &first, OnGrid());
    if (steps.empty()) return;
    MoveToPoint(first);
    for (const GeoMapper::TCurveStep& st : steps) {
      SegmentId(static_cast<std::int32_t>(st.id), st.forward);
      LineToPoint(st.to);
    }
    Close();
  }

 private:
  bool OnGrid() const { return Graph() != nullptr && Graph()->IntGraph() != nullptr; }
  static TDoublePoint ToDouble(const GeoMapper::TRatPoint& p) {
    const double w = p.W.ToDouble();
    return {p.X.ToDouble() / w, p.Y.ToDouble() / w};
  }
  const TApproxStore& fStore;
  TInterfaceRedirecter fRedirecter;
  TOutputEngine fEngine;
};

inline void TInterfaceRedirecter::EndClose() { fTarget.CloseContour(); }
inline void TInterfaceRedirecter::MoveTo(double x, double y) { fTarget.MoveTo(x, y); }
inline void TInterfaceRedirecter::LineTo(double x, double y) { fTarget.LineTo(x, y); }
inline void TInterfaceRedirecter::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  fTarget.CurveTo(x1, y1, x2, y2, x3, y3);
}

}  // namespace CurveApprox

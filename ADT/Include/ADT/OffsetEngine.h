// Offset and dash engines: contour engines that turn the contours of a path into the outline
// of its stroke (or one-sided offsets and half strokes) and cut contours into dashes.
//
// TEngine chains a dash stage in front of an offset stage; with a dash pattern set every dash
// is stroked by itself. Outputs go to the engine given at construction (never owned).
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "ADT/ContourEngine.h"
#include "ADT/Matrix.h"

namespace Offset {

// Offset modes.
enum : int {
  kModeStroke = 0,
  kModeLeftHalf = 1,
  kModeRightHalf = 2,
  kModeLeftOffset = 3,
  kModeRightOffset = 4,
};
// Join types.
enum : int { kJoinRound = 0, kJoinMiter = 1, kJoinBevel = 2, kJoinClippedMiter = 3 };
// Cap types.
enum : int { kCapRound = 0, kCapSquare = 1, kCapButt = 2, kCapCut = 3, kCapCutPerpendicular = 4 };

// Measure of the offset distance at a point (variable line width).
class TGeometricDistanceFunctor {
 public:
  virtual ~TGeometricDistanceFunctor() = default;
  virtual double Distance(const ADT::TDoublePoint& p) = 0;
};

class TOffsetEngineImpl;
class TDashEngineImpl;

// The offset stage.
class TOffsetEngine : public ADT::TDoublePointContourEngine {
 public:
  TOffsetEngine(ADT::TVectorContourEngine* output, bool orientation);
  ~TOffsetEngine() override;
  using ADT::TDoublePointContourEngine::CurveTo;
  using ADT::TDoublePointContourEngine::LineTo;
  using ADT::TDoublePointContourEngine::MoveTo;
  using ADT::TDoublePointContourEngine::TangentTo;

  void EndOpen() override;
  void EndClose() override;
  void MoveTo(const ADT::TDoublePoint& p) override;
  void LineTo(const ADT::TDoublePoint& p) override;
  void TangentTo(const ADT::TDoublePoint& v) override;
  void CurveTo(const ADT::TDoublePoint& c1, const ADT::TDoublePoint& c2, const ADT::TDoublePoint& p) override;

  void SetCurveOutput(bool on);
  void SetOffsetMode(int mode);
  double SetJoin(int join, double limit);
  void SetCaps(int cap);
  void SetCaps(int cap, const ADT::TDoublePoint& direction, double limit);
  void SetStartCap(int cap);
  void SetStartCap(int cap, const ADT::TDoublePoint& direction, double limit);
  void SetEndCap(int cap);
  void SetEndCap(int cap, const ADT::TDoublePoint& direction, double limit);
  void SetTolerance(double tolerance);
  // The tolerance of round joins and caps and of curve parallels (distance units).
  double Tolerance() const;
  void SetNotchRemoval(int level);
  void SetDistanceFunctor(TGeometricDistanceFunctor* functor);
  void SetDistance(double distance);
  void SetPenMatrix(const std::optional<ADT::TMatrix>& matrix);
  void SetOrientation(bool orientation);
  bool CapTurnsOutward(int index) const;
  bool CapTurnsInward(int index) const;
  bool GetCapCorner(int index, ADT::TDoublePoint& corner) const;

  double NominalDistance() const;
  TOffsetEngineImpl& Impl() { return *fImpl; }

 private:
  std::unique_ptr<TOffsetEngineImpl> fImpl;
};

// The dash stage.
class TDashEngine : public ADT::TDoublePointContourEngine {
 public:
  explicit TDashEngine(ADT::TVectorContourEngine* output);
  ~TDashEngine() override;
  using ADT::TDoublePointContourEngine::CurveTo;
  using ADT::TDoublePointContourEngine::LineTo;
  using ADT::TDoublePointContourEngine::MoveTo;
  using ADT::TDoublePointContourEngine::TangentTo;

  void EndOpen() override;
  void EndClose() override;
  void MoveTo(const ADT::TDoublePoint& p) override;
  void LineTo(const ADT::TDoublePoint& p) override;
  void TangentTo(const ADT::TDoublePoint&) override {}
  void CurveTo(const ADT::TDoublePoint& c1, const ADT::TDoublePoint& c2, const ADT::TDoublePoint& p) override;

  void SetDash(const std::vector<double>& pattern);
  void SetDashPhase(double phase);
  void SetDashLayout(bool on);
  void SetDashLayoutParams(int rounding, double endPosition, int scaling, bool perSegment);
  bool SetDashTolerance(double tolerance);
  // Whether dashing is in effect (a pattern longer than the tolerance).
  bool IsDashing() const;

 private:
  std::unique_ptr<TDashEngineImpl> fImpl;
};

// The combined engine: dash stage (while a pattern is set) in front of the offset stage.
class TEngine : public ADT::TDoublePointContourEngine {
 public:
  TEngine(ADT::TVectorContourEngine* output, bool orientation);
  using ADT::TDoublePointContourEngine::CurveTo;
  using ADT::TDoublePointContourEngine::LineTo;
  using ADT::TDoublePointContourEngine::MoveTo;
  using ADT::TDoublePointContourEngine::TangentTo;

  void EndOpen() override { fFirst->EndOpen(); }
  void EndClose() override { fFirst->EndClose(); }
  void MoveTo(const ADT::TDoublePoint& p) override { fFirst->MoveTo(p); }
  void LineTo(const ADT::TDoublePoint& p) override { fFirst->LineTo(p); }
  void TangentTo(const ADT::TDoublePoint& v) override { fFirst->TangentTo(v); }
  void CurveTo(const ADT::TDoublePoint& c1, const ADT::TDoublePoint& c2, const ADT::TDoublePoint& p) override {
    fFirst->CurveTo(c1, c2, p);
  }

  void SetCurveOutput(bool on) { fOffset.SetCurveOutput(on); }
  void SetOffsetMode(int mode) { fOffset.SetOffsetMode(mode); }
  double SetJoin(int join, double limit) { return fOffset.SetJoin(join, limit); }
  void SetCaps(int cap) { fOffset.SetCaps(cap); }
  void SetCaps(int cap, const ADT::TDoublePoint& d, double limit) { fOffset.SetCaps(cap, d, limit); }
  void SetStartCap(int cap) { fOffset.SetStartCap(cap); }
  void SetStartCap(int cap, const ADT::TDoublePoint& d, double l) { fOffset.SetStartCap(cap, d, l); }
  void SetEndCap(int cap) { fOffset.SetEndCap(cap); }
  void SetEndCap(int cap, const ADT::TDoublePoint& d, double l) { fOffset.SetEndCap(cap, d, l); }
  void SetTolerance(double tolerance) { fOffset.SetTolerance(tolerance); }
  double Tolerance() const { return fOffset.Tolerance(); }
  void SetNotchRemoval(int level) { fOffset.SetNotchRemoval(level); }
  void SetDistanceFunctor(TGeometricDistanceFunctor* f) { fOffset.SetDistanceFunctor(f); }
  void SetDistance(double distance) { fOffset.SetDistance(distance); }
  void SetPenMatrix(const std::optional<ADT::TMatrix>& m) { fOffset.SetPenMatrix(m); }
  void SetOrientation(bool orientation) { fOffset.SetOrientation(orientation); }
  bool CapTurnsOutward(int index) const { return fOffset.CapTurnsOutward(index); }
  bool CapTurnsInward(int index) const { return fOffset.CapTurnsInward(index); }
  bool GetCapCorner(int index, ADT::TDoublePoint& c) const { return fOffset.GetCapCorner(index, c); }

  void SetDash(const std::vector<double>& pattern);
  void SetDashPhase(double phase) { fDash.SetDashPhase(phase); }
  void SetDashLayout(bool on) { fDash.SetDashLayout(on); }
  void SetDashLayoutParams(int rounding, double endPosition, int scaling, bool perSegment) {
    fDash.SetDashLayoutParams(rounding, endPosition, scaling, perSegment);
  }
  bool SetDashTolerance(double tolerance) { return fDash.SetDashTolerance(tolerance); }

  TOffsetEngine& OffsetStage() { return fOffset; }
  TDashEngine& DashStage() { return fDash; }
  bool DashStageFirst() const { return fFirst == &fDash; }

 private:
  TOffsetEngine fOffset;
  TDashEngine fDash;
  ADT::TContourEngine* fFirst;
};

}  // namespace Offset

// The dash stage's implementation.
#pragma once

#include <vector>

#include "ADT/BezierAnalysis.h"
#include "ADT/ContourBuffer.h"
#include "ADT/ContourEngine.h"

namespace Offset {

// Takes a contour through MoveTo, LineTo, CurveTo and one of the End calls, and holds the dash
// pattern, the layout settings and the state of the contour in progress. The settings as given are
// stored apart from the values derived from them, so a change to a setting has to reach the
// derived members too.
class TDashEngineImpl {
 public:
  explicit TDashEngineImpl(ADT::TVectorContourEngine* output);

  void SetDash(const std::vector<double>& pattern);
  void SetDashPhase(double phase);
  bool SetDashTolerance(double tolerance);
  void SetDashLayout(bool on);
  void SetDashLayoutParams(int rounding, double endPosition, int scaling, bool perSegment);
  // An unusable pattern (fLength 0) never dashes, whatever the tolerance.
  bool IsDashing() const { return fLength > 0.0 && fTolerance < fLength; }

  void MoveTo(const ADT::TDoublePoint& p);
  void LineTo(const ADT::TDoublePoint& p);
  void CurveTo(const ADT::TDoublePoint& c1, const ADT::TDoublePoint& c2, const ADT::TDoublePoint& e);
  void EndOpen();
  void EndClose();

  // Replay targets.
  class TDashOutputForwarder;
  class TDashLay2Forwarder;
  class TDashLay3Forwarder;

 private:
  using V = ADT::TDoublePoint;

  void Rebuild();
  void Restart(const std::vector<double>& entries, double phase);
  void ApplyLayout(bool on);
  void Advance();
  void Toggle(const V& at, const V& direction);
  void DashLine(const V& b);
  void DashCurve(const V& c1, const V& c2, const V& e);
  void EmitPart(const TBezierCurve& c, double a, double b);
  void LayoutRun();
  void ClearRun(const V& start);
  bool TooManyDashes(double length, const V& end);

  // Output operations, redirected into the first-dash buffer while a contour is in its first dash.
  void OutMoveTo(const V& p);
  void OutLineTo(const V& p);
  void OutTangentTo(const V& v);
  void OutCurveTo(const V& c1, const V& c2, const V& e);
  void OutEndOpen();
  void OutEndClose();

  // Plain pointers in a class that declares no destructor: the engine does not delete its output,
  // which must outlive it.
  ADT::TVectorContourEngine* fOutput;
  ADT::TContourEngine* fCurveOutput;
  std::vector<double> fSource;
  double fPhase = 0.0;
  double fEndPosition = 0.0;
  bool fLayoutOn = false;
  bool fLayoutPerSegment = false;
  int fLayoutRounding = 3;
  int fLayoutScaling = 3;
  // Compared with fLength in IsDashing: at this default a pattern of total length 0.5 is not
  // dashed, while one of length 3 is.
  double fTolerance = 1.0;

  // Derived pattern.
  std::vector<double> fEntries;
  // Zero until a pattern is set, so a new engine does not dash.
  double fLength = 0.0, fGapSum = 0.0, fDashSum = 0.0;
  double fPhaseNorm = 0.0, fEndNorm = 0.0;
  double fPhaseDash = 0.0, fPhaseGap = 0.0, fEndDash = 0.0, fEndGap = 0.0;

  // Effective layout.
  int fLayoutMode = 0;
  int fEffectiveScaling = 0;
  bool fPerSegment = false;
  bool fLayoutActive = false;

  double fMeasured = 0.0;
  bool fStartsInDash = true;
  V fLastPoint, fContourStart;

  ADT::TDoubleContourBuffer fRun;
  bool fRunUsed = false;
  V fRunStart;

  // Active pattern.
  std::vector<double> fActive;
  int fIndex = 0;
  double fNextBoundary = 0.0;
  int fStartIndex = 0;
  double fRemaining = 0.0;
  double fTotal = 0.0;
  V fLastDash;
  bool fPenDown = false;
  V fPenPosition;

  std::vector<ADT::TContourRecord> fFirst;
  bool fFirstUsed = false;
  V fFirstStart;
  bool fRedirect = false;
  bool fBadContour = false;  // started at a non-finite point: ignored
};

}  // namespace Offset

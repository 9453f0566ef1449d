// Dash engine: cuts contours into dashes by a pattern and phase; curved dashes keep the exact
// curve geometry.
#include <algorithm>
#include <cmath>

#include "ADT/OffsetEngine.h"
#include "DashImpl.h"

namespace Offset {

namespace {
using V = ADT::TDoublePoint;
inline V Sub(V a, V b) { return {a.x - b.x, a.y - b.y}; }
inline double Len(V a) { return ADT::Pythag(a.x, a.y); }
inline LWQ_TPoint L(V a) { return {a.x, a.y}; }
inline V D(LWQ_TPoint a) { return {a.x, a.y}; }
inline bool Same(V a, V b) { return a.x == b.x && a.y == b.y; }
inline bool Finite(V a) { return std::isfinite(a.x) && std::isfinite(a.y); }

// The longest segment that is cut into dashes: about a million dash/gap boundaries (a
// million repeats of a two-entry pattern, fewer repeats of a longer one), so that the work
// per segment stays bounded whatever the pattern's entry count.
double MaxDashedLength(double patternLength, std::size_t entries) {
  // A pattern {3, 1} has length 4, so segments up to 4 * 2e6 / 2 = 4e6 units are dashed; four
  // entries of the same total length halve that to 2e6. The floor of 2 also keeps an empty pattern
  // from dividing by zero.
  return patternLength * 2e6 / static_cast<double>(std::max<std::size_t>(entries, 2));
}

// Brings v into [0, period).
double Normalise(double v, double period) {
  // The negated test rejects a NaN period as well as zero and negative ones.
  if (!(period > 0) || !std::isfinite(v)) return 0.0;
  v = std::fmod(v, period);
  // fmod keeps the sign of v: -1 with period 4 stays -1 and becomes 3 here.
  if (v < 0) v += period;
  // Adding the period to a tiny negative value can round to the period itself, which lies outside
  // the half-open range.
  if (v >= period) v = 0.0;
  return v;
}
}  // namespace

// ------------------------------------------------------------------ replay targets

// MoveTo goes out (pen down) only while the pen is up; the rest only while it is down;
// the ends lift the pen.
class TDashEngineImpl::TDashOutputForwarder : public ADT::TDoubleContourEngine {
 public:
  // Receives the records of the held-back first dash. OutMoveTo keeps that dash's start in
  // fFirstStart, not among the records, so the caller must have the pen down before it replays
  // them.
  explicit TDashOutputForwarder(TDashEngineImpl& d) : ADT::TDoubleContourEngine(1.0), fD(d) {}
  using ADT::TDoubleContourEngine::CurveTo;
  using ADT::TDoubleContourEngine::LineTo;
  using ADT::TDoubleContourEngine::MoveTo;
  using ADT::TDoubleContourEngine::TangentTo;
  void Start(bool) override {}
  void MoveTo(double x, double y) override {
    if (fD.fPenDown) return;
    fD.OutMoveTo({x, y});
    fD.fPenDown = true;
  }
  void LineTo(double x, double y) override {
    if (fD.fPenDown) fD.OutLineTo({x, y});
  }
  void TangentTo(double x, double y) override {
    if (fD.fPenDown) fD.OutTangentTo({x, y});
  }
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
    if (fD.fPenDown) fD.OutCurveTo({x1, y1}, {x2, y2}, {x3, y3});
  }
  void EndOpen() override {
    if (!fD.fPenDown) return;
    fD.OutEndOpen();
    fD.fPenDown = false;
  }
  void EndClose() override {
    if (!fD.fPenDown) return;
    fD.OutEndClose();
    fD.fPenDown = false;
  }

 private:
  TDashEngineImpl& fD;
};

// Lines and curves of a laid-out run are dashed.
class TDashEngineImpl::TDashLay2Forwarder : public ADT::TDoubleContourEngine {
 public:
  // LayoutRun sets the scaled entries, the next boundary and fLastDash before replaying into this
  // class; DashLine and DashCurve start at fLastDash, so the records need no start points.
  explicit TDashLay2Forwarder(TDashEngineImpl& d) : ADT::TDoubleContourEngine(1.0), fD(d) {}
  using ADT::TDoubleContourEngine::CurveTo;
  using ADT::TDoubleContourEngine::LineTo;
  using ADT::TDoubleContourEngine::MoveTo;
  void Start(bool) override {}
  void MoveTo(double, double) override {}
  void LineTo(double x, double y) override { fD.DashLine({x, y}); }
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
    fD.DashCurve({x1, y1}, {x2, y2}, {x3, y3});
  }

 private:
  TDashEngineImpl& fD;
};

// Lines and curves go out unchanged while the pen is down, dropped while it is up.
class TDashEngineImpl::TDashLay3Forwarder : public ADT::TDoubleContourEngine {
 public:
  explicit TDashLay3Forwarder(TDashEngineImpl& d) : ADT::TDoubleContourEngine(1.0), fD(d) {}
  using ADT::TDoubleContourEngine::CurveTo;
  using ADT::TDoubleContourEngine::LineTo;
  using ADT::TDoubleContourEngine::MoveTo;
  void Start(bool) override {}
  void MoveTo(double, double) override {}
  void LineTo(double x, double y) override {
    if (!fD.fPenDown) return;
    fD.OutLineTo({x, y});
    // Kept up to date because LayoutRun may later open a dash at fPenPosition.
    fD.fPenPosition = {x, y};
  }
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
    if (!fD.fPenDown) return;
    fD.OutCurveTo({x1, y1}, {x2, y2}, {x3, y3});
    fD.fPenPosition = {x3, y3};
  }

 private:
  TDashEngineImpl& fD;
};

// ------------------------------------------------------------------ settings

TDashEngineImpl::TDashEngineImpl(ADT::TVectorContourEngine* output)
    : fOutput(output), fCurveOutput(dynamic_cast<ADT::TContourEngine*>(output)) {}

// The pattern is kept as given, since Rebuild derives the working entries from it again when only
// the phase changes.
void TDashEngineImpl::SetDash(const std::vector<double>& pattern) {
  fSource = pattern;
  Rebuild();
}

void TDashEngineImpl::SetDashPhase(double phase) {
  fPhase = phase;
  Rebuild();
}

// Derives entries, sums and start state from fSource and fPhase. It also switches the layout off,
// so a new pattern or phase needs SetDashLayout or SetDashLayoutParams afterwards to be laid out
// again.
void TDashEngineImpl::Rebuild() {
  fEntries = fSource;
  // An odd pattern is doubled so that even indices are dashes and odd ones gaps: {3, 1, 2} becomes
  // {3, 1, 2, 3, 1, 2}, with dash and gap sums of 6 each.
  if (fEntries.size() % 2 == 1) fEntries.insert(fEntries.end(), fSource.begin(), fSource.end());
  fLength = fDashSum = fGapSum = 0.0;
  bool valid = true;
  for (std::size_t i = 0; i < fEntries.size(); ++i) {
    double e = fEntries[i];
    // A negative or non-finite entry makes the pattern unusable: dashing stays off (a solid
    // stroke) instead of looping or producing undefined positions.
    if (!(e >= 0) || !std::isfinite(e)) valid = false;
    fLength += e;
    (i % 2 == 0 ? fDashSum : fGapSum) += e;
  }
  if (!valid || !std::isfinite(fLength)) fLength = 0.0;
  fLayoutMode = 0;
  fEffectiveScaling = 0;
  fLayoutActive = false;
  if (fTolerance < fLength) {
    Restart(fEntries, fPhase);
    fStartsInDash = fStartIndex % 2 == 0;
  }
}

// Finds the entry that holds the phase and the distance left in it. With {3, 1}, phase 3.5 and no
// tolerance, phi drops to 0.5 at index 1, so the path starts in a gap with 0.5 left. Phase 3 stays
// at index 0 with nothing left, and the first segment then toggles at its own start.
void TDashEngineImpl::Restart(const std::vector<double>& entries, double phase) {
  fActive = entries;
  double sum = 0.0;
  for (double e : fActive) sum += e;
  double phi = sum > 0 ? Normalise(phase, sum) : 0.0;
  const int n = static_cast<int>(fActive.size());
  int i = 0;
  // At most two passes over the pattern: phi < sum.
  for (int guard = 0; n > 0 && phi - fTolerance > fActive[i] && guard < 4 * n + 4; ++guard) {
    phi -= fActive[i];
    i = (i + 1) % n;
  }
  fStartIndex = fIndex = i;
  fRemaining = n > 0 ? fActive[i] - phi : 0.0;
  // Boundaries are distances along the path from the restart, on the same scale as fTotal.
  fNextBoundary = fRemaining;
  fTotal = 0.0;
}

bool TDashEngineImpl::SetDashTolerance(double tolerance) {
  // A negative or non-finite tolerance would let the boundary loops run without end (a
  // boundary never passes "total + tolerance"): it counts as no tolerance.
  fTolerance = tolerance >= 0.0 && std::isfinite(tolerance) ? tolerance : 0.0;
  if (fTolerance < fLength) {
    Restart(fLayoutActive ? fActive : fEntries, fPhase);
    fStartsInDash = fStartIndex % 2 == 0;
  }
  return fStartsInDash;
}

void TDashEngineImpl::SetDashLayout(bool on) {
  fLayoutOn = on;
  ApplyLayout(on);
}

void TDashEngineImpl::SetDashLayoutParams(int rounding, double endPosition, int scaling,
                                          bool perSegment) {
  fLayoutRounding = rounding;
  fEndPosition = endPosition;
  fLayoutScaling = scaling;
  fLayoutPerSegment = perSegment;
  if (fLayoutOn) ApplyLayout(true);
}

// Turns the layout settings into the values LayoutRun reads: the rounding mode, the scaling kind,
// and the phase and end position split into their dash and gap shares. A pattern of zero length
// leaves the layout inactive.
void TDashEngineImpl::ApplyLayout(bool on) {
  if (!on || !(fLength > 0)) {
    fLayoutMode = 0;
    fLayoutActive = false;
    return;
  }
  fLayoutMode = fLayoutRounding == 1 ? 2 : (fLayoutRounding == 2 ? 3 : 1);
  fEffectiveScaling = fLayoutScaling == 1 ? 1 : (fLayoutScaling == 2 ? 2 : 0);
  // Scaling dashes alone divides by fDashSum and scaling gaps alone by fGapSum; when either sum is
  // practically zero, all entries are scaled together instead.
  if (fDashSum < 1e-30 || fGapSum < 1e-30) fEffectiveScaling = 0;
  fPerSegment = fLayoutPerSegment;
  fLayoutActive = true;
  fPhaseNorm = Normalise(fPhase, fLength);
  fEndNorm = Normalise(fEndPosition, fLength);
  // Splits a distance from the pattern's start into dash and gap length: with {3, 1}, an amount of
  // 3.5 gives dash 3 and gap 0.5.
  auto prefix = [&](double amount, double& dash, double& gap) {
    dash = gap = 0.0;
    for (std::size_t i = 0; i < fEntries.size() && amount > 0; ++i) {
      double part = amount >= fEntries[i] ? fEntries[i] : amount;
      (i % 2 == 0 ? dash : gap) += part;
      amount -= fEntries[i];
    }
  };
  prefix(fPhaseNorm, fPhaseDash, fPhaseGap);
  prefix(fEndNorm, fEndDash, fEndGap);
}

// ------------------------------------------------------------------ output

void TDashEngineImpl::OutMoveTo(const V& p) {
  // While fRedirect is set, the contour's first dash is recorded instead of sent out, because
  // whether it joins the last dash is known only when the contour ends.
  if (fRedirect) {
    fFirstUsed = true;
    fFirstStart = p;
    return;
  }
  fOutput->MoveTo(p);
}
void TDashEngineImpl::OutLineTo(const V& p) {
  if (fRedirect) {
    fFirstUsed = true;
    fFirst.push_back({p.x, p.y, ADT::kRecLineTo});
    return;
  }
  fOutput->LineTo(p);
}
void TDashEngineImpl::OutTangentTo(const V& v) {
  if (fRedirect) {
    fFirstUsed = true;
    fFirst.push_back({v.x, v.y, ADT::kRecTangentTo});
    return;
  }
  fOutput->TangentTo(v);
}
void TDashEngineImpl::OutCurveTo(const V& c1, const V& c2, const V& e) {
  if (fRedirect) {
    fFirstUsed = true;
    ADT::AppendCurveRecords(fFirst, c1.x, c1.y, c2.x, c2.y, e.x, e.y);
    return;
  }
  // An output that takes no curves gets a straight line to the curve's end point.
  if (fCurveOutput)
    fCurveOutput->CurveTo(c1, c2, e);
  else
    fOutput->LineTo(e);
}
void TDashEngineImpl::OutEndOpen() {
  if (fRedirect) {
    fFirstUsed = true;
    fFirst.push_back({0, 0, ADT::kRecEndOpen});
    // Recording stops with the first dash's end; later dashes go straight to the output.
    fRedirect = false;
    return;
  }
  fOutput->EndOpen();
}
void TDashEngineImpl::OutEndClose() {
  if (fRedirect) {
    fFirstUsed = true;
    fFirst.push_back({0, 0, ADT::kRecEndClose});
    fRedirect = false;
    return;
  }
  fOutput->EndClose();
}

// ------------------------------------------------------------------ dashing

void TDashEngineImpl::Advance() {
  const int n = static_cast<int>(fActive.size());
  if (n == 0) return;
  fIndex = (fIndex + 1) % n;
  fNextBoundary += fActive[fIndex];
}

// Ends or opens a dash at a boundary. The direction goes out before the end so that the next stage
// knows which way the dash points there, even if it has no length. The pattern does not move on
// here; the dashing loops call Advance themselves.
void TDashEngineImpl::Toggle(const V& at, const V& direction) {
  if (fPenDown) {
    OutTangentTo(direction);
    OutEndOpen();
    fPenDown = false;
  } else {
    OutMoveTo(at);
    fPenDown = true;
  }
}

// A segment holding more than about a million pattern boundaries (or of non-finite length) would
// take unbounded time: it is drawn as it is, solid while the pen is down, without advancing
// the pattern.
bool TDashEngineImpl::TooManyDashes(double length, const V& end) {
  // (The bound overflows to infinity for patterns near the largest double, which must not
  // let an infinite length through.)
  // The distance along the path must stay finite too: past the largest double the boundaries
  // stop advancing and the loops would toggle without end.
  if (std::isfinite(length) && std::isfinite(fTotal + length) &&
      length <= MaxDashedLength(fLength, fActive.size()))
    return false;
  if (fPenDown) OutLineTo(end);
  fPenPosition = end;
  fLastDash = end;
  return true;
}

// Walks the boundaries that fall on the segment. With {3, 1}, phase 0 and a first line of length
// 10, it toggles at 3, 4, 7 and 8 and ends inside the dash that began at 8; the boundary at 11
// carries over, so the next segment continues that dash for 1 unit.
void TDashEngineImpl::DashLine(const V& B) {
  const V A = fLastDash;
  const V v = Sub(B, A);
  const double c = Len(v);
  if (TooManyDashes(c, B)) return;
  const double s0 = fTotal, t = fTolerance;
  // Boundaries already due at the start are toggled there, for example when the phase ends exactly
  // on an entry. The NaN test matters because the negated comparison would stay true for NaN and
  // loop without end.
  if (fNextBoundary <= fTotal + t) {
    do {
      if (fPenDown) OutLineTo(A);
      fPenPosition = A;
      Toggle(A, v);
      Advance();
    } while (!(fNextBoundary > fTotal + t) && !std::isnan(fNextBoundary));
  }
  fTotal = s0 + c;
  // The loop above leaves the next boundary beyond s0 + t, so a segment of zero length does not
  // reach the division by c.
  while (fNextBoundary < fTotal - t) {
    double f = (fNextBoundary - s0) / c;
    V X{A.x + v.x * f, A.y + v.y * f};
    if (fPenDown) OutLineTo(X);
    fPenPosition = X;
    Toggle(X, v);
    Advance();
  }
  // Boundaries within the tolerance of B are moved onto B, which avoids a sliver of a dash at the
  // vertex. The line to B goes out before each test, so a dash ending here is complete before
  // Toggle closes it.
  for (;;) {
    if (fPenDown) OutLineTo(B);
    fPenPosition = B;
    if (fNextBoundary > fTotal + t || std::isnan(fNextBoundary)) break;
    Toggle(B, v);
    Advance();
  }
  fLastDash = B;
}

// Draws the curve between parameters a and b if the pen is down, and moves fPenPosition in either
// case, since DashCurve opens the next dash there. At 0 and 1 the control points are used
// directly, so pieces meet the neighbouring segments exactly.
void TDashEngineImpl::EmitPart(const TBezierCurve& C, double a, double b) {
  V end = b == 1.0 ? D(C.P[3]) : (b == 0.0 ? D(C.P[0]) : D(LWQ_BezierPoint(&C, b)));
  if (!fPenDown) {
    fPenPosition = end;
    return;
  }
  // An empty piece still sends a line, so a dash of no length has a point.
  if (a >= b) {
    OutLineTo(end);
  } else if (a == 0.0 && b == 1.0) {
    OutCurveTo(D(C.P[1]), D(C.P[2]), D(C.P[3]));
  } else {
    TBezierCurve part;
    LWQ_BezierSubCurve(&part, &C, a, b);
    OutCurveTo(D(part.P[1]), D(part.P[2]), end);
  }
  fPenPosition = end;
}

// Measures the curve along the chords of a stepper but cuts it by parameter, so each dash is a
// true part of the curve. The work limit is tested against the control polygon, which is available
// before any stepping.
void TDashEngineImpl::DashCurve(const V& c1, const V& c2, const V& e) {
  const TBezierCurve C = LWQ_BezierInit(L(fLastDash), L(c1), L(c2), L(e), fTolerance);
  const double t = fTolerance;
  {
    // Control polygon length bounds the curve's length.
    double polygon = Len(Sub(c1, fLastDash)) + Len(Sub(c2, c1)) + Len(Sub(e, c2));
    if (!std::isfinite(polygon) || !std::isfinite(fTotal + polygon) ||
        !(polygon <= MaxDashedLength(fLength, fActive.size()))) {
      if (fPenDown) OutCurveTo(c1, c2, e);
      fPenPosition = e;
      fLastDash = e;
      return;
    }
  }
  double previous = 0.0, current = 0.0, lastBoundary = 0.0;
  const V A = fLastDash;
  if (fNextBoundary <= fTotal + t) {
    V sd = D(LWQ_BezierStartDirection(&C));
    do {
      if (fPenDown) OutLineTo(A);
      fPenPosition = A;
      Toggle(A, sd);
      Advance();
    } while (!(fNextBoundary > fTotal + t) && !std::isnan(fNextBoundary));
  }
  TBezierStepper stepper(C, t);
  LWQ_TPoint q;
  double u;
  while (stepper.Next(&q, &u)) {
    previous = current;
    current = u;
    double c = Len(Sub(D(q), fLastDash));
    double s0 = fTotal;
    fTotal += c;
    // On the last chord, boundaries within the tolerance of the end are left to the closing loop,
    // which toggles exactly at e.
    double limit = u >= 1.0 ? fTotal - t : fTotal;
    while (fNextBoundary < limit) {
      double f = c > 0 ? (fNextBoundary - s0) / c : 1.0;
      // The parameter is interpolated along the chord: a boundary halfway between u = 0.25 and u =
      // 0.5 gives w = 0.375.
      double w = (1 - f) * previous + f * current;
      // Must run before the pen changes state: it finishes the current dash, or in a gap just
      // moves fPenPosition to where the next dash opens.
      EmitPart(C, lastBoundary, w);
      V tan = D(LWQ_BezierUnitTangent(&C, w, true));
      if (fPenDown) {
        OutTangentTo(tan);
        OutEndOpen();
        fPenDown = false;
      } else {
        OutMoveTo(fPenPosition);
        fPenDown = true;
      }
      lastBoundary = w;
      Advance();
    }
    fLastDash = D(q);
  }
  V ed = D(LWQ_BezierEndDirection(&C));
  for (;;) {
    EmitPart(C, lastBoundary, 1.0);
    if (fNextBoundary > fTotal + t || std::isnan(fNextBoundary)) break;
    Toggle(e, ed);
    // Further passes then see an empty piece and do not draw the curve's last part again.
    lastBoundary = 1.0;
    Advance();
  }
  fLastDash = e;
}

// ------------------------------------------------------------------ layout

void TDashEngineImpl::ClearRun(const V& start) {
  fRun.Records().clear();
  fRunUsed = true;
  fRunStart = start;
}

// Scales the pattern so that a whole number m of periods, plus the part from phase to end
// position, fits the measured run, then replays the run through DashLine and DashCurve. With {3,
// 1}, a run of 10 and no phase or end position, 10 / 4 = 2.5 rounds to m = 3, and uniform scaling
// by 10 / 12 gives entries of 2.5 and 0.833.
void TDashEngineImpl::LayoutRun() {
  double m = 0;
  double s = 0;
  if (fLayoutMode != 0 && fLength > 0) {
    s = Normalise(fEndNorm - fPhaseNorm, fLength);
    double c = (fMeasured - s) / fLength;
    m = fLayoutMode == 2 ? std::floor(c) : (fLayoutMode == 3 ? std::ceil(c) : std::floor(c + 0.5));
    if (!std::isfinite(m)) m = 0;
  }
  if (m > 0) {
    double dd = fEndDash - fPhaseDash, dg = fEndGap - fPhaseGap;
    // An end position before the phase lies in the next period, so one full set of dashes and gaps
    // is added, matching the wrap in s.
    if (fEndNorm < fPhaseNorm) {
      dd += fDashSum;
      dg += fGapSum;
    }
    std::vector<double> p = fEntries;
    double kappa, psi;
    switch (fEffectiveScaling) {
      case 1:
        // Gaps keep their length and dashes take up the rest: for a run of 10 with {3, 1} and m =
        // 3, the dashes share 10 - 3 = 7, so each is 2.333 long.
        kappa = (fMeasured - (m * fGapSum + dg)) / (m + dd / fDashSum) / fDashSum;
        for (std::size_t i = 0; i < p.size(); i += 2) p[i] *= kappa;
        psi = kappa * fPhaseDash + fPhaseGap;
        break;
      case 2:
        kappa = (fMeasured - (m * fDashSum + dd)) / (m + dg / fGapSum) / fGapSum;
        for (std::size_t i = 1; i < p.size(); i += 2) p[i] *= kappa;
        psi = kappa * fPhaseGap + fPhaseDash;
        break;
      default:
        kappa = fMeasured / (m + s / fLength) / fLength;
        for (double& e : p) e *= kappa;
        psi = kappa * fPhaseNorm;
        break;
    }
    int negative = -1;
    for (std::size_t i = 0; i < p.size(); ++i)
      if (p[i] < 0 || !std::isfinite(p[i])) {
        negative = static_cast<int>(i);
        break;
      }
    // The fixed entries alone can be longer than the run. With {3, 1}, scaled gaps, a run of 2 and
    // m = 1, the gap would become 2 - 3 = -1. A negative gap makes the run solid; a negative dash
    // lifts the pen for the whole run.
    if (negative >= 0) {
      if (negative % 2 == 1) {
        if (!fPenDown) {
          OutMoveTo(fPenPosition);
          fPenDown = true;
        }
      } else if (fPenDown) {
        OutTangentTo({0, 0});
        OutEndOpen();
        fPenDown = false;
      }
      TDashLay3Forwarder lay3(*this);
      ADT::ReplayRecords(fRun.Records(), lay3);
    } else {
      Restart(p, psi);
      fLastDash = fRunStart;
      TDashLay2Forwarder lay2(*this);
      ADT::ReplayRecords(fRun.Records(), lay2);
    }
  } else if (fStartsInDash) {
    TDashLay3Forwarder lay3(*this);
    ADT::ReplayRecords(fRun.Records(), lay3);
  }
  // The next run starts where this one ended, which matters when each segment is laid out
  // separately.
  ClearRun(fLastPoint);
}

// ------------------------------------------------------------------ protocol

void TDashEngineImpl::MoveTo(const V& p) {
  if (!IsDashing()) {
    fOutput->MoveTo(p);
    return;
  }
  // A contour that starts at a non-finite point yields nothing.
  fBadContour = !Finite(p);
  if (fBadContour) return;
  fFirst.clear();
  fFirstUsed = false;
  fRedirect = false;
  fMeasured = 0.0;
  // A contour starting inside a dash has that dash recorded from its first point; one starting in
  // a gap records nothing and sends its dashes out directly.
  fPenDown = fStartsInDash;
  if (fPenDown) {
    fRedirect = true;
    OutMoveTo(p);
  }
  fPenPosition = p;
  if (fLayoutActive) {
    if (fRun.Records().empty()) ClearRun(p);
  } else {
    Restart(fEntries, fPhase);
    fLastDash = p;
  }
  fLastPoint = fContourStart = p;
}

void TDashEngineImpl::LineTo(const V& p) {
  if (!IsDashing()) {
    fOutput->LineTo(p);
    return;
  }
  if (fBadContour || !Finite(p)) return;  // bad coordinates add nothing
  if (fLayoutActive) {
    fMeasured += Len(Sub(p, fLastPoint));
    V dir = Sub(p, fLastPoint);
    fRun.LineTo(p);
    fLastPoint = p;
    if (fPerSegment) {
      LayoutRun();
      // Each laid-out segment starts from the same pattern position, so the pen must be back in
      // its starting state at the vertex.
      if (fPenDown != fStartsInDash) Toggle(p, dir);
      fMeasured = 0.0;
    }
  } else {
    DashLine(p);
  }
  fLastPoint = p;
}

void TDashEngineImpl::CurveTo(const V& c1, const V& c2, const V& e) {
  if (!IsDashing()) {
    if (fCurveOutput)
      fCurveOutput->CurveTo(c1, c2, e);
    else
      fOutput->LineTo(e);
    return;
  }
  if (fBadContour || !Finite(c1) || !Finite(c2) || !Finite(e)) return;
  if (fLayoutActive) {
    // The same stepper and tolerance as in DashCurve, so the measured length agrees with the
    // distance later walked.
    TBezierCurve C = LWQ_BezierInit(L(fLastPoint), L(c1), L(c2), L(e), fTolerance);
    TBezierStepper stepper(C, fTolerance);
    LWQ_TPoint q;
    V prev = fLastPoint;
    while (stepper.Next(&q)) {
      fMeasured += Len(Sub(D(q), prev));
      prev = D(q);
    }
    fRun.CurveTo(c1, c2, e);
    fLastPoint = e;
    if (fPerSegment) {
      LayoutRun();
      if (fPenDown != fStartsInDash) Toggle(e, V{0, 0});
      fMeasured = 0.0;
    }
  } else {
    DashCurve(c1, c2, e);
  }
  fLastPoint = e;
}

// Sends the held-back first dash after all the others. If fRedirect is still set, the pen was
// never lifted, and the recording is the whole contour; it is closed first, which also clears
// fRedirect so that the following move reaches the output.
void TDashEngineImpl::EndOpen() {
  if (!IsDashing()) {
    fOutput->EndOpen();
    return;
  }
  if (fBadContour) return;
  if (fLayoutActive) LayoutRun();
  if (fRedirect) {
    OutEndOpen();
    fPenDown = false;
    OutMoveTo(fFirstStart);
    fPenDown = true;
    TDashOutputForwarder out(*this);
    ADT::ReplayRecords(fFirst, out);
  } else {
    if (fPenDown) {
      OutEndOpen();
      fPenDown = false;
    }
    if (fFirstUsed) {
      OutMoveTo(fFirstStart);
      fPenDown = true;
      TDashOutputForwarder out(*this);
      ADT::ReplayRecords(fFirst, out);
    }
  }
  fFirst.clear();
  fFirstUsed = false;
}

void TDashEngineImpl::EndClose() {
  if (!IsDashing()) {
    fOutput->EndClose();
    return;
  }
  if (fBadContour) return;
  // The closing edge is added as a normal line, so the pattern runs across it too.
  if (!Same(fLastPoint, fContourStart)) LineTo(fContourStart);
  if (fLayoutActive) LayoutRun();
  if (fRedirect) {
    // No boundary was met, so the recorded contour is closed and goes out as one closed outline
    // without dash ends.
    OutEndClose();
    fPenDown = false;
    OutMoveTo(fFirstStart);
    fPenDown = true;
    TDashOutputForwarder out(*this);
    ADT::ReplayRecords(fFirst, out);
  } else if (fPenDown) {
    // The contour ends in a dash and also began in one: replaying without a move continues the
    // last dash through the start point, and the recorded end closes the joined dash.
    if (fFirstUsed) {
      TDashOutputForwarder out(*this);
      ADT::ReplayRecords(fFirst, out);
    } else {
      OutEndOpen();
      fPenDown = false;
    }
  } else if (fFirstUsed) {
    OutMoveTo(fFirstStart);
    fPenDown = true;
    TDashOutputForwarder out(*this);
    ADT::ReplayRecords(fFirst, out);
  }
  fFirst.clear();
  fFirstUsed = false;
}

// ------------------------------------------------------------------ public stages

TDashEngine::TDashEngine(ADT::TVectorContourEngine* output)
    : ADT::TDoublePointContourEngine(1.0), fImpl(std::make_unique<TDashEngineImpl>(output)) {}
TDashEngine::~TDashEngine() = default;
void TDashEngine::EndOpen() { fImpl->EndOpen(); }
void TDashEngine::EndClose() { fImpl->EndClose(); }
void TDashEngine::MoveTo(const ADT::TDoublePoint& p) { fImpl->MoveTo(p); }
void TDashEngine::LineTo(const ADT::TDoublePoint& p) { fImpl->LineTo(p); }
void TDashEngine::CurveTo(const ADT::TDoublePoint& c1, const ADT::TDoublePoint& c2,
                          const ADT::TDoublePoint& p) {
  fImpl->CurveTo(c1, c2, p);
}
void TDashEngine::SetDash(const std::vector<double>& pattern) { fImpl->SetDash(pattern); }
void TDashEngine::SetDashPhase(double phase) { fImpl->SetDashPhase(phase); }
void TDashEngine::SetDashLayout(bool on) { fImpl->SetDashLayout(on); }
void TDashEngine::SetDashLayoutParams(int rounding, double endPosition, int scaling,
                                      bool perSegment) {
  fImpl->SetDashLayoutParams(rounding, endPosition, scaling, perSegment);
}
bool TDashEngine::SetDashTolerance(double tolerance) { return fImpl->SetDashTolerance(tolerance); }
bool TDashEngine::IsDashing() const { return fImpl->IsDashing(); }

TEngine::TEngine(ADT::TVectorContourEngine* output, bool orientation)
    : ADT::TDoublePointContourEngine(1.0),
      fOffset(output, orientation),
      fDash(&fOffset),
      fFirst(&fOffset) {}

void TEngine::SetDash(const std::vector<double>& pattern) {
  // Selects the stage that receives the contour. An empty pattern bypasses the dash stage;
  // otherwise contours pass through fDash, which writes to fOffset.
  fFirst = pattern.empty() ? static_cast<ADT::TContourEngine*>(&fOffset) : &fDash;
  fDash.SetDash(pattern);
}

}  // namespace Offset

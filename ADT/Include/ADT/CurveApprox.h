// Curve approximation: paths with double coordinates and cubic Bezier curves go into the
// integer planar map flattened and rounded, every integer segment labelled with an identifier
// of the input geometry it came from; the map's output comes back through the output engine
// with that geometry restored: straight segments between their double end points, curves as
// pieces of the input curves (an uncut curve as its own control points), and the vertices
// where the map cut the input at points on both pieces of input geometry.
//
// Identifiers (unsigned 32-bit): 0 none; 2 up to 0x60000000 straight input segments;
// 0x60000000 up to 0xC0000000 curve pieces (a curve flattened into n pieces takes n
// consecutive identifiers). An identifier the store did not issue is refused.
#pragma once

#include <ADT/ContourEngine.h>
#include <ADT/Point.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace CurveApprox {

// Bad parameters, unknown identifiers and coordinates that do not fit the integer units.
class TApproxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using ADT::TDoublePoint;
using ADT::TIntPoint;

constexpr std::uint32_t kFirstSegmentId = 2;
constexpr std::uint32_t kFirstCurveId = 0x60000000u;
constexpr std::uint32_t kEndCurveIds = 0xC0000000u;
// Flattening steps of one curve at most.
constexpr std::int32_t kMaxSteps = 4096;

struct TCurve {
  std::array<TDoublePoint, 4> control;  // user units, input order
  std::int32_t steps = 1;               // piece i covers parameters (i - 1)/n to i/n
  std::uint32_t firstId = 0;
};

// What an identifier stands for.
struct TItem {
  enum EKind { kNone, kSegment, kCurvePiece } kind = kNone;
  TDoublePoint a{}, b{};          // a segment's end points
  const TCurve* curve = nullptr;  // a piece's curve
  std::int32_t piece = 0;         // 1..steps
};

// The store all stages share: scale and tolerance, the y flip, and the records behind the
// identifiers.
class TApproxStore {
 public:
  // Scale (user to integer units) and tolerance (integer units) must be finite and above 0.
  TApproxStore(double scale, double tolerance, bool yFlip = false, bool recording = true);

  double Scale() const { return fScale; }
  double Tolerance() const { return fTolerance; }
  bool YFlip() const { return fYFlip; }
  bool Recording() const { return fRecording; }

  // User to integer units, rounded half away from zero; NaN and results outside the 32-bit
  // range are refused.
  TIntPoint ToInt(const TDoublePoint& p) const;
  TDoublePoint ToUser(const TIntPoint& p) const;
  TDoublePoint ToUser(double x, double y) const;

  // 0 when the range is used up.
  std::uint32_t AddSegment(const TDoublePoint& a, const TDoublePoint& b);
  // The curve's first piece identifier (its pieces follow), 0 when the range is used up.
  const TCurve* AddCurve(const std::array<TDoublePoint, 4>& control, std::int32_t steps);
  // The record behind an identifier; kNone for 0 and 0xFFFFFFFF; TApproxError for anything
  // else the store did not issue.
  TItem Lookup(std::uint32_t id) const;
  // Pieces a curve is flattened into at this tolerance (at least 1, at most kMaxSteps).
  std::int32_t StepsFor(const std::array<TDoublePoint, 4>& control) const;

  // Distance in integer units within which an exact point stands for a vertex of the map.
  double SnapDistance() const { return 2.0; }
  // The input geometry an identifier belongs to: the segment's identifier, or the first
  // identifier of the curve a piece belongs to (0 for none).
  std::uint32_t GeometryKey(std::uint32_t id) const;
  // Exact meeting points of two pieces of input geometry (keys, in either order), in user
  // units, as an intersection engine found them at vertices of the map.
  void AddCut(std::uint32_t keyA, std::uint32_t keyB, const TDoublePoint& p);
  // The recorded meeting of the two nearest to `near` (user units) within `maxDistance` user
  // units; false when there is none.
  bool FindCut(std::uint32_t keyA, std::uint32_t keyB, const TDoublePoint& near, double maxDistance,
               TDoublePoint& out) const;
  std::size_t CutCount() const { return fCuts.size(); }

 private:
  double fScale;
  double fTolerance;
  bool fYFlip;
  bool fRecording;
  std::vector<std::array<TDoublePoint, 2>> fSegments;
  std::vector<TCurve> fCurves;  // by first identifier, increasing
  std::uint32_t fNextCurveId = kFirstCurveId;
  struct TCut {
    std::uint32_t a, b;
    TDoublePoint p;
  };
  std::vector<TCut> fCuts;  // sorted by (a, b) when searched
  mutable bool fCutsSorted = true;
  mutable std::vector<TCut> fSortedCuts;
};

// The input stage: double points and curves in, integer points with identifiers out to a
// planar map path (or any contour engine).
class TInputEngine : public ADT::TDoubleContourEngine {
 public:
  TInputEngine(TApproxStore& store, ADT::TVectorContourEngine& target) : fStore(store), fTarget(target) {}
  using ADT::TDoubleContourEngine::CurveTo;
  using ADT::TDoubleContourEngine::LineTo;
  using ADT::TDoubleContourEngine::MoveTo;
  void Start(bool open) override;
  void MoveTo(double x, double y) override;
  void LineTo(double x, double y) override;
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override;
  void EndClose() override;
  void EndOpen() override;

 private:
  void Emit(const TDoublePoint& p, std::uint32_t id);
  TApproxStore& fStore;
  ADT::TVectorContourEngine& fTarget;
  TDoublePoint fFirst{}, fLast{};
  bool fHave = false;
};

// The output stage: integer points with identifiers in (one closed contour between MoveTo and
// EndClose, the identifier of each line given before it, that of the closing line before
// EndClose), the input geometry out to a double contour engine.
class TOutputEngine {
 public:
  TOutputEngine(const TApproxStore& store, ADT::TContourEngine& target) : fStore(store), fTarget(target) {}
  void MoveTo(const TIntPoint& p);
  void SegmentId(std::uint32_t id, bool forward);
  void LineTo(const TIntPoint& p);
  void EndClose();

 private:
  const TApproxStore& fStore;
  ADT::TContourEngine& fTarget;
  std::vector<TIntPoint> fPoints;
  std::vector<std::pair<std::uint32_t, bool>> fIds;  // of the line to fPoints[i + 1] (last: the closing line)
  std::pair<std::uint32_t, bool> fPending{0, true};
};

// Cubic helpers.
TDoublePoint BezierPoint(const std::array<TDoublePoint, 4>& c, double t);
// The control points of the part from t0 to t1 (t0 > t1 gives it reversed); [0, 1] and [1, 0]
// give the curve's own points exactly.
std::array<TDoublePoint, 4> SubCurve(const std::array<TDoublePoint, 4>& c, double t0, double t1);

}  // namespace CurveApprox

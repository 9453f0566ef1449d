// The offset stage's implementation: builds the left, right and centre lists of a contour
// while it arrives, adds joins and caps and emits the lists as outline contours.
#pragma once

#include <list>
#include <memory>
#include <optional>

#include "ADT/BezierAnalysis.h"
#include "ADT/ContourEngine.h"
#include "ADT/Matrix.h"
#include "ADT/OffsetEngine.h"

namespace Offset {

using ADT::TDoublePoint;

// End marks of a piece.
enum : int { kMarkPlain = 0, kMarkVertex = 1, kMarkStraight = 2 };

// curve.degree selects the last control point, P[1] for a line and P[3] for a cubic, so it must be
// set before End or SetEnd is used. Moving an end leaves the inner control points of a cubic where
// they were, which changes its tangent there.
struct TOffsetSegment {
  TBezierCurve curve;  // degree 1 (line: P0, P1) or 3 (cubic)
  int startMark = 0;
  int endMark = 0;

  bool IsLine() const { return curve.degree == 1; }
  TDoublePoint Start() const { return {curve.P[0].x, curve.P[0].y}; }
  TDoublePoint End() const { return {curve.P[curve.degree].x, curve.P[curve.degree].y}; }
  void SetStart(const TDoublePoint& p) { curve.P[0] = {p.x, p.y}; }
  void SetEnd(const TDoublePoint& p) { curve.P[curve.degree] = {p.x, p.y}; }
};

using TSegmentList = std::list<TOffsetSegment>;

// functor is a plain pointer that this struct never deletes; whoever sets it keeps it alive for as
// long as it is in use. Null is the default.
struct TOffsetDistance {
  double start = 1.0;
  double segmentStart = 1.0;
  double segmentEnd = 1.0;
  TGeometricDistanceFunctor* functor = nullptr;
};

struct TCapRecord {
  int type = kCapButt;
  int turn = 0;
  TDoublePoint corner;
};

// Settings persist from contour to contour, while the contour state further down belongs to the
// one being built. Left and right lists are addressed by a side number, so the joining, fitting
// and cap methods can serve either side with the same code.
class TOffsetEngineImpl {
 public:
  TOffsetEngineImpl(ADT::TVectorContourEngine* output, bool orientation);

  // Protocol.
  void MoveTo(const TDoublePoint& p);
  void LineTo(const TDoublePoint& p);
  void TangentTo(const TDoublePoint& v);
  void CurveTo(const TDoublePoint& c1, const TDoublePoint& c2, const TDoublePoint& e);
  void EndOpen();
  void EndClose();

  // Settings.
  void SetCurveOutput(bool on);
  void SetOffsetMode(int mode);
  double SetJoin(int join, double limit);
  // Merely stored: the value counts when a cap is next read from this member, and nothing already
  // built changes.
  void SetStartCap(int cap) { fStartCap = cap; }
  void SetEndCap(int cap) { fEndCap = cap; }
  void SetStartCut(const TDoublePoint& d, double limit);
  void SetEndCut(const TDoublePoint& d, double limit);
  void SetTolerance(double t) { fTolerance = t; }
  double Tolerance() const { return fTolerance; }
  void SetNotchRemoval(int n) { fNotchRemoval = n; }
  // Goes through fDistance rather than fOwnDistance, so the functor lands in whichever distance
  // record is in force.
  void SetDistanceFunctor(TGeometricDistanceFunctor* f) { fDistance->functor = f; }
  void SetDistance(double d);
  // An empty optional is a valid argument, which lets a caller ask for no pen matrix at all.
  void SetPenMatrix(const std::optional<ADT::TMatrix>& m);
  void SetOrientation(bool o) { fOrientation = o; }
  double NominalDistance() const { return fNominalDistance; }
  // index must be 0 to 3; it is not checked. The result refers to the member itself, so a later
  // change to the record shows through it.
  const TCapRecord& Cap(int index) const { return fCaps[index]; }

 private:
  using V = TDoublePoint;

  // Pen space.
  V MapDirection(const V& d) const;
  V PenMap(const V& n) const;
  V LeftNormal(const V& mappedDirection, double r) const;
  V NormalOf(const V& userDirection, double r, int side) const;
  double DistanceAt(const V& p, double value) const;

  // Pieces and lists.
  TSegmentList* List(int side) { return side == 0 ? fLeft.get() : fRight.get(); }
  static TOffsetSegment Line(const V& a, const V& b, int sm, int em);
  // The piece is taken by value, so the caller's copy stays untouched. Adding to a std::list at
  // either end leaves references and iterators to existing pieces valid.
  void Append(TSegmentList& list, TOffsetSegment piece);
  void Prepend(TSegmentList& list, TOffsetSegment piece);
  void Add(TSegmentList& list, TOffsetSegment piece, bool prepend);
  void ClearInsertionMark(TSegmentList& list, bool prepend);

  // Segments and joins.
  void SegmentTo(const V& e, const V& d);
  void Join(TSegmentList& list, const V& P, const V& n1, const V& n2, double r, int side, int type, bool varying);
  void Arc(TSegmentList& list, const V& P, const V& u, const V& w, double r, int direction, bool prepend);
  bool ArcMidpoint(const V& u, const V& w, double r, int direction, V& mid) const;
  void ArcCubic(TSegmentList& list, const V& P, const V& u, const V& w, double r, int direction, bool prepend,
                int depth);
  void RemoveNotches(TSegmentList& list, int side);

  // Curves.
  void FlattenCurve(const TBezierCurve& B, double r0, double r1);
  void OffsetCurve(const TBezierCurve& B, double r);
  void CurvePiece(TSegmentList& list, const TBezierCurve& B, const V& P0, const V& P1, double r, int side);
  V OffsetPoint(const TBezierCurve& B, double t, double r, int side, bool leaving, V* tangent) const;
  void RadiusSplit(TSegmentList& list, const TBezierCurve& B, double a, double b, V Pa, V Pb, V ta, V tb, double r,
                   int side);
  // End points and tangents arrive by value, so they can be adjusted for the fit without
  // disturbing the caller's values.
  void FitPiece(TSegmentList& list, const TBezierCurve& B, double a, double b, V Pa, V Pb, V ta, V tb, double r,
                int side);
  void Fit(TSegmentList& list, const TBezierCurve& B, double a, double b, V Pa, V Pb, V ta, V tb, V M, double r,
           int side, int depth);
  void StraightCurve(TSegmentList& list, const TBezierCurve& B, const V& P0, const V& P1, const V& t0, const V& t1,
                     double r, int side);

  // Caps and output.
  void AddCap(int side, bool atEnd, double r);
  void TrimInwardCut(TSegmentList& list, bool atEnd, const V& P, const V& corner);
  void EmitCircle(const V& P, double r);
  void EmitContour(TSegmentList* first, bool firstForward, TSegmentList* second, bool secondForward, bool closed);
  // moved is passed by reference, so what one list sets can be seen when the next list of the same
  // contour is emitted.
  void EmitList(TSegmentList& list, bool forward, bool& moved);
  void MergeOwnEnds(TSegmentList& list);
  void ClearLists();

  // Settings.
  int fMode = kModeStroke;
  int fJoin = kJoinRound;
  int fStartCap = kCapRound;
  int fEndCap = kCapRound;
  double fMiterLimit = 4.0;
  double fTolerance = 1.0;
  double fNominalDistance = 1.0;
  TOffsetDistance fOwnDistance;
  // Points at the member above by default, so the address is tied to this object. A memberwise
  // move would carry over the old object's address, so the engine should stay where it was
  // constructed.
  TOffsetDistance* fDistance = &fOwnDistance;
  bool fCurveOutput = false;
  // Says whether fPen is in force; it starts false, as does fHasInverse for fInverse. The two
  // flags are separate because a pen matrix need not have an inverse.
  bool fHasPen = false;
  ADT::TMatrix fPen;
  bool fHasInverse = false;
  ADT::TMatrix fInverse;
  int fPenKind = 2;
  V fFlatDirection;
  int fNotchRemoval = 0;
  // Not owned: the class declares no destructor, and these plain pointers are not deleted with it.
  ADT::TVectorContourEngine* fOutput;
  ADT::TContourEngine* fCurveOutputEngine;

  // Contour state.
  bool fPrevVaries = false;
  bool fFirstVaries = false;
  int fJoinInForce = kJoinRound;
  int fSavedJoin = kJoinRound;
  V fLastCentre, fCurrent, fStart;
  V fLastNormal, fFirstNormal, fLastDirection, fFirstDirection;
  V fStartCutDirection{1, 0}, fEndCutDirection{1, 0};
  double fStartCutLimit = 4.0, fEndCutLimit = 4.0;
  // Owned here and null at first. Because unique_ptr can't be copied, the engine can't be copied
  // either.
  std::unique_ptr<TSegmentList> fLeft, fRight, fCentre;
  bool fOpen = false;
  bool fNoLine = true;
  bool fNoSegment = true;
  bool fOrientation = true;
  bool fBadContour = false;  // the contour started at a non-finite point: ignored
  TCapRecord fCaps[4];
};

}  // namespace Offset

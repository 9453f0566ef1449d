// Small engines of the contour-engine protocol from which pipelines are assembled: a stream
// printer, branchers, a curve stripper, a curve vectorizer, measure engines and transformers.
// None owns the engines it forwards to.
#pragma once

#include <iosfwd>

#include "ADT/Box.h"
#include "ADT/ContourEngine.h"
#include "ADT/Matrix.h"

namespace ADT {

// Prints every protocol step on one line of a text stream (diagnostics).
class TContourStreamEngine : public TContourEngine {
 public:
  // Only the address of the stream is kept, so os must outlive this engine.
  explicit TContourStreamEngine(std::ostream& os) : TContourEngine(1.0), fOut(&os) {}

  void Start(bool open) override;
  void EndOpen() override;
  void EndClose() override;
  void SegmentId(std::uint32_t id, bool forward) override;
  void MoveTo(double x, double y) override;
  void MoveTo(std::int32_t x, std::int32_t y) override;
  // The point forms unpack their argument and call the coordinate form through the virtual table.
  // A subclass that overrides only the coordinate form therefore receives the point calls too.
  void MoveTo(const TDoublePoint& p) override { MoveTo(p.x, p.y); }
  void MoveTo(const TIntPoint& p) override { MoveTo(p.x, p.y); }
  void LineTo(double x, double y) override;
  void LineTo(std::int32_t x, std::int32_t y) override;
  void LineTo(const TDoublePoint& p) override { LineTo(p.x, p.y); }
  void LineTo(const TIntPoint& p) override { LineTo(p.x, p.y); }
  void TangentTo(double x, double y) override;
  void TangentTo(std::int32_t x, std::int32_t y) override;
  void TangentTo(const TDoublePoint& p) override { TangentTo(p.x, p.y); }
  void TangentTo(const TIntPoint& p) override { TangentTo(p.x, p.y); }
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override;
  void CurveTo(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t x3,
               std::int32_t y3) override;
  // The order of the arguments matters: p1 and p2 are the control points and p3 is the end of the
  // curve. Its start is not passed, because it is where the previous step ended.
  void CurveTo(const TDoublePoint& p1, const TDoublePoint& p2, const TDoublePoint& p3) override {
    CurveTo(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
  }
  void CurveTo(const TIntPoint& p1, const TIntPoint& p2, const TIntPoint& p3) override {
    CurveTo(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
  }

 private:
  std::ostream* fOut;
};

// Passes every operation, same form and arguments, to the first engine and then the second.
class TVectorContourBrancher : public TVectorContourEngine {
 public:
  // Both pointers are stored as given, with no null check here, and both engines must live as long
  // as steps are sent. A brancher is itself a TVectorContourEngine, so three receivers A, B and C
  // can be served by giving one brancher A and a second brancher that holds B and C.
  TVectorContourBrancher(TVectorContourEngine* first, TVectorContourEngine* second)
      : TVectorContourEngine(1.0), fFirst(first), fSecond(second) {}

  void Start(bool open) override;
  void EndOpen() override;
  void EndClose() override;
  void SegmentId(std::uint32_t id, bool forward) override;
  // The coordinate and point forms, integer and real, are overridden one by one. Funnelling them
  // through one common form would turn, say, an integer point into two doubles before the
  // receivers saw it, and they would no longer get the call the sender made.
  void MoveTo(double x, double y) override;
  void MoveTo(std::int32_t x, std::int32_t y) override;
  void MoveTo(const TDoublePoint& p) override;
  void MoveTo(const TIntPoint& p) override;
  void LineTo(double x, double y) override;
  void LineTo(std::int32_t x, std::int32_t y) override;
  void LineTo(const TDoublePoint& p) override;
  void LineTo(const TIntPoint& p) override;
  void TangentTo(double x, double y) override;
  void TangentTo(std::int32_t x, std::int32_t y) override;
  void TangentTo(const TDoublePoint& p) override;
  void TangentTo(const TIntPoint& p) override;

 private:
  TVectorContourEngine* fFirst;
  TVectorContourEngine* fSecond;
};

// The counterpart for streams with curves. CurveTo is handed on as a curve, so both receivers must
// accept curves; one that takes only straight segments needs a TCurveStripper or TCurveVectorizer
// in front of it.
class TContourBrancher : public TContourEngine {
 public:
  TContourBrancher(TContourEngine* first, TContourEngine* second)
      : TContourEngine(1.0), fFirst(first), fSecond(second) {}

  void Start(bool open) override;
  void EndOpen() override;
  void EndClose() override;
  void SegmentId(std::uint32_t id, bool forward) override;
  void MoveTo(double x, double y) override;
  void MoveTo(std::int32_t x, std::int32_t y) override;
  void MoveTo(const TDoublePoint& p) override;
  void MoveTo(const TIntPoint& p) override;
  void LineTo(double x, double y) override;
  void LineTo(std::int32_t x, std::int32_t y) override;
  void LineTo(const TDoublePoint& p) override;
  void LineTo(const TIntPoint& p) override;
  void TangentTo(double x, double y) override;
  void TangentTo(std::int32_t x, std::int32_t y) override;
  void TangentTo(const TDoublePoint& p) override;
  void TangentTo(const TIntPoint& p) override;
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override;
  void CurveTo(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t x3,
               std::int32_t y3) override;
  void CurveTo(const TDoublePoint& p1, const TDoublePoint& p2, const TDoublePoint& p3) override;
  void CurveTo(const TIntPoint& p1, const TIntPoint& p2, const TIntPoint& p3) override;

 private:
  TContourEngine* fFirst;
  TContourEngine* fSecond;
};

// Replaces every curve by the straight segment to its end point (integer points).
class TCurveStripper : public TIntPointContourEngine {
 public:
  // The next engine is a TVectorContourEngine, which is enough because no curve is left after this
  // step.
  explicit TCurveStripper(TVectorContourEngine* next) : TIntPointContourEngine(1.0), fNext(next) {}
  using TIntPointContourEngine::CurveTo;
  using TIntPointContourEngine::LineTo;
  using TIntPointContourEngine::MoveTo;
  using TIntPointContourEngine::TangentTo;

  void Start(bool open) override;
  void EndOpen() override;
  void EndClose() override;
  void SegmentId(std::uint32_t id, bool forward) override;
  // Declaring this override hides the other inherited MoveTo overloads by name. The using
  // declarations above bring them back, so code holding a TCurveStripper can still pass
  // coordinates; the same goes for LineTo, TangentTo and CurveTo.
  void MoveTo(const TIntPoint& p) override;
  void LineTo(const TIntPoint& p) override;
  void TangentTo(const TIntPoint& v) override;
  // Only p survives. A curve from (0, 0) with controls (0, 10) and (10, 10) and end (10, 0)
  // becomes the flat segment to (10, 0), so the whole bulge is lost.
  void CurveTo(const TIntPoint& c1, const TIntPoint& c2, const TIntPoint& p) override;

 private:
  void FlushLabel();

  TVectorContourEngine* fNext;
  // The id and direction of a label count only while fLabelPending is set. A separate flag is
  // used, so an id of 0 does not have to stand for "no label".
  std::uint32_t fLabelId = 0;
  bool fLabelForward = true;
  bool fLabelPending = false;
};

// Replaces every curve by a polyline within a tolerance (real points).
class TCurveVectorizer : public TDoublePointContourEngine {
 public:
  // The tolerance is stored unchecked and applies to the points as they arrive here. A transformer
  // placed after this engine scales the error as well: a tolerance of 0.5 followed by a scaling by
  // 10 allows a deviation of 5 in the result.
  TCurveVectorizer(TVectorContourEngine* next, double tolerance)
      : TDoublePointContourEngine(1.0), fNext(next), fTolerance(tolerance) {}
  using TDoublePointContourEngine::CurveTo;
  using TDoublePointContourEngine::LineTo;
  using TDoublePointContourEngine::MoveTo;
  using TDoublePointContourEngine::TangentTo;

  void Start(bool open) override;
  void EndOpen() override;
  void EndClose() override;
  void SegmentId(std::uint32_t id, bool forward) override;
  void MoveTo(const TDoublePoint& p) override;
  void LineTo(const TDoublePoint& p) override;
  // v is a direction and not a position, so it does not move the current point.
  void TangentTo(const TDoublePoint& v) override;
  void CurveTo(const TDoublePoint& c1, const TDoublePoint& c2, const TDoublePoint& p) override;

 private:
  void FlushLabel();

  // The start of the next curve. CurveTo receives only the controls and the end, so this must
  // follow each step that moves the position, or the next curve would be flattened from the wrong
  // place.
  TDoublePoint fCurrent;
  TVectorContourEngine* fNext;
  double fTolerance;
  std::uint32_t fLabelId = 0;
  bool fLabelForward = true;
  bool fLabelPending = false;
};

// Collects the bounding box of all points (control points included) and the numbers of
// contours and segments; passes the stream on when it has a next engine.
class TContourMeasureEngine : public TIntContourEngine {
 public:
  // Leaves fNext null, which makes the engine the end of a pipeline that only measures.
  TContourMeasureEngine() : TIntContourEngine(1.0) {}
  explicit TContourMeasureEngine(TContourEngine* next) : TIntContourEngine(1.0), fNext(next) {}
  using TIntContourEngine::CurveTo;
  using TIntContourEngine::LineTo;
  using TIntContourEngine::MoveTo;
  using TIntContourEngine::TangentTo;

  void Start(bool open) override;
  void EndOpen() override;
  void EndClose() override;
  void SegmentId(std::uint32_t id, bool forward) override;
  void MoveTo(std::int32_t x, std::int32_t y) override;
  void LineTo(std::int32_t x, std::int32_t y) override;
  void TangentTo(std::int32_t x, std::int32_t y) override;
  // Because the control points are included, the box encloses the curve but can be larger than it.
  // For a curve from (0, 0) with controls (0, 10) and (10, 10) and end (10, 0), the box reaches y
  // = 10 while the curve itself rises only to 7.5.
  void CurveTo(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t x3,
               std::int32_t y3) override;

  void Reset();
  // Writes the bounds (or the empty box 0, -1, 0, -1) and answers whether there are any.
  bool GetBounds(TIntBox* box) const;

  std::int32_t fSegmentCount = 0;
  std::int32_t fContourCount = 0;

 private:
  void Include(std::int32_t x, std::int32_t y);

  TContourEngine* fNext = nullptr;
  // Tells the first point from later ones. Widening the empty box 0, -1, 0, -1 by a first point
  // (5, 7) would wrongly give 0..5 by 0..7 instead of that single point.
  bool fHasBounds = false;
  TIntBox fBounds;
  TIntPoint fFirst, fLast;
};

// The same measurement on real points. Its GetBounds leaves the caller's box untouched when there
// are no bounds, whereas the integer engine writes an empty box, so here the caller must test the
// result before reading the box.
class TDoublePointMeasureEngine : public TDoublePointContourEngine {
 public:
  TDoublePointMeasureEngine() : TDoublePointContourEngine(1.0) {}
  explicit TDoublePointMeasureEngine(TContourEngine* next)
      : TDoublePointContourEngine(1.0), fNext(next) {}
  using TDoublePointContourEngine::CurveTo;
  using TDoublePointContourEngine::LineTo;
  using TDoublePointContourEngine::MoveTo;
  using TDoublePointContourEngine::TangentTo;

  void Start(bool open) override;
  void EndOpen() override;
  void EndClose() override;
  void SegmentId(std::uint32_t id, bool forward) override;
  void MoveTo(const TDoublePoint& p) override;
  void LineTo(const TDoublePoint& p) override;
  void TangentTo(const TDoublePoint& v) override;
  void CurveTo(const TDoublePoint& c1, const TDoublePoint& c2, const TDoublePoint& p) override;

  void Reset();
  // Writes the bounds only when there are any; answers whether there are.
  bool GetBounds(TDoubleBox* box) const;

  std::int32_t fSegmentCount = 0;
  std::int32_t fContourCount = 0;

 private:
  void Include(const TDoublePoint& p);

  TContourEngine* fNext = nullptr;
  bool fHasBounds = false;
  TDoubleBox fBounds;
  TDoublePoint fFirst, fLast;
};

// Applies an affine matrix to every point (and its linear part to tangents). Labels are not
// passed on.
class TVectorContourTransformer : public TDoublePointVectorContourEngine {
 public:
  explicit TVectorContourTransformer(TVectorContourEngine* next)
      : TDoublePointVectorContourEngine(1.0), fNext(next) {}
  // The matrix is copied, so later changes to m have no effect; use SetMatrix for those.
  TVectorContourTransformer(TVectorContourEngine* next, const TMatrix& m)
      : TDoublePointVectorContourEngine(1.0), fMatrix(m), fNext(next) {}
  using TDoublePointVectorContourEngine::LineTo;
  using TDoublePointVectorContourEngine::MoveTo;
  using TDoublePointVectorContourEngine::TangentTo;

  // SegmentId is not among the overrides, so an engine that needs labels must be placed before the
  // transformer, for example on one arm of a brancher.
  void Start(bool open) override;
  void EndOpen() override;
  void EndClose() override;
  void MoveTo(const TDoublePoint& p) override;
  void LineTo(const TDoublePoint& p) override;
  // The translation must be left out for a direction. With a = d = 2, b = c = 0, tx = 10 and ty =
  // 0, the point (1, 3) becomes (12, 6), but the tangent (1, 3) becomes (2, 6).
  void TangentTo(const TDoublePoint& v) override;

  const TMatrix& Matrix() const { return fMatrix; }
  // Points already forwarded keep the old matrix, so a change in the middle of a contour would mix
  // two mappings in one outline.
  void SetMatrix(const TMatrix& m) { fMatrix = m; }

 private:
  TMatrix fMatrix;
  TVectorContourEngine* fNext;
};

class TContourTransformer : public TDoublePointContourEngine {
 public:
  explicit TContourTransformer(TContourEngine* next) : TDoublePointContourEngine(1.0), fNext(next) {}
  TContourTransformer(TContourEngine* next, const TMatrix& m)
      : TDoublePointContourEngine(1.0), fMatrix(m), fNext(next) {}
  using TDoublePointContourEngine::CurveTo;
  using TDoublePointContourEngine::LineTo;
  using TDoublePointContourEngine::MoveTo;
  using TDoublePointContourEngine::TangentTo;

  void Start(bool open) override;
  void EndOpen() override;
  void EndClose() override;
  void MoveTo(const TDoublePoint& p) override;
  void LineTo(const TDoublePoint& p) override;
  void TangentTo(const TDoublePoint& v) override;
  // Mapping the two controls and the end is exact: an affine map of a Bézier curve is the curve of
  // the mapped control points. No flattening is needed.
  void CurveTo(const TDoublePoint& c1, const TDoublePoint& c2, const TDoublePoint& p) override;

  const TMatrix& Matrix() const { return fMatrix; }
  void SetMatrix(const TMatrix& m) { fMatrix = m; }
  // Affects only the steps that follow. Switching inside a contour would leave the old engine
  // without its end and the new one without its start.
  void SetNext(TContourEngine* next) { fNext = next; }

 private:
  TMatrix fMatrix;
  TContourEngine* fNext;
};

// x' = (a x + tx) + c y, y' = (b x + ty) + d y, in this order.
inline TDoublePoint TransformPoint(const TMatrix& m, const TDoublePoint& p) {
  // The grouping is part of the result, since floating-point addition is not associative. With a x
  // = 1, tx = 1e16 and c y = 1 this order gives 1e16, while adding tx last would give 1e16 + 2.
  // Points computed elsewhere match these bit for bit only if they use the same order.
  return TDoublePoint{(m.a * p.x + m.tx) + m.c * p.y, (m.b * p.x + m.ty) + m.d * p.y};
}

}  // namespace ADT

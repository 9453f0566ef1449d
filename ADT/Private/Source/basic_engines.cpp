// Basic contour engines: printer, branchers, curve stripper and vectorizer, measure engines,
// transformers.
#include <ostream>

#include "ADT/BasicEngines.h"
#include "ADT/BezierAnalysis.h"

namespace ADT {

// ------------------------------------------------------------------ printer

void TContourStreamEngine::Start(bool open) {
  // Text is written straight through fOut with no null check, so the stream must be set before the
  // first event. The two End calls add an empty line after their text, which separates contours in
  // the dump.
  TContourEngine::Start(open);
  *fOut << "Start " << (open ? "Open" : "Closed") << "\n";
}
void TContourStreamEngine::EndOpen() { *fOut << "End Open\n\n"; }
void TContourStreamEngine::EndClose() { *fOut << "End Close\n\n"; }
void TContourStreamEngine::SegmentId(std::uint32_t id, bool forward) {
  *fOut << "Segmend Id" << id << (forward ? " ^" : " v") << "\n";
}
// Doubles are printed with whatever precision the stream currently has; at the standard default of
// six significant digits, 1234.5678 comes out as 1234.57.
void TContourStreamEngine::MoveTo(double x, double y) {
  *fOut << "Move To (" << x << "," << y << ")\n";
}
void TContourStreamEngine::MoveTo(std::int32_t x, std::int32_t y) {
  *fOut << "Move To (" << x << "," << y << ")\n";
}
void TContourStreamEngine::LineTo(double x, double y) {
  *fOut << "Line To (" << x << "," << y << ")\n";
}
void TContourStreamEngine::LineTo(std::int32_t x, std::int32_t y) {
  *fOut << "Line To (" << x << "," << y << ")\n";
}
void TContourStreamEngine::TangentTo(double x, double y) {
  *fOut << "Tangent To (" << x << "," << y << ")\n";
}
void TContourStreamEngine::TangentTo(std::int32_t x, std::int32_t y) {
  *fOut << "Tangent To (" << x << "," << y << ")\n";
}
void TContourStreamEngine::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  *fOut << "Curve To (" << x1 << "," << y1 << "), (" << x2 << "," << y2 << "), (" << x3 << "," << y3
        << ")\n";
}
// The point groups are joined by "),(" here, while the double overload puts a space after the
// comma, so a text comparison tells the two apart even for equal coordinates.
void TContourStreamEngine::CurveTo(std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                   std::int32_t y2, std::int32_t x3, std::int32_t y3) {
  *fOut << "Curve To (" << x1 << "," << y1 << "),(" << x2 << "," << y2 << "),(" << x3 << "," << y3
        << ")\n";
}

// ------------------------------------------------------------------ branchers

#define QX_BRANCH(call) \
  do {                  \
    fFirst->call;       \
    fSecond->call;      \
  } while (0)

// Each event is delivered completely to fFirst before fSecond sees it, so two branches ending in
// the same sink interleave call by call, not contour by contour. Both pointers are used
// unconditionally and must be set.
void TVectorContourBrancher::Start(bool open) {
  TVectorContourEngine::Start(open);
  QX_BRANCH(Start(open));
}
void TVectorContourBrancher::EndOpen() { QX_BRANCH(EndOpen()); }
void TVectorContourBrancher::EndClose() { QX_BRANCH(EndClose()); }
void TVectorContourBrancher::SegmentId(std::uint32_t id, bool f) { QX_BRANCH(SegmentId(id, f)); }
void TVectorContourBrancher::MoveTo(double x, double y) { QX_BRANCH(MoveTo(x, y)); }
// Each overload forwards in the form it received, so integer coordinates reach both branches as
// integers and are not routed through double.
void TVectorContourBrancher::MoveTo(std::int32_t x, std::int32_t y) { QX_BRANCH(MoveTo(x, y)); }
void TVectorContourBrancher::MoveTo(const TDoublePoint& p) { QX_BRANCH(MoveTo(p)); }
void TVectorContourBrancher::MoveTo(const TIntPoint& p) { QX_BRANCH(MoveTo(p)); }
void TVectorContourBrancher::LineTo(double x, double y) { QX_BRANCH(LineTo(x, y)); }
void TVectorContourBrancher::LineTo(std::int32_t x, std::int32_t y) { QX_BRANCH(LineTo(x, y)); }
void TVectorContourBrancher::LineTo(const TDoublePoint& p) { QX_BRANCH(LineTo(p)); }
void TVectorContourBrancher::LineTo(const TIntPoint& p) { QX_BRANCH(LineTo(p)); }
void TVectorContourBrancher::TangentTo(double x, double y) { QX_BRANCH(TangentTo(x, y)); }
void TVectorContourBrancher::TangentTo(std::int32_t x, std::int32_t y) { QX_BRANCH(TangentTo(x, y)); }
void TVectorContourBrancher::TangentTo(const TDoublePoint& p) { QX_BRANCH(TangentTo(p)); }
void TVectorContourBrancher::TangentTo(const TIntPoint& p) { QX_BRANCH(TangentTo(p)); }

void TContourBrancher::Start(bool open) {
  TContourEngine::Start(open);
  QX_BRANCH(Start(open));
}
void TContourBrancher::EndOpen() { QX_BRANCH(EndOpen()); }
void TContourBrancher::EndClose() { QX_BRANCH(EndClose()); }
void TContourBrancher::SegmentId(std::uint32_t id, bool f) { QX_BRANCH(SegmentId(id, f)); }
void TContourBrancher::MoveTo(double x, double y) { QX_BRANCH(MoveTo(x, y)); }
void TContourBrancher::MoveTo(std::int32_t x, std::int32_t y) { QX_BRANCH(MoveTo(x, y)); }
void TContourBrancher::MoveTo(const TDoublePoint& p) { QX_BRANCH(MoveTo(p)); }
void TContourBrancher::MoveTo(const TIntPoint& p) { QX_BRANCH(MoveTo(p)); }
void TContourBrancher::LineTo(double x, double y) { QX_BRANCH(LineTo(x, y)); }
void TContourBrancher::LineTo(std::int32_t x, std::int32_t y) { QX_BRANCH(LineTo(x, y)); }
void TContourBrancher::LineTo(const TDoublePoint& p) { QX_BRANCH(LineTo(p)); }
void TContourBrancher::LineTo(const TIntPoint& p) { QX_BRANCH(LineTo(p)); }
void TContourBrancher::TangentTo(double x, double y) { QX_BRANCH(TangentTo(x, y)); }
void TContourBrancher::TangentTo(std::int32_t x, std::int32_t y) { QX_BRANCH(TangentTo(x, y)); }
void TContourBrancher::TangentTo(const TDoublePoint& p) { QX_BRANCH(TangentTo(p)); }
void TContourBrancher::TangentTo(const TIntPoint& p) { QX_BRANCH(TangentTo(p)); }
// Curves reach both branches as curves; a branch that wants only lines needs its own flattening
// stage behind it.
void TContourBrancher::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  QX_BRANCH(CurveTo(x1, y1, x2, y2, x3, y3));
}
void TContourBrancher::CurveTo(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                               std::int32_t x3, std::int32_t y3) {
  QX_BRANCH(CurveTo(x1, y1, x2, y2, x3, y3));
}
void TContourBrancher::CurveTo(const TDoublePoint& p1, const TDoublePoint& p2,
                               const TDoublePoint& p3) {
  QX_BRANCH(CurveTo(p1, p2, p3));
}
void TContourBrancher::CurveTo(const TIntPoint& p1, const TIntPoint& p2, const TIntPoint& p3) {
  QX_BRANCH(CurveTo(p1, p2, p3));
}
#undef QX_BRANCH

// ------------------------------------------------------------------ curve stripper

void TCurveStripper::Start(bool open) {
  TIntPointContourEngine::Start(open);
  fNext->Start(open);
}
// A label is held back until the next event shows what it applies to. Clearing the flag after
// sending means a label goes out at most once.
void TCurveStripper::FlushLabel() {
  if (fLabelPending) {
    fNext->SegmentId(fLabelId, fLabelForward);
    fLabelPending = false;
  }
}
// A label still waiting when the contour ends is sent before the end event, so it is not lost and
// cannot carry over into the next contour.
void TCurveStripper::EndOpen() {
  FlushLabel();
  fNext->EndOpen();
}
void TCurveStripper::EndClose() {
  FlushLabel();
  fNext->EndClose();
}
// Nothing is forwarded yet. A second label arriving before the first is used simply replaces it.
void TCurveStripper::SegmentId(std::uint32_t id, bool forward) {
  fLabelId = id;
  fLabelForward = forward;
  fLabelPending = true;
}
void TCurveStripper::MoveTo(const TIntPoint& p) {
  // A move draws nothing, so a label waiting at this point is dropped instead of being attached to
  // the first segment after the move.
  fLabelPending = false;
  fNext->MoveTo(p);
}
void TCurveStripper::LineTo(const TIntPoint& p) {
  FlushLabel();
  fNext->LineTo(p);
}
// Tangents pass without flushing the label, which changes the order downstream: SegmentId 5,
// TangentTo, LineTo arrives as TangentTo, SegmentId 5, LineTo.
void TCurveStripper::TangentTo(const TIntPoint& v) { fNext->TangentTo(v); }
// The control points are discarded and the curve becomes its chord. From (0,0) with controls
// (0,10) and (10,10) and end (10,0), the next engine gets just LineTo (10,0).
void TCurveStripper::CurveTo(const TIntPoint&, const TIntPoint&, const TIntPoint& p) {
  // An unlabelled curve yields no label at all; the neutral one is sent only in place of a label
  // that was waiting.
  if (fLabelPending) {
    // The straight replacement is not the labelled piece: pass the neutral label.
    fNext->SegmentId(0, true);
    fLabelPending = false;
  }
  fNext->LineTo(p);
}

// ------------------------------------------------------------------ curve vectorizer

void TCurveVectorizer::Start(bool open) {
  TDoublePointContourEngine::Start(open);
  fNext->Start(open);
}
// Used for straight segments and contour ends, where the original label still applies. CurveTo
// handles the flag itself, because its pieces must not carry the curve's own id.
void TCurveVectorizer::FlushLabel() {
  if (fLabelPending) {
    fNext->SegmentId(fLabelId, fLabelForward);
    fLabelPending = false;
  }
}
void TCurveVectorizer::EndOpen() {
  FlushLabel();
  fNext->EndOpen();
}
void TCurveVectorizer::EndClose() {
  FlushLabel();
  fNext->EndClose();
}
void TCurveVectorizer::SegmentId(std::uint32_t id, bool forward) {
  fLabelId = id;
  fLabelForward = forward;
  fLabelPending = true;
}
void TCurveVectorizer::MoveTo(const TDoublePoint& p) {
  fLabelPending = false;
  // A curve event carries only its controls and end point, so the pen position has to be tracked
  // here to supply the start point.
  fCurrent = p;
  fNext->MoveTo(p);
}
void TCurveVectorizer::LineTo(const TDoublePoint& p) {
  FlushLabel();
  fCurrent = p;
  fNext->LineTo(p);
}
void TCurveVectorizer::TangentTo(const TDoublePoint& v) { fNext->TangentTo(v); }
// Flattens the curve into lines: the stepper is built from the curve and the same tolerance, and
// each point it yields becomes one LineTo.
void TCurveVectorizer::CurveTo(const TDoublePoint& c1, const TDoublePoint& c2,
                               const TDoublePoint& p) {
  TBezierCurve curve = LWQ_BezierInit({fCurrent.x, fCurrent.y}, {c1.x, c1.y}, {c2.x, c2.y},
                                      {p.x, p.y}, fTolerance);
  TBezierStepper stepper(curve, fTolerance);
  LWQ_TPoint q;
  while (stepper.Next(&q)) {
    // The flag stays set throughout the loop, so each piece gets its own neutral label. A labelled
    // curve split into 4 pieces sends 4 pairs of SegmentId 0 and LineTo.
    if (fLabelPending) fNext->SegmentId(0, true);
    fNext->LineTo(TDoublePoint{q.x, q.y});
  }
  // Cleared only after the loop, so the curve's label is used up and does not reach the following
  // segment.
  fLabelPending = false;
  // Takes the given end point rather than the last stepped one, so the next curve starts exactly
  // where the input says.
  fCurrent = p;
}

// ------------------------------------------------------------------ measure engines

namespace {
// Grows the box to cover a point. The first point, or any point meeting an inverted box, replaces
// all four sides. After (3,4) the box is that single point; adding (1,9) gives x 1 to 3 and y 4 to
// 9.
template <typename Box, typename T>
void IncludeInBox(bool& has, Box& b, T x, T y) {
  if (!has || b.xmin > b.xmax || b.ymin > b.ymax) {
    b.xmin = b.xmax = x;
    b.ymin = b.ymax = y;
    has = true;
    return;
  }
  // The else is sufficient because xmin <= xmax holds here, so a value cannot lie beyond both
  // sides.
  if (x < b.xmin)
    b.xmin = x;
  else if (x > b.xmax)
    b.xmax = x;
  if (y < b.ymin)
    b.ymin = y;
  else if (y > b.ymax)
    b.ymax = y;
}
}  // namespace

void TContourMeasureEngine::Include(std::int32_t x, std::int32_t y) {
  IncludeInBox(fHasBounds, fBounds, x, y);
}
// fNext is optional, so this engine can end a chain or sit inside one. Totals are not cleared
// here; they accumulate over contours until Reset.
void TContourMeasureEngine::Start(bool open) {
  TIntContourEngine::Start(open);
  if (fNext) fNext->Start(open);
}
void TContourMeasureEngine::EndOpen() {
  if (fNext) fNext->EndOpen();
}
void TContourMeasureEngine::EndClose() {
  // Counts the implicit closing line only if the contour has not already returned to its start. A
  // square drawn with three LineTo calls gives 3 + 1 = 4, and one with an explicit fourth line
  // back gives 4 + 0 = 4.
  if (!(fLast == fFirst)) ++fSegmentCount;
  if (fNext) fNext->EndClose();
}
void TContourMeasureEngine::SegmentId(std::uint32_t id, bool forward) {
  if (fNext) fNext->SegmentId(id, forward);
}
void TContourMeasureEngine::MoveTo(std::int32_t x, std::int32_t y) {
  Include(x, y);
  fFirst = fLast = TIntPoint{x, y};
  ++fContourCount;
  if (fNext) fNext->MoveTo(x, y);
}
void TContourMeasureEngine::LineTo(std::int32_t x, std::int32_t y) {
  Include(x, y);
  fLast = TIntPoint{x, y};
  ++fSegmentCount;
  if (fNext) fNext->LineTo(x, y);
}
// A tangent is neither a point on the outline nor a segment, so it affects neither bounds nor
// counts.
void TContourMeasureEngine::TangentTo(std::int32_t x, std::int32_t y) {
  if (fNext) fNext->TangentTo(x, y);
}
void TContourMeasureEngine::CurveTo(std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                    std::int32_t y2, std::int32_t x3, std::int32_t y3) {
  // The controls are included too, so the box surely holds the curve but may be larger than it.
  // For (0,0), (0,10), (10,10), (10,0) the box reaches y = 10 while the curve peaks at 7.5.
  Include(x3, y3);
  Include(x1, y1);
  Include(x2, y2);
  fLast = TIntPoint{x3, y3};
  ++fSegmentCount;
  if (fNext) fNext->CurveTo(x1, y1, x2, y2, x3, y3);
}
void TContourMeasureEngine::Reset() {
  // Old values may stay in fBounds, since clearing the flag makes the next point overwrite all
  // four sides.
  fHasBounds = false;
  fSegmentCount = 0;
  fContourCount = 0;
}
bool TContourMeasureEngine::GetBounds(TIntBox* box) const {
  // A null box is allowed when only the yes or no answer is wanted. With nothing measured, the
  // caller's box is overwritten with a fixed placeholder.
  if (box) *box = fHasBounds ? fBounds : TIntBox{0, -1, 0, -1};
  return fHasBounds;
}

void TDoublePointMeasureEngine::Include(const TDoublePoint& p) {
  IncludeInBox(fHasBounds, fBounds, p.x, p.y);
}
void TDoublePointMeasureEngine::Start(bool open) {
  TDoublePointContourEngine::Start(open);
  if (fNext) fNext->Start(open);
}
void TDoublePointMeasureEngine::EndOpen() {
  if (fNext) fNext->EndOpen();
}
// The comparison is exact: ending at 0.1 + 0.2 after starting at 0.3 counts a closing segment, as
// the two doubles differ.
void TDoublePointMeasureEngine::EndClose() {
  // Any inequality, unordered comparisons (NaN) included, counts the closing segment.
  if (!(fLast.x == fFirst.x && fLast.y == fFirst.y)) ++fSegmentCount;
  if (fNext) fNext->EndClose();
}
void TDoublePointMeasureEngine::SegmentId(std::uint32_t id, bool forward) {
  if (fNext) fNext->SegmentId(id, forward);
}
void TDoublePointMeasureEngine::MoveTo(const TDoublePoint& p) {
  Include(p);
  fFirst = fLast = p;
  ++fContourCount;
  if (fNext) fNext->MoveTo(p);
}
void TDoublePointMeasureEngine::LineTo(const TDoublePoint& p) {
  Include(p);
  fLast = p;
  ++fSegmentCount;
  if (fNext) fNext->LineTo(p);
}
void TDoublePointMeasureEngine::TangentTo(const TDoublePoint& v) {
  if (fNext) fNext->TangentTo(v);
}
void TDoublePointMeasureEngine::CurveTo(const TDoublePoint& c1, const TDoublePoint& c2,
                                        const TDoublePoint& p) {
  Include(p);
  Include(c1);
  Include(c2);
  // Only the end point becomes the last position, because the closing test in EndClose compares
  // on-curve points.
  fLast = p;
  ++fSegmentCount;
  if (fNext) fNext->CurveTo(c1, c2, p);
}
void TDoublePointMeasureEngine::Reset() {
  fHasBounds = false;
  fSegmentCount = 0;
  fContourCount = 0;
}
bool TDoublePointMeasureEngine::GetBounds(TDoubleBox* box) const {
  // Unlike the integer engine, an empty result leaves the caller's box untouched, so check the
  // return value before reading it.
  if (fHasBounds && box) *box = fBounds;
  return fHasBounds;
}

// ------------------------------------------------------------------ transformers

void TVectorContourTransformer::Start(bool open) {
  // fNext is required here, unlike in the measure engines, where it may be null.
  TDoublePointVectorContourEngine::Start(open);
  fNext->Start(open);
}
void TVectorContourTransformer::EndOpen() { fNext->EndOpen(); }
void TVectorContourTransformer::EndClose() { fNext->EndClose(); }
void TVectorContourTransformer::MoveTo(const TDoublePoint& p) {
  fNext->MoveTo(TransformPoint(fMatrix, p));
}
void TVectorContourTransformer::LineTo(const TDoublePoint& p) {
  fNext->LineTo(TransformPoint(fMatrix, p));
}
// A tangent is a direction, so only the a, b, c, d terms apply and no offset is added. With a = 0,
// b = 1, c = -1, d = 0, the vector (1,0) becomes (0,1).
void TVectorContourTransformer::TangentTo(const TDoublePoint& v) {
  fNext->TangentTo(
      TDoublePoint{fMatrix.a * v.x + fMatrix.c * v.y, fMatrix.b * v.x + fMatrix.d * v.y});
}

void TContourTransformer::Start(bool open) {
  TDoublePointContourEngine::Start(open);
  fNext->Start(open);
}
void TContourTransformer::EndOpen() { fNext->EndOpen(); }
void TContourTransformer::EndClose() { fNext->EndClose(); }
void TContourTransformer::MoveTo(const TDoublePoint& p) { fNext->MoveTo(TransformPoint(fMatrix, p)); }
void TContourTransformer::LineTo(const TDoublePoint& p) { fNext->LineTo(TransformPoint(fMatrix, p)); }
void TContourTransformer::TangentTo(const TDoublePoint& v) {
  fNext->TangentTo(
      TDoublePoint{fMatrix.a * v.x + fMatrix.c * v.y, fMatrix.b * v.x + fMatrix.d * v.y});
}
void TContourTransformer::CurveTo(const TDoublePoint& c1, const TDoublePoint& c2,
                                  const TDoublePoint& p) {
  // Bezier curves are preserved under affine maps, so mapping the controls and end point is enough
  // and no flattening is needed. The start point was already mapped by the preceding event.
  fNext->CurveTo(TransformPoint(fMatrix, c1), TransformPoint(fMatrix, c2), TransformPoint(fMatrix, p));
}

}  // namespace ADT

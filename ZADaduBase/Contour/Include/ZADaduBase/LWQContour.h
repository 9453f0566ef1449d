// The kernel's shared contour (stroke and dash) pipeline and record replay (target
// zadaducontour, over the geometry library's engines). Each thread has a pipeline of its own,
// made on its first call with the same defaults: the calls below set up and drive the calling
// thread's.
#pragma once

#include <vector>

#include "ADT/ContourBuffer.h"
#include "ADT/ContourEngine.h"
#include "ADT/OffsetEngine.h"
#include "ZADaduBase/LWQGeometry.h"

// Plays real records back into engine: 1 MoveTo, 2 LineTo, 4/8 kept, 16 CurveTo, 32 TangentTo,
// 65/129 Start, 64 EndOpen, 128 EndClose; other codes skipped. Curve records need a full-level
// engine (a vector-level engine receives the curve's end point as a line).
void ReplayContourRecords(const std::vector<ADT::TContourRecord>& records, ADT::TVectorContourEngine& engine);

// Width callback of the stroke pipeline: width at (x, -y).
typedef double (*LWQ_WidthCallback)(float x, float y, void* userData);

// The variable-line-width functor of the stroke pipeline.
class TStrokeVarlwFunctor : public Offset::TGeometricDistanceFunctor {
 public:
  TStrokeVarlwFunctor(LWQ_WidthCallback callback = nullptr, void* userData = nullptr)
      : fCallback(callback), fUserData(userData) {}
  double Distance(const ADT::TDoublePoint& p) override;
  void Set(LWQ_WidthCallback callback, void* userData) {
    fCallback = callback;
    fUserData = userData;
  }

 private:
  LWQ_WidthCallback fCallback;
  void* fUserData;
};

// Output callbacks of the shared pipeline (points in pipeline output coordinates).
typedef void (*LWQ_ContourPointCallback)(float x, float y, void* userData);
typedef void (*LWQ_ContourCloseCallback)(void* userData);

// Starts the shared pipeline with the given outputs; the matrix (identity when null) is the
// pipeline's transform of the stroked outline.
void LWQ_ContourBeginTransformed(LWQ_ContourPointCallback moveTo, LWQ_ContourPointCallback lineTo,
                                 LWQ_ContourCloseCallback close, const LWQ_TMatrix* matrix, void* userData = nullptr);
// Starts the shared pipeline with the given outputs and the transformer's current matrix.
void LWQ_ContourBegin(LWQ_ContourPointCallback moveTo, LWQ_ContourPointCallback lineTo, LWQ_ContourCloseCallback close,
                      void* userData = nullptr);
// Sets the transformer's matrix (identity for null).
void LWQ_ContourSetMatrix(const LWQ_TMatrix* matrix);
// The transformer's current matrix.
void LWQ_ContourGetMatrix(LWQ_TMatrix* matrix);
// Ends the path fed so far (a contour left open ends open), so all of its outline has come
// out through the callbacks. contour: -1 for the whole path.
void LWQ_ContourStroke(int contour = -1);
void LWQ_ContourMoveTo(float x, float y);
void LWQ_ContourLineTo(float x, float y);
void LWQ_ContourCurveTo(float x1, float y1, float x2, float y2, float x3, float y3);
// Closes the current contour (contour: unused selector kept for callers).
void LWQ_ContourClose(int contour = 0);
void LWQ_ContourEndOpen();
// Unless a width override is installed, sets the stroker's current half-width to width × scale.
double LWQ_ContourSetWidthScaled(double width);

// Set-up of the shared stroker (used by the kernel before a stroke).
void LWQ_ContourSetStroke(double width, int cap, int join, double miterLimit);
void LWQ_ContourSetScale(double scale);
void LWQ_ContourSetWidthOverride(bool on);
void LWQ_ContourSetDash(const std::vector<double>& pattern, double phase);
void LWQ_ContourSetWidthCallback(LWQ_WidthCallback callback, void* userData);
Offset::TEngine& LWQ_ContourStroker();

// The per-point width of a contour walk (LWQ_ContourSetWidthScaled under the name the stroke
// set-up uses).
inline double LWQ_ContourSetWidth(double width) { return LWQ_ContourSetWidthScaled(width); }
// The per-point callback of the stroke set-up (the stroke-vignette glue's width at a point).
inline void LWQ_ContourSetPointCallback(LWQ_WidthCallback callback, void* userData) {
  LWQ_ContourSetWidthCallback(callback, userData);
}
// The side of the stroke: 0 both sides about the path, negative only the band between the path
// and its offset on the stroker's left, positive only the band on its right.
void LWQ_ContourSetAlignment(int alignment);
// The side of a one-sided stroke in the caller's coordinates (y up, as fed): 1 only the right of
// the path (outside a counter-clockwise contour), 2 only the left, other values both sides.
// Closed contours then come out as their offset alone, the right offset reversed against the
// path and the left offset along it (so a fill by winding sign picks the area the offset
// bounds). Unlike LWQ_ContourSetAlignment, the path itself is not part of the outline.
void LWQ_ContourSetStrokeSide(int side);
// The dash adjustment: mode 0 switches it off; otherwise the dashes are laid out over each
// contour with the rounding kind, the end position (length) and, with flag set, per segment;
// mode 1 and 2 choose what is scaled to fit (1 dashes, 2 gaps, others both).
void LWQ_ContourSetDashAdjust(int mode, double length, int kind, int flag);
// The dash adjustment under the name of a stroke's dash record: its kind (0 off), its end size,
// its rounding variant and its per-segment flag.
inline void LWQ_ContourSetDashEnds(int kind, double size, int variant, int flag) {
  LWQ_ContourSetDashAdjust(kind, size, variant, flag);
}
// Ends the pipeline: a contour left open ends open, and the stroke set-up returns to its
// defaults (no stroke, no dash, no per-point callback, both sides, scale 1, no width override)
// so the next user starts from a plain pipeline. code: unused selector kept for callers.
void LWQ_ContourEnd(int code = 0);

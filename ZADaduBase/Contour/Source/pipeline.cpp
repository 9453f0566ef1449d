// The kernel's shared contour pipeline: path input (y negated) -> stroker (offset and dash
// engines) or curve vectorizer -> transformer -> output callbacks. One pipeline per thread:
// threads that stroke side by side each drive their own, each made on the thread's first use
// with the same settings as every other.
#include <cmath>
#include <memory>

#include "ADT/BasicEngines.h"
#include "ZADaduBase/LWQContour.h"

void ReplayContourRecords(const std::vector<ADT::TContourRecord>& records, ADT::TVectorContourEngine& engine) {
  ADT::ReplayRecords(records, engine);
}

double TStrokeVarlwFunctor::Distance(const ADT::TDoublePoint& p) {
  if (!fCallback) return 0.0;
  return fCallback(static_cast<float>(p.x), static_cast<float>(-p.y), fUserData);
}

namespace {

// Hands the pipeline's output to the caller's callbacks.
class TCallbackOutput : public ADT::TDoubleVectorContourEngine {
 public:
  TCallbackOutput() : ADT::TDoubleVectorContourEngine(1.0) {}
  using ADT::TDoubleVectorContourEngine::LineTo;
  using ADT::TDoubleVectorContourEngine::MoveTo;
  void MoveTo(double x, double y) override {
    if (moveTo) moveTo(static_cast<float>(x), static_cast<float>(y), userData);
  }
  void LineTo(double x, double y) override {
    if (lineTo) lineTo(static_cast<float>(x), static_cast<float>(y), userData);
  }
  void EndClose() override {
    if (close) close(userData);
  }

  LWQ_ContourPointCallback moveTo = nullptr;
  LWQ_ContourPointCallback lineTo = nullptr;
  LWQ_ContourCloseCallback close = nullptr;
  void* userData = nullptr;
};

struct TPipeline {
  TCallbackOutput output;
  ADT::TVectorContourTransformer transformer{&output};
  Offset::TEngine stroker{&transformer, true};
  ADT::TCurveVectorizer vectorizer{&transformer, 0.25};
  TStrokeVarlwFunctor varlw;
  bool stroking = false;
  bool widthOverride = false;
  bool contourOpen = false;
  double scale = 1.0;

  ADT::TContourEngine& Input() { return stroking ? static_cast<ADT::TContourEngine&>(stroker) : vectorizer; }
};

// The calling thread's pipeline. The pointer is constant-initialised, so a call costs one
// thread-local load; the pipeline is made on the thread's first call and deleted when the
// thread ends.
constinit thread_local TPipeline* tPipeline = nullptr;

struct TPipelineOwner {
  TPipelineOwner() = default;
  TPipelineOwner(const TPipelineOwner&) = delete;
  TPipelineOwner& operator=(const TPipelineOwner&) = delete;
  ~TPipelineOwner() {
    delete tPipeline;
    tPipeline = nullptr;
  }
};

[[gnu::noinline]] TPipeline& MakePipeline() {
  thread_local TPipelineOwner owner;
  tPipeline = new TPipeline;
  return *tPipeline;
}

inline TPipeline& Pipeline() {
  TPipeline* p = tPipeline;
  if (!p) [[unlikely]]
    return MakePipeline();
  return *p;
}

bool Finite(float v) { return std::isfinite(v); }

}  // namespace

Offset::TEngine& LWQ_ContourStroker() { return Pipeline().stroker; }

void LWQ_ContourBeginTransformed(LWQ_ContourPointCallback moveTo, LWQ_ContourPointCallback lineTo,
                                 LWQ_ContourCloseCallback close, const LWQ_TMatrix* matrix, void* userData) {
  TPipeline& p = Pipeline();
  p.output.moveTo = moveTo;
  p.output.lineTo = lineTo;
  p.output.close = close;
  p.output.userData = userData;
  LWQ_ContourSetMatrix(matrix);
  p.contourOpen = false;
}

void LWQ_ContourBegin(LWQ_ContourPointCallback moveTo, LWQ_ContourPointCallback lineTo, LWQ_ContourCloseCallback close,
                      void* userData) {
  TPipeline& p = Pipeline();
  p.output.moveTo = moveTo;
  p.output.lineTo = lineTo;
  p.output.close = close;
  p.output.userData = userData;
  p.contourOpen = false;
}

void LWQ_ContourSetMatrix(const LWQ_TMatrix* matrix) {
  LWQ_TMatrix m;
  if (matrix)
    m = *matrix;
  else
    LWQ_MatrixIdentity(&m);
  Pipeline().transformer.SetMatrix(ADT::TMatrix{m.tx, m.ty, m.a, m.b, m.c, m.d});
}

void LWQ_ContourGetMatrix(LWQ_TMatrix* matrix) {
  const ADT::TMatrix& m = Pipeline().transformer.Matrix();
  *matrix = LWQ_TMatrix{m.tx, m.ty, m.a, m.b, m.c, m.d};
}

void LWQ_ContourStroke(int /*contour*/) { LWQ_ContourEndOpen(); }

void LWQ_ContourMoveTo(float x, float y) {
  TPipeline& p = Pipeline();
  // A contour left open is ended open before the next one starts.
  if (p.contourOpen) p.Input().EndOpen();
  p.Input().MoveTo(static_cast<double>(x), -static_cast<double>(y));
  p.contourOpen = true;
}

void LWQ_ContourLineTo(float x, float y) {
  TPipeline& p = Pipeline();
  if (!p.contourOpen || !Finite(x) || !Finite(y)) return;
  p.Input().LineTo(static_cast<double>(x), -static_cast<double>(y));
}

void LWQ_ContourCurveTo(float x1, float y1, float x2, float y2, float x3, float y3) {
  TPipeline& p = Pipeline();
  if (!p.contourOpen) return;
  p.Input().CurveTo(static_cast<double>(x1), -static_cast<double>(y1), static_cast<double>(x2),
                    -static_cast<double>(y2), static_cast<double>(x3), -static_cast<double>(y3));
}

void LWQ_ContourClose(int /*contour*/) {
  TPipeline& p = Pipeline();
  if (!p.contourOpen) return;
  p.Input().EndClose();
  p.contourOpen = false;
}

void LWQ_ContourEndOpen() {
  TPipeline& p = Pipeline();
  if (!p.contourOpen) return;
  p.Input().EndOpen();
  p.contourOpen = false;
}

double LWQ_ContourSetWidthScaled(double width) {
  TPipeline& p = Pipeline();
  if (!p.widthOverride) p.stroker.SetDistance(width * p.scale);
  return width;
}

void LWQ_ContourSetStroke(double width, int cap, int join, double miterLimit) {
  TPipeline& p = Pipeline();
  p.stroking = width > 0;
  p.stroker.SetCaps(cap);
  p.stroker.SetJoin(join, miterLimit);
  LWQ_ContourSetWidthScaled(width);
}

void LWQ_ContourSetScale(double scale) { Pipeline().scale = scale; }
void LWQ_ContourSetWidthOverride(bool on) { Pipeline().widthOverride = on; }

void LWQ_ContourSetDash(const std::vector<double>& pattern, double phase) {
  TPipeline& p = Pipeline();
  p.stroker.SetDashPhase(phase);
  p.stroker.SetDash(pattern);
}

void LWQ_ContourSetWidthCallback(LWQ_WidthCallback callback, void* userData) {
  TPipeline& p = Pipeline();
  p.varlw.Set(callback, userData);
  p.stroker.SetDistanceFunctor(callback ? &p.varlw : nullptr);
}

void LWQ_ContourSetAlignment(int alignment) {
  // Offset modes of the stroker: 0 both sides; 1 the band between the path and its left
  // offset, 2 the band between the path and its right offset (a stroke on one side covers the
  // band, not the area its offset bounds).
  Pipeline().stroker.SetOffsetMode(alignment == 0 ? 0 : (alignment < 0 ? 1 : 2));
}

void LWQ_ContourSetStrokeSide(int side) {
  // The offset alone: modes 3 the left offset, 4 the right offset. The pipeline negates y on
  // entry, so the caller's right is the stroker's left side.
  Pipeline().stroker.SetOffsetMode(side == 1 ? 3 : (side == 2 ? 4 : 0));
}

void LWQ_ContourSetDashAdjust(int mode, double length, int kind, int flag) {
  TPipeline& p = Pipeline();
  p.stroker.SetDashLayoutParams(kind, length, mode, flag != 0);
  p.stroker.SetDashLayout(mode != 0);
}

void LWQ_ContourEnd(int /*code*/) {
  LWQ_ContourEndOpen();
  TPipeline& p = Pipeline();
  p.stroking = false;
  p.widthOverride = false;
  p.scale = 1.0;
  LWQ_ContourSetWidthCallback(nullptr, nullptr);
  p.stroker.SetDashLayout(false);
  p.stroker.SetDash({});
  p.stroker.SetDashPhase(0.0);
  p.stroker.SetOffsetMode(0);
}

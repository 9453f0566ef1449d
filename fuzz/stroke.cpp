// Offset and dash engines driven by decoded geometry: the bytes become the engine settings
// (mode, joins, caps, tolerance, distance, pen matrix, dash pattern and layout) and a few
// contours of lines and curves whose coordinates include NaN, infinities and extreme values.
// Checks that stroking and dashing end without a crash, a sanitizer report or a hang, and that
// the output stays bounded.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

#include "ADT/ContourEngine.h"
#include "ADT/Matrix.h"
#include "ADT/OffsetEngine.h"

namespace {

// QXFUZZ_TRACE=1 prints the decoded settings and contours (for reading a finding).
const bool kTrace = std::getenv("QXFUZZ_TRACE") != nullptr;

// Counts what the engines emit; aborts when the output grows beyond any sensible size.
class TCountingSink : public ADT::TDoubleContourEngine {
 public:
  TCountingSink() : ADT::TDoubleContourEngine(1.0) {}
  using ADT::TDoubleContourEngine::CurveTo;
  using ADT::TDoubleContourEngine::LineTo;
  using ADT::TDoubleContourEngine::MoveTo;
  using ADT::TDoubleContourEngine::TangentTo;
  void MoveTo(double, double) override { Count(); }
  void LineTo(double, double) override { Count(); }
  void TangentTo(double, double) override { Count(); }
  void CurveTo(double, double, double, double, double, double) override { Count(); }
  void EndOpen() override { Count(); }
  void EndClose() override { Count(); }

 private:
  void Count() {
    if (++fCount > 50'000'000) std::abort();
  }
  std::uint64_t fCount = 0;
};

class TPlaneWidth : public Offset::TGeometricDistanceFunctor {
 public:
  double Distance(const ADT::TDoublePoint& p) override { return base + gx * p.x + gy * p.y; }
  double base = 1, gx = 0, gy = 0;
};

// A double: mostly small coordinates (so that the geometry is explored), sometimes special.
double Number(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 15)) {
    case 0: return std::numeric_limits<double>::quiet_NaN();
    case 1: return std::numeric_limits<double>::infinity();
    case 2: return -std::numeric_limits<double>::infinity();
    case 3: return std::numeric_limits<double>::max();
    case 4: return std::numeric_limits<double>::denorm_min();
    case 5: return in.ConsumeFloatingPoint<double>();
    case 6: return in.ConsumeFloatingPointInRange<double>(-1e6, 1e6);
    case 7: return in.ConsumeIntegralInRange<int>(-3, 3) * 1e-9;
    default: return in.ConsumeIntegralInRange<int>(-100, 100);
  }
}

// A positive setting: usually moderate, sometimes zero, tiny, huge or not a number.
double Setting(FuzzedDataProvider& in, double low, double high) {
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: return Number(in);
    case 1: return 0.0;
    default: return in.ConsumeFloatingPointInRange<double>(low, high);
  }
}

// The engines bound their work per item (2^20 flattening steps per curve, 2^16 fitted pieces
// per offset curve, 10^6 dash repeats per segment), not per path; their product takes minutes
// under the sanitizers. So finite coordinates stay within +-gRange, or (in inputs of lines
// only) jump to +-DBL_MAX; dash patterns repeat at least every unit. Non-finite coordinates are
// produced everywhere.
double gRange = 1e6;

// Under the dash stage every dash is stroked on its own: offset distances keep within the
// coordinate range there too (a radius near DBL_MAX makes each dashed curve take the most
// fitted pieces).
double Distance(double v) {
  return std::isfinite(v) && std::fabs(v) > gRange && gRange <= 1e3 ? std::fmod(v, gRange) : v;
}

ADT::TDoublePoint Point(FuzzedDataProvider& in, bool huge) {
  ADT::TDoublePoint p{Number(in), Number(in)};
  for (double* v : {&p.x, &p.y})
    if (std::isfinite(*v) && std::fabs(*v) > gRange)
      *v = huge ? std::copysign(std::numeric_limits<double>::max(), *v) : std::fmod(*v, gRange);
  if (kTrace) std::fprintf(stderr, " (%.17g %.17g)", p.x, p.y);
  return p;
}

double Traced(const char* what, double v) {
  if (kTrace) std::fprintf(stderr, "%s %.17g\n", what, v);
  return v;
}

int Traced(const char* what, int v) {
  if (kTrace) std::fprintf(stderr, "%s %d\n", what, v);
  return v;
}

void Trace(const char* what) {
  if (kTrace) std::fprintf(stderr, "%s", what);
}

// A few contours. Inputs either use the whole range of doubles with lines only, or keep
// finite coordinates within +-1e6 and add curves (see CurvePoint).
template <typename Engine>
void Contours(FuzzedDataProvider& in, Engine& engine) {
  const bool huge = in.ConsumeBool();
  auto point = [&] { return Point(in, huge); };
  int contours = in.ConsumeIntegralInRange<int>(1, 4);
  for (int c = 0; c < contours && in.remaining_bytes() > 0; ++c) {
    Trace("M");
    engine.MoveTo(point());
    Trace("\n");
    int segments = in.ConsumeIntegralInRange<int>(0, 12);
    for (int s = 0; s < segments; ++s) {
      switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 2:
          if (!huge) {
            Trace("C");
            ADT::TDoublePoint c1 = point(), c2 = point(), p = point();
            engine.CurveTo(c1, c2, p);
            break;
          }
          [[fallthrough]];
        case 0:
        case 1: Trace("L"); engine.LineTo(point()); break;
        default: Trace("T"); engine.TangentTo(point()); break;
      }
      Trace("\n");
    }
    if (in.ConsumeBool()) {
      Trace("X\n");
      engine.EndClose();
    } else {
      Trace("E\n");
      engine.EndOpen();
    }
  }
}

std::vector<double> Pattern(FuzzedDataProvider& in) {
  std::vector<double> pattern(in.ConsumeIntegralInRange<size_t>(0, 6));
  for (double& d : pattern) d = Traced("dash", Setting(in, 0.0, 50.0));
  double sum = 0;
  for (double d : pattern) sum += d;
  if (sum >= 0 && sum < 1 && !pattern.empty()) pattern.back() += 1.0;
  return pattern;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  TCountingSink sink;
  const int stage = Traced("stage", in.ConsumeIntegralInRange<int>(0, 2));
  if (stage == 2) {
    gRange = 1e4;
    // The dash stage alone.
    Offset::TDashEngine dash(&sink);
    dash.SetDashTolerance(Traced("dash tolerance", Setting(in, 1e-4, 1.0)));
    dash.SetDashPhase(Traced("phase", Number(in)));
    if (in.ConsumeBool()) {
      dash.SetDashLayoutParams(in.ConsumeIntegralInRange<int>(0, 4), Number(in), in.ConsumeIntegralInRange<int>(0, 4),
                               in.ConsumeBool());
      dash.SetDashLayout(true);
    }
    dash.SetDash(Pattern(in));
    dash.IsDashing();
    Contours(in, dash);
    return 0;
  }
  gRange = stage == 1 ? 1e3 : 1e6;
  TPlaneWidth width;  // outlives the engine that may use it
  Offset::TEngine engine(&sink, in.ConsumeBool());
  engine.SetOffsetMode(Traced("mode", in.ConsumeIntegralInRange<int>(0, 4)));
  engine.SetJoin(in.ConsumeIntegralInRange<int>(0, 3), Setting(in, 1.0, 20.0));
  if (in.ConsumeBool()) {
    engine.SetCaps(in.ConsumeIntegralInRange<int>(0, 4));
  } else {
    engine.SetStartCap(in.ConsumeIntegralInRange<int>(0, 4), Point(in, true), Setting(in, 0.0, 10.0));
    engine.SetEndCap(in.ConsumeIntegralInRange<int>(0, 4), Point(in, true), Setting(in, 0.0, 10.0));
  }
  // The offset tolerance: moderate, or not a number. Zero, negative and tiny tolerances make
  // every curve take the most flattening steps and fitted pieces (covered by ADT's own tests).
  double tolerance = in.ConsumeFloatingPointInRange<double>(1e-2, 1.0);
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0) tolerance = std::numeric_limits<double>::quiet_NaN();
  engine.SetTolerance(Traced("tolerance", tolerance));
  engine.SetDistance(Traced("distance", Distance(Setting(in, 0.0, 20.0))));
  engine.SetNotchRemoval(in.ConsumeIntegralInRange<int>(0, 3));
  engine.SetCurveOutput(in.ConsumeBool());
  if (in.ConsumeBool()) {
    ADT::TMatrix m;
    m.a = Setting(in, -2.0, 2.0);
    m.b = Setting(in, -2.0, 2.0);
    m.c = Setting(in, -2.0, 2.0);
    m.d = Setting(in, -2.0, 2.0);
    engine.SetPenMatrix(m);
  }
  // Variable width: a plane over the coordinates, which may give negative, huge or undefined
  // widths.
  if (in.ConsumeIntegralInRange<int>(0, 3) == 0) {
    width.base = Traced("width base", Distance(Setting(in, 0.0, 20.0)));
    width.gx = Traced("width gx", Setting(in, -0.1, 0.1));
    width.gy = Traced("width gy", Setting(in, -0.1, 0.1));
    engine.SetDistanceFunctor(&width);
  }
  if (stage == 1) {
    engine.SetDashTolerance(Traced("dash tolerance", Setting(in, 1e-4, 1.0)));
    engine.SetDashPhase(Traced("phase", Number(in)));
    engine.SetDash(Pattern(in));
  }
  Contours(in, engine);
  for (int i = 0; i < 4; ++i) {
    ADT::TDoublePoint corner;
    engine.CapTurnsOutward(i);
    engine.GetCapCorner(i, corner);
  }
  return 0;
}

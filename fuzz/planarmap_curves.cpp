// Curve input to the integer map: the bytes are drawing steps of two double paths (moves,
// lines, cubic curves, closes) for the curve approximation's input engine; the paths become
// the operands of boolean maps rounded onto the grid, which must be valid (vertices on the
// grid, no crossing edges, closed boundaries, holes inside their outer boundaries), and their
// regions are written back through the curve output; the same steps go once more through the
// assembled pipeline (a clip box, the intersection engine over the exact map, the regions with
// the input geometry restored). Parameters and coordinates the pipeline refuses raise its own
// errors; anything else is a fault.
//
// Layout: byte 0 picks the scale, byte 1 the tolerance; then records of one step byte (low two
// bits: 0 move, 1 line, 2 curve, 3 close; bit 2: second path) and, for moves, lines and curves,
// 1 or 3 points of two 16-bit little-endian values divided by 8 (0x8000 stands for NaN).
#include <ADT/CurveApprox.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "build/Graph.h"
#include "input/Stack.h"
#include "query/CurveEngine.h"
#include "query/CurveOutput.h"
#include "query/Walks.h"
#include "tests/int_check.h"

namespace {

class TSink : public ADT::TDoubleContourEngine {
 public:
  using ADT::TDoubleContourEngine::CurveTo;
  using ADT::TDoubleContourEngine::LineTo;
  using ADT::TDoubleContourEngine::MoveTo;
  void MoveTo(double, double) override {}
  void LineTo(double, double) override {}
  void CurveTo(double, double, double, double, double, double) override {}
};

struct TReader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool More() const { return at < size; }
  std::uint8_t Byte() { return at < size ? data[at++] : 0; }
  double Value() {
    const std::uint16_t v = static_cast<std::uint16_t>(Byte() | (Byte() << 8));
    if (v == 0x8000) return std::numeric_limits<double>::quiet_NaN();
    return static_cast<std::int16_t>(v) / 8.0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 4096) return 0;
  TReader r{data, size};
  const double scales[] = {1.0, 8.0, 100.0, 0.0, 1e-3, 1e6};
  const double tolerances[] = {0.5, 0.05, 2.0, -1.0, 1e-9, std::numeric_limits<double>::quiet_NaN()};
  // The drawing steps into the two input engines.
  const auto feed = [&r](ADT::TContourEngine& in0, ADT::TContourEngine& in1) {
    ADT::TContourEngine* in[2] = {&in0, &in1};
    bool open[2] = {false, false};
    r.at = 2;
    while (r.More()) {
      const std::uint8_t step = r.Byte();
      const int k = (step >> 2) & 1;
      ADT::TContourEngine& e = *in[k];
      switch (step & 3) {
        case 0: {
          if (open[k]) e.EndClose();
          e.Start(false);
          open[k] = true;
          const double x = r.Value();
          e.MoveTo(x, r.Value());
          break;
        }
        case 1: {
          if (!open[k]) break;
          const double x = r.Value();
          e.LineTo(x, r.Value());
          break;
        }
        case 2: {
          if (!open[k]) break;
          double v[6];
          for (double& x : v) x = r.Value();
          e.CurveTo(v[0], v[1], v[2], v[3], v[4], v[5]);
          break;
        }
        default:
          if (open[k]) e.EndClose();
          open[k] = false;
      }
    }
    for (int k = 0; k < 2; ++k) {
      if (open[k]) in[k]->EndClose();
    }
  };
  try {
    CurveApprox::TApproxStore store(scales[r.Byte() % 6], tolerances[r.Byte() % 6]);
    for (std::int32_t op = GeoMapper::TExpression::kAnd; op <= GeoMapper::TExpression::kAndNot; ++op) {
      GeoMapper::TExpressionFactory f;
      GeoMapper::Input::TPath* paths[2] = {f.NewPath(), f.NewPath()};
      paths[0]->SetWindingRule(10);
      paths[1]->SetWindingRule(11);
      {
        CurveApprox::TInputEngine in0(store, *paths[0]), in1(store, *paths[1]);
        feed(in0, in1);
      }
      GeoMapper::TGraph g(f.Make(op, f.Leaf(paths[0]), f.Leaf(paths[1])));
      if (g.IntGraph() == nullptr || !pmtest::CheckIntegerMap(*g.IntGraph()).empty()) std::abort();
      TSink sink;
      GeoMapper::TCurveOutput out(store, sink);
      g.Output(out);
    }
    // The assembled pipeline: a clip box through the rough clipper, the intersection engine
    // over the exact map, the filled regions of the map in use written back with the engine's
    // answers.
    {
      GeoMapper::TExpressionFactory f;
      GeoMapper::Input::TPath* paths[2] = {f.NewPath(), f.NewPath()};
      paths[0]->SetWindingRule(10);
      paths[1]->SetWindingRule(11);
      const CurveApprox::TDoublePoint lo{-100, -60}, hi{120, 90};
      {
        GeoMapper::TCurveInput in0(store, *paths[0], &lo, &hi), in1(store, *paths[1], &lo, &hi);
        feed(in0.Engine(), in1.Engine());
      }
      const auto g =
          GeoMapper::BuildCurveGraph(f.Make(GeoMapper::TExpression::kXor, f.Leaf(paths[0]), f.Leaf(paths[1])), store);
      // The store records: the integer map made along the exact map that the engine revised,
      // valid; or, where the integer map could only be snap rounded, that exact map.
      if (g->IntGraph() != nullptr) {
        if (!pmtest::CheckIntegerMap(*g->IntGraph()).empty()) std::abort();
      } else if (g->RatGraph() == nullptr) {
        std::abort();
      }
      TSink sink;
      GeoMapper::WriteCurveRegions(*g, store, GeoMapper::Query::TNonEmptyFillSelector(), sink);
    }
  } catch (const CurveApprox::TApproxError&) {
    return 0;
  } catch (const GeoMapper::Input::TRangeException&) {
    return 0;
  }
  return 0;
}

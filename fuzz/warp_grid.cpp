// Warp grids from bytes: grid sizes (also below the 2 x 2 minimum), source and destination
// points and the periodic flag, then begin, points and segments warped, and end. Refused
// grids raise 4297 and leave the evaluation stack as it was; accepted grids keep their two
// sides at one size after begin, and every warp runs inside the grid's memory.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/warppoint.h"

namespace {

float Coordinate(FuzzedDataProvider& in) {
  // Mostly ordinary coordinates, now and then any float (huge, infinite, NaN).
  if (in.ConsumeIntegralInRange<int>(0, 15) == 0) return in.ConsumeFloatingPoint<float>();
  return in.ConsumeFloatingPointInRange<float>(-1000.0f, 1000.0f);
}

void Fill(FuzzedDataProvider& in, LWQ_FPoint** points, std::int32_t* rows, std::int32_t* columns) {
  *rows = in.ConsumeIntegralInRange<int>(0, 9);
  *columns = in.ConsumeIntegralInRange<int>(0, 9);
  const int n = *rows * *columns;
  if (n == 0) return;
  *points = static_cast<LWQ_FPoint*>(LWQ_Malloc(sizeof(LWQ_FPoint) * n));
  // A regular lattice disturbed by the input, or raw points.
  const bool lattice = in.ConsumeBool();
  for (int r = 0; r < *rows; ++r)
    for (int c = 0; c < *columns; ++c) {
      LWQ_FPoint& p = (*points)[r * *columns + c];
      if (lattice)
        p = {10.0f * c + in.ConsumeFloatingPointInRange<float>(-4.0f, 4.0f),
             10.0f * r + in.ConsumeFloatingPointInRange<float>(-4.0f, 4.0f)};
      else
        p = {Coordinate(in), Coordinate(in)};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  LWQ_TExceptionModeScope mode(1);
  VGRID* g = VGRID_new();
  Fill(in, &g->source, &g->source_rows, &g->source_columns);
  Fill(in, &g->destination, &g->destination_rows, &g->destination_columns);
  g->periodic = in.ConsumeBool() ? 1 : 0;
  bool begun = false;
  try {
    VGRID_begin(g);
    begun = true;
  } catch (LWQ_EKernelError e) {
    if (e != kLWQ_ErrorAssertion) std::abort();
    const bool small =
        g->source_rows < 2 || g->source_columns < 2 || g->destination_rows < 2 || g->destination_columns < 2;
    if (!small) std::abort();
  }
  if (begun) {
    if (g->source_rows != g->destination_rows || g->source_columns != g->destination_columns) std::abort();
    while (in.remaining_bytes() > 0) {
      const int what = in.ConsumeIntegralInRange<int>(0, 3);
      LWQ_FPoint a{Coordinate(in), Coordinate(in)}, b{Coordinate(in), Coordinate(in)};
      if (what == 0) {
        VGRID_warp_point_f(g, &a);
      } else if (what == 1) {
        VGRID_warp_segment(g, &a, &b);
      } else if (what == 2) {
        VGRID_on_seam(g, a);
        VGRID_source_contains(g, a.x, a.y);
      } else {
        LWQ_FBox box = LWQ_BoxSet(a.y, b.y, a.x, b.x);
        VGRID_contains_box(g, &box);
      }
    }
    VGRID_end(g);
  }
  VGRID_delete(&g);
  return 0;
}

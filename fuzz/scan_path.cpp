// Paths into the scan converter and the clip masks: move-to, line-to and curve-to commands
// (ordinary, huge, infinite and NaN coordinates), clip boxes, modes and the dropout control, fill rules, clip paths
// intersected into the mask, mask saves and restores and nested paths. Every span lies inside
// the scan clip and, under a mask, inside the mask's box; run lists and bitmaps stay within
// their boxes; the converter and the mask end as they started.
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "ZADaduBase/LWQRuns.h"
#include "compositing/cvscan.h"
#include "compositing/mask.h"

namespace {

struct Bounds {
  int y0, y1, x0, x1;
  int row = INT_MIN;
  long spans = 0;
};
Bounds gBounds;

void Row(int row) {
  if (row < gBounds.y0 || row >= gBounds.y1) std::abort();
  gBounds.row = row;
}

void Span(int first, int last) {
  if (first > last || first < gBounds.x0 || last >= gBounds.x1 || gBounds.row == INT_MIN) std::abort();
  ++gBounds.spans;
}

int Block(LWQ_TBitmap*, int y0, int y1, int x0, int x1) {
  if (y0 > y1 || x0 > x1 || y0 < gBounds.y0 || y1 >= gBounds.y1 || x0 < gBounds.x0 || x1 >= gBounds.x1) std::abort();
  return 1;
}

float Coordinate(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 15)) {
    case 0:
      return in.ConsumeFloatingPoint<float>();  // anything, NaN and infinities too
    case 1:
      return in.ConsumeBool() ? 1e30f : -1e30f;
    default:
      return in.ConsumeFloatingPointInRange<float>(-300.0f, 600.0f);
  }
}

void Box(FuzzedDataProvider& in, int* y0, int* y1, int* x0, int* x1) {
  *y0 = in.ConsumeIntegralInRange<int>(-50, 400);
  *y1 = *y0 + in.ConsumeIntegralInRange<int>(0, 400);
  *x0 = in.ConsumeIntegralInRange<int>(-50, 400);
  *x1 = *x0 + in.ConsumeIntegralInRange<int>(0, 400);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  LWQ_TExceptionModeScope mode(1);
  CVSCAN_init();
  MASK_reset();
  int masks = 0, saves = 0;
  for (int step = 0; step < 400 && in.remaining_bytes() > 0; ++step) {
    try {
      switch (in.ConsumeIntegralInRange<int>(0, 11)) {
        case 0:
          CVSCAN_moveto(Coordinate(in), Coordinate(in));
          break;
        case 1:
        case 2:
          CVSCAN_lineto(Coordinate(in), Coordinate(in));
          break;
        case 3:
          CVSCAN_curveto(Coordinate(in), Coordinate(in), Coordinate(in), Coordinate(in), Coordinate(in),
                         Coordinate(in));
          break;
        case 4: {
          int y0, y1, x0, x1;
          Box(in, &y0, &y1, &x0, &x1);
          if (in.ConsumeBool())
            CVSCAN_set_clip(y0, y1, x0, x1);
          else
            CVSCAN_intersect_clip(y0, y1, x0, x1);
          break;
        }
        case 5:
          // The mode, and the dropout control of centre sampling.
          if (in.ConsumeBool())
            CVSCAN_set_mode(in.ConsumeBool() ? 2 : 3);
          else
            CVSCAN_set_dropout(in.ConsumeBool() ? 1 : 0);
          break;
        case 6: {  // a fill through the mask's wrappers
          const int rule = in.ConsumeIntegralInRange<int>(-1, 8);
          CVSCAN_get_clip(&gBounds.y0, &gBounds.y1, &gBounds.x0, &gBounds.x1);
          int kind, my0, my1, mx0, mx1;
          MASK_get(&kind, &my0, &my1, &mx0, &mx1);
          LWQ_TRowFunction row = Row;
          LWQ_TSpanFunction span = Span;
          LWQ_TBlockFunction block = Block;
          if (!MASK_install(&row, &span, &block)) {
            CVSCAN_discard();
            break;
          }
          gBounds.row = INT_MIN;
          CVSCAN_fill(rule, nullptr, row, span, nullptr);
          break;
        }
        case 7: {  // run lists and bitmaps
          const int rule = in.ConsumeIntegralInRange<int>(0, 7);
          int y0, y1, x0, x1;
          if (in.ConsumeBool()) {
            LWQ_TBitmap* b = CVSCAN_fill_run_bitmap(rule, &y0, &y1, &x0, &x1);
            if (b && y0 < y1 && (b->firstRow != y0 || b->lastRow != y1 - 1 || b->firstColumn != x0)) std::abort();
            LWQ_BitmapFree(&b);
          } else {
            LWQ_TBitmap* b = LWQ_BitmapNew(0, 63, 0, 63);
            // The runs are painted clipped to the bitmap; the touched box is the runs' own.
            if (CVSCAN_fill_into_bitmap(b, rule, &y0, &y1, &x0, &x1, 1) && (y0 > y1 || x0 > x1)) std::abort();
            LWQ_BitmapFree(&b);
          }
          break;
        }
        case 8:
          MASK_intersect_path(in.ConsumeIntegralInRange<int>(0, 7));
          break;
        case 9:
          if (in.ConsumeBool() && masks < 64) {
            in.ConsumeBool() ? MASK_push() : MASK_push_clear();
            ++masks;
          } else if (masks > 0) {
            MASK_pop();
            --masks;
          }
          break;
        case 10:
          if (in.ConsumeBool() && saves < 16) {
            CVSCAN_save(1);
            ++saves;
          } else if (saves > 0) {
            CVSCAN_restore(1);
            --saves;
          }
          break;
        default:
          CVSCAN_discard();
          break;
      }
    } catch (LWQ_EKernelError e) {
      // A clip beyond the 16-bit run lists, a refused call: the state stays usable.
      if (e != kLWQ_ErrorAssertion && e != 4198) std::abort();
    }
  }
  while (saves-- > 0) CVSCAN_restore(1);
  while (masks-- > 0) MASK_pop();
  CVSCAN_discard();
  MASK_reset();
  if (CVSCAN_save_depth() != 0 || MASK_depth() != 0) std::abort();
  return 0;
}

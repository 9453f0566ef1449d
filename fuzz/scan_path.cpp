// Paths from bytes into the scan converter and the clip mask: a clip box, the mode, grid
// snapping and the early reject, then commands (move-to, line-to, cubic curve-to with
// ordinary, huge, infinite or NaN coordinates, fills under any rule, clip paths intersected
// into the mask, mask and converter saves and restores, run lists and bitmaps). Every row and
// span that comes out lies inside the clip in rising rows, run lists stay inside the clip,
// and afterwards both stacks are back at their bottom.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>

#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "ZADaduBase/LWQRuns.h"
#include "compositing/cvscan.h"
#include "compositing/mask.h"
#include "fuzz_util.h"

namespace {

int gY0, gY1, gX0, gX1;  // the clip in force for the fill
int gRow;
bool gHaveRow;

void Row(int r) {
  qxfuzz::Check(r >= gY0 && r < gY1, "row inside the clip");
  qxfuzz::Check(!gHaveRow || r > gRow, "rows rise");
  gRow = r;
  gHaveRow = true;
}

void Span(int a, int b) {
  qxfuzz::Check(gHaveRow, "a span follows a row");
  qxfuzz::Check(a <= b, "span ends in order");
  qxfuzz::Check(a >= gX0 && b < gX1, "span inside the clip");
}

int Block(LWQ_TBitmap*, int y0, int y1, int x0, int x1) {
  qxfuzz::Check(y0 <= y1 && x0 <= x1, "block ends in order");
  return 1;
}

float Coordinate(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 15)) {
    case 0:
      return in.ConsumeFloatingPoint<float>();
    case 1:
      return std::nanf("");
    case 2:
      return in.ConsumeBool() ? INFINITY : -INFINITY;
    case 3:
      return in.ConsumeBool() ? 1e30f : -1e30f;
    default:
      return in.ConsumeFloatingPointInRange<float>(-40.0f, 300.0f);
  }
}

void Fill(int rule) {
  LWQ_TRowFunction row = Row;
  LWQ_TSpanFunction span = Span;
  LWQ_TBlockFunction block = Block;
  CVSCAN_get_clip(&gY0, &gY1, &gX0, &gX1);
  gHaveRow = false;
  if (!MASK_install(&row, &span, &block)) {
    CVSCAN_discard_each();
    return;
  }
  CVSCAN_fill(rule, nullptr, row, span, nullptr);
}

void RunList(int rule) {
  int y0, y1, x0, x1;
  CVSCAN_get_clip(&y0, &y1, &x0, &x1);
  LWQ_TRunList* list = CVSCAN_fill_runs(rule);
  if (!list) return;
  if (list->firstRow < list->endRow)
    qxfuzz::Check(list->firstRow >= y0 && list->endRow <= y1 && list->firstColumn >= x0 && list->endColumn <= x1,
                  "run list inside the clip");
  gY0 = y0, gY1 = y1, gX0 = x0, gX1 = x1;
  gHaveRow = false;
  LWQ_RunsPaint(0, 0, 0.0, list, Row, Span, y0, y1 - 1, x0, x1 - 1);
  LWQ_RunsFree(list);
}

void RunBitmap(int rule) {
  int cy0, cy1, cx0, cx1;
  CVSCAN_get_clip(&cy0, &cy1, &cx0, &cx1);
  int y0, y1, x0, x1;
  LWQ_TBitmap* bitmap = CVSCAN_fill_run_bitmap(rule, &y0, &y1, &x0, &x1);
  if (y0 < y1) qxfuzz::Check(y0 >= cy0 && y1 <= cy1 && x0 >= cx0 && x1 <= cx1, "run bitmap box inside the clip");
  LWQ_BitmapFree(&bitmap);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  LWQ_TExceptionModeScope mode(1);
  CVSCAN_init();
  MASK_reset();
  const int y0 = in.ConsumeIntegralInRange<int>(-50, 200);
  const int x0 = in.ConsumeIntegralInRange<int>(-50, 200);
  CVSCAN_set_clip(y0, y0 + in.ConsumeIntegralInRange<int>(0, 300), x0, x0 + in.ConsumeIntegralInRange<int>(0, 300));
  CVSCAN_set_mode(in.ConsumeBool() ? 2 : 3);
  CVSCAN_set_early_reject(in.ConsumeBool() ? 1 : 0);
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0)
    CVSCAN_set_grid(in.ConsumeFloatingPointInRange<double>(0.25, 8.0), in.ConsumeFloatingPointInRange<double>(-4, 4),
                    in.ConsumeFloatingPointInRange<double>(0.25, 8.0), in.ConsumeFloatingPointInRange<double>(-4, 4));
  int saves = 0, keep[16] = {};
  int commands = 0;
  while (in.remaining_bytes() > 0 && ++commands < 4000) {
    try {
      const int rule = in.ConsumeIntegralInRange<int>(-1, 8);
      switch (in.ConsumeIntegralInRange<int>(0, 15)) {
        case 0:
        case 1:
          CVSCAN_moveto(Coordinate(in), Coordinate(in));
          break;
        case 2:
        case 3:
        case 4:
        case 5:
          CVSCAN_lineto(Coordinate(in), Coordinate(in));
          break;
        case 6:
        case 7: {
          const float a = Coordinate(in), b = Coordinate(in), c = Coordinate(in), d = Coordinate(in);
          CVSCAN_curveto(a, b, c, d, Coordinate(in), Coordinate(in));
          break;
        }
        case 8:
          Fill(rule);
          break;
        case 9:
          MASK_intersect_path(rule);
          break;
        case 10:
          if (in.ConsumeBool()) {
            if (MASK_depth() < 64) in.ConsumeBool() ? MASK_push() : MASK_push_clear();
          } else if (MASK_depth() > 0) {
            MASK_pop();
          }
          break;
        case 11:
          if (in.ConsumeBool() && saves < 16) {
            keep[saves] = in.ConsumeBool() ? 1 : 0;
            CVSCAN_save(keep[saves]);
            ++saves;
          } else if (saves > 0) {
            --saves;
            CVSCAN_restore(keep[saves]);
          }
          break;
        case 12:
          RunList(rule);
          break;
        case 13:
          RunBitmap(rule);
          break;
        case 14:
          CVSCAN_intersect_clip(in.ConsumeIntegralInRange<int>(-50, 300), in.ConsumeIntegralInRange<int>(-50, 300),
                                in.ConsumeIntegralInRange<int>(-50, 300), in.ConsumeIntegralInRange<int>(-50, 300));
          break;
        default:
          CVSCAN_discard();
          break;
      }
    } catch (LWQ_EKernelError e) {
      // Only the documented refusal: a 16-bit run list over a clip beyond its range.
      qxfuzz::Check(e == kLWQ_ErrorAssertion, "a documented error");
      CVSCAN_discard();
    }
  }
  try {
    Fill(in.ConsumeIntegralInRange<int>(0, 7));
    while (saves > 0) {
      --saves;
      CVSCAN_restore(keep[saves]);
    }
  } catch (LWQ_EKernelError e) {
    qxfuzz::Check(false, "a fill or restore raised");
  }
  while (MASK_depth() > 0) MASK_pop();
  MASK_reset();
  CVSCAN_init();
  qxfuzz::Check(CVSCAN_save_depth() == 0, "converter stack at its bottom");
  return 0;
}

// The compositor context: window, anti-aliasing, transform chain, span functions and fills.
#include "compositing/compo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ZADaduBase/LWQGeometry.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/cvscan.h"
#include "compositing/mask.h"
#include "tools/rendercontext.h"

namespace {

// Slots of the present and inner arrays. A content point passes through them in the order content,
// paint, object, offset, and then through the main matrix.
enum { kContent = 0, kPaint = 1, kObject = 2, kOffset = 3 };

void NoRow(int) {}
void NoSpan(int, int) {}
int NoBlock(LWQ_TBitmap*, int, int, int, int) { return 0; }

// What a save keeps and a restore brings back. The window is first row, end row, first column, end
// column with exclusive ends, in output pixels; the anti-aliasing factor is applied only when it
// is handed on. Matrices derived from these fields are in State and rebuilt by Recompute.
struct Record {
  int cacheLevel;
  int window[4];
  int windowSet;
  int factor;
  int present[4];
  LWQ_TMatrix inner[4];
  LWQ_TMatrix main;
  LWQ_TRowFunction row;
  LWQ_TSpanFunction span;
  LWQ_TBlockFunction block;
  int view[4];
  int viewValid;
  int displayFlag;
  int previewMode;
  int scanMode;
};

struct State {
  Record r{-1, {0, 1, 0, 1}, 0, 1, {}, {}, {}, nullptr, nullptr, nullptr, {}, 0, 0, 0, 2};
  int shift = 0;
  int aa = 0;
  // Derived.
  int objectChainPresent = 0, paintChainPresent = 0, contentChainPresent = 0;
  // device maps content to output pixels and scan maps it to scan pixels, factor times finer.
  // After a change to present, inner, main or factor these are stale until Recompute runs.
  LWQ_TMatrix objectChain, paintChain, contentChain, device, paintDevice, scan;
  int deviceAxis = 1, paintDeviceAxis = 1;
  Record stack[kCOMPO_StackDepth];
  int depth = 0;
  // The plate whose colours the compositor uses (-1 the composite's) and the count of changes.
  int plate = -1;
  unsigned colourState = 0;
};
// One compositor set-up per render context (the calling thread's render).
State& S() { return RENDER_context_part<State>(kRENDER_PartCompo); }

// Mirrored axes are refused as well as rotation and skew: with a negative scale the transformed
// minimum would exceed the maximum, and RoundBox's short path does not swap them.
bool AxisAligned(const LWQ_TMatrix& m) { return m.a > 0 && m.b == 0 && m.c == 0 && m.d > 0; }

// Chain of two optional transforms: first then second.
int Chain(LWQ_TMatrix* out, int firstPresent, const LWQ_TMatrix& first, int secondPresent, const LWQ_TMatrix& second) {
  if (firstPresent && secondPresent) {
    LWQ_MatrixConcat(out, &first, &second);
  } else if (firstPresent) {
    *out = first;
  } else if (secondPresent) {
    *out = second;
  } else {
    LWQ_MatrixIdentity(out);
    return 0;
  }
  return 1;
}

void Recompute() {
  State& s = S();
  Record& r = s.r;
  // The order matters: the object chain goes into the paint chain and that into the content chain,
  // so each must be ready before the next step uses it.
  s.objectChainPresent =
      Chain(&s.objectChain, r.present[kObject], r.inner[kObject], r.present[kOffset], r.inner[kOffset]);
  s.paintChainPresent = Chain(&s.paintChain, r.present[kPaint], r.inner[kPaint], s.objectChainPresent, s.objectChain);
  s.contentChainPresent =
      Chain(&s.contentChain, r.present[kContent], r.inner[kContent], s.paintChainPresent, s.paintChain);
  Chain(&s.device, s.contentChainPresent, s.contentChain, 1, r.main);
  Chain(&s.paintDevice, s.paintChainPresent, s.paintChain, 1, r.main);
  s.scan = s.device;
  // Reads aa, so DeriveShift has to run before Recompute whenever the factor changes.
  if (s.aa) LWQ_MatrixPostScale(&s.scan, r.factor, r.factor);
  s.deviceAxis = AxisAligned(s.device);
  s.paintDeviceAxis = AxisAligned(s.paintDevice);
}

// Counts halvings, which gives the base-two logarithm rounded down: factor 4 gives shift 2, factor
// 3 gives shift 1.
void DeriveShift() {
  State& s = S();
  int f = s.r.factor, shift = 0;
  while (f > 1) {
    f >>= 1;
    ++shift;
  }
  s.shift = shift;
  s.aa = s.r.factor != 1;
}

int ScaleBound(int v, int f) {
  // The product is formed in 64 bits and held to 2^30: a bound of 2^29 at factor 4 would be 2^31,
  // beyond int.
  const std::int64_t x = std::int64_t(v) * f;
  return int(std::clamp<std::int64_t>(x, -(std::int64_t(1) << 30), std::int64_t(1) << 30));
}

void Reclip() {
  const Record& r = S().r;
  const int f = std::max(r.factor, 1);
  CVSCAN_set_clip(ScaleBound(r.window[0], f), ScaleBound(r.window[1], f), ScaleBound(r.window[2], f),
                  ScaleBound(r.window[3], f));
}

// A rounded bound as an integer, NaN and huge values kept inside +-2^30.
int ToInt(double v) {
  // std::clamp passes NaN through, and converting NaN to int is undefined.
  if (std::isnan(v)) return 0;
  return int(std::clamp(v, -1073741824.0, 1073741824.0));
}

// Box rounding: first = floor(min - 0.5), end = ceil(max + 0.5); false for an empty box.
bool RoundBox(const LWQ_FBox* box, const LWQ_TMatrix& m, bool axis, int* y0, int* y1, int* x0, int* x1) {
  // Equal minimum and maximum still count as a box: under the identity x = 10 gives columns 9 to
  // 11, end exclusive.
  if (!box || box->xmin > box->xmax || box->ymin > box->ymax) return false;
  double xmin, xmax, ymin, ymax;
  if (axis) {
    xmin = double(box->xmin) * m.a + m.tx;
    xmax = double(box->xmax) * m.a + m.tx;
    ymin = double(box->ymin) * m.d + m.ty;
    ymax = double(box->ymax) * m.d + m.ty;
  } else {
    LWQ_FBox t;
    LWQ_BoxTransform(&t, box, &m);
    xmin = t.xmin;
    xmax = t.xmax;
    ymin = t.ymin;
    ymax = t.ymax;
  }
  *x0 = ToInt(std::floor(xmin - 0.5));
  *x1 = ToInt(std::ceil(xmax + 0.5));
  *y0 = ToInt(std::floor(ymin - 0.5));
  *y1 = ToInt(std::ceil(ymax + 0.5));
  return true;
}

// Clips one range to the window's; 0 outside, else 1, with clipped set when a bound moved.
bool ClipRange(int* first, int* end, int w0, int w1, bool* clipped) {
  if (*first >= w1) return false;
  if (*first < w0) {
    *first = w0;
    *clipped = true;
  }
  if (*end <= w0) return false;
  if (*end > w1) {
    *end = w1;
    *clipped = true;
  }
  return true;
}

// Steps 2 to 4 of a box to the window: 0 outside, 1 inside, 2 clipped.
int Classify(int scaled, const LWQ_FBox* box, const LWQ_TMatrix& m, bool axis, int* y0, int* y1, int* x0, int* x1) {
  State& s = S();
  if (!RoundBox(box, m, axis, y0, y1, x0, x1)) return 0;
  bool clipped = false;
  const int* w = s.r.window;
  if (!ClipRange(x0, x1, w[2], w[3], &clipped)) return 0;
  if (!ClipRange(y0, y1, w[0], w[1], &clipped)) return 0;
  // Scaling follows the clip, so scaled results start and end on whole output pixels: 10 to 20 at
  // factor 4 gives 40 to 80. When 0 is returned earlier the outputs may be unset or half clipped.
  if (scaled && s.aa) {
    *x0 = ScaleBound(*x0, s.r.factor);
    *x1 = ScaleBound(*x1, s.r.factor);
    *y0 = ScaleBound(*y0, s.r.factor);
    *y1 = ScaleBound(*y1, s.r.factor);
  }
  return clipped ? 2 : 1;
}

// The mask box in the units of the results (scan pixels, or output pixels when not shifted).
void MaskBox(bool shifted, int* my0, int* my1, int* mx0, int* mx1) {
  State& s = S();
  // The mask box arrives in scan pixels. The end is shifted and raised by one so that a partly
  // covered output pixel stays in: 5 to 9 at shift 2 becomes 1 to 3. An end already on a boundary,
  // such as 8, also gives 3, one pixel more than needed.
  if (!shifted && s.aa) {
    *my0 >>= s.shift;
    *my1 = (*my1 >> s.shift) + 1;
    *mx0 >>= s.shift;
    *mx1 = (*mx1 >> s.shift) + 1;
  }
}

bool Intersect(int* y0, int* y1, int* x0, int* x1, int my0, int my1, int mx0, int mx1) {
  *x0 = std::max(*x0, mx0);
  *x1 = std::min(*x1, mx1);
  if (*x0 >= *x1) return false;
  *y0 = std::max(*y0, my0);
  *y1 = std::min(*y1, my1);
  return *y0 < *y1;
}

int BoxToWindow(int scaled, const LWQ_FBox* box, const LWQ_TMatrix& m, bool axis, int* y0, int* y1, int* x0, int* x1) {
  int kind, my0, my1, mx0, mx1;
  MASK_get(&kind, &my0, &my1, &mx0, &mx1);
  if (kind == kMASK_Empty) return 0;
  if (!Classify(scaled, box, m, axis, y0, y1, x0, x1)) return 0;
  if (kind == kMASK_Bitmap) {
    // Box and mask must be in the same units before they are intersected; Classify scaled the box
    // only when both scaled and aa hold, so the same test goes to MaskBox.
    MaskBox(scaled && S().aa, &my0, &my1, &mx0, &mx1);
    if (!Intersect(y0, y1, x0, x1, my0, my1, mx0, mx1)) return 0;
  }
  return 1;
}

// The span functions wrapped by the clip mask; false for an empty mask.
bool Install(LWQ_TRowFunction* row, LWQ_TSpanFunction* span, LWQ_TBlockFunction* block) {
  const Record& r = S().r;
  *row = r.row ? r.row : NoRow;
  *span = r.span ? r.span : NoSpan;
  *block = r.block ? r.block : NoBlock;
  // MASK_install gets the addresses of the caller's copies, so any wrapping stays out of the
  // record and a later fill starts again from the plain functions.
  return MASK_install(row, span, block) != 0;
}

void Save(int keepPath) {
  State& s = S();
  // A refused save leaves both stacks as they were: the scan converter's own save raises first
  // when its (shallower) stack is full, and is taken back when this one is.
  CVSCAN_save(keepPath);
  if (s.depth >= kCOMPO_StackDepth) {
    CVSCAN_restore(keepPath);
    LWQ_Raise("compo", __LINE__, 4198);
  }
  // Only the record goes on the stack. The derived matrices are rebuilt on restore, and the plate
  // is not saved at all.
  s.stack[s.depth++] = s.r;
}

void Restore(int keepPath) {
  State& s = S();
  if (s.depth <= 0) LWQ_Raise("compo", __LINE__, 4198);
  const Record& saved = s.stack[--s.depth];
  Record& r = s.r;
  r.factor = saved.factor;
  r.main = saved.main;
  r.scanMode = saved.scanMode;
  CVSCAN_restore(keepPath);
  std::copy_n(saved.window, 4, r.window);
  r.windowSet = 1;
  DeriveShift();
  r.row = saved.row;
  r.span = saved.span;
  r.block = saved.block;
  for (int i = 0; i < 4; ++i) {
    r.present[i] = saved.present[i];
    if (saved.present[i]) r.inner[i] = saved.inner[i];
  }
  Recompute();
  r.cacheLevel = saved.cacheLevel;
  std::copy_n(saved.view, 4, r.view);
  r.viewValid = saved.viewValid;
  r.displayFlag = saved.displayFlag;
  r.previewMode = saved.previewMode;
}

void Copy(LWQ_TMatrix* t, const LWQ_TMatrix& m) {
  if (t) *t = m;
}

}  // namespace

void COMPO_set_window(int y0, int y1, int x0, int x1) {
  Record& r = S().r;
  r.window[0] = y0;
  r.window[1] = y1;
  r.window[2] = x0;
  r.window[3] = x1;
  r.windowSet = 1;
  Reclip();
}

void COMPO_clip_window(int y0, int y1, int x0, int x1) {
  const Record& r = S().r;
  // Without a set window, as after COMPO_push, the arguments replace the old values. Windows that
  // do not overlap give an inverted range: 0 to 10 clipped by 20 to 30 gives 20 to 10, which
  // COMPO_get_visible_window reports as empty.
  if (r.windowSet) {
    y0 = std::max(y0, r.window[0]);
    y1 = std::min(y1, r.window[1]);
    x0 = std::max(x0, r.window[2]);
    x1 = std::min(x1, r.window[3]);
  }
  COMPO_set_window(y0, y1, x0, x1);
}

void COMPO_set_aa_level(int level) {
  int f = 1;
  // The factor is two to the power of level, with level 0 or less giving 1 and 16 or more giving
  // 65536.
  for (int i = 0; i < level && i < 16; ++i) f *= 2;
  S().r.factor = f;
  DeriveShift();
  Recompute();
  Reclip();
}

void COMPO_set_window_aa(int y0, int y1, int x0, int x1, int factor) {
  Record& r = S().r;
  r.window[0] = y0;
  r.window[1] = y1;
  r.window[2] = x0;
  r.window[3] = x1;
  r.windowSet = 1;
  r.factor = factor < 1 ? 1 : factor;
  DeriveShift();
  // A factor that is not a power of two is taken as the power below it: the scan converter works
  // at F times the window while the reduction sums blocks of 2^s pixels, so a factor such as 3 with
  // shift 1 would reduce a scan buffer of the wrong size.
  r.factor = 1 << S().shift;
  DeriveShift();
  Recompute();
  Reclip();
}

void COMPO_set_matrix(const LWQ_TMatrix* m) {
  if (m) S().r.main = *m;
  Recompute();
}

namespace {
void SetInner(int which, const LWQ_TMatrix* m) {
  Record& r = S().r;
  // Null marks the slot absent and leaves its old matrix behind, which is why readers have to test
  // present first.
  r.present[which] = m != nullptr;
  if (m) r.inner[which] = *m;
}
}  // namespace

void COMPO_set_inner_transforms(const LWQ_TMatrix* content, const LWQ_TMatrix* paint, const LWQ_TMatrix* object) {
  SetInner(kContent, content);
  SetInner(kPaint, paint);
  SetInner(kObject, object);
  Recompute();
}

void COMPO_set_content_and_paint(const LWQ_TMatrix* content, const LWQ_TMatrix* paint) {
  COMPO_set_inner_transforms(content, paint, nullptr);
}

void COMPO_clear_inner_transforms() { COMPO_set_inner_transforms(nullptr, nullptr, nullptr); }

void COMPO_set_offset(const LWQ_TMatrix* t) {
  SetInner(kOffset, t);
  Recompute();
}

void COMPO_clear_offset() { COMPO_set_offset(nullptr); }

void COMPO_set_span_functions(LWQ_TRowFunction row, LWQ_TSpanFunction span, LWQ_TBlockFunction block) {
  Record& r = S().r;
  // Stored as given, null included; defaults and the clip mask are applied by Install at each
  // fill, so changing the mask later needs no new call here.
  r.row = row;
  r.span = span;
  r.block = block;
}

void COMPO_get_span_functions(LWQ_TRowFunction* row, LWQ_TSpanFunction* span, LWQ_TBlockFunction* block) {
  const Record& r = S().r;
  if (row) *row = r.row;
  if (span) *span = r.span;
  if (block) *block = r.block;
}

void COMPO_set_cache_level(int level) { S().r.cacheLevel = level; }
void COMPO_set_preview_mode(int mode) { S().r.previewMode = mode; }
void COMPO_set_display_flag(int flag) { S().r.displayFlag = flag; }
void COMPO_set_view_rect(int y0, int y1, int x0, int x1) {
  Record& r = S().r;
  r.view[0] = y0;
  r.view[1] = y1;
  r.view[2] = x0;
  r.view[3] = x1;
  r.viewValid = y0 < y1 && x0 < x1;
}

void COMPO_get_window(int* y0, int* y1, int* x0, int* x1) {
  const Record& r = S().r;
  *y0 = r.window[0];
  *y1 = r.window[1];
  *x0 = r.window[2];
  *x1 = r.window[3];
}

void COMPO_get_scan_window(int* y0, int* y1, int* x0, int* x1) {
  const Record& r = S().r;
  const int f = r.factor;
  *y0 = ScaleBound(r.window[0], f);
  *y1 = ScaleBound(r.window[1], f);
  *x0 = ScaleBound(r.window[2], f);
  *x1 = ScaleBound(r.window[3], f);
}

int COMPO_get_aa_factor() { return S().r.factor; }
int COMPO_get_aa_shift() { return S().shift; }
int COMPO_get_cache_level() { return S().r.cacheLevel; }
int COMPO_get_preview_mode() { return S().r.previewMode; }
int COMPO_get_display_flag() { return S().r.displayFlag; }
int COMPO_get_view_rect(int* y0, int* y1, int* x0, int* x1) {
  const Record& r = S().r;
  *y0 = r.view[0];
  *y1 = r.view[1];
  *x0 = r.view[2];
  *x1 = r.view[3];
  return r.viewValid;
}

void COMPO_get_matrix(LWQ_TMatrix* t) { Copy(t, S().r.main); }
// The main matrix and factor alone, without the inner transforms; COMPO_get_scan_transform is the
// one that includes the content chain.
void COMPO_get_scan_matrix(LWQ_TMatrix* t) {
  if (!t) return;
  *t = S().r.main;
  if (S().aa) LWQ_MatrixPostScale(t, S().r.factor, S().r.factor);
}
void COMPO_get_scan_transform(LWQ_TMatrix* t) { Copy(t, S().scan); }
void COMPO_get_device_transform(LWQ_TMatrix* t) { Copy(t, S().device); }
void COMPO_get_paint_matrix(LWQ_TMatrix* t) {
  if (!t) return;
  *t = S().paintDevice;
  if (S().aa) LWQ_MatrixPostScale(t, S().r.factor, S().r.factor);
}
int COMPO_get_content_transform(LWQ_TMatrix* t) {
  const Record& r = S().r;
  if (t) {
    if (r.present[kContent])
      *t = r.inner[kContent];
    else
      LWQ_MatrixIdentity(t);
  }
  return r.present[kContent];
}
int COMPO_get_content_chain(LWQ_TMatrix* t) {
  Copy(t, S().contentChain);
  return S().contentChainPresent;
}
int COMPO_get_paint_chain(LWQ_TMatrix* t) {
  Copy(t, S().paintChain);
  return S().paintChainPresent;
}
int COMPO_get_object_chain(LWQ_TMatrix* t) {
  Copy(t, S().objectChain);
  return S().objectChainPresent;
}

double COMPO_get_scan_scale() { return LWQ_MatrixMaxScale(&S().r.main) * S().r.factor; }
// The anti-aliasing factor is left out, so the length is in output pixels, unlike
// COMPO_get_scan_scale, which counts scan pixels.
double COMPO_device_to_user_length(int length) { return double(length) / LWQ_MatrixMaxScale(&S().r.main); }

void COMPO_transform_point(float* x, float* y) { LWQ_MatrixTransformXY(&S().scan, x, y); }

void COMPO_content_point_to_device(LWQ_FPoint point, float* x, float* y) {
  const LWQ_TMatrix& m = S().scan;
  // The axis flag of device holds for scan too, since a positive uniform factor adds no rotation
  // and flips no sign. The result is in scan pixels, whereas COMPO_paint_point_to_device gives
  // output pixels.
  if (S().deviceAxis) {
    *x = float(m.tx + m.a * point.x);
    *y = float(m.ty + m.d * point.y);
  } else {
    *x = point.x;
    *y = point.y;
    LWQ_MatrixTransformXY(&m, x, y);
  }
}

void COMPO_paint_point_to_device(LWQ_FPoint point, float* x, float* y) {
  *x = point.x;
  *y = point.y;
  LWQ_MatrixTransformXY(&S().paintDevice, x, y);
}

int COMPO_get_device_extent(int scaled, const LWQ_FBox* box, int* y0, int* y1, int* x0, int* x1, LWQ_TMatrix* t) {
  State& s = S();
  LWQ_TMatrix m = s.r.main;
  // Dropping the translation makes the size independent of where the box lands: 0 to 10 at scale 2
  // gives -1 to 21. Neither window nor mask limits it.
  m.tx = 0;
  m.ty = 0;
  if (scaled && s.aa) LWQ_MatrixPostScale(&m, s.r.factor, s.r.factor);
  if (t) *t = m;
  if (!RoundBox(box, m, AxisAligned(m), y0, y1, x0, x1)) return 0;
  return *y0 < *y1 && *x0 < *x1;
}

int COMPO_content_box_to_window(int scaled, const LWQ_FBox* box, int* y0, int* y1, int* x0, int* x1) {
  return BoxToWindow(scaled, box, S().device, S().deviceAxis, y0, y1, x0, x1);
}
int COMPO_paint_box_to_window(int scaled, const LWQ_FBox* box, int* y0, int* y1, int* x0, int* x1) {
  return BoxToWindow(scaled, box, S().paintDevice, S().paintDeviceAxis, y0, y1, x0, x1);
}
// Looks at the window only, so unlike COMPO_content_box_to_window it can tell inside (1) from
// clipped (2) but does not take the clip mask into account.
int COMPO_content_box_classify(int scaled, const LWQ_FBox* box, int* y0, int* y1, int* x0, int* x1) {
  return Classify(scaled, box, S().device, S().deviceAxis, y0, y1, x0, x1);
}
int COMPO_paint_box_classify(int scaled, const LWQ_FBox* box, int* y0, int* y1, int* x0, int* x1) {
  return Classify(scaled, box, S().paintDevice, S().paintDeviceAxis, y0, y1, x0, x1);
}
int COMPO_content_box_rows(const LWQ_FBox* box, int* y0, int* y1) {
  int x0, x1;
  return RoundBox(box, S().device, S().deviceAxis, y0, y1, &x0, &x1) ? 1 : 0;
}

int COMPO_get_visible_window(int scaled, int* y0, int* y1, int* x0, int* x1) {
  int kind, my0, my1, mx0, mx1;
  MASK_get(&kind, &my0, &my1, &mx0, &mx1);
  if (kind == kMASK_Empty) return 0;
  const bool shifted = scaled && S().aa;
  if (shifted)
    COMPO_get_scan_window(y0, y1, x0, x1);
  else
    COMPO_get_window(y0, y1, x0, x1);
  if (kind == kMASK_Bitmap) {
    MaskBox(shifted, &my0, &my1, &mx0, &mx1);
    return Intersect(y0, y1, x0, x1, my0, my1, mx0, mx1);
  }
  return *y0 < *y1 && *x0 < *x1;
}

void COMPO_get_visible_user_box(LWQ_FBox* box) {
  *box = LWQ_FBox{};
  int kind, my0, my1, mx0, mx1;
  MASK_get(&kind, &my0, &my1, &mx0, &mx1);
  if (kind == kMASK_Empty) return;
  int y0, y1, x0, x1;
  COMPO_get_scan_window(&y0, &y1, &x0, &x1);
  // No MaskBox conversion is needed, as the scan window and the mask box are both in scan pixels.
  if (kind == kMASK_Bitmap && !Intersect(&y0, &y1, &x0, &x1, my0, my1, mx0, mx1)) return;
  LWQ_TMatrix scan, inverse;
  COMPO_get_scan_matrix(&scan);
  if (!LWQ_MatrixInvert(&inverse, &scan)) return;
  const LWQ_FBox device{float(x0), float(x1), float(y0), float(y1)};
  LWQ_BoxTransform(box, &device, &inverse);
}

void COMPO_fill_path(int rule) {
  LWQ_TRowFunction row;
  LWQ_TSpanFunction span;
  LWQ_TBlockFunction block;
  if (!Install(&row, &span, &block)) {
    // With an empty mask nothing is painted, but the scan converter is still told to discard,
    // since CVSCAN_fill is not reached to deal with the path.
    CVSCAN_discard_each();
    return;
  }
  CVSCAN_fill(rule, nullptr, row, span, nullptr);
}

void COMPO_fill_rect(int firstRow, int lastRow, int firstColumn, int lastColumn) {
  LWQ_TRowFunction row;
  LWQ_TSpanFunction span;
  LWQ_TBlockFunction block;
  if (!Install(&row, &span, &block)) return;
  int y0, y1, x0, x1;
  COMPO_get_scan_window(&y0, &y1, &x0, &x1);
  // This fill calls the span functions directly and so does the clipping to the scan window
  // itself. Its bounds are inclusive: window rows 0 to 10 at factor 2 allow rows 0 to 19.
  firstRow = std::max(firstRow, y0);
  lastRow = std::min(lastRow, y1 - 1);
  firstColumn = std::max(firstColumn, x0);
  lastColumn = std::min(lastColumn, x1 - 1);
  if (firstColumn > lastColumn) return;
  for (int r = firstRow; r <= lastRow; ++r) {
    row(r);
    span(firstColumn, lastColumn);
  }
}

void COMPO_fill_window(int x0, int x1, int y0, int y1) {
  if (x1 <= x0 || y1 <= y0) return;
  // Turns exclusive ends into inclusive ones and puts rows first: x 0 to 4, y 10 to 12 becomes
  // rows 10 to 11, columns 0 to 3.
  COMPO_fill_rect(y0, y1 - 1, x0, x1 - 1);
}

void COMPO_discard_path() { CVSCAN_discard(); }

void COMPO_fill_mask(int rule) { MASK_intersect_path(rule); }

void COMPO_empty_mask() { MASK_set_empty(); }

void COMPO_fill_bitmap(LWQ_TBitmap* bitmap, int firstRow, int lastRow, int firstColumn, int lastColumn, int value) {
  LWQ_TRowFunction row;
  LWQ_TSpanFunction span;
  LWQ_TBlockFunction block;
  if (!Install(&row, &span, &block)) {
    CVSCAN_discard_each();
    return;
  }
  if (!bitmap) return;
  LWQ_BitmapSpans(bitmap, firstRow, lastRow, firstColumn, lastColumn, value, row, span, block);
}

void COMPO_fill_run_list(int rowOffset, int columnOffset, double shear, const LWQ_TRunList* list) {
  LWQ_TRowFunction row;
  LWQ_TSpanFunction span;
  LWQ_TBlockFunction block;
  if (!Install(&row, &span, &block)) {
    CVSCAN_discard_each();
    return;
  }
  if (!list) return;
  int y0, y1, x0, x1;
  CVSCAN_get_clip(&y0, &y1, &x0, &x1);
  LWQ_RunsPaint(rowOffset, columnOffset, shear, list, row, span, y0, y1 - 1, x0, x1 - 1);
}

void COMPO_push() {
  Save(0);
  // The window values stay, but the next COMPO_clip_window replaces them instead of intersecting.
  // COMPO_push_with_path leaves the flag alone.
  S().r.windowSet = 0;
  Reclip();
}

void COMPO_push_with_path() { Save(1); }
void COMPO_pop() { Restore(0); }
void COMPO_pop_with_path() { Restore(1); }
int COMPO_depth() { return S().depth; }

// The main matrix, span functions, save stack and plate are left as they are; Recompute then
// builds the chains from the kept main matrix and no inner transforms.
void COMPO_reset() {
  State& s = S();
  Record& r = s.r;
  r.cacheLevel = -1;
  r.displayFlag = 0;
  r.previewMode = 0;
  r.scanMode = 2;
  std::fill_n(r.view, 4, 0);
  r.viewValid = 0;
  r.window[0] = 0;
  r.window[1] = 1;
  r.window[2] = 0;
  r.window[3] = 1;
  r.windowSet = 0;
  r.factor = 1;
  std::fill_n(r.present, 4, 0);
  DeriveShift();
  Recompute();
}

void COMPO_set_scan_mode(int mode) {
  if (mode < 1 || mode > 3) mode = 2;
  S().r.scanMode = mode;
  // Mode 1 is remembered for COMPO_get_scan_mode and for saves, but the scan converter gets 2 for
  // it.
  CVSCAN_set_mode(mode == 3 ? 3 : 2);
}
int COMPO_get_scan_mode() { return S().r.scanMode; }

// ---------------------------------------------------------------- colour tables

int COMPO_use_composite_colours() { return COMPO_use_plate_colours(-1); }

int COMPO_use_plate_colours(int plate) {
  if (plate < 0) plate = -1;
  State& s = S();
  // Any negative plate has been turned into -1 by now, so -5 after -1 is no change. colourState
  // moves only on a real change, so a holder of derived colours can compare it to notice one.
  if (plate == s.plate) return 0;
  s.plate = plate;
  ++s.colourState;
  return 1;
}

int COMPO_colour_plate() { return S().plate; }
unsigned COMPO_colour_state() { return S().colourState; }

double COMPO_plate_grey(int onPlate, double tint) {
  // Written as a negated comparison so that a NaN tint also gives 1.0. A tint of 0.25 on the plate
  // gives 0.75.
  if (!onPlate || !(tint > 0)) return 1.0;
  return tint >= 1 ? 0.0 : 1.0 - tint;
}

void COMPO_downsample(std::uint32_t* destination, const std::uint32_t* source, int destinationStride, int sourceStride,
                      int rows, int columns, int s) {
  // A shift above 8 is refused. At 8 a block has 65536 pixels and a channel sum reaches at most
  // 16711680, well inside 32 bits.
  if (!destination || !source || rows <= 0 || columns <= 0 || s < 0 || s > 8) return;
  const int n = 1 << s, shift = 2 * s;
  for (int r = 0; r < rows; ++r) {
    std::uint32_t* d = destination + std::ptrdiff_t(r) * destinationStride;
    // Strides count pixels, not bytes, and the source advances n of its rows for one destination
    // row.
    const std::uint32_t* block = source + std::ptrdiff_t(r) * n * sourceStride;
    for (int c = 0; c < columns; ++c) {
      std::uint32_t sum[4] = {};
      for (int i = 0; i < n; ++i) {
        const std::uint32_t* q = block + std::ptrdiff_t(i) * sourceStride + std::ptrdiff_t(c) * n;
        for (int j = 0; j < n; ++j) {
          sum[0] += q[j] & 255;
          sum[1] += (q[j] >> 8) & 255;
          sum[2] += (q[j] >> 16) & 255;
          sum[3] += q[j] >> 24;
        }
      }
      // Division by the n * n pixels truncates: 255, 255, 0, 0 sum to 510 and give 127. Channels
      // are averaged alike, so a colour not above its alpha in the source stays so in the result.
      d[c] = (sum[3] >> shift) << 24 | (sum[2] >> shift) << 16 | (sum[1] >> shift) << 8 | (sum[0] >> shift);
    }
  }
}

// The clip mask: the renderer's current clipping region for filled shapes, a bitmap of allowed
// pixels (a run list made by the scan converter) with its box (ends exclusive), which is kept
// applied as the scan converter's inner clip. Clip paths are intersected into it; before a fill
// the mask wraps the caller's row, span and block functions so that only allowed pixels pass.
// A 64-deep stack saves and restores it (4198 on overflow or underflow, module mask).
// One process-wide state, used on the rendering thread with the scan converter.
#pragma once

#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQRuns.h"

enum : int { kMASK_Empty = 1, kMASK_None = 2, kMASK_Bitmap = 3 };

// No mask (kind 2), the bitmap freed.
void MASK_reset();
// Nothing may be drawn (kind 1) until the mask is restored.
void MASK_set_empty();
// Takes the bitmap (freeing the current one) and its box, kind 3, and narrows the scan
// converter's clip to the box.
void MASK_set(LWQ_TBitmap* bitmap, int y0, int y1, int x0, int x1);
void MASK_get(int* kind, int* y0, int* y1, int* x0, int* x1);
// Intersects the mask with the scan converter's pending path under the rule (consuming it);
// an empty result makes the mask empty.
void MASK_intersect_path(int rule);
// 0 for an empty mask (the caller discards its path); 1 otherwise, the three functions
// replaced by the mask's wrappers when there is a mask bitmap.
int MASK_install(LWQ_TRowFunction* row, LWQ_TSpanFunction* span, LWQ_TBlockFunction* block);
// Pushes a copy of the state (the bitmap copied); push_clear pushes the state itself and then
// has no mask (the scan converter's clip back to its outer box).
void MASK_push();
void MASK_push_clear();
void MASK_pop();
inline void MASK_pop_clear() { MASK_pop(); }
int MASK_depth();

// The render transformation stack: one level per nesting of placed content, paints, CT display
// lists and band composers, each with three optional transforms: object O, paint P and content
// C. Each push rule folds the outer parts into one inner part; after every push and pop the top
// level is published to the compositor context (COMPO_set_inner_transforms) and the proof
// window (the combined matrix C then P then O). 16 levels; a push beyond them or a pop of an
// empty stack raises 4297 (module dbtrafo) and changes nothing. Process-wide, rendering thread.
#pragma once

#include "ZADaduBase/LWQGeometry.h"

constexpr int kDBTRAFO_Depth = 16;

// O = m then C' then P' then O' (the outer terms present below); P and C absent.
void dbtrafo_push_object(LWQ_TMatrix m);
// P = m then C' then P'; O copied from below; C absent.
void dbtrafo_push_paint(LWQ_TMatrix m);
// C = m then C'; P and O copied from below.
void dbtrafo_push_content(LWQ_TMatrix m);
// P = m alone, nothing inherited.
void dbtrafo_push_paint_alone(LWQ_TMatrix m);
// No transform at all (content drawn here is not moved by the outer levels).
void dbtrafo_push_identity();
void dbtrafo_pop();
void dbtrafo_apply();
int dbtrafo_depth();
// The top level's parts: presence flags, with the matrices (identity when absent). 0 at depth 0.
int dbtrafo_top(int* objectPresent, LWQ_TMatrix* object, int* paintPresent, LWQ_TMatrix* paint, int* contentPresent,
                LWQ_TMatrix* content);
// Empties the stack without publishing (the renderer's reset and tests).
void dbtrafo_reset();

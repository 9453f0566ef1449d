// The bitmap compositor (compositor type 7): stamps a constant value into a kernel bitmap
// wherever a span arrives. One-bit bitmaps get the span's bits set (value non-zero) or cleared
// (value 0), byte and 16-bit bitmaps get the value's low byte or low 16 bits. A fill value of -1
// draws nothing. With a matching object (and attribute) only the spans of that object, its
// descendants and that attribute are stamped. The drawn rows and columns since the last begin
// are kept. A 16-deep save stack of the whole state (4198, module bmpcomp). Spans are clipped
// to the bitmap's box. Process-wide state on the rendering thread.
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQBitmap.h"

struct OBJ;
struct ATTR;

// Installs the compositor over the bitmap (a run list is flattened to one bit first); fill
// value 0. Null does nothing.
void BMPCOMP_begin(LWQ_TBitmap* bitmap);
// begin, then only the spans of the object (and attribute, when given) get fillValue once
// selected; nothing is stamped before the first selection.
void BMPCOMP_begin_for_object(LWQ_TBitmap* bitmap, OBJ* object, ATTR* attribute, int fillValue);
void BMPCOMP_select_for_object(OBJ* object, ATTR* attribute);
void BMPCOMP_set_fill(int value);
void BMPCOMP_push();
void BMPCOMP_pop();
int BMPCOMP_depth();
void BMPCOMP_end();
void BMPCOMP_reset();
int BMPCOMP_active();
int BMPCOMP_fill_value();
LWQ_TBitmap* BMPCOMP_target();
// The extent of everything stamped since the last begin (inclusive; minimum above maximum
// when nothing was stamped).
void BMPCOMP_drawn(int* firstRow, int* lastRow, int* firstColumn, int* lastColumn);

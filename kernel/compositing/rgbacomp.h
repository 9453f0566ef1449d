// The RGBA compositor (compositor type 1): paints into a window buffer of 32-bit premultiplied
// pixels. One current paint (a flat colour, another window buffer, or an 8-bit index image with
// a table of 256 premultiplied pixels), weighted by an opacity or a mask image, and an overprint
// flag (a pixel never gets lighter than what is below it). Every paint change installs the
// matching row, span and block functions in the compositor context. Sources (buffer paints,
// index and mask images) are read at (row >> s, column >> s); a source pixel outside its image
// leaves the destination unchanged. Every product is a lookup in the product table.
// A 16-deep save stack (4198, module rgbacomp); a block call with an index-image paint raises
// 4297. Process-wide state on the rendering thread.
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQBitmap.h"
#include "compositing/visu.h"

enum : int { kRGBACOMP_Colour = 0, kRGBACOMP_Buffer = 1, kRGBACOMP_Index = 2 };

// Binds the output buffer: paint (0, 0, 0) alpha 0, opacity 255, no mask, overprint off, span
// functions that do nothing. Null clears the binding only.
void RGBACOMP_set_buffer(VISU_BUFFER* buffer);
void RGBACOMP_set_source_shift(int level);
// Channels already multiplied by alpha; each taken modulo 256.
void RGBACOMP_set_colour(int c0, int c1, int c2, int alpha, int overprint);
void RGBACOMP_set_buffer_paint(VISU_BUFFER* buffer, int overprint);
void RGBACOMP_set_index_image(LWQ_TBitmap* bitmap, const std::uint32_t* table, int overprint);
void RGBACOMP_set_opacity(int opacity);
// A null table is the identity.
void RGBACOMP_set_mask(LWQ_TBitmap* mask, const std::uint8_t* table);
void RGBACOMP_push();
void RGBACOMP_pop();
int RGBACOMP_depth();
void RGBACOMP_flush();
void RGBACOMP_reset();
// The paint kind and colour word (tests and diagnostics).
int RGBACOMP_paint_kind();
std::uint32_t RGBACOMP_colour_word();

// The palette compositor (compositor type 2): paints into a window buffer whose pixels are
// indexes into a palette of 256 colours (each pixel's low byte; entries 0x00RRGGBB). A palette
// pixel holds no partial colour, so a paint that covers a pixel fully writes its own index, and
// a paint that covers it partly (its alpha, the opacity, a mask or a coverage block) is
// composited over the pixel's palette colour and the result becomes the index of the nearest
// palette colour (squared RGB distance, the lowest index on a tie). Paints: one palette index
// with an alpha; an 8-bit image through 256 palette indexes (all opaque); an 8-bit image
// through 256 premultiplied colours (alpha in the top byte); another window buffer of
// premultiplied pixels. The opacity or a mask image with a 256-entry table weights the paint.
// Sources are read at the destination's row and column; a source pixel outside its image
// leaves the destination unchanged. A 16-deep save stack (4198, module clutcomp).
// Process-wide state on the rendering thread.
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQBitmap.h"
#include "compositing/visu.h"

// Binds the output buffer and its palette: index 0 alpha 0, opacity 255, no mask, span
// functions that do nothing. A null buffer or palette clears the binding only.
void CLUTCOMP_set_buffer(VISU_BUFFER* buffer, const std::uint32_t* palette);
void CLUTCOMP_set_index(int index, int alpha);
void CLUTCOMP_set_index_image(LWQ_TBitmap* bitmap, const std::uint32_t* indexes);
void CLUTCOMP_set_colour_image(LWQ_TBitmap* bitmap, const std::uint32_t* colours);
void CLUTCOMP_set_buffer_paint(VISU_BUFFER* buffer);
void CLUTCOMP_set_opacity(int opacity);
// A null table is the identity.
void CLUTCOMP_set_mask(LWQ_TBitmap* mask, const std::uint8_t* table);
// The index of the palette colour nearest to 0x00RRGGBB (0 without a palette).
int CLUTCOMP_nearest(std::uint32_t rgb);
void CLUTCOMP_push();
void CLUTCOMP_pop();
int CLUTCOMP_depth();
// The end of a render: the output and every source are the caller's, none is kept.
void CLUTCOMP_flush();
void CLUTCOMP_reset();

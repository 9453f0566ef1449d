// The GRO text encoder and decoder: characters of text objects as the older GRO text records
// (c_font, c_size, c_hsize, c_kern, c_color, c_spwid, c_pmode, c_slant, c_setx, c_sety,
// c_rule, c_text, c_etx) with the glyph codes as text bytes.
//
// The encoder keeps the state it has written and writes only what changes before a glyph:
// the font (its number in the file's font table), the paint index, the blend code (when
// switched on), VS, HS, the slant in 1/128 degree, V (c_sety, absolute), the H correction
// (c_kern, relative to the previous glyph's H) and W (c_spwid, when it is not the previous
// W + 1). A glyph code from 32 to 255 is one text byte; any other code is a c_set record with
// the code (bytes below 32 are record headers and controls of the stream).
// A rule is c_rule with its thickness and the offsets of its second end from its first.
// The decoder reverses this exactly: text bytes are pending characters of the state in force,
// flushed by the next state record, c_set, c_rule or c_etx.
#pragma once

#include <cstdint>

#include "model/fontd.h"
#include "libgro/grodispatch.h"

// The font a text item takes for a font the file's table resolved (0 or less: none, so the
// default font of kind 0).
int32_t GROTXT_text_font(int32_t found);
void GROTXT_reset();
void GROTXT_emit_state(const TXT_ITEM* item);
void GROTXT_emit_glyph(const TXT_ITEM* item);
// Positions travel glyph by glyph (c_kern), so a uniform run needs no spacing record; kept for
// the callers that write one run.
void GROTXT_emit_run_spacing(int count, const TXT_ITEM* items);
int GROTXT_set_blend_codes(int on);
// All items have angle 0, the first item's non-zero font, VS and HS.
bool GROTXT_is_uniform_run(int count, const TXT_ITEM* items);
// c_text, the characters (state and glyph each, blend codes on), c_etx.
void GROTXT_write_characters(int count, const TXT_ITEM* items);

// The decoder: fills the text records' entries of a dispatch table (the other entries are
// left alone); each decoded character goes to the callback. Paint indices are resolved
// through the paint table of the native file being read (none outside one).
typedef void (*GROTXT_CharFn)(const TXT_ITEM* item, void* data);
void GROTXT_decoder_begin(GRO_Handler* table, GROTXT_CharFn fn, void* data);
// Flushes the pending characters and ends the decoding.
void GROTXT_decoder_end();

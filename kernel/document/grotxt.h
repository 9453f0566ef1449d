// The GRO text records (`txt_*`): the bridge between the items of a text object and the text
// records of the GRO record stream.
//
// The writer turns items into state commands (FONT 1, VSIZE 2, HSIZE 3, KERN 4, COLOR 5,
// SPWID 7, PMODE 10, SLANT 11, SETX 21, SETY 22, UNDERLINE 23) followed by the character
// bytes, writing a command only when the state changes; a line analysis derives one constant
// kerning and one space width per line so that most characters need no position of their own.
// Codes outside the literal byte set are escapes "{glyph name}" or "{hex}" of at most 127
// bytes. The writer predicts each position as the reader will compute it (its rounded
// advances plus the kerning) and writes SETX when an item lies 2 or more units away from that
// prediction, so positions never drift by more than one unit.
//
// The streams carry a mark: the c_text (48) record that opens the characters carries two
// values. A stream whose c_text has none was written by the earlier encoder, whose commands
// 4, 7 and 23 meant the relative H correction, the item index and a rule with its offsets,
// and whose codes outside 32-255 were c_set (34) records; the reader reads both forms.
// The item index of a glyph (the kernel's own field, not a record of the form) travels as
// command 13 only where it is not the previous glyph's index plus one.
#pragma once

#include <cstdint>
#include <string>

#include "model/fontd.h"
#include "libgro/grodispatch.h"

// The font a text item takes for a font the file's table resolved (0 or less: none, so the
// default font of kind 0).
int32_t GROTXT_text_font(int32_t found);

// ---------------------------------------------------------------- the text state
struct TXT_STATE {
  int32_t font, vsize, hsize, sety, setx, curx, slant, colour, pmode;
  int32_t section[3];
  int32_t kern, spwid;
  int32_t metrics_font;
  int32_t index;  // the glyph index the next item takes (kernel field)
};
// The process-wide state the writer and the reader share.
const TXT_STATE& txt_state();
void txt_reset_state();
// Switches PMODE output; the previous value.
int txt_set_pmode_output(int on);

// ---------------------------------------------------------------- writer
void txt_set_state(const TXT_ITEM* item);
void txt_put_char(const TXT_ITEM* item);
void txt_fit_spacing(int count, const TXT_ITEM* items);
// 1 when every item has the first one's non-zero font, VS and HS and an angle of 0.
int txt_is_uniform_line(int count, const TXT_ITEM* items);
// The escape (or literal byte) a code is written as in a font, without writing it.
std::string txt_code_bytes(int32_t font, int32_t code);

// ---------------------------------------------------------------- reader
typedef void (*GROTXT_CharFn)(const TXT_ITEM* item, void* data);
void txt_apply_command(int command, int count, const int32_t* values);
void txt_render_string(int length, const uint8_t* bytes, GROTXT_CharFn sink, void* data);
void txt_put_underline(int32_t first, int32_t second, int32_t third, GROTXT_CharFn sink, void* data);
// True when the font yields a glyph for the code whose outline is empty.
bool txt_is_blank_glyph(int32_t font, int32_t code);

// ---------------------------------------------------------------- inline images
// The images texts refer to, by file name (compared without regard to case) and id (position
// from 1), at most 254, each a library definition of the current document holding a CT
// definition of the file. The file: with search set and the kernel's search mode on
// (IO_search_mode), the path layer's search (PFS_search_file: the name as given, then its name
// and type in the search folders); otherwise the name relative to the kernel's current folder,
// then to its second folder (IO_current_folder, IO_second_folder). The document's library
// definition of the file is taken again; else the file's CT definition is loaded with the
// kernel's load mode off (put back afterwards, also when the load fails or raises), given
// access mode 3 and wrapped in a new library definition named by the file's name and type. An
// id or 0: for an empty name, a file the search did not find (errno ENOENT and the kernel's
// file-error reporter with the name, else, unless messages are suppressed, the warning "ERROR-
// FILE IO ERROR [2] <name> <text>"), a file not found in either folder (silently), an image the
// kernel refuses (the CT list's warning), or a full table ("txt_image_filename2id : Too much
// images in the text.\n"). An entry whose definition is released is dropped, so an id never
// names a freed definition.
int txt_image_filename2id(const char* name, int search);
// The image's box (xmin, xmax, ymin, ymax: millimetres about its reference point) scaled by
// scale / 25.4 and moved by x0 and y0; 0 for an unknown id or an image without a box.
int txt_image_box(int id, double y0, double x0, double scale, double box[4]);
// The matrix from the image's frame about its reference point to the three text points (x0,
// y0) and scale / 25.4 along each axis, through the text layout's point mapping (so the image
// lies where txt_image_box puts it), and a new reference to the image at it with every
// separation shown; 0 for an unknown id or when no reference can be made.
int txt_image_place(int id, double y0, double x0, double scale, OBJ** instance, LWQ_TMatrix* matrix);
// The definition of an id, or null for an id outside 1 to count.
OBJ* txt_image_object(int id);
// The file name an id was entered by (as given to txt_image_filename2id), or null for an id
// outside 1 to count.
const char* txt_image_filename(int id);
int txt_image_count();
// Empties the table (tests).
void txt_image_reset();

// c_text (marked), the characters of one line, c_etx.
void GROTXT_write_characters(int count, const TXT_ITEM* items);
// A text record whose characters another writer puts: above level 3 the matrix (text units to
// millimetres, scaled to 7200 per inch) as a transform, else a positioned group at the matrix's
// translation in dots of dpi with its rotation; then c_text (marked) in character mode.
// GROTXT_end_placement closes both.
void GROTXT_begin_placement(const LWQ_TMatrix* matrix, double dpi, int level);
void GROTXT_end_placement(double dpi, int level);

// The decoder: fills the text records' entries of a dispatch table (the other entries are
// left alone); each decoded character goes to the callback. Paint indices are resolved
// through the paint table of the native file being read (none outside one).
void GROTXT_decoder_begin(GRO_Handler* table, GROTXT_CharFn fn, void* data);
// Flushes the pending characters and ends the decoding.
void GROTXT_decoder_end();
// 1 while the stream being decoded is of the marked form.
int GROTXT_decoding_marked();

// Other names.
inline void GROTXT_reset() { txt_reset_state(); }
// The decoder's steps: a state command, a run of character bytes, a rule (length, thickness).
inline void GROTEXT_reset() { txt_reset_state(); }
inline void GROTEXT_state(int command, int count, const int32_t* values) { txt_apply_command(command, count, values); }
inline void GROTEXT_emit_run(int length, const uint8_t* bytes, GROTXT_CharFn sink, void* data) {
  txt_render_string(length, bytes, sink, data);
}
inline void GROTEXT_emit_rule(int32_t length, int32_t thickness, int32_t third, GROTXT_CharFn sink, void* data) {
  txt_put_underline(length, thickness, third, sink, data);
}
inline void GROTXT_emit_state(const TXT_ITEM* item) { txt_set_state(item); }
inline void GROTXT_emit_glyph(const TXT_ITEM* item) { txt_put_char(item); }
inline void GROTXT_emit_run_spacing(int count, const TXT_ITEM* items) { txt_fit_spacing(count, items); }
inline int GROTXT_set_blend_codes(int on) { return txt_set_pmode_output(on); }
inline bool GROTXT_is_uniform_run(int count, const TXT_ITEM* items) { return txt_is_uniform_line(count, items) != 0; }

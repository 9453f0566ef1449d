// The drawing records of a native file: contours packed into batched line and curve records,
// graphic state, sections and pages, font selection, structure marks, the attribute record and
// image placements. Contours, attributes and fonts go to any file with an output buffer; the
// other writers write only into drawings.
#pragma once

#include <cstdint>

// Command codes of the drawing records.
enum : int {
  // The text records of the older text stream (font, sizes, kerning, colour, space width,
  // paint mode, slant, positions, rules, text start).
  kGRO_c_size = 2,
  kGRO_c_hsize = 3,
  kGRO_c_kern = 4,
  kGRO_c_inten = 6,
  kGRO_c_spwid = 7,
  kGRO_c_pmode = 10,
  kGRO_c_slant = 11,
  kGRO_c_setx = 21,
  kGRO_c_sety = 22,
  kGRO_c_rule = 23,
  kGRO_c_text = 48,
  kGRO_c_page = 36,
  kGRO_c_epage = 37,
  kGRO_c_sect = 39,
  kGRO_c_esect = 40,
  kGRO_c_box = 49,
  kGRO_c_img = 51,
  kGRO_c_pix = 52,
  kGRO_c_ct = 53,
  kGRO_c_gro = 54,
  kGRO_c_move = 55,
  kGRO_c_close = 56,
  kGRO_c_pline = 57,
  kGRO_c_3spline = 61,
  kGRO_c_pathmode = 64,
  kGRO_c_fill = 65,
  kGRO_c_stroke = 66,
  kGRO_c_clip = 67,
  kGRO_c_width = 68,
  kGRO_c_join = 69,
  kGRO_c_dash = 70,
  kGRO_c_ctm = 76,
  kGRO_c_attr = 79,
  kGRO_c_structure = 82,
};

// The records under the names the contour-image reader and the painting writers use.
inline constexpr int c_img = kGRO_c_img;
inline constexpr int c_move = kGRO_c_move;
inline constexpr int c_close = kGRO_c_close;
inline constexpr int c_pline = kGRO_c_pline;
inline constexpr int c_3spline = kGRO_c_3spline;
inline constexpr int c_pathmode = kGRO_c_pathmode;
inline constexpr int c_width = kGRO_c_width;
inline constexpr int c_join = kGRO_c_join;
// A plain dash the drawing strokes itself: first length, last length and phase; the record
// without arguments clears it.
inline constexpr int c_dash = kGRO_c_dash;

// FLAGS bit of a drawing that places images kept in other files.
constexpr uint16_t kGRO_FlagExternalImages = 0x100;

// Contours. closeMode 0 closes every open subpath before the next move and at the end; the
// batch limit (0..1000) bounds the arguments of one line or curve record.
// Counts and ends the open line or curve batch of the current file's contour, so that a
// record written in the middle of a contour lands after the batch, not inside it.
void gro_cntr_finish_batch();
// The file is closing: its open batch is counted, a contour begun on it ends (its streaming
// given back) and no contour refers to it any more.
void gro_cntr_file_closing(struct GRO_FILE* f);
// 1 when a contour is begun on the current file.
int gro_cntr_is_begun();
void gro_cntr_begin(int32_t x0, int32_t y0, int32_t x1, int32_t unused, int closeMode, int batchLimit);
void gro_cntr_moveto(int32_t x, int32_t y);
void gro_cntr_lineto(int32_t x, int32_t y);
void gro_cntr_curveto(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);
void gro_cntr_closepath();
void gro_cntr_end();

// Graphic state.
void gro_color(int32_t index);
void gro_inten(int32_t percent);
void gro_width(int32_t w);
void gro_join(int32_t a, int32_t b, int32_t c);
void gro_pathmode(int32_t m);
void gro_pmode(int32_t m);
void gro_fill();
void gro_fill1();
void gro_stroke();
void gro_clip(int on);
void gro_clip2(int on);
void gro_box(int32_t x, int32_t y, int32_t w, int32_t h);
void gro_attr(const int32_t* values, int32_t n);
void gro_structure(int32_t a, const char* text);

// Sections and pages.
void gro_begin_section(int32_t a, int32_t b, double angle);
void gro_end_section();
void gro_begin_page(int32_t a, int32_t b, int32_t c);

// Fonts: the file's font table index of the kernel font (c_font written), or 0.
int32_t gro_font(int32_t kernelFont);
inline int32_t GRO_font(int32_t kernelFont) { return gro_font(kernelFont); }

// Image placements, by name or by 1-based image number: the image number (0 when named
// inline), or -1 when refused.
int gro_place_ct(const char* name, int number, int32_t x, int32_t y, float s, int32_t type, int flag, int32_t value);
int gro_place_ct2(const char* name, int number, int32_t x, int32_t y, float s, int32_t value, int32_t type);
int gro_place_ctm(const char* name, int number, int32_t x, int32_t y, float s, int32_t type);
int gro_place_img(const char* name, int number, int32_t x, int32_t y, float s, int32_t value);
int gro_place_pix(const char* name, int number, int32_t x, int32_t y, float s, int32_t type, int32_t value,
                  int32_t value2);
int gro_place_gro(const char* name, int number, int32_t x, int32_t y, float s, float angle, int32_t p, int32_t q,
                  int32_t type, int32_t r);

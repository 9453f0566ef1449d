// Colour and ink tables of LP and CT files: pairs of an ink table (36-byte ink records: kind,
// identity, display values, screen) and a colour table (per colour index the intensity of every
// ink in half percent). A file holds any number of pairs, one of them current. Everything works
// on the current file; an input file loads its tables on first use, an output file writes them
// at close (12-byte records for files of VERSION below 2).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kGRO_InkRecord = 36;
constexpr int kGRO_OldInkRecord = 12;

struct GRO_InkShare {
  int32_t ink;
  float percent;
};

// Ink kinds.
enum : int { kGRO_InkEmpty = 0, kGRO_InkSpot = 1, kGRO_InkProcess = 2, kGRO_InkNamed = 3 };

int gro_ct_new_table(int32_t colours, int32_t predefined, int32_t inks);
int gro_ct_init_table(int32_t inks, int32_t colours);
int gro_ct_select_table(int n);
int gro_ct_define_colour(int32_t colour, const GRO_InkShare* pairs, int32_t count);
// The names the document builder writes a raster file's tables by: the table of the colours
// and inks (predefined 0), a colour by its (ink, percent) entries.
inline int gro_define_colors(int32_t colours, int32_t predefined, int32_t inks) {
  return gro_ct_new_table(colours, predefined, inks);
}
inline int gro_define_color(int32_t colour, const GRO_InkShare* entries, int32_t count) {
  return gro_ct_define_colour(colour, entries, count);
}
// Number of inks with an intensity in the colour; up to max pairs copied; -1 beyond the table.
int32_t gro_ct_get_colour(int32_t colour, GRO_InkShare* out, int32_t max);
// 0; -1 without a table, -2 for kinds above CT, -3 for an unknown spot colour.
int gro_ct_define_ink(int32_t ink, int kind, int32_t code, const char* name, int32_t category, double d1, double d2,
                      double d3);
// An ink of the table with its RGB equivalent (0 to 100 each): a named ink (kGRO_InkNamed) or a
// spot ink by name (kind -1) by its name, a process ink by its code or a spot ink by its public
// number (kGRO_InkSpot) by its index. 0, or the failures of gro_ct_define_ink.
inline int GRO_define_ink(int32_t ink, int kind, const char* name, int32_t category, double red, double green,
                          double blue) {
  return gro_ct_define_ink(ink, kind, 0, name, category, red, green, blue);
}
inline int GRO_define_ink(int32_t ink, int kind, int32_t index, int32_t category, double red, double green,
                          double blue) {
  return gro_ct_define_ink(ink, kind, index, nullptr, category, red, green, blue);
}
int gro_ct_set_ink_screen(int32_t ink, int32_t value, int32_t angle, int32_t param);
int gro_ct_get_ink_screen(int32_t ink, int32_t* value, int32_t* angle, int32_t* param);
// kind in: -1 asks for spot names, -2 for internal codes, else public numbers; name 16 bytes.
int gro_ct_get_ink(int32_t ink, int* kind, int32_t* code, int32_t* category, double* d1, double* d2, double* d3,
                   char* name);
int32_t gro_ct_colours_used();
int32_t gro_ct_inks_used();
// The names the kernel's loaders use for the current file's table: its ink count and colour
// count (the used counts above, -1 without tables) and the (ink, percent) pairs of a colour.
inline int32_t gro_ink_count() { return gro_ct_inks_used(); }
inline int32_t gro_colour_count() { return gro_ct_colours_used(); }
inline int32_t gro_colour_inks(int32_t colour, GRO_InkShare* out, int32_t capacity) {
  return gro_ct_get_colour(colour, out, capacity);
}
// Open and close of the file layer: reading (once per input file; -1 on failure), writing the
// blocks into the file's colour-tables area, freeing.
int gro_ct_read_tables();
int gro_ct_write_tables();
void gro_ct_free_tables();
// The table blocks of a list of pairs as the file holds them (tests and the file layer).
size_t gro_ct_table_bytes(int version);

// The standard-ink name table of the record library: the name of a book ink's 16-bit code.
// Answers the entry's number in the table and sets *name, or answers -1 (and *name null) when
// the code is not in the table. The table holds the codes this system knows.
int gro_standard_ink(int32_t code, const char** name);

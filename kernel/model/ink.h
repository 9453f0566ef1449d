// Kernel inks (INK): one printing ink, a spot colour of an ink book, one of the four process
// inks or a colour of no book; its creation from a book and a name, copies, identity and
// equality, type and opacity, screening and print form. Book nodes (INKBOOK) intern the
// books of the colour database so that books compare by pointer; the name resolution turns
// the colour texts of documents into a book and a name the colour database knows.
#pragma once

#include <cstdint>

#include "compositing/compo.h"
#include "model/superclass.h"

struct INKBOOK {
  INKBOOK* next;
  char name[256];
};

struct INK {
  KREC hdr;
  INK* prev;  // links in one list of the ink table
  INK* next;
  void* owner;  // the ink table, null before registration
  INKBOOK* book;
  char name[256];
  char* book_text;
  char* name_text;
  char* method;
  std::int32_t dup_index;
  float rgb[3];
  float cmyk[4];
  double lineature;
  double angle;
  std::int32_t dot_shape;
  std::int32_t dgc;
  std::int32_t sep_number[2];
  std::int32_t sep_order[2];
  std::uint8_t view_mask;
  std::uint8_t type;
  std::uint32_t state;
  double opacity;
  std::uint32_t colour_flags;
};

enum : std::uint32_t {
  INK_IN_USE = 0x1,
  INK_ACTIVE = 0x4,
  INK_REGISTERED = 0x8,
  INK_FIRST_OF_NAME = 0x10,
  INK_IMAGE = 0x40,
  INK_FROM_READER = 0x80,
  INK_COLOUR_GIVEN = 0x100,
  INK_KEPT = 0x200,
  // Changed since the paints were last derived from it (read and cleared by the paint
  // table's ink refresh). Not 0x200: that is the builder's kept bit.
  INK_CHANGED = 0x400
};
enum : std::uint32_t { INK_RGB_VALID = 0x1, INK_CMYK_VALID = 0x2, INK_REG_ONLY = 0x4, INK_USED = 0x8 };
enum { INK_TYPE_UNSET = 0, INK_TYPE_NORMAL = 1, INK_TYPE_OPAQUE = 2, INK_TYPE_VARNISH = 3, INK_TYPE_TECHNICAL = 4 };

OBJ_CLASS* INK_init_class();

// ---------------------------------------------------------------- creation and copies
INK* INK_create_empty();
INK* INK_create(INKBOOK* book, const char* name);
INK* INK_create_process(const char* name);
INK* INK_create_by_book_name(const char* book_name, const char* name);
INK* INK_copy(const INK* ink);
// A new reference to the ink: an unregistered copy its holder frees.
inline INK* INK_new_reference(const INK* ink) { return INK_copy(ink); }
INK* INK_copy_identity(const INK* ink);
void INK_assign(INK* destination, const INK* source);
void INK_swap_contents(INK* a, INK* b);
inline void INK_exchange(INK* a, INK* b) { INK_swap_contents(a, b); }
void INK_free(INK** ink);
// As INK_free; a registered ink raises 4297 instead.
void INK_release(INK** ink);

// ---------------------------------------------------------------- book and name
int INK_set_book(INK* ink, INKBOOK* book);
int INK_check_in_book(INK* ink, INKBOOK* book, char* out_name);
void INK_get_names(const INK* ink, const char** book_name, const char** name);
inline void INK_book_and_name(const INK* ink, const char** book_name, const char** name) {
  INK_get_names(ink, book_name, name);
}
// dst: 256 bytes.
void INK_copy_name(char* destination, const char* source, int short_name);
inline void INK_short_name(char* destination, const char* name, int limit) { INK_copy_name(destination, name, limit); }
void INK_set_method(INK* ink, const char* text);
inline void INK_set_printing_method(INK* ink, const char* text) { INK_set_method(ink, text); }
void INK_set_rgb_percent(INK* ink, double r, double g, double b);
inline void INK_set_rgb(INK* ink, double r, double g, double b) { INK_set_rgb_percent(ink, r, g, b); }
inline void INK_set_values(INK* ink, double a, double b, double c) { INK_set_rgb_percent(ink, a, b, c); }

// ---------------------------------------------------------------- type, opacity, screening
void INK_set_type(INK* ink, int type);
void INK_refresh_opacity(INK* ink);
int INK_apply_defaults(INK* ink);
void INK_reset_screening(INK* ink);
inline void INK_clear_screening(INK* ink) { INK_reset_screening(ink); }
void INK_set_separation(INK* ink, int mode, int number, int order);
void INK_touch_separations(INK* ink);
void INK_touch_separations_quiet(INK* ink);

// ---------------------------------------------------------------- queries
int INK_process_index(const INK* ink, int wanted);
int INK_is_technical(const INK* ink);
int INK_is_opaque(const INK* ink);
int INK_is_bookless(const INK* ink);
int INK_is_in_use(const INK* ink);
void INK_mark_in_use(INK* ink);
void INK_mark_registered(INK* ink);
int INK_only_in_registration(INK* ink);
inline void INK_mark_changed(INK* ink) {
  if (ink) ink->state |= INK_CHANGED;
}
inline int INK_is_changed(const INK* ink) { return ink && (ink->state & INK_CHANGED) ? 1 : 0; }
inline int INK_is_registered(const INK* ink) { return ink && (ink->state & INK_REGISTERED) ? 1 : 0; }

// ---------------------------------------------------------------- comparison
int INK_name_equal(const char* a, const char* b, int short_name);
int INK_equal_ex(const INK* a, const INK* b, int short_name);
int INK_equal_full_ex(const INK* a, const INK* b, int short_name);
inline int INK_equal(const INK* a, const INK* b) { return INK_equal_ex(a, b, 0); }
inline int INK_equal_full(const INK* a, const INK* b) { return INK_equal_full_ex(a, b, 0); }
inline int INK_equal_full_short(const INK* a, const INK* b) { return INK_equal_full_ex(a, b, 1); }
// The loose comparison (book, name, display or CMYK values) and the strict one (also screening,
// type and printing method).
inline int INK_equal_loose(const INK* a, const INK* b, int mode) { return INK_equal_ex(a, b, mode); }
inline int INK_equal_strict(const INK* a, const INK* b) { return INK_equal_full(a, b); }
int INK_same(const INK* a, const INK* b);
// Registered inks match only as the same record; otherwise INK_same.
int INK_same_or_identical(const INK* a, const INK* b);
int INK_set_compare_ignore_type(int on);
int INK_set_compare_ignore_book(int on);
// The book-less comparison mode; the previous one.
inline int INK_set_match_mode(int mode) { return INK_set_compare_ignore_book(mode); }
inline int INK_set_mode(int mode) { return INK_set_compare_ignore_book(mode); }
int INK_set_compare_ignore_colour(int on);

void INK_print(const INK* ink);
int INK_size(const INK* ink);

// ---------------------------------------------------------------- process-wide settings
// The opacity trace level (the ink table reads "QUOR_IDB_DEBUG" at its start).
void INK_set_trace_level(int level);
// Resets the screening defaults and the comparison switches (tests).
void INK_reset_settings_for_tests();

// ---------------------------------------------------------------- ink books and names
INKBOOK* INKBOOK_find(const char* name);
inline INKBOOK* INKDB_book_by_name(const char* name) { return INKBOOK_find(name); }
inline INKBOOK* INKDB_book_by_id(const char* id) { return INKBOOK_find(id); }
const char* INKDB_book_name(const INKBOOK* book);
INKBOOK* INKBOOK_process();
INKBOOK* INKDB_default_book();
INKBOOK* INKBOOK_designer();
int INKBOOK_is_main_standard(const INKBOOK* book);
inline int INK_has_standard_book(const INKBOOK* book) { return INKBOOK_is_main_standard(book); }
// An ink name made fit for a table: trailing blanks removed, a leading blank replaced by 'X',
// cut at 15 characters when short is set; always cut to the out_size - 1 bytes of out.
void INK_normalise_name(char* out, int out_size, const char* name, int short_form);
int INKBOOK_is_protected(const INKBOOK* book);
// out_name: at least 256 bytes.
INKBOOK* INK_resolve_name(const char* text, char* out_name, const char* book_name);
INKBOOK* INK_resolve_default(const char* text, char* out_name);
inline INKBOOK* INKDB_find_ink(const char* name, char* out_name, const char* book_name) {
  return INK_resolve_name(name, out_name, book_name);
}
inline INKBOOK* INKDB_find_ink_default(const char* name, char* out_name) { return INK_resolve_default(name, out_name); }
inline INKBOOK* INK_find_book_colour(const char* name, char* out_name) { return INK_resolve_default(name, out_name); }
int INK_find_book(INK* ink, int strict);
// With the flag the ink's name is looked up in the default (main coated) book.
inline int INK_lookup_book(INK* ink, int flag) { return INK_find_book(ink, flag); }
int INK_fetch_from_cms(INK* ink, INKBOOK* book);
INK* INK_create_from_texts(const char* book_text, const char* name_text, int check);
inline INK* INK_from_book_and_name(const char* book_text, const char* name_text, int, int check) {
  return INK_create_from_texts(book_text, name_text, check);
}
// out: 256 bytes.
void INK_display_name(const INK* ink, char* out);
int INK_in_main_book(const char* name);
// The display name of a book ink: "VELMORA <name> C|U|M" for the brand's coated, uncoated and matte books,
// "Cyan"-style capitalisation for the process and display books, the name itself otherwise (also when it
// already begins with "VELMORA "). out holds the name plus 10 characters; the result is 0.
int INKDB_format_book_ink_name(const char* book, const char* name, char* out, int size);
// 1 when the colour management runs: started by the kernel open, or here from the folder that
// "QX_CMS" names. Without that folder ("WARNING-QX_CMS-NOT_FOUND") or when the start fails
// ("CMS Error") the error is reported once and 0 answered from then on.
int CMS_ensure_started();
// Forgets a failed start (tests).
void CMS_reset_for_tests();
// The kernel's colour start: unless skip_check (print mode), the colour management must run;
// then the colour settings are initialised, the view is reset and the screen process is taken
// from "TASK SETUP" "monitorprocess". 1, or 0 when the colour management is not available.
int KRN_start_colour(int skip_check);
inline int KRN_open_cms(int print_mode) { return KRN_start_colour(print_mode); }

// ---------------------------------------------------------------- display colours
// The display colour (0..1) of the ink at the tint; 0 when none can be found.
int INK_tint_rgb(INK* ink, double tint, double* out_rgb);
// Caches the full-strength display colour (colour bit 0x1) when it can be found.
void INK_ensure_rgb(INK* ink);
inline void INK_colour_values(INK* ink) { INK_ensure_rgb(ink); }
const float* INK_get_rgb(INK* ink);
// The ink's display colour, computed once and then kept (colour bit 0x1): null for no ink.
inline const float* INK_get_display_colour(INK* ink) { return ink ? INK_get_rgb(ink) : nullptr; }
// The ink's full-strength display colour (0..1) into red, green and blue, found on demand.
inline void INK_get_screening(INK* ink, float* red, float* green, float* blue) {
  const float* rgb = ink ? INK_get_rgb(ink) : nullptr;
  if (red) *red = rgb ? rgb[0] : 0.0f;
  if (green) *green = rgb ? rgb[1] : 0.0f;
  if (blue) *blue = rgb ? rgb[2] : 0.0f;
}
// The CMYK equivalent (0..1) at the tint; 1.
int INK_tint_cmyk(INK* ink, double tint, double* out_cmyk);
// The full-strength CMYK equivalent, cached with colour bit 0x2.
const float* INK_get_cmyk(INK* ink);
inline const float* INK_cmyk_equivalent(INK* ink) { return INK_get_cmyk(ink); }
// Whether the ink is shown in the view (every ink for a negative view).
int INK_shown_in_view(INK* ink, int view);
// The current view number (-1: no view); a change refreshes the ink paints.
void INK_set_view(int view);
void INK_reset_view();
// The colour-conversion tables of the display outputs (compositing/compo.h): composite colours,
// or the plate colours of one separation of the current mode; 1 when the selection changed. The
// paints' cached display colours stay the composite ones (a plate's grey is made where it is
// drawn, the vignette ramps are made again after a change), so no paint changes with them.
inline int INK_use_composite_colours() { return COMPO_use_composite_colours(); }
inline int INK_use_plate_colours(int plate) { return COMPO_use_plate_colours(plate); }
int INK_no_view();
int INK_current_view();
struct PAINT;
struct SEP_RECORD;
// The display colour of a SOLID paint from its inks shown in the current view, into its rgb.
void SOLID_display_rgb(PAINT* solid);
// Its grey (0..1) on a plate of the plate colours: the product of the greys of its inks on that
// separation of the current mode (1, white, when none is).
double SOLID_plate_grey(PAINT* solid, int plate);
// The largest process tints and the product of the other inks' display colours.
void SOLID_mix_values(PAINT* solid, double* c, double* m, double* y, double* k, double* r, double* g, double* b);
// The largest tint of the solid's inks that belong to the separation; 0.
int SOLID_max_tint_of_separation(PAINT* solid, SEP_RECORD* separation, double* tint);
// The renderer's names for the two above.
inline double SOLID_ink_tint(PAINT* solid, SEP_RECORD* separation) {
  double tint = 0;
  if (solid && separation) SOLID_max_tint_of_separation(solid, separation, &tint);
  return tint;
}
inline void SOLID_preview_colour(PAINT* solid, double* cmyk, double* factors) {
  SOLID_mix_values(solid, &cmyk[0], &cmyk[1], &cmyk[2], &cmyk[3], &factors[0], &factors[1], &factors[2]);
}
// Forgets the book nodes (tests: each test opens a colour database of its own).
void INKBOOK_reset_for_tests();

// 1 when the bytes form valid UTF-8.
int KRN_is_valid_utf8(const char* text, long length);

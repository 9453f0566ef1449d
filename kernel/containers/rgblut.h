// The shared colour look-up table of the graphics kernel (CLUT): one process-wide table of
// display colours, numbered entries with a state each (0 free, 1 in use, 2 handed out for
// release) and 34 named indices for the kernel's own display colours. Misuse raises kernel
// error 4297.
#pragma once

#include <cstdint>

typedef void (*CLUT_change_fn)(int index, std::uint16_t red, std::uint16_t green, std::uint16_t blue);

enum {
  CLUT_WHITE = 0,
  CLUT_GUIDE = 12,
  CLUT_GUIDE_ALT = 13,
  CLUT_DEFAULT_OBJECT = 14,
  CLUT_BUTTON_FACE = 15,
  CLUT_FALLBACK = 21,
  CLUT_HIGHLIGHT = 32,
  CLUT_HIGHLIGHT_TEXT = 33,
  CLUT_NAMED_COUNT = 34
};

// Creates the table once; 0 entries and no callback give 256 entries.
void CLUT_init(int count, CLUT_change_fn change);
inline void RGBLUT_init(int count) { CLUT_init(count, nullptr); }
void CLUT_alloc_index(int index);
void CLUT_set_index(int index, int red, int green, int blue);
void CLUT_copy_index(int destination, int source);
int CLUT_get_index(int index, std::uint16_t* red, std::uint16_t* green, std::uint16_t* blue);
inline int CLUT_get_rgb(int index, std::uint16_t* red, std::uint16_t* green, std::uint16_t* blue) {
  return CLUT_get_index(index, red, green, blue);
}
inline int RGBLUT_get_entry(int index, std::uint16_t* red, std::uint16_t* green, std::uint16_t* blue) {
  return CLUT_get_index(index, red, green, blue);
}
void CLUT_release_index(int index);
// Hands out the lowest free index for release (state 2), or -1 when none is free.
int CLUT_new_releasable_index();
// Entry count (0 before creation) and an entry's state (tests and diagnostics).
int CLUT_count();
int CLUT_state(int index);
// Forgets the table so that a test can create it again.
void CLUT_reset_for_tests();

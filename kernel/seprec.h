// Separation records: the printing plates of the current document, derived from the document
// ink table in two lists, mode 0 (inks that are the same printing ink merged) and mode 1 (one
// separation per ink record).
#pragma once

#include <cstdint>

#include "superclass.h"

struct INK;
struct PTRA;
struct PTRA_ITER;

struct SEP_RECORD {
  KREC hdr;
  std::int32_t index;
  PTRA* inks;
  INK* own_ink;
  std::uint32_t mask;
  std::int32_t slot;
  std::int32_t mode;
  std::uint8_t used_position;
  std::uint32_t flags;  // bit 0 used mark, bit 1 a process slot
};

SEP_RECORD* SEP_alloc();
void SEP_init_class();
SEP_RECORD* SEP_new(int index, int mode);
void SEP_set_index(SEP_RECORD* record, int index);
void SEP_set_mask(SEP_RECORD* record, std::uint32_t mask);
int SEP_in_mask(const SEP_RECORD* record, int n);
void SEP_add_ink(SEP_RECORD* record, INK* ink);
int SEP_matches_ink(SEP_RECORD* record, INK* ink);
INK* SEP_first_ink(SEP_RECORD* record);
INK* SEP_registered_ink(SEP_RECORD* record);
int SEP_has_ink(const SEP_RECORD* record, const INK* ink);
int SEP_max_position(SEP_RECORD* record);
void SEP_clear_inks(SEP_RECORD* record);
void SEP_delete(SEP_RECORD** record);
void SEP_mark(SEP_RECORD* record);
void SEP_unmark(SEP_RECORD* record);
int SEP_is_marked(void* record);
void SEP_mark_ink(SEP_RECORD* record, INK* ink, int with_position);
void SEP_print(SEP_RECORD* record);

void SEP_init();
void SEP_rebuild();
void SEP_reset();
// Marks the lists out of date (the next query rebuilds them).
void SEP_invalidate();
// Frees both lists (kernel end, tests).
void SEP_exit();
int SEP_set_mode(int mode);
int SEP_get_mode();
int SEP_get_requested_mode();
int SEP_set_technical(int on);
int SEP_get_technical();
int SEP_count();
int SEP_count_mode(int mode);
// The i-th record of a mode, null past the end.
SEP_RECORD* SEP_get(int index, int mode);
SEP_RECORD* SEP_find(INK* ink);
SEP_RECORD* SEP_find_in_mode(INK* ink, int mode);
SEP_RECORD* SEP_find_by_slot(int slot, int mode);
SEP_RECORD* SEP_first_in_mask(int n);
void SEP_unmark_all();
void SEP_mark_mask(int n);
// Marks the separations of the ink in both modes (with its position).
void INK_mark_separations(INK* ink);
void SEP_mark_process_ink(INK* ink);
// The record that holds the ink in a mode (null when it has none or the lists are not built).
SEP_RECORD* SEP_of_ink(INK* ink, int mode);
// Marks the record changed; order >= 0 is merged into its used position.
void SEP_touch(SEP_RECORD* record, int order);

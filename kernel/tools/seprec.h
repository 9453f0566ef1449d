// Separation records: the printing plates of the current document, derived from the document
// ink table in two lists, mode 0 (inks that are the same printing ink merged) and mode 1 (one
// separation per ink record).
#pragma once

#include <cstdint>

#include "model/superclass.h"

struct INK;
struct PTRA;
struct PTRA_ITER;
struct LWQ_FBox;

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
// The handler of message 198 (a kernel record released): a released ink leaves the ink array
// of every live separation record (its separation number of that record's mode becomes -1),
// and a record whose own ink it was forgets it.
void SEP_on_record_released(void* record);
void SEP_init_class();
SEP_RECORD* SEP_new(int index, int mode);
void SEP_set_index(SEP_RECORD* record, int index);
void SEP_set_mask(SEP_RECORD* record, std::uint32_t mask);
int SEP_in_mask(const SEP_RECORD* record, int n);
inline int SEP_view_answer(const SEP_RECORD* record, int view) { return SEP_in_mask(record, view); }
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
inline void SEP_refresh() { SEP_rebuild(); }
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
inline int SEP_technical_separated() { return SEP_get_technical(); }
int SEP_count();
int SEP_count_mode(int mode);
// Forward iterators over the separations of the effective mode and of a given mode (an
// iterator over nothing for another mode).
void SEP_iter_init(PTRA_ITER* it);
void SEP_iter_mode(PTRA_ITER* it, int mode);
inline void SEP_list_iter(PTRA_ITER* it, int mode) { SEP_iter_mode(it, mode); }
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
// The record of a separation number (its index in the mode's list), null when none.
inline SEP_RECORD* SEP_by_number(int number, int mode) { return number >= 0 ? SEP_get(number, mode) : nullptr; }
// Marks the record changed; order >= 0 is merged into its used position.
void SEP_touch(SEP_RECORD* record, int order);
// The change level reported for a separation: the order its touches merged (0 for none).
inline int SEP_level(const SEP_RECORD* record) { return record ? record->used_position : 0; }

// ---------------------------------------------------------------- used separations
// Each query unmarks the records of the effective mode, marks the separations the content
// uses (both modes; the process separations too when the content needs full colour) and
// iterates over or counts the marked records. An area is four floats: xmin, xmax, ymin, ymax.
struct OBJ;
struct PAINT;
// The list of a mode (null when not built or collapsed).
PTRA* SEP_list(int mode);
// Marks the separations of the subtree (flags: 1 attribute paints, 2 CT images); 1 when the
// subtree needs process colour (a blend mode of 15 or more).
int OBJ_mark_separations_ex(OBJ* object, int flags);
inline int OBJ_mark_separations(OBJ* object) { return OBJ_mark_separations_ex(object, 15); }
// The same for the objects of scope whose box meets the area.
int OBJ_mark_separations_in_area_ex(OBJ* scope, const float* area, OBJ* object, int flags);
inline int OBJ_mark_separations_in_area(OBJ* scope, const float* area, OBJ* object) {
  return OBJ_mark_separations_in_area_ex(scope, area, object, 15);
}
void SEP_iter_used_in_area(PTRA_ITER* it, const float* area, OBJ* object);
void SEP_iter_used_in_area_ex(PTRA_ITER* it, const float* area, OBJ* object, int flags);
int SEP_count_used_in_area(const float* area, OBJ* scope, OBJ* object);
int SEP_count_used_in_area_ex(const float* area, OBJ* scope, OBJ* object, int flags);
int SEP_count_used_in_object_area(const float* area, OBJ* object);
int SEP_count_used_in_object_area_ex(const float* area, OBJ* object, int flags);
void SEP_iter_used_by_object(PTRA_ITER* it, OBJ* object);
// The inks an object prints on, for CT output: the first ink of each separation the object
// (or, with a box, what of the object's page meets the box) uses in the current separation mode,
// each once, appended to the list when it is not there yet. The number of inks appended.
int SEP_object_inks(OBJ* object, PTRA* list);
int SEP_object_inks_in_box(OBJ* object, const LWQ_FBox* box, PTRA* list);
int SEP_count_used_by_object(OBJ* object);
int SEP_count_used_by_object_in_mode(OBJ* object, int mode);
void SEP_iter_used_by_paint(PTRA_ITER* it, PAINT* paint, int mode);
// A new pointer array of the paint's separations in mode 0 or 1: for a solid those of its inks
// in ink order, each once; for other paints the separations the paint uses, in list order.
PTRA* PAI_separations(PAINT* paint, int mode);
int SEP_count_used_by_paint(PAINT* paint, int mode);
// The separations a display list of the renderer uses (objrender.h's entries): 1 when an entry
// needs process colour (a blend of 15 or more, or an object walk that reports it); the
// iterator and the count start from no marks and add the process inks when it is needed.
struct SGL;
int SEP_list_needs_process(SGL* list);
void SEP_iter_used_by_list(PTRA_ITER* it, SGL* list);
int SEP_count_used_by_list(SGL* list);
void SEP_iter_mask(PTRA_ITER* it, int n);
int SEP_count_mask(int n);
void SEP_iter_used_in_area_mask(PTRA_ITER* it, int n, const float* area, OBJ* object, int flags);
// Marks, beside the marks already set, the separations the images in the area print on (their
// channel paints', else their definitions' inks; the marking walk marks paints only), then,
// for n >= 0, unmarks the separations without bit n in their mask. The separation preview adds
// them to the separations an area uses.
void SEP_mark_images_in_area(int n, const float* area, OBJ* object);
int SEP_count_used_in_area_mask(int n, const float* area, OBJ* scope, OBJ* object, int flags);
int SEP_count_used_in_area_mask2(int n, const float* area, OBJ* object, int flags);
// Appends to list the process-slot records it lacks, when the area needs process colour and the
// list already holds a process separation.
void SEP_complete_process_set(PTRA* list, const float* area, OBJ* scope, OBJ* object);

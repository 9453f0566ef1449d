// The index of a paint table's ink paints: each listed handle under a key of what paint
// equality compares (PAINT_equal of two paints with different keys is always 0), with its
// position in the list, and the handles whose paint is not marked used. It lets the table find
// an equal paint or a free slot without walking the whole list, in the order the list gives.
//
// The index never decides equality: callers confirm each candidate with the real tests. It is
// kept right by three signals: the list's stamp (any change of membership or order: the index
// is built again from the list), and the notes of PTB_note_handle / PTB_note_paint (a listed
// handle's paint replaced, changed, unmarked or moved to another ink set: that handle is looked
// at again before the next query).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

struct PTB;
struct PTB_INDEX;
struct PAINT;
struct PAINT_HANDLE;

// The table's index, brought in step with its ink list (created on first use).
PTB_INDEX* PTB_index(PTB* table);
void PTB_index_free(PTB* table);
// 1 when the handle is one of the listed ink paints.
int PTB_index_holds(PTB_INDEX* index, PAINT_HANDLE* handle);
// The listed handles whose paint has the paint's key, as (position, handle) in list order;
// null when there are none.
const std::vector<std::pair<std::uint64_t, PAINT_HANDLE*>>* PTB_index_candidates(PTB_INDEX* index, PAINT* paint);
// The first handle in list order whose paint is not marked used and is of the ink set; null
// when there is none.
PAINT_HANDLE* PTB_index_first_unused(PTB_INDEX* index, int set);
// Tells the index, before the table appends a handle to its ink list, that the append is the
// table's own; the returned token is given to PTB_index_appended after the append.
bool PTB_index_before_append(PTB* table);
void PTB_index_appended(PTB* table, bool token, PAINT_HANDLE* handle);

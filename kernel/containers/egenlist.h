// Element lists (ELIST: doubly linked cells holding a copy of a fixed-size element, linear or
// circular, with the wrappers for lists of doubles) and typed dictionaries (DICT: text keys to
// integers, doubles, strings and nested dictionaries, printed as text and parsed back).
//
// Cells, entries and texts come from the kernel heap (a failed allocation raises 4197).
// Parsing is bounded: keys and numbers up to 255 characters, nesting up to
// kDICT_MaxDepth levels, strings up to their closing quote; anything else fails the parse.
#pragma once

#include <cstdint>

#include "containers/sgenlist.h"

struct ELIST_cell {
  ELIST_cell* previous;
  ELIST_cell* next;
  // element bytes follow
};

struct ELIST {
  ELIST_cell* first;
  ELIST_cell* last;
  std::uint16_t element_size;
  std::int32_t count;
  std::int32_t circular;
};

typedef int (*ELIST_filter_fn)(void* element);

struct ELIST_iterator {
  ELIST_cell* current;
  ELIST_cell* next;
  ELIST_cell* end;
  std::int32_t direction;
  std::uint16_t element_size;
  ELIST_filter_fn filter;
};

inline void* ELIST_element(ELIST_cell* cell) { return cell + 1; }

ELIST* ELIST_new(int element_size);
ELIST_cell* ELIST_append(ELIST* list, const void* element);
ELIST_cell* ELIST_prepend(ELIST* list, const void* element);
ELIST_cell* ELIST_insert_after(ELIST* list, ELIST_cell* cell, const void* element);
ELIST_cell* ELIST_insert_before(ELIST* list, ELIST_cell* cell, const void* element);
void ELIST_set(ELIST_cell* cell, const void* element, int size);
void ELIST_remove(ELIST* list, ELIST_cell* cell);
void ELIST_remove_range(ELIST* list, ELIST_cell* first, ELIST_cell* end);
int ELIST_count(const ELIST* list);
int ELIST_count_range(const ELIST* list, ELIST_cell* first, ELIST_cell* end);
void ELIST_clear(ELIST* list);
void ELIST_destroy(ELIST** list);
void ELIST_open_ring(ELIST* list);
void ELIST_make_circular(ELIST* list);
void ELIST_set_first(ELIST* list, ELIST_cell* cell);
ELIST* ELIST_copy(ELIST* list);
ELIST* ELIST_copy_range(ELIST* list, ELIST_cell* first, ELIST_cell* end);
void ELIST_assign_range(ELIST* list, ELIST_cell* first, ELIST_cell* end, ELIST* source, int size);
void ELIST_iter_first(ELIST_iterator* it, ELIST* list);
void ELIST_iter_range(ELIST_iterator* it, ELIST* list, ELIST_cell* first, ELIST_cell* end, int direction);
int ELIST_iter_next(ELIST_iterator* it, void** element);
int ELIST_iter_next_cell(ELIST_iterator* it, ELIST_cell** cell);

// Lists of doubles.
ELIST* ELIST_new_double();
ELIST_cell* ELIST_add_double(ELIST* list, double value);
ELIST_cell* ELIST_insert_after_double(ELIST* list, ELIST_cell* cell, double value);
ELIST_cell* ELIST_insert_before_double(ELIST* list, ELIST_cell* cell, double value);
void ELIST_set_double(ELIST_cell* cell, double value);
int ELIST_next_double(ELIST_iterator* it, double* value);
int ELIST_count_double(const ELIST* list);
ELIST* ELIST_copy_double(ELIST* list);
ELIST* ELIST_copy_range_double(ELIST* list, ELIST_cell* first, ELIST_cell* end);
void ELIST_assign_range_double(ELIST* list, ELIST_cell* first, ELIST_cell* end, ELIST* source);
void ELIST_open_ring_double(ELIST* list);
void ELIST_make_circular_double(ELIST* list);
void ELIST_clear_double(ELIST* list);
void ELIST_delete(ELIST** list);
long ELIST_mem_size_double(const ELIST* list);
void ELIST_add_to_all_double(ELIST* list, double delta);
// Another name of ELIST_mem_size_double used by callers.
inline long ELIST_size(const ELIST* list) { return ELIST_mem_size_double(list); }

// ---------------------------------------------------------------- typed dictionaries
enum { DICT_INT = 1, DICT_DOUBLE = 2, DICT_STRING = 3, DICT_DICT = 4 };
constexpr int kDICT_MaxDepth = 64;
constexpr int kDICT_MaxToken = 255;

typedef SGL DICT;

struct DICT_value {
  std::int32_t type;
  union {
    std::int32_t i;
    double d;
    char* s;
    DICT* dict;
  } v;
};

struct DICT_entry {
  DICT_entry* previous;
  DICT_entry* next;
  char* key;
  DICT_value value;
};

typedef void (*DICT_sink_fn)(const char* text);

DICT* DICT_new();
// Sets the key; a string is copied, a dictionary is taken over.
void DICT_set(DICT* dict, const char* key, const DICT_value* value);
const DICT_value* DICT_get(DICT* dict, const char* key);
void DICT_remove(DICT* dict, const char* key);
DICT* DICT_get_sub(DICT* dict, const char* key);
void DICT_set_in_sub(DICT* dict, const char* key, const char* inner_key, const DICT_value* value);
int DICT_value_to_int(const DICT_value* value, int* out);
DICT* DICT_copy(DICT* dict);
void DICT_delete(DICT** dict);
void DICT_print(DICT* dict, int level, DICT_sink_fn sink);
// The whole text form as one heap text (KRN_free); its length counts the terminating zero.
char* DICT_to_text(DICT* dict, char** text, int* length);
char* DICT_to_text_any(DICT* dict, char** text, int* length);
DICT* DICT_from_text(const char* text);
// The dictionary's text form out (DICT_to_text) and a dictionary parsed from it (none when the
// text is not one).
inline char* DICT_serialise(DICT* dict, char** text, int* length) { return DICT_to_text(dict, text, length); }
inline DICT* DICT_parse(const char* text) { return DICT_from_text(text); }
int DICT_parse_value(const char* text, DICT_value* value, const char** end);
DICT_entry* DICT_copy_entry(const DICT_entry* entry);
void DICT_free_entry(DICT_entry** entry);
// Frees what a parsed value owns (a string or a dictionary).
void DICT_value_clear(DICT_value* value);

// The kernel's named-value lists are its typed dictionaries: values of kind 1 integer, 2 real
// (kept in single precision), 3 text (copied) and 4 nested list (taken over); a put on an
// existing name replaces its value.
typedef DICT NVL;
inline NVL* NVL_new() { return DICT_new(); }
inline void NVL_put(NVL* list, const char* name, const DICT_value* value) {
  if (!list || !name || !value) return;
  if (value->type != DICT_DOUBLE) return DICT_set(list, name, value);
  DICT_value single = *value;
  single.v.d = static_cast<float>(value->v.d);
  DICT_set(list, name, &single);
}
inline NVL* NVL_copy(NVL* list) { return list ? DICT_copy(list) : nullptr; }
inline void NVL_free(NVL** list) { DICT_delete(list); }

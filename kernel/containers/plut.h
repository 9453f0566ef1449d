// Identity-keyed containers of the graphics kernel: the pointer hash table (PHT, open
// addressing with linear probing, growth at 7/8 and shrinking below 1/4), the id map (IDMAP,
// a one-entry cache over a pointer hash table keyed by 32-bit ids) and the pointer look-up
// table (PTRLUT, small positive indices for records, as an array or as a hashed table).
//
// Allocations come from the kernel heap (a failure raises kernel error 4197); a missing record
// of a checked look-up raises 4397, an overwrite that is not allowed 4297.
#pragma once

#include <cstdint>

#include "containers/darray.h"

struct PHT {
  std::int32_t min_size;
  std::int32_t size;
  std::int32_t count;
  std::int32_t shrink_at;
  std::int32_t grow_at;
  std::int32_t mask;
  std::int32_t shift;
  std::int32_t requested_shift;
  void** keys;
  void** values;
};

struct PHT_iterator {
  PHT* table;
  std::int32_t slot;
};

PHT* PHT_new(int min_size, int shift);
void* PHT_lookup(const PHT* table, const void* key);
void* PHT_insert(PHT* table, void* key, void* value);
void PHT_remove(PHT* table, const void* key);
void PHT_delete(PHT** table);
int PHT_find_slot(PHT* table, void* key, int insert);
void PHT_alloc(PHT* table, int n);
void PHT_resize(PHT* table, int n);
void PHT_iter_init(PHT_iterator* it, PHT* table);
int PHT_iter_next(PHT_iterator* it, void** key, void** value);
int PHT_count(const PHT* table);

// Other names of the same operations used by callers.
inline void PHT_iter_begin(PHT_iterator* it, PHT* table) { PHT_iter_init(it, table); }
inline int PHT_next(PHT_iterator* it, void** key, void** value) { return PHT_iter_next(it, key, value); }

struct IDMAP {
  std::uint32_t cached_id;
  void* cached_value;
  PHT* table;
};

IDMAP* IDMAP_new();
void IDMAP_set(IDMAP* map, std::uint32_t id, void* value);
void* IDMAP_get(IDMAP* map, std::uint32_t id);
void IDMAP_remove(IDMAP* map, std::uint32_t id);
typedef void (*IDMAP_free_fn)(void** value);
void IDMAP_delete(IDMAP** map, IDMAP_free_fn free_value);
// Other names: tables indexed by integer identifiers as the document builder calls them.
using DARR = IDMAP;
inline IDMAP* DARR_new() { return IDMAP_new(); }
inline void DARR_set(IDMAP* map, std::uint32_t id, void* value) { IDMAP_set(map, id, value); }
inline void* DARR_get(IDMAP* map, std::uint32_t id) { return IDMAP_get(map, id); }
inline void DARR_remove(IDMAP* map, std::uint32_t id) { IDMAP_remove(map, id); }
inline void DARR_delete(IDMAP** map, IDMAP_free_fn free_value) { IDMAP_delete(map, free_value); }

struct PTRLUT {
  std::int32_t array_form;
  DA* entries;
  std::int32_t overwrite;
  PHT* keys;
  std::int32_t next_index;
};

PTRLUT* PTRLUT_new();
PTRLUT* PTRLUT_new_array(int overwrite);
PTRLUT* PTRLUT_new_hashed();
int PTRLUT_add(PTRLUT* table, void* record);
void PTRLUT_set(PTRLUT* table, void* record, int index);
void* PTRLUT_get(PTRLUT* table, int index);
void* PTRLUT_get_checked(PTRLUT* table, int index);
int PTRLUT_find(PTRLUT* table, void* record);
int PTRLUT_index(PTRLUT* table, void* record);
void PTRLUT_remove(PTRLUT* table, void* record);
void PTRLUT_delete(PTRLUT** table);
// The look-up table's other names: the array form (an empty entry 0, overwriting allowed or
// not) and the number of a record, 0 when it is not in the table.
inline PTRLUT* PTRLUT_new_indexed(int overwrite) { return PTRLUT_new_array(overwrite); }
inline int PTRLUT_index_of(PTRLUT* table, void* record) { return PTRLUT_find(table, record); }

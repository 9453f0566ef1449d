// Pointer hash tables, id maps and pointer look-up tables.
#include "containers/plut.h"

#include <cstring>

#include "ZADaduBase/LWQRaise.h"
#include "containers/kheap.h"

namespace {

int Log2(std::uint32_t v) {
  int l = 0;
  while ((1u << l) < v) ++l;
  return l;
}

int SizeFor(const PHT* t, long n) {
  long size = 8;
  while (size < n || size < t->min_size) size <<= 1;
  if (size > (1L << 30)) LWQ_Raise("plut", __LINE__, kLWQ_ErrorAllocation);
  return static_cast<int>(size);
}

inline int Home(const PHT* t, const void* key) {
  const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(key)));
  return (low >> t->shift) & t->mask;
}

// The slot holding the key, or the free slot where the search ended (as -1 - slot).
inline int Probe(const PHT* t, const void* key) {
  int slot = Home(t, key);
  while (void* k = t->keys[slot]) {
    if (k == key) return slot;
    slot = (slot + 1) & t->mask;
  }
  return -1 - slot;
}

// Builds fresh arrays of the given size and re-inserts the old pairs in slot order.
void Rebuild(PHT* t, int size) {
  void** oldKeys = t->keys;
  void** oldValues = t->values;
  const int oldSize = t->size;
  PHT_alloc(t, size);
  for (int i = 0; i < oldSize; ++i) {
    if (!oldKeys[i]) continue;
    const int slot = -1 - Probe(t, oldKeys[i]);
    t->keys[slot] = oldKeys[i];
    t->values[slot] = oldValues[i];
    ++t->count;
  }
  KRN_free(oldKeys);
  KRN_free(oldValues);
}

unsigned char* Lut(PTRLUT* t) { return static_cast<unsigned char*>(DA_data(t->entries)); }
void* LutEntry(PTRLUT* t, int index) {
  void* p;
  std::memcpy(&p, Lut(t) + static_cast<size_t>(index) * sizeof(void*), sizeof p);
  return p;
}

}  // namespace

PHT* PHT_new(int min_size, int shift) {
  PHT* t = static_cast<PHT*>(KRN_calloc(sizeof(PHT)));
  t->min_size = min_size < 0 ? 0 : min_size;
  t->requested_shift = shift;
  try {
    PHT_alloc(t, 0);
  } catch (...) {
    KRN_free(t);
    throw;
  }
  return t;
}

void PHT_alloc(PHT* t, int n) {
  const int size = SizeFor(t, n);
  const int l = Log2(static_cast<std::uint32_t>(size));
  // Both arrays first, so that a failure leaves the table as it was.
  void** keys = static_cast<void**>(KRN_calloc(sizeof(void*) * size));
  void** values;
  try {
    values = static_cast<void**>(KRN_calloc(sizeof(void*) * size));
  } catch (...) {
    KRN_free(keys);
    throw;
  }
  t->size = size;
  t->mask = size - 1;
  t->shift = t->requested_shift < 32 - l ? t->requested_shift : 32 - l;
  if (t->shift < 0) t->shift = 0;
  t->count = 0;
  t->grow_at = size * 7 / 8;
  t->shrink_at = size > t->min_size ? size / 4 : 0;
  t->keys = keys;
  t->values = values;
}

void PHT_resize(PHT* t, int n) {
  long want = n;
  if (want < t->count + 1L) want = t->count + 1L;
  Rebuild(t, SizeFor(t, want));
}

void* PHT_lookup(const PHT* t, const void* key) {
  if (!key) return nullptr;
  const int slot = Probe(t, key);
  return slot >= 0 ? t->values[slot] : nullptr;
}

int PHT_find_slot(PHT* t, void* key, int insert) {
  if (!key) return -1;
  int slot = Probe(t, key);
  if (slot >= 0) return slot;
  if (!insert) return -1;
  if (t->count >= t->grow_at) {
    PHT_resize(t, t->size * 2);
    slot = Probe(t, key);
  }
  slot = -1 - slot;
  t->keys[slot] = key;
  t->values[slot] = nullptr;
  ++t->count;
  return slot;
}

void* PHT_insert(PHT* t, void* key, void* value) {
  if (!key) return nullptr;
  int slot = Probe(t, key);
  if (slot < 0) {
    if (t->count < t->grow_at) {
      slot = -1 - slot;
      t->keys[slot] = key;
      ++t->count;
    } else {
      PHT_resize(t, t->size * 2);
      slot = PHT_find_slot(t, key, 1);
    }
  }
  t->values[slot] = value;
  return value;
}

void PHT_remove(PHT* t, const void* key) {
  if (!key) return;
  int hole = Probe(t, key);
  if (hole < 0) return;
  t->keys[hole] = nullptr;
  t->values[hole] = nullptr;
  --t->count;
  if (t->count < t->shrink_at) {
    PHT_resize(t, t->size / 2);
    return;
  }
  // Repair the run behind the hole so that every key stays reachable without deletion marks:
  // from the run's last slot backwards, each key is taken out and inserted again from its home
  // slot; a key that lands in the hole leaves a new hole at its old slot, and the scan starts
  // again at the run's end.
  int end = hole;
  for (int slot = (hole + 1) & t->mask; t->keys[slot]; slot = (slot + 1) & t->mask) end = slot;
  int f = end;
  while (f != hole) {
    void* k = t->keys[f];
    void* v = t->values[f];
    t->keys[f] = t->values[f] = nullptr;
    const int at = -1 - Probe(t, k);
    t->keys[at] = k;
    t->values[at] = v;
    if (at == f) {
      f = (f - 1) & t->mask;
    } else {
      hole = f;
      f = end;
    }
  }
}

void PHT_delete(PHT** t) {
  if (!*t) return;
  KRN_free((*t)->keys);
  KRN_free((*t)->values);
  KRN_free(*t, sizeof(PHT));
  *t = nullptr;
}

void PHT_iter_init(PHT_iterator* it, PHT* t) { *it = PHT_iterator{t, t->count ? 0 : t->size}; }

int PHT_iter_next(PHT_iterator* it, void** key, void** value) {
  PHT* t = it->table;
  while (it->slot < t->size) {
    const int slot = it->slot++;
    if (t->keys[slot]) {
      if (key) *key = t->keys[slot];
      if (value) *value = t->values[slot];
      return 1;
    }
  }
  return 0;
}

int PHT_count(const PHT* t) { return t->count; }

// ---------------------------------------------------------------- id maps

namespace {
void* IdKey(std::uint32_t id) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)); }
}  // namespace

IDMAP* IDMAP_new() {
  IDMAP* m = static_cast<IDMAP*>(KRN_calloc(sizeof(IDMAP)));
  try {
    m->table = PHT_new(8, 0);
  } catch (...) {
    KRN_free(m);
    throw;
  }
  return m;
}

void IDMAP_set(IDMAP* m, std::uint32_t id, void* value) {
  if (m->cached_id) PHT_insert(m->table, IdKey(m->cached_id), m->cached_value);
  m->cached_id = id;
  m->cached_value = value;
}

void* IDMAP_get(IDMAP* m, std::uint32_t id) {
  if (id && id == m->cached_id) return m->cached_value;
  return PHT_lookup(m->table, IdKey(id));
}

void IDMAP_remove(IDMAP* m, std::uint32_t id) {
  if (id && id == m->cached_id) {
    m->cached_id = 0;
    m->cached_value = nullptr;
  } else {
    PHT_remove(m->table, IdKey(id));
  }
}

void IDMAP_delete(IDMAP** m, IDMAP_free_fn free_value) {
  if (!*m) return;
  IDMAP* map = *m;
  if (free_value) {
    if (map->cached_value) free_value(&map->cached_value);
    for (int i = 0; i < map->table->size; ++i)
      if (map->table->keys[i]) free_value(&map->table->values[i]);
  }
  PHT_delete(&map->table);
  KRN_free(map, sizeof(IDMAP));
  *m = nullptr;
}

// ---------------------------------------------------------------- pointer look-up tables

PTRLUT* PTRLUT_new_array(int overwrite) {
  PTRLUT* t = static_cast<PTRLUT*>(KRN_calloc(sizeof(PTRLUT)));
  t->array_form = 1;
  t->overwrite = overwrite;
  try {
    t->entries = DA_new(sizeof(void*), 1024);
    void* placeholder = nullptr;
    DA_append(t->entries, &placeholder, 1);
  } catch (...) {
    DA_free(t->entries);
    KRN_free(t);
    throw;
  }
  return t;
}

PTRLUT* PTRLUT_new() { return PTRLUT_new_array(0); }

PTRLUT* PTRLUT_new_hashed() {
  PTRLUT* t = static_cast<PTRLUT*>(KRN_calloc(sizeof(PTRLUT)));
  try {
    t->keys = PHT_new(1024, 5);
  } catch (...) {
    KRN_free(t);
    throw;
  }
  t->next_index = 1;
  return t;
}

int PTRLUT_add(PTRLUT* t, void* record) {
  if (t->array_form) {
    DA_append(t->entries, &record, 1);
    return DA_count(t->entries) - 1;
  }
  const int index = t->next_index++;
  if (record) PHT_insert(t->keys, record, reinterpret_cast<void*>(static_cast<std::intptr_t>(index)));
  return index;
}

void PTRLUT_set(PTRLUT* t, void* record, int index) {
  if (t->array_form) {
    if (!t->overwrite && index < DA_count(t->entries) && LutEntry(t, index) != record)
      LWQ_Raise("plut", __LINE__, kLWQ_ErrorAssertion);
    DA_set(t->entries, index, &record);
    return;
  }
  if (record) PHT_insert(t->keys, record, reinterpret_cast<void*>(static_cast<std::intptr_t>(index)));
  if (t->next_index < index + 1) t->next_index = index + 1;
}

void* PTRLUT_get(PTRLUT* t, int index) {
  if (index <= 0 || index >= DA_count(t->entries)) return nullptr;
  return LutEntry(t, index);
}

void* PTRLUT_get_checked(PTRLUT* t, int index) {
  void* record = PTRLUT_get(t, index);
  if (!record) LWQ_Raise("plut", __LINE__, kLWQ_ErrorMissingRecord);
  return record;
}

int PTRLUT_find(PTRLUT* t, void* record) {
  if (t->array_form) {
    const int n = DA_count(t->entries);
    for (int i = 1; i < n; ++i)
      if (LutEntry(t, i) == record) return i;
    return 0;
  }
  if (!record) return 0;
  return static_cast<int>(reinterpret_cast<std::intptr_t>(PHT_lookup(t->keys, record)));
}

int PTRLUT_index(PTRLUT* t, void* record) {
  if (!t->array_form && !record) return 0;
  const int index = PTRLUT_find(t, record);
  if (!index) LWQ_Raise("plut", __LINE__, kLWQ_ErrorMissingRecord);
  return index;
}

void PTRLUT_remove(PTRLUT* t, void* record) {
  if (!t->array_form) return PHT_remove(t->keys, record);
  const int index = PTRLUT_find(t, record);
  if (index) {
    void* none = nullptr;
    std::memcpy(Lut(t) + static_cast<size_t>(index) * sizeof(void*), &none, sizeof none);
  }
}

void PTRLUT_delete(PTRLUT** t) {
  if (!*t) return;
  DA_free((*t)->entries);
  PHT_delete(&(*t)->keys);
  KRN_free(*t, sizeof(PTRLUT));
  *t = nullptr;
}

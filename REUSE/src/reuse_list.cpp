#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "reuse/reuse_error.h"
#include "reuse/reuse_list.h"

namespace {
constexpr const char* kSource = "REUSE/src/reuse_list.cpp";
}

// ---------------------------------------------------------------- lists

struct LIST {
  int count = 0;
  int step = 10;
  int item_size = 0;
  list_cmp_fn cmp = nullptr;
  std::vector<unsigned char> items;  // capacity = items.size() / item_size

  unsigned char* at(int i) { return items.data() + static_cast<size_t>(i) * item_size; }
  int capacity() const { return static_cast<int>(items.size() / static_cast<size_t>(item_size)); }
};

LIST* list_new(int capacity, int item_size, list_cmp_fn cmp) {
  if (capacity <= 0) capacity = 10;
  if (capacity > LIST_MAX_ITEMS) capacity = LIST_MAX_ITEMS;
  LIST* l = new (std::nothrow) LIST;
  if (!l || item_size <= 0 || item_size > 65535) {
    delete l;
    reuse_error("list_new : Not enough resources to create list", kSource, __LINE__);
    return nullptr;
  }
  l->step = capacity;
  l->item_size = item_size;
  l->cmp = cmp;
  try {
    l->items.resize(static_cast<size_t>(capacity) * item_size);
  } catch (const std::bad_alloc&) {
    delete l;
    reuse_error("list_new : Not enough resources to create list extend", kSource, __LINE__);
    return nullptr;
  }
  return l;
}

int list_search_range(LIST* l, const void* key, int first, int last, list_cmp_fn cmp) {
  if (!l || l->count == 0) return 0;
  if (!cmp) return l->count;
  if (first < 0) first = 0;
  if (last >= l->count) last = l->count - 1;
  if (first > last) return first;
  int lo = first, hi = last + 1;  // answer in [lo, hi]
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    if (cmp(l->at(mid), key))
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

int list_search(LIST* l, const void* key) {
  if (!l) return 0;
  return list_search_range(l, key, 0, l->count - 1, l->cmp);
}

int list_find_position(LIST* l, const void* item) { return list_search(l, item); }

int list_insert(LIST* l, const void* item) {
  if (!l || !item) return -1;
  if (l->count >= l->capacity()) {
    int cap = l->capacity() + l->step;
    if (cap > LIST_MAX_ITEMS) cap = LIST_MAX_ITEMS;
    if (l->count >= cap) {
      reuse_error("list_insert : Unable to extend list, insufficient resources", kSource, __LINE__);
      return -1;
    }
    try {
      l->items.resize(static_cast<size_t>(cap) * l->item_size);
    } catch (const std::bad_alloc&) {
      reuse_error("list_insert : Unable to extend list, insufficient resources", kSource, __LINE__);
      return -1;
    }
  }
  int pos = l->cmp ? list_search(l, item) : l->count;
  if (pos < l->count) std::memmove(l->at(pos + 1), l->at(pos), static_cast<size_t>(l->count - pos) * l->item_size);
  std::memcpy(l->at(pos), item, static_cast<size_t>(l->item_size));
  ++l->count;
  return pos;
}

int list_find(LIST* l, const void* key, list_order_fn cmp) {
  if (!l || !cmp) return -1;
  if (l->cmp) {
    int lo = 0, hi = l->count;  // first item not below key
    while (lo < hi) {
      int mid = lo + (hi - lo) / 2;
      if (cmp(l->at(mid), key) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    return (lo < l->count && cmp(l->at(lo), key) == 0) ? lo : -1;
  }
  for (int i = 0; i < l->count; ++i)
    if (cmp(l->at(i), key) == 0) return i;
  return -1;
}

void* list_getp(LIST* l, int index) {
  if (!l || index < 0 || index >= l->count) return nullptr;
  return l->at(index);
}

int list_count(const LIST* l) { return l ? l->count : 0; }

int list_delete(LIST* l, int index) {
  if (!l || index < 0 || index >= l->count) return -1;
  std::memmove(l->at(index), l->at(index + 1), static_cast<size_t>(l->count - index - 1) * l->item_size);
  --l->count;
  return 0;
}

void list_free(LIST* l) { delete l; }

// ---------------------------------------------------------------- function objects

// The entries stay in the slots they were stored in; only the order (slot numbers, in key
// order) moves on an insertion or a removal, so that filling a table of n entries with long
// keys moves n small numbers per entry rather than n keys and values. A removed entry's slot
// is taken by the next insertion.
// Room for more items, the capacity growing geometrically.
template <typename T>
void grow(std::vector<T>& v, size_t more) {
  if (v.capacity() - v.size() < more) v.reserve(std::max(v.size() + more, 2 * v.capacity()));
}

struct FUNC {
  int key_size = 0, value_size = 0;
  list_order_fn cmp = nullptr;
  std::vector<unsigned char> keys, values;  // by slot
  std::vector<int> order;                   // the slot of each entry, in key order
  std::vector<int> free_slots;
  int count = 0;

  unsigned char* key(int i) { return keys.data() + static_cast<size_t>(order[static_cast<size_t>(i)]) * key_size; }
  unsigned char* value(int i) {
    return values.data() + static_cast<size_t>(order[static_cast<size_t>(i)]) * value_size;
  }
  int lower_bound(const void* k, list_order_fn c) {
    int lo = 0, hi = count;
    while (lo < hi) {
      int mid = lo + (hi - lo) / 2;
      if (c(key(mid), k) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }
};

FUNC* func_new(int n, int key_size, int value_size, list_order_fn cmp) {
  FUNC* f = new (std::nothrow) FUNC;
  if (!f || key_size <= 0 || value_size <= 0) {
    delete f;
    reuse_error("func_new : unable to create new instance of function", kSource, __LINE__);
    return nullptr;
  }
  f->key_size = key_size;
  f->value_size = value_size;
  f->cmp = cmp;
  if (n <= 0) n = 10;
  try {
    f->keys.reserve(static_cast<size_t>(n) * key_size);
    f->values.reserve(static_cast<size_t>(n) * value_size);
    f->order.reserve(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    delete f;
    reuse_error("func_new : unable to create new instance of function", kSource, __LINE__);
    return nullptr;
  }
  return f;
}

int func_insert(FUNC* f, const void* key, const void* value) {
  if (!f || !key || !value) return -1;
  // Equal keys go after the ones already there, so insertion order is kept among them.
  int pos = f->count;
  // A key that sorts at or after the last one (keys added in order) goes to the end without a search.
  if (f->cmp && f->count > 0 && f->cmp(f->key(f->count - 1), key) > 0) {
    int lo = 0, hi = f->count;
    while (lo < hi) {
      int mid = lo + (hi - lo) / 2;
      if (f->cmp(f->key(mid), key) <= 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    pos = lo;
  }
  try {
    const auto* k = static_cast<const unsigned char*>(key);
    const auto* v = static_cast<const unsigned char*>(value);
    int slot = 0;
    if (!f->free_slots.empty()) {
      slot = f->free_slots.back();
      f->order.insert(f->order.begin() + pos, slot);
      f->free_slots.pop_back();
    } else {
      slot = static_cast<int>(f->keys.size() / static_cast<size_t>(f->key_size));
      grow(f->order, 1);
      grow(f->keys, static_cast<size_t>(f->key_size));
      grow(f->values, static_cast<size_t>(f->value_size));
      // Nothing below throws: the capacities are there.
      f->keys.resize(f->keys.size() + static_cast<size_t>(f->key_size));
      f->values.resize(f->values.size() + static_cast<size_t>(f->value_size));
      f->order.insert(f->order.begin() + pos, slot);
    }
    std::memcpy(f->keys.data() + static_cast<size_t>(slot) * f->key_size, k, static_cast<size_t>(f->key_size));
    std::memcpy(f->values.data() + static_cast<size_t>(slot) * f->value_size, v, static_cast<size_t>(f->value_size));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  ++f->count;
  return pos;
}

int func_search(FUNC* f, const void* key, void** value, list_order_fn cmp) {
  if (value) *value = nullptr;
  if (!f || !key) return -1;
  if (!cmp) cmp = f->cmp;
  if (!cmp) return -1;
  int idx = -1;
  if (f->cmp) {
    int lo = f->lower_bound(key, cmp);
    if (lo < f->count && cmp(f->key(lo), key) == 0) idx = lo;
  } else {
    for (int i = 0; i < f->count; ++i)
      if (cmp(f->key(i), key) == 0) {
        idx = i;
        break;
      }
  }
  if (idx >= 0 && value) *value = f->value(idx);
  return idx;
}

int func_locate(FUNC* f, const void* key) {
  if (!f) return 0;
  if (!f->cmp) return f->count;
  return f->lower_bound(key, f->cmp);
}

int func_get_point(FUNC* f, int index, void** key, void** value) {
  if (key) *key = nullptr;
  if (value) *value = nullptr;
  if (!f || index < 0 || index >= f->count) return -1;
  if (key) *key = f->key(index);
  if (value) *value = f->value(index);
  return 0;
}

int func_count(const FUNC* f) { return f ? f->count : 0; }

int func_remove(FUNC* f, int index) {
  if (!f || index < 0 || index >= f->count) return 0;
  const int slot = f->order[static_cast<size_t>(index)];
  try {
    f->free_slots.push_back(slot);
  } catch (const std::bad_alloc&) {
    // The slot is given up; the entry goes all the same.
  }
  f->order.erase(f->order.begin() + index);
  --f->count;
  return 0;
}

FUNC* func_invert(FUNC* f, list_order_fn cmp) {
  if (!f) return nullptr;
  FUNC* r = func_new(f->count, f->value_size, f->key_size, cmp);
  if (!r) return nullptr;
  for (int i = 0; i < f->count; ++i)
    if (func_insert(r, f->value(i), f->key(i)) < 0) {
      func_free(r);
      return nullptr;
    }
  return r;
}

void func_free(FUNC* f) { delete f; }

// ---------------------------------------------------------------- interpolators

struct LIN_INTERP {
  std::vector<double> x, y;
};

LIN_INTERP* lin_interp_double_new(int capacity, list_cmp_fn) {
  LIN_INTERP* li = new (std::nothrow) LIN_INTERP;
  if (!li) {
    reuse_error("lin_interp : Cannot create new instance of double interpolator", kSource, __LINE__);
    return nullptr;
  }
  if (capacity > 0 && capacity <= LIST_MAX_ITEMS) {
    li->x.reserve(static_cast<size_t>(capacity));
    li->y.reserve(static_cast<size_t>(capacity));
  }
  return li;
}

int lin_interp_double_addp(LIN_INTERP* li, double x, double y) {
  if (!li) {
    reuse_error("lin_interp_double_getp : Not properly initialized", kSource, __LINE__);
    return -1;
  }
  // Room for the point in both columns first: once both are reserved the inserts cannot fail,
  // so a refused allocation leaves the interpolator as it was.
  size_t want = li->x.size() + 1;
  if (li->x.capacity() < want || li->y.capacity() < want) {
    size_t room = std::max(want, 2 * li->x.size());
    try {
      li->x.reserve(room);
      li->y.reserve(room);
    } catch (const std::exception&) {
      reuse_error("lin_interp_double_addp : Not enough resources to add a point", kSource, __LINE__);
      return -1;
    }
  }
  size_t pos = static_cast<size_t>(std::upper_bound(li->x.begin(), li->x.end(), x) - li->x.begin());
  li->x.insert(li->x.begin() + static_cast<std::ptrdiff_t>(pos), x);
  li->y.insert(li->y.begin() + static_cast<std::ptrdiff_t>(pos), y);
  return 0;
}

int lin_interp_double_getp(LIN_INTERP* li, int index, double* x, double* y) {
  if (!li) {
    reuse_error("lin_interp_double_getp : Not properly initialized", kSource, __LINE__);
    return -1;
  }
  if (index < 0 || static_cast<size_t>(index) >= li->x.size()) return -1;
  if (x) *x = li->x[static_cast<size_t>(index)];
  if (y) *y = li->y[static_cast<size_t>(index)];
  return 0;
}

int lin_interp_getp(LIN_INTERP* li, int index, double* x, double* y) { return lin_interp_double_getp(li, index, x, y); }

int lin_interp_count(const LIN_INTERP* li) { return li ? static_cast<int>(li->x.size()) : 0; }

int lin_interp_eval(LIN_INTERP* li, double x, double* y) {
  if (!li || li->x.size() < 2) {
    reuse_error("lin_interp : too little function points", kSource, __LINE__);
    return -1;
  }
  size_t n = li->x.size();
  // Segment [i, i + 1]: the first one below the first point, the last one above the last.
  size_t hi = static_cast<size_t>(std::upper_bound(li->x.begin(), li->x.end(), x) - li->x.begin());
  if (hi == 0) hi = 1;
  if (hi >= n) hi = n - 1;
  size_t lo = hi - 1;
  double dx = li->x[hi] - li->x[lo];
  if (std::fabs(dx) <= 1e-20) {
    reuse_error("lin_interp : not a function !!", kSource, __LINE__);
    return -1;
  }
  if (y) *y = li->y[lo] + (x - li->x[lo]) * (li->y[hi] - li->y[lo]) / dx;
  return 0;
}

LIN_INTERP* lin_interp_double_invert(LIN_INTERP* li, list_cmp_fn cmp) {
  LIN_INTERP* r = li ? lin_interp_double_new(static_cast<int>(li->x.size()), cmp) : nullptr;
  if (!r) {
    reuse_error("lin_interp_double : cannot create inverted object", kSource, __LINE__);
    return nullptr;
  }
  for (size_t i = 0; i < li->x.size(); ++i) lin_interp_double_addp(r, li->y[i], li->x[i]);
  return r;
}

void lin_interp_double_free(LIN_INTERP* li) { delete li; }

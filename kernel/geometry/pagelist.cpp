// Page lists of the job metadata.
#include "geometry/pagelist.h"

#include <cstring>

#include "containers/kheap.h"

namespace {

// The holder starts with a count of one, which belongs to the caller. The entry list is made
// first, so if the holder's allocation raises, the list must be deleted here, as nothing else
// refers to it yet.
PAGES* NewHolder(int element_size) {
  ELIST* entries = ELIST_new(element_size);
  PAGES* p = nullptr;
  try {
    p = static_cast<PAGES*>(KRN_calloc(sizeof(PAGES)));
  } catch (...) {
    ELIST_delete(&entries);
    throw;
  }
  p->entries = entries;
  p->refcount = 1;
  return p;
}

// Walks the cells in insertion order (first to last, also for a circular list).
template <typename Fn>
void EachCell(PAGES* list, Fn fn) {
  if (!list || !list->entries) return;
  // The cell is compared with the last one before next is followed, since in a circular list next
  // leads back to the first cell and the walk would not end.
  for (ELIST_cell* c = list->entries->first; c; c = c == list->entries->last ? nullptr : c->next)
    if (!fn(ELIST_element(c))) return;
}

// Lowers the count; true when it reached 0 (the caller frees the entries' parts, then this
// frees the list and the holder through FreeHolder).
bool Drop(PAGES* list) { return --list->refcount <= 0; }

// Frees the list and the holder only. Ink arrays must be freed before, because the entries that
// point to them go with the list. *list still holds the old address afterwards, so the callers
// clear it.
void FreeHolder(PAGES** list) {
  ELIST_delete(&(*list)->entries);
  KRN_free(*list, sizeof(PAGES));
}

// Both ends of a range count. With 1..4 appended before 3..6, page 3 gives the entry 1..4, because
// returning false stops the walk at the first match. The result points into the list and is not a
// copy.
template <typename Entry>
Entry* FindIn(PAGES* list, std::int32_t page) {
  Entry* found = nullptr;
  EachCell(list, [&](void* e) {
    auto* entry = static_cast<Entry*>(e);
    if (entry->first <= page && page <= entry->last) {
      found = entry;
      return false;
    }
    return true;
  });
  return found;
}

}  // namespace

PAGES* PAGELIST_init() { return NewHolder(sizeof(PAGERANGE_ENTRY)); }

PAGERANGE_ENTRY* PAGELIST_append(PAGES* list, std::int32_t first, std::int32_t last, const std::int32_t* inks,
                                 int count) {
  if (!list) return nullptr;
  // The ink array is made even when no inks are given, so every entry has one for the release to
  // free.
  PAGERANGE_ENTRY e{first, last, DA_new(sizeof(std::int32_t), 8)};
  if (inks && count > 0) DA_append(e.inks, inks, count);
  ELIST_cell* cell = nullptr;
  try {
    cell = ELIST_append(list->entries, &e);
  } catch (...) {
    // No entry holds the array when the append raises, so it is freed here before the error goes
    // on.
    DA_free(e.inks);
    throw;
  }
  return static_cast<PAGERANGE_ENTRY*>(ELIST_element(cell));
}

PAGERANGE_ENTRY* PAGELIST_find(PAGES* list, std::int32_t page) { return FindIn<PAGERANGE_ENTRY>(list, page); }

void PAGELIST_release(PAGES** list) {
  if (!list || !*list) return;
  if (Drop(*list)) {
    EachCell(*list, [](void* e) {
      DA_free(static_cast<PAGERANGE_ENTRY*>(e)->inks);
      return true;
    });
    FreeHolder(list);
  }
  *list = nullptr;
}

PAGES* PAGESIZE_init() { return NewHolder(sizeof(PAGESIZE_ENTRY)); }

PAGESIZE_ENTRY* PAGESIZE_append(PAGES* list, std::int32_t first, std::int32_t last, const PAGE_GEOMETRY* geometry) {
  if (!list) return nullptr;
  PAGESIZE_ENTRY e{};
  e.first = first;
  e.last = last;
  // Without a geometry all fifteen values stay zero from the initialisation above.
  if (geometry) std::memcpy(&e.geometry, geometry, sizeof e.geometry);
  return static_cast<PAGESIZE_ENTRY*>(ELIST_element(ELIST_append(list->entries, &e)));
}

PAGESIZE_ENTRY* PAGESIZE_find_entry(PAGES* list, std::int32_t page) { return FindIn<PAGESIZE_ENTRY>(list, page); }

PAGE_GEOMETRY* PAGESIZE_find(PAGES* list, std::int32_t page) {
  PAGESIZE_ENTRY* e = PAGESIZE_find_entry(list, page);
  return e ? &e->geometry : nullptr;
}

// Margins extend the box beyond the page, whose own corner is at 0,0. With hsize 600, left 10 and
// right 20, x runs from -10 to 620. The top margin is on the ymin side.
void PAGESIZE_box(const PAGE_GEOMETRY* g, PAGE_BOX* box) {
  box->xmin = static_cast<float>(-g->left);
  box->xmax = static_cast<float>(g->hsize + g->right);
  box->ymin = static_cast<float>(-g->top);
  box->ymax = static_cast<float>(g->vsize + g->bottom);
}

void PAGESIZE_trim_box(const PAGE_GEOMETRY* g, PAGE_BOX* box) {
  box->xmin = 0;
  box->ymin = 0;
  box->xmax = static_cast<float>(g->hsize);
  box->ymax = static_cast<float>(g->vsize);
}

void PAGESIZE_release(PAGES** list) {
  if (!list || !*list) return;
  // These entries own nothing further, so there is no walk over them before the list goes.
  if (Drop(*list)) FreeHolder(list);
  *list = nullptr;
}

// Each retain needs a release of the list's own kind: PAGESIZE_release on an ink list would leave
// the ink arrays allocated.
PAGES* PAGES_retain(PAGES* list) {
  if (list) ++list->refcount;
  return list;
}

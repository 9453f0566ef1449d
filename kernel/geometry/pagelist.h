// Page lists of the job metadata: which inks appear on a range of pages, and what size and
// margins a range of pages has. Both lists are shared, reference-counted holders of entries
// kept in insertion order; entries and their ink arrays belong to the list. A lookup takes
// the first entry (in insertion order) whose range holds the page; an entry with
// first > last holds no page.
#pragma once

#include <cstdint>

#include "containers/darray.h"
#include "containers/egenlist.h"

// The page geometry: fifteen 8-byte values, the first six the sizes and margins below; the
// rest are carried along unchanged.
struct PAGE_GEOMETRY {
  double vsize;   // "zrGr:vsize"
  double hsize;   // "zrGr:hsize"
  double top;     // "zrGr:margtop"
  double bottom;  // "zrGr:margbot"
  double left;    // "zrGr:margleft"
  double right;   // "zrGr:margright"
  double rest[9];
};
static_assert(sizeof(PAGE_GEOMETRY) == 120, "the page geometry is fifteen 8-byte values");

struct PAGERANGE_ENTRY {
  std::int32_t first;
  std::int32_t last;
  DA* inks;  // int32 ink numbers, owned
};

struct PAGESIZE_ENTRY {
  std::int32_t first;
  std::int32_t last;
  PAGE_GEOMETRY geometry;
};

// The holder of either list: reference count and the entries (ELIST of the entry records).
struct PAGES {
  std::int32_t refcount;
  ELIST* entries;
};

struct PAGE_BOX {
  float xmin, ymin, xmax, ymax;
};

// Page-range (ink) lists.
PAGES* PAGELIST_init();
// Appends pages first..last with a copy of the ink numbers (count of them; null for none).
PAGERANGE_ENTRY* PAGELIST_append(PAGES* list, std::int32_t first, std::int32_t last, const std::int32_t* inks,
                                 int count);
// The first entry holding page, or null.
PAGERANGE_ENTRY* PAGELIST_find(PAGES* list, std::int32_t page);
// Lowers the count; at 0 frees every entry with its ink array, and the holder. Clears *list.
void PAGELIST_release(PAGES** list);

// Page-size lists.
PAGES* PAGESIZE_init();
PAGESIZE_ENTRY* PAGESIZE_append(PAGES* list, std::int32_t first, std::int32_t last, const PAGE_GEOMETRY* geometry);
// The first entry holding page, or null; PAGESIZE_find gives its geometry.
PAGESIZE_ENTRY* PAGESIZE_find_entry(PAGES* list, std::int32_t page);
PAGE_GEOMETRY* PAGESIZE_find(PAGES* list, std::int32_t page);
// The page box with margins and the trim box (0 to the sizes).
void PAGESIZE_box(const PAGE_GEOMETRY* geometry, PAGE_BOX* box);
void PAGESIZE_trim_box(const PAGE_GEOMETRY* geometry, PAGE_BOX* box);
void PAGESIZE_release(PAGES** list);

// Either list: raises the count and answers the holder.
PAGES* PAGES_retain(PAGES* list);

// The job metadata's names for the same operations.
inline PAGES* PRT_new_ink_table() { return PAGELIST_init(); }
inline PAGES* PRT_new_geometry_table() { return PAGESIZE_init(); }
inline PAGERANGE_ENTRY* PRT_add_ink_range(PAGES* t, std::int32_t first, std::int32_t last, const std::int32_t* inks,
                                          int count) {
  return PAGELIST_append(t, first, last, inks, count);
}
inline PAGESIZE_ENTRY* PRT_add_geometry_range(PAGES* t, std::int32_t first, std::int32_t last, const PAGE_GEOMETRY* g) {
  return PAGESIZE_append(t, first, last, g);
}
inline PAGESIZE_ENTRY* PRT_find(PAGES* t, std::int32_t page) { return PAGESIZE_find_entry(t, page); }
inline PAGES* PRT_retain(PAGES* t) { return PAGES_retain(t); }
inline void PRT_release_ink_table(PAGES** t) { PAGELIST_release(t); }
inline void PRT_release_geometry_table(PAGES** t) { PAGESIZE_release(t); }

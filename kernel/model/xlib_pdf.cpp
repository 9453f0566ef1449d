// What the document information of a placed PDF adds to its placed file: the page tables and
// the settings.
#include <map>
#include <string>
#include <vector>

#include "containers/egenlist.h"
#include "geometry/pagelist.h"
#include "model/xlib.h"

void XLIB_clear_pdf_tables(OBJ* o) {
  XLIB* x = XLIB_of(o);
  PRT_release_ink_table(&x->page_ink_table);
  PRT_release_geometry_table(&x->page_geometry_table);
  NVL_free(&x->settings);
}

void XLIB_copy_pdf_tables(OBJ* to_object, OBJ* from_object) {
  if (!to_object || !from_object || to_object == from_object) return;
  XLIB* to = XLIB_of(to_object);
  const XLIB* from = XLIB_of(from_object);
  XLIB_clear_pdf_tables(to_object);
  to->page_ink_table = from->page_ink_table ? PRT_retain(from->page_ink_table) : nullptr;
  to->page_geometry_table = from->page_geometry_table ? PRT_retain(from->page_geometry_table) : nullptr;
  to->settings = NVL_copy(from->settings);
  to->user_unit = from->user_unit;
  to->drumvex_version = from->drumvex_version;
}

void XLIB_take_page_ink_table(OBJ* o) {
  XLIB* x = XLIB_of(o);
  if (!x->page_ink_table || !x->page_numbers || x->page_count <= 0) return;
  // The table's pages are 0-based page indices; the placed file's per-page inks are keyed by
  // the printed page number. The first entry holding a page gives its inks; a page the table
  // does not hold keeps every ink.
  std::map<int, bool> done;
  for (std::int32_t index = 0; index < x->page_count; ++index) {
    PAGERANGE_ENTRY* e = PAGELIST_find(x->page_ink_table, index);
    const int page = x->page_numbers[index];
    if (!e || done[page]) continue;
    done[page] = true;
    std::vector<int> numbers;
    const int count = e->inks ? DA_count(e->inks) : 0;
    for (int k = 0; k < count; ++k) {
      const std::int32_t n = *static_cast<std::int32_t*>(DA_at(e->inks, k));
      if (n >= 1 && n <= x->ink_count) numbers.push_back(n);
    }
    XLIB_set_page_inks(o, page, static_cast<int>(numbers.size()), numbers.data());
  }
}

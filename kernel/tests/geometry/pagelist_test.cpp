// Page lists of the job metadata: range lookups in insertion order, the page boxes, and the
// shared holders' reference counts (the sanitizer's leak check sees what a release keeps).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "containers/darray.h"
#include "containers/kheap.h"
#include "geometry/pagelist.h"

namespace {

PAGE_GEOMETRY Geometry(double v, double h, double t, double b, double l, double r) {
  PAGE_GEOMETRY g{};
  g.vsize = v;
  g.hsize = h;
  g.top = t;
  g.bottom = b;
  g.left = l;
  g.right = r;
  g.rest[8] = 42;  // carried along
  return g;
}

TEST(PageLists, SizeLookupsTakeTheFirstRangeHoldingThePage) {
  PAGES* list = PAGESIZE_init();
  EXPECT_EQ(list->refcount, 1);
  const PAGE_GEOMETRY a = Geometry(297, 210, 1, 2, 3, 4);
  const PAGE_GEOMETRY b = Geometry(420, 297, 0, 0, 0, 0);
  const PAGE_GEOMETRY c = Geometry(100, 100, 0, 0, 0, 0);
  PAGESIZE_ENTRY* first = PAGESIZE_append(list, 1, 10, &a);
  PAGESIZE_append(list, 5, 20, &b);   // overlaps the first
  PAGESIZE_append(list, 30, 25, &c);  // first > last: holds no page
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->first, 1);
  const struct {
    int page;
    const PAGE_GEOMETRY* expected;
  } cases[] = {{0, nullptr},  {1, &a},       {7, &a},       {10, &a},      {11, &b},     {20, &b},
               {21, nullptr}, {25, nullptr}, {27, nullptr}, {30, nullptr}, {-1, nullptr}};
  for (const auto& k : cases) {
    const PAGE_GEOMETRY* g = PAGESIZE_find(list, k.page);
    if (!k.expected) {
      EXPECT_EQ(g, nullptr) << k.page;
      EXPECT_EQ(PRT_find(list, k.page), nullptr) << k.page;
      continue;
    }
    ASSERT_NE(g, nullptr) << k.page;
    EXPECT_EQ(g->vsize, k.expected->vsize) << k.page;
    EXPECT_EQ(g->rest[8], 42);
    EXPECT_EQ(&PRT_find(list, k.page)->geometry, g);
  }
  EXPECT_EQ(PAGESIZE_find(nullptr, 1), nullptr);

  PAGE_BOX box;
  PAGESIZE_box(PAGESIZE_find(list, 1), &box);
  EXPECT_FLOAT_EQ(box.xmin, -3);
  EXPECT_FLOAT_EQ(box.xmax, 214);
  EXPECT_FLOAT_EQ(box.ymin, -1);
  EXPECT_FLOAT_EQ(box.ymax, 299);
  PAGESIZE_trim_box(PAGESIZE_find(list, 1), &box);
  EXPECT_FLOAT_EQ(box.xmin, 0);
  EXPECT_FLOAT_EQ(box.ymin, 0);
  EXPECT_FLOAT_EQ(box.xmax, 210);
  EXPECT_FLOAT_EQ(box.ymax, 297);
  PAGESIZE_release(&list);
  EXPECT_EQ(list, nullptr);
}

TEST(PageLists, InkRangesCopyTheirInksAndShareByCount) {
  PAGES* list = PRT_new_ink_table();
  std::vector<int32_t> inks = {0, 3, 7};
  PAGERANGE_ENTRY* e = PRT_add_ink_range(list, 2, 4, inks.data(), 3);
  inks[1] = 99;  // the entry holds its own copy
  ASSERT_EQ(DA_count(e->inks), 3);
  EXPECT_EQ(static_cast<int32_t*>(DA_data(e->inks))[1], 3);
  PAGELIST_append(list, 5, 5, nullptr, 0);
  EXPECT_EQ(DA_count(PAGELIST_find(list, 5)->inks), 0);
  EXPECT_EQ(PAGELIST_find(list, 3), e);
  EXPECT_EQ(PAGELIST_find(list, 6), nullptr);

  // After one retain the first release keeps the list and the second frees it.
  PAGES* shared = PRT_retain(list);
  EXPECT_EQ(shared, list);
  EXPECT_EQ(list->refcount, 2);
  PAGES* mine = list;
  PAGELIST_release(&mine);
  EXPECT_EQ(mine, nullptr);
  EXPECT_EQ(shared->refcount, 1);
  EXPECT_EQ(PAGELIST_find(shared, 3), e);
  PRT_release_ink_table(&shared);
  EXPECT_EQ(shared, nullptr);

  PAGES* sizes = PRT_new_geometry_table();
  PAGES_retain(sizes);
  PAGES* other = sizes;
  PRT_release_geometry_table(&other);
  EXPECT_EQ(sizes->refcount, 1);
  PAGESIZE_release(&sizes);
}

// A failed allocation while an entry is appended raises 4197 and loses nothing already held.
TEST(PageLists, AllocationFailureRaisesAndKeepsTheList) {
  PAGES* list = PAGELIST_init();
  const int32_t inks[2] = {1, 2};
  PAGELIST_append(list, 1, 1, inks, 2);
  bool raised = false;
  for (long budget = 0; budget < 4 && !raised; ++budget) {
    KRN_set_alloc_budget(budget);
    try {
      PAGELIST_append(list, 2, 2, inks, 2);
    } catch (...) {
      raised = true;
    }
    KRN_set_alloc_budget(-1);
  }
  EXPECT_TRUE(raised);
  EXPECT_NE(PAGELIST_find(list, 1), nullptr);
  PAGELIST_release(&list);
}

}  // namespace

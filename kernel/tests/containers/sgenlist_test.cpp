// Generic lists and pointer lists.
#include "containers/sgenlist.h"

#include <vector>

#include "kernel_test_util.h"

namespace {

struct Item {
  // Has to stay the first member: the tests cast between Item and SGL_link pointers, which works
  // only while the link is at offset 0.
  SGL_link link;
  int value;
};

std::vector<int> Forward(SGL* list) {
  std::vector<int> out;
  SGL_iterator it;
  SGL_iter_first(&it, list);
  void* e;
  while (SGL_iter_next(&it, &e)) out.push_back(static_cast<Item*>(e)->value);
  return out;
}

// Only the starting call differs from Forward: SGL_iter_last sets the direction, and SGL_iter_next
// then follows it.
std::vector<int> Backward(SGL* list) {
  std::vector<int> out;
  SGL_iterator it;
  SGL_iter_last(&it, list);
  void* e;
  while (SGL_iter_next(&it, &e)) out.push_back(static_cast<Item*>(e)->value);
  return out;
}

void FreeItem(void** e) {
  delete static_cast<Item*>(*e);
  *e = nullptr;
}
// The links start out null because SGL_copy joins the new items itself. The copy owns them, so it
// has to be emptied with FreeItem.
void* CopyItem(void* e) { return new Item{{nullptr, nullptr}, static_cast<Item*>(e)->value}; }
int Odd(void* e) { return static_cast<Item*>(e)->value % 2; }
int Never(void*) { return 0; }

TEST(GenericList, LinearInsertRemoveAndIterate) {
  SGL* list = SGL_new();
  std::vector<int> none;
  EXPECT_EQ(Forward(list), none);
  // These items live on the stack, so the list must never delete them. They are unlinked one by
  // one until SGL_free accepts the empty list.
  Item a{{}, 1}, b{{}, 2}, c{{}, 3}, d{{}, 4};
  SGL_append(list, &b);
  SGL_prepend(list, &a);
  // The list grows as 2, then 1 2, then 1 2 4, and the last insertion puts 3 before 4.
  SGL_insert_after(list, &b, &d);
  SGL_insert_before(list, &d, &c);
  EXPECT_EQ(Forward(list), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(Backward(list), (std::vector<int>{4, 3, 2, 1}));
  EXPECT_EQ(list->count, 4u);
  SGL_reverse(list);
  EXPECT_EQ(Forward(list), (std::vector<int>{4, 3, 2, 1}));
  SGL_reverse(list);
  // The removals cover each position in turn: 2 from the middle, 1 from the front, 4 from the
  // back, and 3 as the sole element.
  SGL_remove(list, &b);
  EXPECT_EQ(b.link.previous, nullptr);
  EXPECT_EQ(b.link.next, nullptr);
  SGL_remove(list, &a);
  SGL_remove(list, &d);
  EXPECT_EQ(Forward(list), (std::vector<int>{3}));
  SGL_remove(list, &c);
  EXPECT_EQ(list->first, nullptr);
  EXPECT_EQ(list->last, nullptr);
  EXPECT_EQ(list->count, 0u);
  SGL_free(&list);
  EXPECT_EQ(list, nullptr);
}

TEST(GenericList, CircularListsIterateOnceAndCopyAsRings) {
  SGL* list = SGL_new();
  SGL_make_circular(list);
  Item* a = new Item{{}, 1};
  SGL_append(list, a);
  EXPECT_EQ(a->link.next, &a->link);
  EXPECT_EQ(a->link.previous, &a->link);
  SGL_append(list, new Item{{}, 2});
  SGL_append(list, new Item{{}, 3});
  EXPECT_EQ(Forward(list), (std::vector<int>{1, 2, 3}));
  // Moving the start of a ring only rotates it: 1 2 3 starting at 3 reads 3 1 2, with no element
  // relinked or lost.
  SGL_set_first(list, static_cast<Item*>(list->last));
  EXPECT_EQ(Forward(list), (std::vector<int>{3, 1, 2}));
  // The element after the first, here the one with value 1. The detour through void* is needed
  // because static_cast does not convert between unrelated pointer types.
  Item* middle = static_cast<Item*>(static_cast<void*>(static_cast<SGL_link*>(list->first)->next));
  SGL_remove(list, middle);
  delete middle;
  EXPECT_EQ(Forward(list), (std::vector<int>{3, 2}));
  EXPECT_EQ(static_cast<SGL_link*>(list->last)->next, list->first);
  SGL* copy = SGL_copy(list, &CopyItem);
  EXPECT_EQ(copy->circular, 1);
  EXPECT_EQ(copy->count, 2u);
  EXPECT_EQ(Forward(copy), (std::vector<int>{3, 2}));
  SGL_clear(copy, &FreeItem);
  EXPECT_EQ(copy->circular, 0);
  SGL_free(&copy);
  Item foreign{{}, 9};
  EXPECT_EQ(RaisedCode([&] { SGL_set_first(list, &foreign); }), kLWQ_ErrorAssertion);
  // The refused call leaves both the list and the pointer intact, so SGL_delete can still free the
  // remaining items and the list.
  EXPECT_EQ(RaisedCode([&] { SGL_free(&list); }), kLWQ_ErrorAssertion);  // not empty
  SGL_delete(&list, &FreeItem);
  EXPECT_EQ(list, nullptr);
}

TEST(GenericList, ConcatFiltersAndRanges) {
  SGL* a = SGL_new();
  SGL* b = SGL_new();
  Item items[5] = {{{}, 1}, {{}, 2}, {{}, 3}, {{}, 4}, {{}, 5}};
  SGL_append(a, &items[0]);
  SGL_append(a, &items[1]);
  SGL* empty = SGL_new();
  // Concatenation consumes the second list and nulls its pointer even when nothing moves. The
  // result is the first element moved, or null if there was none.
  EXPECT_EQ(SGL_concat(a, &empty), nullptr);
  EXPECT_EQ(empty, nullptr);
  EXPECT_EQ(a->count, 2u);
  for (int i = 2; i < 5; ++i) SGL_append(b, &items[i]);
  EXPECT_EQ(SGL_concat(a, &b), &items[2]);
  EXPECT_EQ(Forward(a), (std::vector<int>{1, 2, 3, 4, 5}));
  SGL_iterator it;
  SGL_iter_first(&it, a);
  // Set after SGL_iter_first, which prepares the iterator. The filter also applies to the starting
  // element, as the next check shows by running to the end without a match.
  it.filter = &Odd;
  std::vector<int> odd;
  void* e;
  while (SGL_iter_next(&it, &e)) odd.push_back(static_cast<Item*>(e)->value);
  EXPECT_EQ(odd, (std::vector<int>{1, 3, 5}));
  SGL_iter_first(&it, a);
  it.filter = &Never;
  EXPECT_EQ(SGL_iter_next(&it, &e), 0);
  EXPECT_EQ(it.next, nullptr);
  // Both ends are included, and the final 0 walks backwards, from 4 to 2. The Never filter left in
  // the iterator must be dropped here, or nothing would come out.
  SGL_iter_range(&it, &items[3], &items[1], 0);
  std::vector<int> range;
  while (SGL_iter_next(&it, &e)) range.push_back(static_cast<Item*>(e)->value);
  EXPECT_EQ(range, (std::vector<int>{4, 3, 2}));
  // The list header plus what the callback reports per element: 5 items of 10 bytes give 50.
  EXPECT_EQ(SGL_mem_size(a, [](void*) { return 10L; }), long(sizeof(SGL)) + 50);
  // Only nulls the pointer, since the items belong to the array above. SGL_free needs the list
  // emptied first.
  SGL_clear(a, [](void** e) { *e = nullptr; });
  SGL_free(&a);
}

TEST(PointerList, CellsFindCopyAndClear) {
  SGL* list = SGL_new_ptrlist();
  int x = 1, y = 2;
  SGL_ptrcell* first = SGL_add_ptr(list, &x);
  SGL_add_ptr(list, &y);
  SGL_prepend_ptr(list, &y);
  SGL_ptrcell* found;
  ASSERT_EQ(SGL_find_ptr(list, &y, &found), 1);
  EXPECT_EQ(found, list->first);  // nearest the front
  EXPECT_EQ(SGL_find_ptr(list, nullptr, &found), 0);
  EXPECT_EQ(found, nullptr);
  // Copied while the list still holds y, x, y, so the copy keeps three cells after x is removed
  // from the original. That is the 3 counted below.
  SGL* copy = SGL_copy_ptrlist(list);
  SGL_remove_ptrcell(list, first);
  std::vector<void*> held;
  SGL_iterator it;
  SGL_iter_first(&it, list);
  void* p;
  while (SGL_next_ptr(&it, &p)) held.push_back(p);
  EXPECT_EQ(held, (std::vector<void*>{&y, &y}));
  int cleared = 0;
  // A lambda that captures nothing can become a plain function pointer. It may still use a static,
  // so the count is reached through this pointer.
  static int* counter;
  counter = &cleared;
  SGL_delete_ptrlist_with(&copy, [](void** held) {
    ++*counter;
    *held = nullptr;
  });
  EXPECT_EQ(cleared, 3);
  SGL_free_ptrlist(&list);
  SGL_free_ptrlist(&list);  // null accepted
  EXPECT_EQ(list, nullptr);
}

// A filtered pointer list holds the pointers that pass, in order; the list filtered stays.
TEST(PointerList, FilterKeepsThePassingPointersInOrder) {
  int values[5] = {1, 2, 3, 4, 5};
  SGL* list = SGL_new_ptrlist();
  for (int& v : values) SGL_add_ptr(list, &v);
  auto even = [](const void* p) { return *static_cast<const int*>(p) % 2 == 0 ? 1 : 0; };
  SGL* passed = SGL_filter_list(list, even);
  std::vector<int> got;
  SGL_each_ptr<int>(passed, [&](int* p) { got.push_back(*p); });
  EXPECT_EQ(got, (std::vector<int>{2, 4}));
  EXPECT_EQ(SGL_count(list), 5);
  // A null predicate lets every pointer pass, and a null list below gives an empty list rather
  // than null, so both results must be freed.
  SGL* all = SGL_filter_list(list, nullptr);
  EXPECT_EQ(SGL_count(all), 5);
  SGL* none = SGL_filter_list(nullptr, even);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(SGL_count(none), 0);
  SGL_free_ptrlist(&passed);
  SGL_free_ptrlist(&all);
  SGL_free_ptrlist(&none);
  SGL_free_ptrlist(&list);
}

TEST(GenericList, FailedAllocationsRaise4197) {
  EXPECT_EQ(RaisedWithHeapBudget(0, [] { SGL_new(); }), kLWQ_ErrorAllocation);
  SGL* list = SGL_new_ptrlist();
  int x = 0;
  EXPECT_EQ(RaisedWithHeapBudget(0, [&] { SGL_add_ptr(list, &x); }), kLWQ_ErrorAllocation);
  // The failed cell must not be counted or linked, so the list is still empty and can be freed
  // normally.
  EXPECT_EQ(list->count, 0u);
  SGL_free_ptrlist(&list);
}

}  // namespace

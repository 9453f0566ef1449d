// Dynamic arrays, growable vectors and index arrays.
#include "containers/darray.h"

#include <cstring>
#include <string>
#include <vector>

#include "kernel_test_util.h"

namespace {

// Copies the counted elements into a vector, so a comparison covers count, order and values but no
// spare capacity. The array must hold ints, as nothing here checks the element size.
std::vector<int> Ints(const DA* a) {
  const int* p = static_cast<const int*>(DA_data(a));
  return std::vector<int>(p, p + DA_count(a));
}

// The array starts empty and takes all values in one append; the caller must release it with
// DA_free.
DA* IntArray(std::vector<int> values) {
  DA* a = DA_new(sizeof(int), 4);
  DA_append(a, values.data(), static_cast<int>(values.size()));
  return a;
}

TEST(DynamicArray, GrowthInStepsWithZeroedRoom) {
  DA* a = DA_new(sizeof(int), 4);
  const int seven = 7;
  // Index 10 needs 11 elements, and capacity grows in steps of 4, so it becomes 12. The skipped
  // elements 0 to 9 must read as zero.
  DA_set(a, 10, &seven);
  EXPECT_EQ(a->capacity, 12);
  EXPECT_EQ(DA_count(a), 11);
  std::vector<int> expected(11, 0);
  expected[10] = 7;
  EXPECT_EQ(Ints(a), expected);
  // A null source clears the element and leaves the count alone.
  DA_set(a, 10, nullptr);
  EXPECT_EQ(Ints(a)[10], 0);
  // The size follows capacity, not count: 12 ints of 4 bytes are 48, although only 11 are in use.
  EXPECT_EQ(DA_alloc_size(a), 48);
  EXPECT_EQ(DA_mem_size(a), long(sizeof(DA)) + 48);
  EXPECT_EQ(DA_alloc_size(nullptr), 0);
  // Truncating can only shorten, so 20 leaves the 11 elements as they are.
  DA_truncate(a, 20);
  EXPECT_EQ(DA_count(a), 11);
  DA_truncate(a, 3);
  EXPECT_EQ(DA_count(a), 3);
  DA* copy = DA_copy(a);
  EXPECT_EQ(Ints(copy), Ints(a));
  DA_free(copy);
  DA_free(a);
  DA_free(nullptr);
}

TEST(DynamicArray, InsertRemoveReverseRotate) {
  DA* a = IntArray({1, 2});
  const int added[] = {8, 9};
  // The array holds 2 elements, so indices 2 to 4 are filled with zeros and the count becomes 5 +
  // 2 = 7.
  DA_insert(a, 5, added, 2);  // beyond the count
  EXPECT_EQ(Ints(a), (std::vector<int>{1, 2, 0, 0, 0, 8, 9}));
  DA_insert(a, 1, added, 2);
  EXPECT_EQ(Ints(a), (std::vector<int>{1, 8, 9, 2, 0, 0, 0, 8, 9}));
  // Takes out four elements from index 3 on, which are 2, 0, 0, 0.
  DA_remove(a, 3, 4);
  EXPECT_EQ(Ints(a), (std::vector<int>{1, 8, 9, 8, 9}));
  DA_reverse(a);
  EXPECT_EQ(Ints(a), (std::vector<int>{9, 8, 9, 8, 1}));
  DA_free(a);
  // Rotation goes to the left and k counts modulo the length: with five elements, 6 acts as 1 and
  // 10 as 0.
  const struct {
    int k;
    std::vector<int> expected;
  } rotations[] = {{0, {1, 2, 3, 4, 5}}, {5, {1, 2, 3, 4, 5}}, {10, {1, 2, 3, 4, 5}}, {1, {2, 3, 4, 5, 1}},
                   {6, {2, 3, 4, 5, 1}}, {4, {5, 1, 2, 3, 4}}, {2, {3, 4, 5, 1, 2}}};
  for (const auto& r : rotations) {
    DA* b = IntArray({1, 2, 3, 4, 5});
    DA_rotate(b, r.k);
    EXPECT_EQ(Ints(b), r.expected) << r.k;
    DA_free(b);
  }
}

TEST(DynamicArray, TerminatedText) {
  DA* text = DA_new(1, 16);
  DA_append(text, "abc", 3);
  // The terminating zero is written behind the text without being counted, so the count stays 3.
  EXPECT_STREQ(DA_terminate(text), "abc");
  EXPECT_EQ(DA_count(text), 3);
  DA_free(text);
}

TEST(IndexArray, FollowsPointEdits) {
  // Each index i becomes (i - k) modulo n and the result is in ascending order again: 0, 1, 3 with
  // k = 2 and n = 5 give 3, 4, 1, stored as 1, 3, 4.
  const struct {
    std::vector<int> in;
    int k, n;
    std::vector<int> out;
  } rotations[] = {{{0, 1, 3}, 2, 5, {1, 3, 4}}, {{3, 4}, 2, 5, {1, 2}}, {{0, 1}, 2, 5, {3, 4}}};
  for (const auto& r : rotations) {
    DA* a = IntArray(r.in);
    DA_index_rotate(a, r.k, r.n);
    EXPECT_EQ(Ints(a), r.out);
    DA_free(a);
  }
  DA* a = IntArray({1, 4, 6});
  // Removing point 4 drops its own entry and lowers 6 to 5. Point 5 below is not listed, so there
  // only the 6 moves down.
  DA_index_remove(a, 4);
  EXPECT_EQ(Ints(a), (std::vector<int>{1, 5}));
  DA_free(a);
  a = IntArray({1, 4, 6});
  DA_index_remove(a, 5);
  EXPECT_EQ(Ints(a), (std::vector<int>{1, 4, 5}));
  // Entries from 4 upwards rise by one, as after a point inserted at 4; the 1 lies below and
  // stays.
  DA_index_shift_up(a, 4);
  EXPECT_EQ(Ints(a), (std::vector<int>{1, 5, 6}));
  // Index i becomes 8 - 1 - i, so 1, 5, 6 give 6, 2, 1, which are put back in ascending order.
  DA_index_mirror(a, 8);
  EXPECT_EQ(Ints(a), (std::vector<int>{1, 2, 6}));
  DA_free(a);
}

TEST(GrowableVector, GrowCopyAndRotateOnlyWhenClosed) {
  VEC v;
  // A step of 0 is replaced by 10. The second append then outgrows the single element and takes
  // capacity to 1 + 10 = 11.
  VEC_init(&v, sizeof(int), 0);
  EXPECT_EQ(v.capacity, 1);
  EXPECT_EQ(v.step, 10);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(VEC_append(&v, &i), i);
  EXPECT_EQ(v.capacity, 11);
  const int minus = -1;
  VEC_insert(&v, 0, &minus);
  // After the insertion the values are -1, 0, 1, 2, 3, 4, so index 3 holds the 2.
  VEC_remove(&v, 3);
  auto values = [&v] {
    const int* p = static_cast<const int*>(v.block);
    return std::vector<int>(p, p + v.count);
  };
  EXPECT_EQ(values(), (std::vector<int>{-1, 0, 1, 3, 4}));
  VEC_rotate(&v, 2);
  EXPECT_EQ(values(), (std::vector<int>{-1, 0, 1, 3, 4}));  // open: unchanged
  VEC_set_closed(&v);
  VEC_rotate(&v, 2);
  EXPECT_EQ(values(), (std::vector<int>{1, 3, 4, -1, 0}));
  VEC_reverse(&v);
  EXPECT_EQ(values(), (std::vector<int>{0, -1, 4, 3, 1}));
  VEC w;
  VEC_init(&w, sizeof(int), 1);
  VEC_copy(&w, &v);
  EXPECT_EQ(w.count, 5);
  // The copy makes room for the five elements in use, not for the 11 that v has allocated.
  EXPECT_EQ(w.capacity, 5);
  EXPECT_EQ(w.closed, 1);
  EXPECT_EQ(std::memcmp(w.block, v.block, 5 * sizeof(int)), 0);
  VEC_release(&w);
  VEC_release(&v);
  EXPECT_EQ(v.capacity, 0);
}

TEST(DynamicArray, FailedAllocationsRaise4197) {
  EXPECT_EQ(RaisedWithHeapBudget(0, [] { DA_new(4, 4); }), kLWQ_ErrorAllocation);
  DA* a = DA_new(4, 4);
  EXPECT_EQ(RaisedWithHeapBudget(0, [&] { DA_grow(a, 100); }), kLWQ_ErrorAllocation);
  EXPECT_EQ(a->capacity, 0);  // unchanged
  // Three elements give the copy a block to allocate besides its record, so a budget of 1 fails
  // after the record exists.
  DA_set_count(a, 3);
  EXPECT_EQ(RaisedWithHeapBudget(1, [&] { DA_copy(a); }), kLWQ_ErrorAllocation);  // record freed again
  EXPECT_EQ(RaisedCode([&] { DA_grow(a, 0x7FFFFFFF); }), kLWQ_ErrorAllocation);  // too large to represent
  DA_free(a);
  VEC v;
  EXPECT_EQ(RaisedWithHeapBudget(0, [&] { VEC_init(&v, 8, 4); }), kLWQ_ErrorAllocation);
}

}  // namespace

// Pointer hash tables, id maps and pointer look-up tables.
#include "containers/plut.h"

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "kernel_test_util.h"

namespace {

// Turns small numbers into keys and values; the tables compare and store such pointers, and the
// tests never dereference them.
void* P(std::uintptr_t v) { return reinterpret_cast<void*>(v); }

TEST(PointerHashTable, SizingAndShift) {
  // The size is the smallest power of two that reaches the minimum, but at least 8: 9 gives 16 and
  // 1024 stays. A shift of 40 is reduced to 28 for 16 slots.
  const struct {
    int min, shift, size, effective;
  } cases[] = {{0, 4, 8, 4}, {5, 4, 8, 4}, {9, 4, 16, 4}, {16, 40, 16, 28}, {1024, 5, 1024, 5}};
  for (const auto& c : cases) {
    PHT* t = PHT_new(c.min, c.shift);
    EXPECT_EQ(t->size, c.size) << c.min;
    EXPECT_EQ(t->shift, c.effective) << c.min;
    // The integer division gives 7 for 8 slots, 14 for 16 and 896 for 1024.
    EXPECT_EQ(t->grow_at, c.size * 7 / 8);
    EXPECT_EQ(PHT_lookup(t, P(8)), nullptr);
    EXPECT_EQ(PHT_lookup(t, nullptr), nullptr);
    PHT_iterator it;
    PHT_iter_init(&it, t);
    EXPECT_EQ(it.slot, t->size);
    EXPECT_EQ(PHT_iter_next(&it, nullptr, nullptr), 0);
    PHT_delete(&t);
    EXPECT_EQ(t, nullptr);
  }
}

TEST(PointerHashTable, GrowsAtSevenEighthsAndShrinksBelowAQuarter) {
  PHT* t = PHT_new(8, 0);
  // A null key is not stored, and the count stays 0.
  EXPECT_EQ(PHT_insert(t, nullptr, P(1)), nullptr);
  EXPECT_EQ(t->count, 0);
  for (std::uintptr_t k = 1; k <= 7; ++k) PHT_insert(t, P(k), P(k * 10));
  EXPECT_EQ(t->size, 8);
  // Seven keys are the limit for 8 slots, so the eighth doubles the table.
  PHT_insert(t, P(8), P(80));
  EXPECT_EQ(t->size, 16);
  EXPECT_EQ(t->shrink_at, 4);
  // Eight keys less five leave three. That is below shrink_at, 16 / 4 = 4, so the table halves.
  for (std::uintptr_t k = 1; k <= 5; ++k) PHT_remove(t, P(k));
  EXPECT_EQ(t->size, 8);  // three keys left: below a quarter of 16
  EXPECT_EQ(t->count, 3);
  PHT_remove(t, P(6));
  PHT_remove(t, P(7));
  EXPECT_EQ(t->size, 8);  // never below the minimum
  EXPECT_EQ(PHT_lookup(t, P(8)), P(80));
  PHT_delete(&t);
}

TEST(PointerHashTable, RemovalInsideACollidingRunKeepsTheOthersFindable) {
  // Seven keys stay far below the limit of 64 * 7 / 8 = 56, so no growth rearranges the runs.
  PHT* t = PHT_new(64, 0);
  // Keys 64 apart share a home slot; key 1 sits between runs.
  const std::uintptr_t keys[] = {64, 128, 192, 1, 256, 65, 320};
  for (std::uintptr_t k : keys) PHT_insert(t, P(k), P(k + 1));
  // A plain gap in place of 128 could end the search for 192, 256 or 320 too early; removal must
  // keep them reachable.
  PHT_remove(t, P(128));
  PHT_remove(t, P(1));
  for (std::uintptr_t k : keys) {
    if (k == 128 || k == 1) {
      EXPECT_EQ(PHT_lookup(t, P(k)), nullptr);
    } else {
      EXPECT_EQ(PHT_lookup(t, P(k)), P(k + 1)) << k;
    }
  }
  // With a last argument of 0 a missing key gives -1; with 1 it is given a slot, and the key is
  // already written there.
  EXPECT_EQ(PHT_find_slot(t, P(999), 0), -1);
  const int slot = PHT_find_slot(t, P(999), 1);
  EXPECT_EQ(t->keys[slot], P(999));
  PHT_delete(&t);
}

TEST(PointerHashTable, AgreesWithUnorderedMapOverAMillionRandomOperations) {
  PHT* t = PHT_new(0, 4);
  std::unordered_map<void*, void*> reference;
  std::mt19937_64 random(47);
  // Keys are aligned like records (16 bytes) from a range small enough to collide often.
  std::uniform_int_distribution<std::uintptr_t> key(1, 50000);
  // Of ten equally likely values, 0 to 4 insert or overwrite, 5 to 7 remove, and 8 and 9 look up.
  std::uniform_int_distribution<int> op(0, 9);
  for (int i = 0; i < 1000000; ++i) {
    void* k = P(key(random) * 16);
    const int o = op(random);
    if (o < 5) {
      // The added 1 keeps the value from being null, so a null result of a lookup can only mean an
      // absent key.
      void* v = P(static_cast<std::uintptr_t>(i) + 1);
      PHT_insert(t, k, v);
      reference[k] = v;
    } else if (o < 8) {
      PHT_remove(t, k);
      reference.erase(k);
    } else {
      auto found = reference.find(k);
      ASSERT_EQ(PHT_lookup(t, k), found == reference.end() ? nullptr : found->second) << i;
    }
    // Checked after every operation, so an overwrite counted twice or a removal not counted shows
    // at once.
    ASSERT_EQ(static_cast<size_t>(t->count), reference.size()) << i;
  }
  PHT_iterator it;
  PHT_iter_init(&it, t);
  void *k, *v;
  size_t seen = 0;
  while (PHT_iter_next(&it, &k, &v)) {
    // at() throws for a key the reference lacks; together with the count of visits below, this
    // shows that no entry is missing or repeated.
    ASSERT_EQ(reference.at(k), v);
    ++seen;
  }
  EXPECT_EQ(seen, reference.size());
  PHT_delete(&t);
}

TEST(IdMap, CacheInFrontOfTheTable) {
  IDMAP* m = IDMAP_new();
  int a = 0, b = 0;
  IDMAP_set(m, 1, &a);
  IDMAP_set(m, 2, &b);
  // Id 2 was set last and holds the cache, so id 1 has to be found in the table behind it.
  EXPECT_EQ(IDMAP_get(m, 1), &a);
  EXPECT_EQ(IDMAP_get(m, 2), &b);
  IDMAP_remove(m, 2);
  EXPECT_EQ(IDMAP_get(m, 2), nullptr);
  IDMAP_set(m, 1, &b);  // nothing cached: (1, a) stays in the table, the cache holds (1, b)
  IDMAP_set(m, 3, &a);  // (1, b) replaces (1, a) in the table
  EXPECT_EQ(IDMAP_get(m, 1), &b);
  // Id 1 is in the table by now and id 3 in the cache, so the removal has to reach past the cache.
  IDMAP_remove(m, 1);
  EXPECT_EQ(IDMAP_get(m, 1), nullptr);
  // Static, because a lambda without captures can use it and still convert to a plain function
  // pointer. It is set to 0 separately so that a repeated run starts afresh.
  static int freed;
  freed = 0;
  IDMAP_delete(&m, [](void** v) {
    ++freed;
    *v = nullptr;
  });
  EXPECT_EQ(freed, 1);  // only (3, a) in the cache
  EXPECT_EQ(m, nullptr);
}

TEST(PointerLookUpTable, ArrayAndHashedForms) {
  PTRLUT* t = PTRLUT_new();
  int a = 0, b = 0, c = 0;
  // Numbers start at 1, which leaves 0 free to mean that a record is absent.
  EXPECT_EQ(PTRLUT_add(t, &a), 1);
  EXPECT_EQ(PTRLUT_add(t, &b), 2);
  EXPECT_EQ(PTRLUT_find(t, &c), 0);
  EXPECT_EQ(PTRLUT_get(t, 0), nullptr);
  EXPECT_EQ(PTRLUT_get(t, 2), &b);
  EXPECT_EQ(PTRLUT_get(t, 3), nullptr);
  PTRLUT_set(t, &c, 5);  // beyond the count: allowed
  EXPECT_EQ(PTRLUT_get(t, 5), &c);
  EXPECT_EQ(PTRLUT_get(t, 4), nullptr);
  // Entry 1 holds a, and this table does not allow overwriting, so a different record raises.
  EXPECT_EQ(RaisedCode([&] { PTRLUT_set(t, &c, 1); }), kLWQ_ErrorAssertion);
  EXPECT_EQ(RaisedCode([&] { PTRLUT_set(t, &c, 4); }), kLWQ_ErrorAssertion);  // a null entry differs too
  PTRLUT_set(t, &a, 1);                                                       // the same record: allowed
  // PTRLUT_get gives null for an empty entry; the checked form raises for that as well as for a
  // number beyond the end.
  EXPECT_EQ(RaisedCode([&] { PTRLUT_get_checked(t, 4); }), kLWQ_ErrorMissingRecord);
  EXPECT_EQ(RaisedCode([&] { PTRLUT_get_checked(t, 6); }), kLWQ_ErrorMissingRecord);
  EXPECT_EQ(PTRLUT_get_checked(t, 2), &b);
  PTRLUT_remove(t, &b);
  EXPECT_EQ(PTRLUT_get(t, 2), nullptr);
  // Removing b empties entry 2 but moves nothing, so c keeps its number 5.
  EXPECT_EQ(PTRLUT_index(t, &c), 5);
  EXPECT_EQ(RaisedCode([&] { PTRLUT_index(t, &b); }), kLWQ_ErrorMissingRecord);
  PTRLUT_delete(&t);

  PTRLUT* h = PTRLUT_new_hashed();
  EXPECT_EQ(h->keys->size, 1024);
  EXPECT_EQ(h->keys->shift, 5);
  EXPECT_EQ(PTRLUT_add(h, &a), 1);
  PTRLUT_set(h, &b, 40);
  // The next number follows the highest one used, 40, and not the count of two records.
  EXPECT_EQ(PTRLUT_add(h, &c), 41);
  EXPECT_EQ(PTRLUT_add(h, nullptr), 42);  // only reserves
  EXPECT_EQ(PTRLUT_find(h, &b), 40);
  // A null record has number 0 and does not raise, unlike an unknown record.
  EXPECT_EQ(PTRLUT_index(h, nullptr), 0);
  PTRLUT_remove(h, &b);
  EXPECT_EQ(PTRLUT_find(h, &b), 0);
  PTRLUT_delete(&h);
}

// The indexed form by its other name keeps its overwrite switch and entry 0 empty; the number
// of a record is 0 when it is not in the table, whatever the form.
TEST(PointerLookUpTable, IndexedFormAndNumberOfARecord) {
  for (int overwrite : {0, 1}) {
    PTRLUT* t = PTRLUT_new_indexed(overwrite);
    int a = 0, b = 0;
    EXPECT_EQ(t->overwrite, overwrite);
    EXPECT_EQ(PTRLUT_get(t, 0), nullptr);
    EXPECT_EQ(PTRLUT_add(t, &a), 1);
    EXPECT_EQ(PTRLUT_index_of(t, &a), 1);
    EXPECT_EQ(PTRLUT_index_of(t, &b), 0);  // no raise, unlike PTRLUT_index
    if (overwrite) {
      // With the switch on, b takes the place of a, and its number can be found from the record.
      PTRLUT_set(t, &b, 1);
      EXPECT_EQ(PTRLUT_index_of(t, &b), 1);
    } else {
      EXPECT_EQ(RaisedCode([&] { PTRLUT_set(t, &b, 1); }), kLWQ_ErrorAssertion);
    }
    PTRLUT_delete(&t);
  }
  PTRLUT* h = PTRLUT_new_hashed();
  int c = 0;
  EXPECT_EQ(PTRLUT_index_of(h, &c), 0);
  EXPECT_EQ(PTRLUT_add(h, &c), 1);
  EXPECT_EQ(PTRLUT_index_of(h, &c), 1);
  PTRLUT_delete(&h);
}

TEST(PointerHashTable, FailedAllocationsRaise4197AndLeaveTheTableUsable) {
  EXPECT_EQ(RaisedWithHeapBudget(0, [] { PHT_new(8, 0); }), kLWQ_ErrorAllocation);
  EXPECT_EQ(RaisedWithHeapBudget(2, [] { PHT_new(8, 0); }), kLWQ_ErrorAllocation);
  PHT* t = PHT_new(8, 0);
  for (std::uintptr_t k = 1; k <= 7; ++k) PHT_insert(t, P(k), P(k));
  // Seven keys fill 8 slots to the limit, so this insertion must grow the table. When that fails
  // part way, the old slots and all seven keys must still be in place.
  EXPECT_EQ(RaisedWithHeapBudget(1, [&] { PHT_insert(t, P(8), P(8)); }), kLWQ_ErrorAllocation);
  EXPECT_EQ(t->size, 8);
  for (std::uintptr_t k = 1; k <= 7; ++k) EXPECT_EQ(PHT_lookup(t, P(k)), P(k));
  PHT_delete(&t);
  EXPECT_EQ(RaisedWithHeapBudget(1, [] { IDMAP_new(); }), kLWQ_ErrorAllocation);
  EXPECT_EQ(RaisedWithHeapBudget(1, [] { PTRLUT_new(); }), kLWQ_ErrorAllocation);
  EXPECT_EQ(RaisedWithHeapBudget(2, [] { PTRLUT_new_hashed(); }), kLWQ_ErrorAllocation);
}

}  // namespace

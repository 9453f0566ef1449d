// Pointer hash table: capacity rule, growth at 7/8, shared home slots, refusal of the empty
// key, and a long random sequence against std::unordered_map.
#include <ADT/Exception.h>
#include <ADT/HashTable.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>

using namespace ADT;

namespace {
void* Key(std::uintptr_t v) { return reinterpret_cast<void*>(v); }
}  // namespace

TEST(HashTableTest, CapacityAndGrowthAtSevenEighths) {
  TPtrHashDict<unsigned char> table(10);
  // A request for 10 is rounded up to 16 slots. Growth is due above 7/8 of them, 16 * 7 / 8 = 14,
  // so fourteen keys fit and the fifteenth doubles the table to 32.
  EXPECT_EQ(table.Capacity(), 16u);
  EXPECT_EQ(table.GrowThreshold(), 14u);
  EXPECT_EQ(table.ShrinkThreshold(), 4u);
  // The keys start at 16, not 0, because the null pointer is the empty key and Insert throws on
  // it.
  for (std::uintptr_t i = 1; i <= 14; ++i) ASSERT_TRUE(table.Insert(Key(i * 16), 1));
  EXPECT_EQ(table.Capacity(), 16u);
  ASSERT_TRUE(table.Insert(Key(15 * 16), 1));
  EXPECT_EQ(table.Capacity(), 32u);
  EXPECT_EQ(table.Count(), 15u);
  for (std::uintptr_t i = 1; i <= 15; ++i) EXPECT_TRUE(table.Contains(Key(i * 16)));
  EXPECT_FALSE(table.Contains(Key(16 * 16)));

  TPtrHashDict<unsigned char> small(0);
  EXPECT_EQ(small.Capacity(), 8u);
  THashTable<void*, unsigned char> floored(3, nullptr, 0, 2, 64);
  EXPECT_EQ(floored.Capacity(), 64u);
  EXPECT_EQ(floored.ShrinkThreshold(), 0u);
}

TEST(HashTableTest, DuplicatesSharedHomeSlotsAndTheEmptyKey) {
  TPtrHashDict<unsigned char> table(10);
  EXPECT_TRUE(table.Insert(Key(0x1000), 7));
  // Insert refuses a key that is already there and keeps its first value, 7. Assign, tested
  // further down, overwrites instead.
  EXPECT_FALSE(table.Insert(Key(0x1000), 9));
  unsigned char v = 0;
  ASSERT_TRUE(table.Lookup(Key(0x1000), v));
  EXPECT_EQ(v, 7);
  // Keys that differ only in their two low bits share a home slot and are still told apart.
  for (std::uintptr_t low = 1; low < 4; ++low)
    EXPECT_TRUE(table.Insert(Key(0x1000 + low), static_cast<unsigned char>(low)));
  for (std::uintptr_t low = 1; low < 4; ++low) {
    ASSERT_TRUE(table.Lookup(Key(0x1000 + low), v));
    EXPECT_EQ(v, low);
  }
  EXPECT_EQ(table.Count(), 4u);

  try {
    table.Insert(nullptr, 1);
    FAIL() << "the empty key was stored";
  } catch (const TAccessException& e) {
    EXPECT_STREQ(e.Message(), "access violation");
    // The line number is part of the expected result: a refused insert reports 189 and a refused
    // lookup 229, which tells the two apart.
    EXPECT_EQ(e.Line(), 189);
    EXPECT_EQ(e.Code(), 1);
  }
  try {
    (void)table.Contains(nullptr);
    FAIL() << "the empty key was looked up";
  } catch (const TAccessException& e) {
    EXPECT_EQ(e.Line(), 229);
  }
}

TEST(HashTableTest, RandomSequenceAgainstStdMap) {
  std::mt19937_64 rng(45);
  TPtrHashDict<unsigned char> table(10);
  std::unordered_map<std::uintptr_t, unsigned char> model;
  for (int i = 0; i < 20000; ++i) {
    // The + 1 keeps the key off 0, the empty key. Keys run from 1 to 5000, or over multiples of 8
    // up to 40000, so repeats are common and Insert is tried on present keys too.
    const std::uintptr_t k = (rng() % 5000 + 1) * (rng() % 2 == 0 ? 8 : 1);
    const auto v = static_cast<unsigned char>(rng());
    // emplace leaves an existing value alone and reports whether it added one, which is the same
    // contract as Insert.
    const bool added = model.emplace(k, v).second;
    ASSERT_EQ(table.Insert(Key(k), v), added);
    if (i % 97 == 0) {
      // The range reaches past 5000 so that absent keys are asked for as well.
      const std::uintptr_t q = rng() % 6000 + 1;
      ASSERT_EQ(table.Contains(Key(q)), model.count(q) == 1);
    }
  }
  EXPECT_EQ(table.Count(), model.size());
  for (const auto& [k, v] : model) {
    unsigned char got = 0;
    ASSERT_TRUE(table.Lookup(Key(k), got));
    EXPECT_EQ(got, v);
  }
  EXPECT_LE(table.Count(), table.GrowThreshold());
  // Grow keeps every entry.
  ASSERT_TRUE(table.Grow(table.Capacity() * 4));
  EXPECT_EQ(table.Count(), model.size());
  for (const auto& [k, v] : model) EXPECT_TRUE(table.Contains(Key(k)));
}

// 64-bit keys that differ only in their high bits or by a stride (identifiers of different
// kinds shifted left), assigned, reassigned and looked up against a map.
TEST(HashTableTest, SixtyFourBitKeysAssignedAgainstStdMap) {
  std::mt19937_64 rng(46);
  THashTable<std::uint64_t, std::uint32_t> table(8, 0, 0xFFFFFFFFu);
  std::unordered_map<std::uint64_t, std::uint32_t> model;
  // The bases are 4, 0xC0000000, 0x180000000 and 0x1C0000000. The second and fourth agree in their
  // low 32 bits, so a table that dropped the high half of a key would mix them up. The lowest base
  // is 4, so the empty key 0 never comes up in the loop.
  const std::uint64_t bases[] = {2u << 1, std::uint64_t{0x60000000u} << 1, std::uint64_t{0xC0000000u} << 1,
                                 std::uint64_t{0xE0000000u} << 1};
  for (int i = 0; i < 40000; ++i) {
    const std::uint64_t k = bases[rng() % 4] + (rng() % 6000) * (rng() % 2 == 0 ? 2 : 1);
    const auto v = static_cast<std::uint32_t>(rng() % 1000000);
    // This must be read before the next line, since model[k] adds the key.
    const bool added = model.find(k) == model.end();
    model[k] = v;
    ASSERT_EQ(table.Assign(k, v), added);
  }
  EXPECT_EQ(table.Count(), model.size());
  for (const auto& [k, v] : model) {
    std::uint32_t got = 0;
    ASSERT_TRUE(table.Lookup(k, got));
    EXPECT_EQ(got, v);
  }
  std::uint32_t got = 7;
  // Offsets in the loop stay at or below 5999 * 2 = 11998, so this key was never assigned. The
  // failed lookup must leave got at 7.
  EXPECT_FALSE(table.Lookup(bases[1] + 1000001, got));
  EXPECT_EQ(got, 7u);
  EXPECT_THROW(table.Assign(0, 1), TAccessException);
}

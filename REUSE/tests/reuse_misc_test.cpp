/*
 * Exercises a hash table, a growing array, a block cache, MD5, variable-length integers, a linear
 * solver, a file lock and a rounded multiply-divide through their public calls. The hash table and
 * the cache work through callbacks, so the small hash, compare, size and copy functions here have
 * to agree with the key, data and item sizes given at creation. A CollectErrors object is built
 * before a call that should report an error, and its text is popped afterwards. Steps inside a
 * test build on each other: table contents, order of use and a held lock carry over to the next
 * expectation.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "reuse/reuse_misc.h"
#include "test_util.h"

namespace {

// The key arrives as an untyped pointer, so its 8 bytes are copied out instead of read through a
// cast, which would need an aligned address. The 8 matches the key size given to Hash_tab_new.
unsigned long hash_u64(const void* k, void*) {
  std::uint64_t v;
  std::memcpy(&v, k, 8);
  return static_cast<unsigned long>(v * 2654435761u);
}
// The table wants nonzero for equal keys, the reverse of what memcmp answers.
int eq_u64(const void* a, const void* b, void*) { return std::memcmp(a, b, 8) == 0; }
// Bytes are widened as unsigned so that the hash does not depend on whether char is signed. "AB"
// gives 65 * 31 + 66 = 2081.
unsigned long hash_text(const void* k, void*) {
  unsigned long h = 0;
  for (const char* p = static_cast<const char*>(k); *p; ++p) h = h * 31 + static_cast<unsigned char>(*p);
  return h;
}
int eq_text(const void* a, const void* b, void*) {
  return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b)) == 0;
}

TEST(HashTab, InsertFindRemoveAndFull) {
  int real = 0;
  HASH_TAB* t = Hash_tab_new(20, 8, 4, hash_u64, eq_u64, nullptr, nullptr, &real);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(real, 23);  // the next prime
  EXPECT_EQ(hash_tab_slots(t), 23);
  // Every slot gets a key, so the next insertion has nowhere to go. Data is ten times the key,
  // which lets a later lookup prove that it found the right entry.
  for (std::uint64_t k = 0; k < 23; ++k) {
    std::int32_t d = static_cast<std::int32_t>(k * 10);
    ASSERT_GE(hash_tab_insert(t, &k, &d), 0) << k;
  }
  reuse_test::CollectErrors errors;
  std::uint64_t extra = 1000;
  EXPECT_EQ(hash_tab_insert(t, &extra, nullptr), -1);
  EXPECT_EQ(errors.pop(), "ERROR : 'Hash_table  full ");
  std::uint64_t k = 7;
  std::int32_t d = 0;
  int slot = hash_tab_find(t, &k, &d);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(d, 70);
  EXPECT_EQ(hash_tab_uninsert_index(t, slot), 0);
  EXPECT_LT(hash_tab_find(t, &k, nullptr), 0);
  std::uint64_t k8 = 8;
  EXPECT_GE(hash_tab_find(t, &k8, &d), 0);  // the chain goes on past the emptied slot
  EXPECT_EQ(d, 80);
  // The key refused above now goes in, because removing key 7 freed one slot.
  EXPECT_GE(hash_tab_insert(t, &extra, nullptr), 0);
  hash_tab_flush(t);
  EXPECT_LT(hash_tab_find(t, &k8, nullptr), 0);
  hash_tab_release(t);
}

TEST(HashTab, TextKeysAndReadOnlyImage) {
  // Key size -1 goes with zero-terminated text keys of varying length; the data size of 2 matches
  // the uint16_t values.
  HASH_TAB* t = Hash_tab_new(100, -1, 2, hash_text, eq_text, nullptr, nullptr, nullptr);
  std::uint16_t code = 65;
  int s = hash_tab_insert(t, "A", &code);
  const void* key;
  void* data;
  ASSERT_EQ(hash_tab_get_index(t, s, &key, &data), s);
  EXPECT_STREQ(static_cast<const char*>(key), "A");
  hash_tab_release(t);

  // Image: 13 slots; "space" at its hash position, data 0x0020.
  std::vector<unsigned char> slots(13 * 4, 0xFF), area;
  // Builds one entry by hand: the slot holds a four-byte offset, low byte first, and the area
  // holds the name, its zero byte and the two data bytes. "space" hashes to slot 2 of 13 with
  // offset 0, and its entry takes 8 bytes. There is no probing, so a second name with the same
  // remainder would overwrite the first one's slot.
  auto add = [&](const char* name, std::uint16_t v) {
    int pos = static_cast<int>(hash_text(name, nullptr) % 13);
    std::uint32_t off = static_cast<std::uint32_t>(area.size());
    for (int i = 0; i < 4; ++i) slots[static_cast<size_t>(pos) * 4 + i] = static_cast<unsigned char>(off >> (8 * i));
    area.insert(area.end(), name, name + std::strlen(name) + 1);
    area.push_back(static_cast<unsigned char>(v));
    area.push_back(static_cast<unsigned char>(v >> 8));
  };
  add("space", 0x20);
  HASH_TAB* ro = Hash_tab_open(13, -1, 2, hash_text, eq_text, nullptr, slots.data(), area.data(), area.size());
  ASSERT_NE(ro, nullptr);
  std::uint16_t v = 0;
  EXPECT_GE(hash_tab_find(ro, "space", &v), 0);
  EXPECT_EQ(v, 0x20);
  // "comma" starts at slot 12, which still holds 0xFF bytes and so counts as empty.
  EXPECT_LT(hash_tab_find(ro, "comma", &v), 0);
  EXPECT_EQ(hash_tab_insert(ro, "x", &v), -1);
  hash_tab_release(ro);
  // A damaged image (offset past the area) is taken as an empty slot.
  for (auto& b : slots) b = 0x10;
  // Each slot now reads as offset 0x10101010, far beyond the 8-byte area, so the lookup must end
  // without reading there.
  ro = Hash_tab_open(13, -1, 2, hash_text, eq_text, nullptr, slots.data(), area.data(), area.size());
  EXPECT_LT(hash_tab_find(ro, "space", &v), 0);
  hash_tab_release(ro);
}

// A hash that crowds keys onto a few start slots, as glyph names like "uni4E00" do.
unsigned long hash_crowded(const void* k, void*) {
  const char* s = static_cast<const char*>(k);
  const size_t n = std::strlen(s);
  // The length test keeps s[n - 1] inside the text for an empty key. "uni4E00" gives 7 * 48 * 117
  // = 39312, and names of this form differ in the hash by their last digit alone, so they share 16
  // values at most.
  return n ? n * static_cast<unsigned char>(s[n - 1]) * static_cast<unsigned char>(s[0]) : 0;
}

// Inserting keys known to be new lays the table out slot for slot as hash_tab_insert does,
// also after keys were removed or the table emptied, up to the same full table.
TEST(HashTab, InsertNewLaysOutTheTableAsInsert) {
  std::vector<std::string> names;
  for (int i = 0; i < 400; ++i) {
    char b[16];
    std::snprintf(b, sizeof b, "uni%04X", 0x4E00 + i * 7);
    names.push_back(b);
  }
  names.push_back("");
  names.push_back("A");
  names.push_back("Aacute");
  for (int slots : {401, 600}) {
    HASH_TAB* a = Hash_tab_new(slots, -1, 2, hash_crowded, eq_text, nullptr, nullptr, nullptr);
    HASH_TAB* b = Hash_tab_new(slots, -1, 2, hash_crowded, eq_text, nullptr, nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    reuse_test::CollectErrors errors;
    // hash_tab_insert_new relies on the key being absent, so ranges filled without a flush in
    // between must not overlap. Comparing the returned slots checks the placement of each key at
    // once.
    auto fill = [&](size_t from, size_t to) {
      for (size_t i = from; i < to; ++i) {
        const std::uint16_t v = static_cast<std::uint16_t>(i);
        const int sa = hash_tab_insert(a, names[i].c_str(), &v);
        EXPECT_EQ(hash_tab_insert_new(b, names[i].c_str(), &v), sa) << slots << " " << names[i];
      }
    };
    auto same = [&] {
      for (int s = 0; s < hash_tab_slots(a); ++s) {
        const void *ka, *kb;
        void *da, *db;
        const int ia = hash_tab_get_index(a, s, &ka, &da);
        // A failed ASSERT leaves just this lambda; the test itself carries on.
        ASSERT_EQ(hash_tab_get_index(b, s, &kb, &db), ia) << slots << " " << s;
        if (ia < 0) continue;
        EXPECT_STREQ(static_cast<const char*>(ka), static_cast<const char*>(kb));
        EXPECT_EQ(std::memcmp(da, db, 2), 0);
      }
    };
    fill(0, 300);
    same();
    // Removing keys frees slots earlier in their probe sequences; later keys take them.
    for (int s = 0; s < hash_tab_slots(a); s += 3) {
      // Both tables had the same layout a moment ago, so one index removes the same key from each.
      hash_tab_uninsert_index(a, s);
      hash_tab_uninsert_index(b, s);
    }
    fill(300, names.size());
    same();
    std::uint16_t v = 0;
    for (size_t i = 0; i < 300; ++i)
      EXPECT_EQ(hash_tab_find(b, names[i].c_str(), &v), hash_tab_find(a, names[i].c_str(), nullptr)) << names[i];
    hash_tab_flush(a);
    hash_tab_flush(b);
    fill(0, names.size());
    same();
    // Empties the collector of messages from the fills before the next round of insertions.
    while (errors.pop() != "") {
    }
    // Past the slot count both report a full table.
    for (int i = 0; i < hash_tab_slots(a); ++i) {
      // There are as many extra keys as slots, so the table is sure to fill up whatever it already
      // holds. The loop asks hash_tab_slots because the table may have more slots than requested,
      // as 20 became 23 above.
      const std::string extra = "extra" + std::to_string(i);
      const int sa = hash_tab_insert(a, extra.c_str(), &v);
      EXPECT_EQ(hash_tab_insert_new(b, extra.c_str(), &v), sa) << extra;
    }
    same();
    hash_tab_release(a);
    hash_tab_release(b);
  }
}

TEST(Dynar, GrowsAndBounds) {
  DYNAR* a = dynar_new(sizeof(int), 2);
  // Each pointer is used at once and not kept, so nothing here depends on the elements staying in
  // place while the array grows.
  for (int i = 0; i < 1000; ++i) *static_cast<int*>(dynar_ptr(a, i)) = i;
  EXPECT_EQ(*static_cast<int*>(dynar_ptr(a, 999)), 999);
  EXPECT_EQ(*static_cast<int*>(dynar_ptr(a, 5)), 5);
  EXPECT_EQ(dynar_ptr(a, -1), nullptr);
  // An index this large is refused with null; growing to it would take about 8 GiB for int
  // elements.
  EXPECT_EQ(dynar_ptr(a, 0x7FFFFFFF), nullptr);
  EXPECT_EQ(dynar_release(a), nullptr);
}

struct Loader {
  int loads = 0;
};
// Size 0 for id 9 stands for an item that cannot be loaded. The others take ten bytes per id, so
// id 3 has 30.
long item_size(void* u, int id) {
  (void)u;
  return id == 9 ? 0 : id * 10;
}
// Fills the item with its own id, so that any byte shows which item is in the cache, and counts
// the call to reveal repeated loading.
void item_copy(void* u, int id, void* dst) {
  static_cast<Loader*>(u)->loads++;
  std::memset(dst, id, static_cast<size_t>(id * 10));
}

TEST(Cache, LoadsOnceEvictsLeastRecentlyUsed) {
  Loader l;
  CACHE* c = Cache_new(10, 4, 16, item_size, item_copy, &l);  // 64 bytes
  ASSERT_NE(c, nullptr);
  auto* p1 = static_cast<unsigned char*>(Cache_get(c, 1));  // 10 bytes, 1 block
  ASSERT_NE(p1, nullptr);
  EXPECT_EQ(p1[9], 1);
  Cache_get(c, 1);
  EXPECT_EQ(l.loads, 1);
  Cache_get(c, 3);                                          // 30 bytes, 2 blocks
  Cache_get(c, 1);                                          // 1 is now the most recent
  auto* p4 = static_cast<unsigned char*>(Cache_get(c, 4));  // 40 bytes, 3 blocks: evicts 3 and then 1
  ASSERT_NE(p4, nullptr);
  EXPECT_EQ(p4[39], 4);
  // The blocks each item holds (1 kept its block at the front); evicted and unknown items hold
  // none.
  EXPECT_EQ(Cache_held_bytes(c, 4), 48);
  EXPECT_EQ(Cache_held_bytes(c, 1), 16);
  EXPECT_EQ(Cache_held_bytes(c, 3), 0);
  EXPECT_EQ(Cache_held_bytes(c, 11), 0);
  EXPECT_EQ(Cache_get(c, 7), nullptr);  // 70 bytes: more than the pool
  EXPECT_EQ(Cache_get(c, 9), nullptr);  // cannot be loaded
  EXPECT_EQ(Cache_delete(c, 4), 1);
  EXPECT_EQ(Cache_delete(c, 4), 0);
  EXPECT_EQ(Cache_held_bytes(c, 4), 0);
  reuse_test::CollectErrors errors;
  EXPECT_EQ(Cache_delete(c, 11), 0);
  EXPECT_EQ(errors.pop(), "ERROR : 'Cache_delete: illegal item_id");
  Cache_clear(c);
  Cache_free(c);
  EXPECT_EQ(Cache_new(0, 1, 1, item_size, item_copy, nullptr), nullptr);
}

// The 80-digit text is longer than MD5's 64-byte block, so feeding single bytes also tests a full
// block followed by a partly filled one. For the empty text md5_update is not called at all.
TEST(Md5, Rfc1321Vectors) {
  struct Case {
    const char* in;
    const char* hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    MD5_CTX ctx;
    md5_init(&ctx);
    for (const char* p = c.in; *p; ++p) md5_update(&ctx, p, 1);  // streamed byte by byte
    unsigned char d[16];
    md5_final(d, &ctx);
    char hex[33];
    // Each step writes two digits and a zero byte that the next step overwrites; the last zero
    // lands in hex[32].
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
    EXPECT_STREQ(hex, c.hex) << c.in;
  }
  reuse_test::TempDir tmp;
  reuse_test::write_file(tmp.file("f"), "abc");
  char out[33];
  EXPECT_EQ(md5FileHex(tmp.file("f").c_str(), out), 0);
  EXPECT_STREQ(out, "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(md5FileHex(tmp.file("none").c_str(), out), 1);
}

// Values are written in groups of 7 bits, highest first, with the top bit set on each byte but the
// last. Bit 6 of the first byte is the sign, so 63 fits in one byte, while 64 would read back as
// -64 and needs a leading zero group: 0x80, 0x40.
TEST(Varint, EncodingTable) {
  struct Case {
    std::int32_t v;
    std::vector<unsigned char> bytes;
  } cases[] = {
      {0, {0x00}},
      {63, {0x3F}},
      {-1, {0x7F}},
      {-64, {0x40}},
      {64, {0x80, 0x40}},
      {-65, {0xFF, 0x3F}},
      {8191, {0xBF, 0x7F}},
      {8192, {0x80, 0xC0, 0x00}},
      {INT32_MAX, {0x87, 0xFF, 0xFF, 0xFF, 0x7F}},
      {INT32_MIN, {0xF8, 0x80, 0x80, 0x80, 0x00}},
  };
  for (const auto& c : cases) {
    // Five groups of 7 bits hold 35 bits, enough for any 32-bit value.
    unsigned char out[5];
    int n = put_varint7(out, c.v);
    EXPECT_EQ(std::vector<unsigned char>(out, out + n), c.bytes) << c.v;
    std::int32_t back = 0;
    EXPECT_EQ(get_varint7(out, static_cast<size_t>(n), &back), n);
    EXPECT_EQ(back, c.v);
  }
  const unsigned char truncated[] = {0x80, 0x80};
  std::int32_t v;
  // Both bytes announce a further one, so the number has no end and the result is 0.
  EXPECT_EQ(get_varint7(truncated, 2, &v), 0);
}

TEST(LinearSystem, SolvesAndDetectsSingular) {
  double a[9] = {0, 2, 1, 1, 1, 1, 2, 1, 3};  // zero first pivot: rows exchanged
  double b[3] = {7, 6, 13};
  // The solution replaces the right-hand side in b: x = 1, y = 2, z = 3, and the first row checks
  // as 2 * 2 + 3 = 7.
  ASSERT_NE(solve_linear_system(a, b, 3), 0);
  EXPECT_NEAR(b[0], 1, 1e-12);
  EXPECT_NEAR(b[1], 2, 1e-12);
  EXPECT_NEAR(b[2], 3, 1e-12);
  // The second row is twice the first. The system has solutions, but no single one, and counts as
  // singular.
  double s[4] = {1, 2, 2, 4};
  double r[2] = {1, 2};
  EXPECT_EQ(solve_linear_system(s, r, 2), 0);
}

TEST(FileLockTest, ExclusiveAcquireTimesOutAndPathLimit) {
  reuse_test::TempDir tmp;
  std::string p = tmp.file("lock");
  FileLock a(p.c_str(), 10);
  EXPECT_EQ(a.Acquire(1), 0);
  {
    FileLock b(p.c_str(), 10);
    // The lock must hold between two objects of the same process, so b is refused while a is still
    // in scope.
    EXPECT_EQ(b.Acquire(0), 1);
  }
  EXPECT_THROW(FileLock(std::string(256, 'x').c_str(), 10), std::out_of_range);
}

}  // namespace

// Halves move away from zero: 7 / 2 = 3.5 gives 4 and -3.5 gives -4, while 4 / 3 gives 1. A zero
// divisor gives 0. The large cases need a product wider than 32 bits.
TEST(MulDivRound, HalvesAwayFromZeroAndSigns) {
  struct Case {
    std::int32_t a, b, c, want;
  } cases[] = {
      {7, 1, 2, 4},
      {-7, 1, 2, -4},
      {7, -1, 2, -4},
      {7, 1, -2, -4},
      {-7, -1, -2, -4},
      {5, 1, 3, 2},
      {4, 1, 3, 1},
      {-5, 1, 3, -2},
      {0, 9, 7, 0},
      {3, 3, 0, 0},
      // The full range: 2^31 - 1 squared over itself, and (2^30 - 1) * 2 / 2^31 - 2.
      {2147483647, 2147483647, 2147483647, 2147483647},
      {1073741823, 2, 2147483646, 1},
      {-2147483647 - 1, 1, 2, -1073741824},
  };
  for (const Case& k : cases) EXPECT_EQ(muldiv_round(k.a, k.b, k.c), k.want) << k.a << " " << k.b << " " << k.c;
}

// Hash tables, dynamic arrays, the block cache, MD5, variable-length integers, a small linear
// solver and the lock file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// ---------------------------------------------------------------- hash tables
// Open addressing over a prime number of slots; the probe step is the key's hash position
// (13, or 17 for a table of 13 slots, at position 0). Keys are fixed-size byte blocks, or
// NUL-terminated texts when the key size is -1; both are copied into the table.
using hash_fn = unsigned long (*)(const void* key, void* user);
using hash_eq_fn = int (*)(const void* a, const void* b, void* user);  // non-zero when equal
using hash_empty_fn = int (*)(const void* key, void* user);            // read-only images only

struct HASH_TAB;

HASH_TAB* Hash_tab_new(int slots, int key_size, int data_size, hash_fn hash, hash_eq_fn eq, hash_empty_fn empty,
                       void* user, int* real_slots);
// A read-only table over a memory image: `slots` 32-bit little-endian offsets into the area
// (0xFFFFFFFF for an empty slot, or a slot whose key the empty test accepts); at each offset a
// NUL-terminated key followed by data_size bytes. Offsets, keys and data are checked against
// area_size; null when the image is malformed.
HASH_TAB* Hash_tab_open(int slots, int key_size, int data_size, hash_fn hash, hash_eq_fn eq, hash_empty_fn empty,
                        const void* slot_area, const void* area, size_t area_size);
int hash_tab_slots(const HASH_TAB* t);
// Slot index of the key (data copied to data when given), or -1 when absent.
int hash_tab_find(HASH_TAB* t, const void* key, void* data);
// Slot index of the key, inserted when new (data stored when given); -1 and "Hash_table  full "
// when no slot is free.
int hash_tab_insert(HASH_TAB* t, const void* key, const void* data);
// Inserts a key the caller knows is absent (no equal key is looked for) into the slot
// hash_tab_insert would give it, the table ending up slot for slot as with hash_tab_insert;
// -1 and "Hash_table  full " when no slot is free.
int hash_tab_insert_new(HASH_TAB* t, const void* key, const void* data);
// The index with pointers to the slot's key and data, or -1 for an empty slot.
int hash_tab_get_index(HASH_TAB* t, int index, const void** key, void** data);
void hash_tab_flush(HASH_TAB* t);
int hash_tab_uninsert_index(HASH_TAB* t, int index);  // 0, or -1 for an empty or bad slot
void hash_tab_release(HASH_TAB* t);

// ---------------------------------------------------------------- dynamic arrays
struct DYNAR;
inline constexpr size_t DYNAR_MAX_BYTES = size_t(1) << 31;
DYNAR* dynar_new(int element_size, int initial_count);
// Pointer to element index, growing the array (zero-filled) as needed; null when the array
// would pass DYNAR_MAX_BYTES or memory runs out. Growing moves the elements: earlier pointers
// are then invalid.
void* dynar_ptr(DYNAR* a, int index);
DYNAR* dynar_release(DYNAR* a);  // null

// ---------------------------------------------------------------- block cache
// Items with ids 1..count kept in a pool of block_count x block_size bytes, each in consecutive
// blocks. size(user, id) gives an item's byte size (<= 0: cannot be loaded); copy(user, id, dst)
// fills it. When no run of free blocks is long enough, the least recently used items are
// dropped until one is. A returned pointer stays valid until the next call on the cache.
using cache_size_fn = long (*)(void* user, int id);
using cache_copy_fn = void (*)(void* user, int id, void* dst);
struct CACHE;
CACHE* Cache_new(int item_count, int block_count, int block_size, cache_size_fn size, cache_copy_fn copy, void* user);
void* Cache_get(CACHE* c, int id);
int Cache_delete(CACHE* c, int id);  // 1 when the item was cached and is removed, else 0
// The bytes of the blocks an item holds (0 when it is not cached); loads nothing.
long Cache_held_bytes(const CACHE* c, int id);
void Cache_clear(CACHE* c);
void Cache_free(CACHE* c);

// ---------------------------------------------------------------- MD5 (RFC 1321)
struct MD5_CTX {
  std::uint32_t state[4];
  std::uint64_t bits;
  unsigned char block[64];
};
void md5_init(MD5_CTX* ctx);
void md5_update(MD5_CTX* ctx, const void* bytes, size_t length);
void md5_final(unsigned char digest[16], MD5_CTX* ctx);
// MD5 of a whole file as 32 hex digits and a NUL; 0, or 1 when the file cannot be read.
int md5FileHex(const char* path, char out[33]);

// ---------------------------------------------------------------- variable-length integers
// 7-bit groups, most significant first, 0x80 on every byte but the last, the first group a
// signed 7-bit value. 1 to 5 bytes written; the count.
int put_varint7(unsigned char* out, std::int32_t value);
// Reads one value of at most 5 bytes from size bytes; the byte count, or 0 when malformed.
int get_varint7(const unsigned char* in, size_t size, std::int32_t* value);

// ---------------------------------------------------------------- linear systems
// Gaussian elimination of the n x n row-major matrix a with right-hand side b (solution in b),
// rows exchanged only when a pivot is exactly zero. Non-zero on success, 0 when singular.
int solve_linear_system(double* a, double* b, int n);

// ---------------------------------------------------------------- rounded multiply-divide
// a * b / c rounded to nearest, halves away from zero, computed in 64 bits as
// (2|a||b| / |c| + 1) / 2 and negated when an odd number of a, b and c are negative. c must not
// be 0 (the answer is then 0). The result is cut to 32 bits when it leaves their range.
// Inline: the merge sweep calls it for every rounded edge position.
inline std::int32_t muldiv_round(std::int32_t a, std::int32_t b, std::int32_t c) {
  if (c == 0) return 0;
  const auto mag = [](std::int32_t v) {
    return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  };
  // 2 * 2^31 * 2^31 = 2^63 still fits an unsigned 64-bit product.
  const std::uint64_t q = (2 * mag(a) * mag(b) / mag(c) + 1) / 2;
  const bool negative = ((a < 0) != (b < 0)) != (c < 0);
  const std::int64_t r = negative ? -static_cast<std::int64_t>(q) : static_cast<std::int64_t>(q);
  return static_cast<std::int32_t>(r);
}

// ---------------------------------------------------------------- lock file
// An exclusive lock on a file (created when missing, never deleted). The lock is held from a
// successful Acquire until the object is destroyed.
class FileLock {
 public:
  // Throws std::out_of_range("Lock path too long") for a path of 256 characters or more.
  FileLock(const char* path, int retry_ms);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // 0 when the lock is held, 1 when more than timeout_s whole seconds passed since the first try.
  int Acquire(double timeout_s);

 private:
  std::string path_;
  int retry_ms_;
  int fd_ = -1;
};

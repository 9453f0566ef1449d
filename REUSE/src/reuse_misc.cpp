#include "reuse/reuse_misc.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <list>
#include <new>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "reuse/reuse_error.h"

namespace {
constexpr const char* kSource = "REUSE/src/reuse_misc.cpp";

bool is_prime(int n) {
  if (n < 2) return false;
  for (int d = 2; d * d <= n; ++d)
    if (n % d == 0) return false;
  return true;
}
}  // namespace

// ---------------------------------------------------------------- hash tables

struct HASH_TAB {
  int slots = 0;
  int key_size = 0;  // -1: texts
  int data_size = 0;
  hash_fn hash = nullptr;
  hash_eq_fn eq = nullptr;
  hash_empty_fn empty = nullptr;
  void* user = nullptr;
  bool read_only = false;
  std::vector<unsigned char> used;
  std::vector<std::string> keys;    // the key bytes of each slot
  std::vector<unsigned char> data;  // slots x data_size
  // For each start slot, how many leading steps of its probe sequence are known to hold keys.
  // Slots only fill until a key is removed, so the known part stays valid until then.
  std::unordered_map<int, int> filled_steps;
  // Read-only image.
  const unsigned char* slot_area = nullptr;
  const unsigned char* area = nullptr;
  size_t area_size = 0;

  int start(const void* key) const { return static_cast<int>(hash(key, user) % static_cast<unsigned long>(slots)); }
  int step(int pos) const { return pos ? pos : (slots == 13 ? 17 : 13) % slots; }
  std::string key_bytes(const void* key) const {
    return key_size < 0 ? std::string(static_cast<const char*>(key))
                        : std::string(static_cast<const char*>(key), static_cast<size_t>(key_size));
  }

  // Key and data of an image slot; false when empty or malformed.
  bool image_slot(int i, const char*& key, const unsigned char*& d) const {
    const unsigned char* p = slot_area + static_cast<size_t>(i) * 4;
    std::uint32_t off =
        std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
    if (off == 0xFFFFFFFFu || off >= area_size) return false;
    const void* nul = std::memchr(area + off, 0, area_size - off);
    if (!nul) return false;
    size_t klen = static_cast<size_t>(static_cast<const unsigned char*>(nul) - (area + off));
    if (static_cast<size_t>(data_size) > area_size - off - klen - 1) return false;
    key = reinterpret_cast<const char*>(area + off);
    d = area + off + klen + 1;
    if (empty && empty(key, user)) return false;
    return true;
  }
};

HASH_TAB* Hash_tab_new(int slots, int key_size, int data_size, hash_fn hash, hash_eq_fn eq, hash_empty_fn empty,
                       void* user, int* real_slots) {
  if (slots <= 0 || key_size == 0 || key_size < -1 || data_size < 0 || !hash || !eq) {
    reuse_error("Hash_tab_new : allocation failed", kSource, __LINE__);
    return nullptr;
  }
  int n = slots < 13 ? 13 : slots;
  while (!is_prime(n)) ++n;
  HASH_TAB* t = new (std::nothrow) HASH_TAB;
  if (!t) {
    reuse_error("Hash_tab_new : allocation failed", kSource, __LINE__);
    return nullptr;
  }
  t->slots = n;
  t->key_size = key_size;
  t->data_size = data_size;
  t->hash = hash;
  t->eq = eq;
  t->empty = empty;
  t->user = user;
  try {
    t->used.assign(static_cast<size_t>(n), 0);
    t->keys.resize(static_cast<size_t>(n));
    t->data.assign(static_cast<size_t>(n) * static_cast<size_t>(data_size), 0);
  } catch (const std::bad_alloc&) {
    delete t;
    reuse_error("Hash_tab_new : allocation failed", kSource, __LINE__);
    return nullptr;
  }
  if (real_slots) *real_slots = n;
  return t;
}

HASH_TAB* Hash_tab_open(int slots, int key_size, int data_size, hash_fn hash, hash_eq_fn eq, hash_empty_fn empty,
                        const void* slot_area, const void* area, size_t area_size) {
  if (slots <= 0 || key_size != -1 || data_size < 0 || !hash || !eq || !slot_area || !area) return nullptr;
  HASH_TAB* t = new (std::nothrow) HASH_TAB;
  if (!t) return nullptr;
  t->slots = slots;
  t->key_size = -1;
  t->data_size = data_size;
  t->hash = hash;
  t->eq = eq;
  t->empty = empty;
  t->read_only = true;
  t->slot_area = static_cast<const unsigned char*>(slot_area);
  t->area = static_cast<const unsigned char*>(area);
  t->area_size = area_size;
  return t;
}

int hash_tab_slots(const HASH_TAB* t) { return t ? t->slots : 0; }

int hash_tab_find(HASH_TAB* t, const void* key, void* data) {
  if (!t || !key) return -1;
  int pos = t->start(key);
  int step = t->step(pos);
  for (int k = 0; k < t->slots; ++k) {
    if (t->read_only) {
      const char* sk;
      const unsigned char* sd;
      if (!t->image_slot(pos, sk, sd)) return -1;
      if (t->eq(sk, key, t->user)) {
        if (data) std::memcpy(data, sd, static_cast<size_t>(t->data_size));
        return pos;
      }
    } else {
      if (!t->used[static_cast<size_t>(pos)]) return -1;
      if (t->used[static_cast<size_t>(pos)] == 1 && t->eq(t->keys[static_cast<size_t>(pos)].data(), key, t->user)) {
        if (data)
          std::memcpy(data, t->data.data() + static_cast<size_t>(pos) * t->data_size,
                      static_cast<size_t>(t->data_size));
        return pos;
      }
    }
    pos = (pos + step) % t->slots;
  }
  return -1;
}

int hash_tab_insert(HASH_TAB* t, const void* key, const void* data) {
  if (!t || !key || t->read_only) return -1;
  int found = hash_tab_find(t, key, nullptr);
  int pos = found;
  if (pos < 0) {
    pos = t->start(key);
    int step = t->step(pos);
    int k = 0;
    // used: 0 never used, 1 holds a key, 2 emptied (the probe chain goes on through it)
    for (; k < t->slots && t->used[static_cast<size_t>(pos)] == 1; ++k) pos = (pos + step) % t->slots;
    if (k == t->slots) {
      reuse_error("Hash_table  full ", kSource, __LINE__);
      return -1;
    }
    t->used[static_cast<size_t>(pos)] = 1;
    t->keys[static_cast<size_t>(pos)] = t->key_bytes(key);
  }
  unsigned char* d = t->data.data() + static_cast<size_t>(pos) * t->data_size;
  if (data)
    std::memcpy(d, data, static_cast<size_t>(t->data_size));
  else if (found < 0)
    std::memset(d, 0, static_cast<size_t>(t->data_size));
  return pos;
}

int hash_tab_insert_new(HASH_TAB* t, const void* key, const void* data) {
  if (!t || !key || t->read_only) return -1;
  // The slot hash_tab_insert would take for an absent key: the first free slot of the key's
  // probe sequence. The steps already known to be taken are skipped, so filling a table whose
  // keys share few start slots costs about one step per key instead of one per earlier key.
  int pos = t->start(key);
  const int first = pos;
  const int step = t->step(pos);
  int& k = t->filled_steps[first];
  pos = static_cast<int>((static_cast<long long>(first) + static_cast<long long>(k) * step) % t->slots);
  for (; k < t->slots && t->used[static_cast<size_t>(pos)] == 1; ++k) pos = (pos + step) % t->slots;
  if (k == t->slots) {
    reuse_error("Hash_table  full ", kSource, __LINE__);
    return -1;
  }
  t->used[static_cast<size_t>(pos)] = 1;
  t->keys[static_cast<size_t>(pos)] = t->key_bytes(key);
  ++k;
  unsigned char* d = t->data.data() + static_cast<size_t>(pos) * t->data_size;
  if (data)
    std::memcpy(d, data, static_cast<size_t>(t->data_size));
  else
    std::memset(d, 0, static_cast<size_t>(t->data_size));
  return pos;
}

int hash_tab_get_index(HASH_TAB* t, int index, const void** key, void** data) {
  if (key) *key = nullptr;
  if (data) *data = nullptr;
  if (!t || index < 0 || index >= t->slots) return -1;
  if (t->read_only) {
    const char* sk;
    const unsigned char* sd;
    if (!t->image_slot(index, sk, sd)) return -1;
    if (key) *key = sk;
    if (data) *data = const_cast<unsigned char*>(sd);
    return index;
  }
  if (t->used[static_cast<size_t>(index)] != 1) return -1;
  if (key) *key = t->keys[static_cast<size_t>(index)].data();
  if (data) *data = t->data.data() + static_cast<size_t>(index) * t->data_size;
  return index;
}

void hash_tab_flush(HASH_TAB* t) {
  if (!t || t->read_only) return;
  std::fill(t->used.begin(), t->used.end(), 0);
  for (auto& k : t->keys) std::string().swap(k);
  t->filled_steps.clear();
}

int hash_tab_uninsert_index(HASH_TAB* t, int index) {
  if (!t || t->read_only || index < 0 || index >= t->slots || t->used[static_cast<size_t>(index)] != 1) return -1;
  t->used[static_cast<size_t>(index)] = 2;
  t->keys[static_cast<size_t>(index)].clear();
  t->filled_steps.clear();
  return 0;
}

void hash_tab_release(HASH_TAB* t) { delete t; }

// ---------------------------------------------------------------- dynamic arrays

struct DYNAR {
  size_t element_size = 0;
  std::vector<unsigned char> bytes;
};

DYNAR* dynar_new(int element_size, int initial_count) {
  DYNAR* a = element_size > 0 ? new (std::nothrow) DYNAR : nullptr;
  if (!a) {
    reuse_error("dynar_new: Unable to create new dynar", kSource, __LINE__);
    return nullptr;
  }
  a->element_size = static_cast<size_t>(element_size);
  try {
    if (initial_count > 0) a->bytes.resize(a->element_size * static_cast<size_t>(initial_count));
  } catch (const std::bad_alloc&) {
    delete a;
    reuse_error("dynar_new: Unable to create new dynar", kSource, __LINE__);
    return nullptr;
  }
  return a;
}

void* dynar_ptr(DYNAR* a, int index) {
  if (!a || index < 0) return nullptr;
  size_t need = (static_cast<size_t>(index) + 1) * a->element_size;
  if (need > DYNAR_MAX_BYTES) return nullptr;
  if (need > a->bytes.size()) {
    size_t cap = std::max(need, a->bytes.size() * 2);
    if (cap > DYNAR_MAX_BYTES) cap = need;
    try {
      a->bytes.resize(cap);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return a->bytes.data() + static_cast<size_t>(index) * a->element_size;
}

DYNAR* dynar_release(DYNAR* a) {
  delete a;
  return nullptr;
}

// ---------------------------------------------------------------- block cache

struct CACHE {
  int count = 0, blocks = 0, block_size = 0;
  cache_size_fn size = nullptr;
  cache_copy_fn copy = nullptr;
  void* user = nullptr;
  std::vector<unsigned char> pool;
  std::vector<int> owner;  // item id of each block, 0 when free
  struct Slot {
    int first = -1, nblocks = 0;
  };
  std::vector<Slot> items;  // index = id
  std::list<int> lru;       // most recently used first

  void drop(int id) {
    Slot& s = items[static_cast<size_t>(id)];
    for (int b = s.first; b < s.first + s.nblocks; ++b) owner[static_cast<size_t>(b)] = 0;
    s = Slot{};
    lru.remove(id);
  }
  int find_run(int n) const {
    int run = 0;
    for (int b = 0; b < blocks; ++b) {
      run = owner[static_cast<size_t>(b)] ? 0 : run + 1;
      if (run == n) return b - n + 1;
    }
    return -1;
  }
};

CACHE* Cache_new(int item_count, int block_count, int block_size, cache_size_fn size, cache_copy_fn copy, void* user) {
  if (item_count <= 0 || block_count <= 0 || block_size <= 0 || !size || !copy) return nullptr;
  CACHE* c = new (std::nothrow) CACHE;
  if (!c) return nullptr;
  c->count = item_count;
  c->blocks = block_count;
  c->block_size = block_size;
  c->size = size;
  c->copy = copy;
  c->user = user;
  try {
    c->pool.resize(static_cast<size_t>(block_count) * static_cast<size_t>(block_size));
    c->owner.assign(static_cast<size_t>(block_count), 0);
    c->items.resize(static_cast<size_t>(item_count) + 1);
  } catch (const std::bad_alloc&) {
    delete c;
    return nullptr;
  }
  return c;
}

void* Cache_get(CACHE* c, int id) {
  if (!c) return nullptr;
  if (id < 1 || id > c->count) {
    reuse_error("Cache_delete: illegal item_id", kSource, __LINE__);
    return nullptr;
  }
  CACHE::Slot& s = c->items[static_cast<size_t>(id)];
  if (s.first >= 0) {
    c->lru.remove(id);
    c->lru.push_front(id);
    return c->pool.data() + static_cast<size_t>(s.first) * c->block_size;
  }
  long bytes = c->size(c->user, id);
  if (bytes <= 0) return nullptr;
  long long need = bytes / c->block_size + (bytes % c->block_size != 0);  // no overflow near LONG_MAX
  if (need > c->blocks) return nullptr;
  int n = static_cast<int>(need);
  int first;
  while ((first = c->find_run(n)) < 0) {
    if (c->lru.empty()) return nullptr;
    c->drop(c->lru.back());
  }
  for (int b = first; b < first + n; ++b) c->owner[static_cast<size_t>(b)] = id;
  s.first = first;
  s.nblocks = n;
  c->lru.push_front(id);
  void* dst = c->pool.data() + static_cast<size_t>(first) * c->block_size;
  c->copy(c->user, id, dst);
  return dst;
}

int Cache_delete(CACHE* c, int id) {
  if (!c) return 0;
  if (id < 1 || id > c->count) {
    reuse_error("Cache_delete: illegal item_id", kSource, __LINE__);
    return 0;
  }
  if (c->items[static_cast<size_t>(id)].first < 0) return 0;
  c->drop(id);
  return 1;
}

long Cache_held_bytes(const CACHE* c, int id) {
  if (!c || id < 1 || id > c->count) return 0;
  const CACHE::Slot& s = c->items[static_cast<size_t>(id)];
  return s.first < 0 ? 0 : static_cast<long>(s.nblocks) * c->block_size;
}

void Cache_clear(CACHE* c) {
  if (!c) return;
  std::fill(c->owner.begin(), c->owner.end(), 0);
  std::fill(c->items.begin(), c->items.end(), CACHE::Slot{});
  c->lru.clear();
}

void Cache_free(CACHE* c) { delete c; }

// ---------------------------------------------------------------- MD5

namespace {

constexpr std::uint32_t kK[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kR[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                        14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                        4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

std::uint32_t rotl(std::uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

void md5_block(std::uint32_t st[4], const unsigned char* blk) {
  std::uint32_t m[16];
  for (int i = 0; i < 16; ++i)
    m[i] = std::uint32_t(blk[i * 4]) | (std::uint32_t(blk[i * 4 + 1]) << 8) | (std::uint32_t(blk[i * 4 + 2]) << 16) |
           (std::uint32_t(blk[i * 4 + 3]) << 24);
  std::uint32_t a = st[0], b = st[1], c = st[2], d = st[3];
  for (int i = 0; i < 64; ++i) {
    std::uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    std::uint32_t tmp = d;
    d = c;
    c = b;
    b = b + rotl(a + f + kK[i] + m[g], kR[i]);
    a = tmp;
  }
  st[0] += a;
  st[1] += b;
  st[2] += c;
  st[3] += d;
}

}  // namespace

void md5_init(MD5_CTX* ctx) {
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
  ctx->bits = 0;
  std::memset(ctx->block, 0, sizeof ctx->block);
}

void md5_update(MD5_CTX* ctx, const void* bytes, size_t length) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  size_t have = static_cast<size_t>((ctx->bits / 8) % 64);
  ctx->bits += static_cast<std::uint64_t>(length) * 8;
  while (length > 0) {
    size_t take = std::min(length, 64 - have);
    std::memcpy(ctx->block + have, p, take);
    have += take;
    p += take;
    length -= take;
    if (have == 64) {
      md5_block(ctx->state, ctx->block);
      have = 0;
    }
  }
}

void md5_final(unsigned char digest[16], MD5_CTX* ctx) {
  std::uint64_t bits = ctx->bits;
  static const unsigned char kPad[64] = {0x80};
  size_t have = static_cast<size_t>((bits / 8) % 64);
  md5_update(ctx, kPad, have < 56 ? 56 - have : 120 - have);
  unsigned char len[8];
  for (int i = 0; i < 8; ++i) len[i] = static_cast<unsigned char>(bits >> (8 * i));
  md5_update(ctx, len, 8);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) digest[i * 4 + j] = static_cast<unsigned char>(ctx->state[i] >> (8 * j));
  std::memset(ctx, 0, sizeof *ctx);
}

int md5FileHex(const char* path, char out[33]) {
  if (out) out[0] = '\0';
  std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f || !out) {
    if (f) std::fclose(f);
    return 1;
  }
  MD5_CTX ctx;
  md5_init(&ctx);
  unsigned char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) md5_update(&ctx, buf, n);
  bool err = std::ferror(f) != 0;
  std::fclose(f);
  if (err) return 1;
  unsigned char d[16];
  md5_final(d, &ctx);
  for (int i = 0; i < 16; ++i) std::snprintf(out + 2 * i, 3, "%02x", d[i]);
  return 0;
}

// ---------------------------------------------------------------- varints

int put_varint7(unsigned char* out, std::int32_t value) {
  // Smallest group count whose first group, read as signed 7 bits, holds the value.
  int groups = 1;
  while (groups < 5) {
    std::int64_t lo = -(std::int64_t(1) << (7 * groups - 1)), hi = (std::int64_t(1) << (7 * groups - 1)) - 1;
    if (value >= lo && value <= hi) break;
    ++groups;
  }
  std::int64_t v = value;  // arithmetic shifts keep the sign in the first group
  for (int i = 0; i < groups; ++i) {
    int shift = 7 * (groups - 1 - i);
    unsigned char b = static_cast<unsigned char>((v >> shift) & 0x7F);
    if (i < groups - 1) b |= 0x80;
    if (out) out[i] = b;
  }
  return groups;
}

int get_varint7(const unsigned char* in, size_t size, std::int32_t* value) {
  if (!in || size == 0) return 0;
  std::int64_t v = (in[0] & 0x40) ? -1 : 0;
  for (size_t i = 0; i < size && i < 5; ++i) {
    v = v * 128 + (in[i] & 0x7F);
    if (!(in[i] & 0x80)) {
      if (v < INT32_MIN || v > INT32_MAX) return 0;
      if (value) *value = static_cast<std::int32_t>(v);
      return static_cast<int>(i + 1);
    }
  }
  return 0;
}

// ---------------------------------------------------------------- linear systems

int solve_linear_system(double* a, double* b, int n) {
  if (!a || !b || n <= 0) return 0;
  auto A = [&](int r, int c) -> double& { return a[static_cast<size_t>(r) * n + c]; };
  for (int k = 0; k < n; ++k) {
    if (A(k, k) == 0.0) {
      int r = k + 1;
      while (r < n && A(r, k) == 0.0) ++r;
      if (r == n) return 0;
      for (int c = 0; c < n; ++c) std::swap(A(k, c), A(r, c));
      std::swap(b[k], b[r]);
    }
    for (int r = k + 1; r < n; ++r) {
      double f = A(r, k) / A(k, k);
      for (int c = k; c < n; ++c) A(r, c) -= f * A(k, c);
      b[r] -= f * b[k];
    }
  }
  for (int k = n - 1; k >= 0; --k) {
    double s = b[k];
    for (int c = k + 1; c < n; ++c) s -= A(k, c) * b[c];
    if (A(k, k) == 0.0) return 0;
    b[k] = s / A(k, k);
  }
  return 1;
}

// ---------------------------------------------------------------- lock file

FileLock::FileLock(const char* path, int retry_ms) : retry_ms_(retry_ms > 0 ? retry_ms : 1) {
  std::string p = path ? path : "";
  if (p.size() >= 256) throw std::out_of_range("Lock path too long");
  path_ = p;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

int FileLock::Acquire(double timeout_s) {
  if (fd_ >= 0) return 0;
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        fd_ = fd;
        return 0;
      }
      ::close(fd);
    }
    auto waited = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    if (static_cast<double>(waited) > timeout_s) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(retry_ms_));
  }
}

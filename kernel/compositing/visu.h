// The renderer's pixel buffers, all over an integer box (first row, end row, first column, end
// column; ends exclusive) stored row by row without padding:
// - window buffers (VISU_*): 32-bit pixels alpha << 24 | c0 << 16 | c1 << 8 | c2, premultiplied,
//   from the window-buffer pool or over the caller's memory;
// - plane buffers (PBUF_*): n 8-bit planes, an optional alpha plane and an optional second set;
// - line buffers (LINEBUF_*): n rows of one length and an optional alpha row;
// - the cached scratch buffers, large ones of QUOR_BIGBUF_SIZE MiB and sized ones;
// - the display cache (DCACHE_*): per object, a window buffer, a bitmap and a plane buffer for
//   each of the four cache levels and one 1024-byte block.
// Buffer sizes are computed in 64 bits; a size that does not fit in memory is refused (null).
// Every 8-bit product is a lookup in the kernel's product table. Process-wide state (pool,
// counters, scratch slots), used on the rendering thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "ZADaduBase/LWQBitmap.h"

enum : int { kVISU_Pooled = 0, kVISU_Static = 1, kVISU_Window = 2 };

struct VISU_BUFFER {
  int y0, y1, x0, x1;
  std::uint32_t* pixels;  // (y1 - y0) rows of (x1 - x0) pixels; null for an empty box
  int kind;               // kVISU_Pooled, kVISU_Static or kVISU_Window
  void* window;           // kind 2: handed to release with the depth
  int depth;
  void (*release)(void* window, int depth);
};

// The largest buffer of any kind, in bytes; larger ones (or inverted boxes) are refused.
constexpr std::int64_t kVISU_MaxBytes = std::int64_t(1) << 40;

// Bytes of a box of the given bytes per pixel and planes, or -1 when the box is inverted or the
// product passes kVISU_MaxBytes.
std::int64_t VISU_box_bytes(int y0, int y1, int x0, int x1, std::int64_t bytesPerPixel);

// The window-buffer pool: sizes below 16384 rounded up to 1 KiB steps, below 1 MiB to 16 KiB
// steps, from 1 MiB on to 1 MiB steps. Rounded sizes up to 16 KiB come from a memory zone of
// 64 KiB chunks, larger ones from the C heap (which gives such blocks back to the system when
// they are freed); a counter per class. Freeing takes the same size.
void* VISU_alloc(std::size_t size);
void VISU_free(void* pointer, std::size_t size);
// The rounded size a request takes from the pool.
std::size_t VISU_pool_size(std::size_t size);
// Bytes handed out by the pool and not freed (both zones).
std::int64_t VISU_total_bytes();
// Free bytes held inside the pool's small (0) or large (1) zone (diagnostics and tests).
std::size_t VISU_pool_free_bytes(int large);
inline std::int64_t VISU_memory() { return VISU_total_bytes(); }

// A pooled buffer, every byte 0xFF; null when the box is refused or the pool is exhausted.
VISU_BUFFER* VISU_new(int y0, int y1, int x0, int x1);
// The same with the pixels left as the pool gives them, for a caller that writes every pixel.
VISU_BUFFER* VISU_new_unfilled(int y0, int y1, int x0, int x1);
// The size a buffer's record counts in memory reports: 80 for a buffer, 0 for null.
inline int VISU_buffer_size(const VISU_BUFFER* buffer) { return buffer ? 80 : 0; }
// A static buffer over the caller's memory, filled with 0xFF bytes; null for null memory.
VISU_BUFFER* VISU_wrap(int y0, int y1, int x0, int x1, void* memory);
// A buffer whose pixels belong to a window, handed back through release(window, depth).
VISU_BUFFER* VISU_wrap_window(int y0, int y1, int x0, int x1, void* memory, void* window, int depth,
                              void (*release)(void* window, int depth));
// Releases by kind (pooled pixels to the pool; a static buffer's stay, with "CANNOT RELEASE
// STATIC VISUBUF\n" on standard output; a window's through its release), then the record.
void VISU_release_buffer(VISU_BUFFER** buffer);
void VISU_free_record(VISU_BUFFER** buffer);

// Fills. The rectangle operations clip their rectangle to the buffer's box (and to a bitmap's)
// and do nothing when it is empty.
void VISU_fill_ones(VISU_BUFFER* buffer);
void VISU_fill_ones_rect(VISU_BUFFER* buffer, int y0, int y1, int x0, int x1);
void VISU_fill_zero(VISU_BUFFER* buffer);
// Every pixel e << 24 | b << 16 | c << 8 | d.
void VISU_fill_value(VISU_BUFFER* buffer, int b, int c, int d, int e);
void VISU_fill_grey(VISU_BUFFER* buffer);
void VISU_copy_rect(const VISU_BUFFER* source, VISU_BUFFER* destination, int y0, int y1, int x0, int x1);
// Each channel := product(channel, value).
void VISU_scale_rect(VISU_BUFFER* buffer, int value, int y0, int y1, int x0, int x1);
// Each channel := product(channel, coverage) with an 8-bit bitmap (other kinds: LWQ_DebugBreak).
void VISU_mask_rect(VISU_BUFFER* buffer, const LWQ_TBitmap* bitmap, int y0, int y1, int x0, int x1);
// Each destination pixel of the rectangle (clipped to its box) := the truncated mean of the
// 2^s x 2^s source pixels below it (source rows r * 2^s ..., in the source's box; source pixels
// outside the source's box are not read: such destination pixels are left alone).
void VISU_reduce(VISU_BUFFER* destination, const VISU_BUFFER* source, int y0, int y1, int x0, int x1, int s);

// The compositors' shared helpers: a sample of an 8-bit bitmap (false outside it); the identity
// table of 256 entries; and a walk over an 8-bit coverage bitmap inside an inclusive rectangle,
// clipped to the bitmap and to the buffer, calling fn(row, column, pixel, coverage).
inline bool VISU_sample(const LWQ_TBitmap* b, int r, int c, unsigned* v) {
  if (r < b->firstRow || r > b->lastRow || c < b->firstColumn || c > b->lastColumn) return false;
  *v = b->data[std::size_t(r - b->firstRow) * std::size_t(b->rowBytes) + std::size_t(c - b->firstColumn)];
  return true;
}
const std::uint8_t* VISU_identity_table();
// The pixels of a row of the buffer; null outside it or without pixels.
inline std::uint32_t* VISU_row(VISU_BUFFER* b, int row) {
  if (!b || !b->pixels || row < b->y0 || row >= b->y1) return nullptr;
  return b->pixels + std::size_t(row - b->y0) * std::size_t(b->x1 - b->x0);
}
template <typename Fn>
void VISU_for_coverage(VISU_BUFFER* out, const LWQ_TBitmap* coverage, int firstRow, int lastRow, int firstColumn,
                       int lastColumn, Fn fn) {
  if (!coverage || coverage->kind != kLWQ_BitmapBytes || !out || !out->pixels) return;
  firstRow = std::max({firstRow, coverage->firstRow, out->y0});
  lastRow = std::min({lastRow, coverage->lastRow, out->y1 - 1});
  firstColumn = std::max({firstColumn, coverage->firstColumn, out->x0});
  lastColumn = std::min({lastColumn, coverage->lastColumn, out->x1 - 1});
  for (int r = firstRow; r <= lastRow; ++r) {
    std::uint32_t* d =
        out->pixels + std::size_t(r - out->y0) * std::size_t(out->x1 - out->x0) + std::size_t(firstColumn - out->x0);
    const std::uint8_t* v = coverage->data + std::size_t(r - coverage->firstRow) * std::size_t(coverage->rowBytes) +
                            std::size_t(firstColumn - coverage->firstColumn);
    for (int c = firstColumn; c <= lastColumn; ++c, ++d, ++v) fn(r, c, d, *v);
  }
}

// Other names.
inline VISU_BUFFER* VISU_window_over(int y0, int y1, int x0, int x1, void* memory) {
  return VISU_wrap(y0, y1, x0, x1, memory);
}
inline VISU_BUFFER* RGBA_new(int y0, int y1, int x0, int x1) { return VISU_new(y0, y1, x0, x1); }
inline VISU_BUFFER* RGBA_wrap(int y0, int y1, int x0, int x1, void* memory) {
  return VISU_wrap(y0, y1, x0, x1, memory);
}
inline void VISU_reduce_into(const VISU_BUFFER* source, VISU_BUFFER* destination, int y0, int y1, int x0, int x1,
                             int s) {
  VISU_reduce(destination, source, y0, y1, x0, x1, s);
}

// Plane buffers. Planes i of (y1 - y0) * (x1 - x0) bytes follow one another in `planes`.
struct PBUF {
  int n;
  int y0, y1, x0, x1;
  std::uint8_t* planes;
  std::uint8_t* alpha;
  std::uint8_t* planes2;
  std::uint8_t* alpha2;
  int ownsAlpha;  // the alpha plane was made by the buffer over wrapped planes
};
// Owned planes from the kernel heap (4197 when it runs out), contents undefined; null for a
// refused box or a negative count.
PBUF* PBUF_new(int y0, int y1, int x0, int x1, int n);
PBUF* PBUF_new_alpha(int y0, int y1, int x0, int x1, int n);
PBUF* PBUF_wrap(int y0, int y1, int x0, int x1, int n, std::uint8_t* planes, std::uint8_t* alpha);
PBUF* PBUF_wrap2(int y0, int y1, int x0, int x1, int n, std::uint8_t* planes, std::uint8_t* alpha,
                 std::uint8_t* planes2, std::uint8_t* alpha2);
// Frees the four memory parts that are present (kernel heap) and the record; PBUF_free_record
// the record only (wrapped memory), with an alpha plane the buffer made itself.
void PBUF_free(PBUF** buffer);
void PBUF_free_record(PBUF** buffer);
// Bytes of one plane.
std::size_t PBUF_plane_bytes(const PBUF* buffer);
inline std::uint8_t* PBUF_plane(const PBUF* buffer, int i) {
  return buffer->planes + std::size_t(i) * PBUF_plane_bytes(buffer);
}
// Planes 0 and alpha 255 (in the rectangle).
void PBUF_clear(PBUF* buffer);
void PBUF_clear_rect(PBUF* buffer, int y0, int y1, int x0, int x1);
// Planes := value, alpha := 255 (in the rectangle).
void PBUF_fill(PBUF* buffer, int value);
void PBUF_fill_rect(PBUF* buffer, int value, int y0, int y1, int x0, int x1);
// Makes the alpha plane when absent, then planes, alpha and any second set 0.
void PBUF_prepare(PBUF* buffer);
// Makes a missing alpha plane (255), then planes and alpha := product(value, coverage) within
// the rectangle clipped to both boxes; an 8-bit bitmap only (else LWQ_DebugBreak).
void PBUF_mask_rect(PBUF* buffer, const LWQ_TBitmap* bitmap, int y0, int y1, int x0, int x1);

inline PBUF* COV_new(int y0, int y1, int x0, int x1, int n) { return PBUF_new(y0, y1, x0, x1, n); }
inline PBUF* COV_new_alpha(int y0, int y1, int x0, int x1, int n) { return PBUF_new_alpha(y0, y1, x0, x1, n); }
inline PBUF* COV_wrap(int y0, int y1, int x0, int x1, int n, std::uint8_t* planes, std::uint8_t* alpha) {
  return PBUF_wrap(y0, y1, x0, x1, n, planes, alpha);
}

// Line buffers: n rows of length bytes (row i at i * length) and an optional alpha row.
struct LINEBUF {
  int length;
  int n;
  std::uint8_t* data;
  std::uint8_t* alpha;
};
LINEBUF* LINEBUF_new(int length, int n);
LINEBUF* LINEBUF_new_alpha(int length, int n);
void LINEBUF_free(LINEBUF** buffer);

// Large scratch buffers: QUOR_BIGBUF_SIZE MiB (1 to 1023, read once; else 8), two cached slots;
// with both in use an uncached buffer, freed again by the release.
std::size_t VISU_bigbuf_size();
void* VISU_get_bigbuf();
void VISU_release_bigbuf(void* pointer);
// Sized scratch buffers: two cached slots (slot 0 at least the minimum size); null with both
// in use or when the pool is exhausted.
void* VISU_get_scratch(std::size_t size);
void VISU_release_scratch(void* pointer);
void VISU_min_scratch(std::size_t size);
std::size_t VISU_scratch_minimum();
// Frees the cached scratch buffers that are not in use and forgets QUOR_BIGBUF_SIZE (tests and
// the kernel's exit).
void VISU_drop_scratch();

inline std::size_t COMPO_scratch_buffer_size() { return VISU_bigbuf_size(); }
inline void* COMPO_scratch_buffer() { return VISU_get_bigbuf(); }
inline void COMPO_release_scratch_buffer(void* pointer) { VISU_release_bigbuf(pointer); }

// The display cache of one object.
struct DCACHE {
  VISU_BUFFER* visu[4];
  LWQ_TBitmap* bitmap[4];
  PBUF* planes[4];
  void* block;  // 1024 bytes, see DCACHE_block
  int key;
  unsigned flags;  // bit 0 cleared when a level is released, bit 1 when the block is freed
  // The device matrix {tx, ty, a, b, c, d} each level's buffers were drawn with, so that a
  // redraw at another scale does not take them and a whole-pixel pan can shift them.
  double built[4][6];
  unsigned tint_key;  // the key of the tint table in the block (opacity, then the colour bytes)
};
constexpr std::size_t kDCACHE_BlockBytes = 1024;
DCACHE* DCACHE_new();
// Level above 3 raises 4297 (module dcache); a negative level clears all. Null does nothing.
void DCACHE_clear_level(DCACHE* cache, int level);
void DCACHE_clear(DCACHE* cache);
void DCACHE_delete(DCACHE** cache);
void DCACHE_set_key(DCACHE* cache, int key);
// The cache's block, made (zeroed) on first use.
void* DCACHE_block(DCACHE* cache);
// Record, block and the level records (pixel memory not counted); 0 for null.
long DCACHE_size(const DCACHE* cache);
inline void DCACHE_release(DCACHE** cache) { DCACHE_delete(cache); }

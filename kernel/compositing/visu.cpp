// Pixel buffers, the window-buffer pool, the scratch buffers and the display cache.
#include "compositing/visu.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "ZADaduBase/LWQMulDiv.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/compo.h"
#include "containers/kheap.h"
#include "reuse/reuse_msg.h"
#include "reuse/reuse_zone.h"
#include "tools/rendercontext.h"

namespace {

// Supplies the memory a render draws into: 32-bit pixel buffers, 8-bit plane and line buffers,
// scratch buffers and a display cache of four levels. Pixel and scratch memory comes from one
// locked pool for the process, while planes, lines and records come from the kernel heap. Blocks
// carry no size of their own, so a release works the size out again from the box or from a stored
// count, and neither may change in between. Rectangles exclude their end row and column, unlike
// the boxes of bitmaps, and most drawing operations clip to the buffer first.
constexpr std::size_t kSmallStep = 1024;
constexpr std::size_t kLargeStep = 16384;
constexpr std::size_t kHugeStep = 0x100000;

// Both zones use their given block size and give a block back to the heap once it is wholly
// free, so that a large window buffer's memory does not stay with the pool after its release.
constexpr int kZoneFlags = kZONE_GivenBlockSize | kZONE_GiveBack;

// One pool for the process, kept across renders: a buffer taken in one render context may be
// given back in another (a band's window released by the caller), so every take and give-back
// holds the pool's lock.
struct Pool {
  std::mutex lock;
  ZONE* small = nullptr;  // rounded sizes up to 16 KiB, in blocks of 16 KiB
  ZONE* large = nullptr;  // larger sizes, in blocks of 1 MiB
  std::int64_t smallBytes = 0;
  std::int64_t largeBytes = 0;
};
Pool& P() {
  static Pool p;
  return p;
}

// The scratch buffers of one render context (the calling thread's render); a context's unused
// buffers go back to the pool with it.
struct Scratch {
  Scratch() = default;
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() { Drop(); }

  std::size_t bigSize = 0;  // 0 until QUOR_BIGBUF_SIZE was read
  void* big[2] = {};
  int bigUsed[2] = {};
  void* sized[2] = {};
  // The size asked for in VISU_alloc, which VISU_free needs again to find the zone and the block
  // size.
  std::size_t sizedBytes[2] = {};
  int sizedUsed[2] = {};
  std::size_t minimum = 0;

  // The buffers not in use go back to the pool.
  void Drop() {
    for (int i = 0; i < 2; ++i) {
      if (!bigUsed[i] && big[i]) {
        VISU_free(big[i], bigSize);
        big[i] = nullptr;
      }
      if (!sizedUsed[i] && sized[i]) {
        VISU_free(sized[i], sizedBytes[i]);
        sized[i] = nullptr;
        sizedBytes[i] = 0;
      }
    }
    // The size stays while a kept buffer is still lent out, since giving that one back needs it.
    // Once both are gone, the next request reads the environment anew.
    if (!big[0] && !big[1]) bigSize = 0;
    minimum = 0;
  }
};
Scratch& S() { return RENDER_context_part<Scratch>(kRENDER_PartScratch); }

std::size_t RoundUp(std::size_t v, std::size_t step) { return (v + step - 1) / step * step; }

// The rectangle clipped to a box; false when nothing is left.
bool Clip(int& y0, int& y1, int& x0, int& x1, int by0, int by1, int bx0, int bx1) {
  y0 = std::max(y0, by0);
  y1 = std::min(y1, by1);
  x0 = std::max(x0, bx0);
  x1 = std::min(x1, bx1);
  return y0 < y1 && x0 < x1;
}
bool ClipToBitmap(int& y0, int& y1, int& x0, int& x1, const LWQ_TBitmap* b) {
  // The bitmap's inclusive box counts as ending one past its last row and column.
  return Clip(y0, y1, x0, x1, b->firstRow, b->lastRow + 1, b->firstColumn, b->lastColumn + 1);
}

// Widened before subtracting: the width of a box from -2000000000 to 2000000000 does not fit an
// int.
std::size_t Width(const VISU_BUFFER* b) { return std::size_t(std::int64_t(b->x1) - b->x0); }
std::uint32_t* Pixel(const VISU_BUFFER* b, int r, int c) {
  return b->pixels + std::size_t(std::int64_t(r) - b->y0) * Width(b) + std::size_t(std::int64_t(c) - b->x0);
}
std::size_t PixelCount(const VISU_BUFFER* b) {
  if (!b->pixels || b->y1 <= b->y0 || b->x1 <= b->x0) return 0;
  return std::size_t(std::int64_t(b->y1) - b->y0) * Width(b);
}

VISU_BUFFER* NewRecord(int y0, int y1, int x0, int x1, std::uint32_t* pixels, int kind) {
  auto* b = static_cast<VISU_BUFFER*>(KRN_calloc(sizeof(VISU_BUFFER)));
  b->y0 = y0;
  b->y1 = y1;
  b->x0 = x0;
  b->x1 = x1;
  b->pixels = pixels;
  b->kind = kind;
  return b;
}

}  // namespace

// -1 stands for a reversed box, a negative pixel size or more than kVISU_MaxBytes, and 0 for an
// empty box. Rows 0 to 10 and columns 0 to 20 at 4 bytes give 800.
std::int64_t VISU_box_bytes(int y0, int y1, int x0, int x1, std::int64_t bytesPerPixel) {
  const std::int64_t rows = std::int64_t(y1) - y0, columns = std::int64_t(x1) - x0;
  if (rows < 0 || columns < 0 || bytesPerPixel < 0) return -1;
  // Answered before the divisions below, which need columns and bytesPerPixel above zero.
  if (rows == 0 || columns == 0 || bytesPerPixel == 0) return 0;
  // Each factor is checked by division before it is multiplied, so nothing overflows.
  if (rows > kVISU_MaxBytes / columns) return -1;
  const std::int64_t pixels = rows * columns;
  if (pixels > kVISU_MaxBytes / bytesPerPixel) return -1;
  return pixels * bytesPerPixel;
}

// The step grows with the size: 0 gives 1024, 1500 gives 2048, 20000 gives 32768 and 1048577 gives
// 2097152. VISU_alloc and VISU_free both round through here, so they agree on a block's size.
std::size_t VISU_pool_size(std::size_t size) {
  if (size < kLargeStep) return RoundUp(std::max<std::size_t>(size, 1), kSmallStep);
  if (size < kHugeStep) return RoundUp(size, kLargeStep);
  return RoundUp(size, kHugeStep);
}

void* VISU_alloc(std::size_t size) {
  if (size > std::size_t(kVISU_MaxBytes)) return nullptr;
  Pool& p = P();
  const std::lock_guard<std::mutex> held(p.lock);
  const std::size_t rounded = VISU_pool_size(size);
  // The rounded size picks the zone: 16000 and 16384 come from the small one, while 16385, rounded
  // to 32768, comes from the large one. A zone is made on first need, under the lock.
  if (rounded <= kLargeStep) {
    if (!p.small) p.small = zone_new(kZoneFlags, kLargeStep);
    if (!p.small) return nullptr;
    void* block = zone_alloc(p.small, rounded);
    if (block) p.smallBytes += std::int64_t(rounded);
    return block;
  }
  if (!p.large) p.large = zone_new(kZoneFlags, kHugeStep);
  if (!p.large) return nullptr;
  void* block = zone_alloc(p.large, rounded);
  if (block) p.largeBytes += std::int64_t(rounded);
  return block;
}

// The size must round to the same value as the one given to VISU_alloc: it decides which zone
// takes the block back and how much leaves the count.
void VISU_free(void* pointer, std::size_t size) {
  if (!pointer) return;
  Pool& p = P();
  const std::lock_guard<std::mutex> held(p.lock);
  const std::size_t rounded = VISU_pool_size(size);
  if (rounded <= kLargeStep) {
    zone_release(p.small, pointer, rounded);
    p.smallBytes -= std::int64_t(rounded);
  } else {
    zone_release(p.large, pointer, rounded);
    p.largeBytes -= std::int64_t(rounded);
  }
}

// Bytes handed out and not yet given back, in rounded sizes: a 1500-byte buffer counts as 2048.
std::int64_t VISU_total_bytes() {
  Pool& p = P();
  const std::lock_guard<std::mutex> held(p.lock);
  return p.smallBytes + p.largeBytes;
}
std::size_t VISU_pool_free_bytes(int large) {
  Pool& p = P();
  const std::lock_guard<std::mutex> held(p.lock);
  return zone_free_bytes(large ? p.large : p.small);
}

// The pixels are taken before the record, so a pool without room leaves nothing to undo. An empty
// box gives a record with null pixels; a reversed or too large one gives null.
VISU_BUFFER* VISU_new_unfilled(int y0, int y1, int x0, int x1) {
  const std::int64_t bytes = VISU_box_bytes(y0, y1, x0, x1, 4);
  if (bytes < 0) return nullptr;
  std::uint32_t* pixels = nullptr;
  if (bytes > 0) {
    pixels = static_cast<std::uint32_t*>(VISU_alloc(std::size_t(bytes)));
    if (!pixels) return nullptr;
  }
  return NewRecord(y0, y1, x0, x1, pixels, kVISU_Pooled);
}

VISU_BUFFER* VISU_new(int y0, int y1, int x0, int x1) {
  VISU_BUFFER* b = VISU_new_unfilled(y0, y1, x0, x1);
  if (b && b->pixels) std::memset(b->pixels, 0xFF, std::size_t(VISU_box_bytes(y0, y1, x0, x1, 4)));
  return b;
}

// The caller's memory must hold the box at 4 bytes a pixel. It is overwritten with 0xFF here, and
// releasing the buffer later does not free it.
VISU_BUFFER* VISU_wrap(int y0, int y1, int x0, int x1, void* memory) {
  const std::int64_t bytes = VISU_box_bytes(y0, y1, x0, x1, 4);
  if (!memory || bytes < 0) return nullptr;
  std::memset(memory, 0xFF, std::size_t(bytes));
  return NewRecord(y0, y1, x0, x1, static_cast<std::uint32_t*>(memory), kVISU_Static);
}

VISU_BUFFER* VISU_wrap_window(int y0, int y1, int x0, int x1, void* memory, void* window, int depth,
                              void (*release)(void* window, int depth)) {
  // VISU_wrap does the checks and the fill; the changed kind then makes VISU_release_buffer call
  // the release function with window and depth.
  VISU_BUFFER* b = VISU_wrap(y0, y1, x0, x1, memory);
  if (!b) return nullptr;
  b->kind = kVISU_Window;
  b->window = window;
  b->depth = depth;
  b->release = release;
  return b;
}

void VISU_release_buffer(VISU_BUFFER** buffer) {
  if (!buffer || !*buffer) return;
  VISU_BUFFER* b = *buffer;
  if (b->pixels) {
    switch (b->kind) {
      case kVISU_Pooled:
        // The size is worked out again from the box, so the box of a pooled buffer has to stay as
        // it was made, or the pool gets a block back under the wrong size.
        VISU_free(b->pixels, std::size_t(VISU_box_bytes(b->y0, b->y1, b->x0, b->x1, 4)));
        break;
      // The memory is the caller's: a line is printed and the pixels stay, but the record is still
      // freed below.
      case kVISU_Static:
        std::fputs("CANNOT RELEASE STATIC VISUBUF\n", stdout);
        break;
      default:
        if (b->release) b->release(b->window, b->depth);
        break;
    }
  }
  KRN_free(b, sizeof(VISU_BUFFER));
  *buffer = nullptr;
}

// Leaves the pixels alone whatever the kind, for a caller that has taken them over. Pooled ones
// then have to go back through VISU_free with the byte size of the box.
void VISU_free_record(VISU_BUFFER** buffer) {
  if (!buffer || !*buffer) return;
  KRN_free(*buffer, sizeof(VISU_BUFFER));
  *buffer = nullptr;
}

void VISU_fill_ones(VISU_BUFFER* buffer) {
  if (!buffer) return;
  std::memset(buffer->pixels, 0xFF, PixelCount(buffer) * 4);
}

void VISU_fill_ones_rect(VISU_BUFFER* buffer, int y0, int y1, int x0, int x1) {
  // Clipped like the other rectangle operations, so that a rectangle beyond the box cannot
  // write outside the pixels.
  if (!buffer || !buffer->pixels || !Clip(y0, y1, x0, x1, buffer->y0, buffer->y1, buffer->x0, buffer->x1)) return;
  for (int r = y0; r < y1; ++r) std::memset(Pixel(buffer, r, x0), 0xFF, std::size_t(x1 - x0) * 4);
}

void VISU_fill_zero(VISU_BUFFER* buffer) {
  if (!buffer) return;
  std::memset(buffer->pixels, 0, PixelCount(buffer) * 4);
}

// e goes to the highest byte, followed by b, c and d, each cut to its low eight bits;
// VISU_fill_grey thus writes 0xFF808080.
void VISU_fill_value(VISU_BUFFER* buffer, int b, int c, int d, int e) {
  if (!buffer) return;
  const std::uint32_t v = std::uint32_t(e & 255) << 24 | std::uint32_t(b & 255) << 16 | std::uint32_t(c & 255) << 8 |
                          std::uint32_t(d & 255);
  std::fill_n(buffer->pixels, PixelCount(buffer), v);
}

void VISU_fill_grey(VISU_BUFFER* buffer) { VISU_fill_value(buffer, 0x80, 0x80, 0x80, 0xFF); }

// Both buffers share one coordinate system, so a pixel keeps its row and column, and what lies
// outside either box is left out. memmove allows source and destination to be the same pixels.
void VISU_copy_rect(const VISU_BUFFER* source, VISU_BUFFER* destination, int y0, int y1, int x0, int x1) {
  if (!source || !destination || !source->pixels || !destination->pixels) return;
  if (!Clip(y0, y1, x0, x1, source->y0, source->y1, source->x0, source->x1)) return;
  if (!Clip(y0, y1, x0, x1, destination->y0, destination->y1, destination->x0, destination->x1)) return;
  for (int r = y0; r < y1; ++r) std::memmove(Pixel(destination, r, x0), Pixel(source, r, x0), std::size_t(x1 - x0) * 4);
}

namespace {
// row is the part of the product table for one factor, indexed by the byte to scale; the highest
// byte is scaled like the other three.
inline std::uint32_t ScalePixel(std::uint32_t p, const std::uint8_t* row) {
  return std::uint32_t(row[p >> 24]) << 24 | std::uint32_t(row[(p >> 16) & 255]) << 16 |
         std::uint32_t(row[(p >> 8) & 255]) << 8 | row[p & 255];
}
}  // namespace

void VISU_scale_rect(VISU_BUFFER* buffer, int value, int y0, int y1, int x0, int x1) {
  if (!buffer || !buffer->pixels || !Clip(y0, y1, x0, x1, buffer->y0, buffer->y1, buffer->x0, buffer->x1)) return;
  const std::uint8_t* row = LWQ_ProductTable() + (std::size_t(value & 255) << 8);
  for (int r = y0; r < y1; ++r) {
    std::uint32_t* p = Pixel(buffer, r, x0);
    for (int c = x0; c < x1; ++c, ++p) *p = ScalePixel(*p, row);
  }
}

void VISU_mask_rect(VISU_BUFFER* buffer, const LWQ_TBitmap* bitmap, int y0, int y1, int x0, int x1) {
  if (!buffer || !bitmap) return;
  if (bitmap->kind != kLWQ_BitmapBytes) return LWQ_DebugBreak();
  if (!buffer->pixels || !Clip(y0, y1, x0, x1, buffer->y0, buffer->y1, buffer->x0, buffer->x1)) return;
  // Pixels beyond the bitmap keep their values; they are not cleared.
  if (!ClipToBitmap(y0, y1, x0, x1, bitmap)) return;
  const std::uint8_t* table = LWQ_ProductTable();
  for (int r = y0; r < y1; ++r) {
    const std::uint8_t* m = bitmap->data + std::size_t(r - bitmap->firstRow) * std::size_t(bitmap->rowBytes) +
                            std::size_t(x0 - bitmap->firstColumn);
    std::uint32_t* p = Pixel(buffer, r, x0);
    for (int c = x0; c < x1; ++c, ++p, ++m) *p = ScalePixel(*p, table + (std::size_t(*m) << 8));
  }
}

void VISU_reduce(VISU_BUFFER* destination, const VISU_BUFFER* source, int y0, int y1, int x0, int x1, int s) {
  if (!destination || !source || !destination->pixels || !source->pixels || s < 0 || s > 8) return;
  if (!Clip(y0, y1, x0, x1, destination->y0, destination->y1, destination->x0, destination->x1)) return;
  // Only destination pixels whose whole source block lies in the source's box.
  const int n = 1 << s;
  // The start is rounded up and the end down. With s = 2, a source box from row 3 to 17 (end
  // excluded) gives (3 + 3) >> 2 = 1 and 17 >> 2 = 4: destination rows 1 to 3, made from source
  // rows 4 to 15.
  const int sy0 = (source->y0 + n - 1) >> s, sy1 = source->y1 >> s;
  const int sx0 = (source->x0 + n - 1) >> s, sx1 = source->x1 >> s;
  if (!Clip(y0, y1, x0, x1, sy0, sy1, sx0, sx1)) return;
  COMPO_downsample(Pixel(destination, y0, x0), Pixel(source, y0 << s, x0 << s), int(Width(destination)),
                   int(Width(source)), y1 - y0, x1 - x0, s);
}

// Plane buffers.

std::size_t PBUF_plane_bytes(const PBUF* b) {
  return std::size_t((std::int64_t(b->y1) - b->y0) * (std::int64_t(b->x1) - b->x0));
}

namespace {
PBUF* NewPlanes(int y0, int y1, int x0, int x1, int n) {
  const std::int64_t plane = VISU_box_bytes(y0, y1, x0, x1, 1);
  // The limit holds for the n planes together and is tested by division, so the product cannot
  // overflow; an alpha plane is not counted.
  if (plane < 0 || n < 0 || (n > 0 && plane > kVISU_MaxBytes / n)) return nullptr;
  auto* b = static_cast<PBUF*>(KRN_calloc(sizeof(PBUF)));
  b->n = n;
  b->y0 = y0;
  b->y1 = y1;
  b->x0 = x0;
  b->x1 = x1;
  return b;
}
std::uint8_t* AllocBytes(std::size_t bytes) {
  return static_cast<std::uint8_t*>(KRN_alloc(std::max<std::size_t>(bytes, 1)));
}
// ownsAlpha tells PBUF_free_record to free this plane even when the others are the caller's.
void MakeAlpha(PBUF* b, int value) {
  b->alpha = AllocBytes(PBUF_plane_bytes(b));
  b->ownsAlpha = 1;
  std::memset(b->alpha, value, PBUF_plane_bytes(b));
}
// Calls f(row start, count) for every row of every plane in the rectangle, and a(...) for alpha.
template <class F, class A>
void ForRect(PBUF* b, int y0, int y1, int x0, int x1, F f, A a) {
  // Rows of a plane lie w bytes apart, without padding. planes2 and alpha2 are not visited, so the
  // fills leave them as they are.
  if (!b || !Clip(y0, y1, x0, x1, b->y0, b->y1, b->x0, b->x1)) return;
  const std::size_t w = std::size_t(std::int64_t(b->x1) - b->x0);
  for (int i = 0; i < b->n && b->planes; ++i) {
    std::uint8_t* plane = PBUF_plane(b, i);
    for (int r = y0; r < y1; ++r) f(plane + std::size_t(r - b->y0) * w + std::size_t(x0 - b->x0), std::size_t(x1 - x0));
  }
  if (b->alpha)
    for (int r = y0; r < y1; ++r)
      a(b->alpha + std::size_t(r - b->y0) * w + std::size_t(x0 - b->x0), std::size_t(x1 - x0));
}
}  // namespace

// The planes hold no defined values until they are filled, and there is no alpha plane;
// PBUF_prepare and PBUF_mask_rect make one when it is missing.
PBUF* PBUF_new(int y0, int y1, int x0, int x1, int n) {
  PBUF* b = NewPlanes(y0, y1, x0, x1, n);
  if (!b) return nullptr;
  try {  // a raise on the planes frees the record
    b->planes = AllocBytes(PBUF_plane_bytes(b) * std::size_t(n));
  } catch (...) {
    PBUF_free(&b);
    throw;
  }
  return b;
}

// ownsAlpha stays zero: PBUF_free frees this plane, PBUF_free_record does not.
PBUF* PBUF_new_alpha(int y0, int y1, int x0, int x1, int n) {
  PBUF* b = PBUF_new(y0, y1, x0, x1, n);
  if (!b) return nullptr;
  try {
    b->alpha = AllocBytes(PBUF_plane_bytes(b));
  } catch (...) {
    PBUF_free(&b);
    throw;
  }
  return b;
}

PBUF* PBUF_wrap(int y0, int y1, int x0, int x1, int n, std::uint8_t* planes, std::uint8_t* alpha) {
  return PBUF_wrap2(y0, y1, x0, x1, n, planes, alpha, nullptr, nullptr);
}

PBUF* PBUF_wrap2(int y0, int y1, int x0, int x1, int n, std::uint8_t* planes, std::uint8_t* alpha,
                 std::uint8_t* planes2, std::uint8_t* alpha2) {
  // The record takes the pointers without copying the bytes. PBUF_free would pass them to
  // KRN_free, so memory from elsewhere than the kernel heap has to be let go with
  // PBUF_free_record.
  PBUF* b = NewPlanes(y0, y1, x0, x1, n);
  if (!b) return nullptr;
  b->planes = planes;
  b->alpha = alpha;
  b->planes2 = planes2;
  b->alpha2 = alpha2;
  return b;
}

void PBUF_free(PBUF** buffer) {
  if (!buffer || !*buffer) return;
  PBUF* b = *buffer;
  KRN_free(b->planes);
  KRN_free(b->alpha);
  KRN_free(b->planes2);
  KRN_free(b->alpha2);
  KRN_free(b, sizeof(PBUF));
  *buffer = nullptr;
}

void PBUF_free_record(PBUF** buffer) {
  if (!buffer || !*buffer) return;
  if ((*buffer)->ownsAlpha) KRN_free((*buffer)->alpha);  // made by the buffer itself
  KRN_free(*buffer, sizeof(PBUF));
  *buffer = nullptr;
}

// Zeroes the planes but sets an existing alpha to 255, as the other fills do; PBUF_prepare is the
// call that zeroes alpha.
void PBUF_clear(PBUF* b) { PBUF_fill(b, 0); }
void PBUF_clear_rect(PBUF* b, int y0, int y1, int x0, int x1) { PBUF_fill_rect(b, 0, y0, y1, x0, x1); }
void PBUF_fill(PBUF* b, int value) {
  if (b) PBUF_fill_rect(b, value, b->y0, b->y1, b->x0, b->x1);
}
void PBUF_fill_rect(PBUF* b, int value, int y0, int y1, int x0, int x1) {
  ForRect(
      b, y0, y1, x0, x1, [value](std::uint8_t* p, std::size_t n) { std::memset(p, value & 255, n); },
      [](std::uint8_t* p, std::size_t n) { std::memset(p, 255, n); });
}

// Zeroes both sets of planes and alphas. A missing first alpha is made; a missing second one is
// not.
void PBUF_prepare(PBUF* b) {
  if (!b) return;
  const std::size_t plane = PBUF_plane_bytes(b);
  if (!b->alpha) MakeAlpha(b, 0);
  if (b->planes) std::memset(b->planes, 0, plane * std::size_t(b->n));
  std::memset(b->alpha, 0, plane);
  if (b->planes2) std::memset(b->planes2, 0, plane * std::size_t(b->n));
  if (b->alpha2) std::memset(b->alpha2, 0, plane);
}

void PBUF_mask_rect(PBUF* b, const LWQ_TBitmap* bitmap, int y0, int y1, int x0, int x1) {
  if (!b || !bitmap) return;
  if (bitmap->kind != kLWQ_BitmapBytes) return LWQ_DebugBreak();
  // Made before the clipping, so the buffer has an alpha plane afterwards even when the rectangle
  // misses it. It starts at 255, and the mask is then applied to it as to the planes.
  if (!b->alpha) MakeAlpha(b, 255);
  if (!Clip(y0, y1, x0, x1, b->y0, b->y1, b->x0, b->x1) || !ClipToBitmap(y0, y1, x0, x1, bitmap)) return;
  const std::size_t w = std::size_t(std::int64_t(b->x1) - b->x0);
  const std::uint8_t* table = LWQ_ProductTable();
  auto apply = [&](std::uint8_t* plane) {
    for (int r = y0; r < y1; ++r) {
      std::uint8_t* p = plane + std::size_t(r - b->y0) * w + std::size_t(x0 - b->x0);
      const std::uint8_t* m = bitmap->data + std::size_t(r - bitmap->firstRow) * std::size_t(bitmap->rowBytes) +
                              std::size_t(x0 - bitmap->firstColumn);
      for (int c = x0; c < x1; ++c, ++p, ++m) *p = table[std::size_t(*p) << 8 | *m];
    }
  };
  for (int i = 0; i < b->n && b->planes; ++i) apply(PBUF_plane(b, i));
  apply(b->alpha);
}

// Line buffers.

namespace {
LINEBUF* NewLine(int length, int n, bool alpha) {
  if (length < 0 || n < 0 || std::int64_t(length) * n > kVISU_MaxBytes) return nullptr;
  auto* b = static_cast<LINEBUF*>(KRN_calloc(sizeof(LINEBUF)));
  b->length = length;
  b->n = n;
  try {  // a raise on the rows frees what was made
    b->data = AllocBytes(std::size_t(length) * std::size_t(n));
    // One alpha row serves the n data rows.
    if (alpha) b->alpha = AllocBytes(std::size_t(length));
  } catch (...) {
    LINEBUF_free(&b);
    throw;
  }
  return b;
}
}  // namespace

LINEBUF* LINEBUF_new(int length, int n) { return NewLine(length, n, false); }
LINEBUF* LINEBUF_new_alpha(int length, int n) { return NewLine(length, n, true); }
void LINEBUF_free(LINEBUF** buffer) {
  if (!buffer || !*buffer) return;
  KRN_free((*buffer)->data);
  KRN_free((*buffer)->alpha);
  KRN_free(*buffer, sizeof(LINEBUF));
  *buffer = nullptr;
}

// Scratch buffers.

std::size_t VISU_bigbuf_size() {
  Scratch& s = S();
  if (!s.bigSize) {
    long mib = 8;
    if (const char* text = std::getenv("QUOR_BIGBUF_SIZE")) {
      char* end = nullptr;
      const long v = std::strtol(text, &end, 10);
      // The whole text has to be a number from 1 to 1023, in MiB: 16 gives 16 << 20 = 16777216
      // bytes, while 2000 or 12x leaves the 8 MiB.
      if (end != text && *end == '\0' && v >= 1 && v <= 1023) mib = v;
    }
    s.bigSize = std::size_t(mib) << 20;
  }
  return s.bigSize;
}

// Two buffers are kept per context and lent again without a trip to the pool; while both are out,
// further ones come straight from the pool. The contents are not cleared.
void* VISU_get_bigbuf() {
  Scratch& s = S();
  const std::size_t size = VISU_bigbuf_size();
  for (int i = 0; i < 2; ++i) {
    if (s.bigUsed[i]) continue;
    if (!s.big[i]) s.big[i] = VISU_alloc(size);
    if (!s.big[i]) return nullptr;
    s.bigUsed[i] = 1;
    return s.big[i];
  }
  return VISU_alloc(size);
}

// Has to run in the context that took the buffer: a kept one is just marked as unused, but a
// pointer not found among the two goes back to the pool at once.
void VISU_release_bigbuf(void* pointer) {
  if (!pointer) return;
  Scratch& s = S();
  for (int i = 0; i < 2; ++i)
    if (s.big[i] == pointer) {
      s.bigUsed[i] = 0;
      return;
    }
  VISU_free(pointer, VISU_bigbuf_size());
}

// Lends at most two buffers at a time and answers null after that. A kept buffer that is too small
// is exchanged for a new one, and its contents are lost.
void* VISU_get_scratch(std::size_t size) {
  Scratch& s = S();
  for (int i = 0; i < 2; ++i) {
    if (s.sizedUsed[i]) continue;
    if (!s.sized[i] || s.sizedBytes[i] < size) {
      VISU_free(s.sized[i], s.sizedBytes[i]);
      // The minimum applies to the first buffer alone: with 4096 set, a request for 1000 takes
      // 4096, and a later one for 3000 needs no new buffer.
      const std::size_t want = i == 0 ? std::max(size, s.minimum) : size;
      s.sized[i] = VISU_alloc(want);
      s.sizedBytes[i] = s.sized[i] ? want : 0;
      if (!s.sized[i]) return nullptr;
    }
    s.sizedUsed[i] = 1;
    return s.sized[i];
  }
  return nullptr;
}

void VISU_release_scratch(void* pointer) {
  if (!pointer) return;
  Scratch& s = S();
  for (int i = 0; i < 2; ++i)
    if (s.sized[i] == pointer) s.sizedUsed[i] = 0;
}

const std::uint8_t* VISU_identity_table() {
  static const auto table = [] {
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[std::size_t(i)] = std::uint8_t(i);
    return t;
  }();
  return table.data();
}

// Raises the minimum but cannot lower it; VISU_drop_scratch sets it back to 0. A buffer already
// held is not enlarged until a request outgrows it.
void VISU_min_scratch(std::size_t size) { S().minimum = std::max(S().minimum, size); }
std::size_t VISU_scratch_minimum() { return S().minimum; }

void VISU_drop_scratch() { S().Drop(); }

// The display cache.

DCACHE* DCACHE_new() { return static_cast<DCACHE*>(KRN_calloc(sizeof(DCACHE))); }

// A negative level clears all four; one above 3 raises, even for a null cache.
void DCACHE_clear_level(DCACHE* cache, int level) {
  if (level > 3) LWQ_Raise("dcache", __LINE__, kLWQ_ErrorAssertion);
  if (!cache) return;
  const int first = level < 0 ? 0 : level, last = level < 0 ? 3 : level;
  for (int i = first; i <= last; ++i) {
    VISU_release_buffer(&cache->visu[i]);
    LWQ_BitmapFree(&cache->bitmap[i]);
    PBUF_free(&cache->planes[i]);
  }
  cache->flags &= ~1u;
}

// Empties the levels and the block but keeps the key, so the cache can be refilled for the same
// one.
void DCACHE_clear(DCACHE* cache) {
  if (!cache) return;
  DCACHE_clear_level(cache, -1);
  KRN_free(cache->block, kDCACHE_BlockBytes);
  cache->block = nullptr;
  cache->flags &= ~3u;
}

void DCACHE_delete(DCACHE** cache) {
  if (!cache || !*cache) return;
  DCACHE_clear(*cache);
  KRN_free(*cache, sizeof(DCACHE));
  *cache = nullptr;
}

// The contents belong to one key: a different key throws away the levels and the block, while the
// same key keeps them.
void DCACHE_set_key(DCACHE* cache, int key) {
  if (!cache || cache->key == key) return;
  DCACHE_clear(cache);
  cache->key = key;
}

// Made on the first request and kept until DCACHE_clear, so the pointer must not be used after a
// change of key.
void* DCACHE_block(DCACHE* cache) {
  if (!cache) return nullptr;
  if (!cache->block) cache->block = KRN_calloc(kDCACHE_BlockBytes);
  return cache->block;
}

// Counts the records, the block and the bitmaps' memory; the pixel and plane arrays behind the
// records are left out.
long DCACHE_size(const DCACHE* cache) {
  if (!cache) return 0;
  long size = long(sizeof(DCACHE)) + (cache->block ? long(kDCACHE_BlockBytes) : 0);
  for (int i = 0; i < 4; ++i) {
    if (cache->visu[i]) size += long(sizeof(VISU_BUFFER));
    size += long(LWQ_BitmapMemorySize(cache->bitmap[i]));
    if (cache->planes[i]) size += long(sizeof(PBUF));
  }
  return size;
}

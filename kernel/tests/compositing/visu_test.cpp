// Pixel buffers: the window-buffer pool's size classes, fills and rectangle operations (clipped,
// also the fill of ones), the reduction, plane and line buffers, refused sizes, the scratch
// slots with QUOR_BIGBUF_SIZE, and the display cache.
#include "compositing/visu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQMulDiv.h"
#include "ZADaduBase/LWQRaise.h"

namespace {

std::uint32_t At(const VISU_BUFFER* b, int r, int c) { return b->pixels[(r - b->y0) * (b->x1 - b->x0) + (c - b->x0)]; }

TEST(PixelBuffers, PoolSizeClassesAndCounters) {
  struct Case {
    std::size_t request, taken;
  };
  const Case cases[] = {{1, 1024},      {1024, 1024},       {1025, 2048},       {16383, 16384},    {16384, 16384},
                        {16385, 32768}, {1048575, 1048576}, {1048576, 1048576}, {1048577, 2097152}};
  for (const Case& c : cases) {
    const std::int64_t before = VISU_total_bytes();
    void* p = VISU_alloc(c.request);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(VISU_total_bytes() - before, std::int64_t(c.taken)) << c.request;
    std::memset(p, 0x5A, c.request);  // the whole request is usable
    VISU_free(p, c.request);
    EXPECT_EQ(VISU_total_bytes(), before);
  }
  EXPECT_EQ(VISU_memory(), VISU_total_bytes());
}

TEST(PixelBuffers, PoolZonesHaveTheirBlockSizesAndGiveFreeBlocksBack) {
  // Sizes up to 16 KiB come from blocks of 16 KiB, larger ones from blocks of 1 MiB (or of their
  // own size); a block that is wholly free again goes back to the heap at once.
  void* small = VISU_alloc(1);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(VISU_pool_free_bytes(0), 0x4000u - 1024);
  void* large = VISU_alloc(16385);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(VISU_pool_free_bytes(1), 0x100000u - 32768);
  void* huge = VISU_alloc(1048577);
  ASSERT_NE(huge, nullptr);
  EXPECT_EQ(VISU_pool_free_bytes(1), 0x100000u - 32768);  // a block of its own, wholly used
  VISU_free(huge, 1048577);
  VISU_free(large, 16385);
  EXPECT_EQ(VISU_pool_free_bytes(1), 0u);
  VISU_free(small, 1);
  EXPECT_EQ(VISU_pool_free_bytes(0), 0u);
  EXPECT_EQ(VISU_total_bytes(), 0);
}

TEST(PixelBuffers, NewWrapReleaseAndFills) {
  VISU_BUFFER* b = VISU_new(10, 14, 20, 25);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->kind, kVISU_Pooled);
  EXPECT_EQ(VISU_total_bytes(), 1024);  // 80 bytes in the smallest class
  for (int i = 0; i < 20; ++i) EXPECT_EQ(b->pixels[i], 0xFFFFFFFFu);
  VISU_fill_value(b, 1, 2, 3, 4);
  EXPECT_EQ(At(b, 12, 22), 0x04010203u);
  VISU_fill_grey(b);
  EXPECT_EQ(At(b, 13, 24), 0xFF808080u);
  VISU_fill_zero(b);
  EXPECT_EQ(At(b, 10, 20), 0u);
  // The fill of ones is clipped like the other rectangle operations.
  VISU_fill_ones_rect(b, 8, 12, 23, 40);
  for (int r = 10; r < 14; ++r)
    for (int c = 20; c < 25; ++c) EXPECT_EQ(At(b, r, c), (r < 12 && c >= 23) ? 0xFFFFFFFFu : 0u) << r << "," << c;
  VISU_fill_ones_rect(b, -100, -50, 0, 10);  // wholly outside: nothing
  VISU_fill_ones(b);
  EXPECT_EQ(At(b, 10, 20), 0xFFFFFFFFu);
  VISU_release_buffer(&b);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(VISU_total_bytes(), 0);
  VISU_release_buffer(&b);  // null does nothing

  // Wrapping the viewer's tile memory overwrites it with 0xFF bytes; releasing it keeps it.
  std::vector<std::uint32_t> tile(16, 0x12345678u);
  VISU_BUFFER* w = VISU_wrap(0, 4, 0, 4, tile.data());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->kind, kVISU_Static);
  for (std::uint32_t v : tile) EXPECT_EQ(v, 0xFFFFFFFFu);
  testing::internal::CaptureStdout();
  VISU_release_buffer(&w);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "CANNOT RELEASE STATIC VISUBUF\n");
  EXPECT_EQ(VISU_wrap(0, 4, 0, 4, nullptr), nullptr);
  EXPECT_EQ(VISU_window_over(0, 1, 0, 1, nullptr), nullptr);

  // A window's buffer goes back through its release function.
  static int released = 0, depth = 0;
  static void* window = nullptr;
  int token = 0;
  VISU_BUFFER* k = VISU_wrap_window(0, 2, 0, 2, tile.data(), &token, 7, [](void* win, int d) {
    ++released;
    window = win;
    depth = d;
  });
  VISU_release_buffer(&k);
  EXPECT_EQ(released, 1);
  EXPECT_EQ(window, &token);
  EXPECT_EQ(depth, 7);
}

TEST(PixelBuffers, RecordSizeOfABuffer) {
  VISU_BUFFER* b = VISU_new(0, 4, 0, 4);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(VISU_buffer_size(b), 80);
  EXPECT_EQ(VISU_buffer_size(nullptr), 0);
  VISU_release_buffer(&b);
}

TEST(PixelBuffers, SizesThatDoNotFitAreRefused) {
  // (2^31 - 1)^2 pixels of four bytes overflow 64 bits in a naive product.
  EXPECT_EQ(VISU_box_bytes(-2147483647 - 1, 2147483647, -2147483647 - 1, 2147483647, 4), -1);
  EXPECT_EQ(VISU_box_bytes(0, 1 << 20, 0, 1 << 20, 4), -1);
  EXPECT_EQ(VISU_box_bytes(5, 4, 0, 1, 4), -1);
  EXPECT_EQ(VISU_box_bytes(0, 3, 0, 7, 4), 84);
  EXPECT_EQ(VISU_new(0, 1 << 20, 0, 1 << 20), nullptr);
  EXPECT_EQ(VISU_new(-2147483647 - 1, 2147483647, 0, 2147483647), nullptr);
  EXPECT_EQ(VISU_new(4, 3, 0, 1), nullptr);
  EXPECT_EQ(PBUF_new(0, 1 << 20, 0, 1 << 20, 4), nullptr);
  EXPECT_EQ(PBUF_new(0, 1 << 16, 0, 1 << 16, 1 << 20), nullptr);  // the plane count overflows
  EXPECT_EQ(PBUF_new(0, 1, 0, 1, -1), nullptr);
  EXPECT_EQ(LINEBUF_new(-1, 2), nullptr);
  EXPECT_EQ(VISU_alloc(std::size_t(1) << 62), nullptr);
  EXPECT_EQ(VISU_total_bytes(), 0);
  // An empty box is a record without pixels.
  VISU_BUFFER* e = VISU_new(3, 3, 0, 10);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->pixels, nullptr);
  VISU_fill_ones_rect(e, 0, 10, 0, 10);
  VISU_release_buffer(&e);
}

TEST(PixelBuffers, CopyScaleMaskAndReduce) {
  VISU_BUFFER* a = VISU_new(0, 4, 0, 4);
  VISU_BUFFER* b = VISU_new(2, 6, 2, 6);
  for (int i = 0; i < 16; ++i) a->pixels[i] = 0x01010101u * std::uint32_t(i);
  VISU_fill_zero(b);
  VISU_copy_rect(a, b, -10, 10, -10, 10);  // clipped to both boxes: rows and columns 2, 3
  EXPECT_EQ(At(b, 2, 2), At(a, 2, 2));
  EXPECT_EQ(At(b, 3, 3), At(a, 3, 3));
  EXPECT_EQ(At(b, 4, 4), 0u);

  VISU_fill_value(a, 200, 100, 50, 255);
  VISU_scale_rect(a, 128, 1, 3, 1, 99);
  const std::uint8_t* mul = LWQ_ProductTable();
  const std::uint32_t scaled = std::uint32_t(mul[255 * 256 + 128]) << 24 | std::uint32_t(mul[200 * 256 + 128]) << 16 |
                               std::uint32_t(mul[100 * 256 + 128]) << 8 | mul[50 * 256 + 128];
  EXPECT_EQ(At(a, 1, 1), scaled);
  EXPECT_EQ(At(a, 2, 3), scaled);
  EXPECT_EQ(At(a, 0, 1), 0xFFC86432u);
  EXPECT_EQ(At(a, 1, 0), 0xFFC86432u);

  // An 8-bit coverage mask over rows 1..2, columns 2..5 (inclusive box).
  LWQ_TBitmap* m = LWQ_BitmapNewBytes(1, 2, 2, 5);
  for (int i = 0; i < 8; ++i) m->data[i] = std::uint8_t(i * 30);
  VISU_fill_value(a, 200, 100, 50, 255);
  VISU_mask_rect(a, m, 0, 4, 0, 4);
  EXPECT_EQ(At(a, 1, 2), 0u);  // coverage 0
  EXPECT_EQ(At(a, 2, 3), std::uint32_t(mul[255 * 256 + 150]) << 24 | std::uint32_t(mul[200 * 256 + 150]) << 16 |
                             std::uint32_t(mul[100 * 256 + 150]) << 8 | mul[50 * 256 + 150]);
  EXPECT_EQ(At(a, 0, 2), 0xFFC86432u);
  EXPECT_EQ(At(a, 1, 1), 0xFFC86432u);
  LWQ_BitmapFree(&m);

  // Reduction with s = 1: alpha bytes 255, 255, 255, 0 give 191 (truncated mean).
  VISU_BUFFER* d = VISU_new(0, 2, 0, 2);
  VISU_fill_zero(d);
  a->pixels[0] = 0xFF000004u;
  a->pixels[1] = 0xFF000004u;
  a->pixels[4] = 0xFF000004u;
  a->pixels[5] = 0x00000001u;
  VISU_reduce(d, a, 0, 1, 0, 1, 1);
  EXPECT_EQ(d->pixels[0], 0xBF000003u);
  EXPECT_EQ(d->pixels[1], 0u);            // outside the rectangle
  VISU_reduce_into(a, d, 0, 5, 0, 5, 1);  // clipped to the destination box
  EXPECT_EQ(d->pixels[0], 0xBF000003u);
  VISU_release_buffer(&a);
  VISU_release_buffer(&b);
  VISU_release_buffer(&d);
}

TEST(PixelBuffers, PlaneAndLineBuffers) {
  PBUF* p = PBUF_new(0, 3, 0, 4, 2);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->alpha, nullptr);
  PBUF_fill(p, 77);
  EXPECT_EQ(PBUF_plane(p, 1)[11], 77);
  // A mask on a buffer without alpha gives an alpha equal to the coverage inside the rectangle
  // and 255 outside; the planes are scaled the same way.
  LWQ_TBitmap* m = LWQ_BitmapNewBytes(1, 1, 1, 2);
  m->data[0] = 0;
  m->data[1] = 100;
  PBUF_mask_rect(p, m, 0, 3, 0, 4);
  ASSERT_NE(p->alpha, nullptr);
  const std::uint8_t* mul = LWQ_ProductTable();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) {
      const int i = r * 4 + c;
      const int cov = r == 1 && c == 1 ? 0 : r == 1 && c == 2 ? 100 : 255;
      EXPECT_EQ(p->alpha[i], cov) << i;
      EXPECT_EQ(PBUF_plane(p, 0)[i], mul[77 * 256 + cov]) << i;
      EXPECT_EQ(PBUF_plane(p, 1)[i], mul[77 * 256 + cov]) << i;
    }
  PBUF_clear_rect(p, 2, 9, 3, 9);
  EXPECT_EQ(PBUF_plane(p, 0)[11], 0);
  EXPECT_EQ(p->alpha[11], 255);
  EXPECT_EQ(PBUF_plane(p, 0)[10], 77);
  PBUF_prepare(p);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(p->alpha[i] + PBUF_plane(p, 0)[i] + PBUF_plane(p, 1)[i], 0);
  PBUF_free(&p);
  EXPECT_EQ(p, nullptr);
  PBUF_free(&p);

  // Wrapped planes stay the caller's; a mask makes an alpha plane the buffer frees itself.
  std::vector<std::uint8_t> planes(8, 9), second(8, 1), alpha2(4, 1);
  PBUF* w = PBUF_wrap2(0, 2, 0, 2, 2, planes.data(), nullptr, second.data(), alpha2.data());
  PBUF_prepare(w);
  EXPECT_EQ(planes[7], 0);
  EXPECT_EQ(second[7], 0);
  EXPECT_EQ(alpha2[3], 0);
  PBUF_free_record(&w);
  PBUF* c = COV_new_alpha(0, 1, 0, 1, 3);
  ASSERT_NE(c->alpha, nullptr);
  PBUF_free(&c);
  LWQ_BitmapFree(&m);

  LINEBUF* l = LINEBUF_new_alpha(10, 3);
  ASSERT_NE(l->alpha, nullptr);
  std::memset(l->data, 1, 30);
  std::memset(l->alpha, 2, 10);
  LINEBUF_free(&l);
  EXPECT_EQ(l, nullptr);
  l = LINEBUF_new(5, 2);
  EXPECT_EQ(l->alpha, nullptr);
  LINEBUF_free(&l);
}

TEST(PixelBuffers, LargeScratchSizeFromTheEnvironment) {
  struct Case {
    const char* value;
    std::size_t mib;
  };
  const Case cases[] = {{nullptr, 8}, {"0", 8}, {"1024", 8}, {"text", 8}, {"12x", 8}, {"1", 1}, {"1023", 1023}};
  for (const Case& c : cases) {
    VISU_drop_scratch();
    if (c.value)
      setenv("QUOR_BIGBUF_SIZE", c.value, 1);
    else
      unsetenv("QUOR_BIGBUF_SIZE");
    EXPECT_EQ(VISU_bigbuf_size(), c.mib << 20) << (c.value ? c.value : "unset");
    setenv("QUOR_BIGBUF_SIZE", "3", 1);  // read once
    EXPECT_EQ(VISU_bigbuf_size(), c.mib << 20);
  }
  unsetenv("QUOR_BIGBUF_SIZE");
  VISU_drop_scratch();
}

TEST(PixelBuffers, ScratchSlots) {
  setenv("QUOR_BIGBUF_SIZE", "1", 1);
  VISU_drop_scratch();
  void* a = VISU_get_bigbuf();
  void* b = VISU_get_bigbuf();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(VISU_total_bytes(), 2 << 20);
  void* c = VISU_get_bigbuf();  // uncached
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(VISU_total_bytes(), 3 << 20);
  VISU_release_bigbuf(c);
  EXPECT_EQ(VISU_total_bytes(), 2 << 20);
  VISU_release_bigbuf(a);
  EXPECT_EQ(VISU_get_bigbuf(), a);  // the cached buffer again
  VISU_release_bigbuf(a);
  VISU_release_bigbuf(b);
  VISU_release_bigbuf(nullptr);
  EXPECT_EQ(COMPO_scratch_buffer_size(), std::size_t(1) << 20);

  VISU_min_scratch(5000);
  void* s0 = VISU_get_scratch(100);  // slot 0: at least the minimum
  void* s1 = VISU_get_scratch(100);
  ASSERT_NE(s0, nullptr);
  ASSERT_NE(s1, nullptr);
  std::memset(s0, 1, 5000);
  EXPECT_EQ(VISU_get_scratch(10), nullptr);  // both slots in use
  VISU_release_scratch(s0);
  EXPECT_EQ(VISU_get_scratch(4000), s0);  // large enough: kept
  VISU_release_scratch(s0);
  VISU_release_scratch(s1);
  void* big = VISU_get_scratch(100000);  // slot 0 grows
  ASSERT_NE(big, nullptr);
  std::memset(big, 2, 100000);
  VISU_release_scratch(big);
  VISU_drop_scratch();
  EXPECT_EQ(VISU_total_bytes(), 0);
  unsetenv("QUOR_BIGBUF_SIZE");
}

TEST(PixelBuffers, DisplayCache) {
  DCACHE* d = DCACHE_new();
  const long empty = DCACHE_size(d);
  EXPECT_EQ(empty, long(sizeof(DCACHE)));
  EXPECT_EQ(DCACHE_size(nullptr), 0);
  d->visu[1] = VISU_new(0, 10, 0, 10);
  d->bitmap[2] = LWQ_BitmapNewBytes(0, 9, 0, 9);
  d->planes[3] = PBUF_new(0, 2, 0, 2, 1);
  ASSERT_NE(DCACHE_block(d), nullptr);
  d->flags = 3;
  EXPECT_EQ(DCACHE_size(d),
            empty + 1024 + long(sizeof(VISU_BUFFER)) + long(LWQ_BitmapMemorySize(d->bitmap[2])) + long(sizeof(PBUF)));
  {
    LWQ_TExceptionModeScope mode(1);
    EXPECT_THROW(DCACHE_clear_level(d, 4), LWQ_EKernelError);
  }
  EXPECT_NE(d->visu[1], nullptr);
  DCACHE_clear_level(d, 1);
  EXPECT_EQ(d->visu[1], nullptr);
  EXPECT_NE(d->bitmap[2], nullptr);
  EXPECT_EQ(d->flags, 2u);
  DCACHE_set_key(d, 0);  // the stored key: nothing changes
  EXPECT_NE(d->bitmap[2], nullptr);
  EXPECT_NE(d->block, nullptr);
  DCACHE_set_key(d, 5);
  EXPECT_EQ(d->key, 5);
  EXPECT_EQ(d->bitmap[2], nullptr);
  EXPECT_EQ(d->planes[3], nullptr);
  EXPECT_EQ(d->block, nullptr);
  EXPECT_EQ(d->flags, 0u);
  d->visu[0] = VISU_new(0, 1, 0, 1);
  DCACHE_block(d);
  DCACHE_release(&d);
  EXPECT_EQ(d, nullptr);
  DCACHE_clear_level(nullptr, 2);
  DCACHE_delete(&d);
  EXPECT_EQ(VISU_total_bytes(), 0);
}

}  // namespace

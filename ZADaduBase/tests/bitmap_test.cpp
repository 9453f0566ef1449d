// Bitmaps of the kernel run time: making, wrapping, copying, pixels, and the packing of
// eight-bit bitmaps into one bit per pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ZADaduBase/LWQBitmap.h"

namespace {

TEST(Bitmaps, PixelsOverAnOffsetBox) {
  LWQ_TBitmap* b = LWQ_BitmapNew(10, 12, -3, 9);  // 3 rows of 13 columns: 2 bytes a row
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->rowBytes, 2);
  EXPECT_EQ(LWQ_BitmapCount(b), 0);
  LWQ_BitmapSetPixel(b, 11, -3);
  LWQ_BitmapSetPixel(b, 11, 5);   // bit 0 of the second byte
  LWQ_BitmapSetPixel(b, 13, 0);   // outside: nothing
  LWQ_BitmapSetPixel(b, 10, 10);  // outside: nothing
  EXPECT_EQ(b->data[2], 0x01);
  EXPECT_EQ(b->data[3], 0x01);
  EXPECT_EQ(LWQ_BitmapTestPixel(b, 11, 5), 1);
  EXPECT_EQ(LWQ_BitmapTestPixel(b, 11, 4), 0);
  EXPECT_EQ(LWQ_BitmapTestPixel(b, 9, 5), 0);
  EXPECT_EQ(LWQ_BitmapCount(b), 2);
  EXPECT_EQ(LWQ_BitmapRect(b), (LWQ_FBox{-3, 10, 10, 13}));
  EXPECT_EQ(LWQ_BitmapMemorySize(b), 32 + 3 * 2);

  LWQ_TBitmap* c = LWQ_BitmapCopy(b);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c->data, b->data);
  LWQ_BitmapClear(b);
  EXPECT_EQ(LWQ_BitmapCount(b), 0);
  EXPECT_EQ(LWQ_BitmapCount(c), 2);  // the copy keeps its own pixels
  LWQ_BitmapFill(c, 1);
  EXPECT_EQ(LWQ_BitmapCount(c), 13 * 3);  // every pixel of the box
  LWQ_BitmapFree(&b);
  LWQ_BitmapFree(&c);
  EXPECT_EQ(b, nullptr);
  LWQ_BitmapFree(&b);  // null accepted
}

TEST(Bitmaps, BadBoxesAreRefused) {
  EXPECT_EQ(LWQ_BitmapNew(5, 4, 0, 0), nullptr);
  EXPECT_EQ(LWQ_BitmapNewBytes(0, 0, 1, 0), nullptr);
  EXPECT_EQ(LWQ_BitmapNewBytes(0, 70000, 0, 70000), nullptr);  // beyond the size limit
  EXPECT_EQ(LWQ_BitmapNew(-2147483647 - 1, 2147483647, 0, 0), nullptr);
  std::uint8_t byte = 0;
  EXPECT_EQ(LWQ_BitmapWrap(0, 0, 0, 0, nullptr), nullptr);
  LWQ_TBitmap* w = LWQ_BitmapWrap(0, 0, 0, 0, &byte);
  ASSERT_NE(w, nullptr);
  LWQ_BitmapSetPixel(w, 0, 0);  // not a one-bit bitmap: refused (a debug break)
  EXPECT_EQ(byte, 0);
  LWQ_BitmapFreeRecord(&w);
}

TEST(Bitmaps, EightBitSamplesPackIntoOneBitInPlace) {
  // 2 rows of 11 samples over caller memory; samples of 128 and more become set pixels.
  std::vector<std::uint8_t> samples = {0, 128, 127, 255, 0, 0, 0, 0, 200, 0, 129, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const std::vector<std::uint8_t> original = samples;
  LWQ_TBitmap* w = LWQ_BitmapWrap(0, 1, 0, 10, samples.data());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(LWQ_BitmapTestPixel(w, 1, 10), 1);  // any sample counts before packing
  LWQ_TBitmap* owned = LWQ_BitmapCopy(w);
  ASSERT_EQ(LWQ_BitmapToOneBit(w), 1);
  ASSERT_EQ(LWQ_BitmapToOneBit(owned), 1);
  for (LWQ_TBitmap* b : {w, owned}) {
    EXPECT_EQ(b->kind, kLWQ_BitmapBits);
    EXPECT_EQ(b->rowBytes, 2);
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c <= 10; ++c)
        EXPECT_EQ(LWQ_BitmapTestPixel(b, r, c), original[r * 11 + c] >= 128 ? 1 : 0) << r << "," << c;
  }
  EXPECT_EQ(samples[0], 0x0A);          // packed into the caller's block: columns 1 and 3
  EXPECT_EQ(samples[1], 0x05);          // columns 8 and 10
  EXPECT_EQ(LWQ_BitmapToOneBit(w), 1);  // already one bit
  LWQ_BitmapFreeRecord(&w);
  LWQ_BitmapFree(&owned);
}

}  // namespace

// Internal images: creation by colour model, accessors on null images, the eight line
// orientations, alpha correction, point sampling, header filling and the k-th smallest byte.
#include "compositing/ict.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "model/ink.h"
#include "kernel_test_util.h"
#include "model/ptra.h"

namespace {

// Every test in this file runs on a fresh fixture whose `SetUp` sets up the kernel's classes
// before the body creates an image or an ink. It stands in for the inherited `SetUp`, which it
// doesn't call.
class InternalImages : public KernelTest {
 protected:
  void SetUp() override { KERNEL_setup_classes(); }
};

// Builds a signed 32-bit value from four bytes, lowest first. The top byte is made unsigned before
// its shift, because a byte of 0x80 or more moved up 24 places doesn't fit an int. FF FF FF FF
// thus reads as -1, which the line-art header check at offset 44 needs.
std::int32_t Long(const std::uint8_t* h, int at) {
  return static_cast<std::int32_t>(h[at] | (h[at + 1] << 8) | (h[at + 2] << 16) |
                                   (static_cast<std::uint32_t>(h[at + 3]) << 24));
}
// Two bytes, lowest first, with no sign: 00 80 reads as 0x8000 (32768), so flag words compare
// directly with positive constants.
int Word(const std::uint8_t* h, int at) { return h[at] | (h[at + 1] << 8); }

}  // namespace

TEST_F(InternalImages, NullImagesAnswerTheirFailureValues) {
  const ICT_Image* n = nullptr;
  EXPECT_EQ(ICT_get_mode(n), -1);
  EXPECT_EQ(ICT_get_bits(n), -1);
  EXPECT_EQ(ICT_get_width(n), -1);
  EXPECT_EQ(ICT_get_planes(n), -1);
  EXPECT_EQ(ICT_get_vref(n), -1);
  EXPECT_EQ(ICT_get_ink_count(n), 0);
  // The definitions' names of the values answer -1, the ink count too.
  EXPECT_EQ(ICT_get_resolution(n), -1);
  EXPECT_EQ(ICT_get_reference_x(n), -1);
  EXPECT_EQ(ICT_get_reference_y(n), -1);
  EXPECT_EQ(ICT_ink_count(n), -1);
  EXPECT_EQ(ICT_get_ink(n, 0), nullptr);
  EXPECT_EQ(ICT_is_premultiplied(n), 0);
  EXPECT_EQ(ICT_copy(n), nullptr);
  std::uint8_t h[512];
  EXPECT_FALSE(ICT_fill_ct_header(n, h));
  EXPECT_FALSE(ICT_get_pixel(n, nullptr, LWQ_FPoint{0, 0}, 0, nullptr, 0));
  // Deletion takes the address of the caller's pointer, so there are two null cases: a pointer
  // that holds null and no pointer at all. Neither returns anything to check; the test passes by
  // getting beyond them.
  ICT_Image* none = nullptr;
  ICT_delete(&none);
  ICT_delete(nullptr);
}

TEST_F(InternalImages, ColourModelsGiveTheirPlanesAndInks) {
  // Mode 1 without an ink list: no colour planes; with alpha only the alpha plane.
  ICT_Image* a = ICT_new(100, 100, 254, 4, 4, 1 | ICT_MODE_ALPHA, 8, nullptr, 1, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(ICT_get_colour_planes(a), 0);
  EXPECT_EQ(ICT_get_planes(a), 1);
  EXPECT_EQ(ICT_is_premultiplied(a), 1);
  // Reference values passed as nothing: the vertical one takes the image's size of 100 and the
  // horizontal one stays 0.
  EXPECT_EQ(ICT_get_vref(a), 100);
  EXPECT_EQ(ICT_get_href(a), 0);
  EXPECT_EQ(ICT_get_reference_y(a), 100);
  EXPECT_EQ(ICT_get_reference_x(a), 0);
  EXPECT_EQ(ICT_get_resolution(a), ICT_get_units_per_inch(a));
  EXPECT_EQ(ICT_ink_count(a), 0);
  ICT_delete(&a);
  EXPECT_EQ(a, nullptr);

  ICT_Image* cmyk = ICT_new(254, 508, 254, 2, 3, 4, 8, nullptr, 1, 0);
  ASSERT_NE(cmyk, nullptr);
  // An ASSERT rather than an EXPECT, since the loop below dereferences four inks.
  ASSERT_EQ(ICT_get_ink_count(cmyk), 4);
  const char* names[] = {"C", "M", "Y", "K"};
  for (int i = 0; i < 4; ++i) {
    INK* ink = ICT_get_ink(cmyk, i);
    ASSERT_NE(ink, nullptr);
    EXPECT_STREQ(ink->name, names[i]);
    EXPECT_TRUE(ink->state & INK_IMAGE);
  }
  // Ink indices count from 0, so 4 is the first one past K and must give null rather than read
  // beyond the list.
  EXPECT_EQ(ICT_get_ink(cmyk, 4), nullptr);
  EXPECT_EQ(ICT_get_planes(cmyk), 4);
  EXPECT_EQ(ICT_get_width(cmyk), 3);
  // A copy owns copies of the inks and of the pixels.
  const std::uint8_t line[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // Plane 0 stands for all planes at once, one after another: 4 planes of 3 columns take 12 bytes,
  // with 1, 2, 3 going to C and 10, 11, 12 to K.
  EXPECT_TRUE(ICT_put_byte_line(cmyk, line, 1, 0, 0));
  ICT_Image* copy = ICT_copy(cmyk);
  ASSERT_NE(copy, nullptr);
  // The pointers must differ because each image is deleted on its own below; a shared ink would be
  // left to two owners.
  EXPECT_NE(ICT_get_ink(copy, 0), ICT_get_ink(cmyk, 0));
  EXPECT_TRUE(ICT_get_ink(copy, 0)->state & INK_IMAGE);
  std::uint8_t out[12] = {};
  EXPECT_TRUE(ICT_get_byte_line(copy, 1, 0, 1, out));
  EXPECT_EQ(std::memcmp(out, line, 12), 0);
  ICT_delete(&copy);
  ICT_delete(&cmyk);

  // Mode 1 with a list: one plane per ink, the copies flagged, empty slots stay empty.
  PTRA* list = PTRA_new(2);
  INK* spot = INK_create_process("Y");
  PTRA_push(list, spot);
  PTRA_push(list, nullptr);
  ICT_Image* s = ICT_new(10, 10, 254, 2, 2, 1, 8, list, 1, 0);
  // The empty slot still counts as a plane, so the plane count follows the length of the list and
  // not the number of inks in it.
  EXPECT_EQ(ICT_get_colour_planes(s), 2);
  EXPECT_EQ(ICT_get_ink(s, 1), nullptr);
  EXPECT_NE(ICT_get_ink(s, 0), spot);
  // The image flag goes on the image's own copy only. The caller's ink is unchanged and remains
  // the caller's to release, after the image is gone.
  EXPECT_FALSE(spot->state & INK_IMAGE);
  ICT_delete(&s);
  INK_release(&spot);
  PTRA_delete(&list);
}

TEST_F(InternalImages, RendererNamesReadTheSameImage) {
  ICT_Image record{};
  // This record lives on the stack, so it is filled by `ICT_init` and emptied by `ICT_free_data`;
  // `ICT_delete` is not used on it.
  ASSERT_NE(ICT_init(&record, 254, 508, 254, 2, 3, 4, 8, nullptr, 0, 0, 0, 1, 0), nullptr);
  EXPECT_EQ(ICT_has_pixels(&record), 1);
  EXPECT_EQ(ICT_get_units(&record), 254);
  EXPECT_STREQ(ICT_channel_ink(&record, 2)->name, "Y");
  EXPECT_EQ(ICT_channel_ink(&record, 4), nullptr);
  const std::uint8_t line[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ASSERT_TRUE(ICT_put_byte_line(&record, line, 1, 0, 0));
  std::uint8_t all[12] = {}, direct[12] = {};
  // Plane -1 reads all planes in order, just as the line was written with plane 0.
  ASSERT_TRUE(ICT_read_line(&record, 1, -1, 1, all));
  ASSERT_TRUE(ICT_get_byte_line(&record, 1, -1, 1, direct));
  EXPECT_EQ(std::vector<std::uint8_t>(all, all + 12), std::vector<std::uint8_t>(direct, direct + 12));
  EXPECT_EQ(std::vector<std::uint8_t>(all, all + 12), std::vector<std::uint8_t>(line, line + 12));
  // A line of 4-byte pixels (blue, green, red, alpha in memory) goes to the planes red first.
  ASSERT_TRUE(ICT_put_rgb_line(&record, line, 0, 0));
  ASSERT_TRUE(ICT_read_line(&record, 0, -1, 1, all));
  // The 12 bytes are three pixels: (1,2,3,4), (5,6,7,8), (9,10,11,12). The third byte of each is
  // red, giving 3, 7, 11 for the first plane; the fourth bytes 4, 8, 12 fill the last plane.
  EXPECT_EQ(std::vector<std::uint8_t>(all, all + 12),
            (std::vector<std::uint8_t>{3, 7, 11, 2, 6, 10, 1, 5, 9, 4, 8, 12}));
  EXPECT_FALSE(ICT_put_rgb_line(&record, nullptr, 0, 0));
  ICT_free_data(&record);
  EXPECT_EQ(ICT_has_pixels(&record), 0);
  // The mask flag is the slot before the copy-dot flag; ICT_free keeps the record as
  // ICT_free_data does.
  ICT_Image masked{};
  ASSERT_NE(ICT_init(&masked, 254, 254, 254, 2, 2, 0, 1, nullptr, 1, 0, 0, 1, 0), nullptr);
  EXPECT_EQ(ICT_is_mask(&masked), 1);
  EXPECT_EQ(ICT_is_copydot(&masked), 0);
  EXPECT_EQ(ICT_is_mask(&record), ICT_is_contone(&record));
  ICT_free(&masked);
  EXPECT_EQ(ICT_has_pixels(&masked), 0);
  EXPECT_EQ(ICT_is_mask(nullptr), 0);
  // Freeing the data drops the inks as well as the pixels: this record had four before.
  EXPECT_EQ(ICT_get_ink_count(&record), 0);
  EXPECT_EQ(ICT_has_pixels(nullptr), 0);
  EXPECT_EQ(ICT_get_units(nullptr), -1);
}

TEST_F(InternalImages, OrientationsPlaceSamplesByTheTable) {
  // H = 3, W = 2; code 1, line 0: sample k goes to row H - 1 - k of column 0.
  ICT_Image* i = ICT_new(10, 10, 254, 3, 2, 0, 8, nullptr, 1, 0);
  const std::uint8_t col[3] = {10, 20, 30};
  // With code 1 a line runs up a column, so it carries H = 3 samples: 10 lands in row 2, 20 in row
  // 1 and 30 in row 0.
  EXPECT_TRUE(ICT_put_byte_line(i, col, 0, 1, 1));
  std::uint8_t row[2];
  const std::uint8_t want_col0[3] = {30, 20, 10};
  for (int r = 0; r < 3; ++r) {
    ASSERT_TRUE(ICT_get_byte_line(i, r, 1, 1, row));
    EXPECT_EQ(row[0], want_col0[r]) << r;
  }
  // Every code against the table, one sample at a time.
  struct Case {
    int code, line, k, row, column;
  };
  const Case cases[] = {{0, 1, 1, 1, 1}, {2, 0, 0, 2, 1}, {3, 0, 2, 2, 1}, {4, 2, 0, 2, 1},
                        {5, 1, 0, 2, 0}, {6, 0, 1, 2, 1}, {7, 1, 2, 2, 1}};
  for (const Case& c : cases) {
    // A new image for each case keeps a 99 left by an earlier code from satisfying the check.
    ICT_Image* t = ICT_new(10, 10, 254, 3, 2, 0, 8, nullptr, 1, 0);
    std::uint8_t line[3] = {0, 0, 0};
    line[c.k] = 99;
    EXPECT_TRUE(ICT_put_byte_line(t, line, c.line, 1, c.code)) << c.code;
    ASSERT_TRUE(ICT_get_byte_line(t, c.row, 1, 1, row));
    EXPECT_EQ(row[c.column], 99) << c.code;
    ICT_delete(&t);
  }
  EXPECT_FALSE(ICT_put_byte_line(i, col, 2, 1, 1));  // no column 2
  EXPECT_FALSE(ICT_put_byte_line(i, col, 0, 1, 8));  // no such code
  EXPECT_FALSE(ICT_put_bit_line(i, col, 0, 1, 0));   // an eight-bit image
  ICT_delete(&i);
}

TEST_F(InternalImages, BitLinesAndTheirPlanes) {
  ICT_Image* one = ICT_new(10, 10, 254, 2, 10, 0, 1, nullptr, 0, 0);
  // Samples are packed from the highest bit down: 0xA0 is 1010 0000, and 0x40 in the second byte
  // sets its second sample, number 9.
  const std::uint8_t bits[2] = {0xA0, 0x40};          // samples 0, 2 and 9
  EXPECT_TRUE(ICT_put_bit_line(one, bits, 1, 0, 0));  // plane 0 on a single-plane image
  std::uint8_t back[2] = {};
  EXPECT_TRUE(ICT_get_bit_line(one, 1, 1, back));
  EXPECT_EQ(back[0], 0xA0);
  // Ten samples use only the top two bits of the second byte, so the six padding bits are masked
  // out of the comparison.
  EXPECT_EQ(back[1] & 0xC0, 0x40);
  std::uint8_t bytes[10];
  EXPECT_TRUE(ICT_get_byte_line(one, 1, 1, 1, bytes));
  EXPECT_EQ(bytes[0], 255);
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(bytes[9], 255);
  ICT_delete(&one);
  ICT_Image* two = ICT_new(10, 10, 254, 2, 10, 0 | ICT_MODE_ALPHA, 1, nullptr, 0, 0);
  EXPECT_EQ(ICT_get_planes(two), 2);
  EXPECT_FALSE(ICT_put_bit_line(two, bits, 0, 0, 0));  // plane 0 on two planes
  EXPECT_TRUE(ICT_put_bit_line(two, bits, 0, 2, 0));
  ICT_delete(&two);
}

TEST_F(InternalImages, AlphaCorrectionTurnsSamplesStraightOrPremultiplied) {
  ICT_Image* i = ICT_new(10, 10, 254, 1, 3, 0 | ICT_MODE_ALPHA, 8, nullptr, 1, 0);  // premultiplied
  const std::uint8_t planes[6] = {64, 100, 200, 128, 0, 255};                       // grey, then alpha
  EXPECT_TRUE(ICT_put_byte_line(i, planes, 0, 0, 0));
  std::uint8_t out[6];
  EXPECT_TRUE(ICT_get_byte_line(i, 0, 0, 0, out));  // straight wanted
  // 64 × 255 / 128 is 127.5, which rounds up to 128.
  EXPECT_EQ(out[0], ICT_quotient(64, 128));
  EXPECT_EQ(out[0], 128);
  // Alpha 0 has no quotient; the stored 100 is ignored and 0 comes back.
  EXPECT_EQ(out[1], 0);    // under alpha 0
  EXPECT_EQ(out[2], 200);  // under alpha 255
  std::uint8_t one[3];
  EXPECT_TRUE(ICT_get_byte_line(i, 0, 1, 0, one));  // one plane: alpha read apart
  EXPECT_EQ(one[0], 128);
  EXPECT_TRUE(ICT_get_byte_line(i, 0, 1, 1, one));  // as stored
  EXPECT_EQ(one[0], 64);
  EXPECT_TRUE(ICT_get_byte_line(i, 0, 2, 0, one));  // the alpha plane is not corrected
  EXPECT_EQ(one[0], 128);
  ICT_delete(&i);
}

TEST_F(InternalImages, PixelsAreSampledThroughTheMatrix) {
  // 2 x 2 pixels over 2.54 mm x 2.54 mm: a pixel is 1.27 mm.
  ICT_Image* i = ICT_new(100, 100, 1000, 2, 2, 0, 8, nullptr, 1, 0);
  const std::uint8_t r0[2] = {10, 20}, r1[2] = {30, 40};
  ICT_put_byte_line(i, r0, 0, 1, 0);
  ICT_put_byte_line(i, r1, 1, 1, 0);
  std::uint8_t v = 1;
  // Column floor(2.0 / 1.27) = 1 and row floor(0.5 / 1.27) = 0, hence 20.
  EXPECT_TRUE(ICT_get_pixel(i, &v, LWQ_FPoint{2.0f, 0.5f}, 0, nullptr, 0));
  EXPECT_EQ(v, 20);
  // A point outside still succeeds and writes 0 over the previous 20; false is kept for bad
  // requests such as a missing plane.
  EXPECT_TRUE(ICT_get_pixel(i, &v, LWQ_FPoint{-1.0f, 2.0f}, 0, nullptr, 0));  // left of the image
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(ICT_get_pixel(i, &v, LWQ_FPoint{-1.0f, 2.0f}, 0, nullptr, 1));  // clamped to column 0
  EXPECT_EQ(v, 30);
  LWQ_TMatrix shift;
  LWQ_MatrixTranslate(&shift, 10, 0);
  // The matrix places the image, so the point goes back through its inverse: 10.5 - 10 = 0.5 mm,
  // which is column 0.
  EXPECT_TRUE(ICT_get_pixel(i, &v, LWQ_FPoint{10.5f, 0.5f}, 0, &shift, 0));
  EXPECT_EQ(v, 10);
  EXPECT_FALSE(ICT_get_pixel(i, &v, LWQ_FPoint{0, 0}, 1, nullptr, 0));  // no plane 1
  EXPECT_TRUE(ICT_get_pixel(i, nullptr, LWQ_FPoint{0.1f, 0.1f}, 0, nullptr, 0));
  ICT_delete(&i);
}

TEST_F(InternalImages, HeadersCarryTheGeometry) {
  ICT_Image* i = ICT_new(300, 400, 254, 3, 4, 4, 8, nullptr, 1, 0);
  std::uint8_t h[512];
  // Filling with 0xEE first makes any byte the header code leaves unwritten visible, as the check
  // of the last byte shows.
  std::memset(h, 0xEE, sizeof h);
  ASSERT_TRUE(ICT_fill_ct_header(i, h));
  // 405833 is 0x00063149, stored as 49 31 06 00: the letters "I" and "1", then 6.
  EXPECT_EQ(Long(h, 0), 405833);  // "I1", version 6
  EXPECT_EQ(Word(h, 4), 4);
  EXPECT_EQ(Word(h, 6), 5);
  EXPECT_EQ(Word(h, 8), 0x200);
  EXPECT_EQ(Word(h, 10), 4);
  EXPECT_EQ(Long(h, 16), 254);
  EXPECT_EQ(Long(h, 20), 254);
  EXPECT_EQ(Long(h, 24), 300);
  EXPECT_EQ(Long(h, 28), 400);
  EXPECT_EQ(Long(h, 32), 3);
  EXPECT_EQ(Long(h, 36), 4);
  EXPECT_EQ(Long(h, 40), 4);
  // The default reference point is written as zeros here; the second image below, with its own
  // point, stores 100 and 20 in these two fields.
  EXPECT_EQ(Long(h, 48), 0);
  EXPECT_EQ(Long(h, 52), 0);
  EXPECT_EQ(h[511], 0);
  EXPECT_FALSE(ICT_fill_lp_header(i, h));  // eight-bit colour
  EXPECT_FALSE(ICT_fill_ct_header(i, nullptr));
  ICT_delete(&i);

  ICT_Image r{};
  ICT_init(&r, 300, 400, 254, 3, 8, 0, 1, nullptr, 0, 100, 20, 0, 1);
  ASSERT_TRUE(ICT_fill_lp_header(&r, h));
  EXPECT_EQ(Long(h, 0), 405832);  // "H1"
  EXPECT_EQ(Long(h, 44), -1);
  EXPECT_EQ(Word(h, 8), 0x8000);  // a reference point of its own
  EXPECT_EQ(Long(h, 48), 100);
  EXPECT_EQ(Long(h, 52), 20);
  EXPECT_EQ(ICT_is_copydot(&r), 1);
  ICT_clear(&r);
}

TEST_F(InternalImages, KthSmallestSelectsInPlace) {
  std::uint8_t a[] = {9, 1, 5};
  // k counts from 0: sorted, the array is 1, 5, 9, so k = 1 gives 5.
  EXPECT_EQ(ICT_kth_smallest(a, 3, 1), 5);
  std::uint8_t b[] = {7, 7, 7, 1, 200, 3, 3, 9, 0};
  // Duplicates each take a place: 0, 1, 3, 3, 7, 7, 7, 9, 200 has 7 at index 4.
  EXPECT_EQ(ICT_kth_smallest(b, 9, 4), 7);
  std::uint8_t c[] = {4};
  EXPECT_EQ(ICT_kth_smallest(c, 1, 0), 4);
  // Random arrays against a sort.
  std::uint32_t seed = 12345;
  for (int round = 0; round < 200; ++round) {
    const std::size_t n = 1 + static_cast<std::size_t>(round) % 31;
    std::vector<std::uint8_t> d(n);
    for (auto& x : d) {
      seed = seed * 1103515245u + 12345u;
      // Only eight different values for up to 31 elements, so ties are frequent. The fixed seed
      // makes every run use the same arrays.
      x = static_cast<std::uint8_t>((seed >> 16) % 8);
    }
    // Copied before the call, because selection reorders `d` itself.
    std::vector<std::uint8_t> sorted = d;
    std::sort(sorted.begin(), sorted.end());
    // The remainder keeps k between 0 and n - 1: round 40 has n = 1 + 9 = 10 and k = 0.
    const std::size_t k = static_cast<std::size_t>(round) % n;
    EXPECT_EQ(ICT_kth_smallest(d.data(), static_cast<int>(n), static_cast<int>(k)), sorted[k]);
  }
}

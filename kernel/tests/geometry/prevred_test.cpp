// The raster preview reducer's three modes against their rules computed here: one-bit input
// sampled by the step into a one-bit preview (the rows not reached empty at the finish), 8 x 8
// bit counts into an 8-bit preview (a trailing group gives no row), and 8-bit input through the
// image zoom, its rows written once each at their preview rows.
#include "geometry/prevred.h"

#include <gtest/gtest.h>

#include "ZADaduBase/izat.h"
#include "compositing/ict.h"
#include "raster_test_util.h"

namespace {

ICT_Image* Preview(int rows, int columns, int bits, int planes) {
  return ICT_new(rows * 10, columns * 10, 254, rows, columns, planes == 1 ? 0 : 3, bits, nullptr, 1, 0);
}

bool Bit(const Bytes& row, int x) { return (row[static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1; }

TEST(PreviewReducer, BitSamplingKeepsEveryStepthPixelOfEveryStepthLine) {
  struct Case {
    int width, height, pw, ph;
  };
  for (const Case c : {Case{800, 800, 100, 100}, Case{800, 403, 100, 60}, Case{37, 20, 5, 9}, Case{16, 16, 16, 16}}) {
    const int bytes = (c.width + 7) / 8;
    const std::vector<Bytes> lines = RandomRows(c.height, bytes, static_cast<uint32_t>(c.width * 3 + c.height));
    ICT_Image* preview = Preview(c.ph, c.pw, 1, 1);
    ASSERT_NE(preview, nullptr);
    // The preview starts dirty so that the finish must clear the rows not written.
    Bytes ones(static_cast<size_t>((c.pw + 7) / 8), 0xFF);
    for (int y = 0; y < c.ph; ++y) ASSERT_TRUE(ICT_put_bit_line(preview, ones.data(), y, 1, 0));
    PREVRED r;
    PREVRED_init(&r);
    EXPECT_EQ(r.no_combine, 1);
    const int32_t d[8] = {c.width, c.height, 1, 0, 1, 1, 0, 0};
    ASSERT_EQ(PREVRED_setup(&r, d, preview), 1);
    EXPECT_EQ(r.mode, PREVRED_BITS);
    const int step = c.width / c.pw;
    EXPECT_EQ(r.step, step);
    for (const Bytes& l : lines) PREVRED_put_line(&r, bytes, l.data());
    PREVRED_finish(&r);
    Bytes got(static_cast<size_t>((c.pw + 7) / 8));
    int row = 0;
    for (int y = 0; y < c.ph; ++y) {
      ASSERT_TRUE(ICT_get_bit_line(preview, y, 1, got.data()));
      const int line = y * step;  // preview row y comes from input line y * step
      for (int k = 0; k < c.pw; ++k) {
        const bool want =
            line < c.height && static_cast<long>(k) * step < c.width && Bit(lines[static_cast<size_t>(line)], k * step);
        EXPECT_EQ(Bit(got, k), want) << c.width << " " << y << "," << k;
      }
      ++row;
    }
    EXPECT_EQ(row, c.ph);
    ICT_delete(&preview);
  }
}

TEST(PreviewReducer, BoxAverageCountsEightByEightBlocks) {
  // Block 0 all set (255), block 1 empty (0), block 2 half set (32 bits: 128).
  std::vector<Bytes> lines(8, Bytes{0xFF, 0x00, 0xF0});
  const int32_t d[8] = {24, 8, 1, 0, 1, 1, 0, 0};
  ICT_Image* preview = Preview(1, 3, 8, 1);
  PREVRED r;
  PREVRED_init(&r);
  ASSERT_EQ(PREVRED_setup(&r, d, preview), 1);
  EXPECT_EQ(r.mode, PREVRED_BOX);
  for (const Bytes& l : lines) PREVRED_put_line(&r, 3, l.data());
  PREVRED_finish(&r);
  uint8_t got[3];
  ASSERT_TRUE(ICT_get_byte_line(preview, 0, 0, 1, got));
  EXPECT_EQ(got[0], 255);
  EXPECT_EQ(got[1], 0);
  EXPECT_EQ(got[2], 128);
  ICT_delete(&preview);
  // Random two-channel input 21 lines high: two rows, the trailing group of 5 lines none.
  const int width = 40, height = 21, pw = 5;
  const std::vector<Bytes> rnd = RandomRows(height, 2 * 5, 99);
  preview = ICT_new(30, 50, 254, 3, pw, 1, 8, nullptr, 1, 0);
  ASSERT_NE(preview, nullptr);
  // A preview of two planes (two inks of an indexed image).
  if (ICT_get_planes(preview) != 2) {
    ICT_delete(&preview);
    preview = ICT_new(30, 50, 254, 3, pw, 0x10, 8, nullptr, 1, 0);  // grey with an extra plane
  }
  ASSERT_EQ(ICT_get_planes(preview), 2);
  const int32_t d2[8] = {width, height, 1, 0, 2, 1, 0, 0};
  PREVRED_init(&r);
  ASSERT_EQ(PREVRED_setup(&r, d2, preview), 1);
  for (const Bytes& l : rnd) PREVRED_put_line(&r, 10, l.data());
  EXPECT_EQ(r.rows_out, 2);
  PREVRED_finish(&r);
  Bytes row(static_cast<size_t>(2 * pw));
  for (int y = 0; y < 3; ++y) {
    ASSERT_TRUE(ICT_get_byte_line(preview, y, 0, 1, row.data()));
    for (int c = 0; c < 2; ++c)
      for (int k = 0; k < pw; ++k) {
        int count = 0;
        if (y < 2)
          for (int l = 0; l < 8; ++l)
            count += __builtin_popcount(rnd[static_cast<size_t>(8 * y + l)][static_cast<size_t>(c * 5 + k)]);
        EXPECT_EQ(row[static_cast<size_t>(c * pw + k)], count < 64 ? 4 * count : 255) << y << " " << c << " " << k;
      }
  }
  ICT_delete(&preview);
}

// Mode 0: each channel through a zoom context of its own; the preview rows equal the zoom's
// output of the channel's samples, every row written once.
TEST(PreviewReducer, ZoomedRowsAreWrittenOnceEachAtTheirRows) {
  struct Case {
    int width, height, channels, interleave, pw, ph;
  };
  for (const Case c : {Case{64, 48, 1, 0, 16, 12}, Case{50, 30, 3, 1, 7, 5}, Case{33, 40, 3, 0, 10, 9}}) {
    const std::vector<Bytes> lines =
        RandomRows(c.height, c.width * c.channels, static_cast<uint32_t>(c.width + c.channels));
    ICT_Image* preview = Preview(c.ph, c.pw, 8, c.channels);
    ASSERT_EQ(ICT_get_planes(preview), c.channels);
    PREVRED r;
    PREVRED_init(&r);
    const int32_t d[8] = {c.width, c.height, 8, 0, c.channels, 1, 0, c.interleave};
    ASSERT_EQ(PREVRED_setup(&r, d, preview), 1);
    EXPECT_EQ(r.mode, PREVRED_ZOOM);
    // Two lines a call.
    for (size_t y = 0; y < lines.size(); y += 2) {
      Bytes two = lines[y];
      if (y + 1 < lines.size()) two.insert(two.end(), lines[y + 1].begin(), lines[y + 1].end());
      PREVRED_put_line(&r, static_cast<int64_t>(two.size()), two.data());
    }
    EXPECT_EQ(r.rows_out, c.ph);
    PREVRED_finish(&r);
    for (int ch = 0; ch < c.channels; ++ch) {
      IZAT_CONTEXT* z = izat_new(0);
      Bytes out(static_cast<size_t>(c.pw));
      std::vector<Bytes> want;
      struct Sink {
        Bytes* out;
        std::vector<Bytes>* want;
      } sink{&out, &want};
      ASSERT_EQ(izat_open(
                    z, 1, c.height, c.width, c.ph, c.pw, &sink,
                    [](void* u) {
                      auto* s = static_cast<Sink*>(u);
                      s->want->push_back(*s->out);
                    },
                    c.interleave == 1 ? c.channels : 1, 1),
                1);
      uint8_t* at = out.data();
      for (const Bytes& l : lines) izat_put_line(z, l.data() + (c.interleave == 0 ? ch * c.width : ch), &at, 0);
      izat_free(z);
      ASSERT_EQ(want.size(), static_cast<size_t>(c.ph));
      Bytes got(static_cast<size_t>(c.pw));
      for (int y = 0; y < c.ph; ++y) {
        ASSERT_TRUE(ICT_get_byte_line(preview, y, ch + 1, 1, got.data()));
        EXPECT_EQ(got, want[static_cast<size_t>(y)]) << c.width << " channel " << ch << " row " << y;
      }
    }
    ICT_delete(&preview);
  }
}

TEST(PreviewReducer, BadDescriptionsAreRefused) {
  ICT_Image* preview = Preview(4, 4, 8, 1);
  PREVRED r;
  PREVRED_init(&r);
  const int32_t zero[8] = {0, 4, 8, 0, 1, 1, 0, 0};
  EXPECT_EQ(PREVRED_setup(&r, zero, preview), 0);
  const int32_t bits[8] = {4, 4, 4, 0, 1, 1, 0, 0};
  EXPECT_EQ(PREVRED_setup(&r, bits, preview), 0);
  const int32_t wide[8] = {0x7FFFFFFF, 4, 8, 0, 3, 1, 0, 0};
  EXPECT_EQ(PREVRED_setup(&r, wide, preview), 0);
  const int32_t good[8] = {4, 4, 8, 0, 1, 1, 0, 0};
  EXPECT_EQ(PREVRED_setup(&r, good, nullptr), 0);
  PREVRED_put_line(&r, 4, reinterpret_cast<const uint8_t*>("abcd"));
  PREVRED_finish(&r);
  ICT_delete(&preview);
}

}  // namespace

// The image reducer's other names run the same reducer: the same rows give the same preview.
TEST(PreviewReducer, TheReducerNamesGiveTheSamePreview) {
  const int width = 90, height = 70, pw = 30, ph = 20, bytes = (width + 7) / 8;
  const std::vector<Bytes> lines = RandomRows(height, bytes, 77);
  const int32_t d[8] = {width, height, 1, 0, 1, 1, 0, 0};
  ICT_Image* first = Preview(ph, pw, 1, 1);
  ICT_Image* second = Preview(ph, pw, 1, 1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  PREVRED a, b;
  PREVRED_init(&a);
  REDUCER_new(&b);
  ASSERT_EQ(PREVRED_setup(&a, d, first), 1);
  ASSERT_EQ(REDUCER_start(&b, d, second), 1);
  EXPECT_EQ(b.mode, a.mode);
  for (const Bytes& l : lines) {
    PREVRED_put_line(&a, bytes, l.data());
    REDUCER_feed(&b, bytes, l.data());
  }
  PREVRED_finish(&a);
  REDUCER_finish(&b);
  Bytes x(static_cast<size_t>((pw + 7) / 8)), y(x.size());
  for (int row = 0; row < ph; ++row) {
    ASSERT_TRUE(ICT_get_bit_line(first, row, 1, x.data()));
    ASSERT_TRUE(ICT_get_bit_line(second, row, 1, y.data()));
    EXPECT_EQ(x, y) << row;
  }
  ICT_delete(&first);
  ICT_delete(&second);
}

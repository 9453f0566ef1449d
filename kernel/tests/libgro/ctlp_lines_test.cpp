// CT line and LP row records: the golden records, round trips of many line shapes, raw lines,
// and broken records and header fields refused.
#include "libgro/ctlp_lines.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes PackCT(const Bytes& samples) {
  Bytes out;
  ct_pack_line(samples.data(), static_cast<int32_t>(samples.size()), 1, out);
  return out;
}

TEST(CtLines, GoldenRecords) {
  EXPECT_EQ(PackCT({10, 10, 10, 10}), (Bytes{0x02, 0xC4, 0x00}));
  Bytes line(4);
  EXPECT_EQ(ct_unpack_line(Bytes{0x02, 0xC4, 0x00}.data(), 3, 4, line.data(), 1), 3);
  EXPECT_EQ(line, (Bytes{10, 10, 10, 10}));
  // All equal: one value code and the end code.
  EXPECT_EQ(PackCT(Bytes(1000, 200)).size(), 4u);
  // Noise is stored raw: 0x08 and the samples behind the length.
  std::mt19937 random(7);
  Bytes noise(300);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  const Bytes raw = PackCT(noise);
  ASSERT_EQ(raw.size(), 2u + 1u + 300u);
  EXPECT_EQ(raw[0], 0x82);  // 301 as a varint
  EXPECT_EQ(raw[1], 0x2D);
  EXPECT_EQ(raw[2], 0x08);
}

TEST(CtLines, RoundTripsOfLineShapesWithStrides) {
  std::mt19937 random(11);
  for (int shape = 0; shape < 200; ++shape) {
    const int ncols = 1 + static_cast<int>(random() % 700);
    Bytes samples(static_cast<size_t>(ncols) * 3);
    int v = static_cast<int>(random() % 256);
    for (int i = 0; i < ncols; ++i) {
      const int kind = static_cast<int>(random() % 6);
      if (kind == 0)
        v = static_cast<int>(random() % 256);
      else if (kind == 1)
        v += static_cast<int>(random() % 11) - 5;
      else if (kind == 2)
        v += static_cast<int>(random() % 59) - 29;
      samples[static_cast<size_t>(i) * 3 + 1] = static_cast<uint8_t>(v);
    }
    Bytes record;
    ct_pack_line(samples.data() + 1, ncols, 3, record);
    Bytes back(static_cast<size_t>(ncols) * 3, 0xEE);
    ASSERT_EQ(ct_unpack_line(record.data(), record.size(), ncols, back.data() + 1, 3),
              static_cast<int64_t>(record.size()))
        << shape;
    for (int i = 0; i < ncols; ++i)
      ASSERT_EQ(back[static_cast<size_t>(i) * 3 + 1], samples[static_cast<size_t>(i) * 3 + 1]) << shape << " " << i;
    EXPECT_EQ(back[0], 0xEE);  // the stride leaves the other planes alone
  }
}

TEST(CtLines, BrokenRecordsAreRefused) {
  Bytes line(4);
  struct Case {
    const char* what;
    Bytes record;
    int64_t result;
  };
  const std::vector<Case> cases = {
      {"length ncols + 2", {0x06, 0xC4, 0, 0, 0, 0, 0}, -1},
      {"length zero", {0x00}, -1},
      {"record beyond the data", {0x03, 0xC4}, -1},
      {"value code without its nibbles", {0x01, 0x0F}, -1},
      {"varint without end", {0x81}, -1},
      {"a run longer than the row fills it", {0x02, 0xC4, 0x77}, 3},
      {"raw mode pads with the last byte", {0x03, 0x08, 5, 6}, 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ct_unpack_line(c.record.data(), c.record.size(), 4, line.data(), 1), c.result) << c.what;
  EXPECT_EQ(line, (Bytes{5, 6, 6, 6}));
}

TEST(LpRows, GoldenRecordsAndDecoding) {
  auto encode = [](std::vector<int32_t> pos, std::vector<int32_t> col) {
    Bytes out;
    lp_encode_row(pos.data(), col.empty() ? nullptr : col.data(), static_cast<int32_t>(pos.size()), out);
    return out;
  };
  EXPECT_EQ(encode({4, 8}, {}), (Bytes{0x04, 0x04, 0x04, 0x00, 0x00}));
  EXPECT_EQ(encode({5, 10}, {2, 0}), (Bytes{0x06, 0x05, 0x02, 0x05, 0x00, 0x00, 0x00}));
  EXPECT_EQ(encode({}, {}), (Bytes{0x02, 0x00, 0x00}));
  EXPECT_EQ(encode({0, 3}, {}), (Bytes{0x05, 0x00, 0x01, 0x03, 0x00, 0x00}));

  int32_t pos[4], col[4], count = 0;
  int64_t repeat = 0;
  size_t used = 0;
  const Bytes multi{0x06, 0x05, 0x02, 0x05, 0x00, 0x00, 0x00};
  ASSERT_EQ(lp_decode_row(multi.data(), multi.size(), true, 10, 4, pos, col, &count, &repeat, &used), kLP_Row);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(pos[1], 10);
  EXPECT_EQ(col[0], 2);
  EXPECT_EQ(used, multi.size());
  const Bytes again{0x00, 0x01, 0x83, 0x00};
  EXPECT_EQ(lp_decode_row(again.data(), again.size(), false, 10, 4, pos, nullptr, &count, &repeat, &used), kLP_Repeat);
  EXPECT_EQ(repeat, 384);
  const Bytes end{0x00, 0x00};
  EXPECT_EQ(lp_decode_row(end.data(), end.size(), false, 10, 4, pos, nullptr, &count, &repeat, &used), kLP_End);
  EXPECT_EQ(used, 0u);

  const std::vector<Bytes> broken = {
      {0x04, 0x04, 0x00, 0x07, 0x00},        // escape other than 00 and 01
      {0x05, 0x04, 0x04, 0x04, 0x00, 0x00},  // more transitions than the buffer holds (2)
      {0x04, 0x0B, 0x00, 0x00},              // length beyond the data
      {0x03, 0x0B, 0x00, 0x00},              // position beyond the row (10)
      {0x00, 0x02},                          // unknown control byte
  };
  for (const Bytes& b : broken)
    EXPECT_EQ(lp_decode_row(b.data(), b.size(), false, 10, 2, pos, nullptr, &count, &repeat, &used), kLP_Broken);
}

// A CT or LP header with the given fields.
Bytes Header(bool ct, int32_t level, int32_t rows, int32_t cols, int32_t colours, int32_t trans) {
  Bytes h(512, 0);
  h[0] = ct ? 'I' : 'H';
  h[1] = '1';
  h[4] = static_cast<uint8_t>(level);
  h[5] = static_cast<uint8_t>(level >> 8);
  auto put = [&](size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i)
      h[at + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
  };
  put(32, rows);
  put(36, cols);
  put(40, colours);
  put(44, trans);
  return h;
}

TEST(RasterHeaders, ExtremeFieldsAreBoundedByTheData) {
  EXPECT_EQ(ctlp_check_header(Header(true, 4, 100, 1000, 0, 0).data(), 800), nullptr);
  EXPECT_NE(ctlp_check_header(Header(true, 4, 101, 1000, 0, 0).data(), 800), nullptr);
  EXPECT_NE(ctlp_check_header(Header(true, 65535, 1, 10, 0, 0).data(), 800), nullptr);  // 65520 planes
  EXPECT_NE(ctlp_check_header(Header(true, 1, 1, 10, 0, 0).data(), 800), nullptr);      // no inks
  EXPECT_NE(ctlp_check_header(Header(true, 4, 1, 0x7FFFFFFF, 0, 0).data(), 1 << 30), nullptr);
  EXPECT_NE(ctlp_check_header(Header(true, 4, -1, 10, 0, 0).data(), 800), nullptr);
  EXPECT_EQ(ctlp_check_header(Header(false, 0, 100000, 1000, 0, 40).data(), 800), nullptr);
  EXPECT_NE(ctlp_check_header(Header(false, 0, 10, 1000, 0, 0x7FFFFFFF).data(), 800), nullptr);
  EXPECT_NE(ctlp_check_header(Header(false, 0, 10, 1000, 0, 1002).data(), 1 << 20), nullptr);
  EXPECT_NE(ctlp_check_header(Header(false, 0, 10, 100, 0, 60).data(), 50), nullptr);
  // Blank rows of 300,000 columns in two-byte records are believed; a column count damaged
  // from 9 to 16,711,689 over records of a few bytes is not.
  EXPECT_EQ(ctlp_check_header(Header(true, 4, 1000, 300000, 0, 0).data(), 8000), nullptr);
  EXPECT_NE(ctlp_check_header(Header(true, 4, 7, 16711689, 0, 0).data(), 7 * 4 * 11), nullptr);
  EXPECT_NE(ctlp_check_header(Header(true, 4, 7, 0x7F0009, 0, 0).data(), 7 * 4 * 11), nullptr);
}

}  // namespace

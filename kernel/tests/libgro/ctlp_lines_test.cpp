// CT line and LP row records: the golden records, round trips of many line shapes, raw lines,
// and broken records and header fields refused.
#include "libgro/ctlp_lines.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <reuse/fdb.h>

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

// The records of many line shapes keep their bytes: lengths around the raw limit (a tenth under
// the samples), mixes of one-, two- and three-nibble steps near the share where the code reaches
// that limit, runs of every length up to the end of the line and past the longest run code, and
// strides of other planes. The digest is of the records as this coder has always written them.
TEST(CtLines, RecordsOfManyLineShapesKeepTheirBytes) {
  std::mt19937 random(29);
  uint64_t digest = 1469598103934665603u;  // FNV-1a over every record
  int raw = 0, coded = 0;
  auto pack = [&](const uint8_t* samples, int32_t ncols, int32_t stride) {
    Bytes record;
    ct_pack_line(samples, ncols, stride, record);
    for (uint8_t b : record) digest = (digest ^ b) * 1099511628211u;
    size_t head = 0;
    const int64_t length = ctlp_get_uvarint(record.data(), record.size(), &head);
    if (length == ncols + 1 && record[head] == 0x08)
      ++raw;
    else
      ++coded;
    Bytes back(static_cast<size_t>(ncols) * static_cast<size_t>(stride));
    ASSERT_EQ(ct_unpack_line(record.data(), record.size(), ncols, back.data(), stride),
              static_cast<int64_t>(record.size()));
    for (int32_t i = 0; i < ncols; ++i)
      ASSERT_EQ(back[static_cast<size_t>(i) * static_cast<size_t>(stride)],
                samples[static_cast<size_t>(i) * static_cast<size_t>(stride)]);
  };
  const int32_t lengths[] = {1, 2, 3, 4, 5, 9, 10, 11, 12, 19, 20, 21, 63, 64, 65, 99, 100, 101, 257, 1000, 4001};
  const int32_t strides[] = {1, 3, 4};
  for (int32_t ncols : lengths)
    for (int32_t stride : strides)
      for (int mix = 0; mix < 24; ++mix) {
        Bytes samples(static_cast<size_t>(ncols) * static_cast<size_t>(stride));
        // mix 0 to 19: the share of large steps from 0 to 95 percent; 20 to 23: runs of equal
        // samples between the steps.
        int v = static_cast<int>(random() % 256);
        for (int32_t i = 0; i < ncols;) {
          int32_t run = 1;
          if (mix >= 20) run = 1 + static_cast<int32_t>(random() % (mix == 23 ? 40 : 4 * (mix - 19)));
          const uint32_t r = random() % 100;
          if (r < static_cast<uint32_t>(5 * (mix % 20)))
            v = static_cast<int>(random() % 256);  // mostly three nibbles
          else if (r % 3 == 0)
            v += 6 + static_cast<int>(random() % 24);  // two nibbles
          else
            v += static_cast<int>(random() % 11) - 5;  // one nibble or none
          for (; run > 0 && i < ncols; --run, ++i)
            samples[static_cast<size_t>(i) * static_cast<size_t>(stride)] = static_cast<uint8_t>(v);
        }
        pack(samples.data(), ncols, stride);
      }
  // Runs longer than the longest run code, ending the line or followed by a step.
  for (int32_t extra : {-1, 0, 1, 2, 3, 100}) {
    const int32_t ncols = (1 << 21) + 1 + extra;
    Bytes samples(static_cast<size_t>(ncols), 77);
    pack(samples.data(), ncols, 1);
    samples.back() = 78;
    pack(samples.data(), ncols, 1);
    samples[samples.size() - 3] = 79;
    pack(samples.data(), ncols, 1);
  }
  EXPECT_GT(raw, 500);
  EXPECT_GT(coded, 500);
  EXPECT_EQ(digest, 4316369481631361405u) << raw << " " << coded;
  // The last plane of four interleaved ones, in a buffer that ends with its last sample: no
  // sample is read past it.
  for (int32_t ncols : {16, 17, 18, 33, 100, 1001}) {
    Bytes pixels(static_cast<size_t>(ncols) * 4);
    for (uint8_t& b : pixels) b = static_cast<uint8_t>(random() % 7);
    pack(pixels.data() + 3, ncols, 4);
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

// What a stdio file holds from its start.
Bytes Contents(std::FILE* f) {
  std::fflush(f);
  const long end = std::ftell(f);
  Bytes b(static_cast<size_t>(end));
  std::rewind(f);
  EXPECT_EQ(std::fread(b.data(), 1, b.size(), f), b.size());
  return b;
}

TEST(RowCoders, CTRowsAreTheRecordsOfTheLinePacker) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ctlp_ct_open(f, 0), nullptr);
  EXPECT_EQ(ctlp_ct_open(static_cast<std::FILE*>(nullptr), 10), nullptr);
  CTLP_CT_CODER* c = ctlp_ct_open(f, 300);
  ASSERT_NE(c, nullptr);
  std::mt19937 random(3);
  Bytes noise(600);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  Bytes expected;
  // A flat row, a noisy row taken every second byte (stored raw), a row cut to the coder's 300.
  EXPECT_EQ(ctlp_ct_write_line(c, Bytes(4, 10).data(), 4, 1), 2);
  ct_pack_line(Bytes(4, 10).data(), 4, 1, expected);
  EXPECT_EQ(ctlp_ct_write_line(c, noise.data(), 300, 2), 301);
  ct_pack_line(noise.data(), 300, 2, expected);
  EXPECT_EQ(ctlp_ct_write_line(c, noise.data(), 500, 1), 301);
  ct_pack_line(noise.data(), 300, 1, expected);
  // No samples: the two bytes 00 00, which read back as a row of no samples.
  EXPECT_EQ(ctlp_ct_write_line(c, noise.data(), 0, 1), 0);
  expected.push_back(0x00);
  expected.push_back(0x00);
  EXPECT_EQ(ctlp_ct_close(c), 0);
  const Bytes got = Contents(f);
  EXPECT_EQ(got, expected);
  uint8_t none = 0;
  EXPECT_EQ(ct_unpack_line(got.data() + got.size() - 2, 2, 0, &none, 1), 2);
  std::fclose(f);
}

TEST(RowCoders, LPRowsOfPositionsAndOfValueRunsKeepTheLargestCount) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ctlp_lp_open(f, 2, 8), nullptr);
  CTLP_LP_CODER* pos = ctlp_lp_open(f, 0, 8);
  ASSERT_NE(pos, nullptr);
  const int32_t positions[] = {3, 3, 200, 20000};
  EXPECT_EQ(ctlp_lp_write_line(pos, positions, 4), 10);
  EXPECT_EQ(ctlp_lp_write_line(pos, positions, 1), 3);
  EXPECT_EQ(ctlp_lp_write_line(pos, positions, -1), 0);  // the end mark
  int32_t largest = -1;
  EXPECT_EQ(ctlp_lp_close(pos, &largest), 0);
  EXPECT_EQ(largest, 4);
  // Mode 1: each entry is a value and the end of its run; the row codes the end then the value.
  CTLP_LP_CODER* runs = ctlp_lp_open(f, 1, 6);
  ASSERT_NE(runs, nullptr);
  const int32_t pairs[] = {0, 2, 5, 5, 300, 9};
  EXPECT_EQ(ctlp_lp_write_line(runs, pairs, 3), 9);
  EXPECT_EQ(ctlp_lp_write_line(runs, pairs, 0), 2);
  EXPECT_EQ(ctlp_lp_close(runs, &largest), 0);
  EXPECT_EQ(largest, 3);
  const Bytes expected{// 3, +0, +197, +19800, end
                       0x0A, 0x03, 0x00, 0x01, 0x81, 0x45, 0x81, 0x9A, 0x58, 0x00, 0x00,
                       // 3, end
                       0x03, 0x03, 0x00, 0x00,
                       // the end mark
                       0x00, 0x00,
                       // (2, 0) (+3, 5) (+4, 300), end
                       0x09, 0x02, 0x00, 0x03, 0x05, 0x04, 0x82, 0x2C, 0x00, 0x00,
                       // an empty row
                       0x02, 0x00, 0x00};
  EXPECT_EQ(Contents(f), expected);
  // The same bytes as the row encoder's.
  Bytes encoded;
  lp_encode_row(positions, nullptr, 4, encoded);
  EXPECT_EQ(Bytes(expected.begin(), expected.begin() + 11), encoded);
  std::fclose(f);
}

TEST(RowCoders, WriteToAnFDBStreamAndReportAFailedWrite) {
  const std::string path = std::string(QX_TEST_TMP_DIR) + "/rowcoders-" + std::to_string(::getpid()) + ".bin";
  FDB_FILE* stream = fdb_open_write("stream", path.c_str(), nullptr, nullptr);
  ASSERT_NE(stream, nullptr);
  CTLP_CT_CODER* ct = ctlp_ct_open(stream, 16);
  CTLP_LP_CODER* lp = ctlp_lp_open(stream, 0, 4);
  ASSERT_NE(ct, nullptr);
  ASSERT_NE(lp, nullptr);
  EXPECT_EQ(ctlp_ct_write_line(ct, Bytes(4, 10).data(), 4, 1), 2);
  const int32_t positions[] = {1, 2};
  EXPECT_EQ(ctlp_lp_write_line(lp, positions, 2), 4);
  ctlp_ct_close(ct);
  ctlp_lp_close(lp, nullptr);
  ASSERT_EQ(fdb_close(stream), 0);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::fseek(f, 0, SEEK_END);
  EXPECT_EQ(Contents(f), (Bytes{0x02, 0xC4, 0x00, 0x04, 0x01, 0x01, 0x00, 0x00}));
  std::fclose(f);
  ::unlink(path.c_str());
  // A stream that refuses writes: the coders answer -1.
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (full) {
    std::setvbuf(full, nullptr, _IONBF, 0);
    CTLP_CT_CODER* c = ctlp_ct_open(full, 8);
    CTLP_LP_CODER* l = ctlp_lp_open(full, 0, 8);
    EXPECT_EQ(ctlp_ct_write_line(c, Bytes(4, 10).data(), 4, 1), -1);
    EXPECT_EQ(ctlp_lp_write_line(l, positions, 2), -1);
    ctlp_ct_close(c);
    ctlp_lp_close(l, nullptr);
    std::fclose(full);
  }
}

TEST(RowCoders, BitsToTransitionsStopWhenTheSlotsRunOut) {
  // 0111 0001 1000 0001 | 1 : runs [1,4) [7,9) [15,17)
  const uint8_t row[] = {0x71, 0x81, 0x80};
  int32_t slots[8] = {};
  EXPECT_EQ(ctlp_bits_to_transitions(row, 17, slots, 8), 6);
  EXPECT_EQ(std::vector<int32_t>(slots, slots + 6), (std::vector<int32_t>{1, 4, 7, 9, 15, 17}));
  // The row's end closes the last run; five slots hold two runs.
  EXPECT_EQ(ctlp_bits_to_transitions(row, 16, slots, 5), 4);
  EXPECT_EQ(ctlp_bits_to_transitions(row, 16, slots, 8), 6);
  EXPECT_EQ(slots[5], 16);
  EXPECT_EQ(ctlp_bits_to_transitions(row, 17, slots, 1), 0);
}

}  // namespace

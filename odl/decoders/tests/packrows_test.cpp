// Packed row formats: the number code, value rows and byte rows written to and read back from
// buffered files, compared with a plain reference coder of the byte-row codes; bitmap rows to
// runs and back against a bit-by-bit reference.
#include <gtest/gtest.h>

#include "decoders_test_util.h"
#include "odl/packrows.h"

using namespace odl;
using namespace odltest;

namespace {

// A file written by 'write' and opened again for reading.
template <typename Write>
FDB_FILE* RoundTrip(const std::string& name, Write write) {
  // The writer is closed before the same path is opened for reading, so the reader meets a
  // finished file. The handle returned is the caller's to close.
  const std::string path = TmpPath(name);
  FDB_FILE* out = fdb_open_write("STREAM_TYPE", path.c_str(), nullptr, nullptr);
  EXPECT_NE(out, nullptr);
  write(out);
  fdb_close(out);
  return fdb_open_read("STREAM_TYPE", path.c_str(), nullptr, nullptr);
}

// Puts raw bytes in a file without going through a row writer, which is how malformed streams
// reach the readers. A reused name overwrites the earlier file, so the loops close each handle
// before the next call.
FDB_FILE* FileOf(const std::string& name, const Bytes& bytes) {
  WriteBytes(TmpPath(name), bytes);
  return fdb_open_read("STREAM_TYPE", TmpPath(name).c_str(), nullptr, nullptr);
}

// Reference expansion: the code table read literally, one nibble at a time.
Bytes ReferenceExpand(const Bytes& codes, std::size_t count) {
  // Codes are nibbles, high half first: 0xC4 becomes 12, 4.
  std::vector<int> n;
  for (auto b : codes) n.push_back(b >> 4), n.push_back(b & 15);
  // Two zero nibbles past the end read as the end code 0 0, so codes that run out on a code
  // boundary stop the loop instead of making at() throw.
  n.push_back(0), n.push_back(0);
  Bytes out;
  std::uint8_t prev = 0;
  std::size_t i = 0;
  while (out.size() < count) {
    const int c = n.at(i++);
    // Codes 1 to 11 are differences of -5 to +5 from the previous byte, with 6 meaning no change.
    // Codes 12 and 13 add or subtract 6 to 21, taking the amount less 6 from the next nibble. Sums
    // wrap at 256.
    if (c >= 1 && c <= 11)
      out.push_back(prev = static_cast<std::uint8_t>(prev + c - 6));
    else if (c == 12)
      out.push_back(prev = static_cast<std::uint8_t>(prev + n.at(i++) + 6));
    else if (c == 13)
      out.push_back(prev = static_cast<std::uint8_t>(prev - n.at(i++) - 6));
    else if (c == 14) {
      // The nibble's upper half holds the negative side: 0 to 7 give +22 to +29, and 8 to 15 give
      // -22 to -29.
      const int x = n.at(i++);
      out.push_back(prev = static_cast<std::uint8_t>(x < 8 ? prev + x + 22 : prev - x - 14));
    } else if (c == 15) {
      // Differences beyond 29 either way need the byte itself, which costs three nibbles with the
      // code.
      const int h = n.at(i++);
      out.push_back(prev = static_cast<std::uint8_t>(h * 16 + n.at(i++)));
    } else {
      // After a 0 nibble, 0 ends the row, 8 switches to raw bytes and other values start a run of
      // the previous byte.
      int g = n.at(i++);
      if (g == 0) break;
      if (g == 8) {
        // Raw bytes start on a byte boundary, so a half-used byte is skipped: with i = 3 the copy
        // begins at codes[2].
        for (std::size_t b = (i + 1) / 2; b < codes.size() && out.size() < count; ++b) out.push_back(prev = codes[b]);
        break;
      }
      // A run length is written in octal digits, highest first, with bit 8 set while more follow.
      // The nibbles 12, 4 give 4 x 8 + 4 = 36.
      std::size_t run = static_cast<std::size_t>(g & 7);
      while (g & 8) run = run * 8 + static_cast<std::size_t>((g = n.at(i++)) & 7);
      out.insert(out.end(), run, prev);
    }
  }
  // An early end means that the rest of the row repeats the last byte. The same call cuts off a
  // run that went past the row.
  out.resize(count, prev);
  return out;
}

}  // namespace

TEST(PackedRows, NumberCode) {
  // Numbers are stored in groups of 7 bits, highest first, with the top bit set on every byte but
  // the last. 128 becomes 81 00 and 16384 becomes 81 80 00. The writer stops at three groups, so 1
  // << 21, which needs a fourth, is refused.
  FDB_FILE* f = RoundTrip("varint.bin", [](FDB_FILE* out) {
    for (std::uint32_t v : {127u, 128u, 16384u}) EXPECT_EQ(Varint_Write(out, v), 0);
    EXPECT_EQ(Varint_Write(out, 1u << 21), -1);
  });
  Bytes all(7);
  // Asking for 7 bytes and getting 6 shows that the refused number left nothing in the file.
  ASSERT_EQ(fdb_read(f, all.data(), 7), 6u);
  all.resize(6);
  EXPECT_EQ(all, (Bytes{0x7F, 0x81, 0x00, 0x81, 0x80, 0x00}));
  fdb_close(f);
  // The reader takes longer forms than the writer makes. 80 80 81 00 has two leading zero groups
  // and still gives 128; the second number carries 4 + 5 x 7 = 39 significant bits and is refused.
  f = FileOf("varint-long.bin", {0x80, 0x80, 0x81, 0x00, 0x8F, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F});
  EXPECT_EQ(Varint_Read(f), 128);  // any number of groups
  EXPECT_EQ(Varint_Read(f), -1);   // past 32 bits
  fdb_close(f);
}

TEST(PackedRows, ValueRowsRoundTripWithRepeats) {
  EXPECT_EQ(ValueRows_New(nullptr, 2, 10), nullptr);
  const std::vector<std::uint32_t> row = {0, 5, 300};
  FDB_FILE* f = RoundTrip("values.bin", [&](FDB_FILE* out) {
    ValueRows* w = ValueRows_New(out, 0, 100);
    // Values are stored as differences 0, 5 and 295. A zero code byte is followed by 01 to tell it
    // from the closing 00 00, so the row is 00 01, 05, 82 27, 00 00: 7 bytes, which is also the
    // length written in front.
    EXPECT_EQ(ValueRows_Write(w, row.data(), 3), 7);
    EXPECT_EQ(ValueRows_WriteRepeat(w, 2), 0);
    // The differences 16383, 1 and 1983616 take 2, 1 and 3 bytes; the two closing zeros make 8.
    const std::vector<std::uint32_t> big = {16383, 16384, 2000000};
    EXPECT_EQ(ValueRows_Write(w, big.data(), 3), 8);
    // Values may not go down within a row. The refused row leaves no trace: the reads below find
    // the end straight after the big row.
    const std::vector<std::uint32_t> down = {5, 4};
    EXPECT_EQ(ValueRows_Write(w, down.data(), 2), -1);
    // A null row with count -1 writes the end of the data, which the reader reports as 0.
    EXPECT_EQ(ValueRows_Write(w, nullptr, -1), 0);
    long largest = 0;
    ValueRows_Free(w, &largest);
    // The size reported is in values, not in code bytes, where it would be 8.
    EXPECT_EQ(largest, 3);
  });
  Bytes head(8);
  ASSERT_EQ(fdb_read(f, head.data(), 8), 8u);
  EXPECT_EQ(head, (Bytes{0x07, 0x00, 0x01, 0x05, 0x82, 0x27, 0x00, 0x00}));
  fdb_rewind(f);
  ValueRows* r = ValueRows_New(f, 0, 100);
  std::uint32_t values[8];
  // One stored row and its two repeats come back as three separate reads.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(ValueRows_Read(r, values, 8), 3) << i;
    EXPECT_EQ(std::vector<std::uint32_t>(values, values + 3), row);
  }
  ASSERT_EQ(ValueRows_Read(r, values, 8), 3);
  EXPECT_EQ(std::vector<std::uint32_t>(values, values + 3), (std::vector<std::uint32_t>{16383, 16384, 2000000}));
  EXPECT_EQ(ValueRows_Read(r, values, 8), 0);
  // The end is sticky: further reads and skips keep returning 0.
  EXPECT_EQ(ValueRows_Read(r, values, 8), 0);
  EXPECT_EQ(ValueRows_Skip(r), 0);
  ValueRows_Free(r, nullptr);
  fdb_close(f);
}

TEST(PackedRows, ValueRowPairsAndBadStreams) {
  // Only the second member of a pair has to ascend (10, 10, 40000), and equal neighbours are
  // allowed. The first member is free: 7, 0, 300. Counts and capacities are in pairs, so three
  // pairs need six slots.
  const std::vector<std::uint32_t> pairs = {7, 10, 0, 10, 300, 40000};
  FDB_FILE* f = RoundTrip("pairs.bin", [&](FDB_FILE* out) {
    ValueRows* w = ValueRows_New(out, 1, 3);
    EXPECT_GT(ValueRows_Write(w, pairs.data(), 3), 0);
    ValueRows_Write(w, nullptr, -1);
    ValueRows_Free(w, nullptr);
  });
  ValueRows* r = ValueRows_New(f, 1, 3);
  std::uint32_t values[6];
  ASSERT_EQ(ValueRows_Read(r, values, 3), 3);
  EXPECT_EQ(std::vector<std::uint32_t>(values, values + 6), pairs);
  ValueRows_Free(r, nullptr);
  fdb_close(f);

  struct Case {
    Bytes stream;
    long capacity;
    long result;
  } cases[] = {
      {{0x50}, 8, -3},                                // longer than the buffer (capacity 3 x 8 + 2)
      {{0x05, 0x01, 0x02}, 8, -3},                    // the file ends early
      {{0x00, 0x07}, 8, -4},                          // bad marker
      {{0x03, 0x01, 0x00, 0x05}, 8, -4},              // 0x00 then neither 0x00 nor 0x01 inside a row
      {{0x02, 0x01, 0x02}, 8, -2},                    // codes past the row's length
      {{0x05, 0x01, 0x02, 0x03, 0x00, 0x00}, 2, -1},  // more values than capacity
      {{0x00, 0x01, 0x03}, 8, -3},                    // a repeat with no row before it
  };
  // The stream {02 01 02} shows the -2 case: its two bytes are used up as differences before any
  // closing 00 00. In the capacity case the differences 1, 2, 3 give the values 1, 3, 6, one more
  // than the 2 allowed.
  for (const auto& c : cases) {
    FDB_FILE* bad = FileOf("badvalues.bin", c.stream);
    ValueRows* rr = ValueRows_New(bad, 0, 8);
    std::uint32_t v[8];
    EXPECT_EQ(ValueRows_Read(rr, v, c.capacity), c.result);
    ValueRows_Free(rr, nullptr);
    fdb_close(bad);
  }
}

// A pair costs up to six code bytes (three for the second's difference, three for the first):
// a full row of such pairs is written and read back whole.
TEST(PackedRows, AFullRowOfTheWidestPairsFits) {
  // The first members start at 20000 and the second ones rise by 20000, so each number lies
  // between 16384 and 2097151 and takes three bytes. None of these bytes is zero, so no 01 is
  // added and the row is 64 x 6 + 2 = 386 bytes.
  constexpr long kPairs = 64;
  std::vector<std::uint32_t> pairs;
  for (long i = 0; i < kPairs; ++i)
    pairs.push_back(20000 + static_cast<std::uint32_t>(i)),
        pairs.push_back(20000u * (static_cast<std::uint32_t>(i) + 1));
  long written = 0;
  FDB_FILE* f = RoundTrip("widepairs.bin", [&](FDB_FILE* out) {
    ValueRows* w = ValueRows_New(out, 1, kPairs);
    written = ValueRows_Write(w, pairs.data(), kPairs);
    ValueRows_Write(w, nullptr, -1);
    ValueRows_Free(w, nullptr);
  });
  EXPECT_EQ(written, kPairs * 6 + 2);
  ValueRows* r = ValueRows_New(f, 1, kPairs);
  std::vector<std::uint32_t> back(2 * kPairs);
  ASSERT_EQ(ValueRows_Read(r, back.data(), kPairs), kPairs);
  EXPECT_EQ(back, pairs);
  EXPECT_EQ(ValueRows_Read(r, back.data(), kPairs), 0);
  ValueRows_Free(r, nullptr);
  fdb_close(f);
}

TEST(PackedRows, ByteRowCodes) {
  const Bytes four = {10, 10, 10, 10};
  Bytes codes(32);
  // The first byte is a difference of 10 from the starting value 0, coded 12 then 10 - 6 = 4. The
  // end code 0 0 follows at once, because expansion fills the row with the last byte.
  ASSERT_EQ(ByteRows_Compress(four.data(), codes.data(), 4, 1), 2);
  EXPECT_EQ(codes[0], 0xC4);
  EXPECT_EQ(codes[1], 0x00);
  Bytes back(4);
  EXPECT_EQ(ByteRows_Expand(codes.data(), 2, back.data(), 4, 1), 4);
  EXPECT_EQ(back, four);
  Bytes alternating(100);
  // Steps of 128 are out of reach of the difference codes, and literals would cost three nibbles
  // each. The raw form wins: one byte 0x08 and then the 100 bytes as they are.
  for (std::size_t i = 0; i < 100; ++i) alternating[i] = i % 2 ? 128 : 0;
  codes.assign(200, 0);
  ASSERT_EQ(ByteRows_Compress(alternating.data(), codes.data(), 100, 1), 101);
  EXPECT_EQ(codes[0], 0x08);
  EXPECT_EQ(Bytes(codes.begin() + 1, codes.begin() + 101), alternating);
  // Bad codes: a run past the row, codes that end inside a literal.
  const Bytes longRun = {0x06, 0x07, 0x00};
  EXPECT_EQ(ByteRows_Expand(longRun.data(), 3, back.data(), 4, 1), -1);
  const Bytes cut = {0xF1};
  EXPECT_EQ(ByteRows_Expand(cut.data(), 1, back.data(), 4, 1), -1);
}

TEST(PackedRows, ByteRowsMatchTheReferenceAndRoundTrip) {
  std::vector<Bytes> rows;
  // The modulo applies before the 1 is added, so lengths are never zero: seed 1 gives 98, and seed
  // 31 gives 3007 % 3000 + 1 = 8.
  for (unsigned seed = 1; seed < 40; ++seed) rows.push_back(ImageLike(1 + seed * 97 % 3000, seed));
  rows.push_back(Bytes(5000, 0));
  rows.push_back(Bytes(3, 7));
  FDB_FILE* f = RoundTrip("bytes.bin", [&](FDB_FILE* out) {
    ByteRows* w = ByteRows_New(out, 6000);
    for (const auto& row : rows) {
      // Every other byte of an interleaved buffer: step 2.
      Bytes twice(row.size() * 2);
      // The bytes between stay 0, so a coder that ignored the step would produce different codes.
      for (std::size_t i = 0; i < row.size(); ++i) twice[2 * i] = row[i];
      // Room for three nibbles per byte, the cost of a literal, with a few bytes to spare.
      Bytes codes(row.size() * 3 / 2 + 6);
      const long n = ByteRows_Compress(twice.data(), codes.data(), static_cast<long>(row.size()), 2);
      codes.resize(static_cast<std::size_t>(n));
      EXPECT_EQ(ReferenceExpand(codes, row.size()), row);
      // The raw form caps the cost at its one mark byte plus the row itself.
      EXPECT_LE(static_cast<std::size_t>(n), row.size() + 1);
      EXPECT_EQ(ByteRows_Write(w, twice.data(), static_cast<long>(row.size()), 2), n);
    }
    EXPECT_EQ(ByteRows_Write(w, nullptr, 0, 1), 0);
    ByteRows_Free(w);
  });
  ByteRows* r = ByteRows_New(f, 6000);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Skipping one row in the middle also checks where the skip ends: if it stopped anywhere but
    // at the start of row 4, the comparisons that follow would fail.
    if (i == 3) {
      EXPECT_GT(ByteRows_Skip(r), 0);
      continue;
    }
    // The step belongs to the caller's buffer and not to the file: rows written with step 2 are
    // read back with step 3.
    Bytes back(rows[i].size() * 3);
    ASSERT_EQ(ByteRows_Read(r, back.data(), static_cast<long>(rows[i].size()), 3), static_cast<long>(rows[i].size()));
    for (std::size_t k = 0; k < rows[i].size(); ++k) ASSERT_EQ(back[3 * k], rows[i][k]) << i << " " << k;
  }
  std::uint8_t s[4];
  EXPECT_EQ(ByteRows_Read(r, s, 4, 1), 0);
  ByteRows_Free(r);
  fdb_close(f);
  // A length above the buffer, a short file.
  for (const Bytes& bad : {Bytes{0x83, 0x00, 0x01}, Bytes{0x05, 0x01}}) {
    // The first stream announces 3 x 128 = 384 bytes against a buffer for 100; the second
    // announces five and holds one.
    FDB_FILE* b = FileOf("badbytes.bin", bad);
    ByteRows* br = ByteRows_New(b, 100);
    Bytes out(100);
    EXPECT_EQ(ByteRows_Read(br, out.data(), 100, 1), -1);
    ByteRows_Free(br);
    fdb_close(b);
  }
}

TEST(PackedRows, BitmapRowsAndRuns) {
  // 0x3C is 00111100: the 1 bits start at 2 and stop before 6. The result counts entries, two per
  // run, not runs.
  const std::uint8_t row = 0x3C;
  std::uint32_t runs[8];
  ASSERT_EQ(BitRow_ToRuns(&row, 8, runs, 8), 2);
  EXPECT_EQ(runs[0], 2u);
  EXPECT_EQ(runs[1], 6u);
  // Starting from all ones shows that the 0 bits are written too, not just left alone.
  std::uint8_t back = 0xFF;
  BitRow_FromRuns(&back, 8, runs, 2);
  EXPECT_EQ(back, 0x3C);
  // Random rows of odd widths against a bit-by-bit reference.
  std::mt19937 rng(3);
  for (int trial = 0; trial < 200; ++trial) {
    const long width = 1 + static_cast<long>(rng() % 200);
    Bytes bits((static_cast<std::size_t>(width) + 7) / 8);
    // A third of the bytes are solid ones and a third are zeros, so many runs cross byte
    // boundaries.
    for (auto& b : bits) b = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0xFF : rng() % 2 ? 0 : rng());
    std::vector<std::uint32_t> expected;
    for (long x = 0; x < width;) {
      // Pixel 0 is the highest bit of the first byte.
      auto bit = [&](long p) { return (bits[static_cast<std::size_t>(p) / 8] >> (7 - p % 8)) & 1; };
      if (!bit(x)) {
        ++x;
        continue;
      }
      const long start = x;
      while (x < width && bit(x)) ++x;
      expected.push_back(static_cast<std::uint32_t>(start));
      expected.push_back(static_cast<std::uint32_t>(x));
    }
    // Alternating bits are the worst case: five pixels 10101 make three runs and so six entries,
    // width + 1.
    std::vector<std::uint32_t> got(static_cast<std::size_t>(width) + 2);
    got.resize(static_cast<std::size_t>(BitRow_ToRuns(bits.data(), width, got.data(), static_cast<long>(got.size()))));
    ASSERT_EQ(got, expected);
    // The fill 0xA5 has both ones and zeros, so a change to the bits beyond the width would show
    // in the last byte.
    Bytes again(bits.size(), 0xA5);
    BITS_FromTransitions(again.data(), width, got.data(), static_cast<long>(got.size()));
    for (long x = 0; x < width; ++x)
      ASSERT_EQ((again[static_cast<std::size_t>(x) / 8] >> (7 - x % 8)) & 1,
                (bits[static_cast<std::size_t>(x) / 8] >> (7 - x % 8)) & 1);
    // Bits beyond the width keep their value.
    if (width % 8) {
      EXPECT_EQ(again.back() & (0xFF >> (width % 8)), 0xA5 & (0xFF >> (width % 8)));
    }
  }
  // An odd count runs the last 1 bits to the width; values past the width count as the width.
  std::uint8_t two[2] = {0, 0};
  // A start without an end runs to the width: bits 4 to 11 give 0F F0, and the last four bits stay
  // 0.
  const std::uint32_t odd[1] = {4};
  BitRow_FromRuns(two, 12, odd, 1);
  EXPECT_EQ(two[0], 0x0F);
  EXPECT_EQ(two[1], 0xF0);
  const std::uint32_t past[2] = {2, 1000};
  BitRow_FromRuns(two, 12, past, 2);
  EXPECT_EQ(two[0], 0x3F);
  std::uint8_t ops[2] = {0, 0};
  // The end is exclusive: bits 3 to 12 are set. Inverting all 16 gives E0 07, and clearing bits 0
  // and 1 leaves 20 07.
  BitRow_Set(ops, 3, 13);
  EXPECT_EQ(ops[0], 0x1F);
  EXPECT_EQ(ops[1], 0xF8);
  BitRow_Invert(ops, 0, 16);
  BitRow_Clear(ops, 0, 2);
  EXPECT_EQ(ops[0], 0x20);
  EXPECT_EQ(ops[1], 0x07);
}

/*
 * Checks a growable bit buffer that packs numbers of 1 to 32 bits, most significant bit first,
 * with no regard to byte borders. Raw reads and writes at explicit positions come first, then
 * sequential ones that advance the caller's position, then fixed-width items and values encoded to
 * a range. The bit length is the shared state behind the range checks: writing past it extends it,
 * reading past it throws. The error tests compare exact messages, so they also fix which check
 * comes first.
 */
#include "odl/zrm_stringdatasource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// An empty string means that nothing was thrown. An exception that is not a logic_error passes
// through and fails the test.
std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::logic_error& e) {
    return e.what();
  }
  return "";
}

// ReadBits and GetItem are expected to report this same text, so their range check is the one of
// GetBits.
const char* kOutOfRange = "ZRMStringDataSource::GetBits(): out of range";
const char* kGetWidth = "ZRMStringDataSource::GetBits(): numbits must be >= 1 and <= 32";

TEST(ZRMStringDataSource, GetBitsTable) {
  const uint8_t bytes[] = {0xA5, 0x0F};
  const ZRMStringDataSource source(bytes, 2, 8);
  struct Case {
    uint64_t position;
    uint32_t width;
    uint32_t expected;
  };
  // The two bytes are 1010 0101 0000 1111 in bits. Eight bits from position 4 are 0101 0000, which
  // is 80, and three bits from position 1 are 010, which is 2.
  const Case cases[] = {{0, 4, 10},     {4, 8, 80}, {12, 4, 15}, {1, 3, 2},
                        {0, 16, 42255}, {15, 1, 1}, {0, 1, 1},   {1, 1, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(source.GetBits(c.position, c.width), c.expected) << c.position << "/" << c.width;
  const uint8_t wide[] = {0x80, 0x00, 0x00, 0x01};
  // The top bit is set, so the result needs the full unsigned 32-bit range.
  EXPECT_EQ(ZRMStringDataSource(wide, 4, 8).GetBits(0, 32), 2147483649u);
}

TEST(ZRMStringDataSource, LengthsAndRangeChecks) {
  const uint8_t bytes[] = {1, 2, 3};
  const ZRMStringDataSource full(bytes, 3, 8);
  EXPECT_EQ(full.GetBitLength(), 24u);
  // A read may end exactly at the bit length: 20 + 4 = 24 passes, 21 + 4 = 25 does not.
  EXPECT_NO_THROW(full.GetBits(20, 4));
  EXPECT_EQ(ErrorOf([&] { full.GetBits(21, 4); }), kOutOfRange);
  // Two full bytes and one bit of the third make 17.
  EXPECT_EQ(ZRMStringDataSource(bytes, 3, 1).GetBitLength(), 17u);
  const ZRMStringDataSource none(bytes, 0, 8);
  EXPECT_EQ(none.GetBitLength(), 0u);
  EXPECT_EQ(none.GetByteCount(), 0u);
  // The width check comes first, even on an empty source.
  for (uint32_t width : {0u, 33u}) EXPECT_EQ(ErrorOf([&] { none.GetBits(0, width); }), kGetWidth);
  EXPECT_EQ(ErrorOf([&] { ZRMStringDataSource s(bytes, 3, 0); }),
            "ZRMStringDataSource::ZRMStringDataSource: bitsInLastByte must be >=1 and <=8");
  EXPECT_EQ(ErrorOf([&] { ZRMStringDataSource s(bytes, 3, 9); }),
            "ZRMStringDataSource::ZRMStringDataSource: bitsInLastByte must be >=1 and <=8");
  ZRMStringDataSource writable(8);
  EXPECT_EQ(ErrorOf([&] { writable.SetBits(0, 33, 1); }),
            "ZRMStringDataSource::SetBits(): numbits must be >= 1 and <= 32");
  EXPECT_EQ(ErrorOf([&] { writable.SetBitsPerItem(0); }),
            "ZRMStringDataSource::SetBitsPerItem(): bitsPerItem must be >= 1 and <= 32");
  // A failed read leaves the caller's position where it was.
  uint64_t position = 22;
  EXPECT_EQ(ErrorOf([&] { full.ReadBits(position, 4); }), kOutOfRange);
  EXPECT_EQ(position, 22u);
}

TEST(ZRMStringDataSource, PositionsNearTheTopOfSixtyFourBitsDoNotWrap) {
  const uint8_t bytes[] = {0xFF, 0xFF};
  const ZRMStringDataSource source(bytes, 2, 8);
  // Positions whose 32-bit truncation would land inside the data.
  for (uint64_t position : {uint64_t{1} << 32, (uint64_t{1} << 32) + 4, UINT64_MAX - 3, UINT64_MAX})
    EXPECT_EQ(ErrorOf([&] { source.GetBits(position, 4); }), kOutOfRange) << position;
  EXPECT_EQ(ErrorOf([&] { source.GetItem(UINT64_MAX / 4); }), kOutOfRange);
  ZRMStringDataSource writable(0);
  EXPECT_EQ(ErrorOf([&] { writable.SetBits(UINT64_MAX - 2, 8, 1); }), "ZRMStringDataSource::SetBits(): out of range");
  // The refused write must not have extended the length.
  EXPECT_EQ(writable.GetBitLength(), 0u);
}

TEST(ZRMStringDataSource, SourceBeyondFiveHundredTwelveMebibytes) {
  // 2^32 bits and a little more: a 32-bit bit length would wrap to a few bits.
  const uint64_t bytes = (uint64_t{1} << 29) + 2;
  // The argument doesn't set the bit length; the write that follows does, by ending at the last
  // bit.
  ZRMStringDataSource source(bytes * 8);
  source.SetBits(bytes * 8 - 12, 12, 0xABC);
  EXPECT_EQ(source.GetBitLength(), bytes * 8);
  EXPECT_EQ(source.GetByteCount(), bytes);
  EXPECT_EQ(source.GetBits(bytes * 8 - 12, 12), 0xABCu);
  EXPECT_EQ(source.GetBits(0, 32), 0u);
  EXPECT_EQ(ErrorOf([&] { source.GetBits(bytes * 8 - 11, 12); }), kOutOfRange);
  source.SetBitsPerItem(12);
  // The length is 2^32 + 16 bits, so the last whole 12-bit item has index 357913941 and starts at
  // bit 2^32 - 4. It crosses the 32-bit border and holds eight zero bits and the A of 0xABC.
  EXPECT_EQ(source.GetItem(bytes * 8 / 12 - 1), source.GetBits((bytes * 8 / 12 - 1) * 12, 12));
}

TEST(ZRMStringDataSource, WritesAndGrowth) {
  ZRMStringDataSource zero(16);
  // 45 is 101101. Behind three zero bits it fills the first byte to 0001 0110 and leaves its last
  // bit at the top of the second byte.
  zero.SetBits(3, 6, 45);
  EXPECT_EQ(zero.GetData()[0], 0x16);
  EXPECT_EQ(zero.GetData()[1], 0x80);
  EXPECT_EQ(zero.GetBitLength(), 9u);
  zero.SetBits(0, 2, 3);  // inside the valid bits: the length stays
  EXPECT_EQ(zero.GetBitLength(), 9u);
  EXPECT_EQ(zero.GetData()[0], 0xD6);

  ZRMStringDataSource append(0);
  append.AppendBits(5, 3);
  EXPECT_EQ(append.GetBitLength(), 3u);
  EXPECT_EQ(append.GetData()[0], 0xA0);
  append.AppendBits(1, 1);
  EXPECT_EQ(append.GetBitLength(), 4u);
  EXPECT_EQ(append.GetData()[0], 0xB0);
  // Only the low bits of the value are stored, neighbours keep theirs.
  append.AppendBits(0xFFFFFFF0u, 6);
  // The low six bits of 0xFFFFFFF0 are 110000, and they lie across the first byte border.
  EXPECT_EQ(append.GetBits(4, 6), 0x30u);
  EXPECT_EQ(append.GetBits(0, 4), 0xBu);

  uint64_t position = 0;
  ZRMStringDataSource seq(0);
  // The widths run from 1 to 32 and then from 1 to 8 again. From v = 32 on the values can be too
  // wide: 33 in two bits is stored as 1.
  for (uint32_t v = 0; v < 40; ++v) seq.WriteBits(position, 1 + v % 32, v);
  EXPECT_EQ(position, seq.GetBitLength());
  position = 0;
  for (uint32_t v = 0; v < 40; ++v) EXPECT_EQ(seq.ReadBits(position, 1 + v % 32), v % (1ull << (1 + v % 32)));

  ZRMStringDataSource grown(8);
  grown.SetBits(100, 20, 0x12345);
  const ZRMStringDataSource copy(grown);
  EXPECT_EQ(copy.GetByteCount(), grown.GetByteCount());
  EXPECT_TRUE(copy.IsEqual(grown));
  EXPECT_EQ(copy.GetBits(100, 20), 0x12345u);
  EXPECT_EQ(copy.GetString(), grown.GetString());
  // The write ends at bit 120, which is 15 bytes.
  EXPECT_EQ(copy.GetString().size(), 15u);
}

TEST(ZRMStringDataSource, Equality) {
  const uint8_t a[] = {0x12, 0x34};
  const uint8_t b[] = {0x12, 0x35};
  EXPECT_FALSE(ZRMStringDataSource(a, 2, 7).IsEqual(ZRMStringDataSource(a, 2, 8)));
  // Bits beyond the bit length count.
  EXPECT_FALSE(ZRMStringDataSource(a, 2, 4).IsEqual(ZRMStringDataSource(b, 2, 4)));
  EXPECT_TRUE(ZRMStringDataSource(a, 2, 4).IsEqual(ZRMStringDataSource(a, 2, 4)));
  EXPECT_TRUE(ZRMStringDataSource(a, 0, 8).IsEqual(ZRMStringDataSource(0)));
}

TEST(ZRMStringDataSource, EncodeAndDecode) {
  struct Case {
    double value, lo, hi;
    uint32_t width, expected;
  };
  // The value is clamped to the range, scaled to the largest code and rounded: 0.5 in eight bits
  // is 127.5 and becomes 128, 0.25 in two bits is 0.75 and becomes 1.
  const Case cases[] = {{0.5, 0, 1, 8, 128},
                        {2, 0, 1, 8, 255},
                        {0.25, 0, 1, 2, 1},
                        {0.1, 0, 1, 32, 429496730},
                        {-5, 0, 1, 8, 0},
                        {1, 0, 1, 32, 4294967295u},
                        {0.5, -1, 1, 1, 1},
                        {NAN, 0, 1, 8, 0},
                        {1.5, 1, 2, 16, 32768},
                        // Ranges with NaN or infinite bounds leave no code: 0, never an undefined cast.
                        {0.5, -INFINITY, INFINITY, 8, 0},
                        {0.5, 0, NAN, 8, 0},
                        {0.5, NAN, 1, 32, 0},
                        {INFINITY, 0, INFINITY, 16, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(ZRMStringDataSource::Encode(c.value, c.lo, c.hi, c.width), c.expected) << c.value << " " << c.width;
  EXPECT_EQ(ErrorOf([] { ZRMStringDataSource::Encode(0, 1, 0, 8); }),
            "ZRMStringDataSource::Encode(): range values are inverted.");
  EXPECT_EQ(ErrorOf([] { ZRMStringDataSource::Encode(0, 1, 1, 8); }), "ZRMStringDataSource::Encode(): singular range.");

  ZRMStringDataSource items(0);
  items.SetBitsPerItem(12);
  for (int i = 0; i < 10; ++i) items.SetEncodedItem(static_cast<uint64_t>(i), i / 9.0, -2, 2);
  EXPECT_EQ(items.GetBitLength(), 120u);
  // The tolerance is one step of a 12-bit code over a range of width 4.
  for (int i = 0; i < 10; ++i) EXPECT_NEAR(items.GetDecodedItem(static_cast<uint64_t>(i), -2, 2), i / 9.0, 4.0 / 4095);
  uint64_t position = 0;
  ZRMStringDataSource packed(0);
  packed.WriteEncoded(position, 32, 0.75, 0, 1);
  packed.WriteEncoded(position, 3, 0.75, 0, 1);
  position = 0;
  EXPECT_NEAR(packed.ReadDecoded(position, 32, 0, 1), 0.75, 1e-9);
  // Three bits have the largest code 7, so 0.75 becomes 5.25, is stored as 5 and reads back as 5 /
  // 7.
  EXPECT_NEAR(packed.ReadDecoded(position, 3, 0, 1), 5.0 / 7, 1e-12);
  EXPECT_EQ(position, 35u);
}

}  // namespace

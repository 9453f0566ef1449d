// Line buffer lists: shapes by interleaving, sizes, supplied buffers, copies; plane layouts.
#include <acquire/acq_bufferlist.h>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace {
const QX_TArray kNone;
}

TEST(BufferList, ShapesAndSizesByInterleaving) {
  ACQ_TPlaneInfo cmyk(4, 8, 32, 0, ACQ_cPixelInterleaved, ACQ_cNoCompress, 100, true);
  ACQ_TBufferList pixel(cmyk, 100, kNone);
  ASSERT_EQ(pixel.Buffers(), 1u);
  ASSERT_EQ(pixel.Planes(), 4u);
  EXPECT_EQ(pixel.GetBuffer(0).Size(), 408u);
  EXPECT_TRUE(pixel.Aligned32());
  for (QX_TUInt32 i = 0; i < 4; ++i) EXPECT_EQ(pixel[i] - pixel[0], static_cast<long>(i));
  EXPECT_THROW(pixel[4], ACQ_EProducerPlaneIndexOutOfBounds);
  try {
    (void)pixel[65535];
    ADD_FAILURE() << "no exception";
  } catch (const ACQ_EProducerPlaneIndexOutOfBounds& e) {
    // Raised where the pipe's peers expect the buffer list's index operation.
    EXPECT_STREQ(e.GetRaisedAtFile().ToUTF8(), "acq_typedefs");
    EXPECT_EQ(e.GetRaisedAtLine(), 1013u);
  }
  for (QX_TUInt32 beyond : {1u, 65535u}) {
    try {
      (void)pixel.GetBuffer(beyond);
      ADD_FAILURE() << "no exception for buffer " << beyond;
    } catch (const ACQ_EProducerBufferIndexOutOfBounds& e) {
      // Likewise the buffer lookup, at its own line.
      EXPECT_STREQ(e.GetRaisedAtFile().ToUTF8(), "acq_typedefs");
      EXPECT_EQ(e.GetRaisedAtLine(), 1009u);
    }
  }

  ACQ_TPlaneInfo bits(3, 1, 1, 0, ACQ_cLineInterleaved, ACQ_cNoCompress, 9, true);
  ACQ_TBufferList line(bits, 9, kNone);
  ASSERT_EQ(line.Buffers(), 3u);
  EXPECT_EQ(line.GetBuffer(2).Size(), 2u + 8u);
  EXPECT_TRUE(line.IsLargeEnough(bits, 9));
  EXPECT_FALSE(line.IsLargeEnough(bits, 200));
  bits.compression = ACQ_cRunLength4;
  EXPECT_EQ(ACQ_BufferSize(bits.compression, 9, 1), 6u);
  bits.compression = ACQ_cPackBits;
  EXPECT_THROW(ACQ_TBufferList(bits, 9, kNone), ACQ_EProducerNotSupportedCompression);

  ACQ_TPlaneInfo odd(2, 8, 8, 0, 7, ACQ_cNoCompress, 9, true);
  EXPECT_NO_THROW(ACQ_TBufferList(odd, 0, kNone));  // no elements: the interleaving is not looked at
  EXPECT_THROW(ACQ_TBufferList(odd, 9, kNone), ACQ_EProducerInterleavedTypeNotDefined);
  ACQ_TPlaneInfo none(0, 8, 8, 0, ACQ_cLineInterleaved, ACQ_cNoCompress, 9, true);
  EXPECT_THROW(ACQ_TBufferList(none, 0, kNone), ACQ_EProducerPlaneInfoNotDefined);
}

TEST(BufferList, LineSizesAreComputedIn64Bits) {
  // 2^28 elements of 16 bits: 512 MiB, fine; 2^30 elements of 64 bits would wrap 32 bits.
  EXPECT_EQ(ACQ_BufferSize(ACQ_cNoCompress, 1u << 28, 16), 1u << 29);
  EXPECT_THROW(ACQ_BufferSize(ACQ_cNoCompress, 1u << 30, 64), ACQ_EProducerCannotSetRequestedParameters);
  EXPECT_THROW(ACQ_BufferSize(ACQ_cTransitions4, 0xFFFFFFFFu, 8), ACQ_EProducerCannotSetRequestedParameters);
  EXPECT_EQ(ACQ_NumberOfBuffers(ACQ_cLineInterleaved, 5), 5u);
  EXPECT_EQ(ACQ_NumberOfBuffers(ACQ_cPlaneInterleaved, 5), 1u);
  EXPECT_THROW(ACQ_NumberOfBuffers(0, 5), ACQ_EProducerInterleavedTypeNotDefined);
}

TEST(BufferList, PlaneAddressesFollowTheIndexOrder) {
  ACQ_TPlaneInfo info(3, 8, 32, 0, ACQ_cPixelInterleaved, ACQ_cNoCompress, 4, true);
  info[0].index = 2;
  info[1].index = 0;
  info[1].nrbits = 16;
  info[2].index = 1;
  ACQ_TBufferList list(info, 4, kNone);
  EXPECT_EQ(list[0] - list[0], 0);
  EXPECT_EQ(list[1] - list[0], 2);
  EXPECT_EQ(list[2] - list[0], 3);
  ACQ_TBufferList shallow(list, false);
  EXPECT_EQ(shallow[0], list[0]);
  EXPECT_EQ(shallow[2], list[2]);
  ACQ_TBufferList deep(list, true);
  EXPECT_NE(deep[0], list[0]);
  EXPECT_EQ(deep[2] - deep[0], 3);
}

TEST(BufferList, SuppliedBuffersAreCheckedAndShared) {
  ACQ_TPlaneInfo info(3, 8, 8, 0, ACQ_cLineInterleaved, ACQ_cNoCompress, 10, true);
  char a[10], b[10], c[9];
  IOB_TMemoryRef ra(10, a), rb(10, b), rc(9, c), rc10(10, c);
  QX_TArray two;
  two.Append(QX_TAny(static_cast<QX_TPointer>(static_cast<IOB_IBuffer*>(&ra))));
  two.Append(QX_TAny(static_cast<QX_TPointer>(static_cast<IOB_IBuffer*>(&rb))));
  EXPECT_THROW(ACQ_TBufferList(info, 10, two), ACQ_EBufferListInvalidBufferArray);
  QX_TArray small = two;
  small.Append(QX_TAny(static_cast<QX_TPointer>(static_cast<IOB_IBuffer*>(&rc))));
  EXPECT_THROW(ACQ_TBufferList(info, 10, small), ACQ_EBufferListInvalidBufferArray);
  QX_TArray three = two;
  three.Append(QX_TAny(static_cast<QX_TPointer>(static_cast<IOB_IBuffer*>(&rc10))));
  ACQ_TBufferList list(info, 10, three);
  EXPECT_EQ(list[0], reinterpret_cast<QX_TUInt8*>(a));
  EXPECT_EQ(list[2], reinterpret_cast<QX_TUInt8*>(c));
  // The caller's bytes are the list's: what the list's planes hold copies into another list, and
  // a target smaller than the source is refused.
  std::memset(b, 'x', 10);
  ACQ_TBufferList own(info, 10, kNone);
  own.CopyData(list);
  EXPECT_EQ(own[1][9], 'x');
  EXPECT_THROW(list.CopyData(own), IOB_EBufferDestinationTooSmall);
  ACQ_TPlaneInfo one(1, 8, 8, 0, ACQ_cPlaneInterleaved, ACQ_cNoCompress, 10, true);
  ACQ_TBufferList single(one, 10, kNone);
  EXPECT_THROW(list.CopyData(single), ACQ_EBufferListInvalidBufferList);
}

TEST(PlaneInfo, QueriesAndText) {
  ACQ_TPlaneInfo info(4, 1, 1, 1, ACQ_cLineInterleaved, ACQ_cNoCompress, 10, true);
  info[3].nrbits = 8;
  info[3].inc = 8;
  EXPECT_TRUE(info.HasUniformNrBits(0, true));
  EXPECT_FALSE(info.HasUniformNrBits(0, false));
  EXPECT_FALSE(info.IsByteAligned(false, true));
  EXPECT_EQ(info.GetMaxIncrement(), 8u);
  EXPECT_THROW(info.GetPosition(9), ACQ_EProducerPlaneIndexOutOfBounds);
  ACQ_TPlaneInfo empty(0, 8, 8, 0, ACQ_cLineInterleaved, ACQ_cNoCompress, 0, true);
  EXPECT_FALSE(empty.IsByteAligned(false, false));
  EXPECT_EQ(empty.GetMaxIncrement(), 0u);
  EXPECT_STREQ(ACQ_CompressTypeText(11), "ColorTransitionsN4");
  EXPECT_STREQ(ACQ_CompressTypeText(12), "UnknownCompress");
  EXPECT_STREQ(ACQ_InterleavedTypeText(4), "UnknownInterleaved");
  std::ostringstream out;
  info.Print(out, 0);
  EXPECT_NE(out.str().find("Interleaved type: LineInterleaved"), std::string::npos);
  EXPECT_NE(out.str().find("MSB first: True"), std::string::npos);
}

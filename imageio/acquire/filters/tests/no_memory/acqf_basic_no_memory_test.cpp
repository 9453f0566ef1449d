// The basic filters when memory runs out: a description object that cannot be allocated makes
// the filter raise its own out-of-memory exception and leaves no filter behind.
#include "../../../../tests/refusing_allocator.h"

#include "acq_test_producer.h"

#include <acqfilters/acqf_filters.h>

using namespace acqtest;

namespace {

struct BasicNoMemory : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQBASICFILTERS__());
    // The flags records are filled on first use; fill them before any request is refused.
    ACQF_TPlaneSelection::Flags();
    ACQF_TInterleaved::Flags();
    ACQF_TRectSelection::Flags();
    ACQF_TIndex2TrueColor::Flags();
  }
};

Shape Of(QX_TUInt16 planes, QX_TInt32 interleave) {
  Shape s;
  s.planes = planes;
  s.interleave = interleave;
  return s;
}

TEST_F(BasicNoMemory, PlaneSelectionRaisesItsOwnException) {
  TestProducer producer(nullptr, Of(4, ACQ_cLineInterleaved));
  for (std::size_t size : {sizeof(ACQ_TPlaneInfo), sizeof(ACQ_TInkInfo), sizeof(ACQ_TPaletteInfo)}) {
    const qxtest::Refused refuse(size, true);
    EXPECT_THROW(ACQF_TPlaneSelection(&producer, 2, true), ACQF_EPlaneSelectionOutOfMemory) << size;
  }
  ACQF_TPlaneSelection made(&producer, 2, true);  // with memory again
  EXPECT_EQ(made.PlaneInfo()->Count(), 1u);
}

TEST_F(BasicNoMemory, InterleavingRaisesItsOwnException) {
  TestProducer producer(nullptr, Of(3, ACQ_cLineInterleaved));
  {
    const qxtest::Refused refuse(sizeof(ACQ_TPlaneInfo), true);
    EXPECT_THROW(ACQF_TInterleaved(&producer, ACQ_cPixelInterleaved), ACQF_EInterleavedOutOfMemory);
  }
  ACQF_TInterleaved made(&producer, ACQ_cPixelInterleaved);
  EXPECT_EQ(made.PlaneInfo()->interleave, ACQ_cPixelInterleaved);
}

TEST_F(BasicNoMemory, RectangleSelectionRaisesItsOwnException) {
  TestProducer producer(nullptr, Of(2, ACQ_cLineInterleaved));
  for (std::size_t size : {sizeof(ACQ_TImageInfo), sizeof(ACQ_TPlaneInfo)}) {
    const qxtest::Refused refuse(size, true);
    EXPECT_THROW(ACQF_TRectSelection(&producer, 1, 1, 1, 2, 0), ACQF_ERectSelectionOutOfMemory) << size;
  }
  ACQF_TRectSelection made(&producer, 1, 1, 1, 2, 0);
  EXPECT_EQ(made.ImageInfo()->columns, 2u);
}

TEST_F(BasicNoMemory, IndexToTrueColourRaisesItsOwnException) {
  Shape s = Of(1, ACQ_cLineInterleaved);
  s.encoding = 5;  // NamedIndexed: seven inks, so seven plane pointers
  TestProducer producer(nullptr, s);
  producer.InkInfo()->inks.resize(7);
  producer.SetPalette(std::make_unique<ACQ_TPaletteInfo>(7, 16, false, false));
  {
    // Every request of that size fails (the plane records of the output are as large).
    const qxtest::Refused refuse(7 * sizeof(QX_TUInt8*));
    EXPECT_THROW(ACQF_TIndex2TrueColor(&producer, ACQ_cLineInterleaved), ACQF_EIndex2TrueColorOutOfMemory);
  }
  ACQF_TIndex2TrueColor made(&producer, ACQ_cLineInterleaved);
  EXPECT_EQ(made.PlaneInfo()->Count(), 7u);
}

QX_TDict One(const char* key, const QX_TAny& value) {
  QX_TDict d;
  d.Set(key, value);
  return d;
}

// A creator answers null when memory for the filter object cannot be had; the compression
// creator, which picks among three classes, raises that it built none.
TEST_F(BasicNoMemory, CreatorsAnswerNullWithoutMemoryForTheFilter) {
  TestProducer producer(nullptr, Of(3, ACQ_cLineInterleaved));
  const QX_TDict plane = One("PlaneSelection.PlaneOrdNr", QX_TAny(QX_TUInt8{1}));
  const QX_TDict pixels = One("Interleaved.DstInterleaving", QX_TAny(QX_TInt32{1}));
  const QX_TDict rectangle =
      One("RectSelection.Rectangle", QX_TAny(static_cast<const QX_IPackable&>(ACQ_TRRectangle(0, 0, 1, 1, 0))));
  {
    const qxtest::Refused refuse(sizeof(ACQF_TPlaneSelection), true);
    EXPECT_EQ(ACQF_TPlaneSelection::Creator(&producer, plane), nullptr);
  }
  {
    const qxtest::Refused refuse(sizeof(ACQF_TInterleaved), true);
    EXPECT_EQ(ACQF_TInterleaved::Creator(&producer, pixels), nullptr);
  }
  {
    const qxtest::Refused refuse(sizeof(ACQF_TRectSelection), true);
    EXPECT_EQ(ACQF_TRectSelection::Creator(&producer, rectangle), nullptr);
  }
  // With memory, the same creators make their filters.
  std::unique_ptr<ACQ_TFilter> selected(ACQF_TPlaneSelection::Creator(&producer, plane));
  EXPECT_NE(selected, nullptr);
  Shape bits = Of(1, ACQ_cLineInterleaved);
  bits.bits = 1;
  bits.encoding = 1;
  TestProducer bitmap(nullptr, bits);
  const QX_TDict runs = One("Compress.DstType", QX_TAny(QX_TInt32{ACQ_cTransitions4}));
  {
    const qxtest::Refused refuse(sizeof(ACQF_TCompressTransitions4), true);
    EXPECT_THROW(ACQF_TCompress::Creator(&bitmap, runs), ACQF_ECompressWrongCompressType);
  }
  std::unique_ptr<ACQ_TFilter> made(ACQF_TCompress::Creator(&bitmap, runs));
  EXPECT_NE(made, nullptr);
}

}  // namespace

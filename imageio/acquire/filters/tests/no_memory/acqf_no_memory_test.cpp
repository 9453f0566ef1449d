// The optional filters when memory runs out: a creator whose filter object cannot be allocated
// answers no filter (and the pipe reports the failed creation), and a filter whose records
// cannot be allocated raises its family's out-of-memory exception instead of the allocator's.
#include "../../../../tests/refusing_allocator.h"

#include "acq_test_producer.h"

#include <acqfilters/acqf_filters.h>
#include <acqfilters/acqf_optional.h>
#include <acquire/acq_pipe.h>

#include <gtest/gtest.h>

#include <memory>
#include <new>

using namespace acqtest;

namespace {

struct NoMemory : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQBASICFILTERS__());
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQFILTERS__());
  }
};

// A pipe factory over the synthetic image, its producer made.
struct Pipe {
  std::unique_ptr<ACQ_TPipeFactory> pipes;
  TestProducer* producer = nullptr;

  explicit Pipe(const Shape& s) {
    auto* f = new TestFactory(s, {s.interleave});
    pipes = std::make_unique<ACQ_TPipeFactory>(std::unique_ptr<ACQ_TFactory>(f), 1);
    ACQ_ProducerRequest r;
    r.compression = ACQ_cNoCompress;
    r.transfertype = ACQ_cLineByLine;
    r.interleaving = s.interleave;
    pipes->CreatePixelData(r, 0, 0);
    producer = dynamic_cast<TestProducer*>(pipes->GetPipe(0));
  }
};

QX_TDict Dict(std::initializer_list<std::pair<const char*, QX_TAny>> entries) {
  QX_TDict d;
  for (const auto& e : entries) d.Set(QX_TString(e.first), e.second);
  return d;
}

Shape Rgb() {
  Shape s;
  s.planes = 3;
  s.encoding = 10;
  return s;
}

// Each creator refused the memory of its own object answers null; with memory again it makes
// the filter.
TEST_F(NoMemory, CreatorsAnswerNullWhenTheFilterCannotBeAllocated) {
  struct Case {
    const char* name;
    std::size_t size;
    ACQ_TFilterCreator creator;
    Shape shape;
    QX_TDict parameters;
  };
  Shape gray;
  gray.planes = 1;
  gray.encoding = 7;
  Shape bits;
  bits.planes = 1;
  bits.bits = 1;
  bits.encoding = 1;
  Case cases[] = {
      {"ACQF_TRgb2cmyk", sizeof(ACQF_TRgb2cmyk), &ACQF_TRgb2cmyk::Creator, Rgb(), QX_TDict()},
      {"ACQF_TPixelPick", sizeof(ACQF_TPixelPick), &ACQF_TPixelPick::Creator, Rgb(),
       Dict({{"PixelPick.OutRows", QX_TAny(QX_TInt32{2})}, {"PixelPick.OutCols", QX_TAny(QX_TInt32{2})}})},
      {"ACQF_TPixelPick", sizeof(ACQF_TPixelPick), &ACQF_TPixelPick::Creator, Rgb(),
       Dict({{"PixelPick.RowStep", QX_TAny(2.0)}, {"PixelPick.ColStep", QX_TAny(2.0)}})},
      {"ACQF_TAverage8x8", sizeof(ACQF_TAverage8x8), &ACQF_TAverage8x8::Creator, bits, QX_TDict()},
      {"ACQF_TAddBorder", sizeof(ACQF_TAddBorder), &ACQF_TAddBorder::Creator, Rgb(),
       Dict({{"AddBorder.BorderWidth", QX_TAny(QX_TInt32{1})}, {"AddBorder.BorderHeight", QX_TAny(QX_TInt32{1})}})},
      {"ACQF_TGradation", sizeof(ACQF_TGradation), &ACQF_TGradation::Creator, gray,
       Dict({{"Gradation.Invert", QX_TAny(true)}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe pipe(c.shape);
    {
      const qxtest::Refused refuse(c.size, true);
      EXPECT_EQ(c.creator(pipe.producer, c.parameters), nullptr);
    }
    std::unique_ptr<ACQ_TFilter> made(c.creator(pipe.producer, c.parameters));
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made->CastByName(c.name), nullptr);
  }
}

// Through the pipe: no filter object is a failed creation, and the pipe stays as it was.
TEST_F(NoMemory, PipeReportsTheFilterThatCouldNotBeMade) {
  Pipe pipe(Rgb());
  {
    const qxtest::Refused refuse(sizeof(ACQF_TRgb2cmyk), true);
    EXPECT_THROW(pipe.pipes->CreateFilter(0, QX_TString("ACQF_TRgb2cmyk"), QX_TDict(), 0),
                 ACQ_EPipeFilterCreationFailed);
  }
  EXPECT_EQ(pipe.pipes->GetPipe(0), pipe.producer);
}

// The records of the border, the gradation and the bitmap-to-index filters.
TEST_F(NoMemory, RecordsThatCannotBeAllocatedRaiseTheFamilysException) {
  {
    Pipe pipe(Rgb());
    const qxtest::Refused refuse(sizeof(ACQ_TPlaneInfo), true);
    EXPECT_THROW(ACQF_TAddBorder(pipe.producer, 2, 2, false, QX_TArray(), false), ACQF_EAddBorderOutOfMemory);
  }
  {
    Pipe pipe(Rgb());
    const qxtest::Refused refuse(sizeof(ACQ_TImageInfo), true);
    EXPECT_THROW(ACQF_TAddBorder(pipe.producer, 2, 2, false, QX_TArray(), false), ACQF_EAddBorderOutOfMemory);
  }
  {
    Shape gray;
    gray.planes = 1;
    gray.encoding = 7;
    Pipe pipe(gray);
    const qxtest::Refused refuse(sizeof(ACQ_TInkInfo), true);
    EXPECT_THROW(ACQF_TGradation(pipe.producer, 5, ACQF_TGradation::InvertTables()), ACQF_EGradationOutOfMemory);
  }
  {
    Shape bits;
    bits.planes = 3;
    bits.bits = 1;
    bits.encoding = 1;
    bits.interleave = ACQ_cPixelInterleaved;
    Pipe pipe(bits);
    const qxtest::Refused refuse(sizeof(ACQ_TPaletteInfo), true);
    EXPECT_THROW(ACQF_TBmp2Index{pipe.producer}, ACQF_EBmp2IndexOutOfMemory);
  }
  // With memory again the same filters are made.
  Pipe pipe(Rgb());
  EXPECT_NO_THROW(ACQF_TAddBorder(pipe.producer, 2, 2, false, QX_TArray(), false));
}

}  // namespace

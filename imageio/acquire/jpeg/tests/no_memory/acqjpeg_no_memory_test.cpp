// The JPEG writer when memory runs out: a working buffer that cannot be allocated raises the
// family's not-enough-memory exception, and the file that was there before stays.
#include "../../../../tests/refusing_allocator.h"

#include "acqjpeg/acq_jpeg_consumer.h"

#include <gtest/gtest.h>

#include <ioglue/iog_exceptions.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// A gray image of `columns` columns, eight rows, delivered line by line.
class Producer : public ACQ_TPixelDataTransfer {
 public:
  Producer(ACQ_TFactory* factory, QX_TUInt32 columns) : ACQ_TPixelDataTransfer(factory) {
    imageinfo = std::make_unique<ACQ_TImageInfo>();
    imageinfo->rows = 8;
    imageinfo->columns = columns;
    channelencoding = 7;
    planeinfo = std::make_unique<ACQ_TPlaneInfo>(1, 8, 8, 0, ACQ_cLineInterleaved, ACQ_cNoCompress, columns, true);
    inkinfo = std::make_unique<ACQ_TInkInfo>(0, 8, 0, 255);
    nextregion = std::make_unique<ACQ_TRectangle>();
    // A region one line high and as wide as the image makes each GetNext deliver a single row.
    nextregion->h = 1;
    nextregion->w = columns;
    datainfo.producertype = ACQ_cPixelDataProducer;
    datainfo.transfertype = ACQ_cLineByLine;
  }
  QX_TInt32 GetNext(ACQ_TBufferList*& list) override {
    // The region's top is the row cursor. It is never reset, so a Producer delivers its image once
    // and then returns 0.
    if (nextregion->t >= imageinfo->rows) return 0;
    // Allocated only when the caller brings no list; later calls refill the same one.
    if (!list) list = NewBufferList(0);
    for (QX_TUInt32 c = 0; c < imageinfo->columns; ++c) (*list)[0][c] = static_cast<QX_TUInt8>(c + nextregion->t);
    ++nextregion->t;
    return 1;
  }
};

class Factory : public ACQ_TFactory {
 public:
  // Exists only because the Producer's constructor takes a factory.
  ACQ_TPixelDataTransfer* PixelData(const ACQ_ProducerRequest&) override { return nullptr; }
};

struct JpegNoMemory : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQ_JPEG_CONSUMER__());
    // The process id keeps test processes running side by side out of each other's folders.
    folder = fs::path(::testing::TempDir()) / ("acqjpeg-no-memory-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    target = folder / "out.jpg";
    // The temporary stream closes at the end of this statement, so the old content is on disk
    // before a test starts.
    std::ofstream(target, std::ios::binary) << "old";
  }
  void TearDown() override { fs::remove_all(folder); }
  std::string Contents() const {
    std::ifstream in(target, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path folder, target;
};

TEST_F(JpegNoMemory, WorkingBuffersThatCannotBeAllocatedRaiseNotEnoughMemory) {
  Factory factory;
  // The output buffer (4096 bytes), then a row buffer (the padded width of 1000 columns).
  for (std::size_t refused : {std::size_t{4096}, std::size_t{1000}}) {
    SCOPED_TRACE(refused);
    // A fresh producer for each round, as a used one may have moved its row cursor.
    Producer producer(&factory, 1000);
    {
      ACQ_TJPEGConsumer consumer(QX_TURL::FromLocalName(QX_TString(target.string().c_str())));
      // Declared after the consumer and so destroyed before it: the consumer's destructor runs
      // with allocations working again. 1000 is already a multiple of 8, so the padded width
      // equals the column count.
      const qxtest::Refused refuse(refused, true);
      EXPECT_THROW(consumer.AddPixelData(producer, 0, 50, false, QX_TString("")), ACQ_EJPEGConsumerNotEnoughMemory);
    }
    // Checked after the consumer is gone, so its destructor cannot have replaced the file either.
    EXPECT_EQ(Contents(), "old");
  }
  // With memory again the image is written.
  Producer producer(&factory, 1000);
  {
    ACQ_TJPEGConsumer consumer(QX_TURL::FromLocalName(QX_TString(target.string().c_str())));
    consumer.AddPixelData(producer, 0, 50, false, QX_TString(""));
  }
  // Read only once the consumer has been destroyed; the two bytes checked below are the JPEG start
  // marker in place of the old text.
  const std::string written = Contents();
  ASSERT_GE(written.size(), 4u);
  EXPECT_EQ(static_cast<unsigned char>(written[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(written[1]), 0xD8);
  EXPECT_EQ(fs::directory_iterator(folder) != fs::directory_iterator(), true);
}

}  // namespace

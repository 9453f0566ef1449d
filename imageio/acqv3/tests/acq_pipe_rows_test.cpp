// The kernel image pipe on a producer registered here: rows come out in the new value coding
// for every ink range, alpha planes unscaled, 1-bit planes expanded and 8-bit planes packed by
// threshold, and a pipe whose image differs from the header's size is not opened.
#include "acqv3/acqv3_proxy.h"

#include <gtest/gtest.h>
#include <reuse/reuse_msg.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Feeds the kernel pipe from an in-memory producer whose samples follow a formula, so each test
// can compute the bytes it expects. The fixture registers Factory under a name and puts a ticket
// with that name into the proxy record; opening a pipe on the record then leads to Rows. Tests
// steer the producer through the global gSetup, which must be set before the pipe is opened and
// left alone until it is closed, since Rows reads it both when built and for each line.
struct Producing {
  QX_TUInt16 planes = 2;
  QX_TInt32 zero = 0, hundred = 255;
  QX_TInt32 alpha = 0;
} gSetup;

constexpr QX_TUInt32 kRows = 3, kColumns = 10;

// Ten consecutive columns run through all ten values, so every row of every plane holds each value
// once. Row 1, column 2, plane 0 is index 3, which is 127.
QX_TUInt8 Sample(QX_TUInt32 r, QX_TUInt32 c, QX_TUInt32 p) {
  static const QX_TUInt8 values[] = {0, 255, 254, 127, 1, 128, 200, 50, 3, 77};
  return values[(c + r + p) % 10];
}

class Rows : public ACQ_TPixelDataTransfer {
 public:
  explicit Rows(ACQ_TFactory* f) : ACQ_TPixelDataTransfer(f) {
    imageinfo = std::make_unique<ACQ_TImageInfo>();
    imageinfo->rows = kRows;
    imageinfo->columns = kColumns;
    channelencoding = 16;
    planeinfo =
        std::make_unique<ACQ_TPlaneInfo>(gSetup.planes, 8, 8, gSetup.alpha, ACQ_cLineInterleaved, 0, kColumns, true);
    inkinfo = std::make_unique<ACQ_TInkInfo>(gSetup.planes, 8, gSetup.zero, gSetup.hundred);
    for (ACQ_TInk& ink : inkinfo->inks) ink.zero = gSetup.zero, ink.hundred = gSetup.hundred;
    paletteinfo = std::make_unique<ACQ_TPaletteInfo>(gSetup.planes, 0, false, true);
    nextregion = std::make_unique<ACQ_TRectangle>();
    datainfo.producertype = ACQ_cPixelDataProducer;
    datainfo.transfertype = ACQ_cLineByLine;
  }
  // nextregion->t serves as the row counter. 0 means no more rows; a list handed back by the
  // caller is filled again instead of allocating another.
  QX_TInt32 GetNext(ACQ_TBufferList*& list) override {
    if (nextregion->t >= kRows) return 0;
    if (!list) list = NewBufferList(0);
    for (QX_TUInt32 p = 0; p < gSetup.planes; ++p)
      for (QX_TUInt32 c = 0; c < kColumns; ++c) (*list)[p][c] = Sample(nextregion->t, c, p);
    ++nextregion->t;
    return 1;
  }
};

class Factory : public ACQ_TFactory {
 public:
  // Offers a single form of data, uncompressed and line-interleaved line by line, which is what
  // lets PixelData ignore the request.
  explicit Factory(const IOB_TImageTicket& t) : ACQ_TFactory(t, IOB_TImageTicket::kFullInfo) {
    pixeldataflags.number = 1;
    pixeldataflags.compressions.Append(QX_TAny(QX_TInt32{ACQ_cNoCompress}));
    pixeldataflags.transfertypes.Append(QX_TAny(QX_TInt32{ACQ_cLineByLine}));
    pixeldataflags.interleavings.Append(QX_TAny(QX_TInt32{ACQ_cLineInterleaved}));
  }
  static ACQ_TFactory* Create(const IOB_TImageTicket& t) { return new Factory(t); }
  ACQ_TPixelDataTransfer* PixelData(const ACQ_ProducerRequest&) override { return new Rows(this); }
};

struct PipeRows : ::testing::Test {
  void SetUp() override {
    ACQV3_init();
    ACQ_RegisterFactory(QX_TString("ACQV3_TestRows"), &Factory::Create);
    IOB_TImageTicket t;
    t.ImageProcessor = QX_TString("ACQV3_TestRows");
    t.FillLevel = IOB_TImageTicket::kFullInfo;
    t.NrRows = kRows;
    t.NrColumns = kColumns;
    record.proxy.Tickets().Append(QX_TAny(static_cast<const QX_IPackable&>(t)));
    record.proxy.SelectTicket(0);
  }
  // The planes of the last row asked for.
  std::vector<QX_TUInt8> Row(QX_TUInt32 end, bool bits = false) {
    ACQ_PIPE pipe;
    int onebit = -1;
    EXPECT_EQ(Quor::ACQ_get_pipe(&pipe, &record, kRows, kColumns, &onebit), 1);
    EXPECT_EQ(onebit, 0);
    // 0xEE is not among the sample values, so bytes the pipe leaves unwritten stand out.
    std::vector<QX_TUInt8> out(kColumns * gSetup.planes, 0xEE);
    EXPECT_EQ(bits ? Quor::ACQ_get_bit_row(&pipe, out.data(), 0, static_cast<int>(end))
                   : Quor::ACQ_get_row(&pipe, out.data(), 0, static_cast<int>(end)),
              0);
    Quor::ACQ_close_pipe(&pipe);
    Quor::ACQ_close_pipe(&pipe);  // twice is harmless
    return out;
  }
  ACQV3_PROXY record;
};

TEST_F(PipeRows, InkRangesBecomeTheNewCoding) {
  struct Case {
    QX_TInt32 zero, hundred;
    QX_TUInt8 in, out;
  };
  // With 255/0 the values are complemented. With 0/254 they are stretched to 255: 254 becomes 255,
  // and 127 becomes 127.5, expected as 127 because the fraction is dropped.
  const Case cases[] = {{0, 255, 127, 127}, {255, 0, 0, 255}, {255, 0, 255, 0}, {0, 254, 254, 255}, {0, 254, 127, 127}};
  for (const Case& c : cases) {
    gSetup = Producing{};
    gSetup.zero = c.zero, gSetup.hundred = c.hundred;
    const std::vector<QX_TUInt8> row = Row(2);  // the second row: row 1
    // Guards against a case that passes without comparing anything because its input never occurs
    // in the row.
    bool seen = false;
    for (QX_TUInt32 x = 0; x < kColumns; ++x)
      if (Sample(1, x, 0) == c.in) {
        EXPECT_EQ(row[x], c.out) << c.zero << "/" << c.hundred << " " << int(c.in);
        seen = true;
      }
    EXPECT_TRUE(seen);
  }
}

TEST_F(PipeRows, AlphaPlanesAreCopiedUnscaled) {
  gSetup = Producing{};
  // One of the two planes becomes alpha. The inverted ink range makes a wrongly scaled alpha plane
  // visible: at column 1 the ink sample 255 must give 0, while the alpha sample 254 stays 254.
  gSetup.zero = 255, gSetup.hundred = 0, gSetup.alpha = 1;
  const std::vector<QX_TUInt8> row = Row(1);
  for (QX_TUInt32 x = 0; x < kColumns; ++x) {
    EXPECT_EQ(row[x], 255 - Sample(0, x, 0));
    EXPECT_EQ(row[kColumns + x], Sample(0, x, 1));
  }
}

TEST_F(PipeRows, BitRowsAreThresholdedAndPlacedPerPlane) {
  gSetup = Producing{};
  gSetup.planes = 3;
  const std::vector<QX_TUInt8> row = Row(1, true);
  // Each plane starts on a whole byte: 10 columns take 2 bytes, so plane 2 begins at byte 4.
  const QX_TUInt32 stride = (kColumns + 7) / 8;
  for (QX_TUInt32 p = 0; p < 3; ++p)
    for (QX_TUInt32 x = 0; x < kColumns; ++x) {
      // The leftmost pixel is the highest bit: column 9 is bit 6 of the plane's second byte. The
      // threshold lies between 127, which stays clear, and 128, which is set.
      const bool set = (row[p * stride + x / 8] >> (7 - x % 8)) & 1;
      EXPECT_EQ(set, Sample(0, x, p) > 127) << p << "," << x;
    }
}

TEST_F(PipeRows, APipeOfAnotherSizeIsNotOpened) {
  gSetup = Producing{};
  ACQ_PIPE pipe;
  int onebit = 0;
  EXPECT_EQ(Quor::ACQ_get_pipe(&pipe, &record, kRows + 1, kColumns, &onebit), 0);
  EXPECT_EQ(pipe.factory, nullptr);
  std::vector<QX_TUInt8> out(kColumns * 2);
  EXPECT_EQ(Quor::ACQ_get_row(&pipe, out.data(), 0, 1), 0);  // no pipe: nothing read
  // Past the end of the data the pipe closes and the call still succeeds.
  ASSERT_EQ(Quor::ACQ_get_pipe(&pipe, &record, kRows, kColumns, &onebit), 1);
  // Asks for four rows where the producer has three.
  EXPECT_EQ(Quor::ACQ_get_row(&pipe, out.data(), 0, static_cast<int>(kRows) + 1), 0);
  EXPECT_EQ(pipe.factory, nullptr);
}

}  // namespace

namespace {
std::string g_printed;
// Stands in for the kernel's print function. As a plain function pointer carries no state, the
// text is collected in a global, which a test must clear first.
int PrintInto(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  g_printed += text;
  return n;
}
}  // namespace

// Opening a pipe tells the user through the kernel's print function that real data are read.
TEST_F(PipeRows, OpeningAPipePrintsThatRealDataAreRead) {
  gSetup = Producing{};
  record.url = QX_TURL(QX_TString("file:///jobs/scan.tif"));
  g_printed.clear();
  const KRN_print_fn old = KRN_print;
  KRN_print = PrintInto;
  ACQ_PIPE pipe;
  int onebit = -1;
  EXPECT_EQ(Quor::ACQ_get_pipe(&pipe, &record, kRows, kColumns, &onebit), 1);
  // Put back before the result is compared, so later tests print through the kernel's own function
  // again.
  KRN_print = old;
  Quor::ACQ_close_pipe(&pipe);
  EXPECT_EQ(g_printed, "INFO: Reading real data file:///jobs/scan.tif\n");
}

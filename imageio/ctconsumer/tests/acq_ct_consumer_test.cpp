// The CT consumer and its writer on transfers made here: the golden bytes of the writer's
// numbers, runs and line-work records, the table of row offsets, the image table of a file of
// several images, the refusals with their messages, complemented samples and their gradation
// tables, and ink records. The kernel's CT/LP library reads back what is written.
#include "ctconsumer/acq_ct_consumer.h"

#include <QXTypes/qx_tdatastream.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

#include "ctconsumer/ink_names.h"
#include "libgro/ctlp.h"
#include "reuse/lwq_messages.h"
#include "tcms_base.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string Dir() {
  const std::string d = std::string(QX_TEST_TMP_DIR) + "/ctconsumer-" + std::to_string(::getpid());
  std::filesystem::create_directories(d);
  return d;
}
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
std::uint32_t U32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}
std::uint32_t U16(const Bytes& b, std::size_t at) { return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8; }
QX_TURL Url(const std::string& p) { return QX_TURL::FromLocalName(QX_TString(p.c_str())); }

struct Spec {
  QX_TUInt32 rows = 6, columns = 9;
  QX_TUInt16 planes = 4;
  QX_TUInt32 encoding = 11;
  QX_TInt32 interleave = ACQ_cLineInterleaved;
  QX_TUInt8 bits = 8;
  QX_TInt32 alpha = 0;
  QX_TInt32 zero = 0, hundred = 255;
  QX_TInt32 producer = ACQ_cPixelDataProducer;
  QX_TInt32 transfertype = ACQ_cLineByLine;
  QX_TInt32 units = 3;
  bool gamma = false;
};

QX_TUInt8 Sample(QX_TUInt32 r, QX_TUInt32 c, QX_TUInt32 p) { return static_cast<QX_TUInt8>(r * 31 + c * 7 + p * 50); }

QX_TUInt32 r2(QX_TUInt32 r, QX_TUInt32 c) { return (r + c / 3) & 1; }

class Producer : public ACQ_TPixelDataTransfer {
 public:
  explicit Producer(const Spec& s) : spec(s) {
    imageinfo = std::make_unique<ACQ_TImageInfo>();
    imageinfo->rows = s.rows;
    imageinfo->columns = s.columns;
    imageinfo->vrealsize = s.rows / 100.0;
    imageinfo->hrealsize = s.columns / 100.0;
    channelencoding = s.encoding;
    const QX_TUInt16 inc = s.interleave == ACQ_cPixelInterleaved ? static_cast<QX_TUInt16>(s.bits * s.planes) : s.bits;
    planeinfo = std::make_unique<ACQ_TPlaneInfo>(s.planes, s.bits, inc, s.alpha, s.interleave, 0, s.columns, true);
    inkinfo = std::make_unique<ACQ_TInkInfo>(s.planes, s.bits, s.zero, s.hundred);
    for (ACQ_TInk& ink : inkinfo->inks) ink.zero = s.zero, ink.hundred = s.hundred;
    if (s.encoding == 11) inkinfo->SetProcessCMYK();
    if (s.gamma) {
      inkinfo->gamma = std::make_unique<std::vector<QX_TUInt8>>(256);
      for (int i = 0; i < 256; ++i) (*inkinfo->gamma)[static_cast<std::size_t>(i)] = static_cast<QX_TUInt8>(i / 2);
    }
    if (s.encoding == 4) {
      // Two colours of four inks: none, and 255 128 0 64.
      paletteinfo = std::make_unique<ACQ_TPaletteInfo>(4, 2, false, true);
      paletteinfo->colortable = {0, 0, 0, 0, 255, 128, 0, 64};
    } else {
      paletteinfo = std::make_unique<ACQ_TPaletteInfo>(s.planes, 0, false, true);
    }
    nextregion = std::make_unique<ACQ_TRectangle>();
    datainfo.producertype = s.producer;
    datainfo.transfertype = s.transfertype;
    datainfo.units = s.units;
  }
  QX_TInt32 GetNext(ACQ_TBufferList*& list) override {
    const QX_TUInt32 row = nextregion->t;
    if (row >= spec.rows) return 0;
    if (!list) list = NewBufferList(0);
    for (QX_TUInt32 c = 0; c < spec.columns; ++c)
      for (QX_TUInt16 p = 0; p < spec.planes; ++p) {
        if (spec.bits == 1) {
          if (Sample(row, c, p) & 0x10)
            (*list)[p][c / 8] |= static_cast<QX_TUInt8>(0x80 >> (c % 8));
          else
            (*list)[p][c / 8] &= static_cast<QX_TUInt8>(~(0x80 >> (c % 8)));
        } else if (spec.encoding == 4) {
          (*list)[p][c] = static_cast<QX_TUInt8>((r2(row, c)) & 1);
        } else if (spec.interleave == ACQ_cPixelInterleaved) {
          (*list)[0][c * spec.planes + p] = Sample(row, c, p);
        } else {
          (*list)[p][c] = Sample(row, c, p);
        }
      }
    ++nextregion->t;
    return 1;
  }
  Spec spec;
};

class Knots : public ACQ_TLWMaskTransfer {
 public:
  explicit Knots(std::vector<ACQ_TKnotRecord> k) : knots(std::move(k)) {
    datainfo.producertype = 3;
    datainfo.transfertype = ACQ_cKnotByKnot;
    datainfo.units = 3;
    lwmaskinfo = std::make_unique<ACQ_TLWMaskInfo>();
  }
  using ACQ_TLWMaskTransfer::GetNext;
  QX_TInt32 GetNext(ACQ_TKnotRecord& knot) override {
    if (next >= knots.size()) return 0;
    knot = knots[next++];
    return 1;
  }
  std::vector<ACQ_TKnotRecord> knots;
  std::size_t next = 0;
};

struct Consumer : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQ_CT_CONSUMER__()); }
};

TEST_F(Consumer, WriterNumbersRunsAndOpenStates) {
  const std::string path = Dir() + "/writer.bin";
  {
    TCTWriter w{QX_TString(path.c_str())};
    EXPECT_EQ(w.WriteNumber(1), 1);
    EXPECT_EQ(w.WriteNumber(-1), 1);
    EXPECT_EQ(w.WriteNumber(64), 2);
    EXPECT_EQ(w.Finish(), 0);
    EXPECT_EQ(w.Finish(), 0);
    const QX_TUInt8 row[1] = {0};
    EXPECT_THROW(w.WriteCTLine(row, 1, 1), ECTWriter_NotInitialised);
    EXPECT_THROW(w.WriteLPLine(row, 1, false, false), ECTWriter_NotInitialised);
    EXPECT_THROW(w.Initialise(10, false, 2), ECTWriter_CannotInitialise);
    w.Initialise(12, false, 1);
    const QX_TUInt8 samples[6] = {0, 0, 5, 5, 5, 0};
    ASSERT_EQ(w.MakeTransitions8(samples, 6), 2);
    EXPECT_EQ(w.RunBuffer()[0], 0);
    EXPECT_EQ(w.RunBuffer()[1], 2);
    EXPECT_EQ(w.RunBuffer()[2], 5);
    EXPECT_EQ(w.RunBuffer()[3], 5);
    w.Initialise(4, false, 1);
    const QX_TUInt8 three[3] = {1, 2, 1}, two[2] = {1, 2};
    EXPECT_THROW(w.MakeTransitions8(three, 3), ECTWriter_MaxNumberOfTransitionsExceeded);
    EXPECT_EQ(w.MakeTransitions8(two, 2), 2);
    const QX_TUInt8 zeros[4] = {};
    EXPECT_GT(w.WriteLPLine(zeros, 4, false, false), 0);  // an empty row still takes bytes
    w.Keep();
    w.Close();
    EXPECT_THROW(w.WriteNumber(1), ECTWriter_NotCreated);
    // The writer's exceptions name it as their source.
    try {
      w.WriteU32(1);
      ADD_FAILURE() << "no exception";
    } catch (const ECTWriter_NotCreated& e) {
      EXPECT_STREQ(e.GetRaisedAtFile().ToUTF8(), "ctwriter");
      EXPECT_GT(e.GetRaisedAtLine(), 0u);
    }
  }
  const Bytes b = ReadFile(path);
  ASSERT_GE(b.size(), 4u);
  EXPECT_EQ(b[0], 0x01);
  EXPECT_EQ(b[1], 0x7F);
  EXPECT_EQ(b[2], 0x80);
  EXPECT_EQ(b[3], 0x40);

  // Without Keep, or kept but not closed, the target is left as it was; a folder that does not
  // exist cannot be opened.
  { TCTWriter w{QX_TString(path.c_str())}; }
  EXPECT_EQ(ReadFile(path), b);
  {
    TCTWriter w{QX_TString(path.c_str())};
    w.WriteNumber(5);
    w.Keep();
  }
  EXPECT_EQ(ReadFile(path), b);
  EXPECT_THROW(TCTWriter w{QX_TString((Dir() + "/missing/x.ct").c_str())}, ECTWriter_CannotOpenFile);
}

// Rows go through the row coders: the bytes of each row, the counts the writer answers, the
// largest entry count Finish hands back, and the headers written and read back.
TEST_F(Consumer, WriterRowsHeadersAndTheLargestEntryCount) {
  const std::string path = Dir() + "/rows.bin";
  {
    TCTWriter w{QX_TString(path.c_str())};
    QX_TUInt8 header[512] = {'H', '1'};
    w.WriteLPHeader(header, 0);
    w.Initialise(8, false, 1);
    // 16-bit samples are one value each: (300, 2) (7, 3).
    const QX_TUInt16 wide[4] = {300, 300, 7, 0};
    EXPECT_EQ(w.WriteLPLine(wide, 4, false, true), 8);
    // A ready list of one pair; a negative count is written as an empty row.
    const QX_TInt32 ready[3] = {1, 9, 4};
    EXPECT_EQ(w.WriteLPLine(ready, 0, true, false), 5);
    const QX_TInt32 negative[1] = {-3};
    EXPECT_EQ(w.WriteLPLine(negative, 0, true, false), 3);
    EXPECT_EQ(w.Finish(), 2);
    EXPECT_EQ(w.Finish(), 0);
    // Bitmap rows: capacity 4 keeps two of the three runs, without exception.
    w.Initialise(4, false, 0);
    const QX_TUInt8 bits[1] = {0xA9};  // 1010 1001: runs [0,1) [2,3) [4,5) [7,8)
    EXPECT_EQ(w.WriteLPBitmapLine(bits, 8, false), 8);
    EXPECT_EQ(w.Finish(), 4);
    w.Initialise(16, true);
    const QX_TUInt8 samples[8] = {10, 0, 10, 0, 10, 0, 10, 0};
    EXPECT_EQ(w.WriteCTLine(samples, 4, 2), 3);
    EXPECT_EQ(w.Finish(), 0);
    QX_TUInt8 back[512];
    EXPECT_TRUE(w.ReadLPHeader(back, 0));
    EXPECT_FALSE(w.ReadCTHeader(back, 0));
    w.Keep();
    w.Close();
  }
  const Bytes b = ReadFile(path);
  ASSERT_EQ(b.size(), 512u + 8 + 5 + 3 + 8 + 3);
  EXPECT_EQ(Bytes(b.begin() + 512, b.end()), (Bytes{0x07, 0x02, 0x82, 0x2C, 0x01, 0x07, 0x00, 0x00,  // (2, 300) (+1, 7)
                                                    0x04, 0x04, 0x09, 0x00, 0x00,                    // ready (4, 9)
                                                    0x02, 0x00, 0x00,                                // empty row
                                                    0x07, 0x00, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00,  // 0 1 2 3
                                                    0x02, 0xC4, 0x00}));  // four samples of 10
  // A file shorter than a header is read as far as it goes.
  {
    TCTWriter w{QX_TString(path.c_str())};
    w.WriteU16(0x3149);
    QX_TUInt8 back[512];
    EXPECT_TRUE(w.ReadCTHeader(back, 0));
    EXPECT_FALSE(w.ReadLPHeader(back, 0));
  }
}

TEST_F(Consumer, TableOfRowOffsets) {
  TOR tor(3, 4);
  EXPECT_EQ(tor.Count(), 12u);
  tor.SetLine(2, 3, 99);
  EXPECT_EQ(tor.Entry(11), 99u);
  EXPECT_THROW(tor.SetLine(3, 0, 1), ACQ_ECTConsumerTOROutOfRange);
  try {
    tor.SetLine(3, 0, 1);
  } catch (const QX_EException& e) {
    EXPECT_TRUE(e.CastByName("ACQ_ECTConsumer") != nullptr);
    // The table is the consumer's: its raise point names the consumer's source.
    EXPECT_STREQ(e.GetRaisedAtFile().ToUTF8(), "acq_ct_consumer");
  }
  EXPECT_EQ(tor.Entry(0), 0u);
}

// One CMYK image: the file is the main image alone, its rows read back by the CT/LP library; with
// dot 255 / 0 it is stored complemented and its gradation table reversed and complemented.
TEST_F(Consumer, CmykImagesAndComplementedSamples) {
  for (bool inverted : {false, true}) {
    Spec s;
    s.gamma = true;
    if (inverted) s.zero = 255, s.hundred = 0;
    Producer p(s);
    const std::string path = Dir() + "/cmyk" + std::to_string(inverted) + ".ct";
    {
      ACQ_TCTConsumer c(Url(path), true);
      c.AddTransfer(p, 1, 18, QX_TString("a description of seventy characters that does not fit the sixty-four"));
    }
    const Bytes b = ReadFile(path);
    ASSERT_GE(b.size(), 512u);
    EXPECT_EQ(U16(b, 4), 4u);
    EXPECT_EQ(U16(b, 12), 0u);
    EXPECT_EQ(U32(b, 88), 0u);
    EXPECT_EQ(U32(b, 92), 0u);
    EXPECT_EQ(U16(b, 14), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[192]), 64),
              std::string("a description of seventy characters that does not fit the sixty-four").substr(0, 64));
    const std::uint32_t gamma = U32(b, 84);
    ASSERT_EQ(U32(b, 80), 256u);
    EXPECT_EQ(b[gamma + 0], inverted ? 255 - 127 : 0);
    EXPECT_EQ(b.size(), 512 + U32(b, 64) + U32(b, 112) + 256);
    int32_t width = 0, colours = 0;
    ASSERT_EQ(ct_lp_open(path.c_str(), &width, &colours, 0), 2);
    ASSERT_EQ(colours, 4);
    std::vector<std::uint8_t> line(9);
    for (QX_TUInt32 r = 0; r < 6; ++r)
      for (QX_TUInt32 k = 0; k < 4; ++k) {
        ASSERT_EQ(ct_lp_read_line(line.data(), 9), 0);
        for (QX_TUInt32 x = 0; x < 9; ++x)
          ASSERT_EQ(line[x], inverted ? 255 - Sample(r, x, k) : Sample(r, x, k)) << r << "," << k << "," << x;
      }
    ct_lp_close();
  }
}

// The consumer traces the image's encoding by its channel-encoding name (11 is Cmyk).
std::string g_consumerTrace;
void HearConsumerTrace(const char* line) { g_consumerTrace += line; }

TEST_F(Consumer, TheEncodingIsTracedByItsChannelEncodingName) {
  g_consumerTrace.clear();
  setenv("QX_DEBUG_FLAGS", "1024", 1);
  setenv("QX_DEBUG_LEVEL", "4", 1);
  LWQ_ReloadTraceFilter();
  const LWQ_TMessageSinks old = LWQ_SetMessageSinks({&HearConsumerTrace, [](const char*) {}, nullptr});
  {
    Spec s;
    Producer p(s);
    ACQ_TCTConsumer c(Url(Dir() + "/traced.ct"), true);
    c.AddTransfer(p, 1, 18, QX_TString("traced"));
  }
  LWQ_SetMessageSinks(old);
  unsetenv("QX_DEBUG_FLAGS");
  unsetenv("QX_DEBUG_LEVEL");
  LWQ_ReloadTraceFilter();
  EXPECT_NE(g_consumerTrace.find("ACQ_TCTConsumer::ProcessImage - Encoding = Cmyk\n"), std::string::npos)
      << g_consumerTrace;
}

// A CT image traces its steps in order: the data size, the table of row offsets released, then
// its size once the header is written again.
TEST_F(Consumer, CTImageStepsAreTracedInOrder) {
  g_consumerTrace.clear();
  setenv("QX_DEBUG_FLAGS", "1024", 1);
  setenv("QX_DEBUG_LEVEL", "16", 1);
  LWQ_ReloadTraceFilter();
  const LWQ_TMessageSinks old = LWQ_SetMessageSinks({&HearConsumerTrace, [](const char*) {}, nullptr});
  {
    Spec s;
    Producer p(s);
    ACQ_TCTConsumer c(Url(Dir() + "/steps.ct"), true);
    c.AddTransfer(p, 1, 18, QX_TString("steps"));
  }
  LWQ_SetMessageSinks(old);
  unsetenv("QX_DEBUG_FLAGS");
  unsetenv("QX_DEBUG_LEVEL");
  LWQ_ReloadTraceFilter();
  const std::size_t cmyk = g_consumerTrace.find("LP/CT Consumer - ProcessCMYK\n");
  const std::size_t data = g_consumerTrace.find("LP/CT Consumer - Data size ");
  const std::size_t freed = g_consumerTrace.find("TOR Free\n");
  const std::size_t size = g_consumerTrace.find("LP/CT Consumer - TOR size ");
  ASSERT_NE(cmyk, std::string::npos) << g_consumerTrace;
  ASSERT_NE(data, std::string::npos) << g_consumerTrace;
  ASSERT_NE(freed, std::string::npos) << g_consumerTrace;
  ASSERT_NE(size, std::string::npos) << g_consumerTrace;
  EXPECT_LT(cmyk, data);
  EXPECT_LT(data, freed);
  EXPECT_LT(freed, size) << g_consumerTrace;
}

// Main image, a pixel mask and a line-work mask: three images back to back and a table of two
// entries whose offsets count back from the table; the masks' records are the golden bytes.
TEST_F(Consumer, SeveralImagesAndTheImageTable) {
  const std::string path = Dir() + "/three.ct";
  Spec main;
  Spec mask;
  mask.planes = 1;
  mask.encoding = 7;
  mask.producer = ACQ_cPixelMaskProducer;
  Producer image(main), pixels(mask);
  ACQ_TKnotRecord move{1, 1.0, 0.5, 0, 0, 0, 0}, line{3, 1.0, 0.0, 0, 0, 0, 0}, close{2, 0, 0, 0, 0, 0, 0},
      skip{7, 9, 9, 9, 9, 9, 9};
  Knots knots({move, line, close, skip});
  Knots empty({});
  {
    ACQ_TCTConsumer c(Url(path), true);
    EXPECT_THROW(c.AddPixelMask(pixels, 18, QX_TString("")), ACQ_ECTConsumerPixelMaskCantBeMainImage);
    EXPECT_THROW(c.AddLWMask(knots, true, 18, QX_TString("")), ACQ_ECTConsumerLWMaskCantBeMainImage);
    c.AddTransfer(image, 1, 18, QX_TString(""));
    c.AddPixelMask(pixels, 18, QX_TString(""));
    c.AddLWMask(knots, true, 18, QX_TString(""));
    EXPECT_EQ(c.ImageCount(), 3);
    EXPECT_EQ(c.Entry(1).length, 512 + 3 + 8 + 6 + 2);
  }
  const Bytes b = ReadFile(path);
  EXPECT_EQ(U16(b, 12), 2u);
  const std::uint32_t table = U32(b, 92);
  EXPECT_EQ(U32(b, 88), 64u);
  ASSERT_EQ(b.size(), table + 64u);
  EXPECT_EQ(U16(b, table + 0), 5u);
  EXPECT_EQ(U16(b, table + 2), 0x3149u);
  EXPECT_EQ(U16(b, table + 32), 1u);
  EXPECT_EQ(U16(b, table + 34), 0x3147u);
  const std::uint32_t lc = table + U32(b, table + 32 + 12);
  ASSERT_EQ(b[lc], 'G');
  const Bytes records(b.begin() + lc + 512, b.begin() + table);
  const Bytes golden = {0x11, 0x4F, 0x01, 0x12, 0x37, 0x81, 0xC6, 0x38, 0x80, 0xE3,
                        0x1C, 0x12, 0x39, 0x00, 0xFF, 0x9C, 0x64, 0x10, 0x38};
  EXPECT_EQ(records, golden);
  // The pixel mask lies where its entry says, one plane of grey.
  const std::uint32_t pm = table + U32(b, table + 12);
  EXPECT_EQ(b[pm], 'I');
  EXPECT_EQ(U32(b, pm + 40), 1u);
}

TEST_F(Consumer, RefusalsCarryTheirMessages) {
  const std::string path = Dir() + "/refused.ct";
  auto refuse = [&](Spec s, const char* message) {
    Producer p(s);
    ACQ_TCTConsumer c(Url(path), true);
    try {
      c.AddTransfer(p, 1, 18, QX_TString(""));
      ADD_FAILURE() << message;
    } catch (const ACQ_ECTConsumer& e) {
      EXPECT_EQ(std::string(e.GetMessage().ToUTF8()).rfind(message, 0), 0u) << e.GetMessage().ToUTF8();
    }
    EXPECT_EQ(c.ImageCount(), 0);
  };
  Spec lab;
  lab.encoding = 12;
  lab.planes = 3;
  refuse(lab, "This color encoding is not supported!");
  Spec bitmap;
  bitmap.encoding = 1;
  bitmap.planes = 1;
  refuse(bitmap, "Bitmaps must have 1 bpp!");
  Spec dots;
  dots.hundred = 100;
  refuse(dots, "ACQ_ECTConsumerInvalidInkDotValues");
  Spec knots;
  knots.transfertype = 3;
  refuse(knots, "Only ACQ_cLineByLine transfer mode is allowed!");
  Spec planar;
  planar.interleave = 3;
  refuse(planar, "This interleaving is not supported!");
  QX_TURL web;
  web.SetText(QX_TString("http://example.org/a.ct"));
  EXPECT_THROW(ACQ_TCTConsumer c(web, true), ACQ_ECTConsumerEmbeddedURLNotAllowed);
  // A refused main image leaves no file in place of the target.
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A target that exists stays as it was when the main image fails, also when the pipe raises in
// the middle of the rows; a complete image replaces it.
TEST_F(Consumer, AFailedOrDiscardedFileLeavesTheTargetAsItWas) {
  const std::string path = Dir() + "/kept.ct";
  { std::ofstream(path, std::ios::binary) << "the file that was there"; }
  class Failing : public Producer {
   public:
    using Producer::Producer;
    QX_TInt32 GetNext(ACQ_TBufferList*& list) override {
      if (nextregion->t == 3) IOG_RAISE(ACQ_EProducerCannotSetRequestedParameters());
      return Producer::GetNext(list);
    }
  };
  Spec s;
  Failing failing(s);
  {
    ACQ_TCTConsumer c(Url(path), true);
    EXPECT_THROW(c.AddTransfer(failing, 1, 18, QX_TString("")), ACQ_EProducerCannotSetRequestedParameters);
  }
  const Bytes kept = ReadFile(path);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "the file that was there");
  Producer good(s);
  {
    ACQ_TCTConsumer c(Url(path), true);
    c.AddTransfer(good, 1, 18, QX_TString(""));
  }
  EXPECT_EQ(ReadFile(path)[0], 'I');
  const Bytes written = ReadFile(path);
  // A file given up after its images were written (one and two images, the table not yet
  // written) leaves the target as it was too.
  Spec mask;
  mask.planes = 1;
  mask.encoding = 7;
  mask.producer = ACQ_cPixelMaskProducer;
  s.rows = 9;
  for (const bool withMask : {false, true}) {
    Producer other(s), pixels(mask);
    ACQ_TCTConsumer c(Url(path), true);
    c.AddTransfer(other, 1, 18, QX_TString(""));
    if (withMask) c.AddPixelMask(pixels, 18, QX_TString(""));
    c.Discard();
  }
  EXPECT_EQ(ReadFile(path), written);
  // No temporary is left beside the target.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(Dir()))
    if (e.path().filename().string().rfind("kept.ct", 0) == 0) ++files;
  EXPECT_EQ(files, 1);
}

// A file whose image table cannot be written at the end (the file-size limit reached) does not
// replace the target: Close raises, the destructor alone says nothing, and either way the old
// file stays and no temporary is left.
TEST_F(Consumer, AFailureAtCloseKeepsTheTargetAsItWas) {
  const std::string reference = Dir() + "/closing-reference.ct", path = Dir() + "/closing.ct";
  Spec s;
  Spec mask;
  mask.planes = 1;
  mask.encoding = 7;
  mask.producer = ACQ_cPixelMaskProducer;
  std::uintmax_t full = 0;
  {
    Producer image(s), pixels(mask);
    ACQ_TCTConsumer c(Url(reference), true);
    c.AddTransfer(image, 1, 18, QX_TString(""));
    c.AddPixelMask(pixels, 18, QX_TString(""));
    c.Close();
    full = std::filesystem::file_size(reference);
    c.Close();  // once only
    Producer late(s);
    EXPECT_THROW(c.AddPixelMask(late, 18, QX_TString("")), ECTWriter_NotCreated);
  }
  EXPECT_EQ(std::filesystem::file_size(reference), full);
  const Bytes written = ReadFile(reference);
  ASSERT_EQ(U32(written, 92) + 32u, full);  // the table is the last 32 bytes
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  for (const bool explicitly : {true, false}) {
    SCOPED_TRACE(explicitly ? "Close" : "destructor");
    { std::ofstream(path, std::ios::binary) << "the file that was there"; }
    std::string raised;
    {
      Producer image(s), pixels(mask);
      ACQ_TCTConsumer c(Url(path), true);
      c.AddTransfer(image, 1, 18, QX_TString(""));
      c.AddPixelMask(pixels, 18, QX_TString(""));
      // Room for the images, not for the table behind them.
      rlimit small = saved;
      small.rlim_cur = full - 32;
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
      if (explicitly) {
        try {
          c.Close();
        } catch (const ECTWriter& e) {
          raised = e.GetClassName();
        }
      }
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(raised, explicitly ? "ECTWriter_CannotWrite" : "");
    const Bytes kept = ReadFile(path);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "the file that was there");
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(Dir()))
      if (e.path().filename().string().rfind("closing.ct", 0) == 0) ++files;
    EXPECT_EQ(files, 1);
  }
  // With room again the same file is written in full.
  {
    Producer image(s), pixels(mask);
    ACQ_TCTConsumer c(Url(path), true);
    c.AddTransfer(image, 1, 18, QX_TString(""));
    c.AddPixelMask(pixels, 18, QX_TString(""));
  }
  EXPECT_EQ(ReadFile(path), written);
}

// Sixteen images fill the file; a seventeenth is passed over.
TEST_F(Consumer, SeventeenthImageIsPassedOver) {
  const std::string path = Dir() + "/full.ct";
  Spec grey;
  grey.planes = 1;
  grey.encoding = 6;
  grey.rows = 2;
  grey.columns = 3;
  std::vector<std::unique_ptr<Producer>> images;
  {
    ACQ_TCTConsumer c(Url(path), true);
    for (int i = 0; i < 17; ++i) {
      images.push_back(std::make_unique<Producer>(grey));
      c.AddTransfer(*images.back(), 3, 18, QX_TString(""));
    }
    EXPECT_EQ(c.ImageCount(), 16);
  }
  const Bytes b = ReadFile(path);
  EXPECT_EQ(U16(b, 12), 15u);
  EXPECT_EQ(b.size(), U32(b, 92) + 15 * 32u);
}

TEST_F(Consumer, InkRecordsAndNames) {
  Spec s;
  s.encoding = 16;
  s.planes = 3;
  Producer p(s);
  p.InkInfo()->inks[0].name = QX_TString("Cyan");
  p.InkInfo()->inks[0].type = QX_TString("process");
  p.InkInfo()->inks[1].name = QX_TString("green");
  p.InkInfo()->inks[1].type = QX_TString("display");
  p.InkInfo()->inks[2].name = QX_TString("A name of twenty chr");
  p.InkInfo()->inks[2].type = QX_TString("");
  const std::string path = Dir() + "/named.ct";
  ACQ_TCTConsumer c(Url(path), true);
  QX_TUInt8 r[36];
  c.FillInkRecord(p, 0, r);
  EXPECT_EQ(r[6], 2);
  EXPECT_EQ(r[16], 3);
  EXPECT_EQ(r[1], 0);
  EXPECT_EQ(r[2], 138);
  EXPECT_EQ(r[3], 186);
  c.FillInkRecord(p, 1, r);
  EXPECT_EQ(r[6], 3);
  EXPECT_EQ(r[2], 200);
  c.FillInkRecord(p, 2, r);
  EXPECT_EQ(r[6], 3);  // attributes 1 by default: a designer ink
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 20)), "A name of twent");
  QX_TUInt8 field[16];
  CopyNameField(QX_TString("Caf\xc3\xa9"), field);
  EXPECT_EQ(field[3], 0xE9);
  CopyNameField(QX_TString("\xe4\xb8\xad"), field);  // no mapping in the code page
  for (QX_TUInt8 v : field) EXPECT_EQ(v, 0);

  // The named writer: ink section of 4 + 3 x 36 + 9 bytes, padded to 122, tag text "100\n3\n".
  c.AddTransfer(p, 1, 18, QX_TString(""));
}

std::string g_consumerLog;
void HearConsumerLog(const char* line) { g_consumerLog += line; }

// A book ink opens the consumer's own colour-management session, once however many book inks
// come; the consumer's destructor ends it. Without a colour database the ink becomes a designer
// ink (kind 3).
TEST_F(Consumer, ABookInkOpensTheConsumersOwnColourSession) {
  const std::string root = Dir() + "/cms";
  std::filesystem::remove_all(root);
  std::filesystem::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root,
                        std::filesystem::copy_options::recursive);
  while (TCMS_IsInitialized()) TCMS_Exit();
  Spec s;
  s.encoding = 16;
  s.planes = 3;
  Producer p(s);
  for (int i = 0; i < 3; ++i) {
    p.InkInfo()->inks[static_cast<QX_TUInt32>(i)].name = QX_TString("Some Book Ink");
    p.InkInfo()->inks[static_cast<QX_TUInt32>(i)].type = QX_TString("wqz1000c");
  }
  QX_TUInt8 r[36];
  ::setenv("QX_CMS", root.c_str(), 1);
  {
    ACQ_TCTConsumer c(Url(Dir() + "/book.ct"), true);
    EXPECT_FALSE(TCMS_IsInitialized());
    c.FillInkRecord(p, 0, r);
    c.FillInkRecord(p, 1, r);
    EXPECT_TRUE(TCMS_IsInitialized());
    TCMS_Exit();  // one use only: the second book ink opened no second session
    EXPECT_FALSE(TCMS_IsInitialized());
    ASSERT_EQ(TCMS_Init(), 0);
  }
  EXPECT_FALSE(TCMS_IsInitialized());
  std::filesystem::remove_all(root);
  ::setenv("QX_CMS", (Dir() + "/no-cms").c_str(), 1);
  TCMS_InitCMSRootDirSpec("");  // the next start reads the environment again
  {
    ACQ_TCTConsumer c(Url(Dir() + "/book.ct"), true);
    g_consumerLog.clear();
    const LWQ_TMessageSinks old = LWQ_SetMessageSinks({nullptr, &HearConsumerLog, nullptr});
    c.FillInkRecord(p, 0, r);
    LWQ_SetMessageSinks(old);
    EXPECT_EQ(r[6], 3);
    EXPECT_FALSE(TCMS_IsInitialized());
    // The failed start, then the consequence for the ink.
    const std::size_t failed = g_consumerLog.find("ACQ_TCTConsumer: CMS can't be initialised\n");
    const std::size_t designer = g_consumerLog.find("ACQ_TCTConsumer: CMS cannot be initialised!\n");
    EXPECT_NE(failed, std::string::npos) << g_consumerLog;
    EXPECT_NE(designer, std::string::npos) << g_consumerLog;
    EXPECT_LT(failed, designer);
  }
  ::unsetenv("QX_CMS");
  while (TCMS_IsInitialized()) TCMS_Exit();
}

// An IndexedCmyk image is an LP image of palette indices with the palette's inks and colours in
// its ink section, scaled to 0..200; its rows read back through the CT/LP library.
TEST_F(Consumer, IndexedCmykIsAnLPImage) {
  Spec s;
  s.encoding = 4;
  s.planes = 1;
  s.rows = 5;
  s.columns = 12;
  Producer p(s);
  const std::string path = Dir() + "/indexed.lp";
  {
    ACQ_TCTConsumer c(Url(path), true);
    c.AddTransfer(p, 1, 18, QX_TString(""));
  }
  const Bytes b = ReadFile(path);
  ASSERT_EQ(b[0], 'H');
  EXPECT_EQ(U16(b, 4), 1u);
  EXPECT_EQ(U32(b, 40), 2u);
  EXPECT_EQ(U16(b, 10), 1u);
  const std::uint32_t inks = U32(b, 76);
  ASSERT_EQ(U32(b, 72), 4u + 4 * 36 + 8);
  EXPECT_EQ(U32(b, inks + 4 + 16), 3u);
  EXPECT_EQ(U32(b, inks + 4 + 3 * 36 + 16), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[inks + 4 + 20])), "cyan");
  const std::size_t table = inks + 4 + 4 * 36;
  EXPECT_EQ(
      Bytes(b.begin() + static_cast<std::ptrdiff_t>(table) + 4, b.begin() + static_cast<std::ptrdiff_t>(table) + 8),
      (Bytes{200, 100, 0, 50}));
  int32_t width = 0, bits = 0, colours = 0;
  ASSERT_EQ(ct_lp_openxr(path.c_str(), 1, &width, &bits, &colours, 0), 1);
  EXPECT_EQ(colours, -2);
  std::vector<std::uint8_t> row(static_cast<std::size_t>((width * bits + 7) / 8));
  for (QX_TUInt32 r = 0; r < 5; ++r) {
    ASSERT_EQ(ct_lp_read_line(row.data(), static_cast<int32_t>(row.size())), 0);
    for (QX_TUInt32 x = 0; x < 12; ++x) {
      const int v = (row[x * bits / 8] >> (8 - bits - (x * bits) % 8)) & ((1 << bits) - 1);
      ASSERT_EQ(v, static_cast<int>(r2(r, x))) << r << "," << x;
    }
  }
  ct_lp_close();
}

TEST_F(Consumer, NamedSectionLayout) {
  Spec s;
  s.encoding = 16;
  s.planes = 3;
  Producer p(s);
  const std::string path = Dir() + "/named2.ct";
  {
    ACQ_TCTConsumer c(Url(path), true);
    c.AddTransfer(p, 1, 18, QX_TString(""));
  }
  const Bytes b = ReadFile(path);
  EXPECT_EQ(U16(b, 10), 1u);
  EXPECT_EQ(U32(b, 72), 122u);
  const std::uint32_t inks = U32(b, 76);
  EXPECT_EQ(b[inks + 4 + 108 + 0], 200);
  EXPECT_EQ(b[inks + 4 + 108 + 1], 0);
  EXPECT_EQ(b[inks + 4 + 108 + 4], 200);
  const std::uint32_t tag = U32(b, 124);
  EXPECT_EQ(U16(b, tag), 127u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[tag + 16]), 6), "100\n3\n");
  EXPECT_EQ(U32(b, 116), tag + ((16 + U32(b, tag + 8) + 1 + 1) & ~1u));
}

}  // namespace

// The two families of the module: casts stay within a class's own ancestry, a copy and a packed
// and unpacked instance keep message, data and raise points, and a raised consumer exception is
// caught as its family root and as QX_EException.
TEST(ConsumerModule, TheExceptionFamiliesCastCopyAndPackAsTheirRoots) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQ_CT_CONSUMER__());
  ECTWriter_NotCreated notCreated;
  EXPECT_EQ(notCreated.CastByName("ECTWriter"), static_cast<QX_TObject*>(&notCreated));
  EXPECT_EQ(notCreated.CastByName("ACQ_ECTConsumer"), nullptr);
  EXPECT_EQ(notCreated.CastByName("QX_IThrowable"), static_cast<void*>(static_cast<QX_IThrowable*>(&notCreated)));
  EXPECT_EQ(notCreated.CastByName(nullptr), ECTWriter_NotCreated::ClassDescriptor());
  ECTWriter_CannotOpenFile source(QX_TString("Cannot open file for writing!"), QX_TAny(QX_TInt32(41)));
  source.SetRaisedAt(17, "ctwriter");
  const QX_TUInt32 frames = source.GetStackTrace().GetCount();
  ASSERT_GE(frames, 1u);
  auto same = [&](const QX_EException& e) {
    EXPECT_STREQ(e.GetClassName(), "ECTWriter_CannotOpenFile");
    EXPECT_EQ(e.GetMessage(), source.GetMessage());
    EXPECT_EQ(const_cast<QX_EException&>(e).GetData().GetInt32(), 41);
    EXPECT_EQ(e.GetStackTrace().GetCount(), frames);
    EXPECT_EQ(e.GetRaisedAtLine(), source.GetRaisedAtLine());
    EXPECT_EQ(e.GetRaisedAtFile(), source.GetRaisedAtFile());
  };
  std::unique_ptr<QX_IPackable> copy(source.Clone());
  auto* cloned = dynamic_cast<QX_EException*>(copy.get());
  ASSERT_NE(cloned, nullptr);
  same(*cloned);
  QX_TPackage package;
  source.Pack(package);
  package.Flush();
  // The family root's section around QX_EException's.
  const std::string head(reinterpret_cast<const char*>(package.GetData()), 28);
  EXPECT_EQ(head, std::string("\x0E\x00\x00\x00\x09"
                              "ECTWriter"
                              "\x0E\x00\x00\x00\x0D"
                              "QX_EException",
                              28));
  package.Rewind();
  std::unique_ptr<QX_TObject> made(ECTWriter_CannotOpenFile::ClassDescriptor()->CreateInstance());
  auto* unpacked = dynamic_cast<QX_EException*>(made.get());
  ASSERT_NE(unpacked, nullptr);
  unpacked->Unpack(package);
  same(*unpacked);
  TOR tor(1, 1);
  EXPECT_THROW(tor.SetLine(1, 0, 0), ACQ_ECTConsumer);
  EXPECT_THROW(tor.SetLine(1, 0, 0), QX_EException);
}

// The module's registration step registers and initialises the image I/O classes it uses and
// the writer's and the consumer's own families; calling it again is harmless.
TEST(ConsumerModule, RegistrationInitialisesTheModulesClasses) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQ_CT_CONSUMER__());
  ASSERT_TRUE(acq_ct_consumer_register_classes());
  for (const char* name : {"IOB_EIOBASE", "ACQ_TPipeFactory", "ECTWriter", "ECTWriter_CannotInitialise",
                           "ACQ_ECTConsumer", "ACQ_ECTConsumerTransferSegmentsNotSupported"}) {
    const QX_TClassInfo* info = QX_TClassInfo::Find(name);
    ASSERT_NE(info, nullptr) << name;
    EXPECT_TRUE(info->IsInitialised()) << name;
  }
  EXPECT_TRUE(acq_ct_consumer_register_classes());
}

namespace {
bool FailingClassInitialiser() { return false; }
}  // namespace

// The registration walks its classes in the module's order, IOB_EIOBASE first, then the image
// I/O's and the pipe's, then the writer's family and the consumer's; the first class that does
// not initialise ends the walk: the classes before it stay initialised, those after it are not
// reached. Seen from a process in which none of these descriptors exists yet (ctest runs each
// test in a process of its own); the writer's first subclass is made in advance with a class
// initialiser that fails.
TEST(ConsumerModule, RegistrationStopsAtTheFirstClassThatFails) {
  for (const char* name : {"ECTWriter_CannotOpenFile", "ACQ_ECTConsumer", "ACQ_TDataSplitter"})
    if (QX_TClassInfo::Find(name)) GTEST_SKIP() << name << " is registered already: run this test on its own";
  QX_TClassInfo* failing = QX_TClassInfo::Get(QX_TClassInfo::kClass, "ECTWriter_CannotOpenFile", sizeof(QX_EException),
                                              ECTWriter::ClassDescriptor(), nullptr, &FailingClassInitialiser);
  ASSERT_EQ(ECTWriter_CannotOpenFile::ClassDescriptor(), failing);
  EXPECT_FALSE(acq_ct_consumer_register_classes());
  for (const char* name :
       {"IOB_EIOBASE", "IOB_EUnsupportedProtocol", "IOB_ICfs", "ACQ_EProducer", "ACQ_TDataSplitter", "ECTWriter"}) {
    const QX_TClassInfo* info = QX_TClassInfo::Find(name);
    ASSERT_NE(info, nullptr) << name;
    EXPECT_TRUE(info->IsInitialised()) << name;
  }
  EXPECT_FALSE(failing->IsInitialised());
  for (const char* name : {"ECTWriter_CannotInitialise", "ACQ_ECTConsumer", "ACQ_ECTConsumerTOROutOfRange",
                           "ACQ_ECTConsumerTransferSegmentsNotSupported"}) {
    const QX_TClassInfo* info = QX_TClassInfo::Find(name);
    EXPECT_TRUE(!info || !info->IsInitialised()) << name;
  }
  // The module does not start while a class of it cannot be initialised.
  EXPECT_FALSE(acq_ct_consumer_register_classes());
}

// The JPEG writer at the end of a real pipe factory: the streams it writes decode with libjpeg
// to the samples given (inverted as the inks say, the last line and column repeated), its
// refusals raise the family's exceptions with their data, progress and stop requests are
// honoured, and a failure leaves the file that was there before.
#include "acqjpeg/acq_jpeg_consumer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <ioglue/iog_exceptions.h>
#include <reuse/lwq_messages.h>

namespace {

namespace fs = std::filesystem;

// What a Producer is to deliver. The default 13 by 10 is no multiple of 8 either way, so the
// padding of partial blocks is always in play.
struct Image {
  QX_TUInt32 rows = 10, columns = 13;
  QX_TUInt16 planes = 3;
  QX_TUInt32 encoding = 10;  // Rgb
  QX_TInt32 interleave = ACQ_cLineInterleaved;
  QX_TUInt8 bits = 8;
  QX_TInt32 compression = ACQ_cNoCompress;
  QX_TInt32 alpha = 0;
  QX_TInt32 transfertype = ACQ_cLineByLine;
  bool inks = false;
  // Values for no ink and full ink, so 0 and 255 mean that samples grow with the ink. They reach
  // the consumer only when inks is set.
  QX_TInt32 zero = 0, hundred = 255;
  QX_TUInt32 deliver = ~0u;     // lines delivered before the data end
  int failAt = -1;              // line at which GetNext raises
  QX_TUInt32 repeatFrom = ~0u;  // lines from here on repeat the line before
};

// A smooth image (no wrap-around), so a decoded sample lies within a few levels of its source.
QX_TUInt8 Sample(QX_TUInt32 row, QX_TUInt32 col, QX_TUInt32 plane) {
  // The largest value is 20 + 45 + 44 + 120 = 229, for plane 3, which fits a byte.
  return static_cast<QX_TUInt8>(20 + (row % 10) * 5 + (col % 12) * 4 + plane * 40);
}

class Producer : public ACQ_TPixelDataTransfer {
 public:
  Producer(ACQ_TFactory* factory, const Image& i) : ACQ_TPixelDataTransfer(factory), image(i) {
    imageinfo = std::make_unique<ACQ_TImageInfo>();
    imageinfo->rows = i.rows;
    imageinfo->columns = i.columns;
    channelencoding = i.encoding;
    // The distance in bits between samples of one plane: 24 for pixel-interleaved 8-bit RGB, 8
    // when each plane has its own line.
    const QX_TUInt16 inc = i.interleave == ACQ_cPixelInterleaved ? static_cast<QX_TUInt16>(i.bits * i.planes) : i.bits;
    planeinfo =
        std::make_unique<ACQ_TPlaneInfo>(i.planes, i.bits, inc, i.alpha, i.interleave, i.compression, i.columns, true);
    // With an ink count of 0, the loop below has nothing to set and the consumer has to judge by
    // the encoding.
    inkinfo = std::make_unique<ACQ_TInkInfo>(i.inks ? i.planes : 0, i.bits, i.zero, i.hundred);
    for (ACQ_TInk& ink : inkinfo->inks) {
      ink.zero = i.zero;
      ink.hundred = i.hundred;
    }
    nextregion = std::make_unique<ACQ_TRectangle>();
    // One line per GetNext; t is the next line to deliver.
    nextregion->h = 1;
    nextregion->w = i.columns;
    datainfo.producertype = ACQ_cPixelDataProducer;
    datainfo.transfertype = i.transfertype;
  }

  QX_TInt32 GetNext(ACQ_TBufferList*& list) override {
    const QX_TUInt32 row = nextregion->t;
    // Checked before the end of the data, so the failure comes after failAt lines have been
    // delivered.
    if (image.failAt >= 0 && row == static_cast<QX_TUInt32>(image.failAt))
      IOG_RAISE(ACQ_EProducerCannotSetRequestedParameters());
    // Returning 0 ends the data, either at the image's end or, with deliver, before it.
    if (row >= image.rows || row >= image.deliver) return 0;
    // The list is made on the first call only; a caller that passes it back has its lines
    // overwritten.
    if (!list) list = NewBufferList(0);
    const QX_TUInt32 source = row >= image.repeatFrom ? image.repeatFrom - 1 : row;
    for (QX_TUInt32 c = 0; c < image.columns; ++c)
      for (QX_TUInt16 p = 0; p < image.planes; ++p) {
        if (image.interleave == ACQ_cPixelInterleaved)
          (*list)[0][c * image.planes + p] = Sample(source, c, p);
        else
          (*list)[p][c] = Sample(source, c, p);
      }
    // The transfer moves on here; without this the same line would come again and the data would
    // never end.
    ++nextregion->t;
    return 1;
  }

  Image image;
};

class Factory : public ACQ_TFactory {
 public:
  explicit Factory(std::vector<Image> images) : images(std::move(images)) {
    // Counts the member, because the parameter of the same name has been moved from by now.
    pixeldataflags.number = static_cast<QX_TUInt32>(this->images.size());
    pixeldataflags.compressions.Append(QX_TAny(static_cast<QX_TInt32>(ACQ_cNoCompress)));
    pixeldataflags.transfertypes.Append(QX_TAny(static_cast<QX_TInt32>(ACQ_cLineByLine)));
    pixeldataflags.interleavings.Append(QX_TAny(static_cast<QX_TInt32>(ACQ_cLineInterleaved)));
  }
  ACQ_TPixelDataTransfer* PixelData(const ACQ_ProducerRequest& request) override {
    // at() throws for an index beyond the images instead of reading past them.
    return new Producer(this, images.at(request.index));
  }
  std::vector<Image> images;
};

// A pipe factory with one pixel-data pipe per image.
std::unique_ptr<ACQ_TPipeFactory> Pipes(const std::vector<Image>& images) {
  auto pipes = std::make_unique<ACQ_TPipeFactory>(std::make_unique<Factory>(images), static_cast<QX_TUInt8>(8));
  for (QX_TUInt32 i = 0; i < images.size(); ++i) {
    ACQ_ProducerRequest request;
    // The index ties pipe i to images[i], which keeps the streams in the order of the images.
    request.index = i;
    request.compression = ACQ_cNoCompress;
    request.transfertype = ACQ_cLineByLine;
    request.interleaving = ACQ_cLineInterleaved;
    pipes->CreatePixelData(request, 0, 0);
  }
  return pipes;
}

class JpegConsumer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sets up the consumer's module first; a false result ends the test before it uses the
    // consumer.
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQ_JPEG_CONSUMER__());
    dir = fs::path(QX_TEST_TMP_DIR) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Leftovers of an earlier run would upset the tests that count the directory's entries.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  QX_TURL Url(const std::string& name) const {
    return QX_TURL::FromLocalName(QX_TString((dir / name).string().c_str()));
  }
  std::vector<uint8_t> Read(const std::string& name) const {
    // A file that is missing reads as an empty vector, not as an error.
    std::ifstream in(dir / name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  // Writes one file of the images and answers its bytes.
  std::vector<uint8_t> Write(const std::vector<Image>& images, bool ycbcr, QX_TInt16 quality = 95,
                             QX_TInt16 restart = 0) {
    // The inner block destroys the consumer before the file is read, so that the work it does at
    // its end is included. The name out.jpg is fixed because ExpectPilDecodes opens the same file.
    auto pipes = Pipes(images);
    {
      ACQ_TJPEGConsumer consumer(Url("out.jpg"));
      consumer.AddPipe(*pipes, restart, quality, ycbcr, QX_TString("test"));
    }
    std::vector<uint8_t> bytes = Read("out.jpg");
    ExpectPilDecodes(bytes);
    return bytes;
  }
  // PIL takes the file's first stream and finds the pixels libjpeg finds (PIL keeps CMYK
  // inverted, as Adobe's segment stores it).
  void ExpectPilDecodes(const std::vector<uint8_t>& jpeg) const;
  fs::path dir;
};

// libjpeg does not expect error_exit to return, and its default handler ends the process. Throwing
// instead lets Decode free the decompressor and the test report the message.
[[noreturn]] void Throw(j_common_ptr info) {
  char text[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, text);
  throw std::runtime_error(text);
}

struct Decoded {
  int width = 0, height = 0, comps = 0;
  J_COLOR_SPACE space = JCS_UNKNOWN;
  std::vector<uint8_t> pixels;  // interleaved
  // Row 1, column 2, component 1 of a 13-wide RGB image is at (13 + 2) * 3 + 1 = 46.
  int at(int row, int col, int c) const { return pixels[(static_cast<size_t>(row) * width + col) * comps + c]; }
};

Decoded Decode(const uint8_t* data, size_t size) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  // The error manager goes in first, since creating the decompressor can already report errors.
  d.err = jpeg_std_error(&err);
  err.error_exit = Throw;
  jpeg_create_decompress(&d);
  Decoded out;
  try {
    jpeg_mem_src(&d, data, static_cast<unsigned long>(size));
    jpeg_read_header(&d, TRUE);
    // The colour space stored in the stream, not that of the output: a YCbCr stream comes out as
    // RGB and YCCK as CMYK, so the samples compare directly with the source.
    out.space = d.jpeg_color_space;
    jpeg_start_decompress(&d);
    out.width = static_cast<int>(d.output_width);
    out.height = static_cast<int>(d.output_height);
    out.comps = d.output_components;
    // The output dimensions are valid only after jpeg_start_decompress.
    out.pixels.resize(static_cast<size_t>(out.width) * out.height * out.comps);
    while (d.output_scanline < d.output_height) {
      JSAMPROW row = out.pixels.data() + static_cast<size_t>(d.output_scanline) * out.width * out.comps;
      jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
  } catch (...) {
    // Frees libjpeg's memory on the error path before the exception goes on.
    jpeg_destroy_decompress(&d);
    throw;
  }
  jpeg_destroy_decompress(&d);
  return out;
}

struct PilImage {
  std::string mode;
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

// The file decoded by PIL through the script beside this test; an empty mode if PIL refused it.
PilImage PilDecode(const fs::path& file) {
  // The quotes keep a path with spaces in one piece.
  const std::string command =
      std::string(QX_PYTHON3 " ") + ACQJPEG_TEST_SOURCE_DIR + "/pil_decode.py '" + file.string() + "'";
  PilImage out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  std::vector<uint8_t> bytes;
  unsigned char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  // A nonzero exit status counts as a refusal, and out still has its empty mode then.
  if (pclose(pipe) != 0) return out;
  // The script's output is one line with mode, width and height, followed by the raw samples.
  const auto eol = std::find(bytes.begin(), bytes.end(), uint8_t('\n'));
  if (eol == bytes.end()) return out;
  // Room for the 15 characters sscanf may store and the terminating zero.
  char mode[16] = {};
  const std::string head(bytes.begin(), eol);
  if (std::sscanf(head.c_str(), "%15s %d %d", mode, &out.width, &out.height) != 3) return out;
  out.mode = mode;
  out.pixels.assign(eol + 1, bytes.end());
  return out;
}

void JpegConsumer::ExpectPilDecodes(const std::vector<uint8_t>& jpeg) const {
  // Covers empty output too, so a Write that makes no stream passes here and its caller must check
  // the bytes.
  if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return;  // no stream was written
  const Decoded want = Decode(jpeg.data(), jpeg.size());
  const PilImage got = PilDecode(dir / "out.jpg");
  const char* mode = want.comps == 1 ? "L" : want.comps == 3 ? "RGB" : "CMYK";
  ASSERT_EQ(got.mode, mode) << "PIL could not decode the stream";
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  ASSERT_EQ(got.pixels.size(), want.pixels.size());
  // Counts the differing samples, so a mismatch gives one message and not one per sample.
  size_t differ = 0;
  for (size_t i = 0; i < want.pixels.size(); ++i)
    differ += got.pixels[i] != (want.comps == 4 ? 255 - want.pixels[i] : want.pixels[i]);
  EXPECT_EQ(differ, 0u) << "samples PIL decodes otherwise than libjpeg";
}

// Lists the marker codes from the one after the start of image up to the start of scan. Each
// length field includes its own two bytes, so a table segment with length 67 takes 69 bytes. The
// walk stops at 0xDA because coded data without lengths follows.
std::vector<int> Markers(const std::vector<uint8_t>& jpeg) {
  std::vector<int> m;
  for (size_t i = 2; i + 4 < jpeg.size();) {
    m.push_back(jpeg[i + 1]);
    if (jpeg[i + 1] == 0xDA) break;
    i += 2 + static_cast<size_t>(jpeg[i + 2] << 8 | jpeg[i + 3]);
  }
  return m;
}

TEST_F(JpegConsumer, StreamsDecodeToTheSamplesAsTheInksSay) {
  struct Case {
    const char* name;
    QX_TUInt32 encoding;
    QX_TUInt16 planes;
    bool ycbcr, inks;
    QX_TInt32 zero, hundred;
    bool inverted;  // what the decoded samples are
    J_COLOR_SPACE space;
    int tolerance;
  };
  // Converted streams may be off by 6 instead of 3, because the conversion to YCbCr and back
  // rounds on top of the quantisation. Gray and RGB appear both with and without inks, since the
  // inks decide whether the samples are inverted.
  const Case cases[] = {
      {"gray without inks", 7, 1, false, false, 0, 255, true, JCS_GRAYSCALE, 3},
      {"gray whose ink falls", 6, 1, false, true, 255, 0, false, JCS_GRAYSCALE, 3},
      {"rgb", 10, 3, false, false, 0, 255, false, JCS_RGB, 3},
      {"rgb whose inks grow", 10, 3, false, true, 0, 255, true, JCS_RGB, 3},
      {"ycbcr", 10, 3, true, false, 0, 255, false, JCS_YCbCr, 6},
      {"cmyk", 11, 4, false, false, 0, 255, false, JCS_CMYK, 3},
      {"ycck", 11, 4, true, false, 0, 255, false, JCS_YCCK, 6},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Image image;
    image.encoding = k.encoding;
    image.planes = k.planes;
    image.inks = k.inks;
    image.zero = k.zero;
    image.hundred = k.hundred;
    const std::vector<uint8_t> jpeg = Write({image}, k.ycbcr);
    const Decoded d = Decode(jpeg.data(), jpeg.size());
    EXPECT_EQ(d.space, k.space);
    ASSERT_EQ(d.width, 13);
    ASSERT_EQ(d.height, 10);
    int worst = 0;
    for (int r = 0; r < d.height; ++r)
      for (int c = 0; c < d.width; ++c)
        for (int p = 0; p < d.comps; ++p) {
          // The expectation is computed from the source formula, so no reference picture is
          // needed.
          const int want = k.inverted ? 255 - Sample(r, c, p) : Sample(r, c, p);
          worst = std::max(worst, std::abs(d.at(r, c, p) - want));
        }
    EXPECT_LE(worst, k.tolerance);
    const std::vector<int> markers = Markers(jpeg);
    // The gray encodings get no Adobe segment; the others must have it directly after the start of
    // image.
    const bool adobe = k.encoding != 6 && k.encoding != 7;
    EXPECT_EQ(!markers.empty() && markers[0] == 0xEE, adobe);
    // Converted images use a second quantisation table for chroma, the others a single one for all
    // components.
    EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xDB), k.ycbcr ? 2 : 1);
  }
}

TEST_F(JpegConsumer, OnePixelGrayAndItsProgress) {
  // Static, so that the hook's lambda can reach it without a capture; cleared because it outlives
  // the test body.
  static std::vector<int> reports;
  reports.clear();
  const LWQ_TProgressHooks old = LWQ_SetProgressHooks({[](int p) { reports.push_back(p); }, nullptr});
  Image image;
  image.rows = image.columns = 1;
  image.planes = 1;
  image.encoding = 7;
  const std::vector<uint8_t> jpeg = Write({image}, false, 50);
  // The old hooks return before the checks, so a failed check cannot leave this one in place.
  LWQ_SetProgressHooks(old);
  // One quantisation table, the frame, one DC and one AC table, the scan; no Adobe segment for
  // gray.
  EXPECT_EQ(Markers(jpeg), (std::vector<int>{0xDB, 0xC0, 0xC4, 0xC4, 0xDA}));
  EXPECT_EQ(reports, (std::vector<int>{0, 100, 100}));
  EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
  EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);
}

TEST_F(JpegConsumer, RowsAfterTheEndOfTheDataRepeatTheLastLine) {
  // A transfer that ends after 5 of 10 rows writes the stream of an image whose rows 5 to 9
  // are copies of row 4 (and the padding rows 10 to 15 as well).
  for (const bool ycbcr : {false, true}) {
    SCOPED_TRACE(ycbcr);
    Image ended, repeated;
    ended.deliver = 5;
    repeated.repeatFrom = 5;
    // Comparing whole files is stricter than comparing decoded samples: the padding rows must
    // match as well, although a decoder crops them.
    EXPECT_EQ(Write({ended}, ycbcr), Write({repeated}, ycbcr));
  }
}

TEST_F(JpegConsumer, TwoPipesGiveTwoStreamsAndAStopEndsTheStreamEarly) {
  Image a, b;
  b.encoding = 11;
  b.planes = 4;
  const std::vector<uint8_t> both = Write({a, b}, false);
  size_t second = 0;
  // Looks for an end marker directly followed by a start marker. In coded data each 0xFF is
  // followed by 0x00, so the pair marks the border between the streams.
  for (size_t i = 2; i + 3 < both.size(); ++i)
    if (both[i] == 0xFF && both[i + 1] == 0xD9 && both[i + 2] == 0xFF && both[i + 3] == 0xD8) second = i + 2;
  // Ends the test here if there was no border, since second splits the data below.
  ASSERT_GT(second, 0u);
  EXPECT_EQ(Decode(both.data(), second).comps, 3);
  EXPECT_EQ(Decode(both.data() + second, both.size() - second).comps, 4);

  // Asks to stop each time it is called.
  const LWQ_TProgressHooks old = LWQ_SetProgressHooks({nullptr, [] { return 1; }});
  Image tall;
  // 64 lines are eight rows of blocks, enough for a stop to leave some of them out.
  tall.rows = 64;
  const std::vector<uint8_t> stopped = Write({tall}, false);
  LWQ_SetProgressHooks(old);
  ASSERT_GE(stopped.size(), 2u);
  // A stopped stream still gets its end marker, and Write has already had it decoded by both
  // libraries.
  EXPECT_EQ(stopped[stopped.size() - 1], 0xD9);
  // The full stream is written after the old hooks are back, otherwise it would be cut short too.
  EXPECT_LT(stopped.size(), Write({tall}, false).size());
}

TEST_F(JpegConsumer, RefusedInputRaisesWithItsDataAndLeavesTheOldFile) {
  const std::string old = "the file that was here";
  auto prime = [&] { std::ofstream(dir / "out.jpg", std::ios::binary) << old; };
  // The data of an exception need not be text; asking such data for its text raises again, and the
  // inner catch turns that into an empty string.
  auto text = [](const QX_EException& e) {
    try {
      return std::string(reinterpret_cast<const char*>(e.GetData().GetUTF8Text()));
    } catch (const QX_EException&) {
      return std::string();
    }
  };
  // klass is the exception class expected. An empty data string means that the exception's data is
  // not compared.
  struct Case {
    const char* name;
    Image image;
    const char* klass;
    const char* data;
  };
  std::vector<Case> cases;
  {
    Image i;
    i.transfertype = ACQ_cTileByTile;
    cases.push_back({"tiles", i, "ACQ_EJPEGConsumerInvalidTransferMode", "TileByTile"});
  }
  {
    Image i;
    i.bits = 16;
    cases.push_back({"16 bits", i, "ACQ_EJPEGConsumerInvalidPlaneWidth", ""});
  }
  {
    Image i;
    i.interleave = ACQ_cPixelInterleaved;
    cases.push_back({"pixel-interleaved rgb", i, "ACQ_EJPEGConsumerInterleaveNotSupported", "PixelInterleaved"});
  }
  {
    Image i;
    i.encoding = 13;
    cases.push_back({"ycbcr data", i, "ACQ_EJPEGConsumerColorEncNotSupported", "YCbCr"});
  }
  {
    Image i;
    // Three lines have been delivered by then, so the writer is at work when it fails. The
    // producer's own exception must come through with its class unchanged.
    i.failAt = 3;
    cases.push_back({"a transfer that fails", i, "ACQ_EProducerCannotSetRequestedParameters", ""});
  }
  {
    Image i;
    // Beyond 65535, the largest width jenc_create takes and a 16-bit frame header can hold.
    i.columns = 70000;
    cases.push_back({"too wide", i, "ACQ_EJPEGConsumerCoderInitFailure", ""});
  }
  // Each entry of the consumer, called directly, keeps the old file when it raises.
  const char* entries[] = {"AddPipe", "AddPixelData", "ProcessImage"};
  // Six cases by three entries make 18 runs, each with a newly written old file and its own pipes.
  for (const Case& k : cases)
    for (const char* entry : entries) {
      SCOPED_TRACE(std::string(k.name) + " by " + entry);
      prime();
      auto pipes = Pipes({k.image});
      std::string raised, data;
      {
        // The exception is caught while the consumer still lives, so its destructor runs before
        // the file is read and must not replace the old file either.
        ACQ_TJPEGConsumer consumer(Url("out.jpg"));
        try {
          const std::string e = entry;
          if (e == "AddPipe")
            consumer.AddPipe(*pipes, 0, 90, false, QX_TString(""));
          else if (e == "AddPixelData")
            consumer.AddPixelData(*pipes->GetPipe(0), 0, 90, false, QX_TString(""));
          else
            consumer.ProcessImage(*pipes->GetPipe(0), 0, 90, false, QX_TString(""));
        } catch (const QX_EException& e) {
          raised = e.GetClassName();
          data = text(e);
        }
      }
      // raised stays empty when nothing is thrown, so a missing exception fails here.
      EXPECT_EQ(raised, k.klass);
      if (*k.data) {
        EXPECT_EQ(data, k.data);
      }
      const std::vector<uint8_t> now = Read("out.jpg");
      EXPECT_EQ(std::string(now.begin(), now.end()), old);
      EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // no temporary left
    }
  // Pixel-interleaved gray is taken.
  Image gray;
  // With one plane, both interleavings put the samples in the same places, which is why this one
  // is accepted while RGB is refused.
  gray.planes = 1;
  gray.encoding = 7;
  gray.interleave = ACQ_cPixelInterleaved;
  EXPECT_FALSE(Write({gray}, false).empty());
}

TEST_F(JpegConsumer, OutputsThatCannotBeMade) {
  // Returns the class name of what the call raises, or "nothing", so that a missing exception
  // shows up as a plain mismatch.
  auto raisedBy = [](auto make) {
    try {
      make();
    } catch (const QX_EException& e) {
      return std::string(e.GetClassName());
    }
    return std::string("nothing");
  };
  EXPECT_EQ(raisedBy([] { ACQ_TJPEGConsumer c(QX_TURL("embed:///jobs/a.psd?embed.length=1l")); }),
            "ACQ_EJPEGConsumerEmbeddedURLNotSupported");
  EXPECT_EQ(raisedBy([] { ACQ_TJPEGConsumer c(QX_TURL("http://images.example/a.jpg")); }), "QX_ENotALocalURL");
  EXPECT_EQ(raisedBy([&] { ACQ_TJPEGConsumer c(Url("missing-folder/x.jpg")); }),
            "ACQ_EJPEGConsumerCantCreateOutputFile");
  EXPECT_EQ(raisedBy([] { ACQ_TJPEGConsumer c; }), "ACQ_EJPEGConsumerInternal");
  // The failed constructor must not have created the folder on its way.
  EXPECT_FALSE(fs::exists(dir / "missing-folder"));

  // A consumer without pipes leaves an empty file; a full disk keeps the old file.
  { ACQ_TJPEGConsumer c(Url("empty.jpg")); }
  EXPECT_EQ(fs::file_size(dir / "empty.jpg"), 0u);

  // A full disk: writes beyond a file-size limit fail (EFBIG) as they do on a full file system.
  // Whether the failure shows in a write during AddPipe or in the flush at the end, the old file
  // stays and no temporary is left.
  std::ofstream(dir / "full.jpg", std::ios::binary) << "old";
  // By default this signal ends the process; ignored, it lets the write return an error that the
  // consumer can handle.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Only the soft limit is lowered, so it can be raised again without privileges.
  small.rlim_cur = 2048;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Image big;
  // 256 by 256 at quality 100, where the quantisation entries are all 1, gives far more than 2048
  // bytes.
  big.rows = big.columns = 256;
  auto pipes = Pipes({big});
  std::string raised;
  bool itself = false;
  {
    // The consumer is destroyed while the limit is still in force, so whatever it writes at its
    // end meets the limit too.
    ACQ_TJPEGConsumer c(Url("full.jpg"));
    try {
      c.AddPipe(*pipes, 0, 100, false, QX_TString(""));
    } catch (const QX_EException& e) {
      raised = e.GetClassName();
      // Compared here because c is gone after the block; only the result is kept.
      itself = e.GetData().GetObjectPointer() == static_cast<QX_IInterface*>(&c);  // the consumer itself
    }
  }
  // Lifted before the checks, so that nothing else this process writes is cut off.
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_TRUE(itself);
  EXPECT_EQ(raised, "ACQ_EJPEGConsumerCantCreateOutputFile");
  std::ifstream in(dir / "full.jpg");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);  // empty.jpg, full.jpg
}

}  // namespace

// The TIFF image-input module: files written by libtiff and recompressed by tiffcp are detected
// as TIFF (as libmagic sees them too), and their pixel transfers through the pipe factory deliver
// libtiff's samples; the factory's offer and its refusals.
#include <tiff/tiff_acq.h>

#include <acqfilters/acqf_filters.h>
#include <acquire/acq_pipe.h>
#include <ftd/ftd_core.h>
#include <iobase/iob_buffer.h>
#include <iobase/iob_utils.h>
#include <reuse/lwq_messages.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "tiff_test_util.h"

using namespace tifftest;

namespace {

struct Module : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__());
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__());  // a second start finds it done
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQBASICFILTERS__());
  }
};

std::string MimeType(const std::string& path) {
  std::string out;
  if (FILE* p = ::popen(("file -b --mime-type '" + path + "'").c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

QX_TURL Url(const std::string& path) { return QX_TURL::FromLocalName(QX_TString(path.c_str())); }

// A file written by libtiff, then recompressed by tiffcp with `options` (empty: as written).
std::string MakeFile(const std::string& name, const Image& img, const char* options) {
  const std::string base = TmpDir() + "/acq_" + name + "_src.tif";
  const std::string path = TmpDir() + "/acq_" + name + ".tif";
  EXPECT_TRUE(WriteTiff(base, img, 0));
  if (*options)
    EXPECT_EQ(RunTool(std::string("tiffcp ") + options + " " + base + " " + path), 0);
  else
    std::filesystem::copy_file(base, path, std::filesystem::copy_options::overwrite_existing);
  return path;
}

IOB_TImageTicket Detect(const std::string& path) {
  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, Url(path), IOB_TImageTicket::kFullInfo, 7);
  return *proxy.GetTicket(proxy.CurrentIndex());
}

struct CtCase {
  const char* name;
  std::uint16_t spp, photometric;
  const char* tiffcp;
  QX_TInt32 encoding;
  QX_TInt32 interleave;  // asked of the pipe; PlaneInterleaved makes it insert a filter
};

class CtThroughThePipe : public Module, public ::testing::WithParamInterface<CtCase> {};

TEST_P(CtThroughThePipe, LinesEqualLibtiffsSamples) {
  const CtCase& c = GetParam();
  const Image img = MakeImage(45, 23, c.spp, 8, c.photometric, c.spp + 3);
  const std::string path = MakeFile(c.name, img, c.tiffcp);
  Image ref;
  ASSERT_TRUE(ReadWithLibtiff(path, ref));
  EXPECT_EQ(MimeType(path), "image/tiff");

  const IOB_TImageTicket t = Detect(path);
  EXPECT_EQ(std::string(t.FileFormat.ToUTF8()), "TIFF");
  EXPECT_EQ(std::string(t.ImageProcessor.ToUTF8()), "TIFF_TFactory");
  EXPECT_EQ(t.ImageSubtype, 1);  // CT
  EXPECT_EQ(t.ChannelEncoding, c.encoding);
  EXPECT_EQ(t.NrColumns, img.width);
  EXPECT_EQ(t.NrRows, img.height);
  EXPECT_EQ(t.MeasurementUnits, 3);  // Inch
  EXPECT_DOUBLE_EQ(t.HResolution, 300.0);
  EXPECT_DOUBLE_EQ(t.HRealSize, img.width / 300.0);

  ACQ_TPipeFactory pipes(Url(path), 1);
  ASSERT_NE(dynamic_cast<TIFF_TFactory*>(pipes.GetFactory()), nullptr);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
  request.interleaving = c.interleave;
  const QX_TUInt8 pipe = pipes.CreatePixelData(request, 1, 0);
  ACQ_TDataTransfer* transfer = pipes.GetPipe(pipe);
  ASSERT_NE(transfer, nullptr);
  ASSERT_EQ(transfer->PlaneInfo()->Count(), c.spp);
  EXPECT_EQ(transfer->ChannelEncoding(), static_cast<QX_TUInt32>(c.encoding));
  EXPECT_EQ(transfer->ImageInfo()->rows, img.height);
  if (c.encoding == 11) {
    EXPECT_EQ(std::string((*transfer->InkInfo())[3].name.ToUTF8()), "black");
  }
  // Grey is delivered as ink (0 % white), RGB and CMYK as the file's samples.
  const bool asInk = c.photometric == 1;

  ACQ_TBufferList* raw = nullptr;
  std::uint32_t line = 0, plane = 0;
  for (;;) {
    const QX_TUInt32 at = transfer->NextRegion()->t;
    if (!transfer->GetNext(raw)) break;
    const ACQ_TPlaneInfo& pi = *transfer->PlaneInfo();
    for (QX_TUInt16 p = 0; p < pi.Count(); ++p) {
      if (c.interleave == ACQ_cPlaneInterleaved && p != 0) break;
      const QX_TUInt32 k = c.interleave == ACQ_cPlaneInterleaved ? plane : p;
      const QX_TUInt8* samples = (*raw)[p];
      const QX_TUInt32 step = pi[p].inc / 8;
      for (std::uint32_t x = 0; x < img.width; ++x) {
        std::uint8_t want = ref.rows[at * ref.RowBytes() + x * c.spp + k];
        if (asInk) want = static_cast<std::uint8_t>(255 - want);
        ASSERT_EQ(samples[x * step], want) << "line " << at << " plane " << k << " pixel " << x;
      }
    }
    ++line;
    if (c.interleave == ACQ_cPlaneInterleaved && line % img.height == 0) ++plane;
  }
  delete raw;
  EXPECT_EQ(line, c.interleave == ACQ_cPlaneInterleaved ? img.height * c.spp : img.height);
}

INSTANTIATE_TEST_SUITE_P(Tiffcp, CtThroughThePipe,
                         ::testing::Values(CtCase{"gray_lzw", 1, 1, "-c lzw -r 5", 6, ACQ_cLineInterleaved},
                                           CtCase{"rgb_zip", 3, 2, "-c zip:2 -r 4", 10, ACQ_cPixelInterleaved},
                                           CtCase{"rgb_separate", 3, 2, "-p separate -r 6", 10, ACQ_cLineInterleaved},
                                           CtCase{"cmyk_lzw", 4, 5, "-c lzw:2 -r 7", 11, ACQ_cPixelInterleaved},
                                           CtCase{"cmyk_separate", 4, 5, "-p separate", 11, ACQ_cPixelInterleaved},
                                           CtCase{"cmyk_zip", 4, 5, "-c zip", 11, ACQ_cLineInterleaved}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LpCase {
  const char* name;
  std::uint16_t photometric;
  const char* tiffcp;
};

class BitmapThroughThePipe : public Module, public ::testing::WithParamInterface<LpCase> {};

TEST_P(BitmapThroughThePipe, PackedLinesAndRunsEqualLibtiffs) {
  const LpCase& c = GetParam();
  const Image img = MakeImage(203, 41, 1, 1, c.photometric, 9);
  const std::string path = MakeFile(std::string("lp_") + c.name, img, c.tiffcp);
  Image ref;
  ASSERT_TRUE(ReadWithLibtiff(path, ref));
  EXPECT_EQ(MimeType(path), "image/tiff");
  const IOB_TImageTicket t = Detect(path);
  EXPECT_EQ(t.ImageSubtype, 2);     // LP
  EXPECT_EQ(t.ChannelEncoding, 1);  // Bitmap

  ACQ_TPipeFactory pipes(Url(path), 2);
  const ACQ_TProducerFlags& flags = pipes.GetFactory()->PixelDataFlags();
  EXPECT_EQ(ACQ_ListFirst(flags.compressions, -1), ACQ_cTransitions4);
  EXPECT_TRUE(ACQ_ListHas(flags.interleavings, ACQ_cPlaneInterleaved));
  // Packed lines (compression 0): the ink bits are 1.
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, flags, 0);
  request.compression = ACQ_cNoCompress;
  ACQ_TDataTransfer* packed = pipes.GetPipe(pipes.CreatePixelData(request, 0, 0));
  ASSERT_NE(packed->CastByName("TIFF_TPixelTransferBitmap"), nullptr);
  // Run lines (Transitions4): entry count, then the ink transitions.
  request.compression = ACQ_cTransitions4;
  ACQ_TDataTransfer* runs = pipes.GetPipe(pipes.CreatePixelData(request, 0, 1));
  ASSERT_NE(runs->CastByName("TIFF_TPixelTransferLP"), nullptr);

  ACQ_TBufferList *a = nullptr, *b = nullptr;
  std::uint32_t y = 0;
  for (; packed->GetNext(a); ++y) {
    ASSERT_EQ(runs->GetNext(b), 1);
    const std::uint8_t* row = ref.rows.data() + y * ref.RowBytes();
    for (std::uint32_t x = 0; x < img.width; ++x) {
      const bool fileBit = (row[x / 8] >> (7 - x % 8)) & 1;
      const bool ink = c.photometric == 1 ? !fileBit : fileBit;
      ASSERT_EQ(((*a)[0][x / 8] >> (7 - x % 8)) & 1, ink ? 1 : 0) << "line " << y << " pixel " << x;
    }
    std::uint32_t n = 0;
    std::memcpy(&n, (*b)[0], 4);
    std::vector<std::uint32_t> got(n);
    std::memcpy(got.data(), (*b)[0] + 4, 4 * std::size_t{n});
    ASSERT_EQ(got, InkRuns(row, img.width, c.photometric == 1)) << "line " << y;
  }
  EXPECT_EQ(y, img.height);
  EXPECT_EQ(runs->GetNext(b), 0);
  delete a;
  delete b;
}

INSTANTIATE_TEST_SUITE_P(Tiffcp, BitmapThroughThePipe,
                         ::testing::Values(LpCase{"g4", 0, "-c g4"}, LpCase{"packbits_black", 1, "-c packbits -r 9"},
                                           LpCase{"lzw", 0, "-c lzw -r 3"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The module's start registers and initialises the Photoshop readers it uses for image
// resources and layers.
TEST_F(Module, TheStartInitialisesThePhotoshopReadersItUses) {
  for (const char* name : {"PSD_TFile", "PSD_TResource"}) {
    const QX_TClassInfo* info = QX_TClassInfo::Find(name);
    ASSERT_NE(info, nullptr) << name;
    EXPECT_TRUE(info->IsInitialised()) << name;
  }
}

TEST_F(Module, PaletteImagesAreLpWithTheirColours) {
  const Image img = MakeImage(37, 11, 1, 8, 3, 4);
  const std::string path = MakeFile("palette", img, "-c lzw");
  Image ref;
  ASSERT_TRUE(ReadWithLibtiff(path, ref));
  const IOB_TImageTicket t = Detect(path);
  EXPECT_EQ(t.ImageSubtype, 2);
  EXPECT_EQ(t.ChannelEncoding, 3);  // IndexedRgb
  ACQ_TPipeFactory pipes(Url(path), 1);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
  EXPECT_EQ(request.compression, ACQ_cColorTransitions44);
  request.compression = ACQ_cNoCompress;
  ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(request, 0, 0));
  ASSERT_NE(transfer->CastByName("TIFF_TPixelTransferPaletteRGB"), nullptr);
  const ACQ_TPaletteInfo& palette = *transfer->PaletteInfo();
  ASSERT_EQ(palette.colors, 256u);
  for (QX_TUInt32 j = 0; j < 256; ++j)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(palette.GetColor(j)[c], img.colormap[c * 256 + j] >> 8) << j;
  ACQ_TBufferList* list = nullptr;
  for (std::uint32_t y = 0; transfer->GetNext(list); ++y)
    for (std::uint32_t x = 0; x < img.width; ++x) ASSERT_EQ((*list)[0][x], ref.rows[y * ref.RowBytes() + x]);
  delete list;
}

// A palette image whose ticket promises more colours than the file's colour map holds (or none)
// is refused with TIFF_EAcqNoPalette when its transfer is made.
TEST_F(Module, APaletteTheTicketOverstatesIsRefused) {
  const Image img = MakeImage(9, 5, 1, 8, 3, 4);
  const std::string path = MakeFile("palette_refused", img, "");
  const IOB_TImageTicket good = Detect(path);
  ASSERT_EQ(good.ChannelEncoding, 3);
  for (const QX_TInt32 colours : {0, 257, 100000}) {
    SCOPED_TRACE(colours);
    IOB_TImageTicket t = good;
    t.ExtendedInfoDict = std::make_unique<QX_TDict>(*good.ExtendedInfoDict);
    t.ExtendedInfoDict->Set(QX_TString("NrColors"), QX_TAny(colours));
    TIFF_TFactory factory(t);
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
    request.compression = ACQ_cNoCompress;
    EXPECT_THROW(delete factory.PixelData(request), TIFF_EAcqNoPalette);
  }
  TIFF_TFactory factory(good);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
  request.compression = ACQ_cNoCompress;
  EXPECT_NO_THROW(delete factory.PixelData(request));
}

// A file changed since its detection (no TIFF any more) is refused as a stale ticket when its
// pixel data are asked for; one gone altogether fails on its file information. No transfer is
// made either way.
TEST_F(Module, AFileChangedSinceDetectionIsRefused) {
  const Image img = MakeImage(6, 4, 1, 8, 1, 1);
  const std::string path = MakeFile("changed", img, "");
  const IOB_TImageTicket t = Detect(path);
  TIFF_TFactory factory(t);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << "no longer a TIFF file at all"; }
  EXPECT_THROW(delete factory.PixelData(request), ACQ_EProducerInvalidImageTicket);
  ASSERT_TRUE(std::filesystem::remove(path));
  EXPECT_THROW(delete factory.PixelData(request), QX_EException);
}

TEST_F(Module, OfferAndRefusals) {
  const Image img = MakeImage(16, 8, 4, 8, 5, 2);
  const std::string path = MakeFile("offer", img, "");
  IOB_TImageTicket t = Detect(path);
  TIFF_TFactory factory(t);
  const ACQ_TProducerFlags& flags = factory.PixelDataFlags();
  EXPECT_EQ(flags.compressions.GetCount(), 1u);
  EXPECT_EQ(ACQ_ListFirst(flags.interleavings, 0), ACQ_cLineInterleaved);
  EXPECT_EQ(factory.ReaderParams().ct_out_0, 0);  // CMYK: 0 % ink is 0
  EXPECT_EQ(factory.LWMaskFlags().number, 0u);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, flags, 0);
  request.parameters.Set("PPI", QX_TAny(QX_TDouble(72)));
  EXPECT_THROW(factory.PixelData(request), ACQ_EProducerCannotSetRequestedParameters);
  ACQ_InitProducerRequest(request, flags, 0);
  request.index = 1;
  EXPECT_THROW(factory.PixelData(request), ACQ_EProducerCannotSetRequestedParameters);
  EXPECT_THROW(factory.PixelMask(request), ACQ_EProducerNoPixelMask);

  // A subtype without a transfer is refused, naming the subtype; the file is opened first, so
  // that one which cannot be read is reported as such whatever the ticket says.
  t.ImageSubtype = 3;  // LW
  {
    TIFF_TFactory lw(t);
    ACQ_InitProducerRequest(request, lw.PixelDataFlags(), 0);
    try {
      delete lw.PixelData(request);
      ADD_FAILURE() << "an LW ticket gave a transfer";
    } catch (const TIFF_EAcqWrongImageType& e) {
      EXPECT_NE(std::string(e.GetMessage().ToUTF8()).find("LW"), std::string::npos);
    }
  }
  IOB_TImageTicket bare = t;
  bare.File = QX_TURL();
  {
    TIFF_TFactory lw(bare);
    ACQ_InitProducerRequest(request, lw.PixelDataFlags(), 0);
    EXPECT_THROW(delete lw.PixelData(request), TIFF_EAcqCannotOpenTiffContext);
  }
}

TEST_F(Module, DamagedFilesGiveModuleExceptions) {
  const Image img = MakeImage(16, 8, 3, 8, 2, 2);
  const std::string path = MakeFile("damaged", img, "-c lzw");
  std::vector<std::uint8_t> bytes = ReadBytes(path);
  // Cut behind the header: detection cannot open a directory.
  const std::string cut = WriteBytes("acq_cut.tif", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 12));
  EXPECT_THROW(Detect(cut), QX_EException);
  // Garbled LZW codes behind a good directory: every line is delivered or the module's reader
  // exception ends the transfer; nothing is read past the data.
  std::uint32_t first = 8;
  if (TIFF* lt = TIFFOpen(path.c_str(), "r")) {
    std::uint64_t* offsets = nullptr;
    if (TIFFGetField(lt, TIFFTAG_STRIPOFFSETS, &offsets) && offsets) first = static_cast<std::uint32_t>(offsets[0]);
    TIFFClose(lt);
  }
  for (std::size_t i = first + 2; i < first + 40 && i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37);
  const std::string garbled = WriteBytes("acq_garbled.tif", bytes);
  TIFF_TFactory over(Detect(garbled));
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, over.PixelDataFlags(), 0);
  std::unique_ptr<ACQ_TPixelDataTransfer> transfer(over.PixelData(request));
  ACQ_TBufferList* list = nullptr;
  std::uint32_t lines = 0;
  try {
    while (transfer->GetNext(list)) ++lines;
    EXPECT_EQ(lines, img.height);
  } catch (const TIFF_EAcqTiffinlibError&) {
    EXPECT_LT(lines, img.height);
  }
  delete list;
}

// A TIFF inside another file (behind 37 bytes of something else, with more after it), named by
// an "embed" URL of its region: detected and delivered as libtiff reads the TIFF on its own.
namespace {
std::vector<std::string> g_logged;
void KeepLine(const char* line) { g_logged.emplace_back(line); }
bool Logged(const std::string& text) {
  return std::any_of(g_logged.begin(), g_logged.end(),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
}
}  // namespace

// 16-bit samples, written by libtiff in grey, RGB and CMYK, are not read: the reader says so and
// detection raises the module's exception, with the reader's text in the log.
TEST_F(Module, SixteenBitSamplesAreRefused) {
  for (const auto& [spp, photometric] : {std::pair<std::uint16_t, std::uint16_t>{1, 1}, {3, 2}, {4, 5}}) {
    SCOPED_TRACE(testing::Message() << spp << " samples");
    const Image img = MakeImage(12, 5, spp, 16, photometric, 3);
    const std::string path = TmpDir() + "/acq_sixteen_" + std::to_string(spp) + ".tif";
    ASSERT_TRUE(WriteTiff(path, img));
    Messages messages;
    TIFFRD_params params = Params(path, &messages);
    TIFFRD* rd = TIFFRD_open(&params);
    ASSERT_NE(rd, nullptr);
    EXPECT_TRUE(rd->error_flag);
    TIFFRD_close(rd);
    EXPECT_TRUE(std::any_of(messages.errors.begin(), messages.errors.end(), [](const std::string& e) {
      return e.find("contains 16 bits per sample, only 8 bits are supported") != std::string::npos;
    }));

    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    IOB_TMemoryBuffer head(bytes.data(), static_cast<QX_TUInt32>(bytes.size()), 0);
    TIFF_TFTD plugin;
    IOB_TImageTicket t;
    t.File = Url(path);
    g_logged.clear();
    const LWQ_TMessageSinks old = LWQ_SetMessageSinks({nullptr, &KeepLine, nullptr});
    EXPECT_THROW(plugin.ImageInfo(head, t, IOB_TImageTicket::kFullInfo, 0, 7), TIFF_EFTDTiffinlibError);
    LWQ_SetMessageSinks(old);
    EXPECT_TRUE(Logged("contains 16 bits per sample, only 8 bits are supported"));
  }
}

// An orientation outside 0 to 8 is logged and taken as not rotated.
TEST_F(Module, UnknownOrientationIsNotRotated) {
  Builder b;
  const std::uint32_t pixels = b.Data(std::vector<std::uint8_t>(4 * 3, 0x40));
  b.Long(256, {4});
  b.Long(257, {3});
  b.Short(258, {8});
  b.Short(259, {1});
  b.Short(262, {1});
  b.Long(273, {pixels});
  b.Short(274, {9});
  b.Short(277, {1});
  b.Long(278, {3});
  b.Long(279, {12});
  const std::vector<std::uint8_t> bytes = b.Build();
  const std::string path = WriteBytes("acq_orientation9.tif", bytes);
  IOB_TMemoryBuffer head(bytes.data(), static_cast<QX_TUInt32>(bytes.size()), 0);
  TIFF_TFTD plugin;
  IOB_TImageTicket t;
  t.File = Url(path);
  g_logged.clear();
  const LWQ_TMessageSinks old = LWQ_SetMessageSinks({nullptr, &KeepLine, nullptr});
  const QX_TInt32 result = plugin.ImageInfo(head, t, IOB_TImageTicket::kFullInfo, 0, 7);
  LWQ_SetMessageSinks(old);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(t.Rotation, 0);
  EXPECT_EQ(t.NrColumns, 4u);
  EXPECT_TRUE(Logged("TIFF_TFTD: Unknown image orientation"));
}

TEST_F(Module, TiffInsideAnotherFileIsReadFromItsRegion) {
  const Image img = MakeImage(33, 14, 3, 8, 2, 7);
  const std::string path = MakeFile("embedded", img, "-c lzw");
  Image ref;
  ASSERT_TRUE(ReadWithLibtiff(path, ref));
  const std::vector<std::uint8_t> tiff = ReadBytes(path);
  std::vector<std::uint8_t> outer(37, 0x5A);
  outer.insert(outer.end(), tiff.begin(), tiff.end());
  outer.insert(outer.end(), 50, 0xA5);
  const std::string container = WriteBytes("embedded_container.bin", outer);
  const QX_TURL url = IOB_MakeEmbedURL(Url(container), static_cast<QX_TUInt32>(tiff.size()), 37, 0);

  IOB_TMemoryBuffer head(tiff.data(), static_cast<QX_TUInt32>(tiff.size()), 0);
  TIFF_TFTD plugin;
  IOB_TImageTicket t;
  t.File = url;
  ASSERT_EQ(plugin.ImageInfo(head, t, IOB_TImageTicket::kFullInfo, 0, 7), 0);
  EXPECT_EQ(t.NrColumns, img.width);
  EXPECT_EQ(t.NrRows, img.height);
  EXPECT_EQ(t.ChannelEncoding, 10);

  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, url, IOB_TImageTicket::kFullInfo, 7);
  ASSERT_NE(proxy.GetTicket(0), nullptr);
  EXPECT_EQ(proxy.GetTicket(0)->NrRows, img.height);
  TIFF_TFactory factory(*proxy.GetTicket(0));
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
  std::unique_ptr<ACQ_TPixelDataTransfer> transfer(factory.PixelData(request));
  ASSERT_NE(transfer, nullptr);
  ASSERT_EQ(transfer->PlaneInfo()->Count(), 3);
  ACQ_TBufferList* raw = nullptr;
  std::uint32_t line = 0;
  for (; transfer->GetNext(raw); ++line)
    for (QX_TUInt16 p = 0; p < 3; ++p)
      for (std::uint32_t x = 0; x < img.width; ++x)
        ASSERT_EQ((*raw)[p][x], ref.rows[line * ref.RowBytes() + x * 3 + p]) << line << " " << p << " " << x;
  EXPECT_EQ(line, img.height);
  delete raw;
}

}  // namespace

namespace {

// A ticket that held another image's description: what the TIFF does not set is gone after
// the description, what identifies the file stays.
TEST_F(Module, DescriptionStartsFromAClearedTicket) {
  const std::string path = MakeFile("stale", MakeImage(12, 5, 1, 8, 1, 3), "");
  IOB_TImageTicket t;
  t.File = Url(path);
  t.SetFileInformation(t.File, IOB_GetFileInfo(t.File));
  t.InternalInfo.Set("version", QX_TAny(QX_TInt32{IOB_TImageTicket::kVersion}));
  t.FillLevel = IOB_TImageTicket::kFullInfo;
  t.MarginTop = 7;
  t.AlphaPlane = 1;
  t.ExtendedInfoDict = std::make_unique<QX_TDict>();
  t.ExtendedInfoDict->Set("StaleKey", QX_TAny(QX_TInt32{1}));
  const std::vector<std::uint8_t> bytes = ReadBytes(path);
  IOB_TMemoryBuffer head(bytes.data(), static_cast<QX_TUInt32>(std::min<std::size_t>(bytes.size(), 512)), 0);
  TIFF_TFTD plugin;
  ASSERT_EQ(plugin.ImageInfo(head, t, IOB_TImageTicket::kFullInfo, 0, 7), 0);
  EXPECT_EQ(t.MarginTop, 0);
  EXPECT_EQ(t.AlphaPlane, 0);
  EXPECT_TRUE(!t.ExtendedInfoDict || !t.ExtendedInfoDict->Find(QX_TString("StaleKey")));
  EXPECT_EQ(t.NrColumns, 12u);
  EXPECT_EQ(t.FileFormat, QX_TString("TIFF"));
  EXPECT_EQ(t.File.GetPath(), Url(path).GetPath());
}

// The compression names of detection, for files tiffcp recompressed.
TEST_F(Module, CompressionNamesOfDetection) {
  struct Case {
    const char* name;
    const char* options;
    std::uint16_t spp, bits, photometric;
    const char* expected;
  } cases[] = {{"none", "", 1, 8, 1, "NoCompress"},          {"lzw", "-c lzw", 1, 8, 1, "LZW"},
               {"lzwdiff", "-c lzw:2", 1, 8, 1, "LZW_Diff"}, {"packbits", "-c packbits", 1, 8, 1, "PackBits"},
               {"g3", "-c g3", 1, 1, 0, "CCITT_Group3_T4"},  {"g4", "-c g4", 1, 1, 0, "CCITT_Group4_T6"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path =
        MakeFile(std::string("names_") + c.name, MakeImage(24, 6, c.spp, c.bits, c.photometric, 2), c.options);
    const IOB_TImageTicket t = Detect(path);
    ASSERT_TRUE(t.ExtendedInfoDict);
    const QX_TAny* name = t.ExtendedInfoDict->Find(QX_TString("Compression"));
    ASSERT_NE(name, nullptr);
    const auto* text = static_cast<const QX_TString*>(name->DynamicCast("QX_TString"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text->ToUTF8()), c.expected);
  }
}

}  // namespace

// A caller's buffer list too small for a line is refused with ACQ_EProducerBufferListToSmall and
// the line is not consumed: the next call with a list of the right size delivers it. Run lists
// need room for their entry count and up to NrColumns runs, more than one line of NrColumns.
TEST_F(Module, AListTooSmallForALineIsRefusedAndTheLineKept) {
  struct Case {
    const char* cls;
    std::uint16_t bits, photometric;
    QX_TInt32 compression;
    QX_TUInt32 small;  // elements of the refused list
  } cases[] = {{"TIFF_TPixelTransferCT", 8, 1, ACQ_cNoCompress, 100},
               {"TIFF_TPixelTransferBitmap", 1, 0, ACQ_cNoCompress, 64},
               {"TIFF_TPixelTransferLP", 1, 0, ACQ_cTransitions4, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls);
    const Image img = MakeImage(200, 3, 1, c.bits, c.photometric, 5);
    const std::string path = MakeFile(std::string("small_list_") + c.cls, img, "");
    Image ref;
    ASSERT_TRUE(ReadWithLibtiff(path, ref));
    TIFF_TFactory factory(Detect(path));
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
    request.compression = c.compression;
    std::unique_ptr<ACQ_TPixelDataTransfer> transfer(factory.PixelData(request));
    ASSERT_NE(transfer->CastByName(c.cls), nullptr);
    std::unique_ptr<ACQ_TBufferList> small(transfer->NewBufferList(c.small));
    ACQ_TBufferList* given = small.get();
    EXPECT_THROW(transfer->GetNext(given), ACQ_EProducerBufferListToSmall);
    EXPECT_EQ(transfer->NextRegion()->t, 0u);
    ACQ_TBufferList* list = nullptr;
    ASSERT_EQ(transfer->GetNext(list), 1);
    std::unique_ptr<ACQ_TBufferList> owned(list);
    if (c.compression == ACQ_cTransitions4) {
      std::uint32_t count = 0;
      std::memcpy(&count, (*list)[0], 4);
      const std::vector<std::uint32_t> runs = InkRuns(ref.rows.data(), img.width, c.photometric == 1);
      ASSERT_EQ(count, runs.size());
      for (std::size_t i = 0; i < runs.size(); ++i) {
        std::uint32_t at = 0;
        std::memcpy(&at, (*list)[0] + 4 + 4 * i, 4);
        EXPECT_EQ(at, runs[i]) << i;
      }
    } else if (c.bits == 1) {
      // White is 0 in the file (MinIsWhite), as in the packed line: the bytes are the file's.
      EXPECT_EQ(std::memcmp((*list)[0], ref.rows.data(), img.width / 8), 0);
    } else {
      // Grey is delivered as ink (0 % white).
      for (std::uint32_t x = 0; x < img.width; ++x)
        ASSERT_EQ((*list)[0][x], static_cast<std::uint8_t>(255 - ref.rows[x])) << x;
    }
    int lines = 1;
    while (transfer->GetNext(list)) ++lines;
    EXPECT_EQ(lines, 3);
  }
}

namespace {

// A grey file written by libtiff with its Orientation set by tiffset; the path, empty when a
// tool failed.
std::string OrientedFile(const std::string& name, int orientation) {
  const std::string path = TmpDir() + "/" + name;
  if (!WriteTiff(path, MakeImage(6, 4, 1, 8, 1, 3), 0)) return {};
  if (RunTool("tiffset -s 274 " + std::to_string(orientation) + " " + path) != 0) return {};
  return path;
}

}  // namespace

// Each TIFF Orientation, set by libtiff's tiffset, gives the ticket its rotation: 1 NotRotated,
// 2 Mirrored, 3 Rot180, 4 MirRot180, 5 MirRot270, 6 Rot270, 7 MirRot90, 8 Rot90.
TEST_F(Module, OrientationsGiveTheirRotations) {
  const char* const names[] = {"",          "NotRotated", "Mirrored", "Rot180", "MirRot180",
                               "MirRot270", "Rot270",     "MirRot90", "Rot90"};
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    const std::string path = OrientedFile("acq_orient" + std::to_string(orientation) + ".tif", orientation);
    ASSERT_FALSE(path.empty());
    const IOB_TImageTicket t = Detect(path);
    EXPECT_STREQ(IOB_RotationName(t.Rotation).ToUTF8(), names[orientation]);
    EXPECT_FALSE(t.ImageProcessor.IsEmpty());
    EXPECT_TRUE(std::filesystem::remove(path));
  }
}

// A TIFF met inside another file takes its related index and image type from the detector's
// link; without a link it is an image of its own.
TEST_F(Module, TheDetectorsLinkGivesPlaceAndKind) {
  const std::string path = TmpDir() + "/acq_linked.tif";
  ASSERT_TRUE(WriteTiff(path, MakeImage(5, 3, 1, 8, 1, 2), 0));
  const std::vector<std::uint8_t> bytes = ReadBytes(path);
  IOB_TMemoryBuffer head(bytes.data(), static_cast<QX_TUInt32>(bytes.size()), 0);
  TIFF_TFTD plugin;
  struct Case {
    bool linked;
    QX_TInt32 position, type, wantType, wantIndex;
  } cases[] = {{false, 0, 0, 3, -1}, {true, 2, 1, 1, 2}, {true, 5, 0, 3, 5}, {true, 1, 4, 4, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    FTD_TLink link;
    link.parentPosition = c.position;
    link.parentImageType = c.type;
    IOB_TImageTicket t;
    t.File = Url(path);
    t.FillLevel = IOB_TImageTicket::kFileAssigned;
    if (c.linked) t.SetFTDLink(reinterpret_cast<QX_IInterface*>(&link));
    EXPECT_EQ(plugin.ImageInfo(head, t, IOB_TImageTicket::kBasicInfo, 0, 7), 0);
    EXPECT_EQ(t.ImageType, c.wantType);
    EXPECT_EQ(t.RelatedIndex, c.wantIndex);
    t.RemoveFTDLink();
  }
  EXPECT_TRUE(std::filesystem::remove(path));
}

// The registry's default creator builds a factory without an image: it offers nothing, so every
// pixel request is refused.
TEST_F(Module, TheDefaultFactoryOffersNothing) {
  std::unique_ptr<TIFF_TFactory> plain;
  ASSERT_NO_THROW(plain = std::make_unique<TIFF_TFactory>());
  EXPECT_EQ(plain->PixelDataFlags().number, 0u);
  EXPECT_EQ(plain->LWMaskFlags().number, 0u);
  ACQ_ProducerRequest request;
  EXPECT_THROW(delete plain->PixelData(request), ACQ_EProducerCannotSetRequestedParameters);
  const QX_TClassInfo* info = QX_TClassInfo::Find("TIFF_TFactory");
  ASSERT_NE(info, nullptr);
  std::unique_ptr<QX_TObject> made;
  ASSERT_NO_THROW(made.reset(info->CreateInstance()));
  EXPECT_NE(dynamic_cast<TIFF_TFactory*>(made.get()), nullptr);
}

// The module start starts the modules it needs first: the name search and the Photoshop file
// library are ready once it has returned.
TEST(TiffModuleStart, StartsTheNameSearchAndThePhotoshopLibrary) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__());
  for (const char* name :
       {"IOB_TNameSearch", "PSD_EImage", "PSD_TResWriter", "TIFF_TFTD", "TIFF_EFTDUnknownImageType"}) {
    const QX_TClassInfo* info = QX_TClassInfo::Find(name);
    ASSERT_NE(info, nullptr) << name;
    EXPECT_TRUE(info->IsInitialised()) << name;
  }
}

// A tag text that is not UTF-8 is read in the ANSI code page whatever its length: an OPI image
// name of 300 Latin-1 characters becomes 300 characters of UTF-8.
TEST_F(Module, LongAnsiTagTextsAreConvertedWhole) {
  Builder b;
  const std::uint32_t pixels = b.Data(std::vector<std::uint8_t>(4 * 3, 0x40));
  b.Long(256, {4});
  b.Long(257, {3});
  b.Short(258, {8});
  b.Short(259, {1});
  b.Short(262, {1});
  b.Long(273, {pixels});
  b.Short(277, {1});
  b.Long(278, {3});
  b.Long(279, {12});
  std::vector<std::uint32_t> name(300, 0xE9);  // e acute in Windows-1252
  name.push_back(0);
  b.Add(32781, 2, name);
  const std::string path = WriteBytes("acq_opi_latin1.tif", b.Build());
  const IOB_TImageTicket t = Detect(path);
  ASSERT_TRUE(t.ExtendedInfoDict);
  const QX_TAny* id = t.ExtendedInfoDict->Find(QX_TString("OPI.ImageID"));
  ASSERT_NE(id, nullptr);
  const auto* text = static_cast<const QX_TString*>(id->DynamicCast("QX_TString"));
  ASSERT_NE(text, nullptr);
  std::string expected;
  for (int i = 0; i < 300; ++i) expected += "\xc3\xa9";
  EXPECT_EQ(std::string(text->ToUTF8()), expected);
  EXPECT_TRUE(std::filesystem::remove(path));
}

// ExtraSamples counted from the four process inks of a file whose InkNames name two spot inks
// more: the last value (the alpha) is the one extra sample beyond the six inks.
TEST_F(Module, ExtraSamplesBeyondNamedInksKeepTheirAlpha) {
  const Image img = MakeImage(7, 3, 7, 8, 5, 9);
  const std::string path = TmpDir() + "/acq_named_alpha.tif";
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, img.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, img.height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 7);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  const char names[] = "Cyan\0Magenta\0Yellow\0Black\0Gold\0Varnish\0";
  TIFFSetField(t, TIFFTAG_INKNAMES, static_cast<int>(sizeof names - 1), names);
  std::uint16_t extra[3] = {EXTRASAMPLE_UNSPECIFIED, EXTRASAMPLE_UNSPECIFIED, EXTRASAMPLE_UNASSALPHA};
  TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 3, extra);
  for (std::uint32_t y = 0; y < img.height; ++y)
    TIFFWriteScanline(t, const_cast<std::uint8_t*>(img.rows.data()) + y * img.RowBytes(), y, 0);
  TIFFClose(t);
  const IOB_TImageTicket ticket = Detect(path);
  EXPECT_EQ(ticket.ChannelEncoding, 16);  // NamedMultichannel
  EXPECT_EQ(ticket.NrInks, 6);
  EXPECT_EQ(ticket.AlphaPlane, 1);  // normal
  ASSERT_TRUE(ticket.ExtendedInfoDict);
  const QX_TAny* planes = ticket.ExtendedInfoDict->Find(QX_TString("NrPlanes"));
  ASSERT_NE(planes, nullptr);
  EXPECT_EQ(ACQ_IntegerOf(*planes), 7);
  EXPECT_TRUE(std::filesystem::remove(path));
}

// The ink names and types of the ticket are texts: an element of another kind is a fault of the
// ticket, raised by the checked cast, not an ink silently left without its name.
TEST_F(Module, InkNamesOfAnotherKindAreRefused) {
  Image img = MakeImage(8, 4, 2, 8, 5, 3);
  img.inkNames = std::string("Gold") + '\0' + "Leaf" + '\0';
  const std::string path = TmpDir() + "/acq_ink_kinds.tif";
  ASSERT_TRUE(WriteTiff(path, img));
  IOB_TImageTicket t = Detect(path);
  ASSERT_EQ(t.ChannelEncoding, 16);  // NamedMultichannel
  ASSERT_EQ(t.NrInks, 2);
  ASSERT_TRUE(t.ExtendedInfoDict);
  {
    TIFF_TFactory factory(t);
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
    std::unique_ptr<ACQ_TPixelDataTransfer> transfer(factory.PixelData(request));
    ASSERT_EQ(transfer->InkInfo()->inks.size(), 2u);
    EXPECT_EQ(std::string((*transfer->InkInfo())[1].name.ToUTF8()), "Leaf");
  }
  QX_TArray names;
  names.Append(QX_TAny(QX_TInt32{7}));
  names.Append(QX_TAny(QX_TString("Leaf")));
  t.ExtendedInfoDict->Set("Ink.Names", QX_TAny(names));
  TIFF_TFactory factory(t);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
  EXPECT_THROW(delete factory.PixelData(request), QX_EIllegalCast);
  EXPECT_TRUE(std::filesystem::remove(path));
}

// The CMYK equivalents of the ticket give every ink its CMYK preview; an element that is not an
// array of four doubles is a fault of the ticket, raised by the checked cast.
TEST_F(Module, CmykEquivalentsOfAnotherKindAreRefused) {
  Image img = MakeImage(8, 4, 2, 8, 5, 3);
  img.inkNames = std::string("Gold") + '\0' + "Leaf" + '\0';
  const std::string path = TmpDir() + "/acq_equivalent_kinds.tif";
  ASSERT_TRUE(WriteTiff(path, img));
  IOB_TImageTicket t = Detect(path);
  ASSERT_EQ(t.ChannelEncoding, 16);  // NamedMultichannel: the transfer sets the previews
  ASSERT_TRUE(t.ExtendedInfoDict);
  auto cmyk = [](double c, double m, double y, double k) {
    QX_TArray a;
    for (double v : {c, m, y, k}) a.Append(QX_TAny(v));
    return a;
  };
  QX_TArray equivalents;
  equivalents.Append(QX_TAny(cmyk(0.1, 0.2, 0.3, 0.4)));
  equivalents.Append(QX_TAny(cmyk(0.5, 0.6, 0.7, 0.8)));
  t.ExtendedInfoDict->Set("Ink.CMYKEquivalent", QX_TAny(equivalents));
  ACQ_ProducerRequest request;
  {
    TIFF_TFactory factory(t);
    ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
    std::unique_ptr<ACQ_TPixelDataTransfer> transfer(factory.PixelData(request));
    const ACQ_TInk& ink = (*transfer->InkInfo())[1];
    ASSERT_TRUE(ink.preview);
    EXPECT_EQ(ink.preview->type, 11);  // Cmyk
    ASSERT_EQ(ink.preview->values.size(), 4u);
    EXPECT_DOUBLE_EQ(ink.preview->values[2], 0.7);
  }
  QX_TArray wrong;
  wrong.Append(QX_TAny(QX_TInt32{3}));
  wrong.Append(QX_TAny(cmyk(0.5, 0.6, 0.7, 0.8)));
  t.ExtendedInfoDict->Set("Ink.CMYKEquivalent", QX_TAny(wrong));
  TIFF_TFactory factory(t);
  ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
  EXPECT_THROW(delete factory.PixelData(request), QX_EIllegalCast);
  EXPECT_TRUE(std::filesystem::remove(path));
}

// Unspecified extra samples are looked up in the Photoshop channel information only: a file
// without it keeps them as extra samples, and nothing is logged about them.
TEST_F(Module, UnspecifiedSamplesWithoutPhotoshopResourcesAreNotLogged) {
  Builder b;
  const std::uint32_t pixels = b.Data(std::vector<std::uint8_t>(4 * 3 * 4, 0x40));
  b.Long(256, {4});
  b.Long(257, {3});
  b.Short(258, {8, 8, 8, 8});
  b.Short(259, {1});
  b.Short(262, {2});
  b.Long(273, {pixels});
  b.Short(277, {4});
  b.Long(278, {3});
  b.Long(279, {48});
  b.Short(338, {0});
  const std::vector<std::uint8_t> bytes = b.Build();
  const std::string path = WriteBytes("acq_unspecified_rgb.tif", bytes);
  IOB_TMemoryBuffer head(bytes.data(), static_cast<QX_TUInt32>(bytes.size()), 0);
  TIFF_TFTD plugin;
  IOB_TImageTicket t;
  t.File = Url(path);
  g_logged.clear();
  const LWQ_TMessageSinks old = LWQ_SetMessageSinks({nullptr, &KeepLine, nullptr});
  const QX_TInt32 result = plugin.ImageInfo(head, t, IOB_TImageTicket::kFullInfo, 0, 7);
  LWQ_SetMessageSinks(old);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(t.ChannelEncoding, 10);  // Rgb
  EXPECT_EQ(t.NrInks, 3);
  EXPECT_FALSE(Logged("unspecified samples"));
  EXPECT_TRUE(std::filesystem::remove(path));
}

// TIFF files with Photoshop image resources, written by libtiff: spot channels named by the
// resources become inks of the ticket with their display colours, in the order the resources
// give, and come through the pipe as libtiff decodes them; the Photoshop paths become the
// line-work mask images of the file; the reader's file callbacks over the image I/O buffers.
#include <tiff/tiff_acq.h>

#include <acqfilters/acqf_filters.h>
#include <acquire/acq_pipe.h>
#include <ftd/ftd_core.h>
#include <iobase/iob_buffer.h>
#include <iobase/iob_typedefs.h>
#include <psd/psd_acq.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tiff_photoshop_util.h"
#include "tiff_test_util.h"

using namespace tifftest;

namespace {

struct Photoshop : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__());
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQBASICFILTERS__());
  }
};

QX_TURL Url(const std::string& path) { return QX_TURL::FromLocalName(QX_TString(path.c_str())); }

// The elements of a list or array value of the ticket.
std::vector<std::string> Texts(const QX_TDict& d, const char* key) {
  std::vector<std::string> out;
  const QX_TList l = IOB_ListOf(d.Find(QX_TString(key)));
  for (QX_TUInt32 i = 0; i < l.GetCount(); ++i) {
    const auto* s = static_cast<const QX_TString*>(l.GetAt(i).DynamicCast("QX_TString"));
    out.emplace_back(s ? s->ToUTF8() : "(not a text)");
  }
  return out;
}

std::vector<long> Integers(const QX_TDict& d, const char* key) {
  std::vector<long> out;
  const QX_TList l = IOB_ListOf(d.Find(QX_TString(key)));
  for (QX_TUInt32 i = 0; i < l.GetCount(); ++i) out.push_back(static_cast<long>(ACQ_IntegerOf(l.GetAt(i))));
  return out;
}

IOB_TImageTicket Detect(const std::string& path) {
  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, Url(path), IOB_TImageTicket::kFullInfo, 7);
  return *proxy.GetTicket(proxy.CurrentIndex());
}

}  // namespace

TEST_F(Photoshop, SpotChannelsBecomeNamedInksWithTheirColours) {
  Image img;
  const std::string path = WriteSpotFile("ps_spots.tif", img);
  ASSERT_FALSE(path.empty());
  Image ref;
  ASSERT_TRUE(ReadWithLibtiff(path, ref));
  const IOB_TImageTicket t = Detect(path);
  ASSERT_EQ(std::string(t.ImageProcessor.ToUTF8()), "TIFF_TFactory");
  EXPECT_EQ(t.ChannelEncoding, 16);  // NamedMultichannel
  EXPECT_EQ(t.NrInks, 6);
  ASSERT_TRUE(t.ExtendedInfoDict);
  const QX_TDict& info = *t.ExtendedInfoDict;
  EXPECT_EQ(Texts(info, "Ink.Names"),
            (std::vector<std::string>{"cyan", "magenta", "yellow", "black", "Spot A", "Spot B"}));
  EXPECT_EQ(Texts(info, "Ink.Types")[0], "process");
  EXPECT_EQ(ACQ_IntegerOf(*info.Find(QX_TString("NrPlanes"))), 6);
  EXPECT_EQ(ACQ_IntegerOf(*info.Find(QX_TString("TIFF.NrSpotChannels"))), 2);
  EXPECT_EQ(Integers(info, "TIFF.SpotChannelMap"), (std::vector<long>{0, 1}));
  const QX_TAny* where = info.Find(QX_TString("PSD.Resource"));
  ASSERT_NE(where, nullptr);
  const auto* tag = static_cast<const IOB_TTag*>(where->DynamicCast("IOB_TTag"));
  ASSERT_NE(tag, nullptr);
  EXPECT_GT(tag->Length(), 100u);
  // The two paths are the images 1 and 2; the first is the clipping path.
  EXPECT_EQ(Integers(info, "LWMasks"), (std::vector<long>{1, 2}));
  EXPECT_NE(info.Find(QX_TString("LWMasks"))->DynamicCast("QX_TList"), nullptr);  // a list, as its readers take
  EXPECT_EQ(Texts(info, "LWMasks.Names"), (std::vector<std::string>{"Outline", "Inner"}));
  EXPECT_EQ(ACQ_IntegerOf(*info.Find(QX_TString("LWMasks.ClipID"))), 0);

  // Through the pipe: six planes, all counting no ink at 255 (the factory's output values for
  // images with spot channels turn the process planes round; spot channels are stored so), and
  // the spots' display colours.
  ACQ_TPipeFactory pipes(Url(path), 1);
  auto* factory = dynamic_cast<TIFF_TFactory*>(pipes.GetFactory());
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory->ReaderParams().ct_out_0, 255);
  // Without the Photoshop module's line-work transfer no masks are offered.
  EXPECT_EQ(factory->LWMaskFlags().number, 0u);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, factory->PixelDataFlags(), 0);
  request.interleaving = ACQ_cLineInterleaved;
  ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(request, 1, 0));
  ASSERT_NE(transfer, nullptr);
  ASSERT_EQ(transfer->PlaneInfo()->Count(), 6);
  const ACQ_TInkInfo& inks = *transfer->InkInfo();
  ASSERT_EQ(inks.Count(), 6u);
  EXPECT_EQ(std::string(inks[4].name.ToUTF8()), "Spot A");
  ASSERT_TRUE(inks[4].preview);
  EXPECT_EQ(inks[4].preview->type, 10);  // RGB
  EXPECT_DOUBLE_EQ(inks[4].preview->values[0], 1.0);
  EXPECT_NEAR(inks[4].preview->values[2], 0.5, 1e-4);
  ASSERT_TRUE(inks[5].preview);
  EXPECT_EQ(inks[5].preview->type, 11);  // CMYK: 1 - component
  EXPECT_DOUBLE_EQ(inks[5].preview->values[0], 0.0);
  EXPECT_NEAR(inks[5].preview->values[1], 0.8, 1e-4);
  EXPECT_DOUBLE_EQ(inks[5].preview->values[3], 1.0);
  EXPECT_FALSE(inks[0].preview);  // process inks keep none
  ACQ_TBufferList* list = nullptr;
  for (std::uint32_t y = 0;; ++y) {
    const QX_TUInt32 at = transfer->NextRegion()->t;
    if (!transfer->GetNext(list)) {
      EXPECT_EQ(y, img.height);
      break;
    }
    for (QX_TUInt16 p = 0; p < 6; ++p)
      for (std::uint32_t x = 0; x < img.width; ++x) {
        const std::uint8_t sample = ref.rows[at * ref.RowBytes() + x * 6 + p];
        ASSERT_EQ((*list)[p][x], p < 4 ? 255 - sample : sample) << "plane " << p << " x " << x;
      }
  }
  delete list;
}

TEST_F(Photoshop, PathsAreLineWorkMaskImages) {
  Image img;
  const std::string path = WriteSpotFile("ps_paths.tif", img);
  ASSERT_FALSE(path.empty());
  IOB_TFileBuffer head(QX_TString(path.c_str()), 0, 0, 0);
  TIFF_TFTD plugin;
  for (QX_TInt32 position : {1, 2}) {
    IOB_TImageTicket t;
    t.File = Url(path);
    ASSERT_EQ(plugin.ImageInfo(head, t, IOB_TImageTicket::kFullInfo, position, 0x7F), 0) << position;
    EXPECT_EQ(t.ImageType, 4);     // Internal
    EXPECT_EQ(t.ImageSubtype, 3);  // LW
    EXPECT_EQ(t.MeasurementUnits, 3);
    EXPECT_DOUBLE_EQ(t.VResolution, 200.0);
    EXPECT_DOUBLE_EQ(t.VRealSize, img.height / 200.0);
    EXPECT_DOUBLE_EQ(t.HRealSize, img.width / 200.0);
    ASSERT_TRUE(t.ExtendedInfoDict);
    EXPECT_EQ(ACQ_IntegerOf(*t.ExtendedInfoDict->Find(QX_TString("PSD.MaskToShow"))), 1999 + position);
    const QX_TAny* acquire = t.InternalInfo.Find(QX_TString("Acquire"));
    ASSERT_NE(acquire, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(acquire->GetUTF8Text()), "limited");
  }
  // No third path; masks are not described unless internal images are asked for.
  IOB_TImageTicket none;
  none.File = Url(path);
  EXPECT_EQ(plugin.ImageInfo(head, none, IOB_TImageTicket::kFullInfo, 3, 0x7F), 4);
  EXPECT_EQ(plugin.ImageInfo(head, none, IOB_TImageTicket::kFullInfo, 1, 0x07), 4);
}

// The reader's file callbacks over the image I/O buffer: positions, cut reads, refusals.
TEST(TiffIobaseFiles, SeekAndReadWithinTheFile) {
  const std::string path = WriteBytes("iobase_callbacks.bin", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  EXPECT_EQ(tiff_iobase_open((TmpDir() + "/no such file").c_str()), -1);
  const std::int64_t h = tiff_iobase_open(path.c_str());
  ASSERT_NE(h, -1);
  EXPECT_EQ(tiff_iobase_seek(h, 0, 2), 10);
  EXPECT_EQ(tiff_iobase_seek(h, 3, 2), 7);
  EXPECT_EQ(tiff_iobase_seek(h, 11, 0), -1);  // past the end: refused, position kept
  EXPECT_EQ(tiff_iobase_seek(h, -8, 1), -1);
  EXPECT_EQ(tiff_iobase_seek(h, 1, 1), 8);
  EXPECT_EQ(tiff_iobase_seek(h, 0, 9), 8);  // an unknown whence changes nothing
  std::uint8_t out[8] = {};
  EXPECT_EQ(tiff_iobase_read(h, out, 8), 2);  // cut at the end
  EXPECT_EQ(out[0], 9);
  EXPECT_EQ(out[1], 10);
  EXPECT_EQ(tiff_iobase_read(h, out, 4), 0);
  EXPECT_EQ(tiff_iobase_seek(h, 2, 0), 2);
  EXPECT_EQ(tiff_iobase_read(h, out, 3), 3);
  EXPECT_EQ(out[2], 5);
  tiff_iobase_close(h);
}

// Damaged Photoshop data: a resource that claims more bytes than its block ends the walk (no
// spot channels, the extra samples stay colour planes); a spot-channel map that names samples
// the file lacks is refused by the transfer, never read past.
TEST_F(Photoshop, DamagedResourcesAndMaps) {
  Image img = MakeImage(12, 5, 6, 8, 5, 3);
  const std::string path = TmpDir() + "/ps_damaged.tif";
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, img.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, img.height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 6);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 5);
  std::uint16_t extra[2] = {EXTRASAMPLE_UNSPECIFIED, EXTRASAMPLE_UNSPECIFIED};
  TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 2, extra);
  std::vector<std::uint8_t> block;
  Resource(block, 1006, "", Counted("Spot A"));
  const std::size_t size = block.size();
  Resource(block, 1007, "", std::vector<std::uint8_t>(14, 0));
  block[size + 8] = 0x7F;  // the display information's size: far past the block
  TIFFSetField(t, TIFFTAG_PHOTOSHOP, static_cast<std::uint32_t>(block.size()), block.data());
  for (std::uint32_t y = 0; y < img.height; ++y) TIFFWriteScanline(t, img.rows.data() + y * img.RowBytes(), y, 0);
  TIFFClose(t);
  const IOB_TImageTicket damaged = Detect(path);
  EXPECT_EQ(damaged.ChannelEncoding, 11);  // Cmyk: no spot channel was named
  ASSERT_TRUE(damaged.ExtendedInfoDict);
  EXPECT_EQ(damaged.ExtendedInfoDict->Find(QX_TString("TIFF.NrSpotChannels")), nullptr);

  Image good;
  IOB_TImageTicket ticket = Detect(WriteSpotFile("ps_map.tif", good));
  QX_TArray map;
  map.Append(QX_TAny(QX_TUInt8{0}));
  map.Append(QX_TAny(QX_TUInt8{40}));
  ticket.ExtendedInfoDict->Set("TIFF.SpotChannelMap", QX_TAny(map));
  TIFF_TFactory factory(ticket);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
  EXPECT_THROW(delete factory.PixelData(request), TIFF_EAcqTiffinlibError);
}

// A TIFF/IT final page written here with its line-work, high-resolution and contone
// components beside it: at full information the components become external references (line
// work first, contone last) and the page gives 7; a missing component makes the page unreadable.
TEST_F(Photoshop, FinalPageComponentsAreExternalReferences) {
  std::vector<std::uint8_t> file = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put16 = [&](std::uint16_t v) {
    file.push_back(v & 0xFF);
    file.push_back(v >> 8);
  };
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file.push_back((v >> (8 * i)) & 0xFF);
  };
  struct Dir {
    std::uint32_t compression, photometric;
  };
  // The page's own directory, then line work, high-resolution contone and contone, all three
  // separated as TIFF/IT has them (their descriptions are merged into the page's).
  const Dir dirs[] = {{1, 0}, {32896, 5}, {32897, 5}, {1, 5}};
  for (std::size_t d = 0; d < 4; ++d) {
    put16(8);
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
      put16(tag);
      put16(type);
      put32(1);
      put32(value);
    };
    entry(254, 4, d == 0 ? 8 : 0);
    entry(256, 4, 100);
    entry(257, 4, 50);
    entry(258, 3, 8);
    entry(259, 3, dirs[d].compression);
    entry(262, 3, dirs[d].photometric);
    entry(273, 4, 8);
    entry(279, 4, 1);
    put32(d == 3 ? 0 : static_cast<std::uint32_t>(file.size() + 4));
  }
  const std::string dir = TmpDir() + "/finalpage";
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/page.tif";
  {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  for (const char* part : {"page.ILW", "page.IHC", "page.ICT"}) std::ofstream(dir + "/" + part) << "x";
  IOB_TFileBuffer head(QX_TString(path.c_str()), 0, 0, 0);
  TIFF_TFTD plugin;
  IOB_TImageTicket t;
  t.File = Url(path);
  ASSERT_EQ(plugin.ImageInfo(head, t, IOB_TImageTicket::kFullInfo, 0, 7), 7);
  EXPECT_EQ(t.ImageSubtype, 5);
  ASSERT_TRUE(t.ExternalRefs);
  ASSERT_EQ(t.ExternalRefs->GetCount(), 3u);
  std::vector<std::string> files;
  for (QX_TUInt32 i = 0; i < t.ExternalRefs->GetCount(); ++i) {
    const auto* r = static_cast<const IOB_TReference*>(t.ExternalRefs->GetAt(i).DynamicCast("IOB_TReference"));
    ASSERT_NE(r, nullptr);
    files.push_back(std::filesystem::path(r->File().GetLocalName().ToUTF8()).filename().string());
  }
  EXPECT_EQ(files, (std::vector<std::string>{"page.ILW", "page.IHC", "page.ICT"}));
  const QX_TAny* acquire = t.InternalInfo.Find(QX_TString("Acquire"));
  ASSERT_NE(acquire, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(acquire->GetUTF8Text()), "limited");

  std::filesystem::remove(dir + "/page.IHC");
  IOB_TImageTicket missing;
  missing.File = Url(path);
  EXPECT_EQ(plugin.ImageInfo(head, missing, IOB_TImageTicket::kFullInfo, 0, 7), 7);
  EXPECT_FALSE(missing.ExternalRefs);
  EXPECT_TRUE(missing.ImageProcessor.IsEmpty());
}

// With the Photoshop module's line-work transfer the paths are offered as line-work masks
// (their names, knot by knot, the clipping path's index); a ticket whose "LWMasks" lists none
// still offers the knot-by-knot transfer and no clipping path.
TEST_F(Photoshop, LineWorkMasksAreOfferedWithThePhotoshopTransfer) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__());
  Image img;
  const std::string path = WriteSpotFile("ps_offer.tif", img);
  ASSERT_FALSE(path.empty());
  IOB_TImageTicket ticket = Detect(path);
  ASSERT_TRUE(ticket.ExtendedInfoDict);
  {
    TIFF_TFactory factory(ticket);
    const ACQ_TLWProducerFlags& flags = factory.LWMaskFlags();
    EXPECT_EQ(flags.number, 2u);
    ASSERT_EQ(flags.names.GetCount(), 2);
    const auto* first =
        static_cast<const QX_TString*>(flags.names[flags.names.GetLowerBound()].DynamicCast("QX_TString"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(first->ToUTF8()), "Outline");
    ASSERT_EQ(flags.transfertypes.GetCount(), 1u);
    EXPECT_EQ(ACQ_ListFirst(flags.transfertypes, 0), ACQ_cKnotByKnot);
    EXPECT_EQ(flags.clipid, 0);
  }
  ticket.ExtendedInfoDict->Set("LWMasks", QX_TAny(QX_TList()));
  ticket.ExtendedInfoDict->Remove("LWMasks.Names");
  ticket.ExtendedInfoDict->Remove("LWMasks.ClipID");
  TIFF_TFactory none(ticket);
  EXPECT_EQ(none.LWMaskFlags().number, 0u);
  ASSERT_EQ(none.LWMaskFlags().transfertypes.GetCount(), 1u);
  EXPECT_EQ(ACQ_ListFirst(none.LWMaskFlags().transfertypes, 0), ACQ_cKnotByKnot);
  EXPECT_EQ(none.LWMaskFlags().clipid, -1);
  EXPECT_TRUE(std::filesystem::remove(path));
}

// A final page with two high-resolution contone components, each named by its
// ImageDescription: each goes directly behind the line work, so the later one comes first.
TEST_F(Photoshop, LaterHighResolutionComponentsComeFirst) {
  struct Dir {
    std::uint32_t compression, photometric;
    const char* description;
  };
  const Dir dirs[] = {
      {1, 0, nullptr}, {32896, 5, nullptr}, {32897, 5, "hc_one.IHC"}, {32897, 5, "hc_two.IHC"}, {1, 5, nullptr}};
  std::vector<std::uint8_t> file = {'I', 'I', 42, 0, 0, 0, 0, 0};
  auto put16 = [&](std::uint16_t v) {
    file.push_back(v & 0xFF);
    file.push_back(v >> 8);
  };
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file.push_back((v >> (8 * i)) & 0xFF);
  };
  // The descriptions first, then the directories, each pointing at the next.
  std::vector<std::uint32_t> at(std::size(dirs), 0);
  for (std::size_t d = 0; d < std::size(dirs); ++d) {
    if (!dirs[d].description) continue;
    at[d] = static_cast<std::uint32_t>(file.size());
    for (const char* c = dirs[d].description; *c; ++c) file.push_back(static_cast<std::uint8_t>(*c));
    file.push_back(0);
    if (file.size() & 1) file.push_back(0);
  }
  const std::uint32_t first = static_cast<std::uint32_t>(file.size());
  std::memcpy(file.data() + 4, &first, 4);
  for (std::size_t d = 0; d < std::size(dirs); ++d) {
    const bool described = dirs[d].description != nullptr;
    put16(described ? 9 : 8);
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
      put16(tag);
      put16(type);
      put32(count);
      put32(value);
    };
    entry(254, 4, 1, d == 0 ? 8 : 0);
    entry(256, 4, 1, 100);
    entry(257, 4, 1, 50);
    entry(258, 3, 1, 8);
    entry(259, 3, 1, dirs[d].compression);
    entry(262, 3, 1, dirs[d].photometric);
    if (described) entry(270, 2, static_cast<std::uint32_t>(std::strlen(dirs[d].description) + 1), at[d]);
    entry(273, 4, 1, 8);
    entry(279, 4, 1, 1);
    put32(d + 1 == std::size(dirs) ? 0 : static_cast<std::uint32_t>(file.size() + 4));
  }
  const std::string dir = TmpDir() + "/finalpage_hc";
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/page.tif";
  {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  for (const char* part : {"page.ILW", "hc_one.IHC", "hc_two.IHC", "page.ICT"}) std::ofstream(dir + "/" + part) << "x";
  {
    IOB_TFileBuffer head(QX_TString(path.c_str()), 0, 0, 0);
    TIFF_TFTD plugin;
    IOB_TImageTicket t;
    t.File = Url(path);
    ASSERT_EQ(plugin.ImageInfo(head, t, IOB_TImageTicket::kFullInfo, 0, 7), 7);
    ASSERT_TRUE(t.ExternalRefs);
    std::vector<std::string> files;
    for (QX_TUInt32 i = 0; i < t.ExternalRefs->GetCount(); ++i) {
      const auto* r = static_cast<const IOB_TReference*>(t.ExternalRefs->GetAt(i).DynamicCast("IOB_TReference"));
      ASSERT_NE(r, nullptr);
      files.push_back(std::filesystem::path(r->File().GetLocalName().ToUTF8()).filename().string());
    }
    EXPECT_EQ(files, (std::vector<std::string>{"page.ILW", "hc_two.IHC", "hc_one.IHC", "page.ICT"}));
  }
  std::filesystem::remove_all(dir);
}

// Samples beyond the four inks of a CMYK file that does not list them as extra samples are
// unspecified extra samples: the Photoshop channel information names them as spot channels.
TEST_F(Photoshop, UnlistedExtraSamplesAreSpotChannels) {
  Image img;
  const std::string path = WriteSpotFile("ps_unlisted.tif", img, false);
  ASSERT_FALSE(path.empty());
  const IOB_TImageTicket t = Detect(path);
  EXPECT_EQ(std::string(t.ImageProcessor.ToUTF8()), "TIFF_TFactory");
  EXPECT_EQ(t.ChannelEncoding, 16);  // NamedMultichannel
  EXPECT_EQ(t.NrInks, 6);
  ASSERT_TRUE(t.ExtendedInfoDict);
  const QX_TDict& info = *t.ExtendedInfoDict;
  EXPECT_EQ(Texts(info, "Ink.Names"),
            (std::vector<std::string>{"cyan", "magenta", "yellow", "black", "Spot A", "Spot B"}));
  ASSERT_NE(info.Find(QX_TString("TIFF.NrSpotChannels")), nullptr);
  EXPECT_EQ(ACQ_IntegerOf(*info.Find(QX_TString("NrPlanes"))), 6);
  EXPECT_EQ(ACQ_IntegerOf(*info.Find(QX_TString("TIFF.NrSpotChannels"))), 2);
  EXPECT_EQ(Integers(info, "TIFF.SpotChannelMap"), (std::vector<long>{0, 1}));
  // Read through the pipe, the spot planes are the file's fifth and sixth samples.
  Image ref;
  ASSERT_TRUE(ReadWithLibtiff(path, ref));
  {
    ACQ_TPipeFactory pipes(Url(path), 1);
    ACQ_TFactory* factory = pipes.GetFactory();
    ASSERT_NE(factory, nullptr);
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, factory->PixelDataFlags(), 0);
    request.interleaving = ACQ_cLineInterleaved;
    ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(request, 1, 0));
    ASSERT_NE(transfer, nullptr);
    ASSERT_EQ(transfer->PlaneInfo()->Count(), 6);
    ACQ_TBufferList* list = nullptr;
    ASSERT_EQ(transfer->GetNext(list), 1);
    for (QX_TUInt16 p = 4; p < 6; ++p)
      for (std::uint32_t x = 0; x < img.width; ++x) ASSERT_EQ((*list)[p][x], ref.rows[x * 6 + p]) << p << " " << x;
    delete list;
  }
  EXPECT_TRUE(std::filesystem::remove(path));
}

// The acquisition bridge and the kernel image pipe on real files: TIFFs written by libtiff are
// detected once per path, turned into CT headers, read through the pipe by the kernel's CT
// file manager, and written through the pipe and the CT consumer into CT files that the
// kernel's CT/LP library reads back equal to libtiff's pixels.
#include "acqv3/acqv3_proxy.h"

#include <acqfilters/acqf_optional.h>
#include <ctconsumer/acq_ct_consumer.h>
#include <psd/psd_acq.h>
#include <tiff/tiff_acq.h>

#include <gtest/gtest.h>
#include <iobase/iob_typedefs.h>
#include <reuse/lwq_messages.h>
#include <reuse/qx_messages.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <string>
#include <vector>

#include "model/ctdef.h"
#include "model/inkdb.h"
#include "document/kmessage.h"
#include "model/superclass.h"
#include "libgro/ctlp.h"
#include "libgro/ctmgr.h"
#include "tools/krnexit.h"
#include "tiff_test_util.h"

using namespace tifftest;

namespace {

struct Bridge : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__());
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQ_CT_CONSUMER__());
    ACQV3_init();
    ACQV3_clean_cache();
  }
};

std::string Dir() {
  const std::string d = TmpDir() + "/acqv3";
  std::filesystem::create_directories(d);
  return d;
}

// A separated TIFF of four process inks and two spot channels, named by the ink-names tag.
std::string SpotTiff(const std::string& name, std::uint32_t w, std::uint32_t h, Image& img) {
  img = MakeImage(w, h, 6, 8, 5, 11);
  img.inkNames = std::string("Cyan\0Magenta\0Yellow\0Black\0Spot A\0Spot B\0", 40);
  const std::string path = Dir() + "/" + name;
  EXPECT_TRUE(WriteTiff(path, img, 7));
  return path;
}

// Writes the current image of a file through a pipe factory into a CT file.
void WriteThroughPipe(const std::string& from, const std::string& to) {
  ACQV3_PROXY* proxy = Quor::FillImageProxy(from.c_str());
  ASSERT_NE(proxy, nullptr);
  ACQ_TPipeFactory pipes(proxy->proxy.GetCurrentTicket(), 1);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
  request.transfertype = ACQ_cLineByLine;
  request.interleaving = ACQ_cLineInterleaved;
  pipes.CreatePixelData(request, 1, 3);
  {
    ACQ_TCTConsumer consumer(QX_TURL::FromLocalName(QX_TString(to.c_str())), true);
    consumer.AddPipe(pipes, 18, QX_TString(""));
  }
  ACQV3_proxy_free(proxy);
}

// The planes of a CT file read through the kernel's CT/LP library, plane after plane per row.
std::vector<std::uint8_t> ReadCT(const std::string& path, int32_t& width, int32_t& colours) {
  std::vector<std::uint8_t> out;
  if (ct_lp_open(path.c_str(), &width, &colours, 0) != 2) return out;
  std::vector<std::uint8_t> line(static_cast<std::size_t>(width));
  while (ct_lp_read_line(line.data(), width) == 0) out.insert(out.end(), line.begin(), line.end());
  ct_lp_close();
  return out;
}

TEST_F(Bridge, SamePathFillsOnceAnotherPathFillsAgain) {
  Image a, b;
  const std::string first = SpotTiff("fill_a.tif", 9, 5, a), second = SpotTiff("fill_b.tif", 9, 5, b);
  const int before = ACQV3_fill_count();
  for (int i = 0; i < 2; ++i) ACQV3_proxy_free(Quor::FillImageProxy(first.c_str()));
  EXPECT_EQ(ACQV3_fill_count() - before, 1);
  ACQV3_proxy_free(Quor::FillImageProxy(second.c_str()));
  ACQV3_proxy_free(Quor::FillImageProxy(first.c_str()));
  EXPECT_EQ(ACQV3_fill_count() - before, 3);
  // A reset of the document database (kernel message 131) forgets the proxy.
  send_message(131);
  ACQV3_proxy_free(Quor::FillImageProxy(first.c_str()));
  EXPECT_EQ(ACQV3_fill_count() - before, 4);
  EXPECT_EQ(Quor::FillImageProxy(""), nullptr);
  EXPECT_EQ(Quor::FillImageProxy((Dir() + "/missing.tif").c_str()), nullptr);
  EXPECT_EQ(Quor::ACQ_IsReadable(first.c_str()), 1);
  EXPECT_EQ(Quor::ACQ_IsReadable((Dir() + "/missing.tif").c_str()), 0);
}

// The support's start registers its shut-down with the kernel's exit (level 0): the exit
// forgets the proxy, and the next start registers it again.
TEST_F(Bridge, TheKernelExitForgetsTheProxy) {
  Image a;
  const std::string path = SpotTiff("exit_a.tif", 9, 5, a);
  const int before = ACQV3_fill_count();
  ACQV3_proxy_free(Quor::FillImageProxy(path.c_str()));
  ACQV3_proxy_free(Quor::FillImageProxy(path.c_str()));
  EXPECT_EQ(ACQV3_fill_count() - before, 1);
  KRN_exit();
  ACQV3_proxy_free(Quor::FillImageProxy(path.c_str()));
  EXPECT_EQ(ACQV3_fill_count() - before, 2);
  ACQV3_init();
  ACQV3_init();
  EXPECT_EQ(KRN_exit_handler_count(), 1);
  KRN_exit();
  ACQV3_proxy_free(Quor::FillImageProxy(path.c_str()));
  EXPECT_EQ(ACQV3_fill_count() - before, 3);
  ACQV3_init();
}

TEST_F(Bridge, TicketsBecomeCTHeaders) {
  Image img;
  const std::string path = SpotTiff("header.tif", 31, 17, img);
  CTM_FOREIGN_HEADER h;
  ASSERT_EQ(CTM_foreign_header(path.c_str(), &h, 2), 1);
  EXPECT_EQ(h.header[0], 'I');
  EXPECT_EQ(h.header[1], '1');
  double vsize = 0, hsize = 0;
  int rows = 0, cols = 0, level = 0, mask = 0, colours = 0;
  ASSERT_EQ(CTM_foreign_info(path.c_str(), &vsize, &hsize, &rows, &cols, &level, &mask, &colours), 1);
  EXPECT_EQ(rows, 17);
  EXPECT_EQ(cols, 31);
  EXPECT_EQ(level & 0x0f, 1);
  EXPECT_EQ(mask, 0);
  EXPECT_EQ(colours, 6);
  // 31 pixels at 300 per inch, the larger side, in the units per inch that measure it in at
  // most 2^26 units (a multiple of 254).
  const std::int32_t units = static_cast<std::int32_t>(67108864.0 / (31 / 300.0)) / 254 * 254;
  EXPECT_EQ(hsize, static_cast<std::int32_t>(units * (31 / 300.0)));
  EXPECT_EQ(vsize, static_cast<std::int32_t>(units * (17 / 300.0)));
  ASSERT_EQ(h.inks.size(), 6u);
  EXPECT_EQ(h.inks[4].name, "Spot A");
  char format[32] = {};
  EXPECT_EQ(CTM_foreign_format_name(path.c_str(), format, sizeof format), 1);
  EXPECT_STREQ(format, "TIFF");

  IOB_TImageTicket t;
  t.ChannelEncoding = 11;
  EXPECT_EQ(CTM_ticket_colour_model(t), 4);
  t.ChannelEncoding = 10;
  EXPECT_EQ(CTM_ticket_colour_model(t), 3);
  t.ChannelEncoding = 12;
  EXPECT_THROW(CTM_ticket_colour_model(t), int);
  t.Rotation = 5;
  EXPECT_EQ(CTM_ticket_orientation_flags(t), 0x5000);
}

// The kernel's CT file manager reads a foreign file through the bridge's pipe: the planes of
// every row are libtiff's samples (dot 0 at 0, dot 100 at 255 for separated images).
TEST_F(Bridge, CtFileManagerReadsForeignRowsThroughThePipe) {
  Image img;
  const std::string path = SpotTiff("ctm.tif", 23, 11, img);
  Image ref;
  ASSERT_TRUE(ReadWithLibtiff(path, ref));
  CTM_FILE* f = CTM_open(path.c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->kind, CTM_FOREIGN);
  ASSERT_EQ(f->src_planes, 6);
  for (std::uint32_t y = 0; y < ref.height; ++y) {
    const std::uint8_t* row = CTM_read_row(f);
    ASSERT_NE(row, nullptr) << y;
    for (std::uint32_t x = 0; x < ref.width; ++x)
      for (int p = 0; p < 6; ++p)
        ASSERT_EQ(row[static_cast<std::size_t>(p) * ref.width + x], ref.rows[(std::size_t{y} * ref.width + x) * 6 + p])
            << y << "," << x << "," << p;
  }
  EXPECT_EQ(CTM_read_row(f), nullptr);
  CTM_close(&f);

  // Without the bridge the kernel does not know the file.
  const CTM_FOREIGN_SOURCE* bridge = CTM_foreign_source();
  CTM_set_foreign_source(nullptr);
  EXPECT_EQ(CTM_open(path.c_str()), nullptr);
  CTM_set_foreign_source(bridge);
}

// A CT definition of a foreign file is analysed through the bridge: storage kind 5, the
// sizes and the six inks of the TIFF; releasing the definition forgets the shared proxy.
TEST_F(Bridge, CtDefinitionsOfForeignFiles) {
  KERNEL_setup_classes();
  INKDB_init();
  Image img;
  const std::string path = SpotTiff("ctdef.tif", 27, 14, img);
  OBJ* def = CTDEF_ref(CTDEF_new());
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  EXPECT_EQ(CTDEF_get_storage_kind(def), CTM_FOREIGN);
  EXPECT_EQ(CTDEF_get_rows(def), 14);
  EXPECT_EQ(CTDEF_get_columns(def), 27);
  EXPECT_EQ(CTDEF_get_colour_mode(def), 1);
  EXPECT_EQ(CTDEF_ink_count(def), 6);
  EXPECT_EQ(CTDEF_get_resolution(def), static_cast<std::int32_t>(67108864.0 / (27 / 300.0)) / 254 * 254);
  // The file type code is the ticket's native code (1 for TIFF); a TIFF has no placement box.
  EXPECT_EQ(CTDEF_get_file_type(def), 1);
  for (std::int32_t v : CTDEF_of(def)->placement) EXPECT_EQ(v, 0);
  // The same definition on a native CT file has no file type code.
  const std::string ct = Dir() + "/ctdef.ct";
  WriteThroughPipe(path, ct);
  ASSERT_EQ(CTDEF_set_filename(def, ct.c_str()), 1);
  EXPECT_NE(CTDEF_get_storage_kind(def), CTM_FOREIGN);
  EXPECT_EQ(CTDEF_get_file_type(def), 0);
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  EXPECT_EQ(CTDEF_get_file_type(def), 1);
  const int before = ACQV3_fill_count();
  CTDEF_release(&def);
  ACQV3_proxy_free(Quor::FillImageProxy(path.c_str()));
  EXPECT_EQ(ACQV3_fill_count() - before, 1);
  INKDB_exit();
}

// A bilevel TIFF is a one-bit definition (bits 1, flag 0x80), and so is its copy, which takes
// the bits but not the flag: one-bit is read from the bits, which the copy keeps.
TEST_F(Bridge, OneBitForeignFilesAndTheirCopies) {
  KERNEL_setup_classes();
  INKDB_init();
  const Image img = MakeImage(40, 20, 1, 1, 0, 3);
  const std::string path = Dir() + "/bilevel.tif";
  ASSERT_TRUE(WriteTiff(path, img));
  OBJ* def = CTDEF_ref(CTDEF_new());
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  // Asked first, the question analyses the file.
  EXPECT_EQ(CTDEF_is_one_bit(def), 1);
  ASSERT_EQ(CTDEF_get_storage_kind(def), CTM_FOREIGN);
  EXPECT_EQ(CTDEF_get_bits(def), 1);
  EXPECT_NE(CTDEF_of(def)->flags & 0x80, 0u);
  EXPECT_EQ(CTDEF_is_one_bit(def), 1);
  OBJ* copy = CTDEF_ref(CTDEF_copy(def));
  EXPECT_EQ(CTDEF_of(copy)->flags & 0x80, 0u);
  EXPECT_EQ(CTDEF_get_bits(copy), 1);
  EXPECT_EQ(CTDEF_is_one_bit(copy), 1);
  CTDEF_release(&copy);
  CTDEF_release(&def);
  INKDB_exit();
}

// The placement box of a DCS or EPS ticket (the format name without case) is its bounding box,
// the margins top, left, bottom and right in inches times the units per inch, truncated; every
// other format, and a value out of range, gives zeros. The ticket's "BitsPerPlane" is the bits
// per plane (0 when absent).
TEST(BridgeTickets, PlacementBoxesOfDcsAndEpsFiles) {
  IOB_TImageTicket t;
  t.MeasurementUnits = 3;  // inches
  t.VRealSize = 2;
  t.HRealSize = 4;
  t.NrRows = 600;
  t.NrColumns = 800;
  t.VResolution = t.HResolution = 72;
  t.MarginTop = 0.1;
  t.MarginLeft = 0.5;
  t.MarginBottom = 0.25;
  t.MarginRight = 1.00001;
  std::int32_t box[4] = {-1, -1, -1, -1};
  struct Case {
    const char* format;
    std::int32_t box[4];
  };
  // 254000 units per inch: 0.1 in is 25400 units, 1.00001 in is 254002.54, truncated.
  for (const Case& c : {Case{"EPS", {25400, 127000, 63500, 254002}}, Case{"dcs", {25400, 127000, 63500, 254002}},
                        Case{"TIFF", {0, 0, 0, 0}}, Case{"PSD", {0, 0, 0, 0}}}) {
    t.FileFormat = QX_TString(c.format);
    CTM_ticket_placement(t, 254000, box);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(box[i], c.box[i]) << c.format << " " << i;
  }
  // Margins in millimetres and in pixels (over the resolution); a value beyond 32 bits is 0.
  t.FileFormat = QX_TString("EPS");
  t.MeasurementUnits = 1;
  t.MarginTop = 25.4;
  CTM_ticket_placement(t, 1000, box);
  EXPECT_EQ(box[0], 1000);
  t.MeasurementUnits = 0;
  t.MarginTop = 36;  // half an inch at 72 pixels per inch
  t.MarginRight = 1e12;
  CTM_ticket_placement(t, 1000, box);
  EXPECT_EQ(box[0], 500);
  EXPECT_EQ(box[3], 0);
  // Bits per plane.
  EXPECT_EQ(CTM_ticket_bits_per_plane(t), 0);
  t.ExtendedInfoDict = std::make_unique<QX_TDict>();
  t.ExtendedInfoDict->Set("BitsPerPlane", QX_TAny(QX_TUInt8{16}));
  EXPECT_EQ(CTM_ticket_bits_per_plane(t), 16);
}

// The Done-when road: a CMYK TIFF with two spot channels through the pipe lands as a CT image of
// six inks, with its ink section and table of row offsets, and reads back equal to libtiff.
TEST_F(Bridge, CmykWithTwoSpotsBecomesASixInkCT) {
  Image img;
  const std::string path = SpotTiff("spots.tif", 45, 29, img);
  Image ref;
  ASSERT_TRUE(ReadWithLibtiff(path, ref));
  const std::string ct = Dir() + "/spots.ct";
  WriteThroughPipe(path, ct);
  int32_t width = 0, colours = 0;
  const std::vector<std::uint8_t> planes = ReadCT(ct, width, colours);
  ASSERT_EQ(width, 45);
  ASSERT_EQ(colours, 6);
  ASSERT_EQ(planes.size(), std::size_t{45} * 29 * 6);
  for (std::uint32_t y = 0; y < 29; ++y)
    for (std::uint32_t x = 0; x < 45; ++x)
      for (int p = 0; p < 6; ++p)
        ASSERT_EQ(planes[(std::size_t{y} * 6 + p) * 45 + x], ref.rows[(std::size_t{y} * 45 + x) * 6 + p])
            << y << "," << x << "," << p;

  // The header: named multichannel (LEVEL 1, six colours), an ink section of six records and a
  // table of row offsets of 29 x 6 entries.
  std::vector<std::uint8_t> file(std::filesystem::file_size(ct));
  FILE* in = std::fopen(ct.c_str(), "rb");
  ASSERT_EQ(std::fread(file.data(), 1, file.size(), in), file.size());
  std::fclose(in);
  auto u32 = [&](std::size_t at) {
    return std::uint32_t{file[at]} | std::uint32_t{file[at + 1]} << 8 | std::uint32_t{file[at + 2]} << 16 |
           std::uint32_t{file[at + 3]} << 24;
  };
  EXPECT_EQ(file[4], 1);
  EXPECT_EQ(file[10], 1);
  EXPECT_EQ(u32(40), 6u);
  EXPECT_EQ(u32(112), 4u * 29 * 6);
  const std::uint32_t inks = u32(76);
  ASSERT_LT(inks + 4 + 6 * 36, file.size());
  EXPECT_EQ(file[inks], 6);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[inks + 4 + 4 * 36 + 20])), "Spot A");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[inks + 4 + 0 * 36 + 20])), "cyan");
  EXPECT_EQ(u32(inks + 4 + 16), 3u);  // cyan's ink code
  EXPECT_EQ(file[inks + 4 + 6], 2);   // a process ink
  EXPECT_EQ(file.size(), u32(116) + u32(112) + u32(80));
}

// Grey and RGB files through the pipe: a min-is-black grey is stored as ink (complemented, 0 no
// ink), RGB as light (the producer's 0 % dot is 255), each as its writer's rule says.
TEST_F(Bridge, GreyAndRgbThroughThePipe) {
  for (std::uint16_t spp : {1, 3}) {
    Image img = MakeImage(19, 13, spp, 8, spp == 1 ? 1 : 2, 5);
    const std::string path = Dir() + "/plain" + std::to_string(spp) + ".tif";
    ASSERT_TRUE(WriteTiff(path, img));
    Image ref;
    ASSERT_TRUE(ReadWithLibtiff(path, ref));
    const std::string ct = Dir() + "/plain" + std::to_string(spp) + ".ct";
    WriteThroughPipe(path, ct);
    int32_t width = 0, colours = 0;
    const std::vector<std::uint8_t> planes = ReadCT(ct, width, colours);
    ASSERT_EQ(colours, spp);
    ASSERT_EQ(planes.size(), std::size_t{19} * 13 * spp);
    for (std::uint32_t y = 0; y < 13; ++y)
      for (std::uint32_t x = 0; x < 19; ++x)
        for (int p = 0; p < spp; ++p)
          ASSERT_EQ(planes[(std::size_t{y} * spp + p) * 19 + x],
                    spp == 1 ? 255 - ref.rows[(std::size_t{y} * 19 + x) * spp + p]
                             : ref.rows[(std::size_t{y} * 19 + x) * spp + p])
              << spp << ":" << y << "," << x << "," << p;
  }
}

// Photoshop files of 8 and 16 bits a sample through the kernel image pipe: every row's planes
// are ImageMagick's decoding of the file narrowed to 8 bits, in the kernel's coding (0 for no
// colour: CMYK as ink amounts, RGB as the complement of its light).
TEST_F(Bridge, PhotoshopRowsOfEightAndSixteenBitsAreImageMagicksPixels) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__());
  if (RunTool("convert -version >/dev/null") != 0) GTEST_SKIP() << "ImageMagick is not installed";
  struct Case {
    const char* name;
    const char* make;
    const char* peer;
    std::size_t planes;
    int tolerance;
    bool light;  // the peer gives light, the pipe its complement
  };
  const Case cases[] = {
      {"rgb8", "-depth 8", "rgb", 3, 0, true},
      {"rgb16", "-depth 16", "rgb", 3, 1, true},
      {"cmyk8", "-colorspace CMYK -depth 8", "cmyk", 4, 0, false},
      {"cmyk16", "-colorspace CMYK -depth 16", "cmyk", 4, 1, false},
  };
  constexpr int kW = 23, kH = 11;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string psd = Dir() + "/" + c.name + ".psd", raw = psd + ".raw";
    ASSERT_EQ(RunTool("convert -size 23x11 gradient:red-blue " + std::string(c.make) + " " + psd), 0);
    ASSERT_EQ(RunTool("convert '" + psd + "[0]' -depth 8 " + c.peer + ":'" + raw + "'"), 0);
    std::ifstream in(raw, std::ios::binary);
    const std::vector<std::uint8_t> peer((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(peer.size(), std::size_t{kW} * kH * c.planes);
    ACQV3_PROXY* proxy = Quor::FillImageProxy(psd.c_str());
    ASSERT_NE(proxy, nullptr);
    ACQ_PIPE pipe;
    int onebit = -1;
    ASSERT_EQ(Quor::ACQ_get_pipe(&pipe, proxy, kH, kW, &onebit), 1);
    EXPECT_EQ(onebit, 0);
    int worst = 0;
    for (int y = 0; y < kH; ++y) {
      std::vector<std::uint8_t> row(std::size_t{kW} * c.planes, 0xEE);
      ASSERT_EQ(Quor::ACQ_get_row(&pipe, row.data(), y, y + 1), 0) << y;
      for (std::size_t p = 0; p < c.planes; ++p)
        for (int x = 0; x < kW; ++x) {
          const int theirs = peer[(std::size_t(y) * kW + static_cast<std::size_t>(x)) * c.planes + p];
          worst = std::max(
              worst, std::abs(int(row[p * kW + static_cast<std::size_t>(x)]) - (c.light ? 255 - theirs : theirs)));
        }
    }
    EXPECT_LE(worst, c.tolerance);
    Quor::ACQ_close_pipe(&pipe);
    ACQV3_proxy_free(proxy);
  }
}

}  // namespace

// The bridge's start switches the kernel's console outputs off (progress, plain messages and
// log lines); the other entries of the callback table stay as they were.
void CountingProgress(int) {}
TEST_F(Bridge, TheStartSwitchesTheKernelsConsoleOutputsOff) {
  const LWQ_TCallbacks saved = LWQ_GetCallbacks();
  LWQ_TCallbacks table = saved;
  table.progress = &CountingProgress;
  table.message = [](const char*) { return 1; };
  table.log = [](const char*) {};
  LWQ_SetCallbacks(&table);
  ACQV3_init();
  const LWQ_TCallbacks now = LWQ_GetCallbacks();
  EXPECT_NE(now.progress, &CountingProgress);  // the table's "no progress"
  EXPECT_EQ(now.message, nullptr);
  EXPECT_EQ(now.log, nullptr);
  EXPECT_EQ(now.trace, saved.trace);
  EXPECT_EQ(now.trace_filter, saved.trace_filter);
  EXPECT_EQ(now.temp_name, saved.temp_name);
  LWQ_SetCallbacks(&saved);
}

// A file whose ticket says acquire "none" (a Photoshop file of 32-bit samples, which the
// composite reader does not take: ImageMagick's CMYK file with its depth field set to 32) is not
// readable by the kernel.
TEST_F(Bridge, ATicketThatSaysAcquireNoneIsNotReadable) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__());
  if (RunTool("convert -version >/dev/null") != 0) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string good = Dir() + "/none8.psd", none = Dir() + "/none32.psd";
  ASSERT_EQ(RunTool("convert -size 23x11 gradient:red-blue -colorspace CMYK -depth 8 " + good), 0);
  EXPECT_EQ(Quor::ACQ_IsReadable(good.c_str()), 1);
  std::vector<char> bytes;
  {
    std::ifstream in(good, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(bytes.size(), 26u);
  bytes[22] = 0;
  bytes[23] = 32;  // the depth (big-endian)
  std::ofstream(none, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ACQV3_PROXY* proxy = Quor::FillImageProxy(none.c_str());
  ASSERT_NE(proxy, nullptr);
  EXPECT_EQ(proxy->proxy.GetCurrentTicket().GetAcquireLevel(), 1);
  ACQV3_proxy_free(proxy);
  EXPECT_EQ(Quor::ACQ_IsReadable(none.c_str()), 0);
}

namespace {

// A bi-level TIFF (libtiff) of 600 x 600 pixels at 300 ppi: screened, a fine dot pattern
// everywhere; else solid linework (a black left half).
std::string BilevelTiff(const std::string& name, bool screened) {
  Image img;
  img.width = img.height = 600;
  img.spp = 1;
  img.bps = 1;
  img.photometric = 0;
  img.rows.assign(img.RowBytes() * img.height, 0);
  for (std::uint32_t y = 0; y < img.height; ++y)
    for (std::uint32_t x = 0; x < img.width; ++x) {
      const bool black = screened ? ((x / 2 + y / 2) % 2 == 0) : x < img.width / 2;
      if (black) img.rows[y * img.RowBytes() + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
  const std::string path = Dir() + "/" + name;
  EXPECT_TRUE(WriteTiff(path, img));
  return path;
}

// A final page's ticket whose one component is the file.
IOB_TImageTicket FinalPageOf(const std::string& part) {
  IOB_TImageTicket t;
  t.ImageSubtype = 5;
  t.File = QX_TURL::FromLocalName(QX_TString((Dir() + "/page.fp").c_str()));
  t.ExternalRefs = std::make_unique<QX_TList>();
  const IOB_TReference ref(QX_TURL::FromLocalName(QX_TString(part.c_str())), 0, 0, 0);
  t.ExternalRefs->Append(QX_TAny(static_cast<const QX_IPackable&>(ref)));
  return t;
}

}  // namespace

// A definition of a final page keeps file-type code 4, whatever code its ticket names; any
// other ticket gives its own code.
TEST_F(Bridge, AFinalPageHasFileTypeFour) {
  IOB_TImageTicket page = FinalPageOf(Dir() + "/part.tif");
  EXPECT_EQ(CTM_ticket_file_type(page), 4);
  IOB_TImageTicket tiff;
  tiff.ImageSubtype = 2;
  EXPECT_EQ(CTM_ticket_file_type(tiff), tiff.GROCode());
}

// A final page is readable unless a line-work component holds screened data (copydot), which
// the check reports with its warning; a final page without its references raises, any other
// image passes.
TEST_F(Bridge, CopydotFinalPagesAreRefused) {
  // The optional filters (the copydot filter among them), as the module loader starts them.
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQFILTERS__());
  IOB_TImageTicket other;
  other.ImageSubtype = 2;
  EXPECT_EQ(Quor::CheckCopydot(other), 1);
  IOB_TImageTicket bare;
  bare.ImageSubtype = 5;
  EXPECT_THROW(Quor::CheckCopydot(bare), IOB_EImageTicketNoExternalRefs);

  const IOB_TImageTicket linework = FinalPageOf(BilevelTiff("linework.tif", false));
  const IOB_TImageTicket screened = FinalPageOf(BilevelTiff("screened.tif", true));
  std::string heard;
  struct Sink {
    static std::string*& Target() {
      static std::string* t = nullptr;
      return t;
    }
    static void Hear(int32_t severity, const char* format, va_list arguments) {
      char text[2048];
      std::vsnprintf(text, sizeof text, format, arguments);
      *Target() += std::to_string(severity) + " " + text + "\n";
    }
  };
  Sink::Target() = &heard;
  ASSERT_TRUE(QX_PushMessageHandler(&Sink::Hear));
  const int plain = Quor::CheckCopydot(linework);
  const int dots = Quor::CheckCopydot(screened);
  QX_PopMessageHandler(&Sink::Hear);
  EXPECT_EQ(plain, 1) << heard;
  EXPECT_EQ(dots, 0) << heard;
  EXPECT_NE(
      heard.find("2 File " + Dir() + "/screened.tif contains copydot or blends. Please use the TIFF/IT import task"),
      std::string::npos)
      << heard;
  EXPECT_NE(heard.find("screened.tif"), std::string::npos) << heard;
  EXPECT_EQ(heard.find("linework.tif"), std::string::npos) << heard;
}

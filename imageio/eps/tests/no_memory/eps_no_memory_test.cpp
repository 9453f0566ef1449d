// Detection when memory runs out: the program's allocator can be told to refuse one size of
// request, as the system's allocator does when memory is exhausted, so that the copy of an XMP
// packet the comments announce cannot be made.
#include "../../../tests/colour_database_environment.h"
#include "../../../tests/refusing_allocator.h"

#include <eps/eps_acq.h>
#include <eps/eps_buffer.h>
#include <eps/eps_creo.h>
#include <eps/eps_exceptions.h>
#include <eps/eps_ftd.h>
#include <eps/eps_inkpreview.h>
#include <eps/eps_param.h>
#include <ftd/ftd_core.h>
#include <acquire/acq_transfer.h>
#include <iobase/iob_buffer.h>
#include <odl/decoders.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" bool __QX_INITIALIZATION_FUNCTION_EPS_IMODULE__();

namespace {

constexpr std::size_t kPacket = 4099;  // the copy asks for one byte more

// An empty XMP packet, padded with blanks to its announced length.
const std::string& Packet() {
  static const std::string packet = [] {
    std::string p = "<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta>";
    p.resize(kPacket, ' ');
    return p;
  }();
  return packet;
}

const std::string& Document() {
  static const std::string text =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 36\n%begin_xml_packet: " + std::to_string(kPacket) + "\n" +
      Packet() + "\n%%EndComments\n";
  return text;
}

std::unique_ptr<FTD_IContextPlugin> Context(EPS_TFTD& plugin) {
  QX_TList plugins;
  IOB_TMemoryRef buffer(static_cast<QX_TUInt32>(Document().size()), Document().data());
  return std::unique_ptr<FTD_IContextPlugin>(
      plugin.CreateContextPlugin(QX_TURL(), buffer, IOB_TImageTicket::kFullInfo, 0x7F, plugins));
}

// The comment handler reports the packet it cannot copy as EPS_EFTDNoMemory; the comment scan
// then ends its pass quietly, with what it had read, and the file is still an EPS file.
TEST(EpsNoMemory, APacketThatCannotBeCopiedIsReportedAndEndsTheScanQuietly) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_EPS_IMODULE__());
  EPS_TFTD plugin;
  {
    const std::unique_ptr<FTD_IContextPlugin> context = Context(plugin);
    EXPECT_EQ(dynamic_cast<EPS_TContextPlugin&>(*context).Params().GetXMPPacket(), Packet());
  }

  EPS_TParam params;
  const std::string& text = Document();
  EPS_TBuffer buffer(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint32_t>(text.size()), 0);
  std::string line;
  while (line.rfind("%begin_xml_packet:", 0) != 0) {
    line = buffer.ReadLine();
    ASSERT_FALSE(line.empty());
  }
  {
    const qxtest::Refused refused(kPacket + 1);
    EXPECT_THROW(plugin.ParseComment(buffer, params, line, "%begin_xml_packet:"), EPS_EFTDNoMemory);
  }
  EXPECT_EQ(params.GetXMPPacket(), "");

  std::unique_ptr<FTD_IContextPlugin> context;
  {
    const qxtest::Refused refused(kPacket + 1);
    EXPECT_NO_THROW(context = Context(plugin));
  }
  ASSERT_TRUE(context);
  EPS_TParam& read = dynamic_cast<EPS_TContextPlugin&>(*context).Params();
  EXPECT_EQ(read.GetXMPPacket(), "");
  EXPECT_DOUBLE_EQ(read.GetHFullSize(), 1.0);  // the bounding box before the packet: 72 points
}

// The size of the first request a decoder's creator makes that, refused, leaves it without a
// decoder (0 when none does up to 64 KiB).
std::size_t DecoderRequest(const std::function<void*()>& make, const std::function<void(void*)>& release) {
  for (std::size_t n = 1; n <= 65536; ++n) {
    void* d = nullptr;
    {
      const qxtest::Refused refused(n);
      d = make();
    }
    if (!d) return n;
    release(d);
  }
  return 0;
}

// A decoder stage that cannot be made is reported by its kind, and no stage is made.
TEST(EpsNoMemory, ADecoderStageThatCannotBeMadeIsReportedByItsKind) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_EPS_IMODULE__());
  using namespace odl;
  struct Case {
    const char* stage;
    std::function<void*()> make;
    std::function<void(void*)> release;
    std::function<void()> expectRefusal;
  };
  const auto refusal = [](const char* stage, auto exception) {
    return [stage, exception] {
      try {
        EPS_DecoderSource(stage, nullptr);
        ADD_FAILURE() << "a stage was made";
      } catch (const decltype(exception)&) {
      }
    };
  };
  const std::vector<Case> cases = {
      {"ASCII85", [] { return static_cast<void*>(ASCII85D_New(nullptr)); },
       [](void* d) { ASCII85D_Free(static_cast<Ascii85Decoder*>(d)); },
       refusal("ASCII85", EPS_EAcqCannotInitializeAscii85Object())},
      {"Flate", [] { return static_cast<void*>(FLATED_New(nullptr)); },
       [](void* d) { FLATED_Free(static_cast<FlateDecoder*>(d)); },
       refusal("Flate", EPS_EAcqCannotInitializeFlateObject())},
      {"LZW", [] { return static_cast<void*>(LZWD_New(12, nullptr)); },
       [](void* d) { LZWD_Free(static_cast<LzwDecoder*>(d)); }, refusal("LZW", EPS_EAcqCannotInitializeLZWObject())},
      {"PackBits", [] { return static_cast<void*>(RLED_New(8, nullptr)); },
       [](void* d) { RLED_Free(static_cast<RunLengthDecoder*>(d)); },
       refusal("PackBits", EPS_EAcqCannotInitializeRLEObject())},
      {"DCT", [] { return static_cast<void*>(DCTD_New(nullptr)); },
       [](void* d) { DCTD_Free(static_cast<DctDecoder*>(d)); }, refusal("DCT", EPS_EAcqCannotInitializeJpegObject())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    const std::size_t n = DecoderRequest(c.make, c.release);
    ASSERT_NE(n, 0u);
    const qxtest::Refused refused(n, true);
    c.expectRefusal();
  }
  // A fax stage needs the CCITT decoder and then the transitions decoder: each is named when it
  // is the one that cannot be made.
  const std::size_t transitions = DecoderRequest([] { return static_cast<void*>(TRANSD_New(nullptr)); },
                                                 [](void* d) { TRANSD_Free(static_cast<TransitionsDecoder*>(d)); });
  const std::size_t fax = DecoderRequest([] { return static_cast<void*>(CCITTD_New(0, 8, nullptr)); },
                                         [](void* d) { CCITTD_Free(static_cast<CcittDecoder*>(d)); });
  ASSERT_NE(transitions, 0u);
  ASSERT_NE(fax, 0u);
  {
    const qxtest::Refused refused(transitions, true);
    EXPECT_THROW(EPS_CCITTSource(nullptr, 0, 8, 4, false, false, false), EPS_EAcqCannotInitializeTransObject);
  }
  {
    const qxtest::Refused refused(fax, true);
    EXPECT_THROW(EPS_CCITTSource(nullptr, 0, 8, 4, false, false, false), EPS_EAcqCannotInitializeCCITTObject);
  }
}

// The work buffer of ASCII-hex data (two thirds of the 1 MiB source window) that cannot be had
// is reported as EPS_EAcqNoMemory when the transfer is made and positioned; with memory it
// reads.
TEST(EpsNoMemory, AWorkBufferThatCannotBeHadIsReportedAsNoMemory) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_EPS_IMODULE__());
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("eps_no_memory_" + std::to_string(::getpid()) + ".eps");
  {
    std::ofstream out(path, std::ios::binary);
    out << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 8 4\n%%EndComments\n"
           "%ImageData: 8 4 8 1 0 1 2 \"beginimage\"\nbeginimage\n"
           "0001020304050607101112131415161720212223242526273031323334353637\n%%EOF\n";
  }
  QX_TURL url;
  url.SetLocalName(QX_TString(path.string().c_str()));
  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, url, IOB_TImageTicket::kFullInfo, 7);
  ASSERT_NE(proxy.GetTicket(0), nullptr);
  EPS_TFactory factory(*proxy.GetTicket(0));
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
  {
    const qxtest::Refused refused(1048576 * 2 / 3, true);
    EXPECT_THROW(std::unique_ptr<ACQ_TPixelDataTransfer>(factory.PixelData(request)), EPS_EAcqNoMemory);
  }
  std::unique_ptr<ACQ_TPixelDataTransfer> transfer(factory.PixelData(request));
  ACQ_TBufferList* list = nullptr;
  {
    // Positioned again from the start: the work buffer it has is kept.
    const qxtest::Refused refused(1048576 * 2 / 3, true);
    EXPECT_TRUE(transfer->Restart());
  }
  ASSERT_EQ(transfer->GetNext(list), 1);
  EXPECT_EQ((*list)[0][7], 7);
  delete list;
  std::filesystem::remove(path);
}

// A Creo tile whose source window cannot be had: the producer reports EPS_EAcqNoMemory and frees
// what it had made; with memory the tile reads.
TEST(EpsNoMemory, ACreoTileWindowThatCannotBeHadIsReportedAsNoMemory) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_EPS_IMODULE__());
  const int w = 100, h = 100;  // one uncompressed 8-bit tile of 10,000 bytes
  std::string tile(static_cast<std::size_t>(w * h), '\0');
  for (std::size_t i = 0; i < tile.size(); ++i) tile[i] = static_cast<char>(i * 7 % 251);
  auto header = [&](std::size_t table) {
    char offsets[64];
    std::snprintf(offsets, sizeof offsets, "%%CreoScannerTileOffsets: %010zu\n", table);
    return std::string(
               "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Creo Scanner\n%%BoundingBox: 0 0 100 100\n"
               "%CreoScannerImageSize: 100 100\n%CreoScannerResolution: 72\n"
               "%CreoScannerBitsPerSample: 8\n%CreoScannerCompression: None\n"
               "%CreoScannerTileWidth: 100\n%CreoScannerTileHeight: 100\n%CreoScannerTileRows: 1\n"
               "%CreoScannerTileColumns: 1\n") +
           offsets + "%%EndComments\n%%EndPageSetup\n";
  };
  const std::size_t table = header(0).size();
  char entry[64];
  std::snprintf(entry, sizeof entry, "%% %010zu %010zu\n", table + 24, tile.size());
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("eps_no_memory_creo_" + std::to_string(::getpid()) + ".eps");
  {
    std::ofstream out(path, std::ios::binary);
    out << header(table) << entry << tile << "\nshowpage\n%%EOF\n";
  }
  QX_TURL url;
  url.SetLocalName(QX_TString(path.string().c_str()));
  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, url, IOB_TImageTicket::kFullInfo, 7);
  ASSERT_NE(proxy.GetTicket(0), nullptr);
  ASSERT_EQ(std::string(proxy.GetTicket(0)->ImageProcessor.ToUTF8()), "EPS_CREO_TFactory");
  EPS_CREO_TFactory factory(*proxy.GetTicket(0));
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
  {
    const qxtest::Refused refused(tile.size(), true);
    EXPECT_THROW(std::unique_ptr<ACQ_TPixelDataTransfer>(factory.PixelData(request)), EPS_EAcqNoMemory);
  }
  std::unique_ptr<ACQ_TPixelDataTransfer> transfer(factory.PixelData(request));
  ACQ_TBufferList* list = nullptr;
  ASSERT_EQ(transfer->GetNext(list), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>((*list)[0]), 100), tile.substr(0, 100));
  delete list;
  std::filesystem::remove(path);
}

// The line store of the comment scan (25,600 bytes) that cannot be had is reported as the
// parameters' lack of memory, not as the allocator's exception.
TEST(EpsNoMemory, ALineStoreThatCannotBeHadIsReported) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_EPS_IMODULE__());
  const std::string text = "%!PS-Adobe-3.0 EPSF-3.0\n";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  {
    const qxtest::Refused refused(EPS_kLineStore + 1);
    EXPECT_THROW(EPS_TBuffer(bytes, static_cast<std::uint32_t>(text.size()), 0), EPS_EParamsNoMemory);
  }
  EPS_TBuffer buffer(bytes, static_cast<std::uint32_t>(text.size()), 0);
  EXPECT_EQ(buffer.ReadLine(), "%!PS-Adobe-3.0 EPSF-3.0");
}

}  // namespace

// A planar file (three 1-bit separations, each a block of its own) whose per-plane arrays
// cannot be had: the planar transfer reports EPS_EAcqNoMemory; with memory it reads.
TEST(EpsNoMemory, PlanarArraysThatCannotBeHadAreReportedAsNoMemory) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_EPS_IMODULE__());
  const int h = 5, bytes = 3, planes = 3;
  auto header = [&](const std::vector<std::size_t>& at) {
    std::string s =
        "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Scitex Separator\n%%BoundingBox: 0 0 24 5\n"
        "%%DocumentProcessColors: Cyan Magenta Yellow\n";
    const char* names[] = {"Cyan", "Magenta", "Yellow"};
    for (int p = planes - 1; p >= 0; --p) {
      char line[128];
      std::snprintf(line, sizeof line, "%%SepInfo[%d]: (%s) 0 0 0 0 0 0 0 %08zu %08d\n", p, names[p],
                    at[static_cast<std::size_t>(p)], bytes * h);
      s += line;
    }
    return s + "%%EndComments\n%ImageData: 24 5 1 1 0 1 1 \"beginimage\"\nbeginimage\n";
  };
  std::vector<std::size_t> at(planes, 0);
  const std::size_t start = header(at).size();
  for (int p = 0; p < planes; ++p) at[static_cast<std::size_t>(p)] = start + static_cast<std::size_t>(p * bytes * h);
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("eps_no_memory_planar_" + std::to_string(::getpid()) + ".eps");
  {
    std::ofstream out(path, std::ios::binary);
    out << header(at) << std::string(static_cast<std::size_t>(planes * bytes * h), '\x5a') << "\n%%EOF\n";
  }
  QX_TURL url;
  url.SetLocalName(QX_TString(path.string().c_str()));
  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, url, IOB_TImageTicket::kFullInfo, 7);
  ASSERT_NE(proxy.GetTicket(0), nullptr);
  EPS_TFactory factory(*proxy.GetTicket(0));
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
  request.interleaving = ACQ_cLineInterleaved;
  {
    // The first array of three plane pointers.
    const qxtest::Refused refused(planes * sizeof(void*), true);
    EXPECT_THROW(std::unique_ptr<ACQ_TPixelDataTransfer>(factory.PixelData(request)), EPS_EAcqNoMemory);
  }
  std::unique_ptr<ACQ_TPixelDataTransfer> transfer(factory.PixelData(request));
  ASSERT_NE(transfer->DynamicCast("EPS_TPixelDataTransfer_Vorn"), nullptr);
  ACQ_TBufferList* list = nullptr;
  int lines = 0;
  while (transfer->GetNext(list)) ++lines;
  EXPECT_EQ(lines, h);
  delete list;
  transfer.reset();
  std::filesystem::remove(path);
}

// An ink preview that cannot be had is reported as EPS_EAcqNoMemory and the ink keeps the
// preview it had; with memory the comment is applied.
TEST(EpsNoMemory, AnInkPreviewThatCannotBeHadIsReportedAsNoMemory) {
  // A process colour: its name and book values need no colour book.
  ACQ_TInk ink;
  ink.name = QX_TString("cyan");
  // Longer than the preview, so that its copy asks for another size.
  std::string comment = "%%CMYKCustomColor: 0.9 0 0 0 (cyan)";
  comment.resize(sizeof(ACQ_TInkPreview) + 9, ' ');
  {
    const qxtest::Refused refuse(sizeof(ACQ_TInkPreview), true);
    EXPECT_THROW(EPS_ParseInkPreview(comment, ink, true), EPS_EAcqNoMemory);
  }
  EXPECT_FALSE(ink.preview);
  ASSERT_TRUE(EPS_ParseInkPreview(comment, ink, true));
  ASSERT_TRUE(ink.preview);
  EXPECT_EQ(ink.preview->values, (std::vector<double>{0.9, 0, 0, 0}));
}

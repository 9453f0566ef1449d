// The tiled CT image-input module on files written here: the tiled image is described in a
// ticket and its rows come through the pipe factory at the reduction the resolution asks for,
// equal to what the writer laid down; a damaged tile ends the transfer with the module's error.
#include <ctd/ctd_acq.h>

#include <acquire/acq_pipe.h>
#include <iobase/iob_buffer.h>
#include <iobase/iob_utils.h>

#include <ftd/ftd_core.h>
#include <reuse/lwq_messages.h>

#include <QXTypes/qx_classinfo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ctd_test_writer.h"

using namespace ctdtest;

namespace {

// The ticket of the tiled image inside a container written to `name`, filled by the plug-in.
IOB_TImageTicket Describe(const std::string& name, const std::vector<std::uint8_t>& bytes, QX_TInt32& result) {
  const std::string path = TmpDir() + "/" + name;
  FDB_FILE* f = OpenBytes(name, bytes);  // writes the file
  if (f) fdb_close(f);
  IOB_TImageTicket t;
  t.File = QX_TURL::FromLocalName(QX_TString(path.c_str()));
  t.SetFileInformation(t.File, IOB_GetFileInfo(t.File));
  t.InternalInfo.Set("version", QX_TAny(QX_TInt32{IOB_TImageTicket::kVersion}));
  IOB_TMemoryBuffer head(bytes.data() + 1024, 512, 0);  // the tiled image header
  CTD_TFTD plugin;
  result = plugin.ImageInfo(head, t, IOB_TImageTicket::kFullInfo, 0, 7);
  return t;
}

// The module start registers both exception families under their names and parents; each
// makes an instance of its own class.
TEST(CtdModule, ExceptionFamiliesAreRegistered) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_CTD_IMODULE__());
  const struct {
    const char* name;
    const char* parent;
  } classes[] = {{"CTD_EAcq", "ACQ_EProducer"},
                 {"CTD_EAcqCannotOpenCTDFile", "CTD_EAcq"},
                 {"CTD_EAcqNoAvailableMemory", "CTD_EAcq"},
                 {"CTD_EFTD", "FTD_EPlugin"},
                 {"CTD_EFTDCannotCloseCTDContext", "CTD_EFTD"},
                 {"CTD_EFTDCannotOpenCTDContext", "CTD_EFTD"},
                 {"CTD_EFTDInternal", "CTD_EFTD"},
                 {"CTD_EFTDUnknownImageOrientation", "CTD_EFTD"},
                 {"CTD_EFTDUnknownResolutionUnits", "CTD_EFTD"}};
  for (const auto& c : classes) {
    QX_TClassInfo* info = QX_TClassInfo::Find(c.name);
    ASSERT_NE(info, nullptr) << c.name;
    EXPECT_TRUE(info->IsInitialised()) << c.name;
    ASSERT_NE(info->GetParent(), nullptr) << c.name;
    EXPECT_STREQ(info->GetParent()->GetName(), c.parent);
    std::unique_ptr<QX_TObject> made(info->CreateInstance());
    ASSERT_NE(made, nullptr) << c.name;
    EXPECT_STREQ(made->GetClassName(), c.name);
  }
  EXPECT_THROW(throw CTD_EFTDInternal(), FTD_EPlugin);
}

TEST(CtdModule, RowsOfEveryReductionThroughThePipe) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_CTD_IMODULE__());
  for (int channels : {3, 1}) {
    const Written w = Write(22, 41, 8, channels, 11u + static_cast<unsigned>(channels));
    QX_TInt32 result = -1;
    const IOB_TImageTicket t = Describe("module.ctd", w.file, result);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(std::string(t.FileFormat.ToUTF8()), "CTD");
    EXPECT_EQ(std::string(t.ImageProcessor.ToUTF8()), "CTD_TFactory");
    EXPECT_EQ(t.ChannelEncoding, channels == 3 ? 10 : 6);
    EXPECT_EQ(t.NrRows, 22u);
    EXPECT_EQ(t.NrColumns, 41u);
    EXPECT_DOUBLE_EQ(t.HResolution, 300.0);

    // PPI 500 (none asked) reads full size, 72 half size, 20 quarter size.
    for (const auto& [ppi, reduction] : {std::pair<double, int>{0, 0}, {72, 1}, {20, 2}}) {
      ACQ_TPipeFactory pipes(std::make_unique<CTD_TFactory>(t), 1);
      ACQ_ProducerRequest request;
      ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
      request.interleaving = ACQ_cLineInterleaved;
      if (ppi > 0) request.parameters.Set("PPI", QX_TAny(QX_TDouble(ppi)));
      ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(request, 0, 0));
      auto* producer = dynamic_cast<CTD_TPixelDataTransfer*>(transfer);
      ASSERT_NE(producer, nullptr);
      EXPECT_EQ(producer->Reduction(), reduction);
      const std::uint32_t columns = transfer->ImageInfo()->columns, bandRows = (8 + (1u << reduction) - 1) >> reduction;
      const std::size_t rowBytes = (static_cast<std::size_t>(channels) * columns + 3) & ~std::size_t{3};
      ACQ_TBufferList* list = nullptr;
      std::uint32_t row = 0;
      for (; transfer->GetNext(list); ++row) {
        const std::vector<std::uint8_t>& tile = w.expected[reduction][row / bandRows];
        for (int p = 0; p < channels; ++p)
          for (std::uint32_t x = 0; x < columns; ++x)
            ASSERT_EQ((*list)[static_cast<QX_TUInt32>(p)][x],
                      tile[(row % bandRows) * rowBytes + x * static_cast<std::size_t>(channels) +
                           static_cast<std::size_t>(p)])
                << "reduction " << reduction << " row " << row << " plane " << p << " column " << x;
      }
      EXPECT_EQ(row, transfer->ImageInfo()->rows);
      delete list;
    }
  }
}

TEST(CtdModule, DamagedFiles) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_CTD_IMODULE__());
  Written w = Write(30, 50, 7, 3, 3);
  QX_TInt32 result = -1;
  // Not a tiled image: refused by its head.
  {
    IOB_TImageTicket t;
    std::vector<std::uint8_t> other(512, 0);
    IOB_TMemoryBuffer head(other.data(), 512, 0);
    CTD_TFTD plugin;
    EXPECT_EQ(plugin.ImageInfo(head, t, IOB_TImageTicket::kFullInfo, 0, 7), 1);
    EXPECT_EQ(plugin.ImageInfo(head, t, IOB_TImageTicket::kFullInfo, 1, 7), 4);
  }
  // A tile record whose data pass the end of the file: the directory is read, the rows end
  // with the module's error.
  std::vector<std::uint8_t> cut = w.file;
  Put32(cut, 512 * 3 + 8 + 8, 0x00FFFFFF);
  const IOB_TImageTicket t = Describe("cut.ctd", cut, result);
  ASSERT_EQ(result, 0);
  CTD_TFactory factory(t);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
  std::unique_ptr<ACQ_TPixelDataTransfer> transfer(factory.PixelData(request));
  ACQ_TBufferList* list = nullptr;
  EXPECT_THROW(
      {
        while (transfer->GetNext(list)) {
        }
      },
      CTD_EAcqCannotReadBand);
  delete list;
}

// A container that lies inside another file (an "embed" URL of its region): described and read
// from its region, rows as the writer laid them down; bytes after the region are not read.
TEST(CtdModule, ContainerInsideAnotherFile) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_CTD_IMODULE__());
  const Written w = Write(19, 33, 6, 3, 17);
  std::vector<std::uint8_t> outer(3000, 0xEE);
  const std::size_t at = outer.size();
  outer.insert(outer.end(), w.file.begin(), w.file.end());
  outer.insert(outer.end(), 700, 0xEE);
  const std::string path = TmpDir() + "/outer.bin";
  FDB_FILE* f = OpenBytes("outer.bin", outer);
  if (f) fdb_close(f);
  IOB_TImageTicket t;
  t.File = IOB_MakeEmbedURL(QX_TURL::FromLocalName(QX_TString(path.c_str())), static_cast<QX_TUInt32>(w.file.size()),
                            static_cast<QX_TUInt32>(at), 0);
  t.SetFileInformation(t.File, IOB_GetFileInfo(t.File));
  t.InternalInfo.Set("version", QX_TAny(QX_TInt32{IOB_TImageTicket::kVersion}));
  IOB_TMemoryBuffer head(outer.data() + at + 1024, 512, 0);  // the tiled image header
  CTD_TFTD plugin;
  ASSERT_EQ(plugin.ImageInfo(head, t, IOB_TImageTicket::kFullInfo, 0, 7), 0);
  EXPECT_EQ(t.NrRows, 19u);
  EXPECT_EQ(t.NrColumns, 33u);
  CTD_TFactory factory(t);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
  request.interleaving = ACQ_cPixelInterleaved;
  std::unique_ptr<ACQ_TPixelDataTransfer> transfer(factory.PixelData(request));
  ACQ_TBufferList* list = nullptr;
  const std::size_t rowBytes = (3 * std::size_t{33} + 3) & ~std::size_t{3};
  std::uint32_t row = 0;
  for (; transfer->GetNext(list); ++row) {
    const std::vector<std::uint8_t>& tile = w.expected[0][row / 6];
    for (std::size_t x = 0; x < 3 * std::size_t{33}; ++x)
      ASSERT_EQ((*list)[0][x], tile[(row % 6) * rowBytes + x]) << "row " << row << " byte " << x;
  }
  EXPECT_EQ(row, 19u);
  delete list;

  // The same region cut short: the container's tiles lie past it, so its rows are refused.
  IOB_TImageTicket cut = t;
  cut.File = IOB_MakeEmbedURL(QX_TURL::FromLocalName(QX_TString(path.c_str())), 1536, static_cast<QX_TUInt32>(at), 0);
  QX_TInt32 result = plugin.ImageInfo(head, cut, IOB_TImageTicket::kFullInfo, 0, 7);
  EXPECT_EQ(result, 1);
}

std::vector<std::string> g_logged;
void KeepLine(const char* line) { g_logged.emplace_back(line); }

// An image linked to a related document takes that document's type, rotation, real size (in
// inches) and offsets; resolutions follow from the sizes, and a stored resolution that neither
// of them confirms is logged and answered with 7, the ticket filled all the same.
TEST(CtdModule, SizesOfTheRelatedDocument) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_CTD_IMODULE__());
  const Written w = Write(30, 50, 8, 1, 5);  // 300 pixels per inch
  const std::string path = TmpDir() + "/related.ctd";
  if (FDB_FILE* f = OpenBytes("related.ctd", w.file)) fdb_close(f);
  IOB_TMemoryBuffer head(w.file.data() + 1024, 512, 0);

  struct Case {
    QX_TInt32 units;
    double v, h;
    QX_TInt32 linkType;
    QX_TInt32 result;
    double vres, hres, vsize;
    QX_TInt32 rotation;
  };
  const Case cases[] = {
      {1, 30 * 25.4 / 300, 50 * 25.4 / 300, 5, 0, 300, 300, 0.1, 3},  // millimetres, confirmed
      {0, 30, 50, 5, 0, 300, 300, 0.1, 3},                            // pixels at the stored resolution
      {2, 30 * 2.54 / 300, 50 * 2.54 / 150, 5, 0, 300, 150, 0.1, 3},  // one of the two confirms it
      {3, 0.2, 50.0 / 150, 5, 7, 150, 150, 0.2, 3},                   // neither: logged, 7
      {3, 0.2, 50.0 / 150, 2, 0, 300, 300, 0.1, 0},                   // an icon is no related document
      {3, 0, 0, 5, 0, 300, 300, 0.1, 0},                              // no size: the stored resolution
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "units " << c.units << " sizes " << c.v << " x " << c.h);
    IOB_TImageTicket document;
    document.FillLevel = IOB_TImageTicket::kFullInfo;
    document.MeasurementUnits = c.units;
    document.VRealSize = c.v;
    document.HRealSize = c.h;
    document.Rotation = 3;
    document.ExtendedInfoDict = std::make_unique<QX_TDict>();
    document.ExtendedInfoDict->Set("VReference", QX_TAny(QX_TDouble(0.25)));
    document.ExtendedInfoDict->Set("HReference", QX_TAny(QX_TDouble(0.5)));
    IOB_TImageProxy proxy;
    proxy.Tickets().Append(QX_TAny(static_cast<const QX_IPackable&>(document)));
    FTD_TLink link{0, &proxy, c.linkType};

    IOB_TImageTicket t;
    t.File = QX_TURL::FromLocalName(QX_TString(path.c_str()));
    t.SetFileInformation(t.File, IOB_GetFileInfo(t.File));
    t.InternalInfo.Set("version", QX_TAny(QX_TInt32{IOB_TImageTicket::kVersion}));
    t.SetFTDLink(reinterpret_cast<QX_IInterface*>(&link));
    g_logged.clear();
    const LWQ_TMessageSinks old = LWQ_SetMessageSinks({nullptr, &KeepLine, nullptr});
    CTD_TFTD plugin;
    const QX_TInt32 result = plugin.ImageInfo(head, t, IOB_TImageTicket::kFullInfo, 0, 7);
    LWQ_SetMessageSinks(old);
    t.RemoveFTDLink();
    EXPECT_EQ(result, c.result);
    const bool logged = std::any_of(g_logged.begin(), g_logged.end(), [](const std::string& line) {
      return line.find("Invalid Ppi value in CTD header.") != std::string::npos;
    });
    EXPECT_EQ(logged, c.result == 7);
    EXPECT_EQ(t.ImageType, c.linkType);
    EXPECT_EQ(t.RelatedIndex, 0);
    EXPECT_EQ(t.MeasurementUnits, 3);
    EXPECT_DOUBLE_EQ(t.VResolution, c.vres);
    EXPECT_DOUBLE_EQ(t.HResolution, c.hres);
    EXPECT_NEAR(t.VRealSize, c.vsize, 1e-9);
    EXPECT_EQ(t.Rotation, c.rotation);
    EXPECT_EQ(t.NrRows, 30u);
    const bool related = c.linkType != 2 && c.v > 0;
    ASSERT_TRUE(t.ExtendedInfoDict);
    EXPECT_EQ(t.ExtendedInfoDict->Find(QX_TString("VReference")) != nullptr, related);
    if (!related) continue;

    // The producer places the image at the related document's offsets.
    CTD_TFactory factory(t);
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
    std::unique_ptr<ACQ_TPixelDataTransfer> transfer(factory.PixelData(request));
    EXPECT_DOUBLE_EQ(transfer->ImageInfo()->voffset, 0.25);
    EXPECT_DOUBLE_EQ(transfer->ImageInfo()->hoffset, 0.5);
  }
}

}  // namespace

// A ticket that held another image's description: what the tiled image does not set is gone
// after the description, what identifies the file stays.
TEST(CtdModule, DescriptionStartsFromAClearedTicket) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_CTD_IMODULE__());
  Written w = Write(30, 50, 7, 3, 3);
  const std::string name = "stale.ctd";
  const std::string path = TmpDir() + "/" + name;
  FDB_FILE* f = OpenBytes(name, w.file);
  if (f) fdb_close(f);
  IOB_TImageTicket t;
  t.File = QX_TURL::FromLocalName(QX_TString(path.c_str()));
  t.SetFileInformation(t.File, IOB_GetFileInfo(t.File));
  t.InternalInfo.Set("version", QX_TAny(QX_TInt32{IOB_TImageTicket::kVersion}));
  t.FillLevel = IOB_TImageTicket::kFullInfo;  // a full description of another image
  t.AlphaPlane = 1;
  t.MarginTop = 7;
  t.ImageSubtype = 99;
  t.ExtendedInfoDict = std::make_unique<QX_TDict>();
  t.ExtendedInfoDict->Set("StaleKey", QX_TAny(QX_TInt32{1}));
  IOB_TMemoryBuffer head(w.file.data() + 1024, 512, 0);
  CTD_TFTD plugin;
  ASSERT_EQ(plugin.ImageInfo(head, t, IOB_TImageTicket::kFullInfo, 0, 7), 0);
  EXPECT_EQ(t.AlphaPlane, 0);
  EXPECT_EQ(t.MarginTop, 0);
  EXPECT_NE(t.ImageSubtype, 99);
  EXPECT_TRUE(!t.ExtendedInfoDict || !t.ExtendedInfoDict->Find(QX_TString("StaleKey")));
  EXPECT_EQ(t.File.GetPath(), QX_TURL::FromLocalName(QX_TString(path.c_str())).GetPath());
  EXPECT_EQ(t.FileFormat, QX_TString("CTD"));
}

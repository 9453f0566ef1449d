// The LPCT module on files the CT consumer writes and on files made by hand: detection tells
// CT, LP, LC, SLC and GRO files apart (what libmagic calls "data" and is no native raster is
// refused), tickets describe them, and the producer delivers the pixels the writer laid down,
// equal to libtiff's; damaged files end in the module's exceptions, never a crash.
#include <lpct/lpct.h>

#include <acquire/acq_pipe.h>
#include <acqv3/acqv3_proxy.h>
#include <ctconsumer/acq_ct_consumer.h>
#include <ftd/ftd_core.h>
#include <iobase/iob_buffer.h>
#include <iobase/iob_typedefs.h>
#include <iobase/iob_utils.h>
#include <tiff/tiff_acq.h>

#include <QXTypes/qx_tdatastream.h>
#include <gtest/gtest.h>
#include <reuse/pfs.h>
#include <ioglue/iog_exceptions.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "libgro/ctlp.h"
#include "libgro/gro_ctable.h"
#include "libgro/grofio.h"
#include "reuse/lwq_messages.h"
#include "tiff_test_util.h"

using namespace tifftest;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Lpct : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_LPCT_IMODULE__());
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_LPCT_IMODULE__());
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__());
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQ_CT_CONSUMER__());
    ACQV3_init();
  }
};

std::string Dir() {
  const std::string d = TmpDir() + "/lpct";
  std::filesystem::create_directories(d);
  return d;
}
QX_TURL Url(const std::string& p) { return QX_TURL::FromLocalName(QX_TString(p.c_str())); }

std::string WriteFile(const std::string& name, const Bytes& b) {
  const std::string path = Dir() + "/" + name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return path;
}
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A bare native header of the kind's first code.
Bytes Header(const char* code, std::size_t size = 512) {
  Bytes h(size, 0);
  h[0] = static_cast<std::uint8_t>(code[0]);
  h[1] = static_cast<std::uint8_t>(code[1]);
  return h;
}

std::string MimeType(const std::string& path) {
  std::string out;
  if (FILE* p = ::popen(("file -b '" + path + "'").c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

IOB_TImageTicket Detect(const std::string& path, QX_TInt32 level = IOB_TImageTicket::kFullInfo) {
  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, Url(path), level, 7);
  return proxy.GetCurrentTicket();
}

// A file through a pipe factory and the CT consumer.
void Consume(const std::string& from, const std::string& to) {
  ACQV3_PROXY* proxy = Quor::FillImageProxy(from.c_str());
  ASSERT_NE(proxy, nullptr);
  ACQ_TPipeFactory pipes(proxy->proxy.GetCurrentTicket(), 1);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
  request.interleaving = ACQ_cLineInterleaved;
  pipes.CreatePixelData(request, 1, 3);
  {
    ACQ_TCTConsumer consumer(Url(to), true);
    consumer.AddPipe(pipes, 18, QX_TString("made by the consumer"));
  }
  ACQV3_proxy_free(proxy);
}

// Every row of the file's pixel data through the LPCT producer, planes after each other.
Bytes PullAll(const std::string& path, std::uint32_t& planes) {
  const IOB_TImageTicket t = Detect(path);
  // Damaged headers may claim huge rows that decode from a few bytes: not pulled here.
  if (std::uint64_t{t.NrRows} * t.NrColumns > (1u << 22)) IOG_RAISE(LPCT_EAcqCannotOpenCTContext());
  ACQ_TPipeFactory pipes(t, 1);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
  request.compression = ACQ_cNoCompress;
  request.interleaving = ACQ_cLineInterleaved;
  ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(request, 0, 0));
  planes = transfer->PlaneInfo()->Count();
  const std::uint32_t columns = transfer->ImageInfo()->columns;
  const std::uint32_t bytes = transfer->PlaneInfo()->operator[](0).nrbits == 1 ? (columns + 7) / 8 : columns;
  Bytes out;
  struct Owned {
    ACQ_TBufferList* list = nullptr;
    ~Owned() { delete list; }
  } held;
  while (transfer->GetNext(held.list) == 1)
    for (std::uint32_t p = 0; p < planes; ++p) out.insert(out.end(), (*held.list)[p], (*held.list)[p] + bytes);
  return out;
}

std::string SpotTiff(const std::string& name, Image& img) {
  img = MakeImage(33, 21, 6, 8, 5, 3);
  img.inkNames = std::string("Cyan\0Magenta\0Yellow\0Black\0Spot A\0Spot B\0", 40);
  const std::string path = Dir() + "/" + name;
  EXPECT_TRUE(WriteTiff(path, img, 5));
  return path;
}

// The Done-when road: a CMYK TIFF with two spot channels written as CT by the consumer is
// detected as a six-ink CT with the same image information, and its pixels come back through
// the LPCT producer equal to libtiff's.
TEST_F(Lpct, ConsumerWrittenCTIsDetectedAndReadBack) {
  Image img;
  const std::string tif = SpotTiff("spots.tif", img);
  Image ref;
  ASSERT_TRUE(ReadWithLibtiff(tif, ref));
  const std::string ct = Dir() + "/spots.ct";
  Consume(tif, ct);
  const IOB_TImageTicket source = Detect(tif);
  const IOB_TImageTicket t = Detect(ct);
  EXPECT_EQ(std::string(t.FileFormat.ToUTF8()), "QX_CT");
  EXPECT_EQ(std::string(t.FileFormatVersion.ToUTF8()), "3");
  EXPECT_EQ(std::string(t.ImageProcessor.ToUTF8()), "LPCT_TFactory");
  EXPECT_EQ(t.ImageSubtype, 1);
  EXPECT_EQ(t.ChannelEncoding, 16);
  EXPECT_EQ(t.NrInks, 6);
  EXPECT_EQ(t.NrRows, 21u);
  EXPECT_EQ(t.NrColumns, 33u);
  // The consumer writes 25400 units per inch, which detection reads as millimetres of 1000.
  EXPECT_EQ(t.MeasurementUnits, 1);
  EXPECT_NEAR(t.HResolution, 300.0 / 25.4, 0.01);
  EXPECT_NEAR(t.VRealSize, source.VRealSize * 25.4, 1e-2);
  EXPECT_NEAR(t.HRealSize, source.HRealSize * 25.4, 1e-2);
  const QX_TAny* names = t.ExtendedInfoDict->Find("Ink.Names");
  ASSERT_NE(names, nullptr);
  const auto* a = static_cast<const QX_TArray*>(names->DynamicCast("QX_TArray"));
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->GetCount(), 6);
  EXPECT_EQ(std::string(static_cast<const QX_TString*>((*a)[0].DynamicCast("QX_TString"))->ToUTF8()), "cyan");
  EXPECT_EQ(std::string(static_cast<const QX_TString*>((*a)[4].DynamicCast("QX_TString"))->ToUTF8()), "Spot A");
  const QX_TAny* description = t.ExtendedInfoDict->Find("ImgDescription");
  ASSERT_NE(description, nullptr);

  EXPECT_EQ(Quor::ACQ_IsReadable(ct.c_str()), 1);
  std::uint32_t planes = 0;
  const Bytes pixels = PullAll(ct, planes);
  ASSERT_EQ(planes, 6u);
  ASSERT_EQ(pixels.size(), std::size_t{33} * 21 * 6);
  for (std::uint32_t y = 0; y < 21; ++y)
    for (std::uint32_t x = 0; x < 33; ++x)
      for (std::uint32_t p = 0; p < 6; ++p)
        ASSERT_EQ(pixels[(std::size_t{y} * 6 + p) * 33 + x], ref.rows[(std::size_t{y} * 33 + x) * 6 + p])
            << y << "," << x;
}

// The producer reads the image's header, data block and tables, not the whole file: a CT
// followed by a tail of 3 GiB (a sparse file, no disk used) gives the same rows as without it.
TEST_F(Lpct, ACTIsReadWhereItsDataIsNotWhole) {
  Image img;
  const std::string tif = SpotTiff("tail.tif", img);
  const std::string ct = Dir() + "/tail.ct";
  Consume(tif, ct);
  std::uint32_t planes = 0;
  const Bytes pixels = PullAll(ct, planes);
  ASSERT_EQ(pixels.size(), std::size_t{33} * 21 * 6);
  std::error_code ec;
  std::filesystem::resize_file(ct, std::uintmax_t{3} << 30, ec);
  ASSERT_FALSE(ec) << ec.message();
  std::uint32_t again = 0;
  EXPECT_EQ(PullAll(ct, again), pixels);
  EXPECT_EQ(again, planes);
  std::filesystem::remove(ct);
}

// An image the detector reaches through another ticket (the icon, preview or mask of a file)
// takes what that ticket says: its index, what the image is to it, the parent's rotation and,
// for an icon, the parent's whole size, units and reference point at the icon's own pixel
// count. Such an image opens no directory of its own, so a file whose directory names the
// file itself ends after one level.
TEST_F(Lpct, LinkedImagesFollowTheTicketTheyBelongTo) {
  Image img;
  const std::string tif = SpotTiff("linked.tif", img);
  const std::string written = Dir() + "/linked.ct";
  Consume(tif, written);
  Bytes file = ReadFile(written);
  ASSERT_GT(file.size(), 512u);
  // Rotated by 180 degrees, and one directory entry: an icon that is the whole file again.
  const std::uint32_t dir = static_cast<std::uint32_t>(file.size());
  file.resize(dir + 32, 0);
  Put16(file, 8, (file[8] | file[9] << 8) | 0x2000);
  Put16(file, 12, 1);
  Put32(file, 92, dir);
  Put16(file, dir, 1);
  Put16(file, dir + 2, 0x3149);
  Put32(file, dir + 8, dir + 32);
  Put32(file, dir + 12, static_cast<std::uint32_t>(-static_cast<std::int64_t>(dir)));
  const std::string path = WriteFile("linked-dir.ct", file);

  IOB_TImageTicket parent;
  parent.FillLevel = IOB_TImageTicket::kFullInfo;
  parent.MeasurementUnits = 3;
  parent.VRealSize = 10, parent.HRealSize = 20;
  parent.MarginTop = 1, parent.MarginBottom = 2, parent.MarginLeft = 0.5, parent.MarginRight = 0.5;
  parent.Rotation = 3;
  parent.ExtendedInfoDict = std::make_unique<QX_TDict>();
  parent.ExtendedInfoDict->Set("HReference", QX_TAny(QX_TDouble(0.5)));
  parent.ExtendedInfoDict->Set("VReference", QX_TAny(QX_TDouble(0.25)));
  IOB_TImageTicket bare = parent;
  bare.ExtendedInfoDict = std::make_unique<QX_TDict>();
  IOB_TImageProxy withReference, withoutReference;
  withReference.Tickets().Append(QX_TAny(static_cast<const QX_IPackable&>(parent)));
  withoutReference.Tickets().Append(QX_TAny(static_cast<const QX_IPackable&>(bare)));

  const auto info = [&](FTD_TLink* link, QX_TInt32 position, IOB_TImageTicket& t) {
    IOB_TMemoryBuffer buffer(file.data(), static_cast<QX_TUInt32>(file.size()), 0);
    LPCT_TContextFTD detector;
    std::unique_ptr<FTD_IContextPlugin> context(
        detector.CreateContextPlugin(Url(path), buffer, IOB_TImageTicket::kFullInfo, 31, QX_TList()));
    EXPECT_NE(context, nullptr);
    if (!context) return -1;
    t.File = Url(path);
    t.SetFileInformation(t.File, IOB_GetFileInfo(t.File));
    if (link) t.SetFTDLink(reinterpret_cast<QX_IInterface*>(link));
    const QX_TInt32 result = context->ImageInfo(t, position);
    t.RemoveFTDLink();
    return result;
  };
  const auto reference = [](const IOB_TImageTicket& t, const char* key) {
    const QX_TAny* v = t.ExtendedInfoDict ? t.ExtendedInfoDict->Find(key) : nullptr;
    const auto* d = v ? static_cast<const QX_TDouble*>(v->DynamicCast("QX_TDouble")) : nullptr;
    return d ? static_cast<double>(*d) : -1.0;
  };

  IOB_TImageTicket own;
  ASSERT_EQ(info(nullptr, 0, own), 0);
  EXPECT_EQ(own.RelatedIndex, -1);
  EXPECT_EQ(own.ImageType, 3);
  EXPECT_EQ(own.Rotation, 2);
  EXPECT_EQ(own.MeasurementUnits, 1);
  ASSERT_GT(own.VRealSize, 0);

  struct Case {
    const char* what;
    FTD_TLink link;
    QX_TInt32 rotation, type, units;
    double vsize, hsize, href, vref;
  };
  const Case cases[] = {
      {"icon", {0, &withReference, 2}, 0, 2, 3, 13, 21, 0.5, 0.25},
      {"icon of a parent without reference", {0, &withoutReference, 2}, 0, 2, 3, 13, 21, -1, -1},
      {"mask",
       {0, &withReference, 4},
       3,
       4,
       1,
       own.VRealSize,
       own.HRealSize,
       reference(own, "HReference"),
       reference(own, "VReference")},
      {"preview",
       {0, &withReference, 1},
       3,
       1,
       1,
       own.VRealSize,
       own.HRealSize,
       reference(own, "HReference"),
       reference(own, "VReference")},
      {"parent the proxy does not hold",
       {5, &withReference, 2},
       2,
       2,
       1,
       own.VRealSize,
       own.HRealSize,
       reference(own, "HReference"),
       reference(own, "VReference")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FTD_TLink link = c.link;
    IOB_TImageTicket t;
    ASSERT_EQ(info(&link, 0, t), 0);
    EXPECT_EQ(t.RelatedIndex, c.link.parentPosition);
    EXPECT_EQ(t.ImageType, c.type);
    EXPECT_EQ(t.Rotation, c.rotation);
    EXPECT_EQ(t.MeasurementUnits, c.units);
    EXPECT_DOUBLE_EQ(t.VRealSize, c.vsize);
    EXPECT_DOUBLE_EQ(t.HRealSize, c.hsize);
    EXPECT_DOUBLE_EQ(reference(t, "HReference"), c.href);
    EXPECT_DOUBLE_EQ(reference(t, "VReference"), c.vref);
    if (c.units == 3) {
      EXPECT_DOUBLE_EQ(t.VResolution, 21.0 / 13);
      EXPECT_DOUBLE_EQ(t.HResolution, 33.0 / 21);
    }
  }

  // The directory: opened for a file of its own, closed to an image reached through another.
  IOB_TImageTicket entry;
  EXPECT_NE(info(nullptr, 1, entry), 5);
  FTD_TLink icon{0, &withReference, 2};
  IOB_TImageTicket inner;
  EXPECT_EQ(info(&icon, 1, inner), 5);

  // Through the detection core: the file and its icon, which is the same image shown whole.
  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, Url(path), IOB_TImageTicket::kFullInfo, 7);
  ASSERT_EQ(proxy.Tickets().GetCount(), 2u);
  const IOB_TImageTicket* main = proxy.GetTicket(0);
  const IOB_TImageTicket* shown = proxy.GetTicket(1);
  ASSERT_TRUE(main && shown);
  EXPECT_EQ(main->Rotation, 2);
  EXPECT_EQ(shown->ImageType, 2);
  EXPECT_EQ(shown->RelatedIndex, 0);
  EXPECT_EQ(shown->Rotation, 0);
  EXPECT_DOUBLE_EQ(shown->VRealSize, main->VRealSize);
  EXPECT_DOUBLE_EQ(shown->HRealSize, main->HRealSize);
}

// An LP bitmap written by the kernel's CT/LP library and a bi-level TIFF written as LP by the
// consumer: both detected as LP bitmaps, their rows delivered bit for bit.
TEST_F(Lpct, LPBitmapsRoundTrip) {
  Image img = MakeImage(53, 19, 1, 1, 0, 9);
  const std::string tif = Dir() + "/bits.tif";
  ASSERT_TRUE(WriteTiff(tif, img));
  Image ref;
  ASSERT_TRUE(ReadWithLibtiff(tif, ref));
  const std::string lp = Dir() + "/bits.lp";
  Consume(tif, lp);
  const IOB_TImageTicket t = Detect(lp);
  EXPECT_EQ(std::string(t.FileFormat.ToUTF8()), "QX_LP");
  EXPECT_EQ(t.ChannelEncoding, 1);
  EXPECT_EQ(t.NrRows, 19u);
  EXPECT_EQ(t.NrColumns, 53u);
  std::uint32_t planes = 0;
  const Bytes bits = PullAll(lp, planes);
  ASSERT_EQ(bits.size(), std::size_t{19} * 7);
  // Min-is-white: a set bit is ink in both.
  for (std::uint32_t y = 0; y < 19; ++y)
    for (std::uint32_t x = 0; x < 53; ++x) {
      const bool ours = (bits[y * 7 + x / 8] >> (7 - x % 8)) & 1, theirs = (ref.rows[y * 7 + x / 8] >> (7 - x % 8)) & 1;
      ASSERT_EQ(ours, theirs) << y << "," << x;
    }
}

// Hand-made headers of every kind: told apart, described, and the 0x12345678 marker and "J1"
// match no rule; junk that libmagic calls "data" is refused.
TEST_F(Lpct, DetectionTellsTheFamilyApart) {
  Bytes lc = Header("G1");
  Put16(lc, 2, 1);
  Put32(lc, 16, 25400);
  Put32(lc, 24, 50800);
  Put32(lc, 28, 25400);
  Put32(lc, 68, 512);
  Bytes slc = Header("K1", 40);
  Put32(slc, 8, 2540);
  Put32(slc, 12, 5080);
  Put32(slc, 16, 2540);
  Bytes gro = Header("F1");
  Put16(gro, 2, 5);
  Put16(gro, 14, 3);
  Put32(gro, 16, 2794);
  Put32(gro, 24, 2794 * 10);
  Put32(gro, 28, 2794 * 20);
  struct Case {
    const char* name;
    Bytes bytes;
    const char* format;
    QX_TInt32 subtype;
    const char* acquire;
  };
  const Case cases[] = {{"hand.lc", lc, "QX_LC", 3, "limited"},
                        {"hand.slc", slc, "QX_SLC", 3, "limited"},
                        {"hand.gro", gro, "GRO", 3, "none"}};
  for (const Case& c : cases) {
    const IOB_TImageTicket t = Detect(WriteFile(c.name, c.bytes));
    EXPECT_EQ(std::string(t.FileFormat.ToUTF8()), c.format) << c.name;
    EXPECT_EQ(t.ImageSubtype, c.subtype) << c.name;
    const QX_TAny* acquire = t.InternalInfo.Find("Acquire");
    ASSERT_NE(acquire, nullptr);
    EXPECT_EQ(std::string(static_cast<const QX_TString*>(acquire->DynamicCast("QX_TString"))->ToUTF8()), c.acquire);
  }
  // Through the bridge: a GRO file cannot be acquired (Acquire "none"), an LC only partly.
  EXPECT_EQ(Quor::ACQ_IsReadable((Dir() + "/hand.gro").c_str()), 0);
  // Units per inch 2794 are millimetres with 110 units each: 10 mm by 20 mm, three pages.
  const IOB_TImageTicket g = Detect(Dir() + "/hand.gro");
  EXPECT_EQ(g.MeasurementUnits, 1);
  EXPECT_DOUBLE_EQ(g.VRealSize, 2794.0 * 10 / 110);
  EXPECT_EQ(g.NrPages, 3);
  const QX_TAny* pages = g.ExtendedInfoDict->Find("GRX.Pages");
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(static_cast<const QX_TArray*>(pages->DynamicCast("QX_TArray"))->GetCount(), 3);
  // Flavours by generator identity and extension.
  Bytes gra = gro;
  Put16(gra, 6, 2);
  EXPECT_EQ(std::string(Detect(WriteFile("doc.grr", gra)).FileFormat.ToUTF8()), "GRR");
  EXPECT_EQ(std::string(Detect(WriteFile("doc.gro", gra)).FileFormat.ToUTF8()), "GRA");
  Put16(gra, 6, 10);
  EXPECT_EQ(std::string(Detect(WriteFile("doc.pla", gra)).FileFormat.ToUTF8()), "QX_PLA");
  EXPECT_EQ(std::string(Detect(WriteFile("doc2.gro", gra)).FileFormat.ToUTF8()), "GRS");
  // An SLC has no version; 2540 units per inch stay inches.
  const IOB_TImageTicket s = Detect(Dir() + "/hand.slc");
  EXPECT_TRUE(s.FileFormatVersion.IsEmpty());
  EXPECT_EQ(s.MeasurementUnits, 3);
  EXPECT_DOUBLE_EQ(s.VRealSize, 2.0);

  // A level-3 ticket has only the format entries.
  const IOB_TImageTicket l3 = Detect(WriteFile("level3.lc", lc), IOB_TImageTicket::kImageProcessor);
  EXPECT_EQ(std::string(l3.FileFormat.ToUTF8()), "QX_LC");
  EXPECT_EQ(l3.ImageSubtype, 0);

  Bytes marked = lc;
  marked[56] = 120, marked[57] = 86, marked[58] = 52, marked[59] = 18;
  EXPECT_ANY_THROW(Detect(WriteFile("marked.lc", marked)));
  EXPECT_ANY_THROW(Detect(WriteFile("tiled.bin", Header("J1"))));
  std::mt19937 rng(7);
  Bytes junk(700);
  for (auto& b : junk) b = static_cast<std::uint8_t>(rng());
  junk[0] = 0x00;
  const std::string junkPath = WriteFile("junk.bin", junk);
  EXPECT_EQ(MimeType(junkPath), "data");
  EXPECT_ANY_THROW(Detect(junkPath));

  LPCT_TContextFTD detector;
  std::string map = LPCT_TContextFTD::ExtensionMap();
  EXPECT_NE(map.find("QX_CT:ct,CT"), std::string::npos);
  IOB_TMemoryBuffer j1(reinterpret_cast<const QX_TUInt8*>("J1"), 2, 0);
  EXPECT_EQ(detector.CreateContextPlugin(Url(junkPath), j1, 6, 7, QX_TList()), nullptr);
}

// An old drawing (before version 6) lists its images in the image descriptor table; a table
// that reaches past the end of the file lists none, even when its first entry lies inside.
TEST_F(Lpct, OldDrawingsImageTableMustLieInsideTheFile) {
  Bytes gro = Header("F1");
  Put16(gro, GRO_Field::VERSION, 5);
  Put16(gro, GRO_Field::IMAGES, 1);
  const std::size_t dir = gro.size();
  gro.resize(dir + 32, 0);
  Put16(gro, dir, 1);
  Put16(gro, dir + 2, 0x3147);  // a linework entry
  Put32(gro, dir + 8, 32);
  Put32(gro, GRO_Field::IMGPTR, static_cast<std::uint32_t>(dir));
  const auto ask = [&](std::uint32_t tableLength, QX_TInt32 index, std::string* format) {
    Put32(gro, GRO_Field::IMGLEN, tableLength);
    const std::string path = WriteFile("old-dir.gro", gro);
    IOB_TMemoryBuffer buffer(gro.data(), static_cast<QX_TUInt32>(gro.size()), 0);
    LPCT_TContextFTD detector;
    std::unique_ptr<FTD_IContextPlugin> context(
        detector.CreateContextPlugin(Url(path), buffer, IOB_TImageTicket::kFileType, 31, QX_TList()));
    EXPECT_NE(context, nullptr);
    if (!context) return -1;
    IOB_TImageTicket t;
    t.File = Url(path);
    const QX_TInt32 result = context->ImageInfo(t, index);
    if (format) *format = t.FileFormat.ToUTF8();
    return result;
  };
  std::string format;
  EXPECT_EQ(ask(32, 1, &format), 0);
  EXPECT_EQ(format, "QX_LC");
  EXPECT_EQ(ask(32, 2, nullptr), 4);
  EXPECT_EQ(ask(4096, 1, nullptr), 4);
}

// The geometry step: rotated CT, units and references, as the header gives them.
TEST_F(Lpct, CTGeometryAndAdministrativeBlock) {
  Bytes ct = Header("I1");
  Put16(ct, 2, 3);
  Put16(ct, 8, 0x1000);  // a quarter turn
  Put32(ct, 16, 1000);
  Put32(ct, 24, 1000);
  Put32(ct, 28, 2000);
  Put32(ct, 32, 100);
  Put32(ct, 36, 200);
  Put32(ct, 40, 1);
  const std::string admin = "A:1\nB=2\nlast line";
  Put32(ct, 104, static_cast<std::uint32_t>(admin.size()));
  Put32(ct, 108, 512);
  ct.insert(ct.end(), admin.begin(), admin.end());
  // Rows of one plane: 100 records "02 00 00"-like empty rows, so the data fit the header.
  Put32(ct, 68, static_cast<std::uint32_t>(ct.size()));
  Bytes rows;
  for (int r = 0; r < 100; ++r) {
    rows.push_back(2);
    rows.push_back(0);
    rows.push_back(0);
  }
  Put32(ct, 64, static_cast<std::uint32_t>(rows.size()));
  ct.insert(ct.end(), rows.begin(), rows.end());
  const IOB_TImageTicket t = Detect(WriteFile("rotated.ct", ct));
  EXPECT_EQ(t.Rotation, 1);
  EXPECT_DOUBLE_EQ(t.VRealSize, 2);
  EXPECT_DOUBLE_EQ(t.HRealSize, 1);
  EXPECT_DOUBLE_EQ(t.VResolution, 50);
  EXPECT_DOUBLE_EQ(t.HResolution, 200);
  const QX_TAny* vref = t.ExtendedInfoDict->Find("VReference");
  ASSERT_NE(vref, nullptr);
  EXPECT_DOUBLE_EQ(*static_cast<const QX_TDouble*>(vref->DynamicCast("QX_TDouble")), 1.0);
  const QX_TAny* block = t.ExtendedInfoDict->Find("GRX.AdminData");
  ASSERT_NE(block, nullptr);
  const auto* d = static_cast<const QX_TDict*>(block->DynamicCast("QX_TDict"));
  ASSERT_NE(d, nullptr);
  EXPECT_NE(d->Find("A"), nullptr);
  EXPECT_NE(d->Find("B"), nullptr);
  EXPECT_NE(d->Find("__ERROR_OCURRED__"), nullptr);
}

// Damaged files: every cut of a good CT and LP, and random corruptions, end in a refusal or
// in the module's exceptions; nothing reads outside the file.
TEST_F(Lpct, HostileFilesAreRefusedCleanly) {
  Image img;
  const std::string tif = SpotTiff("hostile.tif", img);
  const std::string ct = Dir() + "/hostile.ct";
  Consume(tif, ct);
  const Bytes good = ReadFile(ct);
  ASSERT_GT(good.size(), 600u);
  std::mt19937 rng(42);
  int refused = 0, read = 0;
  auto attempt = [&](const Bytes& bytes) {
    const std::string path = WriteFile("damaged.ct", bytes);
    try {
      std::uint32_t planes = 0;
      PullAll(path, planes);
      ++read;
    } catch (const QX_EException&) {
      ++refused;
    }
  };
  for (std::size_t cut : {std::size_t{1}, std::size_t{40}, std::size_t{511}, std::size_t{512}, std::size_t{700},
                          good.size() / 2, good.size() - 1})
    attempt(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
  for (int i = 0; i < 150; ++i) {
    Bytes bad = good;
    const int hits = 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < hits; ++k) {
      const std::size_t at = rng() % (i % 2 ? 512 : bad.size());
      bad[at] = static_cast<std::uint8_t>(rng());
    }
    attempt(bad);
  }
  EXPECT_GT(refused, 0);
  EXPECT_EQ(refused + read, 157);

  // Fields pointing past the file: a data block beyond it, an ink table beyond it.
  Bytes far = good;
  Put32(far, 64, 0x7FFFFFF0);
  EXPECT_THROW(
      {
        std::uint32_t planes = 0;
        PullAll(WriteFile("far.ct", far), planes);
      },
      QX_EException);
  Bytes inks = good;
  Put32(inks, 76, 0xFFFFFF00);
  const IOB_TImageTicket t = Detect(WriteFile("inks.ct", inks));
  EXPECT_EQ(t.ExtendedInfoDict->Find("Ink.Names"), nullptr);
}

// The detection core may run a context of the family as a reader of its lock only up to the
// image processor; the detector itself always runs alone.
TEST_F(Lpct, ContextsRunBesideOtherReadersOnlyUpToTheImageProcessor) {
  LPCT_TContextFTD detector{QX_TString()};
  QX_TList plugins;
  for (const char* code : {"I1", "H1", "G1", "K1", "F1"}) {
    const Bytes head = Header(code);
    IOB_TMemoryRef buffer(static_cast<QX_TUInt32>(head.size()), head.data());
    std::unique_ptr<FTD_IContextPlugin> context(
        detector.CreateContextPlugin(QX_TURL(), buffer, IOB_TImageTicket::kFullInfo, 7, plugins));
    ASSERT_NE(context, nullptr) << code;
    for (QX_TInt32 level = 0; level <= 6; ++level)
      EXPECT_EQ(context->IsShareable(level), level >= 1 && level <= 3) << code << " " << level;
  }
  for (QX_TInt32 level = 0; level <= 6; ++level) EXPECT_FALSE(detector.IsShareable(level)) << level;
}

// A directory entry of internal data (kind 5) is described only when the selection asks for
// internal images (bit 8), a tiled CT entry's as well; a tiled CT entry of another kind always is.
TEST_F(Lpct, InternalDirectoryEntriesFollowTheSelection) {
  LPCT_TContextFTD detector{QX_TString()};
  QX_TList plugins;
  for (const std::uint32_t kind : {5u, 0u}) {
    Bytes file = Header("I1", 512 + 32 + 64);
    Put16(file, GRO_Field::IMAGES, 1);
    Put32(file, GRO_Field::IMGPTR, 512);
    Put16(file, 512, kind);
    Put16(file, 514, 0x314A);  // "J1"
    Put32(file, 520, 64);      // length
    Put32(file, 524, 32);      // position from the directory
    file[544] = 'J';
    file[545] = '1';
    for (const QX_TInt32 mask : {7, 15}) {
      IOB_TMemoryRef buffer(static_cast<QX_TUInt32>(file.size()), file.data());
      std::unique_ptr<FTD_IContextPlugin> context(
          detector.CreateContextPlugin(QX_TURL(), buffer, IOB_TImageTicket::kFullInfo, mask, plugins));
      ASSERT_NE(context, nullptr);
      IOB_TImageTicket t;
      const QX_TInt32 result = context->ImageInfo(t, 1);
      EXPECT_EQ(result, kind == 5 && mask == 7 ? 5 : 6) << kind << " " << mask;
    }
  }
}

// Display colours of short ink records (an LP file of version 1): black ones are named by their
// place, the fourth and later stay without a name but are display colours all the same; the ink
// codes are unsigned.
TEST_F(Lpct, ShortDisplayRecordsAreNamedByTheirPlace) {
  Bytes b = Header("H1");
  Put16(b, GRO_Field::VERSION, 1);
  Put16(b, GRO_Field::LEVEL, 1);
  Put16(b, GRO_Field::CTABS, 1);
  Put32(b, GRO_Field::GUPI, 1000);
  Put32(b, GRO_Field::VSIZE, 1000);
  Put32(b, GRO_Field::HSIZE, 1000);
  Put32(b, GRO_Field::NROWS, 1);
  Put32(b, GRO_Field::NCOLS, 8);
  Put32(b, GRO_Field::COLORS, 4);
  Put32(b, GRO_Field::DATAPTR, 512);
  Bytes table(4 + 4 * 12, 0);
  Put16(table, 0, 4);
  Put16(table, 2, 4);
  for (std::size_t j = 0; j < 4; ++j) {
    table[4 + 12 * j + 7] = 3;  // display colour, (0, 0, 0)
    Put32(table, 4 + 12 * j + 8, 10 + static_cast<std::uint32_t>(j));
  }
  Put32(b, GRO_Field::CTABPTR, static_cast<std::uint32_t>(b.size()));
  Put32(b, GRO_Field::CTABLEN, static_cast<std::uint32_t>(table.size()));
  b.insert(b.end(), table.begin(), table.end());
  const IOB_TImageTicket t = Detect(WriteFile("display.lp", b));
  ASSERT_TRUE(t.ExtendedInfoDict);
  const auto array = [&](const char* key) {
    const QX_TAny* v = t.ExtendedInfoDict->Find(key);
    return v ? static_cast<const QX_TArray*>(v->DynamicCast("QX_TArray")) : nullptr;
  };
  const QX_TArray* names = array("Ink.Names");
  const QX_TArray* types = array("Ink.Types");
  const QX_TArray* codes = array("Ink.Codes");
  ASSERT_TRUE(names && types && codes);
  ASSERT_EQ(types->GetCount(), 4);
  static const char* const expected[3] = {"red", "green", "blue"};
  for (QX_TInt32 j = 0; j < 4; ++j) {
    EXPECT_EQ(std::string(static_cast<const QX_TString*>((*types)[j].DynamicCast("QX_TString"))->ToUTF8()), "display")
        << j;
    EXPECT_EQ((*codes)[j].GetUInt32(), 10u + static_cast<QX_TUInt32>(j));
    if (j < 3) {
      EXPECT_EQ(std::string(static_cast<const QX_TString*>((*names)[j].DynamicCast("QX_TString"))->ToUTF8()),
                expected[j]);
    }
  }
}

// A GRO context starts the path layer that resolves its external references (its debug level
// read from the environment), once per process.
TEST_F(Lpct, AGroContextStartsThePathLayer) {
  PFS_Exit();
  setenv("PFS_DEBUG", "3", 1);
  {
    LPCT_TContextFTD detector{QX_TString()};
    QX_TList plugins;
    const Bytes head = Header("F1");
    IOB_TMemoryRef buffer(static_cast<QX_TUInt32>(head.size()), head.data());
    std::unique_ptr<FTD_IContextPlugin> context(
        detector.CreateContextPlugin(QX_TURL(), buffer, IOB_TImageTicket::kFullInfo, 7, plugins));
    ASSERT_NE(context, nullptr);
  }
  unsetenv("PFS_DEBUG");
  EXPECT_EQ(PFS_debug_level(), 3);
  PFS_Exit();
}

// A row that does not decode is reported with the message's format text and, as data, the
// file's name, the row and the plane.
TEST_F(Lpct, ARowThatDoesNotDecodeIsReportedWithItsPlace) {
  Image img;
  const std::string tif = SpotTiff("short.tif", img);
  const std::string ct = Dir() + "/short.ct";
  Consume(tif, ct);
  Bytes cut = ReadFile(ct);
  cut[512] = 0x7F;  // row 0, plane 0 claims more bytes than a row of 33 samples takes
  const std::string path = WriteFile("short-data.ct", cut);
  try {
    std::uint32_t planes = 0;
    PullAll(path, planes);
    ADD_FAILURE() << "no exception";
  } catch (const LPCT_EAcqCorruptedImageData& e) {
    EXPECT_STREQ(e.GetMessage().ToUTF8(), "Corrupted image data - file = %s, row = %u, plane = %u");
    const auto* data = static_cast<const QX_TArray*>(e.GetData().DynamicCast("QX_TArray"));
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->GetCount(), 3);
    const auto* name = static_cast<const QX_TString*>((*data)[0].DynamicCast("QX_TString"));
    ASSERT_NE(name, nullptr);
    EXPECT_NE(std::string(name->ToUTF8()).find("short-data.ct"), std::string::npos);
    EXPECT_EQ(ACQ_IntegerOf((*data)[1]), 0);
    EXPECT_EQ(ACQ_IntegerOf((*data)[2]), 0);
  }
}

// Transfers made here for the consumer: a grey image and its mask, and a clipping path.
class Grey : public ACQ_TPixelDataTransfer {
 public:
  Grey(QX_TInt32 producer, int seed) : seed(seed) {
    imageinfo = std::make_unique<ACQ_TImageInfo>();
    imageinfo->rows = 7;
    imageinfo->columns = 10;
    imageinfo->vrealsize = 0.07;
    imageinfo->hrealsize = 0.1;
    channelencoding = 7;
    planeinfo = std::make_unique<ACQ_TPlaneInfo>(1, 8, 8, 0, ACQ_cLineInterleaved, 0, 10, true);
    inkinfo = std::make_unique<ACQ_TInkInfo>(1, 8, 0, 255);
    paletteinfo = std::make_unique<ACQ_TPaletteInfo>(1, 0, false, true);
    nextregion = std::make_unique<ACQ_TRectangle>();
    datainfo.producertype = producer;
    datainfo.transfertype = ACQ_cLineByLine;
    datainfo.units = 3;
  }
  static QX_TUInt8 At(int seed, QX_TUInt32 r, QX_TUInt32 c) {
    return static_cast<QX_TUInt8>(seed * 40 + r * 9 + c * 13);
  }
  QX_TInt32 GetNext(ACQ_TBufferList*& list) override {
    if (nextregion->t >= 7) return 0;
    if (!list) list = NewBufferList(0);
    for (QX_TUInt32 c = 0; c < 10; ++c) (*list)[0][c] = At(seed, nextregion->t, c);
    ++nextregion->t;
    return 1;
  }
  int seed;
};

class Path : public ACQ_TLWMaskTransfer {
 public:
  explicit Path(std::vector<ACQ_TKnotRecord> k) : knots(std::move(k)) {
    datainfo.producertype = 3;
    datainfo.transfertype = ACQ_cKnotByKnot;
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

// A CMYK image whose inks share one gradation table: the consumer writes it behind the table of
// row offsets, and the CT transfer hands it over as the image's common table.
TEST_F(Lpct, GradationTablesComeBackWithTheInks) {
  class Cmyk : public ACQ_TPixelDataTransfer {
   public:
    Cmyk() {
      imageinfo = std::make_unique<ACQ_TImageInfo>();
      imageinfo->rows = 2;
      imageinfo->columns = 5;
      imageinfo->vrealsize = 0.02;
      imageinfo->hrealsize = 0.05;
      channelencoding = 11;
      planeinfo = std::make_unique<ACQ_TPlaneInfo>(4, 8, 8, 0, ACQ_cLineInterleaved, 0, 5, true);
      inkinfo = std::make_unique<ACQ_TInkInfo>(4, 8, 0, 255);
      inkinfo->SetProcessCMYK();
      inkinfo->gamma = std::make_unique<std::vector<QX_TUInt8>>(256);
      for (int i = 0; i < 256; ++i)
        (*inkinfo->gamma)[static_cast<std::size_t>(i)] = static_cast<QX_TUInt8>(255 - i / 3);
      paletteinfo = std::make_unique<ACQ_TPaletteInfo>(4, 0, false, true);
      nextregion = std::make_unique<ACQ_TRectangle>();
      datainfo.producertype = ACQ_cPixelDataProducer;
      datainfo.transfertype = ACQ_cLineByLine;
      datainfo.units = 3;
    }
    QX_TInt32 GetNext(ACQ_TBufferList*& list) override {
      if (nextregion->t >= 2) return 0;
      if (!list) list = NewBufferList(0);
      for (QX_TUInt32 p = 0; p < 4; ++p)
        for (QX_TUInt32 c = 0; c < 5; ++c) (*list)[p][c] = static_cast<QX_TUInt8>(p * 60 + c);
      ++nextregion->t;
      return 1;
    }
  } image;
  const std::string path = Dir() + "/gamma.ct";
  {
    ACQ_TCTConsumer c(Url(path), true);
    c.AddTransfer(image, 1, 18, QX_TString(""));
  }
  const IOB_TImageTicket t = Detect(path);
  EXPECT_EQ(t.ChannelEncoding, 11);
  const QX_TAny* has = t.ExtendedInfoDict->Find("GammaTable");
  ASSERT_NE(has, nullptr);
  ACQ_TPipeFactory pipes(t, 1);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
  ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(request, 0, 0));
  const ACQ_TInkInfo* inks = transfer->InkInfo();
  ASSERT_NE(inks->gamma, nullptr);
  ASSERT_EQ(inks->gamma->size(), 256u);
  for (int i = 0; i < 256; ++i) ASSERT_EQ((*inks->gamma)[static_cast<std::size_t>(i)], 255 - i / 3) << i;
}

// A CT with a pixel mask and a clipping path written by the consumer: detection lists the masks,
// the pipe delivers the mask's rows and the path's knots as they were given.
TEST_F(Lpct, MasksOfAWrittenFileComeBackThroughThePipe) {
  const std::string path = Dir() + "/masked.ct";
  Grey image(ACQ_cPixelDataProducer, 1), mask(ACQ_cPixelMaskProducer, 2);
  const std::vector<ACQ_TKnotRecord> knots = {
      {1, 1.0, 0.5, 0, 0, 0, 0}, {3, 1.0, 0.0, 0, 0, 0, 0}, {5, 0.5, 0.0, 0.25, 0.25, 0.0, 0.5}, {2, 0, 0, 0, 0, 0, 0}};
  Path clip(knots);
  {
    ACQ_TCTConsumer c(Url(path), true);
    c.AddTransfer(image, 1, 18, QX_TString(""));
    c.AddPixelMask(mask, 18, QX_TString(""));
    c.AddLWMask(clip, true, 18, QX_TString(""));
  }
  const IOB_TImageTicket t = Detect(path);
  ASSERT_TRUE(t.ExtendedInfoDict != nullptr);
  ASSERT_NE(t.ExtendedInfoDict->Find("PixelMasks"), nullptr);
  ASSERT_NE(t.ExtendedInfoDict->Find("LWMasks"), nullptr);
  const QX_TAny* clipId = t.ExtendedInfoDict->Find("LWMasks.ClipID");
  ASSERT_NE(clipId, nullptr);
  EXPECT_EQ(ACQ_IntegerOf(*clipId), 0);

  ACQ_TPipeFactory pipes(t, 4);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelMaskFlags(), 0);
  request.interleaving = ACQ_cLineInterleaved;
  ACQ_TDataTransfer* m = pipes.GetPipe(pipes.CreatePixelMask(request, 0, 4));
  ACQ_TBufferList* list = nullptr;
  for (QX_TUInt32 r = 0; r < 7; ++r) {
    ASSERT_EQ(m->GetNext(list), 1);
    for (QX_TUInt32 c = 0; c < 10; ++c) ASSERT_EQ((*list)[0][c], Grey::At(2, r, c)) << r << "," << c;
  }
  EXPECT_EQ(m->GetNext(list), 0);
  delete list;

  ACQ_LWMaskRequest lw;
  ACQ_InitLWMaskRequest(lw, pipes.GetFactory()->LWMaskFlags());
  auto* knotsOut = dynamic_cast<ACQ_TLWMaskTransfer*>(pipes.GetPipe(pipes.CreateLWMask(lw, 5)));
  ASSERT_NE(knotsOut, nullptr);
  ACQ_TKnotRecord k;
  // The consumer's pages record ahead of the path comes as a knot of kind 0.
  ASSERT_EQ(knotsOut->GetNext(k), 1);
  EXPECT_EQ(k.kind, 0);
  const int kinds[] = {1, 4, 6, 2};
  for (std::size_t i = 0; i < knots.size(); ++i) {
    ASSERT_EQ(knotsOut->GetNext(k), 1) << i;
    EXPECT_EQ(k.kind, kinds[i]) << i;
    EXPECT_NEAR(k.v1, knots[i].v1, 1e-4) << i;
    EXPECT_NEAR(k.h1, knots[i].h1, 1e-4) << i;
    EXPECT_NEAR(k.h3, knots[i].h3, 1e-4) << i;
  }
  EXPECT_EQ(knotsOut->GetNext(k), 0);
}

// Hand-made line-work records: every record is one knot per call; an empty record, a record of
// command 0 and one of an unknown command give knots of kind 0 (command 0 with its argument
// as the second coordinate), a lineto of six arguments three relative lines.
TEST_F(Lpct, EveryLineWorkRecordGivesAKnot) {
  // A clipping path written by the consumer, its records then replaced by these (the bytes left
  // over are 1s, text between records).
  const std::string path = Dir() + "/records.ct";
  Grey image(ACQ_cPixelDataProducer, 1);
  std::vector<ACQ_TKnotRecord> knots = {{1, 1.0, 0.5, 0, 0, 0, 0}};
  for (int i = 0; i < 8; ++i) knots.push_back({5, 0.5, 0.0, 0.25, 0.25, 0.0, 0.5});
  knots.push_back({2, 0, 0, 0, 0, 0, 0});
  Path clip(knots);
  {
    ACQ_TCTConsumer c(Url(path), true);
    c.AddTransfer(image, 1, 18, QX_TString(""));
    c.AddLWMask(clip, true, 18, QX_TString(""));
  }
  Bytes b = ReadFile(path);
  const auto I32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24));
  };
  const std::size_t table = I32(92);
  ASSERT_EQ(b[table + 2] | (b[table + 3] << 8), 0x3147);
  const std::size_t lc =
      static_cast<std::size_t>(static_cast<std::int64_t>(table) + static_cast<std::int32_t>(I32(table + 12)));
  Put32(b, lc + 16, 100);  // units per inch
  const std::size_t data = lc + I32(lc + 68), length = I32(lc + 64);
  const Bytes records = {
      0x12, 0x37, 10, 20,                    // moveto 10, 20
      0x00,                                  // an empty record
      0x11, 0x00, 50,                        // command 0 with one argument
      0x12, 0x4F, 1,  2,                     // an unknown command: its arguments skipped
      0x16, 0x39, 1,  1,  2, 2, 0x7F, 0x7D,  // lineto of three pairs (the last -1, -3)
      0x10, 0x38,                            // close
  };
  ASSERT_GE(length, records.size());
  ASSERT_LE(data + length, b.size());
  std::fill(b.begin() + static_cast<std::ptrdiff_t>(data), b.begin() + static_cast<std::ptrdiff_t>(data + length), 1);
  std::copy(records.begin(), records.end(), b.begin() + static_cast<std::ptrdiff_t>(data));
  const IOB_TImageTicket t = Detect(WriteFile("records-patched.ct", b));
  LPCT_TFactory factory(t);
  ASSERT_GE(factory.LWMaskFlags().number, 1u);
  std::unique_ptr<ACQ_TLWMaskTransfer> mask(factory.ClippingMask(0));
  struct Want {
    int kind;
    double v1, h1;
  };
  const Want want[] = {{1, 0.1, 0.2},   {0, 0, 0},       {0, 0, 0.5},     {0, 0, 0},
                       {4, 0.11, 0.21}, {4, 0.13, 0.23}, {4, 0.12, 0.20}, {2, 0, 0}};
  ACQ_TKnotRecord k;
  for (std::size_t i = 0; i < std::size(want); ++i) {
    ASSERT_EQ(mask->GetNext(k), 1) << i;
    EXPECT_EQ(k.kind, want[i].kind) << i;
    EXPECT_NEAR(k.v1, want[i].v1, 1e-9) << i;
    EXPECT_NEAR(k.h1, want[i].h1, 1e-9) << i;
  }
  EXPECT_EQ(mask->GetNext(k), 0);
}

// A pixel-mask row that does not decode is reported with its place, not taken as delivered:
// a broken mask would otherwise clip the image with whatever the buffer held.
TEST_F(Lpct, APixelMaskRowThatDoesNotDecodeIsReported) {
  const std::string path = Dir() + "/masked-broken.ct";
  Grey image(ACQ_cPixelDataProducer, 1), mask(ACQ_cPixelMaskProducer, 2);
  {
    ACQ_TCTConsumer c(Url(path), true);
    c.AddTransfer(image, 1, 18, QX_TString(""));
    c.AddPixelMask(mask, 18, QX_TString(""));
  }
  const IOB_TImageTicket t = Detect(path);
  const QX_TList masks = IOB_TicketList(t, "PixelMasks");
  ASSERT_EQ(masks.GetCount(), 1u);
  IOB_TImageTicket maskTicket(t, IOB_TImageTicket::kFullInfo);
  maskTicket.Refill(static_cast<QX_TInt32>(ACQ_IntegerOf(masks.GetAt(0))), IOB_TImageTicket::kFullInfo);
  std::unique_ptr<IOB_TTag> region(IOB_EmbeddedRegionOfURL(maskTicket.File));
  ASSERT_NE(region, nullptr);
  Bytes cut = ReadFile(path);
  const std::size_t at = static_cast<std::size_t>(region->Position());
  ASSERT_LT(at + 72, cut.size());
  std::int32_t dataptr = 0;
  std::memcpy(&dataptr, cut.data() + at + 68, 4);
  ASSERT_GT(dataptr, 0);
  ASSERT_LT(at + static_cast<std::size_t>(dataptr), cut.size());
  cut[at + static_cast<std::size_t>(dataptr)] = 0x7F;  // row 0 claims more than its 10 samples
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(cut.data()), static_cast<std::streamsize>(cut.size()));

  ACQ_TPipeFactory pipes(Detect(path), 4);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelMaskFlags(), 0);
  request.interleaving = ACQ_cLineInterleaved;
  ACQ_TDataTransfer* m = pipes.GetPipe(pipes.CreatePixelMask(request, 0, 4));
  ACQ_TBufferList* list = nullptr;
  try {
    m->GetNext(list);
    ADD_FAILURE() << "no exception";
  } catch (const LPCT_EAcqCorruptedImageData& e) {
    const auto* data = static_cast<const QX_TArray*>(e.GetData().DynamicCast("QX_TArray"));
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->GetCount(), 3);
    EXPECT_EQ(ACQ_IntegerOf((*data)[1]), 0);
    EXPECT_EQ(ACQ_IntegerOf((*data)[2]), 0);
  }
  delete list;
}

// A clipping path stored as a short line-work image (SLC) inside a CT: detection lists it as a
// line-work mask, and the pipe reads its records with the short header's units and data.
TEST_F(Lpct, AShortLineWorkMaskComesBackThroughThePipe) {
  const std::string path = Dir() + "/short-mask.ct";
  Grey image(ACQ_cPixelDataProducer, 1);
  const std::vector<ACQ_TKnotRecord> knots = {
      {1, 1.0, 0.5, 0, 0, 0, 0}, {3, 1.0, 0.0, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0, 0}};
  Path clip(knots);
  {
    ACQ_TCTConsumer c(Url(path), true);
    c.AddTransfer(image, 1, 18, QX_TString(""));
    c.AddLWMask(clip, true, 18, QX_TString(""));
  }
  // The LC image becomes an SLC over the same records: a 40-byte header in its place.
  Bytes b = ReadFile(path);
  const auto I32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24));
  };
  const std::size_t table = I32(92);
  ASSERT_EQ(b[table + 2] | (b[table + 3] << 8), 0x3147);
  Put16(b, table + 2, 0x314B);
  // Entries place their images relative to the table, which follows them: the offset is negative.
  const std::size_t lc =
      static_cast<std::size_t>(static_cast<std::int64_t>(table) + static_cast<std::int32_t>(I32(table + 12)));
  ASSERT_LT(lc + 512, b.size());
  const std::uint32_t flags = b[lc + 8] | (b[lc + 9] << 8), gupi = I32(lc + 16), vsize = I32(lc + 24),
                      hsize = I32(lc + 28), vref = I32(lc + 48), href = I32(lc + 52), length = I32(lc + 64),
                      offset = I32(lc + 68);
  std::fill(b.begin() + static_cast<std::ptrdiff_t>(lc), b.begin() + static_cast<std::ptrdiff_t>(lc + 40), 0);
  b[lc] = 'K', b[lc + 1] = '1';
  Put16(b, lc + 2, flags);
  Put32(b, lc + 8, gupi);
  Put32(b, lc + 12, vsize);
  Put32(b, lc + 16, hsize);
  Put32(b, lc + 20, vref);
  Put32(b, lc + 24, href);
  Put32(b, lc + 32, length);
  Put32(b, lc + 36, offset);
  const IOB_TImageTicket t = Detect(WriteFile("short-mask.ct", b));
  ASSERT_TRUE(t.ExtendedInfoDict != nullptr);
  ASSERT_NE(t.ExtendedInfoDict->Find("LWMasks"), nullptr);
  ACQ_TPipeFactory pipes(t, 4);
  ACQ_LWMaskRequest lw;
  ACQ_InitLWMaskRequest(lw, pipes.GetFactory()->LWMaskFlags());
  auto* knotsOut = dynamic_cast<ACQ_TLWMaskTransfer*>(pipes.GetPipe(pipes.CreateLWMask(lw, 5)));
  ASSERT_NE(knotsOut, nullptr);
  ACQ_TKnotRecord k;
  ASSERT_EQ(knotsOut->GetNext(k), 1);
  EXPECT_EQ(k.kind, 0);  // the pages record
  const int kinds[] = {1, 4, 2};
  for (std::size_t i = 0; i < knots.size(); ++i) {
    ASSERT_EQ(knotsOut->GetNext(k), 1) << i;
    EXPECT_EQ(k.kind, kinds[i]) << i;
    EXPECT_NEAR(k.v1, knots[i].v1, 1e-4) << i;
    EXPECT_NEAR(k.h1, knots[i].h1, 1e-4) << i;
  }
  EXPECT_EQ(knotsOut->GetNext(k), 0);
}

using Words = std::vector<std::int32_t>;

// Every row of an LP as the kernel's CT/LP library reads its transitions: the count of words,
// then the words (colour and end for multicolour images, positions for bitmaps).
std::vector<Words> TransitionsOfCtLp(const std::string& path) {
  std::vector<Words> rows;
  int32_t width = 0, bits = 0, colours = 0;
  if (ct_lp_openxr(path.c_str(), 1, &width, &bits, &colours, 0) != 1) return rows;
  ct_lp_option("LPDATAMODE", 1);
  Words buffer(4096);
  while (ct_lp_read_line(buffer.data(), static_cast<int32_t>(buffer.size() * 4)) == 0)
    rows.emplace_back(buffer.begin() + 1, buffer.begin() + 1 + buffer[0]);
  ct_lp_close();
  return rows;
}

// The same rows from the LPCT producer's default request, which for an LP is its transitions.
std::vector<Words> TransitionsOfProducer(const std::string& path, QX_TInt32& compression) {
  std::vector<Words> rows;
  const IOB_TImageTicket t = Detect(path);
  ACQ_TPipeFactory pipes(t, 1);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
  compression = request.compression;
  ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(request, 0, 0));
  EXPECT_EQ(transfer->PlaneInfo()->compression, compression);
  const bool colour = compression == ACQ_cColorTransitions44;
  ACQ_TBufferList* list = nullptr;
  while (transfer->GetNext(list) == 1) {
    std::int32_t count = 0;
    std::memcpy(&count, (*list)[0], 4);
    Words row(static_cast<std::size_t>(count) * (colour ? 2 : 1));
    std::memcpy(row.data(), (*list)[0] + 4, row.size() * 4);
    rows.push_back(row);
  }
  delete list;
  return rows;
}

// An LP offers its rows as the file holds them: a bitmap as positions, a multicolour image as
// colour and end pairs, both equal to what the kernel's CT/LP library reads from the same file;
// pixels stay available on request.
TEST_F(Lpct, LPRowsComeAsTransitionsByDefault) {
  // A bi-level TIFF written as LP by the consumer.
  const std::string tif = Dir() + "/trans.tif";
  ASSERT_TRUE(WriteTiff(tif, MakeImage(77, 23, 1, 1, 0, 4)));
  const std::string lp = Dir() + "/trans.lp";
  Consume(tif, lp);
  QX_TInt32 compression = -1;
  const std::vector<Words> ours = TransitionsOfProducer(lp, compression);
  EXPECT_EQ(compression, ACQ_cTransitions4);
  const std::vector<Words> theirs = TransitionsOfCtLp(lp);
  ASSERT_EQ(theirs.size(), 23u);
  EXPECT_EQ(ours, theirs);
  std::size_t runs = 0;
  for (const Words& r : ours) runs += r.size();
  EXPECT_GT(runs, 23u);  // the image has linework to speak of

  // A multicolour LP written by the kernel's CT/LP library: runs of colours 0 to 3, and a row
  // repeated.
  const std::string mlp = Dir() + "/multi.lp";
  constexpr int kW = 40, kH = 9;
  ASSERT_EQ(ct_lp_openw(mlp.c_str(), kW, 8, -4, 0), 1);
  gro_set_header_key("NROWS", kH);
  gro_set_header_key("NCOLS", kW);
  gro_set_header_key("LEVEL", 1);
  gro_set_header_key("COLORS", 4);
  ASSERT_EQ(gro_ct_new_table(4, 1, 1), 1);
  for (int y = 0; y < kH; ++y) {
    std::uint8_t pix[kW];
    const int row = y == 5 ? 4 : y;  // row 5 repeats row 4
    for (int x = 0; x < kW; ++x) pix[x] = static_cast<std::uint8_t>((x / (3 + row) + row) % 4);
    ASSERT_EQ(ct_lp_write_line(pix, kW), 0);
  }
  ASSERT_EQ(ct_lp_close(), 0);
  const std::vector<Words> mine = TransitionsOfProducer(mlp, compression);
  EXPECT_EQ(compression, ACQ_cColorTransitions44);
  const std::vector<Words> peer = TransitionsOfCtLp(mlp);
  ASSERT_EQ(peer.size(), static_cast<std::size_t>(kH));
  EXPECT_EQ(mine, peer);

  // Asked for pixels, the bitmap comes expanded as before.
  std::uint32_t planes = 0;
  EXPECT_EQ(PullAll(lp, planes).size(), std::size_t{23} * 10);
}

}  // namespace

namespace {

std::string g_traces;
void HearTrace(const char* line) { g_traces += line; }

// Collects the traces of the module (and everything else) while alive.
struct TraceCapture {
  LWQ_TMessageSinks old;
  TraceCapture() {
    setenv("QX_DEBUG_FLAGS", "4", 1);
    setenv("QX_DEBUG_LEVEL", "64", 1);
    LWQ_ReloadTraceFilter();
    g_traces.clear();
    old = LWQ_SetMessageSinks({&HearTrace, &HearTrace, nullptr});
  }
  ~TraceCapture() {
    LWQ_SetMessageSinks(old);
    unsetenv("QX_DEBUG_FLAGS");
    unsetenv("QX_DEBUG_LEVEL");
    LWQ_ReloadTraceFilter();
  }
  static bool Heard(const std::string& text) { return g_traces.find(text) != std::string::npos; }
};

// A multicolour LP of two inks written by the kernel's CT/LP library: colour 0 paper, colour 1
// all of ink 0, colour 2 half of ink 1, colour 3 both full; ink 1 has a display colour.
std::string PaletteLp() {
  const std::string path = Dir() + "/palette.lp";
  constexpr int kW = 24, kH = 6;
  EXPECT_EQ(ct_lp_openw(path.c_str(), kW, 8, -4, 0), 1);
  gro_set_header_key("NROWS", kH);
  gro_set_header_key("NCOLS", kW);
  gro_set_header_key("LEVEL", 1);
  gro_set_header_key("COLORS", 4);
  EXPECT_EQ(gro_ct_new_table(4, 0, 2), 1);
  EXPECT_EQ(GRO_define_ink(0, kGRO_InkNamed, "Spot A", 0, 0.0, 0.0, 0.0), 0);
  EXPECT_EQ(GRO_define_ink(1, kGRO_InkNamed, "Spot B", 0, 100.0, 50.0, 0.0), 0);
  const GRO_InkShare one[] = {{0, 100.0f}};
  const GRO_InkShare two[] = {{1, 50.0f}};
  const GRO_InkShare three[] = {{0, 100.0f}, {1, 100.0f}};
  EXPECT_EQ(gro_ct_define_colour(1, one, 1), 1);
  EXPECT_EQ(gro_ct_define_colour(2, two, 1), 1);
  EXPECT_EQ(gro_ct_define_colour(3, three, 2), 1);
  for (int y = 0; y < kH; ++y) {
    std::uint8_t pix[kW];
    for (int x = 0; x < kW; ++x) pix[x] = static_cast<std::uint8_t>((x / 6 + y) % 4);
    EXPECT_EQ(ct_lp_write_line(pix, kW), 0);
  }
  EXPECT_EQ(ct_lp_close(), 0);
  return path;
}

}  // namespace

// A multicolour LP hands its palette to the pipe: every colour with the share of each ink on
// the scale 0..255 (full 255, half 128) and the inks' display colours, as the kernel's CT/LP
// library wrote them; the palette read traces what it found.
TEST_F(Lpct, MulticolourLPDeliversItsPalette) {
  const std::string lp = PaletteLp();
  const IOB_TImageTicket t = Detect(lp);
  ASSERT_EQ(t.NrInks, 2);
  TraceCapture traces;
  ACQ_TPipeFactory pipes(t, 1);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
  request.compression = ACQ_cNoCompress;
  ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(request, 0, 0));
  const ACQ_TPaletteInfo* palette = transfer->PaletteInfo();
  ASSERT_NE(palette, nullptr);
  ASSERT_TRUE(palette->HasColorTable());
  EXPECT_FALSE(palette->HasTransparency());
  ASSERT_EQ(palette->colors, 4u);
  const std::uint8_t expected[4][2] = {{0, 0}, {255, 0}, {0, 128}, {255, 255}};
  for (std::uint32_t c = 0; c < 4; ++c)
    for (std::uint32_t i = 0; i < 2; ++i) EXPECT_EQ(palette->GetColor(c)[i], expected[c][i]) << c << " " << i;
  const ACQ_TInkInfo& inks = *transfer->InkInfo();
  EXPECT_EQ(inks[0].preview, nullptr);
  ASSERT_NE(inks[1].preview, nullptr);
  ASSERT_EQ(inks[1].preview->values.size(), 3u);
  EXPECT_DOUBLE_EQ(inks[1].preview->values[0], 1.0);
  EXPECT_DOUBLE_EQ(inks[1].preview->values[1], 0.5);
  EXPECT_DOUBLE_EQ(inks[1].preview->values[2], 0.0);
  EXPECT_TRUE(TraceCapture::Heard("Retrieving Ink & Palette Info\n"));
  EXPECT_TRUE(TraceCapture::Heard("Inks: 2, Colors 4\n"));
  EXPECT_FALSE(TraceCapture::Heard("Transparency table available\n"));
}

// The pixel transfers name their inks as detection did: a named palette by the ticket's names
// and types, a named CT also with the display colours detection found.
TEST_F(Lpct, PixelTransfersTakeTheTicketsInks) {
  {
    const IOB_TImageTicket t = Detect(PaletteLp());
    ACQ_TPipeFactory pipes(t, 1);
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
    ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(request, 0, 0));
    const ACQ_TInkInfo& inks = *transfer->InkInfo();
    const auto* names = static_cast<const QX_TArray*>(t.ExtendedInfoDict->Find("Ink.Names")->DynamicCast("QX_TArray"));
    const auto* types = static_cast<const QX_TArray*>(t.ExtendedInfoDict->Find("Ink.Types")->DynamicCast("QX_TArray"));
    ASSERT_TRUE(names && types);
    ASSERT_EQ(inks.Count(), 2u);
    EXPECT_STREQ(inks[0].name.ToUTF8(), "red");  // a display colour without a colour, named by its place
    for (QX_TUInt32 i = 0; i < 2; ++i) {
      EXPECT_STREQ(inks[i].name.ToUTF8(),
                   reinterpret_cast<const char*>((*names)[static_cast<QX_TInt32>(i)].GetUTF8Text()))
          << i;
      EXPECT_STREQ(inks[i].type.ToUTF8(),
                   reinterpret_cast<const char*>((*types)[static_cast<QX_TInt32>(i)].GetUTF8Text()))
          << i;
    }
  }
  Image img;
  const std::string tif = SpotTiff("inks.tif", img);
  const std::string ct = Dir() + "/inks.ct";
  Consume(tif, ct);
  const IOB_TImageTicket t = Detect(ct);
  const auto* r = static_cast<const QX_TArray*>(t.ExtendedInfoDict->Find("Ink.R")->DynamicCast("QX_TArray"));
  const auto* g = static_cast<const QX_TArray*>(t.ExtendedInfoDict->Find("Ink.G")->DynamicCast("QX_TArray"));
  ASSERT_TRUE(r && g);
  ACQ_TPipeFactory pipes(t, 1);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
  ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(request, 0, 0));
  const ACQ_TInkInfo& inks = *transfer->InkInfo();
  ASSERT_EQ(inks.Count(), 6u);
  for (QX_TUInt32 i = 0; i < 6; ++i) {
    ASSERT_NE(inks[i].preview, nullptr) << i;
    ASSERT_EQ(inks[i].preview->values.size(), 3u);
    EXPECT_DOUBLE_EQ(inks[i].preview->values[0], (*r)[static_cast<QX_TInt32>(i)].GetDouble()) << i;
    EXPECT_DOUBLE_EQ(inks[i].preview->values[1], (*g)[static_cast<QX_TInt32>(i)].GetDouble()) << i;
  }
}

// The detection's context plug-ins and the producer's factory and transfers trace their
// construction, rows, skips, restarts and destruction on the module's trace channel.
TEST_F(Lpct, ContextsAndTransfersTraceTheirLives) {
  const std::string lp = PaletteLp();
  Image img;
  const std::string tif = SpotTiff("traced.tif", img);
  const std::string ct = Dir() + "/traced.ct";
  Consume(tif, ct);
  {
    TraceCapture traces;
    const IOB_TImageTicket t = Detect(ct);
    EXPECT_TRUE(TraceCapture::Heard("TRACE: CT_TContextPlugin::CT_TContextPlugin(this=")) << g_traces;
    EXPECT_TRUE(TraceCapture::Heard("TRACE: CT_TContextPlugin::~CT_TContextPlugin()\n"));
    EXPECT_TRUE(TraceCapture::Heard("TRACE: LPCT_TContextPlugin::~LPCT_TContextPlugin()\n"));
    {
      ACQ_TPipeFactory pipes(t, 1);
      ACQ_ProducerRequest request;
      ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
      request.interleaving = ACQ_cLineInterleaved;
      ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(request, 0, 0));
      ACQ_TBufferList* list = nullptr;
      const std::uint32_t rows = transfer->ImageInfo()->rows;
      ASSERT_GT(rows, 3u);
      EXPECT_EQ(transfer->GetNext(list), 1);
      EXPECT_TRUE(TraceCapture::Heard("LPCT_TPixelTransfer_CT::GetNext 0\n"));
      // Skipping past the end skips what is left and reports the end.
      EXPECT_EQ(transfer->SkipNext(list, 2), 1);
      EXPECT_EQ(transfer->SkipNext(list, rows), 0);
      EXPECT_EQ(transfer->GetNext(list), 0);
      EXPECT_TRUE(TraceCapture::Heard("LPCT_TPixelTransfer_CT::SkipNext(this="));
      EXPECT_TRUE(TraceCapture::Heard(", nrlines=2)\n"));
      EXPECT_TRUE(transfer->Restart());
      EXPECT_EQ(transfer->GetNext(list), 1);
      EXPECT_TRUE(TraceCapture::Heard("LPCT_TPixelTransfer_CT::Restart()\n"));
      delete list;
    }
    EXPECT_TRUE(TraceCapture::Heard("LPCT_TPixelTransfer_CT::~LPCT_TPixelTransfer_CT(this="));
    EXPECT_TRUE(TraceCapture::Heard("LPCT_TFactory::~LPCT_TFactory(this="));
  }
  {
    TraceCapture traces;
    const IOB_TImageTicket t = Detect(lp);
    EXPECT_TRUE(TraceCapture::Heard("TRACE: LP_TContextPlugin::LP_TContextPlugin(this="));
    EXPECT_TRUE(TraceCapture::Heard("TRACE: LP_TContextPlugin::~LP_TContextPlugin()\n"));
    ACQ_TPipeFactory pipes(t, 1);
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
    request.compression = ACQ_cNoCompress;
    ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(request, 0, 0));
    ACQ_TBufferList* list = nullptr;
    EXPECT_EQ(transfer->SkipNext(list, 3), 1);  // no list given: the transfer uses its own
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(transfer->GetNext(list), 1);
    EXPECT_TRUE(TraceCapture::Heard("LPCT_TPixelTransfer_LP::GetNext 3\n"));
    EXPECT_TRUE(TraceCapture::Heard("LPCT_TPixelTransfer_LP::SkipNext(this="));
    delete list;
  }
}

// The registration step registers and initialises the module's classes, the image I/O classes
// it uses first; the factory's class initialiser has registered its producer creator.
TEST_F(Lpct, RegistrationInitialisesTheModulesClasses) {
  ASSERT_TRUE(LPCT_RegisterClasses());
  for (const char* name :
       {"IOB_EIOBASE", "ACQ_EProducerPlaneIndexOutOfBounds", "LPCT_TContextFTD", "CT_TContextPlugin",
        "GRO_TContextPlugin", "LPCT_TFactory", "LPCT_TPixelDataTransfer_LP", "LPCT_TLWMaskTransfer"}) {
    const QX_TClassInfo* info = QX_TClassInfo::Find(name);
    ASSERT_NE(info, nullptr) << name;
    EXPECT_TRUE(info->IsInitialised()) << name;
  }
  ASSERT_TRUE(LPCT_RegisterClasses());  // again: harmless
}

// The context classes' descriptors: each format's parent is the module's context class, whose
// parent is the detection core's; each lists the context interface once however often it is
// asked for, and casts by name reach the interface view and the module's class.
TEST_F(Lpct, ContextClassesHangUnderTheCoresContextClass) {
  ASSERT_TRUE(LPCT_RegisterClasses());
  const QX_TClassInfo* module = LPCT_TContextPlugin::ClassDescriptor();
  ASSERT_NE(module->GetParent(), nullptr);
  EXPECT_STREQ(module->GetParent()->GetName(), "FTD_TContextPlugin");
  for (QX_TClassInfo* (*describe)() : {&CT_TContextPlugin::ClassDescriptor, &LP_TContextPlugin::ClassDescriptor,
                                       &LC_TContextPlugin::ClassDescriptor, &GRO_TContextPlugin::ClassDescriptor}) {
    describe();
    const QX_TClassInfo* d = describe();
    EXPECT_EQ(d->GetParent(), module) << d->GetName();
    int seen = 0;
    for (QX_TUInt32 i = 0; i < d->GetInterfaceCount(); ++i)
      seen += std::strcmp(d->GetInterface(i)->GetName(), "FTD_IContextPlugin") == 0 ? 1 : 0;
    EXPECT_EQ(seen, 1) << d->GetName();
  }
  Image img;
  const std::string tif = SpotTiff("cast.tif", img);
  const std::string ct = Dir() + "/cast.ct";
  Consume(tif, ct);
  Bytes file = ReadFile(ct);
  IOB_TMemoryBuffer buffer(file.data(), static_cast<QX_TUInt32>(file.size()), 0);
  LPCT_TContextFTD detector;
  std::unique_ptr<FTD_IContextPlugin> context(
      detector.CreateContextPlugin(Url(ct), buffer, IOB_TImageTicket::kFullInfo, 31, QX_TList()));
  ASSERT_NE(context, nullptr);
  // The interface's cast is the object's own (virtual): the class's answers.
  EXPECT_EQ(context->CastByName(nullptr), static_cast<void*>(CT_TContextPlugin::ClassDescriptor()));
  EXPECT_EQ(context->CastByName("FTD_IContextPlugin"), static_cast<void*>(context.get()));
  EXPECT_NE(context->CastByName("LPCT_TContextPlugin"), nullptr);
  EXPECT_NE(context->CastByName("FTD_TContextPlugin"), nullptr);
  EXPECT_EQ(context->CastByName("NoSuchClass"), nullptr);
}

// The module's exceptions: an empty message becomes the class name when raised; casts follow
// the family; a packed corrupted-data exception comes back with its format and its three values.
TEST_F(Lpct, ModuleExceptionsRaiseCastAndPackAsTheirFamily) {
  errno = 0;
  try {
    IOG_RAISE(LPCT_EAcqInvalidImageType());
  } catch (const LPCT_EAcq& e) {
    EXPECT_STREQ(e.GetMessage().ToUTF8(), "LPCT_EAcqInvalidImageType");
    EXPECT_EQ(e.GetStackTrace().GetCount(), 1u);
  }
  try {
    IOG_RAISE(LPCT_EAcqCannotOpenCTFile(QX_TString(""), QX_TAny(QX_TString("a.ct"))));
  } catch (const QX_EException& e) {
    EXPECT_NE(e.CastByName("LPCT_EAcq"), nullptr);
    const auto* name = static_cast<const QX_TString*>(e.GetData().DynamicCast("QX_TString"));
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->ToUTF8(), "a.ct");
  }
  QX_TArray data(3);
  data[0] = QX_TAny(QX_TString("b.ct"));
  data[1] = QX_TAny(QX_TUInt32{4});
  data[2] = QX_TAny(QX_TUInt32{2});
  LPCT_EAcqCorruptedImageData bad(QX_TString("Corrupted image data - file = %s, row = %u, plane = %u"), QX_TAny(data));
  EXPECT_EQ(bad.CastByName("LPCT_EAcq"), static_cast<const void*>(&bad));
  EXPECT_NE(bad.CastByName("QX_EException"), nullptr);
  EXPECT_EQ(bad.CastByName("LPCT_EFTD"), nullptr);
  QX_TPackage package;
  bad.Pack(package);
  package.Flush();
  package.Rewind();
  std::unique_ptr<QX_TObject> object(LPCT_EAcqCorruptedImageData::ClassDescriptor()->CreateInstance());
  auto* back = static_cast<QX_EException*>(object->CastByName("QX_EException"));
  ASSERT_NE(back, nullptr);
  back->Unpack(package);
  EXPECT_STREQ(object->GetClassName(), "LPCT_EAcqCorruptedImageData");
  EXPECT_EQ(back->GetMessage(), bad.GetMessage());
  const auto* values = static_cast<const QX_TArray*>(back->GetData().DynamicCast("QX_TArray"));
  ASSERT_NE(values, nullptr);
  ASSERT_EQ(values->GetCount(), 3);
  EXPECT_EQ(ACQ_IntegerOf((*values)[1]), 4);
  EXPECT_EQ(ACQ_IntegerOf((*values)[2]), 2);
}

namespace {
std::string g_reports;
void HearReport(const char* line) { g_reports += line; }
}  // namespace

// A named CT whose ticket lost its ink names is still delivered, its inks unnamed, and the
// producer reports the ticket as an error.
TEST_F(Lpct, NamedCTWithoutInkNamesInItsTicketIsReported) {
  Image img;
  const std::string tif = SpotTiff("unnamed.tif", img);
  const std::string ct = Dir() + "/unnamed.ct";
  Consume(tif, ct);
  IOB_TImageTicket t = Detect(ct);
  ASSERT_EQ(t.ChannelEncoding, 16);
  ASSERT_TRUE(t.ExtendedInfoDict && t.ExtendedInfoDict->HasKey("Ink.Names"));
  {
    ACQ_TPipeFactory pipes(t, 1);
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
    g_reports.clear();
    const LWQ_TMessageSinks old = LWQ_SetMessageSinks({nullptr, nullptr, &HearReport});
    ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(request, 0, 0));
    LWQ_SetMessageSinks(old);
    EXPECT_EQ(g_reports, "");
    EXPECT_EQ((*transfer->InkInfo())[4].name, QX_TString("Spot A"));
  }
  t.ExtendedInfoDict->Remove("Ink.Names");
  ACQ_TPipeFactory pipes(t, 1);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
  g_reports.clear();
  const LWQ_TMessageSinks old = LWQ_SetMessageSinks({nullptr, nullptr, &HearReport});
  ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(request, 0, 0));
  LWQ_SetMessageSinks(old);
  EXPECT_EQ(g_reports, "ERROR: LPCT_TPixelDataTransfer_CT - Invalid ink info in ticket - check image validity!\n");
  ASSERT_EQ(transfer->InkInfo()->Count(), 6);
  EXPECT_TRUE((*transfer->InkInfo())[4].name.IsEmpty());
}

// The registry's creators: a context plug-in cannot be made without its file (each of the five
// raises FTD_EPluginInternal), the detector comes with an empty selection and the factory empty,
// refusing every transfer.
TEST(LpctModule, TheRegistryMakesTheDetectorButNoContextPlugin) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_LPCT_IMODULE__());
  for (const char* name :
       {"LPCT_TContextPlugin", "LP_TContextPlugin", "CT_TContextPlugin", "LC_TContextPlugin", "GRO_TContextPlugin"}) {
    SCOPED_TRACE(name);
    const QX_TClassInfo* info = QX_TClassInfo::Find(name);
    ASSERT_NE(info, nullptr);
    EXPECT_THROW(delete info->CreateInstance(), FTD_EPluginInternal);
  }
  const QX_TClassInfo* detector = QX_TClassInfo::Find("LPCT_TContextFTD");
  ASSERT_NE(detector, nullptr);
  // The detector's class declares the plug-in interface itself, under the core's plug-in class.
  ASSERT_NE(detector->GetParent(), nullptr);
  EXPECT_STREQ(detector->GetParent()->GetName(), "FTD_TPlugin");
  ASSERT_EQ(detector->GetInterfaceCount(), 1u);
  EXPECT_STREQ(detector->GetInterface(0)->GetName(), "FTD_IPlugin");
  std::unique_ptr<QX_TObject> made(detector->CreateInstance());
  auto* plugin = dynamic_cast<LPCT_TContextFTD*>(made.get());
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->Name(), QX_TString());
  const QX_TClassInfo* factory = QX_TClassInfo::Find("LPCT_TFactory");
  ASSERT_NE(factory, nullptr);
  std::unique_ptr<QX_TObject> empty(factory->CreateInstance());
  auto* producer = dynamic_cast<LPCT_TFactory*>(empty.get());
  ASSERT_NE(producer, nullptr);
  ACQ_ProducerRequest request{};
  // It offers nothing: every transfer is refused.
  EXPECT_THROW(delete producer->PixelData(request), ACQ_EProducer);
  EXPECT_THROW(delete producer->PixelMask(request), ACQ_EProducer);
  EXPECT_THROW(delete producer->ClippingMask(0), ACQ_EProducerCannotSetRequestedParameters);
}

namespace {
bool FailingClassInitialiser() { return false; }
}  // namespace

// The registration walks its classes in the module's order: IOB_EIOBASE, the image I/O's, the
// detector's family, the detector and the context classes, the pipe's, then the reader's
// family, the factory, the mask transfers and the pixel transfers; the first class that does
// not initialise ends the walk: the classes before it stay initialised, those after it are not
// reached. Seen from a process in which none of these descriptors exists yet (ctest runs each
// test in a process of its own); the CT pixel transfer is made in advance with a class
// initialiser that fails.
TEST(LpctModule, RegistrationStopsAtTheFirstClassThatFails) {
  for (const char* name : {"LPCT_TPixelDataTransfer_CT", "LPCT_TPixelMaskTransfer", "LPCT_TLWMaskTransfer",
                           "LPCT_TPixelDataTransfer_LP", "LPCT_TFactory"})
    if (QX_TClassInfo::Find(name)) GTEST_SKIP() << name << " is registered already: run this test on its own";
  QX_TClassInfo* failing =
      QX_TClassInfo::Get(QX_TClassInfo::kClass, "LPCT_TPixelDataTransfer_CT", sizeof(LPCT_TPixelDataTransfer_CT),
                         ACQ_TPixelDataTransfer::ClassDescriptor(), nullptr, &FailingClassInitialiser);
  ASSERT_EQ(LPCT_TPixelDataTransfer_CT::ClassDescriptor(), failing);
  EXPECT_FALSE(LPCT_RegisterClasses());
  for (const char* name : {"IOB_EIOBASE", "IOB_ICfs", "LPCT_EFTD", "LPCT_TContextFTD", "GRO_TContextPlugin",
                           "ACQ_TDataSplitter", "LPCT_EAcq", "LPCT_EAcqCorruptedImageData", "LPCT_TFactory",
                           "LPCT_TPixelMaskTransfer", "LPCT_TLWMaskTransfer"}) {
    const QX_TClassInfo* info = QX_TClassInfo::Find(name);
    ASSERT_NE(info, nullptr) << name;
    EXPECT_TRUE(info->IsInitialised()) << name;
  }
  EXPECT_FALSE(failing->IsInitialised());
  const QX_TClassInfo* after = QX_TClassInfo::Find("LPCT_TPixelDataTransfer_LP");
  EXPECT_TRUE(!after || !after->IsInitialised());
  EXPECT_FALSE(LPCT_RegisterClasses());
}

// What detection adds beyond the main image: the job metadata of an XMP packet the system's own
// producers wrote, and the TIFF preview of a DOS binary file offered as a further image.
#include "eps_peer_util.h"

#include <QXTypes/qx_tarray.h>
#include <eps/eps_ftd.h>
#include <ioglue/iog_classes.h>
#include <iobase/iob_buffer.h>
#include <reuse/lwq_messages.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

extern "C" bool __QX_INITIALIZATION_FUNCTION_EPS_IMODULE__();
extern "C" bool __QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__();

namespace {

using namespace epstest;

// Modules start before any detection, as in a running system: the TIFF module's magic rows
// are there when the first EPS file is detected.
class TiffModuleFirst : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__()); }
};
::testing::Environment* const kTiffModuleFirst = ::testing::AddGlobalTestEnvironment(new TiffModuleFirst);

class EpsDetection : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_EPS_IMODULE__()); }
};

std::string Packet(const std::string& creatorTool) {
  return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
         "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:CreatorTool='" +
         creatorTool +
         "'><xmpBJ:JobRef xmlns:xmpBJ='http://ns.adobe.com/xap/1.0/bj/'"
         " xmlns:stLoc='http://ns.adobe.com/xap/1.0/sType/DataLocation#'><rdf:Bag>"
         "<rdf:li rdf:parseType='Resource'><stLoc:name>Brochure</stLoc:name><stLoc:id>J-9</stLoc:id></rdf:li>"
         "</rdf:Bag></xmpBJ:JobRef></rdf:Description></rdf:RDF></x:xmpmeta>";
}

std::string WithPacket(const std::string& creator, const std::string& packet) {
  return "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: " + creator +
         "\n%%BoundingBox: 0 0 4 2\n%begin_xml_packet: " + std::to_string(packet.size()) + "\n" + packet +
         "\n%ImageData: 4 2 8 1 0 1 2 \"image\"\nimage\n0011223344556677\n%%EOF\n";
}

TEST_F(EpsDetection, JobMetadataOfTheSystemsOwnPackets) {
  struct Case {
    const char *name, *creator, *tool;
    bool job;
  } cases[] = {
      {"own", "Separator", "Quor Separator 3", true},
      // A packet of another program describes nothing of the job.
      {"other", "Separator", "Other Tool 1", false},
      // The imposition program passes the packets of its sources on: not this file's.
      {"passed", "ZORAzovid 2", "Quor Separator 3", false},
  };
  for (const Case& c : cases) {
    const std::string eps = Dir() + "/xmp_" + c.name + ".eps";
    Write(eps, WithPacket(c.creator, Packet(c.tool)));
    const std::vector<IOB_TImageTicket> t = Detect(eps);
    ASSERT_FALSE(t.empty()) << c.name;
    EXPECT_EQ(TextKey(t[0], "XMP.Job.Name"), c.job ? "Brochure" : "") << c.name;
    EXPECT_EQ(TextKey(t[0], "XMP.Job.ID"), c.job ? "J-9" : "") << c.name;
    EXPECT_EQ(Key(t[0], "XMP.Doc.Creator") != nullptr, c.job) << c.name;
    // The image stays readable either way.
    EXPECT_EQ(std::string(t[0].ImageProcessor.ToUTF8()), "EPS_TFactory") << c.name;
  }
}

// An EPS handed over in memory (no file behind it) gives the same XMP packet as the same bytes
// read from a file; a count past the end of the buffer reads nothing.
TEST_F(EpsDetection, AMemoryBufferGivesThePacketOfTheFile) {
  const std::string packet = Packet("Quor Separator 3");
  const std::string text = WithPacket("Separator", packet);
  const std::string file = Dir() + "/xmp_memory_twin.eps";
  Write(file, text);
  EPS_TFTD plugin;
  QX_TList plugins;
  auto packetOf = [&](const QX_TURL& url, const std::string& bytes) {
    IOB_TMemoryRef buffer(static_cast<QX_TUInt32>(bytes.size()), bytes.data());
    std::unique_ptr<FTD_IContextPlugin> context(
        plugin.CreateContextPlugin(url, buffer, IOB_TImageTicket::kFullInfo, 0x7F, plugins));
    return dynamic_cast<EPS_TContextPlugin&>(*context).Params().GetXMPPacket();
  };
  EXPECT_EQ(packetOf(Url(file), text), packet);
  EXPECT_EQ(packetOf(QX_TURL(), text), packet);
  std::string cut = text;
  const std::size_t count = cut.find(std::to_string(packet.size()));
  ASSERT_NE(count, std::string::npos);
  cut.replace(count, std::to_string(packet.size()).size(), std::to_string(text.size()));
  EXPECT_EQ(packetOf(QX_TURL(), cut), "");
}

// epstool puts a TIFF preview before the PostScript section; the TIFF module describes it as
// the file's preview image, and the pipe opened from the file's URL alone reads the main image.
TEST_F(EpsDetection, DosPreviewIsAFurtherImage) {
  const std::string tif = Dir() + "/pv.tif", eps = Dir() + "/pv.eps", dos = Dir() + "/pv_dos.eps";
  ASSERT_EQ(Shell("convert -size 12x8 gradient: -colorspace Gray -depth 8 " + tif), 0);
  ASSERT_EQ(Shell("tiff2ps -e " + tif + " > " + eps), 0);
  ASSERT_EQ(Shell("epstool --quiet --add-tiff-preview --device tiffg3 " + eps + " " + dos), 0);
  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, Url(dos), IOB_TImageTicket::kFullInfo, 7);
  ASSERT_EQ(proxy.Tickets().GetCount(), 2u);
  EXPECT_EQ(proxy.CurrentIndex(), 0u);
  const IOB_TImageTicket& main = *proxy.GetTicket(0);
  const IOB_TImageTicket& preview = *proxy.GetTicket(1);
  EXPECT_EQ(Text(main.FileFormat), "EPS");
  EXPECT_EQ(main.ImageType, 3);
  EXPECT_EQ(Text(preview.FileFormat), "TIFF");
  EXPECT_EQ(preview.ImageType, 1);
  EXPECT_EQ(preview.RelatedIndex, 0);
  EXPECT_GT(preview.NrColumns, 0u);
  ACQ_TPipeFactory pipes(Url(dos), 1);
  const Read r = ThroughPipe(pipes);
  ASSERT_EQ(r.rows, 8);
  ACQ_TPipeFactory fromTicket(main, 1);
  EXPECT_EQ(r.planes, ThroughPipe(fromTicket).planes);
}

// The planar transfers are registered classes, after their parents, so that a pipe can name
// them; they are registered under the pipe's transfer, so a cast by the name of their declared
// base finds nothing.
TEST_F(EpsDetection, PlanarTransfersAreInTheClassTable) {
  std::vector<std::string> names;
  for (const IOG_TGlueEntry& e : EPS_GlueTable()) names.emplace_back(e.name);
  auto at = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  ASSERT_LT(at("EPS_TPixelDataTransfer_VornPlane"), static_cast<long>(names.size()));
  EXPECT_LT(at("EPS_TPixelDataTransfer"), at("EPS_TPixelDataTransfer_Vorn"));
  EXPECT_LT(at("EPS_TPixelDataTransfer_Vorn"), at("EPS_TPixelDataTransfer_VornPlane"));
  QX_TClassInfo* info = QX_TClassInfo::Find("EPS_TPixelDataTransfer_VornPlane");
  ASSERT_NE(info, nullptr);
  std::unique_ptr<QX_TObject> made(info->CreateInstance());
  ASSERT_TRUE(made);
  EXPECT_EQ(made->DynamicCast("EPS_TPixelDataTransfer_Vorn"), nullptr);
  EXPECT_EQ(made->DynamicCast("EPS_TPixelDataTransfer"), nullptr);
  EXPECT_NE(made->DynamicCast("EPS_TPixelDataTransfer_VornPlane"), nullptr);
  EXPECT_NE(made->DynamicCast("ACQ_TPixelDataTransfer"), nullptr);
  // So are the decoder transfers: a Flate transfer is a pipe transfer, not by name an EPS one.
  for (const char* name : {"EPS_TPixelDataTransfer_Pixel", "EPS_TPixelDataTransfer_Ascii85",
                           "EPS_TPixelDataTransfer_CCITT", "EPS_TPixelDataTransfer_Flate", "EPS_TPixelDataTransfer_LZW",
                           "EPS_TPixelDataTransfer_PackBits", "EPS_TPixelDataTransfer_Jpeg"}) {
    QX_TClassInfo* decoder = QX_TClassInfo::Find(name);
    ASSERT_NE(decoder, nullptr) << name;
    std::unique_ptr<QX_TObject> one(decoder->CreateInstance());
    ASSERT_TRUE(one) << name;
    EXPECT_NE(one->DynamicCast(name), nullptr) << name;
    EXPECT_NE(one->DynamicCast("ACQ_TPixelDataTransfer"), nullptr) << name;
    EXPECT_EQ(one->DynamicCast("EPS_TPixelDataTransfer"), nullptr) << name;
  }
}

// The producer factories made by name are factories of an empty ticket: they offer nothing and
// refuse every request. The transfers made by name have no factory: they deliver, skip and
// restart nothing and have no profile.
TEST_F(EpsDetection, ProducersMadeByNameAreEmpty) {
  for (const char* name : {"EPS_TFactory", "EPS_CREO_TFactory"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<QX_TObject> made(QX_TClassInfo::Find(name)->CreateInstance());
    ASSERT_NE(made, nullptr);
    auto* factory = static_cast<ACQ_TFactory*>(made->CastByName("ACQ_TFactory"));
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->PixelDataFlags().number, 0u);
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, factory->PixelDataFlags(), 0);
    EXPECT_THROW(std::unique_ptr<ACQ_TPixelDataTransfer>(factory->PixelData(request)), ACQ_EProducer);
  }
  for (const char* name :
       {"EPS_TPixelDataTransfer", "EPS_TPixelDataTransfer_Pixel", "EPS_TPixelDataTransfer_Ascii85",
        "EPS_TPixelDataTransfer_CCITT", "EPS_TPixelDataTransfer_Flate", "EPS_TPixelDataTransfer_LZW",
        "EPS_TPixelDataTransfer_PackBits", "EPS_TPixelDataTransfer_Jpeg", "EPS_TPixelDataTransfer_Vorn",
        "EPS_TPixelDataTransfer_VornPlane", "EPS_CREO_TPixelDataTransfer", "EPS_CREO_TPixelDataTransfer_Pixel",
        "EPS_CREO_TPixelDataTransfer_Plane"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<QX_TObject> made(QX_TClassInfo::Find(name)->CreateInstance());
    ASSERT_NE(made, nullptr);
    auto* transfer = static_cast<ACQ_TPixelDataTransfer*>(made->CastByName("ACQ_TPixelDataTransfer"));
    ASSERT_NE(transfer, nullptr);
    ACQ_TBufferList* list = nullptr;
    EXPECT_EQ(transfer->GetNext(list), 0);
    EXPECT_EQ(transfer->SkipNext(list, 1), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_FALSE(transfer->Restart());
    EXPECT_EQ(transfer->CMSProfile(), nullptr);
  }
}

}  // namespace

// The system's own packets give the document's inks (when they carry no screened-output inks),
// its size and margins, and the screens of screened output.
TEST_F(EpsDetection, InksSizesAndScreensOfTheSystemsOwnPackets) {
  const std::string packet =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:CreatorTool='Quor Separator 3'"
      " xmlns:zrGr='http://ns.quor.org/xmp/grinfo/1.0/' xmlns:zrInk='http://ns.quor.org/xmp/inkinfo/1.0/'"
      " xmlns:zrScreenL='http://ns.quor.org/xmp/screenlist/1.0/'"
      " xmlns:zrScreen='http://ns.quor.org/xmp/screeninfo/1.0/'"
      " zrGr:units='mm' zrGr:vsize='100' zrGr:hsize='50' zrGr:margtop='1' zrGr:margbot='2' zrGr:margleft='3'"
      " zrGr:margright='4' zrGr:vshrink='1' zrGr:hshrink='1' zrGr:readerspread='False'><zrGr:inks><rdf:Seq>"
      "<rdf:li rdf:parseType='Resource'><zrInk:name>Gold</zrInk:name><zrInk:type>designer</zrInk:type>"
      "<zrInk:frequency>120</zrInk:frequency><zrInk:angle>30</zrInk:angle><zrInk:dotshape>E</zrInk:dotshape>"
      "<zrInk:r>0.9</zrInk:r><zrInk:g>0.7</zrInk:g><zrInk:b>0.1</zrInk:b><zrInk:attribute>Opaque</zrInk:attribute>"
      "</rdf:li></rdf:Seq></zrGr:inks><zrScreenL:screens><rdf:Seq><rdf:li rdf:parseType='Resource'>"
      "<zrScreen:singlepressDGC>sp</zrScreen:singlepressDGC><zrScreen:autoplateDGCreq>a</zrScreen:autoplateDGCreq>"
      "<zrScreen:autoplateDGCLW>b</zrScreen:autoplateDGCLW><zrScreen:autoplateDGCCT>c</zrScreen:autoplateDGCCT>"
      "<zrScreen:autopressDGCreq>d</zrScreen:autopressDGCreq><zrScreen:autopressDGCLW>e</zrScreen:autopressDGCLW>"
      "<zrScreen:autopressDGCCT>f</zrScreen:autopressDGCCT><zrScreen:gamma>1.8</zrScreen:gamma>"
      "<zrScreen:usedrefs>u</zrScreen:usedrefs></rdf:li></rdf:Seq></zrScreenL:screens>"
      "</rdf:Description></rdf:RDF></x:xmpmeta>";
  const std::string eps = Dir() + "/xmp_inks.eps";
  Write(eps, WithPacket("Separator", packet));
  const std::vector<IOB_TImageTicket> t = Detect(eps);
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t[0].NrInks, 1);
  EXPECT_DOUBLE_EQ(t[0].VRealSize, 100);
  EXPECT_DOUBLE_EQ(t[0].HRealSize, 50);
  EXPECT_DOUBLE_EQ(t[0].MarginRight, 4);
  ASSERT_TRUE(t[0].ExtendedInfoDict);
  const QX_TDict& info = *t[0].ExtendedInfoDict;
  auto element = [&](const char* key) -> const QX_TAny& {
    const auto* a = static_cast<const QX_TArray*>(info.Find(QX_TString(key))->DynamicCast("QX_TArray"));
    return (*a)[a->GetLowerBound()];
  };
  ASSERT_NE(info.Find(QX_TString("Ink.Names")), nullptr);
  EXPECT_EQ(std::string(static_cast<const QX_TString*>(element("Ink.Names").DynamicCast("QX_TString"))->ToUTF8()),
            "Gold");
  EXPECT_EQ(element("Ink.Attrs").GetUInt32(), 2u);
  EXPECT_EQ(element("Ink.DotShape").GetUInt32(), 4u);  // elliptical
  ASSERT_NE(info.Find(QX_TString("XMP.Screen.Gamma")), nullptr);
  EXPECT_FALSE(element("XMP.Screen.Screened").GetBool());
  // The image stays readable.
  EXPECT_EQ(std::string(t[0].ImageProcessor.ToUTF8()), "EPS_TFactory");
}

// A packet whose screened-output ink holds a colour value the toolkit cannot convert: that
// step's data are left out, the others and the image stay.
TEST_F(EpsDetection, UnconvertibleInkValuesLeaveTheInksOut) {
  const std::string packet =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:CreatorTool='Quor Separator 3'"
      " xmlns:zrGr='http://ns.quor.org/xmp/grinfo/1.0/' xmlns:zrInk='http://ns.quor.org/xmp/inkinfo/1.0/'"
      " zrGr:units='mm' zrGr:vsize='100' zrGr:hsize='50' zrGr:margtop='1' zrGr:margbot='2' zrGr:margleft='3'"
      " zrGr:margright='4' zrGr:vshrink='1' zrGr:hshrink='1' zrGr:readerspread='False'><zrGr:inks><rdf:Seq>"
      "<rdf:li rdf:parseType='Resource'><zrInk:name>Gold</zrInk:name><zrInk:type>designer</zrInk:type>"
      "<zrInk:r>red</zrInk:r></rdf:li></rdf:Seq></zrGr:inks></rdf:Description></rdf:RDF></x:xmpmeta>";
  const std::string eps = Dir() + "/xmp_bad_ink.eps";
  Write(eps, WithPacket("Separator", packet));
  const std::vector<IOB_TImageTicket> t = Detect(eps);
  ASSERT_FALSE(t.empty());
  EXPECT_DOUBLE_EQ(t[0].VRealSize, 100);  // the size step ran
  ASSERT_TRUE(t[0].ExtendedInfoDict);
  EXPECT_EQ(t[0].ExtendedInfoDict->Find(QX_TString("Ink.Names")), nullptr);
  EXPECT_EQ(std::string(t[0].ImageProcessor.ToUTF8()), "EPS_TFactory");
}

namespace {
std::vector<std::string> g_traces;
void KeepTrace(const char* line) { g_traces.emplace_back(line); }
int Seen(const std::string& text) {
  return static_cast<int>(std::count_if(g_traces.begin(), g_traces.end(),
                                        [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}
}  // namespace

// A tiff2ps file whose comments are padded so that its "%ImageData:" line runs across the end of
// the first 1 MiB window: the line is completed from the next window, and the file is described
// and read as the unpadded one, with its data that much further on. A file buffer handed over
// without a URL is read in slices of the file behind it; a memory buffer in one pass.
TEST_F(EpsDetection, ACommentAcrossTheFirstWindowIsReadWhole) {
  const std::string tif = Dir() + "/win.tif", plain = Dir() + "/win.eps", padded = Dir() + "/win_padded.eps";
  ASSERT_EQ(Shell("convert -size 12x8 gradient: -colorspace Gray -depth 8 " + tif), 0);
  ASSERT_EQ(Shell("tiff2ps -e " + tif + " > " + plain), 0);
  const std::vector<std::uint8_t> bytes = Slurp(plain);
  std::string text(bytes.begin(), bytes.end());
  const std::size_t insertAt = text.find("%%EndComments");
  const std::size_t imageData = text.find("%ImageData:");
  ASSERT_NE(insertAt, std::string::npos);
  ASSERT_NE(imageData, std::string::npos);
  // Padding lines up to 10 characters before the window's end, where "%ImageData:" then starts.
  const std::size_t pad = 1048576 - imageData - 10;
  std::string lines;
  while (lines.size() + 100 <= pad) lines += "% " + std::string(97, 'x') + "\n";
  lines += "%" + std::string(pad - lines.size() - 2, 'y') + "\n";
  ASSERT_EQ(lines.size(), pad);
  text.insert(insertAt, lines);
  ASSERT_EQ(text.compare(1048566, 11, "%ImageData:"), 0);
  Write(padded, text);

  const std::vector<IOB_TImageTicket> a = Detect(plain), b = Detect(padded);
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(b[0].NrColumns, 12u);
  EXPECT_EQ(b[0].NrRows, 8u);
  EXPECT_EQ(Text(b[0].ImageProcessor), "EPS_TFactory");
  const auto* at = static_cast<const IOB_TTag*>(Key(a[0], "ImageData")->DynamicCast("IOB_TTag"));
  const auto* bt = static_cast<const IOB_TTag*>(Key(b[0], "ImageData")->DynamicCast("IOB_TTag"));
  ASSERT_NE(at, nullptr);
  ASSERT_NE(bt, nullptr);
  EXPECT_EQ(bt->Position(), at->Position() + pad);
  EXPECT_EQ(ThroughThePipe(padded).planes, ThroughThePipe(plain).planes);

  EPS_TFTD plugin;
  QX_TList plugins;
  std::unique_ptr<IOB_IBuffer> file(IOB_OpenURLBuffer(Url(padded), 0, 0, 0));
  IOB_TMemoryRef memory(static_cast<QX_TUInt32>(text.size()), text.data());
  struct Source {
    const char* what;
    QX_TURL url;
    IOB_IBuffer* buffer;
    const char* trace;
    int windows;
  } sources[] = {{"file buffer and its URL", Url(padded), file.get(), "File = ", 2},
                 {"file buffer without a URL", QX_TURL(), file.get(), "File = ", 2},
                 {"memory", QX_TURL(), &memory, "Memory buffer. Size: ", 0}};
  for (const Source& src : sources) {
    SCOPED_TRACE(src.what);
    setenv("QX_DEBUG_FLAGS", "1024", 1);
    setenv("QX_DEBUG_LEVEL", "16", 1);
    LWQ_ReloadTraceFilter();
    g_traces.clear();
    const LWQ_TMessageSinks old = LWQ_SetMessageSinks({&KeepTrace, nullptr, nullptr});
    std::unique_ptr<FTD_IContextPlugin> context(
        plugin.CreateContextPlugin(src.url, *src.buffer, IOB_TImageTicket::kFullInfo, 0x7F, plugins));
    LWQ_SetMessageSinks(old);
    unsetenv("QX_DEBUG_FLAGS");
    unsetenv("QX_DEBUG_LEVEL");
    LWQ_ReloadTraceFilter();
    EPS_TParam& p = dynamic_cast<EPS_TContextPlugin&>(*context).Params();
    EXPECT_EQ(p.GetNrColumns(), 12u);
    EXPECT_EQ(p.GetNrRows(), 8u);
    EXPECT_EQ(p.GetDataOffset(), bt->Position());
    EXPECT_EQ(Seen(src.trace), 1);
    EXPECT_EQ(Seen("File-mapped buffer. Offset low: "), src.windows);
    if (src.windows) {
      EXPECT_EQ(Seen("File-mapped buffer. Offset low: 1048576, Offset high: 0, Size: "), 1);
    }
  }
}

// An image found inside another takes its image type and related index from the detector's link
// record: here a DOS binary EPS whose preview section holds a second EPS file (both written by
// tiff2ps) gives that file as a preview of the main image. Without a link the image is a main
// image (3) with no related index; a link of type 0 keeps type 3.
TEST_F(EpsDetection, AnImageInsideAnotherTakesTypeAndIndexFromTheLink) {
  const std::string big = Dir() + "/link_big.tif", small = Dir() + "/link_small.tif";
  const std::string bigEps = Dir() + "/link_big.eps", smallEps = Dir() + "/link_small.eps";
  const std::string dos = Dir() + "/link_dos.eps";
  ASSERT_EQ(Shell("convert -size 12x8 gradient: -colorspace Gray -depth 8 " + big), 0);
  ASSERT_EQ(Shell("convert -size 6x4 gradient: -colorspace Gray -depth 8 " + small), 0);
  ASSERT_EQ(Shell("tiff2ps -e " + big + " > " + bigEps), 0);
  ASSERT_EQ(Shell("tiff2ps -e " + small + " > " + smallEps), 0);
  const std::vector<std::uint8_t> ps = Slurp(bigEps), preview = Slurp(smallEps);
  std::vector<std::uint8_t> file = {0xC5, 0xD0, 0xD3, 0xC6};
  auto le32 = [&](std::size_t v) {
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  le32(30);
  le32(ps.size());
  le32(0);  // no WMF preview
  le32(0);
  le32(30 + ps.size());  // the "TIFF" preview slot holds the second EPS
  le32(preview.size());
  file.push_back(0xFF);  // no checksum
  file.push_back(0xFF);
  file.insert(file.end(), ps.begin(), ps.end());
  file.insert(file.end(), preview.begin(), preview.end());
  Write(dos, std::string(file.begin(), file.end()));

  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, Url(dos), IOB_TImageTicket::kFullInfo, 7);
  ASSERT_EQ(proxy.Tickets().GetCount(), 2u);
  const IOB_TImageTicket& main = *proxy.GetTicket(0);
  const IOB_TImageTicket& inner = *proxy.GetTicket(1);
  EXPECT_EQ(main.ImageType, 3);
  EXPECT_EQ(main.RelatedIndex, -1);
  EXPECT_EQ(Text(inner.FileFormat), "EPS");
  EXPECT_EQ(inner.NrColumns, 6u);
  EXPECT_EQ(inner.ImageType, 1);  // Preview
  EXPECT_EQ(inner.RelatedIndex, 0);

  // The same fill with link records handed in directly.
  EPS_TFTD plugin;
  QX_TList plugins;
  std::unique_ptr<IOB_IBuffer> buffer(IOB_OpenURLBuffer(Url(bigEps), 0, 0, 0));
  std::unique_ptr<FTD_IContextPlugin> context(
      plugin.CreateContextPlugin(Url(bigEps), *buffer, IOB_TImageTicket::kFullInfo, 0x7F, plugins));
  struct Case {
    bool linked;
    QX_TInt32 position, type, wantType, wantIndex;
  } cases[] = {{false, 0, 0, 3, -1}, {true, 2, 1, 1, 2}, {true, 5, 0, 3, 5}, {true, 1, 4, 4, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.linked ? "linked" : "not linked");
    FTD_TLink link;
    link.parentPosition = c.position;
    link.parentImageType = c.type;
    IOB_TImageTicket t;
    t.FillLevel = IOB_TImageTicket::kFileAssigned;
    if (c.linked) t.SetFTDLink(reinterpret_cast<QX_IInterface*>(&link));
    EXPECT_EQ(context->ImageInfo(t, 0), 0);
    EXPECT_EQ(t.ImageType, c.wantType);
    EXPECT_EQ(t.RelatedIndex, c.wantIndex);
    t.RemoveFTDLink();
  }
}

// EPS files other programs write are detected as EPS, as libmagic reads them: libtiff's tiff2ps
// (an encapsulated image), epstool (a DOS binary file with a TIFF preview) and Ghostscript's
// eps2write device (a page of PostScript the test writes).
TEST_F(EpsDetection, EpsFilesOfOtherProgramsAreDetectedAsLibmagicReadsThem) {
  if (Shell("command -v file") != 0 || Shell("command -v tiff2ps") != 0 || Shell("command -v epstool") != 0 ||
      Shell("command -v gs") != 0)
    GTEST_SKIP() << "libmagic's file, tiff2ps, epstool or Ghostscript is not installed";
  const std::string dir = Dir() + "/makers";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  struct Cleanup {
    std::string dir;
    ~Cleanup() { std::filesystem::remove_all(dir); }
  } cleanup{dir};
  const std::string tif = dir + "/src.tif", ps = dir + "/page.ps";
  ASSERT_EQ(Shell("convert -size 24x16 gradient:red-blue -depth 8 " + tif), 0);
  Write(ps,
        "%!PS\n<< /PageSize [60 40] >> setpagedevice\n0 0 1 setrgbcolor 5 5 50 30 rectfill\n"
        "1 0 0 setrgbcolor 2 setlinewidth 5 5 moveto 55 35 lineto stroke showpage\n");
  struct Made {
    const char* name;
    std::string command;
  };
  const std::vector<Made> made = {
      {"tiff2ps.eps", "tiff2ps -e " + tif + " > " + dir + "/tiff2ps.eps"},
      {"tiff2ps_dos.eps",
       "epstool --quiet --add-tiff-preview --device tiffg3 " + dir + "/tiff2ps.eps " + dir + "/tiff2ps_dos.eps"},
      {"eps2write.eps",
       "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=eps2write -sOutputFile=" + dir + "/eps2write.eps " + ps},
      {"eps2write_dos.eps",
       "epstool --quiet --add-tiff-preview --device tiffg3 " + dir + "/eps2write.eps " + dir + "/eps2write_dos.eps"},
  };
  for (const Made& m : made) {
    SCOPED_TRACE(m.name);
    ASSERT_EQ(Shell(m.command), 0) << m.command;
    const std::string path = dir + "/" + m.name;
    std::string magic;
    if (FILE* p = popen(("file -b '" + path + "'").c_str(), "r")) {
      char buf[512];
      while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) magic.append(buf, n);
      pclose(p);
    }
    ASSERT_NE(magic.find("EPS"), std::string::npos) << magic;
    // Detected twice: the second time the detection cache's record beside the file answers.
    for (int pass = 0; pass < 2; ++pass) {
      for (QX_TInt32 level : {IOB_TImageTicket::kFileType, IOB_TImageTicket::kBasicInfo, IOB_TImageTicket::kFullInfo}) {
        FTD_TCore core;
        IOB_TImageProxy proxy;
        std::string format;
        try {
          core.FillImageProxyFromURL(proxy, Url(path), level, 7);
          if (proxy.GetTicket(0)) format = Text(proxy.GetTicket(0)->FileFormat);
        } catch (const QX_EException& e) {
          format = "refused: " + Text(e.GetMessage());
        }
        EXPECT_EQ(format, "EPS") << "libmagic: " << magic << "; pass " << pass << ", level " << level;
      }
    }
  }
}

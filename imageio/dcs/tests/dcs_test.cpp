// DCS masters made at test time: Ghostscript's tiffsep writes one TIFF plate per ink, tiff2ps
// makes each an EPS plate, the test writes the master and epstool joins master and plates into
// one file. Every plane read through the pipe must equal its plate as ImageMagick (over libtiff)
// decodes it.
#include <dcs/dcs.h>
#include <eps/eps_buffer.h>
#include <iobase/iob_cfswrap.h>
#include <iobase/iob_typedefs.h>
#include <iobase/iob_utils.h>
#include <tcms_base.h>
#include <tidb_base.h>

#include "../../tests/colour_database_environment.h"

#include <acquire/acq_pipe.h>
#include <ioglue/iog_classes.h>
#include <ftd/ftd_core.h>
#include <reuse/lwq_messages.h>
#include <psd/psd_acq.h>

#include <QXTypes/qx_tarray.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace {

const char* const kInks[] = {"Cyan", "Magenta", "Yellow", "Black", "Orange", "Green"};

std::string Dir() {
  // One folder per test process: ctest runs these tests side by side, and a test that found
  // another's half-written plates would read them.
  const std::string dir = std::string(QX_TEST_TMP_DIR) + "/dcs-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  return dir;
}

// The process's folder goes when its tests have run.
class FolderCleanup : public ::testing::Environment {
 public:
  void TearDown() override {
    std::error_code e;
    std::filesystem::remove_all(Dir(), e);
  }
};
::testing::Environment* const g_cleanup = ::testing::AddGlobalTestEnvironment(new FolderCleanup);

int Shell(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); }

std::vector<std::uint8_t> Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

QX_TURL Url(const std::string& path) { return QX_TURL::FromLocalName(QX_TString(path.c_str())); }

// Six TIFF plates of a 40 x 30 page with two spot inks, and their EPS forms "plate_<ink>.eps".
void MakePlates(const std::string& dir) {
  if (std::filesystem::exists(dir + "/plate_Green.eps")) return;
  Write(dir + "/src.ps",
        "<< /PageSize [40 30] >> setpagedevice\n"
        "0.2 0.5 0.1 0.3 setcmykcolor 0 0 20 30 rectfill\n"
        "0 0.8 0.9 0 setcmykcolor 20 0 20 15 rectfill\n"
        "[/Separation (Orange) /DeviceCMYK {dup 0 exch 0.6 mul 3 -1 roll 0.9 mul 0}] setcolorspace 0.7 setcolor "
        "5 5 10 10 rectfill\n"
        "[/Separation (Green) /DeviceCMYK {dup 0.8 mul exch dup 0 exch 0.7 mul 0}] setcolorspace 0.5 setcolor "
        "25 18 10 10 rectfill\nshowpage\n");
  ASSERT_EQ(Shell("cd " + dir + " && gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffsep -r72 -sOutputFile=p.tif src.ps"),
            0);
  for (const char* ink : kInks)
    ASSERT_EQ(Shell("cd " + dir + " && tiff2ps -e 'p(" + ink + ").tif' > plate_" + ink + ".eps"), 0);
}

std::string Master(const std::vector<std::string>& plates) {
  std::string m =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: (qx test)\n%%BoundingBox: 0 0 40 30\n"
      "%%DocumentProcessColors: Cyan Magenta Yellow Black\n%%DocumentCustomColors: (Orange) (Green)\n";
  for (std::size_t i = 0; i < plates.size(); ++i)
    m += "%%PlateFile: (" + std::string(kInks[i]) + ") EPS Local " + plates[i] + "\n";
  return m + "%%EndComments\n%%EOF\n";
}

std::vector<std::string> Plates() {
  std::vector<std::string> v;
  for (const char* ink : kInks) v.push_back(std::string("plate_") + ink + ".eps");
  return v;
}

IOB_TImageTicket Detect(const std::string& path) {
  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, Url(path), IOB_TImageTicket::kFullInfo, 7);
  return proxy.GetTicket(0) ? *proxy.GetTicket(0) : IOB_TImageTicket();
}

// Every plane of the image, line by line.
std::vector<std::vector<std::uint8_t>> ReadPlanesAt(const QX_TURL& url, QX_TInt32 interleave) {
  ACQ_TPipeFactory pipes(url, 1);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
  request.interleaving = interleave;
  ACQ_TDataTransfer* t = pipes.GetPipe(pipes.CreatePixelData(request, 1, 0));
  const std::size_t n = interleave == ACQ_cPlaneInterleaved ? 6 : t->PlaneInfo()->Count();
  const std::size_t w = t->ImageInfo()->columns, rows = t->ImageInfo()->rows;
  std::vector<std::vector<std::uint8_t>> planes(n);
  ACQ_TBufferList* list = nullptr;
  std::size_t line = 0;
  while (t->GetNext(list)) {
    if (interleave == ACQ_cPlaneInterleaved) {
      planes[line / rows].insert(planes[line / rows].end(), (*list)[0], (*list)[0] + w);
    } else {
      for (std::size_t p = 0; p < n; ++p)
        planes[p].insert(planes[p].end(), (*list)[static_cast<QX_TUInt32>(p)], (*list)[static_cast<QX_TUInt32>(p)] + w);
    }
    ++line;
  }
  delete list;
  return planes;
}

std::vector<std::vector<std::uint8_t>> ReadPlanes(const std::string& path,
                                                  QX_TInt32 interleave = ACQ_cLineInterleaved) {
  return ReadPlanesAt(Url(path), interleave);
}

std::vector<std::uint8_t> TiffPlate(const std::string& dir, const char* ink) {
  const std::string out = dir + "/peer_" + ink + ".gray";
  if (Shell("convert '" + dir + "/p(" + ink + ").tif' -depth 8 gray:" + out) != 0) return {};
  return Slurp(out);
}

class Dcs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_DCS_IMODULE__());
    dir = Dir();
    MakePlates(dir);
  }
  std::string dir;
};

void ExpectSixPlates(const std::string& dir, const std::string& master, QX_TInt32 interleave) {
  const IOB_TImageTicket t = Detect(master);
  EXPECT_EQ(std::string(t.FileFormat.ToUTF8()), "DCS");
  EXPECT_EQ(std::string(t.ImageProcessor.ToUTF8()), "DCS_TFactory");
  EXPECT_EQ(t.GetAcquireLevel(), 3);
  EXPECT_EQ(t.NrInks, 6);
  EXPECT_EQ(t.ChannelEncoding, 16);
  EXPECT_EQ(t.NrRows, 30u);
  EXPECT_EQ(t.NrColumns, 40u);
  const auto planes = ReadPlanes(master, interleave);
  ASSERT_EQ(planes.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    const std::vector<std::uint8_t> peer = TiffPlate(dir, kInks[i]);
    ASSERT_EQ(peer.size(), 1200u) << kInks[i];
    EXPECT_EQ(planes[i], peer) << kInks[i];
  }
}

TEST_F(Dcs, MultiFileMasterGivesItsSixPlates) {
  Write(dir + "/multi.eps", Master(Plates()));
  ExpectSixPlates(dir, dir + "/multi.eps", ACQ_cLineInterleaved);
  ExpectSixPlates(dir, dir + "/multi.eps", ACQ_cPlaneInterleaved);
  // Skipping lines moves every plate on; a skip that reaches the last line skips nothing.
  ACQ_TPipeFactory pipes(Url(dir + "/multi.eps"), 1);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
  ACQ_TDataTransfer* t = pipes.GetPipe(pipes.CreatePixelData(request, 0, 0));
  ACQ_TBufferList* list = nullptr;
  EXPECT_EQ(t->SkipNext(list, 30), 0);
  EXPECT_EQ(t->SkipNext(list, 20), 1);
  ASSERT_EQ(t->GetNext(list), 1);
  const std::vector<std::uint8_t> black = TiffPlate(dir, "Black");
  EXPECT_EQ(std::vector<std::uint8_t>((*list)[3], (*list)[3] + 40),
            std::vector<std::uint8_t>(black.begin() + 20 * 40, black.begin() + 21 * 40));
  delete list;
}

// Plane by plane, every plate writes its lines into the caller's own list, and a skip moves only
// the plate being read: the next plate still starts at its first line.
TEST_F(Dcs, PlaneByPlaneReadsIntoTheCallersListAndSkipsOnlyThePlateBeingRead) {
  Write(dir + "/planes.eps", Master(Plates()));
  ACQ_TPipeFactory pipes(Url(dir + "/planes.eps"), 1);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
  request.interleaving = ACQ_cPlaneInterleaved;
  ACQ_TDataTransfer* t = pipes.GetPipe(pipes.CreatePixelData(request, 0, 0));
  ACQ_TBufferList* const mine = t->NewBufferList(0);
  ACQ_TBufferList* list = mine;
  EXPECT_EQ(t->SkipNext(list, 20), 1);
  std::vector<std::vector<std::uint8_t>> got(2);
  for (std::size_t plane = 0; plane < 2; ++plane)
    for (std::size_t line = 0; line < (plane == 0 ? 10u : 30u); ++line) {
      ASSERT_EQ(t->GetNext(list), 1) << plane << " " << line;
      ASSERT_EQ(list, mine);
      got[plane].insert(got[plane].end(), (*list)[0], (*list)[0] + 40);
    }
  const std::vector<std::uint8_t> cyan = TiffPlate(dir, kInks[0]), magenta = TiffPlate(dir, kInks[1]);
  ASSERT_EQ(cyan.size(), 1200u);
  EXPECT_EQ(got[0], std::vector<std::uint8_t>(cyan.begin() + 20 * 40, cyan.end()));
  EXPECT_EQ(got[1], magenta);
  delete list;
}

TEST_F(Dcs, SingleFileMasterGivesItsSixPlates) {
  Write(dir + "/multi2.eps", Master(Plates()));
  ASSERT_EQ(Shell("cd " + dir + " && epstool --quiet --dcs2-single multi2.eps single.eps"), 0);
  ExpectSixPlates(dir, dir + "/single.eps", ACQ_cLineInterleaved);
}

TEST_F(Dcs, AMissingPlateLeavesNothingToAcquire) {
  std::vector<std::string> plates = Plates();
  plates[2] = "no_such_plate.eps";
  Write(dir + "/missing.eps", Master(plates));
  const IOB_TImageTicket t = Detect(dir + "/missing.eps");
  EXPECT_EQ(std::string(t.FileFormat.ToUTF8()), "DCS");
  EXPECT_EQ(t.GetAcquireLevel(), 1);
  EXPECT_TRUE(t.ImageProcessor.IsEmpty());
}

// A master the EPS model refuses (a refused creator, an unknown compression, PostScript in a
// Photoshop set-up) is no DCS image to acquire, though every plate is there and usable.
TEST_F(Dcs, AMasterTheEpsModelRefusesIsNotAcquired) {
  struct Case {
    const char* name;
    const char* from;
    const char* to;
  };
  const std::string plain = Master(Plates());
  for (const Case& c : {Case{"brisque", "%%Creator: (qx test)", "%%Creator: Brisque 4.1"},
                        Case{"corel", "%%Creator: (qx test)", "%%Creator: CorelDRAW 9"},
                        Case{"wavelet", "%%EndComments", "%QXImageCompression: Wavelet\n%%EndComments"},
                        Case{"setup", "%%Creator: (qx test)", "%%Creator: Adobe Photoshop Version 7.0\ngsave"}}) {
    std::string m = plain;
    const std::size_t at = m.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.name;
    m.replace(at, std::strlen(c.from), c.to);
    const std::string path = dir + "/refused_" + c.name + ".eps";
    Write(path, m);
    const IOB_TImageTicket t = Detect(path);
    EXPECT_EQ(std::string(t.FileFormat.ToUTF8()), "DCS") << c.name;
    EXPECT_TRUE(t.ImageProcessor.IsEmpty()) << c.name;
    EXPECT_EQ(t.GetAcquireLevel(), 1) << c.name;
    EXPECT_EQ(t.ExtendedInfoDict ? t.ExtendedInfoDict->Find(QX_TString("NrPlanes")) : nullptr, nullptr) << c.name;
  }
  // The same master as the EPS model takes it.
  Write(dir + "/accepted.eps", plain);
  const IOB_TImageTicket ok = Detect(dir + "/accepted.eps");
  EXPECT_EQ(std::string(ok.ImageProcessor.ToUTF8()), "DCS_TFactory");
  EXPECT_EQ(ok.GetAcquireLevel(), 3);
}

// A plate that differs from the others refuses the image before a line is read.
TEST_F(Dcs, APlateThatDiffersRaisesItsException) {
  ASSERT_EQ(
      Shell("cd " + dir + " && convert -size 41x30 xc:gray50 -depth 8 wide.tif && tiff2ps -e wide.tif > wide.eps"), 0);
  ASSERT_EQ(
      Shell("cd " + dir + " && convert -size 40x31 xc:gray50 -depth 8 tall.tif && tiff2ps -e tall.tif > tall.eps"), 0);
  ASSERT_EQ(Shell("cd " + dir +
                  " && convert -size 40x30 pattern:checkerboard -monochrome -depth 1 bits.tif && tiff2ps -e bits.tif > "
                  "bits.eps"),
            0);
  struct Case {
    const char* plate;
    const char* exception;
  };
  for (const Case& c :
       {Case{"wide.eps", "DCS_EAcqDifferentNumberOfColumns"}, Case{"tall.eps", "DCS_EAcqDifferentNumberOfRows"},
        Case{"bits.eps", "DCS_EAcqDifferentBitsPerPlane"}}) {
    std::vector<std::string> plates = Plates();
    plates[3] = c.plate;
    const std::string master = dir + "/differs_" + c.plate;
    Write(master, Master(plates));
    std::string raised;
    try {
      ReadPlanes(master);
    } catch (const QX_EException& e) {
      raised = e.GetClassName();
    }
    EXPECT_EQ(raised, c.exception) << c.plate;
  }
}

// The exception a master raises when its pixel data are asked for; empty when none is raised.
std::string RaisedBy(const IOB_TImageTicket& ticket) {
  try {
    DCS_TFactory factory(ticket);
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
    request.interleaving = ACQ_cLineInterleaved;
    std::unique_ptr<ACQ_TPixelDataTransfer> transfer(factory.PixelData(request));
    ACQ_TBufferList* list = nullptr;
    transfer->GetNext(list);
    delete list;
  } catch (const QX_EException& e) {
    return e.GetClassName();
  }
  return "";
}

// A plate inverted by its decode array starts at the other dot value; a master ticket whose
// rotation, units or ink list no longer match its plates is refused. (The plate layout
// exceptions, MaxElements, MSBFirst and ElementIncrement, and Dot_100 alone cannot come from
// EPS plates: every EPS transfer lays out its lines alike and swaps both dot values together.)
TEST_F(Dcs, PlatesThatDifferFromTheMasterRaiseTheirExceptions) {
  // Plates that list their ink, one of them inverted.
  std::vector<std::string> plates;
  for (const char* ink : kInks) {
    const std::vector<std::uint8_t> b = Slurp(dir + "/plate_" + ink + ".eps");
    std::string text(b.begin(), b.end());
    const std::size_t at = text.find("%%EndComments");
    ASSERT_NE(at, std::string::npos);
    text.insert(at, std::string("%%DocumentCustomColors: (") + ink + ")\n");
    if (std::string(ink) == "Yellow") text.insert(text.find("%%EndComments"), "/Decode [1 0]\n");
    plates.push_back(std::string("inked_") + ink + ".eps");
    Write(dir + "/" + plates.back(), text);
  }
  Write(dir + "/inverted.eps", Master(plates));
  EXPECT_EQ(RaisedBy(Detect(dir + "/inverted.eps")), "DCS_EAcqDifferentDot_0");

  Write(dir + "/plain.eps", Master(Plates()));
  const IOB_TImageTicket good = Detect(dir + "/plain.eps");
  ASSERT_EQ(RaisedBy(good), "");
  IOB_TImageTicket turned = good;
  turned.Rotation = 90;
  EXPECT_EQ(RaisedBy(turned), "DCS_EAcqDifferentRotation");
  IOB_TImageTicket units = good;
  units.MeasurementUnits = good.MeasurementUnits == 1 ? 2 : 1;
  EXPECT_EQ(RaisedBy(units), "DCS_EAcqDifferentMeasurementUnits");
  IOB_TImageTicket fewer = good;
  QX_TArray five;
  for (int i = 0; i < 5; ++i) five.Append(QX_TAny(QX_TString(kInks[i])));
  fewer.ExtendedInfoDict->Set("Ink.Names", QX_TAny(five));
  EXPECT_EQ(RaisedBy(fewer), "DCS_EAcqDifferentNumberOfInksAndNumberOfSeparations");
}

// A master whose ink list is missing, whose plane selection names no plate, or whose plate has
// changed into a colour image or gone since detection raises its exception when its pixel data
// are asked for.
TEST_F(Dcs, MastersThatCannotBeReadRaiseTheirExceptions) {
  ASSERT_EQ(Shell("cd " + dir + " && convert -size 40x30 gradient:red-blue -depth 8 -type TrueColor colour.tif && " +
                  "tiff2ps -e colour.tif > colour.eps"),
            0);
  Write(dir + "/kept.eps", Master(Plates()));
  const IOB_TImageTicket good = Detect(dir + "/kept.eps");
  ASSERT_EQ(RaisedBy(good), "");
  IOB_TImageTicket inkless = good;
  inkless.ExtendedInfoDict = std::make_unique<QX_TDict>(*good.ExtendedInfoDict);
  inkless.ExtendedInfoDict->Set("Ink.Names", QX_TAny(QX_TInt32{0}));
  EXPECT_EQ(RaisedBy(inkless), "DCS_EAcqUnknownInksOfSeparations");
  {
    DCS_TFactory factory(good);
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
    request.interleaving = ACQ_cPlaneInterleaved;
    request.parameters.Set(QX_TString("PlaneSelection"), QX_TAny(QX_TInt32{6}));
    EXPECT_THROW(delete factory.PixelData(request), DCS_EAcqPlaneSelectionIsWrong);
    request.parameters.Set(QX_TString("PlaneSelection"), QX_TAny(QX_TInt32{5}));
    EXPECT_NO_THROW(delete factory.PixelData(request));
  }
  // The plates are found again when the pixel data are asked for.
  std::vector<std::string> own;
  for (const char* ink : kInks) {
    own.push_back(std::string("gone_") + ink + ".eps");
    const std::vector<std::uint8_t> b = Slurp(dir + "/plate_" + ink + ".eps");
    Write(dir + "/" + own.back(), std::string(b.begin(), b.end()));
  }
  Write(dir + "/gone.eps", Master(own));
  const IOB_TImageTicket before = Detect(dir + "/gone.eps");
  ASSERT_EQ(RaisedBy(before), "");
  // A plate replaced by a colour image (detection refuses such a master).
  const std::vector<std::uint8_t> colour = Slurp(dir + "/colour.eps");
  Write(dir + "/" + own[1], std::string(colour.begin(), colour.end()));
  EXPECT_EQ(RaisedBy(before), "DCS_EAcqWrongNumberOfPlane");
  std::filesystem::remove(dir + "/" + own[4]);
  EXPECT_EQ(RaisedBy(before), "DCS_EAcqCouldNotFindSeparation");
  // Its message stays as the class states it; the cause's text is its data.
  try {
    DCS_TFactory factory(before);
    ADD_FAILURE() << "a missing plate was opened";
  } catch (const DCS_EAcqCouldNotFindSeparation& e) {
    EXPECT_EQ(std::string(e.GetMessage().ToUTF8()), "Could not find separation. %s");
    const unsigned char* cause = e.GetData().GetUTF8Text();
    ASSERT_NE(cause, nullptr);
    EXPECT_FALSE(std::string(reinterpret_cast<const char*>(cause)).empty());
    EXPECT_NE(std::string(IOB_ExceptionToText(e, false, 0).ToUTF8()).find("Could not find separation. "),
              std::string::npos);
  }
}

// Every trace, log and report line while the sinks are held.
std::string g_heard;
void Hear(const char* line) { g_heard += line; }

// A master read under a URL that carries a password: its plates inside it carry the master's
// parameters, and no trace, log or report line of the detection, the cache or the plate
// checks shows the password.
TEST_F(Dcs, NoPasswordReachesATrace) {
  Write(dir + "/pw_multi.eps", Master(Plates()));
  ASSERT_EQ(Shell("cd " + dir + " && epstool --quiet --dcs2-single pw_multi.eps pw_single.eps"), 0);
  // A broken section among the plates, so that a plate URL is logged.
  std::vector<std::uint8_t> bytes = Slurp(dir + "/pw_single.eps");
  std::string text(bytes.begin(), bytes.end());
  const std::size_t at = text.find("%%PlateFile: (Green)");
  ASSERT_NE(at, std::string::npos);
  text.insert(at, "%%PlateFile: (Orange) EPS #1 10\n");
  Write(dir + "/pw_broken.eps", text);
  setenv("QX_DEBUG_FLAGS", "0xffffffff", 1);
  setenv("QX_DEBUG_LEVEL", "255", 1);
  LWQ_ReloadTraceFilter();
  g_heard.clear();
  const LWQ_TMessageSinks old = LWQ_SetMessageSinks({&Hear, &Hear, &Hear});
  for (const char* name : {"/pw_single.eps", "/pw_broken.eps"}) {
    QX_TURL url = Url(dir + name);
    url.SetParameter(QX_TString("password"), QX_TString("hush"));
    IOB_TImageTicket t;
    try {
      FTD_TCore core;
      IOB_TImageProxy proxy;
      core.FillImageProxyFromURL(proxy, url, IOB_TImageTicket::kFullInfo, 7);
      if (proxy.GetTicket(0)) t = *proxy.GetTicket(0);
    } catch (const QX_EException&) {
    }
    if (std::string(name) == "/pw_single.eps") {
      EXPECT_EQ(std::string(t.ImageProcessor.ToUTF8()), "DCS_TFactory");
      EXPECT_EQ(ReadPlanesAt(url, ACQ_cLineInterleaved).size(), 6u);
    }
  }
  LWQ_SetMessageSinks(old);
  unsetenv("QX_DEBUG_FLAGS");
  unsetenv("QX_DEBUG_LEVEL");
  LWQ_ReloadTraceFilter();
  EXPECT_NE(g_heard.find("DCS_TContextPlugin::FillTicket"), std::string::npos);  // the traces were heard
  EXPECT_EQ(g_heard.find("hush"), std::string::npos)
      << g_heard.substr(g_heard.rfind("\n", g_heard.find("hush")) + 1, 300);
}

// The context plug-ins of the EPS flavours and of DCS are registered right under the base context
// class with the context interface: a cast by the name of the class a context derives from in
// code finds nothing (a checked one raises), while the base class and the interface answer.
TEST(DcsComments, ContextPluginsAreRegisteredUnderTheBaseContext) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_DCS_IMODULE__());
  const std::string header = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n";
  const std::string eps = header + "%%EndComments\n";
  const std::string photoshop = header + "%%Creator: Adobe Photoshop Version 7.0\n%%EndComments\n";
  const std::string dcs = header + "%%CyanPlate: cyan.eps\n%%EndComments\n";
  const std::string scitex = header + "/HRFileNameType [\n(cyan.eps!)\n]\n%%EndComments\n";
  EPS_TFTD plain;
  EPS_PSD_TFTD psd;
  DCS_TFTD master;
  DCS_SCITEX_TFTD sitex;
  struct Row {
    const char* name;
    FTD_IPlugin* plugin;
    const std::string* text;
    const char* base;  // the class it derives from in code
    QX_TClassInfo* (*describe)();
  } rows[] = {
      {"EPS_TContextPlugin", &plain, &eps, "FTD_TFormatContext", &EPS_TContextPlugin::ClassDescriptor},
      {"EPS_PSD_TContextPlugin", &psd, &photoshop, "EPS_TContextPlugin", &EPS_PSD_TContextPlugin::ClassDescriptor},
      {"DCS_TContextPlugin", &master, &dcs, "EPS_TARNO_TContextPlugin", &DCS_TContextPlugin::ClassDescriptor},
      {"DCS_SCITEX_TContextPlugin", &sitex, &scitex, "DCS_TContextPlugin", &DCS_SCITEX_TContextPlugin::ClassDescriptor},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    QX_TClassInfo* d = r.describe();
    ASSERT_NE(d->GetParent(), nullptr);
    EXPECT_STREQ(d->GetParent()->GetName(), "FTD_TContextPlugin");
    EXPECT_EQ(r.describe(), d);
    EXPECT_EQ(d->GetInterfaceCount(), 1u);
    if (d->GetInterfaceCount() > 0) {
      EXPECT_STREQ(d->GetInterface(0)->GetName(), "FTD_IContextPlugin");
    }
    EXPECT_FALSE(d->IsA(r.base));
    EXPECT_EQ(d->IsA("EPS_TContextPlugin"), r.name == std::string("EPS_TContextPlugin"));

    QX_TList plugins;
    IOB_TMemoryRef buffer(static_cast<QX_TUInt32>(r.text->size()), r.text->data());
    std::unique_ptr<FTD_IContextPlugin> context(
        r.plugin->CreateContextPlugin(QX_TURL(), buffer, IOB_TImageTicket::kFullInfo, 0x7F, plugins));
    ASSERT_TRUE(context);
    auto* object = dynamic_cast<QX_TObject*>(context.get());
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->GetClassName(), r.name);
    EXPECT_NE(object->CastByName(r.name), nullptr);
    EXPECT_EQ(object->CastByName(r.base), nullptr);
    EXPECT_EQ(object->CastByName("EPS_TContextPlugin"), r.name == std::string("EPS_TContextPlugin") ? object : nullptr);
    EXPECT_EQ(object->CastByName("FTD_TFormatContext"), nullptr);
    EXPECT_EQ(object->CastByName("FTD_TContextPlugin"),
              static_cast<FTD_TContextPlugin*>(dynamic_cast<EPS_TContextPlugin*>(context.get())));
    EXPECT_EQ(object->CastByName("FTD_IContextPlugin"), context.get());
    EXPECT_EQ(object->CastByName("QX_TObject"), object);
    EXPECT_THROW(object->CastTo(r.base, __FILE__, __LINE__), QX_EIllegalCast);
  }  // The EPS module's class table names the same parents.
  for (const IOG_TGlueEntry& e : EPS_GlueTable()) {
    if (std::strcmp(e.name, "EPS_TContextPlugin") != 0 && std::strcmp(e.name, "EPS_PSD_TContextPlugin") != 0) continue;
    EXPECT_STREQ(e.parent, "FTD_TContextPlugin") << e.name;
    EXPECT_STREQ(e.interfaces, "FTD_IContextPlugin") << e.name;
  }
}

// A DCS master is read as a Tarno EPS file first: the plug-ins are Tarno plug-ins by class and
// by name (their contexts are Tarno contexts by class only), the Tarno comments reach the
// master's parameters, and the DCS handler adds the scanner resolution and the calibrated
// colour spaces.
TEST(DcsComments, TheMasterIsReadAsTarnoEps) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_DCS_IMODULE__());
  EXPECT_TRUE(DCS_TFTD::ClassDescriptor()->IsA("EPS_TARNO_TFTD"));
  EXPECT_TRUE(DCS_SCITEX_TFTD::ClassDescriptor()->IsA("EPS_TARNO_TFTD"));
  EXPECT_FALSE(DCS_TContextPlugin::ClassDescriptor()->IsA("EPS_TARNO_TContextPlugin"));
  EXPECT_FALSE(DCS_SCITEX_TContextPlugin::ClassDescriptor()->IsA("EPS_TARNO_TContextPlugin"));
  EXPECT_TRUE(DCS_SCITEX_TContextPlugin::ClassDescriptor()->IsA("FTD_TContextPlugin"));

  struct Row {
    const char* header;
    const char* compression;
    double v, h, left;
    bool calibrated;
    std::vector<std::string> inks;
  } rows[] = {
      {"%QXImageCompression: Flate\n", "Flate", 0, 0, 0, false, {}},
      {"%VornTrimBoundingBox: 36 72 144 144\n", "", 0, 0, 0.5, false, {}},
      {"%CreoScannerResolution: 300\n", "", 300, 300, 0, false, {}},
      {"%CreoScannerResolution: 300 600\n", "", 300, 600, 0, false, {}},
      {"%CreoScannerResolution: 300 0\n", "", 300, 300, 0, false, {}},
      {"%%DocumentProcessColors: Cyan\n[/CIEBasedABC <<\n", "", 0, 0, 0, true, {"red", "green", "blue"}},
      {"%%DocumentProcessColors: Red\n/CIEBasedDEFG <<\n", "", 0, 0, 0, true, {"cyan", "magenta", "yellow", "black"}},
      {"%%DocumentProcessColors: Cyan Magenta\n[/CIEBasedA <<\n", "", 0, 0, 0, true, {}},
  };
  for (const Row& r : rows) {
    DCS_TFTD plugin;
    DCS_TParam params;
    const std::string text = r.header;
    EPS_TBuffer b(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint32_t>(text.size()), 0);
    while (b.Position() < b.Size()) {
      const std::string line = b.ReadLine();
      if (line.empty()) break;
      std::string k;
      EPS_CopyWord(line, 0, k);
      if (plugin.ReadComment(b, params, line, k)) break;
    }
    EXPECT_EQ(params.GetCompression(), r.compression) << r.header;
    if (r.v != 0) {
      EXPECT_DOUBLE_EQ(params.GetVResolution(), r.v) << r.header;
      EXPECT_DOUBLE_EQ(params.GetHResolution(), r.h) << r.header;
    }
    EXPECT_DOUBLE_EQ(params.GetMarginLeft(), r.left) << r.header;
    EXPECT_EQ(params.GetCalibrated(), r.calibrated) << r.header;
    if (r.calibrated) {
      EXPECT_EQ(params.GetInkNames(), r.inks) << r.header;
    }
  }
}

// The Tarno comments of a master do not disturb its plates.
TEST_F(Dcs, AMasterWithTarnoCommentsGivesItsSixPlates) {
  std::string m = Master(Plates());
  m.insert(m.find("%%EndComments"), "%QXImageCompression: Flate\n%VornTrimBoundingBox: 0 0 40 30\n");
  Write(dir + "/tarno_master.eps", m);
  ExpectSixPlates(dir, dir + "/tarno_master.eps", ACQ_cLineInterleaved);
}

// A Scitex master lists its plates in the "/HRFileNameType" array; they take the document
// inks in order. A size keyword inside the array is no plate, and a name the search cannot
// find leaves nothing to acquire.
TEST_F(Dcs, ScitexMasterGivesItsSixPlates) {
  std::string m =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: (qx test)\n%%BoundingBox: 0 0 40 30\n"
      "%%DocumentProcessColors: Cyan Magenta Yellow Black\n%%DocumentCustomColors: (Orange) (Green)\n"
      "%%EndComments\n/HRFileNameType [\n";
  for (const std::string& plate : Plates()) m += "  (" + plate + "!plate\n";
  m += "/WidthPIX 99\n]\n/WidthPIX 40\n/HeightPIX 30\n%%EOF\n";
  Write(dir + "/scitex.eps", m);
  ExpectSixPlates(dir, dir + "/scitex.eps", ACQ_cLineInterleaved);
  const IOB_TImageTicket t = Detect(dir + "/scitex.eps");
  const QX_TAny* names = t.ExtendedInfoDict->Find(QX_TString("Ink.Names"));
  ASSERT_NE(names, nullptr);
  const auto* a = static_cast<const QX_TArray*>(names->DynamicCast("QX_TArray"));
  ASSERT_EQ(a->GetCount(), 6);
  EXPECT_STREQ(reinterpret_cast<const char*>((*a)[4].GetUTF8Text()), "Orange");
  // It states no DCS version: the format version is the blank and the creator's first word.
  EXPECT_EQ(std::string(t.FileFormatVersion.ToUTF8()), " qx");
  std::string lost = m;
  lost.replace(lost.find("plate_Yellow.eps"), 16, "no_such_plate.eps");
  Write(dir + "/scitex_lost.eps", lost);
  EXPECT_EQ(Detect(dir + "/scitex_lost.eps").GetAcquireLevel(), 1);
}

// Plates that are not beside the master are found through the name search's configured
// folders, for DCS 2.0, DCS 1.0 and Scitex masters alike.
TEST_F(Dcs, PlatesInASearchFolderAreFoundByTheNameSearch) {
  const std::string masters = dir + "/masters";
  std::filesystem::create_directories(masters);
  QX_TList folders;
  folders.Append(QX_TAny(QX_TString("%BASE%")));
  folders.Append(QX_TAny(QX_TString((dir + "/").c_str())));
  QX_TArray entry(3);
  entry[0] = QX_TAny(static_cast<const QX_IPackable&>(folders));
  entry[1] = QX_TAny(static_cast<const QX_IPackable&>(QX_TDict()));
  entry[2] = QX_TAny(static_cast<const QX_IPackable&>(QX_TList()));
  IOB_CfsWrap()->SetAt(QX_TString("/Resources/Modules/IOB/NameSearch/Default"),
                       QX_TAny(static_cast<const QX_IPackable&>(entry)));
  Write(masters + "/dcs2.eps", Master(Plates()));
  ExpectSixPlates(dir, masters + "/dcs2.eps", ACQ_cLineInterleaved);
  std::string dcs1 =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: (qx test)\n%%BoundingBox: 0 0 40 30\n"
      "%%DocumentProcessColors: Cyan Magenta Yellow Black\n";
  for (std::size_t i = 0; i < 4; ++i) dcs1 += "%%" + std::string(kInks[i]) + "Plate: " + Plates()[i] + "\n";
  Write(masters + "/dcs1.eps", dcs1 + "%%EndComments\n%%EOF\n");
  const IOB_TImageTicket t1 = Detect(masters + "/dcs1.eps");
  EXPECT_EQ(t1.GetAcquireLevel(), 3);
  EXPECT_EQ(t1.NrInks, 4);
  const auto planes = ReadPlanes(masters + "/dcs1.eps");
  ASSERT_EQ(planes.size(), 4u);
  EXPECT_EQ(planes[3], TiffPlate(dir, "Black"));
  std::string scitex =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: (qx test)\n%%BoundingBox: 0 0 40 30\n"
      "%%DocumentProcessColors: Cyan Magenta Yellow Black\n%%DocumentCustomColors: (Orange) (Green)\n"
      "%%EndComments\n/HRFileNameType [\n";
  for (const std::string& plate : Plates()) scitex += "  (" + plate + "!plate\n";
  Write(masters + "/scitex.eps", scitex + "]\n%%EOF\n");
  ExpectSixPlates(dir, masters + "/scitex.eps", ACQ_cLineInterleaved);
  IOB_CfsWrap()->Delete(QX_TString("/Resources/Modules/IOB/NameSearch/Default"));
  // Without the folder the plates are not found.
  EXPECT_EQ(Detect(masters + "/dcs2.eps").GetAcquireLevel(), 1);
}

// Every separation's display colour comes from the colour database: an ink of its books their
// colour, a custom ink no book knows the colour its comment gives (even one that follows the
// plate lines); an ink neither gives has none (0), as the standard inks here, which the test
// database's books lack.
TEST_F(Dcs, SeparationsCarryTheirDisplayColours) {
  std::string m = Master(Plates());
  m.insert(m.find("%%EndComments"), "%%CMYKCustomColor: 0 0.6 0.9 0 (Orange)\n");
  Write(dir + "/colours.eps", m);
  const IOB_TImageTicket t = Detect(dir + "/colours.eps");
  ASSERT_TRUE(t.ExtendedInfoDict);
  const qxtest::ColourDatabaseUse database;
  ASSERT_TRUE(database.started);
  // The comment's amounts: the paper each leaves is a colour of the print process "crom_offs".
  const double paper[4] = {1, 0.4, 0.1, 1};
  TInk* ink = TInk_NewFromProcData("crom_offs", paper, 0, nullptr, nullptr);
  ASSERT_NE(ink, nullptr);
  double orange[3] = {};
  ASSERT_EQ(TInk_GetRGBValue(ink, orange, 3), 0);
  TCMS_ObjDelete(ink);
  EXPECT_GT(orange[0], 0.8);
  EXPECT_LT(orange[2], orange[1]);
  for (const char* standard : {"cyan", "magenta", "yellow", "black"}) EXPECT_EQ(TInk_New("process", standard), nullptr);
  EXPECT_EQ(TInk_New("display", "green"), nullptr);
  const std::vector<std::vector<double>> expected = {
      {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {orange[0], orange[1], orange[2]}, {0, 0, 0}};
  for (int c = 0; c < 3; ++c) {
    const QX_TAny* v = t.ExtendedInfoDict->Find(QX_TString(c == 0 ? "Ink.R" : c == 1 ? "Ink.G" : "Ink.B"));
    ASSERT_NE(v, nullptr);
    const auto* a = static_cast<const QX_TArray*>(v->DynamicCast("QX_TArray"));
    ASSERT_EQ(a->GetCount(), 6);
    for (int i = 0; i < 6; ++i)
      EXPECT_NEAR((*a)[i].GetDouble(), expected[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)], 1e-9)
          << i << "," << c;
  }
  // The acquired inks carry the comment's colour as their preview.
  ACQ_TPipeFactory pipes(Url(dir + "/colours.eps"), 1);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
  ACQ_TInkInfo* inks = pipes.GetPipe(pipes.CreatePixelData(request, 1, 0))->InkInfo();
  ASSERT_NE(inks, nullptr);
  ASSERT_EQ(inks->Count(), 6);
  EXPECT_EQ(std::string(inks->inks[4].name.ToUTF8()), "Orange");
  ASSERT_TRUE(inks->inks[4].preview);
  EXPECT_EQ(inks->inks[4].preview->type, 11);
  EXPECT_EQ(inks->inks[4].preview->values, (std::vector<double>{0, 0.6, 0.9, 0}));
}

// The master's embedded ICC profile (hex comment lines) comes out of the pipe byte for byte;
// a master without one gives none.
TEST_F(Dcs, TheMastersProfileComesThroughThePipe) {
  // Ghostscript's grey profile, wherever its version folder is.
  std::string icc;
  std::error_code e;
  for (const auto& d : std::filesystem::directory_iterator("/usr/share/ghostscript", e))
    if (std::filesystem::exists(d.path() / "iccprofiles/default_gray.icc"))
      icc = d.path() / "iccprofiles/default_gray.icc";
  ASSERT_FALSE(icc.empty());
  const std::vector<std::uint8_t> bytes = Slurp(icc);
  ASSERT_GT(bytes.size(), 128u);
  std::string hex = "%%BeginICCProfile: (gray) -1 Hex\n";
  static const char* const digits = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 32 == 0) hex += i ? "\n% " : "% ";
    hex += digits[bytes[i] >> 4];
    hex += digits[bytes[i] & 15];
  }
  hex += "\n%%EndICCProfile\n";
  std::string m = Master(Plates());
  m.insert(m.find("%%EndComments"), hex);
  Write(dir + "/profile.eps", m);
  for (const std::pair<std::string, bool>& c :
       {std::pair<std::string, bool>{"profile.eps", true}, {"multi_np.eps", false}}) {
    if (!c.second) Write(dir + "/" + c.first, Master(Plates()));
    ACQ_TPipeFactory pipes(Url(dir + "/" + c.first), 1);
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
    ACQ_TDataTransfer* t = pipes.GetPipe(pipes.CreatePixelData(request, 1, 0));
    IOB_IBuffer* profile = t->CMSProfile();
    if (!c.second) {
      EXPECT_EQ(profile, nullptr);
      continue;
    }
    ASSERT_NE(profile, nullptr);
    ASSERT_EQ(profile->Size(), bytes.size());
    EXPECT_EQ(std::vector<std::uint8_t>(profile->Data(), profile->Data() + profile->Size()), bytes);
  }
}

// A plate whose ink is none of the document's is an extra channel. With the master's Photoshop
// resources naming it as a kept alpha channel it is offered as an internal image after the
// composite and read as a pixel mask; a channel the resources do not keep is dropped.
TEST_F(Dcs, AnExtraChannelIsReadAsAPixelMask) {
  const std::string resources =
      "3842494D03EE00000000000A"
      "0453706F7404476F6E65"
      "3842494D03EF00000000001C"
      "0000000000000000000000640100"
      "0000000000000000000000640200";
  std::string m =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: (qx test)\n%%BoundingBox: 0 0 40 30\n"
      "%%DocumentProcessColors: Cyan Magenta Yellow Black\n";
  for (int i = 0; i < 4; ++i)
    m += "%%PlateFile: (" + std::string(kInks[i]) + ") EPS Local plate_" + kInks[i] + ".eps\n";
  m += "%%PlateFile: (Spot) EPS Local plate_Orange.eps\n%%PlateFile: (Gone) EPS Local plate_Green.eps\n";
  m += "%%EndComments\n%BeginPhotoshop: " + std::to_string(resources.size() / 2) + "\n% " + resources +
       "\n%EndPhotoshop\n%%EOF\n";
  Write(dir + "/extra.eps", m);
  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, Url(dir + "/extra.eps"), IOB_TImageTicket::kFullInfo, 15);
  ASSERT_EQ(proxy.Tickets().GetCount(), 2u);
  const IOB_TImageTicket& master = *proxy.GetTicket(0);
  EXPECT_EQ(master.NrInks, 4);
  EXPECT_EQ(master.ChannelEncoding, 11);
  const QX_TAny* positions = master.ExtendedInfoDict->Find(QX_TString("PixelMasks"));
  ASSERT_NE(positions, nullptr);
  const auto* list = static_cast<const QX_TList*>(positions->DynamicCast("QX_TList"));
  ASSERT_EQ(list->GetCount(), 1u);
  EXPECT_EQ(ACQ_IntegerOf(list->GetAt(0)), 1);
  const IOB_TImageTicket& mask = *proxy.GetTicket(1);
  EXPECT_EQ(mask.ImageType, 4);
  EXPECT_NE(std::string(mask.File.GetText().ToUTF8()).find("plate_Orange.eps"), std::string::npos);

  ACQ_TPipeFactory pipes(Url(dir + "/extra.eps"), 1);
  ASSERT_EQ(pipes.GetFactory()->PixelMaskFlags().number, 1u);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelMaskFlags(), 0);
  ACQ_TDataTransfer* t = pipes.GetPipe(pipes.CreatePixelMask(request, 0, 0));
  EXPECT_EQ(t->DataInfo()->producertype, ACQ_cPixelMaskProducer);
  std::vector<std::uint8_t> lines;
  ACQ_TBufferList* buffers = nullptr;
  while (t->GetNext(buffers)) lines.insert(lines.end(), (*buffers)[0], (*buffers)[0] + 40);
  delete buffers;
  EXPECT_EQ(lines, TiffPlate(dir, "Orange"));
}

// A path resource of the master is a clipping path: offered after the composite and before
// the extra channels, with the resolution of the resources and the plate's size.
TEST_F(Dcs, ClippingPathsComeBeforeTheExtraChannels) {
  const std::string resources =
      "3842494D03ED00000000001000960000000100010096000000010001"  // 150 pixels per inch
      "3842494D07D0074F75746C696E650000001A0006000000000000000000000000000000000000000000000000"
      "3842494D0BB700000000000A074F75746C696E650000"
      "3842494D03EE0000000000050453706F7400"
      "3842494D03EF00000000000E0000000000000000000000640100";
  std::string m =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: (qx test)\n%%BoundingBox: 0 0 40 30\n"
      "%%DocumentProcessColors: Cyan Magenta Yellow Black\n";
  for (int i = 0; i < 4; ++i)
    m += "%%PlateFile: (" + std::string(kInks[i]) + ") EPS Local plate_" + kInks[i] + ".eps\n";
  m += "%%PlateFile: (Spot) EPS Local plate_Orange.eps\n";
  m += "%%EndComments\n%BeginPhotoshop: " + std::to_string(resources.size() / 2) + "\n% " + resources +
       "\n%EndPhotoshop\n%%EOF\n";
  Write(dir + "/paths.eps", m);
  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, Url(dir + "/paths.eps"), IOB_TImageTicket::kFullInfo, 0x1F);
  ASSERT_EQ(proxy.Tickets().GetCount(), 3u);
  const IOB_TImageTicket& master = *proxy.GetTicket(0);
  // The ticket's mask lists are lists, as every reader of them takes them.
  const QX_TAny* lw = master.ExtendedInfoDict->Find(QX_TString("LWMasks"));
  ASSERT_NE(lw, nullptr);
  const QX_TList* lwList = static_cast<const QX_TList*>(lw->DynamicCast("QX_TList"));
  ASSERT_NE(lwList, nullptr);
  ASSERT_EQ(lwList->GetCount(), 1u);
  EXPECT_EQ(ACQ_IntegerOf(lwList->GetAt(0)), 1);
  EXPECT_EQ(IOB_TicketList(master, "LWMasks.Names").GetAt(0), QX_TAny(QX_TString("Outline")));
  const QX_TAny* clip = master.ExtendedInfoDict->Find(QX_TString("LWMasks.ClipID"));
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(ACQ_IntegerOf(*clip), 0);
  const QX_TAny* pm = master.ExtendedInfoDict->Find(QX_TString("PixelMasks"));
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(ACQ_IntegerOf(static_cast<const QX_TList*>(pm->DynamicCast("QX_TList"))->GetAt(0)), 2);
  const IOB_TImageTicket& path = *proxy.GetTicket(1);
  EXPECT_EQ(std::string(path.FileFormat.ToUTF8()), "EPS");
  EXPECT_EQ(path.ImageType, 4);
  EXPECT_EQ(path.ImageSubtype, 3);
  EXPECT_EQ(path.GetAcquireLevel(), 2);
  EXPECT_DOUBLE_EQ(path.VResolution, 150.0);
  EXPECT_DOUBLE_EQ(path.VRealSize, 30.0 / 150.0);
  EXPECT_DOUBLE_EQ(path.HRealSize, 40.0 / 150.0);
  const QX_TAny* shown = path.ExtendedInfoDict->Find(QX_TString("PSD.MaskToShow"));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(ACQ_IntegerOf(*shown), 2000);
  EXPECT_EQ(proxy.GetTicket(2)->ImageType, 4);
  // The factory hands the path to the Photoshop line-work transfer, which finds it by the
  // master's list (the path has no knots: an empty mask).
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__());
  DCS_TFactory factory(master);
  ASSERT_EQ(factory.LWMaskFlags().number, 1u);
  EXPECT_EQ(factory.LWMaskFlags().clipid, 0);
  ACQ_LWMaskRequest request;
  ACQ_InitLWMaskRequest(request, factory.LWMaskFlags());
  std::unique_ptr<ACQ_TLWMaskTransfer> mask(factory.LWMask(request));
  ACQ_TKnotRecord knot;
  EXPECT_EQ(mask->GetNext(knot), 0);
  // Without line-work masks asked for, the path is no image.
  IOB_TImageProxy only;
  core.FillImageProxyFromURL(only, Url(dir + "/paths.eps"), IOB_TImageTicket::kFullInfo, 7);
  EXPECT_EQ(only.Tickets().GetCount(), 1u);
}

// A planar EPS image (each plane an image of its own, the ticket listing their sections) made
// of the six plates' data: every plane read through its own pipe equals its plate, line by
// line, plane after plane, or one selected plane.
TEST_F(Dcs, APlanarEpsImageGivesEachPlaneFromItsSection) {
  std::vector<std::uint8_t> file = Slurp(dir + "/plate_Cyan.eps");
  QX_TList offsets, sizes;
  for (const char* ink : kInks) {
    const IOB_TImageTicket plate = Detect(dir + "/plate_" + ink + ".eps");
    const QX_TAny* data = plate.ExtendedInfoDict->Find(QX_TString("ImageData"));
    ASSERT_NE(data, nullptr);
    const auto* tag = static_cast<const IOB_TTag*>(data->DynamicCast("IOB_TTag"));
    // tiff2ps states no data length: the section runs from the data to the plate's end.
    const std::vector<std::uint8_t> bytes = Slurp(dir + "/plate_" + ink + ".eps");
    ASSERT_LT(tag->Position(), bytes.size());
    offsets.Append(QX_TAny(static_cast<QX_TInt64>(file.size())));
    sizes.Append(QX_TAny(static_cast<QX_TInt64>(bytes.size() - tag->Position())));
    file.insert(file.end(), bytes.begin() + static_cast<long>(tag->Position()), bytes.end());
  }
  Write(dir + "/planar.eps", std::string(file.begin(), file.end()));
  IOB_TImageTicket t = Detect(dir + "/planar.eps");
  ASSERT_EQ(std::string(t.ImageProcessor.ToUTF8()), "EPS_TFactory");
  t.ExtendedInfoDict->Set("EPS.Vorn.Offsets", QX_TAny(static_cast<const QX_IPackable&>(offsets)));
  t.ExtendedInfoDict->Set("EPS.Vorn.Sizes", QX_TAny(static_cast<const QX_IPackable&>(sizes)));
  t.ExtendedInfoDict->Set("NrPlanes", QX_TAny(QX_TUInt8{6}));
  t.NrInks = 6;
  t.ChannelEncoding = 16;
  auto read = [&](QX_TInt32 interleave, QX_TInt32 selected) {
    ACQ_TPipeFactory pipes(t, 1);
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
    request.interleaving = interleave;
    if (selected != -1) request.parameters.Set("PlaneSelection", QX_TAny(selected));
    ACQ_TDataTransfer* tr = pipes.GetPipe(pipes.CreatePixelData(request, 1, 0));
    const std::size_t n = tr->PlaneInfo()->Count();
    // The selection is a signed byte: 255 selects no plane.
    const bool byPlane = interleave == ACQ_cPlaneInterleaved && static_cast<std::int8_t>(selected) < 0;
    std::vector<std::vector<std::uint8_t>> planes(byPlane ? 6 : n);
    ACQ_TBufferList* list = nullptr;
    std::size_t line = 0;
    while (tr->GetNext(list)) {
      if (byPlane) {
        planes[line / 30].insert(planes[line / 30].end(), (*list)[0], (*list)[0] + 40);
      } else {
        for (std::size_t k = 0; k < n; ++k)
          planes[k].insert(planes[k].end(), (*list)[static_cast<QX_TUInt32>(k)],
                           (*list)[static_cast<QX_TUInt32>(k)] + 40);
      }
      ++line;
    }
    delete list;
    return planes;
  };
  for (QX_TInt32 interleave : {ACQ_cLineInterleaved, ACQ_cPlaneInterleaved}) {
    const auto planes = read(interleave, -1);
    ASSERT_EQ(planes.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(planes[i], TiffPlate(dir, kInks[i])) << kInks[i] << interleave;
  }
  const auto all = read(ACQ_cPlaneInterleaved, 255);
  ASSERT_EQ(all.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(all[i], TiffPlate(dir, kInks[i])) << kInks[i];
  {
    // At the row level of the acquisition trace each plane's ticket, factory and pipe are
    // printed to the error stream as the planes are opened.
    setenv("QX_DEBUG_FLAGS", "1024", 1);
    setenv("QX_DEBUG_LEVEL", "64", 1);
    LWQ_ReloadTraceFilter();
    const LWQ_TMessageSinks old = LWQ_SetMessageSinks({[](const char*) {}, [](const char*) {}, nullptr});
    ::testing::internal::CaptureStderr();
    read(ACQ_cLineInterleaved, -1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    LWQ_SetMessageSinks(old);
    unsetenv("QX_DEBUG_FLAGS");
    unsetenv("QX_DEBUG_LEVEL");
    LWQ_ReloadTraceFilter();
    std::size_t factories = 0;
    for (std::size_t at = err.find("ACQ_TFactory {"); at != std::string::npos; at = err.find("ACQ_TFactory {", at + 1))
      ++factories;
    EXPECT_EQ(factories, 6u);
  }
  const auto yellow = read(ACQ_cLineInterleaved, 2);
  ASSERT_EQ(yellow.size(), 1u);
  EXPECT_EQ(yellow[0], TiffPlate(dir, "Yellow"));
  std::string raised;
  try {
    read(ACQ_cLineInterleaved, 6);
  } catch (const QX_EException& e) {
    raised = e.GetClassName();
  }
  EXPECT_EQ(raised, "EPS_EAcqPlaneSelectionIsWrong");
}

// Two masters that name each other as plates end in an unusable file, not in endless recursion.
TEST_F(Dcs, PlateCyclesAreRefused) {
  std::vector<std::string> a = Plates(), b = Plates();
  a[0] = "cycle_b.eps";
  b[0] = "cycle_a.eps";
  Write(dir + "/cycle_a.eps", Master(a));
  Write(dir + "/cycle_b.eps", Master(b));
  const IOB_TImageTicket t = Detect(dir + "/cycle_a.eps");
  EXPECT_EQ(std::string(t.FileFormat.ToUTF8()), "DCS");
  EXPECT_EQ(t.GetAcquireLevel(), 1);
  std::vector<std::string> self = Plates();
  self[1] = "self.eps";
  Write(dir + "/self.eps", Master(self));
  EXPECT_EQ(Detect(dir + "/self.eps").GetAcquireLevel(), 1);
}

// The log lines of the scans made while it lives.
class LogCapture {
 public:
  LogCapture() : saved(LWQ_GetCallbacks()) {
    lines().clear();
    LWQ_TCallbacks table = saved;
    table.log = [](const char* line) { lines() += line ? line : ""; };
    LWQ_SetCallbacks(&table);
  }
  ~LogCapture() { LWQ_SetCallbacks(&saved); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  static std::string& lines() {
    static std::string text;
    return text;
  }

 private:
  LWQ_TCallbacks saved;
};

std::string Dcs1Master(const std::vector<std::string>& plates) {
  std::string m =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: (qx test)\n%%BoundingBox: 0 0 40 30\n"
      "%%DocumentProcessColors: Cyan Magenta Yellow Black\n";
  for (std::size_t i = 0; i < plates.size(); ++i) m += "%%" + std::string(kInks[i]) + "Plate: " + plates[i] + "\n";
  return m + "%%EndComments\n%%EOF\n";
}

std::string ScitexMaster(const std::vector<std::string>& plates) {
  std::string m =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: (qx test)\n%%BoundingBox: 0 0 40 30\n"
      "%%DocumentProcessColors: Cyan Magenta Yellow Black\n%%DocumentCustomColors: (Orange) (Green)\n"
      "%%EndComments\n/HRFileNameType [\n";
  for (const std::string& plate : plates) m += "  (" + plate + "!plate\n";
  return m + "]\n%%EOF\n";
}

void ExpectFourPlates(const std::string& dir, const std::string& master) {
  const IOB_TImageTicket t = Detect(master);
  EXPECT_EQ(t.GetAcquireLevel(), 3);
  EXPECT_EQ(t.NrInks, 4);
  const auto planes = ReadPlanes(master);
  ASSERT_EQ(planes.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(planes[i], TiffPlate(dir, kInks[i])) << kInks[i];
}

// DCS 1.0 and Scitex plates named by an absolute path are names for the name search: the file
// the path names is not read. One outside every search folder is not found; one whose last
// part lies in the master's folder is found there.
TEST_F(Dcs, PlatesNamedByAnAbsolutePathGoToTheNameSearch) {
  const std::string outside = dir + "/outside", lonely = dir + "/lonely";
  std::filesystem::create_directories(outside);
  std::filesystem::create_directories(lonely);
  // Outside, each plate's name holds the next ink's plate.
  std::vector<std::string> absolute;
  for (std::size_t i = 0; i < 6; ++i) {
    const std::string name = std::string("plate_") + kInks[i] + ".eps";
    std::filesystem::copy_file(dir + "/plate_" + kInks[(i + 1) % 6] + ".eps", outside + "/" + name,
                               std::filesystem::copy_options::overwrite_existing);
    absolute.push_back(outside + "/" + name);
  }
  const std::vector<std::string> four(absolute.begin(), absolute.begin() + 4);
  {
    LogCapture log;
    Write(lonely + "/dcs1.eps", Dcs1Master(four));
    const IOB_TImageTicket t = Detect(lonely + "/dcs1.eps");
    EXPECT_EQ(std::string(t.FileFormat.ToUTF8()), "DCS");
    EXPECT_EQ(t.GetAcquireLevel(), 1);
    EXPECT_NE(LogCapture::lines().find("DCS_TFTD: Unknown separation: " + absolute[0]), std::string::npos)
        << LogCapture::lines();
    Write(lonely + "/scitex.eps", ScitexMaster(absolute));
    EXPECT_EQ(Detect(lonely + "/scitex.eps").GetAcquireLevel(), 1);
    EXPECT_NE(LogCapture::lines().find("DCS_Scitex_TFTD: Unknown separation: " + absolute[0]), std::string::npos)
        << LogCapture::lines();
  }
  Write(dir + "/dcs1_absolute.eps", Dcs1Master(four));
  ExpectFourPlates(dir, dir + "/dcs1_absolute.eps");
  Write(dir + "/scitex_absolute.eps", ScitexMaster(absolute));
  ExpectSixPlates(dir, dir + "/scitex_absolute.eps", ACQ_cLineInterleaved);
}

// A plate name that is not UTF-8 is read in the ANSI code page (Windows-1252), for DCS 2.0,
// DCS 1.0 and Scitex masters; the plates after it are read as well.
TEST_F(Dcs, PlateNamesInTheAnsiCodePageAreRead) {
  std::filesystem::copy_file(dir + "/plate_Magenta.eps", dir + "/plate_Magenta_gr\xC3\xBCn.eps",
                             std::filesystem::copy_options::overwrite_existing);
  std::vector<std::string> plates = Plates();
  plates[1] = "plate_Magenta_gr\xFCn.eps";  // "grün" in Latin-1 bytes
  Write(dir + "/ansi_dcs2.eps", Master(plates));
  ExpectSixPlates(dir, dir + "/ansi_dcs2.eps", ACQ_cLineInterleaved);
  Write(dir + "/ansi_dcs1.eps", Dcs1Master(std::vector<std::string>(plates.begin(), plates.begin() + 4)));
  ExpectFourPlates(dir, dir + "/ansi_dcs1.eps");
  Write(dir + "/ansi_scitex.eps", ScitexMaster(plates));
  ExpectSixPlates(dir, dir + "/ansi_scitex.eps", ACQ_cLineInterleaved);
}

TEST(DcsPlateNames, NamesThatAreNotUtf8AreReadInTheAnsiCodePage) {
  EXPECT_EQ(DCS_PlateNameAsUtf8("plate_gr\xC3\xBCn.eps"), "plate_gr\xC3\xBCn.eps");
  EXPECT_EQ(DCS_PlateNameAsUtf8("gr\xFCn \x80.eps"), "gr\xC3\xBCn \xE2\x82\xAC.eps");
  // At most 255 bytes, never half a character.
  const std::string cut = DCS_PlateNameAsUtf8(std::string(254, 'a') + "\xFC\xFC");
  EXPECT_EQ(cut, std::string(254, 'a'));
}

// A separation without an ink type has its name split into name and type as it stands: a
// process ink in another language becomes the process ink, and a backslash or a parenthesis in
// another name is kept.
TEST(DcsParam, NamesWithoutTypeAreSplitAsTheyStand) {
  DCS_TParam p;
  for (const char* n : {"Cyan", "Gold\\1", "Spot (new", "Spot)2"}) p.AddSeparation(IOB_TReference(), n, "");
  EXPECT_EQ(p.GetSeparationInkNames(), (std::vector<std::string>{"cyan", "Gold\\1", "Spot (new", "Spot)2"}));
  EXPECT_EQ(p.GetSeparationInkTypes(), (std::vector<std::string>{"process", "", "", ""}));
}

// The custom-colour comment of an ink: its name read as PostScript string text and compared
// exactly with the ink's name.
TEST(DcsParam, TheCustomColourCommentOfAnInkNamesItExactly) {
  DCS_TParam p;
  const std::string gold = "%%CMYKCustomColor: 0 0.2 1 0 (Gold\\040Leaf)";
  const std::string cyan = "%%RGBCustomColor: 0 0.6 0.9 (Cyan)";
  p.AddCustomColor(gold);
  p.AddCustomColor(cyan);
  EXPECT_EQ(p.FindCustomColorComment("Gold Leaf"), gold);
  EXPECT_EQ(p.FindCustomColorComment("Cyan"), cyan);
  EXPECT_EQ(p.FindCustomColorComment("cyan"), "");
  EXPECT_EQ(p.FindCustomColorComment("Gold"), "");
}

TEST(DcsParam, ColourModelsOrderTheSeparations) {
  DCS_TParam p;
  for (const char* n : {"blue", "green", "red"}) p.AddSeparation(IOB_TReference(), n, "display");
  EXPECT_EQ(p.GetChannelEncoding(3), 10);
  EXPECT_EQ(p.GetSeparationInkNames(), (std::vector<std::string>{"red", "green", "blue"}));
  DCS_TParam q;
  for (const char* n : {"red", "green", "Blue"}) q.AddSeparation(IOB_TReference(), n, "x");
  EXPECT_EQ(q.GetChannelEncoding(3), 16);
  DCS_TParam o;
  o.AddOpaqueInk("cyan");
  for (const char* n : {"black", "cyan", "magenta", "yellow"}) o.AddSeparation(IOB_TReference(), n, "process");
  EXPECT_EQ(o.GetChannelEncoding(4), 16);
  o.SetPlateBits(8);
  o.SetPlateBits(1);
  EXPECT_EQ(o.GetPlateBits(), 8);
  EXPECT_EQ(o.GetInkAttributes(), (std::vector<QX_TInt32>{1, 2, 1, 1}));
}

// The separations are counted as a byte: 256 plates are none. Inks appended with the duplicate
// check are added once per name (case-sensitive); without it every time.
TEST(DcsParam, SeparationCountAndAppendedInks) {
  DCS_TParam p;
  for (int i = 0; i < 256; ++i) p.AddSeparation(IOB_TReference(), "ink" + std::to_string(i), "x");
  EXPECT_EQ(p.GetNrSeparations(), 256u);
  EXPECT_FALSE(p.IsSeparated());
  p.AddSeparation(IOB_TReference(), "one more", "x");
  EXPECT_TRUE(p.IsSeparated());
  p.SetNotAcquirable();
  EXPECT_FALSE(p.IsSeparated());
  DCS_TParam q;
  q.AppendInk("Orange", "", true);
  q.AppendInk("Orange", "", true);
  q.AppendInk("orange", "", true);
  q.AppendInk("Orange", "", false);
  EXPECT_EQ(q.GetSeparationInkNames(), (std::vector<std::string>{"Orange", "orange", "Orange"}));
  EXPECT_EQ(q.GetSeparationInkTypes().size(), 3u);
}

// A Scitex master's stated pixel size is its row and column count, and the resolution its
// geometry implies follows from it.
TEST(DcsParam, ScitexPixelSizeGivesTheResolution) {
  DCS_SCITEX_TParam p;
  p.SetBoundingBoxSize(144, 72, false);  // 2 x 1 inches
  EXPECT_EQ(p.GetVResolution(), 0);
  p.SetHeightPixels(600);
  p.SetWidthPixels(150);
  EXPECT_EQ(p.GetNrRows(), 600u);
  EXPECT_DOUBLE_EQ(p.GetVResolution(), 300);
  EXPECT_DOUBLE_EQ(p.GetHResolution(), 150);
  // A stated resolution holds, and gives the rows where none are stated.
  DCS_SCITEX_TParam q;
  q.SetBoundingBoxSize(144, 72, false);
  q.SetVResolution(50);
  EXPECT_EQ(q.GetNrRows(), 100u);
  EXPECT_DOUBLE_EQ(q.GetVResolution(), 50);
  // The rows lie in the real size, inside trim margins stated in inches: 600 rows over the
  // 2 inches less 0.25 at the top and 0.75 at the bottom.
  DCS_SCITEX_TParam t;
  t.SetBoundingBoxSize(144, 72, false);
  t.SetHeightPixels(600);
  t.SetTrimTop(0.25, false);
  t.SetTrimHeight(1.0, false);
  EXPECT_DOUBLE_EQ(t.GetVRealSize(), 1.0);
  EXPECT_DOUBLE_EQ(t.GetVResolution(), 600);
}

}  // namespace
namespace {
// A plate on its own is a plain EPS file.
TEST_F(Dcs, APlateAloneIsEps) {
  const IOB_TImageTicket t = Detect(dir + "/plate_Cyan.eps");
  EXPECT_EQ(std::string(t.FileFormat.ToUTF8()), "EPS");
}
}  // namespace

// A "Local" plate path relative to the master is taken from the master's folder when the file is
// there, also from a folder below it; the process's working directory plays no part.
TEST_F(Dcs, RelativeLocalPlatesAreFoundBesideTheMaster) {
  std::filesystem::create_directories(dir + "/sub");
  std::vector<std::string> plates;
  for (const char* ink : kInks) {
    const std::string name = std::string("plate_") + ink + ".eps";
    std::filesystem::copy_file(dir + "/" + name, dir + "/sub/" + name,
                               std::filesystem::copy_options::overwrite_existing);
    plates.push_back("sub/" + name);
  }
  Write(dir + "/relative.eps", Master(plates));
  ExpectSixPlates(dir, dir + "/relative.eps", ACQ_cLineInterleaved);
  const IOB_TImageTicket t = Detect(dir + "/relative.eps");
  const QX_TAny* refs = t.ExtendedInfoDict ? t.ExtendedInfoDict->Find(QX_TString("Separations")) : nullptr;
  ASSERT_NE(refs, nullptr);
  const auto* array = static_cast<const QX_TArray*>(refs->DynamicCast("QX_TArray"));
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(array->GetCount(), 6);
  for (QX_TInt32 i = 0; i < 6; ++i) {
    const auto* ref =
        static_cast<const IOB_TReference*>((*array)[array->GetLowerBound() + i].DynamicCast("IOB_TReference"));
    ASSERT_NE(ref, nullptr);
    const std::string file = std::string(ref->File().GetLocalName().ToUTF8());
    EXPECT_EQ(std::filesystem::weakly_canonical(file),
              std::filesystem::weakly_canonical(dir + "/sub/plate_" + kInks[i] + ".eps"))
        << i;
  }
}

// A master that holds image data of its own (the composite) offers it after the separated
// image: at position 1 of a PostScript-text master, as a preview that the EPS producer reads.
TEST_F(Dcs, TheMastersCompositeIsOfferedAsItsPreview) {
  const int w = 40, h = 30;
  const std::vector<std::uint8_t> black = TiffPlate(dir, "Black");
  ASSERT_EQ(black.size(), static_cast<std::size_t>(w * h));
  std::string m = Master(Plates());
  m.resize(m.size() - std::string("%%EndComments\n%%EOF\n").size());
  m += "%%EndComments\n%ImageData: 40 30 8 1 0 1 1 \"beginimage\"\n"
       "gsave 40 30 scale /DeviceGray setcolorspace\n"
       "/beginimage { << /ImageType 1 /Width 40 /Height 30 /ImageMatrix [40 0 0 -30 0 30] "
       "/BitsPerComponent 8 /Decode [0 1] /DataSource currentfile >> image } def\n"
       "beginimage\n" +
       std::string(black.begin(), black.end()) + "\ngrestore showpage\n%%EOF\n";
  Write(dir + "/composite.eps", m);
  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, Url(dir + "/composite.eps"), IOB_TImageTicket::kFullInfo, 7);
  ASSERT_GE(proxy.Tickets().GetCount(), 2u);
  const IOB_TImageTicket& separated = *proxy.GetTicket(0);
  EXPECT_EQ(std::string(separated.ImageProcessor.ToUTF8()), "DCS_TFactory");
  EXPECT_EQ(separated.NrInks, 6);
  const IOB_TImageTicket& composite = *proxy.GetTicket(1);
  EXPECT_EQ(composite.ImageType, 1);
  EXPECT_EQ(composite.RelatedIndex, 0);
  EXPECT_EQ(std::string(composite.ImageProcessor.ToUTF8()), "EPS_TFactory");
  EXPECT_EQ(composite.ChannelEncoding, 6);
  EXPECT_EQ(composite.NrRows, 30u);
  EXPECT_EQ(composite.NrColumns, 40u);
  EXPECT_EQ(composite.GetAcquireLevel(), 3);
  ASSERT_NE(composite.ExtendedInfoDict, nullptr);
  EXPECT_FALSE(composite.ExtendedInfoDict->HasKey("LWMasks"));
  // Its lines are the data the master holds (the Black plate as ImageMagick decodes it).
  ACQ_TPipeFactory pipes(composite, 1);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
  ACQ_TDataTransfer* t = pipes.GetPipe(pipes.CreatePixelData(request, 0, 3));
  std::vector<std::uint8_t> lines;
  ACQ_TBufferList* list = nullptr;
  while (t->GetNext(list)) lines.insert(lines.end(), (*list)[0], (*list)[0] + w);
  delete list;
  EXPECT_EQ(lines, black);
}

// A plate file that no plug-in recognises leaves the master a DCS file with nothing to acquire,
// as a plate that cannot be found does: the master and its composite preview stay readable.
TEST_F(Dcs, APlateNoPluginRecognisesLeavesTheMastersPreview) {
  const std::vector<std::uint8_t> black = TiffPlate(dir, "Black");
  ASSERT_EQ(black.size(), 1200u);
  Write(dir + "/plate_unknown.eps", "this is no image file at all\n");
  std::vector<std::string> plates = Plates();
  plates[1] = "plate_unknown.eps";
  std::string m = Master(plates);
  m.resize(m.size() - std::string("%%EndComments\n%%EOF\n").size());
  m += "%%EndComments\n%ImageData: 40 30 8 1 0 1 1 \"beginimage\"\n"
       "gsave 40 30 scale /DeviceGray setcolorspace\n"
       "/beginimage { << /ImageType 1 /Width 40 /Height 30 /ImageMatrix [40 0 0 -30 0 30] "
       "/BitsPerComponent 8 /Decode [0 1] /DataSource currentfile >> image } def\n"
       "beginimage\n" +
       std::string(black.begin(), black.end()) + "\ngrestore showpage\n%%EOF\n";
  Write(dir + "/unknown_plate.eps", m);
  const LogCapture log;
  FTD_TCore core;
  IOB_TImageProxy proxy;
  ASSERT_NO_THROW(core.FillImageProxyFromURL(proxy, Url(dir + "/unknown_plate.eps"), IOB_TImageTicket::kFullInfo, 7));
  ASSERT_GE(proxy.Tickets().GetCount(), 2u);
  const IOB_TImageTicket& separated = *proxy.GetTicket(0);
  EXPECT_EQ(std::string(separated.FileFormat.ToUTF8()), "DCS");
  EXPECT_EQ(separated.GetAcquireLevel(), 1);
  EXPECT_TRUE(separated.ImageProcessor.IsEmpty());
  const IOB_TImageTicket& composite = *proxy.GetTicket(1);
  EXPECT_EQ(composite.ImageType, 1);
  EXPECT_EQ(std::string(composite.ImageProcessor.ToUTF8()), "EPS_TFactory");
  EXPECT_EQ(composite.GetAcquireLevel(), 3);
  EXPECT_NE(LogCapture::lines().find("DCS_TFTD: Unknown separation: "), std::string::npos) << LogCapture::lines();
}

// At the row level of the acquisition trace, every plate's producer factory and pipe is printed
// to the error stream when the plates are opened; below it nothing is.
TEST_F(Dcs, PlatePipesArePrintedAtTheRowLevel) {
  Write(dir + "/printed.eps", Master(Plates()));
  const IOB_TImageTicket t = Detect(dir + "/printed.eps");
  ASSERT_EQ(std::string(t.ImageProcessor.ToUTF8()), "DCS_TFactory");
  auto printed = [&](const char* level) {
    setenv("QX_DEBUG_FLAGS", "1024", 1);
    setenv("QX_DEBUG_LEVEL", level, 1);
    LWQ_ReloadTraceFilter();
    const LWQ_TMessageSinks old = LWQ_SetMessageSinks({[](const char*) {}, [](const char*) {}, nullptr});
    ::testing::internal::CaptureStderr();
    {
      DCS_TFactory factory(t);
      ACQ_ProducerRequest request;
      ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
      delete factory.PixelData(request);
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    LWQ_SetMessageSinks(old);
    unsetenv("QX_DEBUG_FLAGS");
    unsetenv("QX_DEBUG_LEVEL");
    LWQ_ReloadTraceFilter();
    return err;
  };
  const std::string rows = printed("64");
  std::size_t factories = 0;
  for (std::size_t at = rows.find("ACQ_TFactory {"); at != std::string::npos; at = rows.find("ACQ_TFactory {", at + 1))
    ++factories;
  EXPECT_EQ(factories, 6u) << rows;
  EXPECT_EQ(printed("16").find("ACQ_TFactory {"), std::string::npos);
}

// The image dictionary's width and height lines of a master ("/cols", "/rows") give its size,
// whatever width an earlier line gave, as "/BitsPerComponent" its depth; "/cols" stays the fax
// row size as well.
TEST(DcsComments, TheImageDictionaryGivesTheMastersSize) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_DCS_IMODULE__());
  DCS_TFTD plugin;
  DCS_TParam params;
  const std::string text = "/Width 50\n/Height 20\n/cols 40\n/rows 30\n/BitsPerComponent 1\n";
  EPS_TBuffer b(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint32_t>(text.size()), 0);
  while (b.Position() < b.Size()) {
    const std::string line = b.ReadLine();
    if (line.empty()) break;
    std::string k;
    EPS_CopyWord(line, 0, k);
    if (plugin.ReadComment(b, params, line, k)) break;
  }
  EXPECT_EQ(params.GetNrColumns(), 40u);
  EXPECT_EQ(params.GetNrRows(), 30u);
  EXPECT_EQ(static_cast<int>(params.GetBitsPerPlane()), 1);
  EXPECT_EQ(params.GetCCITTRowSize(), 40u);
}

// The module's factory and transfers made by name through the class registry: the factory is
// one of an empty ticket and refuses every request; a transfer without a factory delivers,
// skips and restarts nothing and has no profile.
TEST(DcsClasses, MadeByNameThroughTheirDescriptors) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_DCS_IMODULE__());
  std::unique_ptr<QX_TObject> made(QX_TClassInfo::Find("DCS_TFactory")->CreateInstance());
  ASSERT_NE(made, nullptr);
  auto* factory = static_cast<ACQ_TFactory*>(made->CastByName("ACQ_TFactory"));
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(made->CastByName(nullptr), DCS_TFactory::ClassDescriptor());
  EXPECT_EQ(factory->PixelDataFlags().number, 0u);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, factory->PixelDataFlags(), 0);
  EXPECT_THROW(std::unique_ptr<ACQ_TPixelDataTransfer>(factory->PixelData(request)), ACQ_EProducer);
  EXPECT_THROW(std::unique_ptr<ACQ_TPixelMaskTransfer>(factory->PixelMask(request)), ACQ_EProducer);

  for (const char* name : {"DCS_TPixelDataTransfer", "DCS_TPixelDataTransfer_Plane"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<QX_TObject> object(QX_TClassInfo::Find(name)->CreateInstance());
    ASSERT_NE(object, nullptr);
    auto* transfer = static_cast<ACQ_TPixelDataTransfer*>(object->CastByName("ACQ_TPixelDataTransfer"));
    ASSERT_NE(transfer, nullptr);
    ACQ_TBufferList* list = nullptr;
    EXPECT_EQ(transfer->GetNext(list), 0);
    EXPECT_EQ(transfer->SkipNext(list, 1), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_FALSE(transfer->Restart());
    EXPECT_EQ(transfer->CMSProfile(), nullptr);
  }
}

// Scanner plates turned by their orientation comment: the separated image states the plates'
// rotation, and so does the DCS transfer that reads them (the pipe's rotation follows it).
TEST_F(Dcs, TheRotationOfThePlatesIsTheImagesRotation) {
  const int w = 16, h = 8;
  std::vector<std::vector<std::uint8_t>> data(2);
  for (int p = 0; p < 2; ++p) {
    for (int i = 0; i < w * h; ++i)
      data[static_cast<std::size_t>(p)].push_back(static_cast<std::uint8_t>(i * 3 + p * 90));
    auto header = [&](std::size_t table) {
      char line[64];
      std::snprintf(line, sizeof line, "%%CreoScannerTileOffsets: %010zu\n", table);
      return "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Creo Scanner\n%%BoundingBox: 0 0 16 8\n"
             "%CreoScannerImageSize: 16 8\n%CreoScannerResolution: 72\n%CreoScannerBitsPerSample: 8\n"
             "%CreoScannerCompression: None\n%CreoScannerOrientation: Right\n%CreoScannerTileWidth: 16\n"
             "%CreoScannerTileHeight: 8\n%CreoScannerTileRows: 1\n%CreoScannerTileColumns: 1\n" +
             std::string(line) + "%%EndComments\n%%EndPageSetup\n";
    };
    const std::size_t table = header(0).size();
    char entry[64];
    std::snprintf(entry, sizeof entry, "%% %010zu %010zu\n", table + 24, data[static_cast<std::size_t>(p)].size());
    const auto& d = data[static_cast<std::size_t>(p)];
    Write(dir + "/creo_plate" + std::to_string(p) + ".eps",
          header(table) + entry + std::string(d.begin(), d.end()) + "\nshowpage\n%%EOF\n");
  }
  Write(dir + "/turned.eps",
        "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: (qx test)\n%%BoundingBox: 0 0 16 8\n"
        "%%DocumentProcessColors: Cyan Magenta\n%%PlateFile: (Cyan) EPS Local creo_plate0.eps\n"
        "%%PlateFile: (Magenta) EPS Local creo_plate1.eps\n%%EndComments\n%%EOF\n");
  const IOB_TImageTicket plate = Detect(dir + "/creo_plate0.eps");
  ASSERT_EQ(std::string(plate.ImageProcessor.ToUTF8()), "EPS_CREO_TFactory");
  ASSERT_EQ(plate.Rotation, 1);
  const IOB_TImageTicket t = Detect(dir + "/turned.eps");
  ASSERT_EQ(std::string(t.ImageProcessor.ToUTF8()), "DCS_TFactory");
  EXPECT_EQ(t.Rotation, 1);
  DCS_TFactory factory(t);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
  std::unique_ptr<ACQ_TPixelDataTransfer> transfer(factory.PixelData(request));
  EXPECT_EQ(transfer->ImageInfo()->rotation, 1);
  ASSERT_EQ(transfer->ImageInfo()->rows, static_cast<QX_TUInt32>(h));
  ACQ_TBufferList* list = nullptr;
  std::vector<std::vector<std::uint8_t>> lines(2);
  while (transfer->GetNext(list))
    for (QX_TUInt32 p = 0; p < 2; ++p) lines[p].insert(lines[p].end(), (*list)[p], (*list)[p] + w);
  delete list;
  EXPECT_EQ(lines, data);
}

namespace {
std::string g_traced;
}  // namespace

// The factory's operations each leave their trace line, the choice of a transfer among them.
TEST_F(Dcs, TheFactoryTracesItsOperations) {
  Write(dir + "/traced.eps", Master(Plates()));
  const IOB_TImageTicket t = Detect(dir + "/traced.eps");
  ASSERT_EQ(std::string(t.ImageProcessor.ToUTF8()), "DCS_TFactory");
  setenv("QX_DEBUG_FLAGS", "1024", 1);
  setenv("QX_DEBUG_LEVEL", "4", 1);
  LWQ_ReloadTraceFilter();
  g_traced.clear();
  const LWQ_TMessageSinks old =
      LWQ_SetMessageSinks({[](const char* l) { g_traced += l; }, [](const char*) {}, [](const char*) {}});
  {
    DCS_TFactory factory(t);
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
    delete factory.PixelData(request);
  }
  LWQ_SetMessageSinks(old);
  unsetenv("QX_DEBUG_FLAGS");
  unsetenv("QX_DEBUG_LEVEL");
  LWQ_ReloadTraceFilter();
  EXPECT_NE(g_traced.find("DCS_TFactory::DCS_TFactory(This = "), std::string::npos) << g_traced;
  EXPECT_NE(g_traced.find("DCS_TFactory::PixelData(This = "), std::string::npos) << g_traced;
}

// A plate that is the master itself is logged and leaves the master unusable; the opaque inks
// of "%%BNQOpaqueInks:" mark their separations; a drive-absolute plate name is kept as the
// text of its file URL, any other with forward slashes.
TEST_F(Dcs, TheMasterAsItsOwnPlateOpaqueInksAndOriginalReferences) {
  {
    const LogCapture log;
    std::vector<std::string> plates = Plates();
    plates[1] = "self.eps";
    Write(dir + "/self.eps", Master(plates));
    const IOB_TImageTicket t = Detect(dir + "/self.eps");
    EXPECT_EQ(std::string(t.FileFormat.ToUTF8()), "DCS");
    EXPECT_EQ(t.GetAcquireLevel(), 1);
    EXPECT_TRUE(t.ImageProcessor.IsEmpty());
    EXPECT_NE(LogCapture::lines().find("DCS_TFTD: Separation is the master file itself: (Magenta) EPS Local self.eps"),
              std::string::npos)
        << LogCapture::lines();
  }
  std::string m = Master(Plates());
  m.insert(m.find("%%EndComments"), "%%BNQOpaqueInks: (orange) (Green)\n");
  Write(dir + "/opaque.eps", m);
  const IOB_TImageTicket t = Detect(dir + "/opaque.eps");
  ASSERT_EQ(std::string(t.ImageProcessor.ToUTF8()), "DCS_TFactory");
  const QX_TAny* attrs = t.ExtendedInfoDict ? t.ExtendedInfoDict->Find(QX_TString("Ink.Attrs")) : nullptr;
  ASSERT_NE(attrs, nullptr);
  const auto* a = static_cast<const QX_TArray*>(attrs->DynamicCast("QX_TArray"));
  ASSERT_NE(a, nullptr);
  std::vector<QX_TInt64> got;
  for (int i = 0; i < a->GetCount(); ++i) got.push_back(ACQ_IntegerOf((*a)[i]));
  // Only the first token of the comment names an opaque ink, compared without regard to case.
  EXPECT_EQ(got, (std::vector<QX_TInt64>{1, 1, 1, 1, 2, 1}));

  EXPECT_EQ(DCS_TFTD::MakeOriginalReference("sub\\plate.eps"), "sub/plate.eps");
  EXPECT_EQ(DCS_TFTD::MakeOriginalReference("C:\\x"),
            std::string(QX_TURL::FromLocalName(QX_TString("C:\\x")).GetText().ToUTF8()));
  EXPECT_EQ(DCS_TFTD::MakeOriginalReference("C:/"), "C:/");
}

// A DCS 1.0 plate comment whose keyword runs into its file name (no blank after the colon) still
// names a plate: one that cannot be found, so the master is not acquired without it.
TEST_F(Dcs, APlateCommentWithoutItsBlankIsAPlateNotFound) {
  std::vector<std::string> plates = {"plate_Cyan.eps", "plate_Magenta.eps", "plate_Yellow.eps", "plate_Black.eps"};
  std::string m = Dcs1Master(plates);
  const std::string whole = "%%BlackPlate: plate_Black.eps\n";
  ASSERT_NE(m.find(whole), std::string::npos);
  m.replace(m.find(whole), whole.size(), "%%BlackPlate:plate_Black.eps\n");
  Write(dir + "/joined.eps", m);
  const LogCapture log;
  const IOB_TImageTicket t = Detect(dir + "/joined.eps");
  EXPECT_EQ(std::string(t.FileFormat.ToUTF8()), "DCS");
  EXPECT_EQ(t.GetAcquireLevel(), 1);
  EXPECT_TRUE(t.ImageProcessor.IsEmpty());
  EXPECT_NE(LogCapture::lines().find("DCS_TFTD: Unknown separation: "), std::string::npos) << LogCapture::lines();
}

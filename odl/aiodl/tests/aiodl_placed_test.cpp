// Placed images inside the in-process host: linked TIFFs written by libtiff at test time are
// produced through the image-file producer into the exporter's consumer, their pixels as
// libtiff decodes them, placed by the placement matrix; JPEGs against libjpeg-turbo's decoding
// (exactly) and ImageMagick's, a Photoshop file with spot channels and a DCS master against
// ImageMagick's and Ghostscript's decoding; the outcomes of files that cannot be located or
// read; the placement matrix by kind and place method.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <dcs/dcs.h>
#include <jpeg/jfif_acq.h>
#include <eps/eps_ftd.h>
#include <psd/psd_acq.h>
#include <tiff/tiff_acq.h>
#include <tiffio.h>

#include <cstdio>
// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <cstring>
#include <unistd.h>
#include <set>
#include <sstream>
#include <stdexcept>
#include <map>
#include <string>
#include <vector>

#include "QuorKernelSuites.h"
#include "QDPreferencesSuite.h"
#include "ZRInkSuite.h"
#include "aiodl/aiodl_control.h"
#include "aiodl/aiodl_placed.h"
#include "aiodl/odlp_aiclass.h"
#include "odl/odl_keys.h"
#include "odl/odl_nullclass.h"
#include "odl/odl_pipeclass.h"
#include "colour_test_support.h"
#include "odlpai_ink_answers.h"
#include "odlpai_test_support.h"
#include "qxhost/document.h"
#include "qxhost/host.h"
#include "vuro/control_baseclass.h"
#include "zrw_aisuitemanager.h"
#include "zrw_suites.h"

namespace {

// A file of the program's scratch folder below TMPDIR: the folder, with the records the
// detection cache writes beside the files, goes when the program ends.
std::string TempPath(const char* name) {
  struct Scratch {
    std::string path;
    Scratch() {
      const char* tmp = std::getenv("TMPDIR");
      std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/odlpai_placed_XXXXXX";
      if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~Scratch() {
      std::error_code ec;
      if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
  };
  static const Scratch scratch;
  return scratch.path + "/" + name;
}

// A TIFF of w x h pixels with `samples` 8-bit channels (contiguous or planar), each pixel's
// values a function of its place; the rows as libtiff reads them back.
// `inks` (names each ended by a zero byte) makes a multi-ink separated file with those ink names.
std::vector<uint8_t> WriteTiff(const std::string& path, uint32_t w, uint32_t h, uint16_t samples, uint16_t photometric,
                               uint16_t compression, bool planar, const std::string& inks = {}) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!inks.empty()) {
    TIFFSetField(t, TIFFTAG_INKSET, INKSET_MULTIINK);
    TIFFSetField(t, TIFFTAG_NUMBEROFINKS, samples);
    TIFFSetField(t, TIFFTAG_INKNAMES, uint16_t(inks.size()), inks.c_str());
  }
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 2u);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 72.0);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 72.0);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  auto value = [](uint32_t x, uint32_t y, uint32_t c) { return uint8_t((x * 37 + y * 11 + c * 71) & 0xFF); };
  if (planar) {
    std::vector<uint8_t> row(w);
    for (uint16_t c = 0; c < samples; ++c)
      for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) row[x] = value(x, y, c);
        TIFFWriteScanline(t, row.data(), y, c);
      }
  } else {
    std::vector<uint8_t> row(size_t(w) * samples);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x)
        for (uint16_t c = 0; c < samples; ++c) row[size_t(x) * samples + c] = value(x, y, c);
      TIFFWriteScanline(t, row.data(), y, 0);
    }
  }
  TIFFClose(t);
  // libtiff's decoding, pixel-interleaved.
  std::vector<uint8_t> pixels(size_t(w) * h * samples);
  TIFF* r = TIFFOpen(path.c_str(), "r");
  std::vector<uint8_t> line(TIFFScanlineSize(r));
  for (uint16_t c = 0; c < (planar ? samples : 1); ++c)
    for (uint32_t y = 0; y < h; ++y) {
      TIFFReadScanline(r, line.data(), y, c);
      for (uint32_t x = 0; x < w; ++x)
        if (planar)
          pixels[(size_t(y) * w + x) * samples + c] = line[x];
        else
          for (uint16_t k = 0; k < samples; ++k)
            pixels[(size_t(y) * w + x) * samples + k] = line[size_t(x) * samples + k];
    }
  TIFFClose(r);
  return pixels;
}

// A consumer that notes the colorants, the image objects with their matrices and the pixels.
class ImageLog : public ODL_TNull {
 public:
  explicit ImageLog(ODL_TEnvironment* env) : ODL_TNull(env) {}
  void DefColorant(int32_t index, const char* kind, const char* name, const ColorantAttributes* a) override {
    colorants.push_back(std::to_string(index) + " " + kind + " " + name);
    states.push_back("def " + std::to_string(index) + " " + kind + " " + name);
    ODL_TNull::DefColorant(index, kind, name, a);
  }
  void GstateSave() override {
    states.push_back("save");
    ODL_TNull::GstateSave();
  }
  void GstateRestore() override {
    states.push_back("restore");
    ODL_TNull::GstateRestore();
  }
  void SetColor(int32_t number, const int32_t* colorants, const double* values) override {
    std::string line = "color";
    for (int i = 0; colorants && colorants[i]; ++i) line += " " + std::to_string(colorants[i]);
    states.push_back(line);
    ODL_TNull::SetColor(number, colorants, values);
  }
  void Xfrm(const double m[6]) override {
    char line[160];
    std::snprintf(line, sizeof line, "Xfrm %.3f %.3f %.3f %.3f %.3f %.3f", m[0], m[1], m[2], m[3], m[4], m[5]);
    lines.push_back(line);
    ODL_TNull::Xfrm(m);
  }
  int32_t ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes, uint32_t request,
                      uint32_t instance, const OfferedDataMode* offered, RequestedDataMode* requested,
                      const ImageHints* hints) override {
    // The pixels channel by channel, as libtiff's rows give them.
    if (offered->organisation != ODL_PIXEL_INTERLEAVED) {
      requested->organisation = ODL_PIXEL_INTERLEAVED;
      return ODL_RequestDataOrganisationChange;
    }
    char line[200];
    std::snprintf(line, sizeof line, "Image planes=%u rows=%u columns=%u bits=%u", planes, offered->rows,
                  offered->columns, offered->bitsPerSample);
    lines.push_back(line);
    events.push_back(line);
    dataType = offered->dataType;
    ODL_TNull::ObjectImage(id, name, type, m, planes, request, instance, offered, requested, hints);
    return ODL_AcceptImageAsIs;
  }
  void Binary(int64_t length, const void* data) override {
    pixels.insert(pixels.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
    ODL_TNull::Binary(length, data);
  }
  int32_t ObjectLineart(uint32_t, double, double, LineartHints* hints) override {
    lines.push_back("Lineart consume=" + std::to_string(hints ? hints->consume : -1));
    return 0;
  }
  uint32_t GblDefProc(const char* kind, VURO_Object*, ODL_TBase** body) override {
    events.push_back("form");
    if (body) {
      ODL_ConsumerRelease(*body);
      *body = ODL_ConsumerAddRef(this);  // the form is stored in this consumer
    }
    (void)kind;
    return ++procs;
  }
  void EndGblDefProc(uint32_t) override { events.push_back("end form"); }
  void ConstantAlpha(double alpha) override {
    char line[40];
    std::snprintf(line, sizeof line, "alpha %.2f", alpha);
    events.push_back(line);
    ODL_TNull::ConstantAlpha(alpha);
  }
  uint32_t procs = 0;
  int32_t dataType = 0;  // of the last image
  int32_t ObjectExternal(const char* name, const double* box, int32_t page, int32_t physical, const ColorantRemap*,
                         ExternalHints*) override {
    char line[512];
    std::snprintf(line, sizeof line, "External %s page=%d/%d box=%.3f %.3f %.3f %.3f", name, page, physical, box[0],
                  box[1], box[2], box[3]);
    lines.push_back(line);
    return externalId;
  }
  void EndObjectExternal() override { lines.push_back("EndExternal"); }
  void FlushObject(int32_t kind, uint32_t id) override {
    lines.push_back("Flush " + std::to_string(kind) + " " + std::to_string(id));
  }
  int32_t externalId = 5;
  int32_t PopClip() override {
    lines.push_back("PopClip");
    return ODL_TNull::PopClip();
  }
  std::vector<std::string> colorants, lines;
  std::vector<std::string> events;  // forms, constant opacity and images, in order
  std::vector<std::string> states;  // graphics-state saves and restores, colorants and colours
  std::vector<uint8_t> pixels;
};

// The ink manager's answer for every art: the four process inks.
const char* const kProcessInks[] = {"Cyan", "Magenta", "Yellow", "Black"};
const ZR_InkSuite* ProcessInkSuite() {
  static ZR_InkSuite s = [] {
    ZR_InkSuite v{};
    v.NewArtInkIterator = [](AIArtHandle, ZR_InkIteratorRef* it) -> AIErr {
      static int position;
      position = 0;
      *it = reinterpret_cast<ZR_InkIteratorRef>(&position);
      return kNoErr;
    };
    v.SetInkIteratorOption = [](ZR_InkIteratorRef, ASInt32) -> AIErr { return kNoErr; };
    v.NextIteratedInk = [](ZR_InkIteratorRef it, ZR_InkRef* ink, ASUInt8*) -> ASBoolean {
      int& position = *reinterpret_cast<int*>(it);
      if (position >= 4) return false;
      *ink = reinterpret_cast<ZR_InkRef>(intptr_t(++position));
      return true;
    };
    v.GetInkName = [](ZR_InkRef ink, char* name) -> AIErr {
      std::strcpy(name, kProcessInks[reinterpret_cast<intptr_t>(ink) - 1]);
      return kNoErr;
    };
    v.IsProcessInk = [](ZR_InkRef) -> ASBoolean { return true; };
    v.DisposeInkIterator = [](ZR_InkIteratorRef) -> AIErr { return kNoErr; };
    // The document has no inks of its own: lookups find nothing.
    v.FindInkByName = [](const char*, ZR_InkRef*) -> AIErr { return kBadParameterErr; };
    v.NewInkUsageList = []() -> InkUsageListRef { return nullptr; };
    v.ResetInkIterator = [](ZR_InkListRef) -> ASInt32 { return 0; };
    v.NextInk = [](ZR_InkListRef, ZR_InkRef*) -> ASBoolean { return false; };
    v.ArtHasExceptionalInks = [](AIArtHandle) -> ASBoolean { return false; };
    return v;
  }();
  return &s;
}

class PlacedImages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { __QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__(); }
  void SetUp() override {
    doc = &StartHostDocument({}, {kSPBasicSuite,     kSPSuitesSuite,         kSPBlocksSuite,
                                  kAIArtSuite,       kAILayerSuite,          kAIPathSuite,
                                  kAIPathStyleSuite, kAIBlendStyleSuite,     kAIMaskSuite,
                                  kAIArtStyleSuite,  kAIArtStyleParserSuite, kAIDictionarySuite,
                                  kAITagSuite,       kAIPlacedSuite,         kAICustomColorSuite,
                                  kAIDocumentSuite,  kAIPluginGroupSuite,    kAIColorConversionSuite,
                                  kAIUserSuite,      kAINotifierSuite,       kAIUndoSuite,
                                  kAIContextSuite,   kAIArtboardSuite,       kAILegacyTextConversionSuite,
                                  kAIRasterSuite},
                             400, 400);
    exporter = new ODLP_TAI(nullptr);
    ODL_ObjectAddRef(exporter);
    exporter->SetOption("MESSAGINGINTERFACE_MESSAGES", &messages, kVURO_Ptr);
    consumer = new ImageLog(ODL_ContextAddRef(exporter->Environment()));
    ODL_ConsumerAddRef(consumer);
  }
  void TearDown() override {
    exporter->SetOption("MESSAGINGINTERFACE_MESSAGES", nullptr, kVURO_Ptr);
    ODL_ConsumerRelease(consumer);
    ODL_ObjectRelease(exporter);
    ZRW_AISuiteManager::Instance().ReleaseAll();
    for (const std::string& f : files) std::remove(f.c_str());
  }
  // The placed art exported on its own into the consumer.
  int32_t Place(qxhost::Art& placed) {
    exporter->PushConsumer(ODL_ConsumerAddRef(consumer));
    const int32_t result = exporter->PlacedHandler().PlaceArt(reinterpret_cast<AIArtHandle>(&placed));
    exporter->PopConsumer();
    return result;
  }
  int32_t Cancels() {
    auto* control = static_cast<VURO_Object*>(exporter->Environment()->Get(ODL_ENTRY_CONTROLLER));
    return VURO_CtlGetCount(control, 4);
  }
  qxhost::Document* doc = nullptr;
  ODLP_TAI* exporter = nullptr;
  ImageLog* consumer = nullptr;
  RecordingMessages messages;
  std::vector<std::string> files;
};

}  // namespace

TEST_F(PlacedImages, TiffsProducedAsLibtiffDecodesThem) {
  struct Case {
    const char* name;
    uint16_t samples, photometric, compression;
    bool planar;
  } cases[] = {
      {"cmyk.tif", 4, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE, false},
      {"cmyk_lzw.tif", 4, PHOTOMETRIC_SEPARATED, COMPRESSION_LZW, false},
      {"cmyk_planar.tif", 4, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE, true},
      {"gray.tif", 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempPath(c.name);
    files.push_back(path);
    std::vector<uint8_t> expected = WriteTiff(path, 12, 7, c.samples, c.photometric, c.compression, c.planar);
    // The stream carries grey as an ink amount: white is 0.
    if (c.photometric == PHOTOMETRIC_MINISBLACK)
      for (uint8_t& v : expected) v = uint8_t(255 - v);
    consumer->lines.clear();
    consumer->pixels.clear();
    qxhost::Art& placed = doc->addPlaced(*doc->layers[0]->group, path, AIRealRect{100, 207, 112, 200});
    EXPECT_EQ(Place(placed), 0);
    // Placed by the matrix of its box: the unit square below the origin onto the box.
    ASSERT_GE(consumer->lines.size(), 2u);
    EXPECT_EQ(consumer->lines[0], "Xfrm 12.000 0.000 0.000 7.000 100.000 207.000");
    EXPECT_EQ(consumer->lines.back(), "Image planes=" + std::to_string(c.samples) + " rows=7 columns=12 bits=8");
    EXPECT_EQ(consumer->pixels, expected);
    EXPECT_TRUE(messages.entries.empty());
    // The image's colorants are the process inks of the document (each defined once a scope).
    const std::vector<std::string> process =
        c.samples == 4
            ? std::vector<std::string>{"1 process Cyan", "2 process Magenta", "3 process Yellow", "4 process Black"}
            : std::vector<std::string>{"4 process Black"};  // the document's Black of the first image
    for (const std::string& p : process)
      EXPECT_NE(std::find(consumer->colorants.begin(), consumer->colorants.end(), p), consumer->colorants.end()) << p;
  }
}

// A CMYK TIFF with a spot ink written by libtiff (LZW): its five planes are produced as libtiff
// decodes them, the process planes as the document's process inks; a spot ink the document has
// no colour for prints nothing of the document's inks (the technical "None", with its warning).
TEST_F(PlacedImages, ACmykTiffWithASpotInkProducedAsLibtiffDecodesIt) {
  const std::string path = TempPath("cmyk_spot.tif");
  files.push_back(path);
  static const char kInks[] = "Cyan\0Magenta\0Yellow\0Black\0Spot X";  // each name ended by a zero
  const std::vector<uint8_t> expected =
      WriteTiff(path, 12, 7, 5, PHOTOMETRIC_SEPARATED, COMPRESSION_LZW, false, std::string(kInks, sizeof kInks));
  consumer->colorants.clear();
  qxhost::Art& placed = doc->addPlaced(*doc->layers[0]->group, path, AIRealRect{100, 207, 112, 200});
  EXPECT_EQ(Place(placed), 0);
  ASSERT_FALSE(consumer->lines.empty());
  EXPECT_EQ(consumer->lines.back(), "Image planes=5 rows=7 columns=12 bits=8");
  EXPECT_EQ(consumer->pixels, expected);
  const std::set<std::string> colorants(consumer->colorants.begin(), consumer->colorants.end());
  EXPECT_EQ(colorants, (std::set<std::string>{"1 process Cyan", "2 process Magenta", "3 process Yellow",
                                              "4 process Black", "63 $technical None"}));
  ASSERT_FALSE(messages.entries.empty());
  for (const auto& e : messages.entries)
    EXPECT_EQ(e.text, "The colorant Spot X of a placed file has no color in the document; it is left out");
}

namespace {

int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::vector<uint8_t> Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Planes of ink values (0 no ink), one vector a plane.
using Planes = std::vector<std::vector<uint8_t>>;

// ImageMagick's decoding of the first image of a file into `planes` channels of its raw form
// ("cmyk" ink, "gray" light values).
Planes MagickPlanes(const std::string& file, const char* form, size_t planes) {
  const std::string raw = file + "." + form;
  if (Shell("convert '" + file + "[0]' -depth 8 " + form + ":'" + raw + "'") != 0) return {};
  const std::vector<uint8_t> bytes = Slurp(raw);
  std::remove(raw.c_str());
  Planes out(planes);
  for (size_t i = 0; i + planes - 1 < bytes.size(); i += planes)
    for (size_t k = 0; k < planes; ++k) out[k].push_back(bytes[i + k]);
  return out;
}

// A page of 60 x 40 points with a CMYK background and two spot colours (Ghostscript's
// pdfwrite), and Ghostscript's tiffsep plates of it at 36 ppi: "p(<ink>).tif".
const char* const kPlateInks[] = {"Cyan", "Magenta", "Yellow", "Black", "Spot A", "Spot B"};
std::string SpotPageWithPlates(const std::string& dir) {
  std::ofstream(dir + "/spots.ps")
      << "%!PS\n<< /PageSize [60 40] >> setpagedevice\n"
         "0.3 0.1 0.0 0.2 setcmykcolor 0 0 60 40 rectfill\n"
         "[/Separation (Spot A) /DeviceCMYK { pop 0.2 0.9 0 0.1 }] setcolorspace 0.7 setcolor 4 4 30 20 rectfill\n"
         "[/Separation (Spot B) /DeviceCMYK { pop 0.6 0 0.4 0 }] setcolorspace 0.4 setcolor 20 10 36 24 rectfill\n"
         "showpage\n";
  if (Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile='" + dir + "/spots.pdf' '" + dir +
            "/spots.ps'") != 0 ||
      Shell("cd '" + dir + "' && gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffsep -r36 -sOutputFile=p.tif spots.pdf") !=
          0)
    return "";
  return dir + "/spots.pdf";
}

// The plates as ImageMagick (over libtiff) decodes them, as ink: tiffsep's plates are
// min-is-white.
Planes TiffsepPlates(const std::string& dir) {
  Planes out;
  for (const char* ink : kPlateInks) {
    Planes gray = MagickPlanes(dir + "/p(" + ink + ").tif", "gray", 1);
    if (gray.empty()) return {};
    for (uint8_t& v : gray[0]) v = uint8_t(255 - v);
    out.push_back(gray[0]);
  }
  return out;
}

// The stream's pixel-interleaved data as planes of ink: Basic data is ink, Basic_Inverted its
// complement; grey is an ink amount in Basic as the stream carries it.
Planes StreamInk(const std::vector<uint8_t>& pixels, size_t planes, int32_t dataType) {
  Planes out(planes);
  for (size_t i = 0; i + planes - 1 < pixels.size(); i += planes)
    for (size_t k = 0; k < planes; ++k)
      out[k].push_back(dataType == ODL_BASIC_INVERTED ? uint8_t(255 - pixels[i + k]) : pixels[i + k]);
  return out;
}

}  // namespace

// A JPEG (CMYK and grey), a Photoshop file with two spot channels (MuPDF's PSD writer) and a
// DCS master over Ghostscript's tiffsep plates of the same page: each is produced as an image
// whose planes equal the peers' decoding of the same file; the process plates are the document's process inks, the
// spot inks the document has no colour for print nothing of its inks (the technical "None",
// with a warning each).
TEST_F(PlacedImages, JpegPsdAndDcsFilesProducedAsTheirPeersDecodeThem) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_JFIF_IMODULE__());
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__());
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_DCS_IMODULE__());
  const std::string dir = TempPath("formats");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  struct Clean {
    std::string dir;
    ~Clean() { std::filesystem::remove_all(dir); }
  } clean{dir};
  if (Shell("convert -version") != 0 || Shell("gs -v") != 0 || Shell("mutool -v") != 0 ||
      Shell("command -v tiff2ps") != 0)
    GTEST_SKIP() << "ImageMagick, Ghostscript, MuPDF or libtiff's tools missing";
  const bool page = !SpotPageWithPlates(dir).empty();
  ASSERT_TRUE(page) << "Ghostscript could not make the spot page and its plates";
  // The DCS master names the plates as EPS files of its folder (libtiff's tiff2ps).
  std::string master =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: (qx test)\n%%BoundingBox: 0 0 60 40\n"
      "%%DocumentProcessColors: Cyan Magenta Yellow Black\n%%DocumentCustomColors: (Spot A) (Spot B)\n";
  for (const char* ink : kPlateInks) {
    std::string plate = std::string("plate_") + ink + ".eps";
    std::replace(plate.begin(), plate.end(), ' ', '_');
    ASSERT_EQ(Shell("cd '" + dir + "' && tiff2ps -e -O " + plate + " 'p(" + ink + ").tif'"), 0) << ink;
    master += "%%PlateFile: (" + std::string(ink) + ") EPS Local " + plate + "\n";
  }
  master += "%%EndComments\n%%EOF\n";
  std::ofstream(dir + "/master.eps") << master;
  ASSERT_EQ(Shell("mutool draw -q -r 36 -c cmyk -O 2 -o '" + dir + "/spots.psd' '" + dir + "/spots.pdf'"), 0);
  ASSERT_EQ(Shell("convert -size 40x24 gradient:red-blue -colorspace CMYK -quality 95 '" + dir + "/cmyk.jpg'"), 0);
  ASSERT_EQ(Shell("convert -size 40x24 gradient: -colorspace Gray -quality 95 '" + dir + "/gray.jpg'"), 0);

  const Planes plates = TiffsepPlates(dir);
  ASSERT_EQ(plates.size(), 6u);
  Planes grey = MagickPlanes(dir + "/gray.jpg", "gray", 1);
  for (std::vector<uint8_t>& p : grey)
    for (uint8_t& v : p) v = uint8_t(255 - v);
  const std::vector<std::string> process = {"1 process Cyan", "2 process Magenta", "3 process Yellow",
                                            "4 process Black"};
  struct Case {
    const char* name;
    std::string file;
    uint32_t columns, rows;
    Planes want;
    // One step: the JPEG module's inverse transform rounds apart from libjpeg-turbo's, MuPDF's
    // rendering of the page apart from Ghostscript's.
    int tolerance;
    std::vector<std::string> colorants;
    std::vector<std::string> warnings;
  } cases[] = {
      {"CMYK JPEG", dir + "/cmyk.jpg", 40, 24, MagickPlanes(dir + "/cmyk.jpg", "cmyk", 4), 1, process, {}},
      {"grey JPEG", dir + "/gray.jpg", 40, 24, grey, 1, {"1 process Black"}, {}},
      {"PSD with spot channels",
       dir + "/spots.psd",
       30,
       20,
       plates,
       1,
       {"1 process Cyan", "2 process Magenta", "3 process Yellow", "4 process Black", "63 $technical None"},
       {"The colorant Spot A of a placed file has no color in the document; it is left out",
        "The colorant Spot B of a placed file has no color in the document; it is left out"}},
      {"DCS over tiffsep plates",
       dir + "/master.eps",
       30,
       20,
       plates,
       0,
       {"1 process Cyan", "2 process Magenta", "3 process Yellow", "4 process Black", "63 $technical None"},
       {"The colorant Spot A of a placed file has no color in the document; it is left out",
        "The colorant Spot B of a placed file has no color in the document; it is left out"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    consumer->lines.clear();
    consumer->pixels.clear();
    consumer->colorants.clear();
    messages.entries.clear();
    qxhost::Art& placed = doc->addPlaced(*doc->layers[0]->group, c.file, AIRealRect{100, 220, 160, 200});
    EXPECT_EQ(Place(placed), 0);
    ASSERT_FALSE(consumer->lines.empty());
    EXPECT_EQ(consumer->lines.back(), "Image planes=" + std::to_string(c.want.size()) + " rows=" +
                                          std::to_string(c.rows) + " columns=" + std::to_string(c.columns) + " bits=8");
    // Each colorant the document has no colour for is warned of (once per declaration of it).
    std::set<std::string> warnings;
    for (const auto& e : messages.entries) warnings.insert(e.text);
    EXPECT_EQ(warnings, std::set<std::string>(c.warnings.begin(), c.warnings.end()));
    for (const std::string& p : c.colorants)
      EXPECT_NE(std::find(consumer->colorants.begin(), consumer->colorants.end(), p), consumer->colorants.end()) << p;
    const Planes got = StreamInk(consumer->pixels, c.want.size(), consumer->dataType);
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t k = 0; k < got.size(); ++k) {
      SCOPED_TRACE("plane " + std::to_string(k));
      ASSERT_EQ(got[k].size(), c.want[k].size());
      int worst = 0;
      for (size_t i = 0; i < got[k].size(); ++i) worst = std::max(worst, std::abs(int(got[k][i]) - int(c.want[k][i])));
      EXPECT_LE(worst, c.tolerance) << "data type " << consumer->dataType;
    }
  }
}

namespace {

// A picture of w x h pixels with `channels` samples: gradients, edges and noise, so that every
// coefficient band of the JPEG blocks is exercised.
std::vector<uint8_t> JpegPicture(int w, int h, int channels) {
  std::vector<uint8_t> px(size_t(w) * h * channels);
  uint32_t state = 11;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        state = state * 1664525u + 1013904223u;
        int v = (x * (3 + c) + y * (5 - c)) % 256;
        if ((x / 9 + y / 7 + c) % 5 == 0) v = 255 - v;
        px[(size_t(y) * w + x) * channels + c] = uint8_t(std::min(v + int(state >> 29), 255));
      }
  return px;
}

// A JPEG written by libjpeg from interleaved samples: CMYK files get the Adobe segment that
// marks them as stored without colour transform.
bool WriteLibjpeg(const std::string& path, const std::vector<uint8_t>& px, int w, int h, J_COLOR_SPACE in) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = JDIMENSION(w);
  cinfo.image_height = JDIMENSION(h);
  cinfo.input_components = in == JCS_CMYK ? 4 : in == JCS_GRAYSCALE ? 1 : 3;
  cinfo.in_color_space = in;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(px.data() + size_t(cinfo.next_scanline) * w * cinfo.input_components);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fclose(f) == 0;
}

// libjpeg-turbo's decoding of a file with its defaults (the accurate integer transform, as
// djpeg): the samples interleaved. With `components` the file's own components come out
// without colour conversion, chroma repeated (djpeg -nosmooth).
std::vector<uint8_t> LibjpegDecode(const std::string& path, int& channels, bool components = false) {
  std::vector<uint8_t> file = Slurp(path);
  jpeg_decompress_struct dinfo;
  jpeg_error_mgr jerr;
  dinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&dinfo);
  jpeg_mem_src(&dinfo, file.data(), file.size());
  jpeg_read_header(&dinfo, TRUE);
  if (components) {
    dinfo.out_color_space = dinfo.jpeg_color_space;
    dinfo.do_fancy_upsampling = FALSE;
  }
  jpeg_start_decompress(&dinfo);
  channels = dinfo.output_components;
  std::vector<uint8_t> px(size_t(dinfo.output_width) * dinfo.output_height * channels);
  while (dinfo.output_scanline < dinfo.output_height) {
    JSAMPROW row = px.data() + size_t(dinfo.output_scanline) * dinfo.output_width * channels;
    jpeg_read_scanlines(&dinfo, &row, 1);
  }
  jpeg_finish_decompress(&dinfo);
  jpeg_destroy_decompress(&dinfo);
  return px;
}

// The RGB that the JPEG module makes of libjpeg's YCbCr components: its tables truncate toward
// zero (x = sample - 128: R = Y + 1.402 x(Cr), B = Y + 1.772 x(Cb),
// G = Y - ((256 x(Cb) 0.3441363 + 256 x(Cr) 0.71413636) >> 8)), where libjpeg's round.
std::vector<uint8_t> ModuleRgb(const std::vector<uint8_t>& ycc) {
  std::vector<uint8_t> out(ycc.size());
  auto clamp = [](int v) { return uint8_t(std::clamp(v, 0, 255)); };
  for (size_t i = 0; i + 2 < ycc.size(); i += 3) {
    const int y = ycc[i], cb = ycc[i + 1] - 128, cr = ycc[i + 2] - 128;
    out[i] = clamp(y + int(cr * 1.402));
    out[i + 1] = clamp(y - ((int((cb * 256) * 0.3441363) + int((cr * 256) * 0.71413636)) >> 8));
    out[i + 2] = clamp(y + int(cb * 1.772));
  }
  return out;
}

// An RGB TIFF of the given samples (libtiff).
void WriteRgbTiff(const std::string& path, int w, int h, const std::vector<uint8_t>& rgb) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(w));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(h));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8u);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 72.0);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 72.0);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  for (int y = 0; y < h; ++y)
    ASSERT_EQ(TIFFWriteScanline(t, const_cast<uint8_t*>(rgb.data() + size_t(y) * w * 3), uint32_t(y), 0), 1);
  TIFFClose(t);
}

}  // namespace

// Placed JPEGs made at test time by cjpeg and libjpeg: the samples the stream carries are
// libjpeg-turbo's decoding of the same file, exactly. Grey (with restart markers) and Adobe
// CMYK files are djpeg's and libjpeg's output complemented into ink; RGB files (full and 2 x 2
// chroma) pass the colour conversion as the RGB TIFF of the JPEG module's colours for
// libjpeg's YCbCr components does, sample for sample. (A progressive JPEG, which the JPEG
// module does not read, is in the table of outcomes.)
TEST_F(PlacedImages, JpegSamplesAreLibjpegTurbosDecoding) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_JFIF_IMODULE__());
  if (Shell("command -v cjpeg") != 0 || Shell("command -v djpeg") != 0) GTEST_SKIP() << "libjpeg-turbo's tools missing";
  const std::string dir = TempPath("jpegs");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  struct Clean {
    std::string dir;
    ~Clean() { std::filesystem::remove_all(dir); }
  } clean{dir};
  const int w = 45, h = 29;
  auto pnm = [&](const char* name, int channels) {
    const std::string path = dir + "/" + name + (channels == 1 ? ".pgm" : ".ppm");
    const std::vector<uint8_t> px = JpegPicture(w, h, channels);
    std::ofstream out(path, std::ios::binary);
    out << (channels == 1 ? "P5\n" : "P6\n") << w << " " << h << "\n255\n";
    out.write(reinterpret_cast<const char*>(px.data()), std::streamsize(px.size()));
    return path;
  };
  const std::string grey = dir + "/grey.jpg", cmyk = dir + "/cmyk.jpg", s444 = dir + "/s444.jpg",
                    s420 = dir + "/s420.jpg";
  ASSERT_EQ(Shell("cjpeg -grayscale -restart 1 -outfile '" + grey + "' '" + pnm("grey", 1) + "'"), 0);
  ASSERT_EQ(Shell("cjpeg -sample 1x1 -outfile '" + s444 + "' '" + pnm("s444", 3) + "'"), 0);
  ASSERT_EQ(Shell("cjpeg -sample 2x2 -quality 80 -outfile '" + s420 + "' '" + pnm("s420", 3) + "'"), 0);
  ASSERT_TRUE(WriteLibjpeg(cmyk, JpegPicture(w, h, 4), w, h, JCS_CMYK));
  const AIRealRect box{100, 229, 145, 200};
  const std::vector<std::string> process = {"1 process Cyan", "2 process Magenta", "3 process Yellow",
                                            "4 process Black"};
  const std::string size = " rows=" + std::to_string(h) + " columns=" + std::to_string(w) + " bits=8";

  // Grey and Adobe CMYK: the stream's ink is 255 minus libjpeg's samples; for grey also djpeg's.
  {
    const std::string ref = dir + "/grey_djpeg.pgm";
    ASSERT_EQ(Shell("djpeg -outfile '" + ref + "' '" + grey + "'"), 0);
    const std::vector<uint8_t> pgm = Slurp(ref);
    ASSERT_GE(pgm.size(), size_t(w) * h);
    const std::vector<uint8_t> djpeg(pgm.end() - std::ptrdiff_t(w) * h, pgm.end());
    int channels = 0;
    EXPECT_EQ(LibjpegDecode(grey, channels), djpeg);
    struct Case {
      const char* name;
      std::string file;
      std::vector<uint8_t> peer;  // interleaved samples
      size_t planes;
      std::vector<std::string> colorants;
    } cases[] = {
        {"grey", grey, djpeg, 1, {"1 process Black"}},
        {"Adobe CMYK", cmyk, LibjpegDecode(cmyk, channels), 4, process},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      consumer->lines.clear();
      consumer->pixels.clear();
      consumer->colorants.clear();
      messages.entries.clear();
      qxhost::Art& placed = doc->addPlaced(*doc->layers[0]->group, c.file, box);
      EXPECT_EQ(Place(placed), 0);
      EXPECT_TRUE(messages.entries.empty());
      ASSERT_FALSE(consumer->lines.empty());
      EXPECT_EQ(consumer->lines.back(), "Image planes=" + std::to_string(c.planes) + size);
      for (const std::string& name : c.colorants)
        EXPECT_NE(std::find(consumer->colorants.begin(), consumer->colorants.end(), name), consumer->colorants.end())
            << name;
      const Planes got = StreamInk(consumer->pixels, c.planes, consumer->dataType);
      ASSERT_EQ(c.peer.size(), size_t(w) * h * c.planes);
      for (size_t k = 0; k < c.planes; ++k) {
        SCOPED_TRACE("plane " + std::to_string(k));
        ASSERT_EQ(got[k].size(), size_t(w) * h);
        for (size_t i = 0; i < got[k].size(); ++i)
          ASSERT_EQ(int(got[k][i]), 255 - int(c.peer[i * c.planes + k])) << "sample " << i;
      }
    }
  }

  // RGB: the JPEG's stream equals that of an RGB TIFF holding the module's colours of libjpeg's
  // components (the colour conversion needs the colour database).
  ColourDatabase::Open();
  struct Close {
    ~Close() { ColourDatabase::Close(); }
  } close;
  for (const std::string& jpeg : {s444, s420}) {
    SCOPED_TRACE(jpeg);
    int channels = 0;
    const std::vector<uint8_t> ycc = LibjpegDecode(jpeg, channels, true);
    ASSERT_EQ(channels, 3);
    const std::string twin = jpeg + ".tif";
    WriteRgbTiff(twin, w, h, ModuleRgb(ycc));
    std::vector<uint8_t> streams[2];
    std::string shapes[2];
    const std::string* files[2] = {&jpeg, &twin};
    for (int i = 0; i < 2; ++i) {
      consumer->lines.clear();
      consumer->pixels.clear();
      messages.entries.clear();
      qxhost::Art& placed = doc->addPlaced(*doc->layers[0]->group, *files[i], box);
      EXPECT_EQ(Place(placed), 0);
      ASSERT_FALSE(messages.entries.empty());
      EXPECT_EQ(messages.entries[0].text,
                "Linked file " + *files[i] + " is RGB and is not supported. The file will be embedded.");
      ASSERT_FALSE(consumer->lines.empty());
      shapes[i] = consumer->lines.back();
      streams[i] = consumer->pixels;
    }
    EXPECT_EQ(shapes[0], shapes[1]);
    // The picture's detail survives the conversion, so equal streams mean equal colours.
    EXPECT_GT(std::set<uint8_t>(streams[0].begin(), streams[0].end()).size(), 64u);
    ASSERT_EQ(streams[0].size(), streams[1].size());
    ASSERT_FALSE(streams[0].empty());
    for (size_t i = 0; i < streams[0].size(); ++i) ASSERT_EQ(streams[0][i], streams[1][i]) << "byte " << i;
    // The module's colours are within one step of libjpeg's own RGB (djpeg -nosmooth).
    const std::vector<uint8_t> mine = ModuleRgb(ycc);
    int worst = 0;
    {
      jpeg_decompress_struct dinfo;
      jpeg_error_mgr jerr;
      dinfo.err = jpeg_std_error(&jerr);
      jpeg_create_decompress(&dinfo);
      std::vector<uint8_t> file = Slurp(jpeg);
      jpeg_mem_src(&dinfo, file.data(), file.size());
      jpeg_read_header(&dinfo, TRUE);
      dinfo.do_fancy_upsampling = FALSE;
      jpeg_start_decompress(&dinfo);
      std::vector<uint8_t> rgb(size_t(w) * h * 3);
      while (dinfo.output_scanline < dinfo.output_height) {
        JSAMPROW row = rgb.data() + size_t(dinfo.output_scanline) * w * 3;
        jpeg_read_scanlines(&dinfo, &row, 1);
      }
      jpeg_finish_decompress(&dinfo);
      jpeg_destroy_decompress(&dinfo);
      for (size_t i = 0; i < rgb.size(); ++i) worst = std::max(worst, std::abs(int(rgb[i]) - int(mine[i])));
    }
    EXPECT_LE(worst, 1);
    std::remove(twin.c_str());
  }
}

TEST_F(PlacedImages, OutcomesOfFilesThatCannotBeProduced) {
  // A link that cannot be located: 'MiPF', a Cancel report and nothing sent.
  qxhost::Art& missing = doc->addPlaced(*doc->layers[0]->group, TempPath("missing.tif"), AIRealRect{0, 10, 10, 0});
  EXPECT_EQ(Place(missing), ODLPAI_Code("MiPF"));
  EXPECT_EQ(Cancels(), 1);
  EXPECT_TRUE(consumer->lines.empty());
  // A file no image reader knows: it would be embedded; the embedding is refused ('unkn').
  const std::string text = TempPath("notes.tif");
  files.push_back(text);
  std::FILE* f = std::fopen(text.c_str(), "w");
  std::fputs("not an image at all\n", f);
  std::fclose(f);
  qxhost::Art& unknown = doc->addPlaced(*doc->layers[0]->group, text, AIRealRect{0, 10, 10, 0});
  EXPECT_EQ(Place(unknown), ODLPAI_Code("unkn"));
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_EQ(messages.entries[0].kind, "error");
  EXPECT_EQ(messages.entries[0].text,
            "Linked file " + text + " is not supported. The file could not be embedded because of unknown error.");
  EXPECT_TRUE(consumer->pixels.empty());
}

TEST_F(PlacedImages, PlacementMatrixByKindAndMethod) {
  qxhost::Art& placed = doc->addPlaced(*doc->layers[0]->group, "/x.tif", AIRealRect{10, 50, 30, 40});
  placed.matrix = AIRealMatrix{1, 0, 0.5, 1, 10, 40};
  struct Case {
    int32_t kind, method;
    double m[6];
  } cases[] = {
      {0, 4, {20, 0, -5, 10, 5, 50}},  // conform: c with its own sign
      {0, 2, {20, 0, 5, 10, 15, 50}},  // fit: c negated
      {1, 4, {20, 0, 5, -10, 10, 40}},
      {2, 4, {1, 0, -0.5, 1, 5, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind * 10 + c.method);
    placed.placeMethod = c.method;
    double m[6];
    AIODLPlacedHandler::PlacedMatrix(reinterpret_cast<AIArtHandle>(&placed), false, c.kind, false, m);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(m[i], c.m[i], 1e-9) << i;
  }
}

TEST_F(PlacedImages, ArtWalkPlacesTheImageAndRestoresTheClipDepth) {
  const std::string path = TempPath("walk.tif");
  files.push_back(path);
  const std::vector<uint8_t> expected = WriteTiff(path, 5, 4, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE, false);
  qxhost::Art& placed = doc->addPlaced(*doc->layers[0]->group, path, AIRealRect{0, 4, 5, 0});
  // The host's content of the placed art holds a clipping path: it is sent as a clip before the
  // image and popped after it.
  qxhost::Art& content = *placed.children[0];
  // The content lies in the image's own space: its top-left corner at 0, y up.
  qxhost::Art& clip = doc->addRect(content, 0, 0, 3, -4);
  clip.style.clip = true;
  const int32_t before = exporter->openClips;
  exporter->Run(ODL_ConsumerAddRef(consumer));
  EXPECT_EQ(consumer->pixels, expected);
  EXPECT_EQ(exporter->openClips, before);
  EXPECT_EQ(std::count(consumer->lines.begin(), consumer->lines.end(), "PopClip"), 1);
}

// Colorants live in the graphics state they were declared in (the builder keeps them per save
// level): those the colour converter declares for a placed file inside its saved state are gone
// after the restore, so art coloured after it declares its colorants again.
TEST_F(PlacedImages, ColorantsDeclaredForAPlacedFileEndWithItsSavedState) {
  const std::string path = TempPath("first.tif");
  files.push_back(path);
  WriteTiff(path, 5, 4, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE, false);
  // The art walk goes from the last art to the first: the image comes before the rectangle.
  qxhost::Art& red = doc->addRect(*doc->layers[0]->group, 10, 30, 30, 10);
  red.style.fillPaint = true;
  red.style.fill.color.kind = kFourColor;
  red.style.fill.color.c.f = {0, 1, 1, 0};
  red.style.strokePaint = false;
  doc->addPlaced(*doc->layers[0]->group, path, AIRealRect{0, 4, 5, 0});
  exporter->Run(ODL_ConsumerAddRef(consumer));
  // The colorant tables per save level as the stream builds them, and what each colour's
  // colorants are when it is set.
  std::vector<std::map<int, std::string>> tables(1);
  std::vector<std::vector<std::string>> colours;
  bool restored = false;
  for (const std::string& e : consumer->states) {
    std::istringstream in(e);
    std::string word;
    in >> word;
    if (word == "save") {
      tables.push_back(tables.back());
    } else if (word == "restore") {
      ASSERT_GT(tables.size(), 1u);
      tables.pop_back();
      restored = true;
    } else if (word == "def") {
      int n = 0;
      in >> n;
      std::string rest;
      std::getline(in, rest);
      tables.back()[n] = rest.substr(1);
    } else if (word == "color" && restored) {
      std::vector<std::string> names;
      for (int n = 0; in >> n;) names.push_back(tables.back().count(n) ? tables.back()[n] : "undeclared");
      colours.push_back(names);
    }
  }
  ASSERT_FALSE(colours.empty()) << "no colour after the placed file";
  EXPECT_EQ(colours.back(), (std::vector<std::string>{"process Magenta", "process Yellow"}));
}

TEST_F(PlacedImages, TransparentPlacedArtInsideAGroupThatCarriesItsOpacity) {
  const std::string path = TempPath("half.tif");
  files.push_back(path);
  const std::vector<uint8_t> expected = WriteTiff(path, 3, 2, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE, false);
  qxhost::Art& placed = doc->addPlaced(*doc->layers[0]->group, path, AIRealRect{0, 2, 3, 0});
  placed.opacity = 0.5;
  exporter->Run(ODL_ConsumerAddRef(consumer));
  EXPECT_EQ(consumer->pixels, expected);
  // The group's form is drawn at half opacity; the image inside it at full opacity.
  const std::vector<std::string>& seen = consumer->events;
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "form");
  const auto image = std::find(seen.begin(), seen.end(), "Image planes=4 rows=2 columns=3 bits=8");
  ASSERT_NE(image, seen.end());
  EXPECT_NE(std::find(seen.begin(), image, "alpha 1.00"), image);
  EXPECT_NE(std::find(image, seen.end(), "end form"), seen.end());
  EXPECT_NE(std::find(image, seen.end(), "alpha 0.50"), seen.end());
  EXPECT_DOUBLE_EQ(placed.opacity, 0.5);
}

TEST_F(PlacedImages, SixteenBitAndRgbImages) {
  // A 16-bit image is refused by the link-remapping pipe and then goes to the embedding.
  const std::string deep = TempPath("deep.tif");
  files.push_back(deep);
  {
    TIFF* t = TIFFOpen(deep.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 4u);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2u);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    std::vector<uint16_t> row(4, 1000);
    for (uint32_t y = 0; y < 2; ++y) TIFFWriteScanline(t, row.data(), y, 0);
    TIFFClose(t);
  }
  qxhost::Art& deepArt = doc->addPlaced(*doc->layers[0]->group, deep, AIRealRect{0, 2, 4, 0});
  Place(deepArt);
  ASSERT_FALSE(messages.entries.empty());
  EXPECT_EQ(messages.entries.back().kind, "error");
  EXPECT_TRUE(consumer->pixels.empty());
  // An RGB image goes through the colour conversion with the RGB warning.
  messages.entries.clear();
  const std::string rgb = TempPath("rgb.tif");
  files.push_back(rgb);
  WriteTiff(rgb, 4, 3, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, false);
  qxhost::Art& rgbArt = doc->addPlaced(*doc->layers[0]->group, rgb, AIRealRect{0, 3, 4, 0});
  EXPECT_EQ(Place(rgbArt), 0);
  ASSERT_FALSE(messages.entries.empty());
  EXPECT_EQ(messages.entries[0].kind, "warning");
  EXPECT_EQ(messages.entries[0].text,
            "Linked file " + rgb + " is RGB and is not supported. The file will be embedded.");
}

// Last of the file: the ink manager it publishes stays for the rest of the process.
TEST_F(PlacedImages, InkListShortcutDeclaresTheInksWithoutReadingPixels) {
  const void* block = nullptr;
  if (sSPBasicSuite->AcquireSuite(kQDInkSuite, kQDInkSuiteVersion, &block) == kNoErr) {
    if (block != ProcessInkSuite()) GTEST_SKIP() << "another ink manager of this process is published";
  } else {
    ASSERT_EQ(
        sSPSuitesSuite->AddSuite(nullptr, nullptr, kQDInkSuite, kQDInkSuiteVersion, 1, ProcessInkSuite(), nullptr),
        kNoErr);
  }
  const std::string path = TempPath("shortcut.tif");
  files.push_back(path);
  WriteTiff(path, 12, 7, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE, false);
  const int32_t on = 1;
  exporter->SetOption("DUMMYCONSUMER", &on, kVURO_Boolean);
  qxhost::Art& placed = doc->addPlaced(*doc->layers[0]->group, path, AIRealRect{100, 207, 112, 200});
  EXPECT_EQ(Place(placed), 0);
  // The token pixel in the four process inks under the placement matrix; no rows of the file.
  EXPECT_EQ(consumer->lines, (std::vector<std::string>{"Xfrm 12.000 0.000 0.000 7.000 100.000 207.000",
                                                       "Image planes=4 rows=1 columns=1 bits=8"}));
  EXPECT_EQ(consumer->pixels, (std::vector<uint8_t>{1, 1, 1, 1}));
  for (const char* ink : {"1 process Cyan", "2 process Magenta", "3 process Yellow", "4 process Black"})
    EXPECT_NE(std::find(consumer->colorants.begin(), consumer->colorants.end(), ink), consumer->colorants.end());
}

namespace {

// The host embeds what its selection can be read for: the placed file becomes the native art of
// its content.
class EmbeddedFiles : public PlacedImages {
 protected:
  void SetUp() override {
    PlacedImages::SetUp();
    ZRW_AISuiteManager& manager = ZRW_AISuiteManager::Instance();
    manager.Require(kAIMatchingArtSuite);
    manager.Require(kAIMdMemorySuite);
    manager.AcquireAll();
    unknown = TempPath("embed_me.tif");
    files.push_back(unknown);
    std::FILE* f = std::fopen(unknown.c_str(), "w");
    std::fputs("no image reader knows this\n", f);
    std::fclose(f);
  }
  // A placed art of the unknown file whose host content is a filled square (and a clipping
  // square when asked).
  qxhost::Art& PlaceUnknown(const AIRealRect& box, bool clipped = false) {
    qxhost::Art& placed = doc->addPlaced(*doc->layers[0]->group, unknown, box);
    qxhost::Art& content = *placed.children[0];
    if (clipped) {
      qxhost::Art& clip = doc->addRect(content, box.left, box.top, box.right, box.bottom);
      clip.style.clip = true;
    }
    qxhost::Art& square = doc->addRect(content, box.left, box.top, box.right, box.bottom);
    square.style.fillPaint = true;
    square.style.fill.color.kind = kGrayColor;
    square.style.fill.color.c.g.gray = 1;
    return placed;
  }
  size_t Count(const std::string& prefix) const {
    size_t n = 0;
    for (const std::string& l : consumer->lines) n += l.rfind(prefix, 0) == 0;
    return n;
  }
  std::string unknown;
};

}  // namespace

TEST_F(EmbeddedFiles, ALinkSharedByThreeArtsIsEmbeddedOnceAndReused) {
  qxhost::Art& first = PlaceUnknown(AIRealRect{0, 10, 10, 0});
  qxhost::Art& second = PlaceUnknown(AIRealRect{20, 40, 40, 20});
  qxhost::Art& third = PlaceUnknown(AIRealRect{50, 80, 80, 50});
  EXPECT_EQ(Place(first), 0);
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_EQ(messages.entries[0].kind, "warning");
  EXPECT_NE(messages.entries[0].text.find(unknown), std::string::npos);
  const size_t drawn = Count("Lineart");
  EXPECT_GE(drawn, 1u);
  EXPECT_EQ(Place(second), 0);
  EXPECT_EQ(Place(third), 0);
  // No further warnings; the embedded art is drawn again under each art's placement.
  EXPECT_EQ(messages.entries.size(), 1u);
  EXPECT_EQ(Count("Lineart"), 3 * drawn);
  // From the first art's box (10 by 10 at 0, 10) into the second's (20 by 20 at 20, 40).
  EXPECT_NE(std::find(consumer->lines.begin(), consumer->lines.end(), "Xfrm 2.000 0.000 0.000 2.000 20.000 20.000"),
            consumer->lines.end());
  // The document's placed arts stay as they are.
  EXPECT_EQ(first.type, kPlacedArt);
  EXPECT_EQ(third.type, kPlacedArt);
}

TEST_F(EmbeddedFiles, OutcomesOfTheHostsEmbedding) {
  // A single art: embedded with its warning; the copy goes, the document keeps its placed art.
  qxhost::Art& lone = PlaceUnknown(AIRealRect{0, 10, 10, 0}, true);
  lone.attrs |= kArtSelected | kArtFullySelected;
  EXPECT_EQ(Place(lone), 0);
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_EQ(messages.entries[0].kind, "warning");
  EXPECT_EQ(lone.type, kPlacedArt);
  EXPECT_TRUE(lone.attrs & kArtSelected);  // the selection is as it was
  // The content's clip came from the placed clip: the embedded art is drawn without it.
  EXPECT_EQ(Count("PopClip"), 1u);
  EXPECT_GE(Count("Lineart"), 2u);  // the placed clip and the square
}

namespace {

// The PDF producer's colour database and library resource folders, for a whole suite.
class PlacedPdf : public PlacedImages {
 protected:
  static void SetUpTestSuite() {
    PlacedImages::SetUpTestSuite();
    ColourDatabase::Open();
    const std::filesystem::path root =
        std::filesystem::path(QX_TEST_TMP_DIR) / ("odlpai-pdfdata-" + std::to_string(::getpid()));
    for (const char* sub : {"pdf/pdflib/Resource/Cmap", "pdf/pdflib/Resource/Font", "pdf/pdflib/Resource/Unicode"})
      std::filesystem::create_directories(root / sub);
    setenv("QX_DAT", root.c_str(), 1);
  }
  static void TearDownTestSuite() {
    ColourDatabase::Close();
    unsetenv("QX_DAT");
  }
};

}  // namespace

TEST_F(PlacedPdf, PagesGoToThePdfProducerAsExternalObjects) {
  // Two pages made by Ghostscript's pdfwrite: a cyan square, then a magenta one.
  const std::string ps = TempPath("pages.ps"), pdf = TempPath("pages.pdf");
  files.push_back(ps);
  files.push_back(pdf);
  std::FILE* f = std::fopen(ps.c_str(), "w");
  std::fputs(
      "%!PS\n<< /PageSize [100 100] >> setpagedevice\n1 0 0 0 setcmykcolor 10 10 50 50 rectfill showpage\n"
      "0 1 0 0 setcmykcolor 20 20 30 30 rectfill showpage\n",
      f);
  std::fclose(f);
  ASSERT_EQ(std::system(("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile='" + pdf + "' '" + ps +
                         "' >/dev/null 2>&1")
                            .c_str()),
            0);
  struct Case {
    const char* name;
    int32_t page;  // 0: no dictionary entry
    int32_t id;
    bool accepted;
  } cases[] = {
      {"first page by default", 0, 5, true},
      {"second page", 2, 5, true},
      {"refused", 1, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    consumer->lines.clear();
    consumer->colorants.clear();
    messages.entries.clear();
    consumer->externalId = c.id;
    qxhost::Art& placed = doc->addPlaced(*doc->layers[0]->group, pdf, AIRealRect{100, 200, 200, 100});
    if (c.page) {
      AIDictionaryRef dict = nullptr;
      ASSERT_EQ(sAIArtSuite->GetDictionary(reinterpret_cast<AIArtHandle>(&placed), &dict), kNoErr);
      sAIDictionarySuite->SetIntegerEntry(dict, sAIDictionarySuite->Key("AI11 PlacedPDFPageIndex"), c.page);
      sAIDictionarySuite->Release(dict);
    }
    EXPECT_EQ(Place(placed), 0);
    const auto external = std::find_if(consumer->lines.begin(), consumer->lines.end(),
                                       [](const std::string& l) { return l.rfind("External ", 0) == 0; });
    ASSERT_NE(external, consumer->lines.end());
    EXPECT_EQ(*external, "External " + pdf + " page=" + std::to_string(c.page ? c.page : 1) +
                             "/1 box=100.000 100.000 200.000 200.000");
    if (!c.accepted) {
      // Nothing produced for a refused object, no message; the matrix undone.
      EXPECT_EQ(std::count(consumer->lines.begin(), consumer->lines.end(), "EndExternal"), 0);
      EXPECT_TRUE(messages.entries.empty());
      continue;
    }
    EXPECT_NE(std::find(consumer->lines.begin(), consumer->lines.end(), "EndExternal"), consumer->lines.end());
    EXPECT_EQ(consumer->lines.back(), "Flush 3 5");
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_EQ(messages.entries[0].kind, "warning");  // "Linked PDF file %s will be embedded."
    // The producer's page ran inside the object (its contents, drawn by the PDF walker, follow
    // the page's own transform).
    const auto end = std::find(consumer->lines.begin(), consumer->lines.end(), "EndExternal");
    EXPECT_NE(std::find(external, end, "Xfrm 1.000 0.000 0.000 1.000 0.000 0.000"), end);
    EXPECT_GT(end - external, 2);
    EXPECT_FALSE(exporter->PlacedHandler().InPlacedPDF());
  }
}

namespace {

// A one-page PDF whose cyan square is masked by a luminosity soft mask; the mask's group paints
// with the given colour operators (its colour space "CS1" is the spot ink "Gold"). Written by
// hand and rewritten by qpdf, which gives it its cross-reference table.
std::string MaskedPdf(const std::string& name, const std::string& maskPaint) {
  const std::string raw = TempPath((name + ".raw.pdf").c_str()), pdf = TempPath((name + ".pdf").c_str());
  const std::string page = "q /GS1 gs 1 0 0 0 k 10 10 80 80 re f Q\n";
  const std::string mask = "q " + maskPaint + " 20 20 60 60 re f Q\n";
  std::string text =
      "%PDF-1.4\n"
      "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
      "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /ExtGState << /GS1 5 0 R >> >> "
      "/Contents 4 0 R >> endobj\n"
      "4 0 obj << /Length " +
      std::to_string(page.size()) + " >> stream\n" + page +
      "endstream endobj\n"
      "5 0 obj << /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G 6 0 R >> >> endobj\n"
      "6 0 obj << /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency /CS /DeviceGray >> "
      "/Resources << /ColorSpace << /CS1 7 0 R >> >> /Length " +
      std::to_string(mask.size()) + " >> stream\n" + mask +
      "endstream endobj\n"
      "7 0 obj [/Separation /Gold /DeviceCMYK 8 0 R] endobj\n"
      "8 0 obj << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.2 1 0.1] /N 1 >> endobj\n"
      "trailer << /Root 1 0 R >>\n%%EOF\n";
  std::ofstream(raw, std::ios::binary) << text;
  // qpdf repairs the missing table (exit 3: warnings only).
  const int rc = std::system(("qpdf '" + raw + "' '" + pdf + "' >/dev/null 2>&1").c_str());
  std::remove(raw.c_str());
  return rc == 0 || (WIFEXITED(rc) && WEXITSTATUS(rc) == 3) ? pdf : std::string();
}

}  // namespace

// A placed PDF page whose luminosity soft mask paints a spot ink: the duo colorant count grows
// by one for the page, besides one for every colorant other than Black defined inside the mask,
// and the art gets the preprocessing warning, again for a second such page; a mask painted in
// grey alone gives no warning and adds only its colorants.
TEST_F(PlacedPdf, ColouredOpacityMasksAreWarnedOf) {
  if (std::system("qpdf --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "qpdf missing";
  const std::string spot = MaskedPdf("spotmask", "/CS1 cs 1 scn"), grey = MaskedPdf("greymask", "0.5 g");
  ASSERT_FALSE(spot.empty());
  ASSERT_FALSE(grey.empty());
  files.push_back(spot);
  files.push_back(grey);
  // The mask's ink is a spot colour of the document, as the ink books (another plug-in's suite)
  // resolve it.
  AICustomColor gold{};
  gold.kind = kCustomFourColor;
  gold.c.f = {0, 0.2f, 1, 0.1f};
  gold.flags = kCustomSpotColor;
  static AICustomColorHandle goldHandle;
  goldHandle = reinterpret_cast<AICustomColorHandle>(&doc->addCustomColor("Gold", gold));
  auto classic = [](const char*, const char* name, AIColor* colour, AIBoolean* process, AISwatchRef*) -> AIBoolean {
    if (std::strcmp(name, "Gold") != 0) return false;
    *colour = AIColor{};
    colour->kind = kCustomColor;
    colour->c.c.color = goldHandle;
    colour->c.c.tint = 0;
    if (process) *process = false;
    return true;
  };
  // A block published here stays for the process: once restored it answers as the test book
  // stand-in the other fixtures publish, so that tests run after this one find a usable suite.
  static VornInkBookSuite books{};
  books.FindBookOfColorInDocument = OdlpaiTestFindBook;
  const void* block = nullptr;
  VornInkBookSuite* used = &books;
  if (sSPBasicSuite->AcquireSuite(kQDInkBookSuite, kQDInkBookSuiteVersion, &block) == kNoErr && block) {
    used = const_cast<VornInkBookSuite*>(static_cast<const VornInkBookSuite*>(block));
    sSPBasicSuite->ReleaseSuite(kQDInkBookSuite, kQDInkBookSuiteVersion);
  } else {
    ASSERT_EQ(sSPSuitesSuite->AddSuite(nullptr, nullptr, kQDInkBookSuite, kQDInkBookSuiteVersion, 1, &books, nullptr),
              kNoErr);
  }
  struct Restore {
    VornInkBookSuite* block;
    VornInkBookSuite before;
    ~Restore() { *block = before; }
  } restore{used, *used};
  used->GetClassicColor = classic;
  // "Gold" is an ink of a book, so the colour writer defines it under its own name.
  used->FindBookOfColorInDocument = [](const char* colour, char* book, char* name) -> ASInt32 {
    if (std::strcmp(colour, "Gold") != 0) return 1;
    std::strcpy(book, "Test Book");
    std::strcpy(name, "Gold");
    return 0;
  };
  // The consumer keeps the colorants' names, which tell the masks' colour from grey.
  const int32_t registerAll = 0x000F;
  consumer->Option("REGISTER_CC", &registerAll, kVURO_Integer);
  const char* const kTitle = "Colored opacity mask to be preprocessed in Drumvex";
  struct Case {
    const char* name;
    const std::string* file;
    int32_t grows;
  } cases[] = {
      // "Gold" defined inside the mask, and the page's coloured mask.
      {"spot mask", &spot, 2},
      // Cyan, Magenta and Yellow that the page's producer defines inside the mask (Black is not
      // counted); the mask paints only Black, so the page adds nothing.
      {"grey mask", &grey, 3},
      {"second spot mask", &spot, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages.entries.clear();
    const int32_t before = exporter->Colors().duoColorantCount;
    qxhost::Art& placed = doc->addPlaced(*doc->layers[0]->group, *c.file, AIRealRect{100, 200, 200, 100});
    EXPECT_EQ(Place(placed), 0);
    EXPECT_EQ(exporter->Colors().duoColorantCount, before + c.grows);
    const auto warned = std::find_if(messages.entries.begin(), messages.entries.end(),
                                     [&](const auto& e) { return e.title == kTitle; });
    if (c.file == &spot) {
      ASSERT_NE(warned, messages.entries.end());
      EXPECT_EQ(warned->kind, "warning");
      EXPECT_EQ(warned->art, reinterpret_cast<AIArtHandle>(&placed));
      EXPECT_EQ(warned->text,
                "Found objects containing colored opacity mask. This kind of mask will result in an extra "
                "pre-processing step when sent to the Drumvex.");
    } else {
      EXPECT_EQ(warned, messages.entries.end());
    }
  }
}

namespace {

// The OPI settings of another plug-in: links ending "_lo.tif" are replaced by their "_hi.tif"
// (answer 2 when that file is missing), other links match no rule.
const ODLPAI_OPISettingSuite* OpiSuite() {
  static ODLPAI_OPISettingSuite s = [] {
    ODLPAI_OPISettingSuite v{};
    v.MatchLink = [](const ai::FilePath& link, ai::FilePath& replacement) -> ASInt32 {
      const std::string path = link.utf8();
      const size_t at = path.rfind("_lo.tif");
      if (at == std::string::npos || at + 7 != path.size()) return 0;
      const std::string high = path.substr(0, at) + "_hi.tif";
      if (access(high.c_str(), F_OK) != 0) return 2;
      replacement = ai::FilePath(high);
      return 1;
    };
    return v;
  }();
  return &s;
}

}  // namespace

TEST_F(PlacedImages, OpiRulesReplaceLinksWithTheirMessages) {
  const std::string low = TempPath("photo_lo.tif"), high = TempPath("photo_hi.tif"), lone = TempPath("other_lo.tif");
  files.push_back(low);
  files.push_back(high);
  files.push_back(lone);
  WriteTiff(low, 2, 2, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE, false);
  const std::vector<uint8_t> expected = WriteTiff(high, 6, 3, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE, false);
  WriteTiff(lone, 2, 2, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE, false);
  AIODLPlacedHandler& handler = exporter->PlacedHandler();
  qxhost::Art& replaced = doc->addPlaced(*doc->layers[0]->group, low, AIRealRect{0, 10, 10, 0});
  qxhost::Art& orphan = doc->addPlaced(*doc->layers[0]->group, lone, AIRealRect{0, 10, 10, 0});
  qxhost::Art& plain = doc->addPlaced(*doc->layers[0]->group, high, AIRealRect{0, 10, 10, 0});
  auto art = [](qxhost::Art& a) { return reinterpret_cast<AIArtHandle>(&a); };
  struct Case {
    const char* name;
    qxhost::Art* art;
    bool suite;
    bool result;
    std::string path;
    std::string kind, text;
  } cases[] = {
      {"no suite", &replaced, false, false, low, "", ""},
      {"replaced", &replaced, true, true, high, "info",
       "Linked file " + low + " was replaced using defined OPI settings and resulting with image " + high},
      {"rule without target", &orphan, true, false, lone, "error",
       "Linked file " + lone + " matched the defined OPI settings but the target could not be found"},
      {"no rule", &plain, true, false, high, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages.entries.clear();
    char path[1024];
    EXPECT_EQ(handler.ApplyOPIRules(art(*c.art), path, sizeof path, c.suite ? OpiSuite() : nullptr), c.result);
    EXPECT_EQ(std::string(path), c.path);
    ASSERT_EQ(messages.entries.size(), c.kind.empty() ? 0u : 1u);
    if (!c.kind.empty()) {
      EXPECT_EQ(messages.entries[0].kind, c.kind);
      EXPECT_EQ(messages.entries[0].text, c.text);
    }
  }
  // Without a message interface a rule without target goes to the controller at level Cancel.
  exporter->SetOption("MESSAGINGINTERFACE_MESSAGES", nullptr, kVURO_Ptr);
  messages.entries.clear();
  const int32_t cancels = Cancels();
  char orphanPath[1024];
  EXPECT_FALSE(handler.ApplyOPIRules(art(orphan), orphanPath, sizeof orphanPath, OpiSuite()));
  EXPECT_EQ(std::string(orphanPath), lone);
  EXPECT_EQ(Cancels(), cancels + 1);
  EXPECT_TRUE(messages.entries.empty());
  exporter->SetOption("MESSAGINGINTERFACE_MESSAGES", &messages, kVURO_Ptr);
  // A path longer than the buffer is cut to fit.
  char small[8];
  handler.ApplyOPIRules(art(replaced), small, sizeof small, nullptr);
  EXPECT_EQ(std::string(small), low.substr(0, 7));
  // Published, the suite serves the export: the replacement's pixels are the ones produced.
  const void* block = nullptr;
  if (sSPBasicSuite->AcquireSuite(kODLPAI_OPISettingSuite, kODLPAI_OPISettingSuiteVersion, &block) == kNoErr) {
    sSPBasicSuite->ReleaseSuite(kODLPAI_OPISettingSuite, kODLPAI_OPISettingSuiteVersion);
    if (block != OpiSuite()) GTEST_SKIP() << "another OPI suite of this process is published";
  } else {
    ASSERT_EQ(sSPSuitesSuite->AddSuite(nullptr, nullptr, kODLPAI_OPISettingSuite, kODLPAI_OPISettingSuiteVersion, 1,
                                       OpiSuite(), nullptr),
              kNoErr);
  }
  HeldOutsideSuites held;
  messages.entries.clear();
  consumer->pixels.clear();
  EXPECT_EQ(Place(replaced), 0);
  EXPECT_EQ(consumer->pixels, expected);
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_EQ(messages.entries[0].kind, "info");
}

namespace {

// An RGB TIFF with an unassociated alpha channel.
void WriteRgbAlphaTiff(const std::string& path) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 4u);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 3u);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
  TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
  std::vector<uint8_t> row(16, 0x80);
  for (uint32_t y = 0; y < 3; ++y) TIFFWriteScanline(t, row.data(), y, 0);
  TIFFClose(t);
}

// A Photoshop file of w x h pixels without resources, layers or colour table, its composite
// uncompressed, in the colour mode and depth given (the composite's bytes all 0x40).
void WritePsd(const std::string& path, uint16_t mode, uint16_t channels, uint16_t depth, uint32_t w, uint32_t h) {
  std::string b = "8BPS";
  auto be = [&b](uint64_t v, int bytes) {
    for (int k = bytes - 1; k >= 0; --k) b += char((v >> (8 * k)) & 0xFF);
  };
  be(1, 2);
  b.append(6, '\0');
  be(channels, 2);
  be(h, 4);
  be(w, 4);
  be(depth, 2);
  be(mode, 2);
  be(0, 4);  // colour mode data
  be(0, 4);  // image resources
  be(0, 4);  // layers and masks
  be(0, 2);  // raw composite
  b.append(size_t(channels) * w * h * depth / 8, '\x40');
  std::ofstream(path, std::ios::binary) << b;
}

// A TIFF of 4 x 3 pixels: 16-bit grey, or RGB with an associated alpha channel compressed as
// JPEG (a compression the TIFF module describes but does not read).
void WriteDeepGrayTiff(const std::string& path) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 4u);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 3u);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  std::vector<uint16_t> row(4, 1000);
  for (uint32_t y = 0; y < 3; ++y) TIFFWriteScanline(t, row.data(), y, 0);
  TIFFClose(t);
}
void WriteJpegRgbAlphaTiff(const std::string& path) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 8u);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 8u);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8u);
  const uint16_t extra[1] = {EXTRASAMPLE_ASSOCALPHA};
  TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
  std::vector<uint8_t> row(32, 0x80);
  for (uint32_t y = 0; y < 8; ++y) TIFFWriteScanline(t, row.data(), y, 0);
  TIFFClose(t);
}

}  // namespace

// The outcomes of placed files by kind, first matching row: the result, what reaches the
// stream and the messages. The host embeds a file when the placed art's content can be read:
// the rows that embed give their art a filled square (and the transparent TIFF a raster with
// alpha, which is how the host shows its transparency).
TEST_F(EmbeddedFiles, OutcomesOfPlacedFilesAsATable) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_JFIF_IMODULE__());
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__());
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_EPS_IMODULE__());
  const std::string cmyk = TempPath("table_cmyk.tif"), rgb = TempPath("table_rgb.tif"),
                    rgba = TempPath("table_rgba.tif"), missing = TempPath("table_missing.tif"),
                    clear = TempPath("table_clear.tif"), deep = TempPath("table_deep.tif"),
                    jpegRgba = TempPath("table_jpeg_rgba.tif"), psdCmyk = TempPath("table_cmyk32.psd"),
                    psdMulti = TempPath("table_multi32.psd"), psdRgb = TempPath("table_rgb32.psd"),
                    lineart = TempPath("table_lineart.eps"), lineartPs = TempPath("table_lineart.ps"),
                    spotPdf = TempPath("table_spot.pdf"), psdNamed = TempPath("table_named32.psd"),
                    psd16 = TempPath("table_cmyk16.psd"), progressivePpm = TempPath("table_progressive.ppm");
  std::string progressive = TempPath("table_progressive.jpg");
  files.insert(files.end(), {cmyk, rgb, rgba, clear, deep, jpegRgba, psdCmyk, psdMulti, psdRgb, lineart, lineartPs,
                             spotPdf, psdNamed, psd16, progressive, progressivePpm});
  WriteTiff(cmyk, 6, 5, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_LZW, false);
  WriteTiff(clear, 6, 5, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE, false);
  WriteTiff(rgb, 6, 5, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, false);
  WriteRgbAlphaTiff(rgba);
  WriteDeepGrayTiff(deep);
  WriteJpegRgbAlphaTiff(jpegRgba);
  // 32-bit composites: described by the Photoshop module, not acquired.
  WritePsd(psdCmyk, 4, 4, 32, 3, 2);
  WritePsd(psdMulti, 7, 2, 32, 3, 2);
  WritePsd(psdRgb, 3, 3, 32, 3, 2);
  WritePsd(psd16, 4, 4, 16, 3, 2);
  // A progressive JPEG (cjpeg): the JPEG module reads the baseline process only.
  std::ofstream(progressivePpm, std::ios::binary) << "P6\n4 3\n255\n" << std::string(36, '\x7f');
  if (Shell("cjpeg -progressive -outfile '" + progressive + "' '" + progressivePpm + "'") != 0) progressive.clear();
  // A lineart EPS: Ghostscript's vector output, no image data. A CMYK page with a spot colour
  // drawn by MuPDF as a Photoshop file with a spot channel, its depth then marked 32 bits.
  const bool haveGs = Shell("gs -v") == 0, haveTools = haveGs && Shell("mutool -v") == 0;
  if (haveGs) {
    std::ofstream(lineartPs) << "%!PS\n<< /PageSize [20 10] >> setpagedevice\n"
                                "[/Separation (Gold) /DeviceCMYK {dup 0 exch 0.6 mul 3 -1 roll 0.9 mul 0}] "
                                "setcolorspace 0.7 setcolor 2 2 12 6 rectfill\nshowpage\n";
    ASSERT_EQ(
        Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=eps2write -sOutputFile='" + lineart + "' '" + lineartPs + "'"),
        0);
  }
  if (haveTools) {
    ASSERT_EQ(
        Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile='" + spotPdf + "' '" + lineartPs + "'"),
        0);
    ASSERT_EQ(Shell("mutool draw -q -r 72 -c cmyk -O 2 -o '" + psdNamed + "' '" + spotPdf + "'"), 0);
    std::fstream f(psdNamed, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(22);
    f.write("\0\x20", 2);
  }
  enum Content { kNone, kSquare, kAlphaRaster };
  struct Case {
    const char* name;
    std::string path;
    Content content;
    bool embedded;  // the EMBEDDED option
    int32_t result;
    size_t images;                      // image objects that reached the stream
    int32_t cancels;                    // reports at level Cancel to the controller
    std::vector<std::string> messages;  // kind, short text | long text
  } cases[] = {
      {"cannot be located", missing, kNone, false, ODLPAI_Code("MiPF"), 0, 1, {}},
      {"not an image",
       unknown,
       kSquare,
       false,
       0,
       0,
       0,
       {"warning The file format of linked file " + unknown + " is not recognized. | The file format of linked file " +
        unknown + " is not recognized. The file will be embedded."}},
      {"CMYK TIFF", cmyk, kNone, false, 0, 1, 0, {}},
      {"RGB TIFF",
       rgb,
       kNone,
       false,
       0,
       1,
       0,
       {"warning Unsupported RGB image " + rgb + " embedded | Linked file " + rgb +
        " is RGB and is not supported. The file will be embedded."}},
      // Fully acquired, RGB with alpha is produced as RGB is; 'LRGB' is left for images the
      // image input cannot acquire in full.
      {"RGB with alpha",
       rgba,
       kNone,
       false,
       0,
       1,
       0,
       {"warning Unsupported RGB image " + rgba + " embedded | Linked file " + rgba +
        " is RGB and is not supported. The file will be embedded."}},
      {"RGB with alpha that the image input does not acquire", jpegRgba, kNone, false, ODLPAI_Code("LRGB"), 0, 1, {}},
      {"TIFF without alpha plane that the host shows with alpha",
       clear,
       kAlphaRaster,
       false,
       0,
       1,  // the host's raster of the embedded content
       0,
       {"warning TIFF with transparent background " + clear + " was embedded. | Linked file " + clear +
        " is a TIFF with transparent background which is not supported. The file will be embedded. Resaving the "
        "TIFF with Transparency may help."}},
      // The TIFF module reads 8-bit samples only: a 16-bit TIFF ends in the producer, which
      // leads to the embedding with the not-recognized texts.
      {"16-bit TIFF with EMBEDDED: the image input raises",
       deep,
       kSquare,
       true,
       0,
       0,
       0,
       {"warning The file format of linked file " + deep + " is not recognized. | The file format of linked file " +
        deep + " is not recognized. The file will be embedded."}},
      // Without EMBEDDED the ink-list shortcut passes a 16-bit TIFF over (it takes 8-bit TIFFs
      // only): the probe raises as above.
      {"16-bit TIFF without EMBEDDED: past the ink-list shortcut, the image input raises",
       deep,
       kSquare,
       false,
       0,
       0,
       0,
       {"warning The file format of linked file " + deep + " is not recognized. | The file format of linked file " +
        deep + " is not recognized. The file will be embedded."}},
      {"16-bit PSD with EMBEDDED: refused by the remap pipe, then embedded",
       psd16,
       kSquare,
       true,
       0,
       0,
       0,
       {"warning The 16 bit image is not supported. It will be embedded. | The 16 bit image is not supported. It will "
        "be embedded by Illustrator. The link information will not be preserved."}},
      {"CMYK PSD variant",
       psdCmyk,
       kSquare,
       false,
       0,
       0,
       0,
       {"warning Linked file " + psdCmyk +
        " uses unsupported variant of the PSD format. | The file format variant of "
        "the linked file " +
        psdCmyk +
        " is not supported. The file will be embedded. Resaving the PSD with "
        "Compatibility may help."}},
      {"PSD variant with a spot channel (named multichannel)",
       haveTools ? psdNamed : std::string(),
       kSquare,
       false,
       0,
       0,
       0,
       {"warning Linked file " + psdNamed +
        " uses unsupported variant of the PSD format. | The file format variant "
        "of the linked file " +
        psdNamed +
        " is not supported. The file will be embedded. Resaving the PSD with "
        "Compatibility may help."}},
      {"multichannel PSD variant without channel names: anything else",
       psdMulti,
       kSquare,
       false,
       0,
       0,
       0,
       {"warning The file format of linked file " + psdMulti + " is not recognized. | The file format of linked file " +
        psdMulti + " is not recognized. The file will be embedded."}},
      {"progressive JPEG",
       progressive,
       kSquare,
       false,
       0,
       0,
       0,
       {"warning The file format of linked file " + progressive +
        " is not recognized. | The file format of linked file " + progressive +
        " is not recognized. The file will be embedded."}},
      {"RGB PSD variant: anything else",
       psdRgb,
       kSquare,
       false,
       0,
       0,
       0,
       {"warning The file format of linked file " + psdRgb + " is not recognized. | The file format of linked file " +
        psdRgb + " is not recognized. The file will be embedded."}},
      {"lineart EPS",
       haveGs ? lineart : std::string(),
       kSquare,
       false,
       0,
       0,
       0,
       {"warning Lineart EPS embedded. | Linked file " + lineart +
        " is a lineart EPS which is not supported. The file will be embedded."}},
  };
  // The colour conversion of RGB images needs the colour database.
  ColourDatabase::Open();
  struct Close {
    ~Close() { ColourDatabase::Close(); }
  } close;
  const int32_t off = 0, on = 1;
  int32_t cancelsBefore = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.path.empty()) continue;  // its maker is missing
    messages.entries.clear();
    consumer->lines.clear();
    exporter->SetOption("EMBEDDED", c.embedded ? &on : &off, kVURO_Boolean);
    const AIRealRect box{0, 5, 6, 0};
    qxhost::Art& placed = doc->addPlaced(*doc->layers[0]->group, c.path, box);
    qxhost::Art& content = *placed.children[0];
    if (c.content == kAlphaRaster) {
      AIRasterRecord rec{};
      rec.bounds = AIRect{0, 0, 1, 1};
      rec.byteWidth = 5;
      rec.bitsPerPixel = 40;
      rec.colorSpace = kCMYKColorSpace | kColorSpaceHasAlpha;
      doc->addRaster(content, rec, {0, 0, 0, 0, 255}, AIRealMatrix{1, 0, 0, 1, 0, 0});
    }
    if (c.content != kNone) {
      qxhost::Art& square = doc->addRect(content, box.left, box.top, box.right, box.bottom);
      square.style.fillPaint = true;
      square.style.fill.color.kind = kGrayColor;
      square.style.fill.color.c.g.gray = 1;
    }
    EXPECT_EQ(Place(placed), c.result);
    std::vector<std::string> seen;
    for (const auto& e : messages.entries) seen.push_back(e.kind + " " + e.title + " | " + e.text);
    EXPECT_EQ(seen, c.messages);
    EXPECT_EQ(Count("Image "), c.images);
    EXPECT_EQ(Cancels() - cancelsBefore, c.cancels);
    cancelsBefore = Cancels();
  }
  exporter->SetOption("EMBEDDED", &off, kVURO_Boolean);
}

namespace {

// The consumer's side of the chain: the image's master file and the external-reference switch
// that the link-remapping pipe sets on the component right behind it.
class ChainLog : public ImageLog {
 public:
  using ImageLog::ImageLog;
  void Option(const char* name, const void* value, int32_t type) override {
    if (std::strcmp(name, "NOEXTERNREFCHECK") == 0)
      events.push_back(std::string("check-off=") + (*static_cast<const int32_t*>(value) ? "1" : "0"));
    ImageLog::Option(name, value, type);
  }
  int32_t ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes, uint32_t request,
                      uint32_t instance, const OfferedDataMode* offered, RequestedDataMode* requested,
                      const ImageHints* hints) override {
    if (offered->organisation == ODL_PIXEL_INTERLEAVED)
      masters.push_back(hints && hints->masterFile ? hints->masterFile : "");
    return ImageLog::ObjectImage(id, name, type, m, planes, request, instance, offered, requested, hints);
  }
  std::vector<std::string> masters;
};

class LinkedImageChain : public PlacedImages {
 protected:
  void SetUp() override {
    PlacedImages::SetUp();
    ODL_ConsumerRelease(consumer);
    chain = new ChainLog(ODL_ContextAddRef(exporter->Environment()));
    consumer = chain;
    ODL_ConsumerAddRef(consumer);
    root = TempPath("chain");
    std::filesystem::remove_all(root);
    for (const char* sub : {"a", "b", "dest"}) std::filesystem::create_directories(root + "/" + sub);
  }
  void TearDown() override {
    PlacedImages::TearDown();
    std::filesystem::remove_all(root);
  }
  void Set(const char* name, int32_t value) { exporter->SetOption(name, &value, kVURO_Boolean); }
  // The art placed, the current output checked to be the consumer again afterwards.
  int32_t PlaceChecked(qxhost::Art& placed) {
    exporter->PushConsumer(ODL_ConsumerAddRef(consumer));
    const int32_t result = exporter->PlacedHandler().PlaceArt(reinterpret_cast<AIArtHandle>(&placed));
    EXPECT_EQ(exporter->Current(), consumer);
    exporter->PopConsumer();
    return result;
  }
  ChainLog* chain = nullptr;
  std::string root;
};

}  // namespace

// The subsample pipe is in the chain only while EMBEDDED is off: a contone image of 400 x 400
// pixels placed at 288 pixels per inch is resampled with EMBEDPREVIEW on or off (then to the
// pipe's floor of 70 rows) and reaches the consumer whole with EMBEDDED.
TEST_F(LinkedImageChain, SubsamplePipeOnlyWithoutEmbedded) {
  const std::string contone = root + "/a/contone.tif";
  const std::vector<uint8_t> whole = WriteTiff(contone, 400, 400, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_LZW, false);
  struct Case {
    const char* name;
    bool embedPreview, embedded;
    uint32_t rows;
  } cases[] = {
      {"no option", false, false, 70},
      {"EMBEDPREVIEW", true, false, 70},
      {"EMBEDDED", false, true, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Set("EMBEDPREVIEW", c.embedPreview);
    Set("EMBEDDED", c.embedded);
    consumer->lines.clear();
    consumer->pixels.clear();
    qxhost::Art& placed = doc->addPlaced(*doc->layers[0]->group, contone, AIRealRect{0, 100, 100, 0});
    EXPECT_EQ(PlaceChecked(placed), 0);
    ASSERT_FALSE(consumer->lines.empty());
    EXPECT_EQ(consumer->lines.back(),
              "Image planes=4 rows=" + std::to_string(c.rows) + " columns=" + std::to_string(c.rows) + " bits=8");
    if (c.embedded) {
      EXPECT_EQ(consumer->pixels, whole);
    }
  }
}

// The subsample pipe's contone limit: at most 72 pixels per inch with EMBEDPREVIEW, else 1,
// whatever CONTOURIZEBITMAPS says. The image is large enough that each limit gives its own
// size above the pipe's floor of 70 rows: 1000 x 1000 pixels placed over 1000 points, which
// the pipe measures at 600 pixels per inch in this chain, so 72 gives 120 rows where 1 meets
// the floor.
TEST_F(LinkedImageChain, ContoneSubsampleLimitAboveTheFloor) {
  const std::string contone = root + "/a/contone.tif";
  WriteTiff(contone, 1000, 1000, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_LZW, false);
  struct Case {
    const char* name;
    const std::string* file;
    bool embedPreview, contourize;
    std::string image;
  } cases[] = {
      {"1 per inch: the floor", &contone, false, false, "Image planes=4 rows=70 columns=70 bits=8"},
      {"EMBEDPREVIEW: 72 per inch", &contone, true, false, "Image planes=4 rows=120 columns=120 bits=8"},
      {"CONTOURIZEBITMAPS keeps 72", &contone, true, true, "Image planes=4 rows=120 columns=120 bits=8"},
      {"CONTOURIZEBITMAPS keeps 1", &contone, false, true, "Image planes=4 rows=70 columns=70 bits=8"},
  };
  Set("EMBEDDED", 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Set("EMBEDPREVIEW", c.embedPreview);
    Set("CONTOURIZEBITMAPS", c.contourize);
    consumer->lines.clear();
    qxhost::Art& placed = doc->addPlaced(*doc->layers[0]->group, *c.file, AIRealRect{0, 1000, 1000, 0});
    EXPECT_EQ(PlaceChecked(placed), 0);
    std::vector<std::string> images;
    for (const std::string& l : consumer->lines)
      if (l.rfind("Image ", 0) == 0) images.push_back(l);
    ASSERT_FALSE(images.empty());
    EXPECT_EQ(images.back(), c.image);
  }
}

// The subsample pipe's line-art limit: a 1-bit TIFF (offered as an image mask) is resampled to
// at most 200 pixels per inch with EMBEDPREVIEW, else 1 (the pipe's floor of 70 rows), and not at
// all with CONTOURIZEBITMAPS, which lifts the limit. Measured as in the contone case above,
// 1000 x 1000 pixels over 1000 points are 600 pixels per inch, so 200 gives 334 rows.
TEST_F(LinkedImageChain, LineArtSubsampleLimitAboveTheFloor) {
  const std::string lineArt = root + "/a/lineart.tif";
  {
    TIFF* t = TIFFOpen(lineArt.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 1000u);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1000u);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16u);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 72.0);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 72.0);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // The left half set: a resampled row keeps its first half set and its second clear.
    std::vector<uint8_t> row(125, 0);
    std::fill(row.begin(), row.begin() + 62, uint8_t(0xFF));
    row[62] = 0xF0;
    for (uint32_t y = 0; y < 1000; ++y) ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
    TIFFClose(t);
  }
  struct Case {
    const char* name;
    bool embedPreview, contourize;
    uint32_t size;
  } cases[] = {
      {"1 per inch: the floor", false, false, 70},
      {"EMBEDPREVIEW: 200 per inch", true, false, 334},
      {"CONTOURIZEBITMAPS after EMBEDPREVIEW: no limit", true, true, 1000},
      {"CONTOURIZEBITMAPS alone: no limit", false, true, 1000},
  };
  Set("EMBEDDED", 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Set("EMBEDPREVIEW", c.embedPreview);
    Set("CONTOURIZEBITMAPS", c.contourize);
    consumer->lines.clear();
    consumer->pixels.clear();
    qxhost::Art& placed = doc->addPlaced(*doc->layers[0]->group, lineArt, AIRealRect{0, 1000, 1000, 0});
    EXPECT_EQ(PlaceChecked(placed), 0);
    std::vector<std::string> images;
    for (const std::string& l : consumer->lines)
      if (l.rfind("Image ", 0) == 0) images.push_back(l);
    ASSERT_FALSE(images.empty());
    const std::string size = std::to_string(c.size);
    EXPECT_EQ(images.back(), "Image planes=1 rows=" + size + " columns=" + size + " bits=1");
    // Packed rows of the new width, each with its first half of one value and its second half
    // of the other.
    const size_t rowBytes = (c.size + 7) / 8;
    ASSERT_EQ(consumer->pixels.size(), rowBytes * c.size);
    for (uint32_t y = 0; y < c.size; y += c.size / 7) {
      const uint8_t* r = consumer->pixels.data() + y * rowBytes;
      auto bit = [&](uint32_t x) { return (r[x / 8] >> (7 - x % 8)) & 1; };
      EXPECT_EQ(bit(0), bit(c.size / 2 - 2)) << "row " << y;
      EXPECT_EQ(bit(c.size / 2 + 2), bit(c.size - 1)) << "row " << y;
      EXPECT_NE(bit(0), bit(c.size - 1)) << "row " << y;
    }
  }
}

// With COPYLINKEDFILE the link-remapping pipe sits right in front of the consumer, behind the
// simulation pipe and, for RGB, behind the colour-conversion and simple-image pipes; it is taken
// out afterwards. Each linked file is copied once into COPYLINKEDDEST and its images name the
// copy; another file of the same name keeps naming its original. A converted image names no
// file (the conversion drops its master file): it passes as it is, without a made-up link.
TEST_F(LinkedImageChain, LinkedFilesCopiedThroughTheRemappingPipe) {
  const std::string a = root + "/a/pic.tif", b = root + "/b/pic.tif", rgb = root + "/a/rgb.tif", dest = root + "/dest/";
  const std::vector<uint8_t> pixelsA = WriteTiff(a, 6, 4, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE, false);
  WriteTiff(b, 5, 3, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_LZW, false);
  WriteTiff(rgb, 4, 3, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, false);
  ColourDatabase::Open();
  struct Close {
    ~Close() { ColourDatabase::Close(); }
  } close;
  Set("EMBEDDED", 0);
  Set("COPYLINKEDFILE", 1);
  exporter->SetOption("COPYLINKEDDEST", dest.c_str(), kVURO_StringCopy);
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  qxhost::Art* last = nullptr;
  struct Case {
    const char* name;
    std::string path;
    std::string master;  // what the image names: the copy, the original, or nothing
    size_t warnings;
  } cases[] = {
      {"first placement", a, dest + "pic.tif", 0},
      {"the same file again: not copied again", a, dest + "pic.tif", 0},
      {"another file of the same name", b, b, 1},
      // The converted image is no longer the linked file: it names none and is not copied.
      {"RGB: behind the conversion pipes", rgb, "", 1},  // the RGB warning
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    chain->events.clear();
    chain->masters.clear();
    consumer->pixels.clear();
    messages.entries.clear();
    qxhost::Art& placed = doc->addPlaced(*doc->layers[0]->group, c.path, AIRealRect{0, 4, 6, 0});
    last = &placed;
    EXPECT_EQ(PlaceChecked(placed), 0);
    // The switch is set on the consumer itself around the image: the remapping pipe is its
    // direct predecessor.
    std::vector<std::string> around;
    for (const std::string& e : chain->events)
      if (e.rfind("check-off", 0) == 0 || e.rfind("Image", 0) == 0) around.push_back(e.substr(0, 11));
    const auto image = std::find(around.begin(), around.end(), "Image plane");
    ASSERT_NE(image, around.end());
    ASSERT_EQ(chain->masters.size(), 1u);
    if (c.master.empty()) {
      EXPECT_EQ(around, std::vector<std::string>{"Image plane"});
      EXPECT_EQ(chain->masters[0], "");
    } else {
      ASSERT_TRUE(image != around.begin() && image + 1 != around.end());
      EXPECT_EQ(image[-1], "check-off=1");
      EXPECT_EQ(image[1], "check-off=0");
      EXPECT_NE(chain->masters[0].find(c.master), std::string::npos) << chain->masters[0];
    }
    EXPECT_EQ(messages.entries.size(), c.warnings);
  }
  // One copy per source, never overwritten by the second source.
  std::vector<std::string> copies;
  for (const auto& e : std::filesystem::directory_iterator(dest)) copies.push_back(e.path().filename().string());
  std::sort(copies.begin(), copies.end());
  EXPECT_EQ(copies, (std::vector<std::string>{"pic.tif"}));
  EXPECT_EQ(read(dest + "pic.tif"), read(a));
  // The pipes are unlinked: none holds the consumer or the remapping pipe.
  ODL_TBase* remap = exporter->PlacedHandler().GetRemapPipe(reinterpret_cast<AIArtHandle>(last));
  ODL_TBase* simulation = exporter->PlacedHandler().GetSimulation();
  ASSERT_NE(remap, nullptr);
  EXPECT_EQ(static_cast<ODL_TPipe*>(remap)->Next(), nullptr);
  EXPECT_EQ(static_cast<ODL_TPipe*>(simulation)->Next(), nullptr);
  ODL_ConsumerRelease(remap);
  ODL_ConsumerRelease(simulation);
}

// Damaged and truncated files: a PDF the library repairs or reads nothing from is still one
// external object, opened and closed once; a TIFF cut short goes to the embedding (refused
// here: 'unkn'). Nothing crashes and nothing is left open.
TEST_F(PlacedPdf, DamagedAndTruncatedFiles) {
  const std::string damaged = TempPath("damaged.pdf"), truncated = TempPath("truncated.pdf"),
                    whole = TempPath("whole.tif"), cut = TempPath("cut.tif");
  files.insert(files.end(), {damaged, truncated, whole, cut});
  {
    std::FILE* f = std::fopen(damaged.c_str(), "wb");
    std::fputs("%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 9 0 R >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n", f);
    std::fclose(f);
    f = std::fopen(truncated.c_str(), "wb");
    std::fputs("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Cat", f);
    std::fclose(f);
  }
  WriteTiff(whole, 40, 30, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE, false);
  {
    std::ifstream in(whole, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream out(cut, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size() / 3));
  }
  struct Case {
    std::string path;
    int32_t result;
    size_t objects;
    std::string last;  // kind and text of the last message
  } cases[] = {
      {damaged, 0, 1, "warning "},
      {truncated, 0, 1, "warning "},
      {cut, ODLPAI_Code("unkn"), 0,
       "error Linked file " + cut + " is not supported. The file could not be embedded because of unknown error."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    messages.entries.clear();
    consumer->lines.clear();
    qxhost::Art& placed = doc->addPlaced(*doc->layers[0]->group, c.path, AIRealRect{0, 10, 10, 0});
    EXPECT_EQ(Place(placed), c.result);
    size_t opened = 0, closed = 0;
    for (const std::string& l : consumer->lines) {
      opened += l.rfind("External ", 0) == 0;
      closed += l == "EndExternal";
    }
    EXPECT_EQ(opened, c.objects);
    EXPECT_EQ(closed, c.objects);
    ASSERT_FALSE(messages.entries.empty());
    EXPECT_EQ(messages.entries.back().kind + " " + messages.entries.back().text, c.last);
  }
}

// The document's "no process ink in images" switches reach placed images: the plate the
// document excludes is the technical None, the others are the document's process inks.
TEST_F(PlacedImages, ProcessPlatesTheDocumentExcludesFromImages) {
  static uint8_t switches[4];
  ZR_InkSuite answers = *ProcessInkSuite();
  answers.GetNoProcessInkInImagesFlags = [](ASUInt8* c, ASUInt8* m, ASUInt8* y, ASUInt8* k) -> AIErr {
    *c = switches[0], *m = switches[1], *y = switches[2], *k = switches[3];
    return kNoErr;
  };
  InkSuiteAnswers published(answers);
  const std::string path = TempPath("switches.tif");
  files.push_back(path);
  const std::vector<uint8_t> expected = WriteTiff(path, 12, 7, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE, false);
  struct Case {
    const char* name;
    std::array<uint8_t, 4> switches;
    std::vector<std::string> present, absent;
  } cases[] = {
      {"all plates",
       {1, 1, 1, 1},
       {"process Cyan", "process Magenta", "process Yellow", "process Black"},
       {"$technical None"}},
      {"no cyan",
       {0, 1, 1, 1},
       {"$technical None", "process Magenta", "process Yellow", "process Black"},
       {"process Cyan"}},
      {"no black", {1, 1, 1, 0}, {"$technical None", "process Cyan"}, {"process Black"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::copy(c.switches.begin(), c.switches.end(), switches);
    consumer->colorants.clear();
    consumer->pixels.clear();
    qxhost::Art& placed = doc->addPlaced(*doc->layers[0]->group, path, AIRealRect{100, 207, 112, 200});
    EXPECT_EQ(Place(placed), 0);
    EXPECT_EQ(consumer->pixels, expected);
    auto has = [&](const std::string& ink) {
      return std::any_of(consumer->colorants.begin(), consumer->colorants.end(), [&](const std::string& line) {
        return line.size() > ink.size() && line.compare(line.size() - ink.size(), ink.size(), ink) == 0;
      });
    };
    for (const std::string& ink : c.present) EXPECT_TRUE(has(ink)) << ink;
    for (const std::string& ink : c.absent) EXPECT_FALSE(has(ink)) << ink;
  }
}

namespace {

// "QD Preferences Suite" as the preferences plug-in publishes it, with the integers kept here
// and every write noted.
std::map<std::string, ASInt32> gPreferences;
std::vector<std::string> gPreferenceWrites;
QDPreferencesSuite* PreferencesStandIn() {
  static QDPreferencesSuite suite = [] {
    QDPreferencesSuite s{};
    s.GetInteger = [](const char*, const char* key, ASInt32* value) -> ASErr {
      auto it = gPreferences.find(key);
      if (it == gPreferences.end()) return kBadParameterErr;
      *value = it->second;
      return kNoErr;
    };
    s.PutInteger = [](const char*, const char* key, ASInt32 value) -> ASErr {
      gPreferences[key] = value;
      gPreferenceWrites.push_back(std::string(key) + "=" + std::to_string(value));
      return kNoErr;
    };
    return s;
  }();
  return &suite;
}

}  // namespace

// The PSD import preference is 2 while the host embeds and what it was again afterwards (2 when
// it could not be read), whether the host embeds or refuses.
TEST_F(EmbeddedFiles, PsdImportPreferenceRestoredAfterTheEmbedding) {
  ASSERT_EQ(sSPSuitesSuite->AddSuite(nullptr, nullptr, kQDPreferencesSuite, kQDPreferencesSuiteVersion, 1,
                                     PreferencesStandIn(), nullptr),
            kNoErr);
  ZRW_AISuiteManager::Instance().Require(kQDPreferencesSuite, kQDPreferencesSuiteVersion);
  ZRW_AISuiteManager::Instance().AcquireAll();
  ASSERT_NE(sQDPreferencesSuite, nullptr);
  const std::string key = "plugin/PhotoshopFileFormat/PSD Import Option";
  struct Case {
    const char* name;
    bool set;
    ASInt32 before;
  } cases[] = {{"0 before", true, 0}, {"1 before", true, 1}, {"never set", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gPreferences.clear();
    gPreferenceWrites.clear();
    if (c.set) gPreferences[key] = c.before;
    qxhost::Art& placed = PlaceUnknown(AIRealRect{0, 10, 10, 0});
    EXPECT_EQ(Place(placed), 0);
    const ASInt32 after = c.set ? c.before : 2;
    EXPECT_EQ(gPreferenceWrites, (std::vector<std::string>{key + "=2", key + "=" + std::to_string(after)}));
    EXPECT_EQ(gPreferences[key], after);
    exporter->PlacedHandler().Reset();  // the next art embeds again
  }
  // A host whose embedding raises: the preference is restored on the way out all the same.
  gPreferences.clear();
  gPreferenceWrites.clear();
  gPreferences[key] = 1;
  AIPlacedSuite* const real = sAIPlacedSuite;
  AIPlacedSuite raising = *real;
  raising.MakePlacedObjectNative = [](AIArtHandle, AIArtHandle*, AIBoolean) -> AIErr {
    throw std::runtime_error("the host failed to embed");
  };
  sAIPlacedSuite = &raising;
  qxhost::Art& placed = PlaceUnknown(AIRealRect{0, 10, 10, 0});
  bool raised = false;
  exporter->PushConsumer(ODL_ConsumerAddRef(consumer));
  try {
    exporter->PlacedHandler().PlaceArt(reinterpret_cast<AIArtHandle>(&placed));
  } catch (const std::runtime_error&) {
    raised = true;
  }
  exporter->PopConsumer();
  sAIPlacedSuite = real;
  EXPECT_TRUE(raised);
  EXPECT_EQ(gPreferenceWrites, (std::vector<std::string>{key + "=2", key + "=1"}));
  EXPECT_EQ(gPreferences[key], 1);
}

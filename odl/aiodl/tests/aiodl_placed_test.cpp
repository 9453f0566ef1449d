// Placed images inside the in-process host: linked TIFFs written by libtiff at test time are
// produced through the image-file producer into the exporter's consumer, their pixels as
// libtiff decodes them, placed by the placement matrix; the outcomes of files that cannot be
// located or read; the placement matrix by kind and place method.
#include <gtest/gtest.h>

#include <filesystem>
#include <tiff/tiff_acq.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <sstream>
#include <map>
#include <string>
#include <vector>

#include "ZRInkSuite.h"
#include "aiodl/aiodl_control.h"
#include "aiodl/aiodl_placed.h"
#include "aiodl/odlp_aiclass.h"
#include "odl/odl_keys.h"
#include "odl/odl_nullclass.h"
#include "colour_test_support.h"
#include "odlpai_test_support.h"
#include "qxhost/document.h"
#include "qxhost/host.h"
#include "vuro/control_baseclass.h"
#include "zrw_aisuitemanager.h"
#include "zrw_suites.h"

namespace {

std::string TempPath(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/odlpai_placed_" + std::to_string(::getpid()) + "_" + name;
}

// A TIFF of w x h pixels with `samples` 8-bit channels (contiguous or planar), each pixel's
// values a function of its place; the rows as libtiff reads them back.
std::vector<uint8_t> WriteTiff(const std::string& path, uint32_t w, uint32_t h, uint16_t samples, uint16_t photometric,
                               uint16_t compression, bool planar) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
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

// Embedded raster art through the exporter: the accepted kinds give the raster's pixels with the
// channels worth sending, refused kinds their messages, the negotiation its bounds, equal rasters
// one name; plug-in art as its result art or as a rasterised blend.
#include "aiodl/aiodl_raster.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "QuorKernelSuites.h"
#include "ZRInkSuite.h"
#include "aiodl/aiodl_control.h"
#include "aiodl_walk_support.h"
#include "odl/odl_keys.h"
#include "odlpai_ink_answers.h"

namespace {

using walktest::StreamLog;

// The document's used inks for the stand-in of the ink manager, and its image-plate switches.
std::vector<AIColor> gUsedInks;
// In the order cyan, magenta, yellow, black: 1 lets an image keep that channel, 0 drops it. SetUp
// puts all four back to 1, because a test may change them.
uint8_t gPlateSwitches[4] = {1, 1, 1, 1};

// The functions are lambdas without captures, so they reach their data through the globals above
// and the static position. There is one position for all callers: a walk over the inks starts with
// ResetInkIterator, and two walks cannot overlap.
const ZR_InkSuite& RasterInkSuite() {
  static ZR_InkSuite s{};
  static size_t at = 0;
  // The comma expression rewinds the position and then gives 0 as the result.
  s.ResetInkIterator = [](ZR_InkListRef) -> ASInt32 { return at = 0, 0; };
  // An ink reference is the address of a colour inside gUsedInks, which GetInkColor casts back.
  // Assigning a new list to gUsedInks makes references from the old one invalid.
  s.NextUsedInk = [](ZR_InkListRef, ZR_InkRef* ink) -> ASBoolean {
    if (at >= gUsedInks.size()) return false;
    *ink = reinterpret_cast<ZR_InkRef>(&gUsedInks[at++]);
    return true;
  };
  s.GetInkColor = [](ZR_InkRef ink, AIColor* c) -> AIErr { return *c = *reinterpret_cast<AIColor*>(ink), kNoErr; };
  // Looking up an ink by name fails for every name, so inks are found only by walking the list.
  s.FindInkByName = [](const char*, ZR_InkRef*) -> AIErr { return kBadParameterErr; };
  s.ArtHasExceptionalInks = [](AIArtHandle) -> ASBoolean { return false; };
  s.GetNoProcessInkInImagesFlags = [](ASUInt8* c, ASUInt8* m, ASUInt8* y, ASUInt8* k) -> AIErr {
    *c = gPlateSwitches[0], *m = gPlateSwitches[1], *y = gPlateSwitches[2], *k = gPlateSwitches[3];
    return kNoErr;
  };
  return s;
}

AIColor Process(double c, double m, double y, double k) {
  AIColor color{};
  color.kind = kFourColor;
  color.c.f = {c, m, y, k};
  return color;
}

// The stream log with the images: every offer, the data of each image and its transformation.
class ImageLog : public StreamLog {
 public:
  using StreamLog::StreamLog;
  // One accepted offer: its geometry and format, the bytes that followed it, and the
  // transformation and blend mode in force when it was made.
  struct Image {
    std::string name;
    int32_t kind = 0, type = 0, alpha = 0;
    uint32_t planes = 0, bits = 0, rows = 0, columns = 0;
    double matrix[6] = {0, 0, 0, 0, 0, 0};
    double hints[2] = {0, 0};
    std::vector<uint8_t> data;
    std::vector<double> xfrm;
    int32_t blend = 0;
  };
  // Counts and logs each offer, then either refuses it or stores it as a new image. Only accepted
  // offers reach the images list, so its size tells how often data was wanted, while offers tells
  // how often the exporter asked.
  int32_t ObjectImage(uint32_t, const char* name, int32_t type, const double m[6], uint32_t planes, uint32_t request,
                      uint32_t instance, const OfferedDataMode* offered, RequestedDataMode* requested,
                      const ImageHints* hints) override {
    ++offers;
    lines.push_back("Image " + std::string(name ? name : ""));
    // Instances count from 0: with three wanted, instances 0 and 1 ask for another and instance 2
    // does not. This is set before any refusal, so a refused instance is still followed by the
    // next one.
    if (instance + 1 < instances) requested->anotherInstance = 1;
    // An answer below -1 refuses each offer. An answer of -1 refuses only request 0, so a repeated
    // offer of the same instance would be stored.
    if (answer < -1 || (answer == -1 && request == 0)) return answer;
    Image image;
    image.name = name ? name : "";
    image.kind = type;
    image.type = offered->dataType;
    image.alpha = offered->alpha;
    image.planes = planes;
    image.bits = offered->bitsPerSample;
    image.rows = offered->rows;
    image.columns = offered->columns;
    std::memcpy(image.matrix, m, sizeof image.matrix);
    image.hints[0] = hints->originalWidth;
    image.hints[1] = hints->originalHeight;
    // The transformation and the blend mode arrive in calls of their own before the image, so the
    // latest of each is copied into it here.
    image.xfrm = lastXfrm;
    image.blend = lastBlend;
    images.push_back(image);
    return answer;
  }
  // Data may come in several pieces. Each is appended to the newest image, and data that comes
  // before any accepted image is ignored.
  void Binary(int64_t length, const void* data) override {
    // Plays a consumer that runs out of memory; the exporter has to turn the exception into an
    // error code.
    if (throwOnData) throw std::bad_alloc();
    if (images.empty()) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    images.back().data.insert(images.back().data.end(), bytes, bytes + length);
  }
  void Xfrm(const double m[6]) override { lastXfrm.assign(m, m + 6); }
  void BlendMode(int32_t mode) override {
    lastBlend = mode;
    StreamLog::BlendMode(mode);
  }
  void EndObjectImage() override { lines.push_back("EndImage"); }
  // Writes a colour as its number and its colorants with their values, such as "2: Cyan@0
  // Magenta@20". The list c ends with a 0, and values runs parallel to it.
  void SetColor(int32_t number, const int32_t* c, const double* values) override {
    StreamLog::SetColor(number, c, values);
    std::string text = std::to_string(number) + ":";
    for (int i = 0; c[i]; ++i) {
      const std::string& colorant = colorants[c[i]];
      // Keeps the part of the colorant's name after the slash. Without a slash, find gives npos,
      // and npos + 1 wraps to 0, which keeps the whole name.
      text += " " + colorant.substr(colorant.find('/') + 1) + "@" + walktest::Num(values[i]);
    }
    colours.push_back(text);
  }
  bool throwOnData = false;  // the consumer cannot hold the rows
  int32_t answer = 0;        // the answer to every offer (-1 only to the first of an instance)
  uint32_t instances = 1;    // instances the log asks for
  int offers = 0;
  std::vector<Image> images;
  std::vector<std::string> colours;
  std::vector<double> lastXfrm;
  int32_t lastBlend = 0;
};

// Gives each test an exporter with the log already pushed as its consumer, so a test can call
// ExportRasterArt or ExportPluginArt directly without running a whole job.
class RasterArt : public ::testing::Test {
 protected:
  void SetUp() override {
    doc = &StartHostDocument(settings,
                             {kSPBasicSuite,    kSPSuitesSuite,      kSPBlocksSuite,          kAIArtSuite,
                              kAILayerSuite,    kAIPathSuite,        kAIPathStyleSuite,       kAIBlendStyleSuite,
                              kAIMaskSuite,     kAIArtStyleSuite,    kAIArtStyleParserSuite,  kAIDictionarySuite,
                              kAITagSuite,      kAIPlacedSuite,      kAICustomColorSuite,     kAIGradientSuite,
                              kAIDocumentSuite, kAIPluginGroupSuite, kAIColorConversionSuite, kAIUserSuite,
                              kAINotifierSuite, kAIUndoSuite,        kAIContextSuite,         kAIArtboardSuite,
                              kAIRasterSuite,   kAIExpandSuite,      kAIColorSpaceSuite,      kAIRasterizeSuite,
                              kAIArtSetSuite,   kAISwatchListSuite},
                             200, 200);
    // The document's own layers are replaced by a single one, so that a walk over the layers meets
    // only the art of the test. The loop runs over a copy because deleteLayer changes the list.
    for (qxhost::Layer* l : std::vector<qxhost::Layer*>(doc->layers)) doc->deleteLayer(l);
    layer = &doc->addLayer("L");
    // By default each process plate is in use through an ink of its own; tests of blank images
    // replace this list.
    gUsedInks = {Process(1, 0, 0, 0), Process(0, 1, 0, 0), Process(0, 0, 1, 0), Process(0, 0, 0, 1)};
    std::fill(gPlateSwitches, gPlateSwitches + 4, 1);
    // Kept as a member so that the ink answers stay in place until TearDown drops them, after the
    // exporter has been released.
    answers = std::make_unique<InkSuiteAnswers>(RasterInkSuite());
    // The ink books of the kernel plug-in, a stand-in: "Test Red 123" is in "QX Test Book".
    const void* books = nullptr;
    if (sSPBasicSuite->AcquireSuite(kQDInkBookSuite, kQDInkBookSuiteVersion, &books) != kNoErr) {
      static VornInkBookSuite block{};
      block.FindBookOfColorInDocument = OdlpaiTestFindBook;
      sSPSuitesSuite->AddSuite(nullptr, nullptr, kQDInkBookSuite, kQDInkBookSuiteVersion, 1, &block, nullptr);
    }
    exporter = new ODLP_TAI(nullptr);
    ODL_ObjectAddRef(exporter);
    // The export's own controller, whose messages reach the messaging interface.
    VURO_Object* control = VURO_New(VURO_ControlAiClass());
    VURO_Slot<int32_t (*)(VURO_Object*)>(control, kVURO_Init)(control);
    exporter->Environment()->Set(ODL_ENTRY_CONTROLLER, control, ODL_TYPE_OBJECT_GIVEN);
    // The exporter gets the address of the fixture's member, so messages has to live until the
    // exporter is released in TearDown.
    exporter->Option("MESSAGINGINTERFACE_MESSAGES", &messages, kVURO_Ptr);
    log = new ImageLog(ODL_ContextAddRef(exporter->Environment()));
    ODL_ConsumerAddRef(log);
    exporter->PushConsumer(ODL_ConsumerAddRef(log));
    // Each test runs inside this one colorant scope, which TearDown closes while the exporter
    // still exists.
    exporter->Colors().PushColorantScope();
  }
  // Takes things down in an order that matters: the scope and the consumers need the exporter, so
  // they go first, and the ink answers and suites go only after the exporter's reference has been
  // given back.
  void TearDown() override {
    exporter->Colors().PopColorantScope();
    exporter->ClearConsumers();
    ODL_ConsumerRelease(log);
    ODL_ObjectRelease(exporter);
    answers.reset();
    ZRW_AISuiteManager::Instance().ReleaseAll();
  }
  // A raster of the space (with alpha stored first) and size; channels per pixel of 8 bits, or
  // 1-bit rows.
  qxhost::Art& Raster(int32_t space, int32_t width, int32_t height, std::vector<uint8_t> pixels, int32_t bits,
                      std::vector<std::string> colorants = {}, ASInt16 flags = 0) {
    AIRasterRecord rec{};
    rec.bounds = AIRect{0, 0, width, height};
    rec.bitsPerPixel = ASInt16(bits);
    // Rows are rounded up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes, 2 pixels
    // of 32 bits take 8.
    rec.byteWidth = (width * bits + 7) / 8;
    rec.colorSpace = ASInt16(space);
    rec.originalColorSpace = rec.colorSpace;
    rec.flags = flags;
    // The matrix makes a pixel 2 by 2 points and puts the raster at (10, 20); the expected
    // matrices and hints below follow from these numbers.
    qxhost::Art& a = doc->addRaster(*layer->group, rec, std::move(pixels), AIRealMatrix{2, 0, 0, 2, 10, 20});
    a.colorants = std::move(colorants);
    return a;
  }
  // The host's handle for a piece of art is simply the address of its Art object.
  AIArtHandle H(qxhost::Art& a) { return reinterpret_cast<AIArtHandle>(&a); }
  // The text of every message the messaging interface got (the controller's among them).
  std::string Messages() const {
    // One line for each message with its kind in front, so a test can look for "warning: "
    // together with the text.
    std::string all;
    for (const auto& e : messages.entries) all += e.kind + ": " + e.text + "\n";
    return all;
  }

  qxhost::HostSettings settings;
  qxhost::Document* doc = nullptr;
  qxhost::Layer* layer = nullptr;
  ODLP_TAI* exporter = nullptr;
  ImageLog* log = nullptr;
  RecordingMessages messages;
  std::unique_ptr<InkSuiteAnswers> answers;
};

// Every accepted kind: the image object, its planes and colours, and data equal to the pixels
// with the channels kept (alpha after the colours).
TEST_F(RasterArt, AcceptedKindsGiveTheirPixels) {
  // The separation and N-channel cases name this spot, so the document has to know it before their
  // rasters are exported.
  AICustomColor spotDef{};
  spotDef.kind = kCustomFourColor;
  spotDef.c.f = {0, 1, 1, 0};
  spotDef.flags = kCustomSpotColor;
  doc->addCustomColor("Test Red 123", spotDef);
  // The fields from space to flags describe the raster as the host holds it; those from kind to
  // colours are what the consumer must receive.
  struct Case {
    const char* what;
    int32_t space, width, bits;
    std::vector<uint8_t> pixels;
    std::vector<std::string> colorants;
    ASInt16 flags;
    int32_t kind, type, alpha;
    uint32_t planes, sampleBits;
    std::vector<uint8_t> data;
    std::vector<std::string> colours;
  };
  // Each raster has two rows. Grey of 8 bits is inverted unless it is flagged as from a grey
  // source, while 1-bit grey is inverted only with the invert flag. Alpha moves from first to last
  // in a pixel, 255, 10 becoming 10, 255, and counts as a plane but gets no colour. The unused
  // bits at the end of a 1-bit row pass through unchanged.
  const std::vector<Case> cases = {
      {"grey 8-bit",
       kGrayColorSpace,
       2,
       8,
       {0, 200, 30, 255},
       {},
       0,
       ODL_SINGLE_TONE,
       ODL_BASIC_INVERTED,
       ODL_ALPHA_NONE,
       1,
       8,
       {0, 200, 30, 255},
       {"1: Black@100"}},
      {"grey 8-bit from a grey source",
       kGrayColorSpace,
       2,
       8,
       {1, 2, 3, 4},
       {},
       kRasterGraySourceType,
       ODL_SINGLE_TONE,
       ODL_BASIC,
       ODL_ALPHA_NONE,
       1,
       8,
       {1, 2, 3, 4},
       {"1: Black@100"}},
      {"grey 1-bit",
       kGrayColorSpace,
       10,
       1,
       {0xA5, 0xC0, 0x0F, 0x40},
       {},
       0,
       ODL_SINGLE_TONE,
       ODL_BASIC,
       ODL_ALPHA_NONE,
       1,
       1,
       {0xA5, 0xC0, 0x0F, 0x40},
       {"1: Black@100"}},
      {"grey 1-bit inverted",
       kGrayColorSpace,
       10,
       1,
       {0xA5, 0xC0, 0x0F, 0x40},
       {},
       kRasterInvertBits,
       ODL_SINGLE_TONE,
       ODL_BASIC_INVERTED,
       ODL_ALPHA_NONE,
       1,
       1,
       {0xA5, 0xC0, 0x0F, 0x40},
       {"1: Black@100"}},
      {"mask 1-bit",
       kGrayColorSpace,
       10,
       1,
       {0xA5, 0xC0, 0x0F, 0x40},
       {},
       ASInt16(kRasterMaskImageType | kRasterInvertBits),
       ODL_IMAGE_MASK,
       ODL_BASIC_INVERTED,
       ODL_ALPHA_NONE,
       1,
       1,
       {0xA5, 0xC0, 0x0F, 0x40},
       {"1: Black@100"}},
      {"CMYK",
       kCMYKColorSpace,
       2,
       32,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       {},
       0,
       ODL_SINGLE_TONE,
       ODL_BASIC,
       ODL_ALPHA_NONE,
       4,
       8,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       {"1: Cyan@100", "2: Magenta@100", "3: Yellow@100", "4: Black@100"}},
      {"separation",
       kSeparationColorSpace,
       2,
       8,
       {9, 0, 7, 250},
       {"Test Red 123"},
       0,
       ODL_SINGLE_TONE,
       ODL_BASIC,
       ODL_ALPHA_NONE,
       1,
       8,
       {9, 0, 7, 250},
       {"1: Test Red 123@100"}},
      {"N-channel with a spot",
       kNChannelColorSpace,
       1,
       16,
       {10, 20, 30, 40},
       {"Cyan", "Test Red 123"},
       0,
       ODL_SINGLE_TONE,
       ODL_BASIC,
       ODL_ALPHA_NONE,
       2,
       8,
       {10, 20, 30, 40},
       {"1: Cyan@100", "2: Test Red 123@100"}},
      {"grey with alpha",
       kGrayColorSpace | kColorSpaceHasAlpha,
       2,
       16,
       {255, 10, 128, 20, 0, 30, 64, 40},
       {},
       0,
       ODL_SINGLE_TONE,
       ODL_BASIC_INVERTED,
       ODL_ALPHA_NORMAL,
       2,
       8,
       {10, 255, 20, 128, 30, 0, 40, 64},
       {"1: Black@100"}},
      {"CMYK with alpha",
       kCMYKColorSpace | kColorSpaceHasAlpha,
       1,
       40,
       {200, 1, 2, 3, 4, 100, 5, 6, 7, 8},
       {},
       0,
       ODL_SINGLE_TONE,
       ODL_BASIC,
       ODL_ALPHA_NORMAL,
       5,
       8,
       {1, 2, 3, 4, 200, 5, 6, 7, 8, 100},
       {"1: Cyan@100", "2: Magenta@100", "3: Yellow@100", "4: Black@100"}},
      {"N-channel with alpha",
       kNChannelColorSpace | kColorSpaceHasAlpha,
       1,
       24,
       {77, 1, 2, 88, 3, 4},
       {"Black", "Test Red 123"},
       0,
       ODL_SINGLE_TONE,
       ODL_BASIC,
       ODL_ALPHA_NORMAL,
       3,
       8,
       {1, 2, 77, 3, 4, 88},
       {"1: Black@100", "2: Test Red 123@100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The log serves all the cases, so the images and colours of the previous one are cleared
    // first.
    log->images.clear();
    log->colours.clear();
    qxhost::Art& a = Raster(c.space, c.width, 2, c.pixels, c.bits, c.colorants, c.flags);
    ASSERT_EQ(ExportRasterArt(exporter, H(a)), 0) << Messages();
    ASSERT_EQ(log->images.size(), 1u);
    const ImageLog::Image& image = log->images[0];
    EXPECT_EQ(image.kind, c.kind);
    EXPECT_EQ(image.type, c.type);
    EXPECT_EQ(image.alpha, c.alpha);
    EXPECT_EQ(image.planes, c.planes);
    EXPECT_EQ(image.bits, c.sampleBits);
    EXPECT_EQ(image.rows, 2u);
    EXPECT_EQ(image.columns, uint32_t(c.width));
    EXPECT_EQ(image.data, c.data);
    EXPECT_EQ(log->colours, c.colours);
    // The image matrix scales pixels to points; the transformation before it turns and places.
    EXPECT_DOUBLE_EQ(image.matrix[0], 2);
    EXPECT_DOUBLE_EQ(image.matrix[3], 2);
    // The raster's matrix is split in two: the scale of 2 goes to the image matrix, the offset
    // (10, 20) stays here, and the -1 turns the vertical axis, since rows run downwards and y
    // grows upwards.
    EXPECT_EQ(image.xfrm, (std::vector<double>{1, 0, 0, -1, 10, 20}));
    // The hint is the width in thousandths of an inch: 2 pixels of 2 points are 4 points, and 4 x
    // 1000 / 72 is about 55.56.
    EXPECT_NEAR(image.hints[0], c.width * 2 * 1000.0 / 72, 1e-9);
  }
}

// A grey raster takes the colour of its fill when it has one; with alpha only a spot colour
// colourises it (as a grey image with alpha placed from a file), and full black without
// overprint is the raster's own black.
TEST_F(RasterArt, GreyRastersAreColourisedByTheirFill) {
  AICustomColor spotDef{};
  spotDef.kind = kCustomFourColor;
  spotDef.c.f = {0, 1, 1, 0};
  spotDef.flags = kCustomSpotColor;
  AICustomColorHandle red = reinterpret_cast<AICustomColorHandle>(&doc->addCustomColor("Test Red 123", spotDef));
  AIColor spot{};
  spot.kind = kCustomColor;
  spot.c.c = {red, 0};
  AIColor black{};
  black.kind = kGrayColor;
  // A gray of 1 is full black here, and the result is the raster's own "Black@100".
  black.c.g.gray = 1;
  struct Case {
    const char* what;
    bool alpha;
    AIColor fill;
    std::string colour;
  } cases[] = {
      {"grey, process fill", false, Process(0, 1, 0, 0), "1: Magenta@100"},
      {"grey, spot fill", false, spot, "1: Test Red 123@100"},
      {"grey, full black", false, black, "1: Black@100"},
      {"grey with alpha, process fill", true, Process(0, 1, 0, 0), "1: Black@100"},
      {"grey with alpha, spot fill", true, spot, "1: Test Red 123@100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log->colours.clear();
    // With alpha a pixel takes 16 bits, alpha first: 255 is the opacity and 100 the grey.
    qxhost::Art& raster = c.alpha ? Raster(kGrayColorSpace | kColorSpaceHasAlpha, 1, 1, {255, 100}, 16)
                                  : Raster(kGrayColorSpace, 1, 1, {100}, 8);
    raster.style.fillPaint = true;
    raster.style.fill.color = c.fill;
    ASSERT_EQ(ExportRasterArt(exporter, H(raster)), 0) << Messages();
    ASSERT_FALSE(log->colours.empty());
    // Only the colour set last is compared, since it is the one in force for the image.
    EXPECT_EQ(log->colours.back(), c.colour);
  }
}

TEST_F(RasterArt, IndexedRasterDefinesOneColourPerPaletteEntry) {
  AIColorSpaceHandle base = nullptr, indexed = nullptr;
  ASSERT_EQ(sAIColorSpaceSuite->NewColorSpace(kCMYKColorSpace, 0, nullptr, &base), kNoErr);
  // Two entries of four bytes each, cyan to black. A byte becomes a percentage of 255: 51 gives
  // 20, 102 gives 40 and 255 gives 100.
  const ASUInt8 table[] = {255, 0, 0, 0, 0, 51, 102, 255};
  ASSERT_EQ(sAIColorSpaceSuite->NewIndexedColorSpace(base, 2, 4, table, &indexed), kNoErr);
  qxhost::Art& a = Raster(kIndexedColorSpace, 3, 1, {0, 1, 1}, 8);
  // The raster's record only says that it is indexed; the palette is attached here and must be in
  // place before the export.
  ASSERT_EQ(sAIRasterSuite->SetColorSpaceInfo(H(a), indexed), kNoErr);
  ASSERT_EQ(ExportRasterArt(exporter, H(a)), 0) << Messages();
  ASSERT_EQ(log->images.size(), 1u);
  EXPECT_EQ(log->images[0].kind, ODL_INDEXED);
  EXPECT_EQ(log->images[0].planes, 1u);
  EXPECT_EQ(log->images[0].data, (std::vector<uint8_t>{0, 1, 1}));
  // Colour numbers start at 1 and pixel values at 0, so pixel value 1 is painted with colour 2.
  // Components of 0 are listed too.
  EXPECT_EQ(log->colours, (std::vector<std::string>{"1: Cyan@100 Magenta@0 Yellow@0 Black@0",
                                                    "2: Cyan@0 Magenta@20 Yellow@40 Black@100"}));
  // The indexed space is built on the base, so it is disposed of first.
  sAIColorSpaceSuite->DisposeColorSpace(indexed);
  sAIColorSpaceSuite->DisposeColorSpace(base);
}

// Refused formats and records whose sizes disagree: -3, their message, nothing sent.
TEST_F(RasterArt, RefusedKindsGiveTheirMessages) {
  struct Case {
    // A byteWidth of -1 stands for the width that follows from the bits; another value is put into
    // the record as it is.
    const char* what;
    int32_t space, bits, byteWidth;
    int32_t maskDepth;
    const char* message;
  };
  // Each size case breaks one agreement: 2 pixels of 32 bits need 8 bytes but the row says 4; 12
  // bits are not a whole number of 8-bit channels; 24 bits are three channels against two
  // colorants.
  const std::vector<Case> cases = {
      {"RGB", kRGBColorSpace, 24, -1, 0, "Unsupported embedded RGB image encountered"},
      {"RGB in an opacity mask", kRGBColorSpace, 24, -1, 1,
       "Unsupported embedded RGB image encountered inside opacity mask"},
      {"Lab", kLabColorSpace, 24, -1, 0, "Unsupported embedded RGB image encountered"},
      {"grey 16-bit", kGrayColorSpace, 16, -1, 0, "Grayscale image is not 8bit and not bilevel"},
      {"CMYK 24-bit", kCMYKColorSpace, 24, -1, 0, "CMYK image is not 32bit"},
      {"grey with alpha of 8 bits", kGrayColorSpace | kColorSpaceHasAlpha, 8, -1, 0,
       "Grayscale+Alpha image is not 16bit"},
      {"CMYK with alpha of 32 bits", kCMYKColorSpace | kColorSpaceHasAlpha, 32, -1, 0, "CMYK+alpha image is not 40bit"},
      {"rows shorter than the width", kCMYKColorSpace, 32, 4, 0, "Raster image sizes do not agree with each other"},
      {"N-channel of odd bits", kNChannelColorSpace, 12, -1, 0, "Raster image sizes do not agree with each other"},
      {"N-channel depth against its colorants", kNChannelColorSpace, 24, -1, 0,
       "Raster image sizes do not agree with each other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    messages.entries.clear();
    log->images.clear();
    // Starts from a valid grey raster and overwrites its record, so that each case differs from a
    // good one only in the fields set below.
    qxhost::Art& a = Raster(kGrayColorSpace, 2, 2, {0, 0, 0, 0}, 8);
    a.raster.colorSpace = ASInt16(c.space);
    a.raster.bitsPerPixel = ASInt16(c.bits);
    a.raster.byteWidth = c.byteWidth >= 0 ? c.byteWidth : (2 * c.bits + 7) / 8;
    // The pixel buffer is resized to fit the changed record, so the refusal comes from the format
    // and not from missing pixels.
    a.pixels.assign(size_t(a.raster.byteWidth) * 2, 0);
    a.colorants = {"Cyan", "Magenta"};
    // A depth above 0 marks the art as inside an opacity mask, which changes the text for RGB. It
    // is put back to 0 after the call so the next case does not inherit it.
    exporter->Colors().duoSoftMaskDepth = c.maskDepth;
    EXPECT_EQ(ExportRasterArt(exporter, H(a)), -3);
    exporter->Colors().duoSoftMaskDepth = 0;
    EXPECT_TRUE(log->images.empty());
    EXPECT_NE(Messages().find(c.message), std::string::npos) << Messages();
  }
}

TEST_F(RasterArt, ConsumerThatAlwaysRefusesGetsTwoHundredOffersPerInstance) {
  qxhost::Art& a = Raster(kGrayColorSpace, 2, 2, {1, 2, 3, 4}, 8);
  // The log asks for another data type each time and never accepts, so only the exporter's own
  // limit ends the exchange. The export still counts as successful.
  log->answer = ODL_RequestDataTypeChange;
  EXPECT_EQ(ExportRasterArt(exporter, H(a)), 0);
  EXPECT_EQ(log->offers, 200);
  EXPECT_TRUE(log->images.empty());
  // Three instances asked for: 200 offers each.
  log->offers = 0;
  // The limit applies to each instance by itself, since the log asks for the next one even while
  // refusing: 3 x 200 = 600.
  log->instances = 3;
  EXPECT_EQ(ExportRasterArt(exporter, H(a)), 0);
  EXPECT_EQ(log->offers, 600);
  // An accepting consumer that asks for two instances gets the data twice.
  log->answer = 0;
  // Each instance is accepted on its first offer, which makes two offers in all.
  log->instances = 2;
  log->offers = 0;
  EXPECT_EQ(ExportRasterArt(exporter, H(a)), 0);
  EXPECT_EQ(log->offers, 2);
  ASSERT_EQ(log->images.size(), 2u);
  EXPECT_EQ(log->images[1].data, (std::vector<uint8_t>{1, 2, 3, 4}));
  // A plain refusal (-1) ends the instance at once.
  log->answer = ODL_RefuseImage;
  log->instances = 1;
  log->offers = 0;
  log->images.clear();
  EXPECT_EQ(ExportRasterArt(exporter, H(a)), 0);
  EXPECT_EQ(log->offers, 1);
  EXPECT_TRUE(log->images.empty());
}

// Channels worth sending: a channel 0 everywhere is dropped; blank images by the plates in use.
TEST_F(RasterArt, EmptyProcessChannelsAreLeftOut) {
  // The third byte, yellow, is 0 in both pixels, so 10, 20, 0, 40 is sent as 10, 20, 40 and black
  // moves up to be the third plane.
  qxhost::Art& a = Raster(kCMYKColorSpace, 2, 1, {10, 20, 0, 40, 11, 21, 0, 41}, 32);
  ASSERT_EQ(ExportRasterArt(exporter, H(a)), 0);
  ASSERT_EQ(log->images.size(), 1u);
  EXPECT_EQ(log->images[0].planes, 3u);
  EXPECT_EQ(log->images[0].data, (std::vector<uint8_t>{10, 20, 40, 11, 21, 41}));
  EXPECT_EQ(log->colours, (std::vector<std::string>{"1: Cyan@100", "2: Magenta@100", "3: Black@100"}));

  // All zero in a document that uses only cyan and black: both plates at 0 %.
  gUsedInks = {Process(1, 0, 0, 0), Process(0, 0, 0, 1)};
  log->images.clear();
  log->colours.clear();
  // Dropping each empty channel would leave nothing to send here, so the plates the document uses
  // decide instead: two pixels of two planes make four zeros.
  qxhost::Art& blank = Raster(kCMYKColorSpace, 2, 1, std::vector<uint8_t>(8, 0), 32);
  ASSERT_EQ(ExportRasterArt(exporter, H(blank)), 0);
  ASSERT_EQ(log->images.size(), 1u);
  EXPECT_EQ(log->images[0].planes, 2u);
  EXPECT_EQ(log->images[0].data, std::vector<uint8_t>(4, 0));
  EXPECT_EQ(log->colours, (std::vector<std::string>{"1: Cyan@100", "2: Black@100"}));

  // A switched-off image plate drops its channel of a non-blank image.
  gUsedInks = {Process(1, 1, 1, 1)};
  // Raster a loses magenta to this switch and yellow because it is empty, which leaves cyan and
  // black: 10, 40 and 11, 41.
  gPlateSwitches[1] = 0;
  log->images.clear();
  log->colours.clear();
  ASSERT_EQ(ExportRasterArt(exporter, H(a)), 0);
  ASSERT_EQ(log->images.size(), 1u);
  EXPECT_EQ(log->images[0].data, (std::vector<uint8_t>{10, 40, 11, 41}));
}

TEST_F(RasterArt, BlankImageThatWouldNotShowIsSkippedWithItsWarning) {
  gUsedInks.clear();  // no process plate in use
  qxhost::Art& blank = Raster(kCMYKColorSpace, 2, 1, std::vector<uint8_t>(8, 0), 32);
  // An overprinting image of zeros leaves what lies beneath as it is, so skipping it changes
  // nothing; the export warns and still returns 0.
  blank.overprint = true;
  EXPECT_EQ(ExportRasterArt(exporter, H(blank)), 0);
  EXPECT_TRUE(log->images.empty());
  EXPECT_NE(Messages().find("warning: Blank CMYK image was not processed"), std::string::npos) << Messages();

  // Not overprinting: painted with black as one plane of zeros (no spot ink in use).
  blank.overprint = false;
  messages.entries.clear();
  // Without overprint the blank image covers what lies beneath, so it has to be sent even though
  // no process plate is in use.
  EXPECT_EQ(ExportRasterArt(exporter, H(blank)), 0);
  ASSERT_EQ(log->images.size(), 1u);
  EXPECT_EQ(log->images[0].planes, 1u);
  EXPECT_EQ(log->images[0].data, std::vector<uint8_t>(2, 0));
  EXPECT_EQ(log->colours, (std::vector<std::string>{"1: Black@100"}));
  EXPECT_EQ(Messages().find("Blank"), std::string::npos);

  // With a spot ink in use, the first one paints it.
  AICustomColor red{};
  red.kind = kCustomFourColor;
  red.c.f = {0, 1, 1, 0};
  red.flags = kCustomSpotColor;
  AIColor spot{};
  spot.kind = kCustomColor;
  spot.c.c.color = reinterpret_cast<AICustomColorHandle>(&doc->addCustomColor("Test Red 123", red));
  spot.c.c.tint = 0;
  // The used inks now hold the spot alone, so it is chosen for the blank plane in place of black.
  gUsedInks = {spot};
  log->images.clear();
  log->colours.clear();
  EXPECT_EQ(ExportRasterArt(exporter, H(blank)), 0);
  ASSERT_EQ(log->images.size(), 1u);
  EXPECT_EQ(log->colours, (std::vector<std::string>{"1: Test Red 123@100"}));
}

TEST_F(RasterArt, EqualRastersShareOneName) {
  const std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8};
  qxhost::Art& first = Raster(kCMYKColorSpace, 2, 1, pixels, 32);
  qxhost::Art& second = Raster(kCMYKColorSpace, 2, 1, pixels, 32);
  std::vector<uint8_t> other = pixels;
  // One changed byte is enough for a new name, which shows that names follow the content and not
  // just the size or format.
  other[5] = 99;
  qxhost::Art& third = Raster(kCMYKColorSpace, 2, 1, other, 32);
  // All three are sent as images of their own; equal content shares the name but does not suppress
  // the second image.
  for (qxhost::Art* a : {&first, &second, &third}) ASSERT_EQ(ExportRasterArt(exporter, H(*a)), 0);
  ASSERT_EQ(log->images.size(), 3u);
  EXPECT_EQ(log->images[0].name, "Image1");
  EXPECT_EQ(log->images[1].name, "Image1");
  EXPECT_EQ(log->images[2].name, "Image2");
  // The exporter's reset starts the names afresh.
  exporter->Reset();
  EXPECT_EQ(exporter->ImageNames().counter, 0);
  EXPECT_TRUE(exporter->ImageNames().entries.empty());
  // The log is pushed again so that the export after the reset has a consumer to write to.
  exporter->PushConsumer(ODL_ConsumerAddRef(log));
  ASSERT_EQ(ExportRasterArt(exporter, H(third)), 0);
  // The same raster was "Image2" before the reset, so the number comes from the order of export
  // and not from the pixels.
  EXPECT_EQ(log->images.back().name, "Image1");
}

TEST_F(RasterArt, OnePixelModeSendsOnePixelScaledToTheRaster) {
  // The exporter writes to this byte through the pointer given as an option, so it must stay in
  // scope until the export is done.
  uint8_t sent = 0;
  const int32_t on = 1;
  exporter->Option("SEND1x1RASTERS", &on, kVURO_Boolean);
  exporter->Option("GET1x1RASTERSSENT", &sent, kVURO_Ptr);
  // Three by two pixels of four bytes, all 9. The data expected below is 1 in each channel, so the
  // single pixel sent is not taken from the raster.
  qxhost::Art& a = Raster(kCMYKColorSpace, 3, 2, std::vector<uint8_t>(24, 9), 32);
  ASSERT_EQ(ExportRasterArt(exporter, H(a)), 0);
  ASSERT_EQ(log->images.size(), 1u);
  const ImageLog::Image& image = log->images[0];
  EXPECT_EQ(image.name, "");
  EXPECT_EQ(image.rows, 1u);
  EXPECT_EQ(image.columns, 1u);
  EXPECT_EQ(image.data, std::vector<uint8_t>(4, 0x01));
  // The one pixel is stretched over the whole raster: 3 pixels of 2 points are 6 wide, and 2
  // pixels of 2 points are 4 high.
  EXPECT_DOUBLE_EQ(image.matrix[0], 6);
  EXPECT_DOUBLE_EQ(image.matrix[3], 4);
  EXPECT_EQ(sent, 1);
}

TEST_F(RasterArt, RotatedMatrixIsNormalised) {
  qxhost::Art& a = Raster(kGrayColorSpace, 1, 1, {7}, 8);
  // The axes are (0, 3) and (-4, 0), with lengths 3 and 4, which go to the image matrix. Divided
  // by their lengths they are (0, 1) and (-1, 0), and the second is negated for the downward rows,
  // which gives 0, 1, 1, 0.
  a.matrix = AIRealMatrix{0, 3, -4, 0, 5, 6};
  ASSERT_EQ(ExportRasterArt(exporter, H(a)), 0);
  ASSERT_EQ(log->images.size(), 1u);
  EXPECT_DOUBLE_EQ(log->images[0].matrix[0], 3);
  EXPECT_DOUBLE_EQ(log->images[0].matrix[3], 4);
  const std::vector<double>& x = log->images[0].xfrm;
  ASSERT_EQ(x.size(), 6u);
  EXPECT_DOUBLE_EQ(x[0], 0);
  EXPECT_DOUBLE_EQ(x[1], 1);
  EXPECT_DOUBLE_EQ(x[2], 1);
  EXPECT_DOUBLE_EQ(x[3], 0);
  EXPECT_DOUBLE_EQ(x[4], 5);
  EXPECT_DOUBLE_EQ(x[5], 6);
}

// Rows that cannot be delivered or read: '!MEM' with its message, or the host's error; the image
// object is ended either way.
TEST_F(RasterArt, RowsThatCannotBeDeliveredOrRead) {
  qxhost::Art& a = Raster(kGrayColorSpace, 2, 2, {1, 2, 3, 4}, 8);
  // The exception leaves the log in the middle of an image; the exporter must catch it, report it
  // and still send the end of the image.
  log->throwOnData = true;
  EXPECT_EQ(ExportRasterArt(exporter, H(a)), ODLPAI_Code("!MEM"));
  EXPECT_NE(Messages().find("Image could not be processed because not enough memory is available"), std::string::npos)
      << Messages();
  EXPECT_EQ(log->lines.back(), "EndImage");
  log->throwOnData = false;
  // Cleared so that the "EndImage" of the first failure cannot satisfy the check for the second.
  log->lines.clear();
  a.pixels.resize(2);  // the host holds fewer pixels than its record says
  EXPECT_EQ(ExportRasterArt(exporter, H(a)), kAIOutOfRangeErr);
  EXPECT_EQ(log->lines.back(), "EndImage");
}

TEST_F(RasterArt, RasterisedArtIsExportedInItsPlace) {
  qxhost::Art& square = doc->addRect(*layer->group, 0, 20, 20, 0);
  square.style.fillPaint = true;
  square.style.fill.color = Process(0, 1, 0, 0);
  // A square of 20 points at 36 pixels per inch gives 20 x 36 / 72 = 10 pixels each way.
  EXPECT_EQ(RasterizeAndExportArt(exporter, H(square), 36), 0) << Messages();
  ASSERT_EQ(log->images.size(), 1u);
  EXPECT_EQ(log->images[0].columns, 10u);
  EXPECT_EQ(log->images[0].rows, 10u);
  EXPECT_EQ(log->images[0].alpha, ODL_ALPHA_NORMAL);
  // Magenta and alpha are what the raster holds.
  EXPECT_EQ(log->images[0].data.size(), 10u * 10u * 2u);
  EXPECT_EQ(log->images[0].data[0], 255);
  EXPECT_EQ(log->colours, (std::vector<std::string>{"1: Magenta@100"}));
  // Any origin noted for the temporary raster has to be gone again once the export is over.
  EXPECT_TRUE(exporter->artOrigins.empty());
}

// ---------------------------------------------------------------------------------------------
// Plug-in art.

class PluginArt : public RasterArt {
 protected:
  // A path blend of steps squares, each filled with the colour and blend mode given.
  qxhost::Art& Blend(int steps, ASInt32 mode = 0, bool overprintSecond = false) {
    qxhost::Art& blend = doc->addPluginArt(*layer->group, "Adobe Path Blends");
    // The second child of plug-in art is its result art, which is what the exporter reads; the
    // steps are added there.
    qxhost::Art& result = *blend.children[1];
    for (int i = 0; i < steps; ++i) {
      // Steps are 15 points wide and start 20 apart, which leaves gaps of 5. Three of them run
      // from 10 to 65, a width of 55.
      qxhost::Art& step = doc->addRect(result, 10 + 20 * i, 60, 25 + 20 * i, 40);
      step.style.fillPaint = true;
      // The black rises by 20 % with each step, so the first step can be told from the others by
      // its value.
      step.style.fill.color = Process(0, 0, 0, 0.2 * (i + 1));
      step.style.fill.overprint = overprintSecond && i == 1;
      step.blendMode = mode;
    }
    return blend;
  }
  // Exports through the walk over the layers instead of calling a function for one piece of art.
  // The log is pushed for the walk and popped again, so the consumers are as before.
  int32_t Walk() {
    exporter->PushConsumer(ODL_ConsumerAddRef(log));
    const int32_t result = ExportLayers(exporter);
    exporter->PopConsumer();
    return result;
  }
  int Count(const std::string& prefix) const {
    int n = 0;
    // rfind from position 0 matches only at the start of a line, so "BEGINGROUP" also counts a
    // line that goes on with its dictionary.
    for (const std::string& l : log->lines) n += l.rfind(prefix, 0) == 0;
    return n;
  }
};

TEST_F(PluginArt, LeavesAsItsResultArt) {
  qxhost::Art& blend = Blend(3);
  // The null dictionary means that the art has no private data, so the steps are sent without a
  // group around them.
  EXPECT_EQ(ExportPluginArt(exporter, H(blend), nullptr), 0);
  EXPECT_EQ(Count("fill"), 3);
  EXPECT_TRUE(log->images.empty());
  EXPECT_TRUE(exporter->artOrigins.empty());
}

TEST_F(PluginArt, RasterisedBlendIsOneImageClippedToItsOutline) {
  const int32_t dpi = 72;
  exporter->Option("RASTERIZEBLENDS", &dpi, kVURO_Integer);
  // All steps have blend mode 3. A mode that they share can be passed on to the raster, so it does
  // not cause a warning.
  qxhost::Art& blend = Blend(3, 3);
  EXPECT_EQ(ExportPluginArt(exporter, H(blend), nullptr), 0) << Messages();
  EXPECT_EQ(Count("fill"), 0);
  // The clip keeps the raster within the outline of the steps, and there is one for the whole
  // blend.
  EXPECT_EQ(Count("clip"), 1);
  ASSERT_EQ(log->images.size(), 1u);
  const ImageLog::Image& image = log->images[0];
  // CMYK with alpha at 72 pixels per inch over the steps' bounds (55 by 20 points).
  EXPECT_EQ(image.columns, 55u);
  EXPECT_EQ(image.rows, 20u);
  EXPECT_EQ(image.alpha, ODL_ALPHA_NORMAL);
  ASSERT_EQ(image.data.size(), size_t(image.columns) * image.rows * 2);  // black and alpha kept
  // Inside the first step: 20 % black, opaque; between the steps: nothing.
  EXPECT_EQ(image.data[2 * (10 * 55 + 2)], 51);
  EXPECT_EQ(image.data[2 * (10 * 55 + 2) + 1], 255);
  EXPECT_EQ(image.data[2 * (10 * 55 + 17) + 1], 0);
  // The steps' common blend mode goes to the raster.
  EXPECT_EQ(image.blend, ODLPAI_MapBlendMode(3).code);
  EXPECT_EQ(Messages().find("Blend"), std::string::npos) << Messages();
  EXPECT_TRUE(exporter->artOrigins.empty());
}

TEST_F(PluginArt, BlendsOfTwoStepsOrWithoutTheOptionAreNotRasterised) {
  const int32_t dpi = 72;
  exporter->Option("RASTERIZEBLENDS", &dpi, kVURO_Integer);
  // Two steps are too few to be rasterised even with the option on, so both fills are sent as
  // paths.
  qxhost::Art& two = Blend(2);
  EXPECT_EQ(ExportPluginArt(exporter, H(two), nullptr), 0);
  EXPECT_EQ(Count("fill"), 2);
  EXPECT_TRUE(log->images.empty());
  const int32_t off = 0;
  exporter->Option("RASTERIZEBLENDS", &off, kVURO_Integer);
  // A mix of overprint settings would bring a warning if this blend were rasterised; with the
  // option at 0 none may appear.
  qxhost::Art& mixed = Blend(3, 0, true);
  EXPECT_EQ(ExportPluginArt(exporter, H(mixed), nullptr), 0);
  EXPECT_TRUE(log->images.empty());
  EXPECT_EQ(Messages().find("Blend"), std::string::npos) << Messages();
}

TEST_F(PluginArt, RasterisedBlendWarnsOfChangedAppearance) {
  const int32_t dpi = 36;
  exporter->Option("RASTERIZEBLENDS", &dpi, kVURO_Integer);
  qxhost::Art& blend = Blend(3, 0, true);
  // Only the third step gets another blend mode, so the modes now differ, as the overprint
  // settings already do through Blend.
  blend.children[1]->children[2]->blendMode = 3;
  // A transparent raster among the steps.
  AIRasterRecord rec{};
  rec.bounds = AIRect{0, 0, 1, 1};
  rec.byteWidth = 4;
  rec.bitsPerPixel = 32;
  rec.colorSpace = kCMYKColorSpace;
  // The flag alone makes this raster transparent for the check; its record has no alpha channel.
  rec.flags = kRasterTransparent;
  doc->addRaster(*blend.children[1], rec, {0, 0, 0, 0}, AIRealMatrix{1, 0, 0, 1, 0, 0});
  blend.knockout = 1;
  // The warnings do not stop the export: it returns 0 and the one image is still sent.
  EXPECT_EQ(ExportPluginArt(exporter, H(blend), nullptr), 0);
  EXPECT_EQ(log->images.size(), 1u);
  const std::string all = Messages();
  const size_t overprint = all.find("Rasterized Blend combines art in overprint and not in overprint mode.");
  const size_t raster = all.find("Rasterized Blend contains transparent rasters");
  const size_t modes = all.find("Rasterized Blend contains multiple blend modes.");
  ASSERT_NE(overprint, std::string::npos) << all;
  ASSERT_NE(raster, std::string::npos) << all;
  ASSERT_NE(modes, std::string::npos) << all;
  // The messages come in a fixed order: overprint, then transparent rasters, then blend modes.
  EXPECT_LT(overprint, raster);
  EXPECT_LT(raster, modes);
}

TEST_F(PluginArt, RefusedTransparencyFormExportsTheContentsOnce) {
  qxhost::Art& blend = Blend(3);
  // An opacity below 1 makes the exporter ask for a transparency form around the blend.
  blend.opacity = 0.5;
  // When the form is refused, the contents go straight to the page. Three fills, and not six, show
  // that they were not sent a second time.
  log->refuseForms = true;
  EXPECT_EQ(ExportPluginArt(exporter, H(blend), nullptr), 0);
  EXPECT_EQ(Count("fill"), 3);
  EXPECT_EQ(Count("ExecProc"), 0);
  log->refuseForms = false;
  log->lines.clear();
  EXPECT_EQ(ExportPluginArt(exporter, H(blend), nullptr), 0);
  EXPECT_EQ(Count("fill"), 3);
  // With forms accepted the steps are inside the definition, and the form is used once.
  EXPECT_EQ(Count("DefProc"), 1);
  EXPECT_EQ(Count("ExecProc"), 1);
}

TEST_F(PluginArt, PrivateDictionaryFramesTheResultArt) {
  qxhost::Art& blend = Blend(1);
  // Builds a new dictionary for each export, so that no call is given one that an earlier call has
  // already used.
  auto dictionary = [] {
    VURO_Object* d = VURO_New(VURO_DictClass());
    VURO_DiPutIntStringKey(d, 7, "Mark");
    return d;
  };
  const int32_t one = 1;
  // In this mode a private dictionary becomes a group whose start carries its entries, here Mark
  // with the value 7.
  exporter->Option("NDLMODE", &one, kVURO_Integer);
  EXPECT_EQ(ExportPluginArt(exporter, H(blend), dictionary()), 0);
  EXPECT_EQ(Count("BEGINGROUP {Mark=7}"), 1);
  EXPECT_EQ(Count("ENDGROUP"), 1);
  EXPECT_EQ(Count("fill"), 1);
  // A private form class makes it a form in that mode too.
  log->lines.clear();
  VURO_Object* withClass = dictionary();
  VURO_Object* quor = VURO_New(VURO_DictClass());
  // The form class sits in an inner dictionary stored under "VornPNQuor". Its presence outweighs
  // the mode: a form is defined and used, and no group appears.
  VURO_DiPutIntStringKey(quor, 3, "class");
  VURO_DiPutStringKey(withClass, quor, kVURO_ObjectCopy, "VornPNQuor");
  EXPECT_EQ(ExportPluginArt(exporter, H(blend), withClass), 0);
  EXPECT_EQ(Count("BEGINGROUP"), 0);
  EXPECT_EQ(Count("DefProc"), 1);
  EXPECT_EQ(Count("ExecProc"), 1);
  log->lines.clear();
  const int32_t zero = 0;
  // With the mode off the plain dictionary, which gave a group before, gives a form.
  exporter->Option("NDLMODE", &zero, kVURO_Integer);
  EXPECT_EQ(ExportPluginArt(exporter, H(blend), dictionary()), 0);
  EXPECT_EQ(Count("BEGINGROUP"), 0);
  EXPECT_EQ(Count("DefProc"), 1);
  EXPECT_EQ(Count("ExecProc"), 1);
}

TEST_F(PluginArt, WithoutResultArtTheAnswerIsMinusTwo) {
  qxhost::Art& blend = Blend(1);
  blend.children.pop_back();  // the host gives no result art
  // A missing result art has a code of its own, apart from the -3 that refused rasters return.
  EXPECT_EQ(ExportPluginArt(exporter, H(blend), nullptr), -2);
}

TEST_F(PluginArt, TheArtWalkHandsRasterAndPluginArtOn) {
  // This test goes through the layer walk, so it shows that each kind of art reaches its own
  // export function: the two fills come from the blend and the single image from the raster.
  Blend(2);
  Raster(kGrayColorSpace, 1, 1, {5}, 8);
  EXPECT_EQ(Walk(), 0) << Messages();
  EXPECT_EQ(Count("fill"), 2);
  EXPECT_EQ(log->images.size(), 1u);
}

}  // namespace

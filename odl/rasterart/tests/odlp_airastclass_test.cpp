// The raster-art producer over raster art of the in-process host, into a consumer that writes
// what reaches it as lines: colorants defined once per consumer, empty process channels left
// out, rows as line-interleaved planes with alpha last, refused depths, and the offer limit.
#include "rasterart/odlp_airastclass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "odl/odl_nullclass.h"
#include "odlpai_test_support.h"
#include "zrw_suites.h"

namespace {

// Two lowercase hex digits per byte with no separator, so the bytes 1, 2, 0xfe read "0102fe" and a
// length of zero gives an empty string. The row expectations below are written in this form.
std::string Hex(const void* data, int64_t length) {
  std::string out;
  for (int64_t i = 0; i < length; ++i) {
    char b[4];
    std::snprintf(b, sizeof b, "%02x", static_cast<const uint8_t*>(data)[i]);
    out += b;
  }
  return out;
}

// Colorant and colour definitions are logged and then passed to ODL_TNull, so the base still does
// its own part. The image calls are only logged, and ObjectImage returns what the test put in
// answer. A test therefore checks the order of calls by comparing lines as a whole.
class Lines : public ODL_TNull {
 public:
  explicit Lines(ODL_TEnvironment* env) : ODL_TNull(env) {}
  void DefColorant(int32_t index, const char* kind, const char* name, const ColorantAttributes* a) override {
    lines.push_back("DefColorant " + std::to_string(index) + " " + kind + "/" + name);
    ODL_TNull::DefColorant(index, kind, name, a);
  }
  void SetColor(int32_t number, const int32_t* colorants, const double* values) override {
    // Only the first colorant and its value are kept, the value cut to an integer: "SetColor 2
    // 1@100" is colour 2 made of colorant 1 at 100.
    lines.push_back("SetColor " + std::to_string(number) + " " + std::to_string(colorants[0]) + "@" +
                    std::to_string(int(values[0])));
    ODL_TNull::SetColor(number, colorants, values);
  }
  void DefColor(int32_t number, const int32_t* colorants, const double* values) override {
    std::string line = "DefColor " + std::to_string(number);
    // The colorant list ends at a zero id and values runs parallel to it, so the loop needs that
    // terminator to stop.
    for (int i = 0; colorants[i]; ++i) {
      char t[32];
      std::snprintf(t, sizeof t, " %d:%.3f", colorants[i], values[i]);
      line += t;
    }
    lines.push_back(line);
    ODL_TNull::DefColor(number, colorants, values);
  }
  int32_t ObjectImage(uint32_t, const char*, int32_t type, const double*, uint32_t planes, uint32_t request, uint32_t,
                      const OfferedDataMode* offered, RequestedDataMode*, const ImageHints*) override {
    // Counted before the answer is given, so refused offers count too.
    ++offers;
    lastType = type;
    lastBits = offered->bitsPerSample;
    lastDataType = offered->dataType;
    lines.push_back("Image planes " + std::to_string(planes) + " alpha " + std::to_string(offered->alpha) +
                    " request " + std::to_string(request));
    return answer;
  }
  void Binary(int64_t length, const void* data) override { lines.push_back("Binary " + Hex(data, length)); }
  void EndObjectImage() override { lines.push_back("EndImage"); }
  std::vector<std::string> lines;
  // With 0 the producer goes on to send its rows; the offer limit test sets -2, which makes it
  // offer the image again.
  int32_t answer = 0;
  int offers = 0;
  int32_t lastType = -1;
  uint32_t lastBits = 0, lastDataType = 0;
};

// A receiver that keeps the handler's errors and its last row.
struct Receiver : AIODLP_TAIRastReceiver {
  void ReportError(const char* text) override { errors.push_back(text); }
  // Each row replaces the one before. An empty got therefore means that no row with any bytes was
  // the last to arrive, which is how the refusal test reads it.
  void SendBinary(int64_t length, const void* data) override { got = Hex(data, length); }
  void SetAlphaIsShape(bool) override {}
  void SetArtState(AIArtHandle, bool) override {}
  // Every ink gets id 1 and GetConsumer gives null, so this receiver suits handler runs that stop
  // before they need a consumer.
  int32_t ProcessColorant(int32_t) override { return 1; }
  void SetColor(int32_t, const int32_t*, const double*) override {}
  int32_t SpotColorant(AICustomColorHandle) override { return 1; }
  ODL_TBase* GetConsumer() override { return nullptr; }
  std::vector<std::string> errors;
  std::string got;
};

class Producer : public ::testing::Test {
 protected:
  // The fixture holds one reference on the environment and one on the sink. The sink is given a
  // further environment reference of its own, and TearDown lets go of the sink first, while the
  // environment is still held.
  void SetUp() override {
    doc = &StartHostDocument(
        {}, {kAIArtSuite, kAIRasterSuite, kAIBlendStyleSuite, kAIColorSpaceSuite, kAICustomColorSuite, kSPSuitesSuite});
    env = ODL_ContextAddRef(new ODL_TEnvironment());
    ODL_PrepareEnvironment(nullptr, nullptr, env);
    sink = static_cast<Lines*>(ODL_ConsumerAddRef(new Lines(ODL_ContextAddRef(env))));
  }
  void TearDown() override {
    ODL_ConsumerRelease(sink);
    ODL_ContextRelease(env);
  }
  // A raster of two columns and one row in a host colour space.
  qxhost::Art& Raster(ASInt16 space, ASInt16 bits, std::vector<uint8_t> pixels) {
    AIRasterRecord r{};
    r.bounds = {0, 0, 2, 1};
    r.colorSpace = space;
    r.bitsPerPixel = bits;
    // Bits are rounded up to whole bytes: two columns of 1 bit give (2 + 7) / 8 = 1 byte, two of
    // 24 bits give 55 / 8 = 6. The pixels passed in must fill that one row.
    r.byteWidth = (2 * bits + 7) / 8;
    return doc->addRaster(*doc->layers[0]->group, r, std::move(pixels), {1, 0, 0, 1, 0, 0});
  }
  // The producer gets its own reference on the sink and has to give it up by the end of its run.
  // Tests that check refCount == 1 afterwards rely on this, as only the fixture's reference should
  // remain.
  void Run(qxhost::Art& art) {
    ODLP_TAIRAST* producer = ODLP_TAIRAST_Create(ODL_ContextAddRef(env), reinterpret_cast<AIArtHandle>(&art));
    EXPECT_STREQ(producer->ClassName(), "ODLP_TAIRAST");
    producer->Run(ODL_ConsumerAddRef(sink));
    EXPECT_EQ(producer->Current(), nullptr);
    ODL_ObjectRelease(producer);
  }
  qxhost::Document* doc = nullptr;
  ODL_TEnvironment* env = nullptr;
  Lines* sink = nullptr;
};

}  // namespace

// The two pixels (1,2,0,4) and (5,6,0,8) become one row per plane: 01 05 for cyan, 02 06 for
// magenta, 04 08 for black. Ids are given without a gap, so black is colorant 3 and not 4.
TEST_F(Producer, CmykWithAnEmptyYellowChannelHasThreePlanes) {
  // Host pixels are interleaved C M Y K per pixel; yellow is empty.
  Run(Raster(kCMYKColorSpace, 32, {1, 2, 0, 4, 5, 6, 0, 8}));
  EXPECT_EQ(sink->lines, (std::vector<std::string>{
                             "DefColorant 1 process/Cyan", "DefColorant 2 process/Magenta",
                             "DefColorant 3 process/Black", "SetColor 1 1@100", "SetColor 2 2@100", "SetColor 3 3@100",
                             "Image planes 3 alpha 0 request 0", "Binary 010502060408", "EndImage"}));
  EXPECT_EQ(sink->refCount, 1);
}

// When all four channels are empty one plane has to remain, and that is black. With overprint set
// the empty channels are kept, which gives four planes.
TEST_F(Producer, AllEmptyCmykIsBlackUnlessItOverprints) {
  Run(Raster(kCMYKColorSpace, 32, std::vector<uint8_t>(8, 0)));
  EXPECT_EQ(sink->lines[0], "DefColorant 1 process/Black");
  EXPECT_EQ(sink->lines[2], "Image planes 1 alpha 0 request 0");
  EXPECT_EQ(sink->lines[3], "Binary 0000");
  sink->lines.clear();
  qxhost::Art& overprinting = Raster(kCMYKColorSpace, 32, std::vector<uint8_t>(8, 0));
  overprinting.overprint = true;
  Run(overprinting);
  EXPECT_EQ(sink->lines[8], "Image planes 4 alpha 0 request 0");
}

// The plane count includes alpha, so grey with alpha is offered as 2. The pixels (ff,10) and
// (80,20) arrive as the grey row 1020 followed by the alpha row ff80.
TEST_F(Producer, GreyWithAlphaSendsTheAlphaPlaneLast) {
  // Host pixels: alpha first (a, g) per pixel.
  Run(Raster(kGrayColorSpace | kColorSpaceHasAlpha, 16, {0xff, 0x10, 0x80, 0x20}));
  EXPECT_EQ(sink->lines, (std::vector<std::string>{"DefColorant 1 process/Black", "SetColor 1 1@100",
                                                   "Image planes 2 alpha 1 request 0", "Binary 1020ff80", "EndImage"}));
}

// The channel name "Gray" on a separation raster leads to the process black colorant, not to a
// spot of that name.
TEST_F(Producer, SeparationColorantsByName) {
  qxhost::Art& gray = Raster(kSeparationColorSpace, 8, {7, 9});
  gray.colorants = {"Gray"};
  Run(gray);
  EXPECT_EQ(sink->lines[0], "DefColorant 1 process/Black");
  EXPECT_EQ(sink->lines.back(), "EndImage");
}

TEST_F(Producer, RefusedDepthsAndTheOfferLimit) {
  // The refusal comes before anything reaches the consumer: no colorant, no colour and no offer.
  Run(Raster(kGrayColorSpace, 16, {0, 0, 0, 0}));  // "Grayscale image is not 8bit and not bilevel"
  EXPECT_TRUE(sink->lines.empty());
  // A consumer that keeps asking for changes sees at most 200 offers of the instance.
  sink->answer = -2;
  Run(Raster(kGrayColorSpace, 8, {1, 2}));
  EXPECT_EQ(sink->offers, 200);
  // The request number starts at 0, so the 200th offer carries 199. It is also the last line:
  // after giving up, the producer sends neither rows nor an end of image.
  EXPECT_EQ(sink->lines.back(), "Image planes 1 alpha 0 request 199");
}

// The handler's refusals of depths its colour space does not hold, with their messages.
TEST_F(Producer, RefusedDepthsGiveTheirMessages) {
  struct Case {
    ASInt16 space, bits;
    const char* message;
  };
  const Case cases[] = {{kGrayColorSpace, 16, "Grayscale image is not 8bit and not bilevel"},
                        {kCMYKColorSpace, 8, "CMYK image is not 32bit"},
                        {kGrayColorSpace | kColorSpaceHasAlpha, 8, "Grayscale+Alpha image is not 16bit"},
                        {kCMYKColorSpace | kColorSpaceHasAlpha, 32, "CMYK+alpha image is not 40bit"},
                        {kRGBColorSpace, 24, "Not CMYK, not deviceN, and not GRAYSCALE image"},
                        {kLabColorSpace, 24, "Not CMYK, not deviceN, and not GRAYSCALE image"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A fresh receiver for each case, so that errors must hold exactly the one message of this
    // case.
    Receiver receiver;
    qxhost::Art& art = Raster(c.space, c.bits, std::vector<uint8_t>(size_t((2 * c.bits + 7) / 8), 0));
    AIODLRasterHandler handler(&receiver, reinterpret_cast<AIArtHandle>(&art));
    EXPECT_EQ(handler.Run(), -3);
    EXPECT_EQ(receiver.errors, std::vector<std::string>{c.message});
    EXPECT_TRUE(receiver.got.empty());
  }
}

// Two channels of one custom colour: one colorant, defined once, and both planes' colours name it.
TEST_F(Producer, OneCustomColourOnTwoPlanesIsOneColorant) {
  // The raster below has 16 bits per pixel, which is two 8-bit channels, and both carry the name
  // of this one custom colour.
  AICustomColor spot{};
  spot.kind = kCustomFourColor;
  spot.c.f.magenta = 1;
  doc->addCustomColor("Velmora 185 C", spot);
  qxhost::Art& art = Raster(kNChannelColorSpace, 16, {10, 20, 30, 40});
  art.colorants = {"Velmora 185 C", "Velmora 185 C"};
  Run(art);
  int defined = 0;
  // rfind with position 0 tests whether the line starts with the text; the comparison adds 1 or 0
  // to the count.
  for (const std::string& l : sink->lines) defined += l.rfind("DefColorant", 0) == 0;
  EXPECT_EQ(defined, 1) << testing::PrintToString(sink->lines);
  EXPECT_NE(std::find(sink->lines.begin(), sink->lines.end(), "SetColor 1 1@100"), sink->lines.end());
  // Colour numbers follow the planes while colorant ids follow the inks, so the second plane has
  // colour 2 on colorant 1.
  EXPECT_NE(std::find(sink->lines.begin(), sink->lines.end(), "SetColor 2 1@100"), sink->lines.end());
}

// A handler that throws while it reads its rows (a layer of a colour space layers cannot hold):
// the producer's run ends quietly and holds no consumer afterwards.
TEST_F(Producer, AHandlersExceptionDoesNotLeaveTheRun) {
  qxhost::Art& rgb = Raster(kRGBColorSpace, 24, {1, 2, 3, 4, 5, 6});
  AIODLRasterLayer layer;
  layer.art = reinterpret_cast<AIArtHandle>(&rgb);
  layer.flags = AIODLRasterLayer::kGrey;
  layer.rowCount = 1;
  layer.width = 2;
  // Run of the fixture is not used here because the layers have to be set between creating the
  // producer and running it. The layer is a local that stays alive until after the producer's
  // release.
  ODLP_TAIRAST* producer = ODLP_TAIRAST_Create(ODL_ContextAddRef(env), reinterpret_cast<AIArtHandle>(&rgb));
  ASSERT_NE(producer, nullptr);
  producer->SetLayers(&layer, 1);
  EXPECT_NO_THROW(producer->Run(ODL_ConsumerAddRef(sink)));
  EXPECT_EQ(producer->Current(), nullptr);
  ODL_ObjectRelease(producer);
  // Even when the run is cut short by the exception, the reference handed to it must have been
  // given back.
  EXPECT_EQ(sink->refCount, 1);
  // The image was offered; the throw came with its first row.
  bool offered = false;
  for (const std::string& l : sink->lines) {
    offered = offered || l.rfind("Image planes", 0) == 0;
    EXPECT_NE(l.rfind("Binary", 0), 0u) << l;
  }
  EXPECT_TRUE(offered) << testing::PrintToString(sink->lines);
}

// Entry n of the table becomes colour n + 1, with its bytes scaled from 0..255 to 0..100: 128
// gives 128 / 255 * 100 = 50.196. The pixel bytes 1 and 0 are sent on unchanged as "0100", so they
// still count entries from zero.
TEST_F(Producer, IndexedRasterWithACmykBaseDefinesOneColourPerEntry) {
  // Two entries over C, M, Y, K; the pixels index them.
  AIColorSpaceHandle cmyk = nullptr, indexed = nullptr;
  ASSERT_EQ(sAIColorSpaceSuite->NewColorSpace(kCMYKColorSpace, 0, nullptr, &cmyk), kNoErr);
  const ASUInt8 table[8] = {255, 0, 0, 0, 0, 128, 0, 255};
  ASSERT_EQ(sAIColorSpaceSuite->NewIndexedColorSpace(cmyk, 2, 4, table, &indexed), kNoErr);
  // Raster only records the indexed space; the table itself is attached by SetColorSpaceInfo and
  // must be there before the run.
  qxhost::Art& art = Raster(kIndexedColorSpace, 8, {1, 0});
  ASSERT_EQ(sAIRasterSuite->SetColorSpaceInfo(reinterpret_cast<AIArtHandle>(&art), indexed), kNoErr);
  Run(art);
  EXPECT_EQ(sink->lines, (std::vector<std::string>{"DefColorant 1 process/Cyan", "DefColorant 2 process/Magenta",
                                                   "DefColorant 3 process/Yellow", "DefColorant 4 process/Black",
                                                   "DefColor 1 1:100.000 2:0.000 3:0.000 4:0.000",
                                                   "DefColor 2 1:0.000 2:50.196 3:0.000 4:100.000",
                                                   "Image planes 1 alpha 0 request 0", "Binary 0100", "EndImage"}));
  EXPECT_EQ(sink->lastType, ODL_INDEXED);
  EXPECT_EQ(sink->lastBits, 8u);
  EXPECT_EQ(sAIColorSpaceSuite->DisposeColorSpace(indexed), kNoErr);
  EXPECT_EQ(sAIColorSpaceSuite->DisposeColorSpace(cmyk), kNoErr);
}

TEST_F(Producer, IndexedRastersThatCannotBeReadAreRefused) {
  // A table of four bytes an entry over a one-colorant grey base; a raster without a table; an
  // indexed raster of 4 bits.
  AIColorSpaceHandle grey = nullptr, indexed = nullptr;
  ASSERT_EQ(sAIColorSpaceSuite->NewColorSpace(kGrayColorSpace, 0, nullptr, &grey), kNoErr);
  const ASUInt8 table[4] = {1, 2, 3, 4};
  ASSERT_EQ(sAIColorSpaceSuite->NewIndexedColorSpace(grey, 1, 4, table, &indexed), kNoErr);
  qxhost::Art& mismatched = Raster(kIndexedColorSpace, 8, {0, 0});
  ASSERT_EQ(sAIRasterSuite->SetColorSpaceInfo(reinterpret_cast<AIArtHandle>(&mismatched), indexed), kNoErr);
  Run(mismatched);
  Run(Raster(kIndexedColorSpace, 8, {0, 0}));
  Run(Raster(kIndexedColorSpace, 4, {0x01}));
  // One check covers all three runs, since a line from any of them would remain in the list.
  EXPECT_TRUE(sink->lines.empty());
  EXPECT_EQ(sink->offers, 0);
  sAIColorSpaceSuite->DisposeColorSpace(indexed);
  sAIColorSpaceSuite->DisposeColorSpace(grey);
}

TEST_F(Producer, BilevelGreyAndMaskRastersSendPackedRows) {
  // Two pixels in the two high bits of one byte.
  Run(Raster(kGrayColorSpace, 1, {0x80}));
  EXPECT_EQ(sink->lines, (std::vector<std::string>{"DefColorant 1 process/Black", "SetColor 1 1@100",
                                                   "Image planes 1 alpha 0 request 0", "Binary 80", "EndImage"}));
  EXPECT_EQ(sink->lastType, ODL_SINGLE_TONE);
  EXPECT_EQ(sink->lastBits, 1u);
  // A bilevel grey raster counts as inverted unless flag 0x4 is clear.
  EXPECT_EQ(sink->lastDataType, ODL_BASIC);
  sink->lines.clear();
  qxhost::Art& mask = Raster(kGrayColorSpace, 1, {0x40});
  // Raster leaves the flags at zero, which gave ODL_SINGLE_TONE and ODL_BASIC above. With these
  // two bits the same kind of raster is offered as ODL_IMAGE_MASK with ODL_BASIC_INVERTED.
  mask.raster.flags = 0x2 | 0x4;
  Run(mask);
  EXPECT_EQ(sink->lastType, ODL_IMAGE_MASK);
  EXPECT_EQ(sink->lastDataType, ODL_BASIC_INVERTED);
  // Guards the index below, where size() - 2 would wrap round on a shorter list. The row is the
  // last line but one because "EndImage" follows it, and its byte 0x40 arrives unflipped: the
  // inversion is told only by the data type.
  ASSERT_GE(sink->lines.size(), 2u);
  EXPECT_EQ(sink->lines[sink->lines.size() - 2], "Binary 40");
}

TEST_F(Producer, TheRowSinkForwardsToTheReceiver) {
  Receiver receiver;
  const uint8_t bytes[3] = {1, 2, 0xfe};
  // A temporary row sink is built on the receiver and called at once with a length and a pointer.
  // All three bytes must arrive, in order, through SendBinary.
  AIODLRasterHandler::DataReceiverODL (&receiver)(3, bytes);
  EXPECT_EQ(receiver.got, "0102fe");
}

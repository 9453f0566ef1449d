// The raster-art consumer's images in a target group of the in-process host: colour spaces and
// channel orders by colorants (one process ink, CMYK, CMYK with a spot and alpha, cyan and black
// with zero channels), tints, the requests for another form and the refusals.
#include "rasterart/odlairast_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "odl_test_support.h"
#include "odlpai_test_support.h"
#include "rasterart/odl_airastclass.h"
#include "zrw_suites.h"

namespace {

struct Ink {
  const char* type;
  const char* name;
  double tint;  // percent
};

// Each test defines inks as numbered colours, offers an image of those colours, sends its bytes
// and then reads the raster from the host group. The message log runs through the whole test, so
// refusals can be checked by their text.
class Images : public ::testing::Test {
 protected:
  void SetUp() override {
    doc = &StartHostDocument(
        {}, {kAIArtSuite, kAIPathSuite, kAIPathStyleSuite, kAIGroupSuite, kAIRasterSuite, kAIColorSpaceSuite,
             kAIMaskSuite, kAIBlendStyleSuite, kAICustomColorSuite, kSPSuitesSuite});
    // The document already holds this spot under the name the tests give their spot ink.
    AICustomColor spot{};
    spot.kind = kCustomFourColor;
    spot.c.f.magenta = 1;
    doc->addCustomColor("Velmora 185 C", spot);
    group = &doc->addGroup(*doc->layers[0]->group);
    env = ODL_ContextAddRef(new ODL_TEnvironment());
    ODL_PrepareEnvironment(nullptr, nullptr, env);
    // The log is attached to the environment before the consumer exists and is removed in TearDown
    // after the consumer but before the environment is released.
    log = std::make_unique<MessageLog>(env);
    consumer = ODL_TAIRAST_Create(ODL_ContextAddRef(env), reinterpret_cast<AIArtHandle>(group), false);
  }
  void TearDown() override {
    ODL_ConsumerRelease(consumer);
    log.reset();
    ODL_ContextRelease(env);
  }
  // Colours 1.. of one colorant each.
  void Colours(const std::vector<Ink>& inks) {
    // Numbers start at 1 because 0 ends a colorant list. Colorant k and colour k share a number,
    // so plane i of an offered image prints in inks[i].
    for (size_t i = 0; i < inks.size(); ++i) {
      const auto k = int32_t(i + 1);
      consumer->DefColorant(k, inks[i].type, inks[i].name, nullptr);
      const int32_t colorants[2] = {k, 0};
      const double values[2] = {inks[i].tint, 0};
      consumer->SetColor(k, colorants, values);
    }
  }
  // Offers a line-interleaved 8-bit image of the colours 1..n (and alpha last).
  int32_t Offer(uint32_t columns, uint32_t rows, uint32_t colourPlanes, bool alpha, uint32_t request = 0,
                int32_t organisation = ODL_LINE_INTERLEAVED, int32_t type = ODL_SINGLE_TONE,
                const double* matrix = nullptr, int32_t dataType = ODL_BASIC) {
    // The offer holds a bare pointer into this list, so the list lives in the fixture and stays
    // valid after the call. With no colour planes it is empty and the image is alpha alone.
    index.clear();
    for (uint32_t i = 0; i < colourPlanes; ++i) index.push_back(i + 1);
    OfferedDataMode offered{rows,         columns,  8,           alpha ? ODL_ALPHA_NORMAL : ODL_ALPHA_NONE,
                            organisation, dataType, index.data()};
    // The request starts from the defaults on each call, so what a test reads in `requested` comes
    // from the latest offer and not from an earlier one.
    requested = ODL_DefaultRequestedMode(offered);
    const double unit[6] = {1, 0, 0, 1, 0, 0};
    // The plane count includes alpha, while the colour list covers just the colour planes.
    // `request` tells the consumer how often the same image has been offered before, starting at
    // 0.
    return consumer->ObjectImage(0, "test image", type, matrix ? matrix : unit, colourPlanes + (alpha ? 1 : 0), request,
                                 0, &offered, &requested, nullptr);
  }
  // Looks at the direct children of the group only, so a raster inside an opacity mask is not
  // found. Null means that no raster was written there.
  qxhost::Art* Raster() {
    for (auto* a : group->children)
      if (a->type == kRasterArt) return a;
    return nullptr;
  }
  qxhost::Document* doc = nullptr;
  qxhost::Art* group = nullptr;
  ODL_TEnvironment* env = nullptr;
  ODL_TAIRAST* consumer = nullptr;
  std::unique_ptr<MessageLog> log;
  std::vector<uint32_t> index;
  RequestedDataMode requested{};
};

}  // namespace

// One image of two columns and one row: `rows` holds it plane after plane, `pixels` the same
// samples pixel after pixel in the host's channel order.
struct SpaceCase {
  const char* what;
  std::vector<Ink> inks;
  bool alpha;
  ASInt16 space;
  std::vector<std::string> colorants;
  std::vector<uint8_t> rows;    // line-interleaved source rows (2 columns, 1 row)
  std::vector<uint8_t> pixels;  // the raster's pixel-interleaved bytes
};

// For black and cyan the planes are black {1, 2} and cyan {3, 4}, so the first pixel is {3, 0, 0,
// 1}, with zeros for the two inks the image lacks. In the last case alpha arrives as the last
// plane, {11, 12}, but leads each pixel: {11, 1, 3, 5, 7, 9}.
TEST_F(Images, ColourSpacesAndChannelOrders) {
  const SpaceCase cases[] = {
      {"one process ink", {{"process", "Magenta", 100}}, false, kSeparationColorSpace, {"Magenta"}, {7, 9}, {7, 9}},
      {"CMYK",
       {{"process", "Cyan", 100}, {"process", "Magenta", 100}, {"process", "Yellow", 100}, {"process", "Black", 100}},
       false,
       kCMYKColorSpace,
       {"Cyan", "Magenta", "Yellow", "Black"},
       {1, 2, 3, 4, 5, 6, 7, 8},
       {1, 3, 5, 7, 2, 4, 6, 8}},
      // Planes in another order than the host's: they go to their own channels.
      {"black and cyan",
       {{"process", "Black", 100}, {"process", "Cyan", 100}},
       false,
       kCMYKColorSpace,
       {"Cyan", "Magenta", "Yellow", "Black"},
       {1, 2, 3, 4},
       {3, 0, 0, 1, 4, 0, 0, 2}},
      {"CMYK, spot and alpha",
       {{"process", "Cyan", 100},
        {"process", "Magenta", 100},
        {"process", "Yellow", 100},
        {"process", "Black", 100},
        {"VELMORA", "Velmora 185 C", 100}},
       true,
       ASInt16(kNChannelColorSpace | kColorSpaceHasAlpha),
       {"Cyan", "Magenta", "Yellow", "Black", "Velmora 185 C"},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       {11, 1, 3, 5, 7, 9, 12, 2, 4, 6, 8, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the raster of the case before; otherwise Raster() would return that one and the
    // comparison would be made with old pixels.
    consumer->Reset();
    Colours(c.inks);
    ASSERT_EQ(Offer(2, 1, uint32_t(c.inks.size()), c.alpha), ODL_AcceptImageAsIs) << log->Text();
    consumer->Binary(int64_t(c.rows.size()), c.rows.data());
    const qxhost::Art* r = Raster();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->raster.colorSpace, c.space);
    EXPECT_EQ(r->raster.originalColorSpace, 255);
    // The mask takes the alpha flag off, so that only the base space is compared. Colorant names
    // are checked from the separation space upward.
    if ((c.space & 0x0F) >= kSeparationColorSpace) {
      EXPECT_EQ(r->colorants, c.colorants);
    }
    EXPECT_EQ(r->pixels, c.pixels);
  }
}

// Half tint turns 255 into 127, so 127.5 is cut down and not rounded up; 100 becomes 50. One row
// of three columns needs 3 bytes, and the other 3 of the block are dropped without harm to the
// raster.
TEST_F(Images, TintsScaleTheBytesAndDataPastTheImageIsCut) {
  Colours({{"process", "Black", 50}});
  ASSERT_EQ(Offer(3, 1, 1, false), ODL_AcceptImageAsIs);
  const uint8_t row[6] = {255, 100, 0, 1, 2, 3};  // three bytes past the one row
  consumer->Binary(6, row);
  const qxhost::Art* r = Raster();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->pixels, (std::vector<uint8_t>{127, 50, 0}));
}

TEST_F(Images, RequestsForAnotherFormAndRefusals) {
  Colours({{"process", "Cyan", 100}, {"process", "Magenta", 100}, {"process", "Yellow", 100}});
  // Pixel interleaving: line interleaving asked on every offer that still has it.
  EXPECT_EQ(Offer(2, 2, 3, false, 0, ODL_PIXEL_INTERLEAVED), ODL_RequestDataOrganisationChange);
  EXPECT_EQ(requested.organisation, ODL_LINE_INTERLEAVED);
  // Unlike the data type and the image type below, the organisation is asked for again on the
  // second offer instead of the image being refused.
  EXPECT_EQ(Offer(2, 2, 3, false, 1, ODL_PIXEL_INTERLEAVED), ODL_RequestDataOrganisationChange);
  // Run-length data: the basic type asked once, then refused.
  EXPECT_EQ(Offer(2, 2, 3, false, 0, ODL_LINE_INTERLEAVED, ODL_SINGLE_TONE, nullptr, ODL_RLE),
            ODL_RequestDataTypeChange);
  EXPECT_EQ(requested.dataType, ODL_BASIC);
  // A second offer that still has run-length data shows that the producer can't change it, so
  // asking again would not end.
  EXPECT_EQ(Offer(2, 2, 3, false, 1, ODL_LINE_INTERLEAVED, ODL_SINGLE_TONE, nullptr, ODL_RLE), ODL_RefuseImage);
  EXPECT_TRUE(log->Has("Unable to get the correct data type.  Image <test image> skipped."));
  // Indexed images: de-indexing asked once, then refused.
  EXPECT_EQ(Offer(2, 2, 1, false, 0, ODL_LINE_INTERLEAVED, ODL_INDEXED), ODL_RequestImageTypeChange);
  EXPECT_EQ(Offer(2, 2, 1, false, 1, ODL_LINE_INTERLEAVED, ODL_INDEXED), ODL_RefuseImage);
  EXPECT_TRUE(log->Has("Unable to de-index image.  Image <test image> skipped."));
  // The 201st offer of one instance.
  EXPECT_EQ(Offer(2, 2, 3, false, 200), ODL_RefuseImage);
  // Offers count from 0, so request number 200 is the 201st. The limit ends an exchange in which
  // neither side gives way.
  EXPECT_TRUE(log->Has("Too many image requests.  Image <test image> skipped."));
  // An image this small has next to no size on the page; the matrix is checked on the offer,
  // before data is sent.
  const double tiny[6] = {1e-8, 0, 0, 1e-8, 0, 0};
  EXPECT_EQ(Offer(2, 2, 3, false, 0, ODL_LINE_INTERLEAVED, ODL_SINGLE_TONE, tiny), ODL_RefuseImage);
  EXPECT_TRUE(log->Has("Image <test image> has a too extreme small scaling."));
  EXPECT_EQ(Offer(0, 2, 3, false), ODL_RefuseImage);
  EXPECT_TRUE(log->Has("Image <test image> has zero columns/rows."));
  EXPECT_EQ(Offer(2, 2, 1, false, 0, ODL_LINE_INTERLEAVED, ODL_IMAGE_MASK), ODL_RefuseImage);
  EXPECT_TRUE(log->Has("Can not map this kind of image in uncolored image. Image <test image> skipped."));
  // Answers other than acceptance must leave the group untouched, after all the offers above.
  EXPECT_EQ(Raster(), nullptr) << "nothing written";
}

TEST_F(Images, BilevelImagesAreWrittenAsBilevelRasters) {
  // Ten columns in two bytes a row; inverted data flips every bit; a partial tint is refused.
  struct Case {
    const char* what;
    double tint;
    int32_t dataType;
    std::vector<uint8_t> pixels;  // empty: refused
  };
  // A row of ten columns takes (10 + 7) / 8 = 2 bytes, so the low six bits of each second byte are
  // padding. Inversion works on whole bytes and flips the padding too: 0xC0 becomes 0x3F.
  const std::vector<uint8_t> rows = {0xA5, 0xC0, 0x0F, 0x40};
  const Case cases[] = {
      {"basic", 100, ODL_BASIC, {0xA5, 0xC0, 0x0F, 0x40}},
      {"inverted", 100, ODL_BASIC_INVERTED, {0x5A, 0x3F, 0xF0, 0xBF}},
      {"half tint", 50, ODL_BASIC, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    consumer->Reset();
    Colours({{"process", "Black", c.tint}});
    index = {1};
    // Offer() always describes 8-bit samples, so the bilevel tests fill in the mode themselves: 2
    // rows, 10 columns, 1 bit.
    OfferedDataMode offered{2, 10, 1, ODL_ALPHA_NONE, ODL_LINE_INTERLEAVED, c.dataType, index.data()};
    requested = ODL_DefaultRequestedMode(offered);
    const double unit[6] = {1, 0, 0, 1, 0, 0};
    const int32_t answer =
        consumer->ObjectImage(0, "bilevel", ODL_SINGLE_TONE, unit, 1, 0, 0, &offered, &requested, nullptr);
    // A refused image gets no data. A bit can only say full ink or none, which leaves no way to
    // store half a tint.
    if (c.pixels.empty()) {
      EXPECT_EQ(answer, ODL_RefuseImage);
      EXPECT_TRUE(log->Has("Image <bilevel> has 1 bits per sample")) << log->Text();
      continue;
    }
    ASSERT_EQ(answer, ODL_AcceptImageAsIs) << log->Text();
    consumer->Binary(int64_t(rows.size()), rows.data());
    const qxhost::Art* r = Raster();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->raster.bitsPerPixel, 1);
    EXPECT_EQ(r->raster.byteWidth, 2);
    // One process ink is written as a separation, just as with 8-bit data; here the bits stay
    // packed, one per pixel.
    EXPECT_EQ(r->raster.colorSpace, kSeparationColorSpace);
    EXPECT_EQ(r->pixels, c.pixels);
    // The handle is the art object itself, so `r` must not be used after this call.
    sAIArtSuite->DisposeArt(reinterpret_cast<AIArtHandle>(const_cast<qxhost::Art*>(r)));
  }
}

// Several planes of bits at full tint: each bit becomes a byte of its channel (a set bit full
// ink, 255), zero channels for the missing process inks, the spot after them; inverted data flips
// the bytes. A partial tint on any plane is refused.
TEST_F(Images, SeveralBilevelPlanesAreWrittenAtFullTint) {
  // `channelOf` gives the place of each source plane within a pixel. The four process inks come
  // first, which puts magenta at 1 and the spot at 4, and makes five channels for an image of two
  // planes.
  struct Case {
    const char* what;
    std::vector<Ink> inks;
    int32_t dataType;
    ASInt16 space;
    std::vector<int> channelOf;  // host channel of each source plane
    int channels;                // 0: refused
  };
  const Case cases[] = {
      {"cyan and black", {{"process", "Cyan", 100}, {"process", "Black", 100}}, ODL_BASIC, kCMYKColorSpace, {0, 3}, 4},
      {"magenta and a spot, inverted",
       {{"process", "Magenta", 100}, {"VELMORA", "Velmora 185 C", 100}},
       ODL_BASIC_INVERTED,
       kNChannelColorSpace,
       {1, 4},
       5},
      {"black at half tint", {{"process", "Cyan", 100}, {"process", "Black", 50}}, ODL_BASIC, 0, {}, 0},
  };
  // Ten columns, two rows, two bytes a plane row; line-interleaved.
  const std::vector<uint8_t> rows = {0xA5, 0xC0, 0x0F, 0x40, 0x3C, 0x80, 0xF0, 0x00};
  // Finds one source bit: y * 2 + p is the plane row, each plane row is 2 bytes, and the highest
  // bit is the leftmost column. For y = 1, p = 0, x = 8 this is the top bit of rows[5], 0x80, so
  // the result is 1.
  auto bit = [&](uint32_t y, uint32_t p, uint32_t x) { return (rows[(y * 2 + p) * 2 + x / 8] >> (7 - x % 8)) & 1; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    consumer->Reset();
    Colours(c.inks);
    index = {1, 2};
    OfferedDataMode offered{2, 10, 1, ODL_ALPHA_NONE, ODL_LINE_INTERLEAVED, c.dataType, index.data()};
    requested = ODL_DefaultRequestedMode(offered);
    const double unit[6] = {1, 0, 0, 1, 0, 0};
    const int32_t answer =
        consumer->ObjectImage(0, "bits", ODL_SINGLE_TONE, unit, 2, 0, 0, &offered, &requested, nullptr);
    // One plane with a partial tint is enough to refuse the whole image, even though cyan is at
    // 100.
    if (!c.channels) {
      EXPECT_EQ(answer, ODL_RefuseImage);
      EXPECT_TRUE(log->Has("Image <bits> has 1 bits per sample; only 8, or 1 at full tint, can be written."))
          << log->Text();
      EXPECT_EQ(Raster(), nullptr);
      continue;
    }
    ASSERT_EQ(answer, ODL_AcceptImageAsIs) << log->Text();
    consumer->Binary(int64_t(rows.size()), rows.data());
    const qxhost::Art* r = Raster();
    ASSERT_NE(r, nullptr);
    // Bits are widened to bytes here, so a pixel takes 8 bits per channel: 32 for CMYK and 40 with
    // the spot.
    EXPECT_EQ(r->raster.bitsPerPixel, 8 * c.channels);
    EXPECT_EQ(r->raster.colorSpace, c.space);
    const size_t n = size_t(c.channels);
    ASSERT_EQ(r->pixels.size(), 2 * 10 * n);
    const bool inverted = c.dataType == ODL_BASIC_INVERTED;
    for (uint32_t y = 0; y < 2; ++y)
      for (uint32_t x = 0; x < 10; ++x) {
        // Channels without a source plane stay 0 even for inverted data, since the inversion
        // applies to the planes sent and not to the inks added.
        std::vector<uint8_t> want(n, 0);
        // Comparing the bit with `inverted` flips it when needed. Pixel 0,0 has bits 1 and 0:
        // plain cyan and black give {255, 0, 0, 0}, inverted magenta and spot give {0, 0, 0, 0,
        // 255}.
        for (uint32_t p = 0; p < 2; ++p) want[size_t(c.channelOf[p])] = uint8_t((bit(y, p, x) != inverted) ? 255 : 0);
        const std::vector<uint8_t> got(r->pixels.begin() + long((y * 10 + x) * n),
                                       r->pixels.begin() + long((y * 10 + x + 1) * n));
        EXPECT_EQ(got, want) << "pixel " << x << "," << y;
      }
    sAIArtSuite->DisposeArt(reinterpret_cast<AIArtHandle>(const_cast<qxhost::Art*>(r)));
  }
}

// Two planes of the same ink can't both have the one channel of that ink. The producer is asked
// once to merge them, and a second offer in the same form is refused.
TEST_F(Images, TwoPlanesOfOneSpotAskForSimplerColoursOnce) {
  Colours({{"VELMORA", "Velmora 185 C", 100}, {"VELMORA", "Velmora 185 C", 100}});
  EXPECT_EQ(Offer(2, 1, 2, false, 0), ODL_RequestSimplifyColorantsInColors);
  EXPECT_EQ(Offer(2, 1, 2, false, 1), ODL_RefuseImage);
  EXPECT_TRUE(log->Has("Image needs simplification.  Image <test image> skipped."));
}

// With no colour there is nothing to paint, so the alpha is carried by a path whose opacity mask
// holds the raster. The raster sits under `rect->mask`, where Raster() would not find it.
TEST_F(Images, AnAlphaOnlyImageIsTheOpacityMaskOfARectangle) {
  ASSERT_EQ(Offer(2, 1, 0, true), ODL_AcceptImageAsIs) << log->Text();
  const uint8_t row[2] = {255, 64};
  consumer->Binary(2, row);
  ASSERT_EQ(group->children.size(), 1u);
  qxhost::Art* rect = group->children[0];
  EXPECT_EQ(rect->type, kPathArt);
  ASSERT_NE(rect->mask, nullptr);
  ASSERT_EQ(rect->mask->children.size(), 1u);
  const qxhost::Art* r = rect->mask->children[0];
  EXPECT_EQ(r->type, kRasterArt);
  EXPECT_EQ(r->raster.colorSpace, kGrayColorSpace) << "the mask's grey is the alpha";
  EXPECT_EQ(r->pixels, (std::vector<uint8_t>{255, 64}));
}

// A "Mask" plane beside the image's alpha has no host colour space: the image is skipped with its
// message and nothing is written.
TEST_F(Images, AMaskPlaneBesideAlphaSkipsTheImage) {
  Colours({{"$technical", "Mask", 100}});
  const int32_t answer = Offer(2, 1, 1, true);
  const uint8_t rows[4] = {9, 9, 9, 9};
  // The bytes are sent only if the offer was not turned down, so the test holds whether the image
  // is dropped at the offer or at its data. Four bytes are two columns of the mask plane and two
  // of alpha.
  if (answer >= 0) consumer->Binary(4, rows);
  EXPECT_TRUE(log->Has("Failed to correctly determine colorspace for image")) << answer;
  EXPECT_EQ(Raster(), nullptr);
}

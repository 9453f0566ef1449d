// The channel-mapped image stream end to end over raster art of the in-process host: with an
// identity map each raster (grey, CMYK, a spot, CMYK with alpha) comes back into the target
// group with the pixels of its source (a grey raster as the one-channel black it prints as:
// the same ink, 255 less the grey).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "odlpai_test_support.h"
#include "rasterart/trelvo_info.h"
#include "rasterart/trelvo_mapraster.h"
#include "rasterart/trelvo_stream.h"
#include "zrw_suites.h"

namespace {

using Strings = std::vector<std::string>;

// Opens a fresh host document with the suites the stream needs and one spot colour, pure magenta
// in its process equivalent. The tests refer to that spot by its name, so the name here must match
// their quadruples and colorants. The settings let a test make the host fail.
qxhost::Document& Start(const qxhost::HostSettings& settings = {}) {
  qxhost::Document& doc = StartHostDocument(
      settings, {kAIArtSuite, kAIRasterSuite, kAIBlendStyleSuite, kAIPathSuite, kAIPathStyleSuite, kAIGroupSuite,
                 kAIColorSpaceSuite, kAIMaskSuite, kAICustomColorSuite, kAISwatchListSuite, kAIDictionarySuite,
                 kAIArraySuite, kAIEntrySuite, kAIPluginGroupSuite, kAIArtStyleSuite, kAIPlacedSuite, kSPSuitesSuite});
  AICustomColor spot{};
  spot.kind = kCustomFourColor;
  spot.c.f.magenta = 1;
  spot.flags = kCustomSpotColor;
  doc.addCustomColor("Velmora 185 C", spot);
  return doc;
}

// Walks the tree below the group with an explicit stack, masks included, as the new raster may sit
// at some depth inside nested groups. None and several both give null, so a stray second raster
// fails the caller's ASSERT just as a missing one does.
qxhost::Art* OnlyRaster(qxhost::Art& group) {
  std::vector<qxhost::Art*> found;
  std::vector<qxhost::Art*> todo{&group};
  while (!todo.empty()) {
    qxhost::Art* a = todo.back();
    todo.pop_back();
    if (a->type == kRasterArt) found.push_back(a);
    for (auto* c : a->children) todo.push_back(c);
    if (a->mask) todo.push_back(a->mask);
  }
  return found.size() == 1 ? found[0] : nullptr;
}

// One case of the identity test. The bits are those of a whole pixel, alpha included, so CMYK with
// alpha has 40. The names hold four strings for each colour channel, the source pair and then the
// target pair, and alpha gets none. The last field is the colour space expected of the result,
// which differs from the source for grey.
struct Source {
  const char* what;
  ASInt16 space;
  Strings colorants;
  ASInt16 bits;
  Strings names;  // the identity quadruples of its channels
  ASInt16 written;
};

}  // namespace

TEST(TrelvoRoundTrip, AnIdentityMapGivesBackTheSourcePixels) {
  const Source sources[] = {
      {"grey", kGrayColorSpace, {}, 8, {"process", "Black", "process", "Black"}, kSeparationColorSpace},
      {"CMYK",
       kCMYKColorSpace,
       {},
       32,
       {"process", "Cyan", "process", "Cyan", "process", "Magenta", "process", "Magenta", "process", "Yellow",
        "process", "Yellow", "process", "Black", "process", "Black"},
       kCMYKColorSpace},
      {"spot",
       kNChannelColorSpace,
       {"Velmora 185 C"},
       8,
       {"", "Velmora 185 C", "", "Velmora 185 C"},
       kNChannelColorSpace},
      {"grey with alpha",
       ASInt16(kGrayColorSpace | kColorSpaceHasAlpha),
       {},
       16,
       {"process", "Black", "process", "Black"},
       ASInt16(kSeparationColorSpace | kColorSpaceHasAlpha)},
      {"CMYK with alpha",
       ASInt16(kCMYKColorSpace | kColorSpaceHasAlpha),
       {},
       40,
       {"process", "Cyan", "process", "Cyan", "process", "Magenta", "process", "Magenta", "process", "Yellow",
        "process", "Yellow", "process", "Black", "process", "Black"},
       ASInt16(kCMYKColorSpace | kColorSpaceHasAlpha)},
  };
  for (const auto& s : sources) {
    SCOPED_TRACE(s.what);
    // A new document for each source, so that no art or colour of the previous case can be found
    // in this one.
    qxhost::Document& doc = Start();
    AIRasterRecord r{};
    r.bounds = {0, 0, 3, 2};
    r.colorSpace = s.space;
    r.bitsPerPixel = s.bits;
    // Three pixels a row without padding: 3 bytes for 8 bits, 6 for 16, 12 for 32 and 15 for 40.
    // Every case uses whole bytes, so the division is exact.
    r.byteWidth = 3 * s.bits / 8;
    std::vector<uint8_t> pixels(size_t(r.byteWidth) * 2);
    // Wraps at 256, for example 17 + 23 * 11 = 270 is stored as 14. Neighbouring bytes always
    // differ, so a shifted row or swapped channel shows up in the comparison.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(17 + 23 * i);
    const size_t step = size_t(s.bits / 8);
    if (s.space & kColorSpaceHasAlpha)
      for (size_t p = 0; p < 6; ++p) pixels[p * step] = uint8_t(200 + p);  // alpha first
    const AIRealMatrix m{2, 0, 0, 3, 10, 20};
    qxhost::Art& image = doc.addRaster(*doc.layers[0]->group, r, pixels, m);
    image.colorants = s.colorants;
    qxhost::Art& group = doc.addGroup(*doc.layers[0]->group);
    auto* stream = TrelvoImageProducerStreamEmbedded::Create(reinterpret_cast<AIArtHandle>(&image));
    ASSERT_NE(stream, nullptr);
    // One tint for each quadruple: 4 names give 1 tint, 16 names give 4.
    std::vector<double> tints(s.names.size() / 4, 1.0);
    EXPECT_TRUE(stream->Run(reinterpret_cast<AIArtHandle>(&group), s.names, tints, false));
    delete stream;
    qxhost::Art* out = OnlyRaster(group);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->pixels.size(), pixels.size());
    EXPECT_EQ(out->raster.colorSpace, s.written);
    std::vector<uint8_t> want = pixels;
    // The mask drops the alpha flag, so grey with and without alpha both take this branch.
    if ((s.space & 0x0F) == kGrayColorSpace) {
      for (size_t i = 0; i < want.size(); ++i)
        if (!(s.space & kColorSpaceHasAlpha) || i % step != 0) want[i] = uint8_t(255 - want[i]);
      EXPECT_EQ(out->colorants, Strings{"Black"});
    }
    if ((s.space & 0x0F) == kNChannelColorSpace) {
      EXPECT_EQ(out->colorants, s.colorants);
    }
    EXPECT_EQ(out->pixels, want);
    EXPECT_EQ(out->raster.bounds.right, 3);
    EXPECT_EQ(out->raster.bounds.bottom, 2);
    // The two scales and the two offsets are all different numbers, so values written to the wrong
    // place in the matrix would be noticed.
    EXPECT_EQ(out->matrix.a, m.a);
    EXPECT_EQ(out->matrix.d, m.d);
    EXPECT_EQ(out->matrix.tx, m.tx);
    EXPECT_EQ(out->matrix.ty, m.ty);
  }
}

// Magenta mapped to a spot of the document: the new raster has the spot's channel after the
// process ones, holding the old magenta plane pixel for pixel, and magenta itself is empty.
TEST(TrelvoRoundTrip, MagentaMappedToASpotMovesItsPlane) {
  qxhost::Document& doc = Start();
  AIColor spot{};
  spot.kind = kCustomColor;
  // Start has just added the spot, so it is the last custom colour of the document. The swatch
  // carries the same name as the target in the quadruples below.
  spot.c.c.color = reinterpret_cast<AICustomColorHandle>(doc.customColors.back().get());
  spot.c.c.tint = 0;
  doc.addSwatch("Velmora 185 C", spot);
  AIRasterRecord r{};
  r.bounds = {0, 0, 2, 2};
  r.colorSpace = kCMYKColorSpace;
  r.bitsPerPixel = 32;
  r.byteWidth = 8;
  std::vector<uint8_t> pixels(16);
  // Runs from 10 to 235 without wrapping, so all sixteen bytes differ and each plane can be told
  // from the others.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(10 + 15 * i);
  qxhost::Art& image = doc.addRaster(*doc.layers[0]->group, r, pixels, {1, 0, 0, 1, 0, 0});
  qxhost::Art& group = doc.addGroup(*doc.layers[0]->group);
  auto* stream = TrelvoImageProducerStreamEmbedded::Create(reinterpret_cast<AIArtHandle>(&image));
  ASSERT_NE(stream, nullptr);
  const Strings names = {"process", "Cyan",   "process", "Cyan",   "process", "Magenta", "",        "Velmora 185 C",
                         "process", "Yellow", "process", "Yellow", "process", "Black",   "process", "Black"};
  EXPECT_TRUE(stream->Run(reinterpret_cast<AIArtHandle>(&group), names, {1, 1, 1, 1}, false));
  delete stream;
  qxhost::Art* out = OnlyRaster(group);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->raster.colorSpace, kNChannelColorSpace);
  EXPECT_EQ(out->colorants, (Strings{"Cyan", "Magenta", "Yellow", "Black", "Velmora 185 C"}));
  // Four pixels of five channels, 20 bytes. The loop below indexes them, hence the ASSERT.
  ASSERT_EQ(out->pixels.size(), 4u * 5);
  // The first source pixel is 10, 25, 40, 55 and must come out as 10, 0, 40, 55, 25: the 25 of
  // magenta has moved behind black and left a zero in its old place.
  for (size_t p = 0; p < 4; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(out->pixels[p * 5 + 0], pixels[p * 4 + 0]);
    EXPECT_EQ(out->pixels[p * 5 + 1], 0);
    EXPECT_EQ(out->pixels[p * 5 + 2], pixels[p * 4 + 2]);
    EXPECT_EQ(out->pixels[p * 5 + 3], pixels[p * 4 + 3]);
    EXPECT_EQ(out->pixels[p * 5 + 4], pixels[p * 4 + 1]);
  }
}

// A host that fails while the new raster is filled: the mapping ends, what it wrote goes and
// the image keeps its pixels (as an unchanged copy in its place).
TEST(TrelvoRoundTrip, AHostFailingWhileWritingLeavesTheImage) {
  qxhost::HostSettings settings;
  settings.failRasterTilesAfter = 3;  // the second row of four planes fails
  qxhost::Document& doc = Start(settings);
  AIRasterRecord r{};
  r.bounds = {0, 0, 2, 2};
  r.colorSpace = kCMYKColorSpace;
  r.bitsPerPixel = 32;
  r.byteWidth = 8;
  std::vector<uint8_t> pixels(16);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(3 + 11 * i);
  qxhost::Art* layer = doc.layers[0]->group;
  qxhost::Art& image = doc.addRaster(*layer, r, pixels, {1, 0, 0, 1, 0, 0});
  // Apply reaches the stream through this runner, which is set for the whole process and not for
  // one record.
  TrelvoSetStreamRunner(TrelvoRunEmbeddedStream);
  TrelvoInfoImp record(reinterpret_cast<AIArtHandle>(&image));
  // Apply answers 0 here although the host failed while writing; the failure is seen in the art
  // that is left, which the checks below examine.
  EXPECT_EQ(record.Apply(), 0);
  // Taken back before the first ASSERT, which would leave the test early and let the runner leak
  // into later tests.
  TrelvoSetStreamRunner(nullptr);
  // The art is asked of the record again because a copy may have taken the place of the original,
  // so the earlier reference to the image must not be relied on here.
  auto* now = reinterpret_cast<qxhost::Art*>(record.GetArt());
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->type, kRasterArt);
  EXPECT_EQ(now->pixels, pixels);
  size_t rasters = 0;
  std::vector<qxhost::Art*> todo{layer};
  while (!todo.empty()) {
    qxhost::Art* a = todo.back();
    todo.pop_back();
    // Counts living art alone, so a disposed raster that is still listed among the children does
    // not spoil the count.
    if (a->type == kRasterArt && a->alive) ++rasters;
    for (auto* c : a->children) todo.push_back(c);
  }
  EXPECT_EQ(rasters, 1u) << "the partial raster is gone";
}

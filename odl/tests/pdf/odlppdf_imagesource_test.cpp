// The image transforms on their own: the unpacking tables and their truncation, 12-bit pairs,
// Matte removal, the colour-key bitmap, the soft mask as alpha, rows of an inline block that end
// in padding bits, and the order of a built chain, into a consumer that keeps the bytes it gets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "odl/odl_nullclass.h"
#include "odlppdf_imagesource.h"

namespace {

class Bytes : public ODL_TNull {
 public:
  explicit Bytes(ODL_TEnvironment* env) : ODL_TNull(env) {}
  std::vector<std::vector<uint8_t>> blocks, masks;
  void Binary(int64_t length, const void* data) override {
    const auto* p = static_cast<const uint8_t*>(data);
    blocks.emplace_back(p, p + length);
  }
  int32_t BinaryImagePath(int64_t length, const void* data) override {
    const auto* p = static_cast<const uint8_t*>(data);
    masks.emplace_back(p, p + length);
    return 0;
  }
};

class ImageTransforms : public testing::Test {
 protected:
  void SetUp() override {
    env = ODL_ContextAddRef(new ODL_TEnvironment());
    sink = new Bytes(ODL_ContextAddRef(env));
  }
  void TearDown() override {
    ODL_ConsumerRelease(sink);
    ODL_ContextRelease(env);
  }
  // A chain of one transform into the consumer.
  template <class T>
  ImageRef<T> Into(T* t, bool mask = false) {
    ImageRef<ImageTransform_TBase> odl(
        new ImageTransform_TODL(sink, t->InComponents, t->OutComponents, t->Samples, mask));
    t->SetNext(odl.get());
    return ImageRef<T>(t);
  }
  ODL_TEnvironment* env = nullptr;
  Bytes* sink = nullptr;
};

TEST_F(ImageTransforms, DecodeTablesTruncateAsSpecifiedForEveryDepth) {
  const double inverted[2] = {1, 0};
  ImageTransform_TBPS four(1, 1, 16, 4, inverted);
  EXPECT_EQ(four.Tables[0],
            (std::vector<uint8_t>{255, 238, 221, 204, 187, 170, 153, 136, 119, 102, 85, 68, 50, 33, 16, 0}));
  ImageTransform_TBPS straight(1, 1, 16, 4, nullptr);
  EXPECT_EQ(straight.Tables[0][1], 17);
  EXPECT_EQ(straight.Tables[0][14], 238);
  EXPECT_EQ(straight.Tables[0][15], 255);
  ImageTransform_TBPS one(1, 1, 8, 1, nullptr);
  EXPECT_EQ(one.Tables[0], (std::vector<uint8_t>{0, 255}));
  // Values out of 0..1 are clamped; the last entry is Dmax itself.
  const double wide[2] = {-0.5, 1.5};
  ImageTransform_TBPS clamped(1, 1, 4, 2, wide);
  EXPECT_EQ(clamped.Tables[0], (std::vector<uint8_t>{0, 42, 212, 255}));
  // Indices of an Indexed space: decoded, rounded and kept within 0 to hival.
  const double index[2] = {4, -1};
  ImageTransform_TBPS indexed(1, 1, 4, 2, index, 2);
  EXPECT_EQ(indexed.Tables[0], (std::vector<uint8_t>{2, 2, 1, 0}));
}

TEST_F(ImageTransforms, SamplesOfEveryWidthUnpackFromTheMostSignificantBit) {
  struct Case {
    int32_t bits, samples;
    std::vector<uint8_t> in, out;
  };
  const std::vector<Case> cases = {
      {1, 10, {0xA5, 0xC0}, {255, 0, 255, 0, 0, 255, 0, 255, 255, 255}},
      {2, 5, {0x1B, 0xC0}, {0, 85, 170, 255, 255}},
      {4, 3, {0x0F, 0x80}, {0, 255, 136}},
      {8, 3, {1, 2, 3}, {1, 2, 3}},
      // Two 12-bit samples in three bytes: the high nibble of the middle byte goes to the first.
      {12, 3, {0xFF, 0xF0, 0x00, 0x80, 0x00}, {255, 0, 127}},
      {16, 2, {0xFF, 0xFF, 0x80, 0x00}, {255, 127}},
  };
  for (const Case& c : cases) {
    sink->blocks.clear();
    ImageRef<ImageTransform_TBPS> bps = Into(new ImageTransform_TBPS(1, 1, c.samples, c.bits, nullptr));
    bps->Process(c.in.data(), static_cast<int64_t>(c.in.size()), nullptr, 0);
    ASSERT_EQ(sink->blocks.size(), 1u) << c.bits;
    EXPECT_EQ(sink->blocks[0], c.out) << c.bits;
  }
}

TEST_F(ImageTransforms, ShortBlocksReadMissingSamplesAsZero) {
  ImageRef<ImageTransform_TBPS> bps = Into(new ImageTransform_TBPS(3, 3, 4, 8, nullptr));
  const uint8_t two[2] = {9, 8};
  bps->Process(two, 2, nullptr, 0);
  EXPECT_EQ(sink->blocks[0], (std::vector<uint8_t>{9, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ImageTransforms, RowsOfAnInlineBlockSkipTheirPaddingBits) {
  // Three rows of five 1-bit samples, each row padded to a byte.
  const uint8_t rows[3] = {0xF8, 0x08, 0xA8};
  ImageRef<ImageTransform_TBPS> bps = Into(new ImageTransform_TBPS(1, 1, 15, 1, nullptr));
  ImageTransform_SetRowSamples(bps.get(), 5);
  bps->Process(rows, 3, nullptr, 0);
  EXPECT_EQ(sink->blocks[0], (std::vector<uint8_t>{255, 255, 255, 255, 255, 0, 0, 0, 0, 255, 255, 0, 255, 0, 255}));
  // Twelve-bit rows of three samples end on a half byte.
  sink->blocks.clear();
  const uint8_t twelve[10] = {0xFF, 0xF0, 0x00, 0xFF, 0xF0, 0x00, 0x0F, 0xFF, 0x00, 0x00};
  ImageRef<ImageTransform_TBPS> wide = Into(new ImageTransform_TBPS(1, 1, 6, 12, nullptr));
  ImageTransform_SetRowSamples(wide.get(), 3);
  wide->Process(twelve, 10, nullptr, 0);
  EXPECT_EQ(sink->blocks[0], (std::vector<uint8_t>{255, 0, 255, 0, 255, 0}));
}

TEST_F(ImageTransforms, MatteIsTakenOutOfTheColourByTheAlpha) {
  ImageRef<ImageTransform_TMatte> matte = Into(new ImageTransform_TMatte(1, 1, 3, {1.0}));
  const uint8_t colour[3] = {200, 200, 255};
  const uint8_t alpha[3] = {128, 0, 255};
  matte->Process(colour, 3, alpha, 3);
  // (200/255 - 1) / (128/255) + 1 = 0.5703125; a zero alpha makes the colour 0.
  EXPECT_EQ(sink->blocks[0], (std::vector<uint8_t>{145, 0, 255}));
  // A Matte shorter than the components takes 0 for the missing ones.
  sink->blocks.clear();
  ImageRef<ImageTransform_TMatte> shortMatte = Into(new ImageTransform_TMatte(2, 2, 1, {1.0}));
  const uint8_t two[2] = {200, 64};
  const uint8_t half[1] = {128};
  shortMatte->Process(two, 2, half, 1);
  EXPECT_EQ(sink->blocks[0], (std::vector<uint8_t>{145, 127}));
}

TEST_F(ImageTransforms, ColourKeysClearThePixelsInsideTheirRanges) {
  const int32_t zero[2] = {0, 0};
  ImageRef<ImageTransform_TBitmap> key = Into(new ImageTransform_TBitmap(1, 1, 10, 1, zero), true);
  const uint8_t bits[2] = {0xA5, 0xC0};  // 1 0 1 0 0 1 0 1 1 1
  key->Process(bits, 2, nullptr, 0);
  ASSERT_EQ(sink->masks.size(), 1u);
  EXPECT_EQ(sink->masks[0], (std::vector<uint8_t>{0xA5, 0xC0}));
  // RGB pixels: masked only when every component is inside its range.
  sink->masks.clear();
  const int32_t ranges[6] = {10, 20, 0, 255, 5, 5};
  ImageRef<ImageTransform_TBitmap> rgb = Into(new ImageTransform_TBitmap(3, 3, 3, 8, ranges), true);
  const uint8_t pixels[9] = {15, 0, 5, 15, 0, 6, 9, 9, 5};
  rgb->Process(pixels, 9, nullptr, 0);
  EXPECT_EQ(sink->masks[0], (std::vector<uint8_t>{0x60}));
}

TEST_F(ImageTransforms, TheSoftMaskBecomesTheLastByteOfEachPixel) {
  ImageRef<ImageTransform_TCombineSMask> plain = Into(new ImageTransform_TCombineSMask(2, 2, 2, false));
  const uint8_t data[4] = {1, 2, 3, 4};
  const uint8_t mask[2] = {10, 250};
  plain->Process(data, 4, mask, 2);
  EXPECT_EQ(sink->blocks[0], (std::vector<uint8_t>{1, 2, 10, 3, 4, 250}));
  sink->blocks.clear();
  ImageRef<ImageTransform_TCombineSMask> inverted = Into(new ImageTransform_TCombineSMask(2, 2, 2, true));
  inverted->Process(data, 4, mask, 2);
  EXPECT_EQ(sink->blocks[0], (std::vector<uint8_t>{1, 2, 245, 3, 4, 5}));
}

TEST_F(ImageTransforms, ChainsHoldTheTransformsTheirArgumentsAsk) {
  struct Case {
    bool combine;
    int32_t bits;
    bool decode;
    bool matte;
    std::vector<std::string> kinds;
  };
  const double decode[2] = {1, 0};
  const std::vector<double> matteValues = {0.5};
  const std::vector<Case> cases = {
      {false, 8, false, false, {"ODL"}},
      {true, 8, false, true, {"Matte", "CombineSMask", "ODL"}},
      {true, 4, false, true, {"CombineSMask", "ODL"}},  // a Matte only at 8 bits
      {false, 4, true, false, {"BPS", "ODL"}},
      {true, 8, true, true, {"Matte", "BPS", "CombineSMask", "ODL"}},
  };
  for (const Case& c : cases) {
    ImageRef<ImageTransform_TBase> chain(ImageTransform_BuildChain(sink, nullptr, c.combine, false, c.bits,
                                                                   c.decode ? decode : nullptr, 1, 1, 4, false, nullptr,
                                                                   c.matte ? &matteValues : nullptr));
    std::vector<std::string> kinds;
    for (ImageTransform_TBase* t = chain.get(); t; t = t->Next) {
      if (dynamic_cast<ImageTransform_TMatte*>(t)) kinds.push_back("Matte");
      if (dynamic_cast<ImageTransform_TBPS*>(t)) kinds.push_back("BPS");
      if (dynamic_cast<ImageTransform_TCombineSMask*>(t)) kinds.push_back("CombineSMask");
      if (dynamic_cast<ImageTransform_TODL*>(t)) kinds.push_back("ODL");
      EXPECT_EQ(t->RefCount, 1u);  // each held once: by the caller or by the transform before it
    }
    EXPECT_EQ(kinds, c.kinds);
  }
}

}  // namespace

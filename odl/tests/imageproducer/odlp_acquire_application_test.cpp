// The application objects between the producer and its consumer: the process-plane search,
// the transparency-group form of the process part and the spot passes of the two splitting
// applications, driven the way the producer drives them (offers with a request counter and an
// instance number, the instance protocol), and the choice by APPLICATION on real files.
#include <gtest/gtest.h>

#include "acquire_test_support.h"

using namespace acqtest;

namespace {

// A consumer with the colorants of a CMYK image with one spot plane and alpha: colours 1..5
// are colorants 1..5 (the producer's definition), the alpha plane has no colour.
struct Stage {
  Stage() {
    // The producer makes the consumer keep the colorant definitions the splitting reads.
    const int32_t all = 8191;
    rig.consumer->Option("REGISTER_CC", &all, ODL_TYPE_INT);
    const char* kinds[] = {"process", "process", "process", "process", "pantone"};
    const char* names[] = {"Cyan", "Magenta", "Yellow", "Black", "185 C"};
    for (int i = 0; i < 5; ++i) {
      const ColorantAttributes a{100, 0};
      rig.consumer->DefColorant(i + 1, kinds[i], names[i], &a);
      const int32_t c[2] = {i + 1, 0};
      const double v[2] = {100, 0};
      rig.consumer->SetColor(i + 1, c, v);
    }
    rig.trace->clear();
    offered = OfferedDataMode{10, 20, 8, ODL_ALPHA_NORMAL, ODL_PIXEL_INTERLEAVED, ODL_BASIC, colours};
  }
  // One instance as the producer offers it: requests until an answer of -1 or more; a request
  // for alpha changes the offer.
  int32_t Instance(Application_TBase& app, uint32_t instance, bool& another) {
    for (uint32_t r = 0; r < 10; ++r) {
      RequestedDataMode q = ODL_DefaultRequestedMode(offered);
      q.anotherInstance = 0;
      const uint32_t planes = offered.alpha != ODL_ALPHA_NONE ? 6 : 5;
      const int32_t a = app.OfferImage(rig.consumer, 0, "image", ODL_SINGLE_TONE, kMatrix, planes, r, instance,
                                       &offered, &q, nullptr);
      if (a == ODL_RequestAlphaPlaneChange && q.alpha == ODL_ALPHA_NONE) {
        offered.alpha = ODL_ALPHA_NONE;
        continue;
      }
      if (a >= ODL_RefuseImage) {
        another = q.anotherInstance != 0;
        if (a >= 0) app.EndImage(rig.consumer);
        offered.alpha = ODL_ALPHA_NORMAL;
        return a;
      }
    }
    return -100;
  }
  std::vector<std::string> Trace() const { return *rig.trace; }

  static constexpr double kMatrix[6] = {2, 0, 0, 2, 0, 0};
  uint32_t colours[5] = {1, 2, 3, 4, 5};
  OfferedDataMode offered{};
  Rig rig;
};

TEST(Applications, ProcessPlanesOfTheConsumersColours) {
  Stage stage;
  std::vector<uint32_t> map;
  std::vector<Application_TPlaneColorant> colorants;
  EXPECT_EQ(Application_FindProcessPlanes(stage.rig.consumer, 6, stage.offered, map, colorants), 5u);
  EXPECT_EQ(map, (std::vector<uint32_t>{1, 2, 3, 4, 0, 5}));
  EXPECT_EQ(colorants[4].kind, "pantone");
  // A colour number above the consumer's table is never split.
  uint32_t big[5] = {1, 2, 3, 4, 65};
  OfferedDataMode o = stage.offered;
  o.colorIndex = big;
  EXPECT_EQ(Application_FindProcessPlanes(stage.rig.consumer, 6, o, map, colorants), 6u);
  // Red, green and blue with one spot: positions 1, 2, 3 and the alpha 4.
  Rig rgb;
  const int32_t all = 8191;
  rgb.consumer->Option("REGISTER_CC", &all, ODL_TYPE_INT);
  const char* names[] = {"Red", "Green", "Blue"};
  for (int i = 0; i < 3; ++i) rgb.consumer->DefColorant(i + 1, "$display", names[i], nullptr);
  rgb.consumer->DefColorant(4, "pantone", "300 C", nullptr);
  for (int i = 1; i <= 4; ++i) {
    const int32_t c[2] = {i, 0};
    const double v[2] = {100, 0};
    rgb.consumer->SetColor(i, c, v);
  }
  uint32_t four[4] = {1, 2, 3, 4};
  OfferedDataMode r{1, 1, 8, ODL_ALPHA_NORMAL, ODL_PIXEL_INTERLEAVED, ODL_BASIC, four};
  EXPECT_EQ(Application_FindProcessPlanes(rgb.consumer, 5, r, map, colorants), 4u);
  EXPECT_EQ(map, (std::vector<uint32_t>{1, 2, 3, 0, 4}));
}

TEST(Applications, Cs3DrawsTheProcessPartWithAlphaAndThenTheSpotWithMultiply) {
  Stage stage;
  Application_TSplitInProcessTBAndSpotCS3 app;
  bool another = false;
  EXPECT_EQ(stage.Instance(app, 0, another), 0);
  EXPECT_TRUE(another);  // the spot pass follows
  EXPECT_TRUE(app.Split());
  EXPECT_EQ(stage.Instance(app, 1, another), 0);
  EXPECT_FALSE(another);
  const std::vector<std::string> want = {
      "Xfrm",
      "GblDefProc odlduoform",
      "  DefColorant 63 $technical None",
      "  DefColorant 1 process Cyan attrs",
      "  SetColor 1 1:100",
      "  DefColorant 2 process Magenta attrs",
      "  SetColor 2 2:100",
      "  DefColorant 3 process Yellow attrs",
      "  SetColor 3 3:100",
      "  DefColorant 4 process Black attrs",
      "  SetColor 4 4:100",
      "  SetColor 5 63:100",
      "  ObjectImage 0/0 planes 6 alpha 1",
      "  EndObject",
      "  BlendMode 1",
      "  DefColorant 63 $technical None",
      "  SetColor 1 63:100",
      "  SetColor 2 63:100",
      "  SetColor 3 63:100",
      "  SetColor 4 63:100",
      "  DefColorant 5 pantone 185 C attrs",
      "  SetColor 5 5:100",
      "  ObjectImage 0/0 planes 5 alpha 0",
      "  EndObject",
      "  EndGblDefProc 1",
      "ExecProc 1",
      "FlushProc 1",
  };
  EXPECT_EQ(stage.Trace(), want);
}

TEST(Applications, Cs502DrawsEachSpotThroughASoftMask) {
  Stage stage;
  Application_TSplitInProcessTBAndSpotCS502 app;
  bool another = false;
  EXPECT_EQ(stage.Instance(app, 0, another), 0);
  EXPECT_TRUE(another);
  EXPECT_EQ(app.SpotPlanes(), 1u);
  EXPECT_EQ(stage.Instance(app, 1, another), 0);
  EXPECT_FALSE(another);
  const std::vector<std::string> t = stage.Trace();
  auto has = [&](const std::string& s) { return std::find(t.begin(), t.end(), s) != t.end(); };
  EXPECT_TRUE(has("GblDefProc odlduoform"));
  EXPECT_TRUE(has("GblDefProc odlduosoftmask"));
  EXPECT_TRUE(has("  DefColorant 64 process Black"));
  EXPECT_TRUE(has("  SetColor 5 64:100"));
  EXPECT_TRUE(has("SMask"));
  EXPECT_TRUE(has("DefColorant 1 pantone 185 C attrs"));
  EXPECT_TRUE(has("Render 2"));
  EXPECT_TRUE(has("SMask none"));
  // The soft mask is finished before the form: flushed as 2, then the form executed as 1.
  const auto flushMask = std::find(t.begin(), t.end(), "FlushProc 2");
  const auto execForm = std::find(t.begin(), t.end(), "ExecProc 1");
  EXPECT_NE(flushMask, t.end());
  EXPECT_NE(execForm, t.end());
  EXPECT_LT(flushMask, execForm);
  EXPECT_EQ(t.back(), "FlushProc 1");
}

TEST(Applications, ImagesWithoutSpotsOrOfOtherTypesArePassedOn) {
  Stage stage;
  Application_TSplitInProcessTBAndSpotCS3 app;
  RequestedDataMode q = ODL_DefaultRequestedMode(stage.offered);
  // Indexed and mask images are never split.
  EXPECT_EQ(
      app.OfferImage(stage.rig.consumer, 0, "i", ODL_INDEXED, Stage::kMatrix, 6, 0, 0, &stage.offered, &q, nullptr), 0);
  EXPECT_FALSE(app.Split());
  app.EndImage(stage.rig.consumer);
  // Process planes with alpha and no spot: passed on as they are.
  uint32_t four[4] = {1, 2, 3, 4};
  OfferedDataMode cmyka{10, 20, 8, ODL_ALPHA_NORMAL, ODL_PIXEL_INTERLEAVED, ODL_BASIC, four};
  EXPECT_EQ(app.OfferImage(stage.rig.consumer, 0, "i", ODL_SINGLE_TONE, Stage::kMatrix, 5, 0, 0, &cmyka, &q, nullptr),
            0);
  EXPECT_FALSE(app.Split());
  app.EndImage(stage.rig.consumer);
  EXPECT_EQ(stage.Trace(), (std::vector<std::string>{"ObjectImage 0/0 planes 6 alpha 1", "EndObject",
                                                     "ObjectImage 0/0 planes 5 alpha 1", "EndObject"}));
  // More than 200 requests in one instance are refused.
  EXPECT_EQ(app.OfferImage(stage.rig.consumer, 0, "i", ODL_SINGLE_TONE, Stage::kMatrix, 5, 201, 0, &cmyka, &q, nullptr),
            ODL_RefuseImage);
}

TEST(Applications, TheStripChoiceAsksTiffAlphaToBeDroppedFirst) {
  StartModules();
  const std::string path = TempPath("app_rgba.tif");
  TiffSpec s;
  s.spp = 4;
  s.photometric = PHOTOMETRIC_RGB;
  s.extraAlpha = 1;
  ASSERT_TRUE(WriteSpecTiff(path, s));
  Rig rig;
  rig.SetText("FILE", path);
  rig.Set("APPLICATION", 2);
  rig.Run();
  ASSERT_NE(dynamic_cast<Application_TSplitInProcessTBAndSpotCS3*>(rig.producer->Application()), nullptr);
  EXPECT_TRUE(static_cast<Application_TSplitInProcessTBAndSpotCS3*>(rig.producer->Application())->Strip());
  ASSERT_EQ(rig.consumer->images.size(), 1u) << rig.text;
  EXPECT_EQ(rig.consumer->images[0].planes, 3u);
  EXPECT_EQ(rig.consumer->images[0].offered.alpha, ODL_ALPHA_NONE);
  // APPLICATION 4 on the same file keeps the alpha (no spot to split) and replaces the object.
  rig.Set("APPLICATION", 4);
  rig.Run();
  EXPECT_NE(dynamic_cast<Application_TSplitInProcessTBAndSpotCS502*>(rig.producer->Application()), nullptr);
  ASSERT_EQ(rig.consumer->images.size(), 2u);
  EXPECT_EQ(rig.consumer->images[1].planes, 4u);
  // APPLICATION 8: no object of its own, the image passes on unchanged.
  rig.Set("APPLICATION", 8);
  rig.Run();
  EXPECT_EQ(rig.producer->Application(), nullptr);
  ASSERT_EQ(rig.consumer->images.size(), 3u);
  EXPECT_EQ(rig.consumer->images[2].data, rig.consumer->images[1].data);
}

}  // namespace

namespace {

TEST(Applications, RowsOfASplitImageGoToTheForm) {
  Stage stage;
  Application_TSplitInProcessTBAndSpotCS3 app;
  RequestedDataMode q = ODL_DefaultRequestedMode(stage.offered);
  ASSERT_EQ(
      app.OfferImage(stage.rig.consumer, 0, "i", ODL_SINGLE_TONE, Stage::kMatrix, 6, 0, 0, &stage.offered, &q, nullptr),
      0);
  ASSERT_EQ(stage.rig.consumer->children.size(), 1u);
  EXPECT_EQ(app.DataTarget(stage.rig.consumer), stage.rig.consumer->children[0]);
  app.EndImage(stage.rig.consumer);
  Application_TPassOn on;
  EXPECT_EQ(on.DataTarget(stage.rig.consumer), stage.rig.consumer);
}

}  // namespace

namespace {

// A CMYK TIFF with two spot channels and alpha, split by the CS3 application: the process part
// with alpha and then one pass per spot, all inside one transparency-group form.
TEST(Applications, ARealImageWithSpotsAndAlphaIsSplitInAForm) {
  StartModules();
  const std::string path = TempPath("app_cmyk_spots_alpha.tif");
  TiffSpec s;
  s.spp = 7;
  s.photometric = PHOTOMETRIC_SEPARATED;
  s.extraAlpha = 1;
  static const char kInks[] = "Cyan\0Magenta\0Yellow\0Black\0Spot A\0Spot B\0";
  s.inkNames.assign(kInks, sizeof kInks - 1);
  ASSERT_TRUE(WriteSpecTiff(path, s));
  Rig rig;
  rig.SetText("FILE", path);
  rig.Set("APPLICATION", 2);
  rig.Run();
  std::vector<std::string> images;
  bool form = false;
  for (const std::string& t : *rig.trace) {
    form = form || t == "GblDefProc odlduoform";
    if (t.find("ObjectImage") != std::string::npos) images.push_back(t);
  }
  EXPECT_TRUE(form) << rig.text;
  EXPECT_EQ(images,
            (std::vector<std::string>{"  ObjectImage 0/0 planes 6 alpha 0", "  ObjectImage 0/0 planes 6 alpha 0"}));
  ASSERT_EQ(rig.consumer->children.size(), 1u);
  const std::vector<SeenImage>& drawn = rig.consumer->children[0]->images;
  ASSERT_EQ(drawn.size(), 2u);
  // The spot pass is drawn over the process part with the form's blend or overprint set first.
  const std::vector<std::string>& t = *rig.trace;
  const auto second = std::find(t.begin(), t.end(), "  EndObject");
  ASSERT_NE(second, t.end());
  const auto blend =
      std::find_if(second, t.end(), [](const std::string& x) { return x == "  BlendMode 1" || x == "  OverPrint 1"; });
  EXPECT_NE(blend, t.end());
  EXPECT_LT(blend - t.begin(), std::find(second + 1, t.end(), "  ObjectImage 0/0 planes 6 alpha 0") - t.begin());
  // Both passes carry the rows as read: the process part and the spot part are the same samples.
  EXPECT_FALSE(drawn[0].data.empty());
  EXPECT_EQ(drawn[0].data, drawn[1].data);
}

}  // namespace

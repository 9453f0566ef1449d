// Conversion of inks in an object's appearance: process colours split into their
// rest and an overprinting spot field, gradients converted through a copy with a companion spot
// gradient, skip keys and colours inside dictionaries.
#include <algorithm>
#include <cmath>
#include <string>

#include <set>

#include "BaseInks.h"
#include "ZRInkConversion.h"
#include "ZRInkSuiteImp.h"
#include "ink_fixture.h"
#include "outside_suites_double.h"
#include "OutsideSuites.h"
#include "zrw_colors.h"

namespace {

class ArtConvert : public InkDocument {
 protected:
  void SetUp() override {
    InkDocument::SetUp();
    ZRW_AISuiteManager& m = ZRW_AISuiteManager::Instance();  // and the art-set suite
    m.ReleaseAll();
    m.SetBasicSuite(qxhost::Host::instance().basicSuite());
    m.Require(kAIArtSetSuite);
    m.AcquireAll();
    doubles::Install();
    ForgetOutsideSuites();
    doubles::Messages().clear();
    target = Spot("Target");
    doc->addSwatch("Target", target);
    targetInk.SetName("Target");
    targetInk.SetColor(target);
    cyan.SetName("Process Cyan");
    cyan.SetColor(ZRUnitProcessColor(0));
    black.SetName("Process Black");
    black.SetColor(ZRUnitProcessColor(3));
  }
  void TearDown() override {
    ForgetOutsideSuites();
    InkDocument::TearDown();
  }
  // The art's paint fields as the style parser gives them.
  static std::vector<qxhost::PaintField> Fields(const qxhost::Art& a) {
    if (!a.paintFields.empty()) return a.paintFields;
    std::vector<qxhost::PaintField> out;
    if (a.style.fillPaint) out.push_back({true, a.style.fill, {}, a.style.evenodd != 0});
    if (a.style.strokePaint) out.push_back({false, {}, a.style.stroke, false});
    return out;
  }
  void Convert(qxhost::Art& a, ZRBaseInk& source, ZRBaseInk* to, ASInt32 depth = 3) {
    ZR_InkConversion conv(&ref, {&source}, to, depth);
    AIArtSet set = nullptr;
    sAIArtSetSuite->NewArtSet(&set);
    sAIArtSetSuite->AddArtToArtSet(set, H(&a));
    conv.ConvertArtSet(set, to == nullptr);
    sAIArtSetSuite->DisposeArtSet(&set);
  }
  bool Posted(const std::string& title) {
    for (const auto& m : doubles::Messages())
      if (m.title == title) return true;
    return false;
  }
  AIColor target{};
  ZRBaseInk targetInk, cyan, black;
  ZRInkRecordList ref;
};

TEST_F(ArtConvert, ProcessToSpotSplitsWhatItCannotReplace) {
  struct Case {
    const char* what;
    AIColor fill;
    ZRBaseInk* source;
    size_t fields;    // paint fields afterwards
    double spotTint;  // of the spot fill ahead of the process fill (or of the only fill)
    AIColor rest;     // the process fill that stays (when there are two fields)
  };
  AIColor grey{};
  grey.kind = kGrayColor;
  grey.c.g.gray = 0.7;
  const Case cases[] = {
      {"C 40 M 30: M 30 and the spot at 40 %", Cmyk(0.4, 0.3, 0, 0), &cyan, 2, 0.6, Cmyk(0, 0.3, 0, 0)},
      {"C 0.1 % M 30: below 0.2 % no spot field", Cmyk(0.001, 0.3, 0, 0), &cyan, 1, -1, Cmyk(0, 0.3, 0, 0)},
      {"C 40 alone becomes the spot", Cmyk(0.4, 0, 0, 0), &cyan, 1, 0.6, AIColor{}},
      {"grey never holds the source alone: it is split", grey, &black, 2, 0.3, Cmyk(0, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    qxhost::Art& a = Path(nullptr, &c.fill, nullptr);
    Convert(a, *c.source, &targetInk);
    std::vector<qxhost::PaintField> f = Fields(a);
    ASSERT_EQ(f.size(), c.fields) << c.what;
    if (c.spotTint >= 0) {
      ASSERT_EQ(f[0].fillStyle.color.kind, kCustomColor) << c.what;
      EXPECT_EQ(f[0].fillStyle.color.c.c.color, target.c.c.color) << c.what;
      EXPECT_NEAR(f[0].fillStyle.color.c.c.tint, c.spotTint, 1e-6) << c.what;
      if (c.fields == 2) {
        EXPECT_TRUE(f[0].fillStyle.overprint) << c.what;
      }
    }
    if (c.rest.kind == kFourColor) {
      const AIColor& r = f.back().fillStyle.color;
      ASSERT_EQ(r.kind, kFourColor) << c.what;
      EXPECT_NEAR(r.c.f.cyan, c.rest.c.f.cyan, 1e-9) << c.what;
      EXPECT_NEAR(r.c.f.magenta, c.rest.c.f.magenta, 1e-9) << c.what;
      EXPECT_NEAR(r.c.f.black, c.rest.c.f.black, 1e-9) << c.what;
      EXPECT_FALSE(f.back().fillStyle.overprint) << c.what;
    }
  }
}

// The objects of an art set are walked with everything inside them, guides left out.
TEST_F(ArtConvert, AnArtSetIsWalkedWithoutItsGuides) {
  qxhost::Art& group = doc->addGroup(*layer->group);
  const AIColor c40 = Cmyk(0.4, 0, 0, 0);
  qxhost::Art& guide = Path(&group, &c40, nullptr);
  guide.guide = true;
  qxhost::Art& inside = Path(&group, &c40, nullptr);
  Convert(group, cyan, &targetInk);
  EXPECT_EQ(inside.style.fill.color.kind, kCustomColor) << "the path inside the group is converted";
  EXPECT_EQ(guide.style.fill.color.kind, kFourColor) << "the guide keeps its colour";
  EXPECT_EQ(guide.style.fill.color.c.f.cyan, 0.4);
}

// A placed file whose image is greyscale ends its appearance step like a greyscale raster image:
// in the full remapping scope, where the image itself is reported, the step reports it again.
TEST_F(ArtConvert, AGreyscalePlacedImageIsReportedByItsAppearanceStep) {
  auto placedGrey = [&](qxhost::Art& parent) -> qxhost::Art& {
    qxhost::Art& placed = doc->addPlaced(parent, "/tmp/grey.tif", AIRealRect{0, 10, 10, 0});
    AIRasterRecord rec{};
    rec.colorSpace = kGrayColorSpace;
    rec.bitsPerPixel = 8;
    rec.bounds = {0, 0, 1, 1};
    rec.byteWidth = 1;
    qxhost::Art* contents = nullptr;
    EXPECT_EQ(doc->setPlacedContent(&placed, &contents), kNoErr);
    qxhost::Art& raster = doc->addRaster(*contents, rec, {128}, AIRealMatrix{1, 0, 0, 1, 0, 0});
    raster.style.fillPaint = true;  // a colourised image: its colour is its fill
    raster.style.fill.color = Cmyk(0.4, 0, 0, 0);
    return placed;
  };
  qxhost::Art& placed = placedGrey(*layer->group);
  doubles::Messages().clear();
  ZR_InkConversion conv(&ref, {&cyan}, &targetInk, 7);
  conv.ConvertArtStyle(H(&placed), 0);
  EXPECT_TRUE(Posted("One or more images were skipped during the remapping process."));
}

TEST_F(ArtConvert, OnlyTheFirstOfTwoFillsThatNeedASplitGetsASpotField) {
  qxhost::Art& a = Path(nullptr, nullptr, nullptr);
  qxhost::PaintField one{true, {Cmyk(0.4, 0.3, 0, 0), false}, {}, false};
  qxhost::PaintField two{true, {Cmyk(0.2, 0, 0.5, 0), false}, {}, false};
  a.paintFields = {one, two};
  a.style.fillPaint = true;
  a.style.fill = two.fillStyle;
  Convert(a, cyan, &targetInk);
  std::vector<qxhost::PaintField> f = Fields(a);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].fillStyle.color.kind, kCustomColor);
  EXPECT_NEAR(f[0].fillStyle.color.c.c.tint, 0.6, 1e-6);
  EXPECT_EQ(f[1].fillStyle.color.c.f.magenta, 0.3);
  EXPECT_EQ(f[2].fillStyle.color.c.f.cyan, 0);  // lost its cyan with no spot field of its own
  EXPECT_EQ(f[2].fillStyle.color.c.f.yellow, 0.5);
}

// Symbols, foreign art and legacy text cannot be converted: one alert for the conversion, none
// for a quiet one.
TEST_F(ArtConvert, ArtThatCannotBeConvertedIsAlertedOnce) {
  qxhost::HostSettings interactive;
  interactive.interactionLevel = 1;
  qxhost::Host::instance().configure(interactive);
  qxhost::Art* symbol = nullptr;
  qxhost::Art* foreign = nullptr;
  ASSERT_EQ(doc->newArt(kSymbolArt, kPlaceInsideOnBottom, layer->group, &symbol), kNoErr);
  ASSERT_EQ(doc->newArt(kForeignArt, kPlaceInsideOnBottom, layer->group, &foreign), kNoErr);
  const size_t before = qxhost::Host::instance().alerts().size();
  AIArtSet set = nullptr;
  sAIArtSetSuite->NewArtSet(&set);
  sAIArtSetSuite->AddArtToArtSet(set, H(symbol));
  sAIArtSetSuite->AddArtToArtSet(set, H(foreign));
  {
    ZR_InkConversion quiet(&ref, {&cyan}, &targetInk, 3);
    quiet.SetQuiet(true);
    quiet.ConvertArtSet(set, false);
  }
  EXPECT_EQ(qxhost::Host::instance().alerts().size(), before);
  {
    ZR_InkConversion loud(&ref, {&cyan}, &targetInk, 3);
    loud.ConvertArtSet(set, false);
  }
  const auto& shown = qxhost::Host::instance().alerts();
  ASSERT_EQ(shown.size(), before + 1);
  EXPECT_NE(shown.back().find("Cannot convert inks in symbol art."), std::string::npos);
  {
    // The walk of the whole document starts with its alerts cleared.
    ZR_InkConversion document(&ref, {&cyan}, &targetInk, 3);
    document.SetQuiet(true);
    document.ConvertDocument(false);
  }
  EXPECT_EQ(qxhost::Host::instance().alerts().size(), before + 2);
  sAIArtSetSuite->DisposeArtSet(&set);
  qxhost::Host::instance().configure(qxhost::HostSettings{});
}

TEST_F(ArtConvert, SkipKeysOfTheObjectAndItsParents) {
  AIColor gold = Spot("Gold");
  ZRBaseInk goldInk;
  goldInk.SetName("Gold");
  goldInk.SetColor(gold);
  qxhost::Art& group = doc->addGroup(*layer->group);
  qxhost::Art& a = Path(&group, &gold, &gold);
  AIDictionaryRef d = nullptr;
  ASSERT_EQ(sAIArtSuite->GetDictionary(H(&group), &d), kNoErr);
  sAIDictionarySuite->SetBooleanEntry(d, sAIDictionarySuite->Key("VB_InkMan_Skip_ArtFills_For_Ink_Conversion"), true);
  Convert(a, goldInk, &targetInk);
  EXPECT_EQ(a.style.fill.color.c.c.color, gold.c.c.color);      // fills skipped by the group
  EXPECT_EQ(a.style.stroke.color.c.c.color, target.c.c.color);  // strokes converted
  // Skip-art on the object itself: nothing of it changes, whatever its parents say.
  qxhost::Art& b = Path(&group, &gold, &gold);
  AIDictionaryRef bd = nullptr;
  ASSERT_EQ(sAIArtSuite->GetDictionary(H(&b), &bd), kNoErr);
  sAIDictionarySuite->SetBooleanEntry(bd, sAIDictionarySuite->Key("VB_InkMan_Skip_Art_For_Ink_Conversion"), true);
  Convert(b, goldInk, &targetInk);
  EXPECT_EQ(b.style.stroke.color.c.c.color, gold.c.c.color);
  sAIDictionarySuite->Release(d);
  sAIDictionarySuite->Release(bd);
}

TEST_F(ArtConvert, AGradientIsCopiedAndGetsACompanionSpotGradient) {
  AIColor white{};
  white.kind = kGrayColor;
  qxhost::Gradient& g = doc->addGradient(
      "Ramp", kLinearGradient, {AIGradientStop{50, 0, Cmyk(1, 0.5, 0, 0), 1}, AIGradientStop{50, 100, white, 1}});
  AIColor paint{};
  paint.kind = kGradient;
  paint.c.b.gradient = reinterpret_cast<AIGradientHandle>(&g);
  paint.c.b.gradientLength = 10;
  paint.c.b.matrix = {1, 0, 0, 1, 0, 0};
  qxhost::Art& a = Path(nullptr, &paint, nullptr);
  Convert(a, cyan, &targetInk);
  std::vector<qxhost::PaintField> f = Fields(a);
  ASSERT_EQ(f.size(), 2u);
  // The shared gradient stays; the fill has a copy whose first stop lost its cyan.
  EXPECT_EQ(g.stops[0].color.c.f.cyan, 1);
  auto* copy = reinterpret_cast<qxhost::Gradient*>(f[0].fillStyle.color.c.b.gradient);
  ASSERT_NE(copy, &g);
  EXPECT_EQ(copy->stops[0].color.c.f.cyan, 0);
  EXPECT_EQ(copy->stops[0].color.c.f.magenta, 0.5);
  EXPECT_TRUE(f[0].fillStyle.overprint);
  // The companion after it: the spot at full strength at the first stop, none at the second.
  ASSERT_EQ(f[1].fillStyle.color.kind, kGradient);
  auto* spot = reinterpret_cast<qxhost::Gradient*>(f[1].fillStyle.color.c.b.gradient);
  ASSERT_EQ(spot->stops.size(), 2u);
  EXPECT_EQ(spot->stops[0].color.c.c.color, target.c.c.color);
  EXPECT_NEAR(spot->stops[0].color.c.c.tint, 0, 1e-9);
  EXPECT_NEAR(spot->stops[1].color.c.c.tint, 1, 1e-9);
  EXPECT_EQ(f[1].fillStyle.color.c.b.gradientLength, 10);
  EXPECT_TRUE(Posted("The ink conversion in art's gradient is risky."));
}

TEST_F(ArtConvert, ColoursInADictionary) {
  AIColor gold = Spot("Gold");
  ZRBaseInk goldInk;
  goldInk.SetName("Gold");
  goldInk.SetColor(gold);
  AIDictionaryRef d = nullptr;
  ASSERT_EQ(sAIDictionarySuite->CreateDictionary(&d), kNoErr);
  AIFillStyle fs{};
  fs.color = gold;
  AIEntryRef e = sAIEntrySuite->FromFillStyle(&fs);
  sAIDictionarySuite->Set(d, sAIDictionarySuite->Key("color"), e);
  sAIEntrySuite->Release(e);
  {
    ZR_InkConversion conv(&ref, {&goldInk}, &targetInk, 3);
    EXPECT_TRUE(conv.ConvertDictionaryColors(nullptr, d, 0));
    AIEntryRef got = nullptr;
    ASSERT_EQ(sAIDictionarySuite->Get(d, sAIDictionarySuite->Key("color"), &got), kNoErr);
    AIFillStyle out{};
    sAIEntrySuite->ToFillStyle(got, &out);
    sAIEntrySuite->Release(got);
    EXPECT_EQ(out.color.c.c.color, target.c.c.color);
  }
  // A drop shadow of C 40 M 30: the effect cannot take the spot; it is left and reported.
  fs.color = Cmyk(0.4, 0.3, 0, 0);
  e = sAIEntrySuite->FromFillStyle(&fs);
  sAIDictionarySuite->Set(d, sAIDictionarySuite->Key("color"), e);
  sAIEntrySuite->Release(e);
  ZR_InkConversion conv(&ref, {&cyan}, &targetInk, 3);
  EXPECT_FALSE(conv.ConvertDictionaryColors(nullptr, d, 0));
  EXPECT_TRUE(conv.ComplexEffects());
  AIEntryRef got = nullptr;
  ASSERT_EQ(sAIDictionarySuite->Get(d, sAIDictionarySuite->Key("color"), &got), kNoErr);
  AIFillStyle out{};
  sAIEntrySuite->ToFillStyle(got, &out);
  sAIEntrySuite->Release(got);
  EXPECT_EQ(out.color.c.f.cyan, 0.4);
  sAIDictionarySuite->Release(d);
}

TEST_F(ArtConvert, AMeshChangesOnlyWhenEveryVertexCanTakeTheSpot) {
  qxhost::Art& shared = doc->addMesh(*layer->group, {Cmyk(0.4, 0, 0, 0), Cmyk(0.4, 0.3, 0, 0)});
  Convert(shared, cyan, &targetInk);
  EXPECT_TRUE(Posted("Ink conversion didn't proceed in mesh object."));
  EXPECT_EQ(shared.meshColors[0].kind, kFourColor);  // no vertex changed
  EXPECT_EQ(shared.meshColors[1].c.f.cyan, 0.4);
  doubles::Messages().clear();
  qxhost::Art& alone = doc->addMesh(*layer->group, {Cmyk(0.4, 0, 0, 0), Cmyk(0, 0, 0, 0.5)});
  Convert(alone, cyan, &targetInk);
  EXPECT_FALSE(Posted("Ink conversion didn't proceed in mesh object."));
  ASSERT_EQ(alone.meshColors[0].kind, kCustomColor);
  EXPECT_NEAR(alone.meshColors[0].c.c.tint, 0.6, 1e-6);
  EXPECT_EQ(alone.meshColors[1].c.f.black, 0.5);
  // A global process colour C 40 M 30 at a vertex holds another process ink as well.
  doubles::Messages().clear();
  const AIColor global = Spot("Global C40 M30", 0, false);
  AICustomColor def{};
  def.kind = kCustomFourColor;
  def.c.f = {0.4, 0.3, 0, 0};
  ASSERT_EQ(sAICustomColorSuite->SetCustomColor(global.c.c.color, &def), kNoErr);
  qxhost::Art& process = doc->addMesh(*layer->group, {Cmyk(0.4, 0, 0, 0), global});
  Convert(process, cyan, &targetInk);
  EXPECT_TRUE(Posted("Ink conversion didn't proceed in mesh object."));
  EXPECT_EQ(process.meshColors[0].kind, kFourColor);  // no vertex changed
  EXPECT_EQ(process.meshColors[1].kind, kCustomColor);
}

// The message centre takes the registered client's id with every post; the conversion's group
// is the client's open group, not an id to post under.
TEST_F(ArtConvert, MessagesArePostedUnderTheRegisteredClient) {
  qxhost::Art& mesh = doc->addMesh(*layer->group, {Cmyk(0.4, 0.3, 0, 0)});
  Convert(mesh, cyan, &targetInk);
  ASSERT_TRUE(Posted("Ink conversion didn't proceed in mesh object."));
  for (const auto& m : doubles::Messages()) {
    EXPECT_EQ(m.client, 7) << m.title;
    EXPECT_EQ(m.level, 4) << m.title;
  }
}

// An art set the host does not know gives the host's error; a set it knows, 0; no set at all
// is nothing to convert.
TEST_F(ArtConvert, AnArtSetConversionReturnsTheHostsResult) {
  ZR_InkConversion conv(&ref, {&cyan}, &targetInk, 3);
  EXPECT_EQ(conv.ConvertArtSet(nullptr, false), kNoErr);
  int unknown = 0;
  EXPECT_EQ(conv.ConvertArtSet(reinterpret_cast<AIArtSet>(&unknown), false), kBadParameterErr);
  AIColor c40 = Cmyk(0.4, 0, 0, 0);
  qxhost::Art& path = Path(nullptr, &c40, nullptr);
  AIArtSet set = nullptr;
  sAIArtSetSuite->NewArtSet(&set);
  sAIArtSetSuite->AddArtToArtSet(set, H(&path));
  EXPECT_EQ(conv.ConvertArtSet(set, false), kNoErr);
  sAIArtSetSuite->DisposeArtSet(&set);
  EXPECT_EQ(path.style.fill.color.kind, kCustomColor);
}

// A path blend between two spot colours whose steps the host paints with process colours.
TEST_F(ArtConvert, APathBlendWarnsWhenOnlyItsStepsUseTheSource) {
  AIColor a = Spot("Spot A"), b = Spot("Spot B"), step = Cmyk(0.3, 0.2, 0, 0);
  ZRBaseInk aInk;
  aInk.SetName("Spot A");
  aInk.SetColor(a);
  qxhost::Art& blend = doc->addPluginArt(*layer->group, "Adobe Path Blends");
  qxhost::Art& first = Path(blend.children[0], &a, nullptr);
  Path(blend.children[0], &b, nullptr);
  qxhost::Art& middle = Path(blend.children[1], &step, nullptr);
  Convert(blend, cyan, &targetInk);
  EXPECT_TRUE(Posted("Ink conversion might not have proceeded correctly in path blend."));
  EXPECT_EQ(Fields(middle).size(), 2u);  // the step itself is still converted (and split)
  doubles::Messages().clear();
  Convert(blend, aInk, &targetInk);
  EXPECT_FALSE(Posted("Ink conversion might not have proceeded correctly in path blend."));
  EXPECT_EQ(first.style.fill.color.c.c.color, target.c.c.color);
}

// The inks an object uses as the blend check collects them: a text frame's character paints,
// the colours inside its style's effects and inside the effects of a paint field.
TEST_F(ArtConvert, CollectedInksIncludeTextRunsAndEffectColours) {
  qxhost::Art& frame = doc->addTextFrame(*layer->group);
  qxhost::TextRun run;
  run.text = "ab";
  run.fill.color = Cmyk(0.4, 0, 0, 0);
  run.strokeOn = true;
  run.stroke.color = Cmyk(0, 0, 0.2, 0);
  frame.textRuns.push_back(run);
  std::set<std::string> names;
  ZR_InkConversion::CollectArtInks(H(&frame), names);
  EXPECT_EQ(names, (std::set<std::string>{"Process Cyan", "Process Yellow"}));

  AIColor none{};
  none.kind = kNoneColor;
  qxhost::Art& a = Path(nullptr, &none, nullptr);
  qxhost::EffectParams shadow, glow;
  shadow.fills["color"] = AIFillStyle{Cmyk(0, 0.5, 0, 0), false};
  a.effects = {qxhost::ArtEffect{kAIStyleEffectOther, {}}};
  a.effectParams = {shadow};
  qxhost::PaintField f;
  f.fill = true;
  f.fillStyle.color = none;
  glow.strokes["glow"].color = Spot("Gold");
  f.effects = {glow};
  a.paintFields = {f};
  names.clear();
  ZR_InkConversion::CollectArtInks(H(&a), names);
  EXPECT_EQ(names, (std::set<std::string>{"Gold", "Process Magenta"}));
}

TEST_F(ArtConvert, TextRunsAndTheMoveOfTheirPaintToTheObject) {
  auto text = [&](std::vector<AIColor> fills) -> qxhost::Art& {
    qxhost::Art& frame = doc->addTextFrame(*layer->group);
    for (const AIColor& c : fills) {
      qxhost::TextRun r;
      r.text = "ab";
      r.fill.color = c;
      frame.textRuns.push_back(r);
    }
    return frame;
  };
  // All runs C 40 M 30: the runs lose their paint, the object's fill is split into M 30 and an
  // overprinting spot fill.
  qxhost::Art& same = text({Cmyk(0.4, 0.3, 0, 0), Cmyk(0.4, 0.3, 0, 0)});
  doubles::HandedOver().clear();
  Convert(same, cyan, &targetInk);
  EXPECT_TRUE(Posted("Text object has been changed."));
  EXPECT_EQ(doubles::HandedOver(), std::vector<AIArtHandle>{H(&same)}) << "the text art is handed over";
  for (const qxhost::TextRun& r : same.textRuns) {
    EXPECT_FALSE(r.fillOn);
    EXPECT_EQ(r.fill.color.kind, kNoneColor);
  }
  std::vector<qxhost::PaintField> f = Fields(same);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].fillStyle.color.c.c.color, target.c.c.color);
  EXPECT_NEAR(f[0].fillStyle.color.c.c.tint, 0.6, 1e-6);
  EXPECT_EQ(f[1].fillStyle.color.c.f.magenta, 0.3);
  EXPECT_EQ(f[1].fillStyle.color.c.f.cyan, 0);
  // Runs C 40 M 30 and C 20 M 10: nothing changes, the text object is reported.
  doubles::Messages().clear();
  qxhost::Art& mixed = text({Cmyk(0.4, 0.3, 0, 0), Cmyk(0.2, 0.1, 0, 0)});
  doubles::HandedOver().clear();
  Convert(mixed, cyan, &targetInk);
  EXPECT_TRUE(Posted("Ink conversion didn't proceed in text object."));
  EXPECT_EQ(doubles::HandedOver(), std::vector<AIArtHandle>{H(&mixed)});
  EXPECT_EQ(mixed.textRuns[1].fill.color.c.f.cyan, 0.2);
  EXPECT_TRUE(Fields(mixed).empty());
  // Spot to spot: every run's colour is rewritten.
  AIColor gold = Spot("Gold", 0.25);
  ZRBaseInk goldInk;
  goldInk.SetName("Gold");
  goldInk.SetColor(gold);
  qxhost::Art& spot = text({gold, Cmyk(0, 0, 0, 1)});
  Convert(spot, goldInk, &targetInk);
  EXPECT_EQ(spot.textRuns[0].fill.color.c.c.color, target.c.c.color);
  EXPECT_NEAR(spot.textRuns[0].fill.color.c.c.tint, 0.25, 1e-9);
  EXPECT_EQ(spot.textRuns[1].fill.color.c.f.black, 1);
}

// The colours inside an effect's parameters: a spot is converted; a drop shadow of C 40 M 30
// cannot take the spot, stays, and the object is reported for complex effects.
TEST_F(ArtConvert, ColoursInsideEffects) {
  AIColor gold = Spot("Gold");
  ZRBaseInk goldInk;
  goldInk.SetName("Gold");
  goldInk.SetColor(gold);
  AIColor none{};
  none.kind = kNoneColor;
  qxhost::Art& a = Path(nullptr, &none, nullptr);
  const qxhost::ArtEffect shadow{kAIStyleEffectOther, {}};
  qxhost::EffectParams params;
  params.fills["color"] = AIFillStyle{gold, false};
  a.effects = {shadow};
  a.effectParams = {params};
  Convert(a, goldInk, &targetInk);
  ASSERT_EQ(a.effectParams.size(), 1u);
  EXPECT_EQ(a.effectParams[0].fills["color"].color.c.c.color, target.c.c.color);

  qxhost::Art& b = Path(nullptr, &none, nullptr);
  params.fills["color"] = AIFillStyle{Cmyk(0.4, 0.3, 0, 0), false};
  b.effects = {shadow};
  b.effectParams = {params};
  doubles::Messages().clear();
  Convert(b, cyan, &targetInk);
  EXPECT_EQ(b.effectParams[0].fills["color"].color.c.f.cyan, 0.4);
  EXPECT_TRUE(Posted("Complex effects on fills or strokes encountered during ink remapping."));
  // The effect's own skip key keeps it as it is.
  qxhost::Art& c = Path(nullptr, &none, nullptr);
  params.fills["color"] = AIFillStyle{gold, false};
  params.flags["VB_InkMan_Skip_Art_For_Ink_Conversion"] = true;
  c.effects = {shadow};
  c.effectParams = {params};
  Convert(c, goldInk, &targetInk);
  EXPECT_EQ(c.effectParams[0].fills["color"].color.c.c.color, gold.c.c.color);
}

// The alerts of a conversion by the art it meets, each once per conversion (images: see
// ink_conversion_image_test.cpp, over the kernel's channel mapping).
TEST_F(ArtConvert, AlertsByKindOfArt) {
  qxhost::HostSettings interactive;
  interactive.interactionLevel = 1;
  qxhost::Host::instance().configure(interactive);
  ZRBaseInk goldInk;
  goldInk.SetName("Gold");
  goldInk.SetColor(Spot("Gold"));
  auto alertsOf = [&](std::vector<qxhost::Art*> arts, ZRBaseInk& source, ASInt32 depth) {
    const size_t before = qxhost::Host::instance().alerts().size();
    ZR_InkConversion conv(&ref, {&source}, &targetInk, depth);
    AIArtSet set = nullptr;
    sAIArtSetSuite->NewArtSet(&set);
    for (qxhost::Art* a : arts) sAIArtSetSuite->AddArtToArtSet(set, H(a));
    conv.ConvertArtSet(set, false);
    sAIArtSetSuite->DisposeArtSet(&set);
    const auto& all = qxhost::Host::instance().alerts();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  };
  qxhost::Art* foreign = nullptr;
  qxhost::Art* legacy = nullptr;
  ASSERT_EQ(doc->newArt(kForeignArt, kPlaceInsideOnBottom, layer->group, &foreign), kNoErr);
  ASSERT_EQ(doc->newArt(kLegacyTextArt, kPlaceInsideOnBottom, layer->group, &legacy), kNoErr);
  struct Case {
    std::vector<qxhost::Art*> arts;
    const char* alert;
  };
  const Case cases[] = {
      {{foreign, foreign}, "Cannot convert inks in foreign art."},
      {{legacy, legacy}, "Please convert legacy text first."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> shown = alertsOf(c.arts, goldInk, 3);
    ASSERT_EQ(shown.size(), 1u) << c.alert;
    EXPECT_NE(shown[0].find(c.alert), std::string::npos) << shown[0];
  }
  qxhost::Host::instance().configure(qxhost::HostSettings{});
}

// Transparency and the effects of single paint fields hold colours too: the style's blend
// dictionary, a field's blend dictionary and its effect's parameters are converted; a split of a
// field that does not blend by default is reported for complex effects.
TEST_F(ArtConvert, ColoursInTransparencyAndInTheEffectsOfAPaintField) {
  AIColor gold = Spot("Gold");
  ZRBaseInk goldInk;
  goldInk.SetName("Gold");
  goldInk.SetColor(gold);
  const AIColor yellow = Cmyk(0, 0, 0.5, 0);
  qxhost::Art& a = Path(nullptr, &yellow, nullptr);
  a.styleBlend.fills["mask"] = AIFillStyle{gold, false};
  qxhost::PaintField f;
  f.fill = true;
  f.fillStyle.color = yellow;
  f.blend.fills["shade"] = AIFillStyle{gold, false};
  qxhost::EffectParams glow;
  glow.strokes["glow"].color = gold;
  glow.strokes["glow"].width = 2;
  f.effects = {glow};
  a.paintFields = {f};
  Convert(a, goldInk, &targetInk);
  EXPECT_EQ(a.styleBlend.fills["mask"].color.c.c.color, target.c.c.color);
  ASSERT_EQ(a.paintFields.size(), 1u);
  EXPECT_EQ(a.paintFields[0].blend.fills["shade"].color.c.c.color, target.c.c.color);
  ASSERT_EQ(a.paintFields[0].effects.size(), 1u);
  EXPECT_EQ(a.paintFields[0].effects[0].strokes["glow"].color.c.c.color, target.c.c.color);
  EXPECT_EQ(a.paintFields[0].effects[0].strokes["glow"].width, 2);
  EXPECT_NEAR(a.paintFields[0].fillStyle.color.c.f.yellow, 0.5, 1e-12) << "the paint itself holds no gold";

  for (bool plain : {true, false}) {
    qxhost::Art& b = Path(nullptr, nullptr, nullptr);
    qxhost::PaintField split;
    split.fill = true;
    split.fillStyle.color = Cmyk(0.4, 0.3, 0, 0);
    split.defaultBlend = plain;
    b.paintFields = {split};
    doubles::Messages().clear();
    Convert(b, cyan, &targetInk);
    EXPECT_EQ(Posted("Complex effects on fills or strokes encountered during ink remapping."), !plain)
        << "default blend " << plain;
    const std::vector<qxhost::PaintField> after = Fields(b);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].fillStyle.color.c.c.color, target.c.c.color);
  }
}

// A pattern is converted in its own art, for every object painted with it: to another spot and
// to CMYK.
TEST_F(ArtConvert, PatternArtIsConverted) {
  AIColor gold = Spot("Gold");
  ZRBaseInk goldInk;
  goldInk.SetName("Gold");
  goldInk.SetColor(gold);
  for (bool toCmyk : {false, true}) {
    qxhost::Pattern& dots = doc->addPattern(toCmyk ? "Lines" : "Dots", false);
    qxhost::Art& inside = Path(dots.art, &gold, nullptr);
    AIColor painted{};
    painted.kind = kPattern;
    painted.c.p.pattern = reinterpret_cast<AIPatternHandle>(&dots);
    qxhost::Art& a = Path(nullptr, &painted, nullptr);
    Convert(a, goldInk, toCmyk ? nullptr : &targetInk);
    EXPECT_EQ(a.style.fill.color.kind, kPattern) << "the object keeps its pattern";
    if (toCmyk) {
      ASSERT_EQ(inside.style.fill.color.kind, kFourColor);
      EXPECT_NEAR(inside.style.fill.color.c.f.magenta, 0.9, 1e-6);
    } else {
      ASSERT_EQ(inside.style.fill.color.kind, kCustomColor);
      EXPECT_EQ(inside.style.fill.color.c.c.color, target.c.c.color);
    }
  }
}

}  // namespace

namespace {

// A document conversion to CMYK through "QD Ink Suite": a colour of the ink's name that has no
// process equivalent (another definition under the same name) stays as it was, and the user is
// told once through the message centre; a conversion that converts everything tells nothing.
TEST_F(ArtConvert, AColourLeftUnconvertedIsReportedByTheSuitesConversion) {
  ZR_InkSuite suite{};
  ZR_TInkSuiteImp::Fill(suite);
  AICustomColor lab{};
  lab.kind = kCustomLabColor;
  lab.c.lab = {50, 20, 10};
  lab.flags = kCustomSpotColor;
  qxhost::CustomColor& rose = doc->addCustomColor("Rose", lab);
  AIColor roseLab{};
  roseLab.kind = kCustomColor;
  roseLab.c.c.color = reinterpret_cast<AICustomColorHandle>(&rose);
  qxhost::Art& converted = Path(nullptr, &roseLab, nullptr);
  AIColor roseCmyk = Spot("Rose");  // the same name, defined in CMYK
  qxhost::Art& kept = Path(nullptr, &roseCmyk, nullptr);
  AIColor gold = Spot("Gold");
  qxhost::Art& goldArt = Path(nullptr, &gold, nullptr);
  ASSERT_EQ(suite.UpdateInkList(nullptr, false, false), kNoErr);

  struct Case {
    const char* ink;
    bool reported;
  } cases[] = {{"Gold", false}, {"Rose", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ink);
    doubles::Messages().clear();
    ZR_InkRef ink = nullptr;
    ASSERT_EQ(suite.FindInkByName(c.ink, &ink), kNoErr);
    suite.ConvertInksToCMYK(&ink, 1);
    EXPECT_EQ(Posted("Some colors were not converted."), c.reported);
  }
  EXPECT_EQ(goldArt.style.fill.color.kind, kFourColor);
  EXPECT_EQ(converted.style.fill.color.kind, kFourColor);
  EXPECT_EQ(kept.style.fill.color.kind, kCustomColor) << "the colour without an equivalent stays";
}

}  // namespace

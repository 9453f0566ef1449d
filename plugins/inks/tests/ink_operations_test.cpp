// The user's ink operations through "QD Ink Suite" as the plug-in publishes it: changes of one
// exceptional screening, conversions as undo steps, conversions of named inks, printing methods
// and the library match, lightness of colour kinds, colour mixes, the whole-document art walk
// and the "Color Details" results applied to their rows.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "BaseInks.h"
#include "InkHost.h"
#include "LibraryMatch.h"
#include "ZRInkSuiteImp.h"
#include "ink_fixture.h"
#include "tdict_params.h"
#include "zrw_arttags.h"

namespace {

class InkOperations : public InkDocument {
 protected:
  void SetUp() override {
    InkDocument::SetUp();
    ZR_TInkSuiteImp::Fill(suite);
    ClearBaseInks();
  }
  void TearDown() override {
    ClearLibraryInkRecords();
    SetLibraryMatchingEnabled(false);
    ClearBaseInks();
    InkDocument::TearDown();
  }
  ZRBaseInk* AddInk(const char* name, const AIColor& colour) {
    ZRBaseInk t;
    t.SetName(name);
    t.SetColor(colour);
    return DocumentInkList().AddInk(t, true, false);
  }
  // The counter the last undo step wrote into the recorded dictionary, "" when none.
  std::string Transaction() {
    AIDictionaryRef d = InkRecordedDictionary();
    char t[64] = {};
    const bool found = d && ZRW_GetDictString(d, "INKDB_InksTransaction", t, sizeof t) == kNoErr;
    InkRelease(d);
    return found ? t : "";
  }
  void ClearTransaction() {
    AIDictionaryRef d = InkRecordedDictionary();
    if (d) ZRW_RemoveDictEntry(d, "INKDB_InksTransaction");
    InkRelease(d);
  }
  std::string CustomColorName(const AIColor& c) {
    ai::UnicodeString name;
    if (c.kind != kCustomColor || sAICustomColorSuite->GetCustomColorName(c.c.c.color, name)) return "";
    return name.as_UTF8();
  }
  ZR_InkSuite suite{};
};

// Every value given for a screening is set (also one equal to the old value), the keep-values
// leave their field alone; the screening's library match is computed again and the screening
// descriptions of the art follow the new values.
TEST_F(InkOperations, AScreeningChangeSetsTheGivenValuesAndTheArtFollows) {
  AIColor goldColour = Spot("Gold");
  ZRBaseInk* gold = AddInk("Gold", goldColour);
  gold->SetExceptional(1, ZRExceptionalInk(85, 7.5f, "E", true));
  qxhost::Art& art = Path(nullptr, &goldColour, nullptr);
  ASSERT_EQ(SetArtExceptionalTag(H(&art), *gold, 1), kNoErr);
  ClearTransaction();
  ASSERT_EQ(suite.SetExceptionalInkProperties(RefOf(gold), 1, 85, 7.5f, "E"), kNoErr);
  EXPECT_NE(Transaction(), "") << "the same values given again are one undo step";

  gold->Exceptional(1)->matchState = 0;
  ASSERT_EQ(suite.SetExceptionalInkProperties(RefOf(gold), 1, 100, -999, "Multiple Dotshapes Defined"), kNoErr);
  EXPECT_EQ(gold->Exceptional(1)->ruling, 100.0f);
  EXPECT_EQ(gold->Exceptional(1)->angle, 7.5f);
  EXPECT_EQ(gold->Exceptional(1)->dotShape, "E") << "the dialog's mixed dot shape keeps it";
  EXPECT_EQ(gold->Exceptional(1)->matchState, 3) << "matched again, with matching off";
  TDict_Params desc;
  ASSERT_TRUE(desc.ReadFrom(H(&art), "NV_Inks_Desc"));
  EXPECT_EQ(desc.At(0)->Find("LPI")->GetReal(), 100.0);

  // Nothing given: no step.
  ClearTransaction();
  ASSERT_EQ(suite.SetExceptionalInkProperties(RefOf(gold), 1, -1, -999, nullptr), kNoErr);
  EXPECT_EQ(Transaction(), "");
}

// A conversion is one undo step whatever it met, even when no art used the inks.
TEST_F(InkOperations, AConversionIsOneUndoStepEvenWhenNothingWasConverted) {
  ZRBaseInk* gold = AddInk("Gold", Spot("Gold"));
  ZRBaseInk* silver = AddInk("Silver", Spot("Silver"));
  ClearTransaction();
  ZR_InkRef from[1] = {RefOf(gold)};
  suite.ConvertInks(from, 1, RefOf(silver));
  EXPECT_NE(Transaction(), "");
  ClearTransaction();
  suite.ConvertInksToCMYK(from, 1);
  EXPECT_NE(Transaction(), "");
}

// A named conversion takes the colour of the document's swatch of that name, also when the
// swatch's custom colour is named otherwise.
TEST_F(InkOperations, ANamedConversionTakesTheColourOfTheSwatchOfThatName) {
  AIColor gold = Spot("Gold"), brand = Spot("Brand 2024");
  doc->addSwatch("Brand", brand);
  qxhost::Art& art = Path(nullptr, &gold, nullptr);
  ZRW_AISuiteManager::Instance().Require(kAIArtSetSuite);
  ZRW_AISuiteManager::Instance().AcquireAll();
  AIArtSet set = nullptr;
  ASSERT_EQ(sAIArtSetSuite->NewArtSet(&set), kNoErr);
  sAIArtSetSuite->AddArtToArtSet(set, H(&art));
  EXPECT_EQ(suite.ConvertInkInArt(set, "Gold", "Nowhere"), QXFourCC("USWT"));
  EXPECT_EQ(CustomColorName(art.style.fill.color), "Gold");
  ASSERT_EQ(suite.ConvertInkInArt(set, "Gold", "Brand"), kNoErr);
  EXPECT_EQ(CustomColorName(art.style.fill.color), "Brand 2024");
  sAIArtSetSuite->DisposeArtSet(&set);
}

// A new printing method is compared with the job's library at once.
TEST_F(InkOperations, APrintingMethodChangeMatchesTheInkAgain) {
  ZRBaseInk* gold = AddInk("Gold", Spot("Gold"));
  SetLibraryMatchingEnabled(true);
  LibraryInkRecord flexo;
  flexo.printingMethod = "flexo";
  AddLibraryInkRecord("gold", flexo);
  ASSERT_EQ(suite.SetInkPrintingMethod(RefOf(gold), "offset"), kNoErr);
  ASInt32 state = -1, detail = -1;
  suite.GetInkLibraryMatch(RefOf(gold), &state, &detail);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(detail, 32);
  ASSERT_EQ(suite.SetInkPrintingMethod(RefOf(gold), "flexo"), kNoErr);
  suite.GetInkLibraryMatch(RefOf(gold), &state, &detail);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(detail, 0);
}

// Lightness comes from CMYK, RGB and custom colours; a grey colour has none (1000).
TEST_F(InkOperations, AGreyInkIsAsLightAsItsGreyValueAsBlack) {
  AIColor grey{};
  grey.kind = kGrayColor;
  grey.c.g.gray = 0.5;
  ZRBaseInk* ink = AddInk("Grey", grey);
  const double l = suite.GetInkLightness(RefOf(ink));
  ZRBaseInk* half = AddInk("Half Black", Cmyk(0, 0, 0, 0.5));
  EXPECT_DOUBLE_EQ(l, suite.GetInkLightness(RefOf(half)));
  EXPECT_LT(l, 100.0);
  EXPECT_GT(l, 10.0);
  ZRBaseInk* black = AddInk("Process Black", Cmyk(0, 0, 0, 1));
  EXPECT_LT(suite.GetInkLightness(RefOf(black)), l);
  AIColor none{};
  none.kind = kNoneColor;
  ZRBaseInk* plain = AddInk("No Colour", none);
  EXPECT_EQ(suite.GetInkLightness(RefOf(plain)), 1000.0);
}

// A mix names the first base ink of an ink's name; a single spot ink the document does not
// hold gives no colour, but the colour's kind is marked.
TEST_F(InkOperations, AMixTakesTheFirstBaseInkOfAName) {
  doc->addSwatch("@QX:Ba:Gold", Spot("@QX:Ba:Gold"));
  doc->addSwatch("@QX:Bb:Gold", Spot("@QX:Bb:Gold"));
  Spot("Gold");
  Spot("Silver");
  ASSERT_EQ(suite.LoadBaseInks(), kNoErr);
  ColorMixRecord mix{};
  suite.InitColorMix(&mix);
  ASSERT_EQ(suite.AddInkToColorMix(&mix, "Gold", -1, 1.0), kNoErr);
  ASSERT_EQ(suite.AddInkToColorMix(&mix, "Silver", -1, 0.5), kNoErr);
  ASInt32 empty = -1;
  AIColor colour{};
  ZR_ColorMap map{};
  ASSERT_EQ(suite.MakeColorFromMix(&empty, &mix, &colour, &map), kNoErr);
  EXPECT_EQ(CustomColorName(colour), "@QX:M:a50c");

  suite.InitColorMix(&mix);
  ASSERT_EQ(suite.AddInkToColorMix(&mix, "Nowhere", -1, 0.5), kNoErr);
  map = ZR_ColorMap{};
  ASSERT_EQ(suite.MakeColorFromMix(&empty, &mix, &colour, &map), kNoErr);
  EXPECT_TRUE(map.kind);
  EXPECT_FALSE(map.customColor);
}

// The whole-document walk offers the art of a symbol definition once, however many instances
// share it.
std::vector<AIArtHandle>* gVisited = nullptr;
ASErr Record(AIArtHandle art) {
  gVisited->push_back(art);
  return kNoErr;
}
TEST_F(InkOperations, TheDocumentWalkOffersASharedSymbolDefinitionOnce) {
  AIColor gold = Spot("Gold");
  qxhost::Pattern& star = doc->addPattern("Star", true);
  qxhost::Art& inside = Path(star.art, &gold, nullptr);
  doc->addSymbolInstance(*layer->group, star);
  doc->addSymbolInstance(*layer->group, star);
  std::vector<AIArtHandle> visited;
  gVisited = &visited;
  ASSERT_EQ(WalkAllArtOnce(nullptr, Record), kNoErr);
  gVisited = nullptr;
  EXPECT_EQ(std::count(visited.begin(), visited.end(), H(&inside)), 1);
}

// The consistency check reports its walk as progress, one step per art object, and removes the
// screenings no art uses.
std::vector<std::pair<ASInt32, ASInt32>>* gProgress = nullptr;
AIUserSuite gCountingUser{};
AIErr CountProgress(ASInt32 current, ASInt32 max) {
  gProgress->emplace_back(current, max);
  return kNoErr;
}
TEST_F(InkOperations, TheConsistencyCheckShowsItsProgressAndDropsUnusedScreenings) {
  AIColor goldColour = Spot("Gold");
  ZRBaseInk* gold = AddInk("Gold", goldColour);
  gold->SetExceptional(1, ZRExceptionalInk(85, 7.5f, "", true));
  gold->SetExceptional(2, ZRExceptionalInk(65, 15, "", true));
  qxhost::Art& tagged = Path(nullptr, &goldColour, nullptr);
  Path(nullptr, &goldColour, nullptr);
  ASSERT_EQ(SetArtExceptionalTag(H(&tagged), *gold, 2), kNoErr);
  std::vector<std::pair<ASInt32, ASInt32>> progress;
  AIUserSuite* host = sAIUserSuite;
  gCountingUser = *host;
  gCountingUser.UpdateProgress = &CountProgress;
  sAIUserSuite = &gCountingUser;
  gProgress = &progress;
  CheckInkConsistency();
  sAIUserSuite = host;
  gProgress = nullptr;
  EXPECT_EQ(progress, (std::vector<std::pair<ASInt32, ASInt32>>{{1, 2}, {2, 2}}));
  EXPECT_EQ(gold->Exceptional(1), nullptr);
  EXPECT_NE(gold->Exceptional(2), nullptr);
}

// A screening used only by the art of a symbol definition is in use: the consistency check
// keeps it, as the scan that lists the inks counts it.
TEST_F(InkOperations, TheConsistencyCheckKeepsAScreeningUsedInASymbolDefinition) {
  AIColor goldColour = Spot("Gold");
  ZRBaseInk* gold = AddInk("Gold", goldColour);
  gold->SetExceptional(1, ZRExceptionalInk(85, 7.5f, "", true));
  gold->SetExceptional(2, ZRExceptionalInk(65, 15, "", true));
  qxhost::Pattern& star = doc->addPattern("Star", true);
  qxhost::Art& inside = Path(star.art, &goldColour, nullptr);
  doc->addSymbolInstance(*layer->group, star);
  ASSERT_EQ(SetArtExceptionalTag(H(&inside), *gold, 2), kNoErr);
  CheckInkConsistency();
  EXPECT_EQ(gold->Exceptional(1), nullptr);
  EXPECT_NE(gold->Exceptional(2), nullptr);
}

// Applying a screening tags the art of a symbol definition that uses its ink too, and the
// check at its end keeps the screening.
TEST_F(InkOperations, ApplyingAScreeningTagsTheArtOfASymbolDefinition) {
  AIColor goldColour = Spot("Gold");
  qxhost::Pattern& star = doc->addPattern("Star", true);
  qxhost::Art& inside = Path(star.art, &goldColour, nullptr);
  doc->addSymbolInstance(*layer->group, star);
  ZRBaseInk* gold = AddInk("Gold", goldColour);
  gold->SetExceptional(3, ZRExceptionalInk(85, 7.5f, "", true));
  const ASInt32 h = 3;
  ASSERT_EQ(suite.ApplyExceptionalInks(&h, 1), kNoErr);
  std::vector<ASInt32> handles;
  ReadArtExceptionalHandles(H(&inside), handles);
  EXPECT_EQ(handles, std::vector<ASInt32>{3});
  EXPECT_NE(gold->Exceptional(3), nullptr);
}

// The "Color Details" dialog passes its mixed dot shape back in the user's language: the ink's
// dot shape stays as it was.
TEST_F(InkOperations, TheTranslatedMixedDotShapeKeepsTheInksDotShape) {
  InkTranslations german("\"Multiple Dotshapes Defined\" : \"Mehrere Punktformen\"\n");
  ASSERT_STREQ(QX_TranslateText("Multiple Dotshapes Defined"), "Mehrere Punktformen");
  ZRBaseInk* gold = AddInk("Gold", Spot("Gold"));
  gold->SetDotShape("E");
  gold->SetExceptional(1, ZRExceptionalInk(85, 7.5f, "E", true));
  ASSERT_EQ(suite.SetInkProperties(RefOf(gold), -1, 100, -999, "Mehrere Punktformen"), kNoErr);
  EXPECT_STREQ(gold->GetDotShape(), "E");
  EXPECT_EQ(gold->GetRuling(), 100.0f);
  ASSERT_EQ(suite.SetExceptionalInkProperties(RefOf(gold), 1, -1, -999, "Mehrere Punktformen"), kNoErr);
  EXPECT_EQ(gold->Exceptional(1)->dotShape, "E");
}

// Conversions and the screening-tag walks let the host take any change meanwhile and put its
// setting back after.
std::vector<bool>* gAllowed = nullptr;
AIContextSuite gCountingContext{};
AIContextSuite* gHostContext = nullptr;
AIErr CountAllowAll(AIBoolean allow, AIBoolean* previous) {
  gAllowed->push_back(allow != 0);
  return gHostContext->AllowAllChanges(allow, previous);
}
TEST_F(InkOperations, ConversionsAndTagWalksAllowAllChangesMeanwhile) {
  ZRW_AISuiteManager::Instance().Require(kAIContextSuite);
  ZRW_AISuiteManager::Instance().AcquireAll();
  ASSERT_NE(sAIContextSuite, nullptr);
  ZRBaseInk* gold = AddInk("Gold", Spot("Gold"));
  ZRBaseInk* silver = AddInk("Silver", Spot("Silver"));
  std::vector<bool> allowed;
  gHostContext = sAIContextSuite;
  gCountingContext = *sAIContextSuite;
  gCountingContext.AllowAllChanges = &CountAllowAll;
  sAIContextSuite = &gCountingContext;
  gAllowed = &allowed;
  ZR_InkRef from[1] = {RefOf(gold)};
  suite.ConvertInks(from, 1, RefOf(silver));
  const std::vector<bool> convert = allowed;
  allowed.clear();
  suite.ValidateExceptionalInkTags(nullptr);
  const std::vector<bool> walk = allowed;
  allowed.clear();
  EXPECT_EQ(suite.ConvertInkInArt(nullptr, "Gold", "Silver"), kNoErr);
  const std::vector<bool> named = allowed;
  sAIContextSuite = gHostContext;
  gAllowed = nullptr;
  EXPECT_EQ(convert, (std::vector<bool>{true, false}));
  EXPECT_EQ(walk, (std::vector<bool>{true, false}));
  EXPECT_EQ(named, (std::vector<bool>{true, false}));
}

}  // namespace

// Selecting the art that uses given inks: plain matches, locked layers and locked objects with
// the user's answers, and nothing changed without user interaction.
#include <cstring>

#include "ZRArtInkScanner.h"
#include "ZRInkSuiteImp.h"
#include "ink_fixture.h"

namespace {

class SelectArt : public InkDocument {
 protected:
  void SetUp() override {
    InkDocument::SetUp();
    ZR_TInkSuiteImp::Fill(suite);
    gold = Spot("Gold");
  }
  void Select(const char* ink, std::vector<int> answers = {}, int interaction = -1) {
    qxhost::HostSettings s;
    s.interactionLevel = interaction;
    s.alertAnswers = std::move(answers);
    qxhost::Host::instance().configure(s);
    InkUsageListRef usage = suite.NewInkUsageList();
    ZR_InkRef ref = nullptr;
    ZRBaseInk tmpl;
    tmpl.SetName(ink);
    ZRBaseInk* added = DocumentInkList().AddInk(tmpl, true, false);
    ref = RefOf(added);
    suite.SelectArtUsingInkRefs(&ref, 1);
    suite.DisposeInkUsageList(usage);
  }
  static bool Selected(const qxhost::Art& a) { return (a.attrs & kArtSelected) != 0; }
  ZR_InkSuite suite{};
  AIColor gold{};
};

TEST_F(SelectArt, ArtThatPaintsWithTheInkIsSelected) {
  AIColor cyan = Cmyk(1, 0, 0, 0);
  qxhost::Art& a = Path(nullptr, &gold, nullptr);
  qxhost::Art& b = Path(nullptr, &cyan, nullptr);
  qxhost::Art& group = doc->addGroup(*layer->group);
  qxhost::Art& inGroup = Path(&group, nullptr, &gold);
  Select("Gold");
  EXPECT_TRUE(Selected(a));
  EXPECT_FALSE(Selected(b));
  EXPECT_TRUE(Selected(inGroup));
  Select("Process Cyan");
  EXPECT_FALSE(Selected(a));  // the earlier selection was cleared first
  EXPECT_TRUE(Selected(b));
}

// Art that holds the ink inside is what gets selected: the symbol instance (not the definition's
// art), the object painted with a pattern, and the legacy text (not the text made from it).
TEST_F(SelectArt, SymbolsPatternsAndLegacyTextAreSelectedWhole) {
  qxhost::Pattern& star = doc->addPattern("Star", true);
  qxhost::Art& inStar = Path(star.art, &gold, nullptr);
  qxhost::Art& instance = doc->addSymbolInstance(*layer->group, star);
  qxhost::Pattern& dots = doc->addPattern("Dots", false);
  qxhost::Art& inDots = Path(dots.art, nullptr, &gold);
  AIColor dotted{};
  dotted.kind = kPattern;
  dotted.c.p.pattern = reinterpret_cast<AIPatternHandle>(&dots);
  qxhost::Art& painted = Path(nullptr, &dotted, nullptr);
  qxhost::TextRun run;
  run.text = "old";
  run.fill.color = gold;
  qxhost::Art& legacy = doc->addLegacyText(*layer->group, {run});
  const size_t objects = layer->group->children.size();
  Select("Gold");
  EXPECT_TRUE(Selected(instance));
  EXPECT_FALSE(Selected(inStar));
  EXPECT_TRUE(Selected(painted));
  EXPECT_FALSE(Selected(inDots));
  EXPECT_TRUE(Selected(legacy));
  EXPECT_EQ(layer->group->children.size(), objects);
}

// Art that plug-in art draws (its result art) is selected through the plug-in art's key objects
// (everything inside its edit art), on an editable layer and on a locked one alike.
TEST_F(SelectArt, PluginArtIsSelectedThroughItsKeyObjects) {
  qxhost::Art& blend = doc->addPluginArt(*layer->group, "Adobe Path Blends");
  qxhost::Art& key1 = Path(blend.children[0], nullptr, nullptr);
  qxhost::Art& key2 = Path(blend.children[0], nullptr, nullptr);
  qxhost::Art& drawn = Path(blend.children[1], &gold, nullptr);
  qxhost::Layer& locked = doc->addLayer("Locked");
  qxhost::Art& lockedBlend = doc->addPluginArt(*locked.group, "Adobe Path Blends");
  qxhost::Art& lockedKey = Path(lockedBlend.children[0], nullptr, nullptr);
  qxhost::Art& lockedDrawn = Path(lockedBlend.children[1], &gold, nullptr);
  locked.editable = false;
  Select("Gold", {1}, 1);
  EXPECT_TRUE(Selected(key1));
  EXPECT_TRUE(Selected(key2));
  EXPECT_FALSE(Selected(drawn));
  EXPECT_TRUE(locked.editable);
  EXPECT_TRUE(Selected(lockedKey));
  EXPECT_FALSE(Selected(lockedDrawn));
}

// The key objects are what the framework's plain art walk yields inside the edit art: the
// objects in a group of it but not the group, a compound path as one object.
TEST_F(SelectArt, PluginKeyObjectsAreThoseOfThePlainArtWalk) {
  qxhost::Art& blend = doc->addPluginArt(*layer->group, "Adobe Path Blends");
  qxhost::Art& keys = doc->addGroup(*blend.children[0]);
  qxhost::Art& inKeys = Path(&keys, nullptr, nullptr);
  qxhost::Art& compound = doc->addCompound(*blend.children[0]);
  qxhost::Art& outline = Path(&compound, nullptr, nullptr);
  qxhost::Art& hole = Path(&compound, nullptr, nullptr);
  Path(blend.children[1], &gold, nullptr);
  Select("Gold");
  EXPECT_TRUE(Selected(inKeys));
  EXPECT_FALSE(Selected(keys));
  EXPECT_TRUE(Selected(compound));
  EXPECT_FALSE(Selected(outline));
  EXPECT_FALSE(Selected(hole));
}

// Art inside placed art inside placed art: the nearest placed art is selected.
TEST_F(SelectArt, TheNearestPlacedArtAboveTheArtIsSelected) {
  qxhost::Art& outer = doc->addPlaced(*layer->group, "outer.ai", AIRealRect{0, 10, 10, 0});
  qxhost::Art& inner = doc->addPlaced(*outer.children[0], "inner.ai", AIRealRect{0, 10, 10, 0});
  qxhost::Art& path = Path(inner.children[0], &gold, nullptr);
  Select("Gold");
  EXPECT_TRUE(Selected(inner));
  EXPECT_FALSE(Selected(outer));
  EXPECT_FALSE(Selected(path));
}

TEST_F(SelectArt, ALockedLayerIsAskedAboutOnceAndUnlockedOnYes) {
  qxhost::Layer& locked = doc->addLayer("Locked");
  qxhost::Art& p1 = doc->addRect(*locked.group, 0, 1, 1, 0);
  qxhost::Art& p2 = doc->addRect(*locked.group, 0, 2, 2, 0);
  for (qxhost::Art* p : {&p1, &p2}) p->style.fill.color = gold;
  locked.editable = false;
  Select("Gold");  // no user interaction: nothing asked, nothing unlocked
  EXPECT_FALSE(Selected(p1));
  EXPECT_FALSE(locked.editable);
  Select("Gold", {1}, 1);  // one answer serves both paths
  EXPECT_TRUE(locked.editable);
  EXPECT_TRUE(Selected(p1));
  EXPECT_TRUE(Selected(p2));
}

TEST_F(SelectArt, LockedObjectsStayAsTheyAreOnNo) {
  qxhost::Art& lockedPath = Path(nullptr, &gold, nullptr);
  lockedPath.attrs |= kArtLocked;
  qxhost::Art& hidden = Path(nullptr, &gold, nullptr);
  hidden.attrs |= kArtHidden;
  Select("Gold", {0, 1}, 1);  // asked once: no; the second answer is never used
  EXPECT_FALSE(Selected(lockedPath));
  EXPECT_FALSE(Selected(hidden));
  EXPECT_TRUE(lockedPath.attrs & kArtLocked);
  Select("Gold", {1}, 1);
  EXPECT_TRUE(Selected(lockedPath));
  EXPECT_FALSE(lockedPath.attrs & kArtLocked);
  EXPECT_FALSE(hidden.attrs & kArtHidden);
}

}  // namespace

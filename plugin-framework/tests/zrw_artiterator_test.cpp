// The art iterator over a host document.
#include "zrw_artiterator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "host_fixture.h"

namespace {

class Iterator : public HostDocument {
 protected:
  void SetUp() override {
    HostDocument::SetUp();
    for (const char* n : {kAIPathSuite, kAIArtStyleSuite}) ZRW_AISuiteManager::Instance().Require(n);
    qxhost::Art& root = *doc->layers[0]->group;
    group = &doc->addGroup(root);
    a = &doc->addRect(*group, 0, 10, 10, 0);
    b = &doc->addRect(*group, 20, 10, 30, 0);
    c = &doc->addRect(root, 40, 10, 50, 0);
  }
  std::vector<AIArtHandle> All(ZRW_ArtIterator& it) {
    std::vector<AIArtHandle> out;
    for (AIArtHandle h = nullptr; it.Next(&h);) out.push_back(h);
    return out;
  }
  qxhost::Art *group = nullptr, *a = nullptr, *b = nullptr, *c = nullptr;
};

TEST_F(Iterator, GroupsAreEnteredAndListedOnlyWhenAsked) {
  ZRW_ArtIterator plain;
  std::vector<AIArtHandle> got = All(plain);
  EXPECT_EQ(std::count(got.begin(), got.end(), Handle(group)), 0);
  EXPECT_EQ(std::count(got.begin(), got.end(), Handle(a)), 1);
  EXPECT_EQ(std::count(got.begin(), got.end(), Handle(c)), 1);

  ZRW_ArtIterator listed;
  listed.SetOptions(0x400);
  EXPECT_EQ(listed.GetOptions(), 0x47DBu);
  got = All(listed);
  auto at = [&](qxhost::Art* x) { return std::find(got.begin(), got.end(), Handle(x)) - got.begin(); };
  ASSERT_LT(at(group), static_cast<long>(got.size()));
  EXPECT_LT(at(group), at(a)) << "a group comes before its contents";
  EXPECT_EQ(listed.SetOptions(0), 1) << "settings are refused after collection";

  ZRW_ArtIterator cleared;
  cleared.SetOptions(0x400);
  cleared.ClearOptions(0x4000);
  EXPECT_EQ(cleared.GetOptions(), 0x07DBu);
}

TEST_F(Iterator, TopLevelGroupsAsOneObject) {
  ZRW_ArtIterator it;
  it.SetOptions(0x4);
  std::vector<AIArtHandle> got = All(it);
  EXPECT_EQ(std::count(got.begin(), got.end(), Handle(group)), 1);
  EXPECT_EQ(std::count(got.begin(), got.end(), Handle(a)), 0);
}

TEST_F(Iterator, HiddenGroupIsListedButNotEntered) {
  group->attrs |= kArtHidden;
  ZRW_ArtIterator it;
  it.SetOptions(0x400 | 0x800);
  std::vector<AIArtHandle> got = All(it);
  EXPECT_EQ(std::count(got.begin(), got.end(), Handle(group)), 1);
  EXPECT_EQ(std::count(got.begin(), got.end(), Handle(a)), 0);
  // Art masks: only hidden art.
  ZRW_ArtIterator hidden;
  hidden.SetOptions(0x400);
  hidden.SetArtMasks(kArtHidden, 0);
  got = All(hidden);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], Handle(group));
}

TEST_F(Iterator, PeekPositionCountAndRewind) {
  ZRW_ArtIterator it(Handle(group));
  EXPECT_EQ(it.GetCount(), 2);
  AIArtHandle p = nullptr, n = nullptr;
  ASSERT_TRUE(it.Peek(&p));
  ASSERT_TRUE(it.Next(&n));
  EXPECT_EQ(p, n);
  EXPECT_EQ(it.GetPosition(), 1);
  it.Next(&n);
  EXPECT_FALSE(it.Next(&n));
  EXPECT_EQ(n, nullptr);
  EXPECT_EQ(it.GetPosition(), 3);
  it.Rewind();
  EXPECT_EQ(it.GetPosition(), 0);
  ASSERT_TRUE(it.Next(&n));
  EXPECT_EQ(n, p);
}

TEST_F(Iterator, LayersFailingTheMasksGiveNothing) {
  ZRW_ArtIterator it;
  it.SetLayerMasks(0, 0x1);  // not visible: every layer here is visible
  EXPECT_EQ(it.GetCount(), 0);
  AIArtHandle n = reinterpret_cast<AIArtHandle>(1);
  EXPECT_FALSE(it.Next(&n));
  EXPECT_EQ(n, nullptr);
  EXPECT_EQ(it.GetPosition(), 1);
  static int filterCalls = 0;
  ZRW_ArtIterator filtered;
  filtered.SetArtFilter([](AIArtHandle, void* data) { return ++*static_cast<int*>(data) == 1 ? 1 : 0; }, &filterCalls);
  EXPECT_EQ(filtered.GetCount(), 1);
}

// Compound art the options enter: plug-in art through its result or edit art, symbol instances
// through their definition's art, pattern-filled paths through the pattern's art.
class IteratorExpansions : public Iterator {
 protected:
  void SetUp() override {
    Iterator::SetUp();
    for (const char* n : {kAIPluginGroupSuite, kAISymbolSuite, kAIPathStyleSuite, kAIPatternSuite})
      ZRW_AISuiteManager::Instance().Require(n);
    qxhost::Art& root = *doc->layers[0]->group;
    plugin = &doc->addPluginArt(root, "Blend");
    edit = &doc->addRect(*plugin->children[0], 0, 5, 5, 0);
    result = &doc->addRect(*plugin->children[1], 0, 5, 5, 0);
    qxhost::Pattern& symbol = doc->addPattern("Star", true);
    inSymbol = &doc->addRect(*symbol.art, 1, 2, 2, 1);
    instance = &doc->addSymbolInstance(root, symbol);
    qxhost::Pattern& pattern = doc->addPattern("Dots", false);
    inPattern = &doc->addRect(*pattern.art, 0, 1, 1, 0);
    filled = &doc->addRect(root, 60, 10, 70, 0);
    filled->style.fillPaint = true;
    filled->style.fill.color.kind = kPattern;
    filled->style.fill.color.c.p.pattern = reinterpret_cast<AIPatternHandle>(&pattern);
  }
  std::vector<AIArtHandle> With(uint32_t options) {
    ZRW_ArtIterator it;
    it.SetOptions(options);
    return All(it);
  }
  static bool Has(const std::vector<AIArtHandle>& got, qxhost::Art* x) {
    return std::find(got.begin(), got.end(), Handle(x)) != got.end();
  }
  qxhost::Art *plugin = nullptr, *edit = nullptr, *result = nullptr, *instance = nullptr, *inSymbol = nullptr,
              *filled = nullptr, *inPattern = nullptr;
};

TEST_F(IteratorExpansions, WithoutTheOptionsEachObjectIsRecordedWhole) {
  std::vector<AIArtHandle> got = With(0);
  for (qxhost::Art* whole : {plugin, instance, filled}) EXPECT_TRUE(Has(got, whole));
  for (qxhost::Art* inside : {edit, result, inSymbol, inPattern}) EXPECT_FALSE(Has(got, inside));
}

TEST_F(IteratorExpansions, PluginArtIsEnteredThroughItsResultOrEditArt) {
  std::vector<AIArtHandle> got = With(0x10);
  EXPECT_TRUE(Has(got, result));
  EXPECT_FALSE(Has(got, edit));
  EXPECT_FALSE(Has(got, plugin)) << "the container is listed only with 0x400";
  got = With(0x10 | 0x2000);
  EXPECT_TRUE(Has(got, edit));
  EXPECT_FALSE(Has(got, result));
  got = With(0x10 | 0x20000 | 0x1000 | 0x400);
  auto at = [&](qxhost::Art* x) { return std::find(got.begin(), got.end(), Handle(x)) - got.begin(); };
  ASSERT_TRUE(Has(got, plugin));
  EXPECT_LT(at(plugin), at(result));
  // A locked container under 0x1000 is listed but not entered.
  plugin->attrs |= kArtLocked;
  got = With(0x10 | 0x1000 | 0x20000);
  EXPECT_FALSE(Has(got, result));
}

TEST_F(IteratorExpansions, AnEnvelopesObjectIsEnteredWithItsOption) {
  ZRW_AISuiteManager::Instance().Require(kAIEnvelopeSuite);
  qxhost::Art& envelope = doc->addPluginArt(*doc->layers[0]->group, "Envelope");
  qxhost::Art* object = &doc->addRect(*envelope.children[0], 0, 3, 3, 0);
  qxhost::Art* distorted = &doc->addRect(*envelope.children[1], 0, 3, 3, 0);
  std::vector<AIArtHandle> got = With(0x10);
  EXPECT_TRUE(Has(got, distorted));
  EXPECT_FALSE(Has(got, object));
  got = With(0x10 | 0x10000);
  EXPECT_TRUE(Has(got, distorted));
  EXPECT_TRUE(Has(got, object));
  EXPECT_FALSE(Has(got, edit)) << "plug-in art that is no envelope adds nothing";
}

TEST_F(IteratorExpansions, SymbolInstancesEnterTheirDefinition) {
  std::vector<AIArtHandle> got = With(0x100);
  EXPECT_TRUE(Has(got, inSymbol));
  EXPECT_FALSE(Has(got, instance));
  got = With(0x100 | 0x20000 | 0x800);
  EXPECT_TRUE(Has(got, inSymbol));
  EXPECT_FALSE(Has(got, instance)) << "0x20000 lists groups and charts, not symbols";
  std::vector<AIArtHandle> listed = With(0x400);  // stands for 0x47DB, which has 0x100
  EXPECT_TRUE(Has(listed, instance));
  EXPECT_TRUE(Has(listed, inSymbol));
}

TEST_F(IteratorExpansions, PatternFilledPathsEnterThePatternArt) {
  std::vector<AIArtHandle> got = With(0x200);
  EXPECT_TRUE(Has(got, inPattern));
  EXPECT_FALSE(Has(got, filled));
  EXPECT_TRUE(Has(got, c)) << "a path without a pattern is recorded";
  got = With(0x200 | 0x1000 | 0x20000 | 0x2);
  EXPECT_FALSE(Has(got, filled));
  std::vector<AIArtHandle> listed = With(0x400);
  EXPECT_TRUE(Has(listed, filled));
  EXPECT_TRUE(Has(listed, inPattern));
}

}  // namespace

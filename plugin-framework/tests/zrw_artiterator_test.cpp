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

}  // namespace

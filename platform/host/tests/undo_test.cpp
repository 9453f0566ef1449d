// Undo and redo put the document back: the art tree, art dictionaries, colours and both
// document dictionaries, with handles that stay the same objects.
#include <gtest/gtest.h>

#include "qxhost/document.h"
#include "qxhost/host.h"

namespace {

using namespace qxhost;

Entry* Text(const char* s) {
  Entry* e = newEntry(StringType);
  e->s = s;
  return e;
}

TEST(HostUndo, RestoresArtDictionariesAndColoursAndRedoesThem) {
  Host& host = Host::instance();
  host.configure(HostSettings{});
  Document& d = host.newDocument(100, 100, kDocCMYKColor);
  host.openDocument(d);
  Layer& l = *d.layers.front();
  Art& path = d.addRect(*l.group, 0, 10, 10, 0);
  path.style.fill.color.kind = kFourColor;
  path.style.fill.color.c.f = {1, 0, 0, 0};
  host.documentChanged();
  // One command: a new path, a changed fill, entries in both dictionaries and a new colour.
  d.markTransactionStart();
  Art& added = d.addRect(*l.group, 20, 30, 30, 20);
  path.style.fill.color.c.f = {0, 1, 0, 0};
  dictSet(d.dictionary(), "k", Text("recorded"));
  dictSet(d.nonRecordedDictionary(), "db", Text("inks"));
  d.addCustomColor("Gold", AICustomColor{});
  host.documentChanged();
  ASSERT_TRUE(host.undo());
  EXPECT_EQ(path.style.fill.color.c.f.cyan, 1.0);
  EXPECT_FALSE(added.alive);
  EXPECT_FALSE(d.isLiveArt(&added));
  EXPECT_EQ(l.group->children.size(), 1u);
  EXPECT_EQ(dictFind(d.dictionary(), "k"), nullptr);
  EXPECT_EQ(dictFind(d.nonRecordedDictionary(), "db"), nullptr);
  EXPECT_FALSE(d.customColors.back()->alive);
  ASSERT_TRUE(host.redo());
  EXPECT_EQ(path.style.fill.color.c.f.magenta, 1.0);
  EXPECT_TRUE(d.isLiveArt(&added));
  ASSERT_NE(dictFind(d.nonRecordedDictionary(), "db"), nullptr);
  EXPECT_EQ(dictFind(d.nonRecordedDictionary(), "db")->s, "inks");
  EXPECT_TRUE(d.customColors.back()->alive);
  host.closeDocument(d);
}

}  // namespace

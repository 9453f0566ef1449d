// The document ink database: the record keys in the document dictionary, saving over an older
// database, moving databases out of the recorded dictionary and off the tag art object, and
// hostile values from the document.
#include <cstring>
#include <string>

#include "ink_fixture.h"
#include "zrw_arttags.h"
#include "zrw_colors.h"

namespace {

class InkDatabase : public InkDocument {
 protected:
  std::string Read(AIDictionaryRef d, const char* key) {
    char out[kZRW_ScrambleBufferBytes] = {};
    return ZRW_GetDictString(d, key, out, sizeof out) == kNoErr ? std::string(out) : std::string("<none>");
  }
  void PutPlain(qxhost::Dict& d, const char* key, const std::string& value) {
    char k[kZRW_ScrambleBufferBytes];
    ZRW_ScrambleString(key, k);
    qxhost::Entry* e = qxhost::newEntry(StringType);
    e->s = value;
    qxhost::dictSet(d, k, e);
  }
  ZRBaseInk* AddSpot(ZRInkRecordList& l, const char* name) {
    ZRBaseInk t;
    t.SetName(name);
    t.SetColor(Spot(name));
    return l.AddInk(t, true, false);
  }
  ZRBaseInk* AddProcess(ZRInkRecordList& l, int index) {
    ZRBaseInk t;
    t.SetName(kZRProcessInkNames[index]);
    t.SetColor(ZRUnitProcessColor(index));
    return l.AddInk(t, true, false);
  }
};

TEST_F(InkDatabase, ARecordIsWrittenUnderItsKeysScrambledExceptTheNames) {
  ZRInkRecordList& list = DocumentInkList();
  AddProcess(list, 0);
  ZRBaseInk* spot = AddSpot(list, "Gold 871");
  spot->SetBaseLetter('c');
  spot->SetExceptional(7, ZRExceptionalInk(85, 7.5f, "E", true));
  spot->SetExceptional(2, ZRExceptionalInk(133, 15, "R", false));
  spot->SetExceptional(5, ZRExceptionalInk(150, 75, "L", true));
  list.Save();
  AIDictionaryRef d = NonRecorded();
  EXPECT_EQ(Read(d, "VUD_INKDB_NumInks"), "2");
  EXPECT_EQ(Read(d, "VUD_INKDB_Version"), "2");
  EXPECT_EQ(Read(d, "VUD_INK0_InkNameUTF8"), "Process Cyan");
  EXPECT_EQ(Read(d, "VUD_INK0_ProcessOrSpot"), "Process");
  EXPECT_EQ(Read(d, "VUD_INK0_CMYK"), "<none>");  // process inks write no process values
  EXPECT_EQ(Read(d, "VUD_INK0_AIColorUnion"), "1.000000,0.000000,0.000000,0.000000");
  EXPECT_EQ(Read(d, "VUD_INK1_InkType"), "Normal");
  EXPECT_EQ(Read(d, "VUD_INK1_InkLPI"), "120.000000");
  EXPECT_EQ(Read(d, "VUD_INK1_InkLPIUnits"), "PixelsInch");
  EXPECT_EQ(Read(d, "VUD_INK1_CMYK"), "0.100000 0.900000 0.200000 0.000000");
  EXPECT_EQ(Read(d, "VUD_INK1_InkIsBase"), "T");
  EXPECT_EQ(Read(d, "VUD_INK1_InkLetter"), "c");
  EXPECT_EQ(Read(d, "VUD_INK1_AIColorKind"), "3");
  EXPECT_EQ(Read(d, "VUD_INK1_AIColorUnionUTF8"), "0.000000,Gold 871");
  EXPECT_EQ(Read(d, "VUD_INK1_EXC_COUNT"), "3");
  EXPECT_EQ(Read(d, "VUD_INK1_EXC0_HANDLE"), "2");
  EXPECT_EQ(Read(d, "VUD_INK1_EXC1_HANDLE"), "5");
  EXPECT_EQ(Read(d, "VUD_INK1_EXC2_HANDLE"), "7");
  EXPECT_EQ(Read(d, "VUD_INK1_EXC0_INUSE"), "F");
  // Keys are stored scrambled; the name keys keep their values plain.
  char k[kZRW_ScrambleBufferBytes];
  ZRW_ScrambleString("VUD_INK1_InkNameUTF8", k);
  qxhost::Entry* name = qxhost::dictFind(doc->nonRecordedDictionary(), k);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->s, "Gold 871");
  ZRW_ScrambleString("VUD_INK1_InkType", k);
  qxhost::Entry* type = qxhost::dictFind(doc->nonRecordedDictionary(), k);
  ASSERT_NE(type, nullptr);
  EXPECT_NE(type->s, "Normal");
  EXPECT_EQ(type->s[0], 'X');
  EXPECT_TRUE(doc->modified);

  // Read back into a fresh list: the same inks, screenings and colours.
  ZRInkRecordList back;
  ASInt32 upToDate = 0;
  EXPECT_FALSE(back.Load(&upToDate));
  EXPECT_EQ(upToDate, 1);
  ASSERT_EQ(back.Count(), 2);
  const ZRBaseInk* gold = back.InkAt(1);
  EXPECT_STREQ(gold->GetName(), "Gold 871");
  EXPECT_EQ(gold->GetProcessOrSpot(), 1u);
  EXPECT_TRUE(gold->IsBaseInk());
  EXPECT_EQ(gold->GetBaseLetter(), 'c');
  EXPECT_EQ(gold->GetColor().kind, kCustomColor);
  EXPECT_EQ(gold->GetColor().c.c.color, spot->GetColor().c.c.color);
  ASSERT_EQ(gold->Exceptionals().size(), 3u);
  EXPECT_FALSE(gold->Exceptional(2)->inUse);
  EXPECT_EQ(gold->Exceptional(7)->angle, 7.5f);
  EXPECT_FALSE(gold->IsModified());
}

TEST_F(InkDatabase, SavingFewerInksRemovesTheOlderRecordsButTheirInUseKeys) {
  ZRInkRecordList& list = DocumentInkList();
  for (const char* n : {"A", "B", "C", "D", "E"}) AddSpot(list, n);
  list.Save();
  while (list.Count() > 3) list.RemoveInk(list.InkAt(3));
  list.Save();
  AIDictionaryRef d = NonRecorded();
  EXPECT_EQ(Read(d, "VUD_INKDB_NumInks"), "3");
  EXPECT_EQ(Read(d, "VUD_INK3_InkNameUTF8"), "<none>");
  EXPECT_EQ(Read(d, "VUD_INK4_InkTint"), "<none>");
  EXPECT_EQ(Read(d, "VUD_INK4_InUse"), "T");
}

TEST_F(InkDatabase, ADatabaseInTheRecordedDictionaryMovesOnLoad) {
  ZRInkRecordList old;
  AddSpot(old, "Legacy");
  old.WriteDatabase(reinterpret_cast<AIDictionaryRef>(&doc->dictionary()));
  ZRInkRecordList& list = DocumentInkList();
  EXPECT_FALSE(list.Load(nullptr));
  EXPECT_STREQ(list.InkAt(0)->GetName(), "Legacy");
  AIDictionaryRef recorded = reinterpret_cast<AIDictionaryRef>(&doc->dictionary());
  EXPECT_EQ(Read(recorded, "VUD_INKDB_NumInks"), "<none>");
  EXPECT_EQ(Read(NonRecorded(), "VUD_INKDB_NumInks"), "1");
}

// A host that refuses the write of the new copy: the old copy in the recorded dictionary stays,
// and moves on a later load that can write.
TEST_F(InkDatabase, TheRecordedCopyStaysWhenTheNewCopyCannotBeWritten) {
  ZRInkRecordList old;
  AddSpot(old, "Legacy");
  AIDictionaryRef recorded = reinterpret_cast<AIDictionaryRef>(&doc->dictionary());
  old.WriteDatabase(recorded);
  qxhost::HostSettings refusing;
  refusing.refuseNonRecordedWrites = true;
  qxhost::Host::instance().configure(refusing);
  ZRInkRecordList& list = DocumentInkList();
  list.Load(nullptr);
  qxhost::Host::instance().configure(qxhost::HostSettings{});
  ASSERT_EQ(list.Count(), 1);
  EXPECT_STREQ(list.InkAt(0)->GetName(), "Legacy");
  EXPECT_EQ(Read(recorded, "VUD_INKDB_NumInks"), "1");
  EXPECT_EQ(Read(recorded, "VUD_INK0_InkNameUTF8"), "Legacy");
  EXPECT_EQ(Read(NonRecorded(), "VUD_INKDB_NumInks"), "<none>");
  list.Load(nullptr);
  EXPECT_EQ(Read(recorded, "VUD_INKDB_NumInks"), "<none>");
  EXPECT_EQ(Read(NonRecorded(), "VUD_INK0_InkNameUTF8"), "Legacy");
}

// One entry the host refuses to store does not stop the writing of the others.
TEST_F(InkDatabase, AFailedWriteOfOneEntryLeavesTheOthersWritten) {
  ZRInkRecordList list;
  AddSpot(list, "Gold");
  AddSpot(list, "Teal");
  char k[kZRW_ScrambleBufferBytes];
  ZRW_ScrambleString("VUD_INK0_InkTint", k);
  qxhost::HostSettings refusing;
  refusing.refusedDictionaryKeys = {k};
  qxhost::Host::instance().configure(refusing);
  list.WriteDatabase(NonRecorded());
  qxhost::Host::instance().configure(qxhost::HostSettings{});
  AIDictionaryRef d = NonRecorded();
  EXPECT_EQ(Read(d, "VUD_INK0_InkTint"), "<none>");
  EXPECT_EQ(Read(d, "VUD_INK0_InkNameUTF8"), "Gold");
  EXPECT_EQ(Read(d, "VUD_INK1_InkNameUTF8"), "Teal");
  EXPECT_NE(Read(d, "VUD_INK1_InkTint"), "<none>");
  EXPECT_EQ(Read(d, "VUD_INKDB_NumInks"), "2");
}

TEST_F(InkDatabase, ADatabaseOnTheTagArtObjectIsCopiedAndKept) {
  ZRInkRecordList& list = DocumentInkList();
  AddSpot(list, "Tagged");
  list.SaveWithMode(1);
  AIArtHandle tag = FindInkDatabaseArt(false);
  ASSERT_NE(tag, nullptr);
  ASInt32 attrs = 0;
  sAIArtSuite->GetArtUserAttr(tag, kArtLocked | kArtHidden, &attrs);
  EXPECT_EQ(attrs, kArtLocked | kArtHidden);
  EXPECT_EQ(Read(NonRecorded(), "VUD_INKDB_NumInks"), "<none>");
  EXPECT_FALSE(list.Load(nullptr));
  EXPECT_STREQ(list.InkAt(0)->GetName(), "Tagged");
  EXPECT_EQ(Read(NonRecorded(), "VUD_INKDB_NumInks"), "1");
  AIDictionaryRef tagDict = nullptr;
  ASSERT_EQ(sAIArtSuite->GetDictionary(tag, &tagDict), kNoErr);
  EXPECT_EQ(Read(tagDict, "VUD_INKDB_NumInks"), "1");
  sAIDictionarySuite->Release(tagDict);
}

// A tag art object on a hidden, locked layer is moved on top of the first visible and printed
// layer when it is looked up; the layer it left keeps its visibility and its lock.
TEST_F(InkDatabase, ATagArtObjectOnAHiddenLockedLayerMovesToAVisibleLayer) {
  ZRInkRecordList& list = DocumentInkList();
  AddSpot(list, "Tagged");
  list.SaveWithMode(1);
  AIArtHandle tag = FindInkDatabaseArt(false);
  ASSERT_NE(tag, nullptr);
  qxhost::Layer& hidden = doc->addLayer("Hidden");
  ASSERT_EQ(sAIArtSuite->ReorderArt(tag, kPlaceInsideOnTop, H(hidden.group)), kNoErr);
  hidden.visible = false;
  hidden.editable = false;
  qxhost::Layer& target = *doc->layers.front();  // the first visible and printed layer
  target.editable = false;                       // locked as well
  EXPECT_EQ(FindInkDatabaseArt(false), tag);
  EXPECT_EQ(reinterpret_cast<qxhost::Art*>(tag)->parent, target.group) << "moved to the visible layer";
  EXPECT_FALSE(hidden.visible);
  EXPECT_FALSE(hidden.editable);
  EXPECT_FALSE(target.editable);
  EXPECT_TRUE(target.visible);
}

TEST_F(InkDatabase, AllInksSavedFollowsHiddenLayersOnlyWhileMissing) {
  doc->addSublayer(*layer, "Hidden below").visible = false;
  ZRInkRecordList& list = DocumentInkList();
  AddSpot(list, "A");
  list.Save();
  EXPECT_EQ(Read(NonRecorded(), "VUD_AllInksSaved"), "0");
  list.SetAllInksSaved(1);
  list.Save();
  EXPECT_EQ(Read(NonRecorded(), "VUD_AllInksSaved"), "1");
}

TEST_F(InkDatabase, ADeletedCustomColourIsMadeAgainFromTheStoredProcessValues) {
  ZRInkRecordList& list = DocumentInkList();
  ZRBaseInk* spot = AddSpot(list, "Gone Spot");
  AddSpot(list, "Process Magenta");  // a process name held as a custom colour
  list.Save();
  for (auto& c : doc->customColors) c->alive = false;
  (void)spot;
  ZRInkRecordList back;
  back.Load(nullptr);
  ASSERT_EQ(back.Count(), 2);
  const AIColor& made = back.Find("Gone Spot")->GetColor();
  ASSERT_EQ(made.kind, kCustomColor);
  AICustomColor cc{};
  ASSERT_EQ(sAICustomColorSuite->GetCustomColor(made.c.c.color, &cc), kNoErr);
  EXPECT_TRUE(cc.flags & kCustomSpotColor);
  EXPECT_NEAR(cc.c.f.magenta, 0.9, 1e-6);
  const ZRBaseInk* magenta = back.Find("Process Magenta");
  EXPECT_EQ(magenta->GetColor().kind, kFourColor);
  EXPECT_EQ(magenta->GetColor().c.f.magenta, 1.0);
  EXPECT_TRUE(magenta->IsProcess());
}

// The UTF-8 form of a custom colour's name (row 25) is read from version 2 on; a version-1
// database resolves the colour from the code-page form alone.
TEST_F(InkDatabase, AVersionOneRecordIgnoresTheUtf8ColourName) {
  ZRInkRecordList& list = DocumentInkList();
  AddSpot(list, "Ruby");
  const AIColor other = Spot("Other");
  list.Save();
  ZRW_SetDictString(NonRecorded(), "VUD_INK0_AIColorUnionUTF8", "0.000000,Other");
  ZRInkRecordList v2;
  v2.Load(nullptr);
  ASSERT_EQ(v2.Count(), 1);
  EXPECT_EQ(v2.InkAt(0)->GetColor().c.c.color, other.c.c.color);
  ZRW_SetDictString(NonRecorded(), "VUD_INKDB_Version", "1");
  ZRInkRecordList v1;
  v1.Load(nullptr);
  ASSERT_EQ(v1.Count(), 1);
  ZRW_CustomColorRecord rec;
  ASSERT_TRUE(ZRW_ReadCustomColor(&rec, v1.InkAt(0)->GetColor().c.c.color));
  EXPECT_STREQ(rec.name, "Ruby");
}

// Counts and values are the document's: they are bounded by what the dictionary holds, a value
// without the scrambling mark reads as missing, and a huge value is cut, not trusted.
TEST_F(InkDatabase, HostileValuesAreBoundedOrSkipped) {
  qxhost::Dict& d = doc->nonRecordedDictionary();
  ZRInkRecordList& list = DocumentInkList();
  AddSpot(list, "Only");
  list.Save();
  size_t before = d.entries.size();
  char scrambled[kZRW_ScrambleBufferBytes];
  ZRW_ScrambleString("2147483647", scrambled);
  PutPlain(d, "VUD_INKDB_NumInks", scrambled);
  PutPlain(d, "VUD_INK0_EXC_COUNT", scrambled);
  PutPlain(d, "VUD_INK0_InkType", "Opaque");                         // not scrambled: as if missing
  PutPlain(d, "VUD_INK0_InkDotShape", std::string(10u << 20, 'X'));  // 10 MB
  ZRInkRecordList back;
  back.Load(nullptr);
  ASSERT_EQ(back.Count(), 1);
  EXPECT_STREQ(back.InkAt(0)->GetName(), "Only");
  EXPECT_EQ(back.InkAt(0)->GetType(), kZRInkNormalType);
  EXPECT_LT(std::strlen(back.InkAt(0)->GetDotShape()), size_t(kZRDotShapeBytes));
  EXPECT_LE(back.InkAt(0)->Exceptionals().size(), d.entries.size());
  EXPECT_EQ(d.entries.size(), before);  // loading wrote nothing into the document
}

}  // namespace

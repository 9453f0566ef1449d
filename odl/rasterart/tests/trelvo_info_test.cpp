// The channel-mapping records on art of the in-process host: channels from source records and
// their comparison, stored mappings, target kinds, the lock test, Apply with its replacement
// art (and an image kept when mapping fails), Release of mapped plug-in art, and overprint.
#include "rasterart/trelvo_info.h"

#include "rasterart/trelvo_mapraster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "odlpai_test_support.h"
#include "zrw_suites.h"

namespace {

// Art handles of the in-process host are the addresses of its Art objects. H and A cast between
// the two, so a test can pass art to the suites and then look at the fields of the same object.
AIArtHandle H(qxhost::Art& a) { return reinterpret_cast<AIArtHandle>(&a); }
qxhost::Art* A(AIArtHandle h) { return reinterpret_cast<qxhost::Art*>(h); }

// byteWidth is the row length in bits rounded up to whole bytes. Two pixels at 32 bits give (64 +
// 7) / 8 = 8, and two pixels at 1 bit give (2 + 7) / 8 = 1.
AIRasterRecord RasterRecord(ASInt16 space, ASInt16 bits, ASInt32 width = 2, ASInt32 height = 1) {
  AIRasterRecord r{};
  r.bounds = {0, 0, width, height};
  r.colorSpace = space;
  r.bitsPerPixel = bits;
  r.byteWidth = (width * bits + 7) / 8;
  return r;
}

// Runs of the channel-mapped image stream standing in for the stream (tested on its own): one
// or two new rasters, or a failure after writing one; the quadruples of the last run are kept.
int gMapperCalls = 0;
std::vector<std::string> gNames;
// Counts the call and puts one raster on top inside the target group. A failed NewArt is reported
// as a failed run.
bool MapToOne(AIArtHandle, AIArtHandle group, const std::vector<std::string>& names, const std::vector<double>&, bool) {
  ++gMapperCalls;
  gNames = names;
  AIArtHandle made = nullptr;
  return sAIArtSuite->NewArt(kRasterArt, kPlaceInsideOnTop, group, &made) == kNoErr;
}
// Two runs of MapToOne, so one call adds 2 to gMapperCalls. The second run is skipped when the
// first fails.
bool MapToTwo(AIArtHandle image, AIArtHandle group, const std::vector<std::string>& names,
              const std::vector<double>& tints, bool ignore) {
  return MapToOne(image, group, names, tints, ignore) && MapToOne(image, group, names, tints, ignore);
}
// The result of MapToOne is dropped on purpose: the raster it made stays in the group while the
// run reports failure, which leaves the caller something partial to clear away.
bool MapAndFail(AIArtHandle image, AIArtHandle group, const std::vector<std::string>& names,
                const std::vector<double>& tints, bool ignore) {
  MapToOne(image, group, names, tints, ignore);
  return false;
}

class Records : public ::testing::Test {
 protected:
  void SetUp() override {
    // The list names no ink suite. StoredMappingReadOncePerGeneration depends on that when it
    // expects GetTarget to hand back a null ink.
    doc = &StartHostDocument(
        {}, {kAIArtSuite, kAIDictionarySuite, kAIArraySuite, kAIEntrySuite, kAIRasterSuite, kAIPathStyleSuite,
             kAIPluginGroupSuite, kAIArtStyleSuite, kAIMaskSuite, kAICustomColorSuite, kAIPlacedSuite, kSPSuitesSuite});
    layer = doc->layers[0]->group;
    gMapperCalls = 0;
    // The runner is set by a free function and not per record, so it outlives a test. It is
    // cleared here and again in TearDown, so that no test runs with the stream of another.
    TrelvoSetStreamRunner(nullptr);
  }
  void TearDown() override { TrelvoSetStreamRunner(nullptr); }
  std::vector<std::string> Sources(TrelvoInfoImp& r) {
    std::vector<std::string> out;
    for (ASInt32 i = 0; i < r.GetChannelCount(); ++i) out.emplace_back(r.GetChannel(i)->GetSource());
    return out;
  }
  // The 8 zero bytes are one full row of the default image, 2 pixels at 32 bits. The planes of 8
  // and 1 bits need less and get the same buffer.
  qxhost::Art& Raster(qxhost::Art& parent, ASInt16 space = kCMYKColorSpace, ASInt16 bits = 32) {
    return doc->addRaster(parent, RasterRecord(space, bits), std::vector<uint8_t>(8, 0), {1, 0, 0, 1, 0, 0});
  }
  // The stored mapping of an art: the generation and entries of source, target and tint
  // (a negative tint is left out, an empty source too).
  struct Stored {
    const char* source;
    const char* target;
    double tint;
  };
  // Writes the dictionary form that ReadStoredMapping takes in: a generation number beside an
  // array whose entry i belongs to channel i. The ASSERT leaves only this helper when it fails,
  // and the calling test goes on.
  void Store(AIArtHandle art, ASInt32 generation, const std::vector<Stored>& entries) {
    AIDictionaryRef dict = nullptr;
    ASSERT_EQ(sAIArtSuite->GetDictionary(art, &dict), kNoErr);
    sAIDictionarySuite->SetIntegerEntry(dict, sAIDictionarySuite->Key("ZR_trelvoGeneration"), generation);
    AIArrayRef array = nullptr;
    sAIArraySuite->CreateArray(&array);
    for (const Stored& s : entries) {
      AIDictionaryRef e = nullptr;
      sAIDictionarySuite->CreateDictionary(&e);
      if (s.source[0]) sAIDictionarySuite->SetStringEntry(e, sAIDictionarySuite->Key("kMapEntrySource"), s.source);
      sAIDictionarySuite->SetStringEntry(e, sAIDictionarySuite->Key("kMapEntryTarget"), s.target);
      // A tint of 0 is a real value and is written; only negative ones mean that the key is
      // missing.
      if (s.tint >= 0) sAIDictionarySuite->SetRealEntry(e, sAIDictionarySuite->Key("kMapEntryTint"), s.tint);
      AIEntryRef entry = sAIEntrySuite->FromDict(e);
      sAIArraySuite->AppendEntry(array, entry);
      // The entry and its dictionary are local references. Both are released in each round once
      // the array has the entry, as the array itself is released once it has been set in the art's
      // dictionary.
      sAIEntrySuite->Release(entry);
      sAIDictionarySuite->Release(e);
    }
    sAIDictionarySuite->SetArrayEntry(dict, sAIDictionarySuite->Key("ZR_trelvo"), array);
    sAIArraySuite->Release(array);
    sAIDictionarySuite->Release(dict);
  }
  qxhost::Document* doc = nullptr;
  qxhost::Art* layer = nullptr;
};

}  // namespace

TEST_F(Records, ArtOtherThanImagesHasNoChannelsAndApplyChangesNothing) {
  qxhost::Art& path = doc->addRect(*layer, 0, 10, 10, 0);
  TrelvoInfoImp record(H(path));
  EXPECT_EQ(record.GetChannelCount(), 0);
  EXPECT_FALSE(record.IsEmbedded());
  // This runner would succeed if it were asked, so the count of 0 below shows that ApplyChanges
  // stopped before reaching the stream.
  TrelvoSetStreamRunner(MapToOne);
  EXPECT_EQ(record.ApplyChanges(), 0);
  EXPECT_EQ(gMapperCalls, 0);
  EXPECT_EQ(record.GetArt(), H(path));
  EXPECT_TRUE(record.IsIdentity());
  // Starts as a non-null pointer that is never followed, so the check for null below proves that
  // GetSourceRecords writes its output even when it has no records to give.
  const TrelvoSourceRecord* first = reinterpret_cast<const TrelvoSourceRecord*>(1);
  EXPECT_EQ(record.GetSourceRecords(&first), 0);
  EXPECT_EQ(first, nullptr);
}

TEST_F(Records, ChannelsFromSourceRecordsInTheirOrder) {
  AICustomColor spot{};
  spot.kind = kCustomFourColor;
  spot.flags = kCustomSpotColor;
  auto* reflex = reinterpret_cast<AICustomColorHandle>(&doc->addCustomColor("Reflex Blue", spot));
  qxhost::Art& group = doc->addGroup(*layer);
  qxhost::Art& plane = Raster(group, kGrayColorSpace, 8);
  qxhost::Art& bitmap = Raster(group, kGrayColorSpace, 1);
  // The records make 1 + 4 + 2 = 7 channels. The plane bits of a record become one channel each,
  // and a source that occurs twice is kept twice: Process Black comes from the second record and
  // again from the black bit of the third.
  const TrelvoSourceRecord records[3] = {
      {H(plane), kTrelvoPlaneSpot, 0, reflex, 0.5f, 1, 0, 2, 3},
      {H(plane), kTrelvoPlaneCyan | kTrelvoPlaneMagenta | kTrelvoPlaneYellow | kTrelvoPlaneBlack, 0, nullptr, 0, 0, 0,
       0, 0},
      {H(plane), kTrelvoPlaneBlackBit | kTrelvoPlaneAlpha, 0, nullptr, 0, 0, 0, 0, 0},
  };
  TrelvoInfoImp record(H(group), records, 3);
  EXPECT_TRUE(record.IsEmbedded());
  EXPECT_EQ(Sources(record),
            (std::vector<std::string>{"Reflex Blue", "Process Cyan", "Process Magenta", "Process Yellow",
                                      "Process Black", "Process Black", ZRAlphaMaskChannel}));
  for (ASInt32 i = 0; i < record.GetChannelCount(); ++i) {
    EXPECT_EQ(record.GetChannel(i)->GetIndex(), i);
    // The 0.5 in the first record is not taken as a tint. A new channel starts at 1.0 with its own
    // source as the pending target, which is the identity mapping.
    EXPECT_EQ(record.GetChannel(i)->GetTint(), 1.0);
    EXPECT_STREQ(record.GetChannel(i)->GetPendingTarget(), record.GetChannel(i)->GetSource());
  }
  EXPECT_FALSE(record.IsOneBit());
  const TrelvoSourceRecord* kept = nullptr;
  ASSERT_EQ(record.GetSourceRecords(&kept), 3);
  EXPECT_NE(kept, records);  // a copy
  EXPECT_EQ(kept[0].customColor, reflex);

  // Comparison: equal records, one field changed, a NaN, another count.
  EXPECT_TRUE(record.SameSourceRecords(records, 3));
  EXPECT_FALSE(record.SameSourceRecords(records, 2));
  TrelvoSourceRecord changed[3] = {records[0], records[1], records[2]};
  // The change sits in the last record, so a comparison that stopped early would miss it.
  changed[2].second = 9;
  EXPECT_FALSE(record.SameSourceRecords(changed, 3));
  TrelvoSourceRecord nan[3] = {records[0], records[1], records[2]};
  // NaN is not equal to itself, so the fields are compared as numbers: the record differs even
  // from the very array it was built from. A comparison of raw bytes would call them equal.
  nan[0].value = std::numeric_limits<float>::quiet_NaN();
  TrelvoInfoImp withNan(H(group), nan, 3);
  EXPECT_FALSE(withNan.SameSourceRecords(nan, 3));

  // A one-bit plane sets the flag; art that is not a group keeps the records but no channels.
  const TrelvoSourceRecord oneBit[1] = {{H(bitmap), kTrelvoPlaneBlack, 0, nullptr, 0, 0, 0, 0, 0}};
  EXPECT_TRUE(TrelvoInfoImp(H(group), oneBit, 1).IsOneBit());
  // The art here is the plane itself, a raster. The same three records that gave seven channels on
  // the group give none, yet all three can still be read back.
  TrelvoInfoImp notGroup(H(plane), records, 3);
  EXPECT_EQ(notGroup.GetChannelCount(), 0);
  EXPECT_EQ(notGroup.GetSourceRecords(&kept), 3);
}

TEST_F(Records, StoredMappingReadOncePerGeneration) {
  qxhost::Art& group = doc->addGroup(*layer);
  const TrelvoSourceRecord records[1] = {
      {H(Raster(group)), kTrelvoPlaneCyan | kTrelvoPlaneMagenta, 0, nullptr, 0, 0, 0, 0, 0}};
  TrelvoInfoImp record(H(group), records, 1);
  // Entry 0 names channel 0's source (no tint: 1.0), entry 1 another source than channel 1.
  record.GetChannel(0)->SetPendingTint(0.3);
  // Pending tint 0.3 and tint 0.4 both differ from the default, so the checks below can tell which
  // one the reading resets: 0.4 becomes 1.0 and 0.3 stays.
  static_cast<MappedChannelInfoImp*>(record.GetChannel(0))->SetTint(0.4);
  // Entry 0 matches the source of channel 0, which then goes to Reflex Blue. Entry 1 names Process
  // Yellow while channel 1 is Process Magenta, so both its target and its tint are passed over.
  Store(H(group), 5, {{"Process Cyan", "Reflex Blue", -1}, {"Process Yellow", "Warm Red", 0.5}});
  const char* target = nullptr;
  ZR_Ink* ink = reinterpret_cast<ZR_Ink*>(1);
  // Nothing has called ReadStoredMapping since Store, so the accessors themselves bring the record
  // up to date with the dictionary.
  EXPECT_EQ(record.GetChannel(0)->GetTarget(&target, &ink), kTrelvoTargetInk);
  EXPECT_STREQ(target, "Reflex Blue");
  EXPECT_EQ(ink, nullptr);  // no ink suite: no ink
  EXPECT_EQ(record.GetChannel(0)->GetTint(), 1.0);
  EXPECT_EQ(record.GetChannel(0)->GetPendingTint(), 0.3);  // pending values are not touched
  EXPECT_STREQ(record.GetChannel(0)->GetPendingTarget(), "Process Cyan");
  record.GetChannel(1)->GetTarget(&target, nullptr);
  EXPECT_STREQ(target, "Process Magenta");
  EXPECT_EQ(record.Generation(), 5);
  EXPECT_FALSE(record.IsIdentity());
  // The same generation is not read again.
  static_cast<MappedChannelInfoImp*>(record.GetChannel(0))->SetTarget("Process Cyan");
  record.GetChannel(0)->GetTarget(&target, nullptr);
  EXPECT_STREQ(target, "Process Cyan");
  // A new generation without the array is taken over all the same.
  AIDictionaryRef dict = nullptr;
  sAIArtSuite->GetDictionary(H(group), &dict);
  sAIDictionarySuite->DeleteEntry(dict, sAIDictionarySuite->Key("ZR_trelvo"));
  sAIDictionarySuite->SetIntegerEntry(dict, sAIDictionarySuite->Key("ZR_trelvoGeneration"), 6);
  sAIDictionarySuite->Release(dict);
  record.ReadStoredMapping();
  EXPECT_EQ(record.Generation(), 6);
  // Both channels now go to their own sources at full tint: channel 0 through the SetTarget call
  // above, channel 1 because its stored entry never matched.
  EXPECT_TRUE(record.IsIdentity());
}

TEST_F(Records, TargetKinds) {
  qxhost::Art& group = doc->addGroup(*layer);
  const TrelvoSourceRecord records[1] = {{H(Raster(group)), 4 | 8 | 16, 0, nullptr, 0, 0, 0, 0, 0}};
  TrelvoInfoImp record(H(group), records, 1);
  struct Case {
    const char* name;
    // Nonesuch is here because it begins with None: only the whole word means no target, and other
    // unknown names count as inks.
    ASInt32 kind;
  } cases[] = {{"None", kTrelvoTargetNone},
               {"Nonesuch", kTrelvoTargetInk},
               {ZRAlphaMaskChannel, kTrelvoTargetAlpha},
               {"Process Cyan", kTrelvoTargetInk}};
  for (const Case& c : cases) {
    auto* channel = static_cast<MappedChannelInfoImp*>(record.GetChannel(0));
    channel->SetPendingTarget(c.name);
    // GetTarget reports the committed target, so the pending name has to be committed before its
    // kind can be checked.
    channel->Commit();
    const char* name = nullptr;
    EXPECT_EQ(channel->GetTarget(&name, nullptr), c.kind) << c.name;
    EXPECT_STREQ(name, c.name);
  }
  // Names longer than the field are cut to 255 bytes.
  const std::string longName(300, 'n');
  record.GetChannel(1)->SetPendingTarget(longName.c_str());
  EXPECT_EQ(std::string(record.GetChannel(1)->GetPendingTarget()), longName.substr(0, 255));
}

TEST_F(Records, ApplyReplacesTheRasterByItsMappedArt) {
  // A single new raster: it takes the image's place and attributes, the group stays empty.
  qxhost::Art& image = Raster(*layer);
  image.opacity = 0.5;
  image.overprint = true;
  TrelvoInfoImp record(H(image));
  EXPECT_TRUE(record.IsEmbedded());
  TrelvoSetStreamRunner(MapToOne);
  // The record was built before the runner was set, so the runner is looked up when the changes
  // are applied.
  EXPECT_EQ(record.ApplyChanges(), 1);
  EXPECT_FALSE(image.alive);
  // The original art is gone after a successful run and the record has moved on to the
  // replacement. Handles taken earlier must be fetched again through GetArt.
  AIArtHandle now = record.GetArt();
  ASSERT_NE(now, H(image));
  ASSERT_NE(A(now), nullptr);
  EXPECT_EQ(A(now)->type, kRasterArt);
  EXPECT_EQ(A(now)->opacity, 0.5);
  EXPECT_TRUE(A(now)->overprint);  // the image's overprint
  ASSERT_EQ(layer->children.size(), 2u);
  EXPECT_EQ(layer->children[0], A(now));
  EXPECT_EQ(layer->children[1]->type, kGroupArt);
  EXPECT_TRUE(layer->children[1]->children.empty());

  // Two new rasters: the group is the replacement.
  qxhost::Art& other = Raster(*layer);
  TrelvoInfoImp second(H(other));
  TrelvoSetStreamRunner(MapToTwo);
  // The result is 1 although the stream made two rasters, so it does not count the new art.
  EXPECT_EQ(second.Apply(), 1);
  EXPECT_FALSE(other.alive);
  EXPECT_EQ(A(second.GetArt())->type, kGroupArt);
  EXPECT_EQ(A(second.GetArt())->children.size(), 2u);
}

// A run that fails, or no stream at all: nothing partial stays, the image is replaced by an
// unchanged copy of itself.
TEST_F(Records, AFailedMappingLeavesAnUnchangedCopy) {
  // The cast gives both list elements the same function pointer type; a bare nullptr beside
  // MapAndFail would leave the type of the list undeduced.
  for (TrelvoStreamRunner runner : {static_cast<TrelvoStreamRunner>(nullptr), MapAndFail}) {
    qxhost::Art& image =
        doc->addRaster(*layer, RasterRecord(kCMYKColorSpace, 32), {1, 2, 3, 4, 5, 6, 7, 8}, {1, 0, 0, 1, 0, 0});
    TrelvoInfoImp record(H(image));
    TrelvoSetStreamRunner(runner);
    EXPECT_EQ(record.Apply(), 0);  // no mapping happened
    // The image is replaced even when mapping fails, so a return of 0 does not mean that the old
    // handle still holds.
    EXPECT_FALSE(image.alive);
    qxhost::Art* copy = A(record.GetArt());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->type, kRasterArt);
    EXPECT_EQ(copy->pixels, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_EQ(copy->parent, layer);
    // Below it the empty group: the partial raster of the failed run is gone.
    const auto at = std::find(layer->children.begin(), layer->children.end(), copy);
    // The layer keeps the copy and group of the first round, so the copy is searched for and not
    // expected at a fixed index. The parent check above makes sure it is found before the iterator
    // is moved on.
    ASSERT_NE(at + 1, layer->children.end());
    EXPECT_EQ((*(at + 1))->type, kGroupArt);
    EXPECT_TRUE((*(at + 1))->children.empty());
  }
}

TEST_F(Records, LockedOrHiddenImagesAreNotMapped) {
  for (ASInt32 attribute : {kArtLocked, kArtHidden}) {
    qxhost::Art& group = doc->addGroup(*layer);
    qxhost::Art& image = Raster(group);
    // The attribute is set on the parent group and not on the image, so the lock test has to look
    // at the enclosing art as well.
    group.attrs |= attribute;
    TrelvoInfoImp record(H(image));
    TrelvoSetStreamRunner(MapToOne);
    EXPECT_FALSE(record.PassesLockTest());
    EXPECT_EQ(record.Apply(), 0);
    EXPECT_EQ(gMapperCalls, 0);
    EXPECT_TRUE(image.alive);
  }
  // A record may be built on null art, and it then fails the lock test.
  EXPECT_FALSE(TrelvoInfoImp(nullptr).PassesLockTest());
}

TEST_F(Records, OverprintByArtType) {
  qxhost::Art& image = Raster(*layer);
  TrelvoInfoImp raster(H(image));
  raster.SetOverprint(true);
  EXPECT_TRUE(image.overprint);
  EXPECT_TRUE(raster.GetOverprint());

  // A group: the last path or raster visited decides; clipping art is skipped.
  qxhost::Art& group = doc->addGroup(*layer);
  qxhost::Art& path = doc->addRect(group, 0, 10, 10, 0);
  qxhost::Art& inner = doc->addGroup(group);
  qxhost::Art& plane = Raster(inner);
  qxhost::Art& clip = doc->addRect(group, 0, 10, 10, 0);
  clip.style.clip = true;
  TrelvoInfoImp grouped(H(group));
  EXPECT_FALSE(grouped.GetOverprint());
  // The path comes earlier in the group and still has no overprint, yet the answer turns true: the
  // raster in the nested group is visited later and decides.
  plane.overprint = true;
  EXPECT_TRUE(grouped.GetOverprint());
  grouped.SetOverprint(false);
  EXPECT_FALSE(plane.overprint);
  grouped.SetOverprint(true);
  EXPECT_TRUE(path.style.fill.overprint);
  EXPECT_TRUE(plane.overprint);
  EXPECT_FALSE(clip.style.fill.overprint);

  // Plug-in art: its dictionary entry, and the rasters of its result group.
  qxhost::Art& plugin = doc->addPluginArt(*layer, "Mapped Image");
  // The second child of plug-in art is its result group, and the first is the edit group that
  // Release empties.
  qxhost::Art& result = Raster(*plugin.children[1]);
  TrelvoInfoImp mapped(H(plugin));
  EXPECT_FALSE(mapped.GetOverprint());
  mapped.SetOverprint(true);
  EXPECT_TRUE(mapped.GetOverprint());
  EXPECT_TRUE(result.overprint);

  // Placed art: none.
  qxhost::Art& placed = doc->addPlaced(*layer, "/nowhere/photo.tif", {0, 10, 10, 0});
  TrelvoInfoImp linked(H(placed));
  // The call is accepted for placed art but has no effect on what GetOverprint returns.
  linked.SetOverprint(true);
  EXPECT_FALSE(linked.GetOverprint());
}

TEST_F(Records, ReleaseMovesTheEditGroupOut) {
  qxhost::Art& plugin = doc->addPluginArt(*layer, "Mapped Image");
  // The art that is moved out loses its plug-in parent, so the opacity of the parent has to be
  // handed down: the first raster ends at 0.25.
  plugin.opacity = 0.25;
  qxhost::Art& first = Raster(*plugin.children[0]);
  qxhost::Art& second = doc->addRect(*plugin.children[0], 0, 10, 10, 0);
  AIDictionaryRef dict = nullptr;
  sAIArtSuite->GetDictionary(H(plugin), &dict);
  sAIDictionarySuite->SetStringEntry(dict, sAIDictionarySuite->Key("NV_Exc_Inks"), "Reflex Blue");
  sAIDictionarySuite->Release(dict);
  sAIArtSuite->GetDictionary(H(second), &dict);
  // Set on one moved child only, to show that Release removes this entry from the art it moves
  // out, while NV_Exc_Inks is copied from the plug-in art to both children.
  sAIDictionarySuite->SetStringEntry(dict, sAIDictionarySuite->Key("NV_Inks_Desc"), "stale");
  sAIDictionarySuite->Release(dict);
  TrelvoInfoImp record(H(plugin));
  EXPECT_EQ(record.Release(), kNoErr);
  ASSERT_EQ(layer->children.size(), 3u);
  EXPECT_EQ(layer->children[0], &first);
  EXPECT_EQ(layer->children[1], &second);
  // The plug-in art is not deleted by Release. It stays below the moved art, which keeps its
  // order, and its edit group is left empty.
  EXPECT_EQ(layer->children[2], &plugin);
  EXPECT_TRUE(plugin.children[0]->children.empty());
  EXPECT_EQ(first.opacity, 0.25);
  for (qxhost::Art* moved : {&first, &second}) {
    sAIArtSuite->GetDictionary(H(*moved), &dict);
    const char* text = nullptr;
    EXPECT_EQ(sAIDictionarySuite->GetStringEntry(dict, sAIDictionarySuite->Key("NV_Exc_Inks"), &text), kNoErr);
    EXPECT_STREQ(text, "Reflex Blue");
    EXPECT_FALSE(sAIDictionarySuite->IsKnown(dict, sAIDictionarySuite->Key("NV_Inks_Desc")));
    sAIDictionarySuite->Release(dict);
  }
}

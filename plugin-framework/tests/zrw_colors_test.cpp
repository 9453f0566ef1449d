// Swatches and custom colours of a host document.
#include "zrw_colors.h"

#include <gtest/gtest.h>

#include <string>

#include "host_fixture.h"
#include "qxhost/host.h"

namespace {

class Colors : public HostDocument {
 protected:
  AICustomColorHandle NewSpot(const std::string& name) {
    ZRW_CustomColorRecord r;
    ZRW_ClearCustomColorRecord(&r);
    r.kind = kCustomFourColor;
    r.values[1] = 0.5;
    r.values[2] = 1;
    r.flags = kCustomSpotColor;
    std::snprintf(r.name, sizeof r.name, "%s", name.c_str());
    ZRW_AICustomColorHandle h(r);
    EXPECT_EQ(h.Get(), r.handle);
    EXPECT_NE(h.Get(), nullptr) << name;
    return h.Get();
  }
  // A colour with a name longer than this host lets plug-ins give, made by the document builder.
  AICustomColorHandle Built(const std::string& name) {
    AICustomColor c{};
    c.kind = kCustomFourColor;
    c.flags = kCustomSpotColor;
    return reinterpret_cast<AICustomColorHandle>(&doc->addCustomColor(name, c));
  }
};

TEST_F(Colors, RecordsRoundTripAndLongNamesAreCut) {
  AICustomColorHandle h = NewSpot("Orange 021");
  ASSERT_NE(h, nullptr);
  ZRW_CustomColorRecord r;
  ZRW_ReadCustomColor(&r, h);
  EXPECT_STREQ(r.name, "Orange 021");
  EXPECT_EQ(r.kind, kCustomFourColor);
  EXPECT_EQ(r.values[1], 0.5);
  EXPECT_EQ(r.flags, kCustomSpotColor);
  ZRW_ReadCustomColor(&r, Built(std::string(300, 'n')));
  EXPECT_EQ(std::string(r.name), std::string(254, 'n'));
  ZRW_CustomColorRecord copy;
  EXPECT_TRUE(ZRW_CopyCustomColorRecord(&copy, &r));
  EXPECT_STREQ(copy.name, r.name);
  EXPECT_EQ(copy.handle, r.handle);
}

TEST_F(Colors, FindByNameComparesTheFirst62Bytes) {
  std::string longName(70, 'L');
  AICustomColorHandle first = Built(longName);
  Built(std::string(62, 'L') + "other");
  EXPECT_EQ(ZRW_FindCustomColorByName(longName.c_str()), nullptr);
  EXPECT_EQ(ZRW_FindCustomColorByName(std::string(62, 'L').c_str()), first);
  AICustomColorHandle plain = NewSpot("Blue");
  EXPECT_EQ(ZRW_FindCustomColorByName("Blue"), plain);
  EXPECT_EQ(ZRW_FindCustomColorByName("Absent"), nullptr);
}

TEST_F(Colors, DeleteNullsTheHandleWhateverTheHostSays) {
  ZRW_AICustomColorHandle h(NewSpot("Gone"));
  EXPECT_EQ(h.Delete(), kNoErr);
  EXPECT_EQ(h.Get(), nullptr);
  ZRW_AICustomColorHandle bogus(reinterpret_cast<AICustomColorHandle>(0x10));
  bogus.Delete();
  EXPECT_EQ(bogus.Get(), nullptr);
  ZRW_AICustomColorHandle missing("Nothing");
  EXPECT_EQ(missing.Get(), nullptr);
  EXPECT_NE(missing.GetLastError(), kNoErr);
}

TEST_F(Colors, CreatingFromARecordWritesTheHandleOrNull) {
  ZRW_CustomColorRecord r;
  ZRW_ClearCustomColorRecord(&r);
  r.kind = kCustomFourColor;
  r.flags = kCustomSpotColor;
  std::snprintf(r.name, sizeof r.name, "%s", "Made Spot");
  ZRW_AICustomColorHandle made;
  ASSERT_EQ(made.CreateCustomColor(r), kNoErr);
  EXPECT_NE(made.Get(), nullptr);
  EXPECT_EQ(r.handle, made.Get());
  EXPECT_EQ(ZRW_AICustomColorHandle::FindByName("Made Spot"), made.Get());
  EXPECT_EQ(ZRW_AICustomColorHandle::FindByName("Not There"), nullptr);
  // A host that refuses new colours: null in the wrapper and in the record.
  qxhost::HostSettings refusing;
  refusing.refuseNewCustomColors = true;
  qxhost::Host::instance().configure(refusing);
  std::snprintf(r.name, sizeof r.name, "%s", "Refused Spot");
  ZRW_AICustomColorHandle refused;
  EXPECT_NE(refused.CreateCustomColor(r), kNoErr);
  EXPECT_EQ(refused.Get(), nullptr);
  EXPECT_EQ(r.handle, nullptr);
  ZRW_AICustomColorHandle byRecord(r);
  EXPECT_EQ(byRecord.Get(), nullptr);
  EXPECT_EQ(r.handle, nullptr);
}

TEST_F(Colors, NoSwatchListWithoutADocument) {
  qxhost::Host::instance().closeDocument(*doc);
  ZRW_AISwatchList list;
  list.ref = reinterpret_cast<AISwatchListRef>(1);
  EXPECT_EQ(ZRW_GetSwatchList(&list, nullptr), &list);
  EXPECT_EQ(list.ref, nullptr);
}

TEST_F(Colors, SwatchesOfTheCurrentDocument) {
  ZRW_AISwatchList list;
  ZRW_GetSwatchList(&list, nullptr);
  ASSERT_NE(list.ref, nullptr);
  ASInt32 before = ZRW_CountSwatches(&list);
  ZRW_AISwatch s{ZRW_InsertNthSwatch(&list, -1)};
  ASSERT_NE(s.ref, nullptr);
  EXPECT_EQ(ZRW_CountSwatches(&list), before + 1);
  ASSERT_EQ(ZRW_SetSwatchName(&s, "PF Swatch"), kNoErr);
  EXPECT_EQ(ZRW_FindSwatchByName(&list, "PF Swatch"), s.ref);
  char name[6] = "";
  ASSERT_EQ(ZRW_GetSwatchName(&s, name, sizeof name), kNoErr);
  EXPECT_STREQ(name, "PF S") << "capacity - 2 bytes of whole characters";
}

}  // namespace

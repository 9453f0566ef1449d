// The ID registry: group numbers and their reuse, identifiers within a group, exhausted pools.
#include "vuro/idregistry_baseclass.h"

#include <gtest/gtest.h>

namespace {

// Exercises the numbering of an ID registry through its return values: groups are handed out per
// kind, and identifiers count up from their group's own number. Each test builds its own Registry,
// whose destructor ends the object, so the numbers expected in one test do not depend on another.
struct Registry {
  VURO_Object* r = VURO_New(VURO_IDRegistryClass());
  ~Registry() { VURO_Destruct(r); }
};

TEST(IdRegistry, GroupsAreNumberedAndReusedOnlyFromTheTop) {
  Registry reg;
  ASSERT_NE(reg.r, nullptr);
  EXPECT_EQ(VURO_IdNewGroup(reg.r, 1), 0x40000000);
  EXPECT_EQ(VURO_IdNewGroup(reg.r, 1), 0x40100000);
  // The answer reports the lack of identifiers, yet the group is released: the next request gets
  // 0x40100000 again.
  EXPECT_EQ(VURO_IdFreeGroup(reg.r, 1, 0x40100000), kVURO_NoElement);  // no identifiers yet
  EXPECT_EQ(VURO_IdNewGroup(reg.r, 1), 0x40100000);
  // Frees a group below the live 0x40100000, so the hole stays and the next number is 0x40200000.
  VURO_IdFreeGroup(reg.r, 1, 0x40000000);
  EXPECT_EQ(VURO_IdNewGroup(reg.r, 1), 0x40200000);
  EXPECT_EQ(VURO_IdFreeLastGroup(reg.r, 1), 0x40200000);
  EXPECT_EQ(VURO_IdFreeLastGroup(reg.r, 7), -1);
  EXPECT_EQ(VURO_IdNewGroup(reg.r, 2), 0x40000000);  // kinds are apart

  Registry full;
  for (int i = 0; i < 1024; ++i) ASSERT_NE(VURO_IdNewGroup(full.r, 3), -1);
  EXPECT_EQ(VURO_IdNewGroup(full.r, 3), -1);
}

TEST(IdRegistry, IdentifiersAreNotReusedWithinAGroup) {
  Registry reg;
  const int32_t g = VURO_IdNewGroup(reg.r, 1);
  EXPECT_EQ(VURO_IdNewId(reg.r, 1, g), g);
  EXPECT_EQ(VURO_IdNewId(reg.r, 1, g), g + 1);
  EXPECT_EQ(VURO_IdNewId(reg.r, 1, g), g + 2);
  VURO_IdFreeId(reg.r, 1, g, g + 1);
  EXPECT_EQ(VURO_IdIsIdClaimed(reg.r, 1, g, g + 1), 0);
  EXPECT_EQ(VURO_IdIsIdClaimed(reg.r, 1, g, g + 2), 1);
  EXPECT_EQ(VURO_IdIsIdClaimed(reg.r, 1, g, g - 1), 0);
  // The freed g + 1 is not filled; counting goes on after g + 2.
  EXPECT_EQ(VURO_IdNewId(reg.r, 1, g), g + 3);
  EXPECT_EQ(VURO_IdFreeLastId(reg.r, 1, g), g + 3);
  EXPECT_EQ(VURO_IdFreeLastId(reg.r, 1, g), g + 2);
  EXPECT_EQ(VURO_IdFreeGroup(reg.r, 1, g), 0);  // drops the group's identifiers
  EXPECT_EQ(VURO_IdFreeLastId(reg.r, 1, g), -1);
}

}  // namespace

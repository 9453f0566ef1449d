// Ink record lists: where new inks go, updates of existing inks, moves, free variant handles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZRInkRecordList.h"

namespace {

// Checks the order and content of an ink record list by adding inks one at a time and comparing
// the resulting sequence of names. Template builds a record, the fixture's Add passes it to
// AddInk, and Names reads the order back through Inks(). The process ink order is static state
// shared by all lists, so the fixture sets it before and after each test. The later tests work on
// the records in the list through the pointers Find returns.
ZRBaseInk Template(const char* name, ASInt32 type = kZRInkNormalType) {
  ZRBaseInk ink;
  ink.SetName(name);
  ink.SetType(type);
  int p = ZRProcessIndex(name);
  if (p >= 0) {
    ink.SetColor(ZRUnitProcessColor(p));
  } else {
    AIColor c{};
    c.kind = kCustomColor;
    ink.SetColor(c);
  }
  return ink;
}

std::vector<std::string> Names(const ZRInkRecordList& l) {
  std::vector<std::string> out;
  for (ZRBaseInk* i : l.Inks()) out.emplace_back(i->GetName());
  return out;
}

class InkList : public ::testing::Test {
 protected:
  void SetUp() override { ZRInkRecordList::SetCMYKOrder(0, 1, 2, 3, false); }
  // A test may turn the default position flag on; without this reset it would carry over to
  // whatever runs next in the process.
  void TearDown() override { ZRInkRecordList::SetCMYKOrder(0, 1, 2, 3, false); }
  void Add(const char* name, ASInt32 type = kZRInkNormalType) {
    ZRBaseInk t = Template(name, type);
    list.AddInk(t, true, false);
  }
  ZRInkRecordList list;
};

TEST_F(InkList, ProcessInksTakeTheirPositionsSpotsFollowThem) {
  Add("A");
  Add("Process Black");
  Add("Process Cyan");
  Add("B");
  // B lands ahead of A because a new spot goes directly behind the last process ink, not at the
  // end: Cyan, Black, A becomes Cyan, Black, B, A.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Process Cyan", "Process Black", "B", "A"}));
  Add("Process Yellow");  // no magenta: right after cyan
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Process Cyan", "Process Yellow", "Process Black", "B", "A"}));
}

TEST_F(InkList, WithTheDefaultPositionFlagInksAreAppendedInOrder) {
  ZRInkRecordList::SetCMYKOrder(0, 1, 2, 3, true);
  Add("A");
  Add("Process Black");
  Add("B");
  Add("Process Cyan");
  EXPECT_EQ(Names(list), (std::vector<std::string>{"A", "Process Black", "B", "Process Cyan"}));
}

TEST_F(InkList, TechnicalInksGoLastOpaqueInksBeforeThem) {
  Add("Process Cyan");
  Add("Spot");
  Add("TL Ink 3");  // a default technical name: becomes Technical behind the process inks
  EXPECT_EQ(list.Find("TL Ink 3")->GetType(), kZRInkTechnicalType);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Process Cyan", "TL Ink 3", "Spot"}));
  Add("Cut", kZRInkTechnicalType);  // already technical: the end
  Add("Die", kZRInkTechnicalType);
  Add("White", kZRInkOpaqueType);  // before the trailing technical inks
  // White stops before Cut, not before TL Ink 3: Spot stands between them, so TL Ink 3 is not part
  // of the trailing technical run.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Process Cyan", "TL Ink 3", "Spot", "White", "Cut", "Die"}));
  ZRInkRecordList onlyTechnical;
  ZRBaseInk t = Template("Cut", kZRInkTechnicalType);
  onlyTechnical.AddInk(t, true, false);
  ZRBaseInk o = Template("White", kZRInkOpaqueType);
  onlyTechnical.AddInk(o, true, false);
  EXPECT_EQ(Names(onlyTechnical), (std::vector<std::string>{"White", "Cut"}));
}

TEST_F(InkList, AnExistingNameIsUpdatedAndMetallicNamesBecomeOpaque) {
  Add("VELMORA 8003 C");
  EXPECT_EQ(list.Find("VELMORA 8003 C")->GetType(), kZRInkOpaqueType);
  ZRBaseInk* ink = list.Find("VELMORA 8003 C");
  // Both flags are cleared first so that the update below has something to restore.
  ink->SetInUse(false);
  ink->SetMainScreeningUsed(false);
  ZRBaseInk again = Template("VELMORA 8003 C");
  // The same pointer comes back: the record is updated in place, so pointers held by callers stay
  // good.
  EXPECT_EQ(list.AddInk(again, true, false), ink);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_TRUE(ink->IsInUse());
  EXPECT_TRUE(ink->MainScreeningUsed());
  // A scan-discovered update of an unused ink does not put it in use.
  ink->SetInUse(false);
  list.AddInk(again, false, true);
  EXPECT_FALSE(ink->IsInUse());
  EXPECT_TRUE(ink->IsScanDiscovered());
}

TEST_F(InkList, MovesAndFreeHandles) {
  Add("A");
  Add("B");
  Add("C");
  ZRBaseInk outside;
  list.MoveInk(&outside, list.Find("A"), true);  // an anchor not in the list: the end
  EXPECT_EQ(Names(list), (std::vector<std::string>{"B", "C", "A"}));
  // The anchor comes first and the ink to move second; true places it before the anchor, false
  // after it. B, C, A becomes A, B, C.
  list.MoveInk(list.Find("B"), list.Find("A"), true);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"A", "B", "C"}));
  list.MoveInk(list.Find("C"), list.Find("A"), false);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"B", "C", "A"}));
  EXPECT_EQ(list.FreeExceptionalHandle(), 1);
  list.Find("A")->SetExceptional(1, ZRExceptionalInk(150, 45, "R", true));
  list.Find("B")->SetExceptional(2, ZRExceptionalInk(150, 15, "R", true));
  list.Find("C")->SetExceptional(4, ZRExceptionalInk(150, 75, "R", true));
  // Handles 1, 2 and 4 sit on three different inks, so the lowest free one is sought across the
  // whole list, not per ink.
  EXPECT_EQ(list.FreeExceptionalHandle(), 3);
  EXPECT_EQ(list.OwnerOfExceptional(4), list.Find("C"));
}

TEST_F(InkList, CursorWalksAndFindLeavesItAfterTheInk) {
  Add("A");
  Add("B");
  // Called only for its effect on the cursor, which then stands behind A.
  list.FindByName("A");
  ZRBaseInk* next = nullptr;
  ASSERT_TRUE(list.Next(&next));
  EXPECT_STREQ(next->GetName(), "B");
  EXPECT_FALSE(list.Next(&next));
  EXPECT_EQ(next, nullptr);
}

}  // namespace

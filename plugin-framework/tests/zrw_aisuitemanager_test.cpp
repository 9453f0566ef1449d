// The suite manager over a basic suite of the test's own that counts acquisitions and can
// refuse one suite.
#include "zrw_aisuitemanager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

struct FakeHost {
  std::map<std::string, int> acquired, released;
  std::string missing;
  char blocks[8][64] = {};
  int next = 0;
};
FakeHost* gFake = nullptr;

SPErr FakeAcquire(const char* name, ASInt32, const void** suite) {
  if (gFake->missing == name) return kSPSuiteNotFoundError;
  ++gFake->acquired[name];
  *suite = gFake->blocks[gFake->next++ % 8];
  return kNoErr;
}
SPErr FakeRelease(const char* name, ASInt32) {
  ++gFake->released[name];
  return kNoErr;
}
SPBoolean FakeIsEqual(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

class SuiteManager : public ::testing::Test {
 protected:
  void SetUp() override {
    gFake = &fake;
    basic.AcquireSuite = FakeAcquire;
    basic.ReleaseSuite = FakeRelease;
    basic.IsEqual = FakeIsEqual;
    m.SetBasicSuite(&basic);
  }
  FakeHost fake;
  SPBasicSuite basic{};
  ZRW_AISuiteManager m;  // a manager of its own: a fresh table
};

TEST_F(SuiteManager, TableHoldsEverySuiteOnceInOrder) {
  EXPECT_EQ(ZRW_AISuiteManager::FindEntry("AI Notifier Suite", 4), 0);
  EXPECT_EQ(ZRW_AISuiteManager::FindEntry("AI String Format Utils Suite", 3), kZRW_SuiteTableSize - 1);
  EXPECT_GE(ZRW_AISuiteManager::FindEntry("QD Preferences Suite", 1), 0);
  EXPECT_EQ(ZRW_AISuiteManager::FindEntry("AI Menu Suite", 10), -1);
  for (int i = 0; i < kZRW_SuiteTableSize; ++i)
    EXPECT_EQ(ZRW_AISuiteManager::FindEntry(ZRW_AISuiteManager::EntryName(i), -1), i)
        << ZRW_AISuiteManager::EntryName(i) << " listed twice";
}

TEST_F(SuiteManager, RequireMarksAtDepthZeroAndAcquiresWhenEntered) {
  EXPECT_EQ(m.Require("AI Menu Suite", -1), kNoErr);
  EXPECT_EQ(fake.acquired["AI Menu Suite"], 0);
  EXPECT_EQ(sAIMenuSuite, nullptr);
  EXPECT_EQ(m.AcquireAll(), kNoErr);
  EXPECT_EQ(fake.acquired["AI Menu Suite"], 1);
  EXPECT_NE(sAIMenuSuite, nullptr);
  EXPECT_EQ(m.ReleaseAll(), kNoErr);
  EXPECT_EQ(fake.released["AI Menu Suite"], 1);
  EXPECT_EQ(sAIMenuSuite, nullptr);
}

TEST_F(SuiteManager, RequireWhileEnteredAcquiresOnce) {
  m.AcquireAll();
  EXPECT_EQ(m.Require("AI Menu Suite", 11), kNoErr);
  EXPECT_EQ(m.Require("AI Menu Suite", 11), kNoErr);
  EXPECT_EQ(fake.acquired["AI Menu Suite"], 1);
  EXPECT_EQ(m.Require("AI Menu Suite", 10), 1) << "no entry of that version";
  EXPECT_EQ(m.Require("AI Nonexistent Suite", -1), 1);
  m.ReleaseAll();
}

TEST_F(SuiteManager, AcquisitionStopsAtTheFirstMissingSuite) {
  m.Require("AI Notifier Suite");  // entry 0
  m.Require("AI Art Suite");       // entry 6
  m.Require("AI Document Suite");  // entry 19
  m.Require("AI Menu Suite");      // entry 40
  fake.missing = "AI Document Suite";
  EXPECT_EQ(m.AcquireAll(), kSPSuiteNotFoundError);
  EXPECT_EQ(m.GetDepth(), 1);
  EXPECT_NE(sAINotifierSuite, nullptr);
  EXPECT_NE(sAIArtSuite, nullptr);
  EXPECT_EQ(sAIDocumentSuite, nullptr);
  EXPECT_EQ(sAIMenuSuite, nullptr) << "entries after the failure stay null";
  m.ReleaseAll();
  EXPECT_EQ(m.GetDepth(), 0);
}

TEST_F(SuiteManager, NestedEntriesAcquireAndReleaseOnce) {
  m.Require("AI Timer Suite");
  m.AcquireAll();
  m.AcquireAll();
  m.ReleaseAll();
  EXPECT_NE(sAITimerSuite, nullptr);
  m.ReleaseAll();
  EXPECT_EQ(fake.acquired["AI Timer Suite"], 1);
  EXPECT_EQ(fake.released["AI Timer Suite"], 1);
  // A leave too many changes nothing.
  EXPECT_EQ(m.ReleaseAll(), kNoErr);
  EXPECT_EQ(m.GetDepth(), 0);
}

TEST_F(SuiteManager, OutermostLeaveNullsEveryVariable) {
  m.AcquireAll();
  static char block[8];
  sAIUserSuite = reinterpret_cast<AIUserSuite*>(block);  // filled outside the manager
  m.ReleaseAll();
  EXPECT_EQ(sAIUserSuite, nullptr);
  EXPECT_EQ(sSPBasicSuite, nullptr);
  EXPECT_EQ(fake.released.size(), 0u) << "a suite not required is not released";
}

TEST_F(SuiteManager, UnrequireReleasesWhileEntered) {
  m.Require("AI Timer Suite");
  m.AcquireAll();
  EXPECT_EQ(m.Unrequire("AI Timer Suite"), kNoErr);
  EXPECT_EQ(fake.released["AI Timer Suite"], 1);
  EXPECT_EQ(sAITimerSuite, nullptr);
  EXPECT_EQ(m.Unrequire("AI Nonexistent Suite"), 1);
  m.ReleaseAll();
  EXPECT_EQ(fake.released["AI Timer Suite"], 1);
}

}  // namespace

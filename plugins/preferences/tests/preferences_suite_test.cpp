// "QD Preferences Suite" from the module the host starts: the shared file with a section, the
// host's preferences without one, and the file written at shut-down.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "PreferencesSuitePlugin.h"
#include "QDPreferencesSuite.h"
#include "qxhost/host.h"
#include "zrw_aisuitemanager.h"
#include "zrw_utilities.h"

namespace {

constexpr const char* kInk = "VelmoraLIVE/InkManager";

TEST(PreferencesSuiteBlock, FillsFiftyEightFunctionsAndLeavesThreeSlotsNull) {
  QDPreferencesSuite b;
  std::memset(&b, 0xAB, sizeof b);
  PreferencesSuiteImpl::Fill(b);
  const auto* slots = reinterpret_cast<void* const*>(&b);
  for (int i = 0; i < 58; ++i) EXPECT_NE(slots[i], nullptr) << i;
  for (int i = 58; i < 61; ++i) EXPECT_EQ(slots[i], nullptr) << i;
  EXPECT_EQ(sizeof b, 488u);
}

TEST(PreferencesSuiteBlock, WithoutAStoreSectionCallsFailAndTouchNothing) {
  QDPreferencesSuite b;
  PreferencesSuiteImpl::Fill(b);
  PreferencesSuite_SetForTests(nullptr, nullptr);
  ASInt32 v = 7;
  EXPECT_EQ(b.GetInteger(kInk, "k", &v), 1);
  EXPECT_EQ(v, 7);
  EXPECT_NE(b.GetInteger(nullptr, "k", &v), kNoErr);  // no host suite either
  EXPECT_EQ(v, 7);
}

class PreferencesInHost : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::string(QX_TEST_TMP_DIR) + "/suite_prefs_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    qxhost::HostSettings s;
    s.folders[kAIPreferencesFolderType] = folder_;
    host().configure(s);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  static qxhost::Host& host() { return qxhost::Host::instance(); }
  std::string folder_;
};

TEST_F(PreferencesInHost, SectionsGoToTheSharedFileTheRestToTheHost) {
  {
    std::ofstream(folder_ + "/VelmoraLIVE Plugins Prefs") << "VelmoraLIVE\n{\n    InkManager\n    {\n"
                                                             "        GLOBALPREF_PREFERRED_INKBOOK a1\n    }\n}\n";
  }
  std::string err;
  ASSERT_TRUE(host().loadPlugin(QX_SETWELL_MODULE, err)) << err;
  ASSERT_TRUE(host().startApplication().empty());
  const auto* suite = static_cast<const QDPreferencesSuite*>(host().findSuite(kQDPreferencesSuite, 1));
  ASSERT_NE(suite, nullptr);

  char book[kQDPreferencesTextCapacity] = "designer";
  ASSERT_EQ(suite->GetString(kInk, "GLOBALPREF_PREFERRED_INKBOOK", book), kNoErr);
  EXPECT_STREQ(book, "a1");

  // Written with a section, read without one: not the same store.
  ASSERT_EQ(suite->PutInteger(kInk, "count", 42), kNoErr);
  ASInt32 v = -1;
  EXPECT_NE(suite->GetInteger(nullptr, "count", &v), kNoErr);
  EXPECT_EQ(v, -1);
  ASSERT_EQ(suite->GetInteger(kInk, "count", &v), kNoErr);
  EXPECT_EQ(v, 42);
  // The host's functions take the section as their prefix.
  ASSERT_EQ(suite->HostPutInteger("prefix", "count", 9), kNoErr);
  ASSERT_EQ(suite->HostGetInteger("prefix", "count", &v), kNoErr);
  EXPECT_EQ(v, 9);
  ASSERT_EQ(suite->GetInteger(kInk, "count", &v), kNoErr);
  EXPECT_EQ(v, 42);
  // 64-bit values without a section use the host's large-integer functions.
  ASSERT_EQ(suite->PutInteger64(nullptr, "big", int64_t(1) << 40), kNoErr);
  int64_t big = 0;
  ASSERT_EQ(suite->HostGetInteger64(nullptr, "big", &big), kNoErr);
  EXPECT_EQ(big, int64_t(1) << 40);
  // A flag from the shared store fills all 32 bits.
  ASSERT_EQ(suite->PutBoolean(kInk, "UseRidedezAdizazInkBook", 1), kNoErr);
  ASInt32 flag = static_cast<ASInt32>(0xFFFFFF00u);
  ASSERT_EQ(suite->GetBoolean(kInk, "UseRidedezAdizazInkBook", &flag), kNoErr);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(suite->RemovePreference("No/Such/Section", "k"), 3);

  host().shutdownApplication();
  std::ifstream in(folder_ + "/VelmoraLIVE Plugins Prefs");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("        count 42\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("GLOBALPREF_PREFERRED_INKBOOK a1"), std::string::npos) << text.str();
}

// The framework's ruler units without a document: the host's "rulerType" read through this
// plug-in's suite without a section, mapped to the document unit codes (3 for anything else).
TEST_F(PreferencesInHost, RulerUnitsWithoutADocumentFollowTheHostsPreference) {
  std::string err;
  host().loadPlugin(QX_SETWELL_MODULE, err);  // loaded already when an earlier test started it
  ASSERT_TRUE(host().startApplication().empty());
  ZRW_AISuiteManager& manager = ZRW_AISuiteManager::Instance();
  manager.Reset();
  manager.SetBasicSuite(host().basicSuite());
  manager.AcquireAll();
  const auto* prefs = static_cast<const AIPreferenceSuite*>(host().findSuite("AI Preference Suite", 6));
  ASSERT_NE(prefs, nullptr);
  const struct {
    ASInt32 pref;
    ASInt16 units;
  } cases[] = {{0, 1}, {1, 5}, {2, 3}, {3, 4}, {4, 2}, {5, 3}, {6, 6}, {7, 7}, {8, 3}, {9, 3}, {-1, 3}};
  for (const auto& c : cases) {
    ASSERT_EQ(prefs->PutIntegerPreference(nullptr, "rulerType", c.pref), kNoErr);
    EXPECT_EQ(ZRW_GetRulerUnits(), c.units) << c.pref;
  }
  manager.ReleaseAll();
  host().shutdownApplication();
}

// The host's preference suite is held for the rest of the process: a plug-in that still calls
// the suite without a section after the preferences plug-in shut down reaches the host's
// preferences, while the shared store, saved and freed, answers 1.
TEST_F(PreferencesInHost, TheHostsPreferencesOutliveTheSharedStore) {
  std::string err;
  ASSERT_TRUE(host().loadPlugin(QX_SETWELL_MODULE, err)) << err;
  ASSERT_TRUE(host().startApplication().empty());
  const auto* suite = static_cast<const QDPreferencesSuite*>(host().findSuite(kQDPreferencesSuite, 1));
  ASSERT_NE(suite, nullptr);
  ASSERT_EQ(suite->PutInteger(nullptr, "late", 17), kNoErr);
  ASSERT_EQ(suite->PutInteger(kInk, "late", 18), kNoErr);
  host().shutdownApplication();
  ASInt32 v = -1;
  EXPECT_EQ(suite->GetInteger(nullptr, "late", &v), kNoErr);
  EXPECT_EQ(v, 17);
  ASSERT_EQ(suite->HostPutInteger("prefix", "late", 19), kNoErr);
  ASSERT_EQ(suite->HostGetInteger("prefix", "late", &v), kNoErr);
  EXPECT_EQ(v, 19);
  v = -1;
  EXPECT_EQ(suite->GetInteger(kInk, "late", &v), 1);
  EXPECT_EQ(v, -1);
  host().unloadPlugins();
}

// A host without "AI Preference Suite" version 6: the preferences plug-in refuses to start and
// publishes nothing, so no other plug-in finds "QD Preferences Suite".
TEST_F(PreferencesInHost, WithoutTheHostsPreferenceSuiteNothingIsPublished) {
  qxhost::HostSettings s;
  s.folders[kAIPreferencesFolderType] = folder_;
  s.withheldSuites = {"AI Preference Suite"};
  host().configure(s);
  std::string err;
  const bool loaded = host().loadPlugin(QX_SETWELL_MODULE, err);
  const bool started = loaded && host().startApplication().empty();
  EXPECT_FALSE(started) << "the plug-in started without the host's preferences";
  EXPECT_EQ(host().findSuite(kQDPreferencesSuite, 1), nullptr);
  if (loaded) host().shutdownApplication();
  host().unloadPlugins();
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/VelmoraLIVE Plugins Prefs"));
}

}  // namespace

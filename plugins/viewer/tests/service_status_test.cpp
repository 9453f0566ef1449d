// The service status behind the lamp, the ink warning and the message-centre task. The cloud
// client's status ("QD Quor QD Suite") and the ink books ("QD InkBook Suite") are recorders of
// the kernel plug-in's answers; the message centre belongs to another vendor's plug-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorKernelSuites.h"
#include "ServiceStatus.h"
#include "ViewerSuites.h"
#include "qxhost/host.h"
#include "zrw_aisuitemanager.h"

namespace {

struct Recorded {
  std::vector<int32_t> cachedFlags;
  int32_t code = 0;
  std::string shortText = "Connection OK";
  std::vector<std::string> events;
};
Recorded& R() {
  static Recorded r;
  return r;
}

// Publishes a block under a suite name through the host's own suites suite, as a plug-in would.
// The block goes in by address, so the callers keep theirs in static storage.
void AddSuite(const char* name, ASInt32 version, const void* block) {
  const void* suites = nullptr;
  qxhost::Host::instance().basicSuite()->AcquireSuite(kSPSuitesSuite, 2, &suites);
  static_cast<const SPSuitesSuite*>(suites)->AddSuite(nullptr, nullptr, name, version, 1, block, nullptr);
}

class Status : public ::testing::Test {
 protected:
  void SetUp() override {
    qxhost::Host& host = qxhost::Host::instance();
    host.configure(qxhost::HostSettings{});
    ZRW_AISuiteManager& m = ZRW_AISuiteManager::Instance();
    m.Reset();
    m.SetBasicSuite(host.basicSuite());
    m.Require(kAIDocumentSuite);
    m.Require(kAIUserSuite);
    ASSERT_EQ(m.AcquireAll(), kNoErr);
    ForgetServiceSuites();
    // R() is one object for the whole process. Without this reset the events of an earlier test
    // would stay in the list, and the task numbers, which are made from its length, would shift.
    R() = Recorded{};
  }
  void TearDown() override { ZRW_AISuiteManager::Instance().ReleaseAll(); }
  static void InstallStatus() {
    // Slot 8 alone is filled; the others stay null, so the tests hold only while the viewer calls
    // no other function of this suite.
    static void* block[9] = {};
    // The unary plus turns the lambda into a function pointer, which reinterpret_cast accepts; the
    // lambda object itself could not be cast.
    block[8] = reinterpret_cast<void*>(+[](char* s, int32_t ss, char* l, int32_t ls, int32_t* code, int32_t cached) {
      R().cachedFlags.push_back(cached);
      std::snprintf(s, static_cast<size_t>(ss), "%s", R().shortText.c_str());
      std::snprintf(l, static_cast<size_t>(ls), "long %d", R().code);
      *code = R().code;
      return int32_t{0};
    });
    AddSuite(kQDQuorQDSuite, kQDQuorQDSuiteVersion, block);
  }
};

TEST_F(Status, WithoutTheKernelsSuiteTheLampIsRedAndEveryUpdateTriesAgain) {
  VelmoraLIVEStatus s;
  s.Update(1000);
  EXPECT_EQ(s.pictureId, kVelmoraLIVELampRed);
  EXPECT_STREQ(s.shortText, "No connection");
  EXPECT_EQ(s.FetchStatus(1), -1);
  InstallStatus();
  // The same object succeeds once the suite is there, so the failed lookup before it must not be
  // remembered.
  EXPECT_EQ(s.FetchStatus(1), 0);
}

TEST_F(Status, FreshStatusAtMostOncePerTenMinutesAndTheLampByCode) {
  InstallStatus();
  VelmoraLIVEStatus s;
  // A fresh fetch (cached 0) needs more than 600 seconds since the last fresh one: 1600 - 1000 =
  // 600 is still cached, 1601 - 1000 = 601 is not. The count then runs from 1601, so 2202 is fresh
  // again. Cached fetches do not restart it, or 1300 would have held back 1601.
  const struct {
    uint32_t now;
    int32_t code;
    int32_t cached;
    int32_t picture;
  } steps[] = {
      {1000, 0, 0, kVelmoraLIVELampGreen},  // the first update is always fresh
      {1300, 1, 1, kVelmoraLIVELampOrange}, {1600, 2, 1, kVelmoraLIVELampRed},   {1601, 5, 0, kVelmoraLIVELampRed},
      {1700, -1, 1, kVelmoraLIVELampRed},   {2202, 0, 0, kVelmoraLIVELampGreen},
  };
  for (const auto& step : steps) {
    R().code = step.code;
    s.Update(step.now);
    EXPECT_EQ(R().cachedFlags.back(), step.cached) << step.now;
    EXPECT_EQ(s.pictureId, step.picture) << step.now;
    // The long text is built from the code at each call, so this also shows that a cached update
    // still asks the suite and takes its answer.
    EXPECT_EQ(std::string(s.longText), "long " + std::to_string(step.code));
  }
  EXPECT_STREQ(s.shortText, "Connection OK");
}

TEST_F(Status, TheInkWarningNeedsADocumentBothSuitesAndAnInkWithoutBook) {
  EXPECT_FALSE(InkWarningNeeded());  // no document, no suites
  // Static, so that the lambdas below can use the list and its position without capturing them.
  static std::vector<std::string> inks;
  static size_t next = 0;
  static ZR_InkSuite ink{};
  ink.ResetInkIterator = [](ZR_InkListRef) -> ASInt32 {
    next = 0;
    return 0;
  };
  ink.NextUsedInk = [](ZR_InkListRef, ZR_InkRef* out) -> ASBoolean {
    if (next >= inks.size()) return false;
    *out = reinterpret_cast<ZR_InkRef>(&inks[next++]);
    return true;
  };
  ink.GetInkName = [](ZR_InkRef r, char* name) -> AIErr {
    std::snprintf(name, 256, "%s", reinterpret_cast<std::string*>(r)->c_str());
    return kNoErr;
  };
  static VornInkBookSuite books{};
  // Only the start of the name counts: "Process Cyan" and "BOOK 123 C" have a book, "Loose Red"
  // has none and is what raises the warning.
  books.GetBookUnicodeNameOfColor = [](const char* name, ASUnicode*, ASInt32) -> AIBoolean {
    return std::string(name).rfind("Process", 0) == 0 || std::string(name).rfind("BOOK ", 0) == 0;
  };
  AddSuite(kQDInkSuite, kQDInkSuiteVersion, &ink);
  AddSuite(kQDInkBookSuite, kQDInkBookSuiteVersion, &books);
  AcquireInkWarningSuites();
  inks = {"Process Cyan", "Loose Red"};
  EXPECT_FALSE(InkWarningNeeded());  // no document
  qxhost::Document& doc = qxhost::Host::instance().newDocument(100, 100, kDocCMYKColor);
  qxhost::Host::instance().openDocument(doc);
  EXPECT_TRUE(InkWarningNeeded());
  inks = {"Process Cyan", "BOOK 123 C"};
  EXPECT_FALSE(InkWarningNeeded());
  // With no used ink there is none without a book, so an open document alone does not warn.
  inks = {};
  EXPECT_FALSE(InkWarningNeeded());
  qxhost::Host::instance().closeDocument(doc);
  // This pointer is not part of the fixture and still names the local ink suite, so it is cleared
  // for whatever runs next.
  gViewerInkSuite = nullptr;
}

TEST_F(Status, EachGenerationIsOneTaskAndTheViewerRegistersOnce) {
  EXPECT_EQ(MessageCenter::Suite(), nullptr);
  // Without the message centre a task is 0, and beginning one is harmless to the caller.
  EXPECT_EQ(MessageCenter::BeginTask(), 0);
  static VornMessageCenterSuite centre{};
  centre.RegisterApplication = [](const char* id, const char* name, const char*) -> ASInt32 {
    R().events.push_back(std::string("register ") + id + " " + name);
    return 7;
  };
  centre.BeginTask = [](ASInt32 app, const char* title, const char*) -> ASInt32 {
    R().events.push_back("begin " + std::to_string(app) + " " + title);
    // The event is pushed before the length is read: "register" and "begin" make 2, so the first
    // task is 42; its "end" and the next "begin" make 4, so the second is 44.
    return 40 + static_cast<ASInt32>(R().events.size());
  };
  centre.EndTask = [](ASInt32 task) -> ASErr {
    R().events.push_back("end " + std::to_string(task));
    return kNoErr;
  };
  AddSuite(kVornMessageCenterSuite, kVornMessageCenterSuiteVersion, &centre);
  for (int i = 0; i < 2; ++i) MessageCenter::EndTask(MessageCenter::BeginTask());
  EXPECT_EQ(MessageCenter::AppHandle(), 7);
  EXPECT_EQ(R().events, (std::vector<std::string>{"register com.vornbrennick.velmoralive.viewer VelmoraLIVE Viewer",
                                                  "begin 7 Viewer", "end 42", "begin 7 Viewer", "end 44"}));
}

}  // namespace

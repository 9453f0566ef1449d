// The exporter's messaging interface inside the in-process host, with a stand-in of the outside
// message centre ("Vorn Message Center Suite"), and its progress tracker.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "aiodl/aiodl_messaging.h"
#include "aiodl/odlp_aiclass.h"
#include "odlpai_test_support.h"
#include "qx_locale.h"
#include "zrw_ailanguage.h"
#include "zrw_messagecenter.h"
#include "zrw_suites.h"

namespace {

// What the message centre was told, one line per call.
std::vector<std::string> gCentre;

// The suite lives in a function static, so the address handed to AddSuite stays valid after the
// test that published it has ended. The slots are assigned again on every call. The lambdas
// capture nothing, which lets them convert to plain function pointers, so what they record has to
// go to the global gCentre.
VornMessageCenterSuite& Centre() {
  static VornMessageCenterSuite s{};
  s.Register = [](const char* id, const char* name, const char* description) -> ASInt32 {
    gCentre.push_back(std::string("register ") + id + " | " + name + " | " + description);
    // The client id 41 and the task id 7 differ, so the log shows which of them the messaging
    // interface passes on: 41 opens the group and posts, 7 closes the group.
    return 41;
  };
  s.OpenGroup = [](ASInt32 client, const char* title, const char* description) -> ASInt32 {
    gCentre.push_back("task " + std::to_string(client) + " " + title + " | " + description);
    return 7;
  };
  s.CloseGroup = [](ASInt32 task) -> ASErr {
    gCentre.push_back("end " + std::to_string(task));
    return kNoErr;
  };
  s.PostMessage = [](ASInt32 client, ASInt32 level, const char* title, const char* text) -> ASInt32 {
    gCentre.push_back("post " + std::to_string(client) + " " + std::to_string(level) + " " + title + ": " + text);
    return 1;
  };
  s.HandOverArt = [](AIArtHandle art) -> ASErr {
    gCentre.push_back(art ? "art" : "no art");
    return kNoErr;
  };
  return s;
}

// An unavailable user suite, a failed call and an empty label all give the empty string, so an
// expected "" can't tell these apart.
std::string ProgressText() {
  ai::UnicodeString text;
  return sAIUserSuite && sAIUserSuite->GetProgressText(text) == kNoErr ? text.as_UTF8() : "";
}

class Messaging : public ::testing::Test {
 protected:
  void Start(bool withCentre, int cancelAfter = -1) {
    qxhost::HostSettings settings;
    settings.cancelProgressAfter = cancelAfter;
    doc = &StartHostDocument(settings, {kAIUserSuite, kSPSuitesSuite, kAIArtSuite});
    gCentre.clear();
    if (!withCentre) return;
    ASSERT_EQ(sSPSuitesSuite->AddSuite(nullptr, nullptr, kVornMessageCenterSuite, kVornMessageCenterSuiteVersion, 1,
                                       &Centre(), nullptr),
              kNoErr);
  }
  qxhost::Document* doc = nullptr;
};

}  // namespace

TEST_F(Messaging, TaskMessagesAndArtThroughTheMessageCentre) {
  Start(true);
  {
    // The inner block ends the interface's life before the log is compared: its destructor writes
    // "end 7" and closes the progress bar.
    ODLPAI_MessagingInteface messaging;
    EXPECT_EQ(messaging.clientId, 41);
    EXPECT_EQ(messaging.taskId, 7);
    qxhost::Art& art = doc->addRect(*doc->layers[0]->group, 0, 10, 10, 0);
    messaging.ReportInformation(nullptr, "Note", "plain");
    // Handing over art adds a line of its own after the post. The two reports with a null art
    // leave no "no art" line, so HandOverArt is not called for them.
    messaging.ReportWarning(reinterpret_cast<AIArtHandle>(&art), "Careful", "this art");
    messaging.ReportLevel7(nullptr, "Bad", "worse");
    messaging.SetProgressLabel("Exporting artwork...");
    EXPECT_EQ(ProgressText(), "Exporting artwork...");
    EXPECT_FALSE(messaging.IsCancelled());
  }
  EXPECT_EQ(gCentre,
            (std::vector<std::string>{std::string("register ") + kODLPAI_MessageCenterClient +
                                          " | AI Synchronize | Illustrator Objects Synchronizer",
                                      "task 41 AI to QUOR sync task | Send Illustrator document to QUOR kernel",
                                      "post 41 1 Note: plain", "post 41 4 Careful: this art", "art",
                                      "post 41 7 Bad: worse", "end 7"}));
  // The progress bar is closed with the interface.
  EXPECT_EQ(ProgressText(), "");
}

// The progress label is a key of the localisation tables: the host shows its translation, and a
// text that is no key as it is.
TEST_F(Messaging, TheProgressLabelIsTranslated) {
  Start(false);
  // mkdtemp overwrites the six X characters in place, so the name must be a writable array and not
  // a pointer to a literal.
  char folder[] = "/tmp/odlpai_messaging_label_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string root = folder;
  ::mkdir((root + "/english.lproj").c_str(), 0755);
  std::ofstream(root + "/english.lproj/odlpai.asc") << "\"Sending\" : \"Sending now\"\n";
  // The locale root has to be set before the domain is loaded, since the table just written is
  // found below it.
  ZRW_SetLocale(root.c_str());
  ZRW_LoadStringDomain("odlpai");
  {
    ODLPAI_MessagingInteface messaging;
    // "Sending" is a key of the table and comes back as "Sending now". That text is not itself a
    // key, so setting it as the label leaves it unchanged.
    messaging.SetProgressLabel("Sending");
    EXPECT_EQ(ProgressText(), "Sending now");
    messaging.SetProgressLabel("Sending now");
    EXPECT_EQ(ProgressText(), "Sending now");
  }
  // Drops the loaded table once the interface is gone, so that later tests in this process don't
  // see its translation.
  QX_LocaleTerminate();
  std::filesystem::remove_all(root);
}

TEST_F(Messaging, WithoutTheMessageCentreProgressAndCancellationStillWork) {
  Start(false, 1);
  const void* published = nullptr;
  // A suite published by another test can outlive that test, and this one needs it absent. A
  // successful acquire is paired with a release before skipping.
  if (sSPBasicSuite->AcquireSuite(kVornMessageCenterSuite, kVornMessageCenterSuiteVersion, &published) == kNoErr) {
    sSPBasicSuite->ReleaseSuite(kVornMessageCenterSuite, kVornMessageCenterSuiteVersion);
    GTEST_SKIP() << "an earlier test of this process published the message centre";
  }
  ODLPAI_MessagingInteface messaging;
  EXPECT_EQ(messaging.clientId, 0);
  messaging.ReportWarning(nullptr, "Dropped", "silently");
  EXPECT_TRUE(gCentre.empty());
  // Start was given a cancelAfter of 1, so the first question is answered with false and the
  // second with true. An additional IsCancelled call before these lines would shift the answers.
  EXPECT_FALSE(messaging.IsCancelled());
  EXPECT_TRUE(messaging.IsCancelled());
  // Every exporter uses one of its own for both options until a client gives others.
  ODLP_TAI exporter(nullptr);
  ASSERT_NE(exporter.OwnMessaging(), nullptr);
  EXPECT_EQ(exporter.MessageInterface(), static_cast<PDFExportMessagingInteface*>(exporter.OwnMessaging()));
  EXPECT_EQ(exporter.ProgressInterface(), static_cast<PDFExportMessagingInteface*>(exporter.OwnMessaging()));
  EXPECT_EQ(exporter.ProgressTracker().ProgressInterface(), exporter.OwnMessaging());
}

namespace {

// Keeps the values passed to SetProgress in order, which shows both the rounding and whether a
// repeated position was passed on.
class ProgressLog : public RecordingMessages {
 public:
  void SetProgress(int32_t current) override { values.push_back(current); }
  std::vector<int32_t> values;
};

}  // namespace

TEST(OdlpaiProgressTracker, NestedLevelsGiveOnePercentage) {
  ProgressLog log;
  ODLPAI_ProgressTracker tracker(&log);
  tracker.PushLevel(4);
  // One of four steps done puts the outer level at 25 percent, and the nested level then divides
  // the step from 25 to 50. Five of its ten steps give 25 + 12.5 = 37.5 percent, kept as 37500
  // thousandths; the interface receives the whole number 37.
  tracker.SetDone(1);
  tracker.PushLevel(10);
  tracker.SetDone(5);
  EXPECT_TRUE(tracker.Report());
  EXPECT_EQ(tracker.LastReported(), 37500);
  // The same position is reported once.
  tracker.Report();
  EXPECT_EQ(log.values, (std::vector<int32_t>{37}));
  // A level of no work leaves the interval as it is.
  tracker.PushLevel(0);
  tracker.Report();
  EXPECT_EQ(log.values.size(), 1u);
  // Two pops are needed to get back to the outer level: one for the level of no work, one for the
  // level of ten. SetDone(3) then counts in the level of four and gives 75.
  tracker.PopLevel();
  tracker.PopLevel();
  tracker.SetDone(3);
  tracker.Report();
  EXPECT_EQ(log.values, (std::vector<int32_t>{37, 75}));
  tracker.PopLevel();
  tracker.PopLevel();  // nothing left: no fault
  EXPECT_EQ(tracker.Depth(), 0);
  // Without an interface it computes and reports nothing; nothing cancels it.
  ODLPAI_ProgressTracker silent;
  silent.PushLevel(2);
  silent.SetDone(1);
  silent.Report();
  EXPECT_EQ(silent.LastReported(), 50000);
  EXPECT_FALSE(silent.Cancelled());
}

// The channel-mapped stream's controller: counts, the diagnostics and message-centre lines with
// the attached art, the stored error and the alert of an earlier different one, silence of
// progress and print.
#include "rasterart/trelvo_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "odlpai_test_support.h"
#include "rasterart/trelvo_messages.h"
#include "zrw_ktwdiag.h"
#include "zrw_messagecenter.h"
#include "zrw_suites.h"

namespace {

// The object operations the tests call through the class table.
void Initialise(VURO_Object* o) { VURO_Slot<int32_t (*)(VURO_Object*)>(o, kVURO_Init)(o); }
void Clear(VURO_Object* o) { VURO_Slot<void (*)(VURO_Object*)>(o, kVURO_Clear)(o); }
const char* VersionText(VURO_Object* o) { return VURO_Slot<const char* (*)(VURO_Object*)>(o, kVURO_CtlVersion)(o); }

std::vector<std::string> gLines;

// Each test gets a newly initialised controller whose diagnostics, posts and art hand-overs end up
// in gLines in the order they were made.
class ControlTrelvoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qxhost::HostSettings settings;
    settings.interactionLevel = 1;  // alerts are shown (and recorded by the host)
    doc = &StartHostDocument(settings, {kAIUserSuite, kASUserInteractionSuite, kAIArtSuite, kSPSuitesSuite});
    // Static because the host is given the address of this suite, which must stay valid after
    // SetUp returns.
    static VornMessageCenterSuite centre{};
    // The client id 5 returned here comes back as the first number of each "post 5 ..." line,
    // which shows that the controller posts under the id it was registered with.
    centre.Register = [](const char*, const char*, const char*) -> ASInt32 { return 5; };
    centre.PostMessage = [](ASInt32 client, ASInt32 level, const char* message, const char*) -> ASInt32 {
      gLines.push_back("post " + std::to_string(client) + " " + std::to_string(level) + " " + message);
      return 1;
    };
    centre.HandOverArt = [](AIArtHandle art) -> ASErr {
      gLines.push_back(art ? "art" : "no art");
      return kNoErr;
    };
    static KTWDiagSuite diagnostics{[](const char* module, const char* level, const char* text) {
      gLines.push_back(std::string("diag ") + module + " " + level + " " + text);
    }};
    // The state of an earlier test is dropped first, then the suites are added, and only then is
    // the message centre looked up, so that it finds the ones added here.
    TrelvoSuite_ResetMessageCenter();
    sSPSuitesSuite->AddSuite(nullptr, nullptr, kVornMessageCenterSuite, kVornMessageCenterSuiteVersion, 1, &centre,
                             nullptr);
    sSPSuitesSuite->AddSuite(nullptr, nullptr, kKTWDiagSuite, kKTWDiagSuiteVersion, 1, &diagnostics, nullptr);
    TrelvoSuite_InitMessageCenter();
    // Whatever the set-up itself logged is removed, so the tests can compare gLines from its first
    // element.
    gLines.clear();
    ASSERT_NE(ControlTrelvo_GetClass(), nullptr);
    control = VURO_New(ControlTrelvo_GetClass());
    ASSERT_NE(control, nullptr);
    Initialise(control);
  }
  void TearDown() override {
    // The object's contents are cleared before the object itself is destroyed, the reverse of
    // VURO_New followed by Initialise.
    Clear(control);
    VURO_Destruct(control);
    TrelvoSuite_ResetMessageCenter();
  }
  void Report(int32_t level, const char* format, const char* argument) {
    VURO_CtlErrorHand(control, "ODL_TAIRAST", "odl_airastclass", 1, level, "TEST", format, argument);
  }
  const std::vector<std::string>& Alerts() { return qxhost::Host::instance().alerts(); }
  qxhost::Document* doc = nullptr;
  VURO_Object* control = nullptr;
};

}  // namespace

TEST_F(ControlTrelvoTest, ClassAnswers) {
  EXPECT_STREQ(VURO_CtlName(control), "TRELVOCONTROL");
  EXPECT_STREQ(VersionText(control), "1.0");
  EXPECT_TRUE(VURO_IsA(control, "ControlTrelvo"));
  EXPECT_TRUE(VURO_IsA(control, "Control"));
  char buffer[kVURO_TypeBuffer] = "";
  EXPECT_EQ(VURO_IsOfType(control, buffer), 1);
  EXPECT_STREQ(buffer, "ControlTrelvo");
  // The version is the same whether the class is named or null is passed.
  EXPECT_EQ(VURO_CompileVersion(control, "ControlTrelvo"), 0x05060100u);
  EXPECT_EQ(VURO_CompileVersion(control, nullptr), 0x05060100u);
  EXPECT_EQ(VURO_CtlProgressInit(control, "x"), 2);
  EXPECT_EQ(VURO_CtlSectionBegin(control, "x"), 0);
  VURO_CtlMessage(control, "printed nowhere");
  // Neither the progress, the section nor the message call above may reach the diagnostics or the
  // message centre.
  EXPECT_TRUE(gLines.empty());
  EXPECT_EQ(ControlTrelvo_GetClass(), ControlTrelvo_GetClass());
}

TEST_F(ControlTrelvoTest, MessagesCountedPassedOnAndStored) {
  qxhost::Art& art = doc->addRect(*doc->layers[0]->group, 0, 10, 10, 0);
  // Level 0 is dropped altogether: no line, and a count of 0 at the end.
  Report(0, "never %s", "seen");
  Report(1, "Note %s", "a");
  ControlTrelvo::AttachArt(control, reinterpret_cast<AIArtHandle>(&art));
  Report(2, "Careful %s", "b");
  // The posted level is not the reported one: 1 stays 1, 2 becomes 4, and further down 3 becomes 7
  // and 4 becomes 8. "art" follows only the second message because the art was attached between
  // the two.
  EXPECT_EQ(gLines, (std::vector<std::string>{"diag TRELVO INFO Note a", "post 5 1 Note a",
                                              "diag TRELVO WARNING Careful b", "post 5 4 Careful b", "art"}));
  gLines.clear();
  // The host's list of alerts may already hold some, so the test compares against the count taken
  // here.
  const size_t shown = Alerts().size();
  Report(3, "Error %s", "one");
  Report(4, "Error %s", "two");
  Report(5, "Error %s", "two");
  EXPECT_EQ(gLines[1], "post 5 7 Error one");
  // With art attached each report adds three lines, diagnostic, post and art, so the second post
  // is at index 1 + 3 = 4. The report at level 5 repeats the stored text and therefore raises no
  // further alert.
  EXPECT_EQ(gLines[4], "post 5 8 Error two");
  // The first error was shown when the second, different one came; the last stays stored.
  ASSERT_EQ(Alerts().size(), shown + 1);
  EXPECT_NE(Alerts()[shown].find("Error one"), std::string::npos);
  char stored[64];
  EXPECT_TRUE(ControlTrelvo::StoredError(control, stored, sizeof stored));
  EXPECT_STREQ(stored, "Error two");
  for (int32_t level : {1, 2, 3, 4, 5}) EXPECT_EQ(ControlTrelvo::MessageCount(control, level), 1) << level;
  EXPECT_EQ(ControlTrelvo::MessageCount(control, 0), 0);
  // Levels outside 1 to 5 answer 0 instead of failing.
  EXPECT_EQ(ControlTrelvo::MessageCount(control, 6), 0);
  // Cleared with the controller.
  Clear(control);
  Initialise(control);
  EXPECT_EQ(ControlTrelvo::MessageCount(control, 3), 0);
  EXPECT_FALSE(ControlTrelvo::StoredError(control, stored, sizeof stored));
}

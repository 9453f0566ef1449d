// The export's controller: counts, pending error and alerts, the art context, the message
// interface and the diagnostics log, inside the in-process host.
#include "aiodl/aiodl_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "odlpai_test_support.h"
#include "qxhost/host.h"
#include "zrw_aiplugin.h"
#include "zrw_aisuitemanager.h"
#include "zrw_ktwdiag.h"
#include "zrw_suites.h"

namespace {

void VURO_Init(VURO_Object* o) { VURO_Slot<int32_t (*)(VURO_Object*)>(o, kVURO_Init)(o); }
void VURO_Clear(VURO_Object* o) { VURO_Slot<void (*)(VURO_Object*)>(o, kVURO_Clear)(o); }

std::vector<std::string> gLog;
void Diagnostics(const char* source, const char* level, const char* text) {
  gLog.push_back(std::string(source) + "|" + (level ? level : "(none)") + "|" + text);
}
std::vector<std::string> gDebug;
void Debug(const char* text) { gDebug.push_back(text); }

class ControlAiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qxhost::HostSettings settings;
    settings.interactionLevel = 1;  // alerts are shown (and recorded by the host)
    doc = &StartHostDocument(settings, {kAIUserSuite, kASUserInteractionSuite, kAIArtSuite, kAIDocumentSuite});
    gLog.clear();
    gDebug.clear();
    ODLPAI_SetControlOutputs({Diagnostics, Debug});
    ASSERT_NE(VURO_ControlAiClass(), nullptr);
    control = VURO_New(VURO_ControlAiClass());
    ASSERT_NE(control, nullptr);
    VURO_Init(control);
  }
  void TearDown() override {
    VURO_Clear(control);
    VURO_Destruct(control);
    ODLPAI_SetControlOutputs({nullptr, nullptr});
    ZRW_AISuiteManager::Instance().ReleaseAll();
  }
  void Report(int32_t level, const char* format, const char* argument) {
    VURO_CtlErrorHand(control, "ODLP_TAI", "aiodl_main", 1, level, "TEST", format, argument);
  }
  AIArtHandle NewArt(short type, AIArtHandle inside = nullptr) {
    AIArtHandle art = nullptr;
    EXPECT_EQ(sAIArtSuite->NewArt(type, inside ? kPlaceInsideOnTop : kPlaceAboveAll, inside, &art), kNoErr);
    return art;
  }
  const std::vector<std::string>& Alerts() { return qxhost::Host::instance().alerts(); }
  qxhost::Document* doc = nullptr;
  VURO_Object* control = nullptr;
};

}  // namespace

TEST_F(ControlAiTest, ClassAnswers) {
  EXPECT_STREQ(VURO_CtlName(control), "CONTROLAI");
  EXPECT_TRUE(VURO_IsA(control, "ControlAi"));
  EXPECT_TRUE(VURO_IsA(control, "Control"));
  char buffer[kVURO_TypeBuffer] = "";
  EXPECT_EQ(VURO_IsOfType(control, buffer), 1);
  EXPECT_STREQ(buffer, "ControlAi");
  EXPECT_EQ(VURO_CompileVersion(control, "ControlAi"), 0x05060100u);
  EXPECT_EQ(VURO_CompileVersion(control, nullptr), 0x05060100u);
  VURO_Object* plain = VURO_New(VURO_ControlClass());
  EXPECT_EQ(VURO_CompileVersion(control, "Control"), VURO_CompileVersion(plain, "Control"));
  VURO_Destruct(plain);
  EXPECT_EQ(VURO_CtlProgressInit(control, "x"), 2);
  EXPECT_EQ(VURO_CtlSectionBegin(control, "x"), 0);
  // Free text goes to the debug output as it is, never as a format.
  VURO_CtlMessage(control, "100% done %s");
  EXPECT_EQ(gDebug, std::vector<std::string>{"100% done %s"});
}

TEST_F(ControlAiTest, ErrorsPendingAndAlerts) {
  const size_t shown = Alerts().size();
  Report(3, "Error %s", "one");
  Report(3, "Error %s", "two");
  Report(3, "Error %s", "three");
  // The first two were shown when their successors arrived; the third is pending.
  ASSERT_EQ(Alerts().size(), shown + 2);
  EXPECT_NE(Alerts()[shown].find("Error one"), std::string::npos);
  EXPECT_NE(Alerts()[shown + 1].find("Error two"), std::string::npos);
  char pending[256];
  EXPECT_TRUE(ControlAi::GetPendingError(control, pending, sizeof(pending)));
  EXPECT_STREQ(pending, "Error three");
  EXPECT_EQ(ControlAi::MessageCount(control, 3), 3);
  EXPECT_EQ(VURO_CtlGetCount(control, 3), 3);
  // The same text again: no alert, counted.
  Report(3, "Error %s", "three");
  EXPECT_EQ(Alerts().size(), shown + 2);
  EXPECT_EQ(ControlAi::MessageCount(control, 3), 4);
  for (int32_t level : {0, 6}) EXPECT_EQ(ControlAi::MessageCount(control, level), 0);
  // Init starts again with nothing pending.
  VURO_Init(control);
  EXPECT_FALSE(ControlAi::GetPendingError(control, pending, sizeof(pending)));
  EXPECT_EQ(ControlAi::MessageCount(control, 3), 0);
}

TEST_F(ControlAiTest, PendingTextIsCutAtWholeCharacters) {
  // 1022 ASCII bytes and a two-byte character: the 1024-byte text cannot hold the character.
  const std::string text = std::string(1022, 'a') + "\xc3\xa9";
  Report(3, "%s", text.c_str());
  char pending[1024];
  EXPECT_TRUE(ControlAi::GetPendingError(control, pending, sizeof(pending)));
  EXPECT_EQ(std::string(pending), std::string(1022, 'a'));
  // A small buffer: "ab" of "ab" + two-byte character, never half of it.
  Report(3, "%s", "ab\xc3\xa9");
  char small[4];
  EXPECT_TRUE(ControlAi::GetPendingError(control, small, sizeof(small)));
  EXPECT_STREQ(small, "ab");
}

TEST_F(ControlAiTest, MessagesGoToTheArtBeingExported) {
  RecordingMessages sink;
  ControlAi::SetMessagingInterface(control, &sink);
  AIArtHandle placed = NewArt(kPlacedArt);
  AIArtHandle copy = NewArt(kGroupArt);
  AIArtHandle inner = NewArt(kPathArt, copy);
  ControlAi::PushArt(control, placed);
  Report(1, "Note %s", "i");
  EXPECT_TRUE(sink.entries.empty());  // information is counted and logged only
  EXPECT_EQ(ControlAi::MessageCount(control, 1), 1);
  // A warning raised inside the copy belongs to the user's placed art.
  ControlAi::MapCopy(control, placed, copy);
  ControlAi::PushArt(control, inner);
  Report(2, "Warning %s", "w");
  ASSERT_EQ(sink.entries.size(), 1u);
  EXPECT_EQ(sink.entries[0].kind, "warning");
  EXPECT_EQ(sink.entries[0].art, placed);
  EXPECT_EQ(sink.entries[0].text, "Warning w");
  ControlAi::UnmapCopy(control, copy);
  EXPECT_EQ(ControlAi::CurrentArt(control), inner);
  Report(4, "Cancel %s", "c");
  ASSERT_EQ(sink.entries.size(), 2u);
  EXPECT_EQ(sink.entries[1].kind, "error");
  ControlAi::PopArt(control);
  ControlAi::PopArt(control);
  ControlAi::PopArt(control);  // empty: stays empty
  EXPECT_EQ(ControlAi::CurrentArt(control), nullptr);
  // The diagnostics log got every message with its level word.
  EXPECT_EQ(gLog,
            (std::vector<std::string>{"ODLPAI|INFO|Note i", "ODLPAI|WARNING|Warning w", "ODLPAI|ERROR|Cancel c"}));
  ControlAi::SetMessagingInterface(control, nullptr);
}

// "Init" of a controller whose conversion left an art pushed and a copy mapped starts with no
// art context and frees the one it had (the leak checker sees it otherwise).
TEST_F(ControlAiTest, InitAgainDropsTheArtContextLeftOver) {
  AIArtHandle placed = NewArt(kPlacedArt);
  AIArtHandle copy = NewArt(kGroupArt);
  ControlAi::PushArt(control, placed);
  ControlAi::MapCopy(control, placed, copy);
  ASSERT_EQ(ControlAi::CurrentArt(control), placed);
  VURO_Init(control);
  EXPECT_EQ(ControlAi::CurrentArt(control), nullptr);
  EXPECT_EQ(ControlAi::MessageCount(control, 3), 0);
  ControlAi::PushArt(control, copy);
  EXPECT_EQ(ControlAi::CurrentArt(control), copy);  // the old map is gone too
  VURO_Init(control);
  EXPECT_EQ(ControlAi::CurrentArt(control), nullptr);
}

TEST_F(ControlAiTest, DiagLogFlags) {
  ODLPAI_DiagLog(2, "line %d", 2);
  ODLPAI_DiagLog(16, "line %d", 16);
  EXPECT_TRUE(gLog.empty());
  ODLPAI_DiagLog(9, "line %d", 9);
  EXPECT_EQ(gLog, std::vector<std::string>{"ODLPAI|(none)|line 9"});
  ODLPAI_DiagLog(1, "%s", std::string(600, 'x').c_str());
  EXPECT_EQ(gLog.back().size(), std::string("ODLPAI|(none)|").size() + 511);
}

// The framework's plug-in entry asks for the plug-in object; this test program is no plug-in.
ZRW_AIPlugin* ZRW_CreatePlugin(SPMessageData*) { return nullptr; }
const char* ZRW_GetPluginDisplayName() { return "odlpai tests"; }

namespace {
std::vector<std::string> gSuiteLines;  // lines the outside diagnostics suite was given
}  // namespace

TEST(ControlAiDiagnostics, InitFindsTheDiagnosticsSuite) {
  StartHostDocument({}, {kSPBasicSuite, kSPSuitesSuite, kAIArtSuite, kAIDocumentSuite});
  static KTWDiagSuite suite{[](const char* source, const char* level, const char* text) {
    gSuiteLines.push_back(std::string(source) + "|" + (level ? level : "(none)") + "|" + text);
  }};
  ASSERT_EQ(sSPSuitesSuite->AddSuite(nullptr, nullptr, kKTWDiagSuite, kKTWDiagSuiteVersion, 1, &suite, nullptr),
            kNoErr);
  gSuiteLines.clear();
  gDebug.clear();
  ODLPAI_SetControlOutputs({nullptr, Debug});
  VURO_Object* control = VURO_New(VURO_ControlAiClass());
  ASSERT_NE(control, nullptr);
  VURO_Init(control);
  ODLPAI_DiagLog(9, "line %d", 9);
  VURO_CtlErrorHand(control, "ODLP_TAI", "aiodl_main", 1, 2, "TEST", "%s", "a warning");
  VURO_CtlMessage(control, "free text");
  EXPECT_EQ(gSuiteLines, (std::vector<std::string>{"ODLPAI|(none)|line 9", "ODLPAI|WARNING|a warning"}));
  EXPECT_EQ(gDebug, std::vector<std::string>{"free text"});
  VURO_Clear(control);
  VURO_Destruct(control);
  ODLPAI_SetControlOutputs({nullptr, nullptr});
  ZRW_AISuiteManager::Instance().ReleaseAll();
}

// The message-handler stack of the kernel libraries.
#include "reuse/qx_messages.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::string> gSeen;

void Recorder(int32_t severity, const char* format, va_list) {
  gSeen.push_back(std::to_string(severity) + " " + format + " " + std::to_string(QX_MessageSeverity(format)));
}

void Reissuer(int32_t, const char* format, va_list) {
  gSeen.push_back(std::string("outer ") + format);
  QX_MessageWarning("inner %d", 7);
}

class KernelMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    QX_ResetMessageHandlers();
    gSeen.clear();
  }
  void TearDown() override { QX_ResetMessageHandlers(); }
};

TEST_F(KernelMessages, EachSeverityReachesTheNewestHandlerWithItsSeverity) {
  ASSERT_TRUE(QX_PushMessageHandler(&Recorder));
  QX_MessageInfo("i");
  QX_MessageWarning("w");
  QX_MessageError("e");
  QX_MessageFatal("f");
  EXPECT_EQ(gSeen, (std::vector<std::string>{"1 i 1", "2 w 2", "3 e 3", "4 f 4"}));
  EXPECT_EQ(QX_MessageSeverity("i"), 0);  // no message is being handled
}

TEST_F(KernelMessages, AMessageIssuedInsideAHandlerReachesTheNextOlderOne) {
  ASSERT_TRUE(QX_PushMessageHandler(&Recorder));
  ASSERT_TRUE(QX_PushMessageHandler(&Reissuer));
  QX_MessageError("first");
  EXPECT_EQ(gSeen, (std::vector<std::string>{"outer first", "2 inner %d 2"}));
}

// The handled text as a copy of its own, as a handler that keeps or rebuilds the text asks.
void CopyRecorder(int32_t, const char* format, va_list) {
  const std::string copy = format;
  gSeen.push_back(copy + " " + std::to_string(QX_MessageSeverity(copy.c_str())));
}

TEST_F(KernelMessages, TheHandledTextHasItsSeverityWhereverItIsHeld) {
  ASSERT_TRUE(QX_PushMessageHandler(&CopyRecorder));
  QX_MessageWarning("w %d", 1);
  QX_MessageFatal("f");
  EXPECT_EQ(gSeen, (std::vector<std::string>{"w %d 2", "f 4"}));
  EXPECT_EQ(QX_MessageSeverity("f"), 0) << "no message is being handled";
}

void Second(int32_t, const char* format, va_list) { gSeen.push_back(std::string("second ") + format); }

TEST_F(KernelMessages, TheStackRefusesANullHandlerAndGrowsAsNeeded) {
  EXPECT_FALSE(QX_PushMessageHandler(nullptr));
  EXPECT_EQ(QX_MessageHandlerCount(), 0);
  // Far more than any fixed stack held: every push is kept and the newest handles.
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(QX_PushMessageHandler(&Recorder));
  ASSERT_TRUE(QX_PushMessageHandler(&Second));
  EXPECT_EQ(QX_MessageHandlerCount(), 201);
  QX_MessageError("e");
  EXPECT_EQ(gSeen, (std::vector<std::string>{"second e"}));
}

TEST_F(KernelMessages, APopRemovesTheNewestRegistrationOfItsHandler) {
  ASSERT_TRUE(QX_PushMessageHandler(&Recorder));
  ASSERT_TRUE(QX_PushMessageHandler(&Second));
  ASSERT_TRUE(QX_PushMessageHandler(&Recorder));
  EXPECT_TRUE(QX_PopMessageHandler(&Second));  // from the middle: the others keep their order
  EXPECT_FALSE(QX_PopMessageHandler(&Second));
  EXPECT_EQ(QX_MessageHandlerCount(), 2);
  ASSERT_TRUE(QX_PopMessageHandler(&Recorder));
  QX_MessageWarning("w");
  EXPECT_EQ(gSeen, (std::vector<std::string>{"2 w 2"}));
  ASSERT_TRUE(QX_PopMessageHandler(&Recorder));
  EXPECT_EQ(QX_MessageHandlerCount(), 0);
  testing::internal::CaptureStdout();
  QX_MessageWarning("out");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: out\n");
}

TEST_F(KernelMessages, WithoutHandlerTheMessageGoesToStandardOutput) {
  testing::internal::CaptureStdout();
  QX_MessageError("%d", 5);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: 5\n");
  testing::internal::CaptureStdout();
  QX_MessageFatal("end %s", "now");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Fatal Error: end now\n");
}

int32_t ErrorV(const char* format, ...) {
  va_list a;
  va_start(a, format);
  const int32_t r = QX_MessageErrorV(format, a);
  va_end(a);
  return r;
}

int32_t ByTable(const char* format, ...) {
  va_list a;
  va_start(a, format);
  const int32_t r = QX_VMessage(format, a);
  va_end(a);
  return r;
}

// A message by its text takes the catalogue's "<text>.Severity"; a text without that entry has
// no severity and prints no word.
TEST_F(KernelMessages, MessagesByTextTakeTheirSeverityFromTheCatalogue) {
  QX_SetMessageCatalogueEntry("DISK %s.Severity", "2");
  QX_SetMessageCatalogueEntry("LATE.Severity", "9");
  EXPECT_EQ(QX_MessageSeverity("DISK %s"), 2) << "no message is being handled: the catalogue answers";
  EXPECT_EQ(QX_MessageSeverity("NO ENTRY"), 0);
  testing::internal::CaptureStdout();
  QX_Message("DISK %s", "full");
  ByTable("NO ENTRY %d", 3);
  QX_Message("LATE");
  ErrorV("code %d", 7);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Warning: DISK full\nNO ENTRY 3\nFatal Error: LATE\nError: code 7\n");
  ASSERT_TRUE(QX_PushMessageHandler(&Recorder));
  QX_Message("DISK %s", "full");
  ByTable("NO ENTRY %d", 3);
  EXPECT_EQ(gSeen, (std::vector<std::string>{"2 DISK %s 2", "0 NO ENTRY %d 0"}));
  QX_SetMessageCatalogueEntry("DISK %s.Severity", nullptr);
  QX_SetMessageCatalogueEntry("LATE.Severity", nullptr);
}

// The localisation library's formatter: a translated text, or none.
const char* Formatter(const char* format, va_list arguments) {
  static char buffer[128];
  const std::string f = format;
  if (f == "Error") return "Fehler";
  if (f == "NOTHING") return nullptr;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::vsnprintf(buffer, sizeof buffer, f == "%d apples" ? "%d Äpfel" : format, arguments);
#pragma GCC diagnostic pop
  return buffer;
}

// With the localisation library's formatter, a message below the last handler is printed
// translated, and a format the formatter gives no text for says so.
TEST_F(KernelMessages, TheDefaultOutputGoesThroughTheFormatter) {
  QX_SetMessageFormatter(&Formatter);
  testing::internal::CaptureStdout();
  QX_MessageError("%d apples", 3);
  QX_MessageError("NOTHING");
  QX_MessageInfo("plain %s", "text");
  const std::string out = testing::internal::GetCapturedStdout();
  QX_SetMessageFormatter(nullptr);
  EXPECT_EQ(out, "Fehler: 3 Äpfel\nFehler: NOTHING (no translation available)\nInfo: plain text\n");
}

}  // namespace

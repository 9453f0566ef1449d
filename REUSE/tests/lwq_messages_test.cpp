// Traces behind the environment filter, log lines, reports and the token splitter.
#include <reuse/lwq_messages.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Drives the message layer through recording functions and compares the exact text they receive.
// One recorder stands in all three sinks of the fixture, so g_lines holds traces, logs and reports
// in the order sent and only the prefix tells them apart. The fixture installs it before each test
// and puts the former sinks back afterwards. The recorders fill shared globals, which a test must
// empty before it counts entries.
std::vector<std::string> g_lines;
void Capture(const char* line) { g_lines.emplace_back(line); }

struct Messages : ::testing::Test {
  void SetUp() override {
    g_lines.clear();
    m_old = LWQ_SetMessageSinks({&Capture, &Capture, &Capture});
  }
  void TearDown() override {
    LWQ_SetMessageSinks(m_old);
    // The variables go before the reload, since the filter takes its mask and level from them
    // then; otherwise the next test would start with this one's settings.
    unsetenv("QX_DEBUG_FLAGS");
    unsetenv("QX_DEBUG_LEVEL");
    LWQ_ReloadTraceFilter();
  }
  LWQ_TMessageSinks m_old{};
};

}  // namespace

TEST_F(Messages, TracesPassOnlyTheirMaskAndLevel) {
  unsetenv("QX_DEBUG_FLAGS");
  LWQ_ReloadTraceFilter();
  EXPECT_FALSE(LWQ_TraceEnabled(0x100, 4));
  LWQ_Trace(0x100, 4, "nothing %d\n", 1);
  EXPECT_TRUE(g_lines.empty());

  // 0x300 lets bits 0x100 and 0x200 through, and level 16 is an inclusive limit: 16 passes, 64
  // does not.
  setenv("QX_DEBUG_FLAGS", "0x300", 1);
  setenv("QX_DEBUG_LEVEL", "16", 1);
  LWQ_ReloadTraceFilter();
  EXPECT_TRUE(LWQ_TraceEnabled(0x100, 4));
  EXPECT_TRUE(LWQ_TraceEnabled(0x100, 16));
  EXPECT_FALSE(LWQ_TraceEnabled(0x100, 64));
  EXPECT_FALSE(LWQ_TraceEnabled(0x400, 4));
  EXPECT_FALSE(LWQ_TraceEnabled(0x500, 4));  // one bit outside the flags
  LWQ_Trace(0x100, 16, "ticket (%p) %s\n", nullptr, "ok");
  LWQ_Trace(0x100, 64, "too detailed\n");
  ASSERT_EQ(g_lines.size(), 1u);
  // How %p prints a null pointer depends on the C library, so only the text before and after it is
  // compared.
  EXPECT_EQ(g_lines[0].rfind("TRACE: ticket (", 0), 0u);
  EXPECT_NE(g_lines[0].find(") ok\n"), std::string::npos);
}

TEST_F(Messages, LogAndReportLines) {
  // Log and report lines get their newline added, unlike the trace text above, which brings its
  // own.
  LWQ_Log("one line");
  LWQ_Report(0, "a");
  LWQ_Report(1, "b");
  LWQ_Report(2, "c");
  LWQ_Report(7, "d");
  const std::vector<std::string> want = {"LOG: one line\n", "INFO: a\n", "WARNING: b\n", "ERROR: c\n", "ERROR: d\n"};
  EXPECT_EQ(g_lines, want);
}

// A message fills its format with the two numbers and goes to the report sink; with the default
// sinks it is printed on the standard output.
TEST_F(Messages, MessagesWithTwoNumbersGoToTheReportSinkElseToStandardOutput) {
  LWQ_Message(0, "%d of %d pages", 3, 9);
  LWQ_Message(1, "plane %d", 2, 0);
  LWQ_Message(2, "code %d.%d", 1, 28);
  // A null format gives an empty text, but the prefix and newline are still sent.
  LWQ_Message(5, nullptr, 0, 0);
  const std::vector<std::string> want = {"INFO: 3 of 9 pages\n", "WARNING: plane 2\n", "ERROR: code 1.28\n",
                                         "ERROR: \n"};
  EXPECT_EQ(g_lines, want);
  const std::string longFormat(2000, 'x');
  g_lines.clear();
  LWQ_Message(0, longFormat.c_str(), 0, 0);
  ASSERT_EQ(g_lines.size(), 1u);
  // 6 for "INFO: ", 1023 of the 2000 characters and 1 for the newline make 1030.
  EXPECT_EQ(g_lines[0].size(), 6u + 1023u + 1u) << "the text is cut at 1023 characters";

  LWQ_SetMessageSinks({nullptr, nullptr, nullptr});
  g_lines.clear();
  testing::internal::CaptureStdout();
  LWQ_Message(1, "%d inks, %d dropped", 4, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: 4 inks, 1 dropped\n");
  EXPECT_TRUE(g_lines.empty());
}

TEST(TextSplitTokens, SplitsAtRunsOfTheSeparator) {
  // Leading blanks are skipped, yet a leading comma yields an empty first token. A run inside the
  // text counts as one separator, so "x,,y,z" with room for 2 gives x and y and drops z.
  const struct {
    const char* text;
    char separator;
    int maximum;
    std::vector<std::string> tokens;
  } cases[] = {
      {"  abc   def g ", ' ', 6, {"abc", "def", "g"}},
      {"a b c d e f g h", ' ', 6, {"a", "b", "c", "d", "e", "f"}},
      {"", ' ', 6, {}},
      {"    ", ' ', 6, {}},
      {"x,,y,z", ',', 2, {"x", "y"}},
      {",x", ',', 4, {"", "x"}},
  };
  for (const auto& c : cases) {
    // The splitter takes writable text, so it gets a copy of the literal, which lives as long as
    // the token pointers are read.
    std::string text = c.text;
    std::vector<char*> tokens(static_cast<std::size_t>(c.maximum), nullptr);
    const int n = text_split_tokens(text.data(), c.separator, tokens.data(), c.maximum);
    ASSERT_EQ(n, static_cast<int>(c.tokens.size())) << c.text;
    for (int i = 0; i < n; ++i)
      EXPECT_EQ(tokens[static_cast<std::size_t>(i)], c.tokens[static_cast<std::size_t>(i)]) << c.text;
    // Slots past the count must point at an empty string: with 3 tokens of 6, slots 3 to 5 were
    // null before the call and are read here.
    for (int i = n; i < c.maximum; ++i) EXPECT_EQ(*tokens[static_cast<std::size_t>(i)], '\0') << c.text;
  }
}

namespace {
std::vector<std::string> g_messages;
int CaptureMessage(const char* text) {
  g_messages.emplace_back(text);
  return 1;
}
std::vector<int> g_percents;
void CaptureProgress(int percent) { g_percents.push_back(percent); }
int AlwaysStop() { return 1; }
int EveryTrace(uint32_t, uint32_t) { return 1; }
}  // namespace

// The callback table: a saved table, a changed copy installed for an operation, the saved one
// put back; cleared entries switch their output off.
TEST_F(Messages, CallbackTableSavedChangedAndRestored) {
  g_messages.clear();
  g_percents.clear();
  const LWQ_TCallbacks saved = LWQ_GetCallbacks();
  EXPECT_EQ(saved.trace, &Capture);
  EXPECT_EQ(saved.log, &Capture);
  EXPECT_NE(saved.message, nullptr);
  EXPECT_NE(saved.trace_filter, nullptr);

  // Starting from the saved table keeps Capture as trace and log sink, which is why the trace
  // below still lands in g_lines.
  LWQ_TCallbacks mine = saved;
  mine.progress = &CaptureProgress;
  mine.interrupted = &AlwaysStop;
  mine.message = &CaptureMessage;
  mine.trace_filter = &EveryTrace;
  LWQ_SetCallbacks(&mine);
  LWQ_Progress(40);
  EXPECT_EQ(LWQ_StopRequested(), 1);
  // The result is the length of the formatted text, "m 7", not the 1 that CaptureMessage returns.
  EXPECT_EQ(msg_printf("m %d", 7), 3);
  LWQ_Trace(0x80000000u, 99, "any\n");
  EXPECT_EQ(g_percents, std::vector<int>{40});
  EXPECT_EQ(g_messages, std::vector<std::string>{"m 7"});
  EXPECT_EQ(g_lines, std::vector<std::string>{"TRACE: any\n"});
  const LWQ_TCallbacks now = LWQ_GetCallbacks();
  EXPECT_EQ(now.message, &CaptureMessage);
  EXPECT_EQ(now.progress, &CaptureProgress);

  // Cleared entries: nothing reported, nothing printed, no trace passes, no temporary names.
  LWQ_TCallbacks off{};
  LWQ_SetCallbacks(&off);
  LWQ_Progress(50);
  EXPECT_EQ(LWQ_StopRequested(), 0);
  // Still the length of the text, 7, although nothing is delivered.
  EXPECT_EQ(msg_printf("dropped"), 7);
  LWQ_Log("dropped");
  EXPECT_FALSE(LWQ_TraceEnabled(1, 0));
  char name[256];
  EXPECT_EQ(LWQ_TempName("k", name, sizeof name), 0);
  const LWQ_TCallbacks cleared = LWQ_GetCallbacks();
  EXPECT_EQ(cleared.message, nullptr);
  EXPECT_EQ(cleared.log, nullptr);
  EXPECT_EQ(cleared.trace_filter, nullptr);
  EXPECT_EQ(g_percents.size(), 1u);
  EXPECT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_lines.size(), 1u);

  LWQ_SetCallbacks(&saved);
  LWQ_Log("back");
  EXPECT_EQ(g_lines.back(), "LOG: back\n");
  EXPECT_EQ(msg_get_callback(), nullptr);  // the default delivery again
  EXPECT_EQ(LWQ_GetCallbacks().message, &msg_to_text_sink);
}

// The default temporary names are new files of their own in the temporary folder; a prefix that
// names a folder or a result that does not fit is refused.
TEST(Callbacks, TemporaryNamesAreNewFiles) {
  char a[512], b[512];
  ASSERT_EQ(LWQ_TempName("qxk", a, sizeof a), 1);
  ASSERT_EQ(LWQ_TempName("qxk", b, sizeof b), 1);
  EXPECT_STRNE(a, b);
  EXPECT_NE(std::string(a).find("/qxk"), std::string::npos);
  // Removal succeeds only if the file exists, so this proves that the call created it, besides
  // cleaning up.
  EXPECT_EQ(std::remove(a), 0);
  EXPECT_EQ(std::remove(b), 0);
  char tiny[4];
  EXPECT_EQ(LWQ_TempName("qxk", tiny, sizeof tiny), 0);
  EXPECT_EQ(LWQ_TempName("../x", a, sizeof a), 0);
}

TEST(Callbacks, MessageSuppressionFlag) {
  EXPECT_EQ(LWQ_MessagesSuppressed(), 0);
  // The setter returns the former state, and a non-zero value is kept as 1: 5 reads back as 1.
  EXPECT_EQ(LWQ_SetMessagesSuppressed(5), 0);
  EXPECT_EQ(LWQ_MessagesSuppressed(), 1);
  EXPECT_EQ(LWQ_SetMessagesSuppressed(0), 1);
  EXPECT_EQ(LWQ_MessagesSuppressed(), 0);
}

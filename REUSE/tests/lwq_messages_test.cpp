// Traces behind the environment filter, log lines, reports and the token splitter.
#include <reuse/lwq_messages.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_lines;
void Capture(const char* line) { g_lines.emplace_back(line); }

struct Messages : ::testing::Test {
  void SetUp() override {
    g_lines.clear();
    m_old = LWQ_SetMessageSinks({&Capture, &Capture, &Capture});
  }
  void TearDown() override {
    LWQ_SetMessageSinks(m_old);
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
  EXPECT_EQ(g_lines[0].rfind("TRACE: ticket (", 0), 0u);
  EXPECT_NE(g_lines[0].find(") ok\n"), std::string::npos);
}

TEST_F(Messages, LogAndReportLines) {
  LWQ_Log("one line");
  LWQ_Report(0, "a");
  LWQ_Report(1, "b");
  LWQ_Report(2, "c");
  LWQ_Report(7, "d");
  const std::vector<std::string> want = {"LOG: one line\n", "INFO: a\n", "WARNING: b\n", "ERROR: c\n", "ERROR: d\n"};
  EXPECT_EQ(g_lines, want);
}

TEST(TextSplitTokens, SplitsAtRunsOfTheSeparator) {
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
    std::string text = c.text;
    std::vector<char*> tokens(static_cast<std::size_t>(c.maximum), nullptr);
    const int n = text_split_tokens(text.data(), c.separator, tokens.data(), c.maximum);
    ASSERT_EQ(n, static_cast<int>(c.tokens.size())) << c.text;
    for (int i = 0; i < n; ++i) EXPECT_EQ(tokens[static_cast<std::size_t>(i)], c.tokens[static_cast<std::size_t>(i)]) << c.text;
    for (int i = n; i < c.maximum; ++i) EXPECT_EQ(*tokens[static_cast<std::size_t>(i)], '\0') << c.text;
  }
}

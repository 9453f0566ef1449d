#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reuse/reuse_error.h"

namespace {

std::vector<std::string> g_lines;
void capture(const char* line) { g_lines.emplace_back(line); }

// Restores the reporter's switches after each test (the reporter is process-wide).
class Reporter : public ::testing::Test {
 protected:
  void SetUp() override {
    g_lines.clear();
    reuse_clear_errors();
    prev_cb_ = reuse_set_message_callback(capture);
    prev_mode_ = reuse_set_error_mode(REUSE_ERRMODE_PRINT);
    prev_level_ = reuse_set_warning_level(1);
    prev_debug_ = reuse_set_debug(0);
  }
  void TearDown() override {
    reuse_set_message_callback(prev_cb_);
    reuse_set_error_mode(prev_mode_);
    reuse_set_warning_level(prev_level_);
    reuse_set_debug(prev_debug_);
    reuse_clear_errors();
  }
  reuse_message_fn prev_cb_ = nullptr;
  int prev_mode_ = 0, prev_level_ = 0, prev_debug_ = 0;
};

TEST_F(Reporter, PrintModeSendsPrefixedLineToCallback) {
  EXPECT_EQ(reuse_error("disk full", "a.cpp", 12), 0);
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0], "ERROR : 'disk full");
  EXPECT_EQ(reuse_pop_error(), nullptr);
}

TEST_F(Reporter, CollectModeKeepsDistinctMessagesNewestFirst) {
  EXPECT_EQ(reuse_set_error_mode(REUSE_ERRMODE_COLLECT), REUSE_ERRMODE_PRINT);
  REUSE_ERROR("first");
  REUSE_ERROR("second");
  REUSE_ERROR("first");  // already collected: not added again
  EXPECT_TRUE(g_lines.empty());
  EXPECT_EQ(reuse_error_count(), 2);
  EXPECT_STREQ(reuse_pop_error(), "ERROR : 'second");
  EXPECT_STREQ(reuse_pop_error(), "ERROR : 'first");
  EXPECT_EQ(reuse_pop_error(), nullptr);
}

TEST_F(Reporter, CollectModeIsBounded) {
  reuse_set_error_mode(REUSE_ERRMODE_COLLECT);
  for (int i = 0; i < REUSE_MAX_COLLECTED + 50; ++i) reuse_errorf(__FILE__, __LINE__, "m%d", i);
  EXPECT_EQ(reuse_error_count(), REUSE_MAX_COLLECTED);
  EXPECT_STREQ(reuse_pop_error(), ("ERROR : 'm" + std::to_string(REUSE_MAX_COLLECTED + 49)).c_str());
}

TEST_F(Reporter, KeepLastModeKeepsOnlyTheLastOnceAndCutsAt511) {
  reuse_set_error_mode(REUSE_ERRMODE_KEEP_LAST);
  REUSE_ERROR("old");
  std::string longmsg(2000, 'x');
  REUSE_ERROR(longmsg.c_str());
  const char* got = reuse_pop_error();
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(std::string(got).size(), 511u);
  EXPECT_EQ(std::string(got).rfind("ERROR : 'xxx", 0), 0u);
  EXPECT_EQ(reuse_pop_error(), nullptr);  // given once only
}

TEST_F(Reporter, InvalidModeIsIgnored) {
  EXPECT_EQ(reuse_set_error_mode(7), REUSE_ERRMODE_PRINT);
  EXPECT_EQ(reuse_get_error_mode(), REUSE_ERRMODE_PRINT);
}

TEST_F(Reporter, WarningOnlyAboveThreshold) {
  EXPECT_EQ(reuse_set_warning_level(5), 1);
  reuse_warning(5, "equal level");
  reuse_warning(6, "strategy");
  reuse_warningf(9, "value %d", 3);
  ASSERT_EQ(g_lines.size(), 2u);
  EXPECT_EQ(g_lines[0], "WARNING  : 'strategy");
  EXPECT_EQ(g_lines[1], "WARNING  : 'value 3");
}

TEST_F(Reporter, DebugOnlyWhenSwitchedOn) {
  reuse_debug("hidden");
  EXPECT_EQ(reuse_set_debug(1), 0);
  reuse_debug("shown");
  reuse_debugf("took %.1f s", 1.5);
  EXPECT_EQ(reuse_set_debug(0), 1);
  ASSERT_EQ(g_lines.size(), 2u);
  EXPECT_EQ(g_lines[0], "DEBUG : 'shown");
  EXPECT_EQ(g_lines[1], "DEBUG : 'took 1.5 s");
}

TEST_F(Reporter, NullMessageIsReportedEmpty) {
  reuse_error(nullptr, nullptr, 0);
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0], "ERROR : '");
}

}  // namespace

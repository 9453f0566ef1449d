// The client's log, the error-code reader and the DOM helpers.
#include "VelmoraLiveLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "RestMethod.h"
#include "cloud_test_fixture.h"

namespace {

using qxtest::CollectedLog;

// Tests share one collected list and the process environment, so each test starts with the
// variable unset, an empty list and a freshly set callback, and TearDown detaches the callback
// again.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("VELMORALIVE_DEBUG");
    CollectedLog().clear();
    VelmoraLive_SetLogCallback(&qxtest::CollectLog);
  }
  void TearDown() override { VelmoraLive_SetLogCallback(nullptr); }
  // The levels that reach the callback with VELMORALIVE_DEBUG set to value.
  std::string PrintedLevels(const char* value) {
    // A null value stands for an unset variable, which differs from a set one such as "0".
    if (value)
      ::setenv("VELMORALIVE_DEBUG", value, 1);
    else
      ::unsetenv("VELMORALIVE_DEBUG");
    // Setting the callback makes the log read the variable again; without this call the level of
    // an earlier test or loop pass would still apply.
    VelmoraLive_SetLogCallback(&qxtest::CollectLog);
    CollectedLog().clear();
    for (int level = 1; level <= 4; ++level) VelmoraLive_Log(level, "line %d", level);
    std::string levels;
    // Each line ends in its own level digit, so the last characters joined show what got through:
    // "3" lets levels 1 to 3 pass and gives "123".
    for (const auto& l : CollectedLog()) levels += l.text.back();
    return levels;
  }
};

TEST_F(LogTest, LevelFromTheEnvironment) {
  // A level outside 1 to 4 prints nothing instead of being clamped, so "5" is silent. Parsing
  // skips leading space and stops at the first non-digit, so "2x" and " 2" both count as 2.
  const std::pair<const char*, const char*> cases[] = {{nullptr, ""}, {"1", "1"},  {"3", "123"}, {"4", "1234"},
                                                       {"0", ""},     {"5", ""},   {"-2", ""},   {"abc", ""},
                                                       {"2x", "12"},  {" 2", "12"}};
  for (const auto& [value, levels] : cases) EXPECT_EQ(PrintedLevels(value), levels) << (value ? value : "unset");
}

TEST_F(LogTest, LevelIsReadOnceUntilTheCallbackIsSetAgain) {
  EXPECT_EQ(PrintedLevels("1"), "1");
  ::setenv("VELMORALIVE_DEBUG", "4", 1);
  CollectedLog().clear();
  VelmoraLive_Log(2, "not shown");
  EXPECT_TRUE(CollectedLog().empty());
  VelmoraLive_SetLogCallback(&qxtest::CollectLog);
  VelmoraLive_Log(2, "shown");
  ASSERT_EQ(CollectedLog().size(), 1u);
}

TEST_F(LogTest, ErrorLinesAlwaysAndBounded) {
  const char* empty = "";
  VelmoraLive_LogError(empty);
  VelmoraLive_LogError(nullptr);
  VelmoraLive_Log(1, nullptr);
  EXPECT_TRUE(CollectedLog().empty());
  VelmoraLive_LogError("Received invalid URL: %s", std::string(5000, 'x').c_str());
  ASSERT_EQ(CollectedLog().size(), 1u);
  EXPECT_EQ(CollectedLog()[0].kind, 1);
  EXPECT_EQ(CollectedLog()[0].text.size(), 1023u);
  // A line is never cut inside a character.
  std::string umlauts;
  // Each character takes two bytes. After "xx", 510 of them end at byte 1022, and byte 1023 would
  // hold only half of the next one, so the line stops at 1022.
  for (int i = 0; i < 600; ++i) umlauts += "\xC3\xBC";
  VelmoraLive_LogError("xx%s", umlauts.c_str());
  std::u16string wide;
  EXPECT_TRUE(VelmoraLive::Utf8ToWide(CollectedLog()[1].text, wide));
  EXPECT_EQ(CollectedLog()[1].text.size(), 1022u);
}

// The lines go where the program says, each once with one line end (a format's own line end
// makes no empty line); nowhere at all still reaches the callback.
TEST_F(LogTest, LinesGoWhereTheProgramSaysWithOneLineEnd) {
  std::FILE* sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  VelmoraLive_SetLogOutput(sink);
  ::setenv("VELMORALIVE_DEBUG", "1", 1);
  // This has to follow setenv, so that level 1 is in force and the notice below is printed.
  VelmoraLive_SetLogCallback(&qxtest::CollectLog);
  VelmoraLive_LogError("Library \"%s\" could not be stored\n", "Alpha");
  VelmoraLive_Log(1, "notice\r\n");
  // The stream is detached before it is read and closed, so the log never holds a closed file; the
  // next line then reaches the callback alone.
  VelmoraLive_SetLogOutput(nullptr);
  VelmoraLive_LogError("not written");
  std::rewind(sink);
  std::string written;
  // An int keeps EOF distinct from every byte value.
  for (int c; (c = std::fgetc(sink)) != EOF;) written += char(c);
  std::fclose(sink);
  VelmoraLive_SetLogOutput(stdout);
  ::unsetenv("VELMORALIVE_DEBUG");
  // The file gets the prefix and a plain "\n" even where the format ended in "\r\n", while the
  // callback gets the bare text.
  EXPECT_EQ(written, "VelmoraLIVE - ERROR - Library \"Alpha\" could not be stored\nVelmoraLIVE - LOG - notice\n");
  ASSERT_EQ(CollectedLog().size(), 3u);
  EXPECT_EQ(CollectedLog()[0].text, "Library \"Alpha\" could not be stored");
  EXPECT_EQ(CollectedLog()[2].text, "not written");
}

TEST(ErrorCodeTest, Table) {
  struct Case {
    const char* answer;
    int32_t code;
    const char* text;
  };
  // No ErrorCode element means success with 0, but an empty or overflowing one gives -1. A missing
  // ErrorText becomes "Unknown Error", while a present, empty one stays empty. Fragments without a
  // root or closing tag are still read.
  const Case cases[] = {
      {"<R><ErrorCode>11</ErrorCode><ErrorText>No access</ErrorText></R>", 11, "No access"},
      {"<R><ErrorCode>11</ErrorCode></R>", 11, "Unknown Error"},
      {"<R><ErrorCode></ErrorCode></R>", -1, "Unknown Error"},
      {"<R><Palette/></R>", 0, "No Error"},
      {"", 0, "No Error"},
      {"<ErrorCode> 7</ErrorCode><ErrorText>Wrong", 7, "Wrong"},
      {"<ErrorCode>0</ErrorCode><ErrorText></ErrorText>", 0, ""},
      {"<ErrorCode>99999999999</ErrorCode>", -1, "Unknown Error"},
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(VelmoraLive_GetErrorCode(c.answer, &text), c.code) << c.answer;
    EXPECT_EQ(text, c.text) << c.answer;
  }
  // The text pointer is optional; the code is returned without it.
  EXPECT_EQ(VelmoraLive_GetErrorCode(cases[0].answer, nullptr), 11);
  std::string text;
  // Long error texts are cut to 2047 bytes.
  VelmoraLive_GetErrorCode("<ErrorCode>5</ErrorCode><ErrorText>" + std::string(10000, 'e'), &text);
  EXPECT_EQ(text.size(), 2047u);
}

TEST(AnswerDocumentTest, FindsDirectChildrenOnly) {
  VelmoraLive::AnswerDocument doc("<Root>text<A>1</A><B><C>deep</C></B><A>2</A><Empty/></Root>");
  xercesc::DOMElement* root = doc.Root();
  ASSERT_NE(root, nullptr);
  xercesc::DOMNode* a = CFind("A", root);
  ASSERT_NE(a, nullptr);
  std::string text;
  EXPECT_TRUE(VelmoraLive::ElementText(a, text));
  // Of two matching children the first wins, so this is "1" and not "2".
  EXPECT_EQ(text, "1");
  EXPECT_EQ(CFind("C", root), nullptr);
  EXPECT_EQ(CFind("a", root), nullptr);
  EXPECT_EQ(CFind("X", CFind("Empty", root)), nullptr);
  EXPECT_FALSE(VelmoraLive::ElementText(CFind("Empty", root), text));
  EXPECT_EQ(CGetItemName(root), "Root");
}

TEST(AnswerDocumentTest, MalformedAnswersGiveNoDocument) {
  // In the last case each entity repeats the previous one ten times: a is 10 characters, b 100, c
  // 1000 and d 10000, so full expansion would give 20000, above the limit checked below.
  const char* cases[] = {
      "This answer is not XML at all",
      "<Root><Open></Root>",
      "",
      "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><r>&e;</r>",
      "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]><r>&d;&d;</r>",
  };
  for (const char* answer : cases) {
    VelmoraLive::AnswerDocument doc(answer);
    if (doc.Root()) {  // a document may stand, but never with the outside file or the expansion
      const std::string text = CGetTextContent(doc.Root());
      EXPECT_EQ(text.find("root:"), std::string::npos) << answer;
      EXPECT_LT(text.size(), 10000u) << answer;
    }
  }
  // The loop also accepts answers that do yield a document, so the null root for plain text is
  // checked separately here.
  EXPECT_EQ(VelmoraLive::AnswerDocument("not xml").Root(), nullptr);
}

}  // namespace

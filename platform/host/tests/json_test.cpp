// The JSON reader and writer under scene files.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json.h"

namespace {

using qxhost::json::Value;

Value parsed(const std::string& text) {
  Value v;
  std::string error;
  EXPECT_TRUE(qxhost::json::parse(text, "t.json", v, error)) << error;
  return v;
}

TEST(Json, NumbersWriteTheShortestTextThatReadsBackTheSame) {
  for (double d :
       {0.0, 1.0, -2.5, 0.1, 1.0 / 3, 1e-7, 2.2, 612.0, 1e300, -1e-300, 123456789012345.0, 0.30000000000000004}) {
    std::string text = qxhost::json::write(qxhost::json::number(d));
    Value back = parsed(text);
    EXPECT_EQ(back.n, d) << text;
  }
  EXPECT_EQ(qxhost::json::write(qxhost::json::number(0.1)), "0.1\n");
  EXPECT_EQ(qxhost::json::write(qxhost::json::number(612)), "612\n");
  EXPECT_EQ(qxhost::json::write(qxhost::json::number(std::numeric_limits<double>::quiet_NaN())), "null\n");
}

TEST(Json, StringsKeepEveryCharacter) {
  std::string tricky = "quote \" backslash \\ tab \t newline \n bell \x07 caf\xc3\xa9 \xf0\x9f\x8e\xa8";
  Value back = parsed(qxhost::json::write(qxhost::json::string(tricky)));
  EXPECT_EQ(back.s, tricky);
  EXPECT_EQ(parsed(R"("\u00e9\ud83c\udfa8\/")").s, "\xc3\xa9\xf0\x9f\x8e\xa8/");
}

TEST(Json, KeepsTheLineOfEveryValue) {
  Value v = parsed("{\n \"a\": [1,\n 2],\n \"b\": {\"c\": true}\n}");
  EXPECT_EQ(v.find("a")->line, 2);
  EXPECT_EQ(v.find("a")->items[1].line, 3);
  EXPECT_EQ(v.find("b")->find("c")->line, 4);
}

struct Bad {
  const char* text;
  const char* error;
};

TEST(Json, RefusesBrokenTextWithItsLine) {
  const Bad cases[] = {
      {"", "t.json:1: unexpected end of the file"},
      {"{\"a\": 1,}", "t.json:1: expected a key in quotes"},
      {"[1, 2\n", "t.json:2: expected ',' or ']' in an array"},
      {"01", "t.json:1: a number with a leading zero"},
      {"1.", "t.json:1: a number without digits after '.'"},
      {"1e999", "t.json:1: the number 1e999 is out of range"},
      {"\"\\ud800\"", "t.json:1: a lone surrogate"},
      {"\"\\x\"", "t.json:1: unknown escape"},
      {"\"a\nb\"", "t.json:1: a control character inside a string"},
      {"nul", "t.json:1: unexpected character 'n'"},
      {"{} {}", "t.json:1: unexpected text after the end"},
  };
  for (const Bad& c : cases) {
    Value v;
    std::string error;
    EXPECT_FALSE(qxhost::json::parse(c.text, "t.json", v, error)) << c.text;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " -> " << error;
  }
}

TEST(Json, BoundsWhatItReads) {
  qxhost::json::Limits lim;
  lim.maxBytes = 10;
  lim.maxItems = 3;
  Value v;
  std::string error;
  EXPECT_FALSE(qxhost::json::parse("[1, 2, 3, 4, 5]", "t.json", v, error, lim));
  EXPECT_NE(error.find("larger than 10 bytes"), std::string::npos) << error;
  EXPECT_FALSE(qxhost::json::parse("[1, 2, 3]", "t.json", v, error, lim));
  EXPECT_NE(error.find("more than 3 values"), std::string::npos) << error;
}

}  // namespace

// Windows argument splitting, against the documented cases of the Windows command-line rules.
#include "stagerun/stagerun.h"
#include "stagerun_test_support.h"

using stagerun::SplitCommandLine;

namespace {

struct Case {
  const char* line;
  std::vector<std::string> args;
};

TEST(SplitCommandLine, DocumentedCases) {
  const Case cases[] = {
      // The table of the documented rules (program name first).
      {"test \"a b c\" d e", {"test", "a b c", "d", "e"}},
      {"test \"ab\\\"c\" \"\\\\\" d", {"test", "ab\"c", "\\", "d"}},
      {"test a\\\\\\b d\"e f\"g h", {"test", "a\\\\\\b", "de fg", "h"}},
      {"test a\\\\\\\"b c d", {"test", "a\\\"b", "c", "d"}},
      {"test a\\\\\\\\\"b c\" d e", {"test", "a\\\\b c", "d", "e"}},
      {"test a\"b\"\" c d", {"test", "ab\" c d"}},
      // The program name: up to the closing quote, backslashes literal.
      {"\"C:\\Program Files\\run.exe\" -x", {"C:\\Program Files\\run.exe", "-x"}},
      {"C:\\tools\\run.exe\\ -x", {"C:\\tools\\run.exe\\", "-x"}},
      // Blanks and tabs separate; runs of them count once; empty quotes give an empty argument.
      {"p  a\t\tb  ", {"p", "a", "b"}},
      {"p \"\" b", {"p", "", "b"}},
      {"p \"unclosed quote", {"p", "unclosed quote"}},
      {"p a\\\\", {"p", "a\\\\"}},
      {"p", {"p"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line, true), c.args) << c.line;
}

TEST(SplitCommandLine, WithoutProgramName) {
  EXPECT_EQ(SplitCommandLine("\"two words\" -a5", false), (std::vector<std::string>{"two words", "-a5"}));
  EXPECT_EQ(SplitCommandLine("  ", false), std::vector<std::string>{});
  EXPECT_EQ(SplitCommandLine("\"C:\\a b\\\" x", false), (std::vector<std::string>{"C:\\a b\" x"}));
}

}  // namespace

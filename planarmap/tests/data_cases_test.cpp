// Degenerate cases kept as plain data files (testdata/planarmap): each names its operands and
// the exact areas of boolean operations on them.
#include "input/ContourText.h"
#include "support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace GeoMapper;

std::string ReadAll(const std::filesystem::path& p) {
  // An unreadable file gives an empty string here, not an error.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}

// Each call builds its own factory and graph, so no operation sees another's state. A file without
// a path throws at at(0); with a single path, b stays empty and is still the second operand.
ADT::TRational Area(const Input::TContourText& t, std::int32_t op) {
  TExpressionFactory f;
  Input::TPath* a = f.NewPath();
  Input::TPath* b = f.NewPath();
  Input::FeedPath(t.paths.at(0), *a);
  if (t.paths.size() > 1) Input::FeedPath(t.paths[1], *b);
  TGraph g(f.Make(op, f.Leaf(a), f.Leaf(b)), pmtest::ExactMap());
  pmtest::TCollector c;
  g.Output(c);
  // The sum stays rational throughout, so no rounding enters the comparison with the file's value.
  ADT::TRational sum(ADT::TBigInt(0), ADT::TBigInt(1));
  for (const auto& r : c.regions) {
    if (r.fill == 1) sum = ADT::TRational::Add(sum, pmtest::RegionArea(r));
  }
  return sum;
}

TEST(DataCasesTest, EveryFileGivesItsExpectedAreas) {
  const std::filesystem::path dir = std::filesystem::path(QX_TESTDATA_DIR) / "planarmap";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".txt") continue;
    ++files;
    const Input::TContourText t = Input::ParseContourText(ReadAll(entry.path()));
    // Without this, a file with no expectations would pass unchecked. A failure ends the test,
    // leaving later files unread.
    ASSERT_FALSE(t.expectations.empty()) << entry.path();
    for (const auto& e : t.expectations) {
      // Any name besides these three is computed as xor.
      const std::int32_t op = e.operation == "and" ? TExpression::kAnd
                              : e.operation == "or" ? TExpression::kOr
                              : e.operation == "andnot" ? TExpression::kAndNot
                                                        : TExpression::kXor;
      // Compared as text, so a file must spell its value just as Text prints it.
      EXPECT_EQ(pmtest::Text(Area(t, op)), e.value) << entry.path().filename() << " " << e.operation;
    }
  }
  // A wrong or empty directory would otherwise pass with nothing compared.
  EXPECT_GE(files, 6);
}

TEST(ContourTextTest, BadTextRaisesWithItsLine) {
  const char* bad[] = {"1 2 3 4\n", "path 11\n1 2 3\n", "path 7\n", "path 11\n1 x\n",
                       "path 11\n0 0 536870912 0\n", "expect and\n"};
  for (const char* t : bad) {
    try {
      Input::ParseContourText(t);
      // Reached only when parsing returns normally; the loop still goes on to the remaining texts.
      ADD_FAILURE() << t;
    } catch (const Input::TContourTextError& e) {
      EXPECT_GT(e.Line(), 0) << t;
    }
  }
  Input::TContourTextLimits small;
  // The text below holds four x y pairs, one over this limit.
  small.maxPoints = 3;
  EXPECT_THROW(Input::ParseContourText("path 11\n0 0 1 0 1 1 0 1\n", small), Input::TContourTextError);
}

}  // namespace

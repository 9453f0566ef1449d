/*
 * Checks how a table of colours keeps zero-terminated colorant lists with their tints, and how it
 * refuses bad calls. The first test builds up one table step by step, so each count it expects
 * depends on the definitions before it. The second wraps each failing call in a closure, compares
 * the exception text and then confirms that the table is as it was.
 */
#include "odl/zrm_colorinfo.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// An empty result means that nothing was thrown. An exception that is no logic_error passes
// through and fails the test.
std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::logic_error& e) {
    return e.what();
  }
  return "";
}

TEST(ZRMColorInfo, ColoursTintsAndColorants) {
  ZRMColorInfo info;
  const int32_t c1[] = {5, 7, 0};
  const double t1[] = {100, 40, 0};
  info.SetColor(1, c1, t1);
  EXPECT_EQ(info.Find100PercentColorant(1), 5);
  EXPECT_EQ(info.GetTint(1, 7), 40);
  EXPECT_EQ(info.GetTint(1, 9), 0);
  EXPECT_EQ(info.GetNumberOfColorants(), 2);
  EXPECT_EQ(info.GetColorant(0), 5);
  EXPECT_EQ(info.GetColorant(1), 7);

  // A second definition keeps the first lists but adds its colorants.
  const int32_t c2[] = {3, 0}, c2b[] = {9, 0};
  const double t2[] = {99.9995, 0}, t2b[] = {100, 0};
  info.SetColor(2, c2, t2);
  info.SetColor(2, c2b, t2b);
  // 99.9995 still counts as 100 percent, while the 99.99 of colour 5 in Misuse does not.
  EXPECT_EQ(info.Find100PercentColorant(2), 3);
  EXPECT_EQ(info.GetTint(2, 9), 0);
  EXPECT_EQ(info.GetNumberOfColorants(), 4);
  // Indexes follow ascending colorant number, not the order of definition: the set is now 3, 5, 7,
  // 9.
  EXPECT_EQ(info.GetColorant(0), 3);
  EXPECT_EQ(info.GetColorant(3), 9);

  const int32_t none[] = {0};
  const double noTint[] = {0};
  info.SetColor(4, none, noTint);
  EXPECT_EQ(info.GetNumberOfColorants(), 4);
  info.SetColor(3, 8);
  EXPECT_EQ(info.GetTint(3, 8), 100);
  const int32_t c5[] = {11, 0};
  const double t5[] = {99.99, 0};
  info.SetColor(5, c5, t5);

  // The middle copy dies before the last one is read, so lists shared by pointer would dangle
  // here.
  auto copy = std::make_unique<ZRMColorInfo>(info);
  const ZRMColorInfo kept(*copy);
  copy.reset();
  EXPECT_EQ(kept.GetTint(1, 7), 40);
  EXPECT_EQ(kept.GetColor(1).colorants, (std::vector<int32_t>{5, 7, 0}));
  EXPECT_EQ(kept.GetColor(1).intensities, (std::vector<double>{100, 40, 0}));
}

TEST(ZRMColorInfo, Misuse) {
  ZRMColorInfo info;
  info.SetColor(1, 5);
  const int32_t c[] = {1, 0};
  const double t[] = {100, 0};
  const int32_t c5[] = {11, 0};
  const double t5[] = {99.99, 0};
  info.SetColor(5, c5, t5);
  const int32_t none[] = {0};
  // The list ends at its first entry, so the 100 in t belongs to no colorant.
  info.SetColor(4, none, t);
  struct Case {
    std::function<void()> call;
    const char* message;
  };
  const Case table[] = {
      {[&] { info.SetColor(0, c, t); }, "ZRMColorInfo::SetColor: colornr must be > 0."},
      {[&] { info.SetColor(2, nullptr, t); },
       "ZRMColorInfo::SetColor: colorants and intensities arrays must not be NULL."},
      {[&] { info.SetColor(2, c, nullptr); },
       "ZRMColorInfo::SetColor: colorants and intensities arrays must not be NULL."},
      {[&] { info.GetColor(-1); }, "ZRMColorInfo::GetColor: colornr must be > 0."},
      {[&] { info.GetColor(9); }, "ZRMColorInfo::GetColor: color undefined."},
      {[&] { info.GetTint(0, 5); }, "ZRMColorInfo::GetTint: colornr must be > 0."},
      {[&] { info.GetTint(9, 5); }, "ZRMColorInfo::GetTint: color undefined."},
      {[&] { info.GetColorant(2); }, "ZRMColorInfo::GetColorant: index out of range."},
      {[&] { info.GetColorant(-1); }, "ZRMColorInfo::GetColorant: index out of range."},
      {[&] { info.Find100PercentColorant(0); }, "ZRMColorInfo::Find100PercentColorant: colornr must be > 0."},
      {[&] { info.Find100PercentColorant(9); }, "ZRMColorInfo::GetColor: color undefined."},
      {[&] { info.Find100PercentColorant(5); },
       "Find100PercentColorant: each color in a shading should be 100% of a single colorant."},
      {[&] { info.Find100PercentColorant(4); },
       "Find100PercentColorant: each color in a shading should be 100% of a single colorant."},
  };
  for (const Case& k : table) EXPECT_EQ(ErrorOf(k.call), k.message);
  // These are 5 and 11; a refused SetColor that stored its list first would have added 1.
  EXPECT_EQ(info.GetNumberOfColorants(), 2);  // failures changed nothing
}

}  // namespace

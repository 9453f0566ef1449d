// The zoom section's list: which step a zoom shows, the text between the steps, and where the
// zoom buttons go.
#include "ZoomSteps.h"

#include <gtest/gtest.h>

namespace {

TEST(ZoomSteps, AZoomShowsItsStepOrACustomText) {
  struct Case {
    double zoom;
    const char* text;
    bool custom;
  };
  const Case cases[] = {{2.0, "200%", false},      {2.00004, "200%", false}, {0.5, "50%", false},
                        {0.6667, "66.67%", false}, {0.4, "40.00%", true},    {1.25, "125.0%", true},
                        {15, "  1500%", true},     {0.0313, "3.13%", false}, {1500, "150000%", true}};
  for (const Case& c : cases) {
    ZoomSteps s;
    s.Show(c.zoom);
    EXPECT_EQ(s.Text(), c.text) << c.zoom;
    EXPECT_EQ(s.Custom(), c.custom) << c.zoom;
    EXPECT_EQ(s.Current() >= 0, !c.custom) << c.zoom;
  }
}

TEST(ZoomSteps, ZoomingInGoesUpTheListThenBeyondIt) {
  ZoomSteps s;
  s.Show(1.0);
  auto a = s.ZoomIn();
  ASSERT_EQ(a.kind, ZoomSteps::Action::kChoose);
  EXPECT_STREQ(ZoomSteps::StepText(a.index), "150%");
  s.Show(1.25);  // custom: the closest larger step
  a = s.ZoomIn();
  ASSERT_EQ(a.kind, ZoomSteps::Action::kChoose);
  EXPECT_STREQ(ZoomSteps::StepText(a.index), "150%");
  s.Show(640);
  a = s.ZoomIn();
  ASSERT_EQ(a.kind, ZoomSteps::Action::kBeyond);
  EXPECT_DOUBLE_EQ(a.percent, 96000);
  s.Show(960);
  a = s.ZoomIn();
  ASSERT_EQ(a.kind, ZoomSteps::Action::kBeyond);
  EXPECT_DOUBLE_EQ(a.percent, 144000);
}

TEST(ZoomSteps, ZoomingOutGoesDownTheListAndSnapsBackFromBeyondIt) {
  ZoomSteps s;
  s.Show(0.0313);
  EXPECT_EQ(s.ZoomOut().kind, ZoomSteps::Action::kNothing);
  s.Show(960);  // 96000 %: within 32000 % of the first step
  auto a = s.ZoomOut();
  ASSERT_EQ(a.kind, ZoomSteps::Action::kChoose);
  EXPECT_EQ(a.index, 0);
  s.Show(1500);  // 150000 %: too far above it, divided by 1.5
  a = s.ZoomOut();
  ASSERT_EQ(a.kind, ZoomSteps::Action::kBeyond);
  EXPECT_DOUBLE_EQ(a.percent, 100000);
  s.Show(1.0);
  a = s.ZoomOut();
  ASSERT_EQ(a.kind, ZoomSteps::Action::kChoose);
  EXPECT_STREQ(ZoomSteps::StepText(a.index), "66.67%");
}

}  // namespace

// Dot-gain settings: the folder below the common documents, the limits of an edited curve and
// the curve the kernel is given for a choice (the kernel's suite is a recorder here).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DotGainSettings.h"
#include "ViewerSuites.h"

namespace {

namespace fs = std::filesystem;

// An empty text means the curve is accepted; otherwise there is one line per failed point, from
// minimum to maximum, joined by line breaks. The limits themselves are allowed values: a minimum
// of 25 passes and 25.1 does not.
TEST(DotGainCheck, LimitsAndTheirMessages) {
  struct Case {
    double m, a, b, c, x;
    const char* message;
  };
  // The inner limits move with other points by 5 %. A minimum of 10 puts the 25 % point's lower
  // limit at 10 * 1.05 = 10.5; a 50 % point of 20 puts its upper limit at 20 * 0.95 = 19. With a
  // maximum of 80 the 50 % point may reach 76.
  const Case cases[] = {
      {0, 25, 50, 75, 100, ""},  // a new entry
      {25, 30, 50, 75, 100, ""},
      {25.1, 30, 50, 75, 100, "Minimum Dot Gain value is above limit (25.0 %)."},
      {10, 10, 50, 75, 100, "25 % Dot Gain value is below limit (10.5 %)."},
      {20, 21, 20, 75, 100, "25 % Dot Gain value is above limit (19.0 %)."},
      {19, 19.95, 19.9, 75, 100,
       "25 % Dot Gain value is above limit (18.9 %).\n"
       "50 % Dot Gain value is below limit (19.9 %)."},
      {0, 25, 75, 80, 80, ""},  // U50 is 76
      {0, 25, 76.1, 79, 80,
       "50 % Dot Gain value is above limit (76.0 %).\n"
       "75 % Dot Gain value is below limit (79.9 %)."},
      {0, 25, 50, 105.1, 100, "75 % Dot Gain value is above limit (105.0 %)."},
      {0, 25, 50, 100, 100, ""},  // U75 is 105
      {-1, 0, 50, 75, 101,
       "Minimum Dot Gain value is below limit (0.0 %).\n"
       "Maximum Dot Gain value is above limit (100.0 %)."},
      {0, 25, 50, 70, 74, "Maximum Dot Gain value is below limit (75.0 %)."},
  };
  for (const Case& c : cases) {
    const double p[5] = {c.m, c.a, c.b, c.c, c.x};
    EXPECT_EQ(DotGainCheck(p), c.message) << c.m << " " << c.a << " " << c.b << " " << c.c << " " << c.x;
  }
}

// The recorder must be a plain function pointer, so its lambda cannot capture a local; it leaves
// the curve here instead.
std::vector<double>& Sent() {
  static std::vector<double> sent;
  return sent;
}

TEST(DotGainCurve, TheChoiceGoesToTheKernelAsFractions) {
  const fs::path root = fs::path(QX_TEST_TMP_DIR) / "dot_gain_curve";
  fs::remove_all(root);
  setenv("QX_COMMON_DOCUMENTS", root.c_str(), 1);
  ASSERT_TRUE(DotGainSettingsFolder());
  EXPECT_TRUE(fs::is_directory(root / "VelmoraLIVE/dot_gain_curves"));
  static QuorSuite quor{};
  quor.CreateDotGain = [](double a, double b, double c, double d, double e) {
    Sent() = {a, b, c, d, e};
    return 1;
  };
  gQuorSuite = &quor;
  PressSettings r;
  PressSettings::Init(&r, "Coated");
  r.SetDotGain(2, 30, 60, 85, 98);
  TheDotGainSettingsStore().Save(r, "Coated", false);

  // No name means the automatic choice, sent to the kernel as five zeros.
  EXPECT_EQ(DotGainApplyCurve(nullptr), "Automatic");
  EXPECT_EQ(Sent(), (std::vector<double>{0, 0, 0, 0, 0}));
  EXPECT_EQ(DotGainApplyCurve("Coated"),
            "Minimum dot 2.0 %\n25 % prints as 30.0 %\n50 % prints as 60.0 %\n75 % prints as 85.0 %\n"
            "Maximum dot 98.0 %");
  // Percent becomes a fraction on the way: 30 is sent as 0.3.
  EXPECT_EQ(Sent(), (std::vector<double>{0.02, 0.3, 0.6, 0.85, 0.98}));
  // An entry whose file broke: no tooltip, the kernel keeps its curve.
  std::ofstream(root / "VelmoraLIVE/dot_gain_curves/Coated.press") << "Version: 3\nIsFlexo: 0\n";
  // The same name gave a curve a moment ago, so the empty answer shows that the file is read again
  // at each of these calls.
  EXPECT_EQ(DotGainApplyCurve("Coated"), "");
  EXPECT_EQ(Sent(), (std::vector<double>{0.02, 0.3, 0.6, 0.85, 0.98}));
  // Cleared so that later tests do not reach this recorder.
  gQuorSuite = nullptr;
  unsetenv("QX_COMMON_DOCUMENTS");
}

}  // namespace

/*
 * Checks five-point dot-gain curves and hands a stored one to the kernel. One process-wide store,
 * made on first use, serves both the folder set-up and the loading, so a named curve loads only
 * once DotGainSettingsFolder has given the store its folder. DotGainCheck works on the numbers
 * alone and touches neither store nor kernel.
 */
#include "DotGainSettings.h"

#include <algorithm>
#include <cstdio>

#include "ViewerSuites.h"
#include "platform/os/os.h"
#include "reuse/pfs.h"
#include "zrw_ailanguage.h"

PressSettingsStore& TheDotGainSettingsStore() {
  static PressSettingsStore store;
  return store;
}

bool DotGainSettingsFolder() {
  const std::string common = qxos::CommonDocumentsFolder();
  if (common.empty()) return false;
  char folder[kPFS_DirNameMax] = "", made[kPFS_DirNameMax] = "";
  if (!PFS_concat(folder, common.c_str(), "VelmoraLIVE") || !PFS_concat(folder, folder, "dot_gain_curves"))
    return false;
  PFS_create_folder(made, folder, "");  // a folder that cannot be made fails at the first save
  return TheDotGainSettingsStore().SetFolder(folder);
}

std::string DotGainCheck(const double points[5]) {
  const double m = points[0], a = points[1], b = points[2], c = points[3], x = points[4];
  // Most limits hang on other points of the curve, so moving one point can fail another. With 10,
  // 30, 55, 80, 95 the 25 % value must lie from 10.5 to 52.25 and the 75 % value from 57.75 to
  // 99.75; both pass.
  const double l25 = 1.05 * m, u25 = 0.95 * b;
  // The lower bound never exceeds 20 and the upper never falls under 70, whatever the ends are.
  // With ends 10 and 95 the 50 % value may run from 10.5 to 90.25.
  const double l50 = std::min(1.05 * m, 20.0), u50 = std::max(0.95 * x, 70.0);
  const double l75 = 1.05 * b, u75 = 1.05 * x;
  struct Check {
    bool failed;
    const char* text;
    double limit;
  };
  const Check checks[] = {
      {m < 0, "Minimum Dot Gain value is below limit", 0},   {m > 25, "Minimum Dot Gain value is above limit", 25},
      {a < l25, "25 % Dot Gain value is below limit", l25},  {a > u25, "25 % Dot Gain value is above limit", u25},
      {b < l50, "50 % Dot Gain value is below limit", l50},  {b > u50, "50 % Dot Gain value is above limit", u50},
      {c < l75, "75 % Dot Gain value is below limit", l75},  {c > u75, "75 % Dot Gain value is above limit", u75},
      {x < 75, "Maximum Dot Gain value is below limit", 75}, {x > 100, "Maximum Dot Gain value is above limit", 100},
  };
  std::string message;
  for (const Check& check : checks) {
    if (!check.failed) continue;
    std::string line;
    // The texts hold percent signs of their own, so they go in as arguments, not as the format.
    QX_FormatMessage(line, "%s (%.1f %%).", QX_TranslateText(check.text), check.limit);
    if (!message.empty()) message += "\n";
    message += line;
  }
  return message;
}

std::string DotGainApplyCurve(const char* entryName) {
  if (!entryName || !*entryName) {
    if (gQuorSuite && gQuorSuite->CreateDotGain) gQuorSuite->CreateDotGain(0, 0, 0, 0, 0);
    return QX_TranslateText("Automatic");
  }
  auto record = TheDotGainSettingsStore().Load(entryName);
  if (!record) return "";
  double p[5];
  record->GetDotGain(&p[0], &p[1], &p[2], &p[3], &p[4]);
  if (gQuorSuite && gQuorSuite->CreateDotGain)
    gQuorSuite->CreateDotGain(p[0] / 100, p[1] / 100, p[2] / 100, p[3] / 100, p[4] / 100);
  std::string tooltip;
  QX_FormatMessage(tooltip, "%s %.1f %%\n%s %.1f %%\n%s %.1f %%\n%s %.1f %%\n%s %.1f %%",
                   std::string(QX_TranslateText("Minimum dot")).c_str(), p[0],
                   std::string(QX_TranslateText("25 % prints as")).c_str(), p[1],
                   std::string(QX_TranslateText("50 % prints as")).c_str(), p[2],
                   std::string(QX_TranslateText("75 % prints as")).c_str(), p[3],
                   std::string(QX_TranslateText("Maximum dot")).c_str(), p[4]);
  return tooltip;
}

/*
 * Matches a zoom to a fixed table of percent steps and works out where a zoom-in or zoom-out press
 * leads. Show, Choose and SetCustom record either a step or a custom zoom; ZoomIn and ZoomOut
 * change nothing and only return an Action, which the caller has to carry out and report back.
 */
#include "ZoomSteps.h"

#include <cmath>
#include <cstdio>

namespace {
struct StepEntry {
  const char* text;
  double percent;
};
// The descending order matters: ZoomIn goes to index - 1 and ZoomOut to index + 1.
constexpr StepEntry kSteps[ZoomSteps::kStepCount] = {
    {"64000%", 64000}, {"51000%", 51000}, {"34000%", 34000}, {"25500%", 25500}, {"17000%", 17000}, {"12750%", 12750},
    {"8500%", 8500},   {"6400%", 6400},   {"4800%", 4800},   {"3200%", 3200},   {"2400%", 2400},   {"1600%", 1600},
    {"1200%", 1200},   {"800%", 800},     {"600%", 600},     {"400%", 400},     {"300%", 300},     {"200%", 200},
    {"150%", 150},     {"100%", 100},     {"66.67%", 66.67}, {"50%", 50},       {"33.33%", 33.33}, {"25%", 25},
    {"16.67%", 16.67}, {"12.5%", 12.5},   {"8.33%", 8.33},   {"6.25%", 6.25},   {"4.17%", 4.17},   {"3.13%", 3.13}};
}  // namespace

double ZoomSteps::Step(int index) { return index >= 0 && index < kStepCount ? kSteps[index].percent : 0; }
const char* ZoomSteps::StepText(int index) { return index >= 0 && index < kStepCount ? kSteps[index].text : ""; }

void ZoomSteps::Show(double z) {
  const double p = z * 100;
  // The tolerance absorbs the rounding in the table: z = 2/3 gives 66.667, which is 0.003 from
  // 66.67 and so shows as that step.
  for (int i = 0; i < kStepCount; ++i)
    if (std::fabs(kSteps[i].percent - p) < 0.01) {
      current_ = i;
      custom_ = false;
      text_ = kSteps[i].text;
      return;
    }
  char text[64];
  std::snprintf(text, sizeof text, p < 100 ? "%4.2f%%" : p < 1000 ? "%5.1f%%" : "%6.0f%%", p);
  custom_ = true;
  customZoom_ = p;
  text_ = text;
  current_ = -1;
}

void ZoomSteps::Clear() {
  current_ = -1;
  text_.clear();
}

void ZoomSteps::Choose(int index) {
  current_ = index;
  custom_ = false;
  text_ = StepText(index);
}

void ZoomSteps::SetCustom(double percent) {
  custom_ = true;
  customZoom_ = percent;
  current_ = -1;
}

ZoomSteps::Action ZoomSteps::ZoomIn() const {
  if (custom_) {
    // Finds the smallest step above the custom zoom: 70 goes to 100.
    int best = -1;
    for (int i = 0; i < kStepCount; ++i)
      if (kSteps[i].percent > customZoom_ && (best < 0 || kSteps[i].percent < kSteps[best].percent)) best = i;
    if (best >= 0) return {Action::kChoose, best, 0};
  } else if (current_ > 0 && current_ < kStepCount) {
    return {Action::kChoose, current_ - 1, 0};
  }
  // From the top step upwards the zoom grows by half each time: 64000 to 96000, then 144000.
  return {Action::kBeyond, -1, custom_ ? customZoom_ * 1.5 : 96000};
}

ZoomSteps::Action ZoomSteps::ZoomOut() const {
  if (custom_) {
    int best = -1;
    for (int i = 0; i < kStepCount; ++i)
      if (kSteps[i].percent < customZoom_ && (best < 0 || kSteps[i].percent > kSteps[best].percent)) best = i;
    // 96000 lies exactly 32000 above the top step and returns to it; 144000 lies farther away and
    // goes to 96000 below.
    if (best >= 0 && !(best == 0 && customZoom_ - kSteps[0].percent > 32000)) return {Action::kChoose, best, 0};
  } else if (current_ >= 0 && current_ < kStepCount - 1) {
    return {Action::kChoose, current_ + 1, 0};
  }
  // The lowest step has no successor, so the press does nothing there, while a custom 3 still goes
  // to 2.
  if (!custom_) return {};
  return {Action::kBeyond, -1, customZoom_ / 1.5};
}

// The zoom list of the viewer's zoom section: thirty zoom steps in percent from 64000 % down to
// 3.13 %, then "Fit ArtBoard" and "Fit Graphics"; which step the current zoom shows, the text of
// a zoom between the steps, and the step the zoom-in and zoom-out buttons go to.
#pragma once

#include <string>

class ZoomSteps {
 public:
  static constexpr int kStepCount = 30;
  static constexpr int kEntryCount = 33;  // the steps, a separator and the two fit entries
  static constexpr double kFitArtBoard = -1, kFitGraphics = -2;
  static double Step(int index);
  static const char* StepText(int index);

  // Shows zoom z (1.0 = 100 %): the step within 0.01 percent of it, else a custom text.
  void Show(double z);
  void Clear();
  int Current() const { return current_; }  // -1 when none
  bool Custom() const { return custom_; }
  double CustomZoom() const { return customZoom_; }
  const std::string& Text() const { return text_; }

  // What a button press does: choose a step (index), go beyond the list to a zoom in percent,
  // or nothing.
  struct Action {
    enum Kind { kNothing, kChoose, kBeyond } kind = kNothing;
    int index = -1;
    double percent = 0;
  };
  Action ZoomIn() const;
  Action ZoomOut() const;
  // A step chosen (the custom zoom is forgotten); a zoom beyond the list kept as custom.
  void Choose(int index);
  void SetCustom(double percent);

 private:
  int current_ = -1;
  bool custom_ = false;
  double customZoom_ = 100;
  std::string text_;
};

// The Qt windows of the setup batch runner: the progress window, built from the seven templates
// (sizes and places in dialog units of the 8-point dialog font: 6 x 13 pixels for 4 x 8 units),
// and the welcome window.
#pragma once

#include <QDialog>
#include <QImage>
#include <functional>

#include "stagerun/progress.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace stagerun {

// Dialog units to pixels.
QRect DialogRect(int x, int y, int w, int h);

// The built-in pictures: 108 (608 x 59), 109 (575 x 59), 110 (502 x 59), 113 (560 x 375).
QImage BuiltInPicture(int id);

class ProgressWindow : public QDialog {
 public:
  struct Commands {
    std::function<void()> end, wait, cancel;
  };
  ProgressWindow(const Settings& settings, Commands commands);
  // Shows the model: caption, info text, buttons, bars and labels.
  void Update(const ProgressModel& model);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void ProgressDlgProc();

  Settings settings_;
  Commands commands_;
  QPlainTextEdit* info_ = nullptr;
  QPushButton* end_ = nullptr;
  QPushButton* wait_ = nullptr;
  QProgressBar* countdownBar_ = nullptr;
  QLabel* countdownLabel_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QLabel* progressLabel_ = nullptr;
  QRect titleRect_, subtitleRect_, pictureRect_;
  QImage picture_;
  std::uint64_t shownInfo_ = 0;
};

class WelcomeWindow : public QDialog {
 public:
  explicit WelcomeWindow(const Settings& settings);
  int result() const { return result_; }  // kWelcomeNone, kWelcomeNext, kWelcomeCancel, kWelcomeClosed

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  Settings settings_;
  QImage picture_;
  int result_ = kWelcomeNone;
};

// Places a window as the runner does: centred on the screen, moved by the displacement.
void CentreWindow(QWidget* window, const Settings& settings);

}  // namespace stagerun

// Answering the viewer's modal dialogs and message boxes in offscreen tests: a script of steps,
// each run on the dialog shown at that moment, and a click on a button by its text.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "qxadm/qxadm_standarddialogs.h"

namespace {

using Step = std::function<void(QWidget*)>;

// The steps run one after the other, each on the dialog or message box shown at that moment.
class Script {
 public:
  explicit Script(std::vector<Step> steps) : steps_(std::move(steps)) { Next(); }
  ~Script() { EXPECT_EQ(done_, steps_.size()) << "steps left over"; }
  std::vector<std::string> boxes;  // the texts of the message boxes met

 private:
  void Next() {
    QTimer::singleShot(0, [this] {
      if (done_ >= steps_.size()) return;
      QWidget* top = QApplication::activeModalWidget();
      if (!top) {
        if (++waits_ > 2000) {
          ADD_FAILURE() << "no dialog for step " << done_;
          return;
        }
        Next();
        return;
      }
      if (top == last_ && sameTopWaits_++ < 3) {  // the previous dialog is still closing
        Next();
        return;
      }
      last_ = top;
      sameTopWaits_ = 0;
      if (auto* box = dynamic_cast<QXADM_MessageDialog*>(top)) {
        std::string texts;
        for (QLabel* l : box->findChildren<QLabel*>())
          if (!l->text().isEmpty()) texts += l->text().toStdString() + "|";
        boxes.push_back(texts);
      }
      // The next step is queued first: this one may open a dialog whose loop runs it.
      const size_t step = done_++;
      Next();
      steps_[step](top);
    });
  }
  std::vector<Step> steps_;
  size_t done_ = 0;
  int waits_ = 0, sameTopWaits_ = 0;
  QWidget* last_ = nullptr;
};

void Click(QWidget* w, const char* text) {
  for (QPushButton* b : w->findChildren<QPushButton*>())
    if (b->text() == text && b->isVisible()) {
      QTest::mouseClick(b, Qt::LeftButton);
      return;
    }
  ADD_FAILURE() << "no button " << text;
}

}  // namespace

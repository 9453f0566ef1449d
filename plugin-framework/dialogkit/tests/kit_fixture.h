// Test helpers of the dialog-item kit: a modal dialog that records what its items tell it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "qxadm/qxadm_dialog.h"

namespace dk_test {

class RecordingDialog : public qQXADM::QXADM_ModalDialog {
 public:
  explicit RecordingDialog(bool resizable = false) : QXADM_ModalDialog(resizable) {}
  void CreateItems() override {
    if (create) create(this);
  }
  void OnInit() override { ++inits; }
  void OnLayout() override {
    ++layouts;
    if (layout) layout(this);
  }
  void OnDestroy(int result) override { destroyed.push_back(result); }
  void OnItemNotify(qQXADM::QXADM_Item* item) override { notified.push_back(item); }
  void OnItemNotifyAsync(qQXADM::QXADM_Item* item) override { asyncNotified.push_back(item); }
  bool OnTimer() override {
    ++timerCalls;
    return timerCalls < timerRepeat;
  }

  std::function<void(RecordingDialog*)> create;
  std::function<void(RecordingDialog*)> layout;
  int inits = 0;
  int layouts = 0;
  int timerCalls = 0;
  int timerRepeat = 0;
  std::vector<int> destroyed;
  std::vector<qQXADM::QXADM_Item*> notified;
  std::vector<qQXADM::QXADM_Item*> asyncNotified;
};

// Each test gets the shared Qt application through one counted dialog of its own and leaves
// no dialog behind.
class KitTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A prepared dialog (items created, ready), not shown.
  RecordingDialog* MakeDialog(std::function<void(RecordingDialog*)> create = {});
  // Deletes the dialog now and lets Qt finish the deferred deletions.
  void Drop(RecordingDialog*& dialog);
  RecordingDialog* dialog_ = nullptr;
};

// Runs pending events (deferred deletions included).
void Flush();

}  // namespace dk_test

// The non-modal dialog that lives in a floating host panel: the host owns the panel window
// (title, docking, fly-out menu, icon); the dialog's widget sits in it through a palette widget.
// Sizes exchanged with the host are in host panel units: host = Qt / q, with q the host's
// interface scale divided by the application's device pixel ratio.
#pragma once

#include <QDialog>
#include <QWidget>

#include "qxadm/qxadm_dialog.h"
#include "qxhost/ai_types.h"
#include "zrw_aiplugin.h"

namespace qQXADM {
class QAIPaletteWidget;
class QXADM_Menu;
class QXADM_MenuEntry;
}  // namespace qQXADM

// The Qt widget manager recognises the kit's non-modal dialogs by the unqualified Qt class name
// "QXADM_NonModalDialog": the class is declared outside the namespace and brought into it below.
class QXADM_NonModalDialog : public QWidget, public qQXADM::QXADM_Dialog, public ZRW_NonModalDialog {
  Q_OBJECT

 public:
  QXADM_NonModalDialog();
  ~QXADM_NonModalDialog() override;

  QWidget* GetWidget() override { return this; }
  const QWidget* GetWidget() const override { return this; }
  qQXADM::QXADM_Dialog* GetDialog() override { return this; }

  // Creates the host panel, prepares the dialog in it; callers pass style 5 and states 0.
  void CreatePanel(const char* title, int style, int states, int iconId);
  void ShowPanel(bool show);
  bool IsPanelShown();
  void MovePanelTo(int x, int y);
  void SetPanelMinimumWidth(int w);
  void SetPanelMinimumHeight(int h);
  void SetPanelMaximumWidth(int w);
  void SetPanelMaximumHeight(int h);
  void SetPanelPreferredSize(const qQXADM::QXADM_Rect& r);
  void SetPanelVerticalStep(int v);
  // The host panel's resize step in pixels (the same as SetPanelVerticalStep).
  void SetResizeStep(int pixels) { SetPanelVerticalStep(pixels); }
  void SetPanelIcon(int lightId, int darkId);
  void GetGripRect(qQXADM::QXADM_Rect& out);
  void AttachFlyoutMenu(AIPanelFlyoutMenuRef menu);
  AIPanelRef GetPanel() const { return panel_; }
  qQXADM::QAIPaletteWidget* GetPaletteWidget() const { return palette_; }
  qQXADM::QXADM_Menu* GetFlyoutMenu() const { return menu_; }
  // The menu object over the panel's flyout menu, made on the first call.
  qQXADM::QXADM_Menu* CreateFlyoutMenu();

  // Host panel units per Qt pixel, inverted: Qt value = host value * q.
  static double UnitScale();

  void GetLocalRect(qQXADM::QXADM_Rect& out) override;
  void SetLocalRect(const qQXADM::QXADM_Rect& r) override;
  void CreateItems() override;
  void SetText(const char* title, bool translate) override;
  void GetText(char* buffer, int size) override;
  void CenterOnParent() override {}
  void SetSize(int width, int height) override;
  const qQXADM::QXADM_DialogStyle& GetStyle() override { return qQXADM::NonModalDialogStyle(); }
  void GetBoundsRect(qQXADM::QXADM_Rect& out) override;
  int Prepare() override;
  void OnPanelEvent(int kind) override;
  qQXADM::QXADM_Item* GetSenderItem() override;
  void OnDestroy(int result) override { (void)result; }

  // Runs OnDestroy and nothing else.
  virtual void EndDialog(int result) { OnDestroy(result); }
  virtual void OnReservedHook() {}
  // The user chose an entry of the panel's fly-out menu.
  virtual void OnFlyoutMenuEntry(qQXADM::QXADM_MenuEntry* entry) { (void)entry; }
  // The panel's fly-out menu is about to open.
  virtual void OnUpdateFlyoutMenu() {}

  // The panel handlers the dialog installs (public for the host's calls).
  static ASErr PanelSizeChanged(AIPanelRef panel);
  static ASErr PanelVisibilityChanged(AIPanelRef panel, ASBoolean visible);
  static ASErr PanelStateChanged(AIPanelRef panel, ASInt32 state);
  static ASErr PanelFlyoutChosen(AIPanelRef panel, ASUInt32 itemId);
  static ASErr PanelFlyoutOpening(AIPanelRef panel);

 protected slots:
  void OnButtonClicked() { SlotNotify(qQXADM::kNotifyUserAction); }
  void OnPictureButtonClicked() { SlotNotify(qQXADM::kNotifyUserAction); }
  void OnLabelClicked() { SlotNotify(qQXADM::kNotifyUserAction); }
  void OnHyperlinkClicked() { SlotNotify(qQXADM::kNotifyUserAction); }
  void OnPictureLabelClicked() { SlotNotify(qQXADM::kNotifyUserAction); }
  void OnRadioButtonClicked() { SlotNotify(qQXADM::kNotifyUserAction); }
  void OnCheckBoxClicked() { SlotNotify(qQXADM::kNotifyUserAction); }
  void OnListBoxChanged() { SlotNotify(qQXADM::kNotifyUserAction); }
  void OnListBoxChangedAsync() { SlotNotifyAsync(); }
  void OnListBoxItemDoubleClicked() { SlotListBoxDoubleClicked(); }
  void OnComboBoxChanged() { SlotNotify(qQXADM::kNotifyUserAction); }
  void OnComboBoxEdited() { SlotNotify(qQXADM::kNotifyUserAction); }
  void OnComboBoxEditedAsync() { SlotNotifyAsync(); }
  void OnSliderChanged() { SlotNotify(qQXADM::kNotifyUserAction); }
  void OnSliderMoved() { SlotNotify(qQXADM::kNotifyIntermediate); }
  void OnScrollBarChanged() { SlotNotify(qQXADM::kNotifyUserAction); }
  void OnTextEditChanged() { SlotTextEditChanged(); }
  void OnIntermediateTextEditChanged() { SlotNotify(qQXADM::kNotifyIntermediate); }
  void OnNumericTextEditChanged() { SlotNumericTextEditChanged(); }
  void OnTextEditSelectionChanged() { SlotNotify(qQXADM::kNotifySelection); }
  void OnActiveTabPanelChanged() { SlotNotify(qQXADM::kNotifyUserAction); }

 protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  // Starts the timer that gives the keyboard focus back to the host (the kit never starts it).
  void StartFocusReturnTimer(int milliseconds);

 private:
  AIPanelRef panel_ = nullptr;
  qQXADM::QAIPaletteWidget* palette_ = nullptr;
  qQXADM::QXADM_Menu* menu_ = nullptr;
  int focusTimerId_ = 0;
};

// Declared with a Qt meta-object only: no behaviour of its own.
class QXADM_SimpleNonModalDialog : public QDialog, public qQXADM::QXADM_Dialog {
  Q_OBJECT

 public:
  QXADM_SimpleNonModalDialog() = delete;

 protected slots:
  void OnButtonClicked() { SlotNotify(qQXADM::kNotifyUserAction); }
};

namespace qQXADM {
using ::QXADM_NonModalDialog;
using ::QXADM_SimpleNonModalDialog;
}  // namespace qQXADM

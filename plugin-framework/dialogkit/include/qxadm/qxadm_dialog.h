// The dialog side of the kit (owner of items, receiver of their notifications, frame of a
// dialog's life) and the modal dialog.
#pragma once

#include <QDialog>
#include <QSize>

#include "qxadm/qxadm_item.h"
#include "qxadm/qxadm_style.h"

class QEvent;

namespace qQXADM {

class QXADM_Dialog : public QXADM_ItemParent {
 public:
  QXADM_Dialog() = default;
  ~QXADM_Dialog() override = default;
  QXADM_Dialog(const QXADM_Dialog&) = delete;
  QXADM_Dialog& operator=(const QXADM_Dialog&) = delete;

  QXADM_Dialog* GetDialog() override { return this; }

  // A dialog's parent is the screen.
  void ParentToLocalRect(QXADM_Rect& r) override { ScreenToLocalRect(r); }
  void LocalToParentRect(QXADM_Rect& r) override { LocalToScreenRect(r); }

  virtual void CreateItems() {}
  virtual void OnInit() {}
  virtual void OnDestroy(int /*result*/) {}
  virtual void OnLayout() {}
  virtual void OnItemNotify(QXADM_Item* /*item*/) {}
  virtual void OnItemNotifyAsync(QXADM_Item* /*item*/) {}
  virtual void OnThemeChanged(QEvent* /*event*/) {}
  virtual void OnReserved() {}
  // The item procedures under their second names: showing the values when the dialog opens
  // and laying the items out are OnInit and OnLayout.
  void InitItems() { OnInit(); }
  void LayoutItems() { OnLayout(); }
  virtual void SetText(const char* text, bool translate) = 0;
  virtual void GetText(char* buffer, int size) = 0;
  virtual void CenterOnParent() {}
  virtual void SetSize(int width, int height) = 0;
  virtual const QXADM_DialogStyle& GetStyle() = 0;
  virtual void GetBoundsRect(QXADM_Rect& out) = 0;
  virtual void Invalidate();
  virtual int Prepare();
  virtual void Relayout();
  virtual void OnPanelEvent(int kind) = 0;
  virtual bool IsReservedQuery() { return true; }
  virtual QXADM_Item* GetSenderItem() { return currentItem_; }
  virtual void NotifyItem(QXADM_Item* item, int kind);
  virtual void CallInContext(void (QXADM_Dialog::*member)(QXADM_Item*), QXADM_Item* item);

  void SetOptions(int options);
  int GetOptions();
  bool IsReady() const { return ready_; }

  // Used by items: the item a programmatic slot call notifies for.
  void SetCurrentItem(QXADM_Item* item) { currentItem_ = item; }
  QXADM_Item* GetCurrentItem() const { return currentItem_; }

  // Bodies of the dialog slots, shared by the dialog classes.
  void SlotNotify(int kind) { NotifyItem(GetSenderItem(), kind); }
  void SlotNotifyAsync() { CallInContext(&QXADM_Dialog::OnItemNotifyAsync, GetSenderItem()); }
  void SlotListBoxDoubleClicked();
  void SlotTextEditChanged();
  void SlotNumericTextEditChanged();

  // The host plug-in reference the kit hands to the host (application context, panels).
  static void SetPluginRef(void* plugin);
  static void* GetPluginRef();

 protected:
  void SetReady(bool ready) { ready_ = ready; }

 private:
  QXADM_Item* currentItem_ = nullptr;
  bool ready_ = false;
};

// Whether the host allows user interaction now; without the host's answer it does.
bool CanInteractWithUser();

class QXADM_ModalDialog : public QDialog, public QXADM_Dialog {
  Q_OBJECT

 public:
  explicit QXADM_ModalDialog(bool resizable);
  ~QXADM_ModalDialog() override;

  QWidget* GetWidget() override { return this; }
  const QWidget* GetWidget() const override { return this; }
  QXADM_Dialog* GetDialog() override { return this; }

  void GetLocalRect(QXADM_Rect& out) override;
  void SetLocalRect(const QXADM_Rect& r) override;
  void SetText(const char* text, bool translate) override;
  void GetText(char* buffer, int size) override;
  void CenterOnParent() override;
  void SetSize(int width, int height) override;
  const QXADM_DialogStyle& GetStyle() override { return ModalDialogStyle(); }
  void GetBoundsRect(QXADM_Rect& out) override;
  void Relayout() override;
  void OnPanelEvent(int) override {}
  QXADM_Item* GetSenderItem() override;
  void NotifyItem(QXADM_Item* item, int kind) override;
  void CallInContext(void (QXADM_Dialog::*member)(QXADM_Item*), QXADM_Item* item) override;

  int Run(const char* title, bool translate);
  void EndDialog(int result, bool skipDestroy);
  void SetDefaultButton(QXADM_Item* item);
  void SetCancelButton(QXADM_Item* item) { cancelItem_ = item; }
  QXADM_Item* GetCancelButton() const { return cancelItem_; }
  void StartTimer(int milliseconds);
  void StopTimer();
  bool IsTimerRunning() const { return timerRunning_; }

  void MoveTo(int x, int y);
  void SetWidthIncrement(int dx);
  void SetHeightIncrement(int dy);
  int GetMinimumWidth() const { return minimumWidth(); }
  int GetMinimumHeight() const { return minimumHeight(); }
  void SetMinimumWidth(int w) { setMinimumWidth(w); }
  void SetMinimumHeight(int h) { setMinimumHeight(h); }
  void SetMaximumWidth(int w) { setMaximumWidth(w); }
  void SetMaximumHeight(int h) { setMaximumHeight(h); }
  void SetResizable(bool on);

  // Counts one more dialog and answers the modal parent for widget; the caller owes the
  // matching decrease of the dialog count.
  static QWidget* GetModalParent(QWidget* widget);

 public slots:
  void reject() override;

 protected slots:
  void OnButtonClicked() { SlotNotify(kNotifyUserAction); }
  void OnPictureButtonClicked() { SlotNotify(kNotifyUserAction); }
  void OnLabelClicked() { SlotNotify(kNotifyUserAction); }
  void OnHyperlinkClicked() { SlotNotify(kNotifyUserAction); }
  void OnPictureLabelClicked() { SlotNotify(kNotifyUserAction); }
  void OnRadioButtonClicked() { SlotNotify(kNotifyUserAction); }
  void OnCheckBoxClicked() { SlotNotify(kNotifyUserAction); }
  void OnListBoxChanged() { SlotNotify(kNotifyUserAction); }
  void OnListBoxChangedAsync() { SlotNotifyAsync(); }
  void OnListBoxItemDoubleClicked() { SlotListBoxDoubleClicked(); }
  void OnComboBoxChanged() { SlotNotify(kNotifyUserAction); }
  void OnComboBoxEdited() { SlotNotify(kNotifyUserAction); }
  void OnComboBoxEditedAsync() { SlotNotifyAsync(); }
  void OnSliderChanged() { SlotNotify(kNotifyUserAction); }
  void OnSliderMoved() { SlotNotify(kNotifyIntermediate); }
  void OnScrollBarChanged() { SlotNotify(kNotifyUserAction); }
  void OnTextEditChanged() { SlotTextEditChanged(); }
  void OnIntermediateTextEditChanged() { SlotNotify(kNotifyIntermediate); }
  void OnNumericTextEditChanged() { SlotNumericTextEditChanged(); }
  void OnTextEditSelectionChanged() { SlotNotify(kNotifySelection); }
  void OnActiveTabPanelChanged() { SlotNotify(kNotifyUserAction); }

 protected:
  virtual bool OnTimer() { return false; }
  bool event(QEvent* e) override;
  void timerEvent(QTimerEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  QXADM_Item* cancelItem_ = nullptr;
  QSize lastLayoutSize_;
  bool timerRunning_ = false;
  int timerId_ = 0;
  bool ended_ = false;
};

}  // namespace qQXADM

// Buttons and toggles: check boxes (two and three states), radio buttons, text push buttons and
// picture buttons (push, toggle, radio).
#pragma once

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include "qxadm/qxadm_item.h"

namespace qQXADM {

class QXADM_Toggle : public QXADM_QMetaObjectProxy<QXADM_Item, QCheckBox> {
 public:
  QXADM_Toggle(QXADM_ItemParent* parent, const char* text, bool translate);
  bool IsChecked() const { return checkState() == Qt::Checked; }
  void SetChecked(bool on);
  int GetTextIndent();
};

class QXADM_3StateToggle : public QXADM_Toggle {
 public:
  QXADM_3StateToggle(QXADM_ItemParent* parent, const char* text, bool translate);
  // 0 unchecked, 1 partially checked, 2 checked.
  int GetState() const;
  void SetState(int state);
  void SetUserCanSelectPartial(bool on) { userPartial_ = on; }
  bool GetUserCanSelectPartial() const { return userPartial_; }

 protected:
  void nextCheckState() override;

 private:
  bool userPartial_ = false;
};

class QXADM_Radio : public QXADM_QMetaObjectProxy<QXADM_Item, QRadioButton> {
 public:
  QXADM_Radio(QXADM_ItemParent* parent, const char* text);
  bool IsChecked() const { return isChecked(); }
  void SetChecked(bool on);
  int GetTextIndent();
};

class QXADM_TextPushButton : public QXADM_QMetaObjectProxy<QXADM_Item, QPushButton> {
 public:
  QXADM_TextPushButton(QXADM_ItemParent* parent, const char* text);
  void SetAutoDefault(bool on) { setAutoDefault(on); }
  // 0 removes the icon; a negative id keeps a blank 16 x 16 place for one.
  void SetPicture(int id);
  int GetPicture() const { return pictureId_; }

 protected:
  bool event(QEvent* e) override;

 private:
  int32_t pictureId_ = 0;
};

class QXADM_PicturePushButton : public QXADM_QMetaObjectProxy<QXADM_Item, QToolButton> {
 public:
  QXADM_PicturePushButton(QXADM_ItemParent* parent, int pictureId, int selectedPictureId);
  void SetPicture(int id);
  void SetSelectedPicture(int id);
  int GetPicture() const { return pictureId_; }
  int GetSelectedPicture() const { return selectedPictureId_; }
  void SetLabelOnly(bool resizeToIcon);
  bool IsLabelOnly() const { return labelOnly_; }
  void SetButtonStyleHint(int hint);
  void SetStyleHint(int hint) { SetButtonStyleHint(hint); }
  void SetAutoRepeat(bool on);
  void SetCheckedState(bool on);

 protected:
  bool event(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  int32_t pictureId_ = 0;
  int32_t selectedPictureId_ = 0;
  bool labelOnly_ = false;
};

class QXADM_PictureToggle : public QXADM_PicturePushButton {
 public:
  QXADM_PictureToggle(QXADM_ItemParent* parent, int pictureId, int selectedPictureId);
  bool IsChecked() const { return isChecked(); }
  void SetChecked(bool on);
};

class QXADM_PictureRadio : public QXADM_PictureToggle {
 public:
  QXADM_PictureRadio(QXADM_ItemParent* parent, int pictureId, int selectedPictureId);
};

}  // namespace qQXADM

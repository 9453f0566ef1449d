#include "qxadm/qxadm_standarddialogs.h"

#include <QPushButton>

using namespace qQXADM;

namespace {
void Keep(const char* text, std::string& out, bool& has) {
  has = text != nullptr;
  out = text ? text : "";
}
}  // namespace

// ------------------------------------------------------------------ message box

void QXADM_MessageDialog::Init(const char* caption, bool translateCaption, const char* message,
                               bool translateMessage) {
  // Without a message the first text is the message, with the caption's translate flag.
  if (!message || !*message) {
    message_ = caption ? caption : "";
    translateMessage_ = translateCaption;
    caption_.clear();
  } else {
    caption_ = caption ? caption : "";
    message_ = message;
    translateCaption_ = translateCaption;
    translateMessage_ = translateMessage;
  }
}

QXADM_MessageDialog::QXADM_MessageDialog(Deferred, const char* caption, bool translateCaption, const char* message,
                                         bool translateMessage, const char* button1, const char* button2,
                                         bool firstIsDefault)
    : QXADM_ModalDialog(false) {
  Init(caption, translateCaption, message, translateMessage);
  Keep(button1, buttonTexts_[0], hasButton_[0]);
  Keep(button2, buttonTexts_[1], hasButton_[1]);
  defaultIndex_ = firstIsDefault ? 0 : 1;
  cancelIndex_ = button2 ? 1 : 0;
}

QXADM_MessageDialog::QXADM_MessageDialog(const char* caption, bool translateCaption, const char* message,
                                         bool translateMessage, const char* button1, const char* button2,
                                         bool firstIsDefault)
    : QXADM_MessageDialog(Deferred{}, caption, translateCaption, message, translateMessage, button1, button2,
                          firstIsDefault) {
  Start();
}

QXADM_MessageDialog::QXADM_MessageDialog(const char* caption, bool translateCaption, const char* message,
                                         bool translateMessage, const char* button1, const char* button2,
                                         const char* button3, int defaultIndex)
    : QXADM_ModalDialog(false) {
  Init(caption, translateCaption, message, translateMessage);
  Keep(button1, buttonTexts_[0], hasButton_[0]);
  Keep(button2, buttonTexts_[1], hasButton_[1]);
  Keep(button3, buttonTexts_[2], hasButton_[2]);
  defaultIndex_ = defaultIndex;
  cancelIndex_ = button3 ? 2 : button2 ? 1 : 0;
  Start();
}

QXADM_MessageDialog::QXADM_MessageDialog(const char* caption, bool translateCaption, const char* message,
                                         bool translateMessage, const char* button1, const char* button2,
                                         const char* tooltip1, const char* tooltip2, bool firstIsDefault)
    : QXADM_MessageDialog(Deferred{}, caption, translateCaption, message, translateMessage, button1, button2,
                          firstIsDefault) {
  Keep(tooltip1, tooltips_[0], hasTooltip_[0]);
  Keep(tooltip2, tooltips_[1], hasTooltip_[1]);
  Start();
}

void QXADM_MessageDialog::Start() {
  if (!CanInteractWithUser()) {
    result_ = cancelIndex_;
    return;
  }
  Run("", true);
}

void QXADM_MessageDialog::CreateItems() {
  for (int i = 0; i < 3; ++i) {
    if (!hasButton_[i]) continue;
    buttons_[i] = new QXADM_TextPushButton(this, buttonTexts_[i].c_str());
    if (i == defaultIndex_) {
      SetDefaultButton(buttons_[i]);
      buttons_[i]->setFocus();
    }
    if (i == cancelIndex_) SetCancelButton(buttons_[i]);
    if (hasTooltip_[i]) buttons_[i]->SetToolTip(tooltips_[i].c_str(), true, false);
  }
  if (!caption_.empty()) {
    captionLabel_ = new QXADM_Label(this, caption_.c_str(), translateCaption_);
    captionLabel_->SetFontKind(5);
  }
  messageLabel_ = new QXADM_Label(this, message_.c_str(), translateMessage_);
  messageLabel_->SetFontKind(captionLabel_ ? 2 : 1);
  iconLabel_ = new QXADM_PictureLabel(this, GetIconId());
}

void QXADM_MessageDialog::OnLayout() {
  SetSize(494, 130);
  SetMargins(15);
  iconLabel_->MoveTo((38 - iconLabel_->GetWidth()) / 2 + 15, 15, false);
  QXADM_Label* top = captionLabel_ ? captionLabel_ : messageLabel_;
  top->MoveTo(70, 15, false);
  top->AlignInParent(0x408);
  top->FitWidth(top->GetWidth(), true);
  if (captionLabel_) captionLabel_->PlaceItemBelow(messageLabel_, 1025, 3);
  messageLabel_->FitWidth(top->GetWidth(), true);
  if (messageLabel_->GetBottom() < iconLabel_->GetBottom()) messageLabel_->SetBottom(iconLabel_->GetBottom());
  QXADM_TextPushButton* previous = nullptr;
  for (int i = 2; i >= 0; --i) {
    QXADM_TextPushButton* b = buttons_[i];
    if (!b) continue;
    if (!previous) {
      messageLabel_->PlaceItemBelow(b, 1024, 15);
      b->AlignInParent(1026);
      b->FitParentToItem(1280);
    } else {
      previous->PlaceItemLeft(b, 1536, kStyleGap);
    }
    previous = b;
  }
  CenterOnParent();
}

void QXADM_MessageDialog::OnItemNotify(QXADM_Item* item) {
  for (int i = 0; i < 3; ++i) {
    if (item && item == buttons_[i]) {
      result_ = i;
      EndDialog(i, true);
      return;
    }
  }
}

namespace qQXADM {

QXADM_CriticalMessageDialog::QXADM_CriticalMessageDialog(const char* caption, bool translateCaption,
                                                         const char* message, bool translateMessage,
                                                         const char* button1, const char* button2,
                                                         bool firstIsDefault)
    : QXADM_MessageDialog(Deferred{}, caption, translateCaption, message, translateMessage, button1, button2,
                          firstIsDefault) {
  Start();
}

// ------------------------------------------------------------------ text input

QXADM_TextInputDialog::QXADM_TextInputDialog(const char* prompt, bool translatePrompt, const char* initialText,
                                             bool translateInitialText)
    : QXADM_ModalDialog(false),
      prompt_(prompt ? prompt : ""),
      initialText_(initialText ? initialText : ""),
      translatePrompt_(translatePrompt),
      translateInitialText_(translateInitialText) {}

void QXADM_TextInputDialog::CreateItems() {
  label_ = new QXADM_Label(this, prompt_.c_str(), translatePrompt_);
  edit_ = new QXADM_TextEdit(this, initialText_.c_str(), translateInitialText_, false);
  edit_->SetNotifyIntermediate(true);
  ok_ = new QXADM_TextPushButton(this, "OK");
  cancel_ = new QXADM_TextPushButton(this, "Cancel");
  if (initialText_.empty()) ok_->Enable(false);
  SetDefaultButton(ok_);
  SetCancelButton(cancel_);
  SetSize(400, 150);
  CenterOnParent();
}

void QXADM_TextInputDialog::OnLayout() {
  label_->AlignInParent(1057);
  label_->AlignInParent(1032);
  label_->PlaceItemBelow(edit_, 1024, kStyleGap);
  label_->AlignItem(edit_, 1025);
  edit_->AlignInParent(1032);
  edit_->PlaceItemBelow(cancel_, 1026, kStyleGap);
  cancel_->PlaceItemLeft(ok_, 1536, kStyleGap);
  cancel_->FitDialogToItem(1288);
}

void QXADM_TextInputDialog::OnItemNotify(QXADM_Item* item) {
  if (!item) return;
  if (item == ok_) {
    edit_->GetTextString(resultText_);
    if (!validator_ || validator_(resultText_.c_str())) EndDialog(1, false);
  } else if (item == cancel_) {
    EndDialog(0, true);
  } else if (item == edit_) {
    ok_->Enable(!edit_->text().isEmpty());
  }
}

}  // namespace qQXADM

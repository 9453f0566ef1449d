/*
 * Builds three ready-made modal dialogs: a message box with up to three buttons, an about box and
 * a one-line text prompt. Their constructors copy the texts into members, CreateItems turns these
 * into items, OnLayout places them and OnItemNotify ends the dialog. The message and about boxes
 * run inside their constructors, so whatever the items need must be stored before that. The text
 * prompt is only prepared by its constructor and must be run by the caller.
 */
#include "qxadm/qxadm_standarddialogs.h"

#include <QLocale>
#include <QPushButton>

#include <string>

#include "qxadm_internal.h"

using namespace qQXADM;

namespace {
// Keeps null apart from an empty text: a null button text means no button, while an empty one
// still creates a button without a label.
void Keep(const char* text, std::string& out, bool& has) {
  has = text != nullptr;
  out = text ? text : "";
}
}  // namespace

// ------------------------------------------------------------------ message box

void QXADM_MessageDialog::Init(const char* caption, bool translateCaption, const char* message, bool translateMessage) {
  // Without a message the first text is the message, with the caption's translate flag.
  if (!message || !*message) {
    message_ = caption ? caption : "";
    translateMessage_ = translateCaption;
    // The empty caption makes CreateItems skip the caption label, so a caption of "Save?" with no
    // message shows up as the message alone.
    caption_.clear();
  } else {
    caption_ = caption ? caption : "";
    message_ = message;
    translateCaption_ = translateCaption;
    translateMessage_ = translateMessage;
  }
}

// Only stores the arguments and leaves Start to the constructor that delegates here. During a base
// constructor virtual calls reach just the base's versions, so a derived class has to start the
// dialog from its own body.
QXADM_MessageDialog::QXADM_MessageDialog(Deferred, const char* caption, bool translateCaption, const char* message,
                                         bool translateMessage, const char* button1, const char* button2,
                                         bool firstIsDefault)
    : QXADM_ModalDialog(false) {
  Init(caption, translateCaption, message, translateMessage);
  Keep(button1, buttonTexts_[0], hasButton_[0]);
  Keep(button2, buttonTexts_[1], hasButton_[1]);
  defaultIndex_ = firstIsDefault ? 0 : 1;
  // Cancel falls to the second button if there is one, otherwise to the only button.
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
  // Counted from 0, unlike the button parameters, which are named from 1.
  defaultIndex_ = defaultIndex;
  // The last button given takes the cancel role: with texts for the first and second only, the
  // index is 1.
  cancelIndex_ = button3 ? 2 : button2 ? 1 : 0;
  Start();
}

QXADM_MessageDialog::QXADM_MessageDialog(const char* caption, bool translateCaption, const char* message,
                                         bool translateMessage, const char* button1, const char* button2,
                                         const char* tooltip1, const char* tooltip2, bool firstIsDefault)
    : QXADM_MessageDialog(Deferred{}, caption, translateCaption, message, translateMessage, button1, button2,
                          firstIsDefault) {
  // The tooltips must be in place before Start, because CreateItems reads them while the dialog is
  // being run.
  Keep(tooltip1, tooltips_[0], hasTooltip_[0]);
  Keep(tooltip2, tooltips_[1], hasTooltip_[1]);
  Start();
}

// When no user can be asked, the dialog is not shown and the caller gets the same result as if the
// cancel button had been pressed.
void QXADM_MessageDialog::Start() {
  if (!CanInteractWithUser()) {
    result_ = cancelIndex_;
    return;
  }
  Run("", true);
}

// A missing button leaves its place in buttons_ unfilled, and OnLayout and OnItemNotify work with
// the same indices. With a single button, the default and cancel roles can both fall on it.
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
  // Depends on the caption label having been created above: the message takes kind 2 under a
  // caption and kind 1 when it stands alone.
  messageLabel_->SetFontKind(captionLabel_ ? 2 : 1);
  iconLabel_ = new QXADM_PictureLabel(this, GetIconId());
}

void QXADM_MessageDialog::OnLayout() {
  SetSize(494, 130);
  SetMargins(15);
  // Centres the icon in a column 38 pixels wide that starts at the margin: a width of 32 gives (38
  // - 32) / 2 + 15 = 18.
  iconLabel_->MoveTo((38 - iconLabel_->GetWidth()) / 2 + 15, 15, false);
  // The upper label sets the text width, and the message below is fitted to the same width.
  QXADM_Label* top = captionLabel_ ? captionLabel_ : messageLabel_;
  top->MoveTo(70, 15, false);
  top->AlignInParent(0x408);
  top->FitWidth(top->GetWidth(), true);
  if (captionLabel_) captionLabel_->PlaceItemBelow(messageLabel_, 1025, 3);
  messageLabel_->FitWidth(top->GetWidth(), true);
  // Buttons are placed below the message, so a short message is stretched down to the icon's
  // bottom edge to keep them from overlapping the icon.
  if (messageLabel_->GetBottom() < iconLabel_->GetBottom()) messageLabel_->SetBottom(iconLabel_->GetBottom());
  QXADM_TextPushButton* previous = nullptr;
  // Runs from the last button to the first: the last one is placed under the message and the
  // others go to its left, so they read in index order. Gaps from missing buttons close up,
  // because previous only moves to buttons that exist.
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
    // The test for null matters: a null item would otherwise match the empty place of a missing
    // button.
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
                                                         const char* button1, const char* button2, bool firstIsDefault)
    : QXADM_MessageDialog(Deferred{}, caption, translateCaption, message, translateMessage, button1, button2,
                          firstIsDefault) {
  Start();
}

// ------------------------------------------------------------------ about box

namespace {
// A static inside the function is created on first use, so the setters can also be called while
// other static objects are being initialised. All about boxes share these three texts.
std::string& MakerNotice() {
  static std::string notice = "Copyright (C) the plug-in's maker";
  return notice;
}
std::string& MakerShown() {
  static std::string shown;
  return shown;
}
std::string& MakerUrl() {
  static std::string url;
  return url;
}
}  // namespace

// Must be called before the about box is constructed, as that constructor already runs the dialog.
void QXADM_AboutDialog::SetMakerNotice(const char* notice) { MakerNotice() = notice ? notice : ""; }

void QXADM_AboutDialog::SetMakerWebAddress(const char* shown, const char* url) {
  MakerShown() = shown ? shown : "";
  MakerUrl() = url ? url : "";
}

QXADM_AboutDialog::QXADM_AboutDialog(Deferred, const char* name, const char* version, const char* buildDate,
                                     bool patent)
    : QXADM_ModalDialog(false),
      name_(name ? name : ""),
      version_(version ? version : ""),
      buildDateText_(buildDate ? buildDate : ""),
      hasBuildDate_(buildDate != nullptr),
      patent_(patent) {}

// When no user can be asked, construction ends without showing anything.
QXADM_AboutDialog::QXADM_AboutDialog(const char* name, const char* version, const char* buildDate, bool patent)
    : QXADM_AboutDialog(Deferred{}, name, version, buildDate, patent) {
  if (CanInteractWithUser()) Run("", true);
}

// Reads the format of the __DATE__ macro, where a day below 10 is padded with a space: "Jan  5
// 2024" has its day at position 5 and its year from position 7. Unreadable text gives an invalid
// date, and CreateItems then shows the text as it came.
QDate QXADM_AboutDialog::ParseBuildDate(const char* text) {
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (!text) return QDate();
  const std::string t = text;
  // "Mmm dd yyyy": a year needs at least one digit at position 7.
  if (t.size() < 8) return QDate();
  int month = 0;
  for (int m = 0; m < 12; ++m)
    if (t.compare(0, 3, kMonths[m]) == 0) month = m + 1;
  if (month == 0) return QDate();
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  int day = 0;
  if (t[4] == ' ') {
    if (!digit(t[5])) return QDate();
    day = t[5] - '0';
  } else {
    if (!digit(t[4]) || !digit(t[5])) return QDate();
    day = (t[4] - '0') * 10 + (t[5] - '0');
  }
  int year = 0;
  for (size_t k = 7; k < t.size(); ++k) {
    // Checked before the multiplication, so the year cannot grow past 999999 and overflow the int.
    if (!digit(t[k]) || year > 99999) return QDate();
    year = year * 10 + (t[k] - '0');
  }
  // A day that the month does not have, such as Feb 30, passes the digit checks but yields an
  // invalid QDate.
  return QDate(year, month, day);
}

void QXADM_AboutDialog::CreateItems() {
  // Created before the other items because it lies behind them: OnLayout stretches it over the
  // area above the web line.
  background_ = new QXADM_Label(this, "", false);
  icon_ = new QXADM_PictureLabel(this, 16101);
  nameLabel_ = new QXADM_Label(this, name_.c_str(), true);
  nameLabel_->SetFontKind(5);
  versionLabel_ = new QXADM_Label(this, version_.c_str(), false);
  if (hasBuildDate_) {
    const QDate date = ParseBuildDate(buildDateText_.c_str());
    const std::string shown =
        date.isValid() ? QLocale::system().toString(date, QLocale::LongFormat).toStdString() : buildDateText_;
    const std::string line = std::string(internal::Translate("Build Date")) + ": " + shown;
    buildDate_ = new QXADM_Label(this, line.c_str(), false);
  }
  // The parts are translated one by one before they are joined, which is why the label itself is
  // created without translation.
  std::string notice =
      std::string(internal::Translate(MakerNotice().c_str())) + "\n" + internal::Translate("All rights reserved.");
  if (patent_) notice += std::string("\n") + internal::Translate("Patent pending");
  notice_ = new QXADM_Label(this, notice.c_str(), false);
  notice_->SetJustify(1);
  web_ = new QXADM_HyperlinkLabel(this, MakerShown().c_str(), MakerUrl().c_str(), false, 254, false);
  web_->SetFontKind(2);
  // Without a web address the line stays empty and hidden.
  if (MakerShown().empty()) web_->Show(false);
  ok_ = new QXADM_TextPushButton(this, "OK");
  // OK holds both roles, so the box can be closed from the keyboard although OnLayout moves the
  // button out of sight.
  SetDefaultButton(ok_);
  SetCancelButton(ok_);
}

void QXADM_AboutDialog::OnLayout() {
  notice_->SetSize(280, 45);
  notice_->AlignInParent(1025);
  notice_->FitDialogToItem(1032);
  icon_->AlignInParent(1072);
  icon_->PlaceItemBelow(nameLabel_, 1040, 0);
  nameLabel_->PlaceItemBelow(versionLabel_, 1040, 1);
  // Tracks the lowest item so far, so the notice follows the build date if there is one and the
  // version otherwise.
  QXADM_Item* last = versionLabel_;
  if (buildDate_) {
    last->PlaceItemBelow(buildDate_, 1040, kStyleGap);
    last = buildDate_;
  }
  last->PlaceItemBelow(notice_, 1040, kStyleGap);
  notice_->PlaceItemBelow(web_, 1040, kStyleGap);
  web_->FitDialogToItem(1280);
  QXADM_Rect local;
  GetLocalRect(local);
  // Needs the final position of web_, so it comes after the stack is placed and the dialog is
  // fitted.
  background_->SetBoundsRect({0, 0, local.Width(), web_->GetTop()});
  ok_->MoveTo(-200, -200, false);
}

// Whichever item reports, the box closes, and the result is 0.
void QXADM_AboutDialog::OnItemNotify(QXADM_Item*) { EndDialog(0, true); }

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
  // OK starts out disabled for an empty text, and OnItemNotify applies the same rule whenever the
  // edit field reports a change.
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
  // Puts OK to the left of Cancel, which has just been placed under the edit field.
  cancel_->PlaceItemLeft(ok_, 1536, kStyleGap);
  cancel_->FitDialogToItem(1288);
}

void QXADM_TextInputDialog::OnItemNotify(QXADM_Item* item) {
  if (!item) return;
  if (item == ok_) {
    // Stored before the check, so a text the validator rejects stays in resultText_ while the
    // dialog remains open. Callers should rely on it only when the dialog ended with 1.
    edit_->GetTextString(resultText_);
    if (!validator_ || validator_(resultText_.c_str())) EndDialog(1, false);
  } else if (item == cancel_) {
    EndDialog(0, true);
  } else if (item == edit_) {
    ok_->Enable(!edit_->text().isEmpty());
  }
}

}  // namespace qQXADM

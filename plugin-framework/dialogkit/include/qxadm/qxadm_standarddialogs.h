// Message boxes and the text-input dialog.
#pragma once

#include <string>

#include "qxadm/qxadm_buttons.h"
#include "qxadm/qxadm_dialog.h"
#include <QDate>

#include "qxadm/qxadm_labels.h"
#include "qxadm/qxadm_textedits.h"

// The Qt widget manager recognises message boxes by the Qt class name "QXADM_MessageDialog", so
// this class is declared outside the kit's namespace (its meta-object name is unqualified) and
// brought into it below.
// A message box with up to three buttons; it is shown by its constructor, and GetResult then
// tells which button ended it.
class QXADM_MessageDialog : public qQXADM::QXADM_ModalDialog {
  Q_OBJECT

 public:
  QXADM_MessageDialog(const char* caption, bool translateCaption, const char* message, bool translateMessage,
                      const char* button1, const char* button2, bool firstIsDefault);
  QXADM_MessageDialog(const char* caption, bool translateCaption, const char* message, bool translateMessage,
                      const char* button1, const char* button2, const char* button3, int defaultIndex);
  QXADM_MessageDialog(const char* caption, bool translateCaption, const char* message, bool translateMessage,
                      const char* button1, const char* button2, const char* tooltip1, const char* tooltip2,
                      bool firstIsDefault);
  int GetResult() const { return result_; }
  virtual int GetIconId() const { return 16101; }

  void CreateItems() override;
  void OnLayout() override;
  void OnItemNotify(qQXADM::QXADM_Item* item) override;

 protected:
  struct Deferred {};
  // Fills the box without showing it; the most derived class shows it with Start, so that the
  // box is built with that class's icon.
  QXADM_MessageDialog(Deferred, const char* caption, bool translateCaption, const char* message, bool translateMessage,
                      const char* button1, const char* button2, bool firstIsDefault);
  void Start();

 private:
  void Init(const char* caption, bool translateCaption, const char* message, bool translateMessage);

  qQXADM::QXADM_TextPushButton* buttons_[3] = {};
  qQXADM::QXADM_Label* captionLabel_ = nullptr;
  qQXADM::QXADM_Label* messageLabel_ = nullptr;
  qQXADM::QXADM_PictureLabel* iconLabel_ = nullptr;
  std::string buttonTexts_[3];
  bool hasButton_[3] = {};
  std::string tooltips_[3];
  bool hasTooltip_[3] = {};
  std::string caption_;
  std::string message_;
  bool translateCaption_ = false;
  bool translateMessage_ = false;
  int defaultIndex_ = 0;
  int cancelIndex_ = 0;
  int result_ = 0;
};

namespace qQXADM {

using ::QXADM_MessageDialog;

class QXADM_CriticalMessageDialog : public QXADM_MessageDialog {
 public:
  QXADM_CriticalMessageDialog(const char* caption, bool translateCaption, const char* message, bool translateMessage,
                              const char* button1, const char* button2, bool firstIsDefault);
  int GetIconId() const override { return 16103; }
};

// The about box: icon, name, version, build date, rights notice and web address; it runs
// inside its constructor.
class QXADM_AboutDialog : public QXADM_ModalDialog {
 public:
  QXADM_AboutDialog(const char* name, const char* version, const char* buildDate, bool patent);

  void CreateItems() override;
  void OnLayout() override;
  void OnItemNotify(QXADM_Item* item) override;

  // The maker's rights notice line and web address (shown without scheme, opened with it); set
  // once by the plug-in before its first about box.
  static void SetMakerNotice(const char* notice);
  static void SetMakerWebAddress(const char* shown, const char* url);
  // A compiler build date ("Mmm dd yyyy", a one-digit day padded with a blank) as a date; an
  // invalid date when the text does not read.
  static QDate ParseBuildDate(const char* text);
  QXADM_Label* GetBuildDateLabel() const { return buildDate_; }
  QXADM_Label* GetNoticeLabel() const { return notice_; }
  QXADM_HyperlinkLabel* GetWebLabel() const { return web_; }

 protected:
  struct Deferred {};
  // Fills the box without showing it.
  QXADM_AboutDialog(Deferred, const char* name, const char* version, const char* buildDate, bool patent);

 private:
  std::string name_;
  std::string version_;
  std::string buildDateText_;
  bool hasBuildDate_ = false;
  bool patent_ = false;
  QXADM_Label* background_ = nullptr;
  QXADM_PictureLabel* icon_ = nullptr;
  QXADM_Label* nameLabel_ = nullptr;
  QXADM_Label* versionLabel_ = nullptr;
  QXADM_Label* buildDate_ = nullptr;
  QXADM_Label* notice_ = nullptr;
  QXADM_HyperlinkLabel* web_ = nullptr;
  QXADM_TextPushButton* ok_ = nullptr;
};

class QXADM_TextInputDialog : public QXADM_ModalDialog {
 public:
  using Validator = bool (*)(const char* text);
  QXADM_TextInputDialog(const char* prompt, bool translatePrompt, const char* initialText, bool translateInitialText);
  void SetValidator(Validator validator) { validator_ = validator; }
  const std::string& GetResultText() const { return resultText_; }
  QXADM_TextEdit* GetTextEdit() const { return edit_; }
  QXADM_TextPushButton* GetOkButton() const { return ok_; }
  QXADM_TextPushButton* GetCancelButton() const { return cancel_; }

  void CreateItems() override;
  void OnLayout() override;
  void OnItemNotify(QXADM_Item* item) override;

 private:
  std::string prompt_;
  std::string initialText_;
  bool translatePrompt_ = false;
  bool translateInitialText_ = false;
  std::string resultText_;
  Validator validator_ = nullptr;
  QXADM_TextPushButton* ok_ = nullptr;
  QXADM_TextPushButton* cancel_ = nullptr;
  QXADM_Label* label_ = nullptr;
  QXADM_TextEdit* edit_ = nullptr;
};

}  // namespace qQXADM

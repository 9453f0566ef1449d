/*
 * Checks the kit's single-line, password and multi-line edits: the kinds they report, when a
 * change reaches the dialog, and their selection, length and zoom limits. The edits are created in
 * the callback of MakeDialog, and the recording dialog collects the items that notify it in its
 * notified list. Some tests emit signals or send focus events directly, so that they do not depend
 * on the focus handling of the window system.
 */
#include "qxadm/qxadm_textedits.h"

#include <QTest>

#include "kit_fixture.h"

using namespace qQXADM;

namespace {

// A dialog that also records the kinds its text edits report.
class EditsTest : public dk_test::KitTest {};

TEST_F(EditsTest, KindsAndConstruction) {
  QXADM_TextEdit* e = nullptr;
  QXADM_TextEdit* ro = nullptr;
  QXADM_PasswordEdit* pw = nullptr;
  QXADM_MultiLineTextEdit* ml = nullptr;
  QXADM_MultiLineTextEdit* mlro = nullptr;
  MakeDialog([&](dk_test::RecordingDialog* self) {
    e = new QXADM_TextEdit(self, "abc", false, false);
    ro = new QXADM_TextEdit(self, "fixed", false, true);
    pw = new QXADM_PasswordEdit(self);
    ml = new QXADM_MultiLineTextEdit(self, "one\ntwo", false, false);
    mlro = new QXADM_MultiLineTextEdit(self, "", false, true);
  });
  EXPECT_TRUE(e->IsKind(kKindTextEdit));
  EXPECT_TRUE(ro->IsKind(kKindReadOnlyTextEdit));
  EXPECT_TRUE(ro->isReadOnly());
  // Click focus means that a read-only edit can be clicked to select its text but is skipped by
  // the Tab key.
  EXPECT_EQ(ro->focusPolicy(), Qt::ClickFocus);
  // A password edit has no kind of its own; it differs from a text edit in its echo mode.
  EXPECT_TRUE(pw->IsKind(kKindTextEdit));
  EXPECT_EQ(pw->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(ml->IsKind(kKindMultiLineTextEdit));
  EXPECT_TRUE(mlro->IsKind(kKindReadOnlyMultiLineTextEdit));
  EXPECT_EQ(e->size(), e->minimumSizeHint());
  std::string s;
  ml->GetTextString(s);
  EXPECT_EQ(s, "one\ntwo");
  EXPECT_FALSE(ml->IsTextChanged());  // program-written text is not a change
  pw->SetText("secret", false, false);
  char buf[16];
  pw->GetCurrentText(buf, sizeof buf);
  EXPECT_STREQ(buf, "secret");
  // The password edit goes below e, and the style gap between them is metric 5 of the modal dialog
  // style.
  e->PlaceItemBelow(pw, kAlignLeftKeepWidth, kStyleGap);
  EXPECT_EQ(pw->GetTop(), e->GetBottom() + ModalDialogStyle().metric[5]);
}

TEST_F(EditsTest, FinishedEditReportsOnlyAChange) {
  QXADM_TextEdit* e = nullptr;
  auto* d = MakeDialog([&](dk_test::RecordingDialog* self) { e = new QXADM_TextEdit(self, "", false, false); });
  // Nothing was modified yet, so finishing the edit reports nothing. Once the flag is set one
  // report follows, and that report clears the flag, so the third signal adds none.
  emit e->editingFinished();
  EXPECT_TRUE(d->notified.empty());
  e->setModified(true);
  emit e->editingFinished();
  EXPECT_EQ(d->notified.size(), 1u);
  emit e->editingFinished();
  EXPECT_EQ(d->notified.size(), 1u);
}

TEST_F(EditsTest, TypingReachesTheDialogOnlyWithNotifyIntermediate) {
  QXADM_TextEdit* e = nullptr;
  auto* d = MakeDialog([&](dk_test::RecordingDialog* self) { e = new QXADM_TextEdit(self, "", false, false); });
  d->show();
  e->setFocus();
  QTest::keyClicks(e, "ab");
  EXPECT_TRUE(d->notified.empty());
  // From here each typed character is reported, so "cd" gives two entries; "ab" before it gave
  // none, yet the text holds all four.
  e->SetNotifyIntermediate(true);
  QTest::keyClicks(e, "cd");
  EXPECT_EQ(d->notified.size(), 2u);
  std::string s;
  e->GetTextString(s);
  EXPECT_EQ(s, "abcd");
  d->hide();
}

TEST_F(EditsTest, PlaceholderSelectionAndLimits) {
  QXADM_TextEdit* e = nullptr;
  MakeDialog([&](dk_test::RecordingDialog* self) { e = new QXADM_TextEdit(self, "abcdef", false, false); });
  e->SetPlaceholderText("<name>", false);
  EXPECT_FALSE(e->placeholderText().isEmpty());
  e->ClearPlaceholderText();
  EXPECT_TRUE(e->placeholderText().isEmpty());
  // Counted from 0, characters 1 to 3 of "abcdef" are "bcd".
  e->SetSelection(1, 3);
  EXPECT_EQ(e->selectedText(), QString("bcd"));
  // The limit also cuts text that is already there, not just later typing.
  e->SetMaxLength(3);
  EXPECT_EQ(e->text(), QString("abc"));
}

TEST_F(EditsTest, MultiLineChangeIsReportedOnFocusLoss) {
  QXADM_MultiLineTextEdit* ml = nullptr;
  QXADM_TextEdit* other = nullptr;
  auto* d = MakeDialog([&](dk_test::RecordingDialog* self) {
    ml = new QXADM_MultiLineTextEdit(self, "", false, false);
    other = new QXADM_TextEdit(self, "", false, false);
  });
  d->show();
  QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
  // The edit has to see the focus arrive before the text changes, so that the loss below ends a
  // complete visit.
  QCoreApplication::sendEvent(ml, &in);
  ml->insertPlainText("x");
  EXPECT_TRUE(ml->IsTextChanged());
  EXPECT_TRUE(d->notified.empty());  // kind 3 only
  // The change is marked at once but reaches the dialog here, as a single entry.
  QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
  QCoreApplication::sendEvent(ml, &out);
  ASSERT_EQ(d->notified.size(), 1u);
  EXPECT_EQ(d->notified[0], ml);
  ml->SetSelection(0, 1);
  int s = -1, t = -1;
  ml->GetSelection(s, t);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(t, 1);
  (void)other;
  d->hide();
}

TEST_F(EditsTest, MultiLineZoomKeysChangeTheFontOnly) {
  QXADM_MultiLineTextEdit* ml = nullptr;
  MakeDialog([&](dk_test::RecordingDialog* self) { ml = new QXADM_MultiLineTextEdit(self, "", false, false); });
  const int before = ml->font().pixelSize();
  // The shortcut makes the font one pixel larger and must not type an equals sign into the text.
  QTest::keyClick(ml, Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_EQ(ml->font().pixelSize(), before + 1);
  EXPECT_TRUE(ml->toPlainText().isEmpty());
  QFont tiny = ml->font();
  // One pixel is the lower limit: zooming out from here leaves the size at 1, since a pixel size
  // of 0 is not valid for a QFont.
  tiny.setPixelSize(1);
  ml->setFont(tiny);
  QTest::keyClick(ml, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_EQ(ml->font().pixelSize(), 1);
}

}  // namespace

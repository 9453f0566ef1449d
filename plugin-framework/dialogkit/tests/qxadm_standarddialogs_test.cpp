/*
 * Drives the standard dialogs (message boxes, text input and about box) and the hooks that
 * QXADM_Dialog::SetPluginRef installs in the plug-in framework. A modal dialog blocks its caller,
 * so a test queues its action with WhenShown first, then opens the dialog, and checks the results
 * once the dialog has closed. Hooks, suite pointers and the maker address are shared by the whole
 * process, so the tests that set them put them back at their end.
 */
#include "qxadm/qxadm_standarddialogs.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <vector>

#include "QXADMQtManager/QtManager.h"
#include "kit_fixture.h"
#include "qxadm/qxadm_dialog.h"
#include "zrw_aihandlers.h"
#include "zrw_aiplugin.h"

using namespace qQXADM;

namespace {

class StandardDialogsTest : public dk_test::KitTest {
 protected:
  // Runs action on the modal dialog once its event loop runs.
  static void WhenShown(std::function<void(QWidget*)> action) {
    // The zero timer fires in the first event loop that runs, which is the dialog's own, so this
    // has to be called before the dialog opens. The action must close the dialog, or the test
    // stays in the modal loop. With no modal widget active the action is dropped silently.
    QTimer::singleShot(0, [action] {
      if (QWidget* w = QApplication::activeModalWidget()) action(w);
    });
  }
  static QPushButton* Button(QWidget* dialog, const char* text) {
    // The text must match exactly, including case; null means the dialog has no such button.
    for (auto* b : dialog->findChildren<QPushButton*>())
      if (b->text() == QString::fromUtf8(text)) return b;
    return nullptr;
  }
};

TEST_F(StandardDialogsTest, MessageBoxAnswersTheButtonPressed) {
  struct Case {
    const char* press;
    int result;
  };
  // The answer is the position of the button in the argument list, counted from 0: "Yes" gives 0,
  // "No" 1 and "Later" 2.
  for (const Case& c : {Case{"Yes", 0}, Case{"No", 1}, Case{"Later", 2}}) {
    std::string title;
    WhenShown([&](QWidget* d) {
      title = d->windowTitle().toStdString();
      if (QPushButton* b = Button(d, c.press)) b->click();
    });
    // The constructor itself shows the box and waits for the answer, so the result is ready on the
    // next line.
    QXADM_MessageDialog box("Save changes?", false, "The document was changed.", false, "Yes", "No", "Later", 0);
    EXPECT_EQ(box.GetResult(), c.result) << c.press;
    EXPECT_EQ(title, " ");
    EXPECT_STREQ(box.metaObject()->className(), "QXADM_MessageDialog");
  }
}

TEST_F(StandardDialogsTest, EscapeAnswersTheCancelIndex) {
  WhenShown([](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); });
  // With two buttons Escape answers 1, the index of "Cancel"; the critical box below has a single
  // button, and Escape answers 0.
  QXADM_MessageDialog box("Only a message", false, nullptr, false, "OK", "Cancel", true);
  EXPECT_EQ(box.GetResult(), 1);
  int iconId = 0;
  WhenShown([](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); });
  QXADM_CriticalMessageDialog critical("Failed", false, "", false, "OK", nullptr, true);
  iconId = critical.GetIconId();
  EXPECT_EQ(iconId, 16103);
  EXPECT_EQ(critical.GetResult(), 0);
}

// A plug-in that gives the kit its reference gets the kit's critical message box for its
// start-up and help messages, and the widget manager's dialog count for its shut-down.
TEST_F(StandardDialogsTest, ThePluginRefInstallsTheFrameworksMessageBoxAndDialogCount) {
  // The value is no real object: a reference that is not null is enough to install the hooks, and
  // nothing on this path may dereference it.
  QXADM_Dialog::SetPluginRef(reinterpret_cast<void*>(0x10));
  const ZRW_UIHooks& hooks = ZRW_GetUIHooks();
  ASSERT_NE(hooks.showCriticalMessage, nullptr);
  ASSERT_NE(hooks.increaseDialogCount, nullptr);
  ASSERT_NE(hooks.decreaseDialogCount, nullptr);
  // Other dialogs may already be counted, so the checks compare with this starting value and not
  // with 0.
  int before = QXADMQtManager::QtManager::DialogCount();
  hooks.increaseDialogCount();
  EXPECT_EQ(QXADMQtManager::QtManager::DialogCount(), before + 1);
  hooks.decreaseDialogCount();
  EXPECT_EQ(QXADMQtManager::QtManager::DialogCount(), before);
  std::string title, text, buttons;
  WhenShown([&](QWidget* d) {
    title = d->windowTitle().toStdString();
    // The bar after each label marks where its text ends, so finding "Viewer|" shows a label that
    // ends in the title, not just the message that starts with it.
    for (auto* l : d->findChildren<QLabel*>()) text += l->text().toStdString() + "|";
    // A star marks the default button. The expected "OK*" thus proves both that there is one
    // button and that it is the default.
    for (auto* b : d->findChildren<QPushButton*>()) buttons += b->text().toStdString() + (b->isDefault() ? "*" : "");
    QTest::keyClick(d, Qt::Key_Escape);
  });
  EXPECT_TRUE(hooks.showCriticalMessage("Viewer", "Viewer is unable to find the QuorKernel plug-in."));
  EXPECT_EQ(title, " ") << "the title is the caption line of the box";
  EXPECT_NE(text.find("Viewer|"), std::string::npos) << text;
  EXPECT_NE(text.find("Viewer is unable to find the QuorKernel plug-in."), std::string::npos) << text;
  EXPECT_EQ(buttons, "OK*");
  // Without user interaction the box is not shown: the framework then gives the message to the
  // host's error alert.
  ASUserInteractionSuite noInteraction{};
  noInteraction.InteractWithUser = []() -> AIBoolean { return false; };
  sASUserInteractionSuite = &noInteraction;
  EXPECT_FALSE(hooks.showCriticalMessage("Viewer", "Not shown"));
  // The suite pointer must be cleared before noInteraction goes out of scope, or later tests would
  // call through a dangling pointer.
  sASUserInteractionSuite = nullptr;
  ZRW_SetUIHooks(ZRW_UIHooks{});
  QXADM_Dialog::SetPluginRef(nullptr);
}

// With the kit's plug-in reference given, the framework's modal-parent scope finds the kit's
// active modal dialog: its native window while it is up, none otherwise.
TEST_F(StandardDialogsTest, ThePluginRefGivesTheModalParentScopeTheActiveModalWindow) {
  // Taking the finder out first means that the one found below can only come from SetPluginRef;
  // the old one is put back at the end.
  ZRW_ModalWindowFinder kept = ZRW_SetModalWindowFinder(nullptr);
  QXADM_Dialog::SetPluginRef(reinterpret_cast<void*>(0x10));
  // Setting null returns the current finder, and the next line puts it back, so the two calls
  // together only read it.
  ZRW_ModalWindowFinder finder = ZRW_SetModalWindowFinder(nullptr);
  ZRW_SetModalWindowFinder(finder);
  ASSERT_NE(finder, nullptr);
  EXPECT_EQ(finder(), nullptr) << "no modal dialog is up";
  AIWindowRef whileShown = nullptr, expected = nullptr;
  WhenShown([&](QWidget* d) {
    // Both values are taken while the dialog is up, because its native window does not outlast it.
    expected = reinterpret_cast<AIWindowRef>(d->winId());
    whileShown = finder();
    QTest::keyClick(d, Qt::Key_Escape);
  });
  QXADM_MessageDialog box("Parent", false, nullptr, false, "OK", nullptr, true);
  EXPECT_NE(whileShown, nullptr);
  EXPECT_EQ(whileShown, expected);
  // Pending events have to run before the finder is asked again, so that the closed dialog is no
  // longer counted as active.
  dk_test::Flush();
  EXPECT_EQ(finder(), nullptr) << "the dialog is closed";
  ZRW_SetModalWindowFinder(kept);
  ZRW_SetUIHooks(ZRW_UIHooks{});
  QXADM_Dialog::SetPluginRef(nullptr);
}

// The key source the kit gives the key-stroke listener: the keys of the process's windows as
// virtual keys, marked when the focused widget keeps them; a consumed key goes no further.
struct SeenKey {
  int vk;
  bool pressed, blocked;
  bool operator==(const SeenKey& o) const { return vk == o.vk && pressed == o.pressed && blocked == o.blocked; }
};
// At namespace scope so that the listener, a lambda without captures, can reach it. It starts
// empty, and the test relies on that.
std::vector<SeenKey> gSeenKeys;

TEST_F(StandardDialogsTest, TheKeySourceHandsWindowKeysToTheListener) {
  QXADM_Dialog::SetPluginRef(reinterpret_cast<void*>(0x10));
  const ZRW_UIHooks& hooks = ZRW_GetUIHooks();
  ASSERT_NE(hooks.startKeySource, nullptr);
  dk_test::RecordingDialog* dialog = MakeDialog();
  QWidget& window = *dialog->GetWidget();
  auto* button = new QPushButton("b", &window);
  // The button must not take the focus, or the first keys would not go to the plain window.
  button->setFocusPolicy(Qt::NoFocus);
  auto* edit = new QLineEdit(&window);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(hooks.startKeySource([](int vk, bool pressed, bool blocked) {
    gSeenKeys.push_back(SeenKey{vk, pressed, blocked});
    // Returning true consumes the key.
    return vk == 46;  // the listener consumes Delete
  }));
  window.activateWindow();
  window.setFocus();
  // Keys are sent to the window handle and not to a widget, so they take the same way through the
  // application as real ones. The plain window has the focus here, so Left is reported as not
  // blocked.
  QTest::keyClick(window.windowHandle(), Qt::Key_Left);
  QTest::keyClick(window.windowHandle(), Qt::Key_A);  // no virtual key of the listener
  // A line edit keeps keys for itself, so from here on the keys are reported as blocked.
  edit->setFocus();
  QTest::keyClick(window.windowHandle(), Qt::Key_Delete);
  hooks.stopKeySource();
  // Sent after the source was stopped, so it must leave no record.
  QTest::keyClick(window.windowHandle(), Qt::Key_Up);
  // Left is 37 and Delete is 46, each with a press and a release. Key A adds nothing, and neither
  // does Up.
  std::vector<SeenKey> want{{37, true, false}, {37, false, false}, {46, true, true}, {46, false, true}};
  EXPECT_EQ(gSeenKeys.size(), want.size());
  EXPECT_TRUE(gSeenKeys == want);
  window.hide();
  Drop(dialog);
  ZRW_SetUIHooks(ZRW_UIHooks{});
  QXADM_Dialog::SetPluginRef(nullptr);
}

// The run of leading digits must cover the whole text: "42" gives 2 and 2, "abc" gives 0 and 3. An
// empty text passes, as 0 equals 0.
bool OnlyDigits(const char* text) { return std::strspn(text, "0123456789") == std::strlen(text); }

TEST_F(StandardDialogsTest, TextInputAcceptsValidatedText) {
  QXADM_TextInputDialog input("Name:", false, "", false);
  input.SetValidator(OnlyDigits);
  bool okDisabledAtStart = false;
  bool stillOpen = false;
  WhenShown([&](QWidget*) {
    okDisabledAtStart = !input.GetOkButton()->isEnabled();
    input.GetTextEdit()->setFocus();
    QTest::keyClicks(input.GetTextEdit(), "abc");
    input.GetOkButton()->click();  // rejected by the validator
    stillOpen = input.isVisible();
    // Selecting everything makes the typed "42" replace the rejected "abc" and not follow it.
    input.GetTextEdit()->selectAll();
    QTest::keyClicks(input.GetTextEdit(), "42");
    input.GetOkButton()->click();
  });
  // Run returns 1 for OK and 0 for Cancel; after a cancel the result text is empty, even if the
  // dialog began with a text.
  EXPECT_EQ(input.Run("Rename", false), 1);
  EXPECT_TRUE(okDisabledAtStart);
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(input.GetResultText(), "42");
}

TEST_F(StandardDialogsTest, TextInputCancel) {
  QXADM_TextInputDialog input("Name:", false, "start", false);
  WhenShown([&](QWidget*) { input.GetCancelButton()->click(); });
  EXPECT_EQ(input.Run("Rename", false), 0);
  EXPECT_TRUE(input.GetResultText().empty());
}

}  // namespace

namespace {

using namespace qQXADM;

class AboutBox : public QXADM_AboutDialog {
 public:
  // Deferred keeps the constructor from running the dialog, so the tests can call Prepare
  // themselves and look at the items without a modal loop.
  AboutBox(const char* date, bool patent) : QXADM_AboutDialog(Deferred{}, "Inks", "1.2.3", date, patent) {}
};

class AboutTest : public dk_test::KitTest {};

TEST_F(AboutTest, BuildDatesAndLayout) {
  EXPECT_EQ(QXADM_AboutDialog::ParseBuildDate("Dec 18 2026"), QDate(2026, 12, 18));
  // The compiler's __DATE__ pads a one-digit day with a second space, so both spacings must parse.
  EXPECT_EQ(QXADM_AboutDialog::ParseBuildDate("Mar  5 2025"), QDate(2025, 3, 5));
  // These cover an unknown month, a day that is no number, a missing year, an empty text, a letter
  // inside the year and a year too large for an int.
  for (const char* bad : {"Foo 18 2026", "Dec xx 2026", "Dec 18", "", "Dec 18 20x6", "Dec 18 99999999999999"})
    EXPECT_FALSE(QXADM_AboutDialog::ParseBuildDate(bad).isValid()) << bad;
  EXPECT_FALSE(QXADM_AboutDialog::ParseBuildDate(nullptr).isValid());
  QXADM_AboutDialog::SetMakerWebAddress("example.org", "https://example.org/");
  {
    AboutBox box("Dec 18 2026", true);
    box.Prepare();
    ASSERT_NE(box.GetBuildDateLabel(), nullptr);
    char text[256];
    box.GetBuildDateLabel()->GetText(text, sizeof text, false);
    // strstr returning text itself means that the label begins with the prefix, whatever form the
    // date takes after it.
    EXPECT_TRUE(std::strstr(text, "Build Date: ") == text) << text;
    box.GetNoticeLabel()->GetText(text, sizeof text, false);
    EXPECT_TRUE(std::strstr(text, "Patent pending") != nullptr) << text;
    EXPECT_EQ(box.GetNoticeLabel()->GetWidth(), 280);
    EXPECT_EQ(box.GetWebLabel()->GetUrl(), "https://example.org/");
    EXPECT_GE(box.GetWebLabel()->GetTop(), box.GetNoticeLabel()->GetBottom());
    box.OnItemNotify(box.GetWebLabel());
  }
  {
    AboutBox box("not a date", false);
    box.Prepare();
    char text[256];
    box.GetBuildDateLabel()->GetText(text, sizeof text, false);
    // A date that cannot be parsed is shown as it was given; only a null date, below, leaves the
    // label out.
    EXPECT_STREQ(text, "Build Date: not a date");
  }
  AboutBox none(nullptr, false);
  none.Prepare();
  EXPECT_EQ(none.GetBuildDateLabel(), nullptr);
  // The address is static and would otherwise carry over into later tests.
  QXADM_AboutDialog::SetMakerWebAddress(nullptr, nullptr);
}

}  // namespace

// The dot-gain settings dialogs run offscreen over a real folder of ".press" files; the test
// answers them as a user would (buttons pressed, fields typed) and compares their pictures.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "DotGainDialogs.h"
#include "viewer_dialog_script.h"
#include "QXADMQtManager/QtManager.h"
#include "qxadm/qxadm_buttons.h"
#include "qxadm/qxadm_listbox.h"
#include "qxadm/qxadm_numericedit.h"
#include "qxadm/qxadm_standarddialogs.h"
#include "qxadm/qxadm_textedits.h"
#include "qxhost/host.h"
#include "zrw_aisuitemanager.h"

// LeakSanitizer calls this hook by its C name at start-up, so it needs extern "C": a mangled name
// would never be found and the suppression list would not be read. In a build without the
// sanitizer it is an ordinary function.
extern "C" const char* __lsan_default_options() { return "suppressions=lsan-qt.supp"; }

namespace {

namespace fs = std::filesystem;

// The settings store, host, suite manager and dialog count are shared by the whole process, so the
// fixture sets them up afresh around each test. The dialogs run inside their constructor: a test
// must therefore build its Script first, then declare the DotGainDialog, and can check the outcome
// as soon as that declaration returns.
class DotGainDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder bears the running test's name, so entries saved by one test never show up in
    // another's list. It is wiped first because files of an earlier run would change the names and
    // order the tests expect.
    root = fs::path(QX_TEST_TMP_DIR) /
           ("dialogs_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root);
    // This has to come before the first use of the settings folder, which is looked up below this
    // variable. The last argument replaces the value an earlier test has set.
    setenv("QX_COMMON_DOCUMENTS", root.c_str(), 1);
    // Only the path is formed here. Entry has the directory made through DotGainSettingsFolder, so
    // a test that writes a file by hand must call Entry first.
    folder = root / "VelmoraLIVE/dot_gain_curves";
    qxhost::HostSettings s;
    s.interactionLevel = 1;
    qxhost::Host::instance().configure(s);
    ZRW_AISuiteManager& m = ZRW_AISuiteManager::Instance();
    // The order counts: the manager is emptied, given the host's basic suite, told which suite is
    // needed, and only then acquires it.
    m.Reset();
    m.SetBasicSuite(qxhost::Host::instance().basicSuite());
    m.Require(kASUserInteractionSuite);
    m.AcquireAll();
    QXADMQtManager::QtManager::IncreaseDialogCount();
  }
  // SetUp raised the dialog count once, but the loop runs it down to zero whatever a test left
  // behind, so a failed test cannot pass its count on to the next one.
  void TearDown() override {
    while (QXADMQtManager::QtManager::DialogCount() > 0) QXADMQtManager::QtManager::DecreaseDialogCount();
    ZRW_AISuiteManager::Instance().ReleaseAll();
  }
  // Saves a curve given in percent as minimum, the 25, 50 and 75 % points, and maximum. A failed
  // ASSERT leaves only this helper, so the test itself would go on without the entry.
  void Entry(const char* name, double m, double a, double b, double c, double x) {
    ASSERT_TRUE(DotGainSettingsFolder());
    PressSettings r;
    PressSettings::Init(&r, name);
    r.SetDotGain(m, a, b, c, x);
    TheDotGainSettingsStore().Save(r, name, true);
  }
  static std::vector<std::string> Listed(DotGainDialog& d) {
    std::vector<std::string> names;
    for (int i = 0; i < d.List()->NumberOfEntries(); ++i) {
      char t[512];
      static_cast<qQXADM::QXADM_ListEntry*>(d.List()->item(i))->GetText(t, sizeof t, false);
      names.emplace_back(t);
    }
    return names;
  }
  fs::path root, folder;
};

// The list dialog of the test: its buttons' states and entries as the steps see them.
struct Seen {
  std::vector<std::string> names;
  // The flags start as false, so a Seen that was never filled reads as a dialog with no button
  // enabled.
  bool copy = false, edit = false, remove = false, create = false, close = false;
};
// Takes a copy of the state, since the dialog has moved on by the time the test compares it. A
// wrong window is reported with ADD_FAILURE because ASSERT cannot be used in a function that
// returns a value.
Seen Look(QWidget* w) {
  Seen s;
  auto* d = dynamic_cast<DotGainDialog*>(w);
  if (!d) {
    ADD_FAILURE() << "not the list dialog";
    return s;
  }
  for (int i = 0; i < d->List()->NumberOfEntries(); ++i) s.names.push_back(d->List()->item(i)->text().toStdString());
  s.copy = d->CopyButton()->IsEnabled();
  s.edit = d->EditButton()->IsEnabled();
  s.remove = d->RemoveButton()->IsEnabled();
  s.create = d->NewButton()->IsEnabled();
  s.close = d->CloseButton()->IsEnabled();
  return s;
}

TEST_F(DotGainDialogs, AnEmptyFolderListsNothingAndNewEntriesGetFreshNames) {
  Seen first, afterNew;
  // The steps run in order, one for the dialog or box then in front. A step that only looks
  // presses nothing, so the following step meets the same list dialog again.
  Script script({[&](QWidget* w) { first = Look(w); }, [](QWidget* w) { Click(w, "New ..."); },
                 [](QWidget* w) { Click(w, "Cancel"); },  // the edit dialog of "Untitled"
                 [](QWidget* w) { Click(w, "New ..."); },
                 [](QWidget* w) {
                   auto* e = dynamic_cast<DotGainSettingsDialog*>(w);
                   ASSERT_NE(e, nullptr);
                   char name[256];
                   e->NameField()->GetCurrentText(name, sizeof name);
                   EXPECT_STREQ(name, "Untitled");  // the first was cancelled
                   Click(w, "Save");
                 },
                 [&](QWidget* w) { afterNew = Look(w); }, [](QWidget* w) { Click(w, "New ..."); },
                 [](QWidget* w) {
                   auto* e = dynamic_cast<DotGainSettingsDialog*>(w);
                   ASSERT_NE(e, nullptr);
                   char name[256];
                   e->NameField()->GetCurrentText(name, sizeof name);
                   // "Untitled" was saved by the step before last, so the proposed name now gets a
                   // number. A cancelled entry had not used the name up.
                   EXPECT_STREQ(name, "Untitled 1");
                   Click(w, "Cancel");
                 },
                 [](QWidget* w) { Click(w, "Close"); }});
  // Returns only after the last step has pressed "Close"; first and afterNew are filled by then.
  DotGainDialog d;
  EXPECT_EQ(d.Result(), 1);
  EXPECT_TRUE(first.names.empty());
  // With no entry there is nothing to select, and the three buttons that act on a selection stay
  // disabled, while "New ..." and "Close" work.
  EXPECT_FALSE(first.copy || first.edit || first.remove);
  EXPECT_TRUE(first.create && first.close);
  EXPECT_EQ(afterNew.names, std::vector<std::string>{"Untitled"});
  EXPECT_TRUE(afterNew.edit) << "the new entry is selected";
  auto saved = TheDotGainSettingsStore().Load("Untitled");
  ASSERT_NE(saved, nullptr);
  // The untouched starting curve is the straight line: 25 % prints as 25 %, 50 % as 50 %.
  EXPECT_EQ(std::vector<double>(saved->dot_gain, saved->dot_gain + 5), (std::vector<double>{0, 25, 50, 75, 100}));
}

TEST_F(DotGainDialogs, ATakenNameIsRefusedAndTheEditOpensAgainWithTheTypedValues) {
  Entry("Coated", 2, 30, 60, 85, 98);
  Script script({[](QWidget* w) { Click(w, "New ..."); },
                 [](QWidget* w) {
                   auto* e = dynamic_cast<DotGainSettingsDialog*>(w);
                   ASSERT_NE(e, nullptr);
                   e->NameField()->SetText("Coated", false, false);
                   // 55 is neither the 50 a new entry starts with nor the 60 stored for "Coated",
                   // so finding it in the reopened dialog proves that the typed value was carried
                   // over.
                   e->Field(2)->SetFloatValue(55);
                   Click(w, "Save");
                 },
                 [](QWidget* w) { Click(w, "Close"); },  // "Name already exists"
                 [](QWidget* w) {
                   auto* e = dynamic_cast<DotGainSettingsDialog*>(w);
                   ASSERT_NE(e, nullptr);
                   EXPECT_DOUBLE_EQ(e->Field(2)->GetFloatValue(), 55);
                   Click(w, "Cancel");
                 },
                 [](QWidget* w) { Click(w, "Close"); }});
  DotGainDialog d;
  // An ASSERT, because the next line indexes the first box.
  ASSERT_EQ(script.boxes.size(), 1u);
  EXPECT_NE(script.boxes[0].find("Probably the name already exists."), std::string::npos);
  // The refused save must leave the existing file alone: its middle point is still 60, not 55.
  EXPECT_DOUBLE_EQ(TheDotGainSettingsStore().Load("Coated")->dot_gain[2], 60);
}

TEST_F(DotGainDialogs, InvalidPointsKeepTheEditOpenWithEveryFailedLine) {
  Entry("Coated", 2, 30, 60, 85, 98);
  Script script({[](QWidget* w) {
                   auto* d = dynamic_cast<DotGainDialog*>(w);
                   ASSERT_NE(d, nullptr);
                   d->List()->item(0)->setSelected(true);
                   // The selection is made in code, so the buttons are brought up to date here
                   // before "Edit ..." is pressed.
                   d->UpdateButtons();
                   Click(w, "Edit ...");
                 },
                 [](QWidget* w) {
                   auto* e = dynamic_cast<DotGainSettingsDialog*>(w);
                   ASSERT_NE(e, nullptr);
                   EXPECT_EQ(e->NameField(), nullptr) << "an entry's name is not edited";
                   // Both ends are put just past their limits, 25.1 against 25.0 and 74 against
                   // 75.0, so a check that stopped at the first failure would miss the second
                   // message.
                   e->Field(0)->SetFloatValue(25.1);
                   e->Field(4)->SetFloatValue(74);
                   Click(w, "Save");
                 },
                 [](QWidget* w) { Click(w, "Close"); },  // "Invalid Dot Gain Settings"
                 [](QWidget* w) {
                   auto* e = dynamic_cast<DotGainSettingsDialog*>(w);
                   ASSERT_NE(e, nullptr);
                   e->Field(0)->SetFloatValue(3);
                   e->Field(4)->SetFloatValue(97);
                   Click(w, "Save");
                 },
                 [](QWidget* w) { Click(w, "Close"); }});
  DotGainDialog d;
  // One box for two saves: the corrected values went through without a message.
  ASSERT_EQ(script.boxes.size(), 1u);
  EXPECT_NE(script.boxes[0].find("Minimum Dot Gain value is above limit (25.0 %)."), std::string::npos);
  EXPECT_NE(script.boxes[0].find("Maximum Dot Gain value is below limit (75.0 %)."), std::string::npos);
  auto r = TheDotGainSettingsStore().Load("Coated");
  ASSERT_NE(r, nullptr);
  // Only the two ends were typed; the inner points 30, 60 and 85 come back as they were stored.
  EXPECT_EQ(std::vector<double>(r->dot_gain, r->dot_gain + 5), (std::vector<double>{3, 30, 60, 85, 97}));
}

TEST_F(DotGainDialogs, CopyRemoveAndABrokenEntry) {
  Entry("Coated", 2, 30, 60, 85, 98);
  // A file with a header but no curve. It is listed by its file name like a good entry and fails
  // only when "Edit ..." loads it.
  std::ofstream(folder / "Broken.press") << "Version: 3\nIsFlexo: 1\n";
  Seen afterCopy, afterRemove;
  Script script({[](QWidget* w) {
                   auto* d = dynamic_cast<DotGainDialog*>(w);
                   ASSERT_NE(d, nullptr);
                   EXPECT_EQ(Look(w).names, (std::vector<std::string>{"Broken", "Coated"}));
                   d->List()->item(0)->setSelected(true);
                   d->UpdateButtons();
                   Click(w, "Edit ...");
                 },
                 [](QWidget* w) { Click(w, "Close"); },  // "Could Not Load"
                 [](QWidget* w) {
                   auto* d = dynamic_cast<DotGainDialog*>(w);
                   // "Broken" is deselected first so that "Coated" alone is the source of the
                   // copy.
                   d->List()->item(0)->setSelected(false);
                   d->List()->item(1)->setSelected(true);
                   d->UpdateButtons();
                   Click(w, "Copy ...");
                 },
                 [](QWidget* w) {
                   auto* c = dynamic_cast<DotGainCopyDialog*>(w);
                   ASSERT_NE(c, nullptr);
                   char name[512];
                   c->NameField()->GetCurrentText(name, sizeof name);
                   EXPECT_STREQ(name, "Untitled");
                   // An empty name brings up a box and then the copy dialog again, which the step
                   // after the box relies on.
                   c->NameField()->SetText("", false, false);
                   Click(w, "Create");
                 },
                 [](QWidget* w) { Click(w, "OK"); },  // "Empty Dot Gain Settings name"
                 [](QWidget* w) {
                   auto* c = dynamic_cast<DotGainCopyDialog*>(w);
                   ASSERT_NE(c, nullptr);
                   c->NameField()->SetText("Coated copy", false, false);
                   Click(w, "Create");
                 },
                 [&](QWidget* w) {
                   afterCopy = Look(w);
                   // No selection is made here: the new copy is already selected, so it is the
                   // entry removed.
                   Click(w, "Remove");
                 },
                 [](QWidget* w) { Click(w, "Remove"); },  // the confirmation
                 [&](QWidget* w) {
                   afterRemove = Look(w);
                   Click(w, "Close");
                 }});
  DotGainDialog d;
  // The three boxes are the failed load, the empty name and the question before removing.
  ASSERT_EQ(script.boxes.size(), 3u);
  EXPECT_NE(script.boxes[0].find("The Dot Gain Settings 'Broken' could not be retrieved."), std::string::npos);
  EXPECT_NE(script.boxes[1].find("Please enter some name for the new Dot Gain Settings."), std::string::npos);
  // Whole file names in case-insensitive order: a space sorts before the point of ".press".
  EXPECT_EQ(afterCopy.names, (std::vector<std::string>{"Broken", "Coated copy", "Coated"}));
  EXPECT_TRUE(afterCopy.remove) << "the copy is selected";
  EXPECT_EQ(afterRemove.names, (std::vector<std::string>{"Broken", "Coated"}));
  EXPECT_FALSE(afterRemove.remove);
}

// The pictures of the list dialog, the edit dialog and the copy dialog, taken offscreen.
TEST_F(DotGainDialogs, PicturesMatchTheReferences) {
  Entry("Coated", 2, 30, 60, 85, 98);
  Entry("Uncoated", 5, 40, 70, 90, 99);
  // An ASSERT in this lambda leaves only the lambda. The calling step still presses its button, so
  // a picture that differs cannot leave the dialog open.
  auto check = [](QWidget* w, const char* file) {
    const QImage shot = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(shot.isNull());
    const QString reference = QString(::qx_test::Join(VIEWER_REFERENCE_DIR, "/")) + file;
    // With the variable set, the shot is written as the reference and then compared with itself,
    // so such a run checks nothing about the look.
    if (std::getenv("VIEWER_WRITE_REFERENCE")) {
      QDir().mkpath(VIEWER_REFERENCE_DIR);
      ASSERT_TRUE(shot.save(reference, "PNG", 9));
    }
    QImage expected(reference);
    ASSERT_FALSE(expected.isNull()) << "missing reference " << reference.toStdString();
    expected = expected.convertToFormat(QImage::Format_RGB32);
    // The sizes must agree before the loops, which read both pictures at the same coordinates.
    ASSERT_EQ(expected.size(), shot.size());
    double sum = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const QRgb a = shot.pixel(x, y), b = expected.pixel(x, y);
        sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
      }
    // Text rendering differs a little between font versions; the look itself must not.
    EXPECT_LT(sum / (3.0 * shot.width() * shot.height()), 3.0) << file;
  };
  Script script({[&](QWidget* w) {
                   auto* d = dynamic_cast<DotGainDialog*>(w);
                   ASSERT_NE(d, nullptr);
                   // Item 1 is "Uncoated", as the list is sorted by name; its middle point of 70
                   // is what InitItems must bring back below.
                   d->List()->item(1)->setSelected(true);
                   d->UpdateButtons();
                   check(w, "dot_gain_list.png");
                   Click(w, "Edit ...");
                 },
                 [&](QWidget* w) {
                   check(w, "dot_gain_edit.png");
                   // The item procedures by their second names: the record's values shown again
                   // over typed ones, the same layout again.
                   auto* e = dynamic_cast<DotGainSettingsDialog*>(w);
                   ASSERT_NE(e, nullptr);
                   // Taken before LayoutItems runs again, to show that a second layout moves
                   // nothing.
                   const QRect save = e->SaveButton()->geometry(), field = e->Field(4)->geometry();
                   e->Field(2)->SetFloatValue(12);
                   e->InitItems();
                   EXPECT_DOUBLE_EQ(e->Field(2)->GetFloatValue(), 70);
                   e->LayoutItems();
                   EXPECT_EQ(e->SaveButton()->geometry(), save);
                   EXPECT_EQ(e->Field(4)->geometry(), field);
                   Click(w, "Cancel");
                 },
                 [](QWidget* w) { Click(w, "Copy ..."); },
                 [&](QWidget* w) {
                   ASSERT_NE(dynamic_cast<DotGainCopyDialog*>(w), nullptr);
                   check(w, "dot_gain_copy.png");
                   Click(w, "Cancel");
                 },
                 [](QWidget* w) { Click(w, "Close"); }});
  // No checks follow, since they all sit in the steps that run during this line.
  DotGainDialog d;
}

}  // namespace

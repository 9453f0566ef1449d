/*
 * Exercises the application object that several plug-ins share: the dialog count creates it for
 * the first dialog and destroys it after the last, even when the callers sit in separately loaded
 * libraries. Other tests cover what comes with its start, namely style, translation file, platform
 * plug-in folder and runtime folder, and the forwarding of keys from panels to the host. Count and
 * application are state of the whole process, so a test has to bring the count back to zero for
 * the next one to start clean. The tests that change the environment do so in a forked child.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QStyle>
#include <QTest>
#include <QTranslator>
#include <QVBoxLayout>

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "Internal.h"
#include "QXADMQtManager/QtManager.h"
#include "test_support.h"

using QXADMQtManager::QtManager;

namespace {

// One sequence of count changes and what should be left after it; the name becomes the test's
// suffix.
struct CountCase {
  const char* name;
  std::vector<int> steps;  // +1 increase, -1 decrease
  int applications;        // distinct application objects created
  bool aliveAtEnd;
};

class DialogCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(DialogCount, CreatesAndDestroysTheApplicationWithTheCount) {
  const CountCase& c = GetParam();
  int created = 0;
  QCoreApplication* last = nullptr;
  for (int step : c.steps) {
    if (step > 0) {
      QtManager::IncreaseDialogCount();
    } else {
      QtManager::DecreaseDialogCount();
    }
    QCoreApplication* now = QCoreApplication::instance();
    // Counts a change of pointer, not of address alone: last also takes the null after a
    // destruction, so a new application that happens to get the old address still counts. For the
    // steps +1, -1, +1 the pointer goes from an object to null to an object, which makes two.
    if (now != nullptr && now != last) {
      ++created;
    }
    last = now;
  }
  EXPECT_EQ(created, c.applications);
  EXPECT_EQ(QCoreApplication::instance() != nullptr, c.aliveAtEnd);
  // Some rows end with dialogs still counted. Closing them keeps the next row from starting with
  // an application.
  qtm_test::CloseAllDialogs();
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Sequences, DialogCount,
                         ::testing::Values(CountCase{"IncIncDec", {1, 1, -1}, 1, true},
                                           CountCase{"IncIncDecDec", {1, 1, -1, -1}, 1, false},
                                           CountCase{"IncDecInc", {1, -1, 1}, 2, true},
                                           // A decrease without an increase is ignored rather than driving the
                                           // count negative (which would leave the next increase without an app).
                                           CountCase{"ExtraDecreaseIgnored", {-1, 1}, 1, true},
                                           CountCase{"DecreaseAfterStopIgnored", {1, -1, -1, 1}, 2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SharedQtApplication, DecreaseLaterWithNullDecreasesAtOnce) {
  QtManager::IncreaseDialogCount();
  // With no widget to wait for, the count falls from 1 to 0 within the call, and the application
  // goes with it.
  QtManager::DecreaseDialogCountLater(nullptr);
  EXPECT_EQ(QtManager::DialogCount(), 0);
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

TEST(SharedQtApplication, DecreaseLaterWaitsForTheWidgetsDestruction) {
  QtManager::IncreaseDialogCount();
  QtManager::IncreaseDialogCount();
  auto* first = new QWidget();
  auto* second = new QWidget();
  QtManager::DecreaseDialogCountLater(first);
  QtManager::DecreaseDialogCountLater(second);
  // Both decreases are only noted so far; each one is carried out when its own widget is
  // destroyed.
  EXPECT_EQ(QtManager::DialogCount(), 2);
  delete first;
  EXPECT_EQ(QtManager::DialogCount(), 1);
  ASSERT_NE(QCoreApplication::instance(), nullptr);
  // The last decrease happens while this widget is being destroyed and takes the application with
  // it, so no widget may be used after this line.
  delete second;
  EXPECT_EQ(QtManager::DialogCount(), 0);
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

TEST(SharedQtApplication, TwoPluginsShareOneApplication) {
  // RTLD_LOCAL keeps the symbols of each library to itself. Both export the same two function
  // names, which is why every lookup below goes through its own handle.
  void* a = dlopen(::qx_test::Join(QTM_PLUGIN_DIR, "/qtm_test_plugin_a.so"), RTLD_NOW | RTLD_LOCAL);
  void* b = dlopen(::qx_test::Join(QTM_PLUGIN_DIR, "/qtm_test_plugin_b.so"), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(a, nullptr) << dlerror();
  ASSERT_NE(b, nullptr) << dlerror();
  using Open = void* (*)();
  using Close = void (*)();
  auto openA = reinterpret_cast<Open>(dlsym(a, "OpenPanel"));
  auto openB = reinterpret_cast<Open>(dlsym(b, "OpenPanel"));
  auto closeA = reinterpret_cast<Close>(dlsym(a, "ClosePanel"));
  auto closeB = reinterpret_cast<Close>(dlsym(b, "ClosePanel"));
  ASSERT_TRUE(openA && openB && closeA && closeB);

  void* appOfA = openA();
  ASSERT_NE(appOfA, nullptr);
  EXPECT_EQ(openB(), appOfA);  // the second plug-in gets the same application
  // The count is read by the test program itself and still includes both plug-ins' panels, so all
  // three work on the same state.
  EXPECT_EQ(QtManager::DialogCount(), 2);
  closeA();
  EXPECT_EQ(QCoreApplication::instance(), appOfA);  // still used by the second plug-in
  closeB();
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
  // A new panel after the last one closed gets a fresh application.
  EXPECT_NE(openB(), nullptr);
  closeB();
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
  // The libraries are unloaded only after the last panel has closed, as their code has to stay in
  // memory while a panel exists.
  dlclose(b);
  dlclose(a);
}

TEST(SharedQtApplication, ApplicationHasTheHostLookStyleAndVersionStamp) {
  QtManager::IncreaseDialogCount();
  ASSERT_NE(qApp, nullptr);
  // The class is asked for by its name in the meta object, so its declaration is not needed here.
  EXPECT_TRUE(QApplication::style()->inherits("QXADMQtManager::QAppStyle"));
  EXPECT_FALSE(QApplication::isEffectEnabled(Qt::UI_AnimateCombo));
  EXPECT_FALSE(QApplication::isEffectEnabled(Qt::UI_FadeTooltip));
  // The pixel ratio is 1 through the application attribute, not the deprecated variable.
  EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_DisableHighDpiScaling));
  EXPECT_EQ(qApp->devicePixelRatio(), 1.0);
  EXPECT_TRUE(qgetenv("QT_DEVICE_PIXEL_RATIO").isEmpty());
  // A null name opens the running program together with the libraries it has loaded, so the stamp
  // is found only if it is an exported symbol.
  void* self = dlopen(nullptr, RTLD_NOW);
  const auto* stamp = static_cast<const char*>(dlsym(self, "QXADM_VersionStamp"));
  // Has to stop the test, because building a string from a null pointer is undefined.
  ASSERT_NE(stamp, nullptr);
  EXPECT_NE(std::string(stamp).find("***ZRVERSIONINFO***__1.3.2__QXADM Qt Manager__"), std::string::npos);
  dlclose(self);
  QtManager::DecreaseDialogCount();
}

// Keys typed in plug-in panels reach the host's main window too, except what text fields
// need for themselves.
class KeyForwarding : public ::testing::Test {
 protected:
  void SetUp() override {
    scope_ = std::make_unique<qtm_test::HostScope>(host_);
    QtManager::IncreaseDialogCount();
    panel_ = new QWidget();
    auto* layout = new QVBoxLayout(panel_);
    edit_ = new QLineEdit(panel_);
    layout->addWidget(edit_);
    panel_->show();
    panel_->activateWindow();
    // Makes the panel active within Qt without waiting for the window system. Otherwise setFocus
    // in the tests would not take effect at once.
    QApplication::setActiveWindow(panel_);
  }
  void TearDown() override {
    // The panel goes first: lowering the count destroys the application, and widgets must not
    // outlive it.
    delete panel_;
    QtManager::DecreaseDialogCount();
    scope_.reset();
  }
  // Sends one raw key event to the focus widget (QTest would add modifier key presses).
  static void Key(QWidget* w, QEvent::Type type, int key, Qt::KeyboardModifiers mods, const QString& text = QString()) {
    QKeyEvent e(type, key, mods, text);
    QCoreApplication::sendEvent(w, &e);
  }
  // Picks the posted keys of one message kind in the order in which they arrived, so a test can
  // check repeats as well as presence.
  std::vector<int> Posted(int message) const {
    std::vector<int> keys;
    for (const auto& k : host_.postedKeys) {
      if (k.message == message) keys.push_back(k.key);
    }
    return keys;
  }
  qtm_test::HostDouble host_;
  std::unique_ptr<qtm_test::HostScope> scope_;
  QWidget* panel_ = nullptr;
  // A child of the panel, deleted together with it.
  QLineEdit* edit_ = nullptr;
};

TEST_F(KeyForwarding, TextFieldKeepsLettersAndEditingShortcuts) {
  edit_->setFocus();
  QTest::keyClicks(edit_, "ab");
  QTest::keyPress(edit_, Qt::Key_Control);
  QTest::keyClick(edit_, Qt::Key_C, Qt::ControlModifier);
  QTest::keyRelease(edit_, Qt::Key_Control);
  // Nothing is selected, so Ctrl+C leaves the text as typed. The host must receive neither the
  // letters nor the Ctrl key on its own.
  EXPECT_EQ(edit_->text(), "ab");
  EXPECT_TRUE(host_.postedKeys.empty());
}

TEST_F(KeyForwarding, CtrlSInATextFieldIsPostedOnce) {
  edit_->setFocus();
  Key(edit_, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
  // The text is the control character that Ctrl+S produces: S is the 19th letter, and 19 is 0x13.
  Key(edit_, QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier, "\x13");
  Key(edit_, QEvent::KeyRelease, Qt::Key_S, Qt::ControlModifier, "\x13");
  Key(edit_, QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier, "\x13");  // Ctrl still held
  Key(edit_, QEvent::KeyRelease, Qt::Key_S, Qt::ControlModifier, "\x13");
  Key(edit_, QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
  // Ctrl stays down over both strokes of S, yet only one message of this kind may arrive. Posting
  // on every press would give two entries here.
  EXPECT_EQ(Posted(1), std::vector<int>{Qt::Key_S});
  EXPECT_TRUE(Posted(2).empty());
}

TEST_F(KeyForwarding, WithoutTextFocusEveryKeyIsPosted) {
  auto* other = new QWidget(panel_);
  other->setFocusPolicy(Qt::StrongFocus);
  panel_->layout()->addWidget(other);
  other->show();
  other->setFocus();
  // Forwarding depends on the kind of widget that has the focus, so the test is pointless if the
  // focus did not move here.
  ASSERT_EQ(QApplication::focusWidget(), other);
  QTest::keyClick(other, Qt::Key_X);
  // One click is a press and a release; the key appears exactly once in each of the three message
  // kinds.
  EXPECT_EQ(Posted(1), std::vector<int>{Qt::Key_X});
  EXPECT_EQ(Posted(3), std::vector<int>{Qt::Key_X});
  EXPECT_EQ(Posted(2), std::vector<int>{Qt::Key_X});
}

TEST_F(KeyForwarding, ModalDialogKeysStayInQt) {
  // Lives on the stack although it has a parent. It is destroyed at the end of the test and leaves
  // the panel's children before TearDown deletes the panel.
  QDialog dialog(panel_);
  dialog.setWindowModality(Qt::ApplicationModal);
  auto* button = new QWidget(&dialog);
  button->setFocusPolicy(Qt::StrongFocus);
  // Shown instead of executed, so the dialog blocks other windows while the test carries on
  // without a nested event loop.
  dialog.show();
  button->setFocus();
  QTest::keyClick(button, Qt::Key_X);
  EXPECT_TRUE(host_.postedKeys.empty());
}

}  // namespace

namespace {

// A locale and the file expected for it; an empty name marks a locale for which no file is built
// in.
struct LanguageCase {
  const char* locale;
  const char* file;  // below ":/Strings/translations/qmfiles/", empty: none
};

class Translations : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(Translations, LocaleChoosesTheBuiltInFile) {
  const LanguageCase& c = GetParam();
  const QString file = QXADMQtManager::detail::TranslationFile(QLocale(c.locale));
  if (*c.file == '\0') {
    EXPECT_TRUE(file.isEmpty());
    return;
  }
  EXPECT_EQ(file, QStringLiteral(":/Strings/translations/qmfiles/") + c.file);
#ifdef QXADM_HAVE_TRANSLATIONS
  // Loading needs the files compiled into the program. Without them the test still checks which
  // name is chosen.
  QTranslator translator;
  EXPECT_TRUE(translator.load(file, QString(), QString(), QString()));
#endif
}

// The rows cover the exceptions in particular: both kinds of Portuguese share one file, and of the
// Chinese locales only zh_TW gets the traditional file, while zh_HK shares the one of zh_CN.
INSTANTIATE_TEST_SUITE_P(Languages, Translations,
                         ::testing::Values(LanguageCase{"de_DE", "qtbase_de.qm"}, LanguageCase{"pt_BR", "qt_pt.qm"},
                                           LanguageCase{"pt_PT", "qt_pt.qm"}, LanguageCase{"zh_TW", "qt_zh_TW.qm"},
                                           LanguageCase{"zh_HK", "qt_zh_CN.qm"}, LanguageCase{"zh_CN", "qt_zh_CN.qm"},
                                           LanguageCase{"ja_JP", "qtbase_ja.qm"}, LanguageCase{"en_US", ""},
                                           LanguageCase{"nl_NL", ""}));

class PlatformPluginPath : public ::testing::Test {
 protected:
  // Static because the callback below is a plain function pointer and its lambda cannot capture
  // the fixture. The value survives from one test to the next, so each test sets it before use.
  static std::u16string& Folder() {
    static std::u16string folder;
    return folder;
  }
  void SetUp() override {
    host_.iface.GetPluginsFolder = [](void*, char16_t* text, int32_t size, int32_t* length) -> int32_t {
      const std::u16string& f = Folder();
      *length = static_cast<int32_t>(f.size());
      // A folder as long as the buffer already counts as too long. Nothing is copied then, and the
      // caller has to compare the reported length with its size. No terminator is written in
      // either case; the length marks the end.
      if (static_cast<int32_t>(f.size()) >= size) return 0;  // the length tells it did not fit
      std::copy(f.begin(), f.end(), text);
      return 0;
    };
    scope_ = std::make_unique<qtm_test::HostScope>(host_);
  }
  qtm_test::HostDouble host_;
  std::unique_ptr<qtm_test::HostScope> scope_;
};

TEST_F(PlatformPluginPath, FolderBelowTheHostsPlugins) {
  Folder() = u"/opt/host/Plug-ins";
  char buffer[256];
  ASSERT_TRUE(QXADMQtManager::detail::FindPlatformPluginPath(buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "/opt/host/Plug-ins/VelmoraLIVE/UI/QD13");
  // The application still starts with it.
  QtManager::IncreaseDialogCount();
  EXPECT_NE(QCoreApplication::instance(), nullptr);
  QtManager::DecreaseDialogCount();
}

TEST_F(PlatformPluginPath, LongFolderGivesNoArgument) {
  Folder() = std::u16string(256, u'a');
  char buffer[256];
  EXPECT_FALSE(QXADMQtManager::detail::FindPlatformPluginPath(buffer, sizeof buffer));
  Folder() = std::u16string(250, u'a');  // fits, the appended parts are cut to the buffer
  ASSERT_TRUE(QXADMQtManager::detail::FindPlatformPluginPath(buffer, sizeof buffer));
  // The folder's 250 characters leave room for 5 of the appended part, which gives 255 plus the
  // terminator in a buffer of 256.
  EXPECT_EQ(std::strlen(buffer), 255u);
}

TEST(PlatformPluginPathWithoutHost, NoHostNoFolder) {
  char buffer[256];
  EXPECT_FALSE(QXADMQtManager::detail::FindPlatformPluginPath(buffer, sizeof buffer));
}

}  // namespace

// Without a session's runtime folder the application gets a private one of this user's, and a
// start of the application prints nothing of Qt's own on standard error (no fallback folder, no
// deprecated variables). Run in a child process, whose environment and standard error are its own.
TEST(SharedApplicationStart, PrintsNoQtWarningsWithoutARuntimeFolder) {
  // The child inherits the state of this process. It must not inherit an application, or its
  // increase below would not start one and there would be nothing to observe.
  qtm_test::CloseAllDialogs();
  // The process number keeps test runs that go on at the same time out of each other's folder.
  const std::string dir = std::string(QX_TEST_TMP_DIR) + "/runtime_" + std::to_string(::getpid());
  ASSERT_EQ(std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);
  const std::string errors = dir + "/stderr.txt";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", dir.c_str(), 1);
    // The child reports through its exit code, as failed expectations recorded there would not
    // reach the parent: 3 for a failed redirection, 4 for a failed check, 0 for success.
    if (std::freopen(errors.c_str(), "w", stderr) == nullptr) ::_exit(3);
    QtManager::IncreaseDialogCount();
    const bool started = QCoreApplication::instance() != nullptr;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const bool own = runtime != nullptr && std::string(runtime) == dir + "/quor-runtime-" + std::to_string(::getuid());
    QtManager::DecreaseDialogCount();
    // _exit does not flush the C streams, so anything still buffered would be missing from the
    // file that the parent reads.
    std::fflush(stderr);
    ::_exit(started && own ? 0 : 4);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Also notices a child that died from a signal, for which the exit status would have no meaning.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream in(errors);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("QT_DEVICE_PIXEL_RATIO"), std::string::npos) << text;
  EXPECT_EQ(text.find("XDG_RUNTIME_DIR"), std::string::npos) << text;
  struct stat st;
  // lstat does not follow links, so the checks below apply to the entry itself and not to a folder
  // it might point to.
  ASSERT_EQ(::lstat((dir + "/quor-runtime-" + std::to_string(::getuid())).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Exactly the owner's three rights and none for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A link or another file in the folder's place is not taken: the variable stays unset.
TEST(SharedApplicationStart, RuntimeFolderRefusesALinkInItsPlace) {
  const std::string dir = std::string(QX_TEST_TMP_DIR) + "/runtime_link_" + std::to_string(::getpid());
  ASSERT_EQ(std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "/elsewhere'").c_str()), 0);
  const std::string place = dir + "/quor-runtime-" + std::to_string(::getuid());
  // The link leads to an existing folder, so a check that follows links would accept it. Only
  // looking at the entry itself can lead to the refusal.
  ASSERT_EQ(::symlink((dir + "/elsewhere").c_str(), place.c_str()), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", dir.c_str(), 1);
    // The variable is read after the call has returned, so a value set in spite of the refusal
    // would be noticed.
    const bool refused = !QXADMQtManager::detail::EnsureRuntimeFolder() && std::getenv("XDG_RUNTIME_DIR") == nullptr;
    ::_exit(refused ? 0 : 4);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

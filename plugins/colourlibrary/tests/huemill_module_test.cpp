// The colour library module started by the host without the kernel plug-in and without user
// interaction: no alert, every look-up answered by the host's own procedure, "QD Ink Books UI"
// published and its menu items present; and the host preference adapter over the real
// preferences plug-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include "AIInkBooksPlugin.h"
#include "QXADMQtManager/QWinWidget.h"
#include "QXADMQtManager/QtManager.h"
#include "AIPreferences.h"
#include "InkBooksUISuite.h"
#include "QDPreferencesSuite.h"
#include "qxhost/host.h"
#include "zrw_suites.h"

// The plug-in runs the shared Qt application (offscreen): Qt's own start-up allocations are
// known leaks.
extern "C" const char* __lsan_default_options() { return "suppressions=lsan-qt.supp"; }

namespace {

qxhost::Host& host() { return qxhost::Host::instance(); }

// The plug-in's state lives in the module the host loaded, never in this process's copy.
TEST(HuemillPlugin, NoLookupInstalledOutsideTheHost) { EXPECT_EQ(SavedHostBookColorProc(), nullptr); }

class HuemillModule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The plug-in starts Qt: without a display it draws offscreen.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // One folder per process: ctest runs the tests of this suite in parallel processes.
    folder = std::string(QX_TEST_TMP_DIR) + "/huemill_module_" + std::to_string(::getpid());
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder + "/VelmoraLIVE/Huemill.plugin");
    qxhost::HostSettings s;
    s.folders[kAIPreferencesFolderType] = folder;
    s.folders[24] = folder;
    host().configure(s);
    std::string err;
    ASSERT_TRUE(host().loadPlugin(QX_SETWELL_MODULE, err)) << err;
    ASSERT_TRUE(host().loadPlugin(QX_HUEMILL_MODULE, err)) << err;
    ASSERT_TRUE(host().startApplication().empty());
  }
  static void TearDownTestSuite() {
    host().shutdownApplication();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  static std::string folder;
};
std::string HuemillModule::folder;

TEST_F(HuemillModule, WithoutTheKernelEveryLookupGoesToTheHost) {
  // The host was started allowing no user interaction: the missing kernel is not announced by
  // an alert (road 1 shows it once to a user at the host, tests/e2e).
  const auto alerts = host().alerts();
  EXPECT_EQ(std::count_if(alerts.begin(), alerts.end(),
                          [](const std::string& a) { return a.find("No QuorKernel plugin") != std::string::npos; }),
            0);
  auto* libs = static_cast<const AISwatchLibrariesSuite*>(host().findSuite(kAISwatchLibrariesSuite, 6));
  ASSERT_NE(libs, nullptr);
  for (const char* name : {"Alpha Coated 100", "", "Nope 999"}) {
    AICustomColor c{};
    c.kind = 77;
    EXPECT_FALSE(libs->FindStandardBookColor(ai::UnicodeString(name), &c)) << name;
    EXPECT_EQ(c.kind, 77) << name;  // the host's procedure leaves the record alone
  }
}

TEST_F(HuemillModule, TheInkBooksSuiteAndTheMenu) {
  auto* ui = static_cast<const QDInkBooksUISuite*>(host().findSuite(kQDInkBooksUISuite, kQDInkBooksUISuiteVersion));
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(ui->ReplaceInk(nullptr, 0), kNoErr);
  const char* none[] = {nullptr};
  EXPECT_EQ(ui->ReplaceInk(none, 1), kNoErr);
  EXPECT_EQ(ui->AddColorFromLibrary(), kNoErr);
  EXPECT_TRUE(host().chooseMenuItem("Add Color from Library..._QD"));
  EXPECT_TRUE(host().chooseMenuItem("Replace Color..._QD"));
}

// While a dialog of the plug-in runs (the user may interact), its parent is the host's window
// wrapped for Qt in the host's look, and the thread's other windows are disabled; afterwards
// exactly those are enabled again.
TEST_F(HuemillModule, DialogsRunOnTheHostWindowWithTheOtherWindowsDisabled) {
  auto* ui = static_cast<const QDInkBooksUISuite*>(host().findSuite(kQDInkBooksUISuite, kQDInkBooksUISuiteVersion));
  auto* interaction =
      static_cast<ASUserInteractionSuite*>(const_cast<void*>(host().findSuite(kASUserInteractionSuite, 4)));
  ASSERT_NE(ui, nullptr);
  ASSERT_NE(interaction, nullptr);
  ASSERT_NE(qApp, nullptr) << "the started plug-in holds the shared Qt application";
  const ASInt32 level = interaction->GetInteractionAllowed();
  ASSERT_EQ(interaction->SetInteractionAllowed(1), kNoErr);
  QWidget palette, alreadyOff;
  palette.show();
  alreadyOff.setEnabled(false);
  alreadyOff.show();
  struct Seen {
    int dialogs = 0;
    QWidget* parent = nullptr;
    bool wrapped = false, hostLook = false, paletteEnabled = true, offEnabled = true, dialogEnabled = false;
  };
  auto run = [&](auto open) {
    Seen seen;
    QTimer poll;
    int ticks = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dialog) {
        if (++ticks > 500) poll.stop();  // no dialog came: nothing to close
        return;
      }
      ++seen.dialogs;
      seen.parent = dialog->parentWidget();
      seen.wrapped = qobject_cast<QWinWidget*>(seen.parent) != nullptr;
      seen.hostLook = QXADMQtManager::QtManager::IsDVAStyleAware(seen.parent);
      seen.paletteEnabled = palette.isEnabled();
      seen.offEnabled = alreadyOff.isEnabled();
      seen.dialogEnabled = dialog->isEnabled();
      poll.stop();
      dialog->reject();
    });
    poll.start(10);
    EXPECT_EQ(open(), kNoErr);
    return seen;
  };
  const Seen add = run([&] { return ui->AddColorFromLibrary(); });
  EXPECT_EQ(add.dialogs, 1);
  EXPECT_TRUE(add.wrapped);
  EXPECT_TRUE(add.hostLook);
  EXPECT_FALSE(add.paletteEnabled);
  EXPECT_FALSE(add.offEnabled);
  EXPECT_TRUE(add.dialogEnabled);
  EXPECT_TRUE(palette.isEnabled());
  EXPECT_FALSE(alreadyOff.isEnabled()) << "a window disabled before stays so";
  const char* names[] = {"Process Cyan"};
  const Seen replace = run([&] { return ui->ReplaceInk(names, 1); });
  EXPECT_EQ(replace.dialogs, 1);
  EXPECT_EQ(replace.parent, add.parent) << "one parent for the process";
  EXPECT_FALSE(replace.paletteEnabled);
  EXPECT_TRUE(replace.dialogEnabled);
  EXPECT_TRUE(palette.isEnabled());
  interaction->SetInteractionAllowed(level);
}

TEST_F(HuemillModule, ThePreferenceAdapterKeepsTypedValuesInTheSharedStore) {
  sQDPreferencesSuite = static_cast<QDPreferencesSuite*>(const_cast<void*>(host().findSuite(kQDPreferencesSuite, 1)));
  ASSERT_NE(sQDPreferencesSuite, nullptr);
  AIPreferences store("VelmoraLIVE/Color Book");
  Kelbar::GroupRef root = Kelbar::GroupRef::Adopt(store.GetRootGroup());
  EXPECT_TRUE(root->SetString("Book", "Alpha Coated"));
  EXPECT_EQ(root->GetString("Book"), "Alpha Coated");
  EXPECT_TRUE(root->SetInteger("Book", 3));
  EXPECT_EQ(root->GetString("Book"), "");
  EXPECT_EQ(root->GetInteger("Book"), 3);
  EXPECT_TRUE(root->SetWString("Wide", u"Gr\u00fcn"));
  EXPECT_EQ(root->GetWString("Wide"), u"Gr\u00fcn");
  EXPECT_TRUE(root->SetProtectedString("Hidden", u"not plain"));
  EXPECT_EQ(root->GetProtectedString("Hidden"), u"not plain");
  char raw[kQDPreferencesTextCapacity] = {};
  ASSERT_EQ(sQDPreferencesSuite->GetString("VelmoraLIVE/Color Book/Preferences", "Hidden/Data", raw), kNoErr);
  EXPECT_EQ(std::string(raw).find("not plain"), std::string::npos);
  // A key longer than 30 bytes is kept under its 31-byte form.
  const std::string longKey(40, 'k');
  EXPECT_TRUE(root->SetBoolean(longKey, true));
  EXPECT_TRUE(root->GetBoolean(longKey));
  ASInt32 type = 0;
  EXPECT_EQ(sQDPreferencesSuite->GetInteger("VelmoraLIVE/Color Book/Preferences",
                                            (Kelbar::Core::ShortenKey(longKey) + "/Type").c_str(), &type),
            kNoErr);
  EXPECT_EQ(type, 6);
  // A text the shared store cannot keep is refused and the value before it stays readable.
  EXPECT_TRUE(root->SetString("Long", "short"));
  EXPECT_FALSE(root->SetString("Long", std::string(300, 'x')));
  EXPECT_EQ(root->GetString("Long"), "short");
  EXPECT_FALSE(root->SetWString("Long", std::u16string(200, u'\u00e9')));  // 400 bytes of UTF-8
  EXPECT_EQ(root->GetString("Long"), "short");
  Kelbar::GroupRef sub = Kelbar::GroupRef::Adopt(root->CreateGroup("Dialog"));
  ASSERT_TRUE(sub);
  EXPECT_TRUE(sub->SetReal("x", 12.5));
  EXPECT_DOUBLE_EQ(sub->GetReal("x"), 12.5);
  Kelbar::GroupRef again = Kelbar::GroupRef::Adopt(root->GetGroup("Dialog"));
  ASSERT_TRUE(again);
  EXPECT_DOUBLE_EQ(again->GetReal("x"), 12.5);
  EXPECT_FALSE(root->GetGroup("Book"));
  EXPECT_FALSE(root->SetData("d", {1, 2}));
}

}  // namespace

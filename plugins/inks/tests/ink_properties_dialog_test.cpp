// The "Color Details" dialog over the document's inks, run offscreen and answered by the test.
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "InkPropDialog.h"
#include "OutsideSuites.h"
#include "QXADMQtManager/QtManager.h"
#include "ZRInkSuiteImp.h"
#include "ink_fixture.h"
#include "qxadm/qxadm_buttons.h"
#include "qxadm/qxadm_combobox.h"
#include "qxadm/qxadm_labels.h"
#if defined(QX_HOSTSIM) && defined(QX_KERNEL_MODULE) && defined(QX_SETWELL_MODULE)
#include "QuorCloudSync.h"
#include "cloud_server.h"
#endif

namespace {

// The dialog runs inside the ZR_InkPropDialog constructor, so a test queues its answer with Press
// first, then constructs the dialog, and reads the results from the closed but still living
// object.
class ColorDetails : public InkDocument {
 protected:
  void SetUp() override {
    InkDocument::SetUp();
    qxhost::HostSettings s;
    s.interactionLevel = 1;
    qxhost::Host::instance().configure(s);
    ZRW_AISuiteManager::Instance().Require(kASUserInteractionSuite);
    ZR_TInkSuiteImp::Fill(suite);
    // Paired with the loop in TearDown, which counts down to zero however many dialogs are still
    // counted when the test ends.
    QXADMQtManager::QtManager::IncreaseDialogCount();
  }
  void TearDown() override {
    while (QXADMQtManager::QtManager::DialogCount() > 0) QXADMQtManager::QtManager::DecreaseDialogCount();
    InkDocument::TearDown();
  }
  // For a process ink the name has to be one that ZRProcessIndex knows, because the index goes on
  // unchecked. The tests keep working on the returned ink of the document list; the local one is
  // gone once this returns.
  ZRBaseInk* Add(const char* name, bool spot) {
    ZRBaseInk t;
    t.SetName(name);
    t.SetColor(spot ? Spot(name) : ZRUnitProcessColor(ZRProcessIndex(name)));
    return DocumentInkList().AddInk(t, true, false);
  }
  // The handle picks the kind of row: Row("Gold") stands for the ink's main screening, Row("Gold",
  // 1) for its exceptional screening stored under 1.
  static InkUsageEntry Row(const char* name, ASInt32 handle = 0) {
    InkUsageEntry e{};
    e.kind = handle ? kZRUsageExceptionalScreening : kZRUsageMainScreening;
    std::snprintf(e.inkName, sizeof e.inkName, "%s", name);
    e.variantHandle = handle;
    return e;
  }
  // Must be called before the dialog is constructed: the click waits in the event queue until the
  // dialog's own event loop runs. The lambda copies ok because Press has returned by then.
  static void Press(bool ok) {
    QTimer::singleShot(0, [ok] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<ZR_InkPropDialog*>(w); d && d->isVisible())
          QTest::mouseClick(static_cast<QPushButton*>(ok ? d->OkButton() : d->CancelButton()), Qt::LeftButton);
    });
    // Keeps a dialog that missed its click from blocking the run: after three seconds the test
    // fails and the dialog is ended, so the constructor can return. When the dialog closed
    // normally, this finds nothing visible and does nothing.
    QTimer::singleShot(3000, [] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<ZR_InkPropDialog*>(w); d && d->isVisible()) {
          ADD_FAILURE() << "the dialog stayed open";
          d->EndDialog(1, false);
        }
    });
  }
  ZR_InkSuite suite{};
};

TEST_F(ColorDetails, AnInkAndOneOfItsScreeningsGiveTheNameAndMixedValues) {
  ZRBaseInk* gold = Add("Gold", true);
  // This screening shares the ruling of 120 with the ink's own and differs in the angle, so one
  // value below comes back as a number and the other as mixed.
  gold->SetExceptional(1, ZRExceptionalInk(120, 15, "", true));
  InkUsageEntry rows[2] = {Row("Gold"), Row("Gold", 1)};
  Press(true);
  ZR_InkPropDialog d(&suite, rows, 2);
  EXPECT_FALSE(d.Cancelled());
  // Two rows of one ink still count as a single name; two different inks give the "Multiple Colors
  // Selected" text instead.
  EXPECT_EQ(d.NameText(), "Gold");
  EXPECT_EQ(d.LibraryText(), "Spot Color");
  EXPECT_EQ(d.Angle(), -999.0f);  // the two screenings differ: kept as they are
  EXPECT_EQ(d.Ruling(), 120.0f);
  EXPECT_EQ(d.Type(), kZRInkNormal);
  EXPECT_TRUE(d.Types()->IsEnabled());
  EXPECT_EQ(d.Types()->NumberOfEntries(), 4);
}

TEST_F(ColorDetails, ProcessMetallicAndScreeningOnlySelections) {
  Add("Process Cyan", false);
  InkUsageEntry cyan[1] = {Row("Process Cyan")};
  Press(true);
  ZR_InkPropDialog process(&suite, cyan, 1);
  EXPECT_EQ(process.LibraryText(), "Process");
  EXPECT_EQ(process.Types()->NumberOfEntries(), 1);
  // Add sets only a name and a spot colour here, so the single type offered below, kZRInkOpaque,
  // is not something the test assigned.
  Add("VELMORA 871 C", true);
  Add("VELMORA 8003 C", true);
  InkUsageEntry metallic[2] = {Row("VELMORA 871 C"), Row("VELMORA 8003 C")};
  Press(true);
  ZR_InkPropDialog both(&suite, metallic, 2);
  EXPECT_EQ(both.NameText(), "Multiple Colors Selected");
  EXPECT_EQ(both.Types()->NumberOfEntries(), 1);
  EXPECT_EQ(both.Type(), kZRInkOpaque);
  InkUsageEntry mixed[2] = {Row("Process Cyan"), Row("VELMORA 871 C")};
  // Answered with Cancel; the texts gathered for the selection can still be read afterwards.
  Press(false);
  ZR_InkPropDialog cancelled(&suite, mixed, 2);
  EXPECT_TRUE(cancelled.Cancelled());
  EXPECT_EQ(cancelled.LibraryText(), "Process and Spot colors");
  ZRBaseInk* gold = Add("Gold", true);
  gold->SetExceptional(2, ZRExceptionalInk(85, 7.5f, "", true));
  // With only a screening row selected the type list is disabled, and the angle shown is the
  // screening's 7.5 rather than the ink's own.
  InkUsageEntry screening[1] = {Row("Gold", 2)};
  Press(true);
  ZR_InkPropDialog only(&suite, screening, 1);
  EXPECT_FALSE(only.Types()->IsEnabled());
  EXPECT_EQ(only.Angle(), 7.5f);
}

// The captions stand in a column as wide as the widest; the values fill the width up to the
// buttons, which are equally wide at the bottom right; the type caption is centred on the list.
TEST_F(ColorDetails, TheLayoutFollowsTheCaptionsAndButtons) {
  Add("Gold", true);
  InkUsageEntry rows[1] = {Row("Gold")};
  Press(true);
  ZR_InkPropDialog d(&suite, rows, 1);
  ASSERT_NE(d.NameLabel(), nullptr);
  int widest = 0;
  // These must be the captions the dialog shows. If the widest measures 70 pixels, the values have
  // to start between 80 and 100: a margin of 10, the caption, and a gap of at most 20.
  for (const char* caption : {"Color Name:", "Library:", "Color Type:"})
    widest = std::max(widest, d.NameLabel()->MeasureTextWidth(caption));
  EXPECT_GE(d.NameLabel()->GetLeft(), 10 + widest);
  EXPECT_LE(d.NameLabel()->GetLeft(), 10 + widest + 20);
  EXPECT_EQ(d.OkButton()->GetWidth(), d.CancelButton()->GetWidth());
  EXPECT_EQ(d.CancelButton()->GetRight(), ZR_InkPropDialog::kWidth - 10);
  EXPECT_EQ(d.NameLabel()->GetRight(), d.CancelButton()->GetLeft());
  EXPECT_EQ(d.Types()->GetRight(), d.CancelButton()->GetLeft());
  const int captionMiddle = d.TypeCaption()->GetTop() + d.TypeCaption()->GetHeight() / 2;
  const int listMiddle = d.Types()->GetTop() + d.Types()->GetHeight() / 2;
  // Halving the heights in whole numbers can shift either middle by half a pixel, hence the
  // tolerance of one.
  EXPECT_LE(std::abs(captionMiddle - listMiddle), 1);
}

// What the dialog gives back goes to the rows: a screening row changes that screening and leaves
// the ink's own screening as it was; an ink row changes the ink.
TEST_F(ColorDetails, TheResultsGoToTheScreeningOrTheInkOfEachRow) {
  ZRBaseInk* gold = Add("Gold", true);
  // Both inks start at 150, away from the 100 applied below, so a ruling that was wrongly changed
  // or wrongly left alone shows up.
  gold->SetRuling(150);
  gold->SetExceptional(1, ZRExceptionalInk(85, 7.5f, "", true));
  ZRBaseInk* silver = Add("Silver", true);
  silver->SetRuling(150);
  // The angle of -999 is the value the dialog reports for differing angles; only the ruling
  // carries a new number here.
  ZR_ApplyInkProperties(&suite, {Row("Gold", 1), Row("Silver")}, kZRInkNormal, 100, -999, "");
  EXPECT_EQ(gold->GetRuling(), 150.0f);
  ASSERT_NE(gold->Exceptional(1), nullptr);
  EXPECT_EQ(gold->Exceptional(1)->ruling, 100.0f);
  EXPECT_EQ(silver->GetRuling(), 100.0f);
}

// Ink names are shown in their translation of the ink-name table.
TEST_F(ColorDetails, TheNameIsShownInItsTranslation) {
  InkTranslations names("\"inkname.Gold\" : \"Or\"\n");
  Add("Gold", true);
  InkUsageEntry rows[1] = {Row("Gold")};
  Press(true);
  ZR_InkPropDialog d(&suite, rows, 1);
  ASSERT_NE(d.NameLabel(), nullptr);
  char shown[64] = {};
  d.NameLabel()->GetText(shown, sizeof shown, false);
  EXPECT_STREQ(shown, "Or");
  // Only the label is translated; NameText keeps the name under which the document knows the ink.
  EXPECT_EQ(d.NameText(), "Gold");
}

#if defined(QX_HOSTSIM) && defined(QX_KERNEL_MODULE) && defined(QX_SETWELL_MODULE)
// The library of an ink whose name a book holds is that book's display name, from the kernel's
// ink books (synchronised from the loopback colour-standards service); an ink of no book keeps
// its kind.
TEST_F(ColorDetails, AnInkOfAnInstalledBookShowsTheBooksName) {
  namespace fs = std::filesystem;
  // mkdtemp creates just the last folder of its path, so the parent has to exist. It also writes
  // the final name into the buffer, which is why the template is a modifiable string.
  fs::create_directories(QX_TEST_TMP_DIR);
  std::string t = std::string(QX_TEST_TMP_DIR) + "/detailsXXXXXX";
  const std::string folder = ::mkdtemp(t.data());
  const std::string common = folder + "/common";
  const std::string root = VelmoraLive::CmsDataFolder(common);
  fs::create_directories(fs::path(root).parent_path());
  fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
  fs::create_directories(root + "/w/idb");
  fs::create_directories(folder + "/plug-ins");
  qxtest::CloudServer server;
  std::string error;
  ASSERT_TRUE(server.Start(folder + "/service", ::qx_test::Join(QX_TESTDATA_DIR, "/cloud"), &error)) << error;
  ASSERT_TRUE(server.Configure(
      "{\"users\": {\"tester\": {\"password\": \"secret\"}}, \"libraries\": [{\"id\": \"a1\", \"name\": "
      "\"Alpha Coated\", \"revision\": 5, \"status\": 1, \"file\": \"alpha.cxf\"}], \"faults\": []}"));
  // The synchronisation runs as a separate process and leaves its books under the common folder,
  // where the host of this test picks them up. The quotes keep paths with spaces in one piece.
  const std::string sync = "QX_CLOUD_PASSWORD=secret '" + std::string(QX_HOSTSIM) + "' cloud-sync --server '" +
                           server.baseUrl() + "' --user tester --ca-file '" + server.caFile() +
                           "' --common-documents '" + common + "' --plugin '" + QX_SETWELL_MODULE + "' --plugin '" +
                           QX_KERNEL_MODULE + "' >/dev/null 2>&1";
  const int status = std::system(sync.c_str());
  // The exit code is meaningful only if the process ended normally, so that is checked first.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  ::setenv("QX_COMMON_DOCUMENTS", common.c_str(), 1);
  qxhost::Host& host = qxhost::Host::instance();
  qxhost::HostSettings s;
  s.interactionLevel = 1;
  // Preferences and plug-in folders all lie in the temporary folder, so the test neither reads nor
  // changes a real installation.
  s.folders[kAIPreferencesFolderType] = folder;
  s.folders[kAIPluginDataFolderType] = folder + "/plug-ins";
  s.folders[kAIPluginsFolderType] = folder + "/plug-ins";
  host.configure(s);
  ASSERT_TRUE(host.loadPlugin(QX_SETWELL_MODULE, error)) << error;
  ASSERT_TRUE(host.loadPlugin(QX_KERNEL_MODULE, error)) << error;
  ASSERT_TRUE(host.startApplication().empty());
  ReleaseInkBookSuite();  // asked again, now that the kernel publishes the ink books
  {
    Add("Alpha Coated 100", true);
    Add("Gold", true);
    InkUsageEntry book[1] = {Row("Alpha Coated 100")};
    Press(true);
    ZR_InkPropDialog fromBook(&suite, book, 1);
    EXPECT_EQ(fromBook.LibraryText(), "Alpha Coated");
    InkUsageEntry none[1] = {Row("Gold")};
    Press(true);
    ZR_InkPropDialog plain(&suite, none, 1);
    EXPECT_EQ(plain.LibraryText(), "Spot Color");
    // A book ink next to a plain spot ink: neither library name fits both, so the general kind is
    // shown.
    InkUsageEntry both[2] = {Row("Alpha Coated 100"), Row("Gold")};
    Press(true);
    ZR_InkPropDialog mixed(&suite, both, 2);
    EXPECT_EQ(mixed.LibraryText(), "Spot Color") << "two libraries without a process ink";
  }
  // The dialogs are already destroyed by the end of the block above. The suite is released before
  // the plug-in that publishes it is unloaded.
  ReleaseInkBookSuite();
  host.unloadPlugins();
  ::unsetenv("QX_COMMON_DOCUMENTS");
  // The service works inside the temporary folder, so it stops before the folder is deleted. The
  // error code keeps a failed deletion from throwing.
  server.Stop();
  std::error_code ec;
  fs::remove_all(folder, ec);
}
#endif

}  // namespace

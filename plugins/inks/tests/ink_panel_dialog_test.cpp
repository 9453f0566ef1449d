// The ink manager panel "VelmoraLIVE Color Manager" over the document's ink list, rendered
// offscreen and checked against a reference picture; its fly-out menu, buttons and the order
// commands reached through the menu. The document, the panel and its fly-out menu are the host
// runtime's: the tests show, resize and pick from the panel as the user does in the host.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "ConvertToDialog.h"
#include "InkBooksUISuite.h"
#include "InkPropDialog.h"
#include "InksDialog.h"
#include "QXADMQtManager/QtManager.h"
#include "ZRInkSuiteImp.h"
#include "host_services.h"
#include "ink_fixture.h"
#include "qxadm/qxadm_buttons.h"
#include "zrw_suites.h"

namespace {

// The panel's identifier in the host.
const char* const kPanelId = "VelmoraLIVE Color Manager";

// The host's record of the panel: title, size, shown state and fly-out menu.
qxhost::Host::PanelInfo HostPanel() {
  for (auto& p : qxhost::Host::instance().panels())
    if (p.id == kPanelId) return p;
  ADD_FAILURE() << "the host has no panel " << kPanelId;
  return {};
}

double MeanDifference(const QImage& a, const QImage& b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  return sum / (3.0 * a.width() * a.height());
}

using Names = std::vector<std::string>;

class InkPanel : public InkDocument {
 protected:
  void SetUp() override {
    InkDocument::SetUp();
    qxhost::HostSettings settings;
    settings.interactionLevel = 1;
    qxhost::Host::instance().configure(settings);
    ZRW_AISuiteManager::Instance().Require(kASUserInteractionSuite);
    ZR_TInkSuiteImp::Fill(suite);
    suite.SetDefaultCMYKPositions(0, 0, 1, 2, 3);
    // The Qt widget manager gets the host's services as in hostsim: its colours come from the
    // host's theme.
    QXADMHostServices::Install();
    QXADMQtManager::QtManager::IncreaseDialogCount();
  }
  void TearDown() override {
    delete panel;
    panel = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (auto& p : qxhost::Host::instance().panels()) EXPECT_NE(p.id, kPanelId) << "the panel left the host";
    while (QXADMQtManager::QtManager::DialogCount() > 0) QXADMQtManager::QtManager::DecreaseDialogCount();
    suite.SetDefaultCMYKPositions(0, 0, 1, 2, 3);
    InkDocument::TearDown();
  }
  // One filled path per ink: a process ink as its pure CMYK colour, any other name as a spot
  // colour of the document. The panel's update scans this art into the document ink list.
  void Inks(std::initializer_list<const char*> names) {
    for (const char* n : names) {
      int p = ZRProcessIndex(n);
      AIColor fill = p >= 0 ? Cmyk(p == 0, p == 1, p == 2, p == 3) : Spot(n);
      Path(nullptr, &fill, nullptr);
    }
  }
  // The panel as the plug-in makes it: created and completed; then the user sizes and shows
  // it in the host.
  void Open(int width = 330, int height = 180) {
    panel = new InksDialog(&suite);
    ASSERT_NE(panel->GetPanel(), nullptr) << "the host made the panel";
    panel->CompletePanel();
    ASSERT_TRUE(qxhost::Host::instance().resizePanel(kPanelId, width, height));
    ASSERT_TRUE(qxhost::Host::instance().showPanel(kPanelId, true));
    panel->OnInksUpdated();  // what the "QD Inks Updated" notifier does
    panel->show();
    QCoreApplication::processEvents();
  }
  std::vector<std::string> Rows() {
    std::vector<std::string> names;
    for (int i = 0; i < panel->Palette()->List()->NumberOfEntries(); ++i) {
      char name[kZRInkNameBytes];
      panel->Palette()->GetInkNameAt(i, name);
      names.emplace_back(name);
    }
    return names;
  }
  std::vector<std::string> MenuTexts() {
    std::vector<std::string> t;
    for (const auto& i : HostPanel().menu) t.push_back(i.text);
    return t;
  }
  bool MenuEnabled(const char* text) {
    for (const auto& i : HostPanel().menu)
      if (i.text == text) return i.enabled;
    ADD_FAILURE() << "no entry " << text;
    return false;
  }
  void Choose(const char* text) {
    if (!qxhost::Host::instance().choosePanelMenuItem(kPanelId, text)) {
      ADD_FAILURE() << "no enabled entry " << text;
      return;
    }
    panel->OnInksUpdated();
  }
  void Select(std::initializer_list<const char*> names) {
    ZR_InkList* list = panel->Palette()->List();
    list->DeselectAll();
    const Names rows = Rows();
    for (const char* n : names)
      for (size_t r = 0; r < rows.size(); ++r)
        if (rows[r] == n) list->GetEntry(static_cast<int>(r))->Select(true);
    panel->OnSelectionChanged();
  }
  ZR_InkSuite suite{};
  InksDialog* panel = nullptr;
};

TEST_F(InkPanel, ListsTheUsedInksAndMatchesTheReferencePicture) {
  Inks({"Process Cyan", "Process Magenta", "Gold", "Process Black"});
  Open();
  EXPECT_EQ(HostPanel().title, "VelmoraLIVE Color Manager");
  EXPECT_TRUE(HostPanel().shown);
  // The scan puts the process inks first.
  EXPECT_EQ(Rows(), (Names{"Process Cyan", "Process Magenta", "Process Black", "Gold"}));
  char counter[64] = {};
  panel->counter->GetText(counter, sizeof counter, true);
  EXPECT_STREQ(counter, "Base Colors: 4");
  EXPECT_EQ(MenuTexts(), (Names{"Color Details...", "-", "Convert Color to...", "Convert Color to CMYK",
                                "Convert all Spot Colors to CMYK", "-", "Update Color List", "-", "Reverse Color Order",
                                "Save CMYK Color Order as Default", "Restore Default CMYK Order", "Sort Light To Dark",
                                "Sort Dark To Light"}));
  EXPECT_TRUE(MenuEnabled("Convert all Spot Colors to CMYK"));  // Gold is a spot colour
  // Four columns: number and swatch fixed at 41 pixels, then name, type and library.
  ZR_InkList* list = panel->Palette()->List();
  ASSERT_EQ(list->GetColumnCount(), 4);
  EXPECT_TRUE(list->IsFixedColumn(0));
  EXPECT_EQ(list->StopX(0), 41);

  const QImage full = panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(full.isNull());
  QDir().mkpath(QX_TEST_TMP_DIR);
  ASSERT_TRUE(full.save(QString::fromUtf8(::qx_test::Join(QX_TEST_TMP_DIR, "/ink_panel.png"))));
  // The swatch of the second row (magenta) is magenta: the row's swatch colour went through
  // the host's colour conversion.
  const int rowHeight = list->visualItemRect(list->item(1)).height();
  const QPoint swatch =
      list->viewport()->mapTo(panel, list->visualItemRect(list->item(1)).topLeft()) + QPoint(28, rowHeight / 2);
  const QColor m = full.pixelColor(swatch);
  EXPECT_GT(m.red(), 150);
  EXPECT_LT(m.green(), 100);
  EXPECT_GT(m.blue(), 80);
  const QString reference = QString::fromUtf8(::qx_test::Join(INKS_REFERENCE_DIR, "/ink_panel.png"));
  if (std::getenv("INKS_WRITE_REFERENCE") != nullptr) {
    QDir().mkpath(INKS_REFERENCE_DIR);
    ASSERT_TRUE(full.save(reference, "PNG", 9));
  }
  QImage expected(reference);
  ASSERT_FALSE(expected.isNull()) << "missing reference " << reference.toStdString();
  expected = expected.convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(expected.size(), full.size());
  // Text rendering differs a little between font versions; the look itself must not.
  EXPECT_LT(MeanDifference(full, expected), 3.0);
}

// In the host runtime the manager's theme listener registers with the host; the host's
// brightness reaches the shown panel's palette, also after the plug-ins were unloaded (the
// manager is a library the plug-ins link, registered for the life of the process).
TEST_F(InkPanel, FollowsTheHostsInterfaceBrightness) {
  qxhost::Host& host = qxhost::Host::instance();
  auto listeners = [&host] {
    int n = 0;
    for (const auto& p : host.plugins()) n += p.name == "Vorn UI Theme Listener" && p.started;
    return n;
  };
  EXPECT_EQ(listeners(), 1);
  Inks({"Gold"});
  Open();
  auto window = [this] { return panel->palette().color(QPalette::Window).name().toStdString(); };
  EXPECT_EQ(window(), "#d5d5d5");
  host.setUIBrightness(0.5);
  EXPECT_EQ(window(), "#535353");
  EXPECT_TRUE(QXADMQtManager::QtManager::IsInDarkMode(panel));
  host.unloadPlugins();
  EXPECT_EQ(listeners(), 1);
  host.setUIBrightness(1.0);
  EXPECT_EQ(window(), "#d5d5d5");
  EXPECT_FALSE(QXADMQtManager::QtManager::IsInDarkMode(panel));
}

TEST_F(InkPanel, ButtonsAndEntriesFollowTheSelection) {
  Inks({"Process Cyan", "Gold", "Silver"});
  Open();
  EXPECT_FALSE(panel->selectArt->IsEnabled());
  EXPECT_TRUE(panel->convertOther->IsEnabled()) << "a row is enough";
  EXPECT_FALSE(panel->convertCMYK->IsEnabled());
  EXPECT_FALSE(MenuEnabled("Color Details..."));
  Select({"Process Cyan"});
  EXPECT_TRUE(panel->selectArt->IsEnabled());
  EXPECT_FALSE(panel->convertCMYK->IsEnabled()) << "no spot colour selected";
  EXPECT_TRUE(MenuEnabled("Color Details..."));
  Select({"Process Cyan", "Silver"});
  EXPECT_TRUE(panel->convertCMYK->IsEnabled());
  EXPECT_TRUE(MenuEnabled("Convert Color to CMYK"));
  // An update keeps the selection by name; a vanished ink is not selected again.
  panel->OnInksWillUpdate();
  EXPECT_EQ(panel->Palette()->List()->NumberOfEntries(), 0);
  DocumentInkList().Find("Silver")->SetInUse(false);
  panel->OnInksUpdated();                              // as after a scan that no longer finds Silver
  EXPECT_EQ(Rows(), (Names{"Process Cyan", "Gold"}));  // Silver is gone
  EXPECT_EQ(panel->Palette()->CountSelected(), 1);
  char name[kZRInkNameBytes];
  panel->Palette()->GetSelectedInkName(0, name);
  EXPECT_STREQ(name, "Process Cyan");
  EXPECT_FALSE(panel->convertCMYK->IsEnabled());
  // The buttons under their panel names: one process ink selected selects art, converts to
  // another colour (the list has rows), not to CMYK (no spot ink selected).
  ASSERT_EQ(panel->ConvertCMYKButton(), panel->convertCMYK);
  ASSERT_EQ(panel->ConvertOtherButton(), panel->convertOther);
  ASSERT_EQ(panel->SelectArtButton(), panel->selectArt);
  EXPECT_TRUE(panel->SelectArtButton()->IsEnabled());
  EXPECT_TRUE(panel->ConvertOtherButton()->IsEnabled());
  EXPECT_FALSE(panel->ConvertCMYKButton()->IsEnabled());
  // "Update Color List" disables itself and the refresh button.
  Choose("Update Color List");
  ASSERT_EQ(panel->RefreshInksButton(), panel->refreshInks);
  EXPECT_FALSE(panel->RefreshInksButton()->IsEnabled());
  EXPECT_FALSE(MenuEnabled("Update Color List"));
}

TEST_F(InkPanel, OrderCommandsFromTheMenuReorderTheDocumentsInks) {
  Inks({"Gold", "Process Black", "Silver", "Process Cyan"});
  Open();
  const Names scanned = Rows();
  ASSERT_EQ(scanned.size(), 4u);
  Choose("Reverse Color Order");
  EXPECT_EQ(Rows(), Names(scanned.rbegin(), scanned.rend()));
  // Nothing stored: cyan, then black, at the top; the other inks keep their order.
  Names expected{"Process Cyan", "Process Black"};
  for (auto it = scanned.rbegin(); it != scanned.rend(); ++it)
    if (it->rfind("Process ", 0) != 0) expected.push_back(*it);
  Choose("Restore Default CMYK Order");
  EXPECT_EQ(Rows(), expected);
  Choose("Sort Dark To Light");
  EXPECT_EQ(Rows().front(), "Process Black");
  Choose("Sort Light To Dark");
  EXPECT_EQ(Rows().back(), "Process Black");
  // Save remembers where the process inks stand: behind one other ink here.
  Choose("Reverse Color Order");
  const Names before = Rows();
  Choose("Save CMYK Color Order as Default");
  EXPECT_EQ(Rows(), before);
  ASInt32 block = 0, c = 0, m = 0, y = 0, k = 0;
  suite.GetDefaultCMYKPositions(&block, &c, &m, &y, &k);
  EXPECT_EQ(block != 0, before.front() != "Process Black" && before.front() != "Process Cyan");
}

// Presses OK in the first visible dialog of that type once it runs; counts the dialogs seen.
template <class Dialog>
void PressOkWhenShown(int* seen) {
  QTimer::singleShot(0, [seen] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = dynamic_cast<Dialog*>(w); d && d->isVisible()) {
        ++*seen;
        QTest::mouseClick(static_cast<QPushButton*>(d->OkButton()), Qt::LeftButton);
      }
  });
  QTimer::singleShot(3000, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = dynamic_cast<Dialog*>(w); d && d->isVisible()) {
        ADD_FAILURE() << "the dialog stayed open";
        d->EndDialog(1, false);
      }
  });
}

TEST_F(InkPanel, ThePanelOpensTheColorDetailsAndConvertToDialogs) {
  Inks({"Gold", "Silver"});
  Open();
  Select({"Gold"});
  int details = 0;
  PressOkWhenShown<ZR_InkPropDialog>(&details);
  Choose("Color Details...");
  EXPECT_EQ(details, 1);
  EXPECT_EQ(DocumentInkList().Find("Gold")->GetType(), kZRInkNormal);  // confirmed unchanged
  // "Convert To Other" with Gold selected offers Silver; OK converts the art and the update
  // leaves Silver alone in the list.
  Select({"Gold"});
  int converts = 0;
  PressOkWhenShown<ConvertToDialog>(&converts);
  QTest::mouseClick(static_cast<QToolButton*>(panel->convertOther), Qt::LeftButton);
  EXPECT_EQ(converts, 1);
  EXPECT_FALSE(panel->refreshInks->IsEnabled()) << "the list was brought up to date";
  suite.UpdateInkList(nullptr, false, false);
  panel->OnInksUpdated();
  EXPECT_EQ(Rows(), (Names{"Silver"}));
  char counter[64] = {};
  panel->counter->GetText(counter, sizeof counter, true);
  EXPECT_STREQ(counter, "Base Colors: 1");
}

// "Convert Color to..." looks for the colour library's "QD Ink Books UI" at the panel's first use
// only: a colour library that arrives later is not used by that panel, a new panel finds it.
TEST_F(InkPanel, TheColourLibrarysReplaceDialogIsLookedForAtTheFirstUseOnly) {
  Inks({"Gold", "Silver", "Copper"});
  Open();
  Select({"Gold"});
  int converts = 0;
  PressOkWhenShown<ConvertToDialog>(&converts);
  Choose("Convert Color to...");
  EXPECT_EQ(converts, 1) << "no colour library: the ink manager's own dialog";
  static std::vector<std::string> asked;
  static ASInt32 mode = -1;
  static QDInkBooksUISuite books{};
  asked.clear();
  books.ReplaceInk = [](const char* const* names, ASInt32 m) -> ASErr {
    for (; names && *names; ++names) asked.emplace_back(*names);
    mode = m;
    return kNoErr;
  };
  const void* suites = nullptr;
  qxhost::Host::instance().basicSuite()->AcquireSuite(kSPSuitesSuite, 2, &suites);
  ASSERT_NE(suites, nullptr);
  static_cast<const SPSuitesSuite*>(suites)->AddSuite(nullptr, nullptr, kQDInkBooksUISuite, kQDInkBooksUISuiteVersion,
                                                      1, &books, nullptr);
  suite.UpdateInkList(nullptr, false, false);
  panel->OnInksUpdated();
  Select({"Silver"});
  PressOkWhenShown<ConvertToDialog>(&converts);
  Choose("Convert Color to...");
  EXPECT_EQ(converts, 2) << "the panel did not look again";
  EXPECT_TRUE(asked.empty());
  // A new panel looks at its first use and finds the colour library.
  delete panel;
  panel = nullptr;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  Open();
  Select({"Copper"});
  Choose("Convert Color to...");
  EXPECT_EQ(asked, (Names{"Copper"}));
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(converts, 2);
  books.ReplaceInk = nullptr;  // the suite stays with the host: later panels use their own dialog
}

// A double-click on a selected row opens the ink properties in the panel's list; a list that is
// not editable takes the double-click, offers it to nobody and opens nothing.
TEST_F(InkPanel, ADoubleClickOpensTheInkPropertiesOnlyInAnEditableList) {
  Inks({"Gold", "Silver"});
  Open();
  struct Offers : ZR_TCallback {
    void OnSelectionChanged() override {}
    bool OnListEvent(int) override {
      ++offered;
      return false;
    }
    int offered = 0;
  } offers;
  InkListPalette readOnly(panel, &suite, &offers, false);
  readOnly.Refresh();
  readOnly.List()->setGeometry(0, 0, 200, 120);
  ASSERT_GT(readOnly.List()->NumberOfEntries(), 0);
  readOnly.List()->GetEntry(0)->Select(true);
  EXPECT_FALSE(readOnly.List()->dragEnabled());
  for (bool editable : {true, false}) {
    SCOPED_TRACE(editable ? "editable" : "not editable");
    ZR_InkList* list = editable ? panel->Palette()->List() : readOnly.List();
    if (editable) Select({"Gold"});
    int details = 0;
    PressOkWhenShown<ZR_InkPropDialog>(&details);
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(list->visualItemRect(list->item(0)).center()),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &click);
    QCoreApplication::processEvents();
    EXPECT_TRUE(click.isAccepted());
    EXPECT_EQ(details, editable ? 1 : 0);
  }
  EXPECT_EQ(offers.offered, 0);
}

// The events a row leaves to its list: in an editable list a press is offered to the callback
// (kind 2) and opens nothing; a double-click is offered (kind 1000) and opens the properties
// unless the callback takes it; a list that is not editable consumes both without offering.
TEST_F(InkPanel, RowEventsAreOfferedToTheCallbackBeforeTheListActs) {
  Inks({"Gold", "Silver"});
  Open();
  struct Offers : ZR_TCallback {
    void OnSelectionChanged() override {}
    bool OnListEvent(int kind) override {
      kinds.push_back(kind);
      return take;
    }
    std::vector<int> kinds;
    bool take = false;
  } offers;
  InkListPalette editable(panel, &suite, &offers, true);
  editable.Refresh();
  ZR_InkList* list = editable.List();
  list->setGeometry(0, 0, 200, 120);
  ASSERT_GT(list->NumberOfEntries(), 0);
  const QPoint first = list->visualItemRect(list->item(0)).center();
  int details = 0;
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(first), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list->viewport(), &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(first), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(list->viewport(), &release);
  QCoreApplication::processEvents();
  EXPECT_EQ(offers.kinds, (std::vector<int>{2}));
  EXPECT_EQ(details, 0);

  offers.kinds.clear();
  list->GetEntry(0)->Select(true);
  PressOkWhenShown<ZR_InkPropDialog>(&details);
  QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(first), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list->viewport(), &click);
  QCoreApplication::processEvents();
  EXPECT_EQ(offers.kinds, (std::vector<int>{1000}));
  EXPECT_EQ(details, 1) << "declined by the callback: the list opens the properties";

  // Taken by the callback: nothing opens. The row handed over does not matter.
  offers.kinds.clear();
  offers.take = true;
  EXPECT_TRUE(list->OnEntryEvent(nullptr, 1000));
  EXPECT_TRUE(list->OnEntryEvent(nullptr, 2));
  EXPECT_EQ(offers.kinds, (std::vector<int>{1000, 2}));
  EXPECT_EQ(details, 1);
  // A press the callback takes never reaches the list box: the row under it is not selected.
  offers.kinds.clear();
  list->GetEntry(0)->Select(true);
  const QPoint second = list->visualItemRect(list->item(1)).center();
  QMouseEvent taken(QEvent::MouseButtonPress, QPointF(second), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list->viewport(), &taken);
  QCoreApplication::processEvents();
  EXPECT_EQ(offers.kinds, (std::vector<int>{2}));
  EXPECT_FALSE(list->GetEntry(1)->IsSelected());
  EXPECT_TRUE(list->GetEntry(0)->IsSelected());
  offers.take = false;
  EXPECT_FALSE(list->OnEntryEvent(nullptr, 2)) << "a declined press is left to the list";
  EXPECT_FALSE(list->OnEntryEvent(nullptr, 7)) << "other kinds are not the list's";

  // Not editable: consumed, offered to nobody.
  InkListPalette readOnly(panel, &suite, &offers, false);
  offers.kinds.clear();
  EXPECT_TRUE(readOnly.List()->OnEntryEvent(nullptr, 1000));
  EXPECT_TRUE(readOnly.List()->OnEntryEvent(nullptr, 2));
  EXPECT_TRUE(offers.kinds.empty());
  EXPECT_EQ(details, 1);
}

TEST_F(InkPanel, AClickSelectsARowAndShowingThePanelRescansTheDocument) {
  Inks({"Gold", "Process Cyan"});
  Open();
  ZR_InkList* list = panel->Palette()->List();
  const QRect second = list->visualItemRect(list->item(1));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
  QTest::qWait(400);  // the kit gathers the selection of a press for a short while
  EXPECT_EQ(panel->Palette()->CountSelected(), 1);
  EXPECT_TRUE(panel->selectArt->IsEnabled()) << "the list told the panel";
  // New art while the panel is hidden: showing it again brings the list up to date.
  AIColor silver = Spot("Silver");
  Path(nullptr, &silver, nullptr);
  suite.SetInkDatabaseUpToDate(0);
  ASSERT_TRUE(qxhost::Host::instance().showPanel(kPanelId, false));
  ASSERT_TRUE(qxhost::Host::instance().showPanel(kPanelId, true));
  panel->OnInksUpdated();
  const Names rows = Rows();
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Silver"), rows.end());
  EXPECT_EQ(rows.size(), 3u);
}

TEST_F(InkPanel, RowsMovedInTheListReorderTheDocumentsInks) {
  Inks({"Gold", "Silver", "Copper"});
  Open();
  const Names scanned = Rows();
  ZR_InkList* list = panel->Palette()->List();
  list->item(2)->setSelected(true);
  // As a drop leaves it: the third row above the first.
  QListWidgetItem* moved = list->takeItem(2);
  list->insertItem(0, moved);
  list->TakeShownOrder();
  panel->OnInksUpdated();
  EXPECT_EQ(Rows(), (Names{scanned[2], scanned[0], scanned[1]}));
  EXPECT_EQ(panel->Palette()->CountSelected(), 0) << "nothing was remembered before the drop's update";
  std::vector<std::string> order;
  DocumentInkList().Rewind();
  ZRBaseInk* ink = nullptr;
  while (DocumentInkList().Next(&ink))
    if (ink->IsInUse()) order.emplace_back(ink->GetName());
  EXPECT_EQ(order, Rows());
}

// Resizing keeps the proportions the user dragged the columns to; a column dragged below 5
// percent of the proportional width counts as 5 percent before the new width is shared out.
TEST_F(InkPanel, ResizedColumnsKeepTheUsersProportionsWithAFloor) {
  Inks({"Gold"});
  Open();
  InkListPalette* palette = panel->Palette();
  ZR_InkList* list = palette->List();
  palette->LayoutColumns({0, 0, 330, 100});
  ASSERT_EQ(list->GetColumnCount(), 4);
  // The user drags "Color Name" to 270 pixels, "Type" to 5 and "Library" to 14.
  list->SetStopX(1, 41 + 270);
  list->SetStopX(2, 41 + 275);
  list->SetStopX(3, 41 + 289);
  palette->LayoutColumns({0, 0, 430, 100});
  EXPECT_EQ(list->GetStop(0), 41 | qQXADM::kFixedColumnFlag);
  EXPECT_EQ(list->StopX(1), 392);
  EXPECT_EQ(list->StopX(2), 411);
  EXPECT_EQ(list->StopX(3), 430);
  EXPECT_FALSE(list->IsFixedColumn(3));
  // Proportions above the floor come back unchanged at the same width.
  list->SetStopX(1, 41 + 200);
  list->SetStopX(2, 41 + 300);
  palette->LayoutColumns({0, 0, 430, 100});
  EXPECT_EQ(list->StopX(1), 241);
  EXPECT_EQ(list->StopX(2), 341);
  EXPECT_EQ(list->StopX(3), 430);
}

// A stored layout that is not one fixed column and three proportional ones (here two fixed
// ones) is not carried over: the default weights 10, 5 and 7 share the width.
TEST_F(InkPanel, AStoredLayoutOfOtherColumnsFallsBackToTheDefaultWeights) {
  static const qQXADM::internal::PreferenceStore stored{
      [](const char* section, const char* key, char* buffer, int size) {
        if (std::string(section) != "VelmoraLIVE/InkManager/Palette" || std::string(key) != "Columns") return 1;
        std::snprintf(buffer, size_t(size), "1 330 5 %d %d 200 250 330", 20 | qQXADM::kFixedColumnFlag,
                      41 | qQXADM::kFixedColumnFlag);
        return 0;
      },
      nullptr};
  qQXADM::internal::SetPreferenceStore(&stored);
  Inks({"Gold"});
  Open();
  qQXADM::internal::SetPreferenceStore(nullptr);
  InkListPalette* palette = panel->Palette();
  ZR_InkList* list = palette->List();
  palette->LayoutColumns({0, 0, 430, 100});
  ASSERT_EQ(list->GetColumnCount(), 4);
  EXPECT_TRUE(list->IsFixedColumn(0));
  EXPECT_EQ(list->StopX(0), 41);
  // 389 pixels in the weights 10, 5, 7 give 177, 88 and 124 (a pixel either way from the
  // panel's own layouts before).
  EXPECT_NEAR(list->StopX(1), 218, 1);
  EXPECT_NEAR(list->StopX(2), 306, 1);
  EXPECT_EQ(list->StopX(3), 430);
}

// Starting to drag a selected row tells the panel about the selection first: the buttons
// follow a selection the panel had not yet heard of.
TEST_F(InkPanel, ADragOfASelectedRowUpdatesThePanelsButtons) {
  Inks({"Gold", "Silver"});
  Open();
  ZR_InkList* list = panel->Palette()->List();
  list->DeselectAll();
  panel->OnSelectionChanged();
  ASSERT_FALSE(panel->SelectArtButton()->IsEnabled());
  list->GetEntry(0)->Select(true);  // as the press that begins the drag leaves it
  list->NotifyDragStart();
  EXPECT_TRUE(panel->SelectArtButton()->IsEnabled());
  EXPECT_TRUE(MenuEnabled("Color Details..."));
}

// A row is painted with the kit's colours: the row's own fill (the window colour), the
// selection colour for a selected row of the editable list, the swatch framed in black.
TEST_F(InkPanel, RowsArePaintedWithTheKitsColours) {
  Inks({"Gold", "Silver"});
  Open();
  ZR_InkList* list = panel->Palette()->List();
  list->DeselectAll();
  list->GetEntry(1)->Select(true);
  QCoreApplication::processEvents();
  const QImage shot = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRect first = list->visualItemRect(list->item(0)), second = list->visualItemRect(list->item(1));
  const QPalette pal = list->palette();
  // Inside the name column, right of any text.
  const QPoint plain(list->StopX(1) - 4, first.top() + 2), chosen(list->StopX(1) - 4, second.top() + 2);
  EXPECT_EQ(QColor(shot.pixel(plain)), pal.color(QPalette::Active, QPalette::Window));
  EXPECT_EQ(QColor(shot.pixel(chosen)), pal.color(QPalette::Active, QPalette::Highlight));
  // The swatch's frame: 17 pixels square, 20 pixels in.
  const int top = first.top() + (first.height() - 17) / 2;
  EXPECT_EQ(QColor(shot.pixel(25, top)), QColor(0, 0, 0));      // its top edge
  EXPECT_EQ(QColor(shot.pixel(20, top + 8)), QColor(0, 0, 0));  // its left edge
  EXPECT_NE(QColor(shot.pixel(28, top + 8)), QColor(0, 0, 0));  // the ink's colour inside
  EXPECT_EQ(first.height(), 20);
}

TEST_F(InkPanel, SelectArtSelectsTheArtThatUsesTheSelectedInks) {
  AIColor gold = Spot("Gold"), silver = Spot("Silver");
  qxhost::Art& goldArt = Path(nullptr, &gold, nullptr);
  qxhost::Art& silverArt = Path(nullptr, nullptr, &silver);
  silverArt.attrs |= kArtSelected;
  Open();
  Select({"Gold"});
  QTest::mouseClick(static_cast<QToolButton*>(panel->selectArt), Qt::LeftButton);
  EXPECT_TRUE(goldArt.attrs & kArtSelected);
  EXPECT_FALSE(silverArt.attrs & kArtSelected) << "the art selection was replaced";
}

}  // namespace

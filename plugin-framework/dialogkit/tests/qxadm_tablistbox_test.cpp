#include "qxadm/qxadm_tablistbox.h"

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QToolTip>

#include <cstring>
#include <map>
#include <string>

#include "QXADMQtManager/QtManager.h"
#include "kit_fixture.h"

using namespace qQXADM;

namespace {

std::map<std::string, std::string>* gPrefs = nullptr;

int GetString(const char* section, const char* key, char* buffer, int size) {
  auto it = gPrefs->find(std::string(section) + "/" + key);
  if (it == gPrefs->end()) return 1;
  std::strncpy(buffer, it->second.c_str(), static_cast<size_t>(size) - 1);
  return 0;
}
int PutString(const char* section, const char* key, const char* text) {
  (*gPrefs)[std::string(section) + "/" + key] = text;
  return 0;
}
const internal::PreferenceStore kStore{&GetString, &PutString};

class TabListTest : public dk_test::KitTest {
 protected:
  void SetUp() override {
    gPrefs = &prefs_;
    internal::SetPreferenceStore(&kStore);
    MakeDialog([this](dk_test::RecordingDialog* d) { list_ = new QXADM_TabListBox(d, false, true); });
    list_->SetSize(300, 200);
  }
  void TearDown() override {
    internal::SetPreferenceStore(nullptr);
    KitTest::TearDown();
  }
  void Columns(std::initializer_list<int> fixedOrMinusWeight, bool clear = true) {
    QXADM_ColumnPlan* plan = list_->BeginColumns();
    if (clear) QXADM_TabListBox::ClearColumns(plan);
    for (int c : fixedOrMinusWeight)
      c > 0 ? QXADM_TabListBox::AddFixedColumn(plan, c) : QXADM_TabListBox::AddProportionalColumn(plan, -c);
    list_->EndColumns(plan);
  }
  std::map<std::string, std::string> prefs_;
  QXADM_TabListBox* list_ = nullptr;
};

TEST_F(TabListTest, ColumnPlansBecomeStops) {
  Columns({40, -1, -2});
  ASSERT_EQ(list_->GetColumnCount(), 3);
  EXPECT_EQ(list_->GetStop(0), 40 + kFixedColumnFlag);
  EXPECT_EQ(list_->GetStop(1), 127);
  EXPECT_EQ(list_->GetStop(2), 300);
  // A column that would get 10 pixels gets 15; the next takes what is left.
  list_->SetSize(40, 200);
  Columns({10, -1, -1});
  EXPECT_EQ(list_->StopX(1) - list_->StopX(0), 15);
  EXPECT_EQ(list_->StopX(2) - list_->StopX(1), 15);
}

TEST_F(TabListTest, SameProportionalCountKeepsTheUsersProportions) {
  Columns({40, -1, -2});
  list_->SetStopX(1, 200);  // as a header drag leaves it: 160 and 100
  Columns({40, -5, -5});
  EXPECT_EQ(list_->StopX(1), 200);
  Columns({40, -1, -1, -1});
  EXPECT_EQ(list_->StopX(1), 127);
}

TEST_F(TabListTest, StopsRoundTripThroughThePreferenceStore) {
  Columns({40, -1, -2});
  list_->SetPreferenceKey("Kit", "Columns");
  list_->SaveColumns();
  EXPECT_EQ(prefs_["Kit/Columns"], "1 300 3 8232 127 300");
  struct Case {
    const char* text;
    bool taken;
  };
  for (const Case& c : {Case{"1 250 3 8232 127 250", true}, Case{"2 300 3 8232 127 300", false},
                        Case{"1 300 17 1 2 3", false}, Case{"1 300 3 8232 127", false}, Case{"", false},
                        Case{"1 -5 3 1 2 3", false}, Case{"1 300 99999999999 1", false}, Case{"x", false}}) {
    SCOPED_TRACE(c.text);
    list_->SetSize(300, 200);
    Columns({40, -1, -2});
    prefs_["Kit/Columns"] = c.text;
    list_->SetPreferenceKey("Kit", "Columns");
    EXPECT_EQ(list_->GetWidth(), c.taken ? 250 : 300);
    EXPECT_EQ(list_->GetStop(2), c.taken ? 250 : 300);
  }
}

TEST_F(TabListTest, ColumnLayoutsAndRowHeightsByTheirOtherNames) {
  Columns({40, -1, -2});
  list_->LoadColumnLayout("Kit", "Layout");  // nothing stored yet: the plan stays
  EXPECT_EQ(list_->GetStop(2), 300);
  list_->SaveColumnLayout();
  EXPECT_EQ(prefs_["Kit/Layout"], "1 300 3 8232 127 300");
  prefs_["Kit/Layout"] = "1 250 3 8232 127 250";
  list_->LoadColumnLayout("Kit", "Layout");
  EXPECT_EQ(list_->GetWidth(), 250);
  EXPECT_EQ(list_->GetStop(2), 250);
  EXPECT_EQ(list_->HeightForRows(4), list_->GetHeightForRows(4));
}

TEST_F(TabListTest, HeaderDragsStopsWithinLimitsAndClicksSort) {
  QXADM_TabListBoxHeader* header = new QXADM_TabListBoxHeader(list_, true, true);
  EXPECT_EQ(list_->GetHeader(), header);
  Columns({40, -1, -2});
  // Near a stop between a fixed and a proportional column only on one side: no drag, a click sorts.
  IADMTracker t = InitTracker(kTrackMouseUp, 0, 0, 20, 5);
  header->Track(t);
  EXPECT_EQ(list_->GetSortColumn(), 0);
  EXPECT_TRUE(list_->IsAscending()) << "a click on the sort column reverses the direction";
  t = InitTracker(kTrackMouseUp, 0, 0, 200, 5);
  header->Track(t);
  EXPECT_EQ(list_->GetSortColumn(), 2);
  // Drag the stop between the two proportional columns far to the left.
  t = InitTracker(kTrackMouseDown, 0, 0, 127, 5);
  header->Track(t);
  ASSERT_TRUE(header->IsDragging());
  t = InitTracker(kTrackDrag, 0, 0, 0, 5);
  header->Track(t);
  EXPECT_EQ(list_->StopX(1), 40 + 15);
  t = InitTracker(kTrackDrag, 0, 0, 1000, 5);
  header->Track(t);
  EXPECT_EQ(list_->StopX(1), 300 - 15);
  list_->SetPreferenceKey("Kit", "Drag");
  t = InitTracker(kTrackMouseUp, 0, 0, 1000, 5);
  header->Track(t);
  EXPECT_FALSE(header->IsDragging());
  EXPECT_EQ(prefs_["Kit/Drag"], "1 300 3 8232 285 300");
  header->SetColumnTitle(0, "Name");
  header->SetColumnTitle(16, "ignored");
  EXPECT_STREQ(header->GetColumnTitle(0), "Name");
  EXPECT_STREQ(header->GetColumnTitle(16), "");
  EXPECT_GT(list_->GetHeightForRows(2), list_->QXADM_ListBox::GetHeightForRows(2));
  dialog_->show();
  EXPECT_FALSE(header->grab().isNull());
}

// The header's sections meet: each starts where the one before it ends, at the stop, so a tool
// tip asked at a stop belongs to the column that starts there.
TEST_F(TabListTest, HeaderSectionsStartAtTheStopBeforeThem) {
  QXADM_TabListBoxHeader* header = new QXADM_TabListBoxHeader(list_, true, true);
  Columns({40, -1, -2});
  header->SetColumnToolTip(0, "first");
  header->SetColumnToolTip(1, "second");
  header->SetColumnToolTip(2, "third");
  dialog_->show();
  header->show();
  auto tipAt = [&](int x) {
    // A tip that no section replaces stays as it was.
    QToolTip::showText(header->mapToGlobal(QPoint(x, 2)), QStringLiteral("none"), header);
    QHelpEvent help(QEvent::ToolTip, QPoint(x, 2), header->mapToGlobal(QPoint(x, 2)));
    QApplication::sendEvent(header, &help);
    return QToolTip::text().toStdString();
  };
  EXPECT_EQ(tipAt(39), "first");
  EXPECT_EQ(tipAt(40), "second") << "column 1 starts at its left stop";
  EXPECT_EQ(tipAt(list_->StopX(1)), "third");
  QToolTip::hideText();
}

TEST_F(TabListTest, ColumnRectsOfARow) {
  Columns({40, -1, -2});
  auto* entry = new QXADM_TabListEntry(list_);
  QXADM_Rect r;
  entry->GetColumnRect({0, 0, 280, 18}, 0, r);
  EXPECT_EQ(r, (QXADM_Rect{0, 0, 40, 18}));
  entry->GetColumnRect({0, 0, 280, 18}, 1, r);
  EXPECT_EQ(r, (QXADM_Rect{40, 0, 127, 18}));
  entry->GetColumnRect({0, 0, 280, 18}, 2, r);
  EXPECT_EQ(r, (QXADM_Rect{127, 0, 280, 18}));
}

}  // namespace

namespace {

// A row paints through the context: colours, rectangles, right-aligned numbers and text kept
// inside its column, and whether it paints on the list or into an image.
TEST_F(TabListTest, RowsPaintThroughTheListDrawContext) {
  Columns({40, -1, -2});
  auto* entry = new QXADM_TabListEntry(list_);
  QImage image(280, 18, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  IADMDrawer drawer = CreateDrawerOnPainter(list_, &painter, QRect(0, 0, 280, 18), nullptr);
  QXADM_ListDrawContext context(drawer, entry);
  EXPECT_FALSE(context.PaintsOnList()) << "an image, as for a drag";
  QXADM_Rect name;
  ASSERT_TRUE(context.ColumnRect({0, 0, 280, 18}, 1, name));
  EXPECT_EQ(name, (QXADM_Rect{40, 0, 127, 18}));
  QXADM_ListDrawContext none(drawer, nullptr);
  EXPECT_FALSE(none.ColumnRect({0, 0, 280, 18}, 0, name));
  context.ColumnRect({0, 0, 280, 18}, 1, name);

  context.SetRGBColour({0x1200, 0x3400, 0x5600});
  context.FillRect({0, 0, 17, 17});
  EXPECT_EQ(QColor(image.pixel(8, 8)), QColor(0x12, 0x34, 0x56));
  context.SetRGBColour({0, 0, 0});
  context.OutlineRect({20, 0, 37, 17});
  EXPECT_EQ(QColor(image.pixel(20, 8)), QColor(Qt::black));
  EXPECT_EQ(QColor(image.pixel(28, 8)), QColor(Qt::white)) << "an outline only";
  // A long text stays inside its column: nothing is drawn right of it.
  context.DrawText("A very long ink name that does not fit its column at all", name);
  context.DrawNumber(12, {0, 0, 16, 18});
  bool inside = false, outside = false;
  for (int y = 0; y < 18; ++y)
    for (int x = 40; x < 280; ++x)
      if (QColor(image.pixel(x, y)) != QColor(Qt::white)) (x < 127 ? inside : outside) = true;
  EXPECT_TRUE(inside);
  EXPECT_FALSE(outside);
  painter.end();
  DestroyDrawer(drawer);
}

}  // namespace

namespace {

// A row that paints the column grid, as derived lists' rows do.
class GridRow : public QXADM_TabListEntry {
 public:
  explicit GridRow(QXADM_TabListBox* list) : QXADM_TabListEntry(list) {}
  void Draw(IADMDrawer d) override {
    DrawColumnGrid(CopyDrawer(d), 0);
    DestroyDrawer(d);
  }
};

// The kit paints each row through its entry: a selected row's grid fills it with the
// highlight, an unselected one stays clear.
TEST_F(TabListTest, RowsOfTheListPaintTheirColumnGridThroughTheKit) {
  Columns({40, -1, -2});
  auto* selected = new GridRow(list_);
  auto* plain = new GridRow(list_);
  list_->SetEntryHeight(18);
  selected->Select(true);
  dialog_->show();
  const QImage shown = list_->viewport()->grab().toImage();
  const QRect a = list_->visualRect(list_->IndexFromEntry(selected));
  const QRect b = list_->visualRect(list_->IndexFromEntry(plain));
  const QColor highlight = list_->palette().color(QPalette::Active, QPalette::Highlight);
  EXPECT_EQ(QColor(shown.pixel(a.left() + 100, a.top() + 5)), highlight);
  EXPECT_NE(QColor(shown.pixel(b.left() + 100, b.top() + 5)), highlight);
  dialog_->hide();
}

}  // namespace

namespace {

// Without row separators a row above the list's bottom edge ends in a line of the control
// colour; the row that reaches the edge does not.
TEST_F(TabListTest, OnlyRowsAboveTheListsEdgeEndInALine) {
  Columns({40, -1, -2});
  auto* first = new GridRow(list_);
  auto* last = new GridRow(list_);
  list_->SetEntryHeight(18);
  dialog_->show();
  list_->resize(list_->width(), list_->height() + 36 - list_->viewport()->height());
  ASSERT_EQ(list_->viewport()->height(), 36);
  const QImage shown = list_->viewport()->grab().toImage();
  const QRect a = list_->visualRect(list_->IndexFromEntry(first));
  const QRect b = list_->visualRect(list_->IndexFromEntry(last));
  ASSERT_EQ(b.bottom() + 1, 36);
  const QColor line = QXADMQtManager::QtManager::GetControlColor(list_, QXADMQtManager::ColorBorder, true);
  EXPECT_EQ(QColor(shown.pixel(100, a.bottom())), line);
  EXPECT_NE(QColor(shown.pixel(100, b.bottom())), line);
  dialog_->hide();
}

}  // namespace

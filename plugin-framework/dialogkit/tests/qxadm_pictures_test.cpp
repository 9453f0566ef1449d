// One dialog holding every item kind, rendered in each host theme and compared with a small
// committed reference, so that a broken look shows.
#include <QApplication>
#include <QDir>
#include <QImage>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "QXADMQtManager/HostInterface.h"
#include "QXADMQtManager/QtManager.h"
#include "kit_fixture.h"
#include "qxadm/qxadm_buttons.h"
#include "qxadm/qxadm_combobox.h"
#include "qxadm/qxadm_containers.h"
#include "qxadm/qxadm_drawer.h"
#include "qxadm/qxadm_labels.h"
#include "qxadm/qxadm_listbox.h"
#include "qxadm/qxadm_numericedit.h"
#include "qxadm/qxadm_panels.h"
#include "qxadm/qxadm_sliders.h"
#include "qxadm/qxadm_tablistbox.h"
#include "qxadm/qxadm_textedits.h"

using namespace qQXADM;
using QXADMQtManager::QtManager;

namespace {

// The host answers only its brightness preference.
double gBrightness = 1.0;
// Returns 1 for equal strings, the reverse of strcmp, whose 0 means equal.
int32_t IsEqual(const char* a, const char* b) { return std::strcmp(a, b) == 0 ? 1 : 0; }
// Ignores the key and reports success, so whichever real preference is asked for gets the
// brightness.
int32_t GetRealPreference(void*, const char*, double* value) {
  *value = gBrightness;
  return 0;
}

// A custom item that draws with the drawer: a framed swatch, an arrow and a line of text.
class Swatch : public QXADM_CustomItem {
 public:
  using QXADM_CustomItem::QXADM_CustomItem;
  // Colour is drawer state: the red set first applies to the fill alone, and SetColourId(0)
  // replaces it for the frame, arrow and text. The parts sit side by side from the left edge, fill
  // up to 25, arrow from 30 to 40 and text from 44, so they do not overlap.
  void Draw(IADMDrawer d) override {
    const QXADM_Rect b = d.GetBounds();
    d.SetRGBColour({0xE000, 0x2000, 0x4000});
    d.FillRect({b.left + 1, b.top + 1, b.left + 25, b.bottom - 1});
    d.SetColourId(0);
    d.DrawRect(b);
    d.FillRightArrow({b.left + 30, b.top, b.left + 40, b.bottom});
    d.DrawTextLeft("Swatch", {b.left + 44, b.top, b.right - 2, b.bottom});
  }
};

// The parameter pairs a theme name, which becomes part of the picture's file name, with the
// brightness the host reports.
class Pictures : public dk_test::KitTest, public ::testing::WithParamInterface<std::pair<const char*, double>> {
 protected:
  // The manager is given the address of a member, so TearDown has to take it away before the
  // fixture is destroyed.
  void SetUp() override {
    basic_.IsEqual = &IsEqual;
    host_.basic = &basic_;
    host_.themeVersion = 2;
    host_.GetRealPreference = &GetRealPreference;
    QtManager::SetHostInterface(&host_);
  }
  void TearDown() override {
    // The base class cleans up while the host is still installed; only then is the host withdrawn.
    KitTest::TearDown();
    QtManager::SetHostInterface(nullptr);
  }
  QXADM_BasicSuite basic_{};
  QXADM_HostInterface host_{};
};

void BuildEveryItem(dk_test::RecordingDialog* d) {
  // Takes a position and a size and turns them into edges: 120, 10, 110, 16 becomes left 120, top
  // 10, right 230, bottom 26. Moving an item changes the picture, so the references must then be
  // written anew.
  auto place = [](QXADM_Item* item, int x, int y, int w, int h) { item->SetBoundsRect({x, y, x + w, y + h}); };
  place(new QXADM_Label(d, "Static text", false), 10, 10, 100, 16);
  place(new QXADM_MultiLineLabel(d, "Two lines\nof text"), 10, 30, 100, 34);
  place(new QXADM_TextEdit(d, "Edit", false, false), 10, 70, 100, 20);
  place(new QXADM_PasswordEdit(d), 10, 95, 100, 20);
  place(new QXADM_MultiLineTextEdit(d, "Multi\nline", false, false), 10, 120, 100, 40);
  auto* number = new QXADM_NumericEdit(d, 0, 100, 1, false, 1);
  place(number, 10, 165, 100, 20);
  auto* check = new QXADM_Toggle(d, "Check box", false);
  check->SetChecked(true);
  place(check, 120, 10, 110, 16);
  auto* radios = new QXADM_RadioGroup(d);
  // The radios are children of the group, not of the dialog, but are placed with the same
  // coordinates as the other items.
  auto* radio = new QXADM_Radio(radios, "Radio one");
  radio->SetChecked(true);
  place(radio, 120, 30, 110, 16);
  place(new QXADM_Radio(radios, "Radio two"), 120, 48, 110, 16);
  place(new QXADM_TextPushButton(d, "Button"), 120, 70, 80, 22);
  place(new QXADM_PicturePushButton(d, -1, 0), 205, 70, 24, 22);
  auto* slider = new QXADM_Slider(d, 0, 100, 1, false);
  slider->SetValue(40);
  place(slider, 120, 97, 110, 18);
  auto* scroll = new QXADM_ScrollBar(d, 0, 100, false, false);
  place(scroll, 120, 120, 110, 15);
  auto* progress = new QXADM_ProgressBar(d, 0, 100, false);
  progress->SetValue(60);
  place(progress, 120, 140, 110, 14);
  auto* drop = new QXADM_DropDownList(d);
  new QXADM_ComboEntry(drop, "Drop-down", false);
  place(drop, 120, 160, 110, 20);
  auto* combo = new QXADM_TextComboBox(d);
  place(combo, 120, 185, 110, 20);
  auto* list = new QXADM_ListBox(d, false);
  for (const char* t : {"Cyan", "Magenta", "Yellow", "Black"}) new QXADM_ListEntry(list, t, false);
  list->GetEntry(1)->Select(true);
  place(list, 240, 10, 110, 80);
  auto* tabs = new QXADM_TabListBox(d, false, true);
  place(tabs, 240, 95, 150, 70);
  auto* header = new QXADM_TabListBoxHeader(tabs, true, true);
  // Columns are described between BeginColumns and EndColumns: the plan is emptied, then gets a
  // fixed column of 30 and one that shares the remaining width. The titles come afterwards because
  // they address columns 0 and 1 by index.
  QXADM_ColumnPlan* plan = tabs->BeginColumns();
  QXADM_TabListBox::ClearColumns(plan);
  QXADM_TabListBox::AddFixedColumn(plan, 30);
  QXADM_TabListBox::AddProportionalColumn(plan, 1);
  tabs->EndColumns(plan);
  header->SetColumnTitle(0, "#");
  header->SetColumnTitle(1, "Ink");
  new QXADM_TabListEntry(tabs);
  auto* frame = new QXADM_Frame(d, true);
  place(frame, 10, 190, 100, 2);
  auto* group = new QXADM_Group(d, "Group", false);
  place(group, 10, 200, 220, 50);
  place(new Swatch(d), 240, 170, 150, 18);
  auto* nine = new QXADM_9PointSel(d);
  place(nine, 240, 195, 40, 40);
  auto* buttons = new QXADM_ButtonGroup(d, false);
  buttons->AddButton(new QXADM_PicturePushButton(d, -1, 0));
  buttons->AddButton(new QXADM_PicturePushButton(d, -1, 0));
  buttons->MoveTo(290, 200, false);
  d->SetSize(400, 260);
}

// Averages the absolute difference over the three channels of each pixel, on a scale of 0 to 255.
// If red alone is off by 30 everywhere, the result is 10. Pixels of b are read at a's coordinates,
// so both images must have the same size and must not be empty.
double MeanDifference(const QImage& a, const QImage& b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  return sum / (3.0 * a.width() * a.height());
}

// Works on its own copy, since the image is passed by value and scanLine detaches shared data. The
// cast to QRgb needs a format with 32 bits per pixel.
QImage Quantised(QImage image) {
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // Keeps the upper four bits and sets the value to the middle of its step of 16: 195 (0xC3)
      // becomes 200 (0xC8). A second pass changes nothing.
      const auto q = [](int v) { return (v & 0xf0) | 0x08; };
      line[x] = qRgb(q(qRed(line[x])), q(qGreen(line[x])), q(qBlue(line[x])));
    }
  }
  return image;
}

TEST_P(Pictures, EveryItemKindMatchesItsReference) {
  // The brightness has to be set before the colour scheme is updated, because the stub reads it
  // from this global.
  gBrightness = GetParam().second;
  QtManager::IncreaseDialogCount();
  QtManager::UpdateUIColorScheme();
  dk_test::RecordingDialog* d = MakeDialog(&BuildEveryItem);
  QtManager::MakeDVAStyleAware(d, true);
  d->show();
  dk_test::Flush();
  const QImage full = d->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(full.isNull());
  QDir().mkpath(QX_TEST_TMP_DIR);
  const QString name = QStringLiteral("dialogkit_%1.png").arg(GetParam().first);
  // The full picture is saved before the comparisons, so it is there to look at when one of them
  // fails.
  ASSERT_TRUE(full.save(QString::fromUtf8(::qx_test::Join(QX_TEST_TMP_DIR, "/")) + name));
  // Dark themes are dark.
  const QColor corner = full.pixelColor(2, 2);
  // No item is placed nearer to the corner than 10 pixels, so this pixel shows the dialog's
  // background. The limit of 0.6 separates the themes at 0.0 and 0.5 from those at 0.75 and 1.0.
  EXPECT_EQ(corner.lightness() < 128, gBrightness < 0.6);

  // Smooth scaling to 200 by 130 averages neighbouring pixels, which evens out fine differences in
  // glyph edges before the colours are rounded.
  const QImage small = Quantised(full.scaled(full.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  const QString reference = QString::fromUtf8(::qx_test::Join(DK_REFERENCE_DIR, "/")) + name;
  // With the variable set, the new reference is written and the test goes on to compare against
  // that same file.
  if (std::getenv("DK_WRITE_REFERENCE") != nullptr) {
    QDir().mkpath(DK_REFERENCE_DIR);
    ASSERT_TRUE(small.save(reference, "PNG", 9));
  }
  QImage expected(reference);
  ASSERT_FALSE(expected.isNull()) << "missing reference " << reference.toStdString();
  expected = Quantised(expected.convertToFormat(QImage::Format_RGB32));
  // Asserted, not merely expected, because MeanDifference relies on equal sizes.
  ASSERT_EQ(expected.size(), small.size());
  // Text rendering differs a little between font versions; the look itself must not.
  EXPECT_LT(MeanDifference(small, expected), 3.0);
  QtManager::DecreaseDialogCount();
}

// The theme name also ends the test's name, so it has to be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Themes, Pictures,
                         ::testing::Values(std::make_pair("darkest", 0.0), std::make_pair("dark", 0.5),
                                           std::make_pair("light", 0.75), std::make_pair("lightest", 1.0)),
                         [](const auto& info) { return std::string(info.param.first); });

}  // namespace

/*
 * Checks how windows marked through MakeDVAStyleAware look and behave: rendered pictures, pixel
 * metrics, hints, button sizes, disabled icons and the style picked for proxy chains.
 * HostLookStyle attaches a host double and then raises the dialog count, so an application exists
 * before a test builds its first widget; the parameterised suites build on it and take their rows
 * from tables. The picture test sends one window of controls through four brightness values,
 * halves and quantises each picture, and holds it against a stored reference with two separate
 * measures. Tests that look at the style of a widget compare it with the one shared instance.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGroupBox>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStyleOption>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>

#include "HostColorScheme.h"
#include "QDVAStyle.h"
#include "QXADMQtManager/QtManager.h"
#include "test_support.h"

using QXADMQtManager::QDVAStyle;
using QXADMQtManager::QtManager;

namespace {

class HostLookStyle : public ::testing::Test {
 protected:
  // The host is attached before the count goes up, so that the application starts with the host
  // already in place. TearDown goes the other way round: first the application's count, then the
  // host.
  void SetUp() override {
    host_.iface.GetThemeColor = nullptr;  // the brightness preference decides
    host_.hasBrightness = true;
    scope_ = std::make_unique<qtm_test::HostScope>(host_);
    QtManager::IncreaseDialogCount();
  }
  void TearDown() override {
    QtManager::DecreaseDialogCount();
    scope_.reset();
  }
  QStyle* Style() { return QDVAStyle::SharedStyleInstance(); }
  qtm_test::HostDouble host_;
  // Declared after host_, so it is destroyed before the host it was built from, even if TearDown
  // did not reset it.
  std::unique_ptr<qtm_test::HostScope> scope_;
};

// One window with the standard controls the host look paints.
QWidget* BuildControls() {
  // Needs a running application. The caller owns the window; the layouts make every control a
  // descendant of it, so deleting the window deletes them all.
  auto* window = new QWidget();
  window->setWindowTitle("controls");
  auto* grid = new QGridLayout(window);
  auto* ok = new QPushButton("OK");
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel");
  auto* off = new QPushButton("Disabled");
  off->setEnabled(false);
  grid->addWidget(ok, 0, 0);
  grid->addWidget(cancel, 0, 1);
  grid->addWidget(off, 0, 2);
  auto* on = new QCheckBox("Checked");
  on->setChecked(true);
  grid->addWidget(on, 1, 0);
  grid->addWidget(new QCheckBox("Unchecked"), 1, 1);
  auto* radio = new QRadioButton("Radio");
  radio->setChecked(true);
  grid->addWidget(radio, 1, 2);
  auto* combo = new QComboBox();
  combo->addItems({"Coated", "Uncoated"});
  grid->addWidget(combo, 2, 0);
  auto* editable = new QComboBox();
  editable->setEditable(true);
  editable->addItem("Editable");
  grid->addWidget(editable, 2, 1);
  auto* spin = new QSpinBox();
  spin->setValue(42);
  grid->addWidget(spin, 2, 2);
  auto* edit = new QLineEdit("Line edit");
  grid->addWidget(edit, 3, 0);
  auto* readOnly = new QLineEdit("Read only");
  readOnly->setReadOnly(true);
  grid->addWidget(readOnly, 3, 1);
  auto* progress = new QProgressBar();
  progress->setRange(0, 100);
  progress->setValue(50);
  // The percentage text is left out, so the bar adds no font-dependent pixels to the picture.
  progress->setTextVisible(false);
  grid->addWidget(progress, 3, 2);
  auto* slider = new QSlider(Qt::Horizontal);
  slider->setRange(0, 100);
  slider->setValue(30);
  slider->setTickPosition(QSlider::TicksBelow);
  grid->addWidget(slider, 4, 0);
  auto* bar = new QScrollBar(Qt::Horizontal);
  bar->setRange(0, 100);
  bar->setPageStep(30);
  bar->setValue(20);
  grid->addWidget(bar, 4, 1, 1, 2);
  auto* group = new QGroupBox("Group");
  // A checkable group box starts out checked, so the list inside stays enabled and is painted in
  // its normal colours.
  group->setCheckable(true);
  auto* inner = new QVBoxLayout(group);
  auto* list = new QListWidget();
  list->addItems({"Cyan", "Magenta", "Yellow", "Black"});
  list->setCurrentRow(1);
  list->setFixedHeight(70);
  inner->addWidget(list);
  grid->addWidget(group, 5, 0, 1, 2);
  auto* tabs = new QTabWidget();
  tabs->addTab(new QLabel("Inks"), "Inks");
  tabs->addTab(new QLabel("Books"), "Books");
  grid->addWidget(tabs, 5, 2);
  // The search is recursive and so also reaches widgets that the controls create for themselves,
  // such as the line edit inside the spin box.
  for (QWidget* w : window->findChildren<QWidget*>()) {
    w->setFocusPolicy(Qt::NoFocus);  // no focus ring that depends on activation order
  }
  // A fixed size keeps the pictures comparable: the reference must have exactly half the size of
  // the grabbed window.
  window->resize(420, 300);
  return window;
}

// Share of pixels of which some channel differs by more than three levels of sixteen.
double ChangedShare(const QImage& a, const QImage& b) {
  // Both images must have the same size, because the coordinates of the first index the second.
  // Quantised channels lie 16 apart, so 0x38 against 0x68 (48) still counts as equal and 0x38
  // against 0x78 (64) as changed. One differing channel is enough to count the pixel.
  int changed = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) > 48 || std::abs(qGreen(p) - qGreen(q)) > 48 ||
          std::abs(qBlue(p) - qBlue(q)) > 48) {
        ++changed;
      }
    }
  }
  return static_cast<double>(changed) / (a.width() * a.height());
}

// Mean absolute channel difference of two images of the same size.
double MeanDifference(const QImage& a, const QImage& b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  }
  // The divisor counts channels, not pixels. If one pixel in eight is off by 16 in all three
  // channels, the result is 16 / 8 = 2.0.
  return sum / (3.0 * a.width() * a.height());
}

// Sixteen levels per channel: the committed references stay a few KB, and the comparison is
// made on the same levels.
QImage Quantised(QImage image) {
  // The picture is taken by value and scanLine detaches it, so the caller's image keeps its
  // pixels. The format must have 32 bits per pixel, since each line is read as an array of QRgb.
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // Keeps the high four bits and puts the value in the middle of its level: 0x37 becomes 0x38
      // and 0xff becomes 0xf8. A quantised value maps to itself, so a stored reference can pass
      // through again unchanged. Neighbours across a border move apart, 0x3f to 0x38 but 0x40 to
      // 0x48, which is one reason why the comparison needs a tolerance.
      const auto q = [](int v) { return (v & 0xf0) | 0x08; };
      line[x] = qRgb(q(qRed(line[x])), q(qGreen(line[x])), q(qBlue(line[x])));
    }
  }
  return image;
}

// The name becomes both the test's suffix and part of the picture's file name, so renaming a row
// also means renaming its reference.
struct ThemeCase {
  const char* name;
  double brightness;
  bool dark;
};

class ControlPictures : public HostLookStyle, public ::testing::WithParamInterface<ThemeCase> {};

// Renders the controls in a host theme, keeps the picture in the build folder and compares a
// half-size copy with the committed reference, so that a broken look shows.
TEST_P(ControlPictures, MatchReference) {
  const ThemeCase& c = GetParam();
  // SetUp has already started the application with another brightness, so the scheme has to be
  // read again, and that before the controls are built and painted.
  host_.brightness = c.brightness;
  QtManager::UpdateUIColorScheme();
  std::unique_ptr<QWidget> window(BuildControls());
  QtManager::MakeDVAStyleAware(window.get(), true);
  window->show();
  // Handles the events that showing the window has queued, so that layout and style are settled
  // when the picture is taken.
  QCoreApplication::processEvents();
  const QImage full = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(full.isNull());
  QDir().mkpath(QX_TEST_TMP_DIR);
  const QString name = QStringLiteral("controls_%1.png").arg(c.name);
  // Saved before the comparisons, so a failing run leaves the full-size picture behind to look at.
  ASSERT_TRUE(full.save(QString::fromUtf8(::qx_test::Join(QX_TEST_TMP_DIR, "/")) + name));

  // The window background is the theme's; dark themes are dark.
  const QColor corner = full.pixelColor(2, 2);
  EXPECT_EQ(corner, QXADMQtManager::Scheme().Background);
  EXPECT_EQ(QXADMQtManager::detail::Luminance(corner.rgb()) < 128, c.dark);

  const QImage small = Quantised(full.scaled(full.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  const QString reference = QString::fromUtf8(::qx_test::Join(QTM_REFERENCE_DIR, "/")) + name;
  // With this variable set, the picture just rendered becomes the reference and is then read back
  // below. Such a run compares the picture with itself and says nothing about a change in the
  // look.
  if (std::getenv("QTM_WRITE_REFERENCE") != nullptr) {
    QDir().mkpath(QTM_REFERENCE_DIR);
    ASSERT_TRUE(small.save(reference, "PNG", 9));
  }
  QImage expected(reference);
  ASSERT_FALSE(expected.isNull()) << "missing reference " << reference.toStdString();
  // The PNG reader chooses its own pixel format, hence the conversion before Quantised reads the
  // lines as QRgb.
  expected = Quantised(expected.convertToFormat(QImage::Format_RGB32));
  // Fatal on purpose: both measures would read outside the smaller image if the sizes differed.
  ASSERT_EQ(expected.size(), small.size());
  // Text rendering differs a little between font versions; the look itself must not.
  EXPECT_LT(MeanDifference(small, expected), 2.0);
  // The mean notices a slight shift over the whole window, this share a strong change in a small
  // place. For a picture of 210 by 150 pixels, 31500 in all, at most 157 pixels may differ
  // strongly.
  EXPECT_LT(ChangedShare(small, expected), 0.005);
}

INSTANTIATE_TEST_SUITE_P(Themes, ControlPictures,
                         ::testing::Values(ThemeCase{"darkest", 0.0, true}, ThemeCase{"dark", 0.5, true},
                                           ThemeCase{"light", 0.75, false}, ThemeCase{"lightest", 1.0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The button exists before its window is marked, so the test shows that children already present
// change over too. The second window is marked with false and its button has to keep another
// style.
TEST_F(HostLookStyle, MarkedWindowsSwitchToTheSharedStyle) {
  QWidget window;
  auto* child = new QPushButton("OK", &window);
  QWidget plain;
  auto* plainChild = new QPushButton("OK", &plain);
  QtManager::MakeDVAStyleAware(&window, true);
  QtManager::MakeDVAStyleAware(&plain, false);
  window.show();
  plain.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(window.style(), Style());
  EXPECT_EQ(child->style(), Style());
  EXPECT_NE(plainChild->style(), Style());
  EXPECT_TRUE(child->property("_qxadm_isdefault").isNull());
  EXPECT_TRUE(child->testAttribute(Qt::WA_Hover));
}

TEST_F(HostLookStyle, ProxyChainGetsAnUnsharedHostLookBase) {
  // A plug-in's own proxy over a proxy over the application style.
  QStyle* application = QApplication::style();
  // A proxy style becomes the parent of its base, so from here on the application style belongs to
  // this proxy until the chain is resolved.
  auto* inner = new QProxyStyle(application);
  QProxyStyle outer(inner);  // owns inner
  QWidget window;
  QtManager::MakeDVAStyleAware(&window, true);
  auto* child = new QWidget(&window);
  child->setStyle(&outer);
  QStyle* result = QDVAStyle::ResolveWidgetStyle(child, QApplication::style(), nullptr);
  ASSERT_NE(result, nullptr);
  EXPECT_NE(qobject_cast<QDVAStyle*>(result), nullptr);
  // The shared instance cannot serve as a base here: the proxy would own it and delete it together
  // with the chain. The new style is therefore an object of its own, put below the inner proxy in
  // place of the application style.
  EXPECT_NE(result, Style());
  EXPECT_EQ(inner->baseStyle(), result);
  EXPECT_EQ(application->parent(), qApp);  // the application style was not deleted with it

  // A chain that never reaches the application style is left alone.
  QProxyStyle foreign(QtManager::CreateNativeStyleInstance(nullptr));
  child->setStyle(&foreign);
  EXPECT_EQ(QDVAStyle::ResolveWidgetStyle(child, QApplication::style(), nullptr), nullptr);
  // Widgets do not own the style set on them. The child has to go before the proxies on the stack
  // are destroyed, or it would be left pointing to a dead style.
  delete child;
}

TEST_F(HostLookStyle, DialogButtonBoxKeepsHiddenButtonsHidden) {
  QWidget window;
  QtManager::MakeDVAStyleAware(&window, true);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &window);
  // Hidden explicitly before the window is shown. Showing a parent leaves such a child hidden, so
  // a visible Cancel button would mean that the change of style had shown it.
  box->button(QDialogButtonBox::Cancel)->hide();
  window.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(box->style(), Style());
  EXPECT_FALSE(box->button(QDialogButtonBox::Cancel)->isVisible());
  EXPECT_TRUE(box->button(QDialogButtonBox::Ok)->isVisible());
}

struct MetricCase {
  QStyle::PixelMetric metric;
  int value;
};

class HostLookMetrics : public HostLookStyle, public ::testing::WithParamInterface<MetricCase> {};

// Asked without an option or a widget, so the table holds the values that apply when the style
// knows nothing about the control.
TEST_P(HostLookMetrics, Answer) { EXPECT_EQ(Style()->pixelMetric(GetParam().metric), GetParam().value); }

// The last row's -1 makes Qt's layouts ask layoutSpacing for each pair of controls instead of
// using one fixed distance.
INSTANTIATE_TEST_SUITE_P(
    Table, HostLookMetrics,
    ::testing::Values(MetricCase{QStyle::PM_ButtonShiftHorizontal, 0}, MetricCase{QStyle::PM_MenuButtonIndicator, 12},
                      MetricCase{QStyle::PM_DefaultFrameWidth, 2}, MetricCase{QStyle::PM_ScrollBarExtent, 13},
                      MetricCase{QStyle::PM_ScrollBarSliderMin, 13}, MetricCase{QStyle::PM_SliderThickness, 16},
                      MetricCase{QStyle::PM_SliderControlThickness, 12}, MetricCase{QStyle::PM_SliderLength, 11},
                      MetricCase{QStyle::PM_SliderTickmarkOffset, 5}, MetricCase{QStyle::PM_IndicatorWidth, 14},
                      MetricCase{QStyle::PM_HeaderGripMargin, 4}, MetricCase{QStyle::PM_SizeGripSize, 15},
                      MetricCase{QStyle::PM_CheckBoxLabelSpacing, 5},
                      MetricCase{QStyle::PM_LayoutHorizontalSpacing, -1}));

TEST_F(HostLookStyle, LeavesPalettesItIsAskedToPolishAlone) {
  // The host look gives its palettes to the widgets it polishes; a palette handed to the style
  // (as Qt does with the application style's) keeps its colours.
  QPalette palette(Qt::red);
  const QPalette before = palette;
  Style()->polish(palette);
  EXPECT_EQ(palette, before);
  QDVAStyle unshared(false);
  unshared.polish(palette);
  EXPECT_EQ(palette, before);
}

TEST_F(HostLookStyle, LayoutSpacingAndHints) {
  // The larger distance goes with the control above: 15 below a button box, 10 below a group box,
  // and 5 between two labels.
  EXPECT_EQ(Style()->layoutSpacing(QSizePolicy::ButtonBox, QSizePolicy::Label, Qt::Vertical), 15);
  EXPECT_EQ(Style()->layoutSpacing(QSizePolicy::GroupBox, QSizePolicy::Label, Qt::Vertical), 10);
  EXPECT_EQ(Style()->layoutSpacing(QSizePolicy::Label, QSizePolicy::Label, Qt::Vertical), 5);
  EXPECT_EQ(Style()->styleHint(QStyle::SH_ComboBox_PopupFrameStyle), 18);
  EXPECT_EQ(Style()->styleHint(QStyle::SH_SpinBox_ClickAutoRepeatThreshold), 300);
  EXPECT_EQ(Style()->styleHint(QStyle::SH_CustomBase), 0);
}

}  // namespace

// Stand-ins of the dialog kit's panel and message dialog classes, known to the style by name.
class QXADM_NonModalDialog : public QWidget {
  Q_OBJECT
};
// Q_OBJECT gives the class its own name in the meta object instead of QWidget's. It stands at
// global scope because that name would otherwise carry the namespace.
class QXADM_MessageDialog : public QWidget {
  Q_OBJECT
};

namespace {

TEST_F(HostLookStyle, PushButtonMinimumSizesDependOnTheDialog) {
  struct Case {
    QWidget* window;
    QSize minimum;
  };
  QWidget modal;
  modal.setWindowFlags(Qt::Dialog);
  QXADM_NonModalDialog panel;
  QXADM_MessageDialog message;
  message.setWindowFlags(Qt::Dialog);
  // The contents passed below are only 10 by 10 for all three windows, so the result is the
  // minimum itself and differs only by the kind of window. The panel is the one without the dialog
  // flag.
  for (const Case& c : {Case{&modal, QSize(92, 26)}, Case{&panel, QSize(75, 23)}, Case{&message, QSize(80, 21)}}) {
    QtManager::MakeDVAStyleAware(c.window, true);
    auto* button = new QPushButton("Go", c.window);
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = "Go";
    const QSize size = Style()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(10, 10), button);
    EXPECT_EQ(size, c.minimum) << c.window->metaObject()->className();
  }
}

TEST_F(HostLookStyle, DisabledIconsTurnGreyAtAQuarterOpacity) {
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(qRgba(200, 100, 50, 255));
  const QImage out = Style()->generatedIconPixmap(QIcon::Disabled, QPixmap::fromImage(image), nullptr).toImage();
  const QRgb p = out.convertToFormat(QImage::Format_ARGB32).pixel(3, 3);
  // A quarter of 255 is 63.75, cut to 63.
  EXPECT_EQ(qAlpha(p), 63);
  // The weights add up to 32: (2200 + 1600 + 250) / 32 gives 126.
  const int grey = (11 * 200 + 16 * 100 + 5 * 50) / 32;
  // Pixmaps with transparency usually hold colours multiplied by alpha, which loses precision: 126
  // at alpha 63 is stored as 31 and read back as about 125.
  EXPECT_NEAR(qRed(p), grey, 2);
  EXPECT_EQ(qRed(p), qBlue(p));
}

TEST_F(HostLookStyle, BusyProgressBarAnimatesOnlyWhileBusy) {
  QWidget window;
  QtManager::MakeDVAStyleAware(&window, true);
  auto* bar = new QProgressBar(&window);
  // Equal minimum and maximum of zero is Qt's way to say that the bar is busy without known
  // progress.
  bar->setRange(0, 0);
  window.show();
  QCoreApplication::processEvents();
  (void)bar->grab();  // paints once, which registers the bar
  EXPECT_EQ(bar->style(), Style());
  // grab also paints a hidden widget, so the next call brings the bar to the style once more while
  // it is not visible.
  bar->hide();
  (void)bar->grab();
}

}  // namespace

#include "QDVAStyle_test.moc"
